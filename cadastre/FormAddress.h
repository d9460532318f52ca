#pragma once
// The address dialog "Адрес": five cascading look-ups over the address directory, the kinds and
// numbers of house, korpus, building and apartment, and two free texts. Its state lives in
// TAddressEditor; the dialog shows it and passes the user's choices on.

#include "KladrCascade.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

// Runs Dialog through UiServices().ExecDialog (where tests answer it) as a dialog of the window of
// Opener (else, for a dialog without parent, of the active window): it opens above that window
// even when the window stays on top, and goes back to its own parent afterwards. Its size is kept
// within the screen.
int ExecDialogOver(QDialog& Dialog, QWidget* Opener);

class TFormAddress : public QDialog {
    Q_OBJECT
public:
    explicit TFormAddress(QWidget* Parent = nullptr);

    TAddressEditor Editor;
    TAddress* FAddress = nullptr; // the bound address (not owned)

    QComboBox *ComboRegions, *ComboDistricts, *ComboCities, *ComboTowns, *ComboStreets;
    QComboBox *ComboBoxHouse, *ComboBoxKorpus, *ComboBoxBuilding, *ComboBoxApartment;
    QLineEdit *EditHouse, *EditKorpus, *EditBuilding, *EditApartment;
    QLineEdit *EditOther, *EditNote;
    // Code_OKATO and Code_KLADR: filled by a choice in the directory, typed without one.
    QLineEdit *EditOKATO, *EditKLADR;
    QPushButton *ButtonOk, *ButtonCancel;

    // Binds Address and positions every control from it (the directory is opened on first use).
    void BindAddress(TAddress& Address);
    // Binds Address and runs the dialog; true when it closed with OK and Address was written.
    bool Execute(TAddress& Address, QWidget* Opener = nullptr);
    // NAME + " " + SOCR of the region, empty when unknown or without a directory.
    QString RegionName(const QString& RegionCode) const;
    // OK: writes the dialog into the bound address and closes.
    void ButtonOkClick();

    QComboBox* LookupCombo(TKladrLevel Level) const;
    // The user picks the item Index of a look-up combo (0 is "-").
    void ComboChange(TKladrLevel Level, int Index);

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void ShowLookups();
    void ShowKinds();
};

// The dialog made for one use (FormAddress()->Execute(...)) and deleted after it: it holds nothing
// from one address to the next.
std::unique_ptr<TFormAddress> FormAddress();
