#pragma once
// The one barrier that lets a test's processes take their step at the same instant: a pipe whose
// read end every side waits on and whose write end only the test writes. A write of one byte per
// side releases them all at once. A forked side uses the read end it inherited; a program started
// anew (TwoPrograms.h) finds its number in the environment, as the read end is inherited across
// exec while the write end is not.

#include "tests/common/PipeLines.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Barrier {

inline const char* const Variable = "TERRAVOX_BARRIER_FD";

class TBarrier {
public:
    TBarrier() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        FRead = fds[0];
        FWrite = fds[1];
        // A side started anew must not hold the write end: the barrier's end is its end of input.
        ::fcntl(FWrite, F_SETFD, FD_CLOEXEC);
    }
    ~TBarrier() {
        if (FRead >= 0)
            ::close(FRead);
        if (FWrite >= 0)
            ::close(FWrite);
    }
    TBarrier(const TBarrier&) = delete;
    TBarrier& operator=(const TBarrier&) = delete;

    bool IsValid() const { return FRead >= 0; }
    // What a forked side waits on.
    int ReadEnd() const { return FRead; }
    // For a program started anew: where it finds the read end it inherits.
    void Export(QProcessEnvironment& Environment) const {
        Environment.insert(QString::fromLatin1(Variable), QString::number(FRead));
    }
    // Lets Sides waiting sides go at one instant.
    void Release(int Sides) { PipeLines::WriteAll(FWrite, QByteArray(Sides, 'g')); }

private:
    int FRead = -1, FWrite = -1;
};

// In a side: waits until the test releases it; false when the barrier is gone (the test ended).
inline bool Wait(int ReadEnd) {
    for (;;) {
        char go = 0;
        const ssize_t n = ::read(ReadEnd, &go, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// In a program started anew: the read end its parent exported; -1 when there is none.
inline int InheritedReadEnd() {
    bool ok = false;
    const int fd = qEnvironmentVariable(Variable).toInt(&ok);
    return ok ? fd : -1;
}

} // namespace Barrier
