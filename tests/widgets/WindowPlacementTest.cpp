#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <gtest/gtest.h>

TEST(WindowPlacement, FitFormToWorkAreaMovesOnlyTheOffAreaCoordinate) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QPoint start;
        QPoint expected;
    } cases[] = {
        {{area.left() - 1, area.top() + 5}, {10, area.top() + 5}},
        {{area.left() + area.width() + 1, area.top() + 5}, {10, area.top() + 5}},
        {{area.left() + 5, area.top() - 1}, {area.left() + 5, 20}},
        {{area.left() + 5, area.top() + area.height() + 1}, {area.left() + 5, 20}},
        {{area.left() + area.width(), area.top() + area.height()},
         {area.left() + area.width(), area.top() + area.height()}},
        {{area.left() - 50, area.top() - 50}, {10, 20}},
    };
    for (const auto& c : cases) {
        QWidget w;
        w.resize(300, 200);
        w.move(c.start);
        FitFormToWorkArea(&w, 10, 20);
        EXPECT_EQ(w.pos(), c.expected) << c.start.x() << "," << c.start.y();
        EXPECT_EQ(w.size(), QSize(300, 200));
    }
}

TEST(WindowPlacement, ThemesInEffectUnlessClassicStyle) {
    const QString previous = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_TRUE(ThemesInEffect());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    EXPECT_FALSE(ThemesInEffect());
    QApplication::setStyle(QStyleFactory::create(previous));
}

// The program's message boxes go above its stay-on-top tool windows.
TEST(WindowPlacement, MessageBoxesStayAboveTheToolWindows) {
    QWidget tool(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    tool.show();
    bool seen = false, onTop = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                seen = true;
                onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                box->done(QMessageBox::Ok);
            }
    });
    TQtUiServices ui;
    qunsetenv("TERRAVOX_UI_ECHO");
    ui.MessageBox(&tool, QStringLiteral("Таблица не найдена."), QString(), TMsgIcon::Error, TMsgButtons::Ok);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(onTop);
}
