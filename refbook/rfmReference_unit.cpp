/*
 * Shows the reference book as a tree in a tool window and carries its values into map tables of
 * the GIS. Showing the window opens the book, builds the tree and starts a timer that follows the
 * current layer; hiding it stops the timer and closes the table. Commands act on the selected
 * node, whose TRefObject writes the record; afterwards the tree is patched to match, or rebuilt
 * when row numbers or foreign records may have changed. Commands that write to the GIS run under
 * Guard, which turns exceptions into messages. FCurrentLayer and FLastNode decide the node
 * pictures.
 */
#include "rfmReference_unit.h"

#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/ProgramText.h"
#include "core/SettingsFile.h"
#include "frame/DataMod.h"
#include "frame/OptionsModel.h"
#include "gislink/FailureText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/TablesServices.h"
#include "widgets/HelpAccess.h"
#include "widgets/ProgressWindow.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QPointer>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

const QString Section = QStringLiteral("rfmReference");
const QString MethodLast = QStringLiteral("На последний объект слоя");
const QString MethodSelection = QStringLiteral("На селектированные объекты");
const QString FileFilter = QStringLiteral("Таблицы MapInfo (*.tab)|*.tab|Все файлы (*.*)|*.*");

// The 14 pictures of the tree: blue for the current layer (darker when selected), green for a
// node on the transfer path, grey for other layers; a folder for a node with children.
QIcon Picture(int Index) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The numbers must agree with ImageIndex. For example, 8 is selected and on the path but
    // neither layer nor folder, so it gives a dark green circle; 12 gives a grey folder.
    const bool selected = Index == 2 || Index == 4 || Index == 6 || Index == 8 || Index == 10;
    const bool path = Index == 3 || Index == 4 || Index == 7 || Index == 8;
    const bool other = Index >= 11;
    const bool layer = Index == 9 || Index == 10 || Index == 11;
    const bool folder = Index == 1 || Index == 2 || Index == 3 || Index == 4 || Index == 12;
    QColor c = other ? QColor(150, 150, 150) : path ? QColor(40, 160, 60) : QColor(40, 90, 200);
    if (selected)
        c = c.darker(150);
    g.setPen(c.darker(130));
    g.setBrush(c);
    if (layer) {
        g.drawRect(2, 3, 12, 3);
        g.drawRect(2, 7, 12, 3);
        g.drawRect(2, 11, 12, 3);
    } else if (folder) {
        g.drawRect(1, 4, 14, 10);
        g.drawRect(1, 2, 6, 2);
    } else {
        g.drawEllipse(3, 3, 10, 10);
    }
    return QIcon(p);
}

} // namespace

// --- TRefTree

void TRefTree::dragMoveEvent(QDragMoveEvent* Event) {
    QTreeWidgetItem* target = itemAt(Event->position().toPoint());
    // Rejecting the move here only shapes the cursor and the offer; dropEvent asks AcceptDrop
    // again, since the target can differ by then.
    if (Event->source() == this && AcceptDrop && AcceptDrop(currentItem(), target))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TRefTree::dropEvent(QDropEvent* Event) {
    QTreeWidgetItem* target = itemAt(Event->position().toPoint());
    // Reporting IgnoreAction keeps the Qt view from removing the dragged row itself after a move.
    // The item is moved by the Drop callback, which also writes the new order.
    Event->setDropAction(Qt::IgnoreAction);
    Event->accept();
    if (Event->source() == this && AcceptDrop && AcceptDrop(currentItem(), target) && Drop)
        Drop(currentItem(), target);
}

// --- TrfmReference

TrfmReference::TrfmReference(QWidget* Parent, TDataModule* DataModule)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("rfmReference"));
    setWindowTitle(QStringLiteral("Справочник"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The tree must exist before BuildMenu, which connects actions to it, and the menu before
    // ClipboardChanged, which enables the paste actions.
    tvMain = new TRefTree;
    tvMain->setObjectName(QStringLiteral("tvMain"));
    tvMain->setHeaderHidden(true);
    TakeFocusOnClick(tvMain);
    tvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvMain->setDragEnabled(true);
    tvMain->setAcceptDrops(true);
    tvMain->setDragDropMode(QAbstractItemView::InternalMove);
    tvMain->setContextMenuPolicy(Qt::CustomContextMenu);
    // Only siblings may be exchanged, so a drag changes the order and never the owner of a record.
    // Over empty space the target is null and the drop is refused.
    tvMain->AcceptDrop = [](QTreeWidgetItem* S, QTreeWidgetItem* T) {
        return S && T && S != T && S->parent() == T->parent();
    };
    tvMain->Drop = [this](QTreeWidgetItem* S, QTreeWidgetItem* T) {
        Guard([&] { DropNode(static_cast<TRefNode*>(S), static_cast<TRefNode*>(T)); });
    };
    layout->addWidget(tvMain);
    StatusBar = new QStatusBar;
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusPanel = new QLabel;
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusPanel->setMinimumWidth(50);
    StatusBar->addWidget(StatusPanel, 1);
    StatusBar->installEventFilter(this);
    StatusPanel->installEventFilter(this);
    layout->addWidget(StatusBar);
    BuildMenu(DataModule);
    // Created stopped: showEvent starts it and hideEvent stops it, so the GIS is not polled for a
    // hidden window.
    CheckTimer = new QTimer(this);
    CheckTimer->setObjectName(QStringLiteral("CheckTimer"));
    CheckTimer->setInterval(300);
    connect(CheckTimer, &QTimer::timeout, this, [this] {
        UpdateCurrentLayer();
        UpdateMenuStates();
    });
    connect(tvMain, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& P) {
        UpdateMenuStates();
        pmMain->popup(tvMain->viewport()->mapToGlobal(P));
    });
    connect(tvMain, &QTreeWidget::itemDoubleClicked, this, [this] { Guard([this] { TransferClick(); }); });
    connect(tvMain, &QTreeWidget::itemClicked, this, [this] { UpdateCurrentLayer(); });
    // Both parts depend on the selection: the selected node has a darker picture, and pasting
    // needs a node to paste at.
    connect(tvMain, &QTreeWidget::currentItemChanged, this, [this] {
        UpdateImages();
        ClipboardChanged();
    });
    if (QGuiApplication::clipboard())
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ClipboardChanged(); });

    // Kept in a replaceable function; V changes only when the user confirms, so a cancelled
    // question leaves the caller's text alone.
    InputQuery = [this](const QString& C, const QString& P, QString& V) {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, C, P, QLineEdit::Normal, V, &ok);
        if (ok)
            V = answer;
        return ok;
    };
    SetActionHint = [](const QString& Hint) { SetActionToolTip(QStringLiteral("ActionReference"), Hint); };
    // The dialogs have this window as Qt parent and are also held by smart pointers. Members are
    // destroyed before the QWidget base, so the dialogs are gone, and removed from the child list,
    // before the base deletes its children.
    FAddObject = std::make_unique<TrfmAddObject>(this);
    FAddLayer = std::make_unique<TrfmAddLayer>(this);
    FAddObject->setWindowFlag(Qt::Dialog);
    FAddLayer->setWindowFlag(Qt::Dialog);
    LoadSettings();
    ClipboardChanged();
}

TrfmReference::~TrfmReference() {
}

void TrfmReference::BuildMenu(TDataModule* DataModule) {
    pmMain = new QMenu(this);
    pmMain->setObjectName(QStringLiteral("pmMain"));
    // Builds one menu entry. A null Slot means the caller connects the action itself, because the
    // handler takes an argument or is no member function of the required form.
    const auto item = [this](QMenu* M, const char* Name, const QString& Text, const QKeySequence& Key,
                             void (TrfmReference::*Slot)()) {
        auto* a = M->addAction(Text);
        a->setObjectName(QLatin1String(Name));
        if (!Key.isEmpty()) {
            a->setShortcut(Key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // Added to the window as well as to the menu; otherwise the shortcut would not work
            // while the menu is closed.
            addAction(a);
        }
        if (Slot)
            connect(a, &QAction::triggered, this, [this, Slot] { Guard([&] { (this->*Slot)(); }); });
        return a;
    };
    miTransfer = item(pmMain, "miTransfer", QStringLiteral("Передать в MapInfo"),
                      QKeySequence(Qt::Key_Return), &TrfmReference::TransferClick);
    pmMain->setDefaultAction(miTransfer);
    pmMain->addSeparator();
    miChoose = item(pmMain, "miChoose", QStringLiteral("Выбрать справочник..."), {}, nullptr);
    connect(miChoose, &QAction::triggered, this, [this] {
        Guard([this] {
            // The tree is rebuilt only after a table was really chosen; after a cancel it stays as
            // it is.
            if (ChooseReferenceTable())
                BuildTree();
        });
    });
    miAdd = item(pmMain, "miAdd", QStringLiteral("Добавить на текущий уровень..."),
                 QKeySequence(Qt::Key_Insert), &TrfmReference::AddClick);
    miAddSub = item(pmMain, "miAddSub", QStringLiteral("Добавить на подуровень..."),
                    QKeySequence(Qt::CTRL | Qt::Key_Insert), &TrfmReference::AddSubClick);
    miEdit = item(pmMain, "miEdit", QStringLiteral("Изменить..."), QKeySequence(Qt::CTRL | Qt::Key_U),
                  &TrfmReference::EditClick);
    miDelete = item(pmMain, "miDelete", QStringLiteral("Удалить"), QKeySequence(Qt::Key_Delete),
                    &TrfmReference::DeleteClick);
    pmMain->addSeparator();
    miUp = item(pmMain, "miUp", QStringLiteral("Переместить вверх"), QKeySequence(Qt::CTRL | Qt::Key_Up),
                &TrfmReference::MoveUpClick);
    miDown = item(pmMain, "miDown", QStringLiteral("Переместить вниз"), QKeySequence(Qt::CTRL | Qt::Key_Down),
                  &TrfmReference::MoveDownClick);
    pmMain->addSeparator();
    miCut = item(pmMain, "miCut", QStringLiteral("Вырезать"), QKeySequence(Qt::CTRL | Qt::Key_X),
                 &TrfmReference::CutClick);
    miCopy = item(pmMain, "miCopy", QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C),
                  &TrfmReference::CopyClick);
    miPaste = item(pmMain, "miPaste", QStringLiteral("Вставить на текущий уровень"),
                   QKeySequence(Qt::CTRL | Qt::Key_V), nullptr);
    connect(miPaste, &QAction::triggered, this, [this] { Guard([this] { PasteClick(false); }); });
    miPasteSub = item(pmMain, "miPasteSub", QStringLiteral("Вставить на подуровень"),
                      QKeySequence(Qt::CTRL | Qt::Key_B), nullptr);
    connect(miPasteSub, &QAction::triggered, this, [this] { Guard([this] { PasteClick(true); }); });
    pmMain->addSeparator();
    miRefresh =
        item(pmMain, "miRefresh", QStringLiteral("Обновить"), QKeySequence(Qt::CTRL | Qt::Key_R), nullptr);
    connect(miRefresh, &QAction::triggered, this, [this] { Guard([this] { miRefreshClick(); }); });
    miExpandAll = item(pmMain, "miExpandAll", QStringLiteral("Развернуть все уровни"), {}, nullptr);
    connect(miExpandAll, &QAction::triggered, tvMain, &QTreeWidget::expandAll);
    miExpand = item(pmMain, "miExpand", QStringLiteral("Развернуть текущий уровень"), {}, nullptr);
    connect(miExpand, &QAction::triggered, this, [this] {
        if (TRefNode* n = Selected())
            tvMain->expandRecursively(tvMain->indexFromItem(n));
    });
    miCollapseAll = item(pmMain, "miCollapseAll", QStringLiteral("Свернуть все уровни"), {}, nullptr);
    connect(miCollapseAll, &QAction::triggered, tvMain, &QTreeWidget::collapseAll);
    miCollapse = item(pmMain, "miCollapse", QStringLiteral("Свернуть текущий уровень"), {}, nullptr);
    connect(miCollapse, &QAction::triggered, this, [this] {
        // Folds the children before the node, so opening the node again later shows its sublevels
        // closed instead of as they were left.
        const std::function<void(QTreeWidgetItem*)> fold = [&](QTreeWidgetItem* I) {
            for (int i = 0; i < I->childCount(); ++i)
                fold(I->child(i));
            I->setExpanded(false);
        };
        if (TRefNode* n = Selected())
            fold(n);
    });
    pmMain->addSeparator();
    miUtilities = pmMain->addMenu(QStringLiteral("Утилиты"));
    miUtilities->setObjectName(QStringLiteral("miUtilities"));
    miCreateLayers =
        item(miUtilities, "miCreateLayers", QStringLiteral("Создать слои по справочным данным..."), {},
             &TrfmReference::CreateLayersClick);
    miForm = item(miUtilities, "miForm", QStringLiteral("Сформировать справочник по открытым таблицам..."),
                  {}, &TrfmReference::FormClick);
    miExtend = item(miUtilities, "miExtend", QStringLiteral("Дополнить справочник по открытым таблицам..."),
                    {}, &TrfmReference::ExtendClick);
    miPack = item(miUtilities, "miPack", QStringLiteral("Упаковать справочную таблицу"), {},
                  &TrfmReference::PackClick);
    pmMain->addSeparator();
    miOptions = item(pmMain, "miOptions", QStringLiteral("Настройки..."), {}, nullptr);
    // The data module can be destroyed before this window; the QPointer then becomes null and the
    // command does nothing.
    connect(miOptions, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->ShowOptions(opReference);
    });
    miUpdate = item(pmMain, "miUpdate", QStringLiteral("Проверить наличие обновлений..."), {}, nullptr);
    connect(miUpdate, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->MenuCheckForUpdateClick();
    });
    miHelp = item(pmMain, "miHelp", QStringLiteral("&Помощь"), {}, nullptr);
    connect(miHelp, &QAction::triggered, this,
            [this] { Guard([] { ShowHelpTopic(StartupText::HelpFile, QStringLiteral("reference")); }); });
    miAbout = item(pmMain, "miAbout", QStringLiteral("О программе..."), {}, nullptr);
    connect(miAbout, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->AboutClick();
    });
}

void TrfmReference::LoadSettings() {
    // Reads the placement with defaults taken from the work area. With an area 1040 high starting
    // at 0, the default height is 1040 - 787 = 253; with 768 it would be -19, and the lower limit
    // of 120 applies. The limit also covers a saved height.
    const QRect area = PrimaryWorkArea();
    TIniFile ini(SettingsFilePath());
    const int width = ini.ReadInteger(Section, QStringLiteral("ClientWidth"), 252);
    // Beside the layer window, to its left.
    const int layerLeft = TopLevelWindowLeft<ILayerInfo>(area.left() + area.width());
    const int left = ini.ReadInteger(Section, QStringLiteral("Left"), layerLeft - width);
    const int top = ini.ReadInteger(Section, QStringLiteral("Top"), 741);
    // A small work area would make the default height negative.
    const int height = std::max(
        120, ini.ReadInteger(Section, QStringLiteral("ClientHeight"), area.top() + area.height() - 787));
    FOpenOnStart = ini.ReadBool(Section, QStringLiteral("rfmReferenceOpen"), false);
    if (SetActionHint)
        SetActionHint(FOpenOnStart ? QStringLiteral("Скрыть окно \"Справочник\"")
                                   : QStringLiteral("Показать окно \"Справочник\""));
    PlaceWindow(this, left, top, width, height);
    FitFormToWorkArea(this, layerLeft - width, 741);
    FRefMethod = Options().FRefMethod;
    FRefSecurity = Options().FRefSecurity;
    Book.FRefTable = Options().FRefTable;
}

// The boundary for errors of the handlers: an exception must not travel into Qt's event loop, so
// it ends here as a message box. Code after the failing statement inside Action is skipped, while
// code after the Guard call still runs.
void TrfmReference::Guard(const std::function<void()>& Action) {
    try {
        Action();
    } catch (...) {
        Error(FailureText(std::current_exception()));
    }
}

void TrfmReference::Error(const QString& Text) {
    UiServices().MessageBox(this, Text, StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
}

bool TrfmReference::Question(const QString& Text) {
    return UiServices().MessageBox(this, Text, StartupText::AppTitle, TMsgIcon::Question,
                                   TMsgButtons::YesNo) == TMsgResult::Yes;
}

void TrfmReference::StopTimer() {
    CheckTimer->stop();
}

void TrfmReference::SetStatusText(const QString& AText) {
    // Called by the settings dialog after a change: the method and the level follow the settings.
    FRefMethod = Options().FRefMethod;
    FRefSecurity = Options().FRefSecurity;
    StatusPanel->setText(AText);
}

bool TrfmReference::eventFilter(QObject* Watched, QEvent* Event) {
    if ((Watched == StatusBar || Watched == StatusPanel) && Event->type() == QEvent::MouseButtonDblClick) {
        // The setting is changed first because SetStatusText copies the method back from the
        // settings; changing FRefMethod alone would be undone at once.
        Options().FRefMethod = FRefMethod == 0 ? 1 : 0;
        SetStatusText(Options().FRefMethod == 0 ? MethodLast : MethodSelection);
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

void TrfmReference::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (SetActionHint)
        SetActionHint(QStringLiteral("Скрыть окно \"Справочник\""));
    SetStatusText(Options().FRefMethod == 0 ? MethodLast : MethodSelection);
    // Without a connection to the GIS the window shows an unchanged tree, and the timer is not
    // started.
    if (!MapInfoApp)
        return;
    Guard([this] {
        Book.Do(QStringLiteral("Set ProgressBars Off"));
        // Done before the refresh, so that the tree is built with the pictures for the layer that
        // is current now.
        UpdateCurrentLayer();
        miRefreshClick();
    });
    CheckTimer->start();
}

void TrfmReference::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    // Stopped before the table is closed, so no tick asks about it in between.
    CheckTimer->stop();
    if (SetActionHint)
        SetActionHint(QStringLiteral("Показать окно \"Справочник\""));
    if (!MapBasicReachable())
        return;
    Guard([this] {
        // The user can have closed the table in the GIS meanwhile, so it is closed only when still
        // open; the name is cleared in either case.
        if (!Book.FTableName.isEmpty() && IsTableOpen(Book.FTableName))
            Book.Close();
        Book.FTableName.clear();
        MBVars->SetGlobal(QStringLiteral("ReferenceTable"), QStringLiteral(" "));
        Book.Do(QStringLiteral("Set ProgressBars On"));
    });
}

// --- Table and tree

bool TrfmReference::TableOpen() const {
    // A failed question to the GIS counts as "not open". The timer reaches this through
    // UpdateMenuStates, and an exception there would have no Guard around it.
    try {
        return !Book.FTableName.isEmpty() && MapInfoApp && IsTableOpen(Book.FTableName);
    } catch (...) {
        return false;
    }
}

void TrfmReference::miRefreshClick() {
    Reload();
}

void TrfmReference::Reload() {
    // The settings are read anew, as they may have changed while the window was hidden. When the
    // file is missing and the user chooses no other table, the old tree stays.
    FRefMethod = Options().FRefMethod;
    FRefSecurity = Options().FRefSecurity;
    if (!Book.FRefTable.isEmpty() && QFileInfo::exists(Book.FRefTable)) {
        // An open table of the same file is taken as it is.
        if (!TableOpen())
            Book.OpenReferenceTable(Book.FRefTable);
        else
            Book.UpgradeTable();
    } else {
        Error(QStringLiteral("Таблица со справочными данными \"") + Book.FRefTable +
              QStringLiteral("\" не найдена."));
        if (!ChooseReferenceTable())
            return;
    }
    BuildTree();
}

bool TrfmReference::ChooseReferenceTable() {
    TrfmSelectReference dialog(this);
    dialog.Prepare();
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    if (dialog.rbCreate->isChecked()) {
        const QString file = UiServices().SaveFileName(this, QStringLiteral("Сохранить таблицу как"),
                                                       Book.FRefTable, FileFilter);
        // An empty name means the file dialog was cancelled; false tells the callers to leave the
        // tree alone.
        if (file.isEmpty())
            return false;
        // The extension is added only when there is none: "book" becomes "book.tab", while
        // "book.old" is kept as typed.
        Book.CreateReferenceTable(QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".tab") : file);
    } else if (dialog.rbOpen->isChecked()) {
        const QString file = UiServices().OpenFileName(this, QStringLiteral("Открыть таблицу-справочник"),
                                                       QFileInfo(Book.FRefTable).absolutePath(), FileFilter);
        if (file.isEmpty())
            return false;
        Book.OpenReferenceTable(file);
    } else {
        QListWidgetItem* item = dialog.lbTables->currentItem();
        if (!item)
            return false;
        Book.UseOpenTable(item->text());
    }
    // Stored only after the chosen table was created or accepted: the calls above throw on a
    // refusal, which leaves the setting at the previous book.
    Options().FRefTable = Book.FRefTable;
    return true;
}

TRefNode* TrfmReference::AddNode(QTreeWidgetItem* Parent, const TRefRecord& R) {
    // The node holds its own TRefObject bound to Book, so later edits go from the node to the
    // table. Once attached, the node belongs to the tree, which deletes it.
    auto* node = new TRefNode(TRefObject(Book, R));
    node->setText(0, R.IdRecOwner == 0 && !Parent ? LayerCaption(R.Name) : ColumnCaption(R.Name, R.Value));
    if (Parent)
        Parent->addChild(node);
    else
        tvMain->addTopLevelItem(node);
    return node;
}

// Throws the nodes away and makes them again from the table, so every TRefNode pointer held from
// before is invalid afterwards. Without an open table it changes nothing.
void TrfmReference::BuildTree() {
    if (!TableOpen())
        return;
    {
        // Clearing changes the current item, which would run UpdateImages while FLastNode still
        // points at a deleted node. The signals stay blocked until the tree is empty.
        const QSignalBlocker block(tvMain);
        tvMain->clear();
    }
    FLastNode = nullptr;
    if (MBVars)
        MBVars->SetGlobal(QStringLiteral("ReferenceTable"), Book.FTableName);
    tvMain->setUpdatesEnabled(false);
    try {
        TBulkFrame frame(Book, false, false);
        Book.LoadRecords();
        // Depth-first from the layer entries; a cycle of owners is not followed.
        QVector<QTreeWidgetItem*> parents{nullptr};
        WalkForest(Book.CDSMain, 0, [&](const TRefRecord& R, int Depth) {
            // parents holds the parent for each depth, with null for depth 0. After layer A and
            // its child B it is {null, A, B}; for the next layer at depth 0 it is cut to {null},
            // so the new node becomes a top-level item and its own children find it at position 1.
            parents.resize(Depth + 1);
            parents.push_back(AddNode(parents.at(Depth), R));
            return true;
        });
        frame.Finish();
    } catch (...) {
        // Updates are switched on again before the error goes on, or the tree would stay frozen.
        // It may hold only part of the nodes at this point.
        tvMain->setUpdatesEnabled(true);
        UpdateImages();
        throw;
    }
    tvMain->setUpdatesEnabled(true);
    UpdateImages();
}

TRefNode* TrfmReference::Selected() const {
    return static_cast<TRefNode*>(tvMain->currentItem());
}

// Climbs to the top-level node, which is the layer entry; a layer entry answers itself, and null
// gives null.
TRefNode* TrfmReference::LayerOf(TRefNode* Node) {
    while (Node && Node->parent())
        Node = static_cast<TRefNode*>(Node->parent());
    return Node;
}

QString TrfmReference::Caption(const TRefNode* Node) const {
    return Node->parent() ? ColumnCaption(Node->Object.FName, Node->Object.FValue)
                          : LayerCaption(Node->Object.FName);
}

// Chooses the number Picture draws. A layer entry is 9 or 10 when current and 11 otherwise; below
// other layers 12 has children and 13 has none. Below the current layer the base is 1, 3, 5 or 7
// and selection adds 1: a selected leaf on the transfer path is 7 + 1 = 8.
int TrfmReference::ImageIndex(const TRefNode* Node, bool IsSelected) const {
    const TRefNode* layer = LayerOf(const_cast<TRefNode*>(Node));
    const bool current =
        !FCurrentLayer.isEmpty() && layer->Object.FName.compare(FCurrentLayer, Qt::CaseInsensitive) == 0;
    const bool children = Node->childCount() > 0;
    if (!Node->parent())
        return current ? (IsSelected ? 10 : 9) : 11;
    if (!current)
        return children ? 12 : 13;
    bool path = false;
    // The path runs from the last transferred node up to its layer, the node itself included.
    // FLastNode must therefore be null or point to a living node.
    for (const QTreeWidgetItem* n = FLastNode; n && !path; n = n->parent())
        path = n == Node;
    const int base = children ? (path ? 3 : 1) : (path ? 7 : 5);
    return IsSelected ? base + 1 : base;
}

void TrfmReference::UpdateImages() {
    const QTreeWidgetItem* current = tvMain->currentItem();
    QTreeWidgetItemIterator it(tvMain);
    while (*it) {
        auto* n = static_cast<TRefNode*>(*it);
        const int index = ImageIndex(n, n == current);
        // The picture number is stored plus one, because a node without stored data reads as 0.
        // Number 9 is kept as 10, and an icon is painted again only when its number changed.
        if (n->data(0, Qt::UserRole).toInt() != index + 1) {
            n->setData(0, Qt::UserRole, index + 1);
            n->setIcon(0, Picture(index));
        }
        ++it;
    }
}

// Runs on every tick, so a failure ends in an empty layer name instead of a message box. An empty
// name matches no layer in ImageIndex.
void TrfmReference::UpdateCurrentLayer() {
    QString layer;
    try {
        if (MapInfoApp) {
            if (FRefMethod == 0) {
                // The conditions are asked in order and stop at the first that fails, so the later
                // questions are not put for a window they do not suit.
                if (Book.Eval(QStringLiteral("FrontWindow()")).trimmed() != QLatin1String("0") &&
                    Book.Eval(QStringLiteral("WindowInfo(FrontWindow(), 3)")).trimmed() ==
                        QLatin1String("1") &&
                    RefInteger(Book.Eval(QStringLiteral("MapperInfo(FrontWindow(), 10)"))) >= 0)
                    layer = Book.Eval(
                        QStringLiteral("LayerInfo(FrontWindow(), MapperInfo(FrontWindow(), 10), 1)"));
            } else if (HasMapSelection()) {
                layer = Book.Eval(QStringLiteral("SelectionInfo(1)"));
            }
        }
    } catch (...) {
        layer.clear();
    }
    // The whole tree is walked only when the layer really changed, which keeps the frequent ticks
    // cheap.
    if (layer != FCurrentLayer) {
        FCurrentLayer = layer;
        UpdateImages();
    }
}

// Called by the timer as well as before the menu opens, because a disabled action also disables
// its shortcut. The paste actions are handled in ClipboardChanged.
void TrfmReference::UpdateMenuStates() {
    const bool t = TableOpen();
    const bool s = t && Selected();
    for (QAction* a : {miTransfer, miAddSub, miEdit, miDelete})
        a->setEnabled(s);
    miAdd->setEnabled(t);
    // Stays enabled without an open table, since refreshing is also the way to open the book
    // again.
    miRefresh->setEnabled(true);
    miExpandAll->setEnabled(t && tvMain->topLevelItemCount() > 0);
    miCreateLayers->setEnabled(t && tvMain->topLevelItemCount() > 0);
    for (QAction* a : {miForm, miExtend, miPack})
        a->setEnabled(t);
    TRefNode* n = Selected();
    const QTreeWidgetItem* parent = n ? n->parent() : nullptr;
    const int index = !n ? -1 : parent ? parent->indexOfChild(n) : tvMain->indexOfTopLevelItem(n);
    const int count = !n ? 0 : parent ? parent->childCount() : tvMain->topLevelItemCount();
    // With three siblings, position 0 can only move down, 1 both ways and 2 only up.
    miUp->setEnabled(s && index > 0);
    miDown->setEnabled(s && index >= 0 && index < count - 1);
}

void TrfmReference::ClipboardChanged() {
    const QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* data = clip ? clip->mimeData() : nullptr;
    // Only the presence of the format is checked here; the content is parsed and can still be
    // refused in PasteClick.
    FPasteAllowed = data && data->hasFormat(RefClipboardFormat);
    const bool on = FPasteAllowed && TableOpen() && Selected();
    miPaste->setEnabled(on);
    miPasteSub->setEnabled(on);
}

// --- Transfer

void TrfmReference::TransferClick() {
    TRefNode* n = Selected();
    if (!n) {
        Error(QStringLiteral("Не выбран объект для передачи в Mapinfo!"));
        return;
    }
    // A layer entry has no column to write to, so a double click on it just does what the tree
    // does.
    if (!n->parent())
        return;
    const QString layer = LayerOf(n)->Object.FName;
    if (layer.compare(FCurrentLayer, Qt::CaseInsensitive) != 0) {
        // Level 0 refuses another layer, 1 asks, 2 lets it pass, and an unknown level transfers
        // nothing.
        switch (FRefSecurity) {
        case 0:
            Error(QStringLiteral("Передача на нередактируемый слой запрещена уровнем безопасности!"));
            return;
        case 1:
            if (!Question(QStringLiteral(
                    "ВНИМАНИЕ! Объект для передачи принадлежит нередактируемому слою! Продолжить?")))
                return;
            break;
        case 2:
            break;
        default:
            return;
        }
    }
    TransferNode(n, true, true);
}

// The value as the column it goes to takes it: checked against that column of the table the
// transfer writes (its width, its range), so that the GIS cuts, rounds or empties nothing; by the
// entry's type where the table has no such column.
QString TrfmReference::TransferValue(const QString& Value, TRefNode* Node) const {
    // Must follow the same choice as the write in TransferNode: with method 1 the selection is
    // updated, so the widths and ranges of its table count, not those of the entry's own layer.
    const QString table = FRefMethod == 1 && !FCurrentLayer.isEmpty() ? FCurrentLayer : LayerOf(Node)->Object.FName;
    const QString type = ColumnTypeClause(table, Node->Object.FName);
    return type.isEmpty() ? TransferLiteral(Value, Node->Object.FType)
                          : ColumnLiteral(Value, type, Node->Object.FName, table);
}

// Writes the value of Node, empties the columns of the entries below it and writes the values of
// its ancestors. Returns false only when the user cancels a question, and in that case nothing has
// been written.
bool TrfmReference::TransferNode(TRefNode* Node, bool Ask, bool WithDependants) {
    // With Ask, every value of the chain up to the first level is asked and checked before anything
    // is written, so that a cancel or a refused value leaves the objects as they were.
    QVector<QPair<TRefNode*, QString>> chain;
    if (Ask) {
        for (TRefNode* n = Node; n && n->parent(); n = static_cast<TRefNode*>(n->parent())) {
            QString value = n->Object.FValue;
            if (value.isEmpty()) {
                // The last answer is offered as the default for the next question, also in later
                // transfers.
                QString answer = FInputValue;
                if (!InputQuery(QStringLiteral("Передача в MapInfo"),
                                QStringLiteral("Введите значение для объекта: ") + n->Object.FName, answer))
                    return false;
                FInputValue = answer;
                value = answer;
            }
            chain.push_back({n, TransferValue(value, n)});
        }
    } else {
        // A dependant gets an empty text without any question: its old value belonged to the
        // choice that is now being replaced.
        chain.push_back({Node, QStringLiteral("\"\"")});
    }
    const QString l = MBName(LayerOf(Node)->Object.FName);
    const auto write = [&](TRefNode* N, const QString& Literal) {
        const QString c = MBName(N->Object.FName);
        if (FRefMethod == 0) {
            // The fetch puts the table's cursor on the last row, and the RowID in the condition
            // refers to that cursor; without it the update would hit whichever row was current.
            Book.Do(QStringLiteral("Fetch Last From ") + l);
            Book.Do(QStringLiteral("Update ") + l + QStringLiteral(" Set ") + c + QStringLiteral(" = ") +
                    Literal + QStringLiteral(" Where RowID = ") + l + QStringLiteral(".RowID"));
        } else {
            if (FCurrentLayer.isEmpty())
                throw ERefBookError(QStringLiteral("Необходимо селектировать объект"));
            Book.Do(QStringLiteral("Update Selection Set ") + c + QStringLiteral(" = ") + Literal);
            Book.Do(QStringLiteral("Close Table SelectionInfo(2)"));
        }
    };
    write(Node, chain.first().second);
    // Each child clears itself and its own children through the recursion; with Ask false its
    // chain has one element, so no ancestor is written from there.
    if (WithDependants)
        for (int i = 0; i < Node->childCount(); ++i)
            TransferNode(static_cast<TRefNode*>(Node->child(i)), false, true);
    // Ancestors come after the clearing, so a column named both by a dependant and by an ancestor
    // ends with the ancestor's value.
    for (int i = 1; i < chain.size(); ++i)
        write(chain.at(i).first, chain.at(i).second);
    if (Ask) {
        FLastNode = Node;
        UpdateImages();
    }
    return true;
}

// --- Editing

void TrfmReference::EditClick() {
    TRefNode* n = Selected();
    if (!n) {
        Error(QStringLiteral("Выберите объект для изменения!"));
        return;
    }
    QDialog* d;
    if (n->parent()) {
        FAddObject->setWindowTitle(miEdit->text());
        FAddObject->FEditMode = true;
        // The dialog gets the address of the object inside the node, so after acceptance the
        // caption is formed from that same object.
        FAddObject->FRefObject = &n->Object;
        FAddObject->FLayerTable = LayerOf(n)->Object.FName;
        d = FAddObject.get();
    } else {
        FAddLayer->setWindowTitle(miEdit->text());
        FAddLayer->FEditMode = true;
        FAddLayer->FRefObject = &n->Object;
        FAddLayer->FReferenceTable = Book.FTableName;
        d = FAddLayer.get();
    }
    if (ExecDialog(*d) == QDialog::Accepted)
        n->setText(0, Caption(n));
}

void TrfmReference::AddClick() {
    TRefNode* n = Selected();
    // Beside a column entry the new record shares its owner; with a layer entry or nothing
    // selected it becomes a new layer entry with owner 0.
    const bool column = n && n->parent();
    TRefObject record(Book, 0, 0, column ? n->Object.FIdRecOwner : 0, QString(), QString(), QString(), 0);
    QDialog* d;
    if (column) {
        FAddObject->setWindowTitle(miAdd->text());
        FAddObject->FEditMode = false;
        // This points to a local that ends with the method. Every opening of the dialog therefore
        // has to set FRefObject again, as the handlers here do.
        FAddObject->FRefObject = &record;
        FAddObject->FLayerTable = LayerOf(n)->Object.FName;
        d = FAddObject.get();
    } else {
        FAddLayer->setWindowTitle(miAdd->text());
        FAddLayer->FEditMode = false;
        FAddLayer->FRefObject = &record;
        FAddLayer->FReferenceTable = Book.FTableName;
        d = FAddLayer.get();
    }
    if (ExecDialog(*d) != QDialog::Accepted)
        return;
    // Appended as the last sibling, which matches the table: Insert gives the record a SORTCODE
    // after the largest one.
    TRefNode* node = AddNode(column ? n->parent() : nullptr, record.Record());
    node->setText(0, Caption(node));
    tvMain->setCurrentItem(node);
    UpdateImages();
}

void TrfmReference::AddSubClick() {
    TRefNode* n = Selected();
    if (!n) {
        Error(QStringLiteral("Выберите объект для добавления на подуровень!"));
        return;
    }
    TRefObject record(Book, 0, 0, n->Object.FIdRec, QString(), QString(), QString(), 0);
    QDialog* d;
    if (n->Object.FIdRec != 0) {
        FAddObject->setWindowTitle(miAddSub->text());
        FAddObject->FEditMode = false;
        FAddObject->FRefObject = &record;
        FAddObject->FLayerTable = LayerOf(n)->Object.FName;
        d = FAddObject.get();
    } else {
        FAddLayer->setWindowTitle(miAddSub->text());
        FAddLayer->FEditMode = false;
        FAddLayer->FRefObject = &record;
        FAddLayer->FReferenceTable = Book.FTableName;
        d = FAddLayer.get();
    }
    if (ExecDialog(*d) != QDialog::Accepted)
        return;
    TRefNode* node = AddNode(n, record.Record());
    node->setText(0, Caption(node));
    n->setExpanded(true);
    tvMain->setCurrentItem(node);
    UpdateImages();
}

void TrfmReference::DeleteClick() {
    if (!Selected()) {
        Error(QStringLiteral("Выберите объект для удаления!"));
        return;
    }
    if (Question(QStringLiteral("Вы действительно хотите удалить объект и всех его \r\nдетей?")))
        DeleteSelected();
}

// Deletes nothing itself: it collects the records of a whole branch, children before their parent.
void TrfmReference::DeleteRecords(TRefNode* Node, QVector<TRefRecord>& Records) {
    for (int i = 0; i < Node->childCount(); ++i)
        DeleteRecords(static_cast<TRefNode*>(Node->child(i)), Records);
    Records << Node->Object.Record();
}

void TrfmReference::DeleteSelected() {
    TRefNode* n = Selected();
    if (!n)
        return;
    bool merged = false;
    try {
        // Collected before the first statement, because the rebuild in the failure branch deletes
        // the nodes they come from.
        QVector<TRefRecord> records;
        DeleteRecords(n, records);
        QVector<int> rows;
        for (const TRefRecord& r : records)
            rows << r.RowID;
        // Made again over another program's save, a record it changed or deleted is not deleted.
        merged = Book.WriteMany([&](bool Again) {
            // All records are compared before any row is deleted, so one foreign change stops the
            // deletion of the whole branch.
            if (Again)
                for (const TRefRecord& r : records)
                    Book.RequireRecordAsRead(r);
            Book.DeleteRows(rows);
        });
    } catch (...) {
        // The tree is brought back to what the table holds. An error while doing so is dropped, so
        // that the reason the deletion failed is what the user sees.
        try {
            BuildTree();
        } catch (...) {
        }
        throw;
    }
    if (merged) {
        // The tree shows the other program's records too.
        BuildTree();
        return;
    }
    if (FLastNode) {
        // The last transferred node can be the deleted one or lie below it; its pointer is dropped
        // before the branch is freed, as ImageIndex would follow it.
        for (QTreeWidgetItem* p = FLastNode; p; p = p->parent())
            if (p == n)
                FLastNode = nullptr;
    }
    {
        // Deleting the current item would otherwise run UpdateImages in the middle of the removal.
        const QSignalBlocker block(tvMain);
        delete n;
    }
    UpdateImages();
}

void TrfmReference::MoveUpClick() {
    TRefNode* n = Selected();
    if (!n)
        return;
    QTreeWidgetItem* parent = n->parent();
    const int i = parent ? parent->indexOfChild(n) : tvMain->indexOfTopLevelItem(n);
    if (i <= 0)
        return;
    auto* prev = static_cast<TRefNode*>(parent ? parent->child(i - 1) : tvMain->topLevelItem(i - 1));
    // Both codes are read before the first write, since SetSortCode changes the field. With 5 here
    // and 3 before it, the node gets 3 and its neighbour 5.
    const int a = n->Object.FSortCode, b = prev->Object.FSortCode;
    n->Object.SetSortCode(b);
    prev->Object.SetSortCode(a);
    // Taking an item out of a QTreeWidget loses its expanded state, so it is remembered and set
    // again.
    const bool expanded = n->isExpanded();
    if (parent)
        parent->insertChild(i - 1, parent->takeChild(i));
    else
        tvMain->insertTopLevelItem(i - 1, tvMain->takeTopLevelItem(i));
    n->setExpanded(expanded);
    tvMain->setCurrentItem(n);
}

void TrfmReference::MoveDownClick() {
    TRefNode* n = Selected();
    if (!n)
        return;
    QTreeWidgetItem* parent = n->parent();
    const int i = parent ? parent->indexOfChild(n) : tvMain->indexOfTopLevelItem(n);
    const int count = parent ? parent->childCount() : tvMain->topLevelItemCount();
    if (i < 0 || i >= count - 1)
        return;
    auto* next = static_cast<TRefNode*>(parent ? parent->child(i + 1) : tvMain->topLevelItem(i + 1));
    const int a = n->Object.FSortCode, b = next->Object.FSortCode;
    n->Object.SetSortCode(b);
    next->Object.SetSortCode(a);
    // Here the neighbour is taken out and put above the node, so it is the neighbour's expanded
    // state that must be kept; the node itself stays in the tree.
    const bool expanded = next->isExpanded();
    if (parent)
        parent->insertChild(i, parent->takeChild(i + 1));
    else
        tvMain->insertTopLevelItem(i, tvMain->takeTopLevelItem(i + 1));
    next->setExpanded(expanded);
    tvMain->setCurrentItem(n);
}

void TrfmReference::DropNode(TRefNode* Node, TRefNode* Target) {
    if (!Node || !Target || Node == Target || Node->parent() != Target->parent())
        return;
    QTreeWidgetItem* parent = Node->parent();
    const bool expanded = Node->isExpanded();
    if (parent) {
        // The node is taken out before the target's position is asked, so it lands directly before
        // the target in both directions. In A, B, C, dropping A on C gives B, A, C, and dropping C
        // on A gives C, A, B.
        parent->takeChild(parent->indexOfChild(Node));
        parent->insertChild(parent->indexOfChild(Target), Node);
    } else {
        tvMain->takeTopLevelItem(tvMain->indexOfTopLevelItem(Node));
        tvMain->insertTopLevelItem(tvMain->indexOfTopLevelItem(Target), Node);
    }
    Node->setExpanded(expanded);
    const int count = parent ? parent->childCount() : tvMain->topLevelItemCount();
    // All siblings are numbered from 1 in their new order. Codes may repeat under other owners, as
    // order matters only among siblings.
    for (int i = 0; i < count; ++i)
        static_cast<TRefNode*>(parent ? parent->child(i) : tvMain->topLevelItem(i))
            ->Object.SetSortCode(i + 1);
    tvMain->setCurrentItem(Node);
}

// --- Clipboard

void TrfmReference::CopyClick() {
    TRefNode* n = Selected();
    if (!n) {
        Error(QStringLiteral("Выберите объект для копирования!"));
        return;
    }
    QVector<TRefRecord> records;
    const std::function<void(TRefNode*)> add = [&](TRefNode* N) {
        // The parent goes before its children, the order ParseRecords requires: an owner must come
        // earlier in the list.
        records << N->Object.Record();
        for (int i = 0; i < N->childCount(); ++i)
            add(static_cast<TRefNode*>(N->child(i)));
    };
    add(n);
    auto* data = new QMimeData;
    data->setData(RefClipboardFormat, SerializeRecords(records));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    ClipboardChanged();
}

void TrfmReference::CutClick() {
    if (!Selected()) {
        Error(QStringLiteral("Выберите объект для вырезания!"));
        return;
    }
    TBulkFrame frame(Book, true, true);
    // The copy comes first: if it fails, the exception leaves before anything is deleted.
    CopyClick();
    DeleteSelected();
    frame.Finish();
}

void TrfmReference::PasteClick(bool Below) {
    TRefNode* n = Selected();
    if (!n) {
        Error(QStringLiteral("Выберите объект для вставки!"));
        return;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(RefClipboardFormat))
        throw ERefBookError(QStringLiteral("Буфер обмена не содержит записей справочника."));
    const QVector<TRefRecord> records = ParseRecords(data->data(RefClipboardFormat));
    // Every record is checked before the first is written: a paste goes in whole or not at all.
    for (const TRefRecord& r : records)
        TRefObject(Book, r).CheckTexts(r.Name, r.Value, r.Type);
    auto* parent = Below ? n : static_cast<TRefNode*>(n->parent());
    // At the top level there is no parent, and the default record supplies owner 0, which makes
    // the pasted root a layer entry.
    const TRefRecord owner = parent ? parent->Object.Record() : TRefRecord{};
    QVector<TRefRecord> written;
    TBulkFrame frame(Book, true, true);
    // Made again over another program's save: new identifiers past its records, under an owner
    // that is still there.
    const bool merged = Book.WriteMany([&](bool Again) {
        // The function can run twice; records of the first, withdrawn run must not remain in the
        // list the tree is built from.
        written.clear();
        if (Again && parent)
            Book.RequireRecord(owner.RowID, owner.IdRec, owner.Name);
        PasteRecords(records, 0, owner.IdRec, written);
    });
    frame.Finish();
    if (merged) {
        BuildTree();
        return;
    }
    QHash<int, TRefNode*> nodes;
    for (const TRefRecord& r : written) {
        // A record comes after its owner in written, so the owner's node is already known. Pasted
        // under 7, a root with new identifier 41 goes to the selected parent, and its child with
        // owner 41 finds the node stored under 41.
        TRefNode* node = AddNode(r.IdRecOwner == owner.IdRec ? parent : nodes.value(r.IdRecOwner), r);
        node->setText(0, Caption(node));
        nodes.insert(r.IdRec, node);
    }
    UpdateImages();
}

void TrfmReference::PasteRecords(const QVector<TRefRecord>& Records, int Index, int Owner,
                                 QVector<TRefRecord>& Written) {
    // The records form a tree rooted at Index (ParseRecords saw to that); new identifiers replace
    // the copied ones as each record is written.
    const TRefRecord& r = Records.at(Index);
    TRefObject o(Book, r);
    o.FIdRecOwner = Owner;
    // Insert replaces the copied identifier, so the children are searched by the old r.IdRec and
    // written under the new o.FIdRec. A copied record 5 that becomes 41 takes all records with
    // owner 5 along as children of 41.
    o.Insert();
    Written << o.Record();
    for (int i = Index + 1; i < Records.size(); ++i)
        if (Records.at(i).IdRecOwner == r.IdRec)
            PasteRecords(Records, i, o.FIdRec, Written);
}

// --- Utilities

void TrfmReference::CreateLayersClick() {
    TrfmChooseLayers dialog(this);
    QVector<TChosenLayer> layers;
    // The choice is offered from the layer entries shown in the tree, not from a new reading of
    // the table.
    for (int i = 0; i < tvMain->topLevelItemCount(); ++i) {
        const auto* n = static_cast<TRefNode*>(tvMain->topLevelItem(i));
        layers.push_back({n->Object.FName, n->Object.FIdRec});
    }
    dialog.Prepare(layers);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    TrfmProgress progress(this);
    progress.setWindowTitle(QStringLiteral("Идет процесс создания карты..."));
    // One unit per chosen layer: CreateLayerTables calls the step function also for layers it
    // passes over.
    progress.pbMain->setRange(0, dialog.FLayers.size());
    progress.pbMain->setValue(0);
    progress.show();
    CreateLayerTables(
        Book, dialog.FLayers, dialog.Folder(), dialog.Bounds(),
        [&] { progress.pbMain->setValue(progress.pbMain->value() + 1); },
        [this](const QString& File, const QString& Layer) {
            return Question(QStringLiteral("Файл \"%1\" уже существует. Заменить его таблицей слоя \"%2\"? Все "
                                           "данные этой таблицы будут потеряны.")
                                .arg(QDir::toNativeSeparators(File), Layer));
        });
}

void TrfmReference::FormClick() {
    FillFromTables(QStringLiteral("Сформировать новый справочник по открытым таблицам?"),
                   [this](TRefBook& B, bool Load) {
                       FormReferenceFromTables(B, Load, [this](const QString& Q) { return Question(Q); });
                   });
}

void TrfmReference::ExtendClick() {
    FillFromTables(QStringLiteral("Дополнить справочник информацией по открытым таблицам?"),
                   ExtendReferenceFromTables);
}

void TrfmReference::FillFromTables(const QString& Ask, const std::function<void(TRefBook&, bool)>& Fill) {
    if (!Question(Ask))
        return;
    // Answering "no" here does not cancel the fill; it only leaves the values out and takes the
    // columns alone.
    const bool load = Question(QStringLiteral("Загружать информацию из таблиц в справочник?"));
    // The tree shows the book as it is after the fill, or after a fill refused and taken back.
    std::exception_ptr failure;
    try {
        Fill(Book, load);
    } catch (...) {
        // The exception is kept so the rebuild runs first, and is raised again afterwards for
        // Guard to show. A failure of the rebuild itself would be reported in its place.
        failure = std::current_exception();
    }
    BuildTree();
    if (failure)
        std::rethrow_exception(failure);
}

void TrfmReference::PackClick() {
    Book.Pack();
    // Packing renumbers the rows, and each node keeps the RowID it was read with, so the nodes
    // must be made anew before the next edit.
    BuildTree();
}

void TrfmReference::SaveSettings(TIniFile& Ini, bool Open) const {
    // The section and the key "rfmReferenceOpen" formed from it must stay the same as those
    // LoadSettings reads.
    const QString section = QStringLiteral("rfmReference");
    WriteFramePlacement(Ini, section, this, true);
    Ini.WriteBool(section, section + QStringLiteral("Open"), Open);
}
