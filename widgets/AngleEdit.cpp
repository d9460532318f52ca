/*
 * Lets the user type an angle in one of three formats and converts it to a double and back. The
 * constructor puts four edits on a bare panel, the two split formats sharing degrees and minutes,
 * and FAngleMethod decides which edits are shown, read and written. Angle() reads the shown edits
 * through the field table and throws after trying to focus the bad one; SetAngle() splits, rounds
 * and writes a value. A format switch reads with the old format and writes with the new one, so
 * FAngleMethod must change between the two calls. FSetParts tells whether code or the user
 * supplied the minutes and seconds.
 */
#include "AngleEdit.h"

#include <algorithm>

#include "UiServices.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/NumberFormat.h"
#include "core/OptionsSettings.h"
#include "core/ValueKinds.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <cmath>

namespace {
// Value must not be negative: 5 gives "05" and 42 gives "42", but -5 would give "0-5". SetAngle
// passes only parts of an absolute value.
QString TwoDigits(int Value) {
    return Value < 10 ? QLatin1Char('0') + QString::number(Value) : QString::number(Value);
}

// The edits' height: 21 pixels as designed, more when the font needs it for a whole line.
int EditHeight(const QWidget* Parent) {
    return std::max(21, Parent->fontMetrics().height() + 5);
}

// The parent owns the edit. Nothing lays it out later, so the coordinates must leave room for the
// labels: the degrees edit ends at 33 and its sign starts at 35.
QLineEdit* MakeEdit(QWidget* Parent, const char* Name, int Left, int Width) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QLatin1String(Name));
    e->setGeometry(Left, 2, Width, EditHeight(Parent));
    return e;
}

QLabel* MakeLabel(QWidget* Parent, const char* Name, int Left, const QString& Text) {
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(QLatin1String(Name));
    l->move(Left, 0);
    l->adjustSize();
    return l;
}
} // namespace

TAngleEdit::TAngleEdit(QWidget* Owner) : QFrame(Owner) {
    setFrameShape(QFrame::NoFrame);
    // The panel has no layout: a layout that holds it gives it at least the room of its edits,
    // never half their height.
    setMinimumSize(125, EditHeight(this) + 2);
    resize(125, EditHeight(this) + 2);
    FEditDegrees = MakeEdit(this, "FEditDegrees", 0, 33);
    FLabelDegrees = MakeLabel(this, "FLabelDegrees", 35, QStringLiteral("°"));
    FEditMinutes = MakeEdit(this, "FEditMinutes", 43, 33);
    FLabelMinutes = MakeLabel(this, "FLabelMinutes", 78, QStringLiteral("’"));
    FEditSeconds = MakeEdit(this, "FEditSeconds", 86, 33);
    FLabelSeconds = MakeLabel(this, "FLabelSeconds", 121, QStringLiteral("”"));
    FEditDecimal = MakeEdit(this, "FEditDecimal", 0, 125);

    FPopupMenu = new QMenu(this);
    FPopupMenu->setObjectName(QStringLiteral("FPopupMenu"));
    const struct {
        const char* Name;
        QString Caption;
    } items[] = {
        {"miDegrees", QStringLiteral("Десятичные градусы: X.XX")},
        {"miGrades", QStringLiteral("Градусы/Минуты/Секунды: X°XX’XX”")},
        {"miGradesWithoutSec", QStringLiteral("Градусы/Минуты/Секунды: X°XX.X’")},
    };
    for (const auto& item : items) {
        QAction* a = FPopupMenu->addAction(item.Caption);
        a->setObjectName(QLatin1String(item.Name));
        a->setCheckable(true);
    }
    connect(FPopupMenu, &QMenu::triggered, this, &TAngleEdit::MenuItemClick);

    // textChanged fires for typing and for setText alike, so OnChange also reports values set by
    // code. The event filter lets OnKeyPress see a key before the edit does.
    for (QLineEdit* e : {FEditDegrees, FEditMinutes, FEditSeconds, FEditDecimal}) {
        connect(e, &QLineEdit::textChanged, this, &TAngleEdit::EditChange);
        e->installEventFilter(this);
    }
    // Degrees typed over a set angle start a new angle: the set minutes and seconds are not the
    // user's. Typed minutes or seconds are, and stay.
    connect(FEditDegrees, &QLineEdit::textEdited, this, [this] {
        // setText does not fire textEdited, so the two resets below neither come back here nor
        // count as typing. With 12 30 15 set by SetAngle, the first keystroke in the degrees
        // leaves 00 and 00; the next one finds the flag cleared and keeps whatever is there.
        if (!FSetParts)
            return;
        FSetParts = false;
        SetText(FEditMinutes, QStringLiteral("00"));
        SetText(FEditSeconds, QStringLiteral("00"));
    });
    for (QLineEdit* e : {FEditMinutes, FEditSeconds, FEditDecimal})
        connect(e, &QLineEdit::textEdited, this, [this] { FSetParts = false; });
    // Right-clicks on the panel and its labels open the format menu; the edits keep their own.
    FLabelDegrees->setContextMenuPolicy(Qt::NoContextMenu);
    // NoContextMenu hands the event on to the parent widget, which is how a right-click on a label
    // reaches the panel's own handler.
    FLabelMinutes->setContextMenuPolicy(Qt::NoContextMenu);
    FLabelSeconds->setContextMenuPolicy(Qt::NoContextMenu);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { FPopupMenu->popup(mapToGlobal(Pos)); });

    // FAngleMethod still has its initial amDegrees here, so the decimal edit is the one shown and
    // the one read by the switch below. Without a text in it the control would count as blank, and
    // the switch would leave the edits empty.
    ShowChildren();
    // A full switch from decimal degrees: a new control shows 0, 00 and 00.
    FEditDecimal->setText(QStringLiteral("0"));
    SetAngleMethod(TAngleMethod::amGrades);
}

// Setting an equal text again would still move the cursor to the end and drop the selection and
// the undo history.
void TAngleEdit::SetText(QLineEdit* Edit, const QString& Text) {
    if (Edit->text() != Text)
        Edit->setText(Text);
}

// isVisibleTo(this) asks whether the edit is shown within the panel, and holds even while the
// window itself is hidden. The exception is thrown whether or not the edit can take the focus.
void TAngleEdit::Refuse(QLineEdit* Edit, const QString& Message) {
    if (Edit->isVisibleTo(this) && Edit->isEnabled() && Edit->focusPolicy() != Qt::NoFocus)
        Edit->setFocus();
    throw EConvertError(Message);
}

// Built on the first call and shared from then on. The degrees range of -179 to 360 covers both
// angle sizes; Angle() narrows it once it knows the size and the other parts.
const TFieldTable& AngleEditFields() {
    // Empty minutes and seconds are none of them; empty degrees are no angle. Decimal degrees
    // beyond 1e15 hold no fraction of a degree, and overflow what is computed from them.
    static const TFieldTable Table{
        QStringLiteral("AngleEdit"),
        {TFieldDecl{QStringLiteral("FEditDegrees"), QStringLiteral("Angle"), QStringLiteral("Градусы"),
                    WholeSpec(-179, 360), AngleEditText::BadDegrees},
         TFieldDecl{QStringLiteral("FEditMinutes"), QStringLiteral("Angle"), QStringLiteral("Минуты"),
                    EmptyAllowed(DecimalSpec(0, 60)), AngleEditText::BadMinutes},
         TFieldDecl{QStringLiteral("FEditSeconds"), QStringLiteral("Angle"), QStringLiteral("Секунды"),
                    EmptyAllowed(WholeSpec(0, 60)), AngleEditText::BadSeconds},
         TFieldDecl{QStringLiteral("FEditDecimal"), QStringLiteral("Angle"), QStringLiteral("Угол"),
                    AngleSpec(-1e15, 1e15), AngleEditText::BadAngle}}};
    return Table;
}

// Turns a refusal by the field's rule into EConvertError. Refuse never returns, so the catch
// branch needs no value.
double TAngleEdit::Part(QLineEdit* Edit, const TFieldDecl& Field) {
    try {
        return ReadField(Field, Edit->text()).toDouble(); // an empty part it allows is 0
    } catch (const EValueRefused& E) {
        Refuse(Edit, E.Message());
    }
}

// Only edits of the current format are trimmed and read, so leftovers in hidden ones do not
// matter. Minutes and seconds are read before degrees because the limit for degrees depends on
// them; with several bad parts the minutes are therefore reported first. Example: -12, 30 and 36
// give 12 + 0.5 + 0.01 = 12.51, returned as -12.51.
double TAngleEdit::Angle() {
    for (QLineEdit* e : {FEditDegrees, FEditMinutes, FEditSeconds, FEditDecimal})
        if (e->parentWidget() == this && !e->isHidden())
            SetText(e, e->text().trimmed());

    const TFieldTable& fields = AngleEditFields();
    if (FAngleMethod == TAngleMethod::amDegrees)
        return Part(FEditDecimal, fields.Field(QStringLiteral("FEditDecimal")));

    const bool withSeconds = FAngleMethod == TAngleMethod::amGrades;
    // A copy, because the table is shared and the rule may be replaced just below.
    TFieldDecl minutes = fields.Field(QStringLiteral("FEditMinutes"));
    // Beside seconds the minutes are whole.
    if (withSeconds)
        minutes.Rule = EmptyAllowed(WholeSpec(0, 60));
    const double m = Part(FEditMinutes, minutes);
    const double s = withSeconds ? Part(FEditSeconds, fields.Field(QStringLiteral("FEditSeconds"))) : 0;

    // The upper end of the range is valid only with no minutes or seconds. With as360, 360 0 0
    // passes and 360 0 1 is refused; otherwise 180 0 0 passes and 180 0 1 is refused.
    const bool whole = m == 0 && s == 0;
    const int low = FAngleSize == TAngleSize::as360 ? 0 : -179;
    const int high = FAngleSize == TAngleSize::as360 ? (whole ? 360 : 359) : (whole ? 180 : 179);
    const double d = Part(FEditDegrees, fields.Field(QStringLiteral("FEditDegrees")));
    if (d < low || d > high)
        Refuse(FEditDegrees, AngleEditText::BadDegrees);
    // The sign belongs to the whole angle, so "-0" keeps angles between -1° and 0° negative.
    const bool negative = FEditDegrees->text().startsWith(QLatin1Char('-'));
    const double magnitude = std::abs(d) + m / 60.0 + s / 3600.0;
    // "-0" is the number 0 and passes the range test above, so -0 with 30 minutes has to be caught
    // here when negative angles are not allowed. -0 0 0 is plain zero and passes.
    if (negative && d == 0 && magnitude > 0 && low == 0)
        Refuse(FEditDegrees, AngleEditText::BadDegrees);
    return negative && magnitude > 0 ? -magnitude : magnitude;
}

// Seconds count only in amGrades, where they are shown: text left in the hidden edit must not make
// the control look filled.
bool TAngleEdit::Blank() const {
    if (FAngleMethod == TAngleMethod::amDegrees)
        return FEditDecimal->text().trimmed().isEmpty();
    for (const QLineEdit* e : {FEditDegrees, FEditMinutes, FEditSeconds})
        if ((e != FEditSeconds || FAngleMethod == TAngleMethod::amGrades) && !e->text().trimmed().isEmpty())
            return false;
    return true;
}

// Hidden edits are emptied too, so that a later change of format cannot bring an old value back
// into view.
void TAngleEdit::Clear() {
    for (QLineEdit* e : {FEditDegrees, FEditMinutes, FEditSeconds, FEditDecimal})
        SetText(e, QString());
}

// Writes X rounded to what the current format shows, so Angle() may afterwards return a slightly
// different value. NaN and infinity are refused before anything changes.
void TAngleEdit::SetAngle(double X) {
    if (!std::isfinite(X))
        throw EMathError(QStringLiteral("Недопустимая операция с плавающей точкой"));
    FSetParts = true;
    if (FAngleMethod == TAngleMethod::amDegrees) {
        // Beyond what a double holds, the shortest exact text rather than binary noise.
        QString t = FXYLRound > 15 ? QString::number(X, 'f', QLocale::FloatingPointShortest)
                                   : QString::number(X, 'f', std::max(0, FXYLRound));
        // No "-0.00" for a tiny negative value.
        if (t.startsWith(QLatin1Char('-')) && QLocale::c().toDouble(t) == 0)
            t.remove(0, 1);
        SetText(FEditDecimal, t);
        return;
    }
    const bool negative = X < 0;
    const double ax = std::abs(X);
    double d = std::trunc(ax);
    QString minutes;
    if (FAngleMethod == TAngleMethod::amGrades) {
        // 12.51 gives 12 degrees, 0.51 * 60 = 30.6 and so 30 minutes, then 0.6 * 60 = 36 seconds.
        double m = std::trunc((ax - d) * 60.0);
        const double am = ax * 60.0;
        double s = std::nearbyint((am - std::trunc(am)) * 60.0);
        // Carried, so that no field ever shows 60.
        if (s >= 60) {
            // 59.9999 degrees splits into 59, 59 and 59.64 seconds, which rounds to 60. The carry
            // makes that 59 60 00 and then 60 00 00, so seconds must be carried before minutes are
            // tested.
            s -= 60;
            m += 1;
        }
        if (m >= 60) {
            m -= 60;
            d += 1;
        }
        minutes = TwoDigits(int(m));
        SetText(FEditSeconds, TwoDigits(int(s)));
    } else {
        double m = RoundTo(1, (ax - d) * 60.0);
        if (m >= 60) {
            m -= 60;
            d += 1;
        }
        // The 'g' format drops trailing zeros, so zero minutes end up as "00" after the padding,
        // the text the sign test below compares with. 5.5 becomes "05.5", with the locale's
        // separator.
        minutes = QString::number(m, 'g', 15).replace(QLatin1Char('.'), LocaleDecimalSeparator());
        if (m < 10)
            minutes.prepend(QLatin1Char('0'));
    }
    // An angle that rounds to zero gets no minus: -0.00001 shows as 0 00 00 in amGrades. -0.5
    // shows as -0 30 00, and Angle() finds the minus in that text. The seconds edit must already
    // hold its new text here.
    const bool showSign =
        negative &&
        (d > 0 || minutes != QStringLiteral("00") ||
         (FAngleMethod == TAngleMethod::amGrades && FEditSeconds->text() != QStringLiteral("00")));
    // Degrees carried over from the decimal format can reach 1e15, which does not fit an int.
    SetText(FEditDegrees, (showSign ? QStringLiteral("-") : QString()) + QString::number(qint64(d)));
    SetText(FEditMinutes, minutes);
}

void TAngleEdit::SetAngleMethod(TAngleMethod Value) {
    if (Value == FAngleMethod)
        return;
    // A blank control has no angle to show in the new format: it stays blank.
    if (Blank()) {
        FAngleMethod = Value;
        ShowChildren();
        Clear();
        update();
        emit OnAngleMethodChange(this);
        return;
    }
    // Must run while FAngleMethod is still the old one, since that picks the edits to read. If it
    // throws, the format and the shown edits are as before.
    const double x = Angle();
    FAngleMethod = Value;
    ShowChildren();
    // The same angle in another form: typed parts stay the user's.
    const bool setParts = FSetParts;
    SetAngle(x);
    FSetParts = setParts;
    update();
    emit OnAngleMethodChange(this);
}

// Derives visibility and menu marks from FAngleMethod alone, so it has to follow every change of
// it. setChecked does not fire QMenu::triggered, so marking an item cannot start another switch.
void TAngleEdit::ShowChildren() {
    const bool decimal = FAngleMethod == TAngleMethod::amDegrees;
    const bool seconds = FAngleMethod == TAngleMethod::amGrades;
    FEditDecimal->setVisible(decimal);
    for (QWidget* w : {static_cast<QWidget*>(FEditDegrees), static_cast<QWidget*>(FLabelDegrees),
                       static_cast<QWidget*>(FEditMinutes), static_cast<QWidget*>(FLabelMinutes)})
        w->setVisible(!decimal);
    FEditSeconds->setVisible(seconds);
    FLabelSeconds->setVisible(seconds);
    const char* checked = decimal ? "miDegrees" : seconds ? "miGrades" : "miGradesWithoutSec";
    for (QAction* a : FPopupMenu->actions())
        a->setChecked(a->objectName() == QLatin1String(checked));
}

void TAngleEdit::MenuItemClick(QAction* Item) {
    const QString name = Item->objectName();
    // An item with an unknown name keeps the current format, and SetAngleMethod then returns at
    // once.
    TAngleMethod m = FAngleMethod;
    if (name == QStringLiteral("miDegrees"))
        m = TAngleMethod::amDegrees;
    else if (name == QStringLiteral("miGrades"))
        m = TAngleMethod::amGrades;
    else if (name == QStringLiteral("miGradesWithoutSec"))
        m = TAngleMethod::amGradesWithoutSec;
    try {
        SetAngleMethod(m);
    } catch (const ETerravox& E) {
        // The old format stays; the checkable item must show it again.
        ShowChildren();
        UiServices().MessageBox(this, E.Message(), QGuiApplication::applicationDisplayName(), TMsgIcon::Error,
                                TMsgButtons::Ok);
    }
}

void TAngleEdit::SetFocus() {
    QLineEdit* e = FAngleMethod == TAngleMethod::amDegrees ? FEditDecimal : FEditDegrees;
    if (e->isEnabled() && e->isVisibleTo(this))
        e->setFocus();
}

bool TAngleEdit::Focused() const {
    return hasFocus() || FEditDegrees->hasFocus() || FEditMinutes->hasFocus() || FEditSeconds->hasFocus() ||
           FEditDecimal->hasFocus();
}

void TAngleEdit::SetEnabled(bool Value) {
    setEnabled(Value);
    for (QWidget* w : {static_cast<QWidget*>(FEditDegrees), static_cast<QWidget*>(FLabelDegrees),
                       static_cast<QWidget*>(FEditMinutes), static_cast<QWidget*>(FLabelMinutes),
                       static_cast<QWidget*>(FEditSeconds), static_cast<QWidget*>(FLabelSeconds),
                       static_cast<QWidget*>(FEditDecimal)})
        if (!w->isHidden())
            w->setEnabled(Value);
}

void TAngleEdit::EditChange() {
    emit OnChange(this);
}

// Offers each single printable character to OnKeyPress before the edit handles it; Backspace,
// arrows and the like pass straight through. A handler that turns "," into "." gets "." inserted
// at the cursor and the original key is dropped. An unchanged key goes on to the edit as usual.
bool TAngleEdit::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(Event);
        auto* edit = qobject_cast<QLineEdit*>(Watched);
        if (edit && e->text().size() == 1 && e->text()[0].isPrint()) {
            QChar key = e->text()[0];
            emit OnKeyPress(this, key);
            if (key.isNull())
                return true;
            if (key != e->text()[0]) {
                edit->insert(QString(key));
                return true;
            }
        }
    }
    return QFrame::eventFilter(Watched, Event);
}

void ApplyAngleEditStyle(TAngleEdit* Edit) {
    // The precision comes first because the switch below may write the decimal edit with it. 18 is
    // above the limit of 15 in SetAngle, which selects the shortest exact text. FDegrees outranks
    // FSec.
    Edit->SetXYLRound(18);
    const TOptionsSettings& o = Options();
    Edit->SetAngleMethod(o.FDegrees ? TAngleMethod::amDegrees
                         : o.FSec   ? TAngleMethod::amGrades
                                    : TAngleMethod::amGradesWithoutSec);
}
