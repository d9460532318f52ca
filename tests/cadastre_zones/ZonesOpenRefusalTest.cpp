// "Открыть..." of the zones window over a file it cannot read: the user is told the file, the
// place and the cause in Russian, and the window stays on a new document.

#include "ZonesTestUtil.h"

#include "cadastre/ZonesFile.h"
#include "cadastre/ZonesWindow.h"
#include "widgets/UiServices.h"

#include <QDir>

namespace {

// Feeds the zones window files it must refuse and checks the message shown for each. The fixture
// builds one window, and a table supplies the broken documents and the wording expected for them.
// The test writes each document to disk, queues its path as the file dialog's answer, runs the
// open action and reads the single message recorded. The window is shared by all the cases, so
// each one also shows that the refusals before it left no file name behind.
class ZonesOpenRefusal : public ZonesTest {
protected:
    void SetUp() override {
        ZonesTest::SetUp();
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FForm = std::make_unique<TFormMainZones>();
    }
    void TearDown() override {
        FForm.reset();
        ZonesTest::TearDown();
    }
    QTemporaryDir FConfig;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMainZones> FForm;
};

TEST_F(ZonesOpenRefusal, TheWindowSaysWhyAFileCannotBeRead) {
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZoneToGKN>\n<eDocument Version=\"02\"/>\n"
                            "<Request_ZoneToGKN>\n<Title><Request_Text>";
    const QByteArray tail = "</Request_Text></Title>\n</Request_ZoneToGKN>\n</ZoneToGKN>\n";
    const struct {
        const char* Name;
        QByteArray Xml;
        const char* Says; // after the file's name
        qint64 Limit = 0;
    } cases[] = {
        // "Зона" in windows-1251 under a UTF-8 declaration.
        {"cp1251.xml", head + "\xC7\xEE\xED\xE0" + tail,
         "\" не прочитан: в строке 5 есть байты, которых нет в кодировке UTF-8, а файл должен быть записан в ней"},
        {"cut.xml", head + "Зона" + tail.left(30),
         "\" не прочитан: файл обрывается в строке 6 до конца документа (не закрыт элемент \"Request_ZoneToGKN\")"},
        {"big.xml", head + "Зона" + tail + QByteArray(200, '\n'),
         "\" не прочитан: файл слишком велик (%1 байт) — допускается не больше 100 байт. Разделите зоны на несколько "
         "документов территориальных зон.",
         100},
        {"deep.xml", head + QByteArray("<a>").repeated(300) + tail,
         "\" не прочитан: вложенность элементов в строке 5 глубже 257 уровней."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Path(QString::fromLatin1(c.Name));
        WriteAll(file, c.Xml);
        // Set anew for each case, because the 100 bytes of "big.xml" would otherwise carry over to
        // "deep.xml".
        FForm->SizeLimit.Bytes = c.Limit ? c.Limit : ZonesFileSizeLimit.Bytes;
        FUi.Messages.clear();
        FUi.FileNames << file;
        FForm->ActionOpenExecute();
        ASSERT_EQ(FUi.Messages.size(), 1);
        const QString says = c.Limit ? QString::fromUtf8(c.Says).arg(c.Xml.size()) : QString::fromUtf8(c.Says);
        EXPECT_TRUE(FUi.Messages[0].Text.contains(QStringLiteral("\"") + QDir::toNativeSeparators(file) + says))
            << FUi.Messages[0].Text.toStdString();
        EXPECT_TRUE(FForm->FFileName().isEmpty());
    }
}

} // namespace
