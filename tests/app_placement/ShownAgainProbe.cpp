// A window of the program's kind on the display it is given: placed before its first show, moved
// by the program once framed, then by the user through the window manager, hidden, and shown
// again: at once ("at-once"), or once Qt has heard where the window manager left the unmapped
// window. Prints "shown <window id>" when shown again and stays until it is ended. Arguments:
// "window" or "dialog", then "at-once" or "heard".

#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Runs the event loop until Done, or at most Ms.
bool SpinUntil(const std::function<bool()>& Done, int Ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < Ms) {
        QApplication::processEvents();
        if (Done())
            return true;
        QThread::msleep(5);
    }
    return Done();
}

// Until the window stays where it is for a while (every move the window manager makes heard).
void Settle(const QWidget* W) {
    for (int i = 0; i < 30; ++i) {
        const QPoint before = W->geometry().topLeft();
        SpinUntil([] { return false; }, 300);
        if (W->geometry().topLeft() == before)
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallWindowRules();
    const bool dialog = argc > 1 && QByteArray(argv[1]) == "dialog";
    const bool atOnce = argc > 2 && QByteArray(argv[2]) == "at-once";
    QWidget owner;
    owner.resize(200, 100);
    PlaceWindow(&owner, 10, 10);
    owner.show();
    std::unique_ptr<QWidget> form(dialog ? static_cast<QWidget*>(new QDialog(&owner)) : new QWidget);
    form->setWindowTitle(QStringLiteral("probe"));
    form->resize(240, 120);
    PlaceWindow(form.get(), 60, 60);
    form->show();
    const auto framed = [&] {
        return form->windowHandle()->isExposed() && !form->windowHandle()->frameMargins().isNull();
    };
    if (!SpinUntil(framed, 20000))
        return 2;
    Settle(form.get());
    // The program moves the framed window (as the keeping on the screen does).
    PlaceWindow(form.get(), 100, 90);
    Settle(form.get());
    // The user moves it.
    const QPoint client = form->geometry().topLeft();
    QProcess::execute(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-r"),
                                                 QString::number(form->winId()), QStringLiteral("-e"),
                                                 QStringLiteral("1,320,160,-1,-1")});
    SpinUntil([&] { return form->geometry().topLeft() != client; }, 20000);
    Settle(form.get());
    const QPoint shown = form->geometry().topLeft();
    form->hide();
    if (!atOnce)
        SpinUntil([&] { return form->geometry().topLeft() != shown; }, 2000);
    form->show();
    std::printf("shown %llu\n", static_cast<unsigned long long>(form->winId()));
    std::fflush(stdout);
    return app.exec();
}
