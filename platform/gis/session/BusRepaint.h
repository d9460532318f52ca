#pragma once
// The session's windows while a caller on the bus sends call after call. The caller waits for
// each answer, and an answer leaves only after the repaint its call asked for: a map drawn after
// every statement of a construction made the caller wait for each drawing.

#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisNodeArrays.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// The session as the bus serves it: every call marks the time it came.
class GisBusServedSession final : public IGisApplication,
                                  public IGisCommitRun,
                                  public IGisValueRows,
                                  public IGisReadAhead {
public:
    explicit GisBusServedSession(IGisApplication& session) : FSession(session) {}
    void Do(const QString& statement) override;
    QString Eval(const QString& expression) override;
    void RunCommand(const QString& statements) override;
    void RunMenuCommand(int id) override;
    void SetCallback(IStatusCallback* callback) override;
    // Every call to a companion program passes here first.
    int MBApplicationCount() override;
    IMapBasicApplication* MBApplication(int position) override;
    QString Version() override;
    void CommitRun(const std::vector<QString>& statements, size_t& at) override;
    // Passed on when the session takes rows as values (refused otherwise).
    bool TakesValueRows() override;
    void InsertValues(const QString& table, const QStringList& columns, std::span<const GisGivenValue> values) override;
    // Passed on when the session reads ahead (passed over otherwise).
    void ReadTableAhead(const QString& path) override;
    void DropTablesAhead() override;

    // Whether a call came within the last milliseconds.
    bool ServedWithin(qint64 milliseconds) const { return FLast.isValid() && FLast.elapsed() < milliseconds; }

private:
    void Touch() { FLast.start(); }
    IGisApplication& FSession;
    QElapsedTimer FLast;
};

// Holds a window's repaint while calls come over the bus one after another: it repaints once the
// calls pause for Quiet milliseconds, and after Longest milliseconds of holding meanwhile, so that
// a long run of calls still shows its progress. With a quiet bus it repaints at once.
class GisRepaintHold final : public QObject {
public:
    static constexpr int QuietMs = 10;
    static constexpr int LongestMs = 100;

    GisRepaintHold(QWidget& window, const GisBusServedSession& served, int quietMs = QuietMs,
                   int longestMs = LongestMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& FWindow;
    const GisBusServedSession& FServed;
    const int FQuiet;
    const int FLongest;
    QTimer FTimer;
    QElapsedTimer FHeld;
    bool FReleasing = false;
};
