/*
 * Reads CoordSys clauses into GisCoordSys values, converts them to and from GDAL's spatial
 * references, finds the bounds within which a table's objects must lie, and builds the list of
 * systems to choose from. A clause goes through GisParseCoordSys, which caches what Parse makes of
 * it; Earth systems are rewritten in GDAL's spelling, so equal systems get equal texts.
 * GisObjectBounds takes the bounds written in a clause, or else has GisDefaultBounds read them
 * from a table that GDAL writes in memory. Bad clauses are refused with EGisRefused. The caches
 * are shared between threads, each under its own mutex.
 */
#include "GisCoordSys.h"

#include "GisInterfaces.h"
#include "GisLexer.h"
#include "GisObject.h"
#include "GisValue.h"

#include <QHash>
#include <QStringList>
#include <cmath>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <cstring>
#include <gdal_priv.h>
#include <mutex>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace {

// The spellings here are the ones kept: units are matched without regard to case, and
// ParseNonEarth replaces the user's spelling with the one from this table.
const char* const kUnits[] = {"m",  "km", "cm",        "mm", "mi", "nmi", "in",
                              "ft", "yd", "survey ft", "li", "ch", "rd"};

[[noreturn]] void BadClause() {
    throw EGisRefused(QStringLiteral("Неверное описание системы координат."));
}

// GDAL reports through its error handler; the engine reports through its own refusals.
struct QuietGdal {
    // GDAL keeps a stack of handlers for each thread. Popping in the destructor restores the
    // previous one also when a refusal is thrown, and the class is not copyable because a copy
    // would pop twice.
    QuietGdal() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

// The bounds as given, to the last digit: a clause that rounded them would refuse an object on
// a bound typed with 16 or 17 digits.
QString BoundsText(GisXY lo, GisXY hi) {
    return QStringLiteral(" Bounds (%1, %2) (%3, %4)")
        .arg(GisExactNumberText(lo.x), GisExactNumberText(lo.y), GisExactNumberText(hi.x),
             GisExactNumberText(hi.y));
}

// Reads two corners, given in either order, and refuses bounds without width or height.
void ParseBounds(GisTokenStream& t, GisCoordSys& cs) {
    t.ExpectPunct(QStringLiteral("("));
    const double x1 = t.ExpectNumber(QStringLiteral("число"));
    t.ExpectPunct(QStringLiteral(","));
    const double y1 = t.ExpectNumber(QStringLiteral("число"));
    t.ExpectPunct(QStringLiteral(")"));
    t.ExpectPunct(QStringLiteral("("));
    const double x2 = t.ExpectNumber(QStringLiteral("число"));
    t.ExpectPunct(QStringLiteral(","));
    const double y2 = t.ExpectNumber(QStringLiteral("число"));
    t.ExpectPunct(QStringLiteral(")"));
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) || x1 == x2 ||
        y1 == y2)
        throw EGisRefused(QStringLiteral("Неверные границы системы координат."));
    cs.hasBounds = true;
    // Sorted by each axis on its own: (10, 5) (0, 20) becomes the minimum (0, 5) and the maximum
    // (10, 20).
    cs.boundsMin = {std::min(x1, x2), std::min(y1, y2)};
    cs.boundsMax = {std::max(x1, x2), std::max(y1, y2)};
}

// One comma-separated item of an Earth clause: a number as written or a quoted unit name.
struct Item {
    bool isString = false;
    // Without quotes for a string, with its sign for a number; ItemsText puts the quotes back.
    QString text;
    double value = 0;
};

// Reads items for as long as commas follow, so at least one item is required and a trailing comma
// is refused.
QVector<Item> ParseItems(GisTokenStream& t) {
    QVector<Item> items;
    for (;;) {
        Item item;
        if (t.Peek().kind == GisTokenKind::String) {
            item.isString = true;
            item.text = t.Next().text;
        } else {
            // The sign is noted before ExpectNumber takes it, because the token looked back at
            // holds only the digits: for -3.5 the value is -3.5 and the text is "-" joined to
            // "3.5".
            const bool negative = t.IsPunct(QStringLiteral("-"));
            item.value = t.ExpectNumber(QStringLiteral("число"));
            item.text = (negative ? QStringLiteral("-") : QString()) + t.Peek(-1).text;
            if (!std::isfinite(item.value))
                BadClause();
        }
        items.push_back(item);
        if (!t.AcceptPunct(QStringLiteral(",")))
            return items;
    }
}

// Numbers go out as they were typed, so no digits are lost on the way to GDAL.
QString ItemsText(const QVector<Item>& items) {
    QStringList parts;
    for (const Item& i : items)
        parts << (i.isString ? QLatin1Char('"') + i.text + QLatin1Char('"') : i.text);
    return parts.join(QStringLiteral(", "));
}

// The tolerance is relative, but never below 1e-9: two false eastings near 500000 may differ by
// 0.0005, two values near zero by 1e-9. It allows for GDAL printing a number in another form.
bool SameNumber(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

// Parses the items, has GDAL import and export them, and accepts the clause only if the same items
// come back. The exported text then becomes the system's normal form.
GisCoordSys ParseEarth(GisTokenStream& t) {
    t.ExpectKeyword(QStringLiteral("Projection"));
    const QVector<Item> items = ParseItems(t);
    GisCoordSys cs;
    // Tested on its own to give a refusal that names the reason; ExpectEnd would refuse it only as
    // unexpected text.
    if (t.IsKeyword(QStringLiteral("Affine")))
        throw EGisRefused(QStringLiteral("Аффинные преобразования в системе координат не поддерживаются."));
    if (t.AcceptKeyword(QStringLiteral("Bounds")))
        ParseBounds(t, cs);
    t.ExpectEnd();
    // The projection and the number after it are the least a clause can have, and neither may be
    // quoted.
    if (items.size() < 2 || items.at(0).isString || items.at(1).isString)
        BadClause();

    // The bounds are left out of what GDAL sees; they are kept in cs and added again to the final
    // clause.
    const QByteArray given = ("Earth Projection " + ItemsText(items)).toUtf8();
    OGRSpatialReference srs;
    char* exported = nullptr;
    {
        QuietGdal quiet;
        if (srs.importFromMICoordSys(given.constData()) != OGRERR_NONE ||
            srs.exportToMICoordSys(&exported) != OGRERR_NONE)
            BadClause();
    }
    const QString normal = QString::fromUtf8(exported);
    CPLFree(exported);

    // GDAL takes almost anything and fills the gaps; the GIS does not. What comes back must be the
    // system that was asked for, item for item.
    GisTokenStream back(normal);
    if (!back.AcceptKeywords({QStringLiteral("Earth"), QStringLiteral("Projection")}))
        BadClause();
    QVector<Item> normalItems;
    // A refusal here would speak of GDAL's text, which the user never typed, so it is turned into
    // the general one.
    try {
        normalItems = ParseItems(back);
    } catch (const EGisRefused&) {
        BadClause();
    }
    // A different count means that GDAL added parameters or dropped some.
    if (normalItems.size() != items.size())
        BadClause();
    for (int k = 0; k < items.size(); ++k) {
        const Item& a = items.at(k);
        const Item& b = normalItems.at(k);
        if (a.isString != b.isString)
            BadClause();
        if (a.isString ? a.text.compare(b.text, Qt::CaseInsensitive) != 0 : !SameNumber(a.value, b.value))
            BadClause();
    }

    cs.earth = normal;
    cs.latLong = srs.IsGeographic();
    if (cs.latLong) {
        cs.unit = QStringLiteral("degree");
    } else {
        // The first quoted item is the unit: 8, 1001, "m", 39, 0, 1, 7500000, 0 gives "m". Without
        // one the unit stays empty and is refused below.
        for (const Item& i : normalItems)
            if (i.isString) {
                cs.unit = i.text;
                break;
            }
        if (!GisIsCoordSysUnit(cs.unit))
            BadClause();
    }
    cs.clause = QStringLiteral("CoordSys ") + normal +
                (cs.hasBounds ? BoundsText(cs.boundsMin, cs.boundsMax) : QString());
    return cs;
}

// A plan has no projection, so GDAL is not needed: the clause is rebuilt from the unit and the
// bounds alone.
GisCoordSys ParseNonEarth(GisTokenStream& t) {
    GisCoordSys cs;
    cs.nonEarth = true;
    if (t.IsKeyword(QStringLiteral("Affine")))
        throw EGisRefused(QStringLiteral("Аффинные преобразования в системе координат не поддерживаются."));
    t.ExpectKeyword(QStringLiteral("Units"));
    cs.unit = t.ExpectString(QStringLiteral("единицы измерения"));
    if (!GisIsCoordSysUnit(cs.unit))
        throw EGisRefused(QStringLiteral("Единица измерения %1 не определена.").arg(cs.unit));
    // "KM" becomes "km", so that GisSameSystem and the key in GisDefaultBounds can compare units
    // exactly.
    for (const char* u : kUnits)
        if (cs.unit.compare(QLatin1String(u), Qt::CaseInsensitive) == 0)
            cs.unit = QLatin1String(u);
    if (t.AcceptKeyword(QStringLiteral("Bounds")))
        ParseBounds(t, cs);
    t.ExpectEnd();
    cs.clause = QStringLiteral("CoordSys NonEarth Units \"%1\"").arg(cs.unit) +
                (cs.hasBounds ? BoundsText(cs.boundsMin, cs.boundsMax) : QString());
    return cs;
}

GisCoordSys Parse(const QString& clause) {
    GisTokenStream t(clause);
    t.ExpectKeyword(QStringLiteral("CoordSys"));
    if (t.AcceptKeyword(QStringLiteral("Earth")))
        return ParseEarth(t);
    if (t.AcceptKeyword(QStringLiteral("NonEarth")))
        return ParseNonEarth(t);
    t.Fail(QStringLiteral("Earth"));
}

std::once_flag gRegisterOnce;

// The bounds come from the one driver the tables are written with: every driver registered
// would hold some 9 MB of their libraries' pages in the session for the rest of its life.
void RegisterGdal() {
    std::call_once(gRegisterOnce, [] { RegisterOGRTAB(); });
}

} // namespace

bool GisIsCoordSysUnit(const QString& unit) {
    for (const char* u : kUnits)
        if (unit.compare(QLatin1String(u), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The key is the text as given, so two spellings of one system take two entries. A refused clause
// is not remembered and is parsed again each time.
GisCoordSys GisParseCoordSys(const QString& clause) {
    // Loops over rows parse the same few clauses again and again.
    static std::mutex mutex;
    static QHash<QString, GisCoordSys> cache;
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(clause);
        if (it != cache.constEnd())
            return it.value();
    }
    // Parsed outside the lock, so that a slow clause does not hold up other threads. Two threads
    // may parse the same clause at once; the second insert then replaces an equal value.
    GisCoordSys cs = Parse(clause);
    std::lock_guard lock(mutex);
    // The cache is emptied whole when it has grown past 256 entries. Callers hold copies, so this
    // does not affect them.
    if (cache.size() > 256)
        cache.clear();
    cache.insert(clause, cs);
    return cs;
}

// The corners are taken as they are, neither sorted nor checked as ParseBounds does, so the caller
// must pass the minimum first. The clause is rebuilt to agree with the fields.
GisCoordSys GisWithBounds(const GisCoordSys& cs, bool hasBounds, GisXY boundsMin, GisXY boundsMax) {
    GisCoordSys r = cs;
    r.hasBounds = hasBounds;
    r.boundsMin = hasBounds ? boundsMin : GisXY{};
    r.boundsMax = hasBounds ? boundsMax : GisXY{};
    const QString head = cs.nonEarth ? QStringLiteral("CoordSys NonEarth Units \"%1\"").arg(cs.unit)
                                     : QStringLiteral("CoordSys ") + cs.earth;
    r.clause = head + (hasBounds ? BoundsText(boundsMin, boundsMax) : QString());
    return r;
}

// Bounds are ignored on purpose. Comparing texts is enough because both come from the parser in
// normal form.
bool GisSameSystem(const GisCoordSys& a, const GisCoordSys& b) {
    if (a.nonEarth != b.nonEarth)
        return false;
    return a.nonEarth ? a.unit == b.unit : a.earth == b.earth;
}

QString GisDefaultMapCoordSys() {
    return QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)");
}

void GisCoordSysToSrs(const GisCoordSys& cs, OGRSpatialReference& srs) {
    const QByteArray text =
        (cs.nonEarth ? QStringLiteral("NonEarth Units \"%1\"").arg(cs.unit) : cs.earth).toUtf8();
    QuietGdal quiet;
    if (srs.importFromMICoordSys(text.constData()) != OGRERR_NONE)
        BadClause();
    // Keeps x as longitude and y as latitude; otherwise GDAL may follow the axis order of the
    // system's authority, which for many geographic systems puts latitude first.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
}

GisCoordSys GisCoordSysFromSrs(const OGRSpatialReference& srs) {
    char* exported = nullptr;
    {
        QuietGdal quiet;
        if (srs.exportToMICoordSys(&exported) != OGRERR_NONE || !exported) {
            // CPLFree accepts null, so both kinds of failure share this way out.
            CPLFree(exported);
            BadClause();
        }
    }
    const QString text = QString::fromUtf8(exported);
    CPLFree(exported);
    // Going through the parser gives the same normal form as a typed clause, and refuses a system
    // that does not survive the round trip.
    return GisParseCoordSys(QStringLiteral("CoordSys ") + text);
}

// On false the bounds are left as the caller had them. Only successes are cached, so a failure is
// tried again next time.
bool GisDefaultBounds(const GisCoordSys& cs, GisXY& boundsMin, GisXY& boundsMax) {
    static std::mutex mutex;
    static QHash<QString, std::pair<GisXY, GisXY>> cache;
    // Units and Earth texts can share one cache: the latter begin with "Earth", which is no unit.
    const QString key = cs.nonEarth ? cs.unit : cs.earth;
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd()) {
            boundsMin = it->first;
            boundsMax = it->second;
            return true;
        }
    }
    RegisterGdal();
    OGRSpatialReference srs;
    GisCoordSysToSrs(cs, srs);
    QuietGdal quiet;
    // The driver keeps its table of bounds to itself: an empty file in memory tells them.
    static std::atomic<int> counter{0};
    // The counter gives each call a folder of its own, so threads working at the same time do not
    // write the same files.
    const QByteArray dir = QByteArray("/vsimem/gis_bounds_") + QByteArray::number(++counter);
    const QByteArray tab = dir + "/b.tab";
    bool ok = false;
    if (GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MapInfo File")) {
        if (GDALDataset* ds = driver->Create(tab.constData(), 0, 0, 0, GDT_Unknown, nullptr)) {
            if (OGRLayer* layer = ds->CreateLayer("b", &srs, wkbUnknown, nullptr)) {
                OGRFieldDefn field("a", OFTInteger);
                ok = layer->CreateField(&field) == OGRERR_NONE;
            }
            // Closing writes the files out; the header of b.map is read only after this.
            GDALClose(ds);
        }
    }
    vsi_l_offset size = 0;
    // FALSE leaves the buffer with GDAL's memory file, so it must not be freed here and is valid
    // only until the folder is removed below.
    const GByte* map = ok ? VSIGetMemFileBuffer((dir + "/b.map").constData(), &size, FALSE) : nullptr;
    // The last of the four numbers starts at 0x188 and takes 8 bytes, so the file must reach
    // 0x190. memcpy is used because the buffer need not be aligned for a double.
    if (map && size >= 0x190) {
        double xs = 0, ys = 0, xd = 0, yd = 0;
        std::memcpy(&xs, map + 0x170, 8);
        std::memcpy(&ys, map + 0x178, 8);
        std::memcpy(&xd, map + 0x180, 8);
        std::memcpy(&yd, map + 0x188, 8);
        // Both scales divide below, so zero means that no bounds can be told.
        ok = xs != 0 && ys != 0;
        if (ok) {
            // Stored coordinates are x * scale + displacement and run from -1e9 to 1e9; this
            // solves for x at both ends. With scale 100 and displacement 0 the bounds are -1e7 and
            // 1e7; with displacement 5e8 they are -1.5e7 and 5e6.
            boundsMin = {(-1e9 - xd) / xs, (-1e9 - yd) / ys};
            boundsMax = {(1e9 - xd) / xs, (1e9 - yd) / ys};
        }
    } else {
        ok = false;
    }
    // Done after success and failure alike, since files in /vsimem keep their memory until they
    // are deleted.
    VSIRmdirRecursive(dir.constData());
    if (ok) {
        std::lock_guard lock(mutex);
        cache.insert(key, {boundsMin, boundsMax});
    }
    return ok;
}

namespace {

// Bounds written in the clause win over the default ones. A clause that cannot be parsed counts as
// having no known bounds instead of passing its refusal on.
bool ParsedObjectBounds(const QString& clause, GisXY& boundsMin, GisXY& boundsMax) {
    GisCoordSys cs;
    try {
        cs = GisParseCoordSys(clause);
    } catch (const EGisRefused&) {
        return false;
    }
    if (cs.hasBounds) {
        boundsMin = cs.boundsMin;
        boundsMax = cs.boundsMax;
        return true;
    }
    return GisDefaultBounds(cs, boundsMin, boundsMax);
}

} // namespace

bool GisObjectBounds(const QString& clause, GisXY& boundsMin, GisXY& boundsMax) {
    // An empty clause returns here and so cannot match the initial, empty state of the remembered
    // one.
    if (clause.isEmpty())
        return false;
    // A table's objects are checked against its one clause, row after row: the clause last asked
    // is answered again without a look into the parsed ones. The copy kept holds the text it
    // shares, which then cannot change: the same characters are the same clause. Not one per
    // thread: a thread's object with a destructor takes the loader's lock.
    static std::mutex mutex;
    static struct {
        QString clause;
        bool known = false;
        GisXY boundsMin, boundsMax;
    } last;
    {
        const std::lock_guard lock(mutex);
        // Only the identity of the text is compared, not its characters. An equal clause stored
        // elsewhere just misses and takes the longer way through the parser's cache.
        if (clause.data_ptr().isSharedWith(last.clause.data_ptr()) &&
            clause.constData() == last.clause.constData() && clause.size() == last.clause.size()) {
            boundsMin = last.boundsMin;
            boundsMax = last.boundsMax;
            return last.known;
        }
    }
    GisXY lo, hi;
    // Worked out without the lock, as it may parse and write a table. The outcome false is
    // remembered too, so a clause without known bounds is not tried again for every row.
    const bool known = ParsedObjectBounds(clause, lo, hi);
    {
        const std::lock_guard lock(mutex);
        last.clause = clause;
        last.known = known;
        last.boundsMin = lo;
        last.boundsMax = hi;
    }
    boundsMin = lo;
    boundsMax = hi;
    return known;
}

// Where no bounds are known there is nothing to check against, and the object passes.
void GisCheckObjectInTable(const GisObject& o, const QString& clause, const QString& table, int row) {
    GisXY lo, hi;
    if (!GisObjectBounds(clause, lo, hi))
        return;
    GisCheckObjectInBounds(o, lo, hi, table, row);
}

// The same rule for a bare point, without making an object of it.
void GisCheckPointInTable(GisXY p, const QString& clause, const QString& table, int row) {
    GisXY lo, hi;
    if (!GisObjectBounds(clause, lo, hi))
        return;
    GisCheckPointInBounds(p, lo, hi, table, row);
}

namespace {

// Transverse Mercator on a datum, in metres, as the GIS writes it.
QString TransverseMercator(int datum, double centralMeridian, double scale, double falseEasting,
                           double falseNorthing, double originLatitude = 0) {
    // The latitude of origin is the last parameter but is written second after the unit. Datum
    // 1001, meridian 39, scale 1 and easting 7500000 give: 8, 1001, "m", 39, 0, 1, 7500000, 0.
    return QStringLiteral("CoordSys Earth Projection 8, %1, \"m\", %2, %3, %4, %5, %6")
        .arg(datum)
        .arg(GisNumberText(centralMeridian), GisNumberText(originLatitude), GisNumberText(scale),
             GisNumberText(falseEasting), GisNumberText(falseNorthing));
}

// Zone n of the six-degree Gauss-Kruger zones (zone 1 from 0° to 6° E): its central meridian,
// within -180..180.
double ZoneMeridian(int zone) {
    // Zone 1 gives 3 and zone 30 gives 177; zone 31 gives 183, which wraps to -177, and zone 60
    // ends at -3.
    const double m = 6.0 * zone - 3;
    return m > 180 ? m - 360 : m;
}

// Each entry is a group, a name to show and a clause; entries of one group are added one after
// another.
QVector<GisCoordSysListEntry> MakeCoordSysList() {
    constexpr int kWgs84 = 104, kPulkovo1942 = 1001;
    QVector<GisCoordSysListEntry> list;
    const QString latLong = QStringLiteral("Долгота / Широта");
    list.push_back({latLong, QStringLiteral("Долгота / Широта (WGS 84)"),
                    QStringLiteral("CoordSys Earth Projection 1, %1").arg(kWgs84)});
    list.push_back({latLong, QStringLiteral("Долгота / Широта (Пулково 1942)"),
                    QStringLiteral("CoordSys Earth Projection 1, %1").arg(kPulkovo1942)});

    const QString gk = QStringLiteral("Гаусса-Крюгера (Пулково 1942)");
    for (int zone = 1; zone <= 60; ++zone) {
        const double meridian = ZoneMeridian(zone);
        // The false easting starts with the zone number, so coordinates of different zones do not
        // mix: zone 7 has the meridian 39 and the easting 7500000. The name shows the meridian
        // without its sign, with west or east after it.
        list.push_back({gk,
                        QStringLiteral("Пулково 1942 / Гаусс-Крюгер, зона %1 (%2° %3)")
                            .arg(zone)
                            .arg(GisNumberText(std::abs(meridian)),
                                 meridian < 0 ? QStringLiteral("з.д.") : QStringLiteral("в.д.")),
                        TransverseMercator(kPulkovo1942, meridian, 1, zone * 1000000.0 + 500000, 0)});
    }

    // Regional systems: shifted zones of the Krasovsky ellipsoid, given by their published
    // parameters.
    const QString msk = QStringLiteral("МСК (местные системы координат)");
    const struct {
        const char* name;
        double meridian, falseEasting, falseNorthing;
    } regional[] = {
        {"МСК-23, зона 1", 37.98333333333, 1300000, -4511057.63},
        {"МСК-23, зона 2", 40.98333333333, 2300000, -4511057.63},
        {"МСК-50, зона 1", 35.48333333333, 1250000, -5712900.566},
        {"МСК-50, зона 2", 38.48333333333, 2250000, -5712900.566},
        {"МСК-66, зона 1", 60.05, 1500000, -5911057.63},
        {"МСК-66, зона 2", 63.05, 2500000, -5911057.63},
    };
    // The names are UTF-8 literals, hence fromUtf8. Scale 1 and the 1942 datum are common to all
    // these rows; only the meridian and the two shifts differ.
    for (const auto& r : regional)
        list.push_back({msk, QString::fromUtf8(r.name),
                        TransverseMercator(kPulkovo1942, r.meridian, 1, r.falseEasting, r.falseNorthing)});

    const QString utm = QStringLiteral("UTM (WGS 84)");
    // UTM counts its zones from 180° W: zone 1 has the meridian -177, zone 31 has 3 and zone 60
    // has 177, so no wrapping is needed. The false northing of 0 belongs to the northern half.
    for (int zone = 1; zone <= 60; ++zone)
        list.push_back({utm, QStringLiteral("WGS 84 / UTM, зона %1N").arg(zone),
                        TransverseMercator(kWgs84, 6.0 * zone - 183, 0.9996, 500000, 0)});

    const QString nonEarth = QStringLiteral("План-схема (не-Земля)");
    // Takes the clause of the default map, so the two cannot drift apart.
    list.push_back({nonEarth, QStringLiteral("План-схема в метрах"), GisDefaultMapCoordSys()});
    list.push_back({nonEarth, QStringLiteral("План-схема в километрах"),
                    QStringLiteral("CoordSys NonEarth Units \"km\" Bounds (-5000, -5000) (15000, 15000)")});
    return list;
}

} // namespace

const QVector<GisCoordSysListEntry>& GisCoordSysList() {
    // Built on the first call, which the language makes safe between threads, and not changed
    // afterwards, so callers may keep the reference.
    static const QVector<GisCoordSysListEntry> list = MakeCoordSysList();
    return list;
}
