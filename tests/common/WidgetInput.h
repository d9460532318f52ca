#pragma once
// Typing into an edit and picking a list's item as the user does: the user's own signals
// (textEdited, activated) fire, which the windows listen to, not only the value's change.

#include <QComboBox>
#include <QLineEdit>
#include <QString>

#include <gtest/gtest.h>

namespace testinput {

inline void Type(QLineEdit* Edit, const QString& Text) {
    Edit->setText(Text);
    emit Edit->textEdited(Edit->text());
}

inline void Pick(QComboBox* Combo, const QString& Text,
                 Qt::MatchFlags Flags = Qt::MatchExactly | Qt::MatchCaseSensitive) {
    ASSERT_NE(Combo, nullptr);
    const int i = Combo->findText(Text, Flags);
    ASSERT_GE(i, 0) << Text.toStdString() << " not in " << Combo->objectName().toStdString();
    Combo->setCurrentIndex(i);
    emit Combo->activated(i);
}

} // namespace testinput
