/*
 * Builds the widgets of the boundary-specification pages and shows the page states in them.
 * Constructors create tabs and tie each edit to a state field; the child pages then finish with
 * UpdateControls, which refills the widgets from the state. Lists of child pages go through
 * AddPanel, which registers each panel with its host, and the CreateChild methods turn an add
 * request into a call on the page state. The page of an adjacent parcel also keeps two point
 * grids, whose cells are written to the state's rows by Typed and redrawn from them by ShowRows.
 */
#include "FormSpecify4.h"

#include "Encumbrance4Frame.h"
#include "Geodata4Frame.h"
#include "NeighbourForms.h"

#include "Lists4.h"

#include "cadastre/ParcelPageParts.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace ParcelParts;

namespace {

QLabel* Label(const QString& Text, QWidget* Parent, const char* Name = nullptr) {
    auto* l = new QLabel(Text, Parent);
    l->setWordWrap(true);
    // The object name is set only for a label that has to be found by name; the others stay
    // unnamed.
    if (Name)
        l->setObjectName(QString::fromLatin1(Name));
    return l;
}

// Puts the four further area fields on Form in the order of the calls and returns their edits. The
// caller keeps the result, because ShowOtherAreas needs the same edits to refill them. Other is
// taken by reference and its fields are handed to BindEdit, so it has to be the page's own object,
// not a temporary copy.
TSpecifyAreaEdits4 AddOtherAreas(QFormLayout* Form, QWidget* Parent, TSpecifyAreas4& Other) {
    TSpecifyAreaEdits4 e;
    e.EditAreaInGKN = BindEdit(Parent, Other.AreaInGKN);
    Form->addRow(QStringLiteral("Площадь по ГКН"), WithUnit(e.EditAreaInGKN, Parent));
    e.EditDeltaArea = BindEdit(Parent, Other.DeltaArea);
    Form->addRow(QStringLiteral("Оценка расхождения"), e.EditDeltaArea);
    e.EditMinArea = BindEdit(Parent, Other.MinArea);
    Form->addRow(QStringLiteral("Минимальная площадь"), WithUnit(e.EditMinArea, Parent));
    e.EditMaxArea = BindEdit(Parent, Other.MaxArea);
    Form->addRow(QStringLiteral("Максимальная площадь"), WithUnit(e.EditMaxArea, Parent));
    return e;
}

// Counterpart of AddOtherAreas: E must be its result for the same Other. A field added there needs
// a line here too, or its edit keeps the old text after a refresh.
void ShowOtherAreas(const TSpecifyAreaEdits4& E, const TSpecifyAreas4& Other) {
    ShowField(E.EditAreaInGKN, Other.AreaInGKN);
    ShowField(E.EditDeltaArea, Other.DeltaArea);
    ShowField(E.EditMinArea, Other.MinArea);
    ShowField(E.EditMaxArea, Other.MaxArea);
}

// The tab goes to Tabs directly, since AddTab is a protected member of the page and out of reach
// for a free function. addTab appends, so the place of this call among the page's other tabs
// decides where the neighbours appear.
TNeighbourListBox* AddNeighbourTab(QTabWidget* Tabs, TNeighbourList& List) {
    auto* tab = new QWidget(Tabs);
    tab->setObjectName(QStringLiteral("TabSheet4"));
    auto* layout = new QVBoxLayout(tab);
    auto* box = new TNeighbourListBox(List, tab);
    layout->addWidget(box, 1);
    Tabs->addTab(tab, QStringLiteral("Смежные участки"));
    return box;
}

// Adds the list's heading and its panel to Layout and appends the panel to Host.FPanels. The order
// of calls is therefore the index of the panel: TFormSpecifySection4 picks its named panels out of
// FPanels by position. Only the panel has a stretch factor, so it takes the spare height and the
// heading does not.
TChildListPanel4* AddPanel(TChildListHost4& Host, QVBoxLayout* Layout, QWidget* Parent, const TChildList4& List,
                           const QList<TChildListPanel4::TMenuItem>& Menu = {}, const QString& MenuName = {}) {
    Layout->addWidget(Label(List.Heading, Parent));
    auto* panel = new TChildListPanel4(Host, List, Parent, TChildListPanel::ButtonsBelow, Menu, MenuName);
    Host.FPanels << panel;
    Layout->addWidget(panel, 1);
    return panel;
}

// Cell editors that write into the state while the user types (a save counts the row still
// being typed); the fixing column is a drop-down of the fixing methods' names.
class TBorderDelegate : public QStyledItemDelegate {
public:
    // FixingColumn is the one column edited with a drop-down; the rest get the standard editor.
    // Typed receives the grid row, the grid column and the full new text, not just the typed
    // character.
    TBorderDelegate(QObject* Parent, int FixingColumn, QStringList Fixings,
                    std::function<void(int Row, int Column, const QString& Text)> Typed)
        : QStyledItemDelegate(Parent), FFixingColumn(FixingColumn), FFixings(std::move(Fixings)),
          FTyped(std::move(Typed)) {}
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        const int row = Index.row(), column = Index.column();
        // The first item is blank, so a row can be left without a fixing method or have it
        // cleared. The signal used is activated, which Qt sends for a choice by the user but not
        // for setCurrentIndex; filling the editor in setEditorData thus writes nothing to the
        // state.
        if (column == FFixingColumn) {
            auto* c = new QComboBox(Parent);
            c->setObjectName(QStringLiteral("ComboCell"));
            c->addItem(QString());
            c->addItems(FFixings);
            QObject::connect(c, &QComboBox::activated, c,
                             [this, c, row, column](int I) { FTyped(row, column, c->itemText(I)); });
            return c;
        }
        QWidget* w = QStyledItemDelegate::createEditor(Parent, Option, Index);
        // The cast succeeds when Qt's default editor for the cell is a line edit, as it is for
        // text. textEdited fires for the user's typing and not for setText, so loading the cell's
        // text into the editor does not count as a change.
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            e->setObjectName(QStringLiteral("EditCell"));
            QObject::connect(e, &QLineEdit::textEdited, e,
                             [this, row, column](const QString& Text) { FTyped(row, column, Text); });
        }
        return w;
    }
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
        if (auto* c = qobject_cast<QComboBox*>(Editor)) {
            // findText gives -1 for a text that is not among the items, and max turns that into 0,
            // the blank item. A cell holding the second name in FFixings gives index 2, because
            // the blank item shifts the names by one.
            c->setCurrentIndex(std::max(0, c->findText(Index.data().toString())));
            return;
        }
        QStyledItemDelegate::setEditorData(Editor, Index);
    }
    void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override {
        if (auto* c = qobject_cast<QComboBox*>(Editor)) {
            // The cell receives the method's name, not its index in the drop-down. Setting it
            // raises the grid's cellChanged, which passes the same name to Typed once more; the
            // repeat changes nothing.
            Model->setData(Index, c->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(Editor, Model, Index);
    }

private:
    int FFixingColumn;
    QStringList FFixings;
    std::function<void(int, int, const QString&)> FTyped;
};

// The fields of a row of the changed stretches, in the grid's column order.
QList<QString TBorderPointRow::*> ChangeColumns() {
    // The position in this list is the grid column, so it must match the titles given to
    // BorderGrid for GridChange, eight in both. Text typed in column 4 goes to NewX, for example.
    // Fixing has to stay last, because BorderGrid gives the drop-down to the last column.
    return {&TBorderPointRow::OldName, &TBorderPointRow::OldX,  &TBorderPointRow::OldY,
            &TBorderPointRow::NewName, &TBorderPointRow::NewX,  &TBorderPointRow::NewY,
            &TBorderPointRow::Delta,   &TBorderPointRow::Fixing};
}

// Five fields in the title order of GridDelete, again with Fixing last. The same column number
// means different fields in the two grids: column 3 is Delta here but NewName in ChangeColumns, so
// a column is only meaningful together with its grid.
QList<QString TBorderPointRow::*> DeleteColumns() {
    return {&TBorderPointRow::OldName, &TBorderPointRow::OldX, &TBorderPointRow::OldY, &TBorderPointRow::Delta,
            &TBorderPointRow::Fixing};
}

} // namespace

// ---- sections ----

TFormSpecifySection4::TFormSpecifySection4(TPageModel& Page, TChildPages4& Children,
                                           const QList<const TChildList4*>& Lists, const QString& Name,
                                           const QString& NodeCaption, QWidget* Parent)
    : TFormAbstract(Parent), FPage(Page), FChildren(Children) {
    setObjectName(Name);
    setWindowTitle(QStringLiteral("Уточнение границ"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(NodeCaption, this));
    for (const TChildList4* l : Lists) {
        layout->addWidget(Bevel(this));
        AddPanel(*this, layout, this, *l);
    }
    // Panels are named by their position in Lists, so reordering a page's lists would swap them.
    // QList::value returns a null pointer past the end: with two lists the first two members are
    // set and SpecifyRelatedParcels is null. Code using these members must allow for that.
    ChangeParcels = FPanels.value(0);
    EZ = FPanels.value(1);
    SpecifyRelatedParcels = FPanels.value(2);
}

// The constructor only builds the panels; their rows are filled here. Refreshing on each show also
// brings in what changed in the children while another page was in front.
void TFormSpecifySection4::showEvent(QShowEvent* Event) {
    TFormAbstract::showEvent(Event);
    RefreshLists();
}

// Both sections share the base form and differ only in the state, the lists, the object name and
// the heading. The order in which Lists() gives the lists decides which panel member each one
// gets.
TFormSpecifyParcel4::TFormSpecifyParcel4(TSpecifyParcel4Page& Page, QWidget* Parent)
    : TFormSpecifySection4(Page, Page.Children, TSpecifyParcel4Page::Lists(), QStringLiteral("FormSpecifyParcel4"),
                           QStringLiteral("Уточнение границ участка"), Parent) {}

TFormSpecifyParcelsApproximal4::TFormSpecifyParcelsApproximal4(TSpecifyParcelsApproximal4Page& Page,
                                                               QWidget* Parent)
    : TFormSpecifySection4(Page, Page.Children, TSpecifyParcelsApproximal4Page::Lists(),
                           QStringLiteral("FormSpecifyParcelsApproximal4"),
                           QStringLiteral("Уточнение границ нескольких смежных земельных участков"), Parent) {}

// ---- specified parcel ----

TFormExistParcel4::TFormExistParcel4(TExistParcel4Page& Page, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormExistParcel4"));
    setWindowTitle(QStringLiteral("Уточнение участка"));
    QWidget* tab = AddTab(QStringLiteral("TabSheet1"), QStringLiteral("Уточняемый участок"));
    auto* form = new QFormLayout(tab);
    EditBlock = RowEdit(tab, Page.Block);
    form->addRow(QStringLiteral("Номер кадастрового квартала"), EditBlock);
    EditZU = IdentifyingEdit(tab, Page.ZU);
    form->addRow(QStringLiteral("Кадастровый номер земельного участка"), EditZU);
    EditInnerNumbers = BindEdit(tab, Page.InnerNumbers);
    // The caption is too long for the label column, so it takes a full-width row of its own and
    // the edit follows in the next one.
    form->addRow(Label(QStringLiteral("Кадастровые номера объектов капитального строительства (через запятую)"), tab));
    form->addRow(EditInnerNumbers);
    form->addRow(Bevel(tab));
    AddAreaRow4(form, tab, Page.Area, EditArea, EditAreaInnc);
    Areas = AddOtherAreas(form, tab, Page.Other);

    QWidget* parts = AddTab(QStringLiteral("TabSheet2"), QStringLiteral("Части участка"));
    auto* partsLayout = new QVBoxLayout(parts);
    // The menu offers the kinds of part; the class chosen there arrives in CreateChild as
    // ChildClass.
    SubParcels = AddPanel(*this, partsLayout, parts, SpecifySubParcelList4(), PanelMenu4(SpecifyPartMenu4()),
                          QStringLiteral("PopupMenuSubParcel"));
    AddGeodataTab(QStringLiteral("TabSheet3"), Page.Geo);
    MemoNote = AddNoteTab(QStringLiteral("TabSheet5"), Page.Other.Note);
    Neighbours = AddNeighbourTab(PageControlMain, Page.Neighbours);
    FFocusEdit = EditBlock;
    PageControlMain->setCurrentIndex(0);
    // UpdateControls has to come last. It uses the memo, the neighbour box and the geodata frame
    // without checking for null, and these exist only after the tabs above have been added.
    UpdateControls();
}

// The page has a single list, so the list argument is ignored and the class alone tells AddPart
// what to create.
TChildPage4* TFormExistParcel4::CreateChild(const TChildList4&, const QString& ChildClass) {
    return FPage.AddPart(ChildClass);
}

// Refills the whole page from the state. An edit added to the page needs an entry in this table,
// or it keeps its old text when the state changes from elsewhere. The first entry spells out
// std::pair and so fixes the element type; the fields of the other entries must have the same type
// as Block.
void TFormExistParcel4::UpdateControls() {
    for (auto [edit, field] : {std::pair{EditBlock, &FPage.Block}, {EditZU, &FPage.ZU},
                               {EditInnerNumbers, &FPage.InnerNumbers}, {EditArea, &FPage.Area.Area},
                               {EditAreaInnc, &FPage.Area.Innc}})
        ShowField(edit, *field);
    ShowOtherAreas(Areas, FPage.Other);
    ShowMemo(MemoNote, FPage.Other.Note);
    FrameGeoInformation4->ShowTree();
    Neighbours->ShowRows();
    RefreshLists();
}

// ---- unified land use ----

TFormExistEZ4::TFormExistEZ4(TExistEZ4Page& Page, QWidget* Parent) : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormExistEZ4"));
    setWindowTitle(QStringLiteral("Уточнение ЕЗ"));
    QWidget* tab = AddTab(QStringLiteral("TabSheet1"), QStringLiteral("Уточняемое ЕЗ"));
    auto* form = new QFormLayout(tab);
    EditBlock = RowEdit(tab, Page.Block);
    form->addRow(QStringLiteral("Номер кадастрового квартала"), EditBlock);
    EditZU = IdentifyingEdit(tab, Page.ZU);
    form->addRow(QStringLiteral("Кадастровый номер ЕЗ"), EditZU);
    EditInnerNumbers = BindEdit(tab, Page.InnerNumbers);
    form->addRow(Label(QStringLiteral("Кадастровые номера объектов капитального строительства (через запятую)"), tab));
    form->addRow(EditInnerNumbers);
    form->addRow(Bevel(tab));
    AddAreaRow4(form, tab, Page.Area, EditArea, EditAreaInnc);
    Areas = AddOtherAreas(form, tab, Page.Other);

    QWidget* parts = AddTab(QStringLiteral("TabSheet2"), QStringLiteral("Части участка"));
    auto* partsLayout = new QVBoxLayout(parts);
    SubParcels = AddPanel(*this, partsLayout, parts, SpecifySubParcelList4(), PanelMenu4(SpecifyPartMenu4()),
                          QStringLiteral("PopupMenuSubParcel"));

    QWidget* composition = AddTab(QStringLiteral("TabSheet3"), QStringLiteral("Состав ЕЗ"));
    auto* compositionLayout = new QVBoxLayout(composition);
    compositionLayout->addWidget(Label(QStringLiteral("Кадастровые номера существующих обособленных и условных "
                                                      "участков, включаемых в состав ЕЗ  (через запятую)"),
                                       composition));
    // Both number lists on this tab are plain text fields of the state. The entries that have
    // pages of their own are kept in the two panels below.
    EditExistEntryParcel = BindEdit(composition, Page.ExistEntryParcel);
    compositionLayout->addWidget(EditExistEntryParcel);
    compositionLayout->addWidget(
        Label(QStringLiteral("Кадастровые номера исключаемых из ЕЗ участков (через запятую)"), composition));
    EditDeleteNumbers = BindEdit(composition, Page.DeleteNumbers);
    compositionLayout->addWidget(EditDeleteNumbers);
    compositionLayout->addWidget(Bevel(composition));
    // The parts panel was added first, so in FPanels it has index 0, the new entries 1 and the
    // existing entries 2.
    NewEntryParcels = AddPanel(*this, compositionLayout, composition, TExistEZ4Page::NewEntryParcelList());
    ExistEZEntryParcels = AddPanel(*this, compositionLayout, composition, TExistEZ4Page::ExistEZEntryParcelList());

    MemoNote = AddNoteTab(QStringLiteral("TabSheet5"), Page.Other.Note);
    Neighbours = AddNeighbourTab(PageControlMain, Page.Neighbours);
    FFocusEdit = EditBlock;
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

TChildPage4* TFormExistEZ4::CreateChild(const TChildList4& List, const QString& ChildClass) {
    // The list is recognised by its address, not its content. This works because the same accessor
    // supplied the list when the panel was built, and it must return a reference to one and the
    // same object on each call. A copy of the list would match neither test and fall through to
    // AddPart. ChildClass matters only for the parts.
    if (&List == &TExistEZ4Page::NewEntryParcelList())
        return FPage.AddNewEntryParcel();
    if (&List == &TExistEZ4Page::ExistEZEntryParcelList())
        return FPage.AddExistEZEntryParcel();
    return FPage.AddPart(ChildClass);
}

// Works like the refresh of TFormExistParcel4 but leaves the geodata frame out: this page adds no
// geodata tab, so FrameGeoInformation4 is still null here.
void TFormExistEZ4::UpdateControls() {
    for (auto [edit, field] :
         {std::pair{EditBlock, &FPage.Block}, {EditZU, &FPage.ZU}, {EditInnerNumbers, &FPage.InnerNumbers},
          {EditArea, &FPage.Area.Area}, {EditAreaInnc, &FPage.Area.Innc},
          {EditExistEntryParcel, &FPage.ExistEntryParcel}, {EditDeleteNumbers, &FPage.DeleteNumbers}})
        ShowField(edit, *field);
    ShowOtherAreas(Areas, FPage.Other);
    ShowMemo(MemoNote, FPage.Other.Note);
    Neighbours->ShowRows();
    RefreshLists();
}

// ---- entry parcels ----

TFormNewEntryParcel4::TFormNewEntryParcel4(TNewEntryParcel4Page& Page, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormNewEntryParcel4"));
    setWindowTitle(QStringLiteral("Новый участок, включаемый в состав ЕЗ"));
    QWidget* tab = AddTab(QStringLiteral("TabSheet1"), QStringLiteral("Новый участок, включаемый в состав ЕЗ"));
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    EditDefinition = IdentifyingEdit(tab, Page.Definition);
    form->addRow(QStringLiteral("Обозначение на плане"), EditDefinition);
    ComboBoxName = new QComboBox(tab);
    ComboBoxName->setObjectName(QStringLiteral("ComboBoxName"));
    // The items follow KindNames without a blank one in front, so an item's index can go straight
    // to KindCodeOf, and an index from KindIndexOf can go straight to the drop-down.
    ComboBoxName->addItems(TNewEntryParcel4Page::KindNames());
    form->addRow(QStringLiteral("Вид участка"), ComboBoxName);
    // Connected to activated, so only a choice by the user writes NameCode. A refresh that sets
    // the current item leaves the code in the state as it was.
    connect(ComboBoxName, &QComboBox::activated, this,
            [this](int Index) { FPage.NameCode = TNewEntryParcel4Page::KindCodeOf(Index); });
    AddAreaRow4(form, tab, Page.Area, EditArea, EditAreaInnc);
    layout->addLayout(form);
    layout->addWidget(Heading(QStringLiteral("Характеристика части"), tab));
    layout->addWidget(AddEncumbrance(tab, Page.Encumbrance), 1);
    AddGeodataTab(QStringLiteral("TabSheet2"), Page.Geo);
    FFocusEdit = EditDefinition;
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

void TFormNewEntryParcel4::UpdateControls() {
    for (auto [edit, field] : {std::pair{EditDefinition, &FPage.Definition}, {EditArea, &FPage.Area.Area},
                               {EditAreaInnc, &FPage.Area.Innc}})
        ShowField(edit, *field);
    {
        // A code kept as read shows as itself until the user chooses a kind.
        const QSignalBlocker block(ComboBoxName);
        const int i = TNewEntryParcel4Page::KindIndexOf(FPage.NameCode);
        // Drops the item that an earlier refresh may have added for an unlisted code. If KindNames
        // had three names, such a code would stand at index 3 and make the count 4; the next
        // refresh cuts the list back to three before deciding again, so extra items never pile up.
        while (ComboBoxName->count() > TNewEntryParcel4Page::KindNames().size())
            ComboBoxName->removeItem(ComboBoxName->count() - 1);
        // A negative index means that the code is not among the known kinds. Its item goes to the
        // end, which keeps the indexes of the known kinds equal to their places in KindNames.
        if (i < 0) {
            ComboBoxName->addItem(FPage.NameCode);
            ComboBoxName->setCurrentIndex(ComboBoxName->count() - 1);
        } else {
            ComboBoxName->setCurrentIndex(i);
        }
    }
    FrameEncumbrance->UpdateControls();
    FrameGeoInformation4->ShowTree();
}

TFormExistEZEntryParcel4::TFormExistEZEntryParcel4(TExistEZEntryParcel4Page& Page, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormExistEZEntryParcel4"));
    setWindowTitle(QStringLiteral("Уточняемый участок, входящий в состав ЕЗ"));
    QWidget* tab = AddTab(QStringLiteral("TabSheet1"), QStringLiteral("Уточняемый участок, входящий в состав ЕЗ"));
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    EditNumber = IdentifyingEdit(tab, Page.Number);
    form->addRow(QStringLiteral("Кадастровый номер"), EditNumber);
    AddAreaRow4(form, tab, Page.Area, EditArea, EditAreaInnc);
    // The page state holds this area and the note as fields of its own instead of in a
    // TSpecifyAreas4, so the edit is made here and not by AddOtherAreas.
    EditAreaInGKN = BindEdit(tab, Page.AreaInGKN);
    form->addRow(QStringLiteral("Площадь по ГКН"), WithUnit(EditAreaInGKN, tab));
    layout->addLayout(form);
    layout->addWidget(Heading(QStringLiteral("Характеристика части"), tab));
    layout->addWidget(AddEncumbrance(tab, Page.Encumbrance), 1);
    AddGeodataTab(QStringLiteral("TabSheet2"), Page.Geo);
    MemoNote = AddNoteTab(QStringLiteral("TabSheet3"), Page.Note);
    FFocusEdit = EditNumber;
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

// The encumbrance and geodata frames hold widgets of their own, so the table of edits does not
// cover them and each frame is told to redraw itself.
void TFormExistEZEntryParcel4::UpdateControls() {
    for (auto [edit, field] : {std::pair{EditNumber, &FPage.Number}, {EditArea, &FPage.Area.Area},
                               {EditAreaInnc, &FPage.Area.Innc}, {EditAreaInGKN, &FPage.AreaInGKN}})
        ShowField(edit, *field);
    ShowMemo(MemoNote, FPage.Note);
    FrameEncumbrance->UpdateControls();
    FrameGeoInformation4->ShowTree();
}

// ---- adjacent parcel ----

TFormSpecifyRelatedParcel4::TFormSpecifyRelatedParcel4(TSpecifyRelatedParcel4Page& Page, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormSpecifyRelatedParcel4"));
    setWindowTitle(QStringLiteral("Уточнение границ смежного участка"));
    QWidget* tab = AddTab(QStringLiteral("TabSheet0"), QStringLiteral("Уточнение границ смежного участка"));
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    EditZU = IdentifyingEdit(tab, Page.ZU);
    form->addRow(QStringLiteral("Кадастровый номер смежного земельного участка"), EditZU);
    EditNumberRecord = BindEdit(tab, Page.NumberRecord);
    form->addRow(QStringLiteral("Учетный номер контура многоконтурного участка"), EditNumberRecord);
    layout->addLayout(form);
    layout->addWidget(Bevel(tab));
    Label2 = Label(QStringLiteral("Вид уточнения границ смежного участка"), tab, "Label2");
    layout->addWidget(Label2);
    const QStringList kinds = TSpecifyRelatedParcel4Page::KindCaptions();
    // Addresses of the four members, so that the loop can create the buttons and still leave each
    // one in its named member. KindCaptions must supply at least four captions, in the order of
    // the kind values.
    QRadioButton** radios[] = {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4};
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(kinds[i], tab);
        r->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        // clicked comes from the user and not from setChecked, so UpdateControls can set the
        // buttons without writing Kind back.
        connect(r, &QRadioButton::clicked, this, [this, i] {
            // Kinds count from 1 and the loop from 0: the third button has i = 2, stores 3 and so
            // brings up FKindTabs[2], the tab of changed stretches.
            FPage.Kind = TSpecifyRelatedParcel4Page::TBorderKind(i + 1);
            RadioButton1Click();
        });
        layout->addWidget(r);
        *radios[i] = r;
    }
    layout->addStretch();

    // The full boundary is the page's first geodata frame; the new contours a second one.
    QWidget* all = AddGeodataTab(QStringLiteral("TabSheet1"), Page.AllBorder);
    // AddGeodataTab takes no caption, so the tab is renamed after it has been added.
    PageControlMain->setTabText(PageControlMain->indexOf(all), QStringLiteral("Полное описание границы"));
    // FrameGeoInformation4 and FrameAllBorder are the same frame, the one the base class looks
    // after. The second frame is created by hand below, because the base has a member for only
    // one; binding it, giving it coordinate systems and unbinding it are therefore this class's
    // work.
    FrameAllBorder = FrameGeoInformation4;
    FrameAllBorder->setObjectName(QStringLiteral("FrameAllBorder"));
    QWidget* contours = AddTab(QStringLiteral("TabSheet2"), QStringLiteral("Новые контуры"));
    FrameContours = new TFrameGeoInformation4(contours);
    FrameContours->setObjectName(QStringLiteral("FrameContours"));
    Page.Contours.Bind(&FrameContours->Model());
    FrameContours->SetContourMode(0);
    (new QVBoxLayout(contours))->addWidget(FrameContours);

    const QString fixing = QStringLiteral("Способ закрепления точки");
    QWidget* change = AddTab(QStringLiteral("TabSheet3"), QStringLiteral("Изменение части границы"));
    // The titles must stand in the order of ChangeColumns, and those of the second grid in the
    // order of DeleteColumns, with the fixing column last in both.
    BorderGrid(change, GridChange, TSpecifyRelatedParcel4Page::ChangeGridName,
               {QStringLiteral("Обозначение характерной точки границы"), QStringLiteral("X сущ."),
                QStringLiteral("Y сущ."), QStringLiteral("Обозначение уточняемой точки границы"),
                QStringLiteral("X уточ."), QStringLiteral("Y уточ."), QStringLiteral("Погрешность"), fixing},
               QStringLiteral("ButtonChange"), ButtonChangeAdd, ButtonChangeEdit, ButtonChangeDelete);
    QWidget* remove = AddTab(QStringLiteral("TabSheet4"), QStringLiteral("Исключение границы"));
    BorderGrid(remove, GridDelete, TSpecifyRelatedParcel4Page::DeleteGridName,
               {QStringLiteral("Обозначение характерной точки границы"), QStringLiteral("X сущ."),
                QStringLiteral("Y сущ."), QStringLiteral("Погрешность"), fixing},
               QStringLiteral("ButtonDelete"), ButtonDeleteAdd, ButtonDeleteEdit, ButtonDeleteDelete);
    connect(ButtonChangeAdd, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel4::ButtonChangeAddClick);
    connect(ButtonChangeEdit, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel4::ButtonChangeEditClick);
    connect(ButtonChangeDelete, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel4::ButtonChangeDeleteClick);
    connect(ButtonDeleteAdd, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel4::ButtonDeleteAddClick);
    connect(ButtonDeleteEdit, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel4::ButtonDeleteEditClick);
    connect(ButtonDeleteDelete, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel4::ButtonDeleteDeleteClick);
    // The order is that of the radio buttons: the tab at index i belongs to kind i + 1. The first
    // tab and the parts tab are not in the list, so the choice of kind does not hide them.
    FKindTabs = {all, contours, change, remove};

    QWidget* parts = AddTab(QStringLiteral("TabSheet5"), QStringLiteral("Уточнение частей участка"));
    auto* partsLayout = new QVBoxLayout(parts);
    SubParcels = AddPanel(*this, partsLayout, parts, TSpecifyRelatedParcel4Page::SubParcelList());
    FFocusEdit = EditZU;
    PageControlMain->setCurrentIndex(0);
    // Needs the buttons, both frames, both grids and FKindTabs, so it can run only once all of
    // them are set.
    UpdateControls();
}

// The body runs while the child widgets still exist; QWidget's destructor deletes them afterwards,
// and the frame's model with them. Unbinding must therefore happen here, and the page state has to
// outlive the form.
TFormSpecifyRelatedParcel4::~TFormSpecifyRelatedParcel4() {
    // The second frame's value goes back into the state (the first one's: the base does it).
    FPage.Contours.Bind(nullptr);
}

// Fills Tab with a point grid and its three buttons, and returns them through the reference
// parameters, which are the form's members. Grid is assigned at the start, because RowsOf,
// ShowRows and Typed tell the two grids apart by comparing with GridChange.
QWidget* TFormSpecifyRelatedParcel4::BorderGrid(QWidget* Tab, QTableWidget*& Grid, const QString& Name,
                                                const QStringList& Titles, const QString& Prefix, QPushButton*& Add,
                                                QPushButton*& Edit, QPushButton*& Delete) {
    auto* layout = new QVBoxLayout(Tab);
    Grid = new QTableWidget(0, int(Titles.size()), Tab);
    Grid->setObjectName(Name);
    Grid->setHorizontalHeaderLabels(Titles);
    Grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->verticalHeader()->hide();
    const QFontMetrics metrics(Grid->horizontalHeader()->font());
    // The last column is skipped because it stretches over the remaining width. The others fit
    // their title plus 24 pixels, but are at least 80 wide: a title of 40 pixels gives max(80, 64)
    // = 80, one of 100 gives 124.
    for (int c = 0; c + 1 < Grid->columnCount(); ++c)
        Grid->setColumnWidth(c, std::max(80, metrics.horizontalAdvance(Titles[c]) + 24));
    // The names are copied into the delegate once. A later change of FPage.Fixings does not reach
    // the drop-downs of a page already built.
    QStringList fixings;
    for (const TClassifierInfo& f : FPage.Fixings)
        fixings << f.FName;
    // The lambdas outlive this call, so they capture the plain pointer by value and do not depend
    // on the reference parameter.
    QTableWidget* grid = Grid;
    Grid->setItemDelegate(new TBorderDelegate(Grid, int(Titles.size()) - 1, fixings,
                                              [this, grid](int Row, int Column, const QString& Text) {
                                                  Typed(grid, Row, Column, Text);
                                              }));
    // Catches texts set through the grid's model, such as the commit of an editor, while the
    // delegate reports the keystrokes before it. Both end in Typed, so the state holds the text
    // whether or not the editor has been closed.
    connect(Grid, &QTableWidget::cellChanged, this, [this, grid](int Row, int Column) {
        if (QTableWidgetItem* item = grid->item(Row, Column))
            Typed(grid, Row, Column, item->text());
    });
    layout->addWidget(Grid, 1);
    layout->addLayout(EditButtons(Tab, Prefix, Add, Edit, Delete));
    return Grid;
}

// Anything other than GridChange counts as the grid of deleted points. The result refers to the
// state's own list, so writing through it changes the state.
QList<TBorderPointRow>& TFormSpecifyRelatedParcel4::RowsOf(QTableWidget* Grid) const {
    return Grid == GridChange ? FPage.ChangeRows : FPage.DeleteRows;
}

// Redraws the grid from the state and makes the row whose Id equals CurrentId current. If no row
// has that Id, the current cell is not set here.
void TFormSpecifyRelatedParcel4::ShowRows(QTableWidget* Grid, int CurrentId) {
    const QList<TBorderPointRow>& rows = RowsOf(Grid);
    const QList<QString TBorderPointRow::*> columns = Grid == GridChange ? ChangeColumns() : DeleteColumns();
    {
        // Placing items raises cellChanged, which would send each text through Typed back into the
        // list being read. The block ends before UpdateButtons, which needs only the new row
        // count.
        const QSignalBlocker block(Grid);
        Grid->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < columns.size(); ++c)
                Grid->setItem(r, c, new QTableWidgetItem(rows[r].*columns[c]));
            if (rows[r].Id == CurrentId)
                Grid->setCurrentCell(r, 0);
        }
    }
    UpdateButtons();
}

// Writes one cell into the state, for the delegate and for cellChanged alike. Rows are found by
// position, so the grid must show the list in its own order, as ShowRows does. A cell outside the
// list or its columns is ignored.
void TFormSpecifyRelatedParcel4::Typed(QTableWidget* Grid, int Row, int Column, const QString& Text) {
    QList<TBorderPointRow>& rows = RowsOf(Grid);
    const QList<QString TBorderPointRow::*> columns = Grid == GridChange ? ChangeColumns() : DeleteColumns();
    if (Row < 0 || Row >= rows.size() || Column < 0 || Column >= columns.size())
        return;
    rows[Row].*columns[Column] = Text;
}

// Depends on the row counts, not on a selection, so Edit can be enabled with no current cell;
// EditRow and DeleteRow check for that themselves.
void TFormSpecifyRelatedParcel4::UpdateButtons() {
    for (auto [grid, edit, remove] : {std::tuple{GridChange, ButtonChangeEdit, ButtonChangeDelete},
                                      std::tuple{GridDelete, ButtonDeleteEdit, ButtonDeleteDelete}}) {
        edit->setEnabled(grid->rowCount() > 0);
        remove->setEnabled(grid->rowCount() > 0);
    }
}

// The empty row enters the state first and the grid is redrawn from it, so the editor opened at
// the end already has a row to write to. Taking the last grid row as the new one relies on the
// state appending it.
void TFormSpecifyRelatedParcel4::AddRow(QTableWidget* Grid) {
    const int id = Grid == GridChange ? FPage.AddChangeRow({}) : FPage.AddDeleteRow({});
    ShowRows(Grid, id);
    const int r = Grid->rowCount() - 1;
    Grid->setCurrentCell(r, 0);
    Grid->editItem(Grid->item(r, 0));
}

void TFormSpecifyRelatedParcel4::EditRow(QTableWidget* Grid) {
    const int r = Grid->currentRow();
    // currentRow is -1 when no cell is current, and then nothing happens. Editing starts in the
    // current column; in the last one it opens the drop-down.
    if (r >= 0)
        Grid->editItem(Grid->item(r, std::max(0, Grid->currentColumn())));
}

void TFormSpecifyRelatedParcel4::DeleteRow(QTableWidget* Grid) {
    const QList<TBorderPointRow>& rows = RowsOf(Grid);
    const int r = Grid->currentRow();
    // The row is checked before ConfirmDelete, so the question appears only when there is
    // something to delete. The row is then removed by its Id, not by its position in the grid.
    if (r < 0 || r >= rows.size() || !ConfirmDelete(this))
        return;
    if (Grid == GridChange)
        FPage.DeleteChangeRow(rows[r].Id);
    else
        FPage.DeleteDeleteRow(rows[r].Id);
    ShowRows(Grid);
}

void TFormSpecifyRelatedParcel4::ButtonChangeAddClick() { AddRow(GridChange); }
void TFormSpecifyRelatedParcel4::ButtonChangeEditClick() { EditRow(GridChange); }
void TFormSpecifyRelatedParcel4::ButtonChangeDeleteClick() { DeleteRow(GridChange); }
void TFormSpecifyRelatedParcel4::ButtonDeleteAddClick() { AddRow(GridDelete); }
void TFormSpecifyRelatedParcel4::ButtonDeleteEditClick() { EditRow(GridDelete); }
void TFormSpecifyRelatedParcel4::ButtonDeleteDeleteClick() { DeleteRow(GridDelete); }

// Shows the tab of the chosen kind and hides the other three; with Kind equal to 2 only the tab of
// new contours is visible. A Kind outside 1 to 4 hides all four. Hidden tabs stay in the control,
// so indexOf still finds them and their contents survive a change of kind.
void TFormSpecifyRelatedParcel4::RadioButton1Click() {
    for (int i = 0; i < FKindTabs.size(); ++i)
        PageControlMain->setTabVisible(PageControlMain->indexOf(FKindTabs[i]), FPage.Kind == i + 1);
}

void TFormSpecifyRelatedParcel4::UpdateControls() {
    ShowField(EditZU, FPage.ZU);
    ShowField(EditNumberRecord, FPage.NumberRecord);
    {
        QRadioButton* radios[] = {RadioButton1, RadioButton2, RadioButton3, RadioButton4};
        // None checked until a kind is chosen: exclusivity off while clearing.
        for (QRadioButton* r : radios)
            r->setAutoExclusive(false);
        for (int i = 0; i < 4; ++i)
            radios[i]->setChecked(FPage.Kind == i + 1);
        for (QRadioButton* r : radios)
            r->setAutoExclusive(true);
    }
    // setChecked does not send clicked, so the tabs have to be brought in line with Kind by an
    // explicit call.
    RadioButton1Click();
    FrameAllBorder->ShowTree();
    FrameContours->ShowTree();
    ShowRows(GridChange);
    ShowRows(GridDelete);
    RefreshLists();
}

// The base class serves the frame it knows, FrameAllBorder; the second one gets the plan's
// coordinate systems here, on each show, so that it follows changes made in the plan meanwhile.
void TFormSpecifyRelatedParcel4::showEvent(QShowEvent* Event) {
    TFormChildPage4::showEvent(Event);
    FrameContours->SetCoordSystems(PlanCoordSystems4(FPage, this));
}

TFormSRPSubParcel4::TFormSRPSubParcel4(TSRPSubParcel4Page& Page, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormSRPSubParcel4"));
    setWindowTitle(QStringLiteral("Часть участка"));
    QWidget* geo = AddGeodataTab(QStringLiteral("TabSheet1"), Page.Geo);
    PageControlMain->setTabText(PageControlMain->indexOf(geo), QStringLiteral("Уточняемая часть участка"));
    // The number row is placed in the layout that AddGeodataTab made for its tab. That has to be a
    // QVBoxLayout, as the insert calls below use the result of the cast unchecked.
    auto* layout = qobject_cast<QVBoxLayout*>(geo->layout());
    auto* form = new QFormLayout;
    EditNumberRecord = IdentifyingEdit(geo, Page.NumberRecord);
    form->addRow(QStringLiteral("Учетный номер ЧЗУ"), EditNumberRecord);
    // Inserting at 0 and then at 1 pushes the geodata frame down: the number comes first, then the
    // label, then the frame.
    layout->insertLayout(0, form);
    layout->insertWidget(1, Label(QStringLiteral("Геоинформация"), geo));
    FFocusEdit = EditNumberRecord;
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

void TFormSRPSubParcel4::UpdateControls() {
    ShowField(EditNumberRecord, FPage.NumberRecord);
    FrameGeoInformation4->ShowTree();
}
