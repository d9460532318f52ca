#pragma once
// The two small dialogs of the coordinates window: a measured angle, and the length and
// direction (or reverse direction) of one side of a selected object.

#include "core/SelectionTypes.h"
#include "core/ValueKinds.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TAngleEdit;

namespace AngleDialogText {
inline const QString AngleCaption = QStringLiteral("Ввод измеренного угла");
inline const QString LineCaption = QStringLiteral("Ввод данных линии");
inline const QString BadDistance = QStringLiteral("Неверно введено расстояние!\r\nПовторите ввод.");
inline const QString HelpKeyword = QStringLiteral("coordsview");
} // namespace AngleDialogText

class TAAngleDialog : public QDialog {
public:
    explicit TAAngleDialog(QWidget* Parent = nullptr);

    double AngleValue = 0;

    void LoadPoint(const TMyPoint& Point);
    void LoadAngle(double Value);

    TAngleEdit* AngleEdit;
    QLabel* Label1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void OKBtnClick();
};

// The fields of the line dialog that take a value, each with its kind.
const TFieldTable& LineDialogFields();

// A point name typed into Field, read by Rule (the column the names go to) in Field's words.
QString ReadPointName(const TFieldDecl& Field, const TValueRule& Rule, const QString& Text);

class TD_AAngleDialog : public QDialog {
public:
    explicit TD_AAngleDialog(QWidget* Parent = nullptr);

    TMyPoint LinePoint;
    double LineDistance = 0;
    double LineAngle = 0;
    double ReverseDistance = 0;
    double ReverseAngle = 0;

    // The side from Point to the next node of its section in SelectedObjects.
    void LoadPoint(const TMyPoint& Point);

    // What a point name is read as: the caller sets it to the column the names go to.
    TValueRule PointNameRule;

    QLineEdit* EditNum1;
    QLineEdit* EditNum2;
    QLineEdit* Distance;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    TAngleEdit* AngleEdit;
    TAngleEdit* AngleEdit2;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void RadioButton1Click();
    void OKBtnClick();
};
