// A commit killed at every step, in a process of its own: GDAL's own reader opens the table as it
// was left, with all its files and all its objects, and the program finds the old table or the new.
// A commit cut short in a folder the program cannot write is reported by name, and write failures
// carry the system's reason.
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "GisTestSupport.h"
#include "tests/common/LeanFork.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// A namespace of its own: the sources of this program are compiled together.
namespace tab_commit_kill_test {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// What GDAL's reader finds in a table: its features, and how many of them have a geometry;
// (-1, -1) when it does not open it.
struct TOgrView {
    GIntBig Features = -1, Objects = -1;
    QString Error;
};

TOgrView OgrView(const QString& tab) {
    TOgrView v;
    CPLErrorReset();
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDataset* ds = static_cast<GDALDataset*>(
        GDALOpenEx(QFile::encodeName(tab).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!ds || !ds->GetLayer(0)) {
        v.Error = QString::fromUtf8(CPLGetLastErrorMsg());
        GDALClose(ds);
        return v;
    }
    OGRLayer* layer = ds->GetLayer(0);
    v.Features = v.Objects = 0;
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        ++v.Features;
        if (f->GetGeometryRef() && !f->GetGeometryRef()->IsEmpty())
            ++v.Objects;
        OGRFeature::DestroyFeature(f);
    }
    if (CPLGetLastErrorType() >= CE_Failure)
        v.Error = QString::fromUtf8(CPLGetLastErrorMsg());
    GDALClose(ds);
    return v;
}

// Runs Body in a child process; its exit status as waitpid gives it, and what it wrote to Out.
int InChild(const std::function<void(int Out)>& Body, QByteArray* Said = nullptr) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t pid = LeanFork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        Body(pipeFds[1]);
        ::_exit(3);
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, qsizetype(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (Said)
        *Said = said;
    return status;
}

void Say(int Out, const QString& Text) {
    const QByteArray b = Text.toUtf8();
    [[maybe_unused]] const ssize_t n = ::write(Out, b.constData(), size_t(b.size()));
}

QStringList Files(const QString& Folder) {
    QStringList f = QDir(Folder).entryList(QDir::Files | QDir::Hidden);
    f.sort();
    return f;
}

// Puts the folder's files back as they were in From.
void Restore(const QString& From, const QString& Folder) {
    for (const QString& f : Files(Folder))
        QFile::remove(Folder + QLatin1Char('/') + f);
    for (const QString& f : Files(From))
        QFile::copy(From + QLatin1Char('/') + f, Folder + QLatin1Char('/') + f);
}

class TabCommitKill : public ::testing::Test {
protected:
    void SetUp() override {
        GDALAllRegister();
        FFolder = FDir.filePath(QStringLiteral("work"));
        QDir().mkpath(FFolder);
    }
    void TearDown() override { GisTabCommit.onStep = nullptr; }

    // Table T in the folder, committed with Rows rows (every third without an object) and an index.
    GisTable* Committed(int Rows) {
        s.Do(QStringLiteral("Create Table T (Имя Char(30), N Integer) File %1").arg(Q(FFolder + QStringLiteral("/Участки.tab"))));
        s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (100000, 100000)"));
        GisTable* t = s.RequireTable(QStringLiteral("T"));
        for (int k = 1; k <= Rows; ++k)
            t->InsertRow({GisValue::String(QStringLiteral("участок %1").arg(k)), GisValue::Integer(k)},
                         k % 3 == 0 ? nullptr : Point(k, k));
        s.Do(QStringLiteral("Commit Table T"));
        QFile(FFolder + QStringLiteral("/Участки.ind")).open(QIODevice::WriteOnly);
        return t;
    }

    // Every row of a as in b: deletion, values, object nodes.
    static bool Same(const GisTable* a, const GisTable* b) {
        if (a->RowCount() != b->RowCount())
            return false;
        for (int pos = 1; pos <= a->RowCount(); ++pos) {
            if (a->IsDeleted(pos) != b->IsDeleted(pos))
                return false;
            if (a->IsDeleted(pos))
                continue;
            for (int c = 0; c < 2; ++c)
                if (a->Value(pos, c).ToText() != b->Value(pos, c).ToText())
                    return false;
            const GisObjectPtr x = a->Object(pos), y = b->Object(pos);
            if (bool(x) != bool(y) || (x && x->parts != y->parts))
                return false;
        }
        return true;
    }

    // The rows not deleted: the features another reader gives.
    static int Live(const GisTable* t) {
        int n = 0;
        for (int pos = 1; pos <= t->RowCount(); ++pos)
            n += !t->IsDeleted(pos);
        return n;
    }

    static int Objects(const GisTable* t) {
        int n = 0;
        for (int pos = 1; pos <= t->RowCount(); ++pos)
            n += !t->IsDeleted(pos) && t->Object(pos);
        return n;
    }

    QTemporaryDir FDir;
    QString FFolder;
    GisSession s;
};

// Each kind of commit (edits in place with appended rows and a moved object; most rows changed, the
// .dat written anew; a whole write that drops the index; the first rows of a table just made)
// killed after each of its steps in turn.
TEST_F(TabCommitKill, KilledAtEveryStepEveryReaderOpensTheOldTableOrTheNew) {
    const QString tab = FFolder + QStringLiteral("/Участки.tab");
    const QString baseline = FDir.filePath(QStringLiteral("baseline"));

    const struct {
        const char* Name;
        std::function<void(GisTable*)> Edit;
        const char* Statement;
        int Rows = 300; // committed before the case
    } cases[] = {
        {"in place",
         [](GisTable* t) {
             t->SetValue(5, 0, GisValue::String(QStringLiteral("изменено")));
             t->SetObject(1, Point(500, 500));
             t->DeleteRow(7);
             for (int k = 0; k < 40; ++k)
                 t->InsertRow({GisValue::String(QStringLiteral("новый %1").arg(k)), GisValue::Integer(1000 + k)},
                              Point(2000 + k, 2000));
         },
         "Commit Table T"},
        {"most rows changed",
         [](GisTable* t) {
             for (int pos = 1; pos <= t->RowCount(); pos += 1)
                 t->SetValue(pos, 1, GisValue::Integer(pos * 7));
         },
         "Commit Table T"},
        {"written whole, its index dropped",
         [&](GisTable*) { s.Do(QStringLiteral("Alter Table T (Add Примечание Char(10))")); },
         "Commit Table T"},
        {"first rows of a table just made",
         [](GisTable* t) {
             for (int k = 0; k < 40; ++k)
                 t->InsertRow({GisValue::String(QStringLiteral("первый %1").arg(k)), GisValue::Integer(k)},
                              k % 4 == 0 ? nullptr : Point(100 + k, 100));
         },
         "Commit Table T", 0},
    };
    int baselineRows = -1;
    GisTable* t = nullptr;
    int oldRows = 0, oldObjects = 0;
    std::unique_ptr<GisTable> oldTable;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Rows != baselineRows) {
            if (t)
                s.Do(QStringLiteral("Close Table T"));
            for (const QString& f : Files(FFolder))
                QFile::remove(FFolder + QLatin1Char('/') + f);
            QDir(baseline).removeRecursively();
            t = Committed(c.Rows);
            CopyFolder(FFolder, baseline);
            oldRows = Live(t);
            oldObjects = Objects(t);
            oldTable = GisReadTableFile(tab, QStringLiteral("Old"));
            baselineRows = c.Rows;
        }
        Restore(baseline, FFolder);
        // Files put back are files another program wrote: each child opens them anew and edits.
        const auto editAnew = [&] {
            s.Do(QStringLiteral("Close Table T"));
            s.Do(QStringLiteral("Open Table %1 As T").arg(Q(tab)));
            t = s.RequireTable(QStringLiteral("T"));
            c.Edit(t);
        };
        const QString statement = QString::fromUtf8(c.Statement);
        // The table as the finished commit leaves it.
        const QString finished = FDir.filePath(QStringLiteral("finished"));
        QDir(finished).removeRecursively();
        QByteArray allSteps;
        ASSERT_EQ(InChild(
                      [&](int Out) {
                          editAnew();
                          GisTabCommit.onStep = [&](const char* name) { Say(Out, QString::fromLatin1(name) + QLatin1Char(' ')); };
                          s.Do(statement);
                          CopyFolder(FFolder, finished);
                      },
                      &allSteps),
                  3 << 8);
        const int placings = int(allSteps.count("placed"));
        // Each case drops the old index: its second name is made before the marker.
        EXPECT_TRUE(allSteps.contains("aside")) << allSteps.toStdString();
        EXPECT_FALSE(QFileInfo::exists(finished + QStringLiteral("/Участки.ind")));
        const std::unique_ptr<GisTable> newTable = GisReadTableFile(finished + QStringLiteral("/Участки.tab"), QStringLiteral("New"));
        const int newRows = Live(newTable.get()), newObjects = Objects(newTable.get());
        bool completed = false;
        for (int step = 1; !completed && step < 64; ++step) {
            SCOPED_TRACE(testing::Message() << "killed at step " << step);
            Restore(baseline, FFolder);
            QByteArray said;
            const int status = InChild(
                [&](int Out) {
                    editAnew();
                    int seen = 0;
                    GisTabCommit.onStep = [&](const char* name) {
                        Say(Out, QString::fromLatin1(name) + QLatin1Char(' '));
                        if (++seen == step)
                            ::raise(SIGKILL);
                    };
                    s.Do(statement);
                },
                &said);
            completed = WIFEXITED(status);
            if (!completed) {
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            }
            SCOPED_TRACE(said.toStdString());
            // Another reader, as the kill left the folder: every file there at every step. Every
            // object readable, except between the first and the last rename of the new files,
            // where files of the old table stand beside files of the new (a new .map beside the old
            // .id, a .dat of new columns beside the old .tab: renames of several files are not one
            // step); the next open of the table finishes the commit.
            for (const char* ext : {".tab", ".dat", ".map", ".id"})
                EXPECT_TRUE(QFileInfo::exists(FFolder + QStringLiteral("/Участки") + QLatin1String(ext))) << ext;
            // Before the marker every old file is still in place under its own name, the one the
            // commit drops too.
            if (!said.contains("marked")) {
                for (const QString& f : Files(baseline))
                    EXPECT_TRUE(QFileInfo::exists(FFolder + QLatin1Char('/') + f)) << f.toStdString();
            }
            const int placed = int(said.count("placed"));
            if (completed || placed == 0 || placed == placings) {
                const TOgrView ogr = OgrView(tab);
                EXPECT_TRUE(ogr.Error.isEmpty()) << ogr.Error.toStdString();
                // Rows appended to the .dat in place may show before the new objects do.
                EXPECT_TRUE(ogr.Features == oldRows || ogr.Features == newRows) << ogr.Features;
                EXPECT_GE(ogr.Objects, std::min(oldObjects, newObjects) - 1) << ogr.Objects;
                EXPECT_LE(ogr.Objects, std::max(oldObjects, newObjects)) << ogr.Objects;
            }
            // The program: the old table or the new, whole, and nothing of the commit left beside it.
            std::unique_ptr<GisTable> back;
            try {
                back = GisReadTableFile(tab, QStringLiteral("Back"));
            } catch (const EGisRefused& e) {
                ADD_FAILURE() << e.Message().toStdString();
                continue;
            }
            const bool isNew = Same(back.get(), newTable.get());
            EXPECT_TRUE(isNew || Same(back.get(), oldTable.get()));
            for (const QString& f : WithoutLockFiles(Files(FFolder)))
                EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << f.toStdString();
            if (completed) {
                EXPECT_TRUE(isNew);
            }
        }
        EXPECT_TRUE(completed);
    }
}

// A commit cut short after its marker, found in a folder the program may not write: the table is
// refused naming it, the file and the system's reason, until the folder can be written; then the
// commit is finished. Cut short before its marker, the table is opened as last committed.
TEST_F(TabCommitKill, CommitCutShortInAFolderThatCannotBeWrittenIsReportedByName) {
    GisTable* t = Committed(30);
    const QString tab = FFolder + QStringLiteral("/Участки.tab");
    // Where the folder stays writable to a process that gives up its rights (root that may not),
    // there is no such folder to try; nor where that process cannot reach the folder at all (root
    // whose temporary folder is closed to others, as a 0700 TMPDIR).
    {
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
        ::chmod(QFile::encodeName(FFolder).constData(), 0555);
        QByteArray said;
        InChild(
            [&](int Out) {
                if (::geteuid() == 0) {
                    [[maybe_unused]] const int g = ::setgid(65534);
                    [[maybe_unused]] const int u = ::setuid(65534);
                }
                if (::access(QFile::encodeName(tab).constData(), R_OK) != 0) {
                    Say(Out, QStringLiteral("unreachable"));
                    return;
                }
                QFile probe(FFolder + QStringLiteral("/probe"));
                if (probe.open(QIODevice::WriteOnly)) {
                    probe.remove();
                    Say(Out, QStringLiteral("writable"));
                }
            },
            &said);
        ::chmod(QFile::encodeName(FFolder).constData(), 0755);
        if (said == "writable")
            GTEST_SKIP() << "the folder stays writable to this process";
        if (said == "unreachable")
            GTEST_SKIP() << "a process without root's rights cannot reach the temporary folder " << FDir.path().toStdString()
                         << " (a folder above it is closed to others)";
    }
    // The reader in a process that may not write the folder (root gives up its rights).
    const auto readWithoutRights = [&] {
        ::chmod(QFile::encodeName(FDir.path()).constData(), 0755);
        EXPECT_EQ(::chmod(QFile::encodeName(FFolder).constData(), 0555), 0);
        QByteArray said;
        InChild(
            [&](int Out) {
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    ::_exit(4);
                try {
                    Say(Out, QStringLiteral("rows %1").arg(GisReadTableFile(tab, QStringLiteral("Back"))->RowCount()));
                } catch (const EGisRefused& e) {
                    Say(Out, e.Message());
                }
            },
            &said);
        ::chmod(QFile::encodeName(FFolder).constData(), 0755);
        return QString::fromUtf8(said);
    };
    const auto killedAt = [&](const char* Step) {
        return InChild([&](int) {
                   GisTabCommit.onStep = [Step](const char* name) {
                       if (std::strcmp(name, Step) == 0)
                           ::raise(SIGKILL);
                   };
                   s.Do(QStringLiteral("Commit Table T"));
               }) & 0x7f;
    };
    // The killed commits were another program's: the table is opened anew after each.
    const auto reopen = [&] {
        s.Do(QStringLiteral("Close Table T"));
        s.Do(QStringLiteral("Open Table %1 As T").arg(Q(tab)));
        t = s.RequireTable(QStringLiteral("T"));
    };
    for (int k = 0; k < 5; ++k)
        t->InsertRow({GisValue::String(QStringLiteral("новый")), GisValue::Integer(k)}, Point(50, 50));
    ASSERT_EQ(killedAt("marked"), SIGKILL);
    const QString refusal = readWithoutRights();
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Запись таблицы %1 была прервана, и ее не удалось ни завершить, ни "
                                                  "отменить: файл ")
                                       .arg(tab)))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QString::fromLocal8Bit(std::strerror(EACCES)))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(FFolder)) << refusal.toStdString();
    // Once the folder can be written the commit is finished.
    EXPECT_EQ(GisReadTableFile(tab, QStringLiteral("Back"))->RowCount(), 35);
    EXPECT_EQ(OgrView(tab).Objects, 25);

    // Cut short before its marker (a commit that writes the table whole): the files are the table as
    // last committed, and it opens so.
    reopen();
    for (int k = 0; k < 5; ++k)
        t->InsertRow({GisValue::String(QStringLiteral("ещё")), GisValue::Integer(k)}, Point(60, 60));
    s.Do(QStringLiteral("Alter Table T (Add Примечание Char(10))"));
    ASSERT_EQ(killedAt("staged"), SIGKILL);
    EXPECT_EQ(readWithoutRights(), QStringLiteral("rows 35"));
    EXPECT_EQ(OgrView(tab).Features, 35);

    // Cut short once the dropped index was moved aside (as where the file system gives no second
    // names: the file under its second name alone): the open that must put it back cannot, and
    // says which file; once the folder can be written the index is back under its own name.
    const QString ind = FFolder + QStringLiteral("/Участки.ind");
    QFile(ind).open(QIODevice::WriteOnly);
    reopen();
    for (int k = 0; k < 5; ++k)
        t->InsertRow({GisValue::String(QStringLiteral("ещё")), GisValue::Integer(k)}, Point(70, 70));
    ASSERT_EQ(killedAt("aside"), SIGKILL);
    ASSERT_TRUE(QFile::remove(ind)) << "the commit gave the index a second name and left it in place";
    const QString moved = readWithoutRights();
    EXPECT_TRUE(moved.startsWith(QStringLiteral("Запись таблицы %1 была прервана, и ее не удалось ни завершить, ни "
                                                "отменить: файл %2: ")
                                     .arg(tab, ind)))
        << moved.toStdString();
    EXPECT_FALSE(QFileInfo::exists(ind));
    EXPECT_EQ(GisReadTableFile(tab, QStringLiteral("Back"))->RowCount(), 35);
    EXPECT_TRUE(QFileInfo::exists(ind));
    for (const QString& f : WithoutLockFiles(Files(FFolder)))
        EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << f.toStdString();
}

// A write the file system refuses (here a file size limit, as a full disk) names the file and the
// system's reason, for a commit in place, a whole write and a MIF export; the table stays as it was.
TEST_F(TabCommitKill, WriteFailuresCarryTheSystemsReason) {
    GisTable* t = Committed(30);
    const QString tab = FFolder + QStringLiteral("/Участки.tab");
    const QByteArray before = [&] {
        QFile f(FFolder + QStringLiteral("/Участки.map"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (int k = 0; k < 2000; ++k)
        t->InsertRow({GisValue::String(QStringLiteral("участок")), GisValue::Integer(k)}, Point(k, 7));
    const QString statements[] = {
        QStringLiteral("Commit Table T"),
        QStringLiteral("Commit Table T As %1").arg(Q(FDir.filePath(QStringLiteral("other.tab")))),
        QStringLiteral("Export T Into %1 Type \"MIF\"").arg(Q(FDir.filePath(QStringLiteral("other.mif")))),
    };
    for (const QString& statement : statements) {
        SCOPED_TRACE(statement.toStdString());
        QByteArray said;
        InChild(
            [&](int Out) {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{16 << 10, 16 << 10};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                Say(Out, QString::fromStdString(Refusal([&] { s.Do(statement); })));
            },
            &said);
        const QString message = QString::fromUtf8(said);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Не удается записать файл "))) << said.toStdString();
        EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << said.toStdString();
    }
    QFile f(FFolder + QStringLiteral("/Участки.map"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == before);
    EXPECT_EQ(GisReadTableFile(tab, QStringLiteral("Back"))->RowCount(), 30);
}

} // namespace tab_commit_kill_test
