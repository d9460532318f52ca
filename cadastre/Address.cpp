#include "Address.h"

#include "ControlException.h"
#include "Kladr.h"
#include "PageModel.h"

namespace {

struct TNamedLevel {
    const char* Element;
    QString TAddress::*Name;
    QString TAddress::*Type;
};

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

const TNumberedLevel NumberedLevels[] = {
    {"Level1", &TAddress::FLevel1Type, &TAddress::FLevel1Value},
    {"Level2", &TAddress::FLevel2Type, &TAddress::FLevel2Value},
    {"Level3", &TAddress::FLevel3Type, &TAddress::FLevel3Value},
    {"Apartment", &TAddress::FApartmentType, &TAddress::FApartmentValue},
};

QString Latin(const char* S) {
    return QString::fromLatin1(S);
}

} // namespace

void TAddress::Clear() {
    *this = TAddress();
}

bool TAddress::IsBlank() const {
    return *this == TAddress();
}

void TAddress::LoadFromXml(TXmlNode Element) {
    Clear();
    if (!Element)
        return;
    FOKATO = SharedText(XmlNodeText(Xml::Child(Element, QStringLiteral("Code_OKATO"))));
    FKLADR = SharedText(XmlNodeText(Xml::Child(Element, QStringLiteral("Code_KLADR"))));
    FPostalCode = SharedText(XmlNodeText(Xml::Child(Element, QStringLiteral("Postal_Code"))));
    FRegion = SharedText(XmlNodeText(Xml::Child(Element, QStringLiteral("Region"))));
    for (const TNamedLevel& l : NamedLevels)
        if (const TXmlNode n = Xml::Child(Element, Latin(l.Element))) {
            this->*l.Name = SharedText(Xml::Attr(n, QStringLiteral("Name")));
            this->*l.Type = SharedText(Xml::Attr(n, QStringLiteral("Type")));
        }
    for (const TNumberedLevel& l : NumberedLevels)
        if (const TXmlNode n = Xml::Child(Element, Latin(l.Element))) {
            this->*l.Type = SharedText(Xml::Attr(n, QStringLiteral("Type")));
            this->*l.Value = SharedText(Xml::Attr(n, QStringLiteral("Value")));
        }
    FOther = SharedText(XmlNodeText(Xml::Child(Element, QStringLiteral("Other"))));
    FNote = SharedText(XmlNodeText(Xml::Child(Element, QStringLiteral("Note"))));
}

void TAddress::SaveToXml(TXmlNode Element) const {
    const auto text = [Element](const char* Name, const QString& Value) {
        if (!Value.isEmpty())
            Xml::AddTextChild(Element, Latin(Name), Value);
    };
    text("Code_OKATO", FOKATO);
    text("Code_KLADR", FKLADR);
    text("Postal_Code", FPostalCode);
    text("Region", FRegion);
    // Earlier versions stored a settlement in a district (a village, a stanitsa) at the
    // village-council level, whose only kind in the state's schema is "с/с": written as the
    // locality it is when the address has no locality of its own.
    TAddress a = *this;
    if (!a.FSovietVillageName.isEmpty() && a.FSovietVillageType != QStringLiteral("с/с") &&
        a.FLocalityName.isEmpty()) {
        std::swap(a.FLocalityName, a.FSovietVillageName);
        std::swap(a.FLocalityType, a.FSovietVillageType);
    }
    for (const TNamedLevel& l : NamedLevels)
        if (!(a.*l.Name).isEmpty()) {
            const TXmlNode n = Xml::AddChild(Element, Latin(l.Element));
            Xml::SetAttr(n, QStringLiteral("Name"), a.*l.Name);
            Xml::SetAttr(n, QStringLiteral("Type"), a.*l.Type);
        }
    for (const TNumberedLevel& l : NumberedLevels)
        if (!(this->*l.Value).isEmpty()) {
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
    parts = parts.trimmed();
    parts.chop(1); // the last comma
    return parts;
}

QString TAddress::DisplayText() const {
    const QString text = AsText();
    return text.isEmpty() ? FNote.trimmed() : text;
}
