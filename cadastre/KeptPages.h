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

// What the plan asks of the electronic document of schema 04, whichever page holds it: the GUID
// of the default file name (renewed by "Сохранить как...") and Coord_Systems at its place.
class TDocument4Base : public TPageModel {
public:
    TDocument4Base() { RenewGuid(); }
    QUuid FGuid;
    void RenewGuid() { FGuid = QUuid::createUuid(); }
    virtual void SaveCoordSystems(TXmlNode Parent) const = 0;
};

// Stands in while the schema-04 pages are not installed: eDocument and Coord_Systems kept as read.
class TKeptDocument4Page : public TDocument4Base {
public:
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
    void SaveCoordSystems(TXmlNode Parent) const override;
    TClassifierList ListCoordSystems() const override;

private:
    TXmlDocument FDocument;
    TXmlDocument FCoordSystems;
};
