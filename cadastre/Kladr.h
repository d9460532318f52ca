#pragma once
// The KLADR address directory: one SQLite database "kladr.sqlite" in the folder KLADR beside
// the program, with the tables regions, districts, cities, towns and streets, each with the text
// columns NAME, SOCR, CODE, OKATO and INDEX (postal code). CODE is the KLADR code: 2 digits of
// region, 3 of district, 3 of city, 3 of locality, (streets) 4 of street, then the actuality
// digits; a region's own code is its 2 digits + "00000000000".

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class IKladrSql;

enum class TKladrLevel { Regions = 0, Districts, Cities, Towns, Streets };
inline constexpr int KladrLevelCount = 5;

struct TKladrEntry {
    QString Name;  // NAME
    QString Socr;  // SOCR, the abbreviation of the kind
    QString Code;  // CODE
    QString Okato; // OKATO
    QString Index; // INDEX, the postal code
    // As the look-up lists show it: NAME and SOCR joined by a blank.
    QString Text() const { return Name + QLatin1Char(' ') + Socr; }
    bool operator==(const TKladrEntry&) const = default;
};

// The table of a level: "regions", "districts", "cities", "towns", "streets".
QString KladrTableName(TKladrLevel Level);

// Read-only access to one directory file. A file that is missing, unreadable or lacks a table
// leaves the directory closed with the reason in Problem(); every look-up then finds nothing.
class TKladrDirectory {
public:
    explicit TKladrDirectory(const QString& FileName);
    ~TKladrDirectory();
    TKladrDirectory(const TKladrDirectory&) = delete;
    TKladrDirectory& operator=(const TKladrDirectory&) = delete;

    bool IsOpen() const { return FOpen; }
    QString Problem() const { return FProblem; }
    QString FileName() const { return FFileName; }
    // When the directory file was last changed (local time).
    QDateTime Modified() const;

    // The entries of the level whose CODE begins with Prefix, ordered by name; an empty prefix
    // lists the whole table. A prefix that is not all digits (the "-" of a level without a
    // choice) lists nothing.
    QList<TKladrEntry> Entries(TKladrLevel Level, const QString& Prefix) const;
    // The entry whose CODE is Code exactly.
    std::optional<TKladrEntry> Find(TKladrLevel Level, const QString& Code) const;
    // NAME + " " + SOCR of the region with that two-digit code; empty when not found.
    QString RegionName(const QString& RegionCode) const;

private:
    QString FFileName;
    std::unique_ptr<IKladrSql> FSql;
    QString FProblem;
    bool FOpen = false;
};

// The folder of the directory: "KLADR" beside the program unless set (tests).
QString KladrFolder();
void SetKladrFolder(const QString& Folder);
QString KladrFileName();

// The directory shared by the address dialog and the address texts: opened on first use from
// KladrFileName(); nullptr when it could not be opened (KladrProblem() says why).
std::shared_ptr<const TKladrDirectory> SharedKladr();
QString KladrProblem();
// Forgets the shared directory, so that the next use opens it again.
void ResetSharedKladr();

// RegionName of the shared directory; empty without a directory.
QString KladrRegionName(const QString& RegionCode);
