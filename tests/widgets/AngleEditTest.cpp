/*
 * Checks the angle entry control and the two dialogs built on it. Tests put text into the fields
 * or write an angle with SetAngle, then read it back with Angle, which returns degrees or throws a
 * message. Long lists of entries go through CheckEntries. Options, the decimal separator and the
 * selection are program-wide, so a base fixture resets them around the tests that use it. The
 * dialog tests install scripted services first, so that messages and opened pages are collected
 * for comparison. The last test stands apart and checks the heights that follow the font.
 */
#include "widgets/AngleEdit.h"
#include "core/Globals.h"
#include "widgets/AngleDialogs.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

// gtest finds this by the namespace of its argument, so it stands in the global one with QString
// and not in the unnamed namespace below. Without it a failed comparison would print the string as
// a list of characters.
static void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {
// Every test starts from default settings, a "." locale and an empty selection.
class AngleTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        Options() = TOptionsSettings();
        SetLocaleDecimalSeparator(QLatin1Char('.'));
        SelectedObjects.clear();
    }
    void TearDown() override {
        Options() = TOptionsSettings();
        // A null character, not ".", is handed back, so the separator fixed for a test does not
        // outlast it.
        SetLocaleDecimalSeparator(QChar());
        SelectedObjects.clear();
    }
};

using AngleEditTest = AngleTestBase;

// The message an invalid entry raises, or the angle read.
struct TReadResult {
    // Empty after a refusal, which keeps a valid 0° apart from no angle at all.
    std::optional<double> Value;
    QString Message;
};

// Turns the exception of a refused entry into data, so that a table of cases can compare it. An
// exception that is not an ETerravox passes through and fails the test.
TReadResult Read(TAngleEdit& Edit) {
    try {
        return {Edit.Angle(), {}};
    } catch (const ETerravox& E) {
        return {std::nullopt, E.Message()};
    }
}

// The empty message marks an accepted entry; CheckEntries and the decimal test branch on it.
const QString Ok;
// The expected texts are taken from AngleEditText itself, so a change of wording there needs no
// change in the tables below.
const QString& BadMin = AngleEditText::BadMinutes;
const QString& BadSec = AngleEditText::BadSeconds;
const QString& BadDeg = AngleEditText::BadDegrees;
const QString& BadAngle = AngleEditText::BadAngle;

// One typed entry and its expected outcome. Value is not looked at when Message is set, so refused
// entries carry a 0 there.
struct TEntry {
    TAngleSize Size;
    const char* Degrees;
    const char* Minutes;
    const char* Seconds; // unused without seconds
    double Value;        // when accepted
    QString Message;     // empty: accepted
};

// Types each entry into a control and compares the angle or the message. The separator stays set
// after the call, so each call states its own.
void CheckEntries(TAngleMethod Method, QChar Separator, const std::vector<TEntry>& Entries) {
    SetLocaleDecimalSeparator(Separator);
    for (const TEntry& e : Entries) {
        // A new control for each entry, so that no text or format is carried over from the one
        // before.
        TAngleEdit edit;
        // The format comes before the texts: switching reads the current entry and throws when it
        // is invalid, so a bad text typed first would fail here and not at the reading under test.
        edit.SetAngleMethod(Method);
        edit.SetAngleSize(e.Size);
        const QString shown =
            QStringLiteral("%1 %2 %3 (%4)")
                .arg(QString::fromUtf8(e.Degrees), QString::fromUtf8(e.Minutes), QString::fromUtf8(e.Seconds),
                     e.Size == TAngleSize::as360 ? QStringLiteral("360") : QStringLiteral("180"));
        SCOPED_TRACE(shown.toStdString());
        edit.EditDegrees()->setText(QString::fromUtf8(e.Degrees));
        edit.EditMinutes()->setText(QString::fromUtf8(e.Minutes));
        edit.EditSeconds()->setText(QString::fromUtf8(e.Seconds));
        const TReadResult r = Read(edit);
        if (e.Message.isEmpty()) {
            // ASSERT leaves this helper at the first wrongly refused entry, before the empty value
            // is dereferenced. The entries after it are not run, but the calling test goes on.
            ASSERT_TRUE(r.Value.has_value()) << r.Message.toStdString();
            EXPECT_NEAR(*r.Value, e.Value, 1e-12);
        } else {
            // The value is checked as well as the text, so an angle returned where a refusal is
            // due cannot pass.
            EXPECT_FALSE(r.Value.has_value());
            EXPECT_EQ(r.Message, e.Message);
        }
    }
}

constexpr TAngleSize s360 = TAngleSize::as360;
constexpr TAngleSize s180 = TAngleSize::as180;

TEST_F(AngleEditTest, NewControlShowsZeroInDegreesMinutesSeconds) {
    TAngleEdit edit;
    EXPECT_EQ(edit.AngleMethod(), TAngleMethod::amGrades);
    EXPECT_EQ(edit.AngleSize(), TAngleSize::as360);
    EXPECT_EQ(edit.XYLRound(), 2);
    EXPECT_EQ(edit.EditDegrees()->text(), QStringLiteral("0"));
    EXPECT_EQ(edit.EditMinutes()->text(), QStringLiteral("00"));
    EXPECT_EQ(edit.EditSeconds()->text(), QStringLiteral("00"));
    EXPECT_EQ(edit.Angle(), 0);
    EXPECT_TRUE(edit.EditDecimal()->isHidden());
    EXPECT_FALSE(edit.EditSeconds()->isHidden());
    // The height is the 21 pixels of an edit at the least plus 2 for the panel, the same sum the
    // font test at the end uses.
    EXPECT_EQ(edit.size(), QSize(125, 23));
    // The object names are part of what is checked: children are looked up by them, and a renamed
    // child gives null here.
    for (const char* name : {"FEditDegrees", "FEditMinutes", "FEditSeconds", "FEditDecimal", "FLabelDegrees",
                             "FLabelMinutes", "FLabelSeconds"})
        EXPECT_NE(edit.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    // Collecting the checked entries shows that one format is marked and that no second one is.
    QStringList checked;
    for (QAction* a : edit.PopupMenu()->actions())
        if (a->isChecked())
            checked << a->objectName();
    EXPECT_EQ(checked, QStringList{QStringLiteral("miGrades")});
}

// All three fields must be whole numbers. 60 is still accepted for minutes and seconds, so 0°60'
// reads as 1, while 61 is refused. The range applies to the sum: 360°0'0" passes and 360°0'1" does
// not. With as180 the value 180 belongs to the range and -180 does not. The minus sign counts even
// before a zero: -0°30' reads as -0.5 with as180 and is refused with as360.
TEST_F(AngleEditTest, DegreesMinutesSecondsEntries) {
    CheckEntries(TAngleMethod::amGrades, QLatin1Char(','),
                 {
                     {s360, "360", "0", "0", 360, Ok},
                     {s360, "360", "0", "1", 0, BadDeg},
                     {s360, "360", "1", "0", 0, BadDeg},
                     {s360, "359", "59", "59", 359 + 59 / 60.0 + 59 / 3600.0, Ok},
                     {s360, "0", "60", "0", 1, Ok},
                     {s360, "10", "0", "60", 10 + 1 / 60.0, Ok},
                     // Empty minutes and seconds are none; empty degrees are no angle.
                     {s360, "", "", "", 0, BadDeg},
                     {s360, "", "30", "", 0, BadDeg},
                     {s360, "\t", "0", "0", 0, BadDeg},
                     {s360, " 12 ", " 30", "", 12.5, Ok},
                     {s360, "-1", "0", "0", 0, BadDeg},
                     {s360, "-0", "30", "0", 0, BadDeg},
                     {s360, "361", "0", "0", 0, BadDeg},
                     {s360, "1.5", "0", "0", 0, BadDeg},
                     {s360, "x", "0", "0", 0, BadDeg},
                     {s360, "10", "12.5", "0", 0, BadMin},
                     {s360, "10", "12,5", "0", 0, BadMin},
                     {s360, "10", "61", "0", 0, BadMin},
                     {s360, "10", "-1", "0", 0, BadMin},
                     {s360, "10", "0", "61", 0, BadSec},
                     {s360, "10", "0", "1.5", 0, BadSec},
                     // Minutes are checked before seconds, seconds before degrees.
                     {s360, "999", "99", "99", 0, BadMin},
                     {s360, "999", "0", "99", 0, BadSec},
                     {s180, "-180", "0", "0", 0, BadDeg},
                     {s180, "180", "0", "0", 180, Ok},
                     {s180, "180", "30", "0", 0, BadDeg},
                     {s180, "-179", "30", "0", -179.5, Ok},
                     {s180, "-179", "59", "59", -(179 + 59 / 60.0 + 59 / 3600.0), Ok},
                     {s180, "179", "59", "59", 179 + 59 / 60.0 + 59 / 3600.0, Ok},
                     {s180, "-0", "30", "0", -0.5, Ok},
                     {s180, "-0", "0", "0", 0, Ok},
                     {s180, "200", "0", "0", 0, BadDeg},
                 });
}

// Without seconds the minutes may have a fraction or an exponent: 1e1 is 10 minutes. 60 is the
// limit, so 359°60' gives 360 and 60.1 is refused.
TEST_F(AngleEditTest, DegreesDecimalMinutesEntries) {
    // Run below under both separators, to show that a dot is read as the decimal sign whether the
    // locale uses a comma or a dot.
    const std::vector<TEntry> common = {
        {s360, "10", "12.5", "", 10 + 12.5 / 60, Ok},
        {s360, "360", "0", "", 360, Ok},
        {s360, "360", "0.1", "", 0, BadDeg},
        {s360, "359", "60", "", 360, Ok},
        {s360, "0", "", "", 0, Ok},
        {s360, "10", "60.1", "", 0, BadMin},
        {s360, "10", "-1", "", 0, BadMin},
        {s360, "10", "1e1", "", 10 + 10 / 60.0, Ok},
        {s360, "10", "abc", "", 0, BadMin},
        {s360, "-0", "15", "", 0, BadDeg},
        {s180, "-179", "30", "", -179.5, Ok},
        {s180, "180", "0", "", 180, Ok},
        {s180, "180", "0.5", "", 0, BadDeg},
        {s180, "-180", "0", "", 0, BadDeg},
        {s180, "-0", "15", "", -0.25, Ok},
    };
    CheckEntries(TAngleMethod::amGradesWithoutSec, QLatin1Char(','), common);
    CheckEntries(TAngleMethod::amGradesWithoutSec, QLatin1Char(','),
                 {{s360, "10", "12,5", "", 10 + 12.5 / 60, Ok}});
    CheckEntries(TAngleMethod::amGradesWithoutSec, QLatin1Char('.'), common);
    // With a "." locale the comma is read as every number of the program reads it; two are none.
    CheckEntries(TAngleMethod::amGradesWithoutSec, QLatin1Char('.'),
                 {{s360, "10", "12,5", "", 10 + 12.5 / 60, Ok}, {s360, "10", "1,2,3", "", 0, BadMin}});
}

// No range of the circle: any angle whose whole degrees a double holds (up to 1e15); beyond, what
// is computed from it would overflow.
TEST_F(AngleEditTest, DecimalDegreesEntriesHaveNoRangeOfTheCircle) {
    struct TCase {
        QChar Separator;
        const char* Text;
        double Value;
        QString Message;
    };
    // The limits are tried from both sides: -1e15 is read and 1e16 refused. 1e999 is more than a
    // double can hold, and nan is text that some number parsers accept. A space inside the number
    // is refused, while spaces around it are not.
    const TCase cases[] = {
        {QLatin1Char('.'), "1000", 1000, Ok},     {QLatin1Char('.'), "-5", -5, Ok},
        {QLatin1Char('.'), " 12.5 ", 12.5, Ok},   {QLatin1Char('.'), "", 0, BadAngle},
        {QLatin1Char(','), "12,5", 12.5, Ok},     {QLatin1Char(','), "12.5", 12.5, Ok},
        {QLatin1Char('.'), "12,5", 12.5, Ok},     {QLatin1Char('.'), "abc", 0, BadAngle},
        {QLatin1Char('.'), "-1e15", -1e15, Ok},   {QLatin1Char('.'), "1e16", 0, BadAngle},
        {QLatin1Char('.'), "1e308", 0, BadAngle}, {QLatin1Char('.'), "   ", 0, BadAngle},
        {QLatin1Char('.'), "1.2.3", 0, BadAngle}, {QLatin1Char('.'), "1e999", 0, BadAngle},
        {QLatin1Char('.'), "nan", 0, BadAngle},   {QLatin1Char('.'), "1 000", 0, BadAngle},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        SetLocaleDecimalSeparator(c.Separator);
        TAngleEdit edit;
        edit.SetAngleMethod(TAngleMethod::amDegrees);
        // The half circle is chosen on purpose: 1000 must be read all the same, since the size
        // does not limit this format.
        edit.SetAngleSize(TAngleSize::as180);
        edit.EditDecimal()->setText(QString::fromUtf8(c.Text));
        const TReadResult r = Read(edit);
        if (c.Message.isEmpty()) {
            ASSERT_TRUE(r.Value.has_value());
            EXPECT_DOUBLE_EQ(*r.Value, c.Value);
            // Reading leaves the trimmed text in the field: " 12.5 " becomes "12.5", while "12,5"
            // keeps its comma.
            EXPECT_EQ(edit.EditDecimal()->text(), QString::fromUtf8(c.Text).trimmed());
        } else {
            EXPECT_EQ(r.Message, c.Message);
        }
    }
}

// Writing shows the angle in the current format, carried so that no field shows 60, and reads
// back within the shown precision; the sign survives between -1° and 0°.
TEST_F(AngleEditTest, WrittenAnglesShowCarriedAndSignedFields) {
    // ReadBack is what the shown fields mean, which can differ from X by the rounding: -0.001° is
    // 3.6 seconds, shown as 04, and reads back as -4/3600.
    struct TCase {
        TAngleMethod Method;
        double X;
        const char* Degrees;
        const char* Minutes;
        const char* Seconds;
        double ReadBack;
    };
    const TAngleMethod g = TAngleMethod::amGrades;
    const TAngleMethod w = TAngleMethod::amGradesWithoutSec;
    // Carrying: 10.99999° is 10° and 3599.964 seconds, which rounds to 3600 and so shows as 11 00
    // 00. The sign goes when nothing is left to carry it: -0.0001° is 0.36 seconds, shown as a
    // plain 0 00 00, while -0.5 keeps its sign as -0 30 00.
    const TCase cases[] = {
        {g, -10.5, "-10", "30", "00", -10.5},
        {g, 10.99999, "11", "00", "00", 11},
        {g, 359.999999, "360", "00", "00", 360},
        {g, 0.7, "0", "42", "00", 0.7},
        {g, 10 + 1 / 60.0 + 5 / 3600.0, "10", "01", "05", 10 + 1 / 60.0 + 5 / 3600.0},
        {g, -0.5, "-0", "30", "00", -0.5},
        {g, -0.0001, "0", "00", "00", 0},
        {g, -1e-3, "-0", "00", "04", -4 / 3600.0},
        {g, 179.999999, "180", "00", "00", 180},
        {w, 10 + 5.5 / 60, "10", "05,5", "", 10 + 5.5 / 60},
        {w, 10.1, "10", "06", "", 10.1},
        {w, 10.99999, "11", "00", "", 11},
        {w, -0.25, "-0", "15", "", -0.25},
        {w, -10.5, "-10", "30", "", -10.5},
        {w, -0.0001, "0", "00", "", 0},
    };
    // The comma must show up in the decimal minutes, as in 05,5, and be understood again when the
    // control is read back.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.X);
        TAngleEdit edit;
        // A negative angle needs the half circle, because reading a minus sign with as360 is
        // refused.
        edit.SetAngleSize(c.X < 0 ? TAngleSize::as180 : TAngleSize::as360);
        edit.SetAngleMethod(c.Method);
        edit.SetAngle(c.X);
        EXPECT_EQ(edit.EditDegrees()->text(), QString::fromUtf8(c.Degrees));
        EXPECT_EQ(edit.EditMinutes()->text(), QString::fromUtf8(c.Minutes));
        // The format without seconds leaves that column of the table empty, so there is nothing to
        // compare.
        if (c.Method == g) {
            EXPECT_EQ(edit.EditSeconds()->text(), QString::fromUtf8(c.Seconds));
        }
        EXPECT_NEAR(edit.Angle(), c.ReadBack, 1e-12);
    }
}

TEST_F(AngleEditTest, DecimalDegreesShowFixedWithDotAndFullPrecisionWithoutNoise) {
    // The locale has a comma, yet the expected texts have a dot: this format does not follow the
    // locale when writing, unlike the decimal minutes.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    TAngleEdit edit;
    edit.SetAngleMethod(TAngleMethod::amDegrees);
    struct TCase {
        int Round;
        double X;
        const char* Text;
    };
    // With 2 places the text is fixed, so 10.5 gives 10.50, and -0.001 rounds to 0.00 without a
    // sign. With 18 places trailing zeros and binary noise are dropped: 10.1 is not exact as a
    // double, yet it shows as 10.1, and 1e-7 is written out without an exponent.
    const TCase cases[] = {{2, 10.5, "10.50"}, {2, -5, "-5.00"}, {0, 12.25, "12"},   {2, -0.001, "0.00"},
                           {18, 10.1, "10.1"}, {18, 360, "360"}, {18, -0.5, "-0.5"}, {18, 1e-7, "0.0000001"}};
    for (const TCase& c : cases) {
        edit.SetXYLRound(c.Round);
        edit.SetAngle(c.X);
        EXPECT_EQ(edit.EditDecimal()->text(), QString::fromUtf8(c.Text)) << c.X;
    }
}

TEST_F(AngleEditTest, SwitchingFormatKeepsTheAngleOrRefusesAnInvalidEntry) {
    TAngleEdit edit;
    int changes = 0;
    // Counts the changes of format that took place. A refused switch, or one to the format already
    // set, must not raise the event.
    QObject::connect(&edit, &TAngleEdit::OnAngleMethodChange, [&](TAngleEdit* Sender) {
        EXPECT_EQ(Sender, &edit);
        ++changes;
    });
    edit.SetAngleSize(TAngleSize::as180);
    edit.SetAngle(-10.5);
    edit.SetAngleMethod(TAngleMethod::amDegrees);
    EXPECT_EQ(edit.EditDecimal()->text(), QStringLiteral("-10.50"));
    EXPECT_FALSE(edit.EditDecimal()->isHidden());
    EXPECT_TRUE(edit.EditDegrees()->isHidden());
    edit.SetAngleMethod(TAngleMethod::amGradesWithoutSec);
    EXPECT_EQ(edit.EditDegrees()->text(), QStringLiteral("-10"));
    EXPECT_EQ(edit.EditMinutes()->text(), QStringLiteral("30"));
    EXPECT_TRUE(edit.EditSeconds()->isHidden());
    edit.SetAngleMethod(TAngleMethod::amGradesWithoutSec);
    // Three calls but two changes: the last one asked for the format already in use.
    EXPECT_EQ(changes, 2);

    // 75 minutes is no valid entry. Switching has to read the angle first, so it throws and leaves
    // format and count as they were.
    edit.EditMinutes()->setText(QStringLiteral("75"));
    EXPECT_THROW(edit.SetAngleMethod(TAngleMethod::amGrades), EConvertError);
    EXPECT_EQ(edit.AngleMethod(), TAngleMethod::amGradesWithoutSec);
    EXPECT_EQ(changes, 2);

    // From the menu the refusal is a message box, and the check mark stays on the old format.
    TScriptedUiServices ui;
    // From here on messages go to the script and are stored, so no box waits for an answer.
    TUiServicesScope scope(ui);
    edit.PopupMenu()->findChild<QAction*>(QStringLiteral("miDegrees"))->trigger();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, AngleEditText::BadMinutes);
    EXPECT_EQ(edit.AngleMethod(), TAngleMethod::amGradesWithoutSec);
    for (QAction* a : edit.PopupMenu()->actions())
        EXPECT_EQ(a->isChecked(), a->objectName() == QStringLiteral("miGradesWithoutSec"));

    // A valid entry again, so the same menu can switch. The minutes count away from zero: -10°15'
    // is -10.25.
    edit.EditMinutes()->setText(QStringLiteral("15"));
    edit.PopupMenu()->findChild<QAction*>(QStringLiteral("miGrades"))->trigger();
    EXPECT_EQ(edit.AngleMethod(), TAngleMethod::amGrades);
    EXPECT_EQ(edit.EditSeconds()->text(), QStringLiteral("00"));
    EXPECT_DOUBLE_EQ(edit.Angle(), -10.25);
}

// A control emptied for the next angle has none to show in another format: it stays empty, and
// reads as no angle, never as 0°.
TEST_F(AngleEditTest, ABlankControlSwitchedStaysBlank) {
    // All nine pairs are tried, including a switch to the same format.
    for (TAngleMethod From : {TAngleMethod::amDegrees, TAngleMethod::amGrades, TAngleMethod::amGradesWithoutSec})
        for (TAngleMethod To : {TAngleMethod::amDegrees, TAngleMethod::amGrades, TAngleMethod::amGradesWithoutSec}) {
            TAngleEdit edit;
            edit.SetAngleMethod(From);
            // An angle is written before the control is emptied, so a value kept somewhere inside
            // could come back with the switch and would be noticed.
            edit.SetAngle(12.5);
            edit.Clear();
            ASSERT_TRUE(edit.Blank());
            edit.SetAngleMethod(To);
            EXPECT_EQ(edit.AngleMethod(), To);
            EXPECT_TRUE(edit.Blank());
            EXPECT_FALSE(Read(edit).Value.has_value());
        }
}

TEST_F(AngleEditTest, InvalidFieldTakesTheFocus) {
    QWidget window;
    auto* edit = new TAngleEdit(&window);
    window.show();
    // The focus checks below need an active window; a widget in an inactive one reports no focus.
    QApplication::setActiveWindow(&window);
    edit->EditSeconds()->setText(QStringLiteral("99"));
    EXPECT_THROW(edit->Angle(), EConvertError);
    EXPECT_TRUE(edit->EditSeconds()->hasFocus());
    EXPECT_TRUE(edit->Focused());
    // The seconds are put right first: they are checked before the degrees, so the 99 would
    // otherwise take the focus again.
    edit->EditSeconds()->setText(QStringLiteral("0"));
    edit->EditDegrees()->setText(QStringLiteral("400"));
    EXPECT_THROW(edit->Angle(), EConvertError);
    EXPECT_TRUE(edit->EditDegrees()->hasFocus());
}

TEST_F(AngleEditTest, EventsAndEnabling) {
    TAngleEdit edit;
    QList<TAngleEdit*> senders;
    QObject::connect(&edit, &TAngleEdit::OnChange, [&](TAngleEdit* Sender) { senders << Sender; });
    edit.SetAngle(10.5); // degrees and minutes change, seconds stay "00"
    // The event comes once for each field whose text changes. 10.5 turns 0 00 00 into 10 30 00,
    // which is two fields.
    EXPECT_EQ(senders, (QList<TAngleEdit*>{&edit, &edit}));

    // A handler may swallow or replace a typed key.
    QObject::connect(&edit, &TAngleEdit::OnKeyPress, [](TAngleEdit*, QChar& Key) {
        if (Key == QLatin1Char('x'))
            Key = QChar();
        else if (Key == QLatin1Char(','))
            Key = QLatin1Char('.');
    });
    edit.EditMinutes()->clear();
    // Four keys go in one by one: 1 stays, x is set to a null character and dropped, the comma
    // becomes a dot, and 5 stays.
    for (const QChar c : QStringLiteral("1x,5")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit.EditMinutes(), &press);
    }
    EXPECT_EQ(edit.EditMinutes()->text(), QStringLiteral("1.5"));

    // Children hidden by the format keep their own state.
    edit.EditMinutes()->setText(QStringLiteral("15"));
    // The switch reads the minutes as whole numbers first, so the 1.5 typed above had to be
    // replaced by 15 to get this far.
    edit.SetAngleMethod(TAngleMethod::amGradesWithoutSec);
    edit.SetEnabled(false);
    EXPECT_FALSE(edit.EditDegrees()->isEnabled());
    edit.SetEnabled(true);
    EXPECT_TRUE(edit.EditDegrees()->isEnabled());
    // isEnabledTo looks at the state of the seconds below the control itself, so it holds whether
    // or not the field is shown.
    EXPECT_TRUE(edit.EditSeconds()->isEnabledTo(&edit));
}

using AngleDialogTest = AngleTestBase;

// Leaves the widget shown after the picture is taken; the dialog tests rely on that when they
// expect a visible dialog later. The file goes beside the test program.
void SaveScreenshot(QWidget& W, const QString& Name) {
    W.show();
    const QPixmap shot = W.grab();
    EXPECT_FALSE(shot.isNull());
    shot.save(QDir(QCoreApplication::applicationDirPath()).filePath(Name));
}

TEST_F(AngleDialogTest, MeasuredAngleOkCancelAndInputError) {
    // Set before the dialog is built, which is then expected to start with degrees, minutes and
    // seconds.
    Options().FSec = true;
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TAAngleDialog dlg;
    EXPECT_EQ(dlg.objectName(), QStringLiteral("AAngleDialog"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Ввод измеренного угла"));
    EXPECT_EQ(dlg.AngleEdit->AngleMethod(), TAngleMethod::amGrades);
    TMyPoint p;
    p.MeasAngle = 90.5;
    dlg.LoadPoint(p);
    EXPECT_EQ(dlg.AngleEdit->EditMinutes()->text(), QStringLiteral("30"));
    SaveScreenshot(dlg, QStringLiteral("AAngleDialog.png"));

    dlg.AngleEdit->EditDegrees()->setText(QStringLiteral("400"));
    dlg.OKBtn->click();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, AngleEditText::BadDegrees);
    EXPECT_TRUE(ui.Messages[0].Text.endsWith(QStringLiteral("Повторите ввод.")));
    EXPECT_TRUE(dlg.isVisible());
    // The loaded 90.5 stays: a refused entry must not reach the result.
    EXPECT_EQ(dlg.AngleValue, 90.5);

    // An emptied angle is no 0°.
    ui.Messages.clear();
    dlg.AngleEdit->Clear();
    dlg.OKBtn->click();
    ASSERT_EQ(ui.Messages.size(), 1);
    // The dialog reports BadAngle for an emptied control, although reading three empty fields with
    // Angle gives BadDegrees.
    EXPECT_EQ(ui.Messages[0].Text, AngleEditText::BadAngle);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.AngleValue, 90.5);

    dlg.AngleEdit->EditMinutes()->setText(QStringLiteral("30"));
    dlg.AngleEdit->EditDegrees()->setText(QStringLiteral("45"));
    dlg.CancelBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(dlg.AngleValue, 90.5);

    // The fields still hold the 45°30' typed before Cancel, so showing the dialog again and
    // accepting gives 45.5.
    dlg.show();
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.AngleValue, 45.5);

    // Help opens a page of the help folder beside the program, never a failure.
    const QString helpFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
    // True when the folder was missing and has been made here, so the removal below cannot delete
    // a help folder that was there before.
    const bool made = !QFileInfo::exists(helpFolder) && QDir().mkpath(helpFolder);
    dlg.HelpBtn->click();
    if (made)
        QDir(helpFolder).removeRecursively();
    ASSERT_EQ(ui.OpenedUrls.size(), 1);
    EXPECT_TRUE(ui.OpenedUrls[0].toString().contains(QStringLiteral("help")));
    // The one message is the refusal of the emptied angle; help added none.
    EXPECT_EQ(ui.Messages.size(), 1);
}

class AngleDialogLineTest : public AngleTestBase {
protected:
    void SetUp() override {
        // The base clears options and selection, so it has to run before they are filled here.
        AngleTestBase::SetUp();
        TSelectedObject obj;
        TMyPoints ring(3);
        for (int i = 0; i < 3; ++i) {
            ring[i].Num = QString::number(i + 1);
            ring[i].PointIndex = i;
        }
        // The side from point 1 to point 2, seen from both ends: 30.25 forward, and 30.25 + 180 =
        // 210.25 back, stored at the second point.
        ring[0].NextDist = 12.345;
        ring[0].NextAngle = 30.25;
        ring[1].PrevAngle = 210.25;
        obj.Rings = {ring};
        SelectedObjects = {obj};
        Options().FSec = true;
    }
};

TEST_F(AngleDialogLineTest, LoadsTheSideAndFillsTheChosenDirection) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TD_AAngleDialog dlg;
    EXPECT_EQ(dlg.objectName(), QStringLiteral("D_AAngleDialog"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Ввод данных линии"));
    // One point is passed, yet number 2 and the angle back are expected as well. Those belong to
    // the next point of the ring, which is why the fixture fills the selection.
    dlg.LoadPoint(SelectedObjects[0].Rings[0][0]);
    EXPECT_EQ(dlg.EditNum1->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg.EditNum2->text(), QStringLiteral("2"));
    // The expected text is formatted by the program's own function, so the test does not fix the
    // number of decimals.
    EXPECT_EQ(dlg.Distance->text(), FormatLength(12.345));
    EXPECT_DOUBLE_EQ(dlg.AngleEdit->Angle(), 30.25);
    EXPECT_DOUBLE_EQ(dlg.AngleEdit2->Angle(), 210.25);
    EXPECT_TRUE(dlg.AngleEdit->isEnabled());
    EXPECT_FALSE(dlg.AngleEdit2->isEnabled());
    SaveScreenshot(dlg, QStringLiteral("D_AAngleDialog.png"));

    // A comma is accepted although the base fixture has set a dot as the separator.
    dlg.Distance->setText(QStringLiteral("20,5"));
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(dlg.LineDistance, 20.5);
    EXPECT_DOUBLE_EQ(dlg.LineAngle, 30.25);

    dlg.show();
    // The other direction: the second angle opens for input and the first is locked.
    dlg.RadioButton2->click();
    EXPECT_FALSE(dlg.AngleEdit->isEnabled());
    EXPECT_TRUE(dlg.AngleEdit2->isEnabled());
    SaveScreenshot(dlg, QStringLiteral("D_AAngleDialog_reverse.png"));
    dlg.Distance->setText(QStringLiteral("7"));
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(dlg.ReverseDistance, 7);
    EXPECT_DOUBLE_EQ(dlg.ReverseAngle, 210.25);
    // The values of the first acceptance stay, since accepting the reverse direction fills the
    // Reverse fields alone.
    EXPECT_DOUBLE_EQ(dlg.LineDistance, 20.5);
    EXPECT_DOUBLE_EQ(dlg.LineAngle, 30.25);
    EXPECT_TRUE(ui.Messages.isEmpty());
}

TEST_F(AngleDialogLineTest, InputErrorsKeepTheDialogOpenAndTheFieldsUnchanged) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    TD_AAngleDialog dlg;
    dlg.LoadPoint(SelectedObjects[0].Rings[0][0]);
    dlg.show();
    QApplication::setActiveWindow(&dlg);

    // Two refusals in a row: first the distance is bad, then it is right and the degrees are bad.
    // The messages are compared after both, in that order.
    dlg.Distance->setText(QStringLiteral("12a"));
    dlg.OKBtn->click();
    dlg.AngleEdit->EditDegrees()->setText(QStringLiteral("361"));
    dlg.Distance->setText(QStringLiteral("5"));
    dlg.OKBtn->click();
    ASSERT_EQ(ui.Messages.size(), 2);
    EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Неверно введено расстояние!\r\nПовторите ввод."));
    EXPECT_EQ(ui.Messages[1].Text, AngleEditText::BadDegrees);
    EXPECT_TRUE(dlg.AngleEdit->EditDegrees()->hasFocus());
    EXPECT_TRUE(dlg.isVisible());
    // The distance 5 was valid in the second try and still is not stored: an error in the angle
    // leaves both results at 0.
    EXPECT_EQ(dlg.LineDistance, 0);
    EXPECT_EQ(dlg.LineAngle, 0);

    // A distance that is no value, or one no map holds, is refused at its field; nothing is read.
    dlg.AngleEdit->EditDegrees()->setText(QStringLiteral("1"));
    // Empty and blank text, words, infinities, numbers that are finite but too large, two
    // separators, and a control character after digits.
    for (const char* bad : {"", "   ", "abc", "NaN", "inf", "1e308", "-1e308", "1,2,3", "12\x01", "99999999999"}) {
        // Emptied for each text, so that the count of 1 belongs to this refusal.
        ui.Messages.clear();
        dlg.Distance->setText(QString::fromUtf8(bad));
        dlg.OKBtn->click();
        ASSERT_EQ(ui.Messages.size(), 1) << bad;
        EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Неверно введено расстояние!\r\nПовторите ввод.")) << bad;
        EXPECT_TRUE(dlg.Distance->hasFocus()) << bad;
        EXPECT_TRUE(dlg.isVisible()) << bad;
        EXPECT_EQ(dlg.LineDistance, 0) << bad;
    }
    // An emptied angle of the chosen side is no 0°.
    ui.Messages.clear();
    dlg.Distance->setText(QStringLiteral("5,5"));
    dlg.AngleEdit->Clear();
    dlg.OKBtn->click();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, AngleEditText::BadAngle);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.LineDistance, 0);

    // Writing an angle ends the blank state, and the distance 5,5 typed before is then accepted
    // along with it.
    dlg.AngleEdit->SetAngle(1.25);
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.LineDistance, 5.5);
    EXPECT_NEAR(dlg.LineAngle, 1.25, 1e-12);
}
} // namespace

// The edits are as high as their font needs for a whole line (21 pixels at the least), and the
// panel keeps their room in a layout: a large system font never cuts the digits in half.
TEST(AngleEditHeight, EditsAndPanelFollowTheFont) {
    for (const int points : {8, 12, 20, 28}) {
        SCOPED_TRACE(points);
        QWidget form;
        // The font is set on the form before the control is made, so the control takes it over as
        // a child.
        QFont font = form.font();
        font.setPointSize(points);
        form.setFont(font);
        auto* edit = new TAngleEdit(&form);
        auto* layout = new QVBoxLayout(&form);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(edit);
        // The stretch takes spare height, so the control is not pulled taller than it asks to be.
        layout->addStretch();
        // 40 pixels are too few for the largest fonts, so the control has to hold its height
        // against a form that starts too small.
        form.resize(300, 40);
        form.show();
        // Lets the pending layout events run, so the heights measured below are the final ones.
        QApplication::processEvents();
        const int needed = std::max(21, QFontMetrics(font).height() + 5);
        // The decimal field is hidden in the starting format, but it must have the right height as
        // well, ready for a switch.
        for (const char* name : {"FEditDegrees", "FEditMinutes", "FEditSeconds", "FEditDecimal"}) {
            const auto* field = edit->findChild<QLineEdit*>(QLatin1String(name));
            ASSERT_NE(field, nullptr) << name;
            EXPECT_EQ(field->height(), needed) << name;
        }
        EXPECT_GE(edit->height(), needed + 2);
    }
}
