// A point's accuracy in the schema-04 geodata tree is a decimal of 20 digits, 2 after the point:
// more than a double holds. Typed into its cell or given to every point at once it is read as
// text by its declared field, every digit kept; every bad value of its kind is refused at the cell
// in the frame's words, keeping what the point held.
#include "Geodata4FrameSetUp.h"

#include "cadastre4/Geodata4Frame.h"
#include "cadastre4/Geodata4Model.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Geo04;

namespace {

class Geodata4AccuracyText : public TGeodata4FrameTest {};

constexpr int ColumnAccuracy = 5;

TEST_F(Geodata4AccuracyText, EveryBadValueOfItsKindIsRefusedAtTheCellKeepingThePoint) {
    const TFieldDecl& field = TGeodataModel::Fields().Field(QStringLiteral("EditAccuracy"));
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    const int id = f.Model().Contours()[0].Rings[0].Points[0].Id;
    f.CommitCell(id, ColumnAccuracy, QStringLiteral("0,1"));
    QVector<QString> bad = BadTextsOf(field.Rule);
    // What a double would round: one digit more than the column holds, and a fraction too long.
    bad << QStringLiteral("123456789012345678901") << QStringLiteral("1234567890123456789.123")
        << QStringLiteral("1e3") << QStringLiteral("-0.5") << QStringLiteral("0x10") << QStringLiteral("1.2.3");
    for (const QString& b : bad) {
        SCOPED_TRACE(b.toStdString());
        try {
            f.CommitCell(id, ColumnAccuracy, b);
            ADD_FAILURE() << "taken";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, QStringLiteral("EditAccuracy"));
            EXPECT_TRUE(e.Message().contains(QStringLiteral("\"Погрешность\""))) << e.Message().toStdString();
        }
        EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FAccuracy, QStringLiteral("0.1"));
    }
}

TEST_F(Geodata4AccuracyText, EveryDigitTypedOrGivenToAllPointsIsKept) {
    const struct {
        const char* Typed;
        const char* Kept;
    } cases[] = {
        {"12345678901234567890", "12345678901234567890"},
        {"123456789012345678.91", "123456789012345678.91"},
        {"123456789012345,67", "123456789012345.67"},
        {" 000.50 ", "0.5"},
        {"0", "0"},
    };
    TFrameGeoInformation4 f;
    f.FillFromSelection(foNew);
    const int id = f.Model().Contours()[0].Rings[0].Points[0].Id;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        f.CommitCell(id, ColumnAccuracy, QString::fromLatin1(c.Typed));
        EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FAccuracy, QString::fromLatin1(c.Kept));
        EXPECT_EQ(f.ItemOf(id)->text(ColumnAccuracy), QString::fromLatin1(c.Kept));
        // "Заполнить → Погрешность всех точек…" reads the same way.
        f.AskAccuracy = [&c] { return std::optional<QString>(QString::fromLatin1(c.Typed)); };
        f.SetAllAccuracy();
        for (const TPoint& p : f.Model().Contours()[0].Rings[0].Points)
            EXPECT_EQ(p.FAccuracy, QString::fromLatin1(c.Kept));
    }
    // An emptied cell is no accuracy, written absent.
    f.CommitCell(id, ColumnAccuracy, QString());
    EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FAccuracy, QString());
}

} // namespace
