#pragma once
// The find and replace form of the editor: a find page and a replace page that always show the
// same search. It closes with 100 (find), 101 (replace) or 102 (replace all).

#include "EditorCore.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;
class QTabWidget;

namespace FindFormText {
inline const QString FindCaption = QStringLiteral("Поиск");
inline const QString ReplaceCaption = QStringLiteral("Замена");
} // namespace FindFormText

class TFindReplaceForm : public QDialog {
public:
    explicit TFindReplaceForm(QWidget* Parent = nullptr);

    void SetValues(const TFindReplaceValues& Values);
    // The values of the active page.
    TFindReplaceValues Values() const;

    QTabWidget* Pages;
    QWidget* FindPage;
    QLabel* Label1;
    QLineEdit* FindText1;
    QGroupBox* GroupBox1;
    QCheckBox* CheckCase1;
    QCheckBox* CheckWhole1;
    QGroupBox* GroupBox2;
    QRadioButton* RadioUp1;
    QRadioButton* RadioDown1;
    QPushButton* ButtonFind;
    QPushButton* ButtonExit1;
    QWidget* ReplacePage;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* FindText2;
    QLineEdit* ReplaceText;
    QGroupBox* GroupBox3;
    QCheckBox* CheckCase2;
    QCheckBox* CheckWhole2;
    QGroupBox* GroupBox4;
    QRadioButton* RadioUp2;
    QRadioButton* RadioDown2;
    QPushButton* ButtonReplaceAll;
    QPushButton* ButtonReplace;
    QPushButton* ButtonCanvel2;

    void PageEnter();

protected:
    void showEvent(QShowEvent* Event) override;
};
