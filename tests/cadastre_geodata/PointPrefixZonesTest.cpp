// A zones file's point names are Point_Pref and Num_Geopoint joined: both are written back as
// given after a save from the compact form, a reopen, and a save under another name once the
// zone's geometry was opened as its page opens it.

#include "tests/cadastre_zones/ZonesTestUtil.h"

#include "cadastre/ZonesWindow.h"
#include "widgets/UiServices.h"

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
    QTemporaryDir FConfig;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

TEST_F(PointPrefixZonesTest, ThePrefixAndTheNumberAreWrittenBackAsGivenAfterSaveReopenAndCopy) {
    const QString file = Path(QStringLiteral("zones.xml"));
    const QString copy = Path(QStringLiteral("copy.xml"));
    QByteArray good;
    {
        TFormMainZones form;
        Fill(form.Doc());
        FUi.FileNames << file;
        form.ActionSaveExecute();
        good = ReadAll(file);
    }
    const QByteArray given = R"(Ord_Nmb="2" Num_Geopoint="2"/>)";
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

} // namespace PointPrefixZones
