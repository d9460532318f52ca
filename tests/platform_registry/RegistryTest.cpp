// The registry store: typed values that come back as written, keys found whatever their letter
// case, and a file that is never lost to a damaged read or a failed write.
#include "platform/registry/Registry.h"

#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <sys/resource.h>

namespace {

// Runs TRegistry against a real INI file in a temporary folder. The file has a section for each
// key and lines of the form name=type:data; tests either write through the object and read back,
// or lay down raw bytes first to play another tool or a damaged file. The failure tests make
// writing impossible, with a file size limit or a folder in the file's place, and compare the
// bytes before and after. Only the last test lets the store find its own place, from the
// environment.
const QString Key = QStringLiteral("Software\\Terravox\\Editor");

// Each test gets a fixture object of its own and with it an empty folder, so no test sees the
// values of another.
class RegistryTest : public ::testing::Test {
protected:
    // Only the folder exists at first; the file appears with the first write.
    QString Path() const { return FDir.filePath(QStringLiteral("registry.ini")); }

    // Puts bytes in the file behind the store's back. The file is closed on return, so a TRegistry
    // made afterwards reads all of them.
    static void WriteBytes(const QString& Path, const QByteArray& Bytes) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(Bytes), Bytes.size());
    }

    static QByteArray ReadBytes(const QString& Path) {
        QFile f(Path);
        // A file that cannot be opened reads as empty, so this cannot tell a missing file from an
        // empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Removes the folder and all that is in it when the test ends.
    QTemporaryDir FDir;
};

// Texts the INI format cannot hold as they are: blanks, quotes, its own syntax, line breaks,
// characters outside Windows-1251 and our own escape character.
const QList<QString>& AwkwardTexts() {
    // The texts serve as values, as names and as parts of keys. As names they must stay distinct
    // even without regard to letter case, and the empty one must stay first, because a test
    // expects the unnamed value to hold index 0.
    static const QList<QString> texts = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("  leading"),
        QStringLiteral("trailing  "),
        QStringLiteral("\tboth\t"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("'single'"),
        QStringLiteral("ends with a quote\""),
        QStringLiteral("a=b=c"),
        QStringLiteral(";not a comment"),
        QStringLiteral("[not a section]"),
        QStringLiteral("]"),
        QStringLiteral("%"),
        QStringLiteral("%41 stays %41"),
        QStringLiteral("100%"),
        QStringLiteral("@"),
        QStringLiteral("sz:dword:12"),
        QStringLiteral("C:\\Program Files\\Terravox"),
        QStringLiteral("Привет, мир ё Ё №"),
        QStringLiteral("€ ‰ « » — “ ”"),
        QStringLiteral("\u00A0non-breaking\u00A0"),
        QStringLiteral("日本語 Σίσυφος"),
        QStringLiteral("emoji \U0001F600 and more"),
        QStringLiteral("line\r\nbreak\nand\rreturn"),
        QString::fromUtf16(u"nul\0inside", 10),
        QStringLiteral("\u0098 \u0080 \u007F"),
    };
    return texts;
}

TEST_F(RegistryTest, TextsComeBackExactly) {
    {
        TRegistry r(Path());
        for (qsizetype i = 0; i < AwkwardTexts().size(); ++i)
            r.WriteString(Key, QStringLiteral("Value%1").arg(i), AwkwardTexts()[i]);
    }
    const TRegistry r(Path()); // a fresh object: nothing is kept in memory
    for (qsizetype i = 0; i < AwkwardTexts().size(); ++i) {
        const QString name = QStringLiteral("Value%1").arg(i);
        // The default differs from every text in the list, so a lost value shows, even where the
        // text written was empty.
        EXPECT_EQ(r.ReadString(Key, name, QStringLiteral("default")), AwkwardTexts()[i]) << i;
        // Also for the text that itself looks like a type prefix: only the first prefix in the
        // line counts.
        EXPECT_EQ(r.ValueType(Key, name), TRegistryType::Text) << i;
    }
    // Cyrillic stays readable in the file rather than escaped.
    EXPECT_TRUE(ReadBytes(Path()).contains(QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2"))); // "Привет" in Windows-1251
    // No control character stands in the file as it is, DEL among them: only the lines' ends.
    for (const QByteArray& line : ReadBytes(Path()).split('\n')) {
        // The lines end in \r\n; the split takes the \n and this the \r, so any other control
        // character left is one that should have been escaped.
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20,
        // Cyrillic letters included; hence uchar.
        EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7F; }))
            << text.toStdString();
    }
}

// Integers as another tool writes them: a dword up to its unsigned maximum as Windows shows it,
// down to its signed minimum as the program writes it; a qword over its whole range.
TEST_F(RegistryTest, IntegersWrittenByAnotherToolReadToTheirLimits) {
    // A dword is taken from -2147483648 to 4294967295, the signed and the unsigned range together.
    // One step outside either end reads as missing and is not cut to 32 bits.
    WriteBytes(Path(), "[Software\\Terravox\\Editor]\r\n"
                       "DwordMax=dword:4294967295\r\n"
                       "DwordOver=dword:4294967296\r\n"
                       "DwordMin=dword:-2147483648\r\n"
                       "DwordUnder=dword:-2147483649\r\n"
                       "QwordMax=qword:9223372036854775807\r\n"
                       "QwordMin=qword:-9223372036854775808\r\n"
                       "QwordUnder=qword:-9223372036854775809\r\n");
    const TRegistry r(Path());
    const struct {
        const char* Name;
        // The qint64 casts stand inside the minus because 0x80000000 is an unsigned literal:
        // negated in 32 bits it would be 2147483648 again.
        qint64 Value; // 42: read as missing
    } cases[] = {
        {"DwordMax", qint64(0xFFFFFFFF)},
        {"DwordOver", 42},
        {"DwordMin", -qint64(0x80000000)},
        {"DwordUnder", 42},
        {"QwordMax", std::numeric_limits<qint64>::max()},
        {"QwordMin", std::numeric_limits<qint64>::min()},
        {"QwordUnder", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.ReadInteger(Key, QString::fromLatin1(c.Name), 42), c.Value) << c.Name;
}

TEST_F(RegistryTest, AwkwardNamesAndKeysComeBackExactly) {
    TRegistry r(Path());
    QStringList names;
    for (qsizetype i = 0; i < AwkwardTexts().size(); ++i) {
        const QString& name = AwkwardTexts()[i];
        // Each name gets its index as the value, so two names that fell together in the file would
        // show as a wrong number.
        r.WriteInteger(Key, name, i);
        names << name;
        // A key path of its own, the text as one of its parts (a part holds no "\").
        if (!name.isEmpty() && !name.contains(QLatin1Char('\\')))
            r.WriteInteger(QStringLiteral("Keys\\") + name + QStringLiteral("\\Sub"), QStringLiteral("N"), i);
    }
    // The names come back decoded and in the order they were written.
    EXPECT_EQ(r.ValueNames(Key), names);
    for (qsizetype i = 0; i < AwkwardTexts().size(); ++i) {
        const QString& name = AwkwardTexts()[i];
        EXPECT_EQ(r.ReadInteger(Key, name, -1), i) << i;
        if (!name.isEmpty() && !name.contains(QLatin1Char('\\'))) {
            EXPECT_EQ(r.ReadInteger(QStringLiteral("Keys\\") + name + QStringLiteral("\\Sub"), QStringLiteral("N"), -1), i)
                << i;
            // Only the key below it was written. A key exists as soon as something lies under it.
            EXPECT_TRUE(r.KeyExists(QStringLiteral("Keys\\") + name)) << i;
        }
    }
    // The unnamed value and a value named "@" are two values.
    EXPECT_EQ(r.ReadInteger(Key, QString(), -1), 0);
    // The unnamed value was written first with 0. If "@" were taken for it, both reads would give
    // the same number.
    EXPECT_EQ(r.ReadInteger(Key, QStringLiteral("@"), -1), AwkwardTexts().indexOf(QStringLiteral("@")));
}

TEST_F(RegistryTest, IntegersComeBackExactly) {
    // The values lie on and just past the limits of 32 bits, where the stored type changes, and at
    // the limits of 64.
    const qint64 values[] = {0,
                             1,
                             -1,
                             std::numeric_limits<qint32>::max(),
                             std::numeric_limits<qint32>::min(),
                             qint64(std::numeric_limits<qint32>::max()) + 1,
                             qint64(std::numeric_limits<qint32>::min()) - 1,
                             qint64(0xFFFFFFFF),
                             std::numeric_limits<qint64>::max(),
                             std::numeric_limits<qint64>::min()};
    TRegistry r(Path());
    for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i)
        r.WriteInteger(Key, QStringLiteral("N%1").arg(i), values[i]);
    for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i) {
        EXPECT_EQ(r.ReadInteger(Key, QStringLiteral("N%1").arg(i), 42), values[i]) << i;
        // Callers see one integer type, whichever of the two widths stands in the file.
        EXPECT_EQ(r.ValueType(Key, QStringLiteral("N%1").arg(i)), TRegistryType::Integer) << i;
    }
    const QByteArray file = ReadBytes(Path());
    // N4 is the lowest value that fits a signed 32-bit number and is written as a signed decimal
    // dword. N5 is one more than the highest, 2147483647 + 1, and needs a qword.
    EXPECT_TRUE(file.contains("N4=dword:-2147483648\r\n"));
    EXPECT_TRUE(file.contains("N5=qword:2147483648\r\n"));
}

TEST_F(RegistryTest, BinariesComeBackExactly) {
    // Every byte value once, so no byte can have a special meaning to the format.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    // The single zero byte is made by count, because a literal "\0" would give an empty array.
    const QByteArray values[] = {QByteArray(), QByteArray(1, '\0'), QByteArray("\r\n=;[]\"%"), all};
    TRegistry r(Path());
    for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i)
        r.WriteBinary(Key, QStringLiteral("B%1").arg(i), values[i]);
    for (qsizetype i = 0; i < qsizetype(std::size(values)); ++i) {
        // An empty array was written and must come back empty, not as the default.
        EXPECT_EQ(r.ReadBinary(Key, QStringLiteral("B%1").arg(i), "default"), values[i]) << i;
        EXPECT_EQ(r.ValueType(Key, QStringLiteral("B%1").arg(i)), TRegistryType::Binary) << i;
    }
    // Two hex digits for each byte with commas between: \r is 0d, \n is 0a, = is 3d and so on to %
    // as 25. Line breaks in the data therefore never break the line in the file.
    EXPECT_TRUE(ReadBytes(Path()).contains("B2=hex:0d,0a,3d,3b,5b,5d,22,25\r\n"));
}

TEST_F(RegistryTest, AnotherTypeReadsTheDefault) {
    TRegistry r(Path());
    // All three values could be read as 12, so a conversion between the types would show up below.
    r.WriteString(Key, QStringLiteral("Text"), QStringLiteral("12"));
    r.WriteInteger(Key, QStringLiteral("Number"), 12);
    r.WriteBinary(Key, QStringLiteral("Bytes"), "12");

    EXPECT_EQ(r.ReadInteger(Key, QStringLiteral("Text"), -5), -5);
    EXPECT_EQ(r.ReadBinary(Key, QStringLiteral("Text"), "d"), "d");
    EXPECT_EQ(r.ReadString(Key, QStringLiteral("Number"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(r.ReadBinary(Key, QStringLiteral("Number"), "d"), "d");
    EXPECT_EQ(r.ReadString(Key, QStringLiteral("Bytes"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(r.ReadInteger(Key, QStringLiteral("Bytes"), -5), -5);
    EXPECT_EQ(r.ReadString(Key, QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
    // A missing value has no type at all, which is how a caller can tell it from one of another
    // type.
    EXPECT_EQ(r.ValueType(Key, QStringLiteral("Missing")), std::nullopt);

    // A write of another type replaces the value and its type.
    r.WriteInteger(Key, QStringLiteral("Text"), 7);
    // The name now holds only the integer; the old text cannot be read any more.
    EXPECT_EQ(r.ValueType(Key, QStringLiteral("Text")), TRegistryType::Integer);
    EXPECT_EQ(r.ReadString(Key, QStringLiteral("Text"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(r.ReadInteger(Key, QStringLiteral("Text")), 7);
}

TEST_F(RegistryTest, KeysAndNamesIgnoreLetterCase) {
    TRegistry r(Path());
    r.WriteString(Key, QStringLiteral("Font"), QStringLiteral("Courier"));
    r.WriteString(QStringLiteral("Ключ\\Σίσυφος"), QStringLiteral("Имя"), QStringLiteral("x"));

    EXPECT_EQ(r.ReadString(QStringLiteral("SOFTWARE\\terravox\\EDITOR"), QStringLiteral("fONT")), QStringLiteral("Courier"));
    // Extra backslashes in a path given by a caller are dropped, at the start, in the middle and
    // at the end.
    EXPECT_EQ(r.ReadString(QStringLiteral("\\Software\\\\Terravox\\Editor\\"), QStringLiteral("Font")),
              QStringLiteral("Courier"));
    // The capital Σ stands for both σ and the ς at the end of a word, so the comparison must treat
    // all three as one letter.
    EXPECT_EQ(r.ReadString(QStringLiteral("КЛЮЧ\\ΣΊΣΥΦΟΣ"), QStringLiteral("иМЯ")), QStringLiteral("x"));
    EXPECT_TRUE(r.KeyExists(QStringLiteral("software\\TERRAVOX")));
    // A key's name must match as a whole; the beginning of one is not enough.
    EXPECT_FALSE(r.KeyExists(QStringLiteral("Software\\Terra")));

    // Another spelling writes the same value, which keeps its first spelling.
    r.WriteString(QStringLiteral("software\\terravox\\editor"), QStringLiteral("FONT"), QStringLiteral("Arial"));
    r.WriteString(QStringLiteral("ключ\\σίσυφος"), QStringLiteral("ИМЯ"), QStringLiteral("y"));
    // The write under "FONT" found "Font", so there is still one value.
    EXPECT_EQ(r.ValueNames(Key), QStringList{QStringLiteral("Font")});
    EXPECT_EQ(r.ReadString(Key, QStringLiteral("Font")), QStringLiteral("Arial"));
    EXPECT_EQ(r.ValueNames(QStringLiteral("Ключ\\Σίσυφος")), QStringList{QStringLiteral("Имя")});
    EXPECT_EQ(r.ReadString(QStringLiteral("Ключ\\Σίσυφος"), QStringLiteral("Имя")), QStringLiteral("y"));
    EXPECT_EQ(ReadBytes(Path()).count("[Software\\Terravox\\Editor]"), 1);
    // Two keys make two sections. A second section for another spelling would raise the count.
    EXPECT_EQ(ReadBytes(Path()).count("["), 2);
}

TEST_F(RegistryTest, DeleteKeyTakesItsSubkeysAndNothingElse) {
    TRegistry r(Path());
    // AB and A2 begin like A but are its neighbours. Deleting by comparing the start of the path
    // without the "\" after it would take them too.
    const QString keys[] = {QStringLiteral("Root\\A"), QStringLiteral("Root\\A\\B"), QStringLiteral("Root\\A\\B\\C"),
                            QStringLiteral("Root\\AB"), QStringLiteral("Root\\A2"), QStringLiteral("Other\\A")};
    for (const QString& key : keys)
        r.WriteInteger(key, QStringLiteral("V"), 1);
    r.WriteInteger(QString(), QStringLiteral("AtTheRoot"), 1);

    // Given in other letter case than written, and found all the same.
    r.DeleteKey(QStringLiteral("root\\a"));
    EXPECT_FALSE(r.KeyExists(QStringLiteral("Root\\A")));
    EXPECT_FALSE(r.KeyExists(QStringLiteral("Root\\A\\B")));
    EXPECT_FALSE(r.ValueExists(QStringLiteral("Root\\A\\B\\C"), QStringLiteral("V")));
    for (const QString& kept : {QStringLiteral("Root\\AB"), QStringLiteral("Root\\A2"), QStringLiteral("Other\\A")})
        EXPECT_EQ(r.ReadInteger(kept, QStringLiteral("V")), 1) << kept.toStdString();
    // Root was never written itself; it exists because keys under it are left.
    EXPECT_TRUE(r.KeyExists(QStringLiteral("Root")));

    // Neither the root nor a missing key.
    r.DeleteKey(QString());
    // A lone backslash comes down to the empty path, so it means the root as well and deletes
    // nothing.
    r.DeleteKey(QStringLiteral("\\"));
    r.DeleteKey(QStringLiteral("Missing"));
    EXPECT_EQ(r.ReadInteger(QString(), QStringLiteral("AtTheRoot")), 1);
    EXPECT_EQ(r.ReadInteger(QStringLiteral("Other\\A"), QStringLiteral("V")), 1);

    // A value goes, its key stays.
    r.WriteInteger(QStringLiteral("Other\\A"), QStringLiteral("W"), 2);
    r.DeleteValue(QStringLiteral("OTHER\\a"), QStringLiteral("v"));
    EXPECT_EQ(r.ValueNames(QStringLiteral("Other\\A")), QStringList{QStringLiteral("W")});
    r.DeleteValue(QStringLiteral("Other\\A"), QStringLiteral("W"));
    // The section stays in the file when its last value goes; only DeleteKey removes a key.
    EXPECT_TRUE(r.KeyExists(QStringLiteral("Other\\A")));
    EXPECT_TRUE(r.ValueNames(QStringLiteral("Other\\A")).isEmpty());
}

TEST_F(RegistryTest, DamagedValuesReadAsMissing) {
    // Each line has one fault, such as a missing or unknown type, digits that do not parse, a
    // number outside its range or an escape that cannot be decoded. Good stands first, to show
    // that the faults around it do not spoil it.
    WriteBytes(Path(), "[Software\\Terravox\\Editor]\r\n"
                       "Good=sz:fine\r\n"
                       "NoPrefix=text\r\n"
                       "Empty=\r\n"
                       "Unknown=sx:text\r\n"
                       "NoColon=dword12\r\n"
                       "BadNumber=dword:12a\r\n"
                       "NoNumber=dword:\r\n"
                       "Blank=dword: 12\r\n"
                       "TooBig=dword:4294967296\r\n"
                       "Overflow=qword:9223372036854775808\r\n"
                       "OddHex=hex:0\r\n"
                       "BadHex=hex:0g\r\n"
                       "Gap=hex:00,,01\r\n"
                       "CutEscape=sz:%4\r\n"
                       "BadEscape=sz:%zz\r\n"
                       "NoUtf8=sz:%C3\r\n"
                       "Bad%Name=sz:x\r\n"
                       "\r\n"
                       "[Bad%key]\r\n"
                       "Name=sz:x\r\n"
                       // Sections no key of the program's is written as: an empty part, a "\\" at an end.
                       "[Lone\\\\Double]\r\n"
                       "Name=sz:x\r\n"
                       "[Trailing\\]\r\n"
                       "Name=sz:x\r\n"
                       "[\\Leading]\r\n"
                       "Name=sz:x\r\n");
    const TRegistry r(Path());
    // Damaged values are left out of the list too, so a caller that goes through the names meets
    // only values it can read.
    EXPECT_EQ(r.ValueNames(Key), QStringList{QStringLiteral("Good")});
    for (const char* name : {"NoPrefix", "Empty", "Unknown", "NoColon", "BadNumber", "NoNumber", "Blank", "TooBig",
                             "Overflow", "OddHex", "BadHex", "Gap", "CutEscape", "BadEscape", "NoUtf8"}) {
        const QString n = QString::fromLatin1(name);
        // Each of the ways to ask must agree that the value is missing; the three reads give back
        // their own defaults.
        EXPECT_FALSE(r.ValueExists(Key, n)) << name;
        EXPECT_EQ(r.ReadString(Key, n, QStringLiteral("d")), QStringLiteral("d")) << name;
        EXPECT_EQ(r.ReadInteger(Key, n, -3), -3) << name;
        EXPECT_EQ(r.ReadBinary(Key, n, "d"), "d") << name;
    }
    // "%ke" is not an escape of two hex digits, so the section's name cannot be decoded and the
    // section is passed over.
    EXPECT_FALSE(r.KeyExists(QStringLiteral("Bad%key")));
    // Paths from callers are tidied, sections in the file are not: one spelled with an empty part
    // is not found under the tidied name either.
    for (const char* key : {"Lone", "Lone\\Double", "Trailing", "Leading"})
        EXPECT_FALSE(r.KeyExists(QString::fromLatin1(key))) << key;

    // A damaged value is replaced by a write and the rest of the file is kept.
    TRegistry w(Path());
    w.WriteInteger(Key, QStringLiteral("badnumber"), 5);
    EXPECT_EQ(w.ReadInteger(Key, QStringLiteral("BadNumber")), 5);
    EXPECT_EQ(w.ReadString(Key, QStringLiteral("Good")), QStringLiteral("fine"));
    // Lines that cannot be read are carried over as they are when the file is written anew, so
    // what another tool put there is not lost.
    EXPECT_TRUE(ReadBytes(Path()).contains("Unknown=sx:text\r\n"));
}

TEST_F(RegistryTest, GarbageOrNoFileReadsAsEmpty) {
    QByteArray garbage;
    // The seed is fixed, so a run that fails can be repeated with the same bytes.
    QRandomGenerator random(20240611);
    for (int i = 0; i < 4096; ++i)
        garbage += char(random.bounded(256));
    // The leading \n puts the section on a line of its own, after whatever the random bytes end
    // with.
    garbage += "\n[Software\\Terravox\\Editor]\nFont=\x01\xff\n"; // a section with nothing readable
    WriteBytes(Path(), garbage);
    TRegistry r(Path());
    EXPECT_TRUE(r.ValueNames(Key).isEmpty());
    EXPECT_EQ(r.ReadString(Key, QStringLiteral("Font"), QStringLiteral("d")), QStringLiteral("d"));
    // A write into the damaged file works, and its value can be read back.
    r.WriteString(Key, QStringLiteral("Font"), QStringLiteral("Arial"));
    EXPECT_EQ(r.ReadString(Key, QStringLiteral("Font")), QStringLiteral("Arial"));

    const TRegistry missing(FDir.filePath(QStringLiteral("none.ini")));
    // Reading where there is no file is no error; every question gets its default or an empty
    // answer.
    EXPECT_FALSE(missing.KeyExists(Key));
    EXPECT_TRUE(missing.ValueNames(Key).isEmpty());
    EXPECT_EQ(missing.ReadInteger(Key, QStringLiteral("N"), 9), 9);

    // A folder where the file should be: nothing to read, and deleting nothing is no failure.
    const QString folder = FDir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    TRegistry dir(folder);
    EXPECT_FALSE(dir.KeyExists(Key));
    EXPECT_EQ(dir.ReadInteger(Key, QStringLiteral("N"), 9), 9);
    // There is nothing to remove, so nothing has to be written. A write to the same place does
    // raise, as the next test shows.
    EXPECT_NO_THROW(dir.DeleteKey(Key));
    EXPECT_NO_THROW(dir.DeleteValue(Key, QStringLiteral("N")));
}

TEST_F(RegistryTest, FailedWriteRaisesAndKeepsTheFile) {
    TRegistry r(Path());
    for (int i = 0; i < 20; ++i)
        r.WriteString(Key, QStringLiteral("Name%1").arg(i), QStringLiteral("a value long enough to fill the file"));
    const QByteArray before = ReadBytes(Path());
    // The new content is about as long as the old, so it is sure to pass the limit of 256 bytes
    // set below.
    ASSERT_GT(before.size(), 512);

    // The disk refuses the new content half way: the old file stays as it was and no
    // half-written copy is left beside it.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves the
    // write to fail with an error the store can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, because a process without privileges
    // could not raise it again.
    small.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        r.WriteString(Key, QStringLiteral("Name0"), QStringLiteral("changed"));
    } catch (const EInOutError&) {
        // Only noted here and checked once the limit is lifted, since the limit would also hold
        // for anything the test framework writes to a file.
        raised = true;
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadBytes(Path()), before);
    // Hidden files are listed too, as a temporary file may have a name that begins with a dot.
    EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("registry.ini")});

    // Each change of the file fails where the file cannot be written.
    const QString folder = FDir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Here the file itself stands where a folder is needed, so the path can neither be opened nor
    // created.
    const QString underFile = Path() + QStringLiteral("/registry.ini");
    for (const QString& where : {folder, underFile}) {
        TRegistry bad(where);
        // All three kinds of write must report the failure; a value lost in silence would look
        // like a saved setting.
        EXPECT_THROW(bad.WriteString(Key, QStringLiteral("N"), QStringLiteral("x")), EInOutError);
        EXPECT_THROW(bad.WriteInteger(Key, QStringLiteral("N"), 1), EInOutError);
        EXPECT_THROW(bad.WriteBinary(Key, QStringLiteral("N"), "x"), EInOutError);
    }
    // No temporary file was left inside the folder.
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_EQ(ReadBytes(Path()), before);
}

TEST_F(RegistryTest, DeletesThatFailKeepTheFile) {
    TRegistry r(Path());
    for (int i = 0; i < 20; ++i) {
        r.WriteString(Key, QStringLiteral("Name%1").arg(i), QStringLiteral("0123456789"));
        // The subkey gives DeleteKey something to remove, while the values above it are content
        // that must still be written afterwards.
        r.WriteString(Key + QStringLiteral("\\Sub"), QStringLiteral("Name%1").arg(i), QStringLiteral("0123456789"));
    }
    const QByteArray before = ReadBytes(Path());
    // A read-only folder stops nobody who runs as root; a file size limit does.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // A delete makes the file shorter, so the limit must be below whatever remains. The first
    // section's line alone has 26 characters.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool deleteValueRaised = false, deleteKeyRaised = false;
    try {
        // Each delete has its own try, so the failure of the first does not keep the second from
        // being tested.
        r.DeleteValue(Key + QStringLiteral("\\Sub"), QStringLiteral("Name0"));
    } catch (const EInOutError&) {
        deleteValueRaised = true;
    }
    try {
        // The same object is used after a failed change, and this delete too must find its key and
        // try to write the file.
        r.DeleteKey(QStringLiteral("Software\\Terravox\\Editor\\Sub"));
    } catch (const EInOutError&) {
        deleteKeyRaised = true;
    }
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(deleteValueRaised);
    EXPECT_TRUE(deleteKeyRaised);
    EXPECT_EQ(ReadBytes(Path()), before);
}

// Needs no fixture, because the store gets its path from the environment and not from the test.
TEST(RegistryLocation, UserSettingsFolderFromTheEnvironment) {
    QTemporaryDir home, common;
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME"), oldDirs = qgetenv("XDG_CONFIG_DIRS");
    // qgetenv gives an empty array both for an empty variable and for one that is not set, so this
    // is asked apart to restore the right one.
    const bool hadHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const bool hadDirs = qEnvironmentVariableIsSet("XDG_CONFIG_DIRS");
    // The slash at the end is there on purpose: the path expected below has just one at that
    // place.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/")));
    // The shared folders are pointed at an empty one, so that settings on the machine cannot play
    // a part.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(common.path()));
    // Made only after both variables are set.
    TRegistry r;
    r.WriteInteger(Key, QStringLiteral("N"), 3);
    // Put back before the checks, so a failing one cannot leave later tests with a folder that is
    // about to be removed.
    hadHome ? qputenv("XDG_CONFIG_HOME", oldHome) : qunsetenv("XDG_CONFIG_HOME");
    hadDirs ? qputenv("XDG_CONFIG_DIRS", oldDirs) : qunsetenv("XDG_CONFIG_DIRS");

    const QString expected = home.path() + QStringLiteral("/QARTO/5.0/registry.ini");
    // The environment is already the old one here, and the object still names the file it wrote
    // to.
    EXPECT_EQ(r.FileName(), expected);
    // The folders between did not exist; the first write made them.
    EXPECT_TRUE(QFile::exists(expected));
    // A second object given the path outright reads the value, so it really is in that file.
    EXPECT_EQ(TRegistry(expected).ReadInteger(Key, QStringLiteral("N")), 3);
}

} // namespace
