#pragma once
// The program's INI files, with the Windows profile semantics: sections and keys found
// regardless of letter case (first occurrence wins), blanks around keys and values ignored,
// one matching pair of quotes around a value dropped, and the order of sections, keys,
// comments and other lines kept. The file is Windows-1251 with CRLF lines.
//
// There is no cache: every read looks at the file and every write replaces it at once, so
// several objects on one file agree (except inside a TIniReadScope). BeginUpdate/EndUpdate group
// many writes into one file replacement. A missing or unreadable file reads as empty; a failed write raises
// EInOutError.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// The first character of Text that Windows-1251 cannot hold (it would come back as "?"), or a
// null QChar when it holds them all.
QChar FirstNotInWindows1251(const QString& Text);

// The first line (from 1) whose bytes are not UTF-8; 0 when all are.
int FirstLineNotUtf8(const QByteArray& Bytes);

class TIniFile {
public:
    explicit TIniFile(QString FileName);
    // Pending grouped writes are dropped: an exception between BeginUpdate and EndUpdate
    // leaves the file as it was.
    ~TIniFile() = default;
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return FFileName; }

    // Default when the key is missing; an empty value is "" and not the default.
    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Default when the key is missing or its text is no decimal integer.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    // Any integer other than 0 is true.
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    // Either decimal separator; Default when missing, empty or no number.
    double ReadFloat(const QString& Section, const QString& Ident, double Default) const;

    // Line breaks in Value become blanks; a value that would lose blanks or quotes on
    // reading is written in double quotes so that it reads back unchanged.
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Ident, int Value);
    // "1" or "0".
    void WriteBool(const QString& Section, const QString& Ident, bool Value);
    // Always with "." as separator; raises EMathError for NaN or infinity.
    void WriteFloat(const QString& Section, const QString& Ident, double Value);

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;
    // Names in file order, each once, spelled as at their first occurrence.
    QStringList ReadSections() const;
    // Keys of the section in file order, each once.
    QStringList ReadSection(const QString& Section) const;
    // Removes every occurrence of the section with its lines.
    void EraseSection(const QString& Section);
    // Removes the key (every occurrence) from the section.
    void DeleteKey(const QString& Section, const QString& Ident);

    // Between BeginUpdate and the matching EndUpdate, reads and writes work on one snapshot
    // of the file; EndUpdate replaces the file once if anything changed. Calls nest.
    void BeginUpdate();
    void EndUpdate();

    // A file's content as read.
    struct TContent {
        QStringList Lines;
        QByteArray Bytes; // as read, to skip rewriting identical content
        bool Exists = false;
    };

private:
    TContent Load() const;
    TContent Read() const;
    void Save(const TContent& Content) const;
    // Runs Change on the current lines and writes them when it reports a change.
    template <class F> void Modify(F&& Change);
    const QStringList& Lines(TContent& Scratch) const;

    QString FFileName;
    int FUpdateDepth = 0;
    TContent FPending;
    bool FPendingChanged = false;
};

// While one lives, every file is read once and its reads are answered from what was read, until
// a TIniFile of this process writes it; for a span in which nothing else writes the files (the
// program making all its windows at start, each reading its own keys from one settings file).
// Scopes nest.
class TIniReadScope {
public:
    TIniReadScope();
    ~TIniReadScope();
    TIniReadScope(const TIniReadScope&) = delete;
    TIniReadScope& operator=(const TIniReadScope&) = delete;
};

// A whole INI file made in one pass, for a writer of many keys (which WriteString, finding each
// key in the file, would make quadratic): "[Name]" and its keys as WriteString stores them, a blank
// line before every section but the first, CRLF lines, Windows-1251 bytes (a character the code
// page lacks becomes "?", so a caller that must keep its texts reads the bytes back).
struct TIniSectionText {
    QString Name;
    std::vector<std::pair<QString, QString>> Keys;
};
QByteArray IniFileBytes(const std::vector<TIniSectionText>& Sections);
// The text of Windows-1251 bytes, as TIniFile reads a file.
QString DecodeWindows1251(const QByteArray& Bytes);
