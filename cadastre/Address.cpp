/*
 * Carries one address between its XML element and a flat set of strings. AddressParts ties each
 * part's control, caption and width to a member and a place in the element; AddressFields derives
 * the field declarations from it row by row, and LoadFromXml and ReadParts walk the two side by
 * side by index. SaveToXml and AsText use the two level tables instead, which keep a name with its
 * type or a type with its value. A new level therefore needs rows in AddressParts and in a level
 * table.
 */
#include "Address.h"

#include "ControlException.h"
#include "GeodataCommon.h"
#include "Kladr.h"
#include "PageModel.h"
#include "PlanValues.h"
#include "RequiredNotes.h"

namespace {

// One part: its field, the member it is held in, and where the address element holds it (the
// text of a child, or an attribute of a child).
struct TAddressPart {
    // The part after a colon tells apart the fields that share one control; ReadParts cuts it off
    // to get the control's own name.
    const char* Control;
    const char* Caption;
    int Width; // the state's address type; 0: a classifier code
    QString TAddress::*Field;
    const char* Element;
    // Null when the part is the text of the child itself.
    const char* Attr;
    // An element the schema-04 address type requires (an attribute is required of its element
    // whenever that is given).
    bool Required04 = false;
};

// Row i here is Fields[i] in AddressFields, so the order may change only through this table. It is
// also the order in which missing parts are noted.
const TAddressPart AddressParts[] = {
    {"EditOKATO", "Код ОКАТО", 11, &TAddress::FOKATO, "Code_OKATO", nullptr, true},
    {"EditKLADR", "Код КЛАДР", 20, &TAddress::FKLADR, "Code_KLADR", nullptr, true},
    {"ComboRegions:Postal_Code", "Почтовый индекс", 6, &TAddress::FPostalCode, "Postal_Code", nullptr},
    {"ComboRegions", "Субъект РФ", 2, &TAddress::FRegion, "Region", nullptr, true},
    {"ComboDistricts:Name", "Район", 255, &TAddress::FDistrictName, "District", "Name"},
    {"ComboDistricts:Type", "Тип района", 0, &TAddress::FDistrictType, "District", "Type"},
    {"ComboCities:Name", "Муниципальное образование", 255, &TAddress::FCityName, "City", "Name"},
    {"ComboCities:Type", "Тип муниципального образования", 0, &TAddress::FCityType, "City", "Type"},
    {"ComboCities:Urban_District", "Городской район", 255, &TAddress::FUrbanDistrictName, "Urban_District", "Name"},
    {"ComboCities:Urban_District_Type", "Тип городского района", 0, &TAddress::FUrbanDistrictType, "Urban_District",
     "Type"},
    {"ComboTowns:Soviet_Village", "Сельсовет", 255, &TAddress::FSovietVillageName, "Soviet_Village", "Name"},
    {"ComboTowns:Soviet_Village_Type", "Тип сельсовета", 0, &TAddress::FSovietVillageType, "Soviet_Village", "Type"},
    {"ComboTowns:Name", "Населенный пункт", 255, &TAddress::FLocalityName, "Locality", "Name"},
    {"ComboTowns:Type", "Тип населенного пункта", 0, &TAddress::FLocalityType, "Locality", "Type"},
    {"ComboStreets:Name", "Улица", 255, &TAddress::FStreetName, "Street", "Name"},
    {"ComboStreets:Type", "Тип улицы", 0, &TAddress::FStreetType, "Street", "Type"},
    {"ComboBoxHouse", "Тип дома", 0, &TAddress::FLevel1Type, "Level1", "Type"},
    {"EditHouse", "Дом", 255, &TAddress::FLevel1Value, "Level1", "Value"},
    {"ComboBoxKorpus", "Тип корпуса", 0, &TAddress::FLevel2Type, "Level2", "Type"},
    {"EditKorpus", "Корпус", 255, &TAddress::FLevel2Value, "Level2", "Value"},
    {"ComboBoxBuilding", "Тип строения", 0, &TAddress::FLevel3Type, "Level3", "Type"},
    {"EditBuilding", "Строение", 255, &TAddress::FLevel3Value, "Level3", "Value"},
    {"ComboBoxApartment", "Тип помещения", 0, &TAddress::FApartmentType, "Apartment", "Type"},
    {"EditApartment", "Помещение", 255, &TAddress::FApartmentValue, "Apartment", "Value"},
    {"EditOther", "Иное описание адреса", 2500, &TAddress::FOther, "Other", nullptr},
    {"EditNote", "Неформализованное описание адреса", 4000, &TAddress::FNote, "Note", nullptr},
};
constexpr int AddressPartCount = int(std::size(AddressParts));

QString AddressMemberOf(const TAddressPart& P) {
    // Gives "District/@Name" for an attribute and "Region" for a child's text.
    return P.Attr ? QStringLiteral("%1/@%2").arg(QLatin1String(P.Element), QLatin1String(P.Attr))
                  : QLatin1String(P.Element);
}

struct TNamedLevel {
    const char* Element;
    QString TAddress::*Name;
    QString TAddress::*Type;
};

// The row order is both the order of the elements written and the order of the words in AsText.
const TNamedLevel NamedLevels[] = {
    {"District", &TAddress::FDistrictName, &TAddress::FDistrictType},
    {"City", &TAddress::FCityName, &TAddress::FCityType},
    {"Urban_District", &TAddress::FUrbanDistrictName, &TAddress::FUrbanDistrictType},
    {"Soviet_Village", &TAddress::FSovietVillageName, &TAddress::FSovietVillageType},
    {"Locality", &TAddress::FLocalityName, &TAddress::FLocalityType},
    {"Street", &TAddress::FStreetName, &TAddress::FStreetType},
};

struct TNumberedLevel {
    const char* Element;
    QString TAddress::*Type;
    QString TAddress::*Value;
};

// The type stands before the value here, in the XML as in the text, while the named levels put the
// name first.
const TNumberedLevel NumberedLevels[] = {
    {"Level1", &TAddress::FLevel1Type, &TAddress::FLevel1Value},
    {"Level2", &TAddress::FLevel2Type, &TAddress::FLevel2Value},
    {"Level3", &TAddress::FLevel3Type, &TAddress::FLevel3Value},
    {"Apartment", &TAddress::FApartmentType, &TAddress::FApartmentValue},
};

QString Latin(const char* S) {
    // Meant for element and attribute names, which are ASCII; the Cyrillic captions go through
    // fromUtf8.
    return QString::fromLatin1(S);
}

} // namespace

const TFieldTable& AddressFields() {
    // Built once, at the first call, and kept until the program ends, so references to it stay
    // valid.
    static const TFieldTable Table = [] {
        TFieldTable t{QStringLiteral("FormAddress"), {}};
        for (const TAddressPart& p : AddressParts)
            t.Fields << TFieldDecl{QLatin1String(p.Control), AddressMemberOf(p), QString::fromUtf8(p.Caption),
                                   DocumentText(p.Width, true), {}};
        return t;
    }();
    return Table;
}

void TAddress::Clear() {
    *this = TAddress();
}

bool TAddress::IsBlank() const {
    return *this == TAddress();
}

void TAddress::LoadFromXml(TXmlNode Element, const QString& Where, TAddressType Type) {
    // Cleared at once, so a missing element leaves a blank address and not the previous one.
    Clear();
    const bool plan04 = Type == TAddressType::Plan04;
    if (!Element) {
        // Named as the parcel's page and its save name it.
        if (plan04)
            TRequiredNotes::Note(Where, QStringLiteral("Адрес"));
        return;
    }
    // With Where "A" and an element named "Address" the place reads "A, Address"; without Where it
    // is the element's name alone.
    const QString where = Where.isEmpty() ? Xml::Name(Element) : Where + QStringLiteral(", ") + Xml::Name(Element);
    const TFieldTable& fields = AddressFields();
    // Filled apart and assigned at the end, so an exception midway leaves the address blank, not
    // half read.
    TAddress read;
    for (int i = 0; i < AddressPartCount; ++i) {
        const TAddressPart& p = AddressParts[i];
        const TXmlNode n = Xml::Child(Element, Latin(p.Element));
        const QString attr = p.Attr ? Latin(p.Attr) : QString();
        // Absent and empty are kept apart. In Plan04 a District without its Name attribute is
        // noted, an empty Name is not, and neither is a District that is missing altogether. A
        // required child's text is noted when it is absent or blank.
        const bool present = n && (!p.Attr || Xml::HasAttr(n, attr));
        const QString text = !present ? QString() : p.Attr ? Xml::Attr(n, attr) : XmlNodeText(n);
        // A null pointer passes on that the part is absent; an empty string would say that it is
        // there without content.
        read.*p.Field = SharedText(ReadDocumentText(fields.Fields[i], present ? &text : nullptr, where));
        // The codes and the region the type requires; the schema lets a level's Name be empty,
        // not absent.
        if (plan04 && (p.Attr ? n && !present : p.Required04 && text.trimmed().isEmpty()))
            TRequiredNotes::Note(where, fields.Fields[i].Caption);
    }
    *this = read;
}

void TAddress::ReadParts() {
    const TFieldTable& fields = AddressFields();
    for (int i = 0; i < AddressPartCount; ++i) {
        const TFieldDecl& f = fields.Fields[i];
        QString& value = this->*AddressParts[i].Field;
        try {
            // A null reading is stored as an empty part.
            if (ReadField(f, value).isNull())
                value.clear();
        } catch (const EValueRefused& e) {
            // The error names the real control, "ComboTowns" for "ComboTowns:Type". The first
            // refusal ends the loop, so later parts stay unchecked.
            throw EControlException::CreateFor(f.Control.section(QLatin1Char(':'), 0, 0), e.Message());
        }
    }
}

void TAddress::SaveToXml(TXmlNode Element) const {
    // A blank part is no part: absent, as the schema lets every optional part be.
    const auto filled = [](const QString& Value) { return !Value.trimmed().isEmpty(); };
    // Trimming serves only the test; the value is written with its spaces.
    const auto text = [&](const char* Name, const QString& Value) {
        if (filled(Value))
            Xml::AddTextChild(Element, Latin(Name), Value);
    };
    // The order of these calls and loops sets the order of the children and matches AddressParts;
    // keep it when adding a part.
    text("Code_OKATO", FOKATO);
    text("Code_KLADR", FKLADR);
    text("Postal_Code", FPostalCode);
    text("Region", FRegion);
    // Earlier versions stored a settlement in a district (a village, a stanitsa) at the
    // village-council level, whose only kind in the state's schema is "с/с": written as the
    // locality it is when the address has no locality of its own.
    TAddress a = *this;
    // A village-level name of type "д" with no locality is written as Locality. The change is made
    // on a copy, so the address in memory keeps its parts.
    if (filled(a.FSovietVillageName) && a.FSovietVillageType != QStringLiteral("с/с") &&
        !filled(a.FLocalityName)) {
        // Swapped, not copied: the village level receives the blank locality name, and the loop
        // below then skips it.
        std::swap(a.FLocalityName, a.FSovietVillageName);
        std::swap(a.FLocalityType, a.FSovietVillageType);
    }
    for (const TNamedLevel& l : NamedLevels)
        if (filled(a.*l.Name)) {
            // The name alone decides: a type without a name is dropped, while a name without a
            // type is written with an empty Type.
            const TXmlNode n = Xml::AddChild(Element, Latin(l.Element));
            Xml::SetAttr(n, QStringLiteral("Name"), a.*l.Name);
            Xml::SetAttr(n, QStringLiteral("Type"), a.*l.Type);
        }
    for (const TNumberedLevel& l : NumberedLevels)
        if (filled(this->*l.Value)) {
            // Read from this and not from the copy, as the exchange above touches only named
            // levels.
            const TXmlNode n = Xml::AddChild(Element, Latin(l.Element));
            Xml::SetAttr(n, QStringLiteral("Type"), this->*l.Type);
            Xml::SetAttr(n, QStringLiteral("Value"), this->*l.Value);
        }
    text("Other", FOther);
    text("Note", FNote);
}

QString TAddress::AsText() const {
    QString parts;
    const auto pair = [&parts](const QString& First, const QString& Second) {
        // Trimming drops the space left by a missing half: "Ленина" and "ул" give "Ленина ул",
        // "Ленина" alone stays "Ленина".
        const QString p = (First + QLatin1Char(' ') + Second).trimmed();
        if (!p.isEmpty())
            parts += p + QStringLiteral(", ");
    };
    // The region's name needs the directory; without it (or without the region in it) the code
    // stands in, so that reading a plan never depends on the directory.
    QString region = KladrRegionName(FRegion);
    if (region.isEmpty())
        region = FRegion;
    pair(region, {});
    for (const TNamedLevel& l : NamedLevels)
        pair(this->*l.Name, this->*l.Type);
    for (const TNumberedLevel& l : NumberedLevels)
        if (!(this->*l.Value).trimmed().isEmpty())
            pair(this->*l.Type, this->*l.Value);
    pair(FOther, {});
    // Every part ends in a comma and a space. Trimming takes the space, so the chop hits the
    // comma: "77, Ленина ул, " becomes "77, Ленина ул". On an empty text both steps do nothing.
    parts = parts.trimmed();
    parts.chop(1); // the last comma
    return parts;
}

QString TAddress::DisplayText() const {
    const QString text = AsText();
    // AsText leaves out the note, the postal code and the two classifier codes, so an address
    // holding only those shows its note, or nothing.
    return text.isEmpty() ? FNote.trimmed() : text;
}
