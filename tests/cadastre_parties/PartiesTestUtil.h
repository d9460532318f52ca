#pragma once
// A small address directory made for the tests, and the classifier folder of the repository.

#include "cadastre/ControlException.h"
#include "cadastre/Kladr.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}

struct TKladrRow {
    const char* Table;
    const char* Name;
    const char* Socr;
    const char* Code;
    const char* Okato;
    const char* Index;
};

// Region 69 with two districts, a city directly under the region and one in a district, a
// locality under a district, one under the region, one in the city, and streets of the city and
// of two localities; region 77 without anything below.
inline const TKladrRow KladrFixture[] = {
    {"regions", "Тверская", "обл", "6900000000000", "28000000000", ""},
    {"regions", "Москва", "г", "7700000000000", "45000000000", ""},
    {"districts", "Калининский", "р-н", "6900800000000", "28220000000", ""},
    {"districts", "Конаковский", "р-н", "6901000000000", "28230000000", "171250"},
    {"cities", "Тверь", "г", "6900000100000", "28401000000", "170000"},
    {"cities", "Конаково", "г", "6901000100000", "28230501000", "171252"},
    {"towns", "Эммаус", "п", "6900800000300", "28220830001", "170530"},
    {"towns", "Никольское", "с", "6900000000100", "", ""},
    {"towns", "Химинститут", "п", "6900000100200", "28401365002", "170039"},
    {"streets", "Ленина", "ул", "69000001000000100", "", "170100"},
    {"streets", "Советская", "ул", "69000001000000200", "", ""},
    {"streets", "Центральная", "ул", "69008000003000100", "", ""},
    {"streets", "Школьная", "ул", "69000001002000100", "", ""},
};

// Writes the directory file FileName with the rows given.
inline void MakeKladr(const QString& FileName, const QList<TKladrRow>& Rows) {
    const QString connection = QStringLiteral("kladr-fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(FileName);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char* table : {"regions", "districts", "cities", "towns", "streets"})
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE %1 (NAME TEXT, SOCR TEXT, CODE TEXT, OKATO TEXT, "
                                              "\"INDEX\" TEXT)")
                                   .arg(QLatin1String(table))));
        for (const TKladrRow& r : Rows) {
            q.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?)").arg(QLatin1String(r.Table)));
            for (const char* v : {r.Name, r.Socr, r.Code, r.Okato, r.Index})
                q.addBindValue(QString::fromUtf8(v));
            ASSERT_TRUE(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// A temporary KLADR folder with the fixture directory, made the program's directory.
class TKladrFolder {
public:
    explicit TKladrFolder(bool WithFile = true) {
        FFolder = FDir.path() + QStringLiteral("/KLADR");
        QDir().mkpath(FFolder);
        if (WithFile)
            MakeKladr(FileName(), QList<TKladrRow>(std::begin(KladrFixture), std::end(KladrFixture)));
        SetKladrFolder(FFolder);
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    }
    ~TKladrFolder() {
        SetKladrFolder({});
        SetClassifierFolder({});
    }
    QString FileName() const { return FFolder + QStringLiteral("/kladr.sqlite"); }
    QString Folder() const { return FFolder; }

private:
    QTemporaryDir FDir;
    QString FFolder;
};
