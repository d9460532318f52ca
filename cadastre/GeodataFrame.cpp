/*
 * Shows a TGeodataModel as a tree of contours, rings and points and turns edits and button clicks
 * into calls on that model. Each tree item carries the id of its node, and the delegate and
 * CommitCell reach the node in FModel by that id. A cell edit runs from the delegate through
 * CommitEdit to CommitCell, which changes the model and redraws one row. Loading, filling from the
 * map, clearing and the bulk buttons change the model first and then rebuild the tree with
 * ShowTree. The host's coordinate systems are kept in FSystems so that the list can be shown again
 * after a load or a fill.
 */
#include "GeodataFrame.h"

#include "ChooseZacrep.h"
#include "DocumentWindow.h"
#include "FrameParts.h"

#include "core/OptionsSettings.h"
#include "frame/DataMod.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Geo03;
using namespace GeoCommon;
using FrameParts::Button;

namespace {

// Column numbers follow the order of the headers given to NewNodeTree in the constructor. Columns
// 1 and 2 hold X and Y and get no editor, so coordinates cannot be typed into the tree.
constexpr int ColumnCaption = 0;
constexpr int ColumnAccuracy = 3;
constexpr int ColumnFixing = 4;

// The in-place editors: the point's name after a label "Точка №", the accuracy of a point or a
// contour, and the fixing kind of a point as a list matched by code.
class TBasicNodeDataEditLink final : public QStyledItemDelegate {
public:
    // The tree becomes the delegate's parent and so its owner, which means TreeMain must exist
    // before the delegate is made.
    explicit TBasicNodeDataEditLink(TFrameGeoInformation& Frame) : QStyledItemDelegate(Frame.TreeMain), FFrame(Frame) {}

    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex& Index) const override {
        // The id is read from column 0 whichever cell is edited.
        const int id = Index.siblingAtColumn(0).data(Qt::UserRole).toInt();
        TBasicNodeData* node = FFrame.Model().Node(id);
        const auto* point = dynamic_cast<TPoint*>(node);
        const bool contour = dynamic_cast<TContour*>(node) != nullptr;
        // The row's flags make all its cells editable, so the choice is made here by column and
        // node type: a name or a fixing kind for points, an accuracy for points and contours,
        // nothing for rings.
        if (Index.column() == ColumnCaption && point)
            return NewPointNameEditor(Parent, 0);
        if (Index.column() == ColumnAccuracy && (point || contour)) {
            auto* edit = new QLineEdit(Parent);
            edit->setObjectName(QStringLiteral("EditAccuracy"));
            edit->setToolTip(QStringLiteral("Погрешность"));
            // The same limit of 20 characters that SetAccuracy passes to its check.
            edit->setMaxLength(20);
            edit->setFrame(false);
            return edit;
        }
        if (Index.column() == ColumnFixing && point) {
            auto* list = new QComboBox(Parent);
            list->setObjectName(QStringLiteral("ComboBoxFixing"));
            list->setToolTip(QStringLiteral("Способ закрепления"));
            // An empty first entry with an empty code lets the user take the fixing kind off a
            // point.
            list->addItem(QString(), QString());
            for (const TClassifierInfo& k : KnownFixingKinds())
                list->addItem(k.FName, k.FCode);
            // A kind the list lacks stays the point's choice until the user picks another.
            if (!point->FFixingCode.isEmpty() && list->findData(point->FFixingCode) < 0)
                list->addItem(point->FFixingName.isEmpty() ? point->FFixingCode : point->FFixingName,
                              point->FFixingCode);
            return list;
        }
        // Without an editor the view leaves the cell as it is.
        return nullptr;
    }

    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
        const int id = Index.siblingAtColumn(0).data(Qt::UserRole).toInt();
        TBasicNodeData* node = FFrame.Model().Node(id);
        // The node may have left the model since the editor was made.
        if (!node)
            return;
        // The order of the tests matters. The name editor is a box with a QLineEdit inside, which
        // findChild finds; the accuracy editor is itself the QLineEdit and has no such child, so
        // it falls through to the last branch.
        if (auto* list = qobject_cast<QComboBox*>(Editor)) {
            const auto* point = dynamic_cast<TPoint*>(node);
            list->setCurrentIndex(point ? list->findData(point->FFixingCode) : -1);
        } else if (auto* edit = Editor->findChild<QLineEdit*>(); edit && Index.column() == ColumnCaption) {
            if (const auto* point = dynamic_cast<TPoint*>(node))
                edit->setText(point->FPoint.Num);
        } else if (auto* e = qobject_cast<QLineEdit*>(Editor)) {
            e->setText(node->FAccuracy);
        }
    }

    void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
        const int id = Index.siblingAtColumn(0).data(Qt::UserRole).toInt();
        // With true a list gives its item data, so the fixing column commits the code and not the
        // name on show.
        const QString value = EditorValue(Editor, true);
        // The value goes to the model through CommitCell and not to the item model Qt passes in;
        // the row is then redrawn from what the model accepted.
        CommitEdit(FFrame.TreeMain, [&] { FFrame.CommitCell(id, Index.column(), value); });
    }

    void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option, const QModelIndex&) const override {
        // The editor covers the whole cell, not just the text area that the base class would give
        // it.
        Editor->setGeometry(Option.rect);
    }

private:
    // The frame holds the tree and the tree owns this delegate, so the reference stays valid while
    // cells are edited.
    TFrameGeoInformation& FFrame;
};

} // namespace

TFrameGeoInformation::TFrameGeoInformation(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("FrameGeoInformation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QHBoxLayout;
    ButtonSetInnc = Button(this, "ButtonSetInnc", QStringLiteral("Заполнить погрешность"));
    ButtonSetMethod = Button(this, "ButtonSetMethod", QStringLiteral("Заполнить способ закрепления"));
    ButtonGetObjects = Button(this, "ButtonGetObjects", QStringLiteral("Получить из Карты"));
    ButtonGetObjects->setToolTip(QStringLiteral("Получить геоинформацию с селектированных площадных объектов Карты"));
    ButtonClear = Button(this, "ButtonClear", QStringLiteral("Очистить"));
    ComboBoxCS = NewCoordSystemCombo(this);
    for (QWidget* w : {static_cast<QWidget*>(ButtonSetInnc), static_cast<QWidget*>(ButtonSetMethod),
                       static_cast<QWidget*>(ButtonGetObjects), static_cast<QWidget*>(ButtonClear)})
        panel->addWidget(w);
    panel->addWidget(ComboBoxCS, 1);
    layout->addLayout(panel);

    // A little wider than the classic layout: the captions carry counts and areas.
    TreeMain = NewNodeTree(this,
                           {QString(), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Погрешность"),
                            QStringLiteral("Способ закрепления")},
                           {260, 90, 90, 90, 190}, 3);
    // setItemDelegate does not take ownership; the delegate is freed as a child of TreeMain.
    TreeMain->setItemDelegate(new TBasicNodeDataEditLink(*this));
    TreeMain->headerItem()->setToolTip(3, QStringLiteral("Погрешность"));
    TreeMain->headerItem()->setToolTip(4, QStringLiteral("Способ закрепления"));
    layout->addWidget(TreeMain, 1);

    connect(ButtonSetInnc, &QPushButton::clicked, this, [this] { ButtonSetInncClick(); });
    connect(ButtonSetMethod, &QPushButton::clicked, this, [this] { ButtonSetMethodClick(); });
    connect(ButtonGetObjects, &QPushButton::clicked, this, [this] { ButtonGetObjectsClick(); });
    connect(ButtonClear, &QPushButton::clicked, this, [this] { ButtonClearClick(); });
    // Qt emits activated only for a choice made by the user. Selecting an entry from code, as
    // SetCoordSystems does, therefore never reaches SelectCoordSystem, which would wipe the
    // systems the contours were read with.
    connect(ComboBoxCS, &QComboBox::activated, this, &TFrameGeoInformation::CoordSystemActivated);

    AskAccuracy = [this] { return AskAllPointsAccuracy(this); };

    // The buttons follow the selection and the tree while the frame is on screen.
    FIdleTimer = StartIdleUpdates(this, [this] { UpdateButtons(); });
    // Sets the buttons at once, without waiting for the first tick of the timer.
    UpdateButtons();
}

void TFrameGeoInformation::SetCoordSystems(const TClassifierList& Systems) {
    FSystems = Systems;
    // The model is only asked for its code here, so showing another list does not change the
    // system chosen.
    ShowCoordSystems(ComboBoxCS, Systems, FModel.CsId());
}

void TFrameGeoInformation::CoordSystemActivated(int Index) {
    FModel.SelectCoordSystem(ComboBoxCS->itemData(Index).toString());
}

void TFrameGeoInformation::LoadFromXml(TXmlNode Element) {
    // The model raises on a refused value before it replaces its own data, so in that case the
    // frame goes on showing the old geometry.
    FModel.LoadFromXml(Element);
    // The host filled the list before: select the system read.
    SetCoordSystems(TClassifierList(FSystems));
    // The tree is filled before the skipped parts are reported, so the message comes when the
    // geometry that was read is already on show.
    ShowTree();
    ReportLoadProblems(this, FModel.LoadProblems());
}

void TFrameGeoInformation::SaveToXml(TXmlNode Element) const {
    try {
        FModel.SaveToXml(Element);
    } catch (const EControlException& e) {
        // The model knows its controls only by name; here the exception gets the actual widget of
        // this frame.
        throw e.At(TreeMain);
    }
}

void TFrameGeoInformation::FillFromSelection() {
    FModel.FillFromSelection();
    // A fill can leave the model with a system that the host does not list, so one is chosen
    // before the list is shown again with the model's code.
    FModel.ChooseCoordSystem(FSystems);
    SetCoordSystems(TClassifierList(FSystems));
    ShowTree();
}

void TFrameGeoInformation::UpdateButtons() {
    ButtonGetObjects->setEnabled(!SelectedObjects.isEmpty());
    const bool any = FModel.FContourCount() > 0;
    ButtonSetInnc->setEnabled(any);
    ButtonSetMethod->setEnabled(any);
    ButtonClear->setEnabled(any);
}

int TFrameGeoInformation::NodeIdOf(const QTreeWidgetItem* Item) {
    return GeoCommon::NodeIdOf(Item);
}

QTreeWidgetItem* TFrameGeoInformation::ItemOf(int NodeId) const {
    return GeoCommon::ItemOf(TreeMain, NodeId);
}

// Used both for a new item and to refresh one after an edit. Coordinates and fixing kind exist
// only for points, so those cells are left alone on contours and rings, while the accuracy cell is
// set for any node.
void TFrameGeoInformation::ShowNode(QTreeWidgetItem* Item, const TBasicNodeData& Node) {
    ShowNodeCaption(Item, Node.Id, Node.NodeCaption(), Node.FImageIndex);
    if (const auto* p = dynamic_cast<const TPoint*>(&Node)) {
        Item->setText(1, p->XText());
        Item->setText(2, p->YText());
        Item->setText(4, p->FFixingName);
    }
    Item->setText(3, Node.FAccuracy);
    for (int c : {1, 2, 3})
        Item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // The flag covers the whole row; createEditor decides which cells really open.
    Item->setFlags(Item->flags() | Qt::ItemIsEditable);
}

void TFrameGeoInformation::ShowTree() {
    // All items are deleted and made anew, so a pointer to an item must not be kept across this
    // call; ItemOf finds the new item by node id.
    ShowNodeTree(TreeMain, FModel.Contours(),
                 [this](QTreeWidgetItem* Item, const TBasicNodeData& Node) { ShowNode(Item, Node); });
    UpdateButtons();
}

void TFrameGeoInformation::CommitCell(int NodeId, int Column, const QString& Value) {
    if (Column == ColumnCaption)
        FModel.SetPointName(NodeId, Value);
    else if (Column == ColumnAccuracy)
        FModel.SetAccuracy(NodeId, Value, QStringLiteral("EditAccuracy"));
    else if (Column == ColumnFixing) {
        // The name shown stays the point's own when the code is unchanged.
        const TPoint* p = FModel.PointNode(NodeId);
        FModel.SetFixing(NodeId, Value, p && p->FFixingCode == Value ? p->FFixingName : QString());
    }
    // Reached only when the setter did not raise, so a refused value changes neither the node nor
    // its row. The row is redrawn from the node because a new name can change the caption and a
    // new code the fixing name.
    if (QTreeWidgetItem* item = ItemOf(NodeId); item && FModel.Node(NodeId))
        ShowNode(item, *FModel.Node(NodeId));
}

void TFrameGeoInformation::ButtonSetInncClick() {
    // No answer means cancelled and changes nothing, whereas an empty answer is a value and clears
    // the accuracy of all points.
    const std::optional<QString> answer = AskAccuracy ? AskAccuracy() : std::nullopt;
    if (!answer)
        return;
    FModel.SetAllAccuracy(*answer);
    ShowTree();
}

TFormChooseZacrep* TFrameGeoInformation::ChooseZacrepDialog() {
    // A frame outside a document window gets no window here, and FOwnDialog serves instead.
    const TDocumentWindow* window = DocumentWindowOf(this);
    return FrameParts::WindowOrOwn(window ? window->FormChooseZacrep() : nullptr, FOwnDialog, this);
}

void TFrameGeoInformation::ButtonSetMethodClick() {
    TFormChooseZacrep* dialog = ChooseZacrepDialog();
    dialog->SetListStyle(2);
    if (!dialog->Execute())
        return;
    const std::optional<TClassifierInfo> kind = dialog->ChosenInfo();
    // When the dialog gives no kind, the code is empty and SetAllFixing then empties the name too,
    // whatever ChosenText holds.
    FModel.SetAllFixing(dialog->ChosenText(), kind ? kind->FCode : QString());
    ShowTree();
}

void TFrameGeoInformation::ButtonGetObjectsClick() {
    FillFromSelection();
}

void TFrameGeoInformation::ButtonClearClick() {
    // The chosen coordinate system survives, since the model's Clear drops only contours and load
    // problems; the list therefore needs no refresh.
    FModel.Clear();
    ShowTree();
}
