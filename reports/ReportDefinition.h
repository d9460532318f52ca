#pragma once
// Report definitions in reports.ini: the column map, the list order by SortIndex, and the
// operations on whole reports (copy, delete, move) that the report list performs.

#include "ReportsIni.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

using TColumnMap = std::vector<std::pair<QString, QString>>;

inline const QString MapSuffix = QStringLiteral(".vleMICols0");

// "A=B5;C=D7;" from the entries; entries with both sides empty are dropped.
QString EncodeColumnMap(const TColumnMap& Map);
// Entries of the stored form: ";" separates, each entry "Name=Value".
TColumnMap DecodeColumnMap(const QString& Stored);
// The report's map: its own section when it exists, else the key.
TColumnMap ReportColumnMap(const TReportsIni& Ini, const QString& Report);

// Report sections (names without "vleMICols0") ordered by SortIndex, stable for equal ones.
QStringList ListReports(const TReportsIni& Ini);
int MaxSortIndex(const TReportsIni& Ini);
// Gives every listed report without SortIndex the next free number, in list order.
bool EnsureSortIndex(TReportsIni& Ini);

// The message why Name cannot be a new report's name (Except: the report being renamed), or
// empty when it can.
QString ReportNameProblem(const TReportsIni& Ini, const QString& Name, const QString& Except = QString());

// Copies Source to NewName (refused like a new name); the copy takes the effective map into its
// key and the next SortIndex. From: where Source is read, when not from Ini itself.
void CopyReport(TReportsIni& Ini, const QString& Source, const QString& NewName, const TReportsIni* From = nullptr);
// Erases the reports and their map sections.
void DeleteReports(TReportsIni& Ini, const QStringList& Reports);
// Moves the reports at Selected (indices into Listed) by one place (Up or down): their SortIndex
// values are exchanged with the neighbours'. Returns the new indices.
QList<int> MoveReports(TReportsIni& Ini, const QStringList& Listed, QList<int> Selected, bool Up);
