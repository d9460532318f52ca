// The accuracy "Заполнить → Погрешность всех точек..." gives every point is kept as typed, digit
// for digit, and checked by the column's own limits as a typed cell is; an empty contour area read
// from a plan is no area (never 0.00).

#include "Geodata4FrameSetUp.h"

#include "cadastre4/Geodata4Frame.h"
#include "widgets/UiServices.h"

#include <QAction>

#include <gtest/gtest.h>

using namespace Geo04;

namespace {

// Drives the menu action that sets one accuracy for all points, and separately loads, checks and
// saves a bare model, to pin how numeric text is kept or refused. The first test works through a
// frame: the action takes its text from the AskAccuracy callback, the points are read back from
// the frame's model, and refusals arrive as messages in FUi. The second needs no frame and follows
// a blank area from parsing to the saved bytes.
class Geodata4Values : public TGeodata4FrameTest {
protected:
    Geodata4Values() : TGeodata4FrameTest(false) {}
};

QStringList PointAccuracies(TFrameGeoInformation4& F) {
    QStringList out;
    for (const TContour& c : F.Model().Contours())
        for (const TPolygon& r : c.Rings)
            for (const TPoint& p : r.Points)
                out << p.FAccuracy;
    return out;
}

TEST_F(Geodata4Values, TheAccuracyOfAllPointsKeepsEveryDigitAndTheCellsLimits) {
    // The long values carry 17 and 18 significant digits, more than a double can be relied on to
    // hold, so a round trip through floating point would show. A comma becomes a point, outer
    // spaces go, and a trailing zero is dropped.
    const struct {
        const char* Typed;
        const char* Kept; // nullptr: refused, nothing changes
    } cases[] = {
        {"123456789012345.67", "123456789012345.67"},
        {"12345678901234567.8", "12345678901234567.8"},
        {"0,25", "0.25"},
        {" 7 ", "7"},
        {"0.10", "0.1"},
        {"123456789012345678901", nullptr}, // 21 characters
        {"0.123", nullptr},
        {"1e5", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        TFrameGeoInformation4 f;
        f.MenuNewCoords->trigger();
        // Without points the comparison loop below would pass having checked nothing.
        ASSERT_GT(PointAccuracies(f).size(), 0);
        // Every point starts at 0.5, so a refused entry can be told from one that blanked or
        // altered the value.
        f.AskAccuracy = [] { return std::optional<QString>(QStringLiteral("0.5")); };
        f.MenuSetInnc->trigger();
        // Only messages from the second trigger may count towards the single refusal expected
        // below.
        FUi.Messages.clear();
        f.AskAccuracy = [&] { return std::optional<QString>(QString::fromUtf8(c.Typed)); };
        f.MenuSetInnc->trigger();
        const QString expected = QString::fromUtf8(c.Kept ? c.Kept : "0.5");
        for (const QString& a : PointAccuracies(f))
            EXPECT_EQ(a, expected);
        if (c.Kept) {
            EXPECT_TRUE(FUi.Messages.isEmpty());
            // As the same text typed into a point's cell is kept.
            const TPoint& first = f.Model().Contours()[0].Rings[0].Points[0];
            f.Model().SetAccuracy(first.Id, QString::fromUtf8(c.Typed), QStringLiteral("EditAccuracy"));
            EXPECT_EQ(f.Model().Contours()[0].Rings[0].Points[0].FAccuracy, expected);
        } else {
            ASSERT_EQ(FUi.Messages.size(), 1);
            EXPECT_EQ(FUi.Messages[0].Text, QStringLiteral("Неверный формат числа. Требуется вещественное число [20,2]"));
        }
    }
}

TEST_F(Geodata4Values, AnEmptyContourAreaIsNoAreaNeverZero) {
    const QString es = QStringLiteral(
        R"(<Entity_Spatial><Spatial_Element><Spelement_Unit Type_Unit="Точка"><NewOrdinate X="1.00" Y="2.00" Num_Geopoint="1"/></Spelement_Unit></Spatial_Element></Entity_Spatial>)");
    // Three blank forms: empty text, a lone space, and a self-closed element beside a unit and an
    // accuracy.
    for (const char* area : {"<Area><Area></Area><Unit>055</Unit></Area>", "<Area><Area> </Area></Area>",
                             "<Area><Area/><Unit>012</Unit><Innccuracy>3</Innccuracy></Area>"}) {
        SCOPED_TRACE(area);
        // %2 appears twice, so both contours share the same geometry and differ only in area.
        const TXmlDocument d = TXmlDocument::Parse(QStringLiteral("<Host><Contours>"
                                                                  R"(<NewContour Definition="1">%1%2</NewContour>)"
                                                                  R"(<NewContour Definition="2">%3%2</NewContour>)"
                                                                  "</Contours></Host>")
                                                       .arg(QString::fromUtf8(area), es,
                                                            QStringLiteral("<Area><Area>10.00</Area><Unit>055</Unit></Area>"))
                                                       .toUtf8());
        TGeodataModel m;
        m.LoadFromXml(d.Root());
        ASSERT_EQ(m.Contours().size(), 2u);
        EXPECT_FALSE(m.Contours()[0].HasArea());
        TSaveContext plain;
        // A result that tests true is a complaint, so this must hold before Message is read.
        ASSERT_TRUE(m.Check(plain));
        EXPECT_EQ(m.Check(plain)->Message, QStringLiteral("Не указана площадь контура №1"));
        TSaveContext templ;
        // Template mode lets the missing area through, which allows the save below.
        templ.TemplateMode = true;
        EXPECT_FALSE(m.Check(templ));
        m.SelectCoordSystem(QStringLiteral("ID_1"));
        TXmlDocument out(QStringLiteral("Host"));
        m.SaveToXml(out.Root(), templ);
        const QByteArray saved = out.ToBytes();
        // The leading bracket keeps the second contour's 10.00 from matching.
        EXPECT_FALSE(saved.contains(">0.00</Area>")) << saved.toStdString();
        // Geometry directly after the opening tag shows that no Area element was written for the
        // first contour.
        EXPECT_TRUE(saved.contains("<NewContour Definition=\"1\"><Entity_Spatial")) << saved.toStdString();
        EXPECT_TRUE(saved.contains("<Area>10.00</Area>"));
    }
}

} // namespace
