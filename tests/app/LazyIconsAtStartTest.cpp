// A tool bar asks the style for its extension button's icon as it is made; the program makes
// several tool bars before its main tool window shows. The icon's picture is read, and with it
// every picture reader Qt has is loaded, only when the icon is first drawn.
#include "app/FrameServices.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolBar>

#include <gtest/gtest.h>

#include <memory>

// A namespace of its own: the sources of this program are compiled together.
namespace lazy_icons_at_start {

constexpr const char* ChildVariable = "TERRAVOX_LAZY_ICONS_CHILD";

// Whether a picture reader of Qt's (an image format plugin) is loaded into this process.
bool PictureReaderLoaded() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// Run in a process of its own (a fresh one has loaded no picture reader yet) by the test below.
TEST(LazyIconsAtStartChild, AToolBarMadeLoadsNoPictureReaderUntilItsIconIsDrawn) {
    if (qEnvironmentVariable(ChildVariable) != QLatin1String("1"))
        GTEST_SKIP() << "run by LazyIconsAtStart in a process of its own";
    ASSERT_FALSE(PictureReaderLoaded()) << "loaded before the test began";
    const QString name = QApplication::style()->name();
    std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
    ASSERT_TRUE(InstallLazyStandardIcons(*qApp));
    // Its extension button asks for its icon as it is made.
    QToolBar bar;
    EXPECT_FALSE(PictureReaderLoaded());
    QStyleOption option;
    option.initFrom(&bar);
    const QIcon asked = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option, &bar);
    EXPECT_FALSE(PictureReaderLoaded());
    // Drawn, it is the style's own icon for that option and widget.
    EXPECT_EQ(asked.pixmap(16).toImage(),
              plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option, &bar).pixmap(16).toImage());
    EXPECT_FALSE(asked.isNull());
    EXPECT_TRUE(PictureReaderLoaded());
    // A widget gone before its icon is drawn: the style's icon for the option alone.
    QStyleOption goneOption;
    const QIcon orphan = [&goneOption] {
        QToolBar gone;
        goneOption.initFrom(&gone);
        return QApplication::style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton, &goneOption, &gone);
    }();
    EXPECT_EQ(orphan.pixmap(16).toImage(),
              plain->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton, &goneOption).pixmap(16).toImage());
    QApplication::setStyle(QStyleFactory::create(name));
}

TEST(LazyIconsAtStart, AToolBarMadeLoadsNoPictureReaderUntilItsIconIsDrawn) {
    if (qEnvironmentVariable(ChildVariable) == QLatin1String("1"))
        GTEST_SKIP();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=LazyIconsAtStartChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    EXPECT_FALSE(output.contains("SKIPPED")) << output.constData();
}

} // namespace lazy_icons_at_start
