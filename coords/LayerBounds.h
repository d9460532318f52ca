#pragma once
// The bounds of a new NonEarth point layer, in metres.

#include <QDialog>

struct TFieldTable;
class QLineEdit;
class QPushButton;

inline const QString BoundsError = QStringLiteral("Неверно введены границы Карты!\r\n            Повторите ввод.");

// The dialog's four edits: plane coordinates, refused in the dialog's words.
const TFieldTable& LayerBoundsFields();

// The four texts as bounds, read through the dialog's fields; false when one is empty, blank or no number, or a minimum is not below
// its maximum; the values are then left as they were.
bool ReadLayerBounds(const QString& AMinX, const QString& AMinY, const QString& AMaxX, const QString& AMaxY,
                     double& AMinXValue, double& AMinYValue, double& AMaxXValue, double& AMaxYValue);

// A bound as the statements carry it: "." as separator and the fewest digits (at least 15
// significant) that read back as the value, so the layer keeps the bound to the digit typed.
QString LayerBoundText(double AValue);

class TBoundsDialog : public QDialog {
public:
    explicit TBoundsDialog(QWidget* AParent = nullptr);

    // Accepts valid bounds; otherwise the error box, the focus on MinX and the dialog open.
    void OKBtnClick();
    // Every way of closing runs the same check.
    void reject() override;

    double FMinX = 0, FMinY = 0, FMaxX = 0, FMaxY = 0;
    QLineEdit *MinX, *MaxX, *MinY, *MaxY;
    QPushButton* OKBtn;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    bool Check();
};
