#pragma once
// The pack wizard: every chosen table packed (graphic and tabular data), pending edits saved
// first on request, the map windows' states kept around the run on request.

#include "BatchWizard.h"

class TPackDlg final : public TBatchWizard {
    Q_OBJECT
public:
    explicit TPackDlg(QWidget* Parent = nullptr);
    ~TPackDlg() override;

    // The item action.
    void PackOpenTable(const QString& T);

    QCheckBox* CheckBoxAutoSave;
    QCheckBox* CheckBoxAutoRestore;

protected:
    void LoadOwnSettings(TIniFile& Ini, const QString& Section) override;
    void SaveOwnSettings(TIniFile& Ini, const QString& Section) override;
    void BeforeWork() override;
    void AfterWork() override;
    void ProcessTable(const QString& Table, const TBatchItem& Item) override;
};
