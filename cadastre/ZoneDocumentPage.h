#pragma once
// The request of a territorial-zones document without widgets: purpose, remark, current changes
// (Title), the declarant and the agent (Declarant), and the coordinate systems (Coord_Systems)
// that the zones' geometry refers to.

#include "DocumentPage.h"
#include "PartyRecords.h"
#include "ZoneFields.h"

#include <QUuid>

struct TZoneChangeRow {
    int Id = 0; // stable within the page
    QString Code; // CHANGE_CODE; a code the classifier lacks is kept
    QString Text, TextOld, TextNew;
};

class TZoneDocumentPage : public TPageModel {
public:
    // Reads "GKN\dAction.xsd" (the first purpose chosen) and "GKN\dCurrentChanges.xsd".
    TZoneDocumentPage();

    // Only for the default file name: never read from or written to the file.
    QUuid FGuid;
    void RenewGuid();

    TClassifierList ActionList, ChangeList;
    QString ActionCode; // empty: none chosen; a code the list lacks is kept
    // The page's fields: the remark and the texts of the grid of current changes.
    static const TFieldTable& Fields();
    TTextField RequestText = ZoneText(Fields(), "EditRequestText", 0);

    const QList<TZoneChangeRow>& Changes() const { return FChanges; }
    int AddChange(TZoneChangeRow Row) { return AddRowWithId(FChanges, std::move(Row), FNextChangeId); }
    void UpdateChange(const TZoneChangeRow& Row) { ReplaceRowById(FChanges, Row); }
    void DeleteChange(int Id) { RemoveRowById(FChanges, Id); }

    // TYPE 0 person, 1 legal entity, 2 authority, 3 agent; a row of another element has no TYPE.
    TRecordTable Declarants{TRecordTable::PartyFields()};
    bool FDeclarantPresent() const;
    bool FAgentPresent() const;

    TCoordSystemTable CoordSystems;

    // Title, then Declarant.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Element is Request_ZoneToGKN (nullptr leaves the page as created): LoadTitle of its Title
    // (when it has one), LoadDeclarants of its Declarant, CoordSystems of its Coord_Systems.
    void LoadFromXml(TXmlNode Element) override;
    // The parts one at a time, as a file streams in.
    void LoadTitle(TXmlNode Title);
    void LoadDeclarants(TXmlNode Element);
    void SaveCoordSystems(TXmlNode Parent) const { CoordSystems.SaveToXml(Parent); }
    TClassifierList ListCoordSystems() const override { return CoordSystems.List(); }

private:
    void SaveDeclarants(TXmlNode Parent) const;
    QList<TZoneChangeRow> FChanges;
    int FNextChangeId = 1;
};
