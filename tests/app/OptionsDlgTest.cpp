#include "app/OptionsDlg.h"
#include "app/Splash.h"
#include "frame/ApplySettings.h"
#include "frame/OptionsModel.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "widgets/UiServices.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

bool Same(const TOptionsSettings& A, const TOptionsSettings& B) {
    return A.FShowSplash == B.FShowSplash && A.FGridStep == B.FGridStep && A.FGridBegX == B.FGridBegX &&
           A.FFirstNumber == B.FFirstNumber && A.FXYLRound == B.FXYLRound && A.FWidthKoeff == B.FWidthKoeff &&
           A.FCheckBoxPointTable == B.FCheckBoxPointTable && A.FBaseLineX1 == B.FBaseLineX1 &&
           A.FShowGrid == B.FShowGrid && A.FGridLayer == B.FGridLayer && A.FLabelPrefix == B.FLabelPrefix;
}

TEST(OptionsDlgModel, LoadThenStoreKeepsEverySetting) {
    TOptionsSettings S;
    S.FShowGrid = true;
    S.FGridBegX = 1234.5;
    S.FGridStep = 0.25;
    S.FWidthKoeff = 0.5;
    S.FBaseLineY2 = -7.125;
    S.FFirstNumber = 17;
    TOptionsInputs In = InputsFromSettings(S);
    TOptionsSettings T;
    ASSERT_FALSE(StoreInputs(In, T));
    EXPECT_TRUE(Same(S, T));
    EXPECT_EQ(T.FBaseLineY2, -7.125);
}

TEST(OptionsDlgModel, StoresEditedValues) {
    TOptionsSettings T;
    TOptionsInputs In = InputsFromSettings(T);
    In.Values.FShowSplash = false;
    In.Values.FLabelPrefix = "П";
    In.Values.FShowGrid = true;
    In.GridStep = "2,5";
    In.GridLayerText = "Участки";
    In.FirstNumber = "";
    In.WidthKoeff = "";
    ASSERT_FALSE(StoreInputs(In, T));
    EXPECT_FALSE(T.FShowSplash);
    EXPECT_EQ(T.FLabelPrefix, "П");
    EXPECT_EQ(T.FGridStep, 2.5);
    EXPECT_EQ(T.FGridLayer, "Участки");
    EXPECT_EQ(T.FFirstNumber, 1); // an empty first number reads as 1
    EXPECT_EQ(In.FirstNumber, "1");
    EXPECT_EQ(T.FWidthKoeff, 0.0);
}

TEST(OptionsDlgModel, GridValuesCountOnlyWhileGridIsOn) {
    TOptionsSettings T;
    TOptionsInputs In = InputsFromSettings(T);
    In.GridStep = "0"; // would be refused with the grid on
    In.GridLayerText = "Другой";
    In.Values.FGridLabelMode = 1;
    ASSERT_FALSE(StoreInputs(In, T));
    EXPECT_EQ(T.FGridStep, 1.0);
    EXPECT_EQ(T.FGridLayer, "Косметический слой");
    EXPECT_EQ(T.FGridLabelMode, 0);

    In.Values.FShowGrid = true;
    In.GridStep = "3";
    In.GridLayerText = ""; // no map in front: the stored layer stays
    ASSERT_FALSE(StoreInputs(In, T));
    EXPECT_EQ(T.FGridLayer, "Косметический слой");
    EXPECT_EQ(T.FGridLabelMode, 1);
}

// Every refused entry names its page, control and message, and stores nothing at all, also
// fields that come before it and were edited.
TEST(OptionsDlgModel, BadEntryStoresNothing) {
    struct Case {
        void (*Edit)(TOptionsInputs&);
        int Page;
        const char* Control;
        const char* Message;
    };
    const Case Cases[] = {
        {[](TOptionsInputs& I) { I.GridBegX = "abc"; }, opGeneral, "EditGridBegX",
         "Неверно введена координата X начальной точки координатной сетки."},
        {[](TOptionsInputs& I) { I.GridBegY = "1..2"; }, opGeneral, "EditGridBegY",
         "Неверно введена координата Y начальной точки координатной сетки."},
        {[](TOptionsInputs& I) { I.GridStep = "0"; }, opGeneral, "EditGridStep",
         "Неверно введен шаг координатной сетки."},
        {[](TOptionsInputs& I) { I.GridStep = "-1"; }, opGeneral, "EditGridStep",
         "Неверно введен шаг координатной сетки."},
        {[](TOptionsInputs& I) { I.GridScaleMin = "x"; }, opGeneral, "EditGridScaleMin",
         "Неверно введен минимум масштабного эффекта координатной сетки."},
        {[](TOptionsInputs& I) { I.GridScaleMax = "x"; }, opGeneral, "EditGridScaleMax",
         "Неверно введен максимум масштабного эффекта координатной сетки."},
        {[](TOptionsInputs& I) { I.Values.FXYLRound = 11; }, opCoords, "EditXYLRound",
         "Ошибка при вводе точности координат.\r\nПовторите ввод."},
        {[](TOptionsInputs& I) { I.FirstNumber = "1.5"; }, opCoords, "EditFirstNumber",
         "Ошибка при вводе первого номера точек объекта.\r\nПовторите ввод."},
        {[](TOptionsInputs& I) { I.Values.FEditPointTable.clear(); }, opCoords, "EditPointTable",
         "Необходимо указать таблицу с узловыми точками"},
        {[](TOptionsInputs& I) { I.Values.FEditPointNameCol.clear(); }, opCoords, "EditPointNameCol",
         "Необходимо указать колонку с наименованиями узловых точек"},
        {[](TOptionsInputs& I) { I.Values.FEditPointXCol.clear(); }, opCoords, "EditPointXCol",
         "Необходимо указать колонку с X координатами узловых точек"},
        {[](TOptionsInputs& I) { I.Values.FEditPointYCol.clear(); }, opCoords, "EditPointYCol",
         "Необходимо указать колонку с Y координатами узловых точек"},
        {[](TOptionsInputs& I) { I.WidthKoeff = "1,2,3"; }, opGeneral, "EditWidthKoeff",
         "Ошибка при вводе коэффициента ширины.\r\nПовторите ввод."},
        {[](TOptionsInputs& I) { I.BaseLineY2 = "-"; }, opMeasurement, "Edit4",
         "Ошибка при вводе координаты опорной прямой.\r\nПовторите ввод."},
        // An emptied base-line coordinate is no 0 kept across sessions, nor is one beyond any map.
        {[](TOptionsInputs& I) { I.BaseLineX1 = ""; }, opMeasurement, "Edit1",
         "Ошибка при вводе координаты опорной прямой.\r\nПовторите ввод."},
        {[](TOptionsInputs& I) { I.BaseLineY1 = "  "; }, opMeasurement, "Edit2",
         "Ошибка при вводе координаты опорной прямой.\r\nПовторите ввод."},
        {[](TOptionsInputs& I) { I.BaseLineX2 = "1e308"; }, opMeasurement, "Edit3",
         "Ошибка при вводе координаты опорной прямой.\r\nПовторите ввод."},
        {[](TOptionsInputs& I) { I.GridBegX = ""; }, opGeneral, "EditGridBegX",
         "Неверно введена координата X начальной точки координатной сетки."},
        {[](TOptionsInputs& I) { I.WidthKoeff = "inf"; }, opGeneral, "EditWidthKoeff",
         "Ошибка при вводе коэффициента ширины.\r\nПовторите ввод."},
    };
    for (const Case& C : Cases) {
        const TOptionsSettings Before;
        TOptionsSettings T = Before;
        TOptionsInputs In = InputsFromSettings(T);
        In.Values.FShowSplash = false; // an edit ahead of the bad entry
        In.Values.FShowGrid = true;
        In.Values.FCheckBoxPointTable = true;
        In.Values.FPointInObject = false;
        In.Values.FEditPointTable = "/d/p.tab";
        In.Values.FEditPointNameCol = "N";
        In.Values.FEditPointXCol = "X";
        In.Values.FEditPointYCol = "Y";
        C.Edit(In);
        const auto E = StoreInputs(In, T);
        ASSERT_TRUE(E) << C.Control;
        EXPECT_EQ(E->Page, C.Page) << C.Control;
        EXPECT_EQ(E->Control, QString::fromLatin1(C.Control));
        EXPECT_EQ(E->Message, QString::fromUtf8(C.Message));
        EXPECT_TRUE(Same(T, Before)) << C.Control;
    }
}

TEST(OptionsDlgModel, PointsAsObjectsNeedNoColumns) {
    TOptionsSettings T;
    TOptionsInputs In = InputsFromSettings(T);
    In.Values.FCheckBoxPointTable = true;
    In.Values.FEditPointTable = "/d/p.tab";
    In.Values.FEditPointNameCol = "N";
    EXPECT_FALSE(StoreInputs(In, T));
    EXPECT_TRUE(T.FCheckBoxPointTable);
}

class OptionsDlgTest : public testing::Test {
protected:
    template <class T = QWidget> T* W(const char* Name) {
        return Dlg.findChild<T*>(QString::fromLatin1(Name));
    }
    void Click(const char* Name) { W<QAbstractButton>(Name)->click(); }

    TScriptedUiServices Ui;
    TUiServicesScope Scope{Ui};
    TOptionsSettings S;
    TOptionsDlg Dlg{S};
};

TEST_F(OptionsDlgTest, OkStoresEditedControls) {
    Dlg.LoadControls(opCoords);
    EXPECT_EQ(Dlg.windowTitle(), "Настройки");
    EXPECT_EQ(Dlg.Pages()->currentIndex(), opCoords);
    Click("CheckBoxSplash");
    W<QSpinBox>("EditXYLRound")->setValue(4);
    W<QLineEdit>("EditFirstNumber")->clear();
    Click("rbMethod3");
    W<QLineEdit>("Edit3")->setText("12,5");
    Click("rbLow");
    Click("OKBtn");
    EXPECT_EQ(Dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(S.FShowSplash);
    EXPECT_EQ(S.FXYLRound, 4);
    EXPECT_EQ(S.FFirstNumber, 1);
    EXPECT_EQ(S.FMethod, 2);
    EXPECT_EQ(S.FBaseLineX2, 12.5);
    EXPECT_EQ(S.FRefSecurity, 2);
    EXPECT_TRUE(S.FAllowOverlap); // loading with intelligent placement on does not clear it
    EXPECT_TRUE(Ui.Messages.isEmpty());
}

TEST_F(OptionsDlgTest, BadEntryStaysOpenOnItsPageAndStoresNothing) {
    Dlg.LoadControls(opGeneral);
    Dlg.show();
    Click("CheckBoxSplash"); // edited before the bad entry
    Click("CheckBoxPointTable");
    Click("rbPointInCol");
    W<QLineEdit>("EditPointTable")->setText("/d/p.tab");
    W<QLineEdit>("EditPointNameCol")->setText("N");
    W<QLineEdit>("EditPointXCol")->setText("X");
    Click("OKBtn");
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_EQ(Ui.Messages[0].Text, "Необходимо указать колонку с Y координатами узловых точек");
    EXPECT_EQ(Ui.Messages[0].Caption, "Терравокс для MapInfo");
    EXPECT_EQ(Dlg.Pages()->currentIndex(), opCoords);
    EXPECT_TRUE(Dlg.isVisible());
    EXPECT_TRUE(S.FShowSplash);
    EXPECT_FALSE(S.FCheckBoxPointTable);
}

// Neither a typed value nor one read from a damaged file makes the windows fainter than 20 %.
TEST_F(OptionsDlgTest, OpacityStaysVisible) {
    EXPECT_EQ(W<QLabel>("Label1")->text(), "Значение непрозрачности (51-255)");
    for (const auto& [stored, shown] : {std::pair{0, 51}, std::pair{-7, 255}, std::pair{120, 120}}) {
        SCOPED_TRACE(stored);
        S.FAlpaBlend = true;
        S.FAlpaBlendValue = stored;
        Dlg.LoadControls();
        EXPECT_EQ(W<QSpinBox>("SpinEditAlpha")->value(), shown);
        // Typed, a fainter value is not taken; set, it stops at the least visible one.
        W<QSpinBox>("SpinEditAlpha")->findChild<QLineEdit*>()->setText("7");
        W<QSpinBox>("SpinEditAlpha")->interpretText();
        EXPECT_EQ(W<QSpinBox>("SpinEditAlpha")->value(), shown);
        W<QSpinBox>("SpinEditAlpha")->setValue(0);
        Click("OKBtn");
        EXPECT_EQ(S.FAlpaBlendValue, 51);
    }
    // Whatever reached the settings, applying them leaves every window visible.
    QWidget window;
    window.show();
    S.FAlpaBlendValue = 3;
    ApplySettings(S, false);
    EXPECT_EQ(S.FAlpaBlendValue, 51);
    EXPECT_NEAR(window.windowOpacity(), 51 / 255.0, 0.01);
}

// Translucency goes to every window but the splash, which keeps its picture whole.
TEST_F(OptionsDlgTest, TranslucencyPassesTheSplashBy) {
    TfmSplash splash;
    QWidget window;
    splash.show();
    window.show();
    S.FAlpaBlend = true;
    S.FAlpaBlendValue = 120;
    ApplySettings(S, false);
    EXPECT_NEAR(window.windowOpacity(), 120 / 255.0, 0.01);
    EXPECT_EQ(splash.windowOpacity(), 1.0);
}

TEST_F(OptionsDlgTest, CancelLeavesEverySetting) {
    Dlg.LoadControls();
    Click("CheckBoxSplash");
    Click("rbMethod2");
    W<QLineEdit>("Edit1")->setText("5");
    Click("CancelBtn");
    EXPECT_EQ(Dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(S.FShowSplash);
    EXPECT_EQ(S.FMethod, 0);
    EXPECT_EQ(S.FBaseLineX1, 0.0);
}

TEST_F(OptionsDlgTest, ControlStatesFollowTheirSwitches) {
    S.FIntelliLabeling = false;
    S.FAllowOverlap = true;
    Dlg.LoadControls();
    EXPECT_TRUE(W("cbAllowOverlap")->isEnabled());
    Click("CheckBoxIntelliLabeling");
    EXPECT_FALSE(W("cbAllowOverlap")->isEnabled());
    EXPECT_FALSE(W<QCheckBox>("cbAllowOverlap")->isChecked());

    EXPECT_FALSE(W("EditGridStep")->isEnabled());
    Click("CheckBoxShowGrid");
    EXPECT_TRUE(W("EditGridStep")->isEnabled());
    EXPECT_FALSE(W("EditGridScaleMin")->isEnabled());
    EXPECT_TRUE(W("rgAngles")->isEnabled());
    EXPECT_FALSE(W("GroupBoxBaseLine")->isEnabled());
    Click("rbMethod3");
    EXPECT_FALSE(W("rgAngles")->isEnabled());
    EXPECT_TRUE(W("GroupBoxBaseLine")->isEnabled());
    EXPECT_FALSE(W("rbSec")->isEnabled() && S.FDegrees);
}

// Screenshots of the five pages for a look by eye; written next to the test program.
TEST_F(OptionsDlgTest, PagesRender) {
    Dlg.LoadControls();
    Dlg.resize(Dlg.sizeHint());
    Dlg.show();
    for (int i = 0; i < Dlg.Pages()->count(); ++i) {
        Dlg.Pages()->setCurrentIndex(i);
        const QPixmap P = Dlg.grab();
        EXPECT_FALSE(P.isNull());
        P.save(
            QDir(QCoreApplication::applicationDirPath()).filePath(QString("OptionsDlg-page%1.png").arg(i)));
    }
}

// The style buttons hand the clause to the GIS's own style dialog and restore its current style.
TEST_F(OptionsDlgTest, StyleButtonsPickThroughTheGisAndCancelDropsThem) {
    GisRecordingFake Fake;
    Fake.SetStrict(false);
    MapInfoApp = &Fake;
    MBApp = &Fake.Program();
    MBVars = &Fake.Program().MBGlobals();
    Fake.AnswerEval("CurrentSymbol()", "Symbol (35, 0, 12)");
    Fake.AnswerEval("CurrentSymbol()", "Symbol (36, 255, 14)");
    Fake.AnswerEval("CurrentSymbol()", "Symbol (35, 0, 12)");
    Dlg.LoadControls();
    Click("CheckBoxShowGrid");
    Click("SymStyleBtn");
    EXPECT_TRUE(Fake.ContainsInOrder(
        {"Eval: CurrentSymbol() -> Symbol (35, 0, 12)", "Do: Set Style Symbol (49, 0, 12)", "Menu: 503",
         "Eval: CurrentSymbol() -> Symbol (36, 255, 14)", "Do: Set Style Symbol (35, 0, 12)"}));
    Click("CancelBtn");
    EXPECT_EQ(S.FCrossStyle, "Symbol (49, 0, 12)");

    Dlg.LoadControls();
    Fake.AnswerEval("CurrentFont()", "Font (\"Arial\",0,9,0)");
    Fake.AnswerEval("CurrentFont()", "Font (\"Arial\",1,12,0)");
    Click("BitBtnLabelFont");
    EXPECT_TRUE(Fake.ContainsInOrder({"Menu: 504"}));
    MBVars = nullptr; // closing then applies only the window effects
    MBApp = nullptr;
    Click("OKBtn");
    EXPECT_EQ(S.FLabelStyle, "Font (\"Arial\",1,12,0)");
    MapInfoApp = nullptr;
}

} // namespace
