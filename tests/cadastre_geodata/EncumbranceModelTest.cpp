// Encumbrances of schema-03 plans without widgets: the element's parts, the parties and
// documents kept whole, and the parcel's list.

#include "SelectionFixture.h"

#include "cadastre/EncumbranceModel.h"
#include "cadastre/Kladr.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// The order matters: Reset chooses the first entry, so records whose kind is not set expect
// 022001000000 in their XML.
const TClassifierList Kinds = {{QStringLiteral("022001000000"), QStringLiteral("Сервитут")},
                               {QStringLiteral("022002000000"), QStringLiteral("Аренда")}};

// Cuts from the first "<Root" to the end of the text. This drops the declaration and any parent's
// opening tag, but a parent's closing tag stays in the result.
QString Body(const QByteArray& Bytes, const QString& Root) {
    const QString s = QString::fromUtf8(Bytes);
    return s.mid(s.indexOf(QLatin1Char('<') + Root)).trimmed();
}

// Template mode lets a record without a kind be saved; the normal mode refuses it with an
// EControlException.
QString Saved(const TEncumbrance& E, bool Template = false) {
    TSaveContext c;
    c.TemplateMode = Template;
    return Body(E.ToFragment(c), QStringLiteral("Encumbrance"));
}

// EXPECT_TRUE is used because gtest's ASSERT macros cannot return from a function with a result.
// After a failed load the record is still returned and the test goes on.
TEncumbrance Loaded(const QString& Xml) {
    const TXmlDocument d = TXmlDocument::Parse(Xml.toUtf8());
    TEncumbrance e;
    EXPECT_TRUE(e.LoadFromXml(d.Root(), Kinds));
    return e;
}

// The surname ends in a blank on purpose: the shown name must have a single space between its
// parts, while the stored XML keeps the blank.
const QString Person = QStringLiteral(
    "<Person><FIO><Surname>Иванов </Surname><First>Иван</First></FIO><Location><Region>50</Region></Location></Person>");
const QString Organization = QStringLiteral("<Organization><Name>ООО \"Ромашка\"</Name><Location/></Organization>");
const QString Governance = QStringLiteral("<Governance><Name>Администрация</Name><Address>г. Москва</Address>"
                                          "<Location><Region>77</Region></Location></Governance>");

} // namespace

TEST(Encumbrance, DurationWritesWhatTheUserSet) {
    const QDate beg(2020, 1, 2), end(2030, 3, 4);
    // Each row sets an end date and a term independently of the end kind, so it shows that the
    // kind decides what is written. In the third row 2030-03-04 is set, yet with eeTerm only the
    // term of 10 years appears after Started.
    const struct {
        bool Beg;
        TEncumbranceEnd Kind;
        bool End;
        const char* Term;
        const char* Duration; // "" : no Duration
    } cases[] = {
        {true, eeDate, false, "", "<Duration><Started>2020-01-02</Started></Duration>"},
        {true, eeDate, true, "", "<Duration><Started>2020-01-02</Started><Stopped>2030-03-04</Stopped></Duration>"},
        {true, eeTerm, true, "10 лет", "<Duration><Started>2020-01-02</Started><Term>10 лет</Term></Duration>"},
        // An end or a term without a start is kept, not dropped.
        {false, eeDate, true, "", "<Duration><Stopped>2030-03-04</Stopped></Duration>"},
        {false, eeTerm, false, "5 лет", "<Duration><Term>5 лет</Term></Duration>"},
        {false, eeDate, false, "5 лет", ""}, // a term hidden behind the end date is not written
    };
    for (const auto& c : cases) {
        TEncumbrance e;
        // Reset gives the first kind, which is why every expected element begins with the same
        // Type.
        e.Reset(Kinds);
        if (c.Beg)
            e.DateBeg.Date = beg;
        e.EndKind = c.Kind;
        if (c.End)
            e.DateEnd.Date = end;
        e.Term.Text = QString::fromUtf8(c.Term);
        const QString xml = Saved(e);
        const QString expected = QStringLiteral("<Encumbrance><Type>022001000000</Type>") +
                                 QString::fromUtf8(c.Duration) + QStringLiteral("</Encumbrance>");
        EXPECT_EQ(xml, expected) << c.Duration;
        // Read back: the same element again.
        EXPECT_EQ(Saved(Loaded(xml)), expected) << c.Duration;
    }
}

// The end kind is derived from the element found in Duration: Term gives eeTerm. The second kind
// is used here so that a code left over from the default first kind would be noticed.
TEST(Encumbrance, AFileWithTermShowsTheTerm) {
    const TEncumbrance e = Loaded(QStringLiteral(
        "<Encumbrance><Type>022002000000</Type><Duration><Started>2020-01-02</Started><Term>49 лет</Term></Duration></Encumbrance>"));
    EXPECT_EQ(e.EndKind, eeTerm);
    EXPECT_EQ(e.Term.Text, QStringLiteral("49 лет"));
    EXPECT_EQ(e.TypeCode, QStringLiteral("022002000000"));
}

// An unset number and date must leave no empty RegNumber or RegDate elements, and the absent start
// and end leave no Duration.
TEST(Encumbrance, RegistrationHoldsOnlyWhatIsSet) {
    TEncumbrance e;
    e.Reset(Kinds);
    e.OrgReg.Text = QStringLiteral("Росреестр");
    EXPECT_EQ(Saved(e), QStringLiteral("<Encumbrance><Type>022001000000</Type><Registration><OrgRegister>Росреестр</OrgRegister>"
                                       "</Registration></Encumbrance>"));
}

// Comparing the whole text also fixes the order of the parts: name, kind, parties, duration,
// registration, cadastral number, documents. Each party sits in an Owner_Restriction_InFavorem of
// its own.
TEST(Encumbrance, AWholeElementComesBackUnchanged) {
    const QString xml =
        QStringLiteral("<Encumbrance><Name>Проход</Name><Type>022001000000</Type>") +
        QStringLiteral("<Owner_Restriction_InFavorem>") + Person + QStringLiteral("</Owner_Restriction_InFavorem>") +
        QStringLiteral("<Owner_Restriction_InFavorem>") + Organization + QStringLiteral("</Owner_Restriction_InFavorem>") +
        QStringLiteral("<Owner_Restriction_InFavorem>") + Governance + QStringLiteral("</Owner_Restriction_InFavorem>") +
        QStringLiteral("<Duration><Started>2020-01-02</Started><Stopped>2030-03-04</Stopped></Duration>"
                       "<Registration><RegNumber>50-01/2020</RegNumber><RegDate>2020-02-03</RegDate>"
                       "<OrgRegister>Росреестр</OrgRegister></Registration>"
                       "<CadastralNumber_Restriction>50:01:0000000:1</CadastralNumber_Restriction>"
                       "<Documents><Document><Code_Document>558401010000</Code_Document><Number>1</Number></Document>"
                       "<AnyName><Name>Договор</Name><Series>АБ</Series><Number>2</Number><Date>2019-05-06</Date></AnyName>"
                       "</Documents></Encumbrance>");
    const TEncumbrance e = Loaded(xml);
    ASSERT_EQ(e.Owners().size(), 3);
    ASSERT_EQ(e.Documents().size(), 2);
    // The second document's element is called AnyName, so entries under Documents are accepted
    // whatever their element name, and that name must survive the save.
    EXPECT_EQ(e.Documents()[1].Name, QStringLiteral("Договор"));
    EXPECT_EQ(e.Documents()[1].Date, QDate(2019, 5, 6));
    EXPECT_EQ(Saved(e), xml);
}

TEST(Encumbrance, PartiesGetTheirTypeNameAndAddress) {
    // No address directory: regions show as their codes.
    QTemporaryDir noDirectory;
    SetKladrFolder(noDirectory.path());
    const struct {
        QString Xml;
        int Type;
        const char* Name;
        const char* Address;
    } cases[] = {
        {Person, otPerson, "Иванов Иван", "50"},
        {Organization, otOrganization, "ООО \"Ромашка\"", ""},
        {Governance, otGovernance, "Администрация", ""}, // plain text address: none shown
        {QStringLiteral("<Person><Location><Region>77</Region><Other>д. 5</Other></Location></Person>"),
         otPerson, "", "77, д. 5"},
        {QStringLiteral("<Person><Location/></Person>"), otPerson, "", ""},
    };
    for (const auto& c : cases) {
        const TXmlDocument d = TXmlDocument::Parse(c.Xml.toUtf8());
        // The party type follows from the element name: Person, Organization or Governance. Any of
        // the three gives a row, even one whose name and address come out empty.
        const std::optional<TOwnerRow> row = OwnerRowOf(d.Root());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->Type, c.Type);
        EXPECT_EQ(row->Name, QString::fromUtf8(c.Name));
        EXPECT_EQ(row->Address, QString::fromUtf8(c.Address));
        // The row carries its whole element, so parts that are not displayed, such as the plain
        // text Address of Governance, are not lost.
        EXPECT_EQ(Body(row->Xml, Xml::Name(d.Root())), c.Xml);
    }
    // The folder is reset while the temporary directory still exists; it is deleted at the end of
    // this scope, and later tests must not look there.
    SetKladrFolder({});
    const TXmlDocument other = TXmlDocument::Parse("<Owner/>");
    // Owner is none of the three party elements, so the result is an empty optional and not an
    // empty row.
    EXPECT_FALSE(OwnerRowOf(other.Root()));
}

TEST(Encumbrance, AnUnknownKindIsKeptAndShownAsItsCode) {
    const QString xml = QStringLiteral("<Encumbrance><Type>022099000000</Type></Encumbrance>");
    const TEncumbrance e = Loaded(xml);
    EXPECT_EQ(e.TypeCode, QStringLiteral("022099000000"));
    EXPECT_EQ(Saved(e), xml);
    // The list looks the code up in Kinds to fill its Name column and falls back to the code
    // itself when there is no such entry.
    TEncumbranceList list;
    const TXmlDocument d = TXmlDocument::Parse(QStringLiteral("<Encumbrances>%1</Encumbrances>").arg(xml).toUtf8());
    list.LoadFromXml(d.Root(), Kinds);
    ASSERT_EQ(list.Rows().size(), 1);
    EXPECT_EQ(list.Rows()[0].Name, QStringLiteral("022099000000"));
}

TEST(Encumbrance, WithoutAKindTheKindListIsNamed) {
    TEncumbrance e;
    // With no kinds to choose from, the record is left without a type code.
    e.Reset({}); // the schema file was missing
    try {
        Saved(e);
        // Reached only when the save did not throw.
        FAIL();
    } catch (const EControlException& x) {
        EXPECT_EQ(x.ControlName, QStringLiteral("ComboBoxEncumbrance"));
        EXPECT_EQ(x.Message(), RequiredFieldMessage(QStringLiteral("Вид обременения")));
    }
    // In template mode the same record is written with an empty Type element.
    EXPECT_EQ(Saved(e, true), QStringLiteral("<Encumbrance><Type></Type></Encumbrance>"));
}

TEST(Encumbrance, AnotherElementLeavesTheRecord) {
    TEncumbrance e;
    e.Reset(Kinds);
    e.Name.Text = QStringLiteral("x");
    const TXmlDocument d = TXmlDocument::Parse("<Person/>");
    EXPECT_FALSE(e.LoadFromXml(d.Root(), Kinds));
    // A null element is refused in the same way as one with another name. The name is checked
    // after both calls, so neither may clear the record before it returns false.
    EXPECT_FALSE(e.LoadFromXml(nullptr, Kinds));
    EXPECT_EQ(e.Name.Text, QStringLiteral("x"));
}

TEST(EncumbranceList, RowsShowTheKindNameAndRegistration) {
    const TXmlDocument d = TXmlDocument::Parse(QStringLiteral(
        "<Encumbrances>"
        "<Encumbrance><Name>Другое имя</Name><Type>022002000000</Type><Registration><RegNumber>77</RegNumber></Registration>"
        "<CadastralNumber_Restriction>50:01:1</CadastralNumber_Restriction></Encumbrance>"
        "<Encumbrance><Type>022001000000</Type><Registration><RegNumber>78</RegNumber><RegDate>2021-07-08</RegDate></Registration></Encumbrance>"
        "</Encumbrances>").toUtf8());
    TEncumbranceList list;
    list.LoadFromXml(d.Root(), Kinds);
    ASSERT_EQ(list.Rows().size(), 2);
    EXPECT_EQ(list.Rows()[0].Name, QStringLiteral("Аренда")); // the kind's name, not the free name
    EXPECT_EQ(list.Rows()[0].KN, QStringLiteral("50:01:1"));
    EXPECT_EQ(list.Rows()[0].RegNum, QStringLiteral("77"));
    // An absent RegDate becomes an invalid QDate, which is how a row says that there is no date.
    EXPECT_FALSE(list.Rows()[0].RegDate.isValid());
    EXPECT_EQ(list.Rows()[1].RegDate, QDate(2021, 7, 8));

    TXmlDocument out(QStringLiteral("Parcel"));
    list.SaveToXml(out.Root());
    // The list writes its Encumbrances element inside Parcel, and Body cuts only at the front, so
    // the expected text needs Parcel's closing tag added. The input is serialised through CopyOf
    // so that both sides are formatted alike.
    EXPECT_EQ(Body(out.ToBytes(), QStringLiteral("Encumbrances")),
              Body(TXmlDocument::CopyOf(d.Root()).ToBytes(), QStringLiteral("Encumbrances")) + QStringLiteral("</Parcel>"));
}

TEST(EncumbranceList, EditingACopyChangesTheRowOnlyOnUpdate) {
    TEncumbranceList list;
    TEncumbrance e;
    e.Reset(Kinds);
    e.RegNumber.Text = QStringLiteral("1");
    // The id returned by Add identifies the row in Record, Update and Delete; the position in Rows
    // is not used for that.
    const int id = list.Add(e, Kinds);
    const QByteArray before = list.Rows()[0].Xml;

    // Record gives a separate object built from the row. Changes to it reach the list only when it
    // is passed to Update with the same id.
    TEncumbrance copy = list.Record(id, Kinds);
    const TXmlDocument p = TXmlDocument::Parse(Person.toUtf8());
    // The optional can be dereferenced directly because a Person element gives a row.
    copy.AddOwner(*OwnerRowOf(p.Root()));
    copy.TypeCode = QStringLiteral("022002000000");
    EXPECT_EQ(list.Rows()[0].Xml, before); // cancelled: nothing changes

    list.Update(id, copy, Kinds);
    EXPECT_EQ(list.Rows()[0].Name, QStringLiteral("Аренда"));
    // The number was not touched in the copy, so its survival shows that the copy began with the
    // row's full contents and not as a new record.
    EXPECT_EQ(list.Rows()[0].RegNum, QStringLiteral("1"));
    EXPECT_EQ(list.Record(id, Kinds).Owners().size(), 1);
    // Another record starts empty: tables are never shared.
    EXPECT_TRUE(list.Record(id + 1, Kinds).Owners().isEmpty());

    // Once the last row is gone the list writes no Encumbrances element at all, and Parcel stays
    // childless.
    list.Delete(id);
    TXmlDocument out(QStringLiteral("Parcel"));
    list.SaveToXml(out.Root());
    EXPECT_EQ(Body(out.ToBytes(), QStringLiteral("Parcel")), QStringLiteral("<Parcel/>"));
}

TEST(EncumbranceList, KindsComeFromTheSchema) {
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    const TClassifierList kinds = EncumbranceKinds();
    // The kinds are held in a local list by now, so the folder can be reset before the checks, and
    // a failing ASSERT does not leave it set.
    SetClassifierFolder({});
    ASSERT_FALSE(kinds.isEmpty());
    EXPECT_EQ(EncumbranceKindName(kinds, kinds[0].FCode), kinds[0].FName);
}
