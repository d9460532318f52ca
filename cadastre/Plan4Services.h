#pragma once
// What the boundary-plan window uses of the schema-04 pages: the factory of the section pages that
// the window's tree holds. The schema-04 subsystem implements it.

#include <QString>

#include <memory>

class QWidget;
class TBoundaryPlan;
class TFormAbstract;
class TPageModel;
struct TSaveContext;
struct _xmlNode;

// The schema-04 pages of the boundary-plan window.
class IPlan4Pages {
public:
    virtual ~IPlan4Pages() = default;
    // The state of the section of a new schema-04 plan by its node field ("FHeadNode"); nullptr
    // when this subsystem has no page for it (the plan then keeps the section as read).
    virtual std::unique_ptr<TPageModel> CreateSection(const QString& Field) const = 0;
    // The page over a state CreateSection made; nullptr for any other state.
    virtual TFormAbstract* CreateForm(TPageModel& Page, QWidget* Parent) const = 0;
    // The plan's Package as its sections wrote it: one that holds no parcel or part raises the
    // required-field EControlException at the formation section's list (Formation, its state),
    // except in template mode.
    virtual void CheckPackage(_xmlNode* Package, const TPageModel* Formation, const TSaveContext& Context) const = 0;
    // The whole plan as it was written to WrittenFile, before it is renamed in: one the state's
    // schema refuses raises (at the control to fill where there is one), except in template mode;
    // the plan is not renamed in then.
    virtual void CheckWritten(const QString& WrittenFile, const TBoundaryPlan& Plan,
                              const TSaveContext& Context) const = 0;
};

