#pragma once
// GDAL and PROJ, loaded at the first call of one of their functions where a program links the
// stand-ins of LazyLibraries.cpp (terravox_lazy_libraries in CMakeLists.txt).

extern "C" void terravox_lazy_load() __attribute__((weak));

// Loads both libraries now, so that what a program times next does not include their loading.
// Does nothing where the program links the libraries themselves (they were loaded at start).
inline void LazyLibrariesLoad() {
    if (terravox_lazy_load)
        terravox_lazy_load();
}
