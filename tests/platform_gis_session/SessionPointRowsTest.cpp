// A point's row and its point object handed to gis-session in one call over its private
// connection: stored as the row's values and the point set apart stored them, refused as those
// two are refused and in their order, and a call not as it says refused whole.

#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisPointRows.h"
#include "platform/gis/dbus/GisBusNames.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "platform/gis/dbus/GisPeerWire.h"
#include "tests/common/SessionArrays.h"
#include "tests/platform_gis_session/BareSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace session_point_rows_test {

QByteArray FileBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

const QStringList kColumns = {QStringLiteral("Номер"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Mt"),
                              QStringLiteral("Закреп")};
const QStringList kOtherColumns = {QStringLiteral("N"), QStringLiteral("X")};

class SessionPointRows : public BareSessionTest {
protected:
    void SetUp() override {
        BareSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        TSessionArrays bound;
        ASSERT_NO_FATAL_FAILURE(bound.Bind(*gis, true));
        program = bound.Program;
        arrays = bound.Nodes;
        rows = bound.Rows;
        ASSERT_TRUE(dir.isValid());
        for (const char* table : {"Apart", "Together"})
            TSessionArrays::CreateMapped(
                *gis, QLatin1String(table),
                QStringLiteral("Номер Char(15), X Float, Y Float, Mt Float, Закреп Char(254)"));
        for (const char* table : {"OtherApart", "OtherTogether"})
            TSessionArrays::CreateMapped(*gis, QLatin1String(table), QStringLiteral("N Char(10), X Float"));
    }
    // A row and its point: apart (the values, then the point) or in one call.
    void Add(bool Together, const QString& Table, const QStringList& Columns, const std::vector<GisGivenValue>& Values,
             int Row, double X, double Y) {
        if (Together) {
            rows->InsertPointRow(Table, Columns, Values, Row, X, Y);
            return;
        }
        gis->InsertValues(Table, Columns, Values);
        arrays->SetPointObject(Table, Row, X, Y);
    }
    // The table's rows as its file holds them (numbers as their doubles' bytes), and its points
    // as Export writes them, every digit of each double.
    QByteArray Saved(const QString& Table) {
        gis->Do(QStringLiteral("Commit Table %1 As \"%2\"").arg(Table, dir.filePath(Table + QStringLiteral(".tab"))));
        const QString mif = dir.filePath(Table + QStringLiteral(".mif"));
        gis->Do(QStringLiteral("Export %1 Into \"%2\" Type \"MIF\" Overwrite").arg(Table, mif));
        return FileBytes(dir.filePath(Table + QStringLiteral(".dat"))) + "\n--\n" + FileBytes(mif);
    }
    // The refusal the calls of Step raise in a step, or "" when none.
    std::string Refusal(const std::function<void()>& Step) {
        try {
            TGisDeferred step(*gis);
            Step();
            step.Done();
        } catch (const EGisRefused& e) {
            return e.Message().toStdString();
        }
        return {};
    }
    QString Count(const QString& Table) { return gis->Eval(QStringLiteral("TableInfo(%1, 8)").arg(Table)); }

    IMapBasicApplication* program = nullptr;
    IGisNodeArrays* arrays = nullptr;
    IGisPointRows* rows = nullptr;
    QTemporaryDir dir;
};

TEST_F(SessionPointRows, OneCallStoresWhatTheRowAndItsPointStoredApart) {
    if (HasFatalFailure())
        return;
    QRandomGenerator random(2026);
    int rowsOf[2] = {}, otherRowsOf[2] = {};
    const auto add = [&](int k) {
        // Doubles of every digit, a negative zero, texts of other letters, quotes and none.
        const double x = k == 5 ? -0.0 : random.generateDouble() * 2e7 - 5e6;
        const double y = -random.generateDouble() * 1e-7;
        const QString number = k % 7 == 0 ? QStringLiteral("н\"%1\"").arg(k) : QString::number(k);
        const QString monument = k % 3 == 0 ? QString() : QStringLiteral("Закреплено «%1»").arg(k);
        const std::vector<GisGivenValue> values = {GisGivenValue::Of(number), GisGivenValue::Of(x),
                                                   GisGivenValue::Of(y), GisGivenValue::Of(0.1 * k),
                                                   GisGivenValue::Of(monument)};
        // Now and then a row of another table and columns between them, so the columns change
        // within a message.
        const bool other = k % 13 == 0;
        for (const bool together : {false, true}) {
            if (other)
                Add(together, together ? QStringLiteral("OtherTogether") : QStringLiteral("OtherApart"), kOtherColumns,
                    {GisGivenValue::Of(number), GisGivenValue::Of(x)}, ++otherRowsOf[together], y, x);
            else
                Add(together, together ? QStringLiteral("Together") : QStringLiteral("Apart"), kColumns, values,
                    ++rowsOf[together], x, y);
        }
    };
    int k = 0;
    {
        // Several messages' worth in one step, sent on without waiting.
        TGisDeferred step(*gis);
        while (k < 3000)
            add(++k);
        step.Done();
    }
    // Outside a step each call waits for its answer.
    while (k < 3010)
        add(++k);
    EXPECT_EQ(Count(QStringLiteral("Together")), QString::number(rowsOf[1]));
    const QByteArray apart = Saved(QStringLiteral("Apart"));
    EXPECT_GT(apart.size(), rowsOf[0] * 8 * 3);
    EXPECT_EQ(apart, Saved(QStringLiteral("Together")));
    EXPECT_EQ(Saved(QStringLiteral("OtherApart")), Saved(QStringLiteral("OtherTogether")));
}

// Each refusal the two calls apart make, made by the one call in the same words, naming the same
// call; the row before in the step stays, nothing after the refused call is done, and a row whose
// point is refused stays as the apart insert leaves it.
TEST_F(SessionPointRows, RefusedAsTheTwoCallsApartAreInTheirOrder) {
    if (HasFatalFailure())
        return;
    const auto values = [](const QString& Number, double X) {
        return std::vector<GisGivenValue>{GisGivenValue::Of(Number), GisGivenValue::Of(X), GisGivenValue::Of(2.0),
                                          GisGivenValue::Of(0.1), GisGivenValue::Of(QString())};
    };
    struct TCase {
        const char* What;
        QString Table;
        QStringList Columns;
        std::vector<GisGivenValue> Values;
        int Row; // 0: the row the insert adds
        const char* Says;
        int Added; // rows the refused step leaves beyond the one before
    };
    const std::vector<TCase> cases = {
        {"a value too long for its column", QString(), kColumns, values(QStringLiteral("1234567890123456"), 1), 0,
         "Insert Into %1 (Номер,X,Y,Mt,Закреп) Values", 0},
        {"a column the table lacks", QString(), {QStringLiteral("Номер"), QStringLiteral("Нет")},
         {GisGivenValue::Of(QStringLiteral("1")), GisGivenValue::Of(1.0)}, 0, "Нет", 0},
        {"a table not open", QStringLiteral("Нигде"), kColumns, values(QStringLiteral("1"), 1), 0, "Нигде", 0},
        {"a point of a row not there", QString(), kColumns, values(QStringLiteral("1"), 1), 99, "SetPointObject(%1)", 1},
        {"a number not finite", QString(), kColumns, values(QStringLiteral("1"), std::numeric_limits<double>::infinity()),
         0, "X", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string said[2];
        int before[2] = {};
        for (const bool together : {false, true}) {
            const QString own = together ? QStringLiteral("Together") : QStringLiteral("Apart");
            const QString table = c.Table.isEmpty() ? own : c.Table;
            before[together] = Count(own).toInt();
            said[together] = Refusal([&] {
                Add(together, own, kColumns, values(QStringLiteral("0"), 0.5), before[together] + 1, 0.5, 2.0);
                Add(together, table, c.Columns, c.Values, c.Row ? c.Row : before[together] + 2, 1.0, 2.0);
                gis->Do(QStringLiteral("Insert Into %1 (Номер) Values (\"после\")").arg(own));
            });
            EXPECT_NE(said[together].find(QString::fromUtf8(c.Says).arg(table).toStdString()), std::string::npos)
                << said[together];
            EXPECT_EQ(Count(own).toInt(), before[together] + 1 + c.Added) << together;
        }
        EXPECT_FALSE(said[0].empty());
        EXPECT_EQ(said[1], QString::fromStdString(said[0])
                               .replace(QStringLiteral("Apart"), QStringLiteral("Together"))
                               .toStdString());
    }
}

// Written as the proxy writes them, then broken: a point row or a row of values alone with no
// columns before it in its message, values not one per column, a tag that is neither, bytes after
// the last value, a second text; a columns block short of its count. Nothing of such a call runs,
// not the row before it.
TEST_F(SessionPointRows, APointRowNotAsItSaysIsRefusedAndNothingOfItsCallRuns) {
    if (HasFatalFailure())
        return;
    QDBusConnection peer = PrivatePeer(QStringLiteral("point-rows-peer"));
    ASSERT_TRUE(peer.isConnected()) << peer.lastError().message().toStdString();
    const std::vector<GisGivenValue> two = {GisGivenValue::Of(QStringLiteral("7")), GisGivenValue::Of(2.5)};
    const QStringList names = {QStringLiteral("Номер"), QStringLiteral("X")};
    const auto columnsItem = [&](const QStringList& Names) {
        QByteArray item(GisPeer::ColumnsItemRoom(QStringLiteral("Together"), Names), Qt::Uninitialized);
        item.truncate(GisPeer::PutColumnsItem(item.data(), QStringLiteral("Together"), Names) - item.constData());
        return item;
    };
    const auto rowItem = [&](const std::vector<GisGivenValue>& Values) {
        QByteArray item(GisPeer::PointRowItemRoom(Values.data(), Values.size()), Qt::Uninitialized);
        item.truncate(GisPeer::PutPointRowItem(item.data(), 1, 2, 10.0, 20.0, Values.data(), Values.size()) -
                      item.constData());
        return item;
    };
    // The block's length sits after the kind and the position; the second text at the end.
    const auto grown = [](QByteArray Item, const QByteArray& More) {
        quint32 length = 0;
        std::memcpy(&length, Item.constData() + 5, 4);
        length += quint32(More.size());
        std::memcpy(Item.data() + 5, &length, 4);
        return Item.insert(Item.size() - 4, More);
    };
    const auto valuesItem = [&](const std::vector<GisGivenValue>& Values) {
        QByteArray item(GisPeer::RowItemRoom(Values.data(), Values.size()), Qt::Uninitialized);
        item.truncate(GisPeer::PutRowItem(item.data(), Values.data(), Values.size()) - item.constData());
        return item;
    };
    const QByteArray good = rowItem(two);
    const QByteArray goodValues = valuesItem(two);
    QByteArray valuesBadTag = goodValues;
    valuesBadTag[9 + 1 + 4 + 1] = '\2';
    QByteArray badTag = good;
    badTag[9 + GisPeer::kPointRowHead + 1 + 4 + 1] = '\2';
    QByteArray secondText = good;
    secondText.chop(4);
    secondText += QByteArray("\1\0\0\0x", 5);
    // Its count after the kind, the position, the table's name and the block's length.
    QByteArray shortColumns = columnsItem(names);
    shortColumns[1 + 4 + 4 + 8 + 4] = '\3';
    quint32 round = 300;
    const auto call = [&](const QList<QByteArray>& Items) {
        QByteArray bytes;
        GisPeer::Writer out(bytes);
        out.Byte(std::uint8_t(GisPeer::Op::Batch));
        out.Int(0);
        out.UInt(++round);
        out.UInt(quint32(Items.size()) + 1);
        out.Byte(0);
        out.Int(0);
        out.Text(QStringLiteral("Insert Into Together (X) Values (1)"));
        out.Text(QString());
        for (const QByteArray& item : Items)
            bytes += item;
        QDBusMessage message =
            QDBusMessage::createMethodCall(QString(), QStringLiteral("/"), QString(), QStringLiteral("Call"));
        message << bytes;
        return peer.call(message, QDBus::Block, 20000);
    };
    const std::vector<std::pair<const char*, QList<QByteArray>>> shapes = {
        {"no columns before it", {good}},
        {"fewer values than columns", {columnsItem(names), rowItem({two[0]})}},
        {"more values than columns", {columnsItem(names), rowItem({two[0], two[1], two[1]})}},
        {"a tag that is neither", {columnsItem(names), badTag}},
        {"bytes after the last value", {columnsItem(names), grown(good, QByteArray(1, '\0'))}},
        {"a second text", {columnsItem(names), secondText}},
        {"a columns block short of its count", {shortColumns, good}},
        {"values with no columns before them", {goodValues}},
        {"fewer values than columns alone", {columnsItem(names), valuesItem({two[0]})}},
        {"more values than columns alone", {columnsItem(names), valuesItem({two[0], two[1], two[1]})}},
        {"a tag that is neither alone", {columnsItem(names), valuesBadTag}},
        {"bytes after the last value alone", {columnsItem(names), grown(goodValues, QByteArray(1, '\0'))}},
        {"values after a columns block short of its count", {shortColumns, goodValues}},
    };
    for (const auto& [what, items] : shapes) {
        SCOPED_TRACE(what);
        const QDBusMessage reply = call(items);
        EXPECT_EQ(reply.errorName(), QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"));
    }
    EXPECT_EQ(Count(QStringLiteral("Together")), QStringLiteral("0"));
    // The same call well shaped runs the statement, the row (2) and its point, and a row of the
    // same columns alone (3).
    const QDBusMessage reply = call({columnsItem(names), good, goodValues});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    QDBusConnection::disconnectFromPeer(QStringLiteral("point-rows-peer"));
    EXPECT_EQ(Count(QStringLiteral("Together")), QStringLiteral("3"));
    for (const int row : {2, 3}) {
        SCOPED_TRACE(row);
        gis->Do(QStringLiteral("Fetch Rec %1 From Together").arg(row));
        EXPECT_EQ(gis->Eval(QStringLiteral("Together.X")), QStringLiteral("2.5"));
        EXPECT_EQ(gis->Eval(QStringLiteral("Together.Номер")), QStringLiteral("7"));
    }
    gis->Do(QStringLiteral("Fetch Rec 2 From Together"));
    EXPECT_EQ(gis->Eval(QStringLiteral("ObjectInfo(Together.Obj, 1)")), QStringLiteral("5")); // a point
}

} // namespace session_point_rows_test
