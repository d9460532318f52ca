/*
 * Builds the GLIBC_TUNABLES text for a program about to be started and stores it in that program's
 * environment. PreferMallocTunables passes in the present value and the kernel's mode;
 * MallocTunables appends only missing entries, and the environment stays untouched when nothing
 * was added.
 */
#include "MallocTunables.h"

#include <QList>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

// An unreadable file gives an empty text, which lacks "[madvise]", so no huge page entry is added.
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

// The "=" must follow directly, so "glibc.malloc.tcache_count_x=1" does not count as
// "glibc.malloc.tcache_count".
bool Names(const QByteArray& Tunables, const QByteArray& Name) {
    for (const QByteArray& item : Tunables.split(':'))
        if (item.startsWith(Name) && item.mid(Name.size()).startsWith('='))
            return true;
    return false;
}

} // namespace

std::optional<QByteArray> MallocTunables(const char* Current, const QByteArray& KernelMode) {
    const QByteArray current(Current ? Current : "");
    QByteArray tunables = current;
    const auto add = [&](const QByteArray& Name, const QByteArray& Value) {
        if (Names(current, Name))
            return;
        // Entries are joined by ":": "a=1" becomes "a=1:glibc.malloc.tcache_count=1000".
        if (!tunables.isEmpty())
            tunables += ':';
        tunables += Name + '=' + Value;
    };
    // "always" gives huge pages without asking, "never" not at all.
    if (KernelMode.contains("[madvise]"))
        add("glibc.malloc.hugetlb", "1");
    add("glibc.malloc.tcache_count", QByteArray::number(MallocKeptBlocks));
    if (tunables == current)
        return std::nullopt;
    return tunables;
}

void PreferMallocTunables(QProcessEnvironment& Env) {
    const QByteArray current = Env.value(QStringLiteral("GLIBC_TUNABLES")).toUtf8();
    const std::optional<QByteArray> tunables = MallocTunables(
        Env.contains(QStringLiteral("GLIBC_TUNABLES")) ? current.constData() : nullptr, KernelMode());
    if (tunables)
        Env.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromUtf8(*tunables));
}
