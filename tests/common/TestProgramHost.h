#pragma once
// The machine as a test has it, for the application object (IProgramHost): every step the program
// takes of it goes into a log, and the answers are the test's. The GIS is one of the test's own,
// lent to the program.

#include "app/ProgramHost.h"
#include "app/Startup.h"
#include "core/Errors.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

// The GIS session of the test, lent to the program, which frees what it binds. Before, when set,
// sees every statement and expression on its way and may refuse it by raising; Reached, when set,
// sees every call that reaches the GIS: a statement or expression by its text, any other call by
// its name.
class TLentGis final : public IGisApplication {
public:
    explicit TLentGis(IGisApplication& Gis, std::function<void(const QString&)> Before = {},
                      std::function<void(const QString&)> Reached = {})
        : FGis(Gis), FBefore(std::move(Before)), FReached(std::move(Reached)) {}
    void Do(const QString& S) override {
        See(S);
        FGis.Do(S);
    }
    QString Eval(const QString& E) override {
        See(E);
        return FGis.Eval(E);
    }
    void RunCommand(const QString& S) override {
        See(S);
        FGis.RunCommand(S);
    }
    void RunMenuCommand(int Id) override {
        Reach(QStringLiteral("RunMenuCommand"));
        FGis.RunMenuCommand(Id);
    }
    void SetCallback(IStatusCallback* C) override {
        Reach(QStringLiteral("SetCallback"));
        FGis.SetCallback(C);
    }
    int MBApplicationCount() override {
        Reach(QStringLiteral("MBApplicationCount"));
        return FGis.MBApplicationCount();
    }
    IMapBasicApplication* MBApplication(int P) override {
        Reach(QStringLiteral("MBApplication"));
        return FGis.MBApplication(P);
    }
    QString Version() override {
        Reach(QStringLiteral("Version"));
        return FGis.Version();
    }

private:
    void See(const QString& Text) {
        if (FBefore)
            FBefore(Text);
        Reach(Text);
    }
    void Reach(const QString& Call) {
        if (FReached)
            FReached(Call);
    }
    IGisApplication& FGis;
    std::function<void(const QString&)> FBefore;
    std::function<void(const QString&)> FReached;
};

// The machine as the test has it: every step the program takes of it goes into the log.
class TLoggingHost final : public IProgramHost {
public:
    explicit TLoggingHost(QStringList& Log) : FLog(Log) {}

    TLockResult TakeLock() override {
        FLog << QStringLiteral("lock");
        return Lock;
    }
    void ReleaseLock() override { FLog << QStringLiteral("unlock"); }
    bool InitServer(QString&) override {
        FLog << QStringLiteral("server");
        return true;
    }
    std::unique_ptr<IGisApplication> BindGis(const QString& Name) override {
        FLog << QStringLiteral("bind ") + Name;
        return Gis && GisNames.contains(Name) ? std::make_unique<TLentGis>(*Gis, BeforeGis, GisReached) : nullptr;
    }
    void NumberSeparators(QString& T, QString& D) override {
        T = Separators.first;
        D = Separators.second;
    }
    void LoadSettings() override {
        FLog << QStringLiteral("settings");
        if (WhileLoading)
            WhileLoading();
    }
    void SaveSettings() override {
        FLog << QStringLiteral("save settings");
        if (SaveRefused)
            throw EInOutError(QStringLiteral("Не удалось записать файл \"x.ini\": нет места"));
    }
    bool SplashAllowed() override { return Splash; }
    bool OpenOnStart(const QString& Window) override { return OpenAtStart.contains(Window); }
    // The GIS's end is the test's to tell: GisGone is what the program asked to be called then.
    std::unique_ptr<QObject> WatchGis(const QString& Name, std::function<void()> Gone) override {
        Q_UNUSED(Name);
        GisGone = std::move(Gone);
        return nullptr;
    }

    std::function<void()> GisGone;
    TLockResult Lock = TLockResult::Taken;
    IGisApplication* Gis = nullptr;
    // What the lent GIS does before each statement and expression.
    std::function<void(const QString&)> BeforeGis;
    // Every call that reaches the lent GIS (TLentGis).
    std::function<void(const QString&)> GisReached;
    QStringList GisNames{GisName32};
    std::pair<QString, QString> Separators{QStringLiteral("\u00a0"), QStringLiteral(",")};
    bool Splash = true;
    bool SaveRefused = false;
    QStringList OpenAtStart;
    std::function<void()> WhileLoading;

private:
    QStringList& FLog;
};
