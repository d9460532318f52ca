/*
 * Checks how options and window placements travel to and from an INI file, and how a window
 * rectangle is brought back onto a screen. The fixture redirects the XDG variables into a
 * temporary folder, so the real load and save code runs on files laid down there as raw bytes.
 * Tests load such a file with a fake expression evaluator and compare fields, or save and compare
 * the bytes on disk. The environment and the decimal separator are process-wide state, so they
 * have to be set before the code under test runs and put back afterwards. The screen checks work
 * on plain rectangles.
 */
#include "core/SettingsFile.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/NumberFormat.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Gives each test its own empty configuration root. Tests reach the code under test only through
// the environment, so they must not run side by side in one process.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old values are recorded before the first qputenv below, otherwise TearDown would
        // restore the test's own paths. An unset variable is kept as nullopt, because restoring it
        // as an empty string would leave it set.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
            FSavedEnv.push_back({name, qEnvironmentVariableIsSet(name)
                                           ? std::optional<QByteArray>(qgetenv(name))
                                           : std::nullopt});
        // Neither folder is created here. Several tests check which folders the code under test
        // creates by itself.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FRoot.filePath(QStringLiteral("home"))));
        // XDG_CONFIG_DIRS is a colon-separated list in order of preference. With two entries, a
        // reader that took the whole value as one path would miss the common folder.
        qputenv("XDG_CONFIG_DIRS",
                QFile::encodeName(FRoot.filePath(QStringLiteral("common")) + QStringLiteral(":") +
                                  FRoot.filePath(QStringLiteral("second"))));
    }

    void TearDown() override {
        for (const auto& [name, value] : FSavedEnv)
            value ? qputenv(name, *value) : qunsetenv(name);
        // A test that ends with a comma as separator would otherwise change how later tests in the
        // same process read and write numbers.
        SetLocaleDecimalSeparator(QChar());
    }

    // The trailing slash is part of the value: tests append file names directly and compare whole
    // paths with it.
    QString Local() const { return FRoot.filePath(QStringLiteral("home/QARTO/5.0/")); }
    QString Common() const { return FRoot.filePath(QStringLiteral("common/QARTO/5.0/")); }

    // Returns void because the ASSERT macros need that. A failed assertion leaves only this
    // helper, and the calling test goes on. The file is closed when f goes out of scope, so the
    // bytes are on disk before the caller loads them.
    static void WriteBytes(const QString& Path, const QByteArray& Bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
        QFile f(Path);
        // WriteOnly truncates, so a second call for the same path replaces the earlier content.
        // Without the Text flag line ends stay as given, which lets tests choose between \n and
        // \r\n.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Bytes);
    }

    // A file that is missing or cannot be opened gives an empty array, the same as an empty file.
    // Tests that compare against non-empty bytes still fail in that case.
    static QByteArray ReadBytes(const QString& Path) {
        QFile f(Path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Loads through the real reader with an evaluator that answers without a GIS. Pass a list to
    // learn which expressions were asked for and in what order; with nullptr they are answered but
    // not recorded.
    static TOptionsSettings Load(QStringList* Evaluated = nullptr) {
        TOptionsSettings s;
        LoadSettings(s, [Evaluated](const QString& Expression) {
            if (Evaluated)
                Evaluated->append(Expression);
            // The answers differ from the default styles, so a test can tell an evaluated style
            // from a default one. Anything but CurrentFont() gets the symbol answer.
            return Expression == QStringLiteral("CurrentFont()") ? QStringLiteral("Font (\"Courier\",0,8,0)")
                                                                 : QStringLiteral("Symbol (35,255,10)");
        });
        return s;
    }

    // Deletes the folder and its content when the fixture is destroyed, which happens after
    // TearDown.
    QTemporaryDir FRoot;
    // The names are string literals, so keeping bare pointers to them is fine.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> FSavedEnv;
};

// The presence of the common folder is not enough. With only customactions.ini in it the local
// folder is still chosen; with terravox.ini in it the common one is.
TEST_F(SettingsFileTest, FolderIsCommonOnlyWhenItHoldsTheVeryFile) {
    struct Case {
        const char* commonFile; // placed in the common folder first, or nullptr
        bool common;
    } cases[] = {{nullptr, false}, {"customactions.ini", false}, {"terravox.ini", true}};
    for (const Case& c : cases) {
        // Folders left by the previous case would spoil the checks on what was created.
        // removeRecursively deletes the root itself too, hence the mkpath after it.
        QDir(FRoot.path()).removeRecursively();
        QDir().mkpath(FRoot.path());
        if (c.commonFile)
            WriteBytes(Common() + QString::fromLatin1(c.commonFile), "");
        // This call also creates the local folder when it picks it, so the two checks below depend
        // on it having run first.
        EXPECT_EQ(SettingsFilePath(), (c.common ? Common() : Local()) + QStringLiteral("terravox.ini"))
            << (c.commonFile ? c.commonFile : "none");
        // The two flags must differ: with common false the local folder has to exist, with common
        // true it must not.
        EXPECT_TRUE(QFileInfo(Local()).isDir() != c.common) << "only the chosen local folder is created";
        // WriteBytes makes the common folder in the second and third case, so there it exists; in
        // the first case nothing may have made it.
        EXPECT_EQ(QFileInfo::exists(Common()), c.commonFile != nullptr)
            << "the common folder is never created";
    }
}

TEST_F(SettingsFileTest, FoldersDefaultToHomeConfigAndEtcXdg) {
    // Unset, not empty: this exercises the fallback to .config under HOME.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_CONFIG_DIRS");
    qputenv("HOME", QFile::encodeName(FRoot.filePath(QStringLiteral("user"))));
    // Assumes no administrator has placed a file with this name in /etc/xdg/QARTO/5.0/.
    EXPECT_EQ(ResolveSettingsFolder(QStringLiteral("no-such-settings.ini")),
              FRoot.filePath(QStringLiteral("user/.config/QARTO/5.0/")));
    // The value ends in a slash on purpose. The result must join to cfg/QARTO/5.0/ with no doubled
    // slash.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FRoot.filePath(QStringLiteral("cfg/"))));
    EXPECT_EQ(ResolveSettingsFolder(QStringLiteral("no-such-settings.ini")),
              FRoot.filePath(QStringLiteral("cfg/QARTO/5.0/")));
}

// Covers a start with no file at all: loading yields defaults and makes the folder, but the file
// appears only with SaveSettings.
TEST_F(SettingsFileTest, FirstStartUsesDefaultsAndExitWritesTheLocalFileInKeyOrder) {
    QStringList evaluated;
    TOptionsSettings s = Load(&evaluated);
    // A missing key is not an empty one, so no style expression is evaluated here.
    EXPECT_TRUE(evaluated.isEmpty());
    EXPECT_TRUE(QFileInfo(Local()).isDir());
    EXPECT_FALSE(QFile::exists(Local() + QStringLiteral("terravox.ini")));
    EXPECT_EQ(s.FRefTable, DefaultRefTable());
    EXPECT_EQ(DefaultRefTable(), QCoreApplication::applicationDirPath() + QStringLiteral("/reference.tab"));
    // Loading sets both layer fields to the same name, so straight after a load they show no
    // change of layer.
    EXPECT_EQ(s.FOldGridLayer, s.FGridLayer);

    SetLocaleDecimalSeparator(QLatin1Char(','));
    SaveSettings(s);
    // Pins the whole format: order of sections and keys, \r\n line ends, a blank line between
    // sections but none after the last, flags as 1 and 0, and empty texts kept as a key with
    // nothing after the sign. The reference table's path depends on where the test program lies,
    // so it is spliced in. A new or moved setting has to be entered here in its written position.
    const QByteArray expected =
        "[Parameters]\r\n"
        "FShowSplash=1\r\n"
        "FAlpaBlend=0\r\n"
        "FAlpaBlendValue=255\r\n"
        "FScreenSnap=1\r\n"
        "FUpdateCoords=1\r\n"
        "FFullExpand=1\r\n"
        "FShowKolvo=1\r\n"
        "FMethodKolvo=0\r\n"
        "FShowGrid=0\r\n"
        "FGridLayer=\xCA\xEE\xF1\xEC\xE5\xF2\xE8\xF7\xE5\xF1\xEA\xE8\xE9 \xF1\xEB\xEE\xE9\r\n"
        "FCrossStyle=Symbol (49, 0, 12)\r\n"
        "FNumberStyle=Symbol (31, 0, 8)\r\n"
        "FLabelStyle=Font (\"Arial CYR\",0,9,0)\r\n"
        "FGridBegX=0\r\n"
        "FGridBegY=0\r\n"
        "FGridStep=1\r\n"
        "FGridScaleEffect=0\r\n"
        "FGridScaleMin=0\r\n"
        "FGridScaleMax=0\r\n"
        "FGridLabel=1\r\n"
        "FGridLabelMode=0\r\n"
        "FXYLRound=2\r\n"
        "FDegrees=0\r\n"
        "FSec=0\r\n"
        "FCoordSystem=0\r\n"
        "FWidthKoeff=1\r\n"
        "FHeightKoeff=1\r\n"
        "Method=0\r\n"
        "LeftAngles=1\r\n"
        "BaseLineX1=0\r\n"
        "BaseLineY1=0\r\n"
        "BaseLineX2=0\r\n"
        "BaseLineY2=0\r\n"
        "FLabelPrefix=\r\n"
        "FLabelPostfix=\r\n"
        "FAutoUpdate=0\r\n"
        "\r\n"
        "[Settings]\r\n"
        "NumberPoints=1\r\n"
        "Arrows=0\r\n"
        "CheckPoint=1\r\n"
        "AllowOverlap=1\r\n"
        "FcbForAll=0\r\n"
        "FShowAreaOrLength=1\r\n"
        "FIntelliLabeling=1\r\n"
        "FcbThroughNumbering=0\r\n"
        "FcbExcludeAdjacent=0\r\n"
        "FThroughMethod=0\r\n"
        "FFirstNumber=1\r\n"
        "FcbQLPanelVisible=1\r\n"
        "FcbQLStatusVisible=1\r\n"
        "FcbQLAutoFind=1\r\n"
        "FcbNumShowCoords=0\r\n"
        "CheckBoxPointTable=0\r\n"
        "EditPointTable=\r\n"
        "EditPointNameCol=\r\n"
        "EditPointXCol=\r\n"
        "EditPointYCol=\r\n"
        "rbPointInObject=1\r\n"
        "\r\n"
        "[Reference]\r\n"
        "FRefTable=" +
        QFile::encodeName(DefaultRefTable()) +
        "\r\n"
        "FRefMethod=1\r\n"
        "FRefSecurity=1\r\n";
    EXPECT_EQ(ReadBytes(Local() + QStringLiteral("terravox.ini")), expected);
}

TEST_F(SettingsFileTest, FileRoundTripsAcrossDecimalSeparatorsByteForByte) {
    // Picks values that are easy to damage: inner quotes, a text wholly in quotes, blanks at both
    // ends, Cyrillic and №, a negative number with a fraction, fifteen decimals and a number small
    // enough for an exponent. A reader that trims blanks or strips quotes gives back a different
    // text unless the writer protects it.
    TOptionsSettings s;
    s.FShowSplash = false;
    s.FAlpaBlendValue = 128;
    s.FGridLayer = QStringLiteral("Сетка \"1\"");
    s.FLabelStyle = QStringLiteral("'quoted'");
    s.FGridBegX = -1234567.891;
    s.FGridStep = 0.5;
    s.FWidthKoeff = 0.123456789012345;
    s.FBaseLineY2 = 1e-7;
    s.FXYLRound = 10;
    s.FLabelPrefix = QStringLiteral("  № ");
    s.FEditPointTable = QStringLiteral("Точки");
    s.FPointInObject = false;
    s.FRefTable = QStringLiteral("/opt/справочник.tab");
    s.FRefSecurity = 3;
    const QString path = Local() + QStringLiteral("terravox.ini");
    // Each pass writes under one separator and reads under the other, as when the locale changes
    // between two runs. The file must not depend on either.
    for (auto [writeSep, readSep] : {std::pair('.', ','), std::pair(',', '.')}) {
        // Without this the second pass would save over the first pass's file, and equal settings
        // leave a file untouched, so nothing would be written under the second separator.
        QFile::remove(path);
        SetLocaleDecimalSeparator(QLatin1Char(writeSep));
        SaveSettings(s);
        const QByteArray saved = ReadBytes(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A date far in the past makes any rewrite visible. A rewrite within the clock's
        // resolution could otherwise leave the same time stamp.
        const QDateTime old(QDate(2001, 2, 3), QTime(4, 5, 6));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
        f.close();

        SetLocaleDecimalSeparator(QLatin1Char(readSep));
        const TOptionsSettings t = Load();
        EXPECT_EQ(t.FGridBegX, s.FGridBegX) << writeSep;
        EXPECT_EQ(t.FGridStep, s.FGridStep) << writeSep;
        EXPECT_EQ(t.FWidthKoeff, s.FWidthKoeff) << writeSep;
        EXPECT_EQ(t.FBaseLineY2, s.FBaseLineY2) << writeSep;
        EXPECT_EQ(t.FGridLayer, s.FGridLayer) << writeSep;
        // Compared with s.FGridLayer because s was filled by hand, and only a load brings
        // FOldGridLayer into line with the layer.
        EXPECT_EQ(t.FOldGridLayer, s.FGridLayer) << writeSep;
        EXPECT_EQ(t.FLabelStyle, s.FLabelStyle) << writeSep;
        EXPECT_EQ(t.FLabelPrefix, s.FLabelPrefix) << writeSep;

        // Every field is in the file: equal bytes mean equal settings.
        SaveSettings(t);
        EXPECT_EQ(ReadBytes(path), saved) << writeSep;
        EXPECT_EQ(QFileInfo(path).lastModified(), old)
            << writeSep << ": unchanged settings leave the file alone";
    }
}

// Both places hold the file with different values, 100 in common and 200 in local, so the value
// loaded tells which was read. After saving 50 the common file has it and the local one keeps its
// exact bytes.
TEST_F(SettingsFileTest, CommonFileWinsForReadingAndWriting) {
    WriteBytes(Common() + QStringLiteral("terravox.ini"), "[Parameters]\r\nFAlpaBlendValue=100\r\n");
    const QByteArray local = "[Parameters]\r\nFAlpaBlendValue=200\r\n";
    WriteBytes(Local() + QStringLiteral("terravox.ini"), local);
    TOptionsSettings s = Load();
    EXPECT_EQ(s.FAlpaBlendValue, 100);
    s.FAlpaBlendValue = 50;
    SaveSettings(s);
    // Read with a default of 0, so a key lost in saving shows as 0 and cannot pass for 50.
    EXPECT_EQ(TIniFile(Common() + QStringLiteral("terravox.ini"))
                  .ReadInteger(QStringLiteral("Parameters"), QStringLiteral("FAlpaBlendValue"), 0),
              50);
    EXPECT_EQ(ReadBytes(Local() + QStringLiteral("terravox.ini")), local);
}

TEST_F(SettingsFileTest, EmptyStylesAreEvaluatedAndBadValuesGiveDefaults) {
    // Packs the reader's tolerances into one file: section and key names in another case, bare \n
    // line ends, and three spellings of an empty style, namely nothing, blanks and a pair of
    // quotes. The layer name is in Windows-1251 bytes.
    WriteBytes(Local() + QStringLiteral("terravox.ini"), "[parameters]\n"
                                                         "FCrossStyle=\n"
                                                         "fnumberstyle=  \n"
                                                         "FLabelStyle=\"\"\n"
                                                         "FAlpaBlend=2\n"
                                                         "FShowSplash=abc\n"
                                                         "FScreenSnap=0\n"
                                                         "FAlpaBlendValue=12.5\n"
                                                         "FGridStep=abc\n"
                                                         "FWidthKoeff=0,5\n"
                                                         "FGridLayer=\xCC\xEE\xE9 \xF1\xEB\xEE\xE9\n"
                                                         "[Reference]\n"
                                                         "FRefMethod=2\n");
    QStringList evaluated;
    const TOptionsSettings s = Load(&evaluated);
    // One request per empty style, in the order cross, number, label. The two symbol styles are
    // asked for separately, not answered from one evaluation.
    EXPECT_EQ(evaluated, QStringList({"CurrentSymbol()", "CurrentSymbol()", "CurrentFont()"}));
    EXPECT_EQ(s.FCrossStyle, QStringLiteral("Symbol (35,255,10)"));
    EXPECT_EQ(s.FNumberStyle, QStringLiteral("Symbol (35,255,10)"));
    EXPECT_EQ(s.FLabelStyle, QStringLiteral("Font (\"Courier\",0,8,0)"));
    // Any non-zero whole number counts as true, so 2 does. The text abc is no number, and
    // FShowSplash keeps its default of true.
    EXPECT_TRUE(s.FAlpaBlend);
    EXPECT_TRUE(s.FShowSplash);
    EXPECT_FALSE(s.FScreenSnap);
    // 12.5 is not a whole number, so it is dropped for the default 255 and not cut to 12.
    EXPECT_EQ(s.FAlpaBlendValue, 255);
    EXPECT_EQ(s.FGridStep, 1.0);
    // A comma is read as a decimal sign even though this test sets no separator.
    EXPECT_EQ(s.FWidthKoeff, 0.5);
    EXPECT_EQ(s.FGridLayer, QStringLiteral("Мой слой"));
    EXPECT_EQ(s.FOldGridLayer, QStringLiteral("Мой слой"));
    EXPECT_EQ(s.FRefMethod, 2);
    EXPECT_EQ(s.FRefTable, DefaultRefTable());

    // Missing style keys keep their defaults without asking the GIS.
    WriteBytes(Local() + QStringLiteral("terravox.ini"), "[Parameters]\nFShowGrid=1\n");
    // The list still holds the three requests of the first load, which would fail the check below.
    evaluated.clear();
    const TOptionsSettings d = Load(&evaluated);
    EXPECT_TRUE(evaluated.isEmpty());
    EXPECT_EQ(d.FCrossStyle, QStringLiteral("Symbol (49, 0, 12)"));
    EXPECT_EQ(d.FLabelStyle, QStringLiteral("Font (\"Arial CYR\",0,9,0)"));
}

// Values out of range are replaced by the default, not moved to the nearest bound: 11 gives 2, not
// 10, and -1 gives 2, not 0. Both bounds themselves are accepted.
TEST_F(SettingsFileTest, DecimalsOutsideZeroToTenReadAsTwo) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"-1", 2}, {"0", 0}, {"10", 10}, {"11", 2}, {"x", 2}};
    for (const Case& c : cases) {
        WriteBytes(Local() + QStringLiteral("terravox.ini"),
                   QByteArray("[Parameters]\nFXYLRound=") + c.text + "\n");
        EXPECT_EQ(Load().FXYLRound, c.expected) << c.text;
    }
}

TEST_F(SettingsFileTest, WindowPlacementKeepsItsOwnSection) {
    // Non-zero defaults with Open true, so that values coming from the defaults can be told from
    // those stored later.
    const TWindowPlacement defaults{10, 20, 300, 200, true};
    const TWindowPlacement none =
        ReadWindowPlacement(QStringLiteral("FormMP"), QStringLiteral("FormMPOpen"), defaults);
    EXPECT_EQ(none.Left, 10);
    EXPECT_EQ(none.ClientHeight, 200);
    EXPECT_TRUE(none.Open);

    // A negative position is legal, since a window may lie partly off the screen, and must come
    // back with its sign.
    WriteWindowPlacement(QStringLiteral("FormMP"), QStringLiteral("FormMPOpen"), {-5, 7, 640, 480, false});
    // An empty name for the open flag means the window does not keep one. Open is true here, yet
    // the section listed below has only the four geometry keys.
    WriteWindowPlacement(QStringLiteral("GetReportDirDlg"), QString(), {1, 2, 3, 4, true});
    // The section is asked for in lower case and must still be found; otherwise the defaults would
    // come back.
    const TWindowPlacement p =
        ReadWindowPlacement(QStringLiteral("formmp"), QStringLiteral("FormMPOpen"), defaults);
    EXPECT_EQ(p.Left, -5);
    EXPECT_EQ(p.Top, 7);
    EXPECT_EQ(p.ClientWidth, 640);
    EXPECT_EQ(p.ClientHeight, 480);
    EXPECT_FALSE(p.Open);
    EXPECT_EQ(TIniFile(SettingsFilePath()).ReadSection(QStringLiteral("GetReportDirDlg")),
              QStringList({"Left", "Top", "ClientWidth", "ClientHeight"}));
}

// An opacity that would hide every window never comes out of the file: a damaged value gives
// full opacity, a faint one the least visible.
TEST_F(SettingsFileTest, OpacityReadsWithinTheVisibleRange) {
    // Separates damaged from faint: 0 and 50 lie within 0 to 255 and are raised to 51, while -7,
    // 256 and x give 255. So -7 does not become 51, although that is the nearer bound.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"-7", 255},  {"0", 51},    {"50", 51},   {"51", 51},
                 {"200", 200}, {"255", 255}, {"256", 255}, {"x", 255}};
    for (const Case& c : cases) {
        WriteBytes(Local() + QStringLiteral("terravox.ini"),
                   QByteArray("[Parameters]\nFAlpaBlendValue=") + c.text + "\n");
        EXPECT_EQ(Load().FAlpaBlendValue, c.expected) << c.text;
    }
}

// A file that cannot be replaced raises, and what was there stays.
TEST_F(SettingsFileTest, FailedWriteRaisesAndLeavesNothingHalfWritten) {
    const QString path = SettingsFilePath();
    // A directory at that path can be neither opened for writing nor replaced by a file, so the
    // save fails even for a user whom permissions would not stop.
    ASSERT_TRUE(QDir().mkpath(path)); // a folder where the file should be
    TOptionsSettings s;
    s.FShowSplash = false;
    EXPECT_THROW(SaveSettings(s), EInOutError);
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The directory must also stay empty, so a failed save has put no partial file inside it.
    EXPECT_TRUE(QDir(path).isEmpty());
}

// The rectangles are client areas, and the title bar lies above them, so a client top of 20 is the
// highest that shows a 20 pixel title bar.
TEST(KeepTitleBarOnScreen, MovesOnlyWindowsWhoseTitleBarCannotBeReached) {
    const QList<QRect> oneScreen = {QRect(0, 0, 1280, 1024)};
    // A second screen to the right, lower and shorter.
    const QList<QRect> twoScreens = {QRect(0, 0, 1280, 1024), QRect(1280, 200, 800, 600)};
    // Worked cases: top 5 puts the title bar at -15, so the top becomes 20. Left -20 leaves 52 of
    // 72 pixels in view and stays; -60 leaves 12 and moves to 0. On the right 1270 moves to 1280 -
    // 72 = 1208, and below, 2000 moves to 1024 - 572 = 452. A window taller than the screen keeps
    // its title bar in view and runs off the bottom. With no screens the rectangle is returned
    // unchanged.
    struct Case {
        const char* name;
        QList<QRect> areas;
        QRect client;
        QRect expected;
    } cases[] = {
        {"well inside", oneScreen, {100, 85, 72, 572}, {100, 85, 72, 572}},
        {"title bar just fits", oneScreen, {100, 20, 72, 572}, {100, 20, 72, 572}},
        {"title bar above the screen", oneScreen, {100, 5, 72, 572}, {100, 20, 72, 572}},
        {"far above", oneScreen, {100, -300, 72, 572}, {100, 20, 72, 572}},
        {"left of the screen", oneScreen, {-500, 300, 72, 572}, {0, 300, 72, 572}},
        {"partly left, enough to grab", oneScreen, {-20, 300, 72, 572}, {-20, 300, 72, 572}},
        {"partly left, too little to grab", oneScreen, {-60, 300, 72, 572}, {0, 300, 72, 572}},
        {"partly right, too little to grab", oneScreen, {1270, 300, 72, 572}, {1208, 300, 72, 572}},
        {"below the screen", oneScreen, {100, 2000, 72, 572}, {100, 452, 72, 572}},
        {"taller than the screen", oneScreen, {100, 1500, 72, 1200}, {100, 20, 72, 1200}},
        {"on the second screen", twoScreens, {1500, 400, 200, 100}, {1500, 400, 200, 100}},
        {"above the second screen", twoScreens, {1500, 190, 200, 100}, {1500, 220, 200, 100}},
        {"screen gone", {QRect(0, 0, 1280, 1024)}, {1500, 400, 200, 100}, {1080, 400, 200, 100}},
        {"no screen at all", {}, {-900, -900, 10, 10}, {-900, -900, 10, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepTitleBarOnScreen(c.client, c.areas, 20), c.expected) << c.name;
}

// Placing a window by its client area and reading the client area back is the same measure,
// whatever the frame: run after run the window stays where it was, also when the window manager
// draws a title bar of 20 pixels and borders of 4. The frame-relative reading it replaced moved
// the window up by the title bar's height at every run.
TEST_F(SettingsFileTest, PlacementIsStableOverManyRunsUnderAFrame) {
    const QList<QRect> areas = {QRect(0, 0, 1280, 1024)};
    const int title = 20, border = 4;
    // What the window manager does with a client area it is asked for: it keeps it, and puts the
    // frame around it.
    const auto frameOf = [&](const QRect& Client) {
        // For the stored client top of 85 the frame begins at 85 - 20 - 4 = 61.
        return Client.adjusted(-border, -title - border, border, border);
    };
    WriteWindowPlacement(QStringLiteral("ButtonsForm"), QString(), {100, 85, 72, 572, false});
    QList<int> tops;
    for (int run = 0; run < 5; ++run) {
        const TWindowPlacement p = ReadWindowPlacement(QStringLiteral("ButtonsForm"), QString(), {});
        const QRect client =
            KeepTitleBarOnScreen(QRect(p.Left, p.Top, p.ClientWidth, p.ClientHeight), areas, title);
        EXPECT_GE(frameOf(client).top(), 0) << "run " << run << ": the title bar is on the screen";
        // Stores what was just placed, so the next run starts from it and any shift adds up from
        // run to run.
        WriteWindowPlacement(QStringLiteral("ButtonsForm"), QString(),
                             {client.x(), client.y(), client.width(), client.height(), false});
        tops << client.y();
    }
    // A loss of 20 pixels a run would give 85, 65, 45, 25 and then 20, where the clamp stops it.
    EXPECT_EQ(tops, QList<int>({85, 85, 85, 85, 85}));
}

} // namespace
