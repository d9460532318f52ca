/*
 * Checks how the parcel pages of a boundary plan are filled, written to XML, read back and refused
 * when a field is wrong. Helpers fill a page with values that save without a failure, and a test
 * then spoils one field and compares either the XML text or the control and message of the
 * exception. Whole plans are built from a fixture and compared byte for byte with golden files,
 * then loaded and saved again. Everything depends on the global environment, which registers the
 * child page classes before the first test runs.
 */
#include "cadastre/BoundaryPlan.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Parcels4Model.h"
#include "cadastre4/PlanSchema.h"
#include "cadastre4/Specify4Model.h"
#include "cadastre4/Title4Page.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>

// A namespace of its own: the sources of this program are compiled together.
namespace parcels4_model_test {

// GoogleTest calls SetUp once, before the first test body. The plans are built inside test bodies
// and not in static objects, so the page classes are already registered when pages are added by
// class name. The classifier folder is set here as well, ahead of the first page that a test
// creates or loads.
class TParcels4Environment : public ::testing::Environment {
public:
    void SetUp() override {
        RegisterParcel4Children();
        RegisterSpecify4Children();
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    }
};
// The variable exists for its initializer, which runs before main and so before the tests start.
// GoogleTest takes ownership of the environment and deletes it, so the object must come from new
// and must not be deleted here.
[[maybe_unused]] const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TParcels4Environment);

// A file that cannot be opened gives an empty array, so a missing golden file shows up as a failed
// comparison and not as a crash.
QByteArray ReadAll(const QString& FileName) {
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Turns a refusal into one string, "control|message", so a test can compare the field to focus and
// the text shown in a single check. An action that succeeds gives an empty string. Other exception
// types are not caught and fail the test that called it.
QString Failure(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EControlException& e) {
        return e.ControlName + QLatin1Char('|') + e.Message();
    }
    return {};
}

// Saves one page under a root named R and cuts off the XML declaration, so tests can search the
// bare text. A page that writes nothing leaves "<R/>". A page that refuses to save throws through
// this function, which is why callers wrap it in Failure when they expect an error.
QString Written(TPageModel& Page, bool Template = false) {
    TXmlDocument out(QStringLiteral("R"));
    TSaveContext c;
    c.TemplateMode = Template;
    Page.SaveToXml(out.Root(), c);
    const QByteArray b = out.ToBytes();
    return QString::fromUtf8(b.mid(b.indexOf("<R")).trimmed());
}

// A square contour in the plan's first coordinate system, as the geodata frame reads it.
void SetSquare(Geo04::TGeodataModel& Geo, int Shift) {
    // Shift moves the contour along X only. With 100 the points are (100.00, 0.00), (100.50,
    // 10.25), (100.00, 20.00) and the first one again, under the same point number 1, which closes
    // the contour. Different shifts let the golden text show which contour belongs to which page.
    const QString s = QString::number(Shift);
    const TXmlDocument d = TXmlDocument::Parse(
        QStringLiteral(R"(<Host><Entity_Spatial Ent_Sys="ID_1"><Spatial_Element>)"
                       R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
                       R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.50" Y="10.25" Num_Geopoint="2"/></Spelement_Unit>)"
                       R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="20.00" Num_Geopoint="3"/></Spelement_Unit>)"
                       R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="%1.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
                       R"(</Spatial_Element></Entity_Spatial></Host>)")
            .arg(s)
            .toUtf8());
    Geo.LoadFromXml(d.Root());
}

// Init is given the list of kinds before the name is set, and the name is the only field filled
// here. Anything else in the encumbrance is what Init left in it.
TEncumbrance4 Servitude() {
    TEncumbrance4 e;
    e.Init(Encumbrance4Kinds());
    e.Name.Text = QStringLiteral("Сервитут прохода");
    return e;
}

// The row is read from XML by the loader instead of being filled by hand. The result is
// dereferenced without a check, so the text must stay one that the loader accepts.
TDocumentRow CategoryDocument() {
    const TXmlDocument d = TXmlDocument::Parse(
        "<DocCategory><Code_Document>558401020300</Code_Document><Name>Постановление</Name>"
        "<Number>15</Number><Date>2014-01-20</Date></DocCategory>");
    return *LoadDocumentRow(d.Root());
}

// Gives a new parcel that saves without a failure, so a test that changes one field afterwards
// knows that field caused the error. The number lists use uneven spacing around the commas, and
// the access list has a designation before a cadastral number, which exercises the splitting and
// the reordering on save.
void FillNewParcel(TNewParcel4Page& P, const QString& Definition) {
    P.Block.Text = QStringLiteral("50:01:0000001");
    P.SetIdentifyingText(Definition);
    P.PrevNumbers.Text = QStringLiteral("50:01:0000001:1 , 50:01:0000001:2");
    P.ProvNumbers.Text = QStringLiteral(":ЗУ1, 50:01:0000001:7");
    P.InnerNumbers.Text = QStringLiteral("50:01:0000001:100");
    P.Area.Area.Text = QStringLiteral("1200");
    P.Area.Innc.Text = QStringLiteral("12");
    P.Address.FOKATO = QStringLiteral("46421000000");
    P.Address.FKLADR = QStringLiteral("5000000000000");
    P.Address.FRegion = QStringLiteral("50");
    P.Address.FOther = QStringLiteral("д. Липки, уч. 5");
    P.DocCategory = CategoryDocument();
    P.NaturalObject = true;
    // The code is taken by its place in the list: index 3 gives 234003000000, and ForestUseIndexOf
    // turns that code back into 3.
    P.ForestUseCode = TNewParcel4Page::ForestUseCodeOf(3);
    P.ForestCategory.Text = QStringLiteral("леса зеленых зон");
    P.UtilizationCode = QStringLiteral("141001000000");
    P.ByDoc.Text = QStringLiteral("для садоводства");
    SetSquare(P.Geo(), 100);
    P.MinArea.Text = QStringLiteral("600");
    P.MaxArea.Text = QStringLiteral("2500");
    P.Note.Text = QStringLiteral("Примечание");
}

// Works on the base class that existing and formed parts share, so both kinds get the same fields.
// The meaning of Definition depends on the page: an existing part takes a record number such as
// "2", a formed one a designation such as ":3/чзу1".
void FillGeoPart(TGeoSubParcel4Base& P, const QString& Definition, int Shift) {
    P.SetIdentifyingText(Definition);
    P.Realty = true;
    P.Area.Area.Text = QStringLiteral("50");
    P.Area.Innc.Text = QStringLiteral("3");
    P.Encumbrance() = Servitude();
    SetSquare(P.Geo(), Shift);
}

// The page is made by class name and then cast by reference, so a class name that gives another
// type throws std::bad_cast at once. Accuracy is left to the caller because it is optional for
// these parts. The returned reference points to a page held in S.Children and is valid only while
// that page stays there.
TNewSubParcel4Page& AddNewSubParcel(TNewSubParcels4Page& S, const QString& Definition, const QString& Innc) {
    auto& p = dynamic_cast<TNewSubParcel4Page&>(
        *S.Children.Add(TNewSubParcels4Page::NewSubParcelList(), QStringLiteral("TFormNewSubParcel4")));
    p.ZU.Text = QStringLiteral("50:01:0000001:3");
    p.SetIdentifyingText(Definition);
    p.Area.Area.Text = QStringLiteral("40");
    p.Area.Innc.Text = Innc;
    p.Encumbrance() = Servitude();
    SetSquare(p.Geo(), 300);
    return p;
}

// The received plan with its title, documents and drawings, and no parcel of its own.
std::unique_ptr<TBoundaryPlan> ReceivedPlanWithoutParcels() {
    auto plan = TBoundaryPlan::Open(QStringLiteral(PLAN04_FIXTURE), &Plan4Pages());
    // The fixture's own parcels are dropped so that the golden text holds just the parcels the
    // builders add.
    dynamic_cast<TParcels4Page&>(*plan->Section(QStringLiteral("FFormParcelsNode"))).Children.Clear();
    return plan;
}

// The filled plan of the golden file: a new parcel with a formed part, a changed parcel with
// parts of the three kinds (added unchanged, existing, formed), an adjacent parcel kept as read
// and a second new parcel added after it.
std::unique_ptr<TBoundaryPlan> ParcelsPlan() {
    auto plan = ReceivedPlanWithoutParcels();
    auto& formation = dynamic_cast<TParcels4Page&>(*plan->Section(QStringLiteral("FFormParcelsNode")));
    formation.MethodCode = QStringLiteral("4");
    auto& first = dynamic_cast<TNewParcel4Page&>(
        *formation.Children.Add(TParcels4Page::NewParcelList(), QStringLiteral("TFormNewParcel4")));
    FillNewParcel(first, QStringLiteral(":ЗУ1"));
    FillGeoPart(dynamic_cast<TFormSubParcel4Page&>(
                    *first.Parts.Add(TNewParcel4Page::SubParcelList(), QStringLiteral("TFormFormSubParcel4"))),
                QStringLiteral(":ЗУ1/чзу1"), 110);

    // Added second but written after both new parcels, because saving groups the children by kind.
    // Its parts are likewise added as unchanged, existing, formed and written as formed, existing,
    // unchanged.
    auto& changed = dynamic_cast<TChangeParcel4Page&>(
        *formation.Children.Add(TParcels4Page::ChangeParcelList(), QStringLiteral("TFormChangeParcel4")));
    changed.Block.Text = QStringLiteral("50:01:0000001");
    changed.SetIdentifyingText(QStringLiteral("50:01:0000001:3"));
    changed.ProvNumbers.Text = QStringLiteral("проход по земельному участку общего пользования");
    changed.InnerNumbers.Text = QStringLiteral("50:01:0000001:101,50:01:0000001:102");
    // The numbers to delete are written only when this flag is set; without it the DeleteNumbers
    // text below would stay out of the file. That list is separated by a space, where the other
    // lists here use commas.
    changed.EZ = true;
    changed.DeleteNumbers.Text = QStringLiteral("50:01:0000001:4 50:01:0000001:5");
    changed.Note.Text = QStringLiteral("Изменяемый");
    auto& invariable = dynamic_cast<TInvariableSubParcel4Page&>(
        *changed.AddPart(QStringLiteral("TFormInvariableSubParcel4")));
    invariable.SetIdentifyingText(QStringLiteral("7"));
    invariable.Area.Area.Text = QStringLiteral("300");
    invariable.Encumbrance() = Servitude();
    // One area is typed with a comma and the other with a point, and both must reach the file with
    // a point. Together they make up the part's area: 120.5 + 179.5 = 300. The second contour has
    // no accuracy, which is allowed.
    invariable.AddContour({0, QStringLiteral("7(1)"), QStringLiteral("120,5"), QStringLiteral("4")});
    invariable.AddContour({0, QStringLiteral("7(2)"), QStringLiteral("179.5"), {}});
    FillGeoPart(dynamic_cast<TExistSubParcel4Page&>(*changed.AddPart(QStringLiteral("TFormExistSubParcel4"))),
                QStringLiteral("2"), 120);
    FillGeoPart(dynamic_cast<TFormSubParcel4Page&>(*changed.AddPart(QStringLiteral("TFormFormSubParcel4"))),
                QStringLiteral(":3/чзу1"), 130);

    // The adjacent parcel, as read from a file.
    const TXmlDocument related = TXmlDocument::Parse(
        "<SpecifyRelatedParcel CadastralNumber=\"50:01:0000001:9\"><ChangeBorder><OldOrdinate X=\"1.5\" "
        "Y=\"2.5\" Ord_Nmb=\"1\"/></ChangeBorder></SpecifyRelatedParcel>");
    // Loaded from XML instead of being filled. The Ord_Nmb attribute on its ordinate is there to
    // be dropped on save, which the golden test checks.
    formation.Children.Load(TParcels4Page::SpecifyRelatedParcelList(), QStringLiteral("TFormSpecifyRelatedParcel4"),
                            related.Root());

    // Added last, so its index in the tree is 3, while in the file it is the second NewParcel,
    // ahead of the changed parcel. The order check and the schema fault test both rely on this
    // difference; adding it earlier would leave them nothing to prove.
    auto& second = dynamic_cast<TNewParcel4Page&>(
        *formation.Children.Add(TParcels4Page::NewParcelList(), QStringLiteral("TFormNewParcel4")));
    FillNewParcel(second, QStringLiteral(":ЗУ2"));
    // The optional pieces are taken away again, so one golden file covers a new parcel both with
    // and without the natural object, the category document and the utilization code.
    second.NaturalObject = false;
    second.DocCategory.reset();
    second.UtilizationCode.clear();
    SetSquare(second.Geo(), 200);
    return plan;
}

// The plan of the second golden file: the received plan forming two parts of a parcel and nothing
// else (the state's schema lets a package hold one kind of works).
std::unique_ptr<TBoundaryPlan> NewPartsPlan() {
    auto plan = ReceivedPlanWithoutParcels();
    auto& parts = dynamic_cast<TNewSubParcels4Page&>(*plan->Section(QStringLiteral("FNewSubParcelsNode")));
    // One part has an accuracy and the other has none, so the golden file covers both forms.
    AddNewSubParcel(parts, QStringLiteral("50:01:0000001:3/чзу1"), QStringLiteral("2"));
    AddNewSubParcel(parts, QStringLiteral("50:01:0000001:3/чзу2"), {});
    return plan;
}

// The state's schema's verdict: empty when the plan validates.
QString SchemaFault(const QByteArray& Plan) {
    // The fault's line and message go into the text, so a failing comparison prints where the plan
    // breaks the schema.
    const std::optional<TSchemaFault> f = ValidatePlan04(Plan);
    return f ? QStringLiteral("line %1: %2").arg(f->Line).arg(f->Message) : QString();
}

QByteArray ToXml(const TBoundaryPlan& Plan) {
    TSaveContext c;
    return Plan.ToXml(c);
}

// Lists direct children only, in document order and with repeats kept, so two new parcels give
// "NewParcel" twice. The tests can therefore check order and number together.
QStringList ChildNames(TXmlNode Node) {
    QStringList out;
    for (TXmlNode c : Xml::Children(Node))
        out << Xml::Name(c);
    return out;
}

// Each plan goes through three checks: the saved bytes equal the golden file, the schema accepts
// them, and loading and saving them again gives the same bytes. The third catches a field that is
// written but not read back, since the second plan starts empty and knows only what the XML told
// it.
TEST(Parcels4Plan, GoldenSaveLoadSaveIsIdentical) {
    const struct {
        const char* File;
        std::unique_ptr<TBoundaryPlan> Plan;
    } goldens[] = {{"parcels04.xml", ParcelsPlan()}, {"newparts04.xml", NewPartsPlan()}};
    // Taken by reference because the entries own their plans through unique_ptr and cannot be
    // copied. The first plan is used again after the loop.
    for (const auto& g : goldens) {
        SCOPED_TRACE(g.File);
        const QByteArray first = ToXml(*g.Plan);
        const QString golden = QStringLiteral(PARCELS4_FIXTURES "/") + QString::fromLatin1(g.File);
        // With this variable set, the current output replaces the golden file before the
        // comparison, which then compares the output with itself. Look through the changed file,
        // then run again without the variable to get a real check.
        if (qEnvironmentVariableIsSet("TERRAVOX_WRITE_GOLDEN")) {
            // The file object lives only inside this block, so it is closed and its data flushed
            // before ReadAll opens the same path below.
            QFile f(golden);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(first);
        }
        EXPECT_EQ(first, ReadAll(golden));
        EXPECT_EQ(SchemaFault(first), QString());

        const TXmlDocument doc = TXmlDocument::Parse(first);
        TBoundaryPlan loaded(4, &Plan4Pages());
        loaded.LoadFrom(doc.Root());
        EXPECT_EQ(ToXml(loaded), first);
    }

    // The state's schema's order, whatever the order the pages were added in: new parcels, changed,
    // adjacent; formed, existing, unchanged parts; cadastral numbers before designations.
    const TXmlDocument doc = TXmlDocument::Parse(ToXml(*goldens[0].Plan));
    const TXmlNode package = Xml::Child(doc.Root(), QStringLiteral("Package"));
    EXPECT_EQ(ChildNames(package), (QStringList{"FormParcels"}));
    const TXmlNode formParcels = Xml::Child(package, QStringLiteral("FormParcels"));
    EXPECT_EQ(ChildNames(formParcels),
              (QStringList{"NewParcel", "NewParcel", "ChangeParcel", "SpecifyRelatedParcel"}));
    EXPECT_EQ(ChildNames(Xml::Child(Xml::Child(formParcels, QStringLiteral("ChangeParcel")),
                                    QStringLiteral("SubParcels"))),
              (QStringList{"FormSubParcel", "ExistSubParcel", "InvariableSubParcel"}));
    // Typed as ":ЗУ1, 50:01:0000001:7", the list comes out with the cadastral number first and the
    // designation second.
    EXPECT_EQ(ChildNames(Xml::Child(Xml::Child(formParcels, QStringLiteral("NewParcel")),
                                    QStringLiteral("Providing_Pass_CadastralNumbers"))),
              (QStringList{"CadastralNumber", "Definition"}));
    // The adjacent parcel was read with a number on its ordinate, which the schema has not.
    EXPECT_FALSE(Xml::HasAttr(Xml::Child(Xml::Child(Xml::Child(formParcels, QStringLiteral("SpecifyRelatedParcel")),
                                                    QStringLiteral("ChangeBorder")),
                                         QStringLiteral("OldOrdinate")),
                              QStringLiteral("Ord_Nmb")));
    // Loaded children come in the file's order, with their kinds and captions.
    TBoundaryPlan loaded(4, &Plan4Pages());
    loaded.LoadFrom(doc.Root());
    auto& formation = dynamic_cast<TParcels4Page&>(*loaded.Section(QStringLiteral("FFormParcelsNode")));
    QStringList captions;
    for (const auto& c : formation.Children.Items())
        captions << c->ClassName() + QLatin1Char(' ') + c->Caption();
    // The second new parcel, last in the original tree, now stands second: a loaded tree follows
    // the file, so the order in which pages were added does not survive a save.
    EXPECT_EQ(captions, (QStringList{"TFormNewParcel4 :ЗУ1", "TFormNewParcel4 :ЗУ2", "TFormChangeParcel4 50:01:0000001:3",
                                     "TFormSpecifyRelatedParcel4 50:01:0000001:9"}));
}

// A fault the state's schema finds in a parcel is named on that parcel's page, found by its place
// among the written parcels (new ones first), not among the pages in the order they were added.
TEST(Parcels4Plan, SchemaFaultOfAParcelWrittenOutOfTreeOrderIsNamedOnItsPage) {
    // The checker has to turn a place in the written XML into a page. The faulty parcel is the
    // second element written, yet index 1 in the tree is the changed parcel, so using the written
    // place as a tree index would blame the wrong page. The right answer is tree index 3.
    auto plan = ParcelsPlan();
    auto& formation = dynamic_cast<TParcels4Page&>(*plan->Section(QStringLiteral("FFormParcelsNode")));
    auto& second = dynamic_cast<TNewParcel4Page&>(*formation.Children.PageAt(3));
    ASSERT_EQ(second.Caption(), QStringLiteral(":ЗУ2"));
    second.Address.FOKATO = QStringLiteral("464210000001"); // one digit too many
    try {
        CheckPlan04AgainstSchema(ToXml(*plan), *plan, false);
        ADD_FAILURE() << "valid";
    } catch (const EControlException& e) {
        // The user sees the control and a plain message about the address, Source gives the page
        // to open, and the schema's own element name is kept in Details only.
        EXPECT_EQ(e.ControlName + QLatin1Char('|') + e.Message(),
                  QStringLiteral("EditAddress|Недопустимое значение поля \"Адрес\""));
        EXPECT_EQ(e.Source, &second);
        EXPECT_TRUE(e.Details.contains(QStringLiteral("Code_OKATO"))) << e.Details.toStdString();
    }
}

// The check reads the written plan a piece at a time: in a plan far larger than one piece the whole
// of it is read (a valid plan passes), and a fault in its last parcel is named on that parcel's page.
TEST(Parcels4Plan, TheSchemaCheckReadsALargePlanToItsEnd) {
    auto plan = ParcelsPlan();
    auto& formation = dynamic_cast<TParcels4Page&>(*plan->Section(QStringLiteral("FFormParcelsNode")));
    TNewParcel4Page* last = nullptr;
    // Adds 298 parcels to the two new ones already there, numbered on from 3. The last pointer
    // kept is the page that is written as the final NewParcel, so its fault lies far into the
    // text.
    for (int i = 3; i <= 300; ++i) {
        last = dynamic_cast<TNewParcel4Page*>(
            formation.Children.Add(TParcels4Page::NewParcelList(), QStringLiteral("TFormNewParcel4")));
        FillNewParcel(*last, QStringLiteral(":ЗУ%1").arg(i));
    }
    const QByteArray valid = ToXml(*plan);
    // Guards the premise of the test: if parcels became shorter and the plan fell under 512 KiB,
    // the test would stop here instead of passing on a plan too small to prove anything.
    ASSERT_GT(valid.size(), 512 * 1024);
    EXPECT_NO_THROW(CheckPlan04AgainstSchema(valid, *plan, false));
    // Only the page changes; the bytes saved earlier in valid stay as they were and are used again
    // for the check of the shortened text.
    last->Address.FOKATO = QStringLiteral("464210000001"); // one digit too many
    try {
        CheckPlan04AgainstSchema(ToXml(*plan), *plan, false);
        ADD_FAILURE() << "valid";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Source, last);
        EXPECT_TRUE(e.Details.contains(QStringLiteral("Code_OKATO"))) << e.Details.toStdString();
    }
    // Cut short, the text is no plan.
    EXPECT_THROW(CheckPlan04AgainstSchema(valid.left(valid.size() - 20), *plan, false), ETerravox);
}

// The input has one part before the specified parcel and one after it. Loading must gather both
// into the same section in file order, a then b, and saving must write them together, after
// SpecifyParcel and before SpecifyParcelsApproximal.
TEST(Parcels4Plan, PartsLandBetweenTheSpecifiedParcelAndTheApproximalOnes) {
    const TXmlDocument doc = TXmlDocument::Parse(
        "<STD_MP><eDocument Version=\"04\"/><Package><NewSubParcel Definition=\"a\"/><SpecifyParcel>"
        "<SpecifyRelatedParcel CadastralNumber=\"50:01:1:3\"><DeleteAllBorder><OldOrdinate X=\"1\" Y=\"2\"/>"
        "</DeleteAllBorder></SpecifyRelatedParcel></SpecifyParcel><NewSubParcel Definition=\"b\"/>"
        "<SpecifyParcelsApproximal><ExistParcel CadastralNumber=\"50:01:1:4\"/></SpecifyParcelsApproximal></Package></STD_MP>");
    TBoundaryPlan plan(4, &Plan4Pages());
    plan.LoadFrom(doc.Root());
    auto& parts = dynamic_cast<TNewSubParcels4Page&>(*plan.Section(QStringLiteral("FNewSubParcelsNode")));
    ASSERT_EQ(parts.Children.Count(), 2);
    EXPECT_EQ(parts.Children.Items()[0]->Caption(), QStringLiteral("a"));
    EXPECT_EQ(parts.Children.Items()[1]->Caption(), QStringLiteral("b"));
    // The pages read from this short text lack most of their fields, so the plan is saved as a
    // template, which tolerates such gaps.
    TSaveContext c;
    c.TemplateMode = true;
    // A template names its client too.
    dynamic_cast<TTitle4Page&>(*plan.Section(QStringLiteral("FHeadNode"))).Clients.Append();
    dynamic_cast<TTitle4Page&>(*plan.Section(QStringLiteral("FHeadNode"))).Clients.Post();
    // Geodata is the exception to that tolerance: parts without it are refused in template mode
    // too, so each one gets a contour before the save.
    for (const auto& p : parts.Children.Items())
        SetSquare(dynamic_cast<TNewSubParcel4Page&>(*p).Geo(), 1);
    auto& approximal = dynamic_cast<TSpecifyParcelsApproximal4Page&>(*plan.Section(QStringLiteral("FApproximalNode")));
    SetSquare(dynamic_cast<TExistParcel4Page&>(*approximal.Children.Items()[0]).Geo(), 2);
    const TXmlDocument out = TXmlDocument::Parse(plan.ToXml(c));
    EXPECT_EQ(ChildNames(Xml::Child(out.Root(), QStringLiteral("Package"))),
              (QStringList{"SpecifyParcel", "NewSubParcel", "NewSubParcel", "SpecifyParcelsApproximal"}));
}

// The page checks nothing of its own: a method missing or outside the list is no item, and
// saving with a child writes "0" for it, in a template as in a plan.
TEST(Parcels4Formation, MethodOutsideTheListIsWrittenAsZero) {
    // Read is the attribute text as found in the file and Written the value expected after a save.
    // The value is normalized as a number, so "03" becomes "3" and "00" becomes "0". Of the
    // numbers tried, 1, 3 and 6 are kept while 7 and -1 fall outside the list and become "0", as
    // does text that is no number.
    struct TCase {
        const char* Read; // attribute as read; nullptr: none
        const char* Written;
    };
    const TCase cases[] = {{nullptr, "0"}, {"", "0"},  {"0", "0"},  {"00", "0"},  {"03", "3"},
                           {"1", "1"},     {"6", "6"}, {"7", "0"},  {"-1", "0"},  {"abc", "0"}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Read ? k.Read : "(none)");
        const QString attr = k.Read ? QStringLiteral(" Method=\"%1\"").arg(QString::fromUtf8(k.Read)) : QString();
        // The changed parcel is needed because a page without children writes nothing at all, and
        // then there would be no Method to look at.
        const TXmlDocument d = TXmlDocument::Parse(
            QStringLiteral("<FormParcels%1><ChangeParcel CadastralNumber=\"50:01:1:1\"><CadastralBlock>50:01:1"
                           "</CadastralBlock></ChangeParcel></FormParcels>")
                .arg(attr)
                .toUtf8());
        TParcels4Page page;
        page.LoadFromXml(d.Root());
        ASSERT_EQ(page.Children.Count(), 1);
        const QString written = QStringLiteral("Method=\"%1\"").arg(QString::fromUtf8(k.Written));
        EXPECT_TRUE(Written(page).contains(written)) << Written(page).toStdString();
        EXPECT_TRUE(Written(page, true).contains(written));
    }
}

// A part hangs under a parcel, which hangs under the page. FindDeep, called at the top, must reach
// the part through its parent, and removing the parcel must make the part unreachable as well.
TEST(Parcels4Formation, NothingWithoutChildrenAndDeleteTakesTheParts) {
    TParcels4Page page;
    EXPECT_EQ(Written(page), QStringLiteral("<R/>"));
    TChildPage4* parcel = page.Children.Add(TParcels4Page::NewParcelList(), QStringLiteral("TFormNewParcel4"));
    TChildPage4* part = parcel->Children()->Add(TNewParcel4Page::SubParcelList(), QStringLiteral("TFormFormSubParcel4"));
    // The id is copied before the parcel is removed, because the part goes with its parent and its
    // pointer must not be used afterwards.
    const int partId = part->Id;
    EXPECT_EQ(page.Children.FindDeep(partId), part);
    EXPECT_NE(parcel->Id, partId);
    page.Children.Remove(parcel->Id);
    EXPECT_EQ(page.Children.FindDeep(partId), nullptr);
    EXPECT_EQ(Written(page), QStringLiteral("<R/>"));
    // The adjacent parcel's page is the one of the refinement pages.
    EXPECT_NE(dynamic_cast<TSpecifyRelatedParcel4Page*>(page.Children.Add(
                  TParcels4Page::SpecifyRelatedParcelList(), QStringLiteral("TFormSpecifyRelatedParcel4"))),
              nullptr);
}

// Placeholder is the caption of a page whose text was never set, Empty the caption after a text
// was set and cleared again. They agree except for the existing part, which starts with the
// placeholder for a missing number and ends with the one for a missing designation.
TEST(Parcels4Formation, CaptionsFollowTheIdentifyingEdit) {
    struct TCase {
        const char* Class;
        const TChildList4& List;
        const char* Placeholder;
        const char* Empty;
    };
    const TCase cases[] = {
        {"TFormNewParcel4", TParcels4Page::NewParcelList(), "<нет обозначения>", "<нет обозначения>"},
        {"TFormChangeParcel4", TParcels4Page::ChangeParcelList(), "<нет кадастрового номера>",
         "<нет кадастрового номера>"},
        {"TFormExistSubParcel4", TChangeParcel4Page::SubParcelList(), "<нет учетного номера>", "<нет обозначения>"},
        {"TFormInvariableSubParcel4", TChangeParcel4Page::SubParcelList(), "<нет учетного номера>",
         "<нет учетного номера>"},
        {"TFormNewSubParcel4", TNewSubParcels4Page::NewSubParcelList(), "<нет обозначения>", "<нет обозначения>"},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Class);
        TChildPages4 pages;
        TChildPage4* p = pages.Add(k.List, QString::fromLatin1(k.Class));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Caption(), QString::fromUtf8(k.Placeholder));
        // The caption is also available as a row field under the name held in the page's kind, and
        // the two must agree.
        EXPECT_EQ(p->RowField(p->Kind->CaptionField), QString::fromUtf8(k.Placeholder));
        p->SetIdentifyingText(QStringLiteral("12"));
        EXPECT_EQ(p->Caption(), QStringLiteral("12"));
        p->SetIdentifyingText({});
        EXPECT_EQ(p->Caption(), QString::fromUtf8(k.Empty));
    }
}

TEST(Parcels4NewParcel, AreaChecks) {
    const QString format = QStringLiteral("EditArea|Неверный формат числа в поле \"Уточненная площадь\". "
                                          "Требуется целое положительное число");
    struct TCase {
        const char* Area;
        const char* Innc;
        QString Failure;
    };
    // The area must be a whole number above zero: "12.5" and "12,5" are both refused, while "010"
    // passes despite its leading zero. Empty or blank text gives the message for a missing value,
    // other bad text the one for a wrong format. The accuracy cases keep the area at "10", so only
    // the accuracy can be the cause.
    const TCase cases[] = {
        {"0", "1", format},
        {"-5", "1", format},
        {"12.5", "1", format},
        {"12,5", "1", format},
        {"abc", "1", format},
        // A blank area is no area, as an empty one.
        {"  ", "1", QStringLiteral("EditArea|Не указано значение обязательного поля \"Уточненная площадь\"")},
        {"", "1", QStringLiteral("EditArea|Не указано значение обязательного поля \"Уточненная площадь\"")},
        {"10", "", QStringLiteral("EditAreaInnc|Не указано значение обязательного поля \"Погрешность\"")},
        {"10", "x", QStringLiteral("EditAreaInnc|Неверный формат числа в поле \"Погрешность\". "
                                   "Требуется целое положительное число")},
        {"010", "1", {}},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Area);
        TNewParcel4Page p;
        FillNewParcel(p, QStringLiteral(":ЗУ1"));
        p.Area.Area.Text = QString::fromUtf8(k.Area);
        p.Area.Innc.Text = QString::fromUtf8(k.Innc);
        EXPECT_EQ(Failure([&] { Written(p); }), k.Failure);
    }
}

TEST(Parcels4NewParcel, ListsForestAndTheRequiredParts) {
    TNewParcel4Page p;
    FillNewParcel(p, QStringLiteral(":ЗУ1"));
    const QString xml = Written(p);
    EXPECT_TRUE(xml.contains(QStringLiteral("<Prev_CadastralNumbers><CadastralNumber>50:01:0000001:1</CadastralNumber>"
                                            "<CadastralNumber>50:01:0000001:2</CadastralNumber></Prev_CadastralNumbers>")));
    // Typed designation first, written after the number: the state's schema's order.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Providing_Pass_CadastralNumbers><CadastralNumber>50:01:0000001:7"
                                            "</CadastralNumber><Definition>:ЗУ1</Definition>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ForestUse>234003000000</ForestUse>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("SubParcels")));
    EXPECT_EQ(TNewParcel4Page::ForestUseIndexOf(QStringLiteral("234003000000")), 3);

    // Text that is neither a number nor a designation goes into a single Other element, with the
    // outer spaces trimmed.
    p.ProvNumbers.Text = QStringLiteral(" проезд ");
    // The forest code is still set on the page, but without this flag the whole natural object,
    // ForestUse included, stays out of the file.
    p.NaturalObject = false;
    const QString other = Written(p);
    EXPECT_TRUE(other.contains(QStringLiteral("<Providing_Pass_CadastralNumbers><Other>проезд</Other>")));
    EXPECT_FALSE(other.contains(QStringLiteral("NaturalObject")));
    EXPECT_FALSE(other.contains(QStringLiteral("ForestUse")));

    p.Geo().Clear();
    EXPECT_EQ(Failure([&] { Written(p); }),
              QStringLiteral("FrameGeoInformation4|По участку должна быть заполнена геоинформация."));
    // The geodata is still missing here, yet the address is what gets reported. So the address is
    // checked first, and moving the geodata check ahead of it would change which error the user
    // sees.
    p.Address.Clear();
    EXPECT_EQ(Failure([&] { Written(p); }), QStringLiteral("EditAddress|Не указано значение обязательного поля \"Адрес\""));
}

TEST(Parcels4NewParcel, UnknownCodesAndAMissingCategoryStayAsRead) {
    // The @ marks the place of the utilization code. Each use replaces it in a copy, so the same
    // text serves for a code the classifier lacks and for one it has.
    const QByteArray parcel =
        "<NewParcel Definition=\":ЗУ1\"><CadastralBlock>50:01:1</CadastralBlock><Area><Area>5</Area><Unit>055</Unit>"
        "<Innccuracy>1</Innccuracy></Area><Category Category=\"003999000000\"/><NaturalObject>"
        "<Name>233001000000</Name><ForestUse>234009000000</ForestUse><Type_ProtectiveForest/></NaturalObject>"
        "<Utilization Utilization=\"@\"/></NewParcel>";
    // The kind of use is read by its field: a code its classifier lacks refuses the plan by place.
    {
        const TXmlDocument d = TXmlDocument::Parse(QByteArray(parcel).replace("@", "141999000000"));
        TNewParcel4Page p;
        try {
            p.LoadFromXml(d.Root());
            ADD_FAILURE() << "read";
        } catch (const ETerravox& e) {
            // The message must lead to the place in the file: the element with its designation,
            // the path to the attribute, then the field's caption. The caption comes from the
            // field table, so rewording it there does not break this test.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("NewParcel \":ЗУ1\"/Utilization/@Utilization: «%1»")
                                                   .arg(Utilization4Fields().Fields[0].Caption)))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("141999000000"))) << e.Message().toStdString();
        }
    }
    const TXmlDocument d = TXmlDocument::Parse(QByteArray(parcel).replace("@", "141001000000"));
    TNewParcel4Page p;
    p.LoadFromXml(d.Root());
    // Category and forest use are kept as raw codes even when the list has no such entry.
    // ForestUseIndexOf gives -1 for 234009000000, but the code itself is stored and written back,
    // so saving does not lose what was read.
    EXPECT_EQ(p.CategoryCode, QStringLiteral("003999000000"));
    EXPECT_EQ(p.ForestUseCode, QStringLiteral("234009000000"));
    EXPECT_EQ(TNewParcel4Page::ForestUseIndexOf(p.ForestUseCode), -1);
    EXPECT_EQ(p.UtilizationCode, QStringLiteral("141001000000"));
    SetSquare(p.Geo(), 1);
    const QString xml = Written(p, true);
    EXPECT_TRUE(xml.contains(QStringLiteral("Category=\"003999000000\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ForestUse>234009000000</ForestUse>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("Utilization=\"141001000000\"")));

    // A file without Category gets none rather than the first of the list.
    const TXmlDocument bare = TXmlDocument::Parse("<NewParcel Definition=\":ЗУ1\"/>");
    TNewParcel4Page q;
    // A fresh page starts with a category already chosen. Loading has to clear it when the file
    // has none, or the next save would add a category that the file never had.
    EXPECT_FALSE(q.CategoryCode.isEmpty());
    q.LoadFromXml(bare.Root());
    EXPECT_TRUE(q.CategoryCode.isEmpty());
    EXPECT_TRUE(q.Address.IsBlank());
}

TEST(Parcels4Parts, ExistingPartIdentifier) {
    struct TCase {
        const char* Text;
        QString Expected; // the attribute written, or the failure
    };
    const QString hint = QStringLiteral("Учетный номер ЧЗУ или кадастровый номер входящего в состав ЕЗ участка");
    // The form of the text decides the attribute: a plain number such as "12" is a record number,
    // and a cadastral number with colons names an entry parcel. Anything else is judged as a
    // number, so "abc" and "0" get the format message and an empty text the missing value message.
    const TCase cases[] = {
        {"12", QStringLiteral("Number_Record=\"12\"")},
        {"50:01:0000001:12", QStringLiteral("CadastralNumber_EntryParcel=\"50:01:0000001:12\"")},
        {"abc", QStringLiteral("EditDefinition|Неверный формат числа в поле \"%1\". Требуется целое положительное число")
                    .arg(hint)},
        {"0", QStringLiteral("EditDefinition|Неверный формат числа в поле \"%1\". Требуется целое положительное число")
                  .arg(hint)},
        {"", QStringLiteral("EditDefinition|Не указано значение обязательного поля \"%1\"").arg(hint)},
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Text);
        TExistSubParcel4Page p;
        FillGeoPart(p, QString::fromUtf8(k.Text), 1);
        const QString failure = Failure([&] { Written(p); });
        // Expected holds either an attribute or a failure, told apart by the bar that Failure puts
        // between control and message. The attributes in the table contain no bar.
        if (k.Expected.contains(QLatin1Char('|')))
            EXPECT_EQ(failure, k.Expected);
        else
            EXPECT_TRUE(Written(p).contains(k.Expected));
    }
}

TEST(Parcels4Parts, RealtyAndGeodataOfParts) {
    // The flag is read as a number and any of these that is not zero counts as set, so "2" is
    // true, while empty text and a word that is no number are false.
    for (const auto& [attr, checked] : {std::pair{"1", true}, std::pair{"0", false}, std::pair{"", false},
                                        std::pair{"да", false}, std::pair{"2", true}}) {
        SCOPED_TRACE(attr);
        const TXmlDocument d = TXmlDocument::Parse(
            QStringLiteral("<FormSubParcel Definition=\"1\" SubParcel_Realty=\"%1\"/>").arg(QString::fromUtf8(attr)).toUtf8());
        TFormSubParcel4Page p;
        p.LoadFromXml(d.Root());
        EXPECT_EQ(p.Realty, checked);
    }
    TFormSubParcel4Page p;
    FillGeoPart(p, QStringLiteral("1"), 1);
    p.Geo().Clear();
    // Missing geodata is refused in template mode too.
    EXPECT_EQ(Failure([&] { Written(p, true); }),
              QStringLiteral("FrameGeoInformation4|У части участка должна быть заполнена геоинформация."));
    // This page is entirely blank, and in template mode the missing geodata is still what it
    // reports. Its wording differs slightly from the message of the formed part above.
    TNewSubParcel4Page n;
    EXPECT_EQ(Failure([&] { Written(n, true); }),
              QStringLiteral("FrameGeoInformation4|По части участка должна быть заполнена геоинформация."));
}

TEST(Parcels4Parts, ContoursOfAnUnchangedPartUseAPoint) {
    QLocale::setDefault(QLocale(QLocale::German)); // a "," locale must not reach the file
    TInvariableSubParcel4Page p;
    p.SetIdentifyingText(QStringLiteral("7"));
    p.Area.Area.Text = QStringLiteral("300");
    EXPECT_FALSE(Written(p).contains(QStringLiteral("Contours")));
    EXPECT_FALSE(Written(p).contains(QStringLiteral("Innccuracy")));
    // The number is trimmed, and the area "120,50" is read as a number and written as "120.5", so
    // the comma and the trailing zero both disappear. With no accuracy given, the Innccuracy
    // element is left out instead of being written empty.
    p.AddContour({0, QStringLiteral(" 7(1) "), QStringLiteral("120,50"), {}});
    const QString xml = Written(p);
    EXPECT_TRUE(xml.contains(QStringLiteral("<Contour Number=\"7(1)\"><Area><Area>120.5</Area><Unit>055</Unit></Area>"
                                            "</Contour>")));

    const TXmlDocument d = TXmlDocument::Parse(
        "<InvariableSubParcel Number_Record=\"7\"><Contours><Contour Number=\"1\"><Area><Area>12.5</Area>"
        "<Unit>055</Unit><Innccuracy>2</Innccuracy></Area></Contour></Contours></InvariableSubParcel>");
    TInvariableSubParcel4Page q;
    q.LoadFromXml(d.Root());
    ASSERT_EQ(q.Contours.size(), 1);
    EXPECT_EQ(q.Contours[0].Area, QStringLiteral("12.5"));
    EXPECT_EQ(q.Contours[0].Innc, QStringLiteral("2"));
    // The default locale belongs to the whole process, so it is set to C before the remaining
    // checks and the tests that follow.
    QLocale::setDefault(QLocale::c());

    // A contour needs both a number and an area, and a blank area counts as missing. The error
    // names the grid as its control, since contours are rows and have no edit of their own.
    for (const auto& [number, area, failure] :
         {std::tuple{"", "1", ContourNumberMissingMessage4()}, std::tuple{"1", " ", ContourAreaMissingMessage4()}}) {
        TInvariableSubParcel4Page r;
        r.SetIdentifyingText(QStringLiteral("7"));
        r.Area.Area.Text = QStringLiteral("300");
        r.AddContour({0, QString::fromUtf8(number), QString::fromUtf8(area), {}});
        EXPECT_EQ(Failure([&] { Written(r); }), TInvariableSubParcel4Page::GridName + QLatin1Char('|') + failure);
    }
}

// Empty accuracy is accepted, but a value that is given must be a positive whole number, so the
// "0" of the second part is refused. Once it is cleared, both parts save and neither writes an
// Innccuracy element.
TEST(Parcels4Parts, NewPartAccuracyIsOptional) {
    TNewSubParcels4Page s;
    AddNewSubParcel(s, QStringLiteral("чзу1"), {});
    AddNewSubParcel(s, QStringLiteral("чзу2"), QStringLiteral("0"));
    TXmlDocument out(QStringLiteral("R"));
    TSaveContext c;
    auto& second = dynamic_cast<TNewSubParcel4Page&>(*s.Children.Items()[1]);
    EXPECT_EQ(Failure([&] { s.SaveToXml(out.Root(), c); }),
              QStringLiteral("EditAreaInnc|Неверный формат числа в поле \"Погрешность\". Требуется целое положительное число"));
    second.Area.Innc.Text.clear();
    const QString xml = Written(s);
    EXPECT_FALSE(xml.contains(QStringLiteral("Innccuracy")));
    second.ZU.Text.clear();
    EXPECT_EQ(Failure([&] { Written(s); }),
              QStringLiteral("EditZU|Не указано значение обязательного поля \"Кадастровый номер земельного участка\""));
}

// The list of numbers to delete is filled from the start but appears in the file only after EZ is
// set. The first save also shows that a changed parcel needs neither geodata nor parts.
TEST(Parcels4ChangeParcel, UnifiedLandUseAndPartNames) {
    TChangeParcel4Page p;
    p.Block.Text = QStringLiteral("50:01:1");
    p.SetIdentifyingText(QStringLiteral("50:01:1:1"));
    p.DeleteNumbers.Text = QStringLiteral("50:01:1:4, 50:01:1:5");
    EXPECT_FALSE(Written(p).contains(QStringLiteral("DeleteEntryParcels")));
    p.EZ = true;
    const QString xml = Written(p);
    EXPECT_TRUE(xml.contains(QStringLiteral("<DeleteEntryParcels><DeleteEntryParcel CadastralNumber=\"50:01:1:4\"/>"
                                            "<DeleteEntryParcel CadastralNumber=\"50:01:1:5\"/></DeleteEntryParcels>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("SubParcels")));

    // A formed part added here asks for the parent's name; reloaded it has its own again.
    auto& part = dynamic_cast<TFormSubParcel4Page&>(*p.AddPart(QStringLiteral("TFormFormSubParcel4")));
    EXPECT_EQ(part.DefinitionLabel, QStringLiteral("Обозначение части ЗУ"));
    part.Area.Area.Text = QStringLiteral("5");
    part.Area.Innc.Text = QStringLiteral("1");
    SetSquare(part.Geo(), 1);
    // The designation is the one required field left empty, and the message quotes the label this
    // parent gave the part.
    EXPECT_EQ(Failure([&] { Written(p); }),
              QStringLiteral("EditDefinition|Не указано значение обязательного поля \"Обозначение части ЗУ\""));
    // Template mode lets the part be saved without its designation, which an ordinary save has
    // just refused. Reading the result back gives a part made by the loader and not by AddPart, so
    // its message quotes the other label.
    const TXmlDocument saved = TXmlDocument::Parse(Written(p, true).toUtf8());
    TChangeParcel4Page q;
    q.LoadFromXml(Xml::Child(saved.Root(), QStringLiteral("ChangeParcel")));
    EXPECT_TRUE(q.EZ);
    ASSERT_EQ(q.Parts.Count(), 1);
    EXPECT_EQ(Failure([&] { Written(q); }),
              QStringLiteral("EditDefinition|Не указано значение обязательного поля \"Учетный номер или обозначение ЧЗУ\""));
}

} // namespace parcels4_model_test
