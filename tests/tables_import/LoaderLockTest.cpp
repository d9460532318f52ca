#include "StatementLog.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/CadastreImport.h"
#include "tests/common/LoaderHold.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Imports a document while a library being loaded holds the loader from before the reading until
// the first commit: 0 when the reading reached that commit on its own.
int ReadWhileTheLoaderIsHeld() {
    TLoaderHold hold;
    if (!hold.Start())
        return 2;

    QTemporaryDir dir;
    GisSession session;
    GisCompanionProgram& program = session.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation emulation{session, program};
    TStatementLog gis(session);
    gis.OnDo = [&](const QString& Statement) {
        if (Statement.startsWith(QStringLiteral("Commit Table")))
            hold.Release();
    };
    TCadastreImporter importer(gis, program);
    importer.Layers().Engine = &session;
    importer.Options.LayerRoot = dir.filePath(QStringLiteral("layers"));
    importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
    importer.BeginRun(1);
    const bool ok = importer.ImportFile(QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/kpt10.xml")).Ok;
    hold.Release();
    return !ok ? 3 : hold.ReleasedByWatchdog() ? 4 : 0;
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
