// The road of a construction across processes: gis-session runs the GIS with its companion
// program, whose calls reach the main tool window in this process through libvexal.so, and the
// window works on the GIS over the bus. The driver on the bus plays the user.

#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/StateMachine.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "tests/mainwindow/CoordsDoubles.h"
#include "tests/mainwindow/CutTestGeometry.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Section = QVector<GisXY>;
using Sections = QVector<Section>;

struct TRow {
    GisObjectType type;
    Sections parts;
};

// Serves this process's bus objects and posted messages until done() or the deadline; the
// deadline only ends the wait, the caller asserts the state.
bool PumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

bool Near(const QVector<Sections>& a, const QVector<Sections>& b) {
    if (a.size() != b.size())
        return false;
    for (int r = 0; r < a.size(); ++r) {
        if (a[r].size() != b[r].size())
            return false;
        for (int j = 0; j < a[r].size(); ++j) {
            if (a[r][j].size() != b[r][j].size())
                return false;
            for (int k = 0; k < a[r][j].size(); ++k)
                if (std::abs(a[r][j][k].x - b[r][j][k].x) > 1e-9 ||
                    std::abs(a[r][j][k].y - b[r][j][k].y) > 1e-9)
                    return false;
        }
    }
    return true;
}

std::string Text(const QVector<Sections>& table) {
    QString out;
    for (const Sections& row : table) {
        out += QLatin1Char('[');
        for (const Section& s : row)
            for (const GisXY& p : s)
                out += QStringLiteral("(%1,%2)").arg(p.x).arg(p.y);
        out += QLatin1String("] ");
    }
    return out.toStdString();
}

class SessionRoad : public ::testing::Test {
protected:
    // A map of one editable table with these rows, opened by gis-session from a workspace; then
    // the main tool window bound to it over the bus.
    void Start(const QVector<TRow>& rows) {
        ASSERT_TRUE(folder.isValid());
        WriteWorkspace(rows);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No terravox to start: the program is this test.
        env.insert(QStringLiteral("PATH"), QStringLiteral("/nonexistent"));
        session.setProcessEnvironment(env);
        session.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session.start(QStringLiteral(GIS_SESSION), {folder.filePath(QStringLiteral("road.wor"))});
        ASSERT_TRUE(session.waitForStarted());
        QByteArray out;
        while (!out.contains("ready") && session.waitForReadyRead(60000))
            out += session.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();

        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
        // A failure is echoed instead of waiting in a dialog.
        qputenv("TERRAVOX_UI_ECHO", "1");
        gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application"));
        ASSERT_TRUE(gis);
        MapInfoApp = gis.get();
        form = std::make_unique<TButtonsForm>(doubles.Windows());
        form->StartServing();
        before = Table();
        ASSERT_EQ(before.size(), rows.size());
    }

    void TearDown() override {
        form.reset();
        MapInfoApp = nullptr;
        gis.reset();
        qputenv("XDG_CONFIG_HOME", savedConfig);
        if (session.state() == QProcess::NotRunning)
            return;
        session.terminate();
        // The session tells the companion library the program ended: keep serving meanwhile.
        PumpUntil([&] { return session.waitForFinished(20) || session.state() == QProcess::NotRunning; });
        EXPECT_EQ(session.exitCode(), 0);
    }

    void WriteWorkspace(const QVector<TRow>& rows) {
        QByteArray mif = "Version 300\nCharset \"WindowsCyrillic\"\nDelimiter \",\"\n"
                         "CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) (15000000, 15000000)\n"
                         "Columns 1\n  N Integer\nData\n\n";
        QByteArray mid;
        int n = 0;
        for (const TRow& row : rows) {
            const bool region = row.type == GisObjectType::Region;
            mid += QByteArray::number(++n) + '\n';
            if (row.type == GisObjectType::Line) {
                const Section& s = row.parts.first();
                mif += "Line " + QByteArray::number(s[0].x) + ' ' + QByteArray::number(s[0].y) + ' ' +
                       QByteArray::number(s[1].x) + ' ' + QByteArray::number(s[1].y) + '\n';
                continue;
            }
            mif += (region ? "Region " : "Pline Multiple ") + QByteArray::number(row.parts.size()) + '\n';
            for (const Section& s : row.parts) {
                mif += "  " + QByteArray::number(s.size()) + '\n';
                for (const GisXY& p : s)
                    mif += QByteArray::number(p.x) + ' ' + QByteArray::number(p.y) + '\n';
            }
        }
        Write(QStringLiteral("Parcels.mif"), mif);
        Write(QStringLiteral("Parcels.mid"), mid);
        Write(QStringLiteral("road.wor"), "Import \"Parcels.mif\" Type \"MIF\" Into \"Parcels.tab\"\n"
                                          "Map From Parcels\n"
                                          "Set Map Layer 1 Editable On\n");
    }
    void Write(const QString& name, const QByteArray& content) {
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }

    // Every row's sections as the GIS holds them now: it writes the table out, this reads it.
    QVector<Sections> Table() {
        const QString out = folder.filePath(QStringLiteral("out.mif"));
        gis->Do(QStringLiteral("Export Parcels Into \"%1\" Type \"MIF\" Overwrite").arg(out));
        const auto table = GisReadTableFile(out, QStringLiteral("Out"));
        QVector<Sections> all;
        for (int r = 1; r <= table->RowCount(); ++r) {
            const GisObjectPtr o = table->Object(r);
            all << (o ? o->parts : Sections{});
        }
        return all;
    }
    void ExpectTable(const QVector<Sections>& expected) {
        EXPECT_TRUE(PumpUntil([&] { return Near(Table(), expected); }))
            << "now " << Text(Table()) << "\nexpected " << Text(expected);
    }

    void Press(const char* action) {
        QAction* a = form->Action(QLatin1String(action));
        ASSERT_TRUE(a && a->isEnabled()) << action;
        a->trigger();
    }
    // Waits for the reply while serving this process's bus objects: the session's click calls
    // into the program and the program asks the session back.
    void Drive(const QString& method, const QVariantList& args) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("MapInfo.Application"),
                                                        QStringLiteral("/ScenarioDriver"),
                                                        QStringLiteral("terravox.GisScenarioDriver"), method);
        m.setArguments(args);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::BlockWithGui, 60000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
            << method.toStdString() << ": " << reply.errorMessage().toStdString();
    }
    // With the select tool, a line within 1 m is hit.
    void Click(double x, double y, bool shift = false) { Drive(QStringLiteral("Click"), {x, y, shift, 1.0}); }
    void Move(double x, double y) { Drive(QStringLiteral("MoveCursor"), {x, y}); }
    // The window message a click posted has been handled when the state moved on.
    void ExpectState(int state) {
        EXPECT_TRUE(PumpUntil([&] { return form->FState == state; })) << form->FState;
    }

    // Serves what the session reported meanwhile, as the program's event loop would.
    static void Settle() {
        QDeadlineTimer deadline(500);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // The coordinates and construction tool windows the operations reach, without the windows.
    TCoordsDoubles doubles;
    QTemporaryDir folder;
    QProcess session;
    QByteArray savedConfig;
    std::unique_ptr<GisBusProxy> gis;
    std::unique_ptr<TButtonsForm> form;
    QVector<Sections> before;
};

TEST_F(SessionRoad, LineExtendedLiveThenUndone) {
    Start({{GisObjectType::Polyline, {{{0, 0}, {100, 0}}}}});

    Press("ActionExtension");
    Click(90, 0);
    ExpectState(22);
    Move(130, 7); // the preview's end follows the cursor; the line waits for the click
    Settle();
    EXPECT_TRUE(Near(Table(), before)) << Text(Table());
    Click(130, 7);
    ExpectState(10);
    ExpectTable({{{{0, 0}, {130, 0}}}});

    Press("ActionUndo");
    ExpectTable(before);
}

TEST_F(SessionRoad, TwoLinesExtendedToTheirCrossingThenUndone) {
    Start(
        {{GisObjectType::Polyline, {{{0, 0}, {10, 0}}}}, {GisObjectType::Polyline, {{{20, -10}, {20, -2}}}}});

    Press("ActionIntersection");
    Click(9, 0);
    ExpectState(32);
    Click(20, -3, true);
    ExpectTable({{{{0, 0}, {20, 0}}}, {{{20, -10}, {20, 0}}}});

    Press("ActionUndo");
    ExpectTable(before);
}

TEST_F(SessionRoad, LineJoinedWithPartitionToARegionThenUndone) {
    const Sections square = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
    Start({{GisObjectType::Region, square}, {GisObjectType::Polyline, {{{50, -20}, {50, -5}}}}});

    Press("ActionJoiningWithPartition");
    const int armed = form->FState;
    Click(50, -6);
    EXPECT_TRUE(PumpUntil([&] { return form->FState != armed; })) << armed;
    Click(70, 0, true);
    ExpectTable({{{{0, 0}, {50, 0}, {100, 0}, {100, 100}, {0, 100}}}, {{{50, -20}, {50, 0}}}});

    Press("ActionUndo");
    ExpectTable(before);
}

// --- Cutting and exploding across processes: every piece against a computation of its own here,
// the N column as chosen, and the table as it was after undo (the object back as the last row).

class SessionCut : public SessionRoad {
protected:
    struct TOut {
        GisObjectType type = GisObjectType::Point;
        Sections parts;
        QString n;
    };
    QVector<TOut> Rows() {
        const QString out = folder.filePath(QStringLiteral("rows.mif"));
        gis->Do(QStringLiteral("Export Parcels Into \"%1\" Type \"MIF\" Overwrite").arg(out));
        const auto table = GisReadTableFile(out, QStringLiteral("Rows"));
        QVector<TOut> all;
        for (int r = 1; r <= table->RowCount(); ++r) {
            const GisObjectPtr o = table->Object(r);
            all.push_back(
                {o ? o->type : GisObjectType::Point, o ? o->parts : Sections{}, table->Value(r, 0).ToText()});
        }
        return all;
    }
    // Waits for the table to hold ACount rows.
    QVector<TOut> RowsWhen(int ACount) {
        QVector<TOut> rows;
        PumpUntil([&] {
            rows = Rows();
            return rows.size() == ACount;
        });
        return rows;
    }
};

// Every cut of the table, with and without data, each in a session of its own.
class SessionCutCase : public SessionCut, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(SessionCutCase, PiecesMatchAnIndependentCutAndUndoRestoresTheTable) {
    using namespace CutTestGeometry;
    const TCutCase c = CutCases().at(std::get<0>(GetParam()));
    const bool copyData = std::get<1>(GetParam());
    SCOPED_TRACE(testing::Message() << c.name << (copyData ? " with data" : " without data"));
    Start({{c.type, c.object}, {c.cutterType, c.cutter}});
    form->Machine().Context().CopyData = [copyData] { return copyData; };
    const QVector<TOut> start = Rows();
    ASSERT_EQ(start.size(), 2);
    ASSERT_EQ(start[1].type, c.cutterType);

    Press("ActionPartion");
    const int armed = form->FState;
    Click(c.click1.x, c.click1.y);
    EXPECT_TRUE(PumpUntil([&] { return form->FState != armed; })) << armed;
    Click(c.click2.x, c.click2.y, true);
    ExpectState(10);
    EXPECT_EQ(form->Action(QStringLiteral("ActionUndo"))->toolTip(),
              QStringLiteral("Отменить разрезание объекта другим объектом"));

    // The cutter, then the pieces, put in order from the left.
    QVector<TOut> rows = RowsWhen(1 + int(c.pieces.size()));
    ASSERT_EQ(rows.size(), 1 + c.pieces.size());
    QVector<TOut> pieces = rows.mid(1);
    std::sort(pieces.begin(), pieces.end(),
              [](const TOut& l, const TOut& r) { return MeanX(l.parts) < MeanX(r.parts); });
    double area = 0;
    for (int p = 0; p < pieces.size(); ++p) {
        SCOPED_TRACE(p);
        const TOut& got = pieces[p];
        // A polyline of one two-node section reads back from the file as a line.
        const bool twoNodes = c.pieces[p].size() == 1 && c.pieces[p][0].size() == 2;
        EXPECT_EQ(got.type, c.type == GisObjectType::Polyline && twoNodes ? GisObjectType::Line : c.type);
        ASSERT_EQ(got.parts.size(), c.pieces[p].size());
        for (int s = 0; s < got.parts.size(); ++s)
            EXPECT_TRUE(c.type == GisObjectType::Region ? SameRing(got.parts[s], c.pieces[p][s])
                                                        : SameNodes(got.parts[s], c.pieces[p][s]))
                << s;
        EXPECT_EQ(got.n, copyData ? start[0].n : QStringLiteral("0"));
        area += RegionArea(got.parts);
    }
    if (c.type == GisObjectType::Region) {
        EXPECT_NEAR(area, RegionArea(c.object), 1e-6);
    }

    Press("ActionUndo");
    rows = RowsWhen(2);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].type, start[1].type) << "the cutter";
    EXPECT_TRUE(Near({rows[0].parts}, {start[1].parts})) << "the cutter";
    EXPECT_EQ(rows[1].type, start[0].type) << "the object";
    EXPECT_TRUE(Near({rows[1].parts}, {start[0].parts})) << "the object";
    EXPECT_EQ(rows[0].n, start[1].n);
    EXPECT_EQ(rows[1].n, start[0].n);
}

// Over the bus the cut waits only where it reads: the selection's values come a load at a time,
// the pieces' nodes and the rows' writes go on without a wait each.
TEST_F(SessionCut, CutWaitsOnlyWhereItReads) {
    const CutTestGeometry::TCutCase c = CutTestGeometry::CutCases().at(0);
    SCOPED_TRACE(c.name);
    Start({{c.type, c.object}, {c.cutterType, c.cutter}});
    Press("ActionPartion");
    const int armed = form->FState;
    Click(c.click1.x, c.click1.y);
    EXPECT_TRUE(PumpUntil([&] { return form->FState != armed; })) << armed;
    const GisBusProxy::TStats before = gis->Stats();
    Click(c.click2.x, c.click2.y, true);
    ExpectState(10);
    const GisBusProxy::TStats after = gis->Stats();
    ASSERT_EQ(RowsWhen(3).size(), 3);
    const qint64 calls = after.Items - before.Items, waits = after.Waits - before.Waits;
    EXPECT_GT(calls, 200);
    EXPECT_LE(waits * 4, calls) << waits << " waits for " << calls << " calls";
}

// Undone, the cut can be made again at once: the object is back (as the table's last row) and
// the same two clicks cut it into the same pieces, which the undo takes back again.
TEST_F(SessionCut, CutAgainAfterUndo) {
    using namespace CutTestGeometry;
    const TCutCase c = CutCases().at(0);
    SCOPED_TRACE(c.name);
    Start({{c.type, c.object}, {c.cutterType, c.cutter}});
    const QVector<TOut> start = Rows();
    const auto cut = [&](int round) {
        SCOPED_TRACE(round);
        Press("ActionPartion");
        // The press empties the selection the undo left; its report comes before the user's click.
        Settle();
        const int armed = form->FState;
        Click(c.click1.x, c.click1.y);
        EXPECT_TRUE(PumpUntil([&] { return form->FState != armed; })) << armed;
        Click(c.click2.x, c.click2.y, true);
        ExpectState(10);
        Settle();
        const QVector<TOut> rows = RowsWhen(1 + int(c.pieces.size()));
        ASSERT_EQ(rows.size(), 1 + c.pieces.size());
        double area = 0;
        for (const TOut& piece : rows.mid(1))
            area += RegionArea(piece.parts);
        EXPECT_NEAR(area, RegionArea(c.object), 1e-6);
        EXPECT_TRUE(form->Action(QStringLiteral("ActionUndo"))->isEnabled());
        Press("ActionUndo");
        Settle();
        const QVector<TOut> back = RowsWhen(2);
        ASSERT_EQ(back.size(), 2);
        EXPECT_TRUE(Near({back[0].parts}, {start[1].parts})) << "the cutter";
        EXPECT_TRUE(Near({back[1].parts}, {start[0].parts})) << "the object";
    };
    cut(1);
    cut(2);
}

INSTANTIATE_TEST_SUITE_P(Cuts, SessionCutCase,
                         ::testing::Combine(::testing::Range(0, int(CutTestGeometry::CutCases().size())),
                                            ::testing::Bool()));

struct TExplodeCase {
    const char* name;
    GisObjectType type;
    Sections parts;
    GisXY click;
};

const TExplodeCase ExplodeCases[] = {
    {"region of three polygons with a hole",
     GisObjectType::Region,
     {{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
      {{20, 20}, {40, 20}, {40, 40}, {20, 40}},
      {{200, 0}, {300, 0}, {300, 100}}},
     {5, 50}},
    {"polyline of three sections",
     GisObjectType::Polyline,
     {{{0, 0}, {100, 0}}, {{0, 50}, {50, 60}, {100, 50}}, {{0, 90}, {100, 90}}},
     {50, 0}},
};

class SessionExplode : public SessionCut, public ::testing::WithParamInterface<int> {};

TEST_P(SessionExplode, OneObjectPerSectionWithoutDataThenUndone) {
    const TExplodeCase& c = ExplodeCases[GetParam()];
    SCOPED_TRACE(c.name);
    Start({{c.type, c.parts}});
    const QVector<TOut> start = Rows();
    Press("ActionExplode");
    const int armed = form->FState;
    Click(c.click.x, c.click.y);
    EXPECT_TRUE(PumpUntil([&] { return form->FState != armed; })) << armed;
    QVector<TOut> rows = RowsWhen(3);
    ASSERT_EQ(rows.size(), 3);
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // A two-node section reads back from the file as a line.
        if (c.type == GisObjectType::Region || c.parts[p].size() > 2) {
            EXPECT_EQ(rows[p].type, c.type);
        }
        EXPECT_TRUE(Near({rows[p].parts}, {{c.parts[p]}}));
        EXPECT_EQ(rows[p].n, QStringLiteral("0")); // what an Integer column starts with
    }
    EXPECT_EQ(form->Action(QStringLiteral("ActionUndo"))->toolTip(),
              QStringLiteral("Отменить раскомбинирование сложного объекта"));
    Press("ActionUndo");
    rows = RowsWhen(1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].type, start[0].type);
    EXPECT_TRUE(Near({rows[0].parts}, {start[0].parts}));
    EXPECT_EQ(rows[0].n, start[0].n);
}

INSTANTIATE_TEST_SUITE_P(Explodes, SessionExplode, ::testing::Range(0, int(std::size(ExplodeCases))));

} // namespace
