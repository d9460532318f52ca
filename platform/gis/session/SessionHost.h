#pragma once

#include <functional>
// The parts of gis-session that need no window: the session with its companion program, the
// workspace loading, "Run Application", and the companion program's calls into libvexal.so.

#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/CompanionToolsMap.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The companion program's calls: the exports of libvexal.so, loaded at run time by file name as
// the companion program loads it, and window messages posted to the program over the bus.
class GisVexalCalls final : public ICompanionCalls {
public:
    GisVexalCalls() = default;
    ~GisVexalCalls() override;
    GisVexalCalls(const GisVexalCalls&) = delete;
    GisVexalCalls& operator=(const GisVexalCalls&) = delete;

    // Beside besideDir first, then the library path. False (with Error()) when it cannot be loaded.
    bool Load(const QString& besideDir);
    bool IsLoaded() const { return FHandle != nullptr; }
    QString Error() const { return FError; }

    // While it answers true, calls wait in the event loop: the program is blocked on a request of
    // its own to the session and could not take them.
    std::function<bool()> deferWhile;

    void GetMouseCoords(double x, double y) override;
    void GetMouseCoordsStr(const QString& text) override;
    void GetNewCoords() override { Call(FGetNewCoords); }
    void ExtensionXY() override { Call(FExtensionXY); }
    void NewFocus() override { Call(FNewFocus); }
    void EndProgram() override { Call(FEndProgram); }
    void MILooseFocus() override { Call(FMILooseFocus); }
    void TakeLineCoords() override { Call(FTakeLineCoords); }
    void OrthoAddPoint() override { Call(FOrthoAddPoint); }
    void OrthoEnd() override { Call(FOrthoEnd); }
    void LayerChanged() override { Call(FLayerChanged); }
    void RefreshReference() override { Call(FRefreshReference); }
    void PostMessage(int message) override;

private:
    using Plain = void (*)();
    void Call(Plain f) {
        if (f)
            Deliver([f] { f(); });
    }
    // WhileServing now, or later when deferWhile lets it.
    void Deliver(std::function<void()> call);
    // Runs a call into the program and keeps serving the bus until it returns: the program's
    // handler usually asks the GIS back (the selection, the editable layer), as an automation
    // call does while the caller's window keeps pumping.
    static void WhileServing(const std::function<void()>& call);
    void* FHandle = nullptr;
    QString FError;
    Plain FGetNewCoords = nullptr, FExtensionXY = nullptr, FNewFocus = nullptr, FEndProgram = nullptr,
          FMILooseFocus = nullptr, FTakeLineCoords = nullptr, FOrthoAddPoint = nullptr, FOrthoEnd = nullptr,
          FLayerChanged = nullptr, FRefreshReference = nullptr;
    void (*FGetMouseCoords)(double, double) = nullptr;
    void (*FGetMouseCoordsStr)(const char*) = nullptr;
};

// The program "Run Application" starts: a path is taken as it is; a bare name is looked up in
// besideDir, then on PATH (a Windows ".exe" suffix is dropped when only the bare name exists).
// Empty when there is none.
QString GisResolveProgram(const QString& name, const QString& besideDir);

class GisSessionHost {
public:
    // programName: the companion program ("terravox.mbx").
    explicit GisSessionHost(const QString& programName = QStringLiteral("terravox.mbx"));
    ~GisSessionHost();

    GisSession& Session() { return FSession; }
    GisCompanionEmulation& Emulation() { return *FEmulation; }
    GisCompanionTools& Tools() { return *FTools; }
    GisCompanionProgram& Program() { return *FProgram; }

    // A TAB or MIF table, or a workspace (*.wor: statements, one per line, paths relative to it).
    // Throws EGisRefused.
    void OpenFile(const QString& path);

    // Starts the companion program's part: "Run Application" for the main program.
    void StartCompanion(const QString& mainProgram = QStringLiteral("terravox"));
    // Ends the programs "Run Application" started and waits for them, so that none of them outlives
    // the session (nor writes its files after it): first up to askedMs for them to end as they were
    // asked already (the companion program's end asks the main program), then SIGTERM to those
    // still running and up to terminatedMs more. Answers how many are left running even so.
    int EndStarted(int askedMs = 0, int terminatedMs = 5000);

    // Where programs are looked up before PATH; the executable's folder by default.
    QString besideDir;

private:
    GisSession FSession;
    GisCompanionProgram* FProgram = nullptr;
    std::unique_ptr<GisCompanionEmulation> FEmulation;
    std::unique_ptr<GisCompanionTools> FTools;
    // A started program, with a handle that tells when it ends and signals it without the risk of
    // its number having gone to another process by then (-1 when none could be had).
    struct TStarted {
        qint64 pid = 0;
        int pidFd = -1;
    };
    std::vector<TStarted> FStarted;
    // Waits up to milliseconds while any started program runs, serving the event loop meanwhile:
    // a program on its way out may still ask the session something.
    void WaitStarted(int milliseconds);
    // Forgets the started programs that have ended.
    void DropEnded();
};
