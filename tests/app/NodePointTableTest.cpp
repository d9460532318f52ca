#include "app/NodePointTable.h"
#include "frame/ApplySettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/common/SettingsListenerDouble.h"
#include "widgets/UiServices.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(NodePointTableChoice, ChecksInOrder) {
    const struct {
        TNodeTableChoice::TKind Kind;
        const char* Open;
        const char* Name;
        const char* X;
        const char* Y;
        bool InObject;
        const char* Control; // empty: accepted
    } Cases[] = {
        {TNodeTableChoice::ntSelect, "", "N", "", "", true, "ListBox"},
        {TNodeTableChoice::ntSelect, "Pts", " ", "", "", true, "EditPointNameCol"},
        {TNodeTableChoice::ntNew, "", "N", "", "Y", false, "EditPointXCol"},
        {TNodeTableChoice::ntNew, "", "N", "X", "", false, "EditPointYCol"},
        {TNodeTableChoice::ntNew, "", "N", "", "", true, ""}, // objects need no columns
        {TNodeTableChoice::ntOpen, "", "N", "X", "Y", false, ""},
    };
    for (const auto& C : Cases) {
        TNodeTableChoice Ch{C.Kind, C.Open, C.Name, C.X, C.Y, C.InObject};
        const auto E = CheckNodeTableChoice(Ch);
        EXPECT_EQ(E ? E->Control : QString(), QString::fromLatin1(C.Control));
    }
}

TEST(NodePointTableChoice, TableNameEndsAtFirstPoint) {
    EXPECT_EQ(NodeTableName("/home/u/Points.tab"), "Points");
    EXPECT_EQ(NodeTableName("/home/u/a.b.tab"), "a");
}

class NodePointTableEngine : public testing::Test {
protected:
    void SetUp() override {
        MapInfoApp = &Gis;
        MBApp = &Fake.Program();
        MBVars = &Fake.Program().MBGlobals();
        Gis.Do("Create Table terravox_tmp (ID Integer)");
        Gis.Do("Create Map For terravox_tmp CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)");
        Fake.AnswerVerb("ClearEditPointCol", "");
    }
    void TearDown() override {
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }
    QString Path(const char* File) const { return QDir(Dir.path()).filePath(QString::fromLatin1(File)); }

    GisSession Gis;
    GisRecordingFake Fake; // the companion program
    QTemporaryDir Dir;
    TScriptedUiServices Ui;
    TUiServicesScope Scope{Ui};
    TOptionsSettings S;
};

TEST_F(NodePointTableEngine, NewTableOfPointObjects) {
    Ui.FileNames = {Path("Points")};
    TNodeTableChoice C{TNodeTableChoice::ntNew, {}, "PName", {}, {}, true};
    S.FRefTable = Path("reference.tab");
    ASSERT_TRUE(ConnectNodeTable(S, C));
    EXPECT_EQ(Gis.Eval("TableInfo(Points, 4)"), "1");
    EXPECT_EQ(Gis.Eval("ColumnInfo(Points, \"COL1\", 1)").toLower(), "pname");
    EXPECT_EQ(Gis.Eval("TableInfo(Points, 5)"), "T");
    EXPECT_EQ(Gis.Eval("TableInfo(Points, 29)"), Gis.Eval("TableInfo(terravox_tmp, 29)"));
    EXPECT_EQ(S.FEditPointTable, Path("Points.tab"));
    EXPECT_TRUE(S.FCheckBoxPointTable);
    EXPECT_TRUE(
        Fake.ContainsInOrder({"Set: FCheckBoxPointTable=T", "Set: FEditPointTable=" + Path("Points.tab"),
                              "Set: FEditPointNameCol=PName", "Set: FPointInObject=T"}));
}

TEST_F(NodePointTableEngine, NewTableWithCoordinateColumns) {
    Ui.FileNames = {Path("a.b.tab")};
    TNodeTableChoice C{TNodeTableChoice::ntNew, {}, "Name", "CX", "CY", false};
    ASSERT_TRUE(ConnectNodeTable(S, C));
    EXPECT_EQ(Gis.Eval("TableInfo(a, 4)"), "3");
    EXPECT_EQ(Gis.Eval("TableInfo(a, 5)"), "F");
    EXPECT_EQ(Gis.Eval("ColumnInfo(a, \"COL3\", 1)").toLower(), "cy");
    EXPECT_EQ(S.FEditPointYCol, "CY");
}

TEST_F(NodePointTableEngine, SaveDialogStartsInDocumentsAndCancelKeepsConnection) {
    S.FRefTable = Path("reference.tab");
    S.FEditPointTable = "/old.tab";
    TNodeTableChoice C{TNodeTableChoice::ntNew, {}, "N", {}, {}, true};
    EXPECT_FALSE(ConnectNodeTable(S, C));
    EXPECT_EQ(S.FEditPointTable, "/old.tab");
    EXPECT_FALSE(S.FCheckBoxPointTable);
    EXPECT_EQ(Ui.FileDialogs, QStringList({"Сохранить таблицу как"}));
    Fake.ExpectTranscript({});
}

TEST_F(NodePointTableEngine, NamesThatAreNoNamesCreateNothing) {
    const struct {
        const char* File;
        const char* Col;
    } Cases[] = {{"1abc.tab", "N"}, {"Ok.tab", "Name) File \"x"}, {"Sp ace.tab", "N"}};
    for (const auto& C : Cases) {
        Ui.FileNames = {Path(C.File)};
        TNodeTableChoice Ch{TNodeTableChoice::ntNew, {}, C.Col, {}, {}, true};
        EXPECT_THROW(ConnectNodeTable(S, Ch), EMBNameError) << C.File;
        EXPECT_FALSE(S.FCheckBoxPointTable);
    }
    EXPECT_EQ(Gis.Eval("NumTables()"), "1");
}

TEST_F(NodePointTableEngine, SelectTakesTheOpenTablesPath) {
    Gis.Do("Create Table Survey (N Char(10)) File " + MBString(Path("Survey.tab")));
    TNodeTableChoice C{TNodeTableChoice::ntSelect, "Survey", "N", {}, {}, true};
    ASSERT_TRUE(ConnectNodeTable(S, C));
    EXPECT_EQ(QDir::cleanPath(S.FEditPointTable), QDir::cleanPath(Path("Survey.tab")));
}

TEST(NodePointTableStore, PointGoesThroughGlobalsAndVerb) {
    GisRecordingFake Fake;
    MBApp = &Fake.Program();
    MBVars = &Fake.Program().MBGlobals();
    Fake.AnswerVerb("SaveNumPoint", "12");
    EXPECT_EQ(StoreNodePoint(1.5, -2, "т1"), 12);
    Fake.ExpectTranscript({"Set: CoordsOfPointX=" + ExponentText(1.5),
                           "Set: CoordsOfPointY=" + ExponentText(-2), "Set: CurrentNum=т1",
                           "Verb: SaveNumPoint -> 12"});
    MBApp = nullptr;
    MBVars = nullptr;
}

TMyPoints Ring(std::initializer_list<double> Xs) {
    TMyPoints R;
    for (double X : Xs)
        R.push_back(TMyPoint{QString::number(X), X, X});
    R.push_back(R.front()); // the closing copy
    return R;
}

class NodePointTableSave : public testing::Test {
protected:
    void SetUp() override {
        MBApp = &Fake.Program();
        MBVars = &Fake.Program().MBGlobals();
        Fake.AnswerVerb("SaveNumPoint", "7");
    }
    void TearDown() override {
        MBApp = nullptr;
        MBVars = nullptr;
    }
    QStringList StoredNames() const {
        QStringList Names;
        for (const QString& L : Fake.Transcript())
            if (L.startsWith("Set: CurrentNum="))
                Names << L.mid(16);
        return Names;
    }
    GisRecordingFake Fake;
};

TEST_F(NodePointTableSave, AllNodesButTheClosingCopy) {
    TSelectedObject Region;
    Region.Rings = {Ring({1, 2, 3, 4})};
    EXPECT_EQ(StoreObjectNodes(Region), 4);
    EXPECT_EQ(StoredNames(), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(Region.Rings[0][3].R, 7);
    EXPECT_EQ(Region.Rings[0][4].R, 0);

    Fake.ClearTranscript();
    TSelectedObject Point;
    Point.Rings = {Ring({9})};
    EXPECT_EQ(StoreObjectNodes(Point), 1);
    EXPECT_EQ(StoredNames(), QStringList({"9"}));
}

TEST_F(NodePointTableSave, TreeNodeKinds) {
    const struct {
        int Image;
        QStringList Names; // empty: refused
    } Cases[] = {{1, {"2"}}, {10, {"2"}}, {4, {"2"}}, {7, {"2", "3"}}, {6, {}}, {0, {}}};
    for (const auto& C : Cases) {
        Fake.ClearTranscript();
        TSelectedObject O;
        O.Rings = {Ring({1, 2, 3})};
        if (C.Names.isEmpty()) {
            EXPECT_THROW(StoreTreeNodePoints(O, 0, 1, C.Image), ETerravox);
            EXPECT_TRUE(Fake.Transcript().isEmpty());
        } else {
            StoreTreeNodePoints(O, 0, 1, C.Image);
            EXPECT_EQ(StoredNames(), C.Names) << C.Image;
        }
    }
}

TEST_F(NodePointTableSave, ReloadAsksTheProgramToReadTheTableAgain) {
    TOptionsSettings S;
    Fake.AnswerVerb("SetupNumPoints", "");
    TSettingsRecorder Windows;
    ReloadNodeTable(S, &Windows);
    Fake.ExpectTranscript(
        {"Set: ReSetupNumPoints=T", "Set: FCheckBoxPointTable=F", "Verb: SetupNumPoints -> "});
    EXPECT_EQ(Windows.Calls, QStringList({"names", "refresh"}));
}

TEST(NodePointTableDialog, OkRefusesAnIncompleteChoice) {
    TScriptedUiServices Ui;
    TUiServicesScope Scope(Ui);
    TfmSelectNode Dlg;
    EXPECT_EQ(Dlg.windowTitle(), "Выбор таблицы с узловыми точками");
    Dlg.show();
    Dlg.findChild<QAbstractButton*>("rbPointInCol")->click();
    Dlg.findChild<QLineEdit*>("EditPointNameCol")->setText("N");
    Dlg.findChild<QLineEdit*>("EditPointXCol")->setText("X");
    Dlg.findChild<QAbstractButton*>("OKBtn")->click();
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_EQ(Ui.Messages[0].Text, "Необходимо указать колонку с Y координатами узловых точек");
    EXPECT_TRUE(Dlg.isVisible());
    EXPECT_FALSE(Dlg.findChild<QWidget*>("ListBox")->isEnabled());

    Dlg.findChild<QLineEdit*>("EditPointYCol")->setText("Y");
    Dlg.findChild<QAbstractButton*>("OKBtn")->click();
    EXPECT_EQ(Dlg.result(), QDialog::Accepted);
    const TNodeTableChoice C = Dlg.Choice();
    EXPECT_EQ(C.Kind, TNodeTableChoice::ntNew);
    EXPECT_FALSE(C.PointInObject);
    EXPECT_EQ(C.YCol, "Y");
}

} // namespace
