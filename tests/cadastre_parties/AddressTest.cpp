// The address value: its XML children in the schema's order, reading them back, and its one-line
// text with and without the address directory.

#include "PartiesTestUtil.h"

#include "cadastre/Address.h"

#include <QFile>

namespace {

// The children of Location as written, without the declaration.
QString Saved(const TAddress& A) {
    TXmlDocument doc(QStringLiteral("Location"));
    A.SaveToXml(doc.Root());
    QString text = QString::fromUtf8(doc.ToBytes());
    text = text.mid(text.indexOf(QStringLiteral("?>")) + 2).trimmed();
    return text;
}

TAddress Loaded(const QString& Xml) {
    const TXmlDocument doc = TXmlDocument::Parse(Xml.toUtf8());
    TAddress a;
    a.LoadFromXml(doc.Root(), {});
    return a;
}

const QString FullXml = QStringLiteral(
    "<Location><Code_OKATO>28401365002</Code_OKATO><Code_KLADR>6900000100200</Code_KLADR>"
    "<Postal_Code>170039</Postal_Code><Region>69</Region><District Name=\"Калининский\" Type=\"р-н\"/>"
    "<City Name=\"Тверь\" Type=\"г\"/><Urban_District Name=\"Заволжский\" Type=\"р-н\"/>"
    "<Soviet_Village Name=\"Никольский\" Type=\"с/с\"/><Locality Name=\"Химинститут\" Type=\"п\"/>"
    "<Street Name=\"Школьная\" Type=\"ул\"/><Level1 Type=\"д\" Value=\"5\"/><Level2 Type=\"к\" Value=\"2\"/>"
    "<Level3 Type=\"стр\" Value=\"1\"/><Apartment Type=\"кв\" Value=\"12\"/><Other>у реки &amp; моста</Other>"
    "<Note>за школой</Note></Location>");

} // namespace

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
    const TAddress a = Loaded(QStringLiteral(
        "<Location><Note>n</Note><Street Name=\"Ленина\" Type=\"ул\"/><Unknown>x</Unknown>"
        "<Region>69</Region><Level1 Value=\"7\" Type=\"д\"/><Code_OKATO>1</Code_OKATO></Location>"));
    EXPECT_EQ(Saved(a), QStringLiteral("<Location><Code_OKATO>1</Code_OKATO><Region>69</Region>"
                                       "<Street Name=\"Ленина\" Type=\"ул\"/><Level1 Type=\"д\" Value=\"7\"/>"
                                       "<Note>n</Note></Location>"));
}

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

TEST(AddressXml, LoadingClearsWhatWasThereAndANullElementLeavesItBlank) {
    TAddress a = Loaded(FullXml);
    a.LoadFromXml(TXmlDocument::Parse("<Location><Region>77</Region></Location>").Root(), {});
    TAddress expected;
    expected.FRegion = QStringLiteral("77");
    EXPECT_EQ(a, expected);
    a.LoadFromXml(nullptr, {});
    EXPECT_TRUE(a.IsBlank());
}

TEST(AddressXml, EveryPartAloneMakesTheAddressNonBlank) {
    const QList<QString TAddress::*> parts = {
        &TAddress::FOKATO, &TAddress::FKLADR, &TAddress::FPostalCode, &TAddress::FRegion,
        &TAddress::FDistrictName, &TAddress::FDistrictType, &TAddress::FCityName, &TAddress::FCityType,
        &TAddress::FUrbanDistrictName, &TAddress::FUrbanDistrictType, &TAddress::FSovietVillageName,
        &TAddress::FSovietVillageType, &TAddress::FLocalityName, &TAddress::FLocalityType,
        &TAddress::FStreetName, &TAddress::FStreetType, &TAddress::FLevel1Type, &TAddress::FLevel1Value,
        &TAddress::FLevel2Type, &TAddress::FLevel2Value, &TAddress::FLevel3Type, &TAddress::FLevel3Value,
        &TAddress::FApartmentType, &TAddress::FApartmentValue, &TAddress::FOther, &TAddress::FNote};
    ASSERT_EQ(parts.size(), 26);
    for (QString TAddress::*p : parts) {
        TAddress a;
        a.*p = QStringLiteral("x");
        EXPECT_FALSE(a.IsBlank());
        a.Clear();
        EXPECT_TRUE(a.IsBlank());
    }
}

struct TTextCase {
    const char* What;
    std::function<void(TAddress&)> Fill;
    QString Text;
};

TEST(AddressText, OneLineWithTheDirectory) {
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
             a.FLevel2Value = QStringLiteral("  ");
         },
         QStringLiteral("Ленина ул")},
        {"region from the directory, levels, numbers, other",
         [](TAddress& a) {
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
    for (const bool unreadable : {false, true}) {
        const TKladrFolder kladr(false);
        if (unreadable) {
            QFile f(kladr.FileName());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a database at all, just some bytes that are long enough to be read");
        }
        EXPECT_EQ(a.AsText(), QStringLiteral("69, Тверь г")) << unreadable;
        EXPECT_FALSE(KladrProblem().isEmpty());
    }
}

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
        EXPECT_EQ(Saved(Loaded(region + QString::fromUtf8(c.Read) + QStringLiteral("</Location>"))),
                  region + QString::fromUtf8(c.Written) + QStringLiteral("</Location>"));
    }
}
