/*
 * Detects whether a document file changed since it was stamped, and keeps two saves out of one
 * folder at a time. A stamp joins the file's metadata with a hash of its bytes: equal metadata
 * settles a check cheaply, and otherwise the bytes are read again. A save takes the folder lock
 * first, then calls RefuseChangedFile, and holds the lock until its last rename; checking before
 * locking would let another save slip in between.
 */
#include "FileStamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tidies the name as text, so "/a/./b/../c" becomes "/a/c"; symbolic links are not resolved, and a
// relative name depends on the current directory.
QString AbsoluteName(const QString& FileName) {
    return QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
}

// The file's identity and times; false when it is missing.
bool StatOf(const QString& FileName, TFileStamp& Stamp) {
    struct stat st {};
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        return false;
    Stamp.Exists = true;
    Stamp.Size = qint64(st.st_size);
    Stamp.Device = qint64(st.st_dev);
    Stamp.Inode = qint64(st.st_ino);
    // Widened before multiplying, so the product is made in 64 bits: 2 s and 5 ns give 2000000005.
    Stamp.ModifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    Stamp.ChangedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

// The change time catches an edit whose modification time was set back afterwards. Hash is not
// compared, since a quick stamp has none.
bool SameMetadata(const TFileStamp& A, const TFileStamp& B) {
    return A.Exists == B.Exists && A.Size == B.Size && A.Device == B.Device && A.Inode == B.Inode &&
           A.ModifiedNs == B.ModifiedNs && A.ChangedNs == B.ChangedNs;
}

} // namespace

TFileStamp TFileStamp::Of(const QString& FileName) {
    TFileStamp s;
    s.FileName = AbsoluteName(FileName);
    if (!StatOf(s.FileName, s))
        return s;
    QFile f(s.FileName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        throw EInOutError(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                              .arg(QDir::toNativeSeparators(s.FileName), f.errorString()));
    s.Hash = hash.result();
    // Written while it was read: the times say so, and the next check reads it again.
    TFileStamp after;
    if (!StatOf(s.FileName, after) || !SameMetadata(s, after))
        s.ModifiedNs = -1;
    return s;
}

bool TFileStamp::IsFor(const QString& Name) const {
    return !FileName.isEmpty() && FileName == AbsoluteName(Name);
}

bool TFileStamp::StillHolds(TFileStamp* Now) const {
    TFileStamp quick;
    quick.FileName = FileName;
    if (!StatOf(FileName, quick))
        quick.Exists = false;
    // A file stamped as missing and still missing also ends here, as both sides hold the defaults.
    // Now is left untouched on this path.
    if (SameMetadata(*this, quick))
        return true;
    // Touched, or replaced: the bytes decide.
    const TFileStamp now = Of(FileName);
    // A file merely touched passes by its equal size and hash, but this stamp keeps its old times,
    // so the next check reads the bytes again.
    const bool same = now.Exists == Exists && (!Exists || (now.Size == Size && now.Hash == Hash));
    if (Now)
        *Now = now;
    return same;
}

// The 64-bit numbers are stored as strings because a JSON number is a double, exact only up to
// 2^53, and present-day times in nanoseconds are larger.
QJsonObject TFileStamp::ToJson() const {
    QJsonObject o;
    o[QStringLiteral("FileName")] = FileName;
    o[QStringLiteral("Exists")] = Exists;
    o[QStringLiteral("Size")] = QString::number(Size);
    o[QStringLiteral("Device")] = QString::number(Device);
    o[QStringLiteral("Inode")] = QString::number(Inode);
    o[QStringLiteral("ModifiedNs")] = QString::number(ModifiedNs);
    o[QStringLiteral("ChangedNs")] = QString::number(ChangedNs);
    o[QStringLiteral("Hash")] = QString::fromLatin1(Hash.toHex());
    return o;
}

// An absent or unreadable number becomes 0, and an absent FileName gives a stamp that IsFor
// matches to no file.
TFileStamp TFileStamp::FromJson(const QJsonObject& Json) {
    TFileStamp s;
    s.FileName = Json.value(QStringLiteral("FileName")).toString();
    s.Exists = Json.value(QStringLiteral("Exists")).toBool();
    const auto number = [&](const char* Key) { return Json.value(QLatin1String(Key)).toString().toLongLong(); };
    s.Size = number("Size");
    s.Device = number("Device");
    s.Inode = number("Inode");
    s.ModifiedNs = number("ModifiedNs");
    s.ChangedNs = number("ChangedNs");
    s.Hash = QByteArray::fromHex(Json.value(QStringLiteral("Hash")).toString().toLatin1());
    return s;
}

EDocumentChanged::EDocumentChanged(const QString& FileName, TFileStamp ANow)
    : ETerravox(QStringLiteral("Файл \"%1\" изменен на диске после того, как был открыт или сохранен.")
                    .arg(QDir::toNativeSeparators(FileName))),
      Now(std::move(ANow)) {}

TFolderWriteLock::TFolderWriteLock(const QString& Folder, const QString& FileName, int WaitMs) {
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened takes no file either: the write says so in its own words,
    // after the pages' checks.
    if (fd < 0)
        return;
    // Counts the sleeps, not the clock. With WaitMs 50 it tries at 0, 20, 40 and 60, then gives
    // up; with 0 it tries once.
    for (int waited = 0;; waited += 20) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // Kept before close, which may overwrite errno.
            const int error = errno;
            ::close(fd);
            throw EInOutError(QStringLiteral("Не удалось заблокировать папку \"%1\": %2")
                                  .arg(QDir::toNativeSeparators(Folder), QString::fromLocal8Bit(std::strerror(error))));
        }
        if (waited >= WaitMs) {
            ::close(fd);
            throw EInOutError(QStringLiteral("Файл \"%1\" не сохранен: в его папке сейчас сохраняет файл другая "
                                             "программа. Повторите сохранение позже.")
                                  .arg(QDir::toNativeSeparators(FileName)));
        }
        QThread::msleep(20);
    }
    // Set only once the lock is held. The destructor does not run for a constructor that throws,
    // which is why the failing paths close fd themselves.
    FHandle = fd;
}

// Closing the descriptor releases the lock.
TFolderWriteLock::~TFolderWriteLock() {
    if (FHandle >= 0)
        ::close(FHandle);
}

void RefuseChangedFile(const TFileStamp& Stamp, const QString& FileName) {
    if (!Stamp.IsFor(FileName))
        return;
    TFileStamp now;
    // A file stamped as missing that has since appeared is refused too.
    if (!Stamp.StillHolds(&now))
        throw EDocumentChanged(FileName, now);
}
