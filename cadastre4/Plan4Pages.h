#pragma once
// The schema-04 pages of the boundary-plan window: which state and which page each section of
// the tree gets.

class QWidget;
class TFormAbstract;
class TPageModel;

// The page over a schema-04 state; nullptr for any other state.
TFormAbstract* CreatePlan4Form(TPageModel& Page, QWidget* Parent);
