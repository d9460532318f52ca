// The GIS served by gis-bus-host, reached through the proxy (on the host's private connection, or
// on the session bus where there is none) and by hand on the session bus.
#include "platform/gis/GisDeferred.h"
#include "platform/gis/dbus/GisBusNames.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "platform/gis/dbus/GisPeerWire.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// An item of a batch as an outside caller puts it on the session bus by hand.
struct BatchItem {
    int kind = 0;
    int position = 0;
    QString text, value;
};
Q_DECLARE_METATYPE(BatchItem)

QDBusArgument& operator<<(QDBusArgument& out, const BatchItem& item) {
    out.beginStructure();
    out << item.kind << item.position << item.text << item.value;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, BatchItem& item) {
    in.beginStructure();
    in >> item.kind >> item.position >> item.text >> item.value;
    in.endStructure();
    return in;
}

namespace {

const QString kName = GisBus::DefaultServiceName;

// The socket path of a "unix:path=…,guid=…" address.
QString SocketPathOf(const QString& address) {
    const QString prefix = QStringLiteral("unix:path=");
    return address.startsWith(prefix) ? address.mid(prefix.size()).section(QLatin1Char(','), 0, 0)
                                      : QString();
}

int ConnectUnix(const QByteArray& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(),
                std::min(size_t(path.size()), sizeof address.sun_path - 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One line of the D-Bus authentication conversation, or what came before the socket closed.
std::string AuthLine(int fd, const std::string& send) {
    if (::write(fd, send.data(), send.size()) != ssize_t(send.size()))
        return "(write failed)";
    std::string line;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 20000) == 1 && ::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

template <typename Exception> std::string Failure(const std::function<void()>& run) {
    try {
        run();
    } catch (const Exception& e) {
        return e.Message().toStdString();
    }
    return "(no failure)";
}

// Spins the event loop until the condition holds or a generous bound passes.
bool WaitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class StatusRecorder : public IStatusCallback {
public:
    void SetStatusText(const QString& text) override { texts << text; }
    QStringList texts;
};

class GisBusTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& host : hosts) {
            host->terminate();
            host->waitForFinished(20000);
        }
    }

    // Starts a host and waits for its "ready"; null when it ends without being ready. With a
    // runtime folder the host keeps its private socket there.
    QProcess* StartHost(const QStringList& arguments = {}, const QString& runtimeFolder = QString()) {
        auto host = std::make_unique<QProcess>();
        host->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!runtimeFolder.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
            host->setProcessEnvironment(environment);
        }
        host->start(QStringLiteral(GIS_BUS_HOST), arguments);
        while (!host->canReadLine() && host->waitForReadyRead(30000)) {
        }
        const bool ready = host->readLine().trimmed() == "ready";
        hosts.push_back(std::move(host));
        return ready ? hosts.back().get() : nullptr;
    }

    // The program's own calls go on the host's private connection.
    std::unique_ptr<GisBusProxy> BindHost(const QStringList& arguments = {}) {
        if (!StartHost(arguments))
            return nullptr;
        auto gis = GisBusProxy::Bind(kName);
        EXPECT_TRUE(gis && gis->Private());
        return gis;
    }

    // The private address the host tells on the session bus; empty when it has none.
    static QString PrivateAddress() {
        const QDBusMessage reply =
            RawCall(GisBus::PeerPath, GisBus::PeerInterface, QStringLiteral("Address"), {});
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
    }

    // The host's own controls, outside the GIS's interfaces.
    static QDBusMessage Control(const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(kName, QStringLiteral("/GisBusHost"),
                                                           QStringLiteral("terravox.GisBusHost"), method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call);
    }

    static bool HostHasCallback() {
        return Control(QStringLiteral("HasCallback"), {}).arguments().value(0).toBool();
    }

    static QDBusMessage RawCall(const QString& path, const QString& interface, const QString& method,
                                const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(kName, path, interface, method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call);
    }

    std::vector<std::unique_ptr<QProcess>> hosts;
};

TEST_F(GisBusTest, StatementsAndExpressionsCrossTheBus) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    EXPECT_EQ(gis->Eval(QStringLiteral("NumTables()")), QStringLiteral("0"));
    gis->Do(QStringLiteral("Create Table Parcels (ID Integer, Owner Char(40))"));
    gis->Do(QStringLiteral("Insert Into Parcels (ID, Owner) Values (1, \"ООО \"\"Ромашка\"\"\")"));
    gis->RunCommand(QStringLiteral("Insert Into Parcels (ID, Owner) Values (2, \"Иванов\")\n"
                                   "Insert Into Parcels (ID, Owner) Values (3, \"Петров\")"));
    gis->RunMenuCommand(1701);
    EXPECT_EQ(gis->Eval(QStringLiteral("NumTables()")), QStringLiteral("1"));
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("3"));
    gis->Do(QStringLiteral("Fetch First From Parcels"));
    EXPECT_EQ(gis->Eval(QStringLiteral("Parcels.Owner")), QStringLiteral("ООО \"Ромашка\""));
    EXPECT_EQ(gis->Version(), QStringLiteral("950"));
}

TEST_F(GisBusTest, RefusalArrivesWithTheGisTextAndTheGisStaysBound) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    EXPECT_EQ(Failure<EGisRefused>([&] { gis->Do(QStringLiteral("Insert Into Nowhere (a) Values (1)")); }),
              "Таблица Nowhere не открыта.");
    EXPECT_EQ(Failure<EGisRefused>([&] { gis->Eval(QStringLiteral("TableInfo(Nowhere, 8)")); }),
              "Таблица Nowhere не открыта.");
    EXPECT_EQ(Failure<EGisRefused>([&] { gis->RunCommand(QStringLiteral("Frobnicate")); }),
              "Нераспознанная команда: Frobnicate.");
    EXPECT_EQ(gis->Eval(QStringLiteral("1 + 1")), QStringLiteral("2"));
}

TEST_F(GisBusTest, HostOpensTheTablesNamedOnItsCommandLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("съёмка \"2024\""));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Points.tab");
    {
        auto gis = BindHost();
        ASSERT_TRUE(gis);
        QString quoted = path;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        gis->Do(QStringLiteral("Create Table Points (N Integer) File \"%1\"").arg(quoted));
        gis->Do(QStringLiteral("Insert Into Points (N) Values (7)"));
        gis->Do(QStringLiteral("Commit Table Points"));
        TearDown();
        hosts.clear();
    }
    auto gis = BindHost({path});
    ASSERT_TRUE(gis);
    EXPECT_EQ(gis->Eval(QStringLiteral("NumTables()")), QStringLiteral("1"));
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(1, 1)")), QStringLiteral("Points"));
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Points, 8)")), QStringLiteral("1"));

    QProcess broken;
    broken.start(QStringLiteral(GIS_BUS_HOST), {QStringLiteral("--name"), QStringLiteral("terravox.Broken"),
                                                dir.filePath(QStringLiteral("missing.tab"))});
    ASSERT_TRUE(broken.waitForFinished(30000));
    EXPECT_NE(broken.exitCode(), 0);
}

TEST_F(GisBusTest, ProgramVerbsAndGlobalsCrossTheBusAtEveryUse) {
    auto gis = BindHost({QStringLiteral("--program"), QStringLiteral("TERRAVOX.MBX")});
    ASSERT_TRUE(gis);
    ASSERT_EQ(gis->MBApplicationCount(), 1);
    EXPECT_EQ(gis->MBApplication(0), nullptr);
    EXPECT_EQ(gis->MBApplication(2), nullptr);
    IMapBasicApplication* program = gis->MBApplication(1);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->Name(), QStringLiteral("TERRAVOX.MBX"));

    ASSERT_EQ(
        Control(QStringLiteral("SetVerbAnswer"), {QStringLiteral("TableInfo"), QStringLiteral("12")}).type(),
        QDBusMessage::ReplyMessage);
    EXPECT_EQ(program->SendVerb(QStringLiteral("TableInfo")), QStringLiteral("12"));
    EXPECT_EQ(Failure<EGisRefused>([&] { program->SendVerb(QStringLiteral("Update Object")); }),
              "Программа TERRAVOX.MBX не обрабатывает сообщение «Update Object».");

    IMBGlobals& globals = program->MBGlobals();
    EXPECT_EQ(Failure<EGisRefused>([&] { globals.GetGlobal(QStringLiteral("EditableLayerName")); }),
              "Переменная EditableLayerName не определена.");
    globals.SetGlobal(QStringLiteral("EditableLayerName"), QStringLiteral("Участки \"новые\""));
    EXPECT_EQ(globals.GetGlobal(QStringLiteral("editablelayername")), QStringLiteral("Участки \"новые\""));
    // Another client changes it; this one sees the change on its next read.
    const QDBusMessage set =
        RawCall(QStringLiteral("/MapInfo/MBApplications/1"), GisBus::ProgramInterface,
                QStringLiteral("SetGlobal"), {QStringLiteral("EditableLayerName"), QStringLiteral("Дороги")});
    ASSERT_EQ(set.type(), QDBusMessage::ReplyMessage) << set.errorMessage().toStdString();
    EXPECT_EQ(globals.GetGlobal(QStringLiteral("EditableLayerName")), QStringLiteral("Дороги"));
}

// In a deferred step statements, globals and posted verbs go several to a message without
// waiting, in order; the channel waits where a value is read and at the end of the step.
TEST_F(GisBusTest, DeferredCallsGoSeveralToAMessageInOrder) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    IMapBasicApplication* program = gis->MBApplication(1);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(Control(QStringLiteral("SetVerbAnswer"), {QStringLiteral("Ping"), QStringLiteral("1")}).type(),
              QDBusMessage::ReplyMessage);
    gis->Do(QStringLiteral("Create Table Parcels (ID Integer)"));
    const GisBusProxy::TStats before = gis->Stats();
    // A value larger than a message's usual room, among short items.
    const QString large = QString(70000, QChar(0x0416)) + QStringLiteral("end");
    {
        TGisDeferred deferred(*gis);
        for (int i = 1; i <= 1200; ++i) {
            gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (%1)").arg(i));
            if (i == 600)
                program->MBGlobals().SetGlobal(QStringLiteral("Large"), large);
        }
        program->MBGlobals().SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
        GisPostVerb(*program, QStringLiteral("Ping"));
        EXPECT_EQ(gis->Stats().Waits, before.Waits);
        // A value read waits for all that went before it.
        EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("1200"));
        EXPECT_EQ(program->MBGlobals().GetGlobal(QStringLiteral("CurrentTable")), QStringLiteral("Parcels"));
        EXPECT_EQ(program->MBGlobals().GetGlobal(QStringLiteral("Large")), large);
        gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (1201)"));
        deferred.Done();
    }
    const GisBusProxy::TStats after = gis->Stats();
    // The large global set and read among them.
    EXPECT_EQ(after.Items - before.Items, 1200 + 2 + 2 + 1 + 2);
    EXPECT_LE(after.Messages - before.Messages, 6);
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("1201"));
    gis->Do(QStringLiteral("Fetch Last From Parcels"));
    EXPECT_EQ(gis->Eval(QStringLiteral("Parcels.ID")), QStringLiteral("1201"));

    // Leaving the step by an exception still carries out what it sent.
    try {
        TGisDeferred deferred(*gis);
        gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (1202)"));
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("1202"));
}

// A refusal among deferred statements is raised at the next wait with the statement refused;
// what followed it in the step, in the same message or in later ones, is not carried out, and the
// next step goes on as usual.
TEST_F(GisBusTest, DeferredRefusalNamesItsStatementAndStopsTheStep) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    gis->Do(QStringLiteral("Create Table Parcels (ID Integer)"));
    {
        TGisDeferred deferred(*gis);
        for (int i = 1; i <= 9; ++i)
            gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (%1)").arg(i));
        gis->Do(QStringLiteral("Insert Into Nowhere (a) Values (1)"));
        for (int i = 11; i <= 1500; ++i)
            gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (%1)").arg(i));
        EXPECT_EQ(Failure<EGisRefused>([&] { deferred.Done(); }),
                  "Таблица Nowhere не открыта.\nОператор: Insert Into Nowhere (a) Values (1)");
    }
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("9"));
    {
        TGisDeferred deferred(*gis);
        gis->Do(QStringLiteral("Frobnicate"));
        gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (10)"));
        EXPECT_EQ(Failure<EGisRefused>([&] { gis->Eval(QStringLiteral("1 + 1")); }),
                  "Нераспознанная команда: Frobnicate.\nОператор: Frobnicate");
        gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (11)"));
        deferred.Done();
    }
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("10"));
    // Outside a step a refusal is raised at the statement itself.
    EXPECT_EQ(Failure<EGisRefused>([&] { gis->Do(QStringLiteral("Insert Into Nowhere (a) Values (1)")); }),
              "Таблица Nowhere не открыта.");
    IMapBasicApplication* program = gis->MBApplication(1);
    ASSERT_NE(program, nullptr);
    {
        TGisDeferred deferred(*gis);
        GisPostVerb(*program, QStringLiteral("Update Object"));
        EXPECT_EQ(Failure<EGisRefused>([&] { deferred.Done(); }),
                  "Программа terravox.mbx не обрабатывает сообщение «Update Object».\nОператор: Update Object");
    }
}

// Deferred globals reach the program at their position under their own names, however many names
// a step uses and however the programs alternate; a global refused is named with its value, and
// what followed it in the step is not carried out.
TEST_F(GisBusTest, DeferredGlobalsReachTheirProgramByNameAndAreNamedWhenRefused) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    ASSERT_EQ(Control(QStringLiteral("AddProgram"), {QStringLiteral("second.mbx")}).arguments().value(0).toInt(), 2);
    ASSERT_EQ(gis->MBApplicationCount(), 2);
    IMapBasicApplication* programs[] = {gis->MBApplication(1), gis->MBApplication(2)};
    ASSERT_TRUE(programs[0] && programs[1]);
    gis->Do(QStringLiteral("Create Table Parcels (ID Integer)"));
    // More names than a step's texts are kept for, alike but for a letter or their case, each set
    // on both programs in turn, with a statement now and then between.
    const auto name = [](int i) {
        return (i % 3 == 0 ? QStringLiteral("CURRENTPOINT") : QStringLiteral("CurrentPoint")) + QString::number(i);
    };
    const auto value = [](int i, int program) { return QStringLiteral("%1 — №%2").arg(i).arg(program + 1); };
    {
        TGisDeferred deferred(*gis);
        for (int i = 0; i < 300; ++i) {
            for (int p : {i % 2, 1 - i % 2})
                programs[p]->MBGlobals().SetGlobal(name(i), value(i, p));
            if (i % 50 == 0)
                gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (%1)").arg(i));
        }
        deferred.Done();
    }
    for (int p : {0, 1}) {
        std::vector<TGisRead> reads;
        for (int i = 0; i < 300; ++i)
            reads.push_back({true, name(i).toLower()});
        const std::vector<TGisAnswer> answers = GisReadMany(*programs[p], reads);
        ASSERT_EQ(answers.size(), reads.size());
        for (int i = 0; i < 300; ++i)
            EXPECT_EQ(answers[size_t(i)].Text, value(i, p)) << "program " << p + 1 << ", global " << i;
    }
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("6"));

    ASSERT_EQ(Control(QStringLiteral("RefuseUndeclaredGlobals"), {}).type(), QDBusMessage::ReplyMessage);
    {
        TGisDeferred deferred(*gis);
        programs[0]->MBGlobals().SetGlobal(QStringLiteral("CurrentPoint7"), QStringLiteral("8"));
        programs[1]->MBGlobals().SetGlobal(QStringLiteral("Undeclared"), QStringLiteral("«5»"));
        gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (1000)"));
        programs[0]->MBGlobals().SetGlobal(QStringLiteral("CurrentPoint7"), QStringLiteral("9"));
        EXPECT_EQ(Failure<EGisRefused>([&] { deferred.Done(); }),
                  "Переменная Undeclared не определена.\nОператор: Undeclared=«5»");
    }
    EXPECT_EQ(programs[0]->MBGlobals().GetGlobal(QStringLiteral("CurrentPoint7")), QStringLiteral("8"));
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("6"));

    // A verb may end its program: what follows in the step reaches the program at that position then.
    ASSERT_EQ(Control(QStringLiteral("SetEndVerb"), {QStringLiteral("End Program")}).type(),
              QDBusMessage::ReplyMessage);
    {
        TGisDeferred deferred(*gis);
        programs[0]->MBGlobals().SetGlobal(QStringLiteral("CurrentPoint1"), QStringLiteral("before"));
        GisPostVerb(*programs[0], QStringLiteral("End Program"));
        programs[0]->MBGlobals().SetGlobal(QStringLiteral("CurrentPoint1"), QStringLiteral("after"));
        deferred.Done();
    }
    ASSERT_EQ(gis->MBApplicationCount(), 1);
    EXPECT_EQ(programs[0]->Name(), QStringLiteral("second.mbx"));
    EXPECT_EQ(programs[0]->MBGlobals().GetGlobal(QStringLiteral("CurrentPoint1")), QStringLiteral("after"));
}

// Reads go out right behind the deferred statements before them: the GIS carries those out first,
// so the reads see their effect; a refusal among them is raised, naming its statement, instead of
// the answers, and the answers left behind never reach a later call.
TEST_F(GisBusTest, ReadsTogetherFollowDeferredStatementsAndGiveWayToTheirRefusal) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    gis->Do(QStringLiteral("Create Table Parcels (ID Integer)"));
    const std::vector<QString> reads = {QStringLiteral("TableInfo(Parcels, 8)"), QStringLiteral("1 + 1"),
                                        QStringLiteral("TableInfo(Nowhere, 8)")};
    std::vector<TGisAnswer> answers;
    {
        TGisDeferred deferred(*gis);
        for (int i = 1; i <= 3; ++i)
            gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (%1)").arg(i));
        answers = GisEvalMany(*gis, reads);
        deferred.Done();
    }
    ASSERT_EQ(answers.size(), reads.size());
    EXPECT_FALSE(answers[0].Refused);
    EXPECT_EQ(answers[0].Text, QStringLiteral("3"));
    EXPECT_EQ(answers[1].Text, QStringLiteral("2"));
    EXPECT_TRUE(answers[2].Refused);
    EXPECT_EQ(answers[2].Text, QStringLiteral("Таблица Nowhere не открыта."));
    {
        TGisDeferred deferred(*gis);
        gis->Do(QStringLiteral("Insert Into Nowhere (a) Values (1)"));
        gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (4)"));
        EXPECT_EQ(Failure<EGisRefused>([&] { GisEvalMany(*gis, reads); }),
                  "Таблица Nowhere не открыта.\nОператор: Insert Into Nowhere (a) Values (1)");
        deferred.Done();
    }
    EXPECT_EQ(gis->Eval(QStringLiteral("2 + 2")), QStringLiteral("4"));
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("3"));
}

TEST_F(GisBusTest, ProgramObjectsFollowProgramsAsTheyStartAndEnd) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    ASSERT_EQ(
        Control(QStringLiteral("AddProgram"), {QStringLiteral("second.mbx")}).arguments().value(0).toInt(),
        2);
    ASSERT_EQ(gis->MBApplicationCount(), 2);
    IMapBasicApplication* second = gis->MBApplication(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Name(), QStringLiteral("second.mbx"));
    const QDBusMessage listed =
        RawCall(GisBus::ApplicationPath, GisBus::ApplicationInterface, QStringLiteral("MBApplications"), {});
    EXPECT_EQ(listed.signature(), QStringLiteral("ao"));

    const QDBusMessage introspected =
        RawCall(GisBus::ProgramsPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                QStringLiteral("Introspect"), {});
    const QString xml = introspected.arguments().value(0).toString();
    EXPECT_TRUE(xml.contains(QLatin1String("<node name=\"1\"/>")) &&
                xml.contains(QLatin1String("<node name=\"2\"/>")))
        << xml.toStdString();

    ASSERT_TRUE(Control(QStringLiteral("RemoveProgram"), {1}).arguments().value(0).toBool());
    EXPECT_EQ(gis->MBApplicationCount(), 1);
    EXPECT_EQ(gis->MBApplication(2), nullptr);
    EXPECT_EQ(Failure<EGisGone>([&] { second->Name(); }), "Программа №2 не выполняется.");
    EXPECT_EQ(gis->MBApplication(1)->Name(), QStringLiteral("second.mbx"));
}

TEST_F(GisBusTest, StatusTextReachesTheClientsCallback) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    StatusRecorder first;
    gis->SetCallback(&first);
    Control(QStringLiteral("EmitStatusText"), {QStringLiteral("X: 1234,5\tМасштаб 1:500")});
    ASSERT_TRUE(WaitFor([&] { return first.texts.size() == 1; }));
    EXPECT_EQ(first.texts.at(0), QStringLiteral("X: 1234,5\tМасштаб 1:500"));

    StatusRecorder second;
    gis->SetCallback(&second);
    Control(QStringLiteral("EmitStatusText"), {QStringLiteral("второй")});
    Control(QStringLiteral("EmitStatusText"), {QStringLiteral("третий")});
    ASSERT_TRUE(WaitFor([&] { return second.texts.size() == 2; }));
    EXPECT_EQ(second.texts, QStringList({QStringLiteral("второй"), QStringLiteral("третий")}));
    EXPECT_EQ(first.texts.size(), 1);

    gis->SetCallback(nullptr);
    EXPECT_FALSE(HostHasCallback());
}

TEST_F(GisBusTest, CallbackWhosePeerVanishedIsDroppedQuietly) {
    ASSERT_TRUE(StartHost());
    const QString peerName = QStringLiteral("vanishing-peer");
    StatusRecorder recorder;
    {
        QDBusConnection peer = QDBusConnection::connectToBus(QDBusConnection::SessionBus, peerName);
        auto gis = GisBusProxy::Bind(kName, peer);
        ASSERT_TRUE(gis);
        gis->SetCallback(&recorder);
    }
    ASSERT_TRUE(HostHasCallback());
    QDBusConnection::disconnectFromBus(peerName);
    ASSERT_EQ(Control(QStringLiteral("EmitStatusText"), {QStringLiteral("x")}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(WaitFor([&] { return !HostHasCallback(); }));

    // A receiver unregistered while its connection lives on is dropped as well.
    auto gis = GisBusProxy::Bind(kName);
    ASSERT_TRUE(gis);
    gis->SetCallback(&recorder);
    gis.reset();
    ASSERT_TRUE(HostHasCallback());
    ASSERT_EQ(Control(QStringLiteral("EmitStatusText"), {QStringLiteral("y")}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_TRUE(WaitFor([&] { return !HostHasCallback(); }));
    EXPECT_TRUE(recorder.texts.isEmpty());

    // A receiver named by a name nobody owns goes at the first text; a malformed name is refused.
    const auto setCallback = [](const QString& service) {
        return RawCall(GisBus::ApplicationPath, GisBus::ApplicationInterface, QStringLiteral("SetCallback"),
                       {service, QVariant::fromValue(QDBusObjectPath(QStringLiteral("/x")))});
    };
    ASSERT_EQ(setCallback(QStringLiteral("org.nobody")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(HostHasCallback());
    Control(QStringLiteral("EmitStatusText"), {QStringLiteral("z")});
    EXPECT_TRUE(WaitFor([&] { return !HostHasCallback(); }));
    EXPECT_EQ(setCallback(QStringLiteral("no name")).errorName(), GisBus::RefusedError);
    EXPECT_FALSE(HostHasCallback());

    gis = GisBusProxy::Bind(kName);
    ASSERT_TRUE(gis);
    EXPECT_EQ(gis->Eval(QStringLiteral("NumTables()")), QStringLiteral("0"));
}

TEST_F(GisBusTest, BindingNeedsAnOwnerOfTheName) {
    EXPECT_EQ(GisBusProxy::Bind(kName), nullptr);
    EXPECT_EQ(GisBusProxy::Bind(QStringLiteral("not a bus name")), nullptr);

    QProcess* host = StartHost();
    ASSERT_TRUE(host);
    // A second host cannot take the name and says so by its exit code.
    QProcess second;
    second.start(QStringLiteral(GIS_BUS_HOST), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(GisBusProxy::Bind(kName));

    host->terminate();
    ASSERT_TRUE(host->waitForFinished(20000));
    EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host->exitCode(), 0);
    EXPECT_EQ(GisBusProxy::Bind(kName), nullptr);
}

TEST_F(GisBusTest, CallsAfterTheHostDiedRaiseGoneEvenWhenAnotherTakesTheName) {
    QProcess* host = StartHost();
    ASSERT_TRUE(host);
    auto gis = GisBusProxy::Bind(kName);
    ASSERT_TRUE(gis);
    IMapBasicApplication* program = gis->MBApplication(1);
    ASSERT_NE(program, nullptr);
    host->kill();
    ASSERT_TRUE(host->waitForFinished(20000));

    EXPECT_NE(Failure<EGisGone>([&] { gis->Eval(QStringLiteral("NumTables()")); }), "(no failure)");
    EXPECT_NE(Failure<EGisGone>([&] { gis->Do(QStringLiteral("Close All")); }), "(no failure)");
    EXPECT_NE(Failure<EGisGone>([&] { program->MBGlobals().GetGlobal(QStringLiteral("ActiveWindow")); }),
              "(no failure)");
    StatusRecorder recorder;
    EXPECT_NE(Failure<EGisGone>([&] { gis->SetCallback(&recorder); }), "(no failure)");

    ASSERT_TRUE(StartHost());
    EXPECT_NE(Failure<EGisGone>([&] { gis->Eval(QStringLiteral("NumTables()")); }), "(no failure)");
    auto again = GisBusProxy::Bind(kName);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Eval(QStringLiteral("NumTables()")), QStringLiteral("0"));
}

TEST_F(GisBusTest, DbusSendReachesTheGis) {
    ASSERT_TRUE(StartHost());
    const auto send = [](const QStringList& call) {
        QProcess p;
        p.start(QStringLiteral("dbus-send"),
                QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                            QStringLiteral("--dest=MapInfo.Application"), QStringLiteral("/MapInfo")} +
                    call);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };
    EXPECT_TRUE(send({QStringLiteral("MapInfo.Application.Eval"), QStringLiteral("string:NumTables()")})
                    .contains(QLatin1String("string \"0\"")));
    const QString refused =
        send({QStringLiteral("MapInfo.Application.Do"), QStringLiteral("string:Frobnicate")});
    EXPECT_TRUE(refused.contains(QLatin1String("MapInfo.Error.Refused")) &&
                refused.contains(QStringLiteral("Нераспознанная команда: Frobnicate.")))
        << refused.toStdString();
}

// Reads of a program's verbs and globals go out together and are waited for once; each answer,
// or refusal, comes back in the order asked, after what was deferred before them.
TEST_F(GisBusTest, ReadsTogetherAnswerInOrderAfterOneWait) {
    auto gis = BindHost({QStringLiteral("--program"), QStringLiteral("TERRAVOX.MBX")});
    ASSERT_TRUE(gis);
    IMapBasicApplication* program = gis->MBApplication(1);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(Control(QStringLiteral("SetVerbAnswer"), {QStringLiteral("TableInfo"), QStringLiteral("12")}).type(),
              QDBusMessage::ReplyMessage);
    std::vector<TGisRead> reads = {{false, QStringLiteral("TableInfo")},
                                   {true, QStringLiteral("CurrentTable")},
                                   {false, QStringLiteral("Update Object")},
                                   {true, QStringLiteral("NoSuchGlobal")}};
    for (int i = 0; i < 300; ++i) // more than go out before the first wait
        reads.push_back({false, QStringLiteral("TableInfo")});
    const GisBusProxy::TStats before = gis->Stats();
    std::vector<TGisAnswer> answers;
    {
        TGisDeferred deferred(*gis);
        program->MBGlobals().SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Участки"));
        answers = GisReadMany(*program, reads);
        deferred.Done();
    }
    const GisBusProxy::TStats after = gis->Stats();
    ASSERT_EQ(answers.size(), reads.size());
    EXPECT_FALSE(answers[0].Refused);
    EXPECT_EQ(answers[0].Text, QStringLiteral("12"));
    EXPECT_FALSE(answers[1].Refused);
    EXPECT_EQ(answers[1].Text, QStringLiteral("Участки"));
    EXPECT_TRUE(answers[2].Refused);
    EXPECT_EQ(answers[2].Text, QStringLiteral("Программа TERRAVOX.MBX не обрабатывает сообщение «Update Object»."));
    EXPECT_TRUE(answers[3].Refused);
    EXPECT_EQ(answers[3].Text, QStringLiteral("Переменная NoSuchGlobal не определена."));
    for (size_t i = 4; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].Text, QStringLiteral("12")) << i;
    // The deferred global's message, then the reads in two goes.
    EXPECT_EQ(after.Messages - before.Messages, qint64(1 + reads.size()));
    EXPECT_EQ(after.Waits - before.Waits, 1 + 2);
}

// Where the private connection cannot be had (an older GIS, a socket gone, a folder others may
// enter), the calls go on the session bus without a word, with the same answers and refusals.
TEST_F(GisBusTest, WithoutAPrivateConnectionTheCallsStayOnTheBus) {
    struct Case {
        const char* what;
        QStringList arguments;
        std::function<void(const QString& folder)> spoil;
        bool beforeStart = false;
    };
    const auto removeSockets = [](const QString& folder) {
        for (const QString& name : QDir(folder).entryList({QStringLiteral("*.sock")}, QDir::System))
            QFile::remove(folder + QLatin1Char('/') + name);
    };
    const auto openFolder = [](const QString& folder) {
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    };
    const std::vector<Case> cases = {
        {"an older GIS", {QStringLiteral("--no-private")}, [](const QString&) {}},
        {"its socket gone", {}, removeSockets},
        {"its folder open to others", {}, openFolder},
        {"its folder open to others before it started",
         {},
         [&](const QString& folder) {
             ::mkdir(QFile::encodeName(folder).constData(), 0700);
             openFolder(folder);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        const QString folder = runtime.filePath(QStringLiteral("terravox-gis-%1").arg(::geteuid()));
        if (c.beforeStart)
            c.spoil(folder);
        ASSERT_TRUE(StartHost(c.arguments, runtime.path()));
        if (!c.beforeStart)
            c.spoil(folder);
        // The host itself offers no private connection it cannot keep private.
        if (c.beforeStart || !c.arguments.isEmpty()) {
            EXPECT_TRUE(PrivateAddress().isEmpty()) << PrivateAddress().toStdString();
        }
        auto gis = GisBusProxy::Bind(kName);
        ASSERT_TRUE(gis);
        EXPECT_FALSE(gis->Private());
        gis->Do(QStringLiteral("Create Table Parcels (ID Integer)"));
        EXPECT_EQ(
            Failure<EGisRefused>([&] { gis->Do(QStringLiteral("Insert Into Nowhere (a) Values (1)")); }),
            "Таблица Nowhere не открыта.");
        {
            TGisDeferred deferred(*gis);
            gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (1)"));
            gis->Do(QStringLiteral("Frobnicate"));
            gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (2)"));
            EXPECT_EQ(Failure<EGisRefused>([&] { deferred.Done(); }),
                      "Нераспознанная команда: Frobnicate.\nОператор: Frobnicate");
        }
        const std::vector<TGisAnswer> answers = GisEvalMany(
            *gis, {QStringLiteral("TableInfo(Parcels, 8)"), QStringLiteral("TableInfo(Nowhere, 8)")});
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0].Text, QStringLiteral("1"));
        EXPECT_TRUE(answers[1].Refused);
        gis->MBApplication(1)->MBGlobals().SetGlobal(QStringLiteral("Слой"), QStringLiteral("Участки"));
        EXPECT_EQ(gis->MBApplication(1)->MBGlobals().GetGlobal(QStringLiteral("Слой")),
                  QStringLiteral("Участки"));
        gis.reset();
        TearDown();
        hosts.clear();
    }
}

// Bound to connect at its first call, the program binds while the GIS does not answer yet (it is
// stopped here, as one whose start-up is not over): the bind needs only the bus. Whatever the
// first call is, it makes the private connection and goes on it; without one it stays on the bus.
TEST_F(GisBusTest, BoundToConnectLaterTheFirstCallOfAnyKindMakesTheConnection) {
    struct Case {
        const char* what;
        QStringList arguments;
        std::function<QString(GisBusProxy&)> first;
        QString answer;
        bool privately = true;
    };
    const auto sum = [](GisBusProxy& gis) { return gis.Eval(QStringLiteral("1 + 2")); };
    const std::vector<Case> cases = {
        {"an expression", {}, sum, QStringLiteral("3")},
        {"expressions together",
         {},
         [](GisBusProxy& gis) {
             return GisEvalMany(gis, {QStringLiteral("1 + 2"), QStringLiteral("2 * 2")}).at(1).Text;
         },
         QStringLiteral("4")},
        {"a deferred statement",
         {},
         [](GisBusProxy& gis) {
             TGisDeferred deferred(gis);
             gis.Do(QStringLiteral("Create Table Parcels (ID Integer)"));
             deferred.Done();
             return gis.Eval(QStringLiteral("NumTables()"));
         },
         QStringLiteral("1")},
        {"a program's global",
         {},
         [](GisBusProxy& gis) {
             IMBGlobals& globals = gis.MBApplication(1)->MBGlobals();
             globals.SetGlobal(QStringLiteral("Слой"), QStringLiteral("Участки"));
             return globals.GetGlobal(QStringLiteral("Слой"));
         },
         QStringLiteral("Участки")},
        {"an older GIS", {QStringLiteral("--no-private")}, sum, QStringLiteral("3"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess* host = StartHost(c.arguments);
        ASSERT_TRUE(host);
        const pid_t pid = pid_t(host->processId());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        auto gis =
            GisBusProxy::Bind(kName, QDBusConnection::sessionBus(), true, GisBusProxy::PeerConnect::AtFirstCall);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        ASSERT_TRUE(gis);
        EXPECT_FALSE(gis->Private());
        EXPECT_EQ(c.first(*gis), c.answer);
        EXPECT_EQ(gis->Private(), c.privately);
        EXPECT_EQ(gis->Eval(QStringLiteral("5 - 1")), QStringLiteral("4"));
        gis.reset();
        TearDown();
        hosts.clear();
    }
}

// The program's calls on the private connection and an outside caller's on the session bus reach
// the same GIS; the bus interface answers as it always did, batches included.
TEST_F(GisBusTest, OutsideCallersKeepTheSessionBusInterface) {
    qDBusRegisterMetaType<BatchItem>();
    qDBusRegisterMetaType<QList<BatchItem>>();
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    gis->Do(QStringLiteral("Create Table Parcels (ID Integer)"));
    gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (1)"));
    const QDBusMessage read = RawCall(GisBus::ApplicationPath, GisBus::ApplicationInterface,
                                      QStringLiteral("Eval"), {QStringLiteral("TableInfo(Parcels, 8)")});
    EXPECT_EQ(read.arguments().value(0).toString(), QStringLiteral("1"));

    const auto batch = [](uint round, const QList<BatchItem>& items) {
        return RawCall(GisBus::ApplicationPath, GisBus::ApplicationInterface, QStringLiteral("Batch"),
                       {round, QVariant::fromValue(items)});
    };
    const QList<BatchItem> items = {{0, 0, QStringLiteral("Insert Into Parcels (ID) Values (2)"), QString()},
                                    {0, 0, QStringLiteral("Frobnicate"), QString()},
                                    {0, 0, QStringLiteral("Insert Into Parcels (ID) Values (3)"), QString()}};
    const QDBusMessage refused = batch(7, items);
    ASSERT_EQ(refused.type(), QDBusMessage::ReplyMessage) << refused.errorMessage().toStdString();
    EXPECT_EQ(refused.signature(), QStringLiteral("is"));
    EXPECT_EQ(refused.arguments().value(0).toInt(), 1);
    EXPECT_EQ(refused.arguments().value(1).toString(), QStringLiteral("Нераспознанная команда: Frobnicate."));
    // The rest of that round is skipped; the next round is carried out.
    EXPECT_EQ(batch(7, items.mid(2)).arguments().value(0).toInt(), -2);
    EXPECT_EQ(batch(8, items.mid(2)).arguments().value(0).toInt(), -1);
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("3"));

    const QDBusMessage wrong =
        RawCall(GisBus::ApplicationPath, GisBus::ApplicationInterface, QStringLiteral("Do"), {42});
    EXPECT_EQ(wrong.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    const QString xml =
        RawCall(GisBus::ApplicationPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                QStringLiteral("Introspect"), {})
            .arguments()
            .value(0)
            .toString();
    for (const char* method : {"Do", "Eval", "RunCommand", "RunMenuCommand", "SetCallback",
                               "MBApplicationCount", "MBApplications", "Version", "Batch"})
        EXPECT_TRUE(xml.contains(QStringLiteral("<method name=\"%1\">").arg(QLatin1String(method))))
            << method;
    EXPECT_FALSE(xml.contains(QLatin1String("GisPeer"))) << xml.toStdString();
}

// The private socket: in a folder of this user's that nobody else may enter, a socket left by a
// session that died is removed at start, only EXTERNAL authentication (no anonymous one), and the
// socket goes with the host.
TEST_F(GisBusTest, PrivateConnectionIsThisUsersOnly) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Only the session's own folder keeps others out.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    const QString folder = runtime.filePath(QStringLiteral("terravox-gis-%1").arg(::geteuid()));
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    const QByteArray stale = QFile::encodeName(folder + QStringLiteral("/gis-1-00000000.sock"));
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, stale.constData(), size_t(stale.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    QProcess* host = StartHost({}, runtime.path());
    ASSERT_TRUE(host);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(stale)));

    const QString path = SocketPathOf(PrivateAddress());
    ASSERT_TRUE(path.startsWith(folder + QLatin1Char('/'))) << path.toStdString();
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const int fd = ConnectUnix(QFile::encodeName(path));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(AuthLine(fd, std::string(1, '\0') + "AUTH ANONYMOUS\r\n"), "REJECTED EXTERNAL\r");
    std::string uid = std::to_string(::geteuid()), hex;
    for (const char c : uid)
        hex += "3" + std::string(1, c);
    EXPECT_EQ(AuthLine(fd, "AUTH EXTERNAL " + hex + "\r\n").rfind("OK ", 0), 0u);
    ::close(fd);

    if (::geteuid() == 0) {
        // Another user does not reach the socket at all.
        const QByteArray socket = QFile::encodeName(path);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int other = ConnectUnix(socket);
            ::_exit(other >= 0 ? 1 : errno == EACCES ? 0 : 2);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    auto gis = GisBusProxy::Bind(kName);
    ASSERT_TRUE(gis && gis->Private());
    host->terminate();
    ASSERT_TRUE(host->waitForFinished(20000));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_NE(Failure<EGisGone>([&] { gis->Eval(QStringLiteral("1")); }), "(no failure)");

    // A folder the session makes itself is closed to others, whatever the umask.
    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    const mode_t umask = ::umask(0);
    ASSERT_TRUE(StartHost({}, fresh.path()));
    ::umask(umask);
    ASSERT_EQ(
        ::stat(
            QFile::encodeName(fresh.filePath(QStringLiteral("terravox-gis-%1").arg(::geteuid()))).constData(),
            &st),
        0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A GIS that went away reads the same on the private connection as on the session bus.
TEST_F(GisBusTest, TheGisGoneReadsAsOnTheSessionBus) {
    std::vector<std::vector<std::string>> texts;
    for (const bool privateConnection : {true, false}) {
        SCOPED_TRACE(privateConnection ? "private" : "session bus");
        QProcess* host = StartHost();
        ASSERT_TRUE(host);
        auto gis = GisBusProxy::Bind(kName, QDBusConnection::sessionBus(), privateConnection);
        ASSERT_TRUE(gis);
        EXPECT_EQ(gis->Private(), privateConnection);
        IMapBasicApplication* program = gis->MBApplication(1);
        ASSERT_NE(program, nullptr);
        host->kill();
        ASSERT_TRUE(host->waitForFinished(20000));
        ASSERT_TRUE(WaitFor(
            [&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(gis->Owner()); }));
        std::vector<std::string> seen = {
            Failure<EGisGone>([&] { gis->Eval(QStringLiteral("NumTables()")); }),
            Failure<EGisGone>([&] { gis->Do(QStringLiteral("Close All")); }),
            Failure<EGisGone>([&] { program->MBGlobals().GetGlobal(QStringLiteral("ActiveWindow")); }),
            Failure<EGisGone>([&] {
                TGisDeferred deferred(*gis);
                gis->Do(QStringLiteral("Close All"));
                deferred.Done();
            }),
            Failure<EGisGone>([&] { GisEvalMany(*gis, {QStringLiteral("1")}); }),
        };
        for (std::string& text : seen)
            if (const size_t at = text.find(gis->Owner().toStdString()); at != std::string::npos)
                text.replace(at, size_t(gis->Owner().size()), "<owner>");
        texts.push_back(seen);
        gis.reset();
        hosts.clear();
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(texts[0][0], "ГИС MapInfo.Application недоступна: Name \"<owner>\" does not exist");
}

// Texts that test the carriage (a NUL, letters beyond ASCII, a long text, an empty one) get the
// same answers and refusals on the private connection as on the session bus.
TEST_F(GisBusTest, AwkwardTextsAnswerAlikeOnBothRoutes) {
    ASSERT_TRUE(StartHost());
    auto privately = GisBusProxy::Bind(kName, QDBusConnection::sessionBus(), true);
    auto onBus = GisBusProxy::Bind(kName, QDBusConnection::sessionBus(), false);
    ASSERT_TRUE(privately && onBus);
    ASSERT_TRUE(privately->Private());
    ASSERT_FALSE(onBus->Private());
    const QString longText = QStringLiteral("\"") + QString(100000, QChar(0x0416)) + QStringLiteral("\"");
    const std::vector<QString> expressions = {
        QStringLiteral("1 + 1") + QChar(0) + QStringLiteral(" + garbage"),
        QStringLiteral("\"Участок №5 — «Ёлки»\""),
        longText,
        QString(),
        QStringLiteral("Len(\"") + QString(3, QChar(0xD83D)) + QStringLiteral("\")"),
        QStringLiteral("Frobnicate("),
    };
    const auto answer = [](GisBusProxy& gis, const QString& expression) {
        try {
            return QStringLiteral("= ") + gis.Eval(expression);
        } catch (const EGisRefused& e) {
            return QStringLiteral("refused: ") + e.Message();
        }
    };
    for (const QString& expression : expressions) {
        SCOPED_TRACE(expression.left(40).toStdString());
        EXPECT_EQ(answer(*privately, expression), answer(*onBus, expression));
    }
    EXPECT_EQ(answer(*privately, expressions[0]), QStringLiteral("= 2"));
    EXPECT_EQ(answer(*privately, longText).size(), 100000 + 2);
    // Texts deferred, several to a message, and read back; one cut short by its NUL is refused alike.
    privately->Do(QStringLiteral("Create Table T (S Char(254))"));
    {
        TGisDeferred deferred(*privately);
        for (const QString& text : {QStringLiteral("Ёлки"), QStringLiteral("«Дом» №2")})
            privately->Do(QStringLiteral("Insert Into T (S) Values (\"%1\")").arg(text));
        deferred.Done();
    }
    privately->Do(QStringLiteral("Fetch First From T"));
    EXPECT_EQ(onBus->Eval(QStringLiteral("T.S")), QStringLiteral("Ёлки"));
    EXPECT_EQ(
        Failure<EGisRefused>([&] {
            TGisDeferred deferred(*privately);
            privately->Do(QStringLiteral("Insert Into T (S) Values (\"a") + QChar(0) + QStringLiteral("\")"));
            deferred.Done();
        }),
        Failure<EGisRefused>([&] {
            TGisDeferred deferred(*onBus);
            onBus->Do(QStringLiteral("Insert Into T (S) Values (\"a") + QChar(0) + QStringLiteral("\")"));
            deferred.Done();
        }));
}

// Tables of a block's import in one folder: a large layer of points, lines, a layer without a map,
// each made and filled now; names as the host knows them.
const QStringList kLayers = {QStringLiteral("Points"), QStringLiteral("Lines"), QStringLiteral("Notes"),
                             QStringLiteral("Zones")};

void MakeLayers(GisBusProxy& gis, const QString& folder) {
    for (const QString& name : kLayers) {
        gis.Do(
            QStringLiteral("Create Table %1 (N Integer, S Char(20)) File \"%2/%1.tab\"").arg(name, folder));
        if (name != QLatin1String("Notes"))
            gis.Do(
                QStringLiteral("Create Map For %1 CoordSys NonEarth Units \"m\" Bounds (0, 0) (10000, 10000)")
                    .arg(name));
    }
}

// Rows from..to of each layer; the points layer gets ten times as many.
void AddRows(GisBusProxy& gis, int from, int to) {
    TGisDeferred deferred(gis);
    for (int i = from; i <= to; ++i)
        for (const QString& name : kLayers) {
            const int copies = name == QLatin1String("Points") ? 10 : 1;
            for (int c = 0; c < copies; ++c) {
                const int n = i * 10 + c;
                const QString object = name == QLatin1String("Points")
                                           ? QStringLiteral(", CreatePoint(%1, %2)").arg(n % 9000).arg(n / 7)
                                       : name == QLatin1String("Notes")
                                           ? QString()
                                           : QStringLiteral(", CreateLine(%1, 0, 5, %1)").arg(i);
                gis.Do(QStringLiteral("Insert Into %1 (N, S%2) Values (%3, \"№ %3\"%4)")
                           .arg(name, object.isEmpty() ? QString() : QStringLiteral(", Obj"))
                           .arg(n)
                           .arg(object));
            }
        }
    deferred.Done();
}

// The record count a table's .dat holds; -1 when there is none.
int DatRecords(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(8);
    return head.size() == 8 ? int(quint32(quint8(head[4])) | quint32(quint8(head[5])) << 8 |
                                  quint32(quint8(head[6])) << 16 | quint32(quint8(head[7])) << 24)
                            : -1;
}

// Commits of several tables of one folder sent in one batch write the files commits one by one
// write, on either route: tables written for the first time (their points made by threads of
// their own), and the same tables committed again with rows added since, edited in place.
TEST_F(GisBusTest, CommitsOfOneBatchWriteWhatCommitsOneByOneWrite) {
    for (const bool onBus : {false, true}) {
        SCOPED_TRACE(onBus ? "on the session bus" : "on the private connection");
        ASSERT_TRUE(StartHost(onBus ? QStringList{QStringLiteral("--no-private")} : QStringList{}));
        auto gis = GisBusProxy::Bind(kName);
        ASSERT_TRUE(gis);
        ASSERT_EQ(gis->Private(), !onBus);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // A table twice, and a copy of one among them, as a caller may send them.
        const auto commitAll = [&](bool together, const QString& folder) {
            const QStringList statements = {
                QStringLiteral("Commit Table Points"),
                QStringLiteral("Commit Table Lines"),
                QStringLiteral("Commit Table Points"),
                QStringLiteral("Commit Table Lines As \"%1/Copy.tab\"").arg(folder),
                QStringLiteral("Commit Table Notes"),
                QStringLiteral("commit  table Zones")};
            std::optional<TGisDeferred> deferred;
            if (together)
                deferred.emplace(*gis);
            for (const QString& statement : statements)
                gis->Do(statement);
            if (deferred)
                deferred->Done();
        };
        for (const bool together : {true, false}) {
            const QString folder =
                dir.filePath(together ? QStringLiteral("together") : QStringLiteral("one-by-one"));
            ASSERT_TRUE(QDir().mkpath(folder));
            MakeLayers(*gis, folder);
            AddRows(*gis, 1, 450);
            commitAll(together, folder);
            AddRows(*gis, 451, 470);
            commitAll(together, folder);
            for (const QString& name : kLayers) {
                EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(%1, 9)").arg(name)), QStringLiteral("F"))
                    << name.toStdString();
                gis->Do(QStringLiteral("Close Table ") + name);
            }
        }
        const QDir together(dir.filePath(QStringLiteral("together"))),
            single(dir.filePath(QStringLiteral("one-by-one")));
        const QStringList files = single.entryList(QDir::Files | QDir::Hidden, QDir::Name);
        EXPECT_EQ(together.entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        EXPECT_EQ(DatRecords(single.filePath(QStringLiteral("Points.dat"))), 4700);
        for (const QString& file : files) {
            QFile a(together.filePath(file)), b(single.filePath(file));
            ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << file.toStdString();
            EXPECT_TRUE(a.readAll() == b.readAll()) << file.toStdString();
        }
        gis.reset();
        TearDown();
        hosts.clear();
    }
}

// A commit refused in the middle of a batch is named with its own statement and text, whether the
// GIS refuses it before any file is written (a query) or while the tables' files are (its folder
// gone); the tables before it are committed, and one after it is as its files say.
TEST_F(GisBusTest, ACommitRefusedInABatchIsNamedAndTheTablesBeforeItAreCommitted) {
    struct Case {
        const char* what;
        QString refused;                                                   // the table
        std::function<QString(GisBusProxy&, const QString& folder)> spoil; // gives the refusal's text
    };
    const std::vector<Case> cases = {
        {"a query", QStringLiteral("Chosen"),
         [](GisBusProxy& gis, const QString&) {
             gis.Do(QStringLiteral("Select * From Lines Where N < 100 Into Chosen NoSelect"));
             return QStringLiteral(
                 "Таблицу запроса Chosen можно сохранить только в новый файл (Commit Table … As).");
         }},
        {"a table whose folder is gone", QStringLiteral("Away"),
         [](GisBusProxy& gis, const QString& folder) {
             const QString away = folder + QStringLiteral("/away");
             EXPECT_TRUE(QDir().mkpath(away));
             gis.Do(QStringLiteral("Create Table Away (N Integer) File \"%1/Away.tab\"").arg(away));
             gis.Do(QStringLiteral("Insert Into Away (N) Values (1)"));
             EXPECT_TRUE(QDir(away).removeRecursively());
             return QStringLiteral("Не удается записать файл %1/Away.tab.").arg(away);
         }},
    };
    for (const bool onBus : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(onBus ? "on the session bus" : "on the private connection");
            ASSERT_TRUE(StartHost(onBus ? QStringList{QStringLiteral("--no-private")} : QStringList{}));
            auto gis = GisBusProxy::Bind(kName);
            ASSERT_TRUE(gis);
            ASSERT_EQ(gis->Private(), !onBus);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            MakeLayers(*gis, dir.path());
            AddRows(*gis, 1, 30);
            const QString text = c.spoil(*gis, dir.path());
            const QStringList order = {kLayers[0], kLayers[1], c.refused, kLayers[2], kLayers[3]};
            const std::string got = Failure<EGisRefused>([&] {
                TGisDeferred deferred(*gis);
                for (const QString& name : order)
                    gis->Do(QStringLiteral("Commit Table ") + name);
                deferred.Done();
            });
            // A run that wrote files names every table it committed and every one it did not.
            QStringList written;
            for (const QString& name : order) {
                const int rows = name == QLatin1String("Points") ? 300 : 30;
                if (name != c.refused && DatRecords(dir.filePath(name + QStringLiteral(".dat"))) == rows)
                    written << name;
            }
            const QString run = c.refused == QLatin1String("Away")
                                    ? QStringLiteral(" Сохранены таблицы: %1. Не сохранены: %2.")
                                          .arg(written.join(QStringLiteral(", ")), c.refused)
                                    : QString();
            EXPECT_EQ(got, (text + run + QStringLiteral("\nОператор: Commit Table ") + c.refused).toStdString());
            for (const QString& name : kLayers) {
                const int rows = name == QLatin1String("Points") ? 300 : 30;
                const bool committed = DatRecords(dir.filePath(name + QStringLiteral(".dat"))) == rows;
                const QString edited = gis->Eval(QStringLiteral("TableInfo(%1, 9)").arg(name));
                if (order.indexOf(name) < 2) {
                    EXPECT_TRUE(committed) << name.toStdString();
                }
                EXPECT_EQ(edited, committed ? QStringLiteral("F") : QStringLiteral("T"))
                    << name.toStdString();
            }
            // A table never written leaves its files when closed: its folder is back for them.
            ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("away"))));
            gis->Do(QStringLiteral("Close Table ") + c.refused);
            // The GIS goes on: the rest commit.
            for (const QString& name : kLayers)
                gis->Do(QStringLiteral("Commit Table ") + name);
            gis.reset();
            TearDown();
            hosts.clear();
        }
}

// A text on the private connection arrives as the session bus delivers it: cut at a NUL, a
// surrogate without its pair as '?'; alone, in a batch item, and after other values.
TEST(GisPeerWire, TextsArriveAsOnTheSessionBus) {
    const QChar high(0xD83D), low(0xDE00);
    std::vector<QString> texts = {
        QString(),
        QStringLiteral("CoordsOfPointX"),
        QStringLiteral("Участок №5 — «Ёлки» é ½ €"),
        QString(high) + low + QStringLiteral("a"),
        QString(high),
        QString(high) + QStringLiteral("x"),
        QString(low) + high + high + low + low,
        QStringLiteral("до") + QChar(0) + QStringLiteral("после"),
        QString(QChar(0)),
        QString(5000, QChar(0x0416)) + QString(3000, QLatin1Char('z')) + high,
        // ASCII read eight units at a time: a NUL, the last ASCII unit and the first beyond it at
        // every place of such a run, and runs cut short.
        QStringLiteral("INSERT INTO Точки (Номер,X,Y) VALUES (\"н1\",6.21439541000000E+0005)"),
        QStringLiteral("abcdefghijk") + QChar(0) + QStringLiteral("after"),
        QStringLiteral("abcdefg") + QChar(0x7F) + QChar(0x80) + QStringLiteral("abcdefghijklmnop") + QChar(0x7FF) +
            QChar(0x800) + QStringLiteral("abcdefgh"),
        QStringLiteral("abcdefgh") + high + low + QStringLiteral("abcdefg") + high,
        QStringLiteral("abcdefghi") + QChar(0xFFFF) + QStringLiteral("abcdefghijklmnopq"),
    };
    for (int at = 0; at < 9; ++at)
        for (const QChar c : {QChar(0), QChar(0x7F), QChar(0x80), QChar(0xFF), QChar(0x100), QChar(0x416), high}) {
            QString run(9, QLatin1Char('a'));
            run[at] = c;
            texts.push_back(run + QStringLiteral("tail"));
        }
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(20).toStdString());
        const auto onBus = [](const QString& t) { return QString::fromUtf8(GisPeer::Utf8(t)); };
        QByteArray bytes("x");
        GisPeer::Writer out(bytes);
        out.Text(text);
        out.Item(2, -7, text, QStringLiteral("ё") + text);
        out.Int(42);
        GisPeer::Reader in(bytes.constData() + 1, size_t(bytes.size() - 1));
        EXPECT_EQ(in.Text(), onBus(text));
        EXPECT_EQ(in.Byte(), 2);
        EXPECT_EQ(in.Int(), -7);
        EXPECT_EQ(in.Text(), onBus(text));
        EXPECT_EQ(in.Text(), onBus(QStringLiteral("ё") + text));
        EXPECT_EQ(in.Int(), 42);
        EXPECT_TRUE(in.Ok() && in.AtEnd());
    }
}

// Decoding into a string kept from text to text gives what QString::fromUtf8 gives, for any bytes
// (broken, overlong and four-byte sequences, a surrogate's bytes, a mark of byte order, cut short),
// and never writes into a string that is shared with another.
TEST(GisPeerWire, TextsDecodedIntoKeptRoomReadAsQtReadsThem) {
    const std::vector<QByteArray> cases = {
        QByteArray(),
        QByteArray("CoordsOfPointX"),
        QByteArray(" 6.21439541000000E+0005"),
        QStringLiteral("INSERT INTO Точки (Номер,X,Y,Mt,Закреп,ФайлДок) VALUES (\"н1\",1,2,0.1,\"\",\"a\")").toUtf8(),
        QStringLiteral("«Дом» №2 — € ½ é").toUtf8(),
        QByteArray("abcdefgh\xD0\x96ijklmnopqrstuvw", 25),
        QByteArray(15, 'a') + QStringLiteral("Ж").toUtf8() + QByteArray(20, 'b'),
        QByteArray(14, 'a') + QStringLiteral("€").toUtf8() + QByteArray(17, 'b') + "\xE2\x82",
        QByteArray("\xF0\x9F\x98\x80 four bytes"),
        QByteArray("\xED\xA0\xBD surrogate's bytes"),
        QByteArray("\xC0\xAF overlong two"),
        QByteArray("\xE0\x80\xAF overlong three"),
        QByteArray("cut \xD0"),
        QByteArray("cut \xE2\x82"),
        QByteArray("\x80 stray continuation"),
        QByteArray("\xFF\xFE bytes no UTF-8 has"),
        QByteArray("\xEF\xBB\xBF marked"),
        QByteArray("nul\0inside", 10),
        QByteArray(5000, 'z') + QStringLiteral("Ж").toUtf8().repeated(3000),
    };
    QString kept;
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.left(30).toHex().toStdString());
        const QString shared = kept;
        const QString before(shared.constData(), shared.size());
        GisPeer::Utf8Into(bytes, kept);
        EXPECT_EQ(kept, QString::fromUtf8(bytes));
        // A copy taken before is as it was.
        EXPECT_EQ(shared, before);
    }
    // Shorter texts after a long one are written into its room.
    GisPeer::Utf8Into(QByteArray(200, 'a'), kept);
    const QChar* room = kept.constData();
    for (const char* text : {"CurrentPoint", "12", " 6.21439541000000E+0005", "Ёлки"}) {
        GisPeer::Utf8Into(QByteArray(text), kept);
        EXPECT_EQ(kept, QString::fromUtf8(text));
        EXPECT_EQ(kept.constData(), room);
    }
    // A string shared with another is left to it.
    const QString other = kept;
    GisPeer::Utf8Into(QByteArray("changed"), kept);
    EXPECT_EQ(other, QStringLiteral("Ёлки"));
    EXPECT_EQ(kept, QStringLiteral("changed"));
}

// Whatever another caller of this user's puts on the private connection, the GIS answers with an
// error and goes on serving.
TEST_F(GisBusTest, MalformedPrivateCallsAreRefusedAndTheGisGoesOn) {
    auto gis = BindHost();
    ASSERT_TRUE(gis);
    QDBusConnection peer = QDBusConnection::connectToPeer(PrivateAddress(), QStringLiteral("malformed-peer"));
    ASSERT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();
    const auto payload = [](GisPeer::Op op, const std::function<void(GisPeer::Writer&)>& rest) {
        QByteArray bytes;
        GisPeer::Writer out(bytes);
        out.Byte(std::uint8_t(op));
        out.Int(0);
        rest(out);
        return bytes;
    };
    // A batch that holds one statement and says it holds Count, with bytes after it or not.
    const auto oneStatementBatch = [&](std::uint32_t Count, const char* Statement, bool Trailing) {
        return payload(GisPeer::Op::Batch, [&](GisPeer::Writer& out) {
            out.UInt(1);
            out.UInt(Count);
            out.Byte(0);
            out.Int(0);
            out.Text(QString::fromUtf8(Statement));
            out.Text(QString());
            if (Trailing)
                out.UInt(0);
        });
    };
    QByteArray truncatedText = payload(GisPeer::Op::Do, [](GisPeer::Writer& out) { out.UInt(0x10000000); });
    truncatedText.append("Close All");
    const std::vector<std::pair<const char*, QVariant>> cases = {
        {"nothing", QByteArray()},
        {"an op alone", QByteArray(1, char(GisPeer::Op::Eval))},
        {"an unknown op", payload(GisPeer::Op(99), [](GisPeer::Writer&) {})},
        {"a text longer than the call", truncatedText},
        {"a text too many",
         payload(GisPeer::Op::Version, [](GisPeer::Writer& out) { out.Text(QStringLiteral("x")); })},
        {"a batch short of its count", oneStatementBatch(5, "Create Table Half (N Integer)", false)},
        {"a batch with bytes after its last item", oneStatementBatch(1, "Create Table Tail (N Integer)", true)},
        {"a program at position 0", payload(GisPeer::Op::Name, [](GisPeer::Writer&) {})},
        {"a callback at no path", payload(GisPeer::Op::SetCallback,
                                          [](GisPeer::Writer& out) {
                                              out.Text(QStringLiteral(":1.1"));
                                              out.Text(QStringLiteral("no/path"));
                                          })},
        {"a string instead of bytes", QStringLiteral("Close All")},
    };
    for (const auto& [what, argument] : cases) {
        SCOPED_TRACE(what);
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString(), QStringLiteral("/"), QString(), QStringLiteral("Call"));
        call << argument;
        const QDBusMessage reply = peer.call(call, QDBus::Block, 20000);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_TRUE(reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs") ||
                    reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            << reply.errorName().toStdString();
    }
    QDBusConnection::disconnectFromPeer(QStringLiteral("malformed-peer"));
    EXPECT_EQ(gis->Eval(QStringLiteral("1 + 1")), QStringLiteral("2"));
    // Nothing of a malformed batch ran.
    for (const char* table : {"Half", "Tail"})
        EXPECT_THROW(gis->Do(QStringLiteral("Close Table ") + QLatin1String(table)), EGisRefused) << table;
    EXPECT_FALSE(HostHasCallback());
}

} // namespace
