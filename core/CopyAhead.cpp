#include "CopyAhead.h"

#include <QFile>

#include <system_error>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool CopyInto(int Target, const QByteArray& Source) {
    const int from = ::open(Source.constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(from, &info) == 0;
    off_t copied = 0;
    while (ok) {
        const ssize_t n = ::sendfile(Target, from, nullptr, 1 << 30);
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            copied += n;
    }
    // A source that changed size under the copy is not taken, as QFile::copy does not take it.
    ok = ok && copied == info.st_size && ::fchmod(Target, info.st_mode & 0777) == 0 && ::fdatasync(Target) == 0;
    ::close(from);
    return ok;
}
} // namespace

TCopyAhead::TCopyAhead(const QString& Source, const QString& Folder) {
#ifdef O_TMPFILE
    FHandle = ::open(QFile::encodeName(Folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#endif
    if (FHandle < 0)
        return;
    // Without a thread to spare there is no copy ahead: the caller copies the plain way.
    try {
        FDone = std::async(std::launch::async, CopyInto, FHandle, QFile::encodeName(Source));
    } catch (const std::system_error&) {
    }
}

TCopyAhead::~TCopyAhead() {
    if (FDone.valid())
        FDone.wait();
    if (FHandle >= 0)
        ::close(FHandle);
}

bool TCopyAhead::Place(const QString& Target) {
    // The result is taken once: a copy is placed under one name at most.
    if (FHandle < 0 || !FDone.valid() || !FDone.get())
        return false;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(FHandle);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(Target).constData(), AT_SYMLINK_FOLLOW) == 0;
}
