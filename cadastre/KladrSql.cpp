// The module kladr-sql: the address directory's queries through Qt's SQLite driver.
#include "KladrSql.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {

// Holds one named Qt connection. Open has to succeed before Select can find anything, and the
// connection lives until the object is deleted.
class TKladrSql final : public IKladrSql {
public:
    TKladrSql() {
        static std::atomic<int> counter{0};
        // Qt finds connections by name, so the counter gives each object its own. With a shared
        // name one object would replace or close the connection of another.
        FConnection = QStringLiteral("terravox-kladr-%1").arg(++counter);
    }
    ~TKladrSql() override {
        // Open may not have been called. The handle used for closing is a temporary that is gone
        // before removeDatabase, which expects no handle still in use.
        if (QSqlDatabase::contains(FConnection)) {
            QSqlDatabase::database(FConnection, false).close();
            QSqlDatabase::removeDatabase(FConnection);
        }
    }

    QString Open(const QString& FileName, const QStringList& Tables, const QString& Columns) override {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
        db.setDatabaseName(FileName);
        // Has to be set before open. Without it SQLite would create an empty file where the
        // directory is missing.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            return QStringLiteral("Не удалось открыть справочник адресов КЛАДР \"%1\": %2")
                .arg(QDir::toNativeSeparators(FileName), db.lastError().text());
        const QStringList present = db.tables();
        for (const QString& table : Tables) {
            if (!present.contains(table, Qt::CaseInsensitive))
                return QStringLiteral("В справочнике адресов КЛАДР \"%1\" нет таблицы \"%2\".")
                    .arg(QDir::toNativeSeparators(FileName), table);
            // Every column the look-ups read must be there.
            QSqlQuery probe(db);
            // LIMIT 0 makes SQLite prepare the query, and so check the column names, without
            // reading a row. Table and column names cannot be bound as values, so they are put
            // into the text.
            if (!probe.exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 0").arg(Columns, table)))
                return QStringLiteral("Таблица \"%1\" справочника адресов КЛАДР \"%2\" не читается: %3")
                    .arg(table, QDir::toNativeSeparators(FileName), probe.lastError().text());
        }
        return {};
    }

    QList<TKladrEntry> Select(const QString& Sql, const QString& Name, const QString& Value,
                              int Limit) const override {
        QList<TKladrEntry> out;
        QSqlQuery q(QSqlDatabase::database(FConnection, false));
        q.prepare(Sql);
        q.bindValue(Name, Value);
        if (!q.exec())
            return out;
        // The limit is tested before next, so no row is fetched in vain; zero or less means no
        // limit. The query must give its columns in the order of TKladrEntry's fields.
        while ((Limit <= 0 || out.size() < Limit) && q.next())
            out << TKladrEntry{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               q.value(3).toString(), q.value(4).toString()};
        return out;
    }

private:
    QString FConnection;
};

} // namespace

// C linkage keeps the name equal to TERRAVOX_KLADR_SQL_ENTRY, by which the symbol can be looked
// up, and the visibility attribute exports it. The caller owns the object.
extern "C" __attribute__((visibility("default"))) IKladrSql* TerravoxKladrSql() {
    return new TKladrSql;
}
