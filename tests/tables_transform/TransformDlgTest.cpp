// The transformation wizard's window end to end against the GIS engine and its companion
// emulation: a folder tree by typed parameters, the selection by control points with a key file,
// the step-2 refusals, the control-point refusals, and map picks into the grid.

#include "TransformTestSupport.h"
#include "tables/TransformCore.h"
#include "core/OptionsSettings.h"
#include "core/ValueKinds.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/TablesServices.h"
#include "mainwindow/Undo.h"
#include "mainwindow/WindowSteps.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/BoundsCorrection.h"
#include "tables/TransformDlg.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Each test gets the world of the base class, with the session s and the folder dir, and scripted
// services: ui answers questions and file dialogs from lists filled beforehand and keeps the texts
// shown. The tests call the wizard's handlers directly and then compare its fields and log, the
// messages, the tables and the files.
class TransformDlgTest : public TTransformWorld {
protected:
    void SetUp() override {
        TTransformWorld::SetUp();
        SetUiServices(&ui);
    }
    void TearDown() override {
        // The services are known by a pointer to a member of this fixture, so it is taken back
        // before the fixture is destroyed. The options are shared by the whole program, and a test
        // here changes the axis order, so they go back too.
        SetUiServices(nullptr);
        Options() = savedOptions;
        TTransformWorld::TearDown();
    }
    // The first point of a table file, opened for the question and closed again.
    GisXY FirstPointOfFile(const QString& File) {
        s.Do(QStringLiteral("Open Table \"%1\" As chk").arg(File));
        const GisXY p = FirstPoint(QStringLiteral("chk"));
        s.Do(QStringLiteral("Close Table chk"));
        return p;
    }
    // The folder comes from the environment if it is set there, else from the build. The result of
    // save() is not looked at: a picture that cannot be written fails no test.
    static void Shot(QWidget& W, const QString& Name) {
        const QString folder = qEnvironmentVariable("TERRAVOX_SHOT_DIR", QStringLiteral(SCREENSHOT_DIR));
        QDir().mkpath(folder);
        W.grab().save(folder + QLatin1Char('/') + Name + QStringLiteral(".png"));
    }
    // Step 1 of an open table, then step 2.
    void ToParameters(TTransformDlg& W, const QString& T) {
        W.show();
        W.RadioButton3->setChecked(true);
        // setChecked() emits no clicked(), so the handler shared by the source buttons is called
        // by hand.
        W.RadioButton1Click();
        // The boxes of the other tables are cleared as well, so the run takes T alone whatever was
        // ticked before.
        for (int i = 0; i < W.CheckListBox->count(); ++i)
            W.CheckListBox->item(i)->setCheckState(W.CheckListBox->item(i)->text() == T ? Qt::Checked
                                                                                         : Qt::Unchecked);
        W.ButtonNextClick();
        ASSERT_EQ(W.Notebook1->currentWidget(), W.PageParams);
    }
    QStringList Messages() const {
        QStringList out;
        for (const auto& m : ui.Messages)
            out << m.Text;
        return out;
    }

    // Taken when the fixture is built, before SetUp(); GoogleTest builds a new one for each test.
    const TOptionsSettings savedOptions = Options();
    TScriptedUiServices ui;
};

TEST_F(TransformDlgTest, FolderTreeByTypedParametersGoesToCopiesOnce) {
    const QString src = FolderTree();

    TTransformDlg w;
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Шаг 1 из 3 - Выбор таблиц (объектов) для трансформации координат"));
    w.RadioButton1->setChecked(true);
    w.DirectoryEdit->setText(src);
    w.CheckBoxSubDirs->setChecked(true);
    w.RadioButton1Click();
    Shot(w, QStringLiteral("transform-1-sources"));
    w.ButtonNextClick();
    ASSERT_EQ(w.Notebook1->currentWidget(), w.PageParams);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Шаг 2 из 3 - Параметры трансформации"));
    EXPECT_TRUE(w.ButtonPrev->isEnabled());
    EXPECT_EQ(w.ButtonNext->text(), QStringLiteral("&Вперед >"));
    // Next on step 2 needs the scale and both shifts.
    w.edDX->clear();
    // The timer decides whether Next is enabled. Calling its handler directly spares the test the
    // wait.
    w.Timer1Timer();
    EXPECT_FALSE(w.ButtonNext->isEnabled());
    w.edDX->setText(QStringLiteral("100"));
    // The comma is read as the decimal separator: the y of the copy below is 20 - 50.5 = -30.5.
    w.edDY->setText(QStringLiteral("-50,5"));
    w.Timer1Timer();
    EXPECT_TRUE(w.ButtonNext->isEnabled());
    Shot(w, QStringLiteral("transform-2-parameters"));
    // The run is finished when this call returns, so the log and the files can be checked at once.
    w.ButtonNextClick();
    Shot(w, QStringLiteral("transform-3-log"));

    EXPECT_EQ(w.windowTitle(), QStringLiteral("Шаг 3 из 3 - Трансформация таблиц (объектов)"));
    EXPECT_EQ(w.ButtonNext->text(), QStringLiteral("&Завершить"));
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    const QStringList log = w.Log().Lines();
    EXPECT_TRUE(log.contains(QStringLiteral("Всего файлов             : 2"))) << log.join('|').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Успешно трансформировано : 2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок : 0")));
    EXPECT_TRUE(log.value(1).startsWith(QStringLiteral("(1/2) Трансформируются координаты файла ")));
    EXPECT_TRUE(log.value(1).endsWith(QStringLiteral("a.tab... OK")));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Процесс трансформации координат таблиц завершен."));
    EXPECT_EQ(w.MemoStatus->toPlainText(), log.join(QLatin1Char('\n')));

    // Copies beside their sources, each made once; the sources stay as they were.
    EXPECT_FALSE(QFile::exists(src + QStringLiteral("/a_1_1.tab")));
    // A name ending in _1_1 would mean that the run had taken its own new copies for sources.
    EXPECT_FALSE(QFile::exists(src + QStringLiteral("/sub/b_1_1.tab")));
    const GisXY copy = FirstPointOfFile(src + QStringLiteral("/sub/b_1.tab"));
    EXPECT_DOUBLE_EQ(copy.x, 110);
    EXPECT_DOUBLE_EQ(copy.y, -30.5);
    EXPECT_DOUBLE_EQ(FirstPointOfFile(src + QStringLiteral("/a.tab")).x, 10);
    // Whatever the run does with event processing while it works, it must leave it on.
    EXPECT_EQ(s.switches.value(QStringLiteral("event processing")), QStringLiteral("On"));

    // "Завершить" closes the wizard.
    w.ButtonNextClick();
    EXPECT_FALSE(w.isVisible());
}

TEST_F(TransformDlgTest, SelectionByControlPointsWithAKeyFileRoundTrip) {
    Table(QStringLiteral("Kv"));
    TTransformDlg w;
    w.show();
    EXPECT_FALSE(w.RadioButton4->isEnabled());
    s.Do(QStringLiteral("Select * From Kv Where RowID = 1 Or RowID = 2"));
    // The wizard was open before the selection was made, so it has to be told to look again.
    w.UpdateSelectionSource();
    ASSERT_TRUE(w.RadioButton4->isEnabled());
    w.RadioButton4->setChecked(true);
    w.RadioButton1Click();
    EXPECT_FALSE(w.DirectoryEdit->isEnabled());
    EXPECT_FALSE(w.CheckListBox->isEnabled());
    w.Timer1Timer();
    EXPECT_TRUE(w.ButtonNext->isEnabled());
    w.ButtonNextClick();
    ASSERT_EQ(w.Notebook1->currentWidget(), w.PageParams);

    // A turn by 90° about (5, 5) and a shift by (100, 200), read from the control points.
    TControlPoints points{{{5, 5, 105, 205}, {15, 5, 105, 215}, {5, 25, 85, 205}, {15, 25, 85, 215}}};
    w.SetControlPoints(points);
    w.ButtonCalcClick();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join('|').toStdString();
    // The origin is the old position of point 1 and the shift what that point moved by: 105 - 5 =
    // 100, 205 - 5 = 200. Point 2 shows the rest: its offset (10, 0) becomes (0, 10), a turn of 90
    // degrees at scale 1.
    EXPECT_EQ(w.edOx->text().toDouble(), 5);
    EXPECT_EQ(w.edOy->text().toDouble(), 5);
    EXPECT_EQ(w.edDX->text().toDouble(), 100);
    EXPECT_EQ(w.edDY->text().toDouble(), 200);
    EXPECT_EQ(w.edScale->text(), QStringLiteral("1"));
    EXPECT_NEAR(w.AngleEdit->Angle(), 90, 1e-9);
    Shot(w, QStringLiteral("transform-2-control-points"));

    // Saved, cleared after the question, loaded back to ten decimals.
    points[3].NewX = 85.0123456789;
    w.SetControlPoints(points);
    // The dialog is scripted to return a name without an extension; the file must still come out
    // as points.key.
    ui.FileNames << dir.filePath(QStringLiteral("points"));
    w.SpeedButtonSaveClick();
    ASSERT_TRUE(QFile::exists(dir.filePath(QStringLiteral("points.key"))));
    ui.Answers << TMsgResult::No;
    w.SpeedButtonClearClick();
    EXPECT_EQ(w.ControlPoints()[1].OldX, 15);
    ui.Answers << TMsgResult::Yes;
    w.SpeedButtonClearClick();
    // Index 1 is the second time the question was asked: the first, answered No, is message 0.
    EXPECT_EQ(Messages().value(1), QStringLiteral("Вы действительно хотите очистить значения опорных точек?"));
    EXPECT_EQ(w.ControlPoints()[1].OldX, 0);
    EXPECT_EQ(w.ControlPoints()[3].NewY, 0);
    ui.FileNames << dir.filePath(QStringLiteral("points.key"));
    w.SpeedButtonOpenClick();
    for (int r = 0; r < 4; ++r) {
        EXPECT_NEAR(w.ControlPoints()[r].OldX, points[r].OldX, 1e-10) << r;
        EXPECT_NEAR(w.ControlPoints()[r].OldY, points[r].OldY, 1e-10) << r;
        EXPECT_NEAR(w.ControlPoints()[r].NewX, points[r].NewX, 1e-10) << r;
        EXPECT_NEAR(w.ControlPoints()[r].NewY, points[r].NewY, 1e-10) << r;
    }
    EXPECT_EQ(w.CurrentRow(), 0);
    EXPECT_EQ(w.cdsMain->item(3, cpNewX)->text().toDouble(), 85.0123456789);
    EXPECT_EQ(ui.FileDialogs, (QStringList{QStringLiteral("Сохранить"), QStringLiteral("Открыть")}));

    w.ButtonNextClick();
    const QStringList log = w.Log().Lines();
    EXPECT_EQ(log.value(1), QStringLiteral("Трансформируются координаты выбранных объектов... OK")) << log.join('|').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Всего выбранных объектов : 2")));
    EXPECT_TRUE(log.contains(QStringLiteral("Успешно трансформировано : 2")));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Процесс трансформации координат объектов завершен."));
    // The selection counts as one step of the progress bar, though two objects were moved.
    EXPECT_EQ(w.Gauge->maximum(), 1);
    EXPECT_EQ(w.Gauge->value(), 1);
    // (10, 20) turned about (5, 5) and shifted; the third object was not selected.
    EXPECT_NEAR(FirstPoint(QStringLiteral("Kv"), 1).x, -15 + 5 + 100, 1e-6);
    // The offset (5, 15) from the origin turns into (-15, 5); adding the origin and the shift
    // gives (90, 210).
    EXPECT_NEAR(FirstPoint(QStringLiteral("Kv"), 1).y, 5 + 5 + 200, 1e-6);
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv"), 3).x, 0);
    w.close();
}

TEST_F(TransformDlgTest, SelectedObjectsAreNotOfferedAtTheNextStart) {
    Table(QStringLiteral("Kv"));
    s.Do(QStringLiteral("Select * From Kv Where RowID = 1"));
    {
        // The block destroys the first window before the second is made, so that the second starts
        // from what the first left behind.
        TTransformDlg w;
        w.show();
        w.RadioButton4->setChecked(true);
        w.close();
    }
    TTransformDlg again;
    EXPECT_TRUE(again.RadioButton1->isChecked());
    // The selection gone, the choice falls back to the folder.
    again.show();
    again.RadioButton4->setChecked(true);
    // Rows count from 1, so this query finds nothing and leaves an empty selection.
    s.Do(QStringLiteral("Select * From Kv Where RowID = 0"));
    again.UpdateSelectionSource();
    EXPECT_FALSE(again.RadioButton4->isEnabled());
    EXPECT_TRUE(again.RadioButton1->isChecked());
    EXPECT_TRUE(again.DirectoryEdit->isEnabled());
}

// Each wrong step-2 value is named in a message and keeps the wizard on step 2 with nothing written.
TEST_F(TransformDlgTest, StepTwoRefusesWrongValuesBeforeAnythingIsWritten) {
    struct Case {
        const char* Edit;
        const char* Text;
        const char* Message;
    };
    // Edit is the object name by which the field is found further down; "angle" is no such name
    // but stands for the degrees field inside the angle control. The scale is also tried with 0
    // and -2, which are numbers but no scale.
    const Case cases[] = {
        {"edOx", "abc", "Неверно указан Ox!"},  {"edOy", "1..2", "Неверно указан Oy!"},
        {"edDX", "x", "Неверно указан dX!"},    {"edDY", "--", "Неверно указан dY!"},
        {"angle", "z", "Неверно указан угол!"}, {"edScale", "m", "Неверно указан M!"},
        {"edScale", "0", "Неверно указан M!"},  {"edScale", "-2", "Неверно указан M!"},
        {"edScale", "", "Неверно указан M!"}, // an empty text is 0
        // An empty or blank field is no value, never 0.
        {"edOx", "", "Неверно указан Ox!"},     {"edOy", "   ", "Неверно указан Oy!"},
        {"edDX", " ", "Неверно указан dX!"},    {"edDY", "", "Неверно указан dY!"},
    };
    Table(QStringLiteral("Kv"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Edit) + " = " + c.Text);
        ui.Messages.clear();
        TTransformDlg w;
        ToParameters(w, QStringLiteral("Kv"));
        // A good dX first, so that it cannot be what is refused; the dX cases overwrite it right
        // after.
        w.edDX->setText(QStringLiteral("100"));
        if (QString::fromUtf8(c.Edit) == QStringLiteral("angle"))
            w.AngleEdit->EditDegrees()->setText(QString::fromUtf8(c.Text));
        else
            w.findChild<QLineEdit*>(QString::fromUtf8(c.Edit))->setText(QString::fromUtf8(c.Text));
        // Called directly, the handler has to refuse by itself, also for an empty shift, where the
        // timer would have disabled the button.
        w.ButtonNextClick();
        EXPECT_EQ(Messages(), QStringList{QString::fromUtf8(c.Message)});
        EXPECT_EQ(w.Notebook1->currentWidget(), w.PageParams);
        EXPECT_TRUE(w.Log().Lines().isEmpty());
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Kv_1.tab"))));
        EXPECT_EQ(FirstPoint(QStringLiteral("Kv")).x, 10);
        // Not Off, and not necessarily On: the run has not begun, so the switch may still be
        // untouched.
        EXPECT_NE(s.switches.value(QStringLiteral("event processing")), QStringLiteral("Off"));
        w.close();
    }
}

TEST_F(TransformDlgTest, ControlPointsThatGiveNoTransformationAreRefused) {
    TTransformDlg w;
    w.show();
    // The grid as created: four zero points, a scale of 0 if it were computed.
    w.ButtonCalcClick();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].Text.startsWith(QStringLiteral("Опорные точки 1 и 2 имеют одинаковые")))
        << ui.Messages[0].Text.toStdString();
    EXPECT_EQ(w.edScale->text(), QStringLiteral("1"));

    // Point 3 repeats point 1: refused, the parameters stay as typed.
    w.edDX->setText(QStringLiteral("7"));
    // Without the repetition the points would be a plain shift by (10, 10), so that is the sole
    // reason to refuse them. Had the parameters been written, dX would now be 10 and not 7.
    w.SetControlPoints({{{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 10, 10}, {0, 10, 10, 20}}});
    w.ButtonCalcClick();
    ASSERT_EQ(ui.Messages.size(), 2);
    EXPECT_TRUE(ui.Messages[1].Text.startsWith(QStringLiteral("Опорные точки 1 и 3 имеют одинаковые старые")))
        << ui.Messages[1].Text.toStdString();
    EXPECT_EQ(w.edDX->text(), QStringLiteral("7"));
    EXPECT_EQ(ui.Messages[1].Icon, TMsgIcon::Error);
}

// A key file of two points: with rows 3 and 4 empty the two points give the parameters; rows 3
// and 4 that repeat a point are refused with what the user can do about it.
TEST_F(TransformDlgTest, TwoPointKeyFileComputesWithRowsThreeAndFourEmpty) {
    TTransformDlg w;
    w.show();
    QTemporaryDir keys;
    ASSERT_TRUE(keys.isValid());
    // (10, 0) -> (0, 20) about (0, 0) -> (5, 5): turned by 90 degrees, scaled by 2.
    const TControlPoints two{{{0, 0, 5, 5}, {10, 0, 5, 25}, {}, {}}};
    SaveKeyFile(keys.filePath(QStringLiteral("two.key")), two);
    QFile file(keys.filePath(QStringLiteral("two.key")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // SaveKeyFile() has written four lines, of which two are put back. Splitting at '\n' leaves
    // the '\r' at the end of each piece, so adding '\n' restores the line end.
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(lines[0] + '\n' + lines[1] + '\n');
    file.close();
    ui.FileNames << file.fileName();
    w.SpeedButtonOpenClick();
    w.ButtonCalcClick();
    EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
    EXPECT_EQ(w.edDX->text().toDouble(), 5);
    EXPECT_EQ(w.edDY->text().toDouble(), 5);
    // Point 2 is 10 away from point 1 before and 25 - 5 = 20 after, so the scale is 20 / 10 = 2.
    EXPECT_EQ(w.edScale->text(), QStringLiteral("2"));
    EXPECT_NEAR(w.AngleEdit->Angle(), 90, 1e-9);

    // Rows 3 and 4 filled, row 3 repeating point 1: refused, with the way out.
    w.SetControlPoints({{{0, 0, 5, 5}, {10, 0, 5, 25}, {0, 0, 5, 5}, {0, 10, -15, 5}}});
    w.ButtonCalcClick();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].Text.startsWith(QStringLiteral("Опорные точки 1 и 3 имеют одинаковые старые")))
        << ui.Messages[0].Text.toStdString();
    EXPECT_TRUE(ui.Messages[0].Text.contains(QStringLiteral("Для расчета по двум точкам очистите строки 3 и 4 или "
                                                            "заполните их двумя другими опорными точками.")))
        << ui.Messages[0].Text.toStdString();
}

TEST_F(TransformDlgTest, GridRefusesAnEmptyCell) {
    TTransformDlg w;
    w.show();
    const QModelIndex cell = w.cdsMain->index(1, cpOldY);
    // The delegate is driven by hand, with no editing begun in the view: createEditor() gives the
    // field, and setModelData() hands its text to the grid, which is where a text is taken or
    // refused. The test therefore deletes the editor itself.
    auto* editor = w.GridMain->itemDelegate()->createEditor(w.GridMain->viewport(), {}, cell);
    static_cast<QLineEdit*>(editor)->setText(QStringLiteral("12,5"));
    w.GridMain->itemDelegate()->setModelData(editor, w.cdsMain, cell);
    EXPECT_EQ(w.ControlPoints()[1].OldY, 12.5);
    static_cast<QLineEdit*>(editor)->setText(QString());
    w.GridMain->itemDelegate()->setModelData(editor, w.cdsMain, cell);
    EXPECT_EQ(w.ControlPoints()[1].OldY, 12.5);
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Обязательно должны быть заполнены старые и новые координаты точки")});
    delete editor;
}

// A cell is a coordinate of a layer: a text that is none, or one beyond every map, is refused
// naming the cell's column, and the point keeps its value.
TEST_F(TransformDlgTest, GridRefusesACellThatIsNoCoordinateByItsColumn) {
    TTransformDlg w;
    w.show();
    const QModelIndex cell = w.cdsMain->index(2, cpNewX);
    const QString column = w.cdsMain->headerData(cpNewX, Qt::Horizontal).toString();
    // An empty heading would make contains(column) true for any message, and the check below would
    // prove nothing.
    ASSERT_FALSE(column.isEmpty());
    auto* editor = static_cast<QLineEdit*>(w.GridMain->itemDelegate()->createEditor(w.GridMain->viewport(), {}, cell));
    editor->setText(QStringLiteral("7,25"));
    w.GridMain->itemDelegate()->setModelData(editor, w.cdsMain, cell);
    ASSERT_EQ(w.ControlPoints()[2].NewX, 7.25);
    for (const QString& bad : BadTextsOf(PlaneCoordinateSpec())) {
        if (bad.trimmed().isEmpty())
            continue; // the empty cell has its own words, above
        SCOPED_TRACE(bad.toStdString());
        // Cleared for each text, so that the count of 1 holds for this text alone.
        ui.Messages.clear();
        editor->setText(bad);
        w.GridMain->itemDelegate()->setModelData(editor, w.cdsMain, cell);
        EXPECT_EQ(w.ControlPoints()[2].NewX, 7.25);
        ASSERT_EQ(ui.Messages.size(), 1);
        EXPECT_TRUE(ui.Messages[0].Text.contains(column)) << ui.Messages[0].Text.toStdString();
    }
    delete editor;
}

// Map clicks of the pick step, routed by the main tool window's state machine to the window it
// was handed.
TEST_F(TransformDlgTest, MapPicksFillTheGridRowByRow) {
    Table(QStringLiteral("Kv"));
    TOperationRunner runner{TOperationContext{}};
    TUndo undo{runner, {}};
    // The context reads the cursor through these two by reference, so they are declared before the
    // machine and outlive it; click() below sets them before each step.
    double cx = 0, cy = 0;
    // Held by a pointer so that the wizard can be destroyed while the machine lives on, which the
    // end of the test needs.
    auto window = std::make_unique<TTransformDlg>();
    TTransformDlg* w = window.get();
    TStateMachineContext context;
    context.CursorX = [&] { return cx; };
    context.CursorY = [&] { return cy; };
    context.Transform = w;
    TStateMachine machine{runner, undo, context};
    RegisterWindowSteps(machine);
    w->SetMachine(&machine);

    ToParameters(*w, QStringLiteral("Kv"));
    // The button stays disabled until the grid has been entered, since a picked point needs a cell
    // to go to.
    EXPECT_FALSE(w->SpeedButtonPickPoint->isEnabled());
    w->GridMainEnter();
    ASSERT_TRUE(w->SpeedButtonPickPoint->isEnabled());
    w->SpeedButtonPickPoint->click();
    EXPECT_TRUE(w->PickPointDown());
    EXPECT_EQ(s.lastMenuCommand, 2803);

    const auto click = [&](double X, double Y) {
        cx = X;
        cy = Y;
        // The machine acts by the runner's state, so the state in which the wizard takes a point
        // is set before each click.
        runner.FState = 341;
        machine.ProcessSelection();
    };
    // Old, then new position of each point; the last new position stays on the last row.
    for (int i = 0; i < 4; ++i) {
        click(i, 10 + i);
        click(100 + i, 200 + i);
    }
    // The ninth click finds the cursor still on the new position of the last row and overwrites
    // it: (103, 203) becomes (-1, -2). That is why the loop below stops after three rows.
    click(-1, -2);
    const TControlPoints p = w->ControlPoints();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].OldX, i) << i;
        EXPECT_EQ(p[i].OldY, 10 + i) << i;
        EXPECT_EQ(p[i].NewX, 100 + i) << i;
        EXPECT_EQ(p[i].NewY, 200 + i) << i;
    }
    EXPECT_EQ(p[3].OldX, 3);
    EXPECT_EQ(p[3].NewX, -1);
    EXPECT_EQ(p[3].NewY, -2);
    EXPECT_EQ(w->CurrentRow(), 3);

    // In the surveyors' axis order the picked point comes in exchanged.
    Options().FCoordSystem = 1;
    // Back to the old position, since the cursor still stands on the new one.
    w->SetSelectedColumn(cpOldX);
    click(1000, 2000);
    EXPECT_EQ(w->ControlPoints()[3].OldX, 2000);
    EXPECT_EQ(w->ControlPoints()[3].OldY, 1000);

    // Leaving the step releases the pick tool and brings the selector back; clicks then go nowhere.
    w->ButtonPrevClick();
    EXPECT_FALSE(w->PickPointDown());
    EXPECT_FALSE(w->SpeedButtonPickPoint->isEnabled());
    EXPECT_EQ(s.lastMenuCommand, 1701);
    // The state is set as before, yet the click must not reach the grid: OldX stays 2000 and does
    // not become 5.
    click(5, 5);
    EXPECT_EQ(w->ControlPoints()[3].OldX, 2000);

    // The machine reaches the wizard no more once it is gone.
    window.reset();
    // A pointer kept after the window is gone would be used by the next click.
    EXPECT_EQ(machine.Context().Transform, nullptr);
}

TEST_F(TransformDlgTest, InPlaceChoiceOfStepTwoReachesTheBoundsDialog) {
    Table(QStringLiteral("Kv"));
    TTransformDlg w;
    ToParameters(w, QStringLiteral("Kv"));
    EXPECT_TRUE(w.CheckBoxTransformCopy->isChecked());
    // The dialog made while copies were chosen; the choice changes before the run.
    TTransformBoundsDialog* dialog = w.BoundsDialog();
    EXPECT_TRUE(dialog->CheckBoxTransformCopy->isChecked());
    w.CheckBoxTransformCopy->setChecked(false);
    w.edDX->setText(QStringLiteral("5000")); // beyond the bounds: the dialog is asked
    int asked = 0;
    // Stands in for the modal dialog, which would wait for a user. It is handed a plain QDialog,
    // hence the cast, and gives back the code that exec() would: Accepted if OKBtnClick() takes
    // the values, else Rejected.
    dialog->ExecDialog = [&](QDialog& D) {
        ++asked;
        auto& b = static_cast<TTransformBoundsDialog&>(D);
        EXPECT_FALSE(b.CheckBoxTransformCopy->isChecked());
        Shot(D, QStringLiteral("transform-bounds-dialog"));
        return b.OKBtnClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    w.ButtonNextClick();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Kv_1.tab"))));
    ASSERT_NE(s.FindTable(QStringLiteral("Kv")), nullptr);
    // 10 + 5000 in the table itself: in place means that Kv stays open under its name and no
    // Kv_1.tab is made.
    EXPECT_EQ(FirstPoint(QStringLiteral("Kv")).x, 5010);
    EXPECT_TRUE(w.Log().Lines().contains(QStringLiteral("Успешно трансформировано : 1")))
        << w.Log().Lines().join('|').toStdString();

    // A dialog first made after the choice offers the same.
    TTransformDlg fresh;
    fresh.CheckBoxTransformCopy->setChecked(false);
    EXPECT_FALSE(fresh.BoundsDialog()->CheckBoxTransformCopy->isChecked());
}

} // namespace

namespace {

// Counts the features with the separate program ogrinfo, which reads the file and so sees what has
// been saved, not the edits pending in the session. The result is -1 when the program fails or its
// output has no count.
int OgrCount(const QString& File) {
    QProcess p;
    p.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-so"), File});
    p.waitForFinished(60000);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return p.exitCode() == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The user's unsaved edits reach the table's file with the transformation only after a Yes.
TEST_F(TransformDlgTest, UnsavedEditsAreCommittedOnlyAfterAQuestion) {
    const QString file = Table(QStringLiteral("Kv"));
    const int rows = OgrCount(file);
    // Stops here if ogrinfo gave no count, as the comparisons with rows + 1 below would then mean
    // nothing.
    ASSERT_GT(rows, 0);
    // The new row stays in the session and is not yet in the file, which is what makes the wizard
    // ask.
    s.Do(QStringLiteral("Insert Into Kv (Obj, ID) Values (CreatePoint(1, 1), 99)"));
    // No has to come first: it leaves the edit pending for the second round, while Yes saves it
    // and there would be nothing left to ask about.
    for (const TMsgResult answer : {TMsgResult::No, TMsgResult::Yes}) {
        SCOPED_TRACE(answer == TMsgResult::No ? "No" : "Yes");
        ui.Messages.clear();
        ui.Answers = {answer};
        TTransformDlg w;
        ToParameters(w, QStringLiteral("Kv"));
        w.edDX->setText(QStringLiteral("100"));
        w.ButtonNextClick();
        ASSERT_FALSE(ui.Messages.isEmpty());
        EXPECT_TRUE(ui.Messages.first().Text.contains(QStringLiteral("Таблица Kv содержит несохраненные изменения")))
            << ui.Messages.first().Text.toStdString();
        const QString log = w.Log().Lines().join(QLatin1Char('\n'));
        if (answer == TMsgResult::No) {
            EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Таблица Kv не трансформирована"))) << log.toStdString();
            EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Kv, 9)")), QStringLiteral("T"));
            EXPECT_EQ(OgrCount(file), rows);
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("Kv_1.tab"))));
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок : 0"))) << log.toStdString();
            // The new row is in both files: the commit has written it to the source, and the copy
            // was made with it.
            EXPECT_EQ(OgrCount(file), rows + 1);
            EXPECT_EQ(OgrCount(dir.filePath(QStringLiteral("Kv_1.tab"))), rows + 1);
        }
        w.close();
    }
}

} // namespace
