// import-wizard-bench: the cadastre import as its user runs it, in the wizard of the running
// program.
//   import-wizard-bench [--repeat N] [FOLDER]
// Starts a private session bus, gis-session with the demo workspace and terravox beside it with
// its test driver, copies the documents and archives of FOLDER (the import tests' fixtures when
// none is named) into a source folder, and has the wizard "Импорт XML-документов из ГКН" import
// that folder: its button on the bar, then "Вперед >", as the user presses them. The time runs
// from the press until the wizard shows its last step, log and gauge included. The same files
// through `cadastre-import-bench --bus` give the rate of the importer alone over the bus.

#include "UserSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace BenchSession;

namespace {

const QString Wizard = QStringLiteral("MasterResponseDlg");

// The wizard's caption while it is shown; empty when it is not.
QString Caption(TUserSession& S) {
    for (const QString& w : S.Driver(QStringLiteral("Windows")).arguments().value(0).toStringList())
        if (w.section(QLatin1Char('|'), 0, 0) == Wizard)
            return w.section(QLatin1Char('|'), 1);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int repeat = 1;
    if (const qsizetype i = args.indexOf(QStringLiteral("--repeat")); i >= 0 && i + 1 < args.size()) {
        repeat = std::max(1, args.at(i + 1).toInt());
        args.remove(i, 2);
    }
    const QString from = args.isEmpty() ? QStringLiteral(FIXTURES_DIR) : args.first();

    QString error;
    TPrivateBus bus;
    if (!bus.Start(error)) {
        std::fprintf(stderr, "import-wizard-bench: %s\n", qPrintable(error));
        return 1;
    }
    TUserSession session;
    // The wizard's own settings: this folder, no subfolders, no mask, its layers below it, no map.
    QTemporaryDir work;
    const QString sources = work.filePath(QStringLiteral("sources"));
    const QString layers = work.filePath(QStringLiteral("layers"));
    QDir().mkpath(sources);
    QDir().mkpath(layers);
    qint64 bytes = 0;
    QStringList files;
    for (const QFileInfo& f :
         QDir(from).entryInfoList({QStringLiteral("*.xml"), QStringLiteral("*.zip"), QStringLiteral("*.7z")},
                                  QDir::Files, QDir::Name)) {
        const QString copy = sources + QLatin1Char('/') + f.fileName();
        QFile::copy(f.filePath(), copy);
        bytes += f.size();
        files << copy;
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "import-wizard-bench: no documents in %s\n", qPrintable(from));
        return 1;
    }
    const QString ini = QStringLiteral("[%1]\nMode=1\nDirectoryEdit.Text=%2\nCheckBoxSubDirs.Checked=0\n"
                                       "CheckBoxFileMask.Checked=0\nDirectoryEditLayers.Text=%3\n"
                                       "CheckBoxOpenLayers=0\n")
                            .arg(Wizard, sources, layers);
    if (!session.Start(bus, ini, error)) {
        std::fprintf(stderr, "import-wizard-bench: %s\n", qPrintable(error));
        return 1;
    }

    std::printf("%lld documents and archives, %.1f KB\n", qint64(files.size()), bytes / 1024.0);
    std::vector<double> seconds;
    for (int run = 1; run <= repeat; ++run) {
        session.Driver(QStringLiteral("Reset"));
        session.Driver(QStringLiteral("Press"), {QStringLiteral("ButtonsForm/ButtonActionMasterResponse")});
        if (!WaitUntil([&] { return Caption(session).startsWith(QStringLiteral("Шаг 1")); }, 30000)) {
            std::fprintf(stderr, "import-wizard-bench: the wizard did not open: %s\n",
                         qPrintable(session.Driver(QStringLiteral("Windows")).arguments().value(0).toStringList().join(
                             QLatin1String(", "))));
            return 1;
        }
        QThread::msleep(300);
        const double t0 = Now();
        session.Driver(QStringLiteral("Press"), {Wizard + QStringLiteral("/ButtonNext")});
        if (!WaitUntil([&] { return Caption(session).startsWith(QStringLiteral("Шаг 2")); }, 600000)) {
            std::fprintf(stderr, "import-wizard-bench: the import did not end in 10 minutes\n");
            return 1;
        }
        const double s = Now() - t0;
        seconds.push_back(s);
        std::printf("run %d: %.3f s, %.1f KB/s\n", run, s, bytes / 1024.0 / s);
        std::fflush(stdout);
    }
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("median of %d: %.3f s, %.1f KB/s\nthe importer alone over the bus on the same files:\n"
                "  cadastre-import-bench --bus %s\n",
                repeat, median, bytes / 1024.0 / median, qPrintable(files.join(QLatin1Char(' '))));
    return 0;
}
