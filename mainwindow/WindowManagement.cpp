/*
 * Manages the program's windows as one set: keeps them on top, hides them to the tray and brings
 * them back, toggles single ones, and opens help and options. A change of the application's state
 * passes through the GIS wait gate and ends either in RestoreTopmost or in ApplicationDeactivate,
 * which may call HideAllWindows. HideAllWindows and ShowAllWindows share FHiddenToTray and
 * FHiddenWindows, and the event handlers and SaveWindowPlacements read the flag to tell a window
 * put away with the others from one the user closed. The nested TDataModuleLink gives the data
 * module the same functions and edits the button layout for it.
 */
#include "WindowManagement.h"

#include "ButtonsForm.h"
#include "Operations.h"
#include "OptionsDialog.h"
#include "CoordsServices.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "core/SettingsFile.h"
#include "frame/DataMod.h"
#include "frame/ExceptionReport.h"
#include "frame/OptionsModel.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/terravoxX.h"
#include "platform/gis/dbus/GisWaitGate.h"
#include "widgets/HelpAccess.h"
#include "widgets/WindowPlacement.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <utility>


namespace {

// A handler run from the event loop: its failure is reported, not thrown into Qt.
template <class F> void Reported(F&& Step) {
    try {
        Step();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

// Ties a bar action to the window it shows and hides. Action is compared as Latin-1 text, while
// Title is decoded as UTF-8.
struct TToggle {
    const char* Action;
    TProgramWindow Window;
    const char* Title; // the window's name in the hint; nullptr: the hint stays the caption
};

// Searched by ToggledWindowOf, WatchToggledWindows and eventFilter. A row without a title still
// toggles its window, but its hint is never touched.
const TToggle Toggles[] = {
    {"ActionCoordsForm", TProgramWindow::CoordsForm, "Координаты и сообщения"},
    {"ActionLayerInfo", TProgramWindow::fmLayerInfo, "Управление слоями+"},
    {"ActionMP", TProgramWindow::FormMP, "Межевой план в XML"},
    {"ActionReference", TProgramWindow::rfmReference, nullptr},
    {"ActionQueryLibrary", TProgramWindow::fmQueryLibrary, "Библиотека запросов"},
    {"ActionReports", TProgramWindow::fmReports, "Отчеты"},
    {"ActionZone", TProgramWindow::FormMainZones,
     "Территориальные зоны и зоны с особыми условиями использования территорий в XML"},
};

// Shown is the state the window has now, so the text names the opposite step: a visible window
// gets the hint that offers to hide it.
QString WindowHint(const char* Title, bool Shown) {
    return (Shown ? QStringLiteral("Скрыть окно \"") : QStringLiteral("Показать окно \"")) +
           QString::fromUtf8(Title) + QLatin1Char('"');
}

// Changes a window's stay-on-top flag without moving it, sizing it, showing it or taking the focus.
void SetOnTop(QWidget* W, bool AOnTop) {
    SetStaysOnTop(W, AOnTop);
}

// Leaves out short-lived windows such as menus and tool tips: ShowAllWindows would otherwise put a
// stale one back on the screen.
bool Hideable(QWidget* W) {
    switch (W->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::SplashScreen:
        return false;
    default:
        return true;
    }
}

// The application's "helpFile" property wins over the built-in name. The result is always an
// absolute path.
QString HelpFileName() {
    QString file;
    if (QCoreApplication* app = QCoreApplication::instance())
        file = app->property("helpFile").toString();
    if (file.isEmpty())
        file = StartupText::HelpFile;
    QFileInfo info(file);
    // A relative name is taken from the program's folder, since the current directory can be any
    // other.
    if (info.isRelative())
        info.setFile(QCoreApplication::applicationDirPath() + QLatin1Char('/') + file);
    return info.absoluteFilePath();
}

// The help itself, without the bookkeeping of the help handler. Nothing opens when help is not
// installed; the user was told so.
void ShowHelp(int Command, const QString& Data, const std::function<bool()>& RequireHelpFile) {
    // Command 1 opens the page named by Data, so "first" gives first.htm, the page command 3 opens
    // without looking at Data. Command 257 looks Data up as a keyword and 261 opens the search
    // with no text. Any other command does nothing and does not check for the help file either.
    switch (Command) {
    case 1:
        if (RequireHelpFile())
            ShowHelpTopic(HelpFileName(), Data + QStringLiteral(".htm"));
        break;
    case 3:
        if (RequireHelpFile())
            ShowHelpTopic(HelpFileName(), QStringLiteral("first.htm"));
        break;
    case 257:
        if (RequireHelpFile())
            ShowHelpKeyword(HelpFileName(), Data);
        break;
    case 261:
        if (RequireHelpFile())
            SearchHelpText(HelpFileName(), QString());
        break;
    default:
        break;
    }
}

} // namespace

int TitleBarHeight(const QWidget* W) {
    if (W && W->isWindow()) {
        // The distance from the frame's top to the client's top: a frame at 100 with its client at
        // 130 gives 30. It is 0 while the window has no frame, and then the style's value below
        // decides.
        const int framed = W->geometry().top() - W->frameGeometry().top();
        // Two or three pixels are a border, not a title bar.
        if (framed > 8)
            return framed;
    }
    const QStyle* style = W ? W->style() : QApplication::style();
    // At least 24, also when there is no style or the style reports a smaller height.
    return std::max(style ? style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, W) : 0, 24);
}

// Placement carries the frame's top left corner but the client's width and height. The rectangle
// is moved down by the title height for the check and up again for PlaceWindow: with a title of
// 24, a top of 100 is checked as 124 and, if nothing had to move, placed at 100.
void RestoreFramePlacement(QWidget* W, const QRect& Placement) {
    if (!W)
        return;
    // Available areas leave out task bars and panels, so a title bar is not judged reachable when
    // it lies beneath one.
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    // The client lies below the title bar; only the title bar's reach is judged here.
    const int title = TitleBarHeight(W);
    const QRect client =
        KeepTitleBarOnScreen(Placement.translated(0, title), areas, title);
    PlaceWindow(W, client.left(), client.top() - title, client.width(), client.height());
}

const QList<TProgramWindow>& TopmostWindowOrder() {
    using W = TProgramWindow;
    // ReleaseTopmost and RestoreTopmost both walk this list from front to back, so a change of
    // order here changes the order in which the flags are set.
    static const QList<TProgramWindow> order = {
        W::TransformDlg,  W::FormMP,       W::FormMainZones, W::fmReports,     W::fmQueryLibrary,
        W::rfmReference,  W::fmLayerInfo,  W::CoordsForm,    W::ButtonsForm,   W::ToolWin2,
        W::ToolWin,       W::TeodolitForm2, W::PackDlg,      W::MergeDlg,      W::ChangeProjDlg,
        W::ImportMIFDlg,  W::ExportMIFDlg, W::fmSplash};
    return order;
}

// No value means that the action does not toggle a window.
std::optional<TProgramWindow> ToggledWindowOf(const QString& ActionName) {
    for (const TToggle& t : Toggles)
        if (ActionName == QLatin1String(t.Action))
            return t.Window;
    return std::nullopt;
}

// --- Tray icon

TTrayIcon::TTrayIcon(const QIcon& Icon, const QString& Hint, QMenu* Menu, QObject* Parent, bool SystemTray)
    : QObject(Parent), FHint(Hint), FMenu(Menu) {
    // Without a tray no icon is created. The object stays usable: SetActive just records the flag
    // and InTray answers false, which makes HideAllWindows minimise the main window instead of
    // hiding it.
    if (!SystemTray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FSystemIcon = new QSystemTrayIcon(Icon, this);
    FSystemIcon->setToolTip(Hint);
    if (Menu)
        FSystemIcon->setContextMenu(Menu);
    // Just the plain click counts. Opening the context menu or a double click also raises this
    // signal and must not toggle the windows.
    connect(FSystemIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger)
            Click();
    });
}

void TTrayIcon::SetActive(bool AActive) {
    FActive = AActive;
    if (FSystemIcon)
        FSystemIcon->setVisible(AActive);
}

// Both halves matter: an icon that exists but is switched off gives the user no way back to hidden
// windows.
bool TTrayIcon::InTray() const {
    return FSystemIcon && FActive;
}

void TTrayIcon::Click() {
    if (OnClick)
        OnClick();
}

// --- The main tool window's window management

QWidget* TButtonsForm::ProgramWindow(TProgramWindow Kind) const {
    // The form answers for itself, so its own kind works even when no program windows were handed
    // over; other kinds then give null.
    if (Kind == TProgramWindow::ButtonsForm)
        return const_cast<TButtonsForm*>(this);
    return FWindows.Program ? FWindows.Program->Window(Kind) : nullptr;
}

IOptionsDialog* TButtonsForm::OptionsDialog() const {
    return FWindows.Program ? FWindows.Program->OptionsDialog() : nullptr;
}

void TButtonsForm::ReleaseTopmost() {
    for (const TProgramWindow kind : TopmostWindowOrder())
        SetOnTop(ProgramWindow(kind), false);
}

void TButtonsForm::RestoreTopmost() {
    for (const TProgramWindow kind : TopmostWindowOrder())
        SetOnTop(ProgramWindow(kind), true);
}

void TButtonsForm::HideAllWindows(bool AIconic) {
    // A second call while hidden would rebuild FHiddenWindows from what is visible then and lose
    // the first set. The GIS must be reachable because the next step writes one of its globals.
    if (!MapInfoApp || !MapBasicReachable() || FHiddenToTray)
        return;
    // True when the user asked for it by the caption button or the tray icon, false when the
    // program merely lost the foreground.
    MBVars->SetGlobal(MBGlobal::SelfIconic, MBFlagTF(AIconic));
    // The splash window belongs to nobody and keeps to itself.
    QWidget* splash = ProgramWindow(TProgramWindow::fmSplash);
    // Records just the windows visible now, so one the user had closed before stays closed after
    // ShowAllWindows.
    FHiddenWindows.clear();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != splash && Hideable(w))
            FHiddenWindows << w;
    // Set before the first hide: the Hide events reach eventFilter, which leaves the toggle hints
    // alone only while this flag is set.
    FHiddenToTray = true;
    // Without a tray the main tool window stays within reach as a minimised window: restoring it
    // brings everything back.
    const bool tray = FTrayIcon && FTrayIcon->InTray();
    for (const QPointer<QWidget>& w : std::as_const(FHiddenWindows)) {
        if (w == this && !tray)
            showMinimized();
        else
            w->hide();
    }
}

void TButtonsForm::ShowAllWindows() {
    if (!FHiddenToTray)
        return;
    // The list is taken over and emptied first, so events raised while the windows appear find the
    // hidden state already ended.
    const QList<QPointer<QWidget>> windows = std::exchange(FHiddenWindows, {});
    // Cleared before any window is shown: eventFilter then updates the hints on the Show events,
    // and changeEvent does not ask for another restore when the main window leaves its minimised
    // state.
    FHiddenToTray = false;
    for (const QPointer<QWidget>& w : windows) {
        // A window destroyed while it was hidden has left a null pointer in the list.
        if (!w)
            continue;
        // The main window was minimised rather than hidden if there was no tray; show() alone
        // would leave it minimised.
        if (w->isMinimized())
            w->showNormal();
        else
            w->show();
    }
    RestoreTopmost();
}

void TButtonsForm::JvCaptionButtonMinClick() {
    HideAllWindows(true);
}

void TButtonsForm::JvTrayIconClick() {
    // Decided by the flag and not by the main window's visibility, since without a tray that
    // window is minimised and not hidden.
    if (FHiddenToTray)
        ShowAllWindows();
    else
        HideAllWindows(true);
}

void TButtonsForm::ApplicationDeactivate() {
    // Reading the focus global needs a reachable GIS, and a form being destroyed must not start
    // hiding windows.
    if (!MapInfoApp || !MapBasicReachable() || FDestroying)
        return;
    // The GIS taking the focus, or a help page the user asked for, keeps the windows.
    if (MBVars->GetGlobal(MBGlobal::Focused).trimmed() == QLatin1String("1") || FKeepOnDeactivate) {
        RestoreTopmost();
        // The permission is used up here: the next loss of the foreground hides the windows again
        // unless the GIS has the focus.
        FKeepOnDeactivate = false;
        return;
    }
    HideAllWindows(false);
}

bool TButtonsForm::RequireHelpFile() const {
    // The compiled help has its pages in a folder beside it here: without the folder there is no
    // help, which is a message for the user and not a failure of the program.
    return CheckHelpInstalled(HelpFileName());
}

void TButtonsForm::ApplicationHelp(int Command, const QString& Data) {
    if (FDestroying)
        return;
    // Set before help opens, because the help window may take the foreground while the call below
    // is still running.
    FKeepOnDeactivate = true;
    ShowHelp(Command, Data, [this] { return RequireHelpFile(); });
}

// With the handlers removed help still opens, but FKeepOnDeactivate is not set.
void TButtonsForm::Help(int Command, const QString& Data) {
    if (FHelpHooked)
        ApplicationHelp(Command, Data);
    else
        ShowHelp(Command, Data, [this] { return RequireHelpFile(); });
}

void TButtonsForm::InstallApplicationHandlers() {
    // Calling this again just sets the flags anew. The connection below is made once per form,
    // guarded by the "stateWatched" property, because RemoveApplicationHandlers clears the flags
    // and leaves the connection standing.
    FDeactivateHooked = true;
    FHelpHooked = true;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || property("stateWatched").toBool())
        return;
    setProperty("stateWatched", true);
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState State) {
        // Losing the foreground asks the GIS: a change that comes while a call to it waits, or
        // while start-up paints its first windows, is acted on after that, in its order.
        GisWaitGate::Run([self = QPointer<TButtonsForm>(this), State] {
            // The gate may run this later, when the form is already gone.
            if (!self)
                return;
            // Coming to the foreground restores the topmost flags whether or not the hook is set.
            // The hook is read here, when the step runs, so removing it in the meantime still
            // stops a waiting deactivation.
            if (State == Qt::ApplicationActive)
                Reported([self] { self->RestoreTopmost(); });
            else if (self->FDeactivateHooked)
                Reported([self] { self->ApplicationDeactivate(); });
        });
    });
}

void TButtonsForm::RemoveApplicationHandlers() {
    FDeactivateHooked = false;
    FHelpHooked = false;
}

void TButtonsForm::WMRestoreWindows() {
    ShowAllWindows();
}

// Sets the deactivation hook alone; FHelpHooked keeps whatever value it has.
void TButtonsForm::WMRehookDeactivate() {
    FDeactivateHooked = true;
}

void TButtonsForm::WMLayersChanged() {
    Reported([this] {
        if (FWindows.Automation && FWindows.Automation->LayerWindowVisible())
            FWindows.Automation->RefreshLayerList();
    });
}

void TButtonsForm::HoldMapDisplay() {
    // The answer uses the numbers of RestoreMapDisplay: 0 scale, 1 zoom, 2 position.
    const int m = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("MapperInfo(FrontWindow(), 15)")).trimmed());
    // The map already holds its position, so nothing is changed and an earlier saved mode stays.
    if (m == 2)
        return;
    // Stored before the statement below replaces the mode. With 1 saved, RestoreMapDisplay later
    // sets the zoom display again.
    FSavedMapDisplay = m;
    MapInfoApp->Do(QStringLiteral("Set Map Display Position"));
}

void TButtonsForm::RestoreMapDisplay() {
    // -1 stands for no saved mode.
    if (FSavedMapDisplay == -1)
        return;
    // The statements below name no window, so they need a front window to act on.
    if (StrToIntStrict(MapInfoApp->Eval(QStringLiteral("FrontWindow()")).trimmed()) <= 0)
        return;
    switch (FSavedMapDisplay) {
    case 0:
        MapInfoApp->Do(QStringLiteral("Set Map Display Scale"));
        break;
    case 1:
        MapInfoApp->Do(QStringLiteral("Set Map Display Zoom"));
        break;
    case 2:
        MapInfoApp->Do(QStringLiteral("Set Map Display Position"));
        break;
    default:
        break;
    }
}

QAbstractButton* TButtonsForm::OptionsBaseLineButton() const {
    // The dialog is known here just by its interface, so the cast finds its widget side and the
    // button is looked up by object name. Null when either is absent, which callers must check.
    auto* options = dynamic_cast<QWidget*>(OptionsDialog());
    return options ? options->findChild<QAbstractButton*>(QStringLiteral("SpeedButton1")) : nullptr;
}

void TButtonsForm::ShowOptions(int Page) {
    IOptionsDialog* dialog = OptionsDialog();
    if (!dialog)
        return;
    // The mark sits on the button itself, so repeated calls connect it once, while the button of a
    // newly created dialog would be connected afresh.
    if (QAbstractButton* pick = OptionsBaseLineButton(); pick && !pick->property("wired").toBool()) {
        pick->setProperty("wired", true);
        connect(pick, &QAbstractButton::clicked, this, [this] {
            if (MBApp)
                Reported([this] { FRunner->ToolButtonClick(160, TToolSource::BaseLineButton); });
        });
    }
    // The callback stores the direction and sets the flow before FitToButtons, which has to
    // measure the bar as it is laid out by then.
    dialog->ShowModal(Page, FHorizontalLayout, [this](bool AHorizontal) {
        FHorizontalLayout = AHorizontal;
        SetBarFlow(AHorizontal);
        FitToButtons();
    });
}

void TButtonsForm::SetOptionsBaseLine(const QString& X1, const QString& Y1, const QString& X2,
                                      const QString& Y2) {
    auto* dialog = dynamic_cast<QWidget*>(OptionsDialog());
    if (!dialog)
        return;
    // The order pairs each edit with its text: Edit1 and Edit2 take the first point, Edit3 and
    // Edit4 the second.
    const char* const edits[] = {"Edit1", "Edit2", "Edit3", "Edit4"};
    const QString texts[] = {X1, Y1, X2, Y2};
    for (int i = 0; i < 4; ++i)
        if (auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(edits[i])))
            edit->setText(texts[i]);
    // The pick may come after the dialog closed, and a closed dialog reloads its edits from the
    // settings: the line goes into them as an edit change would, and is drawn again.
    if (dialog->isVisible())
        return;
    // Read as the dialog reads its fields: a line the texts do not give whole is not stored.
    TOptionsInputs In;
    In.BaseLineX1 = X1;
    In.BaseLineY1 = Y1;
    In.BaseLineX2 = X2;
    In.BaseLineY2 = Y2;
    double Line[4];
    // A true result means the texts were refused. Leaving here, before any setting is assigned,
    // keeps the old line whole instead of mixing old and new coordinates.
    if (ReadBaseLine(In, Line[0], Line[1], Line[2], Line[3]))
        return;
    TOptionsSettings& settings = Options();
    settings.FBaseLineX1 = Line[0];
    settings.FBaseLineY1 = Line[1];
    settings.FBaseLineX2 = Line[2];
    settings.FBaseLineY2 = Line[3];
    if (ICoordsForm* coords = FRunner->Context().CoordsForm)
        coords->ShowBaseLine();
}

void TButtonsForm::ReleaseToolButton() {
    // F1 leads to the start page again until the mouse passes over another button.
    FHelpKeyword = QStringLiteral("first");
    if (QAbstractButton* pick = OptionsBaseLineButton())
        pick->setChecked(false);
    QAction* checked = FToolGroup ? FToolGroup->checkedAction() : nullptr;
    // This action stays checked, and the early return also leaves the keyboard focus where it is.
    if (checked && checked->objectName() == QLatin1String("ActionFixNumberPoints"))
        return;
    if (checked)
        checked->setChecked(false);
    // The ancestor check limits this to widgets inside the bar; a focus elsewhere is not
    // disturbed.
    if (FBar)
        if (QWidget* focused = FBar->focusWidget(); focused && FBar->isAncestorOf(focused))
            focused->clearFocus();
}

void TButtonsForm::ToggleWindow(TProgramWindow Window) {
    QWidget* w = ProgramWindow(Window);
    if (!w)
        return;
    // Comes before the change so that the event filter already sees this Show or Hide and turns
    // the hint round.
    WatchToggledWindows();
    w->setVisible(!w->isVisible());
}

void TButtonsForm::WatchToggledWindows() {
    for (const TToggle& t : Toggles) {
        QWidget* w = ProgramWindow(t.Window);
        // May be called any number of times: windows that do not exist yet are passed over and
        // picked up by a later call, and those already watched are not given the filter again.
        if (!w || !t.Title || w->property("hintWatched").toBool())
            continue;
        w->setProperty("hintWatched", true);
        w->installEventFilter(this);
        // The starting hint comes from the present state; later ones come from eventFilter.
        Action(QLatin1String(t.Action))->setToolTip(WindowHint(t.Title, w->isVisible()));
    }
}

void TButtonsForm::SaveWindowPlacements() {
    if (!FWindows.Program)
        return;
    TIniFile ini(SettingsFilePath());
    // One replacement of the file for all the sections written here; each window writes its own.
    ini.BeginUpdate();
    for (const ISettingsSection* section : FWindows.Program->SettingsSections()) {
        const auto* w = dynamic_cast<const QWidget*>(section);
        bool open = w && w->isVisible();
        // Hidden to the tray with the others, it is open all the same.
        for (const QPointer<QWidget>& hidden : std::as_const(FHiddenWindows))
            open = open || (FHiddenToTray && hidden == w);
        section->SaveSettings(ini, open);
    }
    ini.EndUpdate();
}

void TButtonsForm::CreateTrayIcon() {
    QIcon icon;
    TDataModule* module = FDataModule;
    if (module && module->SystemIcons.Count() > 0)
        icon = module->SystemIcons.Icon(0);
    // Draws a simple plus sign when the data module has no icon, so that the tray entry is still
    // visible.
    if (icon.isNull()) {
        QPixmap pm(16, 16);
        pm.fill(QColor(0xD2, 0xE6, 0xFF));
        QPainter p(&pm);
        p.setPen(QColor(0x30, 0x50, 0x90));
        // The outline runs from pixel 0 to 15, the outermost pixels of the 16 by 16 picture; a
        // width of 16 would put its right and bottom lines outside.
        p.drawRect(0, 0, 15, 15);
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("+"));
        icon = QIcon(pm);
    }
    FTrayIcon =
        new TTrayIcon(icon, StartupText::AppTitle, module ? module->SystemMenu : nullptr, this, FWindows.SystemTray);
    // The click arrives from the event loop, so a failure while talking to the GIS is reported
    // here.
    FTrayIcon->OnClick = [this] { Reported([this] { JvTrayIconClick(); }); };
    FTrayIcon->SetActive(true);
}

// --- Events

void TButtonsForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Layout is applied on the first show alone; coming back from the tray must not reset the
    // bar's size.
    if (FShownOnce)
        return;
    FShownOnce = true;
    if (FDataModule) {
        FDataModule->ApplyButtonsLayout(FHorizontalLayout);
        return;
    }
    SetBarFlow(FHorizontalLayout);
    FitToButtons();
}

// The restore is queued so that it runs after this event is finished, as it shows windows, this
// one among them. If something else has restored them by then, ShowAllWindows returns at once.
void TButtonsForm::changeEvent(QEvent* Event) {
    QWidget::changeEvent(Event);
    // Without a tray the minimised main tool window is the way back.
    if (Event->type() == QEvent::WindowStateChange && FHiddenToTray && !isMinimized() && isVisible())
        QMetaObject::invokeMethod(
            this, [this] { ShowAllWindows(); }, Qt::QueuedConnection);
}

void TButtonsForm::mouseMoveEvent(QMouseEvent* Event) {
    FHelpKeyword = QStringLiteral("first");
    QWidget::mouseMoveEvent(Event);
}

void TButtonsForm::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_F1) {
        Reported([this] { Help(HelpCommandTopic, FHelpKeyword); });
        return;
    }
    QWidget::keyPressEvent(Event);
}

void TButtonsForm::BarMouseMove(const QPoint& Pos) {
    // Set first, so a gap between buttons leads to the start page. FBarTag is not reset there and
    // keeps the last button's tag.
    FHelpKeyword = QStringLiteral("first");
    auto* button = FBar ? qobject_cast<QToolButton*>(FBar->childAt(Pos)) : nullptr;
    QAction* action = button ? button->defaultAction() : nullptr;
    if (!action)
        return;
    const int tag = action->data().toInt();
    const TBarAction* known = FindBarAction(action->objectName());
    // An action without a help keyword of its own uses its tag as one: tag 130 gives "130".
    FHelpKeyword = known && !known->HelpKeyword.isEmpty() ? known->HelpKeyword : QString::number(tag);
    FBarTag = tag;
}

bool TButtonsForm::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
    case QEvent::ContextMenu:
        if (Watched == FBar) {
            // The event's position is in the bar's own coordinates, as childAt expects. A click
            // beside the buttons opens no menu but is still consumed.
            auto* e = static_cast<QContextMenuEvent*>(Event);
            auto* button = qobject_cast<QToolButton*>(FBar->childAt(e->pos()));
            if (ToolBarPopupMenuPopup(button) && FDataModule)
                FDataModule->ToolBarPopupMenu->popup(e->globalPos());
            return true;
        }
        break;
    case QEvent::MouseMove:
        // The position is relative to the widget that got the event, often a button, and must be
        // mapped to the bar before BarMouseMove looks for the child there.
        if (auto* w = qobject_cast<QWidget*>(Watched); w && FBar && (w == FBar || FBar->isAncestorOf(w)))
            BarMouseMove(w->mapTo(FBar, static_cast<QMouseEvent*>(Event)->position().toPoint()));
        break;
    case QEvent::Enter:
        // A widget without mouse tracking sends no move events while no mouse button is down, so
        // entering a button counts as a move to its centre.
        if (auto* b = qobject_cast<QToolButton*>(Watched); b && FBar && FBar->isAncestorOf(b))
            BarMouseMove(b->mapTo(FBar, b->rect().center()));
        break;
    case QEvent::Show:
    case QEvent::Hide:
        // The toggle actions tell what they will do; hiding everything to the tray changes nothing.
        if (!FHiddenToTray)
            for (const TToggle& t : Toggles)
                if (t.Title && Watched == ProgramWindow(t.Window))
                    Action(QLatin1String(t.Action))
                        ->setToolTip(WindowHint(t.Title, Event->type() == QEvent::Show));
        break;
    default:
        break;
    }
    return QWidget::eventFilter(Watched, Event);
}

bool TButtonsForm::ToolBarPopupMenuPopup(QToolButton* Button) {
    // Remembered for the menu commands that follow: PopupButtonCategoryIndex, AppendButton and
    // DeletePopupButton work on this button. A click beside the buttons stores null, which turns
    // them into no-ops.
    FPopupButtonItem = Button;
    if (!Button)
        return false;
    QAction* action = Button->defaultAction();
    const int t = action ? action->data().toInt() : 0;
    if (TDataModule* module = FDataModule) {
        module->N3->setVisible(t == 130);
        module->N21->setVisible(t == 130);
        module->N11->setVisible(t == 130);
        // N2 takes over the tag of the clicked button, and the next line its enabled state; a tag
        // of 0, as for a button without an action, leaves it disabled.
        module->N2->setData(t);
        module->N2->setEnabled(action && action->isEnabled() && t > 0);
    }
    FBarTag = t;
    return true;
}

// The form's side of IToolBarHost. It holds a plain reference and reaches private members of the
// form, so the form must outlive it; UnlinkDataModule takes it out of the data module.
class TButtonsForm::TDataModuleLink final : public IToolBarHost {
public:
    explicit TDataModuleLink(TButtonsForm& Form) : F(Form) {}

    void ToolButtonClick(QAction* Item) override {
        if (!MBApp || !Item)
            return;
        // The command is chosen by the number in the item's data, so an item without data runs as
        // 0.
        Reported([this, Item] { F.FRunner->ToolButtonClick(Item->data().toInt(), TToolSource::PopupMenu); });
    }
    void SetBuildMode(int Mode) override { F.FBuildMode = Mode; }
    bool HorizontalLayout() const override { return F.FHorizontalLayout; }
    void SetHorizontalLayout(bool AHorizontal) override { F.FHorizontalLayout = AHorizontal; }
    void SetBarFlow(bool AHorizontal) override { F.SetBarFlow(AHorizontal); }
    // The same two sides swapped: 572 by 72 lying, 72 by 572 standing.
    QSize LayoutSize(bool AHorizontal) const override { return AHorizontal ? QSize(572, 72) : QSize(72, 572); }
    void SetClientSize(QSize Size) override { F.resize(Size); }
    void FitToButtons() override { F.FitToButtons(); }
    QString CustomLayoutFile() const override { return F.FCustomLayoutFile; }
    QString DefaultLayoutFile() const override { return F.FDefaultLayoutFile; }
    void LoadButtonLayout(const QString& FileName) override { F.LoadButtonLayout(FileName); }
    QString SelectedTable() const override { return F.FSelectedTable; }
    bool HiddenToTray() const override { return F.FHiddenToTray; }
    void KeepOnDeactivate() override { F.FKeepOnDeactivate = true; }
    void ShowAllWindows() override { F.ShowAllWindows(); }
    void HideAllWindows(bool Iconic) override { F.HideAllWindows(Iconic); }
    void CloseMainWindow() override { F.close(); }
    void ShowOptions(int Page) override {
        Reported([this, Page] { F.ShowOptions(Page); });
    }
    void Help(int Command, const QString& Keyword) override { F.Help(Command, Keyword); }
    QString MainHelpKeyword() const override { return F.FHelpKeyword; }
    QList<TButtonCategory> ActionCategories() const override {
        // The action manager's categories: those of the built-in bar, where every action but one
        // has its button, with the actions in the manager's order.
        const TButtonLayout builtIn = BuiltInLayout();
        QList<TButtonCategory> categories;
        for (const TBarCategory& c : builtIn.Categories) {
            TButtonCategory category{c.Caption, {}};
            // Walking BarActions instead of the category's own items is what gives the manager's
            // order. ActionBublik is placed by its category's caption, so renaming that category
            // would drop it from the list.
            for (const TBarAction& a : BarActions())
                if (c.Items.contains(a.Name) ||
                    (a.Name == QLatin1String("ActionBublik") && c.Caption == QStringLiteral("Создание")))
                    category.Actions << F.Action(a.Name);
            categories << category;
        }
        return categories;
    }
    QString PopupButtonCategory() const override {
        const int c = F.PopupButtonCategoryIndex();
        return c < 0 ? QString() : F.FLayout.Categories[c].Caption;
    }
    void AppendButton(QAction* Item) override {
        const int c = F.PopupButtonCategoryIndex();
        if (c < 0 || !Item)
            return;
        // The layout stores object names, not actions; the bar is then rebuilt from it.
        F.FLayout.Categories[c].Items << Item->objectName();
        F.BuildBar();
    }
    void DeletePopupButton() override {
        const int c = F.PopupButtonCategoryIndex();
        if (c < 0)
            return;
        // The button's place in its category: several buttons may carry the same action.
        QLayout* grid = F.FPopupButtonItem->parentWidget()->layout();
        // Relies on the grid holding one entry per name, in the order of Items. With items A, B, A
        // and the menu opened on the last button, index 2 is removed and the first A stays.
        int index = -1;
        for (int i = 0; grid && i < grid->count(); ++i)
            if (grid->itemAt(i)->widget() == F.FPopupButtonItem)
                index = i;
        QStringList& items = F.FLayout.Categories[c].Items;
        // If grid and list do not agree, nothing is deleted.
        if (index < 0 || index >= items.size())
            return;
        items.removeAt(index);
        // Dropped before the rebuild, so a further delete finds no button and does nothing.
        F.FPopupButtonItem = nullptr;
        F.BuildBar();
    }

private:
    TButtonsForm& F;
};

std::unique_ptr<IToolBarHost> TButtonsForm::MakeDataModuleLink() {
    return std::make_unique<TDataModuleLink>(*this);
}

void TButtonsForm::UnlinkDataModule() {
    // Clears the host just when it is still this form's link; a host set by someone else since
    // then stays.
    if (FDataModule && FModuleLink && FDataModule->ToolBarHost() == FModuleLink.get())
        FDataModule->SetToolBarHost(nullptr);
}

int TButtonsForm::PopupButtonCategoryIndex() const {
    if (!FPopupButtonItem || !FPopupButtonItem->parentWidget())
        return -1;
    const QString panel = FPopupButtonItem->parentWidget()->objectName();
    bool ok = false;
    // The number follows the 8 letters of "Category": "Category3" gives 3. Without a number, or
    // with one beyond the current categories, the result is -1, so callers can index
    // FLayout.Categories with any result that is not negative.
    const int c = panel.startsWith(QLatin1String("Category")) ? panel.mid(8).toInt(&ok) : -1;
    return ok && c >= 0 && c < FLayout.Categories.size() ? c : -1;
}
