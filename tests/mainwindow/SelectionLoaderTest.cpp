// The selection loader against the recording fake (every expression in order) and against the
// companion emulation on a real session (every object, section and node).

#include "mainwindow/SelectionLoader.h"
#include "MainWindowTestSupport.h"
#include "core/Errors.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct ReadXY {
    double x, y;
};

// A program that reads several values in one round trip, as the one over the bus does: counts
// the round trips and the values asked one by one outside them.
class TReadingProgram final : public IMapBasicApplication, public IMBGlobals, public IGisVerbReading {
public:
    explicit TReadingProgram(IMapBasicApplication& AProgram) : F(AProgram) {}
    QString Name() override { return F.Name(); }
    QString SendVerb(const QString& text) override {
        ++Single;
        return F.SendVerb(text);
    }
    IMBGlobals& MBGlobals() override { return *this; }
    QString GetGlobal(const QString& name) override {
        ++Single;
        return F.MBGlobals().GetGlobal(name);
    }
    void SetGlobal(const QString& name, const QString& value) override { F.MBGlobals().SetGlobal(name, value); }
    std::vector<TGisAnswer> ReadMany(const std::vector<TGisRead>& reads) override {
        ++Rounds;
        return GisReadMany(F, reads);
    }
    int Rounds = 0;
    int Single = 0;

private:
    IMapBasicApplication& F;
};

// The main tool window's refreshes as the loader runs them, each recorded by name; the state is
// what State answers.
class TRecordingLoadHost final : public ISelectionLoadHost {
public:
    void UpdateSelectionSource() override { Calls << QStringLiteral("UpdateSelectionSource"); }
    void ProcessSelection() override { Calls << QStringLiteral("ProcessSelection"); }
    int State() override {
        Calls << QStringLiteral("State");
        return StateAfter;
    }
    void LoadPointNames() override { Calls << QStringLiteral("LoadPointNames"); }
    void CoordsBox1Change() override { Calls << QStringLiteral("CoordsBox1Change"); }
    QStringList Calls;
    int StateAfter = 10;
};

// Scripts the companion program's answers and writes the transcript line each one should leave,
// in the order the loader asks.
class SelectionLoaderFake : public ::testing::Test {
protected:
    void SetUp() override {
        MBApp = &fake.Program();
        MBVars = &fake.Program().MBGlobals();
        fake.SetGlobalValue(QStringLiteral("SelectedTable"), QStringLiteral("Parcels"));
        fake.SetGlobalValue(QStringLiteral("NonEarthSelection"), QStringLiteral("1"));
        fake.SetGlobalValue(QStringLiteral("XYunit"), QStringLiteral("m"));
        fake.SetGlobalValue(QStringLiteral("AreaUnit"), QStringLiteral("hectare"));
        fake.SetGlobalValue(QStringLiteral("DistUnit"), QStringLiteral("m"));
        SelectedObjects.clear();
        SelectionUnits.XYUnit = SelectionUnits.AreaUnit = SelectionUnits.DistUnit =
            QStringLiteral("untouched");
        SelectionUnits.ForceDecimalCoords = -1;
    }
    void TearDown() override {
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
    }

    void Get(const char* name) {
        expected << QStringLiteral("Get: %1 -> %2")
                        .arg(QLatin1String(name), fake.GlobalValue(QLatin1String(name)));
    }
    void Ans(const QString& text, const QString& answer) {
        fake.AnswerVerb(text, answer);
        expected << QStringLiteral("Verb: %1 -> %2").arg(text, answer);
    }
    void Head() {
        Get("SelectedTable");
        Get("NonEarthSelection");
    }
    void Tail() {
        Get("XYunit");
        Get("AreaUnit");
        Get("DistUnit");
    }
    static QString O(int i) { return QStringLiteral("_Objects(%1)").arg(i); }
    static QString P(int i, int j) { return O(i) + QStringLiteral(".P(%1)").arg(j); }
    void Object(int i, int type, int rowId) {
        Ans(O(i) + ".Type", QString::number(type));
        Ans(O(i) + ".RowID", QString::number(rowId));
        Ans(O(i) + ".SelectionRowID", QString::number(i));
    }
    void Nodes(int i, int j, const QVector<ReadXY>& nodes) {
        for (int k = 1; k <= nodes.size(); ++k) {
            const QString n = P(i, j) + QStringLiteral(".Points(%1)").arg(k);
            Ans(n + ".X", QString::number(nodes[k - 1].x));
            Ans(n + ".Y", QString::number(nodes[k - 1].y));
        }
    }
    // A region of one ring or a polyline: area or length, sections and their nodes as delivered.
    void Sections(int i, bool region, const QString& total, const QVector<QVector<ReadXY>>& sections) {
        Ans(O(i) + ".AreaOrLength", total);
        Ans("UBound(" + O(i) + ".P)", QString::number(sections.size()));
        for (int j = 1; j <= sections.size(); ++j) {
            Ans(P(i, j) + ".PAreaOrLength", QStringLiteral("%1.5").arg(j));
            if (region)
                Ans(P(i, j) + ".InPolygon", QString::number(j - 1));
            Ans("UBound(" + P(i, j) + ".Points)", QString::number(sections[j - 1].size()));
            Nodes(i, j, sections[j - 1]);
        }
    }
    void Run() { LoadSelectionModel(table, &host); }

    GisRecordingFake fake;
    QStringList expected;
    TRecordingLoadHost host;
    QString table;
};

const QVector<ReadXY> kQuad = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};

void ExpectSection(const TMyPoints& ring, int objectIndex, int ringIndex, const QVector<ReadXY>& read,
                   bool closed) {
    ASSERT_EQ(ring.size(), read.size() + (closed ? 1 : 0));
    for (int k = 0; k < read.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(ring[k].X, read[k].x);
        EXPECT_DOUBLE_EQ(ring[k].Y, read[k].y);
        EXPECT_EQ(ring[k].ObjectIndex, objectIndex);
        EXPECT_EQ(ring[k].RingIndex, ringIndex);
        EXPECT_EQ(ring[k].PointIndex, k);
        EXPECT_TRUE(ring[k].Num.isEmpty());
        EXPECT_EQ(ring[k].R, 0);
    }
    if (closed) {
        const TMyPoint& last = ring.last();
        EXPECT_DOUBLE_EQ(last.X, read[0].x);
        EXPECT_DOUBLE_EQ(last.Y, read[0].y);
        EXPECT_EQ(last.ObjectIndex, 0);
        EXPECT_EQ(last.RingIndex, 0);
        EXPECT_EQ(last.PointIndex, 0);
    }
}

TEST_F(SelectionLoaderFake, MixedSelectionAsksEveryValueInOrderAndBuildsTheModel) {
    // Two regions, a line, a region, then a text, a polyline of 4 and 2 vertices and a point.
    const QVector<ReadXY> line = {{1, 2}, {3, 4}};
    const QVector<QVector<ReadXY>> pline = {{{5, 5}, {6, 5}, {6, 6}, {7, 6}}, {{8, 8}, {9, 9}}};
    Head();
    Ans("UBound(_Objects)", "7");
    Object(1, 7, 11);
    Sections(1, true, "100", {kQuad});
    Object(2, 7, 12);
    Sections(2, true, "200", {kQuad, {{2, 2}, {4, 2}, {2, 4}, {2, 2}}});
    Object(3, 3, 13);
    Ans(O(3) + ".AreaOrLength", "2.8284");
    Nodes(3, 1, line); // no node count asked: a line always has two
    Object(4, 7, 14);
    Sections(4, true, "1.5E+0002", {kQuad});
    Object(5, 10, 15); // a text: nothing more
    Object(6, 4, 16);
    Sections(6, false, "4.41", pline);
    Object(7, 5, 17); // a point: no length asked
    Nodes(7, 1, {{-1.25, 7}});
    Tail();

    Run();
    fake.ExpectTranscript(expected);

    EXPECT_EQ(table, QStringLiteral("Parcels"));
    EXPECT_EQ(SelectionUnits.ForceDecimalCoords, 1);
    EXPECT_EQ(SelectionUnits.XYUnit, QStringLiteral("m"));
    EXPECT_EQ(SelectionUnits.AreaUnit, QStringLiteral("hectare"));
    EXPECT_EQ(SelectionUnits.DistUnit, QStringLiteral("m"));

    ASSERT_EQ(SelectedObjects.size(), 7);
    struct Row {
        int kindNumber;
        QString kind;
        double total;
        int sections, areas, inPolygon;
    };
    const Row rows[] = {{1, KindRegion, 100, 1, 1, 1},  {2, KindRegion, 200, 2, 2, 2},
                        {1, KindLine, 2.8284, 1, 0, 0}, {3, KindRegion, 150, 1, 1, 1},
                        {0, QString(), 0, 0, 0, 0},     {1, KindPolyline, 4.41, 2, 2, 0},
                        {1, KindPoint, 0, 1, 0, 0}};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const TSelectedObject& o = SelectedObjects[i];
        EXPECT_EQ(o.RowID, 11 + i);
        EXPECT_EQ(o.SelectionRowID, i + 1);
        EXPECT_EQ(o.KindNumber, rows[i].kindNumber);
        EXPECT_EQ(o.Kind, rows[i].kind);
        EXPECT_DOUBLE_EQ(o.AreaOrLength, rows[i].total);
        EXPECT_EQ(o.Rings.size(), rows[i].sections);
        EXPECT_EQ(o.PAreaOrLength.size(), rows[i].areas);
        EXPECT_EQ(o.InPolygon.size(), rows[i].inPolygon);
    }
    // Rings are taken as delivered; line, point and polyline sections gain the closing node.
    ExpectSection(SelectedObjects[0].Rings[0], 0, 0, kQuad, false);
    EXPECT_EQ(SelectedObjects[1].InPolygon, (QVector<int32_t>{0, 1}));
    EXPECT_EQ(SelectedObjects[1].PAreaOrLength, (QVector<double>{1.5, 2.5}));
    ExpectSection(SelectedObjects[1].Rings[1], 1, 1, {{2, 2}, {4, 2}, {2, 4}, {2, 2}}, false);
    ExpectSection(SelectedObjects[2].Rings[0], 2, 0, line, true);
    ExpectSection(SelectedObjects[5].Rings[0], 5, 0, pline[0], true);
    ExpectSection(SelectedObjects[5].Rings[1], 5, 1, pline[1], true);
    EXPECT_EQ(SelectedObjects[5].Rings[0].size(), 5);
    EXPECT_EQ(SelectedObjects[5].Rings[1].size(), 3);
    ExpectSection(SelectedObjects[6].Rings[0], 6, 0, {{-1.25, 7}}, true);
}

TEST_F(SelectionLoaderFake, EmptySelectionStillReadsTheUnitsAndRunsTheRefreshes) {
    SelectedObjects.resize(3); // left over from an earlier load
    Head();
    Ans("UBound(_Objects)", "0");
    Tail();
    Run();
    fake.ExpectTranscript(expected);
    EXPECT_TRUE(SelectedObjects.isEmpty());
    EXPECT_EQ(SelectionUnits.AreaUnit, QStringLiteral("hectare"));
    // The state is the one the step left.
    EXPECT_EQ(host.Calls, (QStringList{"UpdateSelectionSource", "ProcessSelection", "State", "LoadPointNames",
                                       "CoordsBox1Change"}));
}

TEST_F(SelectionLoaderFake, PointNamesAreNotReloadedDuringTheNodeOverlays) {
    fake.AnswerVerb("UBound(_Objects)", "0");
    for (const int state : {63, 73, 74, 62, 0}) {
        SCOPED_TRACE(state);
        host.Calls.clear();
        host.StateAfter = state;
        Run();
        const bool overlay = state == 63 || state == 73 || state == 74;
        EXPECT_EQ(host.Calls.count("LoadPointNames"), overlay ? 0 : 1);
        EXPECT_EQ(host.Calls.count("CoordsBox1Change"), 1);
    }
}

// A window that counts its paints.
class TPaintedWindow final : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++Paints; }
};

// Runs the event loop until Done holds or 10 s have passed.
bool ServeUntil(const std::function<bool()>& Done) {
    QDeadlineTimer deadline(10000);
    while (!Done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Done();
}

// An operation step that asks for a reload holds the windows' repaint until the reload has run,
// whether it loads or fails; a reload asked for during a load holds them past it; one that never
// comes holds them only a moment.
TEST_F(SelectionLoaderFake, RepaintsWaitForTheReloadAskedFor) {
    TPaintedWindow window;
    window.show();
    ASSERT_TRUE(ServeUntil([&] { return window.Paints > 0; }));
    const auto heldThrough = [&](const std::function<void()>& Between) {
        const int before = window.Paints;
        HoldRepaintsUntilReload();
        window.update();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        Between();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return window.Paints == before;
    };
    // Whether the window has painted since the last look, once the events waiting now are handled.
    int seen = window.Paints;
    const auto paintedSince = [&] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const bool more = window.Paints > seen;
        seen = window.Paints;
        return more;
    };
    fake.AnswerVerb("UBound(_Objects)", "0");
    // Held while waiting, painted after the load.
    EXPECT_TRUE(heldThrough([] {}));
    Run();
    EXPECT_TRUE(paintedSince());
    // A load that fails lets them go as well.
    EXPECT_TRUE(heldThrough([] {}));
    fake.AnswerVerb("UBound(_Objects)", "x");
    EXPECT_THROW(Run(), EConvertError);
    EXPECT_TRUE(paintedSince());
    // A step that asks for the next reload during a load keeps them held past it.
    fake.AnswerVerb("UBound(_Objects)", "0");
    struct TAsking final : ISelectionLoadHost {
        void ProcessSelection() override { HoldRepaintsUntilReload(); }
    } asking;
    EXPECT_TRUE(heldThrough([&] { LoadSelectionModel(table, &asking); }));
    Run();
    EXPECT_TRUE(paintedSince());
    // No reload comes: they go on by themselves.
    EXPECT_TRUE(heldThrough([] {}));
    EXPECT_TRUE(ServeUntil([&] { return window.Paints > seen; }));
}

TEST_F(SelectionLoaderFake, NonIntegerAnswerRaisesAndKeepsTheObjectsAlreadyRead) {
    Head();
    Ans("UBound(_Objects)", "3");
    Object(1, 5, 21);
    Nodes(1, 1, {{4, 5}});
    Ans(O(2) + ".Type", "3");
    Ans(O(2) + ".RowID", "");

    EXPECT_THROW(Run(), EConvertError);
    fake.ExpectTranscript(expected);
    EXPECT_EQ(table, QStringLiteral("Parcels"));
    ASSERT_EQ(SelectedObjects.size(), 3);
    EXPECT_EQ(SelectedObjects[0].Kind, KindPoint);
    EXPECT_EQ(SelectedObjects[0].Rings.value(0).size(), 2);
    for (int i : {1, 2}) {
        EXPECT_EQ(SelectedObjects[i].RowID, 0);
        EXPECT_TRUE(SelectedObjects[i].Kind.isEmpty());
        EXPECT_TRUE(SelectedObjects[i].Rings.isEmpty());
    }
    EXPECT_EQ(SelectionUnits.XYUnit, QStringLiteral("untouched"));
    EXPECT_TRUE(host.Calls.isEmpty());
}

// Read ahead in a few round trips, a load fails where and as it fails value by value.
TEST_F(SelectionLoaderFake, ReadAheadFailsWhereTheLoadFailsValueByValue) {
    TReadingProgram reading(fake.Program());
    MBApp = &reading;
    MBVars = &reading.MBGlobals();
    // Reading ahead asks values the load never gets to: they answer empty.
    fake.SetStrict(false);
    const struct {
        const char* name;
        bool refused;
    } cases[] = {{"an answer that is no integer", false}, {"a refused node", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelectedObjects.clear();
        SelectionUnits.XYUnit = QStringLiteral("untouched");
        fake.AnswerVerb("UBound(_Objects)", "3");
        fake.AnswerVerb(O(1) + ".Type", "5");
        fake.AnswerVerb(O(1) + ".RowID", "21");
        fake.AnswerVerb(O(1) + ".SelectionRowID", "1");
        fake.AnswerVerb(P(1, 1) + ".Points(1).X", "4");
        fake.AnswerVerb(P(1, 1) + ".Points(1).Y", "5");
        fake.AnswerVerb(O(2) + ".Type", "3");
        if (c.refused) {
            fake.AnswerVerb(O(2) + ".RowID", "22");
            fake.AnswerVerb(O(2) + ".SelectionRowID", "2");
            fake.AnswerVerb(O(2) + ".AreaOrLength", "2");
            fake.RefuseVerb(P(2, 1) + ".Points(1).X", QStringLiteral("Нет узла"));
        } else {
            fake.AnswerVerb(O(2) + ".RowID", "");
        }
        host.Calls.clear();
        if (c.refused) {
            EXPECT_THROW(Run(), EGisRefused);
        } else {
            EXPECT_THROW(Run(), EConvertError);
        }
        ASSERT_EQ(SelectedObjects.size(), 3);
        EXPECT_EQ(SelectedObjects[0].Kind, KindPoint);
        EXPECT_EQ(SelectedObjects[0].RowID, 21);
        ASSERT_EQ(SelectedObjects[0].Rings.value(0).size(), 2);
        EXPECT_DOUBLE_EQ(SelectedObjects[0].Rings[0][0].Y, 5);
        // The line is counted and partly read when its node fails; nothing is read past it.
        EXPECT_EQ(SelectedObjects[1].RowID, c.refused ? 22 : 0);
        EXPECT_EQ(SelectedObjects[1].KindNumber, c.refused ? 1 : 0);
        EXPECT_TRUE(SelectedObjects[1].Rings.isEmpty());
        EXPECT_EQ(SelectedObjects[2].RowID, 0);
        EXPECT_EQ(SelectionUnits.XYUnit, QStringLiteral("untouched"));
        EXPECT_TRUE(host.Calls.isEmpty());
    }
    EXPECT_GT(reading.Rounds, 0);
}

TEST_F(SelectionLoaderFake, NonEarthFlagFollowsEachLoadAndMustBeAnInteger) {
    fake.AnswerVerb("UBound(_Objects)", "0");
    Run();
    EXPECT_EQ(SelectionUnits.ForceDecimalCoords, 1);
    fake.SetGlobalValue(QStringLiteral("NonEarthSelection"), QStringLiteral("0"));
    Run();
    EXPECT_EQ(SelectionUnits.ForceDecimalCoords, 0);
    fake.SetGlobalValue(QStringLiteral("NonEarthSelection"), QStringLiteral("T"));
    EXPECT_THROW(Run(), EConvertError);
}

TEST_F(SelectionLoaderFake, CoordinateWithDecimalCommaIsNotTruncated) {
    Head();
    Ans("UBound(_Objects)", "1");
    Object(1, 5, 1);
    Ans(P(1, 1) + ".Points(1).X", "12,5");
    Ans(P(1, 1) + ".Points(1).Y", "-0,25");
    Tail();
    Run();
    fake.ExpectTranscript(expected);
    EXPECT_DOUBLE_EQ(SelectedObjects[0].Rings[0][0].X, 12.5);
    EXPECT_DOUBLE_EQ(SelectedObjects[0].Rings[0][0].Y, -0.25);
    EXPECT_DOUBLE_EQ(SelectedObjects[0].Rings[0][1].X, 12.5);
}

TEST(SelectionRealAnswer, ReadsEitherSeparatorAndAnExponent) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"12.5", 12.5},
                 {"12,5", 12.5},
                 {" 1.23450000000000E+0003", 1234.5},
                 {"-1.25000000000000E-0003", -0.00125},
                 {"-0,25e1", -2.5},
                 {"7e2", 700},
                 {".5", 0.5},
                 {"3.", 3},
                 {"+4", 4},
                 {" 8 ", 8}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(SelectionRealAnswer(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(SelectionRealAnswer, AnythingButANumberRaises) {
    // Taking a leading part would turn "12abc" into a coordinate of 12 without a word.
    for (const char* text : {"", " ", ".", "abc", "12abc", "3.5 sq m", "1e", "1,2,3", "1.2.3", "1 2", "--1",
                             "1e999", "nan", "inf"})
        EXPECT_THROW(SelectionRealAnswer(QString::fromUtf8(text)), EConvertError) << text;
}

TEST_F(SelectionLoaderFake, CoordinateThatIsNoNumberRaisesAndLeavesTheUnitsAlone) {
    Head();
    Ans("UBound(_Objects)", "1");
    Object(1, 5, 1);
    Ans(P(1, 1) + ".Points(1).X", "12abc");
    EXPECT_THROW(Run(), EConvertError);
    fake.ExpectTranscript(expected);
    EXPECT_EQ(SelectionUnits.XYUnit, QStringLiteral("untouched"));
    EXPECT_TRUE(host.Calls.isEmpty());
}

// --- Through the companion program's emulation on a real session.

GisObjectPtr Make(GisObjectType type, const QVector<QVector<GisXY>>& parts) {
    return MainWindowTest::MakeObject(type, parts);
}

// A mapped table "Parcels" (N Integer) in s.
GisTable* MappedParcels(GisSession& s) {
    s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
    s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(MainWindowTest::kNonEarth)));
    return s.RequireTable(QStringLiteral("Parcels"));
}

TEST(SelectionLoaderCompanion, EveryObjectSectionAndNodeOfTheSelectionArrives) {
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    GisTable* parcels = MappedParcels(s);
    const QVector<QVector<GisXY>> region = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                                            {{20, 20}, {40, 20}, {40, 40}, {20, 40}},
                                            {{200, 0}, {250, 0}, {250, 50}}};
    const QVector<QVector<GisXY>> pline = {{{0, 300}, {10, 300}, {10, 310}}, {{50, 300}, {50, 340}}};
    parcels->InsertRow({GisValue::Integer(1)}, Make(GisObjectType::Region, region));
    parcels->InsertRow({GisValue::Integer(2)}, Make(GisObjectType::Polyline, pline));
    parcels->InsertRow({GisValue::Integer(3)}, Make(GisObjectType::Point, {{{7.5, -3.25}}}));
    parcels->InsertRow({GisValue::Integer(4)}, Make(GisObjectType::Text, {}));
    s.Do(QStringLiteral("Map From Parcels"));
    s.SetSelection(parcels, {1, 2, 3, 4});

    // Value by value as in process, and read ahead as over the bus: the same model.
    for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "read ahead" : "value by value");
    TReadingProgram reading(e.Program());
    MBApp = ahead ? static_cast<IMapBasicApplication*>(&reading) : &e.Program();
    MBVars = &MBApp->MBGlobals();
    QString table;
    LoadSelectionModel(table);
    MBApp = nullptr;
    MBVars = nullptr;
    if (ahead) {
        // The globals and the count; the objects, each with a guess at its first section; the
        // other sections; the nodes.
        EXPECT_EQ(reading.Rounds, 4);
        EXPECT_EQ(reading.Single, 0);
    }

    EXPECT_EQ(table, QStringLiteral("Parcels"));
    EXPECT_EQ(SelectionUnits.ForceDecimalCoords, 1);
    EXPECT_EQ(SelectionUnits.XYUnit, QStringLiteral("m"));
    ASSERT_EQ(SelectedObjects.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(SelectedObjects[i].RowID, i + 1);
        EXPECT_EQ(SelectedObjects[i].SelectionRowID, i + 1);
    }

    const TSelectedObject& r = SelectedObjects[0];
    EXPECT_EQ(r.Kind, KindRegion);
    EXPECT_DOUBLE_EQ(r.AreaOrLength, 10000 - 400 + 1250);
    EXPECT_EQ(r.InPolygon, (QVector<int32_t>{0, 1, 0})); // the hole lies in ring 1
    EXPECT_EQ(r.PAreaOrLength, (QVector<double>{10000, 400, 1250}));
    ASSERT_EQ(r.Rings.size(), 3);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        QVector<ReadXY> nodes;
        for (const GisXY& p : region[j])
            nodes.append({p.x, p.y});
        nodes.append(nodes.first()); // delivered closed
        ExpectSection(r.Rings[j], 0, j, nodes, false);
    }

    const TSelectedObject& p = SelectedObjects[1];
    EXPECT_EQ(p.Kind, KindPolyline);
    EXPECT_DOUBLE_EQ(p.AreaOrLength, 60);
    EXPECT_EQ(p.PAreaOrLength, (QVector<double>{20, 40}));
    EXPECT_TRUE(p.InPolygon.isEmpty());
    ASSERT_EQ(p.Rings.size(), 2);
    for (int j = 0; j < 2; ++j) {
        QVector<ReadXY> nodes;
        for (const GisXY& q : pline[j])
            nodes.append({q.x, q.y});
        ExpectSection(p.Rings[j], 1, j, nodes, true);
    }

    EXPECT_EQ(SelectedObjects[2].Kind, KindPoint);
    ASSERT_EQ(SelectedObjects[2].Rings.size(), 1);
    ExpectSection(SelectedObjects[2].Rings[0], 2, 0, {{7.5, -3.25}}, true);

    EXPECT_TRUE(SelectedObjects[3].Kind.isEmpty());
    EXPECT_EQ(SelectedObjects[3].KindNumber, 0);
    EXPECT_TRUE(SelectedObjects[3].Rings.isEmpty());
    SelectedObjects.clear();
    }
}

} // namespace

namespace {

// The model as a load leaves it, every field the loader fills.
void ExpectSameModel(const QVector<TSelectedObject>& AGot, const QVector<TSelectedObject>& AWanted) {
    ASSERT_EQ(AGot.size(), AWanted.size());
    for (int i = 0; i < AGot.size(); ++i) {
        SCOPED_TRACE(i);
        const TSelectedObject& g = AGot[i];
        const TSelectedObject& w = AWanted[i];
        EXPECT_EQ(g.RowID, w.RowID);
        EXPECT_EQ(g.SelectionRowID, w.SelectionRowID);
        EXPECT_EQ(g.KindNumber, w.KindNumber);
        EXPECT_EQ(g.Kind, w.Kind);
        EXPECT_DOUBLE_EQ(g.AreaOrLength, w.AreaOrLength);
        EXPECT_EQ(g.PAreaOrLength, w.PAreaOrLength);
        EXPECT_EQ(g.InPolygon, w.InPolygon);
        ASSERT_EQ(g.Rings.size(), w.Rings.size());
        for (int j = 0; j < g.Rings.size(); ++j) {
            ASSERT_EQ(g.Rings[j].size(), w.Rings[j].size()) << "section " << j;
            for (int k = 0; k < g.Rings[j].size(); ++k) {
                const TMyPoint& a = g.Rings[j][k];
                const TMyPoint& b = w.Rings[j][k];
                EXPECT_TRUE(a.X == b.X && a.Y == b.Y && a.ObjectIndex == b.ObjectIndex &&
                            a.RingIndex == b.RingIndex && a.PointIndex == b.PointIndex)
                    << "section " << j << " node " << k;
            }
        }
    }
}

} // namespace

// Over the bus a reload asks first, with the globals, the places the model before it had: the
// same selection reloaded (as after the program's own node edits) takes two round trips, the
// places and then the nodes. A selection that changed meanwhile (objects in another order, a
// node more, an object fewer or more) still comes out as a load value by value gives it.
TEST(SelectionLoaderCompanion, AReloadAsksThePlacesOfThePreviousModelFirst) {
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    GisTable* parcels = MappedParcels(s);
    const QVector<QVector<GisXY>> region = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                                            {{20, 20}, {40, 20}, {40, 40}, {20, 40}}};
    parcels->InsertRow({GisValue::Integer(1)}, Make(GisObjectType::Region, region));
    parcels->InsertRow({GisValue::Integer(2)},
                       Make(GisObjectType::Polyline, {{{0, 300}, {10, 300}, {10, 310}}, {{50, 300}, {50, 340}}}));
    parcels->InsertRow({GisValue::Integer(3)}, Make(GisObjectType::Line, {{{1, 2}, {3, 4}}}));
    parcels->InsertRow({GisValue::Integer(4)}, Make(GisObjectType::Point, {{{7.5, -3.25}}}));
    parcels->InsertRow({GisValue::Integer(5)}, Make(GisObjectType::Region, {{{0, 0}, {5, 0}, {0, 5}}}));
    s.Do(QStringLiteral("Map From Parcels"));

    QString table;
    // A load value by value as in process; the model it makes.
    const auto ByValue = [&] {
        MBApp = &e.Program();
        MBVars = &MBApp->MBGlobals();
        LoadSelectionModel(table);
        return SelectedObjects;
    };
    // A load read ahead after APrevious; the round trips it took.
    const auto Ahead = [&](const QVector<TSelectedObject>& APrevious) {
        TReadingProgram reading(e.Program());
        MBApp = &reading;
        MBVars = &reading.MBGlobals();
        SelectedObjects = APrevious;
        LoadSelectionModel(table);
        EXPECT_EQ(reading.Single, 0);
        return reading.Rounds;
    };

    s.SetSelection(parcels, {1, 2, 3, 4});
    const QVector<TSelectedObject> first = ByValue();
    EXPECT_EQ(Ahead(first), 2);
    ExpectSameModel(SelectedObjects, first);

    QVector<QVector<GisXY>> moreNodes = region;
    moreNodes[0].insert(1, GisXY{50, 0});
    parcels->SetObject(1, Make(GisObjectType::Region, moreNodes));
    // The round trips at most: a first load takes four.
    const struct {
        const char* name;
        QVector<int> rows;
        int rounds;
    } cases[] = {{"the same objects, a node more", {1, 2, 3, 4}, 2},
                 {"an object more, as the cutter picked with Shift", {1, 2, 3, 4, 5}, 3},
                 {"other kinds at each place", {4, 3, 1, 2}, 4},
                 {"an object fewer", {2, 1, 4}, 4},
                 {"nothing", {}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.SetSelection(parcels, c.rows);
        const QVector<TSelectedObject> wanted = ByValue();
        EXPECT_LE(Ahead(first), c.rounds);
        ExpectSameModel(SelectedObjects, wanted);
    }
    MBApp = nullptr;
    MBVars = nullptr;
    SelectedObjects.clear();
}
