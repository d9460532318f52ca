#pragma once
// A folder whose file system is full, for the tests of writes that must not lose a file: a small
// tmpfs mounted on a temporary folder when the tests may mount (root), else the process's file
// size limit, under which a write fails with "File too large" instead of "No space left on
// device". Make the files the test needs first, then Fill(); the destructor undoes both.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

class TFullDisk {
public:
    TFullDisk() {
        FMounted = ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0, "size=256k") == 0;
    }
    ~TFullDisk() {
        Release();
        if (FMounted)
            ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;

    QString Path() const { return FDir.path(); }
    QString FilePath(const QString& Name) const { return FDir.filePath(Name); }
    bool IsTmpfs() const { return FMounted; }

    // From now on no write that makes a file grow succeeds.
    void Fill() {
        if (FMounted) {
            QFile filler(FDir.filePath(QStringLiteral(".filler")));
            filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
            const QByteArray byte(1, 'x');
            while (filler.write(byte) == 1) {
            }
            return;
        }
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &FOldLimit);
        rlimit limit = FOldLimit;
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FLimited = true;
    }
    // Writes succeed again.
    void Release() {
        if (FMounted)
            QFile::remove(FDir.filePath(QStringLiteral(".filler")));
        if (FLimited)
            ::setrlimit(RLIMIT_FSIZE, &FOldLimit);
        FLimited = false;
    }
    // The system's text a write into the full folder fails with.
    QString ErrorText() const { return QString::fromLocal8Bit(std::strerror(FMounted ? ENOSPC : EFBIG)); }

private:
    QTemporaryDir FDir;
    bool FMounted = false, FLimited = false;
    rlimit FOldLimit{};
};
