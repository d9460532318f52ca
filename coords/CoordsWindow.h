#pragma once
// The coordinates and messages window: the selection as a tree in three modes, the editor of its
// nodes, the map drawings of the clicked node or side, and the two memos every window writes to.

#include "CoordsEditing.h"
#include "CoordsModel.h"
#include "widgets/WindowPlacement.h"

#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/CoordsServices.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TVxBalloonHint;
class TEditNameDlg;
class TAAngleDialog;
class TD_AAngleDialog;
struct TSelectionWindowSet;
struct TFieldTable;

// The values a node of the tree takes, typed in place or given by the angle dialog.
const TFieldTable& CoordsNodeFields();
// What a point name typed in the window is read as: the connected node-point table's name
// column (its width, its charset) when the table is open, any text without control characters
// when no table is connected.
struct TValueRule;
TValueRule PointNameRule();

// Roles of the tree items beside their text.
enum TCoordsRole { crImage = Qt::UserRole, crObject, crRing, crPoint, crAxis };

class TCoordsForm : public QWidget,
                    public ICoordsForm,
                    public ICoordsTreeHost,
                    private ICoordsEditHost,
                    public ISettingsSection {
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    // With the data module, the tree has its menu and its keys, and the menu reaches the tree.
    explicit TCoordsForm(const TSelectionWindowSet* Selection = nullptr, QWidget* Parent = nullptr,
                         TDataModule* DataModule = nullptr);
    ~TCoordsForm() override;

    QWidget* PanelCoords;
    QComboBox* CoordsBox1;
    QTreeWidget* Coords;
    QFrame* Messages;
    QLabel* lbList;
    QToolButton* SpeedButtonUpDown;
    QWidget* Panel2;
    QWidget* Panel4;
    QLabel* Image1;
    QPlainTextEdit* StatusBar1;
    QWidget* Panel5;
    QLabel* Image2;
    QPlainTextEdit* StatusBar2;
    TVxBalloonHint* BalloonHint;

    // ICoordsForm
    bool Visible() const override;
    void ClearInfo() override;
    void AddInfo(const QString& Line) override;
    void ClearCritical() override;
    void AddCritical(const QString& Line) override;
    int DisplayMode() const override;
    void RequestSelectionRefresh() override;
    void LoadPointNames() override;
    void CoordsBox1Change() override;
    void RefreshCoords() override;
    void ShowBaseLine() override;
    void ClearBaseLineDrawings() override;
    void ClearNodeDrawings() override;
    int SelectedObjectNumber() const override;
    void SetLastDrawnObject(int Number) override { FLastDrawnObject = Number; }

    // ICoordsTreeHost
    int SelectedNodeKind() const override;
    int CoordsMode() const override { return DisplayMode(); }
    int NodeCount() const override;
    void SelectedNodeNumbers(int& Object, int& Ring, int& Point) const override;
    QString CoordsHelpKeyword() const override;

    // The click step: object information and the clicked node or side on the map.
    void CoordsClick();
    // Opens the editor the selected node takes (a dialog, or the tree's own in-place editor).
    void EditSelectedNode() override;
    // Applies text S to the node (the tree's OnEdited). A text that is no number restores the
    // node's text and raises "'S' - неверное вещественное число".
    void CoordsEdited(QTreeWidgetItem* Item, const QString& S);
    // CoordsEdited after a dialog: a refused value is said, not raised.
    void EditedFromDialog(QTreeWidgetItem* Item, const QString& S);
    // Whether the node is edited in place rather than through a dialog.
    bool EditedInPlace(const QTreeWidgetItem* Item) const;
    void SetPointName(int O, int R, const QString& Name, int A);
    void MessagesClick();
    void SetMeasurementCaption(const QString& Caption);
    // Whether "CoordsFormOpen" asked for the window at start.
    bool OpenAtStart() const { return FOpenAtStart; }

    // The 1-based object, ring and point numbers of a node (from its own data or its parent's).
    static void NodeNumbers(const QTreeWidgetItem* Item, int& O, int& R, int& P);

    // Modal runs of the editing dialogs and the reminder balloon; tests answer them.
    std::function<int(QDialog& Dialog)> ExecDialog;
    std::function<void(const QString& Header, const QString& Text)> ShowReminder;

    int FLastDrawnObject = 0;
    int FCoordsBoxHeight = 0;
    int FMessagesHeight = 145;
    TCosmeticRow FNodePointRow, FNodeLineRow, FBaseLineRow, FBasePointRow;
    bool FRedrawAll = false;
    // The tree's column waits to be fitted to its texts until the held repaints go on.
    bool FFitHeld = false;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The other windows that show the selection; nullptr: none.
    const TSelectionWindowSet* FSelection = nullptr;
    void LoadSettings();
    void Rebuild(const TCoordsTree& Tree);
    void Compute(int Mode);
    void UpdateCaption();
    void StatusBarChange(QPlainTextEdit* Memo, QWidget* Panel);
    void FormShow();
    void FormHide();
    void EditNode(QTreeWidgetItem* Item);
    bool EditDialog(QDialog& Dialog);
    void FinishEdit(int O, int R);
    // ICoordsEditHost: the crossing question over this window, the node to the map.
    bool ConfirmCrossing() override;
    void SendNode(int O, int R, int P) override;
    // A node of object O (0-based) was sent: the main tool window's undo entry becomes that edit,
    // with the object's sections Before it.
    void RegisterNodeEdit(int O, const QVector<TMyPoints>& Before);

    TEditNameDlg* FNameDlg = nullptr;
    TAAngleDialog* FAngleDlg = nullptr;
    TD_AAngleDialog* FLineDlg = nullptr;
    bool FOpenAtStart = true;
    QPointer<TDataModule> FDataModule;
};
