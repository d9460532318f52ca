// A session whose map in front shows the table "Parcels" (N Integer) on a NonEarth plane, its
// layer editable, as the user has it before drawing, editing or taking coordinates into it; the
// program's settings in a folder of the test's own, and a box the program raises echoed rather
// than waited on. Open it in the test's SetUp and close it in its TearDown.
#pragma once

#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TEditableParcels {
public:
    static constexpr const char* NonEarth =
        "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)";

    // Settings: where the program's settings go until Close.
    void Open(GisSession& Session, const QTemporaryDir& Settings) {
        ASSERT_TRUE(Settings.isValid());
        FSavedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Settings.path().toUtf8());
        qputenv("TERRAVOX_UI_ECHO", "1");
        Session.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        Session.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(NonEarth)));
        Session.Do(QStringLiteral("Map From Parcels"));
        Session.Do(QStringLiteral("Set Map Layer 1 Editable On"));
        Table = Session.RequireTable(QStringLiteral("Parcels"));
    }
    // The settings' folder given back as it was before Open.
    void Close() const { qputenv("XDG_CONFIG_HOME", FSavedConfig); }

    GisTable* Table = nullptr;

private:
    QByteArray FSavedConfig;
};
