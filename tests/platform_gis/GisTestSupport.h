#pragma once
// Small helpers shared by the engine's tests.

#include "platform/gis/GisFiles.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisSession.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

// The GIS's refusal text of a call, or "(no refusal)" when it ran.
inline std::string Refusal(const std::function<void()>& run) {
    try {
        run();
    } catch (const EGisRefused& e) {
        return e.Message().toStdString();
    }
    return "(no refusal)";
}

inline GisObjectPtr Point(double x, double y) {
    auto o = std::make_shared<GisObject>();
    o->type = GisObjectType::Point;
    o->parts = {{{x, y}}};
    return o;
}

// The names without the lock file a session holds beside a table while it has it open.
inline QStringList WithoutLockFiles(QStringList names) {
    names.removeIf([](const QString& n) { return n.startsWith(QLatin1Char('.')) && n.endsWith(QLatin1String(".lock")); });
    return names;
}

// The files of folder (hidden ones too) copied into to, as a kill at that moment would leave them.
inline void CopyFolder(const QString& folder, const QString& to) {
    QDir().mkpath(to);
    for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        QFile::copy(folder + QLatin1Char('/') + f, to + QLatin1Char('/') + f);
}

// Runs a commit statement with the files of folder caught at each step of the commit, as a kill
// there would leave them: copies + "1", copies + "2", …; returns the steps' names in order.
inline QStringList CommitCaughtAtEachStep(GisSession& s, const QString& statement, const QString& folder,
                                          const QString& copies) {
    QStringList steps;
    GisTabCommit.onStep = [&](const char* step) {
        steps << QString::fromLatin1(step);
        CopyFolder(folder, copies + QString::number(steps.size()));
    };
    s.Do(statement);
    GisTabCommit.onStep = nullptr;
    return steps;
}
