// Reading a TAB table or a MIF file through GDAL's MapInfo driver.

#include "GisFilesInternal.h"

#include "GisCoordSys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <cerrno>
#include <cpl_string.h>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <iconv.h>
#include <limits>
#include <optional>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GisFilesInternal {

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// The bounds of a TAB file: the span of its integer coordinates, from the .map header.
bool ReadMapBounds(const QString& mapPath, GisXY& lo, GisXY& hi) {
    QFile f(mapPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = f.read(0x190);
    if (h.size() < 0x190 || Le32(h.constData() + 0x100) != 42424242u)
        return false;
    const int quadrant = static_cast<unsigned char>(h.at(0x161));
    const double xs = LeDouble(h.constData() + 0x170), ys = LeDouble(h.constData() + 0x178);
    const double xd = LeDouble(h.constData() + 0x180), yd = LeDouble(h.constData() + 0x188);
    if (xs == 0 || ys == 0 || !std::isfinite(xs) || !std::isfinite(ys))
        return false;
    const bool flipX = quadrant == 2 || quadrant == 3 || quadrant == 0;
    const bool flipY = quadrant == 3 || quadrant == 4 || quadrant == 0;
    const auto toX = [&](double n) { return flipX ? -(n + xd) / xs : (n - xd) / xs; };
    const auto toY = [&](double n) { return flipY ? -(n + yd) / ys : (n - yd) / ys; };
    const double x1 = toX(-1e9), x2 = toX(1e9), y1 = toY(-1e9), y2 = toY(1e9);
    // Ten significant digits take away the noise of the scale arithmetic.
    const auto clean = [](double v) { return QString::number(v, 'g', 10).toDouble(); };
    lo = {clean(std::min(x1, x2)), clean(std::min(y1, y2))};
    hi = {clean(std::max(x1, x2)), clean(std::max(y1, y2))};
    return true;
}

bool NearlySame(GisXY a, GisXY b, double span) {
    return std::abs(a.x - b.x) <= 1e-7 * span && std::abs(a.y - b.y) <= 1e-7 * span;
}

// The driver reads a file without objects as a table without map, system and all; opened for
// update it reads the system. A copy in memory is opened so, never the file itself.
std::unique_ptr<OGRSpatialReference> SrsOfEmptyMap(const QString& tabPath) {
    static std::atomic<int> counter{0};
    const QByteArray dir = QByteArray("/vsimem/gis_srs_") + QByteArray::number(++counter);
    bool copied = true;
    for (const char* ext : {"tab", "map", "id", "dat"}) {
        const QString file = qstrcmp(ext, "tab") == 0 ? tabPath : Companion(tabPath, QLatin1String(ext));
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            // The index of objects may be missing; the driver does without it.
            if (qstrcmp(ext, "id") != 0)
                copied = false;
            continue;
        }
        const QByteArray bytes = f.readAll();
        auto* buffer = static_cast<GByte*>(CPLMalloc(size_t(std::max<qsizetype>(bytes.size(), 1))));
        std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
        VSIFCloseL(
            VSIFileFromMemBuffer((dir + "/t." + ext).constData(), buffer, vsi_l_offset(bytes.size()), TRUE));
    }
    std::unique_ptr<OGRSpatialReference> srs;
    if (copied) {
        const char* const drivers[] = {"MapInfo File", nullptr};
        DatasetPtr ds(static_cast<GDALDataset*>(GDALOpenEx(
            (dir + "/t.tab").constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr)));
        if (ds && ds->GetLayerCount() > 0)
            if (const OGRSpatialReference* found = ds->GetLayer(0)->GetSpatialRef())
                srs.reset(found->Clone());
    }
    VSIRmdirRecursive(dir.constData());
    return srs;
}

// A .map whose header holds the cadastral layers' system as the driver writes it: read as the
// driver would read it, without PROJ, which would open its database to describe the system.
bool MapIsNonEarthMetres(const QString& mapPath) {
    QFile f(mapPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = f.read(kMapSystemAt + kMapSystemSize);
    return h.size() == kMapSystemAt + kMapSystemSize && Le32(h.constData() + 0x100) == 42424242u &&
           std::memcmp(h.constData() + kMapSystemAt, kMapNonEarthMetres, kMapSystemSize) == 0;
}

QString TabCoordSys(OGRLayer* layer, const QString& tabPath) {
    const QString mapPath = Companion(tabPath, QStringLiteral("map"));
    if (mapPath.isEmpty())
        return QString();
    GisCoordSys cs;
    if (MapIsNonEarthMetres(mapPath)) {
        cs = GisParseCoordSys(QStringLiteral("CoordSys NonEarth Units \"m\""));
    } else if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
        cs = GisCoordSysFromSrs(*srs);
    } else if (const auto srs = SrsOfEmptyMap(tabPath)) {
        cs = GisCoordSysFromSrs(*srs);
    } else {
        cs = GisParseCoordSys(QStringLiteral("CoordSys NonEarth Units \"m\""));
    }
    GisXY lo, hi;
    if (!ReadMapBounds(mapPath, lo, hi))
        return cs.clause;
    if (!cs.nonEarth) {
        // Bounds an Earth system has by default are not part of its clause.
        GisXY dlo, dhi;
        const double span = std::max(hi.x - lo.x, hi.y - lo.y);
        if (GisDefaultBounds(cs, dlo, dhi) && NearlySame(lo, dlo, span) && NearlySame(hi, dhi, span))
            return GisWithBounds(cs, false).clause;
    }
    return GisWithBounds(cs, true, lo, hi).clause;
}

int DatRecordCount(const QString& tabPath) {
    const QString dat = Companion(tabPath, QStringLiteral("dat"));
    QFile f(dat);
    if (dat.isEmpty() || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray h = f.read(8);
    return h.size() == 8 ? int(Le32(h.constData() + 4)) : -1;
}

// Texts of a charset to Unicode through one converter for a whole table. A byte the charset
// lacks is left out, as the driver's own recoding leaves it out.
class TextDecoder {
public:
    explicit TextDecoder(const QString& encoding) {
        const QByteArray enc = encoding.toLatin1();
        FCd = iconv_open("UTF-8", enc.constData());
    }
    ~TextDecoder() {
        if (Ok())
            iconv_close(FCd);
    }
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;
    bool Ok() const { return FCd != reinterpret_cast<iconv_t>(-1); }

    QString Decode(const char* text) {
        const size_t n = std::strlen(text);
        bool ascii = true;
        for (size_t i = 0; i < n && ascii; ++i)
            ascii = static_cast<unsigned char>(text[i]) < 0x80;
        if (ascii)
            return QString::fromLatin1(text, qsizetype(n));
        if (FBuffer.size() < qsizetype(n * 4 + 16))
            FBuffer.resize(qsizetype(n * 4 + 16));
        char* src = const_cast<char*>(text);
        size_t srcLeft = n;
        char* dst = FBuffer.data();
        size_t dstLeft = size_t(FBuffer.size());
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        while (srcLeft > 0) {
            if (iconv(FCd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            ++src;
            --srcLeft;
        }
        return QString::fromUtf8(FBuffer.constData(), qsizetype(dst - FBuffer.constData()));
    }

private:
    iconv_t FCd = reinterpret_cast<iconv_t>(-1);
    QByteArray FBuffer;
};

GisValue ReadValue(OGRFeature* f, int i, const GisColumn& c, TextDecoder* decoder) {
    switch (c.type) {
    case GisColumnType::Char:
        return GisValue::String(decoder ? decoder->Decode(f->GetFieldAsString(i))
                                        : QString::fromUtf8(f->GetFieldAsString(i)));
    case GisColumnType::Decimal:
    case GisColumnType::Float:
        return GisValue::Float(f->GetFieldAsDouble(i));
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        return GisValue::Integer(f->GetFieldAsInteger64(i));
    case GisColumnType::Date: {
        int y = 0, m = 0, d = 0, hh = 0, mm = 0, tz = 0;
        float ss = 0;
        if (f->IsFieldSetAndNotNull(i) && f->GetFieldAsDateTime(i, &y, &m, &d, &hh, &mm, &ss, &tz))
            return GisValue::Date(QDate(y, m, d));
        return GisValue::Date(QDate());
    }
    case GisColumnType::Logical: {
        const char* s = f->GetFieldAsString(i);
        return GisValue::Logical(s && (s[0] == 'T' || s[0] == 't' || s[0] == '1'));
    }
    }
    return GisValue();
}

// Folders GDAL reads a table from: the table's small files as copies in memory (which a read may
// change first), and its .dat where it lies on disk, read a block at a time by each reader, never
// copied whole (a points table's .dat is many times the size of the rows it gives). The files are
// read while no write holds them (FilesHeld), as a copy of them was taken then.
class ReadFolders {
public:
    struct Entry {
        Entry() = default;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry() {
            if (fd >= 0)
                ::close(fd);
        }
        QByteArray bytes; // the copy, or
        int fd = -1;      // the file read where it lies, as it was opened when the folder was made
        qint64 size = 0;  // of either, then
        bool onDisk = false;
    };

    static ReadFolders& Get() {
        static ReadFolders* folders = [] {
            auto* f = new ReadFolders;
            // Installed once and for good: GDAL keeps the handler for the process's life.
            VSIFilesystemPluginCallbacksStruct* cb = VSIAllocFilesystemPluginCallbacksStruct();
            cb->pUserData = f;
            cb->stat = &Stat;
            cb->read_dir = &ReadDir;
            cb->open = &Open;
            cb->tell = &Tell;
            cb->seek = &Seek;
            cb->read = &Read;
            cb->eof = &Eof;
            cb->close = &Close;
            VSIInstallPluginHandler(kPrefix, cb);
            VSIFreeFilesystemPluginCallbacksStruct(cb);
            return f;
        }();
        return *folders;
    }

    static constexpr const char* kPrefix = "/vsigisread/";

    // A folder of its own: kPrefix and a name no other has.
    static QByteArray NewFolder() {
        static std::atomic<int> counter{0};
        return QByteArray(kPrefix) + "r" + QByteArray::number(++counter);
    }
    void Add(const QByteArray& path, std::shared_ptr<Entry> entry) {
        const std::lock_guard lock(FMutex);
        FEntries[Key(path.constData())] = std::move(entry);
    }
    void RemoveFolder(const QByteArray& folder) {
        const QByteArray key = Key(folder.constData()) + '/';
        const std::lock_guard lock(FMutex);
        for (auto it = FEntries.lower_bound(key); it != FEntries.end() && it->first.startsWith(key);)
            it = FEntries.erase(it);
    }
    std::shared_ptr<Entry> Find(const char* path) const {
        const std::lock_guard lock(FMutex);
        const auto it = FEntries.find(Key(path));
        return it == FEntries.end() ? nullptr : it->second;
    }

    // A block each reader of a file on disk reads at once: a .dat is read a record at a time.
    static constexpr qint64 kBlock = 64 * 1024;

private:

    struct Handle {
        std::shared_ptr<Entry> entry;
        qint64 pos = 0;
        bool eof = false;
        std::vector<char> block;
        qint64 blockAt = 0, blockSize = 0;
    };

    // The path without the prefix, which GDAL may hand over with it or without it.
    static QByteArray Key(const char* path) {
        const size_t n = std::strlen(kPrefix);
        return std::strncmp(path, kPrefix, n) == 0 ? QByteArray(path + n) : QByteArray(path);
    }
    static ReadFolders& Of(void* user) { return *static_cast<ReadFolders*>(user); }

    static int Stat(void* user, const char* path, VSIStatBufL* st, int) {
        std::memset(st, 0, sizeof *st);
        if (const std::shared_ptr<Entry> e = Of(user).Find(path)) {
            st->st_mode = S_IFREG | 0444;
            st->st_size = e->size;
            return 0;
        }
        const QByteArray key = Key(path) + '/';
        ReadFolders& f = Of(user);
        const std::lock_guard lock(f.FMutex);
        const auto it = f.FEntries.lower_bound(key);
        if (it == f.FEntries.end() || !it->first.startsWith(key))
            return -1;
        st->st_mode = S_IFDIR | 0555;
        return 0;
    }
    static char** ReadDir(void* user, const char* path, int maxFiles) {
        const QByteArray key = Key(path) + '/';
        ReadFolders& f = Of(user);
        const std::lock_guard lock(f.FMutex);
        CPLStringList names;
        for (auto it = f.FEntries.lower_bound(key); it != f.FEntries.end() && it->first.startsWith(key); ++it)
            if (maxFiles <= 0 || names.Count() < maxFiles)
                names.AddString(it->first.mid(key.size()).constData());
        return names.StealList();
    }
    static void* Open(void* user, const char* path, const char* access) {
        if (std::strpbrk(access, "wa+")) {
            errno = EACCES;
            return nullptr;
        }
        std::shared_ptr<Entry> e = Of(user).Find(path);
        if (!e) {
            errno = ENOENT;
            return nullptr;
        }
        auto h = std::make_unique<Handle>();
        h->entry = std::move(e);
        return h.release();
    }
    static vsi_l_offset Tell(void* file) { return vsi_l_offset(static_cast<Handle*>(file)->pos); }
    static int Seek(void* file, vsi_l_offset offset, int whence) {
        Handle& h = *static_cast<Handle*>(file);
        const qint64 base = whence == SEEK_END ? h.entry->size : whence == SEEK_CUR ? h.pos : 0;
        h.pos = base + qint64(offset);
        h.eof = false;
        return 0;
    }
    static size_t Read(void* file, void* buffer, size_t size, size_t count) {
        Handle& h = *static_cast<Handle*>(file);
        if (size == 0 || count == 0)
            return 0;
        const qint64 wanted = qint64(size * count);
        const qint64 end = h.entry->size;
        char* out = static_cast<char*>(buffer);
        qint64 done = 0;
        while (done < wanted && h.pos < end) {
            const qint64 n = std::min(wanted - done, end - h.pos);
            if (!h.entry->onDisk) {
                std::memcpy(out + done, h.entry->bytes.constData() + h.pos, size_t(n));
                done += n;
                h.pos += n;
                continue;
            }
            if (h.pos >= h.blockAt && h.pos < h.blockAt + h.blockSize) {
                const qint64 m = std::min(n, h.blockAt + h.blockSize - h.pos);
                std::memcpy(out + done, h.block.data() + (h.pos - h.blockAt), size_t(m));
                done += m;
                h.pos += m;
                continue;
            }
            // A large read goes straight into the caller's buffer; a small one fills the block.
            const bool direct = n >= kBlock;
            if (!direct && h.block.empty())
                h.block.resize(size_t(kBlock));
            char* into = direct ? out + done : h.block.data();
            const qint64 ask = direct ? n : std::min(kBlock, end - h.pos);
            const ssize_t got = ::pread(h.entry->fd, into, size_t(ask), off_t(h.pos));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            if (direct) {
                done += got;
                h.pos += got;
            } else {
                h.blockAt = h.pos;
                h.blockSize = got;
            }
        }
        if (done < wanted)
            h.eof = true;
        return size_t(done) / size;
    }
    static int Eof(void* file) { return static_cast<Handle*>(file)->eof ? 1 : 0; }
    static int Close(void* file) {
        delete static_cast<Handle*>(file);
        return 0;
    }

    mutable std::mutex FMutex;
    std::map<QByteArray, std::shared_ptr<Entry>> FEntries;
};

// The files of a table as GDAL reads them (ReadFolders): its small files copied, its .dat read
// where it lies.
class MemoryCopy {
public:
    // With raw, the .tab says its text is in no charset, so that the driver hands texts over as
    // they are stored (its recoding opens a converter per value) and the caller recodes them.
    // editMif gives the .mif's copy other bytes (none: it stays as it is).
    using Edit = std::function<QByteArray(const char* bytes, qsizetype size)>;
    explicit MemoryCopy(const QString& path, bool raw = false, const Edit& editMif = {}) {
        ReadFolders& folders = ReadFolders::Get();
        FDir = ReadFolders::NewFolder();
        const bool mif = QFileInfo(path).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0;
        const char* const tabExts[] = {"tab", "dat", "map", "id"};
        const char* const mifExts[] = {"mif", "mid"};
        Main = FDir + (mif ? "/t.mif" : "/t.tab");
        for (const char* ext : mif ? std::vector<const char*>(std::begin(mifExts), std::end(mifExts))
                                   : std::vector<const char*>(std::begin(tabExts), std::end(tabExts))) {
            const bool main = qstrcmp(ext, "tab") == 0 || qstrcmp(ext, "mif") == 0;
            const QString file = main ? path : Companion(path, QLatin1String(ext));
            if (file.isEmpty())
                continue;
            bool neutral = false;
            std::shared_ptr<ReadFolders::Entry> entry =
                Load(file, raw && qstrcmp(ext, "tab") == 0, qstrcmp(ext, "mif") == 0 ? editMif : Edit(),
                     qstrcmp(ext, "dat") == 0, neutral);
            if (!entry)
                continue;
            Raw = Raw || neutral;
            folders.Add(FDir + "/t." + ext, std::move(entry));
        }
    }
    ~MemoryCopy() { ReadFolders::Get().RemoveFolder(FDir); }
    MemoryCopy(const MemoryCopy&) = delete;
    MemoryCopy& operator=(const MemoryCopy&) = delete;

    // The copy of the file of extension ext (null when there is none, or it is read where it
    // lies), to be changed before the driver opens it.
    char* Buffer(const char* ext, qsizetype& size) const {
        size = 0;
        const std::shared_ptr<ReadFolders::Entry> e = ReadFolders::Get().Find((FDir + "/t." + ext).constData());
        if (!e || e->onDisk)
            return nullptr;
        size = e->bytes.size();
        return e->bytes.data();
    }
    // The file of extension ext read where it lies (open while the copy is), and its size when
    // the copy was taken; -1 when there is none.
    int OnDisk(const char* ext, qint64& size) const {
        size = 0;
        const std::shared_ptr<ReadFolders::Entry> e = ReadFolders::Get().Find((FDir + "/t." + ext).constData());
        if (!e || !e->onDisk)
            return -1;
        size = e->size;
        return e->fd;
    }

    // The .tab's charset made Neutral now (see raw), where it was not yet; whether it is.
    bool MakeRaw() {
        if (!Raw)
            if (const std::shared_ptr<ReadFolders::Entry> e = ReadFolders::Get().Find((FDir + "/t.tab").constData()))
                if (Neutral(e->bytes)) {
                    e->size = e->bytes.size();
                    Raw = true;
                }
        return Raw;
    }

    QByteArray Main;
    bool Raw = false; // the .tab's charset was made Neutral

private:
    // Names the charset of a .tab's text Neutral; false where it names none.
    static bool Neutral(QByteArray& bytes) {
        // Tables are read on several threads; a pattern is reentrant, not shared between them.
        static thread_local const QRegularExpression charset(
            QStringLiteral(R"re((?:^|\n)\s*!charset\s+(\w+))re"), QRegularExpression::CaseInsensitiveOption);
        const auto m = charset.match(QString::fromLatin1(bytes.left(4096)));
        if (!m.hasMatch())
            return false;
        bytes.replace(m.capturedStart(1), m.capturedLength(1), "Neutral");
        return true;
    }

    // The entry of one file, or null when it cannot be read; neutral tells whether the charset
    // was made Neutral (asked for with neutral, and there was one).
    static std::shared_ptr<ReadFolders::Entry> Load(const QString& file, bool neutral, const Edit& edit, bool onDisk,
                                                    bool& made) {
        made = false;
        auto entry = std::make_shared<ReadFolders::Entry>();
        if (onDisk) {
            // Opened once: every reader reads the file that was there when the copy was taken.
            entry->fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            if (entry->fd < 0 || ::fstat(entry->fd, &st) != 0)
                return nullptr;
            entry->size = qint64(st.st_size);
            entry->onDisk = true;
            return entry;
        }
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        QByteArray bytes;
        if (neutral) {
            bytes = f.readAll();
            made = Neutral(bytes);
        } else {
            bytes = QByteArray(f.size(), Qt::Uninitialized);
            if (!ReadWhole(f, bytes.data(), bytes.size()))
                return nullptr;
        }
        if (edit)
            if (QByteArray edited = edit(bytes.constData(), bytes.size()); !edited.isEmpty())
                bytes = std::move(edited);
        entry->size = bytes.size();
        entry->bytes = std::move(bytes);
        return entry;
    }

    // The file's size bytes into buffer. A large file is read in parts by a few threads at once:
    // most of the time goes into the pages of the new buffer, which the system clears as each is
    // first written, and each thread clears its own part.
    static bool ReadWhole(QFile& f, char* buffer, qint64 size) {
        constexpr qint64 kMaxParts = 4;
        const qint64 parts = std::min(kMaxParts, size / std::max<qint64>(1, GisTabCommit.threading.readPart));
        const int fd = f.handle();
        if (parts < 2 || fd < 0)
            return f.read(buffer, size) == size;
        const auto readPart = [&](qint64 part) {
            const qint64 from = size * part / parts, to = size * (part + 1) / parts;
            for (qint64 at = from; at < to;) {
                const ssize_t n = ::pread(fd, buffer + at, size_t(to - at), off_t(at));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                at += n;
            }
            return true;
        };
        const HelperThreads grant(int(parts) - 1);
        std::vector<std::future<bool>> others;
        try {
            for (qint64 part = 1; part <= grant.Count(); ++part)
                others.push_back(std::async(std::launch::async, readPart, part));
        } catch (const std::system_error&) {
            // Fewer threads: this one reads what none took.
        }
        bool whole = true;
        for (qint64 part = 0; part < parts; ++part)
            if (part == 0 || part > qint64(others.size()))
                whole = readPart(part) && whole;
        for (std::future<bool>& o : others)
            whole = o.get() && whole;
        // What the file holds beyond the size taken is no part of the copy, as a single read gives.
        return whole;
    }

    QByteArray FDir;
};

// The kind of each row's object in a copy's .map (the first byte of the object the .id points to),
// where OGR gives a line and a polyline of two nodes alike.
class MapObjectKinds {
public:
    explicit MapObjectKinds(const MemoryCopy& copy) {
        FId = copy.Buffer("id", FIdSize);
        FMap = copy.Buffer("map", FMapSize);
    }
    // Whether any row's object is a text, or a row's object cannot be told (the driver hands a
    // text's string over recoded for the table's charset).
    bool AnyText() const {
        if (!FId || !FMap)
            return true;
        for (GIntBig row = 1; row <= FIdSize / 4; ++row) {
            const qint64 at = Le32(FId + (row - 1) * 4);
            if (at == 0)
                continue;
            const int kind = Kind(row);
            if (kind < 0 || kind == kMapTextCompressed || kind == kMapText)
                return true;
        }
        return false;
    }
    // A row's object is stored as a polyline (any kind of line but the plain one).
    bool Polyline(GIntBig row) const {
        const int kind = Kind(row);
        return kind >= 0 && kind != kMapLineCompressed && kind != kMapLine;
    }
    // The number in the file's list of symbols that a row's point names, where the point is stored
    // in full (its node uncompressed, then that byte); -1 for any other row.
    int PlainPointSymbol(GIntBig row) const {
        if (Kind(row) != kMapSymbol)
            return -1;
        const qint64 at = Le32(FId + (row - 1) * 4) + kMapSymbolNumberAt;
        return at < FMapSize ? static_cast<unsigned char>(FMap[at]) : -1;
    }
    // A row's object is stored as a point (of a symbol, a font's symbol or a picture).
    bool Point(GIntBig row) const {
        const int kind = Kind(row);
        return kind == kMapSymbolCompressed || kind == kMapSymbol || kind == kMapFontSymbolCompressed ||
               kind == kMapFontSymbol || kind == kMapCustomSymbolCompressed || kind == kMapCustomSymbol;
    }

private:
    // The first byte of a row's object, or -1 where the row has none the copy can show.
    int Kind(GIntBig row) const {
        if (!FId || !FMap || row < 1 || row > FIdSize / 4)
            return -1;
        const qint64 at = Le32(FId + (row - 1) * 4);
        if (at <= 0 || at >= FMapSize)
            return -1;
        return static_cast<unsigned char>(FMap[at]);
    }

    static constexpr int kMapLineCompressed = 4, kMapLine = 5, kMapSymbolCompressed = 1, kMapSymbol = 2,
                         kMapFontSymbolCompressed = 0x28, kMapFontSymbol = 0x29, kMapCustomSymbolCompressed = 0x2b,
                         kMapCustomSymbol = 0x2c, kMapTextCompressed = 0x10, kMapText = 0x11;
    // After the kind, the row's number and the node's two coordinates, 4 bytes each.
    static constexpr int kMapSymbolNumberAt = 13;
    const char* FId = nullptr;
    const char* FMap = nullptr;
    qsizetype FIdSize = 0, FMapSize = 0;
};

// The highest pattern no pen of a file has (patterns: which it has), 0 when it has them all.
int UnusedPattern(const std::vector<bool>& patterns) {
    int pattern = kPenStandIn;
    while (pattern > 0 && patterns[size_t(pattern)])
        --pattern;
    return pattern;
}

// The pens in points of a .map's copy become stand-ins (see kPenStandIn) of a pattern none of its
// pens has, which styles takes back to them; a .map without such pens is left as it is.
void StandInPointPens(char* map, qsizetype size, StyleCache& styles) {
    if (!map)
        return;
    std::vector<bool> patterns(256, false);
    bool points = false;
    const bool laidOut = ForEachPenDefinition(map, size, [&](char* d) {
        const GisPen pen = PenOfDefinition(d);
        patterns[size_t(pen.pattern)] = true;
        points = points || pen.width > 10;
    });
    if (!laidOut || !points)
        return;
    const int standIn = UnusedPattern(patterns);
    if (standIn == 0)
        return;
    ForEachPenDefinition(map, size, [&](char* d) {
        const GisPen pen = PenOfDefinition(d);
        if (pen.width <= 10)
            return;
        PutPenDefinition(d, GisPen{1, standIn, int(styles.standIns.size())});
        styles.standIns.push_back(pen);
    });
    styles.penStandIn = standIn;
}

// The same for the pen clauses of a MIF file, "Pen (width, pattern, colour)" on lines of their own
// (no other line of the file begins so): the file with its pens in points made stand-ins, or
// nothing when it has none.
QByteArray StandInMifPens(const char* mif, qsizetype size, StyleCache& styles) {
    struct Clause {
        qsizetype at, length;
        GisPen pen;
    };
    std::vector<Clause> clauses;
    std::vector<bool> patterns(256, false);
    bool points = false;
    for (qsizetype line = 0; line < size;) {
        const char* nl = static_cast<const char*>(std::memchr(mif + line, '\n', size_t(size - line)));
        const qsizetype end = nl ? nl - mif : size;
        qsizetype i = line;
        const auto blanks = [&] {
            while (i < end && (mif[i] == ' ' || mif[i] == '\t' || mif[i] == '\r'))
                ++i;
        };
        const auto word = [&](const char* w) {
            const qsizetype n = qsizetype(std::strlen(w));
            if (end - i < n || qstrnicmp(mif + i, w, size_t(n)) != 0)
                return false;
            i += n;
            return true;
        };
        const auto number = [&](int& v) {
            blanks();
            const qsizetype from = i;
            v = 0;
            while (i < end && mif[i] >= '0' && mif[i] <= '9' && i - from < 9)
                v = v * 10 + (mif[i++] - '0');
            blanks();
            return i > from;
        };
        blanks();
        const qsizetype at = i;
        GisPen pen;
        if (word("pen") && (blanks(), i < end && mif[i] == '(') && (++i, number(pen.width)) && i < end &&
            mif[i++] == ',' && number(pen.pattern) && i < end && mif[i++] == ',' && number(pen.color) &&
            i < end && mif[i] == ')' && pen.pattern < 256) {
            clauses.push_back({at, i + 1 - at, pen});
            patterns[size_t(pen.pattern)] = true;
            points = points || pen.width > 10;
        }
        line = end + 1;
    }
    if (!points)
        return {};
    const int standIn = UnusedPattern(patterns);
    if (standIn == 0)
        return {};
    QByteArray out;
    out.reserve(size + qsizetype(clauses.size()) * 16);
    qsizetype from = 0;
    for (const Clause& c : clauses) {
        if (c.pen.width <= 10)
            continue;
        out.append(mif + from, c.at - from);
        out += "Pen (1," + QByteArray::number(standIn) + ',' +
               QByteArray::number(qulonglong(styles.standIns.size())) + ')';
        styles.standIns.push_back(GisPen{std::min(c.pen.width, 2047), c.pen.pattern, c.pen.color});
        from = c.at + c.length;
    }
    out.append(mif + from, size - from);
    styles.penStandIn = standIn;
    return out;
}

// The header of a MIF file's copy with every column made Char: the driver then hands each value
// over as the .mid holds it, and the column's own reader reads it whole (as a number or a date
// the driver would clamp, cut or drop without a word). Nothing when the file has no columns.
QByteArray TextColumns(const char* mif, qsizetype size) {
    QByteArray out;
    qsizetype from = 0, columns = -1;
    for (qsizetype line = 0; line < size;) {
        const char* nl = static_cast<const char*>(std::memchr(mif + line, '\n', size_t(size - line)));
        const qsizetype end = nl ? nl - mif : size;
        const QByteArray text = QByteArray::fromRawData(mif + line, end - line).trimmed();
        if (columns > 0) {
            // "Name Type …": the name is kept as it is, its type becomes Char.
            qsizetype at = line;
            while (at < end && (mif[at] == ' ' || mif[at] == '\t'))
                ++at;
            while (at < end && mif[at] != ' ' && mif[at] != '\t' && mif[at] != '\r')
                ++at;
            out.append(mif + from, at - from);
            out += " Char(254)";
            from = end;
            --columns;
        } else if (columns < 0) {
            const QList<QByteArray> words = text.simplified().split(' ');
            if (words.size() == 2 && words.at(0).compare("columns", Qt::CaseInsensitive) == 0)
                columns = std::max(0, words.at(1).toInt());
        }
        if (columns == 0 || text.compare("data", Qt::CaseInsensitive) == 0)
            break;
        line = end + 1;
    }
    if (out.isEmpty())
        return {};
    out.append(mif + from, size - from);
    return out;
}

// A .dat's records as they lie in the file (of size bytes when it was taken to be read): the
// bytes of a record's field, which the driver reads for a Decimal with atof (so that "abc" comes
// out as 0 and "12abc" as 12). Read by several threads at once, each read at its own offset.
class DatFields {
public:
    // fd: the file, open while this is (-1: none).
    DatFields(int fd, qint64 size) : FFd(fd), FSize(size) {
        if (fd < 0 || size < 32)
            return;
        const QByteArray head = Bytes(0, 32);
        if (head.size() < 32)
            return;
        const auto le16 = [](const QByteArray& b, qsizetype at) {
            return int(uchar(b[at])) | int(uchar(b[at + 1])) << 8;
        };
        FRecords = Le32(head.constData() + 4);
        FHeader = le16(head, 8);
        FRecord = le16(head, 10);
        const QByteArray fields = Bytes(32, std::max(0, FHeader - 32));
        int offset = 1; // after the deletion mark
        for (qsizetype at = 0; at + 32 <= fields.size() && fields[at] != 0x0D; at += 32) {
            const int length = uchar(fields[at + 16]);
            FFields.push_back({offset, length});
            offset += length;
        }
        if (offset > FRecord)
            FFields.clear();
    }
    DatFields(const DatFields&) = delete;
    DatFields& operator=(const DatFields&) = delete;
    // The records the header counts; 0 without a header.
    qint64 Records() const { return FHeader > 0 ? FRecords : 0; }
    // Whether record `record` (from 1) is in the file and marked deleted.
    bool Deleted(qint64 record) const {
        const qint64 at = FHeader + (record - 1) * qint64(FRecord);
        return record >= 1 && FHeader > 0 && FRecord > 0 && at < FSize && Bytes(at, 1) == "*";
    }
    // Field `field` of record `record` (from 1) as stored; empty when the file holds no such field.
    QByteArray Field(qint64 record, int field) const {
        if (field >= int(FFields.size()) || record < 1)
            return {};
        const qint64 at = FHeader + (record - 1) * qint64(FRecord) + FFields[size_t(field)].first;
        if (at + FFields[size_t(field)].second > FSize)
            return {};
        const QByteArray bytes = Bytes(at, FFields[size_t(field)].second);
        return bytes.size() == FFields[size_t(field)].second ? bytes : QByteArray();
    }

private:
    // Up to n bytes at offset at, no further than the size taken. The fields of a record and of
    // the records after it come from the block this thread read last, not a read each.
    QByteArray Bytes(qint64 at, qint64 n) const {
        n = std::min(n, FSize - at);
        if (FFd < 0 || n <= 0)
            return {};
        struct Block {
            quint64 of = 0;
            qint64 at = 0;
            QByteArray bytes;
        };
        thread_local Block last;
        if (last.of != FId || at < last.at || at + n > last.at + last.bytes.size()) {
            if (n > ReadFolders::kBlock)
                return ReadAt(at, n);
            last.of = FId;
            last.at = at;
            last.bytes = ReadAt(at, std::min(ReadFolders::kBlock, FSize - at));
        }
        return last.bytes.mid(at - last.at, std::min(n, last.at + last.bytes.size() - at));
    }
    QByteArray ReadAt(qint64 at, qint64 n) const {
        QByteArray out(n, Qt::Uninitialized);
        qint64 done = 0;
        while (done < n) {
            const ssize_t got = ::pread(FFd, out.data() + done, size_t(n - done), off_t(at + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        out.truncate(done);
        return out;
    }

    // Told apart from every other, whose block a thread may still hold.
    const quint64 FId = [] {
        static std::atomic<quint64> made{0};
        return ++made;
    }();
    int FFd = -1;
    qint64 FSize = 0, FRecords = 0;
    int FHeader = 0, FRecord = 0;
    std::vector<std::pair<int, int>> FFields; // offset in the record, length
};

// A Decimal as the files write it: blanks, an optional "-", digits with at most one ".", blanks.
bool PlainDecimal(QByteArrayView raw) {
    qsizetype i = 0, n = raw.size();
    while (i < n && raw[i] == ' ')
        ++i;
    while (n > i && raw[n - 1] == ' ')
        --n;
    if (i == n)
        return true; // blank: the column's empty value
    if (raw[i] == '-')
        ++i;
    bool digit = false, point = false;
    for (; i < n; ++i) {
        if (raw[i] >= '0' && raw[i] <= '9')
            digit = true;
        else if (raw[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

// The field's bytes as a refusal shows them: printable ASCII as it is, any other byte as \xHH.
QString GivenBytes(QByteArrayView raw) {
    QString out;
    for (const char ch : raw) {
        const uchar b = uchar(ch);
        if (b >= 0x20 && b < 0x7f)
            out += QLatin1Char(ch);
        else
            out += QStringLiteral("\\x") + QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return out.trimmed();
}

} // namespace

namespace {
// What a read takes of the objects: none, the places of the points alone, or all of them.
enum class ReadObjects { None, Points, All };
std::unique_ptr<GisTable> ReadRows(const QString& givenPath, const QString& name, ReadObjects what);
} // namespace

std::unique_ptr<GisTable> ReadTable(const QString& givenPath, const QString& name) {
    return ReadRows(givenPath, name, ReadObjects::All);
}

namespace {
// Threads that read a large table's records beside the one that puts its rows in.
constexpr int kReadThreads = 3;

std::unique_ptr<GisTable> ReadRows(const QString& givenPath, const QString& name, ReadObjects what) {
    const bool objects = what == ReadObjects::All;
    if (QFileInfo(givenPath).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) != 0)
        RecoverTabCommit(WithSuffix(givenPath, "tab"));
    const QString path = ExistingFile(givenPath);
    if (path.isEmpty())
        NotFound(givenPath);
    const bool mif = QFileInfo(path).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0;
    const FileHeader header = ReadHeader(path, mif);

    QuietGdal quiet;
    MapInfoDriver();
    // The values' texts are recoded here, where the driver reads no text of an object: without
    // objects, or of a table with no text among them (seen once the copy is taken).
    std::unique_ptr<TextDecoder> decoder;
    QString encoding;
    try {
        encoding = GisCharsetEncoding(header.charset);
    } catch (const EGisRefused&) {
    }
    if (!mif) {
        if (!encoding.isEmpty()) {
            decoder = std::make_unique<TextDecoder>(encoding);
            if (!decoder->Ok())
                decoder.reset();
        }
    }
    StyleCache styles;
    if (objects && !encoding.isEmpty())
        styles.fontNames = std::make_unique<Recoder>(encoding, true);
    MemoryCopy copy(path, decoder != nullptr && !objects, [&](const char* text, qsizetype size) {
        QByteArray edited = mif ? TextColumns(text, size) : QByteArray();
        if (!objects)
            return edited;
        const QByteArray pens =
            edited.isEmpty() ? StandInMifPens(text, size, styles) : StandInMifPens(edited.constData(), edited.size(), styles);
        return pens.isEmpty() ? edited : pens;
    });
    if (objects && !mif) {
        qsizetype size = 0;
        char* map = copy.Buffer("map", size);
        StandInPointPens(map, size, styles);
    }
    std::optional<MapObjectKinds> kinds;
    if (what != ReadObjects::None && !mif)
        kinds.emplace(copy);
    if (objects && decoder && !kinds->AnyText())
        copy.MakeRaw();
    if (!copy.Raw)
        decoder.reset();
    const char* const drivers[] = {"MapInfo File", nullptr};
    DatasetPtr ds(static_cast<GDALDataset*>(
        GDALOpenEx(copy.Main.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    if (!ds || ds->GetLayerCount() < 1)
        Damaged(path);
    OGRLayer* layer = ds->GetLayer(0);
    OGRFeatureDefn* defn = layer->GetLayerDefn();

    QVector<GisColumn> columns = header.columns;
    if (columns.size() != defn->GetFieldCount())
        Damaged(path);
    for (int i = 0; i < columns.size(); ++i)
        columns[i].name = decoder ? decoder->Decode(defn->GetFieldDefn(i)->GetNameRef())
                                  : QString::fromUtf8(defn->GetFieldDefn(i)->GetNameRef());

    QString coordSys;
    if (mif) {
        coordSys = header.coordSys.isEmpty() ? QStringLiteral("CoordSys Earth Projection 1, 0")
                                             : GisParseCoordSys(header.coordSys).clause;
    } else {
        coordSys = TabCoordSys(layer, path);
    }

    auto table = GisTable::MakeBase(name, columns);
    // Each value is read for the file's charset.
    table->charset = header.charset;
    qint64 datSize = 0;
    const int datFd = mif ? -1 : copy.OnDisk("dat", datSize);
    const DatFields dat(datFd, datSize);
    // Without objects the driver need not decode them: reading the records alone is most of the
    // work saved.
    static const char* const noObjects[] = {"OGR_GEOMETRY", "OGR_STYLE", nullptr};
    static const char* const noStyles[] = {"OGR_STYLE", nullptr};
    if (what == ReadObjects::None)
        layer->SetIgnoredFields(const_cast<const char**>(noObjects));
    else if (what == ReadObjects::Points)
        layer->SetIgnoredFields(const_cast<const char**>(noStyles));
    const auto hole = [&] { table->DeleteRow(table->InsertRow({}, nullptr)); };
    // One record's values and object, alike on every thread that reads records.
    // A plain point (its node and symbol, nothing else) is handed over as those two, and its row
    // keeps them without an object made and freed for it; where points alone are read, as a point
    // of no symbol.
    const auto readRecord = [&](OGRFeature& f, GIntBig fid, QVector<GisValue>& values, TextDecoder* decoder,
                                StyleCache& styles, GisObjectPtr& obj, std::optional<GisXY>& point,
                                GisSharedStyle<GisSymbol>& symbol) {
        for (int i = 0; i < columns.size(); ++i) {
            values[i] = mif ? GisValue::String(QString::fromUtf8(f.GetFieldAsString(i)))
                            : ReadValue(&f, i, columns.at(i), decoder);
            // A Decimal that is no number as the file holds it goes to the column's reader as its
            // text, which refuses it by name.
            if (!mif && columns.at(i).type == GisColumnType::Decimal)
                if (const QByteArray raw = dat.Field(fid, i); !raw.isEmpty() && !PlainDecimal(raw))
                    values[i] = GisValue::String(GivenBytes(raw));
            // A Logical is the byte 1 or 0 (some writers put "T" or "F"); the driver reads any byte
            // but 0 as true, so the byte is read here and any other goes to the column's reader as
            // its byte, which refuses it by name.
            if (!mif && columns.at(i).type == GisColumnType::Logical)
                if (const QByteArray raw = dat.Field(fid, i); raw.size() == 1) {
                    const char b = raw[0];
                    if (b == 1 || b == 'T' || b == 't' || b == 0 || b == 'F' || b == 'f')
                        values[i] = GisValue::Logical(b == 1 || b == 'T' || b == 't');
                    else
                        values[i] = GisValue::String(b == ' ' ? QStringLiteral("\\x20") : GivenBytes(raw));
                }
        }
        obj = nullptr;
        point.reset();
        symbol.reset();
        if (objects && !coordSys.isEmpty()) {
            const OGRGeometry* g = f.GetGeometryRef();
            // The driver formats a point's style string anew for every point: points of one
            // symbol of the file's list take the first one's.
            const int listed = kinds ? kinds->PlainPointSymbol(fid) : -1;
            const StyleCache::Parsed& st = listed >= 0
                                               ? styles.ForSymbol(listed, [&] { return f.GetStyleString(); })
                                               : styles.Get(f.GetStyleString());
            // A text's origin is a point to the driver too: FromOgr makes it a text.
            if (g && !g->IsEmpty() && wkbFlatten(g->getGeometryType()) == wkbPoint && !st.label) {
                point = GisXY{g->toPoint()->getX(), g->toPoint()->getY()};
                symbol = st.sharedSymbol;
            } else {
                obj = FromOgr(g, st, kinds && kinds->Polyline(fid));
            }
        }
        // A point by the kind its file stores (a text is a point to the driver, too), as a point of
        // no symbol.
        if (what == ReadObjects::Points && !coordSys.isEmpty() && kinds && kinds->Point(fid))
            if (const OGRGeometry* g = f.GetGeometryRef(); g && wkbFlatten(g->getGeometryType()) == wkbPoint)
                point = GisXY{g->toPoint()->getX(), g->toPoint()->getY()};
    };
    // A record's values as its row's cells, each coerced by its column as the table's insertion
    // coerces it (on any thread: the columns are only read); a value a column refuses throws.
    const auto makeCells = [&](const QVector<GisValue>& values, QVector<GisCell>& cells) {
        cells.resize(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            cells[i] = GisTable::CellOf(columns.at(i), columns.at(i).Coerce(values.at(i), header.charset));
    };
    // Cells not made yet (celled false) are made here, where a refusal names the record.
    const auto insert = [&](GIntBig fid, const QVector<GisValue>& values, QVector<GisCell>& cells, bool celled,
                            GisObjectPtr obj, const std::optional<GisXY>& point, const GisSharedStyle<GisSymbol>& symbol) {
        if (fid > 0 && fid <= std::numeric_limits<int>::max())
            while (table->RowCount() < fid - 1)
                hole();
        try {
            if (!celled)
                makeCells(values, cells);
            if (point)
                table->InsertRowPoint(cells, *point, symbol);
            else
                table->InsertRowCells(cells, std::move(obj));
        } catch (const EGisRefused& e) {
            // Named by its line in a .mid (a record a line), by its record in a .dat.
            GisRefuseAt(e, QStringLiteral("файл %1, %2 %3")
                               .arg(QDir::toNativeSeparators(Companion(path, mif ? QStringLiteral("mid") : QStringLiteral("dat"))),
                                    mif ? QStringLiteral("строка") : QStringLiteral("запись"))
                               .arg(table->RowCount() + 1));
        }
    };
    // Many records of a .dat are read by threads of their own, each through a dataset of its own
    // over the same copy, a chunk of records at a time; the rows go into the table here, in order.
    // Anything but a record or a record marked deleted where one is asked for leaves it to the
    // reading in one pass below, which has the last word on a damaged file.
    const qint64 records = dat.Records();
    const auto readInChunks = [&] {
        struct Chunk {
            struct Record {
                GIntBig fid = 0;
                QVector<GisValue> values;
                QVector<GisCell> cells;
                bool celled = false;
                GisObjectPtr obj;
                std::optional<GisXY> point;
                GisSharedStyle<GisSymbol> symbol;
            };
            std::vector<Record> records;
            size_t count = 0;
            bool odd = false;
        };
        struct Reader {
            QuietGdal quiet;
            DatasetPtr ds;
            OGRLayer* layer = nullptr;
            std::unique_ptr<TextDecoder> decoder;
            // The objects' styles as the one pass reads them, cached apart for each thread.
            std::unique_ptr<StyleCache> styles = std::make_unique<StyleCache>();
        };
        const qint64 perChunk = std::max(1, GisTabCommit.threading.readChunk);
        AheadChunks<Chunk, Reader> made(
            int((records + perChunk - 1) / perChunk), kReadThreads,
            [&] {
                auto reader = std::make_unique<Reader>();
                reader->ds.reset(static_cast<GDALDataset*>(
                    GDALOpenEx(copy.Main.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
                reader->layer = reader->ds && reader->ds->GetLayerCount() == 1 ? reader->ds->GetLayer(0) : nullptr;
                if (reader->layer && !objects)
                    reader->layer->SetIgnoredFields(
                        const_cast<const char**>(what == ReadObjects::None ? noObjects : noStyles));
                if (decoder)
                    reader->decoder = std::make_unique<TextDecoder>(encoding);
                reader->styles->penStandIn = styles.penStandIn;
                reader->styles->standIns = styles.standIns;
                if (styles.fontNames)
                    reader->styles->fontNames = std::make_unique<Recoder>(encoding, true);
                return reader;
            },
            [&](int index, Chunk& chunk, Reader& reader) {
                chunk.count = 0;
                chunk.odd = !reader.layer || (reader.decoder && !reader.decoder->Ok());
                CPLErrorReset();
                const qint64 last = std::min(records, (index + 1) * perChunk);
                for (qint64 fid = index * perChunk + 1; fid <= last && !chunk.odd; ++fid) {
                    // The driver clears its error as it reads each record: a record's error is
                    // looked at as soon as the record is read.
                    std::unique_ptr<OGRFeature> f(reader.layer->GetFeature(fid));
                    if (!f) {
                        chunk.odd = !dat.Deleted(fid) || CPLGetLastErrorType() == CE_Failure;
                        continue;
                    }
                    if (chunk.records.size() <= chunk.count)
                        chunk.records.resize(chunk.count + 1);
                    auto& record = chunk.records[chunk.count++];
                    record.fid = f->GetFID();
                    record.values.resize(columns.size());
                    readRecord(*f, fid, record.values, reader.decoder.get(), *reader.styles, record.obj, record.point,
                               record.symbol);
                    // The cells too, off the thread that inserts the rows; a value refused is left
                    // to it.
                    try {
                        makeCells(record.values, record.cells);
                        record.celled = true;
                    } catch (const EGisRefused&) {
                        record.celled = false;
                    }
                    chunk.odd = record.fid != fid || CPLGetLastErrorType() == CE_Failure;
                }
            });
        while (Chunk* chunk = made.Next()) {
            if (chunk->odd)
                return false;
            for (size_t k = 0; k < chunk->count; ++k) {
                auto& record = chunk->records[k];
                insert(record.fid, record.values, record.cells, record.celled, std::move(record.obj), record.point,
                       record.symbol);
            }
        }
        return true;
    };
    // Only what the reading of records says counts below, by either way.
    CPLErrorReset();
    const bool chunked = !mif && (!objects || copy.Raw) && !header.seamless && records >= GisTabCommit.threading.reads &&
                         records <= std::numeric_limits<int>::max() && readInChunks();
    if (!chunked) {
        if (table->RowCount() > 0) {
            table = GisTable::MakeBase(name, columns);
            table->charset = header.charset;
        }
        CPLErrorReset();
        layer->ResetReading();
        QVector<GisValue> values(columns.size());
        QVector<GisCell> cells;
        for (;;) {
            std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
            if (!f)
                break;
            const GIntBig fid = f->GetFID();
            GisObjectPtr obj;
            std::optional<GisXY> point;
            GisSharedStyle<GisSymbol> symbol;
            readRecord(*f, fid, values, decoder.get(), styles, obj, point, symbol);
            insert(fid, values, cells, false, std::move(obj), point, symbol);
        }
    }
    if (CPLGetLastErrorType() == CE_Failure) {
        if (mif)
            throw EGisRefused(QStringLiteral("Файл %1 поврежден: не удается прочитать строку %2.")
                                  .arg(QDir::toNativeSeparators(Companion(path, QStringLiteral("mid"))))
                                  .arg(table->RowCount() + 1));
        Damaged(path);
    }
    // Records deleted at the end still count for the RowIDs of new rows.
    if (!mif)
        for (int total = DatRecordCount(path); table->RowCount() < total;)
            hole();
    table->MarkCommitted();
    table->coordSys = coordSys;
    table->charset = header.charset;
    table->seamless = header.seamless;
    table->temporary = false;
    if (!mif) {
        table->filePath = path;
        const QFileInfo dat(Companion(path, QStringLiteral("dat")));
        table->readOnly = !QFileInfo(path).isWritable() || (dat.exists() && !dat.isWritable());
    }
    return table;
}
} // namespace

} // namespace GisFilesInternal

std::unique_ptr<GisTable> GisFilesInternal::ReadTableValues(const QString& path, const QString& name) {
    return GisFilesInternal::ReadRows(path, name, ReadObjects::None);
}

std::unique_ptr<GisTable> GisFilesInternal::ReadTablePoints(const QString& path, const QString& name) {
    return GisFilesInternal::ReadRows(path, name, ReadObjects::Points);
}
