// What an operation has not yet been given its accepting click for never reaches the disk: every
// operation that waits for that click, left waiting while the user saves the table, quits the
// GIS with "Сохранить", or while the program is gone and the GIS is quit with "Сохранить". The
// table is then read back from its file and compared with what it held before the operation.

#include "core/SelectionTypes.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/EditTools.h"
#include "mainwindow/ShapeTools.h"
#include "mainwindow/StateMachine.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/SessionHost.h"
#include "platform/gis/session/SessionUi.h"
#include "platform/gis/session/SessionWindow.h"
#include "tests/common/CompanionBridge.h"
#include "tests/mainwindow/CoordsDoubles.h"
#include "tests/mainwindow/HandedWindows.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace PendingSaveTest {

using Sections = QVector<QVector<GisXY>>;

// The window with every tracked tool bound as the program binds them.
class TAllToolsForm final : public TButtonsForm {
public:
    using TButtonsForm::TButtonsForm;
    // The leading :: is needed: inside the class the plain name finds this override first, which
    // takes no machine, so the call would not compile.
    void TrackRotatedRect(bool AFinish) override { ::TrackRotatedRect(Machine(), AFinish); }
    void TrackOrthoSide() override { ::TrackOrthoSide(Machine()); }
    void TrackOrthoRegion() override { ::TrackOrthoRegion(Machine()); }
    void AddOrthoPoint() override { ::AddOrthoPoint(Machine()); }
    void FinishOrthoRegion() override { ::FinishOrthoRegion(Machine()); }
    void TrackRegionPlusSide() override { ::TrackRegionPlusSide(Machine()); }
    void TrackRegionPlus() override { ::TrackRegionPlus(Machine()); }
    void AddRegionPlusPoint() override { ::AddRegionPlusPoint(Machine()); }
    void FinishRegionPlus() override { ::FinishRegionPlus(Machine()); }
    void TrackActiveAngleLine(bool AFinish) override { ::TrackActiveAngleLine(Machine(), AFinish); }
    void TrackParallelMove(bool AFinish) override { ::TrackParallelMove(Machine(), AFinish); }
    void TrackRotation(bool AFinish) override { ::TrackRotation(Machine(), AFinish); }
    void TrackGeometryFix(bool AFinish) override { ::TrackGeometryFix(Machine(), AFinish); }
    void SelectFixSide() override { ::SelectFixSide(Machine()); }
};

// The tool window's pages as far as the tools read them: nothing typed, everything by cursor.
class TPage final : public MainWindowTest::TToolWinStub {
public:
    // The setters write to the same fields the getters read, so a length a tool shows while
    // following the cursor is also what it reads back next. Angle starts at 90, the others at 0.
    double Distance = 0, Angle = 90, Length = 0, Width = 0;
    double GetDistance() override { return Distance; }
    void SetDistance(double A) override { Distance = A; }
    double GetRectLength() override { return Length; }
    double GetRectWidth() override { return Width; }
    void SetRectLength(double A) override { Length = A; }
    void SetRectWidth(double A) override { Width = A; }
    double GetActiveAngle() override { return Angle; }
    void SetActiveAngle(double A) override { Angle = A; }
};

// The GIS user: every table question answered with the table of the test, every save question
// with "Сохранить".
class TSavingUser final : public IGisSessionUi {
public:
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString Choose(QWidget*, const QString&, const QString&, const QStringList& AItems) override {
        // The table is named only when it is really among the items offered; to any other question
        // the answer is an empty string.
        return AItems.contains(QStringLiteral("Parcels")) ? QStringLiteral("Parcels") : QString();
    }
    // Kept instead of shown, so that nothing blocks the run; the test expects the list to be empty
    // after the exit.
    void Message(QWidget*, const QString& AText) override { Messages << AText; }
    // The answer handed in is ignored: saving is the one reply that could carry a pending change
    // to the file.
    Answer AskSave(QWidget*, const QString&, Answer) override { return Answer::Save; }
    bool Run(QDialog&) override { return false; }
    QStringList Messages;
};

enum class TExit { SaveTable, QuitSaving, ProgramKilledThenQuitSaving };

const char* NameOf(TExit AExit) {
    switch (AExit) {
    case TExit::SaveTable:
        return "Сохранить таблицу";
    case TExit::QuitSaving:
        return "Выход, Сохранить";
    case TExit::ProgramKilledThenQuitSaving:
        return "the program killed, then Выход, Сохранить";
    }
    // Reached only by a value outside the enumerators, as each of the three returns above.
    return "";
}

// A flat system in metres, so the coordinates in the cases below are plain metres, well inside the
// bounds.
const char* const kNonEarth =
    "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)";

// One program beside one GIS over a table on disk: a square parcel and a road line.
class TWorld {
public:
    explicit TWorld(const QString& AFolder) : Path(AFolder + QStringLiteral("/Parcels.tab")) {
        GisSession& s = host.Session();
        s.Do(QStringLiteral("Create Table Parcels (N Integer) File ") + MBString(Path));
        s.Do(QStringLiteral("Create Map For Parcels %1").arg(QLatin1String(kNonEarth)));
        GisTable* t = s.RequireTable(QStringLiteral("Parcels"));
        // Its lower side, (0, 0) to (100, 0), is the one the cases pick with a click at (50, 0).
        t->InsertRow({GisValue::Integer(1)},
                     MainWindowTest::MakeObject(GisObjectType::Region, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}));
        t->InsertRow({GisValue::Integer(2)},
                     MainWindowTest::MakeObject(GisObjectType::Polyline, {{{200, 0}, {300, 0}}}));
        // Puts both rows into the file before any operation starts; without it the first OnDisk()
        // would have no two rows to serve as the baseline.
        s.Do(QStringLiteral("Commit Table Parcels"));
        s.Do(QStringLiteral("Map From Parcels"));
        s.Do(QStringLiteral("Set Map Layer 1 Editable On"));
        host.Emulation().calls = &bridge;
        MapInfoApp = &s;
        TButtonsFormWindows windows = doubles.Windows(MainWindowTest::NoWindows());
        // Must follow doubles.Windows(), which fills the whole structure, and precede the form,
        // which is built from it.
        windows.ToolWin = &page;
        form = std::make_unique<TAllToolsForm>(windows);
        form->StartServing();
        bridge.Attach(form.get());
        Pump();
        // The rotation's steps take the centre pick over from the window's own.
        RegisterEditTools(form->Machine());
        // Default checks leave nothing ticked, so the cursor decides the shapes and not the page's
        // values. The first source captures this and reads the form, so it is good only while the
        // world lives.
        SetShapeSources(form->Machine(), {[this] { return form->BuildMode(); }, [] { return TShapeChecks{}; }});
        gis = std::make_unique<GisSessionWindow>(host, user, AFolder + QStringLiteral("/gis-session.ini"));
    }
    // The bridge lets go of the form before the form is destroyed, so no companion call can reach
    // a dead window. The globals are cleared here because the session they point into goes only
    // with the members, after this body.
    ~TWorld() {
        bridge.Attach(nullptr);
        form.reset();
        host.Emulation().calls = nullptr;
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
    }

    // Several passes, because handling one posted message may post the next.
    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // A failed ASSERT leaves only this method, not the case that called it; the test's own check
    // of the state then stops the run.
    void Press(const char* AAction) {
        QAction* a = form->Action(QLatin1String(AAction));
        ASSERT_TRUE(a && a->isEnabled()) << AAction;
        a->trigger();
        Pump();
    }
    void Click(double AX, double AY, bool AShift = false) {
        driver.Click(AX, AY, AShift, 1);
        Pump();
    }
    void Move(double AX, double AY) {
        driver.MoveCursor(AX, AY);
        Pump();
    }
    // Counts live rows of the preview table; a table not yet created counts as 0.
    int PreviewRows() {
        GisTable* t = host.Session().FindTable(QStringLiteral("terravox_tmp"));
        return t ? t->LiveRowCount() : 0;
    }

    // The rows as the file holds them, read back by the engine's own reader.
    QVector<Sections> OnDisk() const {
        // Opened from the path under another name and not looked up in the session, so edits the
        // session holds unsaved do not show here.
        const auto table = GisReadTableFile(Path, QStringLiteral("Back"));
        QVector<Sections> all;
        // Rows count from 1. A deleted row or one without an object keeps its place as an empty
        // entry, so a lost row shows as a difference at its own position.
        for (int r = 1; r <= table->RowCount(); ++r)
            all << (table->IsDeleted(r) || !table->Object(r) ? Sections{} : table->Object(r)->parts);
        return all;
    }

    // Leaves the world usable: the caller still reads the file through it afterwards.
    void Exit(TExit AExit) {
        switch (AExit) {
        case TExit::SaveTable:
            // What "Сохранить таблицу" runs; the menu itself would find nothing to save.
            host.Session().Do(QStringLiteral("Commit Table Parcels"));
            break;
        case TExit::ProgramKilledThenQuitSaving:
            // Killed: the program answers nothing more and puts nothing back.
            bridge.Attach(nullptr);
            // The form object itself stays alive; only both ways to it are cut, so closing the GIS
            // gets no help from the program in removing the preview.
            host.Emulation().calls = nullptr;
            [[fallthrough]];
        case TExit::QuitSaving:
            // Closing leads to the save question, which TSavingUser answers with Save.
            gis->close();
            break;
        }
        Pump();
    }

    // The order of the members matters. The driver's initialiser uses host, so host comes before
    // it; gis comes last and is destroyed first, while the host and user it was given still exist.
    const QString Path;
    TCoordsDoubles doubles;
    GisSessionHost host;
    GisScenarioDriver driver{host.Tools()};
    TCompanionBridge bridge;
    TPage page;
    TSavingUser user;
    std::unique_ptr<TButtonsForm> form;
    std::unique_ptr<GisSessionWindow> gis;
};

struct TPendingCase {
    const char* name;
    // The value FState must have once toPending has run, such as 22 for the extension.
    int pendingState;
    // Must stop short of the accepting click; one click more would store the change and make the
    // comparison meaningless.
    std::function<void(TWorld&)> toPending;
};

const TPendingCase kPending[] = {
    {"Продление линейного объекта", 22,
     [](TWorld& w) {
         // The click is 10 m from the end (300, 0). The cursor's foot on the line is (330, 0), so
         // the pending line is 130 m long against 100 in the file.
         w.Press("ActionExtension");
         w.Click(290, 0);
         w.Move(330, 7);
     }},
    {"Поворачиваемый прямоугольник", 122,
     [](TWorld& w) {
         // The two clicks fix a direction of (0.6, 0.8). The cursor, (10, 20) from the first
         // corner, gives 22 m along it and 4 m across.
         w.Press("ActionRotatedRect");
         w.Click(500, 500);
         w.Click(530, 540);
         w.Move(510, 520);
     }},
    {"Ортогональная область", 133,
     [](TWorld& w) {
         // The first side is 50 m long; the cursor then stands 10 m beyond its end and 10 m
         // across. A Shift click would finish the region, so none is made.
         w.Press("ActionOrthoRegion");
         w.Click(500, 500);
         w.Move(530, 540);
         w.Click(530, 540);
         w.Move(528, 554);
     }},
    {"Область +", 213,
     [](TWorld& w) {
         w.Press("ActionRegionPlus");
         w.Click(500, 500);
         w.Move(530, 540);
         w.Click(530, 540);
         w.Move(528, 554);
     }},
    {"Линия под активным углом", 142,
     [](TWorld& w) {
         w.Press("ActionLineActiveAngle");
         w.Click(50, 0);
         w.Move(60, -20);
     }},
    {"Параллельное перемещение сторон", 202,
     [](TWorld& w) {
         // The cursor is 5 m below the picked side, outside the square.
         w.Press("ActionParallelMove");
         w.Click(50, 0);
         w.Move(50, -5);
     }},
    {"Поворот объекта", 262,
     [](TWorld& w) {
         // Seen from (50, 50) the cursor goes from straight below to straight right, a quarter
         // turn. The square would land on itself, but its first node would become (100, 0), and
         // the comparison goes node by node.
         w.Press("ActionRotate");
         w.Click(50, 0);
         w.Move(100, 50);
     }},
    {"Исправление геометрии", 282,
     [](TWorld& w) {
         w.Press("ActionChangeGeometry");
         w.Click(50, 0);
         w.Move(50, -5);
     }},
};

TEST(PendingOperation, NothingUnacceptedReachesTheDiskBySaveQuitOrKill) {
    // Eight operations by three exits, each with a folder, table and program of its own, so no run
    // inherits another's state.
    for (const TPendingCase& c : kPending)
        for (const TExit exit : {TExit::SaveTable, TExit::QuitSaving, TExit::ProgramKilledThenQuitSaving}) {
            SCOPED_TRACE(testing::Message() << c.name << " / " << NameOf(exit));
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
            qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
            // A failure is echoed instead of waiting in a dialog.
            qputenv("TERRAVOX_UI_ECHO", "1");
            // Declared after the folder and before the world, so on any way out the world goes
            // first, then the variable is put back, then the folder is removed.
            const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", savedConfig); });
            TWorld w(folder.path());
            const QVector<Sections> before = w.OnDisk();
            // Guards the baseline: two empty readings would also compare equal.
            ASSERT_EQ(before.size(), 2);
            c.toPending(w);
            // Without this a step that did not take would leave nothing pending, and the test
            // would pass for no reason.
            ASSERT_EQ(w.form->FState, c.pendingState);
            ASSERT_GE(w.PreviewRows(), 1); // the pending change is on screen
            w.Exit(exit);
            EXPECT_TRUE(w.user.Messages.isEmpty()) << w.user.Messages.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(w.OnDisk(), before);
        }
}

} // namespace PendingSaveTest
