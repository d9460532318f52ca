#pragma once
// Call stacks of thrown exceptions, taken at the throw so that a report shows where a
// failure began rather than where it was caught.

#include <QDateTime>
#include <QStringList>

#include <vector>

struct TStackTrace {
    QDateTime Taken;
    std::vector<void*> Frames; // return addresses, innermost first
    bool IsEmpty() const { return Frames.empty(); }
};

// The stack recorded in this thread when Object (the thrown object's address) was thrown;
// when Object is null or unknown, the latest throw of this thread. Empty when none.
TStackTrace ThrowStackFor(const void* Object);

// The stack of the calling point, without this function's own frame.
TStackTrace CurrentStack();

// One line per frame: address, module and the demangled symbol with its offset when the
// module exports it.
QStringList FormatStack(const TStackTrace& Stack);

// A type name as written in C++ source.
QString DemangledName(const char* MangledName);
