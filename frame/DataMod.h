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

// What the menus reach in the other windows. The windows hand these in when they are created;
// an unset link does nothing (or answers its default), so the module works before them.
struct TDataModuleLinks {
    // The main tool window.
    std::function<void(QAction* Item)> ToolButtonClick; // starts the item's operation, button fixed
    std::function<void(int Mode)> SetBuildMode;         // FBuildMode: 2 simple, 1 perpendicular
    std::function<bool()> HorizontalLayout;             // FHorizontalLayout
    std::function<void(bool Horizontal)> SetHorizontalLayout;
    // The bar flows horizontally (aligned left, plain category captions) or vertically (aligned
    // to the top, vertical category captions).
    std::function<void(bool Horizontal)> SetBarFlow;
    std::function<QSize(bool Horizontal)> LayoutSize; // ButtonsLayoutSizes
    std::function<void(QSize ClientSize)> SetClientSize;
    std::function<void()> FitToButtons;
    // The customising dialog: the action manager's categories with their actions, the category
    // of the button under the mouse, and appending a button of an action to that category.
    std::function<QList<TButtonCategory>()> ActionCategories;
    std::function<QString()> PopupButtonCategory;
    std::function<void(QAction* Action)> AppendButton;
    std::function<void()> DeletePopupButton; // removes the button under the mouse from the bar
    std::function<QString()> CustomLayoutFile;
    std::function<QString()> DefaultLayoutFile;
    std::function<void(const QString& FileName)> LoadButtonLayout;
    std::function<QString()> SelectedTable; // FSelectedTable
    std::function<bool()> HiddenToTray;
    std::function<void()> KeepOnDeactivate; // sets the one-shot FKeepOnDeactivate
    std::function<void()> ShowAllWindows;
    std::function<void(bool Iconic)> HideAllWindows;
    std::function<void()> CloseMainWindow;
    // The application's help handler: command and keyword.
    std::function<void(int Command, const QString& Keyword)> Help;
    std::function<QString()> MainHelpKeyword;
    std::function<QString()> CoordsHelpKeyword;

    // The coordinates window. Node kinds are the tree's image indices; -1 when none is selected.
    std::function<int()> SelectedNodeKind;
    std::function<int()> CoordsMode; // item of CoordsBox1
    std::function<int()> NodeCount;
    std::function<int()> SelectedObjectNumber; // 1-based; raises when no node is selected
    // The selected node's object, section and node, 1-based; 0 when none is selected.
    std::function<void(int& Object, int& Ring, int& Point)> SelectedNodeNumbers;
    std::function<void()> EditSelectedNode;

    // Other windows.
    std::function<void(int Page)> ShowOptions; // the options dialog, modal, with that page in front
    std::function<void()> ShowAbout;
    std::function<void()> ShowSaveCatalog;
    std::function<void()> SaveNodePoint;
    std::function<void()> SaveAllNodePoints;
    std::function<void()> ReloadNodeTable;
};

// Help command that shows the topic of a keyword.
inline constexpr int HelpCommandTopic = 1;
// Colour of the selected menu item.
inline constexpr QRgb MenuHighlight = 0xC6D3EF; // red 198, green 211, blue 239

class TDataModule final : public QObject {
public:
    explicit TDataModule(QObject* Parent = nullptr);
    ~TDataModule() override;

    TDataModuleLinks Links;

    // Image lists: pictures only.
    TVxImageList ImageListCoordsTreeView;
    TVxImageList ImageListTools;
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

    bool FReportNoUpdate = true;
};

// The data module of the run: created first at start-up, lives for the whole run.
extern TDataModule* DataModule1;
