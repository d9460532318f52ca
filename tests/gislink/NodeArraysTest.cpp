// A section's nodes handed as numbers: the values stored are those the nodes' texts stored, in the
// engine of this process and through the channel's fallback for a program that takes only texts.

#include "gislink/MapBasicText.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisValue.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include "tests/common/RingCases.h"

#include <QRandomGenerator>
#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace node_arrays_test {

quint64 Bits(double V) {
    return std::bit_cast<quint64>(V);
}

// Values whose reading back is easy to get wrong: halves at the 15th digit, the ends of the range,
// numbers below the normal range, signs of zero, the layer tables' bounds.
const double kAwkward[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.1,
                           1234.5,
                           -0.00125,
                           123456789012345.67,
                           999999999999999.5,
                           9.999999999999995e14,
                           0.30000000000000004,
                           2.5e-16,
                           5e-324,
                           -2.2250738585072014e-308,
                           1.7976931348623157e308,
                           -1.7976931348623157e308,
                           1e22,
                           1e23,
                           -5000000.0,
                           15000000.0,
                           7654321.123456789,
                           -4999999.999999999,
                           std::nextafter(1.0, 2.0),
                           std::nextafter(14999999.99999995, 0.0)};

TEST(ExponentValue, IsWhatTheExponentTextReadsBackAsBitForBit) {
    const auto check = [](double V) {
        const QString text = ExponentText(V);
        bool ok = false;
        const double back = GisTextToDouble(text, &ok);
        ASSERT_TRUE(ok) << text.toStdString();
        ASSERT_EQ(Bits(ExponentValue(V)), Bits(back)) << text.toStdString();
        // The value written again is the same text: the fallback of a text-only program stores it alike.
        ASSERT_EQ(ExponentText(ExponentValue(V)), text);
    };
    for (const double v : kAwkward) {
        SCOPED_TRACE(v);
        check(v);
    }
    QRandomGenerator random(97);
    for (int i = 0; i < 100000; ++i) {
        // Any finite double, and coordinates inside the tables' bounds with every digit used.
        const double any = std::bit_cast<double>(random.generate64());
        if (std::isfinite(any))
            check(any);
        check((random.bounded(20000000.0) - 5000000.0));
    }
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()})
        EXPECT_THROW(ExponentValue(bad), EMathError);
}

using RingCases::ObjectCases;
using RingCases::Ring;
using RingCases::TObjectCase;
using RingCases::TSection;

// A session with a layer to write to and the companion program on it.
struct TEngine {
    GisSession Session;
    GisCompanionProgram& Program = Session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation Emulation{Session, Program};
    TEngine() {
        Session.Do(QStringLiteral("Create Table Parcels (N Integer)"));
        Session.Do(QStringLiteral("Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (-5000000, "
                                  "-5000000) (15000000, 15000000)"));
    }
    // The object the case builds, written to a new row; Arrays: its sections as numbers, else node
    // by node as the program's texts.
    GisObjectPtr Build(const TObjectCase& Case, bool Arrays) {
        Session.Do(QStringLiteral("Insert Into Parcels (N) Values (1)"));
        GisTable* t = Session.RequireTable(QStringLiteral("Parcels"));
        Program.SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
        Program.SetGlobal(QStringLiteral("CurrentObject"), QString::number(t->RowCount()));
        Program.SendVerb(QString::fromUtf8(Case.Create));
        for (const TSection& s : Case.Sections) {
            if (Arrays) {
                Program.AddNodes(s.Polygon, s.First, s.XY.data(), s.XY.size() / 2);
                continue;
            }
            Program.SetGlobal(QStringLiteral("CurrentPolygon"), QString::number(s.Polygon));
            for (size_t i = 0; i < s.XY.size() / 2; ++i) {
                Program.SetGlobal(QStringLiteral("CurrentPoint"), QString::number(s.First + int(i)));
                Program.SetGlobal(QStringLiteral("CoordsOfPointX"), ExponentText(s.XY[2 * i]));
                Program.SetGlobal(QStringLiteral("CoordsOfPointY"), ExponentText(s.XY[2 * i + 1]));
                Program.SendVerb(QStringLiteral("Add Point"));
            }
        }
        Program.SendVerb(QStringLiteral("Update Object"));
        return t->Object(t->RowCount());
    }
};

void ExpectSameNodes(const GisObjectPtr& Text, const GisObjectPtr& Arrays) {
    ASSERT_TRUE(Text && Arrays);
    EXPECT_EQ(Text->type, Arrays->type);
    ASSERT_EQ(Text->parts.size(), Arrays->parts.size());
    for (qsizetype p = 0; p < Text->parts.size(); ++p) {
        ASSERT_EQ(Text->parts[p].size(), Arrays->parts[p].size()) << "section " << p + 1;
        for (qsizetype k = 0; k < Text->parts[p].size(); ++k) {
            ASSERT_EQ(Bits(Text->parts[p][k].x), Bits(Arrays->parts[p][k].x)) << p + 1 << ":" << k + 1;
            ASSERT_EQ(Bits(Text->parts[p][k].y), Bits(Arrays->parts[p][k].y)) << p + 1 << ":" << k + 1;
        }
    }
}

TEST(NodeArrays, TheEngineStoresTheNodesTheirTextsStored) {
    for (const TObjectCase& c : ObjectCases()) {
        SCOPED_TRACE(c.What);
        TEngine engine;
        const GisObjectPtr text = engine.Build(c, false);
        const GisObjectPtr arrays = engine.Build(c, true);
        ExpectSameNodes(text, arrays);
    }
}

TEST(NodeArrays, ABadArrayIsRefusedAndAddsNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct TBad {
        const char* What;
        int Polygon, First;
        std::vector<double> XY;
    };
    const std::vector<TBad> cases = {
        {"NaN", 2, 1, {1, 2, nan, 4}},
        {"infinity", 2, 1, {1, 2, 3, inf}},
        {"minus infinity", 2, 1, {-inf, 2}},
        {"section 0", 0, 1, {1, 2}},
        {"a section past the next", 3, 1, {1, 2}},
        {"node 0", 2, 0, {1, 2}},
        {"a node number past the largest", 2, std::numeric_limits<int>::max(), {1, 2, 3, 4}},
    };
    for (const TBad& c : cases) {
        SCOPED_TRACE(c.What);
        TEngine engine;
        engine.Program.SendVerb(QStringLiteral("Create Region WithOut Style"));
        const std::vector<double> ring = Ring(3, 9);
        engine.Program.AddNodes(1, 1, ring.data(), 3);
        EXPECT_THROW(engine.Program.AddNodes(c.Polygon, c.First, c.XY.data(), c.XY.size() / 2), EGisRefused);
        ASSERT_EQ(engine.Emulation.workingObject->parts.size(), 1);
        EXPECT_EQ(engine.Emulation.workingObject->parts[0].size(), 3);
    }
}

// A ring of many nodes arrives in arrays of a few thousand, as over the bus: its nodes are stored
// in order, a few put back into its middle go where "Add Point" puts them, and the ring keeps no
// more room than an eighth of itself and an array (doubling kept up to its own size unused).
TEST(NodeArrays, ALargeRingInManyArraysIsStoredWithLittleRoomToSpare) {
    TEngine engine;
    engine.Program.SendVerb(QStringLiteral("Create Region WithOut Style"));
    const qsizetype nodes = 200000, perArray = 4096;
    std::vector<double> xy(size_t(2 * nodes));
    for (size_t i = 0; i < xy.size(); ++i)
        xy[i] = 1000.0 + double(i);
    for (qsizetype first = 1; first <= nodes; first += perArray)
        engine.Program.AddNodes(1, int(first), xy.data() + 2 * (first - 1), size_t(std::min(perArray, nodes - first + 1)));
    const double middle[] = {-1, -2, -3, -4};
    engine.Program.AddNodes(1, 3, middle, 2);
    const QVector<GisXY>& ring = engine.Emulation.workingObject->parts.at(0);
    ASSERT_EQ(ring.size(), nodes + 2);
    EXPECT_LE(ring.capacity(), ring.size() + ring.size() / 8 + perArray);
    EXPECT_EQ(ring.at(1), (GisXY{1002, 1003}));
    EXPECT_EQ(ring.at(2), (GisXY{-1, -2}));
    EXPECT_EQ(ring.at(3), (GisXY{-3, -4}));
    EXPECT_EQ(ring.at(4), (GisXY{1004, 1005}));
    EXPECT_EQ(ring.last(), (GisXY{1000.0 + double(2 * nodes - 2), 1000.0 + double(2 * nodes - 1)}));
    for (qsizetype k = 4; k < ring.size(); ++k)
        ASSERT_EQ(ring.at(k).x, 1000.0 + double(2 * (k - 2))) << k;
}

// A row's point object at numbers is the one the verb makes from the coordinates' texts.
TEST(NodeArrays, APointObjectAtNumbersIsTheOneItsTextsMake) {
    TEngine engine;
    engine.Session.Do(QStringLiteral("Create Table Points (N Integer)"));
    engine.Session.Do(QStringLiteral("Create Map For Points CoordSys NonEarth Units \"m\" Bounds (-5000000, "
                                     "-5000000) (15000000, 15000000)"));
    GisTable* points = engine.Session.RequireTable(QStringLiteral("Points"));
    const std::vector<double> values = Ring(50, 11);
    for (size_t i = 0; i < values.size(); i += 2) {
        for (int k = 0; k < 2; ++k)
            engine.Session.Do(QStringLiteral("Insert Into Points (N) Values (1)"));
        const int row = points->RowCount() - 1;
        engine.Program.SetGlobal(QStringLiteral("CurrentPointTable"), QStringLiteral("Points"));
        engine.Program.SetGlobal(QStringLiteral("CurrentPointObject"), QString::number(row));
        engine.Program.SetGlobal(QStringLiteral("CoordsOfPointX"), ExponentText(values[i]));
        engine.Program.SetGlobal(QStringLiteral("CoordsOfPointY"), ExponentText(values[i + 1]));
        engine.Program.SendVerb(QStringLiteral("UpdatePointObject"));
        engine.Program.SetPointObject(QStringLiteral("Points"), row + 1, values[i], values[i + 1]);
        const GisObjectPtr text = points->Object(row), numbers = points->Object(row + 1);
        ExpectSameNodes(text, numbers);
        EXPECT_TRUE(text->symbol == numbers->symbol);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const GisObjectPtr before = points->Object(2);
    EXPECT_THROW(engine.Program.SetPointObject(QStringLiteral("Points"), 2, nan, 1), EGisRefused);
    EXPECT_THROW(engine.Program.SetPointObject(QStringLiteral("Points"), 2, 1, -inf), EGisRefused);
    EXPECT_THROW(engine.Program.SetPointObject(QStringLiteral("Points"), points->RowCount() + 1, 1, 1), EGisRefused);
    EXPECT_THROW(engine.Program.SetPointObject(QStringLiteral("Nowhere"), 1, 1, 1), EGisRefused);
    ExpectSameNodes(points->Object(2), before);
}

// A program that takes only texts (the fake records what it is sent) gets each node as the
// globals and the verb it got before.
TEST(NodeArrays, AProgramOfTextsGetsTheGlobalsAndTheVerbOfEachNode) {
    GisRecordingFake fake;
    fake.AnswerVerb(QStringLiteral("Add Point"), QString());
    IMapBasicApplication* program = fake.MBApplication(1);
    ASSERT_NE(program, nullptr);
    const double xy[] = {ExponentValue(620000.125), ExponentValue(-15.5), 1, 2};
    GisAddNodes(*program, 3, 1, xy, 2);
    GisAddNodes(*program, 4, 1, xy, 0);
    EXPECT_EQ(fake.Transcript(), QStringList({
                                     QStringLiteral("Set: CurrentPolygon=3"),
                                     QStringLiteral("Set: CurrentPoint=1"),
                                     QStringLiteral("Set: CoordsOfPointX= 6.20000125000000E+0005"),
                                     QStringLiteral("Set: CoordsOfPointY=-1.55000000000000E+0001"),
                                     QStringLiteral("Verb: Add Point -> "),
                                     QStringLiteral("Set: CurrentPoint=2"),
                                     QStringLiteral("Set: CoordsOfPointX= 1.00000000000000E+0000"),
                                     QStringLiteral("Set: CoordsOfPointY= 2.00000000000000E+0000"),
                                     QStringLiteral("Verb: Add Point -> "),
                                 }));
}

} // namespace node_arrays_test
