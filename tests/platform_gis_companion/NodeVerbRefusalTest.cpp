// The two-node verbs refuse before they change anything: a refused second node leaves the first
// object where it was.

#include "platform/gis/companion/CompanionEmulation.h"

#include <gtest/gtest.h>

namespace {

// A plane system in metres whose bounds hold every coordinate used below, so nodes come back as
// the exact small integers they were given.
const char* const kNonEarth =
    "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)";

// The sections are taken by value and moved in. Nothing checks them against the type, so a caller
// asking for a Line must itself pass one section of two nodes.
GisObjectPtr Lines(GisObjectType type, QVector<QVector<GisXY>> sections) {
    auto o = std::make_shared<GisObject>();
    o->type = type;
    o->parts = std::move(sections);
    o->pen = GisPen{1, 2, 0};
    return o;
}

TEST(GisCompanionNodeVerbs, RefusedSecondNodeLeavesTheFirstObjectUnmoved) {
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
    s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
    GisTable* parcels = s.RequireTable(QStringLiteral("Parcels"));
    // Kept as the expected value for the refusals: Lines gets its own copy, so an edit of row 1
    // cannot reach this one.
    const QVector<QVector<GisXY>> pline = {{{0, 0}, {10, 0}, {10, 10}}};
    parcels->InsertRow({GisValue::Integer(1)}, Lines(GisObjectType::Polyline, pline));
    parcels->InsertRow({GisValue::Integer(2)}, Lines(GisObjectType::Line, {{{-5, -5}, {-5, 5}}}));
    s.Do(QStringLiteral("Map From Parcels"));
    s.SetSelection(parcels, {1, 2});

    const auto Set = [&](const char* name, const QString& value) {
        e.SetGlobal(QString::fromUtf8(name), value);
    };
    Set("CurrentObject", QStringLiteral("1"));
    Set("CurrentPolygon", QStringLiteral("1"));
    Set("CurrentPoint", QStringLiteral("1"));
    // The target (-5, 0) differs from the first object's node (0, 0), so a move made before the
    // second node was checked would show in the comparison with pline.
    Set("CoordsOfPointX", CompanionExponentText(-5));
    Set("CoordsOfPointY", CompanionExponentText(0));
    Set("CurrentObject2", QStringLiteral("2"));
    Set("CurrentPolygon2", QStringLiteral("1"));
    Set("CoordsOfPointX2", CompanionExponentText(-5));
    Set("CoordsOfPointY2", CompanionExponentText(0));

    // The line has no second section to take a node, and no fourth node to move.
    Set("CurrentPolygon2", QStringLiteral("2"));
    Set("CurrentPoint2", QStringLiteral("2"));
    EXPECT_THROW(e.SendVerb(QStringLiteral("AddNode")), EGisRefused);
    Set("CurrentPolygon2", QStringLiteral("1"));
    Set("CurrentPoint2", QStringLiteral("4"));
    EXPECT_THROW(e.SendVerb(QStringLiteral("SetIntersection")), EGisRefused);
    EXPECT_EQ(parcels->Object(1)->parts, pline);
    EXPECT_EQ(parcels->Object(2)->parts, (QVector<QVector<GisXY>>{{{-5, -5}, {-5, 5}}}));

    // Accepted, both nodes move.
    Set("CurrentPoint2", QStringLiteral("2"));
    // Only CurrentPoint2 has changed since the refused call, from 4 to 2, so that number alone was
    // the reason for the refusal.
    e.SendVerb(QStringLiteral("SetIntersection"));
    EXPECT_EQ(parcels->Object(1)->parts[0][0], (GisXY{-5, 0}));
    EXPECT_EQ(parcels->Object(2)->parts[0][1], (GisXY{-5, 0}));

    // A node added to a line goes between its ends and makes it a polyline.
    Set("CurrentPoint", QStringLiteral("2"));
    // The first object's second node already stands at (10, 0), so moving it there changes
    // nothing.
    Set("CoordsOfPointX", CompanionExponentText(10));
    Set("CoordsOfPointY", CompanionExponentText(0));
    // Point 3 is one past the line's two nodes, yet the new node becomes the second of three.
    Set("CurrentPoint2", QStringLiteral("3"));
    Set("CoordsOfPointX2", CompanionExponentText(-5));
    Set("CoordsOfPointY2", CompanionExponentText(-2));
    e.SendVerb(QStringLiteral("AddNode"));
    EXPECT_EQ(parcels->Object(2)->type, GisObjectType::Polyline);
    EXPECT_EQ(parcels->Object(2)->parts, (QVector<QVector<GisXY>>{{{-5, -5}, {-5, -2}, {-5, 0}}}));
}

} // namespace
