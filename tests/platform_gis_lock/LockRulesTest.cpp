// The rules of a table's files held by the lock beside them, two sessions in one process: a table
// another session has open is neither replaced, removed nor moved, and the refusal names it; a
// write waits a bounded time for another and is then refused in words with the table still edited;
// the lock file goes with the last session; a batch of commits answers every table committed and
// every one not; a full disk refuses Create Table at once, naming the file.
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisFilesInternal.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "tests/platform_gis/GisTestSupport.h"
#include "tests/common/LeanFork.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LockRulesTest {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QSet<int> GdalKeys(const QString& tab) {
    QSet<int> keys;
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDataset* ds = static_cast<GDALDataset*>(
        GDALOpenEx(QFile::encodeName(tab).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!ds || !ds->GetLayer(0)) {
        GDALClose(ds);
        return {-1};
    }
    OGRLayer* layer = ds->GetLayer(0);
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        keys.insert(f->GetFieldAsInteger("K"));
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    return keys;
}

QStringList Hidden(const QString& folder) {
    QStringList out;
    for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (f.startsWith(QLatin1Char('.')))
            out << f;
    return out;
}

class LockRules : public ::testing::Test {
protected:
    void SetUp() override {
        GDALAllRegister();
        ASSERT_TRUE(FDir.isValid());
        tab = FDir.filePath(QStringLiteral("Участки.tab"));
    }
    void TearDown() override { GisTabCommit.lockWaitMs = 5000; }

    // Table T of rows K = 1..5 with points, at path, committed and closed.
    static void Made(const QString& path, const QString& name = QStringLiteral("T")) {
        GisSession s;
        s.Do(QStringLiteral("Create Table %1 (K Integer, Name Char(20)) File %2").arg(name, Q(path)));
        s.Do(QStringLiteral("Create Map For %1 CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)").arg(name));
        for (int k = 1; k <= 5; ++k)
            s.Do(QStringLiteral("Insert Into %1 (K, Name, Obj) Values (%2, \"участок\", CreatePoint(%2, %2))")
                     .arg(name)
                     .arg(k));
        s.Do(QStringLiteral("Commit Table %1").arg(name));
    }
    static void Open(GisSession& s, const QString& path, const QString& as = QStringLiteral("T")) {
        s.Do(QStringLiteral("Open Table %1 As %2").arg(Q(path), as));
    }

    QTemporaryDir FDir;
    QString tab;
};

// Each way of replacing, removing or moving a table's files, while another session has it open:
// refused naming the table, what is refused and what to do, its rows still on disk; done once the
// other session has closed it.
TEST_F(LockRules, TableOpenInAnotherSessionIsNotReplacedRemovedOrMoved) {
    const QString mif = FDir.filePath(QStringLiteral("источник.mif"));
    {
        GisSession s;
        s.Do(QStringLiteral("Create Table M (K Integer, Name Char(20))"));
        s.Do(QStringLiteral("Insert Into M (K, Name) Values (42, \"из MIF\")"));
        s.Do(QStringLiteral("Export M Into %1 Type \"MIF\"").arg(Q(mif)));
    }
    const struct {
        const char* what;
        bool ownOpen; // the replacing session has the table open itself
        QString statement;
        const char* refused; // the word the refusal uses
        QSet<int> after;     // keys at the file once done (empty: no table there)
    } cases[] = {
        {"Create Table … File", false, QStringLiteral("Create Table N (K Integer) File %1").arg(Q(tab)), "заменена", {}},
        {"Commit Table … As", false, QStringLiteral("Commit Table M As %1").arg(Q(tab)), "заменена", {7}},
        {"Import … Overwrite", false, QStringLiteral("Import %1 Type \"MIF\" Into %2 Overwrite").arg(Q(mif), Q(tab)),
         "заменена", {42}},
        {"Drop Table", true, QStringLiteral("Drop Table T"), "удалена", {-1}},
        {"Rename Table", true, QStringLiteral("Rename Table T As \"Другое\""), "переименована", {-1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden))
            if (!f.startsWith(QStringLiteral("источник")))
                QFile::remove(FDir.filePath(f));
        Made(tab);
        GisSession holder, writer;
        Open(holder, tab);
        if (c.ownOpen)
            Open(writer, tab);
        writer.Do(QStringLiteral("Create Table M (K Integer, Name Char(20))"));
        writer.Do(QStringLiteral("Insert Into M (K, Name) Values (7, \"копия\")"));
        const std::string refusal = Refusal([&] { writer.Do(c.statement); });
        EXPECT_NE(refusal.find("Таблица "), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("Участки.tab"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("открыта в другом сеансе"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(std::string("не будет ") + c.refused), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("Закройте ее там и повторите действие"), std::string::npos) << refusal;
        EXPECT_EQ(GdalKeys(tab), (QSet<int>{1, 2, 3, 4, 5}));
        // The holder's table is still whole: it commits a row of its own.
        holder.Do(QStringLiteral("Insert Into T (K, Obj) Values (6, CreatePoint(6, 6))"));
        holder.Do(QStringLiteral("Commit Table T"));
        holder.Do(QStringLiteral("Close Table T"));
        if (c.ownOpen) {
            // Its table read before that commit: opened again, it knows the files as they are.
            writer.Do(QStringLiteral("Close Table T"));
            Open(writer, tab);
        }
        writer.Do(c.statement);
        for (const auto& t : writer.Tables())
            if (!t->IsView() && t->name != QLatin1String("M"))
                t->Rollback();
        while (!writer.Tables().empty())
            writer.CloseTable(writer.Tables().back().get());
        EXPECT_EQ(GdalKeys(tab), c.after);
        // No lock file stays once no session holds the table.
        EXPECT_EQ(Hidden(FDir.path()), QStringList());
    }
}

// A table open in a session holds its lock file; it goes with the last session that holds it.
TEST_F(LockRules, LockFileGoesWithTheLastSession) {
    Made(tab);
    const QString lock = FDir.filePath(QStringLiteral(".участки.lock"));
    EXPECT_FALSE(QFile::exists(lock));
    {
        GisSession a;
        Open(a, tab);
        EXPECT_TRUE(QFile::exists(lock));
        {
            GisSession b;
            Open(b, tab);
            b.Do(QStringLiteral("Insert Into T (K, Obj) Values (6, CreatePoint(6, 6))"));
            b.Do(QStringLiteral("Commit Table T"));
        }
        EXPECT_TRUE(QFile::exists(lock));
    }
    EXPECT_FALSE(QFile::exists(lock));
    EXPECT_EQ(GdalKeys(tab), (QSet<int>{1, 2, 3, 4, 5, 6}));
    // A folder the tables were made in is empty again once they are dropped: it can be removed.
    const QString folder = FDir.filePath(QStringLiteral("слой"));
    QDir().mkpath(folder);
    {
        GisSession s;
        Made(folder + QStringLiteral("/Слой.tab"));
        Open(s, folder + QStringLiteral("/Слой.tab"));
        s.Do(QStringLiteral("Drop Table T"));
        EXPECT_EQ(s.FindTable(QStringLiteral("T")), nullptr);
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(QDir().rmdir(folder));
}

// Every write waits a bounded time while another holds the files, then is refused in words; the
// table keeps its edits and commits once the files are free. An open waits and is refused the same.
TEST_F(LockRules, WriteWhileAnotherHoldsTheFilesIsRefusedInWordsAndKeepsItsEdits) {
    Made(tab);
    GisTabCommit.lockWaitMs = 100;
    GisSession s;
    Open(s, tab);
    s.Do(QStringLiteral("Insert Into T (K, Obj) Values (6, CreatePoint(6, 6))"));
    GisTableFilesLock other(tab);
    ASSERT_EQ(other.Take(GisTableFilesLock::Byte::Write, true, 0), GisTableFilesLock::Outcome::Held);
    for (const QString& statement : {QStringLiteral("Commit Table T"), QStringLiteral("Pack Table T Data")}) {
        SCOPED_TRACE(statement.toStdString());
        const std::string refusal = Refusal([&] { s.Do(statement); });
        EXPECT_NE(refusal.find("Таблица T сейчас записывается другим сеансом или программой"), std::string::npos)
            << refusal;
        EXPECT_NE(refusal.find("Участки.tab"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("Повторите действие через несколько секунд"), std::string::npos) << refusal;
        EXPECT_TRUE(s.RequireTable(QStringLiteral("T"))->IsEdited());
    }
    GisSession reader;
    const std::string refusal = Refusal([&] { Open(reader, tab); });
    EXPECT_NE(refusal.find("Повторите открытие через несколько секунд"), std::string::npos) << refusal;
    EXPECT_EQ(GdalKeys(tab), (QSet<int>{1, 2, 3, 4, 5}));
    other.Release(GisTableFilesLock::Byte::Write);
    s.Do(QStringLiteral("Commit Table T"));
    EXPECT_FALSE(s.RequireTable(QStringLiteral("T"))->IsEdited());
    EXPECT_EQ(GdalKeys(tab), (QSet<int>{1, 2, 3, 4, 5, 6}));
}

// A run of commits in one batch: the refusal names every table committed and every one not, each
// failed table stays edited (so quitting still asks), and a table named twice is written once.
TEST_F(LockRules, BatchOfCommitsAnswersEveryTableAndWritesEachOnce) {
    QStringList paths;
    for (const char* name : {"Первая", "Вторая", "Третья"}) {
        paths << FDir.filePath(QString::fromUtf8(name) + QStringLiteral(".tab"));
        Made(paths.last());
    }
    GisSession s, other;
    const QStringList names{QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")};
    for (int k = 0; k < 3; ++k) {
        Open(s, paths[k], names[k]);
        s.Do(QStringLiteral("Insert Into %1 (K, Obj) Values (10, CreatePoint(1, 1))").arg(names[k]));
    }
    // Another session commits the second table meanwhile: its commit here is refused.
    Open(other, paths[1]);
    other.Do(QStringLiteral("Insert Into T (K, Obj) Values (20, CreatePoint(2, 2))"));
    other.Do(QStringLiteral("Commit Table T"));
    int marked = 0;
    GisTabCommit.onStep = [&](const char* step) { marked += qstrcmp(step, "marked") == 0; };
    size_t at = 99;
    const std::string refusal = Refusal([&] {
        s.CommitRun({QStringLiteral("Commit Table T1"), QStringLiteral("Commit Table T2"),
                     QStringLiteral("Commit Table T3")},
                    at);
    });
    GisTabCommit.onStep = nullptr;
    EXPECT_EQ(at, 1u);
    EXPECT_NE(refusal.find("Таблица T2 изменена другим сеансом"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Сохранены таблицы: T1, T3."), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Не сохранены: T2."), std::string::npos) << refusal;
    EXPECT_EQ(marked, 2);
    EXPECT_FALSE(s.RequireTable(QStringLiteral("T1"))->IsEdited());
    EXPECT_TRUE(s.RequireTable(QStringLiteral("T2"))->IsEdited());
    EXPECT_FALSE(s.RequireTable(QStringLiteral("T3"))->IsEdited());
    EXPECT_EQ(GdalKeys(paths[0]), (QSet<int>{1, 2, 3, 4, 5, 10}));
    EXPECT_EQ(GdalKeys(paths[1]), (QSet<int>{1, 2, 3, 4, 5, 20}));
    EXPECT_EQ(GdalKeys(paths[2]), (QSet<int>{1, 2, 3, 4, 5, 10}));

    // Named twice in a run: written once.
    for (const QString& n : {QStringLiteral("T1"), QStringLiteral("T3")})
        s.Do(QStringLiteral("Insert Into %1 (K, Obj) Values (11, CreatePoint(1, 1))").arg(n));
    marked = 0;
    GisTabCommit.onStep = [&](const char* step) { marked += qstrcmp(step, "marked") == 0; };
    s.CommitRun({QStringLiteral("Commit Table T1"), QStringLiteral("Commit Table T3"), QStringLiteral("Commit Table t1")},
                at);
    GisTabCommit.onStep = nullptr;
    EXPECT_EQ(marked, 2);
    EXPECT_EQ(GdalKeys(paths[0]), (QSet<int>{1, 2, 3, 4, 5, 10, 11}));
}

// On a full disk Create Table is refused at once, naming the file, and makes no table; the folder
// keeps nothing of it. A small file system of its own, in a process of its own; skipped where the
// system lets no process have one.
TEST_F(LockRules, CreateTableOnAFullDiskIsRefusedAtOnceNamingTheFile) {
    const QString mount = FDir.filePath(QStringLiteral("полный"));
    QDir().mkpath(mount);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = LeanFork();
    if (pid == 0) {
        ::close(out[0]);
        const auto say = [&](const QByteArray& text) {
            [[maybe_unused]] const ssize_t n = ::write(out[1], text.constData(), size_t(text.size()));
        };
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            say("skip: no mount namespace");
            ::_exit(0);
        }
        if (uid != 0) {
            const auto put = [](const char* file, const QByteArray& text) {
                const int fd = ::open(file, O_WRONLY);
                const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
                if (fd >= 0)
                    ::close(fd);
                return ok;
            };
            put("/proc/self/setgroups", "deny");
            if (!put("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") ||
                !put("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1")) {
                say("skip: no user namespace");
                ::_exit(0);
            }
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=256k") != 0) {
            say("skip: no tmpfs");
            ::_exit(0);
        }
        // Filled up.
        {
            QFile filler(mount + QStringLiteral("/filler"));
            filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
        GisSession s;
        const QString path = mount + QStringLiteral("/Участки.tab");
        say(QByteArray::fromStdString(
            Refusal([&] { s.Do(QStringLiteral("Create Table T (K Integer) File %1").arg(Q(path))); })));
        say(s.FindTable(QStringLiteral("T")) ? "|open" : "|none");
        say(GisTableFilesExist(path) ? "|files" : "|nofiles");
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, qsizetype(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (said.startsWith("skip:"))
        GTEST_SKIP() << said.toStdString();
    const QString text = QString::fromUtf8(said);
    EXPECT_TRUE(text.contains(QStringLiteral("Не удается записать файл"))) << said.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Участки."))) << said.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("|none|nofiles"))) << said.toStdString();
}

} // namespace LockRulesTest
