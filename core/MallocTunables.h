#pragma once
// The GIS's tables and the parsed documents live in many small heap blocks, allocated and freed by
// the hundred thousand. Where the kernel gives transparent huge pages only on request, every fresh
// 4 KB page of heap costs a page fault, which is much of the time a large import spends in the
// kernel; and malloc keeps only 7 freed blocks of a size at hand before it takes its slow path.
// glibc reads its tunables only as a program starts: so whoever starts a program sets them in its
// environment (scripts/run.sh through scripts/malloc-tunables.sh for gis-session and the program
// it starts, the benches for the sessions they start), and no program starts itself again for them.

#include <QByteArray>
#include <optional>

class QProcessEnvironment;

// Freed blocks malloc keeps at hand per size before its slow path (glibc's default is 7).
constexpr int MallocKeptBlocks = 1000;

// The GLIBC_TUNABLES a program should start with, or nothing when it should start as it is: huge
// pages where the kernel's mode (the text of /sys/kernel/mm/transparent_hugepage/enabled) gives
// them only on request, and more freed blocks at hand; each only where the tunables set (null:
// none) say nothing of it yet. A setting of the user's, even one that turns a help off, is kept.
std::optional<QByteArray> MallocTunables(const char* Current, const QByteArray& KernelMode);

// The tunables above in the environment a program is to be started with (this machine's kernel
// mode).
void PreferMallocTunables(QProcessEnvironment& Env);
