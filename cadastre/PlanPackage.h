#pragma once
// The ZIP package of a schema-04 plan: the plan file and its "Images" folder, names in CP866
// (the code page the receiving side reads) without the UTF-8 flag, deflated at level 6.

#include <QByteArray>
#include <QString>
#include <QStringList>

// "<plan>.zip" beside the plan.
QString PlanPackageName(const QString& PlanFileName);
// The entry names the package holds for the plan, relative to its folder ("Images/a.pdf").
QStringList PlanPackageEntries(const QString& PlanFileName);
// The package's bytes, the plan entry holding PlanBytes (the plan about to be written beside it).
// Raises EInOutError naming the file that could not be packed.
QByteArray PlanPackageBytes(const QString& PlanFileName, const QByteArray& PlanBytes);
// CP866 bytes of a name; raises EConvertError for a character CP866 lacks.
QByteArray Cp866Name(const QString& Name);
