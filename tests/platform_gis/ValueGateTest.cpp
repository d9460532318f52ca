// Every path that stores a column value reads it with the column's one reader: Insert, Update, a
// MIF import and a copy of the table (Commit As) store what was given, or refuse it naming the
// value as given, the column and where it was to go, and change nothing.

#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "GisTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <ogrsf_frmts.h>
#include <string>

// A namespace of its own: the sources of this program are compiled together.
namespace value_gate {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// A text as a statement's string literal.
QString Literal(const QString& text) {
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Text between UTF-8 and the files' charset, CP1251; a text the charset cannot hold goes into the
// file as its UTF-8 bytes, as a file in another encoding holds it.
QByteArray Iconv(const QByteArray& in, const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    QByteArray out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = size_t(in.size()), dstLeft = size_t(out.size());
    char* dst = out.data();
    const bool whole = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1);
    iconv_close(cd);
    return whole ? out.left(out.size() - qsizetype(dstLeft)) : QByteArray();
}

QByteArray Recode(const QString& text) {
    const QByteArray cp1251 = Iconv(text.toUtf8(), "CP1251", "UTF-8");
    return text.isEmpty() || !cp1251.isEmpty() ? cp1251 : text.toUtf8();
}

QString Decode(const QByteArray& bytes) {
    return QString::fromUtf8(Iconv(bytes, "UTF-8", "CP1251"));
}

// A MIF file of columns K Integer and V of the type, with the .mid's lines given (WindowsCyrillic).
void WriteMif(const QString& mif, const char* type, const QByteArray& mid) {
    WriteBytes(mif, QByteArray("Version 300\nCharset \"WindowsCyrillic\"\nDelimiter \",\"\nColumns 2\n  K Integer\n  V ") +
                        type + "\nData\n\nnone\nnone\n");
    WriteBytes(QFileInfo(mif).absoluteDir().absoluteFilePath(QFileInfo(mif).completeBaseName() + ".mid"), mid);
}

// Column V of the second record as GDAL's own reader gives it: a number, a date "YYYY/MM/DD", a text.
std::string GdalValue(const QString& tab) {
    GDALAllRegister();
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::FromHandle(
        GDALOpenEx(tab.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    if (!ds || ds->GetLayerCount() != 1)
        return "(not opened)";
    OGRLayer* layer = ds->GetLayer(0);
    std::unique_ptr<OGRFeature> f(layer->GetFeature(2));
    if (!f)
        return "(no record 2)";
    const OGRFieldType type = f->GetFieldDefnRef(1)->GetType();
    if (type == OFTReal || type == OFTInteger)
        return QString::number(f->GetFieldAsDouble(1), 'g', 17).toStdString();
    // The table is WindowsCyrillic: GDAL hands texts over in UTF-8.
    return f->GetFieldAsString(1);
}

// What GDAL gives for a value the engine answers as `stored`.
std::string GdalForm(const char* type, const QString& stored) {
    const QString t = QString::fromLatin1(type);
    if (t == QLatin1String("Date"))
        return stored.isEmpty() ? std::string() : (stored.left(4) + "/" + stored.mid(4, 2) + "/" + stored.mid(6)).toStdString();
    if (t.startsWith(QLatin1String("Char")) || t == QLatin1String("Logical"))
        return stored.toStdString();
    return QString::number(stored.toDouble(), 'g', 17).toStdString();
}

struct Case {
    const char* what;
    const char* type;
    const char* given;  // as a .mid holds it (UTF-8 here; written in the file's charset)
    const char* stored; // what the engine answers after every path; null: refused on every path
    const char* good;   // a value the column holds, stored beside it first
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

const Case kCases[] = {
    {"empty whole number", "Integer", "", "0", "5"},
    {"blank whole number", "Integer", "   ", "0", "5"},
    {"whole number", "Integer", "-2147483648", "-2147483648", "5"},
    {"whole number out of range", "Integer", "2147483648", nullptr, "5"},
    {"whole number far out of range", "Integer", "99999999999", nullptr, "5"},
    {"fraction in a whole number", "Integer", "1.5", nullptr, "5"},
    {"not a number", "Integer", "abc", nullptr, "5"},
    {"infinite whole number", "Integer", "1e400", nullptr, "5"},
    {"digits of another script", "Integer", "\xef\xbc\x91\xef\xbc\x92", nullptr, "5"},
    {"control character in a number", "Integer", "1\x01", nullptr, "5"},
    {"small integer out of range", "SmallInt", "32768", nullptr, "5"},
    {"small integer", "SmallInt", "-32768", "-32768", "5"},
    {"infinite float", "Float", "1e400", nullptr, "2.5"},
    {"float not a number", "Float", "nan", nullptr, "2.5"},
    {"float infinity", "Float", "-inf", nullptr, "2.5"},
    {"float too small for a double", "Float", "1e-400", nullptr, "2.5"},
    {"float", "Float", "0.1", "0.1", "2.5"},
    {"decimal not a number", "Decimal(12,2)", "abc", nullptr, "1.25"},
    {"decimal with more places than kept", "Decimal(12,2)", "12.345", nullptr, "1.25"},
    {"decimal", "Decimal(12,2)", "-12.30", "-12.3", "1.25"},
    {"decimal wider than its column", "Decimal(5,2)", "100.00", nullptr, "1.25"},
    {"sixteen nines a double cannot hold", "Decimal(16,0)", "9999999999999999", nullptr, "1"},
    {"more digits than a double holds", "Decimal(20,6)", "1234567890123.456789", nullptr, "1"},
    {"fifteen nines", "Decimal(16,0)", "999999999999999", "999999999999999", "1"},
    {"decimal one wide", "Decimal(1,0)", "7", "7", "1"},
    {"decimal one wide, two digits", "Decimal(1,0)", "10", nullptr, "1"},
    {"decimal one wide, negative", "Decimal(1,0)", "-1", nullptr, "1"},
    {"date of no day", "Date", "20230230", nullptr, "20200101"},
    {"date of zeros", "Date", "00000000", nullptr, "20200101"},
    {"date not a date", "Date", "abc", nullptr, "20200101"},
    {"empty date", "Date", "", "", "20200101"},
    {"date", "Date", "20230115", "20230115", "20200101"},
    {"logical not a logical", "Logical", "abc", nullptr, "T"},
    {"logical", "Logical", "F", "F", "T"},
    {"text longer than its column", "Char(5)", "abcdefgh", nullptr, "x"},
    {"Cyrillic text longer than its column", "Char(5)", "\xd0\xb0\xd0\xb1\xd0\xb2\xd0\xb3\xd0\xb4\xd0\xb5\xd0\xb6", nullptr, "x"},
    {"Cyrillic text as wide as its column", "Char(5)", "\xd0\xb0\xd0\xb1\xd0\xb2\xd0\xb3\xd0\xb4", "\xd0\xb0\xd0\xb1\xd0\xb2\xd0\xb3\xd0\xb4", "x"},
    {"whole number written with a point", "Integer", "2.0", "2", "5"},
    {"whole number with a fraction of zeros and more", "Integer", "2.000001", nullptr, "5"},
    {"text with a control character", "Char(10)", "a\tb", "a\tb", "x"},
    {"text in the table's charset", "Char(10)", "\xd0\x81\xd0\xb6 \xe2\x84\x96", "\xd0\x81\xd0\xb6 \xe2\x84\x96", "x"},
};

class ValueGate : public ::testing::TestWithParam<Case> {};

TEST_P(ValueGate, EveryPathStoresTheValueGivenOrRefusesItByName) {
    const Case& c = GetParam();
    const QString given = QString::fromUtf8(c.given);
    const QString type = QString::fromLatin1(c.type);
    const bool text = type.startsWith(QLatin1String("Char"));
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    GisSession s;
    const auto value = [&](const QString& table, int row) {
        s.Do(QStringLiteral("Fetch Rec %1 From %2").arg(row).arg(table));
        return s.Eval(table + QStringLiteral(".V")).toStdString();
    };
    const auto expectRefusal = [&](const std::string& refusal, const QString& where, const QString& shown) {
        EXPECT_NE(refusal.find("«" + shown.trimmed().toStdString() + "»"), std::string::npos) << refusal;
        EXPECT_NE(refusal.find("колонку V типа " + std::string(c.type)), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(where.toStdString()), std::string::npos) << refusal;
    };

    // Insert and Update, beside a row holding a good value.
    s.Do(QStringLiteral("Create Table T (K Integer, V %1) File %2").arg(type, Q(path("t.tab"))));
    s.Do(QStringLiteral("Insert Into T (K, V) Values (1, %1)").arg(Literal(QString::fromLatin1(c.good))));
    s.Do(QStringLiteral("Commit Table T"));
    const std::string good = value(QStringLiteral("T"), 1);
    // A caller that is to ask before a value is cut learns the column's width from the engine.
    if (const qsizetype open = type.indexOf(QLatin1Char('(')); open > 0) {
        const QString width = type.mid(open + 1).section(QLatin1Char(','), 0, 0).remove(QLatin1Char(')'));
        EXPECT_EQ(s.Eval(QStringLiteral("ColumnInfo(T, \"V\", 4)")), width);
    }
    const std::string inserted = Refusal([&] {
        s.Do(QStringLiteral("Insert Into T (K, V) Values (2, %1)").arg(Literal(given)));
    });
    const std::string updated =
        Refusal([&] { s.Do(QStringLiteral("Update T Set V = %1 Where RowID = 1").arg(Literal(given))); });
    if (!c.stored) {
        expectRefusal(inserted, QStringLiteral("таблица T, запись 2"), given);
        expectRefusal(updated, QStringLiteral("таблица T, запись 1"), given);
        EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(T, 8)")), QStringLiteral("1"));
        EXPECT_EQ(value(QStringLiteral("T"), 1), good);
        EXPECT_FALSE(s.RequireTable(QStringLiteral("T"))->IsEdited());
    } else {
        ASSERT_EQ(inserted, "(no refusal)");
        ASSERT_EQ(updated, "(no refusal)");
        EXPECT_EQ(value(QStringLiteral("T"), 1), c.stored);
        EXPECT_EQ(value(QStringLiteral("T"), 2), c.stored);
        // Committed and reopened, copied and the copy opened: the same value, as GDAL reads it too.
        s.Do(QStringLiteral("Commit Table T"));
        s.Do(QStringLiteral("Commit Table T As %1").arg(Q(path("copy.tab"))));
        s.Do(QStringLiteral("Close Table T"));
        s.Do(QStringLiteral("Open Table %1 As T").arg(Q(path("t.tab"))));
        s.Do(QStringLiteral("Open Table %1 As C").arg(Q(path("copy.tab"))));
        EXPECT_EQ(value(QStringLiteral("T"), 2), c.stored) << "reopened";
        EXPECT_EQ(value(QStringLiteral("C"), 2), c.stored) << "copied";
        EXPECT_EQ(GdalValue(path("t.tab")), GdalForm(c.type, QString::fromUtf8(c.stored))) << "GDAL, the table";
        EXPECT_EQ(GdalValue(path("copy.tab")), GdalForm(c.type, QString::fromUtf8(c.stored))) << "GDAL, the copy";
    }

    // A MIF import into a new table, and over a table imported before.
    const QByteArray inFile = Recode(given);
    const QByteArray field = text ? '"' + inFile + '"' : inFile;
    const QByteArray goodField = text ? QByteArray("\"") + c.good + '"' : QByteArray(c.good);
    WriteMif(path("good.mif"), c.type, "1," + goodField + "\n2," + goodField + "\n");
    s.Do(QStringLiteral("Import %1 Type \"MIF\" Into %2").arg(Q(path("good.mif")), Q(path("imported.tab"))));
    s.Do(QStringLiteral("Close Table imported"));
    const QByteArray before = ReadAll(path("imported.dat"));
    WriteMif(path("bad.mif"), c.type, "1," + goodField + "\n2," + field + "\n");
    const std::string intoNew = Refusal(
        [&] { s.Do(QStringLiteral("Import %1 Type \"MIF\" Into %2").arg(Q(path("bad.mif")), Q(path("new.tab")))); });
    const std::string over = Refusal([&] {
        s.Do(QStringLiteral("Import %1 Type \"MIF\" Into %2 Overwrite").arg(Q(path("bad.mif")), Q(path("imported.tab"))));
    });
    if (!c.stored) {
        const QString where = QStringLiteral("файл %1, строка 2").arg(path("bad.mid"));
        // Named as the file holds it, read in the file's charset.
        expectRefusal(intoNew, where, Decode(inFile));
        expectRefusal(over, where, Decode(inFile));
        EXPECT_FALSE(QFileInfo::exists(path("new.tab")));
        EXPECT_FALSE(QFileInfo::exists(path("new.dat")));
        EXPECT_EQ(ReadAll(path("imported.dat")), before);
        EXPECT_EQ(s.FindTable(QStringLiteral("new")), nullptr);
        EXPECT_EQ(s.FindTable(QStringLiteral("imported")), nullptr);
    } else {
        ASSERT_EQ(intoNew, "(no refusal)");
        ASSERT_EQ(over, "(no refusal)");
        EXPECT_EQ(value(QStringLiteral("new"), 2), c.stored);
        EXPECT_EQ(value(QStringLiteral("imported"), 2), c.stored);
        EXPECT_EQ(GdalValue(path("new.tab")), GdalForm(c.type, QString::fromUtf8(c.stored))) << "GDAL, the import";
    }
}

// A number an expression computes is stored as it is, or refused as what it is when the column
// cannot hold it so: nothing is rounded into a whole number and no text made of a number is cut;
// a Decimal keeps it to its places. The answer of Eval is the number itself, to its last digit.
TEST(ValueGateComputed, ComputedNumbersAreStoredAsTheyAreOrRefusedAsWhatTheyAre) {
    const struct {
        const char* type;
        const char* expression;
        const char* stored; // null: refused, naming `shown` and why
        const char* shown;
        const char* why;
    } cases[] = {
        {"Integer", "1.5", nullptr, "1.5", ": дробное число в колонке целых"},
        {"Integer", "-0.5", nullptr, "-0.5", ": дробное число в колонке целых"},
        {"SmallInt", "2.5", nullptr, "2.5", ": дробное число в колонке целых"},
        {"Integer", "4 / 2", "2", nullptr, nullptr},
        {"Integer", "2.0", "2", nullptr, nullptr},
        {"Integer", "2147483647 + 1", nullptr, "2147483648", ""},
        {"Decimal(10,2)", "0.1 + 0.2", "0.3", nullptr, nullptr},
        {"Decimal(10,2)", "12.344", "12.34", nullptr, nullptr},
        {"Decimal(5,2)", "999.999", nullptr, "999.999", ""},
        {"Decimal(10,2)", "1.25 * 2", "2.5", nullptr, nullptr},
        {"Float", "0.1 + 0.2", "0.30000000000000004", nullptr, nullptr},
        {"Float", "1 / 3", "0.3333333333333333", nullptr, nullptr},
        {"Char(20)", "0.1 + 0.2", "0.30000000000000004", nullptr, nullptr},
        {"Char(3)", "0.1 + 0.2", nullptr, "0.30000000000000004", ": в колонку помещается 3 знаков, в значении их 19"},
        {"Char(5)", "\"abc\" + \"def\"", nullptr, "abcdef", ": в колонку помещается 5 знаков, в значении их 6"},
        {"Date", "20230115.5", nullptr, "20230115.5", ""},
        {"Date", "20230115", "20230115", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.expression);
        GisSession s;
        s.Do(QStringLiteral("Create Table T (V %1)").arg(QLatin1String(c.type)));
        const std::string refusal =
            Refusal([&] { s.Do(QStringLiteral("Insert Into T (V) Values (%1)").arg(QString::fromUtf8(c.expression))); });
        if (c.stored) {
            ASSERT_EQ(refusal, "(no refusal)");
            s.Do(QStringLiteral("Fetch First From T"));
            EXPECT_EQ(s.Eval(QStringLiteral("T.V")).toStdString(), c.stored);
            // Updated to what it holds, by the answer Eval gave: the same value.
            const QString answer = s.Eval(QStringLiteral("T.V"));
            const bool text = QLatin1String(c.type).startsWith(QLatin1String("Char"));
            s.Do(QStringLiteral("Update T Set V = %1 Where RowID = 1").arg(text ? Literal(answer) : answer));
            s.Do(QStringLiteral("Fetch First From T"));
            EXPECT_EQ(s.Eval(QStringLiteral("T.V")), answer);
        } else {
            EXPECT_EQ(refusal, std::string("Значение «") + c.shown + "» нельзя записать в колонку V типа " + c.type +
                                   c.why + " (таблица T, запись 1).");
            EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(T, 8)")), QStringLiteral("0"));
        }
    }
}

// A text with a character the table's charset lacks is refused on every path that stores or
// writes it, naming the character, the value, the column and where it was to go; nothing of the
// statement is stored and no file is written (never a "?" in its place). The width of a Char
// column counts the bytes of the charset: two a Cyrillic letter in a "Neutral" (UTF-8) table.
TEST(ValueGateCharset, ATextTheCharsetCannotHoldIsRefusedOnEveryPath) {
    const QString han = QString::fromUtf8("a\xe4\xb8\xad" "b"); // U+4E2D, no letter of Windows-1251
    const QString emoji = QString::fromUtf8("a\xf0\x9f\x98\x80" "b"); // outside the 16-bit plane
    for (const QString& bad : {han, emoji}) {
        SCOPED_TRACE(bad.toStdString());
        const QString lacking = bad.mid(1, bad.size() - 2);
        QTemporaryDir dir;
        GisSession s;
        s.Do(QStringLiteral("Create Table T (K Integer, V Char(10)) File %1").arg(Q(dir.filePath(QStringLiteral("t.tab")))));
        s.Do(QStringLiteral("Insert Into T (K, V) Values (1, \"good\")"));
        s.Do(QStringLiteral("Commit Table T"));
        // The same text is held by a table that has no charset of its own.
        s.Do(QStringLiteral("Create Table N (V Char(10)) File %1 Charset \"Neutral\"").arg(Q(dir.filePath(QStringLiteral("n.tab")))));
        s.Do(QStringLiteral("Insert Into N (V) Values (%1)").arg(Literal(bad)));
        s.Do(QStringLiteral("Commit Table N"));
        // Reopened, and a query of it, in the charset of its file.
        s.Do(QStringLiteral("Close Table N"));
        s.Do(QStringLiteral("Open Table %1 As N").arg(Q(dir.filePath(QStringLiteral("n.tab")))));
        s.Do(QStringLiteral("Select V From N Into Q NoSelect"));
        for (const char* t : {"N", "Q"}) {
            s.Do(QStringLiteral("Fetch First From %1").arg(QLatin1String(t)));
            ASSERT_EQ(s.Eval(QLatin1String(t) + QStringLiteral(".V")), bad) << t;
        }
        const std::string why = "нельзя записать в колонку V типа Char(10): знака «" + lacking.toStdString() +
                                "» нет в кодировке WindowsCyrillic";
        const struct {
            const char* path;
            QString statement;
            const char* where;
        } paths[] = {
            {"Insert of a literal", QStringLiteral("Insert Into T (K, V) Values (2, %1)").arg(Literal(bad)), "(таблица T, запись 2)."},
            {"Insert of an expression", QStringLiteral("Insert Into T (K, V) Values (2, \"a\" + %1)").arg(Literal(bad.mid(1))),
             "(таблица T, запись 2)."},
            {"Update by a literal", QStringLiteral("Update T Set V = %1 Where RowID = 1").arg(Literal(bad)), "(таблица T, запись 1)."},
            {"Update by an expression", QStringLiteral("Update T Set V = \"a\" + %1").arg(Literal(bad.mid(1))), "(таблица T, запись 1)."},
            {"Insert of a Select", QStringLiteral("Insert Into T (K, V) Select 2, V From N"), "(таблица T, запись 2)."},
            {"copy in the charset", QStringLiteral("Commit Table N As %1 Charset \"WindowsCyrillic\"").arg(Q(dir.filePath(QStringLiteral("c.tab")))),
             "(таблица N, запись 1)."},
            {"export in the charset", QStringLiteral("Export N Into %1 Type \"MIF\" Charset \"WindowsCyrillic\"").arg(Q(dir.filePath(QStringLiteral("e.mif")))),
             "(таблица N, запись 1)."},
        };
        for (const auto& p : paths) {
            SCOPED_TRACE(p.path);
            EXPECT_EQ(Refusal([&] { s.Do(p.statement); }), "Значение «" + bad.toStdString() + "» " + why + " " + p.where);
            EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(T, 8)")), QStringLiteral("1"));
            s.Do(QStringLiteral("Fetch First From T"));
            EXPECT_EQ(s.Eval(QStringLiteral("T.V")), QStringLiteral("good"));
            EXPECT_FALSE(s.RequireTable(QStringLiteral("T"))->IsEdited());
        }
        for (const char* file : {"c.tab", "c.dat", "e.mif", "e.mid"})
            EXPECT_FALSE(QFileInfo::exists(dir.filePath(QLatin1String(file)))) << file;
    }

    // In UTF-8 a Cyrillic letter takes two bytes of the column's width: "аб" fits Char(5), "абв"
    // does not; what fits comes back whole after a commit, a reopen and a copy, as GDAL reads it.
    QTemporaryDir dir;
    GisSession s;
    const QString tab = dir.filePath(QStringLiteral("u.tab")), copy = dir.filePath(QStringLiteral("uc.tab"));
    s.Do(QStringLiteral("Create Table U (K Integer, V Char(5)) File %1 Charset \"Neutral\"").arg(Q(tab)));
    s.Do(QStringLiteral("Insert Into U (K, V) Values (1, \"x\")"));
    const QString fits = QString::fromUtf8("\xd0\xb0\xd0\xb1"), wide = QString::fromUtf8("\xd0\xb0\xd0\xb1\xd0\xb2");
    EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Insert Into U (K, V) Values (2, %1)").arg(Literal(wide))); }),
              "Значение «" + wide.toStdString() +
                  "» нельзя записать в колонку V типа Char(5): в колонку помещается 5 знаков, в значении их 6 (таблица U, запись 2).");
    s.Do(QStringLiteral("Insert Into U (K, V) Values (2, %1)").arg(Literal(fits)));
    s.Do(QStringLiteral("Commit Table U"));
    s.Do(QStringLiteral("Commit Table U As %1").arg(Q(copy)));
    s.Do(QStringLiteral("Close Table U"));
    s.Do(QStringLiteral("Open Table %1 As U").arg(Q(tab)));
    s.Do(QStringLiteral("Open Table %1 As C").arg(Q(copy)));
    for (const char* t : {"U", "C"}) {
        s.Do(QStringLiteral("Fetch Rec 2 From %1").arg(QLatin1String(t)));
        EXPECT_EQ(s.Eval(QLatin1String(t) + QStringLiteral(".V")), fits) << t;
    }
    EXPECT_EQ(GdalValue(tab), fits.toStdString());
    EXPECT_EQ(GdalValue(copy), fits.toStdString());
}

// The engine knows Windows-1251 without iconv (it checks values while a document is read): it
// holds exactly the characters iconv writes to one byte of it.
TEST(ValueGateCharset, WindowsCyrillicHoldsWhatIconvWritesInIt) {
    for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const QString c = QString(QChar(char16_t(u)));
        const QByteArray inIconv = Iconv(c.toUtf8(), "CP1251", "UTF-8");
        EXPECT_EQ(GisTextFault(c, 1, QStringLiteral("WindowsCyrillic")).isEmpty(), inIconv.size() == 1)
            << std::hex << unsigned(u);
    }
}

// A table's file holding a number no column keeps (a Float NaN or infinity in the .dat) is refused
// at the open, naming the value as the file holds it and its record, never as a 0 it does not hold.
TEST(ValueGateComputed, AFileHoldingANumberNoColumnKeepsIsRefusedByItsValue) {
    const struct {
        quint64 bits;
        const char* shown;
    } cases[] = {{0x7ff8000000000000ull, "NaN"}, {0x7ff0000000000000ull, "Inf"}, {0xfff0000000000000ull, "-Inf"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        QTemporaryDir dir;
        const QString tab = dir.filePath(QStringLiteral("f.tab")), dat = dir.filePath(QStringLiteral("f.dat"));
        GisSession s;
        s.Do(QStringLiteral("Create Table F (V Float) File %1").arg(Q(tab)));
        s.Do(QStringLiteral("Insert Into F (V) Values (1.5)"));
        s.Do(QStringLiteral("Commit Table F"));
        s.Do(QStringLiteral("Close Table F"));
        QByteArray bytes = ReadAll(dat);
        const int at = int(bytes.size()) - 1 - 8; // the record's one value, before the end mark
        for (int k = 0; k < 8; ++k)
            bytes[at + k] = char((c.bits >> (8 * k)) & 0xff);
        WriteBytes(dat, bytes);
        EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Open Table %1").arg(Q(tab))); }),
                  (QStringLiteral("Значение «%1» нельзя записать в колонку V типа Float (файл %2, запись 1).")
                       .arg(QLatin1String(c.shown), dat))
                      .toStdString());
        EXPECT_EQ(s.FindTable(QStringLiteral("F")), nullptr);
    }
}

// Read by threads a few records at a time (a layer's points), a value no column keeps is refused
// as a read in one pass refuses it: by the record that holds it, the table left unopened; the
// points of a table whose values all fit come back at their places, with their symbols.
TEST(ValueGateComputed, ATableReadByThreadsRefusesTheRecordThatHoldsTheValue) {
    const GisTabCommitSizes saved = GisTabCommit.threading;
    struct Restore {
        const GisTabCommitSizes& saved;
        ~Restore() { GisTabCommit.threading = saved; }
    } restore{saved};
    for (const int from : {1, GisTabCommitSizes{}.reads}) {
        SCOPED_TRACE(from == 1 ? "by threads" : "in one pass");
        GisTabCommit.threading.reads = from;
        GisTabCommit.threading.readChunk = 2;
        GisTabCommit.threading.helpers = 16;
        QTemporaryDir dir;
        const QString tab = dir.filePath(QStringLiteral("p.tab")), dat = dir.filePath(QStringLiteral("p.dat"));
        GisSession s;
        s.Do(QStringLiteral("Create Table P (V Float, N Char(10)) File %1").arg(Q(tab)));
        s.Do(QStringLiteral("Create Map For P CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
        for (int k = 1; k <= 7; ++k)
            s.Do(QStringLiteral("Insert Into P (V, N, Obj) Values (%1.5, \"т%1\", CreatePoint(%1, %2))").arg(k).arg(k * 2));
        s.Do(QStringLiteral("Commit Table P"));
        s.Do(QStringLiteral("Close Table P"));
        s.Do(QStringLiteral("Open Table %1").arg(Q(tab)));
        const GisTable* back = s.RequireTable(QStringLiteral("P"));
        ASSERT_EQ(back->RowCount(), 7);
        for (int k = 1; k <= 7; ++k) {
            EXPECT_EQ(back->Value(k, 0).ToFloat(), k + 0.5);
            EXPECT_EQ(back->Value(k, 1).s, QStringLiteral("т%1").arg(k));
            const GisObjectPtr o = back->Object(k);
            ASSERT_TRUE(o);
            EXPECT_EQ(o->type, GisObjectType::Point);
            ASSERT_EQ(o->parts.size(), 1);
            ASSERT_EQ(o->parts.at(0).size(), 1);
            EXPECT_EQ(o->parts.at(0).at(0).x, k);
            EXPECT_EQ(o->parts.at(0).at(0).y, k * 2);
            EXPECT_TRUE(o->symbol);
        }
        s.Do(QStringLiteral("Close Table P"));
        QByteArray bytes = ReadAll(dat);
        const int header = quint8(bytes[8]) | quint8(bytes[9]) << 8, record = quint8(bytes[10]) | quint8(bytes[11]) << 8;
        // The fifth record's V (after its deletion mark): a NaN.
        const int at = header + 4 * record + 1;
        for (int k = 0; k < 8; ++k)
            bytes[at + k] = char((0x7ff8000000000000ull >> (8 * k)) & 0xff);
        WriteBytes(dat, bytes);
        EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Open Table %1").arg(Q(tab))); }),
                  (QStringLiteral("Значение «NaN» нельзя записать в колонку V типа Float (файл %1, запись 5).").arg(dat))
                      .toStdString());
        EXPECT_EQ(s.FindTable(QStringLiteral("P")), nullptr);
    }
}

// A field of a .dat holding what is no value of its type is refused at the open, naming its bytes
// as the file holds them; the values the files write are read as before. The driver would read a
// Decimal that is no number as 0 or as the digits it begins with, a Logical byte other than 1 and 0
// (and "T", "F" that some writers put) as true.
TEST(ValueGateComputed, AFileFieldThatIsNoValueOfItsTypeIsRefusedByItsBytes) {
    const struct {
        const char* type;
        QByteArray bytes;  // the field's bytes
        const char* shown; // nullptr: read, as value
        const char* value;
    } cases[] = {
        {"Decimal(8,2)", "abc     ", "abc", nullptr},
        {"Decimal(8,2)", "   12abc", "12abc", nullptr},
        {"Decimal(8,2)", "  1.5.50", "1.5.50", nullptr},
        {"Decimal(8,2)", "       -", "-", nullptr},
        {"Decimal(8,2)", "   1e400", "1e400", nullptr},
        {"Decimal(8,2)", "  --1.50", "--1.50", nullptr},
        {"Decimal(8,2)", QByteArray("  1\x00" "2.50", 8), "1\\x002.50", nullptr},
        {"Decimal(8,2)", "  \xc0\xc1" "1.00", "\\xC0\\xC11.00", nullptr},
        {"Decimal(8,2)", "   12.50", nullptr, "12.5"},
        {"Decimal(8,2)", "  -12.50", nullptr, "-12.5"},
        {"Decimal(8,2)", "        ", nullptr, "0"},
        {"Logical", "X", "X", nullptr},
        {"Logical", " ", "\\x20", nullptr},
        {"Logical", "\x02", "\\x02", nullptr},
        {"Logical", "\xd4", "\\xD4", nullptr},
        {"Logical", "\x01", nullptr, "T"},
        {"Logical", QByteArray("\x00", 1), nullptr, "F"},
        {"Logical", "T", nullptr, "T"},
        {"Logical", "t", nullptr, "T"},
        {"Logical", "F", nullptr, "F"},
        {"Logical", "f", nullptr, "F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.bytes.toStdString());
        const bool logical = QLatin1String(c.type) == QLatin1String("Logical");
        QTemporaryDir dir;
        const QString tab = dir.filePath(QStringLiteral("f.tab")), dat = dir.filePath(QStringLiteral("f.dat"));
        GisSession s;
        s.Do(QStringLiteral("Create Table F (V %1) File %2").arg(QLatin1String(c.type), Q(tab)));
        s.Do(QStringLiteral("Insert Into F (V) Values (%1)").arg(logical ? QStringLiteral("\"T\"") : QStringLiteral("1.5")));
        s.Do(QStringLiteral("Commit Table F"));
        s.Do(QStringLiteral("Close Table F"));
        QByteArray bytes = ReadAll(dat);
        // The record's one value, before the end mark.
        const QByteArray stored = logical ? QByteArray("\x01") : QByteArray("    1.50");
        const int at = int(bytes.size() - 1 - stored.size());
        ASSERT_EQ(bytes.mid(at, stored.size()), stored);
        bytes.replace(at, stored.size(), c.bytes);
        WriteBytes(dat, bytes);
        if (!c.shown) {
            s.Do(QStringLiteral("Open Table %1").arg(Q(tab)));
            s.Do(QStringLiteral("Fetch First From F"));
            EXPECT_EQ(s.Eval(QStringLiteral("F.V")), QLatin1String(c.value));
            continue;
        }
        EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Open Table %1").arg(Q(tab))); }),
                  (QStringLiteral("Значение «%1» нельзя записать в колонку V типа %2 (файл %3, запись 1).")
                       .arg(QLatin1String(c.shown), QLatin1String(c.type), dat))
                      .toStdString());
        EXPECT_EQ(s.FindTable(QStringLiteral("F")), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueGate, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.what))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

} // namespace value_gate
