// Starts as the programs do, then tells how it runs: its process id, its tunables, its arguments.
#include "core/HugePages.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv) {
    PreferHugePages(argv);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    std::printf("%d\n%s\n", int(getpid()), tunables ? tunables : "-");
    for (int i = 1; i < argc; ++i)
        std::printf("%s\n", argv[i]);
    return 0;
}
