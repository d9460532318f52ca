// Whether the readers of a user's coordinate files and theodolite journals refuse a file too large
// for them before reading it: each FILE given is read by the program's own reader, timed, with
// the memory the read cost over what the process held before it and the reader's words.
//
//   reader-limit-bench [--coords FILE] [--journal FILE]
//
// A large sparse file (`truncate -s 2G F`) stands for a wrong file chosen by mistake.

#include "ProcessMemory.h"
#include "coords/CoordFiles.h"
#include "coords/Theodolite.h"
#include "core/Errors.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <functional>

namespace {
using bench::ResetPeak;
using bench::StatusKb;

// One read: seconds, the peak over the baseline, and what the reader said.
bool Measure(const char* Reader, const QString& File, const std::function<qint64()>& Read) {
    ResetPeak();
    const long base = StatusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    QString said;
    qint64 got = -1;
    try {
        got = Read();
    } catch (const ETerravox& e) {
        said = e.Message();
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    const long peak = StatusKb("VmHWM:") - base;
    std::printf("%-8s %10.1f MB  %s in %.4f s, peak %.1f MB over the process's %.1f MB\n", Reader,
                QFileInfo(File).size() / 1048576.0, got >= 0 ? "read" : "refused", seconds, peak / 1024.0,
                base / 1024.0);
    if (!said.isEmpty())
        std::printf("         %s\n", qPrintable(said));
    return got < 0;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || args.size() % 2 != 0) {
        std::printf("usage: reader-limit-bench [--coords FILE] [--journal FILE]\n");
        return 2;
    }
    bool refusedAll = true;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString file = args.at(i + 1);
        if (args.at(i) == QLatin1String("--coords"))
            refusedAll = Measure("coords", file, [&] { return qint64(ReadCoordFile(file).size()); }) && refusedAll;
        else if (args.at(i) == QLatin1String("--journal"))
            refusedAll = Measure("journal", file, [&] { return qint64(ReadJournalFile(file).size()); }) && refusedAll;
        else {
            std::printf("unknown option %s\n", qPrintable(args.at(i)));
            return 2;
        }
    }
    // 1: a file was read whole rather than refused.
    return refusedAll ? 0 : 1;
}
