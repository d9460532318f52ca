/*
 * Reads and edits INI text stored as Windows-1251, holding it as a list of lines so that comments,
 * blank lines and unknown text outlive an edit elsewhere. Readers get their lines from Lines: the
 * pending copy between BeginUpdate and EndUpdate, otherwise what Load returns. Writers hand a
 * change to Modify, which saves at once or leaves that to the outermost EndUpdate. A cache shared
 * by the whole process and guarded by its lock keeps parsed files while a TIniReadScope lives; a
 * save that alters the bytes empties it.
 */
#include "IniFile.h"

#include "Errors.h"
#include "GlobalsFormat.h"
#include "SafeFile.h"
#include "ValueKinds.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <limits>
#include <mutex>
#include <utility>

namespace {

// Converts with iconv; an input sequence the target cannot hold becomes one "?". Step gives
// the length of the input character that failed.
QByteArray Convert(const char* To, const char* From, const QByteArray& Input, qsizetype MaxGrowth,
                   qsizetype (*Step)(const char*, size_t)) {
    iconv_t cd = iconv_open(To, From);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EInOutError(QStringLiteral("Нет преобразования кодировки %1 в %2")
                              .arg(QString::fromLatin1(From), QString::fromLatin1(To)));
    // MaxGrowth is the most output bytes one input byte can give, so the buffer never has to grow;
    // the 4 spare bytes keep it non-empty for an empty input.
    QByteArray out(Input.size() * MaxGrowth + 4, Qt::Uninitialized);
    char* in = const_cast<char*>(Input.constData());
    size_t inLeft = size_t(Input.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    // On a bad character iconv stops with in, dst and both counts already moved past all it
    // converted, so the loop writes "?" there, skips that character and goes on from the next.
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG || outLeft == 0)
            break; // cannot happen with the sizes above
        *dst++ = '?';
        --outLeft;
        // A character cut off at the end of the input may claim more bytes than are left; without
        // the limit inLeft would wrap round to a huge value.
        const size_t skip = std::min(inLeft, size_t(Step(in, inLeft)));
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    // outLeft counts the unused tail, so what remains is exactly the bytes written.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

qsizetype SingleByte(const char*, size_t) {
    return 1;
}

// Length of a UTF-8 character by its first byte. An emoji starts with 0xF0 and is skipped as 4
// bytes, so it becomes one "?" and not four.
qsizetype Utf8Char(const char* p, size_t) {
    const auto lead = static_cast<unsigned char>(*p);
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Growth 3, because signs such as "№" take three bytes in UTF-8.
QString Decode(const QByteArray& Bytes) {
    // 0x98 is the one byte Windows-1251 leaves undefined.
    return QString::fromUtf8(Convert("UTF-8", "CP1251", Bytes, 3, SingleByte));
}

QByteArray Encode(const QString& Text) {
    return Convert("CP1251", "UTF-8", Text.toUtf8(), 1, Utf8Char);
}

} // namespace

// Returns the 1-based number of the first bad line, or 0 when all decode: "a", a line feed and a
// byte 0xFF give 2.
int FirstLineNotUtf8(const QByteArray& Bytes) {
    // A multi-byte character never holds a line feed byte, so the lines decode one by one.
    int line = 1;
    for (qsizetype from = 0; from <= Bytes.size(); ++line) {
        qsizetype to = Bytes.indexOf('\n', from);
        if (to < 0)
            to = Bytes.size();
        // Stateless makes a sequence cut off at the line's end an error at once instead of waiting
        // for more input.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode only returns a proxy; the conversion to QString does the work, so hasError means
        // something only after it.
        const QString decoded = decoder.decode(QByteArrayView(Bytes).sliced(from, to - from));
        if (decoder.hasError())
            return line;
        from = to + 1;
    }
    return 0;
}

// A null QChar means that all of Text fits. A character outside the basic plane is reported by its
// first surrogate, since held contains no surrogates.
QChar FirstNotInWindows1251(const QString& Text) {
    static const QString held = [] {
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            if (b != 0x98)
                all += char(b);
        return Decode(all);
    }();
    for (const QChar c : Text)
        if (c.unicode() >= 0x80 && !held.contains(c))
            return c;
    return {};
}

namespace {

enum class TKind { Other, Section, Key };

struct TLine {
    TKind Kind = TKind::Other;
    QString Name;
    QString Value; // of a key, quotes removed
};

bool IsQuote(QChar C) {
    return C == QLatin1Char('"') || C == QLatin1Char('\'');
}

// Takes off one pair of equal quotes only; a lone quote or an unequal pair stays part of the
// value.
QString Unquote(const QString& Value) {
    if (Value.size() >= 2 && IsQuote(Value.front()) && Value.back() == Value.front())
        return Value.mid(1, Value.size() - 2);
    return Value;
}

// Text after "]" is ignored, and a line starting with "[" is never a key, even if it holds "=".
// The first "=" divides a key line: "a=b=c" is key "a" with value "b=c", while "=b" is Other.
TLine Classify(const QString& Line) {
    const QString t = Line.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.indexOf(QLatin1Char(']'));
        if (close > 0)
            return {TKind::Section, t.mid(1, close - 1).trimmed(), {}};
        return {};
    }
    if (t.startsWith(QLatin1Char(';')))
        return {};
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return {};
    return {TKind::Key, t.left(eq).trimmed(), Unquote(t.mid(eq + 1).trimmed())};
}

bool SameName(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Whether Line can be a section header: its first character after blanks is "[". Most lines are
// keys, which this tells apart without copying them.
bool MayBeSection(const QString& Line) {
    for (const QChar c : Line)
        if (!c.isSpace())
            return c == QLatin1Char('[');
    return false;
}

bool IsSectionLine(const QString& Line) {
    return MayBeSection(Line) && Classify(Line).Kind == TKind::Section;
}

// Index of the header of the section's first occurrence, or -1.
qsizetype FindSection(const QStringList& Lines, const QString& Section) {
    // A header "[]" ends the section before it but can never be looked up itself.
    if (Section.isEmpty())
        return -1;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (!MayBeSection(Lines[i]))
            continue;
        const TLine l = Classify(Lines[i]);
        if (l.Kind == TKind::Section && SameName(l.Name, Section))
            return i;
    }
    return -1;
}

// Index of the line after the section's last line.
qsizetype SectionEnd(const QStringList& Lines, qsizetype Header) {
    qsizetype i = Header + 1;
    while (i < Lines.size() && !IsSectionLine(Lines[i]))
        ++i;
    return i;
}

// Index of the key's first line in the section's first occurrence, or -1.
qsizetype FindKey(const QStringList& Lines, const QString& Section, const QString& Ident, TLine* Found) {
    // Later sections of the same name are not searched, and of repeated keys the first one counts.
    // Found is written only on success.
    const qsizetype header = FindSection(Lines, Section);
    if (header < 0 || Ident.isEmpty())
        return -1;
    const qsizetype end = SectionEnd(Lines, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        TLine l = Classify(Lines[i]);
        if (l.Kind == TKind::Key && SameName(l.Name, Ident)) {
            if (Found)
                *Found = std::move(l);
            return i;
        }
    }
    return -1;
}

// The text stored after "=": quoted when blanks or quotes at its ends would be lost on reading.
QString StoredValue(QString Value) {
    // A line break inside a value would split it into two lines, the second read as something
    // else. A value that itself has quotes at both ends gets another pair, because Unquote takes
    // one off: 'a' is stored as "'a'".
    Value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (Value != Value.trimmed() || Unquote(Value) != Value)
        return QLatin1Char('"') + Value + QLatin1Char('"');
    return Value;
}

bool ParseInteger(const QString& Text, int& Value) {
    bool ok = false;
    const int v = Text.toInt(&ok, 10);
    if (ok)
        Value = v;
    return ok;
}

// The files read inside a TIniReadScope, by name.
struct TReadCache {
    std::mutex Lock;
    // Number of living scopes, of all threads together; Files is filled only while it is above 0.
    int Depth = 0;
    QHash<QString, TIniFile::TContent> Files;
};

TReadCache& ReadCache() {
    static TReadCache cache;
    return cache;
}

} // namespace

TIniReadScope::TIniReadScope() {
    TReadCache& cache = ReadCache();
    const std::lock_guard<std::mutex> guard(cache.Lock);
    ++cache.Depth;
}

TIniReadScope::~TIniReadScope() {
    TReadCache& cache = ReadCache();
    const std::lock_guard<std::mutex> guard(cache.Lock);
    if (--cache.Depth == 0)
        cache.Files.clear();
}

TIniFile::TIniFile(QString FileName) : FFileName(std::move(FileName)) {}

TIniFile::TContent TIniFile::Load() const {
    TReadCache& cache = ReadCache();
    {
        const std::lock_guard<std::mutex> guard(cache.Lock);
        if (cache.Depth == 0)
            return Read();
        const auto it = cache.Files.constFind(FFileName);
        if (it != cache.Files.constEnd())
            return *it;
    }
    // Inside a scope the file is read without the lock, so a slow read holds up no other thread;
    // two threads may then both read the same file, which costs only time.
    TContent c = Read();
    const std::lock_guard<std::mutex> guard(cache.Lock);
    // The last scope may have ended during the read, and an entry added now would outlive the
    // scope it was meant for.
    if (cache.Depth > 0)
        cache.Files.insert(FFileName, c);
    return c;
}

TIniFile::TContent TIniFile::Read() const {
    TContent c;
    QFile f(FFileName);
    if (!f.open(QIODevice::ReadOnly))
        return c;
    c.Bytes = f.readAll();
    c.Exists = true;
    QString text;
    try {
        text = Decode(c.Bytes);
    } catch (const EInOutError&) {
        return TContent(); // reading never fails: a file we cannot decode reads as empty
    }
    // Splitting gives at least one item even for an empty text, so back() is valid; an empty file
    // ends with no lines.
    c.Lines = text.split(QLatin1Char('\n'));
    if (c.Lines.back().isEmpty())
        c.Lines.removeLast(); // the final line break opens no line
    for (QString& line : c.Lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return c;
}

void TIniFile::Save(const TContent& Content) const {
    QString text;
    for (const QString& line : Content.Lines)
        text += line + QLatin1String("\r\n");
    const QByteArray bytes = Encode(text);
    // Writing a value and then its old one back within one update gives the same bytes, and the
    // file is left untouched.
    if (Content.Exists && bytes == Content.Bytes)
        return;
    {
        TReadCache& cache = ReadCache();
        const std::lock_guard<std::mutex> guard(cache.Lock);
        // The same file may be known under another spelling of its name.
        cache.Files.clear();
    }
    WriteFileWhole(FFileName, bytes);
}

// The result refers either to FPending or to Scratch, so the caller's Scratch must live as long as
// the lines are used.
const QStringList& TIniFile::Lines(TContent& Scratch) const {
    if (FUpdateDepth > 0)
        return FPending.Lines;
    Scratch = Load();
    return Scratch.Lines;
}

// Change edits the lines in place and returns whether it altered anything; false means no save.
template <class F> void TIniFile::Modify(F&& Change) {
    if (FUpdateDepth > 0) {
        if (Change(FPending.Lines))
            FPendingChanged = true;
        return;
    }
    TContent c = Load();
    if (Change(c.Lines))
        Save(c);
}

void TIniFile::BeginUpdate() {
    // Only the outermost call loads; inner ones share its pending lines.
    if (FUpdateDepth++ == 0) {
        FPending = Load();
        FPendingChanged = false;
    }
}

void TIniFile::EndUpdate() {
    // The test for 0 comes first, so a call without its BeginUpdate does nothing and the depth
    // never becomes negative.
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    // The pending state is cleared before saving, so an exception from Save leaves the object
    // outside any update, ready for a new one.
    TContent pending = std::exchange(FPending, TContent());
    if (std::exchange(FPendingChanged, false))
        Save(pending);
}

QString TIniFile::ReadString(const QString& Section, const QString& Ident, const QString& Default) const {
    TContent scratch;
    TLine l;
    // A key that is present with nothing after "=" gives an empty text, not Default.
    return FindKey(Lines(scratch), Section, Ident, &l) < 0 ? Default : l.Value;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Ident, int Default) const {
    int v = Default;
    // An absent key reads as an empty text, which is no integer, so it gives Default just as "12x"
    // or a number too large for int does.
    return ParseInteger(ReadString(Section, Ident, QString()), v) ? v : Default;
}

bool TIniFile::ReadBool(const QString& Section, const QString& Ident, bool Default) const {
    // Nonzero integers count as true; a word such as "true" is no integer and gives Default.
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString& Section, const QString& Ident, double Default) const {
    // An absent or emptied key, like any unreadable or not finite one, is Default: the profile's rule.
    static const TValueRule Finite = DecimalSpec(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    try {
        return ReadNumberValue(Finite, ReadString(Section, Ident, QString()), Ident);
    } catch (const EValueRefused&) {
        return Default;
    }
}

void TIniFile::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    // FindKey never finds an empty name, so without this test each such write would append another
    // line.
    if (Section.isEmpty() || Ident.isEmpty())
        return;
    const QString stored = StoredValue(Value);
    Modify([&](QStringList& lines) {
        TLine old;
        const qsizetype at = FindKey(lines, Section, Ident, &old);
        if (at >= 0) {
            // Compares the values as they would be read, not the lines: writing 5 over k = "5"
            // leaves that line as it is. When the value does differ, the key keeps the spelling it
            // has in the file.
            if (Classify(old.Name + QLatin1Char('=') + stored).Value == old.Value)
                return false;
            lines[at] = old.Name + QLatin1Char('=') + stored;
            return true;
        }
        const QString line = Ident + QLatin1Char('=') + stored;
        const qsizetype header = FindSection(lines, Section);
        if (header < 0) {
            // A blank line parts the new section from the previous one.
            if (!lines.isEmpty() && !lines.back().trimmed().isEmpty())
                lines.append(QString());
            lines.append(QLatin1Char('[') + Section + QLatin1Char(']'));
            lines.append(line);
            return true;
        }
        // After the section's last non-blank line, so that blank lines before the next
        // section stay there.
        qsizetype insertAt = SectionEnd(lines, header);
        // For "[A]", "x=1", "", "[B]" the end is 3 and the blank line moves it back to 2, right
        // after "x=1". The header is never passed, so an empty section gets the key directly below
        // it.
        while (insertAt > header + 1 && lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        lines.insert(insertAt, line);
        return true;
    });
}

void TIniFile::WriteInteger(const QString& Section, const QString& Ident, int Value) {
    WriteString(Section, Ident, QString::number(Value));
}

void TIniFile::WriteBool(const QString& Section, const QString& Ident, bool Value) {
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::WriteFloat(const QString& Section, const QString& Ident, double Value) {
    // FloatToDotStr raises EMathError for NaN or infinity before any line is touched.
    WriteString(Section, Ident, FloatToDotStr(Value));
}

bool TIniFile::SectionExists(const QString& Section) const {
    TContent scratch;
    return FindSection(Lines(scratch), Section) >= 0;
}

bool TIniFile::ValueExists(const QString& Section, const QString& Ident) const {
    TContent scratch;
    return FindKey(Lines(scratch), Section, Ident, nullptr) >= 0;
}

QStringList TIniFile::ReadSections() const {
    TContent scratch;
    QStringList names;
    for (const QString& line : Lines(scratch)) {
        const TLine l = Classify(line);
        // Repeated sections are listed once, in the spelling met first.
        if (l.Kind == TKind::Section && !l.Name.isEmpty() && !names.contains(l.Name, Qt::CaseInsensitive))
            names.append(l.Name);
    }
    return names;
}

QStringList TIniFile::ReadSection(const QString& Section) const {
    TContent scratch;
    const QStringList& lines = Lines(scratch);
    QStringList keys;
    // Lists the keys of the section's first occurrence only, the same ones ReadString can reach.
    const qsizetype header = FindSection(lines, Section);
    if (header < 0)
        return keys;
    const qsizetype end = SectionEnd(lines, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const TLine l = Classify(lines[i]);
        if (l.Kind == TKind::Key && !keys.contains(l.Name, Qt::CaseInsensitive))
            keys.append(l.Name);
    }
    return keys;
}

void TIniFile::EraseSection(const QString& Section) {
    Modify([&](QStringList& lines) {
        bool changed = false;
        // Removes each occurrence of the section, with its comments and blank lines. Every pass
        // takes out at least the header, so the loop ends.
        for (qsizetype header; (header = FindSection(lines, Section)) >= 0; changed = true)
            lines.remove(header, SectionEnd(lines, header) - header);
        return changed;
    });
}

void TIniFile::DeleteKey(const QString& Section, const QString& Ident) {
    Modify([&](QStringList& lines) {
        bool changed = false;
        // Removes repeated lines of the key too, or the next one would come to light as its value;
        // later sections of the same name keep theirs.
        for (qsizetype at; (at = FindKey(lines, Section, Ident, nullptr)) >= 0; changed = true)
            lines.removeAt(at);
        return changed;
    });
}

// --- Whole files in one pass

QByteArray IniFileBytes(const std::vector<TIniSectionText>& Sections) {
    // Names and keys are written as given, without a check for empty or repeated ones; values are
    // quoted as WriteString does, so they read back the same way.
    QString text;
    for (const TIniSectionText& s : Sections) {
        if (!text.isEmpty())
            text += QLatin1String("\r\n");
        text += QLatin1Char('[') + s.Name + QLatin1String("]\r\n");
        for (const auto& [key, value] : s.Keys)
            text += key + QLatin1Char('=') + StoredValue(value) + QLatin1String("\r\n");
    }
    return Encode(text);
}

QString DecodeWindows1251(const QByteArray& Bytes) {
    // Unlike Read, lets EInOutError through when iconv does not offer the conversion.
    return Decode(Bytes);
}
