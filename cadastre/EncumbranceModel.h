#pragma once
// Encumbrances of schema-03 plans without widgets: one Encumbrance element (kind, name, term,
// registration, the parties in whose favour rights are restricted, the documents) and the list
// of a parcel's encumbrances (element Encumbrances), each row keeping its element whole.

#include "PageModel.h"

#include <QDate>

#include <functional>
#include <optional>

// A party in whose favour rights are restricted: display texts and the party's element
// (Person, Organization or Governance) as a complete UTF-8 XML document.
enum TOwnerType { otPerson = 0, otOrganization = 1, otGovernance = 2 };
struct TOwnerRow {
    int Id = 0;
    int Type = otPerson;
    QString Name, Address;
    QByteArray Xml;
};

// The one-line text of a party's Location (TAddress::AsText): without the address directory the
// region shows as its code, so reading a plan never depends on the directory.
QString EncumbranceAddressText(TXmlNode Location);

// The kinds of "GKN\dEncumbrances.xsd", read again on every call.
TClassifierList EncumbranceKinds();
// The kind's classifier name, or the code itself for a code the classifier lacks.
QString EncumbranceKindName(const TClassifierList& Kinds, const QString& Code);

// A party element as a row: TYPE by the element's name, NAME by its rules, ADDRESS from its
// Location. Nothing for another element.
std::optional<TOwnerRow> OwnerRowOf(TXmlNode Party);

enum TEncumbranceEnd { eeDate = 0, eeTerm = 1 };

class TEncumbrance {
public:
    TEncumbrance() { Reset(); }
    // The fields of the encumbrance frame, as it declares them.
    static const TFieldTable& Fields();

    QString TypeCode; // kept as read, also when the classifier lacks it
    TTextField Name = DeclaredText(Fields(), QStringLiteral("EditName"));
    TDateField DateBeg = DeclaredDate(Fields(), QStringLiteral("EditDateBeg"));
    TEncumbranceEnd EndKind = eeDate;
    TDateField DateEnd = DeclaredDate(Fields(), QStringLiteral("EditDateEnd"));
    TTextField Term = DeclaredText(Fields(), QStringLiteral("EditTerm"));
    TTextField RegNumber = DeclaredText(Fields(), QStringLiteral("EditRegNumber"));
    TDateField RegDate = DeclaredDate(Fields(), QStringLiteral("EditRegDate"));
    TTextField OrgReg = DeclaredText(Fields(), QStringLiteral("EditOrgReg"));
    TTextField EncumbranceKN = DeclaredText(Fields(), QStringLiteral("EditEncumbranceKN"));

    const QList<TOwnerRow>& Owners() const { return FOwners; }
    const QList<TDocumentRow>& Documents() const { return FDocuments; }
    // Rows get a new id unique within this record; answers it.
    int AddOwner(TOwnerRow Row) { return AddRowWithId(FOwners, std::move(Row), FNextId); }
    void UpdateOwner(const TOwnerRow& Row) { ReplaceRowById(FOwners, Row); }
    void DeleteOwner(int Id) { RemoveRowById(FOwners, Id); }
    int AddDocument(TDocumentRow Row) { return AddRowWithId(FDocuments, std::move(Row), FNextId); }
    void UpdateDocument(const TDocumentRow& Row) { ReplaceRowById(FDocuments, Row); }
    void DeleteDocument(int Id) { RemoveRowById(FDocuments, Id); }

    // Empty state with the first kind of Kinds (none when empty).
    void Reset(const TClassifierList& Kinds = {});
    // Fills from an Encumbrance element after a reset; false (and nothing changed) for another
    // element or none. Its texts and dates are read by the fields' rules: one they refuse raises
    // GeoCommon::EPointValueError naming the field, and nothing is changed.
    bool LoadFromXml(TXmlNode Element, const TClassifierList& Kinds = {});
    // With a parent, appends a new Encumbrance under it; otherwise writes the children into
    // Element. An empty kind raises the required-field message at the kind list.
    void SaveToXml(TXmlNode Parent, TXmlNode Element, const TSaveContext& Context) const;
    // The element as a document of its own.
    QByteArray ToFragment(const TSaveContext& Context) const;

private:
    QList<TOwnerRow> FOwners;
    QList<TDocumentRow> FDocuments;
    int FNextId = 1;
};

// One row of a parcel's list.
struct TEncumbranceRow {
    int Id = 0;
    QString Name; // the kind's classifier name (the code when unknown)
    QString KN, RegNum;
    QDate RegDate;
    QByteArray Xml;
};

class TEncumbranceList {
public:
    const QList<TEncumbranceRow>& Rows() const { return FRows; }
    // The row made from a record (Kinds give the shown name); answers its id.
    int Add(const TEncumbrance& Record, const TClassifierList& Kinds, const TSaveContext& Context = {});
    void Update(int Id, const TEncumbrance& Record, const TClassifierList& Kinds, const TSaveContext& Context = {});
    void Delete(int Id);
    // The row's record, for its dialog.
    TEncumbrance Record(int Id, const TClassifierList& Kinds) const;

    // Rows from the children of an Encumbrances element (appended); nothing for none. Each
    // encumbrance is read as its record reads it, so that a value its dialog would refuse refuses
    // the plan as it opens (GeoCommon::EPointValueError), and no row is added.
    void LoadFromXml(TXmlNode Element, const TClassifierList& Kinds);
    // Encumbrances under Parent, only when there are rows.
    void SaveToXml(TXmlNode Parent) const;

private:
    static TEncumbranceRow RowOf(TXmlNode Element, const TClassifierList& Kinds);
    QList<TEncumbranceRow> FRows;
    int FNextId = 1;
};
