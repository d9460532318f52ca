// A row's values handed to gis-session as they are over its private connection: stored as the
// "Insert Into" statement's literals stored them, refused by the statement's name in a step, and
// a values block not as it says refused whole.

#include "gislink/MapBasicText.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/dbus/GisBusNames.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "platform/gis/dbus/GisPeerWire.h"
#include "tests/platform_gis_session/BareSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace session_value_rows_test {

// Builds twin tables, ByText and ByValues, in a bare session before each test and checks what rows
// sent as typed values do to them. The first test feeds both tables the same rows, one by
// statement text and the other by values, then compares the bytes of their saved files. The second
// queues a bad row inside a deferred step and reads the exception and the row count. The third
// bypasses the proxy and writes raw batch messages over its own peer connection, so that it can
// send blocks the proxy's own calls would not build.
class SessionValueRows : public BareSessionTest {
protected:
    void SetUp() override {
        BareSessionTest::SetUp();
        // A fatal assertion in the base set-up returns only from that function, so it has to be
        // checked for here before gis is used.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(gis->TakesValueRows());
        // Both tables get the same columns in the same order; otherwise their files could not be
        // compared byte for byte.
        for (const char* table : {"ByText", "ByValues"})
            gis->Do(QStringLiteral("Create Table %1 (Номер Char(15), X Float, Y Float, Mt Float, Закреп Char(254))")
                        .arg(QLatin1String(table)));
    }
    // The table's rows as its file holds them: the numbers as their doubles' bytes.
    QByteArray Saved(const QString& Table) {
        // A file that cannot be opened yields the 9 bytes "(missing)", so two failed saves would
        // compare equal. The size check in the test rules that out.
        const QString path = dir.filePath(Table + QStringLiteral(".tab"));
        gis->Do(QStringLiteral("Commit Table %1 As \"%2\"").arg(Table, path));
        QFile dat(dir.filePath(Table + QStringLiteral(".dat")));
        return dat.open(QIODevice::ReadOnly) ? dat.readAll() : QByteArray("(missing)");
    }

    QTemporaryDir dir;
};

TEST_F(SessionValueRows, RowsAsValuesStoreWhatTheStatementsStored) {
    if (HasFatalFailure())
        return;
    const QStringList columns = {QStringLiteral("Номер"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Mt"),
                                 QStringLiteral("Закреп")};
    // Mt is the column left out; the values passed with this list must follow its order.
    const QStringList fewer = {QStringLiteral("Закреп"), QStringLiteral("X"), QStringLiteral("Номер"), QStringLiteral("Y")};
    // The fixed seed gives the same rows on every run.
    QRandomGenerator random(1997);
    const auto row = [&](int k, bool wait) {
        const double x = ExponentValue(random.bounded(20000000.0) - 5000000.0);
        const double y = ExponentValue(-random.generateDouble() * 1e-7);
        // Row 7 gets н"7" as its number: the statement carries it as н""7"", while the value is
        // passed with its quotes undoubled.
        const QString number = k % 7 == 0 ? QStringLiteral("н\"%1\"").arg(k) : QString::number(k);
        const QString monument = k % 3 == 0 ? QString() : QStringLiteral("Закреплено «%1»").arg(k);
        QString quotedNumber = number, quotedMonument = monument;
        quotedNumber.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        // Now and then the columns in another order and one left out, so that the columns change
        // within a message and a column given nothing gets what the statement gives it.
        const bool other = k % 11 == 0;
        // The placeholders go by number, not by place: %4 is the monument even though it stands
        // first. One arg call with all four texts fills them in a single pass, so a text put in is
        // not searched for placeholders again.
        if (other)
            gis->Do(QStringLiteral("Insert Into ByText (Закреп,X,Номер,Y) Values (\"%4\",%2,\"%1\",%3)")
                        .arg(quotedNumber, ExponentText(x), ExponentText(y), quotedMonument));
        else
            gis->Do(QStringLiteral("Insert Into ByText (Номер,X,Y,Mt,Закреп) Values (\"%1\",%2,%3,0.1,\"%4\")")
                        .arg(quotedNumber, ExponentText(x), ExponentText(y), quotedMonument));
        const std::vector<GisGivenValue> values = {GisGivenValue::Of(number), GisGivenValue::Of(x), GisGivenValue::Of(y),
                                                   GisGivenValue::Of(0.1), GisGivenValue::Of(monument)};
        // Indices 4, 1, 0, 2 pick monument, x, number and y, matching the shorter column list;
        // index 3, the 0.1 for Mt, is dropped.
        if (other)
            gis->InsertValues(QStringLiteral("ByValues"), fewer, std::vector{values[4], values[1], values[0], values[2]});
        else
            gis->InsertValues(QStringLiteral("ByValues"), columns, values);
        // Each call adds one row and k starts at 1, so the row count must equal k.
        if (wait) {
            EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(ByValues, 8)")), QString::number(k));
        }
    };
    int k = 0;
    {
        // Several messages' worth in one step, sent on without waiting.
        TGisDeferred step(*gis);
        while (k < 3000)
            row(++k, false);
        step.Done();
    }
    // Outside a step each call waits for its answer.
    while (k < 3010)
        row(++k, true);
    const QByteArray text = Saved(QStringLiteral("ByText"));
    // Three Float columns of 8 bytes in 3010 rows make 72240 bytes, the least a full file can
    // exceed.
    EXPECT_GT(text.size(), k * 8 * 3);
    EXPECT_EQ(text, Saved(QStringLiteral("ByValues")));
}

TEST_F(SessionValueRows, ARefusalInAStepNamesTheInsertAndWhatFollowsIsNotDone) {
    if (HasFatalFailure())
        return;
    // Sixteen characters, one more than Char(15) takes.
    const std::vector<GisGivenValue> tooLong = {GisGivenValue::Of(QStringLiteral("1234567890123456"))};
    std::string refusal;
    try {
        // The step lives inside the try block, so it is already destroyed when the handler runs
        // and the later Eval is outside it.
        TGisDeferred step(*gis);
        gis->InsertValues(QStringLiteral("ByValues"), {QStringLiteral("X")}, std::vector{GisGivenValue::Of(1.5)});
        gis->InsertValues(QStringLiteral("ByValues"), {QStringLiteral("Номер")}, tooLong);
        gis->Do(QStringLiteral("Insert Into ByValues (X) Values (3)"));
        step.Done();
    } catch (const EGisRefused& e) {
        refusal = e.Message().toStdString();
    }
    EXPECT_NE(refusal.find("Insert Into ByValues (Номер) Values"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("запись 2"), std::string::npos) << refusal;
    // The one row is the 1.5 queued before the refusal: it stays, and the insert of 3 queued after
    // it never ran.
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(ByValues, 8)")), QStringLiteral("1"));
}

TEST_F(SessionValueRows, AValuesBlockNotAsItSaysIsRefusedAndNothingOfItsCallRuns) {
    if (HasFatalFailure())
        return;
    QDBusConnection peer = PrivatePeer(QStringLiteral("values-peer"));
    ASSERT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();
    const std::vector<GisGivenValue> two = {GisGivenValue::Of(QStringLiteral("7")), GisGivenValue::Of(2.5)};
    const QStringList names = {QStringLiteral("Номер"), QStringLiteral("X")};
    // Only a pointer to the values is passed, so there must be at least as many of them as names.
    const QByteArray good = GisPeer::ValuesBlock(names, two.data());
    QByteArray shortOfItsCount = good;
    shortOfItsCount.chop(1);
    QByteArray longerThanItsCount = good + QByteArray(1, '\0');
    QByteArray badTag = good;
    // The last value is a double of 8 bytes, so its tag is the ninth byte from the end. This holds
    // only while the number stays last in the list.
    badTag[badTag.size() - 9] = '\2';
    QByteArray countPastTheBlock = good;
    // The count fills the first four bytes; this one claims 268435456 values in a block that holds
    // two.
    const quint32 huge = 0x10000000u;
    std::memcpy(countPastTheBlock.data(), &huge, 4);
    const std::vector<std::pair<const char*, QByteArray>> shapes = {
        {"a block short of its count", shortOfItsCount},
        {"a block longer than its count", longerThanItsCount},
        {"a tag that is neither", badTag},
        {"a count past the block", countPastTheBlock},
        {"no count", QByteArray(3, '\0')},
    };
    // Raised before use, so the first call is round 101 and no two calls share a number.
    quint32 round = 100;
    const auto call = [&](const QByteArray& Block) {
        QByteArray bytes;
        GisPeer::Writer out(bytes);
        out.Byte(std::uint8_t(GisPeer::Op::Batch));
        out.Int(0);
        out.UInt(++round);
        // Two items follow: a valid statement, then the block under test. The statement comes
        // first so that running any part of a refused call would leave a row behind.
        out.UInt(2);
        out.Byte(0);
        out.Int(0);
        out.Text(QStringLiteral("Insert Into ByValues (X) Values (1)"));
        out.Text(QString());
        out.Byte(GisPeer::kValuesItem);
        out.Int(0);
        out.Text(QStringLiteral("ByValues"));
        out.Bytes(Block);
        // A peer connection has no bus daemon to route by name, so the service is left empty.
        QDBusMessage message =
            QDBusMessage::createMethodCall(QString(), QStringLiteral("/"), QString(), QStringLiteral("Call"));
        message << bytes;
        return peer.call(message, QDBus::Block, 20000);
    };
    for (const auto& [what, block] : shapes) {
        SCOPED_TRACE(what);
        const QDBusMessage reply = call(block);
        EXPECT_EQ(reply.errorName(), QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    // Five refused calls each began with a valid insert, and none of those inserts left a row.
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(ByValues, 8)")), QStringLiteral("0"));
    // The same call well shaped runs both rows.
    const QDBusMessage reply = call(good);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    QDBusConnection::disconnectFromPeer(QStringLiteral("values-peer"));
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(ByValues, 8)")), QStringLiteral("2"));
    // The last row must be the one from the block, 7 and 2.5, which also shows that the items ran
    // in the order sent.
    gis->Do(QStringLiteral("Fetch Last From ByValues"));
    EXPECT_EQ(gis->Eval(QStringLiteral("ByValues.X")), QStringLiteral("2.5"));
    EXPECT_EQ(gis->Eval(QStringLiteral("ByValues.Номер")), QStringLiteral("7"));
}

} // namespace session_value_rows_test
