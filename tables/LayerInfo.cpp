/*
 * Lists the layers of the front map window in a stay-on-top tool window and turns clicks, drags
 * and menu commands into MapBasic statements sent to the GIS. A timer runs while the window is
 * shown: each tick asks one batch of expressions, compares the map with the remembered layer
 * names, and either updates the check boxes or rebuilds the list. The rows of cbLayers and the
 * entries of FLayers run in parallel, with the cosmetic layer in row 0, while FMapLayers names
 * every numbered layer of the map, including those without a row. User actions change the map
 * first and then read the states back, so the list shows what the GIS accepted.
 */
#include "LayerInfo.h"

#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "frame/DataMod.h"
#include "frame/ExceptionReport.h"
#include "frame/OptionsModel.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "platform/gis/GisDeferred.h"
#include "widgets/HelpAccess.h"
#include "widgets/WindowPlacement.h"

#include <QPointer>
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QSet>

namespace {

// Serves both as the settings section and as the window's object name.
const QString Section = QStringLiteral("fmLayerInfo");
const QString Cosmetic = QStringLiteral("Косметический слой");

// Asks one expression in a round trip of its own, the slow path when no batch was asked before.
// MapInfoApp is dereferenced without a test, so it must be set.
QString Eval(const QString& E) {
    return MapInfoApp->Eval(E).trimmed();
}


void Do(const QString& S) {
    MapInfoApp->Do(S);
}

// W = 5, N = 2, Code = 24 give "LayerInfo(5, 2, 24)"; N = 0 is the cosmetic layer. The text is
// also the key under which TLayerReads keeps the answer, so asking and reading must build it the
// same way, down to the spaces.
QString LayerInfoText(int W, int N, int Code) {
    return QStringLiteral("LayerInfo(%1, %2, %3)").arg(W).arg(N).arg(Code);
}

// Asked at the start of each refresh; the list follows the front window only while the second
// expression answers 1.
const QString FrontWindowText = QStringLiteral("FrontWindow()");
const QString FrontIsMapText = QStringLiteral("WindowInfo(FrontWindow(), 3)");
// The number of selected rows, as HasMapSelection asks it.
const QString SelectionCountText = QStringLiteral("SelectionInfo(3)");

// False for a table switched "UserMap Off": the GIS lists it nowhere.
QString UserMapText(const QString& Table) {
    return QStringLiteral("TableInfo(%1, 13)").arg(MBString(Table));
}

// For window 5, layer 2 and code 18 this is "TableInfo(LayerInfo(5, 2, 1), 18)". The table is
// named by the nested call, which the GIS evaluates, so the right can be asked in the same batch
// as the layer's name, before that name is known here.
QString TableRightText(int W, int N, int Code) {
    return QStringLiteral("TableInfo(%1, %2)").arg(LayerInfoText(W, N, 1)).arg(Code);
}

// The header pictures: an eye, a pencil, an arrow, a letter.
QPixmap HeaderPicture(int Col) {
    // Col is the check column of the list: 0 visible, 1 editable, 2 selectable, anything else the
    // labels. The same numbering runs through the check boxes, the click handlers and the header.
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(40, 60, 120), 1.5));
    switch (Col) {
    case 0:
        g.drawEllipse(QRectF(1.5, 4.5, 13, 7));
        g.setBrush(QColor(40, 60, 120));
        g.drawEllipse(QRectF(6, 6, 4, 4));
        break;
    case 1:
        g.drawLine(3, 13, 13, 3);
        g.drawLine(2, 14, 4, 14);
        break;
    case 2:
        g.setBrush(QColor(40, 60, 120));
        g.drawPolygon(QPolygon({QPoint(4, 2), QPoint(4, 13), QPoint(7, 10), QPoint(11, 12)}));
        break;
    default:
        g.setFont(QFont(QStringLiteral("Sans"), 10, QFont::Bold));
        g.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("A"));
        break;
    }
    return p;
}

// Runs a handler from the event loop; a failure goes to the program's exception display.
template <class F> void Reported(F&& Step) {
    // Qt does not support exceptions that leave a slot or an event handler, so handlers that can
    // be refused by the GIS are run through here.
    try {
        Step();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

} // namespace

// --- TLayerReads

void TLayerReads::Ask(const std::vector<QString>& Expressions) {
    // Sends in one round trip the expressions that have no answer yet. Repeats within the list and
    // those answered by an earlier Ask are dropped, so a caller may list more than it needs; with
    // nothing new there is no trip at all. Answers are thus fixed for the life of the object, and
    // a fresh look at the map needs a fresh TLayerReads.
    std::vector<QString> fresh;
    QSet<QString> asked;
    for (const QString& e : Expressions)
        if (!FAnswers.contains(e) && !asked.contains(e)) {
            asked.insert(e);
            fresh.push_back(e);
        }
    if (fresh.empty())
        return;
    // Answers are matched to expressions by position. Should fewer come back than were asked, the
    // rest stay unanswered and are evaluated singly when read.
    std::vector<TGisAnswer> answers = GisEvalMany(*MapInfoApp, fresh);
    for (size_t i = 0; i < fresh.size() && i < answers.size(); ++i)
        FAnswers.insert(fresh[i], std::move(answers[i]));
}

// Gives the batched answer, or evaluates the expression on the spot when it was not asked, so an
// omission in a batch costs a round trip and not a wrong result. A refusal is stored as an answer
// and raised only here, which lets one bad expression sit in a batch without spoiling the others.
QString TLayerReads::operator()(const QString& E) const {
    const auto it = FAnswers.constFind(E);
    if (it == FAnswers.cend())
        return Eval(E);
    if (it->Refused)
        throw EGisRefused(it->Text);
    return it->Text.trimmed();
}

// The GIS answers logical expressions with the letter T or F; anything other than T counts as
// false.
bool TLayerReads::IsT(const QString& E) const {
    return (*this)(E) == QLatin1String("T");
}

// --- TLayerInfo

TLayerInfo::TLayerInfo(int W, int N, const QString& Name) : TLayerInfo(W, N, Name, TLayerReads()) {}

// Reads all that a row needs through Read. File and projection are asked only for a layer with a
// table of its own, so they stay empty for the cosmetic layer (N = 0) and for a thematic one,
// whose type answer is 3. A refusal leaves the constructor as an exception.
TLayerInfo::TLayerInfo(int W, int N, const QString& Name, const TLayerReads& Read) : FLayerNo(N) {
    FThematic = Read(LayerInfoText(W, N, 24)) == QLatin1String("3");
    if (N != 0 && !FThematic) {
        FLocation = Read(QStringLiteral("TableInfo(%1, 19)").arg(MBString(Name)));
        FProjection = Read(QStringLiteral("TableInfo(%1, 29)").arg(MBString(Name)));
    }
    SetDisplayMode(W, StrToIntStrict(Read(LayerInfoText(W, N, 9))), Read);
}

// The form for a caller without a batch: in mode 2 each part of the style then costs its own round
// trip.
void TLayerInfo::SetDisplayMode(int W, int Mode) {
    SetDisplayMode(W, Mode, TLayerReads());
}

// Mode 0, a layer switched off, changes only FDisplayMode. The clause of the last shown state is
// kept on purpose: switching the layer on again through GetDisplayClause then restores its global
// style. In mode 2 the five style parts, codes 10 to 14, are read anew every time, so a style
// changed in the GIS is picked up.
void TLayerInfo::SetDisplayMode(int W, int Mode, const TLayerReads& Read) {
    FDisplayMode = Mode;
    if (Mode == 1 || Mode == 3) {
        FDisplayClause = QStringLiteral("Graphic");
    } else if (Mode == 2) {
        QString clause = QStringLiteral("Global ");
        for (int k = 10; k <= 14; ++k)
            clause += QStringLiteral("Global ") + Read(LayerInfoText(W, FLayerNo, k)) + QLatin1Char(' ');
        FDisplayClause = clause;
    }
}

// A layer that has been off ever since it was listed has no clause yet and is switched on with its
// own graphics.
QString TLayerInfo::GetDisplayClause() const {
    return FDisplayClause.isEmpty() ? QStringLiteral("Graphic") : FDisplayClause;
}

// Empty for a layer with neither file nor projection, which leaves that row without a tooltip.
QString TLayerInfo::GetHintText() const {
    QString hint;
    if (!FLocation.isEmpty())
        hint += QStringLiteral("Местоположение:\r\n  ") + FLocation + QStringLiteral("\r\n");
    if (!FProjection.isEmpty())
        hint += QStringLiteral("Проекция:\r\n  ") + FProjection;
    return hint;
}

// --- TLayerList

void TLayerList::dragMoveEvent(QDragMoveEvent* Event) {
    // Only rows dragged from this same list are taken, and only over a row that the owner's
    // AcceptDrop allows; the empty space below the last row is no target.
    const QModelIndex target = indexAt(Event->position().toPoint());
    if (Event->source() == this && target.isValid() && AcceptDrop && AcceptDrop(target.row()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TLayerList::dropEvent(QDropEvent* Event) {
    const QModelIndex target = indexAt(Event->position().toPoint());
    // The list is in internal move mode, where Qt would remove the dragged rows itself after a
    // move. Reporting the action as ignored stops that: the Drop handler moves the rows together
    // with their TLayerInfo objects, and a second removal would break the pairing.
    Event->setDropAction(Qt::IgnoreAction);
    Event->accept();
    if (Event->source() == this && target.isValid() && AcceptDrop && AcceptDrop(target.row()) && Drop)
        Drop(target.row());
}

// --- TfmLayerInfo

TfmLayerInfo::TfmLayerInfo(QWidget* Parent, TDataModule* DataModule)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(Section);
    setWindowTitle(QStringLiteral("Управление слоями +"));
    setProperty("helpKeyword", QStringLiteral("layercontrol"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const auto action = [this](const char* Name, const QString& Text) {
        auto* a = new QAction(Text, this);
        a->setObjectName(QLatin1String(Name));
        a->setToolTip(Text);
        return a;
    };
    ActionMoveUp = action("ActionMoveUp", QStringLiteral("Переместить вверх"));
    ActionMoveDown = action("ActionMoveDown", QStringLiteral("Переместить вниз"));
    ActionMakeEditable = action("ActionMakeEditable", QStringLiteral("Активировать слой по объекту"));
    ActionSaveCurrent = action("ActionSaveCurrent", QStringLiteral("Сохранить текущее состояние"));
    ActionLoadSaved = action("ActionLoadSaved", QStringLiteral("Восстановить сохраненное состояние"));
    // Nothing to restore until ActionSaveCurrentExecute has run once.
    ActionLoadSaved->setEnabled(false);
    ActionInfoLayer = action("ActionInfoLayer", QStringLiteral("Скрыть информацию о слое"));
    ActionSettings = action("ActionSettings", QStringLiteral("Настройки..."));
    ActionHelp = action("ActionHelp", QStringLiteral("Помощь"));
    ActionAbout = action("ActionAbout", QStringLiteral("О программе..."));
    MenuCheckForUpdate = action("MenuCheckForUpdate", QStringLiteral("Проверить наличие обновлений..."));
    ActionMoveUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    ActionMoveDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    ActionMakeEditable->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    ActionSaveCurrent->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ActionLoadSaved->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    ActionInfoLayer->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    ActionHelp->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));

    ToolBar = new QToolBar;
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(16, 16));
    for (QAction* a : {ActionMoveUp, ActionMoveDown, ActionMakeEditable, ActionSaveCurrent, ActionLoadSaved,
                       ActionInfoLayer, ActionHelp})
        ToolBar->addAction(a);
    layout->addWidget(ToolBar);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 2, 4, 2);
    header->setSpacing(4);
    const auto image = [&](const char* Name, int Col, const QString& Hint) {
        auto* l = new QLabel;
        l->setObjectName(QLatin1String(Name));
        l->setPixmap(HeaderPicture(Col));
        l->setToolTip(Hint);
        // A QLabel has no double-click signal, so the presses on the header pictures are caught in
        // eventFilter.
        l->installEventFilter(this);
        header->addWidget(l);
        return l;
    };
    ImageVisible = image("ImageVisible", 0, QStringLiteral("Видимость [Щелкните дважды для изменения по всем слоям]"));
    ImageEditable = image("ImageEditable", 1, QStringLiteral("Изменяемость"));
    ImageSelectable =
        image("ImageSelectable", 2, QStringLiteral("Доступность [Щелкните дважды для изменения по всем слоям]"));
    ImageLabel = image("ImageLabel", 3, QStringLiteral("Подписывание [Щелкните дважды для изменения по всем слоям]"));
    header->addStretch();
    layout->addLayout(header);

    cbLayers = new TLayerList;
    cbLayers->setObjectName(QStringLiteral("cbLayers"));
    cbLayers->SetNumChecks(4);
    cbLayers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cbLayers->setDragEnabled(true);
    cbLayers->setAcceptDrops(true);
    cbLayers->setDragDropMode(QAbstractItemView::InternalMove);
    cbLayers->setContextMenuPolicy(Qt::CustomContextMenu);
    cbLayers->setMouseTracking(true);
    // Clicks and drops are passed through Reported because both send statements the GIS may
    // refuse.
    cbLayers->OnClickCheck = [this](TMyCheckListBox*, int Col) { Reported([&] { cbLayersClick(Col); }); };
    cbLayers->AcceptDrop = [this](int Target) { return CanDropAt(Target); };
    cbLayers->Drop = [this](int Target) { Reported([&] { DropAt(Target); }); };
    // Mouse and tooltip events of an item view arrive at its viewport, not at the list widget
    // itself.
    cbLayers->viewport()->installEventFilter(this);
    layout->addWidget(cbLayers, 1);

    PanelInfo = new QWidget;
    PanelInfo->setObjectName(QStringLiteral("PanelInfo"));
    auto* info = new QGridLayout(PanelInfo);
    info->setContentsMargins(4, 2, 4, 2);
    EditPlace = new QLineEdit;
    EditPlace->setObjectName(QStringLiteral("EditPlace"));
    EditPlace->setReadOnly(true);
    EditCoordSys = new QLineEdit;
    EditCoordSys->setObjectName(QStringLiteral("EditCoordSys"));
    EditCoordSys->setReadOnly(true);
    info->addWidget(new QLabel(QStringLiteral("Местоположение")), 0, 0);
    info->addWidget(EditPlace, 0, 1);
    info->addWidget(new QLabel(QStringLiteral("Проекция")), 1, 0);
    info->addWidget(EditCoordSys, 1, 1);
    layout->addWidget(PanelInfo);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addActions({ActionMoveUp, ActionMoveDown});
    PopupMenu->addSeparator();
    PopupMenu->addActions({ActionMakeEditable, ActionSaveCurrent, ActionLoadSaved, ActionInfoLayer});
    PopupMenu->addSeparator();
    PopupMenu->addActions({ActionSettings, MenuCheckForUpdate, ActionHelp, ActionAbout});
    connect(cbLayers, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu->popup(cbLayers->viewport()->mapToGlobal(P)); });

    connect(ActionMoveUp, &QAction::triggered, this, [this] { Reported([this] { ActionMoveUpExecute(); }); });
    connect(ActionMoveDown, &QAction::triggered, this, [this] { Reported([this] { ActionMoveDownExecute(); }); });
    connect(ActionMakeEditable, &QAction::triggered, this, [this] { Reported([this] { ActionMakeEditableExecute(); }); });
    connect(ActionSaveCurrent, &QAction::triggered, this, [this] { ActionSaveCurrentExecute(); });
    connect(ActionLoadSaved, &QAction::triggered, this, [this] { Reported([this] { ActionLoadSavedExecute(); }); });
    connect(ActionInfoLayer, &QAction::triggered, this, [this] { ActionInfoLayerExecute(); });
    // The module is held by a QPointer, here and in the two connections like it, so the command
    // does nothing once the module is destroyed or when none was given.
    connect(ActionSettings, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->ShowOptions(opQueries);
    });
    connect(ActionHelp, &QAction::triggered, this,
            [] { Reported([] { ShowHelpTopic(StartupText::HelpFile, QStringLiteral("layercontrol")); }); });
    connect(ActionAbout, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->AboutClick();
    });
    connect(MenuCheckForUpdate, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->MenuCheckForUpdateClick();
    });

    TestTimer = new QTimer(this);
    TestTimer->setObjectName(QStringLiteral("TestTimer"));
    // In milliseconds: a change made in the GIS shows up here within about a third of a second.
    // The timer is started by showEvent and not here, so a hidden window asks nothing.
    TestTimer->setInterval(300);
    connect(TestTimer, &QTimer::timeout, this, [this] {
        // The selection's size is asked with the layers' states.
        TLayerReads read;
        RefreshLayerStates(read, {SelectionCountText});
        // The same answers serve the buttons, so the selection count needs no trip of its own.
        UpdateLayerActions(read);
    });

    // Every top-level window is searched because the action belongs to another window than this
    // one. It must be set before LoadSettings, which calls it.
    SetActionHint = [](const QString& Hint) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = w->findChild<QAction*>(QStringLiteral("ActionLayerInfo")))
                a->setToolTip(Hint);
    };
    LoadSettings();
}

TfmLayerInfo::~TfmLayerInfo() {
}

void TfmLayerInfo::LoadSettings() {
    // Without a screen a work area of 1024 by 768 stands in, so the default position can still be
    // computed.
    const QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                        : QRect(0, 0, 1024, 768);
    TIniFile ini(SettingsFilePath());
    const int width = ini.ReadInteger(Section, QStringLiteral("ClientWidth"), 257);
    const int height = ini.ReadInteger(Section, QStringLiteral("ClientHeight"), 272);
    // Puts the window against the right edge of the work area when no position is saved: an area
    // starting at 0 and 1920 wide with the default width of 257 gives 1663.
    const int defaultLeft = area.left() + area.width() - width;
    PlaceWindow(this, ini.ReadInteger(Section, QStringLiteral("Left"), defaultLeft),
                ini.ReadInteger(Section, QStringLiteral("Top"), 105), width, height);
    FitFormToWorkArea(this, defaultLeft, 105);
    PanelInfo->setVisible(ini.ReadBool(Section, QStringLiteral("PanelInfo.Visible"), true));
    // The window itself is not shown yet, so isVisible would be false whatever the setting;
    // isVisibleTo tells whether the panel will show together with the window.
    ActionInfoLayer->setText(PanelInfo->isVisibleTo(this) ? QStringLiteral("Скрыть информацию о слое")
                                                          : QStringLiteral("Показать информацию о слое"));
    ActionInfoLayer->setToolTip(ActionInfoLayer->text());
    FOpenOnStart = ini.ReadBool(Section, QStringLiteral("fmLayerInfoOpen"), true);
    // Tells what the main window's action will do, judged by whether this window is to be open at
    // start, since it is not shown at this point.
    if (SetActionHint)
        SetActionHint(FOpenOnStart ? QStringLiteral("Скрыть окно \"Управление слоями+\"")
                                   : QStringLiteral("Показать окно \"Управление слоями+\""));
}

void TfmLayerInfo::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (SetActionHint)
        SetActionHint(QStringLiteral("Скрыть окно \"Управление слоями+\""));
    // The flag tells the MapBasic side that the window is open. Failing to set it must not keep
    // the window from showing.
    try {
        if (MBVars)
            MBVars->SetGlobal(MBGlobal::LayerInfoFlag, QStringLiteral("1"));
    } catch (...) {
    }
    // Fills the list at once, so the user does not look at an old one until the first tick.
    RefreshLayerList();
    TestTimer->start();
}

void TfmLayerInfo::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    // Stopped before the flag is sent, so no refresh starts while the window is going away.
    TestTimer->stop();
    try {
        if (MapBasicReachable())
            MBVars->SetGlobal(MBGlobal::LayerInfoFlag, QStringLiteral("0"));
    } catch (...) {
    }
    if (SetActionHint)
        SetActionHint(QStringLiteral("Показать окно \"Управление слоями+\""));
}

bool TfmLayerInfo::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonDblClick) {
        // The editable picture is left out and its double click goes on to the base class.
        // HeaderDblClick must not be given column 1, as it treats every column but 0 and 2 as
        // labels.
        int col = -1;
        if (Watched == ImageVisible)
            col = 0;
        else if (Watched == ImageSelectable)
            col = 2;
        else if (Watched == ImageLabel)
            col = 3;
        if (col >= 0) {
            Reported([&] { HeaderDblClick(col); });
            return true;
        }
    }
    // The tooltip text is set just before Qt shows it, from the row under the pointer, and the
    // event is passed on so that Qt does the showing. Over empty space the text is cleared, or the
    // last row's hint would stay.
    if (cbLayers && Watched == cbLayers->viewport() && Event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(Event);
        const QModelIndex index = cbLayers->indexAt(help->pos());
        const TLayerInfo* l = index.isValid() ? Layer(index.row()) : nullptr;
        cbLayers->setToolTip(l ? l->GetHintText() : QString());
    }
    return QWidget::eventFilter(Watched, Event);
}

void TfmLayerInfo::StopTimer() {
    TestTimer->stop();
}

// Null for a row out of range, such as the -1 that stands for no current row.
TLayerInfo* TfmLayerInfo::Layer(int Item) const {
    return Item >= 0 && Item < int(FLayers.size()) ? FLayers[Item].get() : nullptr;
}

// The number of the row's layer in the map. It differs from the row as soon as a layer above has
// no row of its own: with layer 2 unlisted, row 2 holds layer 3.
int TfmLayerInfo::No(int Item) const {
    const TLayerInfo* l = Layer(Item);
    return l ? l->FLayerNo : Item;
}

// Empties the rows, their layers and the remembered names together, since the rest of the code
// relies on them agreeing. FWindowID is left to the caller.
void TfmLayerInfo::Clear() {
    cbLayers->clear();
    FLayers.clear();
    FMapLayers.clear();
    cbLayers->BoldItemIndex = -1;
}

// Adds the expressions that ListMatchesMap will read: the map's layer count and the name of each
// layer remembered. If the map has gained layers since, the count alone shows it, so their names
// are not needed.
void TfmLayerInfo::AskListOf(int W, std::vector<QString>& Expressions) const {
    Expressions.push_back(QStringLiteral("MapperInfo(%1, 9)").arg(W));
    for (int i = 1; i <= int(FMapLayers.size()); ++i)
        Expressions.push_back(LayerInfoText(W, i, 1));
}

// True when the map still has the remembered layers, by number and name, in the same order. Only
// names are compared, so a changed check state does not count as a difference. An empty list does
// not match even a map without layers, because a listed map has at least the cosmetic row.
bool TfmLayerInfo::ListMatchesMap(int W, const TLayerReads& Read) {
    const int n = StrToIntStrict(Read(QStringLiteral("MapperInfo(%1, 9)").arg(W)));
    if (cbLayers->count() == 0 || int(FMapLayers.size()) != n)
        return false;
    for (int i = 1; i <= n; ++i)
        if (FMapLayers[size_t(i - 1)] != Read(LayerInfoText(W, i, 1)))
            return false;
    return true;
}

// Rebuilds the list for the front map, or leaves it alone if it still matches; check states are
// then not touched, that being the work of RefreshLayerStates. The reading goes in batches, each
// built from the answers of the one before: what is in front, the layer count, every layer's
// states, and what those states call for.
void TfmLayerInfo::RefreshLayerList() {
    if (!MapInfoApp)
        return;
    try {
        // What is in front, and the list of the map shown now to compare it with, together.
        TLayerReads read;
        std::vector<QString> ask{FrontWindowText, FrontIsMapText};
        if (FWindowID != 0)
            AskListOf(FWindowID, ask);
        read.Ask(ask);
        const int front = StrToIntStrict(read(FrontWindowText));
        if (front != 0 && read(FrontIsMapText) == QLatin1String("1")) {
            // Also the way out after ApplyLayerOrder, which has already brought rows, numbers and
            // names in line with the new order, so moved rows are not built again.
            if (front == FWindowID && ListMatchesMap(front, read))
                return;
            const QString count = QStringLiteral("MapperInfo(%1, 9)").arg(front);
            read.Ask({count});
            const int n = StrToIntStrict(read(count));
            // Every layer's name and states, then what depends on them: its table's file and
            // projection, its global style, the rights on its table.
            ask.clear();
            for (int i = 0; i <= n; ++i) {
                if (i != 0)
                    ask.push_back(LayerInfoText(front, i, 1));
                for (int code : {24, 9, 2, 3, 28})
                    ask.push_back(LayerInfoText(front, i, code));
            }
            read.Ask(ask);
            ask.clear();
            for (int i = 0; i <= n; ++i) {
                // One layer's refusal only leaves out its own follow-up questions; the other
                // layers still get theirs into the batch.
                try {
                    const bool thematic = read(LayerInfoText(front, i, 24)) == QLatin1String("3");
                    if (i != 0 && !thematic) {
                        const QString name = read(LayerInfoText(front, i, 1));
                        ask.push_back(QStringLiteral("TableInfo(%1, 19)").arg(MBString(name)));
                        ask.push_back(QStringLiteral("TableInfo(%1, 29)").arg(MBString(name)));
                        ask.push_back(UserMapText(name));
                    }
                    const int mode = StrToIntStrict(read(LayerInfoText(front, i, 9)));
                    // Only a global style has parts to read, and only a displayed layer with a
                    // table of its own has its rights looked at in ApplyCheckAvailability.
                    if (mode == 2)
                        for (int k = 10; k <= 14; ++k)
                            ask.push_back(LayerInfoText(front, i, k));
                    if (i != 0 && !thematic && mode != 0)
                        for (int code : {18, 16})
                            ask.push_back(TableRightText(front, i, code));
                } catch (const EGisRefused&) {
                    // Raised below in its turn, where the list is built.
                }
            }
            read.Ask(ask);

            // The last batch is in before anything is cleared, so a failure while asking leaves
            // the old list whole.
            FWindowID = front;
            // Keeps the half-built list from being painted. Both the normal end and the catch
            // below turn painting on again.
            cbLayers->setUpdatesEnabled(false);
            Clear();
            for (int i = 0; i <= n; ++i) {
                const QString name = i == 0 ? Cosmetic : read(LayerInfoText(front, i, 1));
                // Recorded before the test for hidden tables: ListMatchesMap and ApplyLayerOrder
                // count all layers of the map, not just the listed ones.
                if (i != 0)
                    FMapLayers.push_back(name);
                // A table the user is not to see (the program's own scratch table) has no item,
                // as in the GIS's own lists.
                if (i != 0 && read(LayerInfoText(front, i, 24)) != QLatin1String("3") &&
                    read(UserMapText(name)) == QLatin1String("F"))
                    continue;
                // The row is taken from the list and not from i, since skipped layers make the two
                // drift apart.
                const int item = cbLayers->count();
                cbLayers->addItem(name);
                FLayers.push_back(std::make_unique<TLayerInfo>(front, i, name, read));
                cbLayers->SetCheckedAt(item, 0, FLayers.back()->FDisplayMode != 0);
                const bool editable = read.IsT(LayerInfoText(front, i, 2));
                cbLayers->SetCheckedAt(item, 1, editable);
                if (editable)
                    cbLayers->BoldItemIndex = item;
                cbLayers->SetCheckedAt(item, 2, read.IsT(LayerInfoText(front, i, 3)));
                cbLayers->SetCheckedAt(item, 3, read.IsT(LayerInfoText(front, i, 28)));
            }
            // Comes after all boxes are set, because the rules depend on whether a layer is
            // displayed and editable.
            ApplyCheckAvailability(read);
            cbLayers->setUpdatesEnabled(true);
            return;
        }
        // Another kind of window in front, such as a table browser, does not empty the list; it
        // goes only when its own map has been closed.
        if (FWindowID != 0 && !IsWindowOpen(FWindowID)) {
            Clear();
            FWindowID = 0;
        }
    } catch (...) {
        // The GIS is busy or a window went away: the list keeps its last state.
        cbLayers->setUpdatesEnabled(true);
    }
}

void TfmLayerInfo::RefreshLayerStates() {
    TLayerReads read;
    RefreshLayerStates(read, {});
}

// Brings the boxes up to date with the map, going over to RefreshLayerList when another map is in
// front or the layers differ. Also holds expressions the caller wants answered in the same trip.
// Failures are swallowed, as the GIS may be busy; the next tick tries again.
void TfmLayerInfo::RefreshLayerStates(TLayerReads& read, const std::vector<QString>& Also) {
    if (!MapInfoApp)
        return;
    try {
        // One round trip a tick: what is in front, the list to compare, and every item's states
        // with what depends on them as the items stand now.
        std::vector<QString> ask{FrontWindowText, FrontIsMapText};
        ask.insert(ask.end(), Also.begin(), Also.end());
        // The batch is built for this window. By the time w is used below it has been found equal
        // to the front window, and so it is not 0.
        const int w = FWindowID;
        if (w != 0) {
            AskListOf(w, ask);
            for (int i = 0; i < cbLayers->count(); ++i) {
                for (int code : {9, 2, 3, 28})
                    ask.push_back(LayerInfoText(w, No(i), code));
                if (const TLayerInfo* l = Layer(i); l && l->FDisplayMode == 2)
                    for (int k = 10; k <= 14; ++k)
                        ask.push_back(LayerInfoText(w, No(i), k));
            }
            AskAvailability(ask);
        }
        read.Ask(ask);
        const int front = StrToIntStrict(read(FrontWindowText));
        if (front == 0 || read(FrontIsMapText) != QLatin1String("1")) {
            // The list stays while its map is open behind another window.
            if (FWindowID != 0 && !IsWindowOpen(FWindowID)) {
                Clear();
                FWindowID = 0;
            }
            return;
        }
        // Also true while no map is listed: FWindowID is then 0 and a front window is not.
        if (front != FWindowID || !ListMatchesMap(front, read)) {
            RefreshLayerList();
            return;
        }
        // A layer that has just taken a global style: the rest of its clause, together.
        std::vector<QString> styles;
        // The first batch asked for style parts by the mode of the previous tick. A layer that has
        // changed to mode 2 since lacks them, and SetDisplayMode would fetch them one at a time.
        // Parts already answered are dropped by Ask, so usually no second trip is made.
        for (int i = 0; i < cbLayers->count(); ++i) {
            try {
                if (StrToIntStrict(read(LayerInfoText(w, No(i), 9))) == 2)
                    for (int k = 10; k <= 14; ++k)
                        styles.push_back(LayerInfoText(w, No(i), k));
            } catch (const EGisRefused&) {
                // Raised below in its turn.
            }
        }
        read.Ask(styles);
        // Cleared first, so that no row stays bold when the map has no editable layer any more.
        cbLayers->BoldItemIndex = -1;
        for (int i = 0; i < cbLayers->count(); ++i) {
            TLayerInfo* l = Layer(i);
            const int n = l->FLayerNo;
            l->SetDisplayMode(w, StrToIntStrict(read(LayerInfoText(w, n, 9))), read);
            cbLayers->SetCheckedAt(i, 0, l->FDisplayMode != 0);
            const bool editable = read.IsT(LayerInfoText(w, n, 2));
            cbLayers->SetCheckedAt(i, 1, editable);
            if (editable)
                cbLayers->BoldItemIndex = i;
            cbLayers->SetCheckedAt(i, 2, read.IsT(LayerInfoText(w, n, 3)));
            cbLayers->SetCheckedAt(i, 3, read.IsT(LayerInfoText(w, n, 28)));
        }
        // After the loop, as it reads the boxes just set.
        ApplyCheckAvailability(read);
        cbLayers->viewport()->update();
    } catch (...) {
    }
}

void TfmLayerInfo::AskAvailability(std::vector<QString>& Expressions) const {
    // The rights on every layer's table but the cosmetic and thematic ones: whether a layer is
    // displayed is known only from the answers asked with these.
    for (int i = 1; i < cbLayers->count(); ++i)
        if (const TLayerInfo* l = Layer(i); l && !l->FThematic)
            for (int code : {18, 16})
                Expressions.push_back(TableRightText(FWindowID, l->FLayerNo, code));
}

void TfmLayerInfo::ApplyCheckAvailability() {
    TLayerReads read;
    std::vector<QString> ask;
    AskAvailability(ask);
    read.Ask(ask);
    ApplyCheckAvailability(read);
}

// Decides which boxes can be clicked. The cosmetic row cannot be hidden or labelled, a thematic
// layer can only be shown or hidden, and a hidden layer can be made neither editable nor
// selectable. For a displayed one the rights on its table decide visibility and editing, and the
// selectable box is locked while the layer is editable. Handlers that work on several rows skip
// the locked boxes.
void TfmLayerInfo::ApplyCheckAvailability(const TLayerReads& Read) {
    const int w = FWindowID;
    for (int i = 0; i < cbLayers->count(); ++i) {
        const TLayerInfo* l = Layer(i);
        if (i == 0) {
            cbLayers->SetEnabledAt(i, 0, false);
            cbLayers->SetEnabledAt(i, 3, false);
        } else if (l->FThematic) {
            for (int c : {1, 2, 3})
                cbLayers->SetEnabledAt(i, c, false);
        } else if (!cbLayers->CheckedAt(i, 0)) {
            cbLayers->SetEnabledAt(i, 1, false);
            cbLayers->SetEnabledAt(i, 2, false);
        } else {
            cbLayers->SetEnabledAt(i, 0, Read.IsT(TableRightText(w, l->FLayerNo, 18)));
            cbLayers->SetEnabledAt(i, 1, Read.IsT(TableRightText(w, l->FLayerNo, 16)));
            cbLayers->SetEnabledAt(i, 2, !cbLayers->CheckedAt(i, 1));
        }
    }
}

// For window 5 and layer 3, "Set Map Window 5 Layer 3"; the callers add a clause that starts with
// a space.
QString TfmLayerInfo::LayerStatement(int Item) const {
    return QStringLiteral("Set Map Window %1 Layer %2").arg(FWindowID).arg(No(Item));
}

// Gives the clicked box's new state to the clicked row and to every selected row, whatever state
// those had. Redrawing, the window handler and event processing are held off meanwhile, so a
// change of many layers is handled as one.
void TfmLayerInfo::cbLayersClick(int Col) {
    const int current = cbLayers->currentRow();
    if (current < 0 || FWindowID == 0)
        return;
    // The box already shows the wanted state here; the map is made to follow it.
    const bool v = cbLayers->CheckedAt(current, Col);
    std::exception_ptr failure;
    Do(QStringLiteral("Set Map Redraw Off"));
    Do(QStringLiteral("Set Handler WinChangedHandler Off"));
    Do(QStringLiteral("Set Event Processing Off"));
    try {
        for (int i = 0; i < cbLayers->count(); ++i) {
            // The clicked row is included even when it is not part of the selection.
            if (i != current && !cbLayers->item(i)->isSelected())
                continue;
            // A column the item cannot use is left alone, so one refusal does not stop the rest.
            if (i != current && !cbLayers->EnabledAt(i, Col))
                continue;
            QString s = LayerStatement(i);
            switch (Col) {
            case 0:
                s += v ? QStringLiteral(" Display ") + Layer(i)->GetDisplayClause() : QStringLiteral(" Display Off");
                break;
            case 1:
                s += v ? QStringLiteral(" Editable On") : QStringLiteral(" Editable Off");
                break;
            case 2:
                s += v ? QStringLiteral(" Selectable On") : QStringLiteral(" Selectable Off");
                break;
            default:
                s += v ? QStringLiteral(" Label Auto On") : QStringLiteral(" Label Auto Off");
                break;
            }
            Do(s);
        }
    } catch (...) {
        // Held back until the three settings are on again and the boxes are read anew. The first
        // failure is the one reported, since a later one may only follow from it.
        failure = std::current_exception();
    }
    // Back on whatever happened above.
    for (const char* s : {"Set Event Processing On", "Set Handler WinChangedHandler On", "Set Map Redraw On"}) {
        try {
            Do(QLatin1String(s));
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // Reads the real states back, so a box whose change was refused returns to what the map has.
    RefreshLayerStates();
    if (failure)
        std::rethrow_exception(failure);
}

void TfmLayerInfo::HeaderDblClick(int Col) {
    if (FWindowID == 0)
        return;
    // The flag holds the state the next double click will apply, not the present one. It turns
    // over only after all statements have gone through, so after a failure the next double click
    // tries the same direction again.
    bool& all = Col == 0 ? FAllVisible : Col == 2 ? FAllSelectable : FAllLabels;
    for (int i = 0; i < cbLayers->count(); ++i) {
        // Leaves out the locked boxes, among them those of the cosmetic row for visibility and
        // labels.
        if (!cbLayers->EnabledAt(i, Col))
            continue;
        QString s = LayerStatement(i);
        if (Col == 0)
            s += all ? QStringLiteral(" Display ") + Layer(i)->GetDisplayClause() : QStringLiteral(" Display Off");
        else if (Col == 2)
            s += all ? QStringLiteral(" Selectable On") : QStringLiteral(" Selectable Off");
        else
            s += all ? QStringLiteral(" Label Auto On") : QStringLiteral(" Label Auto Off");
        Do(s);
    }
    all = !all;
    RefreshLayerStates();
}

void TfmLayerInfo::ApplyLayerOrder() {
    // The layers without an item keep their places; the items fill the others in list order.
    std::vector<bool> listed(FMapLayers.size() + 1, false);
    for (int i = 1; i < cbLayers->count(); ++i)
        if (const int n = Layer(i)->FLayerNo; n > 0 && n <= int(FMapLayers.size()))
            listed[size_t(n)] = true;
    std::vector<int> numbers;
    // Builds the new order, place by place. Say the map has layers 1 to 4, layer 3 has no row, and
    // the rows now hold 4, 1, 2. Places 1 and 2 take 4 and 1, place 3 keeps its own 3, and place 4
    // takes 2, giving "Order 4,1,3,2". Every layer must appear once, which is why the unlisted
    // ones are put in too.
    for (int p = 1, next = 1; p <= int(FMapLayers.size()); ++p)
        numbers.push_back(listed[size_t(p)] && next < cbLayers->count() ? Layer(next++)->FLayerNo : p);
    QStringList order;
    for (int n : numbers)
        order << QString::number(n);
    const QString w = QString::number(FWindowID);
    Do(QStringLiteral("Set Map Window ") + w + QStringLiteral(" Redraw Off"));
    std::exception_ptr failure;
    try {
        Do(QStringLiteral("Set Map Window ") + w + QStringLiteral(" Order ") + order.join(QLatin1Char(',')));
    } catch (...) {
        failure = std::current_exception();
    }
    // Sent after a refused order as well, or the map would stay frozen.
    Do(QStringLiteral("Set Map Window ") + w + QStringLiteral(" Redraw On"));
    if (failure) {
        // The list no longer shows the map: the next look lists it again.
        FMapLayers.clear();
        std::rethrow_exception(failure);
    }
    // Layer numbers[p - 1] is now layer p.
    std::vector<int> now(FMapLayers.size() + 1, 0);
    // Follows the example on: with the order 4,1,3,2, layer 4 is now 1, layer 1 is 2, layer 3
    // stays and layer 2 is 4. Rows and names are renumbered from this without asking the GIS.
    std::vector<QString> names;
    for (int p = 1; p <= int(numbers.size()); ++p) {
        now[size_t(numbers[size_t(p - 1)])] = p;
        names.push_back(FMapLayers[size_t(numbers[size_t(p - 1)] - 1)]);
    }
    for (int i = 1; i < cbLayers->count(); ++i)
        Layer(i)->FLayerNo = now[size_t(Layer(i)->FLayerNo)];
    FMapLayers = std::move(names);
    // With numbers and names already brought up to date this normally finds a match and returns;
    // if the map turned out otherwise, the list is built again from it.
    RefreshLayerList();
}

// The shift, in the sense of MoveSelected, that takes the first selected row to Target, limited so
// that the last one stays in the list. With 7 rows, rows 4 and 5 dropped on 2 give 4 - 2 = 2 and
// land on 2 and 3. Rows 2 and 3 dropped on 6 would end at 7, so the shift is 3 - 7 + 1 = -3 and
// they land on 5 and 6.
int TfmLayerInfo::DragShift(int First, int Last, int Target, int Count) {
    return Last + Target - First < Count ? First - Target : Last - Count + 1;
}

void TfmLayerInfo::MoveSelected(int Shift) {
    // Shift > 0 moves the selected items up by Shift places.
    if (Shift == 0)
        return;
    // Until ApplyLayerOrder is done the rows and the map disagree, and a tick in between would
    // take that for a change made in the GIS.
    TestTimer->stop();
    // Collected before the first move, since taking items out changes row numbers and selection.
    QList<int> rows;
    for (int i = 0; i < cbLayers->count(); ++i)
        if (cbLayers->item(i)->isSelected())
            rows << i;
    std::vector<int> moved;
    // Moves a row and its TLayerInfo together to keep the two lists parallel. To counts with the
    // item already taken out, so it is the row where the item ends up. takeItem hands the item to
    // this code and insertItem gives it back to the list.
    const auto moveOne = [&](int From, int To) {
        QListWidgetItem* item = cbLayers->takeItem(From);
        auto layer = std::move(FLayers[From]);
        FLayers.erase(FLayers.begin() + From);
        cbLayers->insertItem(To, item);
        FLayers.insert(FLayers.begin() + To, std::move(layer));
    };
    // Going up, the topmost row moves first; going down, the lowest. Either way a move disturbs
    // only rows already dealt with or not selected, so the collected numbers stay right: rows 2
    // and 3 moved up by 1 become 1 and 2. Gaps within the selection are kept.
    if (Shift > 0) {
        for (int r : rows) {
            moveOne(r, r - Shift);
            moved.push_back(r - Shift);
        }
    } else {
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            moveOne(*it, *it - Shift);
            moved.push_back(*it - Shift);
        }
    }
    std::exception_ptr failure;
    try {
        ApplyLayerOrder();
    } catch (...) {
        failure = std::current_exception();
    }
    // Selection is restored by row number because the items may have been replaced by a rebuild,
    // which can also have left fewer rows; hence the bound.
    cbLayers->clearSelection();
    for (int r : moved)
        if (r < cbLayers->count())
            cbLayers->item(r)->setSelected(true);
    // A window hidden meanwhile must not start asking again; showEvent will do it.
    if (isVisible())
        TestTimer->start();
    if (failure)
        std::rethrow_exception(failure);
}

// Row 0, the cosmetic layer, does not move and nothing may go above it, so row 1 is already as
// high as a layer gets. The count is tested first because row 1 need not exist.
void TfmLayerInfo::ActionMoveUpExecute() {
    if (cbLayers->count() <= 1 || cbLayers->selectedItems().isEmpty() || cbLayers->item(0)->isSelected() ||
        cbLayers->item(1)->isSelected())
        return;
    MoveSelected(1);
}

void TfmLayerInfo::ActionMoveDownExecute() {
    const int n = cbLayers->count();
    if (n <= 1 || cbLayers->selectedItems().isEmpty() || cbLayers->item(0)->isSelected() ||
        cbLayers->item(n - 1)->isSelected())
        return;
    MoveSelected(-1);
}

// Target 0 is refused to keep the cosmetic layer on top, and so is a selection that includes it.
bool TfmLayerInfo::CanDropAt(int Target) const {
    return cbLayers->count() > 1 && Target > 0 && !cbLayers->item(0)->isSelected() &&
           !cbLayers->selectedItems().isEmpty();
}

void TfmLayerInfo::DropAt(int Target) {
    if (!CanDropAt(Target))
        return;
    // Only the ends of the selection matter for the shift; all selected rows move by the same
    // amount.
    int first = -1, last = -1;
    for (int i = 0; i < cbLayers->count(); ++i)
        if (cbLayers->item(i)->isSelected()) {
            if (first < 0)
                first = i;
            last = i;
        }
    MoveSelected(DragShift(first, last, Target, cbLayers->count()));
}

void TfmLayerInfo::ActionMakeEditableExecute() {
    // The layer is given as an expression that the GIS evaluates when it runs the statement, so
    // the current selection decides and not the row chosen in the list.
    Do(QStringLiteral("Set Map Window %1 Layer SelectionInfo(1) Editable On").arg(FWindowID));
}

void TfmLayerInfo::ActionSaveCurrentExecute() {
    // Keeps one state, in memory only; saving again replaces it.
    FSavedStates.clear();
    for (int i = 0; i < cbLayers->count(); ++i)
        FSavedStates.push_back({cbLayers->item(i)->text(), cbLayers->CheckedAt(i, 0), cbLayers->CheckedAt(i, 1),
                                cbLayers->CheckedAt(i, 2), cbLayers->CheckedAt(i, 3)});
    ActionLoadSaved->setEnabled(true);
}

// Saved states are matched by layer name, so they find their layers after a reordering, and layers
// added since are left as they are. A saved layer that is gone is passed over.
void TfmLayerInfo::ActionLoadSavedExecute() {
    for (int i = 0; i < cbLayers->count(); ++i)
        for (const TLRInfo& s : FSavedStates) {
            if (s.FName != cbLayers->item(i)->text())
                continue;
            const QString l = LayerStatement(i);
            // A layer shown with its own global style comes back with it.
            Do(l + (s.FDisplay ? QStringLiteral(" Display ") + Layer(i)->GetDisplayClause() : QStringLiteral(" Display Off")));
            Do(l + (s.FEditable ? QStringLiteral(" Editable On") : QStringLiteral(" Editable Off")));
            Do(l + (s.FSelectable ? QStringLiteral(" Selectable On") : QStringLiteral(" Selectable Off")));
            Do(l + (s.FLabels ? QStringLiteral(" Label Auto On") : QStringLiteral(" Label Auto Off")));
        }
    RefreshLayerStates();
}

void TfmLayerInfo::ActionInfoLayerExecute() {
    const bool show = !PanelInfo->isVisibleTo(this);
    // The window grows or shrinks by the height of the panel, so the layer list keeps its size.
    const int h = PanelInfo->sizeHint().height();
    PanelInfo->setVisible(show);
    resize(width(), height() + (show ? h : -h));
    // Renames the action and, when the panel has just appeared, fills its fields without waiting
    // for a tick.
    UpdateLayerActions();
}

void TfmLayerInfo::UpdateLayerActions() {
    UpdateLayerActions(TLayerReads());
}

// Sets which commands are available, from the selected rows and the answers in Read, and fills the
// information panel from the current row.
void TfmLayerInfo::UpdateLayerActions(const TLayerReads& Read) {
    const QList<QListWidgetItem*> selected = cbLayers->selectedItems();
    const int n = cbLayers->count();
    // Tolerates rows out of range, so an empty list, where n - 1 is -1, needs no case of its own.
    const auto isSelected = [&](int i) { return i >= 0 && i < n && cbLayers->item(i)->isSelected(); };
    ActionMoveUp->setEnabled(!selected.isEmpty() && !isSelected(0) && !isSelected(1));
    ActionMoveDown->setEnabled(!selected.isEmpty() && !isSelected(n - 1));
    try {
        // ActionMakeEditable needs a selected map object. If the count cannot be read, the action
        // keeps the state it had.
        ActionMakeEditable->setEnabled(MapInfoApp && StrToIntStrict(Read(SelectionCountText)) > 0);
    } catch (...) {
    }
    const bool panel = PanelInfo->isVisibleTo(this);
    if (panel) {
        const TLayerInfo* l = Layer(cbLayers->currentRow());
        // Without a current row both fields are emptied, and so they are for layers that have
        // neither file nor projection.
        EditPlace->setText(l ? l->FLocation : QString());
        EditCoordSys->setText(l ? l->FProjection : QString());
    }
    ActionInfoLayer->setText(panel ? QStringLiteral("Скрыть информацию о слое")
                                   : QStringLiteral("Показать информацию о слое"));
    ActionInfoLayer->setToolTip(ActionInfoLayer->text());
}

// Open is given by the caller and becomes FOpenOnStart at the next LoadSettings.
void TfmLayerInfo::SaveSettings(TIniFile& Ini, bool Open) const {
    WriteFramePlacement(Ini, Section, this, true);
    // isHidden tells the panel's own setting even while the whole window is closed, when isVisible
    // would be false and the panel would be lost at the next start.
    Ini.WriteBool(Section, QStringLiteral("PanelInfo.Visible"), !PanelInfo->isHidden());
    Ini.WriteBool(Section, QStringLiteral("fmLayerInfoOpen"), Open);
}
