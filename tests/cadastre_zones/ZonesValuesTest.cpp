// A zones file whose point lacks a coordinate, or holds one that is no number, is refused by name
// (file, zone, point, field) as the window opens it, never read as 0 and saved back as X="0.00".
#include "ZonesTestUtil.h"

#include "cadastre/ZonesWindow.h"
#include "widgets/UiServices.h"

namespace {

class ZonesValuesTest : public ZonesTest {
protected:
    void SetUp() override {
        ZonesTest::SetUp();
        // Keeps the user's stored window settings out of the test, so it has to be set before a
        // window is constructed.
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
    }
    QTemporaryDir FConfig;
    TScriptedUiServices FUi;
    // Declared after FUi because it binds to it: members are built in this order and destroyed in
    // reverse, so the scope ends while FUi still exists.
    TUiServicesScope FScope{FUi};
};

TEST_F(ZonesValuesTest, ACoordinateTheFileLacksIsRefusedByNameNotReadAsZero) {
    QByteArray good;
    {
        // The inner block destroys this window before the cases begin; only the saved bytes are
        // kept.
        TFormMainZones form;
        Fill(form.Doc());
        // Fill leaves the second zone without a contour, so after this both zones hold the point
        // that is changed below.
        form.Doc().ZoneList.Zones()[1]->Geodata.LoadFromXml(TXmlDocument::Parse(ZoneGeometry).Root());
        const QString file = Path(QStringLiteral("good.xml"));
        FUi.FileNames << file;
        form.ActionSaveExecute();
        good = ReadAll(file);
    }
    const QByteArray second = "Ordinate X=\"110.00\" Y=\"200.00\"";
    // If this text were missing, the replacement below would change nothing and every case would
    // open a good file.
    ASSERT_TRUE(good.contains(second)) << good.toStdString();
    struct TCase {
        const char* Ordinate;
        const char* Words;
    };
    // A blank counts as absent, not as a bad number. A comma can stand for the decimal point, so
    // "1,1,0" fails for having two of them, and 1e999 fails because it is beyond the range of a
    // double.
    const TCase cases[] = {
        {"Ordinate Y=\"200.00\"", "не указана координата X"},
        {"Ordinate X=\"\" Y=\"200.00\"", "не указана координата X"},
        {"Ordinate X=\" \" Y=\"200.00\"", "не указана координата X"},
        {"Ordinate X=\"110.00\" Y=\"\"", "не указана координата Y"},
        {"Ordinate X=\"110.00\"", "не указана координата Y"},
        {"Ordinate X=\"1,1,0\" Y=\"200.00\"", "неверное значение координаты X"},
        {"Ordinate X=\"110.00\" Y=\"1e999\"", "неверное значение координаты Y"},
    };
    const QString file = Path(QStringLiteral("zones.xml"));
    for (const TCase& c : cases) {
        TFormMainZones form;
        QByteArray bytes = good;
        // Replaces every occurrence, so point 2 is changed in both zones.
        bytes.replace(second, c.Ordinate);
        WriteAll(file, bytes);
        FUi.FileNames << file;
        // FUi collects messages across all cases; the count proves that the last one belongs to
        // this open.
        const qsizetype before = FUi.Messages.size();
        form.ActionOpenExecute();
        ASSERT_GT(FUi.Messages.size(), before) << c.Ordinate;
        const QString message = FUi.Messages.last().Text;
        EXPECT_TRUE(message.startsWith(QStringLiteral("Файл \"%1\": ").arg(QDir::toNativeSeparators(file))))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Words))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("полигон №1, точка 2 по порядку"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("зона "))) << message.toStdString();
        EXPECT_TRUE(form.Doc().FileName.isEmpty()) << "the document on screen stays";
    }
}

} // namespace
