#pragma once
// The program's own calls to the GIS on a private connection of their own (GisPeerServer on the
// GIS's side, GisPeerLink on the caller's). Every call is one method "Call" whose single argument
// is a byte array laid out here: no D-Bus type per value to write, check and read back, and no
// QVariant on either side. Both ends run on one machine, so numbers go in its own byte order.
//
//   request: op (1 byte), program position (int32, 0 for the application), then the op's values
//   Batch:   op, 0, round (uint32), count (uint32), count × (kind 1 byte, position int32, text, text)
//   text:    length (uint32), UTF-8 without its end
//
// The replies are as on the session bus, with each text as a byte array ("ay" for "s"); errors
// carry the same names and texts.

#include <QByteArray>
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

class Writer {
public:
    explicit Writer(QByteArray& out) : FOut(out) {}
    void Byte(std::uint8_t value) { FOut.append(char(value)); }
    void Int(std::int32_t value) { Raw(&value, sizeof value); }
    void UInt(std::uint32_t value) { Raw(&value, sizeof value); }
    void Text(const QString& text) { Bytes(Utf8(text)); }
    void Bytes(const QByteArray& utf8) {
        UInt(std::uint32_t(utf8.size()));
        FOut.append(utf8);
    }

private:
    void Raw(const void* data, size_t size) { FOut.append(static_cast<const char*>(data), qsizetype(size)); }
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
    QString Text() {
        const std::uint32_t size = UInt();
        if (!FOk || size > size_t(FEnd - FAt)) {
            FOk = false;
            return QString();
        }
        const char* at = FAt;
        FAt += size;
        return QString::fromUtf8(at, qsizetype(size));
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
