// The schema-03 party and document dialogs as the program opens them: from the encumbrance frame
// of a part of a parcel in the plan window, its "Добавить" menu and its buttons; what the user
// confirms is the encumbrance's row and what the saved plan holds, what is refused or cancelled
// leaves both as they were.

#include "tests/common/WidgetInput.h"
#include "PartiesTestUtil.h"
#include "../cadastre/PlanOpenTest.h"

#include "cadastre/EncumbranceFrame.h"
#include "cadastre/ParcelForms.h"
#include "cadastre/PartyDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>

namespace PartyDialogsEncumbrance {

using testinput::Type;
using testinput::Pick;

// The first part's encumbrance in the fixture: a document of a kind the list lacks is added to it.
const QByteArray PartEncumbrance =
    "<Encumbrance><Name>Охранная зона</Name><Type>022001000000</Type><Registration><RegNumber>"
    "50-50/001-50/001/001/2013-1</RegNumber></Registration></Encumbrance>";
// The code starts with 5582, outside the 5584 branch the dialog's kind list is drawn from, so the
// combo box has no entry for it and must show the bare code.
const QByteArray UnknownKindDocument =
    "<Documents><Document><Code_Document>558203000000</Code_Document><Name>Акт</Name><Number>7</Number>"
    "</Document></Documents>";

// Fixture that alters the plan's bytes before a test opens it and routes the program's modal
// dialogs into Answer. A test sets Answer first and then triggers a menu item or button; the
// handler works the live dialog and returns its result code, and control goes back into the frame,
// whose grids and saved file the test then checks.
class PartyDialogsEncumbranceTest : public TPlanOpenTest {
protected:
    PartyDialogsEncumbranceTest() : TPlanOpenTest("parcels03.xml") {}
    void SetUp() override {
        TPlanOpenTest::SetUp();
        FFile = FDir.filePath(QStringLiteral("plan.xml"));
        // The insertion below steps back 14 bytes from the end of the match, the length of the
        // closing Encumbrance tag, so the document lands inside the element. Without a match
        // indexOf would give -1 and the text would go in at an unrelated offset, hence a fatal
        // check here.
        ASSERT_TRUE(FPlan.contains(PartEncumbrance));
        // The first part only: its Registration is followed by the document.
        FPlan.insert(FPlan.indexOf(PartEncumbrance) + PartEncumbrance.size() - 14, UnknownKindDocument);
        // Each dialog the program runs is answered by the case at hand.
        FUi.Dialogs = [this](QDialog& D) { return Answer ? Answer(D) : int(QDialog::Rejected); };
    }
    // The plan opened in its window, showing the first part's page: its encumbrance frame.
    TFrameEncumbrance* OpenPart(TFormMP& Form) {
        EXPECT_EQ(Open(Form, FPlan, FFile), QString());
        // Selecting a tree item is what makes the window switch its stacked page, so the walk
        // selects items one after another until the current page is that of a part. The first such
        // page wins and its item stays selected for the rest of the test.
        for (QTreeWidgetItemIterator it(Form.TreeViewStruct); *it; ++it) {
            Form.TreeViewStruct->setCurrentItem(*it);
            if (auto* page = qobject_cast<TFormSubParcel*>(Form.PanelFrame->currentWidget()))
                return page->FrameEncumbrance;
        }
        // A recorded failure does not stop the test, so callers must check for null with a fatal
        // assertion before they use the frame.
        ADD_FAILURE() << "no part page";
        return nullptr;
    }
    // The "Добавить" menu's item of that name, as the program wires it.
    static QAction* AddItem(TFrameEncumbrance* Frame, const char* Name) {
        // Matched by object name rather than by caption, so a reworded menu does not matter.
        // Callers trigger the result without a null check; the name given must therefore be one
        // the menu holds.
        for (QAction* a : Frame->ButtonAdd->menu()->actions())
            if (a->objectName() == QLatin1String(Name))
                return a;
        ADD_FAILURE() << Name;
        return nullptr;
    }
    // Runs the window's own save action and returns the bytes then on disk at FFile. Comparing two
    // results byte for byte shows whether anything in the plan changed, not just the field a test
    // looked at.
    QByteArray Saved(TFormMP& Form) {
        Form.ActionSaveExecute();
        return ReadAll(FFile);
    }
    TKladrFolder FKladr; // the directory, and the repository's classifiers
    QString FFile;
    // Handler for the dialog being run. While it is empty, dialogs are answered with Rejected, as
    // if the user had closed them.
    std::function<int(QDialog&)> Answer;
};

// Adds a person with an address taken from the nested address dialog, then opens the same row
// again and cancels, comparing the saved plan before and after.
TEST_F(PartyDialogsEncumbranceTest, PersonDialogTakesItsAddressFromTheAddressDialog) {
    TFormMP form(nullptr);
    TFrameEncumbrance* frame = OpenPart(form);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GridRestriction->rowCount(), 0);
    QString title;
    // One handler serves two dialogs. The click on ButtonAddress runs the address dialog through
    // the same hook, so this lambda is entered a second time while the first call is still
    // waiting; the pointer cast tells the two apart.
    Answer = [&](QDialog& D) {
        if (auto* a = dynamic_cast<TFormAddress*>(&D)) {
            Type(a->EditNote, QStringLiteral("у старой мельницы"));
            a->ButtonOk->click();
            return a->result();
        }
        // A reference cast throws std::bad_cast if some other dialog was opened, so a wrongly
        // wired menu item cannot pass unnoticed.
        auto& f = dynamic_cast<TFormAddPerson&>(D);
        title = f.windowTitle();
        Type(f.EditSurname, QStringLiteral("Петрова"));
        Type(f.EditFirst, QStringLiteral("Анна"));
        // The click returns after the nested dialog has been answered, so the address text can be
        // checked right on the next line.
        f.ButtonAddress->click();
        EXPECT_EQ(f.EditAddress->text(), QStringLiteral("у старой мельницы"));
        f.CheckBoxUnderAge->setChecked(true);
        Pick(f.ComboBoxSex, QStringLiteral("Ж"));
        f.ButtonOK->click();
        return f.result();
    };
    AddItem(frame, "MenuFL")->trigger();
    EXPECT_EQ(title, QStringLiteral("Добавление физического лица"));
    ASSERT_EQ(frame->GridRestriction->rowCount(), 1);
    EXPECT_EQ(frame->GridRestriction->item(0, 0)->text(), QStringLiteral("Петрова Анна"));
    // An address with nothing but a note is still written, as a Location holding a single Note,
    // and the sex picked as "Ж" is stored as F.
    const QByteArray person = "<Owner_Restriction_InFavorem><Person><FIO><Surname>Петрова</Surname><First>Анна</First>"
                              "</FIO><Location><Note>у старой мельницы</Note></Location><IsUnderAge>1</IsUnderAge>"
                              "<Sex>F</Sex></Person></Owner_Restriction_InFavorem>";
    const QByteArray saved = Saved(form);
    // Exactly one occurrence: the person must reach the plan and must not be written twice.
    EXPECT_EQ(saved.count(person), 1) << saved.toStdString();

    // Opened again for the row: everything shows as stored; Cancel after an edit leaves the row.
    frame->GridRestriction->setCurrentCell(0, 0);
    Answer = [&](QDialog& D) {
        auto& f = dynamic_cast<TFormAddPerson&>(D);
        title = f.windowTitle();
        EXPECT_EQ(f.EditSurname->text(), QStringLiteral("Петрова"));
        EXPECT_TRUE(f.CheckBoxUnderAge->isChecked());
        EXPECT_EQ(f.ComboBoxSex->currentText(), QStringLiteral("Ж"));
        EXPECT_EQ(f.EditAddress->text(), QStringLiteral("у старой мельницы"));
        Type(f.EditSurname, QStringLiteral("Сидорова"));
        f.ButtonCancel->click();
        return f.result();
    };
    // The edit button works on the grid's current row, which is why the cell was selected first.
    frame->ButtonEdit->click();
    // The title still holds the caption from adding unless the handler ran again, so this also
    // proves that the dialog was opened.
    EXPECT_EQ(title, QStringLiteral("Изменение физического лица"));
    EXPECT_EQ(frame->GridRestriction->item(0, 0)->text(), QStringLiteral("Петрова Анна"));
    // The row shows no more than the name; equal bytes also cover the address, the flag and the
    // sex.
    EXPECT_EQ(Saved(form), saved);
}

TEST_F(PartyDialogsEncumbranceTest, OkWithAnEmptyRequiredFieldRaisesAtTheControlAndStaysOpen) {
    TFormMP form(nullptr);
    TFrameEncumbrance* frame = OpenPart(form);
    ASSERT_NE(frame, nullptr);
    const QByteArray before = Saved(form);
    int runs = 0;
    Answer = [&](QDialog& D) {
        ++runs;
        auto& f = dynamic_cast<TFormAddOrganization&>(D);
        // Gives the dialog a known result, so the check after the attempt speaks about this OK
        // alone.
        f.setResult(QDialog::Rejected);
        try {
            // Calls the handler directly instead of clicking: Qt does not support exceptions
            // thrown through signal delivery, and here the exception has to reach the catch below.
            f.ButtonOKClick();
            ADD_FAILURE() << "no exception";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.Control, f.EditName);
            EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Наименование\""));
        }
        EXPECT_NE(f.result(), int(QDialog::Accepted));
        return f.result();
    };
    AddItem(frame, "MenuUL")->trigger();
    // The checks on the dialog sit inside the handler and would be skipped without a sound if no
    // dialog opened; the count rules that out. One run also means that the refusal did not open
    // the dialog anew.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(frame->GridRestriction->rowCount(), 0);
    EXPECT_EQ(Saved(form), before);
}

// A text XML cannot hold in a required field is refused at that field, before the fields after it
// are checked, and in a template too (which takes the field empty); the encumbrance is left alone.
TEST_F(PartyDialogsEncumbranceTest, OkWithARequiredTextXmlCannotHoldRaisesAtItsFieldTemplateOrNot) {
    // A row gives the way to open a dialog, the object name of the edit to spoil and the label the
    // message must quote for it.
    const struct {
        const char* What;
        std::function<void(TFrameEncumbrance*)> OpenFrom;
        const char* Edit;
        const char* Hint;
        bool Document;
    } cases[] = {
        // The first name, required too, is left empty.
        {"person", [](TFrameEncumbrance* F) { AddItem(F, "MenuFL")->trigger(); }, "EditSurname", "Фамилия", false},
        {"legal entity", [](TFrameEncumbrance* F) { AddItem(F, "MenuUL")->trigger(); }, "EditName", "Наименование",
         false},
        {"public-law subject", [](TFrameEncumbrance* F) { AddItem(F, "MenuGov")->trigger(); }, "EditName",
         "Наименование", false},
        {"document", [](TFrameEncumbrance* F) { F->ButtonDocAdd->click(); }, "EditNumber", "Номер", true},
    };
    for (bool Template : {false, true}) {
        TFormMP form(nullptr);
        TFrameEncumbrance* frame = OpenPart(form);
        ASSERT_NE(frame, nullptr);
        // Set on the opened plan before any dialog is run, so that the dialogs opened below work
        // in this mode.
        form.Plan().TemplateMode = Template;
        const QByteArray before = Saved(form);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (Template ? " template" : ""));
            // Counted afresh for each case: the document grid already holds the document inserted
            // in SetUp, so zero would be the wrong expectation there.
            const int owners = frame->GridRestriction->rowCount(), documents = frame->GridDoc->rowCount();
            int runs = 0;
            Answer = [&](QDialog& D) {
                ++runs;
                // Finding the edit by object name, and calling OK through the common TFormRecord
                // base, lets one handler drive four different dialog classes.
                auto* edit = D.findChild<QLineEdit*>(QLatin1String(c.Edit));
                EXPECT_NE(edit, nullptr);
                // EXPECT does not leave the function, so a missing edit has to be turned away
                // before Type uses it.
                if (!edit)
                    return int(QDialog::Rejected);
                // Three letters stand before the control character, so the message, which counts
                // from 1, must give position 4. It must also spell the character as <U+0001>,
                // since it would be invisible in the text.
                Type(edit, QStringLiteral("Ива\x01нов"));
                auto& record = dynamic_cast<TFormRecord&>(D);
                try {
                    record.ButtonOKClick();
                    ADD_FAILURE() << "no exception";
                } catch (const EControlException& e) {
                    EXPECT_EQ(e.Control, edit);
                    EXPECT_EQ(e.Message(),
                              QStringLiteral("Недопустимый символ в поле \"%1\": в значении \"Ива<U+0001>нов\" "
                                             "символ с кодом U+0001 (позиция 4). Такой символ не может быть "
                                             "записан в XML; удалите его.")
                                  .arg(QString::fromUtf8(c.Hint)));
                }
                EXPECT_NE(D.result(), int(QDialog::Accepted));
                return int(QDialog::Rejected);
            };
            c.OpenFrom(frame);
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(frame->GridRestriction->rowCount(), owners);
            EXPECT_EQ(frame->GridDoc->rowCount(), documents);
        }
        // Compared once after the four refusals, so a change left behind by any of them would
        // show.
        EXPECT_EQ(Saved(form), before);
    }
}

TEST_F(PartyDialogsEncumbranceTest, DocumentDialogKeepsAnUnknownKindUntilAnotherIsChosen) {
    TFormMP form(nullptr);
    TFrameEncumbrance* frame = OpenPart(form);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->GridDoc->rowCount(), 1);
    frame->GridDoc->setCurrentCell(0, 0);
    Answer = [&](QDialog& D) {
        auto& f = dynamic_cast<TFormAddDocument&>(D);
        // With no list entry to name the kind, the combo box falls back to the code itself.
        EXPECT_EQ(f.ComboBoxDocument->currentText(), QStringLiteral("558203000000"));
        EXPECT_EQ(f.EditName->text(), QStringLiteral("Акт"));
        // Changing another field makes the OK a real edit; the unknown code has to survive it.
        Type(f.EditSerial, QStringLiteral("АА"));
        f.ButtonOKClick();
        return f.result();
    };
    frame->ButtonDocEditClick();
    QByteArray saved = Saved(form);
    EXPECT_TRUE(saved.contains("<Code_Document>558203000000</Code_Document>")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("<Series>АА</Series>")) << saved.toStdString();

    QString code, plain;
    // The second visit chooses a listed kind. Here the code comes from the combo box item and the
    // name from KindList at the same index, so the two must run in step even while the unknown
    // code is shown.
    Answer = [&](QDialog& D) {
        auto& f = dynamic_cast<TFormAddDocument&>(D);
        const int second = 1;
        code = f.ComboBoxDocument->itemData(second).toString();
        f.ComboBoxDocument->setCurrentIndex(second);
        // Qt sends activated for a choice made by the user, not for setCurrentIndex, so it is
        // emitted by hand to make the dialog react as it would to a real pick.
        emit f.ComboBoxDocument->activated(second);
        plain = f.Record.KindList[second].FName;
        EXPECT_EQ(f.EditName->text(), plain);
        EXPECT_EQ(f.ComboBoxDocument->toolTip(), plain);
        // The indent belongs to the list item alone; the name edit and the tooltip above get the
        // plain name.
        EXPECT_TRUE(f.ComboBoxDocument->currentText().startsWith(QStringLiteral("   ")));
        f.ButtonOKClick();
        return f.result();
    };
    frame->GridDoc->setCurrentCell(0, 0);
    frame->ButtonDocEditClick();
    saved = Saved(form);
    // Name directly after the code: the chosen kind's name has replaced "Акт".
    EXPECT_TRUE(saved.contains(QStringLiteral("<Code_Document>%1</Code_Document><Name>%2</Name>").arg(code, plain).toUtf8()))
        << saved.toStdString();
    EXPECT_FALSE(saved.contains("558203000000"));
}

} // namespace PartyDialogsEncumbrance
