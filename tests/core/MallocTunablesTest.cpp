/*
 * Checks how two glibc malloc settings, huge pages and the tcache count, are added to a
 * GLIBC_TUNABLES value. MallocTunables is tested on given texts, PreferMallocTunables on whole
 * environments with the machine's real mode file, and the shell script against
 * PreferMallocTunables. Each setting is decided by itself: one that the user has already set is
 * left as it is, while the other may still be added.
 */
#include "core/MallocTunables.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

TEST(MallocTunables, AskedOnlyWhereTheyHelpAndNeverOverTheUsers) {
    const QByteArray madvise = "always [madvise] never\n";
    // Built from the constant, so the expected texts follow when it changes. Unlike huge pages,
    // this count is asked for in every kernel mode, which is why the rows for always, never and an
    // empty mode expect it alone.
    const QByteArray kept = "glibc.malloc.tcache_count=" + QByteArray::number(MallocKeptBlocks);
    struct Case {
        const char* Current;
        QByteArray Mode;
        QByteArray Expected; // empty: run as it is
    } cases[] = {
        {nullptr, madvise, "glibc.malloc.hugetlb=1:" + kept},
        {"", madvise, "glibc.malloc.hugetlb=1:" + kept},
        {"glibc.malloc.arena_max=2", madvise, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1:" + kept},
        {"glibc.malloc.hugetlb=0", madvise, "glibc.malloc.hugetlb=0:" + kept},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", madvise,
         "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2:" + kept},
        {"glibc.malloc.tcache_count=3", madvise, "glibc.malloc.tcache_count=3:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.tcache_count=3:glibc.malloc.hugetlb=0", madvise, ""},
        // A name that only begins like it is another tunable.
        {"glibc.malloc.hugetlbx=1:glibc.malloc.tcache_countx=1", madvise,
         "glibc.malloc.hugetlbx=1:glibc.malloc.tcache_countx=1:glibc.malloc.hugetlb=1:" + kept},
        {nullptr, "[always] madvise never\n", kept},
        {nullptr, "always madvise [never]\n", kept},
        {nullptr, "", kept},
        {"glibc.malloc.tcache_count=0", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Current ? c.Current : "(none)") + " / " + c.Mode.toStdString());
        // Additions go behind the user's text, hugetlb before tcache_count. With tcache_count=3
        // given, only hugetlb=1 is added; with both given there is nothing to add and no value
        // comes back.
        const std::optional<QByteArray> got = MallocTunables(c.Current, c.Mode);
        if (!c.Expected.isEmpty())
            EXPECT_EQ(got.value_or("(nothing)"), c.Expected);
        else
            EXPECT_FALSE(got.has_value()) << got->constData();
    }
}

// What a program is started with: the user's setting kept, huge pages asked for only where the
// kernel gives them on request.
TEST(MallocTunables, AskedForInTheEnvironmentOfAProgramStarted) {
    QFile f(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    // The active mode is the bracketed one. If the file cannot be opened, huge pages are not
    // expected, but the tcache count still is.
    const bool onRequest = f.open(QIODevice::ReadOnly) && f.readAll().contains("[madvise]");
    const QString kept = QStringLiteral("glibc.malloc.tcache_count=%1").arg(MallocKeptBlocks);
    QProcessEnvironment env;
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.arena_max=4"));
    PreferMallocTunables(env);
    EXPECT_EQ(env.value(QStringLiteral("GLIBC_TUNABLES")),
              QStringLiteral("glibc.malloc.arena_max=4:") +
                  (onRequest ? QStringLiteral("glibc.malloc.hugetlb=1:") : QString()) + kept);
    // With both settings present the text must come back unchanged on any machine, so this
    // expectation does not use onRequest.
    env.insert(QStringLiteral("GLIBC_TUNABLES"),
               QStringLiteral("glibc.malloc.hugetlb=0:glibc.malloc.tcache_count=7"));
    PreferMallocTunables(env);
    EXPECT_EQ(env.value(QStringLiteral("GLIBC_TUNABLES")),
              QStringLiteral("glibc.malloc.hugetlb=0:glibc.malloc.tcache_count=7"));
    QProcessEnvironment bare;
    PreferMallocTunables(bare);
    EXPECT_EQ(bare.value(QStringLiteral("GLIBC_TUNABLES")),
              (onRequest ? QStringLiteral("glibc.malloc.hugetlb=1:") : QString()) + kept);
}

// scripts/run.sh starts the programs through the shell's spelling of the same rule: both give the
// same tunables for every setting of the user's.
TEST(MallocTunables, TheRunScriptGivesWhatTheProgramsGive) {
    // The script is found from the fixtures folder, two levels up. The check below stops the test
    // with the path if that leads nowhere.
    const QString script = QDir(qEnvironmentVariable("TERRAVOX_FIXTURES"))
                               .absoluteFilePath(QStringLiteral("../../scripts/malloc-tunables.sh"));
    ASSERT_TRUE(QFile::exists(script)) << script.toStdString();
    const char* cases[] = {nullptr,
                           "",
                           "glibc.malloc.arena_max=2",
                           "glibc.malloc.hugetlb=0",
                           "glibc.malloc.tcache_count=3",
                           "glibc.malloc.tcache_countx=1:glibc.malloc.hugetlbx=1"};
    for (const char* current : cases) {
        SCOPED_TRACE(current ? current : "(none)");
        QProcessEnvironment env;
        if (current)
            env.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromUtf8(current));
        QProcess shell;
        shell.setProcessEnvironment(env);
        // After -c, bash takes the next argument as $0, so the script's path is sourced as one
        // word even with blanks in it and needs no quoting inside the command text.
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral(". \"$0\"; terravox_malloc_tunables"), script});
        ASSERT_TRUE(shell.waitForFinished(30000));
        ASSERT_EQ(shell.exitCode(), 0);
        // Must come after the shell was given its copy; extended earlier, env would hand the
        // script a value that already has both settings.
        PreferMallocTunables(env);
        // The comparison is exact, so even a line end printed after the value would fail it.
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()),
                  env.value(QStringLiteral("GLIBC_TUNABLES")));
    }
}

} // namespace
