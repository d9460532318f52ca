// Styles, text boxes, and the objects of the engine as OGR geometries: what the TAB reader and writer
// hand the driver and get from it.

#include "GisFilesInternal.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <ogr_geometry.h>
#include <optional>

namespace GisFilesInternal {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// Styles as OGR feature style strings, which the driver turns into the file's own styles

namespace {

QString Hex(int rgb) {
    return QStringLiteral("#%1").arg(uint(rgb) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

int FromHex(const QString& v) {
    QString h = v.startsWith(QLatin1Char('#')) ? v.mid(1) : v;
    if (h.size() > 6)
        h.truncate(6);
    return int(h.toUInt(nullptr, 16));
}

QString Quote(QString s) {
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString PenStyle(const GisPen& p) {
    // Widths above 10 are points coded as 10 + tenths of a point.
    const QString width = p.width > 10 ? GisNumberText((p.width - 10) / 10.0) + QLatin1String("pt")
                                       : QString::number(std::max(p.width, 1)) + QLatin1String("px");
    return QStringLiteral("PEN(w:%1,c:%2,id:\"mapinfo-pen-%3,ogr-pen-0\")")
        .arg(width, Hex(p.color))
        .arg(p.pattern);
}

QString BrushStyle(const GisBrush& b) {
    const QString back = b.backColor < 0 ? QString() : QStringLiteral(",bc:") + Hex(b.backColor);
    return QStringLiteral("BRUSH(fc:%1%2,id:\"mapinfo-brush-%3,ogr-brush-0\")")
        .arg(Hex(b.foreColor), back)
        .arg(b.pattern);
}

QString SymbolStyle(const GisSymbol& s) {
    if (!s.bitmapName.isEmpty())
        return QStringLiteral("SYMBOL(c:%1,s:%2pt,id:\"mapinfo-custom-sym-%3-%4,ogr-sym-9\")")
            .arg(Hex(s.color))
            .arg(s.size)
            .arg(s.customStyle)
            .arg(s.bitmapName);
    if (!s.fontName.isEmpty()) {
        QString outline;
        if (s.fontStyle & 16)
            outline = QStringLiteral(",o:#000000");
        else if (s.fontStyle & 256)
            outline = QStringLiteral(",o:#ffffff");
        return QStringLiteral("SYMBOL(a:%1,c:%2,s:%3pt,id:\"font-sym-%4,ogr-sym-9\"%5,f:%6)")
            .arg(GisNumberText(s.rotation), Hex(s.color))
            .arg(s.size)
            .arg(s.shape)
            .arg(outline, Quote(s.fontName));
    }
    return QStringLiteral("SYMBOL(c:%1,s:%2pt,id:\"mapinfo-sym-%3,ogr-sym-9\")")
        .arg(Hex(s.color))
        .arg(s.size)
        .arg(s.shape);
}

// The driver stores a text's height as the label size over 0.69 and makes its width 0.6 of the
// height per character; the box of the object follows from those and the angle.
constexpr double kLabelRatio = 0.69;
constexpr double kCharWidth = 0.6;

QString LabelStyle(const GisObject& o, double height) {
    const GisFont f = o.font.value_or(GisFont{});
    QString extra;
    if (f.backColor >= 0 && !(f.style & 256))
        extra += QStringLiteral(",b:") + Hex(f.backColor);
    if (f.style & 256)
        extra += QStringLiteral(",o:") + Hex(f.backColor >= 0 ? f.backColor : 0xFFFFFF);
    if (f.style & 32)
        extra += QStringLiteral(",h:#808080");
    if (f.style & 1)
        extra += QStringLiteral(",bo:1");
    if (f.style & 2)
        extra += QStringLiteral(",it:1");
    if (f.style & 4)
        extra += QStringLiteral(",un:1");
    return QStringLiteral("LABEL(t:%1,a:%2,s:%3g,c:%4%5,f:%6)")
        .arg(Quote(o.text), GisNumberText(o.textAngle), QString::number(height * kLabelRatio, 'g', 17),
             Hex(f.foreColor), extra, Quote(f.name));
}

using StyleParams = QHash<QString, QString>;

// "PEN(w:1px,c:#000000,id:\"mapinfo-pen-2,ogr-pen-0\");BRUSH(…)": tool name and parameters,
// quoted values with \" and \\ escapes.
QVector<std::pair<QString, StyleParams>> SplitStyle(const QString& s) {
    QVector<std::pair<QString, StyleParams>> tools;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        while (i < n && (s.at(i) == QLatin1Char(';') || s.at(i).isSpace()))
            ++i;
        const int open = s.indexOf(QLatin1Char('('), i);
        if (open < 0)
            break;
        std::pair<QString, StyleParams> tool;
        tool.first = s.mid(i, open - i).trimmed().toUpper();
        i = open + 1;
        while (i < n && s.at(i) != QLatin1Char(')')) {
            const int colon = s.indexOf(QLatin1Char(':'), i);
            if (colon < 0)
                return tools;
            const QString key = s.mid(i, colon - i).trimmed().toLower();
            i = colon + 1;
            QString value;
            if (i < n && s.at(i) == QLatin1Char('"')) {
                ++i;
                while (i < n && s.at(i) != QLatin1Char('"')) {
                    if (s.at(i) == QLatin1Char('\\') && i + 1 < n &&
                        (s.at(i + 1) == QLatin1Char('"') || s.at(i + 1) == QLatin1Char('\\')))
                        ++i;
                    value += s.at(i++);
                }
                ++i;
            } else {
                while (i < n && s.at(i) != QLatin1Char(',') && s.at(i) != QLatin1Char(')'))
                    value += s.at(i++);
            }
            tool.second.insert(key, value.trimmed());
            if (i < n && s.at(i) == QLatin1Char(','))
                ++i;
        }
        ++i;
        tools.push_back(tool);
    }
    return tools;
}

// "3px" → 3, "12pt" → points coded as the GIS codes them.
int PenWidth(const QString& w) {
    if (w.endsWith(QLatin1String("pt"), Qt::CaseInsensitive)) {
        const double pt = w.chopped(2).toDouble();
        return pt > 0 ? int(std::lround(10 + pt * 10)) : 1;
    }
    QString v = w;
    if (v.endsWith(QLatin1String("px"), Qt::CaseInsensitive))
        v.chop(2);
    return std::max(1, int(std::lround(v.toDouble())));
}

int IdNumber(const QString& id, const QString& prefix) {
    const int at = id.indexOf(prefix);
    if (at < 0)
        return -1;
    return id.mid(at + prefix.size()).section(QLatin1Char(','), 0, 0).toInt();
}

} // namespace

QString DriverStyleText(const QByteArray& style, Recoder* fontNames) {
    QString out;
    qsizetype copied = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < style.size(); ++i) {
        const char c = style.at(i);
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            continue;
        }
        if (c != 'f' || i == 0 || (style.at(i - 1) != '(' && style.at(i - 1) != ',') ||
            !QByteArrayView(style).sliced(i).startsWith("f:\""))
            continue;
        // The name runs to the quote that ends its tool: the driver gives it last, unescaped.
        const qsizetype open = i + 3;
        qsizetype close = open;
        for (; (close = style.indexOf("\")", close)) >= 0; ++close)
            if (close + 2 == style.size() || style.at(close + 2) == ';')
                break;
        if (close < 0)
            break;
        const QByteArray name = style.mid(open, close - open);
        out += QString::fromUtf8(style.mid(copied, i - copied)) + QStringLiteral("f:") +
               Quote(fontNames ? fontNames->Decode(name) : QString::fromUtf8(name));
        copied = close + 1;
        i = close;
    }
    return out + QString::fromUtf8(style.mid(copied));
}

ParsedStyle ParseStyle(const QString& style) {
    ParsedStyle r;
    for (const auto& [tool, p] : SplitStyle(style)) {
        if (tool == QLatin1String("PEN")) {
            GisPen pen;
            pen.width = PenWidth(p.value(QStringLiteral("w"), QStringLiteral("1px")));
            pen.color = FromHex(p.value(QStringLiteral("c"), QStringLiteral("#000000")));
            const int id = IdNumber(p.value(QStringLiteral("id")), QStringLiteral("mapinfo-pen-"));
            pen.pattern = id > 0 ? id : 2;
            r.pen = pen;
        } else if (tool == QLatin1String("BRUSH")) {
            GisBrush b;
            b.foreColor = FromHex(p.value(QStringLiteral("fc"), QStringLiteral("#000000")));
            b.backColor = p.contains(QStringLiteral("bc")) ? FromHex(p.value(QStringLiteral("bc"))) : -1;
            const int id = IdNumber(p.value(QStringLiteral("id")), QStringLiteral("mapinfo-brush-"));
            b.pattern = id > 0 ? id : 2;
            r.brush = b;
        } else if (tool == QLatin1String("SYMBOL")) {
            GisSymbol s;
            s.color = FromHex(p.value(QStringLiteral("c"), QStringLiteral("#000000")));
            QString size = p.value(QStringLiteral("s"), QStringLiteral("12pt"));
            size.remove(QRegularExpression(QStringLiteral("[a-z]+$")));
            s.size = int(std::lround(size.toDouble()));
            const QString id = p.value(QStringLiteral("id"));
            if (id.contains(QLatin1String("mapinfo-custom-sym-"))) {
                const QString rest = id.mid(id.indexOf(QLatin1String("mapinfo-custom-sym-")) + 19);
                s.customStyle = rest.section(QLatin1Char('-'), 0, 0).toInt();
                s.bitmapName = rest.section(QLatin1Char('-'), 1).section(QLatin1Char(','), 0, 0);
                if (!p.contains(QStringLiteral("c")))
                    s.color = 0;
            } else if (id.contains(QLatin1String("font-sym-"))) {
                s.shape = IdNumber(id, QStringLiteral("font-sym-"));
                s.fontName = p.value(QStringLiteral("f"));
                s.rotation = p.value(QStringLiteral("a")).toDouble();
                const QString o = p.value(QStringLiteral("o")).toLower();
                if (o == QLatin1String("#000000"))
                    s.fontStyle = 16;
                else if (!o.isEmpty())
                    s.fontStyle = 256;
            } else {
                const int shape = IdNumber(id, QStringLiteral("mapinfo-sym-"));
                s.shape = shape > 0 ? shape : 35;
            }
            r.symbol = s;
        } else if (tool == QLatin1String("LABEL")) {
            r.label = true;
            r.text = p.value(QStringLiteral("t"));
            r.angle = p.value(QStringLiteral("a")).toDouble();
            QString size = p.value(QStringLiteral("s"));
            size.remove(QRegularExpression(QStringLiteral("[a-z]+$")));
            r.size = size.toDouble();
            r.font.name = p.value(QStringLiteral("f"), QStringLiteral("Arial"));
            r.font.size = 0;
            r.font.foreColor = FromHex(p.value(QStringLiteral("c"), QStringLiteral("#000000")));
            int style = 0;
            if (p.value(QStringLiteral("bo")) == QLatin1String("1"))
                style |= 1;
            if (p.value(QStringLiteral("it")) == QLatin1String("1"))
                style |= 2;
            if (p.value(QStringLiteral("un")) == QLatin1String("1"))
                style |= 4;
            if (p.contains(QStringLiteral("h")))
                style |= 32;
            if (p.contains(QStringLiteral("o"))) {
                style |= 256;
                r.font.backColor = FromHex(p.value(QStringLiteral("o")));
            } else if (p.contains(QStringLiteral("b"))) {
                r.font.backColor = FromHex(p.value(QStringLiteral("b")));
            }
            r.font.style = style;
        }
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Tool definitions in a .map. Its header (at 0x100) gives the first tool block; each block is a
// kind (5), the bytes of definitions it holds and the next block, then whole definitions, each a
// kind byte (1 pen, 2 brush, 3 font, 4 symbol) and a count of uses. A pen has then its width in
// pixels, pattern, width in points (tenths; above 255 the pixel byte holds 8 + the high bits) and
// red, green, blue.

namespace {

constexpr qsizetype kMapHeaderAt = 0x100, kMapBlockSizeAt = 0x106, kMapFirstToolBlockAt = 0x138;
constexpr quint32 kMapMagic = 42424242u;
constexpr int kToolBlock = 5, kToolBlockHeader = 8;
constexpr int kPenPixelAt = 5, kPenPatternAt = 6, kPenPointAt = 7, kPenColorAt = 8;
constexpr int kMaxPointTenths = 2037; // 203.7 points, the GIS's width 2047

int ToolLength(int kind) {
    switch (kind) {
    case 1:
        return 11;
    case 2:
    case 4:
        return 13;
    case 3:
        return 37;
    default:
        return 0;
    }
}

} // namespace

bool ForEachToolDefinition(char* map, qsizetype size, const std::function<void(char*)>& visit) {
    if (size < kMapFirstToolBlockAt + 4 || Le32(map + kMapHeaderAt) != kMapMagic)
        return false;
    const int blockSize = Le16(map + kMapBlockSizeAt);
    if (blockSize <= kToolBlockHeader)
        return false;
    qsizetype block = qsizetype(Le32(map + kMapFirstToolBlockAt));
    // A chain longer than the file has blocks goes round.
    for (qsizetype blocks = 0; block != 0; ++blocks) {
        if (blocks > size / blockSize || block <= kMapHeaderAt || block > size - kToolBlockHeader ||
            Le16(map + block) != kToolBlock)
            return false;
        const int used = Le16(map + block + 2);
        const qsizetype end = block + kToolBlockHeader + used;
        if (kToolBlockHeader + used > blockSize || end > size)
            return false;
        for (qsizetype at = block + kToolBlockHeader; at < end;) {
            const int kind = static_cast<unsigned char>(map[at]);
            const int length = ToolLength(kind);
            if (length == 0 || at + length > end)
                return false;
            visit(map + at);
            at += length;
        }
        block = qsizetype(Le32(map + block + 4));
    }
    return true;
}

bool ForEachPenDefinition(char* map, qsizetype size, const std::function<void(char*)>& visit) {
    return ForEachToolDefinition(map, size, [&visit](char* d) {
        if (static_cast<unsigned char>(d[0]) == kPenTool)
            visit(d);
    });
}

GisPen PenOfDefinition(const char* d) {
    const auto byte = [d](int at) { return int(static_cast<unsigned char>(d[at])); };
    GisPen pen;
    const int pixel = byte(kPenPixelAt);
    const int tenths = byte(kPenPointAt) + (pixel > 7 ? (pixel - 8) << 8 : 0);
    pen.width = tenths > 0 ? std::min(tenths, kMaxPointTenths) + 10 : std::clamp(pixel, 1, 7);
    pen.pattern = byte(kPenPatternAt);
    pen.color = byte(kPenColorAt) << 16 | byte(kPenColorAt + 1) << 8 | byte(kPenColorAt + 2);
    return pen;
}

void PutPenDefinition(char* d, const GisPen& pen) {
    if (pen.width > 10) {
        const int tenths = std::min(pen.width - 10, kMaxPointTenths);
        d[kPenPixelAt] = char(tenths > 255 ? 8 + (tenths >> 8) : 1);
        d[kPenPointAt] = char(tenths & 0xFF);
    } else {
        d[kPenPixelAt] = char(std::clamp(pen.width, 1, 7));
        d[kPenPointAt] = 0;
    }
    d[kPenPatternAt] = char(pen.pattern & 0xFF);
    d[kPenColorAt] = char(pen.color >> 16 & 0xFF);
    d[kPenColorAt + 1] = char(pen.color >> 8 & 0xFF);
    d[kPenColorAt + 2] = char(pen.color & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Text boxes: the object keeps the box around the turned text, the file its origin (the lower
// left corner before turning), height and angle.

namespace {

void TextExtent(double w, double h, double angle, GisXY origin, GisXY& lo, GisXY& hi) {
    const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
    const GisXY corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    lo = hi = origin;
    for (const GisXY& k : corners) {
        const GisXY p{origin.x + k.x * c - k.y * s, origin.y + k.x * s + k.y * c};
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
}

void TextOrigin(const GisObject& o, GisXY& origin, double& height) {
    const GisXY lo{std::min(o.boxMin.x, o.boxMax.x), std::min(o.boxMin.y, o.boxMax.y)};
    const GisXY hi{std::max(o.boxMin.x, o.boxMax.x), std::max(o.boxMin.y, o.boxMax.y)};
    const double W = hi.x - lo.x, H = hi.y - lo.y;
    const double c = std::cos(o.textAngle * kPi / 180), s = std::sin(o.textAngle * kPi / 180);
    const double ac = std::abs(c), as = std::abs(s);
    double w = W, h = H;
    const double det = ac * ac - as * as;
    if (std::abs(det) > 1e-6) {
        w = (W * ac - H * as) / det;
        h = (H * ac - W * as) / det;
    } else {
        // Turned by 45°: width and height cannot be told apart, the driver's width rule decides.
        const double len = std::max<double>(1, o.text.size());
        h = W / (ac * (1 + kCharWidth * len));
        w = kCharWidth * len * h;
    }
    w = std::max(w, 0.0);
    h = std::max(h, 0.0);
    // The lowest and leftmost corners of the turned box give the origin.
    GisXY bl, bh;
    TextExtent(w, h, o.textAngle, {0, 0}, bl, bh);
    origin = {lo.x - bl.x, lo.y - bl.y};
    height = h;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Objects and OGR geometries

namespace {

constexpr int kCurveSteps = 180; // nodes of a full ellipse written to a file

QVector<GisXY> EllipseArc(GisXY lo, GisXY hi, double from, double to, bool ring) {
    const double cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2;
    const double a = (hi.x - lo.x) / 2, b = (hi.y - lo.y) / 2;
    double sweep = std::fmod(to - from, 360.0);
    if (sweep <= 0)
        sweep += 360;
    const int steps = std::max(2, int(std::ceil(kCurveSteps * sweep / 360)));
    QVector<GisXY> nodes;
    for (int k = 0; k <= steps; ++k) {
        if (ring && k == steps)
            break;
        const double t = (from + sweep * k / steps) * kPi / 180;
        const double ct = std::cos(t), st = std::sin(t);
        // Angles are directions from the centre, as the GIS draws arcs.
        const double r = a > 0 && b > 0 ? a * b / std::hypot(b * ct, a * st) : 0;
        nodes.push_back({cx + r * ct, cy + r * st});
    }
    return nodes;
}

QVector<GisXY> RoundRectRing(GisXY lo, GisXY hi, double diameter) {
    const double rx = std::min(std::abs(diameter) / 2, (hi.x - lo.x) / 2);
    const double ry = std::min(std::abs(diameter) / 2, (hi.y - lo.y) / 2);
    if (rx <= 0 || ry <= 0)
        return {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    const int quarter = kCurveSteps / 4;
    const GisXY centres[4] = {
        {hi.x - rx, lo.y + ry}, {hi.x - rx, hi.y - ry}, {lo.x + rx, hi.y - ry}, {lo.x + rx, lo.y + ry}};
    QVector<GisXY> ring;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= quarter; ++i) {
            const double t = -kPi / 2 + c * kPi / 2 + (kPi / 2) * i / quarter;
            ring.push_back({centres[c].x + rx * std::cos(t), centres[c].y + ry * std::sin(t)});
        }
    return ring;
}

OGRLineString* MakeLine(const QVector<GisXY>& nodes, const Project& project) {
    auto* line = new OGRLineString();
    line->setNumPoints(int(nodes.size()), FALSE);
    for (int k = 0; k < nodes.size(); ++k) {
        const GisXY p = project(nodes.at(k));
        line->setPoint(k, p.x, p.y);
    }
    return line;
}

// Inside ring (even-odd), a point on its boundary counting as neither: -1 outside, 0 on, 1 inside.
int PointInRing(const OGRLinearRing& ring, double x, double y) {
    return WhereInRing(
        ring.getNumPoints() - 1,
        [&ring](int i) {
            return std::pair{ring.getX(i), ring.getY(i)};
        },
        x, y);
}

// Whether (x, y) lies within tolerance of the closed ring's boundary.
bool NearRing(const OGRLinearRing& ring, double x, double y, double tolerance) {
    for (int i = 0; i + 1 < ring.getNumPoints(); ++i) {
        const double x0 = ring.getX(i), y0 = ring.getY(i), dx = ring.getX(i + 1) - x0, dy = ring.getY(i + 1) - y0;
        const double length = dx * dx + dy * dy;
        const double t = length > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length, 0.0, 1.0) : 0.0;
        if (std::hypot(x - x0 - t * dx, y - y0 - t * dy) <= tolerance)
            return true;
    }
    return false;
}

// Ring a lies inside ring b: its first node off b's boundary is inside b. A node on that boundary
// decides nothing, nor one so near it that a projection's rounding may have put it on either side
// (an enclave touching its ring at a node, written in another system). A ring all of whose nodes
// lie on b (b itself, or a part of it) is not inside.
bool RingInside(const OGRLinearRing& a, const OGRLinearRing& b) {
    OGREnvelope box;
    b.getEnvelope(&box);
    const double tolerance =
        1e-9 * std::max({std::abs(box.MinX), std::abs(box.MaxX), std::abs(box.MinY), std::abs(box.MaxY)});
    for (int k = 0; k + 1 < a.getNumPoints(); ++k) {
        const double x = a.getX(k), y = a.getY(k);
        const int where = PointInRing(b, x, y);
        if (where != 0 && !NearRing(b, x, y, tolerance))
            return where > 0;
    }
    return false;
}

thread_local bool tHandOver = false;

// A ring of ToOgr's: see RingHandOver. Its copy copies as any ring does, so that what the driver
// holds stays whole whatever it copies of it.
class HandedRing final : public OGRLinearRing {
public:
    OGRLinearRing* clone() const override {
        if (!tHandOver || FTaker)
            return OGRLinearRing::clone();
        auto* taker = new HandedRing();
        taker->FTaker = true;
        auto* self = const_cast<HandedRing*>(this);
        std::swap(taker->nPointCount, self->nPointCount);
        std::swap(taker->paoPoints, self->paoPoints);
        std::swap(taker->padfZ, self->padfZ);
        std::swap(taker->padfM, self->padfM);
        std::swap(taker->flags, self->flags);
        taker->assignSpatialReference(getSpatialReference());
        return taker;
    }

private:
    bool FTaker = false;
};

OGRGeometry* MakeRegion(const QVector<QVector<GisXY>>& rings, const Project& project) {
    // The region's polygons combine by the even-odd rule, so the file says so as other readers
    // take it: a polygon inside an odd number of others is a hole, written as an interior ring
    // of the innermost one around it; the rest are outer rings, each with its holes after it.
    std::vector<std::unique_ptr<OGRLinearRing>> closed;
    for (const auto& ring : rings) {
        if (ring.isEmpty())
            continue;
        std::unique_ptr<OGRLinearRing> r = std::make_unique<HandedRing>();
        r->setNumPoints(int(ring.size()) + 1, FALSE);
        for (int k = 0; k <= ring.size(); ++k) {
            const GisXY p = project(ring.at(k % ring.size()));
            r->setPoint(k, p.x, p.y);
        }
        closed.push_back(std::move(r));
    }
    const size_t n = closed.size();
    if (n == 0)
        return nullptr;
    if (n == 1) {
        auto* poly = new OGRPolygon();
        poly->addRingDirectly(closed.front().release());
        return poly;
    }
    std::vector<double> area(n);
    std::vector<OGREnvelope> box(n);
    for (size_t i = 0; i < n; ++i) {
        area[i] = closed[i]->get_Area();
        closed[i]->getEnvelope(&box[i]);
    }
    // The rings around each ring, and the innermost of them (the smallest one).
    std::vector<int> depth(n, 0), parent(n, -1);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            if (i == j || area[j] < area[i] || !box[j].Contains(box[i]) || !RingInside(*closed[i], *closed[j]))
                continue;
            ++depth[i];
            if (parent[i] < 0 || area[j] < area[size_t(parent[i])])
                parent[i] = int(j);
        }
    std::vector<OGRPolygon*> polygons;
    std::vector<int> polygonOf(n, -1);
    for (size_t i = 0; i < n; ++i) {
        // A hole whose innermost ring is not an outer one (rings that cross) stays a polygon of
        // its own, as it was written before.
        const bool hole = depth[i] % 2 == 1 && parent[i] >= 0 && depth[size_t(parent[i])] % 2 == 0;
        if (hole)
            continue;
        auto* poly = new OGRPolygon();
        poly->addRingDirectly(closed[i].release());
        polygonOf[i] = int(polygons.size());
        polygons.push_back(poly);
    }
    for (size_t i = 0; i < n; ++i)
        if (closed[i])
            polygons[size_t(polygonOf[size_t(parent[i])])]->addRingDirectly(closed[i].release());
    if (polygons.size() == 1)
        return polygons.front();
    auto* multi = new OGRMultiPolygon();
    for (OGRPolygon* p : polygons)
        multi->addGeometryDirectly(p);
    return multi;
}

GisXY Box(const GisObject& o, bool high) {
    return high ? GisXY{std::max(o.boxMin.x, o.boxMax.x), std::max(o.boxMin.y, o.boxMax.y)}
                : GisXY{std::min(o.boxMin.x, o.boxMax.x), std::min(o.boxMin.y, o.boxMax.y)};
}

} // namespace

RingHandOver::RingHandOver() {
    tHandOver = true;
}

RingHandOver::~RingHandOver() {
    tHandOver = false;
}

// The style string of an object other than a text: it follows from the object's pen, brush and
// symbol alone.
QString DrawStyle(const GisObject& o) {
    return DrawStyle(o, o.pen.value_or(GisPen{}));
}

QString DrawStyle(const GisObject& o, const GisPen& pen) {
    switch (o.type) {
    case GisObjectType::Point:
    case GisObjectType::MultiPoint:
        return SymbolStyle(o.symbol.value_or(GisSymbol{}));
    case GisObjectType::Line:
    case GisObjectType::Polyline:
    case GisObjectType::Arc:
        return PenStyle(pen);
    case GisObjectType::Region:
    case GisObjectType::Rect:
    case GisObjectType::RoundRect:
    case GisObjectType::Ellipse:
        return BrushStyle(o.brush.value_or(GisBrush{})) + QLatin1Char(';') + PenStyle(pen);
    case GisObjectType::Text:
    case GisObjectType::Frame:
    case GisObjectType::Collection:
        break;
    }
    return {};
}

// The geometry an object is written with, and a text's style string into label (the other
// objects' is DrawStyle's). Shapes the driver cannot write as such (rectangles, rounded
// rectangles, ellipses, arcs) go as the regions and polylines they draw.
OGRGeometry* ToOgr(const GisObject& o, const Project& project, QString& label) {
    switch (o.type) {
    case GisObjectType::Point:
    case GisObjectType::MultiPoint: {
        // The driver splits multipoints into features of their own, which would shift RowIDs:
        // a multipoint keeps its first point.
        if (o.parts.isEmpty() || o.parts.first().isEmpty())
            return nullptr;
        const GisXY p = project(o.parts.first().first());
        return new OGRPoint(p.x, p.y);
    }
    case GisObjectType::Line:
    case GisObjectType::Polyline: {
        QVector<QVector<GisXY>> sections;
        for (const auto& s : o.parts)
            if (!s.isEmpty())
                sections.push_back(s);
        if (sections.isEmpty())
            return nullptr;
        // The driver writes a line string of two nodes as a line: a polyline of two nodes goes as
        // a polyline of one section, which the format holds as such.
        const bool twoNodes = o.type == GisObjectType::Polyline && sections.size() == 1 && sections.first().size() == 2;
        if (sections.size() == 1 && !twoNodes)
            return MakeLine(sections.first(), project);
        auto* multi = new OGRMultiLineString();
        for (const auto& s : sections)
            multi->addGeometryDirectly(MakeLine(s, project));
        return multi;
    }
    case GisObjectType::Region:
        return MakeRegion(o.parts, project);
    case GisObjectType::Rect:
        return MakeRegion({{Box(o, false),
                            {Box(o, true).x, Box(o, false).y},
                            Box(o, true),
                            {Box(o, false).x, Box(o, true).y}}},
                          project);
    case GisObjectType::RoundRect:
        return MakeRegion({RoundRectRing(Box(o, false), Box(o, true), o.cornerRadius)}, project);
    case GisObjectType::Ellipse:
        return MakeRegion({EllipseArc(Box(o, false), Box(o, true), 0, 360, true)}, project);
    case GisObjectType::Arc:
        return MakeLine(EllipseArc(Box(o, false), Box(o, true), o.arcBegin, o.arcEnd, false), project);
    case GisObjectType::Text: {
        GisXY origin;
        double height = 0;
        TextOrigin(o, origin, height);
        const GisXY p = project(origin);
        // A turned system changes the scale: the height goes through it too.
        const GisXY top = project({origin.x, origin.y + height});
        const double h = std::hypot(top.x - p.x, top.y - p.y);
        label = LabelStyle(o, h > 0 ? h : height);
        return new OGRPoint(p.x, p.y);
    }
    case GisObjectType::Frame:
    case GisObjectType::Collection:
        return nullptr;
    }
    return nullptr;
}

namespace {

QVector<GisXY> Nodes(const OGRSimpleCurve* line, bool ring) {
    QVector<GisXY> nodes;
    const int n = line->getNumPoints();
    nodes.reserve(n);
    for (int k = 0; k < n; ++k)
        nodes.push_back({line->getX(k), line->getY(k)});
    // Regions are kept open.
    if (ring && nodes.size() > 1 && nodes.first() == nodes.last())
        nodes.removeLast();
    return nodes;
}

void CollectParts(const OGRGeometry* g, QVector<QVector<GisXY>>& areas, QVector<QVector<GisXY>>& lines,
                  QVector<GisXY>& points) {
    if (!g || g->IsEmpty())
        return;
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint:
        points.push_back({g->toPoint()->getX(), g->toPoint()->getY()});
        break;
    case wkbLineString:
        lines.push_back(Nodes(g->toLineString(), false));
        break;
    case wkbPolygon: {
        const OGRPolygon* p = g->toPolygon();
        if (p->getExteriorRing())
            areas.push_back(Nodes(p->getExteriorRing(), true));
        for (int k = 0; k < p->getNumInteriorRings(); ++k)
            areas.push_back(Nodes(p->getInteriorRing(k), true));
        break;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
        const OGRGeometryCollection* c = g->toGeometryCollection();
        for (int k = 0; k < c->getNumGeometries(); ++k)
            CollectParts(c->getGeometryRef(k), areas, lines, points);
        break;
    }
    default: {
        std::unique_ptr<OGRGeometry> linear(g->getLinearGeometry());
        if (linear && wkbFlatten(linear->getGeometryType()) != wkbFlatten(g->getGeometryType()))
            CollectParts(linear.get(), areas, lines, points);
    }
    }
}

} // namespace

GisObjectPtr FromOgr(const OGRGeometry* g, const ParsedStyle& st, bool polyline) {
    if (!g || g->IsEmpty())
        return nullptr;
    auto o = std::make_shared<GisObject>();
    const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
    if (type == wkbPoint && st.label) {
        // Texts come as their origin with the label of the file's text object.
        o->type = GisObjectType::Text;
        o->text = st.text;
        o->textAngle = st.angle;
        o->font = st.font;
        const double h = st.size / kLabelRatio;
        const double w = kCharWidth * h * st.text.size();
        TextExtent(w, h, st.angle, {g->toPoint()->getX(), g->toPoint()->getY()}, o->boxMin, o->boxMax);
        return o;
    }
    QVector<QVector<GisXY>> areas, lines;
    QVector<GisXY> points;
    CollectParts(g, areas, lines, points);
    if (!areas.isEmpty()) {
        o->type = GisObjectType::Region;
        o->parts = areas;
        o->pen = st.pen.value_or(GisPen{});
        o->brush = st.brush.value_or(GisBrush{});
    } else if (!lines.isEmpty()) {
        o->parts = lines;
        o->type = !polyline && lines.size() == 1 && lines.first().size() == 2 && type == wkbLineString
                      ? GisObjectType::Line
                      : GisObjectType::Polyline;
        o->pen = st.pen.value_or(GisPen{});
    } else if (!points.isEmpty()) {
        o->type = type == wkbPoint ? GisObjectType::Point : GisObjectType::MultiPoint;
        o->parts = {points};
        o->symbol = st.symbol.value_or(GisSymbol{});
    } else {
        return nullptr;
    }
    return o;
}

} // namespace GisFilesInternal
