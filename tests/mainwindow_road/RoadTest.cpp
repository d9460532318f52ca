// The road of a construction, in one process: the GIS stand-in with its companion program and map
// tools, the main tool window bound to it, and the scenario driver playing the user. The
// companion program's calls reach the program's automation methods and window messages as they
// would through the companion library.

#include "ButtonsForm.h"
#include "CompanionEmulation.h"
#include "CompanionToolsMap.h"
#include "MapInfoChannel.h"
#include "ScenarioDriver.h"
#include "SelectionTypes.h"
#include "SessionHost.h"
#include "terravoxX.h"

#include <QAction>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

const char* const kNonEarth =
    "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)";

using Section = QVector<GisXY>;
using Sections = QVector<Section>;

// The companion program's calls into the program, delivered as the companion library delivers
// them: automation methods at once, window messages through the event loop.
class TProgramBridge final : public ICompanionCalls {
public:
    void GetMouseCoords(double x, double y) override { FApp.GetMouseCoords(x, y); }
    void GetMouseCoordsStr(const QString& text) override { FApp.GetMouseCoordsStr(text); }
    void GetNewCoords() override { FApp.GetNewCoords(); }
    void ExtensionXY() override { FApp.ExtensionXY(); }
    void NewFocus() override { FApp.NewFocus(); }
    void EndProgram() override { FApp.EndProgram(); }
    void MILooseFocus() override {}
    void TakeLineCoords() override { FApp.TakeLineCoords(); }
    void OrthoAddPoint() override { FApp.OrthoAddPoint(); }
    void OrthoEnd() override { FApp.OrthoEnd(); }
    void LayerChanged() override { FApp.LayerChanged(); }
    void RefreshReference() override {}
    void PostMessage(int message) override {
        QTimer::singleShot(0, [message] {
            if (ButtonsForm)
                DispatchWindowMessage(*ButtonsForm, message);
        });
    }

private:
    TTerravoxApplication FApp;
};

GisObjectPtr Make(GisObjectType type, Sections parts) {
    auto o = std::make_shared<GisObject>();
    o->type = type;
    o->parts = std::move(parts);
    if (type == GisObjectType::Text) {
        o->text = QStringLiteral("label");
        o->boxMin = {0, 0};
        o->boxMax = {20, 5};
        o->font = GisFont{};
    } else if (type == GisObjectType::Point) {
        o->symbol = GisSymbol{};
    } else {
        o->pen = GisPen{};
        if (type == GisObjectType::Region)
            o->brush = GisBrush{};
    }
    return o;
}

class Road : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        GisSession& s = host.Session();
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
        parcels = s.RequireTable(QStringLiteral("Parcels"));
        s.Do(QStringLiteral("Map From Parcels"));
        s.Do(QStringLiteral("Set Map Layer 1 Editable On"));
        host.Emulation().calls = &bridge;
        MapInfoApp = &s;
        form = std::make_unique<TButtonsForm>();
        form->StartServing();
        Pump();
    }
    void TearDown() override {
        form.reset();
        host.Emulation().calls = nullptr;
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    // Lets the posted window messages run.
    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    int Insert(GisObjectType type, const Sections& parts) {
        return parcels->InsertRow({GisValue::Integer(parcels->RowCount() + 1)}, Make(type, parts));
    }
    void Select(const QVector<int>& rows) {
        driver.SelectRows(QStringLiteral("Parcels"), rows);
        Pump();
    }

    QTemporaryDir folder;
    QByteArray savedConfig;
    GisSessionHost host;
    GisScenarioDriver driver{host.Tools()};
    TProgramBridge bridge;
    GisTable* parcels = nullptr;
    std::unique_ptr<TButtonsForm> form;
};

void ExpectNodes(const TMyPoints& nodes, const Section& expected) {
    ASSERT_EQ(nodes.size(), expected.size() + 1) << "closing copy";
    for (int k = 0; k < expected.size(); ++k) {
        EXPECT_DOUBLE_EQ(nodes[k].X, expected[k].x) << k;
        EXPECT_DOUBLE_EQ(nodes[k].Y, expected[k].y) << k;
    }
    EXPECT_DOUBLE_EQ(nodes.last().X, expected.first().x);
    EXPECT_DOUBLE_EQ(nodes.last().Y, expected.first().y);
}

TEST_F(Road, SelectionChangesReachTheSelectionModel) {
    const Sections region = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{20, 20}, {40, 20}, {40, 40}, {20, 40}}};
    const Sections second = {{{200, 0}, {250, 0}, {250, 50}}};
    const Sections pline = {{{0, 300}, {10, 300}, {10, 310}}, {{50, 300}, {50, 340}}};
    const int r1 = Insert(GisObjectType::Region, region);
    const int r2 = Insert(GisObjectType::Region, second);
    const int p = Insert(GisObjectType::Polyline, pline);
    const int pt = Insert(GisObjectType::Point, {{{7.5, -3.25}}});
    const int t = Insert(GisObjectType::Text, {});

    // As while the coordinates window shows the selection.
    host.Emulation().SetGlobal(QStringLiteral("SelInfoFlag"), QStringLiteral("1"));
    Select({r1, r2, p, pt, t});
    EXPECT_EQ(form->SelectedTable(), QStringLiteral("Parcels"));
    ASSERT_EQ(SelectedObjects.size(), 5);
    const TSelectedObject& a = SelectedObjects[0];
    EXPECT_EQ(a.Kind, KindRegion);
    EXPECT_EQ(a.InPolygon, (QVector<int32_t>{0, 1}));
    ASSERT_EQ(a.Rings.size(), 2);
    ExpectNodes(a.Rings[0], region[0]);
    ExpectNodes(a.Rings[1], region[1]);
    EXPECT_EQ(SelectedObjects[1].KindNumber, 2);
    ExpectNodes(SelectedObjects[1].Rings[0], second[0]);
    const TSelectedObject& l = SelectedObjects[2];
    EXPECT_EQ(l.Kind, KindPolyline);
    ASSERT_EQ(l.Rings.size(), 2);
    ExpectNodes(l.Rings[0], pline[0]);
    ExpectNodes(l.Rings[1], pline[1]);
    EXPECT_EQ(SelectedObjects[3].Kind, KindPoint);
    ExpectNodes(SelectedObjects[3].Rings[0], {{7.5, -3.25}});
    EXPECT_EQ(SelectedObjects[4].Kind, QString());
    EXPECT_TRUE(SelectedObjects[4].Rings.isEmpty());

    Select({});
    EXPECT_TRUE(SelectedObjects.isEmpty());
}

} // namespace
