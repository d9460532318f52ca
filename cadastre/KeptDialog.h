#pragma once
#include <QCoreApplication>
#include <QPointer>

// A dialog shared by every caller: made on its first use and kept between uses, with its place
// and lists; freed as the application quits, while its windows and their helpers are still there.
// Taken down with a window it was lent to, it is made anew on the next use.
template <class TDialog> TDialog& KeptDialog() {
    static QPointer<TDialog> dialog;
    if (!dialog) {
        dialog = new TDialog;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog.data(), [] { delete dialog.data(); });
    }
    return *dialog;
}
