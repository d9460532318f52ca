#include "Cadastre4TestUtil.h"

#include "cadastre/Plan4Services.h"
#include "cadastre/PlanPackage.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/PlanSchema.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>

#include <zip.h>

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
    EXPECT_TRUE(out.contains(QStringLiteral("<OrdX>12.50</OrdX><OrdY>-7</OrdY>"))) << out.toStdString();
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
// that wrote it (a parcel's own page for its address), with the schema's words as details; what
// no control holds by the schema's message and line. A template is not checked.
TEST(Plan04, SchemaFaultsAreNamedAtTheirControlOrByTheSchema) {
    const QByteArray golden = ReadAll(Plan4Fixture(QStringLiteral("filled04.xml")));
    ASSERT_TRUE(golden.contains("<Code_OKATO>46421000000</Code_OKATO>"));
    QTemporaryDir dir;
    auto plan = FilledPlan04(dir.filePath(QStringLiteral("scans")));
    const TPageModel* parcel = Page<TParcels4Page>(*plan, "FFormParcelsNode").Children.PageAt(0);
    const TPageModel* document = plan->Document4();
    const TPageModel* nodal = plan->Section(QStringLiteral("FNodalSchemesNode"));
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
        // A document kind kept as a received plan gave it, outside the state's list of documents.
        {"a document kind the state does not list",
         changed("<Code_Document>558401010101</Code_Document>", "<Code_Document>558201010000</Code_Document>"),
         QStringLiteral("Межевой план не соответствует схеме кадастра (GKN\\STD_MP04\\STD_MP.xsd, строка 2: "
                        "Element 'Code_Document': [facet 'enumeration'] The value '558201010000' is not an element"),
         nullptr},
        {"an unknown kind of information", changed("CodeType=\"015\"", "CodeType=\"999\""),
         QStringLiteral("Межевой план не соответствует схеме кадастра (GKN\\STD_MP04\\STD_MP.xsd, строка 2: "
                        "Element 'eDocument', attribute 'CodeType': [facet 'enumeration'] The value '999'"),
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
            EXPECT_TRUE(e.Details.startsWith(QStringLiteral("строка ")) && e.Details.contains(QStringLiteral(": Element '")))
                << e.Details.toStdString();
        } catch (const ETerravox& e) {
            EXPECT_TRUE(e.Message().startsWith(c.Failure)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().endsWith(QStringLiteral("Межевой план не сохранен."))) << e.Message().toStdString();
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
