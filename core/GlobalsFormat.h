#pragma once
// Number, angle and text helpers of the unit Globals.

#include "SelectionTypes.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

class QWidget;

// X rounded to Digits decimals, ties to even; X itself when a scaled value leaves the
// signed 64-bit range (so a test for zero to 15 decimals never fails).
double RoundTo(int Digits, double X);

// Text typed by the user as a number: read with the locale separator, then with the other
// of "." and ",". An empty text is no number: raises EConvertError, as for any other text that
// is none. Fields read through the readers of their kind (core/ValueKinds.h).
double MyStrToFloat(const QString& Text);
// The same, except that an empty text reads as 0: only where an absent number means nothing
// (seconds left out of an angle, a GIS answer that a number mask made empty).
double MyStrToFloatOrZero(const QString& Text);

// The general text of X with "." as separator: the form numbers take in GIS statements.
// Raises EMathError for NaN or infinity.
QString FloatToDotStr(double X);

// Exchanges A and B in the surveyors' axis order (Order 1): how every reader puts a cadastre
// document's X and Y on the map, so that the same point lands in the same place from each.
void SwapInAxisOrder(double& A, double& B, int Order);
// Exchanges A and B when the surveyors' axis order is chosen (FCoordSystem = 1).
void SwapValues(double& A, double& B);
void SwapTexts(QString& A, QString& B);

// A displayed coordinate (X or Y in the chosen axis order) as decimals, D°MM’SS” or D°MM.m’.
// Raises EMathError for NaN or infinity, as do FormatLength and FormatAngle.
QString FormatPointX(const TMyPoint& P);
QString FormatPointY(const TMyPoint& P);
QString FormatLength(double X);
QString FormatAngle(double Degrees);

// Decimal degrees from a text like 55°45'20.5"; a leading "-" signs the whole angle.
// Raises EConvertError for a missing or non-numeric degree or minute part.
double GetStringAsA(const QString& Text);

// Russian captions of the GIS's unit names; an unknown name is returned unchanged.
QString AreaUnitCaption(const QString& Unit);
QString AreaUnitBaseCaption(const QString& Unit);
QString DistanceUnitCaption(const QString& Unit);

// Count and size suffixes of the coordinates tree captions.
QString ObjectCaptionSuffix(int SectionCount, int VertexCount, int ObjectCount, const TSelectedObject& Obj,
                            bool SquarePrefix, double Area);
QString RingCaptionSuffix(int VertexCount, int SectionCount, const TSelectedObject& Obj, bool SquarePrefix,
                          int Section);
QString PointCaptionSuffix(int Total);
// Vertices of the selected object at Index (all objects for -1), closing copies excluded.
int CountSelectedVertices(int Index);

// A file name part with the characters Windows and the GIS refuse replaced by "_".
QString ReplaceForbiddenChars(const QString& Name);
// A table name: blanks and "-" become "_".
QString MakeTableIdentifier(const QString& Name);
// Whole-word, case-insensitive replacement in GIS and SQL text.
QString ReplaceAllOccurrences(const QString& Text, const QString& Pattern, const QString& Replacement);
bool IsWordDelimiter(QChar C);

// "Версия a.b (сборка d)" and "a.b.d" of a version a.b.c.d; the parameterless ones use the
// program's own file version.
QString VersionCaptionOf(const QString& Version);
QString UpdateVersionTextOf(const QString& Version);
QString VersionCaption();
QString UpdateVersionText();

// Size of a file in bytes. Raises EInOutError when it cannot be opened.
qint64 FileByteCount(const QString& FileName);
// The bytes of Xml before its first zero byte, as the data packet a client data set loads.
void XmlToDataPacket(const QByteArray& Xml, QVariant& V);
