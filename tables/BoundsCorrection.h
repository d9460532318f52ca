#pragma once
// The bounds correction dialog of the transformation: the current bounds of a table, the minimal
// bounds after the transformation, and the new bounds the table gets.

#include "TransformRun.h"

#include <QDialog>
#include <array>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
struct TFieldTable;

// The new bounds the table gets, refused in the dialog's words.
const TFieldTable& BoundsCorrectionFields();

// RoundToMillion: the value of Text (empty: 0) as a whole number of millions, the ceiling for
// Mode 0 and the floor for Mode 1. Doubles throughout, so large NonEarth values do not overflow.
double RoundToMillion(const QString& Text, int Mode);

// SetRecommendedBounds: the minimal bounds verbatim for angle 0 and scale 1; otherwise floored and
// ceiled to millions with an even number of millions of width (widened upwards when the maximum is
// above 0, downwards otherwise, so the minimal bounds stay inside). Texts in the order min x,
// min y, max x, max y.
std::array<QString, 4> RecommendedBounds(const std::array<QString, 4>& Minimal, double Angle, double M);

class TTransformBoundsDialog : public QDialog, public ITransformBounds {
    Q_OBJECT
public:
    explicit TTransformBoundsDialog(QWidget* Parent = nullptr);

    QLabel *Label1, *Label2, *Label8, *LabelSet;
    QLineEdit* EditTable;
    QGroupBox *GroupBoxCurrent, *GroupBoxMin, *GroupBoxNew;
    QLineEdit *EditMinX, *EditMaxX, *EditMinY, *EditMaxY;
    QLineEdit *EditMinMinX, *EditMinMaxX, *EditMinMinY, *EditMinMaxY;
    QLineEdit *EditNewMinX, *EditNewMaxX, *EditNewMinY, *EditNewMaxY;
    QCheckBox *CheckBoxTransformCopy, *CheckBoxAllEqual;
    QPushButton *OkButton, *CancelBtn, *HelpBtn;
    QMenu* PopupMenu;
    QAction *N1, *N2, *N3, *N4, *N5, *N6;

    // Runs the dialog modally; tests answer it instead of a user.
    std::function<int(QDialog&)> ExecDialog = [](QDialog& D) { return D.exec(); };

    // ITransformBounds
    void SetParams(const TTransformParams& P) override { FParams = P; }
    bool AllEqual() const override;
    void SetAllEqual(bool Value) override;
    bool TransformCopy() const override;
    bool Ask(const QString& T) override;
    QString GetBoundsClause() const override;
    bool BoundsChanged() const override;

    // FormShow: bounds from the companion program's globals, then the recommended bounds.
    void FormShow();
    void SetRecommendedBounds();
    void LoadDefaultBounds();
    void UpdateDefaultsItem();
    void SaveDefaults(); // N6
    void UseDefaults();  // N5
    // OKBtnClick: false (with the error shown) when the new bounds are no bounds.
    bool OKBtnClick();

    std::array<double, 4> Accepted{}; // min x, min y, max x, max y
    std::array<QString, 4> Defaults;  // MinX, MinY, MaxX, MaxY

private:
    void Choose(QAction* Item, const QString& Caption);
    void SetNew(const std::array<QString, 4>& V);
    TTransformParams FParams;
};
