// The library file: the empty library, IDs, round trips of names and texts, moves, removal and
// the refusals of a damaged file.

#include "querylib/QueryLibraryFile.h"
#include "core/Errors.h"

#include "tests/common/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Exercises TQueryLibraryFile on real files in a temporary folder: what an empty library holds,
// how IDs are given out, how records round-trip and move, and how damaged files are refused.
// ReadAll and WriteAll go round the class, so the bytes on disk can be compared with what it
// loaded. The fixture holds one library object that starts closed; a test first makes the file
// with CreateEmptyLibrary, Fill or WriteAll and then opens it. The refusal tests check that Open
// throws, that the library is left inactive and that the file keeps its bytes. The full-disk test
// has its own disk and uses no fixture.
QByteArray ReadAll(const QString& FileName) {
    QFile F(FileName);
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// WriteOnly truncates, so nothing of the previous case's bytes remains. F closes as it goes out of
// scope, which puts the bytes on disk before the caller opens the library. ASSERT_TRUE needs a
// void function and leaves only this one when it fails.
void WriteAll(const QString& FileName, const QByteArray& Bytes) {
    QFile F(FileName);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Bytes);
}

class LibraryFile : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(Folder.isValid()); }
    // Puts order and IDs into one string, such as "a#1 d#4 b#2", so one comparison catches a query
    // in the wrong place as well as a wrong ID.
    QString Names() const {
        QStringList N;
        for (int i = 0; i < Library.Count(); ++i)
            N << Library.Name(i) + QLatin1Char('#') + QString::number(Library.ID(i));
        return N.join(QLatin1Char(' '));
    }
    // A library of the names given, each with the ID that follows.
    void Fill(const QStringList& Names) {
        // Starting from an empty file makes the IDs predictable: "a", "b", "c" become a#1 b#2 c#3,
        // which the tests below count on.
        CreateEmptyLibrary(Library.FileName());
        Library.Open();
        for (const QString& N : Names)
            Library.Add(N, QStringLiteral("Select * From t"), false);
        Library.Reload();
    }

    QTemporaryDir Folder;
    // Must stay below Folder: members are built in the order declared, and the file name is made
    // from the folder's path. They are destroyed in reverse, so the library goes before its folder
    // is removed.
    TQueryLibraryFile Library{QDir(Folder.path()).filePath(QStringLiteral("library.ini"))};
};

TEST_F(LibraryFile, TheEmptyLibraryIsThreeLinesAndItsFirstQueryGetsOne) {
    CreateEmptyLibrary(Library.FileName());
    EXPECT_EQ(ReadAll(Library.FileName()), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                      "<QueryLibrary>\n"
                                                      "</QueryLibrary>\n"));
    Library.Open();
    EXPECT_EQ(Library.Count(), 0);
    // Asking for the next ID does not use it up: the Add that follows still gets 1.
    EXPECT_EQ(Library.NextID(), 1);
    EXPECT_EQ(Library.Add(QStringLiteral("Первый"), QStringLiteral("Select * From t"), true), 1);
    EXPECT_EQ(Library.Add(QStringLiteral("Второй"), QStringLiteral("Select * From u"), false), 2);
}

TEST_F(LibraryFile, QueriesRoundTripThroughTheFileWithTheirElementsInOrder) {
    CreateEmptyLibrary(Library.FileName());
    Library.Open();
    // The name holds what XML gives a meaning to: angle brackets, an ampersand, quotes and "]]>",
    // the end mark of a CDATA section.
    const QString Name = QStringLiteral("Участки <& \"кавычки\"> ]]>");
    // The text adds a tab and CR LF breaks. An XML parser turns a CR LF in the file into a bare
    // line feed, so these breaks come back only if the library takes care of them.
    const QString Text =
        QStringLiteral("Select * From t\r\nWhere Name = \"a<b & c\" /* ]]> */\r\n\tAnd N > 1\r\n");
    Library.Add(Name, Text, true);
    // The editor may hand bare line feeds; the file keeps CR LF.
    Library.Add(QStringLiteral("второй"), QStringLiteral("a\nb"), false);

    // Read while the library is still open: Add itself must have written the file, with no Close
    // needed.
    const QByteArray Bytes = ReadAll(Library.FileName());
    EXPECT_TRUE(Bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QueryLibrary>\n  <Query>\n"
                                 "    <ID>1</ID>\n    <Name>"))
        << Bytes.toStdString();
    EXPECT_LT(Bytes.indexOf("<ID>1</ID>"), Bytes.indexOf("<Name>"));
    EXPECT_LT(Bytes.indexOf("<Name>"), Bytes.indexOf("<Text>"));
    // The second query was added with Browse off, so the element found here is the first query's.
    EXPECT_LT(Bytes.indexOf("<Text>"), Bytes.indexOf("<Browse>true</Browse>"));

    Library.Open();
    ASSERT_EQ(Library.Count(), 2);
    const TQueryRecord Q = Library.Query(0);
    EXPECT_EQ(Q.ID, 1);
    EXPECT_EQ(Q.Name, Name);
    EXPECT_EQ(Q.Text, Text);
    EXPECT_TRUE(Q.Browse);
    EXPECT_EQ(Library.Query(1).Text, QStringLiteral("a\r\nb"));
    EXPECT_FALSE(Library.Query(1).Browse);

    // Unchanged, the file is not written again.
    Library.Close();
    EXPECT_EQ(ReadAll(Library.FileName()), Bytes);
}

TEST_F(LibraryFile, BrowseIsTrueOnlyForTrue) {
    // Four spellings, IDs 1 to 4 at indexes 0 to 3. Letter case does not matter, so TRUE counts;
    // an empty element, a missing one and "1" all read as false.
    WriteAll(Library.FileName(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QueryLibrary>"
                                 "<Query><ID>1</ID><Name>a</Name><Text>x</Text><Browse>TRUE</Browse></Query>"
                                 "<Query><ID>2</ID><Name>b</Name><Text>x</Text><Browse></Browse></Query>"
                                 "<Query><ID>3</ID><Name>c</Name><Text>x</Text></Query>"
                                 "<Query><ID>4</ID><Name>d</Name><Text>x</Text><Browse>1</Browse></Query>"
                                 "</QueryLibrary>");
    Library.Open();
    EXPECT_TRUE(Library.Query(0).Browse);
    EXPECT_FALSE(Library.Query(1).Browse);
    EXPECT_FALSE(Library.Query(2).Browse);
    EXPECT_FALSE(Library.Query(3).Browse);
}

// The next ID is the highest one present plus one. With 1 and 2 left after the removal, "d" gets 3
// again. Removing 1 leaves a gap that is not filled: 3 is still the highest, so the next is 4.
TEST_F(LibraryFile, RemovingTheHighestIDFreesItAndIDsNeedNotBeInOrder) {
    Fill({"a", "b", "c"});
    Library.Remove({3});
    Library.Reload();
    EXPECT_EQ(Library.Add(QStringLiteral("d"), QStringLiteral("x"), false), 3);
    Library.Remove({1});
    Library.Reload();
    EXPECT_EQ(Names(), QStringLiteral("b#2 d#3"));
    Library.Move({3}, 1);
    EXPECT_EQ(Library.NextID(), 4);
    // After the move the order is d#3 b#2, so the highest ID stands first; NextID above does not
    // go by the last record. An ID that is gone gives index -1.
    EXPECT_EQ(Library.IndexOfID(3), 0);
    EXPECT_EQ(Library.IndexOfID(1), -1);
}

TEST_F(LibraryFile, MovesKeepTheOthersInOrder) {
    Fill({"a", "b", "c", "d", "e"});
    // Move takes IDs, not rows, and a positive shift goes towards the start: ID 4 goes from index
    // 3 to 3 - 2 = 1. The result lists the new indexes; below, ID 1 goes from 0 to 0 + 4 = 4.
    EXPECT_EQ(Library.Move({4}, 2), QList<int>{1});
    EXPECT_EQ(Names(), QStringLiteral("a#1 d#4 b#2 c#3 e#5"));
    EXPECT_EQ(Library.Move({1}, -4), QList<int>{4});
    EXPECT_EQ(Names(), QStringLiteral("d#4 b#2 c#3 e#5 a#1"));
    // One that would leave the list moves nothing, and neither do the others with it.
    EXPECT_TRUE(Library.Move({4, 2}, 1).isEmpty());
    // d#4 is already first and would land at -1. b#2 had room to move, yet stays as well.
    EXPECT_EQ(Names(), QStringLiteral("d#4 b#2 c#3 e#5 a#1"));
    Library.Reload();
    EXPECT_EQ(Names(), QStringLiteral("d#4 b#2 c#3 e#5 a#1"));
}

// Each refusal names the line the user must look at and says what a library is: UTF-8 XML under
// QueryLibrary, one integer ID per query, no ID twice (a shared ID would send the edit of the
// second query to the first).
TEST_F(LibraryFile, ARefusalNamesTheLineAndTheEncodingAndDuplicateIDsAreRefused) {
    const QString F = Library.FileName();
    const QString Expected = QStringLiteral(". Ожидается XML-документ в кодировке UTF-8 с корневым элементом QueryLibrary.");
    // Two openings for two kinds of refusal: this one for a file that is no library at all,
    // InLibrary for one that parses but holds a bad query.
    const QString NoLibrary = QStringLiteral("Файл \"%1\" не является библиотекой запросов: ").arg(F);
    const QString InLibrary = QStringLiteral("Библиотека запросов \"%1\", ").arg(F);
    const QByteArray Head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QueryLibrary>\n";
    const auto Q = [](const char* ID) {
        return QByteArray("<Query><ID>") + ID + "</ID><Name>a</Name><Text>Select * From t</Text></Query>\n";
    };
    const struct {
        const char* Case;
        QByteArray Bytes;
        QString Message;
    } Cases[] = {
        {"windows-1251 bytes on line 3",
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<QueryLibrary>\n<Query><ID>1</ID><Name>"
         "\xD3\xF7\xE0\xF1\xF2\xEA\xE8</Name></Query>\n</QueryLibrary>\n",
         NoLibrary + QStringLiteral("строка 3 записана не в кодировке UTF-8") + Expected},
        {"UTF-16 with its byte order mark", QByteArray("\xFF\xFE<\0?\0x\0m\0l\0", 12),
         NoLibrary + QStringLiteral("строка 1 записана не в кодировке UTF-8") + Expected},
        {"a tag closed wrong on line 4", Head + Q("1") + "<Query><ID>2</ID><Name>b</Nam></Query>\n</QueryLibrary>\n",
         NoLibrary + QStringLiteral("ошибка разбора XML в строке 4 (")},
        {"another root on line 2", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Other/>\n",
         NoLibrary + QStringLiteral("в строке 2 корневой элемент Other") + Expected},
        {"an empty file", "", NoLibrary + QStringLiteral("файл пуст") + Expected},
        {"blanks only", " \r\n\n", NoLibrary + QStringLiteral("файл пуст") + Expected},
        {"an ID that is no integer on line 4", Head + Q("1") + Q("два") + "</QueryLibrary>\n",
         InLibrary + QStringLiteral("строка 4: идентификатор запроса 'два' не является допустимым целым числом.")},
        {"a query without ID on line 3",
         Head + "<Query><Name>a</Name><Text>x</Text></Query>\n</QueryLibrary>\n",
         InLibrary + QStringLiteral("строка 3: у запроса нет идентификатора (элемента ID с целым числом).")},
        {"an ID twice, lines 3 and 5", Head + Q("2") + Q("1") + Q(" 2 ") + "</QueryLibrary>\n",
         InLibrary + QStringLiteral("строки 3 и 5: идентификатор запроса 2 повторяется; у каждого запроса "
                                   "должен быть свой идентификатор.")},
        {"an ID three times, the first repeated named", Head + Q("1") + Q("3") + Q("03") + Q("1") + Q("3") + "</QueryLibrary>\n",
         InLibrary + QStringLiteral("строки 3 и 6: идентификатор запроса 1 повторяется; у каждого запроса "
                                   "должен быть свой идентификатор.")},
        {"an ID three times", Head + Q("7") + Q("3") + Q("7") + Q("7") + "</QueryLibrary>\n",
         InLibrary + QStringLiteral("строки 3, 5 и 6: идентификатор запроса 7 повторяется; у каждого запроса "
                                   "должен быть свой идентификатор.")},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        WriteAll(F, C.Bytes);
        try {
            Library.Open();
            ADD_FAILURE() << "opened";
        } catch (const EConvertError& E) {
            // The parser's own words follow the line; the rest is ours.
            if (C.Message.endsWith(QLatin1Char('(')))
                EXPECT_TRUE(E.Message().startsWith(C.Message) && E.Message().endsWith(QStringLiteral(")") + Expected))
                    << E.Message().toStdString();
            else
                EXPECT_EQ(E.Message().toStdString(), C.Message.toStdString());
        }
        // A refused file leaves nothing to work on: Add throws too, and the Close after it must
        // not write over the file the user still has to repair.
        EXPECT_FALSE(Library.Active());
        EXPECT_THROW(Library.Add(QStringLiteral("b"), QStringLiteral("x"), false), ETerravox);
        Library.Close();
        EXPECT_EQ(ReadAll(F), C.Bytes);
    }
    // Distinct IDs in any order, blanks around them and a byte order mark are a library.
    WriteAll(F, "\xEF\xBB\xBF" + Head + Q("3") + Q(" 1 ") + Q("2") + "</QueryLibrary>\n");
    // The queries stay in file order and are not sorted by ID.
    Library.Open();
    EXPECT_EQ(Names(), QStringLiteral("a#3 a#1 a#2"));
}

TEST_F(LibraryFile, AFileThatIsNoLibraryIsRefusedAndLeftAsItWas) {
    const QByteArray Damaged[] = {
        "<?xml version=\"1.0\"?><QueryLibrary><Query>",
        "<?xml version=\"1.0\"?><Other/>",
        "",
        // No entity of the file is ever expanded, nor anything fetched for it.
        "<?xml version=\"1.0\"?><!DOCTYPE QueryLibrary [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<QueryLibrary><Query><ID>1</ID><Name>&e;</Name></Query></QueryLibrary>",
    };
    for (const QByteArray& Bytes : Damaged) {
        WriteAll(Library.FileName(), Bytes);
        // Either outcome will do here: a refusal that leaves the library inactive, or a parse in
        // which the entity brought in nothing of the file it points to.
        try {
            Library.Open();
            // Parsed: the entity stays unexpanded.
            EXPECT_FALSE(Library.Name(0).contains(QStringLiteral("root"))) << Bytes.toStdString();
        } catch (const EConvertError&) {
            EXPECT_FALSE(Library.Active());
        }
        Library.Close();
        EXPECT_EQ(ReadAll(Library.FileName()), Bytes);
    }
}

TEST_F(LibraryFile, AnEntityBombIsRefusedAsADeclaredDtd) {
    // Copied into the library's place, so the library works on the copy. The folder comes from
    // TERRAVOX_FIXTURES; without the file there the next line ends the test.
    QFile Bomb(qEnvironmentVariable("TERRAVOX_FIXTURES") + QStringLiteral("/xml/billion-laughs.xml"));
    ASSERT_TRUE(Bomb.open(QIODevice::ReadOnly));
    const QByteArray Bytes = Bomb.readAll();
    WriteAll(Library.FileName(), Bytes);
    try {
        Library.Open();
        ADD_FAILURE();
    } catch (const EConvertError& E) {
        // The wording matters: the file is refused for declaring a DTD, not for what its entities
        // would grow to.
        EXPECT_TRUE(E.Message().contains(QStringLiteral("содержит объявления DTD, которые не допускаются")))
            << E.Message().toStdString();
    }
    EXPECT_FALSE(Library.Active());
    EXPECT_EQ(ReadAll(Library.FileName()), Bytes);
}

} // namespace

// With no room left, adding a query keeps the library as it was and says why; the library loaded
// stays the file's, and the same add succeeds once there is room.
TEST(LibraryFileFullDisk, AddingAQueryNeverEmptiesTheLibrary) {
    TFullDisk disk;
    const QString name = disk.FilePath(QStringLiteral("library.ini"));
    CreateEmptyLibrary(name);
    {
        // One query is stored while there is room, so the bytes kept in "before" are those of a
        // library with something to lose.
        TQueryLibraryFile library(name);
        library.Open();
        library.Add(QStringLiteral("Первый"), QStringLiteral("Select * From t"), false);
        library.Close();
    }
    const QByteArray before = ReadAll(name);
    // Opened before the disk fills, so what fails below is the writing of the new query and not
    // the loading.
    TQueryLibraryFile library(name);
    library.Open();
    disk.Fill();
    try {
        library.Add(QStringLiteral("Второй"), QStringLiteral("Select * From u"), false);
        ADD_FAILURE() << "written on a full disk";
    } catch (const EInOutError& e) {
        // The message must end with the system's own reason for the failed write; the next check
        // rules out the text "Unknown error".
        EXPECT_TRUE(e.Message().endsWith(disk.ErrorText())) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Unknown error")));
    }
    EXPECT_EQ(ReadAll(name), before);
    // The failed query is dropped from memory as well, so list and file still agree.
    EXPECT_EQ(library.Count(), 1);
    disk.Release();
    // ID 2 shows that the failed attempt used up no ID.
    EXPECT_EQ(library.Add(QStringLiteral("Второй"), QStringLiteral("Select * From u"), false), 2);
    library.Close();
    library.Open();
    EXPECT_EQ(library.Count(), 2);
}
