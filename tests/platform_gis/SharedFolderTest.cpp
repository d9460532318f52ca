// Two sessions over one folder: a commit never writes over what the other committed since this
// session read the table; it is refused in words, and what either committed stays.
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "GisTestSupport.h"
#include "GdalKeys.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

// Named, not anonymous: the sources of a test share a unit.
namespace SharedFolderTest {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

using OnDisk = TGdalKeys;

OnDisk ReadWithGdal(const QString& tab) {
    return ReadKeysWithGdal(tab);
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        GDALAllRegister();
        ASSERT_TRUE(FDir.isValid());
        tab = FDir.filePath(QStringLiteral("Участки.tab"));
    }

    // Table T with rows K = 1..rows, each with a point, committed by A and closed.
    void Made(int rows) {
        a.Do(QStringLiteral("Create Table T (K Integer, Name Char(20)) File %1").arg(Q(tab)));
        a.Do(QStringLiteral("Create Map For T CoordSys NonEarth Units \"m\" Bounds (0, 0) (100000, 100000)"));
        GisTable* t = a.RequireTable(QStringLiteral("T"));
        for (int k = 1; k <= rows; ++k)
            t->InsertRow({GisValue::Integer(k), GisValue::String(QStringLiteral("участок %1").arg(k))}, Point(k, k));
        a.Do(QStringLiteral("Commit Table T"));
        a.Do(QStringLiteral("Close Table T"));
    }

    void Open(GisSession& s) { s.Do(QStringLiteral("Open Table %1 As T").arg(Q(tab))); }
    static void Insert(GisSession& s, int k) {
        s.Do(QStringLiteral("Insert Into T (K, Obj) Values (%1, CreatePoint(%1, 1))").arg(k));
    }

    // Deletes the row of key k by its RowID, as the GIS's Delete takes it.
    static void DeleteKey(GisSession& s, int k) {
        GisTable* t = s.RequireTable(QStringLiteral("T"));
        for (int pos = 1; pos <= t->RowCount(); ++pos)
            if (!t->IsDeleted(pos) && t->Value(pos, 0).i == k)
                return s.Do(QStringLiteral("Delete From T Where RowID = %1").arg(pos));
        FAIL() << "no row of key " << k;
    }

    QTemporaryDir FDir;
    QString tab;
    GisSession a, b;
};

// The refusal says which table, and what to do.
void ExpectRefusedInWords(const std::string& refusal, const std::string& table = "T",
                          const std::string& file = "Участки") {
    EXPECT_NE(refusal.find("Таблица " + table + " "), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(file + ".tab"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("откройте ее снова и повторите изменения"), std::string::npos) << refusal;
}

QSet<int> Keys(int from, int to) {
    QSet<int> keys;
    for (int k = from; k <= to; ++k)
        keys.insert(k);
    return keys;
}

// The cases users met: each second commit, over files the other session committed since it read
// them, is refused; reopened, the same change commits and both stay.
TEST_F(SharedFolder, CommitOverAnotherSessionsCommitIsRefusedAndBothChangesStay) {
    const struct {
        const char* what;
        int rows;
        std::function<void()> first;  // reads T in B, then A commits
        std::function<void()> second; // B's change, refused, then made again after reopening
        QSet<int> keys;               // on disk at the end
        QStringList columns;
    } cases[] = {
        {"B opened, A inserts and commits, B inserts", 0,
         [&] {
             Open(b);
             Open(a);
             Insert(a, 1);
             a.Do(QStringLiteral("Commit Table T"));
         },
         [&] { Insert(b, 2); }, {1, 2}, {"K", "Name"}},
        // The sessions' names the other way round: the refused one is B here.
        {"3,000 rows: A appends 100 and commits, B deletes one", 3000,
         [&] {
             Open(b);
             Open(a);
             for (int k = 3001; k <= 3100; ++k)
                 Insert(a, k);
             a.Do(QStringLiteral("Commit Table T"));
         },
         [&] { DeleteKey(b, 17); }, Keys(1, 3100) - QSet<int>{17}, {"K", "Name"}},
        {"A adds a column and commits, B inserts", 3,
         [&] {
             Open(b);
             Open(a);
             a.Do(QStringLiteral("Alter Table T (Add Note Char(10))"));
             a.Do(QStringLiteral("Commit Table T"));
         },
         [&] { Insert(b, 4); }, {1, 2, 3, 4}, {"K", "Name", "Note"}},
        {"B packs after A deleted a row", 3,
         [&] {
             Open(b);
             Open(a);
             DeleteKey(a, 1);
             a.Do(QStringLiteral("Commit Table T"));
         },
         [] {}, {2, 3}, {"K", "Name"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* ext : {"tab", "dat", "map", "id"})
            QFile::remove(FDir.filePath(QStringLiteral("Участки.") + QLatin1String(ext)));
        Made(c.rows);
        c.first();
        const OnDisk committed = ReadWithGdal(tab);
        c.second();
        // B's write: a commit of its change, or a pack where it made none.
        const QString write = b.RequireTable(QStringLiteral("T"))->IsEdited() ? QStringLiteral("Commit Table T")
                                                                             : QStringLiteral("Pack Table T Data");
        ExpectRefusedInWords(Refusal([&] { b.Do(write); }));
        // Nothing of what A committed went.
        const OnDisk after = ReadWithGdal(tab);
        EXPECT_EQ(after.keys, committed.keys);
        EXPECT_EQ(after.columns, committed.columns);
        // Refused again until reopened: the second try holds too.
        EXPECT_NE(Refusal([&] { b.Do(write); }), "(no refusal)");
        b.Do(QStringLiteral("Rollback Table T"));
        b.Do(QStringLiteral("Close Table T"));
        Open(b);
        c.second();
        b.Do(write);
        const OnDisk end = ReadWithGdal(tab);
        EXPECT_TRUE(end.error.isEmpty()) << end.error.toStdString();
        EXPECT_EQ(end.keys, c.keys);
        EXPECT_EQ(end.columns, c.columns);
        // The session's own second commit goes through: what it wrote is what it knows.
        Insert(b, 9999);
        b.Do(QStringLiteral("Commit Table T"));
        EXPECT_TRUE(ReadWithGdal(tab).keys.contains(9999));
        a.Do(QStringLiteral("Close Table T"));
        b.Do(QStringLiteral("Close Table T"));
    }
}

// A table created here waits for its first commit; another session that made a table in its place
// meanwhile keeps it: the commit, a statement that writes the new table and closing it leave it.
TEST_F(SharedFolder, TableMadeInThePlaceOfOneWaitingForItsFirstCommitStays) {
    a.Do(QStringLiteral("Create Table T (K Integer) File %1").arg(Q(tab)));
    Insert(a, 1);
    b.Do(QStringLiteral("Create Table T (K Integer, Name Char(20)) File %1").arg(Q(tab)));
    Insert(b, 2);
    b.Do(QStringLiteral("Commit Table T"));
    const std::string refusal = Refusal([&] { a.Do(QStringLiteral("Commit Table T")); });
    EXPECT_NE(refusal.find("Таблица T не сохранена"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("Участки.tab"), std::string::npos) << refusal;
    a.Do(QStringLiteral("Close Table T"));
    const OnDisk disk = ReadWithGdal(tab);
    EXPECT_EQ(disk.keys, QSet<int>{2});
    EXPECT_EQ(disk.columns, (QStringList{"K", "Name"}));
}

// A table renamed here is still known by its files: another session's commit under the new name
// is not overwritten.
TEST_F(SharedFolder, RenamedTableIsStillKnownByItsFiles) {
    Made(2);
    Open(a);
    a.Do(QStringLiteral("Rename Table T As \"Участки2\""));
    const QString renamed = FDir.filePath(QStringLiteral("Участки2.tab"));
    b.Do(QStringLiteral("Open Table %1 As T").arg(Q(renamed)));
    Insert(b, 3);
    b.Do(QStringLiteral("Commit Table T"));
    a.Do(QStringLiteral("Insert Into Участки2 (K, Obj) Values (4, CreatePoint(4, 1))"));
    ExpectRefusedInWords(Refusal([&] { a.Do(QStringLiteral("Commit Table Участки2")); }), "Участки2", "Участки2");
    EXPECT_EQ(ReadWithGdal(renamed).keys, (QSet<int>{1, 2, 3}));
}

// Where a write can leave the times the files had (a clock that gives the same time twice, or one
// ahead of this machine's, as a shared folder's server may have), the files' bytes tell the change.
TEST_F(SharedFolder, ChangeThatLeavesTheFilesTimesIsSeenByTheirBytes) {
    Made(3);
    // An hour ahead, to the nanosecond: no later write of this machine gives a time past it.
    timespec ahead{};
    ::clock_gettime(CLOCK_REALTIME, &ahead);
    ahead.tv_sec += 3600;
    const auto timesAhead = [&] {
        const timespec both[2] = {ahead, ahead};
        for (const char* ext : {"tab", "dat", "map", "id"})
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(FDir.filePath(QStringLiteral("Участки.") + QLatin1String(ext))).constData(),
                                  both, 0),
                      0);
    };
    timesAhead();
    Open(b);
    Open(a);
    // A value changed in place: the same files, of the same sizes, then given the old times again.
    a.Do(QStringLiteral("Update T Set Name = \"другое\" Where RowID = 2"));
    a.Do(QStringLiteral("Commit Table T"));
    timesAhead();
    Insert(b, 4);
    ExpectRefusedInWords(Refusal([&] { b.Do(QStringLiteral("Commit Table T")); }));
    EXPECT_EQ(ReadWithGdal(tab).keys, (QSet<int>{1, 2, 3}));
    GisSession fresh;
    Open(fresh);
    EXPECT_EQ(fresh.RequireTable(QStringLiteral("T"))->Value(2, 1).ToText(), QStringLiteral("другое"));
}

// Two sessions each open, insert, delete, add a column and commit in a seeded random order, 400
// steps: a commit goes through exactly when nothing was committed since its session read the
// table, else it is refused in words; after every step GDAL reads every row and column reported
// committed, and nothing else.
TEST_F(SharedFolder, RandomOrderOfTwoSessionsLosesNoCommittedChange) {
    Made(5);
    struct Side {
        GisSession* s = nullptr;
        bool open = false;
        bool fresh = false;  // nothing committed by the other since it read the table
        bool edited = false; // edits not committed
        QSet<int> keys;      // the rows it shows
        QStringList columns;
    };
    Side sides[2];
    sides[0].s = &a;
    sides[1].s = &b;
    OnDisk truth = ReadWithGdal(tab);
    ASSERT_EQ(truth.keys, Keys(1, 5));
    std::mt19937 random(20240611);
    int nextKey = 100, nextColumn = 1, commits[2] = {0, 0}, refusals = 0;
    for (int step = 0; step < 400; ++step) {
        const int who = int(random() % 2);
        Side& me = sides[who];
        Side& other = sides[1 - who];
        int action = int(random() % 5);
        if (!me.open)
            action = 0;
        SCOPED_TRACE(testing::Message() << "step " << step << ", session " << "AB"[who] << ", action " << action);
        switch (action) {
        case 0: // open, or close and open anew
            if (me.open)
                me.s->Do(QStringLiteral("Close Table T"));
            Open(*me.s);
            me.open = me.fresh = true;
            me.edited = false;
            me.keys = truth.keys;
            me.columns = truth.columns;
            break;
        case 1:
            Insert(*me.s, nextKey);
            me.keys.insert(nextKey++);
            me.edited = true;
            break;
        case 2: {
            if (me.keys.isEmpty())
                break;
            QList<int> keys = me.keys.values();
            std::sort(keys.begin(), keys.end());
            const int k = keys.at(int(random() % keys.size()));
            DeleteKey(*me.s, k);
            me.keys.remove(k);
            me.edited = true;
            break;
        }
        case 3: {
            if (me.columns.size() >= 8)
                break;
            const QString column = QStringLiteral("C%1").arg(nextColumn++);
            me.s->Do(QStringLiteral("Alter Table T (Add %1 Char(5))").arg(column));
            me.columns << column;
            me.edited = true;
            break;
        }
        case 4: {
            const std::string refusal = Refusal([&] { me.s->Do(QStringLiteral("Commit Table T")); });
            if (!me.edited) {
                EXPECT_EQ(refusal, "(no refusal)");
            } else if (me.fresh) {
                EXPECT_EQ(refusal, "(no refusal)");
                truth.keys = me.keys;
                truth.columns = me.columns;
                me.edited = false;
                other.fresh = false;
                ++commits[who];
            } else {
                ExpectRefusedInWords(refusal);
                ++refusals;
            }
            break;
        }
        }
        const OnDisk disk = ReadWithGdal(tab);
        ASSERT_TRUE(disk.error.isEmpty()) << disk.error.toStdString();
        ASSERT_EQ(disk.keys, truth.keys);
        ASSERT_EQ(disk.columns, truth.columns);
    }
    // The order reached both outcomes for both sessions.
    EXPECT_GT(commits[0], 0);
    EXPECT_GT(commits[1], 0);
    EXPECT_GT(refusals, 0);
    // A fresh open reads what GDAL reads.
    GisSession fresh;
    Open(fresh);
    GisTable* t = fresh.RequireTable(QStringLiteral("T"));
    QSet<int> keys;
    for (int pos = 1; pos <= t->RowCount(); ++pos)
        if (!t->IsDeleted(pos))
            keys.insert(int(t->Value(pos, 0).i));
    EXPECT_EQ(keys, truth.keys);
    EXPECT_EQ(t->Columns().size(), truth.columns.size());
}

} // namespace SharedFolderTest
