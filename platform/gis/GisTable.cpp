#include "GisTable.h"

#include "GisCoordSys.h"
#include "GisFiles.h"
#include "GisFilesInternal.h"
#include "GisInterfaces.h"
#include "GisLexer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include "platform/AddressSanitizer.h"
#if defined(TERRAVOX_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {
// Doubles alike to the bit: 0 and -0 are equal numbers but not the same value to store.
bool SameBits(double a, double b) {
    return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b);
}
bool SameXY(const GisXY& a, const GisXY& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y);
}
bool SameXY(const std::optional<GisXY>& a, const std::optional<GisXY>& b) {
    return a.has_value() == b.has_value() && (!a || SameXY(*a, *b));
}

} // namespace

// A row given again the object it has (an import over its own layers) keeps the one it has, and
// its object counts as unchanged.
bool GisSameObject(const GisObject& a, const GisObject& b) {
    static_assert(sizeof(GisObject) == 192, "a member added to GisObject is to be compared here too");
    if (a.type != b.type || a.parts.size() != b.parts.size() || !SameXY(a.boxMin, b.boxMin) ||
        !SameXY(a.boxMax, b.boxMax) || !SameBits(a.arcBegin, b.arcBegin) || !SameBits(a.arcEnd, b.arcEnd) ||
        !SameBits(a.cornerRadius, b.cornerRadius) || a.text != b.text || !SameBits(a.textAngle, b.textAngle) ||
        a.smooth != b.smooth || !SameXY(a.center, b.center) || a.pen != b.pen || a.brush != b.brush ||
        a.symbol != b.symbol || (a.symbol && !SameBits(a.symbol->rotation, b.symbol->rotation)) || a.font != b.font)
        return false;
    for (qsizetype i = 0; i < a.parts.size(); ++i) {
        const QVector<GisXY>& p = a.parts.at(i);
        const QVector<GisXY>& q = b.parts.at(i);
        if (p.size() != q.size())
            return false;
        for (qsizetype k = 0; k < p.size(); ++k)
            if (!SameXY(p.at(k), q.at(k)))
                return false;
    }
    return true;
}

namespace {

bool SameSymbol(const GisSharedStyle<GisSymbol>& a, const GisSharedStyle<GisSymbol>& b) {
    return a == b && (!a || SameBits(a->rotation, b->rotation));
}

// Whether o is nothing but one node and a symbol, every other member as a new object has it:
// such a point is kept in its row's head as those two and made again whole when asked for.
bool IsPlainPoint(const GisObject& o) {
    static_assert(sizeof(GisObject) == 192, "a member added to GisObject is to be tested here too");
    const GisXY zero;
    return o.type == GisObjectType::Point && o.parts.size() == 1 && o.parts.at(0).size() == 1 && !o.smooth &&
           SameXY(o.boxMin, zero) && SameXY(o.boxMax, zero) && SameBits(o.arcBegin, 0) && SameBits(o.arcEnd, 0) &&
           SameBits(o.cornerRadius, 0) && o.text.isNull() && SameBits(o.textAngle, 0) && !o.center && !o.pen &&
           !o.brush && !o.font;
}

// The plain point of that node and symbol, as a row keeps it in its head.
GisObjectPtr MadePoint(GisXY xy, const GisSharedStyle<GisSymbol>& symbol) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{xy}};
    o->symbol = symbol;
    return o;
}

// Symbols alike to the bit, a null name apart from an empty one: a point's symbol is kept as a
// reference to the one such symbol of its table.
bool SameSymbolExactly(const GisSharedStyle<GisSymbol>& a, const GisSharedStyle<GisSymbol>& b) {
    if (!a || !b)
        return !a && !b;
    if (&*a == &*b)
        return true;
    const GisSymbol& x = *a;
    const GisSymbol& y = *b;
    return x.shape == y.shape && x.color == y.color && x.size == y.size && x.fontStyle == y.fontStyle &&
           x.customStyle == y.customStyle && SameBits(x.rotation, y.rotation) && x.fontName == y.fontName &&
           x.fontName.isNull() == y.fontName.isNull() && x.bitmapName == y.bitmapName &&
           x.bitmapName.isNull() == y.bitmapName.isNull();
}

// The key of a symbol as SameSymbolExactly tells them apart: empty for none.
QByteArray SymbolKey(const GisSharedStyle<GisSymbol>& symbol) {
    QByteArray key;
    if (!symbol)
        return key;
    const GisSymbol& s = *symbol;
    const auto add = [&](const auto& v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(s.shape), add(s.color), add(s.size), add(s.fontStyle), add(s.customStyle);
    add(std::bit_cast<quint64>(s.rotation));
    for (const QString* text : {&s.fontName, &s.bitmapName}) {
        add(text->isNull() ? qint64(-1) : qint64(text->size()));
        // Not utf16(), which makes a null text an empty one.
        if (!text->isEmpty())
            key.append(reinterpret_cast<const char*>(text->constData()), text->size() * qsizetype(sizeof(QChar)));
    }
    return key;
}

// A point's symbol is one reference for one symbol to the bit.
bool SamePoint(const GisRowValues& a, const GisRowValues& b) {
    return a.IsPoint() == b.IsPoint() &&
           (!a.IsPoint() || (SameXY(a.PointXY(), b.PointXY()) && a.PointSymbol() == b.PointSymbol()));
}

} // namespace

namespace {

// Row blocks of one size are carved from pages of that size's blocks, shared by every table: a
// block takes its bytes rounded to 8, where the heap adds 8 to each and rounds to 16 (a point's
// row of 87 bytes took 96), and a row costs no call into the heap. A page none of whose blocks is
// in use goes back to the system, but for a few kept for the next pages. Larger blocks are the
// heap's.
// Pages are mapped kPagesAMap at a time and handed out as needed (a page never handed out takes
// no memory): a mapping and its unmapping a page cost the import of a large plan a tenth of a
// second of the system's time, each unmapping stopping the process's other threads' processors.
class BlockPool {
public:
    static constexpr size_t kGrain = 8, kLargest = 512, kPageBytes = 64 * 1024;
    static constexpr size_t kPagesAMap = 32, kSparePages = 8;

    void* Take(size_t bytes) {
        if (bytes > kLargest)
            return ::operator new(bytes);
        const size_t size = Rounded(bytes);
        std::lock_guard lock(FMutex);
        Page*& open = FOpen[size / kGrain];
        if (!open)
            Link(open, NewPage());
        Page* page = open;
        char* block;
        if (page->freed) {
            block = page->freed;
            Unpoison(block, sizeof(char*));
            page->freed = *reinterpret_cast<char**>(block);
        } else {
            block = page->carved;
            page->carved += size;
        }
        Unpoison(block, size);
        ++page->used;
        if (!page->freed && page->carved + size > page->End())
            Unlink(open, page);
        return block;
    }

    void Give(void* p, size_t bytes) {
        if (bytes > kLargest) {
            ::operator delete(p);
            return;
        }
        const size_t size = Rounded(bytes);
        char* block = static_cast<char*>(p);
        Page* page = reinterpret_cast<Page*>(reinterpret_cast<quintptr>(p) & ~quintptr(kPageBytes - 1));
        std::lock_guard lock(FMutex);
        Page*& open = FOpen[size / kGrain];
        const bool wasFull = !page->freed && page->carved + size > page->End();
        *reinterpret_cast<char**>(block) = page->freed;
        page->freed = block;
        Poison(block, size);
        if (--page->used == 0) {
            if (!wasFull)
                Unlink(open, page);
            Unpoison(page, kPageBytes);
            page->~Page();
            if (FSpareCount < kSparePages) {
                *reinterpret_cast<char**>(page) = FSpare;
                FSpare = reinterpret_cast<char*>(page);
                ++FSpareCount;
            } else {
                munmap(page, kPageBytes);
            }
        } else if (wasFull) {
            Link(open, page);
        }
    }

    void Lock() { FMutex.lock(); }
    void Unlock() { FMutex.unlock(); }

private:
    struct alignas(16) Page {
        Page* prev = nullptr;
        Page* next = nullptr;
        char* freed = nullptr; // blocks given back, each holding the next one's address
        char* carved = nullptr; // the first block never handed out
        size_t used = 0;
        char* End() { return reinterpret_cast<char*>(this) + kPageBytes; }
    };
    static_assert(sizeof(Page) % 16 == 0);
    static size_t Rounded(size_t bytes) { return (bytes + kGrain - 1) / kGrain * kGrain; }
    // Under FMutex.
    Page* NewPage() {
        char* raw;
        if (FSpare) {
            raw = FSpare;
            FSpare = *reinterpret_cast<char**>(raw);
            --FSpareCount;
        } else {
            if (FFresh == FFreshEnd)
                MapFresh();
            raw = FFresh;
            FFresh += kPageBytes;
        }
        Page* page = new (raw) Page;
        page->carved = reinterpret_cast<char*>(page + 1);
        Poison(page->carved, size_t(page->End() - page->carved));
        return page;
    }
    // Pages at a multiple of their size, so that a block's page is its address rounded down: one
    // page more is mapped and what lies outside the multiples let go.
    void MapFresh() {
        const size_t bytes = (kPagesAMap + 1) * kPageBytes;
        char* const mapped =
            static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        char* const first = reinterpret_cast<char*>((reinterpret_cast<quintptr>(mapped) + kPageBytes - 1) &
                                                    ~quintptr(kPageBytes - 1));
        char* const end = first + kPagesAMap * kPageBytes;
        if (first > mapped)
            munmap(mapped, size_t(first - mapped));
        if (mapped + bytes > end)
            munmap(end, size_t(mapped + bytes - end));
        FFresh = first;
        FFreshEnd = end;
    }
    static void Link(Page*& open, Page* page) {
        page->prev = nullptr;
        page->next = open;
        if (open)
            open->prev = page;
        open = page;
    }
    static void Unlink(Page*& open, Page* page) {
        (page->prev ? page->prev->next : open) = page->next;
        if (page->next)
            page->next->prev = page->prev;
        page->prev = page->next = nullptr;
    }
    // The sanitizer still tells a use of a row's block after it was given back.
    static void Poison([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(TERRAVOX_ASAN)
        ASAN_POISON_MEMORY_REGION(p, n);
#endif
    }
    static void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] size_t n) {
#if defined(TERRAVOX_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
    }

    std::mutex FMutex;
    // Per size: the pages with a block to hand out.
    Page* FOpen[kLargest / kGrain + 1] = {};
    // Pages mapped and never handed out; pages emptied and kept, each holding the next one's address.
    char* FFresh = nullptr;
    char* FFreshEnd = nullptr;
    char* FSpare = nullptr;
    size_t FSpareCount = 0;
};

BlockPool& RowBlocks() {
    // Never destroyed: rows of tables that outlive statics give their blocks back to it.
    static BlockPool* pool = [] {
        auto* p = new BlockPool;
        // A child forked while another thread takes or gives a block finds the pool free, as it
        // finds the heap.
        pthread_atfork([] { RowBlocks().Lock(); }, [] { RowBlocks().Unlock(); }, [] { RowBlocks().Unlock(); });
        return p;
    }();
    return *pool;
}

} // namespace

GisRowValues::Block* GisRowValues::NewBlock(int numbers, int texts, quint16 what, bool nullTexts) {
    void* raw = RowBlocks().Take(BlockBytes(numbers, texts, HasPlace(what)));
    Block* b = new (raw) Block;
    b->nNumbers = numbers;
    b->nTexts = texts;
    b->what = what;
    if (what == kObject)
        new (&b->place()->obj) GisObjectPtr();
    else if (b->placed())
        new (b->place()) Place;
    std::fill_n(b->numbers(), numbers, qint64(0));
    if (nullTexts)
        for (int t = 0; t < texts; ++t)
            b->texts()[t].Init(b->tags()[t], QString());
    return b;
}

GisRowValues::GisRowValues(int numbers, int texts, bool place)
    : FBlock(NewBlock(numbers, texts, place ? kObject : kNoObject)) {}

namespace {
const GisObjectPtr kNoObjectPtr;
} // namespace

const GisObjectPtr& GisRowValues::Object() const {
    return FBlock && FBlock->what == kObject ? FBlock->place()->obj : kNoObjectPtr;
}

void GisRowValues::Release() {
    if (FBlock && FBlock->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        for (int t = 0; t < FBlock->nTexts; ++t)
            FBlock->texts()[t].Destroy(FBlock->tags()[t]);
        if (FBlock->what == kObject)
            FBlock->place()->obj.~GisObjectPtr();
        // As NewBlock took them.
        const size_t bytes = FBlock->Bytes();
        FBlock->~Block();
        RowBlocks().Give(FBlock, bytes);
    }
    FBlock = nullptr;
}

GisRowValues::Block* GisRowValues::CopyOf(Block& from) {
    Block* copy = NewBlock(from.nNumbers, from.nTexts, from.what, false);
    std::copy_n(from.numbers(), from.nNumbers, copy->numbers());
    for (int t = 0; t < from.nTexts; ++t)
        copy->texts()[t].InitCopy(copy->tags()[t], from.texts()[t], from.tags()[t]);
    if (from.what == kObject)
        new (&copy->place()->obj) GisObjectPtr(from.place()->obj);
    else if (from.placed())
        copy->place()->xy = from.place()->xy;
    return copy;
}

GisRowValues::Block* GisRowValues::Own() {
    if (FBlock->refs.load(std::memory_order_acquire) != 1) {
        Block* copy = CopyOf(*FBlock);
        Release();
        FBlock = copy;
    }
    return FBlock;
}

GisRowValues::Block* GisRowValues::Reshaped(bool place) {
    Block* b = Own();
    if (b->what == kObject) {
        b->place()->obj.~GisObjectPtr();
        b->place()->xy = GisXY();
    }
    if (b->placed() == place) {
        b->what = place ? quint16(1) : kNoObject; // a layout's stand-in; the caller sets its own
        return b;
    }
    // The values move to a block of the other layout: the texts' characters change no owner.
    Block* moved = NewBlock(b->nNumbers, b->nTexts, place ? quint16(1) : kNoObject, false);
    std::copy_n(b->numbers(), b->nNumbers, moved->numbers());
    std::memcpy(static_cast<void*>(moved->texts()), b->texts(), (sizeof(TextSlot) + 1) * size_t(b->nTexts));
    const size_t bytes = b->Bytes();
    b->~Block();
    RowBlocks().Give(b, bytes);
    FBlock = moved;
    return moved;
}

GisRowValues::Block* GisRowValues::DetachPoint() {
    const GisXY xy = PointXY();
    const quint16 symbol = PointSymbol();
    Block* b = Reshaped(true);
    b->place()->xy = xy;
    b->what = symbol;
    return b;
}

void GisRowValues::SetPoint(GisXY xy, quint16 symbol) {
    Q_ASSERT(symbol != kNoObject && symbol <= kMaxSymbol);
    // The node a layer's X and Y already hold is not kept twice.
    const bool atNumbers = FBlock->nNumbers >= 2 && Numbers()[0] == std::bit_cast<qint64>(xy.x) &&
                           Numbers()[1] == std::bit_cast<qint64>(xy.y);
    Block* b = Reshaped(!atNumbers);
    if (atNumbers) {
        b->what = symbol | kAtNumbers;
    } else {
        b->place()->xy = xy;
        b->what = symbol;
    }
}

void GisRowValues::SetObject(GisObjectPtr obj) {
    Block* b = Reshaped(bool(obj));
    if (obj) {
        new (&b->place()->obj) GisObjectPtr(std::move(obj));
        b->what = kObject;
    }
}

GisRowValues GisRowValues::WithColumn(bool text, qint64 number, const QString& textValue) const {
    GisRowValues wider;
    Block* b = wider.FBlock =
        NewBlock(FBlock->nNumbers + (text ? 0 : 1), FBlock->nTexts + (text ? 1 : 0), FBlock->what, false);
    std::copy_n(FBlock->numbers(), FBlock->nNumbers, b->numbers());
    if (!text)
        b->numbers()[FBlock->nNumbers] = number;
    for (int t = 0; t < FBlock->nTexts; ++t)
        b->texts()[t].InitCopy(b->tags()[t], FBlock->texts()[t], FBlock->tags()[t]);
    if (text)
        b->texts()[FBlock->nTexts].Init(b->tags()[FBlock->nTexts], textValue);
    if (FBlock->what == kObject)
        new (&b->place()->obj) GisObjectPtr(FBlock->place()->obj);
    else if (FBlock->placed())
        b->place()->xy = FBlock->place()->xy;
    return wider;
}

// A row's object, kept in its block.
void GisTable::StoreObject(GisRow& row, GisObjectPtr obj) {
    if (obj && IsPlainPoint(*obj))
        if (const quint16 ref = SymbolRef(obj->symbol)) {
            row.values.SetPoint(obj->parts.at(0).at(0), ref);
            return;
        }
    row.values.SetObject(std::move(obj));
}

GisObjectPtr GisTable::ObjectOf(const GisRow& row) const {
    if (!row.values.IsPoint())
        return row.values.Object();
    return MadePoint(row.values.PointXY(), SymbolOf(row.values.PointSymbol()));
}

bool GisTable::Holds(const GisRow& row, const GisObjectPtr& obj) const {
    if (!obj)
        return false;
    if (row.values.IsPoint())
        return IsPlainPoint(*obj) && SameXY(row.values.PointXY(), obj->parts.at(0).at(0)) &&
               SameSymbol(SymbolOf(row.values.PointSymbol()), obj->symbol);
    const GisObjectPtr& held = row.values.Object();
    return held && (held == obj || GisSameObject(*held, *obj));
}

quint16 GisTable::SymbolRef(const GisSharedStyle<GisSymbol>& symbol) {
    // A layer's points mostly carry one of the few symbols of the points before.
    for (const quint16 ref : FRecentSymbols)
        if (ref && SameSymbolExactly(SymbolOf(ref), symbol))
            return ref;
    const QByteArray key = SymbolKey(symbol);
    quint16 ref = FSymbolRefs.value(key);
    if (!ref) {
        if (FSymbols.size() >= size_t(GisRowValues::kMaxSymbol))
            return 0;
        FSymbols.push_back(symbol);
        ref = quint16(FSymbols.size());
        FSymbolRefs.insert(key, ref);
    }
    FRecentSymbols[FNextRecentSymbol] = ref;
    FNextRecentSymbol = (FNextRecentSymbol + 1) % int(std::size(FRecentSymbols));
    return ref;
}

namespace {

quint64 NextColumnsVersion() {
    static std::atomic<quint64> last{0};
    return ++last;
}

[[noreturn]] void NoRow(const QString& table, int pos) {
    throw EGisRefused(QStringLiteral("В таблице %1 нет записи %2.").arg(table).arg(pos));
}

GisValue NullOf(const GisColumn& c) {
    switch (c.type) {
    case GisColumnType::Char:
        return GisValue::String(QString());
    case GisColumnType::Decimal:
    case GisColumnType::Float:
        return GisValue::Float(0);
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        return GisValue::Integer(0);
    case GisColumnType::Logical:
        return GisValue::Logical(false);
    case GisColumnType::Date:
        return GisValue::Date(QDate());
    }
    return GisValue();
}

GisCell ToCell(const GisColumn& c, const GisValue& coerced) {
    GisCell cell;
    switch (c.type) {
    case GisColumnType::Char:
        cell.s = coerced.s;
        break;
    case GisColumnType::Decimal:
    case GisColumnType::Float:
        cell.n = std::bit_cast<qint64>(coerced.f);
        break;
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        cell.n = coerced.i;
        break;
    case GisColumnType::Logical:
        cell.n = coerced.b ? 1 : 0;
        break;
    case GisColumnType::Date:
        cell.n = coerced.d.toJulianDay();
        break;
    }
    return cell;
}

GisValue FromCell(const GisColumn& c, const GisCell& cell) {
    switch (c.type) {
    case GisColumnType::Char:
        return GisValue::String(cell.s);
    case GisColumnType::Decimal:
    case GisColumnType::Float:
        return GisValue::Float(std::bit_cast<double>(cell.n));
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        return GisValue::Integer(cell.n);
    case GisColumnType::Logical:
        return GisValue::Logical(cell.n != 0);
    case GisColumnType::Date:
        return GisValue::Date(QDate::fromJulianDay(cell.n));
    }
    return GisValue();
}

bool IsTextKeyed(GisColumnType t) {
    return t == GisColumnType::Char;
}

bool IsNumberKeyed(GisColumnType t) {
    return t == GisColumnType::Float || t == GisColumnType::Decimal || t == GisColumnType::Integer ||
           t == GisColumnType::SmallInt;
}

// Texts that "=" takes for equal get one key: it compares them code point by code point, each
// folded on its own (not as a whole string folds, which may grow a letter into two).
QString FoldedKey(const QString& text) {
    QString key(text.size(), Qt::Uninitialized);
    QChar* out = key.data();
    const QChar* in = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = in[i];
        if (c.isHighSurrogate() && i + 1 < n && in[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, in[i + 1]));
            out[i] = QChar(QChar::highSurrogate(folded));
            out[i + 1] = QChar(QChar::lowSurrogate(folded));
            ++i;
        } else {
            out[i] = c.toCaseFolded();
        }
    }
    return key;
}

// A key's parts, one per column, joined so that no two lists of parts give one text: a text by
// its length and its folded letters, a number by the bits of its double ("=" compares numbers as
// doubles; zero is keyed without its sign).
void AppendTextPart(QString& key, const QString& text) {
    key += QChar(char16_t(text.size() & 0xffff));
    key += QChar(char16_t(quint32(text.size()) >> 16));
    key += FoldedKey(text);
}

void AppendNumberPart(QString& key, double d) {
    const quint64 bits = std::bit_cast<quint64>(d == 0 ? 0.0 : d);
    for (int k = 0; k < 4; ++k)
        key += QChar(char16_t(bits >> (16 * k)));
}

void AppendCellPart(QString& key, GisColumnType t, const GisCell& cell) {
    if (IsTextKeyed(t))
        AppendTextPart(key, cell.s);
    else
        AppendNumberPart(key, t == GisColumnType::Float || t == GisColumnType::Decimal ? std::bit_cast<double>(cell.n)
                                                                                       : double(cell.n));
}

// At most so many sets of columns are indexed in one table; past them the indexes start anew.
constexpr size_t kMaxKeyIndexes = 8;

// The plain forms by hand: the format parser costs more than the rest of an insert.
QDate PlainDate(QStringView t) {
    const auto digits = [&](int at, int n) {
        int v = 0;
        for (int i = at; i < at + n; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    int y = -1, m = -1, d = -1;
    if (t.size() == 8) {
        y = digits(0, 4), m = digits(4, 2), d = digits(6, 2);
    } else if (t.size() == 10 && t[2] == u'.' && t[5] == u'.') {
        d = digits(0, 2), m = digits(3, 2), y = digits(6, 4);
    } else if (t.size() == 10 && t[4] == u'-' && t[7] == u'-') {
        y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    }
    if (y < 1 || m < 0 || d < 0)
        return QDate();
    return QDate(y, m, d);
}

QDate DateFromText(const QString& text) {
    const QString t = text.trimmed();
    if (const QDate d = PlainDate(t); d.isValid())
        return d;
    for (const char* f : {"yyyyMMdd", "dd.MM.yyyy", "yyyy-MM-dd", "d.M.yyyy", "MM/dd/yyyy"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return QDate();
}
} // namespace

QString GisColumn::TypeClause() const {
    switch (type) {
    case GisColumnType::Char:
        return QStringLiteral("Char(%1)").arg(width);
    case GisColumnType::Decimal:
        return QStringLiteral("Decimal(%1,%2)").arg(width).arg(decimals);
    case GisColumnType::Integer:
        return QStringLiteral("Integer");
    case GisColumnType::SmallInt:
        return QStringLiteral("SmallInt");
    case GisColumnType::Date:
        return QStringLiteral("Date");
    case GisColumnType::Logical:
        return QStringLiteral("Logical");
    case GisColumnType::Float:
        return QStringLiteral("Float");
    }
    return QString();
}

namespace {
// Windows-1251's characters beyond ASCII below its letters А..я (0xC0..0xFF, U+0410..U+044F), by
// byte from 0x80 (0 for 0x98, which it leaves undefined). Known here, not learnt from iconv: a
// value is checked while a document is read, and iconv would load its charset's module then.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

bool InCp1251(char16_t u) {
    if (u >= 0x0410 && u <= 0x044F)
        return true;
    return u != 0 && std::find(std::begin(kCp1251High), std::end(kCp1251High), u) != std::end(kCp1251High);
}
} // namespace

QString GisTextFault(const QString& text, int width, const QString& charset) {
    // How the charset holds characters beyond ASCII (which every charset keeps as it is), learnt at
    // the first such character.
    enum class Holds { Unknown, Cp1251, Table, Utf8 } holds = Holds::Unknown;
    const unsigned char* table = nullptr;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            ++bytes;
            continue;
        }
        if (holds == Holds::Unknown) {
            if (charset.compare(QLatin1String("WindowsCyrillic"), Qt::CaseInsensitive) == 0) {
                holds = Holds::Cp1251;
            } else {
                const QString encoding = GisCharsetEncoding(charset);
                holds = encoding.isEmpty() ? Holds::Utf8 : Holds::Table;
                if (holds == Holds::Table)
                    table = GisFilesInternal::SingleByteCharset(encoding.toLatin1());
            }
        }
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        bool held = !QChar::isSurrogate(u);
        if (holds == Holds::Utf8) {
            held = held || pair;
            bytes += pair ? 4 : u < 0x800 ? 2 : 3;
        } else {
            held = held && (holds == Holds::Cp1251 ? InCp1251(u) : table && table[u] != 0);
            ++bytes;
        }
        if (!held)
            return QStringLiteral("знака «%1» нет в кодировке %2").arg(pair ? text.mid(i, 2) : QString(QChar(u)), charset);
        if (pair)
            ++i;
    }
    if (width > 0 && bytes > width)
        return QStringLiteral("в колонку помещается %1 знаков, в значении их %2").arg(width).arg(bytes);
    return QString();
}

void GisCheckTextsFor(const GisTable& table, const QString& charset) {
    const QVector<GisColumn>& columns = table.Columns();
    for (int c = 0; c < columns.size(); ++c) {
        if (columns.at(c).type != GisColumnType::Char)
            continue;
        for (int pos = 1; pos <= table.RowCount(); ++pos) {
            if (table.IsDeleted(pos))
                continue;
            try {
                columns.at(c).Coerce(table.Value(pos, c), charset);
            } catch (const EGisRefused& e) {
                GisRefuseAt(e, QStringLiteral("таблица %1, запись %2").arg(table.name).arg(pos));
            }
        }
    }
}

GisValue GisColumn::Coerce(const GisValue& v, const QString& charset) const {
    const auto refuse = [&](const QString& why = QString()) {
        throw EGisRefused(QStringLiteral("Значение «%1» нельзя записать в колонку %2 типа %3%4.")
                              .arg(GisGivenText(v), name, TypeClause(), why.isEmpty() ? why : QStringLiteral(": ") + why));
    };
    if (v.kind == GisValueKind::Object)
        refuse();
    if (v.kind == GisValueKind::Null)
        return NullOf(*this);
    switch (type) {
    case GisColumnType::Char: {
        QString s = v.ToText();
        if (const QString fault = GisTextFault(s, width, charset); !fault.isEmpty())
            refuse(fault);
        return GisValue::String(std::move(s));
    }
    case GisColumnType::Float:
    case GisColumnType::Decimal:
    case GisColumnType::Integer:
    case GisColumnType::SmallInt: {
        double d = 0;
        if (v.kind == GisValueKind::String) {
            // A text is read whole: a number the column would not keep as it is written is refused.
            const QString t = v.s.trimmed();
            if (!t.isEmpty() &&
                !GisReadNumberText(t, type == GisColumnType::Float ? -1 : type == GisColumnType::Decimal ? decimals : 0, d))
                refuse();
        } else if (v.kind == GisValueKind::Date) {
            refuse();
        } else {
            d = v.ToFloat();
        }
        if (!std::isfinite(d))
            refuse();
        if (type == GisColumnType::Float)
            return GisValue::Float(d);
        if (type == GisColumnType::Decimal) {
            // A computed number is kept to the column's places, which is what the column is for (a
            // text with more places than kept was refused above).
            const double r = GisRoundDecimal(d, decimals);
            if (!GisDecimalFits(r, width, decimals))
                refuse();
            return GisValue::Float(r);
        }
        if (d != std::trunc(d))
            refuse(QStringLiteral("дробное число в колонке целых"));
        const double limit = type == GisColumnType::SmallInt ? 32767.0 : 2147483647.0;
        if (d > limit || d < -limit - 1)
            refuse();
        return GisValue::Integer(qint64(d));
    }
    case GisColumnType::Logical:
        if (v.kind == GisValueKind::String) {
            const QString t = v.s.trimmed();
            if (t.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 ||
                t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1"))
                return GisValue::Logical(true);
            if (t.isEmpty() || t.compare(QLatin1String("F"), Qt::CaseInsensitive) == 0 ||
                t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0"))
                return GisValue::Logical(false);
            refuse();
        }
        return GisValue::Logical(v.ToLogical());
    case GisColumnType::Date:
        if (v.kind == GisValueKind::Date)
            return v;
        if (v.kind == GisValueKind::String) {
            if (v.s.trimmed().isEmpty())
                return GisValue::Date(QDate());
            const QDate d = DateFromText(v.s);
            if (!d.isValid())
                refuse();
            return GisValue::Date(d);
        }
        if (v.IsNumeric()) {
            // YYYYMMDD as a whole number; anything else names no day.
            if (const double n = v.ToFloat(); !(std::fabs(n) < 1e9) || n != std::trunc(n))
                refuse();
            const QDate d = DateFromText(QString::number(qint64(v.ToFloat())));
            if (!d.isValid())
                refuse();
            return GisValue::Date(d);
        }
        refuse();
    }
    return v;
}

GisColumn GisParseColumnDefinition(GisTokenStream& tokens) {
    GisColumn c;
    c.name = tokens.ExpectIdentifier(QStringLiteral("имя колонки"));
    if (!GisIsValidName(c.name))
        throw EGisRefused(QStringLiteral("Неверное имя колонки: %1.").arg(c.name));
    const auto size = [&](double low, double high, const QString& what) {
        const GisToken& at = tokens.Peek();
        const double v = tokens.ExpectNumber(what);
        if (v < low || v > high || v != std::floor(v))
            throw EGisRefused(QStringLiteral("Недопустимый размер колонки %1: %2.").arg(c.name, at.text));
        return int(v);
    };
    if (tokens.AcceptKeyword(QStringLiteral("Char"))) {
        c.type = GisColumnType::Char;
        tokens.ExpectPunct(QStringLiteral("("));
        // A dBase field holds 255 bytes, the GIS's files 254 characters: 255 is taken as 254.
        c.width = std::min(size(1, 255, QStringLiteral("ширина колонки")), 254);
        tokens.ExpectPunct(QStringLiteral(")"));
    } else if (tokens.AcceptKeyword(QStringLiteral("Decimal"))) {
        c.type = GisColumnType::Decimal;
        tokens.ExpectPunct(QStringLiteral("("));
        c.width = size(1, 20, QStringLiteral("ширина колонки"));
        tokens.ExpectPunct(QStringLiteral(","));
        // A sign and a point take room beside the digits.
        c.decimals = size(0, std::max(0, std::min(16, c.width - 2)), QStringLiteral("число знаков"));
        tokens.ExpectPunct(QStringLiteral(")"));
    } else if (tokens.AcceptKeyword(QStringLiteral("Integer"))) {
        c.type = GisColumnType::Integer;
    } else if (tokens.AcceptKeyword(QStringLiteral("SmallInt"))) {
        c.type = GisColumnType::SmallInt;
    } else if (tokens.AcceptKeyword(QStringLiteral("Float"))) {
        c.type = GisColumnType::Float;
    } else if (tokens.AcceptKeyword(QStringLiteral("Date"))) {
        c.type = GisColumnType::Date;
    } else if (tokens.AcceptKeyword(QStringLiteral("Logical"))) {
        c.type = GisColumnType::Logical;
    } else {
        tokens.Fail(QStringLiteral("тип колонки"));
    }
    return c;
}

std::unique_ptr<GisTable> GisTable::MakeBase(const QString& name, QVector<GisColumn> columns) {
    auto t = std::make_unique<GisTable>();
    t->name = name;
    t->FColumns = std::move(columns);
    t->FColumnsVersion = NextColumnsVersion();
    t->PlaceColumns();
    return t;
}

std::unique_ptr<GisTable> GisTable::MakeView(const QString& name, GisTable* base, QVector<int> baseRowIds) {
    auto t = std::make_unique<GisTable>();
    t->name = name;
    t->FBase = base->Base();
    if (base->IsView())
        for (int& id : baseRowIds)
            id = base->BaseRowID(id);
    t->FViewRows = std::move(baseRowIds);
    t->isQuery = true;
    return t;
}

int GisTable::ColumnIndex(const QString& columnName) const {
    const GisTable* base = Base();
    const QVector<GisColumn>& cols = base->FColumns;
    // Statements mostly spell a name as its column was made: where no two columns differ in letter
    // case only, such a name is the first one equal without case, and is found without folding.
    if (base->FCaseDistinctVersion != base->FColumnsVersion) {
        bool distinct = true;
        for (int i = 0; i < cols.size() && distinct; ++i)
            for (int j = 0; j < i && distinct; ++j)
                distinct = cols.at(i).name.compare(cols.at(j).name, Qt::CaseInsensitive) != 0;
        base->FCaseDistinct = distinct;
        base->FCaseDistinctVersion = base->FColumnsVersion;
    }
    if (base->FCaseDistinct)
        for (int i = 0; i < cols.size(); ++i)
            if (cols.at(i).name == columnName)
                return i;
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).name.compare(columnName, Qt::CaseInsensitive) == 0)
            return i;
    if (columnName.size() > 3 && columnName.startsWith(QLatin1String("COL"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = columnName.mid(3).toInt(&ok);
        if (ok && n >= 1 && n <= cols.size())
            return n - 1;
    }
    return -1;
}

void GisTable::AddColumn(const GisColumn& column) {
    if (FBase)
        throw EGisRefused(QStringLiteral("Нельзя изменить структуру таблицы запроса %1.").arg(name));
    if (ColumnIndex(column.name) >= 0 &&
        Columns().at(ColumnIndex(column.name)).name.compare(column.name, Qt::CaseInsensitive) == 0)
        throw EGisRefused(QStringLiteral("Колонка %1 уже есть в таблице %2.").arg(column.name, name));
    // The new column is an edit of its own: the next commit writes the table with it, even when no
    // row changed.
    Snapshot();
    FColumns.push_back(column);
    FColumnsVersion = NextColumnsVersion();
    PlaceColumns();
    const GisCell null = ToCell(column, NullOf(column));
    const bool text = column.type == GisColumnType::Char;
    const auto add = [&](GisRow& r) {
        if (!r.Deleted())
            r.values = r.values.WithColumn(text, null.n, null.s);
    };
    for (GisRow& r : FRows)
        add(r);
    DropKeys();
    if (FSnapshot)
        for (GisRow& r : *FSnapshot)
            add(r);
    Changed();
}

void GisTable::PlaceColumns() {
    FSlots.resize(FColumns.size());
    int texts = 0, numbers = 0;
    for (int c = 0; c < FColumns.size(); ++c)
        FSlots[c] = FColumns.at(c).type == GisColumnType::Char ? texts++ : numbers++;
    FTextColumns = texts;
    FRecent.clear();
    FRecent.resize(texts);
}

void GisTable::ShareText(int slot, QString& text) {
    // An empty text allocates nothing, and stays null or not as it was given; a short one is kept
    // in its row's block.
    if (text.size() <= GisRowValues::kInlineText || slot < 0 || slot >= FRecent.size())
        return;
    RecentTexts& recent = FRecent[slot];
    for (const QString& t : recent.texts)
        if (t.size() == text.size() && t == text) {
            text = t;
            return;
        }
    recent.texts[recent.next] = text;
    recent.next = (recent.next + 1) % int(std::size(recent.texts));
}

GisCell GisTable::CellAt(const GisRow& row, int column) const {
    GisCell cell;
    if (FColumns.at(column).type == GisColumnType::Char)
        cell.s = row.values.Text(FSlots.at(column));
    else
        cell.n = row.values.Number(FSlots.at(column));
    return cell;
}

int GisTable::RowCount() const {
    return FBase ? int(FViewRows.size()) : int(FRows.size());
}

int GisTable::LiveRowCount() const {
    int n = 0;
    for (int pos = 1; pos <= RowCount(); ++pos)
        if (!IsDeleted(pos))
            ++n;
    return n;
}

int GisTable::BaseRowID(int pos) const {
    if (!FBase)
        return pos;
    if (pos < 1 || pos > FViewRows.size())
        return 0;
    return FViewRows.at(pos - 1);
}

bool GisTable::IsDeleted(int pos) const {
    if (FBase)
        return FBase->IsDeleted(BaseRowID(pos));
    if (pos < 1 || pos > FRows.size())
        return true;
    return FRows.at(pos - 1).Deleted();
}

GisValue GisTable::Value(int pos, int column) const {
    if (FBase)
        return FBase->Value(BaseRowID(pos), column);
    if (IsDeleted(pos))
        NoRow(name, pos);
    const GisRow& r = FRows.at(pos - 1);
    if (column < 0 || column >= FColumns.size())
        throw EGisRefused(QStringLiteral("В таблице %1 нет колонки %2.").arg(name).arg(column + 1));
    const GisColumn& c = FColumns.at(column);
    if (c.type == GisColumnType::Char)
        return GisValue::String(r.values.Text(FSlots.at(column)));
    GisCell cell;
    cell.n = r.values.Number(FSlots.at(column));
    return FromCell(c, cell);
}

GisObjectPtr GisTable::Object(int pos) const {
    if (FBase)
        return FBase->Object(BaseRowID(pos));
    if (IsDeleted(pos))
        NoRow(name, pos);
    return ObjectOf(FRows.at(pos - 1));
}

GisSharedStyle<GisSymbol> GisTable::ObjectSymbol(int pos) const {
    if (FBase)
        return FBase->ObjectSymbol(BaseRowID(pos));
    if (IsDeleted(pos))
        NoRow(name, pos);
    const GisRow& row = FRows.at(pos - 1);
    if (row.values.IsPoint())
        return SymbolOf(row.values.PointSymbol());
    const GisObjectPtr& obj = row.values.Object();
    return obj ? obj->symbol : GisSharedStyle<GisSymbol>();
}

void GisTable::Changed() {
    if (onChanged)
        onChanged(*this);
}

void GisTable::Snapshot() {
    if (!FSnapshot)
        FSnapshot = FRows;
}

GisRow& GisTable::MutableRow(int pos) {
    if (readOnly)
        throw EGisRefused(QStringLiteral("Таблица %1 открыта только для чтения.").arg(name));
    if (IsDeleted(pos))
        NoRow(name, pos);
    Snapshot();
    return FRows[pos - 1];
}

void GisTable::SetValue(int pos, int column, const GisValue& v) {
    if (FBase) {
        FBase->SetValue(BaseRowID(pos), column, v);
        return;
    }
    if (column < 0 || column >= FColumns.size())
        throw EGisRefused(QStringLiteral("В таблице %1 нет колонки %2.").arg(name).arg(column + 1));
    const GisValue coerced = FColumns.at(column).Coerce(v, charset);
    GisRow& row = MutableRow(pos);
    GisCell cell = ToCell(FColumns.at(column), coerced);
    // A value set again as it was (as an import over its own layers does) is left as it is: the
    // row keeps its keys, and a commit has nothing of it to write.
    const bool text = FColumns.at(column).type == GisColumnType::Char;
    const int slot = FSlots.at(column);
    if (text)
        ShareText(slot, cell.s);
    if (text ? row.values.TextIs(slot, cell.s) : row.values.Number(slot) == cell.n) {
        Changed();
        return;
    }
    if (size_t(column) >= FColumnEdits.size())
        FColumnEdits.resize(size_t(column) + 1);
    ++FColumnEdits[size_t(column)];
    const bool rekeyed = !FKeys.empty();
    if (rekeyed)
        for (KeyIndex& index : FKeys)
            if (index.columns.contains(column))
                IndexRow(index, row, pos, false);
    if (text)
        row.values.SetText(slot, std::move(cell.s));
    else
        row.values.SetNumber(slot, cell.n);
    if (rekeyed)
        for (KeyIndex& index : FKeys)
            if (index.columns.contains(column))
                IndexRow(index, row, pos, true);
    Changed();
}

void GisTable::SetObject(int pos, GisObjectPtr obj) {
    if (FBase) {
        FBase->SetObject(BaseRowID(pos), std::move(obj));
        return;
    }
    if (obj)
        GisCheckObjectInTable(*obj, coordSys, name, pos);
    GisRow& row = MutableRow(pos);
    if (!Holds(row, obj))
        StoreObject(row, std::move(obj));
    Changed();
}

void GisTable::SetPoint(int pos, GisXY xy, const GisSharedStyle<GisSymbol>& symbol) {
    if (FBase) {
        FBase->SetPoint(BaseRowID(pos), xy, symbol);
        return;
    }
    GisCheckPointInTable(xy, coordSys, name, pos);
    GisRow& row = MutableRow(pos);
    // What Holds and StoreObject tell of the point object MadePoint would make.
    bool held = false;
    if (row.values.IsPoint())
        held = SameXY(row.values.PointXY(), xy) && SameSymbol(SymbolOf(row.values.PointSymbol()), symbol);
    else if (const GisObjectPtr& o = row.values.Object())
        held = GisSameObject(*o, *MadePoint(xy, symbol));
    if (!held) {
        if (const quint16 ref = SymbolRef(symbol))
            row.values.SetPoint(xy, ref);
        else
            row.values.SetObject(MadePoint(xy, symbol));
    }
    Changed();
}

void GisTable::DeleteRow(int pos) {
    if (FBase) {
        FBase->DeleteRow(BaseRowID(pos));
        return;
    }
    GisRow& r = MutableRow(pos);
    ++FRowEdits;
    for (KeyIndex& index : FKeys)
        IndexRow(index, r, pos, false);
    r.values = GisRowValues();
    Changed();
}

int GisTable::InsertRow(const QVector<GisValue>& values, GisObjectPtr obj) {
    return InsertRowValues(std::span<const GisValue>(values.constData(), size_t(values.size())), std::move(obj));
}

int GisTable::InsertRowValues(std::span<const GisValue> values, GisObjectPtr obj) {
    RefuseInsert();
    QVector<GisCell> cells;
    cells.reserve(FColumns.size());
    for (int c = 0; c < FColumns.size(); ++c)
        cells.push_back(ToCell(FColumns.at(c), FColumns.at(c).Coerce(size_t(c) < values.size() ? values[size_t(c)] : GisValue(), charset)));
    return InsertRowCells(cells, std::move(obj));
}

int GisTable::InsertRowPoint(QVector<GisCell>& cells, GisXY xy, const GisSharedStyle<GisSymbol>& symbol) {
    const PlainPoint point{xy, symbol};
    return InsertCells(cells, nullptr, &point);
}

void GisTable::RefuseInsert() const {
    if (FBase)
        throw EGisRefused(QStringLiteral("Нельзя добавить запись в таблицу запроса %1.").arg(name));
    if (readOnly)
        throw EGisRefused(QStringLiteral("Таблица %1 открыта только для чтения.").arg(name));
}

GisCell GisTable::CellOf(const GisColumn& column, const GisValue& coerced) {
    return ToCell(column, coerced);
}

int GisTable::InsertRowCells(QVector<GisCell>& cells, GisObjectPtr obj) {
    return InsertCells(cells, std::move(obj), nullptr);
}

int GisTable::InsertCells(QVector<GisCell>& cells, GisObjectPtr obj, const PlainPoint* point) {
    RefuseInsert();
    if (cells.size() != FColumns.size())
        throw EGisRefused(QStringLiteral("Число значений не совпадает с числом колонок."));
    // A table read from its file takes its CoordSys after its rows: no point of it is made here.
    if (obj)
        GisCheckObjectInTable(*obj, coordSys, name, int(FRows.size()) + 1);
    else if (point && !coordSys.isEmpty())
        GisCheckObjectInTable(*MadePoint(point->xy, point->symbol), coordSys, name, int(FRows.size()) + 1);
    GisRow row;
    // Made with room for the object unless it may be a point kept as its X and Y.
    row.values = GisRowValues(int(FColumns.size()) - FTextColumns, FTextColumns, obj && !IsPlainPoint(*obj));
    for (int c = 0, texts = 0, numbers = 0; c < FColumns.size(); ++c) {
        GisCell& cell = cells[c];
        if (FColumns.at(c).type == GisColumnType::Char) {
            ShareText(texts, cell.s);
            row.values.SetText(texts++, std::move(cell.s));
        } else {
            row.values.SetNumber(numbers++, cell.n);
        }
    }
    if (point) {
        if (const quint16 ref = SymbolRef(point->symbol))
            row.values.SetPoint(point->xy, ref);
        else
            row.values.SetObject(MadePoint(point->xy, point->symbol));
    } else {
        StoreObject(row, std::move(obj));
    }
    Snapshot();
    for (KeyIndex& index : FKeys)
        IndexRow(index, row, int(FRows.size()) + 1, true);
    FRows.push_back(std::move(row));
    Changed();
    return int(FRows.size());
}

GisTable::Edits GisTable::EditsSinceCommit() const {
    Edits e;
    if (FBase || !FSnapshot) {
        e.committedRows = RowCount();
        return e;
    }
    const QVector<GisRow>& was = *FSnapshot;
    e.committedRows = int(was.size());
    // An untouched row still shares its values with the snapshot's copy.
    for (int i = 0; i < was.size() && i < FRows.size(); ++i) {
        const GisRow& a = was.at(i);
        const GisRow& b = FRows.at(i);
        const bool objectChanged = a.values.Object() != b.values.Object() || !SamePoint(a.values, b.values);
        if (a.Deleted() != b.Deleted() || objectChanged || !a.values.IsSharedWith(b.values)) {
            e.changedRows.push_back(i + 1);
            e.objectsChanged = e.objectsChanged || objectChanged;
        }
    }
    e.objectsChanged = e.objectsChanged || FRows.size() > was.size();
    return e;
}

void GisTable::MarkCommitted() {
    if (FBase)
        return;
    const bool edited = FSnapshot.has_value();
    FSnapshot.reset();
    if (edited)
        Changed();
    partialImport = false;
}

void GisTable::Rollback() {
    if (FBase || !FSnapshot)
        return;
    FRows = std::move(*FSnapshot);
    FSnapshot.reset();
    DropKeys();
    Changed();
    partialImport = false;
}

void GisTable::Pack() {
    if (FBase)
        throw EGisRefused(QStringLiteral("Нельзя упаковать таблицу запроса %1.").arg(name));
    QVector<GisRow> kept;
    kept.reserve(FRows.size());
    for (GisRow& r : FRows)
        if (!r.Deleted())
            kept.push_back(std::move(r));
    FRows = std::move(kept);
    FSnapshot.reset();
    DropKeys();
    cursor = 0;
    eot = true;
    Changed();
}

void GisTable::IndexRow(KeyIndex& index, const GisRow& row, int rowId, bool add) const {
    QString key;
    for (int c : index.columns)
        AppendCellPart(key, FColumns.at(c).type, CellAt(row, c));
    if (!add) {
        if (auto at = index.rows.find(key); at != index.rows.end()) {
            at->removeOne(rowId);
            if (at->isEmpty())
                index.rows.erase(at);
        }
        return;
    }
    QVector<int>& ids = index.rows[key];
    // Appended rows come last; an updated one goes to its place.
    if (ids.isEmpty() || ids.constLast() < rowId)
        ids.push_back(rowId);
    else if (const auto at = std::lower_bound(ids.begin(), ids.end(), rowId); at == ids.end() || *at != rowId)
        ids.insert(at, rowId);
}

quint64 GisTable::RowEdits(int column) const {
    const GisTable* base = Base();
    return base->FRowEdits + (size_t(column) < base->FColumnEdits.size() ? base->FColumnEdits[size_t(column)] : 0);
}

bool GisTable::IsKeyable(int column, const GisValue& key) const {
    const QVector<GisColumn>& columns = Columns();
    if (column < 0 || column >= columns.size())
        return false;
    const GisColumnType type = columns.at(column).type;
    if (IsTextKeyed(type))
        return key.kind == GisValueKind::String;
    return IsNumberKeyed(type) && (key.kind == GisValueKind::Integer || key.kind == GisValueKind::Float) &&
           std::isfinite(key.ToFloat());
}

std::optional<QVector<int>> GisTable::KeyCandidates(QVector<std::pair<int, GisValue>> keys) const {
    if (FBase || keys.isEmpty())
        return std::nullopt;
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QVector<int> columns;
    QString key;
    for (const auto& [column, value] : keys) {
        if (!IsKeyable(column, value))
            return std::nullopt;
        // A column named twice is looked up by its first value; the condition tests the other.
        if (!columns.isEmpty() && columns.constLast() == column)
            continue;
        columns.push_back(column);
        if (IsTextKeyed(FColumns.at(column).type))
            AppendTextPart(key, value.s);
        else
            AppendNumberPart(key, value.ToFloat());
    }
    auto index = std::find_if(FKeys.begin(), FKeys.end(), [&](const KeyIndex& k) { return k.columns == columns; });
    if (index == FKeys.end()) {
        if (FKeys.size() >= kMaxKeyIndexes)
            FKeys.clear();
        FKeys.push_back({columns, {}});
        index = FKeys.end() - 1;
        for (int i = 0; i < FRows.size(); ++i)
            if (!FRows.at(i).Deleted())
                IndexRow(*index, FRows.at(i), i + 1, true);
    }
    return index->rows.value(key);
}
