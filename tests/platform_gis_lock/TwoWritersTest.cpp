// Two sessions in two processes write one table at the same moment, released by one barrier, 100
// rounds: never are both answered done where one would lose the other's change; after each round
// GDAL's reader finds every change answered done, the table opens, a refusal says what to do, and
// no lock or staging file is left in the folder. A writer killed while it holds the files does not
// hold up the next one.
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "tests/platform_gis/GisTestSupport.h"
#include "tests/platform_gis/GdalKeys.h"

#include "tests/common/Barrier.h"
#include "tests/common/LeanFork.h"
#include "tests/common/LeanQuarantine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TwoWritersTest {

constexpr int kRows = 200;
constexpr int kRounds = 100;

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

using OnDisk = TGdalKeys;

OnDisk ReadWithGdal(const QString& tab) {
    return ReadKeysWithGdal(tab);
}

using PipeLines::ReadLine;
using PipeLines::WriteAll;

// What one side does in a round: Prepare before the barrier, Race after it; Race answers "done"
// or the refusal, and leaves its session with nothing open.
struct Side {
    std::function<void(GisSession&, int round)> Prepare;
    std::function<void(GisSession&, int round)> Race;
};

// A side in a process of its own, driven round by round: "p" prepares, then the shared barrier
// releases it, then it answers "D" (done) or "R" and the refusal on one line.
class Worker {
public:
    Worker(const Side& side, int barrier) {
        int cmd[2], res[2];
        if (::pipe(cmd) != 0 || ::pipe(res) != 0)
            return;
        FPid = LeanFork();
        if (FPid == 0) {
            ::close(cmd[1]);
            ::close(res[0]);
            Run(side, cmd[0], res[1], barrier);
            ::_exit(0);
        }
        ::close(cmd[0]);
        ::close(res[1]);
        FCmd = cmd[1];
        FRes = res[0];
    }
    ~Worker() {
        if (FPid > 0) {
            WriteAll(FCmd, "q");
            ::close(FCmd);
            ::close(FRes);
            int status = 0;
            ::waitpid(FPid, &status, 0);
        }
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Prepare(int round) { WriteAll(FCmd, "p" + QByteArray::number(round) + "\n"); }
    bool Ready() { return ReadLine(FRes) == "ready"; }
    QByteArray Answer() { return ReadLine(FRes); }

private:
    static void Run(const Side& side, int cmd, int res, int barrier) {
        // One session for every round: each round leaves it with nothing open.
        GisSession s;
        for (;;) {
            const QByteArray line = ReadLine(cmd);
            if (!line.startsWith('p'))
                return;
            const int round = line.mid(1).toInt();
            QByteArray answer = "D";
            try {
                side.Prepare(s, round);
            } catch (const EGisRefused& e) {
                answer = "Xprepare: " + e.Message().toUtf8();
            }
            WriteAll(res, "ready\n");
            if (!::Barrier::Wait(barrier))
                return;
            if (answer == "D") {
                try {
                    side.Race(s, round);
                } catch (const EGisRefused& e) {
                    answer = "R" + e.Message().toUtf8();
                }
            }
            // Whatever the race left open goes before the answer, as the session would close it.
            for (const auto& t : s.Tables())
                if (!t->IsView() && t->IsEdited())
                    t->Rollback();
            while (!s.Tables().empty())
                s.CloseTable(s.Tables().back().get());
            answer.replace('\n', ' ');
            WriteAll(res, answer + "\n");
        }
    }

    pid_t FPid = -1;
    int FCmd = -1, FRes = -1;
};

QStringList Files(const QString& folder) {
    QStringList f = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    f.sort();
    return f;
}

class TwoWriters : public ::testing::Test {
protected:
    void SetUp() override {
        GDALAllRegister();
        ASSERT_TRUE(FDir.isValid());
        FWork = FDir.filePath(QStringLiteral("work"));
        FTemplate = FDir.filePath(QStringLiteral("template"));
        QDir().mkpath(FWork);
        QDir().mkpath(FTemplate);
        tab = FWork + QStringLiteral("/Участки.tab");
        // The table of each round: kRows rows with points, three of them deleted and not packed.
        {
            GisSession s;
            s.Do(QStringLiteral("Create Table T (K Integer, Name Char(20)) File %1")
                     .arg(Q(FTemplate + QStringLiteral("/Участки.tab"))));
            s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (100000, 100000)"));
            GisTable* t = s.RequireTable(QStringLiteral("T"));
            for (int k = 1; k <= kRows; ++k)
                t->InsertRow({GisValue::Integer(k), GisValue::String(QStringLiteral("участок %1").arg(k))},
                             Point(k, k));
            s.Do(QStringLiteral("Commit Table T"));
            for (int k : {10, 20, 30})
                s.Do(QStringLiteral("Delete From T Where RowID = %1").arg(k));
            s.Do(QStringLiteral("Commit Table T"));
        }
        for (int k = 1; k <= kRows; ++k)
            if (k != 10 && k != 20 && k != 30)
                base.insert(k);
        ASSERT_EQ(ReadWithGdal(FTemplate + QStringLiteral("/Участки.tab")).keys, base);
    }

    // The round's table as the template has it (none when startEmpty), and nothing else in the
    // folder.
    void Restore() {
        for (const QString& f : QDir(FWork).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(FWork + QLatin1Char('/') + f);
        if (startEmpty)
            return;
        for (const QString& f : QDir(FTemplate).entryList(QDir::Files | QDir::Hidden))
            QFile::copy(FTemplate + QLatin1Char('/') + f, FWork + QLatin1Char('/') + f);
    }

    // Runs the rounds; check gets the round and both answers after each.
    void Rounds(const Side& a, const Side& b,
                const std::function<void(int round, const QByteArray& a, const QByteArray& b)>& check) {
        ::Barrier::TBarrier barrier;
        ASSERT_TRUE(barrier.IsValid());
        {
            Worker wa(a, barrier.ReadEnd()), wb(b, barrier.ReadEnd());
            for (int round = 0; round < kRounds; ++round) {
                SCOPED_TRACE(testing::Message() << "round " << round);
                Restore();
                wa.Prepare(round);
                wb.Prepare(round);
                ASSERT_TRUE(wa.Ready());
                ASSERT_TRUE(wb.Ready());
                // One write releases both.
                barrier.Release(2);
                const QByteArray answerA = wa.Answer(), answerB = wb.Answer();
                ASSERT_FALSE(answerA.isEmpty());
                ASSERT_FALSE(answerB.isEmpty());
                check(round, answerA, answerB);
                // Nothing left beside the table: no lock file, no staging file.
                const QStringList left = Files(FWork);
                EXPECT_TRUE(std::none_of(left.begin(), left.end(),
                                         [](const QString& f) { return f.startsWith(QLatin1Char('.')); }))
                    << left.join(QLatin1Char(' ')).toStdString();
                if (HasFatalFailure() || HasFailure())
                    break;
            }
        }
    }

    // The session opens the table anew and finds the keys GDAL finds.
    void OpensWithKeys(const QSet<int>& keys) {
        GisSession s;
        s.Do(QStringLiteral("Open Table %1 As T").arg(Q(tab)));
        GisTable* t = s.RequireTable(QStringLiteral("T"));
        QSet<int> found;
        for (int pos = 1; pos <= t->RowCount(); ++pos)
            if (!t->IsDeleted(pos))
                found.insert(int(t->Value(pos, 0).i));
        EXPECT_EQ(found, keys);
    }

    static void Open(GisSession& s, const QString& tab) { s.Do(QStringLiteral("Open Table %1 As T").arg(Q(tab))); }
    static void Insert(GisSession& s, int k) {
        s.Do(QStringLiteral("Insert Into T (K, Name, Obj) Values (%1, \"новый\", CreatePoint(%1, 2))").arg(k));
    }

    // In memory where the system has a folder there: the rounds race for the lock, not for the
    // disk's syncs, which would make each round a disk's write long.
    static QString Parent() {
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        return shm.isDir() && shm.isWritable() ? QStringLiteral("/dev/shm/terravox-lock-XXXXXX") : QString();
    }
    QTemporaryDir FDir = Parent().isEmpty() ? QTemporaryDir() : QTemporaryDir(Parent());
    QString FWork, FTemplate, tab;
    QSet<int> base;
    bool startEmpty = false;
};

// A refusal of a write that lost the race says what to do: open the table again, or try again.
void ExpectRefusedInWords(const QByteArray& answer) {
    ASSERT_TRUE(answer.startsWith('R')) << answer.toStdString();
    const QString text = QString::fromUtf8(answer.mid(1));
    EXPECT_TRUE(text.contains(QStringLiteral("Участки.tab")) || text.contains(QStringLiteral("Участки.TAB")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("откройте ее снова и повторите изменения")) ||
                text.contains(QStringLiteral("Повторите действие через несколько секунд")) ||
                text.contains(QStringLiteral("Закройте ее там и повторите действие")))
        << text.toStdString();
}

// Both sessions read the table, each adds a row, both commit at once: one is answered done and its
// row is on disk, the other is refused in words; never both done.
TEST_F(TwoWriters, CommitAndCommit) {
    const Side a{[&](GisSession& s, int round) {
                     Open(s, tab);
                     Insert(s, 1000 + round);
                 },
                 [](GisSession& s, int) { s.Do(QStringLiteral("Commit Table T")); }};
    const Side b{[&](GisSession& s, int round) {
                     Open(s, tab);
                     Insert(s, 2000 + round);
                 },
                 [](GisSession& s, int) { s.Do(QStringLiteral("Commit Table T")); }};
    int done[2] = {0, 0};
    Rounds(a, b, [&](int round, const QByteArray& answerA, const QByteArray& answerB) {
        EXPECT_FALSE(answerA == "D" && answerB == "D") << "both commits answered done";
        QSet<int> expected = base;
        if (answerA == "D") {
            expected.insert(1000 + round);
            ++done[0];
            ExpectRefusedInWords(answerB);
        }
        if (answerB == "D") {
            expected.insert(2000 + round);
            ++done[1];
            ExpectRefusedInWords(answerA);
        }
        EXPECT_TRUE(answerA == "D" || answerB == "D") << answerA.toStdString() << " / " << answerB.toStdString();
        const OnDisk disk = ReadWithGdal(tab);
        EXPECT_TRUE(disk.error.isEmpty()) << disk.error.toStdString();
        EXPECT_EQ(disk.keys, expected);
        if (round % 10 == 0)
            OpensWithKeys(expected);
    });
    std::printf("commit/commit: A done %d, B done %d of %d\n", done[0], done[1], kRounds);
}

// One session commits a new row while the other packs: one is done, the other refused; the packed
// table has every row the commit was answered done for.
TEST_F(TwoWriters, CommitAndPack) {
    const Side a{[&](GisSession& s, int round) {
                     Open(s, tab);
                     Insert(s, 1000 + round);
                 },
                 [](GisSession& s, int) { s.Do(QStringLiteral("Commit Table T")); }};
    const Side b{[&](GisSession& s, int) { Open(s, tab); },
                 [](GisSession& s, int) { s.Do(QStringLiteral("Pack Table T Data")); }};
    int done[2] = {0, 0};
    Rounds(a, b, [&](int round, const QByteArray& answerA, const QByteArray& answerB) {
        EXPECT_FALSE(answerA == "D" && answerB == "D") << "commit and pack both answered done";
        EXPECT_TRUE(answerA == "D" || answerB == "D") << answerA.toStdString() << " / " << answerB.toStdString();
        QSet<int> expected = base;
        if (answerA == "D") {
            expected.insert(1000 + round);
            ++done[0];
            ExpectRefusedInWords(answerB);
        } else {
            ++done[1];
            ExpectRefusedInWords(answerA);
        }
        const OnDisk disk = ReadWithGdal(tab);
        EXPECT_TRUE(disk.error.isEmpty()) << disk.error.toStdString();
        EXPECT_EQ(disk.keys, expected);
        if (round % 10 == 0)
            OpensWithKeys(expected);
    });
    std::printf("commit/pack: commit done %d, pack done %d of %d\n", done[0], done[1], kRounds);
}

// One session commits a row and closes the table while the other creates a table in its file: the
// commit is always done (the file is not replaced while the table is open there), and the creation
// either comes after the close (the file then holds the new empty table) or is refused naming the
// table and what to do.
TEST_F(TwoWriters, CommitAndCreateOverIt) {
    const Side a{[&](GisSession& s, int round) {
                     Open(s, tab);
                     Insert(s, 1000 + round);
                 },
                 [](GisSession& s, int) {
                     s.Do(QStringLiteral("Commit Table T"));
                     s.Do(QStringLiteral("Close Table T"));
                 }};
    const Side b{[](GisSession&, int) {},
                 [&](GisSession& s, int) {
                     s.Do(QStringLiteral("Create Table N (K Integer, Note Char(5)) File %1").arg(Q(tab)));
                     s.Do(QStringLiteral("Close Table N"));
                 }};
    int replaced = 0;
    Rounds(a, b, [&](int round, const QByteArray& answerA, const QByteArray& answerB) {
        EXPECT_EQ(answerA, "D");
        const OnDisk disk = ReadWithGdal(tab);
        EXPECT_TRUE(disk.error.isEmpty()) << disk.error.toStdString();
        if (answerB == "D") {
            ++replaced;
            EXPECT_EQ(disk.columns, (QStringList{"K", "Note"}));
            EXPECT_TRUE(disk.keys.isEmpty());
        } else {
            ExpectRefusedInWords(answerB);
            EXPECT_EQ(disk.columns, (QStringList{"K", "Name"}));
            QSet<int> expected = base;
            expected.insert(1000 + round);
            EXPECT_EQ(disk.keys, expected);
        }
    });
    std::printf("commit/create: replaced after the close %d of %d\n", replaced, kRounds);
}

// A creation that must not replace files ("NoReplace"), its row and its commit, racing another
// writer of the same file: the other's table is never written over, and one of the two is refused
// in words.
void ExpectCreationRefusedInWords(const QByteArray& answer) {
    ASSERT_TRUE(answer.startsWith('R')) << answer.toStdString();
    const QString text = QString::fromUtf8(answer.mid(1));
    EXPECT_TRUE(text.contains(QStringLiteral("Участки.tab"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("уже есть. Откройте его")) ||
                text.contains(QStringLiteral("закройте и откройте созданную там")))
        << text.toStdString();
}

Side CreateNew(const QString& tab, const char* column, int key) {
    return {[](GisSession&, int) {},
            [=](GisSession& s, int round) {
                s.Do(QStringLiteral("Create Table N (K Integer, %1 Char(5)) File %2 NoReplace")
                         .arg(QString::fromUtf8(column), Q(tab)));
                s.Do(QStringLiteral("Insert Into N (K) Values (%1)").arg(key + round));
                s.Do(QStringLiteral("Commit Table N"));
                s.Do(QStringLiteral("Close Table N"));
            }};
}

// Two sessions create a table of one file where none is, each with a row: exactly one is done
// and the file holds its table and row; the other is refused (at its creation or at its commit).
TEST_F(TwoWriters, CreateAndCreateOfOneNewFile) {
    startEmpty = true;
    int done[2] = {0, 0};
    Rounds(CreateNew(tab, "A", 1000), CreateNew(tab, "B", 2000),
           [&](int round, const QByteArray& answerA, const QByteArray& answerB) {
               EXPECT_TRUE((answerA == "D") != (answerB == "D"))
                   << answerA.toStdString() << " / " << answerB.toStdString();
               const OnDisk disk = ReadWithGdal(tab);
               EXPECT_TRUE(disk.error.isEmpty()) << disk.error.toStdString();
               if (answerA == "D") {
                   ++done[0];
                   ExpectCreationRefusedInWords(answerB);
                   EXPECT_EQ(disk.columns, (QStringList{"K", "A"}));
                   EXPECT_EQ(disk.keys, QSet<int>{1000 + round});
               } else if (answerB == "D") {
                   ++done[1];
                   ExpectCreationRefusedInWords(answerA);
                   EXPECT_EQ(disk.columns, (QStringList{"K", "B"}));
                   EXPECT_EQ(disk.keys, QSet<int>{2000 + round});
               }
           });
    std::printf("create/create: A done %d, B done %d of %d\n", done[0], done[1], kRounds);
}

// One session commits a row to the table and closes it while the other creates a table of its
// file that must not replace it: the creation is refused every time, also after the close, and the
// committed row is there.
TEST_F(TwoWriters, CommitAndCreateNotReplacingIt) {
    const Side a{[&](GisSession& s, int round) {
                     Open(s, tab);
                     Insert(s, 1000 + round);
                 },
                 [](GisSession& s, int) {
                     s.Do(QStringLiteral("Commit Table T"));
                     s.Do(QStringLiteral("Close Table T"));
                 }};
    Rounds(a, CreateNew(tab, "Note", 2000), [&](int round, const QByteArray& answerA, const QByteArray& answerB) {
        EXPECT_EQ(answerA, "D");
        ExpectCreationRefusedInWords(answerB);
        const OnDisk disk = ReadWithGdal(tab);
        EXPECT_TRUE(disk.error.isEmpty()) << disk.error.toStdString();
        EXPECT_EQ(disk.columns, (QStringList{"K", "Name"}));
        QSet<int> expected = base;
        expected.insert(1000 + round);
        EXPECT_EQ(disk.keys, expected);
    });
}

// A session killed while it holds the table's files for a commit (its edits in the .dat, the
// marker not made) holds nothing: the next session opens the table at once, the commit cut short
// undone, and commits its own row.
TEST_F(TwoWriters, WriterKilledHoldingTheFilesHoldsNothing) {
    Restore();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = LeanFork();
    if (pid == 0) {
        ::close(ready[0]);
        GisSession s;
        Open(s, tab);
        Insert(s, 7777);
        GisTabCommit.onStep = [&](const char* step) {
            if (qstrcmp(step, "edited") == 0) {
                WriteAll(ready[1], "held\n");
                ::pause();
            }
        };
        s.Do(QStringLiteral("Commit Table T"));
        ::_exit(3);
    }
    ::close(ready[1]);
    ASSERT_EQ(ReadLine(ready[0]), "held");
    ::close(ready[0]);
    // While it lives, a writer waits for it and is refused in words.
    GisTabCommit.lockWaitMs = 200;
    {
        GisSession s;
        const std::string refusal = Refusal([&] { Open(s, tab); });
        EXPECT_NE(refusal.find("сейчас записывается другим сеансом"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("Повторите открытие через несколько секунд"), std::string::npos) << refusal;
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    {
        GisSession s;
        Open(s, tab);
        Insert(s, 8888);
        s.Do(QStringLiteral("Commit Table T"));
    }
    GisTabCommit.lockWaitMs = 5000;
    QSet<int> expected = base;
    expected.insert(8888);
    const OnDisk disk = ReadWithGdal(tab);
    EXPECT_TRUE(disk.error.isEmpty()) << disk.error.toStdString();
    EXPECT_EQ(disk.keys, expected);
    EXPECT_EQ(Files(FWork), Files(FTemplate)) << Files(FWork).join(QLatin1Char(' ')).toStdString();
}

} // namespace TwoWritersTest
