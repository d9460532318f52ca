#pragma once
// What the frame and the main tool window use of the reports, the reference book and the query
// library.

#include "core/ProgramText.h"

#include <QString>

class IReference {
public:
    virtual ~IReference() = default;
    virtual bool Visible() const = 0;
    virtual void StopTimer() = 0; // CheckTimer
    // The open reference table, empty when none.
    virtual QString RefTableName() const = 0;
    // The first panel of the status bar: the transfer mode.
    virtual void SetStatusText(const QString& AText) = 0;
    // Opens the settings' reference table and rebuilds the tree.
    virtual void miRefreshClick() = 0;
};

class IQueryLibrary {
public:
    virtual ~IQueryLibrary() = default;
    virtual bool Visible() const = 0;
    virtual void SetBarsVisible(bool AToolBar, bool AStatusBar) = 0;
};

class IReports {
public:
    virtual ~IReports() = default;
    virtual bool Visible() const = 0;
};
