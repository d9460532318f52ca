#include "core/CopyAhead.h"

#include "tests/common/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace copy_ahead_test {

QByteArray CopiedBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void SourceBytes(const QString& Path, const QByteArray& Bytes, QFile::Permissions Permissions) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
    f.close();
    ASSERT_TRUE(QFile::setPermissions(Path, Permissions));
}

QStringList FolderFiles(const QString& Folder) {
    QStringList out = QDir(Folder).entryList(QDir::Files | QDir::Hidden);
    out.removeAll(QStringLiteral(".filler"));
    return out;
}

} // namespace copy_ahead_test

using namespace copy_ahead_test;

// The copy is the source byte for byte, with the source's permissions, under the name given; until
// then, and when it is never placed, nothing of it shows in the folder.
TEST(CopyAhead, PlacedCopyIsTheSourceAndUnplacedLeavesNothing) {
    const QFile::Permissions rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup;
    struct {
        const char* Name;
        QByteArray Bytes;
        QFile::Permissions Permissions;
    } const cases[] = {
        {"empty", QByteArray(), rw},
        // Beyond one call's worth of a small copy, with every byte value and a zero in it.
        {"bytes", QByteArray(300000, '\0') + QByteArray::fromHex("00ff7f80c3a9d0b0") + QByteArray(70001, 'x'),
         readOnly | QFile::ReadOther},
        {"document", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<KPT>\xc0\xc1</KPT>\n", readOnly},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("source"));
        SourceBytes(source, c.Bytes, c.Permissions);
        const QString folder = dir.filePath(QStringLiteral("XML"));
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            TCopyAhead copy(source, folder);
            EXPECT_TRUE(FolderFiles(folder).isEmpty()) << c.Name;
            const QString target = QDir(folder).filePath(QStringLiteral("документ.xml"));
            ASSERT_TRUE(copy.Place(target)) << c.Name;
            EXPECT_EQ(CopiedBytes(target), c.Bytes) << c.Name;
            EXPECT_EQ(QFileInfo(target).permissions(), QFileInfo(source).permissions()) << c.Name;
            // Placed once: a second name is not given to it.
            EXPECT_FALSE(copy.Place(QDir(folder).filePath(QStringLiteral("again.xml")))) << c.Name;
        }
        EXPECT_EQ(FolderFiles(folder), QStringList{QStringLiteral("документ.xml")}) << c.Name;
        {
            TCopyAhead dropped(source, folder);
        }
        EXPECT_EQ(FolderFiles(folder), QStringList{QStringLiteral("документ.xml")}) << c.Name;
    }
}

// A copy that cannot be made or named is not placed, and what is there stays as it was: the
// caller then copies the plain way and tells of the fault.
TEST(CopyAhead, FaultsPlaceNothing) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.xml"));
    SourceBytes(source, QByteArray(5000, 's'), QFile::ReadOwner | QFile::WriteOwner);
    const QString folder = dir.filePath(QStringLiteral("XML"));
    ASSERT_TRUE(QDir().mkpath(folder));

    // The name is taken: the file there keeps its bytes.
    const QString taken = QDir(folder).filePath(QStringLiteral("taken.xml"));
    SourceBytes(taken, "earlier", QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(TCopyAhead(source, folder).Place(taken));
    EXPECT_EQ(CopiedBytes(taken), QByteArray("earlier"));

    // No source, no folder.
    const QString missing = dir.filePath(QStringLiteral("missing.xml"));
    EXPECT_FALSE(TCopyAhead(missing, folder).Place(QDir(folder).filePath(QStringLiteral("a.xml"))));
    const QString noFolder = dir.filePath(QStringLiteral("none"));
    EXPECT_FALSE(TCopyAhead(source, noFolder).Place(QDir(noFolder).filePath(QStringLiteral("a.xml"))));
    EXPECT_EQ(FolderFiles(folder), QStringList{QStringLiteral("taken.xml")});

    // A full disk: the bytes do not all reach the copy.
    TFullDisk disk;
    disk.Fill();
    const QString onFull = disk.FilePath(QStringLiteral("copy.xml"));
    EXPECT_FALSE(TCopyAhead(source, disk.Path()).Place(onFull));
    disk.Release();
    EXPECT_FALSE(QFileInfo::exists(onFull));
    EXPECT_TRUE(FolderFiles(disk.Path()).isEmpty());
}
