#include "HugePages.h"

#include <QList>

#include <cstdlib>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb";

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

QByteArray KernelMode() {
    QByteArray mode;
    if (FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        char buf[128];
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        mode = QByteArray(buf, qsizetype(n));
        std::fclose(f);
    }
    return mode;
}

} // namespace

std::optional<QByteArray> HugePageTunables(const char* Current, const QByteArray& KernelMode) {
    // "always" gives them without asking, "never" not at all.
    if (!KernelMode.contains("[madvise]"))
        return std::nullopt;
    const QByteArray current(Current ? Current : "");
    for (const QByteArray& item : current.split(':'))
        if (item.startsWith(kTunable) && item.mid(qsizetype(sizeof kTunable) - 1).startsWith('='))
            return std::nullopt;
    QByteArray tunables = current;
    if (!tunables.isEmpty())
        tunables += ':';
    return tunables + kTunable + "=1";
}

void PreferHugePages(char** Argv) {
    // A sanitizer's allocator takes no glibc tunables.
    if (Sanitized() || !Argv || !Argv[0])
        return;
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::optional<QByteArray> tunables = HugePageTunables(current, KernelMode());
    if (!tunables)
        return;
    const QByteArray before(current ? current : "");
    const bool had = current != nullptr;
    if (setenv("GLIBC_TUNABLES", tunables->constData(), 1) != 0)
        return;
    execv("/proc/self/exe", Argv);
    // Not started again: run on as it is, the environment as it was.
    if (had)
        setenv("GLIBC_TUNABLES", before.constData(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
