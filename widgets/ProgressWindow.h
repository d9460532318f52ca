#pragma once
// A small stay-on-top progress window with an optional Cancel button. The caller sets the
// caption and CancelMode, shows it modelessly, moves pbMain and reads Cancelled.

#include <QDialog>

class QProgressBar;
class QPushButton;

class TrfmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TrfmProgress(QWidget* Parent = nullptr);

    QProgressBar* pbMain;
    QPushButton* ButtonCancel;
    int CancelMode = 0; // 1 shows the Cancel button
    bool Cancelled = false;

    void ButtonCancelClick();

protected:
    void showEvent(QShowEvent* Event) override;
};
