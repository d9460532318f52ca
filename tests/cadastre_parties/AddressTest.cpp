// The address value: its XML children in the schema's order, reading them back, and its one-line
// text with and without the address directory.

#include "PartiesTestUtil.h"

#include "cadastre/Address.h"

#include <QFile>
#include <QSet>

namespace {

// The children of Location as written, without the declaration.
QString Saved(const TAddress& A) {
    TXmlDocument doc(QStringLiteral("Location"));
    A.SaveToXml(doc.Root());
    QString text = QString::fromUtf8(doc.ToBytes());
    // The cut starts just past "?>", and trimming drops the line breaks around the element, so the
    // result compares directly with a one-line literal such as "<Location/>".
    text = text.mid(text.indexOf(QStringLiteral("?>")) + 2).trimmed();
    return text;
}

TAddress Loaded(const QString& Xml) {
    // The nodes belong to the document, so it is kept in a variable until the address has been
    // read.
    const TXmlDocument doc = TXmlDocument::Parse(Xml.toUtf8());
    TAddress a;
    a.LoadFromXml(doc.Root(), {});
    return a;
}

// All 26 parts in the schema's order, with no white space between elements, so that a saved
// address can be compared with it character for character.
const QString FullXml = QStringLiteral(
    "<Location><Code_OKATO>28401365002</Code_OKATO><Code_KLADR>6900000100200</Code_KLADR>"
    "<Postal_Code>170039</Postal_Code><Region>69</Region><District Name=\"Калининский\" Type=\"р-н\"/>"
    "<City Name=\"Тверь\" Type=\"г\"/><Urban_District Name=\"Заволжский\" Type=\"р-н\"/>"
    "<Soviet_Village Name=\"Никольский\" Type=\"с/с\"/><Locality Name=\"Химинститут\" Type=\"п\"/>"
    "<Street Name=\"Школьная\" Type=\"ул\"/><Level1 Type=\"д\" Value=\"5\"/><Level2 Type=\"к\" Value=\"2\"/>"
    "<Level3 Type=\"стр\" Value=\"1\"/><Apartment Type=\"кв\" Value=\"12\"/><Other>у реки &amp; моста</Other>"
    "<Note>за школой</Note></Location>");

} // namespace

// The fields are checked one by one as well as the round trip: two parts swapped alike in reading
// and in writing would still give back the same XML.
TEST(AddressXml, FullAddressRoundTripsExactly) {
    const TAddress a = Loaded(FullXml);
    EXPECT_EQ(a.FOKATO, QStringLiteral("28401365002"));
    EXPECT_EQ(a.FRegion, QStringLiteral("69"));
    EXPECT_EQ(a.FUrbanDistrictName, QStringLiteral("Заволжский"));
    EXPECT_EQ(a.FSovietVillageType, QStringLiteral("с/с"));
    EXPECT_EQ(a.FLevel3Type, QStringLiteral("стр"));
    EXPECT_EQ(a.FApartmentValue, QStringLiteral("12"));
    EXPECT_EQ(a.FOther, QStringLiteral("у реки & моста"));
    EXPECT_EQ(a.FNote, QStringLiteral("за школой"));
    EXPECT_EQ(Saved(a), FullXml);
}

TEST(AddressXml, ChildrenAreFoundByNameAndWrittenInTheSchemaOrder) {
    // The input has the note first, the OKATO code last, Value ahead of Type and an element the
    // address does not know. Saving puts elements and attributes in order and drops the unknown
    // one.
    const TAddress a = Loaded(QStringLiteral(
        "<Location><Note>n</Note><Street Name=\"Ленина\" Type=\"ул\"/><Unknown>x</Unknown>"
        "<Region>69</Region><Level1 Value=\"7\" Type=\"д\"/><Code_OKATO>1</Code_OKATO></Location>"));
    EXPECT_EQ(Saved(a), QStringLiteral("<Location><Code_OKATO>1</Code_OKATO><Region>69</Region>"
                                       "<Street Name=\"Ленина\" Type=\"ул\"/><Level1 Type=\"д\" Value=\"7\"/>"
                                       "<Note>n</Note></Location>"));
}

// The key of a named part is its name and that of a numbered part is its value. Without the key
// nothing is written; with the key but no type, the element is written with an empty Type.
TEST(AddressXml, OnlyNamedAndNumberedPartsWithTheirKeyAreWritten) {
    TAddress a;
    EXPECT_EQ(Saved(a), QStringLiteral("<Location/>"));
    a.FDistrictName = QStringLiteral("Калининский"); // no abbreviation: Type="" all the same
    a.FCityType = QStringLiteral("г");               // a type without a name: no City
    a.FLevel1Type = QStringLiteral("д");             // a kind without a number: no Level1
    a.FLevel2Value = QStringLiteral("3");            // a number without a kind: Type=""
    EXPECT_EQ(Saved(a), QStringLiteral("<Location><District Name=\"Калининский\" Type=\"\"/>"
                                       "<Level2 Type=\"\" Value=\"3\"/></Location>"));
}

// The address is full before the second load, which gives the region alone. Comparing the whole
// value with an address holding only that region proves that the other 25 parts were cleared.
TEST(AddressXml, LoadingClearsWhatWasThereAndANullElementLeavesItBlank) {
    TAddress a = Loaded(FullXml);
    a.LoadFromXml(TXmlDocument::Parse("<Location><Region>77</Region></Location>").Root(), {});
    TAddress expected;
    expected.FRegion = QStringLiteral("77");
    EXPECT_EQ(a, expected);
    a.LoadFromXml(nullptr, {});
    EXPECT_TRUE(a.IsBlank());
}

// Going through the fields by member pointer sets one at a time on a fresh address, so a part that
// IsBlank or Clear overlooked fails on its own turn.
TEST(AddressXml, EveryPartAloneMakesTheAddressNonBlank) {
    const QList<QString TAddress::*> parts = {
        &TAddress::FOKATO, &TAddress::FKLADR, &TAddress::FPostalCode, &TAddress::FRegion,
        &TAddress::FDistrictName, &TAddress::FDistrictType, &TAddress::FCityName, &TAddress::FCityType,
        &TAddress::FUrbanDistrictName, &TAddress::FUrbanDistrictType, &TAddress::FSovietVillageName,
        &TAddress::FSovietVillageType, &TAddress::FLocalityName, &TAddress::FLocalityType,
        &TAddress::FStreetName, &TAddress::FStreetType, &TAddress::FLevel1Type, &TAddress::FLevel1Value,
        &TAddress::FLevel2Type, &TAddress::FLevel2Value, &TAddress::FLevel3Type, &TAddress::FLevel3Value,
        &TAddress::FApartmentType, &TAddress::FApartmentValue, &TAddress::FOther, &TAddress::FNote};
    // Guards the list above against a part lost from it: 4 codes, 12 fields of named parts, 8 of
    // numbered ones, Other and Note make 26.
    ASSERT_EQ(parts.size(), 26);
    for (QString TAddress::*p : parts) {
        TAddress a;
        a.*p = QStringLiteral("x");
        EXPECT_FALSE(a.IsBlank());
        a.Clear();
        EXPECT_TRUE(a.IsBlank());
    }
}

// What names the case in a failure message, Fill sets the parts on a blank address, and Text is
// the exact line AsText must give.
struct TTextCase {
    const char* What;
    std::function<void(TAddress&)> Fill;
    QString Text;
};

TEST(AddressText, OneLineWithTheDirectory) {
    // The directory must stay in place while AsText runs, since the region's name is looked up
    // there: the address itself holds only the code.
    const TKladrFolder kladr;
    const QList<TTextCase> cases = {
        {"blank", [](TAddress&) {}, QString()},
        {"only a street",
         [](TAddress& a) {
             a.FStreetName = QStringLiteral("Ленина");
             a.FStreetType = QStringLiteral("ул");
         },
         QStringLiteral("Ленина ул")},
        {"a kind without a number is left out",
         [](TAddress& a) {
             a.FStreetName = QStringLiteral("Ленина");
             a.FStreetType = QStringLiteral("ул");
             a.FLevel1Type = QStringLiteral("д");
             a.FLevel2Type = QStringLiteral("к");
             // A number of blanks counts as no number, so the kind "к" is left out just as the "д"
             // without any value is.
             a.FLevel2Value = QStringLiteral("  ");
         },
         QStringLiteral("Ленина ул")},
        {"region from the directory, levels, numbers, other",
         [](TAddress& a) {
             // The region code 69 becomes "Тверская обл". The district comes before the city
             // although it is set after it, and having no type it stands as the bare name. Named
             // parts put the type last ("Тверь г"), numbered ones put it first ("д 5"), and Other
             // loses its outer blanks.
             a.FRegion = QStringLiteral("69");
             a.FCityName = QStringLiteral("Тверь");
             a.FCityType = QStringLiteral("г");
             a.FDistrictName = QStringLiteral("Калининский");
             a.FLevel1Type = QStringLiteral("д");
             a.FLevel1Value = QStringLiteral("5");
             a.FApartmentType = QStringLiteral("кв");
             a.FApartmentValue = QStringLiteral("12");
             a.FOther = QStringLiteral(" у реки ");
         },
         QStringLiteral("Тверская обл, Калининский, Тверь г, д 5, кв 12, у реки")},
        {"codes, postal code and note are not part of it",
         [](TAddress& a) {
             // Four parts are set and the line is still empty, so an empty AsText does not mean
             // that the address is blank.
             a.FOKATO = QStringLiteral("1");
             a.FKLADR = QStringLiteral("2");
             a.FPostalCode = QStringLiteral("170000");
             a.FNote = QStringLiteral("записка");
         },
         QString()},
        {"a region the directory lacks shows its code",
         [](TAddress& a) {
             a.FRegion = QStringLiteral("99");
             a.FLocalityName = QStringLiteral("Эммаус");
             a.FLocalityType = QStringLiteral("п");
         },
         QStringLiteral("99, Эммаус п")},
    };
    for (const TTextCase& c : cases) {
        TAddress a;
        c.Fill(a);
        EXPECT_EQ(a.AsText(), c.Text) << c.What;
    }
}

TEST(AddressText, WithoutTheDirectoryTheRegionCodeStandsIn) {
    TAddress a;
    a.FRegion = QStringLiteral("69");
    a.FCityName = QStringLiteral("Тверь");
    a.FCityType = QStringLiteral("г");
    // The first pass leaves the directory as TKladrFolder(false) sets it up; the second puts a
    // file there that is no database. Both must give the same text, with the code 69 where the
    // region's name would be.
    for (const bool unreadable : {false, true}) {
        const TKladrFolder kladr(false);
        if (unreadable) {
            // The file is closed, and its bytes written out, when this block ends, so AsText meets
            // the complete file.
            QFile f(kladr.FileName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a database at all, just some bytes that are long enough to be read");
        }
        EXPECT_EQ(a.AsText(), QStringLiteral("69, Тверь г")) << unreadable;
        // The address text carries no sign of the failed look-up; the reason is reported
        // separately here.
        EXPECT_FALSE(KladrProblem().isEmpty());
    }
}

// The note is used only while AsText is empty, and is trimmed. Once Other is set, the note no
// longer shows at all.
TEST(AddressText, DisplayTextFallsBackToTheNote) {
    TAddress a;
    a.FNote = QStringLiteral(" у старой мельницы ");
    EXPECT_EQ(a.AsText(), QString());
    EXPECT_EQ(a.DisplayText(), QStringLiteral("у старой мельницы"));
    a.FOther = QStringLiteral("участок 5");
    EXPECT_EQ(a.DisplayText(), QStringLiteral("участок 5"));
}

// Earlier versions stored a settlement in a district at the village-council level; the state's
// schema takes only "с/с" there, so such a settlement is written as the locality it is, unless the
// address has a locality of its own.
TEST(AddressXml, ASettlementStoredAsAVillageCouncilIsWrittenAsALocality) {
    // The type decides: "ст-ца" moves to Locality, while "с/с" stays where it is. In the last case
    // the address already has a locality, so the settlement "Липки" stays at Soviet_Village and
    // neither value is lost.
    const struct {
        const char* Read;
        const char* Written;
    } cases[] = {
        {"<Soviet_Village Name=\"Григорьевская\" Type=\"ст-ца\"/>", "<Locality Name=\"Григорьевская\" Type=\"ст-ца\"/>"},
        {"<Soviet_Village Name=\"Никольский\" Type=\"с/с\"/>", "<Soviet_Village Name=\"Никольский\" Type=\"с/с\"/>"},
        {"<Soviet_Village Name=\"Липки\" Type=\"д\"/><Locality Name=\"Химинститут\" Type=\"п\"/>",
         "<Soviet_Village Name=\"Липки\" Type=\"д\"/><Locality Name=\"Химинститут\" Type=\"п\"/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Read);
        const QString region = QStringLiteral("<Location><Region>23</Region>");
        // Reading and saving are checked as one step: the test fixes what is written in the end,
        // not which of the two moves the part.
        EXPECT_EQ(Saved(Loaded(region + QString::fromUtf8(c.Read) + QStringLiteral("</Location>"))),
                  region + QString::fromUtf8(c.Written) + QStringLiteral("</Location>"));
    }
}

namespace {

// The first element below Node (Node included) whose name is one of Names.
TXmlNode FirstBelow(TXmlNode Node, const QStringList& Names) {
    // The search goes depth first in document order, and a null Node comes straight back as null,
    // so a failed look-up can be passed in without a check.
    if (!Node || Names.contains(Xml::Name(Node)))
        return Node;
    for (TXmlNode c : Xml::Children(Node))
        if (TXmlNode found = FirstBelow(c, Names))
            return found;
    return nullptr;
}

// Looks at direct children only, those of the element Kind whose name attribute equals Name, and
// gives null when there is none.
TXmlNode Named(TXmlNode Parent, const QString& Kind, const QString& Name) {
    for (TXmlNode c : Xml::Children(Parent, Kind))
        if (Xml::Attr(c, QStringLiteral("name")) == Name)
            return c;
    return nullptr;
}

} // namespace

// Each declared part has the width the state's address type gives its element or attribute; a
// kind (a classifier's enumeration) has none of its own. Every part of the type is declared.
TEST(AddressFields, WidthsAreTheStateAddressTypes) {
    QFile f(QStringLiteral(GKN_SOURCE_DIR "/STD_MP04/V038_STD_Address.xsd"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const TXmlDocument xsd = TXmlDocument::Parse(f.readAll());
    const TXmlNode type = Named(xsd.Root(), QStringLiteral("complexType"), QStringLiteral("tAddress"));
    const TXmlNode sequence = Xml::Child(type, QStringLiteral("sequence"));
    ASSERT_NE(sequence, nullptr);
    QStringList schemaParts;
    // Builds the schema's parts in the notation of TFieldDecl::Member: an element without
    // attributes gives its name, as "Region", and one with attributes gives an entry for each, as
    // "Street/@Name" and "Street/@Type".
    for (TXmlNode e : Xml::Children(sequence, QStringLiteral("element"))) {
        const QList<TXmlNode> attrs = Xml::Children(Xml::Child(e, QStringLiteral("complexType")), QStringLiteral("attribute"));
        if (attrs.isEmpty())
            schemaParts << Xml::Attr(e, QStringLiteral("name"));
        for (TXmlNode a : attrs)
            schemaParts << Xml::Attr(e, QStringLiteral("name")) + QStringLiteral("/@") + Xml::Attr(a, QStringLiteral("name"));
    }
    QStringList declared;
    for (const TFieldDecl& field : AddressFields().Fields) {
        SCOPED_TRACE(field.Member.toStdString());
        declared << field.Member;
        // "Street/@Name" splits into the element "Street" and the attribute "Name"; "Region" gives
        // the element alone and an empty attribute.
        const QString element = field.Member.section(QLatin1Char('/'), 0, 0);
        const QString attr = field.Member.section(QStringLiteral("/@"), 1);
        TXmlNode node = Named(sequence, QStringLiteral("element"), element);
        // An attribute is declared inside the complexType of its element, so the element is found
        // first and the search then goes one level down.
        if (!attr.isEmpty())
            node = Named(Xml::Child(node, QStringLiteral("complexType")), QStringLiteral("attribute"), attr);
        ASSERT_NE(node, nullptr);
        // A limit may be given as a maximum or as an exact length; whichever comes first below the
        // declaration counts as the width.
        const TXmlNode limit = FirstBelow(node, {QStringLiteral("maxLength"), QStringLiteral("length")});
        // A declaration with a type attribute refers to a type by name and has its rules
        // elsewhere, so a limit is demanded only of the others.
        if (Xml::HasAttr(node, QStringLiteral("type"))) {
            // The region is a code of the regions' list, every one of one width; a kind keeps the
            // name older data gave it, so has no width of its own.
            const QString list = Xml::Attr(node, QStringLiteral("type"));
            // Zero stands for no width of its own, which is what a list other than the regions'
            // must have.
            int width = 0;
            if (list == QLatin1String("dRegionsRF")) {
                QFile l(QStringLiteral(GKN_SOURCE_DIR "/STD_MP04/") + list + QStringLiteral(".xsd"));
                ASSERT_TRUE(l.open(QIODevice::ReadOnly));
                const TXmlDocument codes = TXmlDocument::Parse(l.readAll());
                // A set of the codes' lengths: codes such as 50 and 69 both add 2 and leave one
                // entry. Codes of mixed length would leave several and an empty list none, so the
                // check for exactly one also makes reading the first entry valid.
                QSet<qsizetype> widths;
                TXmlNode restriction = FirstBelow(codes.Root(), {QStringLiteral("restriction")});
                for (TXmlNode e : Xml::Children(restriction, QStringLiteral("enumeration")))
                    widths << Xml::Attr(e, QStringLiteral("value")).size();
                ASSERT_EQ(widths.size(), 1);
                width = int(*widths.begin());
            }
            EXPECT_EQ(field.Rule.Width, width);
        } else {
            ASSERT_NE(limit, nullptr);
            EXPECT_EQ(field.Rule.Width, Xml::Attr(limit, QStringLiteral("value")).toInt());
        }
        // Every part may be absent in the plans of both versions and in a zones file.
        EXPECT_TRUE(field.Rule.EmptyIsNone);
        EXPECT_TRUE(field.Rule.CodePage.isEmpty()) << "a document in UTF-8 holds every character";
    }
    // Comparing the lists in order catches a part missing, added or out of place. PartsXml depends
    // on that order too: it writes the parts as they are declared and keeps a tag open only while
    // consecutive parts belong to the same element.
    EXPECT_EQ(declared, schemaParts);
}
