#pragma once
// The rows an import wrote to one points table, found again by a point's key, held in a few
// dozen bytes a point: a plan of one large parcel meets hundreds of thousands of them.

#include <QHash>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <vector>

// A point number as the column keeps it (15 characters at most), held without a text of its own.
struct TCadastrePointNumber {
    char16_t Units[15] = {};
    quint8 Length = 0;
    // False for a text longer than the column.
    bool Set(QStringView Text);
    QString Text() const { return QString(reinterpret_cast<const QChar*>(Units), Length); }
    bool operator==(const TCadastrePointNumber& O) const;
};

// The head of a row's lookup key, as the table keeps it: the coordinates' texts, which have one
// fixed form (" d.ddddddddddddddE+dddd"), as 64 bits each (digits, exponent, signs), and the
// case-folded number as one byte a character where every character is ASCII or basic Cyrillic.
// A longer number is held beside, by those bytes (kLong) or by its characters (kWide), and the
// head keeps its index. Equal keys, equal texts.
struct TCadastrePointHead {
    quint64 X = 0, Y = 0;
    quint8 Bytes[7] = {};
    // The number's length, and where it is held.
    quint8 Form = 0;
    static constexpr quint8 kLong = 0x40, kWide = 0x80, kLengthMask = 0x0f;
};

// A number of up to 15 characters, each of one byte: the bytes, then the length.
struct TCadastrePointBytes {
    quint8 Bytes[16] = {};
    bool operator==(const TCadastrePointBytes& O) const;
};

struct TCadastrePointKey {
    TCadastrePointHead Head;
    // The number when the head does not hold it.
    TCadastrePointBytes Long;
    TCadastrePointNumber Wide;
    // False where a text is not of that form, or the number is longer than the column.
    bool Set(QStringView FoldedNumber, QStringView XText, QStringView YText);
};

class TCadastrePointRows {
public:
    static constexpr quint32 npos = ~quint32(0);
    // What a row was last given besides its number: the error's bits and the shared indexes of
    // the monument code and the file reference.
    struct TValues {
        quint64 MtBits = 0;
        quint32 MonumentCode = 0, FileRef = 0;
        bool operator==(const TValues& O) const {
            return MtBits == O.MtBits && MonumentCode == O.MonumentCode && FileRef == O.FileRef;
        }
        friend size_t qHash(const TValues& V, size_t Seed = 0) {
            return qHashMulti(Seed, V.MtBits, V.MonumentCode, V.FileRef);
        }
    };

    // HashMask narrows the keys' hashes; only tests make them collide with it.
    explicit TCadastrePointRows(quint64 HashMask = ~quint64(0)) : FHashMask(HashMask) {}

    void Clear();
    quint32 Size() const { return FCount; }
    // The entry of Key, or npos.
    quint32 Find(const TCadastrePointKey& Key) const;
    // The entry of Key, made when there is none; its row is set to Row either way.
    quint32 Insert(const TCadastrePointKey& Key, int Row);

    int Row(quint32 At) const { return Entry(At).Row; }
    TValues Values(quint32 At) const;
    void SetValues(quint32 At, const TValues& Values);
    // The number the row was last written with: the key's, unless it differed in letter case.
    TCadastrePointNumber Number(quint32 At) const;
    void SetNumber(quint32 At, const TCadastrePointNumber& Written);

private:
    struct TEntry {
        TCadastrePointHead Head;
        qint32 Row;
        // Index into FValues; kOriginal: the number written is kept in FOriginals.
        quint32 Values;
    };
    static_assert(sizeof(TEntry) == 32);
    static constexpr quint32 kOriginal = 0x80000000u;
    // Entries live in chunks that never move; slots hold an entry's index + 1 and some bits of
    // its hash, 0 when free.
    static constexpr int kChunkBits = 10;
    static constexpr quint32 kChunk = 1u << kChunkBits;
    static constexpr int kIndexBits = 27;
    static constexpr quint32 kIndexMask = (1u << kIndexBits) - 1;

    const TEntry& Entry(quint32 At) const { return FChunks[At >> kChunkBits][At & (kChunk - 1)]; }
    TEntry& Entry(quint32 At) { return FChunks[At >> kChunkBits][At & (kChunk - 1)]; }
    quint64 Hash(const TCadastrePointHead& Head, const TCadastrePointBytes* Long, const TCadastrePointNumber* Wide) const;
    quint32 Beside(const TCadastrePointHead& Head) const;
    quint64 EntryHash(const TEntry& E) const;
    quint64 KeyHash(const TCadastrePointKey& Key) const;
    // The slot holding Key (Found: its entry), or the free slot ending its probe (Found: npos).
    size_t Probe(const TCadastrePointKey& Key, quint64 Hash, quint32& Found) const;
    bool IsFolded(const TEntry& E, const TCadastrePointNumber& Number) const;
    bool Matches(const TEntry& E, const TCadastrePointKey& Key) const;
    void Grow();
    TCadastrePointNumber FoldedNumber(const TEntry& E) const;

    quint64 FHashMask;
    std::vector<std::vector<TEntry>> FChunks;
    std::vector<quint32> FSlots;
    quint32 FCount = 0;
    std::vector<TCadastrePointBytes> FLong;
    std::vector<TCadastrePointNumber> FWide;
    QHash<quint32, TCadastrePointNumber> FOriginals;
    // The distinct values given, mostly few: rows share them by index.
    std::vector<TValues> FValues;
    QHash<TValues, quint32> FValueIndex;
    quint32 FLastValues = npos;
};
