// The main tool window among the program's other windows: the window messages, losing the
// foreground, hiding to the tray, staying on top, the window toggles, the map display mode, the
// bar's menu, its layout switch and its fit, all against the recording fake.

#include "mainwindow/WindowManagement.h"
#include "app/OptionsDlg.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/terravoxX.h"
#include "mainwindow/ButtonBar.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/Operations.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/mainwindow/HandedWindows.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// A window of the program that keeps a section named after it: its place and whether it is open.
class TSectionWindow final : public QWidget, public ISettingsSection {
public:
    void SaveSettings(TIniFile& Ini, bool Open) const override {
        WriteFramePlacement(Ini, objectName(), this, true);
        Ini.WriteBool(objectName(), objectName() + QStringLiteral("Open"), Open);
    }
};

// The fixture is the program's other windows for the main tool window: those the test adds.
class WindowManagement : public ::testing::Test, public IProgramWindows {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder.path()));
        SavedHelpFile = qApp->property("helpFile");
        Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        Gis.SetGlobalValue(QStringLiteral("Focused"), QStringLiteral("0"));
        Gis.AnswerVerbMatching(QRegularExpression(QStringLiteral("TableExists")), QStringLiteral("1"));
        Gis.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
        // The tracked tools hold the map display; a map in zoom mode is in front.
        Gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(), 15)"), QStringLiteral("1"));
        Gis.AnswerEval(QStringLiteral("FrontWindow()"), QStringLiteral("1"));
        MapInfoApp = &Gis;
    }
    void TearDown() override {
        Form.reset();
        Windows.clear();
        OptionsDlg.reset();
        qApp->setProperty("helpFile", SavedHelpFile);
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        qputenv("XDG_CONFIG_HOME", SavedConfig);
    }
    QWidget* Window(TProgramWindow Kind) const override {
        const auto it = Windows.find(Kind);
        return it == Windows.end() ? nullptr : it->second.get();
    }
    IOptionsDialog* OptionsDialog() const override { return OptionsDlg.get(); }
    QList<const ISettingsSection*> SettingsSections() const override {
        QList<const ISettingsSection*> sections;
        for (const auto& [name, window] : Windows)
            if (const auto* section = dynamic_cast<const ISettingsSection*>(window.get()))
                sections << section;
        return sections;
    }
    void Create(IAutomationTarget* Automation = nullptr) {
        TButtonsFormWindows windows = MainWindowTest::NoWindows(this);
        windows.Automation = Automation;
        Start(windows);
    }
    void Create(TDataModule* Module) {
        TButtonsFormWindows windows = MainWindowTest::NoWindows(this);
        windows.DataModule = Module;
        Start(windows);
    }
    void Start(TButtonsFormWindows& Windows) {
        Windows.SystemTray = false;
        Form = std::make_unique<TButtonsForm>(Windows);
        MapInfoApp = &Gis;
        MBApp = &Gis.Program();
        MBVars = &Gis.Program().MBGlobals();
    }
    // A window of the program that the main tool window reaches by its kind; its section is named
    // Name.
    QWidget* AddWindow(TProgramWindow Kind, const QString& Name, bool Shown) {
        auto w = std::make_unique<TSectionWindow>();
        w->setObjectName(Name);
        w->setWindowFlag(Qt::Tool);
        w->setGeometry(300, 200, 120, 80);
        if (Shown)
            w->show();
        QWidget* raw = w.get();
        Windows[Kind] = std::move(w);
        return raw;
    }
    QToolButton* Button(const char* Action) const {
        return Form->CategoryButtonsMain()->findChild<QToolButton*>(QStringLiteral("Button") +
                                                                    QLatin1String(Action));
    }
    QString SettingsFile() const {
        return QDir(Folder.path()).filePath(QStringLiteral("QARTO/5.0/terravox.ini"));
    }
    // A help file whose pages exist.
    void ProvideHelp() {
        ASSERT_TRUE(QDir(Folder.path()).mkpath(QStringLiteral("help")));
        for (const char* page : {"first.htm", "index.htm", "search.htm", "SQL.htm", "reports.htm"}) {
            QFile file(Folder.filePath(QStringLiteral("help/") + QLatin1String(page)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        qApp->setProperty("helpFile", Folder.filePath(QStringLiteral("terravox.chm")));
    }

    QTemporaryDir Folder;
    QByteArray SavedConfig;
    QVariant SavedHelpFile;
    GisRecordingFake Gis;
    TScriptedUiServices Ui;
    TUiServicesScope UiScope{Ui};
    std::map<TProgramWindow, std::unique_ptr<QWidget>> Windows;
    std::unique_ptr<TOptionsDlg> OptionsDlg;
    std::unique_ptr<TButtonsForm> Form;
};

// The layer window and the transformation wizard as the main tool window reaches them.
struct TTargets : IAutomationTarget {
    bool LayerWindowVisible() override { return LayerVisible; }
    void RefreshLayerList() override { ++Refreshed; }
    bool TransformPickPointDown() override { return PickPointDown; }
    bool LayerVisible = false;
    bool PickPointDown = false;
    int Refreshed = 0;
};

// --- Window messages

TEST_F(WindowManagement, LayersChangedRefreshesTheLayerWindowOnlyWhileItIsVisible) {
    TTargets targets;
    Create(&targets);
    for (const bool visible : {false, true}) {
        targets.Refreshed = 0;
        targets.LayerVisible = visible;
        DispatchWindowMessage(*Form, WM_MB_LAYERSCHANGED);
        EXPECT_EQ(targets.Refreshed, visible ? 1 : 0) << visible;
    }
    // Without a layer window nothing happens at all.
    Form.reset();
    Create();
    Gis.ClearTranscript();
    DispatchWindowMessage(*Form, WM_MB_LAYERSCHANGED);
    Gis.ExpectTranscript({});
}

TEST_F(WindowManagement, FrontWindowChangeRefreshesLayersAndHoldsTheDisplayWhilePickingAPoint) {
    TTargets targets;
    targets.LayerVisible = true;
    targets.PickPointDown = true;
    Create(&targets);
    const bool saved = GisChannel.TrackFrontWindow;
    GisChannel.TrackFrontWindow = true;
    for (const char* unit : {"XYunit", "AreaUnit", "DistUnit"})
        Gis.SetGlobalValue(QLatin1String(unit), QStringLiteral("m"));
    Form->FState = 341;
    Gis.ClearTranscript();
    DispatchWindowMessage(*Form, WM_MB_FRONTWINDOWCHANGED);
    GisChannel.TrackFrontWindow = saved;
    EXPECT_EQ(targets.Refreshed, 1);
    EXPECT_TRUE(Gis.ContainsInOrder(
        {QStringLiteral("Get: ActiveWindow -> 1"), QStringLiteral("Eval: MapperInfo(FrontWindow(), 15) -> 1"),
         QStringLiteral("Do: Set Map Display Position"), QStringLiteral("Get: XYunit -> m")}));
    EXPECT_EQ(Form->SavedMapDisplay(), 1);
}

TEST_F(WindowManagement, RehookAfterAHostDialogAndRestoreAfterHiding) {
    Create();
    Form->StartServing();
    QWidget* reports = AddWindow(TProgramWindow::fmReports, QStringLiteral("fmReports"), true);
    Form->show();
    // A GIS dialog takes the deactivation handler away; the message that ends it puts it back.
    DispatchWindowMessage(*Form, WM_MB_REHOOKDEACTIVATE);
    ASSERT_TRUE(Form->DeactivateHooked());
    BeginHostDialog(Form->winId());
    EXPECT_FALSE(Form->DeactivateHooked());
    DispatchWindowMessage(*Form, WM_MB_REHOOKDEACTIVATE);
    EXPECT_TRUE(Form->DeactivateHooked());
    // The end of the dialog posts that message to the window itself.
    BeginHostDialog(Form->winId());
    EndHostDialog();
    EXPECT_FALSE(Form->DeactivateHooked());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(Form->DeactivateHooked());

    Form->HideAllWindows(false);
    ASSERT_TRUE(Form->HiddenToTray());
    EXPECT_FALSE(reports->isVisible());
    DispatchWindowMessage(*Form, WM_MB_RESTOREWINDOWS);
    EXPECT_FALSE(Form->HiddenToTray());
    EXPECT_TRUE(reports->isVisible());
    EXPECT_FALSE(Form->isMinimized());
    // Shown already: the message changes nothing.
    Gis.ClearTranscript();
    DispatchWindowMessage(*Form, WM_MB_RESTOREWINDOWS);
    Gis.ExpectTranscript({});
}

// --- Losing the foreground, help, the tray

TEST_F(WindowManagement, DeactivationAfterHelpKeepsTheWindowsOnceThenHidesThem) {
    Create();
    ProvideHelp();
    QWidget* coords = AddWindow(TProgramWindow::CoordsForm, QStringLiteral("CoordsForm"), true);
    Form->show();
    Form->ApplicationHelp(1, QStringLiteral("reports"));
    ASSERT_EQ(Ui.OpenedUrls.size(), 1);
    EXPECT_TRUE(Ui.OpenedUrls[0].toLocalFile().endsWith(QStringLiteral("/help/reports.htm")));
    EXPECT_TRUE(Form->KeepOnDeactivate());

    Gis.ClearTranscript();
    Form->ApplicationDeactivate();
    Gis.ExpectTranscript({QStringLiteral("Get: ActiveWindow -> 1"), QStringLiteral("Get: Focused -> 0")});
    EXPECT_FALSE(Form->KeepOnDeactivate());
    EXPECT_TRUE(coords->isVisible());
    EXPECT_FALSE(Form->HiddenToTray());

    // Another application took the foreground.
    Gis.ClearTranscript();
    Form->ApplicationDeactivate();
    Gis.ExpectTranscript({QStringLiteral("Get: ActiveWindow -> 1"), QStringLiteral("Get: Focused -> 0"),
                          QStringLiteral("Get: ActiveWindow -> 1"), QStringLiteral("Set: SelfIconic=F")});
    EXPECT_TRUE(Form->HiddenToTray());
    EXPECT_FALSE(coords->isVisible());

    // The GIS taking the focus keeps everything as it is.
    Form->ShowAllWindows();
    Gis.SetGlobalValue(QStringLiteral("Focused"), QStringLiteral("1"));
    Form->ApplicationDeactivate();
    EXPECT_FALSE(Form->HiddenToTray());
    EXPECT_TRUE(coords->isVisible());
}

TEST_F(WindowManagement, DeactivationWithTheCompanionProgramGoneDoesNothing) {
    Create();
    Form->show();
    MBVars = nullptr;
    Form->ApplicationDeactivate();
    Form->HideAllWindows(true);
    EXPECT_FALSE(Form->HiddenToTray());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_FALSE(Form->isMinimized());
}

TEST_F(WindowManagement, HelpCommandsAndTheMissingHelpFile) {
    Create();
    qApp->setProperty("helpFile", Folder.filePath(QStringLiteral("terravox.chm")));
    Ui.Messages.clear(); // what creating the window said (no session bus here)
    // Without the help folder the user is told so; nothing fails and nothing opens.
    EXPECT_NO_THROW(Form->ApplicationHelp(3, QString()));
    EXPECT_TRUE(Ui.OpenedUrls.isEmpty());
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_EQ(Ui.Messages[0].Text, QStringLiteral("Справочная система не установлена: папка справки \"") +
                                       Folder.filePath(QStringLiteral("help")) +
                                       QStringLiteral("\" не найдена."));
    ProvideHelp();
    const struct {
        int command;
        const char* data;
        const char* page;
    } cases[] = {{1, "SQL", "help/SQL.htm"},
                 {3, "", "help/first.htm"},
                 {257, "nothing", "help/index.htm"},
                 {1, "no such keyword", "help/index.htm"},
                 {261, "", "help/search.htm"}};
    for (const auto& c : cases) {
        Ui.OpenedUrls.clear();
        Form->ApplicationHelp(c.command, QString::fromUtf8(c.data));
        ASSERT_EQ(Ui.OpenedUrls.size(), 1) << c.command;
        EXPECT_TRUE(Ui.OpenedUrls[0].toLocalFile().endsWith(QLatin1String(c.page))) << c.command;
    }
    Ui.OpenedUrls.clear();
    Form->ApplicationHelp(2, QString());
    EXPECT_TRUE(Ui.OpenedUrls.isEmpty());
}

TEST_F(WindowManagement, TrayClickTogglesExactlyTheWindowsThatWereVisible) {
    Create();
    Form->show();
    QWidget* reports = AddWindow(TProgramWindow::fmReports, QStringLiteral("fmReports"), true);
    QWidget* library = AddWindow(TProgramWindow::fmQueryLibrary, QStringLiteral("fmQueryLibrary"), false);
    QWidget* splash = AddWindow(TProgramWindow::fmSplash, QStringLiteral("fmSplash"), true);
    ASSERT_NE(Form->JvTrayIcon(), nullptr);
    EXPECT_EQ(Form->JvTrayIcon()->Hint(), QStringLiteral("Терравокс для MapInfo"));

    Gis.ClearTranscript();
    Form->JvTrayIcon()->Click();
    EXPECT_TRUE(Gis.ContainsInOrder({QStringLiteral("Set: SelfIconic=T")}));
    EXPECT_TRUE(Form->HiddenToTray());
    EXPECT_FALSE(reports->isVisible());
    EXPECT_FALSE(library->isVisible());
    EXPECT_TRUE(splash->isVisible());
    // No tray on this desktop: the main tool window stays reachable, minimised.
    EXPECT_TRUE(Form->isMinimized());

    Form->JvTrayIcon()->Click();
    EXPECT_FALSE(Form->HiddenToTray());
    EXPECT_TRUE(reports->isVisible());
    EXPECT_FALSE(library->isVisible());
    EXPECT_FALSE(Form->isMinimized());
    EXPECT_TRUE(Form->isVisible());

    // The caption's minimise button hides as the tray does.
    qobject_cast<QToolButton*>(Form->JvCaptionButtonMin())->click();
    EXPECT_TRUE(Form->HiddenToTray());
    EXPECT_FALSE(reports->isVisible());
}

TEST_F(WindowManagement, WindowsHiddenToTheTrayAreSavedAsOpenAtClose) {
    Create();
    Form->show();
    AddWindow(TProgramWindow::fmReports, QStringLiteral("fmReports"), true);
    AddWindow(TProgramWindow::rfmReference, QStringLiteral("rfmReference"), false);
    Form->HideAllWindows(true);
    Form->close();
    TIniFile ini(SettingsFile());
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("fmReports"), QStringLiteral("fmReportsOpen"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("rfmReference"), QStringLiteral("rfmReferenceOpen"), true));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("fmReports"), QStringLiteral("ClientWidth"), 0), 120);
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("FormMP"), QStringLiteral("Left"))); // no such window
}

// Each window writes its own section at the close: the place written is the frame's corner, the
// client's size beside it.
TEST_F(WindowManagement, WindowsWriteTheirOwnSectionsByTheirFrames) {
    Create();
    Form->show();
    QWidget* plan = AddWindow(TProgramWindow::FormMP, QStringLiteral("FormMP"), true);
    QApplication::processEvents();
    const QPoint frame = plan->frameGeometry().topLeft();
    const QSize client = plan->size();
    Form->close();
    TIniFile ini(SettingsFile());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormMP"), QStringLiteral("Left"), -1), frame.x());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormMP"), QStringLiteral("Top"), -1), frame.y());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("FormMP"), QStringLiteral("ClientWidth"), -1), client.width());
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("FormMP"), QStringLiteral("FormMPOpen"), false));
}

TEST_F(WindowManagement, OptionsBaseLineButtonFollowsTheMapAndIsReleasedWithTheTool) {
    Create();
    OptionsDlg = std::make_unique<TOptionsDlg>(Options());
    // The base line is in use: its group is enabled.
    OptionsDlg->findChild<QRadioButton*>(QStringLiteral("rbMethod3"))->setChecked(true);
    auto* pick = OptionsDlg->findChild<QToolButton*>(QStringLiteral("SpeedButton1"));
    ASSERT_NE(pick, nullptr);
    pick->setChecked(true);
    Form->ReleaseToolButton();
    EXPECT_FALSE(pick->isChecked());

    const bool saved = GisChannel.TrackFrontWindow;
    GisChannel.TrackFrontWindow = true;
    for (const char* unit : {"XYunit", "AreaUnit", "DistUnit"})
        Gis.SetGlobalValue(QLatin1String(unit), QStringLiteral("m"));
    for (const bool map : {false, true}) {
        Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), map ? QStringLiteral("1") : QStringLiteral("0"));
        DispatchWindowMessage(*Form, WM_MB_FRONTWINDOWCHANGED);
        EXPECT_EQ(pick->isEnabled(), map);
    }
    GisChannel.TrackFrontWindow = saved;
}

// --- Staying on top

TEST_F(WindowManagement, TopmostIsReleasedAndRestoredOnTheWindowsThatExist) {
    Create();
    Form->show();
    QWidget* coords = AddWindow(TProgramWindow::CoordsForm, QStringLiteral("CoordsForm"), true);
    QWidget* transform = AddWindow(TProgramWindow::TransformDlg, QStringLiteral("TransformDlg"), false);
    QWidget* other = AddWindow(TProgramWindow::SaveCoords, QStringLiteral("SaveCoords"), true); // not in the list
    other->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    other->show();
    const QPoint at = coords->pos();

    Form->ReleaseTopmost();
    for (QWidget* w : {static_cast<QWidget*>(Form.get()), coords, transform})
        EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << w->objectName().toStdString();
    EXPECT_TRUE(other->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(Form->isVisible());
    EXPECT_TRUE(coords->isVisible());
    EXPECT_FALSE(transform->isVisible());
    EXPECT_EQ(coords->pos(), at);

    Form->RestoreTopmost();
    for (QWidget* w : {static_cast<QWidget*>(Form.get()), coords, transform})
        EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << w->objectName().toStdString();
    EXPECT_EQ(coords->pos(), at);
    EXPECT_TRUE(coords->isVisible());
    EXPECT_FALSE(transform->isVisible());
}

// --- Window toggles

TEST_F(WindowManagement, ToggleActionsShowAndHideTheirWindowsAndTellWhatTheyWillDo) {
    Create();
    QWidget* reports = AddWindow(TProgramWindow::fmReports, QStringLiteral("fmReports"), false);
    Form->StartServing();
    QAction* action = Form->Action(QStringLiteral("ActionReports"));
    EXPECT_EQ(action->toolTip(), QStringLiteral("Показать окно \"Отчеты\""));
    Button("ActionRotatedRect")->click();
    ASSERT_TRUE(Form->Action(QStringLiteral("ActionRotatedRect"))->isChecked());

    action->trigger();
    EXPECT_TRUE(reports->isVisible());
    EXPECT_EQ(action->toolTip(), QStringLiteral("Скрыть окно \"Отчеты\""));
    EXPECT_FALSE(Form->Action(QStringLiteral("ActionRotatedRect"))->isChecked()); // the tool button popped up
    action->trigger();
    EXPECT_FALSE(reports->isVisible());
    EXPECT_EQ(action->toolTip(), QStringLiteral("Показать окно \"Отчеты\""));

    // A window that does not exist yet: the toggle only releases the tool button.
    Form->Action(QStringLiteral("ActionMP"))->trigger();
    EXPECT_EQ(Form->HelpKeyword(), QStringLiteral("first"));
}

// The boundary-plan and zones toggles name their windows in the hint as well (toggling itself is
// the reports case above).
TEST_F(WindowManagement, DocumentWindowTogglesNameTheirWindows) {
    Create();
    const struct {
        const char* action;
        TProgramWindow kind;
        const char* window;
        const char* title;
    } cases[] = {
        {"ActionMP", TProgramWindow::FormMP, "FormMP", "Межевой план в XML"},
        {"ActionZone", TProgramWindow::FormMainZones, "FormMainZones",
         "Территориальные зоны и зоны с особыми условиями использования территорий в XML"},
    };
    for (const auto& c : cases)
        AddWindow(c.kind, QString::fromUtf8(c.window), false);
    Form->StartServing();
    for (const auto& c : cases) {
        QAction* action = Form->Action(QString::fromUtf8(c.action));
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(action->toolTip(), QStringLiteral("Показать окно \"") + title + QLatin1Char('"'));
    }
}

// --- Map display mode

TEST_F(WindowManagement, MapDisplayIsHeldAndRestored) {
    Create();
    const struct {
        const char* mode;
        int saved;
        const char* restore;
    } cases[] = {
        {"0", 0, "Do: Set Map Display Scale"}, {"1", 1, "Do: Set Map Display Zoom"}, {"2", -1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        MapInfoApp = &Gis;
        Form = std::make_unique<TButtonsForm>(MainWindowTest::NoWindows());
        MBApp = &Gis.Program();
        MBVars = &Gis.Program().MBGlobals();
        GisRecordingFake local;
        MapInfoApp = &local;
        local.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(), 15)"), QLatin1String(c.mode));
        local.AnswerEval(QStringLiteral("FrontWindow()"), QStringLiteral("0"));
        local.AnswerEval(QStringLiteral("FrontWindow()"), QStringLiteral("3"));
        Form->HoldMapDisplay();
        EXPECT_EQ(Form->SavedMapDisplay(), c.saved);
        Form->RestoreMapDisplay(); // no window in front
        Form->RestoreMapDisplay();
        Form->RestoreMapDisplay(); // every later restore applies the mode again
        QStringList expected = {QStringLiteral("Eval: MapperInfo(FrontWindow(), 15) -> ") +
                                QLatin1String(c.mode)};
        if (c.restore) {
            expected << QStringLiteral("Do: Set Map Display Position")
                     << QStringLiteral("Eval: FrontWindow() -> 0")
                     << QStringLiteral("Eval: FrontWindow() -> 3") << QLatin1String(c.restore)
                     << QStringLiteral("Eval: FrontWindow() -> 3") << QLatin1String(c.restore);
        }
        local.ExpectTranscript(expected);
        Form.reset();
    }
}

// --- The bar's menu, layout switch and fit

TEST_F(WindowManagement, BarMenuFixesTheButtonAndStartsTheToolSticky) {
    TDataModule module;
    Create(&module);
    EXPECT_FALSE(Form->ToolBarPopupMenuPopup(nullptr));

    ASSERT_TRUE(Form->ToolBarPopupMenuPopup(Button("ActionOrthoRegion")));
    EXPECT_TRUE(module.N21->isVisible());
    EXPECT_TRUE(module.N3->isVisible());
    EXPECT_EQ(Form->BarTag(), 130);

    Form->Action(QStringLiteral("ActionFindAttr"))->setEnabled(false);
    ASSERT_TRUE(Form->ToolBarPopupMenuPopup(Button("ActionFindAttr")));
    EXPECT_FALSE(module.N2->isEnabled());
    ASSERT_TRUE(Form->ToolBarPopupMenuPopup(Button("ActionUndo")));
    EXPECT_FALSE(module.N2->isEnabled()); // Tag 0 starts nothing

    ASSERT_TRUE(Form->ToolBarPopupMenuPopup(Button("ActionRotatedRect")));
    EXPECT_FALSE(module.N21->isVisible());
    EXPECT_FALSE(module.N11->isVisible());
    EXPECT_TRUE(module.N2->isEnabled());
    EXPECT_EQ(module.N2->data().toInt(), 120);
    EXPECT_EQ(Form->PopupButtonItem(), Button("ActionRotatedRect"));
    module.N2->trigger();
    EXPECT_EQ(OperationCodeOf(Form->FState), ocRotatedRect);
    EXPECT_TRUE(Form->FStickyButton);
    EXPECT_TRUE(Form->Action(QStringLiteral("ActionRotatedRect"))->isChecked());

    module.N11->trigger();
    EXPECT_EQ(Form->BuildMode(), 1);
}

// The module outlives the window: once the window is gone its menus reach nothing.
TEST_F(WindowManagement, TheBarMenuReachesTheWindowOnlyWhileItExists) {
    TDataModule module;
    Create(&module);
    module.N11->trigger();
    EXPECT_EQ(Form->BuildMode(), 1);
    Form.reset();
    EXPECT_EQ(module.ToolBarHost(), nullptr);
    module.N21->trigger();
    module.SystemMenuPopup();
    EXPECT_FALSE(module.smRestore->isEnabled());
}

TEST_F(WindowManagement, BarMenuAddsAndDeletesButtonsInTheCategoryUnderTheMouse) {
    TDataModule module;
    Create(&module);
    ASSERT_TRUE(Form->ToolBarPopupMenuPopup(Button("ActionGrid")));
    module.MenuDeleteButton->trigger();
    EXPECT_EQ(Button("ActionGrid"), nullptr);
    EXPECT_FALSE(Form->ButtonLayout().Categories[3].Items.contains(QStringLiteral("ActionGrid")));
    EXPECT_NE(Button("ActionShowNodes"), nullptr);

    // The dialog opens on the category of the button and appends the chosen command there.
    ASSERT_TRUE(Form->ToolBarPopupMenuPopup(Button("ActionPicket")));
    QString shownCategory;
    module.ExecDialog = [&](QDialog& Dialog) {
        auto& dialog = static_cast<TAddButtonDialog&>(Dialog);
        shownCategory = dialog.Categories->currentItem()->text();
        for (int i = 0; i < dialog.Commands->count(); ++i)
            if (dialog.Commands->item(i)->text() == QStringLiteral("Сетка ДКК"))
                dialog.Commands->setCurrentRow(i);
        return int(QDialog::Accepted);
    };
    module.MenuAddButton->trigger();
    EXPECT_EQ(shownCategory, QStringLiteral("Создание"));
    EXPECT_EQ(Form->ButtonLayout().Categories[3].Items.last(), QStringLiteral("ActionBublik"));
    EXPECT_NE(Button("ActionBublik"), nullptr);
}

// A disabled button under the mouse gets the shadow frame on the regular colour; an enabled one
// the thin frame.
TEST_F(WindowManagement, BarButtonsArePaintedByTheirState) {
    TDataModule module; // the pictures of the buttons
    Create(&module);
    Form->show();
    QToolButton* enabled = Button("ActionMergeTables");
    QToolButton* disabled = Button("ActionPoint");
    Form->Action(QStringLiteral("ActionPoint"))->setEnabled(false);
    disabled->setAttribute(Qt::WA_UnderMouse, true);
    const QImage on = enabled->grab().toImage();
    const QImage off = disabled->grab().toImage();
    EXPECT_EQ(on.pixelColor(1, 1), QColor(0xDB, 0xAD, 0x64));
    EXPECT_EQ(off.pixelColor(1, 1), GetShadowColor(QColor(0xF7, 0xF6, 0xEE), -50));
    EXPECT_EQ(off.pixelColor(3, 12), QColor(0xF7, 0xF6, 0xEE));
}

TEST_F(WindowManagement, HorizontalLayoutRoundTrip) {
    TDataModule module;
    Create(&module);
    Form->show();
    EXPECT_GT(Form->height(), Form->width());
    module.MenuButtonsLayout->trigger();
    EXPECT_TRUE(Form->HorizontalLayout());
    EXPECT_GT(Form->width(), Form->height());
    EXPECT_EQ(module.MenuButtonsLayout->text(), QStringLiteral("Вертикальное расположение панели"));
    Form->close();
    EXPECT_TRUE(TIniFile(SettingsFile())
                    .ReadBool(QStringLiteral("ButtonsForm"), QStringLiteral("HorizontalLayout"), false));

    // The next start comes up horizontal and switches back.
    Form.reset();
    MapInfoApp = &Gis;
    Create(&module);
    Form->show();
    EXPECT_TRUE(Form->HorizontalLayout());
    EXPECT_GT(Form->width(), Form->height());
    module.MenuButtonsLayout->trigger();
    EXPECT_FALSE(Form->HorizontalLayout());
    EXPECT_GT(Form->height(), Form->width());
    EXPECT_EQ(module.MenuButtonsLayout->text(), QStringLiteral("Горизонтальное расположение панели"));
}

TEST_F(WindowManagement, FitToButtonsTakesTheUnionOfTheCategories) {
    Create();
    Form->show();
    const auto check = [&](const char* Label) {
        SCOPED_TRACE(Label);
        QRect u;
        for (QWidget* c :
             Form->CategoryButtonsMain()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            u |= c->geometry();
        const int strip = Form->JvCaptionButtonMin()->parentWidget()->height();
        if (Form->HorizontalLayout()) {
            EXPECT_EQ(Form->width(), u.width() + 1);
            EXPECT_EQ(Form->height(), u.height() + 3 + strip);
        } else {
            EXPECT_EQ(Form->width(), u.width());
            EXPECT_EQ(Form->height(), u.height() + 1 + strip);
        }
        for (QToolButton* b : Form->CategoryButtonsMain()->findChildren<QToolButton*>())
            EXPECT_TRUE(Form->rect().contains(QRect(b->mapTo(Form.get(), QPoint(0, 0)), b->size())));
    };
    Form->FitToButtons();
    check("vertical");
    const int full = Form->height();
    Form->SetCategoryCollapsed(2, true);
    check("editing collapsed");
    EXPECT_LT(Form->height(), full);
    EXPECT_EQ(Button("ActionExtension"), nullptr);
    Form->SetCategoryCollapsed(2, false);
    EXPECT_EQ(Form->height(), full);
    Form->SetHorizontalLayout(true);
    check("horizontal");
}

TEST(ButtonShadowColor, LowersTheLightnessOnTheWindowsScale) {
    const QColor regular(0xF7, 0xF6, 0xEE);
    const QColor shadow = GetShadowColor(regular, -50);
    EXPECT_NEAR(shadow.lightnessF() * 240, regular.lightnessF() * 240 - 50, 1);
    EXPECT_NEAR(shadow.hslHueF(), regular.toHsl().hslHueF(), 0.01);
    EXPECT_EQ(GetShadowColor(QColor(10, 10, 10), -50), QColor(0, 0, 0));
}

} // namespace
