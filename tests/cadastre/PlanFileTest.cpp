#include "CadastreTestUtil.h"

#include "cadastre/BoundaryPlan.h"
#include "cadastre/DocumentPage.h"
#include "cadastre/EngineerPage.h"
#include "cadastre/KeptPages.h"
#include "cadastre/ParcelModels.h"
#include "cadastre/PlanPackage.h"

#include "core/GlobalsFormat.h"

#include "platform/xml/CadastreDocument.h"
#include "tests/common/FullDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <zip.h>

namespace {

// A constant GUID keeps the saved bytes the same from run to run; a random one would make the
// comparison with the stored fixture impossible.
const QUuid FixedGuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

// A schema-03 plan filled through the page classes, as a user would.
std::unique_ptr<TBoundaryPlan> FilledPlan03() {
    // Every field a non-template save requires is filled here, so a test can clear one value and
    // know that the fault it sees comes from that value alone. The quotes, ampersand and angle
    // brackets in the names make each save go through XML escaping, and the Cyrillic text through
    // encoding.
    auto plan = std::make_unique<TBoundaryPlan>(3);
    TDocumentPage& d = *plan->Document();
    d.FGuid = FixedGuid;
    d.CodeType = QStringLiteral("015");
    d.SenderName.Text = QStringLiteral("ООО \"Меридиан\" & партнёры");
    d.SenderDateUpload.Date = QDate(2013, 7, 22);
    d.SenderFIO.Text = QStringLiteral("Иванов И. И.");
    d.SenderPhone.Text = QStringLiteral("+7 495 000-00-00");
    d.SetRecipient(8);
    TCoordSystemRow a;
    a.Name = QStringLiteral("МСК-50");
    a.XLower = 6000000.5;
    a.XTolerance = 0.01;
    // The second row has neither a name nor bounds, so the fixture also covers a coordinate system
    // with most of its values absent.
    TCoordSystemRow b;
    b.YTolerance = 0.1;
    d.AddCoordSystem(a);
    d.AddCoordSystem(b);
    TEngineerPage& e = *plan->Engineer();
    e.Kind = ckPerson;
    e.CFSurname.Text = QStringLiteral("Петров");
    e.CFFirst.Text = QStringLiteral("Пётр");
    e.CFCert.Text = QStringLiteral("77-11-123");
    e.CFEmail.Text = QStringLiteral("p@example.org");
    e.CFOrganization.Text = QStringLiteral("ГУП <Кадастр>");
    e.CFDate.Date = QDate(2013, 3, 5);
    // The cadastre takes no plan without a parcel: one changed parcel.
    auto& parcels = *static_cast<TParcelSectionPage*>(plan->Section(QStringLiteral("FFormParcelsNode")));
    // Children.Add creates the page for the kind it is given and returns the base type. The cast
    // is unchecked, so its target must stay matched to pkChangeParcel.
    auto& c = static_cast<TChangeParcelPage&>(parcels.Children.Add(pkChangeParcel, *parcels.Lists()[1]));
    c.Block.Text = QStringLiteral("50:01:0000002");
    c.ZU.Text = QStringLiteral("50:01:0000002:15");
    return plan;
}

// Serialises without touching the disk. Each call has its own TSaveContext, so nothing from one
// save reaches the next, and a missing required field surfaces as EControlException unless
// Template is set.
QByteArray PlanXml(const TBoundaryPlan& Plan, bool Template = false) {
    TSaveContext c;
    c.TemplateMode = Template;
    return Plan.ToXml(c);
}

// Lists the root's direct children in document order. Comparing the whole list checks the
// presence, the order and the absence of extra sections in one step.
QStringList ChildNames(const QByteArray& Bytes) {
    const TXmlDocument d = TXmlDocument::Parse(Bytes);
    QStringList out;
    for (TXmlNode c : Xml::Children(d.Root()))
        out << Xml::Name(c);
    return out;
}

// Returns "ControlName|message" for a failed page check and an empty string when the action
// succeeds, so an empty result means that no control was at fault. Only EControlException is
// turned into text; another exception passes through and fails the calling test.
QString Message(const std::function<void()>& Action) {
    try {
        Action();
    } catch (const EControlException& e) {
        return e.ControlName + QLatin1Char('|') + e.Message();
    }
    return {};
}

} // namespace

TEST(PlanFile, GoldenSaveLoadSaveIsByteIdentical) {
    QTemporaryDir dir;
    auto plan = FilledPlan03();
    plan->FileName = dir.filePath(QStringLiteral("plan.xml"));
    plan->SavePlan();
    const QByteArray first = ReadAll(plan->FileName);
    // With this variable set the fixture is overwritten by the current output before it is read,
    // so the comparison below then compares the output with itself. Leave it unset for a run that
    // is meant to detect a change of format.
    if (qEnvironmentVariableIsSet("TERRAVOX_WRITE_GOLDEN"))
        WriteAll(CadastreFixture(QStringLiteral("plan03.xml")), first);
    EXPECT_EQ(first, ReadAll(CadastreFixture(QStringLiteral("plan03.xml"))));

    // Loading and saving under a second name must give the first file's bytes. That holds only if
    // loading keeps every value the save wrote and the second save brings in nothing new, such as
    // a fresh GUID or a different attribute order.
    auto loaded = TBoundaryPlan::Open(plan->FileName);
    EXPECT_EQ(loaded->Document()->FGuid, FixedGuid); // the file's GUID stays with it
    loaded->FileName = dir.filePath(QStringLiteral("again.xml"));
    loaded->SavePlan();
    EXPECT_EQ(ReadAll(loaded->FileName), first);
}

TEST(PlanFile, NumbersUseAPointWhateverTheLocale) {
    // A default-constructed QLocale takes the current default, so this keeps the setting to put
    // back. The default is shared by the whole process and would otherwise carry over into the
    // tests that run later.
    const QLocale previous;
    // The Russian locale writes 6000000.5 with a decimal comma, so a save that formatted numbers
    // through the default locale would show up here.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto plan = FilledPlan03();
    const QByteArray bytes = PlanXml(*plan);
    QLocale::setDefault(previous);
    EXPECT_TRUE(bytes.contains("Lowerbound=\"6000000.5\"")) << bytes.constData();
    // Either separator reads back.
    TBoundaryPlan again(3);
    // replace works in place, hence the copy of the constant bytes. The file now holds
    // "6000000,5", and this is read after the default locale was restored, so the comma has to be
    // accepted without the locale's help.
    const TXmlDocument doc = TXmlDocument::Parse(QByteArray(bytes).replace("6000000.5", "6000000,5"));
    again.LoadFrom(doc.Root());
    EXPECT_EQ(again.Document()->CoordSystems()[0].XLower, 6000000.5);
}

// Package is written even with no parcels in it, while Contractor and Coord_Systems appear only
// once there is something to write. Template mode is needed for schema 03 because this plan lacks
// fields that a normal save asks for.
TEST(PlanFile, SectionOrderOfEmptyPlans) {
    TBoundaryPlan p3(3);
    p3.Document()->SenderName.Text = QStringLiteral("x");
    p3.Document()->SenderDateUpload.Date = QDate(2013, 1, 1);
    EXPECT_EQ(ChildNames(PlanXml(p3, true)), (QStringList{"eDocument", "Package"}));
    // Choosing a kind is what brings in the Contractor element, and one default row is enough for
    // Coord_Systems. Both come after Package, although the row was added to the document page.
    p3.Engineer()->Kind = ckOrganization;
    p3.Engineer()->CUName.Text = QStringLiteral("ООО");
    p3.Document()->AddCoordSystem({});
    EXPECT_EQ(ChildNames(PlanXml(p3, true)), (QStringList{"eDocument", "Package", "Contractor", "Coord_Systems"}));
    // The empty schema-04 plan is saved without template mode and still raises no fault, unlike an
    // empty schema-03 plan.
    TBoundaryPlan p4(4);
    EXPECT_EQ(ChildNames(PlanXml(p4)), (QStringList{"eDocument", "Package"}));
    EXPECT_TRUE(PlanXml(p4).contains("Version=\"04\""));
}

TEST(PlanFile, VersionDispatchAndSectionsInAnyOrder) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("p.xml"));
    // The version stands in eDocument, here the last child, so it has to be found before the other
    // sections can be given to the pages of that schema. The upload date carries a zone offset,
    // "2013-07-22+04:00", and must come out as 22 July, not shifted by the offset.
    WriteAll(f, "<STD_MP><Coord_Systems><Coord_System Cs_Id=\"ID_7\"/></Coord_Systems><Contractor "
                "Date=\"2013-01-02\">"
                "<Cadastral_Engineer><FIO><Surname>А</Surname><First>Б</First><Patronymic/></FIO></"
                "Cadastral_Engineer>"
                "</Contractor><eDocument Version=\"03\" "
                "GUID=\"0F8FAD5B-D9CB-469F-A165-70867728950E\"><Sender Name=\"S\" "
                "Date_Upload=\"2013-07-22+04:00\"/><Recipient Kod=\"301001000000\" "
                "Name=\"x\"/></eDocument></STD_MP>");
    auto p = TBoundaryPlan::Open(f);
    EXPECT_EQ(p->SchemaVersion(), 3);
    // The number of sections depends on the schema: 5 for version 03 here and 15 for version 04
    // below.
    EXPECT_EQ(p->Sections().size(), 5u);
    EXPECT_EQ(p->Engineer()->Kind, ckPerson);
    EXPECT_EQ(p->Engineer()->CFDate.Date, QDate(2013, 1, 2));
    EXPECT_EQ(p->Document()->CoordSystems()[0].CsId, QStringLiteral("ID_7"));
    EXPECT_EQ(p->Document()->SenderDateUpload.Date, QDate(2013, 7, 22));
    // Saving puts the sections into schema order whatever order the file had, and adds the Package
    // that the file did not contain.
    EXPECT_EQ(ChildNames(PlanXml(*p, true)), (QStringList{"eDocument", "Package", "Contractor", "Coord_Systems"}));

    // The same path now holds a schema-04 file with Appendix before Survey. The save puts Survey
    // first, while the children inside Package, the two NewSubParcel elements among them, stay in
    // the order read.
    WriteAll(
        f,
        "<STD_MP><eDocument Version=\"04\"/><Title><X/></Title><Package><NewSubParcel n=\"1\"/>"
        "<NewSubParcel n=\"2\"/><SpecifyParcelsApproximal/></Package><Appendix/><Survey a=\"1\"/></STD_MP>");
    p = TBoundaryPlan::Open(f);
    EXPECT_EQ(p->Sections().size(), 15u);
    // Sections not built yet keep what they read, in the file's order.
    const QByteArray out = PlanXml(*p);
    EXPECT_EQ(ChildNames(out), (QStringList{"eDocument", "Title", "Package", "Survey", "Appendix"}));
    EXPECT_TRUE(out.contains(
        "<Package><NewSubParcel n=\"1\"/><NewSubParcel n=\"2\"/><SpecifyParcelsApproximal/></Package>"));

    // In turn: a version number that is not supported, one that is not a number, no eDocument at
    // all, XML cut short, and an empty file. Each must end in ETerravox and not in a half-filled
    // plan.
    for (const char* bad :
         {"<STD_MP><eDocument Version=\"05\"/></STD_MP>", "<STD_MP><eDocument Version=\"x\"/></STD_MP>",
          "<STD_MP/>", "<STD_MP><eDocument", ""}) {
        WriteAll(f, bad);
        EXPECT_THROW(TBoundaryPlan::Open(f), ETerravox) << bad;
    }
    // A file that does not exist is an input error, kept apart from a file whose content is
    // refused.
    EXPECT_THROW(TBoundaryPlan::Open(dir.filePath(QStringLiteral("missing.xml"))), EInOutError);
}

// What the cadastre refuses in a schema-03 plan is named before anything is written: who carried
// out the works (first, as the tree shows it), then a package with nothing in it. A template may
// lack both.
TEST(PlanFile, Schema03WithoutContractorOrParcelIsNamedNotWritten) {
    QTemporaryDir dir;
    auto plan = FilledPlan03();
    plan->FileName = dir.filePath(QStringLiteral("p.xml"));
    auto& parcels = *static_cast<TParcelSectionPage*>(plan->Section(QStringLiteral("FFormParcelsNode")));
    parcels.Children.Clear();
    plan->Engineer()->Kind = ckNoInfo;
    // Adds the address of the faulting page to the control name and message, so the test also
    // proves which page the fault is attached to. A save that succeeds returns an empty text and a
    // null pointer.
    const auto failure = [&]() -> std::pair<QString, const void*> {
        try {
            plan->SavePlan();
        } catch (const EControlException& e) {
            return {e.ControlName + QLatin1Char('|') + e.Message(), e.Source};
        }
        return {};
    };
    // Both faults are present at this point, the contractor's and the empty package's, so this
    // checks which one is told first. Setting the kind again clears the first and lets the second
    // appear.
    EXPECT_EQ(failure(), std::make_pair(QStringLiteral("rbCF|Не указано значение обязательного поля "
                                                       "\"Кадастровый инженер\""),
                                        static_cast<const void*>(plan->Engineer())));
    plan->Engineer()->Kind = ckPerson;
    EXPECT_EQ(failure(), std::make_pair(QStringLiteral("GridNewParcel|Не указано значение обязательного поля "
                                                       "\"Образуемые участки и части\""),
                                        static_cast<const void*>(&parcels)));
    EXPECT_FALSE(QFileInfo::exists(plan->FileName));
    // A parcel being specified is as good as one being formed.
    TBoundaryPlan p(3);
    // The filled plan is rebuilt through its XML because the first plan has already been changed.
    // Its only forming parcel is then cleared and one is added under the specifying section, so
    // that section alone must satisfy the check.
    const TXmlDocument d = TXmlDocument::Parse(PlanXml(*FilledPlan03()));
    p.LoadFrom(d.Root());
    static_cast<TParcelSectionPage*>(p.Section(QStringLiteral("FFormParcelsNode")))->Children.Clear();
    auto& specify = *static_cast<TParcelSectionPage*>(p.Section(QStringLiteral("FSpecifyNode")));
    auto& c = static_cast<TChangeParcelPage&>(specify.Children.Add(pkChangeParcel, *specify.Lists()[0]));
    c.Block.Text = QStringLiteral("50:01:0000002");
    c.ZU.Text = QStringLiteral("50:01:0000002:15");
    EXPECT_EQ(Message([&] { PlanXml(p); }), QString());
    // The first plan now lacks both contractor and parcel again, yet template mode lets it
    // through. Contractor is missing from the result and Package is written empty.
    plan->Engineer()->Kind = ckNoInfo;
    plan->TemplateMode = true;
    plan->SavePlan();
    EXPECT_EQ(ChildNames(ReadAll(plan->FileName)), (QStringList{"eDocument", "Package", "Coord_Systems"}));
}

// Text in windows-1251 opens as written, also where its letters next to a quote or a dash look like
// UTF-8 ("С»" is the bytes of "ѻ", "Р»" those of "л"); so does UTF-8 declared as such.
TEST(PlanFile, TextInItsDeclaredEncodingOpens) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("p.xml"));
    const QString name = QStringLiteral("ООО «ЛЕС» и «ТОР» – №1");
    for (const char* encoding : {"windows-1251", "UTF-8"}) {
        SCOPED_TRACE(encoding);
        // The name is spelled out byte by byte in windows-1251, so the test does not depend on a
        // converter being right. The literal is split before the final "1" because a hexadecimal
        // escape takes every hex digit that follows, and "\xB91" would be read as one escape.
        const QByteArray text = QByteArray(encoding) == "UTF-8" ? name.toUtf8() : QByteArray("\xCE\xCE\xCE \xAB\xCB\xC5\xD1\xBB \xE8 \xAB\xD2\xCE\xD0\xBB \x96 \xB9" "1");
        WriteAll(f, "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) +
                        "\"?>\n<STD_MP><eDocument Version=\"03\"><Sender Name=\"" + text +
                        "\"/></eDocument></STD_MP>");
        EXPECT_EQ(TBoundaryPlan::Open(f)->Document()->SenderName.Text, name);
    }
}

// Each object the reading holds whole at once (a parcel of a section, a part of the package, a
// section outside it) may hold as many elements as an object of the cadastre import; one more and
// the file is refused by the object's name before any of it is read. Many small parcels are no
// large object.
TEST(PlanFile, AnObjectBeyondTheImportsLimitIsRefusedByName) {
    TPlanLimits limits;
    // A limit of 50 keeps the test files small while still letting the count be checked to the
    // exact element.
    limits.ObjectElements = 50;
    // Each point is two elements, the unit and its ordinate, so N points add 2 × N to the object
    // that holds them.
    const auto points = [](int N) { return QByteArray("<Spelement_Unit><Ordinate/></Spelement_Unit>").repeated(N); };
    const QByteArray head = "<STD_MP><eDocument Version=\"03\"/>";
    // The object's own element counts too. A NewParcel with 25 points holds 1 + 50 = 51 elements
    // and is refused; with one x and 24 points it holds 1 + 1 + 48 = 50 and opens. The last case
    // has five parcels of 41 elements each, 205 together, and opens because each parcel is counted
    // alone. The name told is the Definition or CadastralNumber, or the element's name for
    // Coord_Systems, which has neither.
    const struct {
        QByteArray Xml;
        const char* Refused; // the object named, none when the file opens
    } cases[] = {
        {head + "<Package><FormParcels><NewParcel Definition=\":ЗУ1\">" + points(25) +
             "</NewParcel></FormParcels></Package></STD_MP>",
         ":ЗУ1"},
        {head + "<Package><FormParcels><NewParcel Definition=\":ЗУ1\"><x/>" + points(24) +
             "</NewParcel></FormParcels></Package></STD_MP>",
         nullptr},
        {head + "<Package><SpecifyParcels><ExistParcel CadastralNumber=\"50:01:1:2\">" + points(30) +
             "</ExistParcel></SpecifyParcels></Package></STD_MP>",
         "50:01:1:2"},
        {head + "<Package><NewSubParcel Definition=\"чзу1\">" + points(30) + "</NewSubParcel></Package></STD_MP>",
         "чзу1"},
        {head + "<Coord_Systems>" + QByteArray("<Coord_System/>").repeated(60) + "</Coord_Systems></STD_MP>",
         "Coord_Systems"},
        {head + "<Package><FormParcels>" +
             ("<NewParcel Definition=\":ЗУ1\">" + points(20) + "</NewParcel>").repeated(5) +
             "</FormParcels></Package></STD_MP>",
         nullptr},
    };
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("big.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Refused ? c.Refused : "opens");
        WriteAll(f, c.Xml);
        if (!c.Refused) {
            EXPECT_NO_THROW(TBoundaryPlan::Open(f, nullptr, limits));
            continue;
        }
        // ADD_FAILURE is reached only if Open returns, so a missing refusal is reported as well as
        // a wrong message. The path in the message uses the platform's own separators, hence the
        // conversion.
        try {
            TBoundaryPlan::Open(f, nullptr, limits);
            ADD_FAILURE() << "opened";
        } catch (const ETerravox& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Объект \"%1\" межевого плана \"%2\" слишком велик: в нем более 50 "
                                                  "элементов XML. Межевой план не открыт.")
                                       .arg(QString::fromUtf8(c.Refused), QDir::toNativeSeparators(f)));
        }
    }
}

// An object being written stops as soon as it holds one element beyond the reading's limit, before
// the rest of it is made, whether it is a part in the package or a section of the root; one made
// around the helpers is refused as it is written. At the limit it is written and opens again.
// Nothing is left beside the plan by a refusal, and the file there stays as it was.
TEST(PlanFile, AnObjectBeyondTheLimitIsRefusedAsItIsWritten) {
    // A page that writes one object of a chosen size and counts the elements as it goes. Because
    // the count is public and outlives the save, the test can tell how far the writing got before
    // it was stopped.
    class TGrowingPage final : public TPageModel {
    public:
        const char* Element = "";
        bool AroundTheHelpers = false;
        int Elements = 0;
        int Dropped = 0; // made first and removed again
        int Made = 0;
        void SaveToXml(TXmlNode Parent, TSaveContext&) override {
            // The object's own element is the first one counted, so Elements is the size of the
            // whole object, not the number of its children.
            Made = 1;
            const TXmlNode e = Xml::AddChild(Parent, QString::fromLatin1(Element));
            Xml::SetAttr(e, QStringLiteral("Definition"), QStringLiteral("чзу1"));
            if (Dropped) {
                // The draft element is itself one of the Dropped, which is why the loop starts at
                // 1: 40 means the draft and 39 children. None of them enters Made, since they are
                // gone before the object is complete.
                const TXmlNode draft = Xml::AddChild(e, QStringLiteral("draft"));
                for (int i = 1; i < Dropped; ++i)
                    Xml::AddChild(draft, QStringLiteral("x"));
                Xml::Remove(draft);
            }
            while (Made < Elements) {
                // Counted before the element is added, so an AddChild that throws leaves the
                // refused element in the count. With a limit of 50 the stop therefore shows as 51.
                ++Made;
                // Calling libxml2 directly skips the counting done in Xml::AddChild. Nothing stops
                // the loop then, and the excess has to be found afterwards, when the object is
                // written.
                if (AroundTheHelpers)
                    xmlNewChild(e, nullptr, BAD_CAST "x", nullptr);
                else
                    Xml::AddChild(e, QStringLiteral("x"));
            }
        }
        void LoadFromXml(TXmlNode) override {}
    };
    TPlanLimits limits;
    limits.ObjectElements = 50;
    // The cases with 100000 elements show the early stop: Made ends at 51 and the rest is never
    // created. The cases with 40 dropped elements create 90 and 91 in all, but are judged by the
    // 50 and 51 that remain, so removed elements must be taken off the count again.
    const struct {
        const char* Field;
        const char* Element;
        bool AroundTheHelpers;
        int Elements;
        int Made; // elements made when the save ended; 0: as many as asked, and the plan saved
        int Dropped = 0;
    } cases[] = {
        {"FNewSubParcelsNode", "NewSubParcel", false, 50, 0},
        {"FNewSubParcelsNode", "NewSubParcel", false, 51, 51},
        {"FNewSubParcelsNode", "NewSubParcel", false, 100000, 51},
        {"FNewSubParcelsNode", "NewSubParcel", true, 50, 0},
        {"FNewSubParcelsNode", "NewSubParcel", true, 51, 51},
        {"FHeadNode", "Contractor", false, 50, 0},
        {"FHeadNode", "Contractor", false, 100000, 51},
        {"FHeadNode", "Contractor", true, 51, 51},
        // Elements made and removed again before the object is written are not in it.
        {"FNewSubParcelsNode", "NewSubParcel", false, 50, 0, 40},
        {"FNewSubParcelsNode", "NewSubParcel", false, 51, 51, 40},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plan.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Element << " of " << c.Elements
                                        << (c.AroundTheHelpers ? " made around the helpers" : ""));
        // Known old content in the target shows later whether a refused save touched the file.
        WriteAll(file, "earlier");
        TBoundaryPlan plan(3);
        // Template mode keeps the required-field checks quiet, so the size limit is the only thing
        // that can refuse this plan.
        plan.TemplateMode = true;
        plan.Limits = limits;
        // The section takes ownership through reset below. The raw pointer is kept to read Made
        // after the save and stays valid as long as the plan holds the page.
        auto* page = new TGrowingPage;
        page->Element = c.Element;
        page->AroundTheHelpers = c.AroundTheHelpers;
        page->Elements = c.Elements;
        page->Dropped = c.Dropped;
        for (TPlanSection& s : plan.Sections())
            if (s.Field == QLatin1String(c.Field))
                s.Page.reset(page);
        plan.FileName = file;
        QString refused;
        try {
            plan.SavePlan();
        } catch (const ETerravox& e) {
            refused = e.Message();
        }
        // Hidden files are listed as well, so a temporary file under a dotted name would also be
        // noticed, after a refusal and after a success.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("plan.xml")});
        if (!c.Made) {
            EXPECT_EQ(refused, QString());
            EXPECT_EQ(page->Made, c.Elements);
            // Opening with the same limits shows that writing and reading count alike: an object
            // of exactly 50 elements passes both.
            EXPECT_NO_THROW(TBoundaryPlan::Open(file, nullptr, limits));
            continue;
        }
        // The object is named by its Definition, "чзу1", even where its element is Contractor,
        // because the page sets that attribute in every case.
        EXPECT_EQ(refused, QStringLiteral("Объект \"чзу1\" межевого плана \"%1\" слишком велик: в нем более 50 "
                                          "элементов XML. Межевой план не сохранен.")
                               .arg(QDir::toNativeSeparators(file)));
        EXPECT_EQ(page->Made, c.Made);
        EXPECT_EQ(ReadAll(file), QByteArray("earlier"));
    }
}

// The pages' checks speak before the disk: a plan that cannot be written where it goes is told so
// only once every page passed; a page's fault is told first, as when the file could be written.
TEST(PlanFile, APageFaultIsToldBeforeTheDisksFault) {
    // A regular file stands where the plan's folder should be, so no folder can be made there
    // whatever rights the user running the test has.
    QTemporaryDir dir;
    WriteAll(dir.filePath(QStringLiteral("file")), "not a folder");
    const QString target = dir.filePath(QStringLiteral("file/plan.xml"));
    const struct {
        bool Fault;
        const char* Says;
    } cases[] = {{true, "EditSenderName|Не указано значение обязательного поля \"Наименование организации\""},
                 {false, "Не удалось записать файл \""}};
    // The target is unwritable in both rounds. With the sender's name missing the page's fault
    // must win; with all pages in order the disk's fault comes through. Only the start of the text
    // is compared, as the path and the system's reason may follow.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says);
        auto plan = FilledPlan03();
        if (c.Fault)
            plan->Document()->SenderName.Text.clear();
        plan->FileName = target;
        QString said;
        try {
            plan->SavePlan();
        } catch (const EControlException& e) {
            said = e.ControlName + QLatin1Char('|') + e.Message();
        } catch (const ETerravox& e) {
            said = e.Message();
        }
        EXPECT_TRUE(said.startsWith(QString::fromUtf8(c.Says))) << said.toStdString();
        EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("file"))), QByteArray("not a folder"));
    }
}

TEST(PlanFile, PackageMissingLeavesParcelSectionsAsCreated) {
    TBoundaryPlan p(3);
    const TXmlDocument d = TXmlDocument::Parse("<STD_MP><eDocument Version=\"03\"/></STD_MP>");
    // Loading a document without a Package must neither fail nor create parcels.
    p.LoadFrom(d.Root());
    EXPECT_EQ(static_cast<TParcelSectionPage*>(p.Section(QStringLiteral("FNewSubParcelsNode")))->Children.Count(),
              0);
    // A document without sender and recipient loads; the save then asks for them.
    EXPECT_EQ(
        Message([&] { PlanXml(p); }),
        QStringLiteral("EditSenderDateUpload|Не указано значение обязательного поля \"Дата выгрузки\""));
    // The checks stop at the first fault, so each value filled in reveals the next one: date, then
    // name, then recipient. The plan also lacks a contractor and a parcel, and the document page's
    // faults are still told before those.
    p.Document()->SenderDateUpload.Date = QDate(2013, 1, 1);
    EXPECT_EQ(
        Message([&] { PlanXml(p); }),
        QStringLiteral("EditSenderName|Не указано значение обязательного поля \"Наименование организации\""));
    p.Document()->SenderName.Text = QStringLiteral("S");
    EXPECT_EQ(Message([&] { PlanXml(p); }),
              QStringLiteral("ComboBoxRecipient|Не указано значение обязательного поля \"Получатель\""));
    // A new page starts with a recipient, but loading a document without one leaves none. A
    // template then leaves the element out instead of writing it empty.
    EXPECT_FALSE(PlanXml(p, true).contains("<Recipient"));
}

TEST(DocumentPage, NewPageAndUnknownCodesKept) {
    TDocumentPage d;
    EXPECT_EQ(d.CodeType, QStringLiteral("014"));
    EXPECT_EQ(d.RecipientCode, QStringLiteral("301001000000"));
    const TXmlDocument doc = TXmlDocument::Parse("<STD_MP><eDocument CodeType=\"016\"><Sender/><Recipient "
                                                 "Kod=\"399\" Name=\"Другой\"/></eDocument></STD_MP>");
    d.LoadFromXml(Xml::Child(doc.Root(), QStringLiteral("eDocument")));
    EXPECT_EQ(d.CodeType, QStringLiteral("016"));
    // -1 means that the code is not in the list of known recipients. The code and name from the
    // file are kept beside it, so the save below writes them back unchanged instead of falling
    // back to the default.
    EXPECT_EQ(d.RecipientIndex(), -1);
    TXmlDocument out(QStringLiteral("STD_MP"));
    TSaveContext c;
    // The loaded Sender is empty, which a normal save would refuse.
    c.TemplateMode = true;
    d.SaveToXml(out.Root(), c);
    const QByteArray b = out.ToBytes();
    EXPECT_TRUE(b.contains("CodeType=\"016\""));
    EXPECT_TRUE(b.contains("<Recipient Name=\"Другой\" Kod=\"399\"/>")) << b.constData();
}

TEST(DocumentPage, CoordinateSystemIdsStayUnique) {
    TDocumentPage d;
    // The three rows get ID_1 to ID_3. After ID_1 is deleted two rows remain, ID_3 is taken, and
    // the new row gets ID_4; the freed ID_1 is not used again. The loaded row keeps its own ID_5,
    // so with four rows present the last one has to move on to ID_6.
    const int first = d.AddCoordSystem({});
    d.AddCoordSystem({});
    d.AddCoordSystem({});
    d.DeleteCoordSystem(first);
    d.AddCoordSystem({});
    TCoordSystemRow loaded;
    loaded.CsId = QStringLiteral("ID_5");
    d.AddCoordSystem(loaded);
    d.AddCoordSystem({});
    QStringList ids;
    for (const auto& r : d.CoordSystems())
        ids << r.CsId;
    EXPECT_EQ(ids, (QStringList{"ID_2", "ID_3", "ID_4", "ID_5", "ID_6"}));
    // A gap below the row count is left: a file's "ID_5" alone, then a new row, gives "ID_2".
    TDocumentPage gap;
    gap.AddCoordSystem(loaded);
    gap.AddCoordSystem({});
    EXPECT_EQ(gap.CoordSystems().last().CsId, QStringLiteral("ID_2"));
    // A row without a name is shown by its identifier in angle brackets, so it can still be told
    // apart in a list.
    const TClassifierList list = d.ListCoordSystems();
    EXPECT_EQ(TDocumentPage::CoordSystemCaption(list[0]), QStringLiteral("<ID_2>"));
}

TEST(DocumentPage, DimsOnlyWhenSet) {
    TDocumentPage d;
    TCoordSystemRow r;
    // Only the Y tolerance is set, so no Dim for X may be written, and the Y one carries no
    // bounds. The second row has nothing set and becomes an element without children.
    r.YTolerance = 0.25;
    d.AddCoordSystem(r);
    d.AddCoordSystem({});
    TXmlDocument out(QStringLiteral("STD_MP"));
    d.SaveCoordSystems(out.Root());
    EXPECT_TRUE(out.ToBytes().contains(
        "<Coord_Systems><Coord_System Cs_Id=\"ID_1\"><Dim Name=\"Y\" Tolerance=\"0.25\"/></Coord_System>"
        "<Coord_System Cs_Id=\"ID_2\"/></Coord_Systems>"));
    // With no rows the Coord_Systems element itself is left out, not written empty.
    TDocumentPage empty;
    TXmlDocument none(QStringLiteral("STD_MP"));
    empty.SaveCoordSystems(none.Root());
    EXPECT_FALSE(none.ToBytes().contains("Coord_Systems"));
    // The axis name is given in lower case and must still be read as X.
    const TXmlDocument lower = TXmlDocument::Parse(
        "<STD_MP><eDocument/><Coord_Systems><Coord_System><Dim Name=\"x\" Upperbound=\"7\"/></Coord_System>"
        "</Coord_Systems></STD_MP>");
    // The page is handed eDocument but finds the coordinate systems in the element beside it under
    // the root. Loading replaces the rows: the two added earlier are gone and one remains.
    d.LoadFromXml(Xml::Child(lower.Root(), QStringLiteral("eDocument")));
    ASSERT_EQ(d.CoordSystems().size(), 1);
    EXPECT_EQ(d.CoordSystems()[0].XUpper, 7.0);
}

TEST(EngineerPage, WritesTheChosenKindOnly) {
    TEngineerPage e;
    TSaveContext c;
    // Cuts off the XML declaration and the trailing line break, so the expected strings hold just
    // the root. The page and context are captured by reference, so later changes to Kind and
    // TemplateMode act on the next call.
    const auto save = [&] {
        TXmlDocument out(QStringLiteral("STD_MP"));
        e.SaveToXml(out.Root(), c);
        QByteArray b = out.ToBytes();
        return QString::fromUtf8(b.mid(b.indexOf("<STD_MP")).trimmed());
    };
    // A surname alone writes nothing while no kind is chosen. Once it is, Patronymic is written
    // even when empty, while other unset fields, such as the certificate, leave no element.
    e.CFSurname.Text = QStringLiteral("Ф");
    EXPECT_EQ(save(), QStringLiteral("<STD_MP/>"));
    e.Kind = ckPerson;
    e.CFFirst.Text = QStringLiteral("И");
    e.CFAddress.Text = QStringLiteral("А");
    e.CFOrganization.Text = QStringLiteral("О");
    EXPECT_EQ(save(), QStringLiteral(
                          "<STD_MP><Contractor><Cadastral_Engineer><FIO><Surname>Ф</Surname><First>И</First>"
                          "<Patronymic></Patronymic></FIO><Address>А</Address><Organization><Name>О</Name>"
                          "</Organization></Cadastral_Engineer></Contractor></STD_MP>"));
    // The person's fields stay filled but are no longer written. With only a patronymic given for
    // the officer, the save asks for the surname; in template mode Surname and First are written
    // empty instead.
    e.Kind = ckOrganization;
    e.CUName.Text = QStringLiteral("ООО");
    e.CUPatronymic.Text = QStringLiteral("П");
    EXPECT_EQ(Message([&] { save(); }),
              QStringLiteral("EditCUSurname|Не указано значение обязательного поля \"Фамилия\""));
    c.TemplateMode = true;
    EXPECT_EQ(save(),
              QStringLiteral(
                  "<STD_MP><Contractor><Cadastral_Organization><Name>ООО</Name><Officer><Surname></Surname>"
                  "<First></First><Patronymic>П</Patronymic></Officer></Cadastral_Organization>"
                  "</Contractor></STD_MP>"));
    // A file may hold both kinds. The values of both are loaded, the organization becomes the
    // chosen kind, and the absent date stays invalid.
    TEngineerPage both;
    const TXmlDocument d = TXmlDocument::Parse(
        "<Contractor><Cadastral_Engineer><FIO><Surname>A</Surname></FIO></Cadastral_Engineer>"
        "<Cadastral_Organization><Name>B</Name></Cadastral_Organization></Contractor>");
    both.LoadFromXml(d.Root());
    EXPECT_EQ(both.Kind, ckOrganization);
    EXPECT_EQ(both.CFSurname.Text, QStringLiteral("A"));
    EXPECT_EQ(both.CUName.Text, QStringLiteral("B"));
    EXPECT_FALSE(both.CUDate.Date.isValid());
}

TEST(PlanFile, FailedCheckLeavesTheFileAsItWas) {
    QTemporaryDir dir;
    auto plan = FilledPlan03();
    plan->FileName = dir.filePath(QStringLiteral("p.xml"));
    // Old content is put in the target first, so the test can tell a file left alone from one that
    // was emptied or rewritten.
    WriteAll(plan->FileName, "old");
    plan->Engineer()->CFSurname.Text.clear();
    EXPECT_THROW(plan->SavePlan(), EControlException);
    EXPECT_EQ(ReadAll(plan->FileName), QByteArray("old"));
    // SourceFileName records where the plan was last stored, so it may change only after a save
    // that succeeded. The template save below then sets it to FileName.
    EXPECT_TRUE(plan->SourceFileName.isEmpty());
    plan->TemplateMode = true; // a template skips the required fields
    plan->SavePlan();
    EXPECT_EQ(plan->SourceFileName, plan->FileName);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"p.xml"}); // no temporary left
}

TEST(PlanFile, DefaultNameAndCaption) {
    TBoundaryPlan p(4);
    const QString name = p.DefaultFileName(QDate(2013, 7, 2));
    EXPECT_TRUE(name.startsWith(QStringLiteral("GKUZU_02072013_")));
    // The prefix takes 15 characters: "GKUZU_" is 6, the date 8 and the second underscore 1. The
    // date is written day, month, year with leading zeros, so 2 July 2013 gives 02072013.
    EXPECT_EQ(name.size(), 15 + 36 + 4);
    EXPECT_EQ(p.Caption(), QStringLiteral("Межевой план - Новый / версия XML-схемы - 04"));
    p.FileName = QStringLiteral("/a/b/план.xml");
    // The caption shows the file's name without folder or extension, and "Новый" as long as the
    // plan has no file name.
    EXPECT_EQ(p.Caption(), QStringLiteral("Межевой план - план / версия XML-схемы - 04"));
}

// A section holding one document row, as the parcel pages will.
class TRowPage final : public TPageModel {
public:
    // Public so that a test can put in raw document XML and afterwards see whether the save
    // rewrote the references in it.
    TDocumentRow Row;
    void SaveToXml(TXmlNode Parent, TSaveContext& C) override { SaveDocumentRow(Parent, Row, C); }
    void LoadFromXml(TXmlNode) override {}
};

TEST(AppliedFiles, CopiedAlongUniqueAndOnlyAfterSuccess) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("A")), b = dir.filePath(QStringLiteral("B"));
    QDir().mkpath(a + QStringLiteral("/Images"));
    QDir().mkpath(dir.filePath(QStringLiteral("other")));
    // Two different files share the name scan.pdf, so copying both into one Images folder forces a
    // clash. Their contents differ, to show which copy went where.
    WriteAll(a + QStringLiteral("/Images/scan.pdf"), "from A");
    WriteAll(dir.filePath(QStringLiteral("other/scan.pdf")), "from other");
    auto plan = FilledPlan03();
    auto* page = new TRowPage;
    // One reference is relative to the plan's folder with a backslash, as stored in the plan, and
    // the other is an absolute path.
    page->Row.Xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Doc><AppliedFiles><AppliedFile "
                    "Name=\"Images\\scan.pdf\"/>"
                    "<AppliedFile Name=\"" +
                    dir.filePath(QStringLiteral("other/scan.pdf")).toUtf8() + "\"/></AppliedFiles></Doc>\n";
    plan->Sections().back().Page.reset(page); // stands for the new-parts section
    plan->FileName = a + QStringLiteral("/plan.xml");
    // Relative references are resolved from the folder of SourceFileName. When FileName then
    // points elsewhere, the save has to bring the files along.
    plan->SourceFileName = plan->FileName;
    // Picked by the user in a dialog: it may lie outside the plan's folder.
    NoteChosenAppliedFile(dir.filePath(QStringLiteral("other/scan.pdf")));

    plan->FileName = b + QStringLiteral("/plan.xml"); // "Сохранить как..." into B
    plan->SavePlan();
    EXPECT_EQ(ReadAll(b + QStringLiteral("/Images/scan.pdf")), QByteArray("from A"));
    // The name is already taken by the copy from A, so the second file gets " (2)" and its
    // reference is rewritten to match, both in the saved XML and in the row held in memory.
    EXPECT_EQ(ReadAll(b + QStringLiteral("/Images/scan (2).pdf")), QByteArray("from other"));
    const QByteArray saved = ReadAll(plan->FileName);
    EXPECT_TRUE(saved.contains(
        "<AppliedFile Name=\"Images\\scan.pdf\"/><AppliedFile Name=\"Images\\scan (2).pdf\"/>"));
    EXPECT_EQ(plan->SourceFileName, plan->FileName);
    EXPECT_TRUE(page->Row.Xml.contains("Images\\scan (2).pdf"));

    // A plain save copies nothing and changes nothing.
    plan->SavePlan();
    EXPECT_EQ(ReadAll(plan->FileName), saved);
    EXPECT_EQ(QDir(b + QStringLiteral("/Images")).entryList(QDir::Files).size(), 2);

    // A source that is gone: reported, nothing written, the row keeps its references.
    const QByteArray rowBefore = page->Row.Xml;
    // The plan's source is now B, which has no gone.pdf. The copy into C must fail before a plan
    // file appears there, and the row must come out exactly as it went in, or a retry would start
    // from half-changed references.
    page->Row.Xml.replace("Images\\scan.pdf", "Images\\gone.pdf");
    const QByteArray rowGone = page->Row.Xml;
    plan->FileName = dir.filePath(QStringLiteral("C/plan.xml"));
    EXPECT_THROW(plan->SavePlan(), EInOutError);
    EXPECT_FALSE(QFileInfo::exists(plan->FileName));
    EXPECT_EQ(page->Row.Xml, rowGone);
    Q_UNUSED(rowBefore);
}

// A plan received from someone else may name any file: only what lies inside its own folder is
// copied and packed, on a plain save and on "Сохранить как..."; a file the user picked may lie
// anywhere.
TEST(AppliedFiles, NamesFromThePlanStayInsideItsFolder) {
    QTemporaryDir dir;
    // The plan lies two folders deep, so "..\..\x" leads exactly to the file x in the temporary
    // root. "Images\..\..\..\x" reaches the same file while starting with a permitted folder name.
    const QString folder = dir.filePath(QStringLiteral("A/B"));
    QDir().mkpath(folder + QStringLiteral("/Images"));
    WriteAll(dir.filePath(QStringLiteral("x")), "secret");
    WriteAll(folder + QStringLiteral("/Images/scan.pdf"), "scan");
    // The link's name lies inside Images but its target does not, so comparing the written path
    // alone would let it through.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("x")), folder + QStringLiteral("/Images/link.pdf")));
    // The file has to exist, or the refusal could come from its absence and not from its place.
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/etc/hostname")));
    // The first reference is a proper file inside the folder, so the save must be refused as a
    // whole although part of it could have been copied.
    const auto rowNaming = [](const QString& Name) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Doc><AppliedFiles><AppliedFile Name=\"Images\\scan.pdf\"/>"
               "<AppliedFile Name=\"" +
               Name.toUtf8() + "\"/></AppliedFiles></Doc>\n";
    };
    // Every name is tried with both schemas and both targets, 2 × 6 × 2 = 24 saves, each with a
    // new plan so that no state carries over.
    for (int version : {3, 4})
        for (const QString& name : {QStringLiteral("..\\..\\x"), QStringLiteral("/etc/hostname"),
                                    QStringLiteral("Images\\..\\..\\..\\x"), QStringLiteral("Images\\link.pdf"),
                                    dir.filePath(QStringLiteral("x")), QStringLiteral("C:\\secret\\key.pdf")})
            for (const QString& target : {folder + QStringLiteral("/plan.xml"), dir.filePath(QStringLiteral("C/plan.xml"))}) {
                SCOPED_TRACE(testing::Message() << "schema " << version << ", " << name.toStdString() << " -> "
                                                << target.toStdString());
                TBoundaryPlan plan(version);
                plan.TemplateMode = true; // no page stops the save before the applied files
                auto* page = new TRowPage;
                page->Row.Xml = rowNaming(name);
                plan.Sections().back().Page.reset(page);
                plan.SourceFileName = folder + QStringLiteral("/plan.xml");
                plan.FileName = target; // a plain save, then "Сохранить как..." elsewhere
                try {
                    plan.SavePlan();
                    ADD_FAILURE() << "saved";
                } catch (const EInOutError& e) {
                    EXPECT_EQ(e.Message(), QStringLiteral("Приложенный файл \"%1\" лежит вне папки документа и не "
                                                          "будет скопирован. Добавьте его заново. Межевой план не "
                                                          "сохранен.")
                                               .arg(name));
                }
                // Folder B existed before the save and has to stay, while C must not exist after
                // the failure.
                const QString targetFolder = QFileInfo(target).absolutePath();
                // A folder made for the plan goes again with the save that failed.
                EXPECT_EQ(QFileInfo::exists(targetFolder), targetFolder == folder);
                EXPECT_FALSE(QFileInfo::exists(target));
                EXPECT_FALSE(QFileInfo::exists(PlanPackageName(target)));
                EXPECT_FALSE(QFileInfo::exists(targetFolder + QStringLiteral("/Images/x")));
                EXPECT_FALSE(QFileInfo::exists(targetFolder + QStringLiteral("/Images/hostname")));
                EXPECT_EQ(page->Row.Xml, rowNaming(name));
            }

    // Picked in a dialog in this session, the same outside file is copied in and packed.
    NoteChosenAppliedFile(dir.filePath(QStringLiteral("x")));
    TBoundaryPlan plan(4);
    auto* page = new TRowPage;
    page->Row.Xml = rowNaming(dir.filePath(QStringLiteral("x")));
    plan.Sections().back().Page.reset(page);
    plan.FileName = folder + QStringLiteral("/plan.xml");
    plan.SavePlan();
    EXPECT_EQ(ReadAll(folder + QStringLiteral("/Images/x")), "secret");
    EXPECT_TRUE(PlanPackageEntries(plan.FileName).contains(QStringLiteral("Images/x")));
    // Read back from the plan's own folder, the copy is inside it.
    plan.SavePlan();
}

// Packing: what a save cut short left is cleared by the next save; a package that cannot be made
// fails after the plan is written and leaves no older package beside it; a full disk keeps both
// old files.
TEST(Package, TheNewPlanNeverStandsBesideAnOlderPackage) {
    QTemporaryDir dir;
    const QString planName = dir.filePath(QStringLiteral("plan.xml"));
    const QString zipName = dir.filePath(QStringLiteral("plan.zip"));
    TBoundaryPlan plan(4);
    plan.FileName = planName;
    plan.SavePlan();
    ASSERT_TRUE(QFileInfo::exists(zipName));
    // The first four names are leftovers of an interrupted save and must disappear.
    // "plan.zip.backup" and "plan.zip.old" begin the same way but belong to the user, so the
    // clearing must not go by the prefix alone.
    for (const char* n : {"plan.zip.Ab12Cd", "plan.zip.~Ab12Cd", "plan.zip.~Ab12Cd.Ef34Gh", "plan.xml.~Xy34Zw",
                          "plan.zip.backup", "plan.zip.old"})
        WriteAll(dir.filePath(QString::fromLatin1(n)), "left");
    plan.SavePlan();
    QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, (QStringList{"plan.xml", "plan.zip", "plan.zip.backup", "plan.zip.old"}));
    // The plan inside the package is the plan beside it.
    const QByteArray saved = ReadAll(planName);
    {
        int err = 0;
        zip_t* z = zip_open(QFile::encodeName(zipName).constData(), ZIP_RDONLY, &err);
        ASSERT_TRUE(z);
        zip_stat_t st;
        // The entry's size is read first because the buffer must be allocated to hold the whole
        // unpacked plan before zip_fread fills it.
        ASSERT_EQ(zip_stat(z, "plan.xml", 0, &st), 0);
        QByteArray packed(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen(z, "plan.xml", 0);
        ASSERT_TRUE(f);
        EXPECT_EQ(zip_fread(f, packed.data(), st.size), zip_int64_t(st.size));
        zip_fclose(f);
        zip_close(z);
        EXPECT_EQ(packed, saved);
    }

    // A file the package cannot name: the plan is written, the old package is gone.
    QDir().mkpath(dir.filePath(QStringLiteral("Images")));
    WriteAll(dir.filePath(QStringLiteral("Images/日本.pdf")), "x");
    // A new GUID makes the next plan differ from the saved bytes. Without it the inequality below
    // could not show that the plan was really written before the packing failed.
    plan.RenewGuid();
    EXPECT_THROW(plan.SavePlan(), EConvertError);
    EXPECT_NE(ReadAll(planName), saved);
    EXPECT_FALSE(QFileInfo::exists(zipName));
    // Once the file that cannot be named is gone, the next save makes the package again, so the
    // failure leaves no lasting state in the plan.
    QFile::remove(dir.filePath(QStringLiteral("Images/日本.pdf")));
    plan.SavePlan();
    EXPECT_TRUE(QFileInfo::exists(zipName));

    // A full disk: the plan and its package stay as they were, nothing is left beside them.
    TFullDisk disk;
    const QString fullPlan = disk.FilePath(QStringLiteral("plan.xml"));
    plan.FileName = fullPlan;
    // With no source recorded, the plan is stored on the small disk as a new one, not as a move
    // out of the earlier folder.
    plan.SourceFileName.clear();
    plan.SavePlan();
    const QByteArray oldPlan = ReadAll(fullPlan), oldZip = ReadAll(disk.FilePath(QStringLiteral("plan.zip")));
    // Changes the plan again, so that a rewritten file would differ from the remembered bytes and
    // could not pass for the old one.
    plan.RenewGuid();
    disk.Fill();
    try {
        plan.SavePlan();
        ADD_FAILURE() << "saved on a full disk";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().endsWith(disk.ErrorText())) << e.Message().toStdString();
    }
    disk.Release();
    EXPECT_EQ(ReadAll(fullPlan), oldPlan);
    EXPECT_EQ(ReadAll(disk.FilePath(QStringLiteral("plan.zip"))), oldZip);
    // Just the plan and its package may remain; hidden files are counted too, so a temporary left
    // by the failed save would raise the number.
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(Package, PlanAndImagesOnlyInCp866) {
    QTemporaryDir dir;
    // The subfolder shows that Images is packed with its whole tree, while the unrelated XML file
    // beside the plan must stay out of the package.
    QDir().mkpath(dir.filePath(QStringLiteral("Images/sub")));
    WriteAll(dir.filePath(QStringLiteral("Images/схема.pdf")), "pdf");
    WriteAll(dir.filePath(QStringLiteral("Images/sub/b.png")), "png");
    WriteAll(dir.filePath(QStringLiteral("other client.xml")), "secret");
    TBoundaryPlan p(4);
    // Only the last extension of the plan's name gives way to ".zip".
    p.FileName = dir.filePath(QStringLiteral("план.v2.xml"));
    p.SavePlan();
    p.SavePlan(); // the package of the first save is not packed into the second
    const QString zipName = dir.filePath(QStringLiteral("план.v2.zip"));
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(zipName).constData(), ZIP_RDONLY, &err);
    ASSERT_TRUE(z);
    QList<QByteArray> names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        // The raw flag returns the name's bytes as stored. Without it libzip would convert the
        // name, and the comparison with the code page 866 bytes would say nothing about the file.
        names << QByteArray(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW));
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    }
    zip_close(z);
    // The list also fixes the order: the plan first, then the images, with forward slashes between
    // folders.
    EXPECT_EQ(names, (QList<QByteArray>{Cp866Name(QStringLiteral("план.v2.xml")),
                                        Cp866Name(QStringLiteral("Images/sub/b.png")),
                                        Cp866Name(QStringLiteral("Images/схема.pdf"))}));
    EXPECT_EQ(Cp866Name(QStringLiteral("план")), QByteArray("\xAF\xAB\xA0\xAD"));
    // No entry carries the UTF-8 flag (bit 11 of the general-purpose flags).
    const QByteArray raw = ReadAll(zipName);
    // Walks the local file headers by their signature. The flags are a little-endian 16-bit field
    // at offset 6, so bit 11 lies in the byte at offset 7 as bit 3, which is the mask 0x08. The
    // search goes on 4 bytes further, past the signature just found.
    for (qsizetype at = raw.indexOf("PK\x03\x04"); at >= 0; at = raw.indexOf("PK\x03\x04", at + 4))
        EXPECT_EQ(uchar(raw[at + 7]) & 0x08, 0);
    // A character outside code page 866 raises an error instead of being replaced, since a
    // replacement would give the entry a name that differs from the file's.
    EXPECT_THROW(Cp866Name(QStringLiteral("日本")), EConvertError);
}
