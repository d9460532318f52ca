/*
 * Builds the annex pages of the plan and holds the factory that picks the form for a page model.
 * Each form keeps a reference to its page and hands the page's lists to list boxes, so a refresh
 * only asks the boxes to show their rows again; the conclusion's text is copied by hand in both
 * directions. CreatePlan4Form is the entry point and also covers the parcel pages, whose child
 * lists use it for their own pages.
 */
#include "FormAnnex4.h"

#include "cadastre/ParcelPageParts.h"

#include "Document4Page.h"
#include "FormDocument4.h"
#include "FormParcels4.h"
#include "FormSpecify4.h"
#include "FormTitle4.h"
#include "Plan4Pages.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

QLabel* Heading(QWidget* Parent, const QString& Text) {
    return ParcelParts::Heading(Text, Parent);
}

// The map is built on the first call and kept. A section it lacks is shown under its own element
// name, so a new section still gets a heading, though not a Russian one.
QString SectionCaption(const QString& Section) {
    static const std::map<QString, QString> captions = {
        {QStringLiteral("Survey"), QStringLiteral("Сведения о выполненных измерениях и расчетах")},
        {QStringLiteral("Scheme_Geodesic_Plotting"), QStringLiteral("Схема геодезических построений")},
        {QStringLiteral("Scheme_Disposition_Parcels"), QStringLiteral("Схема расположения земельных участков")},
        {QStringLiteral("Diagram_Parcels_SubParcels"), QStringLiteral("Чертеж земельных участков и их частей")},
        {QStringLiteral("Agreement_Document"),
         QStringLiteral("Акт согласования местоположения границы земельного участка")},
    };
    const auto c = captions.find(Section);
    return c == captions.end() ? Section : c->second;
}

} // namespace

// The caption comes from outside because one page class serves several sections; it is used for
// both the window title and the heading.
TFormAppliedFile4::TFormAppliedFile4(TAppliedFile4Page& Page, const QString& Caption, QWidget* Parent)
    : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormAppliedFile4"));
    setWindowTitle(Caption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(this, Caption));
    layout->addWidget(new QLabel(QStringLiteral("Приложенные файлы с образами"), this));
    ImageList = new TImageListBox(FPage.Files, this);
    layout->addWidget(ImageList, 1);
}

TFormConclusion4::TFormConclusion4(TConclusion4Page& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormConclusion4"));
    setWindowTitle(QStringLiteral("Заключение кадастрового инженера"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(this, QStringLiteral("Заключение кадастрового инженера")));
    MemoConclusion = new QPlainTextEdit(this);
    MemoConclusion->setObjectName(QStringLiteral("MemoConclusion"));
    layout->addWidget(MemoConclusion, 1);
    // Every edit goes into the page at once, so the state is current without a separate step when
    // the form is left.
    connect(MemoConclusion, &QPlainTextEdit::textChanged, this,
            [this] { FPage.Text = MemoConclusion->toPlainText(); });
    UpdateControls();
}

void TFormConclusion4::UpdateControls() {
    // setPlainText emits textChanged; without the blocker, showing the text would run the handler
    // above and write it back into the page.
    const QSignalBlocker block(MemoConclusion);
    MemoConclusion->setPlainText(FPage.Text);
}

TFormInputData4::TFormInputData4(TInputData4Page& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormInputData4"));
    setWindowTitle(QStringLiteral("Исходные данные"));
    auto* layout = new QVBoxLayout(this);
    PageControlMain = new QTabWidget(this);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    // Puts a heading and a box on a new tab. The texts arrive as plain char literals with Cyrillic
    // letters, hence fromUtf8. The lambda captures by reference and is used only inside this
    // constructor.
    const auto tab = [&](const char* Caption, const char* HeadingText, QWidget* Box) {
        auto* sheet = new QWidget(PageControlMain);
        auto* l = new QVBoxLayout(sheet);
        l->addWidget(Heading(sheet, QString::fromUtf8(HeadingText)));
        // The box was created under the form; it moves to the sheet so that it is shown, hidden
        // and deleted together with its tab.
        Box->setParent(sheet);
        l->addWidget(Box, 1);
        PageControlMain->addTab(sheet, QString::fromUtf8(Caption));
    };
    Documents = new TDocumentListBox(FPage.Documents, {}, this);
    tab("Документы", "Документы, на основании которых подготовлен МП, и использованных при подготовке МП",
        Documents);
    Geodesic = new TTextGridBox(FPage.Geodesic, QStringLiteral("Geodesic"), this);
    tab("Геодезическая основа", "Геодезическая основа, использованная при подготовке межевого плана", Geodesic);
    Survey = new TTextGridBox(FPage.Survey, QStringLiteral("Survey"), this);
    tab("Средства измерения", "Средства измерения", Survey);
    Realty = new TTextGridBox(FPage.Realty, QStringLiteral("Realty"), this);
    tab("Объекты недвижимости",
        "Здания, сооружения, объекты незавершенного строительства на исходных или измененных ЗУ", Realty);
    SubParcels = new TTextGridBox(FPage.SubParcels, QStringLiteral("SubParcels"), this);
    tab("Части ЗУ", "Части исходных, измененных или уточняемых ЗУ", SubParcels);
    PageControlMain->setCurrentIndex(0);
    layout->addWidget(PageControlMain, 1);
}

// A grid added to the constructor has to be added to this list too, otherwise it keeps its old
// rows after the page is reloaded.
void TFormInputData4::UpdateControls() {
    Documents->ShowRows();
    for (TTextGridBox* b : {Geodesic, Survey, Realty, SubParcels})
        b->ShowRows();
}

// The points and the image files stand on one sheet without tabs; equal stretch factors share the
// height between them.
TFormNodalPointSchemes4::TFormNodalPointSchemes4(TNodalPointSchemes4Page& Page, QWidget* Parent)
    : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormNodalPointSchemes4"));
    setWindowTitle(QStringLiteral("Абрисы узловых точек границ земельных участков"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(this, QStringLiteral("Абрис узловых точек границ земельных участков")));
    Points = new TTextGridBox(FPage.Points, {}, this);
    layout->addWidget(Points, 1);
    layout->addWidget(Heading(this, QStringLiteral("Приложенные файлы с образами")));
    ImageList = new TImageListBox(FPage.Files, this);
    layout->addWidget(ImageList, 1);
}

void TFormNodalPointSchemes4::UpdateControls() {
    Points->ShowRows();
    ImageList->ShowRows();
}

TFormAppendix4::TFormAppendix4(TAppendix4Page& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormAppendix4"));
    setWindowTitle(QStringLiteral("Приложения"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(this, QStringLiteral("Приложения")));
    Documents = new TDocumentListBox(FPage.Documents, {}, this);
    layout->addWidget(Documents, 1);
}

// Tests the page's dynamic type link by link, and the first match wins, so a page class derived
// from another one in the chain must stand before its base. The form belongs to Parent and refers
// to Page, which therefore has to outlive it.
TFormAbstract* CreatePlan4Form(TPageModel& Page, QWidget* Parent) {
    if (auto* p = dynamic_cast<TDocument4Page*>(&Page))
        return new TFormDocument4(*p, Parent);
    if (auto* p = dynamic_cast<TTitle4Page*>(&Page))
        return new TFormTitle4(*p, Parent);
    // The only form here that needs a caption: a page whose FSectionName is "Survey" gets
    // "Сведения о выполненных измерениях и расчетах".
    if (auto* p = dynamic_cast<TAppliedFile4Page*>(&Page))
        return new TFormAppliedFile4(*p, SectionCaption(p->FSectionName), Parent);
    if (auto* p = dynamic_cast<TConclusion4Page*>(&Page))
        return new TFormConclusion4(*p, Parent);
    if (auto* p = dynamic_cast<TInputData4Page*>(&Page))
        return new TFormInputData4(*p, Parent);
    if (auto* p = dynamic_cast<TNodalPointSchemes4Page*>(&Page))
        return new TFormNodalPointSchemes4(*p, Parent);
    if (auto* p = dynamic_cast<TAppendix4Page*>(&Page))
        return new TFormAppendix4(*p, Parent);
    if (auto* p = dynamic_cast<TParcels4Page*>(&Page))
        return new TFormParcels4(*p, Parent);
    if (auto* p = dynamic_cast<TNewSubParcels4Page*>(&Page))
        return new TFormNewSubParcels4(*p, Parent);
    if (auto* p = dynamic_cast<TNewParcel4Page*>(&Page))
        return new TFormNewParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TChangeParcel4Page*>(&Page))
        return new TFormChangeParcel4(*p, Parent);
    // Mind the names: TFormSubParcel4Page is a page model although it starts with TForm, and its
    // form is TFormFormSubParcel4.
    if (auto* p = dynamic_cast<TFormSubParcel4Page*>(&Page))
        return new TFormFormSubParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TExistSubParcel4Page*>(&Page))
        return new TFormExistSubParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TInvariableSubParcel4Page*>(&Page))
        return new TFormInvariableSubParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TNewSubParcel4Page*>(&Page))
        return new TFormNewSubParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TSpecifyParcel4Page*>(&Page))
        return new TFormSpecifyParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TSpecifyParcelsApproximal4Page*>(&Page))
        return new TFormSpecifyParcelsApproximal4(*p, Parent);
    if (auto* p = dynamic_cast<TExistParcel4Page*>(&Page))
        return new TFormExistParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TExistEZ4Page*>(&Page))
        return new TFormExistEZ4(*p, Parent);
    if (auto* p = dynamic_cast<TNewEntryParcel4Page*>(&Page))
        return new TFormNewEntryParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TExistEZEntryParcel4Page*>(&Page))
        return new TFormExistEZEntryParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TSpecifyRelatedParcel4Page*>(&Page))
        return new TFormSpecifyRelatedParcel4(*p, Parent);
    if (auto* p = dynamic_cast<TSRPSubParcel4Page*>(&Page))
        return new TFormSRPSubParcel4(*p, Parent);
    // No form for this page type. Callers must expect null; TChildListHost4::CreateChildForm puts
    // a plain caption page in its place.
    return nullptr;
}
