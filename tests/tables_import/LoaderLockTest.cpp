#include "StatementLog.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Imports a document while a library being loaded holds the loader from before the reading until
// the first commit: 0 when the reading reached that commit on its own.
int ReadWhileTheLoaderIsHeld() {
    int release[2], holding[2];
    if (::pipe(release) != 0 || ::pipe(holding) != 0)
        return 2;
    ::setenv("TERRAVOX_HOLD_IN", std::to_string(release[0]).c_str(), 1);
    ::setenv("TERRAVOX_HOLD_OUT", std::to_string(holding[1]).c_str(), 1);
    std::thread loader([] { ::dlopen(LOADER_HOLD, RTLD_NOW); });
    char c = 0;
    if (::read(holding[0], &c, 1) != 1)
        return 2;

    std::mutex m;
    std::condition_variable cv;
    bool released = false, byWatchdog = false;
    const auto letGo = [&](bool watchdog) {
        const std::lock_guard<std::mutex> lock(m);
        if (released)
            return;
        released = true;
        byWatchdog = watchdog;
        (void)!::write(release[1], "x", 1);
        cv.notify_all();
    };
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; })) {
            lock.unlock();
            letGo(true);
        }
    });

    QTemporaryDir dir;
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TStatementLog gis(session);
    gis.OnDo = [&](const QString& Statement) {
        if (Statement.startsWith(QStringLiteral("Commit Table")))
            letGo(false);
    };
    TCadastreImporter importer(gis, program);
    importer.Layers().Engine = &session;
    importer.Options.LayerRoot = dir.filePath(QStringLiteral("layers"));
    importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
    importer.BeginRun(1);
    const bool ok = importer.ImportFile(QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/kpt10.xml")).Ok;
    letGo(false);
    watchdog.join();
    loader.join();
    return !ok ? 3 : byWatchdog ? 4 : 0;
}

// Another thread of the program may be loading a library while an import in process reads its
// document, and the loader holds its lock for each library: reading must take nothing the loader guards (a thread's
// object with a destructor, a character set's module, a regular expression's stack), or it stalls
// until the load is done. Here a library whose initialiser waits holds the loader from before the
// reading until the first commit; a reading that needs it finishes only when a watchdog lets go.
TEST(CadastreImportLoading, ReadingADocumentWaitsForNoLibraryBeingLoaded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a process of its own, with a fresh main thread
    EXPECT_EXIT(std::_Exit(ReadWhileTheLoaderIsHeld()), testing::ExitedWithCode(0), "");
}

} // namespace
