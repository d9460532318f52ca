/*
 * Connects the plan window to the schema-04 pages through one shared, stateless object. It turns
 * the node field name of a section into a fresh page state, delegates the widget for a state to
 * CreatePlan4Form, and offers two checks for saving. CheckPackage looks at the Package element in
 * the tree, while CheckWritten hands a finished file to the schema validation. Both checks report
 * by throwing, and both pass without looking when the plan is in template mode.
 */
#include "Plan4Pages.h"

#include "Annex4Pages.h"
#include "Cadastre4Services.h"
#include "Document4Page.h"
#include "Parcels4Model.h"
#include "PlanSchema.h"
#include "Specify4Model.h"
#include "Title4Page.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/Plan4Services.h"

namespace {

class TPlan4Pages final : public IPlan4Pages {
public:
    std::unique_ptr<TPageModel> CreateSection(const QString& Field) const override {
        // These five sections share one page class and differ in the string handed to its
        // constructor. The other sections each have a class of their own below.
        static const std::map<QString, QString> files = {
            {QStringLiteral("FSurveyNode"), QStringLiteral("Survey")},
            {QStringLiteral("FGeodesicSchemeNode"), QStringLiteral("Scheme_Geodesic_Plotting")},
            {QStringLiteral("FDispositionSchemeNode"), QStringLiteral("Scheme_Disposition_Parcels")},
            {QStringLiteral("FDiagramNode"), QStringLiteral("Diagram_Parcels_SubParcels")},
            {QStringLiteral("FAgreementNode"), QStringLiteral("Agreement_Document")},
        };
        if (const auto f = files.find(Field); f != files.end())
            return std::make_unique<TAppliedFile4Page>(f->second);
        if (Field == QLatin1String("FDocumentNode"))
            return std::make_unique<TDocument4Page>();
        if (Field == QLatin1String("FHeadNode"))
            return std::make_unique<TTitle4Page>();
        if (Field == QLatin1String("FInputDataNode"))
            return std::make_unique<TInputData4Page>();
        if (Field == QLatin1String("FConclusionNode"))
            return std::make_unique<TConclusion4Page>();
        if (Field == QLatin1String("FNodalSchemesNode"))
            return std::make_unique<TNodalPointSchemes4Page>();
        if (Field == QLatin1String("FFormParcelsNode"))
            return std::make_unique<TParcels4Page>();
        if (Field == QLatin1String("FNewSubParcelsNode"))
            return std::make_unique<TNewSubParcels4Page>();
        if (Field == QLatin1String("FSpecifyNode"))
            return std::make_unique<TSpecifyParcel4Page>();
        if (Field == QLatin1String("FApproximalNode"))
            return std::make_unique<TSpecifyParcelsApproximal4Page>();
        if (Field == QLatin1String("FAppendixNode"))
            return std::make_unique<TAppendix4Page>();
        // A field name that matches nothing above gives nullptr, so the caller has to test the
        // result.
        return nullptr;
    }
    TFormAbstract* CreateForm(TPageModel& Page, QWidget* Parent) const override {
        return CreatePlan4Form(Page, Parent);
    }
    void CheckPackage(TXmlNode Package, const TPageModel* Formation, const TSaveContext& Context) const override {
        // The cadastre refuses a plan whose package holds nothing: the user is told to add a parcel
        // rather than handed a file that looks saved.
        if (Context.TemplateMode || !Package)
            return;
        // Text and comment nodes do not count: a Package holding just white space is still treated
        // as empty.
        for (TXmlNode c = Package->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                return;
        const TChildList4& list = TParcels4Page::NewParcelList();
        EControlException e =
            EControlException::CreateFor(QStringLiteral("Grid") + list.Suffix, RequiredFieldMessage(list.Heading));
        // Formation is stored without being dereferenced here, so a null page passes through as a
        // null source.
        e.Source = Formation;
        throw e;
    }
    void CheckWritten(const QString& WrittenFile, const TBoundaryPlan& Plan, const TSaveContext& Context) const override {
        CheckPlan04FileAgainstSchema(WrittenFile, Plan, Context.TemplateMode);
    }
};

} // namespace

const IPlan4Pages& Plan4Pages() {
    static const TPlan4Pages pages;
    return pages;
}
