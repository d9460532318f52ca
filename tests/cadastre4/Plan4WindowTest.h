// The schema-04 plan window as the user has it: the repository's classifiers, its own settings,
// refusals taken as balloons, and the files the fixtures' documents name beside the plan; the
// base of the tests that drive the window's fields and save.
#pragma once

#include "Cadastre4TestUtil.h"

#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "widgets/UiServices.h"

#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

// Item and every item under it, depth first.
inline QList<QTreeWidgetItem*> TreeItemsOf(QTreeWidgetItem* Item) {
    QList<QTreeWidgetItem*> all{Item};
    for (int i = 0; i < Item->childCount(); ++i)
        all << TreeItemsOf(Item->child(i));
    return all;
}

class TPlan4WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FUi.TakeBalloons = true;
        // The files the fixtures' documents name, beside the plan.
        QDir().mkpath(FDir.filePath(QStringLiteral("Images")));
        for (const char* f : {"doc.pdf", "survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg"})
            WriteAll(FDir.filePath(QStringLiteral("Images/") + QString::fromLatin1(f)), "scan");
    }
    // The filled fixture as plan.xml beside those files.
    void PlaceFilledPlan() {
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        WriteAll(FPlan, ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))));
    }
    void OpenPlan(TFormMP& Form, const QString& File) {
        // On screen, as the user has it (and as the other window tests put it).
        Form.resize(1100, 700);
        Form.show();
        FUi.FileNames << File;
        Form.ActionOpenExecute();
        ASSERT_EQ(Form.FFileName(), File);
    }
    // FPlan opened and saved as it is, then opened again and saved as Copy: what a user's save,
    // reopen and copy leave behind.
    void SaveReopenAndCopy(const QString& Copy) {
        {
            TFormMP form(&Plan4Pages());
            OpenPlan(form, FPlan);
            form.ActionSaveExecute();
        }
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        again.Plan().FileName = Copy;
        again.ActionSaveExecute();
    }
    static QLineEdit* LineOf(QWidget* Page, const QString& Control) {
        if (auto* date = Page->findChild<QDateEdit*>(Control))
            return date->findChild<QLineEdit*>();
        return Page->findChild<QLineEdit*>(Control);
    }
    // Types Text as the user does; answers what the control holds then (a line edit cuts at its width).
    static QString TypeInto(QWidget* Page, const QString& Control, const QString& Text) {
        QLineEdit* line = LineOf(Page, Control);
        EXPECT_NE(line, nullptr) << Control.toStdString();
        if (!line)
            return {};
        line->setText(Text);
        emit line->textEdited(line->text());
        return line->text();
    }
    // What a refusal of Bad in Field says: a date field in the date edit's own words, else its caption.
    static QString RefusalWords(const TFieldDecl& Field, const QString& Bad) {
        return Field.Rule.Kind == TValueKind::Date && !Bad.trimmed().isEmpty() ? WrongDateMessage(Bad.trimmed())
                                                                                : Field.Caption;
    }
    // The save is refused at Control naming Words, and File stays as Before.
    static void ExpectSaveRefused(TFormMP& Form, const QString& Control, const QString& Words, const QString& File,
                                  const QByteArray& Before) {
        try {
            Form.ActionSaveExecute();
            ADD_FAILURE() << "saved";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, Control);
            EXPECT_TRUE(e.Message().contains(Words)) << e.Message().toStdString();
        }
        EXPECT_EQ(ReadAll(File), Before);
    }
    // Opens File in a new window and answers the message it was refused with (empty: opened).
    QString OpenRefusal(const QString& File) {
        TFormMP form(&Plan4Pages());
        FUi.Messages.clear();
        FUi.FileNames << File;
        form.ActionOpenExecute();
        if (!form.FFileName().isEmpty())
            return {};
        return FUi.Messages.isEmpty() ? QStringLiteral("?") : FUi.Messages.last().Text;
    }
    // File validates against the state's schema-04 plan schema.
    static void ExpectValid(const QString& File) {
        QProcess xmllint;
        xmllint.start(QStringLiteral(XMLLINT),
                      {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(PLAN04_XSD), File});
        ASSERT_TRUE(xmllint.waitForFinished(60000));
        EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    }
    QTemporaryDir FConfig, FDir;
    QString FPlan;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};
