#include "core/SafeFile.h"
#include "core/Errors.h"
#include "core/IniFile.h"

#include "tests/common/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray ReadBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

QStringList Entries(const QString& Folder) {
    QStringList out = QDir(Folder).entryList(QDir::Files | QDir::Hidden);
    out.removeAll(QStringLiteral(".filler"));
    return out;
}

} // namespace

// On a full disk the old file stays whole, nothing is left beside it, and the message carries the
// system's text rather than "Unknown error".
TEST(SafeFile, FullDiskKeepsTheOldFileAndSaysWhy) {
    TFullDisk disk;
    const QString name = disk.FilePath(QStringLiteral("data.txt"));
    const QByteArray old(3000, 'o');
    WriteBytes(name, old);
    disk.Fill();
    // A few bytes, which a buffered write would hold back until the end, and many.
    EXPECT_EQ(SaveFileWhole(name, "short"), disk.ErrorText());
    const QByteArray longer(100000, 'n');
    EXPECT_EQ(SaveFileWhole(name, longer), disk.ErrorText());
    try {
        WriteFileWhole(name, longer);
        ADD_FAILURE() << "no failure on a full disk";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не удалось записать файл \"%1\": ").arg(name)))
            << e.Message().toStdString();
        EXPECT_TRUE(e.Message().endsWith(disk.ErrorText())) << e.Message().toStdString();
    }
    // An INI file is written the same way.
    EXPECT_THROW(TIniFile(name).WriteString(QStringLiteral("S"), QStringLiteral("K"), QString(5000, 'v')),
                 EInOutError);
    disk.Release();
    EXPECT_EQ(ReadBytes(name), old);
    EXPECT_EQ(Entries(disk.Path()), QStringList{QStringLiteral("data.txt")});
    // Room again: the write goes through.
    EXPECT_EQ(SaveFileWhole(name, "new"), QString());
    EXPECT_EQ(ReadBytes(name), "new");
}

TEST(SafeFile, StagedFileReplacesOnlyOnCommit) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("a.xml"));
    WriteBytes(name, "old");
    QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    {
        TStagedFile f(name);
        ASSERT_TRUE(f.Open());
        EXPECT_TRUE(f.TempName().startsWith(name + QStringLiteral(".~")));
        ASSERT_TRUE(f.Write("new"));
        ASSERT_TRUE(f.Finish());
        EXPECT_EQ(ReadBytes(name), "old");
    } // never committed: the temporary file goes
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("a.xml")});
    {
        TStagedFile f(name);
        ASSERT_TRUE(f.Open() && f.Write("new") && f.Commit());
    }
    EXPECT_EQ(ReadBytes(name), "new");
    EXPECT_EQ(Entries(dir.path()), QStringList{QStringLiteral("a.xml")});
    // The replacement keeps the access rights of the file it replaced.
    EXPECT_EQ(QFileInfo(name).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              QFileDevice::Permissions(QFile::ReadGroup));

    // A link is followed: the file it points at gets the new content, the link stays.
    const QString link = dir.filePath(QStringLiteral("link.xml"));
    ASSERT_TRUE(QFile::link(name, link));
    EXPECT_EQ(SaveFileWhole(link, "via link"), QString());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(name), "via link");

    // A folder that cannot be written: the system's reason.
    EXPECT_FALSE(SaveFileWhole(dir.filePath(QStringLiteral("none/x.txt")), "x").isEmpty());
}

TEST(SafeFile, StaleTemporaryFilesAreRemovedAndNothingElse) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("plan.xml"));
    for (const char* n : {"plan.xml", "plan.xml.~aB3dE9", "plan.xml.~zzzzzz", "plan.xml.~backup1", "plan.xml.bak",
                          "plan.xml.aB3dE9", "other.xml.~aB3dE9"})
        WriteBytes(dir.filePath(QString::fromLatin1(n)), "x");
    RemoveStaleStagedFiles(name);
    QStringList left = Entries(dir.path());
    left.sort();
    EXPECT_EQ(left, (QStringList{"other.xml.~aB3dE9", "plan.xml", "plan.xml.aB3dE9", "plan.xml.bak",
                                 "plan.xml.~backup1"}));
}

TEST(SafeFile, RenameOverReplacesInOneStep) {
    QTemporaryDir dir;
    WriteBytes(dir.filePath(QStringLiteral("new")), "new");
    WriteBytes(dir.filePath(QStringLiteral("old")), "old");
    EXPECT_EQ(RenameOver(dir.filePath(QStringLiteral("new")), dir.filePath(QStringLiteral("old"))), QString());
    EXPECT_EQ(ReadBytes(dir.filePath(QStringLiteral("old"))), "new");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("new"))));
    EXPECT_EQ(RenameOver(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("old"))),
              QString::fromLocal8Bit(std::strerror(ENOENT)));
}
