// The program as its application object puts it together, beside a GIS session in this process
// whose companion program's calls reach the program as the companion library delivers them, and
// whose map tools the scenario driver uses as the user would:
// - journal angles: what the list shows and what the record and the layer keep;
// - the coordinate-input journal: "Изменить" with and without a highlighted row, deletes;
// - the coordinates window's tree: edits refused show the stored value again;
// - "Отмена" and Escape while an operation runs, and Escape in a dialog of an operation.

#include "app/Program.h"
#include "coords/CoordsInput.h"
#include "coords/CoordsModel.h"
#include "coords/CoordsWindow.h"
#include "coords/LayerBounds.h"
#include "coords/Theodolite.h"
#include "coords/TheodoliteWizard.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "frame/ExceptionReport.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/Undo.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/CompanionBridge.h"
#include "tests/common/EditableParcels.h"
#include "tests/common/TestProgramHost.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Section = QVector<GisXY>;
using Sections = QVector<Section>;

// A region of two pieces far apart, so that its explode leaves two regions.
const Sections kTwoPieces = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{200, 0}, {300, 0}, {300, 100}, {200, 100}}};

class ProgramSteps : public ::testing::Test {
public:
    void SetUp() override {
        GisSession& s = host.Session();
        ASSERT_NO_FATAL_FAILURE(editable.Open(s, folder));
        savedOptions = Options();
        parcels = editable.Table;
        host.Emulation().calls = &bridge;
        programHost.Gis = &s;
        program = std::make_unique<TProgram>(*qApp, programHost);
        ASSERT_EQ(program->Run(), -1);
        bridge.Attach(program->ButtonsForm());
        ExceptionReportHook = [this](std::exception_ptr Failure) {
            try {
                std::rethrow_exception(Failure);
            } catch (const std::exception& e) {
                failures << QString::fromUtf8(e.what());
            }
        };
        Pump();
    }
    void TearDown() override {
        ExceptionReportHook = nullptr;
        bridge.Attach(nullptr);
        program.reset();
        host.Emulation().calls = nullptr;
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        Options() = savedOptions;
        editable.Close();
    }

    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    TButtonsForm& Main() const { return *program->ButtonsForm(); }
    int State() const { return Main().FState; }
    void Press(const char* AAction) {
        QAction* a = Main().Action(QLatin1String(AAction));
        ASSERT_TRUE(a && a->isEnabled()) << AAction;
        a->trigger();
        Pump();
    }
    // "Вперед" of the wizard is enabled by its timer.
    static bool WaitEnabled(QWidget& AButton) {
        QDeadlineTimer deadline(5000);
        while (!AButton.isEnabled() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return AButton.isEnabled();
    }
    bool UndoEnabled() const { return Main().Action(QStringLiteral("ActionUndo"))->isEnabled(); }
    // A click with the armed tool; with the select tool it picks what lies within 1 m.
    void Click(double AX, double AY) {
        driver.Click(AX, AY, false, 1);
        Pump();
    }
    void Move(double AX, double AY) {
        driver.MoveCursor(AX, AY);
        Pump();
    }
    int Insert(GisObjectType AType, const Sections& AParts) {
        GisObject o;
        o.type = AType;
        o.parts = AParts;
        return parcels->InsertRow({GisValue::Integer(parcels->RowCount() + 1)}, std::make_shared<const GisObject>(o));
    }
    // Every live row's geometry, in row order.
    QVector<Sections> Table() const {
        QVector<Sections> all;
        for (int r = 1; r <= parcels->RowCount(); ++r)
            if (!parcels->IsDeleted(r))
                all << parcels->Object(r)->parts;
        return all;
    }
    // The explode of kTwoPieces: the step an operation started next must not lose.
    void Explode() {
        Press("ActionExplode");
        Click(50, 50);
        ASSERT_EQ(State(), IdleState);
        ASSERT_EQ(parcels->LiveRowCount(), 2);
        ASSERT_TRUE(UndoEnabled());
    }

    QTemporaryDir folder;
    TEditableParcels editable;
    TOptionsSettings savedOptions;
    GisSessionHost host;
    GisScenarioDriver driver{host.Tools()};
    TCompanionBridge bridge;
    QStringList steps;
    TLoggingHost programHost{steps};
    std::unique_ptr<TProgram> program;
    GisTable* parcels = nullptr;
    QStringList failures;
};

// Runs AThen once the next modal dialog is open; gives up (closing it) after a few seconds so that
// a dialog the test did not expect to stay cannot hold the test.
void WhenDialogOpens(std::function<void(QWidget&)> AThen) {
    auto* timer = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(5000);
    auto done = std::make_shared<bool>(false);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, done, AThen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !*done) {
            *done = true;
            AThen(*modal);
        }
        modal = QApplication::activeModalWidget();
        if (*done && deadline->hasExpired() && modal) {
            ADD_FAILURE() << "the dialog stayed open: " << modal->objectName().toStdString();
            modal->close();
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->done(QDialog::Accepted);
        }
        if ((*done && !modal) || deadline->hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

// --- Journal angles

// The journal lists an angle to its unit, and within half that unit of the full circle as 0; the
// record, the layer's column and the point keep the angle as measured.
TEST_F(ProgramSteps, JournalAnglesAreStoredAsMeasuredAndOnlyListedRounded) {
    Options().FDegrees = false;
    Options().FSec = true;
    Options().FXYLRound = 2;
    const struct {
        const char* Text; // the journal file's decimal degrees, to 15 significant digits
        double Measured;
        const char* Listed;
    } cases[] = {
        {"359.999888888889", 359.999888888889, "0°00’00”"},   // 359°59′59.6″
        {"359.999833333333", 359.999833333333, "359°59’59”"}, // 359°59′59.4″
        {"0", 0, "0°00’00”"},
        {"180.000138888889", 180.000138888889, "180°00’00”"}, // 180°00′00.5″
        {"360", 360, "0°00’00”"},
    };
    QString text;
    int number = 1;
    for (const auto& c : cases)
        text += QStringLiteral("%1 100 %2\n").arg(number++).arg(QLatin1String(c.Text));
    const QString journal = folder.filePath(QStringLiteral("angles.txt"));
    {
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toLatin1());
    }
    Options().FBaseLineX1 = 1000, Options().FBaseLineY1 = 2000;
    Options().FBaseLineX2 = 1000, Options().FBaseLineY2 = 2100; // the base line points to +Y
    Press("ActionMasterPoint");
    TTeodolitForm2& w = *program->TeodolitForm2();
    ASSERT_TRUE(w.isVisible());
    w.rbAnotherLayer->setChecked(true);
    w.edFileName->setText(folder.filePath(QStringLiteral("journal.tab")));
    WhenDialogOpens([](QWidget& d) { static_cast<TBoundsDialog&>(d).OKBtn->click(); });
    ASSERT_TRUE(WaitEnabled(*w.ButtonNext));
    w.ButtonNext->click();
    Pump();
    ASSERT_EQ(w.FStep, 2);
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    ui.FileNames = {journal};
    ui.FileTypes = {JournalFileFilters()[4]}; // № L Angle
    w.BitBtn2->click();
    Pump();
    ASSERT_TRUE(ui.Messages.isEmpty()) << ui.Messages.first().Text.toStdString();
    ASSERT_EQ(w.lvJournal->topLevelItemCount(), int(std::size(cases)));
    GisTable* layer = host.Session().RequireTable(QStringLiteral("journal"));
    const int angleColumn = layer->ColumnIndex(QStringLiteral("Angle"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].Text);
        EXPECT_EQ(w.lvJournal->topLevelItem(i)->text(2).toStdString(), cases[i].Listed);
        EXPECT_EQ(w.Journal.At(i).Angle, cases[i].Measured);
        const int row = w.Journal.At(i).RowID;
        EXPECT_EQ(layer->Value(row, angleColumn).ToFloat(), cases[i].Measured);
        // The point 100 m from the station at the measured angle, clockwise from +Y.
        const GisXY p = layer->Object(row)->parts[0][0];
        const double a = cases[i].Measured * M_PI / 180;
        EXPECT_NEAR(p.x, 1000 + 100 * std::sin(a), 1e-9);
        EXPECT_NEAR(p.y, 2000 + 100 * std::cos(a), 1e-9);
    }
    // A row shown in the fields and stored again keeps its angle too.
    w.lvJournal->setCurrentItem(w.lvJournal->topLevelItem(0));
    w.lvJournalClick();
    EXPECT_EQ(w.Journal.At(0).Angle, cases[0].Measured);
    Press("ActionMasterPoint");
}

// --- The coordinate-input journal

class CoordinateInput : public ProgramSteps {
protected:
    void SetUp() override {
        ProgramSteps::SetUp();
        Options().FCheckBoxPointTable = false;
        Options().FCoordSystem = 0;
        Press("ActionPLine");
        w = program->ToolWin2();
        ASSERT_TRUE(w && w->isVisible());
        uiScope.reset(new TUiServicesScope(ui));
    }
    void TearDown() override {
        uiScope.reset();
        ProgramSteps::TearDown();
    }
    void Add(const QString& AX, const QString& AY) {
        w->edX->setText(AX);
        w->edY->setText(AY);
        w->btAdd->click();
    }
    void ClickRow(int ARow) {
        QTreeWidgetItem* item = w->lvJournal->topLevelItem(ARow);
        w->lvJournal->scrollToItem(item);
        QTest::mouseClick(w->lvJournal->viewport(), Qt::LeftButton, {}, w->lvJournal->visualItemRect(item).center());
    }
    int Highlighted() const {
        const QList<QTreeWidgetItem*> sel = w->lvJournal->selectedItems();
        return sel.isEmpty() ? -1 : w->lvJournal->indexOfTopLevelItem(sel.first());
    }
    QStringList Xs() const {
        QStringList xs;
        for (const TInputJournalRow& r : w->Journal.Rows)
            xs << r.XText;
        return xs;
    }

    TToolWin2* w = nullptr;
    TScriptedUiServices ui;
    std::unique_ptr<TUiServicesScope> uiScope;
};

// "Изменить" changes the highlighted row; with none highlighted (as after "Добавить") it says
// which row to pick and keeps the typed correction and the journal.
TEST_F(CoordinateInput, EditGoesToTheHighlightedRowOrSaysToPickOne) {
    const struct {
        const char* Name;
        int Row; // -1: none highlighted
        QStringList Xs;
    } cases[] = {
        {"no row", -1, {"10", "20", "30"}},
        {"the second row", 1, {"10", "55", "30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        w->Journal.Rows.clear();
        w->lvJournalClick();
        for (const char* x : {"10", "20", "30"})
            Add(QLatin1String(x), QLatin1String(x));
        ASSERT_EQ(Highlighted(), -1);
        if (c.Row >= 0)
            ClickRow(c.Row);
        ui.Messages.clear();
        w->edX->setText(QStringLiteral("55"));
        w->edY->setText(QStringLiteral("66"));
        w->btEdit->click();
        EXPECT_EQ(Xs(), c.Xs);
        EXPECT_EQ(w->edX->text(), QStringLiteral("55"));
        EXPECT_EQ(w->edY->text(), QStringLiteral("66"));
        if (c.Row < 0) {
            ASSERT_EQ(ui.Messages.size(), 1);
            EXPECT_EQ(ui.Messages[0].Text, NoRowToEditMessage);
            EXPECT_EQ(Highlighted(), -1);
        } else {
            EXPECT_TRUE(ui.Messages.isEmpty());
            EXPECT_EQ(Highlighted(), c.Row);
            EXPECT_EQ(w->Journal.Rows[c.Row].YText, QStringLiteral("66"));
        }
    }
}

// A delete highlights the row below the deleted one, or the one above at the end, and shows it in
// the fields; the only row deleted leaves the fields empty for a new first point.
TEST_F(CoordinateInput, DeleteHighlightsTheNeighbourAndShowsIt) {
    const struct {
        const char* Name;
        int Rows, Deleted;
        int Highlighted; // -1: none left
        const char* X;
        const char* Y;
        const char* Number;
    } cases[] = {
        {"first", 3, 0, 0, "12", "22", "1"},
        {"middle", 3, 1, 1, "13", "23", "2"},
        {"last", 3, 2, 1, "12", "22", "2"},
        {"only", 1, 0, -1, "", "", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        w->Journal.Rows.clear();
        w->lvJournalClick();
        for (int i = 0; i < c.Rows; ++i)
            Add(QString::number(11 + i), QString::number(21 + i));
        ClickRow(c.Deleted);
        w->btDelete->click();
        EXPECT_EQ(int(w->Journal.Rows.size()), c.Rows - 1);
        EXPECT_EQ(Highlighted(), c.Highlighted);
        EXPECT_EQ(w->edX->text(), QLatin1String(c.X));
        EXPECT_EQ(w->edY->text(), QLatin1String(c.Y));
        EXPECT_EQ(w->edNum->text(), QLatin1String(c.Number));
        // "Изменить" now goes to the row shown.
        if (c.Highlighted >= 0) {
            w->edX->setText(QStringLiteral("99"));
            w->btEdit->click();
            EXPECT_EQ(w->Journal.Rows[c.Highlighted].XText, QStringLiteral("99"));
        }
    }
}

// --- The coordinates window's tree

// An edit the window refuses (no number, nothing, a place outside the layer's bounds) shows the
// stored value again; the selection model and the table keep theirs.
TEST_F(ProgramSteps, ARefusedTreeEditShowsTheStoredValueAgain) {
    const int row = Insert(GisObjectType::Region, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}});
    TCoordsForm& coords = *program->CoordsForm();
    coords.show();
    host.Emulation().SetGlobal(QStringLiteral("SelInfoFlag"), QStringLiteral("1"));
    driver.SelectRows(QStringLiteral("Parcels"), {row});
    Pump();
    ASSERT_EQ(SelectedObjects.size(), 1);
    const struct {
        const char* Name;
        int Mode, Child; // the third node's child: X, Y in rectangular mode, distance in measurement
        const char* Text;
    } cases[] = {
        {"X no number", cmRectangular, 0, "abc"},    {"X empty", cmRectangular, 0, ""},
        {"X blank", cmRectangular, 0, "  "},         {"X out of bounds", cmRectangular, 0, "1e9"},
        {"Y no number", cmRectangular, 1, "12,5,1"}, {"Y out of bounds", cmRectangular, 1, "-1e9"},
        {"distance no number", cmMeasurement, 0, "x"}, {"distance empty", cmMeasurement, 0, ""},
        {"distance out of bounds", cmMeasurement, 0, "1e9"},
    };
    const Sections stored = parcels->Object(row)->parts;
    const TMyPoints model = SelectedObjects[0].Rings[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        coords.CoordsBox1->setCurrentIndex(c.Mode);
        coords.CoordsBox1Change();
        QTreeWidgetItem* node = coords.Coords->topLevelItem(0)->child(0)->child(2)->child(c.Child);
        ASSERT_TRUE(node);
        const QString shown = node->text(0);
        failures.clear();
        coords.Coords->setCurrentItem(node);
        coords.EditSelectedNode();
        auto* editor = coords.Coords->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor) << "no edit in place";
        editor->setText(QLatin1String(c.Text));
        QTest::keyClick(editor, Qt::Key_Return);
        Pump();
        node = coords.Coords->topLevelItem(0)->child(0)->child(2)->child(c.Child);
        EXPECT_EQ(node->text(0).toStdString(), shown.toStdString());
        EXPECT_EQ(failures.size(), 1) << failures.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(parcels->Object(row)->parts, stored);
        ASSERT_EQ(SelectedObjects.size(), 1);
        EXPECT_EQ(SelectedObjects[0].Rings[0].size(), model.size());
        for (int k = 0; k < model.size() && k < SelectedObjects[0].Rings[0].size(); ++k) {
            EXPECT_EQ(SelectedObjects[0].Rings[0][k].X, model[k].X) << k;
            EXPECT_EQ(SelectedObjects[0].Rings[0][k].Y, model[k].Y) << k;
        }
    }
    coords.hide();
}

// --- "Отмена" and Escape while an operation runs

// "Отмена" or Escape in the map window while an operation runs ends that operation, putting back
// what its preview moved, and undoes nothing; the step before stays undoable and the next
// "Отмена" undoes it.
TEST_F(ProgramSteps, EndingARunningOperationUndoesNothing) {
    const struct {
        const char* Name;
        std::function<void(ProgramSteps&)> Start;
        int Running;
    } operations[] = {
        {"parallel move of a piece, tracking",
         [](ProgramSteps& t) {
             t.Press("ActionParallelMove");
             t.Click(250, 0);
             t.Move(250, -5);
         },
         202},
        {"rotation of a piece, tracking",
         [](ProgramSteps& t) {
             t.Press("ActionRotate");
             t.Click(250, 0);
             t.Move(300, 50);
         },
         262},
        {"extension waiting for its line", [](ProgramSteps& t) { t.Press("ActionExtension"); }, 21},
        {"polyline by coordinates, its window open",
         [](ProgramSteps& t) {
             t.Press("ActionPLine");
             t.program->ToolWin2()->edX->setText(QStringLiteral("7"));
             t.program->ToolWin2()->edY->setText(QStringLiteral("5"));
             t.program->ToolWin2()->btAdd->click();
             // The next point half typed: ending is no request to add it.
             t.program->ToolWin2()->edX->setText(QStringLiteral("8"));
             t.program->ToolWin2()->edY->clear();
         },
         241},
    };
    const struct {
        const char* Name;
        std::function<void(ProgramSteps&)> End;
    } ways[] = {
        {"Отмена", [](ProgramSteps& t) { t.Press("ActionUndo"); }},
        {"Escape in the map window",
         [](ProgramSteps& t) {
             t.host.Emulation().calls->PostMessage(WM_MB_ENDOPERATION);
             t.Pump();
         }},
    };
    for (const auto& op : operations)
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(op.Name) + ", " + way.Name);
            for (int r = 1; r <= parcels->RowCount(); ++r)
                if (!parcels->IsDeleted(r))
                    parcels->DeleteRow(r);
            Insert(GisObjectType::Region, kTwoPieces);
            const QVector<Sections> before = Table();
            Explode();
            const QVector<Sections> exploded = Table();
            op.Start(*this);
            ASSERT_EQ(State(), op.Running);
            ASSERT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
            way.End(*this);
            EXPECT_EQ(State(), IdleState);
            EXPECT_EQ(Table(), exploded);
            EXPECT_FALSE(program->ToolWin2()->isVisible());
            EXPECT_TRUE(UndoEnabled());
            EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
            // No operation runs now: "Отмена" undoes the explode.
            Press("ActionUndo");
            EXPECT_EQ(Table(), before);
            EXPECT_FALSE(UndoEnabled());
            failures.clear();
        }
}

// Escape in a dialog opened during an operation closes the dialog only: the theodolite wizard's
// bounds dialog goes, the wizard stays on its next step and its operation runs on. Escape in the
// map window meanwhile leaves both to the dialog.
TEST_F(ProgramSteps, EscapeInADialogOfAnOperationClosesOnlyTheDialog) {
    Press("ActionMasterPoint");
    TTeodolitForm2& w = *program->TeodolitForm2();
    ASSERT_EQ(State(), 191);
    w.rbAnotherLayer->setChecked(true);
    w.edFileName->setText(folder.filePath(QStringLiteral("escape.tab")));
    bool asked = false;
    WhenDialogOpens([&](QWidget& d) {
        asked = true;
        host.Emulation().calls->PostMessage(WM_MB_ENDOPERATION);
        Pump();
        EXPECT_EQ(State(), 191);
        EXPECT_EQ(QApplication::activeModalWidget(), &d);
        QWidget* focused = d.focusWidget() ? d.focusWidget() : &d;
        QTest::keyClick(focused, Qt::Key_Escape);
    });
    ASSERT_TRUE(WaitEnabled(*w.ButtonNext));
    w.ButtonNext->click();
    Pump();
    EXPECT_TRUE(asked);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(State(), 191);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.FStep, 2);
    // Escape in the wizard itself ends the operation.
    QTest::keyClick(w.lvJournal, Qt::Key_Escape);
    EXPECT_EQ(State(), IdleState);
    EXPECT_FALSE(w.isVisible());
}

} // namespace
