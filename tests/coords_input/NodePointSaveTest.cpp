// "Сохранить все точки объекта в таблицу узловых точек" and "Сохранить точку в таблицу узловых
// точек" through the program as it is put together: the coordinates window's menu of the data
// module, a node-point table connected in the settings. Every name is read by the table's own name
// column (its width and charset) before the first point is written; a name it cannot hold is
// refused naming the field and the point, and the table stays as it was.

#include "app/NodePointTable.h"
#include "app/Program.h"
#include "coords/CoordsWindow.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "frame/ApplySettings.h"
#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/SelectionLoader.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/CompanionBridge.h"
#include "tests/common/EditableParcels.h"
#include "tests/common/TestProgramHost.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>

// TheodoliteJournalTest.cpp: a column's texts as GDAL's MapInfo reader gives them.
QStringList GdalTexts(const QString& ATab, const char* AColumn);

namespace {

class NodePointSave : public ::testing::Test {
protected:
    void SetUp() override {
        GisSession& s = host.Session();
        ASSERT_NO_FATAL_FAILURE(parcels.Open(s, folder));
        GisTable* t = parcels.Table;
        const int row = t->InsertRow({GisValue::Integer(1)}, MainWindowTest::MakeObject(
                                                                 GisObjectType::Region, {{{0, 0}, {0, 10}, {10, 10}}}));
        // The user's node-point table: names of five characters in the Cyrillic code page.
        nodes = folder.filePath(QStringLiteral("nodes.tab"));
        s.Do(QStringLiteral("Create Table \"Nodes\" (Name Char(5)) File \"%1\" TYPE NATIVE Charset \"WindowsCyrillic\"")
                 .arg(nodes));
        s.Do(QStringLiteral("Create Map For \"Nodes\" %1").arg(QLatin1String(MainWindowTest::kNonEarth)));
        s.Do(QStringLiteral("Commit Table Nodes"));
        host.Emulation().calls = &bridge;
        programHost.Gis = &s;
        program = std::make_unique<TProgram>(*qApp, programHost);
        ASSERT_EQ(program->Run(), -1);
        bridge.Attach(program->ButtonsForm());
        savedOptions = Options();
        Options().FCheckBoxPointTable = true;
        Options().FEditPointTable = nodes;
        Options().FEditPointNameCol = QStringLiteral("Name");
        Options().FPointInObject = true;
        PushNodeTableSettings(Options());
        s.SetSelection(t, {row});
        QString table;
        MainWindowTest::TCoordsRefreshes refreshes(*program->CoordsForm());
        LoadSelectionModel(table, &refreshes);
        ASSERT_EQ(SelectedObjects.size(), 1);
        ASSERT_EQ(SelectedObjects[0].Rings.value(0).size(), 4);
    }
    void TearDown() override {
        Options() = savedOptions;
        bridge.Attach(nullptr);
        program.reset();
        host.Emulation().calls = nullptr;
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        parcels.Close();
    }
    // The three nodes named, the closing copy as the first; the tree shows them.
    void Name(const QStringList& Names) {
        TMyPoints& ring = SelectedObjects[0].Rings[0];
        for (int i = 0; i < 3; ++i)
            ring[i].Num = Names[i];
        ring[3].Num = Names[0];
        program->CoordsForm()->RefreshCoords();
    }
    // Chooses the first point in the tree and presses Item of its menu, as the user does; the
    // words of what it raises are what the user is shown.
    QString Press(const char* Item) {
        QTreeWidget* tree = program->CoordsForm()->Coords;
        QTreeWidgetItem* node = tree->topLevelItem(0);
        while (node && node->childCount() > 0)
            node = node->child(0);
        tree->setCurrentItem(node);
        TDataModule* module = program->DataModule1();
        emit module->CoordsPopupMenu->aboutToShow();
        QAction* action = module->CoordsPopupMenu->findChild<QAction*>(QLatin1String(Item));
        if (!action)
            for (QAction* a : module->CoordsPopupMenu->actions())
                if (a->objectName() == QLatin1String(Item))
                    action = a;
        EXPECT_TRUE(action && action->isEnabled()) << Item;
        if (!action)
            return QStringLiteral("no item");
        try {
            action->trigger();
        } catch (const ETerravox& E) {
            return E.Message();
        }
        return {};
    }
    int Stored() { return host.Session().RequireTable(QStringLiteral("Nodes"))->LiveRowCount(); }

    QTemporaryDir folder;
    TEditableParcels parcels;
    TOptionsSettings savedOptions;
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    GisSessionHost host;
    TCompanionBridge bridge;
    QStringList steps;
    TLoggingHost programHost{steps};
    std::unique_ptr<TProgram> program;
    QString nodes;
};

// Each name the column cannot hold, on any node of the object, refuses the whole object; the names
// that fit are all stored, and read back the same by GDAL.
TEST_F(NodePointSave, EveryNameIsReadByTheTablesColumnBeforeAnyIsStored) {
    const struct {
        QStringList Names;
        QString Refusal; // empty: stored
    } cases[] = {
        {{"1", "2", "абвгде"}, "«Наименование точки 3 контура 1»: текст длиннее 5 знаков (6)."},
        {{"日本", "2", "3"}, "«Наименование точки 1 контура 1»: знак «日» не может быть записан в кодировке Windows-1251."},
        {{"1", "", "3"}, "«Наименование точки 2 контура 1»: значение не указано."},
        {{"1", "2", "   "}, "«Наименование точки 3 контура 1»: значение не указано."},
        {{"1", "a\tb", "3"}, "«Наименование точки 2 контура 1»: текст содержит управляющий символ (код 9)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Names.join(QLatin1Char('|')).toStdString());
        Name(c.Names);
        EXPECT_EQ(Press("MenuSaveAllPoints"), c.Refusal);
        EXPECT_EQ(Stored(), 0);
    }
    // One point only: the chosen point's name is read the same way.
    Name({"абвгде", "2", "3"});
    EXPECT_EQ(Press("MenuSavePoint"), QStringLiteral("«Наименование точки 1 контура 1»: текст длиннее 5 знаков (6)."));
    EXPECT_EQ(Stored(), 0);

    Name({"абвгд", "т 2", "N-3"});
    EXPECT_EQ(Press("MenuSaveAllPoints"), QString());
    ASSERT_EQ(Stored(), 3);
    host.Session().Do(QStringLiteral("Commit Table Nodes"));
    EXPECT_EQ(GdalTexts(nodes, "Name"), QStringList({"абвгд", "т 2", "N-3"}));
}

// Every bad name of the declared field's kind, through the menu: refused, nothing stored.
TEST_F(NodePointSave, TheDeclaredFieldRefusesEveryBadValueOfItsKind) {
    const TFieldDecl& f = NodePointFields().Field(QStringLiteral("Coords"));
    for (const QString& bad : BadTextsOf(f.Rule)) {
        SCOPED_TRACE(bad.left(20).toStdString());
        Name({"1", bad, "3"});
        const QString said = Press("MenuSaveAllPoints");
        EXPECT_TRUE(said.startsWith(QStringLiteral("«Наименование точки 2 контура 1»"))) << said.toStdString();
        EXPECT_EQ(Stored(), 0);
    }
}

} // namespace
