#pragma once
// The program's own calls to the GIS on a private connection of their own (GisPeerServer on the
// GIS's side, GisPeerLink on the caller's). Every call is one method "Call" whose single argument
// is a byte array laid out here: no D-Bus type per value to write, check and read back, and no
// QVariant on either side. Both ends run on one machine, so numbers go in its own byte order.
//
//   request: op (1 byte), program position (int32, 0 for the application), then the op's values
//   Batch:   op, 0, round (uint32), count (uint32), count × (kind 1 byte, position int32, text, text)
//   text:    length (uint32), UTF-8 without its end
//   a batch item of kind 3 (a section's nodes as numbers) carries in its first text's place the
//   node block: length (uint32), section (int32), first node (int32), count (uint32), then
//   count × (x, y) doubles; its second text is empty. A block whose length is not that of its
//   count is of the wrong shape.
//   a batch item of kind 4 (a row's point object at numbers) carries the table's name as its
//   first text and in its second text's place the point block: length (uint32) 20, row (int32),
//   x and y (doubles).
//   a batch item of kind 5 (a row's values) carries the table's name as its first text and in its
//   second text's place the values block: length (uint32), count (uint32), then count × (column
//   name as a text, tag 1 byte: 0 a text, 1 a number; then the text, or the number as a double).
//   a batch item of kind 6 (the table and columns of the point rows after it in its message)
//   carries the table's name as its first text and in its second text's place the columns block:
//   length (uint32), count (uint32), then count × column name as a text. It runs nothing.
//   a batch item of kind 7 (a point's row: its values, then its point object made by the program
//   at the item's position) carries in its first text's place the point row block: length
//   (uint32), row (int32), x and y (doubles), then a value per column of the kind 6 item before it
//   (tag 1 byte: 0 a text, 1 a number; then the text, or the number as a double); its second text
//   is empty. Without a kind 6 item before it in the message, or with values not one per column,
//   it is of the wrong shape. A refusal of its point object answers its index with kPointHalf set.
//   a batch item of kind 8 (a row's values in the table and columns of the kind 6 item before it)
//   carries in its first text's place the row block: length (uint32), then a value per column as
//   in the point row block; its second text is empty. The same shapes are wrong as for kind 7.
//
// The replies are as on the session bus, with each text as a byte array ("ay" for "s"); errors
// carry the same names and texts.

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace GisPeer {

inline constexpr QLatin1StringView Member{"Call"};
inline constexpr QLatin1StringView Path{"/"};

enum class Op : std::uint8_t {
    Do = 1,
    Eval,
    RunCommand,
    RunMenuCommand,
    SetCallback,
    MBApplicationCount,
    Version,
    Batch,
    Name,
    SendVerb,
    GetGlobal,
    SetGlobal,
};

// A text as the session bus carries it: UTF-8, ending at a NUL if it holds one.
inline QByteArray Utf8(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    if (const qsizetype end = qstrnlen(utf8.constData(), utf8.size()); end < utf8.size())
        utf8.truncate(end);
    return utf8;
}

// UTF-8 into `to` as QString::fromUtf8 decodes it, in to's own room when it is not shared and
// large enough. Texts of ASCII and two- and three-byte characters (what the program sends) are
// decoded here; anything else (four bytes, a broken sequence) is left to Qt.
inline void Utf8Into(QByteArrayView utf8, QString& to) {
    const qsizetype size = utf8.size();
    // A byte order mark leading the text is Qt's to read as it reads it.
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        to = QString::fromUtf8(utf8);
        return;
    }
    if (to.isDetached() && to.capacity() >= size)
        to.resize(size);
    else
        to = QString(size, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(to.data());
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* const end = in + size;
    while (in != end) {
        // Sixteen bytes at a time: all of them widened, as many kept as lead with ASCII. Each
        // character takes at least one byte, so sixteen bytes ahead there is room for sixteen.
        if (end - in >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const int high = _mm_movemask_epi8(bytes);
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
            const int ascii = high == 0 ? 16 : __builtin_ctz(unsigned(high));
            in += ascii, out += ascii;
            if (ascii == 16)
                continue;
        }
        const unsigned c = *in;
        if (c < 0x80) {
            *out++ = char16_t(c);
            ++in;
        } else if (c >= 0xC2 && c < 0xE0 && end - in >= 2 && (in[1] & 0xC0) == 0x80) {
            *out++ = char16_t(((c & 0x1F) << 6) | (in[1] & 0x3F));
            in += 2;
        } else if ((c & 0xF0) == 0xE0 && end - in >= 3 && (in[1] & 0xC0) == 0x80 && (in[2] & 0xC0) == 0x80 &&
                   ((c & 0x0F) << 12 | (in[1] & 0x3F) << 6) >= 0x800 &&
                   !QChar::isSurrogate(char16_t((c & 0x0F) << 12 | (in[1] & 0x3F) << 6))) {
            *out++ = char16_t((c & 0x0F) << 12 | (in[1] & 0x3F) << 6 | (in[2] & 0x3F));
            in += 3;
        } else {
            to = QString::fromUtf8(utf8);
            return;
        }
    }
    to.truncate(out - reinterpret_cast<const char16_t*>(to.constData()));
}

// Lays values out at the end of a byte array. Each value is written in place, texts encoded
// straight into the array: a batch carries hundreds of thousands of short texts, and a separate
// UTF-8 copy of each, appended after, cost more than the GIS's own work on them.
class Writer {
public:
    explicit Writer(QByteArray& out) : FOut(out) {}
    void Byte(std::uint8_t value) { *Grow(1) = char(value); }
    void Int(std::int32_t value) { Raw(&value, sizeof value); }
    void UInt(std::uint32_t value) { Raw(&value, sizeof value); }
    // The text as Utf8 gives it: UTF-8 as QString::toUtf8 makes it (a surrogate without its pair
    // as '?'), ending at a NUL.
    void Text(const QString& text) {
        const qsizetype at = FOut.size();
        char* const start = Grow(Room(text));
        FOut.truncate(at + (PutText(start, text) - start));
    }
    // One item of a batch, grown into at once.
    void Item(std::uint8_t kind, std::int32_t position, const QString& text, const QString& value) {
        const qsizetype at = FOut.size();
        char* const start = Grow(ItemRoom(text, value));
        FOut.truncate(at + (PutItem(start, kind, position, text, value) - start));
    }
    // The same for a caller that keeps its own end in a larger array: the most an item takes,
    // and the item written at `at` (ItemRoom bytes there), returning where it ends.
    static qsizetype ItemRoom(const QString& text, const QString& value) {
        return 1 + qsizetype(sizeof(std::int32_t)) + Room(text) + Room(value);
    }
    static char* PutItem(char* at, std::uint8_t kind, std::int32_t position, const QString& text,
                         const QString& value) {
        *at++ = char(kind);
        std::memcpy(at, &position, sizeof position);
        return PutText(PutText(at + sizeof position, text), value);
    }
    // An item whose first text's place holds a block of bytes (the node block), the second empty.
    static qsizetype BlockItemRoom(QByteArrayView block) {
        return 1 + qsizetype(sizeof(std::int32_t)) + 2 * qsizetype(sizeof(std::uint32_t)) + block.size();
    }
    static char* PutBlockItem(char* at, std::uint8_t kind, std::int32_t position, QByteArrayView block) {
        *at++ = char(kind);
        std::memcpy(at, &position, sizeof position);
        at += sizeof position;
        const std::uint32_t size = std::uint32_t(block.size()), none = 0;
        std::memcpy(at, &size, sizeof size);
        at += sizeof size;
        if (size > 0)
            std::memcpy(at, block.data(), size);
        at += size;
        std::memcpy(at, &none, sizeof none);
        return at + sizeof none;
    }
    // An item of a text, then a block of bytes in the second text's place (the point block).
    static qsizetype TextBlockItemRoom(const QString& text, QByteArrayView block) {
        return 1 + qsizetype(sizeof(std::int32_t)) + Room(text) + qsizetype(sizeof(std::uint32_t)) + block.size();
    }
    static char* PutTextBlockItem(char* at, std::uint8_t kind, std::int32_t position, const QString& text,
                                  QByteArrayView block) {
        *at++ = char(kind);
        std::memcpy(at, &position, sizeof position);
        at = PutText(at + sizeof position, text);
        const std::uint32_t size = std::uint32_t(block.size());
        std::memcpy(at, &size, sizeof size);
        at += sizeof size;
        if (size > 0)
            std::memcpy(at, block.data(), size);
        return at + size;
    }
    // A text (its length and UTF-8) written at `at`, Room(text) bytes there; returns where it ends.
    static char* PutTextAt(char* at, const QString& text) { return PutText(at, text); }
    void Bytes(const QByteArray& utf8) {
        UInt(std::uint32_t(utf8.size()));
        Raw(utf8.constData(), size_t(utf8.size()));
    }

private:
    // The most a text takes: its length and three bytes a UTF-16 unit.
    static qsizetype Room(const QString& text) { return qsizetype(sizeof(std::uint32_t)) + 3 * text.size(); }
    // Writes the text's length and UTF-8 at out; returns where it ends.
    static char* PutText(char* at, const QString& text) {
        char* const start = at + sizeof(std::uint32_t);
        char* out = start;
        const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
        const char16_t* const end = in + text.size();
        while (in != end) {
            // Eight units at a time while they are ASCII without a NUL (most of a statement); the
            // room taken is three bytes a unit, so eight bytes ahead are there to write. A word of
            // other letters goes unit by unit.
#if defined(__SSE2__)
            if (end - in >= 8 && *in < 0x80) {
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                const __m128i zero = _mm_setzero_si128();
                const __m128i high = _mm_and_si128(units, _mm_set1_epi16(short(0xFF80)));
                const unsigned plain = unsigned(
                    _mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi16(units, zero), _mm_cmpeq_epi16(high, zero))));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
                const int ascii = plain == 0xFFFF ? 8 : __builtin_ctz(~plain) / 2;
                in += ascii, out += ascii;
                if (ascii == 8)
                    continue;
            }
#endif
            const char16_t u = *in++;
            if (u < 0x80) {
                if (u == 0)
                    break;
                *out++ = char(u);
            } else if (u < 0x800) {
                *out++ = char(0xC0 | (u >> 6));
                *out++ = char(0x80 | (u & 0x3F));
            } else if (!QChar::isSurrogate(u)) {
                *out++ = char(0xE0 | (u >> 12));
                *out++ = char(0x80 | ((u >> 6) & 0x3F));
                *out++ = char(0x80 | (u & 0x3F));
            } else if (QChar::isHighSurrogate(u) && in != end && QChar::isLowSurrogate(*in)) {
                const char32_t c = QChar::surrogateToUcs4(u, *in++);
                *out++ = char(0xF0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3F));
                *out++ = char(0x80 | ((c >> 6) & 0x3F));
                *out++ = char(0x80 | (c & 0x3F));
            } else {
                *out++ = '?';
            }
        }
        const std::uint32_t size = std::uint32_t(out - start);
        std::memcpy(at, &size, sizeof size);
        return out;
    }
    // Room for size more bytes at the end; the array grows as append grows it.
    char* Grow(qsizetype size) {
        const qsizetype at = FOut.size();
        FOut.resize(at + size);
        return FOut.data() + at;
    }
    void Raw(const void* data, size_t size) { std::memcpy(Grow(qsizetype(size)), data, size); }
    QByteArray& FOut;
};

// The node block of a batch item (see above).
inline constexpr std::uint8_t kNodesItem = 3;
inline constexpr qsizetype kNodesHead = 3 * 4;

inline QByteArray NodesBlock(std::int32_t section, std::int32_t first, const double* xy, std::uint32_t count) {
    QByteArray block(kNodesHead + qsizetype(count) * 16, Qt::Uninitialized);
    char* at = block.data();
    std::memcpy(at, &section, 4);
    std::memcpy(at + 4, &first, 4);
    std::memcpy(at + 8, &count, 4);
    if (count > 0)
        std::memcpy(at + kNodesHead, xy, size_t(count) * 16);
    return block;
}

struct Nodes {
    std::int32_t Section = 0, First = 0;
    std::uint32_t Count = 0;
    // Count × 2 doubles, as they lie in the message (not aligned).
    const char* Values = nullptr;
};

// False for a block whose length is not what its count says.
inline bool ReadNodes(QByteArrayView block, Nodes& nodes) {
    if (block.size() < kNodesHead)
        return false;
    std::memcpy(&nodes.Section, block.data(), 4);
    std::memcpy(&nodes.First, block.data() + 4, 4);
    std::memcpy(&nodes.Count, block.data() + 8, 4);
    nodes.Values = block.data() + kNodesHead;
    return quint64(block.size() - kNodesHead) == quint64(nodes.Count) * 16;
}

inline constexpr std::uint8_t kPointItem = 4;
inline constexpr qsizetype kPointBlock = 4 + 2 * 8;

inline QByteArray PointBlock(std::int32_t row, double x, double y) {
    QByteArray block(kPointBlock, Qt::Uninitialized);
    std::memcpy(block.data(), &row, 4);
    std::memcpy(block.data() + 4, &x, 8);
    std::memcpy(block.data() + 12, &y, 8);
    return block;
}

// False for a block that is not of the point block's length.
inline bool ReadPoint(QByteArrayView block, std::int32_t& row, double& x, double& y) {
    if (block.size() != kPointBlock)
        return false;
    std::memcpy(&row, block.data(), 4);
    std::memcpy(&x, block.data() + 4, 8);
    std::memcpy(&y, block.data() + 12, 8);
    return true;
}

inline constexpr std::uint8_t kValuesItem = 5;

// A value as the values and point row blocks hold it: its tag, then the number or the text.
template <class Value> char* PutValue(char* at, const Value& v) {
    *at++ = char(v.IsNumber ? 1 : 0);
    if (v.IsNumber) {
        std::memcpy(at, &v.Number, 8);
        return at + 8;
    }
    return Writer::PutTextAt(at, v.Text);
}

// The values block of a row (see above); the caller has checked that there is a value per name.
template <class Value> QByteArray ValuesBlock(const QStringList& names, const Value* values) {
    const std::uint32_t count = std::uint32_t(names.size());
    // Sized once for the most it takes, cut to what it took.
    qsizetype room = 4;
    for (std::uint32_t k = 0; k < count; ++k)
        room += 4 + 3 * names[qsizetype(k)].size() + 1 + (values[k].IsNumber ? 8 : 4 + 3 * values[k].Text.size());
    QByteArray block(room, Qt::Uninitialized);
    char* at = block.data();
    std::memcpy(at, &count, 4);
    at += 4;
    for (std::uint32_t k = 0; k < count; ++k) {
        at = Writer::PutTextAt(at, names[qsizetype(k)]);
        at = PutValue(at, values[k]);
    }
    block.truncate(at - block.constData());
    return block;
}

// Reads a values block into names and values (cleared first); false for a block of the wrong
// shape: short of its count, with bytes after its last value, or a tag that is neither.
template <class Value> bool ReadValues(QByteArrayView block, QStringList& names, std::vector<Value>& values);

inline constexpr std::uint8_t kColumnsItem = 6;
inline constexpr std::uint8_t kPointRowItem = 7;
inline constexpr std::int32_t kPointHalf = 0x40000000;
inline constexpr qsizetype kPointRowHead = 4 + 2 * 8;

// The room a columns item takes at most, and the item written at `at`; returns where it ends.
inline qsizetype ColumnsItemRoom(const QString& table, const QStringList& columns) {
    qsizetype room = 1 + 4 + 4 + 3 * table.size() + 4 + 4;
    for (const QString& c : columns)
        room += 4 + 3 * c.size();
    return room;
}
char* PutColumnsItem(char* at, const QString& table, const QStringList& columns);

// The same for a point row item; the caller has checked that there is a value per column.
template <class Value> qsizetype PointRowItemRoom(const Value* values, size_t count) {
    qsizetype room = 1 + 4 + 4 + kPointRowHead + 4;
    for (size_t k = 0; k < count; ++k)
        room += 1 + (values[k].IsNumber ? 8 : 4 + 3 * values[k].Text.size());
    return room;
}
template <class Value>
char* PutPointRowItem(char* at, std::int32_t position, std::int32_t row, double x, double y, const Value* values,
                      size_t count);

// Whether a point row block holds a value per column of `columns` and nothing after them.
inline bool CheckPointRow(QByteArrayView block, std::uint32_t columns);

// A row's values item (kind 8): as the point row item without the row and its point.
inline constexpr std::uint8_t kRowItem = 8;
template <class Value> qsizetype RowItemRoom(const Value* values, size_t count) {
    qsizetype room = 1 + 4 + 4 + 4;
    for (size_t k = 0; k < count; ++k)
        room += 1 + (values[k].IsNumber ? 8 : 4 + 3 * values[k].Text.size());
    return room;
}
template <class Value> char* PutRowItem(char* at, const Value* values, size_t count);
// A table's file for the GIS to read ahead of its opening (kind 9, as a statement item: the file,
// then an empty text); no file drops what it read so. On the private connection only.
inline constexpr std::uint8_t kReadAheadItem = 9;
// Whether a row block holds a value per column of `columns` and nothing after them.
inline bool CheckRow(QByteArrayView block, std::uint32_t columns);
// Reads a row block that CheckRow passed, as ReadPointRow reads the values of a point row block.
template <class Value> void ReadRow(QByteArrayView block, std::vector<Value>& values);
// Reads a point row block that CheckPointRow passed: values get one per column, each text decoded
// into the room the value's text has.
template <class Value>
void ReadPointRow(QByteArrayView block, std::int32_t& row, double& x, double& y, std::vector<Value>& values);

// Reads what a Writer wrote; any read past the end leaves it failed, with zeros and empty texts.
class Reader {
public:
    Reader(const char* data, size_t size) : FAt(data), FEnd(data + size) {}
    std::uint8_t Byte() {
        std::uint8_t v = 0;
        Raw(&v, sizeof v);
        return v;
    }
    std::int32_t Int() {
        std::int32_t v = 0;
        Raw(&v, sizeof v);
        return v;
    }
    std::uint32_t UInt() {
        std::uint32_t v = 0;
        Raw(&v, sizeof v);
        return v;
    }
    QString Text() { return QString::fromUtf8(Utf8()); }
    // The same text into `to`, in the room it has when nothing else shares it: a batch's texts
    // are decoded one after another into the same few strings, without a fresh one each.
    void TextInto(QString& to) { Utf8Into(Utf8(), to); }
    // A text's UTF-8 as it lies in the data; null when past the end.
    QByteArrayView Utf8() {
        const std::uint32_t size = UInt();
        if (!FOk || size > size_t(FEnd - FAt)) {
            FOk = false;
            return QByteArrayView();
        }
        const char* at = FAt;
        FAt += size;
        return QByteArrayView(at, qsizetype(size));
    }
    bool Ok() const { return FOk; }
    bool AtEnd() const { return FAt == FEnd; }

private:
    void Raw(void* to, size_t size) {
        if (!FOk || size > size_t(FEnd - FAt)) {
            FOk = false;
            return;
        }
        std::memcpy(to, FAt, size);
        FAt += size;
    }
    const char* FAt;
    const char* FEnd;
    bool FOk = true;
};

template <class Value> bool ReadValues(QByteArrayView block, QStringList& names, std::vector<Value>& values) {
    names.clear();
    values.clear();
    Reader in(block.data(), size_t(block.size()));
    const std::uint32_t count = in.UInt();
    // Each value takes at least 9 bytes: a count beyond that is not believed before reading.
    if (!in.Ok() || count > size_t(block.size()) / 9)
        return false;
    for (std::uint32_t k = 0; k < count && in.Ok(); ++k) {
        names.push_back(in.Text());
        Value v;
        const std::uint8_t tag = in.Byte();
        if (tag == 1) {
            char bytes[8];
            for (char& b : bytes)
                b = char(in.Byte());
            v.IsNumber = true;
            std::memcpy(&v.Number, bytes, 8);
        } else if (tag == 0) {
            v.Text = in.Text();
        } else {
            return false;
        }
        values.push_back(std::move(v));
    }
    return in.Ok() && in.AtEnd();
}

inline char* PutColumnsItem(char* at, const QString& table, const QStringList& columns) {
    *at++ = char(kColumnsItem);
    const std::int32_t position = 0;
    std::memcpy(at, &position, 4);
    at = Writer::PutTextAt(at + 4, table);
    char* const size = at;
    at += 4;
    const std::uint32_t count = std::uint32_t(columns.size());
    std::memcpy(at, &count, 4);
    at += 4;
    for (const QString& c : columns)
        at = Writer::PutTextAt(at, c);
    const std::uint32_t length = std::uint32_t(at - size - 4);
    std::memcpy(size, &length, 4);
    return at;
}

template <class Value>
char* PutPointRowItem(char* at, std::int32_t position, std::int32_t row, double x, double y, const Value* values,
                      size_t count) {
    *at++ = char(kPointRowItem);
    std::memcpy(at, &position, 4);
    char* const size = at + 4;
    at += 8;
    std::memcpy(at, &row, 4);
    std::memcpy(at + 4, &x, 8);
    std::memcpy(at + 12, &y, 8);
    at += kPointRowHead;
    for (size_t k = 0; k < count; ++k)
        at = PutValue(at, values[k]);
    const std::uint32_t length = std::uint32_t(at - size - 4), none = 0;
    std::memcpy(size, &length, 4);
    std::memcpy(at, &none, 4);
    return at + 4;
}

template <class Value> char* PutRowItem(char* at, const Value* values, size_t count) {
    *at++ = char(kRowItem);
    const std::int32_t position = 0;
    std::memcpy(at, &position, 4);
    char* const size = at + 4;
    at += 8;
    for (size_t k = 0; k < count; ++k)
        at = PutValue(at, values[k]);
    const std::uint32_t length = std::uint32_t(at - size - 4), none = 0;
    std::memcpy(size, &length, 4);
    std::memcpy(at, &none, 4);
    return at + 4;
}

// Reads a columns block into names (cleared first); false for a block of the wrong shape.
inline bool ReadColumns(QByteArrayView block, QStringList& names) {
    names.clear();
    Reader in(block.data(), size_t(block.size()));
    const std::uint32_t count = in.UInt();
    // Each name takes at least 4 bytes: a count beyond that is not believed before reading.
    if (!in.Ok() || count > size_t(block.size()) / 4)
        return false;
    names.reserve(qsizetype(count));
    for (std::uint32_t k = 0; k < count && in.Ok(); ++k)
        names.push_back(in.Text());
    return in.Ok() && in.AtEnd();
}

inline bool CheckPointRow(QByteArrayView block, std::uint32_t columns) {
    return block.size() >= kPointRowHead && CheckRow(block.sliced(kPointRowHead), columns);
}

inline bool CheckRow(QByteArrayView block, std::uint32_t columns) {
    Reader in(block.data(), size_t(block.size()));
    for (std::uint32_t k = 0; k < columns && in.Ok(); ++k) {
        const std::uint8_t tag = in.Byte();
        if (tag == 1) {
            in.Int();
            in.Int();
        } else if (tag == 0) {
            in.Utf8();
        } else {
            return false;
        }
    }
    return in.Ok() && in.AtEnd();
}

template <class Value>
void ReadPointRow(QByteArrayView block, std::int32_t& row, double& x, double& y, std::vector<Value>& values) {
    std::memcpy(&row, block.data(), 4);
    std::memcpy(&x, block.data() + 4, 8);
    std::memcpy(&y, block.data() + 12, 8);
    ReadRow(block.sliced(kPointRowHead), values);
}

template <class Value> void ReadRow(QByteArrayView block, std::vector<Value>& values) {
    Reader in(block.data(), size_t(block.size()));
    for (Value& v : values) {
        v.IsNumber = in.Byte() == 1;
        if (v.IsNumber) {
            char bytes[8];
            const std::int32_t low = in.Int(), high = in.Int();
            std::memcpy(bytes, &low, 4);
            std::memcpy(bytes + 4, &high, 4);
            std::memcpy(&v.Number, bytes, 8);
            v.Text = QString();
        } else {
            v.Number = 0;
            in.TextInto(v.Text);
        }
    }
}

} // namespace GisPeer
