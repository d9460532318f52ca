#pragma once
// Scaffolding the main tool window's tests share: nodes written as coordinate lists and the
// model objects made of them, stand-ins for the coordinates form and the tool window, lines of
// the recording fake's transcript, and a map table on a session with the companion program's
// emulation behind a state machine.

#include "core/SelectionTypes.h"
#include "core/ValueRefused.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/NodeTools.h"
#include "mainwindow/SelectionLoader.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/Undo.h"
#include "platform/gis/companion/CompanionEmulation.h"

#include <QAction>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>

namespace MainWindowTest {

// The node type the GIS objects hold, so that written sections go into a table as they are.
using XY = GisXY;
// Sections as written: no closing copy.
using SectionList = QVector<QVector<XY>>;

// Sections as the point-list writers get them; AClosed: each closed by a copy of its first node.
inline QVector<TMyPoints> Sections(const SectionList& ASections, bool AClosed = false) {
    QVector<TMyPoints> R;
    for (const QVector<XY>& S : ASections) {
        TMyPoints Ring;
        for (const XY& P : S) {
            TMyPoint N;
            N.X = P.x;
            N.Y = P.y;
            Ring << N;
        }
        if (AClosed)
            Ring << Ring.first();
        R << Ring;
    }
    return R;
}

// The rings as the selection model holds them: every section closed by a copy of its first node.
inline QVector<TMyPoints> ClosedRings(const SectionList& ASections) {
    return Sections(ASections, true);
}

// A selected object as the loader builds it.
inline TSelectedObject Selected(const QString& AKind, const SectionList& ASections, int32_t ARow = 0) {
    TSelectedObject O;
    O.RowID = ARow;
    O.Kind = AKind;
    O.Rings = ClosedRings(ASections);
    return O;
}

// --- The channel globals

template <class TProgram> void BindProgram(TProgram& AProgram) {
    MBApp = &AProgram;
    MBVars = &AProgram.MBGlobals();
}

template <class TGis, class TProgram> void BindChannel(TGis& AGis, TProgram& AProgram) {
    MapInfoApp = &AGis;
    BindProgram(AProgram);
}

// Nothing of one test may reach the next through the globals.
inline void UnbindChannel() {
    MapInfoApp = nullptr;
    MBApp = nullptr;
    MBVars = nullptr;
}

// --- Lines of the recording fake's transcript

inline QString Set(const char* AName, const QString& AValue) {
    return QStringLiteral("Set: %1=%2").arg(QLatin1String(AName), AValue);
}
// A coordinate as the program reads it.
inline QString Set(const char* AName, double AValue) {
    return Set(AName, ExponentText(AValue));
}
inline QString Set(const char* AName, int AValue) {
    return Set(AName, QString::number(AValue));
}
inline QString Verb(const QString& AVerb, const QString& AAnswer = {}) {
    return QStringLiteral("Verb: %1 -> %2").arg(AVerb, AAnswer);
}

// --- Windows

// The coordinates form with every call ignored; a test overrides the calls it records.
class TCoordsFormStub : public ICoordsForm {
public:
    bool Visible() const override { return false; }
    void ClearInfo() override {}
    void AddInfo(const QString&) override {}
    void ClearCritical() override {}
    void AddCritical(const QString&) override {}
    int DisplayMode() const override { return 0; }
    void RequestSelectionRefresh() override {}
    void LoadPointNames() override {}
    void CoordsBox1Change() override {}
    void RefreshCoords() override {}
    void ShowBaseLine() override {}
    void ClearBaseLineDrawings() override {}
    void ClearNodeDrawings() override {}
    int SelectedObjectNumber() const override { return 0; }
};

// The coordinates window's refreshes after a selection load, as the main tool window lends them
// while no operation runs.
class TCoordsRefreshes final : public ISelectionLoadHost {
public:
    explicit TCoordsRefreshes(ICoordsForm& Form) : FForm(Form) {}
    void LoadPointNames() override { FForm.LoadPointNames(); }
    void CoordsBox1Change() override { FForm.CoordsBox1Change(); }

private:
    ICoordsForm& FForm;
};

// The coordinates form's two memos.
class TMemoForm final : public TCoordsFormStub {
public:
    QStringList Info, Critical;
    void ClearInfo() override { Info.clear(); }
    void AddInfo(const QString& L) override { Info << L; }
    void ClearCritical() override { Critical.clear(); }
    void AddCritical(const QString& L) override { Critical << L; }
};

// The tool window with no page and every call ignored; a test overrides the calls it records.
class TToolWinStub : public IToolWin {
public:
    void ShowForOperation(int) override {}
    TToolPage Page() const override { return idNone; }
    double GetDistance() override { return 0; }
    void SetDistance(double) override {}
    double GetRectLength() override { return 0; }
    double GetRectWidth() override { return 0; }
    void SetRectLength(double) override {}
    void SetRectWidth(double) override {}
    double GetActiveAngle() override { return 0; }
    void SetActiveAngle(double) override {}
    int GetAngleMethod() override { return 0; }
    double GetRotateCenterX() override { return 0; }
    double GetRotateCenterY() override { return 0; }
    void ShowLength(double) override {}
    void ShowAreaPerimeter(double, double) override {}
    void FillPicketTables() override {}
    void FillPrecisionTables() override {}
    void SetSymbolStyle(const QString&) override {}
    void SetPenStyle(const QString&) override {}
    void SetBrushStyle(const QString&) override {}
    void SetFontStyle(const QString&) override {}
};

// The extension page of the tool window: its box, its direction and its distance edit.
class TExtensionPage final : public TToolWinStub {
public:
    bool ByDistance = false;
    TExtensionDirection Direction = TExtensionDirection::Line;
    double Distance = 0;
    bool Refused = false; // the distance edit holds what the real page refuses
    TToolPage Page() const override { return idExtension; }
    double GetDistance() override {
        if (Refused)
            throw EValueRefused(QStringLiteral("Неверно введено расстояние! Повторите ввод."));
        return Distance;
    }
    void SetDistance(double ADistance) override { Distance = ADistance; }
    bool ExtensionByDistance() const override { return ByDistance; }
    TExtensionDirection ExtensionDirection() const override { return Direction; }
    void SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) override {
        ByDistance = AByDistance;
        Direction = ADirection;
    }
};

// --- A map table on the companion emulation

// A map object of the engine with the styles its kind takes; a text gets the box ATextMin to
// ATextMax.
inline GisObjectPtr MakeObject(GisObjectType AType, const SectionList& ASections, GisXY ATextMin = {0, 0},
                               GisXY ATextMax = {20, 5}) {
    auto O = std::make_shared<GisObject>();
    O->type = AType;
    O->parts = ASections;
    if (AType == GisObjectType::Text) {
        O->text = QStringLiteral("label");
        O->boxMin = ATextMin;
        O->boxMax = ATextMax;
        O->font = GisFont{};
    } else if (AType == GisObjectType::Point) {
        O->symbol = GisSymbol{};
    } else {
        O->pen = GisPen{};
        if (AType == GisObjectType::Region)
            O->brush = GisBrush{};
    }
    return O;
}

inline const char* const kNonEarth =
    "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)";

// What a world wires up besides its table and its machine.
struct TWorldOptions {
    bool ToolWin = false;   // the extension page as the runner's and the machine's tool window
    bool NodeTools = false; // the node tools' steps registered with the machine
};

// A table "Parcels" on a map in front, the channel bound to the session and its companion
// program, and a state machine whose cursor and selected table the test sets.
class TCompanionWorld : public ::testing::Test {
protected:
    explicit TCompanionWorld(TWorldOptions AOptions) : options(AOptions) {}

    void SetUp() override {
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
        t = s.RequireTable(QStringLiteral("Parcels"));
        s.Do(QStringLiteral("Map From Parcels"));
        BindChannel(s, e.Program());
        if (options.NodeTools)
            RegisterNodeTools(machine);
    }
    void TearDown() override {
        UnbindChannel();
        SelectedObjects.clear();
    }
    // A text gets the box textMin to textMax.
    int Add(GisObjectType AType, const SectionList& ASections) {
        return t->InsertRow({GisValue::Integer(t->RowCount() + 1)},
                            MakeObject(AType, ASections, textMin, textMax));
    }
    // The selection model loaded from the session's selection, without a step.
    void Load() {
        LoadSelectionModel(table);
    }
    void Select(const QVector<int>& ARows) {
        s.SetSelection(t, ARows);
        Load();
    }
    // The companion program reports the selection as it is now.
    void Report() {
        Load();
        machine.ProcessSelection();
    }
    // The user clicks at (x, y) and the rows are then selected: the selection report runs a step.
    void Pick(const QVector<int>& ARows, XY AClick) {
        cx = AClick.x;
        cy = AClick.y;
        s.SetSelection(t, ARows);
        Report();
    }
    void ExpectGeometry(int ARow, const SectionList& AExpected) {
        ExpectGeometry(t, ARow, AExpected);
    }
    void ExpectGeometry(const GisTable* ATable, int ARow, const SectionList& AExpected) {
        ASSERT_TRUE(ATable);
        ASSERT_GT(ARow, 0);
        const GisObjectPtr O = ATable->Object(ARow);
        ASSERT_TRUE(O);
        ASSERT_EQ(O->parts.size(), AExpected.size());
        for (int S = 0; S < AExpected.size(); ++S) {
            ASSERT_EQ(O->parts[S].size(), AExpected[S].size()) << "section " << S;
            for (int P = 0; P < AExpected[S].size(); ++P) {
                EXPECT_NEAR(O->parts[S][P].x, AExpected[S][P].x, 1e-9) << "section " << S << " node " << P;
                EXPECT_NEAR(O->parts[S][P].y, AExpected[S][P].y, 1e-9) << "section " << S << " node " << P;
            }
        }
    }

    const TWorldOptions options;
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    GisTable* t = nullptr;
    QString table;
    double cx = 0, cy = 0;
    XY textMin{0, 0}, textMax{20, 5};
    TMemoForm form;
    TExtensionPage page;
    TOperationRunner runner{RunnerContext()};
    // The undo button: its hint is what the user reads.
    QAction undoAction;
    TUndo undo{runner, TUndoContext{&undoAction, nullptr, {}}};
    TStateMachine machine{runner, undo, MachineContext()};

private:
    TOperationContext RunnerContext() {
        TOperationContext C;
        C.CoordsForm = &form;
        if (options.ToolWin)
            C.ToolWin = &page;
        return C;
    }
    TStateMachineContext MachineContext() {
        TStateMachineContext C;
        C.CoordsForm = &form;
        if (options.ToolWin)
            C.ToolWin = &page;
        C.CursorX = [this] { return cx; };
        C.CursorY = [this] { return cy; };
        C.SelectedTable = [this] { return table; };
        return C;
    }
};

} // namespace MainWindowTest
