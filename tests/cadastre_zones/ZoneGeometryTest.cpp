// A zone's geometry held compactly: what it writes and what its model shows once its page opens are
// what the full model read from the same element writes and shows, in either axis order, after a
// system is chosen, a copy and a refused read.

#include "ZonesTestUtil.h"

#include "cadastre/ZoneGeometry.h"
#include "core/OptionsSettings.h"

#include <charconv>
#include <cmath>

namespace {

// Checks TZoneGeometry against Geo03::TGeodataModel by reading the same XML into both and
// comparing texts. Saved gives what each one writes, Shown gives what a model holds, and Cases
// supplies the elements along with whether each should be held compactly. The axis order is a
// global option, so it is set before each read and again before each use. Calling Model() on a
// geometry ends its compact state, so whatever concerns the compact form has to be checked before
// that call. The last test carries the same checks through a saved and reopened zones document.
class TAxisOrder {
public:
    // exchange() sets the new order and hands back the old one in one step.
    explicit TAxisOrder(int Order) : FSaved(std::exchange(Options().FCoordSystem, Order)) {}
    // Restoring here covers a test left early by a failed ASSERT or an exception, so the global
    // order does not leak into later tests.
    ~TAxisOrder() { Options().FCoordSystem = FSaved; }
    void Set(int Order) { Options().FCoordSystem = Order; }

private:
    int FSaved;
};

// to_chars without a precision gives the shortest text that reads back as the same double, so
// equal texts mean equal values, and -0 stays distinct from 0. It writes no terminating zero,
// hence the explicit length.
QString Exact(double V) {
    char b[64];
    const auto r = std::to_chars(b, b + sizeof b, V);
    return QString::fromLatin1(b, int(r.ptr - b));
}

// A template because the compact geometry and the model are only required to share SaveToXml, so
// both pass through the same code.
template <class TGeometry>
QString Saved(const TGeometry& G, bool Template) {
    TXmlDocument doc(QStringLiteral("Zone"));
    TSaveContext c;
    c.TemplateMode = Template;
    try {
        G.SaveToXml(doc.Root(), c);
    } catch (const ETerravox& e) {
        // A refusal becomes part of the result: two sides agree only if both write the same bytes
        // or both refuse in the same words.
        return QStringLiteral("refused: ") + e.Message();
    }
    return QString::fromUtf8(doc.ToBytes());
}

// Everything the geometry page shows and edits.
QString Shown(const Geo03::TGeodataModel& M) {
    QStringList out{M.CsId(), M.LoadProblems().join(QLatin1Char(';'))};
    for (const Geo03::TContour& c : M.Contours()) {
        // An absent area gives an empty field, distinct from an area of zero, which gives "0".
        out << c.NodeCaption() + QLatin1Char('/') + c.FEntSys + QLatin1Char('/') + c.FAccuracy + QLatin1Char('/') +
                   (c.FArea ? Exact(*c.FArea) : QString()) + QLatin1Char('/') + c.FKeptAreaText;
        for (const Geo03::TPolygon& r : c.Rings) {
            out << r.NodeCaption();
            for (const Geo03::TPoint& p : r.Points)
                out << QStringList{p.NodeCaption(), p.FPoint.Num, Exact(p.FPoint.X), Exact(p.FPoint.Y), p.FFixingCode,
                                   p.FFixingName, p.FAccuracy, QString::number(p.FImageIndex)}
                           .join(QLatin1Char(','));
        }
    }
    return out.join(QLatin1Char('\n'));
}

QByteArray Unit(const QByteArray& Attrs) {
    return "<Spelement_Unit Type_Unit=\"Точка\"><Ordinate " + Attrs + "/></Spelement_Unit>";
}

QByteArray Host(const QByteArray& Inside) {
    return "<Zone>" + Inside + "</Zone>";
}

// Each entry is the attribute text of one point's Ordinate, so a case can leave out or misspell
// any attribute.
QByteArray Ring(const QList<QByteArray>& Units) {
    QByteArray r = "<Spatial_Element>";
    for (const QByteArray& u : Units)
        r += Unit(u);
    return r + "</Spatial_Element>";
}

// Compact is the IsCompact() answer expected right after reading Xml.
struct TCase {
    const char* Name;
    QByteArray Xml;
    bool Compact;
};

std::vector<TCase> Cases() {
    // The last point repeats the first one's number but has other coordinates, 5 and 6 against 1
    // and 2, so number and position must be kept apart.
    const QByteArray plain = Ring({"X=\"1.00\" Y=\"2.00\" Num_Geopoint=\"1\"", "X=\"3.00\" Y=\"4.00\" Num_Geopoint=\"2\"",
                                   "X=\"5.00\" Y=\"6.00\" Num_Geopoint=\"1\""});
    // Odd numbers, coordinates, fixings and accuracies, empty rings and a missing system all stay
    // compact. Borders, a unit without an ordinate and a list of contours make the zone be held
    // whole.
    return {
        {"names", Host("<Entity_Spatial Ent_Sys=\"ID_1\">" +
                       Ring({"X=\"1\" Y=\"2\" Num_Geopoint=\"007\"", "X=\"1\" Y=\"2\" Point_Pref=\"н\" Num_Geopoint=\"12\"",
                             "X=\"1\" Y=\"2\" Ord_Nmb=\" 17 \"", "X=\"1\" Y=\"2\"", "X=\"1\" Y=\"2\" Ord_Nmb=\"x\"",
                             "X=\"1\" Y=\"2\" Num_Geopoint=\"12а&amp;&lt;\"", "X=\"1\" Y=\"2\" Num_Geopoint=\"2147483648\"",
                             "X=\"1\" Y=\"2\" Num_Geopoint=\" 5\"", "X=\"1\" Y=\"2\" Num_Geopoint=\"0\"",
                             "X=\"1\" Y=\"2\" Num_Geopoint=\"999999999\"", "X=\"1\" Y=\"2\" Num_Geopoint=\"н\""}) +
                       "</Entity_Spatial>"),
         true},
        {"coordinates", Host("<Entity_Spatial Ent_Sys=\"ID_1\">" +
                             Ring({"X=\"100000.123456789\" Y=\"1e5\"", "X=\" 100,5 \" Y=\"-0\"", "X=\"0\" Y=\"0.1\"",
                                   "X=\"-0\" Y=\"-5000000.005\"", "X=\"1e-320\" Y=\"1e300\"", "X=\"0.125\" Y=\"-2.675\"",
                                   "X=\"100010.005\" Y=\"200010.015\""}) +
                             "</Entity_Spatial>"),
         true},
        {"fixings and accuracies",
         Host("<Entity_Spatial Ent_Sys=\"ID_1\">" +
              Ring({"X=\"1\" Y=\"2\" Geopoint_Zacrep=\"626001000000\" Delta_Geopoint=\"0.10\"",
                    "X=\"1\" Y=\"2\" Geopoint_Zacrep=\"626001000000\" Delta_Geopoint=\"0.1\"",
                    "X=\"1\" Y=\"2\" Geopoint_Zacrep=\"999\"", "X=\"1\" Y=\"2\" Delta_Geopoint=\" 0,5 \""}) +
              "</Entity_Spatial>"),
         true},
        {"holes and empty rings",
         Host("<Entity_Spatial Ent_Sys=\"ID_2\">" + plain + "<Spatial_Element/>" + plain + "</Entity_Spatial>"), true},
        {"no system", Host("<Entity_Spatial>" + plain + "</Entity_Spatial>"), true},
        {"empty contour", Host("<Entity_Spatial Ent_Sys=\"ID_1\"/>"), true},
        {"no geometry", Host("<NumberZone>1</NumberZone>"), true},
        {"borders", Host("<Entity_Spatial Ent_Sys=\"ID_1\">" + plain + "<Borders><Border Spatial=\"1\"/></Borders></Entity_Spatial>"),
         false},
        // A part the model counts among the rings' places but does not read.
        {"other parts", Host("<Entity_Spatial Ent_Sys=\"ID_1\"><Borders/>" + plain + "</Entity_Spatial>"), false},
        {"unit without ordinate",
         Host("<Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element>" + Unit("X=\"1\" Y=\"2\"") +
              "<Spelement_Unit/></Spatial_Element></Entity_Spatial>"),
         false},
        {"contours", Host("<Contours><Contour><Area><Area>12,5</Area><Unit>055</Unit><Innccuracy>1</Innccuracy></Area>"
                          "<Entity_Spatial Ent_Sys=\"ID_1\">" + plain + "</Entity_Spatial></Contour><Contour>"
                          "<Entity_Spatial Ent_Sys=\"ID_1\">" + plain + "</Entity_Spatial></Contour></Contours>"),
         false},
    };
}

// Read in one axis order, written and shown in another.
TEST_F(ZonesTest, CompactGeometryWritesAndShowsWhatTheModelDoes) {
    TAxisOrder order(0);
    // Eleven cases by two read orders, two use orders and two choices of system make 88
    // combinations, which is why the trace names them all.
    for (const TCase& c : Cases())
        for (int readOrder : {0, 1})
            for (int useOrder : {0, 1})
                for (bool choose : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.Name << ", read in order " << readOrder << ", used in "
                                                    << useOrder << (choose ? ", a system chosen" : ""));
                    const TXmlDocument doc = TXmlDocument::Parse(c.Xml);
                    // Both readers must see the same order, so it is set before either one loads;
                    // the use order below is likewise set before anything is chosen, written or
                    // shown.
                    order.Set(readOrder);
                    Geo03::TGeodataModel model;
                    model.LoadFromXml(doc.Root());
                    TZoneGeometry geometry;
                    geometry.LoadFromXml(doc.Root());
                    EXPECT_EQ(geometry.IsCompact(), c.Compact);
                    order.Set(useOrder);
                    if (choose) {
                        model.SelectCoordSystem(QStringLiteral("ID_9"));
                        geometry.SelectCoordSystem(QStringLiteral("ID_9"));
                    }
                    EXPECT_EQ(geometry.CsId(), model.CsId());
                    EXPECT_EQ(geometry.HasGeometry(), model.HasGeometry());
                    EXPECT_EQ(geometry.IsMultiContour(), model.IsMultiContour());
                    // Written before any Model() call, so for the compact cases this compares
                    // output made straight from the compact form.
                    for (bool templ : {false, true})
                        EXPECT_EQ(Saved(geometry, templ), Saved(model, templ));
                    // A copy opens its own page; the zone itself stays as it was.
                    const TZoneGeometry copy = geometry;
                    // The copy is expanded first; the next check would fail if copy and original
                    // shared the state that Model() changes.
                    EXPECT_EQ(Shown(copy.Model()), Shown(model));
                    EXPECT_EQ(geometry.IsCompact(), c.Compact);
                    EXPECT_EQ(Shown(geometry.Model()), Shown(model));
                    // From here the geometry is held as a model, and the save below repeats the
                    // comparison in that state.
                    EXPECT_FALSE(geometry.IsCompact());
                    EXPECT_EQ(Saved(geometry, false), Saved(model, false));
                }
}

// A coordinate that is no number, or none, or an accuracy its rule refuses, is refused in the
// model's words, and the zone keeps what it held.
TEST_F(ZonesTest, CompactGeometryRefusesABadNumberAndKeepsItsPoints) {
    // The first case is one that reads compactly, which the check after the refusal relies on.
    const TXmlDocument good = TXmlDocument::Parse(Cases()[0].Xml);
    // An absent, empty or blank coordinate is no number either: never read as 0.
    for (const char* bad : {"X=\"abc\" Y=\"1\"", "X=\"1\" Y=\"1e400\"", "X=\"1\" Y=\"inf\"", "X=\"\" Y=\"1\"",
                            "Y=\"1\"", "X=\"1\" Y=\" \"", "X=\"1\"", "X=\"1\" Y=\"1\" Delta_Geopoint=\"abc\"",
                            "X=\"1\" Y=\"1\" Delta_Geopoint=\"-1\"", "X=\"1\" Y=\"1\" Delta_Geopoint=\"0.123\""}) {
        SCOPED_TRACE(bad);
        // The bad point follows a good one, so the refusal comes when part of the ring has already
        // been read. The system differs too, ID_5 against ID_1, so a half-applied read would show
        // in the saved text.
        const TXmlDocument doc =
            TXmlDocument::Parse(Host("<Entity_Spatial Ent_Sys=\"ID_5\">" + Ring({"X=\"1\" Y=\"2\"", bad}) + "</Entity_Spatial>"));
        // The expected words come from the model itself rather than from a literal, so the two
        // readers cannot drift apart unnoticed.
        QString expected;
        try {
            Geo03::TGeodataModel().LoadFromXml(doc.Root());
        } catch (const EConvertError& e) {
            expected = e.Message();
        }
        // If the model accepted the input, expected would stay empty and there would be nothing to
        // compare with.
        ASSERT_FALSE(expected.isEmpty());
        TZoneGeometry geometry;
        // Loaded with good points first, so there is something to lose when the second read
        // throws.
        geometry.LoadFromXml(good.Root());
        const QString before = Saved(geometry, false);
        try {
            geometry.LoadFromXml(doc.Root());
            ADD_FAILURE() << "read";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), expected);
        }
        // A refused read must not switch the form in which the zone is held either.
        EXPECT_TRUE(geometry.IsCompact());
        EXPECT_EQ(Saved(geometry, false), before);
    }
}

// More distinct accuracies in one zone than the compact form indexes: the zone is held whole, each
// point keeping its own.
TEST_F(ZonesTest, AZoneOfMoreDistinctTextsThanTheCompactFormIndexesIsHeldWhole) {
    QByteArray ring = "<Spatial_Element>";
    // The accuracies run from "0.5" to "65539.5", so no two are alike, while the coordinates are
    // the same throughout: only the accuracy texts can exceed what the compact form indexes.
    for (int i = 0; i < 65540; ++i)
        ring += Unit("X=\"1\" Y=\"2\" Delta_Geopoint=\"" + QByteArray::number(i) + ".5\"");
    ring += "</Spatial_Element>";
    const TXmlDocument doc = TXmlDocument::Parse(Host("<Entity_Spatial Ent_Sys=\"ID_1\">" + ring + "</Entity_Spatial>"));
    Geo03::TGeodataModel model;
    model.LoadFromXml(doc.Root());
    TZoneGeometry geometry;
    geometry.LoadFromXml(doc.Root());
    EXPECT_FALSE(geometry.IsCompact());
    // Equal output shows that no point took another's accuracy on the way to the whole form.
    EXPECT_EQ(Saved(geometry, false), Saved(model, false));
}

// What an opened file holds of its zones: the points compactly until a page needs them, the texts
// zones repeat once for all; a zone's own edits stay its own.
TEST_F(ZonesTest, AnOpenedFileHoldsItsZonesCompactlyAndSharesTheirTexts) {
    TZonesDocument doc;
    Fill(doc);
    // The second zone gets its points here, before the save, so that both zones come back from the
    // file with geometry.
    doc.ZoneList.Zones()[1]->Geodata.LoadFromXml(TXmlDocument::Parse(ZoneGeometry).Root());
    doc.FileName = Path(QStringLiteral("zones.xml"));
    doc.SavePlan();
    const QByteArray written = ReadAll(doc.FileName);
    auto read = TZonesDocument::Open(doc.FileName);
    ASSERT_EQ(read->ZoneList.Zones().size(), 2u);
    TZonePage& first = *read->ZoneList.Zones()[0];
    TZonePage& second = *read->ZoneList.Zones()[1];
    EXPECT_TRUE(first.Geodata.IsCompact());
    EXPECT_TRUE(second.Geodata.IsCompact());
    EXPECT_EQ(first.District.Text, QStringLiteral("69:10"));
    // Comparing the buffer addresses, not the texts, is what proves sharing: two separate copies
    // of "69:10" would be equal but lie at different addresses.
    EXPECT_EQ(first.District.Text.constData(), second.District.Text.constData());

    // One zone's page opened and edited: the other zone keeps its points and its district.
    Geo03::TGeodataModel& model = first.Geodata.Model();
    // The point is addressed by its Id, taken from the same model that is then changed.
    model.SetPointName(model.Contours()[0].Rings[0].Points[0].Id, QStringLiteral("99"));
    // Assigning replaces only this zone's string; the other zone goes on holding the old buffer.
    first.District.Text = QStringLiteral("69:11");
    EXPECT_TRUE(second.Geodata.IsCompact());
    EXPECT_EQ(second.District.Text, QStringLiteral("69:10"));
    // Saves one expanded and edited zone beside one still compact, so the reopened file shows
    // whether the two forms can be written together.
    read->SavePlan();
    auto again = TZonesDocument::Open(doc.FileName);
    const auto firstName = [](const TZonePage& Z) { return Z.Geodata.Contours()[0].Rings[0].Points[0].FPoint.Num; };
    EXPECT_EQ(again->ZoneList.Zones()[0]->District.Text, QStringLiteral("69:11"));
    EXPECT_EQ(firstName(*again->ZoneList.Zones()[0]), QStringLiteral("99"));
    EXPECT_EQ(again->ZoneList.Zones()[1]->District.Text, QStringLiteral("69:10"));
    EXPECT_EQ(firstName(*again->ZoneList.Zones()[1]), QStringLiteral("1"));
    // The untouched zone must survive a second save and read with the same output, not just the
    // same first point.
    EXPECT_EQ(Saved(again->ZoneList.Zones()[1]->Geodata, false), Saved(second.Geodata, false));
}

} // namespace
