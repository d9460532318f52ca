// libvexal.so opened by path, as the companion program opens it; exports looked up by name.
#pragma once

#include "companions/vexal/vexal.h"

#include <dlfcn.h>

inline void* VexalHandle() {
    static void* handle = dlopen(VEXAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename F> F VexalExport(const char* name) {
    return reinterpret_cast<F>(dlsym(VexalHandle(), name));
}

// The export's own declaration gives the type; null when the library lacks it.
#define VEXAL(name) VexalExport<decltype(&::name)>(#name)
