/*
 * Shows the stored queries in a tool window where they can be run, added, edited, deleted and
 * reordered. Commands arrive through actions, a double-click or a drop, and run inside Reported,
 * so a step can give up by throwing. A change goes to XMLQueryLibrary first; FillQueryList then
 * reads the file again and rebuilds the list, which is not edited in place. Each list item carries
 * its query's ID, the link between a row and the library that outlasts a reload. Signals are
 * blocked during a rebuild, so UpdateActions is called explicitly afterwards.
 */
#include "QueryLibrary.h"

#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SettingsFile.h"
#include "editor/EEditor.h"
#include "frame/ApplySettings.h"
#include "frame/DataMod.h"
#include "frame/ExceptionReport.h"
#include "frame/OptionsModel.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QCheckBox>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace QueryLibraryText;

namespace {

// FillQueryList stores the query's ID under this role and TQueryListBox::ItemID reads it back;
// both must use the same one.
constexpr int IDRole = Qt::UserRole;

// Qt does not support exceptions passing through its event loop, so handlers called from signals
// and events are run through this. Everything thrown is caught and handed to ReportException.
template <class F> void Reported(F&& Step) {
    try {
        Step();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

// Without a primary screen a fixed 1024 by 768 area stands in, so the default positions can still
// be computed.
QRect WorkArea() {
    const QScreen* S = QGuiApplication::primaryScreen();
    return S ? S->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The layer window's Left: the window itself when there is one, else what it will read.
int LayerWindowLeft(const QWidget* LayerWindow) {
    if (LayerWindow)
        return LayerWindow->geometry().x();
    const TIniFile Ini(SettingsFilePath());
    const QString Section = QStringLiteral("fmLayerInfo");
    const QRect Area = WorkArea();
    // With nothing stored the layer window is assumed at the right edge of the work area: for an
    // area starting at 0 and 1920 wide, 1920 - 257 gives a left edge of 1663.
    const int Width = Ini.ReadInteger(Section, QStringLiteral("ClientWidth"), 257);
    return Ini.ReadInteger(Section, QStringLiteral("Left"), Area.left() + Area.width() - Width);
}

} // namespace

// Turns a drop into a shift for MoveSelected, positive meaning up. T is the target row, F and L
// the first and last selected rows, N the row count. Normally the first selected row lands on the
// target: with 10 rows, 2 to 4 selected and target 6, 4 + 6 - 2 = 8 fits, and 2 - 6 = -4 moves
// them down four. For target 9 the sum is 11, which does not fit, so 4 - 10 + 1 = -5 puts the last
// selected row on the last row.
int DragShift(int T, int F, int L, int N) {
    return L + T - F < N ? F - T : L - N + 1;
}

// Fractions of a second are dropped, minutes and seconds padded to two digits, and hours neither
// padded nor wrapped at 24: 3725900 ms is 3725 s, shown as 1:02:05.
QString ElapsedText(qint64 Milliseconds) {
    const qint64 S = Milliseconds / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(S / 3600)
        .arg(S / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(S % 60, 2, 10, QLatin1Char('0'));
}

// --- TQueryListBox

TQueryListBox::TQueryListBox(QWidget* Parent) : QListWidget(Parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

// Row must be an existing row; item() returns null for any other and is not checked here.
int TQueryListBox::ItemID(int Row) const {
    return item(Row)->data(IDRole).toInt();
}

// Only drags that began in this list are let in, because a drop is carried out as a reordering of
// the list's own selection.
void TQueryListBox::dragEnterEvent(QDragEnterEvent* Event) {
    if (Event->source() == this)
        Event->acceptProposedAction();
    else
        Event->ignore();
}

// An item must lie under the pointer as well: the empty space below the last row gives no target
// row to move to.
void TQueryListBox::dragMoveEvent(QDragMoveEvent* Event) {
    if (Event->source() == this && itemAt(Event->position().toPoint()))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TQueryListBox::dropEvent(QDropEvent* Event) {
    const QListWidgetItem* Target = itemAt(Event->position().toPoint());
    if (Event->source() != this || !Target) {
        Event->ignore();
        return;
    }
    // The window reorders the file and lists it again; the view moves nothing itself.
    Event->setDropAction(Qt::IgnoreAction);
    // With IgnoreAction the drag does not end as a move, so QAbstractItemView does not remove the
    // dragged rows after the drop. The list has been rebuilt by then, and such a removal would
    // take out rows that belong there.
    Event->accept();
    // The row number is passed on rather than the item, since the handler refills the list and
    // thereby deletes the item.
    if (OnDropAt)
        OnDropAt(row(Target));
}

// --- TfmQueryLibrary

TfmQueryLibrary::TfmQueryLibrary(const QString& FileName, QWidget* Parent, const QWidget* LayerWindow,
                                 TDataModule* DataModule)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      XMLQueryLibrary(FileName.isEmpty() ? QueryLibraryFileName() : FileName) {
    FDataModule = DataModule;
    setObjectName(QStringLiteral("fmQueryLibrary"));
    setWindowTitle(Caption);

    lbMain = new TQueryListBox(this);
    lbMain->setObjectName(QStringLiteral("lbMain"));
    lbMain->setContextMenuPolicy(Qt::CustomContextMenu);
    TakeFocusOnClick(lbMain);
    // A drop does not pass through MakeAction, so it needs its own Reported wrapper, as the
    // double-click below does.
    lbMain->OnDropAt = [this](int Target) { Reported([&] { DropAt(Target); }); };

    QStyle* St = style();
    ActionExecute = MakeAction("ActionExecute", QStringLiteral("Выполнить запрос"),
                               QKeySequence(Qt::Key_Return), [this] { ExecuteQuery(); });
    ActionExecute->setIcon(St->standardIcon(QStyle::SP_MediaPlay));
    ActionAdd = MakeAction("ActionAdd", QStringLiteral("Добавить запрос..."), QKeySequence(Qt::Key_Insert),
                           [this] { AddQuery(); });
    ActionAdd->setIcon(St->standardIcon(QStyle::SP_FileIcon));
    ActionEdit = MakeAction("ActionEdit", QStringLiteral("Изменить запрос..."),
                            QKeySequence(Qt::CTRL | Qt::Key_U), [this] { EditQuery(); });
    ActionEdit->setIcon(St->standardIcon(QStyle::SP_FileDialogDetailedView));
    ActionDelete = MakeAction("ActionDelete", QStringLiteral("Удалить запрос..."),
                              QKeySequence(Qt::Key_Delete), [this] { DeleteQueries(); });
    ActionDelete->setIcon(St->standardIcon(QStyle::SP_DialogDiscardButton));
    ActionUp = MakeAction("ActionUp", QStringLiteral("Переместить вверх"),
                          QKeySequence(Qt::CTRL | Qt::Key_Up), [this] { MoveSelectedUp(1); });
    ActionUp->setIcon(St->standardIcon(QStyle::SP_ArrowUp));
    ActionDown = MakeAction("ActionDown", QStringLiteral("Переместить вниз"),
                            QKeySequence(Qt::CTRL | Qt::Key_Down), [this] { MoveSelectedDown(1); });
    ActionDown->setIcon(St->standardIcon(QStyle::SP_ArrowDown));
    ActionRefresh = MakeAction("ActionRefresh", QStringLiteral("Обновить"),
                               QKeySequence(Qt::CTRL | Qt::Key_R), [this] { FillQueryList(-1); });
    ActionRefresh->setIcon(St->standardIcon(QStyle::SP_BrowserReload));
    ActionSettings = MakeAction("ActionSettings", QStringLiteral("Настройки..."), {}, [this] {
        if (FDataModule)
            FDataModule->ShowOptions(opQueries);
    });
    ActionSettings->setIcon(St->standardIcon(QStyle::SP_FileDialogContentsView));
    ActionHelp = MakeAction("ActionHelp", QStringLiteral("Помощь"), {}, [this] { ShowQueryHelp(FDataModule); });
    ActionHelp->setIcon(St->standardIcon(QStyle::SP_DialogHelpButton));
    ActionAbout = MakeAction("ActionAbout", QStringLiteral("О программе..."), {}, [this] {
        if (FDataModule)
            FDataModule->AboutClick();
    });
    ActionAbout->setIcon(St->standardIcon(QStyle::SP_MessageBoxInformation));
    // Made without MakeAction, so it is not added to the window's own actions and brings its own
    // Reported wrapper. It is offered in the popup menu but not on the toolbar.
    MenuCheckForUpdate = new QAction(QStringLiteral("Проверить наличие обновлений..."), this);
    MenuCheckForUpdate->setObjectName(QStringLiteral("MenuCheckForUpdate"));
    connect(MenuCheckForUpdate, &QAction::triggered, this, [this] {
        Reported([this] {
            if (FDataModule)
                FDataModule->MenuCheckForUpdateClick();
        });
    });
    for (QAction* A :
         {ActionExecute, ActionAdd, ActionEdit, ActionDelete, ActionUp, ActionDown, ActionRefresh})
        A->setProperty("category", QStringLiteral("Команды"));
    for (QAction* A : {ActionSettings, ActionHelp, ActionAbout})
        A->setProperty("category", QStringLiteral("Помощь"));

    ActionToolBar = new QToolBar(this);
    ActionToolBar->setObjectName(QStringLiteral("ActionToolBar"));
    ActionToolBar->setIconSize(QSize(16, 16));
    ActionToolBar->addActions({ActionExecute});
    ActionToolBar->addSeparator();
    ActionToolBar->addActions({ActionAdd, ActionEdit, ActionDelete});
    ActionToolBar->addSeparator();
    ActionToolBar->addActions({ActionUp, ActionDown});
    ActionToolBar->addSeparator();
    ActionToolBar->addActions({ActionRefresh});
    ActionToolBar->addSeparator();
    ActionToolBar->addActions({ActionSettings, ActionHelp, ActionAbout});

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    PopupMenu->addAction(ActionExecute);
    // Marks in the menu the command that a double-click on a query also runs.
    PopupMenu->setDefaultAction(ActionExecute);
    PopupMenu->addSeparator();
    PopupMenu->addActions({ActionAdd, ActionEdit, ActionDelete});
    PopupMenu->addSeparator();
    PopupMenu->addActions({ActionUp, ActionDown});
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionRefresh);
    PopupMenu->addSeparator();
    PopupMenu->addActions({ActionSettings, MenuCheckForUpdate, ActionHelp, ActionAbout});
    connect(lbMain, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenu->popup(lbMain->viewport()->mapToGlobal(P)); });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setMinimumWidth(50);
    StatusPanel1 = new QLabel(StatusBar);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setMinimumWidth(50);
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(StatusPanel1, 1);

    auto* L = new QVBoxLayout(this);
    L->setContentsMargins(0, 0, 0, 0);
    L->setSpacing(0);
    L->addWidget(ActionToolBar);
    L->addWidget(lbMain, 1);
    L->addWidget(StatusBar);

    // Made with the window, not at first use: the settings applied to every window at start-up
    // reach them too.
    FOwnParse = new TfmParse(this, DataModule);
    // Both dialogs are children of this window and are deleted with it; later calls only set them
    // up again.
    FOwnAddQuery = new TAddQueryDlg(this, DataModule);

    // In an extended selection the current row and the selected rows can change separately, for
    // example by Ctrl+click, and UpdateActions reads both, so both signals are connected.
    connect(lbMain, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(lbMain, &QListWidget::currentRowChanged, this, [this] { UpdateActions(); });
    connect(lbMain, &QListWidget::itemDoubleClicked, this, [this] { Reported([this] { ExecuteQuery(); }); });

    SetBarsVisible(Options().FcbQLPanelVisible, Options().FcbQLStatusVisible);
    LoadSettings(LayerWindow);
    // The list is still empty here, so running, editing, deleting and moving start out disabled;
    // the first showEvent fills the list.
    UpdateActions();
}

TfmQueryLibrary::~TfmQueryLibrary() {
    try {
        // An exception leaving a destructor would end the program, so a failing close is
        // swallowed.
        XMLQueryLibrary.Close();
    } catch (...) {
    }
}

// Gives an action its texts and shortcut, adds it to the window and wires it up. The handler is
// copied into the connection and run through Reported, so handlers passed here need no try block
// of their own.
QAction* TfmQueryLibrary::MakeAction(const char* Name, const QString& Caption, const QKeySequence& Shortcut,
                                     const std::function<void()>& Handler) {
    auto* A = new QAction(Caption, this);
    A->setObjectName(QLatin1String(Name));
    A->setToolTip(Caption);
    A->setStatusTip(Caption);
    if (!Shortcut.isEmpty()) {
        A->setShortcut(Shortcut);
        // Keys such as Return, Insert and Delete are common elsewhere; this context limits them to
        // times when the focus is in this window or one of its children.
        A->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    // A shortcut with a widget context works only through a widget that holds the action, so being
    // on the toolbar or in the menu is not relied on.
    addAction(A);
    connect(A, &QAction::triggered, this, [Handler] { Reported(Handler); });
    return A;
}

void TfmQueryLibrary::LoadSettings(const QWidget* LayerWindow) {
    const TIniFile Ini(SettingsFilePath());
    const int LayerLeft = LayerWindowLeft(LayerWindow);
    // The width is read before the left edge because the default left edge depends on it: the
    // window sits directly left of the layer window. With a layer window at 1663 and the default
    // width, 1663 - 252 gives 1411.
    const int Width = Ini.ReadInteger(Section, QStringLiteral("ClientWidth"), 252);
    const int Left = Ini.ReadInteger(Section, QStringLiteral("Left"), LayerLeft - Width);
    const int Top = Ini.ReadInteger(Section, QStringLiteral("Top"), 479);
    const int Height = Ini.ReadInteger(Section, QStringLiteral("ClientHeight"), 236);
    PlaceWindow(this, Left, Top, Width, Height);
    // Receives the default position, not the stored one, computed with the same width and top as
    // the defaults above.
    FitFormToWorkArea(this, LayerLeft - Width, 479);
    FOpenOnStart = Ini.ReadBool(Section, OpenKey, true);
}

void TfmQueryLibrary::SetBarsVisible(bool AToolBar, bool AStatusBar) {
    const auto show = [this](QWidget* Bar, bool Seen) {
        // A bar to be seen that was never hidden shows with the window: shown before the window,
        // it would be laid out, its pictures fetched, for a window that may never open.
        if (Seen && !isVisible() && !Bar->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return;
        // Reached for hiding, for a window already visible, and for a bar whose visibility was set
        // explicitly before. Qt does not show an explicitly hidden child along with its parent, so
        // such a bar must be shown here even while the window is closed.
        Bar->setVisible(Seen);
    };
    show(ActionToolBar, AToolBar);
    show(StatusBar, AStatusBar);
}

void TfmQueryLibrary::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored; they do not reload. A showing made by the program reads the file afresh.
    if (!Event->spontaneous())
        Reported([this] { FillQueryList(-1); });
}

TfmParse& TfmQueryLibrary::ParseDialog() {
    return *FOwnParse;
}

TAddQueryDlg& TfmQueryLibrary::QueryDialog() {
    return *FOwnAddQuery;
}

// Panel 0 is the elapsed time; any other number gives the panel with the selection count.
QString TfmQueryLibrary::StatusText(int Panel) const {
    return (Panel == 0 ? StatusPanel0 : StatusPanel1)->text();
}

// AID is the ID of the query to make current, or -1 to keep the current row number. An ID that is
// not in the file leaves no row current.
void TfmQueryLibrary::FillQueryList(int AID) {
    // Must be read before clear(), which resets the current row.
    const int Noted = lbMain->currentRow();
    const QSignalBlocker Quiet(lbMain);
    lbMain->clear();
    // The list's signals are blocked, so nothing else would update the actions. Doing it in a
    // destructor covers every way out: if creating or reloading the file throws, the actions are
    // still matched to the emptied list.
    struct TUpdateAfter {
        TfmQueryLibrary* W;
        ~TUpdateAfter() { W->UpdateActions(); }
    } UpdateAfter{this};
    if (!QFile::exists(XMLQueryLibrary.FileName()))
        CreateEmptyLibrary(XMLQueryLibrary.FileName());
    XMLQueryLibrary.Reload();
    int Current = -1;
    for (int i = 0; i < XMLQueryLibrary.Count(); ++i) {
        const int ID = XMLQueryLibrary.ID(i);
        auto* Item = new QListWidgetItem(XMLQueryLibrary.Name(i), lbMain);
        Item->setData(IDRole, ID);
        if (ID == AID)
            Current = i;
    }
    // The number is kept, not the query: after row 2 of 5 is deleted, the query that followed it
    // becomes current. If row 4, the last, is deleted, 4 < 4 fails and no row is current.
    if (AID == -1 && Noted < lbMain->count())
        Current = Noted;
    if (Current >= 0)
        lbMain->setCurrentRow(Current);
}

// Goes from the row to its ID and from there to the library's index. No current row, a library
// that is not loaded and an ID the library does not have all end in the NoQuery exception, so
// callers get an index of 0 or more.
int TfmQueryLibrary::CurrentQueryIndex() {
    const int Row = lbMain->currentRow();
    const int Index =
        Row < 0 || !XMLQueryLibrary.Active() ? -1 : XMLQueryLibrary.IndexOfID(lbMain->ItemID(Row));
    if (Index < 0)
        throw ETerravox(NoQuery);
    return Index;
}

void TfmQueryLibrary::ExecuteQuery() {
    const TQueryRecord Query = XMLQueryLibrary.Query(CurrentQueryIndex());
    TfmParse& Parse = ParseDialog();
    // PrepareQuery must run even when no dialog follows, as it also fills ResultLines. Without
    // parameters it returns false and the dialog is skipped.
    if (Parse.PrepareQuery(Query) && ExecDialog(Parse) != QDialog::Accepted)
        return;
    // Started after the dialog has closed, so the time spent typing values is not counted. The
    // time shown later does include the find command, the browse window and the count.
    QElapsedTimer Timer;
    Timer.start();
    MapInfoApp->Do(Parse.ResultLines.join(QLatin1Char('\n')));
    if (Options().FcbQLAutoFind)
        MapInfoApp->RunMenuCommand(FindSelectionCommand);
    // Asked after the query has run; without a selection no browse window is opened and the count
    // is a plain 0 rather than an evaluated expression.
    const bool HasSelection = HasMapSelection();
    if (Query.Browse && HasSelection)
        MapInfoApp->Do(BrowseSelection);
    const QString Count = HasSelection ? MapInfoApp->Eval(SelectionCount) : QStringLiteral("0");
    StatusPanel0->setText(ElapsedText(Timer.elapsed()));
    StatusPanel1->setText(Selected + Count);
}

void TfmQueryLibrary::AddQuery() {
    if (!XMLQueryLibrary.Active())
        return;
    TAddQueryDlg& Dialog = QueryDialog();
    Dialog.SetupForQuery(TAddQueryDlg::mdAdd);
    if (ExecDialog(Dialog) != QDialog::Accepted)
        return;
    // The dialog's widgets keep their contents after it closes, so they are read here. The
    // returned ID makes the new query the current row once the list is refilled.
    const int ID = XMLQueryLibrary.Add(Dialog.EditName->text(), Dialog.eeText->GetText(),
                                       Dialog.CheckBoxBrowse->isChecked());
    FillQueryList(ID);
}

void TfmQueryLibrary::EditQuery() {
    const int Index = CurrentQueryIndex();
    const TQueryRecord Query = XMLQueryLibrary.Query(Index);
    TAddQueryDlg& Dialog = QueryDialog();
    Dialog.SetupForQuery(TAddQueryDlg::mdEdit, Query);
    if (ExecDialog(Dialog) != QDialog::Accepted)
        return;
    // The record is addressed by the ID read before the dialog opened, not by its position, and
    // the row made current is the one with the ID that Update returns.
    const int ID = XMLQueryLibrary.Update(Query.ID, Dialog.EditName->text(), Dialog.eeText->GetText(),
                                          Dialog.CheckBoxBrowse->isChecked());
    FillQueryList(ID);
}

// Rows come out in ascending order because the list is walked from the top; MoveSelected and
// DropAt rely on that when they take first() and last() as the ends of the selection.
// QListWidget::selectedItems() promises no such order.
QList<int> TfmQueryLibrary::SelectedRows() const {
    QList<int> Rows;
    for (int i = 0; i < lbMain->count(); ++i)
        if (lbMain->item(i)->isSelected())
            Rows << i;
    return Rows;
}

void TfmQueryLibrary::SelectRows(const QList<int>& Rows, int Current) {
    const QSignalBlocker Quiet(lbMain);
    lbMain->clearSelection();
    // NoUpdate moves the current row without touching the selection; by default setCurrentRow
    // would select that row too. Rows outside the list are skipped.
    if (Current >= 0 && Current < lbMain->count())
        lbMain->setCurrentRow(Current, QItemSelectionModel::NoUpdate);
    for (int Row : Rows)
        if (Row >= 0 && Row < lbMain->count())
            lbMain->item(Row)->setSelected(true);
    UpdateActions();
}

void TfmQueryLibrary::DeleteQueries() {
    // Called only for its exception: without a valid current query the deletion stops here, before
    // the question is asked.
    CurrentQueryIndex();
    // Items carry their query's ID: the positions change with every deletion, the IDs do not.
    QList<int> IDs;
    for (int Row : SelectedRows())
        IDs << lbMain->ItemID(Row);
    // With nothing selected the current row is deleted instead; the check above has made sure
    // there is one.
    if (IDs.isEmpty())
        IDs << lbMain->ItemID(lbMain->currentRow());
    const QString Question =
        IDs.size() == 1 ? DeleteOne : DeleteMany + QString::number(IDs.size()) + QLatin1Char('?');
    if (UiServices().MessageBox(this, Question, StartupText::AppTitle, TMsgIcon::Question,
                                TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    XMLQueryLibrary.Remove(IDs);
    FillQueryList(-1);
}

// Shifts the selected queries N rows up, or down when N is negative. The selection moves as a
// whole or not at all: with 6 rows and rows 2 and 4 selected, N = 1 gives 1 and 3, while N = -2
// would put the last at row 6 and is refused.
void TfmQueryLibrary::MoveSelected(int N) {
    QList<int> Rows = SelectedRows();
    if (Rows.isEmpty() || N == 0 || !XMLQueryLibrary.Active())
        return;
    if (Rows.first() - N < 0 || Rows.last() - N >= lbMain->count())
        return;
    const int Current = lbMain->currentRow();
    // Without a current row this is -1, which FillQueryList takes as a request to keep the row
    // number.
    const int CurrentID = Current >= 0 ? lbMain->ItemID(Current) : -1;
    QList<int> IDs;
    // Collected before the move, because afterwards the row numbers belong to other queries.
    for (const int Row : Rows)
        IDs << lbMain->ItemID(Row);
    // Moved among the queries as the file now has them; the same queries stay selected.
    XMLQueryLibrary.Move(IDs, N);
    FillQueryList(CurrentID);
    QList<int> Selected;
    for (int i = 0; i < lbMain->count(); ++i)
        if (IDs.contains(lbMain->ItemID(i)))
            Selected << i;
    // Refilling leaves at most the current row selected; this restores the whole selection and
    // keeps the current row FillQueryList has just set.
    SelectRows(Selected, lbMain->currentRow());
}

void TfmQueryLibrary::MoveSelectedUp(int N) {
    MoveSelected(N);
}

void TfmQueryLibrary::MoveSelectedDown(int N) {
    MoveSelected(-N);
}

// A selection with gaps keeps them, since one shift applies to all its rows. Dropping on the first
// selected row gives a shift of 0, which MoveSelected ignores.
void TfmQueryLibrary::DropAt(int Target) {
    const QList<int> Rows = SelectedRows();
    if (Target < 0 || Rows.isEmpty())
        return;
    MoveSelected(DragShift(Target, Rows.first(), Rows.last(), lbMain->count()));
}

void TfmQueryLibrary::UpdateActions() {
    const bool Loaded = XMLQueryLibrary.Active();
    const int Row = lbMain->currentRow();
    const int Count = lbMain->count();
    const bool Current = Loaded && Row >= 0 && Row < Count;
    ActionExecute->setEnabled(Current);
    ActionAdd->setEnabled(Loaded);
    ActionEdit->setEnabled(Current);
    ActionDelete->setEnabled(Current);
    // Mirrors the refusal in MoveSelected for a single step: a selected first row cannot go up,
    // nor a selected last row down. Current is tested first, so item() is not asked for a row of
    // an empty list.
    ActionUp->setEnabled(Current && Row > 0 && !lbMain->item(0)->isSelected());
    ActionDown->setEnabled(Current && Row < Count - 1 && !lbMain->item(Count - 1)->isSelected());
}

// Whether the window counts as open is told by the caller, not taken from its visibility. The flag
// goes under the key fmQueryLibraryOpen, built from the section's own name.
void TfmQueryLibrary::SaveSettings(TIniFile& Ini, bool Open) const {
    const QString section = QStringLiteral("fmQueryLibrary");
    WriteFramePlacement(Ini, section, this, true);
    Ini.WriteBool(section, section + QStringLiteral("Open"), Open);
}
