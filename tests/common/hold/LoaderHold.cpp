// A library whose loading waits: while its initialiser runs, the thread loading it holds the
// dynamic loader's lock. The initialiser says so on one pipe and waits for a byte on another
// (their descriptors in TERRAVOX_HOLD_OUT and TERRAVOX_HOLD_IN).
#include <cstdlib>
#include <unistd.h>

namespace {

__attribute__((constructor)) void Hold() {
    const char* in = std::getenv("TERRAVOX_HOLD_IN");
    const char* out = std::getenv("TERRAVOX_HOLD_OUT");
    if (!in || !out)
        return;
    char c = 1;
    if (::write(std::atoi(out), &c, 1) == 1)
        (void)!::read(std::atoi(in), &c, 1);
}

} // namespace
