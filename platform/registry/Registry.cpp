#include "Registry.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <array>
#include <limits>
#include <optional>
#include <iconv.h>

// How the store looks:
//
//   [Software\Terravox\Editor]
//   Font=sz:Courier New
//   Size=dword:10
//   Big=qword:8589934592
//   State=hex:0a,ff,00
//
// A section is a key path with its parts joined by "\" ("\" alone is the root key); a line is
// a value, its name before "=" ("@" for the unnamed value) and "<type>:<data>" after it.
//
// Key paths, value names and text data are percent-encoded where the INI file could not keep
// them: "%", characters Windows-1251 has no byte for, control characters, blanks at either end,
// and in names also "=", ";", "[" and "]". Each such character is written as "%XX" per byte of
// its UTF-8 form; everything else, Cyrillic included, stays readable. A name that does not
// decode, a type prefix we do not know and data that does not parse make the value unreadable.

namespace {

const QString RootSection = QStringLiteral("\\");
const QString UnnamedValue = QStringLiteral("@");

// The characters 0x80..0xFF of Windows-1251, by what the INI helper's own converter makes of
// them; a byte with no character (0x98) is left out.
const std::array<char16_t, 128>& Cp1251Upper() {
    static const std::array<char16_t, 128> table = [] {
        std::array<char16_t, 128> t{};
        iconv_t cd = iconv_open("UTF-16LE", "CP1251");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return t; // everything beyond ASCII is then encoded, which still reads back
        for (int i = 0; i < 128; ++i) {
            char in = char(0x80 + i);
            char out[4] = {};
            char* src = &in;
            char* dst = out;
            size_t inLeft = 1, outLeft = sizeof out;
            if (iconv(cd, &src, &inLeft, &dst, &outLeft) != size_t(-1) && outLeft == 2)
                t[size_t(i)] = char16_t(uchar(out[0]) | (uchar(out[1]) << 8));
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(cd);
        return t;
    }();
    return table;
}

bool InCp1251(char32_t C) {
    if (C < 0x80)
        return true;
    if (C > 0xFFFF)
        return false;
    for (char16_t c : Cp1251Upper())
        if (c != 0 && c == C)
            return true;
    return false;
}

enum class TPart { Name, Data };

bool NeedsEscape(char32_t C, TPart Part) {
    if (C < 0x20 || C == 0x7F || C == U'%' || !InCp1251(C))
        return true;
    return Part == TPart::Name && (C == U'=' || C == U';' || C == U'[' || C == U']');
}

QString Escape(const QString& Text, TPart Part) {
    const QList<uint> chars = Text.toUcs4();
    // Blanks at the ends would be trimmed away by the INI reader.
    qsizetype first = 0, last = chars.size();
    while (first < last && QChar::isSpace(chars[first]))
        ++first;
    while (last > first && QChar::isSpace(chars[last - 1]))
        --last;
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (i < first || i >= last || NeedsEscape(c, Part)) {
            for (char byte : QString::fromUcs4(&c, 1).toUtf8())
                out += QLatin1Char('%') + QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

int HexDigit(QChar C) {
    const char16_t c = C.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// None when a "%" is not followed by two hex digits or the bytes are no UTF-8.
std::optional<QString> Unescape(const QString& Text) {
    if (!Text.contains(QLatin1Char('%')))
        return Text;
    QByteArray bytes;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] != QLatin1Char('%')) {
            const qsizetype n = Text[i].isHighSurrogate() && i + 1 < Text.size() ? 2 : 1;
            bytes += Text.mid(i, n).toUtf8();
            i += n - 1;
            continue;
        }
        if (i + 2 >= Text.size())
            return std::nullopt;
        const int hi = HexDigit(Text[i + 1]), lo = HexDigit(Text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Parts joined by "\", empty parts dropped: "\Software\\Terravox\" is "Software\Terravox".
QString NormalKey(const QString& Key) {
    return Key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

QString SectionOf(const QString& NormalKeyPath) {
    return NormalKeyPath.isEmpty() ? RootSection : Escape(NormalKeyPath, TPart::Name);
}

// The normal key path of a section, none for a section that is no key.
std::optional<QString> KeyOfSection(const QString& Section) {
    if (Section == RootSection)
        return QString();
    std::optional<QString> key = Unescape(Section);
    if (!key || key->isEmpty() || NormalKey(*key) != *key)
        return std::nullopt;
    return key;
}

QString IdentOf(const QString& Name) {
    if (Name.isEmpty())
        return UnnamedValue;
    if (Name == UnnamedValue)
        return QStringLiteral("%40");
    return Escape(Name, TPart::Name);
}

std::optional<QString> NameOfIdent(const QString& Ident) {
    if (Ident == UnnamedValue)
        return QString();
    return Unescape(Ident);
}

bool Same(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// A value as stored.
struct TValue {
    TRegistryType Type = TRegistryType::Text;
    QString Text;
    qint64 Integer = 0;
    QByteArray Binary;
};

const QLatin1String TextPrefix("sz:"), DwordPrefix("dword:"), QwordPrefix("qword:"), BinaryPrefix("hex:");

std::optional<qint64> ParseDecimal(QStringView Text, qint64 Min, qint64 Max) {
    qsizetype i = Text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (i == Text.size())
        return std::nullopt;
    for (qsizetype j = i; j < Text.size(); ++j)
        if (Text[j] < QLatin1Char('0') || Text[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 v = Text.toLongLong(&ok, 10);
    if (!ok || v < Min || v > Max)
        return std::nullopt;
    return v;
}

// "0a,ff,00": two hex digits per byte, parted by commas; nothing for no bytes.
std::optional<QByteArray> ParseHex(QStringView Text) {
    QByteArray bytes;
    if (Text.isEmpty())
        return bytes;
    for (QStringView pair : Text.split(QLatin1Char(','))) {
        if (pair.size() != 2)
            return std::nullopt;
        const int hi = HexDigit(pair[0]), lo = HexDigit(pair[1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes += char(hi * 16 + lo);
    }
    return bytes;
}

std::optional<TValue> ParseValue(const QString& Stored) {
    TValue v;
    const QStringView s(Stored);
    if (s.startsWith(TextPrefix, Qt::CaseInsensitive)) {
        std::optional<QString> text = Unescape(Stored.mid(TextPrefix.size()));
        if (!text)
            return std::nullopt;
        v.Text = *text;
        return v;
    }
    std::optional<qint64> integer;
    if (s.startsWith(DwordPrefix, Qt::CaseInsensitive))
        // Signed as the program writes it, unsigned as Windows shows it.
        integer = ParseDecimal(s.mid(DwordPrefix.size()), -qint64(0x80000000), qint64(0xFFFFFFFF));
    else if (s.startsWith(QwordPrefix, Qt::CaseInsensitive))
        integer = ParseDecimal(s.mid(QwordPrefix.size()), std::numeric_limits<qint64>::min(),
                               std::numeric_limits<qint64>::max());
    else if (s.startsWith(BinaryPrefix, Qt::CaseInsensitive)) {
        std::optional<QByteArray> bytes = ParseHex(s.mid(BinaryPrefix.size()));
        if (!bytes)
            return std::nullopt;
        v.Type = TRegistryType::Binary;
        v.Binary = *bytes;
        return v;
    } else
        return std::nullopt;
    if (!integer)
        return std::nullopt;
    v.Type = TRegistryType::Integer;
    v.Integer = *integer;
    return v;
}

QString StoredText(const QString& Value) {
    return TextPrefix + Escape(Value, TPart::Data);
}

QString StoredInteger(qint64 Value) {
    const bool dword = Value >= std::numeric_limits<qint32>::min() && Value <= std::numeric_limits<qint32>::max();
    return (dword ? DwordPrefix : QwordPrefix) + QString::number(Value);
}

QString StoredBinary(const QByteArray& Value) {
    return BinaryPrefix + QString::fromLatin1(Value.toHex(','));
}

// One reading of the file, or one grouped change of it: the INI helper in update mode, so
// that a lookup and the change it leads to see the same content. An exception drops the
// pending change with the helper.
class TSnapshot {
public:
    explicit TSnapshot(const QString& FileName) : FIni(FileName) { FIni.BeginUpdate(); }
    void Commit() { FIni.EndUpdate(); }

    // The sections of the key, in file order; the first one is the key's own.
    QStringList Sections(const QString& NormalKeyPath) const {
        QStringList found;
        for (const QString& section : FIni.ReadSections()) {
            const std::optional<QString> key = KeyOfSection(section);
            if (key && Same(*key, NormalKeyPath))
                found << section;
        }
        return found;
    }

    QString Section(const QString& NormalKeyPath) const { return Sections(NormalKeyPath).value(0); }

    // The key's own section, made up when it has none yet.
    QString SectionToWrite(const QString& NormalKeyPath) const {
        const QString section = Section(NormalKeyPath);
        return section.isEmpty() ? SectionOf(NormalKeyPath) : section;
    }

    // The idents of a section that name the value, in file order.
    QStringList Idents(const QString& Section, const QString& Name) const {
        QStringList found;
        if (Section.isEmpty())
            return found;
        for (const QString& ident : FIni.ReadSection(Section)) {
            const std::optional<QString> name = NameOfIdent(ident);
            if (name && Same(*name, Name))
                found << ident;
        }
        return found;
    }

    std::optional<TValue> Value(const QString& Key, const QString& Name) const {
        const QString section = Section(NormalKey(Key));
        const QString ident = Idents(section, Name).value(0);
        if (ident.isEmpty())
            return std::nullopt;
        return ParseValue(FIni.ReadString(section, ident, QString()));
    }

    TIniFile& Ini() { return FIni; }
    const TIniFile& Ini() const { return FIni; }

private:
    TIniFile FIni;
};

} // namespace

TRegistry::TRegistry(QString FileName) : FFileName(std::move(FileName)) {
    if (FFileName.isEmpty()) {
        const QString name = QStringLiteral("registry.ini");
        FFileName = ResolveSettingsFolder(name) + name;
    }
}

namespace {

// A file that is there but cannot be read would be replaced by what little we write: refuse.
void CheckReadable(const QString& FileName) {
    const QFileInfo info(FileName);
    if (!info.exists())
        return;
    QFile f(FileName);
    if (info.isDir() || !f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                              .arg(FileName, info.isDir() ? QStringLiteral("это папка") : f.errorString()));
}

// Body reports whether it changed anything; nothing changed writes nothing and fails never.
template <class F> void Change(const QString& FileName, F&& Body) {
    TSnapshot s(FileName);
    if (!Body(s))
        return;
    CheckReadable(FileName);
    s.Commit();
}

} // namespace

bool TRegistry::KeyExists(const QString& Key) const {
    const QString key = NormalKey(Key);
    if (key.isEmpty())
        return true; // the root is always there
    const TSnapshot s(FFileName);
    const QString below = key + QLatin1Char('\\');
    for (const QString& section : s.Ini().ReadSections()) {
        const std::optional<QString> k = KeyOfSection(section);
        if (k && (Same(*k, key) || k->startsWith(below, Qt::CaseInsensitive)))
            return true;
    }
    return false;
}

bool TRegistry::ValueExists(const QString& Key, const QString& Name) const {
    return ValueType(Key, Name).has_value();
}

std::optional<TRegistryType> TRegistry::ValueType(const QString& Key, const QString& Name) const {
    const std::optional<TValue> v = TSnapshot(FFileName).Value(Key, Name);
    return v ? std::optional(v->Type) : std::nullopt;
}

QString TRegistry::ReadString(const QString& Key, const QString& Name, const QString& Default) const {
    const std::optional<TValue> v = TSnapshot(FFileName).Value(Key, Name);
    return v && v->Type == TRegistryType::Text ? v->Text : Default;
}

qint64 TRegistry::ReadInteger(const QString& Key, const QString& Name, qint64 Default) const {
    const std::optional<TValue> v = TSnapshot(FFileName).Value(Key, Name);
    return v && v->Type == TRegistryType::Integer ? v->Integer : Default;
}

QByteArray TRegistry::ReadBinary(const QString& Key, const QString& Name, const QByteArray& Default) const {
    const std::optional<TValue> v = TSnapshot(FFileName).Value(Key, Name);
    return v && v->Type == TRegistryType::Binary ? v->Binary : Default;
}

namespace {

void Write(const QString& FileName, const QString& Key, const QString& Name, const QString& Stored) {
    Change(FileName, [&](TSnapshot& s) {
        const QString section = s.SectionToWrite(NormalKey(Key));
        const QString ident = s.Idents(section, Name).value(0);
        s.Ini().WriteString(section, ident.isEmpty() ? IdentOf(Name) : ident, Stored);
        return true;
    });
}

} // namespace

void TRegistry::WriteString(const QString& Key, const QString& Name, const QString& Value) {
    Write(FFileName, Key, Name, StoredText(Value));
}

void TRegistry::WriteInteger(const QString& Key, const QString& Name, qint64 Value) {
    Write(FFileName, Key, Name, StoredInteger(Value));
}

void TRegistry::WriteBinary(const QString& Key, const QString& Name, const QByteArray& Value) {
    Write(FFileName, Key, Name, StoredBinary(Value));
}

QStringList TRegistry::ValueNames(const QString& Key) const {
    const TSnapshot s(FFileName);
    const QString section = s.Section(NormalKey(Key));
    QStringList names;
    if (section.isEmpty())
        return names;
    for (const QString& ident : s.Ini().ReadSection(section)) {
        const std::optional<QString> name = NameOfIdent(ident);
        if (!name || names.contains(*name, Qt::CaseInsensitive))
            continue;
        // The first line of the name is the one that counts, as for reading.
        if (s.Idents(section, *name).value(0) == ident && ParseValue(s.Ini().ReadString(section, ident, QString())))
            names << *name;
    }
    return names;
}

void TRegistry::DeleteKey(const QString& Key) {
    const QString key = NormalKey(Key);
    if (key.isEmpty())
        return; // the root stays, as on Windows
    Change(FFileName, [&](TSnapshot& s) {
        const QString below = key + QLatin1Char('\\');
        bool found = false;
        for (const QString& section : s.Ini().ReadSections()) {
            const std::optional<QString> k = KeyOfSection(section);
            if (k && (Same(*k, key) || k->startsWith(below, Qt::CaseInsensitive))) {
                s.Ini().EraseSection(section);
                found = true;
            }
        }
        return found;
    });
}

void TRegistry::DeleteValue(const QString& Key, const QString& Name) {
    Change(FFileName, [&](TSnapshot& s) {
        const QString section = s.Section(NormalKey(Key));
        const QStringList idents = s.Idents(section, Name);
        for (const QString& ident : idents)
            s.Ini().DeleteKey(section, ident);
        return !idents.isEmpty();
    });
}
