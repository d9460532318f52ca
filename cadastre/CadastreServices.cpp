/*
 * Turns an invalid-input exception into an error balloon beside the control it names. The message
 * is first normalized to end in a full stop, then offered to the UI services, and the
 * application's shared balloon is used only when they decline it. That balloon keeps a copy of the
 * exception it shows, which is how a repeat of the same error is recognized.
 */
#include "CadastreServices.h"

#include "widgets/BalloonHint.h"
#include "widgets/UiServices.h"

#include <QStackedWidget>
#include <QTabWidget>

namespace {

constexpr int BalloonTime = 10000;

} // namespace

QString NormalizedControlMessage(const QString& Message) {
    if (Message.isEmpty())
        return Message;
    // Trailing blanks are dropped only when a full stop is added: "Bad  " becomes "Bad.", "Bad.  "
    // is returned unchanged, and blanks alone become ".".
    qsizetype end = Message.size();
    while (end > 0 && Message.at(end - 1) == QLatin1Char(' '))
        --end;
    if (end > 0 && Message.at(end - 1) == QLatin1Char('.'))
        return Message;
    return Message.left(end) + QLatin1Char('.');
}

QString ControlExceptionText(const EControlException& E, bool AShowDetails) {
    QString text = NormalizedControlMessage(E.Message());
    if (AShowDetails && !E.Details.trimmed().isEmpty())
        text += QLatin1Char('\n') + E.Details;
    return text;
}

bool RevealControl(QWidget* Control) {
    if (!Control)
        return false;
    // The search starts at the control itself and stops at the nearest revealable page, even when
    // that page is already visible.
    for (QWidget* w = Control; w; w = w->parentWidget()) {
        if (auto* page = dynamic_cast<IRevealablePage*>(w)) {
            if (!w->isVisible())
                page->RevealPage();
            break;
        }
    }
    // Tab sheets and notebook pages from the inside out.
    QWidget* child = Control;
    for (QWidget* w = Control->parentWidget(); w; child = w, w = w->parentWidget()) {
        // A QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the
        // stack's parent; a stack without one is not switched.
        if (auto* stack = qobject_cast<QStackedWidget*>(w)) {
            if (stack->indexOf(child) >= 0) {
                if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
                    const int i = tabs->indexOf(child);
                    if (i >= 0 && tabs->isTabVisible(i))
                        tabs->setCurrentIndex(i);
                }
            }
        }
    }
    return Control->isVisible();
}

void EControlException::ShowAtControl(const EControlException& E, bool AShowDetails) {
    const QString message = NormalizedControlMessage(E.Message());
    if (!E.Control)
        return;
    if (UiServices().TakeErrorBalloon(E.Control, ControlExceptionText(E, AShowDetails))) {
        RevealControl(E.Control);
        return;
    }
    TVxBalloonHint* balloon = AppBalloonHint();
    if (balloon->BalloonActive()) {
        if (const auto* shown = dynamic_cast<const EControlException*>(balloon->ExceptionMessage.get())) {
            // The stored message is already normalized, so it must be compared with the normalized
            // text, not with E.Message().
            if (shown->Control == E.Control && shown->Details == E.Details && shown->Message() == message) {
                balloon->SetPendingVisibleTime(BalloonTime);
                return;
            }
        }
    }
    balloon->CloseBalloon(false);
    balloon->SetOptions(balloon->Options() | boCustomAnimation);
    balloon->CustomAnimationTime = 200;
    const bool visible = RevealControl(E.Control);
    if (!visible || !AShowDetails)
        return;
    EControlException copy(E.Control, message, E.Details);
    // The constructor took the name from the control's objectName; the name the exception carried
    // replaces it.
    copy.ControlName = E.ControlName;
    balloon->ExceptionMessage = std::make_unique<EControlException>(copy);
    const TVxBalloonOptions options = E.Details.trimmed().isEmpty()
                                          ? TVxBalloonOptions(boExceptionMessage | boNoAdditionalLabel)
                                          : TVxBalloonOptions(boExceptionMessage);
    balloon->ShowBalloonAt(E.Control, message, ikError, options, E.Details, BalloonTime);
}
