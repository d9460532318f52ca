#pragma once
// Libraries that only later features use are opened on their first call rather than by the loader
// at start: each wrapper here has the library's own name and signature, resolves the real function
// once and forwards to it. The wrappers are hidden, so the library's own calls never come back here.

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#define TERRAVOX_ON_DEMAND extern "C" __attribute__((visibility("hidden")))

namespace OnDemand {

// The library of Soname, opened on the first call; null when it cannot be opened.
inline void* Open(const char* Soname) {
    void* handle = ::dlopen(Soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        std::fprintf(stderr, "terravox: %s\n", ::dlerror());
    return handle;
}

template <class F> F* Resolve(void* Library, const char* Name) {
    return Library ? reinterpret_cast<F*>(::dlsym(Library, Name)) : nullptr;
}

// Functions that only take an object the library made: reached only once it was opened.
template <class F> F* Need(F* Real, const char* Name) {
    if (!Real) {
        std::fprintf(stderr, "terravox: %s is missing\n", Name);
        std::abort();
    }
    return Real;
}

} // namespace OnDemand

// A wrapper of Name in the library that Library() opens: Params are the declaration's, Args the
// call's.
#define TERRAVOX_FORWARD(Ret, Name, Params, Args)                                                    \
    TERRAVOX_ON_DEMAND Ret Name Params {                                                             \
        static auto* const real = OnDemand::Resolve<decltype(Name)>(Library(), #Name);               \
        return OnDemand::Need(real, #Name) Args;                                                     \
    }
