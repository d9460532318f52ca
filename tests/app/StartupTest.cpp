// What start-up decides with: the instance lock and the separator check; the splash window and
// the about box. The start-up sequence itself runs with the program's windows (app_startup).
#include "app/Startup.h"
#include "app/About.h"
#include "app/SingleInstance.h"
#include "app/Splash.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QImage>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// --- Instance lock

TEST(StartupLock, TakenOnceAndFreeAgainAfterRelease) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("terravox.lock"));
    TInstanceLock first(file), second(file);
    EXPECT_EQ(first.TryTake(), TLockResult::Taken);
    EXPECT_TRUE(first.Held());
    // A separate open of the same file conflicts even inside one process.
    EXPECT_EQ(second.TryTake(), TLockResult::HeldHere);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.TryTake(), TLockResult::Taken);
}

TEST(StartupLock, EndsWithTheLockObject) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("terravox.lock"));
    {
        TInstanceLock held(file);
        ASSERT_EQ(held.TryTake(), TLockResult::Taken);
    }
    TInstanceLock next(file);
    EXPECT_EQ(next.TryTake(), TLockResult::Taken);
}

TEST(StartupLock, RefusesASymbolicLink) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString file = dir.filePath(QStringLiteral("terravox.lock"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()), 0);
    TInstanceLock lock(file);
    EXPECT_EQ(lock.TryTake(), TLockResult::Failed);
    EXPECT_FALSE(QFile::exists(target));
}

TEST(StartupLock, FolderFromTheEnvironment) {
    qputenv("TERRAVOX_LOCK_DIR", "/some/where");
    EXPECT_EQ(InstanceLockFileName(), QStringLiteral("/some/where/terravox.lock"));
    qunsetenv("TERRAVOX_LOCK_DIR");
    EXPECT_TRUE(InstanceLockFileName().endsWith(QStringLiteral("/terravox.lock")));
}

// --- Separators

TEST(StartupSeparators, RefusalsAndAcceptedPairs) {
    const struct {
        const char16_t* T;
        const char16_t* D;
        const QString& Expected;
    } cases[] = {
        {u",", u".", StartupText::BadGroupSeparator},
        {u".", u",", StartupText::BadGroupSeparator},
        {u",", u",", StartupText::BadGroupSeparator},
        {u"'", u"'", StartupText::BadGroupSeparator}, // equal to the decimal separator
        {u" ", u";", StartupText::BadDecimalSeparator},
        {u"\u00a0", u"\u066b", StartupText::BadDecimalSeparator},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckNumberSeparators(QString::fromUtf16(c.T), QString::fromUtf16(c.D)), c.Expected)
            << QString::fromUtf16(c.T).toStdString() << " / " << QString::fromUtf16(c.D).toStdString();
    for (const char16_t* t : {u" ", u"\u00a0", u"'", u""}) {
        EXPECT_EQ(CheckNumberSeparators(QString::fromUtf16(t), QStringLiteral(",")), QString());
        EXPECT_EQ(CheckNumberSeparators(QString::fromUtf16(t), QStringLiteral(".")), QString());
    }
}

TEST(StartupSeparators, MessagesAsShown) {
    EXPECT_TRUE(StartupText::BadGroupSeparator.startsWith(QStringLiteral(
        "При работе с программой \"Терравокс для MapInfo\" разделитель групп разрядов не может быть "
        "равен \r\n'.', ',' или разделителю")));
    EXPECT_TRUE(StartupText::BadDecimalSeparator.endsWith(
        QStringLiteral("равен \r\n'.' или ','\r\n\r\nСмените разделитель целой и дробной части чисел Панель "
                       "управления->Язык и стандарты->Числа и перезагрузите MapInfo.")));
}

// --- Splash window and about box

TEST(StartupSplash, VersionAndTimerOnShow) {
    TfmSplash splash;
    EXPECT_EQ(splash.size(), QSize(632, 322));
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("Label1"))->text(), VersionCaption());
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("Label2"))->text(), MakersSite);
    EXPECT_EQ(splash.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size(), QSize(627, 317));
    EXPECT_EQ(splash.TimerClose()->interval(), 3000);
    EXPECT_FALSE(splash.TimerClose()->isActive());
    splash.show();
    EXPECT_TRUE(splash.TimerClose()->isActive());
}

// The picture the program stores uncompressed is, pixel for pixel, the drawn one.
TEST(StartupSplash, ThePictureIsTheDrawnOne) {
    const QImage drawn(QString::fromLocal8Bit(qgetenv("TERRAVOX_FIXTURES")) + QStringLiteral("/app/ProductPicture.png"));
    ASSERT_FALSE(drawn.isNull());
    const QImage stored = TfmSplash().Picture().toImage();
    ASSERT_EQ(stored.size(), drawn.size());
    EXPECT_TRUE(stored.convertToFormat(QImage::Format_RGB32) == drawn.convertToFormat(QImage::Format_RGB32));
}

class StartupAbout : public ::testing::Test {
protected:
    StartupAbout() : scope(ui) {}
    TScriptedUiServices ui;
    TUiServicesScope scope;
    TfmSplash splash;
    TfmAbout about;
};

TEST_F(StartupAbout, ControlsAndTexts) {
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(about.size(), QSize(635, 345));
    QTabWidget* pages = about.findChild<QTabWidget*>(QStringLiteral("PageControlMain"));
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 4);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Информация"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Разработчики"));
    EXPECT_EQ(pages->tabText(2), QStringLiteral("Что нового"));
    EXPECT_EQ(pages->tabText(3), QStringLiteral("Предложите идею"));
    for (const char* name :
         {"TabSheet1", "TabSheet2", "TabSheet3", "TabSheet4", "MainImage", "Label1", "Label2"})
        EXPECT_NE(about.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    const QStringList memo =
        about.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(memo.size(), 8);
    EXPECT_THAT(memo.mid(0, 8),
                ElementsAre(QString(), QString(), QStringLiteral("ТЕРРАВОКС ДЛЯ MAPINFO"), QString(),
                            QStringLiteral("Пакет дополнительных инструментов для ГИС MapInfo Professional,"),
                            QStringLiteral("на основе технологии COM."), QString(),
                            QStringLiteral("Версия 5.0")));
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("Label1"))->text(), VersionCaption());
}

// Choosing a tab opens nothing; only a click on a link hands its page to the browser.
TEST_F(StartupAbout, OnlyALinkClickOpensTheBrowser) {
    about.show();
    QTabWidget* pages = about.PageControl();
    EXPECT_EQ(pages->currentIndex(), 0);
    for (int i : {2, 0, 2, 3, 1})
        pages->setCurrentIndex(i);
    EXPECT_THAT(ui.OpenedUrls, IsEmpty());
    const struct {
        const char* Page;
        QString Url;
    } links[] = {{"TabSheet3", WhatsNewUrl()}, {"TabSheet4", AddIdeaUrl()}};
    for (const auto& l : links) {
        QLabel* link = about.findChild<QWidget*>(QLatin1String(l.Page))->findChild<QLabel*>();
        ASSERT_NE(link, nullptr) << l.Page;
        EXPECT_TRUE(link->text().contains(l.Url)) << l.Page;
        emit link->linkActivated(l.Url);
        EXPECT_EQ(ui.OpenedUrls.last(), QUrl(l.Url)) << l.Page;
    }
    emit about.findChild<QLabel*>(QStringLiteral("Label2"))->linkActivated(AboutSiteUrl());
    EXPECT_EQ(ui.OpenedUrls.last(), QUrl(AboutSiteUrl()));
    EXPECT_EQ(ui.OpenedUrls.size(), 3);
    EXPECT_EQ(QUrl(AboutSiteUrl()).scheme(), QStringLiteral("https"));
}

TEST_F(StartupAbout, ShowsTheSplashPictureOnTheFirstPageAndClosesOnAnyKey) {
    about.PageControl()->setCurrentIndex(1);
    ui.OpenedUrls.clear();
    about.show();
    EXPECT_EQ(about.PageControl()->currentIndex(), 0);
    EXPECT_THAT(ui.OpenedUrls, IsEmpty());
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("MainImage"))->pixmap().toImage(),
              splash.Picture().toImage());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(about.findChild<QPlainTextEdit*>(QStringLiteral("Memo1")), &key);
    EXPECT_FALSE(about.isVisible());
}

} // namespace
