#pragma once
// Map objects and their style clauses.

#include <QString>
#include <QVector>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

class GisTokenStream;

// The GIS's object type codes (ObjectInfo(obj, 1)).
enum class GisObjectType {
    Arc = 1,
    Ellipse = 2,
    Line = 3,
    Polyline = 4,
    Point = 5,
    Frame = 6,
    Region = 7,
    Rect = 8,
    RoundRect = 9,
    Text = 10,
    MultiPoint = 11,
    Collection = 12,
};

struct GisXY {
    double x = 0;
    double y = 0;
    bool operator==(const GisXY&) const = default;
};

// Colors are 24-bit RGB integers as the GIS writes them (red * 65536 + green * 256 + blue).
struct GisPen {
    int width = 1;
    int pattern = 2;
    int color = 0;
    bool operator==(const GisPen&) const = default;
};

struct GisBrush {
    int pattern = 2;
    int foreColor = 16777215;
    int backColor = -1; // -1: transparent background (clause with two numbers)
    bool operator==(const GisBrush&) const = default;
};

// A symbol of the built-in set (fontName and bitmapName empty), a font symbol (fontName) or a
// bitmap symbol (bitmapName: "Symbol (\"PIN1-32.BMP\",255,18,0)", shape unused).
struct GisSymbol {
    int shape = 35;
    int color = 0;
    int size = 12;
    QString fontName{};
    int fontStyle = 0;
    double rotation = 0;
    QString bitmapName{};
    int customStyle = 0; // bitmap symbols: display flags
    bool operator==(const GisSymbol&) const = default;
};

struct GisFont {
    QString name = QStringLiteral("Arial");
    int style = 0;
    int size = 9;
    int foreColor = 0;
    int backColor = -1; // -1: none (clause with four items)
    bool operator==(const GisFont&) const = default;
};

// An optional style as std::optional holds it, kept apart and shared by the objects that have it:
// a layer's points mostly carry one symbol, which would otherwise take a third of each point.
// A change through -> or * is made on a copy of its own when the style is shared.
template <class T> class GisSharedStyle {
public:
    GisSharedStyle() = default;
    GisSharedStyle(std::nullopt_t) {}
    GisSharedStyle(const T& value) : FBox(new Box{{1}, value}) {}
    GisSharedStyle(const std::optional<T>& value) : FBox(value ? new Box{{1}, *value} : nullptr) {}
    GisSharedStyle(const GisSharedStyle& other) : FBox(other.FBox) {
        if (FBox)
            FBox->refs.fetch_add(1, std::memory_order_relaxed);
    }
    GisSharedStyle(GisSharedStyle&& other) noexcept : FBox(std::exchange(other.FBox, nullptr)) {}
    GisSharedStyle& operator=(GisSharedStyle other) noexcept {
        std::swap(FBox, other.FBox);
        return *this;
    }
    ~GisSharedStyle() { Release(); }

    bool has_value() const { return FBox != nullptr; }
    explicit operator bool() const { return FBox != nullptr; }
    const T& operator*() const { return FBox->value; }
    const T* operator->() const { return &FBox->value; }
    T& operator*() { return Own(); }
    T* operator->() { return &Own(); }
    const T& value() const {
        if (!FBox)
            throw std::bad_optional_access();
        return FBox->value;
    }
    T value_or(const T& other) const { return FBox ? FBox->value : other; }
    void reset() {
        Release();
        FBox = nullptr;
    }
    friend bool operator==(const GisSharedStyle& a, const GisSharedStyle& b) {
        return a.FBox == b.FBox || (a.FBox && b.FBox && a.FBox->value == b.FBox->value);
    }
    friend bool operator==(const GisSharedStyle& a, const T& b) { return a.FBox && a.FBox->value == b; }
    friend bool operator==(const GisSharedStyle& a, std::nullopt_t) { return !a.FBox; }

private:
    struct Box {
        std::atomic<long> refs;
        T value;
    };
    void Release() {
        if (FBox && FBox->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete FBox;
    }
    T& Own() {
        if (FBox->refs.load(std::memory_order_acquire) != 1)
            *this = GisSharedStyle(FBox->value);
        return FBox->value;
    }
    Box* FBox = nullptr;
};

// Clause texts: "Pen (1,2,0)", "Brush (2,16777215,16777215)", "Symbol (35,0,12)",
// "Symbol (49,0,12,\"MapInfo Symbols\",0,0)", "Font (\"Arial\",0,9,0)". Parsing accepts blanks
// anywhere between items and any letter case of the keyword; it throws EGisRefused on bad text
// and on numbers outside the ranges the GIS knows (patterns, widths, sizes, 24-bit colours).
// Bitmap symbols: "Symbol (\"PIN1-32.BMP\",255,18,0)".
QString PenClause(const GisPen&);
QString BrushClause(const GisBrush&);
QString SymbolClause(const GisSymbol&);
QString FontClause(const GisFont&);
GisPen ParsePenClause(const QString&);
GisBrush ParseBrushClause(const QString&);
GisSymbol ParseSymbolClause(const QString&);
GisFont ParseFontClause(const QString&);
// The same on a token stream positioned at the keyword: consumes the clause and leaves the rest
// ("Set Style Pen (1,2,0) Brush (2,0,0)").
GisPen ParsePenClause(GisTokenStream&);
GisBrush ParseBrushClause(GisTokenStream&);
GisSymbol ParseSymbolClause(GisTokenStream&);
GisFont ParseFontClause(GisTokenStream&);

// One map object. Geometry by type:
// - Point: parts = {{p}}; Line: parts = {{a, b}};
// - Polyline: one part per section; MultiPoint: one part with the points;
// - Region: one part per polygon; polygons are stored open (the first node is not repeated at the end);
//   which polygons are holes follows from containment, as in the GIS;
// - Rect, RoundRect, Ellipse, Arc, Text, Frame: the bounding box in boxMin/boxMax.
struct GisObject {
    GisObjectType type = GisObjectType::Point;
    bool smooth = false;             // Polyline
    QVector<QVector<GisXY>> parts;
    GisXY boxMin, boxMax;
    double arcBegin = 0, arcEnd = 0; // Arc: angles in degrees
    double cornerRadius = 0;         // RoundRect: diameter of the corner ellipse, in map units
    QString text;                    // Text
    double textAngle = 0;
    std::optional<GisXY> center;     // Region, Polyline: an explicit centroid
    std::optional<GisPen> pen;       // lines, regions, rect, ellipse, arc
    std::optional<GisBrush> brush;   // regions, rect, ellipse
    GisSharedStyle<GisSymbol> symbol; // points
    GisSharedStyle<GisFont> font;     // text

    // The style clause of ObjectInfo(obj, 2): symbol, pen or font; empty when the type has none.
    QString StyleClause2() const;
    // The brush clause of ObjectInfo(obj, 3); empty when the type has no brush.
    QString StyleClause3() const;
    // Minimum bounding rectangle of every node or of the box.
    void Bounds(GisXY& min, GisXY& max) const;
    int NodeCount() const;
    // Each point that places the object: the box's two corners, or every node.
    template <class F> void ForEachPlacingPoint(F visit) const {
        switch (type) {
        case GisObjectType::Rect:
        case GisObjectType::RoundRect:
        case GisObjectType::Ellipse:
        case GisObjectType::Arc:
        case GisObjectType::Text:
        case GisObjectType::Frame:
            visit(boxMin);
            visit(boxMax);
            break;
        default:
            for (const auto& part : parts)
                for (const GisXY& p : part)
                    visit(p);
        }
    }
};

using GisObjectPtr = std::shared_ptr<const GisObject>;

// Whether two objects are alike in every member, to the bit (0 and -0 differ). A table keeps a
// plain point in a few bytes and makes it again when asked, so two reads of one row give alike
// objects, not always one object.
bool GisSameObject(const GisObject& a, const GisObject& b);

// Measures and predicates, computed through GEOS (planar) and PROJ's geodesic (spherical).
// Units are the GIS's unit names ("sq m", "hectare", "m", "km", ...); coordUnit is the unit of the
// object's coordinates for planar measures (a NonEarth or projected table's distance unit), and
// spherical measures take longitude/latitude degrees. Unknown unit names throw EGisRefused.
// As in the GIS: a region has no length, a line no area or perimeter (0); planar measures of
// longitude/latitude coordinates (coordUnit "degree") answer -1. Polygons of a region combine by
// the even-odd rule: a polygon inside another one is a hole. Spherical measures are taken on the
// GIS's sphere of radius 6370997 m, not on an ellipsoid.
double GisCartesianArea(const GisObject&, const QString& coordUnit, const QString& areaUnit);
double GisSphericalArea(const GisObject&, const QString& areaUnit);
double GisCartesianLength(const GisObject&, const QString& coordUnit, const QString& distUnit);
double GisSphericalLength(const GisObject&, const QString& distUnit);
double GisCartesianPerimeter(const GisObject&, const QString& coordUnit, const QString& distUnit);
double GisSphericalPerimeter(const GisObject&, const QString& distUnit);

enum class GisMeasureKind { Area, Length, Perimeter };
// What CartesianArea/SphericalArea, ...ObjectLen, ...Perimeter answer for an object of a table
// with that CoordSys clause (empty: longitude/latitude, the GIS's default): -1 where the method
// does not apply (planar on longitude/latitude, spherical on NonEarth); spherical measures of a
// projected object are taken on its nodes converted to longitude/latitude.
double GisMeasure(const GisObject&, const QString& coordSys, GisMeasureKind, bool spherical,
                  const QString& unit);

// The geographic operators. Only closed objects (region, rectangle, rounded rectangle, ellipse)
// contain anything; their boundary counts as inside. "Within" is GisContains(b, a), "Entirely
// Within" GisContainsEntire(b, a); "Contains Part" and "Partly Within" are GisIntersects.
// a contains every point of b.
bool GisContainsEntire(const GisObject& a, const GisObject& b);
// a contains b's centroid (the GIS's plain "Contains").
bool GisContains(const GisObject& a, const GisObject& b);
bool GisIntersects(const GisObject& a, const GisObject& b);
// Inside a closed object (boundary included), or on a line or point.
bool GisPointInObject(const GisObject& a, GisXY p);
// The GIS's centroid: the point; the middle of a line; the middle of the middle segment of a
// polyline; the box centre of rectangles, ellipses, arcs and text; for a region its explicit
// centroid, else the true centroid when it lies in the region, else a point inside the region.
GisXY GisCentroid(const GisObject&);
// The part of a inside b (regions clip regions, lines, points; a text stays whole when it meets b);
// nullptr when nothing is left.
GisObjectPtr GisIntersection(const GisObject& a, const GisObject& b);
// Refuses (EGisRefused) an object with a node, box corner or centroid outside [lo, hi] (or not a
// number), naming the object by its row and table and the first such coordinate.
void GisCheckObjectInBounds(const GisObject& o, GisXY lo, GisXY hi, const QString& table, int row);
// The same for a point of that node.
void GisCheckPointInBounds(GisXY p, GisXY lo, GisXY hi, const QString& table, int row);
// The fewest significant digits (15 to 17) that read back as v: a bound or a coordinate a digit
// beyond 15 away from another prints differently from it. "E" for an exponent; "nan", "inf".
QString GisExactNumberText(double v);
// Factor of a distance unit in metres and of an area unit in square metres; 0 when unknown.
double GisDistanceUnitFactor(const QString& unit);
double GisAreaUnitFactor(const QString& unit);
