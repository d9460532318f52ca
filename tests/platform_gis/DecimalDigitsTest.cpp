// A Decimal column keeps its digits: the text a value is first stored as is the text every later
// copy of the row, commit, reopen and copy of the table stores, as the .dat holds it and as GDAL
// reads it back.

#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisValue.h"
#include "GisTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <charconv>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <string>
#include <vector>

// A namespace of its own: the sources of this program are compiled together.
namespace decimal_digits_test {

QString Q(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// The texts of column `column` in each live record of a .dat, spaces about them dropped.
std::vector<std::string> DatTexts(const QString& datPath, int column) {
    QFile f(datPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray dat = f.readAll();
    const auto le = [&](int at, int bytes) {
        quint32 v = 0;
        for (int k = bytes - 1; k >= 0; --k)
            v = v << 8 | static_cast<unsigned char>(dat.at(at + k));
        return int(v);
    };
    const int records = le(4, 4), headerLen = le(8, 2), recordLen = le(10, 2);
    int at = 1;
    for (int i = 0; i < column; ++i)
        at += static_cast<unsigned char>(dat.at(32 + 32 * i + 16));
    const int width = static_cast<unsigned char>(dat.at(32 + 32 * column + 16));
    std::vector<std::string> texts;
    for (int r = 0; r < records; ++r) {
        const qsizetype record = headerLen + qsizetype(r) * recordLen;
        if (dat.at(record) != ' ')
            continue;
        texts.push_back(dat.mid(record + at, width).trimmed().toStdString());
    }
    return texts;
}

// Column `column` of every feature as GDAL reads it.
std::vector<double> GdalValues(const QString& path, int column) {
    GDALAllRegister();
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetUniquePtr ds(GDALDataset::FromHandle(
        GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    std::vector<double> values;
    if (ds && ds->GetLayerCount() == 1)
        for (const auto& f : *ds->GetLayer(0))
            values.push_back(f->GetFieldAsDouble(column));
    return values;
}

double Parsed(const std::string& text) {
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

TEST(DecimalDigits, AStoredValueKeepsItsDigitsThroughCopiesCommitsAndReopens) {
    const struct {
        const char* name;
        const char* type;
        const char* literal;
        const char* stored; // the first write's text; null: the double cannot hold it, any text
    } cases[] = {
        {"16 digits", "Decimal(19,6)", "-4443652227.054031", "-4443652227.054031"},
        {"16 digits, positive", "Decimal(19,6)", "8443652227.999999", "8443652227.999999"},
        {"15 digits", "Decimal(19,6)", "123456789.123456", "123456789.123456"},
        {"negative below one", "Decimal(12,3)", "-0.125", "-0.125"},
        {"the most decimals", "Decimal(18,16)", "0.1234567890123456", "0.1234567890123456"},
        {"zero", "Decimal(10,2)", "0", "0.00"},
        {"negative rounding to zero", "Decimal(10,2)", "-0.001", "0.00"},
        {"more decimals than kept", "Decimal(12,2)", "12.3456", "12.35"},
        {"a half kept away from zero", "Decimal(8,2)", "-0.125", "-0.13"},
        {"more digits than a double holds", "Decimal(20,6)", "1234567890123.456789", nullptr},
        {"as wide as the column", "Decimal(5,2)", "-9.99", "-9.99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        GisSession s;
        const QString path = dir.filePath(QStringLiteral("Числа.tab"));
        s.Do(QStringLiteral("Create Table Nums (N Integer, D %1) File %2").arg(QLatin1String(c.type), Q(path)));
        s.Do(QStringLiteral("Insert Into Nums (N, D) Values (1, %1)").arg(QLatin1String(c.literal)));
        s.Do(QStringLiteral("Commit Table Nums"));
        const QString dat = dir.filePath(QStringLiteral("Числа.dat"));
        const std::vector<std::string> first = DatTexts(dat, 1);
        ASSERT_EQ(first.size(), 1u);
        if (c.stored) {
            EXPECT_EQ(first[0], c.stored);
        }
        const std::string kept = first[0];
        const auto expectKept = [&](const QString& table, size_t rows, const char* after) {
            SCOPED_TRACE(after);
            EXPECT_EQ(DatTexts(QString(table).replace(QStringLiteral(".tab"), QStringLiteral(".dat")), 1),
                      std::vector<std::string>(rows, kept));
            EXPECT_EQ(GdalValues(table, 1), std::vector<double>(rows, Parsed(kept)));
        };

        // A row copied from the stored one, appended by the commit.
        s.Do(QStringLiteral("Insert Into Nums (N, D) Select N + 1, D From Nums Where RowID = 1"));
        s.Do(QStringLiteral("Commit Table Nums"));
        expectKept(path, 2, "a copied row committed");

        // Reopened, a copy of a copy, and the stored rows rewritten in place by a change beside them.
        s.Do(QStringLiteral("Close Table Nums"));
        s.Do(QStringLiteral("Open Table %1 As Nums").arg(Q(path)));
        s.Do(QStringLiteral("Insert Into Nums (N, D) Select N + 2, D From Nums Where RowID = 2"));
        s.Do(QStringLiteral("Update Nums Set N = 10 Where RowID = 1"));
        s.Do(QStringLiteral("Commit Table Nums"));
        expectKept(path, 3, "reopened, copied and changed");

        // The whole table written anew elsewhere, and reopened from there.
        const QString copy = dir.filePath(QStringLiteral("Копия.tab"));
        s.Do(QStringLiteral("Commit Table Nums As %1").arg(Q(copy)));
        expectKept(copy, 3, "a copy of the table");
        s.Do(QStringLiteral("Close Table Nums"));
        s.Do(QStringLiteral("Open Table %1 As Nums").arg(Q(copy)));
        s.Do(QStringLiteral("Update Nums Set N = 20 Where RowID = 3"));
        s.Do(QStringLiteral("Commit Table Nums"));
        expectKept(copy, 3, "the copy reopened and committed");
    }
}

// A value wider than its Decimal column is refused, naming the value and the column, and nothing of
// it is stored: written, it would lose its first digits or its sign.
TEST(DecimalDigits, AValueWiderThanTheColumnIsRefused) {
    const struct {
        const char* type;
        const char* literal;
        const char* shown;
    } cases[] = {
        {"Decimal(8,2)", "100000", "100000"},
        {"Decimal(8,2)", "99999.996", "99999.996"},                // rounds up to 100000.00
        {"Decimal(20,6)", "9999999999999.999999", "10000000000000"}, // its double is 1e13
        {"Decimal(4,2)", "-0.5", "-0.5"},                           // "-0.50": no room for the sign
        {"Decimal(6,0)", "-1234567", "-1234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.literal);
        GisSession s;
        s.Do(QStringLiteral("Create Table Nums (N Integer, D %1)").arg(QLatin1String(c.type)));
        s.Do(QStringLiteral("Insert Into Nums (N, D) Values (1, 1)"));
        const std::string column = std::string("D типа ") + c.type;
        EXPECT_EQ(Refusal([&] { s.Do(QStringLiteral("Insert Into Nums (N, D) Values (2, %1)").arg(QLatin1String(c.literal))); }),
                  std::string("Значение «") + c.shown + "» нельзя записать в колонку " + column +
                      " (таблица Nums, запись 2).");
        EXPECT_NE(Refusal([&] { s.Do(QStringLiteral("Update Nums Set D = %1 Where RowID = 1").arg(QLatin1String(c.literal))); }),
                  "(no refusal)");
        EXPECT_EQ(s.Eval(QStringLiteral("TableInfo(Nums, 8)")), QStringLiteral("1"));
        s.Do(QStringLiteral("Fetch First From Nums"));
        EXPECT_EQ(s.Eval(QStringLiteral("Nums.D")), QStringLiteral("1"));
    }
}

// The rounding a Decimal column makes, against the exact decimal rounding of the double's own
// value: values whose product with the scale falls near a half, where rounding the product loses
// the side it lies on.
TEST(DecimalDigits, RoundingFollowsTheExactValue) {
    const struct {
        double v;
        int decimals;
        const char* exact; // the rounding as std::to_chars gives it from the exact value
    } cases[] = {
        {-4443652227.054031, 6, "-4443652227.054031"},
        {4443652227.0540305, 6, nullptr},
        {0.285, 2, "0.28"},  // 0.28499999999999998...
        {1.005, 2, "1.00"},  // 1.00499999999999989...
        {2.5, 0, "3"},       // a true half: away from zero
        {-2.5, 0, "-3"},
        {0.125, 2, "0.13"},
        {1e300, 6, nullptr}, // beyond the last place: as it is
        {-0.0, 2, "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " to " << c.decimals);
        const double r = GisRoundDecimal(c.v, c.decimals);
        char text[400];
        const auto made = std::to_chars(text, text + sizeof text, r, std::chars_format::fixed, c.decimals);
        const std::string written(text, made.ptr);
        if (c.exact) {
            EXPECT_EQ(written, c.exact);
        }
        // Read back from its text, the value rounds to itself.
        EXPECT_EQ(GisRoundDecimal(Parsed(written), c.decimals), r) << written;
        EXPECT_EQ(Parsed(written), r) << written;
    }
}

} // namespace decimal_digits_test
