/*
 * Runs the document dialog without a user: a scripted UI service stands in for the modal run, so
 * each test step decides what is typed and which result comes back, then compares the caller's row
 * and its XML.
 */
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormAddDocument4.h"
#include "cadastre4/Parcels4Documents.h"
#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace {

TDocumentRow Decree() {
    const TXmlDocument d = TXmlDocument::Parse(
        "<DocCategory><Code_Document>558401020300</Code_Document><Name>Постановление</Name>"
        "<Number>15</Number><Date>2014-01-20</Date></DocCategory>");
    TDocumentRow r = *LoadDocumentRow(d.Root());
    // The XML carries no id, so one is set by hand to show that an edit keeps it.
    r.Id = 5;
    return r;
}

class Parcels4Documents : public ::testing::Test {
protected:
    void SetUp() override { SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR)); }
    TScriptedUiServices FUi;
    // Declared after FUi, so it is built on a live object and destroyed before it.
    TUiServicesScope FScope{FUi};
};

} // namespace

TEST_F(Parcels4Documents, DocumentDialogEditsTheRowAndCancelKeepsIt) {
    QString shownNumber;
    FUi.Dialogs = [&](QDialog& D) {
        // The reference cast throws if another kind of dialog is opened.
        auto& d = dynamic_cast<TFormAddDocument4&>(D);
        shownNumber = d.EditNumber->text();
        d.EditNumber->setText(QStringLiteral("16"));
        // In Qt setText does not emit textEdited, so the signal of real typing is raised by hand.
        emit d.EditNumber->textEdited(d.EditNumber->text());
        d.ButtonOKClick();
        return d.result();
    };
    TDocumentRow row = Decree();
    EXPECT_TRUE(EditDocumentRow4(row, false, QStringLiteral("DocCategory"), QStringLiteral("5582"), nullptr));
    EXPECT_EQ(shownNumber, QStringLiteral("15"));
    EXPECT_EQ(row.Id, 5);
    EXPECT_EQ(row.Number, QStringLiteral("16"));
    EXPECT_EQ(row.Date, QDate(2014, 1, 20));
    EXPECT_TRUE(row.Xml.contains("<Number>16</Number>"));
    EXPECT_TRUE(row.Xml.contains("<DocCategory>"));

    // Cancel leaves the document as it was.
    FUi.Dialogs = [](QDialog&) { return int(QDialog::Rejected); };
    // Taken after the accepted edit, so the cancelled run must leave 16, not 15.
    const TDocumentRow before = row;
    EXPECT_FALSE(EditDocumentRow4(row, false, QStringLiteral("DocCategory"), QStringLiteral("5582"), nullptr));
    EXPECT_EQ(row.Xml, before.Xml);
    EXPECT_EQ(row.Number, before.Number);
}
