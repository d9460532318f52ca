#include "frame/StackTrace.h"

#include "tests/common/LoaderHold.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The process's first throw and catch, on this thread, while a library being loaded on another
// holds the dynamic loader: 0 when the throw was done (with its stack kept) before the load was
// let go; 4 when only a watchdog's letting go finished it.
int ThrowWhileTheLoaderIsHeld() {
    TLoaderHold hold;
    if (!hold.Start())
        return 2;

    TStackTrace stack;
    try {
        throw std::runtime_error("first");
    } catch (const std::exception& x) {
        stack = ThrowStackFor(dynamic_cast<const void*>(&x));
    }
    hold.Release();
    return hold.ReleasedByWatchdog() ? 4 : stack.IsEmpty() ? 3 : 0;
}

// A library's initialisers run with the dynamic loader locked (a plug-in, GDAL loaded on a thread
// of its own): a throw on another thread meanwhile, the first of the process included, must not
// need the loader, or it waits until the load is done.
TEST(StackTrace, FirstThrowWaitsForNoLibraryBeingLoaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a process of its own, where no throw came yet
    EXPECT_EXIT(std::_Exit(ThrowWhileTheLoaderIsHeld()), testing::ExitedWithCode(0), "");
}

} // namespace
