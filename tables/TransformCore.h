#pragma once
// The coordinate transformation itself: the six parameters of a plane similarity transformation,
// their estimation from four control points, the control-point ".key" file, and the line-by-line
// rewrite of a MIF file. No window and no GIS here.

#include "core/Errors.h"
#include "gislink/MapBasicText.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>

// A transformation that cannot be carried out as given (bad parameters, unusable control points,
// a file that cannot be read or written). The message is shown to the user as it stands.
class ETransformError : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// Degrees to radians as the transformation has always converted them (not pi/180 to full precision).
inline constexpr double kTransformDegToRad = 0.01745329252;

struct TTransformParams {
    double Angle = 0; // degrees, counter-clockwise in the GIS's x/y plane
    double M = 1;     // scale
    double DX = 0;
    double DY = 0;
    double Ox = 0; // origin of rotation and scale
    double Oy = 0;

    double X(double x, double y) const; // TransformPointX
    double Y(double x, double y) const; // TransformPointY
    // Whether shapes turn: the angle is not a whole number of turns.
    bool Rotates() const;
    // Refuses a scale that is not above 0 or any value that is not finite, before anything is written.
    void Validate() const;
};

// The scale refusal: a scale of 0 collapses every object onto one point.
extern const QString TransformBadScaleText; // "Неверно указан M!"

struct TControlPoint {
    double OldX = 0;
    double OldY = 0;
    double NewX = 0;
    double NewY = 0;
};
using TControlPoints = std::array<TControlPoint, 4>;

// ButtonCalcClick: Ox, Oy, DX, DY from point 1; M from the mean pairwise distances (9 decimals);
// the angle as the circular mean of the rotations of points 2-4 about point 1. Raises
// ETransformError when two points share their old (or new) position, since no rotation or scale
// follows from them.
TTransformParams EstimateTransformParams(const TControlPoints& Points);

// --- Control-point file: one line per row, four fields "%20.10f" with the user's decimal separator.

QString FormatKeyLine(const TControlPoint& P);
// A value wider than 20 characters widens its field (the reader, reading fixed columns, does not
// allow for that).
void SaveKeyFile(const QString& FileName, const TControlPoints& Points);
// Fills rows from the first, one per line, four lines at most; rows beyond the file's lines keep
// their values. Returns the number of rows filled. Raises ETransformError for an unreadable
// file or a field that is no number.
int LoadKeyFile(const QString& FileName, TControlPoints& Points);

// --- MIF rewrite

// TakeNumber: skips to the first "-" or digit, takes the text up to the next blank, and leaves
// Rest after it. A line without the number is refused: it is never read as 0.
double TakeNumber(QString& Rest);

// The shortest text with "." that reads back to the same double: a coordinate keeps every digit
// through the rewrite. Raises ETransformError for a value that is not finite.
QString RoundTripDotText(double X);
// The same with the user's decimal separator, for the texts put into the parameter edits.
QString RoundTripLocaleText(double X);
// A typed parameter: an empty or blank text is no value and, like a text that is no number, is
// refused with Refusal (which names the field).
double ReadParamText(const QString& Text, const QString& Refusal);

// Rewrites a MIF line by line with the parameters. With BoundsClause set, the "Bounds" of a
// "CoordSys NonEarth" line is replaced by it. Rectangles, rounded rectangles, ellipses and arcs
// become regions or polylines when the transformation rotates them, so that they turn.
class TMifRewriter {
public:
    explicit TMifRewriter(const TTransformParams& Params, std::optional<QString> BoundsClause = {});

    // The lines written for one line read (usually one; a converted shape gives several, an arc
    // waiting for its angle line none).
    QStringList Line(const QString& Text);
    // What is still pending at the end of the file.
    QStringList Finish();

    // Whole files (Windows-1251 bytes kept as they are: only ASCII lines are changed). Raises
    // ETransformError when a file cannot be read or written; the output is complete or absent.
    static void RewriteFile(const QString& Source, const QString& Target, const TTransformParams& Params,
                            std::optional<QString> BoundsClause = {});

    // Nodes of a full ellipse and of a full circle of an arc when shapes are converted.
    static constexpr int CurveSteps = 72;

private:
    QString XY(double x, double y) const;
    QString Pair(QString& Rest) const;
    QStringList Region(const QVector<std::array<double, 2>>& Ring) const;
    QStringList ArcPolyline(double x1, double y1, double x2, double y2, double From, double To) const;

    TTransformParams FParams;
    std::optional<QString> FBounds;
    bool FRotates;
    int FState = 0; // 1 text string next, 2 text box next, 3 text options (angle pending), 5 arc angles next
    std::array<double, 4> FArcBox{};
};

// Ring of a rounded rectangle whose corner diameter is D, and of an ellipse, in the box's own axes.
QVector<std::array<double, 2>> RoundRectOutline(double x1, double y1, double x2, double y2, double D);
QVector<std::array<double, 2>> EllipseOutline(double x1, double y1, double x2, double y2);

// --- Names and statements

// <folder of P>/<name of P>_<n>.tab for the smallest n from 1 that names no existing file.
QString NextFreeTablePath(const QString& P);

