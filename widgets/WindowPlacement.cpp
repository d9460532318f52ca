#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

void FitFormToWorkArea(QWidget* Form, int DefaultLeft, int DefaultTop) {
    if (!Form)
        return;
    QScreen* screen = Form->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    int left = Form->x();
    int top = Form->y();
    if (left < area.left() || left > area.left() + area.width())
        left = DefaultLeft;
    if (top < area.top() || top > area.top() + area.height())
        top = DefaultTop;
    if (left != Form->x() || top != Form->y())
        Form->move(left, top);
}

bool ThemesInEffect() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QStyle* style = QApplication::style();
    return style && style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0;
}
