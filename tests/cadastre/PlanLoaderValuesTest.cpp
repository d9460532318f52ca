// Every number a schema-03 plan gives (a point's X and accuracy, a border change's X and accuracy,
// a contour's area and its accuracy, a coordinate system's bound) read by its kind: each bad value
// of the kind refuses the plan by file and place as it opens; a good one is what the file holds
// after a save, a reopen and a save under another name.
#include "PlanOpenTest.h"

#include "cadastre/FormMP.h"
#include "cadastre/GeodataCommon.h"
#include "cadastre/PlanValues.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace PlanLoaderValues {

// One number of the fixture: the bytes that hold it, the same with %1 for the value, its rule,
// whether an empty value is no value there, and the words that name its place in a refusal.
struct TPlace {
    const char* Given;
    const char* Pattern;
    TValueRule Rule;
    bool EmptyIsNone;
    const char* Words;
};

std::vector<TPlace> Places() {
    return {
        {"<Ordinate X=\"1300100.10\" Y=\"450300.25\"", "<Ordinate X=\"%1\" Y=\"450300.25\"", DocumentCoordinateRule(),
         false, "координат"},
        {"<OldOrdinate X=\"1300100.1\"", "<OldOrdinate X=\"%1\"", DocumentCoordinateRule(), false,
         "изменение границы 1, OldOrdinate"},
        {"Num_Geopoint=\"Н14\" Geopoint_Zacrep=\"626002000000\" Delta_Geopoint=\"0.2\"",
         "Num_Geopoint=\"Н14\" Geopoint_Zacrep=\"626002000000\" Delta_Geopoint=\"%1\"", AccuracyRule(), true,
         "Delta_Geopoint (смежный участок \"50:01:0000001:7\", изменение границы 3"},
        {"<Contours><Contour><Area><Area>400.00</Area>", "<Contours><Contour><Area><Area>%1</Area>", ContourAreaRule(), true,
         "площади контура"},
        {"<Coord_System Name=\"МСК-50\" Cs_Id=\"ID_1\"/>",
         "<Coord_System Name=\"МСК-50\" Cs_Id=\"ID_1\"><Dim Name=\"X\" Lowerbound=\"%1\"/></Coord_System>",
         CoordBoundRule(), true, "Система координат \"ID_1\", Dim X, Lowerbound"},
        {"Ord_Nmb=\"4\" Num_Geopoint=\"4\" Delta_Geopoint=\"0.1\"/></Spelement_Unit></Spatial_Element></Entity_Spatial></ExistParcel>",
         "Ord_Nmb=\"4\" Num_Geopoint=\"4\" Delta_Geopoint=\"%1\"/></Spelement_Unit></Spatial_Element></Entity_Spatial></ExistParcel>",
         GeoCommon::PointAccuracyRule(), true,
         "ExistParcel \"50:01:0000003:123456789012345678901234567890123456\": Delta_Geopoint (контур №1, полигон №1, "
         "точка 4 по порядку)"},
        {"<Innccuracy>0.5</Innccuracy></Area><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element><Spelement_Unit "
         "Type_Unit=\"Точка\" Su_Nmb=\"1\"><Ordinate X=\"1300100.10\" Y=\"450200.25\"",
         "<Innccuracy>%1</Innccuracy></Area><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element><Spelement_Unit "
         "Type_Unit=\"Точка\" Su_Nmb=\"1\"><Ordinate X=\"1300100.10\" Y=\"450200.25\"",
         GeoCommon::PointAccuracyRule(), true, "NewParcel \":ЗУ2\": Innccuracy (контур №1)"},
    };
}

QByteArray Escaped(const QString& Text) {
    return Text.toHtmlEscaped().toUtf8();
}

class PlanLoaderValuesTest : public TPlanOpenTest {
protected:
    PlanLoaderValuesTest() : TPlanOpenTest("parcels03.xml") {}
};

TEST_F(PlanLoaderValuesTest, EveryBadValueOfItsKindRefusesThePlanByFileAndPlace) {
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    // A refused plan leaves the window empty: one window takes every case.
    TFormMP form(nullptr);
    for (const TPlace& p : Places()) {
        ASSERT_EQ(FPlan.count(p.Given), 1) << p.Given;
        for (const QString& bad : BadTextsOf(p.Rule)) {
            if (p.EmptyIsNone && bad.trimmed().isEmpty())
                continue;
            SCOPED_TRACE(std::string(p.Pattern) + " \"" + bad.toStdString() + "\"");
            QByteArray bytes = FPlan;
            bytes.replace(p.Given, QString::fromUtf8(p.Pattern).arg(QString::fromUtf8(Escaped(bad))).toUtf8());
            const QString message = Open(form, bytes, file);
            EXPECT_TRUE(form.FFileName().isEmpty()) << "opened";
            ASSERT_FALSE(message.isEmpty());
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(file))) << message.toStdString();
            // A character XML cannot hold stops the parse before any reader.
            if (XmlCanHold(bad)) {
                EXPECT_TRUE(message.contains(QString::fromUtf8(p.Words))) << message.toStdString();
            }
        }
    }
}

TEST_F(PlanLoaderValuesTest, AGoodValueIsWhatTheFileHoldsAfterSaveReopenAndCopy) {
    // Two plans, each with a value given at every place.
    const struct {
        const char* Given;
        const char* Held;
    } rounds[][7] = {
        {{"1300100,37", "<Ordinate X=\"1300100.37\" Y=\"450300.25\""},
         {"14999999.99", "<OldOrdinate X=\"14999999.99\""},
         {"9999999999999.99", "Delta_Geopoint=\"9999999999999.99\""},
         {"1234567,5", "<Contours><Contour><Area><Area>1234567.50</Area>"},
         {"-9999999999.99999", "<Dim Name=\"X\" Lowerbound=\"-9999999999.99999\"/>"},
         // A point's and a contour's accuracy are kept as given.
         {"123456789012345678.12", "Num_Geopoint=\"4\" Delta_Geopoint=\"123456789012345678.12\"/></Spelement_Unit></Spatial_Element></Entity_Spatial></ExistParcel>"},
         {" 0,5 ", "<Innccuracy> 0,5 </Innccuracy></Area><Entity_Spatial"}},
        {{" -4999999.99 ", "<Ordinate X=\"-4999999.99\" Y=\"450300.25\""},
         {"-4999999.99", "<OldOrdinate X=\"-4999999.99\""},
         {"0,05", "Delta_Geopoint=\"0.05\""},
         {"0", "<Contours><Contour><Area><Area>0.00</Area>"},
         {"0,125", "<Dim Name=\"X\" Lowerbound=\"0.125\"/>"},
         // An empty accuracy of a point is written absent.
         {"", "Num_Geopoint=\"4\"/></Spelement_Unit></Spatial_Element></Entity_Spatial></ExistParcel>"},
         {"0", "<Innccuracy>0</Innccuracy></Area><Entity_Spatial"}},
    };
    const std::vector<TPlace> places = Places();
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    for (const auto& round : rounds) {
        QByteArray bytes = FPlan;
        for (size_t i = 0; i < places.size(); ++i)
            bytes.replace(places[i].Given,
                          QString::fromUtf8(places[i].Pattern).arg(QString::fromUtf8(round[i].Given)).toUtf8());
        ASSERT_NO_FATAL_FAILURE(SaveReopenAndCopy(bytes, file, copy));
        const QByteArray saved = ReadAll(file), copied = ReadAll(copy);
        for (const auto& c : round) {
            SCOPED_TRACE(c.Given);
            EXPECT_TRUE(saved.contains(c.Held)) << saved.toStdString();
            EXPECT_TRUE(copied.contains(c.Held)) << copied.toStdString();
        }
    }
}

} // namespace PlanLoaderValues
