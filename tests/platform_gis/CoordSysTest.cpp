/*
 * Checks how coordinate system clauses are read, rewritten in one normal form, compared and
 * offered in a list. GisParseCoordSys turns text into a GisCoordSys or throws EGisRefused, and the
 * other functions build on such clauses: bounds are added or dropped, two systems are compared,
 * and an object is checked against the bounds of its table's clause. The bounds test asks for the
 * same and for changed texts in turn, so that an answer kept from an earlier clause would show.
 */
#include "platform/gis/GisCoordSys.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisObject.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GisCoordSys, ClausesAreNormalised) {
    // Each row gives a text and what parsing it must yield. Keywords and units take one spelling,
    // spacing is evened out and numbers are reprinted, so -1E+3 becomes -1000. The corners of
    // Bounds are sorted on each axis: (10,20)(0.5,-1E+3) becomes (0.5, -1000) (10, 20). Only
    // projection 1 rows count as latLong, and their unit is the degree.
    const struct {
        const char* given;
        const char* clause;
        bool nonEarth, latLong, hasBounds;
        const char* unit;
    } cases[] = {
        {"CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)",
         "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)", true, false, true,
         "m"},
        {"coordsys nonearth units \"KM\" bounds (10,20)(0.5,-1E+3)",
         "CoordSys NonEarth Units \"km\" Bounds (0.5, -1000) (10, 20)", true, false, true, "km"},
        {"CoordSys NonEarth Units \"survey ft\"", "CoordSys NonEarth Units \"survey ft\"", true, false, false,
         "survey ft"},
        {"CoordSys Earth Projection 1, 104", "CoordSys Earth Projection 1, 104", false, true, false,
         "degree"},
        {"CoordSys  Earth  Projection 1,104 Bounds (-180, -90) (180, 90)",
         "CoordSys Earth Projection 1, 104 Bounds (-180, -90) (180, 90)", false, true, true, "degree"},
        {"CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0",
         "CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0", false, false, false, "m"},
        {"CoordSys Earth Projection 8, 1001, \"km\", 39, 0, 1, 7500, 0",
         "CoordSys Earth Projection 8, 1001, \"km\", 39, 0, 1, 7500, 0", false, false, false, "km"},
        {"CoordSys Earth Projection 8, 9999, 3, 23.57, -140.95, -79.8, 0, -0.35, -0.79, -0.22, 0, \"m\", 39, "
         "0, 1, 7500000, 0",
         "CoordSys Earth Projection 8, 9999, 3, 23.57, -140.95, -79.8, 0, -0.35, -0.79, -0.22, 0, \"m\", 39, "
         "0, 1, 7500000, 0",
         false, false, false, "m"},
        {"CoordSys Earth Projection 3, 33, \"m\", -96, 23, 20, 60, 0, 0",
         "CoordSys Earth Projection 3, 33, \"m\", -96, 23, 20, 60, 0, 0", false, false, false, "m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const GisCoordSys cs = GisParseCoordSys(QString::fromUtf8(c.given));
        EXPECT_EQ(cs.clause, QString::fromUtf8(c.clause));
        EXPECT_EQ(cs.nonEarth, c.nonEarth);
        EXPECT_EQ(cs.latLong, c.latLong);
        EXPECT_EQ(cs.hasBounds, c.hasBounds);
        EXPECT_EQ(cs.unit, QString::fromUtf8(c.unit));
        // The normal form is a fixed point.
        EXPECT_EQ(GisParseCoordSys(cs.clause).clause, cs.clause);
    }
    const GisCoordSys b =
        GisParseCoordSys(QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-1.5, 2) (3, 4.25)"));
    // The corners are also kept as numbers, the lesser x and y in boundsMin and the greater in
    // boundsMax.
    EXPECT_EQ(b.boundsMin, (GisXY{-1.5, 2}));
    EXPECT_EQ(b.boundsMax, (GisXY{3, 4.25}));
}

// GDAL alone takes almost any text and fills the gaps with zeros or longitude/latitude.
TEST(GisCoordSys, RefusesWhatTheGisRefuses) {
    // Most of these are a good clause with one thing wrong: projection 8 without its parameters or
    // with two too many, a unit that is unknown or unquoted, a single corner, trailing words.
    // Bounds (0, 0) (0, 10) has both corners but no width in x.
    const char* const bad[] = {
        "",
        "CoordSys",
        "CoordSys garbage",
        "CoordSys Earth Projection 999, 104",
        "CoordSys Earth Projection 8, 1001",
        "CoordSys Earth Projection 8, 1001, \"m\"",
        "CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0, 5, 6",
        "CoordSys Earth Projection 8, 1001, \"parsec\", 39, 0, 1, 7500000, 0",
        "CoordSys Earth Projection 1, 104 Bounds (0, 0) (0, 10)",
        "CoordSys Earth Projection 1, 104 Bounds (0, 0)",
        "CoordSys Earth Projection 1, 104 extra",
        "CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0 Affine Units \"m\", 1, 0, 0, 0, 1, 0",
        "CoordSys NonEarth Units \"parsec\"",
        "CoordSys NonEarth Units m",
        "CoordSys NonEarth Bounds (0, 0) (1, 1)",
        "CoordSys NonEarth Units \"m\" Bounds (0, 0) (1, 1) (2, 2)",
        "Earth Projection 1, 104",
    };
    for (const char* text : bad)
        EXPECT_THROW(GisParseCoordSys(QString::fromUtf8(text)), EGisRefused) << text;
}

TEST(GisCoordSys, BoundsAndSameSystem) {
    const GisCoordSys utm =
        GisParseCoordSys(QStringLiteral("CoordSys Earth Projection 8, 104, \"m\", 39, 0, 0.9996, 500000, 0"));
    // The limits are written out in full, 1e7 as 10000000, so the clause holds no exponents.
    const GisCoordSys bounded = GisWithBounds(utm, true, {0, 0}, {1e6, 1e7});
    EXPECT_EQ(bounded.clause, QStringLiteral("CoordSys Earth Projection 8, 104, \"m\", 39, 0, 0.9996, "
                                             "500000, 0 Bounds (0, 0) (1000000, 10000000)"));
    // Bounds play no part in the comparison, while the projection and the units do, as the two
    // checks for false show.
    EXPECT_TRUE(GisSameSystem(utm, bounded));
    // With false the bounds are taken out again and the text is exactly the one it started from.
    EXPECT_EQ(GisWithBounds(bounded, false).clause, utm.clause);
    EXPECT_FALSE(GisSameSystem(utm, GisParseCoordSys(QStringLiteral("CoordSys Earth Projection 1, 104"))));
    EXPECT_FALSE(GisSameSystem(GisParseCoordSys(QStringLiteral("CoordSys NonEarth Units \"m\"")),
                               GisParseCoordSys(QStringLiteral("CoordSys NonEarth Units \"km\""))));

    // A longitude/latitude file of the driver spans (-1000, -1000) (1000, 1000) unless told.
    GisXY lo, hi;
    // An ASSERT, because lo and hi are filled only when there are default bounds to give.
    ASSERT_TRUE(
        GisDefaultBounds(GisParseCoordSys(QStringLiteral("CoordSys Earth Projection 1, 104")), lo, hi));
    EXPECT_NEAR(lo.x, -1000, 1e-6);
    EXPECT_NEAR(hi.y, 1000, 1e-6);
    EXPECT_EQ(GisParseCoordSys(GisDefaultMapCoordSys()).hasBounds, true);
}

// An object's bounds are its clause's, whichever clause was asked before: the same text again,
// another text, the same variable changed, an equal text made anew, characters changed where they
// lie, none.
TEST(GisCoordSys, ObjectBoundsFollowTheClauseAsked) {
    // Built at run time, not with QStringLiteral, so that the string owns its characters and they
    // can be changed in place below.
    QString clause = QString::fromLatin1("CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)");
    const QString other = QString::fromLatin1("CoordSys NonEarth Units \"m\" Bounds (-5, -5) (50, 50)");
    // Puts the answer into one text so that a single comparison covers all four limits and the
    // case without bounds.
    const auto bounds = [](const QString& c) {
        GisXY lo, hi;
        if (!GisObjectBounds(c, lo, hi))
            return QStringLiteral("none");
        return QStringLiteral("(%1, %2) (%3, %4)").arg(lo.x).arg(lo.y).arg(hi.x).arg(hi.y);
    };
    // The second round starts right after a clause without bounds, so neither a remembered failure
    // nor the bounds of another clause may leak into the next answer.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(bounds(clause), QStringLiteral("(0, 0) (100, 100)"));
        EXPECT_EQ(bounds(clause), QStringLiteral("(0, 0) (100, 100)"));
        EXPECT_EQ(bounds(other), QStringLiteral("(-5, -5) (50, 50)"));
        EXPECT_EQ(bounds(QString()), QStringLiteral("none"));
        // A clause that cannot be read gives no bounds here; it does not throw as GisParseCoordSys
        // does.
        EXPECT_EQ(bounds(QString::fromLatin1("CoordSys Nowhere")), QStringLiteral("none"));
    }
    // The new corner is as long as the old one, so the length of the text does not reveal the
    // change.
    clause.replace(QLatin1String("(100, 100)"), QLatin1String("(200, 300)"));
    EXPECT_EQ(bounds(clause), QStringLiteral("(0, 0) (200, 300)"));
    // The character before the closing bracket is the last digit of the upper y, so 300 becomes
    // 301.
    clause[clause.size() - 2] = QLatin1Char('1');
    EXPECT_EQ(bounds(clause), QStringLiteral("(0, 0) (200, 301)"));
    // Same characters as in "other" but in a string of its own.
    const QString equal = QString::fromLatin1("CoordSys NonEarth Units \"m\" Bounds (-5, -5) (50, 50)");
    EXPECT_EQ(bounds(equal), QStringLiteral("(-5, -5) (50, 50)"));
    // A text the string does not own (its characters changed where they lie) is read anew.
    std::u16string chars = u"CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)";
    // fromRawData does not copy: the QString looks straight into chars, which must outlive it.
    // Here it is a temporary that ends with the statement, before chars is changed.
    EXPECT_EQ(
        bounds(QString::fromRawData(reinterpret_cast<const QChar*>(chars.data()), qsizetype(chars.size()))),
        QStringLiteral("(0, 0) (100, 100)"));
    // Overwrites the three digits before the closing bracket, 100 by 400, keeping the length the
    // same.
    chars.replace(chars.size() - 4, 3, u"400");
    EXPECT_EQ(
        bounds(QString::fromRawData(reinterpret_cast<const QChar*>(chars.data()), qsizetype(chars.size()))),
        QStringLiteral("(0, 0) (100, 400)"));

    // A point beyond its table's bounds is refused by the bounds of the clause it is checked with.
    GisObject point;
    point.type = GisObjectType::Point;
    // One part of one point. (150, 150) lies within (0, 0) (200, 301), the bounds clause has by
    // now, and outside (-5, -5) (50, 50).
    point.parts = {{{150, 150}}};
    EXPECT_NO_THROW(GisCheckObjectInTable(point, clause, QStringLiteral("T"), 1));
    EXPECT_THROW(GisCheckObjectInTable(point, other, QStringLiteral("T"), 1), EGisRefused);
    // Asked once more after the refusal, which must not stick to the object or to the clause.
    EXPECT_NO_THROW(GisCheckObjectInTable(point, clause, QStringLiteral("T"), 1));
}

} // namespace

// The list the projection dialog offers: every clause is one the engine reads, the systems a
// surveyor uses are there with their parameters, and no system is offered twice.
TEST(GisCoordSys, ListOffersTheSurveyorsSystemsAsClausesTheEngineReads) {
    const QVector<GisCoordSysListEntry>& list = GisCoordSysList();
    QStringList categories, names;
    QVector<GisCoordSys> systems;
    for (const GisCoordSysListEntry& e : list) {
        if (!categories.contains(e.category))
            categories << e.category;
        EXPECT_FALSE(names.contains(e.name)) << e.name.toStdString();
        names << e.name;
        GisCoordSys cs;
        // An ASSERT, because the comparisons below need a system that was really read. Each entry
        // is compared with those before it, so every pair is compared once, under whatever names
        // the two are listed.
        ASSERT_NO_THROW(cs = GisParseCoordSys(e.clause)) << e.clause.toStdString();
        for (int i = 0; i < systems.size(); ++i)
            EXPECT_FALSE(GisSameSystem(cs, systems.at(i))) << e.name.toStdString() << " = " << names.at(i).toStdString();
        systems << cs;
    }
    // Categories were gathered as they first appeared, so this fixes the order of the groups too,
    // not just their names.
    EXPECT_EQ(categories, (QStringList{"Долгота / Широта", "Гаусса-Крюгера (Пулково 1942)", "МСК (местные системы координат)",
                                       "UTM (WGS 84)", "План-схема (не-Земля)"}));
    // A name that is not in the list gives an empty text, which equals none of the clauses
    // expected below.
    const auto clauseOf = [&](const QString& name) {
        for (const GisCoordSysListEntry& e : list)
            if (e.name == name)
                return e.clause;
        return QString();
    };
    // The zone number can be checked against the parameters. Gauss-Kruger zone 7 has its meridian
    // at 7 * 6 - 3 = 39 and the easting 7 * 1000000 + 500000 = 7500000; zone 31 gives 183, written
    // as -177, and 31500000. UTM zone 37 has its meridian at 37 * 6 - 183 = 39, with no zone
    // number in the easting.
    const struct {
        const char* name;
        const char* clause;
    } cases[] = {
        {"Долгота / Широта (WGS 84)", "CoordSys Earth Projection 1, 104"},
        {"Пулково 1942 / Гаусс-Крюгер, зона 7 (39° в.д.)", "CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0"},
        {"Пулково 1942 / Гаусс-Крюгер, зона 31 (177° з.д.)",
         "CoordSys Earth Projection 8, 1001, \"m\", -177, 0, 1, 31500000, 0"},
        {"МСК-50, зона 1", "CoordSys Earth Projection 8, 1001, \"m\", 35.48333333333, 0, 1, 1250000, -5712900.566"},
        {"WGS 84 / UTM, зона 37N", "CoordSys Earth Projection 8, 104, \"m\", 39, 0, 0.9996, 500000, 0"},
        {"План-схема в метрах", "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clauseOf(QString::fromUtf8(c.name)), QString::fromUtf8(c.clause)) << c.name;
}
