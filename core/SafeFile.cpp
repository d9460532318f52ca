/*
 * Replaces files through a temporary file and a rename, and makes writers take turns with flock on
 * a separate lock file. A TStagedFile is used in the order Open, Write, Commit; Commit runs Finish
 * first, so the data is synced and the handle closed before the rename. Its methods report failure
 * as false plus a text taken from errno, which WriteFileWhole turns into an exception. Saving
 * takes no lock itself: a caller that reads, changes and writes a file must hold a TFileWriteLock
 * over the whole span.
 */
#include "SafeFile.h"

#include "Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString SystemText(int Error) {
    return QString::fromLocal8Bit(std::strerror(Error));
}
} // namespace

TStagedFile::TStagedFile(QString FileName) : FFileName(std::move(FileName)) {}

// FTempName is set only once Open has created the file, so a failed Open never removes a file that
// belongs to someone else.
TStagedFile::~TStagedFile() {
    if (FHandle >= 0)
        ::close(FHandle);
    if (!FCommitted && !FTempName.isEmpty())
        ::unlink(QFile::encodeName(FTempName).constData());
}

// Reads errno, so call it before anything else can change that; where no system call failed, the
// callers set errno first.
bool TStagedFile::Fail() {
    FError = SystemText(errno);
    return false;
}

bool TStagedFile::Open() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // A link is followed: the file it points at is the one replaced.
    const QFileInfo info(FFileName);
    // Renaming over the link would replace the link and leave its target unchanged. From here on
    // FileName() returns the target.
    if (info.isSymLink())
        FFileName = info.symLinkTarget();
    struct stat old {};
    const QByteArray target = QFile::encodeName(FFileName);
    // Without an old file the new one keeps mode 0666 less the umask; with one, fchmod sets its
    // mode exactly, such as 0640, whatever the umask.
    const bool replaces = ::stat(target.constData(), &old) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = FFileName + QStringLiteral(".~");
        // sizeof counts the closing zero, 63 in all, so the index runs from 0 to 61.
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
        FHandle = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (FHandle >= 0) {
            FTempName = name;
            // The new file keeps the access rights of the one it replaces.
            if (replaces)
                (void)::fchmod(FHandle, old.st_mode & 07777);
            return true;
        }
        // O_EXCL makes a taken name fail with EEXIST, and only that is worth another random name.
        if (errno != EEXIST)
            return Fail();
    }
    return Fail();
}

bool TStagedFile::Write(const QByteArray& Bytes) {
    if (FHandle < 0) {
        errno = EBADF;
        return Fail();
    }
    const char* p = Bytes.constData();
    qsizetype left = Bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(FHandle, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail();
        }
        // A write of 0 bytes sets no errno; without a value here the error text would be a stale
        // one.
        if (n == 0) {
            errno = ENOSPC;
            return Fail();
        }
        // The system may take only part: of 10000 bytes with 4096 written, 5904 are left for the
        // next round.
        p += n;
        left -= n;
    }
    return true;
}

bool TStagedFile::Finish() {
    if (FFinished)
        return true;
    if (FHandle < 0) {
        errno = EBADF;
        return Fail();
    }
    // Some file systems report a full disk only when the data leaves the cache.
    const bool synced = ::fsync(FHandle) == 0;
    // close() may overwrite errno, so the sync's error is kept for the message.
    const int syncError = errno;
    const bool closed = ::close(FHandle) == 0;
    // Cleared even when close() failed, so that the destructor does not close a number since given
    // to another file.
    FHandle = -1;
    if (!synced) {
        errno = syncError;
        return Fail();
    }
    if (!closed)
        return Fail();
    FFinished = true;
    return true;
}

bool TStagedFile::Commit() {
    if (!Finish())
        return false;
    // On failure FCommitted stays false and the destructor removes the temporary file.
    const QString error = RenameOver(FTempName, FFileName);
    if (!error.isEmpty()) {
        FError = error;
        return false;
    }
    FCommitted = true;
    return true;
}

QString SaveFileWhole(const QString& FileName, const QByteArray& Bytes) {
    TStagedFile f(FileName);
    if (!f.Open() || !f.Write(Bytes) || !f.Commit())
        return f.ErrorString();
    return {};
}

void WriteFileWhole(const QString& FileName, const QByteArray& Bytes) {
    const QString error = SaveFileWhole(FileName, Bytes);
    if (!error.isEmpty())
        throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(FileName), error));
}

// Goes by the name alone: "a.ini.~Ab3xY9" is removed, "a.ini.~old" stays. A write still under way
// has such a file too, so call this only when there is none.
void RemoveStaleStagedFiles(const QString& FileName) {
    const QFileInfo info(FileName);
    const QDir dir = info.absoluteDir();
    const QString prefix = info.fileName() + QStringLiteral(".~");
    static const QRegularExpression suffix(QStringLiteral("^[A-Za-z0-9]{6}$"));
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(prefix) && suffix.match(name.mid(prefix.size())).hasMatch())
            QFile::remove(dir.filePath(name));
}

QString RenameOver(const QString& From, const QString& To) {
    if (std::rename(QFile::encodeName(From).constData(), QFile::encodeName(To).constData()) != 0)
        return SystemText(errno);
    return {};
}

// --- TFileWriteLock

QString TFileWriteLock::LockFileName(const QString& FileName) {
    return FileName + QStringLiteral(".lock");
}

TFileWriteLock::TFileWriteLock(const QString& FileName, int TimeoutMs) {
    const QString name = LockFileName(FileName);
    QDir().mkpath(QFileInfo(name).absolutePath());
    FHandle = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (FHandle < 0)
        throw EInOutError(QStringLiteral("Не удалось изменить файл \"%1\": файл блокировки \"%2\" не создан: %3")
                              .arg(QDir::toNativeSeparators(FileName), QDir::toNativeSeparators(name),
                                   SystemText(errno)));
    // Polled rather than blocking, so that the wait has an end.
    for (int waited = 0;; waited += 5) {
        if (::flock(FHandle, LOCK_EX | LOCK_NB) == 0)
            return;
        const int error = errno;
        // Waits are counted in steps of 5 ms, and a timeout of 0 still makes one try. The handle
        // must be closed here, because a constructor that throws gets no destructor call.
        if ((error != EWOULDBLOCK && error != EINTR) || waited >= TimeoutMs) {
            ::close(FHandle);
            FHandle = -1;
            throw EInOutError(
                error == EWOULDBLOCK
                    ? QStringLiteral("Файл \"%1\" не изменен: его изменяет другая программа. Повторите позже.")
                          .arg(QDir::toNativeSeparators(FileName))
                    : QStringLiteral("Не удалось изменить файл \"%1\": %2")
                          .arg(QDir::toNativeSeparators(FileName), SystemText(error)));
        }
        ::usleep(5000);
    }
}

TFileWriteLock::~TFileWriteLock() {
    if (FHandle >= 0)
        ::close(FHandle); // closing the last descriptor releases the lock
}
