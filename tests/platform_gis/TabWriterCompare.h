#pragma once
// Our own TAB writer against GDAL's MapInfo driver on one table: the files each gives DriverImage,
// compared byte for byte as they reach the disk. Shared by the engine's tests and the import's.

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisFilesInternal.h"
#include "platform/gis/GisTabWriter.h"

#include <QByteArray>
#include <QHash>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace TabWriterCompare {

using namespace GisFilesInternal;

// Where two files first differ, with the bytes around it.
inline std::string FirstDifference(const QByteArray& ours, const QByteArray& theirs) {
    qsizetype at = 0;
    while (at < ours.size() && at < theirs.size() && ours.at(at) == theirs.at(at))
        ++at;
    const auto around = [at](const QByteArray& b) {
        return b.mid(std::max<qsizetype>(0, at - 8), 24).toHex(' ').toStdString();
    };
    return "sizes " + std::to_string(ours.size()) + "/" + std::to_string(theirs.size()) +
           ", first difference at 0x" + QByteArray::number(qulonglong(at), 16).toStdString() +
           "\n  ours:   " + around(ours) + "\n  driver: " + around(theirs);
}

// Where the .map header keeps the depth of the spatial index, object blocks counted.
inline constexpr int kIndexDepthAt = 0x15F;

// The files our writer gives for the table against the driver's, as each reaches the disk; depth:
// the depth of the index written.
inline void ExpectAsDriverWrites(const GisTable& t, bool values, const GisTabWriteOptions& options = {},
                                 int* depth = nullptr) {
    const QString encoding = GisCharsetEncoding(t.charset);
    TabImage driver;
    DriverImage(t, QStringLiteral("/nowhere/t.tab"), options, encoding, values, driver, false);
    QHash<QString, QByteArray> ours;
    ASSERT_TRUE(OwnTabImage(t, options, encoding, values, ours));
    const QVector<GisColumn> columns = t.Columns();
    Recoder encode(encoding, false);
    // The .dat of a write without values is not kept; a commit makes its own.
    for (QHash<QString, QByteArray>* files : {&driver.files, &ours}) {
        if (values) {
            ASSERT_TRUE(PatchDat((*files)[QStringLiteral("dat")], columns, encode));
        }
        PatchTab((*files)[QStringLiteral("tab")], columns, t.charset, encode,
                 values ? int(columns.size()) : 1);
    }
    for (const QString ext : {"tab", "dat", "map", "id"}) {
        ASSERT_EQ(ours.contains(ext), driver.files.contains(ext)) << ext.toStdString();
        if (!ours.contains(ext))
            continue;
        const QByteArray mine = ours.value(ext), theirs = driver.files.value(ext);
        EXPECT_TRUE(mine == theirs) << ext.toStdString() << ": " << FirstDifference(mine, theirs);
    }
    if (depth)
        *depth = ours.contains(QStringLiteral("map"))
                     ? int(ours.value(QStringLiteral("map")).at(kIndexDepthAt))
                     : 0;
}

} // namespace TabWriterCompare
