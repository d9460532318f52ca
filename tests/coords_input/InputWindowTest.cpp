// The coordinate-input window: typed points, lines, polylines and regions, the journal, the axis
// order, the undo entry before the zoom, and screenshots of the windows.

#include "CoordsInputWorld.h"

#include "coords/CoordFilesDialog.h"
#include "coords/CoordsInput.h"
#include "core/SelectionTypes.h"
#include "coords/LayerBounds.h"
#include "core/Errors.h"
#include "coords/TheodoliteWizard.h"
#include "widgets/AngleEdit.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// Fixture for the tests that drive the coordinate window by its fields, buttons and keys. A test
// names the target table if it is not the usual one, calls Start for an operation, fills the
// fields, then presses a button or calls its handler. Results are read from the table, the undo
// entry, the runner's state and the messages gathered in memo.
class InputWindow : public CoordsInputWorld {
protected:
    void SetUp() override {
        CoordsInputWorld::SetUp();
        // Tests below leave both options changed, for example the last pass of the axis-order test
        // leaves FCoordSystem at 1, so they are set again before each test.
        Options().FCheckBoxPointTable = false;
        Options().FCoordSystem = 0;
    }
    // Puts the runner into the state of a pressed button before the window is shown: tag 220 gives
    // state 221. With the sticky flag set, a finished operation returns to that state, while
    // closing the window or Escape must still end it.
    void Start(TToolWin2& W, int ATag) {
        runner.FState = ATag + 1;
        runner.FStickyButton = true;
        W.ShowForOperation(ATag);
    }
    // Adds one journal row through the "Добавить" handler. The handler is called directly, so the
    // EConvertError it raises for a bad field reaches the test.
    void Type(TToolWin2& W, const char* AX, const char* AY) {
        W.edX->setText(QString::fromUtf8(AX));
        W.edY->setText(QString::fromUtf8(AY));
        W.btAddClick();
    }
};

// The same two texts are typed under both axis orders. With order 0 the X field becomes the
// object's x; with order 1 it becomes y, so 461234.5 moves from P.x to P.y.
TEST_F(InputWindow, PointFollowsTheAxisOrder) {
    for (int Order : {0, 1}) {
        Options().FCoordSystem = Order;
        TToolWin2 W(&memo, &machine);
        Start(W, 220);
        EXPECT_FALSE(W.AngleInput());
        W.edXp->setText(QStringLiteral("461234.5"));
        // The decimal comma is deliberate: the text must be read as 2198765.25, just as the point
        // in the other field is.
        W.edYp->setText(QStringLiteral("2198765,25"));
        W.btDone2Click();
        // Rows are numbered from 1 and the new one is last, so the row count is also the number of
        // the row just built.
        const int Row = t->RowCount();
        const GisXY P = Parts(Row)[0][0];
        EXPECT_DOUBLE_EQ(P.x, Order ? 2198765.25 : 461234.5);
        EXPECT_DOUBLE_EQ(P.y, Order ? 461234.5 : 2198765.25);
        // The undo entry carries the operation's tag plus 2, here 222, not the running state 221.
        EXPECT_EQ(undo.Entry().State, 222);
        EXPECT_EQ(undo.Rows(), (QVector<int32_t>{Row}));
        EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание точки по координатам"));
        // The sticky button restarts the operation.
        EXPECT_EQ(runner.FState, 221);
    }
}

// A typed coordinate the table cannot hold as typed is refused at its field, naming it and the
// text; nothing reaches the table, and "Добавить" leaves the journal as it was.
TEST_F(InputWindow, TypedCoordinatesAreReadWholeOrRefusedByField) {
    // Three kinds of refusal are told apart. Blank text has no value, text that is no number is
    // quoted back, and a number outside the bounds is repeated as typed without quotes. 1e400 is
    // too large for a double, yet it must be reported as out of bounds and not as "no number".
    const struct {
        const char* Text;
        const char* Why; // the refusal's words after the field's name
    } Cases[] = {
        {"", ": значение не указано."},
        {"   ", ": значение не указано."},
        {"abc", " = \"abc\" не является числом."},
        {"nan", " = \"nan\" не является числом."},
        {"inf", " = \"inf\" не является числом."},
        {"1e400", " = 1e400 вне допустимых границ (от -5000000 до 15000000)."},
        {"15000000.5", " = 15000000.5 вне допустимых границ (от -5000000 до 15000000)."},
        {"12\v5", " = \"12\v5\" не является числом."},
        {"１２", " = \"１２\" не является числом."},
    };
    // Each case goes through three windows, because a point, a line and a journal vertex have
    // their own fields and their own opening message.
    for (const auto& C : Cases) {
        const QString Text = QString::fromUtf8(C.Text), Why = QString::fromUtf8(C.Why);
        SCOPED_TRACE(C.Text);
        {
            TToolWin2 W(&memo, &machine);
            Start(W, 220);
            W.edXp->setText(QStringLiteral("100"));
            W.edYp->setText(Text);
            W.btDone2Click();
            // The whole list is compared on every pass although nothing here empties it, so it
            // must hold the messages of the last operation alone: the heading first, then the
            // field's reason.
            EXPECT_EQ(memo.Critical, (QStringList{QStringLiteral("Ошибка при вводе координат точки! Повторите ввод."),
                                                  QStringLiteral("Поле «Y»") + Why}));
        }
        {
            TToolWin2 W(&memo, &machine);
            Start(W, 230);
            // The other three fields hold valid values, so the refusal can come from X2 only and
            // must name that field.
            for (QLineEdit* E : {W.edX1, W.edY1, W.edY2})
                E->setText(QStringLiteral("100"));
            W.edX2->setText(Text);
            W.btDone2Click();
            EXPECT_EQ(memo.Critical, (QStringList{QStringLiteral("Ошибка при вводе координат линии! Повторите ввод."),
                                                  QStringLiteral("Поле «X2»") + Why}));
        }
        // Checked after both windows and again for each case, so a single object stored by an
        // earlier case would fail all later ones.
        EXPECT_EQ(t->RowCount(), 0);
        EXPECT_FALSE(undo.Present());
        TToolWin2 W(&memo, &machine);
        Start(W, 250);
        // One good row goes in first, to show that the refused addition neither adds a row nor
        // removes the existing one.
        Type(W, "1", "2");
        W.edX->setText(Text);
        W.edY->setText(QStringLiteral("5"));
        // Here the refusal is an exception and not a pair of messages in memo. Its text is one
        // string of three lines: heading, field with reason, and the request to repeat.
        try {
            W.btAddClick();
            ADD_FAILURE() << "added";
        } catch (const EConvertError& E) {
            EXPECT_EQ(E.Message(), QStringLiteral("Ошибка при вводе координаты X!\r\nПоле «X»") + Why +
                                       QStringLiteral("\r\nПовторите ввод."));
        }
        EXPECT_EQ(W.Journal.Rows.size(), 1);
    }
}

// The bounds are the target table's, on the axis the typed field is sent as.
TEST_F(InputWindow, TypedCoordinateIsCheckedOnTheAxisItIsSentAs) {
    s.Do(QStringLiteral("Create Table \"Narrow\" (N Integer)"));
    // The two axes get different ranges, x up to 100 and y up to 1000, so that a value can fit one
    // and not the other.
    s.Do(QStringLiteral("Create Map For \"Narrow\" CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 1000)"));
    const QString Narrow = QStringLiteral("Narrow");
    for (int Order : {0, 1}) {
        Options().FCoordSystem = Order;
        TToolWin2 W(&memo, &machine);
        // The target table is named before Start, because the operation is opened for it.
        W.FTestTable = Narrow;
        Start(W, 220);
        // With order 0 the 500 is sent as x and exceeds 100, so it is refused. With order 1 it is
        // sent as y, where 1000 is the limit, and the 50 becomes x, so both fit.
        W.edXp->setText(QStringLiteral("500"));
        W.edYp->setText(QStringLiteral("50"));
        W.btDone2Click();
        // Entry 1 is the field's reason, after the heading. value() gives an empty string for a
        // short list, so a missing message fails the comparison and does not stop the run.
        if (Order == 0)
            EXPECT_EQ(memo.Critical.value(1), QStringLiteral("Поле «X» = 500 вне допустимых границ (от 0 до 100)."));
        else
            EXPECT_TRUE(memo.Critical.isEmpty()) << memo.Critical.join(u'|').toStdString();
        // Order doubles as the expected count: 0 rows after the refusal in the first pass, 1 after
        // the accepted point in the second.
        EXPECT_EQ(s.RequireTable(Narrow)->RowCount(), Order);
    }
}

// The object is stored and its undo entry made independently of the zoom, so a failing zoom must
// neither lose the entry nor be reported as an input error.
TEST_F(InputWindow, UndoIsRegisteredEvenWhenTheZoomFails) {
    TToolWin2 W(&memo, &machine);
    Start(W, 230);
    W.CheckBoxAutoPos->setChecked(true);
    // No map window in front any more: the zoom's statements fail.
    s.Do(QStringLiteral("Close Window FrontWindow()"));
    W.edX1->setText(QStringLiteral("1"));
    W.edY1->setText(QStringLiteral("2"));
    W.edX2->setText(QStringLiteral("3"));
    W.edY2->setText(QStringLiteral("4"));
    W.btDone2Click();
    EXPECT_EQ(t->LiveRowCount(), 1);
    EXPECT_TRUE(undo.Present());
    EXPECT_EQ(undo.Entry().State, 232);
    EXPECT_TRUE(memo.Critical.isEmpty());
}

// A polyline needs two points and a region three; each journal here is one point short.
TEST_F(InputWindow, ShortJournalIsReportedAndKept) {
    for (int Tag : {240, 250}) {
        TToolWin2 W(&memo, &machine);
        Start(W, Tag);
        Type(W, "10", "20");
        // The second point makes two rows for the region, still one fewer than it needs.
        if (Tag == 250)
            Type(W, "30", "20");
        W.btDone2Click();
        EXPECT_EQ(t->LiveRowCount(), 0) << Tag;
        ASSERT_EQ(memo.Critical.size(), 1);
        EXPECT_EQ(memo.Critical[0], Tag == 240 ? QStringLiteral("Ошибка при вводе координат полилинии! Повторите ввод.")
                                               : QStringLiteral("Ошибка при вводе координат области! Повторите ввод."));
        EXPECT_EQ(W.Journal.Rows.size(), Tag == 240 ? 1 : 2);
        // The operation goes on running with its rows kept, so the user can add the missing point
        // instead of typing everything again.
        EXPECT_EQ(runner.FState, Tag + 1);
        EXPECT_FALSE(undo.Present());
    }
}

TEST_F(InputWindow, RegionOfTheJournalAndAnOrderSwitchThatDoesNotMoveIt) {
    TToolWin2 W(&memo, &machine);
    Start(W, 250);
    Type(W, "100", "200");
    Type(W, "110", "200");
    Type(W, "110", "230.5");
    EXPECT_EQ(W.lvJournal->topLevelItemCount(), 3);
    // Column 0 holds the point's name, so columns 1 and 2 are X and Y.
    EXPECT_EQ(W.lvJournal->topLevelItem(2)->text(2), QStringLiteral("230.5"));
    W.PopupGeoCoordsClick();
    EXPECT_EQ(Options().FCoordSystem, 1);
    EXPECT_EQ(W.LabelCurCoordSys->text(), QStringLiteral("Геодезическая"));
    // The switch exchanges the texts of the stored rows: 230.5 was typed as Y and is now the X
    // text. The object built afterwards therefore keeps its place, as the checks on its points
    // below show.
    EXPECT_EQ(W.Journal.Rows[2].XText, QStringLiteral("230.5"));
    W.btDone2Click();
    ASSERT_EQ(t->LiveRowCount(), 1);
    const auto P = Parts(1);
    ASSERT_EQ(P.size(), 1);
    // At least three, not exactly three, since a region's ring may also hold a closing copy of its
    // first point.
    ASSERT_GE(P[0].size(), 3);
    EXPECT_EQ(P[0][0], (GisXY{100, 200}));
    EXPECT_EQ(P[0][2], (GisXY{110, 230.5}));
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание области по координатам"));
}

TEST_F(InputWindow, PreviewIsMeasuredBeforeAnySelectionWasLoaded) {
    // A fresh session: no selection has told the units yet.
    SelectionUnits.AreaUnit.clear();
    // With both unit names empty the window must still measure and name a unit on its own.
    SelectionUnits.DistUnit.clear();
    TToolWin2 W(&memo, &machine);
    Start(W, 250);
    Type(W, "100", "200");
    Type(W, "110", "200");
    Type(W, "110", "230.5");
    // The three points form a right triangle with legs 110 - 100 = 10 and 230.5 - 200 = 30.5, so
    // its area is 10 * 30.5 / 2 = 152.5.
    EXPECT_TRUE(W.LabelSquare->text().startsWith(QStringLiteral("Площадь: 152.5"))) << W.LabelSquare->text().toStdString();
    EXPECT_TRUE(W.LabelSquare->text().contains(QStringLiteral("кв.м"))) << W.LabelSquare->text().toStdString();
}

TEST_F(InputWindow, DeletingKeepsTypedNamesAndRenumbersAutomaticOnes) {
    {
        // Automatic names: after the first of three rows is deleted, the rows named 2 and 3 become
        // 1 and 2.
        TToolWin2 W(&memo, &machine);
        Start(W, 240);
        Type(W, "1", "1");
        Type(W, "2", "2");
        Type(W, "3", "3");
        W.lvJournal->clearSelection();
        W.lvJournal->topLevelItem(0)->setSelected(true);
        W.btDeleteClick();
        EXPECT_EQ(W.Journal.Rows[0].Label, QStringLiteral("1"));
        EXPECT_EQ(W.Journal.Rows[1].Label, QStringLiteral("2"));
        // The fields show the row now highlighted, the former second point.
        EXPECT_EQ(W.edNum->text(), QStringLiteral("1"));
        // X tells the points apart, since each was typed with its own number: 2 is the former
        // second point although its name is now 1.
        EXPECT_EQ(W.edX->text(), QStringLiteral("2"));
        // The last row deleted: the fields are for a new point.
        for (int i = 0; i < 2; ++i)
            W.btDeleteClick();
        // Two more deletions without choosing a row empty the journal, which works because each
        // deletion leaves a row highlighted while there is one. The next name offered starts from
        // 1 again.
        EXPECT_TRUE(W.Journal.Rows.isEmpty());
        EXPECT_EQ(W.edNum->text(), QStringLiteral("1"));
        EXPECT_EQ(W.edX->text(), QString());
    }
    {
        // An edited row is numbered with the others: five points, row 2 edited, row 1 deleted.
        TToolWin2 W(&memo, &machine);
        // Editing only X of a row must not turn its automatic name into a typed one. If it did,
        // the edited row would keep the name 2 and the list would not read 1, 2, 3, 4.
        Start(W, 250);
        for (const char* X : {"0", "10", "10", "0", "-5"})
            Type(W, X, X);
        W.lvJournal->clearSelection();
        W.lvJournal->topLevelItem(1)->setSelected(true);
        W.lvJournalClick();
        W.edX->setText(QStringLiteral("12"));
        W.btEditClick();
        W.lvJournal->clearSelection();
        W.lvJournal->topLevelItem(0)->setSelected(true);
        W.btDeleteClick();
        QStringList Labels;
        for (const TInputJournalRow& R : W.Journal.Rows)
            Labels << R.Label;
        EXPECT_EQ(Labels, (QStringList{"1", "2", "3", "4"}));
        // The tree is compared as well as the journal, because the two hold the names separately
        // and must agree after renumbering.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(W.lvJournal->topLevelItem(i)->text(0), Labels[i]);
        EXPECT_EQ(W.edNum->text(), QStringLiteral("1"));
        EXPECT_EQ(W.edX->text(), QStringLiteral("12"));
    }
    // With this option on, the names typed into edNum belong to the user and a deletion must not
    // renumber them.
    Options().FCheckBoxPointTable = true;
    TToolWin2 W(&memo, &machine);
    Start(W, 240);
    // All three points have the same coordinates, so the names alone distinguish the rows.
    for (const char* Name : {"н1", "н2", "7"}) {
        W.edNum->setText(QString::fromUtf8(Name));
        Type(W, "1", "1");
    }
    W.lvJournal->clearSelection();
    W.lvJournal->topLevelItem(0)->setSelected(true);
    W.btDeleteClick();
    EXPECT_EQ(W.Journal.Rows[0].Label, QStringLiteral("н2"));
    EXPECT_EQ(W.Journal.Rows[1].Label, QStringLiteral("7"));
    // A label that is no number is passed over by the numbering.
    EXPECT_EQ(W.Journal.MaxPointNumber(), 7);
}

// Every click on a row shows it, also on the row already highlighted; after an addition no row
// is highlighted, after an edit and a deletion the fields show the highlighted row, and an edit
// goes to the row shown. Enter in the fields adds the point.
TEST_F(InputWindow, EveryClickOnARowShowsItAndTheEditGoesToTheRowShown) {
    TToolWin2 W(&memo, &machine);
    Start(W, 250);
    W.show();
    // Sends a real mouse press and release to the middle of the row, so the tree's own selection
    // and signals do the work, unlike the direct handler calls in the tests above.
    const auto Click = [&](int Row) {
        QTreeWidgetItem* Item = W.lvJournal->topLevelItem(Row);
        QTest::mouseClick(W.lvJournal->viewport(), Qt::LeftButton, {}, W.lvJournal->visualItemRect(Item).center());
    };
    Type(W, "0", "0");
    Type(W, "100", "0");
    Type(W, "100", "100");
    EXPECT_TRUE(W.lvJournal->selectedItems().isEmpty());
    // Left empty, not "0": the next point is typed, none is offered.
    EXPECT_EQ(W.edX->text(), QString());
    EXPECT_EQ(W.edY->text(), QString());
    // An addition with both fields empty is refused and the journal stays at three rows; it must
    // not store a vertex at zero.
    EXPECT_THROW(W.btAddClick(), EConvertError);
    ASSERT_EQ(W.Journal.Rows.size(), 3);
    W.edX->setText(QStringLiteral("0"));
    W.edY->setText(QStringLiteral("100"));
    // Enter must add exactly one row: a count of five would mean that the field and a button both
    // answered the key.
    QTest::keyClick(W.edY, Qt::Key_Return);
    ASSERT_EQ(W.Journal.Rows.size(), 4);
    Click(0);
    W.btDeleteClick();
    ASSERT_EQ(W.Journal.Rows.size(), 3);
    EXPECT_EQ(W.edX->text(), QStringLiteral("100"));
    EXPECT_EQ(W.edY->text(), QStringLiteral("0"));
    // This text is typed but not saved with the edit button. Clicking the same row again must
    // bring back 0, and a tree does not report a changed selection for a row that is already
    // highlighted, so the click itself has to be handled.
    W.edY->setText(QStringLiteral("0.5"));
    Click(0);
    EXPECT_EQ(W.edY->text(), QStringLiteral("0"));
    W.edX->setText(QStringLiteral("150"));
    W.btEditClick();
    EXPECT_EQ(W.Journal.Rows[0].XText, QStringLiteral("150"));
    EXPECT_EQ(W.Journal.Rows[0].YText, QStringLiteral("0"));
    EXPECT_EQ(W.edX->text(), QStringLiteral("150"));
    // The arrow keys show the row they reach.
    W.lvJournal->setFocus();
    // The rows are now (150, 0), (100, 100) and (0, 100), so one step down from the first shows
    // 100 in both fields.
    QTest::keyClick(W.lvJournal, Qt::Key_Down);
    EXPECT_EQ(W.edY->text(), QStringLiteral("100"));
    EXPECT_EQ(W.edX->text(), QStringLiteral("100"));
}

// The close box ends the operation whatever its button's fixing: the map's tool selects again.
TEST_F(InputWindow, TheCloseBoxEndsTheOperation) {
    for (int Tag : {220, 250}) {
        TToolWin2 W(&memo, &machine);
        Start(W, Tag);
        ASSERT_TRUE(W.isVisible());
        // Cleared after Start, so that the command found later can only have been sent by closing
        // the window.
        s.lastMenuCommand = 0;
        EXPECT_TRUE(W.close());
        // Start made the button sticky, and a finished object would have returned the runner to
        // tag plus 1; closing must reach state 10 instead.
        EXPECT_EQ(runner.FState, 10) << Tag;
        EXPECT_EQ(s.lastMenuCommand, 1701) << Tag;
        EXPECT_FALSE(W.isVisible());
    }
}

// Escape in the window ends its operation, as a second press of its button does; without an
// operation running it does nothing.
TEST_F(InputWindow, EscapeEndsTheOperation) {
    TToolWin2 W(&memo, &machine);
    Start(W, 250);
    W.show();
    s.lastMenuCommand = 0;
    QTest::keyClick(W.edX, Qt::Key_Escape);
    EXPECT_EQ(runner.FState, 10);
    EXPECT_EQ(s.lastMenuCommand, 1701);
    // Cleared again so that a second command would be noticed. The runner is already in state 10,
    // and the second Escape must send nothing.
    s.lastMenuCommand = 0;
    QTest::keyClick(W.edX, Qt::Key_Escape);
    EXPECT_EQ(runner.FState, 10);
    EXPECT_EQ(s.lastMenuCommand, 0);
}

TEST_F(InputWindow, PickedPointGoesIntoTheFieldsOfTheStep) {
    TToolWin2 W(&memo, &machine);
    Start(W, 230);
    // Texts for a point picked on the map are routed by the step given with them: LineSecond fills
    // X2 and Y2 and leaves the first pair empty.
    W.SetPointTexts(TInputPoint::LineSecond, QStringLiteral("5"), QStringLiteral("6"));
    EXPECT_EQ(W.edX2->text(), QStringLiteral("5"));
    EXPECT_EQ(W.edY2->text(), QStringLiteral("6"));
    // Only the second point: the preview is a point there.
    EXPECT_NE(W.FPreviewRow.RowID, 0);
}

// --- Screenshots

void Shot(QWidget& W, const char* AName) {
    // The directory is made first because saving a picture does not create it.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    W.grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QLatin1String(AName) + QStringLiteral(".png"));
}

// Draws the windows for viewing and checks nothing itself. One coordinate window is restarted with
// tags 220, 230, 250 and 370, each time without being closed.
TEST_F(InputWindow, Screenshots) {
    {
        TToolWin2 W(&memo, &machine);
        Start(W, 220);
        W.edXp->setText(QStringLiteral("461234.56"));
        W.edYp->setText(QStringLiteral("2198765.43"));
        Shot(W, "input_point");
        Start(W, 230);
        W.edX1->setText(QStringLiteral("100"));
        W.edY1->setText(QStringLiteral("200"));
        W.edX2->setText(QStringLiteral("130"));
        W.edY2->setText(QStringLiteral("240"));
        W.BuildObject(true);
        Shot(W, "input_line");
        Start(W, 250);
        Type(W, "100", "200");
        Type(W, "130", "200");
        Type(W, "130", "240");
        Shot(W, "input_region_journal");
        Start(W, 370);
        W.feResponse->setText(Fixture("extract_two_contours.zip"));
        Shot(W, "input_extract");
        // The file dialog is opened directly, without the window that would lead to it, so the
        // polyline state 241 is set by hand to match the one given to Prepare.
        runner.FState = 241;
        TParseASCIIDlg D(nullptr, &machine);
        D.FTable = QStringLiteral("Parcels");
        D.Prepare(Fixture("polylines.txt"), 241);
        D.show();
        Shot(D, "input_file_dialog");
    }
    Options().FBaseLineX1 = 1000;
    Options().FBaseLineY1 = 2000;
    Options().FBaseLineX2 = 1000;
    Options().FBaseLineY2 = 2100;
    TTeodolitForm2 T(&memo, &machine);
    // Answers the wizard's question for bounds from code: it fills the four values through the
    // references and returns true for "accepted".
    T.AskBounds = [](double& A, double& B, double& C, double& D) {
        A = 0, B = 0, C = 10000, D = 10000;
        return true;
    };
    T.ShowForOperation(190);
    T.edFileName->setText(folder.filePath(QStringLiteral("survey.tab")));
    // The timer's handler is called by hand, so the picture does not depend on waiting for the
    // timer.
    T.Timer1Timer();
    Shot(T, "theodolite_step1");
    T.ButtonNextClick();
    // The file and its filter are queued before the button's handler, which asks for them while it
    // runs.
    ui.FileNames = {Fixture("journal_layout1.txt")};
    ui.FileTypes = {JournalFileFilters()[0]};
    T.BitBtn2Click();
    Shot(T, "theodolite_step2");
    TBoundsDialog B;
    // Shown without its own event loop, so the test goes on to take the picture.
    B.show();
    Shot(B, "bounds_dialog");
}

} // namespace

namespace {

// On a latitude/longitude table the coordinates are typed as angles: an emptied field is no 0°
// (refused by its caption, nothing stored), nor is an angle no map holds; the fields start empty
// and are left empty after "Добавить", so that nothing is offered as a value.
TEST_F(InputWindow, AnglesOfALatitudeLongitudeTableAreNoValueWhenEmpty) {
    s.Do(QStringLiteral("Create Table \"World\" (N Integer)"));
    s.Do(QStringLiteral("Create Map For \"World\" CoordSys Earth Projection 1, 104"));
    GisTable* World = s.RequireTable(QStringLiteral("World"));
    // Switches the control to decimal degrees first, then writes into that mode's field, so the
    // texts below are read as plain degrees.
    const auto Decimal = [](TAngleEdit* A, const char* AText) {
        A->SetAngleMethod(TAngleMethod::amDegrees);
        A->EditDecimal()->setText(QString::fromUtf8(AText));
    };
    // An empty or blank field has no value, a text the control cannot turn into an angle gets the
    // control's own message, and 2e7 is a readable angle that then fails the same bounds as a
    // plain coordinate.
    const struct {
        const char* Text;
        QString Why; // the refusal after the field's name
    } Cases[] = {
        {"", QStringLiteral(": значение не указано.")},
        {"  ", QStringLiteral(": значение не указано.")},
        // Beyond the whole degrees a double holds: no angle the control takes.
        {"1e308", QStringLiteral(": ") + AngleEditText::BadAngle},
        {"2e7", QStringLiteral(" = 2e7 вне допустимых границ (от -5000000 до 15000000).")},
        {"abc", QStringLiteral(": ") + AngleEditText::BadAngle},
        {"nan", QStringLiteral(": ") + AngleEditText::BadAngle},
        {"12\v5", QStringLiteral(": ") + AngleEditText::BadAngle},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        {
            TToolWin2 W(&memo, &machine);
            W.FTestTable = QStringLiteral("World");
            Start(W, 220);
            // The remaining checks use the angle fields, so the test stops here if the table did
            // not switch the window to them.
            ASSERT_TRUE(W.FAngleInput);
            EXPECT_TRUE(W.edAXp->Blank());
            Decimal(W.edAYp, "55.75");
            Decimal(W.edAXp, C.Text);
            W.btDone2Click();
            EXPECT_EQ(memo.Critical, (QStringList{QStringLiteral("Ошибка при вводе координат точки! Повторите ввод."),
                                                  QStringLiteral("Поле «X»") + C.Why}));
        }
        {
            TToolWin2 W(&memo, &machine);
            W.FTestTable = QStringLiteral("World");
            Start(W, 230);
            Decimal(W.edAX1, "37.6");
            Decimal(W.edAY1, "55.75");
            // Everything but the second X is valid, so the refusal must name X2.
            Decimal(W.edAY2, "55.8");
            Decimal(W.edAX2, C.Text);
            W.btDone2Click();
            EXPECT_EQ(memo.Critical, (QStringList{QStringLiteral("Ошибка при вводе координат линии! Повторите ввод."),
                                                  QStringLiteral("Поле «X2»") + C.Why}));
        }
        {
            TToolWin2 W(&memo, &machine);
            W.FTestTable = QStringLiteral("World");
            Start(W, 250);
            Decimal(W.edAX, "37.6");
            Decimal(W.edAY, "55.75");
            W.btAddClick();
            // One vertex is stored first; the empty and the bad additions that follow must both
            // leave the count at 1.
            ASSERT_EQ(W.Journal.Rows.size(), 1);
            EXPECT_TRUE(W.edAX->Blank());
            EXPECT_TRUE(W.edAY->Blank());
            // A second "Добавить" with nothing typed adds no vertex at 0°.
            EXPECT_THROW(W.btAddClick(), EConvertError);
            Decimal(W.edAY, "55.8");
            Decimal(W.edAX, C.Text);
            try {
                W.btAddClick();
                ADD_FAILURE() << "added";
            } catch (const EConvertError& E) {
                EXPECT_EQ(E.Message(), QStringLiteral("Ошибка при вводе координаты X!\r\nПоле «X»") + C.Why +
                                           QStringLiteral("\r\nПовторите ввод."));
            }
            EXPECT_EQ(W.Journal.Rows.size(), 1);
        }
        // The table is shared by all cases, so this also shows that none of the earlier ones
        // stored a point.
        EXPECT_EQ(World->RowCount(), 0);
        EXPECT_FALSE(undo.Present());
    }
    // Typed whole, the point is built where it was typed.
    TToolWin2 W(&memo, &machine);
    // The counterpart to the refusals: the same fields with whole values must store a point, or
    // the checks above could pass with a window that refuses everything.
    W.FTestTable = QStringLiteral("World");
    Start(W, 220);
    Decimal(W.edAXp, "37.6");
    Decimal(W.edAYp, "55.75");
    W.btDone2Click();
    EXPECT_TRUE(memo.Critical.isEmpty()) << memo.Critical.join(u'|').toStdString();
    ASSERT_EQ(World->LiveRowCount(), 1);
    const GisObjectPtr O = World->Object(1);
    ASSERT_TRUE(O);
    // X is the longitude and Y the latitude. The tolerance allows for rounding when the text
    // passes through the angle control.
    EXPECT_NEAR(O->parts[0][0].x, 37.6, 1e-9);
    EXPECT_NEAR(O->parts[0][0].y, 55.75, 1e-9);
}

} // namespace
