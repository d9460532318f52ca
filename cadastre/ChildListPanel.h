#pragma once
// The child-page lists of the parcel pages of both plan schemas (ChildPages.h): a page holding
// children mirrors them in the window's tree (a node per child under its own node) and shows each
// list as a read-only grid with "Добавить", "Перейти", "Удалить". A child's page is built when its
// node is first shown (NodePage): a plan of thousands of parcels opens without thousands of pages.
//
//     auto* host = new TFormParcels4(Section, PanelFrame);  // node set by the window, then
//     host->AttachChildren();                                // nodes of the children
//     host->FPanels[0]->AddChild("TFormNewParcel4");         // "Добавить": row, node, page shown

#include "ChildPages.h"
#include "FormAbstract.h"
#include "FormMP.h"

#include <QPointer>

class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableWidget;
class TChildListPanel;

// A page holding child-page lists.
class TChildListHost : public ITreeChildHost {
public:
    ~TChildListHost() override;
    virtual TFormAbstract* HostForm() = 0;
    virtual TChildSet& ChildSet() = 0;
    // A new last child in List (ChildClass where the schema's lists name one); nullptr for none.
    virtual TChildPage* NewChild(const TChildList& List, const QString& ChildClass) = 0;
    // The page of a child, parented to Parent.
    virtual TFormAbstract* CreateChildForm(TChildPage& Child, QWidget* Parent) = 0;
    // Whether "Добавить" of List can make a child.
    virtual bool CanAdd(const TChildList& /*List*/) const { return true; }

    // Nodes of the children the state holds (after a load), with their own children; their pages
    // come when first shown.
    void AttachChildren() override;
    TFormAbstract* CreateNodePage(QTreeWidgetItem* Node) override;
    // A node for Child as the last child of this page's node, with nodes for its own children.
    QTreeWidgetItem* AttachChild(TChildPage& Child);
    // Removes the child's node, page and state with all below them.
    void ReleaseChild(int Id);
    QTreeWidgetItem* ChildNode(int Id) const;
    // The child's page, built now when not yet.
    TFormAbstract* ChildForm(int Id);
    void RefreshLists();
    // Every list stands on the child's row.
    void LocateRow(int Id);
    QList<TChildListPanel*> FPanels;

private:
    QList<QPointer<TFormAbstract>> FChildForms;
};

// One list: read-only grid and "Добавить" (with a menu of kinds where given), "Перейти",
// "Удалить". Named by the list's suffix: GridNewParcel, ButtonAddNewParcel ...
class TChildListPanel : public QWidget {
    Q_OBJECT
public:
    struct TMenuItem {
        QString Name, Caption, ChildClass;
    };
    // The buttons above the grid, row numbers shown and columns at least 90 px (the pages of
    // schema 03), or below it without row numbers.
    enum TLook { ButtonsAbove, ButtonsBelow };
    TChildListPanel(TChildListHost& Host, const TChildList& List, QWidget* Parent, TLook Look,
                    const QList<TMenuItem>& Menu = {}, const QString& MenuName = {});
    const TChildList& List() const { return FList; }
    QTableWidget* Grid;
    QPushButton *ButtonAdd, *ButtonGo, *ButtonDelete;
    QMenu* PopupMenu = nullptr; // the kinds "Добавить" offers; none: the list's only kind

    void Refresh();
    void UpdateButtons();
    void SelectChild(int Id);
    int CurrentId() const;
    // "Добавить" (or a menu item): the child's row, node and page; its node is selected.
    TFormAbstract* AddChild(const QString& ChildClass = {});
    void ButtonGoClick();
    // After "Удалить запись?".
    void ButtonDeleteClick();

private:
    TChildListHost& FHost;
    const TChildList& FList;
};

// A child page: its node caption and its row in the parent's lists follow its state.
class TFormChildPage : public TFormAbstract {
    Q_OBJECT
public:
    TFormChildPage(TChildPage& Child, QWidget* Parent);
    TPageModel* Model() const override { return &FChildPage; }
    QTabWidget* PageControlMain;
    // The caption of the node and the row of the parent's list again.
    void RowChanged();

protected:
    void showEvent(QShowEvent* Event) override;
    // An edit whose text the parent's grid or the node shows: both follow it.
    QLineEdit* RowEdit(QWidget* Parent, TTextField& Field);
    TChildListHost* ParentHost() const;

private:
    TChildPage& FChildPage;
};
