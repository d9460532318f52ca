#pragma once
// Tables in the GIS's own files: TAB through GDAL's MapInfo driver, MIF/MID read through GDAL and
// written here, text in the table's charset (WindowsCyrillic: Windows-1251).

#include "GisTable.h"

#include <QString>
#include <functional>
#include <limits>
#include <memory>

// Reads a TAB table, or a MIF file, into a new base table called name. The table remembers its
// file (TAB only), CoordSys clause and charset; RowIDs are the file's record numbers, so records
// deleted but not packed stay holes. Refuses a missing, unreadable or damaged file.
std::unique_ptr<GisTable> GisReadTableFile(const QString& path, const QString& name);
// The same without the objects (every row's is null): for looking rows up by their values.
std::unique_ptr<GisTable> GisReadTableValues(const QString& path, const QString& name);
// The same with the places of its points: each such row's object is a point of no symbol at the
// point's node, every other row's null. For looking a point up where it lies; the texts are read
// as for the values alone, which a driver's recoding of every field would cost many times.
std::unique_ptr<GisTable> GisReadTablePoints(const QString& path, const QString& name);
// Whether the files of a table read by one of the above are still as the read found them (a table
// read from a MIF file, or never read, is not known so).
bool GisTableFilesUnchanged(const GisTable& table);
// A TAB table read as GisReadTableFile reads it (on any thread), ahead of its opening: not held
// open, so that a replace or removal elsewhere meanwhile goes on (null for a MIF file).
std::unique_ptr<GisTable> GisReadTableFileAhead(const QString& path);
// That table held open under name, as GisReadTableFile(path, name) leaves the table it reads (path
// the same file); false, the table left as it was, where its files changed since it was read.
bool GisHoldTableReadAhead(GisTable& table, const QString& path, const QString& name);

struct GisTabWriteOptions {
    QString
        coordSys;    // the file's clause; the table's when empty, objects reprojected when the systems differ
    QString charset; // the table's when empty
    bool keepDeleted = true; // deleted rows stay deleted records, so RowIDs survive reopening
};

// Every write over a table's own files (a commit, Create Map, Pack) refuses, naming the table and
// what to do, when another program has written those files since the table read or last wrote them
// (GisTable::disk); a table created but not written refuses when another has made files in its
// place. A read remembers the files as it found them.

// Writes a table (a view: the rows it shows) as a TAB file. The files are written beside the
// target under temporary names and renamed over the old ones only when complete, so a failure
// leaves the old file as it was. Refuses with the GIS's message when the file cannot be written.
void GisWriteTabFile(const GisTable& table, const QString& path, const GisTabWriteOptions& options = {});

// Writes the edits of a base table since its last commit to its own TAB file (filePath), as crash-safe
// as GisWriteTabFile: appended rows are added to the records, changed and deleted ones rewritten in
// place, and the objects' files written anew when an object changed. Files changed since the table
// read them are refused (above); where the engine does not know them, a file that does not hold the
// table as last committed (another structure, charset, system or row count) is written whole.
void GisCommitTabFile(const GisTable& table);

// A table created with a file that is not written yet (GisTable::unwritten), at filePath: as
// created, its columns and map without rows (GisWriteNewTabFile), or with its rows, as a commit
// after that creation leaves it (GisCommitNewTabFile), in one crash-safe commit either way.
void GisWriteNewTabFile(const GisTable& table);
void GisCommitNewTabFile(const GisTable& table);
// A table's files are held by a lock beside them (GisFilesInternal.h) from the check above through
// the last rename, by every write in every process; a write waits a few seconds for another and is
// then refused in words. A session holds the lock shared while it has the table open, and a write
// that replaces, removes or moves the files of a table another session has open is refused, naming
// it.

// The open table (with its file) held open anew, at its file as it names it now.
void GisHoldTableOpen(GisTable& table);
// Removes the files of an open table (Drop Table), refused while another session has it open or
// when another has written them since the table read them.
void GisDropTableFiles(const GisTable& table);
// Moves the files of an open table (move, under the files' lock) to path; the table is then held
// open there.
void GisMoveTableFiles(GisTable& table, const QString& path, const std::function<void()>& move);

// Whether any file of the table at path (.tab, .dat, .map, .id, .ind) is there.
bool GisTableFilesExist(const QString& path);

// Sizes, in bytes of records, from which a TAB commit works on several threads: records formatted
// per thread, records in one chunk of an append written as it is made, and the records from which
// the driver writes the objects' files beside them; the rows from which the driver's features are
// made by threads ahead of it (a commit's or a whole write's). Tests lower them to run those paths
// on small tables.
struct GisTabCommitSizes {
    qint64 perThread = 1 << 20;
    // The chunks made ahead of the writer are in memory at once, two per thread, beside the
    // table's rows and the driver's files: 64 kB each keeps them small at the cost of a few more
    // writes.
    qint64 chunk = 1 << 16;
    // The driver's thread of its own pays from a few megabytes on: a block's parts of parcels
    // (2.8 MB of records) commit in a quarter less time beside it.
    qint64 overlap = 2 << 20;
    int features = 4096;
    // Rows read into the session (for their values, or values and points) by threads of their own
    // from this many records of a .dat on, readChunk records at a time: the chunks made ahead are
    // in memory at once, a few per thread.
    int reads = 16384;
    int readChunk = 512;
    // A file copied into memory to be read is read in parts of at least this size, a few at once.
    qint64 readPart = 8 << 20;
    // The threads all of the above run beside their callers' at any one time, in the whole process
    // (below 0: one fewer than the machine's processors, at least one). Each thread takes a heap of
    // malloc's own and buffers of its own, and beyond the processors there are it adds no speed.
    int helpers = -1;
};
// The sizes with no threads at all: every commit and write on the caller's thread alone.
constexpr GisTabCommitSizes GisTabCommitOnOneThread{std::numeric_limits<qint64>::max(), 1 << 20,
                                                    std::numeric_limits<qint64>::max(),
                                                    std::numeric_limits<int>::max(),
                                                    std::numeric_limits<int>::max(),
                                                    512,
                                                    std::numeric_limits<qint64>::max()};
// How a TAB commit runs; tests change it. The threads are the one setting a user has: on unless
// the environment says TERRAVOX_TAB_THREADS=0 (on two cores they take a large import from 5 to 4.6
// times a streaming parse, and keep a tenth to a fifth of its time under load).
struct GisTabCommitSettings {
    GisTabCommitSizes threading;
    // Called with the name of each step of a commit as it is done ("journaled", "edited",
    // "staged", "aside", "kept" (a file an unsynced write left, synced), "synced" (the commit's
    // files on disk), "folder" (the folder's names on disk), "marked", "placed", "dropped"); for
    // tests that look at what a kill at that step would leave, and at what a commit put on disk.
    std::function<void(const char* step)> onStep;
    // How long a write (or an open) waits for another session's write of the same table's files
    // before it is refused in words.
    int lockWaitMs = 5000;
};
extern GisTabCommitSettings GisTabCommit;

// Writes a table as MIF and MID files (path names the .mif), in the table's charset unless given,
// laid out as the GIS writes them (the system rewrites exported MIF files line by line).
void GisWriteMifFile(const GisTable& table, const QString& path, const QString& charset = {},
                     QChar delimiter = QLatin1Char(','));

// The table name the GIS gives a file: its base name with every character that cannot stand in a
// name replaced by "_", and "_" before a leading digit.
QString GisTableNameFromPath(const QString& path);

// A name the GIS accepts for a table or a column: a letter or "_" first, then letters, digits and
// "_", at most 31 characters.
bool GisIsValidName(const QString& name);

// Refuses, naming the column, the table and the charset, the first column name a file in the
// charset could not hold as it is (it would be written "?").
void GisCheckColumnNamesFor(const QVector<GisColumn>& columns, const QString& charset, const QString& table);

// The iconv name of a charset of the GIS ("WindowsCyrillic" → "CP1251", "" for "Neutral");
// refuses a charset it does not know.
QString GisCharsetEncoding(const QString& charset);
