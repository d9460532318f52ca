/*
 * Runs the wizards under test against a real engine session while keeping a record of what they
 * send it. The fixture points the program's global pointers at its own recorder and companion
 * program, so a wizard's Do calls are recorded, then offered to the hook, then executed on table
 * files in a temporary folder. Helpers that build or query tables talk to the engine directly,
 * which keeps them out of the record. Verbs sent to the companion and questions asked of the user
 * are collected in the same way. The globals are valid only while a fixture lives, so wizards must
 * be created and destroyed within that time.
 */
#pragma once
// A GIS engine session behind a recorder, the companion program, and folder trees of tables.

#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisSession.h"
#include "tables/BatchWizard.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

// Forwards to the engine and keeps every statement; a hook may refuse or act before one runs.
class TRecordingGis final : public IGisApplication {
public:
    GisSession Engine;
    QStringList Statements;
    std::function<void(const QString&)> BeforeDo;

    // The statement is recorded before the hook runs, so one that the hook refuses by throwing
    // still shows in Statements but never reaches the engine.
    void Do(const QString& statement) override {
        Statements << statement;
        if (BeforeDo)
            BeforeDo(statement);
        Engine.Do(statement);
    }
    QString Eval(const QString& expression) override { return Engine.Eval(expression); }
    // Statements given to RunCommand are neither recorded nor passed to BeforeDo; only Do is
    // watched.
    void RunCommand(const QString& statements) override { Engine.RunCommand(statements); }
    void RunMenuCommand(int id) override { Engine.RunMenuCommand(id); }
    void SetCallback(IStatusCallback* callback) override { Engine.SetCallback(callback); }
    int MBApplicationCount() override { return Engine.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int position) override { return Engine.MBApplication(position); }
    QString Version() override { return Engine.Version(); }

    // The prefix is compared with case, so it must be written just as the program writes the
    // statement.
    QStringList Matching(const QString& Start) const {
        QStringList out;
        for (const QString& s : Statements)
            if (s.startsWith(Start))
                out << s;
        return out;
    }
};

inline const QString LocalCS = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)");
inline const QString EarthCS = QStringLiteral("CoordSys Earth Projection 1, 104");
inline const QString MercatorCS = QStringLiteral("CoordSys Earth Projection 10, 104, \"m\", 0");

class BatchFixture {
public:
    BatchFixture() {
        qputenv("XDG_CONFIG_HOME", Dir.filePath(QStringLiteral("config")).toUtf8());
        MapInfoApp = &Gis;
        Program = &Gis.Engine.AddProgram(QStringLiteral("terravox.mbx"));
        Program->verbHandler = [this](const QString& Verb) {
            Verbs << Verb;
            if (VerbHook)
                VerbHook(Verb);
            return QString();
        };
        MBApp = Program;
        MBVars = &Program->MBGlobals();
        Program->DeclareGlobal(QStringLiteral("SelfIconic"), QStringLiteral("F"));
        GisChannel.TrackFrontWindow = true;
    }
    // Runs before the members are destroyed, so the globals never point at a dead engine or
    // program.
    ~BatchFixture() {
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }

    QString Path(const QString& Relative) const { return Dir.filePath(Relative); }

    // A table file with a name column and Points objects at (x, x); the table is closed again.
    void MakeTable(const QString& Relative, const QString& CoordSys, const QString& Columns, const QList<double>& Points,
                   const QString& NameColumn = QStringLiteral("Name")) {
        const QString path = Path(Relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString name = QStringLiteral("mk_tmp");
        // Sent to the engine and not through Gis.Do, so a test can still expect Statements to be
        // empty after its tables are made.
        Gis.Engine.Do(QStringLiteral("Create Table %1 (%2) File %3").arg(name, Columns, MBString(path)));
        Gis.Engine.Do(QStringLiteral("Create Map For %1 %2").arg(name, CoordSys));
        int i = 0;
        // Points {1, 2} give rows "n1" at (1, 1) and "n2" at (2, 2); the single arg(x) fills both
        // places of %3.
        for (double x : Points)
            Gis.Engine.Do(QStringLiteral("Insert Into %1 (Obj, %2) Values (CreatePoint(%3, %3), \"%4\")")
                              .arg(name, NameColumn)
                              .arg(x)
                              .arg(QStringLiteral("n%1").arg(++i)));
        Gis.Engine.Do(QStringLiteral("Commit Table %1").arg(name));
        Gis.Engine.Do(QStringLiteral("Close Table %1").arg(name));
    }

    // Opens a file again in the engine under a fresh name, asks, closes.
    QString Ask(const QString& File, const QString& Expression) {
        // An open table is asked under its own name: the placeholder chk in the expression is
        // replaced by it, and the table stays open.
        for (const auto& t : Gis.Engine.Tables())
            if (QFileInfo(t->filePath) == QFileInfo(File))
                return Gis.Engine.Eval(QString(Expression).replace(QStringLiteral("chk"), t->name));
        Gis.Engine.Do(QStringLiteral("Open Table %1 As chk").arg(MBString(File)));
        QString answer;
        try {
            answer = Gis.Engine.Eval(Expression);
        } catch (...) {
            // Closed on failure too, or the name chk would be taken at the next call.
            Gis.Engine.Do(QStringLiteral("Close Table chk"));
            throw;
        }
        Gis.Engine.Do(QStringLiteral("Close Table chk"));
        return answer;
    }
    int Rows(const QString& File) { return Ask(File, QStringLiteral("TableInfo(chk, 8)")).toInt(); }
    QStringList OpenTables() {
        QStringList out;
        for (const auto& t : Gis.Engine.Tables())
            out << t->name;
        return out;
    }

    // ogrinfo's feature count of a file; -1 when it cannot read it.
    static int OgrFeatureCount(const QString& File) {
        QProcess p;
        p.start(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-al"), QStringLiteral("-so"), File});
        p.waitForFinished(60000);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(out);
        return p.exitCode() == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
    }

    static void Shot(QWidget& W, const QString& Name) {
        const QString dir = qEnvironmentVariable("TERRAVOX_SHOT_DIR", QStringLiteral("/tmp"));
        QDir().mkpath(dir);
        W.grab().save(dir + QStringLiteral("/") + Name + QStringLiteral(".png"));
    }

    // Declared first and so destroyed last: the engine is gone before its folder is removed.
    // UiScope comes after Ui for the same reason, as it refers to it.
    QTemporaryDir Dir;
    TRecordingGis Gis;
    GisCompanionProgram* Program;
    QStringList Verbs;
    std::function<void(const QString&)> VerbHook;
    TScriptedUiServices Ui;
    TUiServicesScope UiScope{Ui};
};
