// Texts recoded into a table's charset for its files: every character gets the bytes iconv gives it
// (a character the charset lacks becomes "?"), a text cut to its column's width in bytes.

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisFilesInternal.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <iconv.h>
#include <vector>

using GisFilesInternal::Recoder;

namespace {

const char* const kCharsets[] = {"ISO8859_1",       "ISO8859_2",        "ISO8859_5",     "ISO8859_7",
                                 "ISO8859_8",       "ISO8859_9",        "WindowsLatin1", "WindowsLatin2",
                                 "WindowsArabic",   "WindowsCyrillic",  "WindowsBalticRim", "WindowsGreek",
                                 "WindowsHebrew",   "WindowsTurkish",   "CodePage437",   "CodePage850",
                                 "CodePage852",     "CodePage855"};

// One character as iconv alone gives it in the charset: its bytes, or "?" when it has none.
QByteArray IconvOf(const QByteArray& encoding, const QString& c) {
    const iconv_t cd = iconv_open(encoding.constData(), "UTF-8");
    QByteArray in = c.toUtf8();
    char out[16];
    char* src = in.data();
    char* dst = out;
    size_t srcLeft = size_t(in.size()), dstLeft = sizeof out;
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1) && srcLeft == 0;
    iconv_close(cd);
    return ok ? QByteArray(out, dst - out) : QByteArrayLiteral("?");
}

QByteArray Into(Recoder& r, const QString& text, qsizetype width) {
    QByteArray out(width, '\0');
    out.resize(r.EncodeInto(text, out.data(), width));
    return out;
}

} // namespace

// Each character of the planes the charsets draw from, alone and among others, gets iconv's bytes.
TEST(Recoder, EveryCharacterGetsTheBytesIconvGivesIt) {
    std::vector<char16_t> units;
    for (char16_t u = 0x80; u < 0x3000; ++u)
        units.push_back(u);
    for (const char16_t u : {u'\u4E2D', u'\uFB01', u'\uFEFF', u'\uFFFD', u'\uFFFF'})
        units.push_back(u);
    for (const char* charset : kCharsets) {
        const QByteArray encoding = GisCharsetEncoding(QString::fromLatin1(charset)).toLatin1();
        Recoder r(QString::fromLatin1(encoding), false);
        for (const char16_t u : units) {
            if (QChar::isSurrogate(u))
                continue;
            const QString c(QChar{u});
            const QByteArray expected = IconvOf(encoding, c);
            ASSERT_EQ(r.Encode(c), expected) << charset << " U+" << std::hex << int(u);
            ASSERT_EQ(Into(r, c, 4), expected) << charset << " U+" << std::hex << int(u);
            // Between ASCII neighbours, as most texts hold them.
            ASSERT_EQ(r.Encode(QStringLiteral("a") + c + QStringLiteral("b")), "a" + expected + "b")
                << charset << " U+" << std::hex << int(u);
        }
    }
}

// Whole texts with their expected bytes, cut to a width: what the charset lacks is "?" wherever
// it stands, and a cut falls after as many bytes as the width, whatever follows it.
TEST(Recoder, TextsCutToTheirWidthHoldTheCharsetsBytes) {
    const struct {
        const char* charset;
        QString text;
        qsizetype width;
        QByteArray bytes;
    } cases[] = {
        {"WindowsCyrillic", QStringLiteral(""), 10, ""},
        {"WindowsCyrillic", QStringLiteral("Участок №5"), 254, "\xD3\xF7\xE0\xF1\xF2\xEE\xEA \xB9" "5"},
        {"WindowsCyrillic", QStringLiteral("Участок №5"), 3, "\xD3\xF7\xE0"},
        {"WindowsCyrillic", QStringLiteral("Ёж ё € –"), 20, "\xA8\xE6 \xB8 \x88 \x96"},
        // A character the charset lacks, before the cut and after it.
        {"WindowsCyrillic", QStringLiteral("Дом 中 Ω"), 20, "\xC4\xEE\xEC ? ?"},
        {"WindowsCyrillic", QStringLiteral("Дом中"), 3, "\xC4\xEE\xEC"},
        {"WindowsCyrillic", QStringLiteral("Д中ом"), 3, "\xC4?\xEE"},
        // A character outside the basic plane is one "?", as iconv leaves it.
        {"WindowsCyrillic", QStringLiteral("Я\U0001F600я"), 10, "\xDF?\xFF"},
        // Control characters are kept as they are.
        {"WindowsCyrillic", QStringLiteral("а\tб\x01в\x7F"), 10, "\xE0\t\xE1\x01\xE2\x7F"},
        {"ISO8859_5", QStringLiteral("Участок"), 10, "\xC3\xE7\xD0\xE1\xE2\xDE\xDA"},
        {"CodePage855", QStringLiteral("Дом"), 10, "\xA7\xD6\xD2"},
        {"WindowsLatin1", QStringLiteral("Café Ж"), 10, "Caf\xE9 ?"},
        {"WindowsGreek", QStringLiteral("Ωμέγα"), 10, "\xD9\xEC\xDD\xE3\xE1"},
    };
    for (const auto& c : cases) {
        Recoder r(GisCharsetEncoding(QString::fromLatin1(c.charset)), false);
        EXPECT_EQ(Into(r, c.text, c.width), c.bytes) << c.charset << " " << c.text.toStdString() << " " << c.width;
        if (c.width >= c.text.size() * 2) {
            EXPECT_EQ(r.Encode(c.text), c.bytes) << c.charset << " " << c.text.toStdString();
        }
    }
}
