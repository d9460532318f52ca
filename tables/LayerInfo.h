#pragma once
// The layer control window "Управление слоями +": the front map's layers with four check boxes
// each (visible, editable, selectable, automatic labels), their order, and saved layer states.
// Every change goes to the GIS at once; a timer reads the states back.

#include "core/ProgramText.h"
#include "mainwindow/TablesServices.h"
#include "widgets/MyCheckListBox.h"
#include "widgets/WindowPlacement.h"

#include "platform/gis/GisDeferred.h"

#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TDataModule;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolBar;

// Answers of the GIS to the expressions of one refresh, asked together: reading has no effect, so
// the questions go out in a few round trips instead of one each. An expression not asked
// beforehand is asked on its own when read; a refusal is raised when its answer is read, as a
// single Eval raises it.
class TLayerReads {
public:
    // Asks those of Expressions not asked yet, together.
    void Ask(const std::vector<QString>& Expressions);
    // The trimmed answer, as Eval of the GIS gives it.
    QString operator()(const QString& Expression) const;
    bool IsT(const QString& Expression) const;

private:
    QHash<QString, TGisAnswer> FAnswers;
};

// One list item's layer.
class TLayerInfo {
public:
    // Reads the layer's kind, file, projection and display mode from the GIS.
    TLayerInfo(int WindowID, int LayerNo, const QString& Name);
    // The same from answers read beforehand.
    TLayerInfo(int WindowID, int LayerNo, const QString& Name, const TLayerReads& Read);
    int FLayerNo;
    QString FLocation;
    QString FProjection;
    bool FThematic = false;
    int FDisplayMode = 0;
    QString FDisplayClause;

    void SetDisplayMode(int WindowID, int Mode);
    void SetDisplayMode(int WindowID, int Mode, const TLayerReads& Read);
    // The clause after "Display " that shows the layer again: "Graphic" when none was seen.
    QString GetDisplayClause() const;
    QString GetHintText() const;
};

// A saved state of one layer, by the item's text.
struct TLRInfo {
    QString FName;
    bool FDisplay = false;
    bool FEditable = false;
    bool FSelectable = false;
    bool FLabels = false;
};

// The list: drops are taken only from itself, and the drop is left to the window.
class TLayerList : public TMyCheckListBox {
    Q_OBJECT
public:
    using TMyCheckListBox::TMyCheckListBox;
    std::function<bool(int Target)> AcceptDrop;
    std::function<void(int Target)> Drop;

protected:
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
};

class TfmLayerInfo : public QWidget, public ILayerInfo, public ISettingsSection {
    Q_OBJECT
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    explicit TfmLayerInfo(QWidget* Parent = nullptr, TDataModule* DataModule = nullptr);
    ~TfmLayerInfo() override;

    TLayerList* cbLayers = nullptr;
    QLabel *ImageVisible, *ImageEditable, *ImageSelectable, *ImageLabel;
    QWidget* PanelInfo = nullptr;
    QLineEdit *EditPlace, *EditCoordSys;
    QToolBar* ToolBar;
    QMenu* PopupMenu;
    QTimer* TestTimer;
    QAction *ActionMoveUp, *ActionMoveDown, *ActionMakeEditable, *ActionSaveCurrent, *ActionLoadSaved,
        *ActionInfoLayer, *ActionSettings, *ActionHelp, *ActionAbout, *MenuCheckForUpdate;

    int FWindowID = 0;
    bool FAllVisible = true;
    bool FAllSelectable = true;
    bool FAllLabels = true;
    std::vector<TLRInfo> FSavedStates;
    bool FOpenOnStart = true;

    // The hint of the main tool window's ActionLayerInfo.
    std::function<void(const QString&)> SetActionHint;

    // ILayerInfo
    bool Visible() const override { return isVisible(); }
    void StopTimer() override;
    void RefreshLayerList() override;

    void RefreshLayerStates();
    // The same with Also asked together with the states; Read keeps the answers.
    void RefreshLayerStates(TLayerReads& Read, const std::vector<QString>& Also);
    void ApplyCheckAvailability();
    // The same with the answers read beforehand.
    void ApplyCheckAvailability(const TLayerReads& Read);
    void UpdateLayerActions();
    // The same with the selection's size read beforehand.
    void UpdateLayerActions(const TLayerReads& Read);
    // A check box of column Col was toggled on the current item.
    void cbLayersClick(int Col);
    // Header double-clicks: columns 0 (visible), 2 (selectable), 3 (labels).
    void HeaderDblClick(int Col);
    void ApplyLayerOrder();
    void ActionMoveUpExecute();
    void ActionMoveDownExecute();
    bool CanDropAt(int Target) const;
    void DropAt(int Target);
    void ActionMakeEditableExecute();
    void ActionSaveCurrentExecute();
    void ActionLoadSavedExecute();
    void ActionInfoLayerExecute();
    void LoadSettings();

    TLayerInfo* Layer(int Item) const;
    // The map's layer number of an item.
    int No(int Item) const;
    // The drag rule: how far the selected block [First, Last] moves up for a drop at Target
    // (negative: down) in a list of Count items.
    static int DragShift(int First, int Last, int Target, int Count);

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Clear();
    bool ListMatchesMap(int W, const TLayerReads& Read);
    // The expressions ListMatchesMap reads for the list of map W as it is.
    void AskListOf(int W, std::vector<QString>& Expressions) const;
    // The expressions ApplyCheckAvailability reads, for the items as they are.
    void AskAvailability(std::vector<QString>& Expressions) const;
    QString LayerStatement(int Item) const;
    void MoveSelected(int Shift);
    std::vector<std::unique_ptr<TLayerInfo>> FLayers;
    // The names of the map's layers 1.., those without an item included, as last listed.
    std::vector<QString> FMapLayers;
};
