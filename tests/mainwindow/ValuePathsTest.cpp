// Every window field that takes a value, as the windows declare them: the list of value paths
// is written from those tables, and every declared field is driven through its real window with
// every bad value of its kind, storing nothing. Then the cases of the construction tools where a
// typed value used to be mixed, overflowed or recorded a step that changed nothing.

#include "MainWindowTestSupport.h"
#include "tests/common/ValuePathsList.h"
#include "app/NodePointTable.h"
#include "app/OptionsDlg.h"
#include "coords/CoordFilesDialog.h"
#include "coords/CoordsInput.h"
#include "coords/CoordsWindow.h"
#include "coords/LayerBounds.h"
#include "coords/TheodoliteWizard.h"
#include "coords/ToolWindow.h"
#include "core/OptionsSettings.h"
#include "core/ValueKinds.h"
#include "frame/OptionsModel.h"
#include "mainwindow/EditTools.h"
#include "tables/BatchWizard.h"
#include "tables/BoundsCorrection.h"
#include "tables/ChangeProjDlg.h"
#include "tables/MasterResponseDlg.h"
#include "tables/MergeDlg.h"
#include "tables/PackDlg.h"
#include "tables/TransformDlg.h"
#include "mainwindow/NodeTools.h"
#include "querylib/QueryDialogs.h"
#include "refbook/RefFields.h"
#include "reports/ReportDialogs.h"
#include "widgets/AngleDialogs.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <memory>
#include <functional>
#include <gtest/gtest.h>

using namespace MainWindowTest;

namespace {

using ValuePathsList::TDeclared;

// Every window that declares its fields, with the source that declares them.
std::vector<TDeclared> DeclaredTables() {
    return {{&ToolWinFields(), "coords/ToolWindow.cpp"},
            {&OptionsFields(), "frame/OptionsModel.cpp"},
            {&LineDialogFields(), "widgets/AngleDialogs.cpp"},
            {&LayerBoundsFields(), "coords/LayerBounds.cpp"},
            {&TheodoliteFields(), "coords/TheodoliteWizard.cpp"},
            {&CoordsInputFields(), "coords/CoordsInput.cpp"},
            {&TransformFields(), "tables/TransformDlg.cpp"},
            {&BoundsCorrectionFields(), "tables/BoundsCorrection.cpp"},
            {&RefAddObjectFields(), "refbook/RefFields.h"},
            {&RefAddLayerFields(), "refbook/RefFields.h"},
            {&RefChooseLayersFields(), "refbook/RefFields.h"},
            {&AngleEditFields(), "widgets/AngleEdit.cpp"},
            {&CoordsNodeFields(), "coords/CoordsWindow.cpp"},
            {&BatchWizardFields(), "tables/BatchWizard.cpp"},
            {&MergeFields(), "tables/MergeDlg.cpp"},
            {&MasterResponseFields(), "tables/MasterResponseDlg.cpp"},
            {&NodePointFields(), "app/NodePointTable.cpp"},
            {&CoordFileRowsFields(), "coords/CoordFilesDialog.cpp"},
            {&ReportDirFields(), "reports/ReportDialogs.cpp"},
            {&ChooseScaleFields(), "reports/ReportDialogs.cpp"},
            {&AddReportFields(), "reports/ReportDialogs.cpp"},
            {&AddQueryFields(), "querylib/QueryDialogs.cpp"},
            {&ParseFields(), "querylib/QueryDialogs.cpp"}};
}

// The tables driven through their windows by the test programs of their folders, by the test.
const QHash<const TFieldTable*, const char*>& DrivenElsewhere() {
    static const QHash<const TFieldTable*, const char*> Tests{
        {&CoordsNodeFields(), "test_coords (NodeFieldsRoadTest.cpp)"},
        {&NodePointFields(), "test_coords_input (NodePointSaveTest.cpp)"},
        {&CoordFileRowsFields(), "test_coords_input (CoordFileRowsTest.cpp)"},
        {&MergeFields(), "test_tables (WizardsTest.cpp)"},
        {&MasterResponseFields(), "test_tables_import (WizardTest.cpp)"},
        {&ReportDirFields(), "test_reports (ReportRunFieldsTest.cpp)"},
        {&ChooseScaleFields(), "test_reports (ReportRunFieldsTest.cpp)"},
        {&AddReportFields(), "test_reports (ReportWindowsTest.cpp)"},
        {&AddQueryFields(), "test_querylib (QueryFieldsTest.cpp)"},
        {&ParseFields(), "test_querylib (QueryFieldsTest.cpp)"}};
    return Tests;
}

const QString Begin = QStringLiteral("<!-- Written from the windows' field tables by test_mainwindow "
                                     "(ValuePaths.TheListIsWrittenFromTheFieldTables); "
                                     "TERRAVOX_WRITE_VALUE_PATHS=1 rewrites it. -->");
const QString End = QStringLiteral("<!-- End of the field tables. -->");

QString Generated() {
    return Begin + QStringLiteral("\n\n## Window fields, by their declared tables\n\n"
                                  "Readers: `ReadValue` and `ReadField` (`core/ValueKinds.h`), one per kind, none with "
                                  "a default. Test: `ValuePaths.EveryDeclaredFieldRefusesEveryBadValueOfItsKind`.\n") +
           ValuePathsList::TablesText(DeclaredTables(), QStringLiteral("###")) + QStringLiteral("\n") + End;
}

TEST(ValuePaths, TheListIsWrittenFromTheFieldTables) {
    // A new section goes at the end of the file.
    ValuePathsList::ExpectSectionCurrent(Begin, End, Generated(), [](const QString& Text) { return Text.size(); });
}

TEST(ValuePaths, EveryFieldOfAWindowIsDeclaredOnce) {
    ValuePathsList::ExpectEachFieldDeclaredOnce(DeclaredTables());
}

const char* const kPickets = "Pickets";

class ValuePathsWorld : public TCompanionWorld {
protected:
    ValuePathsWorld() : TCompanionWorld({.NodeTools = true}) {}
    void SetUp() override {
        TCompanionWorld::SetUp();
        saved = Options();
        Options().FCoordSystem = 0;
        s.Do(QStringLiteral("Create Table \"Lines\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Lines\" %1").arg(QLatin1String(kNonEarth)));
        lines = s.RequireTable(QStringLiteral("Lines"));
        lines->InsertRow({GisValue::Integer(1)}, MakeObject(GisObjectType::Polyline, {{{0, 0}, {100, 0}}}));
        s.Do(QStringLiteral("Create Table \"%1\" (N SmallInt)").arg(QLatin1String(kPickets)));
        s.Do(QStringLiteral("Create Map For \"%1\" %2").arg(QLatin1String(kPickets), QLatin1String(kNonEarth)));
        pickets = s.RequireTable(QLatin1String(kPickets));
        machine.Context().ToolWin = &w;
        runner.Context().ToolWin = &w;
        runner.Context().LeaveOperation = [this](int32_t ANewState) { machine.Leave(ANewState); };
        // The tools read the window's boxes, as the program hands them.
        TEditSources Sources;
        Sources.Checks = [this] {
            TEditChecks C;
            C.Distance = w.DistanceFixed();
            C.Angle = w.RotateAngleFixed();
            C.CopyToLayer = false;
            C.BothSides = w.BothSides();
            C.Centroid = w.RotateAboutCentroid();
            return C;
        };
        SetEditSources(machine, Sources);
        SelectionUnits.AreaUnit = QStringLiteral("sq m");
        SelectionUnits.DistUnit = QStringLiteral("m");
    }
    void TearDown() override {
        Options() = saved;
        TCompanionWorld::TearDown();
    }
    void MoveTo(XY A) {
        cx = A.x;
        cy = A.y;
        machine.Track();
    }
    // The row's nodes, flat: compared whole before and after.
    std::vector<double> Parts(int Row) {
        std::vector<double> Nodes;
        for (const auto& Part : t->Object(Row)->parts)
            for (const GisXY& P : Part)
                Nodes.insert(Nodes.end(), {P.x, P.y});
        return Nodes;
    }
    // Sets the picket page up for a run over "Lines" into "Pickets", numbered into N.
    void PicketPage(const QString& Distance, const QString& First) {
        w.ShowForOperation(360);
        w.ComboBox7->setCurrentIndex(w.ComboBox7->findText(QStringLiteral("Lines")));
        w.ComboBox8->setCurrentIndex(w.ComboBox8->findText(QLatin1String(kPickets)));
        w.CheckBox19->setChecked(true);
        w.ComboBox9->setCurrentIndex(w.ComboBox9->findText(QStringLiteral("N")));
        w.ComboBox10->setCurrentIndex(1); // metres
        w.Edit11->setText(Distance);
        w.Edit8->setText(First);
    }
    // Runs a button as the window's handler does: what it raises is the message the user sees.
    QString Press(const std::function<void()>& Handler) {
        ui.Messages.clear();
        try {
            Handler();
        } catch (const ETerravox& E) {
            return E.Message();
        }
        return ui.Messages.isEmpty() ? QString() : ui.Messages.last().Text;
    }

    TOptionsSettings saved;
    TScriptedUiServices ui;
    TUiServicesScope uiScope{ui};
    TToolWin w{&form, &machine};
    GisTable* lines = nullptr;
    GisTable* pickets = nullptr;
};

// Runs a step as the main tool window's message handlers do: a refused typed value ends the step
// quietly (its words are in the critical memo); anything else would reach the exception box.
void Handled(const std::function<void()>& Step) {
    try {
        Step();
    } catch (const EValueRefused&) {
    } catch (const std::exception& E) {
        ADD_FAILURE() << "the exception box: " << E.what();
    }
}

// What a page does with its typed values, by the member the field declares; true when the bad
// value was refused with a message and nothing was stored.
using TDrive = std::function<void(const TFieldDecl&, const QString&)>;

TEST_F(ValuePathsWorld, EveryDeclaredFieldRefusesEveryBadValueOfItsKind) {
    const QHash<QString, int> DistancePage{{"Edit1", 20},  {"Edit25", 140}, {"Edit21", 200},
                                           {"Edit27", 210}, {"Edit26", 280}, {"Edit13", 130}};
    // Every field of every page filled with a good value first, then the one under test spoiled.
    const auto FillIntersection = [this](bool Linear) {
        for (QLineEdit* e : {w.Edit32, w.Edit33, w.Edit6, w.Edit7})
            e->setText(QStringLiteral("0"));
        for (QLineEdit* e : {w.Edit38, w.Edit9})
            e->setText(QStringLiteral("10"));
        for (QLineEdit* e : {w.Edit39, w.Edit10})
            e->setText(QStringLiteral("0"));
        w.Edit34->setText(QStringLiteral("6"));
        w.Edit40->setText(QStringLiteral("6"));
        w.AngleEdit4->SetAngle(45);
        w.AngleEdit5->SetAngle(45);
        machine.SetState(Linear ? 171 : 181);
        runner.FOperation.TableName = QStringLiteral("Parcels");
    };
    const auto ToolWinDrive = [&](const TFieldDecl& f, const QString& Text) {
        QLineEdit* Edit = w.findChild<QLineEdit*>(f.Control);
        ASSERT_TRUE(Edit) << f.Control.toStdString();
        const int RowsBefore = t->RowCount(), PicketsBefore = pickets->RowCount();
        QString Said;
        if (f.Member.startsWith(QLatin1String("Get"))) {
            w.ShowForOperation(f.Member == QLatin1String("GetDistance")     ? DistancePage.value(f.Control)
                               : f.Member.startsWith(QLatin1String("GetRect")) ? 120
                                                                                 : 260);
            if (f.Member.startsWith(QLatin1String("GetRotate")))
                w.RadioButton2->setChecked(true);
            Edit->setText(Text);
            form.Critical.clear();
            const auto Read = [&] {
                if (f.Member == QLatin1String("GetDistance"))
                    return w.GetDistance();
                if (f.Member == QLatin1String("GetRectLength"))
                    return w.GetRectLength();
                if (f.Member == QLatin1String("GetRectWidth"))
                    return w.GetRectWidth();
                return f.Member == QLatin1String("GetRotateCenterX") ? w.GetRotateCenterX() : w.GetRotateCenterY();
            };
            EXPECT_THROW(Read(), EValueRefused);
            Said = form.Critical.value(0);
        } else if (f.Member == QLatin1String("TruncTo")) {
            w.ShowForOperation(330);
            w.ComboBox4->setCurrentIndex(w.ComboBox4->findText(QStringLiteral("Parcels")));
            Edit->setText(Text);
            Said = Press([&] { w.Button4Click(); });
        } else if (f.Member.startsWith(QLatin1String("Verst"))) {
            PicketPage(QStringLiteral("10"), QStringLiteral("1"));
            Edit->setText(Text);
            Said = Press([&] { w.Button7Click(); });
        } else {
            const bool Linear = f.Control == QLatin1String("Edit32") || f.Control == QLatin1String("Edit33") ||
                                f.Control == QLatin1String("Edit38") || f.Control == QLatin1String("Edit39") ||
                                f.Member == QLatin1String("D1/D2");
            FillIntersection(Linear);
            Edit->setText(Text);
            Said = Press([&] { w.Button1Click(); });
        }
        EXPECT_FALSE(Said.isEmpty());
        EXPECT_EQ(t->RowCount(), RowsBefore);
        EXPECT_EQ(pickets->RowCount(), PicketsBefore);
    };

    const auto OptionsDrive = [&](const TFieldDecl& f, const QString& Text) {
        TOptionsSettings S;
        S.FBaseLineX1 = 11;
        S.FBaseLineY1 = 12;
        S.FBaseLineX2 = 13;
        S.FBaseLineY2 = 14;
        S.FGridBegX = 15;
        S.FFirstNumber = 16;
        const TOptionsSettings Before = S;
        TOptionsDlg Dlg(S);
        Dlg.LoadControls();
        Dlg.show();
        if (f.Control.startsWith(QLatin1String("EditGrid")))
            Dlg.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowGrid"))->setChecked(true);
        Dlg.findChild<QLineEdit*>(f.Control)->setText(Text);
        ui.Messages.clear();
        Dlg.findChild<QAbstractButton*>(QStringLiteral("OKBtn"))->click();
        EXPECT_FALSE(ui.Messages.isEmpty());
        EXPECT_NE(Dlg.result(), QDialog::Accepted);
        const double* Members[] = {&S.FBaseLineX1, &S.FBaseLineY1, &S.FBaseLineX2, &S.FBaseLineY2, &S.FGridBegX,
                                   &S.FGridBegY,   &S.FGridStep,   &S.FWidthKoeff, &S.FHeightKoeff, &S.FGridScaleMin,
                                   &S.FGridScaleMax};
        const double* Was[] = {&Before.FBaseLineX1, &Before.FBaseLineY1, &Before.FBaseLineX2, &Before.FBaseLineY2,
                               &Before.FGridBegX,   &Before.FGridBegY,   &Before.FGridStep,   &Before.FWidthKoeff,
                               &Before.FHeightKoeff, &Before.FGridScaleMin, &Before.FGridScaleMax};
        for (size_t i = 0; i < std::size(Members); ++i)
            EXPECT_EQ(*Members[i], *Was[i]) << i;
        EXPECT_EQ(S.FFirstNumber, Before.FFirstNumber);
    };

    const auto LineDialogDrive = [&](const TFieldDecl& f, const QString& Text) {
        SelectedObjects = {TSelectedObject{}};
        TD_AAngleDialog Dlg;
        Dlg.show();
        Dlg.AngleEdit->SetAngle(10);
        Dlg.Distance->setText(QStringLiteral("10"));
        Dlg.EditNum1->setText(QStringLiteral("1"));
        Dlg.EditNum2->setText(QStringLiteral("2"));
        Dlg.findChild<QLineEdit*>(f.Control)->setText(Text);
        ui.Messages.clear();
        Dlg.OKBtn->click();
        ASSERT_EQ(ui.Messages.size(), 1);
        // A name is refused in the reader's words naming it; the distance in the dialog's own.
        if (f.Control != QLatin1String("Distance")) {
            EXPECT_TRUE(ui.Messages[0].Text.startsWith(QStringLiteral("«%1»").arg(f.Caption.chopped(1))))
                << ui.Messages[0].Text.toStdString();
        }
        EXPECT_NE(Dlg.result(), QDialog::Accepted);
        EXPECT_EQ(Dlg.LineDistance, 0);
        SelectedObjects.clear();
    };

    const auto BoundsDrive = [&](const TFieldDecl& f, const QString& Text) {
        TBoundsDialog Dlg;
        for (QLineEdit* e : {Dlg.MinX, Dlg.MinY})
            e->setText(QStringLiteral("0"));
        for (QLineEdit* e : {Dlg.MaxX, Dlg.MaxY})
            e->setText(QStringLiteral("100"));
        Dlg.findChild<QLineEdit*>(f.Control)->setText(Text);
        ui.Messages.clear();
        Dlg.OKBtn->click();
        EXPECT_FALSE(ui.Messages.isEmpty());
        EXPECT_NE(Dlg.result(), QDialog::Accepted);
        for (double Stored : {Dlg.FMinX, Dlg.FMinY, Dlg.FMaxX, Dlg.FMaxY})
            EXPECT_EQ(Stored, 0);
    };

    // One wizard at its second step over a new layer: a refused record leaves both unchanged.
    QTemporaryDir Folder;
    std::unique_ptr<TTeodolitForm2> Wizard;
    const auto TheodoliteDrive = [&](const TFieldDecl& f, const QString& Text) {
        if (!Wizard) {
            Wizard = std::make_unique<TTeodolitForm2>(&form, &machine);
            Wizard->AskBounds = [](double& A, double& B, double& C, double& D) {
                A = 0, B = 0, C = 10000, D = 10000;
                return true;
            };
            Wizard->ShowForOperation(190);
            Wizard->rbAnotherLayer->setChecked(true);
            Wizard->edFileName->setText(Folder.filePath(QStringLiteral("journal.tab")));
            Wizard->ButtonNextClick();
            ASSERT_EQ(Wizard->FStep, 2);
        }
        TTeodolitForm2& W = *Wizard;
        W.cbNumber->setChecked(false);
        W.edNumber->setText(QStringLiteral("1"));
        W.edDistance->setText(QStringLiteral("10"));
        W.AngleEdit->SetAngle(45);
        W.edX1->setText(QStringLiteral("1000"));
        W.edY1->setText(QStringLiteral("2000"));
        W.edX2->setText(QStringLiteral("1000"));
        W.edY2->setText(QStringLiteral("2100"));
        W.findChild<QLineEdit*>(f.Control)->setText(Text);
        ui.Messages.clear();
        W.BitBtn1Click();
        EXPECT_FALSE(ui.Messages.isEmpty());
        EXPECT_EQ(W.Journal.Count(), 0);
        EXPECT_EQ(s.RequireTable(QStringLiteral("journal"))->RowCount(), 0);
    };

    // The point, line and journal pages, each with every other field good: a refused field builds
    // nothing and adds no journal row.
    const auto CoordsInputDrive = [&](const TFieldDecl& f, const QString& Text) {
        TToolWin2 W(&form, &machine);
        W.FTestTable = QStringLiteral("Parcels");
        const int RowsBefore = t->RowCount();
        const bool Point = f.Control.endsWith(QLatin1Char('p'));
        const bool Journal = f.Control == QLatin1String("edX") || f.Control == QLatin1String("edY");
        runner.FState = (Point ? 220 : Journal ? 250 : 230) + 1;
        W.ShowForOperation(Point ? 220 : Journal ? 250 : 230);
        for (QLineEdit* e : {W.edXp, W.edYp, W.edX1, W.edY1, W.edX2, W.edY2, W.edX, W.edY})
            e->setText(QStringLiteral("100"));
        W.edY2->setText(QStringLiteral("200"));
        W.findChild<QLineEdit*>(f.Control)->setText(Text);
        form.Critical.clear();
        if (Journal) {
            EXPECT_THROW(W.btAddClick(), EConvertError);
            EXPECT_TRUE(W.Journal.Rows.isEmpty());
        } else {
            W.btDone2Click();
            EXPECT_FALSE(form.Critical.isEmpty());
        }
        EXPECT_EQ(t->RowCount(), RowsBefore);
        runner.FState = IdleState;
    };

    // The transformation of the open "Parcels" in place, its parameters spoilt one at a time: the
    // wizard stays at its parameters and no node moves.
    const auto TransformDrive = [&](const TFieldDecl& f, const QString& Text) {
        const int Row = Add(GisObjectType::Region, {{{0, 0}, {10, 0}, {10, 10}}});
        const auto Before = Parts(Row);
        TTransformDlg W;
        W.show();
        W.RadioButton3->setChecked(true);
        W.RadioButton1Click();
        for (int i = 0; i < W.CheckListBox->count(); ++i)
            W.CheckListBox->item(i)->setCheckState(W.CheckListBox->item(i)->text() == QLatin1String("Parcels")
                                                       ? Qt::Checked
                                                       : Qt::Unchecked);
        W.ButtonNextClick();
        ASSERT_EQ(W.Notebook1->currentWidget(), W.PageParams);
        W.CheckBoxTransformCopy->setChecked(false);
        // A value read past its field would go on to the bounds: the dialog is refused, not waited on.
        W.BoundsDialog()->ExecDialog = [](QDialog&) {
            ADD_FAILURE() << "the bounds were asked";
            return int(QDialog::Rejected);
        };
        W.edDX->setText(QStringLiteral("5"));
        W.findChild<QLineEdit*>(f.Control)->setText(Text);
        ui.Messages.clear();
        W.ButtonNextClick();
        EXPECT_FALSE(ui.Messages.isEmpty());
        EXPECT_EQ(W.Notebook1->currentWidget(), W.PageParams);
        EXPECT_EQ(Parts(Row), Before);
        W.close();
    };

    const auto BoundsCorrectionDrive = [&](const TFieldDecl& f, const QString& Text) {
        TTransformBoundsDialog Dlg;
        for (QLineEdit* e : {Dlg.EditNewMinX, Dlg.EditNewMinY})
            e->setText(QStringLiteral("0"));
        for (QLineEdit* e : {Dlg.EditNewMaxX, Dlg.EditNewMaxY})
            e->setText(QStringLiteral("1000000"));
        Dlg.findChild<QLineEdit*>(f.Control)->setText(Text);
        ui.Messages.clear();
        EXPECT_FALSE(Dlg.OKBtnClick());
        EXPECT_FALSE(ui.Messages.isEmpty());
        EXPECT_EQ(Dlg.Accepted, (std::array<double, 4>{}));
    };

    // The angle control of the measured-angle dialog in the format that shows the field, its
    // other edits good: the dialog stays open with the field's words and keeps its angle.
    const auto AngleEditDrive = [&](const TFieldDecl& f, const QString& Text) {
        TAAngleDialog Dlg;
        Dlg.AngleEdit->SetAngleMethod(f.Control == QLatin1String("FEditDecimal")   ? TAngleMethod::amDegrees
                                      : f.Control == QLatin1String("FEditMinutes") ? TAngleMethod::amGradesWithoutSec
                                                                                   : TAngleMethod::amGrades);
        Dlg.LoadAngle(10.5);
        Dlg.show();
        QLineEdit* Edit = Dlg.findChild<QLineEdit*>(f.Control);
        ASSERT_TRUE(Edit && Edit->isVisibleTo(&Dlg)) << f.Control.toStdString();
        Edit->setText(Text);
        ui.Messages.clear();
        Dlg.OKBtn->click();
        ASSERT_EQ(ui.Messages.size(), 1);
        EXPECT_EQ(ui.Messages[0].Text, f.Refusal);
        EXPECT_NE(Dlg.result(), QDialog::Accepted);
        EXPECT_EQ(Dlg.AngleValue, 10.5);
    };

    // The first page of the pack wizard (source folder, mask) and of the change of projection
    // (destination): Next refuses in words naming the field, the page stays, nothing is logged.
    QTemporaryDir Settings, Source;
    const QByteArray SavedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Settings.path()));
    const auto BatchDrive = [&](const TFieldDecl& f, const QString& Text) {
        std::unique_ptr<TBatchWizard> W;
        if (f.Control == QLatin1String("DirectoryEditDest")) {
            auto* P = new TChangeProjDlg;
            P->EditNewProj->setText(QStringLiteral("CoordSys NonEarth Units \"m\""));
            P->DirectoryEditDest->setText(Text);
            W.reset(P);
        } else {
            W = std::make_unique<TPackDlg>();
        }
        W->show();
        W->RadioButton1->setChecked(true);
        W->DirectoryEdit->setText(Source.path());
        W->CheckBoxFileMask->setChecked(f.Control == QLatin1String("EditFileMask"));
        W->EditFileMask->setText(QStringLiteral("*"));
        // The list takes a name a line: a line break there is two names, each read on its own.
        if (f.Control == QLatin1String("MemoFiles") && (Text.contains(u'\n') || Text.contains(u'\r')))
            return;
        if (f.Control == QLatin1String("MemoFiles")) {
            // The list of files, a good one before the one under test.
            W->RadioButton2->setChecked(true);
            W->MemoFiles->setPlainText(Text.isEmpty() ? Text : Source.filePath(QStringLiteral("a.tab")) + u'\n' + Text);
        } else if (f.Control != QLatin1String("DirectoryEditDest")) {
            W->findChild<QLineEdit*>(f.Control)->setText(Text);
        }
        ui.Messages.clear();
        W->ButtonNextClick();
        EXPECT_EQ(W->Notebook1->currentIndex(), 0);
        EXPECT_TRUE(W->Log().Lines().isEmpty());
        // An empty folder keeps Next disabled; pressed all the same, it is refused without words.
        if (Text.isEmpty() && f.Control != QLatin1String("EditFileMask"))
            return;
        ASSERT_EQ(ui.Messages.size(), 1);
        EXPECT_TRUE(ui.Messages[0].Text.startsWith(QStringLiteral("«%1»").arg(f.Caption))) << ui.Messages[0].Text.toStdString();
    };

    const QHash<QString, TDrive> Drives{{AngleEditFields().Window, AngleEditDrive},
                                        {BatchWizardFields().Window, BatchDrive},{ToolWinFields().Window, ToolWinDrive},
                                        {OptionsFields().Window, OptionsDrive},
                                        {LineDialogFields().Window, LineDialogDrive},
                                        {LayerBoundsFields().Window, BoundsDrive},
                                        {TheodoliteFields().Window, TheodoliteDrive},
                                        {CoordsInputFields().Window, CoordsInputDrive},
                                        {TransformFields().Window, TransformDrive},
                                        {BoundsCorrectionFields().Window, BoundsCorrectionDrive}};
    for (const TDeclared& d : DeclaredTables()) {
        if (QLatin1String(d.Source).startsWith(QLatin1String("refbook/"))) continue; // driven by test_refbook (RefBookFieldsTest.cpp)
        if (DrivenElsewhere().contains(d.Table))
            continue;
        ASSERT_TRUE(Drives.contains(d.Table->Window)) << "no drive for " << d.Table->Window.toStdString();
        for (const TFieldDecl& f : d.Table->Fields)
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(d.Table->Window.toStdString() + " " + f.Control.toStdString() + " \"" + bad.toStdString() +
                             "\"");
                // What a window raises past its own handling would reach the exception box.
                try {
                    Drives[d.Table->Window](f, bad);
                } catch (const std::exception& E) {
                    ADD_FAILURE() << "the exception box: " << E.what();
                }
            }
    }
    qputenv("XDG_CONFIG_HOME", SavedConfig);
}

// 1e308 typed as the fixed distance of a parallel move or an extension is refused in the
// window's words, and the object stays as it was: no overflow reaches the exception box.
TEST_F(ValuePathsWorld, AnOverflowingDistanceIsRefusedByItsFieldNotByTheExceptionBox) {
    const int Square = Add(GisObjectType::Region, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    const int Line = Add(GisObjectType::Polyline, {{{0, 20}, {10, 20}}});
    const auto SquareBefore = Parts(Square), LineBefore = Parts(Line);
    for (const char* Typed : {"1e308", "-1e308", "1e400", ""}) {
        SCOPED_TRACE(Typed);
        w.ShowForOperation(200);
        w.CheckBox9->setChecked(true);
        w.Edit21->setText(QString::fromUtf8(Typed));
        runner.BeginOperation(200);
        form.Critical.clear();
        Handled([&] { Pick({Square}, {5, 0}); });
        Handled([&] { MoveTo({5, -1}); });
        Handled([&] { TrackParallelMove(machine, true); });
        EXPECT_TRUE(form.Critical.contains(QStringLiteral("Неверно введено расстояние! Повторите ввод.")));
        EXPECT_EQ(Parts(Square), SquareBefore);

        w.ShowForOperation(20);
        w.CheckBox1->setChecked(true);
        w.Edit1->setText(QString::fromUtf8(Typed));
        runner.BeginOperation(20);
        form.Critical.clear();
        Handled([&] { Pick({Line}, {10, 20}); });
        Handled([&] { MoveTo({12, 20}); });
        Handled([&] { machine.Accept(); });
        EXPECT_TRUE(form.Critical.contains(QStringLiteral("Неверно введено расстояние! Повторите ввод.")));
        EXPECT_EQ(Parts(Line), LineBefore);
        runner.BeginOperation(IdleState);
    }
}

// A move by a typed 0 changes nothing and records nothing: the real move before it stays the
// one "Отмена" takes back.
TEST_F(ValuePathsWorld, AParallelMoveByZeroRecordsNoStepAndTheStepBeforeStaysUndoable) {
    const int Row = Add(GisObjectType::Region, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}});
    const auto Before = Parts(Row);
    w.ShowForOperation(200);
    w.CheckBox9->setChecked(true);
    w.Edit21->setText(QStringLiteral("2"));
    runner.BeginOperation(200);
    Pick({Row}, {5, 0});
    MoveTo({5, -1});
    TrackParallelMove(machine, true);
    const auto Moved = Parts(Row);
    ASSERT_NE(Moved, Before);
    ASSERT_TRUE(undo.Present());

    w.Edit21->setText(QStringLiteral("0"));
    runner.BeginOperation(200);
    Pick({Row}, {5, -2});
    MoveTo({5, -3});
    TrackParallelMove(machine, true);
    EXPECT_EQ(Parts(Row), Moved);
    ASSERT_TRUE(undo.Present());
    undo.Execute();
    EXPECT_EQ(Parts(Row), Before);
}

// Degrees typed over a tracked angle are the whole angle: 15 typed is 15°00′, never 15°14′.
TEST_F(ValuePathsWorld, TypedDegreesAreNeverMixedWithTrackedMinutes) {
    w.ShowForOperation(260);
    for (TAngleMethod Method : {TAngleMethod::amGrades, TAngleMethod::amGradesWithoutSec}) {
        w.AngleEdit3->SetAngleMethod(Method);
        w.SetActiveAngle(37.235); // as the tracked turn writes it
        w.CheckBox18->setChecked(true);
        QLineEdit* Degrees = w.AngleEdit3->EditDegrees();
        Degrees->selectAll();
        Degrees->insert(QStringLiteral("15")); // the user's typing
        EXPECT_DOUBLE_EQ(w.GetActiveAngle(), 15);
        // Minutes typed after that are the user's, and stay when the degrees are typed again.
        w.AngleEdit3->EditMinutes()->selectAll();
        w.AngleEdit3->EditMinutes()->insert(QStringLiteral("30"));
        Degrees->selectAll();
        Degrees->insert(QStringLiteral("16"));
        EXPECT_DOUBLE_EQ(w.GetActiveAngle(), 16.5);
        w.CheckBox18->setChecked(false);
    }
}

// Picket numbers past what the column holds: nothing of the run stays, and the words say why;
// a run that fits is one step that "Отмена" takes back whole.
TEST_F(ValuePathsWorld, PicketsAreStoredAllOrNothingAsOneStep) {
    runner.BeginOperation(360);
    PicketPage(QStringLiteral("10"), QStringLiteral("32760")); // 11 pickets: the 9th would be 32768
    const QString Said = Press([&] { w.Button7Click(); });
    EXPECT_TRUE(Said.contains(QStringLiteral("не помещаются в поле «N»"))) << Said.toStdString();
    EXPECT_TRUE(Said.contains(QStringLiteral("32767"))) << Said.toStdString();
    EXPECT_EQ(pickets->LiveRowCount(), 0);
    EXPECT_FALSE(undo.Present());

    PicketPage(QStringLiteral("10"), QStringLiteral("32757"));
    // The layer's rows taken back still count as its records: the user is asked, and goes on.
    ui.Answers = {TMsgResult::Yes};
    const QString Again = Press([&] { w.Button7Click(); });
    EXPECT_FALSE(Again.contains(QStringLiteral("не построены")) || Again.contains(QStringLiteral("не помещаются")))
        << Again.toStdString();
    ASSERT_EQ(pickets->LiveRowCount(), 11);
    EXPECT_EQ(pickets->Value(pickets->RowCount(), 0).ToText(), QStringLiteral("32767"));
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание пикетов"));
    undo.Execute();
    EXPECT_EQ(pickets->LiveRowCount(), 0);
}

} // namespace
