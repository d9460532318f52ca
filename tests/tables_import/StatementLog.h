#pragma once
// The engine, with every statement and expression that reaches it written down, and a word to
// OnDo before each statement is run.

#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisSession.h"

#include <QStringList>
#include <functional>

class TStatementLog final : public IGisApplication {
public:
    explicit TStatementLog(GisSession& S) : FS(S) {}
    void Do(const QString& Statement) override {
        Statements << Statement;
        if (OnDo)
            OnDo(Statement);
        FS.Do(Statement);
    }
    QString Eval(const QString& Expression) override {
        Evals << Expression;
        return FS.Eval(Expression);
    }
    void RunCommand(const QString& Statements) override { FS.RunCommand(Statements); }
    void RunMenuCommand(int Id) override { FS.RunMenuCommand(Id); }
    void SetCallback(IStatusCallback* Callback) override { FS.SetCallback(Callback); }
    int MBApplicationCount() override { return FS.MBApplicationCount(); }
    IMapBasicApplication* MBApplication(int Position) override { return FS.MBApplication(Position); }
    QString Version() override { return FS.Version(); }
    QStringList Statements, Evals;
    std::function<void(const QString&)> OnDo;

private:
    GisSession& FS;
};
