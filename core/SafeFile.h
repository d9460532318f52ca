#pragma once
// Files replaced whole or not at all. The new content goes to a temporary file beside the old
// one, every write and the flush to disk are checked, and only a complete file is renamed over
// the old one: a full disk or a cut write leaves the old file as it was. Failures carry the
// system's text ("No space left on device").

#include <QByteArray>
#include <QString>

// A temporary file beside FileName ("<name>.~XXXXXX") that Commit renames over FileName. The
// destructor removes it unless it was committed.
class TStagedFile {
public:
    explicit TStagedFile(QString FileName);
    ~TStagedFile();
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    // Creates the temporary file (with the permissions of the file it replaces); false on failure.
    bool Open();
    // Appends Bytes; false when not all of them reached the file.
    bool Write(const QByteArray& Bytes);
    // Flushes the temporary file to disk and closes it; false on failure. Commit does it too.
    bool Finish();
    // Renames the finished file over FileName in one step.
    bool Commit();

    const QString& FileName() const { return FFileName; }
    const QString& TempName() const { return FTempName; }
    // The system's text of the last failure.
    const QString& ErrorString() const { return FError; }

private:
    bool Fail();
    QString FFileName, FTempName, FError;
    int FHandle = -1;
    bool FFinished = false, FCommitted = false;
};

// Replaces FileName with Bytes; returns the system's text of a failure, empty on success.
QString SaveFileWhole(const QString& FileName, const QByteArray& Bytes);
// The same, raising EInOutError "Не удалось записать файл "<file>": <system's text>".
void WriteFileWhole(const QString& FileName, const QByteArray& Bytes);
// Removes the temporary files a write cut short (a killed program) left beside FileName.
void RemoveStaleStagedFiles(const QString& FileName);
// Renames From over To in one step (the old To stays until the new one is in place); returns
// the system's text of a failure, empty on success.
QString RenameOver(const QString& From, const QString& To);

// An advisory lock (flock) on the file "<FileName>.lock" beside FileName, held while the object
// lives. Every program that changes FileName takes it from reading the file as it is now through
// the rename of the new one, so two programs changing the file at the same moment take turns and
// neither writes over the other's change. The lock file is left in place: removing it would let
// two writers lock two different files. Waits up to TimeoutMs for another holder, then raises
// EInOutError naming the file; so does a lock file that cannot be made.
class TFileWriteLock {
public:
    explicit TFileWriteLock(const QString& FileName, int TimeoutMs = 10000);
    ~TFileWriteLock();
    TFileWriteLock(const TFileWriteLock&) = delete;
    TFileWriteLock& operator=(const TFileWriteLock&) = delete;

    // "<FileName>.lock".
    static QString LockFileName(const QString& FileName);

private:
    int FHandle = -1;
};
