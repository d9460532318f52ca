#pragma once
// A date field driven as the user does: focus left, the text it shows, a day picked in its calendar.

#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QDateEdit>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace DateEditDriving {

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

} // namespace DateEditDriving
