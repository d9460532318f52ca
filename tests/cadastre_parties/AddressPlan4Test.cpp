// The address of a schema-04 plan's new parcel: every bad value of a part in the file refuses the
// plan by file, place and part; what is typed into the address dialog the parcel page opens is
// what the plan holds after a save, a reopen and a save under another name, a blank part absent,
// and both files validate against the state's schema.

#include "tests/common/OpenThroughWindow.h"
#include "AddressCases.h"
#include "../cadastre4/Plan4WindowTest.h"

#include "cadastre/FormAddress.h"
#include "cadastre4/FormParcels4.h"
#include "cadastre4/Cadastre4Services.h"

#include <QComboBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace AddressPlan4 {

using namespace AddressCases;

// The Location as the filled plan's file spells it, to the byte. The tests swap it for another
// through QByteArray::replace, which changes nothing when the text is not found and every copy
// when there are several, so the swapping test first asserts that it occurs exactly once.
const char* const FileLocation = "<Location><Code_OKATO>46421000000</Code_OKATO><Code_KLADR>5000000000000</Code_KLADR>"
                                 "<Region>50</Region><Other>д. Липки, уч. 5</Other></Location>";

// Each test gets a filled plan on disk at FPlan and its untouched bytes in FBytes. Cases edit a
// copy of FBytes, so one case's change never reaches the next.
class AddressPlan4Test : public TPlan4WindowTest {
protected:
    void SetUp() override {
        TPlan4WindowTest::SetUp();
        PlaceFilledPlan();
        FBytes = ReadAll(FPlan);
        // The address dialog has to work here without an address directory: the folder named is
        // one this fixture does not create.
        SetKladrFolder(FDir.filePath(QStringLiteral("no-directory")));
    }
    void TearDown() override {
        // The folders and the shared directory are set through free functions and outlive the
        // fixture object, so they are put back for the tests that run later in the same process.
        SetKladrFolder({});
        ResetSharedKladr();
        SetClassifierFolder({});
    }
    // The message the open of Bytes showed, empty when none.
    QString Open(TFormMP& Form, const QByteArray& Bytes) {
        return OpenShowingMessage(Form, FUi, FPlan, Bytes);
    }
    // Selecting a tree item is what brings its page into PanelFrame, so the items are selected in
    // turn until the page shown is a new parcel's. That item stays selected. The result is null
    // when no item leads to such a page, hence the assertion at each caller.
    static TFormNewParcel4* NewParcelPage(TFormMP& Form) {
        for (QTreeWidgetItemIterator it(Form.TreeViewStruct); *it; ++it) {
            Form.TreeViewStruct->setCurrentItem(*it);
            if (auto* page = qobject_cast<TFormNewParcel4*>(Form.PanelFrame->currentWidget()))
                return page;
        }
        return nullptr;
    }
    static QString LocationOf(const QString& File) {
        const QString saved = QString::fromUtf8(ReadAll(File));
        const qsizetype a = saved.indexOf(QStringLiteral("<Location>"));
        const qsizetype b = saved.indexOf(QStringLiteral("</Location>"), a);
        // 11 is the length of "</Location>", so the cut includes the closing tag. A file lacking
        // either tag gives an empty string.
        return a < 0 || b < 0 ? QString() : saved.mid(a, b + 11 - a);
    }
    QByteArray FBytes;
};

TEST_F(AddressPlan4Test, EveryBadValueOfAPartInThePlanRefusesItByFilePlaceAndPart) {
    ASSERT_EQ(FBytes.count(FileLocation), 1);
    // In this schema the parts are children of Location itself, so the place ends there, with no
    // Address step as in a schema-03 plan.
    const QString place = QStringLiteral("NewParcel \":ЗУ1\", Location");
    {
        // With every part good the plan must open. Otherwise a refusal below could come from the
        // built Location as a whole and not from the one part replaced.
        QByteArray good = FBytes;
        good.replace(FileLocation, ("<Location>" + PartsXml() + "</Location>").toUtf8());
        TFormMP form(&Plan4Pages());
        ASSERT_EQ(Open(form, good), QString());
        EXPECT_EQ(form.FFileName(), FPlan);
    }
    // A refused plan leaves the window empty: one window takes every case.
    TFormMP form(&Plan4Pages());
    for (const TFieldDecl& f : AddressFields().Fields)
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Member.toStdString() + " \"" + bad.left(20).toStdString() + "\"");
            QByteArray bytes = FBytes;
            bytes.replace(FileLocation, ("<Location>" + PartsXml(f.Member, bad) + "</Location>").toUtf8());
            const QString message = Open(form, bytes);
            // An empty file name shows that the refused plan was not taken on, which also lets the
            // same window serve the next case.
            EXPECT_TRUE(form.FFileName().isEmpty()) << "opened";
            ExpectRefusedByPart(message, QDir::toNativeSeparators(FPlan), place, f, bad);
        }
}

TEST_F(AddressPlan4Test, WhatIsTypedIsWhatThePlanHoldsAfterSaveReopenAndSaveAs) {
    // Markup characters, quotes, two trailing blanks and, in the note, a leading blank and a tab:
    // all of it has to survive escaping, two saves and a reopen unchanged.
    const QString other = QStringLiteral("уч. 7 & \"сад\" <1>  ");
    const QString note = QStringLiteral(" за школой\tслева");
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        TFormNewParcel4* page = NewParcelPage(form);
        ASSERT_NE(page, nullptr);
        FUi.Dialogs = [&](QDialog& D) {
            auto& a = dynamic_cast<TFormAddress&>(D);
            // Region 50 is held in the list under its 13-digit directory code, 50 followed by
            // eleven zeros.
            EXPECT_EQ(a.ComboRegions->currentData().toString(), QStringLiteral("5000000000000"));
            // The korpus is blanks only and must vanish on saving. The building is 255 Cyrillic
            // letters, 510 bytes in UTF-8, so a limit counted in bytes would show up.
            for (const auto& [edit, text] : {std::pair{a.EditOKATO, QStringLiteral("46421000001")},
                                            std::pair{a.EditKLADR, QStringLiteral("50000000000000001")},
                                            std::pair{a.EditHouse, QStringLiteral("5А")},
                                            std::pair{a.EditKorpus, QStringLiteral("   ")},
                                            std::pair{a.EditBuilding, QString(255, QChar(0x0416))},
                                            std::pair{a.EditApartment, QStringLiteral("12")},
                                            std::pair{a.EditOther, other}, std::pair{a.EditNote, note}}) {
                edit->setText(text);
                // setText alone does not emit textEdited, so the signal is sent by hand to run
                // what real typing would run. The check after it catches an edit that cut the
                // text.
                emit edit->textEdited(edit->text());
                EXPECT_EQ(edit->text(), text);
            }
            a.ButtonOkClick();
            return a.result();
        };
        page->ButtonAddress->click();
        form.ActionSaveExecute();
    }
    // A fatal failure inside a helper ends only that helper; the macro makes it end this test too.
    ASSERT_NO_FATAL_FAILURE(ExpectValid(FPlan));
    const QString saved = LocationOf(FPlan);
    for (const QString& part :
         {QStringLiteral("<Code_OKATO>46421000001</Code_OKATO><Code_KLADR>50000000000000001</Code_KLADR>"
                         "<Region>50</Region>"),
          QStringLiteral(" Value=\"5А\"/>"), QStringLiteral(" Value=\"%1\"/>").arg(QString(255, QChar(0x0416))),
          QStringLiteral(" Value=\"12\"/>"), QStringLiteral("<Other>уч. 7 &amp; \"сад\" &lt;1&gt;  </Other>"),
          QStringLiteral("<Note> за школой\tслева</Note>")})
        EXPECT_TRUE(saved.contains(part)) << part.toStdString() << "\n" << saved.toStdString();
    // A blank korpus is no korpus.
    EXPECT_FALSE(saved.contains(QStringLiteral("<Level2"))) << saved.toStdString();

    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        // A new window knows nothing of the first, so what its dialog shows came from the file.
        OpenPlan(again, FPlan);
        TFormNewParcel4* page = NewParcelPage(again);
        ASSERT_NE(page, nullptr);
        FUi.Dialogs = [&](QDialog& D) {
            auto& a = dynamic_cast<TFormAddress&>(D);
            EXPECT_EQ(a.EditOther->text(), other);
            EXPECT_EQ(a.EditNote->text(), note);
            EXPECT_EQ(a.EditKorpus->text(), QString());
            // The dialog is cancelled, so the second save writes what was read, not what was
            // accepted again.
            return int(QDialog::Rejected);
        };
        page->ButtonAddress->click();
        // The save goes to the plan's FileName, so changing it first leaves FPlan as it was and
        // writes the copy.
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectValid(copy));
    EXPECT_EQ(LocationOf(copy), saved);
}

// A blank part the file gives is no part: the save leaves it out.
TEST_F(AddressPlan4Test, ABlankPartOfTheFileIsSavedAbsent) {
    QByteArray bytes = FBytes;
    ASSERT_EQ(bytes.count("<Other>д. Липки, уч. 5</Other>"), 1);
    // Three blanks in Other and a lone tab in Note cover both kinds of blank text. The saved
    // Location must hold neither element, while the codes and the region stay as they were.
    bytes.replace("<Other>д. Липки, уч. 5</Other>", "<Other>   </Other><Note>\t</Note>");
    WriteAll(FPlan, bytes);
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        form.ActionSaveExecute();
    }
    EXPECT_EQ(LocationOf(FPlan), QStringLiteral("<Location><Code_OKATO>46421000000</Code_OKATO>"
                                                "<Code_KLADR>5000000000000</Code_KLADR><Region>50</Region></Location>"));
    ExpectValid(FPlan);
}

} // namespace AddressPlan4
