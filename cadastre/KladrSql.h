#pragma once
// The address directory's SQL, in a module of its own that the directory opens on its first use:
// Qt's SQL library, which only the directory needs, is then not loaded at the program's start.

#include "Kladr.h"

#include <QStringList>

class IKladrSql {
public:
    virtual ~IKladrSql() = default;
    // Opens FileName read-only and checks that each of Tables reads Columns: empty when it does,
    // else why not.
    virtual QString Open(const QString& FileName, const QStringList& Tables, const QString& Columns) = 0;
    // The rows of a query with one bound value, each as an entry of its first five columns;
    // nothing when it fails.
    virtual QList<TKladrEntry> Select(const QString& Sql, const QString& Name, const QString& Value,
                                      int Limit) const = 0;
};

// The module's one entry: a new connection, closed when it is deleted.
#define TERRAVOX_KLADR_SQL_ENTRY "TerravoxKladrSql"
using TKladrSqlEntry = IKladrSql* (*)();
