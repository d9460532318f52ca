// The bounds correction dialog: rounding to millions, recommended bounds, defaults, validation.

#include "TransformTestSupport.h"
#include "tables/BoundsCorrection.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Mode 1 goes down to the million below and mode 0 up to the million above, by value and not by
// magnitude: -0.5 gives -1000000 in mode 1 and 0 in mode 0. Exact millions stay put in both modes,
// and empty text counts as 0.
TEST(BoundsRounding, RoundToMillionTable) {
    struct Case {
        const char* Text;
        int Mode;
        double Expected;
    } cases[] = {
        {"0.5", 1, 0},           {"0.5", 0, 1000000},        {"-0.5", 1, -1000000}, {"-0.5", 0, 0},
        {"0", 0, 0},             {"", 1, 0},                 {"3000000", 0, 3000000}, {"3000000", 1, 3000000},
        {"-2000000", 0, -2000000}, {"7412345.6", 1, 7000000}, {"7498000.1", 0, 8000000}, {"2500000", 1, 2000000},
        {"2500000", 0, 3000000}, {"3500000", 1, 3000000},    {"-7412345.6", 1, -8000000},
        {"5000000000.5", 0, 5001000000}, // beyond 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundToMillion(QString::fromLatin1(c.Text), c.Mode), c.Expected) << c.Text << " mode " << c.Mode;
}

// Bounds travel as text in the order minimum X, minimum Y, maximum X, maximum Y. With angle 0 and
// scale 1 they come back untouched; otherwise minimums are rounded down and maximums up to a
// million, and a side an odd number of millions long grows by one more.
TEST(BoundsRounding, RecommendedBounds) {
    const std::array<QString, 4> minimal{QStringLiteral("7412345.6"), QStringLiteral("412345.1"),
                                         QStringLiteral("7498000.1"), QStringLiteral("498000.7")};
    EXPECT_EQ(RecommendedBounds(minimal, 0, 1), minimal);
    const auto r = RecommendedBounds(minimal, 0.5, 1);
    // X rounds to 7000000 and 8000000, one million wide, so the maximum moves up to 9000000. Y
    // rounds to 0 and 1000000 and ends at 2000000 in the same way.
    EXPECT_EQ(r, (std::array<QString, 4>{QStringLiteral("7000000"), QStringLiteral("0"), QStringLiteral("9000000"),
                                         QStringLiteral("2000000")}));
    // Maximum not above 0 and an odd width: widened downwards, still around the minimal bounds.
    const auto neg = RecommendedBounds({QStringLiteral("-2500000"), QStringLiteral("-10"), QStringLiteral("-500000"),
                                        QStringLiteral("-5")},
                                       0, 2);
    // X rounds to -3000000 and 0, three million wide. As the maximum is not above 0, the minimum
    // drops to -4000000 instead. Y goes from -1000000 and 0 to -2000000 and 0.
    EXPECT_EQ(neg[0], QStringLiteral("-4000000"));
    EXPECT_EQ(neg[2], QStringLiteral("0"));
    EXPECT_EQ(neg[1], QStringLiteral("-2000000"));
    EXPECT_EQ(neg[3], QStringLiteral("0"));
}

namespace {

// Gives the dialog its input through globals: the LayerMin and LayerMax values are the current
// bounds, and the NewLayer ones are the minimal bounds from which the recommendation is worked
// out. Messages are collected in ui rather than shown. It is declared before scope, which is built
// on it, and so is destroyed after it.
class BoundsDialogTest : public TTransformWorld {
protected:
    void SetUp() override {
        TTransformWorld::SetUp();
        const char* values[][2] = {{"LayerMinX", "-1000"},        {"LayerMaxX", "1000"},
                                   {"LayerMinY", "-1000"},        {"LayerMaxY", "1000"},
                                   {"NewLayerMinX", "7412345.6"}, {"NewLayerMaxX", "7498000.1"},
                                   {"NewLayerMinY", "-20.5"},     {"NewLayerMaxY", "1000"}};
        for (const auto& v : values)
            e.SetGlobal(QLatin1String(v[0]), QLatin1String(v[1]));
    }
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
};

} // namespace

TEST_F(BoundsDialogTest, ShowsBoundsAndRecommendsMillions) {
    TTransformBoundsDialog d;
    EXPECT_TRUE(d.CheckBoxTransformCopy->isChecked());
    EXPECT_FALSE(d.CheckBoxAllEqual->isChecked());
    EXPECT_FALSE(d.N5->isEnabled());
    // A turn of 90 degrees at scale 1 is enough for the rounded bounds to be recommended instead
    // of the minimal ones.
    d.SetParams({90, 1, 0, 0, 0, 0});
    // Stands in for the modal loop: it presses OK at once and passes the verdict of the validation
    // back as the dialog's result, so Ask returns without a user.
    d.ExecDialog = [&](QDialog&) {
        d.grab().save(QStringLiteral(SCREENSHOT_DIR "/bounds-dialog.png"));
        return d.OKBtnClick() ? QDialog::Accepted : QDialog::Rejected;
    };
    ASSERT_TRUE(d.Ask(QStringLiteral("Kv")));
    EXPECT_EQ(d.EditTable->text(), QStringLiteral("Kv"));
    EXPECT_EQ(d.EditMinX->text(), QStringLiteral("-1000"));
    EXPECT_EQ(d.EditMinMaxX->text(), QStringLiteral("7498000.1"));
    EXPECT_EQ(d.EditNewMinX->text(), QStringLiteral("7000000"));
    EXPECT_EQ(d.EditNewMaxX->text(), QStringLiteral("9000000"));
    // -20.5 goes down to -1000000 and 1000 up to 1000000. That is two million, already even, so
    // neither side is widened.
    EXPECT_EQ(d.EditNewMinY->text(), QStringLiteral("-1000000"));
    EXPECT_EQ(d.EditNewMaxY->text(), QStringLiteral("1000000"));
    EXPECT_TRUE(d.N3->isChecked());
    EXPECT_EQ(d.Label8->text(), QStringLiteral("«Рекомендуемые границы»"));
    EXPECT_EQ(d.GetBoundsClause(), QStringLiteral("Bounds (7000000, -1000000) (9000000, 1000000)"));
    EXPECT_TRUE(d.BoundsChanged());
    d.N1->trigger();
    EXPECT_FALSE(d.BoundsChanged());
    EXPECT_EQ(d.Label8->text(), QStringLiteral("«Текушие границы»"));

    // Angle 0 and scale 1: the minimal bounds digit for digit.
    d.SetParams({0, 1, 10, 10, 0, 0});
    d.FormShow();
    EXPECT_EQ(d.EditNewMinX->text(), QStringLiteral("7412345.6"));
    EXPECT_EQ(d.EditNewMaxY->text(), QStringLiteral("1000"));
}

// A refused set of bounds makes OKBtnClick return false. Each case starts by filling all four
// fields, so nothing is left over from the one before.
TEST_F(BoundsDialogTest, BadBoundsKeepTheDialogOpen) {
    TTransformBoundsDialog d;
    // Arguments follow the order of the Bounds clause: minimum X, minimum Y, maximum X, maximum Y.
    const auto set = [&](const char* a, const char* b, const char* c, const char* f) {
        d.EditNewMinX->setText(QLatin1String(a));
        d.EditNewMinY->setText(QLatin1String(b));
        d.EditNewMaxX->setText(QLatin1String(c));
        d.EditNewMaxY->setText(QLatin1String(f));
    };
    set("10", "0", "5", "10");
    EXPECT_FALSE(d.OKBtnClick());
    // Counted right after the first refusal, because the list of messages goes on growing with
    // later ones.
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Неверно введены границы Карты!\r\n            Повторите ввод."));
    set("5", "0", "5", "10"); // no width
    EXPECT_FALSE(d.OKBtnClick());
    set("x", "0", "5", "10");
    EXPECT_FALSE(d.OKBtnClick());
    // An empty or blank bound is no value, never 0.
    set("", "0", "5", "10");
    EXPECT_FALSE(d.OKBtnClick());
    set("-5", "  ", "5", "10");
    EXPECT_FALSE(d.OKBtnClick());
    set("0", "0", "5,5", "10");
    // A decimal comma is accepted on input, but the clause is written with a point, since the
    // comma there separates the coordinates.
    EXPECT_TRUE(d.OKBtnClick());
    EXPECT_EQ(d.GetBoundsClause(), QStringLiteral("Bounds (0, 0) (5.5, 10)"));
    // Every digit typed reaches the clause.
    set("7412345.123456789", "0", "7412345.987654321", "10");
    // Sixteen significant digits are more than the fifteen a double is sure to carry from text and
    // back, so this catches a clause built from shortened numbers. The width is also below one
    // unit and still accepted.
    EXPECT_TRUE(d.OKBtnClick());
    EXPECT_EQ(d.GetBoundsClause(), QStringLiteral("Bounds (7412345.123456789, 0) (7412345.987654321, 10)"));
}

// The first dialog is destroyed at the end of the inner block, so the second can know the four
// values only from what was stored outside the object. They all differ, so a swapped pair would
// show in the text.
TEST_F(BoundsDialogTest, DefaultsSurviveARestart) {
    {
        TTransformBoundsDialog d;
        d.EditNewMinX->setText(QStringLiteral("1"));
        d.EditNewMinY->setText(QStringLiteral("2"));
        d.EditNewMaxX->setText(QStringLiteral("3"));
        d.EditNewMaxY->setText(QStringLiteral("4"));
        d.N6->trigger();
        EXPECT_TRUE(d.N5->isEnabled());
        EXPECT_EQ(d.N5->text(), QStringLiteral("Подставить значения по умолчанию (1, 2) (3, 4)"));
    }
    TTransformBoundsDialog again;
    EXPECT_EQ(again.N5->text(), QStringLiteral("Подставить значения по умолчанию (1, 2) (3, 4)"));
    again.N5->trigger();
    EXPECT_EQ(again.EditNewMaxX->text(), QStringLiteral("3"));
    EXPECT_EQ(again.Label8->text(), QStringLiteral("«Значения по умолчанию»"));
}
