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
public:
    explicit TClient4Record(TClientType AType) : FType(AType) {}
    TClientType Type() const { return FType; }

    TTextField Name{QStringLiteral("EditName"), QStringLiteral("Полное наименование"), 500, {}};
    TTextField Countru{QStringLiteral("EditCountru"),
                       QStringLiteral("Наименование страны регистрации (инкорпорации)"), 500, {}};
    TTextField Surname{QStringLiteral("EditSurname"), QStringLiteral("Фамилия"), 45, {}};
    TTextField First{QStringLiteral("EditFirst"), QStringLiteral("Имя"), 255, {}};
    TTextField Patronymic{QStringLiteral("EditPatronymic"), {}, 45, {}};
    TDateField DateGet{QStringLiteral("EditDateGet"), QStringLiteral("Дата приемки работ"), {}};

    // As OpenForRecord; in edit mode the date also comes from the row's DATEGET.
    void OpenClient(int Mode, TRecordTable& Table, bool ATemplateMode = false);
    // Surname, first name and patronymic, each right-trimmed, joined by blanks, right-trimmed.
    QString FullName() const;
    static QString FullNameOf(TXmlNode Fio);

    QString FragmentName() const override;
    QString AddCaption() const override;
    QString EditCaption() const override;
    void Clear() override;

protected:
    void CheckRequired() const override;
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
    void SetRowFields(TRecordTable& Table) const override;

private:
    TClientType FType;
};

class TTitle4Page : public TPageModel {
public:
    TTitle4Page();

    TTextField CFSurname{QStringLiteral("EditCFSurname"), QStringLiteral("Фамилия"), 45, {}};
    TTextField CFFirst{QStringLiteral("EditCFFirst"), QStringLiteral("Имя"), 255, {}};
    TTextField CFPatronymic{QStringLiteral("EditCFPatronymic"), {}, 45, {}};
    TTextField CFCert{QStringLiteral("EditCFCert"), QStringLiteral("№ квалификационного аттестата"), 50, {}};
    TTextField CFPhone{QStringLiteral("EditCFPhone"), QStringLiteral("Контактный телефон"), 50, {}};
    TTextField CFAddress{QStringLiteral("EditCFAddress"), QStringLiteral("Почтовый адрес"), 250, {}};
    TTextField CFEmail{QStringLiteral("EditCFEmail"), {}, 100, {}};
    TTextField CFOrganization{QStringLiteral("EditCFOrganization"), {}, 0, {}};
    TDateField CFDate{QStringLiteral("EditCFDate"), QStringLiteral("Дата проведения кадастровых работ"), {}};
    TTextField Purpose{QStringLiteral("EditPurpose"), {}, 0, {}};
    TTextField Reason{QStringLiteral("EditReason"), QStringLiteral("Вид кадастровых работ"), 0, {}};

    // NAME, DATEGET, XML, TYPE.
    static QStringList ClientFields();
    TRecordTable Clients;

    // Title: required values checked in the order surname, first name, certificate, telephone,
    // address, date, kind of work; no client fails at the client grid. A template skips both.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};
