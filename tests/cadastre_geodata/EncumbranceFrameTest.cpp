// The encumbrance widgets: the dialog over a list row, its reuse, and the frame's term switch.

#include "SelectionFixture.h"

#include "cadastre/EncumbranceFrame.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// FScope refers to FUi, so it is declared after it and destroyed before it. The classifier folder
// is set through a free function and outlives the test object, which is why TearDown resets it.
class EncumbranceFrame : public ::testing::Test {
protected:
    void SetUp() override { SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR)); }
    void TearDown() override { SetClassifierFolder({}); }
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

} // namespace

TEST_F(EncumbranceFrame, TheDialogEditsOneRowAndIsReusable) {
    TEncumbranceList list;
    TFormAddEncumbrance d;
    const int kinds = int(EncumbranceKinds().size());
    // Ten openings of one dialog: if the kinds were appended each time, the count below would be
    // ten times too high.
    for (int i = 0; i < 10; ++i)
        d.OpenForRecord(1, list);
    EXPECT_EQ(d.FrameEncumbrance->ComboBoxEncumbrance->count(), kinds); // each kind once
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление обременения"));
    d.FrameEncumbrance->ComboBoxEncumbrance->setCurrentIndex(1);
    // Qt emits activated and textEdited for user input, not for setCurrentIndex or setText, so the
    // test emits them itself after each change.
    emit d.FrameEncumbrance->ComboBoxEncumbrance->activated(1);
    d.FrameEncumbrance->EditName->setText(QStringLiteral("Своё имя"));
    emit d.FrameEncumbrance->EditName->textEdited(QStringLiteral("Своё имя"));
    d.FrameEncumbrance->EditRegNumber->setText(QStringLiteral("50-1"));
    emit d.FrameEncumbrance->EditRegNumber->textEdited(QStringLiteral("50-1"));
    d.ButtonOK->click();
    ASSERT_EQ(list.Rows().size(), 1);
    // The row takes the name of the chosen kind. The free name typed above stays in the record and
    // shows up again when the row is reopened for editing.
    EXPECT_EQ(list.Rows()[0].Name, EncumbranceKinds()[1].FName);
    EXPECT_EQ(list.Rows()[0].RegNum, QStringLiteral("50-1"));

    // Cancel after changes leaves the row as it was.
    const QByteArray before = list.Rows()[0].Xml;
    d.OpenForRecord(2, list, list.Rows()[0].Id);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Изменение обременения"));
    EXPECT_EQ(d.FrameEncumbrance->EditName->text(), QStringLiteral("Своё имя"));
    // Changes the record behind the frame directly, without going through a widget; Cancel must
    // still leave the row's XML identical byte for byte.
    d.FrameEncumbrance->Record().Term.Text = QStringLiteral("5 лет");
    d.ButtonCancel->click();
    EXPECT_EQ(list.Rows()[0].Xml, before);
}

// A wrong date keeps the dialog open at its field; cancelled, the next use starts without it.
TEST_F(EncumbranceFrame, AWrongDateIsNamedByOKAndForgottenByTheNextUse) {
    TEncumbranceList list;
    TFormAddEncumbrance d;
    d.OpenForRecord(1, list);
    QDateEdit* begin = d.FrameEncumbrance->EditDateBeg;
    // The date is typed into the line edit inside the QDateEdit, because 31 February cannot be
    // expressed as a valid QDate to pass to setDate.
    QLineEdit* line = begin->findChild<QLineEdit*>();
    line->setText(QStringLiteral("31.02.2014"));
    emit line->textEdited(line->text());
    FUi.TakeBalloons = true;
    d.ButtonOK->click();
    ASSERT_EQ(FUi.Balloons.size(), 1);
    // The balloon has to point at the date edit itself, not at the inner line edit that received
    // the text.
    EXPECT_EQ(FUi.Balloons[0].Control.data(), begin);
    EXPECT_EQ(FUi.Balloons[0].Text, QStringLiteral("'31.02.2014' - неверная дата."));
    EXPECT_TRUE(list.Rows().isEmpty());
    d.ButtonCancel->click();
    d.OpenForRecord(1, list);
    // The dialog is the same object, so the line pointer taken earlier still applies. The text is
    // trimmed because blanks may stand for an empty date.
    EXPECT_EQ(line->text().trimmed(), QString());
    d.ButtonOK->click();
    // An empty start date is accepted, so the second OK adds the row that the first one refused.
    EXPECT_EQ(list.Rows().size(), 1);
}

TEST_F(EncumbranceFrame, ATermShowsTheTermField) {
    TFrameEncumbrance f;
    // isVisible is true only when the widget's ancestors are shown as well, so the frame is shown
    // before the term and date fields are checked.
    f.show();
    const TXmlDocument d = TXmlDocument::Parse(
        "<Encumbrance><Type>022777000000</Type><Duration><Started>2020-01-02</Started><Term>49 лет</Term></Duration>"
        "</Encumbrance>");
    f.LoadFromXml(d.Root());
    EXPECT_EQ(f.ComboBoxEnd->currentText(), QStringLiteral("Продолжительность"));
    EXPECT_TRUE(f.EditTerm->isVisible());
    EXPECT_FALSE(f.EditDateEnd->isVisible());
    EXPECT_EQ(f.EditTerm->text(), QStringLiteral("49 лет"));
    EXPECT_EQ(f.ComboBoxEncumbrance->currentText(), QStringLiteral("022777000000")); // unknown kind shown as code
    // Without the party dialogs wired, adding parties is not offered.
    EXPECT_FALSE(f.ButtonAdd->isEnabled());
    // The picture is written only when the variable names a folder; an ordinary run leaves no file
    // behind.
    const QString dir = qEnvironmentVariable("TERRAVOX_SHOT_DIR");
    if (!dir.isEmpty()) {
        f.resize(620, 420);
        f.grab().save(dir + QStringLiteral("/encumbrance-frame.png"));
    }
}

TEST_F(EncumbranceFrame, DeletingAsksFirst) {
    TFrameEncumbrances f;
    const TXmlDocument d = TXmlDocument::Parse(
        "<Encumbrances><Encumbrance><Type>022001000000</Type></Encumbrance></Encumbrances>");
    f.LoadFromXml(d.Root());
    ASSERT_EQ(f.GridEncumbrance->rowCount(), 1);
    // The first click gets No and keeps the row, the second gets Yes and removes it. Two recorded
    // messages show that both clicks asked.
    FUi.Answers = {TMsgResult::No, TMsgResult::Yes};
    f.ButtonEncDeleteClick();
    EXPECT_EQ(f.GridEncumbrance->rowCount(), 1);
    f.ButtonEncDeleteClick();
    EXPECT_EQ(f.GridEncumbrance->rowCount(), 0);
    ASSERT_EQ(FUi.Messages.size(), 2);
    EXPECT_EQ(FUi.Messages[0].Text, QStringLiteral("Удалить запись?"));
    EXPECT_FALSE(f.ButtonEncEdit->isEnabled());
}
