// The coordinates window on the road of the program: the GIS stand-in with its companion program
// and map tools, the main tool window bound to it, the scenario driver selecting on the map. The
// main tool window reaches the window through the CoordsForm global it took before the window
// existed.

#include "coords/CoordsWindow.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/terravoxX.h"
#include "mainwindow/ButtonsForm.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtMath>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Section = QVector<GisXY>;
using Sections = QVector<Section>;

class TBridge final : public ICompanionCalls {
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

const Sections RegionRings = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                              {{20, 20}, {20, 40}, {40, 40}, {40, 20}},
                              {{200, 0}, {250, 0}, {250, 50}}};
const Sections PlineParts = {{{0, 300}, {10, 300}, {10, 310}, {30, 325.5}}, {{50, 300}, {50, 340}}};

double Bearing(GisXY a, GisXY b) {
    const double d = qRadiansToDegrees(std::atan2(b.x - a.x, b.y - a.y));
    return d < 0 ? d + 360 : d;
}

class CoordsRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        qputenv("TERRAVOX_UI_ECHO", "1");
        savedOptions = Options();
        GisSession& s = host.Session();
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(MainWindowTest::kNonEarth)));
        parcels = s.RequireTable(QStringLiteral("Parcels"));
        s.Do(QStringLiteral("Map From Parcels"));
        s.Do(QStringLiteral("Set Map Layer 1 Editable On"));
        host.Emulation().calls = &bridge;
        MapInfoApp = &s;
        main = std::make_unique<TButtonsForm>();
        main->StartServing();
        coords = std::make_unique<TCoordsForm>();
        coords->show();
        Pump();
        region = Insert(GisObjectType::Region, RegionRings);
        pline = Insert(GisObjectType::Polyline, PlineParts);
        point = Insert(GisObjectType::Point, {{{7.5, -3.25}}});
    }
    void TearDown() override {
        coords.reset();
        main.reset();
        host.Emulation().calls = nullptr;
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        Options() = savedOptions;
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    int Insert(GisObjectType type, const Sections& parts) {
        return parcels->InsertRow({GisValue::Integer(parcels->RowCount() + 1)},
                                  MainWindowTest::MakeObject(type, parts));
    }
    void Select(const QVector<int>& rows) {
        driver.SelectRows(QStringLiteral("Parcels"), rows);
        Pump();
    }
    void Mode(int m) {
        coords->CoordsBox1->setCurrentIndex(m);
        coords->CoordsBox1Change();
    }
    QTreeWidgetItem* Top(int i) { return coords->Coords->topLevelItem(i); }

    QTemporaryDir folder;
    QByteArray savedConfig;
    TOptionsSettings savedOptions;
    GisSessionHost host;
    GisScenarioDriver driver{host.Tools()};
    TBridge bridge;
    GisTable* parcels = nullptr;
    std::unique_ptr<TButtonsForm> main;
    std::unique_ptr<TCoordsForm> coords;
    int region = 0, pline = 0, point = 0;
};

TEST_F(CoordsRoad, ASelectionOnTheMapFillsTheTreeInEveryMode) {
    Select({region, pline, point});
    // The main tool window's selection load rebuilt the tree through the global.
    ASSERT_EQ(coords->Coords->topLevelItemCount(), 3);
    EXPECT_EQ(Top(0)->child(1)->child(2)->text(0), QStringLiteral("Точка №3"));
    EXPECT_EQ(Top(0)->child(1)->child(2)->child(0)->text(0), QStringLiteral("40.00"));
    EXPECT_EQ(Top(0)->child(1)->child(2)->child(1)->text(0), QStringLiteral("40.00"));
    EXPECT_EQ(Top(2)->child(1)->text(0), QStringLiteral("-3.25"));

    Mode(cmDirection);
    ASSERT_EQ(coords->Coords->topLevelItemCount(), 2);
    const Section& part = PlineParts[0];
    QTreeWidgetItem* sides = Top(1)->child(0);
    ASSERT_EQ(sides->childCount(), 3);
    for (int k = 1; k <= 3; ++k) {
        const GisXY a = part[k - 1], b = part[k];
        EXPECT_EQ(sides->child(k - 1)->text(0),
                  QStringLiteral("Линия №%1-%2: L=%3 a=%4 (%5)")
                      .arg(k)
                      .arg(k + 1)
                      .arg(FormatLength(std::hypot(b.x - a.x, b.y - a.y)), FormatAngle(Bearing(a, b)),
                           FormatAngle(Bearing(b, a))));
    }
    EXPECT_EQ(Top(0)->child(2)->childCount(), 3); // the triangle's three sides

    Options().FMethod = 1;
    Mode(cmMeasurement);
    // From the previous side: node 1 of the outer ring, station node 4, back-sight node 3.
    const Section& r = RegionRings[0];
    double a = Bearing(r[3], r[0]) - Bearing(r[3], r[2]);
    a = a < 0 ? a + 360 : a;
    QTreeWidgetItem* n1 = Top(0)->child(0)->child(0);
    EXPECT_EQ(n1->child(0)->text(0), FormatLength(100));
    EXPECT_EQ(n1->child(1)->text(0), FormatAngle(a));
    // A point object with Method 1.
    EXPECT_EQ(Top(2)->child(0)->text(0), FormatLength(0));
}

TEST_F(CoordsRoad, AnEditChangesExactlyThatNodeOfTheTable) {
    Select({region, pline, point});
    Mode(cmRectangular);
    const Sections before = parcels->Object(region)->parts;
    coords->CoordsEdited(Top(0)->child(1)->child(2)->child(1), QStringLiteral("45.125"));
    Pump();
    const Sections after = parcels->Object(region)->parts;
    Sections expected = before;
    expected[1][2].y = 45.125;
    EXPECT_EQ(after, expected);
    // The selection report that followed rebuilt the tree from the table.
    EXPECT_EQ(Top(0)->child(1)->child(2)->child(1)->text(0), QStringLiteral("45.13"));
    EXPECT_EQ(parcels->Object(pline)->parts, PlineParts);
}

} // namespace
