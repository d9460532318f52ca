// Packages: what is refused, and what is kept byte for byte.

#include "OfficeTestSupport.h"

#include "platform/office/OfficeError.h"
#include "platform/office/OfficePackage.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace {
// Drives the workbook calls with fixture files and packages built on the spot, and checks what is
// refused, with which message, and what reaches the disk. A test usually puts a file in the
// temporary folder, works on it through TExcelApplication, saves, and reads the result back with
// TBookReader or as raw bytes. Some of the state belongs to the whole process and not to one test:
// the inflation limits and the umask are changed here and set again at the end of the tests that
// use them.
QByteArray Ole2(bool Encrypted) {
    QByteArray Data("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    Data += QByteArray(1024, '\0');
    // The length is given because a zero follows each letter and the text would otherwise end at
    // the first one: 14 letters of two bytes make 28.
    if (Encrypted) Data += QByteArray("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);
    return Data;
}

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed on
// return, so the bytes can be read at once.
void WriteBytes(const QString& Path, const QByteArray& Data) {
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Data);
}
}  // namespace

class OfficePackage : public TOfficeTest {};

TEST_F(OfficePackage, RefusedInputsSayWhyAndWriteNothing) {
    // Both parts come from the unpacked fixture, so the packages built below carry genuine content
    // types and relationships and are refused for the fault each case adds.
    const QByteArray Types = ReadFileBytes(FixtureSource("book-existing/[Content_Types].xml"));
    const QByteArray Rels = ReadFileBytes(FixtureSource("book-existing/_rels/.rels"));
    struct TCase {
        QString Name;
        // Puts the case's file at the given path. The case of the missing file does nothing here.
        std::function<void(const QString&)> Make;
        // A piece of the expected message, not the whole of it.
        QString Message;
    };
    const std::vector<TCase> Cases = {
        {"legacy.xlt", [](const QString& P) { WriteBytes(P, Ole2(false)); }, "старом двоичном формате"},
        {"secret.xlsx", [](const QString& P) { WriteBytes(P, Ole2(true)); }, "защищен паролем"},
        {"macro.xlsm", [](const QString& P) { QFile::copy(Fixture("macro-book.xlsm"), P); }, "содержит макросы"},
        {"doctype.xlsx", [](const QString& P) { QFile::copy(Fixture("doctype-book.xlsx"), P); }, "DOCTYPE"},
        {"plain.xlsx", [](const QString& P) { WriteBytes(P, "Участок;X;Y\n1;2;3\n"); }, "поврежден"},
        {"notypes.xlsx", [&](const QString& P) { WriteZip(P, {{"_rels/.rels", Rels}}); }, "поврежден"},
        {"escape.xlsx",
         [&](const QString& P) { WriteZip(P, {{"[Content_Types].xml", Types}, {"../evil.xml", "<a/>"}}); },
         "поврежден"},
        {"absolute.xlsx",
         [&](const QString& P) { WriteZip(P, {{"[Content_Types].xml", Types}, {"/etc/evil.xml", "<a/>"}}); },
         "поврежден"},
        {"word.xlsx",
         [&](const QString& P) {
             // The main relationship leads to a Word document while the content types are still
             // those of the workbook fixture. Rels is copied first because replace changes the
             // array it is called on.
             WriteZip(P, {{"[Content_Types].xml", Types},
                          {"_rels/.rels", QByteArray(Rels).replace("xl/workbook.xml", "word/document.xml")},
                          {"word/document.xml", "<w:document xmlns:w=\"x\"/>"}});
         },
         "не является книгой"},
        {"missing.xlsx", [](const QString&) {}, "не найден"},
        // Entry names that would leave the package's folder however they are written.
        {"backslash.xlsx",
         [&](const QString& P) { WriteZip(P, {{"[Content_Types].xml", Types}, {"xl\\..\\..\\evil.xml", "<a/>"}}); },
         "поврежден"},
        {"drive.xlsx",
         [&](const QString& P) { WriteZip(P, {{"[Content_Types].xml", Types}, {"C:evil.xml", "<a/>"}}); },
         "поврежден"},
        // Two entries of one name: which of them is the part would be the reader's guess.
        {"twice.xlsx",
         [&](const QString& P) {
             // The entries are copied into a vector because a map could not hold the same name
             // twice.
             std::vector<std::pair<std::string, QByteArray>> Entries;
             for (const auto& [Name, Data] : ZipEntries(Fixture("book-existing.xlsx")))
                 Entries.emplace_back(Name.toStdString(), Data);
             // The extra entry gets a name of its own for now and the data of sheet2, so the two
             // entries differ in nothing but their place once the name is changed.
             Entries.emplace_back("xl/worksheets/sheet9.xml", ZipEntries(Fixture("book-existing.xlsx"))["xl/worksheets/sheet2.xml"]);
             WriteZip(P, Entries);
             // Both names are 24 characters long, so changing one into the other in the raw bytes
             // leaves the zip's offsets and lengths right. The replace reaches the local header
             // and the central directory alike.
             WriteBytes(P, ReadFileBytes(P).replace("xl/worksheets/sheet9.xml", "xl/worksheets/sheet2.xml"));
         },
         "поврежден"},
        // Macros told by the content types alone, and by the project's part alone.
        {"macrotypes.xlsx",
         [&](const QString& P) {
             // There is no macro project in this package; only the workbook's declared type says
             // that it may hold macros.
             WriteZip(P, {{"[Content_Types].xml",
                           QByteArray(Types).replace("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
                                                     "application/vnd.ms-excel.sheet.macroEnabled.main+xml")},
                          {"_rels/.rels", Rels}});
         },
         "содержит макросы"},
        {"macropart.xlsx",
         [&](const QString& P) {
             // The content types are those of a plain workbook here. The capital V also shows that
             // the part is recognised when it is not spelled in the usual way, vbaProject.bin.
             WriteZip(P, {{"[Content_Types].xml", Types}, {"_rels/.rels", Rels}, {"xl/VbaProject.bin", "x"}});
         },
         "содержит макросы"},
    };
    for (const TCase& C : Cases) {
        const QString Path = Dir.path() + "/" + C.Name;
        C.Make(Path);
        // Taken before any call, to show at the end that a refused file was not altered.
        const QByteArray Before = ReadFileBytes(Path);
        TExcelApplication App;
        App.Connect();
        // The first pass takes the file as a template for a new workbook, the second opens it as
        // it is; both ways in have to refuse it with the same message.
        for (int Call = 0; Call < 2; ++Call) {
            try {
                if (Call == 0) App.Workbooks().Add(Path);
                else App.Workbooks().Open(Path);
                // Reached only if nothing was thrown. It records the failure and lets the
                // remaining cases run.
                ADD_FAILURE() << C.Name.toStdString() << " was accepted";
            } catch (const EOfficeError& E) {
                EXPECT_TRUE(E.Message().contains(C.Message)) << C.Name.toStdString() << ": " << E.what();
                // The file's name must stand in the message, so that the user can tell which file
                // is meant; the missing file is left out of this check.
                if (C.Name != "missing.xlsx") {
                    EXPECT_TRUE(E.Message().contains(C.Name)) << E.what();
                }
            }
        }
        // A refused file must not stay behind as a half-made entry in the collection.
        EXPECT_EQ(App.Workbooks().Count(), 0);
        // In the tests that succeed, showing the application is what writes new documents out. It
        // is called here to prove that nothing was waiting to be written.
        App.SetVisible(true);
        EXPECT_TRUE(OutFiles().isEmpty()) << C.Name.toStdString();
        EXPECT_EQ(ReadFileBytes(Path), Before);
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_TRUE(Opened.isEmpty());
}

TEST_F(OfficePackage, APartInflatingPastTheLimitIsRefused) {
    const QString Path = Dir.path() + "/big.xlsx";
    QFile::copy(Fixture("book-existing.xlsx"), Path);
    // One part too large, and parts each small enough that together are too large.
    const struct {
        // Limits in bytes. The first case allows 200 for a single part and 1 GiB in all, the
        // second 256 MiB for a part and 200 in all, so each case can fail on one limit only.
        qint64 Part, Total;
        const char* Says;
    } Cases[] = {
        {200, 1ll << 30, "слишком велик после распаковки: часть «"},
        {256ll << 20, 200, "слишком велик после распаковки: все его части вместе более 200 байт"},
    };
    TExcelApplication App;
    App.Connect();
    for (const auto& C : Cases) {
        // The limits are static: they hold for every package read from here on, not just for this
        // application.
        TOfficePackage::SetLimits(C.Part, C.Total);
        // EXPECT_THROW looks only at the exception's type. The inner catch checks the message and
        // throws the same exception on, so that both are tested.
        EXPECT_THROW(
            {
                try {
                    App.Workbooks().Open(Path);
                } catch (const EOfficeRefused& E) {
                    EXPECT_TRUE(E.Message().contains(QString::fromUtf8(C.Says))) << E.what();
                    EXPECT_TRUE(E.Message().contains("более 200 байт")) << E.what();
                    throw;
                }
            },
            EOfficeRefused)
            << C.Says;
    }
    // Wide limits again, since the small ones would make later tests in this process fail.
    TOfficePackage::SetLimits(256ll << 20, 1ll << 30);
    // The same file opens now, which shows that the limits alone caused the refusals and that
    // these left nothing behind to block it.
    EXPECT_NO_THROW(App.Workbooks().Open(Path));
}

// A saved workbook has the rights of any file the user makes there (as the umask leaves them),
// whether it is new or replaces another: never only its owner's, as a temporary file has.
TEST_F(OfficePackage, ASavedFileHasTheRightsOfTheUsersNewFiles) {
    QDir().mkpath(Out());
    // The umask belongs to the process. A fixed one makes the expected rights independent of the
    // shell that runs the test, and the old value is kept to be put back.
    const mode_t Mask = ::umask(022);
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add();
    const QString Path = Out() + "/1.xlsx";
    Book.SaveAs(Path);
    struct stat New {};
    ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &New), 0);
    // A new file is asked for with 0666, and the umask 022 takes the write bits of group and
    // others: 0644. The 0777 cuts off the bits that tell the file's type.
    EXPECT_EQ(New.st_mode & 0777, 0644u);
    // The second save goes to a name that now exists, so the hook agrees to a replacement should
    // it be asked.
    OfficeEnvironment().ConfirmReplace = [](const QString&) { return true; };
    Book.SaveAs(Path);
    struct stat Replaced {};
    ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &Replaced), 0);
    EXPECT_EQ(Replaced.st_mode & 0777, 0644u);
    ::umask(Mask);
}

// Row heights are the office suites' own range, 0 to 409 points, column widths 0 to 255 characters,
// a cell a finite number; anything else, NaN among it,
// is refused before the sheet changes.
TEST_F(OfficePackage, NumbersTheSuitesCannotHoldAreRefused) {
    QDir().mkpath(Out());
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add();
    TExcelWorksheet& Sheet = Book.Worksheets().Item(1);
    // NaN needs its own case: each comparison with it is false, so a plain test for "below 0 or
    // above 409" would let it through.
    for (const double Refused : {-1.0, 409.5, std::nan(""), HUGE_VAL}) {
        EXPECT_THROW(Sheet.Range("A2").SetRowHeight(Refused), EOfficeError) << Refused;
    }
    // Column widths likewise (0 to 255 characters), and a cell takes only a finite number.
    for (const double Refused : {-1.0, 255.5, std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_THROW(Sheet.Range("B1").SetColumnWidth(Refused), EOfficeError) << Refused;
    }
    for (const double Refused : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_THROW(Sheet.Range("C1").SetValue(Refused), EOfficeError) << Refused;
    }
    // Both ends of the range are allowed, and 0 has to be stored as a height and not taken for
    // "not set".
    Sheet.Range("A2").SetRowHeight(0);
    // The area spans rows 3 and 4, and each of them gets the height.
    Sheet.Range("A3", "B4").SetRowHeight(409);
    const QString Path = Out() + "/rows.xlsx";
    Book.SaveAs(Path);
    const auto Rows = TBookReader(Path).Sheet("Лист1");
    EXPECT_EQ(Rows->One("//m:row[@r='2']/@ht"), "0");
    EXPECT_EQ(Rows->One("//m:row[@r='3']/@ht"), "409");
    EXPECT_EQ(Rows->One("//m:row[@r='4']/@customHeight"), "1");
    // Rows 2, 3 and 4, and no other.
    EXPECT_EQ(Rows->Count("//m:row[@ht]"), 3);
    // The refused values must not leave an empty cell behind either.
    EXPECT_EQ(Rows->Count("//m:c[@r='C1']"), 0);
}

// A document's name is kept as given while it is free; a name that ends in a number is counted
// from 1, any other gets " (2)", " (3)" …; a number inside a name is part of the name.
TEST_F(OfficePackage, AFreeNameKeepsTheNameGiven) {
    QDir().mkpath(Out());
    const struct {
        // The name wished for, without its extension. Taken lists the files already in the folder,
        // and Name is the one expected.
        const char* Stem;
        QStringList Taken;
        const char* Name;
    } Cases[] = {
        {"Отчет", {}, "Отчет.xlsx"},
        {"Отчет", {"Отчет.xlsx"}, "Отчет (2).xlsx"},
        {"Отчет", {"Отчет.xlsx", "Отчет (2).xlsx"}, "Отчет (3).xlsx"},
        {"Книга3", {}, "Книга1.xlsx"},
        {"Книга1", {"Книга1.xlsx", "Книга2.xlsx"}, "Книга3.xlsx"},
        {"Каталог 2 участка", {}, "Каталог 2 участка.xlsx"},
        {"Каталог 2 участка", {"Каталог 2 участка.xlsx"}, "Каталог 2 участка (2).xlsx"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Stem);
        // Files of the case before would count as taken, so each case starts with an empty folder.
        QDir(Out()).removeRecursively();
        QDir().mkpath(Out());
        for (const QString& Name : C.Taken) WriteBytes(Out() + "/" + Name, "x");
        // With Книга1 and Книга2 taken, counting from 1 stops at Книга3. The answer is a full
        // path, folder and extension included.
        EXPECT_EQ(OfficeFreeFileName(Out(), QString::fromUtf8(C.Stem), ".xlsx"), Out() + "/" + QString::fromUtf8(C.Name));
    }
}

TEST_F(OfficePackage, PartsNoCallTouchedAreKeptByteForByte) {
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add(Fixture("tpl-model-row.xltx"));
    // One cell on the first sheet is the only change, so the parts compared below have no reason
    // to differ from the template's.
    Book.Worksheets().Item(1).Range("B2").SetValue("новое");
    const QString Path = Out() + "/report.xlsx";
    QDir().mkpath(Out());
    Book.SaveAs(Path);

    const TBookReader Read(Path);
    for (const QString Part : {"customXml/item1.xml", "docProps/core.xml", "docProps/app.xml", "xl/media/image1.png",
                               "xl/worksheets/sheet2.xml", "xl/drawings/drawing1.xml",
                               "xl/drawings/_rels/drawing1.xml.rels", "xl/worksheets/_rels/sheet1.xml.rels"}) {
        ASSERT_TRUE(Read.Has(Part)) << Part.toStdString();
        // The bytes are compared with the unpacked fixture, so even a rewrite that means the same
        // XML would fail.
        EXPECT_EQ(Read.Bytes(Part), ReadFileBytes(FixtureSource("tpl-model-row/" + Part))) << Part.toStdString();
    }
    // A workbook made from a template is saved as a workbook.
    EXPECT_EQ(Read.Part("[Content_Types].xml")->One("//ct:Override[@PartName='/xl/workbook.xml']/@ContentType"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    // Results computed before the change are stale: dropped, and the chain with them.
    EXPECT_FALSE(Read.Has("xl/calcChain.xml"));
    // The declaration and the relationship must go together with the part, or the package would
    // refer to something it does not hold.
    EXPECT_EQ(Read.Part("[Content_Types].xml")->Count("//ct:Override[contains(@PartName,'calcChain')]"), 0);
    EXPECT_EQ(Read.Part("xl/_rels/workbook.xml.rels")->Count("//pr:Relationship[contains(@Type,'calcChain')]"), 0);
    // With the stored results gone, this flag has the office suite compute all formulas when it
    // loads the file.
    EXPECT_EQ(Read.Part("xl/workbook.xml")->One("//m:calcPr/@fullCalcOnLoad"), "1");
    EXPECT_EQ(Read.Sheet("Свод")->Count("//m:c[m:f]/m:v"), 0);
    EXPECT_EQ(Read.Sheet("Акт")->Count("//m:c[m:f]/m:v"), 0);
    // The template itself is untouched, rich text in shared strings too.
    EXPECT_EQ(Read.Part("xl/sharedStrings.xml")->One("//m:si[7]"), "Длина (м)");
    EXPECT_EQ(Read.Cell("Акт", "B2"), "новое");
}

TEST_F(OfficePackage, AnOpenedWorkbookSavedOverItselfKeepsItsSheets) {
    // The test saves over this file, so it works on a copy and leaves the fixture alone.
    const QString Path = Dir.path() + "/existing.xlsx";
    QFile::copy(Fixture("book-existing.xlsx"), Path);
    // QFile::copy carries the permissions over, and a fixture that is read-only would give a copy
    // that cannot be written.
    QFile::setPermissions(Path, QFile::ReadOwner | QFile::WriteOwner);
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Open(Path);
    // The addresses are compared: a second Open of the same path answers the workbook already open
    // and not a second one with its own changes.
    EXPECT_EQ(&App.Workbooks().Open(Path), &Book);  // opened once
    EXPECT_EQ(Book.Worksheets().Count(), 2);
    Book.Worksheets().Item(1).Range("C3").SetValue("дописано");
    Book.SaveAs(Path);  // over itself: no question asked
    const TBookReader Read(Path);
    EXPECT_EQ(Read.Bytes("xl/worksheets/sheet2.xml"), ReadFileBytes(FixtureSource("book-existing/xl/worksheets/sheet2.xml")));
    EXPECT_EQ(Read.Cell("Отчет", "A2"), "без адреса");  // implicit positions made explicit
    EXPECT_EQ(Read.Cell("Отчет", "B2"), "7");
    EXPECT_EQ(Read.Cell("Отчет", "C3"), "дописано");
    EXPECT_EQ(Read.Cell("Мои заметки", "A1"), "не трогать");
}

TEST_F(OfficePackage, SaveAsNeverReplacesAnotherFileUnasked) {
    QDir().mkpath(Out());
    const QString Taken = Out() + "/1.xlsx";
    // Not a package at all, so the bytes tell at once whether the file was replaced.
    WriteBytes(Taken, "earlier report");
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Add();
    try {
        // The test has set no ConfirmReplace yet, and without a yes the save is refused.
        Book.SaveAs(Taken);
        ADD_FAILURE();
    } catch (const EOfficeError& E) {
        EXPECT_TRUE(E.Message().startsWith("Отчет не сохранен")) << E.what();
    }
    EXPECT_EQ(ReadFileBytes(Taken), "earlier report");
    QStringList Asked;
    OfficeEnvironment().ConfirmReplace = [&](const QString& P) { Asked << P; return false; };
    EXPECT_THROW(Book.SaveAs(Taken), EOfficeError);
    EXPECT_EQ(ReadFileBytes(Taken), "earlier report");
    OfficeEnvironment().ConfirmReplace = [&](const QString& P) { Asked << P; return true; };
    Book.SaveAs(Taken);
    // One question for the no and one for the yes.
    EXPECT_EQ(Asked.size(), 2);
    EXPECT_TRUE(TBookReader(Taken).Has("xl/workbook.xml"));
    // Legacy names are refused rather than written with the wrong content.
    for (const QString Name : {"a.xls", "a.xlt", "a.xlsm"}) {
        // The refusal comes from the extension, even though the same workbook was saved as .xlsx
        // just before.
        EXPECT_THROW(Book.SaveAs(Out() + "/" + Name), EOfficeError);
        EXPECT_FALSE(QFile::exists(Out() + "/" + Name));
    }
    EXPECT_EQ(OutFiles(), QStringList{"1.xlsx"});  // no temporary left behind
    // A folder that is not there: the system's reason.
    try {
        Book.SaveAs(Out() + "/missing/2.xlsx");
        ADD_FAILURE();
    } catch (const EOfficeError& E) {
        // The expected text comes from strerror, so the check holds in whatever language the
        // system gives its messages.
        EXPECT_TRUE(E.Message().contains(QString::fromLocal8Bit(std::strerror(ENOENT)))) << E.what();
    }
}

TEST_F(OfficePackage, AnOpenedTemplateIsSavedAsAWorkbook) {
    TExcelApplication App;
    App.Connect();
    TExcelWorkbook& Book = App.Workbooks().Open(Fixture("tpl-model-row.xltx"));
    QDir().mkpath(Out());
    Book.SaveAs(Out() + "/plan.xlsx");
    // The workbook takes the name it was saved under and drops that of the template.
    EXPECT_EQ(Book.Name(), "plan.xlsx");
    EXPECT_EQ(TBookReader(Out() + "/plan.xlsx").Part("[Content_Types].xml")->One("//ct:Override[@PartName='/xl/workbook.xml']/@ContentType"),
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
}

TEST_F(OfficePackage, RowsAreNotMovedUnderNotesOrTables) {
    std::vector<std::pair<std::string, QByteArray>> Entries;
    for (const auto& [Name, Data] : ZipEntries(Fixture("book-existing.xlsx"))) Entries.emplace_back(Name.toStdString(), Data);
    // Only the relationship is added, not the notes themselves: its type is enough for the sheet
    // to count as one with notes.
    Entries.emplace_back("xl/worksheets/_rels/sheet1.xml.rels",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
                         "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                         "officeDocument/2006/relationships/comments\" Target=\"../comments1.xml\"/></Relationships>");
    const QString Path = Dir.path() + "/notes.xlsx";
    WriteZip(Path, Entries);
    TExcelApplication App;
    App.Connect();
    TExcelWorksheet& Sheet = App.Workbooks().Open(Path).Worksheets().Item(1);
    // Each pass makes one of the three calls that move or copy rows. If it throws nothing, the
    // line after them reports which call it was.
    for (int Call = 0; Call < 3; ++Call) {
        try {
            if (Call == 0) Sheet.Range("A1").EntireRow().Insert();
            if (Call == 1) Sheet.Range("A1").EntireRow().Delete();
            if (Call == 2) Sheet.Range("A1").EntireRow().Copy(Sheet.Range("A2"));
            ADD_FAILURE() << Call;
        } catch (const EOfficeError& E) {
            EXPECT_TRUE(E.Message().startsWith("На листе «Отчет» есть таблицы, сводные таблицы или примечания")) << E.what();
        }
    }
    // Plain cells are still written.
    Sheet.Range("A1").SetValue("можно");
}
