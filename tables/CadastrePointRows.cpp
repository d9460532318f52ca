/*
 * Keeps point rows findable in memory: a key made of a case-folded number and two coordinate texts
 * leads to an entry holding the row, an index to shared values and, where needed, a mark that the
 * number was written differently. The key's Set packs the texts, then Find and Insert hash the key
 * and probe an open-addressing slot table that refers to the entries. Numbers too long or too
 * unusual for the head lie in side vectors. Entries are not removed singly, so an entry's index
 * holds until Clear. A new entry needs SetValues before Values is read.
 */
#include "CadastrePointRows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

bool TCadastrePointNumber::Set(QStringView Text) {
    if (Text.size() > qsizetype(std::size(Units)))
        return false;
    // Units past Length keep what an earlier, longer number left there, so readers must stop at
    // Length, as operator== does. A refused text leaves the old number as it was.
    Length = quint8(Text.size());
    std::copy(Text.utf16(), Text.utf16() + Text.size(), Units);
    return true;
}

bool TCadastrePointNumber::operator==(const TCadastrePointNumber& O) const {
    return Length == O.Length && std::equal(Units, Units + Length, O.Units);
}

namespace {
// A coordinate's text of the fixed form " d.ddddddddddddddE+dddd" (or "-" first) in 64 bits: the
// 15 digits (below 2^50), the exponent's value (up to 4095) and both signs, so that distinct
// texts stay distinct; false for any other text.
bool PackPointCoordinate(QStringView Text, quint64& Packed) {
    if (Text.size() != 23 || (Text[0] != QLatin1Char(' ') && Text[0] != QLatin1Char('-')) ||
        Text[2] != QLatin1Char('.') || Text[17] != QLatin1Char('E') ||
        (Text[18] != QLatin1Char('+') && Text[18] != QLatin1Char('-')))
        return false;
    const auto digit = [&](int At, quint64& Into) {
        const char16_t c = Text[At].unicode();
        if (c < u'0' || c > u'9')
            return false;
        Into = Into * 10 + (c - u'0');
        return true;
    };
    quint64 digits = 0;
    for (int at = 1; at < 17; ++at)
        if (at != 2 && !digit(at, digits))
            return false;
    quint64 exponent = 0;
    for (int at = 19; at < 23; ++at)
        if (!digit(at, exponent))
            return false;
    // The exponent has twelve bits, 50 to 61; a value of 4096 would spill into the sign bits 62
    // and 63.
    if (exponent >= 4096)
        return false;
    // For "-1.50000000000000E-0003" the digits are 150000000000000, the exponent is 3, and bits 62
    // and 63 are both set.
    Packed = digits | (exponent << 50) | (quint64(Text[18] == QLatin1Char('-')) << 62) |
             (quint64(Text[0] == QLatin1Char('-')) << 63);
    return true;
}

// A character's byte in the head: ASCII as it is, U+0400..U+047F (the Russian letters among
// them) above it; 0 for any other character.
quint8 PointNumberByte(char16_t C) {
    if (C < 0x80)
        return quint8(C);
    // U+0430 becomes 0xB0, and PointNumberUnit turns 0xB0 back into U+0430. The two must stay
    // inverse, because numbers are rebuilt from these bytes.
    if (C >= 0x400 && C < 0x480)
        return quint8(0x80 + (C - 0x400));
    return 0;
}

char16_t PointNumberUnit(quint8 B) {
    return B < 0x80 ? char16_t(B) : char16_t(0x400 + (B - 0x80));
}

// Every step is reversible, so distinct inputs stay distinct. The shifts carry high bits down,
// which matters because a slot's position comes from the low bits.
quint64 PointHashMix(quint64 H) {
    H ^= H >> 33;
    H *= 0xff51afd7ed558ccdULL;
    H ^= H >> 33;
    H *= 0xc4ceb9fe1a85ec53ULL;
    H ^= H >> 33;
    return H;
}
} // namespace

// The last byte holds the length, so "A" and "A" followed by a NUL differ here although their
// other bytes agree.
bool TCadastrePointBytes::operator==(const TCadastrePointBytes& O) const {
    return std::memcmp(Bytes, O.Bytes, sizeof Bytes) == 0;
}

// The number alone decides the form: up to 7 one-byte characters stay in the head, 8 to 15 go to
// Long, and a single character without a byte sends the whole number to Wide, however short. After
// false the head may be half filled, so the key must not be used.
bool TCadastrePointKey::Set(QStringView FoldedNumber, QStringView XText, QStringView YText) {
    Head = {};
    const qsizetype length = FoldedNumber.size();
    if (length > qsizetype(std::size(Wide.Units)) || !PackPointCoordinate(XText, Head.X) ||
        !PackPointCoordinate(YText, Head.Y))
        return false;
    Long = {};
    Long.Bytes[15] = quint8(length);
    for (qsizetype at = 0; at < length; ++at) {
        const char16_t c = FoldedNumber[at].unicode();
        const quint8 b = PointNumberByte(c);
        // A NUL is held as itself; any other character without a byte makes the number wide.
        if (b == 0 && c != 0) {
            // The length is at most 15 and fits kLengthMask, leaving the flag bits free. Long may
            // be partly filled by now, but it is not read for a wide key.
            Head.Form = quint8(length) | TCadastrePointHead::kWide;
            Wide.Set(FoldedNumber);
            return true;
        }
        Long.Bytes[at] = b;
    }
    if (length <= qsizetype(std::size(Head.Bytes))) {
        Head.Form = quint8(length);
        std::memcpy(Head.Bytes, Long.Bytes, std::size(Head.Bytes));
    } else {
        // The key's Head.Bytes stay zero here; only the entry's copy of the head gets an index, in
        // Insert.
        Head.Form = quint8(length) | TCadastrePointHead::kLong;
    }
    return true;
}

void TCadastrePointRows::Clear() {
    FChunks.clear();
    FSlots.clear();
    FCount = 0;
    FLong.clear();
    FWide.clear();
    FOriginals.clear();
    FValues.clear();
    FValueIndex.clear();
    // This indexes FValues, so keeping it would make the next SetValues read past the emptied
    // vector.
    FLastValues = npos;
}

// A key and the entry made from it must hash alike. For a long or wide number the head's bytes
// differ between the two (zeros against an index), so they are left out and the content is hashed
// instead.
quint64 TCadastrePointRows::Hash(const TCadastrePointHead& Head, const TCadastrePointBytes* Long,
                                 const TCadastrePointNumber* Wide) const {
    // The number's part made of its content only, wherever it is held.
    quint64 low = 0, high = 0;
    if (Wide) {
        low = Wide->Length;
        for (int at = 0; at < Wide->Length; ++at)
            low = PointHashMix(low ^ Wide->Units[at]);
    } else if (Long) {
        std::memcpy(&low, Long->Bytes, 8);
        std::memcpy(&high, Long->Bytes + 8, 8);
    } else {
        // The seven bytes and the form.
        static_assert(offsetof(TCadastrePointHead, Bytes) == 16 && sizeof(TCadastrePointHead) == 24);
        std::memcpy(&low, reinterpret_cast<const char*>(&Head) + 16, 8);
    }
    quint64 h = Head.X * 0x9e3779b97f4a7c15ULL;
    h = (((h << 23) | (h >> 41)) ^ Head.Y) * 0xc2b2ae3d27d4eb4fULL;
    h = (((h << 23) | (h >> 41)) ^ low) * 0x165667b19e3779f9ULL;
    return PointHashMix(h ^ high) & FHashMask;
}

quint32 TCadastrePointRows::Beside(const TCadastrePointHead& Head) const {
    quint32 index = 0;
    // Valid only for a form with kLong or kWide; otherwise these bytes are characters of the
    // number.
    std::memcpy(&index, Head.Bytes, sizeof index);
    return index;
}

quint64 TCadastrePointRows::EntryHash(const TEntry& E) const {
    if (E.Head.Form & TCadastrePointHead::kWide)
        return Hash(E.Head, nullptr, &FWide[Beside(E.Head)]);
    if (E.Head.Form & TCadastrePointHead::kLong)
        return Hash(E.Head, &FLong[Beside(E.Head)], nullptr);
    return Hash(E.Head, nullptr, nullptr);
}

bool TCadastrePointRows::Matches(const TEntry& E, const TCadastrePointKey& Key) const {
    const quint8 form = Key.Head.Form;
    // A number within the head is settled by one comparison of 24 bytes, which include the form
    // and have no padding. For the others Head.Bytes must be skipped, and equal forms ensure that
    // the index is looked up in the right side vector.
    if (!(form & (TCadastrePointHead::kLong | TCadastrePointHead::kWide)))
        return std::memcmp(&E.Head, &Key.Head, sizeof(TCadastrePointHead)) == 0;
    if (E.Head.X != Key.Head.X || E.Head.Y != Key.Head.Y || E.Head.Form != form)
        return false;
    if (form & TCadastrePointHead::kWide)
        return FWide[Beside(E.Head)] == Key.Wide;
    return FLong[Beside(E.Head)] == Key.Long;
}

quint64 TCadastrePointRows::KeyHash(const TCadastrePointKey& Key) const {
    const quint8 form = Key.Head.Form;
    return Hash(Key.Head, form & TCadastrePointHead::kLong ? &Key.Long : nullptr,
                form & TCadastrePointHead::kWide ? &Key.Wide : nullptr);
}

size_t TCadastrePointRows::Probe(const TCadastrePointKey& Key, quint64 Hash, quint32& Found) const {
    // The hash's top five bits sit above the 27 index bits, so most entries with another hash are
    // passed over without being read.
    const quint32 tag = quint32(Hash >> 59) << kIndexBits;
    const size_t mask = FSlots.size() - 1;
    // The mask needs a power of two as the size, and the loop ends only because Grow leaves free
    // slots. The table must not be empty, hence the check in Find.
    for (size_t at = size_t(Hash) & mask;; at = (at + 1) & mask) {
        const quint32 slot = FSlots[at];
        if (slot == 0) {
            Found = npos;
            return at;
        }
        if ((slot & ~kIndexMask) == tag && Matches(Entry((slot & kIndexMask) - 1), Key)) {
            Found = (slot & kIndexMask) - 1;
            return at;
        }
    }
}

quint32 TCadastrePointRows::Find(const TCadastrePointKey& Key) const {
    if (FSlots.empty())
        return npos;
    quint32 found = npos;
    Probe(Key, KeyHash(Key), found);
    return found;
}

void TCadastrePointRows::Grow() {
    // Kept at most three quarters full; the slots are made anew from the entries.
    const size_t size = FSlots.empty() ? 1024 : FSlots.size() * 2;
    // The old slots are released before the new ones are allocated, so both tables are not held at
    // once.
    std::vector<quint32>().swap(FSlots);
    FSlots.assign(size, 0);
    const size_t mask = size - 1;
    for (quint32 i = 0; i < FCount; ++i) {
        const quint64 h = EntryHash(Entry(i));
        size_t at = size_t(h) & mask;
        // The entries are known to be distinct, so the first free slot will do without comparing
        // keys.
        while (FSlots[at] != 0)
            at = (at + 1) & mask;
        FSlots[at] = (quint32(h >> 59) << kIndexBits) | (i + 1);
    }
}

quint32 TCadastrePointRows::Insert(const TCadastrePointKey& Key, int Row) {
    // Grown first, so that the free slot the probe ends on is where a new entry goes.
    if (size_t(FCount + 1) * 4 > FSlots.size() * 3)
        Grow();
    const quint64 h = KeyHash(Key);
    quint32 found = npos;
    const size_t slot = Probe(Key, h, found);
    if (found != npos) {
        // Only the row changes; the values and the written number stay until they are set again.
        Entry(found).Row = Row;
        return found;
    }
    // A slot stores the index plus one, which must fit in 27 bits without reaching the tag.
    if (FCount + 1 >= kIndexMask)
        throw std::length_error("too many points for one points table");
    const quint32 index = FCount;
    // Indexes 0, 1024, 2048 and so on open a chunk. Its full capacity is reserved at once, so
    // later entries do not move the earlier ones.
    if ((index & (kChunk - 1)) == 0) {
        FChunks.emplace_back();
        FChunks.back().reserve(kChunk);
    }
    TEntry e{Key.Head, Row, 0};
    if (Key.Head.Form & (TCadastrePointHead::kLong | TCadastrePointHead::kWide)) {
        quint32 beside = 0;
        if (Key.Head.Form & TCadastrePointHead::kWide) {
            beside = quint32(FWide.size());
            FWide.push_back(Key.Wide);
        } else {
            beside = quint32(FLong.size());
            FLong.push_back(Key.Long);
        }
        std::memcpy(e.Head.Bytes, &beside, sizeof beside);
    }
    FChunks.back().push_back(e);
    ++FCount;
    FSlots[slot] = (quint32(h >> 59) << kIndexBits) | (index + 1);
    return index;
}

TCadastrePointRows::TValues TCadastrePointRows::Values(quint32 At) const {
    return FValues[Entry(At).Values & ~kOriginal];
}

void TCadastrePointRows::SetValues(quint32 At, const TValues& Values) {
    // Mostly the values given last.
    quint32 index = FLastValues;
    // A repeat of the last values skips the hash lookup. Otherwise known values give their index
    // and new ones are appended; entries store just the index.
    if (index == npos || !(FValues[index] == Values)) {
        const auto known = FValueIndex.constFind(Values);
        if (known != FValueIndex.cend()) {
            index = *known;
        } else {
            index = quint32(FValues.size());
            if (index >= kOriginal)
                throw std::length_error("too many point values for one points table");
            FValues.push_back(Values);
            FValueIndex.insert(Values, index);
        }
        FLastValues = index;
    }
    quint32& values = Entry(At).Values;
    // The top bit belongs to SetNumber and has to survive a change of values.
    values = (values & kOriginal) | index;
}

TCadastrePointNumber TCadastrePointRows::FoldedNumber(const TEntry& E) const {
    if (E.Head.Form & TCadastrePointHead::kWide)
        return FWide[Beside(E.Head)];
    const quint8* bytes = E.Head.Form & TCadastrePointHead::kLong ? FLong[Beside(E.Head)].Bytes : E.Head.Bytes;
    TCadastrePointNumber n;
    n.Length = E.Head.Form & TCadastrePointHead::kLengthMask;
    for (int at = 0; at < n.Length; ++at)
        n.Units[at] = PointNumberUnit(bytes[at]);
    return n;
}

TCadastrePointNumber TCadastrePointRows::Number(quint32 At) const {
    const TEntry& e = Entry(At);
    if (e.Values & kOriginal)
        return FOriginals.value(At);
    return FoldedNumber(e);
}

bool TCadastrePointRows::IsFolded(const TEntry& E, const TCadastrePointNumber& Number) const {
    if ((E.Head.Form & TCadastrePointHead::kLengthMask) != Number.Length)
        return false;
    if (E.Head.Form & TCadastrePointHead::kWide)
        return FWide[Beside(E.Head)] == Number;
    const quint8* bytes = E.Head.Form & TCadastrePointHead::kLong ? FLong[Beside(E.Head)].Bytes : E.Head.Bytes;
    // Bytes are widened to characters rather than the reverse, so a character that has no byte
    // simply compares unequal.
    for (int at = 0; at < Number.Length; ++at)
        if (PointNumberUnit(bytes[at]) != Number.Units[at])
            return false;
    return true;
}

void TCadastrePointRows::SetNumber(quint32 At, const TCadastrePointNumber& Written) {
    TEntry& e = Entry(At);
    // If the key's number is "12а" and "12А" was written, the latter goes to FOriginals under the
    // entry's index. Writing "12а" later drops it and clears the flag, so flag and map stay in
    // step.
    if (IsFolded(e, Written)) {
        if (e.Values & kOriginal) {
            FOriginals.remove(At);
            e.Values &= ~kOriginal;
        }
        return;
    }
    FOriginals.insert(At, Written);
    e.Values |= kOriginal;
}
