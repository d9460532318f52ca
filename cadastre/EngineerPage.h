#pragma once
// Who carried out the cadastral works of a schema-03 plan (element Contractor): a cadastral
// engineer, a cadastral organisation, or nothing.

#include "PageModel.h"

enum TContractorKind { ckNoInfo = 0, ckPerson = 1, ckOrganization = 2 };

class TEngineerPage : public TPageModel {
public:
    TContractorKind Kind = ckNoInfo;

    TTextField CFSurname{QStringLiteral("EditCFSurname"), QStringLiteral("Фамилия"), 45, {}};
    TTextField CFFirst{QStringLiteral("EditCFFirst"), QStringLiteral("Имя"), 255, {}};
    TTextField CFPatronymic{QStringLiteral("EditCFPatronymic"), {}, 45, {}};
    TTextField CFCert{QStringLiteral("EditCFCert"), {}, 50, {}};
    TTextField CFINN{QStringLiteral("EditCFINN"), {}, 12, {}};
    TTextField CFPhone{QStringLiteral("EditCFPhone"), {}, 50, {}};
    TTextField CFEmail{QStringLiteral("EditCFEmail"), {}, 100, {}};
    TTextField CFAddress{QStringLiteral("EditCFAddress"), {}, 250, {}};
    TTextField CFOrganization{QStringLiteral("EditCFOrganization"), {}, 0, {}};
    TDateField CFDate{QStringLiteral("EditCFDate"), {}, {}};

    TTextField CUName{QStringLiteral("EditCUName"), QStringLiteral("Наименование"), 255, {}};
    TTextField CUOGRN{QStringLiteral("EditCUOGRN"), {}, 13, {}};
    TTextField CUINN{QStringLiteral("EditCUINN"), {}, 10, {}};
    // The officer's names carry hints so that their message names the field.
    TTextField CUSurname{QStringLiteral("EditCUSurname"), QStringLiteral("Фамилия"), 45, {}};
    TTextField CUFirst{QStringLiteral("EditCUFirst"), QStringLiteral("Имя"), 255, {}};
    TTextField CUPatronymic{QStringLiteral("EditCUPatronymic"), {}, 45, {}};
    TTextField CUPhone{QStringLiteral("EditCUPhone"), {}, 50, {}};
    TTextField CUEmail{QStringLiteral("EditCUEmail"), {}, 100, {}};
    TTextField CUAddress{QStringLiteral("EditCUAddress"), {}, 250, {}};
    TDateField CUDate{QStringLiteral("EditCUDate"), {}, {}};

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};
