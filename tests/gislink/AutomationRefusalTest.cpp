// A call into the program over the bus that stops at a typed value the user is already told about
// answers as done; any other failure comes back as an error with its text.

#include "gislink/terravoxX.h"

#include "RecordingWorkWindow.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/dbus/GisWaitGate.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServer>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(AutomationRefusal, ARefusedTypedValueAnswersAsDoneAFailureAsAnError) {
    const struct {
        const char* Name;
        const char* Refuse;
        const char* Fail;
        QDBusMessage::MessageType Answer;
        const char* Error; // the error's text, for an error
    } cases[] = {
        {"refused", "TrackRotation(false)", "", QDBusMessage::ReplyMessage, ""},
        {"failed", "", "TrackRotation(false)", QDBusMessage::ErrorMessage, "Сбой: TrackRotation(false)"},
        {"done", "", "", QDBusMessage::ReplyMessage, ""},
    };
    // A private bus between this process and itself: the server's end gets the object.
    QDBusServer server;
    ASSERT_TRUE(server.isConnected()) << server.lastError().message().toStdString();
    std::unique_ptr<QDBusConnection> serverEnd;
    QObject::connect(&server, &QDBusServer::newConnection,
                     [&](const QDBusConnection& C) { serverEnd = std::make_unique<QDBusConnection>(C); });
    const QString name = QStringLiteral("automation-refusal-client");
    {
        QDBusConnection client = QDBusConnection::connectToPeer(server.address(), name);
        ASSERT_TRUE(client.isConnected()) << client.lastError().message().toStdString();
        const QDeadlineTimer connecting(30000);
        while (!serverEnd && !connecting.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_TRUE(serverEnd);

        GisRecordingFake gis;
        MapInfoApp = &gis;
        MBVars = &gis.Program();
        gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(),10)"), QStringLiteral("-1"));
        TRecordingWindow window;
        TMICallBack callBack(&window);
        callBack.Export(*serverEnd);
        // Held: the call comes while the program waits for the GIS, and runs after the wait.
        for (const bool held : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (held ? ", held" : ""));
            window.Calls.clear();
            window.FState = 262;
            window.Refuse = QString::fromUtf8(c.Refuse);
            window.Fail = QString::fromUtf8(c.Fail);
            QDBusMessage call = QDBusMessage::createMethodCall(QString(), AutomationBus::CallBackPath,
                                                               AutomationBus::CallBackInterface,
                                                               QStringLiteral("SetStatusText"));
            call << QStringLiteral("10.5, 20.5\tРедактируется: нет");
            if (held)
                GisWaitGate::BeginWait();
            QDBusPendingCall pending = client.asyncCall(call);
            const QDeadlineTimer answering(30000);
            // The wait ends once the call has come and is held at the gate.
            while (held && !answering.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                GisWaitGate::EndWait();
                if (GisWaitGate::Holds())
                    break;
                GisWaitGate::BeginWait();
            }
            if (GisWaitGate::Waiting())
                GisWaitGate::EndWait();
            EXPECT_TRUE(window.Calls.isEmpty() || !held);
            while (!pending.isFinished() && !answering.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            ASSERT_TRUE(pending.isFinished());
            const QDBusMessage reply = pending.reply();
            EXPECT_EQ(reply.type(), c.Answer) << reply.errorMessage().toStdString();
            if (c.Answer == QDBusMessage::ErrorMessage) {
                EXPECT_EQ(reply.errorName(), AutomationBus::FailedError);
                EXPECT_EQ(reply.errorMessage(), QString::fromUtf8(c.Error));
            }
            // The step ran up to where it stopped.
            EXPECT_EQ(window.Calls, (QStringList{QStringLiteral("EnableCreationActions(false)"),
                                                 QStringLiteral("TrackRotation(false)")}));
        }
        MapInfoApp = nullptr;
        MBVars = nullptr;
    }
    QDBusConnection::disconnectFromPeer(name);
}

} // namespace
