/*
 * Checks how a GLIBC_TUNABLES value is extended with glibc's malloc huge page setting. The first
 * test hands HugePageTunables both the current value and the text of the kernel's mode file, so
 * its results do not depend on the machine. The second runs PreferHugePages on whole environments
 * and works out what to expect from the real mode file, because that answer differs between
 * machines.
 */
#include "core/HugePages.h"

#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(HugePages, TunablesAskedOnlyWhereTheyHelpAndNeverOverTheUsers) {
    const QByteArray madvise = "always [madvise] never\n";
    struct Case {
        const char* Current;
        QByteArray Mode;
        const char* Expected; // null: run as it is
    } cases[] = {
        {nullptr, madvise, "glibc.malloc.hugetlb=1"},
        {"", madvise, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", madvise, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", madvise, nullptr},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", madvise, nullptr},
        // A name that only begins like it is another tunable.
        {"glibc.malloc.hugetlbx=1", madvise, "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
        {nullptr, "[always] madvise never\n", nullptr},
        {nullptr, "always madvise [never]\n", nullptr},
        {nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Current ? c.Current : "(none)") + " / " + c.Mode.toStdString());
        // No value means the variable should be left alone. A hugetlb setting of the user's gives
        // that whatever its number, 0 as well as 2.
        const std::optional<QByteArray> got = HugePageTunables(c.Current, c.Mode);
        if (c.Expected)
            EXPECT_EQ(got.value_or("(nothing)"), QByteArray(c.Expected));
        else
            EXPECT_FALSE(got.has_value()) << got->constData();
    }
}

// What a program is started with: the user's setting kept, huge pages asked for only where the
// kernel gives them on request.
TEST(HugePages, AskedForInTheEnvironmentOfAProgramStarted) {
    QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    // The kernel lists every mode and brackets the active one, so the brackets belong to the
    // search: "always madvise [never]" contains the bare word too. A file that cannot be opened
    // counts as not on request.
    const bool onRequest = f.open(QIODevice::ReadOnly) && f.readAll().contains("[madvise]");
    QProcessEnvironment env;
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.arena_max=4"));
    PreferHugePages(env);
    EXPECT_EQ(env.value(QStringLiteral("GLIBC_TUNABLES")),
              onRequest ? QStringLiteral("glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1")
                        : QStringLiteral("glibc.malloc.arena_max=4"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=0"));
    PreferHugePages(env);
    EXPECT_EQ(env.value(QStringLiteral("GLIBC_TUNABLES")), QStringLiteral("glibc.malloc.hugetlb=0"));
    QProcessEnvironment bare;
    PreferHugePages(bare);
    // Where nothing is asked for, the variable must stay absent and not appear with an empty
    // value.
    EXPECT_EQ(bare.contains(QStringLiteral("GLIBC_TUNABLES")), onRequest);
}

} // namespace
