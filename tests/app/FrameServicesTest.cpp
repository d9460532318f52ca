// What the frame does for every window: Qt's texts in Russian, hints of inactive windows, the
// end on a termination signal, one title for every message box.
#include "app/FrameServices.h"
#include "core/ProgramText.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTranslator>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <memory>

namespace {

// Waits for Condition while the event loop runs; false when it never came.
bool WaitFor(const std::function<bool()>& Condition, int Ms = 30000) {
    QDeadlineTimer deadline(Ms);
    while (!Condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

void RemoveTranslators() {
    for (QTranslator* t : qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

TEST(FrameTranslations, StandardButtonsAndQtMessagesAreRussian) {
    const auto yesText = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return std::pair{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
    };
    ASSERT_EQ(yesText().first.remove(QLatin1Char('&')), QStringLiteral("Yes")) << "English before";

    EXPECT_FALSE(InstallQtTranslations(*qApp, QStringLiteral("/nonexistent")));
    EXPECT_EQ(yesText().first.remove(QLatin1Char('&')), QStringLiteral("Yes"));

    ASSERT_TRUE(InstallQtTranslations(*qApp));
    auto [yes, no] = yesText();
    EXPECT_EQ(yes.remove(QLatin1Char('&')), QStringLiteral("Да"));
    EXPECT_EQ(no.remove(QLatin1Char('&')), QStringLiteral("Нет"));
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Open"));
    RemoveTranslators();
}

// A window that is not the active one shows its hints only with the frame's watcher installed:
// the user works in the map, and the tool window is seldom active.
TEST(FrameHints, InactiveWindowsShowTheirHints) {
    for (const bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        TInactiveWindowHints hints;
        if (watched)
            qApp->installEventFilter(&hints);
        QWidget map;
        map.setWindowTitle(QStringLiteral("Карта"));
        map.resize(200, 200);
        map.show();
        map.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return map.isActiveWindow(); }));

        QWidget tool(nullptr, Qt::Tool);
        auto* button = new QToolButton(&tool);
        button->setToolTip(QStringLiteral("Продление линейного объекта"));
        button->resize(40, 40);
        tool.move(300, 0);
        tool.resize(60, 60);
        tool.setAttribute(Qt::WA_ShowWithoutActivating);
        tool.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool));
        map.activateWindow();
        ASSERT_TRUE(WaitFor([&] { return map.isActiveWindow(); }));
        ASSERT_FALSE(tool.isActiveWindow());

        QTest::mouseMove(button, QPoint(10, 10));
        QTest::mouseMove(button, QPoint(20, 20));
        const bool shown = WaitFor(
            [] {
                return QToolTip::isVisible() &&
                       QToolTip::text() == QStringLiteral("Продление линейного объекта");
            },
            watched ? 5000 : 1500);
        EXPECT_EQ(shown, watched);
        EXPECT_EQ(tool.testAttribute(Qt::WA_AlwaysShowToolTips), watched);
        QToolTip::hideText();
        if (watched)
            qApp->removeEventFilter(&hints);
    }
}

// What the program writes to stderr while Action runs and the loop turns for Ms after it.
QByteArray StderrOf(const std::function<void()>& Action, int Ms) {
    std::fflush(stderr);
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {};
    const int saved = ::dup(2);
    ::dup2(pipe[1], 2);
    ::close(pipe[1]);
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    QByteArray out;
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            out.append(buffer, n);
    };
    Action();
    QDeadlineTimer deadline(Ms);
    while (!deadline.hasExpired()) {
        QTest::qWait(20);
        drain();
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    drain();
    ::close(pipe[0]);
    return out;
}

// The start-up mark finds the window by its class (or a class derived from it), not by its name:
// the first of them is stamped once, under its object name, or its class name when it has none;
// a window of another class named as it is not. A class that is no window is told and marks
// nothing; without the variable nothing is marked.
TEST(FrameShownMark, TheFirstWindowOfTheClassIsStampedOnce) {
    const QByteArray pid = QByteArray::number(qint64(::getpid()));
    const struct {
        const char* Name;
        const QMetaObject* Type;
        bool Variable;
        bool Installed;
        QByteArray Marks; // the names stamped, one a line
    } cases[] = {
        {"message box", &QMessageBox::staticMetaObject, true, true, "MessageBox"},
        {"a derived class", &QDialog::staticMetaObject, true, true, "MessageBox"},
        {"no variable", &QMessageBox::staticMetaObject, false, false, ""},
        {"no window class", &QTimer::staticMetaObject, true, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Variable)
            qputenv(ShownMarkVariable, "1");
        else
            qunsetenv(ShownMarkVariable);
        std::unique_ptr<QWidget> impostor, first, second;
        bool installed = false;
        const QByteArray out = StderrOf(
            [&] {
                installed = MarkWhenShown(*qApp, *c.Type);
                // Named as the box, but a plain widget: shown first, it is not the box.
                impostor = std::make_unique<QWidget>();
                impostor->setObjectName(QStringLiteral("MessageBox"));
                impostor->show();
                QTest::qWait(100);
                auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"));
                box->setObjectName(QStringLiteral("MessageBox"));
                first.reset(box);
                first->show();
                QTest::qWait(100);
                second = std::make_unique<QMessageBox>();
                second->show();
            },
            500);
        EXPECT_EQ(installed, c.Installed);
        QByteArrayList marks;
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("shown: ")) {
                const QByteArrayList f = line.split(' ');
                ASSERT_EQ(f.size(), 4) << line.toStdString();
                EXPECT_EQ(f[2], pid);
                marks << f[1];
            }
        EXPECT_EQ(marks.join('\n'), c.Marks) << out.toStdString();
        if (c.Variable && !c.Installed) {
            EXPECT_TRUE(out.contains("QTimer")) << out.toStdString();
        }
    }
    qunsetenv(ShownMarkVariable);
    // Unnamed: its class.
    qputenv(ShownMarkVariable, "1");
    QDialog unnamed;
    const QByteArray out = StderrOf(
        [&] {
            ASSERT_TRUE(MarkWhenShown(*qApp, QDialog::staticMetaObject));
            unnamed.show();
        },
        500);
    EXPECT_TRUE(out.contains("shown: QDialog " + pid + ' ')) << out.toStdString();
    qunsetenv(ShownMarkVariable);
}

TEST(FrameSignals, TerminationClosesThroughTheEventLoop) {
    QObject context;
    int closed = 0;
    EndOnTerminationSignals(&context, [&closed] { ++closed; });
    for (int signal : {SIGTERM, SIGHUP}) {
        const int before = closed;
        ASSERT_EQ(std::raise(signal), 0);
        EXPECT_TRUE(WaitFor([&] { return closed == before + 1; })) << signal;
    }
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

// Whatever the caller calls its box, the user sees the program's title on it.
TEST(FrameMessageBoxes, EveryBoxCarriesTheProgramTitle) {
    EXPECT_EQ(MessageBoxTitle(), StartupText::AppTitle);
    for (const QString& caption : {QStringLiteral("terravox"), QStringLiteral("Настройки"), QString()}) {
        SCOPED_TRACE(caption.toStdString());
        QString title;
        QTimer::singleShot(0, [&title] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    title = box->windowTitle();
                    box->button(QMessageBox::Ok)->click();
                }
        });
        TQtUiServices qt;
        qt.MessageBox(nullptr, QStringLiteral("Текст"), caption, TMsgIcon::Information, TMsgButtons::Ok);
        EXPECT_EQ(title, StartupText::AppTitle);
    }
}

// The fonts read beside start-up: the first window made meanwhile measures its texts as it would
// without the read (it waits for the read under way, never works beside it), the read ends with
// the machine's fonts found, and waiting again or letting the object go is harmless.
TEST(FrameFonts, PreloadReadsTheFontsWhileTheFirstWindowIsMade) {
    const QString text = QStringLiteral("Координаты точки 12,345 Xy");
    std::unique_ptr<QLineEdit> edit;
    int during = 0;
    {
        TFontPreload fonts;
        edit = std::make_unique<QLineEdit>(text);
        edit->setFont(QFont(QApplication::font().family(), 11, QFont::Bold));
        during = QFontMetrics(edit->font()).horizontalAdvance(text);
        EXPECT_EQ(fonts.Wait(), !QFontDatabase::families().isEmpty());
        EXPECT_EQ(fonts.Wait(), !QFontDatabase::families().isEmpty());
    }
    EXPECT_GT(during, 0);
    EXPECT_EQ(during, QFontMetrics(edit->font()).horizontalAdvance(text));
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

// Standard icons fetched late are the icons the style gives at once: the same sizes, pictures in
// every mode and state, and painting; the style under them is the one the program had.
TEST(FrameIcons, LazyStandardIconsAreTheStylesOwn) {
    const QString name = QApplication::style()->name();
    std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(InstallLazyStandardIcons(*qApp));
    auto* proxy = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->baseStyle()->name(), name);
    const auto painted = [](const QIcon& Icon, QIcon::Mode Mode) {
        QImage image(40, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        Icon.paint(&p, QRect(3, 2, 30, 20), Qt::AlignCenter, Mode);
        return image;
    };
    QWidget widget;
    for (const QStyle::StandardPixmap pixmap :
         {QStyle::SP_ArrowUp, QStyle::SP_DialogSaveButton, QStyle::SP_FileIcon, QStyle::SP_MessageBoxCritical,
          QStyle::SP_TitleBarMinButton, QStyle::SP_MediaPlay}) {
        SCOPED_TRACE(int(pixmap));
        const QIcon expected = plain->standardIcon(pixmap);
        const QIcon lazy = QApplication::style()->standardIcon(pixmap);
        const QIcon copy = lazy; // a copy asked first answers for both
        EXPECT_EQ(copy.isNull(), expected.isNull());
        EXPECT_EQ(lazy.availableSizes(), expected.availableSizes());
        for (const QSize size : {QSize(16, 16), QSize(20, 20), QSize(64, 64)}) {
            EXPECT_EQ(lazy.actualSize(size), expected.actualSize(size));
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected})
                for (const QIcon::State state : {QIcon::Off, QIcon::On})
                    EXPECT_EQ(lazy.pixmap(size, mode, state).toImage(), expected.pixmap(size, mode, state).toImage());
        }
        EXPECT_EQ(painted(lazy, QIcon::Normal), painted(expected, QIcon::Normal));
        EXPECT_EQ(painted(lazy, QIcon::Disabled), painted(expected, QIcon::Disabled));
        EXPECT_EQ(QApplication::style()->standardIcon(pixmap, nullptr, &widget).pixmap(16).toImage(),
                  plain->standardIcon(pixmap, nullptr, &widget).pixmap(16).toImage());
    }
    QApplication::setStyle(QStyleFactory::create(name));
}

} // namespace
