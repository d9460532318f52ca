#pragma once
// Lines between a test and the processes it forks: written whole, read one at a time with a bound
// on the wait, so a side that hangs fails its round instead of the whole run.

#include <QByteArray>

#include <poll.h>
#include <unistd.h>

namespace PipeLines {

inline void WriteAll(int Fd, const QByteArray& Bytes) {
    for (qsizetype at = 0; at < Bytes.size();) {
        const ssize_t n = ::write(Fd, Bytes.constData() + at, size_t(Bytes.size() - at));
        if (n <= 0)
            return;
        at += n;
    }
}

// One line from Fd (without its end), waiting at most a minute; empty when none came.
inline QByteArray ReadLine(int Fd) {
    QByteArray line;
    for (char c;;) {
        pollfd p{Fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0 || ::read(Fd, &c, 1) != 1)
            return line;
        if (c == '\n')
            return line;
        line.append(c);
    }
}

} // namespace PipeLines
