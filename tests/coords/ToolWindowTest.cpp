// The construction tool window's pages, accessors and coordinate order, and the line chooser,
// against the recording fake and the companion program's emulation.

#include "coords/ToolWindow.h"
#include "coords/ChooseLine.h"
#include "coords/CoordsWindow.h"
#include "core/IniFile.h"
#include "core/NumberFormat.h"
#include "core/OptionsSettings.h"
#include "core/SettingsFile.h"
#include "core/ValueRefused.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

#include "widgets/AngleDialogs.h"
#include "widgets/AngleEdit.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace MainWindowTest;

namespace {

// Checks the tool window, the coordinates window and the base line chooser by scripting what the
// GIS side answers and comparing what is shown, read back or sent. The fake answers by the text of
// a query and records the traffic, so a test scripts its answers first, acts, and then reads the
// transcript. Error texts land in `memo.Critical`, and the modal dialogs are replaced through
// `ExecDialog`. Settings, locale, configuration folder and the bound channel are shared by the
// process, so the fixture restores them. `SelectionUnits` and `SelectedObjects` are not covered by
// it and are restored where they are changed.
class ToolWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        // Points the configuration directory at the temporary folder before a test makes a window
        // or writes settings.
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        savedOptions = Options();
        savedLocale = QLocale();
        // Windows reach the GIS through the bound channel, so it must be bound before the first
        // one is made.
        BindChannel(fake, fake.Program());
        fake.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
    }
    void TearDown() override {
        // Unbound while `fake` still exists; as a member it is destroyed only after this method
        // has run.
        UnbindChannel();
        Options() = savedOptions;
        QLocale::setDefault(savedLocale);
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    QTemporaryDir folder;
    QByteArray savedConfig;
    TOptionsSettings savedOptions;
    QLocale savedLocale;
    GisRecordingFake fake;
    TMemoForm memo;
};

// One window is taken through several operations in a row, so each must set its caption, page and
// size afresh whatever was shown before.
TEST_F(ToolWindow, TagsChooseCaptionPageAndSize) {
    TToolWin w(&memo);
    const struct {
        int Tag;
        const char* Caption;
        const char* Page;
        QSize Size;
    } cases[] = {
        {20, "Продление линейного объекта", "idExtension", {253, 136}},
        {70, "Разрезка объекта", "idPartion", {232, 117}},
        {140, "Линия под активным углом", "idLineAtAAngle", {261, 124}},
        {200, "Параллельное перемещение сторон", "idMoveParallel", {253, 164}},
        {260, "Поворот объекта", "idRotate", {233, 168}},
        {420, "Вырезание участка карты", "idCutMap", {280, 276}},
    };
    // The queries made while a page is shown need their answers ready before the loop.
    fake.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(), 9)"), QStringLiteral("0"));
    fake.SetGlobalValue(QStringLiteral("EditableLayer"), QStringLiteral("3"));
    // The rotation page shows the centroid's marker.
    fake.AnswerVerb(QStringLiteral("CentroidX"), QStringLiteral("0"));
    fake.AnswerVerb(QStringLiteral("CentroidY"), QStringLiteral("0"));
    // The answer is the row number of the marker drawn.
    fake.AnswerVerb(QStringLiteral("DrawZasechkaPoint"), QStringLiteral("5"));
    for (const auto& c : cases) {
        w.ShowForOperation(c.Tag);
        EXPECT_TRUE(w.isVisible()) << c.Tag;
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8(c.Caption));
        EXPECT_EQ(w.nbMain->currentWidget()->objectName(), QLatin1String(c.Page)) << c.Tag;
        // The operation's size at least; larger where the page's texts need it (the walk over
        // every page checks that nothing is cut off).
        EXPECT_GE(w.width(), c.Size.width()) << c.Tag;
        EXPECT_GE(w.height(), c.Size.height()) << c.Tag;
    }
    EXPECT_EQ(w.nbMain->count(), 18);
    // Idle hides the window and still removes its markers.
    w.FPoint1Row = 4;
    w.FLinesRow = 9;
    // Leaves only the traffic of the switch to idle in the transcript, which is then compared as a
    // whole.
    fake.ClearTranscript();
    w.ShowForOperation(10);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.Page(), idNone);
    fake.ExpectTranscript(
        {"Do: Delete From terravox_tmp Where RowID = 4", "Do: Delete From terravox_tmp Where RowID = 7",
         "Do: Delete From terravox_tmp Where RowID = 8", "Do: Delete From terravox_tmp Where RowID = 9"});
    // A row number of 0 means no marker is drawn, so a later switch has nothing left to delete.
    EXPECT_EQ(w.FPoint1Row, 0);
    EXPECT_EQ(w.FLinesRow, 0);
}

// "Относительно центроида" writes the centroid into the centre edits in the window's axis order;
// the centre read back is the centroid itself.
TEST_F(ToolWindow, CentroidGoesIntoTheCentreEditsInTheAxisOrder) {
    TToolWin w(&memo);
    fake.AnswerVerb(QStringLiteral("CentroidX"), QStringLiteral("5"));
    fake.AnswerVerb(QStringLiteral("CentroidY"), QStringLiteral("2"));
    fake.AnswerVerb(QStringLiteral("DrawZasechkaPoint"), QStringLiteral("5"));
    for (const int Order : {0, 1}) {
        SCOPED_TRACE(Order);
        Options().FCoordSystem = Order;
        // Moves the choice away first, so that clicking the centroid button is a real change in
        // both passes.
        w.RadioButton2->click();
        w.RadioButton1->click();
        // For the centroid (5, 2), order 0 shows 5 then 2 and order 1 shows 2 then 5. The getters
        // must undo that exchange and return x 5 and y 2 either way.
        EXPECT_EQ(w.Edit23->text(), Order ? QStringLiteral("2") : QStringLiteral("5"));
        EXPECT_EQ(w.Edit24->text(), Order ? QStringLiteral("5") : QStringLiteral("2"));
        EXPECT_EQ(w.GetRotateCenterX(), 5);
        EXPECT_EQ(w.GetRotateCenterY(), 2);
    }
}

TEST_F(ToolWindow, DistancesReadEitherSeparatorAndWriteAPoint) {
    TToolWin w(&memo);
    w.ShowForOperation(70); // no distance on the cutting page
    // A message left from before proves that reading the distance clears old errors, even on a
    // page that has no distance and gives 0.
    memo.Critical = {QStringLiteral("старая")};
    EXPECT_EQ(w.GetDistance(), 0);
    EXPECT_TRUE(memo.Critical.isEmpty());

    // The getter reads the edit of the page shown, so the page has to be chosen before `Edit1`
    // counts.
    w.ShowForOperation(20);
    // Comma and point both mark the decimals, and blanks around the number are dropped.
    const struct {
        const char* Text;
        double Value;
    } cases[] = {{"12,5", 12.5}, {"12.5", 12.5}, {" 7 ", 7}};
    for (const auto& c : cases) {
        w.Edit1->setText(QString::fromUtf8(c.Text));
        EXPECT_EQ(w.GetDistance(), c.Value) << c.Text;
    }
    w.Edit1->setText(QStringLiteral("12a"));
    EXPECT_ANY_THROW(w.GetDistance());
    EXPECT_EQ(memo.Critical, QStringList{QStringLiteral("Неверно введено расстояние! Повторите ввод.")});

    w.ShowForOperation(120);
    w.Edit15->setText(QStringLiteral("x"));
    EXPECT_ANY_THROW(w.GetRectWidth());
    // The list holds the width message alone, so the distance refusal from before was cleared by
    // this read.
    EXPECT_EQ(memo.Critical, QStringList{QStringLiteral("Неверно введена ширина! Повторите ввод.")});

    // This locale writes a decimal comma, yet the edits must get a point: `SetDistance` does not
    // follow the locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    w.SetDistance(12.5);
    // The value goes into the distance edits of all these pages at once, not only of the page
    // shown.
    for (QLineEdit* e : {w.Edit1, w.Edit25, w.Edit21, w.Edit27, w.Edit26, w.Edit13})
        EXPECT_EQ(e->text(), QStringLiteral("12.5")) << e->objectName().toStdString();
}

// Every typed distance, side and centre coordinate is read whole or refused naming its field:
// an empty or blank field is no 0, and the value kept is not the one from before.
TEST_F(ToolWindow, TypedValuesEmptyBlankOrUnreadableAreRefusedNamingTheField) {
    // In this order `Edit23` is read as X and `Edit24` as Y, which the refusal texts in the table
    // depend on.
    Options().FCoordSystem = 0;
    TToolWin w(&memo);
    fake.AnswerVerb(QStringLiteral("CentroidX"), QStringLiteral("0"));
    fake.AnswerVerb(QStringLiteral("CentroidY"), QStringLiteral("0"));
    fake.AnswerVerb(QStringLiteral("DrawZasechkaPoint"), QStringLiteral("5"));
    fake.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(), 9)"), QStringLiteral("0"));
    fake.SetGlobalValue(QStringLiteral("EditableLayer"), QStringLiteral("3"));
    const QString Distance = QStringLiteral("Неверно введено расстояние! Повторите ввод.");
    // Pointers to members let one loop run every edit with its getter. A null refusal stands for
    // the common distance text, so only fields with a text of their own spell it out.
    const struct {
        const char* Name;
        int Tag;
        QLineEdit* TToolWin::* Edit;
        double (TToolWin::*Read)();
        const char* Refusal;
    } fields[] = {
        {"extension distance", 20, &TToolWin::Edit1, &TToolWin::GetDistance, nullptr},
        {"angle line distance", 140, &TToolWin::Edit25, &TToolWin::GetDistance, nullptr},
        {"parallel move distance", 200, &TToolWin::Edit21, &TToolWin::GetDistance, nullptr},
        {"rectangle length", 120, &TToolWin::Edit14, &TToolWin::GetRectLength,
         "Неверно введена длина! Повторите ввод."},
        {"rectangle width", 120, &TToolWin::Edit15, &TToolWin::GetRectWidth,
         "Неверно введена ширина! Повторите ввод."},
        {"centre X", 260, &TToolWin::Edit23, &TToolWin::GetRotateCenterX,
         "Неверно введена координата X! Повторите ввод."},
        {"centre Y", 260, &TToolWin::Edit24, &TToolWin::GetRotateCenterY,
         "Неверно введена координата Y! Повторите ввод."},
    };
    // Some of these pass a careless parser: "1e400" is too large for a double, "inf" and "nan" are
    // not finite, "1\x01" ends in a control character and "1,5,5" has two separators.
    const char* const bad[] = {"", " ", "\t", "abc", "12a", "1e400", "inf", "nan", "1\x01", "1,5,5"};
    for (const auto& f : fields) {
        SCOPED_TRACE(f.Name);
        // `GetDistance` goes by the current page, so the three distance rows differ in their tag
        // as well as in their edit.
        w.ShowForOperation(f.Tag);
        QLineEdit* Edit = w.*f.Edit;
        // A good value is read first, so a getter that fell back on the last one would return 3.25
        // instead of throwing.
        Edit->setText(QStringLiteral("3,25"));
        EXPECT_EQ((w.*f.Read)(), 3.25);
        for (const char* text : bad) {
            SCOPED_TRACE(text);
            Edit->setText(QString::fromUtf8(text));
            memo.Critical.clear();
            EXPECT_THROW((w.*f.Read)(), EValueRefused);
            // Exactly one message is expected for each refusal, and it has to name the field that
            // was read.
            EXPECT_EQ(memo.Critical, QStringList{f.Refusal ? QString::fromUtf8(f.Refusal) : Distance});
            EXPECT_EQ(Edit->text(), QString::fromUtf8(text)); // what was typed stays to be mended
        }
    }
}

TEST_F(ToolWindow, AreaAndPerimeterInTheSettingsDecimals) {
    TToolWin w(&memo);
    // Two decimals turn 0.1234 into 0.12 and 140 into 140.00. The fixture restores this setting,
    // but not the units saved next.
    Options().FXYLRound = 2;
    const QString area = SelectionUnits.AreaUnit, dist = SelectionUnits.DistUnit;
    // The unit's name selects the caption only, hectare giving "га"; the number is printed as
    // passed, without conversion.
    SelectionUnits.AreaUnit = QStringLiteral("hectare");
    SelectionUnits.DistUnit = QStringLiteral("m");
    QLocale::setDefault(QLocale::c());
    w.ShowAreaPerimeter(0.1234, 140);
    EXPECT_EQ(w.LabelSquare4->text(), QStringLiteral("Площадь: 0.12 га\r\nПериметер: 140.00 м"));
    // The same text goes to several labels, as more than one page shows area and perimeter.
    EXPECT_EQ(w.LabelSquare->text(), w.LabelSquare5->text());
    // No digit grouping, whatever the locale groups with: a grouping comma reads as a decimal mark.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SelectionUnits.AreaUnit = QStringLiteral("sq m");
    w.ShowAreaPerimeter(5607.6, 412147.5);
    EXPECT_EQ(w.LabelSquare2->text(), QStringLiteral("Площадь: 5607.60 кв.м\r\nПериметер: 412147.50 м"));
    // Overrides the locale's decimal mark, so 1234567.126 comes out as 1234567,13, still without
    // grouping.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    w.ShowLength(1234567.126);
    EXPECT_EQ(w.LabelSquare3->text(), QStringLiteral("Длина: 1234567,13 м"));
    // A null character takes the override away again, so later tests follow the locale.
    SetLocaleDecimalSeparator(QChar());
    QLocale::setDefault(QLocale::c());
    SelectionUnits.AreaUnit = area;
    SelectionUnits.DistUnit = dist;
}

TEST_F(ToolWindow, AngleMethodChoosesTheFirstItemWhenNoneIs) {
    TToolWin w(&memo);
    EXPECT_EQ(w.ComboBox1->currentIndex(), -1);
    // Reading the method also changes the window: with nothing chosen it selects the first item,
    // so the list and the returned 0 agree.
    EXPECT_EQ(w.GetAngleMethod(), 0);
    EXPECT_EQ(w.ComboBox1->currentText(), QStringLiteral("Из точки"));
}

// The edit follows its box in both directions, so a value can be typed only while it is fixed.
TEST_F(ToolWindow, FixedValueBoxesEnableTheirEdits) {
    TToolWin w(&memo);
    EXPECT_FALSE(w.Edit14->isEnabled());
    w.CheckBox23->setChecked(true);
    EXPECT_TRUE(w.Edit14->isEnabled());
    w.CheckBox11->setChecked(true);
    EXPECT_TRUE(w.AngleEdit2->isEnabled());
    w.CheckBox11->setChecked(false);
    EXPECT_FALSE(w.AngleEdit2->isEnabled());
}

// Every check box that fixes a value: its caption, then the control it enables while ticked, next
// in the tab order. Every group of choices: its title, its choices in order, the first one chosen.
TEST_F(ToolWindow, FixedValueRowsAndChoiceGroupsAsDesigned) {
    TToolWin w(&memo);
    const struct {
        const char *Box, *Text, *Control;
    } rows[] = {{"CheckBox1", "Расстояние:", "Edit1"},   {"CheckBox12", "Расстояние:", "Edit25"},
                {"CheckBox9", "Расстояние:", "Edit21"},  {"CheckBox6", "Сделать копию на слой", "ComboBox2"},
                {"CheckBox11", "Угол:", "AngleEdit2"},   {"CheckBox13", "Расстояние:", "Edit27"},
                {"CheckBox8", "Расстояние:", "Edit26"},  {"CheckBox18", "Угол:", "AngleEdit3"},
                {"CheckBox22", "Расстояние:", "Edit13"}, {"CheckBox23", "Длина:", "Edit14"},
                {"CheckBox24", "Ширина:", "Edit15"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Box);
        // Looked up by object name, so renaming a control in the window breaks this table at the
        // assertion below.
        auto* box = w.findChild<QCheckBox*>(QLatin1String(r.Box));
        auto* control = w.findChild<QWidget*>(QLatin1String(r.Control));
        ASSERT_TRUE(box && control);
        EXPECT_EQ(box->text().toStdString(), r.Text);
        // The control must come directly after its box, so one press of Tab leads from the tick to
        // the value.
        EXPECT_EQ(box->nextInFocusChain(), control);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(control->isEnabled());
        // Ticked and cleared again, which leaves every row as it was found for the checks that
        // follow.
        box->setChecked(true);
        EXPECT_TRUE(control->isEnabled());
        box->setChecked(false);
        EXPECT_FALSE(control->isEnabled());
    }
    // The rotation page begins with its angle in the tab order, though the angle is laid out last.
    EXPECT_EQ(w.AngleEdit3->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).first(),
              w.CheckBox18);

    const struct {
        const char *Group, *Title;
        QStringList Choices;
    } groups[] = {{"GroupBox1",
                   "Направление продления",
                   {QStringLiteral("По направлению линии"), QStringLiteral("Вдоль оси X"),
                    QStringLiteral("Вдоль оси Y")}},
                  {"GroupBox2",
                   "Метод наследования данных",
                   {QStringLiteral("Данные наследуются от предка"), QStringLiteral("Без данных")}},
                  {"GroupBox9", "Метод", {QStringLiteral("Округление"), QStringLiteral("Отсечение")}},
                  {"GroupBoxCutShape",
                   "Выбор участка карты",
                   {QStringLiteral("Прямоугольником"), QStringLiteral("Полигоном")}},
                  {"GroupBoxCutMethod",
                   "Метод",
                   {QStringLiteral("Вырезать объекты карты по контуру"),
                    QStringLiteral("Выбрать объекты карты по контуру")}}};
    for (const auto& g : groups) {
        SCOPED_TRACE(g.Group);
        auto* group = w.findChild<QGroupBox*>(QLatin1String(g.Group));
        ASSERT_TRUE(group && group->layout());
        EXPECT_EQ(group->title().toStdString(), g.Title);
        // The layout must hold the choices and nothing else, since item i is compared with choice
        // i.
        ASSERT_EQ(group->layout()->count(), g.Choices.size());
        for (int i = 0; i < g.Choices.size(); ++i) {
            auto* choice = qobject_cast<QRadioButton*>(group->layout()->itemAt(i)->widget());
            ASSERT_TRUE(choice);
            EXPECT_EQ(choice->text().toStdString(), g.Choices[i].toStdString());
            // True for index 0 alone: the first choice is on and the others are off.
            EXPECT_EQ(choice->isChecked(), i == 0) << i;
        }
    }
    // Ties the named members to the first choice of each group, as the loop above found the
    // buttons by position only.
    EXPECT_TRUE(w.rbExLine->isChecked());
    EXPECT_TRUE(w.rbCopyData->isChecked());
    EXPECT_TRUE(w.rbTruncMethod0->isChecked());
    EXPECT_TRUE(w.RadioButtonRectangleCut->isChecked());
    EXPECT_TRUE(w.RadioButtonPartitionCut->isChecked());
}

// The order switch rewrites the coordinates tree, so an edit after it keeps easting and northing.
TEST_F(ToolWindow, TheOrderSwitchRefreshesTheCoordinatesTree) {
    // Stands in for the coordinates window and counts how often it is told to rebuild its tree.
    struct TRefresh final : TCoordsFormStub {
        int Refreshes = 0;
        void RefreshCoords() override { ++Refreshes; }
    } form;
    TToolWin w(&form);
    // Starts in the other order, so the first click is a change; the second click asks for the
    // order already set and must not refresh.
    Options().FCoordSystem = 0;
    w.PopupGeoCoordsClick();
    EXPECT_EQ(Options().FCoordSystem, 1);
    EXPECT_EQ(w.LabelCurCoordSys->text(), QStringLiteral("Геодезическая"));
    EXPECT_EQ(form.Refreshes, 1);
    w.PopupGeoCoordsClick(); // no change, no refresh
    EXPECT_EQ(form.Refreshes, 1);
    w.PopupMathCoordsClick();
    EXPECT_EQ(form.Refreshes, 2);
}

// `PointIndex1` counts from 0, so 1 is the node (10, 0) and the captured segment runs to (10, 10).
// With 0 or 1 lines reported there is nothing to choose, and this segment becomes the base line
// without a dialog.
TEST_F(ToolWindow, LineChooserTakesTheCapturedSegmentForFewerThanTwoLines) {
    SelectedObjects = {Selected(KindPolyline, {{{0, 0}, {10, 0}, {10, 10}}})};
    for (const char* n : {"0", "1"}) {
        fake.AnswerVerb(QStringLiteral("UBound(LinesInPoint)"), QString::fromLatin1(n));
        // A reported line far from the captured segment: 100 or 200 in the result would mean the
        // reported line was taken.
        fake.AnswerVerb(QStringLiteral("LinesInPoint(1).Points(1).X"), QStringLiteral("100"));
        fake.AnswerVerb(QStringLiteral("LinesInPoint(1).Points(1).Y"), QStringLiteral("100"));
        fake.AnswerVerb(QStringLiteral("LinesInPoint(1).Points(2).X"), QStringLiteral("200"));
        fake.AnswerVerb(QStringLiteral("LinesInPoint(1).Points(2).Y"), QStringLiteral("200"));
        TOperation op;
        op.Index1 = 0;
        op.RingIndex1 = 0;
        op.PointIndex1 = 1;
        TChooseLine dlg(op);
        bool shown = false;
        // Only notes that the dialog was opened, which must not happen here.
        dlg.ExecDialog = [&](QDialog&) {
            shown = true;
            return 0;
        };
        dlg.ChooseBaseLine();
        EXPECT_FALSE(shown) << n;
        ASSERT_EQ(op.Rings1.size(), 1);
        ASSERT_EQ(op.Rings1[0].size(), 2);
        EXPECT_EQ(op.Rings1[0][0].X, 10);
        EXPECT_EQ(op.Rings1[0][0].Y, 0);
        EXPECT_EQ(op.Rings1[0][1].X, 10);
        EXPECT_EQ(op.Rings1[0][1].Y, 10);
    }
    // The selection is global and not restored by this fixture.
    SelectedObjects.clear();
}

TEST_F(ToolWindow, LineChooserKeepsTheHighlightedLineHoweverItCloses) {
    fake.AnswerVerb(QStringLiteral("UBound(LinesInPoint)"), QStringLiteral("3"));
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) {
            fake.AnswerVerb(QStringLiteral("LinesInPoint(%1).Points(%2).X").arg(i).arg(j),
                            QString::number(i * 10 + j));
            fake.AnswerVerb(QStringLiteral("LinesInPoint(%1).Points(%2).Y").arg(i).arg(j),
                            QString::number(-i));
        }
    // The answer becomes the row of the drawn line, checked as 5 while the dialog is open.
    fake.AnswerVerb(QStringLiteral("DrawBaseLine"), QStringLiteral("5"));
    fake.AnswerEval(QStringLiteral("FrontWindow()"), QStringLiteral("3"));
    fake.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
    fake.AnswerEval(QStringLiteral("NumWindows()"), QStringLiteral("1"));
    fake.AnswerEval(QStringLiteral("WindowID(1)"), QStringLiteral("3"));
    TOperation op;
    TChooseLine dlg(op);
    QString refreshDuring;
    dlg.ExecDialog = [&](QDialog&) {
        // Read while the dialog is open, because the value differs afterwards: 1 during the
        // choice, 2 once it is over.
        refreshDuring = fake.GlobalValue(QStringLiteral("RefreshW"));
        EXPECT_EQ(dlg.lbLines->count(), 3);
        EXPECT_EQ(dlg.lbLines->item(2)->text(), QStringLiteral("Линия №3"));
        EXPECT_EQ(dlg.FLineRow.RowID, 5); // the first line drawn at once
        // Rows count from 0, so this highlights the second line. The dialog is then rejected, and
        // the highlighted line must still be kept.
        dlg.lbLines->setCurrentRow(1);
        return int(QDialog::Rejected); // the title-bar button
    };
    dlg.ChooseBaseLine();
    EXPECT_EQ(refreshDuring, QStringLiteral("1"));
    EXPECT_EQ(fake.GlobalValue(QStringLiteral("RefreshW")), QStringLiteral("2"));
    // The highlighting line is removed on closing and its row number goes back to 0.
    EXPECT_EQ(dlg.FLineRow.RowID, 0);
    ASSERT_EQ(op.Rings1.size(), 1);
    EXPECT_EQ(op.Rings1[0][0].X, 21);
    EXPECT_EQ(op.Rings1[0][1].X, 22);
    EXPECT_EQ(op.Rings1[0][1].Y, -2);
}

} // namespace

namespace {

// The coordinates window against the recording fake: what it sends for names and reads back.
class CoordsFormFake : public ToolWindow {
protected:
    // Adds a region and a point to the bound fake. The stored rings also hold a closing copy of
    // their first node, so the three-node ring has indices 0 to 3.
    void SetUp() override {
        ToolWindow::SetUp();
        SelectedObjects = {Selected(KindRegion, {{{0, 0}, {0, 10}, {10, 10}}}),
                           Selected(KindPoint, {{{0, 10}}})};
    }
    void TearDown() override {
        SelectedObjects.clear();
        ToolWindow::TearDown();
    }
};

TEST_F(CoordsFormFake, RenamingWithoutATableRowRemindsAndSavesNothing) {
    Options().FCheckBoxPointTable = true;
    TCoordsForm form;
    QStringList reminders;
    // Each reminder adds two entries, heading and text, so a size of 2 means one reminder.
    form.ShowReminder = [&](const QString& H, const QString& T) { reminders << H << T; };
    fake.AnswerVerb(QStringLiteral("SetupNewNumPoint"), QString());
    // Indices count from 0 here and from 1 in the program, so object 0, ring 0 and node 0 are sent
    // as 1, 1 and 1.
    form.SetPointName(0, 0, QStringLiteral("н1"), 0);
    fake.ExpectTranscript({"Set: CurrentObject=1", "Set: CurrentPolygon=1", "Set: CurrentPoint=1",
                           "Set: CurrentNum=н1", "Verb: SetupNewNumPoint -> "});
    EXPECT_EQ(reminders, (QStringList{QStringLiteral("Вы изменили наименование точки"),
                                      QStringLiteral("Не забудьте сохранить ее в таблице узловых точек")}));
    // Index 3 is the closing copy of node 0 and has to carry the new name too.
    EXPECT_EQ(SelectedObjects[0].Rings[0][3].Num, QStringLiteral("н1"));

    // A node kept in the table is saved there, with its exact coordinates.
    SelectedObjects[0].Rings[0][1].R = 4;
    // 0.1 + 0.2 is not exactly 0.3 in a double, so a coordinate shortened on its way out would not
    // match the transcript.
    SelectedObjects[0].Rings[0][1].X = 0.1 + 0.2;
    fake.ClearTranscript();
    fake.AnswerVerb(QStringLiteral("SetupNewNumPoint"), QString());
    fake.AnswerVerb(QStringLiteral("SaveNumPoint"), QStringLiteral("4"));
    form.SetPointName(0, 0, QStringLiteral("н2"), 1);
    fake.ExpectTranscript({"Set: CurrentObject=1", "Set: CurrentPolygon=1", "Set: CurrentPoint=2",
                           "Set: CurrentNum=н2", "Verb: SetupNewNumPoint -> ",
                           Set("CoordsOfPointX", 0.1 + 0.2), Set("CoordsOfPointY", 10.0),
                           "Set: CurrentNum=н2", "Verb: SaveNumPoint -> 4"});
    // Still the one reminder from the first renaming: a node saved in the table needs none.
    EXPECT_EQ(reminders.size(), 2);
}

TEST_F(CoordsFormFake, NamesComeFromTheNodeTable) {
    Options().FCheckBoxPointTable = true;
    TCoordsForm form;
    // Only the three real nodes are scripted, the first with table row 7. The closing copy has to
    // take name and row from node 1 without a query of its own.
    for (int k = 1; k <= 3; ++k) {
        fake.AnswerVerb(QStringLiteral("_Objects(1).P(1).Points(%1).Num").arg(k),
                        QStringLiteral("T%1").arg(k));
        fake.AnswerVerb(QStringLiteral("_Objects(1).P(1).Points(%1).R").arg(k),
                        QString::number(k == 1 ? 7 : 0));
    }
    fake.AnswerVerb(QStringLiteral("_Objects(2).P(1).Points(1).Num"), QStringLiteral("P"));
    fake.AnswerVerb(QStringLiteral("_Objects(2).P(1).Points(1).R"), QStringLiteral("0"));
    form.LoadPointNames();
    const TMyPoints& r = SelectedObjects[0].Rings[0];
    EXPECT_EQ(r[2].Num, QStringLiteral("T3"));
    EXPECT_EQ(r[3].Num, QStringLiteral("T1")); // the closing copy
    EXPECT_EQ(r[3].R, 7);
    EXPECT_EQ(SelectedObjects[1].Rings[0][1].Num, QStringLiteral("P"));
}

TEST_F(CoordsFormFake, TheMessagesOpenFoldedAsTheyWereLeft) {
    {
        // Written in its own block, so the settings object is gone before the form reads the file.
        TIniFile ini(SettingsFilePath());
        ini.WriteBool(QStringLiteral("CoordsForm"), QStringLiteral("MessagesOpen"), false);
        ini.WriteInteger(QStringLiteral("CoordsForm"), QStringLiteral("MessagesOldHeigth"), 160);
        // There is no section 7; the form is expected to open index 2 and to save 2 in its place.
        ini.WriteInteger(QStringLiteral("CoordsForm"), QStringLiteral("OpenSection"), 7);
    }
    TCoordsForm form;
    EXPECT_TRUE(form.Panel4->isHidden());
    // Folded, the box is 18 high, while the stored 160 is kept apart as the height to unfold to.
    EXPECT_EQ(form.Messages->height(), 18);
    EXPECT_EQ(form.CoordsBox1->currentIndex(), 2);
    // The window writes its own section: folded, the messages keep the height they unfold to.
    const auto saved = [&form] {
        TIniFile ini(SettingsFilePath());
        form.SaveSettings(ini, true);
        const QString section = QStringLiteral("CoordsForm");
        // Compares the whole list of keys in order, so a key added, dropped or moved in the form
        // must be changed here as well.
        EXPECT_EQ(ini.ReadSection(section),
                  (QStringList{QStringLiteral("MessagesOpen"), QStringLiteral("MessagesOldHeigth"),
                               QStringLiteral("OpenSection"), QStringLiteral("Left"), QStringLiteral("Top"),
                               QStringLiteral("ClientWidth"), QStringLiteral("ClientHeight"),
                               QStringLiteral("CoordsBoxOldHeigth"), QStringLiteral("CoordsFormOpen")}));
        EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("CoordsBoxOldHeigth"), 0),
                  form.PanelCoords->height());
        EXPECT_EQ(ini.ReadInteger(section, QStringLiteral("OpenSection"), 0), 2);
        // The defaults given here differ from the folded values expected first, so a missing key
        // cannot pass for a saved one.
        return std::pair{ini.ReadBool(section, QStringLiteral("MessagesOpen"), true),
                         ini.ReadInteger(section, QStringLiteral("MessagesOldHeigth"), 0)};
    };
    EXPECT_EQ(saved(), (std::pair{false, 160}));
    // Unfolding uses the stored height, so 160 is saved both before and after the click.
    form.MessagesClick();
    EXPECT_FALSE(form.Panel4->isHidden());
    EXPECT_EQ(form.Messages->maximumHeight(), 160);
    EXPECT_EQ(saved(), (std::pair{true, 160}));
}

} // namespace

namespace {

// A side edit of the direction mode: the side's first node, or with the reverse angle its second
// node, placed from the other one; the closing side's end is the first node with its copy.
TEST_F(CoordsFormFake, ASideEditPlacesTheNodeFromItsNeighbour) {
    fake.SetStrict(false);
    fake.AnswerEval(QStringLiteral("SelectionInfo(3)"), QStringLiteral("0"));
    fake.AnswerEvalMatching(QRegularExpression(QStringLiteral("FrontWindow\\(\\)$")), QStringLiteral("1"));
    fake.AnswerVerbMatching(QRegularExpression(QStringLiteral("^_Objects")), QStringLiteral("0"));
    Options().FCheckPoint = false;
    // Restored by hand at the end of the test, since the fixture does not save the units.
    const int savedForce = SelectionUnits.ForceDecimalCoords;
    SelectionUnits.ForceDecimalCoords = 1;
    TCoordsForm form;
    form.show();
    form.CoordsBox1->setCurrentIndex(cmDirection);
    form.CoordsBox1Change();
    QTreeWidgetItem* ring = form.Coords->topLevelItem(0)->child(0);
    // Three nodes make three sides; the third runs from node 3 back to node 1.
    ASSERT_EQ(ring->childCount(), 3);
    bool reverse = false;
    // Fills in the dialog as a user would. The cast holds because editing in direction mode opens
    // this dialog type; `reverse` is captured by reference, so changing it below alters the next
    // edit.
    form.ExecDialog = [&](QDialog& D) {
        auto& d = static_cast<TD_AAngleDialog&>(D);
        // The fake's nodes carry no names; an empty one is no name.
        d.EditNum1->setText(QStringLiteral("1"));
        d.EditNum2->setText(QStringLiteral("2"));
        d.RadioButton1->setChecked(!reverse);
        d.RadioButton2->setChecked(reverse);
        (reverse ? d.ReverseDistance : d.LineDistance) = 20;
        (reverse ? d.ReverseAngle : d.LineAngle) = reverse ? 90 : 180;
        return int(QDialog::Accepted);
    };
    // Side 1-2 at 180° and 20 m: node 1 goes 20 m north of node 2.
    form.Coords->setCurrentItem(ring->child(0));
    fake.ClearTranscript();
    form.EditSelectedNode();
    // Node 2 is (0, 10), and 20 m north of it gives (0, 30). The closing copy at index 3 must
    // follow, or the ring would no longer close.
    const TMyPoints& r = SelectedObjects[0].Rings[0];
    EXPECT_NEAR(r[0].X, 0, 1e-12);
    EXPECT_NEAR(r[0].Y, 30, 1e-12);
    EXPECT_EQ(r[3].Y, r[0].Y);
    EXPECT_TRUE(fake.Transcript().contains(QStringLiteral("Verb: SetPosition -> ")));
    EXPECT_TRUE(fake.Transcript().contains(QStringLiteral("Set: CurrentPoint=1")));

    // The closing side 3-1 with the reverse angle 90° and 20 m: its end, node 1, lies 20 m west of
    // node 3, and is sent as node 1.
    reverse = true;
    // The side is looked up again from the top item, not through `ring`, so the test does not
    // depend on the old tree items surviving the first edit.
    form.Coords->setCurrentItem(form.Coords->topLevelItem(0)->child(0)->child(2));
    fake.ClearTranscript();
    form.EditSelectedNode();
    // Node 3 is (10, 10), and 20 m west of it gives x -10 with y unchanged.
    EXPECT_NEAR(r[0].X, -10, 1e-12);
    EXPECT_NEAR(r[0].Y, 10, 1e-12);
    EXPECT_EQ(r[3].X, r[0].X);
    EXPECT_EQ(r[3].Y, r[0].Y);
    const QStringList sent = fake.Transcript().filter(QStringLiteral("CurrentPoint="));
    ASSERT_FALSE(sent.isEmpty());
    // The end of the closing side sits at index 3, but the program must be told node 1, not 4.
    EXPECT_EQ(sent.first(), QStringLiteral("Set: CurrentPoint=1"));
    SelectionUnits.ForceDecimalCoords = savedForce;
}

// A node the program answers empty or with no number fails the step naming it; no line at 0 is
// offered, and the operation keeps no base line.
TEST_F(ToolWindow, LineChooserRefusesANodeThatIsNoNumber) {
    // Covers an empty answer, blanks, plain text, a value that is not finite and one too large for
    // a double.
    for (const char* Answer : {"", "  ", "abc", "nan", "1e400"}) {
        SCOPED_TRACE(Answer);
        fake.AnswerVerb(QStringLiteral("UBound(LinesInPoint)"), QStringLiteral("2"));
        for (int i = 1; i <= 2; ++i)
            for (int j = 1; j <= 2; ++j)
                for (const char* Axis : {"X", "Y"}) {
                    const QString Node =
                        QStringLiteral("LinesInPoint(%1).Points(%2).%3").arg(i).arg(j).arg(QLatin1String(Axis));
                    // One coordinate of the second line is bad and the rest read 5, so the lines
                    // before it being readable must not be enough to open the dialog.
                    const bool Bad = Node == QLatin1String("LinesInPoint(2).Points(1).Y");
                    fake.AnswerVerb(Node, Bad ? QString::fromLatin1(Answer) : QStringLiteral("5"));
                }
        TOperation op;
        TChooseLine dlg(op);
        bool shown = false;
        dlg.ExecDialog = [&](QDialog&) {
            shown = true;
            return 0;
        };
        // Caught by hand because the message is checked too: it has to name the very node that
        // could not be read.
        try {
            dlg.ChooseBaseLine();
            ADD_FAILURE() << "chosen";
        } catch (const EConvertError& E) {
            EXPECT_TRUE(E.Message().contains(QStringLiteral("LinesInPoint(2).Points(1).Y"))) << E.Message().toStdString();
        }
        EXPECT_FALSE(shown);
        // The operation is written only after all nodes have been read, so a failure leaves no
        // half-filled base line.
        EXPECT_TRUE(op.Rings1.isEmpty());
    }
}

} // namespace
