#pragma once
// The session's main window "ГИС-сессия — <names>": the engine's map and browser windows as
// sub-windows, the menus, the tool bar and the status bar. Every action is one of the engine's
// own statements, so what the user does and what the system sends stay one behaviour.

#include <QMainWindow>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <vector>

class GisSessionHost;
class GisTable;
class IGisSessionUi;
class QAction;
class QActionGroup;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

class GisSessionWindow : public QMainWindow {
public:
    // settingsFile: where the window's place is kept (GisSessionSettingsFile() in the program).
    GisSessionWindow(GisSessionHost& host, IGisSessionUi& ui, const QString& settingsFile,
                     QWidget* parent = nullptr);
    ~GisSessionWindow() override;

    QMdiArea* Area() const { return FArea; }
    // The sub-window that shows an engine window, null when there is none.
    QMdiSubWindow* SubWindow(int windowId) const;
    // Makes the sub-windows follow the engine's windows now (it also happens on its own, from the
    // event loop, after every change).
    void Sync();

    // Files as the command line and the menu open them; a workspace names the window.
    void OpenFile(const QString& path);

    // The menu actions by their texts ("Файл/Открыть таблицу…"), for tests and scripts.
    QAction* Action(const QString& path) const;
    // The GIS's own tool in hand (1701, GisMapTool), 0 while a companion tool is armed.
    int GisTool() const { return FGisTool; }
    // The status bar's fields.
    QLabel* PositionField() const { return FPosition; }
    QLabel* ScaleField() const { return FScale; }
    QLabel* EditableField() const { return FEditable; }
    QLabel* CompanionField() const { return FCompanion; }

    // Map units within which a click on the front map picks a line or a point (0: no map shown).
    double PickTolerance() const;

    // Called with true when the window is activated, false when it is deactivated.
    std::function<void(bool)> onActivation;

    // The statements of a workspace that opens the session's tables and windows again; paths
    // relative to the workspace's folder.
    QString WorkspaceText(const QString& workspaceDir) const;

protected:
    void closeEvent(QCloseEvent*) override;
    void showEvent(QShowEvent*) override;
    void changeEvent(QEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void BuildMenus();
    void BuildToolBar();
    void ScheduleSync();
    void UpdateTitle();
    void UpdateStatus();
    void UpdateTools();
    void RebuildWindowMenu();
    // Runs statements; what the engine refuses the user sees. False when refused.
    bool Run(const QString& statements);
    // Asks about a table's uncommitted edits and commits or rolls them back; false: cancelled or
    // the save failed.
    bool SettleEdits(GisTable* table);
    GisTable* ChooseTable(const QString& caption, bool mappableOnly, bool editedOnly, bool browsableOnly = false);
    int FrontMapId() const;
    void RememberView(int mapId);
    void ShowInfo(double x, double y);
    void PickStyle(int command);

    void OpenTable();
    void OpenWorkspace();
    void CommitTable();
    void SaveCopy();
    void CloseTable();
    void SaveWorkspace();
    void NewMap();
    void LayerControl();
    void ZoomEntireLayer();
    void PreviousView();
    void SetScale();
    void NewBrowser();

    GisSessionHost& FHost;
    IGisSessionUi& FUi;
    QString FSettingsFile;
    QMdiArea* FArea = nullptr;
    std::map<int, QPointer<QMdiSubWindow>> FSubs;
    QMenu* FWindowMenu = nullptr;
    QActionGroup* FTools = nullptr;
    std::map<int, QAction*> FToolActions;
    QLabel* FPosition = nullptr;
    QLabel* FScale = nullptr;
    QLabel* FEditable = nullptr;
    QLabel* FCompanion = nullptr;
    QString FWorkspace;
    int FGisTool = 1701;
    bool FSyncPending = false;
    bool FPlaced = false; // the frame has been fitted to the work area once
    QPoint FPlacedFrame;  // where the frame's top-left corner goes
    QSize FPlacedSize;    // the size the window was placed with
    bool FSyncing = false;
    struct View {
        double centerX, centerY, zoom;
    };
    std::map<int, std::vector<View>> FViews; // per map: the views before the last changes
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The session's own settings file: $XDG_CONFIG_HOME/QARTO/5.0/gis-session.ini.
QString GisSessionSettingsFile();

// Where a window's client area goes so that the whole window, with the frame the window
// manager draws around it (title bar above, borders), lies in the work area: the frame is
// shrunk to the area if larger, then moved into it.
QRect GisFramedClientInArea(const QRect& client, const QMargins& frame, const QRect& area);
// The fields of a status text (tab-separated) that the status bar does not show already in its
// own fields (the cursor's position, the editable layer, the scale), tab-separated as they came.
QString GisStatusTextBeyondOwnFields(const QString& text);
// Whether the session's lists, layer windows and questions name the table: not the program's
// scratch tables (hidden, or set "UserMap Off" or "UserBrowse Off"), nor views of them.
bool GisTableShownToUser(const GisTable& table);
