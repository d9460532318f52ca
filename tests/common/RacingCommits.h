#pragma once
// A process of the test's own that commits a table once a round, each round at the instant the test
// releases it (after a pause of its own), and tells the test when each commit ended: for a test that
// reads the same table at the same instant and checks that it never takes what such a commit
// replaced once that commit had ended.

#include "tests/common/Barrier.h"
#include "tests/common/LeanFork.h"
#include "tests/common/PipeLines.h"

#include <QByteArray>
#include <chrono>
#include <ctime>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace RacingCommits {

// The monotonic clock in nanoseconds, the same on both sides.
inline qint64 Now() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

class TWriter {
public:
    // Begin runs in the writer's process and gives what commits round r (from 1); the writer then
    // waits for each round, pauses r * 7 % 23 ms and commits.
    TWriter(int Rounds, const std::function<std::function<void(int)>()>& Begin) {
        int answers[2];
        if (!FBarrier.IsValid() || ::pipe(answers) != 0)
            return;
        FPid = LeanFork();
        if (FPid == 0) {
            ::close(answers[0]);
            std::function<void(int)> commit;
            try {
                commit = Begin();
            } catch (...) {
                ::_exit(1);
            }
            for (int round = 1; round <= Rounds && Barrier::Wait(FBarrier.ReadEnd()); ++round) {
                std::this_thread::sleep_for(std::chrono::milliseconds(round * 7 % 23));
                qint64 ended = -1;
                try {
                    commit(round);
                    ended = Now();
                } catch (...) {
                }
                PipeLines::WriteAll(answers[1], QByteArray::number(ended) + '\n');
            }
            ::_exit(0);
        }
        ::close(answers[1]);
        FAnswers = answers[0];
    }
    ~TWriter() {
        if (FAnswers >= 0)
            ::close(FAnswers);
        // A test that stopped early leaves the writer waiting for a round.
        if (FPid > 0 && !FWaited) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
    }
    TWriter(const TWriter&) = delete;
    TWriter& operator=(const TWriter&) = delete;

    bool Started() const { return FPid > 0; }
    // Lets the next round's commit go.
    void Release() { FBarrier.Release(1); }
    // When that round's commit ended (Now()); -1 when it was refused.
    qint64 Ended() { return PipeLines::ReadLine(FAnswers).trimmed().toLongLong(); }
    // Waits for the writer to end; whether it ended well.
    bool Finish() {
        ::close(FAnswers);
        FAnswers = -1;
        int status = 0;
        FWaited = true;
        return ::waitpid(FPid, &status, 0) == FPid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    Barrier::TBarrier FBarrier;
    pid_t FPid = -1;
    int FAnswers = -1;
    bool FWaited = false;
};

} // namespace RacingCommits
