/*
 * Holds the arithmetic of a plane similarity transformation, estimates its parameters from control
 * points, keeps those points in a fixed-column text file and applies the parameters to a MIF file.
 * TMifRewriter carries a checked copy of the parameters and a small state that tells which line of
 * an object is due next, so Line has to be called in file order and Finish once after the last
 * line. Coordinates of a MIF line come in through TakeNumber and go out through RoundTripDotText;
 * both raise ETransformError instead of passing on a value they cannot handle.
 */
#include "TransformCore.h"

#include "core/GlobalsFormat.h"
#include "core/NumberFormat.h"
#include "core/SafeFile.h"
#include "core/ValueKinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

const QString TransformBadScaleText = QStringLiteral("Неверно указан M!");

// --- Parameters

double TTransformParams::X(double x, double y) const {
    // The point is turned and scaled about (Ox, Oy) and shifted afterwards, so the origin itself
    // lands on (Ox + DX, Oy + DY). With Angle 90, M 2, origin 0 and no shift, (1, 0) gives X = 0
    // here and 2 in Y, up to rounding.
    const double a = Angle * kTransformDegToRad;
    return (std::cos(a) * (x - Ox) - std::sin(a) * (y - Oy)) * M + Ox + DX;
}

double TTransformParams::Y(double x, double y) const {
    // The same conversion constant as in X is needed, or the two rows would no longer describe one
    // rotation.
    const double a = Angle * kTransformDegToRad;
    return (std::sin(a) * (x - Ox) + std::cos(a) * (y - Oy)) * M + Oy + DY;
}

bool TTransformParams::Rotates() const {
    // Whole turns drop out: 360 and -720 leave 0, while 450 leaves 90. The comparison is exact, so
    // even a turn of 0.0001 degrees makes the rewriter convert shapes.
    return std::fmod(std::abs(Angle), 360.0) != 0;
}

void TTransformParams::Validate() const {
    for (double v : {Angle, M, DX, DY, Ox, Oy})
        if (!std::isfinite(v))
            throw ETransformError(QStringLiteral("Неверно указаны параметры трансформации!"));
    // The finite check has already run, so a NaN or infinite scale gets the general message and a
    // finite scale of 0 or below gets this one.
    if (!(M > 0))
        throw ETransformError(TransformBadScaleText);
}

// --- Estimation

TTransformParams EstimateTransformParams(const TControlPoints& P) {
    // Two points fix a shift, a turn and a scale: rows 3 and 4 left empty (all four numbers 0)
    // mean the two of a two-point key file.
    const auto Empty = [](const TControlPoint& C) { return C.OldX == 0 && C.OldY == 0 && C.NewX == 0 && C.NewY == 0; };
    // Both rows have to be all zeros for the two-point case. If just one of them is filled, all
    // four rows are used and the zero row counts as a point at (0, 0).
    const int Used = Empty(P[2]) && Empty(P[3]) ? 2 : 4;
    // A pair that repeats in rows 3 or 4 is what a two-point file leaves behind in a filled grid.
    const QString TwoPoints = QStringLiteral("\r\nДля расчета по двум точкам очистите строки 3 и 4 "
                                             "или заполните их двумя другими опорными точками.");
    // Each pair is compared, not only neighbours. A point with the same old position as point 1
    // would make d2 zero further down and the rotation undefined.
    for (int i = 0; i < Used; ++i)
        for (int j = i + 1; j < Used; ++j) {
            // Clearing rows 3 and 4 cannot help when points 1 and 2 themselves coincide, so the
            // hint is added only if the second point of the pair is in one of those rows.
            const QString Hint = j >= 2 ? TwoPoints : QString();
            if (P[i].OldX == P[j].OldX && P[i].OldY == P[j].OldY)
                throw ETransformError(
                    QStringLiteral("Опорные точки %1 и %2 имеют одинаковые старые координаты.\r\n"
                                   "Параметры трансформации по таким точкам рассчитать нельзя.")
                        .arg(i + 1)
                        .arg(j + 1) +
                    Hint);
            if (P[i].NewX == P[j].NewX && P[i].NewY == P[j].NewY)
                throw ETransformError(
                    QStringLiteral("Опорные точки %1 и %2 имеют одинаковые новые координаты.\r\n"
                                   "Параметры трансформации по таким точкам рассчитать нельзя.")
                        .arg(i + 1)
                        .arg(j + 1) +
                    Hint);
        }
    // With point 1 as the origin, its old position maps onto its new one whatever scale and angle
    // follow. The other points are met only as closely as the averages below allow.
    TTransformParams r;
    r.Ox = P[0].OldX;
    r.Oy = P[0].OldY;
    r.DX = P[0].NewX - P[0].OldX;
    r.DY = P[0].NewY - P[0].OldY;
    double oldSum = 0, newSum = 0;
    for (int i = 0; i < Used; ++i)
        for (int j = i + 1; j < Used; ++j) {
            oldSum += std::hypot(P[j].OldX - P[i].OldX, P[j].OldY - P[i].OldY);
            newSum += std::hypot(P[j].NewX - P[i].NewX, P[j].NewY - P[i].NewY);
        }
    // Dividing the sums gives long distances more weight than short ones: old distances 100 and 10
    // with new ones 200 and 10 give 210 / 110 = 1.909090909, not the mean of 2 and 1.
    r.M = RoundTo(9, newSum / oldSum);
    // Each point's own rotation about point 1, averaged on the circle: angles near ±180° that
    // straddle the cut must not cancel out.
    double sumSin = 0, sumCos = 0;
    for (int i = 1; i < Used; ++i) {
        const double dx = P[i].OldX - r.Ox, dy = P[i].OldY - r.Oy;
        // The shift is taken off, so the new vector starts at the same point 1 as the old one.
        const double dX = P[i].NewX - r.DX - r.Ox, dY = P[i].NewY - r.DY - r.Oy;
        const double d2 = dx * dx + dy * dy;
        // Dot and cross product over the squared old length are the scale times the cosine and the
        // scale times the sine. atan2 needs only their ratio and signs, so the scale drops out:
        // old (1, 0) and new (0, 2) give c = 0, s = 2 and a quarter turn.
        const double c = (dx * dX + dy * dY) / d2, s = (dx * dY - dy * dX) / d2;
        const double a = std::atan2(s, c);
        // For 179° and -179° the sines cancel and the cosines add up to about -2, which gives a
        // half turn; a plain mean of the two angles would give 0.
        sumSin += std::sin(a);
        sumCos += std::cos(a);
    }
    r.Angle = std::atan2(sumSin, sumCos) * 180 / std::numbers::pi;
    // Rounding to nine decimals can bring a tiny ratio down to zero: 1e-10 ends up as 0 and is
    // refused here.
    if (!std::isfinite(r.M) || !(r.M > 0))
        throw ETransformError(TransformBadScaleText);
    return r;
}

// --- Key file

namespace {

// Sign, digits and separator share the 20 characters: ten decimals and the separator leave nine
// for the sign and the whole part. 123.5 takes 14 characters and gets six blanks in front.
QString KeyField(double V) {
    // A value wider than its 20 characters widens the field; the columns behind it shift.
    QString s = QString::asprintf("%20.10f", V);
    // asprintf writes a point whatever the locale, so the user's separator is put in afterwards.
    // The replacement is one character for one and leaves the column width alone.
    const QChar sep = LocaleDecimalSeparator();
    if (sep != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), sep);
    return s;
}

} // namespace

QString FormatKeyLine(const TControlPoint& P) {
    return KeyField(P.OldX) + KeyField(P.OldY) + KeyField(P.NewX) + KeyField(P.NewY);
}

// All four rows are written, unused ones as zeros. EstimateTransformParams recognises rows 3 and 4
// as empty by those zeros once the file is loaded again.
void SaveKeyFile(const QString& FileName, const TControlPoints& Points) {
    QByteArray bytes;
    for (const TControlPoint& p : Points)
        bytes += FormatKeyLine(p).toLatin1() + "\r\n";
    if (const QString error = SaveFileWhole(FileName, bytes); !error.isEmpty())
        throw ETransformError(
            QStringLiteral("Не удалось записать файл %1: %2.").arg(QDir::toNativeSeparators(FileName), error));
}

int LoadKeyFile(const QString& FileName, TControlPoints& Points) {
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw ETransformError(QStringLiteral("Не удалось открыть файл %1.").arg(QDir::toNativeSeparators(FileName)));
    QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
    // The line break after the last row leaves an empty piece that is no row: a two-line file
    // splits into three pieces, and the third would be refused for its missing coordinates.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Reading goes into a copy, so a bad field in row 3 leaves the caller's points as they were,
    // rows 1 and 2 included.
    TControlPoints read = Points;
    int n = 0;
    for (; n < 4 && n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Field k covers characters k * 20 to k * 20 + 19, so NewX, field 2, stands at 40 to 59.
        const auto field = [&](int k) {
            // A field the line lacks, or leaves blank, is no coordinate: the file is refused, not read as 0.
            return ReadParamText(line.mid(k * 20, 20),
                                 QStringLiteral("Неверный формат файла опорных точек %1 (строка %2).")
                                     .arg(QDir::toNativeSeparators(FileName))
                                     .arg(n + 1));
        };
        read[n] = {field(0), field(1), field(2), field(3)};
    }
    Points = read;
    return n;
}

// --- MIF rewrite

QString RoundTripDotText(double X) {
    if (!std::isfinite(X))
        throw ETransformError(QStringLiteral("Значение вне допустимого диапазона: %1").arg(X));
    // Within the ranges chosen below both forms need a few dozen characters at most, so to_chars
    // cannot run out of room.
    char buf[400];
    // Plain digits where a coordinate lives; exponent form only for the very large and the tiny.
    const double a = std::abs(X);
    // Zero is tested apart because it fails the lower bound. 1234567.5 is written as it stands,
    // 0.000001 as 1e-06.
    const auto form = a == 0 || (a >= 1e-5 && a < 1e16) ? std::chars_format::fixed : std::chars_format::scientific;
    const auto r = std::to_chars(buf, buf + sizeof buf, X, form);
    QString s = QString::fromLatin1(buf, int(r.ptr - buf));
    // A product such as -1 * 0 is a negative zero, which to_chars prints with its sign.
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QString RoundTripLocaleText(double X) {
    QString s = RoundTripDotText(X);
    const QChar sep = LocaleDecimalSeparator();
    if (sep != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), sep);
    return s;
}

double ReadParamText(const QString& Text, const QString& Refusal) {
    static const TValueRule Finite =
        DecimalSpec(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    try {
        // The message of EValueRefused is dropped and the caller's Refusal takes its place, so
        // that the text can name a file row or quote the MIF number.
        return ReadNumberValue(Finite, Text, QString());
    } catch (const EValueRefused&) {
        throw ETransformError(Refusal);
    }
}

// Successive calls walk along a line: from " 10 20.5" the first returns 10 and leaves " 20.5" for
// the next. Only a blank or a tab ends a number, so "10,20" is handed to ReadParamText as one
// text.
double TakeNumber(QString& Rest) {
    int i = 0;
    while (i < Rest.size() && Rest.at(i) != QLatin1Char('-') && !Rest.at(i).isDigit())
        ++i;
    int j = i;
    while (j < Rest.size() && Rest.at(j) != QLatin1Char(' ') && Rest.at(j) != QLatin1Char('\t'))
        ++j;
    const QString text = Rest.mid(i, j - i);
    Rest = Rest.mid(j);
    if (text.isEmpty())
        throw ETransformError(QStringLiteral("В строке MIF-файла не хватает числа"));
    return ReadParamText(text, QStringLiteral("Неверное число в MIF-файле: %1").arg(text));
}

namespace {

// The line begins with the keyword as a whole word (case-sensitive, as the GIS writes it).
bool StartsWithKeyword(const QString& Line, const QString& Keyword) {
    // The character behind the keyword is checked too, so that "Rectangle" is not taken for "Rect"
    // with coordinates after it.
    return Line.startsWith(Keyword) &&
           (Line.size() == Keyword.size() || Line.at(Keyword.size()) == QLatin1Char(' ') ||
            Line.at(Keyword.size()) == QLatin1Char('\t'));
}

// Indented option lines that belong to a text object before its angle.
bool IsTextOption(const QString& Trimmed) {
    // Only the beginning is compared, so "Font (" and "Font(" both count.
    for (const char* k : {"Font", "Spacing", "Justify", "Label"})
        if (Trimmed.startsWith(QLatin1String(k)))
            return true;
    return false;
}

} // namespace

QVector<std::array<double, 2>> RoundRectOutline(double x1, double y1, double x2, double y2, double D) {
    // The corners may come in any order; the centres and radii below rely on lx <= hx and ly <=
    // hy.
    const double lx = std::min(x1, x2), hx = std::max(x1, x2), ly = std::min(y1, y2), hy = std::max(y1, y2);
    // Each radius is capped at half its side, so opposite corners cannot overlap: a 10 by 4 box
    // with D = 6 gets rx = 3 and ry = 2.
    const double rx = std::min(std::abs(D) / 2, (hx - lx) / 2), ry = std::min(std::abs(D) / 2, (hy - ly) / 2);
    // A plain rectangle comes here with D = 0 and leaves as its four corners; so does a box
    // without width or height.
    if (rx <= 0 || ry <= 0)
        return {{lx, ly}, {hx, ly}, {hx, hy}, {lx, hy}};
    const int quarter = TMifRewriter::CurveSteps / 4;
    // The centres run counter-clockwise from the lower right, in step with the start angle of -90°
    // for c = 0. Another order would put the arcs on the wrong corners.
    const double centres[4][2] = {{hx - rx, ly + ry}, {hx - rx, hy - ry}, {lx + rx, hy - ry}, {lx + rx, ly + ry}};
    QVector<std::array<double, 2>> ring;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= quarter; ++i) {
            // Both ends of a quarter are included, 19 points each and 76 in all. The straight
            // sides are the segments between the end of one quarter and the start of the next.
            const double t = -std::numbers::pi / 2 + c * std::numbers::pi / 2 + (std::numbers::pi / 2) * i / quarter;
            ring.push_back({centres[c][0] + rx * std::cos(t), centres[c][1] + ry * std::sin(t)});
        }
    return ring;
}

QVector<std::array<double, 2>> EllipseOutline(double x1, double y1, double x2, double y2) {
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, a = std::abs(x2 - x1) / 2, b = std::abs(y2 - y1) / 2;
    QVector<std::array<double, 2>> ring;
    // The last node is at 355°, one step short of the first, so the ring does not repeat its
    // start.
    for (int k = 0; k < TMifRewriter::CurveSteps; ++k) {
        const double t = 2 * std::numbers::pi * k / TMifRewriter::CurveSteps;
        ring.push_back({cx + a * std::cos(t), cy + b * std::sin(t)});
    }
    return ring;
}

TMifRewriter::TMifRewriter(const TTransformParams& Params, std::optional<QString> BoundsClause)
    : FParams(Params), FBounds(std::move(BoundsClause)), FRotates(Params.Rotates()) {
    // Throwing from the constructor lets RewriteFile refuse bad parameters before it opens any
    // file.
    FParams.Validate();
}

QString TMifRewriter::XY(double x, double y) const {
    return RoundTripDotText(FParams.X(x, y)) + QLatin1Char(' ') + RoundTripDotText(FParams.Y(x, y));
}

QString TMifRewriter::Pair(QString& Rest) const {
    // Two statements keep the order: as arguments of one call, the numbers could be taken in
    // either order and x and y swapped.
    const double x = TakeNumber(Rest);
    const double y = TakeNumber(Rest);
    return XY(x, y);
}

// Ring is in source coordinates; the transformation happens here, node by node. The count line
// must match the number of node lines after it.
QStringList TMifRewriter::Region(const QVector<std::array<double, 2>>& Ring) const {
    QStringList out{QStringLiteral("Region  1"), QStringLiteral("  ") + QString::number(Ring.size())};
    for (const auto& p : Ring)
        out << XY(p[0], p[1]);
    return out;
}

QStringList TMifRewriter::ArcPolyline(double x1, double y1, double x2, double y2, double From, double To) const {
    // Angles are directions from the centre of the arc's ellipse, as the GIS draws arcs.
    const double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, a = std::abs(x2 - x1) / 2, b = std::abs(y2 - y1) / 2;
    // From 350 to 10 the difference is -340, and adding 360 gives a sweep of 20. Equal angles give
    // a full turn, not an empty arc.
    double sweep = std::fmod(To - From, 360.0);
    if (sweep <= 0)
        sweep += 360;
    // One segment per 5 degrees: a quarter gives 18 segments and 19 nodes. Very short arcs still
    // get two.
    const int steps = std::max(2, int(std::ceil(CurveSteps * sweep / 360)));
    QStringList out{QStringLiteral("Pline ") + QString::number(steps + 1)};
    for (int k = 0; k <= steps; ++k) {
        const double t = (From + sweep * k / steps) * std::numbers::pi / 180;
        const double ct = std::cos(t), st = std::sin(t);
        // Distance from the centre to the ellipse in direction t. With a = 2, b = 1 and 45° it is
        // about 1.265, the point (0.894, 0.894) on the 45° line; a * cos and b * sin would give
        // (1.414, 0.707), another direction. A flat box puts all nodes on the centre.
        const double r = a > 0 && b > 0 ? a * b / std::hypot(b * ct, a * st) : 0;
        out << XY(cx + r * ct, cy + r * st);
    }
    return out;
}

QStringList TMifRewriter::Line(const QString& Text) {
    if (Text.isEmpty())
        return {Text};
    switch (FState) {
    case 1:
        FState = 2;
        return {Text};
    case 2: {
        QString rest = Text;
        // Declarators of one declaration are evaluated left to right, so the numbers are taken in
        // file order.
        const double x1 = TakeNumber(rest), y1 = TakeNumber(rest), x2 = TakeNumber(rest), y2 = TakeNumber(rest);
        if (!FRotates) {
            FState = 0;
            return {QStringLiteral("    ") + XY(x1, y1) + QLatin1Char(' ') + XY(x2, y2)};
        }
        // A turned text keeps its size and turns about its first corner; the angle follows.
        const double w = (x2 - x1) * FParams.M, h = (y2 - y1) * FParams.M;
        // Only the first corner is transformed; the second is set off from it by the scaled width
        // and height. At 90° and scale 2 about 0, the box (0, 0)-(10, 2) becomes (0, 0)-(20, 4),
        // whereas transforming both corners would give (-4, 20) and another shape of box.
        const double nx = FParams.X(x1, y1), ny = FParams.Y(x1, y1);
        FState = 3;
        return {QStringLiteral("    ") + RoundTripDotText(nx) + QLatin1Char(' ') + RoundTripDotText(ny) + QLatin1Char(' ') +
                RoundTripDotText(nx + w) + QLatin1Char(' ') + RoundTripDotText(ny + h)};
    }
    case 3: {
        const QString trimmed = Text.trimmed();
        if (Text.at(0).isSpace() && IsTextOption(trimmed))
            return {Text};
        // Reset before the line is looked at, so that the recursive call below treats it as an
        // ordinary line.
        FState = 0;
        if (Text.at(0).isSpace() && StartsWithKeyword(trimmed, QStringLiteral("Angle"))) {
            QString rest = trimmed.mid(5);
            // The text's own angle and the turn add up: 350 and 30 make 380, written as 20.
            const double a = TakeNumber(rest) + FParams.Angle;
            return {QStringLiteral("    Angle ") + RoundTripDotText(std::fmod(a, 360.0))};
        }
        // The text had no angle line, so one is inserted with the turn alone. The line in hand may
        // already start the next object and is therefore processed anew.
        QStringList out{QStringLiteral("    Angle ") + RoundTripDotText(std::fmod(FParams.Angle, 360.0))};
        out << Line(Text);
        return out;
    }
    case 5: {
        FState = 0;
        QString rest = Text;
        const double from = TakeNumber(rest), to = TakeNumber(rest);
        return ArcPolyline(FArcBox[0], FArcBox[1], FArcBox[2], FArcBox[3], from, to);
    }
    default:
        break;
    }
    QString line = Text;
    // Without a "Bounds" the clause is appended after a blank; otherwise everything from that word
    // to the end of the line is replaced.
    if (line.contains(QLatin1String("CoordSys NonEarth")) && FBounds) {
        const int at = line.indexOf(QLatin1String("Bounds"));
        line = (at < 0 ? line + QLatin1Char(' ') : line.left(at)) + *FBounds;
    }
    const QChar first = line.at(0);
    // A number in the first column marks a node. Count lines such as "  5" begin with blanks and
    // pass through unchanged.
    if (first == QLatin1Char('-') || first.isDigit()) {
        QString rest = line;
        return {Pair(rest)};
    }
    const auto four = [&](QString& rest, double (&v)[4]) {
        for (double& x : v)
            x = TakeNumber(rest);
    };
    if (StartsWithKeyword(line, QStringLiteral("Point"))) {
        QString rest = line.mid(5);
        return {QStringLiteral("Point ") + Pair(rest)};
    }
    if (StartsWithKeyword(line, QStringLiteral("Line"))) {
        QString rest = line.mid(4);
        double v[4];
        four(rest, v);
        return {QStringLiteral("Line ") + XY(v[0], v[1]) + QLatin1Char(' ') + XY(v[2], v[3])};
    }
    if (StartsWithKeyword(line, QStringLiteral("Arc"))) {
        QString rest = line.mid(3);
        double v[4];
        four(rest, v);
        // Without a turn the arc keeps its angles, so whatever follows the box is copied as read.
        if (!FRotates)
            return {QStringLiteral("Arc ") + XY(v[0], v[1]) + QLatin1Char(' ') + XY(v[2], v[3]) + rest};
        if (!rest.trimmed().isEmpty()) {
            const double from = TakeNumber(rest), to = TakeNumber(rest);
            return ArcPolyline(v[0], v[1], v[2], v[3], from, to);
        }
        // The angles are on the next line. The box is kept in source coordinates, because
        // ArcPolyline transforms the nodes itself, and nothing is written until they arrive.
        FArcBox = {v[0], v[1], v[2], v[3]};
        FState = 5;
        return {};
    }
    for (const char* k : {"Ellipse", "Rect"}) {
        const QString keyword = QLatin1String(k);
        if (StartsWithKeyword(line, keyword)) {
            QString rest = line.mid(keyword.size());
            double v[4];
            four(rest, v);
            // Two corners describe only a box parallel to the axes, so they suffice while nothing
            // turns; otherwise the outline becomes a region.
            if (!FRotates)
                return {keyword + QLatin1Char(' ') + XY(v[0], v[1]) + QLatin1Char(' ') + XY(v[2], v[3])};
            return Region(keyword == QLatin1String("Rect") ? RoundRectOutline(v[0], v[1], v[2], v[3], 0)
                                                            : EllipseOutline(v[0], v[1], v[2], v[3]));
        }
    }
    if (StartsWithKeyword(line, QStringLiteral("Roundrect"))) {
        QString rest = line.mid(9);
        double v[4];
        four(rest, v);
        // The corner diameter follows the line's box; it scales with the objects.
        double diameter = 0;
        const bool hasDiameter = !rest.trimmed().isEmpty();
        if (hasDiameter) {
            QString r = rest;
            diameter = TakeNumber(r);
        }
        if (!FRotates)
            return {QStringLiteral("Roundrect ") + XY(v[0], v[1]) + QLatin1Char(' ') + XY(v[2], v[3]) +
                    (hasDiameter ? QLatin1Char(' ') + RoundTripDotText(diameter * FParams.M) : QString())};
        // The diameter goes in unscaled: Region scales every node, and multiplying by M here as
        // well would apply the scale twice.
        return Region(RoundRectOutline(v[0], v[1], v[2], v[3], diameter));
    }
    if (StartsWithKeyword(line, QStringLiteral("Text"))) {
        FState = 1;
        return {line};
    }
    // The centre of a polyline or region moves with it.
    if (first.isSpace() && StartsWithKeyword(line.trimmed(), QStringLiteral("Center"))) {
        QString rest = line.trimmed().mid(6);
        return {QStringLiteral("    Center ") + Pair(rest)};
    }
    return {line};
}

QStringList TMifRewriter::Finish() {
    // A text that ends the file may still lack its angle line, which is supplied. In states 1, 2
    // and 5 data of the object itself is missing, so the file is refused.
    const int state = FState;
    FState = 0;
    if (state == 3)
        return {QStringLiteral("    Angle ") + RoundTripDotText(std::fmod(FParams.Angle, 360.0))};
    if (state == 1 || state == 2 || state == 5)
        throw ETransformError(QStringLiteral("MIF-файл оборван на описании объекта."));
    return {};
}

void TMifRewriter::RewriteFile(const QString& Source, const QString& Target, const TTransformParams& Params,
                               std::optional<QString> BoundsClause) {
    TMifRewriter rewriter(Params, std::move(BoundsClause));
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        throw ETransformError(QStringLiteral("Не удалось открыть файл %1.").arg(QDir::toNativeSeparators(Source)));
    // The whole text first: the target is replaced only once all of it is written.
    QByteArray out;
    // Lines are handled as Latin-1 so that every byte of Windows-1251 text comes back unchanged.
    const auto write = [&](const QStringList& Lines) {
        for (const QString& l : Lines)
            out += l.toLatin1() + "\r\n";
    };
    while (!in.atEnd()) {
        // Line ends of either kind are stripped, since write puts its own CR LF after each line.
        QByteArray raw = in.readLine();
        while (raw.endsWith('\n') || raw.endsWith('\r'))
            raw.chop(1);
        write(rewriter.Line(QString::fromLatin1(raw)));
    }
    write(rewriter.Finish());
    if (const QString error = SaveFileWhole(Target, out); !error.isEmpty())
        throw ETransformError(
            QStringLiteral("Не удалось записать файл %1: %2.").arg(QDir::toNativeSeparators(Target), error));
}

// --- Names

QString NextFreeTablePath(const QString& P) {
    const QFileInfo fi(P);
    const QDir dir = fi.absoluteDir();
    // Nothing is reserved: until the caller creates the file, a second call returns the same name.
    // With Roads_1.tab present the answer is Roads_2.tab, and inner dots stay, a.b.tab giving
    // a.b_1.tab.
    for (int n = 1;; ++n) {
        const QString candidate = dir.absoluteFilePath(fi.completeBaseName() + QStringLiteral("_%1.tab").arg(n));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

