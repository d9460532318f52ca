#pragma once
// The arithmetic and the input checks behind the construction tool window's pages, kept apart
// from the widgets: intersections, the rounding precision, the traverse numbers, the picket
// distance and the cut folder.

#include <QString>

// Results of the intersection solvers.
inline constexpr int IntersectionFound = 1;
inline constexpr int IntersectionNone = -1;  // the circles or lines do not meet
inline constexpr int IntersectionError = -2; // the arithmetic failed (coincident points, overflow)

// The point at distance |D1| from P1 and |D2| from P2. Positive distances put it above the base
// line P1P2 (east of it when the line runs exactly north–south), negative ones below (west).
// Computed relative to P1 so that survey-sized coordinates keep their millimetres. X and Y are
// written only for IntersectionFound.
int LinearIntersection(double& X, double& Y, double X1, double Y1, double X2, double Y2, double D1,
                       double D2);

// The meeting point of the lines from P1 and P2 laid off at the angles A1 and A2 (radians) from
// the base line: positive angles to its north side (east side for an exactly north–south base
// line), negative ones to the other. Parallel lines give IntersectionNone. X and Y are written
// only for IntersectionFound.
int AngularIntersection(double& X, double& Y, double X1, double Y1, double X2, double Y2, double A1,
                        double A2);

// Both values greater than 0 or both less than 0.
bool SameSign(double A, double B);
// The angles' own test: same sign and |A1| + |A2| < π.
bool AnglesMeet(double A1, double A2);

// The failure texts of the intersection pages.
QString IntersectionInputMessage();
QString NoIntersectionMessage(bool ALinear, int ABlanks);
QString IntersectionArithmeticMessage();

// An integer typed by the user in Min..Max, leading and trailing blanks ignored; false for
// anything else ("2.5", "1e2", "").
bool ReadIntegerIn(const QString& Text, int Min, int Max, int& Value);

// Decimals a coordinate may be rounded to.
inline constexpr int MinTruncPrecision = 0;
inline constexpr int MaxTruncPrecision = 10;

// A positive picket distance typed with either separator as the companion program reads it
// ("." separator); false when the text is no number greater than 0.
bool PicketDistanceText(const QString& Typed, QString& Text);
// A start number typed with either separator as the companion program reads it.
bool PicketNumberText(const QString& Typed, QString& Text);
// The distance unit names the companion program takes, by the index of the unit list.
QString PicketUnitName(int AIndex);

// The folder with exactly one trailing separator.
QString FolderWithDelimiter(const QString& Folder);
