#pragma once
// The settings dialog "Настройки": five pages that edit a copy of the settings, checked as a
// whole and stored only on OK.

#include "frame/OptionsModel.h"
#include "mainwindow/OptionsDialog.h"

#include <QDialog>
#include <functional>

class QTabWidget;
class TDataModule;
class ISettingsListener;

class TOptionsDlg : public QDialog, public IOptionsDialog {
public:
    // DataModule: the program's help handler; Listener: the windows the applied settings reach.
    explicit TOptionsDlg(TOptionsSettings& Settings, QWidget* Parent = nullptr, TDataModule* DataModule = nullptr,
                         ISettingsListener* Listener = nullptr);

    void ShowModal(int Page, bool Horizontal, std::function<void(bool Horizontal)> LayoutChanged) override;

    // Loads the controls from the settings and brings Page to the front, as each opening does.
    void LoadControls(int Page = opGeneral);
    // The controls' contents as the model reads them.
    TOptionsInputs ReadControls() const;

    // The button bar's layout, shown on page 0 though it is no setting of this dialog.
    bool HorizontalLayout = false;
    std::function<void(bool Horizontal)> OnLayoutChanged;
    // Runs after the settings were applied at closing; true when OK stored them.
    std::function<void(bool Stored)> OnClosed;

    void done(int Result) override;

    QTabWidget* Pages() const { return FPages; }

private:
    void BuildGeneralPage();
    void BuildCoordsPage();
    void BuildMeasurementPage();
    void BuildReferencePage();
    void BuildQueriesPage();
    void UpdateStates();
    void PickStyle(QString& Clause, bool Font);
    template <class T> T* Find(const char* Name) const;

    TOptionsSettings& FSettings;
    ISettingsListener* FListener = nullptr;
    TOptionsSettings FEdit; // the styles picked while open
    QTabWidget* FPages;
};
