#pragma once
// The unit miFunctions: questions to the GIS about its open tables and windows, asked through
// MapInfoApp. Nothing is caught: a refusal of the GIS passes to the caller as EGisRefused, an
// integer answer that is no integer as EConvertError, a name that is no name as EMBNameError.
// "Selection" stands for the GIS's current selection.

#include <QString>
#include <QStringList>

// An open table has this name, letter case ignored as the GIS ignores it.
// Keeps a query table out of the user's windows, unless its rows come from a cosmetic layer.
void HideQueryTable(const QString& AQuery, const QString& ASourceTable);

bool IsTableOpen(const QString& T);
// The column can be used with the open table T: a column of that name (letter case ignored),
// "COLn" with n within the column count, or "ROWID" (also for a table that is not open).
bool HasTableColumn(const QString& T, const QString& C);
// The same for the selection.
bool HasSelectionColumn(const QString& C);
// Rows of T (of the selection for exactly "Selection"); 0 for a table that is not open.
int CountTableRecords(const QString& T);
// Something is selected.
bool HasMapSelection();

// The list helpers replace L as a whole; on a failure L is left empty.
// The user's open, non-seamless base tables that are not hidden from the user's lists.
void ListUserTables(QStringList& L);
// The same with query results.
void ListUserTablesAndQueries(QStringList& L);
// As ListUserTables, with "Селектированные объекты" first when something is selected.
void ListUserTablesWithSelection(QStringList& L);
// The front map's layers, "Косметический слой" first. The front window must be a map.
void ListMapLayers(QStringList& L);

// The column names of T separated by ", "; empty for a table that is not open.
QString JoinColumnNames(const QString& T);
// A GIS window with this identifier exists.
bool IsWindowOpen(int W);
// The column's type as a column definition writes it ("Char(20)", "Decimal(12,2)", "Integer",
// "Smallint", "Date", "Logical", "Float"), or empty.
QString ColumnTypeClause(const QString& T, const QString& C);
// The type word of ColumnInfo(..., 3) code Code ("Char", "Decimal", "Integer", ...), or empty.
QString ColumnTypeWord(int Code);
// The table's coordinate system is NonEarth.
bool IsNonEarthTable(const QString& T);

// Area of the object of row N of T in SelectionUnits.AreaUnit, measured the way the front map measures
// (it must be a map); 0 without asking when nothing is selected and AForce is false.
double MeasureRowArea(const QString& T, int N, bool AForce);
double SelectionRowArea(int N);
double TotalSelectionArea();
// Length of a line or polyline, perimeter of a region, in SelectionUnits.DistUnit; 0 for other objects.
double MeasureRowLength(const QString& T, int N, bool AForce);
double SelectionRowLength(int N);
