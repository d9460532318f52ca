/*
 * Builds the pages for forming, changing and dividing parcels and the machinery they share. Edits
 * write into the page model as the user types, and UpdateControls carries the values the other way
 * with signals blocked where a write-back would follow. Geodata and encumbrances are different:
 * while a page is open they are bound to a frame's model, and the destructor of TFormChildPage4
 * returns them. Lists of children go through TChildListHost4, which creates the child's model and
 * then its form. Constructors build all tabs first and refresh last, because the refresh uses the
 * frames.
 */
#include "FormParcels4.h"

#include "Encumbrance4Frame.h"
#include "Geodata4Frame.h"
#include "Lists4.h"
#include "Parcels4Documents.h"
#include "Plan4Pages.h"

#include "cadastre/FormAddress.h"
#include "cadastre/FrameParts.h"
#include "cadastre/ParcelPageParts.h"
#include "cadastre/Plan4Services.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace ParcelParts;

namespace {

// The width follows a fixed 20 characters instead of the longest item, so long classifier names do
// not stretch the page.
QComboBox* Combo(QWidget* Parent, const char* Name, const QString& Hint = {}) {
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setToolTip(Hint);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(20);
    return c;
}

// The object name is set only when given; unnamed labels are those the code never addresses again.
QLabel* Label(const QString& Text, QWidget* Parent, const char* Name = nullptr) {
    auto* l = new QLabel(Text, Parent);
    if (Name)
        l->setObjectName(QString::fromLatin1(Name));
    return l;
}

// Columns wide enough for their captions (the last one stretches).
void FitColumns(QTableWidget* Grid, const QList<int>& Minimum) {
    // The loop stops before the last column. With three columns and minimums {280, 140}, column 0
    // gets at least 280 and column 1 at least 140, or the caption's width plus 32 if that is more.
    // A column without a minimum counts as 0, since value() answers 0 past the end.
    const QFontMetrics metrics(Grid->horizontalHeader()->font());
    for (int c = 0; c + 1 < Grid->columnCount(); ++c) {
        const QTableWidgetItem* title = Grid->horizontalHeaderItem(c);
        const int text = title ? metrics.horizontalAdvance(title->text()) + 32 : 0;
        Grid->setColumnWidth(c, std::max(Minimum.value(c), text));
    }
}

QCheckBox* Check(QWidget* Parent, const char* Name, const QString& Caption) {
    auto* c = new QCheckBox(Caption, Parent);
    c->setObjectName(QString::fromLatin1(Name));
    return c;
}

// The code is the position plus one: the first name has code "1", the third "3". Inserting or
// reordering names in MethodNames would change the meaning of codes already stored.
TClassifierList MethodList() {
    return FixedList(TParcels4Page::MethodNames(), [](int i) { return QString::number(i + 1); });
}

// One direction only: the box writes into Value, and the form's UpdateControls has to show the
// value. Value is captured by reference and must outlive the box; the connection ends with the
// box.
void BindCheck(QCheckBox* Box, bool& Value) {
    QObject::connect(Box, &QCheckBox::toggled, Box, [&Value](bool On) { Value = On; });
}

// The text is set before the signal is connected, so the first fill does not write back into
// Field. Field is held by reference and must outlive the memo.
QPlainTextEdit* BindMemo(QWidget* Parent, TTextField& Field) {
    auto* m = new QPlainTextEdit(Parent);
    m->setObjectName(Field.Name);
    m->setPlainText(Field.Text);
    QObject::connect(m, &QPlainTextEdit::textChanged, m, [m, &Field] { Field.Text = m->toPlainText(); });
    return m;
}

// "NAME №NUMBER от DATE", the date in digits as a Russian user writes it whatever the locale the
// program runs under (a C locale would give "20 Jan 2014"); empty without a number.
QString DocumentCaption(const std::optional<TDocumentRow>& Row) {
    // Name "Акт" and number "12" without a valid date give "Акт №12". A document that has a name
    // but no number gives an empty text and so looks like no document at all.
    if (!Row || Row->Number.isEmpty())
        return {};
    QString text = Row->Name + QStringLiteral(" №") + Row->Number;
    if (Row->Date.isValid())
        text += QStringLiteral(" от ") + FrameParts::DateText(Row->Date);
    return text;
}

// A child whose page is not built here: its caption, and what the plan keeps of it.
class TFormKeptChild4 final : public TFormAbstract {
public:
    TFormKeptChild4(TChildPage4& Child, QWidget* Parent) : TFormAbstract(Parent), FChild(Child) {
        auto* layout = new QVBoxLayout(this);
        // The page has a heading and no editors, so opening it cannot alter the child's data.
        layout->addWidget(Heading(Child.Caption(), this));
        layout->addStretch();
    }
    TPageModel* Model() const override { return &FChild; }

private:
    TChildPage4& FChild;
};

} // namespace

// A page's own source of coordinate systems takes precedence. Otherwise the plan is found through
// the window holding Widget; a widget outside a plan window gets an empty list, which is why
// callers ask again once the page is shown.
TClassifierList PlanCoordSystems4(const TChildPage4& Page, const QWidget* Widget) {
    if (Page.CoordSystems)
        return Page.CoordSystems();
    const TFormMP* mp = PlanWindowOf(Widget);
    return mp ? mp->Plan().ListCoordSystems() : TClassifierList();
}

QList<TChildListPanel::TMenuItem> PanelMenu4(const QList<TPartMenuItem4>& Menu) {
    QList<TChildListPanel::TMenuItem> out;
    for (const TPartMenuItem4& m : Menu)
        out << TChildListPanel::TMenuItem{m.Name, m.Caption, m.ChildClass};
    return out;
}

// EditArea and EditInnc are outputs: the caller's members receive the two edits, which share one
// row and are bound to the area's value and its error.
void AddAreaRow4(QFormLayout* Form, QWidget* Parent, TArea4& Area, QLineEdit*& EditArea, QLineEdit*& EditInnc,
                 const QString& Caption) {
    EditArea = BindEdit(Parent, Area.Area);
    EditInnc = BindEdit(Parent, Area.Innc);
    auto* row = new QHBoxLayout;
    row->addWidget(WithUnit(EditArea, Parent), 1);
    row->addWidget(new QLabel(QStringLiteral("Погрешность"), Parent));
    row->addWidget(EditInnc);
    Form->addRow(Caption, row);
}

// ---- list hosts ----

TChildPage4* TChildListHost4::CreateChild(const TChildList4& List, const QString& ChildClass) {
    // The default for pages whose children are simply added to the list; TFormChangeParcel4
    // overrides it.
    return ChildPages().Add(List, ChildClass);
}

// An empty class means the list's first one. If the list has no classes, value(0) yields an empty
// string instead of failing. The cast is unchecked, so the panels of this host must be built over
// TChildList4.
TChildPage* TChildListHost4::NewChild(const TChildList& List, const QString& ChildClass) {
    const auto& list = static_cast<const TChildList4&>(List);
    return CreateChild(list, ChildClass.isEmpty() ? list.ChildClasses.value(0) : ChildClass);
}

// CreatePlan4Form answers null for a type it does not know; the caption page then stands in, so
// the result is never null.
TFormAbstract* TChildListHost4::CreateChildForm(TChildPage& Child, QWidget* Parent) {
    auto& child = static_cast<TChildPage4&>(Child);
    TFormAbstract* form = CreatePlan4Form(child, Parent);
    return form ? form : new TFormKeptChild4(child, Parent);
}

// One creatable class is enough. A list without classes, or with unknown ones only, cannot be
// added to.
bool TChildListHost4::CanAdd(const TChildList& List) const {
    for (const QString& c : static_cast<const TChildList4&>(List).ChildClasses)
        if (HasChildClass4(c))
            return true;
    return false;
}

// ---- child pages ----

TFormChildPage4::TFormChildPage4(TChildPage4& Child, QWidget* Parent) : TFormChildPage(Child, Parent), FChild(Child) {
    // Adding the first tab also changes the current one, so the handler can run before the geodata
    // frame exists; it checks for that.
    connect(PageControlMain, &QTabWidget::currentChanged, this, &TFormChildPage4::PageControlMainChange);
}

// This body runs before QWidget's destructor deletes the child widgets, so the frames' models
// still exist when the values are fetched from them. The page model must still be alive as well.
TFormChildPage4::~TFormChildPage4() {
    // The frames' values go back into the state, which outlives the page.
    if (FGeo)
        FGeo->Bind(nullptr);
    if (FEncumbrance)
        FEncumbrance->Bind(nullptr);
}

QWidget* TFormChildPage4::AddTab(const QString& Name, const QString& Caption) {
    auto* tab = new QWidget(PageControlMain);
    tab->setObjectName(Name);
    PageControlMain->addTab(tab, Caption);
    return tab;
}

// The contour mode is read from Geo before the frame's model is bound to it, and set on the frame
// afterwards. The tree is shown last, when data, mode and coordinate systems are all in place.
// FGeo is remembered for the destructor.
QWidget* TFormChildPage4::AddGeodataTab(const QString& Name, TViewed<Geo04::TGeodataModel>& Geo) {
    auto* tab = AddTab(Name, QStringLiteral("Геоинформация"));
    auto* layout = new QVBoxLayout(tab);
    FrameGeoInformation4 = new TFrameGeoInformation4(tab);
    const int mode = Geo().ContourMode();
    FGeo = &Geo;
    Geo.Bind(&FrameGeoInformation4->Model());
    FrameGeoInformation4->SetContourMode(mode);
    RefreshCoordSystems();
    FrameGeoInformation4->ShowTree();
    layout->addWidget(FrameGeoInformation4);
    return tab;
}

// A page has room for one encumbrance: a second call would overwrite FEncumbrance, and the
// destructor would then unbind only the later one. The frame is initialised, bound and shown in
// this order, so the last step displays the page's values.
TFrameEncumbrance4* TFormChildPage4::AddEncumbrance(QWidget* Parent, TViewed<TEncumbrance4>& Encumbrance) {
    FrameEncumbrance = new TFrameEncumbrance4(Parent, this);
    FrameEncumbrance->setObjectName(QStringLiteral("FrameEncumbrance"));
    FrameEncumbrance->Init();
    FEncumbrance = &Encumbrance;
    Encumbrance.Bind(&FrameEncumbrance->Record());
    FrameEncumbrance->UpdateControls();
    return FrameEncumbrance;
}

// The page serves as the parent of the document dialog.
bool TFormChildPage4::EditDocument(TDocumentRow& Row, bool Add, const QString& ElementName, const QString& CodePrefix) {
    return EditDocumentRow4(Row, Add, ElementName, CodePrefix, this);
}

// The memo is returned because the form has to refresh it in UpdateControls; the binding itself
// only carries typing into Note.
QPlainTextEdit* TFormChildPage4::AddNoteTab(const QString& Name, TTextField& Note) {
    auto* tab = AddTab(Name, QStringLiteral("Иные сведения"));
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(Label(QStringLiteral("Примечание"), tab));
    QPlainTextEdit* memo = BindMemo(tab, Note);
    layout->addWidget(memo, 1);
    return memo;
}

// Does nothing on pages without geodata. It is called on building the tab, on switching to it and
// on each show, since the plan's list can change while this page stays open.
void TFormChildPage4::RefreshCoordSystems() {
    if (FrameGeoInformation4)
        FrameGeoInformation4->SetCoordSystems(PlanCoordSystems4(FChild, this));
}

// The frame's parent is the tab made by AddGeodataTab, so this comparison tells whether that tab
// has come to the front.
void TFormChildPage4::PageControlMainChange() {
    if (FrameGeoInformation4 && PageControlMain->currentWidget() == FrameGeoInformation4->parentWidget())
        RefreshCoordSystems();
}

// For the field that names the child in its parent's list. textEdited comes from typing only, so
// setting the text from code does not touch the list. The child takes the new text first, and then
// RowChanged reports it.
QLineEdit* TFormChildPage4::IdentifyingEdit(QWidget* Parent, TTextField& Field) {
    QLineEdit* e = BindEdit(Parent, Field);
    connect(e, &QLineEdit::textEdited, this, [this](const QString& Text) {
        FChild.SetIdentifyingText(Text);
        RowChanged();
    });
    return e;
}

// The focus goes to the page's first field each time the page is shown; a disabled field is passed
// over. The coordinate systems are read again because another page may have changed them
// meanwhile.
void TFormChildPage4::showEvent(QShowEvent* Event) {
    TFormChildPage::showEvent(Event);
    if (FFocusEdit && FFocusEdit->isEnabled())
        FFocusEdit->setFocus();
    RefreshCoordSystems();
}

// ---- sections ----

TFormParcels4::TFormParcels4(TParcels4Page& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormParcels4"));
    setWindowTitle(QStringLiteral("Образование участков"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(QStringLiteral("Образование участков"), this));
    auto* method = new QHBoxLayout;
    method->addWidget(Label(QStringLiteral("Способ образования участка"), this));
    ComboBoxMethod = Combo(this, "ComboBoxMethod", QStringLiteral("Способ образования участка"));
    BindCode(ComboBoxMethod, FPage.MethodCode);
    method->addWidget(ComboBoxMethod, 1);
    layout->addLayout(method);
    // One panel per list, in the order of Lists(). All panels use this form as their host for
    // creating children and their pages.
    for (const TChildList4* l : TParcels4Page::Lists()) {
        layout->addWidget(Bevel(this));
        layout->addWidget(Label(l->Heading, this));
        auto* panel = new TChildListPanel4(*this, *l, this, TChildListPanel::ButtonsBelow);
        FPanels << panel;
        layout->addWidget(panel, 1);
    }
    // These names rest on the order of Lists(): new, changed, related. Reordering the lists would
    // silently swap the panels, and fewer than three would make the indexing fail.
    NewParcels = FPanels[0];
    ChangeParcels = FPanels[1];
    SpecifyRelatedParcels = FPanels[2];
    UpdateControls();
}

void TFormParcels4::UpdateControls() {
    ShowClassifier(ComboBoxMethod, MethodList(), FPage.MethodCode);
    RefreshLists();
}

// Children are edited on their own pages, so the rows can be out of date when the user comes back
// here.
void TFormParcels4::showEvent(QShowEvent* Event) {
    TFormAbstract::showEvent(Event);
    RefreshLists();
}

TFormNewSubParcels4::TFormNewSubParcels4(TNewSubParcels4Page& Page, QWidget* Parent)
    : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormNewSubParcels4"));
    setWindowTitle(QStringLiteral("Сведения об образуемых частях"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(QStringLiteral("Сведения об образуемых частях"), this));
    const TChildList4& list = TNewSubParcels4Page::NewSubParcelList();
    layout->addWidget(Label(list.Heading, this));
    // The panel is kept twice: under its name for direct use, and in FPanels like the panels of
    // the other list forms.
    NewSubParcels = new TChildListPanel4(*this, list, this, TChildListPanel::ButtonsBelow);
    FPanels << NewSubParcels;
    layout->addWidget(NewSubParcels, 1);
}

// The constructor does not refresh the list, so this also covers the first time the form is shown.
void TFormNewSubParcels4::showEvent(QShowEvent* Event) {
    TFormAbstract::showEvent(Event);
    RefreshLists();
}

// ---- new parcel ----

TFormNewParcel4::TFormNewParcel4(TNewParcel4Page& Page, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormNewParcel4"));
    setWindowTitle(QStringLiteral("Образование участка"));
    QWidget* sheet = AddTab(QStringLiteral("TabSheet1"), QStringLiteral("Образуемый участок"));
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    // The first tab has many rows, so it scrolls. Fields are created under the inner widget tab,
    // not under sheet, and with the resizable setting that widget follows the width of the scroll
    // area.
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    sheetLayout->addWidget(scroll);
    auto* tab = new QWidget(scroll);
    scroll->setWidget(tab);
    auto* form = new QFormLayout(tab);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    // Puts a long caption on a row of its own, so that it does not widen the label column of all
    // the other rows.
    const auto above = [&](const QString& Caption, QWidget* W) {
        form->addRow(Label(Caption, tab));
        form->addRow(W);
    };

    EditBlock = RowEdit(tab, Page.Block);
    form->addRow(QStringLiteral("Номер кадастрового квартала"), EditBlock);
    // The designation names this parcel in the parent's list, so typing here also updates that
    // row.
    EditDefinition = IdentifyingEdit(tab, Page.Definition);
    form->addRow(QStringLiteral("Обозначение на плане"), EditDefinition);
    EditPrevNumbers = BindEdit(tab, Page.PrevNumbers);
    above(QStringLiteral("Кадастровые номера ЗУ, из которых образован данный участок (через запятую)"),
          EditPrevNumbers);
    EditProvNumbers = BindEdit(tab, Page.ProvNumbers);
    above(QStringLiteral("Кадастровые номера и обозначения ЗУ для обеспечения доступа (через запятую)"),
          EditProvNumbers);
    EditInnerNumbers = BindEdit(tab, Page.InnerNumbers);
    above(QStringLiteral("Кадастровые и иные номера объектов капитального строительства (через запятую)"),
          EditInnerNumbers);

    AddAreaRow4(form, tab, Page.Area, EditArea, EditAreaInnc);

    form->addRow(QStringLiteral("Адрес"), AddressRow(tab, EditAddress, ButtonAddress));

    ComboBoxCategory = Combo(tab, "ComboBoxCategory", QStringLiteral("Категория земель"));
    BindCode(ComboBoxCategory, Page.CategoryCode);
    form->addRow(QStringLiteral("Категория земель"), ComboBoxCategory);
    // Builds a read-only text with a form button and a clear button, and stores the three widgets
    // in the members passed by reference. The text is derived from the document by ShowDocuments,
    // so it is changed through the buttons only.
    const auto document = [&](QLineEdit*& Edit, QPushButton*& Add, QPushButton*& Clear, const char* Name,
                              const char* AddName, const char* ClearName, const char* Caption) {
        Edit = new QLineEdit(tab);
        Edit->setObjectName(QString::fromLatin1(Name));
        Edit->setReadOnly(true);
        Add = Button(tab, QString::fromLatin1(AddName), QStringLiteral("..."), QStringLiteral("Сформировать документ..."));
        Clear = Button(tab, QString::fromLatin1(ClearName), QStringLiteral("X"),
                       QStringLiteral("Очистить информацию о документе"));
        // The width is taken from the font, with room for "..." and 24 pixels more, so both
        // buttons are equally wide at other font sizes.
        for (QPushButton* b : {Add, Clear})
            b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
        auto* row = new QHBoxLayout;
        row->addWidget(Edit, 1);
        row->addWidget(Add);
        row->addWidget(Clear);
        form->addRow(Label(QString::fromUtf8(Caption), tab));
        form->addRow(row);
    };
    document(EditDocCategory, ButtonDocCategoryAdd, ButtonDocCategoryClear, "EditDocCategory",
             "ButtonDocCategoryAdd", "ButtonDocCategoryClear",
             "Документ, удостоверяющий сведения о категории земель");

    // Not bound with BindCheck, because a change must also enable or disable the forest fields;
    // the handler connected below does both.
    CheckBoxNaturalObject = Check(tab, "CheckBoxNaturalObject", QStringLiteral("Лесной участок"));
    form->addRow(CheckBoxNaturalObject);
    Label37 = Label(QStringLiteral("Целевое назначение лесов"), tab, "Label37");
    ComboBoxForestUse = Combo(tab, "ComboBoxForestUse");
    BindCode(ComboBoxForestUse, Page.ForestUseCode);
    form->addRow(Label37, ComboBoxForestUse);
    Label44 = Label(QStringLiteral("Категория защитных лесов"), tab, "Label44");
    EditForestCategory = BindEdit(tab, Page.ForestCategory);
    form->addRow(Label44, EditForestCategory);

    form->addRow(Bevel(tab));
    form->addRow(Heading(QStringLiteral("Разрешенное использование участка"), tab));
    ComboBoxUtilization = Combo(tab, "ComboBoxUtilization");
    BindCode(ComboBoxUtilization, Page.UtilizationCode);
    form->addRow(QStringLiteral("Вид разрешенного использования"), ComboBoxUtilization);
    EditByDoc = BindEdit(tab, Page.ByDoc);
    form->addRow(QStringLiteral("Вид использования ЗУ по документу"), EditByDoc);
    EditAdditionalName = BindEdit(tab, Page.AdditionalName);
    form->addRow(QStringLiteral("Дополнительное наименование"), EditAdditionalName);
    document(EditDocUtilization, ButtonDocUtilizationAdd, ButtonDocUtilizationClear, "EditDocUtilization",
             "ButtonDocUtilizationAdd", "ButtonDocUtilizationClear",
             "Документ, удостоверяющий сведения об использовании ЗУ");
    form->addRow(Bevel(tab));
    EditMinArea = BindEdit(tab, Page.MinArea);
    form->addRow(QStringLiteral("Минимальная площадь"), WithUnit(EditMinArea, tab));
    EditMaxArea = BindEdit(tab, Page.MaxArea);
    form->addRow(QStringLiteral("Максимальная площадь"), WithUnit(EditMaxArea, tab));

    QWidget* parts = AddTab(QStringLiteral("TabSheet2"), QStringLiteral("Части участка"));
    auto* partsLayout = new QVBoxLayout(parts);
    // The form is the host here: the panel asks it for new parts and for their pages.
    SubParcels = new TChildListPanel4(*this, TNewParcel4Page::SubParcelList(), parts, TChildListPanel::ButtonsBelow);
    FPanels << SubParcels;
    partsLayout->addWidget(SubParcels);
    AddGeodataTab(QStringLiteral("TabSheet3"), Page.Geo);
    MemoNote = AddNoteTab(QStringLiteral("TabSheet4"), Page.Note);
    FFocusEdit = EditBlock;

    connect(ButtonAddress, &QPushButton::clicked, this, &TFormNewParcel4::ButtonAddressClick);
    connect(ButtonDocCategoryAdd, &QPushButton::clicked, this, &TFormNewParcel4::ButtonDocCategoryAddClick);
    connect(ButtonDocCategoryClear, &QPushButton::clicked, this, &TFormNewParcel4::ButtonDocCategoryClearClick);
    connect(ButtonDocUtilizationAdd, &QPushButton::clicked, this, &TFormNewParcel4::ButtonDocUtilizationAddClick);
    connect(ButtonDocUtilizationClear, &QPushButton::clicked, this,
            &TFormNewParcel4::ButtonDocUtilizationClearClick);
    // The state is stored first, then the dependent fields follow. UpdateControls blocks this
    // signal and calls the second step itself.
    connect(CheckBoxNaturalObject, &QCheckBox::toggled, this, [this](bool On) {
        FPage.NaturalObject = On;
        CheckBoxNaturalObjectClick();
    });
    // Tabs and connections are complete at this point; the refresh needs the controls of every
    // tab, so it comes last.
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

void TFormNewParcel4::UpdateControls() {
    // The first pair names its type, which fixes the element type of the whole list; the others
    // are plain braces. A new text field of the page has to be added here, or it stays stale after
    // the page is reloaded.
    for (auto [edit, field] :
         {std::pair{EditBlock, &FPage.Block}, {EditDefinition, &FPage.Definition}, {EditPrevNumbers, &FPage.PrevNumbers},
          {EditProvNumbers, &FPage.ProvNumbers}, {EditInnerNumbers, &FPage.InnerNumbers}, {EditArea, &FPage.Area.Area},
          {EditAreaInnc, &FPage.Area.Innc}, {EditForestCategory, &FPage.ForestCategory}, {EditByDoc, &FPage.ByDoc},
          {EditAdditionalName, &FPage.AdditionalName}, {EditMinArea, &FPage.MinArea}, {EditMaxArea, &FPage.MaxArea}})
        ShowField(edit, *field);
    ShowMemo(MemoNote, FPage.Note);
    EditAddress->setText(FPage.Address.AsText());
    // The list goes in together with the selected code. These two classifiers are held by the
    // page, while the forest uses below come from a fixed list of names with codes computed by
    // ForestUseCodeOf.
    ShowClassifier(ComboBoxCategory, FPage.Categories, FPage.CategoryCode);
    ShowClassifier(ComboBoxUtilization, FPage.Utilizations, FPage.UtilizationCode);
    ShowClassifier(ComboBoxForestUse, FixedList(TNewParcel4Page::ForestUseNames(), TNewParcel4Page::ForestUseCodeOf),
                   FPage.ForestUseCode);
    {
        // Blocked so that showing the state does not pass for a click.
        const QSignalBlocker block(CheckBoxNaturalObject);
        CheckBoxNaturalObject->setChecked(FPage.NaturalObject);
    }
    // Needed in addition to setChecked: the signal is blocked, and an unchanged box would emit
    // none anyway, so the forest fields would keep their former enabled state.
    CheckBoxNaturalObjectClick();
    ShowDocuments();
    if (FrameGeoInformation4)
        FrameGeoInformation4->ShowTree();
    RefreshLists();
}

// An absent document clears the text, so this serves after editing as well as after clearing.
void TFormNewParcel4::ShowDocuments() {
    EditDocCategory->setText(DocumentCaption(FPage.DocCategory));
    EditDocUtilization->setText(DocumentCaption(FPage.DocUtilization));
}

// The dialog works on the page's address itself; the text is rebuilt only when Execute answers
// true.
void TFormNewParcel4::ButtonAddressClick() {
    if (FormAddress()->Execute(FPage.Address, this))
        EditAddress->setText(FPage.Address.AsText());
}

// The dialog gets a copy, so a cancelled edit leaves the stored document untouched. Without a
// document the copy is an empty row and the add flag is true; with one, the same button edits it.
void TFormNewParcel4::ButtonDocCategoryAddClick() {
    TDocumentRow row = FPage.DocCategory.value_or(TDocumentRow{});
    if (EditDocumentRow4(row, !FPage.DocCategory, QStringLiteral("DocCategory"), QStringLiteral("5582"),
                         this))
        FPage.DocCategory = row;
    ShowDocuments();
}

// Takes effect at once, without a question. Afterwards the optional is empty, and the next press
// of the form button starts a new document.
void TFormNewParcel4::ButtonDocCategoryClearClick() {
    FPage.DocCategory.reset();
    ShowDocuments();
}

// Works like the category document, on its own optional and under its own element name.
void TFormNewParcel4::ButtonDocUtilizationAddClick() {
    TDocumentRow row = FPage.DocUtilization.value_or(TDocumentRow{});
    if (EditDocumentRow4(row, !FPage.DocUtilization, QStringLiteral("DocUtilization"), QStringLiteral("5582"),
                         this))
        FPage.DocUtilization = row;
    ShowDocuments();
}

void TFormNewParcel4::ButtonDocUtilizationClearClick() {
    FPage.DocUtilization.reset();
    ShowDocuments();
}

// Only the access changes: a forest use or category already entered stays in the page when the box
// is cleared, and shows again when it is set.
void TFormNewParcel4::CheckBoxNaturalObjectClick() {
    const bool on = CheckBoxNaturalObject->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Label37, ComboBoxForestUse, Label44, EditForestCategory})
        w->setEnabled(on);
}

// ---- changed parcel ----

TFormChangeParcel4::TFormChangeParcel4(TChangeParcel4Page& Page, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormChangeParcel4"));
    setWindowTitle(QStringLiteral("Изменение участка"));
    QWidget* tab = AddTab(QStringLiteral("TabSheet1"), QStringLiteral("Изменяемый участок"));
    auto* form = new QFormLayout(tab);
    EditBlock = RowEdit(tab, Page.Block);
    form->addRow(QStringLiteral("Номер кадастрового квартала"), EditBlock);
    // The cadastral number identifies a changed parcel, where a new one has its designation.
    EditZU = IdentifyingEdit(tab, Page.ZU);
    form->addRow(QStringLiteral("Кадастровый номер земельного участка"), EditZU);
    EditProvNumbers = BindEdit(tab, Page.ProvNumbers);
    form->addRow(Label(QStringLiteral("Кадастровые номера для обеспечения прохода и проезда (через запятую)"), tab));
    form->addRow(EditProvNumbers);
    EditInnerNumbers = BindEdit(tab, Page.InnerNumbers);
    form->addRow(Label(QStringLiteral("Кадастровые номера объектов капитального строительства (через запятую)"), tab));
    form->addRow(EditInnerNumbers);
    form->addRow(Bevel(tab));
    CheckBoxEZ = Check(tab, "CheckBoxEZ", QStringLiteral("Преобразование ЕЗ"));
    form->addRow(CheckBoxEZ);
    Label1 = Label(QStringLiteral("Кадастровые номера исключаемых из ЕЗ участков (через запятую)"), tab, "Label1");
    form->addRow(Label1);
    EditDeleteNumbers = BindEdit(tab, Page.DeleteNumbers);
    form->addRow(EditDeleteNumbers);

    QWidget* parts = AddTab(QStringLiteral("TabSheet2"), QStringLiteral("Части участка"));
    auto* partsLayout = new QVBoxLayout(parts);
    // Unlike the new parcel's panel, this one offers a menu, so the user picks the kind of part;
    // each menu item carries the child class that reaches CreateChild.
    SubParcels = new TChildListPanel4(*this, TChangeParcel4Page::SubParcelList(), parts, TChildListPanel::ButtonsBelow,
                                      PanelMenu4(TChangeParcel4Page::SubParcelMenu()),
                                      QStringLiteral("PopupMenuSubParcel"));
    FPanels << SubParcels;
    partsLayout->addWidget(SubParcels);
    MemoNote = AddNoteTab(QStringLiteral("TabSheet3"), Page.Note);
    FFocusEdit = EditBlock;
    // Stores the state, then opens or closes the field for the excluded numbers.
    connect(CheckBoxEZ, &QCheckBox::toggled, this, [this](bool On) {
        FPage.EZ = On;
        CheckBoxEZClick();
    });
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

// The list is ignored, as this page has only one; the page itself adds the part of the chosen
// class. NewChild has already replaced an empty class by the first one.
TChildPage4* TFormChangeParcel4::CreateChild(const TChildList4&, const QString& ChildClass) {
    return FPage.AddPart(ChildClass);
}

void TFormChangeParcel4::UpdateControls() {
    for (auto [edit, field] : {std::pair{EditBlock, &FPage.Block}, {EditZU, &FPage.ZU}, {EditProvNumbers, &FPage.ProvNumbers},
                               {EditInnerNumbers, &FPage.InnerNumbers}, {EditDeleteNumbers, &FPage.DeleteNumbers}})
        ShowField(edit, *field);
    ShowMemo(MemoNote, FPage.Note);
    {
        // As on the new parcel's page, the signal is blocked and the dependent fields are set by
        // the direct call that follows.
        const QSignalBlocker block(CheckBoxEZ);
        CheckBoxEZ->setChecked(FPage.EZ);
    }
    CheckBoxEZClick();
    RefreshLists();
}

// Numbers already typed are kept when the box is cleared; they just cannot be edited.
void TFormChangeParcel4::CheckBoxEZClick() {
    Label1->setEnabled(CheckBoxEZ->isChecked());
    EditDeleteNumbers->setEnabled(CheckBoxEZ->isChecked());
}

// ---- parts ----

TFormSubParcel4Base::TFormSubParcel4Base(TSubParcel4Base& Page, const QString& Name, const QString& TabCaption,
                                         bool HasInnc, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPart(Page) {
    // Builds what the part pages have in common. The refresh is left to the derived constructors,
    // because it needs their second tab, and a virtual call from here would not reach their
    // override.
    setObjectName(Name);
    setWindowTitle(QStringLiteral("Часть участка"));
    QWidget* tab = AddTab(QStringLiteral("TabSheet1"), TabCaption);
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    Label1 = Label(Page.DefinitionLabel, tab, "Label1");
    form->addRow(Label1);
    EditDefinition = IdentifyingEdit(tab, Page.Definition);
    form->addRow(EditDefinition);
    CheckBoxRealty = Check(tab, "CheckBoxRealty", QStringLiteral("ЧЗУ сформирована под объект недвижимости"));
    BindCheck(CheckBoxRealty, Page.Realty);
    form->addRow(CheckBoxRealty);
    EditArea = BindEdit(tab, Page.Area.Area);
    auto* area = new QHBoxLayout;
    area->addWidget(WithUnit(EditArea, tab), 1);
    // Without the error field EditAreaInnc is not created; UpdateControls tests the pointer before
    // using it.
    if (HasInnc) {
        EditAreaInnc = BindEdit(tab, Page.Area.Innc);
        area->addWidget(new QLabel(QStringLiteral("Погрешность"), tab));
        area->addWidget(EditAreaInnc);
    }
    form->addRow(QStringLiteral("Площадь"), area);
    layout->addLayout(form);
    layout->addWidget(Heading(QStringLiteral("Характеристика части"), tab));
    // The encumbrance takes the remaining height through its stretch factor, while the rows above
    // keep their natural size.
    layout->addWidget(AddEncumbrance(tab, Page.Encumbrance), 1);
    FFocusEdit = EditDefinition;
}

void TFormSubParcel4Base::UpdateControls() {
    // The label and the hint are read from the page again on each refresh, not only in the
    // constructor, so they follow the page if it changes them.
    Label1->setText(FPart.DefinitionLabel);
    EditDefinition->setToolTip(FPart.Definition.Hint);
    ShowField(EditDefinition, FPart.Definition);
    ShowField(EditArea, FPart.Area.Area);
    if (EditAreaInnc)
        ShowField(EditAreaInnc, FPart.Area.Innc);
    {
        // Keeps the refresh from writing the value back through BindCheck.
        const QSignalBlocker block(CheckBoxRealty);
        CheckBoxRealty->setChecked(FPart.Realty);
    }
    FrameEncumbrance->UpdateControls();
}

TFormFormSubParcel4::TFormFormSubParcel4(TFormSubParcel4Page& Page, QWidget* Parent)
    : TFormSubParcel4Base(Page, QStringLiteral("FormFormSubParcel4"), TFormSubParcel4Page::TabCaption(), true, Parent),
      FPage(Page) {
    // Must come before UpdateControls, which uses the geodata frame without testing it.
    AddGeodataTab(QStringLiteral("TabSheet2"), Page.Geo);
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

// The base shows the common fields; the contour tree belongs to this page's own tab.
void TFormFormSubParcel4::UpdateControls() {
    TFormSubParcel4Base::UpdateControls();
    FrameGeoInformation4->ShowTree();
}

TFormExistSubParcel4::TFormExistSubParcel4(TExistSubParcel4Page& Page, QWidget* Parent)
    : TFormSubParcel4Base(Page, QStringLiteral("FormExistSubParcel4"), TExistSubParcel4Page::TabCaption(), true,
                          Parent),
      FPage(Page) {
    // Same order as for the formed part: the geodata tab first, then the refresh that relies on
    // it.
    AddGeodataTab(QStringLiteral("TabSheet2"), Page.Geo);
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

void TFormExistSubParcel4::UpdateControls() {
    TFormSubParcel4Base::UpdateControls();
    FrameGeoInformation4->ShowTree();
}

// This part has neither an area error nor a geodata tab. Its contours are rows of number, area and
// error, edited in a grid that mirrors FPage.Contours row by row.
TFormInvariableSubParcel4::TFormInvariableSubParcel4(TInvariableSubParcel4Page& Page, QWidget* Parent)
    : TFormSubParcel4Base(Page, QStringLiteral("FormInvariableSubParcel4"), TInvariableSubParcel4Page::TabCaption(),
                          false, Parent),
      FPage(Page) {
    QWidget* tab = AddTab(QStringLiteral("TabSheet2"), QStringLiteral("Контуры многоконтурной части"));
    auto* layout = new QVBoxLayout(tab);
    GridContours = new QTableWidget(0, 3, tab);
    GridContours->setObjectName(TInvariableSubParcel4Page::GridName);
    GridContours->setHorizontalHeaderLabels({QStringLiteral("Обозначение или учетный номер контура"),
                                             QStringLiteral("Площадь (кв.м.)"), QStringLiteral("Погрешность")});
    GridContours->setSelectionBehavior(QAbstractItemView::SelectItems);
    GridContours->setSelectionMode(QAbstractItemView::SingleSelection);
    GridContours->horizontalHeader()->setStretchLastSection(true);
    FitColumns(GridContours, {280, 140});
    // The delegate passes on text by row and column, and cellChanged below does the same for a
    // changed cell. Both end in Typed, which just assigns the text, so receiving the same value
    // twice does no harm.
    GridContours->setItemDelegate(new TTypedDelegate(
        GridContours, [this](int Row, int Column, const QString& Text) { Typed(Row, Column, Text); }, 100));
    layout->addWidget(GridContours, 1);
    layout->addLayout(EditButtons(tab, QStringLiteral("Button"), ButtonAdd, ButtonEdit, ButtonDelete));
    connect(ButtonAdd, &QPushButton::clicked, this, &TFormInvariableSubParcel4::ButtonAddClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TFormInvariableSubParcel4::ButtonEditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TFormInvariableSubParcel4::ButtonDeleteClick);
    connect(GridContours, &QTableWidget::cellChanged, this, [this](int Row, int Column) {
        // A cell can be without an item, so the pointer is tested before its text is read.
        if (QTableWidgetItem* item = GridContours->item(Row, Column))
            Typed(Row, Column, item->text());
    });
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

void TFormInvariableSubParcel4::UpdateControls() {
    TFormSubParcel4Base::UpdateControls();
    ShowContours();
}

// Rebuilds the grid from the contours and puts the cursor on the row whose id is CurrentId. Grid
// row r shows Contours[r]; Typed and the delete button rely on that.
void TFormInvariableSubParcel4::ShowContours(int CurrentId) {
    {
        // Setting items emits cellChanged, and without the blocker the filling would be taken for
        // typing. The block ends before the buttons are updated.
        const QSignalBlocker block(GridContours);
        GridContours->setRowCount(int(FPage.Contours.size()));
        for (int r = 0; r < FPage.Contours.size(); ++r) {
            const TSubContourRow& c = FPage.Contours[r];
            const QStringList texts = {c.Number, c.Area, c.Innc};
            for (int col = 0; col < 3; ++col)
                GridContours->setItem(r, col, new QTableWidgetItem(texts[col]));
            if (c.Id == CurrentId)
                GridContours->setCurrentCell(r, 0);
        }
    }
    UpdateButtons();
}

// Column 0 goes to the number, 1 to the area and 2 to the error. A row outside the contours is
// ignored, so a late signal from the grid cannot write past the list.
void TFormInvariableSubParcel4::Typed(int Row, int Column, const QString& Text) {
    if (Row < 0 || Row >= FPage.Contours.size())
        return;
    TSubContourRow& c = FPage.Contours[Row];
    (Column == 0 ? c.Number : Column == 1 ? c.Area : c.Innc) = Text;
}

// Editing and deleting need at least one row; adding is possible even in an empty grid.
void TFormInvariableSubParcel4::UpdateButtons() {
    ButtonAdd->setEnabled(true);
    const bool any = GridContours->rowCount() > 0;
    ButtonEdit->setEnabled(any);
    ButtonDelete->setEnabled(any);
}

// An empty contour is added to the state first and then shown, so the row exists before its editor
// opens. Taking the last grid row as the new one relies on AddContour appending at the end.
void TFormInvariableSubParcel4::ButtonAddClick() {
    const int id = FPage.AddContour({});
    ShowContours(id);
    const int r = GridContours->rowCount() - 1;
    GridContours->setCurrentCell(r, 0);
    GridContours->editItem(GridContours->item(r, 0));
}

void TFormInvariableSubParcel4::ButtonEditClick() {
    const int r = GridContours->currentRow();
    // No current row means nothing to edit. If a row is current but no column is, currentColumn
    // gives -1 and the max turns it into the first column.
    if (r >= 0)
        GridContours->editItem(GridContours->item(r, std::max(0, GridContours->currentColumn())));
}

void TFormInvariableSubParcel4::ButtonDeleteClick() {
    const int r = GridContours->currentRow();
    // The range is tested before the question, so the user is not asked to confirm when no row is
    // chosen.
    if (r < 0 || r >= FPage.Contours.size() || !ConfirmDelete(this))
        return;
    // Deletion goes by the contour's id, not by its position; the grid is then rebuilt so that
    // rows and contours match again.
    FPage.DeleteContour(FPage.Contours[r].Id);
    ShowContours();
}

// ---- new part ----

TFormNewSubParcel4::TFormNewSubParcel4(TNewSubParcel4Page& Page, QWidget* Parent)
    : TFormChildPage4(Page, Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormNewSubParcel4"));
    setWindowTitle(QStringLiteral("Образуемая часть участка"));
    QWidget* tab = AddTab(QStringLiteral("TabSheet1"), QStringLiteral("Образуемая часть участка"));
    auto* layout = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    // Here the part names its parcel itself, so the number has its own field and gets the focus
    // first; the designation below is what identifies the part in a list.
    EditZU = RowEdit(tab, Page.ZU);
    form->addRow(QStringLiteral("Кадастровый номер земельного участка"), EditZU);
    EditDefinition = IdentifyingEdit(tab, Page.Definition);
    form->addRow(QStringLiteral("Обозначение части земельного участка"), EditDefinition);
    CheckBoxRealty = Check(tab, "CheckBoxRealty", QStringLiteral("ЧЗУ сформирована под объект недвижимости"));
    // Carries clicks into the page only; the stored value is shown by UpdateControls.
    BindCheck(CheckBoxRealty, Page.Realty);
    form->addRow(CheckBoxRealty);
    AddAreaRow4(form, tab, Page.Area, EditArea, EditAreaInnc, QStringLiteral("Площадь"));
    layout->addLayout(form);
    layout->addWidget(Heading(QStringLiteral("Характеристика части"), tab));
    layout->addWidget(AddEncumbrance(tab, Page.Encumbrance), 1);
    // The encumbrance and geodata frames must both exist before the refresh at the end, which uses
    // them without a test.
    AddGeodataTab(QStringLiteral("TabSheet2"), Page.Geo);
    FFocusEdit = EditZU;
    PageControlMain->setCurrentIndex(0);
    UpdateControls();
}

void TFormNewSubParcel4::UpdateControls() {
    // The first pair fixes the element type for the rest. The area and its error are separate
    // fields, so each has its own entry.
    for (auto [edit, field] : {std::pair{EditZU, &FPage.ZU}, {EditDefinition, &FPage.Definition},
                               {EditArea, &FPage.Area.Area}, {EditAreaInnc, &FPage.Area.Innc}})
        ShowField(edit, *field);
    {
        const QSignalBlocker block(CheckBoxRealty);
        CheckBoxRealty->setChecked(FPage.Realty);
    }
    // The frames redraw from their own bound models, so no values are passed to them here.
    FrameEncumbrance->UpdateControls();
    FrameGeoInformation4->ShowTree();
}
