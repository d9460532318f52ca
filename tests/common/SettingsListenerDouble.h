/*
 * Notifications from all the setting groups share one ordered Calls list, while ReferenceVisible
 * answers from a flag the test sets and logs nothing.
 */
#pragma once
// The windows the applied settings reach, writing down what they were told.

#include "frame/ApplySettings.h"

#include <QStringList>

struct TSettingsRecorder final : ISettingsListener {
    QStringList Calls;
    bool ReferenceShown = false;

    void LoadPointNames() override { Calls << QStringLiteral("names"); }
    // Logged bare, without a prefix, so the expected entry is the caption itself.
    void SetMeasurementCaption(const QString& Caption) override { Calls << Caption; }
    void RefreshCoords() override { Calls << QStringLiteral("refresh"); }
    void ShowBaseLine() override { Calls << QStringLiteral("baseline"); }
    bool ReferenceVisible() const override { return ReferenceShown; }
    void ReferenceChanged(const QString& StatusText, bool Reload) override {
        // Reload becomes 1 or 0: "On" with true gives "reference On 1".
        Calls << QStringLiteral("reference %1 %2").arg(StatusText).arg(Reload);
    }
    void QueryLibraryBars(bool P, bool S) override { Calls << QStringLiteral("bars %1 %2").arg(P).arg(S); }
};
