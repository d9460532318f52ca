#pragma once
// reports.ini in memory: sections and keys in file order, names compared without letter case.
// Changes stay in memory until UpdateFile writes the whole file (CP1251, temp file + rename).
// The window changes the file only through Merge: another program (or a person) may have changed
// it since it was read, and a list takes both changes.
// The file is read in the encoding it was written in: Windows-1251, or UTF-8 (with or without
// its byte order mark) when its bytes are UTF-8.

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

// Called with the name of each step of a Merge as it is done: "locked", "read", "staged" (the new
// file whole beside the old one), "renamed"; for tests that kill the program at each step.
std::function<void(const char* Step)>& ReportsIniStepHook();

class TReportsIni {
public:
    TReportsIni() = default;
    // Raises EConvertError, naming the file and the line, for a file in neither encoding; the
    // object then holds no report and refuses to write over the file.
    explicit TReportsIni(QString FileName) : FFileName(std::move(FileName)) { Reload(); }

    // An ini of FileName that holds nothing and refuses every write with Why.
    static TReportsIni Refused(QString FileName, QString Why) {
        TReportsIni ini;
        ini.FFileName = std::move(FileName);
        ini.FRefused = std::move(Why);
        return ini;
    }

    const QString& FileName() const { return FFileName; }
    // Why the file was not read; empty when it was.
    const QString& Refusal() const { return FRefused; }
    void Reload();
    // Writes the file and reads it back: what would not come back as it is in memory (a character
    // outside Windows-1251, a name the file cannot hold) is refused naming the report, the key and
    // the value, and the file stays as it was (ETerravox).
    void UpdateFile() const;
    // One change, made on the file as it is now: under the lock beside the file it is read again,
    // Change is applied to what was read and, when Change answers true, the result is written; this
    // object then holds the file as it now is. What another program wrote since this object read
    // the file is kept. A failure (the file unreadable, Change's refusal, a failed write) leaves
    // this object and the file as they were.
    void Merge(const std::function<bool(TReportsIni& Current)>& Change);

    QString ReadString(const QString& Section, const QString& Ident, const QString& Default) const;
    // Default when missing or no decimal integer.
    int ReadInteger(const QString& Section, const QString& Ident, int Default) const;
    bool ReadBool(const QString& Section, const QString& Ident, bool Default) const;
    void WriteString(const QString& Section, const QString& Ident, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Ident, int Value);
    void WriteBool(const QString& Section, const QString& Ident, bool Value);

    bool SectionExists(const QString& Section) const;
    bool ValueExists(const QString& Section, const QString& Ident) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString& Section) const;
    // The section's lines as Name=Value pairs, in order.
    std::vector<std::pair<QString, QString>> ReadSectionValues(const QString& Section) const;
    void EraseSection(const QString& Section);
    void DeleteKey(const QString& Section, const QString& Ident);
    // The section keeps its place and its keys under the new name.
    void RenameSection(const QString& Old, const QString& New);

private:
    struct TSection {
        QString Name;
        std::vector<std::pair<QString, QString>> Keys;
    };
    const TSection* Find(const QString& Section) const;
    TSection* Find(const QString& Section);
    TSection& Ensure(const QString& Section);

    void ParseText(const QString& Text);

    QString FFileName;
    std::vector<TSection> FSections;
    QString FRefused; // why the file was not read; it is not written over then
};
