#pragma once
// The GIS's tables and the parsed documents live in many small heap blocks. Where the kernel gives
// transparent huge pages only on request, every fresh 4 KB page of heap costs a page fault, which
// is much of the time a large import spends in the kernel. malloc asks for huge pages when its
// tunable says so, and glibc reads its tunables only as a program starts: so whoever starts a
// program sets them in its environment (scripts/run.sh for gis-session and the program it starts,
// the benches for the sessions they start), and no program starts itself again for them.

#include <QByteArray>
#include <optional>

class QProcessEnvironment;

// The GLIBC_TUNABLES a program should start with, or nothing when it should start as it is: the
// kernel's mode (the text of /sys/kernel/mm/transparent_hugepage/enabled) gives huge pages only
// on request, and the tunables set (null: none) say nothing of huge pages yet. A setting of the
// user's, even one that turns them off, is kept.
std::optional<QByteArray> HugePageTunables(const char* Current, const QByteArray& KernelMode);

// Asks for huge pages in the environment a program is to be started with, where that helps (this
// machine's kernel mode).
void PreferHugePages(QProcessEnvironment& Env);
