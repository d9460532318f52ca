// The instance lock as the program takes it: one per user and session bus, gone with the
// process that held it.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QByteArray BusA = "unix:path=/run/user/1000/bus";
const QByteArray BusB = "unix:abstract=/tmp/dbus-Xk2p9Q,guid=0123456789abcdef0123456789abcdef";

// A private runtime folder and a chosen bus address for each test; the environment as it was
// afterwards.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : Names)
            FSaved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qunsetenv("TERRAVOX_LOCK_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntime.path()));
        qputenv("TMPDIR", QFile::encodeName(FTemp.path()));
        UseBus(BusA);
    }

    void TearDown() override {
        FinalizeLock();
        for (const auto& [name, set, value] : FSaved)
            set ? qputenv(name, value) : qunsetenv(name);
    }

    static void UseBus(const QByteArray& Address) {
        if (Address.isNull())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", Address);
    }

    static constexpr const char* Names[] = {"TERRAVOX_LOCK_DIR", "XDG_RUNTIME_DIR", "TMPDIR",
                                            "DBUS_SESSION_BUS_ADDRESS"};
    struct TSaved {
        const char* Name;
        bool Set;
        QByteArray Value;
    };
    std::vector<TSaved> FSaved;
    QTemporaryDir FRuntime, FTemp;
};

TEST_F(SingleInstanceTest, OneSessionOneInstance) {
    const QString name = InstanceLockFileName();
    EXPECT_TRUE(name.startsWith(FRuntime.path() + QLatin1Char('/'))) << name.toStdString();
    EXPECT_EQ(InstanceLockFileName(), name);

    ASSERT_EQ(InitializeLock(), TLockResult::Taken);
    EXPECT_EQ(InitializeLock(), TLockResult::Taken); // taking again is no conflict with itself
    TInstanceLock second(InstanceLockFileName());
    EXPECT_EQ(second.TryTake(), TLockResult::HeldHere);
}

TEST_F(SingleInstanceTest, OtherSessionsAreNoRivals) {
    ASSERT_EQ(InitializeLock(), TLockResult::Taken);
    const QString first = InstanceLock().FileName();
    for (const QByteArray& other : {BusB, QByteArray(), QByteArray(""), BusA + ",guid=1"}) {
        UseBus(other);
        const QString name = InstanceLockFileName();
        EXPECT_NE(name, first) << other.toStdString();
        EXPECT_TRUE(name.startsWith(FRuntime.path() + QLatin1Char('/'))) << name.toStdString();
        TInstanceLock lock(name);
        EXPECT_EQ(lock.TryTake(), TLockResult::Taken) << other.toStdString();
    }
    // An address that differs only in blanks around it is the same bus.
    UseBus(" " + BusA + " ");
    TInstanceLock same(InstanceLockFileName());
    EXPECT_EQ(same.TryTake(), TLockResult::HeldHere);
}

TEST_F(SingleInstanceTest, FinalizeLetsTheNextStartIn) {
    ASSERT_EQ(InitializeLock(), TLockResult::Taken);
    TInstanceLock next(InstanceLockFileName());
    EXPECT_EQ(next.TryTake(), TLockResult::HeldHere);
    FinalizeLock();
    EXPECT_FALSE(InstanceLock().Held());
    EXPECT_EQ(next.TryTake(), TLockResult::Taken);
    next.Release();
    // The program's lock follows the environment of the moment it is taken.
    UseBus(BusB);
    ASSERT_EQ(InitializeLock(), TLockResult::Taken);
    EXPECT_EQ(InstanceLock().FileName(), InstanceLockFileName());
}

TEST_F(SingleInstanceTest, ALockFileOfADeadProcessDoesNotBlock) {
    const QByteArray path = QFile::encodeName(InstanceLockFileName());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nothing but system calls between fork and the end.
        const int fd = ::open(path.constData(), O_RDONLY | O_CREAT, 0644);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    EXPECT_EQ(InitializeLock(), TLockResult::HeldHere);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_TRUE(QFile::exists(QFile::decodeName(path))); // the file stays, the lock does not
    EXPECT_EQ(InitializeLock(), TLockResult::Taken);
}

TEST_F(SingleInstanceTest, WithoutRuntimeFolderAPrivateOneInTemp) {
    const QString own = FTemp.path() + QStringLiteral("/terravox-") + QString::number(::geteuid());
    for (const QByteArray& runtime : {QByteArray(), QByteArray("relative/run"), QByteArray("/nonexistent/run")}) {
        runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
        const QString name = InstanceLockFileName();
        EXPECT_TRUE(name.startsWith(own + QLatin1Char('/'))) << name.toStdString();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(name).path()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(InitializeLock(), TLockResult::Taken);
    FinalizeLock();

    // Our own folder opened to others is closed again.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0777), 0);
    EXPECT_FALSE(InstanceLockFileName().isEmpty());
    EXPECT_EQ(QFileInfo(own).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther), 0);
}

TEST_F(SingleInstanceTest, AFolderPlantedByOthersIsRefused) {
    qunsetenv("XDG_RUNTIME_DIR");
    const QString own = FTemp.path() + QStringLiteral("/terravox-") + QString::number(::geteuid());
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), own));
    EXPECT_TRUE(InstanceLockFileName().isEmpty());
    EXPECT_EQ(InitializeLock(), TLockResult::Failed);
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());

    if (::geteuid() == 0) {
        // A real folder of another user, which only root can make here.
        ASSERT_TRUE(QFile::remove(own));
        ASSERT_TRUE(QDir().mkdir(own));
        ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
        EXPECT_TRUE(InstanceLockFileName().isEmpty());
        EXPECT_EQ(InitializeLock(), TLockResult::Failed);
    }
}

} // namespace
