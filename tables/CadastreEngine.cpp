/*
 * Finds the GIS engine and hands it out by reference, either from the plugins linked into the
 * program or from a plugin file beside it. CadastreEngine asks for the linked one first and turns
 * to CadastreLoadEngine only when there is none. That call keeps a table of engines and refusals
 * by file path, under a mutex, and leaves the checks and the loading to LoadEngineFile. Every
 * refusal is an ECadastreEngineMissing whose message is shown again on later calls.
 */
#include "CadastreEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QPluginLoader>
#include <sys/stat.h>

QString CadastreEngineFileName() {
    return QStringLiteral(TERRAVOX_CADASTRE_ENGINE_FILE);
}

ICadastreEngine* CadastreLinkedEngine() {
    // Searched once, on the first call; the result, null included, is kept for the process.
    static ICadastreEngine* const linked = [] {
        for (QObject* plugin : QPluginLoader::staticInstances())
            if (auto* engine = qobject_cast<ICadastreEngine*>(plugin))
                return engine;
        return static_cast<ICadastreEngine*>(nullptr);
    }();
    return linked;
}

namespace {
// What tells one file from another put in its place: device, inode, size and time of change.
QString FileStamp(const QString& File) {
    struct stat st {};
    // A file that cannot be read has the stamp "-", so one still absent compares as unchanged and
    // one installed later as changed.
    if (::stat(QFile::encodeName(File).constData(), &st) != 0)
        return QStringLiteral("-");
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(st.st_dev)
        .arg(st.st_ino)
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec);
}

ICadastreEngine& LoadEngineFile(const QString& File) {
    const QString shown = QDir::toNativeSeparators(File);
    if (!QFileInfo(File).isFile())
        throw ECadastreEngineMissing(
            QStringLiteral("Не найден модуль ГИС-движка \"%1\": он должен лежать рядом с программой.").arg(shown));
    QPluginLoader loader(File);
    // The plugin's id is read from the file without loading it: the code of a plugin of another
    // build or kind never runs.
    const QJsonObject meta = loader.metaData();
    // Without metadata the file is no plugin Qt can read; it goes on to instance(), which fails
    // and gives the reason in errorString().
    if (!meta.isEmpty()) {
        const QString iid = meta.value(QStringLiteral("IID")).toString();
        const QString prefix = QStringLiteral(TERRAVOX_CADASTRE_ENGINE_IID_PREFIX);
        // The right prefix with another ending is this engine from another build: for an id of
        // prefix + "A" in a program of build "B" the message names A and B.
        if (iid.startsWith(prefix) && iid != QLatin1String(TERRAVOX_CADASTRE_ENGINE_IID))
            throw ECadastreEngineMissing(QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": это модуль другой "
                                                        "сборки программы (модуль %2, программа %3).")
                                             .arg(shown, iid.mid(prefix.size()),
                                                  QStringLiteral(TERRAVOX_CADASTRE_ENGINE_BUILD)));
        if (iid != QLatin1String(TERRAVOX_CADASTRE_ENGINE_IID))
            throw ECadastreEngineMissing(
                QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": это модуль другой версии программы.")
                    .arg(shown));
    }
    // This is where the library is loaded. The loader going out of scope does not unload it, so
    // the reference returned stays valid.
    QObject* instance = loader.instance();
    if (!instance)
        throw ECadastreEngineMissing(
            QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": %2").arg(shown, loader.errorString()));
    auto* engine = qobject_cast<ICadastreEngine*>(instance);
    if (!engine)
        throw ECadastreEngineMissing(
            QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": это модуль другой версии программы.")
                .arg(shown));
    return *engine;
}
} // namespace

ICadastreEngine& CadastreLoadEngine(const QString& Folder) {
    static QMutex lock;
    // A file is looked at once. Never unloaded: GDAL keeps state that outlives any use of it.
    struct TSeen {
        ICadastreEngine* Engine = nullptr;
        QString Refusal, Stamp;
    };
    static QHash<QString, TSeen> seen;
    // Held during the load too, so a second thread waits and then finds the entry.
    const QMutexLocker hold(&lock);
    const QString file = QDir(Folder).absoluteFilePath(CadastreEngineFileName());
    if (const auto at = seen.constFind(file); at != seen.constEnd()) {
        if (at->Engine)
            return *at->Engine;
        if (FileStamp(file) == at->Stamp)
            throw ECadastreEngineMissing(at->Refusal);
        throw ECadastreEngineMissing(at->Refusal + QStringLiteral(" Файл модуля заменен во время работы программы: "
                                                                  "он будет прочитан при ее следующем запуске."));
    }
    // Taken before the load: a file replaced meanwhile then differs from the stamp kept.
    const QString stamp = FileStamp(file);
    try {
        ICadastreEngine& engine = LoadEngineFile(file);
        seen.insert(file, {&engine, {}, stamp});
        return engine;
    } catch (const ECadastreEngineMissing& e) {
        // The plain message is kept, so the sentence about a replaced file is added afresh to each
        // repeat and does not pile up.
        seen.insert(file, {nullptr, e.Message(), stamp});
        throw;
    }
}

ICadastreEngine& CadastreEngine() {
    if (ICadastreEngine* linked = CadastreLinkedEngine())
        return *linked;
    return CadastreLoadEngine(QCoreApplication::applicationDirPath());
}
