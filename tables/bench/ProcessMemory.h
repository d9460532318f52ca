#pragma once
// What a bench reads of a process's memory: lines of /proc/PID/status, and its high-water mark set
// back so that the peak read after a step is that step's.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <malloc.h>

namespace bench {

// A line of /proc/PID/status in kB (this process's by default), 0 when there is none.
inline long StatusKb(const char* Key, qint64 Pid = 0) {
    QFile f(Pid ? QStringLiteral("/proc/%1/status").arg(Pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(Key))
            return line.mid(int(qstrlen(Key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The high-water mark of this process set back to what it holds now, the heap it no longer uses
// given back first.
inline void ResetPeak() {
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace bench
