// The first program of a bare gis-session and its calls that take numbers (node arrays, and point
// rows when asked for), each asserted there; and the tables those calls fill, on a NonEarth map.
#pragma once

#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/GisPointRows.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QString>
#include <gtest/gtest.h>

struct TSessionArrays {
    IMapBasicApplication* Program = nullptr;
    IGisNodeArrays* Nodes = nullptr;
    IGisPointRows* Rows = nullptr; // bound only when PointRows was asked for

    void Bind(GisBusProxy& Gis, bool PointRows) {
        Program = Gis.MBApplication(1);
        ASSERT_NE(Program, nullptr);
        Nodes = dynamic_cast<IGisNodeArrays*>(Program);
        ASSERT_NE(Nodes, nullptr);
        ASSERT_TRUE(Nodes->TakesNodeArrays());
        if (!PointRows)
            return;
        Rows = dynamic_cast<IGisPointRows*>(Program);
        ASSERT_NE(Rows, nullptr);
        ASSERT_TRUE(Rows->TakesPointRows());
    }
    // A table of Columns with its map.
    static void CreateMapped(GisBusProxy& Gis, const QString& Table, const QString& Columns) {
        Gis.Do(QStringLiteral("Create Table %1 (%2)").arg(Table, Columns));
        Gis.Do(QStringLiteral("Create Map For %1 CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) "
                              "(15000000, 15000000)")
                   .arg(Table));
    }
};
