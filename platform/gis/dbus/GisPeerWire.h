#pragma once
// The program's own calls to the GIS on a private connection of their own (GisPeerServer on the
// GIS's side, GisPeerLink on the caller's). Every call is one method "Call" whose single argument
// is a byte array laid out here: no D-Bus type per value to write, check and read back, and no
// QVariant on either side. Both ends run on one machine, so numbers go in its own byte order.
//
//   request: op (1 byte), program position (int32, 0 for the application), then the op's values
//   Batch:   op, 0, round (uint32), count (uint32), count × (kind 1 byte, position int32, text, text)
//   text:    length in UTF-16 units (uint32), the units (each in two bytes), without an end
//
// A text holds what the session bus would deliver of it: cut at a NUL, a surrogate without its
// pair as '?' (as UTF-8 made by Qt has it). It goes as UTF-16, Qt's own form, so that neither end
// converts it: statements are long and hundreds of thousands of them may go in one import.
//
// The replies are as on the session bus, with each text as a byte array ("ay" for "s"); errors
// carry the same names and texts.

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <cstdint>
#include <cstring>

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

// Lays values out at the end of a byte array, each written in place.
class Writer {
public:
    explicit Writer(QByteArray& out) : FOut(out) {}
    void Byte(std::uint8_t value) { *Grow(1) = char(value); }
    void Int(std::int32_t value) { Raw(&value, sizeof value); }
    void UInt(std::uint32_t value) { Raw(&value, sizeof value); }
    void Text(const QString& text) {
        const qsizetype at = FOut.size();
        char* const start = Grow(Room(text));
        FOut.truncate(at + (PutText(start, text) - start));
    }
    // One item of a batch, grown into at once.
    void Item(std::uint8_t kind, std::int32_t position, const QString& text, const QString& value) {
        const qsizetype at = FOut.size();
        char* const start = Grow(1 + qsizetype(sizeof position) + Room(text) + Room(value));
        char* out = start;
        *out++ = char(kind);
        std::memcpy(out, &position, sizeof position);
        out = PutText(PutText(out + sizeof position, text), value);
        FOut.truncate(at + (out - start));
    }

private:
    static qsizetype Room(const QString& text) {
        return qsizetype(sizeof(std::uint32_t)) + text.size() * qsizetype(sizeof(char16_t));
    }
    // Writes the text at `at`; returns where it ends.
    static char* PutText(char* at, const QString& text) {
        const char16_t* const begin = reinterpret_cast<const char16_t*>(text.constData());
        const char16_t* const end = begin + text.size();
        // Most texts hold neither a NUL nor a surrogate and go as they are.
        const char16_t* in = begin;
        while (in != end && *in != 0 && (*in & 0xF800) != 0xD800)
            ++in;
        char* out = at + sizeof(std::uint32_t);
        std::memcpy(out, begin, size_t(in - begin) * sizeof(char16_t));
        out += (in - begin) * qsizetype(sizeof(char16_t));
        for (; in != end && *in != 0; ++in) {
            char16_t unit[2] = {*in, 0};
            int units = 1;
            if (QChar::isHighSurrogate(*in) && in + 1 != end && QChar::isLowSurrogate(in[1]))
                unit[1] = *++in, units = 2;
            else if (QChar::isSurrogate(*in))
                unit[0] = u'?';
            std::memcpy(out, unit, size_t(units) * sizeof(char16_t));
            out += units * qsizetype(sizeof(char16_t));
        }
        const std::uint32_t length = std::uint32_t((out - at - qsizetype(sizeof(std::uint32_t))) / 2);
        std::memcpy(at, &length, sizeof length);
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
    QString Text() { return TextOf(TextBytes()); }
    // A text's bytes as they lie in the data (TextOf makes the text); null when past the end.
    QByteArrayView TextBytes() {
        const size_t length = UInt();
        if (!FOk || length > size_t(FEnd - FAt) / sizeof(char16_t)) {
            FOk = false;
            return QByteArrayView();
        }
        const char* at = FAt;
        FAt += length * sizeof(char16_t);
        return QByteArrayView(at, qsizetype(length * sizeof(char16_t)));
    }
    static QString TextOf(QByteArrayView bytes) {
        if (bytes.isNull())
            return QString();
        if (bytes.isEmpty())
            return QStringLiteral("");
        QString text(bytes.size() / qsizetype(sizeof(char16_t)), Qt::Uninitialized);
        std::memcpy(text.data(), bytes.data(), size_t(bytes.size()));
        return text;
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

} // namespace GisPeer
