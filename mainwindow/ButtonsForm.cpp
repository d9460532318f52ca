#include "ButtonsForm.h"
#include "core/ValueRefused.h"

#include "gislink/MapBasicText.h"

#include "BasicOperations.h"
#include "CoordsServices.h"
#include "NodeNumbers.h"
#include "NodeTools.h"
#include "Operations.h"
#include "SelectionLoader.h"
#include "StateMachine.h"
#include "DocumentServices.h"
#include "ReportsServices.h"
#include "TablesServices.h"
#include "Undo.h"
#include "WindowManagement.h"
#include "WindowSteps.h"

#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/SelectionTypes.h"
#include "core/SettingsFile.h"
#include "frame/DataMod.h"
#include "frame/ExceptionReport.h"
#include "frame/ProgramEnd.h"
#include "frame/ToolPictures.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/WindowMessagesBus.h"
#include "gislink/terravoxX.h"
#include "platform/gis/GisDeferred.h"
#include "widgets/WindowPlacement.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QVBoxLayout>


namespace {

const QString Section = QStringLiteral("ButtonsForm");

QString ProgramFolder() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// The fix and grid buttons reach the bar as the operations do, through the runner's context.
class TNodeNumberButtons final : public INodeNumberHost {
public:
    TNodeNumberButtons(const TOperationContext& Context, QString& HelpKeyword, QString& SelectedTable)
        : FContext(Context), FHelpKeyword(HelpKeyword), FSelectedTable(SelectedTable) {}
    QString ProgramFolder() const override { return ::ProgramFolder(); }
    void SetHelpKeyword(const QString& Keyword) override { FHelpKeyword = Keyword; }
    void ClearBarSelection() override {
        if (FContext.ClearBarSelection)
            FContext.ClearBarSelection();
    }
    void SetSelectedTable(const QString& Table) override { FSelectedTable = Table; }
    void ReleaseToolButton() override {
        if (FContext.ReleaseToolButton)
            FContext.ReleaseToolButton();
    }

private:
    const TOperationContext& FContext;
    QString& FHelpKeyword;
    QString& FSelectedTable;
};

// The refreshes after a selection load: the transformation wizard, the step of the operation in
// progress and the coordinates window.
class TSelectionRefreshes final : public ISelectionLoadHost {
public:
    TSelectionRefreshes(TButtonsForm& Form, ITransformDlg* Transform, ICoordsForm* Coords, const QString& Loaded,
                        QString& SelectedTable)
        : FForm(Form), FTransform(Transform), FCoords(Coords), FLoaded(Loaded), FSelectedTable(SelectedTable) {}
    void UpdateSelectionSource() override {
        if (FTransform)
            FTransform->UpdateSelectionSource();
    }
    // The step reads the table of the selection it runs on.
    void ProcessSelection() override {
        FSelectedTable = FLoaded;
        FForm.Machine().ProcessReportedSelection();
    }
    int State() override { return FForm.FState; }
    void LoadPointNames() override {
        if (FCoords)
            FCoords->LoadPointNames();
    }
    void CoordsBox1Change() override {
        if (FCoords)
            FCoords->CoordsBox1Change();
    }

private:
    TButtonsForm& FForm;
    ITransformDlg* FTransform;
    ICoordsForm* FCoords;
    const QString& FLoaded;
    QString& FSelectedTable;
};

// The actions that stay enabled at creation while no map is in front.
const char* const NoMapActions[] = {
    "ActionCoordsForm", "ActionPackTables",     "ActionMergeTables", "ActionChangeProj",   "ActionImportMIF",
    "ActionExportMIF",  "ActionLayerInfo",      "ActionReference",   "ActionQueryLibrary", "ActionTransform",
    "ActionReports",    "ActionMasterResponse", "ActionMP",          "ActionZone"};

// Runs a shut-down step whose failure must not stop the rest.
template <class F> void Quietly(F&& Step) {
    try {
        Step();
    } catch (...) {
    }
}

// Button size and the width of the vertical caption strip of a category.
constexpr int ButtonSize = 23;
constexpr int CaptionStrip = 16;
// Buttons per row of the vertical bar, per column of the horizontal one.
constexpr int ButtonsAcross = 2;
// Height of the strip that carries the extra minimise button.
constexpr int CaptionButtonHeight = 10;
// The bar's regular button colour and the frame of enabled buttons.
constexpr QRgb RegularButtonColor = 0xF7F6EE;
constexpr QRgb FrameColor = 0xDBAD64;

// A category of the bar: a gradient panel with its caption written upwards along the left edge
// (vertical flow) or plainly along the top (horizontal flow). A click on the caption collapses or
// expands the category.
class TCategoryPanel final : public QWidget {
public:
    TCategoryPanel(const TBarCategory& Category, bool AHorizontal, std::function<void()> AToggle,
                   QWidget* Parent)
        : QWidget(Parent), FCategory(Category), FHorizontal(AHorizontal), FToggle(std::move(AToggle)) {
        setAutoFillBackground(false);
        setMouseTracking(true);
        QFont f = font();
        f.setBold(true);
        setFont(f);
    }
    QRect CaptionRect() const {
        return FHorizontal ? QRect(0, 0, width(), CaptionStrip) : QRect(0, 0, CaptionStrip, height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, FHorizontal ? 0 : width(), FHorizontal ? height() : 0);
        g.setColorAt(0, QColor(FCategory.Color));
        g.setColorAt(1, QColor(FCategory.GradientColor));
        p.fillRect(rect(), g);
        if (FHorizontal) {
            p.drawText(CaptionRect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       FCategory.Caption);
            return;
        }
        p.save();
        p.translate(0, height());
        p.rotate(-90);
        p.drawText(QRect(0, 0, height(), CaptionStrip), Qt::AlignCenter, FCategory.Caption);
        p.restore();
    }
    void mouseReleaseEvent(QMouseEvent* Event) override {
        if (Event->button() == Qt::LeftButton && CaptionRect().contains(Event->position().toPoint()) &&
            FToggle)
            FToggle();
    }

private:
    TBarCategory FCategory;
    bool FHorizontal;
    std::function<void()> FToggle;
};

// A button of the bar. A disabled one under the mouse gets the regular button colour with a
// shadow frame and its picture greyed; every other one a thin frame.
class TBarButton final : public QToolButton {
    // Its own class name lets the accessible factory below come before the one of tool buttons.
    Q_OBJECT
public:
    TBarButton(int AImageIndex, QWidget* Parent) : QToolButton(Parent), FImageIndex(AImageIndex) {}

protected:
    void paintEvent(QPaintEvent* Event) override {
        QToolButton::paintEvent(Event);
        QPainter p(this);
        const QRect inner = rect().adjusted(1, 1, -1, -1);
        const QAction* action = defaultAction();
        if (action && !action->isEnabled()) {
            if (!underMouse() || FImageIndex < 0 || icon().isNull())
                return;
            p.setBrush(QColor(RegularButtonColor));
            p.setPen(GetShadowColor(QColor(RegularButtonColor), -50));
            p.drawRect(inner.adjusted(0, 0, -1, -1));
            const QSize image = iconSize();
            const QPixmap grey = icon().pixmap(image, QIcon::Disabled);
            p.drawPixmap(image.height() / 2 - 4, image.width() / 4, grey);
            return;
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QColor(FrameColor));
        p.drawRect(inner.adjusted(0, 0, -1, -1));
    }

private:
    int FImageIndex;
};

// What a screen reader reaches of a bar button: its press is the click, which runs the command,
// also for the buttons that stay down while their tool runs (a checkable button's own accessible
// action only flips it).
class TBarButtonAccessible final : public QAccessibleWidget {
public:
    explicit TBarButtonAccessible(QToolButton* AButton) : QAccessibleWidget(AButton, QAccessible::Button) {}
    QString text(QAccessible::Text AText) const override {
        const QAction* action = Button()->defaultAction();
        if (AText == QAccessible::Name && action)
            return action->text();
        if (AText == QAccessible::Description && action)
            return action->toolTip();
        return QAccessibleWidget::text(AText);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = Button()->isCheckable();
        s.checked = Button()->isChecked();
        s.pressed = Button()->isDown();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& AAction) override {
        if (AAction == pressAction()) {
            if (widget()->isEnabled())
                Button()->click();
            return;
        }
        QAccessibleWidget::doAction(AAction);
    }

private:
    QToolButton* Button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* BarButtonAccessible(const QString& AClassName, QObject* AObject) {
    if (AClassName == QLatin1String("TBarButton"))
        if (auto* button = qobject_cast<TBarButton*>(AObject))
            return new TBarButtonAccessible(button);
    return nullptr;
}

QIcon ActionIcon(const TBarAction& Action, const TDataModule* Module) {
    if (Module)
        return Module->ImageListTools().Icon(Action.ImageIndex);
    // Without the data module (a window made on its own) the pictures are drawn here once.
    static const TVxImageList Own = [] {
        TVxImageList l;
        LoadToolPictures(l);
        return l;
    }();
    return Own.Icon(Action.ImageIndex);
}

} // namespace

TButtonsForm::TButtonsForm(const TButtonsFormWindows& Windows, QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), FWindows(Windows), FDataModule(Windows.DataModule) {
    setObjectName(QStringLiteral("ButtonsForm"));
    setWindowTitle(QStringLiteral("+"));
    static const bool accessible = [] {
        QAccessible::installFactory(BarButtonAccessible);
        return true;
    }();
    (void)accessible;
    setAttribute(Qt::WA_QuitOnClose, false);
    // The user works in the map, so this window is seldom the active one: its hints show anyway.
    setAttribute(Qt::WA_AlwaysShowToolTips, true);
    setMouseTracking(true);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);
    CreateActions();
    FLayout = BuiltInLayout();
    BuildBar();
    if (FDataModule) {
        FModuleLink = MakeDataModuleLink();
        FDataModule->SetToolBarHost(FModuleLink.get());
    }
    CreateTrayIcon();
    try {
        FormCreate();
    } catch (const EProgramEnd&) {
        ReleaseChannel();
        UnlinkDataModule();
        throw;
    } catch (...) {
        ReportException(std::current_exception());
    }
}

TButtonsForm::~TButtonsForm() {
    FDestroying = true;
    RemoveApplicationHandlers();
    FServing = false;
    ReleaseChannel();
    UnlinkDataModule();
}

void TButtonsForm::FormCreate() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty("helpFile", ProgramFolder() + StartupText::HelpFile);
    const QString custom = QStringLiteral("customactions.ini");
    const QString fallback = QStringLiteral("defaultactions.ini");
    FCustomLayoutFile = ResolveSettingsFolder(custom) + custom;
    FDefaultLayoutFile = ResolveSettingsFolder(fallback) + fallback;
    LoadPlacement();
    // A settings folder that cannot be written must not keep the program from binding to the GIS.
    try {
        SaveButtonLayout(FDefaultLayoutFile);
    } catch (const EInOutError&) {
        ReportException(std::current_exception());
    }
    // The bar was built with the built-in layout: built again only for another one.
    const TButtonLayout start = LoadStartLayout(FCustomLayoutFile, FDefaultLayoutFile);
    if (!(start == FLayout))
        SetButtonLayout(start);
    FSavedMapDisplay = -1;

    FSelfAutomation = std::make_unique<TTerravoxApplication>(this, FWindows.Automation);
    FSelfAutomation->Initialize(QDBusConnection::sessionBus());

    GisChannel.MBXName =
        GisChannel.MapInfoIs64 ? QStringLiteral("terravox64.mbx") : QStringLiteral("terravox.mbx");
    IMapBasicApplication* program = nullptr;
    if (LocateMapBasicProgram(GisChannel.MBXName, &program) == -1) {
        // A GIS that refuses to start the program leaves it as missing as one that cannot find it.
        try {
            MapInfoApp->RunCommand(QStringLiteral("Run Application ") +
                                   MBString(ProgramFolder() + GisChannel.MBXName));
        } catch (const EGisRefused&) {
        }
        if (LocateMapBasicProgram(GisChannel.MBXName, &program) == -1)
            throw EProgramEnd(ExitCode::NoCompanion);
    }
    MBApp = program;
    MBVars = &MBApp->MBGlobals();

    FCallBack = std::make_unique<TMICallBack>(this);
    FCallBack->Export(QDBusConnection::sessionBus());
    GisChannel.CallBackObj = FCallBack.get();
    MapInfoApp->SetCallback(GisChannel.CallBackObj);

    // What the program is told and what it is asked go in one round trip: the globals and the
    // verb whose answer nobody reads go first, and the program has them before it answers.
    TGisDeferred told(*MapInfoApp);
    MBVars->SetGlobal(MBGlobal::TempDirectory, QDir::tempPath() + QLatin1Char('/'));
    MBVars->SetGlobal(MBGlobal::bformhandle, QString::number(quintptr(winId())));
    if (!GisChannel.MapInfoIs64)
        GisPostVerb(*MBApp, MBVerb::ReHandleSaveWorkSpace);
    const std::vector<TGisAnswer> state =
        GisReadMany(*MBApp, {TGisRead{true, MBGlobal::ActiveWindow}, TGisRead{false, MBVerb::IsEditableLayer}});
    told.Done();
    const auto answer = [&state](size_t At) {
        if (state.at(At).Refused)
            throw EGisRefused(state[At].Text);
        return state[At].Text.trimmed();
    };

    // Without a map in front only the window toggles and the table wizards make sense.
    if (answer(0) != QLatin1String("1")) {
        for (QAction* a : std::as_const(FActions))
            a->setEnabled(false);
        for (const char* name : NoMapActions)
            Action(QLatin1String(name))->setEnabled(true);
    }
    Action(QStringLiteral("ActionUndo"))->setEnabled(false);

    EnableCreationActions(answer(1) != QLatin1String("-1"));

    FStickyButton = false;
    FAnimating = false;
    FBuildMode = 2;
    InstallApplicationHandlers();
}

void TButtonsForm::StartServing() {
    FServing = true;
    FMessages = std::make_unique<TWindowMessageQueue>(*this);
    if (!ExportWindowMessages(QDBusConnection::sessionBus(), *FMessages))
        FMessages.reset();
    // Around the GIS's own dialogs the channel borrows this window.
    GisChannel.HostWindow = this;
    WatchToggledWindows();
}

void TButtonsForm::PostToMainWindow(int Message) {
    if (FMessages)
        FMessages->PostMessage(Message);
    else
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<TButtonsForm>(this), Message] {
                if (self)
                    DispatchWindowMessage(*self, Message);
            },
            Qt::QueuedConnection);
}

void TButtonsForm::LoadPlacement() {
    const TWindowPlacement p =
        ReadWindowPlacement(Section, QString(), TWindowPlacement{0, 105, 72, 572, false});
    FHorizontalLayout =
        TIniFile(SettingsFilePath()).ReadBool(Section, QStringLiteral("HorizontalLayout"), false);
    RestoreFramePlacement(this, QRect(p.Left, p.Top, p.ClientWidth, p.ClientHeight));
}

void TButtonsForm::SavePlacement() {
    TWindowPlacement p;
    const QRect client = geometry();
    const QPoint frame = FramePosition(this);
    p.Left = frame.x();
    p.Top = frame.y();
    p.ClientWidth = client.width();
    p.ClientHeight = client.height();
    WriteWindowPlacement(Section, QString(), p);
    TIniFile(SettingsFilePath()).WriteBool(Section, QStringLiteral("HorizontalLayout"), FHorizontalLayout);
    SaveWindowPlacements();
}

void TButtonsForm::CreateActions() {
    FToolGroup = new QActionGroup(this);
    FToolGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const TBarAction& a : BarActions()) {
        auto* action = new QAction(ActionIcon(a, FDataModule), a.Caption, this);
        action->setObjectName(a.Name);
        action->setToolTip(a.Caption);
        action->setData(a.Tag);
        // The fix button stays pressed while the node points are fixed, as the bar's selected
        // button, which a later tool takes over.
        if (a.GroupIndex == 1 || a.Name == QLatin1String("ActionFixNumberPoints")) {
            action->setCheckable(true);
            FToolGroup->addAction(action);
        }
        connect(action, &QAction::triggered, this, [this, &a] { ActionExecute(a); });
        FActions.insert(a.Name, action);
    }

    TOperationContext context;
    context.ProgramFolder = ProgramFolder();
    const auto clear = [this] {
        if (QAction* checked = FToolGroup->checkedAction())
            checked->setChecked(false);
    };
    context.ClearBarSelection = clear;
    context.ReleaseToolButton = [this] { ReleaseToolButton(); };
    context.RestoreTopmost = [this] { RestoreTopmost(); };
    context.HoldMapDisplay = [this] { HoldMapDisplay(); };
    context.RestoreMapDisplay = [this] { RestoreMapDisplay(); };
    context.SetHelpKeyword = [this](const QString& AKeyword) { FHelpKeyword = AKeyword; };
    context.RunCutTool = [this] {
        if (IToolWin* tool = FRunner->Context().ToolWin)
            tool->RadioButtonRectangleCutClick();
    };
    context.SelectBarItem = [this](int32_t ATag) {
        if (QToolButton* b = FindButtonByTag(ATag); b && b->defaultAction()->isCheckable())
            b->defaultAction()->setChecked(true);
    };
    context.BringToForeground = [this] {
        if (isVisible())
            activateWindow();
    };
    // The undo entry and the steps reach the two windows through the runner's context, which
    // ForgetWindows clears.
    context.CoordsForm = FWindows.CoordsForm;
    context.ToolWin = FWindows.ToolWin;
    // Read at every use, so that a window already freed is not reached.
    context.Windows = [this] {
        TOperationWindows windows;
        windows.ToolWin2 = FWindows.ToolWin2;
        windows.TeodolitForm2 = FWindows.TeodolitForm2;
        windows.PackDlg = FWindows.PackDlg;
        windows.MergeDlg = FWindows.MergeDlg;
        windows.TransformDlg = FWindows.TransformDlg;
        windows.MasterResponseDlg = FWindows.MasterResponseDlg;
        windows.ChangeProjDlg = FWindows.ChangeProjDlg;
        windows.ImportMIFDlg = FWindows.ImportMIFDlg;
        windows.ExportMIFDlg = FWindows.ExportMIFDlg;
        windows.Reports = FWindows.Reports;
        windows.FormMP = FWindows.FormMP;
        return windows;
    };
    FRunner = std::make_unique<TOperationRunner>(std::move(context), FState, FStickyButton);

    FUndo = std::make_unique<TUndo>(*FRunner, TUndoContext{Action(QStringLiteral("ActionUndo")), nullptr,
                                                           [this] { ReleaseToolButton(); }});
    TStateMachineContext steps;
    steps.CursorX = [this] { return FCursorX; };
    steps.CursorY = [this] { return FCursorY; };
    steps.SelectedTable = [this] { return FSelectedTable; };
    steps.SetTraversePage = [this](const TTraversePage& APage) {
        if (IToolWin* tool = FRunner->Context().ToolWin)
            tool->SetTraversePage(APage);
    };
    steps.CopyData = [this] {
        IToolWin* tool = FRunner->Context().ToolWin;
        return tool ? tool->CopyData() : true;
    };
    steps.SetBaseLine = [this](const QString& X1, const QString& Y1, const QString& X2, const QString& Y2) {
        SetOptionsBaseLine(X1, Y1, X2, Y2);
    };
    steps.CoordsInput = FWindows.CoordsInput;
    steps.Theodolite = FWindows.Theodolite;
    steps.Transform = FWindows.Transform;
    FMachine = std::make_unique<TStateMachine>(*FRunner, *FUndo, std::move(steps));
    FRunner->Context().LeaveOperation = [this](int32_t ANewState) { FMachine->Leave(ANewState); };
    FRunner->Context().OperationEntered = [this] { FUndo->ShowHint(); };
    RegisterBasicOperations(*FMachine);
    // The window steps first: a tool's own steps for a code take the place of a window step.
    RegisterWindowSteps(*FMachine);
    RegisterNodeTools(*FMachine);
    SetEditSources(*FMachine, {[this] {
                                   IToolWin* tool = FRunner->Context().ToolWin;
                                   return tool ? TEditChecks{tool->DistanceFixed(), tool->RotateAngleFixed(),
                                                             tool->CopyToLayer(), tool->BothSides(),
                                                             tool->RotateAboutCentroid()}
                                               : TEditChecks{};
                               },
                               [this] {
                                   IToolWin* tool = FRunner->Context().ToolWin;
                                   return tool ? tool->CopyLayer() : QString();
                               },
                               FWindows.LineChooser
                                   ? std::function<void(TOperation&)>(
                                         [Chooser = FWindows.LineChooser.get()](TOperation& Operation) {
                                             Chooser->ChooseBaseLine(Operation);
                                         })
                                   : nullptr});
    SetShapeSources(*FMachine,
                    {[this] { return FBuildMode; },
                     [this] {
                         IToolWin* tool = FRunner->Context().ToolWin;
                         return tool ? TShapeChecks{tool->RectLengthFixed(), tool->RectWidthFixed(),
                                                    tool->DistanceFixed(), tool->AngleFixed()}
                                     : TShapeChecks{};
                     }});
}

void TButtonsForm::BuildBar() {
    if (!FMainLayout) {
        FMainLayout = new QVBoxLayout(this);
        FMainLayout->setContentsMargins(0, 0, 0, 0);
        FMainLayout->setSpacing(0);
        // The extra minimise button: the window manager's caption takes no buttons of ours, so it
        // sits in a thin strip at the top of the window.
        FCaptionStrip = new QWidget(this);
        FCaptionStrip->setObjectName(QStringLiteral("CaptionStrip"));
        FCaptionStrip->setFixedHeight(CaptionButtonHeight);
        auto* strip = new QHBoxLayout(FCaptionStrip);
        strip->setContentsMargins(0, 0, 0, 0);
        strip->addStretch(1);
        FCaptionButtonMin = new QToolButton(FCaptionStrip);
        FCaptionButtonMin->setObjectName(QStringLiteral("JvCaptionButtonMin"));
        FCaptionButtonMin->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
        FCaptionButtonMin->setIconSize(QSize(CaptionButtonHeight - 2, CaptionButtonHeight - 2));
        FCaptionButtonMin->setFixedSize(CaptionButtonHeight + 4, CaptionButtonHeight);
        FCaptionButtonMin->setAutoRaise(true);
        connect(FCaptionButtonMin, &QToolButton::clicked, this, [this] { JvCaptionButtonMinClick(); });
        strip->addWidget(FCaptionButtonMin);
        FMainLayout->addWidget(FCaptionStrip);
    }
    delete FBar;
    FBar = new QWidget(this);
    FBarHorizontal = FHorizontalLayout;
    FBar->setObjectName(QStringLiteral("CategoryButtonsMain"));
    FBar->setMouseTracking(true);
    FBar->installEventFilter(this);
    auto* bars = FHorizontalLayout ? static_cast<QBoxLayout*>(new QHBoxLayout(FBar))
                                   : static_cast<QBoxLayout*>(new QVBoxLayout(FBar));
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(1);
    for (int c = 0; c < FLayout.Categories.size(); ++c) {
        const TBarCategory& category = FLayout.Categories[c];
        auto* panel = new TCategoryPanel(
            category, FHorizontalLayout,
            [this, c] {
                // Rebuilding deletes the panel whose click runs this: wait for the event to end.
                QMetaObject::invokeMethod(
                    this,
                    [this, c] {
                        if (c < FLayout.Categories.size())
                            SetCategoryCollapsed(c, !FLayout.Categories[c].Collapsed);
                    },
                    Qt::QueuedConnection);
            },
            FBar);
        panel->setObjectName(QStringLiteral("Category%1").arg(c));
        panel->installEventFilter(this);
        auto* grid = new QGridLayout(panel);
        if (FHorizontalLayout)
            grid->setContentsMargins(1, CaptionStrip, 1, 1);
        else
            grid->setContentsMargins(CaptionStrip, 1, 1, 1);
        grid->setSpacing(0);
        int n = 0;
        for (const QString& name : category.Items) {
            QAction* action = FActions.value(name);
            if (!action || category.Collapsed)
                continue;
            const TBarAction* known = FindBarAction(name);
            auto* button = new TBarButton(known ? known->ImageIndex : -1, panel);
            button->setObjectName(QStringLiteral("Button") + name);
            button->setDefaultAction(action);
            button->setAutoRaise(true);
            button->setFixedSize(ButtonSize, ButtonSize);
            button->installEventFilter(this);
            if (FHorizontalLayout)
                grid->addWidget(button, n % ButtonsAcross, n / ButtonsAcross);
            else
                grid->addWidget(button, n / ButtonsAcross, n % ButtonsAcross);
            ++n;
        }
        if (n == 0)
            panel->setMinimumSize(FHorizontalLayout ? QSize(ButtonSize * 2, CaptionStrip + 4)
                                                    : QSize(CaptionStrip + ButtonSize, ButtonSize));
        bars->addWidget(panel, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    bars->addStretch(1);
    FMainLayout->addWidget(FBar, 1);
    // A bar rebuilt after the window was shown is not shown with it.
    FBar->show();
}

QRect TButtonsForm::CategoryBounds() {
    // The categories at their own size, as the bar lays them out for its present size (and not
    // less than they need).
    if (QLayout* bars = FBar->layout()) {
        bars->invalidate();
        bars->setGeometry(QRect(QPoint(0, 0), bars->sizeHint().expandedTo(FBar->size())));
    }
    // Right and bottom exclusive, as the bounds of a category are kept.
    int l = 0, t = 0, r = 0, b = 0;
    for (QWidget* panel : FBar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = panel->geometry();
        l = std::min(l, g.left());
        t = std::min(t, g.top());
        r = std::max(r, g.left() + g.width());
        b = std::max(b, g.top() + g.height());
    }
    return QRect(QPoint(l, t), QPoint(r, b));
}

void TButtonsForm::FitToButtons() {
    const int strip = FCaptionStrip ? FCaptionStrip->height() : 0;
    QRect u = CategoryBounds();
    int barWidth = FBar->width();
    int barHeight;
    if (FHorizontalLayout) {
        barWidth = u.right() - u.left() + 1;
        barHeight = u.bottom() - u.top() + 3;
    } else {
        barHeight = u.bottom() - u.top() + 1;
    }
    resize(FHorizontalLayout ? barWidth : width(), barHeight + strip);
    u = CategoryBounds();
    if (FHorizontalLayout) {
        barHeight = u.bottom() - u.top() + 3;
        barWidth = u.right() - u.left() + 1;
    } else {
        barHeight = u.bottom() - u.top() + 1;
        barWidth = u.right() - u.left();
    }
    resize(barWidth, barHeight + strip);
    FMainLayout->activate();
}

void TButtonsForm::SetCategoryCollapsed(int Category, bool ACollapsed) {
    if (Category < 0 || Category >= FLayout.Categories.size() ||
        FLayout.Categories[Category].Collapsed == ACollapsed)
        return;
    FLayout.Categories[Category].Collapsed = ACollapsed;
    BuildBar();
    if (!FLoadingLayout)
        FitToButtons();
}

void TButtonsForm::SetBarFlow(bool AHorizontal) {
    FHorizontalLayout = AHorizontal;
    // A bar that flows this way already is kept (the first show asks for the flow it was made with).
    if (FBar && FBarHorizontal == AHorizontal)
        return;
    BuildBar();
}

void TButtonsForm::SetHorizontalLayout(bool AHorizontal) {
    FHorizontalLayout = AHorizontal;
    if (FDataModule) {
        FDataModule->ApplyButtonsLayout(AHorizontal);
        return;
    }
    SetBarFlow(AHorizontal);
    resize(AHorizontal ? QSize(572, 72) : QSize(72, 572));
    FitToButtons();
}

void TButtonsForm::SetButtonLayout(const TButtonLayout& Layout) {
    FLayout = Layout;
    BuildBar();
}

void TButtonsForm::LoadButtonLayout(const QString& FileName) {
    if (FileName.isEmpty())
        return;
    FLoadingLayout = true;
    try {
        SetButtonLayout(LoadButtonLayoutFile(FileName));
    } catch (...) {
        FLoadingLayout = false;
        throw;
    }
    FLoadingLayout = false;
}

void TButtonsForm::SaveButtonLayout(const QString& FileName) const {
    SaveButtonLayoutFile(FileName, FLayout);
}

QToolButton* TButtonsForm::FindButtonByTag(int Tag) const {
    const QString name = FLayout.FindButtonByTag(Tag);
    return name.isEmpty() || !FBar ? nullptr : FBar->findChild<QToolButton*>(QStringLiteral("Button") + name);
}

void TButtonsForm::ActionExecute(const TBarAction& Action) {
    try {
        if (Action.ToolButton) {
            if (!MBApp)
                return;
            FRunner->ToolButtonClick(Action.Tag, TToolSource::Bar);
            return;
        }
        if (Action.Name == QLatin1String("ActionUndo")) {
            // While an operation runs, "Отмена" ends it and undoes no earlier step: that entry may
            // concern the very objects the operation holds, so it waits for the next press. An
            // entry the running operation registered itself is its own to undo.
            if (MBApp && (FUndo->OfRunningOperation() || !FMachine->EndOperation()))
                FUndo->Execute();
            return;
        }
        if (const std::optional<TProgramWindow> window = ToggledWindowOf(Action.Name)) {
            ToggleWindow(*window);
            ReleaseToolButton();
            if (Action.Name == QLatin1String("ActionZone") && FSelfAutomation)
                FSelfAutomation->GetNewCoords();
            return;
        }
        if (Action.Name == QLatin1String("ActionGrid") ||
            Action.Name == QLatin1String("ActionFixNumberPoints")) {
            // A fix press that changes nothing leaves its button as it was.
            QAction* pressed = FActions.value(Action.Name);
            const auto undoPress = [pressed] {
                if (pressed->isCheckable())
                    pressed->setChecked(!pressed->isChecked());
            };
            if (!MBApp) {
                undoPress();
                return;
            }
            TNodeNumberButtons host(FRunner->Context(), FHelpKeyword, FSelectedTable);
            if (Action.Name == QLatin1String("ActionGrid"))
                ToggleGrid(host);
            else
                try {
                    FixNumberPoints(host);
                } catch (...) {
                    undoPress();
                    throw;
                }
        }
    } catch (const EValueRefused&) {
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TButtonsForm::BeginOperation(int ATag) {
    FRunner->BeginOperation(ATag);
}

void TButtonsForm::ProcessSelection() {
    FMachine->ProcessSelection();
}

void TButtonsForm::ForgetWindows() {
    FWindows = TButtonsFormWindows{.Program = FWindows.Program,
                                   .CoordsInput = nullptr,
                                   .Theodolite = nullptr,
                                   .Transform = nullptr,
                                   .CoordsForm = nullptr,
                                   .ToolWin = nullptr,
                                   .ToolWin2 = nullptr,
                                   .TeodolitForm2 = nullptr,
                                   .PackDlg = nullptr,
                                   .MergeDlg = nullptr,
                                   .TransformDlg = nullptr,
                                   .MasterResponseDlg = nullptr,
                                   .ChangeProjDlg = nullptr,
                                   .ImportMIFDlg = nullptr,
                                   .ExportMIFDlg = nullptr,
                                   .LayerInfo = nullptr,
                                   .Reference = nullptr,
                                   .Reports = nullptr,
                                   .FormMP = nullptr,
                                   .LineChooser = nullptr,
                                   .Automation = FWindows.Automation,
                                   .DataModule = FWindows.DataModule,
                                   .SystemTray = FWindows.SystemTray};
    if (FRunner) {
        FRunner->Context().CoordsForm = nullptr;
        FRunner->Context().ToolWin = nullptr;
    }
}

void TButtonsForm::TrackExtension() {
    FMachine->Track();
}

void TButtonsForm::AcceptExtension() {
    FMachine->Accept();
}

void TButtonsForm::LoadSelection() {
    QString table;
    TSelectionRefreshes host(*this, FWindows.TransformDlg, FRunner->Context().CoordsForm, table, FSelectedTable);
    try {
        try {
            LoadSelectionModel(table, &host);
        } catch (const EGisRefused&) {
            // The GIS empties the objects of a selection the user changes while they are read (a
            // click right after a step): what is selected now is read instead; a refusal that
            // stays is reported.
            LoadSelectionModel(table, &host);
        }
    } catch (...) {
        FSelectedTable = table;
        throw;
    }
    FSelectedTable = table;
}

namespace {

// The actions that need a map in front.
const char* const MapActions[] = {
    "ActionExtension",      "ActionIntersection",   "ActionJoining",        "ActionJoiningWithPartition",
    "ActionInterpart",      "ActionPartion",        "ActionExplode",        "ActionShowNodes",
    "ActionChangeAttr",     "ActionParallelMove",   "ActionChangeGeometry", "ActionRotate",
    "ActionFindAttr",       "ActionChangeRotation", "ActionTruncCoords",    "ActionPicket",
    "ActionGrid",           "ActionBublik",         "ActionMasterPoint",    "ActionCutMap",
    "ActionFixNumberPoints"};

// The actions that need an editable layer.
const char* const CreationActions[] = {
    "ActionPoint",        "ActionLine",         "ActionPLine",      "ActionRegion",
    "ActionRotatedRect",  "ActionOrthoRegion",  "ActionRegionPlus", "ActionLineActiveAngle",
    "ActionLineZasechka", "ActionAngleZasechka", "ActionExtractObjects"};

// A message handler runs from the event loop: its failure is reported, not thrown into Qt.
template <class F> void Reported(F&& Step) {
    try {
        Step();
    } catch (const EValueRefused&) {
        // A typed value refused: its message is in the critical memo and the operation goes on.
    } catch (...) {
        ReportException(std::current_exception());
    }
}

} // namespace

void TButtonsForm::UpdateMapActions(bool AIsMap) {
    for (const char* name : MapActions)
        Action(QLatin1String(name))->setEnabled(AIsMap);
    if (QWidget* pick = OptionsBaseLineButton())
        pick->setEnabled(AIsMap);
    QAction* undo = Action(QStringLiteral("ActionUndo"));
    if (AIsMap) {
        undo->setEnabled(undo->data().toInt() == 1);
        return;
    }
    // Without a map the running operation is abandoned, a tracked edit put back first.
    FMachine->Leave(IdleState);
    undo->setEnabled(false);
    for (const char* name : CreationActions)
        Action(QLatin1String(name))->setEnabled(false);
    const TOperationContext& c = FRunner->Context();
    const TOperationWindows windows = FRunner->Windows();
    for (IBatchWizard* w :
         {windows.PackDlg, windows.MergeDlg, windows.ChangeProjDlg, windows.ImportMIFDlg, windows.ExportMIFDlg})
        if (w)
            w->ShowForOperation(0);
    if (c.ToolWin)
        c.ToolWin->ShowForOperation(0);
    for (IOperationWindow* w : {windows.TeodolitForm2, windows.ToolWin2})
        if (w)
            w->ShowForOperation(0);
    if (windows.TransformDlg)
        windows.TransformDlg->ShowForOperation(0);
    ReleaseToolButton();
    ClearStickyButton();
    if (c.CoordsForm) {
        c.CoordsForm->ClearInfo();
        c.CoordsForm->ClearCritical();
    }
    MBApp->SendVerb(MBVerb::SetFormatNumberMapInfo);
    if (FRunner->FAnimating) {
        MBVars->SetGlobal(MBGlobal::CurrentTable, FRunner->FAnimatedTable);
        MBApp->SendVerb(MBVerb::AnimateOff);
        FRunner->FAnimating = false;
    }
    MBApp->SendVerb(MBVerb::MakeLayersEditable);
    for (int32_t row : FRunner->FPreviewRows)
        MapInfoApp->Do(QStringLiteral("Delete From ") + PreviewTableName + QStringLiteral(" Where RowID = ") +
                       QString::number(row));
    FRunner->FPreviewRows.clear();
    FState = IdleState;
    FUndo->ShowHint();
    MapInfoApp->RunMenuCommand(1701); // the GIS's select tool
}

void TButtonsForm::EnableCreationActions(bool AEnable) {
    // A grey button tells why: the running operation keeps the layers from being edited, or the
    // map has no editable layer.
    const QAction* running = FToolGroup ? FToolGroup->checkedAction() : nullptr;
    const QString why =
        running ? QStringLiteral("Недоступна, пока выполняется операция «%1»: завершите её клавишей Esc "
                                 "или повторным нажатием её кнопки.")
                      .arg(running->text().remove(QLatin1Char('&')))
                : QStringLiteral("Недоступна: на карте нет изменяемого слоя.");
    for (const char* name : CreationActions) {
        QAction* a = Action(QLatin1String(name));
        if (!a->property("plainToolTip").isValid())
            a->setProperty("plainToolTip", a->toolTip());
        const QString plain = a->property("plainToolTip").toString();
        // The pressed tool stays usable so that it can be ended.
        if (AEnable || !a->isChecked()) {
            a->setEnabled(AEnable);
            a->setToolTip(AEnable ? plain : plain + QLatin1Char('\n') + why);
        }
    }
}

void TButtonsForm::WMRepaintGrid() {
    Reported([] { MBApp->SendVerb(MBVerb::RepaintGrid); });
}

void TButtonsForm::WMFrontWindowChanged() {
    if (!GisChannel.TrackFrontWindow)
        return;
    Reported([this] {
        if (FWindows.Automation && FWindows.Automation->LayerWindowVisible())
            FWindows.Automation->RefreshLayerList();
        UpdateMapActions(MBVars->GetGlobal(MBGlobal::ActiveWindow).trimmed() == QLatin1String("1"));
        if (FState == 341 && FWindows.Automation && FWindows.Automation->TransformPickPointDown())
            HoldMapDisplay();
        SelectionUnits.XYUnit = MBVars->GetGlobal(MBGlobal::XYunit);
        SelectionUnits.AreaUnit = MBVars->GetGlobal(MBGlobal::AreaUnit);
        SelectionUnits.DistUnit = MBVars->GetGlobal(MBGlobal::DistUnit);
    });
}

void TButtonsForm::WMSelectionChanged() {
    if (!GisChannel.SuppressSelChange)
        Reported([this] { LoadSelection(); });
}

void TButtonsForm::WMEndOperation() {
    // A dialog of the program open over the operation keeps it: the dialog may be its step.
    if (!MBApp || QApplication::activeModalWidget())
        return;
    Reported([this] { FMachine->EndOperation(); });
}

void TButtonsForm::DetachMapInfo() {
    if (MapInfoApp)
        MapInfoApp->SetCallback(nullptr);
    ClearCoordsDrawings();
    MBVars = nullptr;
    MBApp = nullptr;
    MapInfoApp = nullptr;
    SelectedObjects.clear();
    RemoveApplicationHandlers();
}

void TButtonsForm::ClearCoordsDrawings() {
    if (FWindows.CoordsForm) {
        FWindows.CoordsForm->ClearBaseLineDrawings();
        FWindows.CoordsForm->ClearNodeDrawings();
    }
}

void TButtonsForm::closeEvent(QCloseEvent* Event) {
    FormClose();
    Event->accept();
    emit Closed();
}

void TButtonsForm::FormClose() {
    if (FClosed)
        return;
    FClosed = true;
    // A tracked edit the user did not accept does not outlive the program.
    Quietly([this] {
        if (FMachine && MBApp)
            FMachine->Leave(IdleState);
    });
    Quietly([] {
        if (MapBasicReachable())
            MBVars->SetGlobal(MBGlobal::EndClient, QStringLiteral("1"));
    });
    if (FWindows.LayerInfo)
        FWindows.LayerInfo->StopTimer();
    if (FWindows.Reference)
        FWindows.Reference->StopTimer();
    // The window sections are written before anything that talks to the GIS.
    Quietly([this] { SavePlacement(); });
    Quietly([this] { SaveButtonLayout(FCustomLayoutFile); });
    Quietly([this] {
        if (!MapBasicReachable())
            return;
        MapInfoApp->SetCallback(nullptr);
        GisChannel.CallBackObj = nullptr;
        const auto closeScratch = [](const QString& Table, bool Commit) {
            MBVars->SetGlobal(MBGlobal::CurrentTable, Table);
            if (MBApp->SendVerb(MBVerb::TableExists).trimmed() != QLatin1String("1"))
                return;
            // The reference table is the user's choice: a name that would change the statement is
            // refused.
            const QString Name = MBName(Table);
            MapInfoApp->Do((Commit ? QStringLiteral("Commit Table ") : QStringLiteral("Rollback Table ")) +
                           Name);
            MapInfoApp->Do(QStringLiteral("Close Table ") + Name);
        };
        closeScratch(QStringLiteral("terravox_tmp"), false);
        closeScratch(QStringLiteral("terravox_dkk"), false);
        if (FWindows.Reference) {
            const QString reference = FWindows.Reference->RefTableName();
            // A refused name must not keep the companion program from ending.
            if (!reference.isEmpty())
                Quietly([&] { closeScratch(reference, true); });
        }
        ClearCoordsDrawings();
        MBVars->SetGlobal(MBGlobal::OldGridLayer, Options().FGridLayer);
        MBVars->SetGlobal(MBGlobal::ShowGrid, QStringLiteral("0"));
        MBApp->SendVerb(MBVerb::RepaintGrid);
        MBApp->SendVerb(MBVerb::End);
    });
    SelectedObjects.clear();
    ReleaseChannel();
    RemoveApplicationHandlers();
    if (FTrayIcon)
        FTrayIcon->SetActive(false);
}

void TButtonsForm::ReleaseChannel() {
    if (GisChannel.CallBackObj == FCallBack.get())
        GisChannel.CallBackObj = nullptr;
    MBVars = nullptr;
    MBApp = nullptr;
    MapInfoApp = nullptr;
    FServing = false;
    if (GisChannel.HostWindow == this)
        GisChannel.HostWindow = nullptr;
    FMessages.reset();
    if (FSelfAutomation)
        FSelfAutomation->Revoke();
    FCallBack.reset();
    FSelfAutomation.reset();
}

#include "ButtonsForm.moc"
