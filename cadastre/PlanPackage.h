#pragma once
// The ZIP package of a schema-04 plan: the plan file and its "Images" folder, names in CP866
// (the code page the receiving side reads) without the UTF-8 flag, deflated at level 6.

#include "core/Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The package could not be written where it goes (a full disk), as opposed to a file it could
// not name or read.
class EPackageWriteError : public EInOutError {
public:
    using EInOutError::EInOutError;
};

// "<plan>.zip" beside the plan.
QString PlanPackageName(const QString& PlanFileName);
// The entry names the package holds for the plan, relative to its folder ("Images/a.pdf").
QStringList PlanPackageEntries(const QString& PlanFileName);
// Writes the package of the plan to ZipFile (replacing what is there), the plan entry read from
// PlanSource (the plan about to be renamed in beside it), each entry streamed from its file.
// Raises EInOutError naming the file that could not be packed, EConvertError for a name CP866
// lacks, EPackageWriteError when ZipFile cannot be written.
void WritePlanPackage(const QString& PlanFileName, const QString& PlanSource, const QString& ZipFile);
// CP866 bytes of a name; raises EConvertError for a character CP866 lacks.
QByteArray Cp866Name(const QString& Name);
