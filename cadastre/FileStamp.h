#pragma once
// What a document file (a boundary plan, a zones file) held when the program read or last wrote
// it, so that a save over a file changed on disk since then is not made without a word; and the
// lock that holds a folder's documents for one writer from that check through the last rename.

#include "core/Errors.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

struct TFileStamp {
    QString FileName; // the file stamped, as an absolute path; empty: no stamp
    bool Exists = false;
    qint64 Size = 0;
    qint64 Device = 0, Inode = 0;
    qint64 ModifiedNs = 0, ChangedNs = 0;
    QByteArray Hash; // SHA-256 of the bytes

    // The file as it is now (a missing file: Exists false). Raises EInOutError when it cannot be
    // read.
    static TFileStamp Of(const QString& FileName);
    // True when this stamp was taken of FileName.
    bool IsFor(const QString& FileName) const;
    // True when the file is still what this stamp says: the same file untouched, or the same bytes.
    // Now, when given, gets the file as it is (when it differs).
    bool StillHolds(TFileStamp* Now = nullptr) const;

    QJsonObject ToJson() const;
    static TFileStamp FromJson(const QJsonObject& Json);
};

// A save refused because its file changed on disk since it was read: Now is the file as found.
class EDocumentChanged : public ETerravox {
public:
    EDocumentChanged(const QString& FileName, TFileStamp Now);
    TFileStamp Now;
};

// An exclusive advisory lock on the folder of a document, taken by every save of a plan or zones
// file in every process of the program, from the check of what is on disk through the last
// rename: two saves into one folder never interleave. Waits a bounded time for another save, then
// raises EInOutError naming the file. A folder that cannot be opened is not locked (nothing can be
// written there, and the write says so).
class TFolderWriteLock {
public:
    TFolderWriteLock(const QString& Folder, const QString& FileName, int WaitMs = 20000);
    ~TFolderWriteLock();
    TFolderWriteLock(const TFolderWriteLock&) = delete;
    TFolderWriteLock& operator=(const TFolderWriteLock&) = delete;

private:
    int FHandle = -1;
};

// Raises EDocumentChanged when Stamp, taken of FileName, no longer holds; a stamp of another file
// (a name the user chose in a dialog that asked) is not checked.
void RefuseChangedFile(const TFileStamp& Stamp, const QString& FileName);
