#pragma once
// One address in the structured form of the state cadastre's schemas (the children of an address
// element such as Location): codes, region, named levels with their abbreviations, numbered
// levels with their classifier kinds, and two free texts.

#include "XmlDom.h"

#include "core/ValueKinds.h"

#include <QString>

// Every part of an address as a field of the address dialog: the control that shows it (a part
// without an edit by its look-up or kind list, then ":" and the attribute), the XML place, the
// caption and the rule of the state's address type (width; a kind is a classifier code, of no
// width of its own). Every part may be absent.
const TFieldTable& AddressFields();

// What the document's address type requires: nothing (a schema-03 plan, whose parcel address the
// program saves without codes; a party's or declarant's Location), or, in a schema-04 plan, the
// element itself, both codes, the region and both attributes of each level given.
enum class TAddressType { AllOptional, Plan04 };

class TAddress {
public:
    QString FOKATO;      // Code_OKATO
    QString FKLADR;      // Code_KLADR
    QString FPostalCode; // Postal_Code
    QString FRegion;     // Region: the two-digit region code
    // Named levels: Name is the directory name without its abbreviation, Type the abbreviation.
    QString FDistrictName, FDistrictType;
    QString FCityName, FCityType;
    QString FUrbanDistrictName, FUrbanDistrictType;
    QString FSovietVillageName, FSovietVillageType;
    QString FLocalityName, FLocalityType;
    QString FStreetName, FStreetType;
    // Numbered levels: Type is the classifier code of the kind, Value the number.
    QString FLevel1Type, FLevel1Value; // house
    QString FLevel2Type, FLevel2Value; // korpus
    QString FLevel3Type, FLevel3Value; // building
    QString FApartmentType, FApartmentValue;
    QString FOther; // Other
    QString FNote;  // Note

    void Clear();
    // All 26 parts empty.
    bool IsBlank() const;
    // Clears, then reads the children of Element, each part by its declared field (nullptr leaves
    // the address blank). A part its rule refuses raises GeoCommon::EPointValueError naming Where,
    // the element and the part's caption; the address is then left blank. What Type requires and
    // the element lacks (absent, or a code or region blank) is noted by its caption
    // (TRequiredNotes) and read as blank.
    void LoadFromXml(TXmlNode Element, const QString& Where, TAddressType Type = TAddressType::AllOptional);
    // Every part read by its declared field, a blank part made empty; a part its rule refuses
    // raises EControlException at the part's control (its name before ":"), naming the caption.
    void ReadParts();
    // Appends the parts that are not blank under Element in the schema's order; a blank address
    // adds nothing.
    void SaveToXml(TXmlNode Element) const;
    // One line: region name (from the address directory, the bare code without it), named levels,
    // numbered levels with a number, the other description; joined by ", ". No codes, no note.
    QString AsText() const;
    // What an address field shows: AsText, or the note when the address has no other text, so
    // that an address holding only a note does not look empty.
    QString DisplayText() const;

    bool operator==(const TAddress&) const = default;
};
