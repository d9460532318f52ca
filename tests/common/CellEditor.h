// A grid's open cell editor typed into as the user does and closed with Enter.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

// Answers what the editor held before Enter (it cuts at its column's width).
inline QString TypeAndEnter(QLineEdit* Editor, const QString& Text) {
    Editor->setText(Text);
    emit Editor->textEdited(Editor->text());
    const QString held = Editor->text();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(Editor, &enter);
    // The view closes the editor from the event loop, as it does for the user's Enter.
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return held;
}
