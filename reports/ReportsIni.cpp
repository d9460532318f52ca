#include "ReportsIni.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
bool Same(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}
} // namespace

void TReportsIni::Reload() {
    FSections.clear();
    if (FFileName.isEmpty())
        return;
    const TIniFile ini(FFileName);
    for (const QString& s : ini.ReadSections()) {
        TSection& sec = Ensure(s);
        for (const QString& k : ini.ReadSection(s))
            sec.Keys.emplace_back(k, ini.ReadString(s, k, QString()));
    }
}

void TReportsIni::UpdateFile() const {
    if (FFileName.isEmpty())
        return;
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    const QString temp = FFileName + QStringLiteral(".new");
    QFile::remove(temp);
    {
        TIniFile ini(temp);
        ini.BeginUpdate();
        for (const TSection& s : FSections) {
            if (s.Keys.empty()) {
                // An empty section is kept as its header.
                ini.WriteString(s.Name, QStringLiteral("~"), QString());
                ini.DeleteKey(s.Name, QStringLiteral("~"));
            }
            for (const auto& [k, v] : s.Keys)
                ini.WriteString(s.Name, k, v);
        }
        ini.EndUpdate();
    }
    if (!QFile::exists(temp)) {
        QFile f(temp);
        if (!f.open(QIODevice::WriteOnly))
            throw EInOutError(QStringLiteral("Не удается записать файл \"%1\".").arg(FFileName));
    }
    // Renamed over the old file: there is no moment without reports.ini.
    if (const QString error = RenameOver(temp, FFileName); !error.isEmpty())
        throw EInOutError(QStringLiteral("Не удается записать файл \"%1\": %2").arg(FFileName, error));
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

TReportsIni::TSection& TReportsIni::Ensure(const QString& Section) {
    if (TSection* s = Find(Section))
        return *s;
    FSections.push_back({Section, {}});
    return FSections.back();
}

QString TReportsIni::ReadString(const QString& Section, const QString& Ident, const QString& Default) const {
    if (const TSection* s = Find(Section))
        for (const auto& [k, v] : s->Keys)
            if (Same(k, Ident))
                return v;
    return Default;
}

int TReportsIni::ReadInteger(const QString& Section, const QString& Ident, int Default) const {
    bool ok = false;
    const int v = ReadString(Section, Ident, QString()).trimmed().toInt(&ok);
    return ok ? v : Default;
}

bool TReportsIni::ReadBool(const QString& Section, const QString& Ident, bool Default) const {
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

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

void TReportsIni::RenameSection(const QString& Old, const QString& New) {
    if (TSection* s = Find(Old))
        s->Name = New;
}
