/*
 * Declares a form over an engineer page state it does not own, with maps from each bound control
 * to its field.
 */
#pragma once
// The page "Кадастровый инженер" of a schema-03 plan over its state (TEngineerPage).

#include "EngineerPage.h"
#include "FormAbstract.h"

#include <QMap>

class QDateEdit;
class QLineEdit;
class QRadioButton;
class QStackedWidget;

class TFormEngineer : public TFormAbstract {
    Q_OBJECT
public:
    explicit TFormEngineer(TEngineerPage& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;

    QRadioButton *rbCF, *rbCU, *rbCNoInfo;
    QStackedWidget* NotebookC;
    void rbCNoInfoClick();

private:
    TEngineerPage& FPage;
    // Filled once by the constructor. The fields belong to FPage, which must outlive the form.
    QMap<QLineEdit*, TTextField*> FEdits;
    QMap<QDateEdit*, TDateField*> FDates;
};
