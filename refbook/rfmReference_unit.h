#pragma once
// The reference book window "Справочник": the reference table as a tree of layer and column
// entries, edited, reordered, copied and pasted, and transferred into the GIS's tables.

#include "RefDialogs.h"
#include "RefTable.h"
#include "mainwindow/ReportsServices.h"
#include "widgets/WindowPlacement.h"

#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>

class TDataModule;
class QLabel;
class QMenu;
class QAction;
class QStatusBar;
class QTimer;

// A tree node owning its record.
class TRefNode : public QTreeWidgetItem {
public:
    explicit TRefNode(TRefObject AObject) : Object(std::move(AObject)) {}
    TRefObject Object;
};

// The tree: drags are taken only between siblings, and the drop is left to the window.
class TRefTree : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    std::function<bool(QTreeWidgetItem* Source, QTreeWidgetItem* Target)> AcceptDrop;
    std::function<void(QTreeWidgetItem* Source, QTreeWidgetItem* Target)> Drop;

protected:
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
};

class TrfmReference : public QWidget, public IReference, public ISettingsSection {
    Q_OBJECT
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    explicit TrfmReference(QWidget* Parent = nullptr, TDataModule* DataModule = nullptr);
    ~TrfmReference() override;

    TRefBook Book;
    QString FCurrentLayer;
    TRefNode* FLastNode = nullptr;
    QString FInputValue;
    bool FOpenOnStart = false;
    // Settings the window steers by (the settings dialog's; read when the window is made).
    int FRefMethod = 1;
    int FRefSecurity = 1;

    TRefTree* tvMain;
    QStatusBar* StatusBar;
    QLabel* StatusPanel;
    QMenu* pmMain;
    QTimer* CheckTimer;
    QAction *miTransfer, *miChoose, *miAdd, *miAddSub, *miEdit, *miDelete, *miUp, *miDown, *miCut, *miCopy,
        *miPaste, *miPasteSub, *miRefresh, *miExpandAll, *miExpand, *miCollapseAll, *miCollapse,
        *miCreateLayers, *miForm, *miExtend, *miPack, *miOptions, *miUpdate, *miHelp, *miAbout;
    QMenu* miUtilities;

    // Asked for a value of an entry without one: the answer, or nothing when cancelled.
    std::function<bool(const QString& Caption, const QString& Prompt, QString& Value)> InputQuery;
    // Runs a modal dialog; tests answer it instead of a user.
    std::function<int(QDialog&)> ExecDialog = [](QDialog& D) { return D.exec(); };
    // The hint of the main tool window's ActionReference.
    std::function<void(const QString&)> SetActionHint;

    // IReference
    bool Visible() const override { return isVisible(); }
    void StopTimer() override;
    QString RefTableName() const override { return Book.FTableName; }
    void SetStatusText(const QString& AText) override;
    void miRefreshClick() override;

    void LoadSettings();
    // The reference table from its file, or chosen by the user; then the tree.
    void Reload();
    bool ChooseReferenceTable();
    void BuildTree();
    void UpdateCurrentLayer();
    void UpdateImages();
    void UpdateMenuStates();

    void TransferClick();
    // False when the user cancelled the value prompt.
    QString TransferValue(const QString& Value, TRefNode* Node) const;
    bool TransferNode(TRefNode* Node, bool Ask, bool WithDependants);
    void EditClick();
    void AddClick();
    void AddSubClick();
    void DeleteClick();
    void DeleteSelected();
    void MoveUpClick();
    void MoveDownClick();
    // Places Node before Target (a sibling) and numbers the siblings 1, 2, 3...
    void DropNode(TRefNode* Node, TRefNode* Target);
    void CopyClick();
    void CutClick();
    void PasteClick(bool Below);
    void CreateLayersClick();
    void FormClick();
    void ExtendClick();
    void PackClick();

    TRefNode* Selected() const;
    static TRefNode* LayerOf(TRefNode* Node);
    QString Caption(const TRefNode* Node) const;
    // Image index of a node by the rule of the current layer, children and transfer path.
    int ImageIndex(const TRefNode* Node, bool Selected) const;

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildMenu(TDataModule* DataModule);
    void ClipboardChanged();
    bool TableOpen() const;
    TRefNode* AddNode(QTreeWidgetItem* Parent, const TRefRecord& R);
    void DeleteRecords(TRefNode* Node, QVector<TRefRecord>& Records);
    // Writes the copied tree rooted at Index under the record Owner; Written gets each record as
    // written, owners before what they own.
    void PasteRecords(const QVector<TRefRecord>& Records, int Index, int Owner, QVector<TRefRecord>& Written);
    void Guard(const std::function<void()>& Action);
    void Error(const QString& Text);
    bool Question(const QString& Text);
    // Asks, fills the book from the open tables and rebuilds the tree, also after a failure.
    void FillFromTables(const QString& Ask, const std::function<void(TRefBook&, bool)>& Fill);
    std::unique_ptr<TrfmAddObject> FAddObject;
    std::unique_ptr<TrfmAddLayer> FAddLayer;
    bool FPasteAllowed = false;
};
