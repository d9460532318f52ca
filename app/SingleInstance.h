#pragma once
// One running program per user and desktop session: a lock file in the user's runtime folder,
// named after the session bus the program serves, taken with one non-blocking flock, so that
// testing and taking cannot be told apart by a second start. A copy in another session has
// its own bus and its own GIS and is no rival. The kernel drops the lock with the process,
// whatever way it ends.

#include <QString>

enum class TLockResult {
    Taken,           // this process holds the lock now
    HeldHere,        // an instance of this user holds it
    HeldByOtherUser, // an instance of another user holds it
    Failed           // the lock file could not be opened or locked
};

class TInstanceLock {
public:
    explicit TInstanceLock(QString FileName);
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock&) = delete;
    TInstanceLock& operator=(const TInstanceLock&) = delete;

    // Takes the lock unless some process holds it. A lock file of another user is opened for
    // reading only: flock needs no write permission, so a stale file left by another user does
    // not lock everybody else out. Symbolic links are never followed.
    TLockResult TryTake();
    // Gives the lock up; nothing when not held. The file stays: removing it would let a third
    // start lock a new file while a second one still holds the old.
    void Release();
    bool Held() const { return FHandle >= 0; }
    const QString& FileName() const { return FFileName; }
    // Points the lock at another file; nothing while it is held.
    void SetFileName(QString FileName);
    // The errno of the last failed TryTake.
    int LastError() const { return FLastError; }

private:
    QString FFileName;
    int FHandle = -1;
    int FLastError = 0;
};

// "terravox.lock" in $TERRAVOX_LOCK_DIR when set (tests keep their instances apart with it).
// Else "terravox-<hash of $DBUS_SESSION_BUS_ADDRESS>/terravox.lock" in the user's runtime
// folder: $XDG_RUNTIME_DIR when it is a folder of this user, else "terravox-<uid>" in the temp
// folder. The folders are made when missing, readable by the user alone; empty when a folder
// is not the user's own (someone else's, or a symbolic link), which makes the lock fail.
QString InstanceLockFileName();

// The program's lock, held from start-up to the very end.
TInstanceLock& InstanceLock();

// Takes the program's lock, in the file InstanceLockFileName() names now.
TLockResult InitializeLock();
// Releases the program's lock; nothing when not held.
void FinalizeLock();
