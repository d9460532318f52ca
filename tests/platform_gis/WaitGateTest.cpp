// Handlers that may call the GIS wait at the gate while a call waits: they run after the wait in the
// order they came, a handler that comes while the held ones drain goes behind them, and one that
// throws does not keep the rest from running.
#include "platform/gis/dbus/GisWaitGate.h"

#include <QCoreApplication>
#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Delivers the posted turns until none is left; what a handler throws is caught and counted.
int Drain() {
    int thrown = 0;
    for (int round = 0; round < 20; ++round) {
        try {
            QCoreApplication::sendPostedEvents();
        } catch (const std::exception&) {
            ++thrown;
        }
    }
    return thrown;
}

} // namespace

TEST(GisWaitGate, HeldHandlersRunInTheirOrderAfterTheWait) {
    QStringList ran;
    GisWaitGate::BeginWait();
    GisWaitGate::Run([&] {
        ran << QStringLiteral("a");
        // Comes while the held ones drain: behind them.
        GisWaitGate::Run([&] { ran << QStringLiteral("d"); });
    });
    GisWaitGate::Run([&] { ran << QStringLiteral("b"); });
    // A nested wait ends first: still held.
    GisWaitGate::BeginWait();
    GisWaitGate::EndWait();
    Drain();
    EXPECT_TRUE(ran.isEmpty());
    GisWaitGate::EndWait();
    // After the wait, before the turn is delivered: behind the held ones too.
    GisWaitGate::Run([&] { ran << QStringLiteral("c"); });
    EXPECT_TRUE(ran.isEmpty());
    Drain();
    EXPECT_EQ(ran.join(QLatin1Char(' ')), QStringLiteral("a b c d"));
    EXPECT_FALSE(GisWaitGate::Holds());
    // No wait and nothing held: at once.
    GisWaitGate::Run([&] { ran << QStringLiteral("e"); });
    EXPECT_EQ(ran.size(), 5);
}

TEST(GisWaitGate, AHeldHandlerThatThrowsLeavesTheRestToRun) {
    QStringList ran;
    GisWaitGate::BeginWait();
    GisWaitGate::Run([&] { ran << QStringLiteral("a"); });
    GisWaitGate::Run([] { throw std::runtime_error("refused"); });
    GisWaitGate::Run([&] { ran << QStringLiteral("b"); });
    GisWaitGate::Run([] { throw std::runtime_error("refused again"); });
    GisWaitGate::Run([&] { ran << QStringLiteral("c"); });
    GisWaitGate::EndWait();
    EXPECT_EQ(Drain(), 2);
    EXPECT_EQ(ran.join(QLatin1Char(' ')), QStringLiteral("a b c"));
    EXPECT_FALSE(GisWaitGate::Holds());
}
