// The TAB files of a table written by our own code: the same bytes as GDAL's MapInfo driver gives
// DriverImage, so that a process writing only such tables never loads GDAL. Every choice below
// (block sizes, where a block goes, when an object is compressed, the label point of a region,
// how the spatial index grows and splits) is the driver's, read from its sources and checked byte
// for byte against it by tests/platform_gis/TabWriterTest.cpp.

#include "GisTabWriter.h"

#include "GisCoordSys.h"
#include "GisFiles.h"
#include "GisFilesInternal.h"
#include "GisTable.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace GisFilesInternal {

namespace {

// ---------------------------------------------------------------------------------------------
// Bytes

void PutLe(QByteArray& b, qsizetype at, quint64 v, int bytes) {
    // Nothing checks the range: the caller must have grown b to at least at + bytes beforehand. A
    // negative value arrives here as its two's complement in 64 bits and keeps its low bytes, so
    // Put16 of -2 stores FE FF.
    char* d = b.data() + at;
    for (int k = 0; k < bytes; ++k)
        d[k] = char((v >> (8 * k)) & 0xFF);
}
// Keeps the low 8 bits and drops the rest without a word. WriteTools leans on this when it passes
// color >> 8 unmasked: for 0x123456 that is 0x1234, and 0x34 is stored.
void Put8(QByteArray& b, qsizetype at, int v) {
    PutLe(b, at, quint64(v), 1);
}
void Put16(QByteArray& b, qsizetype at, int v) {
    PutLe(b, at, quint64(v), 2);
}
void Put32(QByteArray& b, qsizetype at, qint64 v) {
    PutLe(b, at, quint64(v), 4);
}
void PutDouble(QByteArray& b, qsizetype at, double v) {
    PutLe(b, at, std::bit_cast<quint64>(v), 8);
}
// The pair is read as signed, so FF FF gives -1, not 65535. The casts to unsigned char come first
// because a plain char may be signed and would smear its sign over the high byte.
int Get16(const QByteArray& b, qsizetype at) {
    return qint16(quint16(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8));
}
qint32 Get32(const QByteArray& b, qsizetype at) {
    return qint32(Le32(b.constData() + at));
}

// ---------------------------------------------------------------------------------------------
// The .map file's constants

constexpr int kBlock = 512;
// Two blocks long, so data blocks start at offset 1024. FLastBlock begins one block short of that,
// which makes the first NewBlock return exactly 1024.
constexpr int kHeaderBytes = 1024;
// Coordinates in the file are integers from -kIntLimit to kIntLimit. The same limit, with minimum
// and maximum exchanged, serves as the empty box: the first std::min and std::max against it take
// the new values whatever they are.
constexpr qint32 kIntLimit = 1000000000;

// The table the driver puts at the head of every .map header: an object's length by its type, the
// high bit set where its coordinates live in coordinate blocks.
constexpr unsigned char kObjectLengths[] = {
    0x00, 0x0a, 0x0e, 0x15, 0x0e, 0x16, 0x1b, 0xa2, 0xa6, 0xab, 0x1a, 0x2a, 0x2f, 0xa5, 0xa9,
    0xb5, 0xa7, 0xb5, 0xd9, 0x0f, 0x17, 0x23, 0x13, 0x1f, 0x2b, 0x0f, 0x17, 0x23, 0x4f, 0x57,
    0x63, 0x9c, 0xa4, 0xa9, 0xa0, 0xa8, 0xad, 0xa4, 0xa8, 0xad, 0x16, 0x1a, 0x39, 0x0d, 0x11,
    0x37, 0xa5, 0xa9, 0xb5, 0xa4, 0xa8, 0xad, 0xb2, 0xb6, 0xdc, 0xbd, 0xbd, 0xf4, 0x2b, 0x2f,
    0x55, 0xc8, 0xcc, 0xd8, 0xc7, 0xcb, 0xd0, 0xd3, 0xd7, 0xfd, 0xc2, 0xc2, 0xf9};

// Object types the writer makes (the compressed form of each is one less).
constexpr int kSymbol = 0x02, kLine = 0x05, kPline = 0x08, kRegion = 0x0e, kMultiPline = 0x26,
              kRegion450 = 0x2f, kMultiPline450 = 0x32;

// The low seven bits hold the length, without the coordinate flag. For kRegion the entry is 0xa9,
// which gives 0x29 = 41 bytes. PrepareObject reserves room by this number, so the Write methods
// must append exactly as many bytes for the type.
int ObjectSize(int type) {
    return kObjectLengths[type] & 0x7F;
}
// The types used here follow a cycle of three: 0x0d = 13 leaves 1 and is compressed, 0x0e = 14
// leaves 2 and is not. Taking one off an uncompressed type, as WriteLines and WriteRegion do,
// therefore lands on its compressed form.
bool IsCompressed(int type) {
    return type % 3 == 1;
}
// The border is 0x2e, the compressed form of kRegion450, so that both forms of the later types
// give 450.
int TypeVersion(int type) {
    return type < 0x2e ? 300 : 450;
}

// Objects of more sections or vertices than these need a later format, which the writer leaves to
// the driver; more vertices than kPlainVertices make the object of the later format the writer does.
constexpr int kPlainVertices = 32767, kMaxSections = 32767, kMaxVertices = 1048575;

// ---------------------------------------------------------------------------------------------
// Drawing tools, as the driver takes them from a feature's style string

struct PenDef {
    // A point above 0 is a width in tenths of a point and overrides pixel; 0 means that pixel
    // counts. These defaults are what an object gets when its style names no pen. Equality covers
    // all four fields, because AddTool shares one definition between equal pens.
    int pixel = 1, pattern = 2, point = 0, color = 0;
    bool operator==(const PenDef&) const = default;
};
struct BrushDef {
    // The defaults stand for a region whose style has no BRUSH tool. ParseBrush changes just the
    // fields the style speaks of, so a transparent brush keeps the white background given here.
    int pattern = 1, transparent = 0, fore = 0, back = 0xFFFFFF;
    bool operator==(const BrushDef&) const = default;
};
struct SymbolDef {
    // The defaults hold for a point whose style has no SYMBOL tool, and the size also for a style
    // that gives a size of 0.
    int shape = 35, size = 12, color = 0;
    bool operator==(const SymbolDef&) const = default;
};

struct StyleTool {
    QByteArray name;
    QHash<QByteArray, QByteArray> params; // quotes taken off
};

// "PEN(w:1px,c:#000000,id:\"mapinfo-pen-2,ogr-pen-0\");BRUSH(…)". False for anything else.
bool SplitStyle(const QByteArray& s, std::vector<StyleTool>& tools) {
    // Walks the text once, with i at the next unread character. Each round of the outer loop reads
    // one tool up to its closing bracket, and each round of the inner loop reads one key and its
    // value. Empty text gives no tools and succeeds, which leaves the drawing defaults in force.
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const qsizetype open = s.indexOf('(', i);
        // Covers two cases at once: no bracket is left (-1), or the bracket stands right at i and
        // the tool would have no name.
        if (open <= i)
            return false;
        StyleTool tool{s.mid(i, open - i).trimmed().toUpper(), {}};
        i = open + 1;
        for (;;) {
            const qsizetype colon = s.indexOf(':', i);
            // As with the bracket above, this refuses both a missing colon and an empty key. A
            // tool with nothing between its brackets is refused here too, unless a later colon is
            // found.
            if (colon <= i)
                return false;
            const QByteArray key = s.mid(i, colon - i).trimmed();
            i = colon + 1;
            QByteArray value;
            if (i < n && s.at(i) == '"') {
                const qsizetype close = s.indexOf('"', i + 1);
                if (close < 0)
                    return false;
                value = s.mid(i + 1, close - i - 1);
                // Escapes are not decoded here. An escaped quote would have ended the value too
                // early, but its backslash is then the last character of value, so the text is
                // refused and not misread.
                if (value.contains('\\'))
                    return false;
                i = close + 1;
            } else {
                while (i < n && s.at(i) != ',' && s.at(i) != ')')
                    value += s.at(i++);
            }
            // A key given twice keeps its last value, since insert replaces the earlier one.
            tool.params.insert(key, value);
            if (i >= n)
                return false;
            if (s.at(i) == ',') {
                ++i;
                continue;
            }
            ++i; // ')'
            break;
        }
        tools.push_back(std::move(tool));
        while (i < n && (s.at(i) == ';' || s.at(i) == ' '))
            ++i;
    }
    return true;
}

// The first tool of the name wins. The pointer leads into the vector, so it holds just as long as
// the vector is not changed. A null result is no failure to the parsers: they keep their defaults.
// Names are compared in upper case, as SplitStyle stores them.
const StyleTool* FindTool(const std::vector<StyleTool>& tools, const char* name) {
    for (const StyleTool& t : tools)
        if (t.name == name)
            return &t;
    return nullptr;
}

// A size in points as the driver reads it: the style's pixels go to points through metres.
bool PointsOf(const QByteArray& text, double& value) {
    const bool px = text.endsWith("px"), pt = text.endsWith("pt");
    if (!px && !pt)
        return false;
    bool ok = false;
    value = text.left(text.size() - 2).toDouble(&ok);
    if (!ok)
        return false;
    if (px) {
        // The division and the multiplication do not cancel out exactly in floating point. The
        // callers cut the result to an integer, so a value that comes out a hair below a whole
        // number falls to the one beneath it. Folding the two steps into none could change such a
        // size in the file.
        constexpr double kPerMetre = 72.0 * 39.37;
        value = value / kPerMetre;
        value *= kPerMetre;
    }
    return true;
}

bool ColorOf(const QByteArray& text, int& color) {
    // Up to six hex digits are read, so the alpha digits of an eight-digit colour fall away:
    // FF000080 gives 0xFF0000. Reading stops at the first character that is no hex digit, and text
    // without any gives 0, black. The result is true in every case.
    QByteArray hex = text.startsWith('#') ? text.mid(1) : text;
    if (hex.size() > 6)
        hex.truncate(6);
    color = int(std::strtol(hex.constData(), nullptr, 16));
    return true;
}

// The number after a marker in an id ("mapinfo-pen-2,ogr-pen-0"), as atoi reads it.
int NumberAfter(const QByteArray& id, qsizetype at) {
    return std::atoi(id.constData() + at);
}

// A style without a pen succeeds and leaves pen as it came. One with a pen must give a size in px
// or pt, if it gives one, and an id with a pen number; otherwise the table goes to the driver.
bool ParsePen(const std::vector<StyleTool>& tools, PenDef& pen) {
    const StyleTool* t = FindTool(tools, "PEN");
    if (!t)
        return true;
    if (const auto w = t->params.constFind("w"); w != t->params.constEnd()) {
        double width = 0;
        if (!PointsOf(*w, width))
            return false;
        // A width of 0 leaves the pen at its default of one pixel.
        if (width != 0.0) {
            // Widths over 10 become tenths of a point: 12 gives 120, and the cap is 2037, the
            // largest value WriteTools can split into its two bytes. Widths up to 10 become whole
            // pixels, cut and held to 1 to 7, so that 2.5 gives 2 and 9 gives 7.
            if (width > 10) {
                pen.point = std::min(std::max(int(width * 10), 1), 2037);
                pen.pixel = 1;
            } else {
                pen.pixel = std::min(std::max(int(quint8(width)), 1), 7);
                pen.point = 0;
            }
        }
    }
    if (const auto c = t->params.constFind("c"); c != t->params.constEnd())
        ColorOf(*c, pen.color);
    const QByteArray id = t->params.value("id");
    const qsizetype at = id.indexOf("mapinfo-pen-");
    if (at < 0)
        return false;
    pen.pattern = quint8(NumberAfter(id, at + 12));
    return true;
}

// A pen as its definition holds it (PutPenDefinition): points in tenths, or pixels.
PenDef ExactPen(const GisPen& pen) {
    // Here widths over 10 are tenths of a point with 10 added: 25 means 15 tenths, or 1.5 points.
    // The rest are pixels held to 1 to 7, so 0 becomes 1 and 9 becomes 7. This reads the width
    // differently from ParsePen, whose input is the style's text and not the GIS's own number.
    PenDef d;
    if (pen.width > 10) {
        d.point = std::min(pen.width - 10, 2037);
        d.pixel = 1;
    } else {
        d.pixel = std::clamp(pen.width, 1, 7);
        d.point = 0;
    }
    d.pattern = pen.pattern & 0xFF;
    d.color = pen.color & 0xFFFFFF;
    return d;
}

bool ParseBrush(const std::vector<StyleTool>& tools, BrushDef& brush) {
    const StyleTool* t = FindTool(tools, "BRUSH");
    if (!t)
        return true;
    const QByteArray id = t->params.value("id");
    const qsizetype at = id.indexOf("mapinfo-brush-");
    if (at < 0)
        return false;
    brush.pattern = quint8(NumberAfter(id, at + 14));
    // The background decides transparency. A colour of eight digits ending in 00 has zero alpha
    // and makes the brush transparent, as does a missing bc; in both cases back keeps its default.
    // With another colour the brush stays opaque and ColorOf takes its first six digits.
    if (const auto bc = t->params.constFind("bc"); bc != t->params.constEnd()) {
        const QByteArray v = bc->startsWith('#') ? bc->mid(1) : *bc;
        if (v.size() == 8 && v.endsWith("00"))
            brush.transparent = 1;
        else
            ColorOf(v, brush.back);
    } else {
        brush.transparent = 1;
    }
    if (const auto fc = t->params.constFind("fc"); fc != t->params.constEnd())
        ColorOf(*fc, brush.fore);
    return true;
}

bool ParseSymbol(const std::vector<StyleTool>& tools, SymbolDef& symbol) {
    const StyleTool* t = FindTool(tools, "SYMBOL");
    if (!t)
        return true;
    const QByteArray id = t->params.value("id");
    // Font and bitmap symbols are objects of other types.
    if (!id.startsWith("mapinfo-sym-") || id.contains("font-sym-") || id.contains("custom-sym-"))
        return false;
    symbol.shape = quint8(NumberAfter(id, 12));
    if (const auto s = t->params.constFind("s"); s != t->params.constEnd()) {
        double size = 0;
        if (!PointsOf(*s, size))
            return false;
        // The size is cut, not rounded, to whole points: 12.9 gives 12. A size of 0 keeps the
        // default.
        if (size != 0.0)
            symbol.size = qint16(size);
    }
    if (const auto c = t->params.constFind("c"); c != t->params.constEnd())
        ColorOf(*c, symbol.color);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Geometry: the shapes the driver gets for an object, as ToOgr makes them

using Ring = QVector<GisXY>;

// A box in the table's own coordinates. The flag set tells an untouched box from one around the
// origin: without it the zeros of a new box would be taken as a point, and a shape far from the
// origin would get a box reaching back to it.
struct Envelope {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool set = false;
    void Add(const GisXY& p) {
        if (!set) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            set = true;
            return;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    void Add(const Ring& r) {
        for (const GisXY& p : r)
            Add(p);
    }
    // Shared edges count as contained, so a hole that touches its outer ring's box still passes to
    // the exact test in RingWithin.
    bool Contains(const Envelope& o) const {
        return minX <= o.minX && minY <= o.minY && maxX >= o.maxX && maxY >= o.maxY;
    }
};

// What the writer needs of an object, made by ShapeOf and read by MapFile. The kind None is also
// the outcome for an object without points, which is written as a record without object. The box
// must be filled before MapFile sees the shape, since it decides compression and goes into the
// index.
struct Shape {
    enum Kind { None, Point, Line, Region } kind = None;
    bool multi = false;              // a multi-line or multi-polygon geometry
    QVector<Ring> lines;             // Point: one line of one point; Line: its sections
    QVector<QVector<Ring>> polygons; // Region: each polygon's outer ring, then its holes, closed
    Envelope box;
};

// A ring's area as GDAL computes it for a closed ring.
double RingArea(const Ring& r) {
    // The cross products are summed and the sign dropped, so the direction of the ring does not
    // matter. For the unit square (0,0) (1,0) (1,1) (0,1) (0,0) the terms are 0, 1, 1, 0, 0, their
    // sum is 2 and the area is 1.
    const qsizetype n = r.size();
    if (n < 2)
        return 0;
    double sum = r[0].x * (r[1].y - r[n - 1].y);
    for (qsizetype i = 1; i < n - 1; ++i)
        sum += r[i].x * (r[i + 1].y - r[i - 1].y);
    sum += r[n - 1].x * (r[0].y - r[n - 2].y);
    return 0.5 * std::fabs(sum);
}

// Where (x, y) lies against the closed ring r (WhereInRing); the test MakeRegion uses.
int WhereInRing(const Ring& r, double x, double y) {
    return GisFilesInternal::WhereInRing(
        int(r.size() - 1),
        [&r](int i) {
            return std::pair{r[i].x, r[i].y};
        },
        x, y);
}

// The first vertex of a that gives a clear answer decides for the whole ring, which supposes that
// the rings do not cross. Vertices giving 0 are passed over, and if none gives a clear answer a
// counts as not within b.
bool RingWithin(const Ring& a, const Ring& b) {
    for (qsizetype k = 0; k + 1 < a.size(); ++k) {
        const int where = WhereInRing(b, a[k].x, a[k].y);
        if (where != 0)
            return where > 0;
    }
    return false;
}

// The polygons of a region's rings, as MakeRegion arranges them: a ring inside an odd number of
// others is a hole of the smallest ring around it.
void RegionPolygons(const QVector<QVector<GisXY>>& parts, Shape& s) {
    std::vector<Ring> closed;
    for (const auto& part : parts) {
        if (part.isEmpty())
            continue;
        Ring r = part;
        // The first point is repeated at the end. RingArea, WhereInRing and WhereInRing's callers
        // count on the last point being equal to the first, and the vertex counts written to the
        // file include it.
        r.push_back(part.first());
        closed.push_back(std::move(r));
    }
    const size_t n = closed.size();
    if (n == 0)
        return;
    s.kind = Shape::Region;
    // A lone ring can have no ring around it, so the nesting tests are skipped.
    if (n == 1) {
        s.polygons = {{closed.front()}};
        return;
    }
    std::vector<double> area(n);
    std::vector<Envelope> box(n);
    for (size_t i = 0; i < n; ++i) {
        area[i] = RingArea(closed[i]);
        box[i].Add(closed[i]);
    }
    // The depth of a ring is the number of rings around it, and its parent is the one of those
    // with the smallest area. For three squares, each inside the one before, the depths are 0, 1
    // and 2: the second is a hole of the first, and the third starts a polygon of its own.
    std::vector<int> depth(n, 0), parent(n, -1);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            // The tests go from cheap to costly. A ring of smaller area cannot hold this one, nor
            // can one whose box does not hold this box, so the walk over the vertices in
            // RingWithin is made for few pairs.
            if (i == j || area[j] < area[i] || !box[j].Contains(box[i]) || !RingWithin(closed[i], closed[j]))
                continue;
            ++depth[i];
            if (parent[i] < 0 || area[j] < area[size_t(parent[i])])
                parent[i] = int(j);
        }
    std::vector<int> polygonOf(n, -1);
    std::vector<char> hole(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Asking for an even depth of the parent ensures that the parent is not a hole itself. It
        // then has an entry in polygonOf, which the loop that hands out the holes uses as an index
        // without checking it for -1.
        hole[i] = depth[i] % 2 == 1 && parent[i] >= 0 && depth[size_t(parent[i])] % 2 == 0;
        if (hole[i])
            continue;
        polygonOf[i] = int(s.polygons.size());
        s.polygons.push_back({closed[i]});
    }
    // This needs a loop of its own, because a hole may come before its outer ring in the object's
    // parts. The polygons keep the order of their outer rings, and holes keep their order within a
    // polygon.
    for (size_t i = 0; i < n; ++i)
        if (hole[i])
            s.polygons[polygonOf[size_t(parent[i])]].push_back(closed[i]);
    s.multi = s.polygons.size() > 1;
}

// The shape of an object; false for an object of a kind the writer leaves to the driver.
bool ShapeOf(const GisObject& o, Shape& s) {
    // True with kind None means an object without points; false means that the driver must write
    // the table. A multipoint object gives its first point alone. Empty parts of a line are
    // dropped before the sections are counted, so one filled part among empty ones is a single
    // line.
    switch (o.type) {
    case GisObjectType::Point:
    case GisObjectType::MultiPoint:
        if (o.parts.isEmpty() || o.parts.first().isEmpty())
            return true;
        s.kind = Shape::Point;
        s.lines = {{o.parts.first().first()}};
        break;
    case GisObjectType::Line:
    case GisObjectType::Polyline:
        for (const auto& part : o.parts)
            if (!part.isEmpty())
                s.lines.push_back(part);
        if (s.lines.isEmpty())
            return true;
        s.kind = Shape::Line;
        s.multi = s.lines.size() > 1;
        // A single line of one point is a geometry the driver refuses.
        if (!s.multi && s.lines.first().size() < 2)
            return false;
        break;
    case GisObjectType::Region:
        RegionPolygons(o.parts, s);
        if (s.kind == Shape::None)
            return true;
        break;
    default:
        return false;
    }
    for (const Ring& r : s.lines)
        s.box.Add(r);
    for (const auto& polygon : s.polygons)
        for (const Ring& r : polygon)
            s.box.Add(r);
    return true;
}

// The label point of a polygon, as the driver finds one: the middle of its box when that lies
// inside, else the middle of the longest inside stretch of five horizontal lines across it.
bool PolygonLabel(const QVector<Ring>& polygon, GisXY& label) {
    Envelope env;
    for (const Ring& r : polygon)
        env.Add(r);
    label = {(env.maxX + env.minX) / 2.0, (env.maxY + env.minY) / 2.0};
    // An even-odd test: each edge crossing the height y to the right of x flips the answer. The
    // comparisons take the lower end of an edge and leave out the upper, so a vertex shared by two
    // edges that go on in the same direction is counted once, and level edges are not counted.
    const auto inRing = [](const Ring& r, double x, double y) {
        bool in = false;
        const qsizetype n = r.size();
        for (qsizetype i = 0, j = n - 1; i < n; j = i++)
            if (((r[i].y <= y && y < r[j].y) || (r[j].y <= y && y < r[i].y)) &&
                x < (r[j].x - r[i].x) * (y - r[i].y) / (r[j].y - r[i].y) + r[i].x)
                in = !in;
        return in;
    };
    // The rings' answers are combined by flipping as well: a point in the outer ring and also in a
    // hole flips twice and counts as outside.
    bool inside = false;
    for (const Ring& r : polygon)
        if (inRing(r, label.x, label.y))
            inside = !inside;
    if (inside)
        return true;

    // The lines start one step below the top and the fifth is at the bottom: for heights from 0 to
    // 10 they are tried at 8, 6, 4, 2 and 0, before each is moved between the vertex heights next
    // to it.
    const double skip = (env.maxY - env.minY) / 5;
    qsizetype total = 0;
    for (const Ring& r : polygon)
        total += r.size();
    if (total == 0)
        return false;
    std::vector<double> cuts;
    cuts.reserve(size_t(total));
    double longest = 0.0;
    for (int k = 1; k <= 5; ++k) {
        double y = env.maxY - k * skip;
        // The nearest vertex heights below and at or above the line, sought as the driver seeks them.
        double hi = y - 1, lo = y + 1;
        for (const Ring& r : polygon) {
            if (lo < y && hi >= y)
                break;
            for (const GisXY& p : r) {
                if (lo < y && hi >= y)
                    break;
                if (p.y < y)
                    lo = p.y;
                if (p.y >= y)
                    hi = p.y;
            }
        }
        // The first search stops as soon as it has some vertex height on either side of the line.
        // This second one goes through all the vertices and narrows the two to the nearest, lo
        // strictly below the line and hi at or above it.
        for (const Ring& r : polygon)
            for (const GisXY& p : r) {
                if (p.y < y && (y - p.y) < (y - lo))
                    lo = p.y;
                if (p.y >= y && (p.y - y) < (hi - y))
                    hi = p.y;
            }
        if (lo == hi)
            return false;
        // Halfway between two neighbouring vertex heights the line passes through no vertex, so it
        // crosses edges cleanly and the cuts come in pairs. For a square from 0 to 10 the line at
        // 8 finds lo = 0 and hi = 10 and moves to 5.
        y = (hi + lo) / 2.0;
        cuts.clear();
        for (const Ring& r : polygon) {
            if (r.isEmpty())
                continue;
            GisXY a = r.last();
            for (const GisXY& b : r) {
                if (y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y)) {
                    // A level edge is passed over, and the next edge starts where it started.
                    if (a.y == b.y)
                        continue;
                    const double slope = (b.x - a.x) / (b.y - a.y);
                    cuts.push_back(a.x + (y - a.y) * slope);
                }
                a = b;
            }
        }
        // Sorted from left to right, the cuts are alternately a way into the polygon and a way
        // out. Cuts of hole edges are among them, so the stretch across a hole falls between two
        // pairs and is not measured.
        std::sort(cuts.begin(), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); i += 2) {
            const double len = std::fabs(cuts[i + 1] - cuts[i]);
            // The comparison is strict, so among stretches of equal length the one found first
            // stays: the one on the higher line, and on one line the one further left.
            if (len > longest) {
                longest = len;
                label = {(cuts[i] + cuts[i + 1]) / 2, y};
            }
        }
    }
    // A label outside the box is given up for the middle of the box. WriteRegion answers the false
    // with the middle of the whole region's box, which also takes in the other polygons.
    if (label.x < env.minX || label.y < env.minY || label.x > env.maxX || label.y > env.maxY) {
        label = {(env.maxX + env.minX) / 2.0, (env.maxY + env.minY) / 2.0};
        return false;
    }
    return longest > 0;
}

// ---------------------------------------------------------------------------------------------
// The spatial index: an R-tree of index blocks over the object blocks, grown as the driver grows it

struct IndexEntry {
    // A box in file coordinates. In an index block ptr is the offset of the object block or index
    // block below; where the struct serves just as a box, ptr stays 0 and is not looked at.
    qint32 minX = 0, minY = 0, maxX = 0, maxY = 0, ptr = 0;
};

// A block has 4 bytes of head and entries of five 32-bit numbers, so (512 - 4) / 20 gives 25
// entries.
constexpr int kIndexEntries = (kBlock - 4) / 20;

// The product is made in doubles: two sides of up to 2e9 give up to 4e18, where a double no longer
// holds each whole number. Comparisons between very large boxes are thus made on rounded values,
// and a change to integers could choose differently.
double Area(qint32 minX, qint32 minY, qint32 maxX, qint32 maxY) {
    return double(qint64(maxX) - minX) * double(qint64(maxY) - minY);
}

// A negative result means that node already holds e, and its size is the room left over. A node of
// 10 by 10 holding a box of 2 by 2 gives 4 - 100 = -96; one that must grow to 12 by 10 gives 20.
double AreaGrowth(const IndexEntry& node, const IndexEntry& e) {
    const double before = Area(node.minX, node.minY, node.maxX, node.maxY);
    if (e.minX >= node.minX && e.minY >= node.minY && e.maxX <= node.maxX && e.maxY <= node.maxY)
        return Area(e.minX, e.minY, e.maxX, e.maxY) - before;
    return Area(std::min(node.minX, e.minX), std::min(node.minY, e.minY), std::max(node.maxX, e.maxX),
                std::max(node.maxY, e.maxY)) -
           before;
}

// A node of the index while it is in memory. A parent owns at most one child, so what is in memory
// is a single path down from the root, and the other nodes rest in their blocks of FMap. The
// member childIndex is the entry of that child, or -1 when none is loaded, and must be kept in
// step whenever entries move.
struct IndexNode {
    int offset = 0;
    QByteArray block; // the block as it stands: loaded from the file, or new and empty
    std::array<IndexEntry, kIndexEntries> entries{};
    int count = 0;
    IndexEntry box{kIntLimit, kIntLimit, -kIntLimit, -kIntLimit, 0};
    IndexNode* parent = nullptr;
    std::unique_ptr<IndexNode> child;
    int childIndex = -1;
};

// ---------------------------------------------------------------------------------------------
// The .map and .id files

class MapFile {
public:
    // Maps the bounds linearly onto the whole integer range. For bounds from 0 to 1000 the scale
    // is 2e9 / 1000 = 2e6 and the displacement -2e6 * 1000 / 2 = -1e9, so 0 goes to -1e9, 500 to 0
    // and 1000 to 1e9.
    MapFile(GisXY lo, GisXY hi) : FMap(kHeaderBytes, '\0') {
        double minX = lo.x, minY = lo.y, maxX = hi.x, maxY = hi.y;
        // Bounds without width would divide by zero below. Widening them by 1 to both sides keeps
        // their value in the middle of the range.
        if (maxX == minX) {
            minX -= 1.0;
            maxX += 1.0;
        }
        if (maxY == minY) {
            minY -= 1.0;
            maxY += 1.0;
        }
        FXScale = 2e9 / (maxX - minX);
        FYScale = 2e9 / (maxY - minY);
        FXDispl = -1.0 * FXScale * (maxX + minX) / 2;
        FYDispl = -1.0 * FYScale * (maxY + minY) / 2;
    }

    // The drawing tools of a shape of this kind from its style; false for a style the writer
    // leaves to the driver.
    static bool Tools(const Shape& s, const std::vector<StyleTool>& style, PenDef& pen, BrushDef& brush,
                      SymbolDef& symbol) {
        // Reads just the tools that the kind draws with and leaves the others untouched, so the
        // caller must pass in tools set to their defaults.
        switch (s.kind) {
        case Shape::Point:
            return ParseSymbol(style, symbol);
        case Shape::Line:
            return ParsePen(style, pen);
        case Shape::Region:
            return ParsePen(style, pen) && ParseBrush(style, brush);
        case Shape::None:
            break;
        }
        return true;
    }

    // False for a shape of more sections or nodes than the formats the writer makes hold.
    static bool Fits(const Shape& s) {
        // Each section counts as three vertices more: 2 sections with 100 nodes weigh 2 * 3 + 100
        // = 106 against kMaxVertices. The closing points of a region's rings are among the nodes.
        // This must be asked before Write, which does not check the counts itself.
        qsizetype sections = 0, points = 0;
        for (const Ring& r : s.lines) {
            ++sections;
            points += r.size();
        }
        for (const auto& polygon : s.polygons)
            for (const Ring& r : polygon) {
                ++sections;
                points += r.size();
            }
        return s.kind == Shape::Point || (sections <= kMaxSections && sections * 3 + points <= kMaxVertices);
    }

    // The object of record id (1, 2, …) in the tools given; a record without object has 0 in the .id.
    void Write(int id, const Shape& s, const PenDef& pen, const BrushDef& brush, const SymbolDef& symbol) {
        // The .id file is an array of 32-bit offsets, with record id at (id - 1) * 4. Growing it
        // first gives the Put32 calls here and in PrepareObject the room they need, as those do
        // not extend the array.
        Grow(FIds, qsizetype(id) * 4);
        switch (s.kind) {
        case Shape::None:
            Put32(FIds, (id - 1) * 4, 0);
            return;
        case Shape::Point:
            return WritePoint(id, s, symbol);
        case Shape::Line:
            if (!s.multi && s.lines.first().size() == 2)
                return WriteTwoPointLine(id, s, pen);
            return WriteLines(id, s, pen);
        case Shape::Region:
            return WriteRegion(id, s, pen, brush);
        }
    }

    // The files once every object is written.
    void Finish(QByteArray& map, QByteArray& ids) {
        // The order matters. The last object block is still in memory and must go to the index
        // before the root is written. The header comes last, since it holds the counters, the
        // depth, the box and the tool blocks found by the steps before. Calling this a second time
        // would enter the last object block in the index again.
        if (FObj)
            CommitObjectBlock();
        WriteTools();
        if (FRoot) {
            // The path in memory may be shorter than an earlier one, so the greatest depth seen is
            // kept. The 1 added stands for the object blocks below the index.
            FDepth = std::max(FDepth, Depth(*FRoot) + 1);
            FMbr = FRoot->box;
            Commit(*FRoot);
        }
        // Objects of the later format bound it (pens in points do not).
        if (FVersion >= 450)
            FMaxCoordBuf = std::min(FMaxCoordBuf, 512 * 1024);
        WriteHeader();
        map = FMap;
        ids = FIds;
    }

    // The lowest .tab version that holds the objects and tools written.
    int MinVersion() const {
        // The tools are looked at as well as the objects: a single pen with a width in points
        // raises the version to 450, even when the objects are all of the earlier types.
        int v = FVersion;
        for (const Tool<PenDef>& p : FPens)
            if (p.def.point > 0)
                v = std::max(v, 450);
        return v;
    }

private:
    // A definition with the number of objects drawn with it. Tools keep the order of their first
    // use, and an object names its tool by its place in that list, counted from 1, so a list must
    // not be reordered once an object is written.
    template <class Def> struct Tool {
        Def def;
        int uses = 1;
    };

    // ---- Coordinates

    qint32 ToInt(double v, double scale, double displ) const {
        // Values are held to the limits before the cast, which keeps it within 32 bits. Adding or
        // taking away a half and then cutting rounds halves away from zero: 2.5 gives 3 and -2.5
        // gives -3.
        double t = v * scale + displ;
        if (t < -kIntLimit)
            t = -kIntLimit;
        if (t > kIntLimit)
            t = kIntLimit;
        return qint32(t < 0.0 ? t - 0.5 : t + 0.5);
    }
    qint32 X(double x) const { return ToInt(x, FXScale, FXDispl); }
    qint32 Y(double y) const { return ToInt(y, FYScale, FYDispl); }

    // ---- Blocks

    int NewBlock() {
        // Blocks are given out one after another and are not given back, so the order of the calls
        // is the layout of the file. The new block holds zeros until its owner calls Store.
        FLastBlock += kBlock;
        Grow(FMap, FLastBlock + kBlock);
        return FLastBlock;
    }

    // Bytes at least size long, zeros added; room made by doubling, as files grow a block at a time.
    static void Grow(QByteArray& bytes, qsizetype size) {
        if (bytes.size() >= size)
            return;
        if (bytes.capacity() < size)
            bytes.reserve(std::max(size, 2 * bytes.capacity()));
        bytes.resize(size, '\0');
    }

    // The block must be exactly kBlock bytes long. With another length replace would shift
    // everything behind it, and the offsets already written would point to wrong places.
    void Store(int offset, const QByteArray& block) { FMap.replace(offset, kBlock, block); }

    // The object block being filled. It starts behind its head of 20 bytes, whose contents
    // CommitObjectBlock fills in. A firstCoord of 0 means that it has no coordinate blocks yet,
    // which works because offset 0 belongs to the header.
    struct ObjectBlock {
        int offset = 0;
        QByteArray bytes = QByteArray(kBlock, '\0');
        int used = 20;
        IndexEntry box{kIntLimit, kIntLimit, -kIntLimit, -kIntLimit, 0};
        int firstCoord = 0, lastCoord = 0;
    };

    // The coordinate block being filled, the last of its object block's chain. Its head of 8 bytes
    // holds type, bytes used and the offset of the next block; a next of 0 ends the chain.
    struct CoordBlock {
        int offset = 0;
        QByteArray bytes = QByteArray(kBlock, '\0');
        int pos = 8, used = 8, next = 0;
    };

    void AddCoordRef(int offset) {
        if (FObj->firstCoord == 0)
            FObj->firstCoord = offset;
        FObj->lastCoord = offset;
    }

    // The next offset must be set before this is called, as it goes into the stored bytes. The
    // block is then replaced by NewCoordBlock or left as the end of the chain.
    void CommitCoordBlock() {
        CoordBlock& c = *FCoord;
        Put16(c.bytes, 0, 3);
        Put16(c.bytes, 2, c.used - 8);
        Put32(c.bytes, 4, c.next);
        Store(c.offset, c.bytes);
    }

    void NewCoordBlock(int offset) {
        FCoord.emplace();
        FCoord->offset = offset;
    }

    // Room for an object's coordinates at the end of the block chain of the current object block.
    void PrepareCoords() {
        // The chain is shared by the objects of one object block: the first of them that has
        // coordinates starts it, and later ones go on where the one before ended.
        if (!FCoord) {
            NewCoordBlock(NewBlock());
            FChainBlocks = 1;
            AddCoordRef(FCoord->offset);
        } else if (kBlock - FCoord->used < 4) {
            // With fewer than 4 bytes left the object starts in a fresh block. Its first value, of
            // 2 or 4 bytes, then fits where pos stands, so the address taken from CoordAddress
            // before writing is where the coordinates really begin.
            const int next = NewBlock();
            FCoord->next = next;
            CommitCoordBlock();
            NewCoordBlock(next);
            AddCoordRef(next);
        }
        FCoord->pos = FCoord->used;
    }

    // One value into the coordinate blocks; a value never straddles two blocks.
    void CoordBytes(qint64 v, int size) {
        // A block that cannot take the value is linked to a new one and stored, and the bytes left
        // at its end stay unused. A block holds 512 - 8 = 504 bytes, or 63 uncompressed points.
        if (kBlock - FCoord->pos < size) {
            const int next = NewBlock();
            FCoord->next = next;
            CommitCoordBlock();
            NewCoordBlock(next);
            ++FChainBlocks;
        }
        if (size == 2)
            Put16(FCoord->bytes, FCoord->pos, int(v));
        else
            Put32(FCoord->bytes, FCoord->pos, v);
        FCoord->pos += size;
        FCoord->used = std::max(FCoord->used, FCoord->pos);
        // Counts the values alone, not the heads of the blocks they run through. The sum goes into
        // the object as the size of its coordinates, so it must be set to 0 before each object.
        FFeatureBytes += size;
    }
    void Coord(qint32 x, qint32 y, bool compressed) {
        // Compressed coordinates are distances from the origin that Compress set for the object's
        // box: with an origin of 1000, an x of 1300 is stored as 300. The cast loses nothing for
        // points inside that box, because its sides are shorter than 65535.
        if (compressed) {
            CoordBytes(qint16(x - FOrgX), 2);
            CoordBytes(qint16(y - FOrgY), 2);
        } else {
            CoordBytes(x, 4);
            CoordBytes(y, 4);
        }
    }
    int CoordAddress() const { return FCoord->offset + FCoord->pos; }

    void CommitObjectBlock() {
        ObjectBlock& o = *FObj;
        // The end of the chain must be noted before the head is written below, since the head
        // holds the offsets of its first and last block. The longest chain so far, in bytes, goes
        // into the file's header.
        if (FCoord) {
            FMaxCoordBuf = std::max(FMaxCoordBuf, FChainBlocks * kBlock);
            AddCoordRef(FCoord->offset);
            CommitCoordBlock();
        }
        Put16(o.bytes, 0, 2);
        Put16(o.bytes, 2, o.used - 20);
        Put32(o.bytes, 4, qint32((qint64(o.box.minX) + o.box.maxX) / 2));
        Put32(o.bytes, 8, qint32((qint64(o.box.minY) + o.box.maxY) / 2));
        Put32(o.bytes, 12, o.firstCoord);
        Put32(o.bytes, 16, o.lastCoord);
        Store(o.offset, o.bytes);
        // The root gets its block after the first object block has been stored. It keeps this
        // offset for good, because SplitRoot moves the root's entries and not the root, so
        // FFirstIndex needs no change when the tree grows.
        if (!FRoot) {
            FRoot = NewNode();
            FFirstIndex = FRoot->offset;
        }
        IndexEntry e = o.box;
        e.ptr = o.offset;
        // The object block is stored before its entry is added. IsIndexBlock looks at the stored
        // type byte to tell the levels of the tree apart, and so needs it in FMap.
        AddEntry(*FRoot, e, false);
        FDepth = std::max(FDepth, Depth(*FRoot) + 1);
    }

    // The place of a new object of type and box: the current object block, or a new one when it is
    // full. Counts it and notes its place in the .id.
    int PrepareObject(int id, int type, const IndexEntry& box) {
        // The Write methods call this before they ask for CoordAddress, because it may start a new
        // object block with a new coordinate chain. The type must be final by then, compressed or
        // not, as it decides the room needed.
        if (type == kSymbol)
            ++FPoints;
        else if (type == kRegion || type == kRegion - 1 || type == kRegion450 || type == kRegion450 - 1)
            ++FRegions;
        else
            ++FLines;
        FVersion = std::max(FVersion, TypeVersion(type));
        if (!FObj) {
            FObj.emplace();
            FObj->offset = NewBlock();
            FFirstIndex = FObj->offset;
        } else if (kBlock - FObj->used < ObjectSize(type)) {
            // The next object does not fit in what is left. A kRegion of 41 bytes, for example, no
            // longer goes into a block with 40 bytes free. The full block is stored and entered in
            // the index, and its place is taken by an empty one.
            CommitObjectBlock();
            FObj.emplace();
            FObj->offset = NewBlock();
            // A chain belongs to one object block, so the new block must not go on writing into
            // the old one's. An empty FCoord makes PrepareCoords start another.
            FCoord.reset();
        }
        IndexEntry& b = FObj->box;
        b.minX = std::min(b.minX, box.minX);
        b.minY = std::min(b.minY, box.minY);
        b.maxX = std::max(b.maxX, box.maxX);
        b.maxY = std::max(b.maxY, box.maxY);
        const int at = FObj->offset + FObj->used;
        Put32(FIds, (id - 1) * 4, at);
        const bool coords = kObjectLengths[type] & 0x80;
        if (coords)
            PrepareCoords();
        return at;
    }

    // The object's bytes at the end of the current object block.
    void CommitObject(const QByteArray& object) {
        // Writing the coordinates may have moved on to further blocks, so the last block of the
        // chain is noted again here.
        if (FCoord)
            AddCoordRef(FCoord->offset);
        // Overwrites zeros in a block of fixed size and does not lengthen it. It relies on
        // PrepareObject having checked the room for this very type.
        FObj->bytes.replace(FObj->used, object.size(), object);
        FObj->used += int(object.size());
    }

    // Returns the tool's number counted from 1, because 0 in an object means that it has no such
    // tool. An equal definition is shared and its use count raised, so this must be called once
    // for each object written.
    template <class Def> static int AddTool(std::vector<Tool<Def>>& tools, const Def& def) {
        for (size_t i = 0; i < tools.size(); ++i)
            if (tools[i].def == def) {
                ++tools[i].uses;
                return int(i) + 1;
            }
        tools.push_back({def, 1});
        return int(tools.size());
    }
    // A pattern below 1 draws nothing: the object gets number 0 and no definition is stored.
    int AddPen(const PenDef& pen) { return pen.pattern < 1 ? 0 : AddTool(FPens, pen); }
    int AddBrush(const BrushDef& brush) { return brush.pattern < 1 ? 0 : AddTool(FBrushes, brush); }

    IndexEntry IntBox(const Envelope& e) const {
        // The corners are converted one by one and put in order afterwards. Bounds given the wrong
        // way round would make a scale negative and so exchange minimum and maximum.
        IndexEntry b{X(e.minX), Y(e.minY), X(e.maxX), Y(e.maxY), 0};
        if (b.minX > b.maxX)
            std::swap(b.minX, b.maxX);
        if (b.minY > b.maxY)
            std::swap(b.minY, b.maxY);
        return b;
    }

    // ---- Objects

    static void Append8(QByteArray& b, int v) { b.append(char(v & 0xFF)); }
    static void Append16(QByteArray& b, int v) {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    }
    static void Append32(QByteArray& b, qint64 v) {
        for (int k = 0; k < 4; ++k)
            b.append(char((v >> (8 * k)) & 0xFF));
    }

    void WritePoint(int id, const Shape& s, const SymbolDef& symbol) {
        const GisXY p = s.lines.first().first();
        const qint32 x = X(p.x), y = Y(p.y);
        PrepareObject(id, kSymbol, IntBox(s.box));
        QByteArray o;
        Append8(o, kSymbol);
        Append32(o, id);
        Append32(o, x);
        Append32(o, y);
        Append8(o, AddTool(FSymbols, symbol));
        CommitObject(o);
    }

    // A line of two points carries them in the object itself, in full integers and without
    // coordinate blocks. That makes 1 + 4 + 16 + 1 = 22 bytes, the length the table gives for
    // kLine.
    void WriteTwoPointLine(int id, const Shape& s, const PenDef& pen) {
        const Ring& r = s.lines.first();
        PrepareObject(id, kLine, IntBox(s.box));
        QByteArray o;
        Append8(o, kLine);
        Append32(o, id);
        Append32(o, X(r[0].x));
        Append32(o, Y(r[0].y));
        Append32(o, X(r[1].x));
        Append32(o, Y(r[1].y));
        Append8(o, AddPen(pen));
        CommitObject(o);
    }

    // Whether an object of this box is written in compressed coordinates, and its origin then.
    bool Compress(const IndexEntry& box) {
        // The origin is set even when the answer is no, but is used just when it is yes. The
        // longest side allowed is 65534, so a corner lies at most 32767 from the middle, which
        // still fits 16 signed bits. The call must come before Coord and AppendPlaced.
        FOrgX = qint32((qint64(box.minX) + box.maxX) / 2);
        FOrgY = qint32((qint64(box.minY) + box.maxY) / 2);
        return qint64(box.maxX) - box.minX < 65535 && qint64(box.maxY) - box.minY < 65535;
    }

    // The part of an object with coordinates that follows its type and id: where its coordinates
    // are, their size, its sections, label, origin and box.
    void AppendPlaced(QByteArray& o, int type, int coordAt, int sections, qint32 labelX, qint32 labelY,
                      const IndexEntry& box) {
        const bool compressed = IsCompressed(type);
        Append32(o, coordAt);
        Append32(o, FFeatureBytes);
        // A plain polyline has one section by definition, so it holds no count, and its object is
        // 2 bytes shorter than that of a multiple one.
        if (type != kPline && type != kPline - 1)
            Append16(o, sections);
        if (compressed) {
            // The label lies inside the object's box, so its distance from the origin fits 16 bits
            // as the box's corners do.
            Append16(o, qint16(labelX - FOrgX));
            Append16(o, qint16(labelY - FOrgY));
            Append32(o, FOrgX);
            Append32(o, FOrgY);
            Append16(o, qint16(box.minX - FOrgX));
            Append16(o, qint16(box.minY - FOrgY));
            Append16(o, qint16(box.maxX - FOrgX));
            Append16(o, qint16(box.maxY - FOrgY));
        } else {
            Append32(o, labelX);
            Append32(o, labelY);
            Append32(o, box.minX);
            Append32(o, box.minY);
            Append32(o, box.maxX);
            Append32(o, box.maxY);
        }
    }

    // Section headers: each section's vertices, holes, box and where its coordinates start.
    void SectionHeaders(const QVector<Ring>& rings, const std::vector<int>& holes, int version,
                        bool compressed) {
        // The offsets are counted as if the coordinates were not compressed, with 8 bytes a vertex
        // in either form. For two sections of the earlier format, the first with 5 vertices, they
        // are 2 * 24 = 48 and 48 + 5 * 8 = 88.
        const int headerSize = (version >= 450 ? 28 : 24) * int(rings.size());
        qint64 before = 0;
        for (qsizetype i = 0; i < rings.size(); ++i) {
            Envelope e;
            e.Add(rings[i]);
            if (version >= 450)
                CoordBytes(rings[i].size(), 4);
            else
                CoordBytes(qint16(rings[i].size()), 2);
            CoordBytes(qint16(holes[size_t(i)]), 2);
            Coord(X(e.minX), Y(e.minY), compressed);
            Coord(X(e.maxX), Y(e.maxY), compressed);
            CoordBytes(headerSize + before * 8, 4);
            before += rings[i].size();
        }
    }

    void WriteLines(int id, const Shape& s, const PenDef& pen) {
        qsizetype points = 0;
        for (const Ring& r : s.lines)
            points += r.size();
        // A single line of up to 32767 points is a plain polyline, and several sections make a
        // multiple one. Above that number both become the later format, so a single line of 40000
        // points is written as a multiple line of one section.
        int type = !s.multi && points <= kPlainVertices ? kPline
                   : points > kPlainVertices            ? kMultiPline450
                                                        : kMultiPline;
        const IndexEntry box = IntBox(s.box);
        if (Compress(box))
            --type;
        // The steps from here depend on one another: the object gets its place, the byte count is
        // reset, and the address is read before the first value moves it. The object's own bytes
        // come after the coordinates, because they hold the count.
        PrepareObject(id, type, box);
        FFeatureBytes = 0;
        const int coordAt = CoordAddress();
        const bool compressed = IsCompressed(type);
        if (type == kPline || type == kPline - 1) {
            for (const GisXY& p : s.lines.first())
                Coord(X(p.x), Y(p.y), compressed);
        } else {
            SectionHeaders(s.lines, std::vector<int>(size_t(s.lines.size()), 0), TypeVersion(type),
                           compressed);
            for (const Ring& r : s.lines)
                for (const GisXY& p : r)
                    Coord(X(p.x), Y(p.y), compressed);
        }
        // The label: the middle vertex of the first section, or the middle of its two middle ones.
        const Ring& first = s.lines.first();
        const qsizetype half = first.size() / 2;
        const GisXY label = first.size() % 2 == 0 ? GisXY{(first[half - 1].x + first[half].x) / 2.0,
                                                          (first[half - 1].y + first[half].y) / 2.0}
                                                  : first[half];
        QByteArray o;
        Append8(o, type);
        Append32(o, id);
        AppendPlaced(o, type, coordAt, int(s.lines.size()), X(label.x), Y(label.y), box);
        Append8(o, AddPen(pen));
        CommitObject(o);
    }

    void WriteRegion(int id, const Shape& s, const PenDef& pen, const BrushDef& brush) {
        QVector<Ring> rings;
        std::vector<int> holes;
        qsizetype points = 0;
        for (const auto& polygon : s.polygons)
            for (qsizetype k = 0; k < polygon.size(); ++k) {
                rings.push_back(polygon[k]);
                // The outer ring carries the number of its polygon's holes and the holes carry 0.
                // A polygon with two holes gives 2, 0, 0, which is how the flat list of rings can
                // be taken apart into polygons again.
                holes.push_back(k == 0 ? int(polygon.size()) - 1 : 0);
                points += polygon[k].size();
            }
        int type = points > kPlainVertices ? kRegion450 : kRegion;
        const IndexEntry box = IntBox(s.box);
        if (Compress(box))
            --type;
        PrepareObject(id, type, box);
        FFeatureBytes = 0;
        const int coordAt = CoordAddress();
        const bool compressed = IsCompressed(type);
        SectionHeaders(rings, holes, TypeVersion(type), compressed);
        for (const Ring& r : rings)
            for (const GisXY& p : r)
                Coord(X(p.x), Y(p.y), compressed);
        GisXY label;
        // The label is sought in the first polygon alone, however many the region has.
        if (!PolygonLabel(s.polygons.first(), label))
            label = {(s.box.maxX + s.box.minX) / 2.0, (s.box.maxY + s.box.minY) / 2.0};
        QByteArray o;
        Append8(o, type);
        Append32(o, id);
        AppendPlaced(o, type, coordAt, int(rings.size()), X(label.x), Y(label.y), box);
        Append8(o, AddPen(pen));
        Append8(o, AddBrush(brush));
        CommitObject(o);
    }

    // ---- Drawing tools

    void WriteTools() {
        // Without tools no block is made, and the header keeps 0 for both the first tool block and
        // their number.
        if (FPens.empty() && FBrushes.empty() && FSymbols.empty())
            return;
        int offset = NewBlock();
        FFirstTool = offset;
        QByteArray block(kBlock, '\0');
        int used = 8, blocks = 1;
        // Makes sure that a definition lies in one block. When size bytes do not fit, the block is
        // closed with a link to a new one and used goes back to 8, so this must be called before
        // used is read for the next definition.
        const auto room = [&](int size) {
            if (kBlock - used >= size)
                return;
            const int next = NewBlock();
            Put16(block, 0, 5);
            Put16(block, 2, used - 8);
            Put32(block, 4, next);
            Store(offset, block);
            offset = next;
            block = QByteArray(kBlock, '\0');
            used = 8;
            ++blocks;
        };
        const auto rgb = [&](int color) {
            Put8(block, used++, color >> 16);
            Put8(block, used++, color >> 8);
            Put8(block, used++, color);
        };
        for (const Tool<PenDef>& p : FPens) {
            room(11);
            Put8(block, used, 1);
            Put32(block, used + 1, p.uses);
            int pixel = 1, point = 0;
            // A width in points is split over two bytes: the low 8 bits go to point, and the rest
            // is added to 8 in the pixel byte. A width of 300 tenths gives 300 & 0xFF = 44 and 8 +
            // 1 = 9; the cap of 2037 gives 245 and 15.
            if (p.def.point > 0) {
                point = p.def.point & 0xFF;
                if (p.def.point > 255)
                    pixel = 8 + p.def.point / 0x100;
            } else {
                pixel = std::min(std::max(p.def.pixel, 1), 7);
            }
            Put8(block, used + 5, pixel);
            Put8(block, used + 6, p.def.pattern);
            Put8(block, used + 7, point);
            used += 8;
            rgb(p.def.color);
        }
        for (const Tool<BrushDef>& b : FBrushes) {
            room(13);
            Put8(block, used, 2);
            Put32(block, used + 1, b.uses);
            Put8(block, used + 5, b.def.pattern);
            Put8(block, used + 6, b.def.transparent);
            used += 7;
            rgb(b.def.fore);
            rgb(b.def.back);
        }
        for (const Tool<SymbolDef>& s : FSymbols) {
            room(13);
            Put8(block, used, 4);
            Put32(block, used + 1, s.uses);
            Put16(block, used + 5, s.def.shape);
            Put16(block, used + 7, s.def.size);
            Put8(block, used + 9, 0);
            used += 10;
            rgb(s.def.color);
        }
        // The last block has no successor, so its link is 0. It is still in memory at this point
        // and would be missing from the file without this Store.
        Put16(block, 0, 5);
        Put16(block, 2, used - 8);
        Put32(block, 4, 0);
        Store(offset, block);
        FToolBlocks = blocks;
    }

    // ---- Spatial index

    std::unique_ptr<IndexNode> NewNode() {
        // The block has its place in the file from now on, but its contents, type byte included,
        // reach FMap just with Commit. Until then IsIndexBlock does not take it for an index
        // block.
        auto node = std::make_unique<IndexNode>();
        node->offset = NewBlock();
        node->block = QByteArray(kBlock, '\0');
        Put16(node->block, 0, 1);
        return node;
    }

    // Index blocks start with 1 and object blocks with 2. This is how the tree tells whether an
    // entry leads to another level or to objects, as the entries themselves look alike.
    bool IsIndexBlock(int offset) const {
        return offset >= kHeaderBytes && offset + kBlock <= FMap.size() && FMap.at(offset) == 1;
    }

    // Box and parent are left at their defaults: AddEntry sets the parent, and the box is made by
    // the Recompute that ends the insertion.
    std::unique_ptr<IndexNode> LoadNode(int offset) const {
        auto node = std::make_unique<IndexNode>();
        node->offset = offset;
        node->block = FMap.mid(offset, kBlock);
        node->count = Get16(node->block, 2);
        for (int i = 0; i < node->count; ++i) {
            const int at = 4 + 20 * i;
            node->entries[size_t(i)] = {Get32(node->block, at), Get32(node->block, at + 4),
                                        Get32(node->block, at + 8), Get32(node->block, at + 12),
                                        Get32(node->block, at + 16)};
        }
        return node;
    }

    // The node into its block in the file, the chain of nodes below it first.
    void Commit(IndexNode& node) {
        if (node.child)
            Commit(*node.child);
        Put16(node.block, 0, 1);
        Put16(node.block, 2, node.count);
        for (int i = 0; i < node.count; ++i) {
            const IndexEntry& e = node.entries[size_t(i)];
            const int at = 4 + 20 * i;
            Put32(node.block, at, e.minX);
            Put32(node.block, at + 4, e.minY);
            Put32(node.block, at + 8, e.maxX);
            Put32(node.block, at + 12, e.maxY);
            Put32(node.block, at + 16, e.ptr);
        }
        Store(node.offset, node.block);
    }

    // Measures the path in memory and not the whole tree, which is why the callers keep the
    // greatest value seen.
    static int Depth(const IndexNode& node) { return node.child ? Depth(*node.child) + 1 : 1; }

    // Neither checks for room nor updates the box. The caller must have fewer than kIndexEntries
    // entries in the node and call Recompute afterwards.
    static void Insert(IndexNode& node, const IndexEntry& e) { node.entries[size_t(node.count++)] = e; }

    // The entry whose box grows least to take box (one holding it wins over one that must grow).
    static int ChooseEntry(const IndexNode& node, const IndexEntry& box) {
        // Growth is negative for an entry that holds the box, by the room it has to spare. Among
        // such entries the smallest amount wins, so the tightest: for a box of 2 by 2, one of 5 by
        // 5 (4 - 25 = -21) is taken before one of 10 by 10 (-96). On a tie the earlier entry
        // stays, and a node without entries gives -1.
        int best = -1;
        double bestGrowth = 0.0;
        const double area = Area(box.minX, box.minY, box.maxX, box.maxY);
        for (int i = 0; i < node.count; ++i) {
            const IndexEntry& e = node.entries[size_t(i)];
            const double before = Area(e.minX, e.minY, e.maxX, e.maxY);
            const bool holds =
                box.minX >= e.minX && box.minY >= e.minY && box.maxX <= e.maxX && box.maxY <= e.maxY;
            const double growth = holds ? area - before
                                        : Area(std::min(e.minX, box.minX), std::min(e.minY, box.minY),
                                               std::max(e.maxX, box.maxX), std::max(e.maxY, box.maxY)) -
                                              before;
            if (best == -1 || (growth < 0 && bestGrowth >= 0) ||
                (((bestGrowth < 0 && growth < 0) || (bestGrowth > 0 && growth > 0)) &&
                 std::fabs(growth) < std::fabs(bestGrowth))) {
                best = i;
                bestGrowth = growth;
            }
        }
        return best;
    }

    // Takes the child's new box into its entry and makes the node's own box anew from the entries,
    // since after a split a box can also shrink. The change climbs until a level finds its entry
    // unchanged.
    static void ChildBoxChanged(IndexNode& node, const IndexEntry& box) {
        IndexEntry& e = node.entries[size_t(node.childIndex)];
        if (e.minX == box.minX && e.minY == box.minY && e.maxX == box.maxX && e.maxY == box.maxY)
            return;
        e.minX = box.minX;
        e.minY = box.minY;
        e.maxX = box.maxX;
        e.maxY = box.maxY;
        node.box = {kIntLimit, kIntLimit, -kIntLimit, -kIntLimit, 0};
        for (int i = 0; i < node.count; ++i) {
            const IndexEntry& x = node.entries[size_t(i)];
            node.box.minX = std::min(node.box.minX, x.minX);
            node.box.minY = std::min(node.box.minY, x.minY);
            node.box.maxX = std::max(node.box.maxX, x.maxX);
            node.box.maxY = std::max(node.box.maxY, x.maxY);
        }
        if (node.parent)
            ChildBoxChanged(*node.parent, node.box);
    }

    // Must follow a change of the entries, as the boxes above are kept right through it. A freshly
    // loaded node still has the empty box, so its first call does not return early and reports to
    // the parent.
    static void Recompute(IndexNode& node) {
        IndexEntry b{kIntLimit, kIntLimit, -kIntLimit, -kIntLimit, 0};
        for (int i = 0; i < node.count; ++i) {
            const IndexEntry& x = node.entries[size_t(i)];
            b.minX = std::min(b.minX, x.minX);
            b.minY = std::min(b.minY, x.minY);
            b.maxX = std::max(b.maxX, x.maxX);
            b.maxY = std::max(b.maxY, x.maxY);
        }
        if (b.minX == node.box.minX && b.minY == node.box.minY && b.maxX == node.box.maxX &&
            b.maxY == node.box.maxY)
            return;
        node.box = b;
        if (node.parent)
            ChildBoxChanged(*node.parent, node.box);
    }

    // The two entries a full node is split around: the pair lying farthest apart along either axis,
    // the one that suits the new entry (or holds the node's current child) first.
    static void Seeds(const std::vector<IndexEntry>& e, int current, const IndexEntry& added, int& seed1,
                      int& seed2) {
        int lowestMaxX = -1, highestMinX = -1, lowestMaxY = -1, highestMinY = -1;
        int lowestMaxXAt = -1, highestMinXAt = -1, lowestMaxYAt = -1, highestMinYAt = -1;
        qint32 minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (int i = 0; i < int(e.size()); ++i) {
            const IndexEntry& x = e[size_t(i)];
            // The strict comparisons keep the earlier entry on a tie, here and in the three tests
            // below, so the order of the entries has a say in how a node splits.
            if (lowestMaxXAt == -1 || x.maxX < lowestMaxX) {
                lowestMaxX = x.maxX;
                lowestMaxXAt = i;
            }
            if (highestMinXAt == -1 || x.minX > highestMinX) {
                highestMinX = x.minX;
                highestMinXAt = i;
            }
            if (lowestMaxYAt == -1 || x.maxY < lowestMaxY) {
                lowestMaxY = x.maxY;
                lowestMaxYAt = i;
            }
            if (highestMinYAt == -1 || x.minY > highestMinY) {
                highestMinY = x.minY;
                highestMinYAt = i;
            }
            if (i == 0) {
                minX = x.minX;
                minY = x.minY;
                maxX = x.maxX;
                maxY = x.maxY;
            } else {
                minX = std::min(minX, x.minX);
                minY = std::min(minY, x.minY);
                maxX = std::max(maxX, x.maxX);
                maxY = std::max(maxY, x.maxY);
            }
        }
        // The gap between the highest minimum and the lowest maximum is set against the whole
        // extent, so that the two axes can be compared. Entries from 0 to 10 and from 90 to 100
        // give (90 - 10) / 100 = 0.8; overlapping ones give a negative number.
        const double width = std::fabs(double(maxX) - minX), height = std::fabs(double(maxY) - minY);
        const double dX = width == 0.0 ? 0.0 : (double(highestMinX) - lowestMaxX) / width;
        const double dY = height == 0.0 ? 0.0 : (double(highestMinY) - lowestMaxY) / height;
        if (dX > dY) {
            seed1 = highestMinXAt;
            seed2 = lowestMaxXAt;
        } else {
            seed1 = highestMinYAt;
            seed2 = lowestMaxYAt;
        }
        // One entry can be the extreme in both senses, but a split needs two. The node's current
        // child steps in where there is one and it is another entry, else entry 0, or entry 1 when
        // 0 is already taken.
        if (seed1 == seed2) {
            if (seed1 != current && current != -1)
                seed1 = current;
            else if (seed1 != 0)
                seed1 = 0;
            else
                seed1 = 1;
        }
        const double growth1 = AreaGrowth(e[size_t(seed1)], added),
                     growth2 = AreaGrowth(e[size_t(seed2)], added);
        // The first seed stays in the node and the second goes to the new one. The current child
        // must therefore come first; without it in play, the seed that grows less by the added box
        // does, because that box goes into the node next.
        if (seed1 != current && (growth1 > growth2 || seed2 == current))
            std::swap(seed1, seed2);
    }

    // Splits a full node that has a parent in two, so that it stays the node the new entry of
    // box added goes to; the other half goes to the parent.
    void Split(IndexNode& node, const IndexEntry& added) {
        std::unique_ptr<IndexNode> other = NewNode();
        // The entries are copied because the node is emptied and filled again from them below.
        const std::vector<IndexEntry> source(node.entries.begin(), node.entries.begin() + node.count);
        const int current = node.childIndex;
        int seed1 = -1, seed2 = -1;
        Seeds(source, current, added, seed1, seed2);
        node.count = 0;
        // Each side gets a seed, so of the 25 entries at most 24 come back to the node. That
        // leaves the room AddEntry needs for the new entry.
        Insert(node, source[size_t(seed1)]);
        Insert(*other, source[size_t(seed2)]);
        if (seed1 == current)
            node.childIndex = node.count - 1;
        for (int i = 0; i < int(source.size()); ++i) {
            if (i == seed1 || i == seed2)
                continue;
            const IndexEntry& e = source[size_t(i)];
            // The entry of the loaded child stays in this node, whatever its box, because the node
            // owns that child. Its place may change, so childIndex is set anew.
            if (i == current) {
                Insert(node, e);
                node.childIndex = node.count - 1;
                continue;
            }
            if (node.count >= kIndexEntries - 1) {
                Insert(*other, e);
                continue;
            }
            if (other->count >= kIndexEntries - 1) {
                Insert(node, e);
                continue;
            }
            // Insert does not touch the boxes, so both are brought up to date before the growth is
            // compared. On a tie the entry goes to the new node.
            Recompute(node);
            const double growth1 = AreaGrowth(node.box, e);
            Recompute(*other);
            const double growth2 = AreaGrowth(other->box, e);
            Insert(growth1 < growth2 ? node : *other, e);
        }
        Recompute(node);
        Recompute(*other);
        IndexEntry e = other->box;
        e.ptr = other->offset;
        // The parent may be full and split in turn, or be a root that gets a new level. In both
        // cases the entry of its loaded child moves together with the child, so this node keeps a
        // valid parent.
        AddEntry(*node.parent, e, true);
        // The new node lives just as long as this function, so it must be stored here. Later
        // insertions find it through the parent's entry and load it from its block.
        Commit(*other);
    }

    // A full root: its entries go one level down into a new node, which is then split.
    void SplitRoot(IndexNode& root, const IndexEntry& added) {
        // This is the one way the tree gets deeper. The root stays in its block, and after the
        // split it holds two entries: the node made here and the other half.
        std::unique_ptr<IndexNode> below = NewNode();
        for (int i = 0; i < root.count; ++i)
            Insert(*below, root.entries[size_t(i)]);
        root.count = 0;
        // A loaded child moves down together with the entries. Its parent pointer must follow, or
        // later box changes would be reported to the root, where its entry no longer is.
        if (root.child) {
            below->child = std::move(root.child);
            below->childIndex = root.childIndex;
            below->child->parent = below.get();
            root.childIndex = -1;
        }
        Recompute(*below);
        IndexEntry e = below->box;
        e.ptr = below->offset;
        Insert(root, e);
        below->parent = &root;
        root.child = std::move(below);
        root.childIndex = root.count - 1;
        Split(*root.child, added);
    }

    // With here false the entry goes down to the lowest index level; with here true it goes into
    // this very node, which is how Split hands a new node to the parent without closing the loaded
    // path.
    void AddEntry(IndexNode& node, const IndexEntry& e, bool here) {
        bool found = here;
        if (!found && node.count > 0) {
            // The child left from the insertion before is stored and dropped before another is
            // loaded, since its entries so far live just in memory. Even if the same child is
            // chosen again, LoadNode reads it back from what was stored here.
            if (node.child) {
                Commit(*node.child);
                node.child.reset();
                node.childIndex = -1;
            }
            const int best = ChooseEntry(node, e);
            // When the chosen entry leads to an object block, this is the lowest index level:
            // found stays false and the entry is put in here.
            if (best != -1 && IsIndexBlock(node.entries[size_t(best)].ptr)) {
                node.child = LoadNode(node.entries[size_t(best)].ptr);
                node.childIndex = best;
                node.child->parent = &node;
                found = true;
            }
        }
        if (found && !here) {
            AddEntry(*node.child, e, false);
        } else {
            // A full root has no parent to take the other half, so it first gets a level below it
            // and the entry goes into the child there. Another full node is split by way of its
            // parent and then has room itself.
            if (kIndexEntries - node.count < 1) {
                if (!node.parent) {
                    SplitRoot(node, e);
                    return AddEntry(*node.child, e, true);
                }
                Split(node, e);
            }
            Insert(node, e);
        }
        Recompute(node);
    }

    // ---- Header

    void WriteHeader() {
        // Fills in the first 1024 bytes, which have been zero since the constructor. Places that
        // are not set here stay zero.
        QByteArray& h = FMap;
        for (size_t k = 0; k < sizeof kObjectLengths; ++k)
            Put8(h, qsizetype(k), kObjectLengths[k]);
        Put32(h, 0x100, 42424242);
        Put16(h, 0x104, 500);
        Put16(h, 0x106, kBlock);
        PutDouble(h, 0x108, 1.0);
        Put32(h, 0x110, FMbr.minX);
        Put32(h, 0x114, FMbr.minY);
        Put32(h, 0x118, FMbr.maxX);
        Put32(h, 0x11c, FMbr.maxY);
        Put32(h, 0x130, FFirstIndex);
        Put32(h, 0x134, 0);
        Put32(h, 0x138, FFirstTool);
        Put32(h, 0x13c, FPoints);
        Put32(h, 0x140, FLines);
        Put32(h, 0x144, FRegions);
        Put32(h, 0x148, 0);
        Put32(h, 0x14c, FMaxCoordBuf);
        Put8(h, 0x15e, 7);
        Put8(h, 0x15f, FDepth);
        Put8(h, 0x160, 3);
        Put8(h, 0x161, 1);
        Put8(h, 0x162, 0);
        Put8(h, 0x163, int(sizeof kObjectLengths) - 1);
        Put8(h, 0x164, int(FPens.size()));
        Put8(h, 0x165, int(FBrushes.size()));
        Put8(h, 0x166, int(FSymbols.size()));
        Put8(h, 0x167, 0);
        Put16(h, 0x168, FToolBlocks);
        // A constant will do for the coordinate system, because OwnTabImage makes a MapFile just
        // for NonEarth systems in metres.
        for (qsizetype k = 0; k < kMapSystemSize; ++k)
            h[kMapSystemAt + k] = kMapNonEarthMetres[k];
        // The four numbers that ToInt used, so a reader can turn an integer i back with (i -
        // displacement) / scale. With the scale 2e6 and the displacement -1e9, an i of 0 gives
        // 500.
        PutDouble(h, 0x170, FXScale);
        PutDouble(h, 0x178, FYScale);
        PutDouble(h, 0x180, FXDispl);
        PutDouble(h, 0x188, FYDispl);
    }

    QByteArray FMap, FIds;
    double FXScale = 0, FYScale = 0, FXDispl = 0, FYDispl = 0;
    int FLastBlock = kHeaderBytes - kBlock;
    int FFirstIndex = 0, FFirstTool = 0, FToolBlocks = 0;
    int FPoints = 0, FLines = 0, FRegions = 0, FMaxCoordBuf = 0, FDepth = 0, FVersion = 300;
    // Stays at the whole range for a table without objects; otherwise Finish puts the root's box
    // here.
    IndexEntry FMbr{-kIntLimit, -kIntLimit, kIntLimit, kIntLimit, 0};
    // Engaged from the first object on and replaced when full, so Finish finds the last block in
    // it.
    std::optional<ObjectBlock> FObj;
    // Empty as long as the current object block has no object with coordinates.
    std::optional<CoordBlock> FCoord;
    int FChainBlocks = 1;
    int FFeatureBytes = 0;
    qint32 FOrgX = 0, FOrgY = 0;
    std::unique_ptr<IndexNode> FRoot;
    std::vector<Tool<PenDef>> FPens;
    std::vector<Tool<BrushDef>> FBrushes;
    std::vector<Tool<SymbolDef>> FSymbols;
};

// ---------------------------------------------------------------------------------------------
// The .tab and .dat files

struct DriverField {
    // One column as the .tab and .dat describe it. The length is the number of bytes in a record,
    // so it must agree with what AppendRecord puts there. The type is 'C' for binary columns too;
    // just decimals are 'N'.
    QByteArray name;
    char type = 'C';
    int length = 0, decimals = 0;
    QByteArray tabType; // as the .tab names it
    bool date = false;
};

DriverField FieldOf(const GisColumn& c) {
    DriverField f;
    f.name = c.name.toUtf8();
    switch (c.type) {
    case GisColumnType::Char: {
        // A width of 0 or less becomes the greatest, 254, and larger ones are cut to it.
        const int width = c.width <= 0 ? 254 : std::min(254, c.width);
        f.length = width;
        f.tabType = "Char (" + QByteArray::number(width) + ')';
        break;
    }
    case GisColumnType::Decimal: {
        int width = c.width, precision = c.decimals;
        // The limits are applied in turn, because cutting the width can break the next rule:
        // (25,19) becomes width 20, then 18 decimals to leave two places, then 16. A column of
        // (5,4) becomes (5,3).
        if (width > 20 || width - precision < 2 || precision > 16) {
            if (width > 20)
                width = 20;
            if (width - precision < 2)
                precision = width - 2;
            if (precision > 16)
                precision = 16;
        }
        f.type = 'N';
        f.length = width;
        f.decimals = precision;
        f.tabType = "Decimal (" + QByteArray::number(width) + ',' + QByteArray::number(precision) + ')';
        break;
    }
    case GisColumnType::Float:
        f.length = 8;
        f.tabType = "Float";
        break;
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        f.length = 4;
        f.tabType = "Integer";
        break;
    case GisColumnType::Date:
        f.length = 4;
        f.tabType = "Date";
        f.date = true;
        break;
    case GisColumnType::Logical:
        f.length = 1;
        f.tabType = "Char (1)";
        break;
    }
    return f;
}

// The .dat: its header, then the records (each of recordLen bytes) and the end mark after them.
QByteArray DatFile(const std::vector<DriverField>& fields, int records, const QByteArray& body) {
    // The head has 32 bytes, 32 for each field and an end mark: with two fields 97. A record
    // starts with its deletion mark, hence the 1 in recordLen, which OwnTabImage repeats for
    // records without values.
    const int headerLen = 32 + 32 * int(fields.size()) + 1;
    int recordLen = 1;
    for (const DriverField& f : fields)
        recordLen += f.length;
    QByteArray dat(headerLen, '\0');
    Put8(dat, 0, 3);
    Put8(dat, 1, 99);
    Put8(dat, 2, 9);
    Put8(dat, 3, 9);
    Put32(dat, 4, records);
    Put16(dat, 8, headerLen);
    Put16(dat, 10, recordLen);
    for (size_t i = 0; i < fields.size(); ++i) {
        const int at = 32 + 32 * int(i);
        // The name has 11 bytes before the type at 11, so cutting it to 10 leaves a zero behind
        // it. The full name stands in the .tab.
        const QByteArray name = fields[i].name.left(10);
        dat.replace(at, name.size(), name);
        Put8(dat, at + 11, fields[i].type);
        Put8(dat, at + 16, fields[i].length);
        Put8(dat, at + 17, fields[i].decimals);
    }
    Put8(dat, headerLen - 1, 0x0D);
    // A file without records ends with the header and gets no end mark.
    if (records > 0) {
        dat.reserve(dat.size() + body.size() + 1);
        dat.append(body);
        dat.append('\x1A');
    }
    return dat;
}

// A record as the driver writes it from DriverImage's values, before PatchDat narrows small
// integers and retypes logicals: its mark, then each field. A deleted row kept as a hole holds the
// values of a new empty row. False for a value the driver refuses: a decimal wider than its column.
bool AppendRecord(QByteArray& out, const GisTable& table, int pos, bool gone,
                  const QVector<GisColumn>& columns, const std::vector<DriverField>& fields,
                  Recoder& encode) {
    out.append(gone ? '*' : ' ');
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const GisColumn& c = columns.at(i);
        const DriverField& f = fields[size_t(i)];
        const GisValue v = gone ? GisValue() : table.Value(pos, int(i));
        const qsizetype at = out.size();
        out.append(f.length, '\0');
        // Taken after the append, since growing the array may move its bytes. The field is zeros
        // at this point, and the cases that write nothing leave it so.
        char* d = out.data() + at;
        switch (c.type) {
        case GisColumnType::Char:
            if (!gone) {
                // The text in the table's charset, up to its first zero byte, cut to the column.
                const qsizetype n = encode.EncodeInto(v.ToText(), d, f.length);
                std::fill(std::find(d, d + n, '\0'), d + f.length, '\0');
            }
            break;
        case GisColumnType::Decimal: {
            // The largest double has 309 digits before the point in fixed notation, so 340 and the
            // decimals are room enough for sign and point as well.
            std::string digits(size_t(340 + f.decimals), '\0');
            const auto made = std::to_chars(digits.data(), digits.data() + digits.size(),
                                            gone ? 0.0 : v.ToFloat(), std::chars_format::fixed, f.decimals);
            const qsizetype n = made.ptr - digits.data();
            // Counted with sign and point: 12345.67 takes 8 characters and is refused by a column
            // of 6. The unfinished record stays in out, which the caller then gives up as a whole.
            if (made.ec != std::errc() || n > f.length)
                return false;
            std::fill(d, d + f.length - n, ' ');
            std::copy(digits.data(), digits.data() + n, d + f.length - n);
            break;
        }
        case GisColumnType::Integer:
        case GisColumnType::SmallInt:
            // Integers are taken as they are and other values rounded, with halves going away from
            // zero: 2.5 gives 3. A hole keeps its zero bytes.
            if (!gone)
                PutLe(out, at,
                      quint32(qint32(int(v.kind == GisValueKind::Integer ? v.i : std::llround(v.ToFloat())))),
                      4);
            break;
        case GisColumnType::Float:
            PutDouble(out, at, gone ? 0.0 : v.ToFloat());
            break;
        case GisColumnType::Date:
            // A missing or invalid date leaves four zero bytes. Otherwise the year takes two
            // bytes, low one first, so 2000 is D0 07, then month and day one byte each.
            if (!gone && v.kind == GisValueKind::Date && v.d.isValid()) {
                Put16(out, at, v.d.year());
                Put8(out, at + 2, v.d.month());
                Put8(out, at + 3, v.d.day());
            }
            break;
        case GisColumnType::Logical:
            out[at] = !gone && v.ToLogical() ? 'T' : 'F';
            break;
        }
    }
    return true;
}

QByteArray TabFile(const std::vector<DriverField>& fields, int version) {
    QByteArray tab = "!table\n!version " + QByteArray::number(version) +
                     "\n!charset Neutral\n\nDefinition Table\n  Type NATIVE Charset \"Neutral\"\n  Fields " +
                     QByteArray::number(qsizetype(fields.size())) + '\n';
    for (const DriverField& f : fields)
        tab += "    " + f.name + ' ' + f.tabType + " ;\n";
    return tab;
}

} // namespace

// The result false means that the driver has to write this table, for whatever reason the checks
// below find. The map files is assigned at the very end, so after false it is as the caller left
// it.
bool OwnTabImage(const GisTable& table, const GisTabWriteOptions& options, const QString& encoding,
                 bool values, QHash<QString, QByteArray>& files) {
    const QVector<GisColumn> columns = table.Columns();
    if (columns.isEmpty())
        return false;
    // The system asked for in the options goes before the table's own. With neither, the table has
    // no objects to write, and just the .tab and .dat are made.
    const QString fileClause = options.coordSys.isEmpty() ? table.Base()->coordSys : options.coordSys;
    const bool mappable = !fileClause.isEmpty();
    GisCoordSys fileCs;
    if (mappable) {
        try {
            fileCs = GisParseCoordSys(fileClause);
        } catch (const EGisRefused&) {
            return false;
        }
        // Other systems need GDAL's spatial references.
        if (!fileCs.nonEarth || fileCs.unit != QLatin1String("m") || !fileCs.hasBounds)
            return false;
        // A NonEarth file takes the objects as they are, whatever the table's own system.
        if (!table.Base()->coordSys.isEmpty()) {
            try {
                if (!GisParseCoordSys(table.Base()->coordSys).nonEarth)
                    return false;
            } catch (const EGisRefused&) {
                return false;
            }
        }
    }
    // Holes are kept for real tables alone; in a view, deleted rows are left out whatever the
    // option says.
    const bool holes = options.keepDeleted && !table.IsView();

    std::optional<MapFile> map;
    if (mappable)
        map.emplace(fileCs.boundsMin, fileCs.boundsMax);
    // Rows share few looks: each look's tools are read from its style once, the last one kept.
    struct Look {
        // The kind is part of the look because Tools reads other tools for a point than for a line
        // or region, even from the same pen, brush and symbol.
        int kind;
        GisPen pen;
        GisBrush brush;
        GisSymbol symbol;
        bool operator==(const Look&) const = default;
    };
    std::optional<Look> lastLook;
    bool lastOk = false;
    PenDef lastPen;
    BrushDef lastBrush;
    SymbolDef lastSymbol;
    // The fields of the .dat: the table's columns as the driver makes them, or the one column of
    // its own of a write without values (a date where the table has one).
    std::vector<DriverField> fields;
    if (values) {
        for (const GisColumn& c : columns)
            fields.push_back(FieldOf(c));
    } else {
        const bool date = std::any_of(columns.begin(), columns.end(),
                                      [](const GisColumn& c) { return c.type == GisColumnType::Date; });
        DriverField n;
        n.name = "n";
        n.length = 4;
        n.tabType = date ? "Date" : "Integer";
        n.date = date;
        fields.push_back(n);
    }
    int recordLen = 1;
    for (const DriverField& f : fields)
        recordLen += f.length;
    std::optional<Recoder> encode;
    if (values) {
        // An encoding the recoder refuses also sends the table to the driver. Without values
        // nothing is encoded, and encode stays empty.
        try {
            encode.emplace(encoding, false);
        } catch (const EGisRefused&) {
            return false;
        }
    }

    int features = 0;
    QByteArray records;
    const int rows = table.RowCount();
    for (int pos = 1; pos <= rows; ++pos) {
        const bool gone = table.IsDeleted(pos);
        if (gone && !holes)
            continue;
        // Records are numbered without gaps, and the .id, the .map and the .dat share the numbers.
        // Of five rows with the third deleted, row 4 becomes record 3, or stays record 4 when
        // holes are kept.
        ++features;
        if (values) {
            if (!AppendRecord(records, table, pos, gone, columns, fields, *encode))
                return false;
        } else {
            records.append(gone ? '*' : ' ');
            records.append(recordLen - 1, '\0');
        }
        if (!map)
            continue;
        // A deleted row kept as a hole: a record without object, which the driver then deletes
        // (nothing of the .map changes; the .dat of a write without values is not kept).
        if (gone) {
            map->Write(features, Shape{}, {}, {}, {});
            continue;
        }
        Shape shape;
        PenDef pen;
        BrushDef brush;
        SymbolDef symbol;
        const GisObjectPtr obj = table.Object(pos);
        if (obj) {
            if (!ShapeOf(*obj, shape))
                return false;
            if (shape.kind != Shape::None) {
                // An object beyond the bounds: the driver's path refuses the table with the GIS's words.
                const GisXY lo = fileCs.boundsMin, hi = fileCs.boundsMax;
                // Written as a negated whole, so that a box with a NaN in it, for which the
                // comparisons are false, is refused as well.
                if (!(shape.box.minX >= lo.x && shape.box.maxX <= hi.x && shape.box.minY >= lo.y &&
                      shape.box.maxY <= hi.y))
                    return false;
                const Look look{int(shape.kind), obj->pen.value_or(GisPen{}), obj->brush.value_or(GisBrush{}),
                                obj->symbol.value_or(GisSymbol{})};
                if (!lastLook || !(*lastLook == look)) {
                    lastLook = look;
                    // The parsers leave fields alone that the style does not mention, so without
                    // this reset the look before would show through.
                    lastPen = {};
                    lastBrush = {};
                    lastSymbol = {};
                    std::vector<StyleTool> style;
                    lastOk = SplitStyle(DrawStyle(*obj).toUtf8(), style) &&
                             map->Tools(shape, style, lastPen, lastBrush, lastSymbol);
                    // A pen the driver would not keep is written as it is, as the driver's path
                    // puts it over its stand-in.
                    if (lastOk && shape.kind != Shape::Point && !DriverKeepsPen(look.pen))
                        lastPen = ExactPen(look.pen);
                }
                // The tools can be reused from the row before, but the size of the shape has to be
                // checked for each object.
                if (!lastOk || !map->Fits(shape))
                    return false;
                pen = lastPen;
                brush = lastBrush;
                symbol = lastSymbol;
            }
        }
        // Rows without object come here too, with a shape of kind None, so that their record gets
        // its 0 in the .id.
        map->Write(features, shape, pen, brush, symbol);
    }

    int version = 300;
    for (const DriverField& f : fields)
        if (f.date)
            version = 450;
    QHash<QString, QByteArray> made;
    if (map) {
        QByteArray mapBytes, ids;
        map->Finish(mapBytes, ids);
        // The version is the highest that a date column, an object or a pen asks for, and it goes
        // into the .tab, which is therefore made after the map.
        version = std::max(version, map->MinVersion());
        made.insert(QStringLiteral("map"), mapBytes);
        made.insert(QStringLiteral("id"), ids);
    }
    made.insert(QStringLiteral("tab"), TabFile(fields, version));
    made.insert(QStringLiteral("dat"), DatFile(fields, features, records));
    files = made;
    return true;
}

} // namespace GisFilesInternal
