/*
 * Starts the three window pointers on objects that do nothing, so code can call through them
 * before anything else is assigned: each Visible answers false, the table name is empty and the
 * commands return at once.
 */
#include "ReportsServices.h"

namespace {

class TNullReference final : public IReference {
public:
    bool Visible() const override { return false; }
    void StopTimer() override {}
    QString RefTableName() const override { return {}; }
    void SetStatusText(const QString&) override {}
    void miRefreshClick() override {}
};

class TNullQueryLibrary final : public IQueryLibrary {
public:
    bool Visible() const override { return false; }
    void SetBarsVisible(bool, bool) override {}
};

class TNullReports final : public IReports {
public:
    bool Visible() const override { return false; }
};

TNullReference GNullReference;
TNullQueryLibrary GNullQueryLibrary;
TNullReports GNullReports;

} // namespace

IReference* rfmReference = &GNullReference;
IQueryLibrary* fmQueryLibrary = &GNullQueryLibrary;
IReports* fmReports = &GNullReports;

