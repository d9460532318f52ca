/*
 * Builds the editor windows of the parcel sections and of the child pages in their lists; the data
 * itself stays in page objects that the windows refer to. A section window shows one panel per
 * child list, and the list host creates the child page and picks its form by the child's kind. A
 * concrete child form's constructor creates the controls, binds them to its page's fields, loads
 * the classifiers it needs and ends with UpdateControls, which shows the page in the controls. The
 * encumbrance and geodata frames hold models that the page is bound to while the form lives, and
 * the form's destructor unbinds them. Grid edits go straight into the page's rows, and the grid is
 * rebuilt after a row is added or deleted.
 */
#include "ParcelForms.h"

#include "EncumbranceFrame.h"
#include "FrameParts.h"
#include "FormAddress.h"
#include "FormMP.h"
#include "GeodataFrame.h"
#include "ParcelPageParts.h"

#include "widgets/UiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace ParcelParts;

namespace {

// The combo box is still empty when it is returned: its entries come later from ShowClassifier in
// UpdateControls. The name matters, since a page's failed check finds its control by objectName.
QComboBox* Combo(QWidget* Parent, const char* Name, const QString& Hint) {
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setToolTip(Hint);
    return c;
}

// Each entry pairs the code, which the page stores, with the name, which the user sees, in the
// order of AreaUnitNames.
TClassifierList AreaUnitList() {
    TClassifierList out;
    for (const QString& n : AreaUnitNames())
        out << TClassifierInfo{AreaUnitCode(n), n};
    return out;
}

// Those of the plan window showing Page.
TClassifierList CoordSystems(const QWidget* Page) {
    // A page that stands in no plan window gets an empty list. That can happen while a form is
    // being built, so the geodata tab asks again when it is opened.
    const TFormMP* window = PlanWindowOf(Page);
    return window ? window->Plan().ListCoordSystems() : TClassifierList();
}

// Area, its unit and accuracy on one row.
QHBoxLayout* AreaRow(QWidget* Parent, TAreaFields& Area, QLineEdit*& EditArea, QComboBox*& Unit,
                     QLineEdit*& EditInnc) {
    // The three controls are handed back through the reference parameters, because the form's
    // UpdateControls has to refill them. The returned layout has no parent until the caller adds
    // it to its form layout.
    EditArea = BindEdit(Parent, Area.Area);
    Unit = Combo(Parent, "ComboBoxAreaUnit", {});
    BindCode(Unit, Area.UnitCode);
    EditInnc = BindEdit(Parent, Area.Innc);
    auto* row = new QHBoxLayout;
    row->addWidget(EditArea, 1);
    row->addWidget(Unit);
    row->addWidget(new QLabel(QStringLiteral("Погрешность"), Parent));
    row->addWidget(EditInnc);
    return row;
}

// The grid starts with no rows; the form's Show method sets their number from the page. Cells are
// selected singly, not as whole rows, so the current column tells the edit button which cell to
// open.
QTableWidget* EditableGrid(QWidget* Parent, const char* Name, const QStringList& Titles) {
    auto* g = new QTableWidget(0, int(Titles.size()), Parent);
    g->setObjectName(QString::fromLatin1(Name));
    g->setHorizontalHeaderLabels(Titles);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

} // namespace

// ---- list hosts ----

TChildPage* TParcelListHost::NewChild(const TChildList& List, const QString&) {
    // The cast is unchecked, so this host may be given only lists that are TChildListConfig. The
    // Kind stored there later selects the form in CreateParcelChildForm.
    const auto& config = static_cast<const TChildListConfig&>(List);
    return &ChildPages().Add(config.Kind, config);
}

// Only a TParcelChild may come here, which holds for the pages NewChild adds; the cast does not
// test it.
TFormAbstract* TParcelListHost::CreateChildForm(TChildPage& Child, QWidget* Parent) {
    return CreateParcelChildForm(static_cast<TParcelChild&>(Child), Parent);
}

// ---- section pages ----

TFormParcelSection::TFormParcelSection(TParcelSectionPage& Page, QWidget* Parent)
    : TFormAbstract(Parent), FPage(Page) {
    // The object name is the owner's class name without its first letter: TFormParcels would give
    // FormParcels.
    const QString owner = Page.OwnerClass();
    setObjectName(owner.mid(1));
    setWindowTitle(Page.SectionKind() == psFormParcels      ? QStringLiteral("Образование участков")
                   : Page.SectionKind() == psSpecifyParcels ? QStringLiteral("Уточнение границ")
                                                            : QStringLiteral("Сведения об образуемых частях"));
    auto* layout = new QVBoxLayout(this);
    // The panels follow the order of Page.Lists(), and the equal stretch shares the free height
    // among them.
    for (const TChildListConfig* l : Page.Lists()) {
        layout->addWidget(Heading(l->Heading, this));
        layout->addWidget(Bevel(this));
        auto* panel = new TChildListPanel(*this, *l, this, TChildListPanel::ButtonsAbove);
        FPanels << panel;
        layout->addWidget(panel, 1);
    }
}

// The lists are refreshed at each show, so changes made to the children while the section was
// hidden appear when the user comes back to it.
void TFormParcelSection::showEvent(QShowEvent* Event) {
    TFormAbstract::showEvent(Event);
    RefreshLists();
}

// Answers nullptr for a page that is not a parcel section, so a caller can offer any page and must
// test the result.
TFormAbstract* CreateParcelSectionForm(TPageModel& Page, QWidget* Parent) {
    auto* section = dynamic_cast<TParcelSectionPage*>(&Page);
    if (!section)
        return nullptr;
    switch (section->SectionKind()) {
    case psFormParcels:
        return new TFormParcels(*section, Parent);
    case psSpecifyParcels:
        return new TFormSpecifyParcels(*section, Parent);
    case psNewSubParcels:
        // Leaves the switch for the return below it, so that every path after the cast test yields
        // a form.
        break;
    }
    return new TFormNewSubParcels(*section, Parent);
}

// The child's Kind must agree with its real class, since the casts below rely on it alone. New and
// existing parts share TSubParcelPage and differ only in the form class made for them.
TFormAbstract* CreateParcelChildForm(TParcelChild& Child, QWidget* Parent) {
    switch (Child.Kind()) {
    case pkNewParcel:
        return new TFormNewParcel(static_cast<TNewParcelPage&>(Child), Parent);
    case pkChangeParcel:
        return new TFormChangeParcel(static_cast<TChangeParcelPage&>(Child), Parent);
    case pkExistParcel:
        return new TFormExistParcel(static_cast<TExistParcelPage&>(Child), Parent);
    case pkSpecifyRelated:
        return new TFormSpecifyRelatedParcel(static_cast<TSpecifyRelatedParcelPage&>(Child), Parent);
    case pkNewSubParcel:
        return new TFormNewSubParcel(static_cast<TSubParcelPage&>(Child), Parent);
    case pkSubParcel:
        break;
    }
    return new TFormSubParcel(static_cast<TSubParcelPage&>(Child), Parent);
}

// ---- child pages ----

TFormParcelChild::TFormParcelChild(TParcelChild& Child, QWidget* Parent) : TFormChildPage(Child, Parent), FChild(Child) {}

// ---- parcels ----

TFormParcelBase::TFormParcelBase(TParcelWithParts& Parcel, QWidget* Parent)
    : TFormParcelChild(Parcel, Parent), FParcel(Parcel) {
    // These two edits are made here but placed by the derived constructors, each in the first tab
    // of its own form. A new derived form has to put both into a layout, or they stay loose
    // children of the window.
    EditBlock = RowEdit(this, Parcel.Block);
    EditInnerNumbers = BindEdit(this, Parcel.InnerNumbers);
    // Connected before any tab exists, so the slot already runs when a derived constructor adds
    // its first tab and must cope with frames that are not made yet.
    connect(PageControlMain, &QTabWidget::currentChanged, this, &TFormParcelBase::PageControlMainChange);
}

// The frames are child widgets, deleted after this body has run. Unbinding first keeps the page
// from holding pointers to models that go away with them, so the page must still exist at this
// point.
TFormParcelBase::~TFormParcelBase() {
    if (FrameEncumbrances)
        FParcel.Encumbrances.Bind(nullptr);
    // Set only by AddGeodataTab; the form of a changed parcel has no such tab.
    if (FGeo)
        FGeo->Bind(nullptr);
}

QWidget* TFormParcelBase::AddPartsTab() {
    auto* tab = new QWidget(PageControlMain);
    auto* layout = new QVBoxLayout(tab);
    // The parcel's kind selects which part list the panel edits, so this one method serves new,
    // changed and existing parcels.
    PartList = new TChildListPanel(*this, PartListOf(FParcel.Kind()), tab, TChildListPanel::ButtonsAbove);
    FPanels << PartList;
    layout->addWidget(PartList);
    PageControlMain->addTab(tab, QStringLiteral("Части участка"));
    return tab;
}

// Binds the page's geodata to the frame's model first and draws the tree afterwards, so that the
// tree shows the page's data. Geo is remembered for the destructor and must outlive the form.
QWidget* TFormParcelBase::AddGeodataTab(TViewed<Geo03::TGeodataModel>& Geo) {
    FrameGeoInformation = new TFrameGeoInformation(PageControlMain);
    FGeo = &Geo;
    Geo.Bind(&FrameGeoInformation->Model());
    FrameGeoInformation->SetCoordSystems(CoordSystems(this));
    FrameGeoInformation->ShowTree();
    PageControlMain->addTab(FrameGeoInformation, QStringLiteral("Геоинформация"));
    return FrameGeoInformation;
}

// As with the geodata, the list is bound before its rows are shown. The destructor takes a set
// FrameEncumbrances as the sign that there is something to unbind.
void TFormParcelBase::AddEncumbrancesTab() {
    FrameEncumbrances = new TFrameEncumbrances(PageControlMain);
    FParcel.Encumbrances.Bind(&FrameEncumbrances->List());
    FrameEncumbrances->ShowRows();
    PageControlMain->addTab(FrameEncumbrances, QStringLiteral("Обременения"));
}

void TFormParcelBase::AddEZTab(bool& EZ, TTextField& DeleteNumbers, TTextField& InsertNumbers, const QString& Check,
                               const QString& InsertLabel) {
    // Pointers to the page's own members are kept, so they must live as long as the form. FEZ also
    // tells UpdateControls whether the form has this tab at all.
    FEZ = &EZ;
    FDeleteNumbers = &DeleteNumbers;
    FInsertNumbers = &InsertNumbers;
    auto* tab = new QWidget(PageControlMain);
    auto* layout = new QVBoxLayout(tab);
    CheckBoxEZ = new QCheckBox(Check, tab);
    CheckBoxEZ->setObjectName(QStringLiteral("CheckBoxEZ"));
    layout->addWidget(CheckBoxEZ);
    FEZLabels << new QLabel(QStringLiteral("Кадастровые номера исключаемых из ЕЗ участков (через запятую)"), tab);
    layout->addWidget(FEZLabels.back());
    EditDeleteNumbers = BindEdit(tab, DeleteNumbers);
    layout->addWidget(EditDeleteNumbers);
    FEZLabels << new QLabel(InsertLabel, tab);
    layout->addWidget(FEZLabels.back());
    EditInsertNumbers = BindEdit(tab, InsertNumbers);
    layout->addWidget(EditInsertNumbers);
    layout->addStretch();
    PageControlMain->addTab(tab, QStringLiteral("Единое землепользование"));
    // The signal is clicked, which Qt sends for a user's action but not for setChecked, so showing
    // the page never writes back to it. The flag is stored before CheckBoxEZClick, which reads it
    // from the page and not from the box.
    connect(CheckBoxEZ, &QCheckBox::clicked, this, [this](bool On) {
        *FEZ = On;
        CheckBoxEZClick();
    });
}

// Brings the box, both edits and their labels into line with the page's flag. It is also called
// from UpdateControls in forms without this tab, hence the early return. Switching the flag off
// only disables the edits; their numbers stay in the page.
void TFormParcelBase::CheckBoxEZClick() {
    if (!CheckBoxEZ)
        return;
    const QSignalBlocker block(CheckBoxEZ);
    CheckBoxEZ->setChecked(*FEZ);
    for (QWidget* w : {static_cast<QWidget*>(EditDeleteNumbers), static_cast<QWidget*>(EditInsertNumbers)})
        w->setEnabled(*FEZ);
    for (QLabel* l : FEZLabels)
        l->setEnabled(*FEZ);
}

// Takes the coordinate systems afresh each time the geodata tab is opened, because the plan's list
// may have changed since the tab was built. The null test is needed for the forms without the tab
// and for tab changes during construction.
void TFormParcelBase::PageControlMainChange() {
    if (FrameGeoInformation && PageControlMain->currentWidget() == FrameGeoInformation)
        FrameGeoInformation->SetCoordSystems(CoordSystems(this));
}

// Shows the part of the page common to all parcel forms; derived versions call it first and then
// show their own fields. The tests skip the tabs that a form did not add.
void TFormParcelBase::UpdateControls() {
    ShowField(EditBlock, FParcel.Block);
    ShowField(EditInnerNumbers, FParcel.InnerNumbers);
    if (FEZ) {
        ShowField(EditDeleteNumbers, *FDeleteNumbers);
        ShowField(EditInsertNumbers, *FInsertNumbers);
    }
    if (FrameEncumbrances)
        FrameEncumbrances->ShowRows();
    if (FrameGeoInformation)
        FrameGeoInformation->ShowTree();
    CheckBoxEZClick();
    RefreshLists();
}

// ---- new parcel ----

TFormNewParcel::TFormNewParcel(TNewParcelPage& Page, QWidget* Parent) : TFormParcelBase(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormNewParcel"));
    setWindowTitle(QStringLiteral("Образование участка"));
    auto* tab = new QWidget(PageControlMain);
    auto* form = new QFormLayout(tab);
    // EditBlock comes from the base constructor; adding it to this layout also makes it a child of
    // the tab.
    form->addRow(QStringLiteral("Номер кадастрового квартала"), EditBlock);
    EditDefinition = RowEdit(tab, Page.Definition);
    form->addRow(QStringLiteral("Обозначение на плане"), EditDefinition);
    ComboBoxName = Combo(tab, "ComboBoxName", QStringLiteral("Вид земельного участка"));
    BindCode(ComboBoxName, Page.NameCode);
    form->addRow(QStringLiteral("Вид земельного участка"), ComboBoxName);
    EditAdditionalName = BindEdit(tab, Page.AdditionalName);
    form->addRow(QStringLiteral("Дополнительное наименование"), EditAdditionalName);
    ComboBoxMethod = Combo(tab, "ComboBoxMethod", QStringLiteral("Способ образования участка"));
    BindCode(ComboBoxMethod, Page.MethodCode);
    form->addRow(QStringLiteral("Способ образования участка"), ComboBoxMethod);
    ComboBoxCategory = Combo(tab, "ComboBoxCategory", QStringLiteral("Категория земель"));
    BindCode(ComboBoxCategory, Page.CategoryCode);
    form->addRow(QStringLiteral("Категория земель"), ComboBoxCategory);
    QHBoxLayout* area = AreaRow(tab, Page.Area, EditArea, ComboBoxAreaUnit, EditAreaInnc);
    form->addRow(QStringLiteral("Уточненная площадь"), area);
    form->addRow(QStringLiteral("Адрес"), AddressRow(tab, EditAddress, ButtonAddress));
    EditPrevNumbers = BindEdit(tab, Page.PrevNumbers);
    // A row added as a single widget spans both columns, which leaves room for the long captions;
    // the edit follows in a row of its own.
    form->addRow(new QLabel(
        QStringLiteral("Номера земельных участков, из которых образован данный участок (через запятую)"), tab));
    form->addRow(EditPrevNumbers);
    EditProvNumbers = BindEdit(tab, Page.ProvNumbers);
    form->addRow(new QLabel(QStringLiteral("Кадастровые номера для обеспечения прохода и проезда (через запятую)"), tab));
    form->addRow(EditProvNumbers);
    form->addRow(
        new QLabel(QStringLiteral("Кадастровые номера объектов капитального строительства (через запятую)"), tab));
    form->addRow(EditInnerNumbers);
    CheckBoxNaturalObject = new QCheckBox(QStringLiteral("Лесной участок"), tab);
    CheckBoxNaturalObject->setObjectName(QStringLiteral("CheckBoxNaturalObject"));
    form->addRow(CheckBoxNaturalObject);
    ComboBoxForestUse = Combo(tab, "ComboBoxForestUse", QStringLiteral("Целевое назначение лесов"));
    BindCode(ComboBoxForestUse, Page.ForestUseCode);
    // The label is kept in FForestLabels so that it can be greyed out together with its control
    // when the parcel is not a forest one.
    FForestLabels << new QLabel(QStringLiteral("Целевое назначение лесов"), tab);
    form->addRow(FForestLabels.back(), ComboBoxForestUse);
    EditForestCategory = BindEdit(tab, Page.ForestCategory);
    FForestLabels << new QLabel(QStringLiteral("Категория защитных лесов"), tab);
    form->addRow(FForestLabels.back(), EditForestCategory);
    form->addRow(new QLabel(QStringLiteral("Виды использования участка"), tab));
    GridUtilization = EditableGrid(tab, "GridUtilization",
                                   {QStringLiteral("Вид использования участка по справочнику"),
                                    QStringLiteral("Вид использования участка по документу")});
    // The delegate's text goes straight into the page's row. Only column 1 is text, as column 0
    // holds a combo box that stores its own choice, and the size test drops a call for a row the
    // page does not have.
    GridUtilization->setItemDelegate(new TTypedDelegate(GridUtilization, [this](int Row, int Column, const QString& Text) {
        if (Column == 1 && Row < FPage.Utilizations.size())
            FPage.Utilizations[Row].ByDoc = Text;
    }));
    form->addRow(GridUtilization);
    form->addRow(EditButtons(tab, QStringLiteral("Button"), ButtonAdd, ButtonEdit, ButtonDelete));
    PageControlMain->addTab(tab, QStringLiteral("Образуемый участок"));
    AddPartsTab();
    AddGeodataTab(Page.Geo);
    AddEncumbrancesTab();

    // Must be loaded before UpdateControls below, since ShowUtilizations fills the combo box of
    // every row from this list.
    FUtilizationKinds = LoadClassifierList(QStringLiteral("GKN\\dUtilizations.xsd"));
    connect(ButtonAddress, &QPushButton::clicked, this, &TFormNewParcel::ButtonAddressClick);
    connect(CheckBoxNaturalObject, &QCheckBox::clicked, this, [this](bool On) {
        FPage.NaturalObject = On;
        CheckBoxNaturalObjectClick();
    });
    connect(ButtonAdd, &QPushButton::clicked, this, &TFormNewParcel::ButtonAddClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TFormNewParcel::ButtonEditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TFormNewParcel::ButtonDeleteClick);
    // Covers a change of the cell's item itself. The item exists for each row, because
    // ShowUtilizations puts one into column 1.
    connect(GridUtilization, &QTableWidget::cellChanged, this, [this](int Row, int Column) {
        if (Column == 1 && Row < FPage.Utilizations.size())
            FPage.Utilizations[Row].ByDoc = GridUtilization->item(Row, Column)->text();
    });
    // Lets the page bring a control into view by its object name, the name a failed check reports.
    // A name that no control bears is ignored.
    Page.Reveal = [this](const QString& Name) {
        if (QWidget* w = findChild<QWidget*>(Name))
            RevealControl(w);
    };
    // Qt sends textEdited only for the user's typing, so filling the edit from the page does not
    // report a changed row.
    connect(EditBlock, &QLineEdit::textEdited, this, &TFormParcelChild::RowChanged);
    UpdateControls();
}

void TFormNewParcel::UpdateControls() {
    TFormParcelBase::UpdateControls();
    // Only the first entry spells out std::pair; it fixes the element type and the others convert
    // to it. An entry must therefore be a line edit and a text field of the page.
    for (auto [edit, field] :
         {std::pair{EditDefinition, &FPage.Definition}, {EditAdditionalName, &FPage.AdditionalName},
          {EditArea, &FPage.Area.Area}, {EditAreaInnc, &FPage.Area.Innc}, {EditPrevNumbers, &FPage.PrevNumbers},
          {EditProvNumbers, &FPage.ProvNumbers}, {EditForestCategory, &FPage.ForestCategory}})
        ShowField(edit, *field);
    ShowClassifier(ComboBoxName, FixedList(TNewParcelPage::ParcelNames(), TNewParcelPage::NameCodeOf), FPage.NameCode);
    ShowClassifier(ComboBoxMethod, FixedList(TNewParcelPage::MethodNames(), TNewParcelPage::MethodCodeOf),
                   FPage.MethodCode);
    ShowClassifier(ComboBoxCategory, FPage.Categories, FPage.CategoryCode);
    ShowClassifier(ComboBoxAreaUnit, AreaUnitList(), FPage.Area.UnitCode);
    ShowClassifier(ComboBoxForestUse, FixedList(TNewParcelPage::ForestUseNames(), TNewParcelPage::ForestUseCodeOf),
                   FPage.ForestUseCode);
    EditAddress->setText(FPage.Address.AsText());
    // setChecked does not send clicked, so the page is not written here, and the forest controls
    // have to be enabled or disabled by the explicit call that follows.
    CheckBoxNaturalObject->setChecked(FPage.NaturalObject);
    CheckBoxNaturalObjectClick();
    ShowUtilizations();
}

// The dialog works on the page's address itself; the edit only displays it as text and is renewed
// when Execute answers true.
void TFormNewParcel::ButtonAddressClick() {
    if (FormAddress()->Execute(FPage.Address, this))
        EditAddress->setText(FPage.Address.AsText());
}

// Only enables or disables: a forest use or category entered earlier stays in the page when the
// box is cleared and is shown again when it is set.
void TFormNewParcel::CheckBoxNaturalObjectClick() {
    const bool on = CheckBoxNaturalObject->isChecked();
    ComboBoxForestUse->setEnabled(on);
    EditForestCategory->setEnabled(on);
    for (QLabel* l : FForestLabels)
        l->setEnabled(on);
}

void TFormNewParcel::ShowUtilizations() {
    // Filling the cells would send cellChanged for each item and run the handler that writes to
    // the page; the blocker stops that until the method ends.
    const QSignalBlocker block(GridUtilization);
    GridUtilization->setRowCount(int(FPage.Utilizations.size()));
    for (int r = 0; r < FPage.Utilizations.size(); ++r) {
        auto* kind = new QComboBox(GridUtilization);
        kind->setObjectName(QStringLiteral("ComboBoxKindName"));
        ShowClassifier(kind, FUtilizationKinds, FPage.Utilizations[r].Kind);
        // The handler keeps the row's Id, not its index, as indexes shift on deletion: with Ids 4
        // and 5, removing the first moves Id 5 from index 1 to index 0.
        const int id = FPage.Utilizations[r].Id;
        // activated comes only from a user's choice, so the selection made by ShowClassifier above
        // does not reach the page through it. The item's data is the code that the row stores.
        connect(kind, &QComboBox::activated, this, [this, kind, id](int Index) {
            for (TUtilizationRow& row : FPage.Utilizations)
                if (row.Id == id)
                    row.Kind = kind->itemData(Index).toString();
        });
        GridUtilization->setCellWidget(r, 0, kind);
        GridUtilization->setItem(r, 1, new QTableWidgetItem(FPage.Utilizations[r].ByDoc));
    }
    UpdateUtilizationButtons();
}

// The edit and delete buttons depend on there being rows, not on a current one, so their handlers
// still have to check currentRow.
void TFormNewParcel::UpdateUtilizationButtons() {
    ButtonAdd->setEnabled(true);
    const bool any = GridUtilization->rowCount() > 0;
    ButtonEdit->setEnabled(any);
    ButtonDelete->setEnabled(any);
}

void TFormNewParcel::ButtonAddClick() {
    FPage.AddUtilization({});
    ShowUtilizations();
    // The new row is looked for at the end: with two rows before, the count is now 3 and row 2
    // becomes current. Column 1 is chosen as the one that takes typed text.
    GridUtilization->setCurrentCell(GridUtilization->rowCount() - 1, 1);
}

void TFormNewParcel::ButtonEditClick() {
    // currentRow is -1 when no cell is current, and then nothing is opened.
    const int r = GridUtilization->currentRow();
    if (r >= 0)
        GridUtilization->editItem(GridUtilization->item(r, 1));
}

void TFormNewParcel::ButtonDeleteClick() {
    const int r = GridUtilization->currentRow();
    // The tests run from left to right, so the user is asked to confirm only when there is a row
    // to delete.
    if (r < 0 || r >= FPage.Utilizations.size() || !FrameParts::ConfirmDelete(this))
        return;
    FPage.Utilizations.removeAt(r);
    // The rebuild brings the grid's row numbers back in step with the page's, which the handlers
    // for typed text rely on.
    ShowUtilizations();
}

// ---- changed and existing parcels ----

TFormChangeParcel::TFormChangeParcel(TChangeParcelPage& Page, QWidget* Parent)
    : TFormParcelBase(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormChangeParcel"));
    setWindowTitle(QStringLiteral("Изменение участка"));
    auto* tab = new QWidget(PageControlMain);
    auto* form = new QFormLayout(tab);
    form->addRow(QStringLiteral("Номер кадастрового квартала"), EditBlock);
    EditZU = RowEdit(tab, Page.ZU);
    form->addRow(QStringLiteral("Кадастровый номер земельного участка"), EditZU);
    EditProvNumbers = BindEdit(tab, Page.ProvNumbers);
    form->addRow(new QLabel(QStringLiteral("Кадастровые номера для обеспечения прохода и проезда (через запятую)"), tab));
    form->addRow(EditProvNumbers);
    form->addRow(
        new QLabel(QStringLiteral("Кадастровые номера объектов капитального строительства (через запятую)"), tab));
    form->addRow(EditInnerNumbers);
    PageControlMain->addTab(tab, QStringLiteral("Изменяемый участок"));
    // No geodata tab is added for a changed parcel, so the base's geodata frame and FGeo stay
    // unset and its methods skip them.
    AddPartsTab();
    AddEncumbrancesTab();
    AddEZTab(Page.EZ, Page.DeleteNumbers, Page.InsertNumbers, QStringLiteral("Преобразование ЕЗ"),
             QStringLiteral("Кадастровые номера (или обозначения) включаемых в ЕЗ участков (через запятую)"));
    connect(EditBlock, &QLineEdit::textEdited, this, &TFormParcelChild::RowChanged);
    UpdateControls();
}

void TFormChangeParcel::UpdateControls() {
    TFormParcelBase::UpdateControls();
    ShowField(EditZU, FPage.ZU);
    ShowField(EditProvNumbers, FPage.ProvNumbers);
}

TFormExistParcel::TFormExistParcel(TExistParcelPage& Page, QWidget* Parent)
    : TFormParcelBase(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormExistParcel"));
    setWindowTitle(QStringLiteral("Уточнение участка"));
    auto* tab = new QWidget(PageControlMain);
    auto* form = new QFormLayout(tab);
    form->addRow(QStringLiteral("Номер кадастрового квартала"), EditBlock);
    EditZU = RowEdit(tab, Page.ZU);
    form->addRow(QStringLiteral("Кадастровый номер земельного участка"), EditZU);
    // AreaRow sets the three members passed to it, which UpdateControls fills from the page's
    // area.
    QHBoxLayout* area = AreaRow(tab, Page.Area, EditArea, ComboBoxAreaUnit, EditAreaInnc);
    form->addRow(QStringLiteral("Уточненная площадь"), area);
    form->addRow(
        new QLabel(QStringLiteral("Кадастровые номера объектов капитального строительства (через запятую)"), tab));
    form->addRow(EditInnerNumbers);
    PageControlMain->addTab(tab, QStringLiteral("Уточняемый участок"));
    AddPartsTab();
    AddGeodataTab(Page.Geo);
    AddEncumbrancesTab();
    // The same tab as for a changed parcel; only the words of the box and of the second list
    // differ.
    AddEZTab(Page.EZ, Page.DeleteNumbers, Page.InsertNumbers, QStringLiteral("Уточнение ЕЗ"),
             QStringLiteral("Кадастровые номера существующих обособленных и условных участков, включаемых в ЕЗ "
                            "(через запятую)"));
    connect(EditBlock, &QLineEdit::textEdited, this, &TFormParcelChild::RowChanged);
    UpdateControls();
}

void TFormExistParcel::UpdateControls() {
    TFormParcelBase::UpdateControls();
    ShowField(EditZU, FPage.ZU);
    ShowField(EditArea, FPage.Area.Area);
    ShowField(EditAreaInnc, FPage.Area.Innc);
    ShowClassifier(ComboBoxAreaUnit, AreaUnitList(), FPage.Area.UnitCode);
}

// ---- border changes ----

namespace {

// Maps a text column of the border grid to the member behind it: 0 to 2 the old point, 3 to 5 the
// new one, 6 Delta. Column 7 is a combo box and gives nullptr. The pointer leads into R, so it
// must be used before the page's rows change.
QString* RowCell(TBorderChangeRow& R, int Column) {
    switch (Column) {
    case 0:
        return &R.OldNum;
    case 1:
        return &R.OldX;
    case 2:
        return &R.OldY;
    case 3:
        return &R.NewNum;
    case 4:
        return &R.NewX;
    case 5:
        return &R.NewY;
    case 6:
        return &R.Delta;
    default:
        return nullptr;
    }
}

} // namespace

TFormSpecifyRelatedParcel::TFormSpecifyRelatedParcel(TSpecifyRelatedParcelPage& Page, QWidget* Parent)
    : TFormParcelChild(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormSpecifyRelatedParcel"));
    setWindowTitle(QStringLiteral("Уточнение границ смежного участка"));
    // The list is kept in the page and must be there before UpdateControls, because ShowRows
    // offers it in each row's combo box.
    FPage.ZacrepKinds = LoadClassifierList(QStringLiteral("GKN\\dGeopoint_Zacrep.xsd"));
    auto* tab = new QWidget(PageControlMain);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel(QStringLiteral("Кадастровый номер смежного земельного участка"), tab));
    EditZU = RowEdit(tab, Page.ZU);
    layout->addWidget(EditZU);
    layout->addWidget(Heading(QStringLiteral("Изменения границ смежного участка"), tab));
    GridChange = EditableGrid(tab, "GridChange",
                              {QStringLiteral("Обозначение характерной точки границы"), QStringLiteral("X сущ."),
                               QStringLiteral("Y сущ."), QStringLiteral("Обозначение уточняемой точки границы"),
                               QStringLiteral("X уточ."), QStringLiteral("Y уточ."), QStringLiteral("Погрешность"),
                               QStringLiteral("Способ закрепления точки")});
    // Text for a row the page does not have, or for a column without a text member, is dropped.
    GridChange->setItemDelegate(new TTypedDelegate(GridChange, [this](int Row, int Column, const QString& Text) {
        if (Row < FPage.Rows.size())
            if (QString* cell = RowCell(FPage.Rows[Row], Column))
                *cell = Text;
    }));
    layout->addWidget(GridChange, 1);
    layout->addLayout(
        EditButtons(tab, QStringLiteral("ButtonChange"), ButtonChangeAdd, ButtonChangeEdit, ButtonChangeDelete));
    PageControlMain->addTab(tab, QStringLiteral("Уточнение границ смежного участка"));
    connect(ButtonChangeAdd, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel::ButtonChangeAddClick);
    connect(ButtonChangeEdit, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel::ButtonChangeEditClick);
    connect(ButtonChangeDelete, &QPushButton::clicked, this, &TFormSpecifyRelatedParcel::ButtonChangeDeleteClick);
    connect(GridChange, &QTableWidget::cellChanged, this, &TFormSpecifyRelatedParcel::CellChanged);
    UpdateControls();
}

void TFormSpecifyRelatedParcel::UpdateControls() {
    ShowField(EditZU, FPage.ZU);
    ShowRows();
}

void TFormSpecifyRelatedParcel::ShowRows() {
    // Without the blocker each setItem below would call CellChanged while the grid is only half
    // filled.
    const QSignalBlocker block(GridChange);
    GridChange->setRowCount(int(FPage.Rows.size()));
    for (int r = 0; r < FPage.Rows.size(); ++r) {
        // The bound matches the columns for which RowCell gives a member. The result is
        // dereferenced untested, so raising the bound alone would reach the nullptr of column 7.
        for (int c = 0; c < 7; ++c)
            GridChange->setItem(r, c, new QTableWidgetItem(*RowCell(FPage.Rows[r], c)));
        auto* kind = new QComboBox(GridChange);
        kind->setObjectName(QStringLiteral("ComboBoxZacrep"));
        // The blank entry comes first so that a row may have no code; choosing it stores an empty
        // text. It goes into a local copy, which leaves the page's own list without blanks.
        TClassifierList kinds{TClassifierInfo{QString(), QString()}};
        kinds << FPage.ZacrepKinds;
        ShowClassifier(kind, kinds, FPage.Rows[r].Zacrep);
        // The handler finds its row by Id for the same reason as in the utilization grid: an index
        // may point at another row after a deletion.
        const int id = FPage.Rows[r].Id;
        connect(kind, &QComboBox::activated, this, [this, kind, id](int Index) {
            for (TBorderChangeRow& row : FPage.Rows)
                if (row.Id == id)
                    row.Zacrep = kind->itemData(Index).toString();
        });
        GridChange->setCellWidget(r, 7, kind);
    }
    UpdateButtons();
}

// Copies the item's text into the member that RowCell names; the grid's column order and that
// mapping must therefore be changed together.
void TFormSpecifyRelatedParcel::CellChanged(int Row, int Column) {
    if (Row < FPage.Rows.size())
        if (QString* cell = RowCell(FPage.Rows[Row], Column))
            *cell = GridChange->item(Row, Column)->text();
}

void TFormSpecifyRelatedParcel::UpdateButtons() {
    ButtonChangeAdd->setEnabled(true);
    const bool any = GridChange->rowCount() > 0;
    ButtonChangeEdit->setEnabled(any);
    ButtonChangeDelete->setEnabled(any);
}

void TFormSpecifyRelatedParcel::ButtonChangeAddClick() {
    FPage.AddRow({});
    ShowRows();
    // The cursor goes to the first column of the last row, where typing a new border point begins.
    GridChange->setCurrentCell(GridChange->rowCount() - 1, 0);
}

void TFormSpecifyRelatedParcel::ButtonChangeEditClick() {
    const int r = GridChange->currentRow();
    // The column is limited to the text cells 0 to 6: with the combo box in column 7 current, cell
    // 6 is opened, and a column of -1 would become 0.
    if (r >= 0)
        GridChange->editItem(GridChange->item(r, std::max(0, std::min(GridChange->currentColumn(), 6))));
}

void TFormSpecifyRelatedParcel::ButtonChangeDeleteClick() {
    const int r = GridChange->currentRow();
    // As for utilizations, the confirmation is asked for only when the current row exists in the
    // page.
    if (r < 0 || r >= FPage.Rows.size() || !FrameParts::ConfirmDelete(this))
        return;
    FPage.Rows.removeAt(r);
    ShowRows();
}

// ---- parts ----

TFormSubParcel::TFormSubParcel(TSubParcelPage& Page, QWidget* Parent) : TFormParcelChild(Page, Parent), FPage(Page) {
    // One class serves both windows. IsNew decides the name, the caption and the first edit: a new
    // part asks for the parcel's cadastral number, an existing one for its own ordinal number.
    const bool isNew = Page.IsNew();
    setObjectName(isNew ? QStringLiteral("FormNewSubParcel") : QStringLiteral("FormSubParcel"));
    const QString caption = isNew ? QStringLiteral("Образуемая часть участка") : QStringLiteral("Часть участка");
    setWindowTitle(caption);
    auto* tab = new QWidget(PageControlMain);
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    if (isNew) {
        EditZU = RowEdit(tab, Page.ZU);
        form->addRow(QStringLiteral("Кадастровый номер земельного участка"), EditZU);
    } else {
        EditNumberPP = RowEdit(tab, Page.NumberPP);
        form->addRow(QStringLiteral("Порядковый номер ЧЗУ"), EditNumberPP);
    }
    EditDefinition = RowEdit(tab, Page.Definition);
    // The caption comes from the field's Hint, so the label and the messages about this field use
    // the same words.
    form->addRow(Page.Definition.Hint, EditDefinition);
    QHBoxLayout* area = AreaRow(tab, Page.Area, EditArea, ComboBoxAreaUnit, EditAreaInnc);
    form->addRow(QStringLiteral("Площадь"), area);
    CheckBoxRealty = new QCheckBox(QStringLiteral("ЧЗУ сформирована под объект недвижимости"), tab);
    CheckBoxRealty->setObjectName(QStringLiteral("CheckBoxRealty"));
    form->addRow(CheckBoxRealty);
    layout->addLayout(form);
    layout->addWidget(Heading(QStringLiteral("Характеристика части"), tab));
    FrameEncumbrance = new TFrameEncumbrance(tab, &EncumbranceRecordDialogs());
    // The reset comes before the binding, while the frame's record is not yet tied to the page;
    // the page's data is shown later by UpdateControls.
    FrameEncumbrance->Reset();
    Page.Encumbrance.Bind(&FrameEncumbrance->Record());
    layout->addWidget(FrameEncumbrance, 1);
    PageControlMain->addTab(tab, caption);
    FrameGeoInformation = new TFrameGeoInformation(PageControlMain);
    Page.Geo.Bind(&FrameGeoInformation->Model());
    FrameGeoInformation->SetCoordSystems(CoordSystems(this));
    PageControlMain->addTab(FrameGeoInformation, QStringLiteral("Геоинформация"));
    connect(CheckBoxRealty, &QCheckBox::clicked, this, [this](bool On) { FPage.Realty = On; });
    // Connected after both tabs are added, so it does not run during construction and the frame it
    // compares with already exists.
    connect(PageControlMain, &QTabWidget::currentChanged, this, [this] {
        if (PageControlMain->currentWidget() == FrameGeoInformation)
            FrameGeoInformation->SetCoordSystems(CoordSystems(this));
    });
    UpdateControls();
}

// Both frames are made for either kind of part, so the unbinding needs no tests. It has to come
// before the frames are deleted with the other child widgets.
TFormSubParcel::~TFormSubParcel() {
    FPage.Encumbrance.Bind(nullptr);
    FPage.Geo.Bind(nullptr);
}

// Just one of EditZU and EditNumberPP is created, depending on IsNew in the constructor, so each
// is tested before use; the other controls are common to both windows.
void TFormSubParcel::UpdateControls() {
    if (EditZU)
        ShowField(EditZU, FPage.ZU);
    if (EditNumberPP)
        ShowField(EditNumberPP, FPage.NumberPP);
    ShowField(EditDefinition, FPage.Definition);
    ShowField(EditArea, FPage.Area.Area);
    ShowField(EditAreaInnc, FPage.Area.Innc);
    ShowClassifier(ComboBoxAreaUnit, AreaUnitList(), FPage.Area.UnitCode);
    CheckBoxRealty->setChecked(FPage.Realty);
    FrameEncumbrance->UpdateControls();
    FrameGeoInformation->ShowTree();
}
