// The geometry of a schema-03 page without widgets: selection fixtures to contours, the XML the
// cadastre receives, and plans read back into the same contours.

#include "GeodataTestSupport.h"

#include "cadastre/GeodataModel.h"
#include "core/NumberFormat.h"
#include "core/OptionsSettings.h"

#include <gtest/gtest.h>

using namespace Geo03;

namespace {

class Geodata : public ::testing::Test {
protected:
    void SetUp() override { SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR)); }
    void TearDown() override { SetClassifierFolder({}); }
    TGeodataGlobalsGuard FGlobals;
};

QString Saved(const TGeodataModel& M) {
    TXmlDocument d(QStringLiteral("Host"));
    M.SaveToXml(d.Root());
    return Body(d.ToBytes());
}

TXmlDocument Parse(const QString& Xml) {
    return TXmlDocument::Parse(Xml.toUtf8());
}

TGeodataModel Read(const QString& Xml) {
    const TXmlDocument d = Parse(Xml);
    TGeodataModel m;
    m.LoadFromXml(d.Root());
    return m;
}

TGeodataModel Filled(const QString& Fixture) {
    const TSelectionFixture s = ReadSelectionFixture(Fixture);
    TGeodataModel m;
    m.FillFromSelection(s.Objects, s.AreaUnit);
    return m;
}

// What a page sets before saving the fixture: accuracies, the fixing kind, the system.
void Complete(TGeodataModel& M) {
    M.SelectCoordSystem(QStringLiteral("ID_1"));
    M.SetAllAccuracy(QStringLiteral("0,1"));
    M.SetAllFixing(QStringLiteral("Долговременный межевой знак"), QStringLiteral("626001000000"));
    M.SetAccuracy(M.Contours()[0].Id, QStringLiteral("0,5"), QStringLiteral("EditAccuracy"));
    M.SetAccuracy(M.Contours()[1].Id, QStringLiteral("1"), QStringLiteral("EditAccuracy"));
}

QString Expected() {
    QFile f(GeodataFixture(QStringLiteral("two-contours.xml")));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return Body(f.readAll());
}

QString Point(const QString& X, const QString& Y, int N, const QString& NameAttrs) {
    return QStringLiteral(R"(<Spelement_Unit Type_Unit="Точка" Su_Nmb="%3"><Ordinate X="%1" Y="%2" Ord_Nmb="%3"%4/></Spelement_Unit>)")
        .arg(X, Y)
        .arg(N)
        .arg(NameAttrs);
}

QString Square(const QStringList& Names) {
    QString s = QStringLiteral("<Spatial_Element>");
    const char* xy[4][2] = {{"10.00", "20.00"}, {"10.00", "30.00"}, {"20.00", "30.00"}, {"20.00", "20.00"}};
    for (int i = 0; i < 4; ++i)
        s += Point(QString::fromLatin1(xy[i][0]), QString::fromLatin1(xy[i][1]), i + 1, Names.value(i));
    return s + QStringLiteral("</Spatial_Element>");
}

} // namespace

TEST_F(Geodata, RegionWithTwoOuterBoundariesAndAHoleGivesTwoContours) {
    for (const char* fixture : {"two-contours-sqm.sel", "two-contours-ha.sel"}) {
        SCOPED_TRACE(fixture);
        const TGeodataModel m = Filled(QString::fromLatin1(fixture));
        ASSERT_EQ(m.FContourCount(), 2);
        EXPECT_TRUE(m.IsMultiContour());
        const TContour& c1 = m.Contours()[0];
        const TContour& c2 = m.Contours()[1];
        EXPECT_TRUE(c1.FCaption.startsWith(QStringLiteral("Контур №1")));
        EXPECT_TRUE(c2.FCaption.startsWith(QStringLiteral("Контур №2")));
        ASSERT_EQ(c1.Rings.size(), 1u);
        ASSERT_EQ(c2.Rings.size(), 2u);
        EXPECT_TRUE(c2.Rings[0].FCaption.startsWith(QStringLiteral("Полигон №1")));
        EXPECT_TRUE(c2.Rings[1].FCaption.startsWith(QStringLiteral("Полигон №2")));
        // The contour's area is the outer ring's less its hole, kept in square metres.
        ASSERT_TRUE(c1.FArea && c2.FArea);
        EXPECT_NEAR(*c1.FArea, 400, 1e-6);
        EXPECT_NEAR(*c2.FArea, 2400, 1e-6);
        // A ring of five records (the last repeating the first) has four points.
        EXPECT_EQ(c2.Rings[1].Points.size(), 4u);
        EXPECT_EQ(c2.Rings[1].Points[0].FPoint.Num, QStringLiteral("н9"));
        EXPECT_EQ(c2.Rings[1].Points[3].NodeCaption(), QStringLiteral("Точка №н12"));
    }
}

TEST_F(Geodata, ContoursAreNumberedAcrossObjectsAndOnlyRegionsCount) {
    const TGeodataModel m = Filled(QStringLiteral("two-regions-and-line.sel"));
    ASSERT_EQ(m.FContourCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(m.Contours()[size_t(i)].FCaption.startsWith(QStringLiteral("Контур №%1").arg(i + 1)));
    EXPECT_EQ(m.Contours()[2].Rings[0].Points[0].FPoint.Num, QStringLiteral("12"));
}

TEST_F(Geodata, FixturesInSquareMetresAndHectaresWriteTheSameDocument) {
    // Whatever unit the map measures in, areas reach the cadastre in square metres with "055".
    const QString expected = Expected();
    for (const char* fixture : {"two-contours-sqm.sel", "two-contours-ha.sel"})
        for (QChar separator : {QChar('.'), QChar(',')}) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(QString::fromLatin1(fixture)).arg(separator).toStdString());
            SetLocaleDecimalSeparator(separator);
            TGeodataModel m = Filled(QString::fromLatin1(fixture));
            Complete(m);
            EXPECT_EQ(Saved(m), expected);
        }
}

TEST_F(Geodata, OrdinatesHaveTheDocumentsTwoDecimalsWhateverTheDisplayPrecision) {
    TSelectedObject o;
    o.Kind = KindRegion;
    o.InPolygon = {0};
    o.PAreaOrLength = {1};
    TMyPoints ring;
    for (auto [x, y] : {std::pair{1.005, 2.0}, {1.0, 2.999}, {0.0, 2.0}}) {
        TMyPoint p;
        p.X = x;
        p.Y = y;
        p.Num = QStringLiteral("1");
        ring << p;
    }
    ring << ring.first();
    o.Rings = {ring};
    for (int digits : {0, 1, 2, 3, 6}) {
        Options().FXYLRound = digits;
        TGeodataModel m;
        m.FillFromSelection({o}, QStringLiteral("sq m"));
        const QString xml = Saved(m);
        EXPECT_TRUE(xml.contains(QStringLiteral(R"(X="1.01" Y="2.00")"))) << digits << xml.toStdString();
        EXPECT_TRUE(xml.contains(QStringLiteral(R"(X="1.00" Y="3.00")"))) << digits;
    }
}

TEST_F(Geodata, AnAreaUnitWithoutAKnownSizeIsRefusedAndTheTreeStays) {
    TGeodataModel m = Filled(QStringLiteral("two-regions-and-line.sel"));
    TSelectionFixture s = ReadSelectionFixture(QStringLiteral("two-contours-sqm.sel"));
    EXPECT_THROW(m.FillFromSelection(s.Objects, QStringLiteral("sq furlong")), ETerravox);
    EXPECT_EQ(m.FContourCount(), 3);
    for (const char* unit : {"sq m", "hectare", "sq km", "acre", "sq ft", "sq survey ft"})
        EXPECT_TRUE(SquareMetresPerMapUnit(QString::fromLatin1(unit))) << unit;
    EXPECT_DOUBLE_EQ(*SquareMetresPerMapUnit(QStringLiteral("hectare")), 10000);
    EXPECT_DOUBLE_EQ(*SquareMetresPerAreaCode(QStringLiteral("059")), 10000);
    EXPECT_DOUBLE_EQ(*SquareMetresPerAreaCode(QStringLiteral("109")), 100);
}

TEST_F(Geodata, OneContourIsWrittenAsEntitySpatialWithoutArea) {
    TGeodataModel m = Filled(QStringLiteral("two-contours-sqm.sel"));
    TSelectionFixture s = ReadSelectionFixture(QStringLiteral("two-contours-sqm.sel"));
    s.Objects[0].Rings.resize(1);
    s.Objects[0].InPolygon.resize(1);
    s.Objects[0].PAreaOrLength.resize(1);
    m.FillFromSelection(s.Objects, s.AreaUnit);
    ASSERT_FALSE(m.IsMultiContour());
    // No accuracy of the area is asked for a single contour.
    const QString xml = Saved(m);
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<Host><Entity_Spatial><Spatial_Element>"))) << xml.toStdString();
    EXPECT_FALSE(xml.contains(QStringLiteral("Area")));
    EXPECT_EQ(xml.count(QStringLiteral("<Spelement_Unit")), 4);
    EXPECT_TRUE(xml.contains(Point(QStringLiteral("1300120.10"), QStringLiteral("450200.25"), 4,
                                   QStringLiteral(R"( Num_Geopoint="4" Point_Pref="н")"))));
}

TEST_F(Geodata, AMissingAreaAccuracyOfSeveralContoursNamesTheContour) {
    TGeodataModel m = Filled(QStringLiteral("two-contours-sqm.sel"));
    Complete(m);
    m.SetAccuracy(m.Contours()[1].Id, {}, QStringLiteral("EditAccuracy"));
    try {
        Saved(m);
        FAIL();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("TreeMain"));
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение погрешности измерения площади: ") +
                                   m.Contours()[1].NodeCaption());
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Контур №2")));
    }
}

TEST_F(Geodata, PointNamesAndTheNewPointPrefix) {
    const struct {
        const char* Name;
        const char* Attrs;
    } cases[] = {
        {"н12", R"( Num_Geopoint="12" Point_Pref="н")"},
        {"12", R"( Num_Geopoint="12")"},
        {"Н5", R"( Num_Geopoint="Н5")"}, // upper case is no prefix
        {"н", R"( Point_Pref="н")"},
    };
    for (const auto& c : cases) {
        TGeodataModel m = Read(QStringLiteral("<Host><Entity_Spatial>") + Square({}) +
                               QStringLiteral("</Entity_Spatial></Host>"));
        const int id = m.Contours()[0].Rings[0].Points[0].Id;
        m.SetPointName(id, QString::fromUtf8(c.Name));
        const QString xml = Saved(m);
        const QString first = Point(QStringLiteral("10.00"), QStringLiteral("20.00"), 1, QString::fromUtf8(c.Attrs));
        EXPECT_TRUE(xml.contains(first)) << c.Name << " " << xml.toStdString();
        // Read back under the full name.
        const TGeodataModel back = Read(xml);
        EXPECT_EQ(back.Contours()[0].Rings[0].Points[0].FPoint.Num, QString::fromUtf8(c.Name));
    }
}

TEST_F(Geodata, NamesFromOrdNmbAndMalformedPartsAreSkippedWithAMessage) {
    const QString xml = QStringLiteral(
        R"(<Host><Contours><Contour><Area><Area>1</Area><Unit>055</Unit><Innccuracy>1</Innccuracy></Area></Contour>)"
        R"(<Contour><Entity_Spatial><Spatial_Element>)"
        R"(<Spelement_Unit Su_Nmb="1"><Ordinate X="1" Y="2" Ord_Nmb="07"/></Spelement_Unit>)"
        R"(<Spelement_Unit Su_Nmb="2"/>)"
        R"(<Spelement_Unit Su_Nmb="3"><Ordinate X="3" Y="4" Ord_Nmb="x"/></Spelement_Unit>)"
        R"(</Spatial_Element></Entity_Spatial></Contour></Contours></Host>)");
    const TGeodataModel m = Read(xml);
    ASSERT_EQ(m.FContourCount(), 1);
    const auto& points = m.Contours()[0].Rings[0].Points;
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].FPoint.Num, QStringLiteral("7"));
    EXPECT_EQ(points[1].FPoint.Num, QStringLiteral("3")); // no readable Ord_Nmb: its place
    EXPECT_EQ(m.LoadProblems().size(), 2);
}

TEST_F(Geodata, ANumberThatIsNoNumberFailsTheReadAndKeepsTheTree) {
    TGeodataModel m = Filled(QStringLiteral("two-regions-and-line.sel"));
    for (const char* bad : {R"(X="12a")", R"(Y="1.2.3")"}) {
        const TXmlDocument d = Parse(QStringLiteral("<Host><Entity_Spatial><Spatial_Element><Spelement_Unit><Ordinate ") +
                                     QString::fromUtf8(bad) +
                                     QStringLiteral(" Ord_Nmb=\"1\"/></Spelement_Unit></Spatial_Element></Entity_Spatial></Host>"));
        EXPECT_THROW(m.LoadFromXml(d.Root()), EConvertError) << bad;
        EXPECT_EQ(m.FContourCount(), 3);
    }
}

TEST_F(Geodata, ReceivedPlansReadBackIntoTheSameContours) {
    // Written, read and written again: the same document under either axis order and separator.
    const QString expected = Expected();
    for (int order : {0, 1})
        for (QChar separator : {QChar('.'), QChar(',')}) {
            SCOPED_TRACE(QStringLiteral("order %1 separator %2").arg(order).arg(separator).toStdString());
            Options().FCoordSystem = order;
            SetLocaleDecimalSeparator(separator);
            const TGeodataModel m = Read(expected);
            ASSERT_EQ(m.FContourCount(), 2);
            EXPECT_EQ(m.Contours()[1].Rings.size(), 2u);
            EXPECT_EQ(m.Contours()[1].Rings[1].Points[3].FPoint.Num, QStringLiteral("н12"));
            EXPECT_EQ(m.Contours()[0].Rings[0].Points[0].FFixingName, QStringLiteral("Долговременный межевой знак"));
            EXPECT_EQ(m.CsId(), QStringLiteral("ID_1"));
            EXPECT_EQ(Saved(m), expected);
        }
    // The column "X" shows the attribute X in either order.
    Options().FCoordSystem = 1;
    const TGeodataModel m = Read(expected);
    EXPECT_EQ(m.Contours()[0].Rings[0].Points[0].XText(), QStringLiteral("1300100.10"));
    EXPECT_DOUBLE_EQ(m.Contours()[0].Rings[0].Points[0].FPoint.Y, 1300100.10);
}

TEST_F(Geodata, AreasOfOtherUnitsUnknownAreasAndCodesComeBackSound) {
    SetLocaleDecimalSeparator(QChar(','));
    const QString es = QStringLiteral("<Entity_Spatial>") + Square({}) + QStringLiteral("</Entity_Spatial>");
    const QString xml = QStringLiteral("<Host><Contours>") +
                        // hectares with a decimal comma: converted to square metres
                        QStringLiteral("<Contour><Area><Area>0,1234</Area><Unit>059</Unit><Innccuracy>2</Innccuracy></Area>") +
                        es + QStringLiteral("</Contour>") +
                        // a unit code the editor does not know: kept as it came
                        QStringLiteral("<Contour><Area><Area>7,5</Area><Unit>999</Unit><Innccuracy>1</Innccuracy></Area>") +
                        es + QStringLiteral("</Contour>") +
                        // no area at all: none written, never "-1.00"
                        QStringLiteral("<Contour>") + es + QStringLiteral("</Contour>") +
                        QStringLiteral("</Contours></Host>");
    const TGeodataModel m = Read(xml);
    ASSERT_EQ(m.FContourCount(), 3);
    EXPECT_TRUE(m.Contours()[0].FCaption.contains(QStringLiteral("0,12 га"))) << m.Contours()[0].FCaption.toStdString();
    const QString out = Saved(m);
    EXPECT_TRUE(out.contains(QStringLiteral("<Area><Area>1234.00</Area><Unit>055</Unit><Innccuracy>2</Innccuracy></Area>")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("<Area><Area>7.5</Area><Unit>999</Unit><Innccuracy>1</Innccuracy></Area>")));
    EXPECT_EQ(out.count(QStringLiteral("<Area>")), 4); // two groups of two
    EXPECT_FALSE(out.contains(QStringLiteral("-1")));
    EXPECT_FALSE(out.contains(QLatin1Char(',')));
}

TEST_F(Geodata, FixingCodesAndAccuraciesComeBackUnchanged) {
    const QString xml = QStringLiteral("<Host><Entity_Spatial Ent_Sys=\"ID_7\">") +
                        Square({QStringLiteral(R"( Num_Geopoint="1" Geopoint_Zacrep="626099000000" Delta_Geopoint="0.10")"),
                                QStringLiteral(R"( Num_Geopoint="2" Geopoint_Zacrep="626002000000")"),
                                QStringLiteral(R"( Num_Geopoint="3")"), QStringLiteral(R"( Num_Geopoint="4")")}) +
                        QStringLiteral("</Entity_Spatial></Host>");
    const TGeodataModel m = Read(xml);
    const auto& points = m.Contours()[0].Rings[0].Points;
    // An unknown code shows as the code and is written back.
    EXPECT_EQ(points[0].FFixingName, QStringLiteral("626099000000"));
    EXPECT_EQ(points[1].FFixingName, QStringLiteral("Временный межевой знак"));
    EXPECT_EQ(Saved(m), xml);
}

TEST_F(Geodata, BordersShiftRingNumbersAndEachContourKeepsItsSystem) {
    const QString xml = QStringLiteral("<Host><Contours>"
                                       "<Contour><Area><Area>1</Area><Unit>055</Unit><Innccuracy>1</Innccuracy></Area>"
                                       "<Entity_Spatial Ent_Sys=\"ID_1\"><Borders/>") +
                        Square({}) +
                        QStringLiteral("</Entity_Spatial></Contour>"
                                       "<Contour><Area><Area>1</Area><Unit>055</Unit><Innccuracy>1</Innccuracy></Area>"
                                       "<Entity_Spatial Ent_Sys=\"ID_2\">") +
                        Square({}) + QStringLiteral("</Entity_Spatial></Contour></Contours></Host>");
    TGeodataModel m = Read(xml);
    EXPECT_TRUE(m.Contours()[0].Rings[0].FCaption.startsWith(QStringLiteral("Полигон №2")));
    EXPECT_TRUE(m.Contours()[1].Rings[0].FCaption.startsWith(QStringLiteral("Полигон №1")));
    EXPECT_EQ(m.CsId(), QStringLiteral("ID_2")); // the last one read is shown
    QString out = Saved(m);
    EXPECT_TRUE(out.contains(QStringLiteral("Ent_Sys=\"ID_1\"")));
    EXPECT_TRUE(out.contains(QStringLiteral("Ent_Sys=\"ID_2\"")));
    EXPECT_FALSE(out.contains(QStringLiteral("Borders")));
    // A system the user picks applies to every contour.
    m.SelectCoordSystem(QStringLiteral("ID_3"));
    out = Saved(m);
    EXPECT_EQ(out.count(QStringLiteral("Ent_Sys=\"ID_3\"")), 2);
}

TEST_F(Geodata, AccuracyForAllPointsAcceptsEitherSeparator) {
    const struct {
        const char* Answer;
        const char* Stored; // nullptr: refused
    } cases[] = {
        // Nothing typed is no value: refused, never 0.
        {"0.5", "0.5"},   {"0,25", "0.25"},     {"", nullptr},      {"3", "3"},
        {" ", nullptr},   {"123456789012345.67", "123456789012345.67"},
        {"1.234", nullptr}, {"1,234", nullptr}, {"abc", nullptr},   {"123456789012345678901", nullptr},
        {"1.2.3", nullptr}, {"1,5.55", nullptr},
    };
    for (QChar separator : {QChar('.'), QChar(',')}) {
        SetLocaleDecimalSeparator(separator);
        for (const auto& c : cases) {
            TGeodataModel m = Filled(QStringLiteral("two-contours-sqm.sel"));
            m.SetAccuracy(m.Contours()[0].Id, QStringLiteral("9"), QStringLiteral("EditAccuracy"));
            m.SetAllAccuracy(QStringLiteral("7"));
            if (!c.Stored) {
                try {
                    m.SetAllAccuracy(QString::fromUtf8(c.Answer));
                    ADD_FAILURE() << c.Answer;
                } catch (const ETerravox& e) {
                    EXPECT_EQ(e.Message(), QStringLiteral("Неверный формат числа. Требуется вещественное число [20,2]"));
                }
                EXPECT_EQ(m.Contours()[1].Rings[1].Points[2].FAccuracy, QStringLiteral("7")) << c.Answer;
                continue;
            }
            m.SetAllAccuracy(QString::fromUtf8(c.Answer));
            for (const TContour& k : m.Contours())
                for (const TPolygon& r : k.Rings)
                    for (const TPoint& p : r.Points)
                        EXPECT_EQ(p.FAccuracy, QString::fromUtf8(c.Stored)) << c.Answer;
            EXPECT_EQ(m.Contours()[0].FAccuracy, QStringLiteral("9")); // contours keep theirs
        }
    }
}

TEST_F(Geodata, AccuracyTypedInTheTreeIsCheckedAndStoredWithAPoint) {
    TGeodataModel m = Filled(QStringLiteral("two-contours-sqm.sel"));
    const int point = m.Contours()[0].Rings[0].Points[0].Id;
    const int ring = m.Contours()[0].Rings[0].Id;
    m.SetAccuracy(point, QStringLiteral("0,10"), QStringLiteral("EditAccuracy"));
    EXPECT_EQ(m.PointNode(point)->FAccuracy, QStringLiteral("0.1"));
    m.SetAccuracy(ring, QStringLiteral("5"), QStringLiteral("EditAccuracy"));
    EXPECT_EQ(m.Node(ring)->FAccuracy, QString()); // rings carry none
    // A negative accuracy is refused as the plan's reader refuses it, so the saved plan reopens.
    for (const char* bad : {"0,123", "-1", "-0,5"}) {
        try {
            m.SetAccuracy(point, QString::fromUtf8(bad), QStringLiteral("EditAccuracy"));
            ADD_FAILURE() << bad;
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, QStringLiteral("EditAccuracy"));
            EXPECT_EQ(e.Message(), RealNumberMessage(QStringLiteral("Погрешность"), 20, 2));
        }
    }
    EXPECT_EQ(m.PointNode(point)->FAccuracy, QStringLiteral("0.1"));
    m.SetAccuracy(point, {}, QStringLiteral("EditAccuracy"));
    EXPECT_EQ(m.PointNode(point)->FAccuracy, QString());
}

TEST_F(Geodata, FixingKindsByCode) {
    TGeodataModel m = Filled(QStringLiteral("two-contours-sqm.sel"));
    Complete(m);
    const int point = m.Contours()[0].Rings[0].Points[0].Id;
    m.SetFixing(point, QStringLiteral("626003000000"));
    EXPECT_EQ(m.PointNode(point)->FFixingName, QStringLiteral("Закрепление отсутствует"));
    m.SetFixing(point, {});
    EXPECT_EQ(m.PointNode(point)->FFixingName, QString());
    EXPECT_EQ(m.PointNode(point)->FFixingCode, QString());
    m.SetAllFixing(QStringLiteral("Временный межевой знак"), QStringLiteral("626002000000"));
    m.SetAllFixing({}, {});
    EXPECT_FALSE(Saved(m).contains(QStringLiteral("Geopoint_Zacrep")));
}

TEST_F(Geodata, NodesInTheNodePointTableGetTheirImage) {
    TSelectionFixture s = ReadSelectionFixture(QStringLiteral("two-regions-and-line.sel"));
    s.Objects[0].Rings[0][1].R = 5;
    for (bool table : {false, true}) {
        Options().FCheckBoxPointTable = table;
        TGeodataModel m;
        m.FillFromSelection(s.Objects, s.AreaUnit);
        EXPECT_EQ(m.Contours()[0].Rings[0].Points[1].FImageIndex, table ? ImageTablePoint : ImagePoint);
        EXPECT_EQ(m.Contours()[0].Rings[0].Points[0].FImageIndex, ImagePoint);
        EXPECT_EQ(m.Contours()[0].FImageIndex, ImageContour);
    }
}
