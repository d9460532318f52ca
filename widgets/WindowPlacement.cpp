#include "WindowPlacement.h"

#include <QAbstractItemView>
#include <QAction>
#include <QEvent>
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

QRect PrimaryWorkArea() {
    return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                            : QRect(0, 0, 1024, 768);
}

int TopLevelWindowLeft(const QString& Name, int Default) {
    int left = Default;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == Name)
            left = w->x();
    return left;
}

void SetActionToolTip(const QString& ActionName, const QString& Hint) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = w->findChild<QAction*>(ActionName))
            a->setToolTip(Hint);
}

void KeepAboveToolWindows(QWidget* Dialog) {
    if (Dialog)
        Dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

namespace {

class TFocusOnClick final : public QObject {
public:
    TFocusOnClick(QAbstractItemView* View) : QObject(View), FView(View) {}

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonPress) {
            QWidget* window = FView->window();
            if (!window->isActiveWindow()) {
                window->raise();
                window->activateWindow();
            }
            if (!FView->hasFocus())
                FView->setFocus(Qt::MouseFocusReason);
        }
        return false;
    }

private:
    QAbstractItemView* FView;
};

} // namespace

void TakeFocusOnClick(QAbstractItemView* View) {
    if (View && View->viewport())
        View->viewport()->installEventFilter(new TFocusOnClick(View));
}
