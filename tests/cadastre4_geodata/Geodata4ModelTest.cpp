// The geometry of a schema-04 page without widgets: selection fixtures to contours, the XML of
// each frame mode, plans read back into the same contours and points, and the faults a save
// must refuse.

#include "tests/cadastre_geodata/GeodataTestSupport.h"

#include "cadastre4/Geodata4Model.h"
#include "core/NumberFormat.h"
#include "core/OptionsSettings.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace Geo04;

namespace {

// Exercises the geometry model without widgets by sending data through it: a map selection or XML
// goes in, edits are made by node id, and the saved XML or the reported fault is checked. Filled
// and Read build a model, Complete adds what a full page needs, and Saved returns the written
// text. Many checks are round trips, in which text that is read and saved again has to come out
// unchanged. The contour mode is set before a fill or a load because it affects the kind of the
// contours. A fault can be had quietly from Check or as an exception from the save.
class Geodata4 : public ::testing::Test {
protected:
    TGeodataGlobalsGuard FGlobals;
};

// Written as a plan writes it, in a chosen system: a model read without one gets "ID_1".
QString Saved(const TGeodataModel& M, const TSaveContext& Context = {}) {
    // The system is chosen on a copy, so saving through this helper does not alter the model under
    // test. A system the model already has is kept.
    TGeodataModel chosen = M;
    if (chosen.CsId().isEmpty())
        chosen.SelectCoordSystem(QStringLiteral("ID_1"));
    TXmlDocument d(QStringLiteral("Host"));
    chosen.SaveToXml(d.Root(), Context);
    return Body(d.ToBytes());
}

TGeodataModel Read(const QString& Xml, int Mode = 0) {
    const TXmlDocument d = TXmlDocument::Parse(Xml.toUtf8());
    TGeodataModel m;
    // The mode goes in before the load: a bare Entity_Spatial does not say what kind its contour
    // is, and the mode decides it.
    m.SetContourMode(Mode);
    m.LoadFromXml(d.Root());
    return m;
}

TGeodataModel Filled(const QString& Fixture, int Mode = 0, TFillOrdinates Ordinates = foNew) {
    const TSelectionFixture s = ReadSelectionFixture(Fixture);
    TGeodataModel m;
    m.SetContourMode(Mode);
    // The unit recorded with the fixture goes along with the objects, since the model needs it to
    // turn map areas into square metres.
    m.FillFromSelection(s.Objects, s.AreaUnit, Ordinates);
    return m;
}

// What a page sets before saving the fixture: system, accuracies, fixing method, access list.
void Complete(TGeodataModel& M) {
    M.SelectCoordSystem(QStringLiteral("ID_1"));
    M.SetAllAccuracy(QStringLiteral("0,1"));
    M.SetAllFixing(QStringLiteral("Долговременный межевой знак"));
    // Contours are changed by id through ContourNode. Indexes 0 and 1 are used without a check, so
    // the model passed in must hold at least two contours.
    M.ContourNode(M.Contours()[0].Id)->FAccuracy = QStringLiteral("5");
    M.ContourNode(M.Contours()[1].Id)->FAccuracy = QStringLiteral("1");
    M.ContourNode(M.Contours()[1].Id)->FProvidingPass = QStringLiteral("50:01:0000000:12, :ЗУ1");
}

QString Expected(const QString& Name) {
    QFile f(GeodataFixture(Name));
    // EXPECT is used because a fatal ASSERT works only in functions returning void. A file that
    // fails to open is reported by name, and the comparison that follows fails as well.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Name.toStdString();
    return Body(f.readAll());
}

// The ids of every point, in tree order.
std::vector<int> PointIds(const TGeodataModel& M) {
    std::vector<int> ids;
    // Closing points are listed too, so a ring of four corners takes five places: in the parcel
    // fixture index 2 is the third corner, 4 the closing point, and 5 starts the next ring.
    for (const TContour& c : M.Contours())
        for (const TPolygon& r : c.Rings)
            for (const TPoint& p : r.Points)
                ids.push_back(p.Id);
    return ids;
}

// A ring of one contour with five points: 1 (0,0) 2 (0,10) 3 (10,10) 4 (10,0) 1, map order.
QString SquareRing(const QString& ThirdPoint) {
    // The ordinate X is the second number of the map pair: corner 2 at (0,10) is written as X 10,
    // Y 0. The third unit is left to the caller, so that it can lack a new ordinate, and the last
    // unit repeats the first to close the ring.
    return QStringLiteral(
               R"(<Host><Entity_Spatial><Spatial_Element>)"
               R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="0.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
               R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="10.00" Y="0.00" Num_Geopoint="2"/></Spelement_Unit>)"
               R"(%1)"
               R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="0.00" Y="10.00" Num_Geopoint="4"/></Spelement_Unit>)"
               R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="0.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
               R"(</Spatial_Element></Entity_Spatial></Host>)")
        .arg(ThirdPoint);
}

} // namespace

TEST_F(Geodata4, TwoOuterBoundariesAndAHoleGiveTwoContoursWithTheClosingPoints) {
    const TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"));
    ASSERT_EQ(m.Contours().size(), 2u);
    const TContour& a = m.Contours()[0];
    const TContour& b = m.Contours()[1];
    EXPECT_EQ(a.FName, QStringLiteral("1"));
    EXPECT_EQ(b.FName, QStringLiteral("2"));
    EXPECT_EQ(a.FKind, ckNew);
    EXPECT_DOUBLE_EQ(a.FArea, 660);
    EXPECT_DOUBLE_EQ(b.FArea, 1500); // the hole's area taken off
    EXPECT_EQ(a.FRingCount, 1);
    EXPECT_EQ(b.FRingCount, 2);
    // The count is of corners, 4 of the outer ring and 4 of the hole. The closing nodes are left
    // out, although both rings hold one.
    EXPECT_EQ(b.FPointCount, 8);
    EXPECT_EQ(b.FObjectContourCount, 2);
    ASSERT_EQ(b.Rings.size(), 2u);
    EXPECT_TRUE(b.Rings[1].NodeCaption().startsWith(QStringLiteral("Полигон №2")));
    // Each ring holds its closing point: five nodes for four corners.
    ASSERT_EQ(a.Rings[0].Points.size(), 5u);
    // The closing node has the name of the first point and takes no number of its own, so the next
    // ring goes on with 5.
    EXPECT_EQ(a.Rings[0].Points[4].FName, QStringLiteral("н1"));
    EXPECT_EQ(a.Rings[0].Points[0].FRingPointCount, 4);
    EXPECT_TRUE(a.Rings[0].Points[0].FNewPoint);
    EXPECT_FALSE(a.Rings[0].Points[0].FOldPoint);
    EXPECT_EQ(a.NodeImageIndex(), ImageNewContour);
}

TEST_F(Geodata4, ContoursAreNumberedAcrossRegionsAndOnlyRegionsCount) {
    const TGeodataModel m = Filled(QStringLiteral("three-regions.sel"));
    // Contours are counted over the whole selection, not per region, so their names run from 1 to
    // 4 without restarting.
    ASSERT_EQ(m.Contours().size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m.Contours()[i].FName, QString::number(i + 1));
    // Point numbers run on as well: the second contour starts at 7 and the third at 11, rather
    // than each at 1.
    EXPECT_EQ(m.Contours()[1].Rings[0].Points[0].FName, QStringLiteral("7"));
    EXPECT_EQ(m.Contours()[2].Rings[0].Points[0].FName, QStringLiteral("11"));
}

TEST_F(Geodata4, SquareMetresAndHectaresWriteTheSameExpectedDocument) {
    // Both fixtures are held against one expected file, so the map's unit must leave no trace in
    // the output: an area kept in hectares would differ from it.
    for (const char* fixture : {"parcel-sqm.sel", "parcel-ha.sel"}) {
        SCOPED_TRACE(fixture);
        TGeodataModel m = Filled(QString::fromLatin1(fixture));
        Complete(m);
        EXPECT_EQ(Saved(m), Expected(QStringLiteral("parcel-mode0.xml")));
    }
}

TEST_F(Geodata4, NumbersAreWrittenWithAPointWhateverTheLocale) {
    // A decimal comma is set for the program before the fill, so a number formatted with that
    // setting anywhere on the way to the file would break the match with the expected document.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    TGeodataModel m = Filled(QStringLiteral("parcel-ha.sel"));
    Complete(m);
    EXPECT_EQ(Saved(m), Expected(QStringLiteral("parcel-mode0.xml")));
}

TEST_F(Geodata4, EachModeWritesItsKindAreaAndBorders) {
    struct TCase {
        int Mode;
        const char* Element;
        const char* NameAttr;
        bool Area;
        bool Borders;
    };
    // The mode decides the element, the attribute that holds the name and the optional parts: mode
    // 2 leaves out the borders and mode 3 the area.
    const TCase cases[] = {
        {0, "NewContour", "Definition", true, true},
        {1, "ExistContour", "Number_Record", true, true},
        {2, "Contour", "Number", true, false},
        {3, "Contour", "Number", false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mode);
        TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"), c.Mode);
        // The access list is put on the second contour in every mode, so its absence outside mode
        // 0 comes from the writer and not from missing data.
        Complete(m);
        const QString xml = Saved(m);
        EXPECT_TRUE(xml.contains(QStringLiteral("<%1 %2=\"1\">").arg(QLatin1String(c.Element), QLatin1String(c.NameAttr))))
            << xml.left(200).toStdString();
        EXPECT_EQ(xml.contains(QStringLiteral("<Area><Area>660.00</Area><Unit>055</Unit>")), c.Area);
        EXPECT_EQ(xml.contains(QStringLiteral("<Borders>")), c.Borders);
        // Only new contours carry an access list.
        EXPECT_EQ(xml.contains(QStringLiteral("Providing_Pass_CadastralNumbers")), c.Mode == 0);
        // The same contours and points come back.
        const TGeodataModel back = Read(xml, c.Mode);
        // The whole text is compared, so a value that the reader drops or the writer formats
        // differently in any of the modes shows up here.
        EXPECT_EQ(Saved(back), xml);
    }
}

TEST_F(Geodata4, PlansReadBackIntoTheSameContoursAndPoints) {
    // Both ordinates are filled so that all four coordinate columns have something to lose on the
    // way through the file.
    TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"), 0, foBoth);
    Complete(m);
    const QString xml = Saved(m);
    const TGeodataModel back = Read(xml);
    // The sizes are asserted before the elements are compared, here and at the inner levels,
    // because the loops index both models with the same positions.
    ASSERT_EQ(back.Contours().size(), m.Contours().size());
    for (size_t i = 0; i < m.Contours().size(); ++i) {
        const TContour& a = m.Contours()[i];
        const TContour& b = back.Contours()[i];
        EXPECT_EQ(b.FName, a.FName);
        EXPECT_EQ(b.FKind, a.FKind);
        EXPECT_DOUBLE_EQ(b.FArea, a.FArea);
        EXPECT_EQ(b.FAccuracy, a.FAccuracy);
        EXPECT_EQ(b.FRingCount, a.FRingCount);
        EXPECT_EQ(b.FPointCount, a.FPointCount);
        ASSERT_EQ(b.Rings.size(), a.Rings.size());
        for (size_t r = 0; r < a.Rings.size(); ++r) {
            ASSERT_EQ(b.Rings[r].Points.size(), a.Rings[r].Points.size());
            for (size_t p = 0; p < a.Rings[r].Points.size(); ++p) {
                const TPoint& x = a.Rings[r].Points[p];
                const TPoint& y = b.Rings[r].Points[p];
                EXPECT_EQ(y.FName, x.FName);
                EXPECT_EQ(y.FFixing, x.FFixing);
                EXPECT_EQ(y.FAccuracy, x.FAccuracy);
                // Columns 1 and 2 are the new X and Y, 3 and 4 the old ones. Comparing the
                // displayed text avoids depending on the last bits of a double.
                for (int column = 1; column <= 4; ++column)
                    EXPECT_EQ(y.CoordinateText(column), x.CoordinateText(column));
            }
        }
    }
    // The list was entered with a space after the comma and comes back without it, so this field
    // is compared with its normalised form and not with the original text.
    EXPECT_EQ(back.Contours()[1].FProvidingPass, QStringLiteral("50:01:0000000:12,:ЗУ1"));
    EXPECT_EQ(back.CsId(), QStringLiteral("ID_1"));
    // Both ordinates of a fill with old and new coordinates are equal and both written.
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(<NewOrdinate X="450200.00" Y="2200100.00" Num_Geopoint="1" Point_Pref="н")")));
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(<OldOrdinate X="450200.00" Y="2200100.00" Num_Geopoint="1" Point_Pref="н")")));
}

TEST_F(Geodata4, OldCoordinatesOnlyMakeNoBorders) {
    TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"), 0, foOld);
    Complete(m);
    const QString xml = Saved(m);
    EXPECT_FALSE(xml.contains(QStringLiteral("NewOrdinate")));
    // Borders are built from new ordinates, so a fill with old ones alone has no edges to list,
    // although mode 0 otherwise writes them.
    EXPECT_FALSE(xml.contains(QStringLiteral("Borders")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<OldOrdinate")));
}

TEST_F(Geodata4, OneContourIsABareEntitySpatialAndAnEmptyTreeWritesNothing) {
    TGeodataModel m = Filled(QStringLiteral("three-regions.sel"));
    // The helper has chosen a system even for this empty model, so a system alone does not cause
    // an element to be written.
    EXPECT_EQ(Saved(TGeodataModel()), QStringLiteral("<Host/>"));
    const TGeodataModel one = Read(SquareRing(
        QStringLiteral(R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="10.00" Y="10.00" Num_Geopoint="3"/></Spelement_Unit>)")));
    const QString xml = Saved(one);
    EXPECT_TRUE(xml.startsWith(QStringLiteral("<Host><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element>")));
    // The contour has no area and is saved without complaint: a bare Entity_Spatial has no place
    // for one. Among several contours a missing area is refused, as a later test shows.
    EXPECT_FALSE(xml.contains(QStringLiteral("<Area>")));
    EXPECT_FALSE(xml.contains(QStringLiteral("Contours")));
    // Read back of a bare Entity_Spatial: one contour "1" of the mode's kind, without area.
    for (int mode : {0, 1, 2}) {
        const TGeodataModel r = Read(xml, mode);
        ASSERT_EQ(r.Contours().size(), 1u);
        // The bare form carries neither a name nor a kind, so the reader supplies the name "1" and
        // takes the kind from the mode. An area of -1 stands for none given.
        EXPECT_EQ(r.Contours()[0].FName, QStringLiteral("1"));
        EXPECT_EQ(r.Contours()[0].FKind, mode == 0 ? ckNew : mode == 1 ? ckExisting : ckContour);
        EXPECT_EQ(r.Contours()[0].FArea, -1);
    }
}

TEST_F(Geodata4, SeveralContoursAreGroupedNewExistingPlainWhateverTheTreeOrder) {
    const QString es = QStringLiteral(
        R"(<Entity_Spatial><Spatial_Element><Spelement_Unit Type_Unit="Точка"><NewOrdinate X="1.00" Y="2.00" Num_Geopoint="1"/></Spelement_Unit></Spatial_Element></Entity_Spatial>)");
    const QString area = QStringLiteral("<Area><Area>10.00</Area><Unit>055</Unit></Area>");
    // The contours are listed in an order that differs from the written one. The new contour's
    // line has its own raw string delimiter because its text contains a bracket followed by a
    // quote, which would end a plain raw string.
    const TGeodataModel m = Read(QStringLiteral("<Host><Contours>"
                                                R"(<Contour Number="c1">%1%2</Contour>)"
                                                R"(<ExistContour Number_Record="7">%1%2</ExistContour>)"
                                                R"x(<NewContour Definition=":ЗУ1(1)">%1%2</NewContour>)x"
                                                R"(<Other Number="c2">%1%2</Other>)"
                                                "</Contours></Host>")
                                     .arg(area, es));
    ASSERT_EQ(m.Contours().size(), 4u);
    EXPECT_EQ(m.Contours()[3].FKind, ckContour); // any other name is a plain contour
    const QString xml = Saved(m);
    const qsizetype n = xml.indexOf(QStringLiteral("<NewContour Definition=\":ЗУ1(1)\">"));
    const qsizetype e = xml.indexOf(QStringLiteral("<ExistContour Number_Record=\"7\">"));
    const qsizetype c1 = xml.indexOf(QStringLiteral("<Contour Number=\"c1\">"));
    const qsizetype c2 = xml.indexOf(QStringLiteral("<Contour Number=\"c2\">"));
    // Testing n against zero is enough to prove all four found: a missing one would have position
    // -1 and break the rising order. Within the plain group c1 stays before c2, as they were read.
    EXPECT_TRUE(n >= 0 && n < e && e < c1 && c1 < c2) << xml.toStdString();
}

TEST_F(Geodata4, BordersPassOverPointsWithoutANewOrdinate) {
    // The third corner has an old ordinate only. The border then runs from point 2 at X 10, Y 0
    // straight to point 4 at X 0, Y 10, a length of the root of 200, or 14.14. Points are numbered
    // by place in the ring, so the last border ends at the closing point, 5.
    const TGeodataModel m = Read(SquareRing(
        QStringLiteral(R"(<Spelement_Unit Type_Unit="Точка"><OldOrdinate X="10.00" Y="10.00" Num_Geopoint="3"/></Spelement_Unit>)")));
    const QString xml = Saved(m);
    EXPECT_TRUE(xml.contains(QStringLiteral(
        R"(<Borders><Border Spatial="1" Point1="1" Point2="2"><Edge><Length>10.00</Length></Edge></Border>)"
        R"(<Border Spatial="1" Point1="2" Point2="4"><Edge><Length>14.14</Length></Edge></Border>)"
        R"(<Border Spatial="1" Point1="4" Point2="5"><Edge><Length>10.00</Length></Edge></Border></Borders>)")))
        << xml.toStdString();
}

TEST_F(Geodata4, EdgeLengthIsTheDistanceInEveryDirection) {
    // The offsets cover the four diagonal quarters, both directions along each axis and two equal
    // points, so an error in sign or a division by a zero difference would be seen. For (3, 4) in
    // any signs the length is 5.
    const double dirs[][2] = {{3, 4}, {-3, 4}, {3, -4}, {-3, -4}, {0, 7}, {0, -7}, {7, 0}, {-7, 0}, {0, 0}};
    for (const auto& d : dirs) {
        TMyPoint a, b;
        a.X = 1000.5;
        a.Y = 2000.25;
        b.X = a.X + d[0];
        b.Y = a.Y + d[1];
        EXPECT_NEAR(EdgeLength(a, b), std::hypot(d[0], d[1]), 1e-9);
    }
}

TEST_F(Geodata4, PointNamesAndTheNewPointPrefix) {
    struct TCase {
        const char* Name;
        const char* Attrs;
    };
    // The small letter prefix is split off into an attribute of its own and the rest goes into the
    // number. A plain number gets no prefix attribute, and a null in the second column marks a
    // name that must be refused.
    const TCase cases[] = {
        {"н12", R"(Num_Geopoint="12" Point_Pref="н")"},
        {"12", R"(Num_Geopoint="12")"},
        // Another prefix would be written into Num_Geopoint, which is a number: refused at the cell.
        {"Н12", nullptr},
    };
    for (const TCase& c : cases) {
        TGeodataModel m = Read(SquareRing(QStringLiteral(
            R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="10.00" Y="10.00" Num_Geopoint="3"/></Spelement_Unit>)")));
        // The first id is used, so the point checked is the one at X 0, Y 0.
        const int id = PointIds(m)[0];
        if (!c.Attrs) {
            EXPECT_THROW(m.SetPointName(id, QString::fromUtf8(c.Name)), EControlException) << c.Name;
            EXPECT_TRUE(Saved(m).contains(QStringLiteral(R"(Num_Geopoint="3")"))) << c.Name;
            continue;
        }
        m.SetPointName(id, QString::fromUtf8(c.Name));
        EXPECT_TRUE(Saved(m).contains(QStringLiteral(R"(<NewOrdinate X="0.00" Y="0.00" %1/>)").arg(QString::fromUtf8(c.Attrs))))
            << c.Name;
        // And back: prefix and number make the name again.
        EXPECT_EQ(Read(Saved(m)).Contours()[0].Rings[0].Points[0].FName, QString::fromUtf8(c.Name));
    }
}

// The number is optional: a unit read without one is given none (not its place in the ring).
TEST_F(Geodata4, UnitsWithoutNumbersKeepNone) {
    const TGeodataModel m = Read(QStringLiteral(
        R"(<Host><Entity_Spatial><Spatial_Element>)"
        R"(<Spelement_Unit><NewOrdinate X="0" Y="0"/></Spelement_Unit>)"
        R"(<Spelement_Unit><NewOrdinate X="0" Y="1"/></Spelement_Unit>)"
        R"(<Spelement_Unit><NewOrdinate X="1" Y="1"/></Spelement_Unit>)"
        R"(<Spelement_Unit><NewOrdinate X="0" Y="0"/></Spelement_Unit>)"
        R"(</Spatial_Element></Entity_Spatial></Host>)"));
    const auto& points = m.Contours()[0].Rings[0].Points;
    // All four units are kept, the closing one included: a missing number does not make a unit
    // unreadable.
    ASSERT_EQ(points.size(), 4u);
    for (const auto& p : points)
        EXPECT_EQ(p.FName, QString());
}

TEST_F(Geodata4, AreasOfOtherUnitsAreWrittenInSquareMetresAndUnknownUnitsKept) {
    const QString es = QStringLiteral(
        R"(<Entity_Spatial><Spatial_Element><Spelement_Unit><NewOrdinate X="1" Y="2" Num_Geopoint="1"/></Spelement_Unit></Spatial_Element></Entity_Spatial>)");
    const TGeodataModel m = Read(QStringLiteral("<Host><Contours>"
                                                R"(<NewContour Definition="a"><Area><Area>0,25</Area><Unit>059</Unit><Innccuracy>5</Innccuracy></Area>%1</NewContour>)"
                                                R"(<NewContour Definition="b"><Area><Area>12.5</Area><Unit>999</Unit></Area>%1</NewContour>)"
                                                "</Contours></Host>")
                                     .arg(es));
    // The value 0,25 in unit 059 becomes 0.25 times 10000, or 2500 square metres. The decimal
    // comma is accepted on reading.
    EXPECT_DOUBLE_EQ(m.Contours()[0].FArea, 2500);
    const QString xml = Saved(m);
    EXPECT_TRUE(xml.contains(QStringLiteral("<Area><Area>2500.00</Area><Unit>055</Unit><Innccuracy>5</Innccuracy></Area>")));
    // An area whose unit is not known cannot be converted, so its number and unit go back as they
    // were read: "12.5" is not even padded to two decimals.
    EXPECT_TRUE(xml.contains(QStringLiteral("<Area><Area>12.5</Area><Unit>999</Unit></Area>")));
}

TEST_F(Geodata4, AMissingAreaOfOneOfSeveralContoursIsRefusedExceptInATemplate) {
    const QString es = QStringLiteral(
        R"(<Entity_Spatial><Spatial_Element><Spelement_Unit><NewOrdinate X="1" Y="2" Num_Geopoint="1"/></Spelement_Unit></Spatial_Element></Entity_Spatial>)");
    const QString xml = QStringLiteral("<Host><Contours>"
                                       R"(<NewContour Definition="a"><Area><Area>10</Area><Unit>055</Unit></Area>%1</NewContour>)"
                                       R"(<NewContour Definition="b">%1</NewContour>)"
                                       "</Contours></Host>")
                            .arg(es);
    // The first contour has an area and the second has none, so the message must name the second,
    // b.
    const TGeodataModel m = Read(xml);
    try {
        Saved(m);
        FAIL() << "saved";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("TreeMain"));
        EXPECT_EQ(e.Message(), QStringLiteral("Не указана площадь контура №b"));
    }
    TSaveContext templ;
    templ.TemplateMode = true;
    // The geometry follows the contour's opening tag directly, which shows that the area element
    // is left out and not written empty.
    EXPECT_TRUE(Saved(m, templ).contains(QStringLiteral(R"(<NewContour Definition="b"><Entity_Spatial Ent_Sys="ID_1">)")));
    // Mode 3 writes no area at all, so none is missing.
    EXPECT_NO_THROW(Saved(Read(xml, 3)));
}

TEST_F(Geodata4, ClearingAnOrdinateRemovesItAndAPointWithoutOrdinatesIsRefused) {
    TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"), 0, foBoth);
    Complete(m);
    const int third = PointIds(m)[2];
    // Clearing "X нов." removes the whole new ordinate: the point takes part in no border.
    m.SetCoordinate(third, 1, QString(), QStringLiteral("EditCoordinate1"));
    EXPECT_FALSE(m.PointNode(third)->FNewPoint);
    const QString xml = Saved(m);
    // The border now goes from 2 to 4, past the point without a new ordinate. The old ordinate is
    // still there, so this save is not refused.
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(<Border Spatial="1" Point1="2" Point2="4">)")));
    // Clearing the old one too leaves nothing to write: the save is refused at the point.
    m.SetCoordinate(third, 4, QString(), QStringLiteral("EditCoordinate4"));
    // Check returns the first fault with the node to select and does not throw, while the save
    // turns the same state into an exception. The message gives the contour, the ring and the
    // place in the ring besides the point's name.
    const std::optional<TNodeFault> fault = m.Check();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->NodeId, third);
    EXPECT_EQ(fault->Message, QStringLiteral("Не указаны координаты точки №н3 (контур №1, полигон №1, точка 3 по порядку)"));
    EXPECT_THROW(Saved(m), EControlException);
}

TEST_F(Geodata4, AMissingCoordinateIsAnInputErrorNeverZero) {
    // Typed: one coordinate of an absent ordinate creates it without the other.
    TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"), 0, foNew);
    const int first = PointIds(m)[0];
    // The point was filled with new coordinates only. Typing the old X creates the old ordinate
    // with Y missing, an intermediate state that the model holds and that Check reports.
    m.SetCoordinate(first, 3, QStringLiteral("450200,5"), QStringLiteral("EditCoordinate3"));
    const TPoint* p = m.PointNode(first);
    ASSERT_TRUE(p->FOldPoint);
    EXPECT_EQ(p->CoordinateText(3), QStringLiteral("450200.50"));
    EXPECT_EQ(p->CoordinateText(4), QString());
    EXPECT_EQ(p->FName, QStringLiteral("н1"));
    // The fault is asserted to exist before it is read, since the result is an optional and
    // reading an empty one is undefined.
    ASSERT_TRUE(m.Check());
    EXPECT_EQ(m.Check()->Message, QStringLiteral("Не указано значение \"Y стар.\" точки №н1 (контур №1, полигон №1, точка 1 по порядку)"));
    m.SetCoordinate(first, 4, QStringLiteral("2200100"), QStringLiteral("EditCoordinate4"));
    // With Y given the old ordinate is complete and no fault is left.
    EXPECT_FALSE(m.Check());

    // Read: an ordinate with X alone keeps Y missing, and the save says so.
    const TGeodataModel r = Read(QStringLiteral(
        R"(<Host><Entity_Spatial><Spatial_Element><Spelement_Unit><NewOrdinate X="5" Num_Geopoint="7"/></Spelement_Unit></Spatial_Element></Entity_Spatial></Host>)"));
    // The missing Y is shown as empty text. A zero here would pass the later check and be saved as
    // a real coordinate.
    EXPECT_EQ(r.Contours()[0].Rings[0].Points[0].CoordinateText(2), QString());
    try {
        Saved(r);
        FAIL() << "saved";
    } catch (const EControlException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не указано значение \"Y нов.\" точки №7"))) << e.Message().toStdString();
    }
}

TEST_F(Geodata4, TypedCoordinatesAndAccuraciesAreChecked) {
    TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"));
    const int id = PointIds(m)[0];
    struct TCase {
        int Column;
        const char* Text;
        const char* Shown; // nullptr: refused
    };
    // Rows run in order on one point, so a refused row must leave what an earlier row stored:
    // after "1.234" the X is still 450201.25. Coordinates and accuracies both allow two decimals
    // but have different total lengths, and the message quotes the limit.
    const TCase cases[] = {
        {1, "450201,25", "450201.25"}, {2, "2200100.5", "2200100.50"}, {1, "1.234", nullptr},
        {1, "abc", nullptr},           {5, "0,05", "0.05"},            {5, "0.123", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // The value is read before the attempt so that a refusal can be shown to have changed
        // nothing.
        const QString before = c.Column == 5 ? m.PointNode(id)->FAccuracy : m.PointNode(id)->CoordinateText(c.Column);
        const auto set = [&] {
            if (c.Column == 5)
                m.SetAccuracy(id, QString::fromLatin1(c.Text), QStringLiteral("EditAccuracy"));
            else
                m.SetCoordinate(id, c.Column, QString::fromLatin1(c.Text), QStringLiteral("EditCoordinate"));
        };
        // The stored text is read again at each call, so the same function serves after an
        // accepted value and after a refused one.
        const auto shown = [&] {
            return c.Column == 5 ? m.PointNode(id)->FAccuracy : m.PointNode(id)->CoordinateText(c.Column);
        };
        if (c.Shown) {
            set();
            EXPECT_EQ(shown(), QString::fromLatin1(c.Shown));
        } else {
            try {
                set();
                FAIL() << "accepted";
            } catch (const EControlException& e) {
                EXPECT_EQ(e.ControlName, c.Column == 5 ? QStringLiteral("EditAccuracy") : QStringLiteral("EditCoordinate"));
                EXPECT_TRUE(e.Message().contains(c.Column == 5 ? QStringLiteral("[20,2]") : QStringLiteral("[38,2]")));
            }
            EXPECT_EQ(shown(), before);
        }
    }
}

TEST_F(Geodata4, AccuracyForAllPointsAcceptsEitherSeparatorAndChangesNothingOnError) {
    TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"));
    m.SetAllAccuracy(QStringLiteral("0,15"));
    EXPECT_EQ(m.Contours()[1].Rings[1].Points[2].FAccuracy, QStringLiteral("0.15"));
    // The refused values are three decimals with either separator, a text that is no number, and
    // 21 digits where 20 are allowed.
    for (const char* bad : {"0,123", "0.123", "abc", "123456789012345678901"}) {
        // The inner block compares the message and then throws the same exception on, because
        // EXPECT_THROW has to see it leave the statement.
        EXPECT_THROW(
            {
                try {
                    m.SetAllAccuracy(QString::fromLatin1(bad));
                } catch (const ETerravox& e) {
                    EXPECT_EQ(e.Message(), BulkAccuracyMessage());
                    throw;
                }
            },
            ETerravox)
            << bad;
        // The value set before the loop is still there after each refusal, so the text is checked
        // before any point is changed.
        EXPECT_EQ(m.Contours()[0].Rings[0].Points[0].FAccuracy, QStringLiteral("0.15"));
    }
}

TEST_F(Geodata4, FixingMethodsAreWrittenAsTheirTextAndKeptAsRead) {
    TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"));
    m.SetAllFixing(QStringLiteral("Временный межевой знак"));
    // One point is given a code and the others keep the text, so the saved file shows both written
    // just as they are stored, with no translation from one to the other.
    m.SetFixing(PointIds(m)[1], QStringLiteral("626001000000")); // a code read from someone's file
    const QString xml = Saved(m);
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(Geopoint_Zacrep="Временный межевой знак")")));
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(Geopoint_Zacrep="626001000000")")));
    // Reading the code back does not turn it into a text either; otherwise the second save would
    // differ from the first.
    EXPECT_EQ(Saved(Read(xml)), xml);
}

TEST_F(Geodata4, UnreadablePartsAreSkippedWithAMessageAndBadNumbersKeepTheTree) {
    TGeodataModel m = Read(QStringLiteral(
        "<Host><Contours>"
        R"(<NewContour Definition="a"/>)"
        R"(<NewContour Definition="b"><Entity_Spatial><Spatial_Element>)"
        R"(<Spelement_Unit/><Spelement_Unit><OldOrdinate X="1" Y="2" Num_Geopoint="5"/></Spelement_Unit>)"
        R"(</Spatial_Element></Entity_Spatial></NewContour>)"
        "</Contours></Host>"));
    // Contour a has no geometry and is left out, and so is the unit without ordinates in contour
    // b. The load still succeeds, with one message for each part skipped.
    ASSERT_EQ(m.Contours().size(), 1u);
    EXPECT_EQ(m.Contours()[0].Rings[0].Points.size(), 1u);
    ASSERT_EQ(m.LoadProblems().size(), 2);
    EXPECT_TRUE(m.LoadProblems()[0].contains(QStringLiteral("без геометрии")));
    // The place is counted among the units of the file, so the skipped unit is point 1 even though
    // the model does not hold it.
    EXPECT_EQ(m.LoadProblems()[1], QStringLiteral("Точка без координат (контур b, полигон №1, точка 1 по порядку) пропущена."));

    // A bad number names its place.
    const TXmlDocument bad = TXmlDocument::Parse(
        R"(<Host><Entity_Spatial><Spatial_Element><Spelement_Unit><NewOrdinate X="1" Y="2"/></Spelement_Unit>)"
        R"(<Spelement_Unit><NewOrdinate X="1x" Y="2"/></Spelement_Unit></Spatial_Element></Entity_Spatial></Host>)");
    try {
        // Unlike a missing part, a number that cannot be read stops the load. The second unit's X
        // is "1x", and the message gives that text with its place.
        m.LoadFromXml(bad.Root());
        ADD_FAILURE() << "read";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Неверное значение координаты X (контур 1, полигон №1, точка 2 по порядку): \"1x\""));
    }
    EXPECT_EQ(m.Contours().size(), 1u);
    // The tree from the earlier load is still there: the refused document would have given a
    // contour named "1", not "b". The new tree must therefore be complete before it replaces the
    // old one.
    EXPECT_EQ(m.Contours()[0].FName, QStringLiteral("b"));
}

TEST_F(Geodata4, AnUnknownMapAreaUnitIsRefusedAndTheTreeStays) {
    TGeodataModel m = Filled(QStringLiteral("parcel-sqm.sel"));
    TSelectionFixture s = ReadSelectionFixture(QStringLiteral("three-regions.sel"));
    EXPECT_THROW(m.FillFromSelection(s.Objects, QStringLiteral("sq furlong"), foNew), ETerravox);
    // The second selection would have given four contours, so a count of 2 shows that the unit was
    // refused before the earlier tree was touched.
    EXPECT_EQ(m.Contours().size(), 2u);
}
