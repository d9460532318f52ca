/*
 * Shows the selection model as a tree in one of three modes, lets its values be edited, and keeps
 * two message memos below it. CoordsBox1Change and RefreshCoords compute the mode's values, build
 * a TCoordsTree and put it into the widget; CoordsClick then has the labels and the node marker
 * drawn on the map. Items carry model indices in their data roles, which NodeNumbers turns back
 * into object, ring and point numbers. An edit goes through CoordsEdited to TCoordsEditor, and
 * FinishEdit then refreshes the tree. Rows drawn on the map are remembered, so that they can be
 * removed before new ones are drawn.
 */
#include "CoordsWindow.h"

#include "CoordsEditing.h"
#include "SaveCoords.h"
#include "SelectionWindows.h"

#include "core/CoordinateText.h"
#include "core/ValueKinds.h"
#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "frame/ApplySettings.h"
#include "frame/DataMod.h"
#include "frame/ExceptionReport.h"
#include "gislink/MapBasicText.h"
#include "gislink/miFunctions.h"
#include "platform/gis/GisDeferred.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/NodeVerbs.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/Undo.h"
#include "mainwindow/PointNameDialog.h"
#include "mainwindow/SelectionLoader.h"
#include "mainwindow/WorkWindow.h"
#include "widgets/AngleDialogs.h"
#include "widgets/BalloonHint.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QComboBox>
#include <QFileInfo>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShortcut>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cfloat>

namespace {

const QString Section = QStringLiteral("CoordsForm");
// Height of the messages area when only its title shows. It is also the height of the title label
// and the lower limit for the stored height of the area.
constexpr int FoldedHeight = 18;
constexpr int ModeBoxHeight = 24;

// Draws the superscript "2" of square units and hands in-place edits to the window.
class TCoordsDelegate final : public QStyledItemDelegate {
public:
    TCoordsDelegate(TCoordsForm* Form) : QStyledItemDelegate(Form), FForm(Form) {}

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        QStyledItemDelegate::paint(Painter, Option, Index);
        const QString text = Index.data().toString();
        // A trailing space is the sign that a square unit ends the text. Text without it stays as
        // the base class drew it.
        if (!text.endsWith(QLatin1Char(' ')))
            return;
        QStyleOptionViewItem o = Option;
        initStyleOption(&o, Index);
        const QRect textRect = o.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget);
        // The text is measured without its trailing space, and the digit starts 5 pixels after it:
        // with the text rectangle at 20 and a text 60 pixels wide, x is 85.
        const int x = textRect.left() + o.fontMetrics.horizontalAdvance(text.left(text.size() - 1)) + 2 + 3;
        Painter->save();
        QFont f = o.font;
        f.setPointSize(6);
        Painter->setFont(f);
        // drawText takes the baseline, not the top, so the small font's ascent is added. The top
        // of the digit then lies 1 pixel below the top of the text.
        Painter->drawText(QPoint(x, textRect.top() + 1 + QFontMetrics(f).ascent()), QStringLiteral("2"));
        Painter->restore();
    }

    // The editor's text is not written to the item here. CoordsEdited reads it as a number, moves
    // the node and sets the item's text, or puts the old text back when the edit is refused.
    void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
        auto* edit = qobject_cast<QLineEdit*>(Editor);
        QTreeWidgetItem* item = FForm->Coords->itemFromIndex(Index);
        if (!edit || !item)
            return;
        try {
            FForm->CoordsEdited(item, edit->text());
        } catch (...) {
            // Qt calls this from its event handling, which exceptions must not pass through, so a
            // failure is reported here.
            ReportException(std::current_exception());
        }
    }

private:
    TCoordsForm* FForm;
};

QPlainTextEdit* Memo(QWidget* Parent, const char* Name) {
    auto* m = new QPlainTextEdit(Parent);
    m->setObjectName(QLatin1String(Name));
    m->setReadOnly(true);
    m->setFrameShape(QFrame::NoFrame);
    m->setBackgroundRole(QPalette::Window);
    return m;
}

// A memo strip: the 25-pixel icon column and the memo.
QWidget* MemoPanel(QWidget* Parent, const char* Name, const QString& Hint, QLabel*& Icon,
                   const char* IconName, QStyle::StandardPixmap Pixmap, QPlainTextEdit*& Edit,
                   const char* MemoName) {
    auto* panel = new QWidget(Parent);
    panel->setObjectName(QLatin1String(Name));
    panel->setToolTip(Hint);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Icon and Edit refer to the caller's variables and are set here. The widgets themselves
    // belong to the panel through Qt's parent relation.
    Icon = new QLabel(panel);
    Icon->setObjectName(QLatin1String(IconName));
    Icon->setFixedWidth(25);
    Icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Icon->setPixmap(panel->style()->standardIcon(Pixmap).pixmap(16, 16));
    row->addWidget(Icon);
    Edit = Memo(panel, MemoName);
    row->addWidget(Edit, 1);
    return panel;
}

// The row drawn by a verb in the map in front.
TCosmeticRow DrawCosmetic(const QString& Verb) {
    TCosmeticRow row;
    // The front window is asked for before the verb runs, so the row is remembered together with
    // the window in front when the drawing was requested. RemoveCosmeticRow later needs this
    // record to take the drawing away.
    row.WindowID = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("FrontWindow()")).trimmed());
    row.RowID = StrToIntStrict(MBApp->SendVerb(Verb).trimmed());
    return row;
}

// A role that was never set reads as 0, which would be a real index. MakeItem therefore sets each
// role, with -1 for "none".
int Role(const QTreeWidgetItem* Item, int R) {
    return Item->data(0, R).toInt();
}

} // namespace

// Selection and DataModule are not owned and may be null: without a data module the tree has no
// icons, context menu or keys. The order matters at the end, because LoadSettings sizes the
// widgets made here and may fold the messages.
TCoordsForm::TCoordsForm(const TSelectionWindowSet* Selection, QWidget* Parent, TDataModule* DataModule)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), FSelection(Selection), FDataModule(DataModule) {
    setObjectName(QStringLiteral("CoordsForm"));
    setWindowTitle(CoordsFormCaption);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setProperty("helpKeyword", QStringLiteral("CoordEndMesage"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    PanelCoords = new QWidget(this);
    PanelCoords->setObjectName(QStringLiteral("PanelCoords"));
    auto* coordsLayout = new QVBoxLayout(PanelCoords);
    coordsLayout->setContentsMargins(0, 0, 0, 0);
    coordsLayout->setSpacing(0);
    CoordsBox1 = new QComboBox(PanelCoords);
    CoordsBox1->setObjectName(QStringLiteral("CoordsBox1"));
    // The order must be that of TCoordsMode, since DisplayMode returns the index of the chosen
    // entry as the mode.
    CoordsBox1->addItems({QStringLiteral("Прямоугольные"), QStringLiteral("Дирекционные углы"),
                          MeasurementCaption(::Options())});
    CoordsBox1->setFixedHeight(ModeBoxHeight);
    coordsLayout->addWidget(CoordsBox1);
    Coords = new QTreeWidget(PanelCoords);
    Coords->setObjectName(QStringLiteral("Coords"));
    Coords->setHeaderHidden(true);
    Coords->setColumnCount(1);
    // Long direction lines scroll sideways rather than lose their end.
    Coords->setTextElideMode(Qt::ElideNone);
    Coords->header()->setStretchLastSection(false);
    Coords->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // These triggers open an editor only on items with the ItemIsEditable flag, which MakeItem
    // gives to distances and decimal coordinates. The other items are edited in dialogs, through
    // EditNode.
    Coords->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    Coords->setItemDelegate(new TCoordsDelegate(this));
    Coords->setContextMenuPolicy(Qt::CustomContextMenu);
    coordsLayout->addWidget(Coords, 1);
    layout->addWidget(PanelCoords, 1);

    Messages = new QFrame(this);
    Messages->setObjectName(QStringLiteral("Messages"));
    auto* messagesLayout = new QVBoxLayout(Messages);
    messagesLayout->setContentsMargins(1, 0, 1, 0);
    messagesLayout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    lbList = new QLabel(QStringLiteral("Сообщения"), Messages);
    lbList->setObjectName(QStringLiteral("lbList"));
    QFont bold = lbList->font();
    bold.setBold(true);
    lbList->setFont(bold);
    lbList->setStyleSheet(QStringLiteral("color: rgb(58, 110, 165);"));
    lbList->setCursor(Qt::PointingHandCursor);
    lbList->setFixedHeight(FoldedHeight);
    header->addWidget(lbList);
    header->addStretch(1);
    SpeedButtonUpDown = new QToolButton(Messages);
    SpeedButtonUpDown->setObjectName(QStringLiteral("SpeedButtonUpDown"));
    SpeedButtonUpDown->setAutoRaise(true);
    SpeedButtonUpDown->setArrowType(Qt::DownArrow);
    SpeedButtonUpDown->setFixedSize(16, 16);
    header->addWidget(SpeedButtonUpDown);
    messagesLayout->addLayout(header);
    Panel2 = new QWidget(Messages);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* stack = new QVBoxLayout(Panel2);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    Panel4 = MemoPanel(Panel2, "Panel4", QStringLiteral("Информационное сообщение"), Image1, "Image1",
                       QStyle::SP_MessageBoxInformation, StatusBar1, "StatusBar1");
    Panel5 = MemoPanel(Panel2, "Panel5", QStringLiteral("Критическое сообщение"), Image2, "Image2",
                       QStyle::SP_MessageBoxCritical, StatusBar2, "StatusBar2");
    stack->addWidget(Panel4);
    stack->addWidget(Panel5);
    stack->addStretch(1);
    messagesLayout->addWidget(Panel2, 1);
    layout->addWidget(Messages);

    BalloonHint = new TVxBalloonHint(this);
    BalloonHint->setObjectName(QStringLiteral("BalloonHint"));
    // EditDialog runs dialogs through this member, so that replacing it changes how they are
    // executed.
    ExecDialog = [](QDialog& D) { return D.exec(); };
    ShowReminder = [this](const QString& Header, const QString& Text) {
        BalloonHint->ShowBalloonAt(Coords, Text, ikInformation, 0, Header, 5000);
    };

    // The activated signal comes only from a choice by the user. Setting the index in code, as
    // LoadSettings does, does not build the tree.
    connect(CoordsBox1, &QComboBox::activated, this, [this] { CoordsBox1Change(); });
    // Both signals are needed: a click on the item that is already current gives only itemClicked,
    // and a move by keyboard gives only currentItemChanged.
    connect(Coords, &QTreeWidget::itemClicked, this, [this] { CoordsClick(); });
    connect(Coords, &QTreeWidget::currentItemChanged, this, [this] { CoordsClick(); });
    connect(Coords, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) {
        if (!EditedInPlace(Item))
            EditNode(Item);
    });
    // The item under the pointer becomes current before the menu opens, because the menu's
    // commands work on the current item. A click on an empty place leaves the current item as it
    // was.
    connect(Coords, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
        if (QTreeWidgetItem* item = Coords->itemAt(At))
            Coords->setCurrentItem(item);
        if (FDataModule)
            FDataModule->CoordsPopupMenu->popup(Coords->viewport()->mapToGlobal(At));
    });
    connect(StatusBar1, &QPlainTextEdit::textChanged, this, [this] { StatusBarChange(StatusBar1, Panel4); });
    connect(StatusBar2, &QPlainTextEdit::textChanged, this, [this] { StatusBarChange(StatusBar2, Panel5); });
    connect(SpeedButtonUpDown, &QToolButton::clicked, this, [this] { MessagesClick(); });
    // QLabel has no clicked signal, so eventFilter watches for the mouse release on the title.
    lbList->installEventFilter(this);
    // No textChanged has come yet for the empty memos, so their panels are brought to height 0 by
    // hand.
    StatusBarChange(StatusBar1, Panel4);
    StatusBarChange(StatusBar2, Panel5);

    if (TDataModule* module = FDataModule) {
        // The keys the tree's menu shows work on the tree without opening the menu; the menu's
        // state is worked out as for the menu first.
        for (QAction* item : module->CoordsPopupMenu->actions()) {
            QList<QKeySequence> keys = item->shortcuts();
            if (item == module->Edit)
                keys << QKeySequence(Qt::CTRL | Qt::Key_Enter);
            // The keys are copied from the actions once, at this point. A shortcut changed on an
            // action later does not reach the tree.
            for (const QKeySequence& key : keys) {
                auto* shortcut = new QShortcut(key, Coords, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
                connect(shortcut, &QShortcut::activated, this, [this, item] {
                    if (!FDataModule)
                        return;
                    FDataModule->CoordsPopupMenuPopup();
                    if (item->isEnabled())
                        item->trigger();
                });
            }
        }
        // The data module now holds a pointer to this window, which the destructor has to take
        // back.
        module->SetCoordsTree(this);
    }

    LoadSettings();
}

TCoordsForm::~TCoordsForm() {
    // Cleared only if this window is still the registered one, so that the registration of another
    // window is left alone.
    if (FDataModule && FDataModule->CoordsTree() == this)
        FDataModule->SetCoordsTree(nullptr);
}

void TCoordsForm::LoadSettings() {
    const QRect area = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 1024, 768);
    TIniFile ini(SettingsFilePath());
    const int width = ini.ReadInteger(Section, QStringLiteral("ClientWidth"), 257);
    // By default the window stands at the right edge of the work area: from 0 to 1920 with a width
    // of 257, Left is 1663.
    const int left = ini.ReadInteger(Section, QStringLiteral("Left"), area.left() + area.width() - width);
    const int top = ini.ReadInteger(Section, QStringLiteral("Top"), 403);
    // The client height is the tree panel and the messages area ("ClientHeight" is only written
    // back); on a small work area the default panel height would go negative.
    FCoordsBoxHeight =
        std::max(ModeBoxHeight + 20, ini.ReadInteger(Section, QStringLiteral("CoordsBoxOldHeigth"),
                                                     std::max(100, area.top() + area.height() - 594)));
    FMessagesHeight =
        std::max(FoldedHeight, ini.ReadInteger(Section, QStringLiteral("MessagesOldHeigth"), 145));
    FOpenAtStart = ini.ReadBool(Section, QStringLiteral("CoordsFormOpen"), true);
    const bool messagesOpen = ini.ReadBool(Section, QStringLiteral("MessagesOpen"), true);
    // Clamped to the three modes, so that a stored index outside them cannot leave the box without
    // a selection.
    const int mode = std::clamp(ini.ReadInteger(Section, QStringLiteral("OpenSection"), 0), 0, 2);
    // With nothing stored and a work area 768 high from 0, the tree part is max(100, 768 − 594) =
    // 174 and the messages are 145, which makes a height of 319.
    PlaceWindow(this, left, top, width, FCoordsBoxHeight + FMessagesHeight);
    FitFormToWorkArea(this, area.left() + area.width() - width, 403);
    PanelCoords->setMinimumHeight(ModeBoxHeight + 20);
    Messages->setFixedHeight(FMessagesHeight);
    // The panels were just built and are not hidden, so this call folds them. It has to follow
    // setFixedHeight, because folding remembers the present height of Messages as the one to
    // unfold to.
    if (!messagesOpen)
        MessagesClick();
    CoordsBox1->setCurrentIndex(mode);
}

bool TCoordsForm::Visible() const {
    return isVisible();
}

void TCoordsForm::ClearInfo() {
    StatusBar1->clear();
}

void TCoordsForm::AddInfo(const QString& Line) {
    StatusBar1->appendPlainText(Line);
}

void TCoordsForm::ClearCritical() {
    StatusBar2->clear();
}

void TCoordsForm::AddCritical(const QString& Line) {
    StatusBar2->appendPlainText(Line);
}

int TCoordsForm::DisplayMode() const {
    return CoordsBox1->currentIndex();
}

void TCoordsForm::StatusBarChange(QPlainTextEdit* Memo, QWidget* Panel) {
    // An empty text document still counts one block. Without the test for empty text the panel
    // would keep the height of four lines instead of closing.
    const int lines = Memo->toPlainText().isEmpty() ? 0 : Memo->document()->blockCount();
    // Two lines in a font 14 pixels high give (2 + 3) × 14 = 70.
    Panel->setFixedHeight(MemoPanelHeight(lines, QFontMetrics(Memo->font()).height()));
}

// Folds or unfolds the messages; the hidden flag of Panel4 is the state, and SaveSettings reads
// the same flag. The window changes height by what the messages lose or gain, so the tree keeps
// its own: a tree of 174 with messages of 145 goes from 319 to 192.
void TCoordsForm::MessagesClick() {
    if (!Panel4->isHidden()) {
        // A height not above the folded one is not worth remembering, since unfolding to it would
        // show nothing; the earlier height is kept then.
        FMessagesHeight = Messages->height() > FoldedHeight ? Messages->height() : FMessagesHeight;
        Panel4->hide();
        Panel5->hide();
        Panel2->hide();
        Messages->setFixedHeight(FoldedHeight);
        resize(width(), PanelCoords->height() + FoldedHeight);
        SpeedButtonUpDown->setArrowType(Qt::UpArrow);
    } else {
        Messages->setFixedHeight(FMessagesHeight);
        Panel2->show();
        Panel4->show();
        Panel5->show();
        resize(width(), PanelCoords->height() + FMessagesHeight);
        SpeedButtonUpDown->setArrowType(Qt::DownArrow);
    }
}

void TCoordsForm::SetMeasurementCaption(const QString& Caption) {
    // Entry 2 is cmMeasurement, the one mode whose name depends on the settings.
    CoordsBox1->setItemText(2, Caption);
}

// Rectangular mode needs no computation, because the coordinates are already in the model. The
// other two fill the node fields that BuildCoordsTree reads, so this has to run before it.
void TCoordsForm::Compute(int Mode) {
    if (Mode == cmDirection)
        CalcDirectionAngles(SelectedObjects);
    else if (Mode == cmMeasurement)
        CalcMeasuredAngles(SelectedObjects, ::Options());
}

namespace {

// Builds the item and, by recursion, its children, which the item then owns. The caller takes
// ownership of the result by adding it to the tree.
QTreeWidgetItem* MakeItem(const TCoordsNode& N, const TDataModule* Module) {
    auto* item = new QTreeWidgetItem({N.Text});
    item->setData(0, crImage, N.Image);
    item->setData(0, crObject, N.Object);
    item->setData(0, crRing, N.Ring);
    item->setData(0, crPoint, N.Point);
    item->setData(0, crAxis, N.Axis);
    // Distances, and coordinates shown as decimals, are edited in the tree itself.
    if (N.Image == ciDistance || ((N.Image == ciX || N.Image == ciY) &&
                                  (SelectionUnits.ForceDecimalCoords == 1 || ::Options().FDegrees)))
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    if (Module)
        item->setIcon(0, Module->ImageListCoordsTreeView.Icon(N.Image));
    for (const TCoordsNode& c : N.Children)
        item->addChild(MakeItem(c, Module));
    return item;
}

// Works only on a tree that SameShape has accepted: with more children in N than in the item,
// child(i) would be null. The object, ring and point roles are left as they are, while the axis is
// written anew because the coordinate order may have changed.
void Rewrite(QTreeWidgetItem* Item, const TCoordsNode& N, const TDataModule* Module) {
    Item->setText(0, N.Text);
    if (Item->data(0, crImage).toInt() != N.Image) {
        Item->setData(0, crImage, N.Image);
        if (Module)
            Item->setIcon(0, Module->ImageListCoordsTreeView.Icon(N.Image));
    }
    Item->setData(0, crAxis, N.Axis);
    for (int i = 0; i < N.Children.size(); ++i)
        Rewrite(Item->child(i), N.Children[i], Module);
}

// Reads the shown tree back into plain nodes for the comparison in RefreshCoords. Text and Axis
// keep their defaults, since Rewrite sets both afterwards.
TCoordsNode NodeOf(const QTreeWidgetItem* Item) {
    TCoordsNode n;
    n.Image = Role(Item, crImage);
    n.Object = Role(Item, crObject);
    n.Ring = Role(Item, crRing);
    n.Point = Role(Item, crPoint);
    for (int i = 0; i < Item->childCount(); ++i)
        n.Children << NodeOf(Item->child(i));
    return n;
}

} // namespace

void TCoordsForm::Rebuild(const TCoordsTree& Tree) {
    // While the windows wait for a reload an operation asked for, the tree is not fitted to its
    // texts (most of what a rebuild costs): the next one replaces it, and the fit comes before the
    // windows repaint.
    if (RepaintsHeld() && !FFitHeld) {
        // The flag lets only one callback wait, however many rebuilds come before the repaints go
        // on.
        FFitHeld = true;
        Coords->header()->setSectionResizeMode(0, QHeaderView::Interactive);
        WhenRepaintsGoOn(this, [this] {
            FFitHeld = false;
            Coords->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        });
    }
    Coords->setUpdatesEnabled(false);
    // Deletes the items, so a QTreeWidgetItem pointer obtained before a rebuild must not be used
    // after it.
    Coords->clear();
    QList<QTreeWidgetItem*> items;
    for (const TCoordsNode& n : Tree)
        items << MakeItem(n, FDataModule);
    Coords->addTopLevelItems(items);
    if (::Options().FFullExpand)
        Coords->expandAll();
    Coords->setUpdatesEnabled(true);
}

void TCoordsForm::UpdateCaption() {
    setWindowTitle(CoordsCaption(SelectedObjects, ::Options()));
}

// Builds the tree from scratch for the chosen mode and selects its first node. Nothing is done
// while the window is hidden and the selection windows do not count it as visible either.
void TCoordsForm::CoordsBox1Change() {
    if (!Visible() && !SelectionWindowVisible(FSelection, TSelectionWindow::Coords))
        return;
    const int mode = DisplayMode();
    Compute(mode);
    {
        // Clearing the tree and setting the current item would each signal a change and run
        // CoordsClick halfway through. The signals are blocked, and CoordsClick is called once
        // when the tree is complete.
        const QSignalBlocker block(Coords);
        Rebuild(BuildCoordsTree(mode, ::Options()));
        UpdateCaption();
        if (Coords->topLevelItemCount() > 0)
            Coords->setCurrentItem(Coords->topLevelItem(0));
    }
    // Set before CoordsClick, which reads it to decide whether the labels of all objects have to
    // be drawn again.
    FRedrawAll = true;
    CoordsClick();
    ShowBaseLine();
}

// Brings the shown tree up to date after an edit. When the shape is unchanged only the texts are
// rewritten, so the current item and the expanded branches stay; otherwise the tree is rebuilt and
// its first node selected.
void TCoordsForm::RefreshCoords() {
    if (Coords->topLevelItemCount() == 0)
        return;
    const int mode = DisplayMode();
    Compute(mode);
    const TCoordsTree tree = BuildCoordsTree(mode, ::Options());
    TCoordsTree shown;
    for (int i = 0; i < Coords->topLevelItemCount(); ++i)
        shown << NodeOf(Coords->topLevelItem(i));
    {
        const QSignalBlocker block(Coords);
        // A tree built before the model was reloaded does not fit it: built anew, never walked.
        if (SameShape(shown, tree)) {
            for (int i = 0; i < tree.size(); ++i)
                Rewrite(Coords->topLevelItem(i), tree[i], FDataModule);
        } else {
            Rebuild(tree);
            if (Coords->topLevelItemCount() > 0)
                Coords->setCurrentItem(Coords->topLevelItem(0));
        }
    }
    UpdateCaption();
    // With 0 the labels are drawn again for any real object number, while an item without an
    // object, whose number is also 0, asks for nothing.
    FLastDrawnObject = 0;
    FRedrawAll = true;
    CoordsClick();
}

// Climbs from the item to the nearest one that has an object index and returns its indices plus 1,
// so 0 means none. A coordinate node without data below a node with indices 0, 1, 2 gives 1, 2, 3.
// A null item gives three zeros.
void TCoordsForm::NodeNumbers(const QTreeWidgetItem* Item, int& O, int& R, int& P) {
    const QTreeWidgetItem* data = Item;
    while (data && Role(data, crObject) < 0)
        data = data->parent();
    O = data ? Role(data, crObject) + 1 : 0;
    R = data ? Role(data, crRing) + 1 : 0;
    P = data ? Role(data, crPoint) + 1 : 0;
}

int TCoordsForm::SelectedNodeKind() const {
    const QTreeWidgetItem* item = Coords->currentItem();
    return item ? Role(item, crImage) : -1;
}

int TCoordsForm::NodeCount() const {
    return Coords->topLevelItemCount();
}

void TCoordsForm::SelectedNodeNumbers(int& O, int& R, int& P) const {
    O = R = P = 0;
    if (const QTreeWidgetItem* item = Coords->currentItem())
        NodeNumbers(item, O, R, P);
}

QString TCoordsForm::CoordsHelpKeyword() const {
    return QStringLiteral("CoordEndMesage");
}

// Returns a 1-based number, or 0 when neither the current item nor its ancestors stand for an
// object. Only a missing current item throws.
int TCoordsForm::SelectedObjectNumber() const {
    const QTreeWidgetItem* item = Coords->currentItem();
    if (!item)
        throw ETerravox(QStringLiteral("Необходимо выбрать объект"));
    int o = 0, r = 0, p = 0;
    NodeNumbers(item, o, r, p);
    return o;
}

// Nothing drawn is nothing to clear: the companion program is not asked then.
void TCoordsForm::ClearNodeDrawings() {
    if ((FNodePointRow.RowID == 0 && FNodeLineRow.RowID == 0) || !MapBasicReachable())
        return;
    RemoveCosmeticRow(FNodePointRow);
    RemoveCosmeticRow(FNodeLineRow);
}

void TCoordsForm::ClearBaseLineDrawings() {
    if ((FBasePointRow.RowID == 0 && FBaseLineRow.RowID == 0) || !MapBasicReachable())
        return;
    RemoveCosmeticRow(FBasePointRow);
    RemoveCosmeticRow(FBaseLineRow);
}

void TCoordsForm::ShowBaseLine() {
    const TOptionsSettings& s = ::Options();
    const TWorkWindow* main = ServingWindow(FSelection ? FSelection->Main : nullptr);
    // Integer division makes this true for the states 190 to 199.
    const bool wizard = main && main->FState / 10 == 19;
    const bool shown = (DisplayMode() == cmMeasurement && s.FMethod == 2) || wizard;
    // Goes on in two cases: there is a line to show, or an earlier one is still drawn and has to
    // go. The link is tested last, so that it is not asked without need.
    if ((!shown && FBasePointRow.RowID == 0 && FBaseLineRow.RowID == 0) || !MapBasicReachable())
        return;
    // The old line goes first. Drawing over it would lose the record of its row, and the line
    // would stay on the map after a move.
    ClearBaseLineDrawings();
    if (!shown)
        return;
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(s.FBaseLineX1));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(s.FBaseLineY1));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX2, ExponentText(s.FBaseLineX2));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY2, ExponentText(s.FBaseLineY2));
    // The line follows the user's typing: a line the map cannot hold (a coordinate half typed, or
    // beyond the map's bounds) is not drawn, without a word; the next change draws again.
    try {
        // The line is drawn before the point, and each row is stored as soon as it exists. If the
        // point is refused after the line was drawn, the line is still on record and the next call
        // removes it.
        FBaseLineRow = DrawCosmetic(QStringLiteral("DrawBaseLine"));
        FBasePointRow = DrawCosmetic(QStringLiteral("DrawBasePoint"));
    } catch (const EGisRefused&) {
    }
}

void TCoordsForm::RequestSelectionRefresh() {
    if (!::Options().FUpdateCoords || !MBApp)
        return;
    // Whatever the reloaded tree chooses, its labels are drawn anew, and an empty tree takes the
    // old ones away.
    FLastDrawnObject = -1;
    MBApp->SendVerb(MBVerb::CallSelChangedHandler);
}

// Brings the drawings on the map into line with the current item: the old node marker goes, labels
// are drawn where needed, and the item's node or side is marked. It runs for clicks and keyboard
// moves and at the end of CoordsBox1Change and RefreshCoords, so it must cope with an empty tree.
void TCoordsForm::CoordsClick() {
    const QTreeWidgetItem* item = Coords->currentItem();
    int o = 0, r = 0, p = 0;
    if (item)
        NodeNumbers(item, o, r, p);
    const TOptionsSettings& s = ::Options();
    // Nothing to clear or draw is nothing to ask: the companion program is not asked whether it
    // answers then (a reload during an operation's steps draws nothing new).
    const bool clears = FNodePointRow.RowID != 0 || FNodeLineRow.RowID != 0;
    // There are two ways to label. With FcbForAll all objects are labelled once after each rebuild
    // or refresh; without it only the current object is, when its number differs from the last one
    // drawn.
    const bool drawsInfo = s.FcbForAll ? FRedrawAll : o != FLastDrawnObject;
    const int image = item ? Role(item, crImage) : -1;
    // Repeats the conditions under which the code below draws a marker. Both places have to change
    // together: if this one is narrower, the early return skips a marker that should appear. The
    // range from ciX to ciAngle takes in the two coordinates, the distance and the angle.
    const bool drawsNode =
        item && s.FCheckPoint && o > 0 &&
        (DisplayMode() == cmDirection ? image == ciLine
                                      : image == ciPoint || image == ciTablePoint || (image >= ciX && image <= ciAngle));
    if ((!clears && !drawsInfo && !drawsNode) || !MapBasicReachable())
        return;
    ClearNodeDrawings();
    // No answer is read: over the bus the calls go on without waiting one by one.
    const auto drawInfo = [&](const QString& Verb, bool Current) {
        TGisDeferred Deferred(*MapInfoApp);
        GisPostVerb(*MBApp,
                    MBVerb::CreateTempLayerForSelection(QCoreApplication::applicationDirPath() + QLatin1Char('/')));
        // The verbs take their arguments from MapBasic globals, so the flags and the object number
        // are set before the drawing verb is posted.
        MBVars->SetGlobal(MBGlobal::AllowOverlap, MBFlag10(s.FAllowOverlap));
        MBVars->SetGlobal(MBGlobal::DrawArrowsFlag, MBFlag10(s.FArrows));
        MBVars->SetGlobal(MBGlobal::DrawNumPointsFlag, MBFlag10(s.FNumberPoints));
        if (Current)
            MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(o));
        GisPostVerb(*MBApp, Verb);
        Deferred.Done();
    };
    // The labels and the node's marker are drawn for the selection the tree was built from. When
    // the GIS's selection has gone meanwhile (an operation closed it before its report arrived)
    // the GIS refuses them: there is nothing to mark, and the report on its way rebuilds the tree
    // and draws anew.
    try {
        if (s.FcbForAll) {
            if (FRedrawAll) {
                // Cleared before drawing, so that the next click does not draw the same labels
                // again. If the GIS refuses, the handler below sets it once more.
                FRedrawAll = false;
                drawInfo(MBVerb::DrawObjectInfoForAll, false);
            }
        } else if (o != FLastDrawnObject) {
            FLastDrawnObject = o;
            drawInfo(MBVerb::DrawObjectInfo, true);
        }
        if (!item || !s.FCheckPoint || o <= 0)
            return;
        if (DisplayMode() == cmDirection) {
            if (image != ciLine)
                return;
            MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(o));
            MBVars->SetGlobal(MBGlobal::CurrentPolygon, QString::number(r));
            MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(p));
            // A side runs from node p to p + 1. The closing copy makes this hold for the last side
            // too: in a ring of 5 nodes the last side starts at node 4 and ends at node 5.
            MBVars->SetGlobal(MBGlobal::CurrentPoint2, QString::number(p + 1));
            FNodeLineRow = DrawCosmetic(QStringLiteral("DrawLine"));
            return;
        }
        if (image != ciPoint && image != ciTablePoint && (image < ciX || image > ciAngle))
            return;
        MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(o));
        MBVars->SetGlobal(MBGlobal::CurrentPolygon, QString::number(r));
        MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(p));
        FNodePointRow = DrawCosmetic(QStringLiteral("DrawPoint"));
    } catch (const EGisRefused&) {
        // Both records are reset, so that the next call draws the labels in either way of
        // labelling; no object number equals −1.
        FRedrawAll = true;
        FLastDrawnObject = -1;
    }
}

bool TCoordsForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == lbList && Event->type() == QEvent::MouseButtonRelease)
        MessagesClick();
    // The event is only observed. It goes on to the base class, so the label still receives the
    // click.
    return QWidget::eventFilter(Watched, Event);
}

void TCoordsForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    try {
        // Exceptions must not leave a Qt event handler, so failures are reported here; hideEvent
        // does the same.
        FormShow();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TCoordsForm::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    try {
        FormHide();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TCoordsForm::FormShow() {
    SelectionWindowShown(FSelection, TSelectionWindow::Coords);
}

void TCoordsForm::FormHide() {
    // The drawings stay while the selection windows still count the coordinates as visible,
    // although this widget is hidden.
    if (!MapBasicReachable() || SelectionWindowVisible(FSelection, TSelectionWindow::Coords))
        return;
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(false));
    ClearNodeDrawings();
    ClearBaseLineDrawings();
    FLastDrawnObject = 0;
    // Number 0 stands for no object. It has to be set before the verb, which then takes the old
    // labels away instead of drawing new ones.
    MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("0"));
    MBApp->SendVerb(MBVerb::DrawObjectInfo);
}

// --- Point names

TValueRule PointNameRule() {
    // Gives the rule a point name must satisfy, worked out from the present settings and open
    // tables. Callers ask for it at each edit instead of keeping it, since either may change in
    // between.
    const TOptionsSettings& s = ::Options();
    // With no node-point table the names stay in the GIS's objects, which take any text.
    if (!s.FCheckBoxPointTable)
        return TextSpec(0, {});
    // The table's own name column, as wide as it is and in its charset, when the table is open.
    try {
        // A refusal by the GIS or an answer that is not a number ends the search. The general rule
        // of 255 characters at the end then applies, and the name can still be edited.
        const QString Path = QFileInfo(s.FEditPointTable).absoluteFilePath();
        const int Count = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("NumTables()")).trimmed());
        for (int i = 1; i <= Count; ++i) {
            const QString N = QString::number(i);
            const QString File = MapInfoApp->Eval(QStringLiteral("TableInfo(%1, 19)").arg(N));
            // Files are compared as absolute paths, so that a relative path in the settings still
            // finds its table. Tables without a file are passed over.
            if (File.isEmpty() || QFileInfo(File).absoluteFilePath() != Path)
                continue;
            const QString Table = MBString(MapInfoApp->Eval(QStringLiteral("TableInfo(%1, 1)").arg(N)));
            const int Width = StrToIntStrict(
                MapInfoApp->Eval(QStringLiteral("ColumnInfo(%1, %2, 4)").arg(Table, MBString(s.FEditPointNameCol)))
                    .trimmed());
            return TableTextSpec(Width, MapInfoApp->Eval(QStringLiteral("TableInfo(%1, 38)").arg(Table)));
        }
    } catch (const EGisRefused&) {
    } catch (const EConvertError&) {
    }
    // Not open yet: the column the program makes its node-point tables with.
    return TextSpec(255);
}

// Gives the nodes their names after a load, either numbered by the settings or read from the
// companion program. Reading takes two verbs for each distinct node, so a ring of 100 costs 200
// calls.
void TCoordsForm::LoadPointNames() {
    const TOptionsSettings& s = ::Options();
    if (!s.FCheckBoxPointTable) {
        NumberPointNames(SelectedObjects, s);
        return;
    }
    for (int i = 0; i < SelectedObjects.size(); ++i) {
        for (int j = 0; j < SelectedObjects[i].Rings.size(); ++j) {
            TMyPoints& ring = SelectedObjects[i].Rings[j];
            // The loop stops before the closing copy, which takes the values of node 0 below.
            // Asking for it separately could give the two ends different names.
            for (int k = 0; k + 1 < ring.size(); ++k) {
                // The companion program counts from 1: object 0, ring 1, node 2 becomes
                // "_Objects(1).P(2).Points(3).".
                const QString node =
                    QStringLiteral("_Objects(%1).P(%2).Points(%3).").arg(i + 1).arg(j + 1).arg(k + 1);
                ring[k].Num = MBApp->SendVerb(node + QStringLiteral("Num"));
                ring[k].R = StrToIntStrict(MBApp->SendVerb(node + QStringLiteral("R")).trimmed());
            }
            if (ring.size() > 1) {
                ring.last().Num = ring[0].Num;
                ring.last().R = ring[0].R;
            }
        }
    }
}

// Takes 0-based indices. The model is renamed first and the GIS told afterwards; if that fails,
// the old names come back and the exception goes on to the caller. The tree is not refreshed here,
// so callers do that themselves.
void TCoordsForm::SetPointName(int O, int R, const QString& Name, int A) {
    const TOptionsSettings& s = ::Options();
    // A name the GIS refuses is no name: the window keeps the old ones (only the names are
    // kept aside, so that the model's nodes stay where they are).
    QStringList Before;
    for (const TSelectedObject& Object : std::as_const(SelectedObjects))
        for (const TMyPoints& Ring : Object.Rings)
            for (const TMyPoint& Node : Ring)
                Before << Node.Num;
    GivePointName(SelectedObjects, O, R, A, Name, s.FcbExcludeAdjacent);
    try {
        MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(O + 1));
        MBVars->SetGlobal(MBGlobal::CurrentPolygon, QString::number(R + 1));
        MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(A + 1));
        MBVars->SetGlobal(MBGlobal::CurrentNum, Name);
        MBApp->SendVerb(QStringLiteral("SetupNewNumPoint"));
    } catch (...) {
        // The names were saved in a flat list, so this walk has to visit objects, rings and nodes
        // in the same order. That works because renaming neither adds nor removes nodes.
        qsizetype i = 0;
        for (TSelectedObject& Object : SelectedObjects)
            for (TMyPoints& Ring : Object.Rings)
                for (TMyPoint& Node : Ring)
                    Node.Num = Before.at(i++);
        throw;
    }
    if (!s.FCheckBoxPointTable)
        return;
    const TMyPoint& p = SelectedObjects[O].Rings[R][A];
    // With a nonzero R the new name is saved at once, together with the node's coordinates. With 0
    // nothing is stored in the table, and the user is only reminded to do it.
    if (p.R != 0) {
        MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(p.X));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(p.Y));
        MBVars->SetGlobal(MBGlobal::CurrentNum, p.Num);
        MBApp->SendVerb(MBVerb::SaveNumPoint);
    } else if (ShowReminder) {
        ShowReminder(QStringLiteral("Вы изменили наименование точки"),
                     QStringLiteral("Не забудьте сохранить ее в таблице узловых точек"));
    }
}

// --- Editing

namespace {
// Every node where it was: what an undo step would put back.
bool SameNodePlaces(const QVector<TMyPoints>& A, const QVector<TMyPoints>& B) {
    // Sizes are compared first, so the loops below never index past the end of B. The coordinates
    // are compared exactly, without a tolerance, so even the smallest move counts as a change.
    if (A.size() != B.size())
        return false;
    for (qsizetype r = 0; r < A.size(); ++r) {
        if (A[r].size() != B[r].size())
            return false;
        for (qsizetype k = 0; k < A[r].size(); ++k)
            if (A[r][k].X != B[r][k].X || A[r][k].Y != B[r][k].Y)
                return false;
    }
    return true;
}
} // namespace

// Describes the fields that can be edited in the tree. X and Y each have two entries, one for
// plane coordinates and one for degrees, and CoordsEdited picks between them by the units of the
// selection.
const TFieldTable& CoordsNodeFields() {
    // A value no map holds would overflow what is computed from it; an emptied one is no 0.
    static const TFieldTable Table{
        QStringLiteral("CoordsForm"),
        {TFieldDecl{QStringLiteral("X"), QStringLiteral("TMyPoint.X"), QStringLiteral("X"), PlaneCoordinateSpec(), {}},
         TFieldDecl{QStringLiteral("Y"), QStringLiteral("TMyPoint.Y"), QStringLiteral("Y"), PlaneCoordinateSpec(), {}},
         TFieldDecl{QStringLiteral("XDegrees"), QStringLiteral("TMyPoint.X"), QStringLiteral("X"),
                    AngularCoordinateSpec(), {}},
         TFieldDecl{QStringLiteral("YDegrees"), QStringLiteral("TMyPoint.Y"), QStringLiteral("Y"),
                    AngularCoordinateSpec(), {}},
         TFieldDecl{QStringLiteral("Distance"), QStringLiteral("TMyPoint.MeasDist"), QStringLiteral("Расстояние"),
                    DistanceSpec(true), {}},
         TFieldDecl{QStringLiteral("Angle"), QStringLiteral("TMyPoint.MeasAngle"), QStringLiteral("Угол"),
                    AngleSpec(-360, 360), {}}}};
    return Table;
}

// Has to agree with the test in MakeItem that sets the editable flag. Coordinates count only while
// they are shown as decimals; angles, names and sides go through dialogs.
bool TCoordsForm::EditedInPlace(const QTreeWidgetItem* Item) const {
    if (!Item)
        return false;
    const int image = Role(Item, crImage);
    if (image == ciX || image == ciY)
        return SelectionUnits.ForceDecimalCoords == 1 || ::Options().FDegrees;
    return image == ciDistance;
}

bool TCoordsForm::EditDialog(QDialog& Dialog) {
    return ExecDialog(Dialog) == QDialog::Accepted;
}

void TCoordsForm::EditSelectedNode() {
    if (QTreeWidgetItem* item = Coords->currentItem())
        EditNode(item);
}

void TCoordsForm::EditNode(QTreeWidgetItem* Item) {
    const int image = Role(Item, crImage);
    if (EditedInPlace(Item)) {
        // The flag is set again because the display settings may have changed since the item was
        // built; without it editItem would not open an editor.
        Item->setFlags(Item->flags() | Qt::ItemIsEditable);
        Coords->editItem(Item);
        return;
    }
    int o = 0, r = 0, p = 0;
    NodeNumbers(Item, o, r, p);
    // An item without data has number 0, and a tree older than the model may name an object that
    // is gone. Neither can be edited.
    if (o <= 0 || o > SelectedObjects.size())
        return;
    const TOptionsSettings& s = ::Options();
    switch (image) {
    case ciPoint:
    case ciTablePoint: {
        // The dialogs are made on first use and kept for later edits, so their fields have to be
        // filled anew before each run.
        if (!FNameDlg)
            FNameDlg = new TEditNameDlg(this, FDataModule);
        // The reference into the model is read only before the dialog runs. Afterwards the node is
        // addressed by its indices again.
        const TMyPoint& node = SelectedObjects[o - 1].Rings[r - 1][p - 1];
        FNameDlg->EditNum->setText(node.Num);
        FNameDlg->NameRule = PointNameRule();
        if (!EditDialog(*FNameDlg))
            return;
        SetPointName(o - 1, r - 1, FNameDlg->EditNum->text(), p - 1);
        // Other nodes may have taken the name too, with the exclusion of adjacent names on, so the
        // whole tree is refreshed and not just this item.
        RefreshCoords();
        return;
    }
    case ciX:
    case ciY: {
        if (!FAngleDlg)
            FAngleDlg = new TAAngleDialog(this);
        const TMyPoint& node = SelectedObjects[o - 1].Rings[r - 1][p - 1];
        const int axis = Role(Item, crAxis);
        // The axis stored in the item picks the value, not the item's place, because the first
        // coordinate text may be the northing.
        FAngleDlg->LoadAngle(axis == 1 ? node.Y : node.X);
        FAngleDlg->setWindowTitle(QStringLiteral("Ввод координаты ") +
                                  (image == ciX ? QStringLiteral("X") : QStringLiteral("Y")));
        // The formatted text is only what the item will show. CoordsEdited takes the value itself
        // from the dialog, so nothing is lost by formatting.
        if (EditDialog(*FAngleDlg))
            EditedFromDialog(Item, FormatAngle(FAngleDlg->AngleValue));
        return;
    }
    case ciAngle: {
        if (!FAngleDlg)
            FAngleDlg = new TAAngleDialog(this);
        const TMyPoint& node = SelectedObjects[o - 1].Rings[r - 1][p - 1];
        // The dialog starts from the angle the tree shows, which can differ from the stored one
        // when right angles are set with Method 0.
        FAngleDlg->LoadAngle(ShownMeasuredAngle(node.MeasAngle, s));
        FAngleDlg->setWindowTitle(AngleDialogText::AngleCaption);
        if (EditDialog(*FAngleDlg))
            EditedFromDialog(Item, FormatAngle(FAngleDlg->AngleValue));
        return;
    }
    case ciLine: {
        // Outside the direction mode this image marks a line object, which has no distance and
        // angle of its own to edit.
        if (DisplayMode() != cmDirection)
            return;
        if (!FLineDlg)
            FLineDlg = new TD_AAngleDialog(this);
        FLineDlg->LoadPoint(SelectedObjects[o - 1].Rings[r - 1][p - 1]);
        FLineDlg->PointNameRule = PointNameRule();
        if (!EditDialog(*FLineDlg))
            return;
        // The item's present text is passed only as a filler: for a side, CoordsEdited reads the
        // line dialog's values and ignores the text.
        EditedFromDialog(Item, Item->text(0));
        return;
    }
    default:
        return;
    }
}

void TCoordsForm::EditedFromDialog(QTreeWidgetItem* Item, const QString& S) {
    // A value its field refuses is said in the field's words, as an edit in the tree is; it is
    // no failure of the program.
    try {
        CoordsEdited(Item, S);
    } catch (const EValueRefused& E) {
        UiServices().MessageBox(this, E.Message(), windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
    }
}

// Reads the measures back before the refresh writes the texts. The refresh may rebuild the tree,
// so callers must not touch their item afterwards.
void TCoordsForm::FinishEdit(int O, int R) {
    TCoordsEditor::ReadBackMeasures(O, R);
    RefreshCoords();
}

bool TCoordsForm::ConfirmCrossing() {
    return UiServices().MessageBox(this, CrossingQuestion, windowTitle(), TMsgIcon::Warning, TMsgButtons::YesNo) ==
           TMsgResult::Yes;
}

void TCoordsForm::SendNode(int O, int R, int P) {
    SetNodePosition(O, R, P);
}

void TCoordsForm::RegisterNodeEdit(int O, const QVector<TMyPoints>& Before) {
    // Without a main window of this type, or while it has no state machine yet, the edit stands
    // but no undo step is recorded.
    auto* main = dynamic_cast<TButtonsForm*>(ServingWindow(FSelection ? FSelection->Main : nullptr));
    TStateMachine* machine = main ? main->MachineIfMade() : nullptr;
    if (machine && O >= 0 && O < SelectedObjects.size())
        machine->Undo().RegisterNodeEdit(main->SelectedTable(), SelectedObjects[O], Before);
}

// Carries out one edit, whether typed in the tree or taken from a dialog. It reads the value by
// its field's rule, lets TCoordsEditor move the node, registers the undo step and refreshes the
// tree. An edit that is not accepted, or that throws before acceptance, puts the old text back.
void TCoordsForm::CoordsEdited(QTreeWidgetItem* Item, const QString& S) {
    const int image = Role(Item, crImage);
    const QString old = Item->text(0);
    int o = 0, r = 0, p = 0;
    NodeNumbers(Item, o, r, p);
    if (o <= 0 || o > SelectedObjects.size())
        return;
    // From here on the numbers are 0-based indices into the model, as TCoordsEditor and
    // SetPointName expect.
    --o, --r, --p;
    const TOptionsSettings& s = ::Options();
    TCoordsEditor editor(s, *this);
    // A plane table's coordinates are metres; an earth table's are degrees, typed in the tree
    // as decimals or taken from the angle dialog as a number.
    const bool plane = SelectionUnits.ForceDecimalCoords == 1;
    const auto field = [&]() -> const TFieldDecl& {
        const TFieldTable& f = CoordsNodeFields();
        switch (image) {
        case ciX:
            return f.Field(plane ? QStringLiteral("X") : QStringLiteral("XDegrees"));
        case ciY:
            return f.Field(plane ? QStringLiteral("Y") : QStringLiteral("YDegrees"));
        case ciDistance:
            return f.Field(QStringLiteral("Distance"));
        default:
            return f.Field(QStringLiteral("Angle"));
        }
    };
    // A number the angle dialog gave is read as its field says, as though it had been typed.
    const auto fromDialog = [&](double V) {
        // The shortest form that reads back as the same double is used, so the trip through text
        // changes nothing: 0.1 becomes "0.1".
        return ReadNumberField(field(), QString::number(V, 'g', QLocale::FloatingPointShortest));
    };
    const auto number = [&](const QString& Text) {
        // In degree display the value comes from the angle dialog, never from its text.
        if ((image == ciX || image == ciY) && !EditedInPlace(Item) && FAngleDlg)
            return fromDialog(FAngleDlg->AngleValue);
        return ReadNumberField(field(), Text);
    };
    // The object as it was: a node sent is a step of its own, which undo takes back whole. The
    // copy has storage of its own, so the edit changes the model's sections where they lie.
    QVector<TMyPoints> before = SelectedObjects[o].Rings;
    before.detach();
    // An edit that moved nothing is no step: it would replace the real step before it.
    const auto sent = [&](bool AAccepted) {
        if (AAccepted && !SameNodePlaces(SelectedObjects[o].Rings, before))
            RegisterNodeEdit(o, before);
        // The answer is passed on unchanged, so an accepted edit that moved nothing still
        // refreshes the tree, though it leaves no undo step.
        return AAccepted;
    };
    bool accepted = false;
    try {
        switch (image) {
        case ciX:
        case ciY: {
            // The number is read before the text is set, so a value its field refuses throws while
            // the model is still untouched.
            const double v = number(S);
            Item->setText(0, S);
            accepted = sent(editor.EditCoordinate(o, r, p, Role(Item, crAxis), v));
            break;
        }
        case ciDistance: {
            const double v = number(S);
            Item->setText(0, S);
            accepted = sent(editor.EditDistance(o, r, p, v));
            break;
        }
        case ciAngle:
            if (!FAngleDlg)
                return;
            {
                const double v = fromDialog(FAngleDlg->AngleValue);
                Item->setText(0, S);
                accepted = sent(editor.EditAngle(o, r, p, v));
            }
            break;
        case ciLine: {
            if (!FLineDlg)
                return;
            // The second radio button means the side is given from its other end, so the reverse
            // distance and angle are used.
            const bool reverse = FLineDlg->RadioButton2->isChecked();
            // The names are read before anything moves: a refused one leaves the side as it was.
            const TValueRule nameRule = PointNameRule();
            // Only the check matters here and the results are dropped; the names themselves are
            // set after the move.
            for (QLineEdit* name : {FLineDlg->EditNum1, FLineDlg->EditNum2})
                ReadPointName(LineDialogFields().Field(name->objectName()), nameRule, name->text());
            accepted = sent(reverse
                                ? editor.EditSide(o, r, p, true, FLineDlg->ReverseDistance, FLineDlg->ReverseAngle)
                                : editor.EditSide(o, r, p, false, FLineDlg->LineDistance, FLineDlg->LineAngle));
            // The names follow only once the move is accepted. The side's end is p + 1; where that
            // is the closing copy, GivePointName names node 0 as well.
            if (accepted) {
                SetPointName(o, r, FLineDlg->EditNum1->text(), p);
                SetPointName(o, r, FLineDlg->EditNum2->text(), p + 1);
            }
            break;
        }
        default:
            return;
        }
    } catch (...) {
        // A refused edit shows what is stored again; an accepted one whose names were refused
        // shows the moved nodes with the names they kept.
        if (accepted)
            FinishEdit(o, r);
        else
            Item->setText(0, old);
        throw;
    }
    // The editor turned the edit down without an exception, so only the item's text has to go
    // back.
    if (!accepted) {
        Item->setText(0, old);
        return;
    }
    FinishEdit(o, r);
}

// The keys have to be spelled as in LoadSettings, including "Heigth", or the stored values would
// not be found again. Whether the window opens at the next start comes from the caller, not from
// its present visibility.
void TCoordsForm::SaveSettings(TIniFile& Ini, bool Open) const {
    WriteFramePlacement(Ini, Section, this, true);
    Ini.WriteInteger(Section, QStringLiteral("CoordsBoxOldHeigth"), PanelCoords->height());
    // Folded away, the messages keep the height they unfold to.
    Ini.WriteInteger(Section, QStringLiteral("MessagesOldHeigth"),
                     Panel4->isHidden() ? FMessagesHeight : Messages->height());
    Ini.WriteBool(Section, QStringLiteral("CoordsFormOpen"), Open);
    Ini.WriteBool(Section, QStringLiteral("MessagesOpen"), !Panel4->isHidden());
    Ini.WriteInteger(Section, QStringLiteral("OpenSection"), CoordsBox1->currentIndex());
}
