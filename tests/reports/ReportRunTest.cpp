// Report runs into real workbooks: each layout, the growing table with its options, the file
// names, the plan picture and the state a run leaves behind, also after a failure.

#include "ReportsTestSupport.h"
#include "core/GlobalsFormat.h"
#include "reports/ReportDefinition.h"

#include <QFileInfo>
#include <QImage>

namespace {

// Adds nothing to the shared world, but gives the tests below a suite of their own. Each follows
// the same path: Define sets the layout and options, Run makes the workbooks, and TBookReader
// reads back the cells that were really saved. The selection has four objects in a fixed order: a
// region "12:34", a region with a hole "Дырка", a polyline "Линия" and a point "Точка". Row and
// file numbers below follow from that order.
class ReportRun : public TReportWorld {};

// Names come in the order of the sheet elements of the workbook part, so callers can address
// sheets by position without knowing what they are called.
QStringList SheetNames(const QString& Path) {
    TBookReader b(Path);
    return b.Part("xl/workbook.xml")->All("//m:sheet/@name");
}

// All merged ranges are joined by spaces into one string, so comparing it with a single range also
// proves that the sheet has no other merge.
QString Merges(const TBookReader& B, const QString& Sheet) {
    return B.Sheet(Sheet)->All("//m:mergeCell/@ref").join(' ');
}

} // namespace

// --- Helpers

TEST(ReportHelpers, StandardScalesRoundUp) {
    // A value equal to a standard scale stays, and one just above it goes to the next, as 500.1
    // goes to 1000. Above the largest scale the result stops at 100000, so for 300000 it is
    // smaller than the input.
    const std::pair<double, double> cases[] = {{1, 500},     {500, 500},     {500.1, 1000},  {2500, 5000},
                                               {25000, 25000}, {60000, 100000}, {300000, 100000}};
    for (auto [v, expected] : cases)
        EXPECT_EQ(RoundUpToStandardScale(v), expected) << v;
}

// Factors are centimetres per unit. Unit names are matched with their case: "m" gives 100, while
// "M" is refused like any unknown name instead of falling back to some factor.
TEST(ReportHelpers, UnitsToCentimetresRefuseUnknownUnits) {
    EXPECT_EQ(UnitToCentimetres("km"), 100000);
    EXPECT_EQ(UnitToCentimetres("m"), 100);
    EXPECT_EQ(UnitToCentimetres("cm"), 1);
    EXPECT_EQ(UnitToCentimetres("mm"), 0.1);
    EXPECT_THROW(UnitToCentimetres("ft"), ETerravox);
    EXPECT_THROW(UnitToCentimetres("M"), ETerravox);
}

TEST(ReportHelpers, TableNameIsReplacedAsAWholeWordOnly) {
    // Holds every neighbour that matters: an underscore after or before the name keeps it part of
    // a longer word, a comma or a dot ends it, and text in quotes is not looked into.
    const QString clone = "Map From Дома_старые, Дома, Старые_Дома, Дома.Obj Title \"Дома Map\"";
    EXPECT_EQ(ReplaceTableName(clone, "Дома", "~tvtemp"),
              "Map From Дома_старые, ~tvtemp, Старые_Дома, ~tvtemp.Obj Title \"Дома Map\"");
    // From_a begins with the searched name but stays, because the underscore carries the word on.
    EXPECT_EQ(ReplaceTableName("Map From From_a", "From", "X"), "Map X From_a");
}

// --- Layouts

TEST_F(ReportRun, ForEveryMakesOneWorkbookPerObjectWithItsTable) {
    Define(rbForEvery);
    auto run = Run();
    ASSERT_EQ(run->SavedFiles, QStringList({Saved("1.xlsx"), Saved("2.xlsx"), Saved("3.xlsx"), Saved("4.xlsx")}));
    // The first region is a rectangle of 120 by 80, which gives the figures checked below: area
    // 120 * 80 = 9600 and perimeter 2 * (120 + 80) = 400.
    TBookReader b(Saved("1.xlsx"));
    // Rows 10-13 hold nodes 1-4, row 13 the closing side 4-1; the model row is gone.
    for (int k = 1; k <= 4; ++k) {
        // The table starts at row 10, so node k stands in row 9 + k.
        const QString row = QString::number(9 + k);
        EXPECT_EQ(b.Cell("Лист1", "B" + row), QString::number(k)) << k;
        // Column C holds the node at the far end of the side. For k = 4 the expression gives 4 % 4
        // + 1 = 1, so the ring closes on its first node.
        EXPECT_EQ(b.Cell("Лист1", "C" + row), QString::number(k % 4 + 1)) << k;
        EXPECT_EQ(b.Cell("Лист1", "K" + row), "т.") << "rows copied from the model row";
    }
    EXPECT_EQ(b.Cell("Лист1", "A10"), "1");
    EXPECT_EQ(b.Cell("Лист1", "F13"), "120.00");
    EXPECT_EQ(b.Cell("Лист1", "D12"), "120.00");
    EXPECT_EQ(b.Cell("Лист1", "E12"), "80.00");
    // The line stands in row 12 of the template. Four rows in place of the one model row push it
    // down by three, to row 15.
    EXPECT_EQ(b.Cell("Лист1", "A15"), "Итого") << "rows below the table move down by the rows added less one";
    EXPECT_EQ(b.Cell("Лист1", "B2"), "12:34");
    EXPECT_EQ(b.Cell("Лист1", "B3"), "9600.00");
    EXPECT_EQ(b.Cell("Лист1", "B4"), "400.00");
    EXPECT_EQ(b.Cell("Лист1", "A1"), "Ведомость координат");
    // The heading's merge from the template survives the rows added below it, and no other appears
    // while cbMergeCells is not set.
    EXPECT_EQ(Merges(b, "Лист1"), "A1:D1");
    // The polyline: 3 rows, the last without side; no area; a perimeter (its length).
    TBookReader line(Saved("3.xlsx"));
    EXPECT_EQ(line.Cell("Лист1", "B12"), "3");
    // A value that does not exist leaves no cell at all, which a reader of the sheet can tell from
    // a measured "0.00".
    EXPECT_EQ(line.Cell("Лист1", "C12"), "<no cell>");
    EXPECT_EQ(line.Cell("Лист1", "F12"), "<no cell>");
    EXPECT_EQ(line.Cell("Лист1", "B3"), "<no cell>");
    EXPECT_EQ(line.Cell("Лист1", "B4"), "100.00");
    // The point: no perimeter.
    TBookReader point(Saved("4.xlsx"));
    EXPECT_EQ(point.Cell("Лист1", "B10"), "1");
    EXPECT_EQ(point.Cell("Лист1", "B4"), "<no cell>");
}

// Objects follow each other without a gap: the first region takes rows 10-13, the second 14-17 and
// its hole 18-21, the polyline 22-24 and the point 25. The values an object has once are looked
// for in its first row.
TEST_F(ReportRun, OneCatalogPutsEveryObjectInOneTable) {
    Define(rbOneCatalog);
    auto run = Run();
    ASSERT_EQ(run->SavedFiles, QStringList({Saved("1.xlsx")}));
    TBookReader b(Saved("1.xlsx"));
    // 4 + (4 + 4) + 3 + 1 rows from row 10.
    EXPECT_EQ(b.Cell("Лист1", "J10"), "12:34");
    EXPECT_EQ(b.Cell("Лист1", "H10"), "9600.00");
    EXPECT_EQ(b.Cell("Лист1", "J14"), "Дырка");
    EXPECT_EQ(b.Cell("Лист1", "H14"), "8400.00") << "the hole is taken out";
    // Column A counts rings within one object, so it starts again with the next object and reaches
    // 2 only for the hole.
    EXPECT_EQ(b.Cell("Лист1", "A18"), "2") << "the hole is ring 2";
    EXPECT_EQ(b.Cell("Лист1", "J22"), "Линия");
    EXPECT_EQ(b.Cell("Лист1", "H22"), "<no cell>");
    EXPECT_EQ(b.Cell("Лист1", "J25"), "Точка");
    EXPECT_EQ(b.Cell("Лист1", "I25"), "<no cell>");
    // The model row's constant text is in column K, so an empty K26 shows that no copy of that row
    // was left behind.
    EXPECT_EQ(b.Cell("Лист1", "K26"), "<no cell>") << "no row past the last object";
    // Sixteen rows in place of one move the line from row 12 to 12 + 15 = 27.
    EXPECT_EQ(b.Cell("Лист1", "A27"), "Итого");
}

TEST_F(ReportRun, AnotherListGivesEveryObjectItsOwnSheet) {
    Define(rbAnotherList);
    auto run = Run();
    ASSERT_EQ(run->SavedFiles, QStringList({Saved("1.xlsx")}));
    // The sheets are found by position, so this test does not depend on how they are named.
    const QStringList sheets = SheetNames(Saved("1.xlsx"));
    ASSERT_EQ(sheets.size(), 4);
    TBookReader b(Saved("1.xlsx"));
    EXPECT_EQ(b.Cell(sheets[0], "B2"), "12:34");
    EXPECT_EQ(b.Cell(sheets[1], "B2"), "Дырка");
    EXPECT_EQ(b.Cell(sheets[2], "B2"), "Линия");
    EXPECT_EQ(b.Cell(sheets[3], "B2"), "Точка");
    // The last sheet's table begins at row 10 again: each sheet is filled from the template, not
    // continued from the sheet before.
    EXPECT_EQ(b.Cell(sheets[3], "B10"), "1");
}

TEST_F(ReportRun, UnknownLayoutIsRefusedBeforeAnythingIsMade) {
    // 7 is none of the layouts. The run has to throw before it saves, so the report folder must
    // still hold no file.
    Define(7);
    EXPECT_THROW(Run(), ETerravox);
    EXPECT_TRUE(QDir(reportDir).entryList(QDir::Files).isEmpty());
}

// --- Table options

TEST_F(ReportRun, FirstPointDuplicateRepeatsNodeOneWithoutSide) {
    // The repeated node takes a fifth row, 14, after the four of the ring. It carries the
    // coordinates of node 1 but neither a next node nor a length, since the closing side already
    // stands in row 13.
    Define(rbForEvery, {{"cbFirstPointDuplicate", "1"}});
    Run();
    TBookReader b(Saved("1.xlsx"));
    EXPECT_EQ(b.Cell("Лист1", "B14"), "1");
    EXPECT_EQ(b.Cell("Лист1", "D14"), "0.00");
    EXPECT_EQ(b.Cell("Лист1", "F14"), "<no cell>");
    EXPECT_EQ(b.Cell("Лист1", "C14"), "<no cell>");
    EXPECT_EQ(b.Cell("Лист1", "F13"), "120.00");
}

TEST_F(ReportRun, MergedCellsSpanPairsAndSidesBetweenNodeMiddles) {
    // Each node takes a pair of rows and node 1 comes again at the end, so four nodes fill five
    // pairs, rows 10-19. A side runs from the middle of one pair to the middle of the next, as
    // F13:F14 does. The first and the last side also take the outer row of the table, which makes
    // them three rows high: F10:F12 and F17:F19.
    Define(rbForEvery, {{"cbMergeCells", "1"}});
    Run();
    TBookReader b(Saved("1.xlsx"));
    const QStringList merges = b.Sheet("Лист1")->All("//m:mergeCell/@ref");
    // Looks for each range separately, so the order of the merges and the heading's own merge do
    // not matter.
    for (const char* m : {"B10:B11", "B12:B13", "B14:B15", "B16:B17", "B18:B19", "D18:D19", "F10:F12", "F13:F14",
                          "F15:F16", "F17:F19"})
        EXPECT_TRUE(merges.contains(QLatin1String(m))) << m << " in " << merges.join(' ').toStdString();
    EXPECT_FALSE(merges.contains("A10:A11")) << "the ring number is never merged";
    EXPECT_EQ(b.Cell("Лист1", "B10"), "1");
    EXPECT_EQ(b.Cell("Лист1", "B18"), "1") << "the last pair repeats node 1";
    EXPECT_EQ(b.Cell("Лист1", "F17"), "120.00") << "the closing side";
    EXPECT_EQ(b.Cell("Лист1", "A20"), "<no cell>");
}

// One table with merged cells: the ring number and each object's single values go into the upper
// row of the pair (region 1 at rows 10-19; region 2's rings at 20-29 and 30-39).
TEST_F(ReportRun, OneTableWithMergedCellsWritesRingAndObjectInTheUpperRow) {
    Define(rbOneCatalog, {{"cbMergeCells", "1"}});
    Run();
    TBookReader b(Saved("1.xlsx"));
    const struct {
        const char* Upper;
        const char* Lower;
        const char* Value;
    } cells[] = {{"A10", "A11", "1"}, {"A20", "A21", "1"}, {"A30", "A31", "2"}, {"J10", "J11", "12:34"}};
    // Column A is not merged, so a value in the lower row would show as a second ring number. In a
    // merged column it would be hidden under the upper one.
    for (const auto& c : cells) {
        EXPECT_EQ(b.Cell("Лист1", c.Upper), QLatin1String(c.Value)) << c.Upper;
        EXPECT_EQ(b.Cell("Лист1", c.Lower), "<no cell>") << c.Lower;
    }
    EXPECT_NE(b.Cell("Лист1", "H10"), "<no cell>") << "the area";
    EXPECT_EQ(b.Cell("Лист1", "H11"), "<no cell>");
}

TEST_F(ReportRun, BothRowOptionsOnNeverReachPastTheRing) {
    // Each option repeats node 1 by itself. Applied together they would write it twice, the second
    // time in row 20, past the five pairs of the ring.
    Define(rbForEvery, {{"cbMergeCells", "1"}, {"cbFirstPointDuplicate", "1"}});
    Run();
    TBookReader b(Saved("1.xlsx"));
    EXPECT_EQ(b.Cell("Лист1", "B18"), "1");
    EXPECT_EQ(b.Cell("Лист1", "B20"), "<no cell>") << "the merge wins: five pairs";
}

TEST_F(ReportRun, EmptyRowGoesBetweenRingsOnly) {
    Define(rbOneCatalog, {{"cbInsertEmptyRow", "1"}});
    Run();
    TBookReader b(Saved("1.xlsx"));
    // Region 1: rows 10-13; region 2: ring 1 at 14-17, blank copy 18, ring 2 at 19-22; line 23-25.
    EXPECT_EQ(b.Cell("Лист1", "K18"), "т.");
    // K18 shows that the row is a copy of the model row, and the missing node number that it was
    // left unfilled. The second ring then starts one row lower, at 19, and the polyline at 14 + 4
    // + 1 + 4 = 23.
    EXPECT_EQ(b.Cell("Лист1", "B18"), "<no cell>");
    EXPECT_EQ(b.Cell("Лист1", "A19"), "2");
    EXPECT_EQ(b.Cell("Лист1", "J23"), "Линия") << "no blank row between objects";
}

TEST_F(ReportRun, MeasuredAngleIsMirroredForRightAnglesOfMethodZero) {
    // The options are shared settings that the run reads, so they are set before Run. The same
    // selection is then written twice, with only FLeftAngles changed in between.
    Options().FMethod = 0;
    Options().FLeftAngles = true;
    Define(rbForEvery, {{"EditIzmA0", "G"}, {"EditIzmL0", "H"}});
    Run();
    // In the second workbook the outer ring fills rows 10-13 and the hole 14-17, so row 15 is the
    // hole's second node, Rings[1][1] counted from zero.
    const QString left = TBookReader(Saved("2.xlsx")).Cell("Лист1", "G15");
    // Left angles are written as stored: G15 is node 2 of the second ring.
    EXPECT_EQ(left, FormatAngle(SelectedObjects[1].Rings[1][1].MeasAngle));
    // The files must go before the second run. A taken name is not overwritten, so the new
    // workbooks would be saved as "2 (2).xlsx" and the read below would find the left angles
    // again.
    for (const char* f : {"1.xlsx", "2.xlsx", "3.xlsx", "4.xlsx"})
        QFile::remove(Saved(f));
    Options().FLeftAngles = false;
    Run();
    const QString right = TBookReader(Saved("2.xlsx")).Cell("Лист1", "G15");
    ASSERT_NE(left, "<no cell>");
    // Only the part before the degree sign is added. The sum is 360 for an angle of whole degrees,
    // as with 90 and 270.
    EXPECT_DOUBLE_EQ(left.section(QChar(0xB0), 0, 0).toDouble() + right.section(QChar(0xB0), 0, 0).toDouble(), 360) << left.toStdString() << " " << right.toStdString();
}

// --- File names

TEST_F(ReportRun, FileMaskExpandsCounterColumnsAndForbiddenCharacters) {
    Define(rbForEvery);
    // The run is made by hand and never started: only the expansion of names is tried, so "/out/"
    // need not exist.
    TReportRun run(ini, "/out/", host, settings);
    // The order of the cases matters, because they share the counter of one run. Every [C] takes
    // the next number, in either case of the letter: 1, then 2, then 3 and 4 within one mask. A
    // bracket that is never closed drops the rest of the mask, spaces inside a token are ignored,
    // and the colon of "12:34" becomes an underscore.
    const std::pair<const char*, const char*> cases[] = {
        {"[C]", "/out/1.xlsx"},      {"Отчет [c]", "/out/Отчет 2.xlsx"}, {"A[B", "/out/A.xlsx"},
        {"[ Name ]", "/out/12_34.xlsx"}, {"[C]-[C]", "/out/3-4.xlsx"},   {"план", "/out/план.xlsx"}};
    for (auto [mask, expected] : cases) {
        ini.WriteString("Ведомость", "EditFileMask", mask);
        EXPECT_EQ(run.ExpandFileMask("Ведомость", 1), expected) << mask;
    }
    // The four numbers are used up by the cases above, so the fallback below gets 5. That it
    // equals the row asked for is a coincidence.
    ini.WriteString("Ведомость", "EditFileMask", "[Name]");
    // A row outside the selection names nothing: the name is the run's next counter, never ".xlsx".
    EXPECT_EQ(run.ExpandFileMask("Ведомость", 5), "/out/5.xlsx");
    ini.WriteString("Ведомость", "EditFileMask", "[Name)]");
    EXPECT_THROW(run.ExpandFileMask("Ведомость", 1), ETerravox) << "a token is a column name, never a statement";
}

// A name longer than the file system takes (255 bytes in UTF-8) is cut at a character boundary,
// never within a letter of two bytes, a character of four, or a letter and its accent, and says
// so by its "…".
TEST_F(ReportRun, ALongNameIsCutAtACharacterAndSaysSo) {
    Define(rbForEvery);
    TReportRun run(ini, "/out/", host, settings);
    const QString acute = QStringLiteral("e\u0301"); // two characters, one letter: 3 bytes
    // Of the 255 bytes ".xlsx" takes 5 and "…" takes 3, which leaves 247 for a name that is cut. A
    // Cyrillic letter has 2 bytes: 123 of them make 246. The emoji has 4: 1 + 61 * 4 = 245, and
    // one more would make 249. An accented letter has 3: 82 * 3 = 246. A name of 250 Latin letters
    // fits exactly, since 250 + 5 = 255, and gets no mark.
    const struct {
        const char* Case;
        QString Mask;
        QString Name; // without the folder
    } cases[] = {
        {"fits", QString(250, u'a'), QString(250, u'a') + QStringLiteral(".xlsx")},
        {"latin", QString(251, u'a'), QString(247, u'a') + QStringLiteral("….xlsx")},
        {"cyrillic", QString(200, u'Ж'), QString(123, u'Ж') + QStringLiteral("….xlsx")},
        {"beyond the basic plane", QStringLiteral("a") + QStringLiteral("😀").repeated(100),
         QStringLiteral("a") + QStringLiteral("😀").repeated(61) + QStringLiteral("….xlsx")},
        {"accents", acute.repeated(100), acute.repeated(82) + QStringLiteral("….xlsx")},
        {"after a column", QString(300, u'b') + QStringLiteral("[Name]"), QString(247, u'b') + QStringLiteral("….xlsx")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        ini.WriteString("Ведомость", "EditFileMask", c.Mask);
        // Drops the five characters of "/out/", as the limit holds for the file name and not for
        // the whole path.
        const QString name = run.ExpandFileMask("Ведомость", 1).mid(5);
        EXPECT_EQ(name, c.Name);
        EXPECT_LE(name.toUtf8().size(), 255);
    }
}

// Objects whose long names are alike in all the bytes a name keeps are saved as files of their
// own, each name within the limit.
TEST_F(ReportRun, LongNamesCutAlikeAreSavedAsFilesOfTheirOwn) {
    Select({rows[0], rows[1], rows[2]});
    // The counter stands behind 300 letters and is lost in the cut, so all three objects come to
    // the same name.
    Define(rbForEvery, {{"EditFileMask", QString(300, u'ф') + QStringLiteral("[C]")}});
    auto run = Run();
    const QString stem = QString(123, u'ф');
    // The number is put after the cut mark and needs room itself: " (2)" takes 4 of the 247 bytes,
    // leaving 243, so 121 letters of 2 bytes remain. The whole name is then 242 + 3 + 4 + 5 = 254
    // bytes.
    ASSERT_EQ(run->SavedFiles, QStringList({Saved(stem + QStringLiteral("….xlsx")), Saved(QString(121, u'ф') + QStringLiteral("… (2).xlsx")),
                                            Saved(QString(121, u'ф') + QStringLiteral("… (3).xlsx"))}));
    for (const QString& f : run->SavedFiles) {
        EXPECT_TRUE(QFileInfo::exists(f)) << f.toStdString();
        EXPECT_LE(QFileInfo(f).fileName().toUtf8().size(), 255);
    }
}

// A workbook named from a column is saved in the report folder under a name a user sees, whatever
// the column holds: no hidden file, no other folder, no control character, never no name.
TEST_F(ReportRun, AWorkbookNamedFromAColumnStaysAVisibleFileInTheFolder) {
    // Dots at the start are replaced one by one, and so are slashes and control characters:
    // "../up" has three such characters and becomes "___up". Dots further on stay, which is why a
    // name ending in a dot gives two before "xlsx". A value with nothing but spaces counts as
    // empty, and the counter names the file.
    const struct {
        const char* Case;
        QString Value;
        QString File; // in the report folder
    } cases[] = {
        {"a name", QStringLiteral("Иванов И.И."), QStringLiteral("Иванов И.И..xlsx")},
        {"empty", QString(), QStringLiteral("1.xlsx")},
        {"blank", QStringLiteral("   "), QStringLiteral("1.xlsx")},
        {"a dot", QStringLiteral("."), QStringLiteral("_.xlsx")},
        {"two dots", QStringLiteral(".."), QStringLiteral("__.xlsx")},
        {"a leading dot", QStringLiteral(".hidden"), QStringLiteral("_hidden.xlsx")},
        {"a folder above", QStringLiteral("../up"), QStringLiteral("___up.xlsx")},
        {"a path", QStringLiteral("/etc/x"), QStringLiteral("_etc_x.xlsx")},
        {"control characters", QStringLiteral("a\tb\nc"), QStringLiteral("a_b_c.xlsx")},
        {"the delete character", QStringLiteral("a\x7f" "b"), QStringLiteral("a_b.xlsx")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Each case starts in an empty folder. Both the empty and the blank value give "1.xlsx",
        // and with the first still there the second would be saved as "1 (2).xlsx".
        QDir(reportDir).removeRecursively();
        QDir().mkpath(reportDir);
        t->SetValue(rows[0], 1, GisValue::String(c.Value));
        Select({rows[0]});
        Define(rbForEvery, {{"EditFileMask", "[Name]"}});
        auto run = Run();
        ASSERT_EQ(run->SavedFiles, QStringList({Saved(c.File)}));
        EXPECT_TRUE(QFileInfo::exists(Saved(c.File)));
        // Hidden files are listed on purpose: without that flag QDir leaves out names starting
        // with a dot, and a stray one would pass unseen.
        EXPECT_EQ(QDir(reportDir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList({c.File}));
    }
}

// Four objects go into one workbook, so a column token has four values to choose from. The first
// object's "12:34" is used, with the colon replaced.
TEST_F(ReportRun, OneWorkbookLayoutsNameColumnTokensByTheFirstObject) {
    Define(rbOneCatalog, {{"EditFileMask", "[Name]"}});
    auto run = Run();
    EXPECT_EQ(run->SavedFiles, QStringList({Saved("12_34.xlsx")}));
}

// A second run into the same folder keeps the first run's workbooks and saves its own beside them.
TEST_F(ReportRun, RunAgainIntoTheSameFolderTakesTheNextFreeNames) {
    Define(rbForEvery, {{"EditFileMask", "Каталог участка[C]"}});
    Run();
    // The bytes are read before the second run, so that the comparison below would notice any
    // rewriting of the file.
    const QByteArray first = ReadFileBytes(Saved("Каталог участка1.xlsx"));
    Define(rbOneCatalog, {{"EditFileMask", "Каталог участка[C]"}});
    auto again = Run();
    EXPECT_EQ(again->SavedFiles, QStringList({Saved("Каталог участка1 (2).xlsx")}));
    EXPECT_EQ(ReadFileBytes(Saved("Каталог участка1.xlsx")), first) << "the earlier workbook is untouched";
    // J14 holds "Дырка" only in the one-table layout, so the new file really has the second run's
    // content.
    EXPECT_EQ(TBookReader(Saved("Каталог участка1 (2).xlsx")).Cell("Лист1", "J14"), "Дырка");
    // Each run counts from 1 again, so the third also starts from "Каталог участка1" and moves on
    // past the two names already taken.
    EXPECT_EQ(Run()->SavedFiles, QStringList({Saved("Каталог участка1 (3).xlsx")}));
}

// --- Empty selection, append, state after the run

TEST_F(ReportRun, EmptySelectionAsksAndMakesAnUnfilledWorkbookOnYes) {
    // The selection is held in two places, the table's own and the list of collected objects, and
    // both are emptied here.
    s.SetSelection(t, {});
    SelectedObjects.clear();
    Define(rbForEvery);
    QStringList asked;
    // The first answer is no, so nothing may be saved. The questions are collected to prove that
    // the user was asked exactly once.
    host.OnConfirm = [&](const QString& Q) {
        asked << Q;
        return false;
    };
    EXPECT_TRUE(Run()->SavedFiles.isEmpty());
    ASSERT_EQ(asked, QStringList({"Нет выбранных объектов. Создать пустой отчет \"Ведомость\"?"}));
    host.OnConfirm = [](const QString&) { return true; };
    auto run = Run();
    ASSERT_EQ(run->SavedFiles, QStringList({Saved("1.xlsx")}));
    TBookReader b(Saved("1.xlsx"));
    EXPECT_EQ(b.Cell("Лист1", "K10"), "т.") << "nothing written, the model row stays";
    // The one-table layout removes the model row.
    Define(rbOneCatalog);
    // Makes the name "1.xlsx" free again. Otherwise the run would save beside it, and the reader
    // below would open the workbook of the other layout.
    QFile::remove(Saved("1.xlsx"));
    Run();
    TBookReader c(Saved("1.xlsx"));
    EXPECT_EQ(c.Cell("Лист1", "K10"), "<no cell>");
    // With the model row gone and none put in its place, the line moves up from row 12 to row 11.
    EXPECT_EQ(c.Cell("Лист1", "A11"), "Итого");
}

TEST_F(ReportRun, AppendCancelSkipsOnlyThatObjectInForEvery) {
    Define(rbForEvery);
    // Two existing workbooks to append to.
    Run();
    // One answer for each of the four objects, in their order, where an empty string stands for a
    // cancelled dialog. The list must last for all the questions, as takeFirst needs an element to
    // take.
    QStringList answers = {Saved("1.xlsx"), QString(), Saved("3.xlsx"), QString()};
    QStringList titles;
    host.OnAppendFile = [&](const QString& Title) {
        titles << Title;
        return answers.takeFirst();
    };
    auto run = Run(true, true);
    EXPECT_EQ(titles.size(), 4);
    EXPECT_EQ(titles[0], "Укажите файл для дописывания отчета \"Ведомость\"");
    // The cancel for the second object does not end the run: the third is still appended, and only
    // the workbooks that were chosen are reported as saved.
    EXPECT_EQ(run->SavedFiles, QStringList({Saved("1.xlsx"), Saved("3.xlsx")}));
    TBookReader b(Saved("3.xlsx"));
    EXPECT_EQ(b.Cell("Лист1", "B2"), "Линия");
}

TEST_F(ReportRun, AppendToAnotherListAddsSheetsAfterTheChosenOnes) {
    Define(rbAnotherList);
    Run();
    // The same workbook is chosen for the whole run, so its four sheets become eight and the new
    // ones begin at index 4.
    host.OnAppendFile = [&](const QString&) { return Saved("1.xlsx"); };
    Run(true, true);
    const QStringList sheets = SheetNames(Saved("1.xlsx"));
    ASSERT_EQ(sheets.size(), 8);
    TBookReader b(Saved("1.xlsx"));
    EXPECT_EQ(b.Cell(sheets[4], "B2"), "12:34");
    EXPECT_EQ(b.Cell(sheets[7], "B2"), "Точка");
    // With a single workbook for all objects, a cancel leaves nothing to do. The run ends quietly
    // and does not treat it as an error.
    host.OnAppendFile = [&](const QString&) { return QString(); };
    EXPECT_NO_THROW(Run(true, true));
}

TEST_F(ReportRun, ExcelIsGivenBackItsStateInEveryPath) {
    Define(rbForEvery);
    // The test keeps a connection of its own, so it can look at the application's state after the
    // run has finished with it.
    TExcelApplication excel;
    excel.Connect();
    Run(true);
    EXPECT_TRUE(excel.ScreenUpdating());
    EXPECT_TRUE(excel.Interactive());
    EXPECT_EQ(MBVars->GetGlobal("NotRunMenuCommand2"), "0");
    EXPECT_TRUE(Opened.isEmpty()) << "a saving run shows nothing";
    // A failure in the middle of the run.
    SetOfficeFailure(40);
    EXPECT_THROW(Run(true), ETerravox);
    // The failure is switched off before the state is looked at, so the checks themselves and the
    // next run are not hit by it.
    SetOfficeFailure(0);
    EXPECT_TRUE(excel.ScreenUpdating());
    EXPECT_TRUE(excel.Interactive());
    EXPECT_EQ(MBVars->GetGlobal("NotRunMenuCommand2"), "0");
    // Not saving: the workbooks are shown.
    Run(false);
    EXPECT_EQ(Opened.size(), 5);
}

TEST_F(ReportRun, MissingTemplateStopsBeforeExcelOrTheGis) {
    Define(rbForEvery, {{"FileName", "  "}});
    // The exception is caught by hand because its text matters too: a name that was not given and
    // a file that is not there are told apart. FAIL leaves the test at once if nothing was thrown.
    try {
        Run();
        FAIL();
    } catch (const ETerravox& E) {
        EXPECT_EQ(E.Message(), "Файл шаблона отчета не указан");
    }
    Define(rbForEvery, {{"FileName", "нет.xlsx"}});
    try {
        Run();
        FAIL();
    } catch (const ETerravox& E) {
        EXPECT_EQ(E.Message(), "Файл шаблона не существует. Проверьте правильность его месторасположения.");
    }
    // A name without a folder is looked for in the program's folder.
    Define(rbForEvery, {{"FileName", "Ведомость.xlsx"}});
    EXPECT_NO_THROW(Run());
    EXPECT_TRUE(gis.Log.filter("NotRunMenuCommand2").isEmpty());
}

// --- Plan picture

TEST_F(ReportRun, PlanBySizeGoesIntoTheWorkbookAsAPicture) {
    Define(rbForEvery, {{"cbOutputPlan", "1"},
                        {"rbCurrentSize", "1"},
                        {"EditPlanWidth", "12,5"},
                        {"EditPlanHeight", " 8.5"},
                        {"CheckBoxFindScale", "1"},
                        {"EditPlanCell", "F2"},
                        {"EditScaleCell", "B5"}});
    auto run = Run();
    // Both ways of typing a size are read, "12,5" with a comma and " 8.5" with a space before it,
    // and the command gets them with a point.
    EXPECT_TRUE(gis.Log.contains(
        "Map From ~tvtemp Position (0,0) Width 12.5 Units \"cm\" Height 8.5 Units \"cm\" Min"));
    EXPECT_FALSE(gis.Log.filter("Clipping").size()) << "no clipping without all layers";
    EXPECT_TRUE(gis.Log.contains("Close Table ~tvtemp"));
    EXPECT_TRUE(gis.Log.contains("Close Window FrontWindow()"));
    EXPECT_EQ(host.InfoObjects, QList<int>({1, 2, 3, 4})) << "the object number, not the table's RowID";
    EXPECT_EQ(MBVars->GetGlobal("CurrentObject"), "4");
    TBookReader b(Saved("1.xlsx"));
    QImage picture;
    // A workbook is a zip package with its pictures under xl/media. The signature is checked as
    // well, so that only a real PNG is loaded.
    for (const auto& [name, bytes] : b.Entries)
        if (name.startsWith("xl/media/") && bytes.startsWith("\x89PNG"))
            picture.loadFromData(bytes, "PNG");
    ASSERT_FALSE(picture.isNull());
    // Written for a person to look at; no check depends on it.
    picture.save(QStringLiteral(SCREENSHOT_DIR "/plan-picture.png"));
    // The window's content: the region's black outline on white, zoomed to the object.
    int dark = 0, white = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            dark += c.lightness() < 64;
            white += c == Qt::white;
        }
    // A single straight line one pixel thick, drawn from edge to edge, gives no more dark pixels
    // than the picture is wide. A greater number means that an outline was drawn.
    EXPECT_GT(dark, picture.width()) << "an outline around the object";
    EXPECT_GT(white, picture.width() * picture.height() / 2);
    // The other objects' plans, for the eye: the region with its hole, the polyline, the point.
    for (int n = 2; n <= 4; ++n)
        for (const auto& [name, bytes] : TBookReader(Saved(QStringLiteral("%1.xlsx").arg(n))).Entries)
            if (name.startsWith("xl/media/"))
                QImage::fromData(bytes).save(QStringLiteral(SCREENSHOT_DIR "/plan-picture-%1.png").arg(n));
    // Only the beginning is compared, because the scale here is found from the window's size and
    // is not given in the definition.
    EXPECT_TRUE(b.Cell("Лист1", "B5").startsWith("1 : ")) << b.Cell("Лист1", "B5").toStdString();
    EXPECT_FALSE(QFile::exists(Dir.path() + "/~tvtemp.png")) << "the picture file is removed";
}

// With the size factors a new user has, the picture is drawn on the sheet at the window's size:
// the plan prints at the scale the sheet states.
TEST_F(ReportRun, PlanPictureIsDrawnAtTheWindowsSizeWithTheDefaultFactors) {
    // A newly made settings object supplies the default factors, so the test follows the defaults
    // if they change.
    Options().FWidthKoeff = TOptionsSettings().FWidthKoeff;
    Options().FHeightKoeff = TOptionsSettings().FHeightKoeff;
    Define(rbForEvery, {{"cbOutputPlan", "1"},
                        {"rbCurrentSize", "1"},
                        {"EditPlanWidth", "11"},
                        {"EditPlanHeight", "16"},
                        {"EditPlanCell", "F2"}});
    Run();
    TBookReader b(Saved("1.xlsx"));
    QString drawing;
    for (const auto& [name, bytes] : b.Entries)
        if (name.startsWith("xl/drawings/drawing") && name.endsWith(".xml"))
            drawing = name;
    ASSERT_FALSE(drawing.isEmpty());
    // The drawing part stores sizes in units of 1/360000 cm, so a width of 11 cm is stored as
    // 3960000. The tolerance of 0.05 cm below is 18000 of these units.
    const double cm = 360000; // EMU
    EXPECT_NEAR(b.Part(drawing)->One("//a:ext/@cx").toDouble() / cm, 11, 0.05);
    EXPECT_NEAR(b.Part(drawing)->One("//a:ext/@cy").toDouble() / cm, 16, 0.05);
}

// An empty, blank or unreadable size is no number: refused naming the report, never read as 0.
TEST_F(ReportRun, PlanSizeMustBePositiveNumbers) {
    // Some of these are less plain than they look: "1e400" is beyond the range of a double, "nan"
    // can be parsed yet is not a positive number, and "5,5,5" has more than the one comma that a
    // decimal may have.
    for (const char* w : {"", "   ", "0", "-3", "abc", "1e400", "nan", "5,5,5"}) {
        Define(rbForEvery, {{"cbOutputPlan", "1"}, {"rbCurrentSize", "1"}, {"EditPlanWidth", w}, {"EditPlanHeight", "8"}});
        // The log is cleared for each width, so the check for opened maps sees this run only.
        gis.Log.clear();
        try {
            Run();
            ADD_FAILURE() << "ran with the width " << w;
        } catch (const ETerravox& e) {
            EXPECT_EQ(e.Message(), "Неверно указан размер изображения плана отчета \"Ведомость\"") << w;
        }
        // The size is refused before any map window is opened, which leaves nothing to close.
        EXPECT_TRUE(gis.Log.filter("Map From").isEmpty()) << w;
    }
}

TEST_F(ReportRun, PlanByExtentSizesTheWindowFromTheNodesAtTheScale) {
    Define(rbOneCatalog, {{"cbOutputPlan", "1"}, {"EditCurrScale", "1000"}, {"EditPlanCell", "F2"}});
    host.OnChooseScale = [](QString& S) {
        EXPECT_EQ(S, "1000");
        return true;
    };
    Run();
    EXPECT_TRUE(gis.Log.contains("Select * From Selection Into ~tvtemp NoSelect"));
    EXPECT_TRUE(gis.Log.contains("Set Map Scale 1 Units \"m\" For 1000 Units \"m\""));
    // The window is sized exactly once, and its numbers are written without a comma, whatever form
    // the user typed.
    const QStringList sizes = gis.Log.filter("Set Window FrontWindow() Width");
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_FALSE(sizes.first().contains(',')) << sizes.first().toStdString();
    EXPECT_FALSE(gis.Log.contains("Close Table ~tvtemp")) << "the whole-selection plan keeps the table";
}

// Sized from the extent, the plan keeps the scale it states: the window grows around the objects,
// it does not zoom into them (one object, and the whole selection in one workbook).
TEST_F(ReportRun, PlanByExtentKeepsTheStatedScaleWhenTheWindowIsSized) {
    for (int layout : {rbForEvery, rbOneCatalog}) {
        SCOPED_TRACE(layout);
        // Both layouts save "1.xlsx". Without emptying the folder the second would get another
        // name, and the first workbook would be read twice.
        QDir(reportDir).removeRecursively();
        QDir().mkpath(reportDir);
        Define(layout, {{"cbOutputPlan", "1"},
                        {"EditCurrScale", "500"},
                        {"CheckBoxChooseScale", "0"},
                        {"EditPlanCell", "F2"},
                        {"EditScaleCell", "A5"}});
        Run();
        TBookReader b(Saved("1.xlsx"));
        EXPECT_EQ(b.Cell("Лист1", "A5"), "1 : 500");
    }
}

// The scale dialog proposes the definition's scale: its answer is the plan's scale, a cancel keeps
// the proposal, and a definition without the choice never asks.
TEST_F(ReportRun, PlanScaleIsTheOneChosenInTheDialog) {
    // In the cancelled case the handler has already changed the text to 2000 when it returns
    // false. The change must be thrown away, so the plan keeps 1000.
    const struct {
        const char* name;
        const char* choose;
        bool confirmed;
        bool asked;
        const char* scale;
    } cases[] = {{"chosen", "1", true, true, "2000"},
                 {"cancelled", "1", false, true, "1000"},
                 {"not offered", "0", true, false, "1000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Define(rbOneCatalog, {{"cbOutputPlan", "1"},
                              {"EditCurrScale", "1000"},
                              {"EditPlanCell", "F2"},
                              {"CheckBoxChooseScale", c.choose}});
        QStringList proposed;
        host.OnChooseScale = [&](QString& S) {
            proposed << S;
            S = "2000";
            return c.confirmed;
        };
        QFile::remove(Saved("1.xlsx"));
        gis.Log.clear();
        Run();
        // Compares the whole list, so it proves both the proposed value and that the dialog came
        // up once, or not at all where the choice is not offered.
        EXPECT_EQ(proposed, c.asked ? QStringList({"1000"}) : QStringList());
        EXPECT_TRUE(gis.Log.contains(QStringLiteral("Set Map Scale 1 Units \"m\" For %1 Units \"m\"").arg(c.scale)))
            << gis.Log.join('\n').toStdString();
    }
}

TEST_F(ReportRun, PlanFailureClosesTheWindowAndRemovesThePicture) {
    Define(rbForEvery, {{"cbOutputPlan", "1"}, {"EditCurrScale", "1000"}, {"EditPlanCell", "F2"}});
    // No failure is injected here. The error comes from the cell "F0" written below, which is no
    // address because rows are counted from 1.
    SetOfficeFailure(0);
    // The workbook refuses the picture cell.
    ini.WriteString("Ведомость", "EditPlanCell", "F0");
    EXPECT_ANY_THROW(Run());
    // By the time the picture is placed, the window, the temporary table and the picture file
    // already exist, so the failing run has to clear away all three and also reset the menu flag.
    EXPECT_TRUE(gis.Log.contains("Close Window FrontWindow()"));
    EXPECT_TRUE(gis.Log.contains("Close Table ~tvtemp"));
    EXPECT_FALSE(QFile::exists(Dir.path() + "/~tvtemp.png"));
    EXPECT_EQ(MBVars->GetGlobal("NotRunMenuCommand2"), "0");
}

// --- Definitions

TEST(ReportDefinitions, ColumnMapRoundTripsAndSectionWins) {
    // Every pair ends with a semicolon, the last one included, and a pair without a name is left
    // out.
    EXPECT_EQ(EncodeColumnMap({{"A", "B5"}, {"C", "D7"}, {"", ""}}), "A=B5;C=D7;");
    const TColumnMap back = DecodeColumnMap("A=B5;C=D7;");
    // The semicolon at the end does not produce a third, empty pair.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], std::make_pair(QString("C"), QString("D7")));
    TReportsIni ini;
    ini.WriteString("Акт", "vleMICols0", "A=B5;");
    ini.WriteString("Акт.vleMICols0", "X", "Y1");
    // The separate section replaces the key as a whole. The two are not merged, or A would be in
    // the result as well.
    EXPECT_EQ(ReportColumnMap(ini, "Акт"), TColumnMap({{"X", "Y1"}}));
}

TEST(ReportDefinitions, ListDropsMapSectionsAndGivesSortIndexes) {
    TReportsIni ini;
    ini.WriteString("План", "Name", "План");
    ini.WriteString("Акт", "SortIndex", "5");
    ini.WriteString("Акт.vleMICols0", "A", "B");
    ini.WriteString("Схема", "Name", "Схема");
    // Reports without an index come first, in the order of the file, and so stand before the one
    // with index 5. The section with the column map is no report and is not listed.
    EXPECT_EQ(ListReports(ini), QStringList({"План", "Схема", "Акт"}));
    EnsureSortIndex(ini);
    // New numbers go on from the largest one in use, in the order of the file: 5 is taken, so 6
    // and 7 follow. The reports without an index thereby move from the front of the list to its
    // end.
    EXPECT_EQ(ini.ReadInteger("План", "SortIndex", 0), 6);
    EXPECT_EQ(ini.ReadInteger("Схема", "SortIndex", 0), 7);
    EXPECT_EQ(ListReports(ini), QStringList({"Акт", "План", "Схема"}));
}

TEST(ReportDefinitions, CopyRefusesTakenOrEmptyNamesAndKeepsTheMap) {
    TReportsIni ini;
    ini.WriteString("Акт", "Name", "Акт");
    ini.WriteString("Акт", "SortIndex", "1");
    ini.WriteString("Акт", "vleMICols0", "старое=A1;");
    ini.WriteString("Акт", "Unknown", "x");
    ini.WriteString("Акт.vleMICols0", "NAME", "B2");
    ini.WriteString("План", "SortIndex", "2");
    // Names are compared without regard to case, so "план" is taken by "План", and a report cannot
    // be copied onto its own name either.
    for (const char* bad : {"", "  ", "план", "АКТ"})
        EXPECT_THROW(CopyReport(ini, "Акт", bad), ETerravox) << bad;
    EXPECT_EQ(ini.ReadString("План", "Name", "-"), "-") << "nothing overwritten";
    CopyReport(ini, "Акт", "Акт1");
    EXPECT_EQ(ini.ReadString("Акт1", "Name", ""), "Акт1");
    // The copy gets the map that was in force, the one from the section, written into its key. The
    // older text in the source's key is not carried over.
    EXPECT_EQ(ini.ReadString("Акт1", "vleMICols0", ""), "NAME=B2;");
    EXPECT_EQ(ini.ReadString("Акт1", "Unknown", ""), "x");
    // The largest index in use is 2, so the copy gets 3 and goes to the end of the list.
    EXPECT_EQ(ini.ReadInteger("Акт1", "SortIndex", 0), 3);
}

TEST(ReportDefinitions, MovesExchangeSortIndexes) {
    TReportsIni ini;
    for (int i = 1; i <= 4; ++i)
        ini.WriteInteger(QString("R%1").arg(i), "SortIndex", i);
    // Positions are counted from zero, and true moves up. R2 changes places with R1, then R3 does
    // the same, so R1 ends below both and the order becomes R2, R3, R1, R4. The new positions are
    // returned, so a caller can keep the rows selected.
    const QList<int> moved = MoveReports(ini, ListReports(ini), {1, 2}, true);
    EXPECT_EQ(moved, QList<int>({0, 1}));
    EXPECT_EQ(ListReports(ini), QStringList({"R2", "R3", "R1", "R4"}));
    // The first report has no neighbour above to exchange with, so nothing moves and the list of
    // new positions is empty.
    EXPECT_TRUE(MoveReports(ini, ListReports(ini), {0}, true).isEmpty());
}

TEST(ReportDefinitions, IniKeepsOrderAndRenamesInPlace) {
    QTemporaryDir d;
    const QString path = d.path() + "/reports.ini";
    TReportsIni ini(path);
    ini.WriteString("Первый", "A", "1");
    // The two characters, a backslash and an n, are part of the value here. They must come back
    // just as they are, which keeps the description on one line of the file.
    ini.WriteString("Второй", "Description", "строка 1\\nстрока 2");
    ini.WriteString("Третий", "B", "2");
    ini.RenameSection("второй", "Новый");
    ini.UpdateFile();
    // A second object reads the file from disk, so the order and the values are checked as saved
    // and not as still held in memory.
    TReportsIni again(path);
    EXPECT_EQ(again.ReadSections(), QStringList({"Первый", "Новый", "Третий"}));
    // Section and key are both found in another case of letters, Cyrillic ones included, and the
    // renamed section has kept its content.
    EXPECT_EQ(again.ReadString("НОВЫЙ", "description", ""), "строка 1\\nстрока 2");
}
