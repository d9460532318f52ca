/*
 * Checks the text helpers and the global channel objects through which the program talks to the
 * GIS. The text tests compare helper results with tables of expected strings, and one sends quoted
 * values through a GisSession engine and reads them back. The channel tests point MapInfoApp,
 * MBApp and MBVars at a recording fake or an engine through ChannelBinding, call the helper, then
 * compare the transcript or the state of the tables. These globals and GisChannel are shared by
 * the whole process, so each binding has to end with its test.
 */
#include "gislink/MapInfoChannel.h"
#include "core/Globals.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/gislink/QStringPrint.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>

namespace {

// Binds the channel globals for one test and leaves them unset afterwards.
class ChannelBinding {
public:
    // MBVars is taken from Program, so a null Program unsets both, while the GIS itself can still
    // be bound. Declare the binding after the objects passed in: it is then destroyed first and
    // clears the globals while they still exist.
    ChannelBinding(IGisApplication* Gis, IMapBasicApplication* Program) {
        MapInfoApp = Gis;
        MBApp = Program;
        MBVars = Program ? &Program->MBGlobals() : nullptr;
    }
    // Also clears the two GisChannel fields, which the constructor does not set: a test may have
    // pointed HostWindow at a local object. As a destructor it runs as well when a failed ASSERT
    // leaves the test early.
    ~ChannelBinding() {
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        GisChannel.HostWindow = nullptr;
        GisChannel.SuppressSelChange = false;
    }
};

// Passes calls through to another GIS and notes GisChannel.SuppressSelChange at every statement.
class SuppressionSpy final : public IGisApplication {
public:
    explicit SuppressionSpy(IGisApplication& Inner) : FInner(Inner) {}
    void Do(const QString& statement) override {
        // Noted before the call is passed on, so a statement that the inner GIS refuses with an
        // exception is still recorded.
        suppressedAtDo.push_back(GisChannel.SuppressSelChange);
        FInner.Do(statement);
    }
    QString Eval(const QString& expression) override { return FInner.Eval(expression); }
    // Passed on without noting the flag: statements sent this way do not show in suppressedAtDo.
    void RunCommand(const QString& statements) override { FInner.RunCommand(statements); }
    void RunMenuCommand(int id) override { FInner.RunMenuCommand(id); }
    void SetCallback(IStatusCallback* callback) override { FInner.SetCallback(callback); }
    int MBApplicationCount() override { return FInner.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int position) override { return FInner.MBApplication(position); }
    QString Version() override { return FInner.Version(); }

    // One entry for each Do, in order of the calls, so its size also tells how many statements
    // went through the spy.
    std::vector<bool> suppressedAtDo;

private:
    // Not owned; the wrapped GIS must outlive the spy.
    IGisApplication& FInner;
};

} // namespace

// --- Text

TEST(MapInfoChannelText, ExponentTextHas23CharactersAndAPoint) {
    // The 23 characters are a minus or a space, one digit, the point, 14 decimals, E, the
    // exponent's sign and four exponent digits: 1 + 1 + 1 + 14 + 1 + 1 + 4. So 1234.5, which is
    // 1.2345 times 10 to the power 3, ends in E+0003. Negative zero gets the space, like zero.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1234.5, " 1.23450000000000E+0003"},
        {0.0, " 0.00000000000000E+0000"},
        {-0.0, " 0.00000000000000E+0000"},
        {-0.001, "-1.00000000000000E-0003"},
        {10000000.1, " 1.00000001000000E+0007"},
        {6543210.987654, " 6.54321098765400E+0006"},
        {9.9999999999999999, " 1.00000000000000E+0001"}, // rounding carries into the exponent
        {1e-300, " 1.00000000000000E-0300"},
        {-5e-324, "-4.94065645841247E-0324"}, // the smallest subnormal: the longest exponent
        // Rounded up, the largest doubles would read back as infinity: their last digit is cut.
        {-1.7976931348623157e308, "-1.79769313486231E+0308"},
        {1.7976931348623157e308, " 1.79769313486231E+0308"},
        {1.79769313486231e308, " 1.79769313486231E+0308"},
        {1.7976931348623e308, " 1.79769313486230E+0308"},
    };
    // Both the program's own decimal separator and the C locale are turned to a comma, so text
    // that followed either of them would differ from the expected point.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8"); // where installed; the text must not follow it
    for (const auto& c : cases) {
        // The checks in this loop are EXPECT, not ASSERT: a failed case must not leave the
        // function before the locale and the separator are put back below.
        const QString text = ExponentText(c.value);
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.value;
        EXPECT_EQ(text.size(), 23);
        EXPECT_TRUE(std::isfinite(text.trimmed().toDouble())) << c.value;
    }
    std::setlocale(LC_NUMERIC, numeric.c_str());
    SetLocaleDecimalSeparator(QChar());
    // Neither value can be written as digits with an exponent, so the helper has to raise instead
    // of returning some text.
    EXPECT_THROW(ExponentText(std::numeric_limits<double>::quiet_NaN()), EMathError);
    EXPECT_THROW(ExponentText(-std::numeric_limits<double>::infinity()), EMathError);
}

TEST(MapInfoChannelText, StringLiteralsDoubleQuotesAndKeepLinesTogether) {
    // A quote inside the value is doubled, so a lone quote becomes four: two delimiters around the
    // doubled one. Line breaks leave the literal and are joined on as Chr$ calls; for CR LF an
    // empty literal stands between the two calls. The finished expression therefore holds no raw
    // line break.
    const struct {
        const char* value;
        const char* literal;
    } cases[] = {
        {"", "\"\""},
        {"Parcels", "\"Parcels\""},
        {"ООО \"Ромашка\"", "\"ООО \"\"Ромашка\"\"\""},
        {"\"", "\"\"\"\""},
        {"a\r\nb", "\"a\" + Chr$(13) + \"\" + Chr$(10) + \"b\""},
        {"a\nb", "\"a\" + Chr$(10) + \"b\""},
        {"a\rb", "\"a\" + Chr$(13) + \"b\""},
        {"Участки_77_01", "\"Участки_77_01\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MBString(QString::fromUtf8(c.value)), QString::fromUtf8(c.literal)) << c.value;
}

TEST(MapInfoChannelText, NamesPassOnlyWhenTheGisReadsThemAsOneName) {
    // Accepted names come back unchanged, Cyrillic letters, a leading underscore and a leading
    // tilde included.
    for (const char* good : {"Parcels", "Участки_2024", "_x", "~tempsel1", "COL3", "Obj"})
        EXPECT_EQ(MBName(QString::fromUtf8(good)), QString::fromUtf8(good)) << good;
    // The third name would close a call's bracket and carry on the expression if it were pasted
    // into a statement. A digit is refused only as the first character, as COL3 above shows, and a
    // tilde is refused at the end though it may lead.
    for (const char* bad : {"", "Two words", "T, 4) + (1", "a\"b", "1abc", "a.b", "a-b", "Table$", "x~"}) {
        // Written out instead of EXPECT_THROW so that the message can be checked too; the failure
        // line is reached only when nothing was thrown.
        try {
            MBName(QString::fromUtf8(bad));
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const EMBNameError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Недопустимое имя")))
                << e.Message().toStdString();
        }
    }
}

// A table's name in a statement is replaced where the GIS reads it as that name: whole, in any
// letter case, outside string literals; a longer name it begins or ends is another table.
TEST(MapInfoChannelText, ATableNameIsReplacedOnlyWhereTheGisReadsIt) {
    // A point ends a name, so Kv.A becomes T_1.A, while digits, underscores, a tilde and Cyrillic
    // letters continue it, so Kv2 and УчасткиА stay. A doubled quote does not end a literal: the
    // Kv between such quotes is still text. An empty old name changes nothing.
    const struct {
        const char* statement;
        const char* old;
        const char* result; // with the old name replaced by "T_1"
    } cases[] = {
        {"Select * From Kv Where Kv.A > 0 Into Sel", "Kv", "Select * From T_1 Where T_1.A > 0 Into Sel"},
        {"Select * From KV, kv", "Kv", "Select * From T_1, T_1"},
        {"Kv", "Kv", "T_1"},
        {"Select * From Kv2, Kv_a, aKv, a_Kv, ~Kv", "Kv", "Select * From Kv2, Kv_a, aKv, a_Kv, ~Kv"},
        {"Select * From Участки Where Участки.Площадь > 0", "Участки", "Select * From T_1 Where T_1.Площадь > 0"},
        {"Select * From Участки2, УчасткиА", "Участки", "Select * From Участки2, УчасткиА"},
        {"Note \"Kv\" + Kv.Name", "Kv", "Note \"Kv\" + T_1.Name"},
        {"Note \"a \"\"Kv\"\" b\" + Kv.Name", "Kv", "Note \"a \"\"Kv\"\" b\" + T_1.Name"},
        {"Select * From Kv", "", "Select * From Kv"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceTableName(QString::fromUtf8(c.statement), QString::fromUtf8(c.old), QStringLiteral("T_1")),
                  QString::fromUtf8(c.result))
            << c.statement;
}

TEST(MapInfoChannelText, IntegerAnswersAreStrictRealAnswersTakeEitherSeparator) {
    EXPECT_EQ(StrToIntStrict(QStringLiteral("3")), 3);
    EXPECT_EQ(StrToIntStrict(QStringLiteral("-1")), -1);
    EXPECT_EQ(StrToIntStrict(QStringLiteral("+7")), 7);
    // The whole text has to be an integer: blanks around it, a fraction of zero and an exponent
    // are all refused. 2147483648 is one more than a 32-bit int can hold, and the last entry is a
    // digit outside ASCII.
    for (const char* bad : {"", " 3", "3 ", "3.0", "2.5", "1e3", "T", "0x10", "2147483648", "-", "٣"}) {
        try {
            StrToIntStrict(QString::fromUtf8(bad));
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("не является допустимым целым числом")));
        }
    }
    EXPECT_EQ(MBStrToFloat(QStringLiteral("12.5")), 12.5);
    EXPECT_EQ(MBStrToFloat(QStringLiteral("12,5")), 12.5);
    EXPECT_EQ(MBStrToFloat(QStringLiteral("100.")), 100.0);
    // A lone point and an empty answer both count as zero, whereas text that is not a number still
    // raises.
    EXPECT_EQ(MBStrToFloat(QStringLiteral(".")), 0.0);
    EXPECT_EQ(MBStrToFloat(QString()), 0.0);
    EXPECT_THROW(MBStrToFloat(QStringLiteral("abc")), EConvertError);
}

// Values and paths with quotes and line breaks, written by statements and read back.
TEST(MapInfoChannelText, QuotedValuesAndPathsSurviveTheEngine) {
    GisSession gis;
    // The last value begins with a quote followed by what looks like a clause. If that quote were
    // not doubled it would close the literal, and the rest would be read as part of the statement.
    const QString values[] = {
        QStringLiteral("ООО \"Ромашка\""),
        QStringLiteral("\""),
        QStringLiteral("строка 1\r\nстрока 2"),
        QStringLiteral("\" Where RowID = 1"),
    };
    gis.Do(QStringLiteral("Create Table Firms (Name Char(100))"));
    for (const QString& v : values)
        gis.Do(QStringLiteral("Insert Into Firms (Name) Values (") + MBString(v) + QLatin1Char(')'));
    // Rows are numbered from 1 in the order of insertion, so values[i] is in row i + 1. The bound
    // is the length of the array above; change both together.
    for (int i = 0; i < 4; ++i) {
        gis.Do(QStringLiteral("Fetch Rec %1 From Firms").arg(i + 1));
        EXPECT_EQ(gis.Eval(QStringLiteral("Firms.Name")), values[i]);
        // Here the literal is used in an expression, and the engine itself compares it with the
        // stored value.
        EXPECT_EQ(gis.Eval(QStringLiteral("Firms.Name = ") + MBString(values[i])), QStringLiteral("T"));
    }
    // The same through a command of several lines.
    gis.RunCommand(QStringLiteral("Insert Into Firms (Name) Values (") + MBString(values[2]) +
                   QStringLiteral(")\nFetch Last From Firms"));
    // In that command the plain newline parts two statements, while the CR and LF of the value
    // travel as Chr$ calls. A raw break inside the value would have cut the Insert in two.
    EXPECT_EQ(gis.Eval(QStringLiteral("Firms.Name")), values[2]);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The quotes are part of the file name itself, so the test needs a file system that allows
    // them.
    const QString path = dir.filePath(QStringLiteral("ООО \"Ромашка\".tab"));
    gis.Do(QStringLiteral("Create Table Owners (Name Char(100)) File ") + MBString(path) +
           QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\""));
    gis.Do(QStringLiteral("Insert Into Owners (Name) Values (") + MBString(values[0]) + QLatin1Char(')'));
    // The row has to be committed before the table is closed; opened again under another name, the
    // table then has to get it from the file.
    gis.Do(QStringLiteral("Commit Table Owners"));
    gis.Do(QStringLiteral("Close Table Owners"));
    ASSERT_TRUE(QFileInfo::exists(path));
    gis.Do(QStringLiteral("Open Table ") + MBString(path) + QStringLiteral(" As Owners2"));
    // Compared with the plain path: the doubled quotes belong to the literal only and must not
    // remain in the name the engine keeps.
    EXPECT_EQ(gis.Eval(QStringLiteral("TableInfo(Owners2, 19)")), path);
    gis.Do(QStringLiteral("Fetch First From Owners2"));
    EXPECT_EQ(gis.Eval(QStringLiteral("Owners2.Name")), values[0]);
}

// --- Channel objects

TEST(MapInfoChannel, UnsetChannelObjectsRaiseInsteadOfCrashing) {
    ChannelBinding unbound(nullptr, nullptr);
    // An unset object can be tested like a pointer, so code can ask before it calls.
    EXPECT_FALSE(MapInfoApp);
    EXPECT_TRUE(MapInfoApp == nullptr);
    // Each of the three objects raises at the call itself, with nothing behind it; callers can
    // handle this as EGisGone, the same exception as for a GIS that went away.
    EXPECT_THROW(MapInfoApp->Do(QStringLiteral("Close All")), EGisGone);
    EXPECT_THROW(MBApp->SendVerb(MBVerb::End), EGisGone);
    EXPECT_THROW(MBVars->GetGlobal(MBGlobal::ActiveWindow), EGisGone);
    try {
        MapInfoApp->Eval(QStringLiteral("NumTables()"));
        ADD_FAILURE() << "no exception";
    } catch (const EGisGone& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Нет связи с ГИС MapInfo."));
    }
}

TEST(MapInfoChannel, MapBasicReachableAnswersWithoutRaising) {
    GisRecordingFake fake;
    {
        // The GIS is bound here but the program is not. The answer is false without any question
        // asked, which is why the transcript below has no entry for this step.
        ChannelBinding unbound(&fake, nullptr);
        EXPECT_FALSE(MapBasicReachable());
    }
    ChannelBinding bound(&fake, &fake.Program());
    fake.SetGlobalValue(MBGlobal::ActiveWindow, QStringLiteral("0"));
    EXPECT_TRUE(MapBasicReachable());
    fake.SetProgramRunning(false); // the program ended
    EXPECT_FALSE(MapBasicReachable());
    // The program is set running again first, so the next false answer comes from the loss of the
    // GIS alone.
    fake.SetProgramRunning(true);
    fake.Gone();
    EXPECT_FALSE(MapBasicReachable());
    fake.ExpectTranscript(
        {"Get: ActiveWindow -> 0", "Get: ActiveWindow -> [gone]", "Get: ActiveWindow -> [gone]"});
}

TEST(MapInfoChannel, RemoveCosmeticRowDeletesOnlyFromTheWindowItWasDrawnIn) {
    // A row is given as its window and its RowID. RowID 0 means that nothing was drawn, and the
    // GIS is not asked at all. ActiveWindow 0 stops the removal after that one question. Otherwise
    // the open windows, 5 and 7, are listed: window 7 is found and its row 12 deleted, while
    // window 9 is missing and no statement is sent.
    const struct {
        const char* name;
        TCosmeticRow row;
        const char* activeWindow;
        QStringList transcript;
    } cases[] = {
        {"no row", {7, 0}, "1", {}},
        {"browser in front", {7, 12}, "0", {"Get: ActiveWindow -> 0"}},
        {"window still open",
         {7, 12},
         "1",
         {"Get: ActiveWindow -> 1", "Eval: NumWindows() -> 2", "Eval: WindowID(1) -> 5",
          "Eval: WindowID(2) -> 7", "Do: Delete From WindowInfo(7,10) Where RowID = 12"}},
        {"window closed",
         {9, 12},
         "1",
         {"Get: ActiveWindow -> 1", "Eval: NumWindows() -> 2", "Eval: WindowID(1) -> 5",
          "Eval: WindowID(2) -> 7"}},
    };
    for (const auto& c : cases) {
        GisRecordingFake fake;
        ChannelBinding bound(&fake, &fake.Program());
        fake.SetGlobalValue(MBGlobal::ActiveWindow, QString::fromLatin1(c.activeWindow));
        fake.AnswerEval(QStringLiteral("NumWindows()"), QStringLiteral("2"));
        fake.AnswerEval(QStringLiteral("WindowID(1)"), QStringLiteral("5"));
        fake.AnswerEval(QStringLiteral("WindowID(2)"), QStringLiteral("7"));
        // A copy, because the call clears the row it is given and the original is needed for the
        // checks after it.
        TCosmeticRow row = c.row;
        RemoveCosmeticRow(row);
        EXPECT_EQ(row.RowID, 0) << c.name;
        // A row with a RowID loses its window as well, even when nothing was deleted. With RowID 0
        // the call returns without touching the structure, so window 7 stays in the first case.
        EXPECT_EQ(row.WindowID, c.row.RowID ? 0 : c.row.WindowID) << c.name;
        EXPECT_FALSE(GisChannel.SuppressSelChange) << c.name;
        SCOPED_TRACE(c.name);
        fake.ExpectTranscript(c.transcript);
    }
}

TEST(MapInfoChannel, RemoveCosmeticRowForgetsTheRowWhenTheDeleteFails) {
    GisRecordingFake fake;
    SuppressionSpy spy(fake);
    // Statements go through the spy to the fake, while the globals are read from the fake's
    // program directly.
    ChannelBinding bound(&spy, &fake.Program());
    fake.SetGlobalValue(MBGlobal::ActiveWindow, QStringLiteral("1"));
    fake.AnswerEval(QStringLiteral("NumWindows()"), QStringLiteral("1"));
    fake.AnswerEval(QStringLiteral("WindowID(1)"), QStringLiteral("3"));
    fake.RefuseDo(QStringLiteral("Delete From WindowInfo(3,10) Where RowID = 4"), QStringLiteral("Ошибка"));
    TCosmeticRow row{3, 4};
    EXPECT_THROW(RemoveCosmeticRow(row), EGisRefused);
    // The row is forgotten although the delete failed; with RowID 0 a further call does nothing,
    // so the refused statement is not repeated.
    EXPECT_EQ(row.RowID, 0);
    // The flag was up while the statement ran and is down again after the exception. If it stayed
    // up, it would outlast the failed call.
    EXPECT_EQ(spy.suppressedAtDo, std::vector<bool>{true});
    EXPECT_FALSE(GisChannel.SuppressSelChange);
}

// Two maps, each with a cosmetic row 1: the row drawn in the first map goes, even with the second
// map in front; the second map's row stays.
TEST(MapInfoChannel, RemoveCosmeticRowLeavesTheOtherMapsRowsInTheEngine) {
    GisSession engine;
    // The setup below talks to the engine directly and only RemoveCosmeticRow goes through the
    // spy, so the spy's list holds just the statements of the removal.
    SuppressionSpy gis(engine);
    GisCompanionProgram& program = engine.AddProgram(QStringLiteral("terravox.mbx"));
    // With 0 here the removal would stop before it looked for the window.
    program.DeclareGlobal(MBGlobal::ActiveWindow, QStringLiteral("1"));
    ChannelBinding bound(&gis, &program);

    engine.Do(QStringLiteral("Create Table Parcels (Name Char(20))"));
    engine.Do(
        QStringLiteral("Create Map For Parcels CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    engine.Do(QStringLiteral("Map From Parcels"));
    const int first = engine.Eval(QStringLiteral("FrontWindow()")).toInt();
    engine.Do(QStringLiteral("Insert Into ") + CosmeticLayerOf(first) +
              QStringLiteral(" (Obj) Values (CreatePoint(1, 1))"));
    TCosmeticRow drawn{first, 1};
    engine.Do(QStringLiteral("Map From Parcels"));
    const int second = engine.Eval(QStringLiteral("FrontWindow()")).toInt();
    ASSERT_NE(first, second);
    engine.Do(QStringLiteral("Insert Into ") + CosmeticLayerOf(second) +
              QStringLiteral(" (Obj) Values (CreatePoint(2, 2))"));
    // The names of the two cosmetic tables are asked for while both windows are open; the first
    // window is closed later in the test.
    const QString firstLayer = engine.Eval(QStringLiteral("WindowInfo(%1, 10)").arg(first));
    const QString secondLayer = engine.Eval(QStringLiteral("WindowInfo(%1, 10)").arg(second));

    RemoveCosmeticRow(drawn);
    EXPECT_EQ(drawn.RowID, 0);
    // A deleted row keeps its number and is only marked, so row 1 can still be asked about in both
    // tables.
    EXPECT_TRUE(engine.FindTable(firstLayer)->IsDeleted(1));
    EXPECT_FALSE(engine.FindTable(secondLayer)->IsDeleted(1));
    EXPECT_EQ(gis.suppressedAtDo, std::vector<bool>{true});

    // The drawing's map is closed: nothing else is touched.
    TCosmeticRow stale{first, 1};
    // The second map is still open and its layer has a row 1 too, so a delete aimed at the front
    // window instead of the recorded one would hit that row.
    engine.Do(QStringLiteral("Close Window %1").arg(first));
    RemoveCosmeticRow(stale);
    EXPECT_EQ(stale.RowID, 0);
    EXPECT_FALSE(engine.FindTable(secondLayer)->IsDeleted(1));
    // Still the one statement of the first removal: the stale row caused no other.
    EXPECT_EQ(gis.suppressedAtDo.size(), 1u);
}

TEST(MapInfoChannel, LocateMapBasicProgramIgnoresLetterCase) {
    GisSession gis;
    ChannelBinding bound(&gis, nullptr);
    // With no program running the answer is -1; positions count from 1.
    EXPECT_EQ(LocateMapBasicProgram(QStringLiteral("terravox.mbx")), -1);
    gis.AddProgram(QStringLiteral("Other.MBX"));
    gis.AddProgram(QStringLiteral("TERRAVOX.MBX"));
    gis.AddProgram(QStringLiteral("terravox64.mbx"));
    // The programs stand in the order they were added: Other is 1, TERRAVOX is 2 and terravox64 is
    // 3.
    EXPECT_EQ(LocateMapBasicProgram(QStringLiteral("terravox.mbx")), 2);
    EXPECT_EQ(LocateMapBasicProgram(QStringLiteral("Terravox64.mbx")), 3);
    // The whole file name has to match, so a name without its extension finds nothing, though two
    // programs begin with it.
    EXPECT_EQ(LocateMapBasicProgram(QStringLiteral("terravox")), -1);
    // The program found comes with its position; none, when none runs under the name.
    for (const auto& [name, position] :
         {std::pair{"terravox.mbx", 2}, std::pair{"Terravox64.mbx", 3}, std::pair{"terravox", -1}}) {
        SCOPED_TRACE(name);
        // Starts as a program that exists, so the last case shows that a failed search sets the
        // pointer to null and does not leave the old value.
        IMapBasicApplication* found = gis.MBApplication(1);
        EXPECT_EQ(LocateMapBasicProgram(QLatin1String(name), &found), position);
        EXPECT_EQ(found, position == -1 ? nullptr : gis.MBApplication(position));
    }
}

TEST(MapInfoChannel, HostDialogBracketTalksToTheGisAndToTheMainWindow) {
    GisRecordingFake fake;
    ChannelBinding bound(&fake, &fake.Program());
    QStringList calls;
    struct TRecordingHost : IHostWindow {
        explicit TRecordingHost(QStringList& Calls) : Calls(Calls) {}
        void RemoveDeactivateHandler() override { Calls << QStringLiteral("unhook"); }
        void ReleaseTopmost() override { Calls << QStringLiteral("release"); }
        void RestoreTopmost() override { Calls << QStringLiteral("restore"); }
        void PostToMainWindow(int m) override { Calls << QStringLiteral("post %1").arg(m); }
        QStringList& Calls;
    } host(calls);
    // A plain pointer to a local object; it has to be cleared or replaced before that object is
    // used up.
    GisChannel.HostWindow = &host;

    BeginHostDialog(WId(123456));
    EXPECT_EQ(calls, (QStringList{"unhook", "release"}));
    EndHostDialog();
    // The list was not cleared after the opening, so its first two entries are those of
    // BeginHostDialog.
    EXPECT_EQ(calls, (QStringList{"unhook", "release", "post 1127", "restore"}));
    // Calls to the window and to the GIS are kept in separate lists: the order is checked within
    // each list, but not between the two.
    fake.ExpectTranscript({"Do: Set Application Window 123456", "Set: SelfIconic=T",
                           "Do: Set Application Window 0", "Set: SelfIconic=F"});

    // The GIS went away while its dialog was open: the program's windows still come back.
    calls.clear();
    fake.Gone();
    EXPECT_THROW(EndHostDialog(), EGisGone);
    EXPECT_EQ(calls, (QStringList{"post 1127", "restore"}));

    // Without a main window yet, only the GIS is told.
    GisChannel.HostWindow = nullptr;
    // A fresh fake is needed because the first one is gone and would raise at the next statement.
    GisRecordingFake other;
    // The globals are moved by hand while the binding from the start of the test still exists; its
    // destructor unsets them at the end, whatever they point to by then.
    MapInfoApp = &other;
    MBVars = &other.Program().MBGlobals();
    BeginHostDialog(WId(7));
    EndHostDialog();
    other.ExpectTranscript({"Do: Set Application Window 7", "Set: SelfIconic=T",
                            "Do: Set Application Window 0", "Set: SelfIconic=F"});
}
