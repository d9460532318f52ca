#pragma once
// The zones of a territorial-zones document without widgets: the zone list (Zones) and one zone
// (Zone) with its identification, kind, permitted uses or restrictions, base documents and
// single contour.

#include "GeodataModel.h"
#include "PartyRecords.h"
#include "ZoneFields.h"
#include "ZoneGeometry.h"

#include <memory>
#include <vector>

struct TZoneUtilizationRow {
    int Id = 0; // stable within the page
    QString Type;  // "1", "2" or "3"
    QString Kind;  // code of "GKN\dUtilizations.xsd"; a code the list lacks is kept
    QString ByDoc; // as worded in the document
};

class TZonePage : public TPageModel {
public:
    static inline const QString NoNumber = QStringLiteral("<нет номера>");
    static inline const QString SpecialKindCode = QStringLiteral("002003001000");
    static inline const QString TerritorialKindCode = QStringLiteral("002003002000");
    enum TKind { kNone = -1, kSpecial = 0, kTerritorial = 1 };
    static QStringList KindNames();
    // "1" "Основной", "2" "Условно разрешенный", "3" "Вспомогательный".
    static const TClassifierList& UseTypes();

    // Reads "GKN\dZone.xsd" and "GKN\dUtilizations.xsd".
    TZonePage();

    TClassifierList ZoneCodeList, UtilizationList;

    // The zone's fields: the edits of the page and the grid of permitted uses.
    static const TFieldTable& Fields();

    TTextField District = ZoneText(Fields(), "EditDistrict", 15);
    TTextField AccountNumber = ZoneText(Fields(), "EditAccountNumber", 50);
    int Kind = kNone;
    QString CodeZone; // empty: none chosen; a code the list lacks is kept
    TTextField NameZone = ZoneText(Fields(), "EditNameZone", 255);
    TTextField NumberZone = ZoneText(Fields(), "EditNumberZone", 255);
    TTextField Index = ZoneText(Fields(), "EditIndex", 255);
    TTextField Authority = ZoneText(Fields(), "EditAuthority", 255);
    TTextField ContentRestrictions = ZoneText(Fields(), "MemoContentRestrictions", 0);
    TTextField Min = ZoneText(Fields(), "EditMin", 0);
    TTextField Max = ZoneText(Fields(), "EditMax", 0);

    const QList<TZoneUtilizationRow>& Utilizations() const { return FUtilizations; }
    int AddUtilization(TZoneUtilizationRow Row) {
        return AddRowWithId(FUtilizations, std::move(Row), FNextUtilizationId);
    }
    void UpdateUtilization(const TZoneUtilizationRow& Row) { ReplaceRowById(FUtilizations, Row); }
    void DeleteUtilization(int Id) { RemoveRowById(FUtilizations, Id); }

    // NAME, SERIES, NUMBER, DATE, XML: the Document fragments (TZoneDocumentRecord).
    TRecordTable Documents{TRecordTable::DocumentFields()};
    // Held compactly until its page is shown.
    TZoneGeometry Geodata;

    // The tree's and the list's caption: the number, or "<нет номера>".
    QString Caption() const { return NumberZone.Text.isEmpty() ? NoNumber : NumberZone.Text; }

    // Parent is Zones. Image names of the documents go through Context.PlaceAppliedFile; the
    // rows take the written names only after the file was written.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;

private:
    void SaveDocuments(TXmlNode Zone, TSaveContext& Context);
    // Where: the zone as a refusal of the file names it.
    void LoadDocuments(TXmlNode Zone, const QString& Where);
    QList<TZoneUtilizationRow> FUtilizations;
    int FNextUtilizationId = 1;
};

class TZoneListPage : public TPageModel {
public:
    const std::vector<std::unique_ptr<TZonePage>>& Zones() const { return FZones; }
    TZonePage* AddZone();
    void DeleteZone(const TZonePage* Zone);

    // Zones under Parent (Request_ZoneToGKN), each told to Context.ChildSaved as it is appended; a
    // document without zones is refused, also as a template.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Element is Zones (nullptr: none); only its Zone children become zones.
    void LoadFromXml(TXmlNode Element) override;

private:
    std::vector<std::unique_ptr<TZonePage>> FZones;
};
