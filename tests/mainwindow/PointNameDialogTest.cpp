// The point-name dialog, and the fix and grid buttons of the main tool window against the fake.

#include "mainwindow/PointNameDialog.h"
#include "core/Errors.h"
#include "core/OptionsSettings.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/NodeNumbers.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Captions are compared literally, so a reworded label or a lost ampersand in the help caption
// fails here. OK is checked as the default button because Enter in a dialog presses that one.
TEST(PointNameDialog, HasTheDesignedCaptions) {
    TEditNameDlg d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Ввод наименования точки"));
    EXPECT_EQ(d.Frame->title(), QStringLiteral("Наименование точки:"));
    EXPECT_EQ(d.OKBtn->text(), QStringLiteral("OK"));
    EXPECT_EQ(d.CancelBtn->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(d.HelpBtn->text(), QStringLiteral("&Помощь"));
    EXPECT_TRUE(d.OKBtn->isDefault());
}

// A single space is accepted, so the check behind OK tests for an empty string and does not trim
// the name first.
TEST(PointNameDialog, OnlyAnEmptyNameIsRefused) {
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {{"", false}, {" ", true}, {"12a", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new dialog, so the result of an accepted one cannot carry over to the
        // next.
        TEditNameDlg d;
        d.EditNum->setText(QString::fromUtf8(c.name));
        if (c.accepted) {
            d.OKBtnClick();
            EXPECT_EQ(d.result(), QDialog::Accepted);
        } else {
            // Caught by hand rather than with EXPECT_THROW, because the message shown to the user
            // is compared too.
            try {
                d.OKBtnClick();
                ADD_FAILURE() << "no exception";
            } catch (const ETerravox& E) {
                EXPECT_EQ(E.Message(), QStringLiteral("Необходимо указать наименование точки"));
            }
            // A new dialog's result is already Rejected, so this shows that the refusal was raised
            // before the dialog was accepted.
            EXPECT_EQ(d.result(), QDialog::Rejected);
        }
    }
}

TEST(PointNameDialog, CancelKeepsTheOldNameAndHelpAsksForTheCoordinatesTopic) {
    TEditNameDlg d;
    QStringList help;
    // The handler joins the command number and the keyword into one string, so "1 coordsview"
    // checks both, and the one-element list checks that a click asks once.
    d.HelpCommand = [&](int command, const QString& keyword) {
        help << QStringLiteral("%1 %2").arg(command).arg(keyword);
    };
    d.HelpBtn->click();
    EXPECT_EQ(help, QStringList{QStringLiteral("1 coordsview")});
    d.EditNum->setText(QStringLiteral("new"));
    d.CancelBtn->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// The main tool window's side of the two buttons: every call written to the log.
class TLoggingNodeNumberHost final : public INodeNumberHost {
public:
    // Holds a reference to the caller's list, which must outlive the host.
    explicit TLoggingNodeNumberHost(QStringList& Log) : FLog(Log) {}
    // This folder, with its closing slash, reappears in the CreateTempLayerForSelection verb the
    // tests script; change them together.
    QString ProgramFolder() const override { return QStringLiteral("/opt/terravox/"); }
    void SetHelpKeyword(const QString& Keyword) override { FLog << QStringLiteral("help ") + Keyword; }
    void ClearBarSelection() override { FLog << QStringLiteral("pop up"); }
    void SetSelectedTable(const QString& Table) override { FLog << QStringLiteral("table ") + Table; }
    void ReleaseToolButton() override { FLog << QStringLiteral("release"); }
    // Logs the option as it is at the moment of the push, 1 or 0, which shows whether it was
    // switched before the settings were sent.
    void PushGridSettings() override { FLog << QStringLiteral("push %1").arg(Options().FShowGrid); }

private:
    QStringList& FLog;
};

class NodeNumbersFake : public ::testing::Test {
protected:
    void SetUp() override {
        MapInfoApp = &fake;
        MBApp = &fake.Program();
        MBVars = &fake.Program().MBGlobals();
        // The options are shared by the whole process, so TearDown puts this copy back for later
        // tests.
        saved = Options();
        // Values preset this way leave no line in the transcript, which starts with what
        // FixNumberPoints itself asks.
        for (const char* g : {"AllowOverlap", "DrawArrowsFlag", "DrawNumPointsFlag", "CurrentObject"})
            fake.SetGlobalValue(QString::fromUtf8(g), QString());
    }
    void TearDown() override {
        Options() = saved;
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }

    GisRecordingFake fake;
    QStringList log;
    TLoggingNodeNumberHost host{log};
    TOptionsSettings saved;
};

// With the flag at 0 the button only turns it to 1; the empty log shows that the host is not
// called at all.
TEST_F(NodeNumbersFake, FixingOnlyWritesTheFlag) {
    fake.SetGlobalValue(QStringLiteral("FixTempLayer"), QStringLiteral("0"));
    FixNumberPoints(host);
    fake.ExpectTranscript({"Get: FixTempLayer -> 0", "Set: FixTempLayer=1"});
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(NodeNumbersFake, ReleasingRedrawsTheNodePointsOfTheFirstObject) {
    fake.SetGlobalValue(QStringLiteral("FixTempLayer"), QStringLiteral("1"));
    fake.AnswerEval(QStringLiteral("SelectionInfo(1)"), QStringLiteral("Parcels"));
    fake.AnswerVerb(QStringLiteral("CreateTempLayerForSelection(/opt/terravox/)"), QString());
    fake.AnswerVerb(QStringLiteral("DrawObjectInfo"), QString());
    // One option is off and the others on, so overlap written from the wrong option would show as
    // 1 instead of 0.
    Options().FAllowOverlap = false;
    Options().FArrows = true;
    Options().FNumberPoints = true;
    Options().FcbForAll = false;
    FixNumberPoints(host);
    // DrawObjectInfo carries no arguments, so the three drawing flags and CurrentObject have to be
    // written before it.
    fake.ExpectTranscript({"Get: FixTempLayer -> 1", "Set: FixTempLayer=0",
                           "Eval: SelectionInfo(1) -> Parcels",
                           "Verb: CreateTempLayerForSelection(/opt/terravox/) -> ", "Set: AllowOverlap=0",
                           "Set: DrawArrowsFlag=1", "Set: DrawNumPointsFlag=1", "Set: CurrentObject=1",
                           "Verb: DrawObjectInfo -> "});
    EXPECT_EQ(log, (QStringList{"help first", "pop up", "table Parcels"}));
}

TEST_F(NodeNumbersFake, ReleasingForAllObjectsLeavesTheCurrentObjectAlone) {
    fake.SetGlobalValue(QStringLiteral("FixTempLayer"), QStringLiteral("1"));
    fake.AnswerEval(QStringLiteral("SelectionInfo(1)"), QStringLiteral("Parcels"));
    fake.AnswerVerb(QStringLiteral("CreateTempLayerForSelection(/opt/terravox/)"), QString());
    fake.AnswerVerb(QStringLiteral("DrawObjectInfoForAll"), QString());
    Options().FcbForAll = true;
    FixNumberPoints(host);
    EXPECT_TRUE(fake.ContainsInOrder({"Set: DrawNumPointsFlag=1", "Verb: DrawObjectInfoForAll -> "}));
    // Searches the whole transcript, so neither a read nor a write of CurrentObject would pass.
    EXPECT_FALSE(fake.Transcript().join('\n').contains(QStringLiteral("CurrentObject")));
}

TEST_F(NodeNumbersFake, FlagOutsideZeroAndOne) {
    // Not an integer: nothing changes. Any other non-zero value counts as fixed.
    fake.SetGlobalValue(QStringLiteral("FixTempLayer"), QStringLiteral("x"));
    // The conversion fails right after the read, before the flag or anything else is written.
    EXPECT_THROW(FixNumberPoints(host), EConvertError);
    fake.ExpectTranscript({"Get: FixTempLayer -> x"});
    fake.ClearTranscript();

    // 2 takes the releasing branch just as 1 does, and the flag is written back as 0.
    fake.SetGlobalValue(QStringLiteral("FixTempLayer"), QStringLiteral("2"));
    fake.AnswerEval(QStringLiteral("SelectionInfo(1)"), QStringLiteral("Parcels"));
    // The layer and drawing verbs are not scripted here, so the fake must let unscripted calls
    // through.
    fake.SetStrict(false);
    FixNumberPoints(host);
    EXPECT_TRUE(fake.ContainsInOrder({"Set: FixTempLayer=0", "Eval: SelectionInfo(1) -> Parcels"}));
}

TEST_F(NodeNumbersFake, GridButtonTwiceRestoresTheGridAndSendsTheSettingsTwice) {
    const bool before = Options().FShowGrid;
    ToggleGrid(host);
    ToggleGrid(host);
    EXPECT_EQ(Options().FShowGrid, before);
    // Each click releases the button first and then pushes the switched value: starting from off,
    // the log reads release, push 1, release, push 0.
    EXPECT_EQ(log, (QStringList{"release", QStringLiteral("push %1").arg(!before), "release",
                                QStringLiteral("push %1").arg(before)}));
}

} // namespace
