#pragma once
// The records that the party and document dialogs edit, without widgets: the caller's table of
// rows (display fields and the XML fragment), and the state of each dialog with its fragment
// reader and writer and the OK protocol. Callers and tests use these directly; the dialogs
// (PartyDialogs.h) are thin views over them.

#include "Address.h"
#include "PageModel.h"

#include <QVariant>
#include <QVector>

// The caller's in-memory table: named fields (looked up ignoring case), rows with stable ids, a
// current row, and the dataset's editing cycle (Append or Edit, SetValue, Post or Cancel), so
// that a failed write leaves the table exactly as it was.
class TRecordTable {
public:
    explicit TRecordTable(const QStringList& FieldNames);

    // Party rows: TYPE, NAME, ADDRESS, XML. Document rows: NAME, SERIES, NUMBER, DATE, XML.
    static QStringList PartyFields();
    static QStringList DocumentFields();

    const QStringList& FieldNames() const { return FFields; }
    // -1 when the table has no such field (case is ignored).
    int FieldIndex(const QString& Name) const;

    int Count() const { return int(FRows.size()); }
    int IdOf(int Row) const { return FRows[Row].Id; }
    int RowOfId(int Id) const;
    // -1: no current row.
    int Current() const { return FCurrent; }
    void SetCurrent(int Row);

    // Raises for a field the table lacks.
    QVariant Value(int Row, const QString& Field) const;
    QVariant Value(const QString& Field) const; // of the current row
    // The fragment of a row (field XML).
    QByteArray Xml(int Row) const;

    // Starts a new row (appended on Post and made current) or an edit of the current row
    // (raises when there is none).
    void Append();
    void Edit();
    bool Editing() const { return FEditing; }
    // Into the row being edited; raises for an unknown field or when not editing.
    void SetValue(const QString& Field, const QVariant& Value);
    void Post();
    void Cancel();
    void Delete(int Row);
    // Append, Fill (which sets the values), Post; what Fill raises cancels the row and goes on.
    template <class TFill> void AppendRow(TFill&& Fill) {
        Append();
        try {
            Fill();
            Post();
        } catch (...) {
            Cancel();
            throw;
        }
    }
    // Appends the root of the row's fragment under Parent; nothing for a row without one.
    void AppendFragment(TXmlNode Parent, int Row) const;
    // Once the file is written: the row of Id (if still there) takes Bytes as its fragment, the
    // current row kept.
    void SetXmlOfId(int Id, const QByteArray& Bytes);

    bool operator==(const TRecordTable&) const;

private:
    struct TRow {
        int Id = 0;
        QVector<QVariant> Values;
        bool operator==(const TRow&) const = default;
    };
    int CheckedField(const QString& Name) const;

    QStringList FFields;
    QVector<TRow> FRows;
    int FCurrent = -1;
    int FNextId = 1;
    bool FEditing = false;
    bool FAppending = false;
    TRow FBuffer;
};

// Document rows (DocumentFields) of the elements, in order: display copies of Name, Series,
// Number and Date and the element itself as the fragment; a malformed date raises and adds no row.
void LoadDocumentRows(const QList<TXmlNode>& Elements, TRecordTable& Table);
// Appends the root of each row's fragment under Parent, the Name of each child of its
// FilesElement (the document's images) placed through the context; a row without a fragment is
// left out. A row whose fragment changed takes it once the file is written.
void SaveDocumentRows(TXmlNode Parent, TRecordTable& Table, TSaveContext& Context,
                      const QString& FilesElement);

// Reads every value of a party or document element that Table's fields show, each by its field's
// rule, as the dialog will read it: raises GeoCommon::EPointValueError naming Where and the field
// for one the rule refuses. A member is a path below the element ("FIO/Surname", "Quantity/@Original"),
// its first step left out when it names the element itself or is "*". A child text the field
// requires that is absent or blank is noted (TRequiredNotes), the element read all the same.
void ReadFragmentValues(const TFieldTable& Table, TXmlNode Root, const QString& Where);
// The typing limit of each edit is the one Limits declares for its control (a table whose widths
// are the window's, where the document's own take any length).
void KeepTypingLimits(const TFieldTable& Limits, std::initializer_list<TTextField*> Fields);

enum TRecordMode { rmAdd = 1, rmEdit = 2 };

// The state of one record dialog and the protocol all of them share.
class TRecordDialogState {
public:
    virtual ~TRecordDialogState() = default;

    int FMode = 0;
    TRecordTable* FTable = nullptr;
    // The template flag of the calling window: required fields may stay empty.
    bool TemplateMode = false;
    QString Caption;

    // Empties every field, sets the caption, and in edit mode reads the current row's fragment.
    void OpenForRecord(int Mode, TRecordTable& Table, bool ATemplateMode = false);
    // OK: checks the required fields, then appends (add) or rewrites (edit) one row with its
    // display fields and fragment. A failure raises and leaves the table as it was.
    void Accept();

    virtual QString FragmentName() const = 0;
    virtual QString AddCaption() const = 0;
    virtual QString EditCaption() const = 0;
    virtual void Clear() = 0;
    // Nothing happens for empty bytes or another root element.
    void LoadFragment(const QByteArray& Bytes);
    // The fragment as a complete UTF-8 XML document.
    QByteArray SaveFragment() const;

protected:
    TSaveContext Context() const;
    virtual void CheckRequired() const = 0;
    virtual void LoadElement(TXmlNode Root) = 0;
    virtual void SaveElement(TXmlNode Root) const = 0;
    virtual void SetRowFields(TRecordTable& Table) const = 0;
};

// Natural person: fragment Person.
class TPersonRecord : public TRecordDialogState {
public:
    // The dialog's fields, as the schema-03 plan declares them.
    static const TFieldTable& Fields();
    // The fields as the window that opens the dialog declares them.
    explicit TPersonRecord(const TFieldTable& Table = Fields());
    const TFieldTable& FieldTable() const { return *FFieldTable; }

private:
    const TFieldTable* FFieldTable;

public:
    TTextField Surname = DeclaredText(*FFieldTable, QStringLiteral("EditSurname"));
    TTextField First = DeclaredText(*FFieldTable, QStringLiteral("EditFirst"));
    TTextField Patronymic = DeclaredText(*FFieldTable, QStringLiteral("EditPatronymic"));
    TDateField Birthday = DeclaredDate(*FFieldTable, QStringLiteral("EditBirthday"));
    TTextField Birthplace = DeclaredText(*FFieldTable, QStringLiteral("EditBirthplace"));
    TAddress FAddress; // Location
    TTextField Email = DeclaredText(*FFieldTable, QStringLiteral("EditEmail"));
    TTextField Phone = DeclaredText(*FFieldTable, QStringLiteral("EditPhone"));
    TTextField Citizenship = DeclaredText(*FFieldTable, QStringLiteral("EditCitizenship"));
    bool UnderAge = false;
    TTextField Contact = DeclaredText(*FFieldTable, QStringLiteral("EditContact"));
    QString Sex = QStringLiteral("-"); // "-", "М" or "Ж" (Cyrillic, as the list shows them)
    TTextField SNILS = DeclaredText(*FFieldTable, QStringLiteral("EditSNILS"));

    static QStringList SexItems();
    // Surname, first name and patronymic, each right-trimmed, joined by blanks, right-trimmed.
    QString FullName() const;

    QString FragmentName() const override { return QStringLiteral("Person"); }
    QString AddCaption() const override { return QStringLiteral("Добавление физического лица"); }
    QString EditCaption() const override { return QStringLiteral("Изменение физического лица"); }
    void Clear() override;

protected:
    void CheckRequired() const override;
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
    void SetRowFields(TRecordTable& Table) const override;
};

// Legal entity: fragment Organization.
class TOrganizationRecord : public TRecordDialogState {
public:
    // The dialog's fields, as the schema-03 plan declares them.
    static const TFieldTable& Fields();
    // "<не указано>" (no code) first, then "GKN\dOPF.xsd"; the fields as the window that opens the
    // dialog declares them.
    explicit TOrganizationRecord(const TFieldTable& Table = Fields());
    const TFieldTable& FieldTable() const { return *FFieldTable; }

private:
    const TFieldTable* FFieldTable;

public:
    TClassifierList OPFList;

    TTextField Name = DeclaredText(*FFieldTable, QStringLiteral("EditName"));
    QString OPFCode; // empty: "<не указано>"; a code the list lacks is kept
    TTextField INN = DeclaredText(*FFieldTable, QStringLiteral("EditINN"));
    TAddress FAddress; // Location
    TTextField Email = DeclaredText(*FFieldTable, QStringLiteral("EditEmail"));
    TTextField KPP = DeclaredText(*FFieldTable, QStringLiteral("EditKPP"));
    TTextField OGRN = DeclaredText(*FFieldTable, QStringLiteral("EditOGRN"));
    TTextField Phone = DeclaredText(*FFieldTable, QStringLiteral("EditPhone"));
    TTextField Country = DeclaredText(*FFieldTable, QStringLiteral("EditCountry"));
    TTextField Contact = DeclaredText(*FFieldTable, QStringLiteral("EditContact"));
    TDateField RegDate = DeclaredDate(*FFieldTable, QStringLiteral("EditRegDate"));
    TTextField OrgReg = DeclaredText(*FFieldTable, QStringLiteral("EditOrgReg"));

    static QString NotSpecified() { return QStringLiteral("<не указано>"); }

    QString FragmentName() const override { return QStringLiteral("Organization"); }
    QString AddCaption() const override { return QStringLiteral("Добавление юридического лица"); }
    QString EditCaption() const override { return QStringLiteral("Изменение юридического лица"); }
    void Clear() override;

protected:
    void CheckRequired() const override;
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
    void SetRowFields(TRecordTable& Table) const override;
};

// Subject of public law or foreign legal entity: fragment Governance.
class TGovernanceRecord : public TRecordDialogState {
public:
    // The dialog's fields, as the schema-03 plan declares them.
    static const TFieldTable& Fields();
    // "GKN\dGovernance_Code.xsd"; the fields as the window that opens the dialog declares them.
    explicit TGovernanceRecord(const TFieldTable& Table = Fields());
    const TFieldTable& FieldTable() const { return *FFieldTable; }

private:
    const TFieldTable* FFieldTable;

public:
    TClassifierList GovernanceList;

    TTextField Name = DeclaredText(*FFieldTable, QStringLiteral("EditName"));
    QString GovernanceCode; // a code the list lacks is kept
    TTextField RegNumber = DeclaredText(*FFieldTable, QStringLiteral("EditRegNumber"));
    TDateField RegDate = DeclaredDate(*FFieldTable, QStringLiteral("EditRegDate"));
    TTextField Email = DeclaredText(*FFieldTable, QStringLiteral("EditEmail"));
    TTextField Phone = DeclaredText(*FFieldTable, QStringLiteral("EditPhone"));
    TTextField Country = DeclaredText(*FFieldTable, QStringLiteral("EditCountry"));
    TTextField Address = DeclaredText(*FFieldTable, QStringLiteral("EditAddress"));
    TTextField Contact = DeclaredText(*FFieldTable, QStringLiteral("EditContact"));

    QString FragmentName() const override { return QStringLiteral("Governance"); }
    QString AddCaption() const override {
        return QStringLiteral("Добавление субъекта публичного права или иностранного юридического лица");
    }
    QString EditCaption() const override {
        return QStringLiteral("Изменение субъекта публичного права или иностранного юридического лица");
    }
    void Clear() override;

protected:
    void CheckRequired() const override;
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
    void SetRowFields(TRecordTable& Table) const override;
};

// Document: fragment Document.
class TDocumentRecord : public TRecordDialogState {
public:
    // The dialog's fields, as the schema-03 plan declares them.
    static const TFieldTable& Fields();
    // The kinds of "GKN\dAllDocuments.xsd" (see DocumentKinds); the fields as the window that
    // opens the dialog declares them.
    explicit TDocumentRecord(const TFieldTable& Table = Fields());
    const TFieldTable& FieldTable() const { return *FFieldTable; }

private:
    const TFieldTable* FFieldTable;

public:
    // Entries whose code begins "5584", without "558400000000".
    static TClassifierList DocumentKinds(const TClassifierList& All);
    // The list's text of a kind: its name indented by three blanks per non-zero two-digit group
    // at positions 7-8, 9-10 and 11-12 of the code, so that the codes show as a hierarchy.
    static QString KindItemText(const TClassifierInfo& Kind);
    TClassifierList KindList; // plain names

    QString DocumentCode; // a code the list lacks is kept
    TTextField Name = DeclaredText(*FFieldTable, QStringLiteral("EditName"));
    TTextField Serial = DeclaredText(*FFieldTable, QStringLiteral("EditSerial"));
    TTextField Number = DeclaredText(*FFieldTable, QStringLiteral("EditNumber"));
    TDateField Date = DeclaredDate(*FFieldTable, QStringLiteral("EditDate"));
    TTextField Organ = DeclaredText(*FFieldTable, QStringLiteral("EditOrgan"));
    TTextField NumberReg = DeclaredText(*FFieldTable, QStringLiteral("EditNumberReg"));
    TDateField DateReg = DeclaredDate(*FFieldTable, QStringLiteral("EditDateReg"));
    TDateField DateBeg = DeclaredDate(*FFieldTable, QStringLiteral("EditDateBeg"));
    TDateField DateEnd = DeclaredDate(*FFieldTable, QStringLiteral("EditDateEnd"));
    TTextField Register = DeclaredText(*FFieldTable, QStringLiteral("EditRegister"));
    TTextField Desc = DeclaredText(*FFieldTable, QStringLiteral("EditDesc"));
    TTextField OrganCode = DeclaredText(*FFieldTable, QStringLiteral("EditOrganCode"));
    // The hint of the kind list: the chosen kind's name.
    QString KindHint;

    // The user chose a kind: its plain name goes into Name and the hint.
    void ChooseKind(const QString& Code);

    QString FragmentName() const override { return QStringLiteral("Document"); }
    QString AddCaption() const override { return QStringLiteral("Добавление документа"); }
    QString EditCaption() const override { return QStringLiteral("Изменение документа"); }
    void Clear() override;

protected:
    void CheckRequired() const override;
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
    void SetRowFields(TRecordTable& Table) const override;
};
