// Commits that write only what changed: the files they leave are the files a whole write of the
// table gives, and a commit cut short leaves the old table or the new one.
#include "platform/gis/GisCoordSys.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisFilesInternal.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "GisTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <climits>
#include <cpl_vsi.h>
#include <functional>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <vector>

namespace {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ino_t Inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

GisObjectPtr Region(double x, double y) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Region;
    o->parts = {{{x, y}, {x + 10, y}, {x + 5, y + 10}}};
    o->pen = GisPen{2, 2, 0x808080};
    o->brush = GisBrush{2, 0x445566, -1};
    return o;
}

QVector<GisValue> Row(const QString& name, double amount, int n, int small, double f, QDate d, bool l) {
    return {GisValue::String(name), GisValue::Float(amount), GisValue::Integer(n), GisValue::Integer(small),
            GisValue::Float(f), GisValue::Date(d), GisValue::Logical(l)};
}

// Objects of every look the files carry, each look on many rows (k runs through them): symbols
// built in, of a font and of a bitmap; pens in pixels and in points; brushes transparent (as the
// cadastre import's parcels), opaque and patterned; texts, several of the same text; and the
// shapes the driver gets as the regions and lines they draw.
GisObjectPtr Looked(int k) {
    auto o = std::make_shared<GisObject>();
    const double x = (k * 37) % 900, y = (k * 53) % 900;
    o->parts = {{{x, y}, {x + 10, y}, {x + 5, y + 10}}};
    switch (k % 10) {
    case 0:
        o->type = GisObjectType::Point;
        break;
    case 1:
        o->type = GisObjectType::Point;
        o->symbol = GisSymbol{71, 0xFF0000, 14, QStringLiteral("Wingdings"), 16, 30, {}, 0};
        break;
    case 2:
        o->type = GisObjectType::Point;
        o->symbol = GisSymbol{35, 0, 18, {}, 0, 0, QStringLiteral("PIN1-32.BMP"), 1};
        break;
    case 3:
        o->type = GisObjectType::Polyline;
        o->parts << QVector<GisXY>{{x, y + 20}, {x + 30, y + 25}};
        o->pen = GisPen{3, 5, 0x00FF00};
        break;
    case 4:
        o->type = GisObjectType::Line;
        o->parts = {{{x, y}, {x + 7, y + 3}}};
        o->pen = GisPen{25, 2, 0x123456};
        break;
    case 5:
        o->type = GisObjectType::Region;
        o->pen = GisPen{};
        o->brush = GisBrush{2, 0xFFFFFF, -1};
        break;
    case 6:
        o->type = GisObjectType::Region;
        o->parts << QVector<GisXY>{{x + 50, y}, {x + 60, y}, {x + 55, y + 10}};
        o->pen = GisPen{2, 2, 0x808080};
        o->brush = GisBrush{8, 0x112233, 0x445566};
        break;
    case 7:
        o->type = GisObjectType::Text;
        o->text = QStringLiteral("Метка %1").arg(k % 4);
        o->boxMin = {x, y};
        o->boxMax = {x + 0.6 * 4 * o->text.size(), y + 4};
        o->font = GisFont{QStringLiteral("Arial"), 1 | 256, 0, 0x00FF00, 0xFFFF00};
        break;
    default:
        o->type = k % 3 == 0 ? GisObjectType::Ellipse : k % 3 == 1 ? GisObjectType::Rect : GisObjectType::Arc;
        o->parts.clear();
        o->boxMin = {x, y};
        o->boxMax = {x + 20, y + 10};
        o->arcBegin = 10;
        o->arcEnd = 200;
        o->pen = GisPen{1, 2, 0xFF};
        o->brush = GisBrush{2, 0xFFFFFF, -1};
        break;
    }
    return o;
}

const char* const kColumns =
    "(Имя Char(40), Amount Decimal(10,2), N Integer, S SmallInt, F Float, D Date, L Logical)";

// Rows of every column type; Cyrillic, quotes, extremes, an empty date, text as wide as the column.
void AddRows(GisTable* t, int from) {
    t->InsertRow(Row(QStringLiteral("Участок \"%1\"").arg(from), 1234.56, from, -7, 0.125, QDate(2024, 2, 29), true),
                 Point(from, from));
    t->InsertRow(Row(QStringLiteral("x").repeated(40), -0.5, -2147483647, 32767, 1e-9, QDate(), false),
                 Region(from * 2, 10));
    t->InsertRow(Row(QString(), 9999999.99, 0, -32768, -123.456789, QDate(1900, 1, 1), false), nullptr);
}

class TabCommit : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }

    // Table T with the test's columns and a map, at stem.tab.
    GisTable* CreateMapped(const QString& stem) {
        s.Do(QStringLiteral("Create Table T %1 File %2").arg(QString::fromUtf8(kColumns), Q(stem + QStringLiteral(".tab"))));
        s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
        return s.RequireTable(QStringLiteral("T"));
    }

    // The table's files against those a whole write of it gives, byte for byte.
    void ExpectAsWrittenWhole(const GisTable* t, const QString& stem) {
        const QString whole = Path(QStringLiteral("whole%1").arg(++FWholeWrites));
        QDir().mkpath(whole);
        GisWriteTabFile(*t, whole + QStringLiteral("/w.tab"));
        for (const char* ext : {"tab", "dat", "map", "id"}) {
            const QString ours = stem + QLatin1Char('.') + QLatin1String(ext);
            const QString theirs = whole + QStringLiteral("/w.") + QLatin1String(ext);
            EXPECT_EQ(QFileInfo::exists(ours), QFileInfo::exists(theirs)) << ext;
            EXPECT_TRUE(ReadAll(ours) == ReadAll(theirs)) << ext;
        }
    }

    // Every row of back as in want: deletion, values, object nodes.
    static void ExpectSameRows(const GisTable* want, const GisTable* back) {
        ASSERT_EQ(back->RowCount(), want->RowCount());
        for (int pos = 1; pos <= want->RowCount(); ++pos) {
            ASSERT_EQ(back->IsDeleted(pos), want->IsDeleted(pos)) << "row " << pos;
            if (want->IsDeleted(pos))
                continue;
            for (int c = 0; c < want->Columns().size(); ++c)
                EXPECT_EQ(back->Value(pos, c).ToText(), want->Value(pos, c).ToText()) << "row " << pos << " column " << c;
            const GisObjectPtr a = want->Object(pos), b = back->Object(pos);
            ASSERT_EQ(bool(a), bool(b)) << "row " << pos;
            if (a) {
                EXPECT_EQ(a->parts, b->parts) << "row " << pos;
            }
        }
    }

    // The files at stem, read afresh, hold every row of the table as it is.
    static void ExpectReopensAsItIs(const GisTable* t, const QString& stem) {
        const auto back = GisReadTableFile(stem + QStringLiteral(".tab"), QStringLiteral("Back"));
        ExpectSameRows(t, back.get());
    }

    // A table whose records are wide enough that a commit of a few thousand rows has its records
    // made by several threads while the objects' files are made.
    GisTable* CreateWide(const QString& stem, const QString& name = QStringLiteral("T")) {
        s.Do(QStringLiteral("Create Table %1 (Имя Char(40), Amount Decimal(10,2), N Integer, S SmallInt, F Float, "
                            "D Date, L Logical, Note Char(254), Memo Char(254), Other Char(254)) File %2")
                 .arg(name, Q(stem + QStringLiteral(".tab"))));
        s.Do(QStringLiteral("Create Map For %1 CoordSys NonEarth Units \"m\" Bounds (0, 0) (100000, 100000)").arg(name));
        return s.RequireTable(name);
    }

    // Each row its own values; texts in Cyrillic, in ASCII as wide as the column with a Cyrillic
    // letter last, and empty.
    static void AddWideRows(GisTable* t, int from, int count) {
        for (int k = from; k < from + count; ++k) {
            const QString note = k % 3 == 0   ? QStringLiteral("Земельный участок № %1").arg(k)
                                 : k % 3 == 1 ? QStringLiteral("n%1-").arg(k).repeated(60).left(253) + QStringLiteral("Ж")
                                              : QString();
            t->InsertRow({GisValue::String(QStringLiteral("Участок %1").arg(k)), GisValue::Float(k * 0.01),
                          GisValue::Integer(k), GisValue::Integer(k % 60000 - 30000), GisValue::Float(k / 7.0),
                          GisValue::Date(QDate(2000, 1, 1).addDays(k)), GisValue::Logical(k % 2 == 0),
                          GisValue::String(note), GisValue::String(QStringLiteral("м%1").arg(k).repeated(k % 50)),
                          GisValue::String(k % 5 ? QString() : QStringLiteral("край"))},
                         k % 4 == 0 ? nullptr : Point(k % 100000, k / 10));
        }
    }

    // Commits table T, giving the steps it went through.
    QStringList CommitSteps() {
        QStringList steps;
        GisTabCommit.onStep = [&](const char* step) { steps << QString::fromLatin1(step); };
        try {
            s.Do(QStringLiteral("Commit Table T"));
        } catch (...) {
            GisTabCommit.onStep = nullptr;
            throw;
        }
        GisTabCommit.onStep = nullptr;
        return steps;
    }

    // The files in the folder, hidden ones too, whose names begin with the table's.
    qsizetype FilesNamed(const QString& name) const {
        return WithoutLockFiles(QDir(FDir.path()).entryList(
                                    {name + QLatin1Char('*'), QLatin1Char('.') + name + QLatin1Char('*')},
                                    QDir::Files | QDir::Hidden))
            .size();
    }

    // The sizes from which a commit works on several threads, made small for tables of a few
    // hundred rows.
    struct SmallThreadSizes {
        SmallThreadSizes() : saved(GisTabCommit.threading) {
            GisTabCommit.threading = {16 << 10, 16 << 10, 64 << 10, 64};
            // As many threads as the paths take, on a machine of any size.
            GisTabCommit.threading.helpers = 16;
        }
        ~SmallThreadSizes() { GisTabCommit.threading = saved; }
        const GisTabCommitSizes saved;
    };

    QTemporaryDir FDir;
    GisSession s;
    int FWholeWrites = 0;
};

} // namespace

// Each kind of edit, committed on top of the ones before: the .dat stays the same file, edited in
// place (or, when it held no records or most records changed, is written anew), and every file
// ends up as a whole write of the table would write it.
TEST_F(TabCommit, EditsCommittedInPlaceGiveTheFilesOfAWholeWrite) {
    const QString stem = Path(QStringLiteral("Участки"));
    GisTable* t = CreateMapped(stem);
    const struct {
        const char* what;
        std::function<void()> edit;
        bool inPlace = true;
    } cases[] = {
        // A .dat without records is written anew: nothing in it needs a journal.
        {"first rows into the empty file",
         [&] {
             for (int k = 1; k <= 4; ++k)
                 AddRows(t, k);
         },
         false},
        {"rows appended", [&] { AddRows(t, 100); }},
        {"values changed",
         [&] {
             t->SetValue(1, 0, GisValue::String(QStringLiteral("Новое имя")));
             t->SetValue(2, 1, GisValue::Float(-12345.678));
             t->SetValue(2, 5, GisValue::Date(QDate(2026, 12, 14)));
             t->SetValue(4, 6, GisValue::Logical(false));
             t->SetValue(6, 3, GisValue::Integer(12));
         }},
        // A row with an object deleted: the .dat is written anew, so that no other reader finds
        // a deleted record beside the old object.
        {"rows deleted, the last one too",
         [&] {
             t->DeleteRow(2);
             t->DeleteRow(t->RowCount());
         },
         false},
        {"an object moved, one removed, one given", [&] {
             t->SetObject(1, Point(500, 500));
             t->SetObject(4, nullptr);
             t->SetObject(3, Region(700, 700));
         }},
        {"values set to what they were", [&] { t->SetValue(1, 2, t->Value(1, 2)); }},
        {"rows appended and deleted before the commit",
         [&] {
             AddRows(t, 200);
             t->DeleteRow(t->RowCount() - 1);
         }},
        // Written anew from its own records and the changed ones.
        {"most rows changed, rows appended",
         [&] {
             for (int pos = 1; pos <= t->RowCount(); ++pos)
                 if (!t->IsDeleted(pos))
                     t->SetValue(pos, 2, GisValue::Integer(pos * 10));
             AddRows(t, 300);
         },
         false},
        {"most rows changed, none appended",
         [&] {
             for (int pos = 1; pos <= t->RowCount(); ++pos)
                 if (!t->IsDeleted(pos))
                     t->SetValue(pos, 0, GisValue::String(QStringLiteral("строка %1").arg(pos)));
         },
         false},
        {"a row changed after that", [&] { t->SetValue(3, 0, GisValue::String(QStringLiteral("ещё"))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ino_t dat = Inode(stem + QStringLiteral(".dat"));
        // A new table's files wait for its first commit.
        ASSERT_EQ(dat == 0, &c == &cases[0]);
        c.edit();
        const QStringList steps = CommitSteps();
        EXPECT_EQ(steps.contains(QStringLiteral("edited")), c.inPlace) << steps.join(QLatin1Char(' ')).toStdString();
        // The first commit puts the new table's .tab on disk with the files it writes.
        EXPECT_EQ(steps.indexOf(QStringLiteral("kept")) >= 0 &&
                      steps.indexOf(QStringLiteral("kept")) < steps.lastIndexOf(QStringLiteral("marked")),
                  &c == &cases[0])
            << steps.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(Inode(stem + QStringLiteral(".dat")) == dat, c.inPlace);
        EXPECT_FALSE(t->IsEdited());
        ExpectAsWrittenWhole(t, stem);
        // Nothing of the commit is left beside the table.
        EXPECT_EQ(FilesNamed(QStringLiteral("Участки")), 4);
    }
    ExpectReopensAsItIs(t, stem);
}

// Every kind of commit puts the folder's names on disk with the marker in them before it puts a
// file in place (a crash then finds the marker, or the old table), and with the journal in them
// before the .dat is edited.
TEST_F(TabCommit, MarkerAndJournalAreInTheFolderOnDiskBeforeTheFilesChange) {
    const QString stem = Path(QStringLiteral("Участки"));
    GisTable* t = CreateMapped(stem);
    const struct {
        const char* what;
        std::function<void()> edit;
        const char* statement = "Commit Table T";
        bool inPlace = false; // the .dat edited after a journal
    } cases[] = {
        {"first rows of a new table", [&] { AddRows(t, 1); }},
        {"rows appended, a value changed in place",
         [&] {
             AddRows(t, 10);
             t->SetValue(1, 0, GisValue::String(QStringLiteral("Новое имя")));
         },
         "Commit Table T", true},
        {"a row with an object deleted, the .dat anew", [&] { t->DeleteRow(2); }},
        {"a column added, written whole", [&] { s.Do(QStringLiteral("Alter Table T (Add Extra Char(5))")); }},
        {"packed", [] {}, "Pack Table T Data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        QStringList steps;
        GisTabCommit.onStep = [&](const char* step) { steps << QString::fromLatin1(step); };
        const std::string refusal = Refusal([&] { s.Do(QString::fromUtf8(c.statement)); });
        GisTabCommit.onStep = nullptr;
        ASSERT_EQ(refusal, "(no refusal)");
        const std::string said = steps.join(QLatin1Char(' ')).toStdString();
        const qsizetype marked = steps.lastIndexOf(QStringLiteral("marked"));
        ASSERT_GT(marked, 0) << said;
        EXPECT_EQ(steps.at(marked - 1), QStringLiteral("folder")) << said;
        EXPECT_GT(steps.indexOf(QStringLiteral("placed"), marked), marked) << said;
        const qsizetype journaled = steps.indexOf(QStringLiteral("journaled"));
        EXPECT_EQ(journaled >= 0, c.inPlace) << said;
        if (journaled >= 0) {
            ASSERT_GT(journaled, 0) << said;
            EXPECT_EQ(steps.at(journaled - 1), QStringLiteral("folder")) << said;
            EXPECT_LT(journaled, steps.indexOf(QStringLiteral("edited"))) << said;
        }
    }
}

// Tables of many rows have their records made in parts side by side: every record lands where a
// whole write puts it, for appended rows, rows changed in place and a .dat written anew, with every
// thread the paths take, with one, and with none free (the records and the features then made on
// the commit's and the driver's own threads).
TEST_F(TabCommit, ManyRowsGiveTheFilesOfAWholeWrite) {
    const SmallThreadSizes sizes;
    for (const int helpers : {16, 1, 0}) {
        SCOPED_TRACE(helpers);
        GisTabCommit.threading.helpers = helpers;
        const QString stem = Path(QStringLiteral("Много%1").arg(helpers));
        GisTable* t = CreateWide(stem);
        const struct {
            const char* what;
            std::function<void()> edit;
        } cases[] = {
            {"first rows into the empty file", [&] { AddWideRows(t, 1, 300); }},
            {"rows appended, some deleted before the commit",
             [&] {
                 AddWideRows(t, 301, 300);
                 for (int pos = 301; pos <= 600; pos += 7)
                     t->DeleteRow(pos);
             }},
            {"a long run of rows changed in place",
             [&] {
                 for (int pos = 10; pos <= 250; ++pos)
                     if (!t->IsDeleted(pos))
                         t->SetValue(pos, 7, GisValue::String(QStringLiteral("изменено %1").arg(pos)));
             }},
            {"most rows changed and deleted",
             [&] {
                 for (int pos = 1; pos <= t->RowCount(); ++pos)
                     if (!t->IsDeleted(pos)) {
                         if (pos % 5 == 0)
                             t->DeleteRow(pos);
                         else
                             t->SetValue(pos, 2, GisValue::Integer(-pos));
                     }
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.edit();
            s.Do(QStringLiteral("Commit Table T"));
            ExpectAsWrittenWhole(t, stem);
        }
        ExpectReopensAsItIs(t, stem);
        s.Do(QStringLiteral("Close Table T"));
    }
}

// A run of commits of several large tables, each of which would take threads for its records, its
// features and its driver, runs no more threads at once than the budget beside the caller's (and a
// driver's for each table committed at once), and writes the files a whole write gives.
TEST_F(TabCommit, RunOfCommitsKeepsWithinItsThreads) {
    const SmallThreadSizes sizes;
    const auto threadsNow = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    for (const int helpers : {2, 0}) {
        SCOPED_TRACE(helpers);
        GisTabCommit.threading.helpers = helpers;
        std::vector<QString> commits;
        std::vector<std::pair<GisTable*, QString>> tables;
        for (int k = 1; k <= 4; ++k) {
            const QString name = QStringLiteral("R%1_%2").arg(helpers).arg(k);
            const QString stem = Path(name);
            tables.emplace_back(CreateWide(stem, name), stem);
            AddWideRows(tables.back().first, 1, 500 + 100 * k);
            commits.push_back(QStringLiteral("Commit Table ") + name);
        }
        // The most threads listed at once while work runs, beside it and the sampler.
        const auto mostBeside = [&](const std::function<void()>& work) {
            std::atomic<bool> done{false};
            const qsizetype before = threadsNow();
            qsizetype most = 0;
            std::thread sampler([&] {
                while (!done.load()) {
                    most = std::max(most, threadsNow());
                    std::this_thread::yield();
                }
            });
            work();
            done = true;
            sampler.join();
            return most - before - 1;
        };
        // The budget, a driver's thread for each table committed at once (on the caller's thread
        // and the budget's), and one thread that may still be listed as it ends after its join.
        size_t at = 0;
        const qsizetype committing = mostBeside([&] { GisCommitTablesTogether(s, commits, at); });
        const qsizetype atOnce = std::min(4, 1 + helpers);
        EXPECT_LE(committing, std::max<qsizetype>(helpers, atOnce - 1 + atOnce) + 1);
        // A large table's driver runs beside its records whatever the budget.
        EXPECT_GT(committing, 0) << "no thread beside the commit's own";
        for (const auto& [t, stem] : tables)
            ExpectAsWrittenWhole(t, stem);
        // Most rows changed: each .dat made again from its records, formatted by threads.
        for (const auto& [t, stem] : tables)
            for (int pos = 1; pos <= t->RowCount(); ++pos)
                t->SetValue(pos, 2, GisValue::Integer(-pos));
        const qsizetype changing = mostBeside([&] { GisCommitTablesTogether(s, commits, at); });
        EXPECT_LE(changing, helpers + 1);
        for (const auto& [t, stem] : tables)
            ExpectAsWrittenWhole(t, stem);
        // Read back by threads too, each file copied in parts.
        GisTabCommit.threading.reads = 64;
        GisTabCommit.threading.readChunk = 16;
        GisTabCommit.threading.readPart = 4096;
        const qsizetype reading = mostBeside([&] {
            for (const auto& [t, stem] : tables) {
                const auto back = GisReadTableValues(stem + QStringLiteral(".tab"), QStringLiteral("Back"));
                ASSERT_EQ(back->RowCount(), t->RowCount());
                for (int pos = 1; pos <= t->RowCount(); ++pos)
                    for (int c = 0; c < t->Columns().size(); ++c)
                        ASSERT_EQ(back->Value(pos, c).ToText(), t->Value(pos, c).ToText()) << "row " << pos;
            }
        });
        EXPECT_LE(reading, helpers + 1);
        if (helpers > 0) {
            EXPECT_GT(reading, 0) << "no thread beside the reader";
        }
    }
}

// An ext4 made without a journal has none in the kernel's list: its commits sync each file.
TEST(TabCommitJournal, ADeviceHasAJournalWhenTheKernelListsOneForItsName) {
    const QStringList journals = {QStringLiteral("sda1-8"), QStringLiteral("dm-0-8"), QStringLiteral("nvme0n1p2-8")};
    const struct {
        const char* device;
        bool listed;
    } cases[] = {
        {"sda1", true}, {"dm-0", true},  {"nvme0n1p2", true}, {"sda", false}, {"sda11", false},
        {"dm-1", false}, {"dm", false}, {"vda", false},       {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GisFilesInternal::ListsJournalOf(journals, QString::fromLatin1(c.device)), c.listed) << c.device;
    EXPECT_FALSE(GisFilesInternal::ListsJournalOf({}, QStringLiteral("vda")));

    // This machine's temporary folder: ordered only on an ext3 or ext4 whose device has a journal.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct statfs fs {};
    struct stat st {};
    ASSERT_EQ(::statfs(QFile::encodeName(dir.path()).constData(), &fs), 0);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path()).constData(), &st), 0);
    if (fs.f_type != 0xEF53)
        GTEST_SKIP() << "not an ext file system";
    const QString device =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/sys/dev/block/%1:%2").arg(major(st.st_dev)).arg(minor(st.st_dev))))
            .fileName();
    if (QDir(QStringLiteral("/proc/fs/jbd2")).entryList({device + QStringLiteral("-*")}).isEmpty()) {
        EXPECT_FALSE(GisFilesInternal::JournalOrders(QDir(dir.path()))) << device.toStdString();
    }
}

// A folder on a file system whose journal does not order the files' data before their names (a
// memory file system here) has each file synced on its own: the commits leave the same files.
TEST_F(TabCommit, CommitsOnAFileSystemWithoutAnOrderingJournalGiveTheFilesOfAWholeWrite) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/tab-commit-XXXXXX"));
    struct statfs fs {};
    if (!shm.isValid() || ::statfs(QFile::encodeName(shm.path()).constData(), &fs) != 0 || fs.f_type == 0xEF53)
        GTEST_SKIP() << "no memory file system at /dev/shm";
    const QString stem = shm.filePath(QStringLiteral("Участки"));
    GisTable* t = CreateMapped(stem);
    const struct {
        const char* what;
        std::function<void()> edit;
        const char* step; // the commit's step that shows its kind
    } cases[] = {
        {"first rows, the .dat written anew", [&] { AddRows(t, 1); }, "staged"},
        {"rows appended and changed in place",
         [&] {
             AddRows(t, 10);
             t->SetValue(1, 0, GisValue::String(QStringLiteral("Новое имя")));
         },
         "journaled"},
        {"a row with an object deleted", [&] { t->DeleteRow(2); }, "staged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        const QStringList steps = CommitSteps();
        EXPECT_TRUE(steps.contains(QLatin1String(c.step))) << steps.join(QLatin1Char(' ')).toStdString();
        ExpectAsWrittenWhole(t, stem);
        EXPECT_EQ(WithoutLockFiles(QDir(shm.path()).entryList(QDir::Files | QDir::Hidden)).size(), 4);
    }
    ExpectReopensAsItIs(t, stem);
}

// The records of a large commit are written while the objects' files are made; when those show the
// .tab on disk is not the one this table writes, what was written into the .dat is undone and the
// table written whole.
TEST_F(TabCommit, LargeCommitOverAForeignTabIsWrittenWhole) {
    const SmallThreadSizes sizes;
    const QString stem = Path(QStringLiteral("Чужая"));
    GisTable* t = CreateWide(stem);
    AddWideRows(t, 1, 300);
    s.Do(QStringLiteral("Commit Table T"));
    {
        QFile tab(stem + QStringLiteral(".tab"));
        ASSERT_TRUE(tab.open(QIODevice::Append));
        tab.write("\n");
    }
    const ino_t dat = Inode(stem + QStringLiteral(".dat"));
    AddWideRows(t, 301, 300);
    t->SetValue(10, 7, GisValue::String(QStringLiteral("изменено")));
    // Files changed behind a table are refused; a table whose files the engine does not know (as
    // here, forgotten) is still guarded by the commit itself.
    EXPECT_NE(Refusal([&] { CommitSteps(); }).find("изменена другим сеансом"), std::string::npos);
    t->disk = {};
    const QStringList steps = CommitSteps();
    EXPECT_NE(Inode(stem + QStringLiteral(".dat")), dat) << steps.join(QLatin1Char(' ')).toStdString();
    ExpectAsWrittenWhole(t, stem);
    EXPECT_EQ(FilesNamed(QStringLiteral("Чужая")), 4);
    ExpectReopensAsItIs(t, stem);
}

// Where the file on disk is not the table as last committed, a commit writes it whole instead of
// adding to records it does not know.
TEST_F(TabCommit, FileThatNoLongerHoldsTheCommittedTableIsWrittenWhole) {
    const struct {
        const char* what;
        std::function<void(GisTable* t, const QString& stem)> change;
        bool behind = true; // the files changed behind the table
    } cases[] = {
        {"a column added", [&](GisTable*, const QString&) { s.Do(QStringLiteral("Alter Table T (Add Extra Char(5))")); },
         false},
        {"another table's files put in its place",
         [&](GisTable*, const QString& stem) {
             GisSession other;
             other.Do(QStringLiteral("Create Table O %1 File %2")
                          .arg(QString::fromUtf8(kColumns), Q(Path(QStringLiteral("other.tab")))));
             other.Do(QStringLiteral("Create Map For O CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
             AddRows(other.RequireTable(QStringLiteral("O")), 50);
             AddRows(other.RequireTable(QStringLiteral("O")), 60);
             other.Do(QStringLiteral("Commit Table O"));
             for (const char* ext : {"tab", "dat", "map", "id"}) {
                 QFile::remove(stem + QLatin1Char('.') + QLatin1String(ext));
                 ASSERT_TRUE(QFile::copy(Path(QStringLiteral("other.")) + QLatin1String(ext),
                                         stem + QLatin1Char('.') + QLatin1String(ext)));
             }
         }},
        {"the .dat cut short",
         [&](GisTable*, const QString& stem) {
             QFile f(stem + QStringLiteral(".dat"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.resize(f.size() - 1));
         }},
        {"the .dat without its end mark",
         [&](GisTable*, const QString& stem) {
             QFile f(stem + QStringLiteral(".dat"));
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_TRUE(f.seek(f.size() - 1));
             ASSERT_TRUE(f.putChar(' '));
         }},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = Path(QStringLiteral("case%1").arg(++k));
        QDir().mkpath(folder);
        const QString stem = folder + QStringLiteral("/t");
        GisTable* t = CreateMapped(stem);
        AddRows(t, 1);
        s.Do(QStringLiteral("Commit Table T"));
        c.change(t, stem);
        AddRows(t, 10);
        t->SetValue(1, 0, GisValue::String(QStringLiteral("changed")));
        // Changed behind the table: refused, the files left as they are. Where the engine does not
        // know the files (forgotten here), the commit writes the table whole.
        if (c.behind) {
            const QByteArray before = ReadAll(stem + QStringLiteral(".dat"));
            EXPECT_NE(Refusal([&] { CommitSteps(); }).find("изменена другим сеансом"), std::string::npos);
            EXPECT_EQ(ReadAll(stem + QStringLiteral(".dat")), before);
            t->disk = {};
        }
        const QStringList steps = CommitSteps();
        EXPECT_FALSE(steps.contains(QStringLiteral("edited"))) << steps.join(QLatin1Char(' ')).toStdString();
        ExpectAsWrittenWhole(t, stem);
        ExpectReopensAsItIs(t, stem);
        s.CloseTable(t);
    }
}

// A program killed at any step of a commit that edits the .dat in place (records changed, deleted
// and appended): the next open finds the old table byte for byte before the marker, the new one
// after it, and nothing of the commit left over. A journal not whole on disk is no journal.
TEST_F(TabCommit, InPlaceCommitCutShortAtAnyStepIsSettledByTheNextOpen) {
    const QString folder = Path(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString stem = folder + QStringLiteral("/Точки");
    GisTable* t = CreateMapped(stem);
    for (int k = 1; k <= 4; ++k)
        AddRows(t, k);
    s.Do(QStringLiteral("Commit Table T"));
    QFile(stem + QStringLiteral(".ind")).open(QIODevice::WriteOnly);
    QHash<QString, QByteArray> before;
    for (const char* ext : {"tab", "dat", "map", "id", "ind"})
        before.insert(QLatin1String(ext), ReadAll(stem + QLatin1Char('.') + QLatin1String(ext)));

    t->SetValue(2, 0, GisValue::String(QStringLiteral("изменено")));
    t->SetValue(3, 2, GisValue::Integer(77));
    t->SetObject(1, Point(900, 900));
    AddRows(t, 3);

    const QStringList steps =
        CommitCaughtAtEachStep(s, QStringLiteral("Commit Table T"), folder, Path(QStringLiteral("step")));
    const QString joined = steps.join(QLatin1Char(' '));
    const int journaled = int(steps.indexOf(QStringLiteral("journaled"))) + 1;
    const int edited = int(steps.indexOf(QStringLiteral("edited"))) + 1;
    // The marker is in the folder from the sync that puts its name on disk, the step before "marked".
    const int marked = int(steps.indexOf(QStringLiteral("marked")));
    ASSERT_TRUE(journaled > 0 && edited > journaled && marked > edited) << joined.toStdString();
    ASSERT_EQ(steps.value(marked - 1), QStringLiteral("folder")) << joined.toStdString();
    QHash<QString, QByteArray> after;
    for (const char* ext : {"tab", "dat", "map", "id", "ind"})
        after.insert(QLatin1String(ext), ReadAll(stem + QLatin1Char('.') + QLatin1String(ext)));
    ASSERT_NE(after.value(QStringLiteral("dat")), before.value(QStringLiteral("dat")));

    // The journal cut short, as a kill while writing it leaves it.
    const QString torn = Path(QStringLiteral("torn"));
    QDir().mkpath(torn);
    const QString atJournal = Path(QStringLiteral("step%1/").arg(journaled));
    for (const QString& f : QDir(atJournal).entryList(QDir::Files | QDir::Hidden)) {
        QFile::copy(atJournal + f, torn + QLatin1Char('/') + f);
        if (f.endsWith(QLatin1String(".journal"))) {
            QFile j(torn + QLatin1Char('/') + f);
            ASSERT_TRUE(j.open(QIODevice::ReadWrite));
            // Its second half never reached the disk: zeros, as a power cut leaves such a file.
            const qint64 size = j.size();
            ASSERT_TRUE(j.resize(size / 2));
            ASSERT_TRUE(j.resize(size));
        }
    }

    QStringList copies;
    for (int k = 1; k <= steps.size(); ++k)
        copies << Path(QStringLiteral("step%1").arg(k));
    copies << torn;
    for (int k = 1; k <= copies.size(); ++k) {
        const bool old = k < marked || copies.at(k - 1) == torn;
        SCOPED_TRACE(testing::Message() << "cut short after step " << k << " ("
                                        << (k <= steps.size() ? steps[k - 1] : QStringLiteral("torn journal")).toStdString()
                                        << ")");
        const QString copy = copies.at(k - 1);
        std::unique_ptr<GisTable> back;
        try {
            back = GisReadTableFile(copy + QStringLiteral("/Точки.tab"), QStringLiteral("Back"));
        } catch (const EGisRefused& e) {
            ADD_FAILURE() << e.Message().toStdString();
            continue;
        }
        EXPECT_EQ(back->RowCount(), old ? 12 : 15);
        const QHash<QString, QByteArray>& want = old ? before : after;
        for (const char* ext : {"tab", "dat", "map", "id", "ind"})
            EXPECT_TRUE(ReadAll(copy + QStringLiteral("/Точки.") + QLatin1String(ext)) == want.value(QLatin1String(ext)))
                << ext;
        QStringList left = WithoutLockFiles(QDir(copy).entryList(QDir::Files | QDir::Hidden));
        left.sort();
        QStringList files{QStringLiteral("Точки.dat"), QStringLiteral("Точки.id"), QStringLiteral("Точки.map"),
                          QStringLiteral("Точки.tab")};
        if (old)
            files << QStringLiteral("Точки.ind");
        files.sort();
        EXPECT_EQ(left, files);
    }
}

// The driver's features made ahead of it by threads of their own: the files are those it writes
// when each feature is made on its own thread, for a whole write and for a commit in place.
TEST_F(TabCommit, FeaturesMadeAheadGiveTheSameFiles) {
    const SmallThreadSizes restore;
    const GisTabCommitSizes one{1 << 20, 1 << 20, 4 << 20, INT_MAX};
    const QString stem = Path(QStringLiteral("Виды"));
    s.Do(QStringLiteral("Create Table T (Имя Char(20), N Integer, L Logical) File %1").arg(Q(stem + QStringLiteral(".tab"))));
    s.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    GisTable* t = s.RequireTable(QStringLiteral("T"));
    const auto add = [&](int from, int count) {
        for (int k = from; k < from + count; ++k) {
            t->InsertRow({GisValue::String(QStringLiteral("вид %1").arg(k)), GisValue::Integer(k), GisValue::Logical(k % 2)},
                         k % 17 == 0 ? nullptr : Looked(k));
            if (k % 13 == 0)
                t->DeleteRow(t->RowCount());
        }
    };
    add(1, 400);
    // Files of the table written whole by a write of the given sizes, under name.
    const auto written = [&](const GisTabCommitSizes& sizes, const QString& name) {
        GisTabCommit.threading = sizes;
        GisTabCommit.threading.helpers = 16;
        QDir().mkpath(Path(name));
        GisWriteTabFile(*t, Path(name) + QStringLiteral("/w.tab"));
        QHash<QString, QByteArray> files;
        for (const char* ext : {"tab", "dat", "map", "id"})
            files.insert(QLatin1String(ext), ReadAll(Path(name) + QStringLiteral("/w.") + QLatin1String(ext)));
        return files;
    };
    const QHash<QString, QByteArray> want = written(one, QStringLiteral("one"));
    ASSERT_GT(want.value(QStringLiteral("map")).size(), 1024);
    const struct {
        const char* what;
        GisTabCommitSizes sizes;
    } cases[] = {
        {"features made ahead", {1 << 20, 1 << 20, 4 << 20, 64}},
        {"one row to a chunk", {1 << 20, 1 << 20, 4 << 20, 2}},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QHash<QString, QByteArray> got = written(c.sizes, QStringLiteral("case%1").arg(++k));
        for (const char* ext : {"tab", "dat", "map", "id"})
            EXPECT_TRUE(got.value(QLatin1String(ext)) == want.value(QLatin1String(ext))) << ext;
    }

    // A commit in place that appends rows of every look, its driver's features made ahead.
    GisTabCommit.threading = {16 << 10, 16 << 10, 64 << 10, 64};
    GisTabCommit.threading.helpers = 16;
    s.Do(QStringLiteral("Commit Table T"));
    add(401, 300);
    const QStringList steps = CommitSteps();
    EXPECT_TRUE(steps.contains(QStringLiteral("edited"))) << steps.join(QLatin1Char(' ')).toStdString();
    const QHash<QString, QByteArray> whole = written(one, QStringLiteral("after"));
    for (const char* ext : {"tab", "dat", "map", "id"})
        EXPECT_TRUE(ReadAll(stem + QLatin1Char('.') + QLatin1String(ext)) == whole.value(QLatin1String(ext))) << ext;
}

// The driver's features are made a chunk at a time whatever the sizes: a write without threads
// holds no feature for every row of a large table beside the table.
TEST(TabWriteChunks, AreNoLargerThanTheThreadsChunks) {
    const struct {
        const char* what;
        GisTabCommitSizes sizes;
        int rows;
    } cases[] = {
        {"the sizes a user has", GisTabCommitSizes{}, 256},
        {"no threads at all", GisTabCommitOnOneThread, 256},
        {"features made ahead from 64 rows", {16 << 10, 16 << 10, 64 << 10, 64}, 4},
        {"one row to a chunk", {1 << 20, 1 << 20, 4 << 20, 2}, 1},
        {"none", {1 << 20, 1 << 20, 4 << 20, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GisFilesInternal::FeaturesPerChunk(c.sizes), c.rows);
    }
}

// An object the target system cannot hold, met while threads make the features ahead of the
// driver: the refusal names that row's coordinates, the first such row's as when the features are
// made one at a time, and nothing is written.
TEST_F(TabCommit, ObjectOutsideTheSystemIsRefusedAtItsRowWhenFeaturesAreMadeAhead) {
    const SmallThreadSizes restore;
    s.Do(QStringLiteral("Create Table P (N Integer)"));
    s.Do(QStringLiteral("Create Map For P CoordSys Earth Projection 1, 104"));
    GisTable* p = s.RequireTable(QStringLiteral("P"));
    for (int k = 1; k <= 300; ++k)
        p->InsertRow({GisValue::Integer(k)}, Point(40, k == 150 ? 95 : k == 220 ? 100 : 55));
    const QString utm = QStringLiteral("CoordSys Earth Projection 8, 104, \"m\", 39, 0, 0.9996, 500000, 0");
    const struct {
        const char* what;
        int features;
    } cases[] = {{"one at a time", INT_MAX}, {"made ahead", 64}, {"made ahead, a row to a chunk", 2}};
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GisTabCommit.threading.features = c.features;
        const QString path = Path(QStringLiteral("utm%1.tab").arg(++k));
        EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Commit Table P As %1 %2").arg(Q(path), utm)); }),
                  QStringLiteral("Координаты (40, 95) вне области определения системы координат %1.")
                      .arg(utm)
                      .toStdString());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

namespace {

// A table's .map as GDAL's driver writes it, on its own, for the spatial reference of a system
// (GDAL's reading of the clause) and bounds: an empty table of one column.
QByteArray DriverMap(const char* CoordSys, const double (&Bounds)[4]) {
    GDALAllRegister();
    OGRSpatialReference srs;
    if (srs.importFromMICoordSys(CoordSys) != OGRERR_NONE)
        return {};
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const QByteArray dir = "/vsimem/driver_map_" + QByteArray::number(quintptr(&srs));
    QByteArray bounds = "BOUNDS=";
    for (double b : Bounds)
        bounds += QByteArray::number(b, 'g', 17) + (&b == &Bounds[3] ? "" : ",");
    char* options[] = {bounds.data(), nullptr};
    QByteArray map;
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("MapInfo File");
    if (GDALDataset* ds = driver ? driver->Create(QByteArray(dir + "/t.tab").constData(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr) {
        OGRLayer* layer = ds->CreateLayer("table", &srs, wkbUnknown, options);
        OGRFieldDefn field("N", OFTInteger);
        const bool made = layer && layer->CreateField(&field) == OGRERR_NONE;
        GDALClose(ds);
        vsi_l_offset size = 0;
        if (const GByte* bytes = made ? VSIGetMemFileBuffer(QByteArray(dir + "/t.map").constData(), &size, FALSE) : nullptr)
            map = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    }
    VSIRmdirRecursive(dir.constData());
    return map;
}

} // namespace

// A table of the cadastral layers' system (NonEarth in metres) is written and read without a
// spatial reference, which would have PROJ open its database: its .map is still the one the driver
// writes for that system's spatial reference, whole for the empty table Create Map writes, and in
// the system's part of the header once objects are committed; read back, empty and with objects,
// it is of the system it was made in. Another unit goes through the spatial reference, to the
// same effect.
TEST_F(TabCommit, NonEarthTableGivesTheMapOfItsSpatialReference) {
    const struct {
        const char* CoordSys;
        double Bounds[4];
    } cases[] = {
        {"NonEarth Units \"m\"", {-5000000, -5000000, 15000000, 15000000}},
        {"NonEarth Units \"m\"", {0, 0, 1000, 1000}},
        {"NonEarth Units \"km\"", {0, 0, 1000, 1000}},
    };
    int k = 0;
    for (const auto& c : cases) {
        const QString clause = QStringLiteral("CoordSys %1 Bounds (%2, %3) (%4, %5)")
                                   .arg(QString::fromUtf8(c.CoordSys))
                                   .arg(c.Bounds[0], 0, 'f', 0)
                                   .arg(c.Bounds[1], 0, 'f', 0)
                                   .arg(c.Bounds[2], 0, 'f', 0)
                                   .arg(c.Bounds[3], 0, 'f', 0);
        SCOPED_TRACE(clause.toStdString());
        const QByteArray expected = DriverMap(c.CoordSys, c.Bounds);
        ASSERT_GT(expected.size(), 0x170);
        const QString name = QStringLiteral("N%1").arg(++k);
        const QString path = Path(name + QStringLiteral(".tab"));
        s.Do(QStringLiteral("Create Table %1 (N Integer) File %2").arg(name, Q(path)));
        s.Do(QStringLiteral("Create Map For %1 %2").arg(name, clause));
        s.Do(QStringLiteral("Commit Table %1").arg(name));
        const QString map = Path(name + QStringLiteral(".map"));
        EXPECT_TRUE(ReadAll(map) == expected);
        EXPECT_EQ(GisReadTableFile(path, QStringLiteral("Empty"))->coordSys, GisParseCoordSys(clause).clause);

        GisTable* t = s.RequireTable(name);
        for (int row = 1; row <= 20; ++row)
            t->InsertRow({GisValue::Integer(row)}, Region(row * 10, row * 5));
        s.Do(QStringLiteral("Commit Table %1").arg(name));
        const QByteArray committed = ReadAll(map);
        ASSERT_GT(committed.size(), 0x170);
        // The system's part of the header: datum, projection, ellipsoid, units, then the scale and
        // displacement of the coordinates.
        EXPECT_EQ(committed.mid(0x16A, 0x26).toHex().toStdString(), expected.mid(0x16A, 0x26).toHex().toStdString());
        // Read back, the file is of the system it was made in.
        EXPECT_EQ(GisReadTableFile(path, QStringLiteral("Back"))->coordSys, GisParseCoordSys(clause).clause);
    }
}
