#pragma once
// The zones of a territorial-zones document without widgets: the zone list (Zones) and one zone
// (Zone) with its identification, kind, permitted uses or restrictions, base documents and
// single contour.

#include "GeodataModel.h"
#include "PartyRecords.h"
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

    TTextField District{QStringLiteral("EditDistrict"), QStringLiteral("Кадастровый район"), 15, {}};
    TTextField AccountNumber{QStringLiteral("EditAccountNumber"), QStringLiteral("Учетный номер"), 50, {}};
    int Kind = kNone;
    QString CodeZone; // empty: none chosen; a code the list lacks is kept
    TTextField NameZone{QStringLiteral("EditNameZone"), QStringLiteral("Наименование зоны"), 255, {}};
    TTextField NumberZone{QStringLiteral("EditNumberZone"), QStringLiteral("Номер"), 255, {}};
    TTextField Index{QStringLiteral("EditIndex"), QStringLiteral("Индекс"), 255, {}};
    TTextField Authority{QStringLiteral("EditAuthority"), QStringLiteral("Орган власти"), 255, {}};
    TTextField ContentRestrictions{QStringLiteral("MemoContentRestrictions"),
                                   QStringLiteral("Содержание ограничений"), 0, {}};
    TTextField Min{QStringLiteral("EditMin"), QStringLiteral("Минимум"), 0, {}};
    TTextField Max{QStringLiteral("EditMax"), QStringLiteral("Максимум"), 0, {}};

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
    void LoadDocuments(TXmlNode Zone);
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
