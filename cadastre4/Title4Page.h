#pragma once
// The title of a schema-04 plan: the cadastral engineer (Contractor), the purpose and kind of
// the work, and the clients, each a row of the client table holding its party fragment; and
// the state of the four client dialogs.

#include "cadastre/PartyRecords.h"

// TYPE of a client row.
enum TClientType { ctPerson = 0, ctRusOrganization = 1, ctForeignOrganization = 2, ctGovernance = 3 };

// One client dialog: a private person (Person), a Russian legal entity (Organization), a
// foreign legal entity (Foreign_Organization) or a state or municipal body (Governance); the
// names are the person's own or the body's agent's.
class TClient4Record : public TRecordDialogState {
private:
    TClientType FType;
    const TFieldTable* FFieldTable;
    // A control the dialog of this kind lacks (a person's name of a body) is declared nowhere.
    TTextField ClientText(const char* Control) const;

public:
    explicit TClient4Record(TClientType AType) : FType(AType), FFieldTable(&Fields(AType)) {}
    TClientType Type() const { return FType; }

    // The fields of the client dialog of a kind, as it declares them (FormAddPerson4,
    // FormAddRusOrganization4, FormAddForeignOrganization4, FormAddGovernance4).
    static const TFieldTable& Fields(TClientType Type);
    const TFieldTable& FieldTable() const { return *FFieldTable; }
    TTextField Name = ClientText("EditName");
    TTextField Countru = ClientText("EditCountru");
    TTextField Surname = ClientText("EditSurname");
    TTextField First = ClientText("EditFirst");
    TTextField Patronymic = ClientText("EditPatronymic");
    TDateField DateGet = DeclaredDate(*FFieldTable, QStringLiteral("EditDateGet"));

    // As OpenForRecord; in edit mode the date also comes from the row's DATEGET.
    void OpenClient(int Mode, TRecordTable& Table, bool ATemplateMode = false);
    // Surname, first name and patronymic, each right-trimmed, joined by blanks, right-trimmed.
    QString FullName() const;
    static QString FullNameOf(TXmlNode Fio);
    // The fields from a party element, each read by its rule; raises GeoCommon::EPointValueError
    // naming Where for a text the schema's type cannot hold.
    void LoadFrom(TXmlNode Root, const QString& Where);

    QString FragmentName() const override;
    QString AddCaption() const override;
    QString EditCaption() const override;
    void Clear() override;

protected:
    void CheckRequired() const override;
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
    void SetRowFields(TRecordTable& Table) const override;
};

class TTitle4Page : public TPageModel {
public:
    TTitle4Page();

    // The fields of the title, as its window declares them.
    static const TFieldTable& Fields();
    TTextField CFSurname = DeclaredText(Fields(), QStringLiteral("EditCFSurname"));
    TTextField CFFirst = DeclaredText(Fields(), QStringLiteral("EditCFFirst"));
    TTextField CFPatronymic = DeclaredText(Fields(), QStringLiteral("EditCFPatronymic"));
    TTextField CFCert = DeclaredText(Fields(), QStringLiteral("EditCFCert"));
    TTextField CFPhone = DeclaredText(Fields(), QStringLiteral("EditCFPhone"));
    TTextField CFAddress = DeclaredText(Fields(), QStringLiteral("EditCFAddress"));
    TTextField CFEmail = DeclaredText(Fields(), QStringLiteral("EditCFEmail"));
    TTextField CFOrganization = DeclaredText(Fields(), QStringLiteral("EditCFOrganization"));
    TDateField CFDate = DeclaredDate(Fields(), QStringLiteral("EditCFDate"));
    TTextField Purpose = DeclaredText(Fields(), QStringLiteral("EditPurpose"));
    TTextField Reason = DeclaredText(Fields(), QStringLiteral("EditReason"));

    // NAME, DATEGET, XML, TYPE.
    static QStringList ClientFields();
    TRecordTable Clients;

    // Title: required values checked in the order surname, first name, certificate, telephone,
    // address, date, kind of work; no client fails at the client grid. A template skips both.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};
