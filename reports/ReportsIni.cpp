/*
 * Holds the report definitions in memory as an ordered list of named sections with key/value
 * pairs, and moves them between that list and an ini file. Reload picks the encoding, decodes the
 * bytes and hands the text to ParseText; UpdateFile does the reverse and parses its own output
 * before replacing the file. Merge wraps both in a lock, so a change is applied to what the file
 * holds now. Lookups go through Find or Same and ignore letter case. A file refused for its
 * encoding leaves its reason in FRefused, which blocks UpdateFile and Merge until a later Reload
 * clears it.
 */
#include "ReportsIni.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
// The hook may be empty, and calling an empty std::function throws, so it is tested first.
void ReportsIniStep(const char* Name) {
    if (const auto& hook = ReportsIniStepHook())
        hook(Name);
}

bool Same(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}
} // namespace

namespace {

// Strips one matching pair only: "abc" in double quotes gives abc, while a value opening with one
// kind of quote and closing with the other stays whole. The size check keeps a lone quote
// character from counting as both ends.
QString Unquoted(const QString& Value) {
    if (Value.size() >= 2 && (Value.front() == QLatin1Char('"') || Value.front() == QLatin1Char('\'')) &&
        Value.back() == Value.front())
        return Value.mid(1, Value.size() - 2);
    return Value;
}

} // namespace

// Old contents go first, so an empty file name or a missing file leaves an empty list and no
// error.
void TReportsIni::Reload() {
    FSections.clear();
    FRefused.clear();
    if (FFileName.isEmpty())
        return;
    QFile f(FFileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удается прочитать файл \"%1\": %2").arg(FFileName, f.errorString()));
    const QByteArray bytes = f.readAll();
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const bool high = std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // The number of the first line that is not UTF-8, or 0 when there is none. Pure ASCII text
    // skips the test, as it reads the same in either encoding.
    const int notUtf8 = high ? FirstLineNotUtf8(bytes) : 0;
    // The text is kept in FRefused before throwing, so a later save repeats the same reason
    // instead of overwriting a file that was never read.
    const auto refuse = [&](const QString& Why) {
        FRefused = QStringLiteral("Файл \"%1\" не прочитан: %2. Файл отчетов записывается в кодировке Windows-1251 "
                                  "или UTF-8; исправьте строку или удалите файл.")
                       .arg(QDir::toNativeSeparators(FFileName), Why);
        throw EConvertError(FRefused);
    };
    // UTF-8 is taken on a byte order mark, or when there are high bytes and all of them form valid
    // UTF-8. With the mark present a bad line is an error; without it, the bytes are tried as
    // Windows-1251 below.
    if (bom || (high && notUtf8 == 0)) {
        if (notUtf8)
            refuse(QStringLiteral("строка %1 не в кодировке UTF-8, хотя файл начинается с ее метки").arg(notUtf8));
        ParseText(QString::fromUtf8(bytes.mid(bom ? 3 : 0)));
        return;
    }
    // Windows-1251 leaves the byte 0x98 undefined: such a line is in no encoding the file can have.
    if (const qsizetype at = bytes.indexOf('\x98'); at >= 0)
        refuse(QStringLiteral("в строке %1 байт 0x98, которого нет ни в Windows-1251, ни (здесь) в UTF-8")
                   .arg(bytes.left(at).count('\n') + 1));
    ParseText(DecodeWindows1251(bytes));
}

// The profile semantics of TIniFile over text already decoded: sections and keys regardless of
// letter case, the first occurrence of a key wins, blanks around names and values and one pair of
// quotes around a value dropped, comments and other lines skipped.
void TReportsIni::ParseText(const QString& Text) {
    TSection* current = nullptr;
    for (const QString& raw : Text.split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return left by splitting CRLF text at the line feed.
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            if (close > 0) {
                const QString name = t.mid(1, close - 1).trimmed();
                // A repeated header returns to the section already there, so [A] x=1 followed by
                // [a] X=2 leaves one section A with x equal to 1. An empty name, [], drops the
                // keys after it until the next header.
                current = name.isEmpty() ? nullptr : &Ensure(name);
            }
            continue;
        }
        if (!current || t.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign and lines with nothing before it. Only the first sign
        // splits, so a=b=c gives the key a and the value b=c.
        if (eq <= 0)
            continue;
        const QString key = t.left(eq).trimmed();
        if (std::none_of(current->Keys.begin(), current->Keys.end(), [&](const auto& kv) { return Same(kv.first, key); }))
            current->Keys.emplace_back(key, Unquoted(t.mid(eq + 1).trimmed()));
    }
}

void TReportsIni::UpdateFile() const {
    if (FFileName.isEmpty())
        return;
    if (!FRefused.isEmpty())
        throw ETerravox(FRefused);
    std::vector<TIniSectionText> sections;
    for (const TSection& s : FSections)
        sections.push_back({s.Name, s.Keys});
    const QByteArray bytes = IniFileBytes(sections);
    // Read back before it replaces the file: what would come back otherwise is named, and the
    // file keeps what it had.
    TReportsIni back;
    // UpdateFile writes Windows-1251 even when the file was read as UTF-8, so the check decodes it
    // the same way.
    back.ParseText(DecodeWindows1251(bytes));
    const auto refuse = [&](const QString& Report, const QString& What, const QString& Value) {
        // A character outside the encoding is the more exact reason, so it is looked for first;
        // the general wording serves when every character fits.
        const QChar c = FirstNotInWindows1251(Report + What + Value);
        const QString why = !c.isNull() ? QStringLiteral("символа \"%1\" нет в кодировке файла (Windows-1251)").arg(c)
                                        : QStringLiteral("файл настроек не хранит его в таком виде");
        throw ETerravox(QStringLiteral("Файл \"%1\" не сохранен: %2 отчета \"%3\" (\"%4\") не записывается: %5.")
                            .arg(QDir::toNativeSeparators(FFileName), What, Report, Value, why));
    };
    const QStringList names = back.ReadSections();
    for (const TSection& s : FSections) {
        // This comparison respects letter case, unlike Find, so a name must come back exactly as
        // spelled. Passing it also guarantees that the Find below returns a section.
        if (!names.contains(s.Name))
            refuse(s.Name, QStringLiteral("наименование"), s.Name);
        const TSection* read = back.Find(s.Name);
        for (const auto& key : s.Keys) {
            // Named, not bound: a lambda may not capture a structured binding under clang.
            const auto& k = key.first;
            const auto& v = key.second;
            const auto at = std::find_if(read->Keys.begin(), read->Keys.end(),
                                         [&](const auto& kv) { return Same(kv.first, k); });
            // Keys may differ in letter case, but values must match exactly.
            if (at == read->Keys.end() || at->second != v)
                refuse(s.Name, QStringLiteral("ключ ") + k, v);
        }
    }
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    // A temporary file renamed over the old one: there is no moment without reports.ini.
    TStagedFile file(FFileName);
    if (!file.Open() || !file.Write(bytes) || !file.Finish())
        throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(FFileName), file.ErrorString()));
    // At this point the new contents are complete beside the old file, which is still in place
    // until Commit.
    ReportsIniStep("staged");
    if (!file.Commit())
        throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(FFileName), file.ErrorString()));
    ReportsIniStep("renamed");
}

// One hook for the whole process, returned by reference so that a caller can set or clear it.
std::function<void(const char* Step)>& ReportsIniStepHook() {
    static std::function<void(const char*)> hook;
    return hook;
}

// Change must work on the object it is given, not on this one, whose contents are replaced at the
// end. If it returns false nothing is written, yet this object still takes the freshly read state.
// An exception on the way leaves this object as it was.
void TReportsIni::Merge(const std::function<bool(TReportsIni& Current)>& Change) {
    if (!FRefused.isEmpty())
        throw ETerravox(FRefused);
    // With no file name the change is made in memory, and its result is not needed.
    if (FFileName.isEmpty()) {
        Change(*this);
        return;
    }
    // Taken before reading and held past the write, so that another writer using the same lock
    // cannot save between the two and have its change lost.
    const TFileWriteLock lock(FFileName);
    ReportsIniStep("locked");
    // What a write cut short (a killed program) left beside the file goes with this one.
    RemoveStaleStagedFiles(FFileName);
    TReportsIni current;
    current.FFileName = FFileName;
    current.Reload();
    ReportsIniStep("read");
    if (Change(current))
        current.UpdateFile();
    *this = std::move(current);
}

const TReportsIni::TSection* TReportsIni::Find(const QString& Section) const {
    for (const TSection& s : FSections)
        if (Same(s.Name, Section))
            return &s;
    return nullptr;
}

TReportsIni::TSection* TReportsIni::Find(const QString& Section) {
    for (TSection& s : FSections)
        if (Same(s.Name, Section))
            return &s;
    return nullptr;
}

// Use the returned reference before adding another section, since growing the list may move its
// elements.
TReportsIni::TSection& TReportsIni::Ensure(const QString& Section) {
    if (TSection* s = Find(Section))
        return *s;
    FSections.push_back({Section, {}});
    return FSections.back();
}

// Default stands for a missing section or key only; a key stored with an empty value returns that
// empty value.
QString TReportsIni::ReadString(const QString& Section, const QString& Ident, const QString& Default) const {
    if (const TSection* s = Find(Section))
        for (const auto& [k, v] : s->Keys)
            if (Same(k, Ident))
                return v;
    return Default;
}

int TReportsIni::ReadInteger(const QString& Section, const QString& Ident, int Default) const {
    bool ok = false;
    // An absent key arrives as an empty string, which fails to convert just like 12abc, so both
    // give Default.
    const int v = ReadString(Section, Ident, QString()).trimmed().toInt(&ok);
    return ok ? v : Default;
}

// Any nonzero number is true, so 2 counts as true, while a word such as yes is not a number and
// gives Default.
bool TReportsIni::ReadBool(const QString& Section, const QString& Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

// An existing key keeps its place and spelling and only its value changes; a missing section or
// key is added at the end.
void TReportsIni::WriteString(const QString& Section, const QString& Ident, const QString& Value) {
    TSection& s = Ensure(Section);
    for (auto& [k, v] : s.Keys)
        if (Same(k, Ident)) {
            v = Value;
            return;
        }
    s.Keys.emplace_back(Ident, Value);
}

void TReportsIni::WriteInteger(const QString& Section, const QString& Ident, int Value) {
    WriteString(Section, Ident, QString::number(Value));
}

void TReportsIni::WriteBool(const QString& Section, const QString& Ident, bool Value) {
    WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TReportsIni::SectionExists(const QString& Section) const {
    return Find(Section) != nullptr;
}

bool TReportsIni::ValueExists(const QString& Section, const QString& Ident) const {
    if (const TSection* s = Find(Section))
        for (const auto& kv : s->Keys)
            if (Same(kv.first, Ident))
                return true;
    return false;
}

// Names come in list order with their stored spelling, which the check in UpdateFile relies on.
QStringList TReportsIni::ReadSections() const {
    QStringList r;
    for (const TSection& s : FSections)
        r << s.Name;
    return r;
}

QStringList TReportsIni::ReadSection(const QString& Section) const {
    QStringList r;
    if (const TSection* s = Find(Section))
        for (const auto& kv : s->Keys)
            r << kv.first;
    return r;
}

// Returns a copy, so later changes to the section do not reach the caller; a missing section gives
// an empty list.
std::vector<std::pair<QString, QString>> TReportsIni::ReadSectionValues(const QString& Section) const {
    const TSection* s = Find(Section);
    return s ? s->Keys : std::vector<std::pair<QString, QString>>{};
}

void TReportsIni::EraseSection(const QString& Section) {
    std::erase_if(FSections, [&](const TSection& s) { return Same(s.Name, Section); });
}

void TReportsIni::DeleteKey(const QString& Section, const QString& Ident) {
    if (TSection* s = Find(Section))
        std::erase_if(s->Keys, [&](const auto& kv) { return Same(kv.first, Ident); });
}

// Changes the name in place, so the section keeps its keys and its position; an unknown Old
// changes nothing.
void TReportsIni::RenameSection(const QString& Old, const QString& New) {
    if (TSection* s = Find(Old))
        s->Name = New;
}
