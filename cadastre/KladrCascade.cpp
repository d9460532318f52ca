/*
 * Holds an address being edited as positions in five cascading lists, and turns a stored address
 * into that state and back. Bind copies the address into FBound, places the region and walks down
 * the levels by name, each match filtering the lists below it. Choose does the same for a pick and
 * marks that level and those below as changed. Of the look-up levels Apply writes just the marked
 * ones, while the codes, numbers and free texts are written each time. CheckCodes and Apply
 * compare with FBound, so Bind has to come before Apply, with the same address.
 */
#include "KladrCascade.h"

#include <QRegularExpression>

#include <QLocale>

namespace {

// Turns a level number into its enum value. The order has to match the numeric values of
// TKladrLevel, because FLookups is indexed by int(Level) in some places and by plain numbers in
// others.
const TKladrLevel Levels[KladrLevelCount] = {TKladrLevel::Regions, TKladrLevel::Districts, TKladrLevel::Cities,
                                             TKladrLevel::Towns, TKladrLevel::Streets};

// A stored level as an item of its list: name and abbreviation, no code.
TKladrEntry StoredEntry(const QString& Name, const QString& Socr) {
    // The codes and the postal code stay empty. Such an item goes into Kept, which ChosenEntry
    // does not return, so it adds nothing to a filter or to MostSpecific.
    TKladrEntry e;
    e.Name = Name;
    e.Socr = Socr;
    return e;
}

bool SameText(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

QString TKladrLookup::Value() const {
    // The "-" is not all digits, so a filter cut from it lists nothing: without a region the
    // districts get "-" and the cities "-000".
    const TKladrEntry* e = ChosenEntry();
    return e ? e->Code : QStringLiteral("-");
}

QString AddressKindSchema(int Kind) {
    // The order is that of TAddressKind. The index is not checked, so Kind must be 0 to 3.
    static const char* const names[] = {"GKN\\dLocationLevel1.xsd", "GKN\\dLocationLevel2.xsd",
                                        "GKN\\dLocationLevel3.xsd", "GKN\\dApartment.xsd"};
    return QString::fromLatin1(names[Kind]);
}

QString RegionClassifierSchema() {
    return QStringLiteral("GKN\\STD_MP04\\dRegionsRF.xsd");
}

QList<TKladrEntry> ClassifierRegions() {
    QList<TKladrEntry> out;
    for (const TClassifierInfo& i : LoadClassifierList(RegionClassifierSchema())) {
        TKladrEntry e;
        e.Name = i.FName;
        // Two digits and eleven zeros make the 13-digit form of the directory, as "50" gives
        // "5000000000000". Bind can then compare codes, and Apply can take left(2), whichever
        // source filled the list.
        e.Code = i.FCode + QStringLiteral("00000000000");
        out << e;
    }
    return out;
}

QString SovietVillageKind() {
    return QStringLiteral("с/с");
}

QString SelectTypeCode(const TClassifierList& List, const QString& Text, bool KeepEmpty) {
    const QString t = Text.trimmed();
    if (!t.isEmpty()) {
        // Code and name are compared entry by entry, so the first entry that matches by either one
        // wins.
        for (const TClassifierInfo& i : List)
            if (SameText(i.FCode, t) || SameText(i.FName, t))
                return i.FCode;
        return Text; // an unknown kind stays as it came
    }
    if (KeepEmpty || List.isEmpty())
        return {};
    return List.first().FCode;
}

TAddressEditor::TAddressEditor(std::shared_ptr<const TKladrDirectory> Directory)
    : FDirectory(std::move(Directory)) {
    // A new editor shows the first kind of each list, or an empty code where the list is empty.
    // The look-ups stay empty until Bind.
    for (int i = 0; i < AddressKindCount; ++i) {
        KindLists[i] = LoadClassifierList(AddressKindSchema(i));
        KindCodes[i] = SelectTypeCode(KindLists[i], {}, false);
    }
}

void TAddressEditor::Bind(const TAddress& Address) {
    FBound = Address;
    // Changed is cleared here so that picks made for an earlier address cannot make Apply
    // overwrite parts of this one.
    for (TKladrLookup& l : FLookups) {
        l.Kept.reset();
        l.Changed = false;
        l.Choice = TKladrLookup::NoChoice;
    }
    TKladrLookup& regions = At(TKladrLevel::Regions);
    regions.Filter.clear();
    regions.Entries = FDirectory ? FDirectory->Entries(TKladrLevel::Regions, {}) : ClassifierRegions();
    // The address stores just the two digits of the region, while list entries carry the full
    // code.
    const QString regionCode = Address.FRegion + QStringLiteral("00000000000");
    for (int i = 0; i < regions.Entries.size(); ++i)
        if (regions.Entries[i].Code == regionCode) {
            regions.Choice = i;
            break;
        }
    // A region code the list lacks is kept with the code itself as its name. An empty one leaves
    // the level without a choice.
    if (!regions.HasChoice() && !Address.FRegion.isEmpty()) {
        regions.Kept = StoredEntry(Address.FRegion, {});
        regions.Choice = TKladrLookup::KeptChoice;
    }
    // Refilter clears the choice of each level it passes, so it has to run before the BindName
    // calls, and these have to go from the top level down.
    Refilter(1);
    BindName(TKladrLevel::Districts, {Address.FDistrictName},
             StoredEntry(Address.FDistrictName, Address.FDistrictType));
    BindName(TKladrLevel::Cities, {Address.FCityName}, StoredEntry(Address.FCityName, Address.FCityType));
    // A village council is looked for first, then the locality.
    const bool village = !Address.FSovietVillageName.isEmpty();
    // If the council's name is not in the list, the locality's name is tried. If neither is found,
    // the council is the one kept when both are stored.
    BindName(TKladrLevel::Towns, {Address.FSovietVillageName, Address.FLocalityName},
             village ? StoredEntry(Address.FSovietVillageName, Address.FSovietVillageType)
                     : StoredEntry(Address.FLocalityName, Address.FLocalityType));
    BindName(TKladrLevel::Streets, {Address.FStreetName}, StoredEntry(Address.FStreetName, Address.FStreetType));

    const std::array<std::pair<QString, QString>, AddressKindCount> kinds = {{
        {Address.FLevel1Type, Address.FLevel1Value},
        {Address.FLevel2Type, Address.FLevel2Value},
        {Address.FLevel3Type, Address.FLevel3Value},
        {Address.FApartmentType, Address.FApartmentValue},
    }};
    for (int i = 0; i < AddressKindCount; ++i) {
        // A number stored without a kind keeps its empty kind. With neither stored, the first kind
        // of the list is preselected for the user.
        KindCodes[i] = SelectTypeCode(KindLists[i], kinds[i].first, !kinds[i].second.isEmpty());
        Numbers[i] = kinds[i].second;
    }
    // The codes are taken as stored and are not derived from the entries just matched; that
    // happens in Choose.
    Okato = Address.FOKATO;
    Kladr = Address.FKLADR;
    Other = Address.FOther;
    Note = Address.FNote;
}

// Looks for the names in turn, ignoring case, and chooses the first entry that fits. The
// abbreviation is not compared, so of two entries with one name the earlier is taken. Entries must
// already be filtered by the levels above.
void TAddressEditor::BindName(TKladrLevel Level, const QStringList& Names, const TKladrEntry& KeptEntry) {
    TKladrLookup& l = At(Level);
    for (const QString& name : Names) {
        if (name.isEmpty())
            continue;
        for (int i = 0; i < l.Entries.size(); ++i)
            if (SameText(l.Entries[i].Name, name)) {
                l.Choice = i;
                Refilter(int(Level) + 1);
                return;
            }
    }
    // The lists below are not filtered again here: they keep the filter built from the nearest
    // real entries above, since a kept item has no code to filter by.
    if (!KeptEntry.Name.isEmpty()) {
        l.Kept = KeptEntry;
        l.Choice = TKladrLookup::KeptChoice;
    }
}

// Builds the code prefix from the nearest chosen levels above, reloads the list and calls itself
// for the next level, so one call renews the whole tail of the cascade. It ends when Level reaches
// KladrLevelCount.
void TAddressEditor::Refilter(int Level) {
    if (Level >= KladrLevelCount)
        return;
    const auto value = [this](int I) { return FLookups[I].Value(); };
    // A kept item does not count as chosen here, so the filter falls back to a higher level.
    const auto chosen = [this](int I) { return FLookups[I].ChosenEntry() != nullptr; };
    QString filter;
    switch (Levels[Level]) {
    case TKladrLevel::Regions:
        break;
    case TKladrLevel::Districts:
        filter = value(0).left(2);
        break;
    case TKladrLevel::Cities:
        // Without a district the three district digits are set to zeros, which leaves the cities
        // directly under the region: region "50" gives "50000".
        filter = chosen(1) ? value(1).left(5) : value(0).left(2) + QStringLiteral("000");
        break;
    case TKladrLevel::Towns:
        // City "5000000300000" gives "50000003", its own localities. With just district
        // "5002100000000" the prefix is "50021000", and with just region "50" it is "50000000";
        // the zeros shut out localities that belong to a city or a district.
        filter = chosen(2)   ? value(2).left(8)
                 : chosen(1) ? value(1).left(5) + QStringLiteral("000")
                             : value(0).left(2) + QStringLiteral("000000");
        break;
    case TKladrLevel::Streets:
        // A chosen city without a locality gives eleven digits ending in "000", which are the
        // streets of the city itself. A region or district alone lists no streets, because "-"
        // matches nothing.
        filter = chosen(3) ? value(3).left(11) : chosen(2) ? value(2).left(11) : QStringLiteral("-");
        break;
    }
    TKladrLookup& l = FLookups[Level];
    l.Filter = filter;
    l.Entries = FDirectory ? FDirectory->Entries(Levels[Level], filter) : QList<TKladrEntry>();
    l.Choice = TKladrLookup::NoChoice;
    l.Kept.reset();
    Refilter(Level + 1);
}

void TAddressEditor::Choose(TKladrLevel Level, int Choice) {
    TKladrLookup& l = At(Level);
    // This comes before the marking, so picking the same item again does not make Apply rewrite
    // the level.
    if (Choice == l.Choice)
        return;
    // An index outside the list, or KeptChoice without a kept item, is ignored and changes
    // nothing.
    const bool valid = Choice == TKladrLookup::NoChoice || (Choice == TKladrLookup::KeptChoice && l.Kept) ||
                       (Choice >= 0 && Choice < l.Entries.size());
    if (!valid)
        return;
    l.Choice = Choice;
    // The levels below are marked too, because Refilter is about to drop their choices and Apply
    // has to clear their stored names.
    for (int i = int(Level); i < KladrLevelCount; ++i)
        FLookups[i].Changed = true;
    Refilter(int(Level) + 1);
    // Both codes are replaced after each pick, also when they were typed, and become empty if no
    // chosen entry has one. Without a directory the typed codes stay.
    if (FDirectory) {
        Okato = MostSpecific(&TKladrEntry::Okato);
        Kladr = MostSpecific(&TKladrEntry::Code);
    }
}

QString TAddressEditor::MostSpecific(QString TKladrEntry::*Field) const {
    // Goes from the streets up to the regions. A street without an OKATO therefore yields to its
    // town's OKATO, then the city's, and so on.
    for (int i = KladrLevelCount - 1; i >= 0; --i)
        if (const TKladrEntry* e = FLookups[i].ChosenEntry(); e && !(e->*Field).isEmpty())
            return e->*Field;
    return {};
}

void TAddressEditor::ChooseCode(TKladrLevel Level, const QString& Code) {
    const TKladrLookup& l = Lookup(Level);
    // A code that is not listed ends as NoChoice, which clears the level and those below it.
    int choice = TKladrLookup::NoChoice;
    for (int i = 0; i < l.Entries.size(); ++i)
        if (l.Entries[i].Code == Code) {
            choice = i;
            break;
        }
    Choose(Level, choice);
}

void TAddressEditor::CheckCodes() const {
    static const QRegularExpression okato(QStringLiteral("^[0-9]{11}$"));
    static const QRegularExpression kladr(QStringLiteral("^([0-9]{13}|[0-9]{17}|[0-9]{19})$"));
    // What came with the address is given back as it came; a code typed (or changed) is checked.
    const auto refuse = [](const char* Control, const char* Form) {
        const TFieldDecl& f = AddressFields().Field(QLatin1String(Control));
        return EControlException::CreateFor(
            f.Control, QStringLiteral("Неверный формат кода в поле \"%1\". Требуется %2").arg(f.Caption, QString::fromUtf8(Form)));
    };
    if (!Okato.isEmpty() && Okato != FBound.FOKATO && !okato.match(Okato).hasMatch())
        throw refuse("EditOKATO", "11 цифр");
    if (!Kladr.isEmpty() && Kladr != FBound.FKLADR && !kladr.match(Kladr).hasMatch())
        throw refuse("EditKLADR", "13, 17 или 19 цифр");
}

void TAddressEditor::Apply(TAddress& Address) const {
    // Runs before the first assignment, so a refused code leaves Address untouched.
    CheckCodes();
    bool anyChanged = false;
    for (const TKladrLookup& l : FLookups)
        anyChanged = anyChanged || l.Changed;
    // The postal code from the most specific chosen entry that has one.
    if (anyChanged && FDirectory)
        Address.FPostalCode = MostSpecific(&TKladrEntry::Index);
    Address.FOKATO = Okato;
    Address.FKLADR = Kladr;
    const TKladrLookup& regions = Lookup(TKladrLevel::Regions);
    if (regions.Changed) {
        // A kept region has no code to cut, so its two digits come from the bound address. This
        // happens when the user picks another region and then returns to the kept one.
        if (const TKladrEntry* e = regions.ChosenEntry())
            Address.FRegion = e->Code.left(2);
        else
            Address.FRegion = regions.Kept && regions.Choice == TKladrLookup::KeptChoice ? FBound.FRegion
                                                                                         : QString();
    }
    // The name and abbreviation a changed level shows: its entry, the kept item, or nothing.
    const auto shown = [](const TKladrLookup& L) -> std::pair<QString, QString> {
        if (const TKladrEntry* e = L.ChosenEntry())
            return {e->Name, e->Socr};
        if (L.Choice == TKladrLookup::KeptChoice && L.Kept)
            return {L.Kept->Name, L.Kept->Socr};
        return {};
    };
    const auto named = [&](TKladrLevel Level, QString& Name, QString& Type) {
        const TKladrLookup& l = Lookup(Level);
        if (l.Changed)
            std::tie(Name, Type) = shown(l);
    };
    named(TKladrLevel::Districts, Address.FDistrictName, Address.FDistrictType);
    named(TKladrLevel::Cities, Address.FCityName, Address.FCityType);
    const TKladrLookup& towns = Lookup(TKladrLevel::Towns);
    if (towns.Changed) {
        // Both pairs are cleared first, because the choice fills just one of them and the other
        // would keep its old name.
        Address.FSovietVillageName.clear();
        Address.FSovietVillageType.clear();
        Address.FLocalityName.clear();
        Address.FLocalityType.clear();
        const auto [name, type] = shown(towns);
        // HasChoice counts a kept city as well, so a council under such a city is stored as a
        // locality.
        if (!name.isEmpty()) {
            // Without a city a village council is stored at its own level; every settlement (a
            // village, a stanitsa) is a locality, the level whose kinds the state's schema lists.
            if (!Lookup(TKladrLevel::Cities).HasChoice() && type == SovietVillageKind()) {
                Address.FSovietVillageName = name;
                Address.FSovietVillageType = type;
            } else {
                Address.FLocalityName = name;
                Address.FLocalityType = type;
            }
        }
    }
    named(TKladrLevel::Streets, Address.FStreetName, Address.FStreetType);

    // A kind without a number is not part of the address (it is not written): a blank address
    // stays blank; a stored kind without a number stays as it came.
    const auto numbered = [this](int Kind, const QString& BoundType, const QString& BoundValue, QString& Type,
                                 QString& Value) {
        // With number "5" the chosen kind is written. If the number was erased, the kind goes with
        // it. If there was none before either, the bound kind returns unchanged, so the
        // preselected first kind does not get into the address.
        Value = Numbers[Kind];
        Type = !Value.isEmpty() ? KindCodes[Kind] : BoundValue.isEmpty() ? BoundType : QString();
    };
    numbered(akHouse, FBound.FLevel1Type, FBound.FLevel1Value, Address.FLevel1Type, Address.FLevel1Value);
    numbered(akKorpus, FBound.FLevel2Type, FBound.FLevel2Value, Address.FLevel2Type, Address.FLevel2Value);
    numbered(akBuilding, FBound.FLevel3Type, FBound.FLevel3Value, Address.FLevel3Type, Address.FLevel3Value);
    numbered(akApartment, FBound.FApartmentType, FBound.FApartmentValue, Address.FApartmentType,
             Address.FApartmentValue);
    Address.FOther = Other;
    Address.FNote = Note;
}

QString KladrCaptionDate(const QDate& Date) {
    // The short date of a Russian system, whatever the locale the program runs under.
    return QLocale(QLocale::Russian, QLocale::Russia).toString(Date, QLocale::ShortFormat);
}

QString TAddressEditor::Caption() const {
    if (!FDirectory)
        return QStringLiteral("Адрес");
    return QStringLiteral("Адрес (актуальность КЛАДР - %1)")
        .arg(KladrCaptionDate(FDirectory->Modified().date()));
}
