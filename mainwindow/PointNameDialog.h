#pragma once
// The dialog in which the user types a new name for a point of the coordinates window.

#include "core/ValueKinds.h"

#include <QDialog>
#include <functional>

class QGroupBox;
class TDataModule;
class QLineEdit;
class QPushButton;

namespace PointNameText {
inline const QString Caption = QStringLiteral("Ввод наименования точки");
inline const QString Frame = QStringLiteral("Наименование точки:");
inline const QString EmptyName = QStringLiteral("Необходимо указать наименование точки");
inline const QString HelpKeyword = QStringLiteral("coordsview");
} // namespace PointNameText

// The caller puts the current name into EditNum, runs the dialog and on Accepted reads the new
// name back. One instance serves the whole run.
class TEditNameDlg : public QDialog {
public:
    explicit TEditNameDlg(QWidget* Parent = nullptr, TDataModule* DataModule = nullptr);

    QGroupBox* Frame;
    QLineEdit* EditNum;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    // The application's help command; set to the program's help by the constructor.
    std::function<void(int Command, const QString& Keyword)> HelpCommand;

    // What a name is read as besides being not empty: the caller sets it to the column the names
    // go to; by default any text without control characters.
    TValueRule NameRule = TextSpec(0, {});

    // Raises ETerravox for an empty name, or one NameRule refuses (naming the field), and leaves
    // the dialog open; else accepts. The OK button
    // hands the failure to the application's exception handling.
    void OKBtnClick();
    void HelpBtnClick();

protected:
    void showEvent(QShowEvent* Event) override;
};
