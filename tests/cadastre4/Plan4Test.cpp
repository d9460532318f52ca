#include "Cadastre4TestUtil.h"

#include "cadastre/FormMP.h"
#include "cadastre/Plan4Services.h"
#include "cadastre/PlanPackage.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormTitle4.h"
#include "cadastre4/Title4Page.h"
#include "cadastre4/PlanSchema.h"
#include "platform/xml/CadastreDocument.h"
#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <zip.h>

#include <cmath>
#include <map>

namespace {

class TPlan4Environment : public ::testing::Environment {
public:
    void SetUp() override { SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR)); }
};
[[maybe_unused]] const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TPlan4Environment);

const QUuid FixedGuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));

void AddClient(TTitle4Page& T, TClientType Type, const QString& Name, const QString& Surname,
               const QString& Patronymic, const QDate& Date) {
    TClient4Record r(Type);
    r.OpenClient(rmAdd, T.Clients);
    r.Name.Text = Name;
    r.Countru.Text = QStringLiteral("Кипр");
    r.Surname.Text = Surname;
    r.First.Text = QStringLiteral("Анна");
    r.Patronymic.Text = Patronymic;
    r.DateGet.Date = Date;
    r.Accept();
}

void AddDocument(TRecordTable& Table, const QString& Number, const QStringList& Files,
                 const QString& Code = QStringLiteral("558401010101")) {
    TDocument4Record d;
    d.OpenForRecord(rmAdd, Table, QStringLiteral("Document"), QStringLiteral("5584"));
    d.ChooseKind(Code);
    d.Number.Text = Number;
    d.Serial.Text = QStringLiteral("АБ");
    d.Date.Date = QDate(2014, 2, 3);
    d.DateEnd.Date = QDate(2020, 1, 1);
    for (const QString& f : Files)
        d.Files.Add(f);
    d.Accept();
}

// A new parcel with what its page asks for, on the formation section.
TNewParcel4Page& AddNewParcel(TBoundaryPlan& Plan) {
    auto& formation = Page<TParcels4Page>(Plan, "FFormParcelsNode");
    formation.MethodCode = QStringLiteral("5");
    auto& p = dynamic_cast<TNewParcel4Page&>(
        *formation.Children.Add(TParcels4Page::NewParcelList(), QStringLiteral("TFormNewParcel4")));
    FillNewParcel(p);
    return p;
}

// A schema-04 plan filled through the page classes, as a user would; image files come from
// Source.
std::unique_ptr<TBoundaryPlan> FilledPlan04(const QString& Source) {
    QDir().mkpath(Source);
    for (const char* f : {"survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg", "doc.pdf"})
        WriteAll(Source + QLatin1Char('/') + QString::fromLatin1(f), QByteArray("content of ") + f);
    const auto file = [&](const char* Name) { return Source + QLatin1Char('/') + QString::fromLatin1(Name); };

    auto plan = std::make_unique<TBoundaryPlan>(4, &Plan4Pages());
    auto& d = dynamic_cast<TDocument4Page&>(*plan->Document4());
    d.FGuid = FixedGuid;
    d.CodeType = QStringLiteral("015");
    d.AddCoordSystem({0, QStringLiteral("МСК-50, зона 2"), {}});

    auto& t = Page<TTitle4Page>(*plan, "FHeadNode");
    t.CFSurname.Text = QStringLiteral("Петров");
    t.CFFirst.Text = QStringLiteral("Пётр");
    t.CFCert.Text = QStringLiteral("77-11-123");
    t.CFPhone.Text = QStringLiteral("+7 495 000-00-00");
    t.CFAddress.Text = QStringLiteral("Москва, ул. Тверская, 1");
    t.CFEmail.Text = QStringLiteral("p@example.org");
    t.CFOrganization.Text = QStringLiteral("ООО \"Межа\" & Ко <1>");
    t.CFDate.Date = QDate(2014, 3, 5);
    t.Purpose.Text = QStringLiteral("Образование участка");
    t.Reason.Text = QStringLiteral("Раздел земельного участка");
    AddClient(t, ctPerson, {}, QStringLiteral("Иванова"), {}, QDate(2014, 3, 6));
    AddClient(t, ctRusOrganization, QStringLiteral("ООО \"Ромашка\""), QStringLiteral("Сидоров"),
              QStringLiteral("Ильич"), QDate(2014, 3, 7));
    AddClient(t, ctForeignOrganization, QStringLiteral("Foreign Ltd"), QStringLiteral("Smith"), {}, QDate(2014, 3, 9));
    AddClient(t, ctGovernance, QStringLiteral("Администрация"), QStringLiteral("Орлов"), {},
              QDate(2014, 3, 8));

    auto& in = Page<TInputData4Page>(*plan, "FInputDataNode");
    AddDocument(in.Documents, QStringLiteral("12/3"), {file("doc.pdf")});
    in.Geodesic.Append({QStringLiteral("Пункт 1"), QStringLiteral("ГГС"), QStringLiteral("3"),
                        QStringLiteral("455123,17"), QStringLiteral("2201456.5")});
    in.Survey.Append({QStringLiteral("Leica TS06"), QStringLiteral("сертификат 1"), {}});
    in.Realty.Append({QStringLiteral("50:01:0000001:1"), QStringLiteral("50:01:0000001:10"),
                      QStringLiteral("жилой дом")});
    in.SubParcels.Append({QStringLiteral("50:01:0000001:1"), QStringLiteral("1, 2")});

    Page<TAppliedFile4Page>(*plan, "FSurveyNode").Files.Add(file("survey.pdf"));
    Page<TAppliedFile4Page>(*plan, "FGeodesicSchemeNode").Files.Add(file("scheme.png"));
    Page<TAppliedFile4Page>(*plan, "FDiagramNode").Files.Add(file("drawing.pdf"));
    Page<TAppliedFile4Page>(*plan, "FAgreementNode").Files.Add(file("act.pdf"));
    Page<TConclusion4Page>(*plan, "FConclusionNode").Text = QStringLiteral("Первая строка\nВторая строка");
    auto& n = Page<TNodalPointSchemes4Page>(*plan, "FNodalSchemesNode");
    n.Points.Append({QStringLiteral("н1")});
    n.Points.Append({QStringLiteral("н2")});
    n.Files.Add(file("nodal.jpg"));
    auto& a = Page<TAppendix4Page>(*plan, "FAppendixNode");
    AddDocument(a.Documents, QStringLiteral("1"), {});
    AddDocument(a.Documents, QStringLiteral("2"), {file("scheme.png")}, QStringLiteral("558401010102"));
    AddNewParcel(*plan);
    return plan;
}

// xmllint's verdict on a file against the state's schema: empty when it validates.
QString SchemaErrors(const QString& File) {
    QProcess xmllint;
    xmllint.start(QStringLiteral(XMLLINT),
                  {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(PLAN04_XSD), File});
    if (!xmllint.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    return xmllint.exitCode() == 0 ? QString() : QString::fromUtf8(xmllint.readAllStandardError());
}

QStringList ChildNames(const QByteArray& Bytes) {
    const TXmlDocument d = TXmlDocument::Parse(Bytes);
    QStringList out;
    for (TXmlNode c : Xml::Children(d.Root()))
        out << Xml::Name(c);
    return out;
}

QList<QByteArray> ZipNames(const QString& Zip) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(Zip).constData(), ZIP_RDONLY, &err);
    QList<QByteArray> names;
    if (!z)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names << QByteArray(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW));
    zip_close(z);
    return names;
}

// Unpacks every entry (CP866 names of ASCII here) under Folder.
void Unzip(const QString& Zip, const QString& Folder) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(Zip).constData(), ZIP_RDONLY, &err);
    ASSERT_TRUE(z);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        const QString name = QString::fromLatin1(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW));
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        QByteArray bytes(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        ASSERT_TRUE(f);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        QDir().mkpath(QFileInfo(Folder + QLatin1Char('/') + name).absolutePath());
        WriteAll(Folder + QLatin1Char('/') + name, bytes);
    }
    zip_close(z);
}

} // namespace

TEST(Plan04, GoldenSaveOpenSaveIsByteIdentical) {
    QTemporaryDir dir;
    auto plan = FilledPlan04(dir.filePath(QStringLiteral("scans")));
    plan->FileName = dir.filePath(QStringLiteral("out/plan.xml"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    plan->SavePlan();
    const QByteArray first = ReadAll(plan->FileName);
    if (qEnvironmentVariableIsSet("TERRAVOX_WRITE_GOLDEN"))
        WriteAll(Plan4Fixture(QStringLiteral("filled04.xml")), first);
    EXPECT_EQ(first, ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))));
    EXPECT_EQ(SchemaErrors(plan->FileName), QString());
    EXPECT_EQ(ChildNames(first),
              (QStringList{"eDocument", "Title", "Package", "Coord_Systems", "Input_Data", "Survey", "Conclusion",
                           "Scheme_Geodesic_Plotting", "Diagram_Parcels_SubParcels", "Agreement_Document",
                           "NodalPointSchemes", "Appendix"}));

    // The pages list the placed references after the save.
    EXPECT_EQ(Page<TAppliedFile4Page>(*plan, "FSurveyNode").Files.Rows()[0].File,
              QStringLiteral("Images\\survey.pdf"));
    EXPECT_TRUE(Page<TAppendix4Page>(*plan, "FAppendixNode").Documents.Xml(1).contains("Images\\scheme.png"));

    auto loaded = TBoundaryPlan::Open(plan->FileName, &Plan4Pages());
    EXPECT_EQ(loaded->DocumentGuid(), FixedGuid); // the file's GUID stays with it
    loaded->SavePlan();
    EXPECT_EQ(ReadAll(loaded->FileName), first);
    // Saved elsewhere, the plan carries its applied files along.
    loaded->FileName = dir.filePath(QStringLiteral("moved/plan.xml"));
    QDir().mkpath(dir.filePath(QStringLiteral("moved")));
    loaded->SavePlan();
    EXPECT_EQ(ReadAll(loaded->FileName), first);
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("moved/Images/nodal.jpg"))), QByteArray("content of nodal.jpg"));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("moved/Images/doc.pdf"))), QByteArray("content of doc.pdf"));
}

TEST(Plan04, PackageHoldsPlanAndImagesOnlyAndReadsBack) {
    QTemporaryDir dir;
    auto plan = FilledPlan04(dir.filePath(QStringLiteral("scans")));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    WriteAll(dir.filePath(QStringLiteral("out/other.xml")), "another plan");
    plan->FileName = dir.filePath(QStringLiteral("out/plan.xml"));
    plan->SavePlan();
    const QString zip = dir.filePath(QStringLiteral("out/plan.zip"));
    QList<QByteArray> names = ZipNames(zip);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (QList<QByteArray>{"Images/act.pdf", "Images/doc.pdf", "Images/drawing.pdf",
                                        "Images/nodal.jpg", "Images/scheme.png", "Images/survey.pdf",
                                        "plan.xml"}));
    Unzip(zip, dir.filePath(QStringLiteral("unpacked")));
    auto back = TBoundaryPlan::Open(dir.filePath(QStringLiteral("unpacked/plan.xml")), &Plan4Pages());
    EXPECT_EQ(Page<TAppliedFile4Page>(*back, "FDiagramNode").Files.Rows()[0].File,
              QStringLiteral("Images\\drawing.pdf"));
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("unpacked/Images/drawing.pdf"))),
              QByteArray("content of drawing.pdf"));
    back->SavePlan();
    EXPECT_EQ(ReadAll(back->FileName), ReadAll(plan->FileName));
}

// A plan received from someone else names files outside its folder, by a relative path that
// climbs out and by an absolute one: saving it (plain, or elsewhere) is refused with the message,
// nothing is copied or packed, and the plan on disk stays as it came.
TEST(Plan04, ReceivedPlanNamingOutsideFilesIsNotSavedOrPacked) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("A/B"));
    QDir().mkpath(folder + QStringLiteral("/Images"));
    WriteAll(dir.filePath(QStringLiteral("x")), "secret");
    for (const char* f : {"survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg", "doc.pdf"})
        WriteAll(folder + QStringLiteral("/Images/") + QString::fromLatin1(f), "scan");
    QByteArray received = ReadAll(Plan4Fixture(QStringLiteral("plan04.xml")));
    ASSERT_TRUE(received.contains("Images\\doc.pdf") && received.contains("Images\\survey.pdf"));
    received.replace("Images\\doc.pdf", "..\\..\\x");
    received.replace("Images\\survey.pdf", "/etc/hostname");
    const QString planName = folder + QStringLiteral("/plan.xml");
    WriteAll(planName, received);

    for (const QString& target : {planName, dir.filePath(QStringLiteral("C/plan.xml"))}) {
        SCOPED_TRACE(target.toStdString());
        QDir().mkpath(QFileInfo(target).absolutePath());
        auto plan = TBoundaryPlan::Open(planName, &Plan4Pages());
        plan->FileName = target;
        try {
            plan->SavePlan();
            ADD_FAILURE() << "saved";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Приложенный файл \"")));
            EXPECT_TRUE(e.Message().contains(QStringLiteral("\" лежит вне папки документа и не будет скопирован. "
                                                            "Добавьте его заново. Межевой план не сохранен.")))
                << e.Message().toStdString();
        }
        const QString targetFolder = QFileInfo(target).absolutePath();
        EXPECT_FALSE(QFileInfo::exists(targetFolder + QStringLiteral("/plan.zip")));
        EXPECT_FALSE(QFileInfo::exists(targetFolder + QStringLiteral("/Images/x")));
        EXPECT_FALSE(QFileInfo::exists(targetFolder + QStringLiteral("/Images/hostname")));
        EXPECT_EQ(ReadAll(planName), received);
    }
}

TEST(Plan04, BlankPlanSavesAsTemplateOnly) {
    QTemporaryDir dir;
    TBoundaryPlan p(4, &Plan4Pages());
    p.FileName = dir.filePath(QStringLiteral("blank.xml"));
    EXPECT_EQ(Failure([&] { p.SavePlan(); }),
              QStringLiteral("EditCFSurname|Не указано значение обязательного поля \"Фамилия\""));
    EXPECT_FALSE(QFileInfo::exists(p.FileName));
    p.TemplateMode = true;
    // Even a template names its clients: a plan made from it would have none to fill in.
    EXPECT_EQ(Failure([&] { p.SavePlan(); }), QStringLiteral("GridClient|Не указаны заказчики кадастровых работ"));
    EXPECT_FALSE(QFileInfo::exists(p.FileName));
    auto& title = dynamic_cast<TTitle4Page&>(*p.Section(QStringLiteral("FHeadNode")));
    title.Clients.Append();
    title.Clients.Post();
    p.SavePlan();
    const QByteArray b = ReadAll(p.FileName);
    EXPECT_EQ(ChildNames(b), (QStringList{"eDocument", "Title", "Package", "Input_Data"}));
    // The template flag is the plan's own: another plan still checks.
    TBoundaryPlan other(4, &Plan4Pages());
    other.FileName = dir.filePath(QStringLiteral("other.xml"));
    EXPECT_THROW(other.SavePlan(), EControlException);
    auto again = TBoundaryPlan::Open(p.FileName, &Plan4Pages());
    again->TemplateMode = true;
    again->FileName = dir.filePath(QStringLiteral("blank2.xml"));
    again->SavePlan();
    QByteArray b2 = ReadAll(again->FileName);
    EXPECT_EQ(b2, b);
}

TEST(Plan04, CoordinatesUseAPointWhateverTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TInputData4Page in;
    in.Geodesic.Append({QStringLiteral("П"), {}, {}, QStringLiteral(" 12,50 "), QStringLiteral("-7")});
    const QString out = Written(in);
    QLocale::setDefault(previous);
    // Written as its value's text, as every decimal the plan gives (no zero ending the fraction).
    EXPECT_TRUE(out.contains(QStringLiteral("<OrdX>12.5</OrdX><OrdY>-7</OrdY>"))) << out.toStdString();
}

TEST(Plan04, OpenRefusedForUnknownVersion) {
    QTemporaryDir dir;
    const QString f = dir.filePath(QStringLiteral("p.xml"));
    WriteAll(f, "<STD_MP><eDocument Version=\"05\"/></STD_MP>");
    EXPECT_THROW(TBoundaryPlan::Open(f, &Plan4Pages()), ETerravox);
}

// A new plan saved with what the program asks for, one required-field failure at a time, is a
// plan the state's schema takes.
TEST(Plan04, NewPlanFilledAsAskedValidatesAgainstTheSchema) {
    QTemporaryDir dir;
    WriteAll(dir.filePath(QStringLiteral("drawing.pdf")), "drawing");
    TBoundaryPlan plan(4, &Plan4Pages());
    auto& t = Page<TTitle4Page>(plan, "FHeadNode");
    const std::map<QString, std::function<void()>> answers = {
        {QStringLiteral("EditCFSurname"), [&] { t.CFSurname.Text = QStringLiteral("Петров"); }},
        {QStringLiteral("EditCFFirst"), [&] { t.CFFirst.Text = QStringLiteral("Пётр"); }},
        {QStringLiteral("EditCFCert"), [&] { t.CFCert.Text = QStringLiteral("77-11-123"); }},
        {QStringLiteral("EditCFPhone"), [&] { t.CFPhone.Text = QStringLiteral("+7 495 000-00-00"); }},
        {QStringLiteral("EditCFAddress"), [&] { t.CFAddress.Text = QStringLiteral("Москва, ул. Тверская, 1"); }},
        {QStringLiteral("EditCFDate"), [&] { t.CFDate.Date = QDate(2025, 3, 12); }},
        {QStringLiteral("EditReason"), [&] { t.Reason.Text = QStringLiteral("Образование участка"); }},
        {QStringLiteral("GridClient"),
         [&] { AddClient(t, ctPerson, {}, QStringLiteral("Иванова"), {}, QDate(2025, 3, 6)); }},
        {QStringLiteral("GridImage"),
         [&] { Page<TAppliedFile4Page>(plan, "FDiagramNode").Files.Add(dir.filePath(QStringLiteral("drawing.pdf"))); }},
        {QStringLiteral("GridNewParcel"), [&] { AddNewParcel(plan); }},
        // The parcel's contour is in the plan's first system: the plan must list it.
        {QStringLiteral("ComboBoxCS"),
         [&] { dynamic_cast<TDocument4Page&>(*plan.Document4()).AddCoordSystem({0, QStringLiteral("МСК-50, зона 2"), {}}); }},
    };
    plan.FileName = dir.filePath(QStringLiteral("out/plan.xml"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    QStringList asked;
    for (int i = 0; i <= int(answers.size()); ++i) {
        try {
            plan.SavePlan();
            break;
        } catch (const EControlException& e) {
            asked << e.ControlName;
            const auto answer = answers.find(e.ControlName);
            ASSERT_NE(answer, answers.end()) << "asked for " << e.ControlName.toStdString() << ": "
                                             << e.Message().toStdString();
            answer->second();
        }
    }
    EXPECT_EQ(asked.size(), int(answers.size())) << asked.join(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(QFileInfo::exists(plan.FileName));
    EXPECT_TRUE(ReadAll(plan.FileName).contains("Version=\"04\" CodeType=\"014\""));
    EXPECT_EQ(SchemaErrors(plan.FileName), QString());
}

// A package that holds no parcel or part is named at the formation section's list, after every
// other check; one that holds anything of the four sections passes, and a template may be empty.
TEST(Plan04, AnEmptyPackageIsNamedNotSaved) {
    TBoundaryPlan plan(4, &Plan4Pages());
    const TPageModel* formation = plan.Section(QStringLiteral("FFormParcelsNode"));
    const struct {
        const char* Package;
        bool Template;
        bool Refused;
    } cases[] = {
        {"<Package/>", false, true},
        {"<Package> </Package>", false, true},
        {"<Package><!-- nothing --></Package>", false, true},
        {"<Package/>", true, false},
        {"<Package><FormParcels Method=\"5\"/></Package>", false, false},
        {"<Package><SpecifyParcel/></Package>", false, false},
        {"<Package><NewSubParcel/></Package>", false, false},
        {"<Package><SpecifyParcelsApproximal/></Package>", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Package);
        const TXmlDocument d = TXmlDocument::Parse(QByteArray(c.Package));
        TSaveContext context;
        context.TemplateMode = c.Template;
        try {
            Plan4Pages().CheckPackage(d.Root(), formation, context);
            EXPECT_FALSE(c.Refused);
        } catch (const EControlException& e) {
            EXPECT_TRUE(c.Refused);
            EXPECT_EQ(e.ControlName, QStringLiteral("GridNewParcel"));
            EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Образуемые участки и части\""));
            EXPECT_EQ(e.Source, formation);
        }
    }

    // The whole plan: filled but for its parcels, it is not written; with one it is.
    QTemporaryDir dir;
    auto filled = FilledPlan04(dir.filePath(QStringLiteral("scans")));
    auto& parcels = Page<TParcels4Page>(*filled, "FFormParcelsNode");
    parcels.Children.Clear();
    filled->FileName = dir.filePath(QStringLiteral("out/plan.xml"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    EXPECT_EQ(Failure([&] { filled->SavePlan(); }),
              QStringLiteral("GridNewParcel|Не указано значение обязательного поля \"Образуемые участки и части\""));
    EXPECT_FALSE(QFileInfo::exists(filled->FileName));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/plan.zip"))));
    AddNewParcel(*filled);
    filled->SavePlan();
    EXPECT_EQ(SchemaErrors(filled->FileName), QString());
}

// What the state's schema refuses is named where the user fills it: at the control of the page
// that wrote it (a parcel's own page for its address and designation, the second section of a
// package for a second kind of works), with the place and the reason as details; what no control
// holds by its place in the plan and the reason, in Russian. A template is not checked.
TEST(Plan04, SchemaFaultsAreNamedAtTheirControlOrByTheSchema) {
    const QByteArray golden = ReadAll(Plan4Fixture(QStringLiteral("filled04.xml")));
    ASSERT_TRUE(golden.contains("<Code_OKATO>46421000000</Code_OKATO>"));
    QTemporaryDir dir;
    auto plan = FilledPlan04(dir.filePath(QStringLiteral("scans")));
    const TPageModel* parcel = Page<TParcels4Page>(*plan, "FFormParcelsNode").Children.PageAt(0);
    const TPageModel* document = plan->Document4();
    const TPageModel* nodal = plan->Section(QStringLiteral("FNodalSchemesNode"));
    const TPageModel* newParts = plan->Section(QStringLiteral("FNewSubParcelsNode"));
    const auto changed = [&](const char* From, const char* To) {
        QByteArray b = golden;
        EXPECT_TRUE(b.contains(From)) << From;
        return b.replace(From, To);
    };
    const struct {
        const char* What;
        QByteArray Bytes;
        QString Failure; // control|message, or the start of the message without a control
        const TPageModel* Source;
    } cases[] = {
        {"valid", golden, {}, nullptr},
        {"address without its OKATO code", changed("<Code_OKATO>46421000000</Code_OKATO>", ""),
         QStringLiteral("EditAddress|Не указано значение обязательного поля \"Адрес\""), parcel},
        {"address with its codes only: found as it ends",
         changed("<Region>50</Region><Other>д. Липки, уч. 5</Other>", ""),
         QStringLiteral("EditAddress|Не указано значение обязательного поля \"Адрес\""), parcel},
        {"a district of a kind the state does not list",
         changed("<Region>50</Region>", "<Region>50</Region><District Name=\"Клинский\" Type=\"район\"/>"),
         QStringLiteral("EditAddress|Недопустимое значение поля \"Адрес\""), parcel},
        {"a second coordinate system",
         changed("</Coord_Systems>", "<Coord_System Cs_Id=\"ID_2\"/></Coord_Systems>"),
         QStringLiteral("GridCoordSys|В межевом плане может быть только одна система координат"), document},
        {"nodal files beside the schemes",
         changed("<NodalPointScheme Definition=\"н1\"><AppliedFile Name=\"Images\\nodal.jpg\" Kind=\"01\"/>"
                 "</NodalPointScheme>",
                 "<NodalPointScheme Definition=\"н1\"/>"),
         QStringLiteral("GridImage|Не указано значение обязательного поля \"Приложенные файлы с образами\""), nodal},
        // A parcel's designation is its page's identifying field.
        {"a parcel's designation the schema refuses", changed("Definition=\":ЗУ1\"", "Definition=\"ЗУ-1\""),
         QStringLiteral("EditDefinition|Недопустимое значение поля \"Обозначение на плане\""), parcel},
        // Two kinds of works in one package: named on the list of the second.
        {"two kinds of works", changed("</FormParcels>", "</FormParcels><NewSubParcel Definition=\"чзу1\"/>"),
         QStringLiteral("GridNewSubParcel|В межевом плане могут быть сведения только одного вида работ: заполнены "
                        "разделы \"Образование участков\" и \"Сведения об образуемых частях\""),
         newParts},
        // What no field holds is named by its place in the plan and the reason, in Russian.
        {"a document kind the state does not list",
         changed("<Code_Document>558401010101</Code_Document>", "<Code_Document>558201010000</Code_Document>"),
         QStringLiteral("Межевой план не соответствует схеме кадастра (GKN\\STD_MP04\\STD_MP.xsd): "
                        "STD_MP/Input_Data/Documents/Document/Code_Document: значение \"558201010000\" не входит в "
                        "классификатор. Межевой план не сохранен."),
         nullptr},
        {"an unknown kind of information", changed("CodeType=\"015\"", "CodeType=\"999\""),
         QStringLiteral("Межевой план не соответствует схеме кадастра (GKN\\STD_MP04\\STD_MP.xsd): "
                        "STD_MP/eDocument, атрибут CodeType: значение \"999\" не входит в классификатор. Межевой план "
                        "не сохранен."),
         nullptr},
        {"a point's number", changed("Num_Geopoint=\"2\"", "Num_Geopoint=\"ЗУ-1\""),
         QStringLiteral("Межевой план не соответствует схеме кадастра (GKN\\STD_MP04\\STD_MP.xsd): "
                        "STD_MP/Package/FormParcels/NewParcel \":ЗУ1\"/Entity_Spatial/Spatial_Element/Spelement_Unit[2]/"
                        "NewOrdinate, атрибут Num_Geopoint: значение \"ЗУ-1\" недопустимо. Межевой план не сохранен."),
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            CheckPlan04AgainstSchema(c.Bytes, *plan, false);
            EXPECT_TRUE(c.Failure.isEmpty());
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName + QLatin1Char('|') + e.Message(), c.Failure);
            EXPECT_EQ(e.Source, c.Source);
            // The place and the reason in Russian, no line of a file written on one line.
            EXPECT_TRUE(e.Details.startsWith(QStringLiteral("STD_MP/"))) << e.Details.toStdString();
            EXPECT_FALSE(e.Details.contains(QStringLiteral("строка")) || e.Details.contains(QStringLiteral("Element '")))
                << e.Details.toStdString();
        } catch (const ETerravox& e) {
            EXPECT_EQ(e.Message(), c.Failure) << e.Message().toStdString();
        }
        // A template is the user's own: not checked.
        EXPECT_NO_THROW(CheckPlan04AgainstSchema(c.Bytes, *plan, true));
    }
}

// The save checks the whole plan before anything is written: a plan the cadastre refuses is
// neither written nor packed, and the one on disk stays as it was.
TEST(Plan04, APlanTheSchemaRefusesIsNotWritten) {
    QTemporaryDir dir;
    auto plan = FilledPlan04(dir.filePath(QStringLiteral("scans")));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    plan->FileName = dir.filePath(QStringLiteral("out/plan.xml"));
    WriteAll(plan->FileName, "earlier");
    dynamic_cast<TDocument4Page&>(*plan->Document4()).AddCoordSystem({});
    EXPECT_EQ(Failure([&] { plan->SavePlan(); }),
              QStringLiteral("GridCoordSys|В межевом плане может быть только одна система координат"));
    EXPECT_EQ(ReadAll(plan->FileName), QByteArray("earlier"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/plan.zip"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/Images"))));
    // Without the schema beside the program nothing can be checked, and nothing is written.
    SetClassifierFolder(dir.filePath(QStringLiteral("scans")));
    QString refused;
    try {
        plan->SavePlan();
    } catch (const ETerravox& e) {
        refused = e.Message();
    }
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Не найдена схема межевого плана \""))) << refused.toStdString();
    EXPECT_EQ(ReadAll(plan->FileName), QByteArray("earlier"));
}

// One limit for the reading and the writing, on what the save writes, a border added per edge
// included: a parcel read without its borders opens only when its save would pass. At the limit
// the plan opens, saves and reopens with every point; one element beyond it the plan is refused
// when it opens, in the words the save refuses it with, and nothing is written. An object that
// grows beyond the limit after the plan opened is refused by the save as it is written.
TEST(Plan04, APlanIsWrittenOnlyWhenThisProgramOpensItAgain) {
    QTemporaryDir dir;
    auto plan = FilledPlan04(dir.filePath(QStringLiteral("scans")));
    // One contour of 40 points: the parcel is the plan's largest object.
    QByteArray units;
    for (int i = 0; i <= 40; ++i) {
        const double a = 2 * M_PI * (i % 40) / 40;
        units += QStringLiteral("<Spelement_Unit Type_Unit=\"Точка\"><NewOrdinate X=\"%1\" Y=\"%2\" "
                                "Num_Geopoint=\"%3\"/></Spelement_Unit>")
                     .arg(100 + 50 * std::cos(a), 0, 'f', 2)
                     .arg(100 + 50 * std::sin(a), 0, 'f', 2)
                     .arg(i % 40 + 1)
                     .toUtf8();
    }
    dynamic_cast<TNewParcel4Page&>(*Page<TParcels4Page>(*plan, "FFormParcelsNode").Children.PageAt(0)).Geo().LoadFromXml(
        TXmlDocument::Parse("<Host><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element>" + units +
                            "</Spatial_Element></Entity_Spatial></Host>")
            .Root());
    QDir().mkpath(dir.filePath(QStringLiteral("first")));
    plan->FileName = dir.filePath(QStringLiteral("first/plan.xml"));
    plan->SavePlan();
    // The parcel's elements as written, counted on the tree of the file.
    const auto count = [](const auto& Self, TXmlNode Node) -> int {
        int n = 1;
        for (TXmlNode c : Xml::Children(Node))
            n += Self(Self, c);
        return n;
    };
    const QByteArray first = ReadAll(plan->FileName);
    const TXmlDocument written = TXmlDocument::Parse(first);
    const TXmlNode parcel = Xml::Child(Xml::Child(Xml::Child(written.Root(), QStringLiteral("Package")),
                                                  QStringLiteral("FormParcels")),
                                       QStringLiteral("NewParcel"));
    ASSERT_TRUE(parcel);
    const int saved = count(count, parcel);
    const TXmlNode borders = Xml::Child(Xml::Child(parcel, QStringLiteral("Entity_Spatial")), QStringLiteral("Borders"));
    ASSERT_TRUE(borders);
    const int withoutBorders = saved - count(count, borders);
    // The same plan as another program writes it, without borders.
    const qsizetype from = first.indexOf("<Borders>");
    const QByteArray bare = first.left(from) + first.mid(first.indexOf("</Borders>") + 10);
    const QString bareFile = dir.filePath(QStringLiteral("first/bare.xml"));
    WriteAll(bareFile, bare);

    const auto refusal = [](const QString& File, int Limit, const char* Consequence) {
        return QStringLiteral("Объект \":ЗУ1\" межевого плана \"%1\" слишком велик: в нем более %2 элементов XML. %3")
            .arg(QDir::toNativeSeparators(File))
            .arg(Limit)
            .arg(QString::fromUtf8(Consequence));
    };
    const struct {
        int Limit;
        bool Opens;
    } cases[] = {{saved, true}, {saved + 1, true}, {saved - 1, false}, {withoutBorders, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Limit);
        TPlanLimits limits;
        limits.ObjectElements = c.Limit;
        QString refused;
        std::unique_ptr<TBoundaryPlan> opened;
        try {
            // Read as received, without borders: the parcel as read is under every limit here.
            opened = TBoundaryPlan::Open(bareFile, &Plan4Pages(), limits);
        } catch (const ETerravox& e) {
            refused = e.Message();
        }
        if (!c.Opens) {
            EXPECT_EQ(refused, refusal(bareFile, c.Limit, "Межевой план не открыт."));
            // The plan the save would have written does not open either.
            try {
                TBoundaryPlan::Open(plan->FileName, &Plan4Pages(), limits);
                ADD_FAILURE() << "opened";
            } catch (const ETerravox& e) {
                EXPECT_EQ(e.Message(), refusal(plan->FileName, c.Limit, "Межевой план не открыт."));
            }
            continue;
        }
        ASSERT_EQ(refused, QString());
        const QString folder = dir.filePath(QStringLiteral("out%1").arg(c.Limit));
        QDir().mkpath(folder);
        opened->FileName = folder + QStringLiteral("/plan.xml");
        ASSERT_NO_THROW(opened->SavePlan());
        EXPECT_EQ(ReadAll(opened->FileName), first);
        auto again = TBoundaryPlan::Open(opened->FileName, &Plan4Pages(), limits);
        auto& parcels = Page<TParcels4Page>(*again, "FFormParcelsNode");
        ASSERT_EQ(parcels.Children.Count(), 1);
        EXPECT_EQ(Written(*parcels.Children.PageAt(0)).count(QStringLiteral("<Spelement_Unit ")), 41);
        // Grown beyond the limit after it opened (here: the limit lowered under it), the plan is
        // refused by its save in the same words, and nothing is written.
        again->Limits.ObjectElements = saved - 1;
        const QString grown = dir.filePath(QStringLiteral("grown%1").arg(c.Limit));
        QDir().mkpath(grown);
        again->FileName = grown + QStringLiteral("/plan.xml");
        try {
            again->SavePlan();
            ADD_FAILURE() << "saved";
        } catch (const ETerravox& e) {
            EXPECT_EQ(e.Message(), refusal(again->FileName, saved - 1, "Межевой план не сохранен."));
        }
        EXPECT_EQ(QDir(grown).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
}

// Each object of the package that carries points, alone in a plan as this program writes it, is
// counted by the open's first pass as the save writes it, whether its file carries the borders of
// its contours or not: the pages derive a parcel's borders from its points and write none for a
// part. At its count as written it opens and saves; one element under it, it is refused as it
// opens, in the words of the save, by the first pass alone (no margin for the pages to count it
// again).
TEST(Plan04, EveryObjectWithPointsIsCountedAsTheSaveWritesIt) {
    const QString fixtures = QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) + QStringLiteral("/../");
    const QStringList files = {QStringLiteral("cadastre4_parcels/fixtures/parcels04.xml"),
                               QStringLiteral("cadastre4_parcels/fixtures/newparts04.xml"),
                               QStringLiteral("cadastre4_specify/fixtures/specify04.xml"),
                               QStringLiteral("cadastre4_specify/fixtures/specify-ez04.xml"),
                               QStringLiteral("cadastre4_specify/fixtures/approximal04.xml")};
    // The first pass's count alone, without a margin for what a page adds.
    TPlanLimits limits;
    limits.CountMargin = 0;
    const auto count = [](const auto& Self, TXmlNode Node) -> int {
        int n = 1;
        for (TXmlNode c : Xml::Children(Node))
            n += Self(Self, c);
        return n;
    };
    const auto dropBorders = [](const auto& Self, TXmlNode Node) -> void {
        for (TXmlNode c : Xml::Children(Node))
            if (Xml::Name(c) == QLatin1String("Borders") && Xml::Name(Node) == QLatin1String("Entity_Spatial"))
                Xml::Remove(c);
            else
                Self(Self, c);
    };
    QTemporaryDir dir;
    int objects = 0, derived = 0;
    for (const QString& file : files) {
        const TXmlDocument source = TXmlDocument::Parse(ReadAll(fixtures + file));
        ASSERT_FALSE(source.IsEmpty()) << file.toStdString();
        const TXmlNode package = Xml::Child(source.Root(), QStringLiteral("Package"));
        // The package's objects: a list's children, every other child whole.
        QList<QPair<TXmlNode, TXmlNode>> found; // (list or nullptr, object)
        for (TXmlNode c : Xml::Children(package)) {
            const QString name = Xml::Name(c);
            if (name == QLatin1String("FormParcels") || name == QLatin1String("SpecifyParcel"))
                for (TXmlNode o : Xml::Children(c))
                    found.append(qMakePair(c, o));
            else
                found.append(qMakePair(TXmlNode(nullptr), c));
        }
        for (const auto& [list, object] : found) {
            if (!Xml::FindQualified(object, QStringLiteral("Entity_Spatial")))
                continue;
            const QString label = file + QLatin1Char(':') + Xml::Name(object) + QLatin1Char(' ') + QString::number(++objects);
            SCOPED_TRACE(label.toStdString());
            // The object alone in the package of its plan, opened and saved as a template by this
            // program.
            TXmlDocument alone(QStringLiteral("STD_MP"));
            for (TXmlNode c : Xml::Children(source.Root()))
                if (c != package)
                    Xml::AppendCopy(alone.Root(), c);
            TXmlNode parent = Xml::AddChild(alone.Root(), QStringLiteral("Package"));
            if (list) {
                parent = Xml::AddChild(parent, Xml::Name(list));
                for (xmlAttrPtr a = list->properties; a; a = a->next)
                    Xml::SetAttr(parent, QString::fromUtf8(reinterpret_cast<const char*>(a->name)),
                                 Xml::Attr(list, QString::fromUtf8(reinterpret_cast<const char*>(a->name))));
            }
            // Its rings ten times as long, so that it is the largest object of its plan.
            const auto lengthen = [](const auto& Self, TXmlNode Node) -> void {
                if (Xml::Name(Node) == QLatin1String("Spatial_Element")) {
                    const QList<TXmlNode> units = Xml::Children(Node);
                    for (int i = 0; i < 9; ++i)
                        for (TXmlNode u : units)
                            Xml::AppendCopy(Node, u);
                    return;
                }
                for (TXmlNode c : Xml::Children(Node))
                    Self(Self, c);
            };
            lengthen(lengthen, Xml::AppendCopy(parent, object));
            const QString folder = dir.filePath(QString::number(objects));
            QDir().mkpath(folder);
            const QString input = folder + QStringLiteral("/input.xml");
            WriteAll(input, alone.ToBytes());
            // The files the plan applies, beside it.
            const auto apply = [&](const auto& Self, TXmlNode Node) -> void {
                if (Xml::Name(Node) == QLatin1String("AppliedFile")) {
                    const QString name = folder + QLatin1Char('/') +
                                         Xml::Attr(Node, QStringLiteral("Name")).replace(QLatin1Char('\\'), QLatin1Char('/'));
                    QDir().mkpath(QFileInfo(name).absolutePath());
                    WriteAll(name, "applied");
                }
                for (TXmlNode c : Xml::Children(Node))
                    Self(Self, c);
            };
            apply(apply, alone.Root());
            auto plan = TBoundaryPlan::Open(input, &Plan4Pages(), limits);
            plan->FileName = folder + QStringLiteral("/saved.xml");
            plan->TemplateMode = true;
            ASSERT_NO_THROW(plan->SavePlan());
            // The save's own count of the object: the least limit under which it is written (a
            // page may make elements that it removes again before the object is written).
            const auto saves = [&](int Limit) {
                plan->Limits.ObjectElements = Limit;
                try {
                    plan->SavePlan();
                    return true;
                } catch (const ETerravox&) {
                    return false;
                }
            };
            int low = 1, high = 2 * count(count, TXmlDocument::Parse(ReadAll(plan->FileName)).Root());
            ASSERT_TRUE(saves(high));
            while (low < high) {
                const int middle = (low + high) / 2;
                if (saves(middle))
                    high = middle;
                else
                    low = middle + 1;
            }
            const int elements = high;
            ASSERT_TRUE(saves(elements));
            TXmlDocument saved = TXmlDocument::Parse(ReadAll(plan->FileName));
            dropBorders(dropBorders, saved.Root());
            const QString bare = folder + QStringLiteral("/bare.xml");
            WriteAll(bare, saved.ToBytes());
            derived += ReadAll(bare) != ReadAll(plan->FileName);
            for (const QString& f : {plan->FileName, bare}) {
                SCOPED_TRACE(f.toStdString());
                TPlanLimits within = limits;
                within.ObjectElements = elements;
                std::unique_ptr<TBoundaryPlan> opened;
                ASSERT_NO_THROW(opened = TBoundaryPlan::Open(f, &Plan4Pages(), within));
                opened->FileName = folder + QStringLiteral("/again.xml");
                opened->TemplateMode = true;
                ASSERT_NO_THROW(opened->SavePlan());
                within.ObjectElements = elements - 1;
                try {
                    TBoundaryPlan::Check(f, &Plan4Pages(), within);
                    ADD_FAILURE() << "opens";
                } catch (const ETerravox& e) {
                    EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Объект \"")));
                    EXPECT_TRUE(e.Message().endsWith(
                        QStringLiteral("\" межевого плана \"%1\" слишком велик: в нем более %2 элементов XML. Межевой "
                                       "план не открыт.")
                            .arg(QDir::toNativeSeparators(f))
                            .arg(elements - 1)))
                        << e.Message().toStdString();
                }
            }
        }
    }
    // Parcels, contours, parts of parcels and of the package, related parcels, united parcels.
    EXPECT_GE(objects, 10);
    EXPECT_GE(derived, 5); // objects whose borders the pages derive
}

namespace {
// A page that counts how many plans hold it at once.
struct TCountedPage final : TPageModel {
    static inline int Live = 0, Most = 0;
    static inline int Starve = 0; // how many pages made from now on fail for want of memory
    TCountedPage() {
        if (Starve > 0) {
            --Starve;
            throw std::bad_alloc();
        }
        Most = std::max(Most, ++Live);
    }
    ~TCountedPage() override { --Live; }
    void SaveToXml(TXmlNode, TSaveContext&) override {}
    void LoadFromXml(TXmlNode) override {}
};
} // namespace

// The plan window opening one plan over another: a file the first pass refuses (malformed, beyond
// the limit) leaves the plan on screen as it was; one that passes it is read only once the plan on
// screen is gone, so that the two are never held at once; one whose values only the pages refuse
// leaves a new plan of the file's version, never half of the file under the old plan's name.
TEST(Plan04, TheWindowReadsANewPlanOnlyOnceTheOldOneIsGone) {
    // The schema-04 pages, with the conclusion's page counted as plans make and free it.
    class TCountingPages final : public IPlan4Pages {
    public:
        std::unique_ptr<TPageModel> CreateSection(const QString& Field) const override {
            if (Field == QLatin1String("FConclusionNode"))
                return std::make_unique<TCountedPage>();
            return Plan4Pages().CreateSection(Field);
        }
        TFormAbstract* CreateForm(TPageModel& Page, QWidget* Parent) const override {
            return Plan4Pages().CreateForm(Page, Parent);
        }
        void CheckPackage(_xmlNode* Package, const TPageModel* Formation, const TSaveContext& Context) const override {
            Plan4Pages().CheckPackage(Package, Formation, Context);
        }
        void CheckWritten(const QString& File, const TBoundaryPlan& Plan, const TSaveContext& Context) const override {
            Plan4Pages().CheckWritten(File, Plan, Context);
        }
    } pages;
    class TAnsweringUi final : public IUiServices {
    public:
        QStringList FileNames, Messages;
        TMsgResult MessageBox(QWidget*, const QString& Text, const QString&, TMsgIcon, TMsgButtons) override {
            Messages << Text;
            return TMsgResult::Ok;
        }
        QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override {
            return FileNames.isEmpty() ? QString() : FileNames.takeFirst();
        }
        QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
        bool OpenUrl(const QUrl&) override { return false; }
    } ui;
    TUiServicesScope scope(ui);
    QTemporaryDir dir;
    // The copies of the plan on screen, and the one kept below, go to the test's own folder.
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", dir.filePath(QStringLiteral("cache")).toUtf8());
    const auto cacheBack = qScopeGuard([&] {
        cacheHome.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", cacheHome);
    });
    const QString good = dir.filePath(QStringLiteral("good.xml"));
    const QByteArray plan = ReadAll(Plan4Fixture(QStringLiteral("filled04.xml")));
    WriteAll(good, plan);
    // A point whose coordinate is no number: well-formed, of a known version, small.
    const QString badValue = dir.filePath(QStringLiteral("value.xml"));
    QByteArray value = plan;
    const qsizetype x = value.indexOf(" X=\"") + 4;
    ASSERT_GT(x, 4);
    value.replace(x, value.indexOf('"', x) - x, "abc");
    WriteAll(badValue, value);
    const QString malformed = dir.filePath(QStringLiteral("malformed.xml"));
    WriteAll(malformed, plan.left(plan.size() - 20));
    const QString oversize = dir.filePath(QStringLiteral("oversize.xml"));
    WriteAll(oversize, "<STD_MP><eDocument Version=\"04\"/><Package><FormParcels><NewParcel Definition=\":ЗУ9\">" +
                           QByteArray("<x/>").repeated(60) + "</NewParcel></FormParcels></Package></STD_MP>");
    TFormMP form(&pages);
    const auto open = [&](const QString& File) {
        ui.Messages.clear();
        ui.FileNames << File;
        form.ActionOpenExecute();
    };
    const auto sections = [&] { return form.FRootNode ? form.FRootNode->childCount() : 0; };
    open(good);
    ASSERT_EQ(ui.Messages, QStringList());
    ASSERT_EQ(form.FFileName(), good);
    TCountedPage::Most = TCountedPage::Live;
    ASSERT_EQ(TCountedPage::Most, 1);
    // Again over itself: the plan on screen goes before the file is read.
    open(good);
    EXPECT_EQ(ui.Messages, QStringList());
    EXPECT_EQ(form.FFileName(), good);
    EXPECT_EQ(TCountedPage::Most, 1);
    for (const QString& refused : {malformed, oversize}) {
        SCOPED_TRACE(refused.toStdString());
        form.PlanLimits.ObjectElements = 50;
        open(refused);
        form.PlanLimits = {};
        EXPECT_EQ(ui.Messages.size(), 1);
        EXPECT_EQ(form.FFileName(), good);
        EXPECT_EQ(sections(), 15);
        EXPECT_EQ(TCountedPage::Live, 1);
    }
    // An edit through the window, and a required field left empty, on the node shown.
    QTreeWidgetItem* title = form.Node(QStringLiteral("FHeadNode"));
    form.TreeViewStruct->setCurrentItem(title);
    auto* page = qobject_cast<TFormTitle4*>(form.PageOf(QStringLiteral("FHeadNode")));
    ASSERT_TRUE(page);
    const auto type = [](QLineEdit* Edit, const QString& Text) {
        Edit->setText(Text);
        emit Edit->textEdited(Text);
    };
    type(page->EditCFSurname, QStringLiteral("Правкин"));
    type(page->EditReason, QString());
    const auto asTemplate = [&] {
        TSaveContext context;
        context.TemplateMode = true;
        return form.Plan().ToXml(context);
    };
    const QByteArray edited = asTemplate();
    const QString caption = form.windowTitle();
    ASSERT_TRUE(edited.contains("Правкин"));
    const auto kept = [&](const char* Case) {
        SCOPED_TRACE(Case);
        EXPECT_EQ(form.FFileName(), good);
        EXPECT_EQ(form.windowTitle(), caption);
        EXPECT_FALSE(form.TemplateMode());
        EXPECT_EQ(asTemplate(), edited);
        EXPECT_EQ(form.TreeViewStruct->currentItem(), form.Node(QStringLiteral("FHeadNode")));
        EXPECT_EQ(TCountedPage::Live, 1);
    };
    open(badValue);
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].contains(QStringLiteral("abc"))) << ui.Messages[0].toStdString();
    kept("a value the pages refuse");
    EXPECT_EQ(TCountedPage::Most, 1);
    TCountedPage::Starve = 1;
    open(good);
    EXPECT_EQ(ui.Messages, QStringList({QStringLiteral("Недостаточно памяти, чтобы открыть файл \"%1\". Файл не открыт.")
                                            .arg(QDir::toNativeSeparators(good))}));
    kept("a lack of memory");
    EXPECT_EQ(TCountedPage::Most, 1);
    {
        // No copy can be made (the folder of plan copies lies under a file): the plan on screen
        // stays while the file is read.
        const QByteArray cache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", good.toUtf8());
        const auto back = qScopeGuard([&] {
            cache.isNull() ? qunsetenv("XDG_CACHE_HOME") : qputenv("XDG_CACHE_HOME", cache);
        });
        open(badValue);
        EXPECT_EQ(ui.Messages.size(), 1);
        kept("no folder for the copy");
        EXPECT_EQ(TCountedPage::Most, 2); // the file was read beside it
        TCountedPage::Most = 1;
    }
    {
        // A value not even a template takes (a date typed that is no date) keeps the plan on screen
        // while the file is read, the value as typed.
        auto* titlePage = dynamic_cast<TTitle4Page*>(form.Plan().Section(QStringLiteral("FHeadNode")));
        ASSERT_TRUE(titlePage);
        titlePage->CFDate.Refused = QStringLiteral("31.02.2014");
        open(badValue);
        EXPECT_EQ(ui.Messages.size(), 1);
        EXPECT_EQ(form.FFileName(), good);
        EXPECT_EQ(form.Plan().Section(QStringLiteral("FHeadNode")), titlePage);
        EXPECT_EQ(titlePage->CFDate.Refused, QStringLiteral("31.02.2014"));
        EXPECT_EQ(titlePage->CFSurname.Text, QStringLiteral("Правкин"));
        EXPECT_EQ(TCountedPage::Most, 2);
        TCountedPage::Most = 1;
        titlePage->CFDate.Refused.clear();
        kept("a value no template takes");
    }
    // The copy cannot be read back either: it stays, named, and reads as the plan was.
    TCountedPage::Starve = 2;
    open(good);
    ASSERT_EQ(ui.Messages.size(), 1);
    const QString message = ui.Messages[0];
    const qsizetype at = message.indexOf(QStringLiteral("он сохранен в файле \"")) + 21;
    ASSERT_GT(at, 21) << message.toStdString();
    const QString copy = QDir::fromNativeSeparators(message.mid(at, message.lastIndexOf(QLatin1Char('"')) - at));
    const auto removeCopy = qScopeGuard([&] { QFile::remove(copy); });
    EXPECT_EQ(form.FFileName(), QString());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Межевой план - Новый / версия XML-схемы - 04"));
    std::unique_ptr<TBoundaryPlan> back = TBoundaryPlan::Open(copy, &pages);
    TSaveContext context;
    context.TemplateMode = true;
    EXPECT_EQ(back->ToXml(context), edited);
    // The plan brought back is saved with the edit once its required field is filled.
    QDir(dir.path()).mkpath(QStringLiteral("Images"));
    for (const char* f : {"act.pdf", "doc.pdf", "drawing.pdf", "nodal.jpg", "scheme.png", "survey.pdf"})
        WriteAll(dir.filePath(QStringLiteral("Images/") + QLatin1String(f)), "applied");
    open(good);
    type(qobject_cast<TFormTitle4*>(form.PageOf(QStringLiteral("FHeadNode")))->EditCFSurname, QStringLiteral("Правкин"));
    open(badValue);
    const QString saved = dir.filePath(QStringLiteral("saved.xml"));
    form.Plan().FileName = saved;
    ASSERT_NO_THROW(form.Plan().SavePlan());
    std::unique_ptr<TBoundaryPlan> reopened = TBoundaryPlan::Open(saved, &pages);
    EXPECT_EQ(reopened->ToXml(context), asTemplate());
    EXPECT_TRUE(ReadAll(saved).contains("<Surname>Правкин</Surname>"));
}

// The schema's reasons in Russian, for each kind of refusal the schema gives; the place of a fault
// by its elements' names, objects by their designation, repeated elements by their number.
TEST(Plan04, SchemaReasonsAreSaidInRussian) {
    const struct {
        const char* Message;
        const char* Reason;
    } cases[] = {
        {"Element 'Code_Document': [facet 'enumeration'] The value '1' is not an element of the set {'2'}.",
         "значение \"1\" не входит в классификатор"},
        {"Element 'NewParcel', attribute 'Definition': [facet 'pattern'] The value 'ЗУ-1' is not accepted by the "
         "pattern ':ЗУ\\d+'.",
         "значение \"ЗУ-1\" не соответствует образцу \":ЗУ\\d+\""},
        {"Element 'Code_OKATO': [facet 'maxLength'] The value has a length of '12'; this exceeds the allowed maximum "
         "length of '11'.",
         "значение длиной 12 символов, допускается не более 11"},
        {"Element 'Area': [facet 'totalDigits'] The value '12345' has more digits than are allowed ('4').",
         "в значении \"12345\" больше 4 цифр"},
        {"Element 'Area': [facet 'fractionDigits'] The value '1.234' has more fractional digits than are allowed "
         "('2').",
         "в значении \"1.234\" больше 2 знаков после запятой"},
        {"Element 'NewOrdinate', attribute 'Num_Geopoint': 'ЗУ-1' is not a valid value of the local atomic type.",
         "значение \"ЗУ-1\" недопустимо"},
        {"Element 'NewOrdinate', attribute 'X': 'a' is not a valid value of the atomic type 'xs:decimal'.",
         "значение \"a\" не является числом"},
        {"Element 'Date': '2014-02-31' is not a valid value of the atomic type 'xs:date'.",
         "значение \"2014-02-31\" не является датой вида ГГГГ-ММ-ДД"},
        {"Element 'SpecifyParcel': This element is not expected.", "элемент здесь недопустим"},
        {"Element 'Title': This element is not expected. Expected is ( eDocument ).",
         "элемент здесь недопустим, ожидается: eDocument"},
        {"Element 'Location': Missing child element(s). Expected is ( Code_OKATO ).",
         "не хватает элемента: Code_OKATO"},
        {"Element 'ExistSubParcel': The attribute 'Number_Record' is required but missing.",
         "не указан обязательный атрибут Number_Record"},
        {"Element 'ExistSubParcel', attribute 'CadastralNumber_EntryParcel': The attribute "
         "'CadastralNumber_EntryParcel' is not allowed.",
         "атрибут CadastralNumber_EntryParcel здесь недопустим"},
        {"Element 'Survey': Character content is not allowed, because the content type is empty.",
         "элемент не может содержать текст"},
        {"Element 'X': Something the program has not met.", "нарушено правило схемы"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SchemaFaultReason(QString::fromUtf8(c.Message)), QString::fromUtf8(c.Reason))
            << c.Message << " / " << SchemaFaultReason(QString::fromUtf8(c.Message)).toStdString();

    TSchemaFault f;
    f.Message = QStringLiteral("Element 'ExistSubParcel', attribute 'CadastralNumber_EntryParcel': The attribute "
                               "'CadastralNumber_EntryParcel' is not allowed.");
    f.Path = {{QStringLiteral("STD_MP"), 0, 1, {}},
              {QStringLiteral("Package"), 2, 1, {}},
              {QStringLiteral("SpecifyParcel"), 0, 1, {}},
              {QStringLiteral("ExistParcel"), 0, 1, QStringLiteral("50:01:0000002:5")},
              {QStringLiteral("SubParcels"), 9, 1, {}},
              {QStringLiteral("ExistSubParcel"), 1, 2, QStringLiteral("50:01:0000002:7")}};
    EXPECT_EQ(SchemaFaultPlace(f), QStringLiteral("STD_MP/Package/SpecifyParcel/ExistParcel \"50:01:0000002:5\"/"
                                                  "SubParcels/ExistSubParcel \"50:01:0000002:7\", атрибут "
                                                  "CadastralNumber_EntryParcel"));
    f.Path.last().Label.clear();
    EXPECT_TRUE(SchemaFaultPlace(f).endsWith(QStringLiteral("/SubParcels/ExistSubParcel[2], атрибут "
                                                            "CadastralNumber_EntryParcel")));
}
