/*
 * Carries sections through the editor as copies: loading copies elements into documents the page
 * owns, and saving appends copies of those under the new parent. The schema-04 page also stamps
 * its own GUID and version on eDocument, and holds Coord_Systems apart so that the plan can place
 * it through SaveCoordSystems.
 */
#include "KeptPages.h"

void TKeptSectionPage::SaveToXml(TXmlNode Parent, TSaveContext&) {
    for (const TXmlDocument& d : FKept)
        Xml::AppendCopy(Parent, d.Root());
}

void TKeptSectionPage::LoadFromXml(TXmlNode Element) {
    // An absent element leaves by here before the clear, so what was kept earlier stays.
    if (!Element)
        return;
    FKept.clear();
    if (FFromParent) {
        for (TXmlNode c : Xml::Children(Element, FElementName))
            FKept.push_back(TXmlDocument::CopyOf(c));
    } else {
        FKept.push_back(TXmlDocument::CopyOf(Element));
    }
}

void TKeptDocument4Page::SaveToXml(TXmlNode Parent, TSaveContext&) {
    TXmlNode doc = FDocument.IsEmpty() ? Xml::AddChild(Parent, QStringLiteral("eDocument"))
                                       : Xml::AppendCopy(Parent, FDocument.Root());
    // Set after the copy, so that a GUID renewed since loading replaces the one read.
    Xml::SetAttr(doc, QStringLiteral("GUID"), BareGuidText(FGuid));
    Xml::SetAttr(doc, QStringLiteral("Version"), QStringLiteral("04"));
}

void TKeptDocument4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    FDocument = TXmlDocument::CopyOf(Element);
    const QUuid guid(Xml::Attr(Element, QStringLiteral("GUID")));
    // Missing or malformed text parses to a null QUuid; the GUID the page already has then stays.
    if (!guid.isNull())
        FGuid = guid;
    if (const TXmlNode systems = Xml::Child(Element->parent, QStringLiteral("Coord_Systems")))
        FCoordSystems = TXmlDocument::CopyOf(systems);
}

void TKeptDocument4Page::SaveCoordSystems(TXmlNode Parent) const {
    if (!FCoordSystems.IsEmpty())
        Xml::AppendCopy(Parent, FCoordSystems.Root());
}

TClassifierList TKeptDocument4Page::ListCoordSystems() const {
    TClassifierList out;
    for (TXmlNode s : Xml::Children(FCoordSystems.Root(), QStringLiteral("Coord_System")))
        out << TClassifierInfo{Xml::Attr(s, QStringLiteral("Cs_Id")), Xml::Attr(s, QStringLiteral("Name"))};
    return out;
}
