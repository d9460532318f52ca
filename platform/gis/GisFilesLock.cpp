// The lock beside a table's files, which every writer of them takes in every process, and which
// each session that has the table open holds shared.

#include "GisFilesInternal.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool SameInode(int fd, const QString& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool LockByte(int fd, short type, int from, int length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = from;
    fl.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

} // namespace

// Hidden, and named after the table's file in lower case: the names the engine takes for one
// table (any letter case) share it, and neither GDAL nor a listing of the folder's tables sees it.
GisTableFilesLock::GisTableFilesLock(const QString& tabPath)
    : FLockPath(QFileInfo(tabPath).absoluteDir().absoluteFilePath(
          QLatin1Char('.') + QFileInfo(tabPath).completeBaseName().toLower() + QStringLiteral(".lock"))) {}

GisTableFilesLock::~GisTableFilesLock() {
    LetGo();
}

GisTableFilesLock::Outcome GisTableFilesLock::Take(Byte byte, bool exclusive, int waitMs) {
    // A descriptor that holds nothing may name a lock file removed since: it is opened anew.
    if (FFd >= 0 && FHeld == 0)
        LetGo();
    // One a forked process inherited holds its parent's locks: this process takes its own.
    if (FFd >= 0 && FPid != ::getpid()) {
        ::close(FFd);
        FFd = -1;
        FHeld = 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (FFd < 0) {
            // A folder that takes no new file takes no staging file of a write either: the write
            // fails there by itself, so it goes on without a lock.
            FFd = ::open(QFile::encodeName(FLockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (FFd < 0)
                return Outcome::None;
            FPid = ::getpid();
            // Another user's session in a shared folder opens it for writing too.
            struct stat st {};
            if (::fstat(FFd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0666) != 0666)
                ::fchmod(FFd, 0666);
        }
        if (LockByte(FFd, exclusive ? F_WRLCK : F_RDLCK, int(byte), 1)) {
            // The last one out removes the file while it holds all of it; a lock taken on a file
            // removed meanwhile holds nothing, and is taken again on the file now named so. So is
            // one taken after a wait, as the file may have gone while this one waited for it.
            if (FHeld == 0 && !SameInode(FFd, FLockPath)) {
                ::close(FFd);
                FFd = -1;
                continue;
            }
            FHeld |= 1 << int(byte);
            return Outcome::Held;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            // A file system without such locks: nothing to hold, as where no file can be made.
            if (FHeld == 0) {
                ::close(FFd);
                FFd = -1;
            }
            return Outcome::None;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (FHeld == 0) {
                ::close(FFd);
                FFd = -1;
            }
            return Outcome::Busy;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(4000));
    }
}

void GisTableFilesLock::Release(Byte byte) {
    if (FFd < 0 || !(FHeld & (1 << int(byte))) || FPid != ::getpid())
        return;
    LockByte(FFd, F_UNLCK, int(byte), 1);
    FHeld &= ~(1 << int(byte));
    if (FHeld == 0)
        LetGo();
}

bool GisTableFilesLock::Holds(Byte byte) const {
    return FFd >= 0 && FPid == ::getpid() && (FHeld & (1 << int(byte)));
}

// The lock file goes with the last one to hold it, so that a folder keeps no trace of it (a folder
// made for an import and emptied again can be removed). What is held goes first: of two letting go
// at once, the later one then finds nothing held by the other.
void GisTableFilesLock::LetGo() {
    if (FFd < 0)
        return;
    // Inherited from the parent: its locks stay its own.
    if (FPid != ::getpid()) {
        ::close(FFd);
        FFd = -1;
        FHeld = 0;
        return;
    }
    LockByte(FFd, F_UNLCK, 0, 2);
    if (LockByte(FFd, F_WRLCK, 0, 2) && SameInode(FFd, FLockPath))
        ::unlink(QFile::encodeName(FLockPath).constData());
    ::close(FFd);
    FFd = -1;
    FHeld = 0;
}

namespace GisFilesInternal {

namespace {

[[noreturn]] void BeingWritten(const QString& name, const QString& tab) {
    throw EGisRefused(QStringLiteral("Таблица %1 сейчас записывается другим сеансом или программой (файл %2); "
                                     "здесь ничего не записано. Повторите действие через несколько секунд.")
                          .arg(name, QDir::toNativeSeparators(tab)));
}

} // namespace

FilesHeld::FilesHeld(const QString& tab, const std::shared_ptr<GisTableFilesLock>& own, Kind kind,
                     const QString& name) {
    const QString lockOf = QFileInfo(tab).absoluteFilePath();
    if (own && own->LockFile() == GisTableFilesLock(lockOf).LockFile())
        FLock = own;
    else
        FLock = std::make_shared<GisTableFilesLock>(lockOf);
    FHadOpen = FLock->Holds(GisTableFilesLock::Byte::Open);
    const bool shared = kind == Kind::Read;
    switch (FLock->Take(GisTableFilesLock::Byte::Write, !shared, GisTabCommit.lockWaitMs)) {
    case GisTableFilesLock::Outcome::None:
        FLock.reset();
        return;
    case GisTableFilesLock::Outcome::Busy:
        FLock.reset();
        if (kind == Kind::Read || kind == Kind::Settle)
            throw EGisRefused(QStringLiteral("Таблица %1 сейчас записывается другим сеансом или программой (файл "
                                             "%2) и не открыта. Повторите открытие через несколько секунд.")
                                  .arg(name, QDir::toNativeSeparators(tab)));
        BeingWritten(name, tab);
    case GisTableFilesLock::Outcome::Held:
        break;
    }
    if (kind != Kind::Replace && kind != Kind::Delete && kind != Kind::Move)
        return;
    // Files another session has open are neither replaced nor removed: that session's rows would
    // be gone from under it. Its own open (own) gives way.
    if (FLock->Take(GisTableFilesLock::Byte::Open, true, 0) != GisTableFilesLock::Outcome::Held) {
        FLock->Release(GisTableFilesLock::Byte::Write);
        FLock.reset();
        const char* what = kind == Kind::Replace ? "заменена" : kind == Kind::Delete ? "удалена" : "переименована";
        throw EGisRefused(QStringLiteral("Таблица %1 открыта в другом сеансе или программе (файл %2) и не будет "
                                         "%3. Закройте ее там и повторите действие.")
                              .arg(name, QDir::toNativeSeparators(tab), QString::fromUtf8(what)));
    }
    FOpenTaken = true;
}

FilesHeld::~FilesHeld() {
    if (!FLock)
        return;
    if (FOpenTaken) {
        // The table's own open stays held, shared again.
        if (FHadOpen)
            FLock->Take(GisTableFilesLock::Byte::Open, false, 0);
        else
            FLock->Release(GisTableFilesLock::Byte::Open);
    }
    FLock->Release(GisTableFilesLock::Byte::Write);
}

std::shared_ptr<GisTableFilesLock> HoldTableOpen(const QString& tab, const QString& name) {
    auto lock = std::make_shared<GisTableFilesLock>(QFileInfo(tab).absoluteFilePath());
    if (lock->Take(GisTableFilesLock::Byte::Open, false, GisTabCommit.lockWaitMs) ==
        GisTableFilesLock::Outcome::Busy)
        throw EGisRefused(QStringLiteral("Таблица %1 сейчас заменяется или удаляется другим сеансом или программой "
                                         "(файл %2) и не открыта. Повторите открытие через несколько секунд.")
                              .arg(name, QDir::toNativeSeparators(tab)));
    return lock;
}

bool CommitLeftBeside(const QString& tab) {
    const QFileInfo fi(tab);
    const QString prefix = QLatin1Char('.') + fi.completeBaseName() + QStringLiteral(".~");
    const QStringList entries = fi.absoluteDir().entryList(QDir::Files | QDir::Hidden);
    return std::any_of(entries.begin(), entries.end(),
                       [&](const QString& e) { return e.startsWith(prefix, Qt::CaseInsensitive); });
}

} // namespace GisFilesInternal
