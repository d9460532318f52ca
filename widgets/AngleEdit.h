#pragma once
// The angle entry control of every window: decimal degrees, degrees-minutes-seconds or degrees
// with decimal minutes, switched from its own popup menu.

#include <QChar>
#include <QFrame>
#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
struct TFieldDecl;
struct TFieldTable;

enum class TAngleMethod { amDegrees, amGrades, amGradesWithoutSec };
enum class TAngleSize { as360, as180 };

namespace AngleEditText {
inline const QString BadMinutes = QStringLiteral("Неверно введены минуты угла! Повторите ввод.");
inline const QString BadSeconds = QStringLiteral("Неверно введены секунды угла! Повторите ввод.");
inline const QString BadDegrees = QStringLiteral("Неверно введены градусы угла! Повторите ввод.");
inline const QString BadAngle = QStringLiteral("Неверно введен угол! Повторите ввод.");
} // namespace AngleEditText

class TAngleEdit : public QFrame {
    Q_OBJECT
public:
    explicit TAngleEdit(QWidget* Owner = nullptr);

    // Reads and validates the typed angle in degrees; raises EConvertError with the message of
    // the offending field after focusing it.
    double Angle();
    void SetAngle(double X);
    // Every edit of the current format is blank: no angle typed, which is no 0°.
    bool Blank() const;
    // Empties the edits: the next angle is to be typed, none is offered.
    void Clear();

    TAngleMethod AngleMethod() const { return FAngleMethod; }
    // Reads the angle with the old format first; an invalid entry raises and keeps the old one.
    void SetAngleMethod(TAngleMethod Value);
    TAngleSize AngleSize() const { return FAngleSize; }
    void SetAngleSize(TAngleSize Value) { FAngleSize = Value; }
    int XYLRound() const { return FXYLRound; }
    void SetXYLRound(int Value) { FXYLRound = Value; }

    // Focuses the first edit of the current format; the panel itself takes no focus.
    void SetFocus();
    // The panel or one of its edits has the focus.
    bool Focused() const;
    // Enables the panel and every child shown in the current format.
    void SetEnabled(bool Value);

    QLineEdit* EditDegrees() const { return FEditDegrees; }
    QLineEdit* EditMinutes() const { return FEditMinutes; }
    QLineEdit* EditSeconds() const { return FEditSeconds; }
    QLineEdit* EditDecimal() const { return FEditDecimal; }
    QMenu* PopupMenu() const { return FPopupMenu; }

signals:
    void OnChange(TAngleEdit* Sender);
    // Key may be changed, or set to a null character to swallow the key.
    void OnKeyPress(TAngleEdit* Sender, QChar& Key);
    void OnAngleMethodChange(TAngleEdit* Sender);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void EditChange();
    void MenuItemClick(QAction* Item);
    void ShowChildren();
    [[noreturn]] void Refuse(QLineEdit* Edit, const QString& Message);
    // One edit read as its field says; its refusal focuses the edit.
    double Part(QLineEdit* Edit, const TFieldDecl& Field);
    void SetText(QLineEdit* Edit, const QString& Text);

    QLineEdit* FEditDegrees;
    QLineEdit* FEditMinutes;
    QLineEdit* FEditSeconds;
    QLabel* FLabelDegrees;
    QLabel* FLabelMinutes;
    QLabel* FLabelSeconds;
    QLineEdit* FEditDecimal;
    TAngleMethod FAngleMethod = TAngleMethod::amDegrees;
    TAngleSize FAngleSize = TAngleSize::as360;
    int FXYLRound = 2;
    // The minutes and seconds shown were set (SetAngle), not typed.
    bool FSetParts = false;
    QMenu* FPopupMenu;
};

// The edits of every angle control, each with its kind: reading the angle reads them through it.
const TFieldTable& AngleEditFields();

// The user's angle format from the settings, and full precision for decimal degrees.
void ApplyAngleEditStyle(TAngleEdit* Edit);
