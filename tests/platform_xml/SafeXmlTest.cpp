// The one parse of outside XML: every entry point refuses a declared DTD before it is used,
// reports the line and the parser's text of a fault, and reads good documents.

#include "platform/xml/CadastreDocument.h"
#include "platform/xml/SafeXml.h"

#include <gtest/gtest.h>

#include <libxml/parserInternals.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

QString SharedFixture(const QString& Name) {
    return qEnvironmentVariable("TERRAVOX_FIXTURES") + QStringLiteral("/") + Name;
}

QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads the whole document through one entry point of the layer.
using TEntry = std::function<void(const QString& Path, const QByteArray& Bytes)>;

struct TEntryCase {
    const char* Name;
    TEntry Read;
};

void StreamToEnd(SafeXml::TStream& S) {
    while (S.Read()) {
    }
}

const TEntryCase Entries[] = {
    {"ParseMemory", [](const QString&, const QByteArray& B) { SafeXml::ParseMemory(B, QStringLiteral("t.xml")); }},
    {"ParseFile", [](const QString& P, const QByteArray&) { SafeXml::ParseFile(P); }},
    {"StreamFile",
     [](const QString& P, const QByteArray&) {
         SafeXml::TStream s(P);
         StreamToEnd(s);
     }},
    {"StreamMemory",
     [](const QString&, const QByteArray& B) {
         SafeXml::TStream s(B, QStringLiteral("t.xml"));
         StreamToEnd(s);
     }},
    {"StreamEvents",
     [](const QString& P, const QByteArray&) {
         SafeXml::TStream s(P, SafeXml::TStream::TFromEvents());
         StreamToEnd(s);
     }},
    {"ScanFile",
     [](const QString& P, const QByteArray&) {
         xmlSAXHandler sax{};
         xmlSAXVersion(&sax, 2);
         SafeXml::ScanFile(P, sax, nullptr);
     }},
    {"ScanCadastreDocument",
     [](const QString&, const QByteArray& B) { ScanCadastreDocument({{}, B, QStringLiteral("t.xml")}); }},
};

class SafeXmlTest : public ::testing::Test {
protected:
    QString Write(const QByteArray& Bytes) {
        const QString path = FDir.filePath(QStringLiteral("t.xml"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
        return path;
    }
    QTemporaryDir FDir;
};

// An entity bomb, an external entity and a bare external DTD: none gets past its DOCTYPE.
TEST_F(SafeXmlTest, EveryEntryPointRefusesADeclaredDtd) {
    const QByteArray documents[] = {
        ReadAll(SharedFixture(QStringLiteral("xml/billion-laughs.xml"))),
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><r>&e;</r>",
        "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>",
    };
    ASSERT_GT(documents[0].size(), 500);
    // A comment or an instruction ahead of the DOCTYPE keeps the refusal the DTD's (the bomb
    // otherwise reaches the parser and is refused as an entity loop).
    const qsizetype doctype = documents[0].indexOf("<!DOCTYPE");
    ASSERT_GT(doctype, 0);
    const QByteArray commented = QByteArray(documents[0]).insert(doctype, "<!-- a note -->\n<?pi x?>\n");
    for (const QByteArray& bytes : {documents[0], documents[1], documents[2], commented}) {
        const QString path = Write(bytes);
        for (const TEntryCase& entry : Entries) {
            try {
                entry.Read(path, bytes);
                ADD_FAILURE() << entry.Name << ": " << bytes.left(60).toStdString();
            } catch (const SafeXml::EXmlError& e) {
                EXPECT_EQ(e.Kind(), SafeXml::EXmlError::Doctype) << entry.Name;
                EXPECT_TRUE(e.Message().contains(QStringLiteral("содержит объявления DTD, которые не допускаются")))
                    << entry.Name << ": " << e.Message().toStdString();
            }
        }
    }
}

// A fault names the line and gives the parser's own text after the Russian one.
TEST_F(SafeXmlTest, FaultsGiveTheLineAndTheParsersText) {
    const struct {
        const char* Xml;
        int Line;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<r>\n<a>\n</r>", 4},
        {"<?xml version=\"1.0\"?>\n<r>\n\n<a b=\"1\" b=\"2\"/></r>", 4},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.Xml);
        const QString path = Write(bytes);
        for (const TEntryCase& entry : Entries) {
            try {
                entry.Read(path, bytes);
                ADD_FAILURE() << entry.Name << ": " << c.Xml;
            } catch (const SafeXml::EXmlError& e) {
                EXPECT_EQ(e.Kind(), SafeXml::EXmlError::Malformed) << entry.Name;
                EXPECT_FALSE(e.ParserText().isEmpty()) << entry.Name;
                EXPECT_TRUE(e.Message().endsWith(QStringLiteral(": ") + e.ParserText())) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Ошибка разбора XML-документа"))) << entry.Name;
                if (c.Line > 0) {
                    EXPECT_EQ(e.Line(), c.Line) << entry.Name << ": " << c.Xml;
                    EXPECT_TRUE(e.Message().contains(QStringLiteral(" в строке %1: ").arg(c.Line)))
                        << e.Message().toStdString();
                }
            }
        }
    }
}

// A file that is no XML at all, or nests deeper than the parser goes, is told in Russian by every
// entry point, naming the file and the cause (never the parser's English or an option of its).
TEST_F(SafeXmlTest, SourcesThatAreNoXmlAreToldByTheirCause) {
    const auto nested = [](int Depth) {
        QByteArray x = "<?xml version=\"1.0\"?>\n";
        for (int i = 0; i < Depth; ++i)
            x += "<a>";
        for (int i = 0; i < Depth; ++i)
            x += "</a>";
        return x;
    };
    const QString empty = QStringLiteral(" пуст: в нем нет XML-документа.");
    const QString noElement = QStringLiteral(" не является XML-документом: в нем не найдено ни одного элемента XML.");
    const struct {
        const char* Name;
        QByteArray Bytes;
        QString Told; // after the file's name; empty: read
        SafeXml::EXmlError::TKind Kind = SafeXml::EXmlError::Malformed;
    } cases[] = {
        {"empty", "", empty},
        {"blanks", " \r\n\t ", empty},
        {"binary", QByteArray("\x00\x01\x02\xff\xfe\x89\x00\x00", 8), noElement},
        {"image", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16), noElement},
        {"text", "Выписка из ЕГРН", noElement},
        {"declaration only", "<?xml version=\"1.0\"?>\n", noElement},
        {"nested 257", nested(257), {}},
        {"nested 258", nested(258), QStringLiteral(" не прочитан: вложенность элементов в строке 2 глубже 257 уровней."),
         SafeXml::EXmlError::TooLarge},
    };
    for (const auto& c : cases) {
        const QString path = Write(c.Bytes);
        for (const TEntryCase& entry : Entries) {
            SCOPED_TRACE(std::string(c.Name) + " " + entry.Name);
            try {
                entry.Read(path, c.Bytes);
                EXPECT_TRUE(c.Told.isEmpty());
            } catch (const SafeXml::EXmlError& e) {
                EXPECT_EQ(e.Kind(), c.Kind);
                // The file by its path, or by the name its bytes were given.
                const QString origin = QByteArray(entry.Name).endsWith("Memory") || QByteArray(entry.Name) == "ParseMemory" ||
                                               QByteArray(entry.Name) == "ScanCadastreDocument"
                                           ? QStringLiteral("t.xml")
                                           : QDir::toNativeSeparators(path);
                EXPECT_TRUE(e.Message().endsWith(QStringLiteral("\"") + origin + QStringLiteral("\"") + c.Told))
                    << e.Message().toStdString();
                EXPECT_FALSE(c.Told.isEmpty()) << e.Message().toStdString();
                EXPECT_FALSE(e.Message().contains(QStringLiteral("XML_PARSE"))) << e.Message().toStdString();
            }
        }
    }
}

// The parser's size limits stay on (its "huge" option off): a long name or attribute value is
// refused by every entry point, a long text by the stream the import reads with; each refusal says
// which limit and is no lack of memory.
TEST_F(SafeXmlTest, SizeLimitsAreRefusedNamingTheLimit) {
    const QByteArray name(XML_MAX_NAME_LENGTH + 10, 'n');
    const QByteArray longText(XML_MAX_TEXT_LENGTH + 1000, 't');
    const struct {
        const char* Name;
        QByteArray Xml;
        bool StreamsOnly;
        QString Limit;
    } cases[] = {
        {"name", "<r>\n<" + name + "/></r>", false, QStringLiteral("имя элемента или атрибута в строке 2 длиннее 50000 знаков")},
        {"attribute", "<r a=\"" + longText + "\"/>", false, QStringLiteral("длиннее 10000000 байт")},
        {"text", "<r>\n<a>" + longText + "</a></r>", true, QStringLiteral("текст элемента в строке 2 длиннее 10000000 байт")},
    };
    for (const auto& c : cases) {
        const QString path = Write(c.Xml);
        for (const TEntryCase& entry : Entries) {
            const bool stream = QByteArray(entry.Name).startsWith("Stream");
            if (c.StreamsOnly && !stream)
                continue;
            try {
                entry.Read(path, c.Xml);
                ADD_FAILURE() << c.Name << " read by " << entry.Name;
            } catch (const SafeXml::EXmlError& e) {
                EXPECT_EQ(e.Kind(), SafeXml::EXmlError::TooLarge) << c.Name << " " << entry.Name;
                EXPECT_TRUE(e.Message().contains(c.Limit)) << c.Name << " " << entry.Name << ": " << e.Message().toStdString();
                EXPECT_FALSE(e.Message().contains(QStringLiteral("памяти"))) << e.Message().toStdString();
            }
        }
    }
}

// A file cut anywhere after its root opened ends before the document does, wherever the cut
// falls (in a name, an attribute, a reference, a comment, a CDATA section, a character of two
// bytes): every entry point says so, with the line it ends on, never as a fault of the markup or
// of the encoding.
TEST_F(SafeXmlTest, AFileCutAnywhereInsideItsRootIsToldAsEndingEarly) {
  // The second has tags' ends inside its comment and its CDATA section: a cut there is told by
  // where the parser stopped, not by the bytes left.
  for (const QByteArray& whole : {QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"1\">\n"
                             "  <Участок Номер=\"50:01:2\">Лесная &amp; Садовая</Участок>\n"
                             "  <!-- примечание --><t><![CDATA[x < y]]></t>\n"
                             "  <p x=\"&#1046;\"/>\n</r>"),
                                  QByteArray("<?xml version=\"1.0\"?>\n<r a=\"1\">\n"
                                             "  <!-- <b>см. ниже</b> -->\n  <t><![CDATA[<b>x</b>]]></t>\n</r>")}) {
    const qsizetype from = whole.indexOf("<r a=\"1\">") + 9, to = whole.size() - 1;
    for (qsizetype at = from; at <= to; ++at) {
        const QByteArray cut = whole.left(at);
        const QString path = Write(cut);
        // The parser counts the line it was on; a cut after a line's end leaves it on that line or
        // the next.
        const int line = int(cut.count('\n')) + 1;
        for (const TEntryCase& entry : Entries) {
            SCOPED_TRACE(std::string(entry.Name) + " cut at " + std::to_string(at) + ": " + cut.mid(from).toStdString());
            try {
                entry.Read(path, cut);
                ADD_FAILURE() << "read";
            } catch (const SafeXml::EXmlError& e) {
                EXPECT_EQ(e.Kind(), SafeXml::EXmlError::Truncated) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QStringLiteral(" не прочитан: файл обрывается в строке %1 до конца документа")
                                                     .arg(e.Line())))
                    << e.Message().toStdString();
                if (!cut.endsWith('\n')) {
                    EXPECT_EQ(e.Line(), line) << e.Message().toStdString();
                } else {
                    EXPECT_TRUE(e.Line() == line || e.Line() == line - 1) << e.Message().toStdString();
                }
            }
        }
    }
    // Whole, it reads.
    const QString path = Write(whole);
    for (const TEntryCase& entry : Entries)
        EXPECT_NO_THROW(entry.Read(path, whole)) << entry.Name;
  }
}

// Bytes the file's encoding has no character for are told as such, with the encoding the file
// must be in (the declared one, UTF-8 without a declaration) and what to do; an encoding the
// parser cannot read, by its name. The parser's text only follows.
TEST_F(SafeXmlTest, AWrongEncodingSaysWhichEncodingTheFileMustHave) {
    const QByteArray cp1251 = "\xC8\xE2\xE0\xED\xEE\xE2"; // "Иванов" in windows-1251
    const struct {
        const char* Name;
        QByteArray Xml;
        QString Says;
        int Line; // 0: not told
        const char* Proposes; // the encoding= the advice names: the other one than the file's
    } cases[] = {
        {"no declaration", "<?xml version=\"1.0\"?>\n<r>\n<a>" + cp1251 + "</a></r>",
         QStringLiteral("в строке 3 есть байты, которых нет в кодировке UTF-8, а файл должен быть записан в ней: другой "
                        "кодировки его заголовок XML не указывает. Сохраните файл в кодировке UTF-8"),
         3, "windows-1251"},
        {"no prolog", "<r>\n<a b=\"" + cp1251 + "\"/></r>", QStringLiteral("в строке 2 есть байты, которых нет в кодировке UTF-8"), 2, "windows-1251"},
        {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n\n<a>" + cp1251 + "</a></r>",
         QStringLiteral("в строке 4 есть байты, которых нет в кодировке UTF-8, а файл должен быть записан в ней: эта "
                        "кодировка указана в его заголовке XML."),
         4, "windows-1251"},
        // A byte-order mark ahead of the declaration: the declaration is still the file's.
        {"declared UTF-8 after a BOM", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n<a>" + cp1251 + "</a></r>",
         QStringLiteral("в строке 3 есть байты, которых нет в кодировке UTF-8, а файл должен быть записан в ней: эта "
                        "кодировка указана в его заголовке XML."),
         3, "windows-1251"},
        {"0x98 in windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<r>\n<a>" + cp1251 + "\x98</a></r>",
         QStringLiteral("есть байты, которых нет в кодировке windows-1251, а файл должен быть записан в ней: эта "
                        "кодировка указана в его заголовке XML."),
         0, "UTF-8"},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"cp-42\"?>\n<r/>",
         QStringLiteral("кодировку \"cp-42\", указанную в заголовке XML в строке 1, прочитать нельзя"), 1, "UTF-8"},
        {"UTF-16 declared over UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<r/>",
         QStringLiteral("кодировку \"UTF-16\", указанную в заголовке XML в строке 1, прочитать нельзя"), 1, "UTF-8"},
    };
    for (const auto& c : cases) {
        const QString path = Write(c.Xml);
        for (const TEntryCase& entry : Entries) {
            SCOPED_TRACE(std::string(c.Name) + " " + entry.Name);
            try {
                entry.Read(path, c.Xml);
                ADD_FAILURE() << "read";
            } catch (const SafeXml::EXmlError& e) {
                EXPECT_EQ(e.Kind(), SafeXml::EXmlError::Encoding) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QStringLiteral("\" не прочитан: "))) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(c.Says)) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QStringLiteral("encoding=\"%1\")").arg(QLatin1String(c.Proposes))))
                    << e.Message().toStdString();
                if (c.Line > 0) {
                    EXPECT_EQ(e.Line(), c.Line);
                }
                // The parser's English never stands as the cause.
                const qsizetype english = e.Message().indexOf(QStringLiteral("Сообщение разборщика XML: "));
                EXPECT_TRUE(english < 0 || english > e.Message().indexOf(c.Says)) << e.Message().toStdString();
            }
        }
    }
}

// A fault of the markup says its cause in Russian before the parser's text.
TEST_F(SafeXmlTest, AFaultOfTheMarkupSaysItsCause) {
    const struct {
        QByteArray Xml;
        const char* Cause;
    } cases[] = {
        {"<r>\n<a></b></r>", "закрывающий тег не соответствует открытому элементу"},
        {"<r>\n<a>&#1;</a></r>", "неверная ссылка на символ (знак \"&\" вне ссылки записывается как \"&amp;\")"},
        // A fault far from the file's end, with no tag ending in the bytes the parser has read after
        // it: the file does not end there.
        {"<r>\n<a>\x01" + QByteArray(20000, 'x') + "</a></r>", "недопустимый в XML символ"},
        {"<r>\n<a b=\"1\" b=\"2\"/></r>", "атрибут указан у элемента дважды"},
        {"<r>\n<a>Рога & копыта</a></r>", "неверная ссылка на символ (знак \"&\" вне ссылки записывается как \"&amp;\")"},
        {"<r>\n<a b=1/></r>", "неверно записано значение атрибута"},
        {"<r/>\n<r/>", "после конца документа есть лишнее содержимое"},
        // Elements named in Cyrillic are elements too: the file is XML with something after its end.
        {"<Корень/>\n<Корень/>", "после конца документа есть лишнее содержимое"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes(c.Xml);
        const QString path = Write(bytes);
        for (const TEntryCase& entry : Entries) {
            SCOPED_TRACE(c.Xml.left(40).toStdString() + " " + entry.Name);
            try {
                entry.Read(path, bytes);
                ADD_FAILURE() << "read";
            } catch (const SafeXml::EXmlError& e) {
                EXPECT_EQ(e.Kind(), SafeXml::EXmlError::Malformed);
                EXPECT_TRUE(e.Message().contains(QStringLiteral(" в строке 2: ") + QString::fromUtf8(c.Cause) +
                                                 QStringLiteral(". Сообщение разборщика XML: ") + e.ParserText()))
                    << e.Message().toStdString();
            }
        }
    }
}

// A plan that declares the Windows Cyrillic code page under any of its names is looked at before it
// is read: UTF-8 text in it would be read as other letters, and 0x98 is no character of it.
TEST_F(SafeXmlTest, AFileNotInTheCodePageItDeclaresIsRefusedByItsLine) {
    const QByteArray utf8 = "Иванов", cp1251 = "\xC8\xE2\xE0\xED\xEE\xE2";
    const auto plan = [](const char* Encoding, const QByteArray& Text) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(Encoding) + "\"?>\n<r>\n<a/>\n<b>" + Text + "</b>\n</r>";
    };
    const struct {
        const char* Name;
        QByteArray Xml;
        QString Told; // after the file's name; empty: accepted
    } cases[] = {
        {"UTF-8 text, windows-1251", plan("windows-1251", utf8),
         QStringLiteral(" не прочитан: в строке 4 текст записан в кодировке UTF-8, а в заголовке XML указана кодировка "
                        "windows-1251; прочитанный так, он был бы искажен. Укажите в заголовке encoding=\"UTF-8\" или "
                        "сохраните файл в кодировке windows-1251.")},
        {"UTF-8 text, cp1251", plan("cp1251", utf8),
         QStringLiteral(" не прочитан: в строке 4 текст записан в кодировке UTF-8, а в заголовке XML указана кодировка cp1251;")},
        {"UTF-8 text, x-cp1251", plan("x-cp1251", utf8),
         QStringLiteral(" не прочитан: в строке 4 текст записан в кодировке UTF-8, а в заголовке XML указана кодировка x-cp1251;")},
        {"UTF-8 text, Windows-1251 in capitals", plan("Windows-1251", utf8),
         QStringLiteral(" не прочитан: в строке 4 текст записан в кодировке UTF-8, а в заголовке XML указана кодировка windows-1251;")},
        {"0x98, windows-1251", plan("windows-1251", cp1251 + "\x98"),
         QStringLiteral(" не прочитан: в строке 4 есть байт 0x98, которого нет в кодировке windows-1251, указанной в "
                        "заголовке XML.")},
        {"0x98, cp1251", plan("cp1251", "\x98" + cp1251),
         QStringLiteral(" не прочитан: в строке 4 есть байт 0x98, которого нет в кодировке cp1251,")},
        {"windows-1251 text, windows-1251", plan("windows-1251", cp1251), {}},
        {"windows-1251 text, cp1251", plan("cp1251", cp1251), {}},
        {"UTF-8 text, UTF-8", plan("UTF-8", utf8), {}},
        {"UTF-8 text, no encoding", "<?xml version=\"1.0\"?>\n<r>" + utf8 + "</r>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = Write(c.Xml);
        try {
            SafeXml::CheckDeclaredEncoding(path);
            EXPECT_TRUE(c.Told.isEmpty()) << "accepted";
        } catch (const SafeXml::EXmlError& e) {
            EXPECT_EQ(e.Kind(), SafeXml::EXmlError::Encoding);
            EXPECT_EQ(e.Line(), 4);
            EXPECT_FALSE(c.Told.isEmpty()) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Документ \"%1\"%2").arg(QDir::toNativeSeparators(path), c.Told)))
                << e.Message().toStdString();
        }
    }
}

// A file beyond the reader's limit is refused by its size, naming the limit and what to do; bytes
// in memory alike.
TEST_F(SafeXmlTest, AFileBeyondTheLimitIsRefusedByItsSize) {
    const SafeXml::TSizeLimit limit{100, QStringLiteral("Возьмите файл поменьше.")};
    const QByteArray fits = "<r>" + QByteArray(93, ' ') + "</r>";
    const QByteArray over = fits + " ";
    ASSERT_EQ(fits.size(), 100);
    const struct {
        const char* Name;
        std::function<void(const QString&, const QByteArray&)> Read;
    } entries[] = {
        {"ParseFile", [&](const QString& P, const QByteArray&) { SafeXml::ParseFile(P, SafeXml::KeepBlanks, limit); }},
        {"ParseMemory", [&](const QString&, const QByteArray& B) { SafeXml::ParseMemory(B, QStringLiteral("t.xml"), SafeXml::KeepBlanks, nullptr, limit); }},
        {"StreamFile", [&](const QString& P, const QByteArray&) { SafeXml::TStream s(P, SafeXml::KeepBlanks, limit); StreamToEnd(s); }},
        {"StreamMemory", [&](const QString&, const QByteArray& B) { SafeXml::TStream s(B, QStringLiteral("t.xml"), limit); StreamToEnd(s); }},
        {"StreamEvents", [&](const QString& P, const QByteArray&) { SafeXml::TStream s(P, SafeXml::TStream::TFromEvents(), limit); StreamToEnd(s); }},
        {"ScanFile", [&](const QString& P, const QByteArray&) { xmlSAXHandler sax{}; xmlSAXVersion(&sax, 2); SafeXml::ScanFile(P, sax, nullptr, limit); }},
        {"ScanMemory", [&](const QString&, const QByteArray& B) { xmlSAXHandler sax{}; xmlSAXVersion(&sax, 2); SafeXml::ScanMemory(B, QStringLiteral("t.xml"), sax, nullptr, limit); }},
        {"ScanCadastreDocument", [&](const QString& P, const QByteArray&) { ScanCadastreDocument({P, {}, {}, limit}); }},
        {"CheckDeclaredEncoding", [&](const QString& P, const QByteArray&) { SafeXml::CheckDeclaredEncoding(P, limit); }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.Name);
        const QString fitting = Write(fits);
        EXPECT_NO_THROW(entry.Read(fitting, fits));
        const QString path = Write(over);
        try {
            entry.Read(path, over);
            ADD_FAILURE() << "read";
        } catch (const SafeXml::EXmlError& e) {
            EXPECT_EQ(e.Kind(), SafeXml::EXmlError::TooLarge);
            const QString origin = QByteArray(entry.Name).endsWith("Memory") ? QStringLiteral("t.xml") : QDir::toNativeSeparators(path);
            EXPECT_EQ(e.Message(), QStringLiteral("Документ \"%1\" не прочитан: файл слишком велик (101 байт) — "
                                                  "допускается не больше 100 байт. Возьмите файл поменьше.")
                                       .arg(origin));
        }
    }
}

// A file is read as its bytes: a compressed one is no document (its unpacked size would pass by
// the size limit), by every entry point that reads files.
TEST_F(SafeXmlTest, ACompressedFileIsReadAsItsBytes) {
    // "<r>x</r>" compressed by gzip.
    const QByteArray gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xb3\x29\xb2\xab\xb0\xd1\x2f\xb2\x03\x00\x91\xd5"
                        "\xe1\x6e\x08\x00\x00\x00",
                        28);
    const QString path = Write(gz);
    for (const TEntryCase& entry : Entries) {
        if (!QByteArray(entry.Name).endsWith("File"))
            continue;
        EXPECT_THROW(entry.Read(path, gz), SafeXml::EXmlError) << entry.Name;
    }
}

TEST_F(SafeXmlTest, GoodDocumentsReadWithTheirTextAndBlanksAsAsked) {
    const QByteArray bytes = "<?xml version=\"1.0\"?>\n<r a=\"1 &amp; 2\">\n  <b>x&lt;y</b>\n</r>";
    const QString path = Write(bytes);
    const SafeXml::TDocPtr kept = SafeXml::ParseFile(path);
    const SafeXml::TDocPtr dropped = SafeXml::ParseMemory(bytes, QStringLiteral("t"), SafeXml::DropBlanks);
    xmlNode* root = xmlDocGetRootElement(dropped.get());
    EXPECT_EQ(SafeXml::Attr(root, "a"), QStringLiteral("1 & 2"));
    EXPECT_EQ(SafeXml::Text(SafeXml::Child(root, "b")), QStringLiteral("x<y"));
    EXPECT_EQ(root->children, SafeXml::FirstElement(root));
    EXPECT_NE(xmlDocGetRootElement(kept.get())->children, SafeXml::FirstElement(xmlDocGetRootElement(kept.get())));
    SafeXml::TStream s(path);
    ASSERT_TRUE(s.Root());
    EXPECT_EQ(s.Local(), QStringLiteral("r"));
    EXPECT_EQ(s.Attribute(QStringLiteral("a")), QStringLiteral("1 & 2"));

    // The stream drops blanks when asked, as the tree does: a subtree expanded from it is the
    // tree's, and the element copied without children keeps its attributes.
    SafeXml::TStream dropping(path, SafeXml::DropBlanks);
    ASSERT_TRUE(dropping.Root());
    SafeXml::TDocPtr copy(xmlNewDoc(BAD_CAST "1.0"));
    xmlNode* shallow = dropping.CopyElement(copy.get());
    xmlDocSetRootElement(copy.get(), shallow);
    EXPECT_EQ(shallow->children, nullptr);
    EXPECT_EQ(SafeXml::Attr(shallow, "a"), QStringLiteral("1 & 2"));
    xmlNode* expanded = dropping.Expand();
    ASSERT_NE(expanded, nullptr);
    EXPECT_EQ(expanded->children, SafeXml::FirstElement(expanded));
    EXPECT_EQ(SafeXml::Text(SafeXml::Child(expanded, "b")), QStringLiteral("x<y"));
}

// An element's text and an attribute's value are read whole, whether one node or several hold them.
TEST_F(SafeXmlTest, TextsOfOneNodeAndOfSeveralReadAlike) {
    const QByteArray bytes = "<r a=\"1 &amp; 2\" b=\"\"><one>x</one><cdata><![CDATA[<y>]]></cdata>"
                             "<mixed>x<!--n-->y<![CDATA[z]]></mixed><deep>x<i>y</i></deep><empty/></r>";
    const SafeXml::TDocPtr doc = SafeXml::ParseMemory(bytes, QStringLiteral("t"));
    xmlNode* root = xmlDocGetRootElement(doc.get());
    const struct {
        const char* Child;
        const char* Text;
    } cases[] = {{"one", "x"}, {"cdata", "<y>"}, {"mixed", "xyz"}, {"deep", "xy"}, {"empty", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(SafeXml::Text(SafeXml::Child(root, c.Child)), QString::fromUtf8(c.Text)) << c.Child;
    EXPECT_EQ(SafeXml::Attr(root, "a"), QStringLiteral("1 & 2"));
    EXPECT_TRUE(SafeXml::Attr(root, "b").isEmpty());
    EXPECT_TRUE(SafeXml::HasAttr(root, "b"));
}

TEST_F(SafeXmlTest, AFileThatCannotBeOpenedIsAnInputOutputError) {
    const QString missing = FDir.filePath(QStringLiteral("missing.xml"));
    EXPECT_THROW(SafeXml::ParseFile(missing), EInOutError);
    EXPECT_THROW(SafeXml::TStream{missing}, EInOutError);
}

} // namespace
