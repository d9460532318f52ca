// Whole plans with every parcel kind: written, read and written again alike.

#include "ParcelsTestUtil.h"

#include "widgets/UiServices.h"

#include <QTemporaryDir>

namespace {

// gtest builds a new fixture object for each test, so a test starts with its own scripted UI,
// message list and temporary folder. FUi must stay declared before FScope: members are built in
// that order and destroyed in reverse, so FScope, which is handed FUi, never outlives it. The
// classifier folder is set up for the test and cleared afterwards.
class ParcelPlan : public ::testing::Test {
protected:
    void SetUp() override { SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR)); }
    void TearDown() override { SetClassifierFolder({}); }
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    QTemporaryDir FDir;
};

} // namespace

TEST_F(ParcelPlan, CompletePlanSavesLoadsAndSavesAgainIdentically) {
    auto plan = FullPlan03();
    plan->FileName = FDir.filePath(QStringLiteral("plan.xml"));
    plan->SavePlan();
    EXPECT_TRUE(FUi.Messages.isEmpty()); // no kind question: the multi-contour parcel says so
    const QByteArray first = ReadBytes(plan->FileName);
    // With this variable set, the run overwrites the fixture with its own output, so the
    // comparison below then holds by construction. Set it only for an intended change of the
    // written format, and read the resulting diff. The file object lives in this block, so its
    // destructor flushes and closes the file before it is read again.
    if (qEnvironmentVariableIsSet("TERRAVOX_WRITE_GOLDEN")) {
        QFile f(ParcelsFixture(QStringLiteral("parcels03.xml")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(first);
    }
    // Both sides become QString so that a mismatch is shown as text through PrintTo.
    EXPECT_EQ(QString::fromUtf8(first), QString::fromUtf8(ReadBytes(ParcelsFixture(QStringLiteral("parcels03.xml")))));

    auto loaded = TBoundaryPlan::Open(plan->FileName);
    // The second save goes to another name, so the bytes of the first file stay untouched.
    loaded->FileName = FDir.filePath(QStringLiteral("again.xml"));
    loaded->SavePlan();
    EXPECT_EQ(QString::fromUtf8(ReadBytes(loaded->FileName)), QString::fromUtf8(first));
}

TEST_F(ParcelPlan, ReadingGivesTheChildrenInTheirListsAndOrder) {
    auto loaded = TBoundaryPlan::Open(ParcelsFixture(QStringLiteral("parcels03.xml")));
    // The cast is unchecked: Field has to name a section that holds parcel children.
    const auto kinds = [&](const char* Field) {
        QList<int> out;
        for (const auto& c : static_cast<TParcelSectionPage*>(loaded->Section(QString::fromLatin1(Field)))->Children.Items())
            out << c->Kind();
        return out;
    };
    // FullPlan03 adds its second new parcel last, although it goes into the same list as the
    // first. The trailing pkNewParcel therefore shows that reading keeps document order and does
    // not group children by list. The casts below rely on these positions.
    EXPECT_EQ(kinds("FFormParcelsNode"), (QList<int>{pkNewParcel, pkChangeParcel, pkSpecifyRelated, pkNewParcel}));
    EXPECT_EQ(kinds("FSpecifyNode"), (QList<int>{pkExistParcel, pkExistParcel, pkSpecifyRelated}));
    // Package also holds FormParcels and SpecifyParcels: only the two parts become pages.
    EXPECT_EQ(kinds("FNewSubParcelsNode"), (QList<int>{pkNewSubParcel, pkNewSubParcel}));
    auto& section = *static_cast<TParcelSectionPage*>(loaded->Section(QStringLiteral("FFormParcelsNode")));
    auto& a = static_cast<TNewParcelPage&>(*section.Children.Items()[0]);
    EXPECT_EQ(a.Caption(), QStringLiteral(":ЗУ1"));
    // The plan was filled with "…:1, …:2,": the blank and the trailing comma do not survive the
    // round trip.
    EXPECT_EQ(a.PrevNumbers.Text, QStringLiteral("50:01:0000001:1,50:01:0000001:2"));
    EXPECT_EQ(a.Parts.Count(), 1);
    EXPECT_EQ(a.Parts.Items()[0]->List().Image, 11);
    auto& c = static_cast<TChangeParcelPage&>(*section.Children.Items()[1]);
    // FillPart gave this part an empty designation, so the caption is a placeholder. The image
    // also depends on the parent: 11 under a new parcel, 12 under a changed one.
    EXPECT_EQ(c.Parts.Items()[0]->Caption(), QStringLiteral("<нет обозначения>"));
    EXPECT_EQ(c.Parts.Items()[0]->List().Image, 12);
    EXPECT_TRUE(c.EZ);
}

TEST_F(ParcelPlan, SectionsWithoutChildrenWriteNothing) {
    TBoundaryPlan plan(3);
    for (const char* field : {"FFormParcelsNode", "FSpecifyNode", "FNewSubParcelsNode"})
        EXPECT_EQ(Written(*plan.Section(QString::fromLatin1(field))), QString()) << field;
}

TEST_F(ParcelPlan, ReadingSkipsForeignChildrenOfASection) {
    TParcelSectionPage section(psFormParcels);
    const TXmlDocument d = ParseXml(QStringLiteral(
        "<FormParcels><Foreign/><SpecifyRelatedParcel CadastralNumber=\"1:2\"/><ExistParcel/></FormParcels>"));
    section.LoadFromXml(d.Root());
    // Foreign is unknown, and ExistParcel is a parcel kind that does not belong in this section,
    // so both are passed over. The count is asserted because the next line indexes the list.
    ASSERT_EQ(section.Children.Count(), 1);
    EXPECT_EQ(section.Children.Items()[0]->Caption(), QStringLiteral("1:2"));
}

TEST_F(ParcelPlan, AFailedCheckNamesTheChildPageAndWritesNoFile) {
    auto plan = FullPlan03();
    auto& section = *static_cast<TParcelSectionPage*>(plan->Section(QStringLiteral("FFormParcelsNode")));
    auto& a = static_cast<TNewParcelPage&>(*section.Children.Items()[0]);
    auto& part = *a.Parts.Items()[0];
    // The emptied field sits in a part of a parcel of a section, so the error has to come up from
    // two levels below the section and still point at the part itself, not at its parcel.
    static_cast<TSubParcelPage&>(part).Area.Area.Text.clear();
    plan->FileName = FDir.filePath(QStringLiteral("plan.xml"));
    try {
        plan->SavePlan();
        // FAIL leaves the test at once, so a save that wrongly succeeds is reported here.
        FAIL() << "saved";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Source, static_cast<const TPageModel*>(&part));
        EXPECT_EQ(e.ControlName, QStringLiteral("EditArea"));
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Уточненная площадь\""));
    }
    EXPECT_FALSE(QFile::exists(plan->FileName));
}

TEST_F(ParcelPlan, AMalformedCoordinateRefusesTheFile) {
    QFile f(FDir.filePath(QStringLiteral("bad.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<STD_MP><eDocument Version=\"03\"/><Package><FormParcels><SpecifyRelatedParcel CadastralNumber=\"1\">"
            "<ChangeBorder><NewOrdinate X=\"1x\" Y=\"2\"/></ChangeBorder></SpecifyRelatedParcel></FormParcels>"
            "</Package></STD_MP>");
    // Closing flushes the text to disk before Open reads it by name. X="1x" begins with a digit
    // but is no number, and it makes the whole Open throw instead of dropping the point.
    f.close();
    EXPECT_THROW(TBoundaryPlan::Open(f.fileName()), EConvertError);
}
