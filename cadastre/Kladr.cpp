/*
 * Answers address lookups by level and code from the KLADR SQLite file, through an SQL module
 * loaded at run time. A directory that cannot be opened keeps a problem text instead of raising,
 * and its lookups then come back empty. One directory is shared by the program: the first request
 * opens it, and the outcome, good or bad, is remembered until ResetSharedKladr.
 */
#include "Kladr.h"
#include "KladrSql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

QString GKladrFolder;
std::shared_ptr<const TKladrDirectory> GShared;
bool GSharedTried = false;
QString GSharedProblem;

// True for an empty string too, which lets Entries list a whole level with an empty prefix.
bool AllDigits(const QString& S) {
    for (const QChar c : S)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// INDEX is an SQL keyword, hence its quotes.
const char* const Columns = "NAME, SOCR, CODE, OKATO, \"INDEX\"";

// The SQL module's entry, loaded on the first directory opened: beside the program as it is
// shipped, else where the build put it (tests).
TKladrSqlEntry SqlEntry(QString& Problem) {
    static QString problem;
    // The initialiser runs once, so a failed load is not tried again; its message stays in the
    // static and is handed to each later caller.
    static const TKladrSqlEntry entry = [] {
        QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/" TERRAVOX_KLADR_SQL_NAME));
        if (!library.load()) {
            library.setFileName(QStringLiteral(TERRAVOX_KLADR_SQL_BUILT));
            library.load();
        }
        // A library that did not load resolves to null as well, so one test covers both failures.
        // The QLibrary going out of scope does not unload the module, so the pointer stays usable.
        const auto found = reinterpret_cast<TKladrSqlEntry>(library.resolve(TERRAVOX_KLADR_SQL_ENTRY));
        if (!found)
            problem = QStringLiteral("Не удалось загрузить модуль справочника адресов КЛАДР: %1").arg(library.errorString());
        return found;
    }();
    Problem = problem;
    return entry;
}

} // namespace

QString KladrTableName(TKladrLevel Level) {
    // Indexed by the enum's value: the names must stay in the order of TKladrLevel.
    static const char* const names[] = {"regions", "districts", "cities", "towns", "streets"};
    return QString::fromLatin1(names[int(Level)]);
}

TKladrDirectory::TKladrDirectory(const QString& FileName) : FFileName(FileName) {
    if (!QFileInfo(FileName).isFile()) {
        FProblem = QStringLiteral("Не найден справочник адресов КЛАДР \"%1\".")
                       .arg(QDir::toNativeSeparators(FileName));
        return;
    }
    const TKladrSqlEntry entry = SqlEntry(FProblem);
    if (!entry)
        return;
    FSql.reset(entry());
    QStringList tables;
    for (int i = 0; i < KladrLevelCount; ++i)
        tables << KladrTableName(TKladrLevel(i));
    FProblem = FSql->Open(FileName, tables, QLatin1String(Columns));
    // An empty message from Open is what marks success; the lookups test FOpen before they touch
    // FSql, which is null after an early return.
    FOpen = FProblem.isEmpty();
}

TKladrDirectory::~TKladrDirectory() = default;

QDateTime TKladrDirectory::Modified() const {
    const QDateTime t = QFileInfo(FFileName).lastModified();
    // A file without a readable time counts as modified now.
    return t.isValid() ? t.toLocalTime() : QDateTime::currentDateTime();
}

QList<TKladrEntry> TKladrDirectory::Entries(TKladrLevel Level, const QString& Prefix) const {
    // Letters or GLOB signs in the prefix give an empty list; "77" goes on as the pattern "77*".
    if (!FOpen || !AllDigits(Prefix))
        return {};
    // Digits only, so GLOB matches the prefix literally (and may use an index on CODE).
    return FSql->Select(QStringLiteral("SELECT %1 FROM %2 WHERE CODE GLOB :p ORDER BY NAME, CODE")
                            .arg(QLatin1String(Columns), KladrTableName(Level)),
                        QStringLiteral(":p"), Prefix + QLatin1Char('*'), 0);
}

std::optional<TKladrEntry> TKladrDirectory::Find(TKladrLevel Level, const QString& Code) const {
    if (!FOpen || Code.isEmpty())
        return std::nullopt;
    const QList<TKladrEntry> found =
        FSql->Select(QStringLiteral("SELECT %1 FROM %2 WHERE CODE = :c LIMIT 1").arg(QLatin1String(Columns), KladrTableName(Level)),
                     QStringLiteral(":c"), Code, 1);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QString TKladrDirectory::RegionName(const QString& RegionCode) const {
    if (RegionCode.isEmpty())
        return {};
    // A region's own row has zeros after the region digits: "77" is looked up as "7700000000000",
    // 13 digits.
    const std::optional<TKladrEntry> e = Find(TKladrLevel::Regions, RegionCode + QStringLiteral("00000000000"));
    return e ? e->Text() : QString();
}

QString KladrFolder() {
    if (!GKladrFolder.isEmpty())
        return GKladrFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/KLADR");
}

void SetKladrFolder(const QString& Folder) {
    GKladrFolder = Folder;
    // Makes the next request open the file in the new folder; an empty folder brings back the
    // default beside the program.
    ResetSharedKladr();
}

QString KladrFileName() {
    return KladrFolder() + QStringLiteral("/kladr.sqlite");
}

std::shared_ptr<const TKladrDirectory> SharedKladr() {
    if (!GSharedTried) {
        // Set before the attempt, so that a missing file is not probed again on every call.
        GSharedTried = true;
        auto d = std::make_shared<const TKladrDirectory>(KladrFileName());
        if (d->IsOpen()) {
            GShared = d;
            GSharedProblem.clear();
            // Closed with the application, while the SQL driver is still there.
            static const bool registered = (qAddPostRoutine(ResetSharedKladr), true);
            Q_UNUSED(registered);
        } else {
            GSharedProblem = d->Problem();
        }
    }
    return GShared;
}

QString KladrProblem() {
    // Called for its effect: it makes sure an opening was tried before the text is read.
    SharedKladr();
    return GSharedProblem;
}

void ResetSharedKladr() {
    // Drops only this reference: a caller still holding the pointer keeps its directory open.
    GShared.reset();
    GSharedTried = false;
    GSharedProblem.clear();
}

QString KladrRegionName(const QString& RegionCode) {
    const std::shared_ptr<const TKladrDirectory> d = SharedKladr();
    return d ? d->RegionName(RegionCode) : QString();
}
