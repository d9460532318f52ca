#pragma once
// The query library window: the saved MapBasic queries of "library.ini", listed by name, run in
// the GIS after their parameters were asked, added, edited, deleted and reordered.

#include "QueryDialogs.h"
#include "QueryLibraryFile.h"
#include "core/ProgramText.h"
#include "mainwindow/ReportsServices.h"
#include "widgets/WindowPlacement.h"

#include <QList>
#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class TDataModule;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;

namespace QueryLibraryText {
inline const QString Caption = QStringLiteral("Библиотека запросов");
inline const QString Section = QStringLiteral("fmQueryLibrary");
inline const QString OpenKey = QStringLiteral("fmQueryLibraryOpen");
inline const QString NoQuery = QStringLiteral("Необходимо выбрать запрос");
inline const QString DeleteOne = QStringLiteral("Удалить текущий запрос?");
inline const QString DeleteMany = QStringLiteral("Удалить запросы в количестве ");
inline const QString Selected = QStringLiteral("Выбрано: ");
inline const QString BrowseSelection = QStringLiteral("Browse * From Selection");
inline const QString SelectionCount = QStringLiteral("TableInfo(SelectionInfo(2), 8)");
inline constexpr int FindSelectionCommand = 306;
} // namespace QueryLibraryText

// The move a drop asks for: T the item under the mouse, F and L the first and last selected
// index, N the number of items. Positive: that many places up; negative: down.
int DragShift(int T, int F, int L, int N);

// Elapsed time as the status bar shows it: hours, minutes and seconds ("0:00:02").
QString ElapsedText(qint64 Milliseconds);

// The list: items carry the query's ID; drops are accepted only from itself and only over an
// item, and the window does the moving.
class TQueryListBox : public QListWidget {
public:
    explicit TQueryListBox(QWidget* Parent = nullptr);
    int ItemID(int Row) const;
    std::function<void(int Target)> OnDropAt;

protected:
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dragMoveEvent(QDragMoveEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
};

class TfmQueryLibrary : public QWidget, public IQueryLibrary, public ISettingsSection {
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    // FileName: the library file; empty: "library.ini" in the settings folder. LayerWindow: the
    // layer window, whose left edge the window is placed against when its section has no place.
    explicit TfmQueryLibrary(const QString& FileName = {}, QWidget* Parent = nullptr,
                             const QWidget* LayerWindow = nullptr, TDataModule* DataModule = nullptr);
    ~TfmQueryLibrary() override;

    // IQueryLibrary
    bool Visible() const override { return isVisible(); }
    void SetBarsVisible(bool AToolBar, bool AStatusBar) override;

    // Whether the window was open at the last exit (key fmQueryLibraryOpen, default true).
    bool OpenOnStart() const { return FOpenOnStart; }

    // Runs a modal dialog and answers its result; tests answer it instead of a user.
    std::function<int(QDialog& Dialog)> ExecDialog = [](QDialog& Dialog) { return Dialog.exec(); };

    // Reloads the file and lists it again; AID becomes current, -1 keeps the current index.
    void FillQueryList(int AID);
    void ExecuteQuery();
    void AddQuery();
    void EditQuery();
    void DeleteQueries();
    void MoveSelectedUp(int N);
    void MoveSelectedDown(int N);
    // The drop on the item at Target.
    void DropAt(int Target);
    void UpdateActions();

    QString StatusText(int Panel) const;
    TQueryLibraryFile& Library() { return XMLQueryLibrary; }
    TfmParse& ParseDialog();
    TAddQueryDlg& QueryDialog();

    TQueryListBox* lbMain;
    QToolBar* ActionToolBar;
    QStatusBar* StatusBar;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;
    QMenu* PopupMenu;
    QAction* ActionExecute;
    QAction* ActionAdd;
    QAction* ActionEdit;
    QAction* ActionDelete;
    QAction* ActionUp;
    QAction* ActionDown;
    QAction* ActionRefresh;
    QAction* ActionSettings;
    QAction* ActionHelp;
    QAction* ActionAbout;
    QAction* MenuCheckForUpdate;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void LoadSettings(const QWidget* LayerWindow);
    QAction* MakeAction(const char* Name, const QString& Caption, const QKeySequence& Shortcut,
                        const std::function<void()>& Handler);
    // The current item's position in the document; raises "Необходимо выбрать запрос" without one.
    int CurrentQueryIndex();
    QList<int> SelectedRows() const;
    void SelectRows(const QList<int>& Rows, int Current);
    // Moves the selected queries by N places (positive: up), writing after each step.
    void MoveSelected(int N);

    TQueryLibraryFile XMLQueryLibrary;
    TfmParse* FOwnParse = nullptr;
    TAddQueryDlg* FOwnAddQuery = nullptr;
    bool FOpenOnStart = true;
    QPointer<TDataModule> FDataModule;
};
