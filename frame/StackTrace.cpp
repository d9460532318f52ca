#include "StackTrace.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>

namespace {

constexpr int MaxFrames = 64;
constexpr int KeptThrows = 8;

// Plain data only: the records live in thread-local storage and are written from inside
// the runtime's throw, where nothing may allocate or throw.
struct TThrowRecord {
    const void* Object;
    long long TakenMs;
    int Count;
    void* Frames[MaxFrames];
};

thread_local TThrowRecord GThrows[KeptThrows];
thread_local unsigned GNextThrow = 0;

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Not inlined: its return address marks the hook's frame, and the stack kept starts after it
// (a sanitizer's wrapper of backtrace may add frames of its own before).
__attribute__((noinline)) void RecordThrow(const void* Object) {
    constexpr int Extra = 4;
    void* frames[MaxFrames + Extra];
    const int count = backtrace(frames, MaxFrames + Extra);
    int first = 0;
    for (int i = 0; i < count && i < Extra; ++i)
        if (frames[i] == __builtin_return_address(0))
            first = i + 1;
    TThrowRecord& record = GThrows[GNextThrow % KeptThrows];
    record.Object = Object;
    record.TakenMs = NowMs();
    record.Count = std::min(count - first, MaxFrames);
    for (int i = 0; i < record.Count; ++i)
        record.Frames[i] = frames[first + i];
    ++GNextThrow;
}

TStackTrace ToTrace(const TThrowRecord& Record) {
    TStackTrace trace;
    trace.Taken = QDateTime::fromMSecsSinceEpoch(Record.TakenMs);
    trace.Frames.assign(Record.Frames, Record.Frames + Record.Count);
    return trace;
}

using TCxaThrow = void (*)(void*, void*, void (*)(void*));

TCxaThrow LookUpRealThrow() {
    return reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
}

// What the first throw needs is taken as the program starts: dlsym, and the unwinder's helper
// library that backtrace loads on its first call, both wait for the dynamic loader's lock, which a
// library being loaded on another thread holds until its initialisers are done. A throw must not
// wait for that, nor load anything under memory pressure.
std::atomic<TCxaThrow> GRealThrow{nullptr};

__attribute__((constructor)) void PrepareFirstThrow() {
    void* frame[1];
    backtrace(frame, 1);
    GRealThrow.store(LookUpRealThrow(), std::memory_order_relaxed);
}

TCxaThrow RealThrow() {
    TCxaThrow real = GRealThrow.load(std::memory_order_relaxed);
    if (!real) { // a throw from an initialiser that ran before ours
        real = LookUpRealThrow();
        GRealThrow.store(real, std::memory_order_relaxed);
    }
    return real;
}

} // namespace

namespace __cxxabiv1 {
extern "C" char* __cxa_demangle(const char* Mangled, char* Buffer, size_t* Length, int* Status);
}

// Every throw of the program passes here: the runtime's own throw is called after the
// stack has been recorded. A hook rather than a capture in the exception types, so that
// exceptions of the standard library and of Qt carry their stacks as well.
// The type is declared as the compiler declares it implicitly; <cxxabi.h> stays out of this file.
extern "C" void __cxa_throw(void* Object, void* Type, void (*Destructor)(void*)) {
    RecordThrow(Object);
    RealThrow()(Object, Type, Destructor);
    std::abort(); // the runtime's throw does not return
}

TStackTrace ThrowStackFor(const void* Object) {
    if (GNextThrow == 0)
        return {};
    const unsigned kept = GNextThrow < KeptThrows ? GNextThrow : KeptThrows;
    if (Object)
        for (unsigned i = 1; i <= kept; ++i) {
            const TThrowRecord& record = GThrows[(GNextThrow - i) % KeptThrows];
            if (record.Object == Object)
                return ToTrace(record);
        }
    return ToTrace(GThrows[(GNextThrow - 1) % KeptThrows]);
}

TStackTrace CurrentStack() {
    void* frames[MaxFrames + 1];
    const int count = backtrace(frames, MaxFrames + 1);
    TStackTrace trace;
    trace.Taken = QDateTime::currentDateTime();
    if (count > 1)
        trace.Frames.assign(frames + 1, frames + count);
    return trace;
}

QString DemangledName(const char* MangledName) {
    if (!MangledName)
        return {};
    int status = 0;
    char* plain = __cxxabiv1::__cxa_demangle(MangledName, nullptr, nullptr, &status);
    const QString result = QString::fromLatin1(status == 0 && plain ? plain : MangledName);
    std::free(plain);
    return result;
}

QStringList FormatStack(const TStackTrace& Stack) {
    QStringList lines;
    for (void* frame : Stack.Frames) {
        const auto address = reinterpret_cast<quintptr>(frame);
        QString line = QStringLiteral("[%1]").arg(address, 16, 16, QLatin1Char('0'));
        Dl_info info{};
        // A return address points after the call; one byte back stays inside the caller.
        if (dladdr(reinterpret_cast<void*>(address - 1), &info) && info.dli_fname) {
            const auto base = reinterpret_cast<quintptr>(info.dli_fbase);
            line += QStringLiteral(" %1 +0x%2")
                        .arg(QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName())
                        .arg(address - base, 0, 16);
            if (info.dli_sname)
                line += QStringLiteral(" %1 +0x%2")
                            .arg(DemangledName(info.dli_sname))
                            .arg(address - reinterpret_cast<quintptr>(info.dli_saddr), 0, 16);
        }
        lines << line;
    }
    return lines;
}
