#pragma once
// Included by one source of a test program whose tests fork it or race its copies for many rounds.
// AddressSanitizer holds freed blocks back before reuse (256 MB of them by default); a process that
// frees much (GDAL takes 32 KB for each text it recodes) then walks fresh memory all the time, and
// every forked child shares that memory with its parent page by page. 32 MB still holds a block
// back for several rounds of these tests. ASAN_OPTIONS given to the run still decide.

#include "platform/AddressSanitizer.h"

#ifdef TERRAVOX_ASAN
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}
#endif
