#pragma once
// The GIS's tables and the parsed documents live in many small heap blocks. Where the kernel gives
// transparent huge pages only on request, every fresh 4 KB page of heap costs a page fault, which
// is most of the time a large import spends in the kernel. malloc asks for huge pages when its
// tunable says so, and glibc reads its tunables only as a program starts.

#include <QByteArray>
#include <optional>

// The GLIBC_TUNABLES a program should run with, or nothing when it should run as it is: the
// kernel's mode (the text of /sys/kernel/mm/transparent_hugepage/enabled) gives huge pages only
// on request, and the tunables set (null: none) say nothing of huge pages yet. A setting of the
// user's, even one that turns them off, is kept.
std::optional<QByteArray> HugePageTunables(const char* Current, const QByteArray& KernelMode);

// First thing in main: starts the program once more with huge pages asked for, where that helps.
// Its children inherit the setting and start once. Returns (doing nothing) when it cannot.
void PreferHugePages(char** Argv);
