#pragma once
// While a call waits for the GIS, the windows get turns to repaint (GisBusProxy), and such a turn
// also hands on what was posted to the event loop: a window message, a call into the program over
// the bus. A handler that may call the GIS passes through this gate: it runs at once when no call
// waits, and otherwise after the wait, once the event loop has the thread again, behind
// everything that came before it. Only the GUI thread uses it.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <deque>
#include <functional>

class GisWaitGate {
public:
    // A call waits for the GIS and the windows have their turn now.
    static bool Waiting() { return Depth > 0; }

    // A handler that came now has to wait: a call waits, or handlers held back earlier have not
    // all run yet (they keep their order).
    static bool Holds() { return Depth > 0 || !Held.empty(); }

    // Runs Work now, or holds it back while Holds().
    static void Run(std::function<void()> Work) {
        if (!Holds()) {
            Work();
            return;
        }
        Held.push_back(std::move(Work));
        if (Depth == 0)
            Post();
    }

    // Around a turn of the windows while a call waits (GisBusProxy). Turns may nest through two
    // channels; what was held back goes on after the outermost.
    static void BeginWait() { ++Depth; }
    static void EndWait() {
        if (--Depth == 0 && !Held.empty())
            Post();
    }

private:
    // One handler per event, so that one that fails (its exception goes to the event loop's
    // report) leaves the next one posted, and each sees the windows as the one before left them.
    class Runner final : public QObject {
    protected:
        bool event(QEvent* Event) override {
            if (Event->type() != EventType())
                return QObject::event(Event);
            Pending = nullptr;
            // Delivered during a call's wait: the wait's end posts it again.
            if (Depth > 0 || Held.empty())
                return true;
            std::function<void()> work = std::move(Held.front());
            Held.pop_front();
            if (!Held.empty())
                Post();
            work();
            return true;
        }
    };

    static QEvent::Type EventType() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    // The turn posted and not yet delivered; an application that ends drops it undelivered.
    struct Turn final : QEvent {
        Turn() : QEvent(EventType()) {}
        ~Turn() override {
            if (Pending == this)
                Pending = nullptr;
        }
    };

    static void Post() {
        if (Pending || !QCoreApplication::instance())
            return;
        static Runner runner;
        Pending = new Turn;
        QCoreApplication::postEvent(&runner, Pending);
    }

    static inline int Depth = 0;
    static inline QEvent* Pending = nullptr;
    static inline std::deque<std::function<void()>> Held;
};
