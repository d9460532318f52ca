// A commit of a TAB table: the records of the .dat written by hand, the journal of the edits made
// in the .dat in place, and the new files put in place.

#include "GisFilesInternal.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cpl_conv.h>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <future>
#include <mutex>
#include <thread>

namespace GisFilesInternal {

// ---------------------------------------------------------------------------------------------
// Records of the .dat, written by hand for a commit that keeps the file: the bytes the driver and
// PatchDat give a record.

namespace {

constexpr char kDatEnd = '\x1A';

int DatFieldLength(const GisColumn& c) {
    switch (c.type) {
    case GisColumnType::Char:
    case GisColumnType::Decimal:
        return c.width;
    case GisColumnType::Integer:
    case GisColumnType::Date:
        return 4;
    case GisColumnType::SmallInt:
        return 2;
    case GisColumnType::Float:
        return 8;
    case GisColumnType::Logical:
        return 1;
    }
    return 0;
}

void PutLe(QByteArray& out, quint64 v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out.append(char((v >> (8 * k)) & 0xFF));
}

void PutLe(char* out, quint64 v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out[k] = char((v >> (8 * k)) & 0xFF);
}

int DatRecordLength(const QVector<GisColumn>& columns) {
    int n = 1;
    for (const GisColumn& c : columns)
        n += DatFieldLength(c);
    return n;
}

// One record, DatRecordLength bytes at out. A deleted record is marked and holds the values of a
// new empty row, as the driver leaves it.
void FormatDatRecord(char* out, const GisTable& table, int pos, const QVector<GisColumn>& columns,
                     Recoder& encode) {
    const bool gone = table.IsDeleted(pos);
    *out++ = gone ? '*' : ' ';
    for (int i = 0; i < columns.size(); ++i) {
        const GisColumn& c = columns.at(i);
        const GisValue v = gone ? GisValue() : table.Value(pos, i);
        switch (c.type) {
        case GisColumnType::Char: {
            // A text value's own characters, not a copy: its characters are shared with other
            // rows, whose threads would contend for their count.
            const qsizetype n = gone                               ? 0
                                : v.kind == GisValueKind::String ? encode.EncodeInto(v.s, out, c.width)
                                                                   : encode.EncodeInto(v.ToText(), out, c.width);
            std::memset(out + n, 0, size_t(c.width - n));
            break;
        }
        case GisColumnType::Decimal: {
            // As GDAL's "%*.*f" gives it (a point whatever the locale), right-aligned, a longer
            // number cut to its last width characters; formatted here, as GDAL's printf would
            // load GDAL for a commit that needs nothing else of it.
            // The widest double in fixed notation, and the column's decimals (at most 255).
            char digits[320 + 256];
            const auto made = std::to_chars(digits, digits + sizeof digits, gone ? 0.0 : v.ToFloat(),
                                            std::chars_format::fixed, std::clamp(c.decimals, 0, 255));
            const qsizetype n = made.ec == std::errc() ? made.ptr - digits : 0;
            if (n >= c.width) {
                std::memcpy(out, digits + n - c.width, size_t(c.width));
            } else {
                std::memset(out, ' ', size_t(c.width - n));
                std::memcpy(out + c.width - n, digits, size_t(n));
            }
            break;
        }
        case GisColumnType::Integer:
            PutLe(out, quint32(qint32(gone ? 0 : v.kind == GisValueKind::Integer ? v.i : std::llround(v.ToFloat()))), 4);
            break;
        case GisColumnType::SmallInt: {
            const qint64 n = gone ? 0 : v.kind == GisValueKind::Integer ? v.i : std::llround(v.ToFloat());
            PutLe(out, quint16(qint16(std::clamp<qint64>(qint32(n), -32768, 32767))), 2);
            break;
        }
        case GisColumnType::Float:
            PutLe(out, std::bit_cast<quint64>(gone ? 0.0 : v.ToFloat()), 8);
            break;
        case GisColumnType::Date:
            if (!gone && v.kind == GisValueKind::Date && v.d.isValid()) {
                PutLe(out, quint16(v.d.year()), 2);
                out[2] = char(v.d.month());
                out[3] = char(v.d.day());
            } else {
                std::memset(out, 0, 4);
            }
            break;
        case GisColumnType::Logical:
            out[0] = !gone && v.ToLogical() ? '\x01' : '\x00';
            break;
        }
        out += DatFieldLength(c);
    }
}

// The records of rows, each at place(row). Many records are formatted over several threads, each
// with a recoder of its own: the table's rows are only read.
// Threads that format bytes of records: a thread costs more than a small table's records.
int FormatThreads(qint64 bytes) {
    return int(std::clamp<qint64>(bytes / GisTabCommit.threading.perThread, 1, std::clamp(int(std::thread::hardware_concurrency()), 1, 4)));
}

void FormatDatRecords(const QVector<int>& rows, const std::function<char*(int row)>& place, const GisTable& table,
                      const QVector<GisColumn>& columns, const QString& encoding) {
    const HelperThreads grant(FormatThreads(qint64(rows.size()) * DatRecordLength(columns)) - 1);
    const int threads = 1 + grant.Count();
    const auto part = [&](qsizetype from, qsizetype to) {
        Recoder encode(encoding, false);
        for (qsizetype k = from; k < to; ++k)
            FormatDatRecord(place(rows.at(k)), table, rows.at(k), columns, encode);
    };
    if (threads == 1)
        return part(0, rows.size());
    std::vector<std::future<void>> parts;
    for (int t = 1; t < threads; ++t)
        parts.push_back(std::async(std::launch::async, part, rows.size() * t / threads, rows.size() * (t + 1) / threads));
    std::exception_ptr failure;
    try {
        part(0, rows.size() / threads);
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::future<void>& f : parts) {
        try {
            f.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The records of the rows first..last in chunks, in order, for a writer that takes one chunk after
// another. Many records are made ahead of the writer by threads of their own, in a few buffers that
// go round, so a large table's records are never all in memory at once.
class RecordStream {
public:
    RecordStream(const GisTable& table, const QVector<GisColumn>& columns, const QString& encoding, int first,
                  int last)
        : FTable(table), FColumns(columns), FEncoding(encoding), FFirst(first), FLast(last),
          FRecordLen(DatRecordLength(columns)) {
        FPerChunk = int(std::max<qint64>(1, GisTabCommit.threading.chunk / FRecordLen));
        const int chunks = last < first ? 0 : (last - first) / FPerChunk + 1;
        const int threads = chunks > 1 ? FormatThreads(qint64(last - first + 1) * FRecordLen) : 1;
        FChunks.emplace(
            chunks, threads == 1 ? 0 : threads, [this] { return std::make_unique<Recoder>(FEncoding, false); },
            [this](int chunk, Records& records, Recoder& encode) { Make(chunk, records, encode); });
    }

    // The next chunk, valid until the following call; empty after the last. A failure to make a
    // chunk is thrown here.
    QByteArrayView Next() {
        const Records* r = FChunks->Next();
        return r ? QByteArrayView(r->bytes.constData(), r->size) : QByteArrayView();
    }

private:
    struct Records {
        QByteArray bytes;
        qsizetype size = 0;
    };
    void Make(int chunk, Records& into, Recoder& encode) {
        const int from = FFirst + chunk * FPerChunk;
        into.size = qsizetype(std::min(FLast, from + FPerChunk - 1) - from + 1) * FRecordLen;
        if (into.bytes.size() < into.size)
            into.bytes.resize(into.size);
        for (qsizetype at = 0; at < into.size; at += FRecordLen)
            FormatDatRecord(into.bytes.data() + at, FTable, from + int(at / FRecordLen), FColumns, encode);
    }

    const GisTable& FTable;
    const QVector<GisColumn>& FColumns;
    const QString FEncoding;
    const int FFirst, FLast, FRecordLen;
    int FPerChunk = 1;
    std::optional<AheadChunks<Records, Recoder>> FChunks;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Putting new files in place

namespace {

// Edits of the .dat made in place, each undone from a journal written before the first of them.
struct DatEdits {
    QString path;                                  // the .dat
    qint64 oldSize = 0;                            // the file is cut back to it on undo
    QVector<std::pair<qint64, QByteArray>> writes; // offset, new bytes; ascending
    // After them, streamSize bytes at streamAt written as next() gives them (empty: no more), so
    // that appended records need not all be in memory.
    qint64 streamAt = 0, streamSize = 0;
    std::function<QByteArrayView()> next;
    // The .dat written anew beside the old one instead: head (the old file's bytes up to
    // streamAt, with the writes made in it), then the streamed bytes. Nothing of the old file
    // is touched, so no journal is needed.
    bool anew = false;
    QByteArray head;
};

constexpr char kJournalMagic[] = "GISDATJ1";

quint64 Fnv1a(const QByteArray& bytes) {
    quint64 h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The journal: magic, the .dat's file name, its old size, then offset, length and old bytes of each
// stretch an edit overwrites; a checksum last, so a journal cut short is no journal (and then
// nothing in the .dat was touched yet).
QByteArray JournalOf(const DatEdits& edits, QFile& dat) {
    QByteArray j(kJournalMagic, 8);
    const QByteArray name = QFileInfo(edits.path).fileName().toUtf8();
    PutLe(j, quint64(name.size()), 4);
    j += name;
    PutLe(j, quint64(edits.oldSize), 8);
    QVector<std::pair<qint64, qint64>> stretches; // offset, length
    for (const auto& [offset, bytes] : edits.writes)
        stretches.push_back({offset, bytes.size()});
    if (edits.next)
        stretches.push_back({edits.streamAt, edits.streamSize});
    QVector<std::pair<qint64, QByteArray>> old;
    for (const auto& [offset, length] : stretches) {
        if (offset >= edits.oldSize)
            continue;
        const qint64 n = std::min<qint64>(length, edits.oldSize - offset);
        if (!dat.seek(offset))
            return {};
        QByteArray was = dat.read(n);
        if (was.size() != n)
            return {};
        old.push_back({offset, std::move(was)});
    }
    PutLe(j, quint64(old.size()), 4);
    for (const auto& [offset, bytes] : old) {
        PutLe(j, quint64(offset), 8);
        PutLe(j, quint64(bytes.size()), 4);
        j += bytes;
    }
    PutLe(j, Fnv1a(j), 8);
    return j;
}

quint64 Le64(const char* p) {
    return quint64(Le32(p)) | quint64(Le32(p + 4)) << 32;
}

// The folder's own entries (names made, renamed, removed) on disk.
bool SyncFolder(const QDir& dir) {
    const int fd = ::open(QFile::encodeName(dir.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (ok)
        CommitStep("folder");
    return ok;
}

} // namespace

// Whether the block device (major:minor) has a journal the kernel runs: each is listed under
// /proc/fs/jbd2 by the device's kernel name (read from /sys/dev/block) and the journal's inode.
bool DeviceHasJournal(dev_t dev) {
    const QString device = QFileInfo(QFile::symLinkTarget(
                                         QStringLiteral("/sys/dev/block/%1:%2").arg(major(dev)).arg(minor(dev))))
                               .fileName();
    return ListsJournalOf(QDir(QStringLiteral("/proc/fs/jbd2")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), device);
}

// Whether the folder's file system writes its changes of names and files through one journal, in
// the order they were made, and flushes the disk's cache on each commit of it (ext3, ext4, XFS):
// there a sync of the folder puts on disk every file's data written (and waited for) before it,
// with the files' sizes and places, and a change of names never reaches the disk before one made
// earlier. Elsewhere (ext2 among them, which shares ext4's mark, and an ext4 made without a
// journal) each file is synced on its own and the folder after the renames too. The mount table
// tells ext2 from the others, and the journals the kernel runs tell whether the device has one;
// the answer is kept for each device.
bool JournalOrders(const QDir& dir) {
    const QByteArray path = QFile::encodeName(dir.absolutePath());
    struct statfs fs {};
    struct stat st {};
    if (::statfs(path.constData(), &fs) != 0 || ::stat(path.constData(), &st) != 0)
        return false;
    constexpr decltype(fs.f_type) kExt = 0xEF53, kXfs = 0x58465342;
    if (fs.f_type == kXfs)
        return true;
    if (fs.f_type != kExt)
        return false;
    static std::mutex mutex;
    static QHash<dev_t, bool> known;
    std::lock_guard lock(mutex);
    if (const auto it = known.constFind(st.st_dev); it != known.constEnd())
        return *it;
    // A line of the mount table: "id parent major:minor root point options... - type source ...".
    bool journaled = false;
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (mounts.open(QIODevice::ReadOnly)) {
        const QByteArray device = QByteArray::number(major(st.st_dev)) + ':' + QByteArray::number(minor(st.st_dev));
        for (const QByteArray& line : mounts.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            const qsizetype dash = fields.indexOf("-");
            if (fields.value(2) == device && dash > 0) {
                const QByteArray type = fields.value(dash + 1);
                journaled = (type == "ext3" || type == "ext4") && DeviceHasJournal(st.st_dev);
                break;
            }
        }
    }
    known.insert(st.st_dev, journaled);
    return journaled;
}

namespace {

// A file's data on disk ahead of a sync of its folder (the disk was started on it as it was
// written). Where the folder's journal orders them, the data are only waited for: the folder's
// sync then commits them with the file's size and place, so that a commit of several files makes
// one sync. Elsewhere the file is synced on its own.
bool DataOnDisk(QFile& f, bool ordered) {
    if (!ordered)
        return SyncToDisk(f);
    return ::sync_file_range(f.handle(), 0, 0,
                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
}

bool SameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

enum class Undo { Done, NotWhole, Failed };

// Puts back in the .dat of dir what the journal says was there. NotWhole: the journal was cut short
// or names a file that is not the table's own .dat (the .dat was not touched); Failed: the .dat
// could not be written (errno says why).
Undo UndoDat(const QString& journalPath, const QDir& dir, const QString& tableStem) {
    QFile jf(journalPath);
    if (!jf.open(QIODevice::ReadOnly))
        return Undo::NotWhole;
    const QByteArray j = jf.readAll();
    if (j.size() < 8 + 4 + 8 + 4 + 8 || !j.startsWith(QByteArray(kJournalMagic, 8)) ||
        Le64(j.constData() + j.size() - 8) != Fnv1a(j.left(j.size() - 8)))
        return Undo::NotWhole;
    qsizetype at = 8;
    const auto need = [&](qsizetype n) { return at + n <= j.size() - 8; };
    const qsizetype nameLen = Le32(j.constData() + at);
    at += 4;
    if (!need(nameLen + 12))
        return Undo::NotWhole;
    const QString name = QString::fromUtf8(j.mid(at, nameLen));
    at += nameLen;
    if (name.contains(QLatin1Char('/')) ||
        QFileInfo(name).completeBaseName().compare(tableStem, Qt::CaseInsensitive) != 0 ||
        QFileInfo(name).suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0)
        return Undo::NotWhole;
    const qint64 oldSize = qint64(Le64(j.constData() + at));
    at += 8;
    const quint32 count = Le32(j.constData() + at);
    at += 4;
    errno = 0;
    const int fd = ::open(QFile::encodeName(dir.absoluteFilePath(name)).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Undo::Failed;
    bool ok = true;
    for (quint32 k = 0; k < count && ok; ++k) {
        if (!need(12))
            break;
        const qint64 offset = qint64(Le64(j.constData() + at));
        const qsizetype n = Le32(j.constData() + at + 8);
        at += 12;
        if (!need(n))
            break;
        ok = ::pwrite(fd, j.constData() + at, size_t(n), offset) == n;
        at += n;
    }
    ok = ok && ::ftruncate(fd, oldSize) == 0 && ::fdatasync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok ? Undo::Done : Undo::Failed;
}

} // namespace

bool ListsJournalOf(const QStringList& journals, const QString& device) {
    return !device.isEmpty() && std::any_of(journals.begin(), journals.end(), [&](const QString& j) {
               const qsizetype dash = j.lastIndexOf(QLatin1Char('-'));
               return dash > 0 && QStringView(j).left(dash) == device;
           });
}

bool UndoFromJournal(const QString& journalPath, const QDir& dir, const QString& tableStem) {
    return UndoDat(journalPath, dir, tableStem) == Undo::Done;
}

// Moves a file over another in one step (rename(2) replaces the target).
bool Replace(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool SyncToDisk(QFile& f) {
    return ::fdatasync(f.handle()) == 0;
}

// Lets a test see the files as a kill at each step of a commit would leave them.
void CommitStep(const char* step) {
    if (!GisTabCommit.onStep)
        return;
    // Tables committed together tell their steps from threads of their own.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    GisTabCommit.onStep(step);
}

// Finishes or undoes each commit that was cut short (a killed program) for the table tabPath, and
// removes its staging files. A commit's files are ".<name>.~<8 hex digits>.<ext>" (the new files),
// "….drop.<old file name>" (a second name of an old file the new table has no place for),
// "….journal" (what the edits made in the .dat in place overwrote) and "….commit" (the marker,
// made once the new files and the edits are on disk). With the marker the new files go into place
// and the dropped ones go; without it the table's own files were not replaced, and the edits in
// the .dat are undone. A commit that cannot be settled here (a folder the program may not write)
// and left the files other than the last committed table refuses the table, naming why.
void RecoverTabCommit(const QString& tabPath) {
    const QFileInfo fi(tabPath);
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return;
    const QString prefix = QLatin1Char('.') + fi.completeBaseName() + QStringLiteral(".~");
    const auto isToken = [](QStringView t) {
        if (t.size() < 9 || t.at(8) != QLatin1Char('.'))
            return false;
        for (int i = 0; i < 8; ++i)
            if (!((t.at(i) >= u'0' && t.at(i) <= u'9') || (t.at(i) >= u'a' && t.at(i) <= u'f')))
                return false;
        return true;
    };
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    QStringList stems;
    for (const QString& e : entries)
        if (e.startsWith(prefix, Qt::CaseInsensitive) && isToken(QStringView(e).mid(prefix.size())) &&
            !stems.contains(e.left(prefix.size() + 8)))
            stems << e.left(prefix.size() + 8);
    for (const QString& stem : stems) {
        const QString marker = dir.absoluteFilePath(stem + QStringLiteral(".commit"));
        const QString journal = dir.absoluteFilePath(stem + QStringLiteral(".journal"));
        const QString oldPrefix = stem + QStringLiteral(".old."), dropPrefix = stem + QStringLiteral(".drop.");
        // The first failure that leaves the table other than as last committed.
        int failure = 0;
        QString failedFile;
        const auto failed = [&](const QString& file) {
            if (!failure) {
                failure = errno ? errno : EIO;
                failedFile = file;
            }
        };
        errno = 0;
        if (QFileInfo::exists(marker)) {
            // The marker holds the target's file name; a marker whose text did not reach the disk
            // stands for this table's file.
            QString target = ExistingFile(tabPath).isEmpty() ? tabPath : ExistingFile(tabPath);
            QFile m(marker);
            if (m.open(QIODevice::ReadOnly)) {
                const QString name = QString::fromUtf8(m.readAll());
                if (!name.isEmpty() && !name.contains(QLatin1Char('/')) &&
                    QFileInfo(name).completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0 &&
                    QFileInfo(name).suffix().compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0)
                    target = dir.absoluteFilePath(name);
            }
            const QString targetStem = dir.absoluteFilePath(QFileInfo(target).completeBaseName());
            for (const char* ext : {"map", "id", "dat", "tab"}) {
                const QString from = dir.absoluteFilePath(stem + QLatin1Char('.') + QLatin1String(ext));
                const QString to = qstrcmp(ext, "tab") == 0 ? target : targetStem + QLatin1Char('.') + QLatin1String(ext);
                errno = 0;
                if (QFileInfo::exists(from) && !Replace(from, to))
                    failed(to);
            }
            for (const QString& e : entries) {
                errno = 0;
                if (e.startsWith(dropPrefix) && e.size() > dropPrefix.size()) {
                    const QString original = dir.absoluteFilePath(e.mid(dropPrefix.size()));
                    if (QFileInfo::exists(original) && !QFile::remove(original))
                        failed(original);
                }
                if ((e.startsWith(dropPrefix) || e.startsWith(oldPrefix)) && !QFile::remove(dir.absoluteFilePath(e)))
                    failed(dir.absoluteFilePath(e));
            }
        } else {
            for (const QString& e : entries) {
                // Old files moved aside by an earlier version of the commit come back; a dropped
                // file's second name goes (or brings the file back where it was moved).
                for (const QString& p : {oldPrefix, dropPrefix}) {
                    if (!e.startsWith(p) || e.size() <= p.size())
                        continue;
                    const QString original = dir.absoluteFilePath(e.mid(p.size()));
                    const QString aside = dir.absoluteFilePath(e);
                    errno = 0;
                    const bool back = QFileInfo::exists(original) && (p == dropPrefix || SameFile(aside, original))
                                          ? QFile::remove(aside)
                                          : Replace(aside, original);
                    if (!back && !QFileInfo::exists(original))
                        failed(original);
                }
            }
            for (const char* ext : {"map", "id", "dat", "tab"})
                QFile::remove(dir.absoluteFilePath(stem + QLatin1Char('.') + QLatin1String(ext)));
            errno = 0;
            if (QFileInfo::exists(journal) && UndoDat(journal, dir, fi.completeBaseName()) == Undo::Failed)
                failed(dir.absoluteFilePath(fi.completeBaseName() + QStringLiteral(".dat")));
        }
        if (failure)
            throw EGisRefused(QStringLiteral("Запись таблицы %1 была прервана, и ее не удалось ни завершить, ни "
                                             "отменить: файл %2: %3. Таблица не открыта; откройте ее, когда "
                                             "папка %4 будет доступна для записи.")
                                  .arg(QDir::toNativeSeparators(fi.absoluteFilePath()),
                                       QDir::toNativeSeparators(failedFile), SystemReason(failure),
                                       QDir::toNativeSeparators(dir.absolutePath())));
        QFile::remove(journal);
        QFile::remove(marker);
        SyncFolder(dir);
    }
}

namespace {

// One commit's files put in place (see PutInPlace), a step at a time. Each step keeps the table
// whole at every moment: until the marker the old table stands and everything done can be undone;
// from it on the new table is the committed one and a cut-short commit is finished by the next
// open. The staging files (".<name>.~<token>.<ext>") go with the object unless placed.
class CommitInPlace {
public:
    CommitInPlace(const QString& target, bool durable)
        : FTarget(target), FTargetInfo(target), FDir(FTargetInfo.absoluteDir()),
          FStem(QStringLiteral(".%1.~%2")
                    .arg(FTargetInfo.completeBaseName())
                    .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))),
          FDurable(durable) {
        for (const char* ext : {"tab", "dat", "map", "id"})
            FTemps.paths << Staging(QLatin1String(ext));
        SettleEarlierCommit();
        FOrdered = JournalOrders(FDir);
        FJournal = FDir.absoluteFilePath(FStem + QStringLiteral(".journal"));
    }

    // A .dat written anew beside the old one: nothing of the old file is touched.
    void StageNewDat(const DatEdits& edits) {
        auto dat = std::make_unique<QFile>(Staging(QStringLiteral("dat")));
        errno = 0;
        bool ok = dat->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                  dat->write(edits.head) == edits.head.size();
        qint64 streamed = 0;
        for (QByteArrayView chunk; ok && edits.next && !(chunk = edits.next()).isEmpty(); streamed += chunk.size()) {
            ok = dat->write(chunk.data(), chunk.size()) == chunk.size();
            if (ok)
                ::sync_file_range(dat->handle(), edits.streamAt + streamed, chunk.size(), SYNC_FILE_RANGE_WRITE);
        }
        ok = ok && streamed == edits.streamSize;
        if (!ok)
            CannotWrite(edits.path, errno);
        ::sync_file_range(dat->handle(), 0, edits.head.size(), SYNC_FILE_RANGE_WRITE);
        FWritten.push_back(std::move(dat));
        CommitStep("staged");
    }

    // Edits of the .dat in place, made only once a journal of every byte they overwrite is on
    // disk; a failure puts those bytes back.
    void EditDatAfterItsJournal(const DatEdits& edits) {
        auto dat = std::make_unique<QFile>(edits.path);
        errno = 0;
        if (!dat->open(QIODevice::ReadWrite))
            CannotWrite(edits.path, errno);
        JournalOnDisk(edits, *dat);
        FDatEdited = true;
        errno = 0;
        bool ok = true;
        for (const auto& [offset, bytes] : edits.writes)
            ok = ok && dat->seek(offset) && dat->write(bytes) == bytes.size();
        if (edits.next) {
            try {
                ok = ok && StreamInto(*dat, edits);
            } catch (...) {
                dat->close();
                UndoDatEdits();
                throw;
            }
        }
        ok = ok && dat->flush();
        if (!ok) {
            const int error = errno;
            dat->close();
            UndoDatEdits();
            CannotWrite(edits.path, error);
        }
        FWritten.push_back(std::move(dat));
        CommitStep("edited");
    }

    // The caller's last word before anything is staged; a no or a failure undoes the .dat's edits.
    bool SettledByCaller(const std::function<bool()>& settle) {
        bool go = false;
        try {
            go = settle();
        } catch (...) {
            UndoDatEdits();
            throw;
        }
        if (!go)
            UndoDatEdits();
        return go;
    }

    // The new files beside the old ones under names of their own: the old table stays untouched.
    void StageNewFiles(const QHash<QString, QByteArray>& staged, bool newDat) {
        for (auto it = staged.cbegin(); it != staged.cend(); ++it) {
            auto f = std::make_unique<QFile>(Staging(it.key()));
            errno = 0;
            if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
                f->write(it.value()) != it.value().size() || !f->flush()) {
                const int error = errno;
                f->close();
                UndoDatEdits();
                CannotWrite(PlaceOf(it.key()), error);
            }
            // The disk starts on it now, so that the sync before the marker waits for little.
            if (FDurable)
                ::sync_file_range(f->handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
            FWritten.push_back(std::move(f));
            CommitStep("staged");
        }
        for (const char* ext : {"map", "id", "dat", "tab"})
            if (staged.contains(QLatin1String(ext)) || (newDat && qstrcmp(ext, "dat") == 0))
                FPlaced << QLatin1String(ext);
    }

    // Old files no new file takes the place of: a second name each, so that the file stays where
    // it is until the marker and an undo still has it (moved there where the file system has no
    // second names).
    void KeepDroppedUntilMarked(const QStringList& old) {
        QStringList places;
        for (const QString& ext : std::as_const(FPlaced))
            places << PlaceOf(ext);
        for (const QString& o : old) {
            if (places.contains(o) || !QFileInfo::exists(o))
                continue;
            const QString second = FDir.absoluteFilePath(FStem + QStringLiteral(".drop.") + QFileInfo(o).fileName());
            errno = 0;
            if (::link(QFile::encodeName(o).constData(), QFile::encodeName(second).constData()) != 0 &&
                !Replace(o, second)) {
                const int error = errno;
                UndoDrops();
                UndoDatEdits();
                CannotWrite(o, error);
            }
            FDrops.push_back({o, second});
            CommitStep("aside");
        }
    }

    // Every file's data on disk, then the marker's name with one sync of the folder (the marker's
    // text need not reach the disk: an empty marker stands for the table's own file). The data are
    // waited for before the marker is made, so that no commit of the folder's journal can carry
    // the marker ahead of them. Without the marker nothing of the old table is lost: the drops
    // and the .dat's edits are undone.
    void MarkWholeOnceOnDisk(const QStringList& unsynced) {
        QStringList places;
        for (const QString& ext : std::as_const(FPlaced))
            places << PlaceOf(ext);
        errno = 0;
        bool dataDone = true;
        for (const auto& f : FWritten)
            dataDone = dataDone && (!FDurable || DataOnDisk(*f, FOrdered));
        // Files an earlier write left in place unsynced that this commit keeps.
        for (const QString& path : unsynced) {
            if (!FDurable || places.contains(path))
                continue;
            QFile f(path);
            dataDone = dataDone && f.open(QIODevice::ReadOnly) && DataOnDisk(f, FOrdered);
            if (dataDone)
                CommitStep("kept");
        }
        int error = errno;
        if (dataDone && FDurable)
            CommitStep("synced");
        FWritten.clear();
        FMarker = FDir.absoluteFilePath(FStem + QStringLiteral(".commit"));
        bool markerMade = false;
        if (dataDone) {
            QFile m(FMarker);
            const QByteArray name = FTargetInfo.fileName().toUtf8();
            errno = 0;
            markerMade = m.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) &&
                         m.write(name) == name.size() && (!FDurable || SyncFolder(FDir));
            error = errno;
        }
        if (!markerMade) {
            QFile::remove(FMarker);
            UndoDrops();
            UndoDatEdits();
            CannotWrite(FTarget, error);
        }
        CommitStep("marked");
    }

    // From the marker on the new table is the committed one: each new file renamed over the old
    // (rename replaces a file in one step, so the table's files are there at every moment), the
    // dropped ones removed. A failure leaves the rest to the next open.
    void PlaceMarkedFiles() {
        for (const char* ext : {"map", "id", "dat", "tab"}) {
            if (!FPlaced.contains(QLatin1String(ext)))
                continue;
            const QString to = PlaceOf(QLatin1String(ext));
            errno = 0;
            if (!Replace(Staging(QLatin1String(ext)), to)) {
                const int error = errno;
                FTemps.paths.clear();
                CannotWrite(to, error);
            }
            CommitStep("placed");
        }
        for (const auto& [original, second] : FDrops) {
            QFile::remove(original);
            QFile::remove(second);
            CommitStep("dropped");
        }
    }

    // The marker goes last: where the journal orders the folder's changes, its removal cannot
    // reach the disk before the renames, so a crash finds either the marker (and the next open
    // finishes) or the new table.
    void UnmarkOncePlaced() {
        if (!FOrdered && FDurable)
            SyncFolder(FDir);
        QFile::remove(FJournal);
        QFile::remove(FMarker);
    }

private:
    QString Staging(const QString& ext) const { return FDir.absoluteFilePath(FStem + QLatin1Char('.') + ext); }
    QString PlaceOf(const QString& ext) const {
        return ext == QLatin1String("tab") ? FTarget
                                           : FDir.absoluteFilePath(FTargetInfo.completeBaseName()) + QLatin1Char('.') + ext;
    }

    // What an earlier commit cut short left beside this table is settled before this one starts.
    void SettleEarlierCommit() { RecoverTabCommit(FTarget); }

    // The journal of what the edits overwrite, on disk with its name before the first edit.
    void JournalOnDisk(const DatEdits& edits, QFile& dat) {
        const QByteArray j = JournalOf(edits, dat);
        QFile jf(FJournal);
        errno = 0;
        if (j.isEmpty() || !jf.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            jf.write(j) != j.size() || !DataOnDisk(jf, FOrdered) || !SyncFolder(FDir)) {
            const int error = errno;
            jf.close();
            QFile::remove(FJournal);
            CannotWrite(FTarget, error);
        }
        jf.close();
        CommitStep("journaled");
    }

    // The appended records after the old ones; false when a write failed.
    static bool StreamInto(QFile& dat, const DatEdits& edits) {
        qint64 streamed = 0;
        bool ok = dat.seek(edits.streamAt);
        for (QByteArrayView chunk; ok && !(chunk = edits.next()).isEmpty(); streamed += chunk.size()) {
            ok = dat.write(chunk.data(), chunk.size()) == chunk.size() && dat.flush();
            // The disk starts on each chunk as it is written, so the sync waits for the last few only.
            if (ok)
                ::sync_file_range(dat.handle(), edits.streamAt + streamed, chunk.size(), SYNC_FILE_RANGE_WRITE);
        }
        return ok && streamed == edits.streamSize;
    }

    // The .dat as it was: undone here, or by the next open when even that fails.
    void UndoDatEdits() {
        if (FDatEdited && UndoDat(FJournal, FDir, FTargetInfo.completeBaseName()) != Undo::Done)
            return;
        QFile::remove(FJournal);
    }

    // Each dropped file back under its own name.
    void UndoDrops() {
        for (const auto& [original, second] : FDrops)
            if (QFileInfo::exists(original) ? !QFile::remove(second) : !Replace(second, original))
                return;
    }

    const QString FTarget;
    const QFileInfo FTargetInfo;
    const QDir FDir;
    const QString FStem;
    const bool FDurable;
    TempFiles FTemps;
    bool FOrdered = false;
    QString FJournal, FMarker;
    bool FDatEdited = false;
    // The files written, synced together with the marker.
    std::vector<std::unique_ptr<QFile>> FWritten;
    QStringList FPlaced;                        // extensions of the files staged to be placed
    QVector<std::pair<QString, QString>> FDrops; // old path, its second name
};

// Puts a commit's files in place. staged (by extension) are new files written beside the target
// under names of their own; once they are on disk, a marker holding the target's name says the new
// table is whole, and each is renamed over the old file (rename replaces a file in one step, so the
// table's files are there at every moment). Old files (old) that no staged file replaces are
// dropped: each gets a second name first, so that an undo still has it. edits, when given, are made
// in the .dat in place after a journal of what they overwrite is on disk (or, marked anew, make a
// new .dat staged beside the old). Where the folder's journal orders data and names (JournalOrders)
// a commit makes one sync, of the folder with the marker in it, and one more before edits in place,
// for the journal; elsewhere each file is synced as well, and the folder after the renames. A
// commit cut short (a killed program) is settled by RecoverTabCommit the next time the table is
// opened: finished when the marker is there, undone when it is not.
// settle, when given, runs once the .dat is edited and may still add to staged and old (the
// caller's): the objects' files are made while the .dat is written. When it says no (or throws),
// the edits are undone and PutInPlace returns false (or throws).
// Not durable, nothing is synced: the files are in place when it returns, but only a durable
// commit after it puts them on disk, one that names those it keeps in unsynced.
bool PutInPlace(const QString& target, const QHash<QString, QByteArray>& staged, const QStringList& old,
                const DatEdits* edits, const std::function<bool()>& settle = {}, bool durable = true,
                const QStringList& unsynced = {}) {
    CommitInPlace commit(target, durable);
    if (edits && edits->anew)
        commit.StageNewDat(*edits);
    else if (edits)
        commit.EditDatAfterItsJournal(*edits);
    if (settle && !commit.SettledByCaller(settle))
        return false;
    commit.StageNewFiles(staged, edits && edits->anew);
    commit.KeepDroppedUntilMarked(old);
    commit.MarkWholeOnceOnDisk(unsynced);
    commit.PlaceMarkedFiles();
    commit.UnmarkOncePlaced();
    return true;
}

} // namespace

namespace {

// WriteTab; not durable, the files it placed (see PutInPlace).
QStringList WriteTabFiles(const GisTable& table, const QString& givenPath, const GisTabWriteOptions& options,
                          bool durable) {
    const QString target = WithSuffix(givenPath, "tab");
    const QFileInfo targetInfo(target);
    const QDir dir = targetInfo.absoluteDir();
    if (!dir.exists() || targetInfo.isDir())
        CannotWrite(target);
    const QVector<GisColumn> columns = table.Columns();
    if (columns.isEmpty())
        throw EGisRefused(QStringLiteral("В таблице %1 нет колонок.").arg(table.name));
    const QString charset = CanonicalCharset(options.charset.isEmpty() ? table.Base()->charset : options.charset);
    Recoder encode(GisCharsetEncoding(charset), false);
    if (charset.compare(table.Base()->charset, Qt::CaseInsensitive) != 0)
        GisCheckTextsFor(table, charset); // a text the charset lacks is refused, never written "?"
    GisCheckColumnNamesFor(columns, charset, table.name);

    TabImage image;
    DriverImage(table, target, options, GisCharsetEncoding(charset), true, image);
    if (!PatchDat(image.files[QStringLiteral("dat")], columns, encode))
        CannotWrite(target);
    PatchTab(image.files[QStringLiteral("tab")], columns, charset, encode, int(columns.size()));
    PutInPlace(target, image.files, TableFiles(target), nullptr, {}, durable);
    return TableFiles(target);
}

// A new table as its creation makes it: its columns and its map, none of its rows.
std::unique_ptr<GisTable> AsCreated(const GisTable& table) {
    std::unique_ptr<GisTable> created = GisTable::MakeBase(table.name, table.Columns());
    created->charset = table.charset;
    created->coordSys = table.coordSys;
    return created;
}

} // namespace

void WriteTab(const GisTable& table, const QString& givenPath, const GisTabWriteOptions& options) {
    WriteTabFiles(table, givenPath, options, true);
}

void WriteNewTab(const GisTable& table) {
    WriteTab(*AsCreated(table), table.filePath, {});
}

// The empty table goes in place unsynced, and the commit of the rows over it (a .dat streamed from
// the records, the objects' files) puts all of it on disk: the same files as a whole write, written
// the cheap way a commit writes appended rows, with one commit's syncs.
void CommitNewTab(const GisTable& table) {
    if (!table.IsEdited())
        return WriteNewTab(table);
    CommitTab(table, WriteTabFiles(*AsCreated(table), table.filePath, {}, false));
}

namespace {

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Commits a table's edits to its own file. The .dat keeps its records: appended rows are added
// after them, changed and deleted rows rewritten in place (records are fixed-width), the record
// count updated; the other files are written anew only when they differ. When most records
// changed, the .dat is written anew from its own records and the changed ones. A table whose file is
// not the one its rows were read from or last written to (another structure, charset or system,
// records the table does not know) is written whole.
void CommitTab(const GisTable& table, const QStringList& unsynced) {
    const GisTable::Edits edits = table.EditsSinceCommit();
    const QString target = WithSuffix(table.filePath, "tab");
    const QString datPath = Companion(target, QStringLiteral("dat"));
    const QVector<GisColumn> columns = table.Columns();
    if (table.IsView() || columns.isEmpty() || datPath.isEmpty() || ExistingFile(target).isEmpty())
        return WriteTab(table, table.filePath, {});
    const QString charset = CanonicalCharset(table.charset);
    Recoder encode(GisCharsetEncoding(charset), false);

    // The .dat on disk must be this table's as it was committed.
    QFile dat(datPath);
    if (!dat.open(QIODevice::ReadOnly))
        return WriteTab(table, table.filePath, {});
    const qint64 size = dat.size();
    const QByteArray head = dat.read(32 + 32 * qint64(columns.size()) + 1);
    dat.seek(std::max<qint64>(0, size - 1));
    const QByteArray last = dat.read(1);
    dat.close();
    int recordLen = 1;
    for (const GisColumn& c : columns)
        recordLen += DatFieldLength(c);
    const qint64 headerLen = 32 + 32 * qint64(columns.size()) + 1;
    // The records end with an end mark; a file without records has none.
    const qint64 end = headerLen + qint64(edits.committedRows) * recordLen;
    bool same = head.size() == headerLen && Le16(head.constData() + 8) == headerLen &&
                Le16(head.constData() + 10) == recordLen && int(Le32(head.constData() + 4)) == edits.committedRows &&
                ((size == end + 1 && last == QByteArray(1, kDatEnd)) || (edits.committedRows == 0 && size == end));
    for (int i = 0; same && i < columns.size(); ++i) {
        const char* d = head.constData() + 32 + 32 * i;
        QByteArray name = encode.Encode(columns.at(i).name).left(10);
        name.append(11 - name.size(), '\0');
        const GisColumnType t = columns.at(i).type;
        const char type = t == GisColumnType::Logical ? 'L' : t == GisColumnType::Decimal ? 'N' : 'C';
        same = std::memcmp(d, name.constData(), 11) == 0 && d[11] == type &&
               static_cast<unsigned char>(d[16]) == DatFieldLength(columns.at(i));
    }
    if (!same)
        return WriteTab(table, table.filePath, {});

    // The .tab (and the objects' files when an object changed) as a whole write would give them; the
    // driver's job says false when that .tab is not the one on disk (the table is then written
    // whole). With many records to write it runs on a thread of its own while they are written;
    // with few, first and here: a new thread sets up GDAL's and PROJ's state anew, which costs more
    // than a few records.
    const bool overlap = qint64(table.RowCount() - edits.committedRows + edits.changedRows.size()) * recordLen >=
                         GisTabCommit.threading.overlap;
    const QString encoding = GisCharsetEncoding(charset);
    TabImage image;
    QHash<QString, QByteArray> made; // views of image's buffers
    QStringList madeAside;
    // The driver's job is most of a large table's commit: its thread is not left to the budget.
    const HelperThreads driverThread(overlap && edits.objectsChanged && table.IsMappable() ? 1 : 0, true);
    std::future<bool> driver;
    if (edits.objectsChanged && table.IsMappable())
        driver = std::async(driverThread.Count() ? std::launch::async : std::launch::deferred, [&] {
            DriverImage(table, target, {}, encoding, false, image);
            Recoder encode(encoding, false);
            PatchTab(image.files[QStringLiteral("tab")], columns, charset, encode, 1);
            if (image.files.value(QStringLiteral("tab")) != ReadFile(target))
                return false;
            for (const char* ext : {"map", "id"}) {
                const QString ours = QLatin1String(ext);
                const QString file = Companion(target, ours);
                const bool have = image.files.contains(ours);
                if (have && (file.isEmpty() || image.files.value(ours) != ReadFile(file)))
                    made.insert(ours, image.files.value(ours));
                if (!file.isEmpty() && (!have || made.contains(ours)))
                    madeAside << file;
            }
            return true;
        });
    if (!overlap && driver.valid() && !driver.get())
        return WriteTab(table, table.filePath, {});
    QHash<QString, QByteArray> staged;
    QStringList aside;
    // An index of the old rows must not survive beside the new ones.
    const QString ind = Companion(target, QStringLiteral("ind"));
    const auto settle = [&] {
        if (driver.valid() && !driver.get())
            return false;
        staged.insert(made);
        aside << madeAside;
        if (!ind.isEmpty())
            aside << ind;
        return true;
    };

    QByteArray count;
    PutLe(count, quint32(table.RowCount()), 4);
    const int firstAdded = edits.committedRows + 1;
    RecordStream added(table, columns, encoding, firstAdded, table.RowCount());

    // Most records changed: a journal of them would cost as much as the file, which is written
    // anew instead, from its own records and the changed ones. So is a .dat that loses a row with
    // an object: marked deleted in place, it would stand beside the old objects' files, which other
    // readers take for a broken table; written anew, it takes its place after them.
    const bool deletes = table.IsMappable() && std::any_of(edits.changedRows.begin(), edits.changedRows.end(),
                                                           [&](int pos) { return table.IsDeleted(pos); });
    if (deletes || qint64(edits.changedRows.size()) * 2 > edits.committedRows) {
        QByteArray whole = ReadFile(datPath);
        if (whole.size() != size)
            return WriteTab(table, table.filePath, {});
        whole.truncate(end);
        FormatDatRecords(
            edits.changedRows, [&](int pos) { return whole.data() + headerLen + qint64(pos - 1) * recordLen; },
            table, columns, encoding);
        std::memcpy(whole.data() + 4, count.constData(), 4);
        whole.reserve(whole.size() + qsizetype(table.RowCount() - edits.committedRows) * recordLen + 1);
        for (QByteArrayView chunk; !(chunk = added.Next()).isEmpty();)
            whole.append(chunk);
        whole.append(kDatEnd);
        if (!settle())
            return WriteTab(table, table.filePath, {});
        staged.insert(QStringLiteral("dat"), whole);
        aside << datPath;
        PutInPlace(target, staged, aside, nullptr, {}, true, unsynced);
        return;
    }

    DatEdits datEdits;
    datEdits.path = datPath;
    datEdits.oldSize = size;
    datEdits.writes.push_back({4, count});
    // Neighbouring records go as one stretch.
    for (qsizetype k = 0; k < edits.changedRows.size();) {
        qsizetype next = k + 1;
        while (next < edits.changedRows.size() && edits.changedRows.at(next) == edits.changedRows.at(next - 1) + 1)
            ++next;
        const int first = edits.changedRows.at(k);
        QByteArray records(qsizetype(next - k) * recordLen, Qt::Uninitialized);
        FormatDatRecords(
            edits.changedRows.mid(k, next - k),
            [&](int pos) { return records.data() + qint64(pos - first) * recordLen; }, table, columns, encoding);
        datEdits.writes.push_back({headerLen + qint64(first - 1) * recordLen, records});
        k = next;
    }
    // The appended records, then the end mark.
    bool marked = false;
    if (table.RowCount() >= firstAdded) {
        datEdits.streamAt = end;
        datEdits.streamSize = qint64(table.RowCount() - edits.committedRows) * recordLen + 1;
        datEdits.next = [&]() -> QByteArrayView {
            if (const QByteArrayView chunk = added.Next(); !chunk.isEmpty())
                return chunk;
            if (marked)
                return {};
            marked = true;
            return QByteArrayView(&kDatEnd, 1);
        };
    }
    // A .dat that holds no records yet (a table just made) is written anew: it is no more than its
    // header, so nothing is copied, and no journal has to reach the disk before it.
    if (edits.committedRows == 0) {
        datEdits.anew = true;
        datEdits.head = ReadFile(datPath);
        if (datEdits.head.size() != size)
            return WriteTab(table, table.filePath, {});
        datEdits.head.truncate(end);
        for (const auto& [offset, bytes] : datEdits.writes)
            datEdits.head.replace(offset, bytes.size(), bytes);
    }
    if (!PutInPlace(target, staged, aside, &datEdits, settle, true, unsynced))
        WriteTab(table, table.filePath, {});
}

} // namespace GisFilesInternal
