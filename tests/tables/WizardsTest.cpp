// The five wizards over one folder tree: nested folders, a destination inside the source tree,
// two tables of one name, the user's open table with unsaved edits, tables in two systems.
// Results are read back from the written files.

#include "BatchTestSupport.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "core/ValueKinds.h"
#include "tables/ChangeProjDlg.h"
#include "tables/MergeDlg.h"
#include "tables/MifWizards.h"
#include "tables/PackDlg.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Drives batch wizards over a temporary folder tree and checks what they logged, which GIS
// statements they issued, which tables stay open and what the written files hold. SetUp builds six
// tables and leaves src/a.tab open with a third, unsaved row, so a result of 3 rows shows that the
// edit was taken along. A test then picks its sources with Folder, Files or RadioButton3, sets the
// destination, and calls ButtonNextClick, which has finished the run when it returns. The order
// matters: tables opened or selected by a test come before the dialog is shown, and expectations
// follow the click.
class Wizards : public ::testing::Test, public BatchFixture {
protected:
    void SetUp() override {
        // The fixture's numbers are counted on later: two rows here, two in sub/b.tab and one in
        // each of the other four tables. Another row in one of them changes the totals the tests
        // expect. The two files named a.tab force an alias such as a_2 and a clash when results go
        // into one folder.
        MakeTable(QStringLiteral("src/a.tab"), LocalCS, QStringLiteral("Name Char(20)"), {10, 20});
        // Differs from a.tab on purpose: NAME in capitals, a wider Char, an Integer Code and its
        // own bounds, so that merging has columns to unite. The last argument names NAME as well.
        MakeTable(QStringLiteral("src/sub/b.tab"),
                  QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-500, 0) (1000, 2000)"),
                  QStringLiteral("NAME Char(50), Code Integer"), {30, 31}, QStringLiteral("NAME"));
        // Its code is Char(5) where sub/b.tab has an Integer Code, a conflict of types under names
        // that differ in letter case alone.
        MakeTable(QStringLiteral("src/sub/deep/a.tab"), LocalCS, QStringLiteral("Name Char(20), code Char(5)"), {40});
        // Already has a ParentFileName column, the name under which merging records the source
        // file; the merged structure must hold it once.
        MakeTable(QStringLiteral("src/sub/p.tab"), LocalCS, QStringLiteral("Name Char(20), ParentFileName Char(254)"),
                  {50});
        MakeTable(QStringLiteral("src/geo/c.tab"), EarthCS, QStringLiteral("Name Char(20)"), {37.5});
        MakeTable(QStringLiteral("src/out/old.tab"), LocalCS, QStringLiteral("Name Char(20)"), {60});
        // The user's table, open with an unsaved row.
        Gis.Engine.Do(QStringLiteral("Open Table %1").arg(MBString(Path(QStringLiteral("src/a.tab")))));
        // Never committed here, so Edited("a") is "T" at the start of a test, and a wizard that
        // saves or closes the user's table is noticed.
        Gis.Engine.Do(QStringLiteral("Insert Into a (Obj, Name) Values (CreatePoint(15, 15), \"unsaved\")"));
    }
    // The whole line must match, blanks before the colon included; the wizards pad their totals
    // differently, so the expected texts are not interchangeable between them.
    bool Logged(const TBatchWizard& W, const QString& Line) { return W.Log().Lines().contains(Line); }
    // For lines that carry a path or a counter with more text around it, where a full match would
    // be brittle.
    bool LoggedPart(const TBatchWizard& W, const QString& Part) {
        for (const QString& l : W.Log().Lines())
            if (l.contains(Part))
                return true;
        return false;
    }
    // Sources are every matching file below the folder, subfolders included. Tests that need a
    // mask set it afterwards.
    void Folder(TBatchWizard& W, const QString& Relative) {
        W.RadioButton1->setChecked(true);
        W.DirectoryEdit->setText(Path(Relative));
        W.CheckBoxSubDirs->setChecked(true);
    }
    // Sources are the listed files, one per line, handled in the order given; the duplicate tests
    // depend on that order.
    void Files(TBatchWizard& W, const QStringList& Relative) {
        W.RadioButton2->setChecked(true);
        QStringList lines;
        // An empty entry stays an empty line instead of becoming the path of the fixture's folder,
        // so a blank line in the list can be tested.
        for (const QString& r : Relative)
            lines << (r.isEmpty() ? r : Path(r));
        W.MemoFiles->setPlainText(lines.join(QLatin1Char('\n')));
    }
    // Answers "T" while the table has unsaved edits and "F" once they are saved.
    QString Edited(const QString& T) { return Gis.Engine.Eval(QStringLiteral("TableInfo(%1, 9)").arg(T)); }
};

TEST_F(Wizards, PackFolderTreeKeepsTheUsersTable) {
    // A deleted record that packing removes.
    Gis.Engine.Do(QStringLiteral("Open Table %1").arg(MBString(Path(QStringLiteral("src/sub/b.tab")))));
    // Deleting and committing leaves the record in the file, marked as deleted: Rows still gives 2
    // below and falls to 1 after packing. Without this check the later 1 would prove nothing.
    Gis.Engine.Do(QStringLiteral("Delete From b Where RowID = 1"));
    Gis.Engine.Do(QStringLiteral("Commit Table b"));
    Gis.Engine.Do(QStringLiteral("Close Table b"));
    ASSERT_EQ(Rows(Path(QStringLiteral("src/sub/b.tab"))), 2);
    TPackDlg w;
    w.show();
    Folder(w, QStringLiteral("src"));
    w.CheckBoxFileMask->setChecked(true);
    // The mask is matched against the name without its extension: a, b and deep/a pass, while p, c
    // and old do not, which gives the total of 3.
    w.EditFileMask->setText(QStringLiteral("[ab]"));
    Shot(w, QStringLiteral("pack-1-sources"));
    w.ButtonNextClick();
    Shot(w, QStringLiteral("pack-2-log"));
    EXPECT_TRUE(LoggedPart(w, QStringLiteral("(1/3) Упаковывается файл ") + Path(QStringLiteral("src/a.tab")) + "... OK"));
    EXPECT_TRUE(Logged(w, QStringLiteral("Всего файлов            : 3")));
    EXPECT_TRUE(Logged(w, QStringLiteral("Успешно упаковано : 3")));
    EXPECT_TRUE(Logged(w, QStringLiteral("Количество ошибок : 0")));
    // The statements show order and aliases: the user's table is packed under its own name a, and
    // the second a.tab, opened beside it, as a_2.
    EXPECT_EQ(Gis.Matching(QStringLiteral("Pack Table")),
              (QStringList{"Pack Table a Graphic Data", "Pack Table b Graphic Data", "Pack Table a_2 Graphic Data"}));
    // src/sub/deep/a.tab counts as open before (the user's table a is open): left open as a_2.
    EXPECT_EQ(OpenTables(), (QStringList{"a", "a_2"}));
    EXPECT_EQ(Edited(QStringLiteral("a")), QStringLiteral("F")); // saved first
    EXPECT_EQ(Rows(Path(QStringLiteral("src/sub/b.tab"))), 1);
    EXPECT_EQ(Rows(Path(QStringLiteral("src/a.tab"))), 3);
    // Map states are saved before the run and restored after it, once each for all three files.
    EXPECT_EQ(Verbs, (QStringList{"SaveCurrentMapStates", "RestoreMapStates"}));
}

TEST_F(Wizards, PackListWithFailuresClosesWhatItOpened) {
    TPackDlg w;
    w.show();
    // Three different failures: a blank line, a file that does not exist, and a table whose
    // packing is refused by the hook below. Each counts as one error, hence 3 errors and 0 packed.
    Files(w, {QStringLiteral(""), QStringLiteral("src/none.tab"), QStringLiteral("src/sub/deep/a.tab")});
    w.CheckBoxAutoSave->setChecked(false);
    w.CheckBoxAutoRestore->setChecked(false);
    // Runs before each statement and throws as the GIS does when it refuses one. It matches a_2,
    // the alias deep/a.tab receives because the user's a is open.
    Gis.BeforeDo = [](const QString& S) {
        if (S.startsWith(QLatin1String("Pack Table a_2")))
            throw EGisRefused(QStringLiteral("Нельзя упаковать"));
    };
    w.ButtonNextClick();
    EXPECT_TRUE(Logged(w, QStringLiteral("Успешно упаковано : 0")));
    EXPECT_TRUE(Logged(w, QStringLiteral("Количество ошибок : 3")));
    EXPECT_TRUE(Logged(w, QStringLiteral("ОШИБКА: Нельзя упаковать")));
    // With both boxes cleared nothing is committed and no map state is touched, so the user's row
    // is still unsaved at the end.
    EXPECT_TRUE(Gis.Matching(QStringLiteral("Commit Table")).isEmpty());
    EXPECT_TRUE(Verbs.isEmpty());
    // src/sub/deep/a.tab counts as open before (the user's table a is open): left open as a_2.
    EXPECT_EQ(OpenTables(), (QStringList{"a", "a_2"}));
    EXPECT_EQ(Edited(QStringLiteral("a")), QStringLiteral("T"));
}

TEST_F(Wizards, MergeFolderTree) {
    TMergeDlg w;
    w.show();
    Folder(w, QStringLiteral("src"));
    // The result inside the source tree, over a result of an earlier run.
    const QString result = Path(QStringLiteral("src/sub/merged.tab"));
    // The old result holds one row, 99. It must be neither a source nor kept: the tree now has
    // seven tables but the log counts 6, and the result has 8 rows, not 9.
    MakeTable(QStringLiteral("src/sub/merged.tab"), LocalCS, QStringLiteral("Name Char(20)"), {99});
    w.FilenameEdit->setText(result);
    Shot(w, QStringLiteral("merge-1-sources"));
    w.ButtonNextClick();
    Shot(w, QStringLiteral("merge-2-log"));
    // The Earth table geo/c.tab cannot join the others; it is the one error, and the run goes on
    // with the remaining five.
    EXPECT_TRUE(Logged(w, QStringLiteral("ОШИБКА: ") + ProjectionDiffers));
    // Name starts as Char(20) and is widened to 50 by NAME of sub/b.tab; Code keeps the Integer
    // type met first, so the Char(5) of deep/a.tab is left out; ParentFileName appears once
    // although sub/p.tab brings its own.
    EXPECT_TRUE(Logged(w, QStringLiteral("- структура результирующей таблицы (Name Char(50), Code Integer, "
                                         "ParentFileName Char(254))")));
    EXPECT_TRUE(LoggedPart(w, QStringLiteral("(колонка") ) == false);
    // a, out/old, sub/b, sub/deep/a, sub/p: the Earth table is not merged.
    EXPECT_TRUE(Logged(w, QStringLiteral("Всего файлов              : 6")));
    EXPECT_TRUE(Logged(w, QStringLiteral("Успешно обработано : 5")));
    EXPECT_TRUE(Logged(w, QStringLiteral("Количество ошибок   : 1")));
    // Looks at the log from the heading of the second pass onward, since the first pass may name
    // the refused table. If the heading were missing, indexOf would give -1 and mid would return
    // the whole log, first pass included.
    for (const QString& l : w.Log().Lines().mid(w.Log().Lines().indexOf(
             QStringLiteral("Проход №2: Слияние исходных таблиц в результирующую..."))))
        EXPECT_FALSE(l.contains(QStringLiteral("c.tab"))) << l.toStdString();
    EXPECT_FALSE(LoggedPart(w, QStringLiteral("файл ") + result));
    // 3 rows of the user's table (one unsaved), 1 + 2 + 1 + 1.
    EXPECT_EQ(Rows(result), 8);
    // Three columns, as in the logged structure.
    EXPECT_EQ(Ask(result, QStringLiteral("TableInfo(chk, 4)")), QStringLiteral("3"));
    EXPECT_EQ(Ask(result, QStringLiteral("ColumnInfo(chk, COL1, 4)")), QStringLiteral("50"));
    // These are the bounds sub/b.tab was made with.
    EXPECT_TRUE(Ask(result, QStringLiteral("TableInfo(chk, 29)")).contains(QStringLiteral("(-500, 0) (1000, 2000)")));
    // The table merged is still open after the run, so its first row can be fetched by name. That
    // row comes from src/a.tab, the user's table, which shows both the merging order and that the
    // full path is stored.
    Gis.Engine.Do(QStringLiteral("Fetch First From merged"));
    EXPECT_EQ(Gis.Engine.Eval(QStringLiteral("merged.ParentFileName")), Path(QStringLiteral("src/a.tab")));
    EXPECT_EQ(Gis.Matching(QStringLiteral("Map From")), QStringList{"Map From merged"});
    // src/sub/deep/a.tab counts as open before (the user's table a is open): left open as a_2.
    EXPECT_EQ(OpenTables().mid(0, 3), (QStringList{"a", "a_2", "merged"})); // and the new map's cosmetic layer
    // The unsaved row was merged without being committed to the user's file.
    EXPECT_EQ(Edited(QStringLiteral("a")), QStringLiteral("T"));
}

TEST_F(Wizards, MergeWithoutSemanticsOpenTables) {
    TMergeDlg w;
    w.show();
    // Takes the open tables as sources; the user's a is the one there is, hence (1/1).
    w.RadioButton3->setChecked(true);
    w.CheckBoxWithSem->setChecked(false);
    w.CheckBoxAddParent->setChecked(false);
    w.CheckBoxOpenDest->setChecked(false);
    w.FilenameEdit->setText(Path(QStringLiteral("res/only objects.tab")));
    w.ButtonNextClick();
    // With neither source columns nor the parent name the structure would be empty, so a
    // placeholder column Field1 stands in; the 3 rows then carry objects alone.
    EXPECT_TRUE(Logged(w, QStringLiteral("- структура результирующей таблицы (Field1 Integer)")));
    EXPECT_TRUE(LoggedPart(w, QStringLiteral("(1/1) Обрабатывается таблица a...")));
    EXPECT_EQ(Rows(Path(QStringLiteral("res/only objects.tab"))), 3);
    EXPECT_TRUE(Gis.Matching(QStringLiteral("Map From")).isEmpty());
    // The temporary selection used on the way must not stay open among the user's tables.
    EXPECT_FALSE(OpenTables().contains(QStringLiteral("~tempsel1")));
}

// Every file and folder below Root but the settings the wizards keep, to tell that nothing was written.
QStringList EntriesBelow(const QString& Root) {
    QStringList out;
    // Hidden entries are listed too, so a leftover temporary file is noticed. Names are collected,
    // not contents: a file rewritten in place would not show.
    QDirIterator it(Root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString e = it.next();
        if (!e.startsWith(Root + QStringLiteral("/config")))
            out << e;
    }
    // QDirIterator promises no order, so two listings can be compared only once sorted.
    out.sort();
    return out;
}

// The result file is read as its declared field on the first page: every bad text of its kind, a
// relative path, a folder for a file and a folder that cannot be made (a file stands in its way)
// are refused in a box naming the field; the wizard stays on its page and writes nothing. A
// folder still to be made below an existing one is the wizard's to make.
TEST_F(Wizards, MergeResultFileIsReadByItsField) {
    const TFieldDecl& f = MergeFields().Field(QStringLiteral("FilenameEdit"));
    // The bad texts come from the field's own rule, so a changed rule changes the cases too; the
    // paths added below depend on what exists on disk.
    QVector<QString> bad = BadTextsOf(f.Rule);
    bad << QStringLiteral("r.tab") << QStringLiteral("out/r.tab") << QStringLiteral(" ") + Path(QStringLiteral("r.tab"))
        << Path(QStringLiteral("src")) << Path(QStringLiteral("res")) + QLatin1Char('/')
        << Path(QStringLiteral("src/a.tab/r.tab")) << Path(QStringLiteral("src/a.tab/new/r.tab"));
    const QStringList before = EntriesBelow(Dir.path());
    for (const QString& text : bad) {
        SCOPED_TRACE("\"" + text.toStdString() + "\"");
        // A new dialog for each text, so that the page and the log checked below cannot carry over
        // from the previous case.
        TMergeDlg w;
        w.show();
        Folder(w, QStringLiteral("src"));
        w.CheckBoxOpenDest->setChecked(false);
        w.FilenameEdit->setText(text);
        Ui.Messages.clear();
        w.ButtonNextClick();
        EXPECT_EQ(w.Notebook1->currentWidget(), w.PageFirst);
        EXPECT_TRUE(w.Log().Lines().isEmpty());
        // An empty name keeps Next disabled; pressed all the same, it is refused without words.
        if (text.isEmpty())
            continue;
        // Asserted, because the next lines index the first message.
        ASSERT_EQ(Ui.Messages.size(), 1);
        EXPECT_TRUE(Ui.Messages[0].Text.startsWith(QStringLiteral("«%1»").arg(f.Caption))) << Ui.Messages[0].Text.toStdString();
        EXPECT_EQ(Ui.Messages[0].Icon, TMsgIcon::Error);
    }
    EXPECT_EQ(EntriesBelow(Dir.path()), before);
    // Two folders still to be made, and a name with a blank at its end, as typed.
    TMergeDlg w;
    w.show();
    Files(w, {QStringLiteral("src/a.tab")});
    w.CheckBoxOpenDest->setChecked(false);
    // Neither new nor new/deeper exists yet; the wizard makes both. The blank before the extension
    // is kept, and Rows finds the file under exactly that name.
    const QString result = Path(QStringLiteral("new/deeper/r .tab"));
    w.FilenameEdit->setText(result);
    Ui.Messages.clear();
    w.ButtonNextClick();
    EXPECT_TRUE(Ui.Messages.isEmpty());
    EXPECT_EQ(Rows(result), 3);
}

TEST(MergeStructure, ColumnsUnite) {
    TColumnList l;
    // An empty list still has to give a valid table, so Field1 is put in; asked to add the parent
    // name, that column suffices and no placeholder appears.
    EXPECT_EQ(l.BuildColumnClause(false), QStringLiteral("(Field1 Integer)"));
    EXPECT_EQ(l.BuildColumnClause(true), QStringLiteral("(ParentFileName Char(254))"));
    struct Case {
        const char* Name;
        const char* Type;
        int Width;
        TColumnList::TAddResult Result;
    };
    // Columns are matched without regard to letter case. NAME Char(20) is added, Name Char(50)
    // widens it but keeps the first spelling, name Integer conflicts and is left out, and Area is
    // new: (NAME Char(50), Area Decimal(12,2)).
    const Case cases[] = {{"NAME", "Char", 20, TColumnList::TAddResult::Added},
                          {"Name", "Char", 50, TColumnList::TAddResult::Widened},
                          {"name", "Integer", 0, TColumnList::TAddResult::LeftOut},
                          {"Area", "Decimal", 12, TColumnList::TAddResult::Added}};
    // The last member, 2, is the number of decimals; it is passed for every case but shows up for
    // Decimal alone.
    for (const Case& c : cases)
        EXPECT_EQ(l.Add({QString::fromLatin1(c.Name), QString::fromLatin1(c.Type), c.Width, 2}), c.Result) << c.Name;
    EXPECT_EQ(l.BuildColumnClause(false), QStringLiteral("(NAME Char(50), Area Decimal(12,2))"));
    EXPECT_TRUE(MergeTypeWord(7).isEmpty());
    // Replaces the bounds and leaves the rest of the clause as it was. Numbers are written without
    // an exponent, 1e6 as 1000000, and a clause that is empty stays empty.
    EXPECT_EQ(SetCoordSysBounds(QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (1, 1)"), -0.5, 0, 1e6, 2.25),
              QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-0.5, 0) (1000000, 2.25)"));
    EXPECT_EQ(SetCoordSysBounds(QString(), 1, 2, 3, 4), QString());
}

TEST_F(Wizards, ChangeProjectionFolderTree) {
    const QString clause = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-10000, -10000) (10000, 10000)");
    TChangeProjDlg w;
    w.show();
    Folder(w, QStringLiteral("src"));
    // The destination lies inside the source folder and already holds old.tab. Tables below it
    // must not be taken as sources, or old.tab would be written to src/out/out, which is checked
    // below.
    w.DirectoryEditDest->setText(Path(QStringLiteral("src/out")));
    w.EditNewProj->setText(clause);
    Shot(w, QStringLiteral("changeproj-1-sources"));
    w.ButtonNextClick();
    Shot(w, QStringLiteral("changeproj-2-log"));
    EXPECT_FALSE(LoggedPart(w, QStringLiteral("old.tab")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("src/out/out"))));
    // The results repeat the folders of the sources, so the two a.tab files do not collide.
    for (const char* f : {"src/out/a.tab", "src/out/sub/b.tab", "src/out/sub/deep/a.tab", "src/out/sub/p.tab"}) {
        const QString file = Path(QString::fromLatin1(f));
        EXPECT_TRUE(Ask(file, QStringLiteral("TableInfo(chk, 29)")).contains(QStringLiteral("-10000"))) << f;
    }
    EXPECT_EQ(Rows(Path(QStringLiteral("src/out/a.tab"))), 3);
    EXPECT_EQ(Rows(Path(QStringLiteral("src/out/sub/deep/a.tab"))), 1);
    EXPECT_EQ(Edited(QStringLiteral("a")), QStringLiteral("T"));
    // All results go onto one map, opened by a single statement; the log is printed when that
    // fails.
    ASSERT_EQ(Gis.Matching(QStringLiteral("Map From")).size(), 1) << w.Log().Lines().join("\n").toStdString();
}

TEST_F(Wizards, ChangeProjectionDuplicateDestinationFails) {
    TChangeProjDlg w;
    w.show();
    // Files from a list are written straight into the destination, without their folders, so both
    // a.tab want flat/a.tab. The one-row deep/a.tab comes first and the three-row table is
    // refused; finding 1 row proves that the first result was not overwritten.
    Files(w, {QStringLiteral("src/sub/deep/a.tab"), QStringLiteral("src/a.tab")});
    w.DirectoryEditDest->setText(Path(QStringLiteral("flat")));
    w.EditNewProj->setText(LocalCS);
    w.CheckBoxOpenDest->setChecked(false);
    w.ButtonNextClick();
    EXPECT_TRUE(LoggedPart(w, QStringLiteral("ОШИБКА: Файл ") + Path(QStringLiteral("flat/a.tab")) +
                                  QStringLiteral(" уже записан")));
    EXPECT_TRUE(Logged(w, QStringLiteral("Количество ошибок   : 1")));
    EXPECT_EQ(Rows(Path(QStringLiteral("flat/a.tab"))), 1);
    // Lists what was really written: the refused file adds no second entry.
    EXPECT_EQ(w.FResultFiles, QStringList{Path(QStringLiteral("flat/a.tab"))});
    // src/sub/deep/a.tab counts as open before (the user's table a is open): left open as a_2.
    EXPECT_EQ(OpenTables(), (QStringList{"a", "a_2"}));
}

TEST_F(Wizards, ChangeProjectionOntoTheOpenSourceIsRefused) {
    TChangeProjDlg w;
    w.show();
    w.RadioButton3->setChecked(true);
    // The result would be src/a.tab, the very file the open source is read from. It counts as an
    // error, and the unsaved row survives.
    w.DirectoryEditDest->setText(Path(QStringLiteral("src")));
    w.EditNewProj->setText(LocalCS);
    w.ButtonNextClick();
    EXPECT_TRUE(Logged(w, QStringLiteral("Количество ошибок   : 1")));
    EXPECT_EQ(Edited(QStringLiteral("a")), QStringLiteral("T"));
}

// Adds three MIF files, each exported from the user's table with its unsaved row, so each holds 3
// rows. Two of them are named one, in different folders.
class MifWizards : public Wizards {
protected:
    void SetUp() override {
        // Must come first: it opens table a, which the exports below read.
        Wizards::SetUp();
        for (const char* f : {"m/one", "m/sub/one", "m/two"}) {
            const QString path = Path(QString::fromLatin1(f) + QStringLiteral(".mif"));
            QDir().mkpath(QFileInfo(path).absolutePath());
            Gis.Engine.Do(QStringLiteral("Export a Into %1 Type \"MIF\"").arg(MBString(path)));
        }
    }
};

TEST_F(MifWizards, ImportFolderTreeIntoItsOwnSubfolder) {
    TImportMIFDlg w;
    w.show();
    Folder(w, QStringLiteral("m"));
    w.DirectoryEditDest->setText(Path(QStringLiteral("m/tabs")));
    Shot(w, QStringLiteral("importmif-1-sources"));
    w.ButtonNextClick();
    Shot(w, QStringLiteral("importmif-2-log"));
    EXPECT_TRUE(Logged(w, QStringLiteral("Успешно обработано : 3")));
    for (const char* f : {"m/tabs/one.tab", "m/tabs/sub/one.tab", "m/tabs/two.tab"})
        EXPECT_EQ(Rows(Path(QString::fromLatin1(f))), 3) << f;
    // Files of the top folder come before those of its subfolder. The second table named one is
    // open as one_2, though its file is still sub/one.tab.
    EXPECT_EQ(Gis.Matching(QStringLiteral("Map From")), QStringList{"Map From one,two,one_2"}) << w.Log().Lines().join("\n").toStdString();
    EXPECT_EQ(OpenTables().first(), QStringLiteral("a"));
}

TEST_F(MifWizards, ImportBesideItsSourcesAndDuplicates) {
    // The bytes of the source are kept before the run, since the result is written beside it under
    // the same base name.
    const QByteArray before = [&] {
        QFile f(Path(QStringLiteral("m/one.mif")));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    TImportMIFDlg w;
    w.show();
    Files(w, {QStringLiteral("m/one.mif"), QStringLiteral("m/sub/one.mif")});
    w.DirectoryEditDest->setText(Path(QStringLiteral("m")));
    w.CheckBoxOpenDest->setChecked(false);
    w.ButtonNextClick();
    // Both sources want m/one.tab; the first is written and the second is the one error.
    EXPECT_EQ(w.FResultFiles, QStringList{Path(QStringLiteral("m/one.tab"))});
    EXPECT_TRUE(Logged(w, QStringLiteral("Количество ошибок   : 1")));
    QFile f(Path(QStringLiteral("m/one.mif")));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(OpenTables(), QStringList{"a"});
    EXPECT_TRUE(Gis.Matching(QStringLiteral("Map From")).isEmpty());
}

// A MIF file named as the user's open table: the imported table takes a free name while it is
// written, as in the other wizards, and the user's table stays open with its unsaved row.
TEST_F(MifWizards, ImportOfAFileNamedAsAnOpenTable) {
    Gis.Engine.Do(QStringLiteral("Export a Into %1 Type \"MIF\"").arg(MBString(Path(QStringLiteral("m/a.mif")))));
    TImportMIFDlg w;
    w.show();
    Files(w, {QStringLiteral("m/a.mif"), QStringLiteral("m/one.mif")});
    w.DirectoryEditDest->setText(Path(QStringLiteral("tabs")));
    w.ButtonNextClick();
    EXPECT_TRUE(Logged(w, QStringLiteral("Количество ошибок   : 0"))) << w.Log().Lines().join("\n").toStdString();
    EXPECT_EQ(Gis.Matching(QStringLiteral("Map From")), QStringList{"Map From a_2,one"});
    EXPECT_EQ(Edited(QStringLiteral("a")), QStringLiteral("T"));
    // The name a still belongs to the user's file and was not handed over to the imported table.
    EXPECT_EQ(TTableLease::OpenTableOfFile(Path(QStringLiteral("src/a.tab"))), QStringLiteral("a"));
    // The alias a_2 is for the open table; the file keeps the name of its source. The listing
    // below also shows that no table file under another name is left behind.
    EXPECT_EQ(Rows(Path(QStringLiteral("tabs/a.tab"))), 3);
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("tabs/a.tab"))), 3);
    EXPECT_EQ(QDir(Path(QStringLiteral("tabs"))).entryList({QStringLiteral("*.tab")}, QDir::Files),
              (QStringList{"a.tab", "one.tab"}));
}

TEST_F(MifWizards, ExportOpenTablesAndSelection) {
    // Made before the dialog, which offers the selection as the first item of its list.
    Gis.Engine.Do(QStringLiteral("Select * From a Where RowID = 1"));
    TExportMIFDlg w;
    w.show();
    ASSERT_EQ(w.CheckListBox->item(0)->text(), QStringLiteral("Селектированные объекты"));
    w.RadioButton3->setChecked(true);
    w.DirectoryEditDest->setText(Path(QStringLiteral("mifs")));
    Shot(w, QStringLiteral("exportmif-1-sources"));
    w.ButtonNextClick();
    Shot(w, QStringLiteral("exportmif-2-log"));
    EXPECT_TRUE(LoggedPart(w, QStringLiteral("(1/2) Обрабатывается таблица селектированных объектов... OK")));
    // The selection is exported as a source of its own, with its one row, beside the whole table
    // with 3.
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("mifs/Selection.mif"))), 1);
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("mifs/a.mif"))), 3);
}

TEST_F(MifWizards, ExportFolderTreeMirrored) {
    TExportMIFDlg w;
    w.show();
    Folder(w, QStringLiteral("src"));
    w.DirectoryEditDest->setText(Path(QStringLiteral("src/out")));
    w.ButtonNextClick();
    // Unlike merging, export takes the Earth table as well, so there is no error here.
    EXPECT_TRUE(Logged(w, QStringLiteral("Количество ошибок   : 0")));
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("src/out/a.mif"))), 3);
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("src/out/sub/deep/a.mif"))), 1);
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("src/out/geo/c.mif"))), 1);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("src/out/out"))));
    // src/sub/deep/a.tab counts as open before (the user's table a is open): left open as a_2.
    EXPECT_EQ(OpenTables(), (QStringList{"a", "a_2"}));
}

TEST_F(Wizards, ProjectionTemplates) {
    TChangeProjDlg w;
    w.show();
    w.EditNewProj->setText(LocalCS);
    QString typed = QStringLiteral("Местная");
    // Stands in for running a dialog modally. It captures typed by reference, so each later save
    // enters the name current at that moment.
    w.ExecDialog = [&](QDialog& D) {
        if (auto* save = qobject_cast<TProjTemplateSaveDlg*>(&D)) {
            save->EditProjTemplate->setText(typed);
            // Presses OK through its handler so that the name is checked; a refused name leaves
            // the dialog's result as it was, not accepted.
            save->OKBtnClick();
            Shot(D, QStringLiteral("changeproj-template-save"));
            return save->result();
        }
        auto* get = qobject_cast<TProjTemplateGetDlg*>(&D);
        Shot(D, QStringLiteral("changeproj-template-open"));
        // A user can accept only while OK is enabled, so a disabled button is answered as a
        // cancel.
        return get->OKBtn->isEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
    w.ButtonSaveProjClick();
    TIniFile ini(SettingsFilePath());
    EXPECT_EQ(ini.ReadString(ProjTemplatesSection, QStringLiteral("Местная"), QString()), LocalCS);
    // Replacing: No keeps the old value, Yes replaces it.
    w.EditNewProj->setText(EarthCS);
    // The answer given to the question whether to replace the template of the same name.
    Ui.Answers = {TMsgResult::No};
    w.ButtonSaveProjClick();
    EXPECT_EQ(ini.ReadString(ProjTemplatesSection, QStringLiteral("Местная"), QString()), LocalCS);
    Ui.Answers = {TMsgResult::Yes};
    w.ButtonSaveProjClick();
    EXPECT_EQ(ini.ReadString(ProjTemplatesSection, QStringLiteral("Местная"), QString()), EarthCS);
    // Names that would not read back.
    for (const char* bad : {"", "a=b", "[x", ";x"}) {
        typed = QString::fromLatin1(bad);
        Ui.Messages.clear();
        w.ButtonSaveProjClick();
        EXPECT_EQ(Ui.Messages.size(), 1) << bad;
    }
    EXPECT_EQ(ini.ReadSection(ProjTemplatesSection), QStringList{"Местная"});
    // Sets a text other than the stored one, so that the opened template visibly replaces it with
    // EarthCS.
    w.EditNewProj->setText(LocalCS);
    w.ButtonOpenProjClick();
    EXPECT_EQ(w.EditNewProj->text(), EarthCS);
    // The last template deleted: OK cannot wipe the projection.
    TProjTemplateGetDlg get;
    Ui.Answers = {TMsgResult::Yes};
    get.ButtonDeleteClick();
    EXPECT_EQ(get.vleProjTemplate->rowCount(), 0);
    EXPECT_FALSE(get.OKBtn->isEnabled());
    // The list is now empty and OK disabled, so the hook cancels and the projection stays as it
    // was.
    w.ButtonOpenProjClick();
    EXPECT_EQ(w.EditNewProj->text(), EarthCS);
}

// Quotes inside a MapBasic string must be doubled, as in Units ""m"". The clause goes to the
// projection choice and has to come back unchanged, with its quotes single again.
TEST_F(Wizards, ChooseProjectionDoublesQuotes) {
    TChangeProjDlg w;
    w.show();
    w.EditNewProj->setText(LocalCS);
    w.ButtonNewProjClick();
    EXPECT_EQ(w.EditNewProj->text(), LocalCS);
    EXPECT_TRUE(w.ButtonSaveProj->isEnabled());
}

} // namespace
