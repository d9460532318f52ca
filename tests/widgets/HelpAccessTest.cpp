/*
 * Drives the help functions, the progress window and the image list, and checks what a user would
 * see. For help, a scripted implementation of the UI services is put in place through a scope
 * object; requests then leave URLs or messages in that object's lists, which the tests compare
 * with expected values. The help pages are empty files in a temporary folder, since just their
 * presence and their URLs matter. The progress window is really shown, and the image list is
 * painted onto a small canvas whose pixels are read back.
 */
#include "widgets/HelpAccess.h"
#include "core/Errors.h"
#include "widgets/ImageList.h"
#include "widgets/ProgressWindow.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh folder and fresh recordings. FUi must stay declared before FScope:
// members are destroyed in reverse order, so the services object outlives the scope that refers to
// it.
class HelpAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("help")));
        for (const char* page : {"first.htm", "index.htm", "coordsview.htm"}) {
            QFile file(QDir(FDir.filePath(QStringLiteral("help"))).filePath(QString::fromLatin1(page)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    // The .chm file itself is never created; its path serves to locate the help folder beside it.
    QString HelpFile() const { return FDir.filePath(QStringLiteral("terravox.chm")); }
    QUrl Page(const char* Name) const {
        return QUrl::fromLocalFile(FDir.filePath(QStringLiteral("help/") + QString::fromLatin1(Name)));
    }

    QTemporaryDir FDir;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

TEST_F(HelpAccessTest, OpensPagesOfTheHelpFolder) {
    ShowHelpTopic(HelpFile(), QStringLiteral("first.htm"));
    // The part up to "::/" is dropped, so this opens help/coordsview.htm, the same page the
    // keyword "coordsview" gives on the next line.
    ShowHelpTopic(HelpFile(), QStringLiteral("terravox.chm::/coordsview.htm"));
    ShowHelpKeyword(HelpFile(), QStringLiteral("coordsview"));
    ShowHelpKeyword(HelpFile(), QStringLiteral("нет такого")); // unknown keyword: the index
    ShowHelpKeyword(HelpFile(), QString());
    EXPECT_EQ(FUi.OpenedUrls, (QList<QUrl>{Page("first.htm"), Page("coordsview.htm"), Page("coordsview.htm"),
                                           Page("index.htm"), Page("index.htm")}));

    // search.htm is not among the pages made in SetUp, yet its URL is expected: a search does not
    // fall back to the index as topics and keywords do.
    SearchHelpText(HelpFile(), QStringLiteral("межевой план"));
    ASSERT_EQ(FUi.OpenedUrls.size(), 6);
    const QUrl search = FUi.OpenedUrls.last();
    EXPECT_EQ(search.adjusted(QUrl::RemoveQuery), Page("search.htm"));
    // Full decoding turns percent escapes back into the space and the Cyrillic letters, so the
    // comparison does not depend on how the URL was encoded.
    EXPECT_EQ(QUrlQuery(search).queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
              QStringLiteral("межевой план"));
}

// A topic or keyword without its page opens the index, never a page that is not there.
TEST_F(HelpAccessTest, MissingPagesOpenTheIndex) {
    ShowHelpTopic(HelpFile(), QStringLiteral("20.htm"));
    ShowHelpTopic(HelpFile(), QStringLiteral("terravox.chm::/20.htm"));
    // Taken from the help folder, "../first.htm" would name a file in the temporary folder itself.
    // That first.htm exists inside help must not make this request succeed.
    ShowHelpTopic(HelpFile(), QStringLiteral("../first.htm"));
    ShowHelpKeyword(HelpFile(), QStringLiteral("../first"));
    EXPECT_EQ(FUi.OpenedUrls, QList<QUrl>(4, Page("index.htm")));
    EXPECT_TRUE(FUi.Messages.isEmpty());
}

// Without the help folder every request says so in a message box and opens nothing; it is no
// failure of the program.
TEST(HelpAccessMissing, EveryRequestSaysHelpIsNotInstalled) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("terravox.chm"));
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    EXPECT_FALSE(HelpInstalled(file));
    EXPECT_NO_THROW(ShowHelpTopic(file, QStringLiteral("first.htm")));
    EXPECT_NO_THROW(ShowHelpKeyword(file, QStringLiteral("settings")));
    EXPECT_NO_THROW(SearchHelpText(file, QStringLiteral("участок")));
    EXPECT_TRUE(ui.OpenedUrls.isEmpty());
    // Three requests give three messages, so the HelpInstalled call above must add none. The
    // assertion also keeps the loop below from passing on an empty list.
    ASSERT_EQ(ui.Messages.size(), 3);
    for (const auto& m : ui.Messages) {
        EXPECT_EQ(m.Text, QStringLiteral("Справочная система не установлена: папка справки \"") +
                              dir.filePath(QStringLiteral("help")) + QStringLiteral("\" не найдена."));
        EXPECT_EQ(m.Caption, QStringLiteral("Терравокс для MapInfo"));
        EXPECT_EQ(m.Icon, TMsgIcon::Warning);
    }
    // Installed later, it is found.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("help")));
    // The folder is looked for again at each request, so the earlier misses are not remembered. It
    // is still empty here, hence just the number of opened URLs is checked and not which page it
    // was.
    ShowHelpKeyword(file, QStringLiteral("settings"));
    EXPECT_EQ(ui.OpenedUrls.size(), 1);
}

TEST_F(HelpAccessTest, NoBrowserRaisesAndNextRequestTriesAgain) {
    class TNoBrowser : public IUiServices {
    public:
        // Returned by OpenUrl, so flipping it switches the same object from failing to succeeding.
        bool Available = false;
        TMsgResult MessageBox(QWidget*, const QString&, const QString&, TMsgIcon, TMsgButtons) override {
            return TMsgResult::Ok;
        }
        QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
        QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
        bool OpenUrl(const QUrl&) override { return Available; }
    } browser;
    TUiServicesScope scope(browser);
    try {
        ShowHelpTopic(HelpFile(), QStringLiteral("first.htm"));
        // Reached when nothing was thrown; FAIL returns from the test, so the retry below runs
        // only after the expected exception.
        FAIL() << "no exception";
    } catch (const ETerravox& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Компонент Microsoft HTML Help отсутствует\r\nСтраница справки:\r\n") +
                                   QDir::toNativeSeparators(QDir(HelpFolderFor(HelpFile())).filePath(QStringLiteral("first.htm"))) +
                                   QStringLiteral("\r\nОткрыть ее не удалось: нет программы для просмотра страниц HTML."));
    }
    browser.Available = true;
    EXPECT_NO_THROW(ShowHelpKeyword(HelpFile(), QStringLiteral("coordsview")));
}

// A name without a folder is resolved against the program's directory, while a full path keeps its
// own: /opt/tv/terravox.chm gives /opt/tv/help. Neither folder has to exist for this.
TEST(HelpAccessFolder, BareNameLiesBesideTheProgram) {
    EXPECT_EQ(HelpFolderFor(QStringLiteral("terravox.chm")),
              QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help")));
    EXPECT_EQ(HelpFolderFor(QStringLiteral("/opt/tv/terravox.chm")), QStringLiteral("/opt/tv/help"));
}

TEST(ProgressWindow, CancelModeDecidesButtonAndHeight) {
    struct TCase {
        int CancelMode;
        bool ButtonShown;
        int Height;
    };
    for (const TCase& c : {TCase{0, false, 49}, TCase{1, true, 73}}) {
        SCOPED_TRACE(c.CancelMode);
        TrfmProgress progress;
        progress.setWindowTitle(QStringLiteral("Создание слоя"));
        // Set before show(), as the expected height and button state are those of the window once
        // shown. Mode 1 makes it 24 pixels higher than mode 0, 73 against 49.
        progress.CancelMode = c.CancelMode;
        progress.show();
        EXPECT_EQ(progress.ButtonCancel->isVisible(), c.ButtonShown);
        EXPECT_EQ(progress.height(), c.Height);
        EXPECT_EQ(progress.width(), 426);
        EXPECT_TRUE(progress.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(progress.ButtonCancel->text(), QStringLiteral("Отмена"));
    }
}

TEST(ProgressWindow, CancelSetsFlagAndWindowStays) {
    TrfmProgress progress;
    progress.CancelMode = 1;
    progress.show();
    progress.pbMain->setRange(0, 10);
    progress.pbMain->setValue(4);
    progress.ButtonCancel->click();
    // click() runs its handlers before returning, so the flag can be read at once without
    // processing events.
    EXPECT_TRUE(progress.Cancelled);
    EXPECT_TRUE(progress.isVisible());
}

// An image with an opaque red pixel, a fuchsia fill pixel and a transparent one.
QImage SampleImage() {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 0, 0, 255));
    image.setPixel(1, 0, qRgba(255, 0, 255, 255));
    image.setPixel(2, 0, qRgba(0, 0, 0, 0));
    return image;
}

QImage DrawnOnWhite(const TVxImageList& List, bool Enabled) {
    QImage canvas(3, 1, QImage::Format_ARGB32);
    // White makes transparency measurable: a pixel the list leaves untouched reads back as 255,
    // 255, 255.
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    List.Draw(painter, 0, 0, 0, Enabled);
    List.Draw(painter, 7, 0, 0, Enabled); // outside the list: nothing
    return canvas;
}

TEST(ImageList, DisabledImagesAreLightGreyWithFillTransparent) {
    TVxImageList list(QSize(3, 1));
    ASSERT_EQ(list.Add(SampleImage()), 0);

    const QImage enabled = DrawnOnWhite(list, true);
    EXPECT_EQ(enabled.pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(enabled.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(enabled.pixel(2, 0), qRgb(255, 255, 255));

    const QImage disabled = DrawnOnWhite(list, false);
    const QRgb grey = disabled.pixel(0, 0);
    EXPECT_TRUE(qRed(grey) == qGreen(grey) && qGreen(grey) == qBlue(grey));
    // The red pixel must turn light, at least 128, yet stay below 255 so that it can still be told
    // from the white background.
    EXPECT_GE(qRed(grey), 128);
    EXPECT_LT(qRed(grey), 255);
    EXPECT_EQ(disabled.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_EQ(disabled.pixel(2, 0), qRgb(255, 255, 255));

    const QImage iconGrey = list.Icon(0).pixmap(QSize(3, 1), QIcon::Disabled).toImage();
    // The mask drops the alpha byte, so just the colour is compared: the icon's disabled pixmap
    // must use the same grey as Draw.
    EXPECT_EQ(iconGrey.pixel(0, 0) & 0xFFFFFF, grey & 0xFFFFFF);
}

} // namespace
