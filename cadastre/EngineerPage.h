/*
 * Holds the contractor page of a plan as plain fields, in two parallel sets of which Kind selects
 * the one to be saved. Each field starts from its declaration in the shared table, found by name.
 * The two overrides carry the fields to and from XML.
 */
#pragma once
// Who carried out the cadastral works of a schema-03 plan (element Contractor): a cadastral
// engineer, a cadastral organisation, or nothing.

#include "PageModel.h"

// Decides which branch SaveToXml writes; ckNoInfo writes none.
enum TContractorKind { ckNoInfo = 0, ckPerson = 1, ckOrganization = 2 };

class TEngineerPage : public TPageModel {
public:
    // Changing it clears no field: the other set keeps its values in memory but is left out of the
    // saved plan.
    TContractorKind Kind = ckNoInfo;

    // The fields of the engineer (CF) and of the organisation (CU), as the window declares them.
    static const TFieldTable& Fields();
    // The string must match a name in the table of Fields().
    TTextField CFSurname = DeclaredText(Fields(), QStringLiteral("EditCFSurname"));
    TTextField CFFirst = DeclaredText(Fields(), QStringLiteral("EditCFFirst"));
    TTextField CFPatronymic = DeclaredText(Fields(), QStringLiteral("EditCFPatronymic"));
    TTextField CFCert = DeclaredText(Fields(), QStringLiteral("EditCFCert"));
    TTextField CFINN = DeclaredText(Fields(), QStringLiteral("EditCFINN"));
    TTextField CFPhone = DeclaredText(Fields(), QStringLiteral("EditCFPhone"));
    TTextField CFEmail = DeclaredText(Fields(), QStringLiteral("EditCFEmail"));
    TTextField CFAddress = DeclaredText(Fields(), QStringLiteral("EditCFAddress"));
    TTextField CFOrganization = DeclaredText(Fields(), QStringLiteral("EditCFOrganization"));
    TDateField CFDate = DeclaredDate(Fields(), QStringLiteral("EditCFDate"));
    TTextField CUName = DeclaredText(Fields(), QStringLiteral("EditCUName"));
    TTextField CUOGRN = DeclaredText(Fields(), QStringLiteral("EditCUOGRN"));
    TTextField CUINN = DeclaredText(Fields(), QStringLiteral("EditCUINN"));
    TTextField CUSurname = DeclaredText(Fields(), QStringLiteral("EditCUSurname"));
    TTextField CUFirst = DeclaredText(Fields(), QStringLiteral("EditCUFirst"));
    TTextField CUPatronymic = DeclaredText(Fields(), QStringLiteral("EditCUPatronymic"));
    TTextField CUPhone = DeclaredText(Fields(), QStringLiteral("EditCUPhone"));
    TTextField CUEmail = DeclaredText(Fields(), QStringLiteral("EditCUEmail"));
    TTextField CUAddress = DeclaredText(Fields(), QStringLiteral("EditCUAddress"));
    // Shares the Date attribute of Contractor with CFDate; loading fills the one that belongs to
    // the kind found.
    TDateField CUDate = DeclaredDate(Fields(), QStringLiteral("EditCUDate"));

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};
