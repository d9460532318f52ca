/*
 * Builds the buttons, grids and rows that page frames and dialogs share, and reads back what they
 * show. A grid row holds its record's id in its cells rather than by position: SetRow writes it
 * and CurrentRowId reads it from column 0. The builders give widgets object names but connect no
 * button, so callers wire the clicks themselves.
 */
#include "FrameParts.h"

#include "widgets/UiServices.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace FrameParts {

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(QString::fromLatin1(Name));
    return b;
}

QTableWidget* Grid(QWidget* Parent, const char* Name, const QStringList& Titles) {
    auto* g = new QTableWidget(0, int(Titles.size()), Parent);
    g->setObjectName(QString::fromLatin1(Name));
    g->setHorizontalHeaderLabels(Titles);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// The row must already exist, since setItem adds none. Items set here replace the former ones,
// which the table deletes.
void SetRow(QTableWidget* G, int Row, int Id, const QStringList& Texts) {
    for (int c = 0; c < Texts.size(); ++c) {
        auto* item = new QTableWidgetItem(Texts[c]);
        item->setData(Qt::UserRole, Id);
        G->setItem(Row, c, item);
    }
}

int CurrentRowId(const QTableWidget* G) {
    // With no current row currentRow is -1 and item gives nullptr, so the answer is 0; a record
    // with id 0 would look the same.
    const QTableWidgetItem* item = G->item(G->currentRow(), 0);
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

QString DateText(const QDate& D) {
    return D.isValid() ? D.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

bool ConfirmDelete(QWidget* Parent) {
    return UiServices().MessageBox(Parent, QStringLiteral("Удалить запись?"), MessageBoxTitle(), TMsgIcon::Question,
                                   TMsgButtons::YesNo) == TMsgResult::Yes;
}

// The row has no parent yet: the caller must add it to a layout.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Buttons) {
    auto* row = new QHBoxLayout;
    for (QWidget* b : Buttons)
        row->addWidget(b);
    row->addStretch();
    return row;
}

void AddOkCancel(QDialog* Dialog, QBoxLayout* Layout, QPushButton*& Ok, QPushButton*& Cancel) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Ok = new QPushButton(QStringLiteral("OK"), Dialog);
    Ok->setObjectName(QStringLiteral("OKBtn"));
    Ok->setDefault(true);
    Cancel = new QPushButton(QStringLiteral("Отмена"), Dialog);
    Cancel->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(Ok);
    buttons->addWidget(Cancel);
    Layout->addLayout(buttons);
}

QComboBox* AddCodeTypeGroup(QWidget* Form, QBoxLayout* Layout) {
    auto* info = new QGroupBox(QStringLiteral("Информация об электронном документе"), Form);
    auto* infoForm = new QFormLayout(info);
    auto* codeType = new QComboBox(info);
    codeType->setObjectName(QStringLiteral("ComboBoxCodeType"));
    codeType->setToolTip(QStringLiteral("Тип информации"));
    infoForm->addRow(QStringLiteral("Тип информации"), codeType);
    Layout->addWidget(info);
    return codeType;
}

void EditLastRowName(QTableWidget* G) {
    // On an empty grid this asks for row -1, so there is no current item and editItem does
    // nothing.
    G->setCurrentCell(G->rowCount() - 1, 1);
    // A direct editItem opens the editor even though Grid switches off the user's edit triggers.
    G->editItem(G->currentItem());
}

void ActOnDoubleClick(QTableWidget* G, QPushButton* Button, std::function<void()> Act) {
    // Button is the connection's context, so destroying it ends the connection before the captured
    // pointer can dangle.
    QObject::connect(G, &QTableWidget::cellDoubleClicked, Button, [Button, Act = std::move(Act)] {
        if (Button->isEnabled())
            Act();
    });
}

} // namespace FrameParts
