// A zones file's point names are Point_Pref and Num_Geopoint joined: both are written back as
// given after a save from the compact form, a reopen, and a save under another name once the
// zone's geometry was opened as its page opens it.

#include "tests/cadastre_zones/ZonesTestUtil.h"

#include "cadastre/GeodataFrame.h"
#include "cadastre/ZonesWindow.h"
#include "widgets/UiServices.h"

#include <QStackedWidget>
#include <QTreeWidget>

namespace PointPrefixZones {

class PointPrefixZonesTest : public ZonesTest {
protected:
    void SetUp() override {
        ZonesTest::SetUp();
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    }
    void Open(TFormMainZones& Form, const QString& File) {
        FUi.FileNames << File;
        Form.ActionOpenExecute();
        ASSERT_EQ(Form.Doc().FileName, File) << (FUi.Messages.isEmpty() ? "" : FUi.Messages.last().Text.toStdString());
    }
    // The filled zones file saved by its window as File: its bytes.
    QByteArray SaveFilled(const QString& File) {
        TFormMainZones form;
        Fill(form.Doc());
        FUi.FileNames << File;
        form.ActionSaveExecute();
        return ReadAll(File);
    }
    QTemporaryDir FConfig;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

TEST_F(PointPrefixZonesTest, ThePrefixAndTheNumberAreWrittenBackAsGivenAfterSaveReopenAndCopy) {
    const QString file = Path(QStringLiteral("zones.xml"));
    const QString copy = Path(QStringLiteral("copy.xml"));
    const QByteArray given = R"(Ord_Nmb="2" Num_Geopoint="2"/>)";
    const QByteArray good = SaveFilled(file);
    ASSERT_EQ(good.count(given), 1) << good.toStdString();
    const char* cases[] = {
        R"(Num_Geopoint="2" Point_Pref="т")",
        R"(Num_Geopoint="02" Point_Pref="ТР-")",
        R"(Num_Geopoint="2" Point_Pref="1")",
        R"(Num_Geopoint="н2")", // a number's text that begins with "н" is no prefix
        R"(Num_Geopoint="2" Point_Pref="н")",
        R"(Num_Geopoint="2" Point_Pref="&lt;&amp;")",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const QByteArray held = R"(Ord_Nmb="2" )" + QByteArray(c) + "/>";
        WriteAll(file, QByteArray(good).replace(given, held));
        {
            TFormMainZones form;
            ASSERT_NO_FATAL_FAILURE(Open(form, file));
            form.ActionSaveExecute();
        }
        EXPECT_TRUE(ReadAll(file).contains(held)) << ReadAll(file).toStdString();
        {
            TFormMainZones again;
            ASSERT_NO_FATAL_FAILURE(Open(again, file));
            // The geometry as its page shows it: the full model in place of the compact form.
            for (const auto& z : again.Doc().ZoneList.Zones()) {
                if (z->Geodata.HasGeometry()) {
                    ASSERT_FALSE(z->Geodata.Model().Contours().empty());
                }
            }
            QFile::remove(copy);
            again.Doc().FileName = copy;
            again.ActionSaveExecute();
        }
        EXPECT_TRUE(ReadAll(copy).contains(held)) << ReadAll(copy).toStdString();
    }
}

// A point renamed in its zone's page keeps the prefix it was read with when the new name is that
// prefix and a whole number; any other name is split as a new one is, at the "н" of a new point.
TEST_F(PointPrefixZonesTest, ARenamedPointKeepsItsPrefixBeforeAWholeNumberAfterSaveReopenAndCopy) {
    const QString file = Path(QStringLiteral("zones.xml"));
    const QString copy = Path(QStringLiteral("copy.xml"));
    const QByteArray given = R"(Ord_Nmb="2" Num_Geopoint="2"/>)";
    const QByteArray good = SaveFilled(file);
    ASSERT_EQ(good.count(given), 1) << good.toStdString();
    const struct {
        const char* Given;
        const char* Read;
        const char* Typed; // nullptr: left as read
        const char* Saved;
    } cases[] = {
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", nullptr, R"(Num_Geopoint="5" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", "н16", R"(Num_Geopoint="6" Point_Pref="н1")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", "н10", R"(Num_Geopoint="10" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="н1")", "н15", "т7", R"(Num_Geopoint="т7")"},
        {R"(Num_Geopoint="5" Point_Pref="н")", "н5", "н16", R"(Num_Geopoint="16" Point_Pref="н")"},
        {R"(Num_Geopoint="5" Point_Pref="т")", "т5", "т6", R"(Num_Geopoint="6" Point_Pref="т")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Given) + " " + (c.Typed ? c.Typed : "-"));
        WriteAll(file, QByteArray(good).replace(given, R"(Ord_Nmb="2" )" + QByteArray(c.Given) + "/>"));
        {
            TFormMainZones form;
            ASSERT_NO_FATAL_FAILURE(Open(form, file));
            if (c.Typed) {
                int renamed = 0;
                for (int z = 0; z < form.FZonesNode->childCount(); ++z) {
                    form.TreeViewStruct->setCurrentItem(form.FZonesNode->child(z));
                    auto* page = dynamic_cast<TFormZone*>(form.PanelFrame->currentWidget());
                    ASSERT_TRUE(page);
                    for (const auto& k : page->FrameGeoInformation->Model().Contours())
                        for (const auto& r : k.Rings)
                            for (const auto& p : r.Points)
                                if (p.FPoint.Num == QString::fromUtf8(c.Read)) {
                                    page->FrameGeoInformation->CommitCell(p.Id, 0,
                                                                          QString::fromUtf8(c.Typed));
                                    ++renamed;
                                }
                }
                ASSERT_EQ(renamed, 1);
            }
            form.ActionSaveExecute();
        }
        const QByteArray saved = R"(Ord_Nmb="2" )" + QByteArray(c.Saved) + "/>";
        EXPECT_TRUE(ReadAll(file).contains(saved)) << ReadAll(file).toStdString();
        {
            TFormMainZones again;
            ASSERT_NO_FATAL_FAILURE(Open(again, file));
            QFile::remove(copy);
            again.Doc().FileName = copy;
            again.ActionSaveExecute();
        }
        EXPECT_TRUE(ReadAll(copy).contains(saved)) << ReadAll(copy).toStdString();
    }
}

} // namespace PointPrefixZones
