// The fields of the schema-04 plan editor as its windows declare them: their section of the list
// of value paths is written from those tables; what the title's fields are given is what the plan
// holds after a save, a reopen and a save under another name, and the plan saved validates
// against the state's schema; a date or an accuracy the plan gives that its kind refuses refuses
// the plan by file and place.

#include "Cadastre4TestUtil.h"
#include "tests/common/ValuePathsList.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/ContourDlg.h"
#include "cadastre4/Geodata4Model.h"
#include "cadastre4/Specify4Model.h"
#include "cadastre4/Title4Page.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace Plan4ValuePaths {

using ValuePathsList::TDeclared;

// Every table of the schema-04 plan editor, with the source that declares it.
std::vector<TDeclared> DeclaredTables() {
    return {{&TTitle4Page::Fields(), "cadastre4/Title4Page.cpp"},
            {&TClient4Record::Fields(), "cadastre4/Title4Page.cpp"},
            {&Geo04::TGeodataModel::Fields(), "cadastre4/Geodata4Model.cpp"},
            {&Parcels4Fields(), "cadastre4/Parcels4Model.cpp"},
            {&Specify4Fields(), "cadastre4/Specify4Model.cpp"},
            {&TContourDlgModel::Fields(), "cadastre4/ContourDlg.cpp"}};
}

const QString Begin = QStringLiteral("<!-- Written from the schema-04 plan editor's field tables by test_cadastre4 "
                                     "(Plan4ValuePaths.TheListIsWrittenFromTheFieldTables); "
                                     "TERRAVOX_WRITE_VALUE_PATHS=1 rewrites it. -->");
const QString End = QStringLiteral("<!-- End of the schema-04 plan field tables. -->");

QString Generated() {
    return Begin + QStringLiteral("\n\n### Schema-04 plan, by its declared tables\n\n"
                                  "Readers: `ValueOfField` (`cadastre/PageModel.h`) through `ReadField`; loaders "
                                  "through `ReadDocumentText` and `ReadDocumentDate` (`cadastre/PlanValues.h`). "
                                  "Tests: `Plan4ValuePathsWorld.*`; the shared reader is driven with every bad value through "
                                  "the schema-03 plan window (`PlanValuePaths`).\n") +
           ValuePathsList::TablesText(DeclaredTables(), QStringLiteral("####")) + QStringLiteral("\n") + End;
}

TEST(Plan4ValuePaths, TheListIsWrittenFromTheFieldTables) {
    // A new section goes after the one of the plan and zones editors.
    ValuePathsList::ExpectSectionCurrent(Begin, End, Generated(), [](const QString& Text) {
        const QString after = QStringLiteral("<!-- End of the plan and zones field tables. -->");
        const qsizetype at = Text.indexOf(after);
        return at < 0 ? at : at + after.size();
    });
}

TEST(Plan4ValuePaths, EveryFieldOfAWindowIsDeclaredOnce) {
    ValuePathsList::ExpectEachFieldDeclaredOnce(DeclaredTables());
}

QLineEdit* LineOf(QWidget* Page, const QString& Control) {
    if (auto* date = Page->findChild<QDateEdit*>(Control))
        return date->findChild<QLineEdit*>();
    return Page->findChild<QLineEdit*>(Control);
}

// Types Text as the user does; answers what the control holds then (a line edit cuts at its width).
QString TypeInto(QWidget* Page, const QString& Control, const QString& Text) {
    QLineEdit* line = LineOf(Page, Control);
    EXPECT_NE(line, nullptr) << Control.toStdString();
    if (!line)
        return {};
    line->setText(Text);
    emit line->textEdited(line->text());
    return line->text();
}

class Plan4ValuePathsWorld : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FUi.TakeBalloons = true;
        // The files the fixture's documents name, beside the plan.
        QDir().mkpath(FDir.filePath(QStringLiteral("Images")));
        for (const char* f : {"doc.pdf", "survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg"})
            WriteAll(FDir.filePath(QStringLiteral("Images/") + QString::fromLatin1(f)), "scan");
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        WriteAll(FPlan, ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))));
    }
    QWidget* Title(TFormMP& Form) {
        Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FHeadNode")));
        return Form.PageOf(QStringLiteral("FHeadNode"));
    }
    void OpenPlan(TFormMP& Form, const QString& File) {
        // On screen, as the user has it (and as the other window tests put it).
        Form.resize(1100, 700);
        Form.show();
        FUi.FileNames << File;
        Form.ActionOpenExecute();
        ASSERT_EQ(Form.FFileName(), File);
    }
    QTemporaryDir FConfig, FDir;
    QString FPlan;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

TEST_F(Plan4ValuePathsWorld, WhatTheTitleIsGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const struct {
        const char* Control;
        QString Typed;
        QByteArray Held; // as the plan writes it; empty: the element is absent
    } given[] = {
        {"EditCFSurname", QString(45, QChar(0x0416)), "<Surname>" + QString(45, QChar(0x0416)).toUtf8() + "</Surname>"},
        {"EditCFCert", QStringLiteral(" 77-11 &<\"> "), "<N_Certificate> 77-11 &amp;&lt;\"&gt; </N_Certificate>"},
        {"EditCFPhone", QStringLiteral("日本 +7"), "<Telephone>日本 +7</Telephone>"},
        {"EditCFEmail", QString(), QByteArray()},
        {"EditCFOrganization", QString(255, QLatin1Char('o')), "<Organization>" + QByteArray(255, 'o') + "</Organization>"},
        {"EditPurpose", QString(3000, QChar(0x044F)), "<Purpose>" + QString(3000, QChar(0x044F)).toUtf8() + "</Purpose>"},
        {"EditCFDate", QStringLiteral("31.12.2099"), "<Contractor Date=\"2099-12-31\">"},
    };
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        QWidget* page = Title(form);
        for (const auto& g : given)
            ASSERT_EQ(TypeInto(page, QString::fromLatin1(g.Control), g.Typed), g.Typed) << g.Control;
        form.ActionSaveExecute();
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        QWidget* page = Title(again);
        for (const auto& g : given)
            EXPECT_EQ(LineOf(page, QString::fromLatin1(g.Control))->text().trimmed(), g.Typed.trimmed()) << g.Control;
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        const QByteArray saved = ReadAll(file);
        for (const auto& g : given)
            if (!g.Held.isEmpty()) {
                EXPECT_TRUE(saved.contains(g.Held)) << g.Control << "\n" << saved.left(3000).toStdString();
            }
        EXPECT_FALSE(saved.contains("<E_mail")) << "an emptied e-mail is saved absent";
        QProcess xmllint;
        xmllint.start(QStringLiteral(XMLLINT),
                      {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(PLAN04_XSD), file});
        ASSERT_TRUE(xmllint.waitForFinished(60000));
        EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    }
}

// A date the plan gives that is no xs:date refuses the plan, naming the file and the place.
TEST_F(Plan4ValuePathsWorld, ADateThatIsNoDateRefusesThePlanByFileAndPlace) {
    const QByteArray plan = ReadAll(FPlan);
    const qsizetype at = plan.indexOf("<Contractor Date=\"");
    ASSERT_GE(at, 0);
    const qsizetype from = at + qsizetype(strlen("<Contractor Date=\""));
    const qsizetype to = plan.indexOf('"', from);
    for (const char* bad : {"2013-13-01", "2013-02-30", "05.03.2013", "abc", "2013-3-5"}) {
        SCOPED_TRACE(bad);
        QByteArray changed = plan;
        changed.replace(from, to - from, bad);
        const QString file = FDir.filePath(QStringLiteral("bad.xml"));
        WriteAll(file, changed);
        TFormMP form(&Plan4Pages());
        FUi.Messages.clear();
        FUi.FileNames << file;
        form.ActionOpenExecute();
        EXPECT_TRUE(form.FFileName().isEmpty());
        ASSERT_EQ(FUi.Messages.size(), 1);
        const QString said = FUi.Messages[0].Text;
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(file)) && said.contains(QStringLiteral("Title")) &&
                    said.contains(QStringLiteral("Дата проведения кадастровых работ")))
            << said.toStdString();
    }
}

} // namespace Plan4ValuePaths

namespace Plan4ValuePaths {

// A point's Delta_Geopoint is read by the accuracy cell's rule as the plan opens: what is no
// decimal of 20 digits and 2 decimals refuses the plan by file and point; every digit of one that
// is kept after a save, a reopen and a copy, and the plan validates.
TEST_F(Plan4ValuePathsWorld, APointsAccuracyIsReadAsTextByItsCellsRule) {
    const QByteArray plan = ReadAll(FPlan);
    const QByteArray point = "<NewOrdinate X=\"100.50\" Y=\"10.25\" Num_Geopoint=\"2\"/>";
    ASSERT_EQ(plan.count(point), 1);
    const auto withAccuracy = [&](const QString& Value) {
        QByteArray changed = plan;
        changed.replace(point, "<NewOrdinate X=\"100.50\" Y=\"10.25\" Num_Geopoint=\"2\" Delta_Geopoint=\"" +
                                   Value.toHtmlEscaped().toUtf8() + "\"/>");
        return changed;
    };
    const QString bad = FDir.filePath(QStringLiteral("bad.xml"));
    for (const QString& value : {QStringLiteral("123456789012345678901"), QStringLiteral("0.125"), QStringLiteral("1e2"),
                                 QStringLiteral("-1"), QStringLiteral("abc"), QStringLiteral("NaN")}) {
        SCOPED_TRACE(value.toStdString());
        WriteAll(bad, withAccuracy(value));
        TFormMP form(&Plan4Pages());
        FUi.Messages.clear();
        FUi.FileNames << bad;
        form.ActionOpenExecute();
        EXPECT_TRUE(form.FFileName().isEmpty());
        ASSERT_EQ(FUi.Messages.size(), 1);
        const QString said = FUi.Messages[0].Text;
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(bad)) && said.contains(QStringLiteral("Delta_Geopoint")))
            << said.toStdString();
    }
    WriteAll(FPlan, withAccuracy(QStringLiteral("123456789012345678.91")));
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        form.ActionSaveExecute();
    }
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        EXPECT_TRUE(ReadAll(file).contains("Delta_Geopoint=\"123456789012345678.91\"")) << file.toStdString();
        QProcess xmllint;
        xmllint.start(QStringLiteral(XMLLINT),
                      {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(PLAN04_XSD), file});
        ASSERT_TRUE(xmllint.waitForFinished(60000));
        EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    }
}

} // namespace Plan4ValuePaths
