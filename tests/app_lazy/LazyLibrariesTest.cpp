// GDAL and PROJ are loaded by the first call of one of their functions, and each call, variadic
// or with floating-point arguments, reaches the library with its arguments whole.
#include <cpl_string.h>
#include <geodesic.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

bool Loaded(const char* Soname) {
    void* handle = ::dlopen(Soname, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

TEST(LazyLibraries, EachIsLoadedAtItsFirstCallWithTheArgumentsWhole) {
    ASSERT_FALSE(Loaded(LAZY_GDAL)) << "linked, not loaded on demand";
    ASSERT_FALSE(Loaded(LAZY_PROJ));

    // Variadic, with doubles in vector registers and their count in %al.
    EXPECT_STREQ(CPLSPrintf("%d|%.3f|%s|%g|%lld", 7, 2.5, "x", -0.125, 1LL << 40),
                 "7|2.500|x|-0.125|1099511627776");
    EXPECT_TRUE(Loaded(LAZY_GDAL)); // and PROJ with it, which GDAL needs
    // Again, now straight through the found address.
    EXPECT_STREQ(CPLSPrintf("%.1f %s", 0.5, "y"), "0.5 y");

    geod_geodesic earth{};
    geod_init(&earth, 6378137, 1 / 298.257223563);
    EXPECT_TRUE(Loaded(LAZY_PROJ));
    double length = 0, forward = 0, back = 0;
    geod_inverse(&earth, 0, 0, 0, 1, &length, &forward, &back);
    EXPECT_NEAR(length, 111319.491, 0.001);
    EXPECT_NEAR(forward, 90, 1e-9);
    EXPECT_NEAR(back, 90, 1e-9);
}

} // namespace
