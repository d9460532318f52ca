#include "CadastreEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QPluginLoader>

QString CadastreEngineFileName() {
    return QStringLiteral(TERRAVOX_CADASTRE_ENGINE_FILE);
}

ICadastreEngine* CadastreLinkedEngine() {
    static ICadastreEngine* const linked = [] {
        for (QObject* plugin : QPluginLoader::staticInstances())
            if (auto* engine = qobject_cast<ICadastreEngine*>(plugin))
                return engine;
        return static_cast<ICadastreEngine*>(nullptr);
    }();
    return linked;
}

ICadastreEngine& CadastreLoadEngine(const QString& Folder) {
    static QMutex lock;
    // Never unloaded: GDAL keeps state that outlives any use of it.
    static QHash<QString, ICadastreEngine*> loaded;
    const QMutexLocker hold(&lock);
    const QString file = QDir(Folder).absoluteFilePath(CadastreEngineFileName());
    if (ICadastreEngine* engine = loaded.value(file))
        return *engine;
    const QString shown = QDir::toNativeSeparators(file);
    if (!QFileInfo(file).isFile())
        throw ECadastreEngineMissing(
            QStringLiteral("Не найден модуль ГИС-движка \"%1\": он должен лежать рядом с программой.").arg(shown));
    QPluginLoader loader(file);
    QObject* instance = loader.instance();
    if (!instance)
        throw ECadastreEngineMissing(
            QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": %2").arg(shown, loader.errorString()));
    auto* engine = qobject_cast<ICadastreEngine*>(instance);
    if (!engine)
        throw ECadastreEngineMissing(
            QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": это модуль другой версии программы.")
                .arg(shown));
    loaded.insert(file, engine);
    return *engine;
}

ICadastreEngine& CadastreEngine() {
    if (ICadastreEngine* linked = CadastreLinkedEngine())
        return *linked;
    return CadastreLoadEngine(QCoreApplication::applicationDirPath());
}
