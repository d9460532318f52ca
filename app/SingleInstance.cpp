#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenLockFile(const QByteArray& Path) {
    // Without O_CREAT first: in sticky folders the kernel may refuse O_CREAT on a file of another
    // user even when it exists already.
    int fd = ::open(Path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = ::open(Path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Readable by every user whatever the umask, so that their starts can test the lock.
    if (fd >= 0)
        ::fchmod(fd, 0644);
    else if (errno == EEXIST)
        fd = ::open(Path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// The owner of the process holding a flock on the file's inode, from /proc/locks; the file's
// own owner when the holder cannot be seen.
uid_t HolderUid(int Fd) {
    struct stat st {};
    if (::fstat(Fd, &st) != 0)
        return ::getuid();
    QFile locks(QStringLiteral("/proc/locks"));
    if (locks.open(QIODevice::ReadOnly)) {
        const QByteArray inode = QByteArray::number(quint64(st.st_ino));
        for (const QByteArray& line : locks.readAll().split('\n')) {
            // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 6 || f[1] != "FLOCK" || !f[5].endsWith(':' + inode))
                continue;
            struct stat proc {};
            if (::stat(("/proc/" + f[4]).constData(), &proc) == 0)
                return proc.st_uid;
        }
    }
    return st.st_uid;
}

// The folder exists, is no symbolic link, belongs to this user and is open to nobody else; made
// so when missing. A folder of ours with wider rights is narrowed.
bool PrivateFolder(const QString& Folder) {
    const QByteArray path = QFile::encodeName(Folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// $XDG_RUNTIME_DIR when it names a folder of this user, else a private one in the temp folder.
QString UserRuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (QDir::isAbsolutePath(runtime) && ::stat(QFile::encodeName(runtime).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        return QDir::cleanPath(runtime);
    const QString own = QDir::tempPath() + QStringLiteral("/terravox-") + QString::number(::geteuid());
    return PrivateFolder(own) ? own : QString();
}

// Every process of one desktop session inherits the same address; another session has another.
QString SessionKey() {
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS").trimmed();
    return QString::fromLatin1(QCryptographicHash::hash(address, QCryptographicHash::Sha256).toHex().left(16));
}

} // namespace

TInstanceLock::TInstanceLock(QString FileName) : FFileName(std::move(FileName)) {}

TInstanceLock::~TInstanceLock() {
    Release();
}

TLockResult TInstanceLock::TryTake() {
    if (Held())
        return TLockResult::Taken;
    const int fd = OpenLockFile(QFile::encodeName(FFileName));
    if (fd < 0) {
        FLastError = errno;
        return TLockResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        FHandle = fd;
        return TLockResult::Taken;
    }
    FLastError = errno;
    TLockResult result = TLockResult::Failed;
    if (FLastError == EWOULDBLOCK)
        result = HolderUid(fd) == ::getuid() ? TLockResult::HeldHere : TLockResult::HeldByOtherUser;
    ::close(fd);
    return result;
}

void TInstanceLock::SetFileName(QString FileName) {
    if (!Held())
        FFileName = std::move(FileName);
}

void TInstanceLock::Release() {
    if (FHandle < 0)
        return;
    ::flock(FHandle, LOCK_UN);
    ::close(FHandle);
    FHandle = -1;
}

QString InstanceLockFileName() {
    const QString name = QStringLiteral("terravox.lock");
    const QString dir = qEnvironmentVariable("TERRAVOX_LOCK_DIR");
    if (!dir.isEmpty())
        return QDir(dir).filePath(name);
    const QString runtime = UserRuntimeFolder();
    if (runtime.isEmpty())
        return QString();
    const QString session = runtime + QStringLiteral("/terravox-") + SessionKey();
    return PrivateFolder(session) ? session + QLatin1Char('/') + name : QString();
}

TInstanceLock& InstanceLock() {
    static TInstanceLock lock{QString()};
    return lock;
}

TLockResult InitializeLock() {
    TInstanceLock& lock = InstanceLock();
    lock.SetFileName(InstanceLockFileName());
    return lock.TryTake();
}

void FinalizeLock() {
    InstanceLock().Release();
}
