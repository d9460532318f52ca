/*
 * Shows the contours, rings and points of a TGeodataModel as a tree and passes what the user
 * types, picks or fills back into it. Tree items carry the id of their model node, so editors,
 * buttons and dialogs find nodes by id. A typed cell goes from the delegate's setModelData through
 * CommitCell into the model, and ShowNode then redraws the row from there. Loading, clearing,
 * filling from the map and the bulk settings change the model first and call ShowTree afterwards.
 * A refused cell is opened again with a balloon; other refusals end in a message box or go on to
 * the caller.
 */
#include "Geodata4Frame.h"

#include "ContourDlg.h"

#include "cadastre/ChooseZacrep.h"
#include "cadastre/DocumentWindow.h"
#include "cadastre/FrameParts.h"
#include "cadastre/GeodataModel.h"
#include "core/OptionsSettings.h"
#include "frame/DataMod.h"
#include "widgets/UiServices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Geo04;
using namespace GeoCommon;
using FrameParts::Button;

namespace {

// These numbers are shared with the model: ColumnCaption, CoordinateText and SetCoordinate count
// the columns the same way, with 1 to 4 for the coordinates. Moving a column here means moving it
// there too.
constexpr int ColumnName = 0;
constexpr int ColumnAccuracy = 5;
constexpr int ColumnFixing = 6;
constexpr int ColumnCount = 7;

// The in-place editors of point cells: the name after a label "Точка №", the four coordinates
// and the accuracy as number edits, the fixing method as a list that also takes a free text.
// Up and Down leave the editor and move to the row above or below.
class TBasicNodeDataEditLink final : public QStyledItemDelegate {
public:
    explicit TBasicNodeDataEditLink(TFrameGeoInformation4& Frame)
        : QStyledItemDelegate(Frame.TreeMain), FFrame(Frame) {}

    // A row that is no point gets no editor. The object names given to the number edits and the
    // list are those CommitCell hands to the model, so that a refusal names the right control.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex& Index) const override {
        const TPoint* point = PointOf(Index);
        if (!point)
            return nullptr;
        const int column = Index.column();
        if (column == ColumnName)
            return NewPointNameEditor(Parent, 4);
        if (column >= 1 && column <= ColumnAccuracy) {
            auto* edit = new QLineEdit(Parent);
            edit->setObjectName(column == ColumnAccuracy ? QStringLiteral("EditAccuracy")
                                                         : QStringLiteral("EditCoordinate%1").arg(column));
            edit->setToolTip(ColumnCaption(column));
            // An accuracy of 20 digits takes a separator too; the field's reader counts the digits.
            edit->setMaxLength(column == ColumnAccuracy ? 22 : 38);
            edit->setAlignment(Qt::AlignRight);
            edit->setFrame(false);
            return edit;
        }
        if (column == ColumnFixing) {
            auto* list = new QComboBox(Parent);
            list->setObjectName(QStringLiteral("ComboBoxFixing"));
            list->setToolTip(ColumnCaption(ColumnFixing));
            // Free text is allowed, and NoInsert keeps Enter from adding it to the list as a new
            // entry.
            list->setEditable(true);
            list->setInsertPolicy(QComboBox::NoInsert);
            // The empty entry lets the user take the fixing method away again.
            list->addItem(QString());
            for (const TClassifierInfo& k : Geo03::KnownFixingKinds())
                list->addItem(k.FName, k.FCode);
            return list;
        }
        return nullptr;
    }

    // Fills the editor from the model and not from the text of the cell, so it starts with the
    // stored value.
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
        const TPoint* point = PointOf(Index);
        if (!point)
            return;
        const int column = Index.column();
        if (auto* list = qobject_cast<QComboBox*>(Editor)) {
            // A text that is not in the list gives index -1. The edit text is set after the index,
            // because a change of index overwrites it.
            const int i = list->findText(point->FFixing);
            list->setCurrentIndex(i);
            list->setEditText(point->FFixing);
        } else if (column == ColumnName) {
            // The name editor is a box holding a label and the edit, so the edit is looked for
            // among its children.
            if (auto* edit = Editor->findChild<QLineEdit*>())
                edit->setText(point->FName);
        } else if (auto* edit = qobject_cast<QLineEdit*>(Editor)) {
            edit->setText(column == ColumnAccuracy ? point->FAccuracy : point->CoordinateText(column));
        }
    }

    // Leaves the item model it is given alone: CommitCell writes to the geodata model and redraws
    // the row itself.
    void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
        const int id = TFrameGeoInformation4::NodeIdOf(FFrame.TreeMain->itemFromIndex(Index.siblingAtColumn(0)));
        const QString value = EditorValue(Editor, false);
        const int column = Index.column();
        try {
            FFrame.CommitCell(id, column, value);
        } catch (const EControlException& e) {
            // The view closes the editor whatever the delegate says: the cell is opened again with
            // the text as typed, and the balloon points at it.
            QPointer<QTreeWidget> tree = FFrame.TreeMain;
            // The late call gets copies of all it needs, since the exception and this editor are
            // gone by the time it runs. The tree as its context cancels the call if the tree is
            // destroyed first, and the item is looked up by id because the tree may have been
            // filled anew.
            TFrameGeoInformation4* frame = &FFrame;
            const EControlException failure = e;
            QTimer::singleShot(0, tree, [tree, frame, id, column, value, failure] {
                QTreeWidgetItem* item = frame->ItemOf(id);
                if (!tree || !item)
                    return;
                tree->setCurrentItem(item, column);
                tree->editItem(item, column);
                // The focus may be on a widget that is no line edit, such as the combo box. Then
                // the last visible line edit in the tree is taken, and if there is none the
                // balloon points at the tree itself.
                auto* edit = qobject_cast<QLineEdit*>(tree->focusWidget());
                if (!edit)
                    for (QLineEdit* e : tree->findChildren<QLineEdit*>())
                        if (e->isVisible())
                            edit = e;
                if (edit)
                    edit->setText(value);
                EControlException::ShowAtControl(failure.At(edit ? static_cast<QWidget*>(edit) : tree.data()), true);
            });
        }
    }

    // The editor covers the whole cell; the base class would give it only the area of the text.
    void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option, const QModelIndex&) const override {
        Editor->setGeometry(Option.rect);
    }

protected:
    // Up and Down without Shift commit the cell, close the editor and pass the key on to the tree,
    // which moves the current row. While the list of the combo box is open the keys stay with it,
    // so that its entries can be walked through.
    bool eventFilter(QObject* Object, QEvent* Event) override {
        if (Event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(Event);
            const bool vertical = (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
                                  !(key->modifiers() & Qt::ShiftModifier);
            auto* list = qobject_cast<QComboBox*>(Object);
            // The key may arrive at the line edit inside the combo box, so the parent is tried as
            // well.
            if (!list && Object->parent())
                list = qobject_cast<QComboBox*>(Object->parent());
            const bool listOpen = list && list->view() && list->view()->isVisible();
            if (vertical && !listOpen) {
                QWidget* editor = EditorOf(Object);
                // The commit has to come before the close, which would drop the typed text.
                emit const_cast<TBasicNodeDataEditLink*>(this)->commitData(editor);
                emit const_cast<TBasicNodeDataEditLink*>(this)->closeEditor(editor, QAbstractItemDelegate::NoHint);
                // Posted and not sent, so that the tree handles the key only after this filter has
                // returned.
                QCoreApplication::postEvent(FFrame.TreeMain,
                                            new QKeyEvent(QEvent::KeyPress, key->key(), key->modifiers()));
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(Object, Event);
    }

private:
    // Looks the point up anew on each call, so no pointer into the model is held while its
    // contours may be replaced.
    const TPoint* PointOf(const QModelIndex& Index) const {
        const int id = TFrameGeoInformation4::NodeIdOf(FFrame.TreeMain->itemFromIndex(Index.siblingAtColumn(0)));
        return FFrame.Model().PointNode(id);
    }
    // The widget the view knows as the editor: the name edit sits inside its box.
    static QWidget* EditorOf(QObject* Object) {
        // The view accepts commitData and closeEditor only for the widget createEditor returned.
        // For EditPointName that is the box around it, for the line edit of a combo box it is the
        // combo box, and any other widget is itself the editor.
        auto* w = qobject_cast<QWidget*>(Object);
        if (w && w->objectName() == QLatin1String("EditPointName") && w->parentWidget())
            return w->parentWidget();
        if (w && !qobject_cast<QComboBox*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
            return w->parentWidget();
        return w;
    }
    TFrameGeoInformation4& FFrame;
};

QToolButton* DropButton(QWidget* Parent, const char* Name, const QString& Caption, QMenu* Menu) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->setText(Caption);
    // The button has no action of its own, so a click anywhere on it opens the menu at once.
    b->setPopupMode(QToolButton::InstantPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setMenu(Menu);
    return b;
}

QAction* MenuItem(QMenu* Menu, const char* Name, const QString& Caption) {
    QAction* a = Menu->addAction(Caption);
    a->setObjectName(QString::fromLatin1(Name));
    return a;
}

} // namespace

// Creates the controls first, then connects them, and calls UpdateButtons last, because that reads
// the tree and switches four of the buttons.
TFrameGeoInformation4::TFrameGeoInformation4(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("FrameGeoInformation4"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QHBoxLayout;

    PopupMenuGetObjects = new QMenu(this);
    PopupMenuGetObjects->setObjectName(QStringLiteral("PopupMenuGetObjects"));
    MenuNewCoords = MenuItem(PopupMenuGetObjects, "MenuNewCoords", QStringLiteral("Только новые координаты"));
    MenuOldCoords = MenuItem(PopupMenuGetObjects, "MenuOldCoords", QStringLiteral("Только старые координаты"));
    MenuAllCoords = MenuItem(PopupMenuGetObjects, "MenuAllCoords", QStringLiteral("Старые и новые координаты"));
    ButtonGetObjects = DropButton(this, "ButtonGetObjects", QStringLiteral("Получить из Карты"), PopupMenuGetObjects);
    ButtonClear = Button(this, "ButtonClear", QStringLiteral("Очистить"));
    PopupMenuSet = new QMenu(this);
    PopupMenuSet->setObjectName(QStringLiteral("PopupMenuSet"));
    MenuSetInnc = MenuItem(PopupMenuSet, "MenuSetInnc", QStringLiteral("Погрешность всех точек..."));
    MenuSetMethod = MenuItem(PopupMenuSet, "MenuSetMethod", QStringLiteral("Способ закрепления всех точек..."));
    ButtonSet = DropButton(this, "ButtonSet", QStringLiteral("Заполнить"), PopupMenuSet);
    ButtonUpd = Button(this, "ButtonUpd", QStringLiteral("Изменить контур"));
    ButtonUpd->setToolTip(QStringLiteral("Изменить информацию по контуру многоконтурного участка"));
    ComboBoxCS = NewCoordSystemCombo(this);
    panel->addWidget(ButtonGetObjects);
    panel->addWidget(ButtonClear);
    panel->addWidget(ButtonSet);
    panel->addWidget(ButtonUpd);
    panel->addWidget(ComboBoxCS, 1);
    layout->addLayout(panel);

    QStringList headers;
    for (int c = 0; c < ColumnCount; ++c)
        headers << ColumnCaption(c);
    // There is one width for each of the seven columns, in their order. A new column needs a width
    // here and a caption in ColumnCaption.
    TreeMain = NewNodeTree(this, headers, {290, 95, 95, 95, 95, 95, 190}, ColumnAccuracy);
    // The delegate takes TreeMain from the frame as its parent, so the tree must exist before it.
    TreeMain->setItemDelegate(new TBasicNodeDataEditLink(*this));
    TreeMain->header()->setSectionsMovable(true);
    TreeMain->header()->setSectionResizeMode(QHeaderView::Interactive);
    layout->addWidget(TreeMain, 1);

    connect(MenuNewCoords, &QAction::triggered, this, [this] { FillFromSelection(foNew); });
    connect(MenuOldCoords, &QAction::triggered, this, [this] { FillFromSelection(foOld); });
    connect(MenuAllCoords, &QAction::triggered, this, [this] { FillFromSelection(foBoth); });
    connect(MenuSetInnc, &QAction::triggered, this, [this] { SetAllAccuracy(); });
    connect(MenuSetMethod, &QAction::triggered, this, [this] { SetAllFixing(); });
    connect(ButtonClear, &QPushButton::clicked, this, [this] { ButtonClearClick(); });
    connect(ButtonUpd, &QPushButton::clicked, this, [this] { ButtonUpdClick(); });
    // A double click does what ButtonUpd does and under the same condition. The item itself is
    // tested too, since the button follows the selection and not the item clicked.
    connect(TreeMain, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) {
        if (ButtonUpd->isEnabled() && FModel.ContourNode(NodeIdOf(Item)))
            EditContour(NodeIdOf(Item));
    });
    connect(TreeMain, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    // The signal activated comes only from the user's choice, so filling the combo box in code
    // does not write back to the model.
    connect(ComboBoxCS, &QComboBox::activated, this,
            [this](int Index) { FModel.SelectCoordSystem(ComboBoxCS->itemData(Index).toString()); });

    AskAccuracy = [this] { return AskAllPointsAccuracy(this); };

    // The buttons follow the selection and the tree while the frame is on screen.
    FIdleTimer = StartIdleUpdates(this, [this] { UpdateButtons(); });
    UpdateButtons();
}

TFrameGeoInformation4::~TFrameGeoInformation4() {
    // An editor still open commits as it loses its focus: not into a frame already going.
    delete TreeMain->itemDelegate();
}

void TFrameGeoInformation4::SetCoordSystems(const TClassifierList& Systems) {
    FSystems = Systems;
    ShowCoordSystems(ComboBoxCS, Systems, FModel.CsId());
}

void TFrameGeoInformation4::ReportError(const ETerravox& E) {
    UiServices().MessageBox(this, E.Message(), MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

// A refused value makes the model throw before it has changed, so the tree still agrees with it
// and needs no redraw. Problems that only cost a part are reported last, over the finished tree.
void TFrameGeoInformation4::LoadFromXml(TXmlNode Element) {
    FModel.LoadFromXml(Element);
    // A copy is passed because SetCoordSystems assigns to FSystems, and its parameter would
    // otherwise be the very list it writes to.
    SetCoordSystems(TClassifierList(FSystems));
    ShowTree();
    ReportLoadProblems(this, FModel.LoadProblems());
}

// Runs the check itself, although the model repeats it, because only the returned fault carries
// the id of the node to select; the model's own exception has just the text.
void TFrameGeoInformation4::SaveToXml(TXmlNode Element, const TSaveContext& Context) {
    if (const std::optional<TNodeFault> fault = FModel.Check(Context)) {
        if (QTreeWidgetItem* item = ItemOf(fault->NodeId)) {
            TreeMain->scrollToItem(item);
            TreeMain->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
        }
        EControlException e(TreeMain, fault->Message);
        throw e;
    }
    // The model can still refuse here, for instance when no coordinate system is chosen outside
    // template mode.
    FModel.SaveToXml(Element, Context);
}

void TFrameGeoInformation4::FillFromSelection(TFillOrdinates Ordinates) {
    try {
        FModel.FillFromSelection(Ordinates);
    } catch (const ETerravox& e) {
        ReportError(e);
        return;
    }
    // The system is chosen before the combo box is filled, since SetCoordSystems shows the one the
    // model holds at that moment.
    FModel.ChooseCoordSystem(FSystems);
    SetCoordSystems(TClassifierList(FSystems));
    ShowTree();
}

void TFrameGeoInformation4::ButtonClearClick() {
    // Contours and load problems go; the coordinate system and the contour mode stay.
    FModel.Clear();
    ShowTree();
}

void TFrameGeoInformation4::SetAllAccuracy() {
    // No answer means cancelled. An empty text is still an answer and goes to the model.
    const std::optional<QString> answer = AskAccuracy ? AskAccuracy() : std::nullopt;
    if (!answer)
        return;
    try {
        FModel.SetAllAccuracy(*answer);
    } catch (const ETerravox& e) {
        ReportError(e);
        return;
    }
    ShowTree();
}

TFormChooseZacrep* TFrameGeoInformation4::ChooseZacrepDialog() {
    const TDocumentWindow* window = DocumentWindowOf(this);
    return FrameParts::WindowOrOwn(window ? window->FormChooseZacrep() : nullptr, FOwnZacrep, this);
}

TContourDlg* TFrameGeoInformation4::ContourDialog() {
    // Made on first use and then kept, so each later call gives the same dialog and EditContour
    // has to bind it again.
    if (!FOwnContourDlg)
        FOwnContourDlg = new TContourDlg(this);
    return FOwnContourDlg;
}

void TFrameGeoInformation4::SetAllFixing() {
    TFormChooseZacrep* dialog = ChooseZacrepDialog();
    dialog->SetListStyle(0);
    if (!dialog->Execute())
        return;
    FModel.SetAllFixing(dialog->ChosenText().trimmed());
    ShowTree();
}

bool TFrameGeoInformation4::EditContour(int NodeId) {
    TContour* contour = FModel.ContourNode(NodeId);
    if (!contour)
        return false;
    TContourDlg* dialog = ContourDialog();
    // The dialog works on the contour inside the model and not on a copy, so the contours must
    // stay in place until exec returns.
    dialog->BindContour(*contour, FModel.ContourMode());
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // The dialog wrote into the contour; the tree may have changed meanwhile, so look it up again.
    if (QTreeWidgetItem* item = ItemOf(NodeId); item && FModel.Node(NodeId))
        ShowNode(item, *FModel.Node(NodeId));
    return true;
}

void TFrameGeoInformation4::ButtonUpdClick() {
    EditContour(FirstSelectedId());
}

int TFrameGeoInformation4::FirstSelectedId() const {
    const QList<QTreeWidgetItem*> selected = TreeMain->selectedItems();
    if (!selected.isEmpty())
        return NodeIdOf(selected.first());
    // A row can be current without being selected, so the current item serves when nothing is
    // selected.
    return NodeIdOf(TreeMain->currentItem());
}

// Called on a change of selection, after the tree is shown and by the idle timer. The timer is
// needed for SelectedObjects, the map's selection, whose changes this frame connects to no signal.
void TFrameGeoInformation4::UpdateButtons() {
    ButtonGetObjects->setEnabled(!SelectedObjects.isEmpty());
    const int count = FModel.FContourCount();
    ButtonSet->setEnabled(count > 0);
    ButtonClear->setEnabled(count > 0);
    // A single contour is saved as bare geometry without name or area, so there is nothing to
    // edit. With one contour the button stays off even when that contour is selected.
    ButtonUpd->setEnabled(count > 1 && FModel.ContourNode(FirstSelectedId()) != nullptr);
}

int TFrameGeoInformation4::NodeIdOf(const QTreeWidgetItem* Item) {
    return GeoCommon::NodeIdOf(Item);
}

QTreeWidgetItem* TFrameGeoInformation4::ItemOf(int NodeId) const {
    return GeoCommon::ItemOf(TreeMain, NodeId);
}

void TFrameGeoInformation4::ShowNode(QTreeWidgetItem* Item, const TBasicNodeData& Node) {
    ShowNodeCaption(Item, Node.Id, Node.NodeCaption(), Node.NodeImageIndex());
    // For a ring or contour the cast gives null, and the coordinate and fixing cells are emptied.
    // The accuracy belongs to the base type and is shown for contours as well.
    const auto* p = dynamic_cast<const TPoint*>(&Node);
    for (int c = 1; c <= 4; ++c)
        Item->setText(c, p ? p->CoordinateText(c) : QString());
    Item->setText(ColumnAccuracy, Node.FAccuracy);
    Item->setText(ColumnFixing, p ? p->FFixing : QString());
    for (int c = 1; c <= ColumnAccuracy; ++c)
        Item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // Only points are edited in place.
    Item->setFlags(p ? Item->flags() | Qt::ItemIsEditable : Item->flags() & ~Qt::ItemIsEditable);
}

void TFrameGeoInformation4::ShowTree() {
    // The rows are drawn by the same ShowNode that redraws a single row after an edit, so both
    // ways give the same look.
    ShowNodeTree(TreeMain, FModel.Contours(),
                 [this](QTreeWidgetItem* Item, const TBasicNodeData& Node) { ShowNode(Item, Node); });
    UpdateButtons();
}

// A refusal leaves the model and the row as they were, because the text is read before anything is
// stored.
void TFrameGeoInformation4::CommitCell(int NodeId, int Column, const QString& Value) {
    if (Column == ColumnName)
        FModel.SetPointName(NodeId, Value);
    else if (Column >= 1 && Column <= 4)
        FModel.SetCoordinate(NodeId, Column, Value, QStringLiteral("EditCoordinate%1").arg(Column));
    else if (Column == ColumnAccuracy)
        FModel.SetAccuracy(NodeId, Value, QStringLiteral("EditAccuracy"));
    else if (Column == ColumnFixing) {
        // SetFixing stores any text, so the field's rule is applied here first. Only the refusal
        // of ReadField counts; the value it returns is not used.
        const QString fixing = Value.trimmed();
        const TFieldDecl& field = TGeodataModel::Fields().Field(QStringLiteral("ComboBoxFixing"));
        try {
            ReadField(field, fixing);
        } catch (const EValueRefused& e) {
            throw EControlException::CreateFor(field.Control, e.Message());
        }
        FModel.SetFixing(NodeId, fixing);
    }
    // The row is drawn from the model, so the cell shows the value as stored: a coordinate typed
    // as 5 appears with two decimals. The node is looked up again and may be gone.
    if (QTreeWidgetItem* item = ItemOf(NodeId); item && FModel.Node(NodeId))
        ShowNode(item, *FModel.Node(NodeId));
}
