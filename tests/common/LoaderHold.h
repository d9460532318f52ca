#pragma once

// Holds the dynamic loader: the library of tests/common/hold, whose initialiser waits, is loaded
// on a thread of its own until Release(). A watchdog lets go after 20 s, so that a test whose code
// waits for the loader still ends, and says that it had to. The test program is given the
// library's path as LOADER_HOLD.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

class TLoaderHold {
public:
    TLoaderHold() = default;
    TLoaderHold(const TLoaderHold&) = delete;
    TLoaderHold& operator=(const TLoaderHold&) = delete;
    ~TLoaderHold() {
        Release();
        if (FWatchdog.joinable())
            FWatchdog.join();
        if (FLoader.joinable())
            FLoader.join();
    }

    // True once the loader is held.
    bool Start() {
        if (::pipe(FRelease) != 0 || ::pipe(FHolding) != 0)
            return false;
        ::setenv("TERRAVOX_HOLD_IN", std::to_string(FRelease[0]).c_str(), 1);
        ::setenv("TERRAVOX_HOLD_OUT", std::to_string(FHolding[1]).c_str(), 1);
        // Started before the hold: a thread's start may itself want the loader.
        FWatchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(FMutex);
            if (!FDone.wait_for(lock, std::chrono::seconds(20), [this] { return FReleased; })) {
                lock.unlock();
                LetGo(true);
            }
        });
        FLoader = std::thread([] { ::dlopen(LOADER_HOLD, RTLD_NOW); });
        char c = 0;
        return ::read(FHolding[0], &c, 1) == 1;
    }

    void Release() { LetGo(false); }

    bool ReleasedByWatchdog() {
        const std::lock_guard<std::mutex> lock(FMutex);
        return FByWatchdog;
    }

private:
    void LetGo(bool Watchdog) {
        const std::lock_guard<std::mutex> lock(FMutex);
        if (FReleased || FRelease[1] < 0)
            return;
        FReleased = true;
        FByWatchdog = Watchdog;
        (void)!::write(FRelease[1], "x", 1);
        FDone.notify_all();
    }

    int FRelease[2] = {-1, -1};
    int FHolding[2] = {-1, -1};
    std::mutex FMutex;
    std::condition_variable FDone;
    bool FReleased = false;
    bool FByWatchdog = false;
    std::thread FWatchdog;
    std::thread FLoader;
};
