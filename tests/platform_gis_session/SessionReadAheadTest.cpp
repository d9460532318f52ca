// A table read ahead by gis-session at a program's word: opened as its files are when it is opened.

#include "platform/gis/GisDeferred.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "tests/platform_gis_session/BareSession.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace session_read_ahead_test {

class SessionReadAhead : public BareSessionTest {
protected:
    QString OpenedName(IGisApplication& Gis) {
        Gis.Do(QStringLiteral("Open Table \"%1\" As R").arg(path));
        Gis.Do(QStringLiteral("Fetch First From R"));
        const QString name = Gis.Eval(QStringLiteral("R.Name")).trimmed();
        Gis.Do(QStringLiteral("Close Table R"));
        return name;
    }
    QString Refusal(IGisApplication& Gis, const QString& Statement) {
        try {
            Gis.Do(Statement);
        } catch (const EGisRefused& e) {
            return e.Message();
        }
        return {};
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("t.tab"));
};

// Read ahead over the private connection, the table opens as written; the .dat written over by
// another program after the word (before or after the read, as it happens), with what it holds
// then; a file not there is refused as without the word. On the session bus, which carries no
// such word, it is passed over.
TEST_F(SessionReadAhead, ATableReadAheadOpensAsItsFilesAreThen) {
    if (HasFatalFailure())
        return;
    gis->Do(QStringLiteral("Create Table T (Name Char(10)) File \"%1\"").arg(path));
    gis->Do(QStringLiteral("Insert Into T (Name) Values (\"Old\")"));
    gis->Do(QStringLiteral("Commit Table T"));
    gis->Do(QStringLiteral("Close Table T"));

    gis->ReadTableAhead(path);
    EXPECT_EQ(OpenedName(*gis), QStringLiteral("Old"));

    gis->ReadTableAhead(path);
    {
        const QString dat = dir.filePath(QStringLiteral("t.dat"));
        QFile f(dat);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        const qsizetype at = bytes.indexOf("Old");
        ASSERT_GE(at, 0);
        bytes.replace(at, 3, "New");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    EXPECT_EQ(OpenedName(*gis), QStringLiteral("New"));

    const QString none = QStringLiteral("Open Table \"%1\"").arg(dir.filePath(QStringLiteral("none.tab")));
    const QString refused = Refusal(*gis, none);
    ASSERT_FALSE(refused.isEmpty());
    gis->ReadTableAhead(dir.filePath(QStringLiteral("none.tab")));
    EXPECT_EQ(Refusal(*gis, none), refused);
    gis->DropTablesAhead();

    // Asked in a step that goes on, the word leaves at once, with the statements before it.
    {
        TGisDeferred step(*gis);
        gis->Do(QStringLiteral("Open Table \"%1\" As R").arg(path));
        const qint64 sent = gis->Stats().Messages;
        gis->ReadTableAhead(dir.filePath(QStringLiteral("none.tab")));
        EXPECT_EQ(gis->Stats().Messages, sent + 1);
        gis->Do(QStringLiteral("Close Table R"));
        step.Done();
    }

    const std::unique_ptr<GisBusProxy> bus =
        GisBusProxy::Bind(QStringLiteral("MapInfo.Application"), QDBusConnection::sessionBus(), false);
    ASSERT_TRUE(bus);
    ASSERT_FALSE(bus->Private());
    TGisDeferred deferred(*bus);
    bus->ReadTableAhead(path);
    bus->DropTablesAhead();
    deferred.Done();
    EXPECT_EQ(OpenedName(*bus), QStringLiteral("New"));
}

} // namespace session_read_ahead_test
