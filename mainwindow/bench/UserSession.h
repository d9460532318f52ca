#pragma once
// The program as its user runs it, for the benchmarks of the user's path: a private session bus,
// gis-session with a copy of the demo workspace, terravox started by the session's companion
// program with its test driver, and a monitor of the bus that counts the calls between them.

#include <QByteArray>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <functional>
#include <map>
#include <vector>

namespace BenchSession {

// Wall-clock seconds, as the bus monitor stamps its lines.
double Now();
// Waits until Done() or Ms have passed, checking every millisecond or so.
bool WaitUntil(const std::function<bool()>& Done, int Ms);

// A copy of the demo workspace in Folder/demo, writable (the session may write the editable table);
// the path of its workspace file.
QString CopyDemo(const QString& Folder);

// A session bus of its own for this process and everything it starts.
class TPrivateBus {
public:
    ~TPrivateBus();
    bool Start(QString& Error);
    QByteArray Address;

private:
    QProcess FDaemon;
};

class TUserSession {
public:
    ~TUserSession();
    // IniText is written as the program's settings before it starts.
    bool Start(const TPrivateBus& Bus, const QString& IniText, QString& Error);
    QString Folder() const { return FFolder.path(); }

    // A call to the program's test driver or to the GIS's scenario driver; waits for the reply.
    QDBusMessage Driver(const QString& Method, const QVariantList& Args = {});
    QDBusMessage Scenario(const QString& Method, const QVariantList& Args = {});
    // An expression evaluated by the GIS; empty on a refusal.
    QString Eval(const QString& Expression);
    // The unique bus names of the GIS, of the program and of this process.
    QString GisName, ProgramName, OwnName;

private:
    QTemporaryDir FFolder;
    QProcess FSession;
    qint64 FProgramPid = 0;
};

// What crossed the bus: every method call, as dbus-monitor reports it.
struct TCall {
    double Time = 0;
    QString Sender, Destination, Member;
    QString Argument; // the first text argument, if any
};

class TBusMonitor {
public:
    ~TBusMonitor();
    bool Start(const TPrivateBus& Bus, QString& Error);
    // The calls reported so far (reads what the monitor wrote since the last call).
    const std::vector<TCall>& Calls();

private:
    QProcess FMonitor;
    QByteArray FPending;
    std::vector<TCall> FCalls;
};

// The calls From -> To (either empty: any) between two times, counted by member.
std::map<QString, int> CountCalls(const std::vector<TCall>& Calls, double From, double To,
                                  const QString& Sender, const QString& Destination, const QString& NotSender);

} // namespace BenchSession
