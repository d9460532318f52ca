// The data module's menus: their state rules and what they send to the GIS.

#include "core/Errors.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/common/DataModuleDoubles.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Members are built in declaration order and destroyed in reverse, so the scope is created over a
// live Ui, and Recorder and then Module are destroyed while the scope still stands.
class DataModTest : public testing::Test {
protected:
    void SetUp() override {
        Recorder.Attach(Module);
        // The options are one global object that tests write to directly, for example FMethod in
        // the coordinates menu test. The copy taken here is put back in TearDown, so no test
        // inherits another's settings.
        FSaved = ::Options();
    }
    void TearDown() override {
        ::Options() = FSaved;
        // The global holds the address of an engine or fake owned by the fixture or by a test
        // body. It is cleared, along with the selection list, so the next test starts without a
        // pointer to a destroyed object.
        MapInfoApp = nullptr;
        SelectedObjects.clear();
    }

    TScriptedUiServices Ui;
    TUiServicesScope UiScope{Ui};
    TDataModule Module;
    TDataModuleRecorder Recorder;

private:
    TOptionsSettings FSaved;
};

} // namespace

// The caption names the layout that the next click would give, not the current one: after the
// first click the bar is horizontal and the item offers the vertical layout.
TEST_F(DataModTest, LayoutItemOffersTheOtherLayoutAndResizesTheWindow) {
    Module.MenuButtonsLayoutClick();
    EXPECT_TRUE(Recorder.Horizontal);
    EXPECT_EQ(Module.MenuButtonsLayout->text(), QStringLiteral("Вертикальное расположение панели"));
    Module.MenuButtonsLayoutClick();
    EXPECT_FALSE(Recorder.Horizontal);
    EXPECT_EQ(Module.MenuButtonsLayout->text(), QStringLiteral("Горизонтальное расположение панели"));
    // Each click sends the same three steps: flow direction, size, then the fit to the buttons.
    // The two sizes are one pair swapped, 572x72 and 72x572.
    EXPECT_EQ(Recorder.Calls, (QStringList{QStringLiteral("Flow horizontal"), QStringLiteral("Size 572x72"),
                                           QStringLiteral("FitToButtons"), QStringLiteral("Flow vertical"),
                                           QStringLiteral("Size 72x572"), QStringLiteral("FitToButtons")}));
}

TEST_F(DataModTest, ConstructionModesAreExclusive) {
    // N21 is checked before anything is triggered, so it is the default mode.
    EXPECT_TRUE(Module.N21->isChecked());
    Module.N11->trigger();
    EXPECT_TRUE(Module.N11->isChecked());
    EXPECT_FALSE(Module.N21->isChecked());
    Module.N21->trigger();
    EXPECT_TRUE(Module.N21->isChecked());
    EXPECT_FALSE(Module.N11->isChecked());
    // Two triggers give exactly two calls, so the item that loses its check mark sends no mode of
    // its own.
    EXPECT_EQ(Recorder.Calls, (QStringList{QStringLiteral("BuildMode 1"), QStringLiteral("BuildMode 2")}));
}

// The two options items differ only in the page they open, 0 or 1, and the two help items only in
// the topic they pass.
TEST_F(DataModTest, ItemsThatOpenOtherWindowsPassWhatTheyServe) {
    Module.Options->trigger();
    Module.Options2->trigger();
    Module.N1->trigger();
    Module.N10->trigger();
    EXPECT_EQ(Recorder.Calls,
              (QStringList{QStringLiteral("Options page 0"), QStringLiteral("Options page 1"),
                           QStringLiteral("Help 1 buttons"), QStringLiteral("Help 1 coords")}));
}

TEST_F(DataModTest, ItemsOfTheTreeAndOfOtherWindowsReachTheirWindow) {
    // The order of this list is the order of the expected log below. About and N12 share one
    // result, which is why ShowAbout stands there twice.
    for (QAction* item : {Module.Edit, Module.MenuSavePoint, Module.MenuSaveAllPoints, Module.MenuNodeTableReload,
                          Module.SaveCatalog, Module.About, Module.N12, Module.smRestore, Module.smMinimize,
                          Module.smExit})
        item->trigger();
    EXPECT_EQ(Recorder.Calls,
              (QStringList{QStringLiteral("EditSelectedNode"), QStringLiteral("SaveNodePoint"),
                           QStringLiteral("SaveAllNodePoints"), QStringLiteral("ReloadNodeTable"),
                           QStringLiteral("ShowSaveCatalog"), QStringLiteral("ShowAbout"), QStringLiteral("ShowAbout"),
                           QStringLiteral("ShowAllWindows"), QStringLiteral("HideAllWindows 1"),
                           QStringLiteral("CloseMainWindow")}));
    // The help of the tree's menu and of other windows goes to the main tool window's handler.
    Recorder.Calls.clear();
    // True means that a window took the request. The same call returns false in the test without
    // windows.
    EXPECT_TRUE(Module.Help(HelpCommandTopic, QStringLiteral("settings")));
    Module.ShowOptions(3);
    EXPECT_EQ(Recorder.Calls, (QStringList{QStringLiteral("Help 1 settings"), QStringLiteral("Options page 3")}));
}

// Before the windows exist, and after they are gone, the items do nothing and the tree's menu
// offers nothing to act on.
TEST(DataModWithoutWindows, ItemsDoNothingAndTheTreeMenuIsDisabled) {
    // This is a plain TEST without the fixture, so it sets up its own scripted services before the
    // module is created.
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    TDataModule module;
    TDataModuleRecorder gone;
    gone.Attach(module);
    // The recorder is attached first and then replaced by null in its three roles. Its log would
    // therefore show a call that still went to a window already taken away.
    module.SetToolBarHost(nullptr);
    module.SetCoordsTree(nullptr);
    module.SetProgram(nullptr);
    for (QAction* item : {module.N2, module.N21, module.N11, module.MenuButtonsLayout, module.MenuDeleteButton,
                          module.Options, module.Options2, module.N1, module.N10, module.About, module.N12,
                          module.Edit, module.MenuSavePoint, module.MenuSaveAllPoints, module.MenuNodeTableReload,
                          module.SaveCatalog, module.smRestore, module.smMinimize, module.smExit})
        item->trigger();
    module.MenuFindClick();
    EXPECT_FALSE(module.Help(HelpCommandTopic, QStringLiteral("settings")));
    EXPECT_TRUE(gone.Calls.isEmpty());
    module.CoordsPopupMenuPopup();
    EXPECT_FALSE(module.Edit->isEnabled());
    EXPECT_FALSE(module.MenuSavePoint->isEnabled());
    EXPECT_FALSE(module.SaveCatalog->isEnabled());
    int object = 7, ring = 7, point = 7;
    module.SelectedNodeNumbers(object, ring, point);
    // With no tree to ask, the kind is -1, the same value that the first row of the coordinates
    // menu table uses for no selected node.
    EXPECT_EQ(module.SelectedNodeKind(), -1);
    EXPECT_TRUE(ui.Messages.isEmpty());
}

TEST_F(DataModTest, ResetOfTheBarDeletesTheUserLayoutOnlyAfterOk) {
    QTemporaryDir dir;
    const QString custom = dir.filePath(QStringLiteral("customactions.ini"));
    Recorder.CustomFile = custom;
    // The file is created afresh in each pass, and Cancel comes first. The pass with Ok deletes
    // it, so the file is gone when the last part of the test begins.
    for (const TMsgResult answer : {TMsgResult::Cancel, TMsgResult::Ok}) {
        QFile f(custom);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        Recorder.Calls.clear();
        Ui.Messages.clear();
        // One answer is queued for the one question expected. The log and the messages are cleared
        // as well, so the checks see this pass alone.
        Ui.Answers = {answer};

        Module.MenuResetButtons->trigger();

        // A fatal check, because the lines below index the first message.
        ASSERT_EQ(Ui.Messages.size(), 1);
        EXPECT_EQ(Ui.Messages[0].Text,
                  QStringLiteral("Удалить все пользовательские настройки панели инструментов?"));
        EXPECT_EQ(Ui.Messages[0].Icon, TMsgIcon::Question);
        EXPECT_EQ(Ui.Messages[0].Buttons, TMsgButtons::OkCancel);
        const bool ok = answer == TMsgResult::Ok;
        // Cancel must leave the file and send nothing; Ok must remove it and then load the default
        // layout and refit the bar.
        EXPECT_EQ(QFile::exists(custom), !ok);
        EXPECT_EQ(Recorder.Calls,
                  (ok ? QStringList{QStringLiteral("Load defaultactions.ini"), QStringLiteral("FitToButtons")}
                      : QStringList{}));
    }
    // Without a user layout the reset still loads the default one.
    Recorder.Calls.clear();
    Ui.Answers = {TMsgResult::Ok};
    Module.MenuResetButtonsClick();
    EXPECT_EQ(Recorder.Calls,
              (QStringList{QStringLiteral("Load defaultactions.ini"), QStringLiteral("FitToButtons")}));
}

TEST_F(DataModTest, AddedButtonJoinsTheCategoryOfTheButtonUnderTheMouse) {
    QAction extend(QStringLiteral("&Продлить")), cut(QStringLiteral("Разрезать")),
        pack(QStringLiteral("Упаковать"));
    // Two categories are offered, and the click is placed in the first one. The dialog should open
    // on that category and list its two commands without the one from the other category.
    Recorder.Categories = {{QStringLiteral("Правка"), {&extend, &cut}}, {QStringLiteral("Таблицы"), {&pack}}};
    Recorder.PopupCategory = QStringLiteral("Правка");
    QList<QAction*>& appended = Recorder.Appended;
    for (const int answer : {int(QDialog::Rejected), int(QDialog::Accepted)}) {
        appended.clear();
        Recorder.Calls.clear();
        QStringList shown;
        // This replaces the modal run of the dialog, so no event loop is needed. The lambda refers
        // to shown and answer of the current pass, which is why each pass installs a new one
        // before the trigger.
        Module.ExecDialog = [&](QDialog& d) {
            // The cast holds only because the item triggered below runs a TAddButtonDialog;
            // another dialog sent through ExecDialog here would break it.
            auto& dialog = static_cast<TAddButtonDialog&>(d);
            shown << dialog.windowTitle() << dialog.Categories->currentItem()->text();
            for (int i = 0; i < dialog.Commands->count(); ++i)
                shown << dialog.Commands->item(i)->text();
            // Row 1 is the second command of the category, cut, so an accepted dialog must append
            // that action and not the first.
            dialog.Commands->setCurrentRow(1);
            return answer;
        };

        Module.MenuAddButton->trigger();

        // The first action's text is "&Продлить", but the list shows "Продлить": the mnemonic mark
        // is stripped for display.
        EXPECT_EQ(shown, (QStringList{QStringLiteral("Добавление кнопки на панель инструментов"),
                                      QStringLiteral("Правка"), QStringLiteral("Продлить"),
                                      QStringLiteral("Разрезать")}));
        EXPECT_EQ(appended, answer == QDialog::Accepted ? QList<QAction*>{&cut} : QList<QAction*>{});
        // The bar is refitted after either answer, even when no button was added.
        EXPECT_EQ(Recorder.Calls, QStringList{QStringLiteral("FitToButtons")});
    }
}

// Each row sets the node kind, the method option, the mode and the table, then opens the menu and
// checks captions and enabled states. The method matters for kinds 4 and 5: with kind 4, methods
// 0, 1 and 2 give the distance to the next, previous and base point.
TEST_F(DataModTest, CoordinatesMenuFollowsTheSelectedNode) {
    struct Case {
        int Kind;
        int Method;
        int Mode;
        const char* Table;
        const char* Edit;
        bool EditEnabled;
        const char* SavePoint;
        bool SavePointEnabled;
        bool FindEnabled;
    };
    const char* point = "Сохранить точку в таблицу узловых точек";
    // Kind 7 can be edited in the row with mode 1 but not in the one with mode 0. Kind 6 allows
    // neither editing nor saving the point, yet can still be found. The Cosmetic1 row is the one
    // with a selected node where finding is disabled.
    const Case cases[] = {
        {-1, 0, 0, "Parcels", "Изменить", false, point, false, false},
        {1, 0, 0, "Parcels", "Изменить наименование точки", true, point, true, true},
        {10, 0, 0, "Cosmetic1", "Изменить наименование точки", true, point, true, false},
        {2, 0, 0, "Parcels", "Изменить координату X точки", true, point, true, true},
        {3, 0, 0, "Parcels", "Изменить координату Y точки", true, point, true, true},
        {4, 0, 2, "Parcels", "Изменить расстояние до следующей точки", true, point, true, true},
        {4, 1, 2, "Parcels", "Изменить расстояние до предыдущей точки", true, point, true, true},
        {4, 2, 2, "Parcels", "Изменить расстояние до базовой точки", true, point, true, true},
        {5, 0, 2, "Parcels", "Изменить угол на текущей точке", true, point, true, true},
        {5, 1, 2, "Parcels", "Изменить угол от предыдущей линии", true, point, true, true},
        {5, 2, 2, "Parcels", "Изменить угол от опорной прямой", true, point, true, true},
        {7, 0, 1, "Parcels", "Изменить данные линии", true, "Сохранить точки линии в таблицу узловых точек",
         true, true},
        {7, 0, 0, "Parcels", "Изменить", false, point, true, true},
        {6, 0, 0, "Parcels", "Изменить", false, point, false, true},
    };
    // The same module serves every row, so the popup handler must also undo what the row before
    // left. The second row of kind 7, for instance, needs the point caption back after the line
    // caption.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.Kind << " method " << c.Method << " mode " << c.Mode);
        Recorder.NodeKind = c.Kind;
        Recorder.Mode = c.Mode;
        Recorder.Table = QString::fromLatin1(c.Table);
        ::Options().FMethod = c.Method;
        Module.CoordsPopupMenuPopup();
        EXPECT_EQ(Module.Edit->text(), QString::fromUtf8(c.Edit));
        EXPECT_EQ(Module.Edit->isEnabled(), c.EditEnabled);
        EXPECT_EQ(Module.MenuSavePoint->text(), QString::fromUtf8(c.SavePoint));
        EXPECT_EQ(Module.MenuSavePoint->isEnabled(), c.SavePointEnabled);
        EXPECT_EQ(Module.MenuSaveAllPoints->isEnabled(), c.Kind >= 0);
        EXPECT_EQ(Module.MenuFind->isEnabled(), c.FindEnabled);
    }
    // The two inputs are independent: the option alone decides the reload item, and the number of
    // nodes alone decides the catalog item. The four combinations would show a mix-up.
    for (const bool pointTable : {false, true}) {
        for (const int nodes : {0, 3}) {
            ::Options().FCheckBoxPointTable = pointTable;
            Recorder.Nodes = nodes;
            Module.CoordsPopupMenuPopup();
            EXPECT_EQ(Module.MenuNodeTableReload->isEnabled(), pointTable);
            EXPECT_EQ(Module.SaveCatalog->isEnabled(), nodes > 0);
        }
    }
}

// Only the item that changes the present state is enabled: restore while the windows are hidden,
// minimize while they are shown. Opening the menu also sends one KeepOnDeactivate in both states.
TEST_F(DataModTest, TrayMenuOffersTheOtherStateAndKeepsTheWindows) {
    for (const bool hidden : {false, true}) {
        Recorder.Hidden = hidden;
        Recorder.Calls.clear();
        Module.SystemMenuPopup();
        EXPECT_EQ(Module.smRestore->isEnabled(), hidden);
        EXPECT_EQ(Module.smMinimize->isEnabled(), !hidden);
        EXPECT_EQ(Recorder.Calls, QStringList{QStringLiteral("KeepOnDeactivate")});
    }
}

TEST_F(DataModTest, ExitTimerClosesTheMainWindowOnceFromTheEventLoop) {
    Module.ExitTimer->start();
    EXPECT_TRUE(Recorder.Calls.isEmpty()) << "not before the event loop runs";
    QElapsedTimer patience;
    patience.start();
    // The loop ends at the first recorded call. The limit of 30 seconds makes a timer that never
    // fires a failed check instead of a hang.
    while (Recorder.Calls.isEmpty() && patience.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // An inactive timer after its first shot means that the close request is not repeated.
    EXPECT_FALSE(Module.ExitTimer->isActive());
    EXPECT_EQ(Recorder.Calls, QStringList{QStringLiteral("CloseMainWindow")});
}

// --- "Показать объект на Карте"

class DataModFind : public DataModTest {
protected:
    // The base SetUp runs first to attach the recorder. The object number counts from 1 while the
    // list counts from 0, so object 2 is SelectedObjects[1], with row 9, and that is the row the
    // transcript expects.
    void SetUp() override {
        DataModTest::SetUp();
        MapInfoApp = &Gis;
        SelectedObjects.resize(2);
        SelectedObjects[0].SelectionRowID = 4;
        SelectedObjects[1].SelectionRowID = 9;
        Recorder.ObjectNumber = 2;
    }
    GisRecordingFake Gis;
};

TEST_F(DataModFind, ZoomsTheMapToTheObjectOfTheSelectedNode) {
    Module.MenuFind->trigger();
    // The order matters: redraw is off before the helper layer is added and comes on after it is
    // removed, so the layer is not drawn in between. Noselect keeps the query from becoming the
    // user's selection.
    Gis.ExpectTranscript({
        QStringLiteral("Do: Select * From Selection Where RowID = 9 Into TempSel Noselect"),
        QStringLiteral("Do: Close Table SelectionInfo(2)"),
        QStringLiteral("Do: Set Map Redraw Off"),
        QStringLiteral("Do: Add Map Layer TempSel"),
        QStringLiteral("Do: Set Map Zoom Entire Layer TempSel"),
        QStringLiteral("Do: Remove Map Layer TempSel"),
        QStringLiteral("Do: Close Table TempSel"),
        QStringLiteral("Do: Set Map Redraw On"),
    });
}

TEST_F(DataModFind, AFailedZoomStillClosesTheHelperTableAndRedrawsThenPassesTheError) {
    for (const char* failing :
         {"Add Map Layer TempSel", "Set Map Zoom Entire Layer TempSel", "Remove Map Layer TempSel"}) {
        SCOPED_TRACE(failing);
        // A new fake in each pass starts with an empty transcript and with only this pass's
        // command refused.
        GisRecordingFake gis;
        MapInfoApp = &gis;
        gis.RefuseDo(QString::fromLatin1(failing), QStringLiteral("Слой не найден"));
        EXPECT_THROW(Module.MenuFindClick(), EGisRefused);
        const QStringList t = gis.Transcript();
        ASSERT_GE(t.size(), 3);
        // The refused command must be third from the end. After a failed add or zoom, the removal
        // of the layer is thus not tried, and only the two clean-up commands follow.
        EXPECT_TRUE(t[t.size() - 3].startsWith(QStringLiteral("Do: ") + QString::fromLatin1(failing) +
                                               QStringLiteral(" -> [refused]")));
        EXPECT_EQ(t.mid(t.size() - 2), (QStringList{QStringLiteral("Do: Close Table TempSel"),
                                                    QStringLiteral("Do: Set Map Redraw On")}));
    }
}

// The handler is called directly, which goes past the disabled menu item. It must check the table
// itself and send nothing, not even the redraw commands.
TEST_F(DataModFind, CosmeticSelectionSendsNothingEvenFromTheShortcut) {
    Recorder.Table = QStringLiteral("Cosmetic1");
    Module.MenuFindClick();
    Gis.ExpectTranscript({});
}

TEST_F(DataModFind, TheEngineZoomsToTheObjectAndLeavesTablesAndLayersAsTheyWere) {
    GisSession engine;
    MapInfoApp = &engine;
    engine.Do(QStringLiteral("Create Table Parcels (Name Char(20))"));
    engine.Do(
        QStringLiteral("Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (0, 0) (10000, 10000)"));
    engine.Do(QStringLiteral("Insert Into Parcels (Name, Obj) Values (\"a\", CreatePoint(100, 100))"));
    engine.Do(QStringLiteral("Insert Into Parcels (Name, Obj) Values (\"b\", CreatePoint(9000, 7000))"));
    engine.Do(QStringLiteral("Map From Parcels"));
    const QString window = engine.Eval(QStringLiteral("FrontWindow()"));
    // The whole table is selected, so row 2 of the selection is also row 2 of the table, the point
    // at (9000, 7000).
    engine.Do(QStringLiteral("Select * From Parcels"));
    const QString layers = engine.Eval(QStringLiteral("MapperInfo(%1, 9)").arg(window));
    const QString tables = engine.Eval(QStringLiteral("NumTables()"));
    // The fixture's row numbers 4 and 9 do not exist in this table of two rows, so the selected
    // object is pointed at the second.
    SelectedObjects[1].SelectionRowID = 2;

    Module.MenuFindClick();

    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("MapperInfo(%1, 3)").arg(window)).toDouble(), 9000);
    EXPECT_DOUBLE_EQ(engine.Eval(QStringLiteral("MapperInfo(%1, 4)").arg(window)).toDouble(), 7000);
    EXPECT_EQ(engine.Eval(QStringLiteral("MapperInfo(%1, 9)").arg(window)), layers);
    EXPECT_EQ(engine.FindTable(QStringLiteral("TempSel")), nullptr);
    // Both rows are still selected, so finding one object did not replace the user's selection.
    EXPECT_EQ(engine.Eval(QStringLiteral("SelectionInfo(3)")), QStringLiteral("2"));
    // Fewer tables are accepted, because the command sequence also closes the table that
    // SelectionInfo(2) names.
    EXPECT_LE(engine.Eval(QStringLiteral("NumTables()")).toInt(), tables.toInt());
}
