// The address dialog as the user works it: look-ups picked, texts typed, OK and Cancel; and the
// pictures of the address, party and document dialogs. (The party and document dialogs are driven
// from the encumbrance frame that opens them: PartyDialogsEncumbranceTest.cpp.)

#include "tests/common/WidgetInput.h"
#include "PartiesTestUtil.h"

#include "cadastre/PartyDialogs.h"

#include "widgets/UiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

namespace {

using testinput::Type;
using testinput::Pick;

// The combo box texts in their order, so a test can compare a whole list, the "-" entry for no
// choice included.
QStringList Items(const QComboBox* Combo) {
    QStringList out;
    for (int i = 0; i < Combo->count(); ++i)
        out << Combo->itemText(i);
    return out;
}

// Saves a picture of the widget under SCREENSHOT_DIR. The event loop is run once after show so
// that pending layout and painting are done before the grab. Creating the folder succeeds when it
// is already there, and a picture that cannot be written fails the test.
void Shoot(QWidget& W, const char* Name) {
    W.show();
    QApplication::processEvents();
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    EXPECT_TRUE(W.grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(Name)));
    W.hide();
}

// Fixture for driving dialogs without a user: the program's modal dialogs go to Answer through the
// scripted services, and messages are collected in Ui. Tests that need no nested dialog leave
// Answer empty and work on the form directly.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        Ui.Dialogs = [this](QDialog& D) {
            ++Runs;
            return Answer ? Answer(D) : int(QDialog::Rejected);
        };
    }

    TKladrFolder Kladr;
    TScriptedUiServices Ui;
    // Holds a reference to Ui and must be declared after it: members are built in order of
    // declaration and destroyed in reverse, so the scope ends while Ui is still alive.
    TUiServicesScope UiScope{Ui};
    std::function<int(QDialog&)> Answer;
    int Runs = 0;
};

// Sample address used across the tests. Its street is one the directory lacks, and its postal,
// OKATO and KLADR codes are left empty, so a test can tell what a pick or a typed code has filled
// in.
TAddress TverAddress() {
    TAddress a;
    a.FRegion = QStringLiteral("69");
    a.FCityName = QStringLiteral("Тверь");
    a.FCityType = QStringLiteral("г");
    a.FStreetName = QStringLiteral("Новая");
    a.FStreetType = QStringLiteral("ул");
    a.FLevel1Type = QStringLiteral("д");
    a.FLevel1Value = QStringLiteral("5");
    a.FApartmentType = QStringLiteral("кв");
    a.FApartmentValue = QStringLiteral("12");
    a.FNote = QStringLiteral("вход со двора");
    return a;
}

} // namespace

TEST_F(Dialogs, AddressDialogShowsTheBoundAddressAndCascadesOnPicks) {
    TFormAddress form;
    TAddress a = TverAddress();
    // The form stays bound to this object: OK writes the result into it, so the address has to
    // outlive the form's use of it.
    form.BindAddress(a);
    // Just the start is compared, because the rest of the title depends on the directory in use.
    EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Адрес (актуальность КЛАДР - ")));
    EXPECT_EQ(form.ComboRegions->currentText(), QStringLiteral("Тверская обл"));
    EXPECT_EQ(form.ComboDistricts->currentText(), QStringLiteral("-"));
    EXPECT_EQ(form.ComboCities->currentText(), QStringLiteral("Тверь г"));
    // The street the directory lacks is shown and kept.
    EXPECT_EQ(form.ComboStreets->currentText(), QStringLiteral("Новая ул"));
    // The directory's streets come first; the address's own unknown street is added after them.
    EXPECT_EQ(Items(form.ComboStreets),
              (QStringList{QStringLiteral("-"), QStringLiteral("Ленина ул"), QStringLiteral("Советская ул"),
                           QStringLiteral("Новая ул")}));
    EXPECT_EQ(form.ComboBoxHouse->currentData().toString(), QStringLiteral("д"));
    EXPECT_EQ(form.EditApartment->text(), QStringLiteral("12"));
    EXPECT_EQ(form.EditNote->text(), QStringLiteral("вход со двора"));

    // Choosing a town reloads the streets for that town. "Новая ул", kept until now because the
    // address held it, drops out of the list together with the old streets.
    Pick(form.ComboTowns, QStringLiteral("Химинститут п"));
    EXPECT_EQ(Items(form.ComboStreets), (QStringList{QStringLiteral("-"), QStringLiteral("Школьная ул")}));
    Pick(form.ComboStreets, QStringLiteral("Школьная ул"));
    Type(form.EditHouse, QStringLiteral("7"));
    form.ButtonOk->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(a.FLocalityName, QStringLiteral("Химинститут"));
    EXPECT_EQ(a.FStreetName, QStringLiteral("Школьная"));
    EXPECT_EQ(a.FLevel1Value, QStringLiteral("7"));
    // Nobody typed a postal code and the sample has none, so this one was filled in from the
    // places picked.
    EXPECT_EQ(a.FPostalCode, QStringLiteral("170039"));
    EXPECT_EQ(a.FNote, QStringLiteral("вход со двора"));
    // The text takes the region's name from the directory and leaves out the postal code and the
    // note, although both are set.
    EXPECT_EQ(a.AsText(), QStringLiteral("Тверская обл, Тверь г, Химинститут п, Школьная ул, д 7, кв 12"));
}

TEST_F(Dialogs, AddressDialogCancelLeavesTheAddress) {
    TFormAddress form;
    TAddress a = TverAddress();
    // A copy is needed because Execute gets the address itself and could change it.
    const TAddress before = a;
    Answer = [](QDialog& D) {
        auto& f = dynamic_cast<TFormAddress&>(D);
        // Clears a look-up and alters a text, so that both kinds of edit are shown to be dropped
        // on Cancel.
        Pick(f.ComboCities, QStringLiteral("-"));
        Type(f.EditNote, QStringLiteral("другое"));
        f.ButtonCancel->click();
        return f.result();
    };
    EXPECT_FALSE(form.Execute(a));
    EXPECT_EQ(a, before);
}

// Codes typed by hand have the form the directory gives them: OKATO 11 digits, KLADR 13 (to a
// locality), 17 (a street) or 19 (a house) digits. A wrong one is said at its edit on OK; the
// dialog stays open and the address keeps what it had.
TEST_F(Dialogs, AddressDialogRefusesTypedCodesOfAWrongFormAtTheirEdit) {
    TFormAddress form;
    // The refused KLADR codes have 12, 14, 15 and 20 digits, around the allowed 13, 17 and 19, and
    // two more have 13 characters with a space or a letter O among them, so the length alone
    // cannot decide. Two empty codes are accepted, as neither is required.
    const struct {
        const char* Okato;
        const char* Kladr;
        const char* Refused; // the edit, "" when OK takes both
    } cases[] = {
        {"03243810001", "2302800000700", ""},
        {"03243810001", "23028000007000100", ""},
        {"03243810001", "2302800000700010001", ""},
        {"", "", ""},
        {"12ab", "2302800000700", "EditOKATO"},
        {"0324381000", "2302800000700", "EditOKATO"},
        {"0324381000١", "2302800000700", "EditOKATO"}, // a digit of another script
        {"03243810001", "230280000070", "EditKLADR"},
        {"03243810001", "23028000007000", "EditKLADR"},
        {"03243810001", "230280000070001", "EditKLADR"},
        {"03243810001", "23028000007000100012", "EditKLADR"},
        {"03243810001", "2302800000 70", "EditKLADR"},
        {"03243810001", "23O2800000700", "EditKLADR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Okato) + " / " + c.Kladr);
        // A fresh address for each case: an accepted one has been written to, and the form, which
        // is reused, must be bound again.
        TAddress a = TverAddress();
        const TAddress before = a;
        form.BindAddress(a);
        Type(form.EditOKATO, QString::fromUtf8(c.Okato));
        Type(form.EditKLADR, QString::fromUtf8(c.Kladr));
        // The form is shared by the cases, so the Accepted of an earlier one would otherwise
        // remain and spoil the check below.
        form.setResult(QDialog::Rejected);
        QString refusedAt;
        try {
            // Called directly, not clicked, so that the exception reaches this catch without
            // passing through Qt's signal delivery.
            form.ButtonOkClick();
        } catch (const EControlException& e) {
            refusedAt = e.ControlName;
            // The exception carries both the control and its name; they must point to the same
            // edit, since the name is what the table is compared with.
            EXPECT_EQ(e.Control, form.findChild<QWidget*>(e.ControlName));
            EXPECT_EQ(e.Message(), refusedAt == QLatin1String("EditOKATO")
                                       ? QStringLiteral("Неверный формат кода в поле \"Код ОКАТО\". Требуется 11 цифр")
                                       : QStringLiteral("Неверный формат кода в поле \"Код КЛАДР\". Требуется 13, 17 "
                                                        "или 19 цифр"));
        }
        // Also fails when a wrong code raises nothing: refusedAt is then still empty.
        EXPECT_EQ(refusedAt, QString::fromLatin1(c.Refused));
        if (refusedAt.isEmpty()) {
            EXPECT_EQ(form.result(), int(QDialog::Accepted));
            EXPECT_EQ(a.FOKATO, QString::fromUtf8(c.Okato));
            EXPECT_EQ(a.FKLADR, QString::fromUtf8(c.Kladr));
        } else {
            EXPECT_NE(form.result(), int(QDialog::Accepted));
            // In the KLADR cases the OKATO typed was good, yet it is not stored either: the two
            // codes are checked before anything is written to the address.
            EXPECT_EQ(a, before);
        }
    }
    // The edit takes no more than the code's 11 digits: a twelfth typed is not taken.
    TAddress a = TverAddress();
    form.BindAddress(a);
    // Twelve digits are typed and the last is dropped, leaving the first eleven.
    Type(form.EditOKATO, QStringLiteral("032438100011"));
    EXPECT_EQ(form.EditOKATO->text(), QStringLiteral("03243810001"));
    // A code that came with the address is given back as it came when nothing is typed over it.
    a = TverAddress();
    // This value would be refused if typed. Loaded with the address and left untouched it must
    // pass, or an old record could not be confirmed without correcting it.
    a.FOKATO = QStringLiteral("12ab");
    const TAddress before = a;
    form.BindAddress(a);
    form.setResult(QDialog::Rejected);
    EXPECT_NO_THROW(form.ButtonOkClick());
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    EXPECT_EQ(a, before);
}

TEST_F(Dialogs, WithoutTheDirectoryTheAddressStillShowsAndSaves) {
    // Replaces the folder set up by the fixture, and does so before the form is made, so the form
    // never sees the directory.
    SetKladrFolder(Kladr.Folder() + QStringLiteral("/missing"));
    TFormAddress form;
    TAddress a = TverAddress();
    const TAddress before = a;
    form.BindAddress(a);
    // Fatal, because the next line reads the first message by index.
    ASSERT_EQ(Ui.Messages.size(), 1);
    EXPECT_TRUE(Ui.Messages[0].Text.contains(QStringLiteral("Не найден справочник адресов КЛАДР")));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Адрес"));
    // The region from the state's classifier, which lists every region.
    EXPECT_EQ(form.ComboRegions->currentText(), QStringLiteral("Тверская область"));
    // The classifier fills the list with the country's regions, not just with the one the address
    // names.
    EXPECT_GT(form.ComboRegions->count(), 80);
    EXPECT_EQ(form.ComboCities->currentText(), QStringLiteral("Тверь г"));
    form.ButtonOk->click();
    // The region's longer name is for display; confirming must not alter the address.
    EXPECT_EQ(a, before);
    form.BindAddress(a); // told once
    EXPECT_EQ(Ui.Messages.size(), 1);
}

TEST_F(Dialogs, Screenshots) {
    TFormAddress address;
    TAddress a = TverAddress();
    address.BindAddress(a);
    Pick(address.ComboTowns, QStringLiteral("Химинститут п"));
    Pick(address.ComboStreets, QStringLiteral("Школьная ул"));
    Shoot(address, "address_dialog.png");

    TFormAddPerson& person = FormAddPerson();
    // The dialogs need a table to open for. Nothing is confirmed here, so no row is ever added and
    // one table can serve the three party dialogs.
    TRecordTable parties(TRecordTable::PartyFields());
    person.OpenForRecord(rmAdd, parties);
    Type(person.EditSurname, QStringLiteral("Петрова"));
    Type(person.EditFirst, QStringLiteral("Анна"));
    Type(person.EditPatronymic, QStringLiteral("Сергеевна"));
    // The address is put into the record without the address dialog, so the controls know nothing
    // of it until UpdateControls is called.
    person.Record.FAddress = TverAddress();
    person.UpdateControls();
    Type(person.EditSNILS, QStringLiteral("112-233-445 95"));
    Pick(person.ComboBoxSex, QStringLiteral("Ж"));
    Shoot(person, "person_dialog.png");

    TFormAddOrganization& org = FormAddOrganization();
    org.OpenForRecord(rmAdd, parties);
    Type(org.EditName, QStringLiteral("ООО \"Землемер\""));
    Type(org.EditINN, QStringLiteral("6901000000"));
    org.Record.FAddress = TverAddress();
    org.UpdateControls();
    // The length of the list depends on the classifier loaded; index 3 exists only when there are
    // at least four items.
    if (org.ComboBoxOPF->count() > 3)
        Pick(org.ComboBoxOPF, org.ComboBoxOPF->itemText(3));
    Shoot(org, "organization_dialog.png");

    TFormAddGovernance& gov = FormAddGovernance();
    gov.OpenForRecord(rmAdd, parties);
    Type(gov.EditName, QStringLiteral("Администрация города Твери"));
    Type(gov.EditCountry, QStringLiteral("Россия"));
    Shoot(gov, "governance_dialog.png");

    TFormAddDocument& doc = FormAddDocument();
    TRecordTable documents(TRecordTable::DocumentFields());
    doc.OpenForRecord(rmAdd, documents);
    doc.ComboBoxDocument->setCurrentIndex(3);
    // Emitted by hand, since setCurrentIndex alone does not count as a user's choice, and the
    // choice is what fills in the document's name.
    emit doc.ComboBoxDocument->activated(3);
    Type(doc.EditNumber, QStringLiteral("69-АБ 123456"));
    Shoot(doc, "document_dialog.png");
}
