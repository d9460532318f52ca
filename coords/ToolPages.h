#pragma once
// The arithmetic and the input checks behind the construction tool window's pages, kept apart
// from the widgets: intersections, the rounding precision, the traverse numbers, the picket
// distance and the cut folder.

#include "core/SelectionTypes.h"
#include "core/ValueKinds.h"

#include <QString>
#include <QStringList>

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
// The kind of the picket start number.
TValueRule PicketNumberSpec();
// A start number typed with either separator as the companion program reads it.
bool PicketNumberText(const QString& Typed, QString& Text);
// The distance unit names the companion program takes, by the index of the unit list.
QString PicketUnitName(int AIndex);

// The folder with exactly one trailing separator.
QString FolderWithDelimiter(const QString& Folder);

// --- Traversal order

// The inputs of the traversal page as the user left them; the Enabled flags say which of them
// the picked object offers.
struct TTraverseInput {
    bool PolygonEnabled = false;
    QString Polygon;
    bool FirstPointEnabled = false;
    QString FirstPoint;
    bool OnlyPolygon = false;
    QString OnlyPolygonText;
};

// The first check of the traversal page that refuses, in the order they run.
enum class TTraverseRefusal { None, Polygon, FirstPoint, OnlyPolygon };

// The validated numbers (0 where the input is not offered).
struct TTraverseNumbers {
    int Polygon = 0;
    int FirstPoint = 0;
    int OnlyPolygon = 0;
};

// Nodes of a ring without the closing copy of the first node.
int DistinctNodes(const TMyPoints& Ring);

// Checks the page against the object: polygons 1..count, the first point 1..the distinct nodes
// of the chosen polygon (polygon 1 when the polygon number is not offered or not readable).
TTraverseRefusal CheckTraverse(const TSelectedObject& Object, const TTraverseInput& Input,
                               TTraverseNumbers& Numbers);
// The error box text of a refusal; PolygonText is the polygon number as typed.
QString TraverseRefusalMessage(TTraverseRefusal Refusal, const QString& PolygonText);

// --- Selection by style

// The object kinds of the find page's "Объект" list, in list order.
enum class TFindKind { Point, Line, Region, Text };

// The type codes of ObjectInfo(Obj, 1) of a kind, as MapBasic strings separated by commas.
QString FindKindCodes(TFindKind Kind);

struct TStyleCriteria {
    bool Symbol = false, Pen = false, Brush = false, Font = false; // the ticked boxes
    QString SymbolClause, PenClause, BrushClause, FontClause;
};

// The conditions of the selection: W1 the kind, W2 (" And ...", may be empty) the clauses
// compared with ObjectInfo(Obj, 2), W3 (may be empty) the brush compared with ObjectInfo(Obj, 3).
// Every clause goes in as a MapBasic string literal.
struct TStyleWhere {
    QString W1, W2, W3;
};
TStyleWhere StyleSelectionWhere(TFindKind Kind, const TStyleCriteria& Criteria);

// The statements that select the objects from Table: from ~tempsel1 (rows with an object)
// straight into the selection, or through ~tempsel2 when the brush is compared too. The closing
// of the scratch tables is not among them.
QStringList StyleSelectionStatements(const QString& Table, const TStyleWhere& Where);
