// The GIS served on the session bus by gis-bus-host, reached through the proxy and by hand.
#include "platform/gis/dbus/GisBusNames.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/dbus/GisBusProxy.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

const QString kName = GisBus::DefaultServiceName;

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

    // Starts a host and waits for its "ready"; null when it ends without being ready.
    QProcess* StartHost(const QStringList& arguments = {}) {
        auto host = std::make_unique<QProcess>();
        host->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host->start(QStringLiteral(GIS_BUS_HOST), arguments);
        while (!host->canReadLine() && host->waitForReadyRead(30000)) {
        }
        const bool ready = host->readLine().trimmed() == "ready";
        hosts.push_back(std::move(host));
        return ready ? hosts.back().get() : nullptr;
    }

    std::unique_ptr<GisBusProxy> BindHost(const QStringList& arguments = {}) {
        if (!StartHost(arguments))
            return nullptr;
        return GisBusProxy::Bind(kName);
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
    {
        TGisDeferred deferred(*gis);
        for (int i = 1; i <= 1200; ++i)
            gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (%1)").arg(i));
        program->MBGlobals().SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
        GisPostVerb(*program, QStringLiteral("Ping"));
        EXPECT_EQ(gis->Stats().Waits, before.Waits);
        // A value read waits for all that went before it.
        EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Parcels, 8)")), QStringLiteral("1200"));
        EXPECT_EQ(program->MBGlobals().GetGlobal(QStringLiteral("CurrentTable")), QStringLiteral("Parcels"));
        gis->Do(QStringLiteral("Insert Into Parcels (ID) Values (1201)"));
        deferred.Done();
    }
    const GisBusProxy::TStats after = gis->Stats();
    EXPECT_EQ(after.Items - before.Items, 1200 + 2 + 2 + 1);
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

} // namespace
