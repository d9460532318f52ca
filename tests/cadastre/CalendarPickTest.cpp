// A refused date mended in the calendar the field opens, picked as a user picks: a click on the
// day's cell, or Enter on the day chosen with the keys. The day the field held before the wrong
// text counts as a pick too, though it changes no date.

#include "cadastre/FormAbstract.h"
#include "cadastre/PageModel.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QTableView>
#include <gtest/gtest.h>
#include <string>

namespace {

void Key(QWidget* W, int Key, const QString& Text = {}, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, Key, Modifiers, Text);
    QApplication::sendEvent(W, &press);
    QKeyEvent release(QEvent::KeyRelease, Key, Modifiers, Text);
    QApplication::sendEvent(W, &release);
}

void Retype(QDateEdit* E, const QString& Text) {
    Key(E, Qt::Key_A, {}, Qt::ControlModifier);
    for (const QChar c : Text)
        Key(E, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_Period, QString(c));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(E, &out);
}

void Click(QWidget* W, const QPoint& At) {
    QMouseEvent press(QEvent::MouseButtonPress, At, W->mapToGlobal(At), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(W, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, At, W->mapToGlobal(At), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(W, &release);
}

// The calendar opened by a click on the field's arrow; its grid of days.
QTableView* OpenCalendar(QDateEdit* E) {
    Click(E, QPoint(E->width() - 6, E->height() / 2));
    QCalendarWidget* calendar = E->calendarWidget();
    if (!calendar->isVisible())
        return nullptr;
    return calendar->findChild<QTableView*>();
}

// A wrong text, then a day picked in the calendar as it opens: the day it shows chosen, or the
// next one, by a click on its cell or by the keys and Enter. The field takes the day and is no
// longer refused, the day the field held before the wrong text included (no date changes then).
TEST(CalendarPick, APickedDayMendsARefusedDate) {
    const struct {
        const char* What;
        bool Next;
        bool ByKeys;
    } picks[] = {
        {"the day shown, clicked", false, false},
        {"the next day, clicked", true, false},
        {"the day shown, by Enter", false, true},
        {"the next day, by the arrow key and Enter", true, true},
    };
    // No such day (the field keeps the date it held), and a date too early to show.
    for (const char* wrong : {"31.02.2025", "01.01.1014"})
        for (const auto& p : picks) {
            SCOPED_TRACE(std::string(wrong) + ", " + p.What);
            // The field outlives the window: the edit reads it until it is gone.
            TDateField field{QStringLiteral("EditDate"), {}, {}};
            QWidget window;
            QDateEdit* edit = BindDate(&window, field);
            edit->setGeometry(10, 10, 160, 28);
            window.resize(300, 100);
            window.show();
            Retype(edit, QStringLiteral("20.03.2025"));
            ASSERT_EQ(field.Date, QDate(2025, 3, 20));
            Retype(edit, QString::fromLatin1(wrong));
            ASSERT_EQ(field.Refused, QString::fromLatin1(wrong));

            QTableView* grid = OpenCalendar(edit);
            ASSERT_NE(grid, nullptr);
            QCalendarWidget* calendar = edit->calendarWidget();
            const QDate shown = calendar->selectedDate();
            const QModelIndexList selected = grid->selectionModel()->selectedIndexes();
            ASSERT_EQ(selected.size(), 1);
            QModelIndex cell = selected.first();
            QDate expected = shown;
            if (p.Next) {
                // The next day stands right of the shown one, or the one before it at a row's end.
                const bool last = cell.column() + 1 >= grid->model()->columnCount();
                expected = shown.addDays(last && !p.ByKeys ? -1 : 1);
                cell = grid->model()->index(cell.row(), cell.column() + (last ? -1 : 1));
            }
            if (p.ByKeys) {
                grid->setFocus();
                if (p.Next)
                    Key(grid, Qt::Key_Right);
                Key(grid, Qt::Key_Return, QStringLiteral("\r"));
            } else {
                Click(grid->viewport(), grid->visualRect(cell).center());
            }
            EXPECT_FALSE(calendar->isVisible());
            EXPECT_TRUE(field.Refused.isEmpty()) << field.Refused.toStdString();
            EXPECT_EQ(field.Date, expected);
            EXPECT_EQ(edit->findChild<QLineEdit*>()->text().trimmed(), expected.toString(QStringLiteral("dd.MM.yyyy")));
        }
}

} // namespace
