// The frame: item lists over folder trees, open-table leases, the run's switches, cancel and
// close during a run, the 200-item question.

#include "BatchTestSupport.h"
#include "tables/BatchWizard.h"
#include "tables/PackDlg.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace {

// Paths are made relative to Root, so expectations do not depend on the random name of the
// temporary folder. An item with a destination reads "src/b.tab -> src/out", one without just
// "src/b.tab".
QStringList Names(const QList<TBatchItem>& Items, const QString& Root) {
    QStringList out;
    for (const TBatchItem& i : Items)
        out << QDir(Root).relativeFilePath(i.Path) + (i.DestDir.isEmpty() ? QString() : QStringLiteral(" -> ") +
                                                           QDir(Root).relativeFilePath(i.DestDir));
    return out;
}

// Leaves an empty file, creating its folders first. That is enough where only names and places of
// files count and no table is opened.
void Touch(const QString& Path) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    f.open(QIODevice::WriteOnly);
}

TEST(BatchFolderItems, SortedMirroredAndOutOfTheDestinationTree) {
    QTemporaryDir dir;
    const QString root = dir.path();
    // Each entry tests one rule: A.TAB an extension in capitals, x.mif a foreign type, out and
    // out2 excluded folders at two depths, d.tab a neighbour of an excluded folder that must stay,
    // and result.tab a file excluded by its own path.
    for (const char* f : {"src/b.tab", "src/A.TAB", "src/x.mif", "src/sub/c.tab", "src/out/old.tab",
                          "src/deep/er/out2/old.tab", "src/deep/er/d.tab", "src/result.tab"})
        Touch(dir.filePath(QString::fromLatin1(f)));
    TFolderScan scan;
    scan.Folder = dir.filePath(QStringLiteral("src"));
    scan.SubDirs = true;
    scan.DestFolder = dir.filePath(QStringLiteral("src/out"));
    // Typed with "..": still the destination.
    scan.Excluded = {dir.filePath(QStringLiteral("src/sub/../out")), dir.filePath(QStringLiteral("src/deep/er/out2"))};
    scan.ExcludedFiles = {dir.filePath(QStringLiteral("src/result.tab"))};
    // The order ignores case, since A.TAB comes before b.tab, and the destination repeats the path
    // below the scanned folder: src/deep/er/d.tab goes to src/out/deep/er.
    EXPECT_EQ(Names(CollectFolderItems(scan), root),
              (QStringList{"src/A.TAB -> src/out", "src/b.tab -> src/out", "src/deep/er/d.tab -> src/out/deep/er",
                           "src/sub/c.tab -> src/out/sub"}));
    // Without subfolders the destination is the plain folder. The pattern a.tab finds A.TAB, so it
    // is matched without regard to case, and b.tab drops out.
    scan.SubDirs = false;
    scan.Pattern = QStringLiteral("a.tab");
    EXPECT_EQ(Names(CollectFolderItems(scan), root), QStringList{"src/A.TAB -> src/out"});
}

TEST(BatchPathsTest, BaseNameAndInside) {
    EXPECT_EQ(BatchPaths::BaseName(QStringLiteral("/x/parcels.tab")), QStringLiteral("parcels"));
    // The extension is taken off repeatedly, not once: a.tab.tab becomes a, not a.tab.
    EXPECT_EQ(BatchPaths::BaseName(QStringLiteral("/x/a.tab.tab")), QStringLiteral("a"));
    // The path is normalised before the comparison: /a/b/../c/d is /a/c/d and lies in /a/c. The
    // next check shows that whole folder names are compared, as /a/cd merely begins with the same
    // letters.
    EXPECT_TRUE(BatchPaths::IsInside(QStringLiteral("/a/b/../c/d"), QStringLiteral("/a/c")));
    EXPECT_FALSE(BatchPaths::IsInside(QStringLiteral("/a/cd"), QStringLiteral("/a/c")));
}

class BatchFrame : public ::testing::Test, public BatchFixture {};

TEST_F(BatchFrame, LeaseKeepsTheUsersTableAndClosesItsOwn) {
    MakeTable(QStringLiteral("src/a.tab"), LocalCS, QStringLiteral("Name Char(20)"), {1});
    MakeTable(QStringLiteral("src/deep/a.tab"), LocalCS, QStringLiteral("Name Char(20)"), {2});
    MakeTable(QStringLiteral("src/my parcels.tab"), LocalCS, QStringLiteral("Name Char(20)"), {3});
    Gis.Engine.Do(QStringLiteral("Open Table %1").arg(MBString(Path(QStringLiteral("src/a.tab")))));
    Gis.Engine.Do(QStringLiteral("Open Table %1").arg(MBString(Path(QStringLiteral("src/my parcels.tab")))));
    // Adds a second row that is never committed. If a lease closed the user's table, this row
    // would be lost and the last check of the test would not find 2 rows.
    Gis.Engine.Do(QStringLiteral("Insert Into a (Name) Values (\"unsaved\")"));
    const QStringList before = OpenTables();
    {
        // The same file, its path written another way: the user's table.
        TTableLease same(Path(QStringLiteral("src/deep/../a.tab")));
        EXPECT_TRUE(same.WasOpen());
        EXPECT_EQ(same.Alias(), QStringLiteral("a"));
        same.Release();
        // The alias is not checked here, since a file name with a blank need not equal the table's
        // name; the lease has to find the table by its file.
        TTableLease blanks(Path(QStringLiteral("src/my parcels.tab")));
        EXPECT_TRUE(blanks.WasOpen());
        blanks.Release();
        // Another file of the same name counts as open before: opened under a free name and
        // left open after its item.
        TTableLease other(Path(QStringLiteral("src/deep/a.tab")));
        EXPECT_TRUE(other.WasOpen());
        EXPECT_EQ(other.Alias(), QStringLiteral("a_2"));
        other.Release();
        // Asked again, it is the table of that file.
        TTableLease again(Path(QStringLiteral("src/deep/a.tab")));
        EXPECT_TRUE(again.WasOpen());
        EXPECT_EQ(again.Alias(), QStringLiteral("a_2"));
        again.Release();
    }
    // Just one table was added, the one opened under the free name a_2; both tables of the user
    // are still there.
    EXPECT_EQ(OpenTables(), before + QStringList{QStringLiteral("a_2")});
    EXPECT_EQ(Gis.Engine.Eval(QStringLiteral("TableInfo(a, 8)")), QStringLiteral("2"));
}

// The wizard's frame is placed where it was at its last closing, opening after opening, though the
// window has a frame (offscreen windows get a few pixels of it).
TEST_F(BatchFrame, PlacementStaysWhereItWasOpeningAfterOpening) {
    {
        // The block ends the ini object before the first dialog is built and reads its place.
        TIniFile ini(SettingsFilePath());
        ini.WriteInteger(QStringLiteral("PackDlg"), QStringLiteral("Left"), 81);
        ini.WriteInteger(QStringLiteral("PackDlg"), QStringLiteral("Top"), 105);
    }
    QList<QPoint> places;
    bool framed = false;
    // One opening would not show a drift. If a frame of 2 pixels were left out of the saved place,
    // the window would creep from 81 to 83 to 85 over the three runs.
    for (int run = 0; run < 3; ++run) {
        TPackDlg w;
        w.show();
        // The window's events are handled first, so that its frame is known when it is measured.
        QCoreApplication::processEvents();
        framed = framed || w.frameGeometry() != w.geometry();
        places << w.frameGeometry().topLeft();
        w.close();
    }
    EXPECT_TRUE(framed) << "the platform draws no frame: the test proves less than it says";
    EXPECT_EQ(places, QList<QPoint>(3, QPoint(81, 105)));
    const TIniFile ini(SettingsFilePath());
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("PackDlg"), QStringLiteral("Top"), 0), 105);
}

class PackRun : public BatchFrame {
protected:
    // Three tables at three depths, two of them called a.tab, are packed through the folder choice
    // with subfolders on. The counts in the tests below rest on these three files.
    void SetUp() override {
        MakeTable(QStringLiteral("src/a.tab"), LocalCS, QStringLiteral("Name Char(20)"), {1, 2});
        MakeTable(QStringLiteral("src/sub/b.tab"), LocalCS, QStringLiteral("Name Char(20)"), {3});
        MakeTable(QStringLiteral("src/sub/deep/a.tab"), LocalCS, QStringLiteral("Name Char(20)"), {4});
        w = std::make_unique<TPackDlg>();
        w->show();
        w->RadioButton1->setChecked(true);
        w->DirectoryEdit->setText(Path(QStringLiteral("src")));
        w->CheckBoxSubDirs->setChecked(true);
    }
    // The dialog goes while the engine and the global pointers it works through are still in
    // place.
    void TearDown() override { w.reset(); }
    std::unique_ptr<TPackDlg> w;
};

TEST_F(PackRun, SwitchesComeBackAfterAnErrorOutsideTheItems) {
    // RestoreMapStates is sent after the items, so this error belongs to the run as a whole and
    // not to a table.
    VerbHook = [](const QString& Verb) {
        if (Verb == QLatin1String("RestoreMapStates"))
            throw EGisRefused(QStringLiteral("Окна не восстановлены"));
    };
    w->ButtonNextClick();
    // The two switches are the very last statements, so they are turned on again even though the
    // step before them threw.
    EXPECT_EQ(Gis.Statements.mid(Gis.Statements.size() - 2),
              (QStringList{"Set Event Processing On", "Set ProgressBars On"}));
    EXPECT_TRUE(GisChannel.TrackFrontWindow);
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_EQ(Ui.Messages[0].Text, QStringLiteral("Окна не восстановлены"));
    EXPECT_EQ(w->Log().Lines().last(), QStringLiteral("ОШИБКА: Окна не восстановлены"));
    EXPECT_EQ(w->ButtonNext->text(), QStringLiteral("&Завершить"));
    EXPECT_TRUE(w->ButtonNext->isEnabled());
}

TEST_F(PackRun, CloseDuringTheRunCancelsFirst) {
    // Both start as true, so the checks after the run fail if the hook never got to read the
    // buttons.
    bool nextEnabled = true, prevEnabled = true;
    int packs = 0;
    Gis.BeforeDo = [&](const QString& S) {
        if (!S.startsWith(QLatin1String("Pack Table")))
            return;
        // The hook runs inside the outer ButtonNextClick, so the clicks and the close below reach
        // the dialog in the middle of its run. The close is only noted as a cancel: the window
        // stays visible until the run has ended.
        if (++packs == 1) {
            nextEnabled = w->ButtonNext->isEnabled();
            prevEnabled = w->ButtonPrev->isEnabled();
            w->ButtonNextClick(); // ignored while running
            w->close();
            EXPECT_TRUE(w->isVisible());
        }
    };
    w->ButtonNextClick();
    EXPECT_FALSE(nextEnabled);
    EXPECT_FALSE(prevEnabled);
    // The pack under way is finished and the other two tables are not begun.
    EXPECT_EQ(packs, 1);
    EXPECT_FALSE(w->isVisible());
    // A cancelled folder walk still sums up, with the count taken before.
    EXPECT_TRUE(w->Log().Lines().contains(QStringLiteral("Всего файлов            : 3")));
    // The map states are restored after a cancel just as after a full run.
    EXPECT_EQ(Verbs, (QStringList{"SaveCurrentMapStates", "RestoreMapStates"}));
    EXPECT_EQ(Gis.Statements.mid(Gis.Statements.size() - 2),
              (QStringList{"Set Event Processing On", "Set ProgressBars On"}));
    EXPECT_TRUE(OpenTables().isEmpty());
}

TEST_F(PackRun, HidingByTheMainWindowDuringTheRunCancels) {
    Gis.BeforeDo = [&](const QString& S) {
        // Called in the middle of the first pack, as the main window would do it; it must act like
        // a close, with one pack sent and the window hidden in the end.
        if (S.startsWith(QLatin1String("Pack Table")))
            w->ShowForOperation(10);
    };
    w->ButtonNextClick();
    EXPECT_EQ(Gis.Matching(QStringLiteral("Pack Table")).size(), 1);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(PackRun, TwoHundredItemsAskFirst) {
    // Numbers are padded to three digits, f000 to f199, which makes exactly 200 files, the
    // smallest count that brings up the question.
    for (int i = 0; i < 200; ++i)
        Touch(Path(QStringLiteral("many/f%1.tab").arg(i, 3, 10, QLatin1Char('0'))));
    w->DirectoryEdit->setText(Path(QStringLiteral("many")));
    Ui.Answers = {TMsgResult::No};
    w->ButtonNextClick();
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_EQ(Ui.Messages[0].Text,
              QStringLiteral("ВНИМАНИЕ! При открытии более 200 таблиц ГИС MapInfo начинает нестабильно работать. "
                             "Возможен сбой приложения, вплоть до его закрытия.\rВы хотите продолжить?"));
    EXPECT_EQ(w->Notebook1->currentIndex(), 0);
    EXPECT_TRUE(w->Log().Lines().isEmpty());
    // Answering No stops the run before its first statement; the tables from SetUp were made past
    // the recorder and do not count.
    EXPECT_TRUE(Gis.Statements.isEmpty());
    // With 199 files left the check passes silently, so the message count stays at 1.
    QFile::remove(Path(QStringLiteral("many/f000.tab")));
    w->CheckSources();
    EXPECT_EQ(Ui.Messages.size(), 1);
}

TEST_F(PackRun, RefusalsKeepTheFirstPage) {
    w->DirectoryEdit->clear();
    w->ButtonNextClick();
    w->RadioButton2->setChecked(true);
    w->MemoFiles->clear();
    w->ButtonNextClick();
    EXPECT_EQ(w->Notebook1->currentIndex(), 0);
    EXPECT_TRUE(Gis.Statements.isEmpty());
    // ButtonNextClick deals with the refusal itself, so CheckSources is called directly to see the
    // exception and its text.
    try {
        w->CheckSources();
        FAIL();
    } catch (const EBatchRefusal& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Укажите файлы таблиц MapInfo для упаковки"));
    }
}

TEST_F(PackRun, SettingsComeBack) {
    w->RadioButton2->setChecked(true);
    w->MemoFiles->setPlainText(QStringLiteral("/x/a.tab\n/y/b.tab"));
    w->CheckBoxAutoSave->setChecked(false);
    w->SaveSettings();
    // Built while the first dialog still exists, so the values can only have come through
    // SaveSettings and not through a closing. The folder is kept as well, though the file list is
    // the chosen source.
    TPackDlg again;
    EXPECT_TRUE(again.RadioButton2->isChecked());
    EXPECT_EQ(again.MemoFiles->toPlainText(), QStringLiteral("/x/a.tab\n/y/b.tab"));
    EXPECT_FALSE(again.CheckBoxAutoSave->isChecked());
    EXPECT_EQ(again.DirectoryEdit->text(), Path(QStringLiteral("src")));
}

} // namespace
