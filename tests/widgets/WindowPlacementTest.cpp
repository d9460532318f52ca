#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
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
