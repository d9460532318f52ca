#pragma once
// The electronic document of a schema-03 plan: its GUID, the kind of package, sender and
// recipient (element eDocument), and the coordinate systems the geometry refers to
// (Coord_Systems, beside eDocument).

#include "PageModel.h"

#include "core/ValueKinds.h"

#include <QSet>
#include <QUuid>

#include <optional>

struct TCoordSystemRow {
    int Id = 0; // stable within the page
    QString Name;
    QString CsId;
    QString Description{};
    std::optional<double> XLower{}, XUpper{}, XTolerance{}, YLower{}, YUpper{}, YTolerance{};
};

// What a schema keeps of a coordinate system, and how a row without Cs_Id gets one.
struct TCoordSystemsSchema {
    // Description and the Dim bounds of X and Y read and written; without them Name and Cs_Id only.
    bool Bounds = true;
    // The free "ID_n" counted from 1; otherwise from the row count + 1.
    bool FreeIdFromOne = false;
    // Reading, every identifier of the file is taken before a row without one gets a free one;
    // otherwise each row gets its own as it is read.
    bool FileIdsFirst = false;
    // The longest name the grid takes as typed (0: no limit); a limited name is committed with
    // each key, so that no name is lost to a save before Return.
    int NameLength = 0;
};
inline constexpr TCoordSystemsSchema CoordSystems03{true, false, false, 0};
inline constexpr TCoordSystemsSchema CoordSystems04{false, true, true, 2046};

// The coordinate systems of a document (Coord_Systems), shared by the document pages of both
// plan schemas and of the zones: rows with stable ids, numbers written with "." and read with
// either separator.
class TCoordSystemTable {
public:
    explicit TCoordSystemTable(const TCoordSystemsSchema& Schema = CoordSystems03) : FSchema(Schema) {}
    const TCoordSystemsSchema& Schema() const { return FSchema; }
    const QList<TCoordSystemRow>& Rows() const { return FRows; }
    // Appends a row; an empty Cs_Id becomes the smallest "ID_n" no row of the document has carried
    // (a deleted system's id stays its own: a reference to it never names another). Answers its id.
    int Add(TCoordSystemRow Row);
    void Update(const TCoordSystemRow& Row);
    void Delete(int Id);
    void Clear() {
        FRows.clear();
        FGiven.clear();
    }
    // One row per child of Element (only those named ChildName when given); nullptr adds none.
    void LoadFromXml(TXmlNode Element, const QString& ChildName = {});
    // Coord_Systems under Parent; nothing without rows.
    void SaveToXml(TXmlNode Parent) const;
    // Code Cs_Id, name Name.
    TClassifierList List() const;
    // The number a column of the grids shows (0 the hidden Cs_Id, 1 the name, 2 the description,
    // 3 to 8 X lower, upper, tolerance, then Y's); nullptr for a column of text.
    static std::optional<double>* Bound(TCoordSystemRow& Row, int Column);
    // The declared field of that column's bound (CoordSystemFields), nullptr for the others.
    static const TFieldDecl* BoundField(int Column);

private:
    static void LoadBounds(TXmlNode System, TCoordSystemRow& Row);
    QString FreeCsId();
    TCoordSystemsSchema FSchema;
    QList<TCoordSystemRow> FRows;
    // Every Cs_Id a row of this document has carried, deleted ones included.
    QSet<QString> FGiven;
    int FNextId = 1;
};

// The coordinate systems a document page keeps, as its grid and the geodata frames reach them.
class TCoordSystemsOfPage {
public:
    explicit TCoordSystemsOfPage(const TCoordSystemsSchema& Schema) : FCoordSystems(Schema) {}
    const QList<TCoordSystemRow>& CoordSystems() const { return FCoordSystems.Rows(); }
    TCoordSystemTable& CoordSystemTable() { return FCoordSystems; }
    // Appends a row; an empty Cs_Id becomes a free "ID_n" as the schema counts. Answers its id.
    int AddCoordSystem(TCoordSystemRow Row) { return FCoordSystems.Add(std::move(Row)); }
    // The row of Row.Id; an emptied Cs_Id keeps the old one.
    void UpdateCoordSystem(const TCoordSystemRow& Row) { FCoordSystems.Update(Row); }
    void DeleteCoordSystem(int Id) { FCoordSystems.Delete(Id); }

protected:
    TCoordSystemTable FCoordSystems;
};

class TDocumentPage : public TPageModel, public TCoordSystemsOfPage {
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

    // The sender's fields, as the document window declares them.
    static const TFieldTable& Fields();
    TTextField SenderName = DeclaredText(Fields(), QStringLiteral("EditSenderName"));
    TDateField SenderDateUpload = DeclaredDate(Fields(), QStringLiteral("EditSenderDateUpload"));
    TTextField SenderAppointment = DeclaredText(Fields(), QStringLiteral("EditSenderAppointment"));
    TTextField SenderFIO = DeclaredText(Fields(), QStringLiteral("EditSenderFIO"));
    TTextField SenderEmail = DeclaredText(Fields(), QStringLiteral("EditSenderEmail"));
    TTextField SenderPhone = DeclaredText(Fields(), QStringLiteral("EditSenderPhone"));

    // Picks a recipient of the list by index (-1: none).
    void SetRecipient(int Index);
    int RecipientIndex() const;

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
    void SaveCoordSystems(TXmlNode Parent) const;
    // Code Cs_Id, name Name; shown as the name, or "<Cs_Id>" for a row without one.
    TClassifierList ListCoordSystems() const override;
    static QString CoordSystemCaption(const TClassifierInfo& Info);
};
