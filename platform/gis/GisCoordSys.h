#pragma once
// CoordSys clauses: kept as text per table and window, parsed where a unit or bounds are needed.

#include "GisObject.h"

#include <QString>
#include <QVector>

class OGRSpatialReference;

struct GisCoordSys {
    QString clause;        // normalised clause text, starting "CoordSys"
    bool nonEarth = false; // "CoordSys NonEarth Units \"m\" Bounds (…) (…)"
    bool latLong = false;  // an Earth system in longitude/latitude degrees
    QString unit;          // distance unit of the coordinates ("m", "km", "degree")
    bool hasBounds = false;
    GisXY boundsMin, boundsMax;
    QString earth; // Earth systems: "Earth Projection …" as GDAL writes it back, without bounds
};

// Parses "CoordSys Earth Projection …" (through GDAL's MapInfo CoordSys support) and
// "CoordSys NonEarth Units \"u\" [Bounds (x1, y1) (x2, y2)]"; throws EGisRefused on bad text.
GisCoordSys GisParseCoordSys(const QString& clause);

// The clause of a system with other bounds (none when hasBounds is false).
GisCoordSys GisWithBounds(const GisCoordSys& cs, bool hasBounds, GisXY boundsMin = {}, GisXY boundsMax = {});

// The same system, bounds aside.
bool GisSameSystem(const GisCoordSys& a, const GisCoordSys& b);

// The system "Create Map For t" gives a table when no clause follows: NonEarth in metres with the
// bounds the program uses for cadastral layers.
QString GisDefaultMapCoordSys();

// The GIS's distance unit names ("m", "km", "survey ft", …) in CoordSys clauses.
bool GisIsCoordSysUnit(const QString& unit);

// For the engine's GDAL users. Fills srs with the system, x = easting or longitude; NonEarth
// systems become a local system in their unit.
void GisCoordSysToSrs(const GisCoordSys& cs, OGRSpatialReference& srs);
// The system of a spatial reference read from a file; throws EGisRefused when it has none the GIS
// knows. Bounds are left to the caller.
GisCoordSys GisCoordSysFromSrs(const OGRSpatialReference& srs);
// The bounds GDAL's MapInfo driver gives a new file of an Earth system when none are set.
bool GisDefaultBounds(const GisCoordSys& cs, GisXY& boundsMin, GisXY& boundsMax);

// The bounds the objects of a table of this system must lie in: its own, else those a file of it
// gets by default. False when the clause is empty, unreadable or has no bounds known.
bool GisObjectBounds(const QString& clause, GisXY& boundsMin, GisXY& boundsMax);
// Refuses an object of row `row` of table `table` that does not lie within the bounds of the
// table's system (clause): a file of the table could only hold it moved onto its bounds.
void GisCheckObjectInTable(const GisObject& o, const QString& clause, const QString& table, int row);
// The same for a point of that node.
void GisCheckPointInTable(GisXY p, const QString& clause, const QString& table, int row);

// One system of the GIS's coordinate-system list, as its projection dialog offers it.
struct GisCoordSysListEntry {
    QString category;
    QString name;
    QString clause;
};
// The list: categories in the order they are offered, systems in order within each. Every clause
// is one GisParseCoordSys reads.
const QVector<GisCoordSysListEntry>& GisCoordSysList();
