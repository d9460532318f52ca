#pragma once
// reports.ini in memory: sections and keys in file order, names compared without letter case.
// Changes stay in memory until UpdateFile writes the whole file (CP1251, temp file + rename).

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class TReportsIni {
public:
    TReportsIni() = default;
    explicit TReportsIni(QString FileName) : FFileName(std::move(FileName)) { Reload(); }

    const QString& FileName() const { return FFileName; }
    void Reload();
    void UpdateFile() const;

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

    QString FFileName;
    std::vector<TSection> FSections;
};
