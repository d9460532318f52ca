// A point's Point_Pref, any text the state's schema lets it be, is written back as given beside
// its Num_Geopoint after a save, a reopen and a save under another name; a name from the map
// whose part after the prefix is no whole number stops the save, naming the point.

#include "tests/cadastre4/Plan4WindowTest.h"
#include "tests/cadastre_geodata/GeodataTestSupport.h"

#include "cadastre/FormAbstract.h"
#include "cadastre4/Geodata4Frame.h"

#include <QAction>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace PointPrefix4 {

// The first point of the filled plan's parcel that is not its first.
const QByteArray Given = R"(<NewOrdinate X="100.50" Y="10.25" Num_Geopoint="2"/>)";

class PointPrefix4World : public TPlan4WindowTest {
protected:
    void TearDown() override { SelectedObjects.clear(); }
    // The geodata frame of the plan's first new parcel, its page shown as the user shows it.
    static TFrameGeoInformation4* ParcelGeodata(TFormMP& Form) {
        for (int t = 0; t < Form.TreeViewStruct->topLevelItemCount(); ++t)
            for (QTreeWidgetItem* item : TreeItemsOf(Form.TreeViewStruct->topLevelItem(t))) {
                Form.TreeViewStruct->setCurrentItem(item);
                auto* page = item->data(0, Qt::UserRole).value<TFormAbstract*>();
                if (page && qstrcmp(page->metaObject()->className(), "TFormNewParcel4") == 0)
                    return page->findChild<TFrameGeoInformation4*>();
            }
        return nullptr;
    }
};

TEST_F(PointPrefix4World, EveryPrefixIsWrittenBackAsGivenAfterSaveReopenAndCopy) {
    // Point_Pref is xs:string: any text, a digit at its end included; Num_Geopoint may be absent.
    const QByteArray cases[] = {
        R"(<NewOrdinate X="100.50" Y="10.25" Num_Geopoint="2" Point_Pref="т"/>)",
        R"(<NewOrdinate X="100.50" Y="10.25" Num_Geopoint="2" Point_Pref="н"/>)",
        R"(<NewOrdinate X="100.50" Y="10.25" Num_Geopoint="02" Point_Pref="ТР-"/>)",
        R"(<NewOrdinate X="100.50" Y="10.25" Num_Geopoint="2" Point_Pref="1"/>)",
        R"(<NewOrdinate X="100.50" Y="10.25" Num_Geopoint="2" Point_Pref="н1 "/>)",
        R"(<NewOrdinate X="100.50" Y="10.25" Num_Geopoint="9999999999999999999999" Point_Pref="&lt;&amp;&gt;"/>)",
        R"(<NewOrdinate X="100.50" Y="10.25" Point_Pref="т"/>)",
    };
    PlaceFilledPlan();
    const QByteArray filled = ReadAll(FPlan);
    ASSERT_EQ(filled.count(Given), 1);
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    for (const QByteArray& c : cases) {
        SCOPED_TRACE(c.toStdString());
        WriteAll(FPlan, QByteArray(filled).replace(Given, c));
        SaveReopenAndCopy(copy);
        for (const QString& file : {FPlan, copy}) {
            const QByteArray saved = ReadAll(file);
            EXPECT_TRUE(saved.contains(c)) << file.toStdString() << "\n" << saved.toStdString();
            ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
        }
    }
}

TEST_F(PointPrefix4World, ANameFromTheMapIsSplitAtItsNumberAndOneWithoutANumberIsRefused) {
    PlaceFilledPlan();
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    TFrameGeoInformation4* geo = ParcelGeodata(form);
    ASSERT_NE(geo, nullptr);
    SelectFixture(QStringLiteral("map-names.sel"));
    geo->MenuNewCoords->trigger();
    ExpectSaveRefused(form, QStringLiteral("TreeMain"), QStringLiteral("точка №5а"), FPlan, before);

    // Named anew in its cell, the plan saves with the map's prefixes apart from the numbers.
    int id = 0;
    for (const Geo04::TContour& c : geo->Model().Contours())
        for (const Geo04::TPolygon& r : c.Rings)
            for (const Geo04::TPoint& p : r.Points)
                if (p.FName == QStringLiteral("5а"))
                    id = p.Id;
    ASSERT_NE(id, 0);
    geo->CommitCell(id, 0, QStringLiteral("н9"));
    form.ActionSaveExecute();
    const QByteArray saved = ReadAll(FPlan);
    EXPECT_TRUE(saved.contains(R"(Num_Geopoint="7" Point_Pref="т")")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"(Num_Geopoint="08" Point_Pref="ТР-")")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(R"(Num_Geopoint="9" Point_Pref="н")")) << saved.toStdString();
    ExpectValid(FPlan);
}

// A renamed point keeps the prefix it was read with when the new name is that prefix and a whole
// number; any other name is split before the digits that end it.
TEST_F(PointPrefix4World, ARenamedPointKeepsItsPrefixBeforeAWholeNumberAfterSaveReopenAndCopy) {
    const struct {
        const char* Given;
        const char* Read;
        const char* Typed; // nullptr: left as read
        const char* Saved;
    } cases[] = {
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", nullptr, R"(Num_Geopoint="5" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", "н16", R"(Num_Geopoint="6" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", "н1007", R"(Num_Geopoint="007" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", "н10", R"(Num_Geopoint="10" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", "17", R"(Num_Geopoint="17")"},
        {R"(Num_Geopoint="5" Point_Pref="т")", "т5", "н6", R"(Num_Geopoint="6" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="н")", "н5", "н16", R"(Num_Geopoint="16" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="1")", "15", "16", R"(Num_Geopoint="6" Point_Pref="1")"},
    };
    PlaceFilledPlan();
    const QByteArray filled = ReadAll(FPlan);
    ASSERT_EQ(filled.count(Given), 1);
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    const auto ordinate = [](const char* Attrs) {
        return QByteArray(R"(<NewOrdinate X="100.50" Y="10.25" )") + Attrs + "/>";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Given) + " " + (c.Typed ? c.Typed : "-"));
        WriteAll(FPlan, QByteArray(filled).replace(Given, ordinate(c.Given)));
        {
            TFormMP form(&Plan4Pages());
            OpenPlan(form, FPlan);
            TFrameGeoInformation4* geo = ParcelGeodata(form);
            ASSERT_NE(geo, nullptr);
            if (c.Typed) {
                int id = 0;
                for (const Geo04::TContour& k : geo->Model().Contours())
                    for (const Geo04::TPolygon& r : k.Rings)
                        for (const Geo04::TPoint& p : r.Points)
                            if (p.FName == QString::fromUtf8(c.Read))
                                id = p.Id;
                ASSERT_NE(id, 0);
                geo->CommitCell(id, 0, QString::fromUtf8(c.Typed));
            }
            form.ActionSaveExecute();
        }
        SaveReopenAndCopy(copy);
        for (const QString& file : {FPlan, copy}) {
            const QByteArray saved = ReadAll(file);
            EXPECT_TRUE(saved.contains(ordinate(c.Saved))) << file.toStdString() << "\n"
                                                           << saved.toStdString();
            ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
        }
    }
}

} // namespace PointPrefix4
