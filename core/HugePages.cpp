/*
 * Decides whether a program about to be started should get glibc's huge page tunable, and puts it
 * into that program's environment. HugePageTunables works only on the texts it is given;
 * PreferHugePages collects the kernel's mode and the present tunables for it and stores the
 * answer.
 */
#include "HugePages.h"

#include <QList>
#include <QProcessEnvironment>

#include <cstdio>

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb";

// The kernel puts the mode in force in brackets. An unreadable file gives an empty text, in which
// HugePageTunables finds no "[madvise]".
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
    // Tunables are joined by ":", so "a=1" becomes "a=1:glibc.malloc.hugetlb=1".
    return tunables + kTunable + "=1";
}

void PreferHugePages(QProcessEnvironment& Env) {
    const QByteArray current = Env.value(QStringLiteral("GLIBC_TUNABLES")).toUtf8();
    const std::optional<QByteArray> tunables =
        HugePageTunables(Env.contains(QStringLiteral("GLIBC_TUNABLES")) ? current.constData() : nullptr, KernelMode());
    if (tunables)
        Env.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromUtf8(*tunables));
}
