#pragma once
// fork() for tests that fork their own program. Under AddressSanitizer the program's heap holds
// hundreds of megabytes of freed blocks kept back (the quarantine); after a fork parent and child
// share every one of those pages, and each write to one of them on either side (the allocator
// recycles them) copies the page. Emptying the quarantine and giving its pages back just before
// the fork makes the fork, the child and the parent's next steps cost what their own work costs.
// The blocks freed before the fork are then no longer guarded against a later use; those freed
// after it are, on both sides.

#include <sys/types.h>
#include <unistd.h>

#include "platform/AddressSanitizer.h"

#ifdef TERRAVOX_ASAN
extern "C" void __sanitizer_purge_allocator(void);
#endif

inline pid_t LeanFork() {
#ifdef TERRAVOX_ASAN
    __sanitizer_purge_allocator();
#endif
    return ::fork();
}
