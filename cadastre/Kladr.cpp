#include "Kladr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace {

QString GKladrFolder;
std::shared_ptr<const TKladrDirectory> GShared;
bool GSharedTried = false;
QString GSharedProblem;

bool AllDigits(const QString& S) {
    for (const QChar c : S)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

const char* const Columns = "NAME, SOCR, CODE, OKATO, \"INDEX\"";

TKladrEntry EntryOf(const QSqlQuery& Q) {
    return {Q.value(0).toString(), Q.value(1).toString(), Q.value(2).toString(), Q.value(3).toString(),
            Q.value(4).toString()};
}

} // namespace

QString KladrTableName(TKladrLevel Level) {
    static const char* const names[] = {"regions", "districts", "cities", "towns", "streets"};
    return QString::fromLatin1(names[int(Level)]);
}

TKladrDirectory::TKladrDirectory(const QString& FileName) : FFileName(FileName) {
    static std::atomic<int> counter{0};
    FConnection = QStringLiteral("terravox-kladr-%1").arg(++counter);
    if (!QFileInfo(FileName).isFile()) {
        FProblem = QStringLiteral("Не найден справочник адресов КЛАДР \"%1\".")
                       .arg(QDir::toNativeSeparators(FileName));
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
        db.setDatabaseName(FileName);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            FProblem = QStringLiteral("Не удалось открыть справочник адресов КЛАДР \"%1\": %2")
                           .arg(QDir::toNativeSeparators(FileName), db.lastError().text());
            return;
        }
        const QStringList tables = db.tables();
        for (int i = 0; i < KladrLevelCount; ++i) {
            const QString table = KladrTableName(TKladrLevel(i));
            if (!tables.contains(table, Qt::CaseInsensitive)) {
                FProblem = QStringLiteral("В справочнике адресов КЛАДР \"%1\" нет таблицы \"%2\".")
                               .arg(QDir::toNativeSeparators(FileName), table);
                return;
            }
            // Every column the look-ups read must be there.
            QSqlQuery probe(db);
            if (!probe.exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(QLatin1String(Columns), table))) {
                FProblem = QStringLiteral("Таблица \"%1\" справочника адресов КЛАДР \"%2\" не читается: %3")
                               .arg(table, QDir::toNativeSeparators(FileName), probe.lastError().text());
                return;
            }
        }
    }
    FOpen = true;
}

TKladrDirectory::~TKladrDirectory() {
    if (QSqlDatabase::contains(FConnection)) {
        QSqlDatabase::database(FConnection, false).close();
        QSqlDatabase::removeDatabase(FConnection);
    }
}

QDateTime TKladrDirectory::Modified() const {
    const QDateTime t = QFileInfo(FFileName).lastModified();
    return t.isValid() ? t.toLocalTime() : QDateTime::currentDateTime();
}

QList<TKladrEntry> TKladrDirectory::Entries(TKladrLevel Level, const QString& Prefix) const {
    QList<TKladrEntry> out;
    if (!FOpen || !AllDigits(Prefix))
        return out;
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    QSqlQuery q(db);
    // Digits only, so GLOB matches the prefix literally (and may use an index on CODE).
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE CODE GLOB :p ORDER BY NAME, CODE")
                  .arg(QLatin1String(Columns), KladrTableName(Level)));
    q.bindValue(QStringLiteral(":p"), Prefix + QLatin1Char('*'));
    if (!q.exec())
        return out;
    while (q.next())
        out << EntryOf(q);
    return out;
}

std::optional<TKladrEntry> TKladrDirectory::Find(TKladrLevel Level, const QString& Code) const {
    if (!FOpen || Code.isEmpty())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(FConnection, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE CODE = :c LIMIT 1")
                  .arg(QLatin1String(Columns), KladrTableName(Level)));
    q.bindValue(QStringLiteral(":c"), Code);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return EntryOf(q);
}

QString TKladrDirectory::RegionName(const QString& RegionCode) const {
    if (RegionCode.isEmpty())
        return {};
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
    ResetSharedKladr();
}

QString KladrFileName() {
    return KladrFolder() + QStringLiteral("/kladr.sqlite");
}

std::shared_ptr<const TKladrDirectory> SharedKladr() {
    if (!GSharedTried) {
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
    SharedKladr();
    return GSharedProblem;
}

void ResetSharedKladr() {
    GShared.reset();
    GSharedTried = false;
    GSharedProblem.clear();
}

QString KladrRegionName(const QString& RegionCode) {
    const std::shared_ptr<const TKladrDirectory> d = SharedKladr();
    return d ? d->RegionName(RegionCode) : QString();
}
