// Sequences a user takes, not only the scripted one. The program as its user starts it: gis-session
// opens a small plan, its companion program starts terravox, both on this test's private session
// bus. Operations drawn from a table (each with its clicks and typed values, good and bad), undos
// and re-presses run from a recorded seed, and after every step:
// - the coordinates window's tree, its area captions and node coordinates are what the GIS holds
//   for the selected objects;
// - no message box appeared that the step does not name, and the next press starts its operation;
// - after an undo the table's rows are those before the step that was undone;
// - the bus falls quiet soon after the last input (a liveness check with a generous bound).
//
// TERRAVOX_SEQ_SEED (or --seed=N) runs that seed, TERRAVOX_SEQ_STEPS (or --steps=N) that many
// steps; a failure prints the seed and the steps so far.

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

constexpr int Wait = 60000;
const QString IdlePrompt = QStringLiteral("Выберите объект(ы)");
const QString AcceptPrompt = QStringLiteral("Нажмите кнопку мыши для принятия изменений");

using Section = QVector<GisXY>;
using Sections = QVector<Section>;

struct TShape {
    const char* Kind; // "Region", "Line", "Pline"
    Sections Parts;
};

// Two plots, a short line above plot 1 (it reaches plot 1's top side when extended downwards, and
// never plot 2's), a polyline, and room for new regions on the right.
const TShape Plan[] = {
    {"Region", {{{0, 0}, {40, 0}, {40, 40}, {0, 40}}}},
    {"Region", {{{100, 0}, {160, 0}, {160, 50}, {100, 50}}}},
    {"Line", {{{20, 50}, {20, 70}}}},
    {"Pline", {{{200, 0}, {220, 20}, {240, 0}}}},
};

void Stop(QProcess& P) {
    if (P.state() == QProcess::NotRunning)
        return;
    P.terminate();
    if (!P.waitForFinished(20000))
        P.kill();
    P.waitForFinished(5000);
}

double Number(QString Text) {
    Text.remove(QLatin1Char(' ')).remove(QChar(0x00a0)).replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = Text.toDouble(&ok);
    return ok ? v : std::nan("");
}

// A table's rows as comparable texts, in no particular order (undo may put a row back at the end).
QStringList Canonical(const GisTable& Table) {
    QStringList rows;
    for (int r = 1; r <= Table.RowCount(); ++r) {
        if (Table.IsDeleted(r))
            continue;
        const GisObjectPtr o = Table.Object(r);
        QString text = QString::number(o ? int(o->type) : 0) + QLatin1Char(':');
        if (o)
            for (const Section& s : o->parts) {
                text += QLatin1Char('[');
                for (const GisXY& p : s)
                    text += QStringLiteral("(%1 %2)").arg(std::round(p.x * 1e6) / 1e6, 0, 'f', 6)
                                .arg(std::round(p.y * 1e6) / 1e6, 0, 'f', 6);
                text += QLatin1Char(']');
            }
        rows << text;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The nodes of a section as the coordinates window lists them: without a closing copy.
Section Distinct(Section S) {
    if (S.size() > 1 && S.first().x == S.last().x && S.first().y == S.last().y)
        S.removeLast();
    return S;
}

class Sequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        ASSERT_TRUE(folder->isValid());
        WritePlan();
        const QString settings = folder->filePath(QStringLiteral("config/QARTO/5.0"));
        ASSERT_TRUE(QDir().mkpath(settings));
        Write(settings + QStringLiteral("/terravox.ini"),
              "[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), QStringLiteral(TERRAVOX_FOLDER ":") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), folder->path());
        env.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
        env.insert(QStringLiteral("TERRAVOX_TEST_DRIVER"), QStringLiteral("1"));
        session = new QProcess;
        session->setProcessEnvironment(env);
        session->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session->start(QStringLiteral(GIS_SESSION), {folder->filePath(QStringLiteral("plan.wor"))});
        ASSERT_TRUE(session->waitForStarted(Wait));
        QByteArray out;
        while (!out.contains("ready") && session->waitForReadyRead(Wait))
            out += session->readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();

        // Every call on the bus but this test's own, as the liveness check counts them.
        monitor = new QProcess;
        monitor->setProcessChannelMode(QProcess::SeparateChannels);
        // Line by line, as the calls happen.
        monitor->start(QStringLiteral("stdbuf"), {QStringLiteral("-oL"), QStringLiteral("dbus-monitor"), QStringLiteral("--session"),
                                                  QStringLiteral("type='method_call'")});
        ASSERT_TRUE(monitor->waitForStarted(Wait));

        driver = new QDBusInterface(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                                    QStringLiteral("terravox.TestDriver"));
        scenario = new QDBusInterface(QStringLiteral("MapInfo.Application"), QStringLiteral("/ScenarioDriver"),
                                      QStringLiteral("terravox.GisScenarioDriver"));
        // A click answered only once the companion's call into the program has run out its own
        // 25 s is told as such (Click): the bus's default bound would end the wait just before it.
        scenario->setTimeout(Wait);
        const bool up = WaitFor([] {
            const QDBusReply<QStringList> w = driver->call(QStringLiteral("Windows"));
            return w.isValid() && w.value().join(QLatin1Char(' ')).contains(QStringLiteral("ButtonsForm|"));
        });
        ASSERT_TRUE(up) << "terravox did not come up with its driver";
        gis = GisBusProxy::Bind(QStringLiteral("MapInfo.Application")).release();
        ASSERT_TRUE(gis);
        // The coordinates window shows the selection.
        if (!WindowShown(QStringLiteral("CoordsForm")))
            Press(QStringLiteral("ButtonsForm/ButtonActionCoordsForm"));
        ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("CoordsForm")); }));
    }

    static void TearDownTestSuite() {
        if (lateClickAnswers)
            std::fprintf(stderr, "clicks whose answer from the session came late: %d\n", lateClickAnswers);
        lateClickAnswers = 0;
        delete gis;
        gis = nullptr;
        delete driver;
        delete scenario;
        driver = scenario = nullptr;
        if (monitor) {
            monitor->kill();
            monitor->waitForFinished(5000);
            delete monitor;
            monitor = nullptr;
        }
        if (session) {
            Stop(*session);
            delete session;
            session = nullptr;
        }
        // The session leaves some of its files read-only.
        for (QDirIterator it(folder->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        delete folder;
        folder = nullptr;
    }

    static void Write(const QString& Path, const QByteArray& Content) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(Content), Content.size());
    }
    static void WritePlan() {
        QByteArray mif = "Version 300\nCharset \"WindowsCyrillic\"\nDelimiter \",\"\n"
                         "CoordSys NonEarth Units \"m\" Bounds (-1000, -1000) (1000, 1000)\n"
                         "Columns 1\n  N Integer\nData\n\n";
        QByteArray mid;
        int n = 0;
        for (const TShape& s : Plan) {
            mid += QByteArray::number(++n) + '\n';
            const Section& p = s.Parts.first();
            if (QByteArray(s.Kind) == "Line") {
                mif += "Line " + QByteArray::number(p[0].x) + ' ' + QByteArray::number(p[0].y) + ' ' +
                       QByteArray::number(p[1].x) + ' ' + QByteArray::number(p[1].y) + '\n';
                continue;
            }
            mif += QByteArray(QByteArray(s.Kind) == "Region" ? "Region 1\n  " : "Pline ") +
                   QByteArray::number(p.size()) + '\n';
            for (const GisXY& xy : p)
                mif += QByteArray::number(xy.x) + ' ' + QByteArray::number(xy.y) + '\n';
        }
        Write(folder->filePath(QStringLiteral("Parcels.mif")), mif);
        Write(folder->filePath(QStringLiteral("Parcels.mid")), mid);
        Write(folder->filePath(QStringLiteral("plan.wor")), "Import \"Parcels.mif\" Type \"MIF\" Into \"Parcels.tab\"\n"
                                                           "Map From Parcels\n"
                                                           "Set Map Layer 1 Editable On\n");
    }

    static bool WaitFor(const std::function<bool()>& Done, int Ms = Wait) {
        QDeadlineTimer deadline(Ms);
        while (!Done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(30);
        }
        return true;
    }

    // --- The program through its test driver

    static QStringList Strings(const char* Method, const QVariant& A = {}) {
        const QDBusReply<QStringList> r =
            A.isValid() ? driver->call(QLatin1String(Method), A) : driver->call(QLatin1String(Method));
        return r.isValid() ? r.value() : QStringList();
    }
    static QString Text(const char* Method, const QVariant& A = {}) {
        const QDBusReply<QString> r =
            A.isValid() ? driver->call(QLatin1String(Method), A) : driver->call(QLatin1String(Method));
        return r.isValid() ? r.value() : QString();
    }
    static bool Bool(const char* Method, const QVariant& A, const QVariant& B = {}) {
        const QDBusReply<bool> r =
            B.isValid() ? driver->call(QLatin1String(Method), A, B) : driver->call(QLatin1String(Method), A);
        return r.isValid() && r.value();
    }
    static bool Press(const QString& Path) { return Bool("Press", Path); }
    static bool Checked(const QString& Path) {
        const QDBusReply<int> r = driver->call(QStringLiteral("Checked"), Path);
        return r.isValid() && r.value() == 1;
    }
    static bool WindowShown(const QString& Window) {
        for (const QString& w : Strings("Windows"))
            if (w.section(QLatin1Char('|'), 0, 0) == Window)
                return true;
        return false;
    }
    static bool UndoEnabled() {
        for (const QString& b : Strings("BarButtons"))
            if (b.section(QLatin1Char('|'), 0, 0) == QLatin1String("ActionUndo"))
                return b.section(QLatin1Char('|'), 1, 1) == QLatin1String("1");
        return false;
    }

    // --- The GIS

    static void Click(double X, double Y, bool Shift = false) {
        const QDBusPendingCall call = scenario->asyncCall(QStringLiteral("Click"), X, Y, Shift, 1.0);
        // The session answers the click once the program has taken the companion's call. An
        // answer that comes only after the bus fell quiet waited for a time-out somewhere (the
        // companion's own wait for the program is 25 s): a stall the user would sit through. It
        // fails the step, and the count of such clicks is told at the end.
        QElapsedTimer waited;
        waited.start();
        bool quietMeanwhile = false;
        while (!call.isFinished() && waited.elapsed() < Wait) {
            QThread::msleep(5);
            if (!quietMeanwhile && waited.elapsed() > 5000) {
                QString busy;
                quietMeanwhile = Quiet(busy);
            }
        }
        if (quietMeanwhile && call.isFinished()) {
            ++lateClickAnswers;
            ADD_FAILURE() << "the session's answer to the click at " << X << ' ' << Y << " came after "
                          << waited.elapsed() << " ms, the bus quiet meanwhile";
        }
        QDBusPendingCall finished = call;
        finished.waitForFinished();
        const QDBusMessage r = finished.reply();
        if (r.type() != QDBusMessage::ReplyMessage) {
            driver->setTimeout(3000);
            ADD_FAILURE() << "click " << X << ' ' << Y << ": " << r.errorMessage().toStdString()
                          << "\nthe program: prompt " << Text("Prompt").toStdString() << ", windows "
                          << Strings("Windows").join(QLatin1String(", ")).toStdString() << ", waiting for the GIS "
                          << QDBusReply<bool>(driver->call(QStringLiteral("WaitingForGis"))).value() << ", boxes "
                          << Strings("Messages").join(QLatin1String(" / ")).toStdString();
            driver->setTimeout(-1);
        }
    }
    static void Move(double X, double Y) {
        const QDBusMessage r = scenario->call(QStringLiteral("MoveCursor"), X, Y);
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    }
    static std::unique_ptr<GisTable> Exported(const QString& Table) {
        const QString out = folder->filePath(QStringLiteral("export.mif"));
        gis->Do(QStringLiteral("Export %1 Into \"%2\" Type \"MIF\" Overwrite").arg(Table, out));
        return GisReadTableFile(out, QStringLiteral("Out"));
    }
    static QStringList Rows() { return Canonical(*Exported(QStringLiteral("Parcels"))); }

    // Quiet: no call on the bus but this test's own for a while. A program that keeps calling
    // (a loop between a selection and its own answer) never falls quiet within the bound.
    static bool Quiet(QString& Busy) {
        const QString self = QDBusConnection::sessionBus().baseService();
        QElapsedTimer sinceLast;
        sinceLast.start();
        QDeadlineTimer bound(20000);
        QByteArray pending;
        QStringList last;
        while (!bound.hasExpired()) {
            monitor->waitForReadyRead(20);
            pending += monitor->readAllStandardOutput();
            int nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(nl));
                pending.remove(0, nl + 1);
                if (!line.startsWith(QLatin1String("method call")) || line.contains(QStringLiteral("sender=") + self + u' '))
                    continue;
                if (line.contains(QLatin1String("member=Hello")) || line.contains(QLatin1String("org.freedesktop.DBus")))
                    continue;
                sinceLast.restart();
                last << line.section(QLatin1String("member="), 1);
                if (last.size() > 8)
                    last.removeFirst();
            }
            if (sinceLast.elapsed() >= 150)
                return true;
        }
        Busy = last.join(QLatin1String(", "));
        return false;
    }

    static QTemporaryDir* folder;
    static QProcess* session;
    static QProcess* monitor;
    static QDBusInterface* driver;
    static QDBusInterface* scenario;
    static GisBusProxy* gis;
    static int lateClickAnswers;
};

QTemporaryDir* Sequence::folder = nullptr;
QProcess* Sequence::session = nullptr;
QProcess* Sequence::monitor = nullptr;
QDBusInterface* Sequence::driver = nullptr;
QDBusInterface* Sequence::scenario = nullptr;
GisBusProxy* Sequence::gis = nullptr;
int Sequence::lateClickAnswers = 0;

// One run of steps; every failure names the seed and the steps so far.
class TWalk {
public:
    TWalk(Sequence& T, unsigned Seed) : FRandom(Seed), FSeed(Seed) { (void)T; }

    // The record of the run so far, for the failure's message.
    std::string Trace() const {
        return "seed " + std::to_string(FSeed) + ", steps: " + FSteps.join(QLatin1String("; ")).toStdString();
    }

    double Uniform(double A, double B) { return std::uniform_real_distribution<double>(A, B)(FRandom); }
    int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(FRandom); }
    bool Chance(double P) { return Uniform(0, 1) < P; }
    void Note(const QString& Step) { FSteps << Step; }

private:
    std::mt19937 FRandom;
    unsigned FSeed;
    QStringList FSteps;
};

// --- The checks after every step

// The step's inputs have been handled: the bus is quiet.
#define EXPECT_QUIET(walk)                                                                                       \
    do {                                                                                                         \
        QString busy;                                                                                            \
        EXPECT_TRUE(Quiet(busy)) << "the bus stays busy: " << busy.toStdString() << "\n" << (walk).Trace();     \
    } while (false)

class SequenceWalk : public Sequence {
protected:
    // The tree of the coordinates window against the GIS's selection: objects in order, each
    // object's area caption, rings and node coordinates.
    ::testing::AssertionResult TreeMirrorsSelection() {
        const QStringList tree = Strings("TreeTexts", QStringLiteral("CoordsForm/Coords"));
        QVector<GisObjectPtr> objects;
        // Nothing selected: there is no selection table to export.
        if (gis->Eval(QStringLiteral("SelectionInfo(3)")).trimmed().toInt() > 0) {
            const std::unique_ptr<GisTable> sel = Exported(QStringLiteral("Selection"));
            for (int r = 1; r <= sel->RowCount(); ++r)
                if (!sel->IsDeleted(r) && sel->Object(r))
                    objects << sel->Object(r);
        }
        // The tree's objects: root captions and the coordinates of their points, ring by ring.
        struct TTreeObject {
            QString Caption;
            QVector<QVector<GisXY>> Rings;
        };
        QVector<TTreeObject> shown;
        double pendingX = std::nan("");
        for (const QString& item : tree) {
            const int depth = item.section(QLatin1Char('|'), 0, 0).toInt();
            const int kind = item.section(QLatin1Char('|'), 1, 1).toInt();
            const QString text = item.section(QLatin1Char('|'), 2);
            if (depth == 0) {
                shown.append({text, {{}}});
                continue;
            }
            if (shown.isEmpty())
                return ::testing::AssertionFailure() << "an item without an object";
            if (kind == 0 || kind == 6) { // a ring or a part
                if (!shown.last().Rings.last().isEmpty())
                    shown.last().Rings.append(QVector<GisXY>());
            } else if (kind == 2) {
                pendingX = Number(text);
            } else if (kind == 3) {
                shown.last().Rings.last().append({pendingX, Number(text)});
            }
        }
        if (shown.size() != objects.size())
            return ::testing::AssertionFailure() << "the tree shows " << shown.size() << " objects, the GIS selects "
                                                 << objects.size() << "\n"
                                                 << tree.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < objects.size(); ++i) {
            const GisObject& o = *objects[i];
            const TTreeObject& t = shown[i];
            if (o.parts.size() != t.Rings.size())
                return ::testing::AssertionFailure() << "object " << i + 1 << ": " << t.Rings.size()
                                                     << " rings shown, " << o.parts.size() << " in the GIS";
            for (int r = 0; r < o.parts.size(); ++r) {
                const Section gisRing = o.type == GisObjectType::Region ? Distinct(o.parts[r]) : o.parts[r];
                const QVector<GisXY>& shownRing = t.Rings[r];
                if (gisRing.size() != shownRing.size())
                    return ::testing::AssertionFailure() << "object " << i + 1 << " ring " << r + 1 << ": "
                                                         << shownRing.size() << " points shown, " << gisRing.size()
                                                         << " in the GIS\n" << t.Caption.toStdString();
                for (int k = 0; k < gisRing.size(); ++k) {
                    const GisXY a = gisRing[k], b = shownRing[k];
                    const bool same = std::abs(a.x - b.x) < 0.006 && std::abs(a.y - b.y) < 0.006;
                    const bool swapped = std::abs(a.x - b.y) < 0.006 && std::abs(a.y - b.x) < 0.006;
                    if (!same && !swapped)
                        return ::testing::AssertionFailure()
                               << "object " << i + 1 << " point " << k + 1 << " shown at " << b.x << ' ' << b.y
                               << ", the GIS has " << a.x << ' ' << a.y << "\n" << t.Caption.toStdString();
                }
            }
            if (o.type == GisObjectType::Region) {
                gis->Do(QStringLiteral("Fetch Rec %1 From Selection").arg(i + 1));
                const double area = Number(gis->Eval(QStringLiteral("Area(Selection.obj, \"sq m\")")));
                static const QRegularExpression value(
                    QStringLiteral(",\\s*([0-9][0-9 \\x{00a0}]*(?:[.,][0-9]+)?)\\s*[^0-9]*$"));
                const QRegularExpressionMatch m = value.match(t.Caption);
                if (!m.hasMatch())
                    return ::testing::AssertionFailure() << "no area in " << t.Caption.toStdString();
                if (std::abs(Number(m.captured(1)) - area) > 0.006)
                    return ::testing::AssertionFailure() << "caption " << t.Caption.toStdString() << ", the GIS's area "
                                                         << area;
            }
        }
        return ::testing::AssertionSuccess();
    }

    void Check(TWalk& W, const QStringList& Allowed = {}) {
        EXPECT_QUIET(W);
        const QStringList boxes = Strings("Messages");
        for (const QString& b : boxes)
            EXPECT_TRUE(std::any_of(Allowed.begin(), Allowed.end(), [&](const QString& a) { return b.contains(a); }))
                << "a message box: " << b.toStdString() << "\n" << W.Trace();
        // The selection's report may still be on its way: the tree is given the time to follow.
        ::testing::AssertionResult mirrored = ::testing::AssertionFailure();
        const bool ok = WaitFor([&] { return bool(mirrored = TreeMirrorsSelection()); }, 10000);
        EXPECT_TRUE(ok) << mirrored.message() << "\n" << W.Trace();
    }

    // A bar button that starts its operation: its prompt comes.
    void Start(TWalk& W, const char* Action, const QString& Prompt) {
        ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/Button") + QLatin1String(Action))) << Action << "\n" << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(PromptBecomes(QString(Prompt).toStdString()), QString(Prompt).toStdString()) << Action << "\n" << W.Trace();
    }
    // Back to the idle state by the running operation's own button, quietly.
    void End(TWalk& W, const char* Action) {
        ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/Button") + QLatin1String(Action))) << Action;
        EXPECT_QUIET(W);
        EXPECT_EQ(PromptBecomes(QString(IdlePrompt).toStdString()), QString(IdlePrompt).toStdString()) << Action << "\n" << W.Trace();
    }
    // Idle now, or within Ms.
    static bool Idle(int Ms = 0) {
        return WaitFor([] { return Text("Prompt").trimmed() == IdlePrompt; }, Ms);
    }
    // The prompt once it is Expected, or as it stands when it does not become that soon.
    static std::string PromptBecomes(const std::string& Expected) {
        std::string now;
        WaitFor([&] { return (now = Text("Prompt").trimmed().toStdString()) == Expected; }, 5000);
        return now;
    }

    // The critical memo holds Expected now or soon. A click
    // with the select tool reaches the program by a posted window message that the click's answer
    // does not wait for; on a loaded machine the bus may look quiet before the program has taken
    // it up.
    static ::testing::AssertionResult CriticalShows(const QString& Expected) {
        QString now;
        if (WaitFor([&] { return (now = Text("Critical")).contains(Expected); }, 5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the critical memo holds: " << now.toStdString();
    }

    // A point on the side K of a plot as the GIS holds it now; false when the row is no region.
    bool SidePoint(int Row, int K, double T, GisXY& At, GisXY& Out) {
        const std::unique_ptr<GisTable> t = Exported(QStringLiteral("Parcels"));
        if (Row > t->RowCount() || t->IsDeleted(Row) || !t->Object(Row) || t->Object(Row)->type != GisObjectType::Region)
            return false;
        const Section ring = Distinct(t->Object(Row)->parts.first());
        const GisXY a = ring[K % ring.size()], b = ring[(K + 1) % ring.size()];
        At = {a.x + (b.x - a.x) * T, a.y + (b.y - a.y) * T};
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        // Across the side, to its right as the ring runs.
        Out = len > 0 ? GisXY{(b.y - a.y) / len, -(b.x - a.x) / len} : GisXY{0, 0};
        return len > 2;
    }

    // --- The operations

    void SelectPlot(TWalk& W) {
        GisXY at, out;
        const int row = 1 + W.Pick(2);
        if (!SidePoint(row, W.Pick(4), 0.5, at, out))
            return;
        W.Note(QStringLiteral("select plot %1").arg(row));
        Click(at.x, at.y);
        Check(W);
    }

    void ParallelMove(TWalk& W, bool Bad, bool AtCapture = false) {
        GisXY at, out;
        const int row = 1 + W.Pick(2);
        if (!SidePoint(row, W.Pick(4), W.Uniform(0.3, 0.7), at, out))
            return;
        const double d = W.Uniform(0.5, 4);
        W.Note(QStringLiteral("parallel move of plot %1 by %2%3").arg(row).arg(d).arg(Bad ? (AtCapture ? " after \"abc\" before the pick" : " after \"abc\"") : ""));
        const QStringList before = Rows();
        const bool undoBefore = UndoEnabled();
        Start(W, "ActionParallelMove", QStringLiteral("Выберите объект для параллельного перемещения"));
        const bool fixed = Checked(QStringLiteral("ToolWin/CheckBox9"));
        if (fixed != (Bad && AtCapture))
            Press(QStringLiteral("ToolWin/CheckBox9"));
        if (Bad && AtCapture) {
            // A fixed distance typed wrong before the side is picked: the pick is refused where
            // the user looks and the page stays for the correction.
            EXPECT_TRUE(Bool("SetText", QStringLiteral("ToolWin/Edit21"), QStringLiteral("abc"))) << W.Trace();
            Click(at.x, at.y);
            EXPECT_QUIET(W);
            EXPECT_TRUE(CriticalShows(QStringLiteral("Неверно введено расстояние! Повторите ввод."))) << W.Trace();
            EXPECT_TRUE(WindowShown(QStringLiteral("ToolWin"))) << W.Trace();
            EXPECT_EQ(PromptBecomes(std::string("Выберите объект для параллельного перемещения")),
                      std::string("Выберите объект для параллельного перемещения")) << W.Trace();
            EXPECT_EQ(Rows(), before) << W.Trace();
            EXPECT_EQ(UndoEnabled(), undoBefore) << "an undo entry for a move that did not happen\n" << W.Trace();
            Check(W);
            EXPECT_TRUE(Bool("SetText", QStringLiteral("ToolWin/Edit21"), QString::number(d))) << W.Trace();
            Bad = false;
        }
        Click(at.x, at.y);
        EXPECT_QUIET(W);
        EXPECT_EQ(PromptBecomes(QString(AcceptPrompt).toStdString()), QString(AcceptPrompt).toStdString()) << W.Trace();
        Move(at.x + out.x * d, at.y + out.y * d);
        if (Bad) {
            // A fixed distance typed wrong while the side follows the cursor.
            Press(QStringLiteral("ToolWin/CheckBox9"));
            EXPECT_TRUE(Bool("SetText", QStringLiteral("ToolWin/Edit21"), QStringLiteral("abc"))) << W.Trace();
        }
        Click(at.x + out.x * d, at.y + out.y * d);
        if (Bad) {
            // The value is refused where the user looks, the page stays, nothing moved.
            EXPECT_QUIET(W);
            EXPECT_TRUE(CriticalShows(QStringLiteral("Неверно введено расстояние! Повторите ввод."))) << W.Trace();
            EXPECT_TRUE(WindowShown(QStringLiteral("ToolWin"))) << W.Trace();
            EXPECT_EQ(PromptBecomes(QString(AcceptPrompt).toStdString()), QString(AcceptPrompt).toStdString()) << W.Trace();
            EXPECT_EQ(Rows(), before) << W.Trace();
            EXPECT_EQ(UndoEnabled(), undoBefore) << "an undo entry for a move that did not happen\n" << W.Trace();
            Check(W);
            // Corrected, the same click moves the side.
            EXPECT_TRUE(Bool("SetText", QStringLiteral("ToolWin/Edit21"), QString::number(d))) << W.Trace();
            Click(at.x + out.x * d, at.y + out.y * d);
            Press(QStringLiteral("ToolWin/CheckBox9"));
        }
        if (AtCapture && Checked(QStringLiteral("ToolWin/CheckBox9")))
            Press(QStringLiteral("ToolWin/CheckBox9"));
        Settled(W, before);
    }

    void Rotate(TWalk& W, bool Bad) {
        GisXY at, out;
        const int row = 1 + W.Pick(2);
        if (!SidePoint(row, W.Pick(4), 0.5, at, out))
            return;
        W.Note(QStringLiteral("rotation of plot %1%2").arg(row).arg(Bad ? " after \"3x0\"" : ""));
        const QStringList before = Rows();
        const bool undoBefore = UndoEnabled();
        Start(W, "ActionRotate", QStringLiteral("Выберите объект для поворота"));
        const bool fixed = Checked(QStringLiteral("ToolWin/CheckBox18"));
        if (Bad != fixed)
            Press(QStringLiteral("ToolWin/CheckBox18"));
        if (Bad) {
            // A fixed angle typed wrong before the object is picked: the pick is refused where the
            // user looks, the page stays for the correction, nothing turns.
            EXPECT_TRUE(Bool("SetText", QStringLiteral("ToolWin/AngleEdit3"), QStringLiteral("3x0"))) << W.Trace();
            Click(at.x, at.y);
            EXPECT_QUIET(W);
            EXPECT_TRUE(CriticalShows(QStringLiteral("Повторите ввод."))) << W.Trace();
            EXPECT_TRUE(WindowShown(QStringLiteral("ToolWin"))) << W.Trace();
            EXPECT_EQ(PromptBecomes(std::string("Выберите объект для поворота")), std::string("Выберите объект для поворота")) << W.Trace();
            EXPECT_EQ(Rows(), before) << W.Trace();
            EXPECT_EQ(UndoEnabled(), undoBefore) << "an undo entry for a turn that did not happen\n" << W.Trace();
            Check(W);
            EXPECT_TRUE(Bool("SetText", QStringLiteral("ToolWin/AngleEdit3"), QStringLiteral("3"))) << W.Trace();
        }
        Click(at.x, at.y);
        EXPECT_QUIET(W);
        EXPECT_EQ(PromptBecomes(QString(AcceptPrompt).toStdString()), QString(AcceptPrompt).toStdString()) << W.Trace();
        const GisXY to{at.x + out.x * 3 + W.Uniform(-3, 3), at.y + out.y * 3 + W.Uniform(-3, 3)};
        Move(to.x, to.y);
        Click(to.x, to.y);
        if (Bad)
            Press(QStringLiteral("ToolWin/CheckBox18"));
        Settled(W, before);
    }

    // The line above plot 1 joined to a side: plot 1's top side is in its way (unless an earlier
    // step moved it), plot 2's never is.
    void Join(TWalk& W, bool Partition, bool Reachable) {
        GisXY at, out;
        const int row = Reachable ? 1 : 2;
        if (!SidePoint(row, 2, Reachable ? 0.5 : W.Uniform(0.2, 0.8), at, out))
            return;
        const char* action = Partition ? "ActionJoiningWithPartition" : "ActionJoining";
        W.Note(QStringLiteral("%1 of the line to plot %2").arg(QLatin1String(action)).arg(row));
        const QStringList before = Rows();
        Start(W, action, QStringLiteral("Выберите присоединяемый объект"));
        Click(20, 52);
        EXPECT_QUIET(W);
        Click(at.x, at.y, true);
        EXPECT_QUIET(W);
        const bool joined = Idle(2000);
        if (!joined) {
            // Refused (or the line was not where it was looked for): the operation waits for the
            // next object; its button ends it quietly and the next press starts anew.
            EXPECT_EQ(PromptBecomes(std::string("Выберите присоединяемый объект")), std::string("Выберите присоединяемый объект")) << W.Trace();
            Check(W);
            End(W, action);
            Start(W, action, QStringLiteral("Выберите присоединяемый объект"));
            End(W, action);
        }
        // A join that went through leaves its own entry even when the line already ended on the
        // side: an undo then gives back this table, not the one before an earlier step.
        Settled(W, before, false, joined);
    }

    void OrthoRegion(TWalk& W, bool Plus) {
        const double x0 = 300 + W.Uniform(0, 100), y0 = W.Uniform(0, 100);
        const double a = W.Uniform(10, 30), b = W.Uniform(10, 30);
        const char* action = Plus ? "ActionRegionPlus" : "ActionOrthoRegion";
        W.Note(QStringLiteral("%1 at %2 %3").arg(QLatin1String(action)).arg(x0).arg(y0));
        const QStringList before = Rows();
        Start(W, action, QStringLiteral("Введите первую точку области"));
        Click(x0, y0);
        EXPECT_QUIET(W);
        // The entry is there from the first click.
        EXPECT_TRUE(UndoEnabled()) << W.Trace();
        Move(x0 + a, y0);
        Click(x0 + a, y0);
        Move(x0 + a, y0 + b);
        Click(x0 + a, y0 + b);
        if (Plus) {
            Move(x0, y0 + b);
            Click(x0, y0 + b);
        }
        Click(Plus ? x0 : x0 + a, y0 + b, true);
        Settled(W, before, true);
    }

    // The coordinate-input window closed by its close box: the operation ends with it.
    void InputWindowClosed(TWalk& W) {
        W.Note(QStringLiteral("coordinate input closed by its close box"));
        Start(W, "ActionRegion", QStringLiteral("Введите координаты точки / укажите точку на Карте."));
        ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("ToolWin2")); }, 10000)) << W.Trace();
        ASSERT_TRUE(Bool("Close", QStringLiteral("ToolWin2"))) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(PromptBecomes(QString(IdlePrompt).toStdString()), QString(IdlePrompt).toStdString()) << W.Trace();
        EXPECT_FALSE(WindowShown(QStringLiteral("ToolWin2"))) << W.Trace();
        Check(W);
        // A map click selects again.
        SelectPlot(W);
    }

    // --- The lists whose click fills fields: add, edit, delete, then a click on the highlighted row

    static bool Key(const QString& Path, int Key) {
        const QDBusReply<bool> r = driver->call(QStringLiteral("Key"), Path, Key);
        return r.isValid() && r.value();
    }
    static bool ClickRow(const QString& Path, int Row) {
        const QDBusReply<bool> r = driver->call(QStringLiteral("ClickRow"), Path, Row);
        return r.isValid() && r.value();
    }
    static QString Field(const QString& Path) { return Text("Text", Path); }
    static QStringList NewRows(const QStringList& Before, const QStringList& After) {
        QStringList added = After;
        for (const QString& r : Before)
            added.removeOne(r);
        return added;
    }

    // "Ввод области по координатам": four points (the last by Enter), the first deleted; the
    // fields show the row now highlighted; a field changed, a click on that same row shows it
    // again; an edit of X and the build give the region with the row's own Y.
    void InputJournal(TWalk& W) {
        W.Note(QStringLiteral("coordinate input: four points, row 1 deleted, a click on the highlighted row, an edit"));
        const QStringList before = Rows();
        const QString list = QStringLiteral("ToolWin2/lvJournal");
        Start(W, "ActionRegion", QStringLiteral("Введите координаты точки / укажите точку на Карте."));
        ASSERT_TRUE(WaitFor([] { return WindowShown(QStringLiteral("ToolWin2")); }, 10000)) << W.Trace();
        const GisXY points[] = {{500, 500}, {600, 500}, {600, 600}, {500, 600}};
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(Bool("SetText", QStringLiteral("ToolWin2/edX"), QString::number(points[i].x))) << W.Trace();
            ASSERT_TRUE(Bool("SetText", QStringLiteral("ToolWin2/edY"), QString::number(points[i].y))) << W.Trace();
            if (i < 3)
                ASSERT_TRUE(Press(QStringLiteral("ToolWin2/btAdd"))) << W.Trace();
            else
                ASSERT_TRUE(Key(QStringLiteral("ToolWin2/edY"), Qt::Key_Return)) << W.Trace();
            EXPECT_QUIET(W);
        }
        ASSERT_EQ(Strings("TreeItems", list).size(), 4) << "Enter in the fields adds the point\n" << W.Trace();
        ASSERT_TRUE(ClickRow(list, 0)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(Field(QStringLiteral("ToolWin2/edX")), QStringLiteral("500")) << W.Trace();
        ASSERT_TRUE(Press(QStringLiteral("ToolWin2/btDelete"))) << W.Trace();
        EXPECT_QUIET(W);
        ASSERT_EQ(Strings("TreeItems", list).size(), 3) << W.Trace();
        // The highlighted row, the former second point, is what the fields show.
        EXPECT_EQ(Field(QStringLiteral("ToolWin2/edX")), QStringLiteral("600")) << W.Trace();
        EXPECT_EQ(Field(QStringLiteral("ToolWin2/edY")), QStringLiteral("500")) << W.Trace();
        // A field changed, then the highlighted row clicked: the row is shown again.
        ASSERT_TRUE(Bool("SetText", QStringLiteral("ToolWin2/edY"), QStringLiteral("0"))) << W.Trace();
        ASSERT_TRUE(ClickRow(list, 0)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(Field(QStringLiteral("ToolWin2/edY")), QStringLiteral("500"))
            << "a click on the highlighted row left the fields as they were\n" << W.Trace();
        ASSERT_TRUE(Bool("SetText", QStringLiteral("ToolWin2/edX"), QStringLiteral("650"))) << W.Trace();
        ASSERT_TRUE(Press(QStringLiteral("ToolWin2/btEdit"))) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(Field(QStringLiteral("ToolWin2/edX")), QStringLiteral("650")) << W.Trace();
        ASSERT_TRUE(Press(QStringLiteral("ToolWin2/btDone3"))) << W.Trace();
        Settled(W, before);
        const QStringList added = NewRows(before, Rows());
        ASSERT_EQ(added.size(), 1) << added.join(QLatin1Char('\n')).toStdString() << "\nthe memo: "
                                   << Text("Critical").toStdString() << "\n" << W.Trace();
        EXPECT_TRUE(added.first().contains(QStringLiteral("(650.000000 500.000000)"))) << added.first().toStdString();
        EXPECT_TRUE(added.first().contains(QStringLiteral("(600.000000 600.000000)"))) << added.first().toStdString();
        EXPECT_FALSE(added.first().contains(QStringLiteral("(500.000000 500.000000)"))) << added.first().toStdString();
    }

    // The theodolite journal: the wizard opens without a box; the base line typed key by key
    // beyond the map's bounds shows none and ends with the whole value; four records, row 3
    // deleted: the fields show the highlighted point 4; a field changed and that row clicked
    // shows point 4 again; its new distance moves point 4 and inserts nothing. The map's
    // selection cleared, a click on the highlighted row selects its point again. Escape ends it.
    void TheodoliteJournal(TWalk& W) {
        W.Note(QStringLiteral("theodolite journal: base line typed, four records, row 3 deleted, a click on the highlighted row"));
        Strings("Messages");
        const QString wizard = QStringLiteral("TeodolitForm2");
        ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/ButtonActionMasterPoint"))) << W.Trace();
        ASSERT_TRUE(WaitFor([&] { return WindowShown(wizard); }, 10000)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(Strings("Messages"), QStringList()) << W.Trace();
        ASSERT_TRUE(Bool("SetText", wizard + QStringLiteral("/edFileName"), folder->filePath(QStringLiteral("journal.tab"))))
            << W.Trace();
        // "Вперед" is enabled by the wizard's timer; the new layer asks for its bounds.
        ASSERT_TRUE(WaitFor([&] {
            Press(wizard + QStringLiteral("/ButtonNext"));
            return WaitFor([] { return WindowShown(QStringLiteral("BoundsDialog")); }, 1000);
        }, 20000)) << W.Trace();
        // Room for the whole plan, whatever part of it the map shows now.
        for (const char* bound : {"MinX", "MinY"})
            ASSERT_TRUE(Bool("SetText", QStringLiteral("BoundsDialog/") + QLatin1String(bound), QStringLiteral("-1000")));
        for (const char* bound : {"MaxX", "MaxY"})
            ASSERT_TRUE(Bool("SetText", QStringLiteral("BoundsDialog/") + QLatin1String(bound), QStringLiteral("1000")));
        ASSERT_TRUE(Press(QStringLiteral("BoundsDialog/OKBtn"))) << W.Trace();
        ASSERT_TRUE(WaitFor([&] {
            for (const QString& w : Strings("Windows"))
                if (w == wizard + QStringLiteral("|Шаг 2 - Ввод журнала измерений"))
                    return true;
            return false;
        }, 10000)) << W.Trace();
        EXPECT_QUIET(W);
        for (const char* field : {"edX1", "edY1", "edX2", "edY2"}) {
            const QString path = wizard + u'/' + QLatin1String(field);
            const QString value = QStringLiteral("412100");
            for (int n = 1; n <= value.size(); ++n)
                ASSERT_TRUE(Bool("SetText", path, value.left(n))) << field << "\n" << W.Trace();
            EXPECT_QUIET(W);
            EXPECT_EQ(Field(path), value) << field;
            EXPECT_EQ(Strings("Messages"), QStringList()) << field << "\n" << W.Trace();
        }
        const char* const base[] = {"0", "0", "0", "100"};
        int i = 0;
        for (const char* field : {"edX1", "edY1", "edX2", "edY2"})
            ASSERT_TRUE(Bool("SetText", wizard + u'/' + QLatin1String(field), QLatin1String(base[i++]))) << W.Trace();
        for (const char* l : {"10", "20", "30", "40"}) {
            // A record leaves distance and angle empty: each point is typed whole.
            ASSERT_TRUE(Bool("SetText", wizard + QStringLiteral("/edDistance"), QLatin1String(l))) << W.Trace();
            ASSERT_TRUE(Bool("SetText", wizard + QStringLiteral("/AngleEdit"), QStringLiteral("0"))) << W.Trace();
            ASSERT_TRUE(Press(wizard + QStringLiteral("/BitBtn1"))) << W.Trace();
            EXPECT_QUIET(W);
        }
        const QString list = wizard + QStringLiteral("/lvJournal");
        ASSERT_EQ(Strings("TreeItems", list), (QStringList{"1", "2", "3", "4"})) << W.Trace();
        ASSERT_TRUE(ClickRow(list, 2)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(Field(wizard + QStringLiteral("/edNumber")), QStringLiteral("3")) << W.Trace();
        ASSERT_TRUE(Press(wizard + QStringLiteral("/BitBtn3"))) << W.Trace();
        EXPECT_QUIET(W);
        ASSERT_EQ(Strings("TreeItems", list), (QStringList{"1", "2", "4"})) << W.Trace();
        EXPECT_EQ(Field(wizard + QStringLiteral("/edNumber")), QStringLiteral("4")) << W.Trace();
        EXPECT_EQ(Field(wizard + QStringLiteral("/edDistance")), QStringLiteral("40")) << W.Trace();
        ASSERT_TRUE(Bool("SetText", wizard + QStringLiteral("/edDistance"), QStringLiteral("99"))) << W.Trace();
        ASSERT_TRUE(ClickRow(list, 2)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(Field(wizard + QStringLiteral("/edDistance")), QStringLiteral("40"))
            << "a click on the highlighted row left the fields as they were\n" << W.Trace();
        ASSERT_TRUE(Bool("SetText", wizard + QStringLiteral("/edDistance"), QStringLiteral("45"))) << W.Trace();
        ASSERT_TRUE(Press(wizard + QStringLiteral("/BitBtn1"))) << W.Trace();
        EXPECT_QUIET(W);
        const QStringList asked = Strings("Messages");
        ASSERT_EQ(asked.size(), 1) << asked.join(QLatin1String(" / ")).toStdString() << "\n" << W.Trace();
        EXPECT_TRUE(asked.first().startsWith(QStringLiteral("Точка №4 уже существует."))) << asked.first().toStdString();
        EXPECT_EQ(Strings("TreeItems", list), (QStringList{"1", "2", "4"})) << W.Trace();
        const QString point = QString::number(int(GisObjectType::Point));
        EXPECT_EQ(Canonical(*Exported(QStringLiteral("journal"))),
                  (QStringList{point + QStringLiteral(":[(0.000000 10.000000)]"), point + QStringLiteral(":[(0.000000 20.000000)]"),
                               point + QStringLiteral(":[(0.000000 45.000000)]")}))
            << W.Trace();
        // The point of a row clicked is the map's selection; cleared there, the same row clicked
        // again selects it again.
        ASSERT_TRUE(ClickRow(list, 2)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(gis->Eval(QStringLiteral("SelectionInfo(3)")).trimmed(), QStringLiteral("1")) << W.Trace();
        gis->Do(QStringLiteral("Close Table Selection"));
        EXPECT_QUIET(W);
        ASSERT_EQ(gis->Eval(QStringLiteral("SelectionInfo(3)")).trimmed(), QStringLiteral("0")) << W.Trace();
        ASSERT_TRUE(ClickRow(list, 2)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(gis->Eval(QStringLiteral("SelectionInfo(3)")).trimmed(), QStringLiteral("1"))
            << "a click on the highlighted row did not select its point again\n" << W.Trace();
        // A station beyond the map's bounds is kept for the next opening.
        ASSERT_TRUE(Bool("SetText", wizard + QStringLiteral("/edX1"), QStringLiteral("412100"))) << W.Trace();
        // Escape ends the wizard as its "Отмена" does.
        ASSERT_TRUE(Key(list, Qt::Key_Escape)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(PromptBecomes(QString(IdlePrompt).toStdString()), QString(IdlePrompt).toStdString()) << W.Trace();
        EXPECT_FALSE(WindowShown(wizard)) << W.Trace();
        // Opened again with that base line: no box, and Escape ends it again.
        ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/ButtonActionMasterPoint"))) << W.Trace();
        ASSERT_TRUE(WaitFor([&] { return WindowShown(wizard); }, 10000)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(Strings("Messages"), QStringList()) << W.Trace();
        ASSERT_TRUE(Key(wizard, Qt::Key_Escape)) << W.Trace();
        EXPECT_QUIET(W);
        EXPECT_EQ(PromptBecomes(QString(IdlePrompt).toStdString()), QString(IdlePrompt).toStdString()) << W.Trace();
        gis->Do(QStringLiteral("Close Table Selection"));
        Check(W);
    }

    // Each button of a window opens its window, no box comes, and Escape ends its operation.
    void WindowButtons(TWalk& W) {
        static const char* const actions[] = {"ActionMasterPoint", "ActionPoint", "ActionLine", "ActionPLine",
                                              "ActionRegion", "ActionExtractObjects", "ActionPackTables",
                                              "ActionMergeTables", "ActionTransform", "ActionMasterResponse",
                                              "ActionChangeProj", "ActionImportMIF", "ActionExportMIF"};
        driver->call(QStringLiteral("Reset"));
        Strings("Messages");
        for (const char* action : actions) {
            W.Note(QStringLiteral("%1 pressed, then Escape").arg(QLatin1String(action)));
            const QStringList before = Strings("Windows");
            ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/Button") + QLatin1String(action))) << W.Trace();
            QString opened;
            ASSERT_TRUE(WaitFor([&] {
                for (const QString& w : Strings("Windows"))
                    if (!before.contains(w))
                        return !(opened = w.section(u'|', 0, 0)).isEmpty();
                return false;
            }, 10000)) << action << " opened no window\n" << W.Trace();
            EXPECT_QUIET(W);
            EXPECT_EQ(Strings("Messages"), QStringList()) << action << "\n" << W.Trace();
            ASSERT_TRUE(Key(opened, Qt::Key_Escape)) << W.Trace();
            EXPECT_QUIET(W);
            EXPECT_TRUE(WaitFor([&] { return !WindowShown(opened); }, 5000)) << action << "\n" << W.Trace();
            EXPECT_EQ(PromptBecomes(QString(IdlePrompt).toStdString()), QString(IdlePrompt).toStdString())
                << action << "\n" << W.Trace();
        }
        Check(W);
    }

    // A button pressed and pressed again: back to idle, quietly.
    void RePress(TWalk& W) {
        static const struct {
            const char* Action;
            const char* Prompt;
        } tools[] = {{"ActionParallelMove", "Выберите объект для параллельного перемещения"},
                     {"ActionRotate", "Выберите объект для поворота"},
                     {"ActionJoining", "Выберите присоединяемый объект"},
                     {"ActionJoiningWithPartition", "Выберите присоединяемый объект"},
                     {"ActionOrthoRegion", "Введите первую точку области"},
                     {"ActionRegionPlus", "Введите первую точку области"},
                     {"ActionExtension", "Выберите линейный объект для продления"}};
        const auto& t = tools[W.Pick(int(std::size(tools)))];
        W.Note(QStringLiteral("%1 pressed twice").arg(QLatin1String(t.Action)));
        Start(W, t.Action, QString::fromUtf8(t.Prompt));
        End(W, t.Action);
        Check(W);
    }

    void Undo(TWalk& W) {
        if (!UndoEnabled())
            return;
        W.Note(QStringLiteral("undo"));
        ASSERT_TRUE(Press(QStringLiteral("ButtonsForm/ButtonActionUndo")));
        EXPECT_QUIET(W);
        if (!FUndoBase.isEmpty()) {
            EXPECT_EQ(Rows(), FUndoBase) << "the table after undo is not as before the step\n"
                                         << Rows().join(QLatin1Char('\n')).toStdString() << "\nbefore:\n"
                                         << FUndoBase.join(QLatin1Char('\n')).toStdString() << "\n"
                                         << W.Trace();
        }
        FUndoBase.clear();
        Check(W);
    }

    // After an operation's step: back to idle, and when it left an undo entry the table before it
    // is what that entry must give back.
    void Settled(TWalk& W, const QStringList& Before, bool FirstClickEntry = false, bool OwnEntry = false) {
        EXPECT_QUIET(W);
        if (!Idle(3000)) {
            // A step the test did not foresee (a click beside the object): its button ends it.
            W.Note(QStringLiteral("(not finished: %1)").arg(Text("Prompt").trimmed()));
            const QStringList bar = Strings("BarButtons");
            for (const QString& b : bar)
                if (b.endsWith(QLatin1String("|1|1")))
                    Press(QStringLiteral("ButtonsForm/Button") + b.section(QLatin1Char('|'), 0, 0));
            EXPECT_QUIET(W);
        }
        if (const QString critical = Text("Critical").trimmed(); !critical.isEmpty())
            W.Note(QStringLiteral("(memo: %1)").arg(critical));
        // The entry the step left gives back the table before it; a step whose entry took the
        // place of an earlier one without changing the table (a region left before it was
        // stored) leaves no earlier table to go back to.
        if (!UndoEnabled())
            FUndoBase.clear();
        else if (OwnEntry || Rows() != Before)
            FUndoBase = Before;
        else if (FirstClickEntry)
            FUndoBase.clear();
        Check(W);
    }

    void Run(unsigned Seed, int Steps) {
        TWalk W(*this, Seed);
        driver->call(QStringLiteral("Reset"));
        Strings("Messages");
        for (int i = 0; i < Steps && !HasFailure(); ++i) {
            switch (W.Pick(12)) {
            case 0:
            case 1:
                SelectPlot(W);
                break;
            case 2:
                ParallelMove(W, W.Chance(0.3), W.Chance(0.5));
                break;
            case 3:
                Rotate(W, W.Chance(0.3));
                break;
            case 4:
                Join(W, W.Chance(0.5), W.Chance(0.6));
                break;
            case 5:
                OrthoRegion(W, W.Chance(0.5));
                break;
            case 6:
                InputWindowClosed(W);
                break;
            case 7:
                RePress(W);
                break;
            default:
                Undo(W);
                break;
            }
        }
        if (HasFailure())
            std::fprintf(stderr, "sequence failed: %s\n", W.Trace().c_str());
    }

    QStringList FUndoBase;
};

unsigned Asked(const char* Flag, const char* Variable, unsigned Default) {
    for (const QString& a : QCoreApplication::arguments())
        if (a.startsWith(QLatin1String(Flag)))
            return a.mid(int(qstrlen(Flag))).toUInt();
    return qEnvironmentVariableIsSet(Variable) ? qEnvironmentVariable(Variable).toUInt() : Default;
}

// The user's reports, each as its own short sequence.

// Undo of a parallel move, a turn and a join with partition: the tree, its area captions and its
// points are those of the objects as they are back.
TEST_F(SequenceWalk, UndoShowsTheObjectsAsTheyAreBack) {
    ASSERT_NE(driver, nullptr);
    TWalk W(*this, 1);
    ParallelMove(W, false);
    EXPECT_TRUE(UndoEnabled()) << W.Trace();
    Undo(W);
    Rotate(W, false);
    EXPECT_TRUE(UndoEnabled()) << W.Trace();
    Undo(W);
    Join(W, true, true);
    EXPECT_TRUE(UndoEnabled()) << W.Trace();
    Undo(W);
}

// A join whose line already ends on the side changes nothing, yet it is a join done: its undo
// entry takes the place of the one before, so the undo after it leaves the table as it is.
TEST_F(SequenceWalk, AJoinThatMovesNothingIsTheStepUndone) {
    ASSERT_NE(driver, nullptr);
    driver->call(QStringLiteral("Reset"));
    TWalk W(*this, 3);
    Join(W, true, true);
    const QStringList joined = Rows();
    Join(W, true, true);
    EXPECT_EQ(Rows(), joined) << W.Trace();
    EXPECT_TRUE(UndoEnabled()) << W.Trace();
    Undo(W);
    EXPECT_EQ(Rows(), joined) << W.Trace();
}

// A join the line cannot reach is refused in the memo; the button then ends the operation
// quietly and the next press starts it.
TEST_F(SequenceWalk, ARefusedJoinEndsQuietly) {
    ASSERT_NE(driver, nullptr);
    TWalk W(*this, 2);
    Join(W, false, false);
    Join(W, true, false);
    RePress(W);
}

// A distance "abc" and an angle "3x0": the memo says so, the page stays, nothing moves and no
// undo entry comes; corrected, the same click does the work.
TEST_F(SequenceWalk, UnreadableValuesLeaveThePageOpen) {
    ASSERT_NE(driver, nullptr);
    TWalk W(*this, 3);
    ParallelMove(W, true);
    ParallelMove(W, true, true);
    Rotate(W, true);
}

TEST_F(SequenceWalk, TheInputWindowsCloseBoxEndsItsOperation) {
    ASSERT_NE(driver, nullptr);
    TWalk W(*this, 4);
    InputWindowClosed(W);
}

TEST_F(SequenceWalk, GrowingRegionsHaveTheirUndoFromTheFirstClick) {
    ASSERT_NE(driver, nullptr);
    TWalk W(*this, 5);
    OrthoRegion(W, false);
    Undo(W);
    OrthoRegion(W, true);
    Undo(W);
}

// A click on the row a list already highlights shows that row in the fields (and selects its
// point on the map), after additions, an edit and a deletion; the edit goes to the row shown.
TEST_F(SequenceWalk, AClickOnTheHighlightedRowShowsIt) {
    ASSERT_NE(driver, nullptr);
    TWalk W(*this, 6);
    InputJournal(W);
    Undo(W);
    TheodoliteJournal(W);
}

TEST_F(SequenceWalk, EveryWindowButtonOpensItsWindow) {
    ASSERT_NE(driver, nullptr);
    TWalk W(*this, 7);
    WindowButtons(W);
}

// Each seed walks its own session: a seed alone gives the same run again. A seed given on the
// command line or in the environment runs in the first suite instead of its fixed one.
bool SeedGiven() {
    return qEnvironmentVariableIsSet("TERRAVOX_SEQ_SEED") ||
           QCoreApplication::arguments().join(QLatin1Char(' ')).contains(QLatin1String("--seed="));
}

unsigned Steps() {
    return Asked("--steps=", "TERRAVOX_SEQ_STEPS", 40);
}

class FirstSeed : public SequenceWalk {};
class SecondSeed : public SequenceWalk {};

TEST_F(FirstSeed, RandomSequence) {
    ASSERT_NE(driver, nullptr);
    Run(SeedGiven() ? Asked("--seed=", "TERRAVOX_SEQ_SEED", 1) : 7u, int(Steps()));
}

TEST_F(SecondSeed, RandomSequence) {
    if (SeedGiven())
        GTEST_SKIP() << "the seed given runs in FirstSeed";
    ASSERT_NE(driver, nullptr);
    Run(1234u, int(Steps()));
}

} // namespace
