#pragma once
// A main tool window that writes down the calls it receives, for the automation server's tests.

#include "core/Errors.h"
#include "core/ValueRefused.h"

#include "gislink/WorkWindowLink.h"

#include <QString>
#include <QStringList>
#include <functional>

// The main tool window as a list of the calls it received. BeginOperation moves the state on as
// the real window does for the tools here (tag + 1, or 10); Fail makes one call raise, Refuse makes
// one stop at a typed value the user is told about.
class TRecordingWindow final : public TWorkWindow {
public:
    // A double serves from the start, as the main tool window does once start-up is over.
    TRecordingWindow() { FServing = true; }

    QStringList Calls;
    QString Fail;
    QString Refuse;
    // Runs on every call after it is written down.
    std::function<void(const QString&)> OnCall;

    void Note(const QString& call) {
        Calls << call;
        if (OnCall)
            OnCall(call);
        if (call == Fail)
            throw ETerravox(QStringLiteral("Сбой: ") + call);
        if (call == Refuse)
            throw EValueRefused(QStringLiteral("Отказ: ") + call);
    }
    static QString B(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

    void BeginOperation(int ATag) override {
        Note(QStringLiteral("BeginOperation(%1)").arg(ATag));
        FState = ATag == 10 ? 10 : ATag + 1;
    }
    void LoadSelection() override { Note(QStringLiteral("LoadSelection")); }
    void ProcessSelection() override { Note(QStringLiteral("ProcessSelection")); }
    void TrackExtension() override { Note(QStringLiteral("TrackExtension")); }
    void AcceptExtension() override { Note(QStringLiteral("AcceptExtension")); }
    void TrackRotatedRect(bool a) override { Note(QStringLiteral("TrackRotatedRect(%1)").arg(B(a))); }
    void TrackOrthoSide() override { Note(QStringLiteral("TrackOrthoSide")); }
    void TrackOrthoRegion() override { Note(QStringLiteral("TrackOrthoRegion")); }
    void TrackActiveAngleLine(bool a) override { Note(QStringLiteral("TrackActiveAngleLine(%1)").arg(B(a))); }
    void TrackParallelMove(bool a) override { Note(QStringLiteral("TrackParallelMove(%1)").arg(B(a))); }
    void TrackRegionPlusSide() override { Note(QStringLiteral("TrackRegionPlusSide")); }
    void TrackRegionPlus() override { Note(QStringLiteral("TrackRegionPlus")); }
    void TrackRotation(bool a) override { Note(QStringLiteral("TrackRotation(%1)").arg(B(a))); }
    void TrackGeometryFix(bool a) override { Note(QStringLiteral("TrackGeometryFix(%1)").arg(B(a))); }
    void AddOrthoPoint() override { Note(QStringLiteral("AddOrthoPoint")); }
    void FinishOrthoRegion() override { Note(QStringLiteral("FinishOrthoRegion")); }
    void AddRegionPlusPoint() override { Note(QStringLiteral("AddRegionPlusPoint")); }
    void FinishRegionPlus() override { Note(QStringLiteral("FinishRegionPlus")); }
    void SelectFixSide() override { Note(QStringLiteral("SelectFixSide")); }
    void UpdateMapActions(bool a) override { Note(QStringLiteral("UpdateMapActions(%1)").arg(B(a))); }
    void EnableCreationActions(bool a) override {
        Note(QStringLiteral("EnableCreationActions(%1)").arg(B(a)));
    }
    void HoldMapDisplay() override { Note(QStringLiteral("HoldMapDisplay")); }
    void HideAllWindows(bool a) override { Note(QStringLiteral("HideAllWindows(%1)").arg(B(a))); }
    void DetachMapInfo() override { Note(QStringLiteral("DetachMapInfo")); }
    void WMRepaintGrid() override { Note(QStringLiteral("WMRepaintGrid")); }
    void WMRestoreWindows() override { Note(QStringLiteral("WMRestoreWindows")); }
    void WMFrontWindowChanged() override { Note(QStringLiteral("WMFrontWindowChanged")); }
    void WMRehookDeactivate() override { Note(QStringLiteral("WMRehookDeactivate")); }
    void WMLayersChanged() override { Note(QStringLiteral("WMLayersChanged")); }
    void WMSelectionChanged() override { Note(QStringLiteral("WMSelectionChanged")); }
};
