#pragma once
// The GIS application of another process, found on the session bus and reached over its private
// connection when it has one (else over the bus itself). Nothing is cached, so each Do, Eval, verb
// and global crosses to the GIS. A call blocks until the GIS answers, except
// while the caller defers (BeginDeferred): then statements, globals set and posted verbs are
// gathered several to a message and sent on without waiting, and the next call that reads a
// value (or Flush, EndDeferred) waits for them first.
// A call that waits longer than a moment lets this thread's windows repaint meanwhile (in a GUI
// application's own thread): paint and expose events go on, user input and timers wait until the
// answer, and the program's handlers wait at GisWaitGate. A handler that calls the GIS from such a
// turn all the same is refused (EGisRefused), so that nothing comes between a call and its answer
// or into a step under way.
// A refusal by the GIS raises EGisRefused with its text (a deferred one also names the statement
// refused; what followed it in the step is not carried out); a GIS or companion program that is not
// there any more (the process ended, the program ended) raises EGisGone.

#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/GisPointRows.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <vector>

struct DBusConnection;
struct DBusError;
struct DBusMessage;
struct DBusPendingCall;
class GisBusProgram;
class GisBusCallbackObject;
class QThread;

class GisBusProxy final : public IGisApplication,
                          public IGisDeferring,
                          public IGisEvalReading,
                          public IGisValueRows,
                          public IGisReadAhead {
public:
    // Binds to the process that owns the name now; null when the name has no owner. Later calls go
    // to that process, even if another one takes the name after it ends. The status-bar receiver
    // is exported on `exports`, which needs this process's Qt event loop.
    static std::unique_ptr<GisBusProxy> Bind(const QString& busName);
    static std::unique_ptr<GisBusProxy> Bind(const QString& busName, const QDBusConnection& exports);
    // The calls go on the owner's private connection when it has one (GisPeerLink.h), else on the
    // session bus; privateConnection false keeps them on the session bus.
    static std::unique_ptr<GisBusProxy> Bind(const QString& busName, const QDBusConnection& exports,
                                             bool privateConnection);
    // When the private connection is asked for: at the bind, or at the first call. The owner answers
    // only once its event loop runs; asked at the first call, a program that binds while the GIS
    // still starts does its own work meanwhile. Either way the calls go to the owner found now.
    enum class PeerConnect { AtBind, AtFirstCall };
    static std::unique_ptr<GisBusProxy> Bind(const QString& busName, const QDBusConnection& exports,
                                             bool privateConnection, PeerConnect when);
    ~GisBusProxy() override;
    GisBusProxy(const GisBusProxy&) = delete;
    GisBusProxy& operator=(const GisBusProxy&) = delete;

    void Do(const QString& statement) override;
    QString Eval(const QString& expression) override;
    std::vector<TGisAnswer> EvalMany(const std::vector<QString>& expressions) override;
    void RunCommand(const QString& statements) override;
    void RunMenuCommand(int id) override;
    // Exports a receiver and hands its address to the GIS; the callback's SetStatusText then runs
    // in this process's event loop. nullptr removes it.
    void SetCallback(IStatusCallback* callback) override;
    int MBApplicationCount() override;
    // The program at that position now (asked over the bus), or nullptr. The object stays owned
    // by the proxy and keeps addressing the position.
    IMapBasicApplication* MBApplication(int position) override;
    QString Version() override;
    // Rows as values go on the private connection only (the session bus carries texts); deferred
    // as a statement is.
    bool TakesValueRows() override;
    void InsertValues(const QString& table, const QStringList& columns, std::span<const GisGivenValue> values) override;
    // On the private connection only (passed over on the session bus), deferred as a statement is.
    void ReadTableAhead(const QString& path) override;
    void DropTablesAhead() override;
    void BeginDeferred() override;
    void EndDeferred() override;
    void Flush() override;

    // What crossed the bus so far: messages sent, the statements, globals and verbs they
    // carried, the waits for an answer with the time spent in them, and the turns the windows got
    // to repaint during the waits.
    struct TStats {
        qint64 Messages = 0;
        qint64 Items = 0;
        qint64 Waits = 0;
        qint64 WaitNs = 0;
        qint64 Pumps = 0;
    };
    const TStats& Stats() const { return FStats; }

    // With TERRAVOX_GIS_CALLS=1 in the environment every message sent is written to stderr as
    // "gis-call: PID SECONDS MEMBER ITEMS KIND WHAT" (KIND: "wait" for a call waited for alone,
    // "together" for reads sent together, "batch" for deferred items sent on without waiting), so
    // that a bench can count and list the calls on the private connection, which no bus monitor
    // sees. Off unless asked for.
    static bool CallLogOn();

    // Whether the calls go on the GIS's private connection rather than the session bus (bound with
    // PeerConnect::AtFirstCall: false until the first call made it).
    bool Private() const { return FPeer; }

    // The name bound by, and the unique name of its owner at that moment.
    QString BusName() const { return FBusName; }
    QString Owner() const { return FOwner; }

    // Whether a long wait lets the windows repaint (off unless asked for). The program's own
    // handlers that a turn hands on (window messages, bus calls into it) wait at GisWaitGate.
    void SetRepaintWhileWaiting(bool on) { FRepaint = on; }

    // How long a call waits for the GIS (milliseconds); a statement over a large table may be slow.
    void SetCallTimeout(int milliseconds) { FTimeout = milliseconds; }

private:
    friend class GisBusProgram;
    class Call;
    class Batch;
    enum class Item {
        Do = 0,
        SetGlobal = 1,
        Verb = 2,
        Nodes = 3,
        Point = 4,
        Values = 5,
        Columns = 6,
        PointRow = 7,
        ReadAhead = 9
    };
    // A deferred item as a refusal names it (What): the statement, "name=value", the verb; a point
    // row as its insert, or as its point object when that was refused (PointHalf). The name is
    // made only then.
    struct Deferred {
        Item Kind;
        QString A, B;
        QString What(bool PointHalf = false) const {
            if (Kind == Item::Point || (Kind == Item::PointRow && PointHalf))
                return QStringLiteral("SetPointObject(") + A + QLatin1Char(')');
            if (Kind == Item::Values || Kind == Item::PointRow || Kind == Item::Columns)
                return QStringLiteral("Insert Into ") + A + QStringLiteral(" (") + B + QStringLiteral(") Values (…)");
            return Kind == Item::SetGlobal ? A + QLatin1Char('=') + B : A;
        }
    };
    struct Sent {
        DBusPendingCall* Pending;
        std::vector<Deferred> What;
        // Out to the GIS before it went, as far as this end knows.
        bool Delivered;
    };

    GisBusProxy(DBusConnection* calls, bool peer, const QDBusConnection& exports, QString busName,
                QString owner);
    // Makes the private connection asked for at the first call, once; whether the calls go on it.
    bool Connected();
    // Sends a call and waits; returns the reply or raises EGisRefused / EGisGone.
    std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> Send(Call& call);
    QString SendForText(Call& call);
    // A reply's text ("s" on the session bus, "ay" on the private connection), with the int before
    // it when index is given.
    bool ReadText(DBusMessage* reply, qint32* index, QString& text) const;
    // An error's text, the GIS's going away told as the session bus tells it.
    QString ErrorText(const DBusError& error, bool delivered) const;
    // Sends the calls (each answered by a text) without waiting between them, then takes their
    // answers in order; a refusal becomes its answer, a GIS that is gone raises EGisGone.
    std::vector<TGisAnswer> SendTogether(std::vector<Call>& calls);
    // Adds one deferred item to the message being gathered; full messages go out at once.
    void Defer(Item kind, int position, const QString& a, const QString& b);
    // Adds items through Add to the run being gathered, or as a run of their own (sent at once).
    template <class Add> void DeferAlone(Add&& add) {
        if (FDeferDepth > 0)
            return add();
        BeginDeferred();
        try {
            add();
        } catch (...) {
            --FDeferDepth;
            throw;
        }
        EndDeferred();
    }
    // A read ahead of that file, or no file: what was read ahead dropped.
    void DeferReadAhead(const QString& path);
    // A section's nodes as numbers (private connection only), in items of a few thousand nodes.
    void DeferNodes(int position, int section, int first, const double* xy, size_t count);
    // A row's point object at numbers (private connection only).
    void DeferPoint(int position, const QString& table, int row, double x, double y);
    void DeferValues(const QString& table, const QStringList& columns, std::span<const GisGivenValue> values);
    // A point's row and its point object (private connection only), the columns named once a message.
    void DeferPointRow(int position, const QString& table, const QStringList& columns,
                       std::span<const GisGivenValue> values, int row, double x, double y);
    void SendBatch();
    // Waits for the oldest message in flight; raises its refusal.
    void WaitOldest();
    // Waits for the answer to a call sent, within the call timeout; null with the error set when
    // none came. Lets the windows repaint meanwhile.
    std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> Await(DBusPendingCall* pending, DBusError& error);
    // The same within a deadline; the windows' first turn comes kQuietMs after FBusy started.
    std::unique_ptr<DBusMessage, void (*)(DBusMessage*)> Await(DBusPendingCall* pending, DBusError& error,
                                                               const QDeadlineTimer& deadline);
    // The call timeout from now.
    QDeadlineTimer CallDeadline() const;
    void RefuseWhileWaiting(const QString& what) const;
    // Lets this thread's windows repaint once, without user input or timers.
    void Pump();
    void DropInFlight();
    // One line of the call log, when it is on.
    void LogCall(const char* member, qsizetype items, const char* kind, const QString& what) const;

    // Calls go out on a connection of their own, without Qt's bus thread between the caller and
    // the socket: a round trip costs a fraction of what it does through QtDBus.
    DBusConnection* FCalls;
    // FCalls is the GIS's private connection, not the session bus.
    bool FPeer = false;
    // The private connection is still to be asked for, at the first call.
    bool FPeerLater = false;
    QDBusConnection FExports;
    QString FBusName;
    QString FOwner;
    int FTimeout = 5 * 60 * 1000;
    std::map<int, std::unique_ptr<GisBusProgram>> FPrograms;
    std::unique_ptr<GisBusCallbackObject> FCallbackObject;
    int FDeferDepth = 0;
    // A refusal makes the GIS skip the rest of the messages of its round; the next round starts
    // with a new number.
    quint32 FRound = 1;
    std::unique_ptr<Batch> FBatch;
    std::deque<Sent> FInFlight;
    // Columns joined for a refusal's text, for the list met last.
    const QString& ColumnNames(const QStringList& columns);
    QStringList FNamedColumns;
    QString FColumnNames;
    // The emptied list of a batch answered, kept with its room for the next.
    std::vector<Deferred> FSpareWhat;
    TStats FStats;
    // The thread whose windows repaint during a wait, or null; the time since the wait began or the
    // windows last repainted; true while they repaint.
    QThread* FPumpThread = nullptr;
    bool FRepaint = false;
    QElapsedTimer FBusy;
    bool FPumping = false;
};
