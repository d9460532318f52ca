#pragma once
// The query library window driven as a user drives it: the query dialog filled in and its list read.

#include "editor/EEditor.h"
#include "querylib/QueryLibrary.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStringList>

// The query dialog filled in as a user would, then "OK".
inline int FillQuery(QDialog& D, const QString& Name, const QString& Text, bool Browse = false) {
    auto& Q = dynamic_cast<TAddQueryDlg&>(D);
    Q.EditName->setText(Name);
    Q.eeText->SetText(Text);
    Q.CheckBoxBrowse->setChecked(Browse);
    Q.OKClick();
    return Q.result();
}

// The queries' names as the window lists them.
inline QStringList ListedQueries(const TfmQueryLibrary& Window) {
    QStringList L;
    for (int i = 0; i < Window.lbMain->count(); ++i)
        L << Window.lbMain->item(i)->text();
    return L;
}
