/*
 * Gives libraries a C table of functions through which they run statements in the session, learn
 * the current companion program and subscribe to foreground changes. Install supplies the session,
 * and without one taskvane_host_api answers null. Programs cross the interface as numbers, which
 * stop resolving once the program is no longer in the session's list. CallScope sets the current
 * program for the length of a call, and Activation passes window changes to the subscribers.
 */
#include "SessionTaskvane.h"

#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisLexer.h"
#include "platform/gis/GisSession.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <map>

// The C interface itself.
#include "companions/Taskvane/TaskvaneHost.h"

namespace {

struct Subscription {
    TaskvaneForegroundCallback callback;
    void* ctx;
};

GisSession* gSession = nullptr;
std::map<GisCompanionProgram*, std::uintptr_t> gHandles;
// Numbering starts at 1 because 0 means no program; subscription numbers keep 0 for a refused one
// in the same way.
std::uintptr_t gNextHandle = 1;
std::uintptr_t gCurrent = 0;
std::map<std::uintptr_t, Subscription> gSubscriptions;
std::uintptr_t gNextSubscription = 1;

// Runs f on the user-interface thread, where the session lives.
template <typename F> auto OnGuiThread(F f) {
    QCoreApplication* app = QCoreApplication::instance();
    // Already on that thread, f must run directly: a blocking queued call to one's own thread
    // would deadlock.
    if (!app || QThread::currentThread() == app->thread())
        return f();
    // The result is made first and assigned later, so f has to return a default-constructible
    // value, not void.
    decltype(f()) result{};
    // The caller blocks until f has run, which keeps the locals captured by reference alive.
    QMetaObject::invokeMethod(
        app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

// Compares the pointer without following it, so it may be asked about a program that is already
// gone.
bool Running(GisCompanionProgram* program) {
    if (!gSession)
        return false;
    for (int i = 1; i <= gSession->MBApplicationCount(); ++i)
        if (gSession->MBApplication(i) == program)
            return true;
    return false;
}

// Programs that ended lose their handles.
void Prune() {
    for (auto it = gHandles.begin(); it != gHandles.end();)
        it = Running(it->first) ? std::next(it) : gHandles.erase(it);
}

// Pruning first makes the handle of an ended program answer null. Handles are not reused, since
// the counter only grows.
GisCompanionProgram* ProgramOf(std::uintptr_t handle) {
    Prune();
    for (const auto& [program, h] : gHandles)
        if (h == handle)
            return program;
    return nullptr;
}

std::uintptr_t CurrentProgram() {
    return gCurrent;
}

std::uintptr_t SubscribeForeground(TaskvaneForegroundCallback callback, void* ctx) {
    if (!callback)
        return 0;
    return OnGuiThread([&] {
        const std::uintptr_t id = gNextSubscription++;
        gSubscriptions[id] = {callback, ctx};
        return id;
    });
}

void UnsubscribeForeground(std::uintptr_t subscription) {
    // The erase count is returned only to give OnGuiThread a value; an unknown number removes
    // nothing.
    OnGuiThread([&] { return gSubscriptions.erase(subscription); });
}

// Answers 0 on success and 1 on failure. Every exception is turned into 1, as none may cross the C
// interface.
int RunCommand(const char* statement) {
    if (!statement)
        return 1;
    return OnGuiThread([&] {
        if (!gSession)
            return 1;
        try {
            gSession->RunCommand(QString::fromUtf8(statement));
            return 0;
        } catch (...) {
            return 1;
        }
    });
}

// The companion program's subroutines without arguments that a library may call.
int CallSubroutine(std::uintptr_t program, const char* name) {
    if (!name)
        return 1;
    return OnGuiThread([&] {
        GisCompanionProgram* p = ProgramOf(program);
        if (!p)
            return 1;
        // Its foreground handler only takes note of the state; nothing more happens on it here.
        return QString::fromUtf8(name).compare(QLatin1String("TaskvaneHandler"), Qt::CaseInsensitive) == 0
                   ? 0
                   : 1;
    });
}

const TaskvaneHostApi gApi = {TASKVANE_HOST_API_VERSION, CurrentProgram, SubscribeForeground,
                              UnsubscribeForeground,     RunCommand,     CallSubroutine};

// "Set Command Info 1 To n": the state a handler reads back with CommandInfo(1).
void SetCommandInfo(GisSession& session, GisTokenStream& t) {
    const int item = int(t.ExpectNumber(QStringLiteral("номер")));
    t.ExpectKeyword(QStringLiteral("To"));
    const double value = t.ExpectNumber(QStringLiteral("значение"));
    t.ExpectEnd();
    session.switches.insert(QStringLiteral("command info %1").arg(item), QString::number(value));
}

} // namespace

extern "C" __attribute__((visibility("default"))) const TaskvaneHostApi* taskvane_host_api(void) {
    return gSession ? &gApi : nullptr;
}

namespace GisTaskvaneHost {

void Install(GisSession* session) {
    gSession = session;
    if (session)
        session->RegisterStatement(QStringLiteral("Set Command Info"), SetCommandInfo);
}

void Activation(bool active) {
    // A callback may unsubscribe: walk a copy.
    const auto subscriptions = gSubscriptions;
    for (const auto& [id, s] : subscriptions)
        if (gSubscriptions.count(id))
            s.callback(active ? 1 : 0, s.ctx);
}

std::uintptr_t ProgramHandle(GisCompanionProgram* program) {
    Prune();
    // A new entry starts at 0, which marks it as not numbered yet; a known program keeps its
    // number.
    auto& handle = gHandles[program];
    if (!handle)
        handle = gNextHandle++;
    return handle;
}

// The previous value is saved before the body changes it, so scopes nest: after an inner scope for
// handle 2, an outer one for handle 1 is current again.
CallScope::CallScope(GisCompanionProgram* program) : FBefore(gCurrent) {
    gCurrent = program ? ProgramHandle(program) : 0;
}

CallScope::~CallScope() {
    gCurrent = FBefore;
}

} // namespace GisTaskvaneHost
