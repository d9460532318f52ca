// A section's nodes handed to gis-session as numbers over its private connection: stored as the
// nodes' texts stored them, and refused whole when the array is not what it says it is.

#include "gislink/MapBasicText.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/dbus/GisBusNames.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "platform/gis/dbus/GisPeerWire.h"

#include "tests/common/RingCases.h"
#include "tests/common/SessionArrays.h"
#include "tests/platform_gis_session/BareSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace session_nodes_test {

using RingCases::Ring;
using RingCases::TObjectCase;
using RingCases::TSection;

// Sends the same map objects down two roads, as texts in globals followed by posted verbs and as
// arrays of doubles, and compares the MIF files the session exports. The fixture binds one program
// and its array interface, and the road taken is chosen in Build, which names the target through
// globals shared by both. Calls made inside a TGisDeferred step must be closed by Done before a
// table is exported. The refusal test goes round the array interface and writes batch messages by
// hand, so that a block's count and its length can disagree; it then reads the tables through the
// ordinary session.
QByteArray FileBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// The two tables get the same column, since their exports are compared byte for byte and a
// differing header would fail the test as surely as a differing node. The pointers are copied from
// a local of SetUp, so what they point at has to outlive it.
class SessionNodes : public BareSessionTest {
protected:
    void SetUp() override {
        BareSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        TSessionArrays bound;
        // Turns a failed assertion inside Bind into a return from here; otherwise the pointers
        // below would be taken from a half-bound object.
        ASSERT_NO_FATAL_FAILURE(bound.Bind(*gis, false));
        program = bound.Program;
        arrays = bound.Nodes;
        ASSERT_TRUE(dir.isValid());
        for (const char* table : {"TextPath", "Arrays"})
            TSessionArrays::CreateMapped(*gis, QLatin1String(table), QStringLiteral("N Integer"));
    }

    // The case's object in a new row of Table: node by node as texts, or by sections as numbers.
    void Build(const QString& Table, const TObjectCase& Case, bool Numbers) {
        IMBGlobals& vars = program->MBGlobals();
        gis->Do(QStringLiteral("Insert Into %1 (N) Values (1)").arg(Table));
        vars.SetGlobal(QStringLiteral("CurrentTable"), Table);
        // Asked after the insert, the row count is the new row's number: 1 in an empty table, 2
        // for the next case. Asked before it, the object would go to the row before.
        vars.SetGlobal(QStringLiteral("CurrentObject"), gis->Eval(QStringLiteral("TableInfo(%1, 8)").arg(Table)));
        GisPostVerb(*program, QString::fromUtf8(Case.Create));
        for (const TSection& s : Case.Sections) {
            if (Numbers) {
                // XY holds x and y in turn, so six doubles are three nodes, numbered from First.
                arrays->AddNodes(s.Polygon, s.First, s.XY.data(), s.XY.size() / 2);
                continue;
            }
            // Set once for the section; the points added below go to it until the next section
            // changes it.
            vars.SetGlobal(QStringLiteral("CurrentPolygon"), QString::number(s.Polygon));
            // Gives the nodes the numbers the array road gives them: with First 1, i = 2 reads
            // XY[4] and XY[5] and becomes node 3.
            for (size_t i = 0; i < s.XY.size() / 2; ++i) {
                vars.SetGlobal(QStringLiteral("CurrentPoint"), QString::number(s.First + int(i)));
                // The exports can match only if the text reads back as the very double the array
                // carries.
                vars.SetGlobal(QStringLiteral("CoordsOfPointX"), ExponentText(s.XY[2 * i]));
                vars.SetGlobal(QStringLiteral("CoordsOfPointY"), ExponentText(s.XY[2 * i + 1]));
                GisPostVerb(*program, QStringLiteral("Add Point"));
            }
        }
        // Both roads share the create and update verbs, so a difference in the files comes from
        // how the nodes were handed over.
        GisPostVerb(*program, QStringLiteral("Update Object"));
    }

    // The table as Export writes it: every coordinate with all the digits its double holds.
    QByteArray Exported(const QString& Table) {
        // Overwrite lets a table be exported again to the same path.
        const QString path = dir.filePath(Table + QStringLiteral(".mif"));
        gis->Do(QStringLiteral("Export %1 Into \"%2\" Type \"MIF\" Overwrite").arg(Table, path));
        return FileBytes(path);
    }

    // A raw call on the private connection: the op, program 0, then what Rest writes.
    QDBusMessage PeerCall(const std::function<void(GisPeer::Writer&)>& Rest) {
        QByteArray bytes;
        GisPeer::Writer out(bytes);
        out.Byte(std::uint8_t(GisPeer::Op::Batch));
        out.Int(0);
        Rest(out);
        // A peer connection has no bus behind it, hence the empty service name. The bytes go into
        // the message only after Rest has written them.
        QDBusMessage call =
            QDBusMessage::createMethodCall(QString(), QStringLiteral("/"), QString(), QStringLiteral("Call"));
        call << bytes;
        // A call with no answer within 20 seconds also comes back as an error message, so a test
        // of a refusal has to look at the error's name as well.
        return peer.call(call, QDBus::Block, 20000);
    }

    IMapBasicApplication* program = nullptr;
    IGisNodeArrays* arrays = nullptr;
    QTemporaryDir dir;
    // QDBusConnection has no default constructor; an empty name gives one that is not connected
    // until the refusal test assigns its own.
    QDBusConnection peer{QString()};
};

TEST_F(SessionNodes, NodesAsNumbersStoreWhatTheirTextsStored) {
    if (HasFatalFailure())
        return;
    const std::vector<TObjectCase> cases = RingCases::ObjectCases();
    {
        TGisDeferred step(*gis);
        for (const TObjectCase& c : cases) {
            // The roads take turns within one step, so row k of either table holds the same case.
            Build(QStringLiteral("TextPath"), c, false);
            Build(QStringLiteral("Arrays"), c, true);
        }
        step.Done();
    }
    // Outside a step the call waits for its answer, and stores alike.
    Build(QStringLiteral("TextPath"), cases[3], false);
    Build(QStringLiteral("Arrays"), cases[3], true);
    const QByteArray text = Exported(QStringLiteral("TextPath"));
    // Two missing files, or two without regions, would compare equal below; this asks for a region
    // of one section with 10000 nodes first.
    EXPECT_TRUE(text.contains("Region  1\n  10000\n")) << text.left(400).constData();
    EXPECT_EQ(text, Exported(QStringLiteral("Arrays")));
}

TEST_F(SessionNodes, PointObjectsAtNumbersAreThoseTheirTextsMake) {
    if (HasFatalFailure())
        return;
    gis->Do(QStringLiteral("Create Table Pts (N Integer)"));
    gis->Do(QStringLiteral("Create Map For Pts CoordSys NonEarth Units \"m\" Bounds (-5000000, -5000000) "
                           "(15000000, 15000000)"));
    const std::vector<double> values = Ring(200, 12);
    IMBGlobals& vars = program->MBGlobals();
    {
        TGisDeferred step(*gis);
        for (size_t i = 0; i < values.size(); i += 2) {
            gis->Do(QStringLiteral("Insert Into Pts (N) Values (1)"));
            gis->Do(QStringLiteral("Insert Into Pts (N) Values (2)"));
            // i moves by two, as do the rows: i = 0 fills rows 1 and 2, i = 2 rows 3 and 4. The
            // odd row is made by texts, the even one by numbers.
            const int row = int(i) + 1;
            vars.SetGlobal(QStringLiteral("CurrentPointTable"), QStringLiteral("Pts"));
            vars.SetGlobal(QStringLiteral("CurrentPointObject"), QString::number(row));
            vars.SetGlobal(QStringLiteral("CoordsOfPointX"), ExponentText(values[i]));
            vars.SetGlobal(QStringLiteral("CoordsOfPointY"), ExponentText(values[i + 1]));
            GisPostVerb(*program, QStringLiteral("UpdatePointObject"));
            arrays->SetPointObject(QStringLiteral("Pts"), row + 1, values[i], values[i + 1]);
        }
        step.Done();
    }
    const QList<QByteArray> lines = Exported(QStringLiteral("Pts")).split('\n');
    QList<QByteArray> points;
    for (const QByteArray& line : lines)
        if (line.startsWith("Point "))
            points << line;
    // One x, y pair makes two points, so there are as many points as values. The loop reads k + 1
    // and must not run on an odd count.
    ASSERT_EQ(points.size(), qsizetype(values.size()));
    for (qsizetype k = 0; k < points.size(); k += 2)
        EXPECT_EQ(points[k], points[k + 1]) << k;
    // The globals are left as the text path left them.
    EXPECT_EQ(vars.GetGlobal(QStringLiteral("CurrentPointObject")), QString::number(values.size() - 1));
}

TEST_F(SessionNodes, AnArrayNotAsItSaysIsRefusedAndNothingOfItsCallRuns) {
    if (HasFatalFailure())
        return;
    peer = PrivatePeer(QStringLiteral("nodes-peer"));
    ASSERT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double three[] = {10, 10, 20, 10, 20, 20};
    // A batch: a row and its object started, then one section item as Block gives it.
    const auto batch = [&](quint32 Round, const QByteArray& Block, const QString& Second) {
        // The items are counted from 0: insert, global, verb, a good section 1, and last the block
        // under test, at index 4.
        return PeerCall([&](GisPeer::Writer& out) {
            out.UInt(Round);
            out.UInt(5);
            out.Byte(0);
            out.Int(0);
            out.Text(QStringLiteral("Insert Into Arrays (N) Values (%1)").arg(Round));
            out.Text(QString());
            out.Byte(1);
            out.Int(1);
            out.Text(QStringLiteral("CurrentTable"));
            out.Text(QStringLiteral("Arrays"));
            out.Byte(2);
            out.Int(1);
            out.Text(QStringLiteral("Create Region WithOut Style"));
            out.Text(QString());
            out.Byte(GisPeer::kNodesItem);
            out.Int(1);
            out.Bytes(GisPeer::NodesBlock(1, 1, three, 3));
            out.Text(QString());
            out.Byte(GisPeer::kNodesItem);
            out.Int(1);
            out.Bytes(Block);
            out.Text(Second);
        });
    };
    // Three nodes take 48 bytes of coordinates; this leaves 40.
    QByteArray shortOfItsCount = GisPeer::NodesBlock(2, 1, three, 3);
    shortOfItsCount.chop(8);
    // Room for three nodes under a count of two.
    QByteArray longerThanItsCount = GisPeer::NodesBlock(2, 1, three, 2);
    longerThanItsCount.append(QByteArray(16, '\0'));
    QByteArray countPastTheCall = GisPeer::NodesBlock(2, 1, three, 0);
    const quint32 huge = 0x10000000u;
    // The count sits after two four-byte numbers. 0x10000000 nodes of 16 bytes are 2^32 bytes,
    // which in 32 bits wraps to 0, just the length of the coordinates present.
    std::memcpy(countPastTheCall.data() + 8, &huge, 4);
    // Wrong shapes: nothing of the call runs, not even the row before the item.
    const std::vector<std::pair<const char*, QByteArray>> shapes = {
        {"a block short of its count", shortOfItsCount},
        {"a block longer than its count", longerThanItsCount},
        {"a count past the call", countPastTheCall},
        {"no head", QByteArray(7, '\1')},
    };
    quint32 round = 100;
    for (const auto& [what, block] : shapes) {
        SCOPED_TRACE(what);
        const QDBusMessage reply = batch(++round, block, QString());
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    {
        SCOPED_TRACE("a second text after the block");
        // The block itself is good here, so only the text that should be empty can cause the
        // refusal.
        const QDBusMessage reply = batch(++round, GisPeer::NodesBlock(2, 1, three, 3), QStringLiteral("x"));
        EXPECT_EQ(reply.errorName(), QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    for (const qsizetype length : {GisPeer::kPointBlock - 1, GisPeer::kPointBlock + 1}) {
        SCOPED_TRACE(length);
        const QDBusMessage reply = PeerCall([&](GisPeer::Writer& out) {
            out.UInt(++round);
            out.UInt(2);
            out.Byte(0);
            out.Int(0);
            out.Text(QStringLiteral("Insert Into Arrays (N) Values (1)"));
            out.Text(QString());
            out.Byte(GisPeer::kPointItem);
            out.Int(1);
            out.Text(QStringLiteral("Arrays"));
            // leftJustified with truncation cuts the block to one byte less or pads it with a zero
            // to one more.
            out.Bytes(GisPeer::PointBlock(1, 1, 1).leftJustified(length, '\0', true));
        });
        EXPECT_EQ(reply.errorName(), QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    // Each of the seven calls above began with a good insert, so a single row here would mean that
    // a refused call had partly run.
    EXPECT_EQ(gis->Eval(QStringLiteral("TableInfo(Arrays, 8)")), QStringLiteral("0"));

    // Well shaped, with values that are no coordinates: the item is refused by its index, the
    // section before it stays as it was.
    const double withNan[] = {1, 2, nan, 4};
    // The bad number is in the second node, so a block stored node by node would leave its first
    // node behind and show in the export.
    const double withInf[] = {1, 2, 3, -inf};
    const std::vector<std::pair<const char*, QByteArray>> values = {
        {"NaN", GisPeer::NodesBlock(2, 1, withNan, 2)},
        {"infinity", GisPeer::NodesBlock(2, 1, withInf, 2)},
        {"section 0", GisPeer::NodesBlock(0, 1, three, 3)},
        {"a section past the next", GisPeer::NodesBlock(3, 1, three, 3)},
        {"node 0", GisPeer::NodesBlock(2, 0, three, 3)},
    };
    for (const auto& [what, block] : values) {
        SCOPED_TRACE(what);
        const QDBusMessage reply = batch(++round, block, QString());
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // The call itself is answered normally: items 0 to 3 ran, and the reply names item 4 with
        // a message.
        EXPECT_EQ(reply.arguments().value(0).toInt(), 4);
        EXPECT_FALSE(reply.arguments().value(1).toByteArray().isEmpty());
        IMBGlobals& vars = program->MBGlobals();
        // The batch started an object but did not finish it. Its row is the last one, so the row
        // count names it: 1 in the first turn, 5 in the last.
        vars.SetGlobal(QStringLiteral("CurrentObject"), gis->Eval(QStringLiteral("TableInfo(Arrays, 8)")));
        program->SendVerb(QStringLiteral("Update Object"));
    }
    QDBusConnection::disconnectFromPeer(QStringLiteral("nodes-peer"));
    // Each row holds the one section of three nodes given before the refused one.
    QByteArray expected;
    for (size_t i = 0; i < values.size(); ++i)
        expected += "Region  1\n  3\n10 10\n20 10\n20 20\n";
    QByteArray regions;
    const QByteArray mif = Exported(QStringLiteral("Arrays"));
    // Takes each region up to its Pen line, which leaves the style out of the comparison.
    for (qsizetype at = mif.indexOf("Region"); at >= 0; at = mif.indexOf("Region", at + 1))
        regions += mif.mid(at, mif.indexOf("    Pen", at) - at);
    EXPECT_EQ(regions, expected) << mif.constData();
}

} // namespace session_nodes_test
