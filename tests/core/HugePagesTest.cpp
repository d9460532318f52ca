#include "core/HugePages.h"

#include <QFile>
#include <QProcess>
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
        const std::optional<QByteArray> got = HugePageTunables(c.Current, c.Mode);
        if (c.Expected)
            EXPECT_EQ(got.value_or("(nothing)"), QByteArray(c.Expected));
        else
            EXPECT_FALSE(got.has_value()) << got->constData();
    }
}

QStringList RunProbe(const QProcessEnvironment& Env, qint64* Pid) {
    QProcess p;
    p.setProcessEnvironment(Env);
    p.start(QStringLiteral(HUGEPAGES_PROBE), {QStringLiteral("один"), QStringLiteral("two words")});
    EXPECT_TRUE(p.waitForStarted());
    *Pid = p.processId();
    EXPECT_TRUE(p.waitForFinished());
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(HugePages, ProgramStartsAgainInItsOwnProcessWithItsArguments) {
    QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    const QByteArray mode = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.arena_max=4"));
    qint64 pid = 0;
    QStringList out = RunProbe(env, &pid);
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[0].toLongLong(), pid);
    EXPECT_EQ(out[1], mode.contains("[madvise]") ? QStringLiteral("glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1")
                                                 : QStringLiteral("glibc.malloc.arena_max=4"));
    EXPECT_EQ(out.mid(2), QStringList({QStringLiteral("один"), QStringLiteral("two words")}));

    // The user's own setting is kept.
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.hugetlb=0"));
    out = RunProbe(env, &pid);
    ASSERT_EQ(out.size(), 4);
    EXPECT_EQ(out[1], QStringLiteral("glibc.malloc.hugetlb=0"));
}

} // namespace
