#pragma once
// The state of the address dialog without its widgets: the five cascading look-ups over the
// address directory, the four kinds with their numbers and the two free texts; binding an
// address into it and writing it back on OK.
//
// A stored name (or region code) that the directory does not list is kept as an extra item of
// its level, shown and chosen, so that OK writes it back as it was. A level the user did not
// change keeps its stored parts exactly; so do the codes while no level changed, and the urban
// district always (it has no control).

#include "Address.h"
#include "ControlException.h"
#include "Kladr.h"
#include <QDate>

#include <array>

// One look-up list.
struct TKladrLookup {
    // The CODE prefix the list shows (regions: "" for all); "-" lists nothing.
    QString Filter;
    QList<TKladrEntry> Entries;
    // The stored name the directory lacks (Name, Socr; no code), listed after the entries.
    std::optional<TKladrEntry> Kept;
    // Index in Entries; NoChoice; KeptChoice for the kept item.
    int Choice = -1;
    // The user changed this level, or a level above it, since the last binding.
    bool Changed = false;

    static constexpr int NoChoice = -1;
    static constexpr int KeptChoice = -2;
    const TKladrEntry* ChosenEntry() const {
        return Choice >= 0 && Choice < Entries.size() ? &Entries[Choice] : nullptr;
    }
    // The chosen CODE, or "-" when the level has no directory choice.
    QString Value() const;
    // Something shows: a directory entry or the kept item.
    bool HasChoice() const { return Choice != NoChoice; }
};

// The kinds of the numbered levels, in the order of the dialog.
enum TAddressKind { akHouse = 0, akKorpus, akBuilding, akApartment };
inline constexpr int AddressKindCount = 4;
// "GKN\dLocationLevel1.xsd" ... "GKN\dApartment.xsd".
QString AddressKindSchema(int Kind);

// "GKN\STD_MP04\dRegionsRF.xsd": the regions a plan may name.
QString RegionClassifierSchema();
// The regions of that classifier as look-up entries (code + "00000000000", the name, no kind).
QList<TKladrEntry> ClassifierRegions();
// The only kind of village council the state's schema takes ("с/с"); any other locality in a
// district is a Locality.
QString SovietVillageKind();

// The kind code for a stored type: the entry whose code, else name, equals Text trimmed
// (ignoring case); a text the list lacks is kept as it is. An empty text gives the first entry's
// code, unless KeepEmpty (a stored number without a kind keeps it without one).
QString SelectTypeCode(const TClassifierList& List, const QString& Text, bool KeepEmpty);

// The date of the address dialog's caption: the short date format of a Russian system
// ("14.12.2026"), not of the locale the program happens to run under.
QString KladrCaptionDate(const QDate& Date);

class TAddressEditor {
public:
    // Directory: nullptr without one (the regions are then the state's region classifier, the
    // other look-ups list nothing; stored parts are kept). The kind lists are read from the GKN
    // folder.
    explicit TAddressEditor(std::shared_ptr<const TKladrDirectory> Directory = nullptr);

    const TKladrDirectory* Directory() const { return FDirectory.get(); }
    // Takes effect with the next Bind.
    void SetDirectory(std::shared_ptr<const TKladrDirectory> Directory) { FDirectory = std::move(Directory); }
    const TKladrLookup& Lookup(TKladrLevel Level) const { return FLookups[int(Level)]; }

    std::array<TClassifierList, AddressKindCount> KindLists;
    std::array<QString, AddressKindCount> KindCodes; // the chosen kind's code
    std::array<QString, AddressKindCount> Numbers;
    // Code_OKATO and Code_KLADR: from the most specific chosen entry that has one when the user
    // picks in the directory, typed otherwise (without a directory they can only be typed).
    QString Okato;
    QString Kladr;
    QString Other;
    QString Note;

    // Positions everything from Address (what BindAddress does before the dialog shows).
    void Bind(const TAddress& Address);
    // The user picks at a level (an entry index, NoChoice or KeptChoice); the levels below are
    // filtered again and lose their choice. Picking the current choice changes nothing.
    void Choose(TKladrLevel Level, int Choice);
    // Chooses the entry with that CODE (none when absent); for the region, Code is its full code.
    void ChooseCode(TKladrLevel Level, const QString& Code);
    // OK: writes the dialog into Address (the bound one). Codes of a wrong form raise
    // EControlException at their edit (CheckCodes) and write nothing.
    void Apply(TAddress& Address) const;
    // Code_OKATO: 11 digits; Code_KLADR: 13 (up to a locality), 17 (a street) or 19 (a house)
    // digits, as the directory gives them; an empty code is left to the schema's check, and a code
    // the bound address came with is given back unchecked.
    void CheckCodes() const;

    // "Адрес (актуальность КЛАДР - <date of the directory file>)"; "Адрес" without a directory.
    QString Caption() const;

private:
    TKladrLookup& At(TKladrLevel Level) { return FLookups[int(Level)]; }
    // Filters the level from the choices above, clears its choice and cascades further down.
    void Refilter(int Level);
    void BindName(TKladrLevel Level, const QStringList& Names, const TKladrEntry& KeptEntry);
    // The field of the most specific chosen entry that has it; empty when none has.
    QString MostSpecific(QString TKladrEntry::*Field) const;

    std::shared_ptr<const TKladrDirectory> FDirectory;
    std::array<TKladrLookup, KladrLevelCount> FLookups;
    TAddress FBound;
};
