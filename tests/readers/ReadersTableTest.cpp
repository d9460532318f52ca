// Every reader of outside files tells a file it cannot read in the user's words: the file, the
// place and the cause (a wrong encoding, a file cut short, a file beyond the reader's size limit,
// nesting beyond the parser's depth), the parser's English at most as a detail after it. One table
// over the plan, the zones, the extract (a file, or the entry of a ZIP archive the user opens), the
// import and the XML layer (a file as a tree or a stream, bytes already read), each through its own
// entry point. The import tells a document inside an archive by its entry and the archive, never by
// the temporary copy it reads.

#include "cadastre/BoundaryPlan.h"
#include "cadastre/ZonesFile.h"
#include "coords/Extract.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/xml/SafeXml.h"
#include "tables/CadastreImport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iconv.h>
#include <sys/stat.h>
#include <thread>
#include <zip.h>

namespace {

QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes in windows-1251, as an editor that saves in the system's code page leaves them.
QByteArray ToCp1251(const QByteArray& Utf8) {
    iconv_t cd = iconv_open("WINDOWS-1251", "UTF-8");
    QByteArray out(Utf8.size(), '\0');
    char* in = const_cast<char*>(Utf8.constData());
    size_t inLeft = size_t(Utf8.size()), outLeft = size_t(out.size());
    char* at = out.data();
    const size_t r = iconv(cd, &in, &inLeft, &at, &outLeft);
    iconv_close(cd);
    EXPECT_NE(r, size_t(-1));
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

int LineAt(const QByteArray& Bytes, qsizetype At) {
    return int(Bytes.left(At).count('\n')) + 1;
}

int FirstLineBeyondAscii(const QByteArray& Bytes) {
    for (qsizetype i = 0; i < Bytes.size(); ++i)
        if (uchar(Bytes[i]) >= 0x80)
            return LineAt(Bytes, i);
    return 0;
}

// The end of the root's start tag.
qsizetype RootOpened(const QByteArray& Doc) {
    qsizetype at = 0;
    while ((at = Doc.indexOf('<', at)) >= 0 && (Doc[at + 1] == '?' || Doc[at + 1] == '!'))
        ++at;
    return Doc.indexOf('>', at) + 1;
}

// Whether Message is Russian words around the file's name: quoted names, the encodings and the
// parser's own text after its label taken out, no Latin letter is left.
bool RussianAroundNames(QString Message, const QString& Path) {
    const qsizetype detail = Message.indexOf(QStringLiteral("Сообщение разборщика XML:"));
    if (detail >= 0)
        Message.truncate(detail);
    Message.remove(QDir::toNativeSeparators(Path));
    Message.remove(QRegularExpression(QStringLiteral("\"[^\"]*\"")));
    for (const char* allowed : {"XML", "UTF-8", "windows-1251", "encoding="})
        Message.remove(QLatin1String(allowed));
    return !Message.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))) &&
           Message.contains(QRegularExpression(QStringLiteral("^[А-Яа-яЁё]")));
}

// One reader: its sound document, how it reads a file (the refusal's message, empty when read) and
// the size limit it reads by.
struct TReader {
    const char* Name;
    QString Sound;
    // Limit: the one to read by.
    std::function<QString(const QString& Path, const SafeXml::TSizeLimit& Limit)> Read;
    // The reader's own.
    const SafeXml::TSizeLimit* Limit;
    // 0: the real limit.
    int LimitMb;
    const char* Advice;
    // The file the user opens for the document written (none: that file itself). An archive's
    // entry is named by the archive's name.
    std::function<QString(const QString& Xml)> Pack = nullptr;
    // Read whole into memory before it is parsed: no file size to refuse it by ahead, no stream.
    bool InMemory = false;
    // What names the document inside the archive, just before the archive's quoted name.
    QString Entry = {};
};

// A ZIP archive beside File holding it as its one entry, as the registry sends documents.
QString Zipped(const QString& File, const char* Entry = "document.xml") {
    const QString path = File + QStringLiteral(".zip");
    QFile::remove(path);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    if (!zip)
        return path;
    zip_source_t* source = zip_source_file(zip, QFile::encodeName(File).constData(), 0, -1);
    EXPECT_GE(zip_file_add(zip, Entry, source, ZIP_FL_ENC_UTF_8), 0);
    EXPECT_EQ(zip_close(zip), 0);
    return path;
}

// The same as a 7z archive.
QString SevenZipped(const QString& Xml) {
    const QString path = Xml + QStringLiteral(".7z");
    const QByteArray bytes = ReadAll(Xml);
    struct archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    EXPECT_EQ(archive_write_open_filename(a, QFile::encodeName(path).constData()), ARCHIVE_OK);
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "document.xml");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, bytes.size());
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(a, bytes.constData(), size_t(bytes.size())), la_ssize_t(bytes.size()));
    archive_entry_free(entry);
    EXPECT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
    return path;
}

template <class F> QString Refusal(F&& Read) {
    try {
        Read();
    } catch (const ETerravox& e) {
        return e.Message();
    }
    return {};
}

class ReadersTable : public ::testing::Test {
protected:
    void SetUp() override {
        importer.Options.LayerRoot = dir.filePath(QStringLiteral("layers"));
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        importer.BeginRun(1);
    }
    QString Write(const QString& Name, const QByteArray& Bytes) {
        const QString path = dir.filePath(Name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(Bytes);
        return path;
    }
    std::vector<TReader> Readers() {
        return {
            {"plan", QStringLiteral(PLAN_FIXTURE),
             [](const QString& P, const SafeXml::TSizeLimit& L) {
                 return Refusal([&] { TBoundaryPlan::Open(P, nullptr, {L}); });
             },
             &SafeXml::DefaultSizeLimit,
             1024, "Проверьте, что выбран нужный файл"},
            {"zones", QStringLiteral(READERS_FIXTURES "/zones02.xml"),
             [](const QString& P, const SafeXml::TSizeLimit& L) { return Refusal([&] { TZonesDocument::Open(P, L); }); }, &ZonesFileSizeLimit, 128,
             "Разделите зоны на несколько документов"},
            {"extract", QStringLiteral(EXTRACT_FIXTURE),
             [](const QString& P, const SafeXml::TSizeLimit& L) { return Refusal([&] { ReadExtractFile(P, L); }); }, &ExtractSizeLimit, 256,
             "Проверьте, что выбран файл кадастровой выписки"},
            {"extract in ZIP", QStringLiteral(EXTRACT_FIXTURE),
             [](const QString& P, const SafeXml::TSizeLimit& L) { return Refusal([&] { ReadExtractFile(P, L); }); }, &ExtractSizeLimit, 256,
             "Проверьте, что выбран файл кадастровой выписки", [](const QString& X) { return Zipped(X); }},
            {"import", QStringLiteral(IMPORT_FIXTURE),
             [this](const QString& P, const SafeXml::TSizeLimit& L) {
                 importer.Options.SizeLimit = L;
                 return importer.ImportFile(P).Error;
             }, &SafeXml::DefaultSizeLimit, 1024,
             "Проверьте, что выбран нужный файл"},
            {"import from ZIP", QStringLiteral(IMPORT_FIXTURE), ImportFromArchive(), &SafeXml::DefaultSizeLimit, 1024,
             "Проверьте, что выбран нужный файл", [](const QString& X) { return Zipped(X); }, false,
             QStringLiteral("\"document.xml\" из архива ")},
            {"import from 7z", QStringLiteral(IMPORT_FIXTURE), ImportFromArchive(), &SafeXml::DefaultSizeLimit, 1024,
             "Проверьте, что выбран нужный файл", SevenZipped, false, QStringLiteral("\"document.xml\" из архива ")},
            {"import from ZIP in ZIP", QStringLiteral(IMPORT_FIXTURE), ImportFromArchive(), &SafeXml::DefaultSizeLimit,
             1024, "Проверьте, что выбран нужный файл",
             [](const QString& X) { return Zipped(Zipped(X), "inner.zip"); }, false,
             QStringLiteral("\"document.xml\" из архива \"inner.zip\" из архива ")},
            {"layer tree", QStringLiteral(IMPORT_FIXTURE),
             [](const QString& P, const SafeXml::TSizeLimit& L) { return Refusal([&] { SafeXml::ParseFile(P, SafeXml::KeepBlanks, L); }); }, &SafeXml::DefaultSizeLimit, 1024,
             "Проверьте, что выбран нужный файл"},
            {"layer stream", QStringLiteral(IMPORT_FIXTURE),
             [](const QString& P, const SafeXml::TSizeLimit& L) {
                 return Refusal([&] {
                     SafeXml::TStream s(P, SafeXml::KeepBlanks, L);
                     while (s.Read()) {
                     }
                 });
             },
             &SafeXml::DefaultSizeLimit, 1024, "Проверьте, что выбран нужный файл"},
            // Bytes already read (an archive's entry), named by where they came from.
            {"layer tree from memory", QStringLiteral(IMPORT_FIXTURE),
             [](const QString& P, const SafeXml::TSizeLimit& L) {
                 return Refusal([&] { SafeXml::ParseMemory(ReadAll(P), P, SafeXml::KeepBlanks, nullptr, L); });
             },
             &SafeXml::DefaultSizeLimit, 1024, "Проверьте, что выбран нужный файл", {}, true},
        };
    }

    // The archive's item error; its own log line of the refused document says the same.
    std::function<QString(const QString&, const SafeXml::TSizeLimit&)> ImportFromArchive() {
        return [this](const QString& P, const SafeXml::TSizeLimit& L) {
            importer.Options.SizeLimit = L;
            QStringList log;
            importer.Log = [&](const QString& Line) { log << Line; };
            const QString error = importer.ImportFile(P).Error;
            importer.Log = nullptr;
            const QString count = QStringLiteral("Документов архива, не импортированных из-за ошибок: 1 из 1. ");
            if (!error.isEmpty()) {
                EXPECT_TRUE(error.startsWith(count)) << error.toStdString();
                EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: ") + error.mid(count.size())))
                    << log.join('\n').toStdString();
            }
            return error;
        };
    }

    QTemporaryDir dir;
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TCadastreImporter importer{session, program};
};

TEST_F(ReadersTable, EachRefusalNamesTheFileThePlaceAndTheCauseInRussian) {
    constexpr qint64 lowered = qint64(1) << 20;
    const struct {
        const char* Name;
        std::function<QByteArray(const QByteArray& Sound)> Make;
        // The cause's words; the line the fault lies on, from the bytes made (0: none told).
        QStringList Words;
        std::function<int(const QByteArray& Made)> Line;
        bool Lowered = false;
    } cases[] = {
        {"sound", [](const QByteArray& S) { return S; }, {}, {}},
        // Re-saved in the system's code page, its declaration still saying UTF-8.
        {"wrong encoding", ToCp1251, {QStringLiteral("нет в кодировке UTF-8"), QStringLiteral("Сохраните файл в кодировке UTF-8")},
         FirstLineBeyondAscii},
        // Cut two thirds in, inside a line.
        {"truncated",
         [](const QByteArray& S) {
             qsizetype at = S.size() * 2 / 3;
             while (S[at - 1] == '\n' || S[at - 1] == ' ')
                 --at;
             return S.left(at);
         },
         {QStringLiteral("файл обрывается"), QStringLiteral("до конца документа")},
         [](const QByteArray& M) { return LineAt(M, M.size()); }},
        // Blanks after the root: well-formed, one byte beyond the lowered limit.
        {"oversize", [&](const QByteArray& S) { return S + QByteArray(lowered + 1 - S.size(), '\n'); },
         {QStringLiteral("файл слишком велик (2 МБ) — допускается не больше 1 МБ")}, {}, true},
        // Nesting on a line of its own, just inside the root.
        {"too deep",
         [](const QByteArray& S) {
             const qsizetype at = RootOpened(S);
             return S.left(at) + "\n" + QByteArray("<a>").repeated(300) + QByteArray("</a>").repeated(300) + S.mid(at);
         },
         {QStringLiteral("вложенность элементов"), QStringLiteral("глубже 257 уровней")},
         [](const QByteArray& M) { return LineAt(M, M.indexOf("<a>")); }},
    };
    for (const TReader& reader : Readers()) {
        const QByteArray sound = ReadAll(reader.Sound);
        ASSERT_FALSE(sound.isEmpty()) << reader.Name;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(reader.Name) + " / " + c.Name);
            const QByteArray made = c.Make(sound);
            const QString xml =
                Write(QStringLiteral("%1 %2.xml").arg(QString::fromUtf8(reader.Name), QString::fromUtf8(c.Name)), made);
            const QString path = reader.Pack ? reader.Pack(xml) : xml;
            // Lowered: the reader's own advice, as its limit gives it.
            const SafeXml::TSizeLimit limit{c.Lowered ? lowered : reader.Limit->Bytes, reader.Limit->Advice};
            const QString told = reader.Read(path, limit);
            if (c.Words.isEmpty()) {
                EXPECT_TRUE(told.isEmpty()) << told.toStdString();
                continue;
            }
            if (told.isEmpty()) {
                ADD_FAILURE() << "read";
                continue;
            }
            // The archive by its name, with or without its folder, after the entry where it is named.
            const QString named =
                reader.Pack
                    ? QRegularExpression::escape(reader.Entry) +
                          QStringLiteral("\"(?:[^\"]*/)?%1\"").arg(QRegularExpression::escape(QFileInfo(path).fileName()))
                    : QStringLiteral("\"%1\"").arg(QRegularExpression::escape(QDir::toNativeSeparators(path)));
            EXPECT_TRUE(told.contains(QRegularExpression(named))) << told.toStdString();
            for (const QString& w : c.Words)
                EXPECT_TRUE(told.contains(w)) << w.toStdString() << " in: " << told.toStdString();
            if (c.Line) {
                EXPECT_TRUE(told.contains(QStringLiteral(" в строке %1 ").arg(c.Line(made))))
                    << c.Line(made) << " in: " << told.toStdString();
            }
            if (c.Lowered) {
                EXPECT_TRUE(told.contains(QString::fromUtf8(reader.Advice))) << told.toStdString();
            }
            EXPECT_TRUE(RussianAroundNames(told, path)) << told.toStdString();
        }
    }
}

// The real limits: a file beyond its reader's limit is refused by its size before any of it is
// read. Sparse files spend no disk.
TEST_F(ReadersTable, AFileBeyondItsReadersLimitIsRefusedBeforeItIsRead) {
    for (const TReader& reader : Readers()) {
        // An archive's entry is checked by its size against the same limit (the "oversize" row)
        // before it is unpacked, bytes in memory by theirs: packing or loading hundreds of
        // megabytes here would only cost time.
        if (reader.Pack || reader.InMemory)
            continue;
        SCOPED_TRACE(reader.Name);
        const QString path = dir.filePath(QStringLiteral("huge %1.xml").arg(QString::fromUtf8(reader.Name)));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ReadAll(reader.Sound).left(200));
        ASSERT_TRUE(f.resize((qint64(reader.LimitMb) << 20) + 1));
        f.close();
        const QString told = reader.Read(path, *reader.Limit);
        EXPECT_TRUE(told.contains(QStringLiteral("файл слишком велик (%1 МБ) — допускается не больше %2 МБ. %3")
                                      .arg(reader.LimitMb + 1)
                                      .arg(reader.LimitMb)
                                      .arg(QString::fromUtf8(reader.Advice))))
            << told.toStdString();
        QFile::remove(path);
    }
}

// A source whose size is not known ahead (a pipe) is refused as it streams past the limit, by
// the tree and by the stream alike; what it sent so far is dropped.
TEST_F(ReadersTable, ASourceGrowingPastTheLimitIsRefusedAsItStreams) {
    std::signal(SIGPIPE, SIG_IGN);
    for (const TReader& reader : Readers()) {
        if (!QByteArray(reader.Name).startsWith("layer") || reader.InMemory)
            continue;
        SCOPED_TRACE(reader.Name);
        const QString path = dir.filePath(QStringLiteral("pipe"));
        QFile::remove(path);
        ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Writes elements until the reader goes away.
        std::thread writer([path] {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return;
            out.write("<?xml version=\"1.0\"?>\n<r>\n");
            const QByteArray row = QByteArray("<a b=\"1\"/>\n").repeated(1000);
            for (int sent = 0; sent < 1000 && out.write(row) == row.size(); ++sent) {
            }
        });
        const QString told = reader.Read(path, {qint64(1) << 20, {}});
        writer.join();
        EXPECT_TRUE(told.contains(QStringLiteral("\"%1\" не прочитан: файл слишком велик — допускается не больше 1 МБ.")
                                      .arg(QDir::toNativeSeparators(path))))
            << told.toStdString();
    }
}

} // namespace
