/*
 * Builds boundary plans by filling page objects, saves them, and checks the XML written, the zip
 * beside it and the pages read back. Each plan starts from a fixture opened by one shared helper,
 * then gets its own kind of package from the Add helpers. The first test takes each plan through
 * saving, comparison with a golden file, schema check, unpacking and a second save. The second
 * test loads two of those golden files instead of building plans, so a change in a builder usually
 * means rewriting the golden files too. The last test edits one part of a built plan and saves it
 * twice.
 */
#include "SpecifyTestUtil.h"

#include "cadastre4/PlanSchema.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

// A namespace of its own: the sources of this program are compiled together.
namespace specify_plan_test {
using namespace SpecifyTest;

// GoogleTest calls SetUp once, before the first test runs, so the tests share this preparation and
// don't repeat it.
class TSpecify4Environment : public ::testing::Environment {
public:
    void SetUp() override {
        RegisterSpecify4Children();
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    }
};
// The variable exists for its initialiser: the environment is registered during static
// initialisation, before the tests are run. GoogleTest takes ownership of the object, so nothing
// here deletes it.
[[maybe_unused]] const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TSpecify4Environment);

// Used twice: ReceivedPlan writes a file under Images for each name, and the first test expects
// the same names in the zip. A name added here must also be one the fixture plan refers to, or the
// zip comparison fails.
const QStringList AppliedFiles = {"survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg", "doc.pdf"};

// Shift goes to SetSquares for the geometry. Callers give each parcel of a plan its own value, 400
// or 600, apart from the values its neighbours in the same plan use.
void FillExistParcel(TExistParcel4Page& P, const QString& Number, int Shift) {
    P.Block.Text = QStringLiteral("50:01:0000002");
    P.SetIdentifyingText(Number);
    P.InnerNumbers.Text = QStringLiteral("50:01:0000002:100, 50:01:0000002:101");
    P.Area.Area.Text = QStringLiteral("1500");
    P.Area.Innc.Text = QStringLiteral("14");
    SetSquares(P.Geo(), {Shift});
}

// Takes the common base of existing and newly formed parts, so one filler serves both; the caller
// picks the class and the form of the definition, such as 3 or :5/чзу1.
void FillGeoPart(TGeoSubParcel4Base& P, const QString& Definition, int Shift) {
    P.SetIdentifyingText(Definition);
    P.Area.Area.Text = QStringLiteral("60");
    P.Area.Innc.Text = QStringLiteral("3");
    P.Encumbrance() = Servitude();
    SetSquares(P.Geo(), {Shift});
}

// The specified parcel with parts, every optional area and neighbours along two points.
void AddExistParcel(TSpecifyParcel4Page& S) {
    auto& p = Added<TExistParcel4Page>(
        S.Children.Add(TSpecifyParcel4Page::ChangeParcelList(), QStringLiteral("TFormExistParcel4")));
    FillExistParcel(p, QStringLiteral("50:01:0000002:5"), 400);
    FillGeoPart(Added<TExistSubParcel4Page>(p.AddPart(QStringLiteral("TFormExistSubParcel4"))), QStringLiteral("3"),
                410);
    FillGeoPart(Added<TFormSubParcel4Page>(p.AddPart(QStringLiteral("TFormFormSubParcel4"))),
                QStringLiteral(":5/чзу1"), 420);
    p.Other.AreaInGKN.Text = QStringLiteral("1480");
    p.Other.DeltaArea.Text = QStringLiteral("20");
    p.Other.MinArea.Text = QStringLiteral("600");
    p.Other.MaxArea.Text = QStringLiteral("2500");
    p.Other.Note.Text = QStringLiteral("Уточняемый участок");
    // AddPoint returns the index that AddNeighbour needs to attach a neighbour to this stretch.
    // The middle stretch's index is dropped because nothing is attached to it.
    const int first = p.Neighbours.AddPoint(QStringLiteral("н1-н2"));
    p.Neighbours.AddPoint(QStringLiteral("н2-н3")); // without neighbours: not written
    const int third = p.Neighbours.AddPoint(QStringLiteral("н3-н1"));
    AddNeighbour(p.Neighbours, first, QStringLiteral("50:01:0000002:6"), QStringLiteral("Собственность"),
                 QStringLiteral("Иванов Иван Иванович"));
    // Leaves out the last two arguments given for the first neighbour, so the plan holds both a
    // full neighbour and one with a number alone.
    AddNeighbour(p.Neighbours, third, QStringLiteral("50:01:0000002:7"));
}

// The unified land use with a part, entries by number, a conditional new entry parcel, one
// deleted entry, a specified entry parcel and a neighbour.
void AddExistEZ(TChildPages4& Children, const TChildList4& List, const QString& Number, int Shift) {
    // The page list and the child list come from the caller, which lets the same land use go under
    // the specify page and under the approximal page. All geometry derives from Shift: 500 gives
    // parts at 500 and 505, the new entry at 510 and the specified entry at 520.
    auto& ez = Added<TExistEZ4Page>(Children.Add(List, QStringLiteral("TFormExistEZ4")));
    ez.Block.Text = QStringLiteral("50:01:0000003");
    ez.SetIdentifyingText(Number);
    ez.Area.Area.Text = QStringLiteral("9000");
    ez.Area.Innc.Text = QStringLiteral("33");
    // An existing part of a unified land use is named by its record number: the state's schema
    // has no entry parcel's number there.
    FillGeoPart(Added<TExistSubParcel4Page>(ez.AddPart(QStringLiteral("TFormExistSubParcel4"))), QStringLiteral("11"),
                Shift);
    // Formed after the existing one, written before it.
    FillGeoPart(Added<TFormSubParcel4Page>(ez.AddPart(QStringLiteral("TFormFormSubParcel4"))),
                QStringLiteral(":1/чзу1"), Shift + 5);
    // The separators differ on purpose of coverage: a comma with a space between the first two
    // numbers, a bare space between the last two.
    ez.ExistEntryParcel.Text = QStringLiteral("50:01:0000003:12, 50:01:0000003:13 50:01:0000003:14");
    ez.DeleteNumbers.Text = QStringLiteral("50:01:0000003:15");
    auto& entry = Added<TNewEntryParcel4Page>(ez.AddNewEntryParcel());
    entry.NameCode = TNewEntryParcel4Page::KindCodeOf(1);
    entry.SetIdentifyingText(QStringLiteral(":ЗУ7"));
    entry.Area.Area.Text = QStringLiteral("700");
    entry.Area.Innc.Text = QStringLiteral("9");
    entry.Encumbrance() = Servitude();
    SetSquares(entry.Geo(), {Shift + 10});
    auto& specified = Added<TExistEZEntryParcel4Page>(ez.AddExistEZEntryParcel());
    specified.SetIdentifyingText(QStringLiteral("50:01:0000003:16"));
    specified.Area.Area.Text = QStringLiteral("800");
    specified.Area.Innc.Text = QStringLiteral("10");
    specified.AreaInGKN.Text = QStringLiteral("790");
    specified.Encumbrance() = Servitude();
    SetSquares(specified.Geo(), {Shift + 20});
    specified.Note.Text = QStringLiteral("Входящий");
    ez.Other.Note.Text = QStringLiteral("ЕЗ");
    AddNeighbour(ez.Neighbours, ez.Neighbours.AddPoint(QStringLiteral("1-2")), QStringLiteral("50:01:0000003:20"));
}

// Adjacent parcels of the four kinds; the changed stretches have an old-only, a new-only and a
// full row, accuracies typed with a comma.
void AddRelatedParcels(TSpecifyParcel4Page& S) {
    // Adds an adjacent parcel with its number set and returns the page by reference, so each block
    // below sets just its Kind and the data belonging to that kind.
    const auto add = [&](const QString& Number) -> TSpecifyRelatedParcel4Page& {
        auto& r = Added<TSpecifyRelatedParcel4Page>(
            S.Children.Add(TSpecifyParcel4Page::SpecifyRelatedParcelList(), QStringLiteral("TFormSpecifyRelatedParcel4")));
        r.SetIdentifyingText(Number);
        return r;
    };
    auto& change = add(QStringLiteral("50:01:0000002:8"));
    change.Kind = TSpecifyRelatedParcel4Page::bkChangeBorder;
    // Takes the first fixing the page offers, or an empty string when it offers none, so first()
    // is never called on an empty list. The deleted border further down reuses the value.
    const QString fixing = change.Fixings.isEmpty() ? QString() : change.Fixings.first().FName;
    // Old point alone: the first name and coordinate pair are filled, the second three fields stay
    // empty. A coordinate has a decimal comma here as well, 1000,5 next to 2000.25.
    change.AddChangeRow({0, QStringLiteral("5"), QStringLiteral("1000,5"), QStringLiteral("2000.25"), {}, {}, {},
                         QStringLiteral("0,1"), fixing});
    // New point alone, the mirror of the row above, with a dotted accuracy and no fixing.
    change.AddChangeRow({0, {}, {}, {}, QStringLiteral("н15"), QStringLiteral("1001"), QStringLiteral("2001"),
                         QStringLiteral("0.2"), {}});
    // Both points are given, and the accuracy is left empty while the fixing is set.
    change.AddChangeRow({0, QStringLiteral("6"), QStringLiteral("1002"), QStringLiteral("2002"), QStringLiteral("н16"),
                         QStringLiteral("1003.1"), QStringLiteral("2003.1"), {}, fixing});
    auto& part = Added<TSRPSubParcel4Page>(
        change.Parts.Add(TSpecifyRelatedParcel4Page::SubParcelList(), QStringLiteral("TFormSRPSubParcel4")));
    part.SetIdentifyingText(QStringLiteral("4"));
    SetSquares(part.Geo(), {430});

    auto& all = add(QStringLiteral("50:01:0000002:9"));
    all.NumberRecord.Text = QStringLiteral("2");
    all.Kind = TSpecifyRelatedParcel4Page::bkAllBorder;
    SetSquares(all.AllBorder(), {440});

    auto& contours = add(QStringLiteral("50:01:0000002:10"));
    contours.Kind = TSpecifyRelatedParcel4Page::bkContours;
    // Two shifts make two contours, where the other geometries in these plans have a single
    // square.
    SetSquares(contours.Contours(), {450, 460}, QStringLiteral("NewContour"), QStringLiteral("Definition"));

    auto& removed = add(QStringLiteral("50:01:0000002:11"));
    removed.Kind = TSpecifyRelatedParcel4Page::bkDeleteAllBorder;
    // Deleted points use the old-point fields; the new-point fields stay empty in both rows. The
    // second row also omits accuracy and fixing.
    removed.AddDeleteRow({0, QStringLiteral("н7"), QStringLiteral("1010"), QStringLiteral("2010"), {}, {}, {},
                          QStringLiteral("0,15"), fixing});
    removed.AddDeleteRow({0, QStringLiteral("8"), QStringLiteral("1011"), QStringLiteral("2011"), {}, {}, {}, {}, {}});
}

// The received plan with its title, documents and drawings and no parcel of its own, in Folder with
// the files it names.
std::unique_ptr<TBoundaryPlan> ReceivedPlan(const QString& Folder) {
    // Creating Images creates Folder as well, so the plan and the applied files can both be
    // written after this one call.
    QDir().mkpath(Folder + QStringLiteral("/Images"));
    WriteAll(Folder + QStringLiteral("/plan.xml"), ReadAll(QStringLiteral(PLAN04_FIXTURE)));
    // Each file's content includes its own name, so a mix-up between files would show when the
    // content is compared after unpacking.
    for (const QString& f : AppliedFiles)
        WriteAll(Folder + QStringLiteral("/Images/") + f, "content of " + f.toUtf8());
    auto plan = TBoundaryPlan::Open(Folder + QStringLiteral("/plan.xml"), &Plan4Pages());
    // The fixture's own parcels are dropped so that the packages written later come from the pages
    // the builders add.
    Page<TParcels4Page>(*plan, "FFormParcelsNode").Children.Clear();
    return plan;
}

// The plans of the refinement pages, one per kind of package the state's schema allows: a
// specified parcel with its adjacent parcels of the four kinds; a specified unified land use; and
// the parcels specified with them, one of each.
std::unique_ptr<TBoundaryPlan> SpecifyParcelPlan(const QString& Folder) {
    auto plan = ReceivedPlan(Folder);
    auto& specify = Page<TSpecifyParcel4Page>(*plan, "FSpecifyNode");
    // The adjacent parcels added first: written after the specified parcel all the same.
    AddRelatedParcels(specify);
    AddExistParcel(specify);
    return plan;
}

std::unique_ptr<TBoundaryPlan> SpecifyEZPlan(const QString& Folder) {
    auto plan = ReceivedPlan(Folder);
    AddExistEZ(Page<TSpecifyParcel4Page>(*plan, "FSpecifyNode").Children, TSpecifyParcel4Page::EZList(),
               QStringLiteral("50:01:0000003:1"), 500);
    return plan;
}

// Holds an ordinary parcel and a unified land use side by side, which are written as two package
// elements of the same name. The shifts, 600 and from 700 up, keep their geometry apart.
std::unique_ptr<TBoundaryPlan> ApproximalPlan(const QString& Folder) {
    auto plan = ReceivedPlan(Folder);
    auto& approximal = Page<TSpecifyParcelsApproximal4Page>(*plan, "FApproximalNode");
    // The child lists of TSpecifyParcel4Page are used for this page too, here and for the land use
    // below.
    FillExistParcel(Added<TExistParcel4Page>(approximal.Children.Add(TSpecifyParcel4Page::ChangeParcelList(),
                                                                     QStringLiteral("TFormExistParcel4"))),
                    QStringLiteral("50:01:0000004:1"), 600);
    AddExistEZ(approximal.Children, TSpecifyParcel4Page::EZList(), QStringLiteral("50:01:0000004:2"), 700);
    return plan;
}

// Keeps document order and repeated names, so comparing the result checks both the sequence and
// the number of elements.
QStringList ChildNames(TXmlNode Node) {
    QStringList out;
    for (TXmlNode c : Xml::Children(Node))
        out << Xml::Name(c);
    return out;
}

// An archive that can't be opened gives an empty list, which then fails the caller's comparison.
// Names are sorted because the order of entries in the archive is not under test.
QStringList ZipNames(const QString& Zip) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(Zip).constData(), ZIP_RDONLY, &err);
    QStringList names;
    if (!z)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names << QString::fromLatin1(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW));
    zip_close(z);
    names.sort();
    return names;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return.
void Unzip(const QString& Zip, const QString& Folder) {
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(Zip).constData(), ZIP_RDONLY, &err);
    ASSERT_TRUE(z);
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        const QString name = QString::fromLatin1(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW));
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // The buffer is sized from the entry's uncompressed size, so one read can take the whole
        // entry.
        QByteArray bytes(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        ASSERT_TRUE(f);
        zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        // Entry names can contain a folder, as Images/nodal.jpg does, so the parent folder is made
        // before the file is written.
        QDir().mkpath(QFileInfo(Folder + QLatin1Char('/') + name).absolutePath());
        WriteAll(Folder + QLatin1Char('/') + name, bytes);
    }
    zip_close(z);
}

// Each kind of package saved for real (checked against the state's schema before it is written),
// packed with the files it names, unpacked and saved again to the same bytes.
TEST(Specify4Plan, EachPackageKindIsValidatedPackedAndReadsBackIdentically) {
    // Package lists the expected children of the Package element in order; the approximal plan
    // repeats its name because it has two parcels.
    const struct {
        const char* File;
        std::unique_ptr<TBoundaryPlan> (*Make)(const QString&);
        QStringList Package;
    } cases[] = {
        {"specify04.xml", SpecifyParcelPlan, {"SpecifyParcel"}},
        {"specify-ez04.xml", SpecifyEZPlan, {"SpecifyParcel"}},
        {"approximal04.xml", ApproximalPlan, {"SpecifyParcelsApproximal", "SpecifyParcelsApproximal"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        QTemporaryDir dir;
        auto plan = c.Make(dir.filePath(QStringLiteral("src")));
        QDir().mkpath(dir.filePath(QStringLiteral("out")));
        // The plan is saved into out while its applied files lie under src, so packing has to find
        // them away from the new plan file.
        plan->FileName = dir.filePath(QStringLiteral("out/plan.xml"));
        try {
            plan->SavePlan();
        } catch (const EControlException& e) {
            // A refusal tied to a control also reports the control's name and details. FAIL
            // returns from the test, so the remaining cases don't run.
            FAIL() << e.ControlName.toStdString() << ": " << e.Message().toStdString() << " / "
                   << e.Details.toStdString();
        } catch (const ETerravox& e) {
            FAIL() << e.Message().toStdString();
        }
        const QByteArray first = ReadAll(plan->FileName);
        const QString golden = QStringLiteral(SPECIFY4_FIXTURES "/") + QString::fromLatin1(c.File);
        // Setting this variable rewrites the golden file from the current output, and the
        // comparison below then reads back what was just written. Changes are detected in runs
        // without it.
        if (qEnvironmentVariableIsSet("TERRAVOX_WRITE_GOLDEN"))
            WriteAll(golden, first);
        EXPECT_EQ(first, ReadAll(golden));
        // Validates the bytes read from disk, separately from the check made while saving.
        const std::optional<TSchemaFault> fault = ValidatePlan04(first);
        EXPECT_FALSE(fault) << (fault ? fault->Message.toStdString() : std::string());

        // The package holds the plan and the applied files it names.
        const QString zip = dir.filePath(QStringLiteral("out/plan.zip"));
        QStringList expected{QStringLiteral("plan.xml")};
        for (const QString& f : AppliedFiles)
            expected << QStringLiteral("Images/") + f;
        expected.sort();
        EXPECT_EQ(ZipNames(zip), expected);

        Unzip(zip, dir.filePath(QStringLiteral("unpacked")));
        auto back = TBoundaryPlan::Open(dir.filePath(QStringLiteral("unpacked/plan.xml")), &Plan4Pages());
        // Saves over the unpacked plan, so a value lost or reordered in loading shows as a
        // difference from the first save.
        back->SavePlan();
        EXPECT_EQ(ReadAll(back->FileName), first);
        EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("unpacked/Images/nodal.jpg"))),
                  QByteArray("content of nodal.jpg"));

        const TXmlDocument doc = TXmlDocument::Parse(first);
        EXPECT_EQ(ChildNames(Xml::Child(doc.Root(), QStringLiteral("Package"))), c.Package);
    }
}

// The specified parcel is written before its adjacent parcels, whatever order they were added in,
// and the pages read back with their kinds and captions.
TEST(Specify4Plan, PagesReadBackWithTheirKindsInTheSchemasOrder) {
    const TXmlDocument doc = TXmlDocument::Parse(ReadAll(QStringLiteral(SPECIFY4_FIXTURES "/specify04.xml")));
    EXPECT_EQ(ChildNames(Xml::Child(Xml::Child(doc.Root(), QStringLiteral("Package")), QStringLiteral("SpecifyParcel"))),
              (QStringList{"ExistParcel", "SpecifyRelatedParcel", "SpecifyRelatedParcel", "SpecifyRelatedParcel",
                           "SpecifyRelatedParcel"}));
    TBoundaryPlan back(4, &Plan4Pages());
    back.LoadFrom(doc.Root());
    QStringList captions;
    for (const auto& c : Page<TSpecifyParcel4Page>(back, "FSpecifyNode").Children.Items())
        captions << c->ClassName() + QLatin1Char(' ') + c->Caption();
    // The adjacent parcels keep the order they were added in, 8 to 11; the specified parcel moves
    // ahead of them although it was added last.
    EXPECT_EQ(captions, (QStringList{"TFormExistParcel4 50:01:0000002:5",
                                     "TFormSpecifyRelatedParcel4 50:01:0000002:8",
                                     "TFormSpecifyRelatedParcel4 50:01:0000002:9",
                                     "TFormSpecifyRelatedParcel4 50:01:0000002:10",
                                     "TFormSpecifyRelatedParcel4 50:01:0000002:11"}));

    const TXmlDocument ezDoc = TXmlDocument::Parse(ReadAll(QStringLiteral(SPECIFY4_FIXTURES "/specify-ez04.xml")));
    TBoundaryPlan ezPlan(4, &Plan4Pages());
    ezPlan.LoadFrom(ezDoc.Root());
    const auto& specify = Page<TSpecifyParcel4Page>(ezPlan, "FSpecifyNode");
    // Must stop the test on a mismatch, since the next line takes the first item.
    ASSERT_EQ(specify.Children.Count(), 1);
    // Casting to a reference throws if the page has another class, which fails the test.
    const auto& ez = dynamic_cast<const TExistEZ4Page&>(*specify.Children.Items()[0]);
    QStringList kids;
    for (const auto& c : ez.Items.Items())
        kids << c->ClassName();
    // The formed part comes first though it was added second. Entries given by number and the
    // deleted entry are text fields of the land use, so they add no pages here.
    EXPECT_EQ(kids, (QStringList{"TFormFormSubParcel4", "TFormExistSubParcel4", "TFormNewEntryParcel4",
                                 "TFormExistEZEntryParcel4"}));
}

// A part of a specified parcel is named by its record number alone: a cadastral number typed there
// (which only a changed parcel's part may carry, as its entry parcel) is refused at the part's
// number, on the part's page, before anything is written.
TEST(Specify4Plan, ASpecifiedParcelsPartTakesARecordNumberOnly) {
    QTemporaryDir dir;
    auto plan = SpecifyParcelPlan(dir.filePath(QStringLiteral("src")));
    auto& specify = Page<TSpecifyParcel4Page>(*plan, "FSpecifyNode");
    TExistSubParcel4Page* part = nullptr;
    // Both loops stop at the first existing part found. Adjacent parcels and formed parts fail the
    // casts and are passed over.
    for (int i = 0; i < specify.Children.Count() && !part; ++i)
        if (auto* parcel = dynamic_cast<TExistParcel4Page*>(specify.Children.PageAt(i)))
            for (int j = 0; j < parcel->Parts.Count() && !part; ++j)
                part = dynamic_cast<TExistSubParcel4Page*>(parcel->Parts.PageAt(j));
    ASSERT_TRUE(part);
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    plan->FileName = dir.filePath(QStringLiteral("out/plan.xml"));
    // The refused number has to come first: the check that no plan file exists holds only until
    // the save with 3 succeeds.
    for (const char* number : {"50:01:0000002:7", "3"}) {
        SCOPED_TRACE(number);
        part->SetIdentifyingText(QString::fromLatin1(number));
        const bool refused = QByteArray(number).contains(':');
        try {
            plan->SavePlan();
            // Reached when saving did not throw, so a cadastral number that slips through fails
            // here.
            EXPECT_FALSE(refused);
        } catch (const EControlException& e) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(e.ControlName, QStringLiteral("EditDefinition"));
            EXPECT_EQ(e.Message(), PositiveIntMessage(part->Definition.Hint));
            EXPECT_EQ(e.Source, part);
            EXPECT_FALSE(QFileInfo::exists(plan->FileName));
        }
    }
    // Reads the file left by the second save, which shows that the plan can still be saved after a
    // refusal once the number is corrected.
    EXPECT_TRUE(ReadAll(plan->FileName).contains("<ExistSubParcel Number_Record=\"3\""));
}

} // namespace specify_plan_test
