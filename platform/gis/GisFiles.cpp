#include "GisFiles.h"

#include "GisFilesInternal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <QStringList>
#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <ogrsf_frmts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GisFilesInternal {

// ---------------------------------------------------------------------------------------------
// GDAL, charsets, files

namespace {

// Only the driver the files are written and read with: registering every driver costs a small
// document's import more than writing its tables.
void RegisterGdal() {
    static std::once_flag once;
    std::call_once(once, [] { RegisterOGRTAB(); });
}

} // namespace

GDALDriver* MapInfoDriver() {
    RegisterGdal();
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName("MapInfo File");
    if (!d)
        throw EGisRefused(QStringLiteral("Формат таблиц MapInfo недоступен."));
    return d;
}

namespace {

// The charsets of the GIS that GDAL's MapInfo driver also knows, with their iconv names.
const char* const kCharsets[][2] = {
    {"Neutral", ""},
    {"ISO8859_1", "ISO-8859-1"},
    {"ISO8859_2", "ISO-8859-2"},
    {"ISO8859_3", "ISO-8859-3"},
    {"ISO8859_4", "ISO-8859-4"},
    {"ISO8859_5", "ISO-8859-5"},
    {"ISO8859_6", "ISO-8859-6"},
    {"ISO8859_7", "ISO-8859-7"},
    {"ISO8859_8", "ISO-8859-8"},
    {"ISO8859_9", "ISO-8859-9"},
    {"WindowsLatin1", "CP1252"},
    {"WindowsLatin2", "CP1250"},
    {"WindowsArabic", "CP1256"},
    {"WindowsCyrillic", "CP1251"},
    {"WindowsBalticRim", "CP1257"},
    {"WindowsGreek", "CP1253"},
    {"WindowsHebrew", "CP1255"},
    {"WindowsTurkish", "CP1254"},
    {"CodePage437", "CP437"},
    {"CodePage850", "CP850"},
    {"CodePage852", "CP852"},
    {"CodePage855", "CP855"},
};

} // namespace

const unsigned char* SingleByteCharset(const QByteArray& encoding) {
    static std::mutex mutex;
    static std::map<QByteArray, std::unique_ptr<unsigned char[]>> known; // null: none
    const std::lock_guard lock(mutex);
    if (const auto it = known.find(encoding); it != known.end())
        return it->second.get();
    std::unique_ptr<unsigned char[]>& slot = known[encoding];
    const iconv_t none = reinterpret_cast<iconv_t>(-1);
    const iconv_t decode = iconv_open("UTF-8", encoding.constData());
    const iconv_t encode = iconv_open(encoding.constData(), "UTF-8");
    const auto close = [&] {
        if (decode != none)
            iconv_close(decode);
        if (encode != none)
            iconv_close(encode);
    };
    if (decode == none || encode == none) {
        close();
        return nullptr;
    }
    auto table = std::make_unique<unsigned char[]>(0x10000);
    bool single = true;
    for (int b = 0x80; b <= 0xFF && single; ++b) {
        char byte = char(b), utf8[8];
        char *in = &byte, *out = utf8;
        size_t inLeft = 1, outLeft = sizeof utf8;
        iconv(decode, nullptr, nullptr, nullptr, nullptr);
        if (iconv(decode, &in, &inLeft, &out, &outLeft) == size_t(-1)) {
            // A byte the charset leaves undefined is its own; one that starts a longer sequence
            // makes the charset no single-byte one.
            single = errno == EILSEQ;
            continue;
        }
        const QString c = QString::fromUtf8(utf8, qsizetype(out - utf8));
        if (c.size() != 1 || c.at(0).unicode() < 0x80 || c.at(0).isSurrogate())
            continue;
        // The byte iconv gives the character back (a character two bytes decode to has one).
        char back[8];
        in = utf8;
        inLeft = size_t(out - utf8);
        out = back;
        outLeft = sizeof back;
        iconv(encode, nullptr, nullptr, nullptr, nullptr);
        if (iconv(encode, &in, &inLeft, &out, &outLeft) != size_t(-1) && inLeft == 0 && out - back == 1 && back[0] != 0)
            table[c.at(0).unicode()] = static_cast<unsigned char>(back[0]);
    }
    close();
    if (single)
        slot = std::move(table);
    return slot.get();
}

QString CanonicalCharset(const QString& charset) {
    for (const auto& c : kCharsets)
        if (charset.compare(QLatin1String(c[0]), Qt::CaseInsensitive) == 0)
            return QLatin1String(c[0]);
    throw EGisRefused(QStringLiteral("Неизвестная кодировка %1.").arg(charset));
}

// Files written on Windows may differ in letter case from the path a statement gives.
QString ExistingFile(const QString& path) {
    const QFileInfo fi(path);
    if (fi.exists())
        return fi.isFile() ? fi.absoluteFilePath() : QString();
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return QString();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(e);
    return QString();
}

// The companion file of a table with another extension, in whatever case it is written.
QString Companion(const QString& path, const QString& ext) {
    const QFileInfo fi(path);
    return ExistingFile(fi.absoluteDir().absoluteFilePath(fi.completeBaseName() + QLatin1Char('.') + ext));
}

// Every file of a table: stem.tab, .dat, .map, .id, .ind in any letter case.
QStringList TableFiles(const QString& tabPath) {
    QStringList out;
    const QFileInfo fi(tabPath);
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return out;
    const QString stem = fi.completeBaseName();
    static const QStringList exts = {QStringLiteral("tab"), QStringLiteral("dat"), QStringLiteral("map"),
                                     QStringLiteral("id"), QStringLiteral("ind")};
    for (const QString& e : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QFileInfo ef(e);
        if (ef.completeBaseName().compare(stem, Qt::CaseInsensitive) == 0 &&
            exts.contains(ef.suffix(), Qt::CaseInsensitive))
            out << dir.absoluteFilePath(e);
    }
    return out;
}

QString WithSuffix(const QString& path, const char* suffix) {
    const QFileInfo fi(path);
    const QString abs = fi.absoluteFilePath();
    return fi.suffix().isEmpty() ? abs + QLatin1Char('.') + QLatin1String(suffix) : abs;
}

bool SamePath(const QString& a, const QString& b) {
    return QFileInfo(a).absoluteFilePath().compare(QFileInfo(b).absoluteFilePath(), Qt::CaseInsensitive) == 0;
}

[[noreturn]] void CannotWrite(const QString& path) {
    throw EGisRefused(QStringLiteral("Не удается записать файл %1.").arg(QDir::toNativeSeparators(path)));
}

[[noreturn]] void CannotWrite(const QString& path, int error) {
    if (error == 0)
        CannotWrite(path);
    throw EGisRefused(QStringLiteral("Не удается записать файл %1: %2.")
                          .arg(QDir::toNativeSeparators(path), SystemReason(error)));
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void Damaged(const QString& path) {
    throw EGisRefused(QStringLiteral("Файл %1 поврежден или не является таблицей MapInfo.")
                          .arg(QDir::toNativeSeparators(path)));
}

[[noreturn]] void NotFound(const QString& path) {
    throw EGisRefused(QStringLiteral("Файл %1 не найден.").arg(QDir::toNativeSeparators(path)));
}

// ---------------------------------------------------------------------------------------------
// Column types in the .tab and .mif headers

// "Char (20)", "Decimal(10,2)", "Integer Index 1" …; false for a type the engine does not keep.
namespace {

bool ParseTypeText(const QString& text, GisColumn& c) {
    // Tables are read on several threads; a pattern is reentrant, not shared between them.
    static thread_local const QRegularExpression re(
        QStringLiteral(R"(^\s*(\w+)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const QString t = m.captured(1).toLower();
    const int a = m.captured(2).toInt();
    const int b = m.captured(3).toInt();
    if (t == QLatin1String("char")) {
        c.type = GisColumnType::Char;
        c.width = a > 0 ? a : 254;
    } else if (t == QLatin1String("decimal")) {
        c.type = GisColumnType::Decimal;
        c.width = a;
        c.decimals = b;
    } else if (t == QLatin1String("integer")) {
        c.type = GisColumnType::Integer;
    } else if (t == QLatin1String("smallint")) {
        c.type = GisColumnType::SmallInt;
    } else if (t == QLatin1String("float") || t == QLatin1String("largeint")) {
        c.type = GisColumnType::Float;
    } else if (t == QLatin1String("date")) {
        c.type = GisColumnType::Date;
    } else if (t == QLatin1String("logical")) {
        c.type = GisColumnType::Logical;
    } else if (t == QLatin1String("time")) {
        c.type = GisColumnType::Char;
        c.width = 9;
    } else if (t == QLatin1String("datetime")) {
        c.type = GisColumnType::Char;
        c.width = 19;
    } else {
        return false;
    }
    return true;
}

} // namespace

QString TabTypeText(const GisColumn& c) {
    switch (c.type) {
    case GisColumnType::Char:
        return QStringLiteral("Char (%1)").arg(c.width);
    case GisColumnType::Decimal:
        return QStringLiteral("Decimal (%1,%2)").arg(c.width).arg(c.decimals);
    default:
        return c.TypeClause();
    }
}

namespace {

QString HeaderCharset(const QByteArray& bytes) {
    // Tables are read on several threads; a pattern is reentrant, not shared between them.
    static thread_local const QRegularExpression re(
        QStringLiteral(R"re((?:^|\n)\s*(?:!charset\s+(\w+)|Charset\s+"([^"]*)"))re"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(bytes.left(4096)));
    if (!m.hasMatch())
        return QStringLiteral("Neutral");
    return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
}

// The column list of a .tab file ("Fields n") or a .mif file ("Columns n"), read in the file's
} // namespace

// charset; GDAL reads the same files but hands every column over as one of its own types.
FileHeader ReadHeader(const QString& path, bool mif) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Damaged(path);
    QByteArray bytes = mif ? QByteArray() : f.read(std::min<qint64>(f.size(), 1 << 20));
    if (mif) {
        // The header ends at "Data"; the objects after it may be large.
        while (!f.atEnd()) {
            const QByteArray line = f.readLine(1 << 16);
            bytes += line;
            if (line.trimmed().compare("data", Qt::CaseInsensitive) == 0 || bytes.size() > (1 << 20))
                break;
        }
    }
    FileHeader h;
    h.charset = HeaderCharset(bytes);
    QString encoding;
    try {
        h.charset = CanonicalCharset(h.charset);
        encoding = GisCharsetEncoding(h.charset);
    } catch (const EGisRefused&) {
        h.charset = QStringLiteral("Neutral");
    }
    Recoder decode(encoding, true);
    const QStringList lines = decode.Decode(bytes).split(QLatin1Char('\n'));
    const QString countWord = mif ? QStringLiteral("columns") : QStringLiteral("fields");
    bool found = false;
    // Compiled once a thread (a pattern is reentrant, not shared between threads): one compiled
    // for each line cost more than the rest of the header.
    static thread_local const QRegularExpression blanks(QStringLiteral("\\s+")), blank(QStringLiteral("\\s"));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.contains(QLatin1String("\\IsSeamless"), Qt::CaseInsensitive) &&
            line.contains(QLatin1String("TRUE"), Qt::CaseInsensitive))
            h.seamless = true;
        if (mif && line.startsWith(QLatin1String("CoordSys"), Qt::CaseInsensitive))
            h.coordSys = line;
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (found || words.size() != 2 || words.at(0).toLower() != countWord)
            continue;
        bool ok = false;
        const int n = words.at(1).toInt(&ok);
        if (!ok || n < 0 || i + n >= lines.size())
            Damaged(path);
        for (int k = 1; k <= n; ++k) {
            const QString def = lines.at(i + k).trimmed();
            const int space = def.indexOf(blank);
            GisColumn c;
            if (space <= 0)
                Damaged(path);
            c.name = def.left(space);
            if (c.name.startsWith(QLatin1Char('"')) && c.name.endsWith(QLatin1Char('"')) && c.name.size() > 1)
                c.name = c.name.mid(1, c.name.size() - 2);
            if (!ParseTypeText(def.mid(space), c))
                Damaged(path);
            h.columns.push_back(c);
        }
        found = true;
        i += n;
    }
    if (!found && !mif)
        Damaged(path);
    return h;
}

namespace {
std::atomic<int> gHelpersInUse{0};
} // namespace

HelperThreads::HelperThreads(int wanted, bool beyondBudget) {
    if (beyondBudget) {
        FCount = std::max(0, wanted);
        gHelpersInUse.fetch_add(FCount, std::memory_order_relaxed);
        return;
    }
    const int set = GisTabCommit.threading.helpers;
    const int budget = set >= 0 ? set : std::max(1, int(std::thread::hardware_concurrency()) - 1);
    int inUse = gHelpersInUse.load(std::memory_order_relaxed);
    int take = 0;
    do
        take = std::max(0, std::min(wanted, budget - inUse));
    while (take > 0 && !gHelpersInUse.compare_exchange_weak(inUse, inUse + take, std::memory_order_relaxed));
    FCount = take;
}

HelperThreads::~HelperThreads() {
    if (FCount > 0)
        gHelpersInUse.fetch_sub(FCount, std::memory_order_relaxed);
}

} // namespace GisFilesInternal

using namespace GisFilesInternal;

namespace {
GisTabCommitSettings TabCommitFromEnvironment() {
    GisTabCommitSettings settings;
    if (qEnvironmentVariable("TERRAVOX_TAB_THREADS") == QLatin1String("0"))
        settings.threading = GisTabCommitOnOneThread;
    return settings;
}
} // namespace

GisTabCommitSettings GisTabCommit = TabCommitFromEnvironment();

// -------------------------------------------------------------------------------------------------
// Public API

QString GisCharsetEncoding(const QString& charset) {
    for (const auto& c : kCharsets)
        if (charset.compare(QLatin1String(c[0]), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(c[1]);
    throw EGisRefused(QStringLiteral("Неизвестная кодировка %1.").arg(charset));
}

bool GisIsValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 31)
        return false;
    if (!(name.at(0).isLetter() || name.at(0) == QLatin1Char('_')))
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
    return true;
}

QString GisTableNameFromPath(const QString& path) {
    QString name = QFileInfo(path).completeBaseName();
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            c = QLatin1Char('_');
    if (name.isEmpty() || name.at(0).isDigit())
        name.prepend(QLatin1Char('_'));
    return name.left(31);
}

// -------------------------------------------------------------------------------------------------
// What a table's files on disk are, so that a session never writes over what another saved

namespace {

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Each of the table's files by kind: its inode, size and time of last change, or "-" when it is
// not there. A file written since shows by another inode (written anew and renamed into place),
// size or time (edited in place). newest: the latest of the times.
QByteArray StatOfFiles(const QString& tab, timespec& newest) {
    QByteArray out;
    for (const char* ext : {"tab", "dat", "map", "id"}) {
        out += ext;
        out += ':';
        const QString file = Companion(tab, QLatin1String(ext));
        struct stat st {};
        if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0) {
            out += "-;";
            continue;
        }
        out += QByteArray::number(quint64(st.st_ino)) + ',' + QByteArray::number(qint64(st.st_size)) + ',' +
               QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) +
               ';';
        if (Later(st.st_mtim, newest))
            newest = st.st_mtim;
    }
    return out;
}

QByteArray DigestOfFiles(const QString& tab) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const char* ext : {"tab", "dat", "map", "id"}) {
        QFile f(Companion(tab, QLatin1String(ext)));
        if (f.open(QIODevice::ReadOnly))
            hash.addData(&f);
        hash.addData(QByteArrayView("\n"));
    }
    return hash.result().toHex();
}

// The files as they are now. A write in the same tick of the clock as the last one may leave the
// same time, so the state is taken once the clock has passed the files' times: any later write then
// leaves a later time. Where it does not pass them soon (times ahead of this machine's clock, as a
// shared folder's server may give), the files' bytes are part of the state too.
QByteArray DiskStateOf(const QString& tab) {
    for (int tries = 0;; ++tries) {
        timespec newest{};
        const QByteArray state = StatOfFiles(tab, newest);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (Later(now, newest))
            return state;
        if (tries == 100)
            return state + '#' + DigestOfFiles(tab);
        ::usleep(1000);
    }
}

bool SameOnDisk(const QByteArray& state, const QString& tab) {
    timespec newest{};
    const qsizetype hash = state.indexOf('#');
    if (StatOfFiles(tab, newest) != (hash < 0 ? state : state.first(hash)))
        return false;
    return hash < 0 || DigestOfFiles(tab) == state.mid(hash + 1);
}

// A write over the table's own files (tab) refuses when another program has written them since the
// table read or last wrote them. Files all gone (the table removed, or its folder away) hold nothing
// a write could overwrite. A table renamed since (Rename Table) is known by its files, which a
// rename keeps as they were.
void CheckNotWrittenByAnother(const GisTable& table, const QString& tab) {
    if (table.disk.path.isEmpty() || SameOnDisk(table.disk.files, tab) || !GisTableFilesExist(tab))
        return;
    throw EGisRefused(QStringLiteral("Таблица %1 изменена другим сеансом или программой после того, как была "
                                     "открыта здесь (файл %2). Изменения не сохранены, чтобы не затереть "
                                     "сохраненное там. Закройте таблицу, откройте ее снова и повторите изменения.")
                          .arg(table.name, QDir::toNativeSeparators(tab)));
}

// A table created but not written yet finds no files in its place; another program made them.
void CheckPlaceStillFree(const GisTable& table, const QString& tab) {
    if (GisTableFilesExist(tab))
        throw EGisRefused(QStringLiteral("Таблица %1 не сохранена: файл %2 создан другим сеансом или программой "
                                         "после того, как таблица была создана здесь. Сохраните ее в другой файл "
                                         "(Commit Table … As) или закройте и откройте созданную там.")
                              .arg(table.name, QDir::toNativeSeparators(tab)));
}

// Runs a write of the table's own files, and remembers them as it left them: written whole, or as
// a failed write left them (the old files, or the new ones for the next open to put in place).
void WriteOwnFiles(const GisTable& table, const QString& tab, const std::function<void()>& write) {
    try {
        write();
    } catch (...) {
        // Files all gone (a folder away) tell nothing: what was known of them stays.
        if (GisTableFilesExist(tab))
            table.disk = {tab, DiskStateOf(tab)};
        throw;
    }
    table.disk = {tab, DiskStateOf(tab)};
}

} // namespace

namespace {
// A TAB table's files read while no write holds them, open (held by open) or read ahead (none).
std::unique_ptr<GisTable> ReadTabHeld(const QString& path, const QString& name,
                                      std::shared_ptr<GisTableFilesLock> open) {
    const QString tabPath = WithSuffix(path, "tab");
    std::unique_ptr<GisTable> table;
    QByteArray state;
    {
        // A commit cut short is settled with the files held for a write; no write is under way
        // while they are held for a read, so what such a commit left is known there.
        std::optional<FilesHeld> held;
        held.emplace(tabPath, open, FilesHeld::Kind::Read, name);
        if (CommitLeftBeside(tabPath)) {
            held.reset();
            held.emplace(tabPath, open, FilesHeld::Kind::Settle, name);
            RecoverTabCommit(tabPath);
        }
        // Taken before the rows are read: a write while they are, or after, shows at the next commit.
        state = DiskStateOf(tabPath);
        table = ReadTable(path, name);
    }
    if (!table->filePath.isEmpty())
        table->disk = {WithSuffix(table->filePath, "tab"), state};
    table->openLock = std::move(open);
    return table;
}
} // namespace

std::unique_ptr<GisTable> GisReadTableFile(const QString& path, const QString& name) {
    if (QFileInfo(path).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0)
        return ReadTable(path, name);
    // Held before the files are read, so that no replace or removal elsewhere takes them from under
    // the open table.
    return ReadTabHeld(path, name, HoldTableOpen(WithSuffix(path, "tab"), name));
}

std::unique_ptr<GisTable> GisReadTableFileAhead(const QString& path) {
    if (QFileInfo(path).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0)
        return nullptr;
    return ReadTabHeld(path, GisTableNameFromPath(path), nullptr);
}

bool GisHoldTableReadAhead(GisTable& table, const QString& path, const QString& name) {
    if (table.IsView() || table.filePath.isEmpty() || table.disk.path.isEmpty())
        return false;
    const QString tab = WithSuffix(table.filePath, "tab");
    std::shared_ptr<GisTableFilesLock> open = HoldTableOpen(tab, name);
    {
        // No write under way while the files are compared with those read.
        const FilesHeld held(tab, open, FilesHeld::Kind::Read, name);
        if (CommitLeftBeside(tab) || !GisTableFilesUnchanged(table))
            return false;
    }
    table.openLock = std::move(open);
    table.name = name;
    // Named as the read of the Open Table would name it.
    table.filePath = path;
    table.disk.path = WithSuffix(path, "tab");
    return true;
}

namespace {
// A read of a table's values (and what else read takes) under the files' lock, with no hold of the
// table open.
std::unique_ptr<GisTable> ReadHeld(const QString& path, const QString& name,
                                   std::unique_ptr<GisTable> (*read)(const QString&, const QString&)) {
    if (QFileInfo(path).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0)
        return read(path, name);
    const QString tabPath = WithSuffix(path, "tab");
    std::optional<FilesHeld> held;
    held.emplace(tabPath, nullptr, FilesHeld::Kind::Read, name);
    if (CommitLeftBeside(tabPath)) {
        held.reset();
        held.emplace(tabPath, nullptr, FilesHeld::Kind::Settle, name);
    }
    // Taken before the rows are read: a write while they are, or after, shows as another state.
    const QByteArray state = DiskStateOf(tabPath);
    std::unique_ptr<GisTable> table = read(path, name);
    table->disk = {tabPath, state};
    return table;
}
} // namespace

bool GisTableFilesUnchanged(const GisTable& table) {
    return !table.disk.path.isEmpty() && SameOnDisk(table.disk.files, table.disk.path);
}

std::unique_ptr<GisTable> GisReadTableValues(const QString& path, const QString& name) {
    return ReadHeld(path, name, &ReadTableValues);
}

std::unique_ptr<GisTable> GisReadTablePoints(const QString& path, const QString& name) {
    return ReadHeld(path, name, &ReadTablePoints);
}

void GisWriteTabFile(const GisTable& table, const QString& path, const GisTabWriteOptions& options) {
    const QString tab = WithSuffix(path, "tab");
    // The table's own files, written over with what it holds.
    if (!table.IsView() && !table.filePath.isEmpty() && SamePath(WithSuffix(table.filePath, "tab"), tab)) {
        const FilesHeld held(tab, table.Base()->openLock, FilesHeld::Kind::Own, table.name);
        CheckNotWrittenByAnother(table, tab);
        WriteOwnFiles(table, tab, [&] { WriteTab(table, path, options); });
        return;
    }
    // Files the table takes the place of: a copy elsewhere leaves what is known of its own files;
    // a table without files knows these from now on.
    const FilesHeld held(tab, nullptr, FilesHeld::Kind::Replace, GisTableNameFromPath(tab));
    if (table.IsView() || !table.filePath.isEmpty())
        return WriteTab(table, path, options);
    WriteOwnFiles(table, tab, [&] { WriteTab(table, path, options); });
}

void GisCommitTabFile(const GisTable& table) {
    const QString tab = WithSuffix(table.filePath, "tab");
    const FilesHeld held(tab, table.openLock, FilesHeld::Kind::Own, table.name);
    CheckNotWrittenByAnother(table, tab);
    WriteOwnFiles(table, tab, [&] { CommitTab(table); });
}

void GisWriteNewTabFile(const GisTable& table) {
    const QString tab = WithSuffix(table.filePath, "tab");
    const FilesHeld held(tab, table.openLock, FilesHeld::Kind::Own, table.name);
    CheckPlaceStillFree(table, tab);
    WriteOwnFiles(table, tab, [&] { WriteNewTab(table); });
}

void GisCommitNewTabFile(const GisTable& table) {
    const QString tab = WithSuffix(table.filePath, "tab");
    const FilesHeld held(tab, table.openLock, FilesHeld::Kind::Own, table.name);
    CheckPlaceStillFree(table, tab);
    WriteOwnFiles(table, tab, [&] { CommitNewTab(table); });
}

void GisHoldTableOpen(GisTable& table) {
    if (table.IsView() || table.filePath.isEmpty())
        return;
    table.openLock.reset();
    table.openLock = HoldTableOpen(WithSuffix(table.filePath, "tab"), table.name);
}

void GisDropTableFiles(const GisTable& table) {
    const QString tab = WithSuffix(table.filePath, "tab");
    const FilesHeld held(tab, table.openLock, FilesHeld::Kind::Delete, table.name);
    RecoverTabCommit(tab);
    CheckNotWrittenByAnother(table, tab);
    // The .tab first: without it no reader takes what is left for a table.
    QStringList files = TableFiles(tab);
    std::stable_partition(files.begin(), files.end(), [](const QString& f) {
        return QFileInfo(f).suffix().compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0;
    });
    for (const QString& f : std::as_const(files)) {
        errno = 0;
        if (!QFile::remove(f) && QFileInfo::exists(f))
            CannotWrite(f, errno);
    }
}

void GisMoveTableFiles(GisTable& table, const QString& path, const std::function<void()>& move) {
    const QString tab = WithSuffix(table.filePath, "tab");
    {
        const FilesHeld held(tab, table.openLock, FilesHeld::Kind::Move, table.name);
        move();
    }
    // Open under the new name: the lock of the old one goes.
    table.openLock.reset();
    table.openLock = HoldTableOpen(WithSuffix(path, "tab"), table.name);
}

bool GisTableFilesExist(const QString& path) {
    return !TableFiles(WithSuffix(path, "tab")).isEmpty();
}

void GisWriteMifFile(const GisTable& table, const QString& path, const QString& charset, QChar delimiter) {
    WriteMif(table, path, charset, delimiter);
}
