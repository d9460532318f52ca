#pragma once
// The state cadastre's schema of a version-04 boundary plan (GKN/STD_MP04/STD_MP.xsd beside the
// program): a plan is checked against it before it is written, and the first fault is turned into
// the required-field failure at the control the user must fill.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class TBoundaryPlan;

// "GKN\STD_MP04\STD_MP.xsd".
QString PlanSchemaRelativePath();

// The first fault the schema finds in a document.
struct TSchemaFault {
    int Line = 0;
    QString Message; // libxml2's text, in English, without the trailing newline
    // The elements open where the fault was found, from the root: name and index among the
    // element children of its parent (the root has index 0).
    struct TStep {
        QString Name;
        int Index = 0;
        int NameIndex = 1;  // among the children of its parent of that name, from 1
        QString Label;      // the object's designation or number as written, where it has one
    };
    QList<TStep> Path;
    QString FirstSibling{}; // the first element child of the faulty element's parent
    // Set when the plan is valid but an Entity_Spatial (the last step of Path) names by Ent_Sys a
    // system its Coord_Systems lacks: that Ent_Sys as written.
    std::optional<QString> MissingSystem{};
};

// The schema's reason in Russian ("значение \"ЗУ-1\" не является целым положительным числом"),
// and the place: the element's path in the plan, with the attribute the fault concerns
// ("Package/FormParcels/NewParcel \":ЗУ1\"/Entity_Spatial/.../NewOrdinate, атрибут Num_Geopoint").
QString SchemaFaultReason(const QString& Message);
QString SchemaFaultPlace(const TSchemaFault& Fault);

// Validates Bytes against the schema (read once and kept while the classifier folder stays the
// same) as they stream, without a tree. Nothing when the document is valid and every Ent_Sys names
// a Cs_Id of its Coord_Systems; a document that is not well-formed is a fault too. Raises
// ETerravox when the schema cannot be read.
std::optional<TSchemaFault> ValidatePlan04(const QByteArray& Bytes);
// The same of a file, read a piece at a time; raises EInOutError when it cannot be read.
std::optional<TSchemaFault> ValidatePlan04File(const QString& FileName);

// Validates the written plan; a fault raises EControlException at the control it concerns (with
// the page as Source, the place and the reason as details), or ETerravox naming the place and the
// reason where no control matches. Nothing happens in template mode.
void CheckPlan04AgainstSchema(const QByteArray& Bytes, const TBoundaryPlan& Plan, bool TemplateMode);
// The same of the plan written to a file (not yet renamed in).
void CheckPlan04FileAgainstSchema(const QString& FileName, const TBoundaryPlan& Plan, bool TemplateMode);
