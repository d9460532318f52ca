/*
 * Commands append a line of text to one Calls list, so a test can check what was asked and in
 * which order across all three interfaces. Queries answer from public fields the test sets
 * beforehand, or from constants, and leave no line. SetHorizontalLayout and AppendButton change
 * state without logging: one stores the flag HorizontalLayout reads back, the other collects
 * actions. Nothing is cleared between steps, so a test checking one step at a time empties the
 * lists itself.
 */
#pragma once
// The windows the data module's menus reach, writing down what they were asked.

#include "frame/DataMod.h"

#include <QStringList>

// The main tool window, the coordinates window and the program in one; Attach sets it on a module
// as all three.
struct TDataModuleRecorder final : IToolBarHost, ICoordsTreeHost, IProgramCommands {
    QStringList Calls;
    bool Horizontal = false;
    bool Hidden = false;
    int NodeKind = -1;
    int Mode = 0;
    int Nodes = 0;
    int ObjectNumber = 1;
    int Object = 0, Ring = 0, Point = 0;
    // Starts with a name, so a test of the case without a selected table has to empty it first.
    QString Table = QStringLiteral("Parcels");
    QString CustomFile;
    QString DefaultFile = QStringLiteral("defaultactions.ini");
    QList<TButtonCategory> Categories;
    QString PopupCategory;
    // Holds the pointers as passed, without owning them; they can be compared after an action is
    // deleted but not dereferenced.
    QList<QAction*> Appended;

    void Attach(TDataModule& Module) {
        Module.SetToolBarHost(this);
        Module.SetCoordsTree(this);
        Module.SetProgram(this);
    }

    // IToolBarHost
    void ToolButtonClick(QAction* Item) override {
        // A null Item logs -1, while an action without data logs 0, so the two cases stay
        // distinct.
        Calls << QStringLiteral("ToolButtonClick %1").arg(Item ? Item->data().toInt() : -1);
    }
    void SetBuildMode(int m) override { Calls << QStringLiteral("BuildMode %1").arg(m); }
    bool HorizontalLayout() const override { return Horizontal; }
    void SetHorizontalLayout(bool h) override { Horizontal = h; }
    void SetBarFlow(bool h) override {
        // Leaves Horizontal untouched, so a test can tell a change of flow from a change of the
        // stored layout.
        Calls << (h ? QStringLiteral("Flow horizontal") : QStringLiteral("Flow vertical"));
    }
    // The two sizes mirror each other, so a swapped orientation shows in the log: passing
    // LayoutSize(true) to SetClientSize gives "Size 572x72".
    QSize LayoutSize(bool h) const override { return h ? QSize(572, 72) : QSize(72, 572); }
    void SetClientSize(QSize s) override { Calls << QStringLiteral("Size %1x%2").arg(s.width()).arg(s.height()); }
    void FitToButtons() override { Calls << QStringLiteral("FitToButtons"); }
    QList<TButtonCategory> ActionCategories() const override { return Categories; }
    QString PopupButtonCategory() const override { return PopupCategory; }
    void AppendButton(QAction* a) override { Appended << a; }
    void DeletePopupButton() override { Calls << QStringLiteral("DeletePopupButton"); }
    QString CustomLayoutFile() const override { return CustomFile; }
    QString DefaultLayoutFile() const override { return DefaultFile; }
    void LoadButtonLayout(const QString& f) override { Calls << QStringLiteral("Load ") + f; }
    QString SelectedTable() const override { return Table; }
    bool HiddenToTray() const override { return Hidden; }
    void KeepOnDeactivate() override { Calls << QStringLiteral("KeepOnDeactivate"); }
    void ShowAllWindows() override { Calls << QStringLiteral("ShowAllWindows"); }
    // The flag is written as a number: true gives "HideAllWindows 1", false "HideAllWindows 0".
    void HideAllWindows(bool Iconic) override { Calls << QStringLiteral("HideAllWindows %1").arg(Iconic); }
    void CloseMainWindow() override { Calls << QStringLiteral("CloseMainWindow"); }
    void ShowOptions(int p) override { Calls << QStringLiteral("Options page %1").arg(p); }
    void Help(int c, const QString& k) override { Calls << QStringLiteral("Help %1 %2").arg(c).arg(k); }
    // Differs from CoordsHelpKeyword, so a Help line shows which window's keyword was passed.
    QString MainHelpKeyword() const override { return QStringLiteral("buttons"); }

    // ICoordsTreeHost
    int SelectedNodeKind() const override { return NodeKind; }
    int CoordsMode() const override { return Mode; }
    int NodeCount() const override { return Nodes; }
    int SelectedObjectNumber() const override { return ObjectNumber; }
    void SelectedNodeNumbers(int& O, int& R, int& P) const override {
        O = Object;
        R = Ring;
        P = Point;
    }
    void EditSelectedNode() override { Calls << QStringLiteral("EditSelectedNode"); }
    QString CoordsHelpKeyword() const override { return QStringLiteral("coords"); }

    // IProgramCommands
    void ShowAbout() override { Calls << QStringLiteral("ShowAbout"); }
    void ShowSaveCatalog() override { Calls << QStringLiteral("ShowSaveCatalog"); }
    void SaveNodePoint() override { Calls << QStringLiteral("SaveNodePoint"); }
    void SaveAllNodePoints() override { Calls << QStringLiteral("SaveAllNodePoints"); }
    void ReloadNodeTable() override { Calls << QStringLiteral("ReloadNodeTable"); }
};
