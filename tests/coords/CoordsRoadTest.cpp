// The coordinates window on the road of the program: the GIS stand-in with its companion program
// and map tools, the main tool window bound to it, the scenario driver selecting on the map. The
// main tool window is handed the window when it is made.

#include "CoordsRoadWorld.h"
#include "coords/CoordsWindow.h"
#include "coords/SelectionWindows.h"
#include "coords/ToolWindow.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/terravoxX.h"
#include "mainwindow/ButtonsForm.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/CompanionBridge.h"
#include "tests/mainwindow/CoordsDoubles.h"
#include "tests/mainwindow/HandedWindows.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QtMath>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Section = QVector<GisXY>;
using Sections = QVector<Section>;

const Sections RegionRings = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                              {{20, 20}, {20, 40}, {40, 40}, {40, 20}},
                              {{200, 0}, {250, 0}, {250, 50}}};
const Sections PlineParts = {{{0, 300}, {10, 300}, {10, 310}, {30, 325.5}}, {{50, 300}, {50, 340}}};

double Bearing(GisXY a, GisXY b) {
    const double d = qRadiansToDegrees(std::atan2(b.x - a.x, b.y - a.y));
    return d < 0 ? d + 360 : d;
}

class CoordsRoad : public CoordsRoadWorld {
protected:
    void SetUp() override {
        Open(QStringLiteral("Parcels"), true, true);
        parcels = layer;
        region = Insert(GisObjectType::Region, RegionRings);
        pline = Insert(GisObjectType::Polyline, PlineParts);
        point = Insert(GisObjectType::Point, {{{7.5, -3.25}}});
    }
    void HandWindows(TButtonsFormWindows& Windows) override { Windows.ToolWin = &doubles.Tool; }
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

    // The construction tool window without the window; the coordinates window is the real one.
    TCoordsDoubles doubles;
    // The main tool window as the coordinates window reaches it.
    GisTable* parcels = nullptr;
    int region = 0, pline = 0, point = 0;
};

// The main tool window writes an operation's prompt into the coordinates window and shows the
// operation's page in the construction tool window it was handed; told they go, it reaches
// neither again.
TEST_F(CoordsRoad, OperationsReachTheHandedWindowsUntilTheyGo) {
    QAction* extension = main->Action(QStringLiteral("ActionExtension"));
    extension->trigger();
    Pump();
    EXPECT_FALSE(coords->StatusBar1->toPlainText().isEmpty());
    EXPECT_EQ(doubles.Tool.Page(), idExtension);
    extension->trigger(); // its own button: idle
    Pump();
    EXPECT_EQ(doubles.Tool.Page(), idNone);
    main->ForgetWindows();
    coords->StatusBar1->clear();
    extension->trigger();
    Pump();
    EXPECT_TRUE(coords->StatusBar1->toPlainText().isEmpty());
    EXPECT_EQ(doubles.Tool.Page(), idNone);
    extension->trigger();
    Pump();
}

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

// The selection the tree was built from has gone before its report arrived (an operation closed
// it): the GIS refuses the labels of objects no longer selected, and the window draws none,
// without a failure; the report on its way then empties the tree.
TEST_F(CoordsRoad, LabelsOfASelectionThatHasGoneAreLeftUndrawn) {
    Options().FCheckPoint = true;
    Select({region, pline});
    ASSERT_EQ(coords->Coords->topLevelItemCount(), 2);
    // A point of the polyline chosen in the tree, its marker drawn.
    coords->Coords->setCurrentItem(Top(1)->child(0)->child(1));
    coords->CoordsClick();
    host.Session().ClearSelection();
    EXPECT_NO_THROW(coords->CoordsClick());
    Pump();
    EXPECT_EQ(coords->Coords->topLevelItemCount(), 0);
    // A new selection is labelled again.
    Select({point});
    EXPECT_EQ(coords->Coords->topLevelItemCount(), 1);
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

// The captions carry the area the GIS measures after the edit: the object's and the ring's.
TEST_F(CoordsRoad, AnEditRefreshesTheAreaCaptions) {
    Select({region, pline, point});
    Mode(cmRectangular);
    // 100 x 100 less the 20 x 20 hole plus the 50 x 50 / 2 triangle.
    EXPECT_TRUE(Top(0)->text(0).contains(QStringLiteral("10850"))) << Top(0)->text(0).toStdString();
    // The third corner of the outer ring 10 m east: the ring gains a 10 x 100 / 2 triangle.
    coords->CoordsEdited(Top(0)->child(0)->child(2)->child(0), QStringLiteral("110"));
    Pump();
    EXPECT_TRUE(Top(0)->text(0).contains(QStringLiteral("11350"))) << Top(0)->text(0).toStdString();
    EXPECT_TRUE(Top(0)->child(0)->text(0).contains(QStringLiteral("10500")))
        << Top(0)->child(0)->text(0).toStdString();
}

// Texts of the labels drawn on the map.
QStringList LabelTexts(GisSession& s) {
    QStringList texts;
    for (const auto& t : s.Tables())
        for (int r = 1; r <= t->RowCount(); ++r)
            if (const GisObjectPtr o = t->IsDeleted(r) ? nullptr : t->Object(r);
                o && o->type == GisObjectType::Text)
                texts << o->text;
    return texts;
}

// A rename without the node-point table names the node in the window and on the map; with the
// table chosen but none set up, the GIS refuses it and the window keeps the old name.
TEST_F(CoordsRoad, ARenameAppliesWholeOrNotAtAll) {
    Select({region});
    Mode(cmRectangular);
    Options().FCheckBoxPointTable = false;
    coords->SetPointName(0, 0, QStringLiteral("15"), 0);
    EXPECT_EQ(SelectedObjects[0].Rings[0][0].Num, QStringLiteral("15"));
    EXPECT_EQ(SelectedObjects[0].Rings[0].last().Num, QStringLiteral("15"));
    MBVars->SetGlobal(QStringLiteral("DrawNumPointsFlag"), QStringLiteral("1"));
    MBVars->SetGlobal(QStringLiteral("CurrentObject"), QStringLiteral("1"));
    MBApp->SendVerb(QStringLiteral("DrawObjectInfo"));
    EXPECT_TRUE(LabelTexts(host.Session()).contains(QStringLiteral("15")))
        << LabelTexts(host.Session()).join(QLatin1Char(' ')).toStdString();

    Options().FCheckBoxPointTable = true;
    MBVars->SetGlobal(QStringLiteral("FCheckBoxPointTable"), QStringLiteral("1"));
    const QString before = SelectedObjects[0].Rings[0][1].Num;
    EXPECT_THROW(coords->SetPointName(0, 0, QStringLiteral("16"), 1), std::exception);
    EXPECT_EQ(SelectedObjects[0].Rings[0][1].Num, before);
}

// Undoing an explode or a cut: the pieces are gone, and so are their nodes from the tree and
// their labels from the map.
TEST_F(CoordsRoad, UndoOfAnExplodeOrCutEmptiesTheTreeOfThePieces) {
    for (const char* action : {"ActionExplode", "ActionPartion"}) {
        SCOPED_TRACE(action);
        Select({});
        main->Action(QLatin1String(action))->trigger();
        Pump();
        if (QLatin1String(action) == QLatin1String("ActionExplode")) {
            driver.Click(5, 50, false, 1);
        } else {
            const int cutter = Insert(GisObjectType::Polyline, {{{50, -10}, {50, 110}}});
            driver.Click(0, 50, false, 1);
            Pump();
            driver.Click(50, -5, true, 1);
            (void)cutter;
        }
        for (int i = 0; i < 5; ++i)
            Pump();
        ASSERT_TRUE(main->Action(QStringLiteral("ActionUndo"))->isEnabled());
        main->Action(QStringLiteral("ActionUndo"))->trigger();
        Pump();
        // What the tree lists is what is left in the table.
        EXPECT_EQ(coords->Coords->topLevelItemCount(), SelectedObjects.size());
        for (const TSelectedObject& o : SelectedObjects)
            EXPECT_FALSE(parcels->IsDeleted(o.RowID)) << o.RowID;
        if (SelectedObjects.isEmpty()) {
            EXPECT_TRUE(LabelTexts(host.Session()).isEmpty())
                << LabelTexts(host.Session()).join(QLatin1Char(' ')).toStdString();
        }
        main->Action(QLatin1String(action))->trigger(); // its own button: idle
        Pump();
        region = parcels->RowCount(); // the object put back is the last row
    }
}

// The menu's "Изменить …" shows Ctrl+Return: the key edits the chosen node as the menu does.
TEST_F(CoordsRoad, CtrlReturnEditsTheChosenNode) {
    main->ForgetWindows();
    coords.reset();
    TDataModule module(nullptr);
    coords = std::make_unique<TCoordsForm>(nullptr, nullptr, &module);
    // The main tool window's operations reach the new window as they reached the first.
    main->Runner().Context().CoordsForm = coords.get();
    coords->show();
    Select({region});
    Mode(cmRectangular);
    QTreeWidgetItem* node = Top(0)->child(0)->child(0);
    coords->Coords->setCurrentItem(node);
    QString asked;
    coords->ExecDialog = [&](QDialog& d) {
        asked = d.windowTitle();
        if (auto* name = d.findChild<QLineEdit*>(QStringLiteral("EditNum")))
            name->setText(QStringLiteral("15"));
        return int(QDialog::Accepted);
    };
    EXPECT_EQ(module.Edit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
    coords->activateWindow();
    coords->Coords->setFocus();
    QTest::keyClick(coords->Coords, Qt::Key_Return, Qt::ControlModifier);
    Pump();
    EXPECT_EQ(asked, QStringLiteral("Ввод наименования точки"));
    EXPECT_EQ(SelectedObjects[0].Rings[0][0].Num, QStringLiteral("15"));
    coords.reset();
}

// The rotation about the centroid: no marker before an object is picked, then the marker at the
// object's centroid and the base line from it to the picked point; the centre edits in the
// general format, without digit groups.
TEST_F(CoordsRoad, RotationCentreMarkerAtTheCentroidWithTheBaseLine) {
    // The real construction tool window, wired both ways as the program wires it.
    TToolWin tool(coords.get(), &main->Machine());
    main->Runner().Context().ToolWin = &tool;
    const auto scratch = [&] {
        QVector<GisObjectPtr> rows;
        if (GisTable* t = host.Session().FindTable(QStringLiteral("terravox_tmp")))
            for (int r = 1; r <= t->RowCount(); ++r)
                if (!t->IsDeleted(r) && t->Object(r))
                    rows << t->Object(r);
        return rows;
    };
    main->Action(QStringLiteral("ActionRotate"))->trigger();
    Pump();
    EXPECT_EQ(main->FState, 261);
    EXPECT_TRUE(scratch().isEmpty());
    driver.Click(50, 0, false, 1);
    Pump();
    ASSERT_EQ(main->FState, 262);
    const GisXY c = GisCentroid(*parcels->Object(region));
    bool marker = false, baseLine = false;
    for (const GisObjectPtr& o : scratch()) {
        const GisXY first = o->parts.value(0).value(0);
        if (o->type == GisObjectType::Point)
            marker = marker || (std::abs(first.x - c.x) < 1e-6 && std::abs(first.y - c.y) < 1e-6);
        if (o->type == GisObjectType::Line || o->type == GisObjectType::Polyline) {
            const GisXY last = o->parts.value(0).value(1);
            baseLine = baseLine || (std::abs(first.x - c.x) < 1e-6 && std::abs(first.y - c.y) < 1e-6 &&
                                    std::abs(last.x - 50) < 1e-6 && std::abs(last.y) < 1e-6);
        }
    }
    EXPECT_TRUE(marker);
    EXPECT_TRUE(baseLine);
    EXPECT_EQ(tool.Edit23->text(), QString::number(c.x, 'g', 15));
    EXPECT_FALSE(tool.Edit23->text().contains(QLatin1Char(' ')));
    main->Action(QStringLiteral("ActionRotate"))->trigger();
    Pump();
    main->Runner().Context().ToolWin = &doubles.Tool;
}

// The program's own tables are offered nowhere: not the scratch table of previews, not the
// query tables it keeps for undo.
TEST_F(CoordsRoad, ProgramTablesAreNotOfferedInTheToolWindowsLists) {
    TToolWin tool;
    // A rotation under way: its preview in the scratch table, its undo rows in "Temp".
    main->Action(QStringLiteral("ActionRotate"))->trigger();
    Pump();
    driver.Click(50, 0, false, 1);
    Pump();
    ASSERT_EQ(main->FState, 262);
    ASSERT_TRUE(host.Session().FindTable(QStringLiteral("terravox_tmp")));
    // The query tables undo keeps, as the operations leave them.
    for (const char* name : {"Temp", "TempA", "TempNew"}) {
        host.Session().Do(QStringLiteral("Select * From Parcels Into %1 Noselect").arg(QLatin1String(name)));
        host.Session().Do(QStringLiteral("Set Table %1 UserMap Off UserBrowse Off UserClose Off "
                                         "UserRemoveMap Off UserDisplayMap Off")
                              .arg(QLatin1String(name)));
    }
    const auto items = [](QComboBox* box) {
        QStringList all;
        for (int i = 0; i < box->count(); ++i)
            all << box->itemText(i);
        return all;
    };
    for (const int tag : {200, 270, 330, 350, 360}) {
        tool.ShowForOperation(tag);
        for (QComboBox* box : {tool.ComboBox2, tool.ComboBox3, tool.ComboBox4, tool.ComboBox6, tool.ComboBox7,
                               tool.ComboBox8}) {
            const QStringList offered = items(box);
            for (const char* own : {"terravox_tmp", "Temp", "TempA", "TempNew"})
                EXPECT_FALSE(offered.contains(QLatin1String(own), Qt::CaseInsensitive))
                    << tag << " " << box->objectName().toStdString() << " offers " << own;
        }
    }
    tool.ShowForOperation(270);
    EXPECT_TRUE(items(tool.ComboBox3).contains(QStringLiteral("Parcels")));
    tool.ShowForOperation(200);
    EXPECT_TRUE(items(tool.ComboBox2).contains(QStringLiteral("Parcels")));
    main->Action(QStringLiteral("ActionRotate"))->trigger();
    Pump();
}

} // namespace
