#pragma once
// The files of a TAB table written by our own code, byte for byte as GDAL's MapInfo driver writes
// them when DriverImage drives it (its quick spatial index, blocks of 512 bytes), for the tables
// the cadastral import makes: a NonEarth system in metres with bounds, points of the built-in
// symbols, polylines and regions. A table it does not cover is left to the driver. Nothing here
// calls GDAL: a process that writes only such tables never loads it.

#include <QByteArray>
#include <QHash>
#include <QString>

class GisTable;
struct GisTabWriteOptions;

namespace GisFilesInternal {

// The files by extension ("tab", "dat", "map", "id") the driver gives DriverImage for this table,
// with the same options, encoding (of the texts) and values: .tab and .dat as the driver writes
// them (PatchTab and PatchDat then do their part), the .map with the NonEarth system already in its
// header (as NonEarthMetres leaves it), the .id. False, with files untouched, when the table is not
// one this writer covers: another system, objects of other kinds or styles, a value the driver
// refuses (a decimal wider than its column), an object beyond the file's bounds (the driver's path
// refuses the table).
bool OwnTabImage(const GisTable& table, const GisTabWriteOptions& options, const QString& encoding,
                 bool values, QHash<QString, QByteArray>& files);

} // namespace GisFilesInternal
