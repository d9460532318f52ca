// The road of a construction across processes: gis-session runs the GIS with its companion
// program, whose calls reach the main tool window in this process through libvexal.so, and the
// window works on the GIS over the bus. The driver on the bus plays the user.

#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/dbus/GisBusProxy.h"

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
        form = std::make_unique<TButtonsForm>();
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
            mif += (region ? "Region " : "Pline Multiple ") + QByteArray::number(row.parts.size()) + '\n';
            for (const Section& s : row.parts) {
                mif += "  " + QByteArray::number(s.size()) + '\n';
                for (const GisXY& p : s)
                    mif += QByteArray::number(p.x) + ' ' + QByteArray::number(p.y) + '\n';
            }
            mid += QByteArray::number(++n) + '\n';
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
    Move(130, 7); // the end follows the cursor along the line
    ExpectTable({{{{0, 0}, {130, 0}}}});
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

} // namespace
