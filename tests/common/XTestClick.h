#pragma once
// A left click at a point of the screen, made by the X server's test extension as the user's click
// comes: through the pointer device, to whatever window is under it. Without `press` the pointer
// only moves there. The X libraries are loaded here, so their macros stay out of the tests.

#include <dlfcn.h>
#include <gtest/gtest.h>

inline void ClickThroughX(int x, int y, bool press = true) {
    using OpenDisplay = void* (*)(const char*);
    using DisplayCall = int (*)(void*);
    using FakeMotion = int (*)(void*, int, int, int, unsigned long);
    using FakeButton = int (*)(void*, unsigned int, int, unsigned long);
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    ASSERT_TRUE(x11 && xtst) << "no libX11 or libXtst";
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
    const auto flush = reinterpret_cast<DisplayCall>(dlsym(x11, "XFlush"));
    const auto close = reinterpret_cast<DisplayCall>(dlsym(x11, "XCloseDisplay"));
    const auto motion = reinterpret_cast<FakeMotion>(dlsym(xtst, "XTestFakeMotionEvent"));
    const auto button = reinterpret_cast<FakeButton>(dlsym(xtst, "XTestFakeButtonEvent"));
    ASSERT_TRUE(open && flush && close && motion && button);
    void* display = open(nullptr);
    ASSERT_TRUE(display) << "no X server";
    motion(display, -1, x, y, 0);
    if (press) {
        button(display, 1, 1, 0);
        button(display, 1, 0, 0);
    }
    flush(display);
    close(display);
    dlclose(xtst);
    dlclose(x11);
}
