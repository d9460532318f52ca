// Two imports into one layers folder at once: an import undoes only what it wrote, through the
// GIS, so a refused document never takes away the tables another import has just saved; a run
// whose tables another import saved first is refused naming every table saved and not, counts its
// document as not written, and leaves its session so that the same import next time is done. Two
// processes released by one barrier, many rounds: never is one answered done while its rows are
// gone, and every table opens with GDAL.
#include "Kpt10Parts.h"
#include "OgrTables.h"
#include "tables/CadastreImport.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisExpression.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"

#include "tests/common/Barrier.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TwoImportsTest {

QString Fixture(const char* Name) {
    return QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/") + QString::fromUtf8(Name);
}

// A GIS session with the companion program and an importer into Root.
struct Side {
    explicit Side(const QString& Root) {
        importer.Options.LayerRoot = Root;
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        importer.Log = [this](const QString& Line) { log << Line; };
        importer.IsCancelled = [this] {
            if (AtObject)
                AtObject();
            return false;
        };
    }
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer{session, program};
    QStringList log;
    std::function<void()> AtObject;
};

// The documents of the tests: kpt10 with the parcel given, and the same with a parcel after it
// whose coordinate no table holds, so that the document is refused after its rows were written.
struct Docs {
    explicit Docs(const QString& Folder) {
        const TKpt10 kpt = ReadKpt10(Fixture("kpt10.xml"));
        EXPECT_TRUE(kpt.Opened);
        const auto write = [&](const char* Name, const QByteArray& Doc) {
            const QString path = QDir(Folder).filePath(QString::fromUtf8(Name));
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(Doc);
            return path;
        };
        a = write("a.xml", kpt.Doc);
        b = write("b.xml", QByteArray(kpt.Doc).replace("CadastralNumber=\":12\"", "CadastralNumber=\":99\""));
        QByteArray late = kpt.Parcel12();
        late.replace(":12\"", ":13\"").replace("X=\"130\" Y=\"200\"", "X=\"1e9\" Y=\"200\"");
        QByteArray doc = kpt.Doc;
        doc.insert(kpt.To, late);
        refused = write("refused.xml", doc);
    }
    QString a, b, refused;
};

// The parcels' numbers in the layer's file as GDAL reads it; every table below Root opens.
QStringList ParcelsOnDisk(const QString& Root, QStringList* Unopened = nullptr) {
    const TOgrTables tables = ReadOgrTables(Root);
    QStringList numbers;
    for (auto it = tables.cbegin(); it != tables.cend(); ++it) {
        for (const TOgrRow& row : it.value()) {
            if (row.Values.contains(QStringLiteral("<GDAL>")) && Unopened)
                *Unopened << it.key();
            if (it.key() == QStringLiteral("77/01/Участки_77_01.tab"))
                numbers << row.Values.value(QStringLiteral("КадастровыйНомер"));
        }
    }
    numbers.sort();
    return numbers;
}

// A and B on one layers folder: B's import of its document is done whole in between A's objects,
// once A's session has made the parcels' table.
struct BetweenAsObjects {
    BetweenAsObjects() {
        a.AtObject = [this] {
            if (ran || !a.session.FindTable(QStringLiteral("Участки_77_01")))
                return;
            ran = true;
            b.importer.BeginRun(1);
            byB = b.importer.ImportFile(docs.b, 1);
        };
    }
    TCadastreItemResult ImportA(const QString& Doc) {
        a.importer.BeginRun(1);
        return a.importer.ImportFile(Doc, 1);
    }
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("layers"));
    const Docs docs{dir.path()};
    Side a{root}, b{root};
    TCadastreItemResult byB;
    bool ran = false;
};

// A's document is refused after it made its tables, while B's import is done in between and saves
// tables of the same files: A's undo leaves B's tables as B saved them.
TEST(TwoImports, ARefusedDocumentsUndoLeavesTheTablesAnotherImportSaved) {
    BetweenAsObjects two;
    const TCadastreItemResult byA = two.ImportA(two.docs.refused);
    ASSERT_TRUE(two.ran);
    EXPECT_TRUE(two.byB.Ok) << two.byB.Error.toStdString();
    EXPECT_FALSE(byA.Ok);
    EXPECT_TRUE(byA.Error.contains(QStringLiteral("1e9"))) << byA.Error.toStdString();
    QStringList unopened;
    EXPECT_EQ(ParcelsOnDisk(two.root, &unopened), QStringList{QStringLiteral("77:01:0001001:99")});
    EXPECT_TRUE(unopened.isEmpty()) << unopened.join(' ').toStdString();
    // Nothing of A is left open in its session to be saved later.
    EXPECT_EQ(two.a.session.FindTable(QStringLiteral("Участки_77_01")), nullptr);
}

// A's document is written whole, but B saved tables of the same files first: A's run is refused
// naming what was saved and what not, its document counts as not written, its rows are undone in
// its session, and the same import next is done with both parcels kept.
TEST(TwoImports, ARunOverTablesAnotherImportSavedFirstIsRefusedAndThenDone) {
    BetweenAsObjects two;
    const TCadastreItemResult byA = two.ImportA(two.docs.a);
    ASSERT_TRUE(two.ran);
    EXPECT_TRUE(two.byB.Ok) << two.byB.Error.toStdString();
    EXPECT_FALSE(byA.Ok);
    EXPECT_TRUE(byA.CommitFailed);
    EXPECT_EQ(byA.Documents, 1);
    EXPECT_EQ(byA.FailedDocuments, 1);
    for (const char* words : {"Сохранены таблицы: ", "Не сохранены: ", "Участки_77_01", "Повторите импорт"})
        EXPECT_TRUE(byA.Error.contains(QString::fromUtf8(words))) << words << "\n" << byA.Error.toStdString();
    EXPECT_EQ(ParcelsOnDisk(two.root), QStringList{QStringLiteral("77:01:0001001:99")});
    // Doing what the refusal says is done: the tables B saved are opened and A's parcel added.
    const TCadastreItemResult again = two.a.importer.ImportFile(two.docs.a, 1);
    EXPECT_TRUE(again.Ok) << again.Error.toStdString() << "\n" << two.a.log.join('\n').toStdString();
    QStringList unopened;
    EXPECT_EQ(ParcelsOnDisk(two.root, &unopened),
              (QStringList{QStringLiteral("77:01:0001001:12"), QStringLiteral("77:01:0001001:99")}));
    EXPECT_TRUE(unopened.isEmpty()) << unopened.join(' ').toStdString();
}

// A's opener finds no file of the parcels' table and goes to create it; B's import saves that
// table (and the block's, which A made first and has not written yet) and ends in between, at A's
// look for a free name of the new table. A's creation does not write over B's table, so B's parcel
// stays; A's run is refused (the block's table it made is now B's) saying to repeat it, and the
// import again is done with both parcels kept.
TEST(TwoImports, ATableAnotherImportSavedBeforeTheCreationIsNotReplaced) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("layers"));
    const Docs docs(dir.path());
    Side a(root);
    std::optional<Side> b(std::in_place, root);
    TCadastreItemResult byB;
    bool ran = false;
    const GisSession::FunctionHandler tableInfo = *a.session.FindFunction(QStringLiteral("TableInfo"));
    a.session.RegisterFunction(QStringLiteral("TableInfo"), [&, tableInfo](GisEvalContext& c,
                                                                          const QVector<GisExprPtr>& args) {
        if (!ran && args.size() == 2 && args[0]->name == QStringLiteral("Участки_77_01") &&
            GisEvaluate(*args[1], c).ToFloat() == 1 && !a.session.FindTable(args[0]->name)) {
            ran = true;
            b->importer.BeginRun(1);
            byB = b->importer.ImportFile(docs.b, 1);
            b->importer.EndRun(false);
            b.reset();
        }
        return tableInfo(c, args);
    });
    a.importer.BeginRun(1);
    const TCadastreItemResult byA = a.importer.ImportFile(docs.a, 1);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(byB.Ok) << byB.Error.toStdString();
    EXPECT_FALSE(byA.Ok);
    EXPECT_TRUE(byA.Error.contains(QStringLiteral("повторите импорт"))) << byA.Error.toStdString();
    QStringList unopened;
    EXPECT_EQ(ParcelsOnDisk(root, &unopened), QStringList{QStringLiteral("77:01:0001001:99")});
    const TCadastreItemResult again = a.importer.ImportFile(docs.a, 1);
    EXPECT_TRUE(again.Ok) << again.Error.toStdString() << "\n" << a.log.join('\n').toStdString();
    EXPECT_EQ(ParcelsOnDisk(root, &unopened),
              (QStringList{QStringLiteral("77:01:0001001:12"), QStringLiteral("77:01:0001001:99")}));
    EXPECT_TRUE(unopened.isEmpty()) << unopened.join(' ').toStdString();
}

// --- Two processes released by one barrier ------------------------------------------------------

using PipeLines::ReadLine;
using PipeLines::WriteAll;

// One importer in a process of its own: "<root>\t<document>" readies it, the barrier releases it,
// and it answers "D" or "R" with the refusal on one line.
class Importer {
public:
    Importer(int Barrier, int Seed) {
        int cmd[2], res[2];
        if (::pipe(cmd) != 0 || ::pipe(res) != 0)
            return;
        FPid = ::fork();
        if (FPid == 0) {
            ::close(cmd[1]);
            ::close(res[0]);
            Run(cmd[0], res[1], Barrier, Seed);
            ::_exit(0);
        }
        ::close(cmd[0]);
        ::close(res[1]);
        FCmd = cmd[1];
        FRes = res[0];
    }
    ~Importer() {
        if (FPid > 0) {
            ::close(FCmd);
            ::close(FRes);
            int status = 0;
            ::waitpid(FPid, &status, 0);
        }
    }
    Importer(const Importer&) = delete;
    Importer& operator=(const Importer&) = delete;

    void Ready(const QString& Root, const QString& Doc) { WriteAll(FCmd, (Root + '\t' + Doc + '\n').toUtf8()); }
    bool IsReady() { return ReadLine(FRes) == "ready"; }
    QByteArray Answer() { return ReadLine(FRes); }

private:
    static void Run(int Cmd, int Res, int Barrier, int Seed) {
        unsigned state = unsigned(Seed) * 2654435761u + 1;
        for (;;) {
            const QStringList line = QString::fromUtf8(ReadLine(Cmd)).split('\t');
            if (line.size() != 2)
                return;
            QByteArray answer;
            {
                // A session and a run of its own each round, as a program started anew.
                Side side(line[0]);
                // Objects taken at varying pace, so the two runs meet at different steps.
                side.AtObject = [&] {
                    state = state * 1103515245u + 12345u;
                    ::usleep((state >> 16) % 1500);
                };
                side.importer.BeginRun(1);
                WriteAll(Res, "ready\n");
                if (!::Barrier::Wait(Barrier))
                    return;
                const TCadastreItemResult r = side.importer.ImportFile(line[1], 1);
                side.importer.EndRun(false);
                answer = r.Ok ? QByteArray("D") : "R" + r.Error.toUtf8();
                if (qEnvironmentVariableIsSet("TWO_IMPORTS_DEBUG"))
                    answer += " LOG: " + side.log.join(QStringLiteral(" | ")).toUtf8();
                answer.replace('\n', ' ');
            }
            // Answered once the session is gone, as a program that ends: until then its tables stay
            // open, and the locks beside them with them.
            WriteAll(Res, answer + "\n");
        }
    }

    pid_t FPid = -1;
    int FCmd = -1, FRes = -1;
};

// The rounds are few for CI (TWO_IMPORTS_ROUNDS for more): the races they catch came once in
// hundreds of rounds, so a change near them is run with many.
TEST(TwoImports, TwoProcessesAtOnceNeverLoseWhatWasAnsweredDone) {
    const int kRounds = qEnvironmentVariableIntValue("TWO_IMPORTS_ROUNDS") > 0 ? qEnvironmentVariableIntValue("TWO_IMPORTS_ROUNDS") : 30;
    QTemporaryDir dir;
    const Docs docs(dir.path());
    ::Barrier::TBarrier barrier;
    ASSERT_TRUE(barrier.IsValid());
    int refusedBoth = 0, doneBoth = 0;
    {
        Importer a(barrier.ReadEnd(), 1), b(barrier.ReadEnd(), 2);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            const QString root = dir.filePath(QStringLiteral("layers%1").arg(round));
            // Every third round A's document is refused after writing its rows.
            const bool aRefused = round % 3 == 2;
            a.Ready(root, aRefused ? docs.refused : docs.a);
            b.Ready(root, docs.b);
            ASSERT_TRUE(a.IsReady());
            ASSERT_TRUE(b.IsReady());
            barrier.Release(2);
            const QByteArray byA = a.Answer(), byB = b.Answer();
            ASSERT_FALSE(byA.isEmpty());
            ASSERT_FALSE(byB.isEmpty());
            QStringList unopened;
            const QStringList parcels = ParcelsOnDisk(root, &unopened);
            EXPECT_TRUE(unopened.isEmpty()) << unopened.join(' ').toStdString();
            if (aRefused) {
                EXPECT_TRUE(byA.startsWith('R')) << byA.toStdString() << "\nB: " << byB.toStdString();
                EXPECT_FALSE(parcels.contains(QStringLiteral("77:01:0001001:12"))) << byA.toStdString();
            }
            if (byA.startsWith('D')) {
                EXPECT_TRUE(parcels.contains(QStringLiteral("77:01:0001001:12"))) << parcels.join(' ').toStdString();
            }
            if (byB.startsWith('D')) {
                EXPECT_TRUE(parcels.contains(QStringLiteral("77:01:0001001:99"))) << parcels.join(' ').toStdString() << "\nfiles: " << QDir(root + QStringLiteral("/77/01")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString() << "\nA: " << byA.toStdString() << "\nB: " << byB.toStdString();
            }
            // A refusal of a run (not of the document's own value) says what to do.
            for (const QByteArray& answer : {byA, byB}) {
                if (answer.startsWith('R') && !answer.contains("1e9")) {
                    EXPECT_TRUE(answer.contains("овторите")) << byA.toStdString() << "\nB: " << byB.toStdString();
                }
            }
            refusedBoth += byA.startsWith('R') && byB.startsWith('R');
            doneBoth += byA.startsWith('D') && byB.startsWith('D');
            // Nothing left beside the tables: no lock file, no staging file.
            for (const QString& f : QDir(root + QStringLiteral("/77/01")).entryList(QDir::Files | QDir::Hidden))
                EXPECT_FALSE(f.startsWith(QLatin1Char('.'))) << f.toStdString();
            if (HasFailure())
                break;
        }
    }
    RecordProperty("refused_both", refusedBoth);
    RecordProperty("done_both", doneBoth);
    std::printf("both done: %d, both refused: %d of %d rounds\n", doneBoth, refusedBoth, kRounds);
}

} // namespace TwoImportsTest
