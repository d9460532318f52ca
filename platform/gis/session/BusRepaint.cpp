/*
 * Passes bus calls on to the wrapped session, stamping their arrival time, and uses that stamp to
 * put off a window's repaints. GisRepaintHold filters the window's UpdateRequest events: while
 * calls keep coming it swallows them and runs a timer, and the timer finally posts one request
 * that the filter lets through.
 */
#include "BusRepaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

void GisBusServedSession::Do(const QString& statement) {
    // The stamp comes before the call, so it marks arrival, and a statement that throws counts
    // too.
    Touch();
    FSession.Do(statement);
}

// Asks without Touch, so the question alone does not hold back a repaint.
bool GisBusServedSession::TakesValueRows() {
    auto* rows = dynamic_cast<IGisValueRows*>(&FSession);
    return rows && rows->TakesValueRows();
}

void GisBusServedSession::InsertValues(const QString& table, const QStringList& columns,
                                       std::span<const GisGivenValue> values) {
    Touch();
    auto* rows = dynamic_cast<IGisValueRows*>(&FSession);
    if (!rows)
        throw EGisRefused(QStringLiteral("ГИС не принимает значения записей числами."));
    rows->InsertValues(table, columns, values);
}

void GisBusServedSession::ReadTableAhead(const QString& path) {
    Touch();
    GisReadTableAhead(FSession, path);
}

void GisBusServedSession::DropTablesAhead() {
    Touch();
    GisDropTablesAhead(FSession);
}

QString GisBusServedSession::Eval(const QString& expression) {
    Touch();
    return FSession.Eval(expression);
}

void GisBusServedSession::RunCommand(const QString& statements) {
    Touch();
    FSession.RunCommand(statements);
}

void GisBusServedSession::RunMenuCommand(int id) {
    Touch();
    FSession.RunMenuCommand(id);
}

void GisBusServedSession::SetCallback(IStatusCallback* callback) {
    Touch();
    FSession.SetCallback(callback);
}

int GisBusServedSession::MBApplicationCount() {
    Touch();
    return FSession.MBApplicationCount();
}

IMapBasicApplication* GisBusServedSession::MBApplication(int position) {
    Touch();
    return FSession.MBApplication(position);
}

QString GisBusServedSession::Version() {
    Touch();
    return FSession.Version();
}

void GisBusServedSession::CommitRun(const std::vector<QString>& statements, size_t& at) {
    Touch();
    GisCommitRun(FSession, statements, at);
}

GisRepaintHold::GisRepaintHold(QWidget& window, const GisBusServedSession& served, int quietMs, int longestMs)
    : FWindow(window), FServed(served), FQuiet(quietMs), FLongest(longestMs) {
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        // With 10 and 100 ms and a call every 5 ms, the timer rearms at about 10, 20, 30 ms and so
        // on, and releases once 100 ms have passed since the first held repaint.
        if (FServed.ServedWithin(FQuiet) && FHeld.elapsed() < FLongest) {
            FTimer.start(FQuiet);
            return;
        }
        // The window's own request was held back: it asks for no other until this one is served.
        FReleasing = true;
        QCoreApplication::postEvent(&FWindow, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
    FWindow.installEventFilter(this);
}

bool GisRepaintHold::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &FWindow || event->type() != QEvent::UpdateRequest)
        return false;
    if (FTimer.isActive())
        return true; // the held repaint comes later and draws this one too
    // FReleasing lets the posted request through even if another call has just come; otherwise it
    // would be held again. Invalidating FHeld makes the next hold count from its own start.
    if (FReleasing || !FServed.ServedWithin(FQuiet) || (FHeld.isValid() && FHeld.elapsed() >= FLongest)) {
        FReleasing = false;
        FHeld.invalidate();
        return false;
    }
    // Started only on the first held request of a series, so the longest wait is not extended by
    // later ones.
    if (!FHeld.isValid())
        FHeld.start();
    FTimer.start(FQuiet);
    return true;
}
