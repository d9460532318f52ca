#pragma once
// Included by one source of a test program whose tests fork it or race its copies for many rounds.
// AddressSanitizer holds freed blocks back before reuse (256 MB of them by default); a process that
// frees much (GDAL takes 32 KB for each text it recodes) then walks fresh memory all the time, and
// every forked child shares that memory with its parent page by page. 32 MB still holds a block
// back for several rounds of these tests. ASAN_OPTIONS given to the run still decide.

#if defined(__SANITIZE_ADDRESS__)
#define TERRAVOX_LEAN_QUARANTINE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TERRAVOX_LEAN_QUARANTINE 1
#endif
#endif

#ifdef TERRAVOX_LEAN_QUARANTINE
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}
#endif
