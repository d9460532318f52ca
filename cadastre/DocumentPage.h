#pragma once
// The electronic document of a schema-03 plan: its GUID, the kind of package, sender and
// recipient (element eDocument), and the coordinate systems the geometry refers to
// (Coord_Systems, beside eDocument).

#include "PageModel.h"

#include <QUuid>

#include <optional>

struct TCoordSystemRow {
    int Id = 0; // stable within the page
    QString Name;
    QString CsId;
    QString Description;
    std::optional<double> XLower, XUpper, XTolerance, YLower, YUpper, YTolerance;
};

// The coordinate systems of a document (Coord_Systems), shared by the plan's and the zones'
// document pages: rows with stable ids, Cs_Id unique among the rows, numbers written with "."
// and read with either separator.
class TCoordSystemTable {
public:
    const QList<TCoordSystemRow>& Rows() const { return FRows; }
    // Appends a row; an empty Cs_Id becomes the smallest "ID_n" no other row carries. Answers its id.
    int Add(TCoordSystemRow Row);
    void Update(const TCoordSystemRow& Row);
    void Delete(int Id);
    void Clear() { FRows.clear(); }
    // One row per child of Element (only those named ChildName when given); nullptr adds none.
    void LoadFromXml(TXmlNode Element, const QString& ChildName = {});
    // Coord_Systems under Parent; nothing without rows.
    void SaveToXml(TXmlNode Parent) const;
    // Code Cs_Id, name Name.
    TClassifierList List() const;

private:
    QString FreeCsId() const { return FreeCsIdOf(FRows, int(FRows.size()) + 1); }
    QList<TCoordSystemRow> FRows;
    int FNextId = 1;
};

class TDocumentPage : public TPageModel {
public:
    TDocumentPage();

    // Code types: index 0 "014", 1 "015".
    static const TClassifierList& CodeTypes();
    static const TClassifierList& Recipients();

    QUuid FGuid;
    void RenewGuid();

    // Codes as written; a code that no list holds is kept and written back as it came.
    QString CodeType = QStringLiteral("014");
    QString RecipientCode;
    QString RecipientName; // the name written with RecipientCode

    TTextField SenderName{
        QStringLiteral("EditSenderName"), QStringLiteral("Наименование организации"), 255, {}};
    TDateField SenderDateUpload{QStringLiteral("EditSenderDateUpload"), QStringLiteral("Дата выгрузки"), {}};
    TTextField SenderAppointment{QStringLiteral("EditSenderAppointment"), {}, 50, {}};
    TTextField SenderFIO{QStringLiteral("EditSenderFIO"), {}, 100, {}};
    TTextField SenderEmail{QStringLiteral("EditSenderEmail"), {}, 60, {}};
    TTextField SenderPhone{QStringLiteral("EditSenderPhone"), {}, 50, {}};

    // Picks a recipient of the list by index (-1: none).
    void SetRecipient(int Index);
    int RecipientIndex() const;

    const QList<TCoordSystemRow>& CoordSystems() const { return FCoordSystems.Rows(); }
    // Appends a row; an empty Cs_Id becomes the smallest "ID_n" no other row carries. Answers its id.
    int AddCoordSystem(TCoordSystemRow Row);
    void UpdateCoordSystem(const TCoordSystemRow& Row);
    void DeleteCoordSystem(int Id);

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
    void SaveCoordSystems(TXmlNode Parent) const;
    // Code Cs_Id, name Name; shown as the name, or "<Cs_Id>" for a row without one.
    TClassifierList ListCoordSystems() const override;
    static QString CoordSystemCaption(const TClassifierInfo& Info);

private:
    TCoordSystemTable FCoordSystems;
};
