#pragma once
// Sections whose pages are built elsewhere (the schema-03 parcel sections, every schema-04
// section): until then their elements are kept as read and written back unchanged, so that a
// plan passes through the editor without losing them.

#include "PageModel.h"

#include <QUuid>

#include <vector>

class TKeptSectionPage : public TPageModel {
public:
    // FromParent: LoadFromXml gets the parent (Package) and keeps its children named
    // ElementName; otherwise it gets the element itself.
    TKeptSectionPage(QString ElementName, bool FromParent)
        : FElementName(std::move(ElementName)), FFromParent(FromParent) {}
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
    const QString& ElementName() const { return FElementName; }
    int KeptCount() const { return int(FKept.size()); }

private:
    QString FElementName;
    bool FFromParent;
    std::vector<TXmlDocument> FKept;
};

// The electronic document of schema 04: its GUID (renewed by "Сохранить как..."), eDocument and
// Coord_Systems kept as read.
class TKeptDocument4Page : public TPageModel {
public:
    TKeptDocument4Page() { RenewGuid(); }
    QUuid FGuid;
    void RenewGuid() { FGuid = QUuid::createUuid(); }
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
    void SaveCoordSystems(TXmlNode Parent) const;
    TClassifierList ListCoordSystems() const override;

private:
    TXmlDocument FDocument;
    TXmlDocument FCoordSystems;
};
