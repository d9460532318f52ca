// The import's value readers at the very edge of what a column holds: the last value kept and the
// first one refused, for numbers, texts and point numbers, so that a bound moved by one shows.
#include "tables/CadastreImport.h"
#include "tables/CadastreValues.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tests/common/TempFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>

namespace {

// Names the document and the object of each value read below. The numbers test expects both at the
// head of a refusal, as in: Документ "edge.xml", участок 77:01:0001001:12.
const TCadastreWhere Where{QStringLiteral("edge.xml"), QStringLiteral("участок 77:01:0001001:12")};

// The refusal's text, or "" when the value was taken.
template <class TRead> QString RefusalOf(TRead&& Read) {
    // Only ECadastreValueRefused becomes a text. Another exception passes through and fails the
    // test, so it can't be mistaken for the refusal a case expects.
    try {
        Read();
    } catch (const ECadastreValueRefused& e) {
        return e.Message();
    }
    return {};
}

TEST(ImportEdges, NumbersAtTheEdgeOfWhatTheColumnKeeps) {
    // With MaxDecimals at -1 the decimals have no bound of their own: 12345678.9012345 is taken
    // with seven. Where there is a bound, the exponent is applied before counting: 1.234e1 is
    // 12.34 and has two decimals, 1.2345e1 is 12.345 and has three. Zeros ending a fraction count
    // neither as digits nor as decimals, so 12.3400 fits a bound of two.
    const struct {
        const char* Case;
        QString Text;
        int MaxDecimals;
        const char* Refused; // null: taken
    } cases[] = {
        {"15 significant digits", QStringLiteral("123456789012345"), -1, nullptr},
        {"16 significant digits", QStringLiteral("1234567890123456"), -1, "содержит более 15 значащих цифр"},
        {"15 digits around the separator", QStringLiteral("12345678.9012345"), -1, nullptr},
        {"16 digits around the separator", QStringLiteral("12345678.90123456"), -1, "содержит более 15 значащих цифр"},
        {"16 digits, the last zeros of a fraction", QStringLiteral("1234567.8901234500"), -1, nullptr},
        {"as many decimals as kept", QStringLiteral("12.34"), 2, nullptr},
        {"one decimal more than kept", QStringLiteral("12.345"), 2, "содержит более 2 знаков после запятой"},
        {"zeros beyond the decimals kept", QStringLiteral("12.3400"), 2, nullptr},
        {"an exponent leaving the decimals kept", QStringLiteral("1.234e1"), 2, nullptr},
        {"an exponent leaving one more", QStringLiteral("1.2345e1"), 2, "содержит более 2 знаков после запятой"},
        {"zero", QStringLiteral("0"), 2, nullptr},
        {"a negative zero", QStringLiteral("-0"), 2, nullptr},
        {"just below zero", QStringLiteral("-0.01"), 2, "отрицательно"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Made anew for each case, so a value left from the case before can't pass for this one's.
        std::optional<double> v;
        const QString refusal = RefusalOf([&] { v = CadastreNumberValue(Where, QStringLiteral("Площадь (Area)"), &c.Text, true, c.MaxDecimals); });
        if (!c.Refused) {
            EXPECT_EQ(refusal, QString());
            // An assertion that stops the test, since the next line dereferences the optional and
            // an empty one must not be read.
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(*v, c.Text.toDouble());
        } else {
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("Документ \"edge.xml\", участок 77:01:0001001:12: Площадь (Area) = \"%1\" ")
                                               .arg(c.Text)))
                << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.Refused))) << refusal.toStdString();
        }
    }
}

TEST(ImportEdges, TextsAtTheEdgeOfTheirColumnAndEncoding) {
    // The alphabet runs from U+0410 to U+044F, with Ё at U+0401 and ё at U+0451 standing apart.
    // U+040D and U+0450 lie in the gaps between, so a single range check from Ё to ё would wrongly
    // let both through. Among control characters, tab and line breaks are taken while U+007F and
    // U+0085 are refused; U+00A0, just past the upper controls, is taken.
    const struct {
        const char* Case;
        QString Text;
        const char* Refused; // null: taken
    } cases[] = {
        {"as long as the column", QString(30, QChar(0x0416)), nullptr},
        {"one character longer", QString(31, QChar(0x0416)), "длиной 31 символов не помещается в столбец шириной 30"},
        {"the first and last letters of the alphabet", QStringLiteral("АаЯяЁё"), nullptr},
        {"a letter just before the alphabet", QStringLiteral("№") + QChar(0x040D), "(U+040D)"},
        {"a letter just after the alphabet", QStringLiteral("а") + QChar(0x0450), "(U+0450)"},
        {"the signs the encoding has", QStringLiteral("«№ 5» — §1 €"), nullptr},
        {"a tab and line breaks", QStringLiteral("a\tb\r\nc"), nullptr},
        {"delete", QStringLiteral("a") + QChar(0x7F), "управляющий символ U+007F"},
        {"a control character of the upper half", QStringLiteral("a") + QChar(0x85), "управляющий символ U+0085"},
        {"the first character after those", QStringLiteral("a") + QChar(0xA0), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // The width of 30 given here is the one the first two cases are built around: 30 letters
        // fit, 31 do not.
        const QString refusal = RefusalOf([&] { CadastreTextValue(Where, QStringLiteral("НомерДок (Number)"), c.Text, 30); });
        if (!c.Refused)
            EXPECT_EQ(refusal, QString());
        else
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.Refused))) << refusal.toStdString();
    }
}

// The import of one document of the test's folder, beside a fresh session.
struct TImport {
    // The order of the members matters: each is built from those above it and destroyed before
    // them. The emulation and the importer hold on to a live session and program, and the folder
    // is removed last, after whatever worked in it.
    QTemporaryDir dir;
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer{session, program};
    QStringList log;
    TImport() {
        importer.Options.LayerRoot = dir.filePath(QStringLiteral("layers"));
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        // The lambda keeps a pointer to this object, so a TImport has to stay where it was made.
        importer.Log = [this](const QString& line) { log << line; };
        // The run begins once the options and the log are set, and comes before any ImportFile,
        // the same order ImportFirstPlan keeps.
        importer.BeginRun(1);
    }
};

// An archive inside an archive is a document too: a second one of the same name, which would take
// the first one's place, is an error of the archive, not a warning beside a success.
TEST(ImportEdges, ASecondInnerArchiveOfTheSameNameIsAnError) {
    TImport run;
    QTemporaryDir own;
    // Declared after the folder it points to, so it is undone first, while that folder still
    // exists.
    const TTempFolderAt at(own.path());
    const QString archive = QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/same-named-inner.zip");
    const TCadastreItemResult r = run.importer.ImportFile(archive);
    // One failed document is enough to make the whole archive not Ok, even though its other
    // documents are imported, as the last two checks show.
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.FailedDocuments, 1);
    const QString told = QStringLiteral("Элемент \"inner.zip\" из архива \"%1\" не распакован: в архиве уже есть элемент "
                                        "с таким именем.").arg(archive);
    // The list is searched for a whole line, so the prefix and the message must match exactly. The
    // result's error need only end with the message, which leaves room for text before it.
    EXPECT_TRUE(run.log.contains(QStringLiteral("ОШИБКА: ") + told)) << run.log.join('\n').toStdString();
    EXPECT_TRUE(r.Error.endsWith(told)) << r.Error.toStdString();
    // The archive's other documents, the first inner archive's included, are imported.
    EXPECT_TRUE(run.log.join('\n').contains(QStringLiteral("ОКС - 77:01:0001003:90"))) << run.log.join('\n').toStdString();
    EXPECT_TRUE(run.log.join('\n').contains(QStringLiteral("ЗУ - 47:20:0101001:64"))) << run.log.join('\n').toStdString();
}

// A point's number goes to a column 15 wide, whether the ordinate names it or, without a number of
// its own, its unit does: 15 characters are kept whole, 16 refuse the document naming the field,
// as does a character the column cannot keep.
TEST(ImportEdges, APointNumberOfTheColumnsWidthIsKeptAndOneLongerRefused) {
    QFile source(QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/kvzu07.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray good = source.readAll();
    // The fragment spans both the unit's SuNmb and the ordinate's NumGeopoint, so one replacement
    // can change either number or drop the second.
    const QByteArray from = "SuNmb=\"2\"><Spa5:Ordinate X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"15\"";
    // With no match the document would stay as it was and the cases expecting success would pass
    // untested; with several, more than one point would change.
    ASSERT_EQ(good.count(from), 1);
    // The unit's cases leave NumGeopoint out, because the unit's number is used only when the
    // ordinate has none. U+007F is a legal character in XML 1.0, so the document still parses and
    // the refusal comes from the import. The last case holds the space and the tilde, the two ends
    // of printable ASCII, in 15 characters.
    const struct {
        const char* Case;
        QByteArray To;
        const char* Refused; // null: imported
    } cases[] = {
        {"the ordinate's number, 15 long",
         "SuNmb=\"2\"><Spa5:Ordinate X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"12-0123456789-x\"", nullptr},
        {"the ordinate's number, 16 long",
         "SuNmb=\"2\"><Spa5:Ordinate X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"12-0123456789-xy\"",
         "Номер (NumGeopoint) длиной 16 символов не помещается в столбец шириной 15: \"12-0123456789-xy\""},
        {"the unit's number, 15 long",
         "SuNmb=\"000000000000002\"><Spa5:Ordinate X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\"", nullptr},
        {"the unit's number, 16 long",
         "SuNmb=\"0000000000000002\"><Spa5:Ordinate X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\"",
         "Номер (SuNmb) длиной 16 символов не помещается в столбец шириной 15: \"0000000000000002\""},
        {"the ordinate's number with a control character",
         "SuNmb=\"2\"><Spa5:Ordinate X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"12\x7f\"",
         "Номер (NumGeopoint) = \"12\x7f\" содержит символ U+007f"},
        {"the unit's number with a control character",
         "SuNmb=\"2\x7f\"><Spa5:Ordinate X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\"",
         "Номер (SuNmb) = \"2\x7f\" содержит символ U+007f"},
        {"the ordinate's number of printable characters, 15 long",
         "SuNmb=\"2\"><Spa5:Ordinate X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\" !~-0123456789#\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // A fresh session and layer folder for each case, so points written by one import can't
        // affect the next.
        TImport run;
        const QString path = run.dir.filePath(QStringLiteral("edge.xml"));
        QFile doc(path);
        ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
        // The replacement works on a copy, because replace changes the array it is called on and
        // each case must start from the unaltered document.
        doc.write(QByteArray(good).replace(from, c.To));
        // Closed before the import, so that buffered bytes are on disk when the file is read.
        doc.close();
        const TCadastreItemResult r = run.importer.ImportFile(path);
        if (!c.Refused) {
            EXPECT_TRUE(r.Ok) << r.Error.toStdString() << run.log.join('\n').toStdString();
        } else {
            EXPECT_FALSE(r.Ok);
            EXPECT_TRUE(r.Error.contains(QString::fromUtf8(c.Refused))) << r.Error.toStdString();
        }
    }
}

} // namespace
