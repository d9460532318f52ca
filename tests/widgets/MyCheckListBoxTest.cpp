/*
 * Checks a list box with several check columns per item by calling its methods and by sending it
 * synthetic mouse and key events. The fixture shows the list and lets pending events run, so that
 * rectangles taken from it can be used as click positions. A click goes to the viewport, and the
 * list's callback appends the current row and the column to a record the tests compare. States are
 * checked after the calls or clicks that change them, in one test against a separate model that
 * follows the same steps.
 */
#include "widgets/MyCheckListBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

// A namespace of its own: the sources of this program are compiled together.
namespace my_check_list_box_test {

// Pos is in Target's own coordinates. sendEvent delivers directly and returns after handling, so
// callers can check the result on the next line.
void Press(QWidget* Target, QPoint Pos, QEvent::Type Type = QEvent::MouseButtonPress) {
    QMouseEvent Event(Type, QPointF(Pos), QPointF(Target->mapToGlobal(Pos)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(Target, &Event);
}

void Click(QWidget* Target, QPoint Pos) {
    Press(Target, Pos);
    // The buttons still held are given as none, because Qt leaves the button being released out of
    // that set.
    QMouseEvent Release(QEvent::MouseButtonRelease, QPointF(Pos), QPointF(Target->mapToGlobal(Pos)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Release);
}

class MyCheckListBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        FList.setObjectName(QStringLiteral("cbLayers"));
        FList.resize(320, 200);
        FList.show();
        QCoreApplication::processEvents();
        FList.OnClickCheck = [this](TMyCheckListBox* Sender, int Col) {
            EXPECT_EQ(Sender, &FList);
            // The row is read from the list during the callback, not taken from the click, so a
            // recorded pair also proves that the item was already current when the callback ran.
            FClicks.push_back({FList.currentRow(), Col});
        };
    }
    // Captions continue from the current count, so the first item of an empty list is "Слой 1".
    // Events are processed afterwards to let the list lay out the new rows before their rectangles
    // are used.
    void AddItems(int Count) {
        for (int i = 0; i < Count; ++i)
            FList.addItem(QStringLiteral("Слой %1").arg(FList.count() + 1));
        QCoreApplication::processEvents();
    }

    TMyCheckListBox FList;
    std::vector<std::pair<int, int>> FClicks;
};

// Every state of every column matches a model that follows the same changes, in whatever
// order column counts and items change; painting after each step reads every column.
TEST_F(MyCheckListBoxTest, KeepsStatesSizedToTheColumnsUnderAnyOrderOfChanges) {
    enum TKind { kAdd, kNum, kSet, kDelete, kClear };
    // A is the number of items for kAdd, the number of columns for kNum and the item index for
    // kSet and kDelete. B and C are the column and the state, used by kSet alone.
    struct TStep {
        TKind Kind;
        int A = 0, B = 0, C = 0;
    };
    // The second sequence, for example, checks column 3 of item 0, shrinks to 2 columns and grows
    // to 5. Column 3 must come back unchecked, since shrinking discards its state. The fourth goes
    // through zero columns and a cleared list.
    const std::vector<std::vector<TStep>> Sequences = {
        {{kAdd, 3}, {kSet, 1, 0, cbChecked}, {kNum, 4}, {kSet, 2, 3, cbGrayed}},
        {{kNum, 4}, {kAdd, 2}, {kSet, 0, 3, cbChecked}, {kNum, 2}, {kNum, 5}, {kSet, 1, 4, cbChecked}},
        {{kAdd, 2}, {kSet, 0, 0, cbGrayed}, {kNum, 3}, {kAdd, 2}, {kSet, 3, 2, cbChecked}, {kDelete, 0}},
        {{kAdd, 2}, {kNum, 0}, {kNum, 2}, {kSet, 1, 1, cbChecked}, {kClear}, {kAdd, 1}, {kNum, 6}},
        {{kNum, 3},
         {kAdd, 1},
         {kSet, 0, 2, cbChecked},
         {kNum, 1},
         {kAdd, 1},
         {kNum, 3},
         {kSet, 1, 2, cbGrayed}},
    };
    for (size_t s = 0; s < Sequences.size(); ++s) {
        SCOPED_TRACE(testing::Message() << "sequence " << s);
        // The sequences share one list, so it is brought back to no items and one column to match
        // the empty model.
        FList.clear();
        FList.SetNumChecks(1);
        std::vector<std::vector<int>> Model;
        for (const TStep& Step : Sequences[s]) {
            switch (Step.Kind) {
            case kAdd:
                AddItems(Step.A);
                Model.resize(Model.size() + size_t(Step.A),
                             std::vector<int>(size_t(FList.NumChecks()), cbUnchecked));
                break;
            case kNum:
                FList.SetNumChecks(Step.A);
                for (auto& Row : Model)
                    Row.resize(size_t(Step.A), cbUnchecked);
                break;
            case kSet:
                FList.SetStateAt(Step.A, Step.B, TCheckBoxState(Step.C));
                Model[size_t(Step.A)][size_t(Step.B)] = Step.C;
                break;
            case kDelete:
                // takeItem hands ownership to the caller, so the item must be deleted here.
                delete FList.takeItem(Step.A);
                Model.erase(Model.begin() + Step.A);
                break;
            case kClear:
                FList.clear();
                Model.clear();
                break;
            }
            // A fatal check, because the loops below index the model by the list's own count.
            ASSERT_EQ(FList.count(), int(Model.size()));
            for (int i = 0; i < FList.count(); ++i)
                for (int c = 0; c < FList.NumChecks(); ++c) {
                    EXPECT_EQ(FList.StateAt(i, c), Model[size_t(i)][size_t(c)])
                        << "item " << i << " col " << c;
                    EXPECT_TRUE(FList.EnabledAt(i, c));
                }
            EXPECT_FALSE(FList.grab().isNull());
        }
    }
}

TEST_F(MyCheckListBoxTest, NewItemsCarryNoRecordUntilNeeded) {
    FList.SetNumChecks(2);
    AddItems(2);
    EXPECT_EQ(FList.StateAt(0, 1), cbUnchecked);
    EXPECT_TRUE(FList.EnabledAt(0, 1));
    EXPECT_EQ(FList.ItemData(0), 0);
    FList.SetItemData(0, 0);
    FList.SetCheckedAt(0, 0, false);
    // Reading defaults, or writing values equal to them (data 0, unchecked), must not create a
    // record for the item.
    EXPECT_FALSE(FList.HaveWrapper(0));

    FList.SetItemData(1, 42);
    EXPECT_TRUE(FList.HaveWrapper(1));
    EXPECT_EQ(FList.ItemData(1), 42);
    FList.SetCheckedAt(1, 1, true);
    // Data and check states live side by side: checking a box must not disturb the 42 stored
    // earlier.
    EXPECT_EQ(FList.ItemData(1), 42);

    // A grayed box is not checked, so clearing it changes nothing.
    FList.SetStateAt(0, 1, cbGrayed);
    FList.SetCheckedAt(0, 1, false);
    EXPECT_EQ(FList.StateAt(0, 1), cbGrayed);
    EXPECT_FALSE(FList.CheckedAt(0, 1));
}

TEST_F(MyCheckListBoxTest, IndexesOutsideTheListRaiseTheListError) {
    FList.SetNumChecks(2);
    AddItems(2);
    for (auto [Index, Col] : std::vector<std::pair<int, int>>{{2, 0}, {-1, 0}, {0, 2}, {0, -1}}) {
        try {
            (void)FList.CheckedAt(Index, Col);
            ADD_FAILURE() << Index << "," << Col;
        } catch (const EListError& Error) {
            // The message names the offending number. The cases with a bad column all use item 0,
            // so a nonzero Index is itself the bad one: {2, 0} reports 2 and {0, -1} reports -1.
            EXPECT_EQ(Error.Message(),
                      QStringLiteral("List index out of bounds (%1)").arg(Index != 0 ? Index : Col));
        }
    }
    // Unlike CheckedAt, toggling outside the list neither throws nor calls the callback.
    FList.ToggleCheckAt(5, 0);
    EXPECT_TRUE(FClicks.empty());
}

// Clicking each box toggles it alone and reports its column; the item becomes current.
TEST_F(MyCheckListBoxTest, ClickingABoxTogglesOnlyThatBox) {
    for (Qt::LayoutDirection Direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(Direction == Qt::LeftToRight ? "ltr" : "rtl");
        FList.clear();
        FList.setLayoutDirection(Direction);
        FList.SetNumChecks(4);
        AddItems(3);
        // Clicks recorded for the previous direction would spoil the count of 12 expected below.
        FClicks.clear();
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 4; ++c) {
                const QRect R = FList.CheckColumnRect(i, c);
                if (Direction == Qt::RightToLeft && c == 0) {
                    // In a right-to-left layout the columns are mirrored, so column 0 ends at the
                    // row's right edge.
                    EXPECT_EQ(R.right(), FList.visualItemRect(FList.item(i)).right());
                }
                Click(FList.viewport(), R.center());
                for (int j = 0; j < 3; ++j)
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ(FList.CheckedAt(j, k), j < i || (j == i && k <= c)) << j << "," << k;
                ASSERT_FALSE(FClicks.empty());
                EXPECT_EQ(FClicks.back(), std::make_pair(i, c));
            }
        EXPECT_EQ(FClicks.size(), 12u);
        Click(FList.viewport(), FList.CheckColumnRect(1, 2).center());
        EXPECT_FALSE(FList.CheckedAt(1, 2));
    }
}

TEST_F(MyCheckListBoxTest, ClicksOffTheBoxesOrOnDisabledBoxesChangeNothing) {
    FList.SetNumChecks(2);
    AddItems(2);
    FList.SetEnabledAt(0, 1, false);
    const QRect Row = FList.visualItemRect(FList.item(0));
    Click(FList.viewport(), FList.CheckColumnRect(0, 1).center());
    // Near the right end of the row, past both check columns.
    Click(FList.viewport(), QPoint(Row.right() - 10, Row.center().y()));
    // Near the bottom of the viewport, below the two rows, where there is no item.
    Click(FList.viewport(), QPoint(10, FList.viewport()->height() - 5));
    FList.setCurrentRow(1);
    QKeyEvent Space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&FList, &Space);
    EXPECT_FALSE(FList.CheckedAt(1, 0)) << "the keyboard does not toggle";
    EXPECT_TRUE(FClicks.empty());
    EXPECT_FALSE(FList.CheckedAt(0, 1));

    // The border between two columns belongs to the lower one.
    const int Border = Row.left() + FList.GetCheckWidth();
    // With the row starting at x = 0, a click at x equal to the check width still counts for
    // column 0, not column 1.
    Click(FList.viewport(), QPoint(Border, Row.center().y()));
    EXPECT_TRUE(FList.CheckedAt(0, 0));
    ASSERT_EQ(FClicks.size(), 1u);
    EXPECT_EQ(FClicks[0].second, 0);
}

TEST_F(MyCheckListBoxTest, GrayedStateCyclesWhenAllowed) {
    AddItems(1);
    const QPoint At = FList.CheckColumnRect(0, 0).center();
    const std::vector<std::pair<bool, std::vector<TCheckBoxState>>> Cases = {
        {false, {cbChecked, cbUnchecked, cbChecked}},
        {true, {cbGrayed, cbChecked, cbUnchecked}},
    };
    for (const auto& [Allow, Expected] : Cases) {
        FList.SetAllowGrayed(Allow);
        // Both cases start from unchecked, as the first one ends on checked. With graying allowed,
        // three clicks make a full cycle back to unchecked.
        FList.SetStateAt(0, 0, cbUnchecked);
        for (TCheckBoxState State : Expected) {
            Click(FList.viewport(), At);
            EXPECT_EQ(FList.StateAt(0, 0), State) << "grayed allowed " << Allow;
        }
    }
}

TEST_F(MyCheckListBoxTest, APressOnABoxDoesNotStartADrag) {
    FList.SetNumChecks(2);
    AddItems(3);
    FList.setDragEnabled(true);
    FList.setDragDropMode(QAbstractItemView::InternalMove);
    const QPoint At = FList.CheckColumnRect(0, 0).center();
    Press(FList.viewport(), At);
    // Moving with the button held would run a drag loop; the press on a box refuses it.
    QMouseEvent Move(QEvent::MouseMove, QPointF(At + QPoint(0, 80)),
                     QPointF(FList.viewport()->mapToGlobal(At)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(FList.viewport(), &Move);
    QMouseEvent Release(QEvent::MouseButtonRelease, QPointF(At), QPointF(FList.viewport()->mapToGlobal(At)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(FList.viewport(), &Release);
    // Checked means one toggle for the whole gesture: a second one on the move or the release
    // would have cleared the box again.
    EXPECT_TRUE(FList.CheckedAt(0, 0));
    EXPECT_EQ(FList.item(0)->text(), QStringLiteral("Слой 1"));
}

TEST_F(MyCheckListBoxTest, Screenshot) {
    FList.SetNumChecks(4);
    FList.SetAllowGrayed(true);
    for (const char* Name : {"Косметический слой", "Участки", "Здания", "Дороги", "Подписи"})
        FList.addItem(QString::fromUtf8(Name));
    FList.SetCheckedAt(0, 0, true);
    FList.SetEnabledAt(0, 1, false);
    FList.SetEnabledAt(0, 2, false);
    for (int i = 1; i < 5; ++i)
        for (int c = 0; c < 4; ++c)
            FList.SetStateAt(i, c, TCheckBoxState((i + c) % 3));
    FList.BoldItemIndex = 2;
    FList.setCurrentRow(3);
    const QImage Image = FList.grab().toImage();
    ASSERT_FALSE(Image.isNull());
    // The picture is written beside the test program for viewing; the test itself requires just
    // that it is not null and can be saved.
    EXPECT_TRUE(Image.save(QDir(QCoreApplication::applicationDirPath()).filePath("MyCheckListBox.png")));
}

} // namespace my_check_list_box_test
