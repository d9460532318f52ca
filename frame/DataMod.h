#pragma once
// The data module: what several windows share. The image lists, the pop-up menus of the main
// tool window's button bar, of the coordinates tree and of the tray icon, the exit timer and
// the update check. Its handlers implement those menus.

#include "UpdateCheck.h"
#include "widgets/ImageList.h"

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// A category of the main tool window's actions, as the customising dialog lists it.
struct TButtonCategory {
    QString Caption;
    QList<QAction*> Actions;
};

// The dialog that adds a button to the bar: categories on the left, their commands on the right.
class TAddButtonDialog final : public QDialog {
public:
    explicit TAddButtonDialog(QList<TButtonCategory> AllCategories, QWidget* Parent = nullptr);
    // Selects the category of that caption; false when there is none.
    bool SelectCategory(const QString& Caption);
    // The chosen command, or none.
    QAction* SelectedAction() const;

    QListWidget* Categories;
    QListWidget* Commands;

private:
    void CategoryChanged();
    QList<TButtonCategory> FCategories;
};

// The main tool window, as the menus of its bar and of the tray icon reach it.
class IToolBarHost {
public:
    virtual ~IToolBarHost() = default;
    virtual void ToolButtonClick(QAction* Item) = 0; // starts the item's operation, button fixed
    virtual void SetBuildMode(int Mode) = 0;         // 2 simple, 1 perpendicular
    virtual bool HorizontalLayout() const = 0;
    virtual void SetHorizontalLayout(bool Horizontal) = 0;
    // The bar flows horizontally (aligned left, plain category captions) or vertically (aligned
    // to the top, vertical category captions).
    virtual void SetBarFlow(bool Horizontal) = 0;
    virtual QSize LayoutSize(bool Horizontal) const = 0;
    virtual void SetClientSize(QSize ClientSize) = 0;
    virtual void FitToButtons() = 0;
    // The customising dialog: the action manager's categories with their actions, the category
    // of the button under the mouse, and appending a button of an action to that category.
    virtual QList<TButtonCategory> ActionCategories() const = 0;
    virtual QString PopupButtonCategory() const = 0;
    virtual void AppendButton(QAction* Action) = 0;
    virtual void DeletePopupButton() = 0; // removes the button under the mouse from the bar
    virtual QString CustomLayoutFile() const = 0;
    virtual QString DefaultLayoutFile() const = 0;
    virtual void LoadButtonLayout(const QString& FileName) = 0;
    virtual QString SelectedTable() const = 0;
    virtual bool HiddenToTray() const = 0;
    virtual void KeepOnDeactivate() = 0; // sets the one-shot keep-on-deactivate flag
    virtual void ShowAllWindows() = 0;
    virtual void HideAllWindows(bool Iconic) = 0;
    virtual void CloseMainWindow() = 0;
    // The options dialog, modal, with that page in front.
    virtual void ShowOptions(int Page) = 0;
    // The application's help handler: command and keyword.
    virtual void Help(int Command, const QString& Keyword) = 0;
    virtual QString MainHelpKeyword() const = 0;
};

// The coordinates window, as the menu of its tree reaches it. Node kinds are the tree's image
// indices; -1 when none is selected.
class ICoordsTreeHost {
public:
    virtual ~ICoordsTreeHost() = default;
    virtual int SelectedNodeKind() const = 0;
    virtual int CoordsMode() const = 0; // item of the mode box
    virtual int NodeCount() const = 0;
    virtual int SelectedObjectNumber() const = 0; // 1-based; raises when no node is selected
    // The selected node's object, section and node, 1-based; 0 when none is selected.
    virtual void SelectedNodeNumbers(int& Object, int& Ring, int& Point) const = 0;
    virtual void EditSelectedNode() = 0;
    virtual QString CoordsHelpKeyword() const = 0;
};

// What the program does for the menus with windows the module does not know.
class IProgramCommands {
public:
    virtual ~IProgramCommands() = default;
    virtual void ShowAbout() = 0;
    virtual void ShowSaveCatalog() = 0;
    virtual void SaveNodePoint() = 0;
    virtual void SaveAllNodePoints() = 0;
    virtual void ReloadNodeTable() = 0;
};

// Help command that shows the topic of a keyword.
inline constexpr int HelpCommandTopic = 1;
// Colour of the selected menu item.
inline constexpr QRgb MenuHighlight = 0xC6D3EF; // red 198, green 211, blue 239

class TDataModule final : public QObject {
public:
    explicit TDataModule(QObject* Parent = nullptr);
    ~TDataModule() override;

    // What the menus reach. Each is set once its window exists and unset when it goes; while
    // unset, the items do nothing (or answer their default), so the module works before them.
    void SetToolBarHost(IToolBarHost* Host) { FBar = Host; }
    void SetCoordsTree(ICoordsTreeHost* Tree) { FTree = Tree; }
    void SetProgram(IProgramCommands* Program) { FProgram = Program; }
    IToolBarHost* ToolBarHost() const { return FBar; }
    ICoordsTreeHost* CoordsTree() const { return FTree; }

    // For the other windows: the program's help handler, false when there is none; the options
    // dialog with that page in front; the about box.
    bool Help(int Command, const QString& Keyword);
    void ShowOptions(int Page);
    // The coordinates tree's selected node: its kind (-1 when none) and its numbers.
    int SelectedNodeKind() const;
    void SelectedNodeNumbers(int& Object, int& Ring, int& Point) const;

    // Image lists: pictures only.
    TVxImageList ImageListCoordsTreeView;
    // The pictures of the main tool window's actions, drawn (or taken from the drawing started
    // with the program) when first asked for, so that making the module waits for no drawing.
    const TVxImageList& ImageListTools() const;
    TVxImageList ImageListAllIcons;
    TVxImageList SystemIcons;

    QMenu* ToolBarPopupMenu;
    QAction* N2;
    QAction* N3;
    QAction* N21;
    QAction* N11;
    QAction* N4;
    QAction* MenuButtonsLayout;
    QAction* MenuAddButton;
    QAction* MenuDeleteButton;
    QAction* MenuResetButtons;
    QAction* N13;
    QAction* Options;
    QAction* MenuCheckForUpdate;
    QAction* N1;
    QAction* About;

    QMenu* CoordsPopupMenu;
    QAction* Edit;
    QAction* MenuSavePoint;
    QAction* MenuSaveAllPoints;
    QAction* MenuNodeTableReload;
    QAction* MenuFind;
    QAction* SaveCatalog;
    QAction* Options2;
    QAction* MenuCheckForUpdate2;
    QAction* N10;
    QAction* N12;

    QMenu* SystemMenu;
    QAction* smRestore;
    QAction* smMinimize;
    QAction* smExit;

    // Closes the main tool window 100 ms after it is started, from the event loop.
    QTimer* ExitTimer;

    // The update check and its windows.
    std::unique_ptr<IUpdateWindows> UpdateWindows;
    std::unique_ptr<TUpdateCheck> WebUpdate;

    // Runs a modal dialog; tests answer it instead of a user.
    std::function<int(QDialog& Dialog)> ExecDialog = [](QDialog& Dialog) { return Dialog.exec(); };

    // Handlers, by the menu items they serve.
    void MenuItemClick();
    void N21Click();
    void N11Click();
    void MenuButtonsLayoutClick();
    void ApplyButtonsLayout(bool AHorizontal);
    void MenuAddButtonClick();
    void MenuDeleteButtonClick();
    void MenuResetButtonsClick();
    void OptionsClick(QAction* Sender);
    // The result tells the update check's outcome.
    TUpdateOutcome MenuCheckForUpdateClick();
    void N1Click();
    void N10Click();
    void AboutClick();
    void CoordsPopupMenuPopup();
    void EditClick();
    void MenuFindClick();
    void SaveCatalogClick();
    void SystemMenuPopup();
    void smRestoreClick();
    void smMinimizeClick();
    void smExitClick();
    void ExitTimerTimer();

    // The start-up check: nothing unless automatic checks are on; no message when nothing newer
    // is found.
    void CheckForUpdatesAtStart();
    // Starts the worker that runs CheckForUpdatesAtStart on the user-interface thread.
    void StartAutoUpdateThread();

private:
    QAction* AddItem(QMenu* Menu, const char* Name, const QString& Caption);
    void CloseMainWindow();

    mutable TVxImageList FImageListTools;
    bool FReportNoUpdate = true;
    IToolBarHost* FBar = nullptr;
    ICoordsTreeHost* FTree = nullptr;
    IProgramCommands* FProgram = nullptr;
};
