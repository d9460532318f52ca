#pragma once
// The boundary-plan window: the section tree of one plan (schema 03 or 04), the page of the
// selected section, and the file commands.

#include "BoundaryPlan.h"
#include "DocumentWindow.h"

#include <memory>
#include <vector>

class IPlan4Pages;
class QComboBox;
class QTreeWidgetItem;
class TFormAddEncumbrance;
struct TSelectionWindowSet;

// A section page whose child pages hang under its node: the window lets it add their nodes once
// its own node exists.
class ITreeChildHost {
public:
    virtual ~ITreeChildHost() = default;
    virtual void AttachChildren() = 0;
    // A child node whose page is built on first need: its page (nullptr when it has none).
    virtual TFormAbstract* CreateNodePage(QTreeWidgetItem* /*Node*/) { return nullptr; }
};

// The page of a tree node; a child page not built yet is built now (with its parents' pages).
TFormAbstract* NodePage(QTreeWidgetItem* Node);
// The state a node stands for, built page or not (nullptr for none).
TPageModel* NodeModel(QTreeWidgetItem* Node);
// Where NodeModel keeps the state of a node without page.
constexpr int NodeModelRole = Qt::UserRole + 2;

class ICoordsForm;
class TEditsKeeper;

class TFormMP : public TDocumentWindow {
    Q_OBJECT
public:
    // Pages4: the pages of schema-04 sections (nullptr: such sections are only kept as read).
    explicit TFormMP(const IPlan4Pages* Pages4, const TSelectionWindowSet* Selection = nullptr,
                     QWidget* Parent = nullptr);
    ~TFormMP() override;

    QAction *ActionNew4, *ActionNew3;

    TBoundaryPlan& Plan() const { return *FPlan; }
    int FSchemaVersion() const { return FPlan->SchemaVersion(); }
    const QString& FFileName() const { return FPlan->FileName; }
    const QString& FSourceFileName() const { return FPlan->SourceFileName; }
    bool TemplateMode() const { return FPlan->TemplateMode; }
    // What the window reads plans within.
    TPlanLimits PlanLimits;
    QTreeWidgetItem* FRootNode = nullptr;
    QTreeWidgetItem* Node(const QString& Field) const;
    TFormAbstract* PageOf(const QString& Field) const;

    void ActionNew3Execute();
    void ActionNew4Execute();
    // Shows Plan, brought back from a copy a killed program left, in place of the plan on screen,
    // marked as not saved.
    void RestorePlan(std::unique_ptr<TBoundaryPlan> Plan);
    const IPlan4Pages* Pages4() const { return FPages4; }
    // What keeps the plan's unsaved edits in a copy as the user works.
    TEditsKeeper& EditsKeeper() const { return *FKeeper; }

    void UpdateCaption() override;
    void ListCoordSystems(QComboBox* Combo) const;

    // The encumbrance dialog the parcel pages share: one row of a parcel's list at a time. Made
    // when first asked for, as most plans are edited without it.
    TFormAddEncumbrance* FormAddEncumbrance() const;

protected:
    QString DocumentFileName() const override { return FPlan->FileName; }
    void SetDocumentFileName(const QString& FileName) override { FPlan->FileName = FileName; }
    void SetDocumentStamp(const TFileStamp& Stamp) override { FPlan->Stamp = Stamp; }
    void SetTemplateMode(bool Template) override { FPlan->TemplateMode = Template; }
    QString DefaultFileName() const override;
    void RenewGuid() override { FPlan->RenewGuid(); }
    void OpenDocument(const QString& File) override;
    // The read of a file the first pass passed (tests make it fail).
    virtual std::unique_ptr<TBoundaryPlan> ReadPlan(const QString& File, const TPlanCheck& Checked);
    std::unique_ptr<TBoundaryPlan> ReadStamped(const QString& File, const TPlanCheck& Checked, const TFileStamp& Stamp);
    void RunSave() override;
    // The companion program learns that the pages want the map selection, and forgets it again
    // once no window that shows the selection is left.
    void FormShow() override;
    void FormHide() override;
    void FirstShow() override;

private:
    // The other windows that show the selection; nullptr: none.
    const TSelectionWindowSet* FSelection = nullptr;
    void New(int Version);
    void SwapPlan(std::unique_ptr<TBoundaryPlan> Plan, bool BuildPages);
    void ClearTree();
    // BuildPages: every section's page now; otherwise each when its node is first shown.
    void BuildTree(bool BuildPages);
    TFormAbstract* BuildSectionPage(QTreeWidgetItem* Node);
    const IPlan4Pages* FPages4;
    bool FShown = false;
    mutable TFormAddEncumbrance* FFormAddEncumbrance = nullptr;
    std::unique_ptr<TBoundaryPlan> FPlan;
    std::vector<TFormAbstract*> FPages;
    TEditsKeeper* FKeeper = nullptr; // a child of the window
};

// The plan window Widget belongs to, through its parents (a dialog the window owns included);
// nullptr outside one.
TFormMP* PlanWindowOf(const QWidget* Widget);
