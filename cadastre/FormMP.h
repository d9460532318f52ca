#pragma once
// The boundary-plan window: the section tree of one plan (schema 03 or 04), the page of the
// selected section, and the file commands.

#include "BoundaryPlan.h"
#include "CadastreServices.h"

#include <QWidget>

#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TFormAbstract;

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

class TFormMP : public QWidget, public IDocumentWindow {
    Q_OBJECT
public:
    explicit TFormMP(QWidget* Parent = nullptr);
    ~TFormMP() override;

    bool Visible() const override { return isVisible(); }
    void SetVisible(bool AVisible) override { setVisible(AVisible); }

    QToolBar* ActionToolBarMain;
    QAction *ActionNew4, *ActionNew3, *ActionOpen, *ActionSave, *ActionSaveAs, *ActionSaveMask;
    QTreeWidget* TreeViewStruct;
    QSplitter* Splitter1;
    QStackedWidget* PanelFrame;

    TBoundaryPlan& Plan() const { return *FPlan; }
    int FSchemaVersion() const { return FPlan->SchemaVersion(); }
    const QString& FFileName() const { return FPlan->FileName; }
    const QString& FSourceFileName() const { return FPlan->SourceFileName; }
    bool TemplateMode() const { return FPlan->TemplateMode; }
    bool OpenOnStart() const { return FOpenOnStart; }
    QTreeWidgetItem* FRootNode = nullptr;
    QTreeWidgetItem* Node(const QString& Field) const;
    TFormAbstract* PageOf(const QString& Field) const;

    // The commands; dialogs and boxes go through UiServices. A failed check raises
    // EControlException pointing at the control on its page.
    void ActionNew3Execute();
    void ActionNew4Execute();
    void ActionOpenExecute();
    void ActionSaveExecute();
    void ActionSaveAsExecute();
    void ActionSaveMaskExecute();

    void ShowPage(TFormAbstract* Page);
    void UpdateCaption();
    void ListCoordSystems(QComboBox* Combo) const;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;

private:
    // The companion program learns that the pages want the map selection, and forgets it again
    // once no window that shows the selection is left.
    void FormShow();
    void FormHide();
    void New(int Version);
    void SwapPlan(std::unique_ptr<TBoundaryPlan> Plan);
    void ClearTree();
    void BuildTree();
    void LoadSettings();
    void RunSave();
    QString AskSaveName(const QString& Proposed);
    std::unique_ptr<TBoundaryPlan> FPlan;
    std::vector<TFormAbstract*> FPages;
    bool FOpenOnStart = false;
};

extern TFormMP* FormMPWindow;
