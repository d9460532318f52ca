#pragma once
// Shared pieces of the files that implement GisFiles.h: GisFiles.cpp (GDAL, charsets, files; column
// types; the public functions), GisFilesObjects.cpp (styles, text boxes, objects and OGR
// geometries), GisFilesRead.cpp, GisFilesTabWrite.cpp, GisFilesTabCommit.cpp (the .dat's records, the commit
// and its journal), GisFilesMifWrite.cpp and GisFileStatements.cpp. Private to platform/gis/: not
// installed and not included from outside it (the engine's and the import's tests aside).

#include "GisFiles.h"
#include "GisInterfaces.h"
#include "GisTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <cstring>
#include <exception>
#include <functional>
#include <gdal_priv.h>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <ogr_geometry.h>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

// The lock file of a table's files, hidden beside its .tab (".<name in lower case>.lock"); open file
// description locks, so that they go with the process that held them and two sessions of one
// process exclude each other too. Byte Write: held exclusive by a write of the files from the check
// of what is on disk through the last rename, shared by a read. Byte Open: shared by each session
// that has the table open; a replace or a delete of the files takes it exclusive without waiting.
class GisTableFilesLock {
public:
    enum class Byte { Write = 0, Open = 1 };
    // None: the folder takes no lock file (nor any file a write would make).
    enum class Outcome { Held, Busy, None };
    explicit GisTableFilesLock(const QString& tabPath);
    ~GisTableFilesLock();
    GisTableFilesLock(const GisTableFilesLock&) = delete;
    GisTableFilesLock& operator=(const GisTableFilesLock&) = delete;

    // Takes the byte (or changes how it is held), waiting at most waitMs for another holder.
    Outcome Take(Byte byte, bool exclusive, int waitMs);
    void Release(Byte byte);
    bool Holds(Byte byte) const;
    const QString& LockFile() const { return FLockPath; }

private:
    void LetGo();

    QString FLockPath;
    int FFd = -1;
    pid_t FPid = 0; // the process that opened FFd
    int FHeld = 0;  // a bit per byte
};

namespace GisFilesInternal {

// A table's files held for what is done with them (GisFilesLock.cpp) until the object goes: Own, a
// write over the table's own files; Replace, Delete and Move, files written over, removed or moved
// for good, refused while another session has the table open; Read, an open; Settle, an open
// that finishes or undoes a commit cut short. own: the table's open lock, when it has one. A
// write refuses, naming the table (name) and what to do, when another holds the files longer than
// GisTabCommit.lockWaitMs; where the folder takes no lock file nothing is held.
class FilesHeld {
public:
    enum class Kind { Own, Replace, Delete, Move, Read, Settle };
    FilesHeld(const QString& tab, const std::shared_ptr<GisTableFilesLock>& own, Kind kind, const QString& name);
    ~FilesHeld();
    FilesHeld(const FilesHeld&) = delete;
    FilesHeld& operator=(const FilesHeld&) = delete;

private:
    std::shared_ptr<GisTableFilesLock> FLock;
    bool FHadOpen = false, FOpenTaken = false;
};

// The lock a session holds while it has the table at tab open (a replace under way elsewhere is
// waited for).
std::shared_ptr<GisTableFilesLock> HoldTableOpen(const QString& tab, const QString& name);
// Whether a commit cut short left its files beside the table.
bool CommitLeftBeside(const QString& tab);

// ---------------------------------------------------------------------------------------------
// GDAL, charsets, files (GisFiles.cpp)

struct QuietGdal {
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

GDALDriver* MapInfoDriver();

// Rows whose driver's features are made together in one chunk of a write (GisFilesTabWrite.cpp).
int FeaturesPerChunk(const GisTabCommitSizes& sizes);

struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

QString CanonicalCharset(const QString& charset);

// The byte a single-byte charset (an iconv name) gives each character it has, 0 for a character
// it lacks (and for ASCII, which it keeps); null for a charset iconv does not read one byte at a
// time. Learnt once per charset from iconv itself, so a text recoded through it gets iconv's bytes.
const unsigned char* SingleByteCharset(const QByteArray& encoding);

// Text of the table's charset, one direction per object; iconv keeps its state between calls.
class Recoder {
public:
    Recoder(const QString& encoding, bool toUnicode) : FToUnicode(toUnicode), FRaw(encoding.isEmpty()) {
        if (FRaw)
            return;
        FEncoding = encoding.toLatin1();
        FCd = toUnicode ? iconv_open("UTF-8", FEncoding.constData()) : iconv_open(FEncoding.constData(), "UTF-8");
        if (FCd == reinterpret_cast<iconv_t>(-1))
            throw EGisRefused(QStringLiteral("Неизвестная кодировка %1.").arg(encoding));
    }
    ~Recoder() {
        if (!FRaw)
            iconv_close(FCd);
    }
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    QByteArray Encode(const QString& text) {
        // Every charset of the GIS keeps ASCII as it is; most texts are, and skip iconv.
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        if (ascii && !FToUnicode)
            return text.toLatin1();
        if (!FToUnicode && !FRaw) {
            QByteArray out(text.size(), Qt::Uninitialized);
            if (ByTable(text.constData(), 0, text.size(), out.data()))
                return out;
        }
        return Convert(text.toUtf8());
    }
    QString Decode(const QByteArray& bytes) { return QString::fromUtf8(Convert(bytes)); }

    // Encode's bytes cut to width, into out; returns how many. A text whose first width characters
    // are ASCII gives those characters whatever follows, as every charset keeps ASCII.
    qsizetype EncodeInto(const QString& text, char* out, qsizetype width) {
        const qsizetype n = std::min(text.size(), width);
        const QChar* c = text.constData();
        qsizetype k = 0;
        for (; k < n && c[k].unicode() < 0x80; ++k)
            out[k] = char(c[k].unicode());
        if (k == n && !FToUnicode)
            return n;
        // A text whose first width characters the charset has, a byte each: those bytes.
        if (!FToUnicode && !FRaw && ByTable(c, k, n, out))
            return n;
        if (FRaw) {
            const QByteArray bytes = text.toUtf8();
            const qsizetype m = std::min(bytes.size(), width);
            std::memcpy(out, bytes.constData(), size_t(m));
            return m;
        }
        // The buffer is kept: recoding many values allocates once.
        const qsizetype m = std::min(ConvertInto(text.toUtf8(), FBuffer), width);
        std::memcpy(out, FBuffer.constData(), size_t(m));
        return m;
    }

private:
    // Characters from..to of text into out by the charset's table, when it has one and every one of
    // them is ASCII or in it; false otherwise (out then holds nothing of use).
    bool ByTable(const QChar* text, qsizetype from, qsizetype to, char* out) {
        if (!FTableKnown) {
            FTable = SingleByteCharset(FEncoding);
            FTableKnown = true;
        }
        if (!FTable)
            return false;
        for (qsizetype k = from; k < to; ++k) {
            const char16_t u = text[k].unicode();
            const unsigned char b = u < 0x80 ? static_cast<unsigned char>(u) : FTable[u];
            if (b == 0 && u != 0)
                return false;
            out[k] = char(b);
        }
        return true;
    }

    QByteArray Convert(const QByteArray& in) {
        if (FRaw)
            return in;
        QByteArray out;
        out.resize(ConvertInto(in, out));
        return out;
    }

    // Recodes in into out (grown as needed, never shrunk); returns the bytes written.
    qsizetype ConvertInto(const QByteArray& in, QByteArray& out) {
        if (out.size() < in.size() * 4 + 16)
            out.resize(in.size() * 4 + 16);
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = size_t(in.size());
        char* dst = out.data();
        size_t dstLeft = size_t(in.size() * 4 + 16);
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        while (srcLeft > 0) {
            if (iconv(FCd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
                break;
            if (errno == E2BIG)
                break;
            // A character the charset lacks becomes "?", as the GIS writes it.
            if (dstLeft > 0) {
                *dst++ = '?';
                --dstLeft;
            }
            ++src;
            --srcLeft;
            if (!FToUnicode)
                while (srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                    ++src;
                    --srcLeft;
                }
        }
        return in.size() * 4 + 16 - qsizetype(dstLeft);
    }

    bool FToUnicode;
    bool FRaw;
    QByteArray FEncoding;
    iconv_t FCd = reinterpret_cast<iconv_t>(-1);
    QByteArray FBuffer;
    bool FTableKnown = false;
    const unsigned char* FTable = nullptr;
};

QString ExistingFile(const QString& path);
QString Companion(const QString& path, const QString& ext);
QStringList TableFiles(const QString& tabPath);
QString WithSuffix(const QString& path, const char* suffix);
bool SamePath(const QString& a, const QString& b);
[[noreturn]] void CannotWrite(const QString& path);
// With the system's reason for errno value error (none for 0).
[[noreturn]] void CannotWrite(const QString& path, int error);
QString SystemReason(int error);
[[noreturn]] void Damaged(const QString& path);
[[noreturn]] void NotFound(const QString& path);

// The system's part of a .map header: datum (2 bytes), a byte, projection (0: NonEarth),
// ellipsoid, units (7: metres); and these bytes as the driver writes them for the cadastral
// layers' system, NonEarth in metres (datum and ellipsoid WGS 84's, of no use to a NonEarth
// system). Such a table's files are written and read without a spatial reference (which has PROJ
// open its database): GisFilesTabWrite.cpp, GisFilesRead.cpp.
constexpr qsizetype kMapSystemAt = 0x16A, kMapSystemSize = 6;
inline constexpr char kMapNonEarthMetres[kMapSystemSize] = {0x68, 0, 0, 0, 0x1c, 7};

inline quint32 Le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}
inline quint16 Le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | u[1] << 8);
}
inline void PutLe16(char* p, quint16 v) {
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
inline double LeDouble(const char* p) {
    quint64 bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = bits << 8 | static_cast<unsigned char>(p[k]);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// ---------------------------------------------------------------------------------------------
// Column types in the .tab and .mif headers (GisFiles.cpp)

QString TabTypeText(const GisColumn& c);

struct FileHeader {
    QString charset = QStringLiteral("Neutral");
    QVector<GisColumn> columns;
    QString coordSys; // MIF: the CoordSys line as written
    bool seamless = false;
};

FileHeader ReadHeader(const QString& path, bool mif);

// ---------------------------------------------------------------------------------------------
// Styles as OGR feature style strings (GisFilesObjects.cpp)

// One style string split into its tools and their parameters.
struct ParsedStyle {
    std::optional<GisPen> pen;
    std::optional<GisBrush> brush;
    std::optional<GisSymbol> symbol;
    bool label = false;
    QString text;
    double angle = 0;
    double size = 0; // label size in map units
    GisFont font;
};

ParsedStyle ParseStyle(const QString& style);
// A style string as the driver reads it: its texts in UTF-8, but a font's name (of a text or a
// font symbol) in the bytes the file holds, in the table's charset (fontNames; none: UTF-8), and
// within its quotes as it is. The string with each such name decoded and quoted as ParseStyle
// reads it.
QString DriverStyleText(const QByteArray& style, Recoder* fontNames);

// Where (x, y) lies against a ring of n nodes (node(i) the i-th, the closing copy not among them),
// even-odd: -1 outside, 0 on its boundary, 1 inside.
template <class Node> int WhereInRing(int n, const Node& node, double x, double y) {
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const auto [xi, yi] = node(i);
        const auto [xj, yj] = node(j);
        const double cross = (xj - xi) * (y - yi) - (yj - yi) * (x - xi);
        if (cross == 0 && std::min(xi, xj) <= x && x <= std::max(xi, xj) && std::min(yi, yj) <= y &&
            y <= std::max(yi, yj))
            return 0;
        if ((yi > y) != (yj > y) && x < xi + (xj - xi) * (y - yi) / (yj - yi))
            inside = !inside;
    }
    return inside ? 1 : -1;
}

// Pens in points: the driver keeps none as it is. Up to 10 points it stores them as pixels (0.1
// and 1 point fall together with 1 pixel) and it reads them back as whole points (below 1 point as
// 0, which reads as 1 pixel). Such a pen goes through the driver as a stand-in: a pen of a pattern
// no pen has, whose colour numbers the pen it stands for. The writer's stand-ins are of
// kPenStandIn pattern (a pen of it goes as a stand-in too), and the .map's definitions of them
// are the pens' own once written; a reader puts stand-ins of a pattern the file's pens lack in
// place of its pens in points, in the copy the driver reads, and takes them back from the styles.
constexpr int kPenStandIn = 255; // a pattern the GIS has not

// Each tool definition in the tool blocks of a .map (its first byte, the tool's kind: kPenTool and
// the others), in order; false when the blocks are not laid out as the format has them (nothing is
// visited after that). ForEachPenDefinition: the pens alone.
bool ForEachToolDefinition(char* map, qsizetype size, const std::function<void(char* definition)>& visit);
bool ForEachPenDefinition(char* map, qsizetype size, const std::function<void(char* definition)>& visit);
enum ToolKind { kPenTool = 1, kBrushTool = 2, kFontTool = 3, kSymbolTool = 4 };
// An object of a .map names each of its tools by one byte, 0 for none: a file holds this many
// definitions of a kind at most.
constexpr int kMaxToolsOfAKind = 255;
GisPen PenOfDefinition(const char* definition);
void PutPenDefinition(char* definition, const GisPen& pen);
// Whether pen goes to the driver as it is (else as a stand-in).
inline bool DriverKeepsPen(const GisPen& pen) {
    return pen.width <= 10 && pen.pattern != kPenStandIn;
}

// Rows share few styles; parsing each string once keeps reading fast.
class StyleCache {
public:
    // A style as parsed, with its symbol shared by every point of that style.
    struct Parsed : ParsedStyle {
        GisSharedStyle<GisSymbol> sharedSymbol;
    };
    const Parsed& Get(const char* style) {
        const QByteArray key(style ? style : "");
        auto it = FCache.find(key);
        if (it == FCache.end()) {
            if (FCache.size() > 4096)
                FCache.clear();
            Parsed parsed;
            static_cast<ParsedStyle&>(parsed) = ParseStyle(DriverStyleText(key, fontNames.get()));
            if (parsed.pen && parsed.pen->pattern == penStandIn && parsed.pen->color >= 0 &&
                size_t(parsed.pen->color) < standIns.size())
                parsed.pen = standIns[size_t(parsed.pen->color)];
            parsed.sharedSymbol = parsed.symbol.value_or(GisSymbol{});
            it = FCache.insert(key, std::move(parsed));
        }
        return it.value();
    }
    // The style of the points that name the symbol `number` of the file's list: the driver's
    // string (style()) is asked for and parsed for the first of them only.
    template <class Style> const Parsed& ForSymbol(int number, Style style) {
        auto it = FBySymbol.find(number);
        if (it == FBySymbol.end())
            it = FBySymbol.emplace(number, Get(style())).first;
        return it->second;
    }

    // The pens the driver reads as stand-ins of this pattern, by their colour (none: -1).
    int penStandIn = -1;
    std::vector<GisPen> standIns;
    // The table's charset, in which the driver gives font names; none: UTF-8.
    std::unique_ptr<Recoder> fontNames;

private:
    QHash<QByteArray, Parsed> FCache;
    std::unordered_map<int, Parsed> FBySymbol;
};

// ---------------------------------------------------------------------------------------------
// Objects and OGR geometries (GisFilesObjects.cpp)

using Project = std::function<GisXY(GisXY)>;

QString DrawStyle(const GisObject& o);
// The style string with pen in place of the object's.
QString DrawStyle(const GisObject& o, const GisPen& pen);
OGRGeometry* ToOgr(const GisObject& o, const Project& project, QString& label);
// While one is alive in a thread, a ring ToOgr made hands its nodes to the first copy made of it
// there instead of copying them: the driver copies each geometry it is given, and a parcel of many
// nodes would otherwise be held twice beside the table's own nodes while it is written. The ring is
// left empty: it is to be dropped once the driver has its copy.
class RingHandOver {
public:
    RingHandOver();
    ~RingHandOver();
    RingHandOver(const RingHandOver&) = delete;
    RingHandOver& operator=(const RingHandOver&) = delete;
};
// polyline: the file stores the object as a polyline (a line string of two nodes is a line else).
GisObjectPtr FromOgr(const OGRGeometry* g, const ParsedStyle& st, bool polyline = false);

// ---------------------------------------------------------------------------------------------
// Reading (GisFilesRead.cpp)

std::unique_ptr<GisTable> ReadTable(const QString& givenPath, const QString& name);
std::unique_ptr<GisTable> ReadTableValues(const QString& givenPath, const QString& name);
std::unique_ptr<GisTable> ReadTablePoints(const QString& givenPath, const QString& name);

// ---------------------------------------------------------------------------------------------
// Writing TAB (GisFilesTabWrite.cpp)

bool PatchDat(QByteArray& dat, const QVector<GisColumn>& columns, Recoder& encode);
void PatchTab(QByteArray& tab, const QVector<GisColumn>& columns, const QString& charset, Recoder& encode,
              int driverFields);
bool Replace(const QString& from, const QString& to);
bool SyncToDisk(QFile& f);
void CommitStep(const char* step);
void RecoverTabCommit(const QString& tabPath);

struct TempFiles {
    QStringList paths;
    ~TempFiles() {
        for (const QString& p : paths)
            QFile::remove(p);
    }
};

// Threads taken from the process's budget (GisTabCommitSizes::helpers) for work beside the
// caller's thread, given back when this goes. A taking never waits: what is not free is done on the
// caller's thread, so nested and concurrent users cannot hold each other up. A thread that carries
// a long job of its own beside the caller's (a table's driver) is taken beyond the budget too, and
// counts against what the others find free.
class HelperThreads {
public:
    explicit HelperThreads(int wanted, bool beyondBudget = false);
    ~HelperThreads();
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;
    int Count() const { return FCount; }

private:
    int FCount = 0;
};

// Chunks 0..count-1 made ahead of a reader that takes them in order. With threads, each thread
// makes chunks with a state of its own (made on that thread) into two slots per thread that go
// round, a slot being made again once the reader has moved past it; without, the reader's call
// makes each chunk. A failure to make a chunk is thrown to the reader when it comes to that chunk.
template <class Slot, class State>
class AheadChunks {
public:
    using NewState = std::function<std::unique_ptr<State>()>;
    using Make = std::function<void(int chunk, Slot& slot, State& state)>;

    AheadChunks(int count, int threads, NewState newState, Make make)
        : FCount(count), FNewState(std::move(newState)), FMake(std::move(make)) {
        if (threads >= 1 && count >= 2)
            FGrant.emplace(std::min(threads, count));
        threads = FGrant ? FGrant->Count() : 0;
        if (threads < 1) {
            FSlots.resize(1);
            return;
        }
        FSlots.resize(size_t(2 * threads));
        FReady.assign(FSlots.size(), false);
        FFailures.resize(FSlots.size());
        for (int t = 0; t < threads; ++t)
            FWorkers.emplace_back([this] { Work(); });
    }
    ~AheadChunks() {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        for (std::thread& w : FWorkers)
            w.join();
    }
    AheadChunks(const AheadChunks&) = delete;
    AheadChunks& operator=(const AheadChunks&) = delete;

    // The next chunk, valid until the following call; null after the last.
    Slot* Next() {
        if (FWorkers.empty()) {
            if (FRead >= FCount)
                return nullptr;
            if (!FOwn)
                FOwn = FNewState();
            FMake(FRead++, FSlots.front(), *FOwn);
            return &FSlots.front();
        }
        std::unique_lock lock(FMutex);
        if (FHeld) {
            FReady[size_t(FRead) % FSlots.size()] = false;
            ++FRead;
            FHeld = false;
            FChanged.notify_all();
        }
        if (FRead >= FCount)
            return nullptr;
        const size_t slot = size_t(FRead) % FSlots.size();
        FChanged.wait(lock, [&] { return bool(FReady[slot]); });
        FHeld = true;
        if (FFailures[slot])
            std::rethrow_exception(std::exchange(FFailures[slot], nullptr));
        return &FSlots[slot];
    }

private:
    void Work() {
        std::unique_ptr<State> state;
        std::exception_ptr noState;
        try {
            state = FNewState();
        } catch (...) {
            noState = std::current_exception();
        }
        for (;;) {
            int chunk;
            {
                std::unique_lock lock(FMutex);
                // A chunk's slot is free once the reader has moved past the chunk a round before it.
                FChanged.wait(lock, [&] {
                    return FStop || FTaken >= FCount || FTaken < FRead + int(FSlots.size());
                });
                if (FStop || FTaken >= FCount)
                    return;
                chunk = FTaken++;
            }
            const size_t slot = size_t(chunk) % FSlots.size();
            std::exception_ptr failure = noState;
            if (!failure) {
                try {
                    FMake(chunk, FSlots[slot], *state);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            {
                std::lock_guard lock(FMutex);
                FFailures[slot] = failure;
                FReady[slot] = true;
            }
            FChanged.notify_all();
        }
    }

    const int FCount;
    const NewState FNewState;
    const Make FMake;
    std::vector<Slot> FSlots;
    // No threads: the reader's own state.
    std::unique_ptr<State> FOwn;
    // Threads: chunk k in slot k % slots; FTaken chunks handed out, FRead passed by the reader.
    std::vector<char> FReady;
    std::vector<std::exception_ptr> FFailures;
    std::optional<HelperThreads> FGrant; // given back after the workers are joined
    std::vector<std::thread> FWorkers;
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FTaken = 0, FRead = 0;
    bool FHeld = false, FStop = false;
};

// The files of a table as the driver writes them, in memory; their buffers are taken over from
// GDAL and viewed, not copied.
struct TabImage {
    QHash<QString, QByteArray> files; // by extension
    std::vector<GByte*> buffers;
    TabImage() = default;
    TabImage(const TabImage&) = delete;
    TabImage& operator=(const TabImage&) = delete;
    ~TabImage() {
        for (GByte* b : buffers)
            VSIFree(b);
    }
};

// A pen or brush style as the driver reads it fastest: it parses every object's style string
// anew, and the second name in an id ("…,ogr-pen-0") and the quotes around it cost it a good
// part of that, as do parameters it takes as its defaults anyway. Each is left out only where a
// scratch table of one object of geometry g written with what is left is byte for byte the one
// written with the full string; any other style comes back as it is. The answer holds for this
// driver in the whole process.
QByteArray LeanStyle(const QByteArray& style, const OGRGeometry& g);

// The files of a table as the driver writes them (values: the records' values too).
void DriverImage(const GisTable& table, const QString& target, const GisTabWriteOptions& options,
                 const QString& encoding, bool values, TabImage& image);

// ---------------------------------------------------------------------------------------------
// Putting new files in place (GisFilesTabCommit.cpp)

bool UndoFromJournal(const QString& journalPath, const QDir& dir, const QString& tableStem);
// Whether the kernel's list of journals (the names under /proc/fs/jbd2, "<device>-<inode>") has
// one for the device of that kernel name.
bool ListsJournalOf(const QStringList& journals, const QString& device);
// Whether the folder's file system orders the files' data and names by its journal (a commit there
// makes one sync of the folder).
bool JournalOrders(const QDir& dir);
void WriteTab(const GisTable& table, const QString& givenPath, const GisTabWriteOptions& options);
// unsynced: files in place an earlier write did not put on disk; the commit syncs those it keeps.
void CommitTab(const GisTable& table, const QStringList& unsynced = {});
void WriteNewTab(const GisTable& table);
void CommitNewTab(const GisTable& table);

// ---------------------------------------------------------------------------------------------
// Writing MIF/MID (GisFilesMifWrite.cpp)

void WriteMif(const GisTable& table, const QString& givenPath, const QString& charsetGiven, QChar delimiter);

} // namespace GisFilesInternal
