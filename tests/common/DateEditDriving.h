#pragma once
// A date field driven as the user does: focus left, the text it shows, a day picked in its calendar.

#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QDateEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace DateEditDriving {

inline void Key(QWidget* W, int Key, const QString& Text = {}, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers, Text);
    QApplication::sendEvent(W, &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Modifiers, Text);
    QApplication::sendEvent(W, &release);
}

// Digits and periods typed key by key.
inline void TypeDigits(QWidget* W, const QString& Text) {
    for (const QChar c : Text)
        Key(W, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_Period, QString(c));
}

// Typed over the whole text, as a user retypes a date.
inline void Retype(QDateEdit* E, const QString& Text) {
    Key(E, Qt::Key_A, {}, Qt::ControlModifier);
    TypeDigits(E, Text);
}

inline void Leave(QWidget* W) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(W, &out);
}

inline QString Shown(QDateEdit* E) {
    return E->findChild<QLineEdit*>()->text().trimmed();
}

// A day picked in the calendar opened by a click on the field's arrow.
inline void Pick(QDateEdit* E, const QDate& Day) {
    E->resize(160, 28);
    const QPoint arrow(E->width() - 6, E->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, arrow, E->mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(E, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, arrow, E->mapToGlobal(arrow), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(E, &release);
    QCalendarWidget* calendar = E->calendarWidget();
    ASSERT_TRUE(calendar->isVisible());
    calendar->setSelectedDate(Day);
    emit calendar->clicked(Day);
    EXPECT_FALSE(calendar->isVisible());
}

// A day no calendar has, typed over a good date in the field of Window, and what the toolkit does
// to a field after: focus leaving, the window deactivated, hidden and shown again. The field keeps
// the text as typed.
inline void TypeAWrongDateThroughTheToolkit(QWidget& Window, QDateEdit* Date) {
    QLineEdit* line = Date->findChild<QLineEdit*>();
    line->selectAll();
    TypeDigits(Date, QStringLiteral("07072014"));
    Leave(Date);
    ASSERT_EQ(line->text(), QStringLiteral("07.07.2014"));
    line->selectAll();
    TypeDigits(Date, QStringLiteral("31.02.2014"));
    Leave(Date);
    QEvent deactivated(QEvent::ActivationChange);
    QApplication::sendEvent(Date, &deactivated);
    Window.hide();
    Window.show();
    Leave(Date);
    EXPECT_EQ(line->text(), QStringLiteral("31.02.2014"));
}

} // namespace DateEditDriving
