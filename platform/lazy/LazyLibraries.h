#pragma once
// GDAL and PROJ, loaded at the first call of one of their functions where a program links the
// stand-ins of LazyLibraries.cpp (terravox_lazy_libraries in CMakeLists.txt).

extern "C" void terravox_lazy_load() __attribute__((weak));
extern "C" void terravox_lazy_prefetch() __attribute__((weak));

// Loads both libraries now, so that what a program times next does not include their loading.
// Does nothing where the program links the libraries themselves (they were loaded at start).
inline void LazyLibrariesLoad() {
    if (terravox_lazy_load)
        terravox_lazy_load();
}

// Starts loading both libraries on a thread of their own, once: a program about to write tables
// goes on with its work meanwhile, and its first call of theirs waits for the load. Does nothing
// where the program links the libraries themselves.
inline void LazyLibrariesPrefetch() {
    if (terravox_lazy_prefetch)
        terravox_lazy_prefetch();
}
