/*
 * Exercises TIniFile on real files in a temporary folder: lookup rules, number parsing, the layout
 * of written files, grouped writes, read scopes and failures. Many tests lay down raw bytes, act
 * through a TIniFile and compare the bytes afterwards, so that encoding and line ends are checked
 * apart from the class's own reading. A back-dated modification time shows whether a write was
 * skipped. The decimal separator is set outside the objects under test, so the fixture resets it
 * after each test.
 */
#include "core/IniFile.h"
#include "core/Errors.h"
#include "core/NumberFormat.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <unistd.h>

namespace {

class IniFileTest : public ::testing::Test {
protected:
    // A separator set by one test would otherwise still be in force for the next one run in the
    // same process.
    void TearDown() override { SetLocaleDecimalSeparator(QChar()); }

    QString Path(const QString& Name = QStringLiteral("test.ini")) const { return FDir.filePath(Name); }

    // ASSERT_TRUE returns from this helper only, which is why it returns void; the calling test
    // goes on. WriteOnly empties an existing file first, and the QFile closes on return, so the
    // bytes are there for the next reader.
    static void WriteBytes(const QString& Path, const QByteArray& Bytes) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    }

    // A file that cannot be opened gives the same empty array as an empty one, so tests for
    // absence ask QFile::exists instead.
    static QByteArray ReadBytes(const QString& Path) {
        QFile f(Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Whole seconds, so that the time compares equal after being stored and read back from the
    // file system.
    static const QDateTime OldTime;

    // Back-dates the file so that any rewrite shows in its modification time.
    static void BackDate(const QString& Path) {
        QFile f(Path);
        // ReadWrite keeps the content; WriteOnly would empty the file whose bytes the tests
        // compare later.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(OldTime, QFileDevice::FileModificationTime));
    }

    // A new QFileInfo for each call, so that no modification time cached earlier is returned.
    static QDateTime Modified(const QString& Path) { return QFileInfo(Path).lastModified(); }

    // The folder and its content go with the fixture object. Google Test makes a new one for each
    // test, so each starts with no files.
    QTemporaryDir FDir;
};

const QDateTime IniFileTest::OldTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));

// Section and key names match without regard to case, Cyrillic included. Blanks around a value go,
// but a matching pair of quotes is stripped and keeps what is inside: "  padded " stays padded,
// while an unmatched or lone quote stays as text. Of repeated keys or sections the first one wins,
// so Extra, which stands only in the second [general], is not found.
TEST_F(IniFileTest, ReadsWithProfileSemantics) {
    // Cyrillic in Windows-1251: [Раздел] Ключ=Значение.
    const QByteArray lf = "; leading comment\n"
                          "orphan=outside any section\n"
                          "[General]\n"
                          "  Name = Survey  \n"
                          "Quoted=\"  padded \"\n"
                          "Single='x'\n"
                          "Unmatched=\"x'\n"
                          "Lone=\"\n"
                          "Empty=\n"
                          ";Commented=yes\n"
                          "NoEquals\n"
                          "name=the first one wins\n"
                          "[\xD0\xE0\xE7\xE4\xE5\xEB]\n"
                          "\xCA\xEB\xFE\xF7=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\n"
                          "[general]\n"
                          "Extra=only in the second occurrence\n";
    // The same table is run on both line ends; a carriage return left on a value would turn
    // "Survey" into a mismatch.
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    // A text that stands nowhere in the file, so a missing key can be told from an empty one:
    // "Empty=" reads as an empty string and exists, "NoEquals" reads as this default and does not.
    const QString def = QStringLiteral("<default>");
    struct Case {
        const char* section;
        const char* key;
        QString expected;
    } cases[] = {
        {"GENERAL", "name", QStringLiteral("Survey")},
        {"General", "Quoted", QStringLiteral("  padded ")},
        {"General", "Single", QStringLiteral("x")},
        {"General", "Unmatched", QStringLiteral("\"x'")},
        {"General", "Lone", QStringLiteral("\"")},
        {"General", "Empty", QString()},
        {"General", ";Commented", def},
        {"General", "Commented", def},
        {"General", "NoEquals", def},
        {"General", "Extra", def},
        {"", "orphan", def},
        {"General", "orphan", def},
        {"раздел", "КЛЮЧ", QStringLiteral("Значение")},
        {"Missing", "Name", def},
    };
    for (const QByteArray& bytes : {lf, crlf}) {
        WriteBytes(Path(), bytes);
        const TIniFile ini(Path());
        for (const Case& c : cases) {
            const QString section = QString::fromUtf8(c.section);
            const QString key = QString::fromUtf8(c.key);
            EXPECT_EQ(ini.ReadString(section, key, def), c.expected) << c.section << "/" << c.key;
            EXPECT_EQ(ini.ValueExists(section, key), c.expected != def) << c.section << "/" << c.key;
        }
        // The repeated section is listed once, in the spelling of its first occurrence. In the key
        // list below, the second "name", the comment and the line without an equals sign are
        // likewise left out.
        EXPECT_EQ(ini.ReadSections(), QStringList({"General", "Раздел"}));
        EXPECT_EQ(ini.ReadSection(QStringLiteral("general")),
                  QStringList({"Name", "Quoted", "Single", "Unmatched", "Lone", "Empty"}));
        EXPECT_TRUE(ini.SectionExists(QStringLiteral("РАЗДЕЛ")));
        EXPECT_FALSE(ini.SectionExists(QStringLiteral("Missing")));
    }
}

// The whole text must be a decimal number that fits an int, blanks around it aside: "12abc" is not
// read as 12, "0x10" is not hexadecimal, and 99999999999 is too large. Both separators in "1.5"
// and "1,5" rule out an integer.
TEST_F(IniFileTest, IntegersAndBooleans) {
    struct Case {
        const char* text;
        std::optional<int> integer; // nullopt: no integer, the default is read
    } cases[] = {
        {"2", 2}, {"0", 0},    {"-1", -1},  {" 12 ", 12},        {"+3", 3},    {"abc", {}},
        {"", {}}, {"1.5", {}}, {"1,5", {}}, {"99999999999", {}}, {"0x10", {}}, {"12abc", {}},
    };
    QByteArray bytes = "[S]\n";
    // Keys are numbered by position, which ties each line to its case: the fourth case becomes
    // "k3= 12 ".
    for (int i = 0; i < int(std::size(cases)); ++i)
        bytes += "k" + QByteArray::number(i) + "=" + cases[i].text + "\n";
    WriteBytes(Path(), bytes);
    const TIniFile ini(Path());
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const QString key = QStringLiteral("k%1").arg(i);
        const Case& c = cases[i];
        // 7 is not among the expected integers, so reading it can only mean that the default was
        // used.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), key, 7), c.integer.value_or(7)) << c.text;
        // Both defaults are tried, since a single one could agree with the parsed value by chance.
        // "-1" must give true both times, "abc" must give back false and then true.
        for (bool def : {false, true})
            EXPECT_EQ(ini.ReadBool(QStringLiteral("S"), key, def), c.integer ? *c.integer != 0 : def)
                << c.text;
    }

    // Writes outside a group reach the file at once, so its bytes can be compared while the object
    // still lives. Booleans are stored as 1 and 0.
    TIniFile out(Path(QStringLiteral("out.ini")));
    out.WriteBool(QStringLiteral("S"), QStringLiteral("On"), true);
    out.WriteBool(QStringLiteral("S"), QStringLiteral("Off"), false);
    out.WriteInteger(QStringLiteral("S"), QStringLiteral("N"), -42);
    EXPECT_EQ(ReadBytes(out.FileName()), QByteArray("[S]\r\nOn=1\r\nOff=0\r\nN=-42\r\n"));
}

TEST_F(IniFileTest, RealsAreWrittenWithDotAndReadWithEitherSeparator) {
    // The last three are words or numbers a C style parser may accept: nan, -inf, and 1e400, which
    // is beyond the range of a double. None of them is a finite value, so each must read as the
    // default.
    WriteBytes(Path(), "[R]\nComma=1,5\nDot=1.5\nEmpty=\nBad=1.5x\nBlank=  \nNan=nan\nInf=-inf\nHuge=1e400\n");
    for (QChar sep : {QChar(','), QChar('.')}) {
        SetLocaleDecimalSeparator(sep);
        TIniFile ini(Path());
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("R"), QStringLiteral("Comma"), 9), 1.5) << sep.toLatin1();
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("R"), QStringLiteral("Dot"), 9), 1.5) << sep.toLatin1();
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("R"), QStringLiteral("Empty"), 9), 9) << sep.toLatin1();
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("R"), QStringLiteral("Bad"), 9), 9) << sep.toLatin1();
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("R"), QStringLiteral("Missing"), 9), 9) << sep.toLatin1();
        for (const char* Key : {"Blank", "Nan", "Inf", "Huge"})
            EXPECT_EQ(ini.ReadFloat(QStringLiteral("R"), QLatin1String(Key), 9), 9) << Key;

        ini.WriteFloat(QStringLiteral("W"), QStringLiteral("X"), -0.93023);
        // Reads the stored text itself: with a comma as the locale's separator the file must still
        // hold a dot.
        EXPECT_EQ(ini.ReadString(QStringLiteral("W"), QStringLiteral("X"), {}), QStringLiteral("-0.93023"));
        EXPECT_EQ(ini.ReadFloat(QStringLiteral("W"), QStringLiteral("X"), 0), -0.93023);
    }

    // Taken after the loop, so it already holds the [W] section with a good X that the refused
    // writes below must not touch.
    const QByteArray before = ReadBytes(Path());
    TIniFile ini(Path());
    // The refusal has to come before anything is stored, which the comparison of bytes after the
    // loop shows.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(ini.WriteFloat(QStringLiteral("W"), QStringLiteral("X"), bad), EMathError) << bad;
    EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(IniFileTest, WritesKeepTheLayoutAndEndLinesWithCrLf) {
    WriteBytes(Path(), "; settings\n"
                       "[A]\n"
                       "  Key = old\n"
                       "; note on A\n"
                       "\n"
                       "[B]\n"
                       "x=1\n");
    // Names in another case find the existing section and key, and the file's spelling stays. "
    // Key = old" becomes "Key=new", losing its indent and blanks, and every line gets CRLF, not
    // only the changed ones.
    TIniFile ini(Path());
    ini.WriteString(QStringLiteral("a"), QStringLiteral("KEY"), QStringLiteral("new"));
    // A new key goes after the last line of its section that is not blank, so "Added" lands below
    // the note and above the empty line that sets [B] apart.
    ini.WriteString(QStringLiteral("A"), QStringLiteral("Added"), QStringLiteral("v"));
    // A missing section is appended behind an empty line. As [C] is added before "y", that next
    // write also shows a key being inserted into a section that is no longer the last.
    ini.WriteString(QStringLiteral("C"), QStringLiteral("New"), QStringLiteral("z"));
    ini.WriteInteger(QStringLiteral("b"), QStringLiteral("y"), 2);
    EXPECT_EQ(ReadBytes(Path()), QByteArray("; settings\r\n"
                                            "[A]\r\n"
                                            "Key=new\r\n"
                                            "; note on A\r\n"
                                            "Added=v\r\n"
                                            "\r\n"
                                            "[B]\r\n"
                                            "x=1\r\n"
                                            "y=2\r\n"
                                            "\r\n"
                                            "[C]\r\n"
                                            "New=z\r\n"));
}

TEST_F(IniFileTest, WriteThatChangesNothingLeavesTheFileAlone) {
    // Odd spacing, quotes and bare LF ends make a rewrite visible. The new value is compared with
    // what the line reads as: Key = "v" reads as v, so writing v is no change.
    const QByteArray bytes = "[A]\nKey = \"v\"\nN= 5\n";
    WriteBytes(Path(), bytes);
    BackDate(Path());
    TIniFile ini(Path());
    ini.WriteString(QStringLiteral("a"), QStringLiteral("key"), QStringLiteral("v"));
    ini.WriteInteger(QStringLiteral("A"), QStringLiteral("n"), 5);
    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("Missing"));
    ini.EraseSection(QStringLiteral("Missing"));
    EXPECT_EQ(ReadBytes(Path()), bytes);
    EXPECT_EQ(Modified(Path()), OldTime);

    // Removing something from a file that does not exist must not create it.
    TIniFile absent(Path(QStringLiteral("absent.ini")));
    absent.DeleteKey(QStringLiteral("A"), QStringLiteral("Key"));
    absent.EraseSection(QStringLiteral("A"));
    EXPECT_FALSE(QFile::exists(absent.FileName()));
}

TEST_F(IniFileTest, ValuesRoundTripAndFileIsWindows1251) {
    // Written bare, some of these would come back changed: reading trims the blanks of "  padded "
    // and strips one pair of quotes from "quoted" and 'single'. The value with "=", ";" and
    // brackets shows that only the first equals sign splits a line.
    const QStringList values = {
        QStringLiteral("Косметический слой"),
        QStringLiteral("Font (\"Arial CYR\",0,9,0)"),
        QStringLiteral("  padded "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("'single'"),
        QStringLiteral("a=b;c [x]"),
        QString(),
    };
    TIniFile ini(Path());
    for (int i = 0; i < values.size(); ++i)
        ini.WriteString(QStringLiteral("Ключи"), QStringLiteral("k%1").arg(i), values[i]);
    // A line break inside a value would split it into two lines of the file. CR and LF each become
    // a blank, hence the two blanks in "a  b".
    ini.WriteString(QStringLiteral("Ключи"), QStringLiteral("Lines"), QStringLiteral("a\r\nb"));
    // Windows-1251 has no such characters; each is stored as one question mark.
    ini.WriteString(QStringLiteral("Ключи"), QStringLiteral("Foreign"), QStringLiteral("中文"));

    const TIniFile reader(Path());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(
            reader.ReadString(QStringLiteral("ключи"), QStringLiteral("K%1").arg(i), QStringLiteral("-")),
            values[i]);
    EXPECT_EQ(reader.ReadString(QStringLiteral("Ключи"), QStringLiteral("Lines"), {}),
              QStringLiteral("a  b"));
    EXPECT_EQ(reader.ReadString(QStringLiteral("Ключи"), QStringLiteral("Foreign"), {}),
              QStringLiteral("??"));

    const QByteArray bytes = ReadBytes(Path());
    // One byte for each letter: the five letters of the section name take five bytes, where UTF-8
    // would need ten. The hex dump makes a mismatch readable.
    EXPECT_TRUE(
        bytes.startsWith("[\xCA\xEB\xFE\xF7\xE8]\r\n"
                         "k0=\xCA\xEE\xF1\xEC\xE5\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE9 \xF1\xEB\xEE\xE9\r\n"))
        << bytes.toHex().constData();

    // Writing the same values again, through a new object, keeps every byte.
    BackDate(Path());
    TIniFile again(Path());
    for (int i = 0; i < values.size(); ++i)
        again.WriteString(QStringLiteral("Ключи"), QStringLiteral("k%1").arg(i), values[i]);
    again.WriteString(QStringLiteral("Ключи"), QStringLiteral("Foreign"), QStringLiteral("中文"));
    EXPECT_EQ(ReadBytes(Path()), bytes);
    EXPECT_EQ(Modified(Path()), OldTime);
}

TEST_F(IniFileTest, WritesReachOtherObjectsOnTheSameFileAtOnce) {
    // Both objects exist before the file does, and neither is told of the other's writes, so a
    // read must not answer from a copy the object kept from earlier.
    TIniFile a(Path());
    TIniFile b(Path());
    a.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("from a"));
    EXPECT_EQ(b.ReadString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("from a"));
    b.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("from b"));
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("K"), {}), QStringLiteral("from b"));
    b.EraseSection(QStringLiteral("S"));
    EXPECT_FALSE(a.SectionExists(QStringLiteral("S")));
}

// Inside a read scope a file is read once; a write of this process (under any spelling of the
// name) is seen at once, and outside the scope every read looks at the file again.
TEST_F(IniFileTest, ReadScopeReadsOnceAndSeesItsOwnWrites) {
    WriteBytes(Path(), "[S]\r\nK=first\r\n");
    const QString other = FDir.filePath(QStringLiteral("./sub/../test.ini"));
    // The system resolves "sub/.." only if the folder exists, so without it the second spelling
    // would not open.
    QDir().mkpath(FDir.filePath(QStringLiteral("sub")));
    // Makes a new object for each read, so whatever is remembered between two reads belongs to the
    // scope and not to a TIniFile.
    const auto read = [](const QString& File) {
        return TIniFile(File).ReadString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("none"));
    };
    {
        const TIniReadScope outer;
        EXPECT_EQ(read(Path()), QStringLiteral("first"));
        WriteBytes(Path(), "[S]\r\nK=other\r\n"); // not by a TIniFile: unseen in the scope
        EXPECT_EQ(read(Path()), QStringLiteral("first"));
        {
            const TIniReadScope inner;
            EXPECT_EQ(read(Path()), QStringLiteral("first"));
        }
        EXPECT_EQ(read(Path()), QStringLiteral("first")) << "the outer scope still holds";
        // This spelling has not been read in the scope yet, so it shows the bytes now on disk,
        // while the first spelling still gives "first".
        EXPECT_EQ(read(other), QStringLiteral("other"));
        // A write under one spelling must also replace what is held for the other, or Path() would
        // go on giving "first".
        TIniFile(other).WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("written"));
        EXPECT_EQ(read(Path()), QStringLiteral("written"));
        EXPECT_EQ(read(other), QStringLiteral("written"));
        TIniFile(Path()).EraseSection(QStringLiteral("S"));
        EXPECT_EQ(read(other), QStringLiteral("none"));
        // A file that does not exist yet is not remembered as missing past a write.
        const QString fresh = Path(QStringLiteral("fresh.ini"));
        EXPECT_EQ(read(fresh), QStringLiteral("none"));
        TIniFile(fresh).WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"));
        EXPECT_EQ(read(fresh), QStringLiteral("new"));
        EXPECT_EQ(read(Path()), QStringLiteral("none"));
    }
    WriteBytes(Path(), "[S]\r\nK=after\r\n");
    EXPECT_EQ(read(Path()), QStringLiteral("after"));
    // A later scope (the windows made again, settings read at the next start of a dialog) reads the
    // file as it is then, not as the last scope saw it.
    {
        const TIniReadScope later;
        EXPECT_EQ(read(Path()), QStringLiteral("after"));
    }
}

TEST_F(IniFileTest, FileIsReplacedNotRewrittenInPlace) {
    // A second hard link keeps the old content only when the name gets a new file, which
    // is what makes a crash during the write harmless.
    WriteBytes(Path(), "[S]\r\nK=old\r\n");
    const QString link = Path(QStringLiteral("link.ini"));
    // The leading :: picks the POSIX call, as the local variable of the same name hides it. Both
    // names now share one file, so writing in place would change what is read through either.
    ASSERT_EQ(::link(QFile::encodeName(Path()).constData(), QFile::encodeName(link).constData()), 0);
    TIniFile(Path()).WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("new"));
    EXPECT_EQ(ReadBytes(Path()), QByteArray("[S]\r\nK=new\r\n"));
    EXPECT_EQ(ReadBytes(link), QByteArray("[S]\r\nK=old\r\n"));
    // The two are test.ini and link.ini.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

TEST_F(IniFileTest, UnreadableFileReadsDefaultsAndFailedWriteRaises) {
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("folder.ini")));
    // Two ways to fail: the parent folder is missing, or a folder stands where the file should be.
    // Reading treats both as an empty file; only writing raises.
    for (const QString& path :
         {Path(QStringLiteral("no/such/folder/test.ini")), Path(QStringLiteral("folder.ini"))}) {
        TIniFile ini(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("d")),
                  QStringLiteral("d"));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 3), 3);
        EXPECT_TRUE(ini.ReadSections().isEmpty());
        // Caught by hand, not with EXPECT_THROW, because the message must name the path. The line
        // after the write is reached only if nothing was thrown.
        try {
            ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("v"));
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.what();
        }
    }
}

TEST_F(IniFileTest, GroupedWritesReplaceTheFileOnceAtTheEnd) {
    {
        TIniFile ini(Path());
        ini.BeginUpdate();
        ini.WriteInteger(QStringLiteral("S"), QStringLiteral("A"), 1);
        // Groups nest: the inner EndUpdate writes nothing, and only the one that matches the first
        // BeginUpdate replaces the file.
        ini.BeginUpdate();
        ini.WriteInteger(QStringLiteral("S"), QStringLiteral("B"), 2);
        ini.EndUpdate();
        // Reads through the same object see the values still waiting, although no file exists yet.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("A"), 0), 1);
        EXPECT_FALSE(QFile::exists(Path()));
        ini.EndUpdate();
    }
    const QByteArray bytes = "[S]\r\nA=1\r\nB=2\r\n";
    EXPECT_EQ(ReadBytes(Path()), bytes);

    // Without EndUpdate (an exception on the way) nothing reaches the file.
    {
        // The object is destroyed with its group still open, and its destructor must drop the
        // pending 5; the file keeps A=1.
        TIniFile ini(Path());
        ini.BeginUpdate();
        ini.WriteInteger(QStringLiteral("S"), QStringLiteral("A"), 5);
    }
    EXPECT_EQ(ReadBytes(Path()), bytes);
}

TEST_F(IniFileTest, EraseAndDeleteRemoveEveryOccurrence) {
    WriteBytes(Path(), "[A]\nk=1\nK=2\nj=3\n[B]\nk=4\n[a]\nk=5\n");
    TIniFile ini(Path());
    // k=1 and K=2 are the same key. Removing only the first would bring the second to light, and
    // ValueExists would still find it.
    ini.DeleteKey(QStringLiteral("a"), QStringLiteral("K"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("k")));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("B"), QStringLiteral("k"), 0), 4);
    // The same holds for sections: if [a] at the end were left, it would take the place of the
    // erased [A].
    ini.EraseSection(QStringLiteral("A"));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("a")));
    EXPECT_EQ(ReadBytes(Path()), QByteArray("[B]\r\nk=4\r\n"));
}

} // namespace
