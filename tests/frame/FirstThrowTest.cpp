#include "frame/StackTrace.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// The process's first throw and catch, on this thread, while a library being loaded on another
// holds the dynamic loader: 0 when the throw was done (with its stack kept) before the load was
// let go; 4 when only a watchdog's letting go finished it.
int ThrowWhileTheLoaderIsHeld() {
    int release[2], holding[2];
    if (::pipe(release) != 0 || ::pipe(holding) != 0)
        return 2;
    ::setenv("TERRAVOX_HOLD_IN", std::to_string(release[0]).c_str(), 1);
    ::setenv("TERRAVOX_HOLD_OUT", std::to_string(holding[1]).c_str(), 1);

    std::mutex m;
    std::condition_variable cv;
    bool released = false, byWatchdog = false;
    const auto letGo = [&](bool Watchdog) {
        const std::lock_guard<std::mutex> lock(m);
        if (released)
            return;
        released = true;
        byWatchdog = Watchdog;
        (void)!::write(release[1], "x", 1);
        cv.notify_all();
    };
    // Started before the hold: a thread's start may itself want the loader.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; })) {
            lock.unlock();
            letGo(true);
        }
    });
    std::thread loader([] { ::dlopen(LOADER_HOLD, RTLD_NOW); });
    char c = 0;
    if (::read(holding[0], &c, 1) != 1)
        return 2;

    TStackTrace stack;
    try {
        throw std::runtime_error("first");
    } catch (const std::exception& x) {
        stack = ThrowStackFor(dynamic_cast<const void*>(&x));
    }
    letGo(false);
    watchdog.join();
    loader.join();
    return byWatchdog ? 4 : stack.IsEmpty() ? 3 : 0;
}

// A library's initialisers run with the dynamic loader locked (a plug-in, GDAL loaded on a thread
// of its own): a throw on another thread meanwhile, the first of the process included, must not
// need the loader, or it waits until the load is done.
TEST(StackTrace, FirstThrowWaitsForNoLibraryBeingLoaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a process of its own, where no throw came yet
    EXPECT_EXIT(std::_Exit(ThrowWhileTheLoaderIsHeld()), testing::ExitedWithCode(0), "");
}

} // namespace
