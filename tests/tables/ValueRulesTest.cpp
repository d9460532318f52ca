// The wizards that move values between columns and write over files, as the program builds them:
// every value is checked against the column it goes to before anything is written, a file is
// replaced only after a question, a source is never its own result, and a merge stores all or
// nothing. What is stored is read back with GDAL.

#include "BatchTestSupport.h"
#include "tables/ChangeProjDlg.h"
#include "tables/MergeDlg.h"
#include "tables/MifWizards.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <memory>
#include <ogrsf_frmts.h>

namespace {

class ValueRules : public ::testing::Test, public BatchFixture {
protected:
    // A table file with one point per row and the given values (statement literals).
    void MakeRows(const QString& Relative, const QString& Columns, const QString& Names, const QStringList& Rows) {
        // Works on the engine directly, so the Create Table and Insert statements here never
        // appear in Gis.Statements. Tests rely on this when they expect no Create Table from a
        // wizard.
        const QString path = Path(Relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        Gis.Engine.Do(QStringLiteral("Create Table mk_rows (%1) File %2").arg(Columns, MBString(path)));
        Gis.Engine.Do(QStringLiteral("Create Map For mk_rows %1").arg(LocalCS));
        // Names and row are filled in by one arg call, so a percent sign within a row is not taken
        // for a place marker. A row is a list of expressions, such as "0.1 + 0.2, 2.0", which the
        // engine evaluates itself.
        for (const QString& r : Rows)
            Gis.Engine.Do(QStringLiteral("Insert Into mk_rows (Obj, %1) Values (CreatePoint(1, 1), %2)").arg(Names, r));
        Gis.Engine.Do(QStringLiteral("Commit Table mk_rows"));
        Gis.Engine.Do(QStringLiteral("Close Table mk_rows"));
    }
    void WriteBytes(const QString& Relative, const QByteArray& Bytes) {
        const QString path = Path(Relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // A failed ASSERT leaves this helper only; the calling test goes on and has the failure
        // recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    }
    // A file that cannot be opened gives empty bytes, the same as an empty file.
    QByteArray ReadBytes(const QString& Relative) {
        QFile f(Path(Relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What ogrinfo reads from a file (fields and features); empty when it cannot read it.
    static QString OgrDump(const QString& File) {
        QProcess p;
        p.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), File});
        p.waitForFinished(60000);
        return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
    }
    // Switches the wizard to its file list and enters one absolute path per line, in the given
    // order. The order matters in a merge, where messages speak of t1 and t2 and the first table
    // sets the type of a shared column.
    void Files(TBatchWizard& W, const QStringList& Relative) {
        W.RadioButton2->setChecked(true);
        QStringList lines;
        for (const QString& r : Relative)
            lines << Path(r);
        W.MemoFiles->setPlainText(lines.join(QLatin1Char('\n')));
    }
    static QString LogText(const TBatchWizard& W) { return W.Log().Lines().join(QLatin1Char('\n')); }
    // Holds the questions and messages since Ui.Messages was last cleared, so a test with several
    // runs clears it to count those of one run.
    QStringList Asked() const {
        QStringList out;
        for (const auto& m : Ui.Messages)
            out << m.Text;
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// Merge

TEST_F(ValueRules, MergeChecksEveryValueAgainstItsResultColumn) {
    // Each case is a pair of tables sharing one column. Columns are definitions such as "Q Float",
    // Names the bare names for the insert, rows the values as statement literals. Ogr is looked at
    // only when Refusal is empty.
    struct Case {
        const char* Name;
        const char* Columns1;
        const char* Names1;
        const char* Row1;
        const char* Columns2;
        const char* Names2;
        QStringList Rows2;
        QStringList Refusal;  // parts of the refusal; empty: merged
        QStringList Ogr;      // parts of what GDAL reads from the result
    };
    // Refusals: 1234567 has seven characters for Char(5), and 1.5 and 2.25 would lose their
    // fraction in an Integer, while 40 from a Float goes in unchanged. Columns of one type unite
    // instead: Char(5) and Char(20) give Char(20). Decimal(10,2) has 8 digits before the point and
    // Decimal(7,5) has 5 after it, so the result needs 8 + 5 = 13 digits, Decimal(13,5), which
    // GDAL reports as 13.5.
    const Case cases[] = {
        {"integer into a narrow text", "Code Char(5)", "Code", "\"ab\"", "Code Integer", "Code", {"1234567"},
         {"Таблица t2, колонка Code, запись 1: значение \"1234567\"", "Char(5)"},
         {}},
        {"fraction into a whole number", "Q Integer", "Q", "1", "Q Float", "Q", {"1.5"},
         {"Таблица t2, колонка Q, запись 1: значение \"1.5\"", "без округления"},
         {}},
        {"a later row of the second table", "Q Integer", "Q", "1", "Q Float", "Q", {"2", "2.25"},
         {"Таблица t2, колонка Q, запись 2: значение \"2.25\""}, {}},
        {"two decimals unite", "Amount Decimal(10,2)", "Amount", "1234567.12", "Amount Decimal(7,5)", "Amount",
         {"0.12345"}, {}, {"Amount: Real (13.5)", "Amount (Real) = 1234567.12", "Amount (Real) = 0.12345"}},
        {"texts widen", "Name Char(5)", "Name", "\"абв\"", "Name Char(20)", "Name", {"\"абвгдежзий\""}, {},
         {"Name: String (20.0)", "Name (String) = абв", "Name (String) = абвгдежзий"}},
        {"a whole float into an integer", "Q Integer", "Q", "7", "Q Float", "Q", {"40"}, {}, {"Q (Integer) = 40"}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A folder for each case, so that no result of an earlier case stands in the way and
        // brings up the replace question.
        const QString dir = QStringLiteral("m%1/").arg(++round);
        MakeRows(dir + QStringLiteral("t1.tab"), QString::fromUtf8(c.Columns1), QString::fromUtf8(c.Names1),
                 {QString::fromUtf8(c.Row1)});
        const QStringList& refusal = c.Refusal;
        MakeRows(dir + QStringLiteral("t2.tab"), QString::fromUtf8(c.Columns2), QString::fromUtf8(c.Names2), c.Rows2);
        const QString result = Path(dir + QStringLiteral("out/r.tab"));
        TMergeDlg w;
        w.show();
        Files(w, {dir + QStringLiteral("t1.tab"), dir + QStringLiteral("t2.tab")});
        // Without the parent column the result holds just the column under test.
        w.CheckBoxAddParent->setChecked(false);
        w.CheckBoxOpenDest->setChecked(false);
        w.FilenameEdit->setText(result);
        w.ButtonNextClick();
        const QString log = LogText(w);
        if (!refusal.isEmpty()) {
            for (const QString& part : refusal)
                EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.toStdString();
            // A refusal must leave no file at all, not a result with the rows that came before the
            // bad value.
            EXPECT_TRUE(log.contains(QStringLiteral("не записана"))) << log.toStdString();
            EXPECT_FALSE(QFileInfo::exists(result));
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок   : 0"))) << log.toStdString();
            const QString ogr = OgrDump(result);
            for (const QString& part : c.Ogr)
                EXPECT_TRUE(ogr.contains(part)) << part.toStdString() << "\n" << ogr.toStdString();
            // The result stays open in the GIS, as after every merge.
            EXPECT_TRUE(OpenTables().contains(QStringLiteral("r")));
            // Frees the name r for the next case and for the check below, which holds for refused
            // and merged cases alike.
            Gis.Engine.Do(QStringLiteral("Close Table r"));
        }
        EXPECT_FALSE(OpenTables().contains(QStringLiteral("r")));
    }
}

TEST_F(ValueRules, MergeNeverWritesOverOneOfItsSources) {
    MakeRows(QStringLiteral("s/t1.tab"), QStringLiteral("Name Char(10)"), QStringLiteral("Name"), {"\"один\""});
    MakeRows(QStringLiteral("s/t2.tab"), QStringLiteral("Name Char(10)"), QStringLiteral("Name"), {"\"два\""});
    // The rows of a table are stored in its .dat file, so equal bytes there mean that no record
    // was touched.
    const QByteArray before = ReadBytes(QStringLiteral("s/t1.dat"));
    // The sources can come from the file list or from the tables open in the GIS, and the rule has
    // to hold for both.
    for (const bool openTables : {false, true}) {
        SCOPED_TRACE(openTables ? "open tables" : "files");
        if (openTables)
            Gis.Engine.Do(QStringLiteral("Open Table %1").arg(MBString(Path(QStringLiteral("s/t1.tab")))));
        TMergeDlg w;
        w.show();
        if (openTables) {
            w.RadioButton3->setChecked(true);
            // Setting a radio button from code emits no clicked signal, so the handler is called
            // by hand.
            w.RadioButton1Click();
        } else {
            // The table that is also the result stands second here, so a check of the first source
            // alone would miss it.
            Files(w, {QStringLiteral("s/t2.tab"), QStringLiteral("s/t1.tab")});
        }
        w.FilenameEdit->setText(Path(QStringLiteral("s/t1.tab")));
        w.ButtonNextClick();
        EXPECT_TRUE(LogText(w).contains(QStringLiteral("является одной из исходных таблиц"))) << LogText(w).toStdString();
        // This is a refusal and not a question: the user gets no chance to agree to it.
        EXPECT_TRUE(Asked().isEmpty());
        EXPECT_EQ(ReadBytes(QStringLiteral("s/t1.dat")), before);
        // The refusal comes before any table is created. The record covers both passes of the
        // loop, and the test's own tables are not in it.
        EXPECT_TRUE(Gis.Matching(QStringLiteral("Create Table")).isEmpty());
        if (openTables)
            Gis.Engine.Do(QStringLiteral("Close Table t1"));
    }
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("s/t1.tab"))), 1);
}

TEST_F(ValueRules, MergeAsksBeforeReplacingAndStoresAllOrNothing) {
    MakeRows(QStringLiteral("s/t1.tab"), QStringLiteral("Name Char(10)"), QStringLiteral("Name"), {"\"один\""});
    MakeRows(QStringLiteral("s/t2.tab"), QStringLiteral("Name Char(10)"), QStringLiteral("Name"),
             {"\"два\"", "\"три\""});
    // The existing result has another column, Old, so its contents tell at once whether the old
    // file or a new one is there.
    MakeRows(QStringLiteral("out/r.tab"), QStringLiteral("Old Integer"), QStringLiteral("Old"), {"1"});
    const QString result = Path(QStringLiteral("out/r.tab"));
    // Runs one merge of the same two sources over the same result, with a new dialog each time.
    // The hook is set just before the click and taken off after it, so it sees the statements of
    // this run alone.
    const auto run = [&](std::function<void(const QString&)> Hook) {
        auto w = std::make_unique<TMergeDlg>();
        w->show();
        Files(*w, {QStringLiteral("s/t1.tab"), QStringLiteral("s/t2.tab")});
        w->CheckBoxOpenDest->setChecked(false);
        w->FilenameEdit->setText(result);
        Gis.BeforeDo = std::move(Hook);
        w->ButtonNextClick();
        Gis.BeforeDo = nullptr;
        return LogText(*w);
    };
    // No: the file stays, and the question named it and what it holds.
    Ui.Answers = {TMsgResult::No};
    // An empty hook is skipped by the recorder, so this run differs from the failing one only in
    // the answer.
    QString log = run(nullptr);
    ASSERT_EQ(Asked().size(), 1);
    EXPECT_TRUE(Asked().first().contains(QDir::toNativeSeparators(result)));
    EXPECT_TRUE(Asked().first().contains(QStringLiteral("записей: 1"))) << Asked().first().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("не заменен"))) << log.toStdString();
    // The question is asked before anything is created, so after a No there is nothing to undo.
    EXPECT_TRUE(Gis.Matching(QStringLiteral("Create Table")).isEmpty());
    EXPECT_TRUE(OgrDump(result).contains(QStringLiteral("Old (Integer) = 1")));

    // Yes, but the second table fails while it is appended: nothing of the first is kept either.
    Ui.Messages.clear();
    Ui.Answers = {TMsgResult::Yes};
    // The table t1 has a single row, so the second insert already belongs to t2, at a time when
    // the row of t1 has been sent. Other statements are not counted, as the prefix is tested
    // before the increment.
    int inserts = 0;
    log = run([&](const QString& S) {
        if (S.startsWith(QLatin1String("Insert Into")) && ++inserts == 2)
            throw EGisRefused(QStringLiteral("Диск заполнен"));
    });
    EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Диск заполнен"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("не записана"))) << log.toStdString();
    // One feature, in the column Old: the old file is whole, although the user had agreed to
    // replace it and part of the new data had been inserted.
    EXPECT_EQ(OgrFeatureCount(result), 1);
    EXPECT_TRUE(OgrDump(result).contains(QStringLiteral("Old (Integer) = 1")));
    // The unfinished result must not stay open, or its name would be in the way of the next run.
    EXPECT_FALSE(OpenTables().contains(QStringLiteral("r")));

    // Yes, and every table appended: the result holds them all.
    Ui.Answers = {TMsgResult::Yes};
    log = run(nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок   : 0"))) << log.toStdString();
    // One row of t1 and two of t2 make 3; the old row is gone with the old file.
    EXPECT_EQ(OgrFeatureCount(result), 3);
    EXPECT_TRUE(OgrDump(result).contains(QStringLiteral("Name (String) = три")));
}

// The source's name goes into ParentFileName Char(254) as it stands, or the merge is refused.
TEST_F(ValueRules, MergeRefusesAParentNameItsColumnCannotHold) {
    // The folder name has characters that Windows-1251 lacks. The table's own value is plain
    // Cyrillic, so only the path can cause a refusal.
    MakeRows(QStringLiteral("日本/t1.tab"), QStringLiteral("Name Char(10)"), QStringLiteral("Name"), {"\"один\""});
    // The refused pass goes first, while no result exists, so the check for a missing file means
    // something. Without the parent column the path is not a stored value, and the same source
    // merges.
    for (const bool parent : {true, false}) {
        SCOPED_TRACE(parent ? "with the parent column" : "without");
        TMergeDlg w;
        w.show();
        Files(w, {QStringLiteral("日本/t1.tab")});
        w.CheckBoxAddParent->setChecked(parent);
        w.CheckBoxOpenDest->setChecked(false);
        w.FilenameEdit->setText(Path(QStringLiteral("out/r.tab")));
        w.ButtonNextClick();
        const QString log = LogText(w);
        if (parent) {
            EXPECT_TRUE(log.contains(QStringLiteral("колонка ParentFileName: значение \"") + Path(QStringLiteral("日本/t1.tab"))))
                << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("нет в кодировке WindowsCyrillic"))) << log.toStdString();
            EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out/r.tab"))));
        } else {
            EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("out/r.tab"))), 1) << log.toStdString();
        }
    }
}

TEST_F(ValueRules, ChangeOfProjectionAsksBeforeReplacingAndNeverWritesOverItsSource) {
    MakeRows(QStringLiteral("s/t1.tab"), QStringLiteral("Name Char(10)"), QStringLiteral("Name"), {"\"один\""});
    // The same file name as the source in another folder: the wizard names its result after the
    // source, so this is the file it would replace. Two rows against one in the source tell old
    // from new by count.
    MakeRows(QStringLiteral("out/t1.tab"), QStringLiteral("Old Integer"), QStringLiteral("Old"), {"1", "2"});
    const QByteArray source = ReadBytes(QStringLiteral("s/t1.dat"));
    const auto run = [&](const QString& Folder) {
        auto w = std::make_unique<TChangeProjDlg>();
        w->show();
        Files(*w, {QStringLiteral("s/t1.tab")});
        w->DirectoryEditDest->setText(Path(Folder));
        // The sources are built in this same coordinate system, so the test turns on the handling
        // of files and not on changed coordinates.
        w->EditNewProj->setText(LocalCS);
        w->CheckBoxOpenDest->setChecked(false);
        w->ButtonNextClick();
        return LogText(*w);
    };
    // Into the source's own folder: refused without a question.
    QString log = run(QStringLiteral("s"));
    EXPECT_TRUE(log.contains(QStringLiteral("не может быть сохранена в свой же файл"))) << log.toStdString();
    // The source's folder plus the source's name is the source itself, so the wizard refuses
    // without a question and leaves the bytes as they were.
    EXPECT_TRUE(Asked().isEmpty());
    EXPECT_EQ(ReadBytes(QStringLiteral("s/t1.dat")), source);
    // Over another table: No keeps it.
    Ui.Answers = {TMsgResult::No};
    log = run(QStringLiteral("out"));
    ASSERT_EQ(Asked().size(), 1);
    EXPECT_TRUE(Asked().first().contains(QStringLiteral("записей: 2"))) << Asked().first().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("не заменен"))) << log.toStdString();
    // Still the two old rows; after Yes, below, the single row of the source is there instead.
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("out/t1.tab"))), 2);
    // Yes replaces it.
    Ui.Answers = {TMsgResult::Yes};
    run(QStringLiteral("out"));
    EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("out/t1.tab"))), 1);
}

TEST(MergeValues, TargetColumnFaults) {
    // Type, Width and Decimals describe the column a value goes to, Source is the type it comes
    // from and Text the value as written. Types without a size have 0 for both numbers.
    struct Case {
        const char* Type;
        int Width;
        int Decimals;
        const char* Source;
        const char* Text;
        bool Holds;
    };
    // Decimal(10,2) takes 1234567.12 but not 1.125, which needs three decimals. Decimal(6,2)
    // leaves 6 - 2 = 4 digits before the point, and 12345.5 has five. 3e9 is above the Integer
    // limit of 2147483647 and 40000 above the Smallint limit of 32767. An empty text is accepted
    // for an Integer, "12a" is not.
    const Case cases[] = {
        {"Char", 5, 0, "Char", "абвгд", true},       {"Char", 5, 0, "Char", "абвгде", false},
        {"Char", 5, 0, "Char", "a€b", true},         {"Char", 9, 0, "Char", "日本", false},
        {"Char", 5, 0, "Integer", "12345", true},    {"Char", 5, 0, "Integer", "123456", false},
        {"Integer", 0, 0, "Float", "1.5", false},    {"Integer", 0, 0, "Float", "-3", true},
        {"Integer", 0, 0, "Float", "3e9", false},    {"Smallint", 0, 0, "Integer", "40000", false},
        {"Integer", 0, 0, "Char", "12a", false},     {"Integer", 0, 0, "Char", "", true},
        {"Integer", 0, 0, "Logical", "T", false},    {"Decimal", 10, 2, "Float", "1234567.12", true},
        {"Decimal", 10, 2, "Float", "1.125", false}, {"Decimal", 6, 2, "Float", "12345.5", false},
        {"Float", 0, 0, "Char", "x", false},         {"Float", 0, 0, "Decimal", "0.12345", true},
        {"Date", 0, 0, "Char", "20240229", true},    {"Date", 0, 0, "Char", "20230229", false},
        {"Logical", 0, 0, "Integer", "1", false},
    };
    // Texts are limited by character set as well as width: the euro sign is in Windows-1251, so it
    // passes in Char(5), while two Japanese characters fail even in Char(9). Dates must exist in
    // the calendar: 29 February is good in 2024 and not in 2023. Logical and Integer do not
    // convert either way.
    for (const Case& c : cases) {
        const TColumn target{QStringLiteral("C"), QString::fromLatin1(c.Type), c.Width, c.Decimals};
        // The function returns the text of the fault, and an empty text means that the column
        // holds the value.
        EXPECT_EQ(TargetColumnFault(target, QString::fromLatin1(c.Source), QString::fromUtf8(c.Text)).isEmpty(),
                  c.Holds)
            << c.Type << " " << c.Source << " " << c.Text;
    }
    TColumnList l;
    l.Add({QStringLiteral("A"), QStringLiteral("Decimal"), 10, 2});
    // The name differs only in case, so it is the same column: the list keeps the first spelling,
    // A, and widens the type. 10 - 2 = 8 digits before the point and 5 after it give
    // Decimal(13,5).
    l.Add({QStringLiteral("a"), QStringLiteral("Decimal"), 7, 5});
    EXPECT_EQ(l.BuildColumnClause(false), QStringLiteral("(A Decimal(13,5))"));
}

// ---------------------------------------------------------------------------------------------
// MIF import

QByteArray MifHeader(const QByteArray& Charset, const QByteArray& Columns, int Count, int Points) {
    // Columns must be made of Count complete lines, each with its own line end, as the word Data
    // follows straight after them. Nothing here checks that the two agree.
    QByteArray m = "Version 300\nCharset \"" + Charset + "\"\nDelimiter \",\"\n"
                   "CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)\nColumns " +
                   QByteArray::number(Count) + "\n" + Columns + "Data\n\n";
    // Objects in the MIF file and records in the MID file belong together by their order, so
    // Points should equal the number of records. Two points lie at (1, 1) and (2, 1).
    for (int i = 0; i < Points; ++i)
        m += "Point " + QByteArray::number(i + 1) + " 1\n";
    return m;
}

TEST_F(ValueRules, MifImportRefusesWhatItsTableCannotHoldBeforeReplacingAnything) {
    // "абвгдеж" and "абвгд" in Windows-1251; "Иванов" in UTF-8.
    const QByteArray seven("\xE0\xE1\xE2\xE3\xE4\xE5\xE6");
    const QByteArray five("\xE0\xE1\xE2\xE3\xE4");
    // The six letters take twelve bytes in UTF-8, the number that the cases with widths 6 and 12
    // are built on.
    const QByteArray utf8 = QStringLiteral("Иванов").toUtf8();
    struct Case {
        const char* Name;
        QByteArray Charset;
        QByteArray Columns;
        int Count;
        // The raw contents of the MID file, bytes in the case's own character set, with quotes and
        // line ends written out.
        QByteArray Mid;
        int Points;
        QStringList Refusal; // empty: imported
        // Text that GDAL must show for the imported table; left empty and not looked at when the
        // import is refused.
        QString Ogr;
    };
    // The first case has 7 letters for Char(5), the second 5 + 1 = 6 and only in its second
    // record, so every record has to be checked. The twelve bytes of UTF-8 would fit into
    // Char(20), which shows that the refusal is about the encoding and not the width. Char(300) is
    // above the 254 a table column may have, though its value is a single letter.
    const Case cases[] = {
        {"too long for its column", "WindowsCyrillic", "  Name Char(5)\n", 1, "\"" + seven + "\"\n", 1,
         {"one.mid, строка 1, колонка Name: значение \"абвгдеж\"", "Char(5)"}, {}},
        {"the second record too long", "WindowsCyrillic", "  ID Integer\n  Name Char(5)\n", 2,
         "1,\"" + five + "\"\r\n2,\"" + five + "x\"\r\n", 2, {"строка 2, колонка Name"}, {}},
        {"UTF-8 under a single-byte set", "WindowsCyrillic", "  Name Char(20)\n", 1, "\"" + utf8 + "\"\n", 1,
         {"one.mid, строка 1: текст записан в UTF-8, а не в кодировке \"WindowsCyrillic\""}, {}},
        {"a column no table holds", "WindowsCyrillic", "  Name Char(300)\n", 1, "\"a\"\n", 1,
         {"колонка Name: ширина Char(300) недопустима"}, {}},
        {"as wide as its column", "WindowsCyrillic", "  Name Char(5)\n", 1, "\"" + five + "\"\n", 1, {},
         QStringLiteral("Name (String) = абвгд")},
        // A UTF-8 table's width counts bytes: six letters take twelve.
        {"UTF-8 too long in bytes", "UTF-8", "  Name Char(6)\n", 1, "\"" + utf8 + "\"\n", 1,
         {"колонка Name: значение \"Иванов\" длиннее ширины колонки Char(6)"}, {}},
        {"UTF-8 declared", "UTF-8", "  Name Char(12)\n", 1, "\"" + utf8 + "\"\n", 1, {},
         QStringLiteral("Name (String) = Иванов")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString dir = QStringLiteral("i%1/").arg(++round);
        WriteBytes(dir + QStringLiteral("one.mif"), MifHeader(c.Charset, c.Columns, c.Count, c.Points));
        WriteBytes(dir + QStringLiteral("one.mid"), c.Mid);
        // The table the import would replace.
        MakeRows(dir + QStringLiteral("tabs/one.tab"), QStringLiteral("Old Char(10)"), QStringLiteral("Old"),
                 {"\"x\"", "\"y\""});
        // Taken after the old table is closed and before the import, to be compared byte for byte
        // after a refusal.
        const QByteArray before = ReadBytes(dir + QStringLiteral("tabs/one.dat"));
        // The messages of earlier cases are dropped, so the counts below belong to this case
        // alone.
        Ui.Messages.clear();
        TImportMIFDlg w;
        w.show();
        Files(w, {dir + QStringLiteral("one.mif")});
        w.DirectoryEditDest->setText(Path(dir + QStringLiteral("tabs")));
        w.CheckBoxOpenDest->setChecked(false);
        w.ButtonNextClick();
        const QString log = LogText(w);
        const QString dest = Path(dir + QStringLiteral("tabs/one.tab"));
        if (!c.Refusal.isEmpty()) {
            for (const QString& part : c.Refusal)
                EXPECT_TRUE(log.contains(part)) << part.toStdString() << "\n" << log.toStdString();
            // Refused before the question: nothing was about to be replaced.
            EXPECT_TRUE(Asked().isEmpty());
            // Bytes and row count both show the old table untouched, and no result file is listed
            // for the refused source.
            EXPECT_EQ(ReadBytes(dir + QStringLiteral("tabs/one.dat")), before);
            EXPECT_EQ(OgrFeatureCount(dest), 2);
            EXPECT_TRUE(w.FResultFiles.isEmpty());
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок   : 0"))) << log.toStdString();
            // Asked exactly once, and with the record count of the old table, so the user knows
            // what would be lost. The checks below then expect the replacement to have gone ahead.
            ASSERT_EQ(Asked().size(), 1);
            EXPECT_TRUE(Asked().first().contains(QStringLiteral("записей: 2"))) << Asked().first().toStdString();
            const QString ogr = OgrDump(dest);
            EXPECT_TRUE(ogr.contains(c.Ogr)) << ogr.toStdString();
            // One record from the MID file stands in place of the two old rows.
            EXPECT_EQ(OgrFeatureCount(dest), 1);
        }
        // Refused or imported, a case leaves no table open in the engine.
        EXPECT_EQ(OpenTables(), QStringList{});
    }
}

// The export wizard writes every digit a number holds, and the import wizard reads it back: a
// Float that needs seventeen digits, a Decimal, a whole number and a Cyrillic text come back from
// the round trip as they were, by the GIS and by GDAL.
TEST_F(ValueRules, MifExportAndImportKeepEveryDigit) {
    // The rows are expressions, so the engine computes 0.1 + 0.2 and 1 / 3 itself and stores full
    // doubles. 2.0 goes into the Integer column as 2, and the second name is empty on purpose.
    MakeRows(QStringLiteral("tabs/d.tab"), QStringLiteral("V Float, A Decimal(12,2), N Integer, Name Char(5)"),
             QStringLiteral("V, A, N, Name"), {"0.1 + 0.2, 1234567.89, -2147483647, \"абвгд\"", "1 / 3, 0.01, 2.0, \"\""});
    {
        TExportMIFDlg w;
        w.show();
        Files(w, {QStringLiteral("tabs/d.tab")});
        w.DirectoryEditDest->setText(Path(QStringLiteral("mifs")));
        w.ButtonNextClick();
        EXPECT_TRUE(LogText(w).contains(QStringLiteral("Количество ошибок   : 0"))) << LogText(w).toStdString();
    }
    const QByteArray mid = ReadBytes(QStringLiteral("mifs/d.mid"));
    // 0.1 + 0.2 is not the double nearest to 0.3, and it takes all seventeen digits to tell them
    // apart. Written as 0.3, it would come back as another number. One third is settled with
    // sixteen digits.
    EXPECT_TRUE(mid.contains("0.30000000000000004")) << mid.constData();
    EXPECT_TRUE(mid.contains("0.3333333333333333")) << mid.constData();
    {
        TImportMIFDlg w;
        w.show();
        // The input is the file just exported, so any digit lost on either way shows in the
        // comparisons below.
        Files(w, {QStringLiteral("mifs/d.mif")});
        w.DirectoryEditDest->setText(Path(QStringLiteral("back")));
        w.CheckBoxOpenDest->setChecked(false);
        w.ButtonNextClick();
        EXPECT_TRUE(LogText(w).contains(QStringLiteral("Количество ошибок   : 0"))) << LogText(w).toStdString();
    }
    const QString back = Path(QStringLiteral("back/d.tab"));
    // The expected numbers are computed with the same arithmetic as the rows above, so they can be
    // compared for equality, without a tolerance.
    const struct {
        double v, a;
        int n;
        const char* name;
    } rows[] = {{0.1 + 0.2, 1234567.89, -2147483647, "абвгд"}, {1.0 / 3, 0.01, 2, ""}};
    // The GIS: every column of each record as it was given.
    Gis.Engine.Do(QStringLiteral("Open Table %1 As B").arg(MBString(back)));
    // Records are numbered from 1 and the array from 0, hence r + 1 in the fetch.
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r + 1);
        Gis.Engine.Do(QStringLiteral("Fetch Rec %1 From B").arg(r + 1));
        EXPECT_EQ(Gis.Engine.Eval(QStringLiteral("B.V")).toDouble(), rows[r].v);
        EXPECT_EQ(Gis.Engine.Eval(QStringLiteral("B.A")).toDouble(), rows[r].a);
        EXPECT_EQ(Gis.Engine.Eval(QStringLiteral("B.N")).toInt(), rows[r].n);
        EXPECT_EQ(Gis.Engine.Eval(QStringLiteral("B.Name")), QString::fromUtf8(rows[r].name));
    }
    Gis.Engine.Do(QStringLiteral("Close Table B"));
    // GDAL: the same numbers to the bit.
    GDALAllRegister();
    // Only the MapInfo driver may open the file, so success also shows that the result is a proper
    // MapInfo table.
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::FromHandle(
        GDALOpenEx(QFile::encodeName(back).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    // The pointer is tested first, so a failed open ends the test here instead of being followed.
    ASSERT_TRUE(ds && ds->GetLayerCount() == 1);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r + 1);
        // Feature ids of a MapInfo table begin at 1. GetFeature hands the feature to the caller,
        // so the unique_ptr has to free it.
        std::unique_ptr<OGRFeature> f(ds->GetLayer(0)->GetFeature(r + 1));
        ASSERT_TRUE(f);
        // Fields are read by position, in the order in which the columns were created: V, A, N,
        // Name.
        EXPECT_EQ(f->GetFieldAsDouble(0), rows[r].v);
        EXPECT_EQ(f->GetFieldAsDouble(1), rows[r].a);
        EXPECT_EQ(f->GetFieldAsInteger(2), rows[r].n);
        EXPECT_EQ(QString::fromUtf8(f->GetFieldAsString(3)), QString::fromUtf8(rows[r].name));
    }
}

TEST_F(ValueRules, MifImportAndExportAskBeforeReplacing) {
    // A valid pair of files with one point and one record, so that the answer No is the only thing
    // that can stop the import.
    WriteBytes(QStringLiteral("one.mif"), MifHeader("WindowsCyrillic", "  Name Char(5)\n", 1, 1));
    WriteBytes(QStringLiteral("one.mid"), "\"abc\"\n");
    MakeRows(QStringLiteral("tabs/one.tab"), QStringLiteral("Old Char(10)"), QStringLiteral("Old"), {"\"x\"", "\"y\""});
    {
        Ui.Answers = {TMsgResult::No};
        TImportMIFDlg w;
        w.show();
        Files(w, {QStringLiteral("one.mif")});
        w.DirectoryEditDest->setText(Path(QStringLiteral("tabs")));
        w.CheckBoxOpenDest->setChecked(false);
        w.ButtonNextClick();
        ASSERT_EQ(Asked().size(), 1);
        // The question names the full path of the file at stake, in the platform's own notation.
        EXPECT_TRUE(Asked().first().contains(QDir::toNativeSeparators(Path(QStringLiteral("tabs/one.tab")))));
        EXPECT_TRUE(LogText(w).contains(QStringLiteral("не заменен")));
        // Both old rows are still there; a replaced table would have one.
        EXPECT_EQ(OgrFeatureCount(Path(QStringLiteral("tabs/one.tab"))), 2);
    }
    {
        // The export over an existing MIF file: No keeps it.
        WriteBytes(QStringLiteral("mifs/one.mif"), "kept");
        // Drops the question of the import, so that the single message counted below is the
        // export's.
        Ui.Messages.clear();
        Ui.Answers = {TMsgResult::No};
        TExportMIFDlg w;
        w.show();
        // Exports the table that the import above left in place. Its name gives one.mif in the
        // target folder, where the file with the bytes "kept" already lies.
        Files(w, {QStringLiteral("tabs/one.tab")});
        w.DirectoryEditDest->setText(Path(QStringLiteral("mifs")));
        w.ButtonNextClick();
        ASSERT_EQ(Asked().size(), 1);
        EXPECT_TRUE(Asked().first().contains(QStringLiteral("one.mif")));
        // The placeholder is not a valid MIF file, so any writing by the export would show here.
        EXPECT_EQ(ReadBytes(QStringLiteral("mifs/one.mif")), QByteArray("kept"));
    }
}

} // namespace
