#pragma once
// The world the transformation's tests share: a GIS engine session with the companion
// emulation on the channel globals, a temporary folder that also holds the settings while the test
// lasts, and the fixture with every object kind as table files.

#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tests/common/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline const QString TransformFixtures = QStringLiteral(TRANSFORM_FIXTURES);

// The settings (XDG_CONFIG_HOME) in Folder while this lives, then where they were: a folder removed
// after its test is named nowhere any more, so nothing written later can make it again.
class TSettingsFolderAt : public TVariableAt {
public:
    explicit TSettingsFolderAt(const QString& Folder)
        : TVariableAt("XDG_CONFIG_HOME", QFile::encodeName(Folder)) {}
};

class TTransformWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        MapInfoApp = &s;
        MBApp = &e.Program();
        MBVars = &e.Program().MBGlobals();
    }
    void TearDown() override {
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }
    // The fixture with every object kind as a table file, open under its name.
    QString Table(const QString& Name, const QString& Folder = {}) {
        const QString folder = Folder.isEmpty() ? dir.path() : Folder;
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(Name + QStringLiteral(".tab"));
        s.Do(QStringLiteral("Import \"%1\" Type \"MIF\" Into \"%2\" Overwrite")
                 .arg(TransformFixtures + QStringLiteral("/all_kinds.mif"), path));
        return path;
    }
    // "src" with table a and "src/sub" with table b, both closed again.
    QString FolderTree() {
        const QString src = dir.filePath(QStringLiteral("src"));
        Table(QStringLiteral("a"), src);
        Table(QStringLiteral("b"), src + QStringLiteral("/sub"));
        s.Do(QStringLiteral("Close Table a"));
        s.Do(QStringLiteral("Close Table b"));
        return src;
    }
    GisXY FirstPoint(const QString& T, int Row = 1) { return s.FindTable(T)->Object(Row)->parts[0][0]; }

    QTemporaryDir dir;
    // Back to the program's folder only once the test's windows and the session are gone.
    TSettingsFolderAt settings{dir.filePath(QStringLiteral("config"))};
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
};
