#pragma once
// The dialog "Заполнить способ закрепления": one point-fixing kind (Geopoint_Zacrep) for every
// point of a geodata tree. It only offers the choice; the calling frame applies it.

#include "ControlException.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

class TFormChooseZacrep : public QDialog {
    Q_OBJECT
public:
    explicit TFormChooseZacrep(QWidget* Parent = nullptr);

    QLabel* Label1;
    QComboBox* ComboBoxZacrep;
    QPushButton *OKBtn, *CancelBtn;

    // 2: drop-down list of the classifier's kinds only; 0: free text allowed.
    void SetListStyle(int Style);
    int ListStyle() const { return FListStyle; }
    // Shows the dialog modally; true on OK.
    bool Execute();

    // What OK hands the caller: the list's text, and the kind when one of the list is chosen
    // (none for a typed text of the user's own or no choice).
    QString ChosenText() const;
    std::optional<TClassifierInfo> ChosenInfo() const;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void UpdateOk();
    TClassifierList FKinds;
    int FListStyle = 0;
};
