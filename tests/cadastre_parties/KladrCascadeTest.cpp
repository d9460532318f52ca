// The look-ups of the address dialog over a small directory: the cascade of filters, binding an
// address by names, and what OK writes back, including every part the directory could not find.

#include "PartiesTestUtil.h"

#include "cadastre/KladrCascade.h"

#include <QFile>
#include <QLocale>

namespace {

// Gives the entries in the order the editor lists them, and QStringList comparison minds the
// order, so each expected list also fixes the sorting.
QStringList Names(const TKladrLookup& L) {
    QStringList out;
    for (const TKladrEntry& e : L.Entries)
        out << e.Name;
    return out;
}

// A level without a chosen entry yields a null QString, which equals an empty one. A missed match
// therefore fails the comparison as "" instead of dereferencing a null pointer.
QString ChosenName(const TAddressEditor& E, TKladrLevel Level) {
    const TKladrEntry* e = E.Lookup(Level).ChosenEntry();
    return e ? e->Name : QString();
}

// GoogleTest builds a fresh fixture object for each test, so a test may change the editor or the
// directory file without touching the next one's.
class KladrCascade : public ::testing::Test {
protected:
    // The order of these three members matters. Folder writes the file and points the program at
    // it before SharedKladr() is called, and Editor needs Directory. Destruction runs the other
    // way, so the editor and this pointer are gone before the folder settings are cleared and the
    // temporary files removed.
    TKladrFolder Folder;
    std::shared_ptr<const TKladrDirectory> Directory = SharedKladr();
    TAddressEditor Editor{Directory};

    // Binds Address and presses OK without changing anything.
    TAddress BindAndOk(const TAddress& Address) {
        // Works on a copy, so the caller can still compare the result with the address it passed
        // in.
        TAddress a = Address;
        Editor.Bind(a);
        Editor.Apply(a);
        return a;
    }
};

} // namespace

TEST_F(KladrCascade, DirectoryOpensAndLooksUpByCodePrefix) {
    ASSERT_NE(Directory, nullptr) << KladrProblem().toStdString();
    // An empty prefix filters nothing at the region level: both regions of the fixture come back.
    EXPECT_EQ(Directory->Entries(TKladrLevel::Regions, {}).size(), 2);
    // RegionName joins the name and its kind ("Тверская" and "обл"). It wants the full two-digit
    // code: "6" is the start of "69" but finds nothing.
    EXPECT_EQ(Directory->RegionName(QStringLiteral("69")), QStringLiteral("Тверская обл"));
    EXPECT_EQ(Directory->RegionName(QStringLiteral("6")), QString());
    // Only digits reach the query: a pattern or quote lists nothing.
    for (const char* prefix : {"6%", "6*", "69'", "-", "69 "})
        EXPECT_TRUE(Directory->Entries(TKladrLevel::Districts, QString::fromLatin1(prefix)).isEmpty()) << prefix;
}

// The position in Codes is the level itself: 0 region, 1 district, 2 city, 3 town, 4 street; an
// empty string leaves that level unchosen. Filters and Lists start at districts, so level n is
// found at n - 1.
struct TCascadeCase {
    const char* What;
    QStringList Codes; // chosen from the region down
    QStringList Filters; // districts, cities, towns, streets
    QList<QStringList> Lists;
};

// A filter is the code prefix a listed entry must have, with zeros standing for an unchosen level
// between. With region 69 alone the cities get "69000", which takes Тверь (6900000100000) but not
// Конаково (6901000100000), as that lies in district 010. Streets stay at "-" until a city or
// locality is chosen. A filter containing "-" lists nothing, because it is not all digits.
TEST_F(KladrCascade, FiltersFollowTheChoicesAbove) {
    const QList<TCascadeCase> cases = {
        {"nothing chosen", {}, {"-", "-000", "-000000", "-"}, {{}, {}, {}, {}}},
        {"region only",
         {"6900000000000"},
         {"69", "69000", "69000000", "-"},
         {{"Калининский", "Конаковский"}, {"Тверь"}, {"Никольское"}, {}}},
        {"region and district",
         {"6900000000000", "6900800000000"},
         {"69", "69008", "69008000", "-"},
         {{"Калининский", "Конаковский"}, {}, {"Эммаус"}, {}}},
        {"region, district and its locality",
         {"6900000000000", "6900800000000", "", "6900800000300"},
         {"69", "69008", "69008000", "69008000003"},
         {{"Калининский", "Конаковский"}, {}, {"Эммаус"}, {"Центральная"}}},
        {"region and a city under it",
         {"6900000000000", "", "6900000100000"},
         {"69", "69000", "69000001", "69000001000"},
         {{"Калининский", "Конаковский"}, {"Тверь"}, {"Химинститут"}, {"Ленина", "Советская"}}},
        {"region, city and a locality in it",
         {"6900000000000", "", "6900000100000", "6900000100200"},
         {"69", "69000", "69000001", "69000001002"},
         {{"Калининский", "Конаковский"}, {"Тверь"}, {"Химинститут"}, {"Школьная"}}},
        {"a region with nothing below",
         {"7700000000000"},
         {"77", "77000", "77000000", "-"},
         {{}, {}, {}, {}}},
    };
    for (const TCascadeCase& c : cases) {
        // One editor serves all the cases; binding a blank address drops the choices of the case
        // before.
        Editor.Bind(TAddress());
        // Goes from the region down, because a choice clears the levels below it; the other way
        // round the later choices would wipe the earlier ones.
        for (int level = 0; level < c.Codes.size(); ++level)
            if (!c.Codes[level].isEmpty())
                Editor.ChooseCode(TKladrLevel(level), c.Codes[level]);
        // Starts at 1: regions have nothing above them to filter by.
        for (int level = 1; level < KladrLevelCount; ++level) {
            EXPECT_EQ(Editor.Lookup(TKladrLevel(level)).Filter, c.Filters[level - 1]) << c.What << " " << level;
            EXPECT_EQ(Names(Editor.Lookup(TKladrLevel(level))), c.Lists[level - 1]) << c.What << " " << level;
        }
    }
}

// Builds region, city and street, then picks a district, which lies above the last two. Both must
// go, since Тверь has the code 6900000100000 and does not belong to district 69010. The city list
// is refilled with the prefix "69010" and now holds Конаково (6901000100000).
TEST_F(KladrCascade, AChangeAboveClearsTheChoicesBelow) {
    Editor.Bind(TAddress());
    Editor.ChooseCode(TKladrLevel::Regions, QStringLiteral("6900000000000"));
    Editor.ChooseCode(TKladrLevel::Cities, QStringLiteral("6900000100000"));
    Editor.ChooseCode(TKladrLevel::Streets, QStringLiteral("69000001000000100"));
    Editor.ChooseCode(TKladrLevel::Districts, QStringLiteral("6901000000000"));
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Districts), QStringLiteral("Конаковский"));
    EXPECT_FALSE(Editor.Lookup(TKladrLevel::Cities).HasChoice());
    EXPECT_FALSE(Editor.Lookup(TKladrLevel::Streets).HasChoice());
    EXPECT_EQ(Names(Editor.Lookup(TKladrLevel::Cities)), QStringList{QStringLiteral("Конаково")});
}

// The region is matched by its two-digit code, the levels below by name. The names are Cyrillic on
// purpose of the check: SQLite's built-in NOCASE folds ASCII letters only and would not find them.
TEST_F(KladrCascade, BindingFindsNamesIgnoringCase) {
    TAddress a;
    a.FRegion = QStringLiteral("69");
    a.FDistrictName = QStringLiteral("КАЛИНИНСКИЙ");
    a.FSovietVillageName = QStringLiteral("эммаус");
    a.FStreetName = QStringLiteral("центральная");
    Editor.Bind(a);
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Regions), QStringLiteral("Тверская"));
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Districts), QStringLiteral("Калининский"));
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Towns), QStringLiteral("Эммаус"));
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Streets), QStringLiteral("Центральная"));
}

// The editor has one level, Towns, for two address fields. The first binding shows that a known
// village council name is enough, though the locality is unknown; the second that an unknown
// village council name falls back to the locality.
TEST_F(KladrCascade, LocalityIsSoughtAsVillageCouncilFirstThenAsLocality) {
    TAddress a;
    a.FRegion = QStringLiteral("69");
    a.FCityName = QStringLiteral("Тверь");
    a.FSovietVillageName = QStringLiteral("Химинститут");
    a.FLocalityName = QStringLiteral("Нет такого");
    Editor.Bind(a);
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Towns), QStringLiteral("Химинститут"));
    // The same two names change places, so only the order of the search decides which one is
    // found.
    a.FSovietVillageName = QStringLiteral("Нет такого");
    a.FLocalityName = QStringLiteral("Химинститут");
    Editor.Bind(a);
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Towns), QStringLiteral("Химинститут"));
}

// A name the directory lacks has no code, so it cannot narrow the level below. The city filter
// falls back to zeros for the district, "69000", and Тверь is still found under the region.
TEST_F(KladrCascade, AnUnknownNameIsKeptAndTheLevelBelowListsWhatTheRegionHas) {
    TAddress a;
    a.FRegion = QStringLiteral("69");
    a.FDistrictName = QStringLiteral("Заречный");
    a.FDistrictType = QStringLiteral("р-н");
    a.FCityName = QStringLiteral("Тверь");
    Editor.Bind(a);
    // KeptChoice marks a level that shows the address's own text instead of a directory entry; the
    // text sits in Kept.
    const TKladrLookup& districts = Editor.Lookup(TKladrLevel::Districts);
    EXPECT_EQ(districts.Choice, TKladrLookup::KeptChoice);
    // Fatal on purpose: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(districts.Kept.has_value());
    EXPECT_EQ(districts.Kept->Text(), QStringLiteral("Заречный р-н"));
    EXPECT_EQ(Editor.Lookup(TKladrLevel::Cities).Filter, QStringLiteral("69000"));
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Cities), QStringLiteral("Тверь"));
}

// OKATO, KLADR and the postal code are sought separately, each from the lowest chosen level that
// has one. Улица Ленина has the postal code 170100 and its own KLADR code but no OKATO, so OKATO
// alone comes from Тверь: 28401000000. When no chosen level has a value, as with the postal code
// of district 69008, the field becomes empty.
TEST_F(KladrCascade, OkStoresTheCodesOfTheMostSpecificChoiceEachOnItsOwn) {
    struct TCase {
        const char* What;
        QStringList Codes;
        QString Okato, Kladr, Postal;
    };
    const QList<TCase> cases = {
        {"a city without locality or street: the city's codes",
         {"6900000000000", "", "6900000100000"},
         "28401000000", "6900000100000", "170000"},
        {"a street with a postal code but no OKATO: OKATO of the city",
         {"6900000000000", "", "6900000100000", "", "69000001000000100"},
         "28401000000", "69000001000000100", "170100"},
        {"a street without either: both from its locality",
         {"6900000000000", "", "6900000100000", "6900000100200", "69000001002000100"},
         "28401365002", "69000001002000100", "170039"},
        {"a district: its own codes; neither it nor the region has a postal code",
         {"6900000000000", "6900800000000"},
         "28220000000", "6900800000000", ""},
        {"nothing chosen", {}, "", "", ""},
    };
    for (const TCase& c : cases) {
        TAddress a;
        a.FPostalCode = QStringLiteral("999999"); // replaced once the user changes the place
        Editor.Bind(a);
        // An editor left untouched gives the old codes back, 999999 included. Choosing a region
        // and clearing it again counts as a change, so here the codes must end up empty.
        if (c.Codes.isEmpty()) {
            Editor.ChooseCode(TKladrLevel::Regions, QStringLiteral("6900000000000"));
            Editor.Choose(TKladrLevel::Regions, TKladrLookup::NoChoice);
        }
        for (int level = 0; level < c.Codes.size(); ++level)
            if (!c.Codes[level].isEmpty())
                Editor.ChooseCode(TKladrLevel(level), c.Codes[level]);
        Editor.Apply(a);
        EXPECT_EQ(a.FOKATO, c.Okato) << c.What;
        EXPECT_EQ(a.FKLADR, c.Kladr) << c.What;
        EXPECT_EQ(a.FPostalCode, c.Postal) << c.What;
    }
}

// Both halves choose a settlement of kind "п", once in a district and once in a city, and both
// must store it as a locality with the village council left empty.
TEST_F(KladrCascade, OkStoresNamesAndTheLocalityByWhetherACityIsChosen) {
    TAddress a;
    Editor.Bind(a);
    Editor.ChooseCode(TKladrLevel::Regions, QStringLiteral("6900000000000"));
    Editor.ChooseCode(TKladrLevel::Districts, QStringLiteral("6900800000000"));
    Editor.ChooseCode(TKladrLevel::Towns, QStringLiteral("6900800000300"));
    Editor.Apply(a);
    EXPECT_EQ(a.FRegion, QStringLiteral("69"));
    EXPECT_EQ(a.FDistrictName, QStringLiteral("Калининский"));
    EXPECT_EQ(a.FDistrictType, QStringLiteral("р-н"));
    // A settlement in a district is a locality: the village-council level takes only "с/с".
    EXPECT_EQ(a.FLocalityName, QStringLiteral("Эммаус"));
    EXPECT_EQ(a.FLocalityType, QStringLiteral("п"));
    EXPECT_TRUE(a.FSovietVillageName.isEmpty());
    // The codes come with the choice.
    EXPECT_EQ(a.FOKATO, QStringLiteral("28220830001"));
    EXPECT_EQ(a.FKLADR, QStringLiteral("6900800000300"));
    // The round trip: the stored name is now in FLocalityName only, and binding must find the same
    // entry from there.
    Editor.Bind(a); // found again
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Towns), QStringLiteral("Эммаус"));

    // The second half needs an address and a binding of its own, so that nothing of the district
    // above is carried over.
    TAddress b;
    Editor.Bind(b);
    Editor.ChooseCode(TKladrLevel::Regions, QStringLiteral("6900000000000"));
    Editor.ChooseCode(TKladrLevel::Cities, QStringLiteral("6900000100000"));
    Editor.ChooseCode(TKladrLevel::Towns, QStringLiteral("6900000100200"));
    Editor.Apply(b);
    EXPECT_EQ(b.FCityName, QStringLiteral("Тверь"));
    EXPECT_EQ(b.FLocalityName, QStringLiteral("Химинститут"));
    EXPECT_TRUE(b.FSovietVillageName.isEmpty());
    Editor.Bind(b);
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Towns), QStringLiteral("Химинститут"));
}

namespace {

// Builds an address from pairs of member pointer and UTF-8 text. Fields not named keep their
// default, which lets a table row state just the parts it is about.
TAddress Place(std::initializer_list<std::pair<QString TAddress::*, const char*>> Parts) {
    TAddress a;
    for (const auto& [field, value] : Parts)
        a.*field = QString::fromUtf8(value);
    return a;
}

// Addresses that OK must give back unchanged when the user changes nothing.
QList<std::pair<const char*, TAddress>> KeptAddresses() {
    // Other tests take rows 2 (the street of another edition) and 3 (unknown district and city) by
    // position, so add new rows at the end. The row in another spelling has no codes although
    // Тверь has them in the directory: OK must neither correct "ТВЕРЬ" and "город" nor fill the
    // codes in. In the row with an urban district, village council and locality, more names are
    // stored than the Towns level can show, and all must survive.
    return {
        {"all found, with codes",
         Place({{&TAddress::FOKATO, "28401000000"}, {&TAddress::FKLADR, "69000001000000100"},
                {&TAddress::FPostalCode, "170100"}, {&TAddress::FRegion, "69"}, {&TAddress::FCityName, "Тверь"},
                {&TAddress::FCityType, "г"}, {&TAddress::FStreetName, "Ленина"}, {&TAddress::FStreetType, "ул"},
                {&TAddress::FLevel1Type, "д"}, {&TAddress::FLevel1Value, "5"}})},
        {"found in another spelling",
         Place({{&TAddress::FRegion, "69"}, {&TAddress::FCityName, "ТВЕРЬ"}, {&TAddress::FCityType, "город"}})},
        {"a street of another directory edition",
         Place({{&TAddress::FOKATO, "28401000000"}, {&TAddress::FKLADR, "69000001000099900"},
                {&TAddress::FPostalCode, "170999"}, {&TAddress::FRegion, "69"}, {&TAddress::FCityName, "Тверь"},
                {&TAddress::FCityType, "г"}, {&TAddress::FStreetName, "Новая"}, {&TAddress::FStreetType, "ул"},
                {&TAddress::FApartmentType, "кв"}, {&TAddress::FApartmentValue, "3"}})},
        {"unknown district and city",
         Place({{&TAddress::FRegion, "69"}, {&TAddress::FDistrictName, "Заречный"},
                {&TAddress::FDistrictType, "р-н"}, {&TAddress::FCityName, "Зареченск"}, {&TAddress::FCityType, "г"}})},
        {"urban district, village council and locality together",
         Place({{&TAddress::FRegion, "69"}, {&TAddress::FCityName, "Тверь"}, {&TAddress::FCityType, "г"},
                {&TAddress::FUrbanDistrictName, "Заволжский"}, {&TAddress::FUrbanDistrictType, "р-н"},
                {&TAddress::FSovietVillageName, "Никольский"}, {&TAddress::FSovietVillageType, "с/с"},
                {&TAddress::FLocalityName, "Химинститут"}, {&TAddress::FLocalityType, "п"}})},
        {"a region the directory lacks",
         Place({{&TAddress::FRegion, "99"}, {&TAddress::FLocalityName, "Эммаус"}, {&TAddress::FLocalityType, "п"}})},
        {"only codes", Place({{&TAddress::FOKATO, "1"}, {&TAddress::FKLADR, "2"}, {&TAddress::FPostalCode, "3"}})},
        {"only a note", Place({{&TAddress::FNote, "за мостом"}})},
        {"unknown kinds and a number without a kind",
         Place({{&TAddress::FLevel1Type, "xyz"}, {&TAddress::FLevel1Value, "1"}, {&TAddress::FLevel2Value, "2"},
                {&TAddress::FLevel3Type, "стр"}})},
        {"blank", TAddress()},
    };
}

} // namespace

// The rows run through one editor, so this also checks that Bind replaces everything the previous
// address left behind.
TEST_F(KladrCascade, OkWithoutChangesGivesTheAddressBackAsItWas) {
    for (const auto& [what, address] : KeptAddresses())
        EXPECT_EQ(BindAndOk(address), address) << what;
}

// A null directory is a valid argument. With nothing to look names up in, the address's own parts
// have to pass through Bind and Apply as they came.
TEST_F(KladrCascade, WithoutTheDirectoryEveryPartIsKept) {
    TAddressEditor noDirectory(nullptr);
    for (const auto& [what, address] : KeptAddresses()) {
        TAddress a = address;
        noDirectory.Bind(a);
        noDirectory.Apply(a);
        EXPECT_EQ(a, address) << what;
    }
}

// A flat number is not part of the place, so changing it must not renew the codes. The KLADR code
// 69000001000099900 and postal code 170999 are not in the directory, and could not be restored
// from it once lost.
TEST_F(KladrCascade, ChangingTheFlatKeepsAnUnknownStreetAndItsCodes) {
    TAddress a = KeptAddresses()[2].second;
    const TAddress before = a;
    Editor.Bind(a);
    EXPECT_EQ(ChosenName(Editor, TKladrLevel::Cities), QStringLiteral("Тверь"));
    EXPECT_EQ(Editor.Lookup(TKladrLevel::Streets).Choice, TKladrLookup::KeptChoice);
    Editor.Numbers[akApartment] = QStringLiteral("4");
    Editor.Apply(a);
    TAddress expected = before;
    expected.FApartmentValue = QStringLiteral("4");
    EXPECT_EQ(a, expected);
}

// Choosing a street changes the place, so the old OKATO "1" must go. Советская has no OKATO of its
// own and takes 28401000000 from Тверь, which Bind found by name; the KLADR code is the street's.
// The urban district is no directory entry here and stays as text.
TEST_F(KladrCascade, ChoosingAStreetKeepsTheUnknownLevelsAboveItButRenewsTheCodes) {
    TAddress a = Place({{&TAddress::FOKATO, "1"}, {&TAddress::FRegion, "69"}, {&TAddress::FCityName, "Тверь"},
                        {&TAddress::FCityType, "г"}, {&TAddress::FUrbanDistrictName, "Заволжский"},
                        {&TAddress::FUrbanDistrictType, "р-н"}});
    Editor.Bind(a);
    Editor.ChooseCode(TKladrLevel::Streets, QStringLiteral("69000001000000200"));
    Editor.Apply(a);
    EXPECT_EQ(a.FStreetName, QStringLiteral("Советская"));
    EXPECT_EQ(a.FCityName, QStringLiteral("Тверь"));
    EXPECT_EQ(a.FUrbanDistrictName, QStringLiteral("Заволжский"));
    EXPECT_EQ(a.FOKATO, QStringLiteral("28401000000"));
    EXPECT_EQ(a.FKLADR, QStringLiteral("69000001000000200"));
}

// Kept names belong to the region they were bound under. After moving from 69 to 77 they would
// describe a place that does not exist, so they are dropped like ordinary choices, and OKATO
// becomes that of region 77.
TEST_F(KladrCascade, ChoosingAnotherRegionDropsTheKeptNamesBelowIt) {
    TAddress a = KeptAddresses()[3].second; // unknown district and city
    Editor.Bind(a);
    Editor.ChooseCode(TKladrLevel::Regions, QStringLiteral("7700000000000"));
    EXPECT_FALSE(Editor.Lookup(TKladrLevel::Districts).Kept.has_value());
    Editor.Apply(a);
    EXPECT_EQ(a.FRegion, QStringLiteral("77"));
    EXPECT_TRUE(a.FDistrictName.isEmpty());
    EXPECT_TRUE(a.FCityName.isEmpty());
    EXPECT_EQ(a.FOKATO, QStringLiteral("45000000000"));
}

// The street here is a kept name, not a found entry. Choosing NoChoice removes its name and kind
// together and counts as a change of place, so the KLADR code moves up from the street's
// 69000001000099900 to the city's 6900000100000.
TEST_F(KladrCascade, UserClearingALevelRemovesIt) {
    TAddress a = KeptAddresses()[2].second;
    Editor.Bind(a);
    Editor.Choose(TKladrLevel::Streets, TKladrLookup::NoChoice);
    Editor.Apply(a);
    EXPECT_TRUE(a.FStreetName.isEmpty());
    EXPECT_TRUE(a.FStreetType.isEmpty());
    EXPECT_EQ(a.FKLADR, QStringLiteral("6900000100000"));
}

// The text is matched against code and name, ignoring case and outer spaces, and the list's own
// spelling is returned: " ВЛ " gives "вл", "гск" gives "ГСК". Unknown text comes back as it was,
// so a stored kind is not lost. Blank text gives the first code of the list, or stays empty when
// KeepEmpty is set.
TEST(KladrKinds, StoredKindIsFoundByCodeOrNameAndKeptWhenUnknown) {
    const TClassifierList list = {{QStringLiteral("д"), QStringLiteral("Дом")},
                                  {QStringLiteral("ГСК"), QStringLiteral("Гаражно-строительный кооператив")},
                                  {QStringLiteral("вл"), QStringLiteral("Владение")}};
    struct TCase {
        const char* Text;
        bool KeepEmpty;
        const char* Code;
    };
    const TCase cases[] = {
        {"вл", false, "вл"},       {" ВЛ ", false, "вл"},  {"Владение", false, "вл"}, {"дом", false, "д"},
        {"гск", false, "ГСК"},     {"xyz", false, "xyz"},  {"", false, "д"},          {"", true, ""},
        {"  ", false, "д"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(SelectTypeCode(list, QString::fromUtf8(c.Text), c.KeepEmpty), QString::fromUtf8(c.Code))
            << c.Text;
    // An empty list has no first code to fall back on, so the result must be empty even without
    // KeepEmpty.
    EXPECT_EQ(SelectTypeCode({}, QString(), false), QString());
}

// The lists are read from the classifier folder that the fixture's Folder sets to the repository's
// source directory, not from the small address directory.
TEST_F(KladrCascade, KindListsComeFromTheClassifiersAndABlankAddressStaysBlank) {
    for (int k = 0; k < AddressKindCount; ++k)
        EXPECT_FALSE(Editor.KindLists[k].isEmpty()) << k;
    EXPECT_EQ(Editor.KindLists[akHouse].first().FCode, QStringLiteral("д"));
    TAddress a;
    Editor.Bind(a);
    // Binding a blank address preselects a house kind for the user. Apply must not store that kind
    // while there is no number, or pressing OK on an empty dialog would make the address
    // non-blank.
    EXPECT_EQ(Editor.KindCodes[akHouse], QStringLiteral("д"));
    Editor.Apply(a);
    EXPECT_TRUE(a.IsBlank());
    // With a number entered, the preselected kind is stored along with it.
    Editor.Numbers[akHouse] = QStringLiteral("5");
    Editor.Apply(a);
    EXPECT_EQ(a.FLevel1Type, QStringLiteral("д"));
    EXPECT_EQ(a.FLevel1Value, QStringLiteral("5"));
}

TEST_F(KladrCascade, CaptionCarriesTheDateOfTheDirectoryFile) {
    // The editor and its directory were made before this change of date, so the expected caption
    // holds only if the date is read from the file when the caption is asked for.
    QFile f(Folder.FileName());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // QFile can set a file time only while the file is open, hence the ReadWrite open before it.
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2011, 3, 14), QTime(12, 0)), QFileDevice::FileModificationTime));
    f.close();
    // Russian digits and order under any locale: no month name of another language.
    EXPECT_EQ(Editor.Caption(), QStringLiteral("Адрес (актуальность КЛАДР - 14.03.2011)"));
    // Without a directory there is no date to show, so the caption is the bare word.
    EXPECT_EQ(TAddressEditor(nullptr).Caption(), QStringLiteral("Адрес"));
}

// Two ways to fail: no file at all, and a file without one of the tables. In both the object is
// still built, IsOpen() is false and Problem() holds the reason, so callers need no exception
// handling.
TEST(KladrDirectory, AFileThatCannotServeLeavesTheDirectoryClosedWithTheReason) {
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/kladr.sqlite");
    TKladrDirectory none(missing);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_TRUE(none.Problem().contains(QStringLiteral("Не найден справочник адресов КЛАДР"))) << none.Problem().toStdString();
    // SQLite by default creates a missing database when it opens one. An empty file left here
    // would look like a directory the next time.
    EXPECT_FALSE(QFile::exists(missing)) << "opening must not create the file";

    const QString partial = dir.path() + QStringLiteral("/partial.sqlite");
    {
        // With no rows MakeKladr still creates all five tables, so the dropped one is the sole
        // difference from a complete file.
        QList<TKladrRow> rows;
        MakeKladr(partial, rows);
        const QString c = QStringLiteral("drop");
        {
            // The inner block ends the life of the connection object before removeDatabase; Qt
            // warns and leaves queries unusable if a connection is removed while still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c);
            db.setDatabaseName(partial);
            ASSERT_TRUE(db.open());
            QSqlQuery(db).exec(QStringLiteral("DROP TABLE streets"));
            db.close();
        }
        QSqlDatabase::removeDatabase(c);
    }
    TKladrDirectory noStreets(partial);
    EXPECT_FALSE(noStreets.IsOpen());
    EXPECT_TRUE(noStreets.Problem().contains(QStringLiteral("\"streets\""))) << noStreets.Problem().toStdString();
    // A directory that failed to open answers look-ups with empty results, even for the regions
    // table, which is present in this file.
    EXPECT_TRUE(noStreets.Entries(TKladrLevel::Regions, {}).isEmpty());
    EXPECT_EQ(noStreets.RegionName(QStringLiteral("69")), QString());
}

// A village council chosen at the locality level without a city keeps its own level.
TEST(KladrCascadeVillage, AVillageCouncilInADistrictStaysAtItsLevel) {
    // Without the standard fixture file, so that MakeKladr can create the tables itself; on an
    // existing file its CREATE TABLE would fail.
    TKladrFolder folder(false);
    // The kind "с/с" is what matters in the last row: the town of kind "п" in the same district is
    // stored as a locality instead.
    MakeKladr(folder.FileName(), {{"regions", "Тверская", "обл", "6900000000000", "28000000000", ""},
                                  {"districts", "Калининский", "р-н", "6900800000000", "28220000000", ""},
                                  {"towns", "Никольский", "с/с", "6900800000400", "28220840000", ""}});
    // Comes after the file is written and before SharedKladr(), so that the directory is opened
    // anew from this file.
    ResetSharedKladr();
    TAddressEditor editor(SharedKladr());
    TAddress a;
    editor.Bind(a);
    editor.ChooseCode(TKladrLevel::Regions, QStringLiteral("6900000000000"));
    editor.ChooseCode(TKladrLevel::Districts, QStringLiteral("6900800000000"));
    editor.ChooseCode(TKladrLevel::Towns, QStringLiteral("6900800000400"));
    editor.Apply(a);
    EXPECT_EQ(a.FSovietVillageName, QStringLiteral("Никольский"));
    EXPECT_EQ(a.FSovietVillageType, QStringLiteral("с/с"));
    EXPECT_TRUE(a.FLocalityName.isEmpty());
    // Drops the shared directory again, so a later test does not get one whose file went away with
    // this folder.
    ResetSharedKladr();
}

// Without a directory the regions are the state's classifier and the codes are typed: the dialog
// can still make an address the cadastre takes.
TEST(KladrCascadeWithoutDirectory, RegionsFromTheClassifierAndTypedCodes) {
    // Needed although no directory file is written: it also sets the classifier folder, from which
    // the regions are listed.
    TKladrFolder folder(false);
    TAddressEditor editor(nullptr);
    TAddress a;
    editor.Bind(a);
    // The reference is taken once and read again after later choices and a second Bind, so the
    // editor must update its look-ups in place and not replace them.
    const TKladrLookup& regions = editor.Lookup(TKladrLevel::Regions);
    ASSERT_GT(regions.Entries.size(), 80);
    // A region from the classifier is given a code of directory form: its two digits followed by
    // eleven zeros, here 23 and then zeros. Apply stores just the two digits.
    editor.ChooseCode(TKladrLevel::Regions, QStringLiteral("2300000000000"));
    EXPECT_EQ(regions.ChosenEntry()->Name, QStringLiteral("Краснодарский край"));
    editor.Okato = QStringLiteral("03243810001");
    editor.Kladr = QStringLiteral("2302800000700");
    editor.Apply(a);
    EXPECT_EQ(a.FRegion, QStringLiteral("23"));
    EXPECT_EQ(a.FOKATO, QStringLiteral("03243810001"));
    EXPECT_EQ(a.FKLADR, QStringLiteral("2302800000700"));
    // Bound again, the region is chosen and the codes shown; another region keeps typed codes.
    editor.Bind(a);
    EXPECT_EQ(regions.ChosenEntry()->Code, QStringLiteral("2300000000000"));
    EXPECT_EQ(editor.Okato, QStringLiteral("03243810001"));
    // With a directory a new region would renew the codes. Here there is nothing to take them
    // from, so FRegion becomes "50" while the typed KLADR code stays.
    editor.ChooseCode(TKladrLevel::Regions, QStringLiteral("5000000000000"));
    editor.Apply(a);
    EXPECT_EQ(a.FRegion, QStringLiteral("50"));
    EXPECT_EQ(a.FKLADR, QStringLiteral("2302800000700"));
}
