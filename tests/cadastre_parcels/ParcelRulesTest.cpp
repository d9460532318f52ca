// The checks and code rules of the parcel pages, each with the smallest element that shows it.

#include "ParcelsTestUtil.h"

#include "core/GlobalsFormat.h"
#include "core/NumberFormat.h"
#include "widgets/UiServices.h"

namespace {

// The decimal separator is process-wide state that one test changes to a comma. It is reset in
// TearDown because that runs even when an assertion ends a test early, so later tests do not
// inherit it.
class ParcelRules : public ::testing::Test {
protected:
    void SetUp() override { SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR)); }
    void TearDown() override {
        SetClassifierFolder({});
        SetLocaleDecimalSeparator(QChar());
    }
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

// Creates the page through the factory and loads it from the root element of Xml. The cast is
// unchecked, so T must be the class that Kind produces. Ownership moves from the factory's pointer
// to the returned one, and the page outlives the document it was read from.
template <class T> std::unique_ptr<T> Read(TParcelChildKind Kind, const QString& Xml) {
    auto page = std::unique_ptr<T>(static_cast<T*>(CreateParcelChild(Kind).release()));
    const TXmlDocument d = ParseXml(Xml);
    page->LoadFromXml(d.Root());
    return page;
}

// Fills just enough for a normal save to pass. Method, name and category codes stay as the
// constructor set them, and other tests count on that: the name written from such a page is "01".
// A page read from XML without these codes has them empty instead.
std::unique_ptr<TNewParcelPage> ValidNewParcel() {
    auto p = std::make_unique<TNewParcelPage>();
    p->Block.Text = QStringLiteral("50:01:0000001");
    p->Definition.Text = QStringLiteral(":ЗУ1");
    p->Area.Area.Text = QStringLiteral("100");
    p->Area.Innc.Text = QStringLiteral("1");
    p->Address.FRegion = QStringLiteral("50");
    SetGeo(p->Geo(), ContourXml(0));
    return p;
}

QString Attr(const QString& Xml, const QString& Path, const QString& Name) {
    const TXmlDocument d = ParseXml(QStringLiteral("<H>") + Xml + QStringLiteral("</H>"));
    TXmlNode n = d.Root();
    for (const QString& step : Path.split(QLatin1Char('/')))
        n = Xml::Child(n, step);
    return Xml::HasAttr(n, Name) ? Xml::Attr(n, Name) : QStringLiteral("<none>");
}

} // namespace

TEST_F(ParcelRules, MethodAndNameCodesRoundTrip) {
    auto p = ValidNewParcel();
    // The code is looked up by its caption, so the test does not depend on list positions until
    // the end. "Раздел" is at index 1 and is written as "2"; "Обособленный участок" is at index 2
    // and is written as "03". Method codes have no leading zero here, name codes do.
    p->MethodCode = TNewParcelPage::MethodCodeOf(TNewParcelPage::MethodNames().indexOf(QStringLiteral("Раздел")));
    p->NameCode = TNewParcelPage::NameCodeOf(TNewParcelPage::ParcelNames().indexOf(QStringLiteral("Обособленный участок")));
    const QString xml = Written(*p);
    EXPECT_EQ(Attr(xml, QStringLiteral("NewParcel"), QStringLiteral("Method")), QStringLiteral("2"));
    EXPECT_EQ(Attr(xml, QStringLiteral("NewParcel"), QStringLiteral("Name")), QStringLiteral("03"));
    auto back = Read<TNewParcelPage>(pkNewParcel, xml);
    EXPECT_EQ(TNewParcelPage::NameIndexOf(back->NameCode), 2);
    EXPECT_EQ(TNewParcelPage::MethodIndexOf(back->MethodCode), 1);
}

TEST_F(ParcelRules, ANewParcelReadWithoutMethodOrNameIsNotWrittenAsZero) {
    auto p = Read<TNewParcelPage>(pkNewParcel, QStringLiteral("<NewParcel Definition=\":ЗУ1\"/>"));
    EXPECT_EQ(p->MethodCode, QString());
    EXPECT_EQ(p->CategoryCode, QString()); // no Category: nothing selected
    // The remaining required fields are filled first, so that the failures below can come only
    // from the three missing codes. They are reported one at a time, in the order method, name,
    // category.
    p->Block.Text = QStringLiteral("1");
    p->Area.Area.Text = QStringLiteral("1");
    p->Area.Innc.Text = QStringLiteral("1");
    p->Address.FRegion = QStringLiteral("50");
    SetGeo(p->Geo(), ContourXml(0));
    EXPECT_EQ(Failure(*p), QStringLiteral("ComboBoxMethod|Не указано значение обязательного поля \"Способ образования участка\""));
    p->MethodCode = QStringLiteral("1");
    EXPECT_EQ(Failure(*p), QStringLiteral("ComboBoxName|Не указано значение обязательного поля \"Вид земельного участка\""));
    p->NameCode = QStringLiteral("01");
    EXPECT_EQ(Failure(*p), QStringLiteral("ComboBoxCategory|Не указано значение обязательного поля \"Категория земель\""));
    // A template leaves them out instead of inventing "0" and "00".
    p->MethodCode.clear();
    p->NameCode.clear();
    // The category is still empty here as well, and template mode lets that pass.
    const QString xml = Written(*p, true);
    EXPECT_EQ(Attr(xml, QStringLiteral("NewParcel"), QStringLiteral("Method")), QStringLiteral("<none>"));
    EXPECT_EQ(Attr(xml, QStringLiteral("NewParcel"), QStringLiteral("Name")), QStringLiteral("<none>"));
}

TEST_F(ParcelRules, UnknownCodesReadAreWrittenBackUnchanged) {
    // Codes outside the known lists have to survive a load and a save, so the page must keep the
    // code itself and not merely a list index. The one change allowed is the padding of the name
    // code from "3" to "03".
    const QString in = QStringLiteral(
        "<NewParcel Definition=\":ЗУ1\" Method=\"9\" Name=\"3\"><CadastralBlock>1</CadastralBlock>"
        "<Area><Area>1</Area><Unit>999</Unit><Innccuracy>1</Innccuracy></Area>"
        "<Location><Address><Region>50</Region></Address></Location><Category Category=\"777000000000\"/>"
        "<NaturalObject><Name>233001000000</Name><ForestUse>234009000000</ForestUse><Type_ProtectiveForest/>"
        "</NaturalObject><Utilization Kind=\"555\" ByDoc=\"\"/>") +
                       ContourXml(0) + QStringLiteral("</NewParcel>");
    auto p = Read<TNewParcelPage>(pkNewParcel, in);
    const QString xml = Written(*p);
    EXPECT_EQ(Attr(xml, QStringLiteral("NewParcel"), QStringLiteral("Method")), QStringLiteral("9"));
    EXPECT_EQ(Attr(xml, QStringLiteral("NewParcel"), QStringLiteral("Name")), QStringLiteral("03")); // "3" is "03"
    EXPECT_EQ(Attr(xml, QStringLiteral("NewParcel/Category"), QStringLiteral("Category")), QStringLiteral("777000000000"));
    EXPECT_EQ(Attr(xml, QStringLiteral("NewParcel/Utilization"), QStringLiteral("Kind")), QStringLiteral("555"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Unit>999</Unit>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ForestUse>234009000000</ForestUse>")));
}

TEST_F(ParcelRules, ForestUseCodes) {
    const struct {
        int Index;
        const char* Code;
    } cases[] = {{0, ""}, {1, "234001000000"}, {2, "234002000000"}, {3, "234003000000"}};
    // Index 0 means no forest use: the ForestUse element is left out, while the natural object
    // with its Name is still written. Reading that back gives an empty code, which maps to index 0
    // again.
    for (const auto& c : cases) {
        auto p = ValidNewParcel();
        p->NaturalObject = true;
        p->ForestUseCode = TNewParcelPage::ForestUseCodeOf(c.Index);
        const QString xml = Written(*p);
        EXPECT_EQ(xml.contains(QStringLiteral("<ForestUse>")), c.Index != 0) << c.Index;
        EXPECT_TRUE(xml.contains(QStringLiteral("<Name>233001000000</Name>")));
        auto back = Read<TNewParcelPage>(pkNewParcel, xml.mid(0, xml.size()));
        EXPECT_EQ(back->ForestUseCode, QString::fromLatin1(c.Code));
        EXPECT_EQ(TNewParcelPage::ForestUseIndexOf(back->ForestUseCode), c.Index);
    }
}

TEST_F(ParcelRules, MultiContourQuestionSaysThePlanWasNotWritten) {
    auto p = ValidNewParcel();
    // The page keeps its default kind, which does not match two contours, so saving asks a
    // question.
    SetGeo(p->Geo(), TwoContoursXml());
    FUi.Answers = {TMsgResult::Yes};
    // Yes changes the kind to "05" but still stops this save with an error, so the user has to
    // save again. By then kind and geometry agree, and the message count stays at 1.
    EXPECT_EQ(Failure(*p), QStringLiteral("ComboBoxName|") + KindChangedNotSavedMessage());
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(FUi.Messages[0].Text, MultiContourQuestion());
    EXPECT_EQ(p->NameCode, QStringLiteral("05"));
    EXPECT_EQ(Failure(*p), QString()); // saving again passes without a question
    EXPECT_EQ(FUi.Messages.size(), 1);

    auto q = ValidNewParcel();
    SetGeo(q->Geo(), TwoContoursXml());
    // No keeps the kind, and the same save goes on and writes "01".
    FUi.Answers = {TMsgResult::No};
    EXPECT_EQ(Attr(Written(*q), QStringLiteral("NewParcel"), QStringLiteral("Name")), QStringLiteral("01"));

    auto s = ValidNewParcel();
    s->NameCode = QStringLiteral("05");
    // The opposite mismatch: a multi-contour kind with a single contour. Yes refuses the save, and
    // a repeated save answered with No goes through, hence the two scripted answers.
    FUi.Answers = {TMsgResult::Yes, TMsgResult::No};
    EXPECT_EQ(Failure(*s), QStringLiteral("ComboBoxName|") + KindToFixNotSavedMessage());
    EXPECT_EQ(FUi.Messages.back().Text, SingleContourQuestion());
    EXPECT_EQ(Failure(*s), QString());
}

TEST_F(ParcelRules, TemplateSkipsRequiredFieldsButNotGeodata) {
    TNewParcelPage p;
    // Template mode waives empty required fields, but missing geodata stops the save even there.
    // Once a contour is set, the same blank page passes as a template and fails a normal save at
    // its first empty field.
    EXPECT_EQ(Failure(p, true), QStringLiteral("FrameGeoInformation|") + NoGeodataMessage());
    SetGeo(p.Geo(), ContourXml(0));
    EXPECT_EQ(Failure(p, true), QString());
    EXPECT_EQ(Failure(p), QStringLiteral("EditBlock|Не указано значение обязательного поля \"Номер кадастрового квартала\""));
    p.Block.Text = QStringLiteral("1");
    p.Definition.Text = QStringLiteral("1");
    p.Area.Area.Text = QStringLiteral("1");
    p.Area.Innc.Text = QStringLiteral("1");
    EXPECT_EQ(Failure(p), QStringLiteral("EditAddress|Не указано значение обязательного поля \"Адрес\""));
    // Format is checked in template mode too; only emptiness is forgiven. With the limits 20 and
    // 2, "12.345" has one decimal too many and the second value has 21 digits.
    for (const char* bad : {"12.345", "123456789012345678901"}) {
        p.Area.Area.Text = QString::fromLatin1(bad);
        EXPECT_EQ(Failure(p, true), QStringLiteral("EditArea|") + RealNumberMessage(QStringLiteral("Уточненная площадь"), 20, 2)) << bad;
    }
}

TEST_F(ParcelRules, UtilizationRows) {
    auto p = ValidNewParcel();
    // A row without a kind is kept when it has document text, which is trimmed, and Kind is
    // written empty. The second row holds nothing but blanks and is dropped, so one element
    // remains.
    p->AddUtilization({0, {}, QStringLiteral(" по документу ")});
    p->AddUtilization({0, QStringLiteral("  "), QStringLiteral(" ")});
    const QString xml = Written(*p);
    EXPECT_EQ(xml.count(QStringLiteral("<Utilization ")), 1);
    EXPECT_TRUE(xml.contains(QStringLiteral("<Utilization Kind=\"\" ByDoc=\"по документу\"/>")));
}

TEST_F(ParcelRules, NumberListsIgnoreEmptyEntries) {
    const struct {
        const char* Text;
        // Items is the number of entries that should be written. "a,,b" gives 2, and " , " gives 0
        // because an entry made of blanks counts as empty.
        int Items;
    } cases[] = {{"a,b", 2}, {"a, b", 2}, {"a,", 1}, {"a,,b", 2}, {",a", 1}, {" , ", 0}, {"", 0}};
    for (const auto& c : cases) {
        auto p = ValidNewParcel();
        p->PrevNumbers.Text = QString::fromLatin1(c.Text);
        // ValidNewParcel fills no number list, so each counted element comes from PrevNumbers.
        EXPECT_EQ(Written(*p).count(QStringLiteral("<CadastralNumber>")), c.Items) << c.Text;
        EXPECT_EQ(Written(*p).contains(QStringLiteral("<CadastralNumber></CadastralNumber>")), false);
        TChangeParcelPage ch;
        ch.Block.Text = ch.ZU.Text = QStringLiteral("1");
        // The delete list is written only while EZ is set. The blank at the end of the searched
        // text keeps the enclosing DeleteEntryParcels element out of the count.
        ch.EZ = true;
        ch.DeleteNumbers.Text = QString::fromLatin1(c.Text);
        EXPECT_EQ(Written(ch).count(QStringLiteral("<DeleteEntryParcel ")), c.Items) << c.Text;
    }
}

TEST_F(ParcelRules, UnifiedLandUseListsSplitAtCommasAndBlanks) {
    // Here a blank separates items just as a comma does, and empty items vanish. Quotes protect a
    // blank: "a b" in quotes followed by ,c gives the two items "a b" and "c".
    const struct {
        const char* Text;
        QStringList Items;
    } cases[] = {{"a,b", {"a", "b"}}, {"a, b", {"a", "b"}}, {"a b", {"a", "b"}}, {"a,", {"a"}},
                 {"a,,b", {"a", "b"}}, {"\"a b\",c", {"a b", "c"}}};
    for (const auto& c : cases)
        EXPECT_EQ(EZItems(QString::fromLatin1(c.Text)), c.Items) << c.Text;
}

TEST_F(ParcelRules, ChangedParcelKeepsIncludedDesignationsAsDefinitions) {
    auto p = Read<TChangeParcelPage>(
        pkChangeParcel, QStringLiteral("<ChangeParcel CadastralNumber=\"1:1\"><CadastralBlock>1</CadastralBlock>"
                                       "<InsertEntryParcels><InsertEntryParcel Definition=\":ЗУ1\"/>"
                                       "<InsertEntryParcel Definition=\"7\"/><InsertEntryParcel CadastralNumber=\"1:2\"/>"
                                       "</InsertEntryParcels></ChangeParcel>"));
    // The list of inserted entries is enough to switch EZ on; there is no delete list in this
    // input.
    EXPECT_TRUE(p->EZ);
    const QString xml = Written(*p);
    // The page has to remember which entries were read as definitions, since the text does not
    // always tell: "7" has no colon and stays a Definition, while "i1", typed by the user in the
    // next test, is written as a CadastralNumber.
    EXPECT_TRUE(xml.contains(QStringLiteral("<InsertEntryParcels><InsertEntryParcel Definition=\":ЗУ1\"/>"
                                            "<InsertEntryParcel Definition=\"7\"/>"
                                            "<InsertEntryParcel CadastralNumber=\"1:2\"/></InsertEntryParcels>")))
        << xml.toStdString();
}

TEST_F(ParcelRules, UnifiedLandUseFormsOfTheTwoPages) {
    TChangeParcelPage ch;
    ch.Block.Text = ch.ZU.Text = QStringLiteral("1");
    ch.EZ = true;
    ch.DeleteNumbers.Text = QStringLiteral("d1");
    ch.InsertNumbers.Text = QStringLiteral("i1");
    // A changed parcel writes deletions before insertions, directly as its own children, with the
    // number on InsertEntryParcel itself.
    EXPECT_TRUE(Written(ch).contains(QStringLiteral("<DeleteEntryParcels><DeleteEntryParcel CadastralNumber=\"d1\"/>"
                                                    "</DeleteEntryParcels><InsertEntryParcels><InsertEntryParcel "
                                                    "CadastralNumber=\"i1\"/></InsertEntryParcels></ChangeParcel>")));
    ch.EZ = false; // text left in the disabled edits is not written
    // The searched text is part of both the insert and the delete element names, so one check
    // covers the two lists.
    EXPECT_FALSE(Written(ch).contains(QStringLiteral("EntryParcel")));

    TExistParcelPage ex;
    ex.Block.Text = ex.ZU.Text = ex.Area.Area.Text = ex.Area.Innc.Text = QStringLiteral("1");
    ex.EZ = true;
    ex.DeleteNumbers.Text = QStringLiteral("d1");
    ex.InsertNumbers.Text = QStringLiteral("i1");
    const QString xml = Written(ex);
    // An existing parcel uses another layout: Composition_EZ encloses the lists, insertions come
    // before deletions, and an inserted number sits one level deeper, on ExistEntryParcel. Code
    // shared between the two pages must keep these differences.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Composition_EZ><InsertEntryParcels><InsertEntryParcel><ExistEntryParcel "
                                            "CadastralNumber=\"i1\"/></InsertEntryParcel></InsertEntryParcels>"
                                            "<DeleteEntryParcels><DeleteEntryParcel CadastralNumber=\"d1\"/>"
                                            "</DeleteEntryParcels></Composition_EZ>")));
    // No geodata was set, yet the save passed: with EZ on, the composition stands in place of the
    // geometry.
    EXPECT_FALSE(xml.contains(QStringLiteral("Entity_Spatial")));
    auto back = Read<TExistParcelPage>(pkExistParcel, xml);
    EXPECT_TRUE(back->EZ);
    EXPECT_EQ(back->InsertNumbers.Text, QStringLiteral("i1"));
    EXPECT_EQ(back->DeleteNumbers.Text, QStringLiteral("d1"));
    // The presence of Composition_EZ decides the flag, even when the element is empty.
    EXPECT_TRUE(Read<TExistParcelPage>(pkExistParcel, QStringLiteral("<ExistParcel><Composition_EZ/></ExistParcel>"))->EZ);
    EXPECT_FALSE(Read<TExistParcelPage>(pkExistParcel, QStringLiteral("<ExistParcel/>"))->EZ);
}

TEST_F(ParcelRules, ExistingParcelHasGeometryOrCompositionNeverBoth) {
    // Template mode makes no difference to this rule. Without EZ geodata is required, with EZ it
    // is refused, and clearing EZ makes the same page valid again.
    for (bool templateMode : {false, true}) {
        TExistParcelPage ex;
        ex.Block.Text = ex.ZU.Text = ex.Area.Area.Text = ex.Area.Innc.Text = QStringLiteral("1");
        EXPECT_EQ(Failure(ex, templateMode), QStringLiteral("FrameGeoInformation|") + NoGeodataMessage());
        SetGeo(ex.Geo(), ContourXml(0));
        ex.EZ = true;
        EXPECT_EQ(Failure(ex, templateMode), QStringLiteral("CheckBoxEZ|") + EZWithGeodataMessage());
        ex.EZ = false;
        EXPECT_EQ(Failure(ex, templateMode), QString());
    }
}

TEST_F(ParcelRules, BorderChangeDesignationsAndNumbers) {
    // With a comma as the locale separator, "3,5" and "0,1" must still be written with a dot, and
    // "0.2" typed with a dot must be accepted as well.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    TSpecifyRelatedParcelPage p;
    p.ZU.Text = QStringLiteral("1:1");
    // After the leading 0 a row holds the old point's number, X and Y, the new point's number, X
    // and Y, then accuracy and fixing code. The three rows cover a moved point, a new point and a
    // removed one.
    p.AddRow({0, "12", "1", "2", "н12", "3,5", "4", "0,1", "626001000000"});
    p.AddRow({0, {}, {}, {}, "Н13", "5", "6", {}, {}});
    p.AddRow({0, "14", "7", "8", {}, {}, {}, "0.2", "626002000000"});
    const QString xml = Written(p);
    EXPECT_TRUE(xml.contains(QStringLiteral("<OldOrdinate X=\"1\" Y=\"2\" Ord_Nmb=\"1\" Num_Geopoint=\"12\" "
                                            "Geopoint_Zacrep=\"626001000000\" Delta_Geopoint=\"0.1\"/>")))
        << xml.toStdString();
    // A lowercase "н" is split off into Point_Pref, leaving "12" as the number. The uppercase
    // "Н13" below is not split and stays whole in Num_Geopoint, so both spellings come back as
    // they were typed.
    EXPECT_TRUE(xml.contains(QStringLiteral("<NewOrdinate X=\"3.5\" Y=\"4\" Ord_Nmb=\"1\" Num_Geopoint=\"12\" "
                                            "Point_Pref=\"н\" Geopoint_Zacrep=\"626001000000\" Delta_Geopoint=\"0.1\"/>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<ChangeBorder><NewOrdinate X=\"5\" Y=\"6\" Ord_Nmb=\"2\" Num_Geopoint=\"Н13\"/>"
                                            "</ChangeBorder>")));
    // Ord_Nmb follows the row's position, starting at 1, whichever of the two ordinates the row
    // has.
    EXPECT_TRUE(xml.contains(QStringLiteral("Ord_Nmb=\"3\"")));
    auto back = Read<TSpecifyRelatedParcelPage>(pkSpecifyRelated, xml);
    ASSERT_EQ(back->Rows.size(), 3);
    EXPECT_EQ(back->Rows[0].NewNum, QStringLiteral("н12"));
    EXPECT_EQ(back->Rows[1].NewNum, QStringLiteral("Н13"));
    EXPECT_EQ(back->Rows[2].Delta, QStringLiteral("0.2")); // only old: accuracy and fixing survive
    EXPECT_EQ(back->Rows[2].Zacrep, QStringLiteral("626002000000"));
    // A second write of the page just read must reproduce the text exactly, still under the comma
    // locale.
    EXPECT_EQ(Written(*back), xml);
}

TEST_F(ParcelRules, BorderChangeRowChecks) {
    // The first two rows have one coordinate of a pair, once for the old point and once for the
    // new. Next comes text that is no number, then a point number without coordinates, which
    // counts as no border change. A wholly empty row passes as a template. Row numbers in the
    // messages start at 1.
    const struct {
        TBorderChangeRow Row;
        bool Template;
        QString Failure;
    } cases[] = {
        {{0, {}, "1", {}, {}, {}, {}, {}, {}}, false, QStringLiteral("GridChange|") + OneCoordinateMessage(1)},
        {{0, {}, {}, {}, {}, {}, "2", {}, {}}, true, QStringLiteral("GridChange|") + OneCoordinateMessage(1)},
        {{0, {}, "1x", "2", {}, {}, {}, {}, {}}, true,
         QStringLiteral("GridChange|") + BorderNumberMessage(QStringLiteral("«X сущ.» = \"1x\" не является числом."), 1)},
        {{0, "12", {}, {}, {}, {}, {}, {}, {}}, false, QStringLiteral("GridChange|") + NoBorderChangeMessage()},
        {{0, {}, {}, {}, {}, {}, {}, {}, {}}, true, QString()},
    };
    for (const auto& c : cases) {
        TSpecifyRelatedParcelPage p;
        p.ZU.Text = QStringLiteral("1:1");
        p.AddRow(c.Row);
        EXPECT_EQ(Failure(p, c.Template), c.Failure);
    }
    TSpecifyRelatedParcelPage empty;
    // With no rows and no number, a template still writes the bare element.
    EXPECT_EQ(Written(empty, true), QStringLiteral("<SpecifyRelatedParcel/>"));
    // Only ChangeBorder children become rows.
    EXPECT_EQ(Read<TSpecifyRelatedParcelPage>(pkSpecifyRelated,
                                              QStringLiteral("<SpecifyRelatedParcel><X/><ChangeBorder/></SpecifyRelatedParcel>"))
                  ->Rows.size(),
              1);
}

TEST_F(ParcelRules, PartRealtyAndGeodataChecks) {
    const struct {
        const char* Realty;
        bool Checked;
    } realty[] = {{"1", true}, {"0", false}, {nullptr, false}, {"x", false}};
    for (const auto& r : realty) {
        const QString attr = r.Realty ? QStringLiteral(" SubParcel_Realty=\"%1\"").arg(QString::fromLatin1(r.Realty)) : QString();
        EXPECT_EQ(Read<TSubParcelPage>(pkSubParcel, QStringLiteral("<SubParcel%1/>").arg(attr))->Realty, r.Checked);
    }
    for (bool templateMode : {false, true}) {
        TSubParcelPage p(false);
        p.Area.Area.Text = p.Area.Innc.Text = QStringLiteral("1");
        EXPECT_EQ(Failure(p, templateMode), QStringLiteral("FrameGeoInformation|") + NoPartGeodataMessage());
        // A part must have exactly one contour, in template mode too: none fails, two fail, one
        // passes. SetGeo is called twice on one page and relies on a load replacing the contours
        // loaded before.
        SetGeo(p.Geo(), TwoContoursXml());
        EXPECT_EQ(Failure(p, templateMode), QStringLiteral("FrameGeoInformation|") + MultiContourPartMessage());
        SetGeo(p.Geo(), ContourXml(0));
        const QString xml = Written(p, templateMode);
        // The designation was left empty. For this kind of part that is no error, and the
        // Definition attribute is simply absent.
        EXPECT_TRUE(xml.startsWith(QStringLiteral("<SubParcel SubParcel_Realty=\"0\"><Area>"))) << xml.toStdString();
        // Geometry has to follow the encumbrance in the written element.
        EXPECT_TRUE(xml.contains(QStringLiteral("</Encumbrance><Entity_Spatial")));
    }
}

TEST_F(ParcelRules, PartReadWithoutEncumbranceGetsNoInventedKind) {
    auto p = Read<TSubParcelPage>(pkSubParcel, QStringLiteral("<SubParcel><Area><Area>1</Area><Unit>055</Unit>"
                                                              "<Innccuracy>1</Innccuracy></Area>") +
                                                   ContourXml(0) + QStringLiteral("</SubParcel>"));
    // A new page starts with a kind preselected, so loading must clear it when the file has none.
    // Otherwise saving would add an encumbrance type that the file never contained.
    EXPECT_EQ(p->Encumbrance().TypeCode, QString());
    EXPECT_EQ(Failure(*p), QStringLiteral("ComboBoxEncumbrance|Не указано значение обязательного поля \"Вид обременения\""));
    TSubParcelPage fresh(false); // a part the user adds starts with the first kind
    EXPECT_FALSE(fresh.Encumbrance().TypeCode.isEmpty());
}

TEST_F(ParcelRules, PartKeepsTheElementNameItWasReadWith) {
    TChangeParcelPage ch;
    const TXmlDocument d = ParseXml(QStringLiteral("<ChangeParcel CadastralNumber=\"1\"><CadastralBlock>1</CadastralBlock>"
                                                   "<SubParcels><OtherPart/></SubParcels></ChangeParcel>"));
    ch.LoadFromXml(d.Root());
    ASSERT_EQ(ch.Parts.Count(), 1);
    // The page stores the name it met under SubParcels, since a fixed name would rename the
    // element on the next save.
    EXPECT_EQ(static_cast<TSubParcelPage&>(*ch.Parts.Items()[0]).ElementName, QStringLiteral("OtherPart"));
}

TEST_F(ParcelRules, NewPartWritesTheParcelNumberFirst) {
    // The constructor flag selects the element: true gives NewSubParcel, false gives SubParcel.
    // Unlike the plain part above, this one needs a designation before it can be saved.
    TSubParcelPage p(true);
    p.ZU.Text = QStringLiteral("1:2");
    p.Area.Area.Text = p.Area.Innc.Text = QStringLiteral("1");
    SetGeo(p.Geo(), ContourXml(0));
    EXPECT_EQ(Failure(p), QStringLiteral("EditDefinition|Не указано значение обязательного поля \"Обозначение части земельного участка\""));
    p.Definition.Text = QStringLiteral("чзу1");
    EXPECT_TRUE(Written(p).startsWith(QStringLiteral("<NewSubParcel Definition=\"чзу1\" SubParcel_Realty=\"0\">"
                                                     "<CadastralNumber_Parcel>1:2</CadastralNumber_Parcel>")));
}
