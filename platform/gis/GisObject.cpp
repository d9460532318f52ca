/*
 * Turns pens, brushes, symbols and fonts into clause texts and back, and answers questions about a
 * map object: its style clauses, its extent, its node count and whether it lies within given
 * bounds. Each clause has one parser that works on a token stream and consumes just that clause,
 * so several can follow one another; the QString overloads run the same parser through Whole,
 * which also demands the end of the text. Ranges are checked on parsing alone: the writers put out
 * the fields as they stand. A parsed value or a point out of range ends in EGisRefused.
 */
#include "GisObject.h"

#include "GisInterfaces.h"
#include "GisLexer.h"
#include "GisValue.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Inner quotes are doubled, so A"B becomes "A""B" and the name cannot end the string early.
QString Quoted(const QString& s) {
    QString r = s;
    r.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

int IntItem(GisTokenStream& s, const QString& what) {
    const int start = s.Position();
    const double v = s.ExpectNumber(what);
    // 12.0 passes and 12.5 does not. NaN fails the first test, since it equals nothing, and
    // infinity the second, so the cast to int below never meets a value it cannot hold.
    if (v != std::floor(v) || std::abs(v) > std::numeric_limits<int>::max()) {
        // Goes back to the start of the item, because ExpectNumber has already consumed it and
        // Fail should work from the offending number.
        s.Rewind(start);
        s.Fail(what);
    }
    return int(v);
}

[[noreturn]] void Bad(const QString& what, double value) {
    throw EGisRefused(QStringLiteral("Недопустимое значение: %1 %2.").arg(what, GisNumberText(value)));
}

// Accepts 0 to 16777215; -1 passes only where the caller allows a transparent background, which
// pens, symbols and foreground colours do not.
int Color(GisTokenStream& s, bool transparentAllowed) {
    const int c = IntItem(s, QStringLiteral("цвет"));
    if ((c < 0 || c > 0xFFFFFF) && !(transparentAllowed && c == -1))
        Bad(QStringLiteral("цвет"), c);
    return c;
}

void Open(GisTokenStream& s, const QString& keyword) {
    s.ExpectKeyword(keyword);
    s.ExpectPunct(QStringLiteral("("));
}

void Comma(GisTokenStream& s) {
    s.ExpectPunct(QStringLiteral(","));
}

// The type of the parse parameter picks the token stream overload from each pair of parsers, which
// is why callers spell out T. Anything left after the clause is refused here, while the stream
// overloads leave it for their caller.
template <class T> T Whole(const QString& text, T (*parse)(GisTokenStream&)) {
    GisTokenStream s(text);
    T r = parse(s);
    s.ExpectEnd();
    return r;
}

} // namespace

QString PenClause(const GisPen& p) {
    return QStringLiteral("Pen (%1,%2,%3)").arg(p.width).arg(p.pattern).arg(p.color);
}

QString BrushClause(const GisBrush& b) {
    // A clause parsed as "Brush (2,0,-1)" is therefore written back as "Brush (2,0)"; both read as
    // the same brush.
    if (b.backColor == -1)
        return QStringLiteral("Brush (%1,%2)").arg(b.pattern).arg(b.foreColor);
    return QStringLiteral("Brush (%1,%2,%3)").arg(b.pattern).arg(b.foreColor).arg(b.backColor);
}

QString SymbolClause(const GisSymbol& s) {
    // The bitmap name is tested first, so it decides the form even when a font name is set as
    // well.
    if (!s.bitmapName.isEmpty())
        return QStringLiteral("Symbol (%1,%2,%3,%4)")
            .arg(Quoted(s.bitmapName))
            .arg(s.color)
            .arg(s.size)
            .arg(s.customStyle);
    if (!s.fontName.isEmpty())
        return QStringLiteral("Symbol (%1,%2,%3,%4,%5,%6)")
            .arg(s.shape)
            .arg(s.color)
            .arg(s.size)
            .arg(Quoted(s.fontName))
            .arg(s.fontStyle)
            .arg(GisNumberText(s.rotation));
    return QStringLiteral("Symbol (%1,%2,%3)").arg(s.shape).arg(s.color).arg(s.size);
}

QString FontClause(const GisFont& f) {
    QString r =
        QStringLiteral("Font (%1,%2,%3,%4").arg(Quoted(f.name)).arg(f.style).arg(f.size).arg(f.foreColor);
    if (f.backColor != -1)
        r += QLatin1Char(',') + QString::number(f.backColor);
    return r + QLatin1Char(')');
}

GisPen ParsePenClause(GisTokenStream& s) {
    GisPen p;
    Open(s, QStringLiteral("Pen"));
    // Widths are pixels 0..7 or points coded from 11 up.
    p.width = IntItem(s, QStringLiteral("толщина линии"));
    if (p.width < 0 || (p.width > 7 && p.width < 11) || p.width > 2047)
        Bad(QStringLiteral("толщина линии"), p.width);
    Comma(s);
    p.pattern = IntItem(s, QStringLiteral("тип линии"));
    if (p.pattern < 1 || p.pattern > 118)
        Bad(QStringLiteral("тип линии"), p.pattern);
    Comma(s);
    p.color = Color(s, false);
    s.ExpectPunct(QStringLiteral(")"));
    return p;
}

GisBrush ParseBrushClause(GisTokenStream& s) {
    GisBrush b;
    Open(s, QStringLiteral("Brush"));
    b.pattern = IntItem(s, QStringLiteral("тип штриховки"));
    // Patterns 9 to 11 fall in a gap: 8 and 12 are accepted, 10 is refused.
    if (b.pattern < 1 || (b.pattern > 8 && b.pattern < 12) || b.pattern > 71)
        Bad(QStringLiteral("тип штриховки"), b.pattern);
    Comma(s);
    b.foreColor = Color(s, false);
    b.backColor = -1;
    if (s.AcceptPunct(QStringLiteral(",")))
        b.backColor = Color(s, true);
    s.ExpectPunct(QStringLiteral(")"));
    return b;
}

GisSymbol ParseSymbolClause(GisTokenStream& s) {
    GisSymbol r;
    Open(s, QStringLiteral("Symbol"));
    // Both forms of the clause share this check, but it stands at a different item in each, so it
    // is called where the size is due.
    const auto size = [&] {
        r.size = IntItem(s, QStringLiteral("размер символа"));
        if (r.size < 1 || r.size > 48)
            Bad(QStringLiteral("размер символа"), r.size);
    };
    // The first item tells the forms apart: a string begins a bitmap symbol, a number a built-in
    // or font symbol.
    if (s.Peek().kind == GisTokenKind::String) {
        r.bitmapName = s.ExpectString(QStringLiteral("имя файла символа"));
        // The writer picks the form by whether the name is empty, so a blank name is refused; the
        // trimming serves the test only and the name is kept as written.
        if (r.bitmapName.trimmed().isEmpty())
            throw EGisRefused(QStringLiteral("Не задано имя файла символа."));
        Comma(s);
        r.color = Color(s, false);
        Comma(s);
        size();
        Comma(s);
        r.customStyle = IntItem(s, QStringLiteral("стиль символа"));
        if (r.customStyle < 0)
            Bad(QStringLiteral("стиль символа"), r.customStyle);
    } else {
        r.shape = IntItem(s, QStringLiteral("код символа"));
        Comma(s);
        r.color = Color(s, false);
        Comma(s);
        size();
        if (s.AcceptPunct(QStringLiteral(","))) {
            r.fontName = s.ExpectString(QStringLiteral("имя шрифта"));
            if (r.fontName.trimmed().isEmpty())
                throw EGisRefused(QStringLiteral("Не задано имя шрифта."));
            Comma(s);
            r.fontStyle = IntItem(s, QStringLiteral("стиль символа"));
            if (r.fontStyle < 0)
                Bad(QStringLiteral("стиль символа"), r.fontStyle);
            Comma(s);
            r.rotation = s.ExpectNumber(QStringLiteral("угол поворота"));
            // The shape is checked this late because its range depends on whether a font follows:
            // "Symbol (100,0,12)" is refused, while the same shape with a font name, style and
            // angle after it is accepted.
            if (r.shape < 31 || r.shape > 255)
                Bad(QStringLiteral("код символа"), r.shape);
        } else if (r.shape < 31 || r.shape > 67) {
            // The built-in set has the codes 31 (blank) to 67.
            Bad(QStringLiteral("код символа"), r.shape);
        }
    }
    s.ExpectPunct(QStringLiteral(")"));
    return r;
}

GisFont ParseFontClause(GisTokenStream& s) {
    GisFont f;
    Open(s, QStringLiteral("Font"));
    f.name = s.ExpectString(QStringLiteral("имя шрифта"));
    if (f.name.trimmed().isEmpty())
        throw EGisRefused(QStringLiteral("Не задано имя шрифта."));
    Comma(s);
    f.style = IntItem(s, QStringLiteral("стиль шрифта"));
    if (f.style < 0)
        Bad(QStringLiteral("стиль шрифта"), f.style);
    Comma(s);
    f.size = IntItem(s, QStringLiteral("размер шрифта"));
    if (f.size < 0 || f.size > 999)
        Bad(QStringLiteral("размер шрифта"), f.size);
    Comma(s);
    f.foreColor = Color(s, false);
    f.backColor = -1;
    if (s.AcceptPunct(QStringLiteral(",")))
        f.backColor = Color(s, true);
    s.ExpectPunct(QStringLiteral(")"));
    return f;
}

GisPen ParsePenClause(const QString& text) {
    return Whole<GisPen>(text, &ParsePenClause);
}
GisBrush ParseBrushClause(const QString& text) {
    return Whole<GisBrush>(text, &ParseBrushClause);
}
GisSymbol ParseSymbolClause(const QString& text) {
    return Whole<GisSymbol>(text, &ParseSymbolClause);
}
GisFont ParseFontClause(const QString& text) {
    return Whole<GisFont>(text, &ParseFontClause);
}

// An object without a style of its own answers with the default one, so a point with no symbol
// gives "Symbol (35,0,12)" and a line with no pen "Pen (1,2,0)".
QString GisObject::StyleClause2() const {
    switch (type) {
    case GisObjectType::Point:
    case GisObjectType::MultiPoint:
        return SymbolClause(symbol.value_or(GisSymbol()));
    case GisObjectType::Text:
        return FontClause(font.value_or(GisFont()));
    case GisObjectType::Collection:
        return QString();
    default:
        return PenClause(pen.value_or(GisPen()));
    }
}

// The four closed shapes always give a clause, "Brush (2,16777215)" when no brush is set.
QString GisObject::StyleClause3() const {
    switch (type) {
    case GisObjectType::Region:
    case GisObjectType::Rect:
    case GisObjectType::RoundRect:
    case GisObjectType::Ellipse:
        return BrushClause(brush.value_or(GisBrush()));
    default:
        return QString();
    }
}

namespace {

// The fewest significant digits, from 15, that read back as v; as QString::number writes them.
QString ShortestText(double v) {
    QString t;
    for (int digits = 15; digits <= 17; ++digits) {
        t = QString::number(v, 'g', digits);
        // Infinity and NaN stop at the first pass, as more digits would not help and NaN never
        // equals itself. Otherwise 0.1 is done at 15 digits, while 0.1 + 0.2 needs all 17:
        // 0.30000000000000004.
        if (!std::isfinite(v) || t.toDouble() == v)
            break;
    }
    return t;
}

} // namespace

QString GisExactNumberText(double v) {
    // The comparison also holds for negative zero, which so prints as "0" without its sign.
    return v == 0 ? QStringLiteral("0") : ShortestText(v).replace(QLatin1Char('e'), QLatin1Char('E'));
}

void GisCheckPointInBounds(GisXY p, GisXY lo, GisXY hi, const QString& table, int row) {
    // Not a number is within no bounds: both comparisons are false for it.
    const bool xIn = p.x >= lo.x && p.x <= hi.x, yIn = p.y >= lo.y && p.y <= hi.y;
    if (xIn && yIn)
        return;
    // When both coordinates are out, X is the one reported.
    const bool isX = !xIn;
    // The value as received, however far out (a typing error of -1.8e308 is told as such),
    // with the digits that tell it from a bound it lies just beyond.
    const auto text = [](double v) { return ShortestText(v); };
    // All texts go into one arg call, which fills the places in a single pass, so a table name
    // that contains something like %3 is left as it is.
    throw EGisRefused(
        QStringLiteral("Объект строки %1 таблицы %2 вне границ таблицы: %3 = %4 (допустимо от %5 до %6).")
            .arg(QString::number(row), table, isX ? QStringLiteral("X") : QStringLiteral("Y"),
                 text(isX ? p.x : p.y), text(isX ? lo.x : lo.y), text(isX ? hi.x : hi.y)));
}

// Stops at the first point out of bounds. The explicit centroid is checked separately, since
// ForEachPlacingPoint visits only the nodes or the box corners.
void GisCheckObjectInBounds(const GisObject& o, GisXY lo, GisXY hi, const QString& table, int row) {
    const auto check = [&](GisXY p) { GisCheckPointInBounds(p, lo, hi, table, row); };
    o.ForEachPlacingPoint(check);
    if (o.center)
        check(*o.center);
}

void GisObject::Bounds(GisXY& min, GisXY& max) const {
    switch (type) {
    case GisObjectType::Arc:
    case GisObjectType::Ellipse:
    case GisObjectType::Rect:
    case GisObjectType::RoundRect:
    case GisObjectType::Text:
    case GisObjectType::Frame:
        // The two corners may be stored in either order, so they are sorted per axis: (5,1) and
        // (2,4) give (2,1) and (5,4).
        min = {std::min(boxMin.x, boxMax.x), std::min(boxMin.y, boxMax.y)};
        max = {std::max(boxMin.x, boxMax.x), std::max(boxMin.y, boxMax.y)};
        return;
    default:
        break;
    }
    bool any = false;
    for (const auto& part : parts)
        for (const GisXY& p : part) {
            if (!any) {
                // The first node seeds both corners; starting from zero would pull the origin into
                // the extent of an object far from it.
                min = max = p;
                any = true;
                continue;
            }
            min = {std::min(min.x, p.x), std::min(min.y, p.y)};
            max = {std::max(max.x, p.x), std::max(max.y, p.y)};
        }
    // An object with no nodes gets an empty extent at (0,0), so the outputs are set in every case.
    if (!any)
        min = max = GisXY();
}

// Counts the stored nodes only: a square region counts 4, as its polygon is kept open, and a shape
// held just as a box counts 0.
int GisObject::NodeCount() const {
    int n = 0;
    for (const auto& part : parts)
        n += int(part.size());
    return n;
}
