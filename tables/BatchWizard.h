#pragma once
// The batch wizard frame: the user picks tables (a folder tree, a list of files or the open
// tables), the run does one action per item through the GIS and logs every item and a summary.
// Plain classes (item lists, open-table leases, destinations, the log, the run loop) carry the
// logic; TBatchWizard is the two-page window that the table wizards derive from.

#include "core/Errors.h"
#include "mainwindow/TablesServices.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class TIniFile;

// A refusal of a wizard step; the text says what is missing.
class EBatchRefusal : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// An item of a run: a file (folder and file sources) or an open table.
struct TBatchItem {
    QString Path;    // the file; empty for an open table (and for an empty line of a file list)
    QString Table;   // the open table; empty for a file
    QString LogName; // what the log calls it: the path, the table or "селектированных объектов"
    QString DestDir; // the mirrored destination folder of the item, with a trailing "/"; empty without
    bool IsFile() const { return Table.isEmpty(); }
};

namespace BatchPaths {
// Absolute, with "." and ".." resolved and symbolic links followed as far as the path exists.
QString Normalize(const QString& Path);
// Path is Folder or lies below it (after Normalize, letter case ignored as the GIS ignores it).
bool IsInside(const QString& Path, const QString& Folder);
bool Same(const QString& A, const QString& B);
// Folder with one trailing "/"; empty stays empty.
QString WithSlash(const QString& Folder);
// parcels.tab -> parcels: cut before the first occurrence of the extension.
QString BaseName(const QString& Path);
} // namespace BatchPaths

// Creates the folder of a file, with every missing parent; raises EBatchRefusal when it cannot.
void MakeFolderFor(const QString& FilePath);

// What to collect from a folder.
struct TFolderScan {
    QString Folder;
    bool SubDirs = false;
    QString Pattern = QStringLiteral("*.tab"); // matched ignoring letter case
    QString DestFolder;                        // mirrored when not empty
    QStringList Excluded;                      // folders skipped with all below them
    QStringList ExcludedFiles;                 // files never taken (a merge result)
};

// The items of a folder source, listed once before the run: entries sorted ignoring letter case,
// then each subfolder in the same order. A folder inside an excluded folder (the destination) is
// not walked.
QList<TBatchItem> CollectFolderItems(const TFolderScan& Scan);

// A table file opened for one item. The table counts as open before when an open table has the
// same file (not merely the same name); then it is used under its name and left open. Otherwise it
// is opened (under another alias when its name is taken) and Release closes it again.
class TTableLease {
public:
    explicit TTableLease(const QString& FileName);
    ~TTableLease();
    TTableLease(const TTableLease&) = delete;
    TTableLease& operator=(const TTableLease&) = delete;

    const QString& Alias() const { return FAlias; }
    bool WasOpen() const { return FWasOpen; }
    // Closes the table unless it was open before; errors of the close pass on.
    void Release();

    // The name of the open table whose file is Path; empty when none.
    static QString OpenTableOfFile(const QString& Path);
    // The open table of the file, or the file opened (under a free name when its own is taken);
    // WasOpen is also set when the file's own name was taken.
    static QString Open(const QString& FileName, bool& WasOpen);
    // A table name for the file that no open table has.
    static QString FreeAlias(const QString& Path);
    // The file's own table name, the one FreeAlias gives while no open table has it.
    static QString OwnAlias(const QString& Path);
    // Runs Action on the file's table; the table is released after it, and also when it fails
    // (then errors of the close are dropped and the failure passes on).
    static void Use(const QString& FileName, const std::function<void(const QString& Alias)>& Action);

private:
    QString FAlias;
    bool FWasOpen = false;
    bool FReleased = false;
};

// Destinations written by one run: a second item aiming at the same file fails, nothing is
// overwritten.
class TDestinations {
public:
    void Clear() { FPaths.clear(); }
    // Raises EBatchRefusal when Path was written in this run.
    void Check(const QString& Path) const;
    void Add(const QString& Path);

private:
    QSet<QString> FPaths;
};

// The run's log: one line per step, a hook after every change (the window shows it and lets
// pending events through).
class TBatchLog {
public:
    void AddLogLine(const QString& Text);
    void AppendToLastLogLine(const QString& Text);
    void Clear() { FLines.clear(); }
    const QStringList& Lines() const { return FLines; }
    // "dd.MM.yyyy HH:mm:ss" of Now().
    QString Stamp() const;

    std::function<void()> OnChanged;
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

private:
    QStringList FLines;
};

// The texts that make one member of the frame.
struct TBatchTexts {
    QString Caption;        // the form's own caption
    QString FirstTitle;     // "Шаг 1 из N - " + FirstTitle
    QString RunTitle;       // "Шаг N из N - " + RunTitle
    QString FolderRefusal;  // empty folder text
    QString ListRefusal;    // file list without lines
    QString WaitText;       // Label1 during the run
    QString FilesPhrase;    // "Начат процесс " + phrase
    QString FolderPhrase;
    QString OpenPhrase;
    QString Verb;           // "Упаковывается", "Обрабатывается"
    QString EndText;        // Label1 after the run
    QString TotalFiles;     // "Всего файлов ... : "
    QString TotalTables;
    QString SuccessCaption;
    QString ErrorCaption;
    QString FolderDialogText;
    QString OpenDialogFilter;
    QString Extension = QStringLiteral("tab"); // of the items of a folder source
};

// The texts the table wizards share: "Обрабатывается", the totals, and the folder and file
// dialogs for MapInfo tables.
TBatchTexts TableWizardTexts();

enum class TOpenListKind { None, UserTables, UserTablesWithSelection };

// Everything a member tells the frame at construction.
struct TBatchConfig {
    int Tag = 0;             // the operation code
    QString FormName;        // objectName and settings section ("PackDlg")
    int ClientHeight = 363;
    TOpenListKind OpenList = TOpenListKind::UserTables;
    TBatchTexts Texts;
    // Wizards that open tables ask before 200 or more; the cadastre import opens none per item.
    bool AskManyItems = true;
};

// The per-run counters and the loop over items.
struct TBatchCounters {
    int Total = 0;
    int Successes = 0;
    int Errors = 0;
};

inline const QString SelectionItemText = QStringLiteral("Селектированные объекты");

struct TFieldTable;
// The typed fields of every batch wizard's first page, each with its kind.
const TFieldTable& BatchWizardFields();
// Reads a declared field of the first page; a refusal is said and raised as EBatchRefusal.
void ReadBatchField(QWidget* Window, const QLineEdit* Edit);
// Reads every line of the file list as its declared field, refusing one that holds a control
// character, or a name the settings or the file system cannot hold, naming the field and line.
void ReadBatchFileList(QWidget* Window, const QPlainTextEdit* Memo);

// The frame's window. A member derives from it, puts its own controls into OwnBox(), and
// overrides the hooks below; its constructor ends with FinishCreate() and its destructor starts
// with SaveSettings().
class TBatchWizard : public QDialog, public IBatchWizard {
    Q_OBJECT
public:
    explicit TBatchWizard(TBatchConfig Config, QWidget* Parent = nullptr);
    ~TBatchWizard() override;

    // IBatchWizard
    void ShowForOperation(int ATag) override;
    bool Visible() const override { return isVisible(); }

    int Tag() const { return FConfig.Tag; }
    const TBatchTexts& Texts() const { return FConfig.Texts; }
    const TBatchLog& Log() const { return FLog; }
    TBatchLog& Log() { return FLog; }
    const TBatchCounters& Counters() const { return FCounters; }
    bool Running() const { return FRunning; }
    bool Cancelled() const { return FCancelled; }

    void LoadSettings();
    void SaveSettings();
    void UpdateStepCaption();
    // The source, the item list, the gauge, the 200-item question and the member's inputs.
    // Raises EBatchRefusal.
    void CheckSources();

    // Handlers, by their designed names.
    void RadioButton1Click();
    void N1Click();
    void N2Click();
    void ButtonOpenDlgClick();
    void ButtonPrevClick();
    void ButtonNextClick();
    void ButtonCancelClick();
    void Timer1Timer();

    // Controls by their designed names.
    QPushButton* ButtonPrev;
    QPushButton* ButtonNext;
    QPushButton* ButtonCancel;
    QStackedWidget* Notebook1;
    QWidget* PageFirst;
    QWidget* PageLast;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QRadioButton* RadioButton3 = nullptr;
    QLineEdit* DirectoryEdit;
    QPushButton* DirectoryButton;
    QCheckBox* CheckBoxSubDirs;
    QCheckBox* CheckBoxFileMask;
    QLineEdit* EditFileMask;
    QPlainTextEdit* MemoFiles;
    QLabel* Label3;
    QListWidget* CheckListBox = nullptr;
    QLabel* Label1;
    QProgressBar* Gauge;
    QPlainTextEdit* MemoStatus;
    QTimer* Timer1;

    // The source chosen: 1 folder, 2 files, 3 open tables.
    int Mode() const;

    // The main tool window, which a closed wizard hands back its operation; set by the program
    // once that window exists. nullptr: none.
    void SetMainWindow(TWorkWindow* Main) { FMain = Main; }
    TWorkWindow* MainWindow() const { return FMain; }

protected:
    // --- Hooks of a member
    // Its controls on the first page, below the sources.
    QVBoxLayout* OwnBox() const { return FOwnBox; }
    // A page between the first and the last, with the title its step caption shows. Call in the
    // constructor, before FinishCreate.
    void AddMiddlePage(QWidget* Page, const QString& Title);
    // Its own inputs are filled (Next on the first page needs them).
    virtual bool OwnInputsFilled() const { return true; }
    // Refuses (EBatchRefusal) when its own inputs are wrong; after the source checks.
    virtual void CheckOwnInputs() {}
    // Leaving a middle page with Next; refuses with EBatchRefusal. Index counts pages from 0.
    virtual void CheckPage(int Index) { Q_UNUSED(Index); }
    // Whether Next may be pressed on a middle page.
    virtual bool PageFilled(int Index) const {
        Q_UNUSED(Index);
        return true;
    }
    // A refusal of a step; nothing is shown by default.
    virtual void Refused(const QString& Reason) { Q_UNUSED(Reason); }
    virtual void LoadOwnSettings(TIniFile& Ini, const QString& Section) {
        Q_UNUSED(Ini);
        Q_UNUSED(Section);
    }
    virtual void SaveOwnSettings(TIniFile& Ini, const QString& Section) {
        Q_UNUSED(Ini);
        Q_UNUSED(Section);
    }
    // Extra steps each time the wizard is shown (after the list is filled).
    virtual void OnShowOwn() {}
    // The destination folder mirrored for a folder source and skipped when walking it; empty for none.
    virtual QString DestinationFolder() const { return {}; }
    // Files a folder walk never takes as items (a merge result); a file list or an open table
    // that names one is left to the wizard to refuse.
    virtual QStringList ExcludedFiles() const { return {}; }
    // Steps of the run before and after the worker; both run inside the switches (progress bars
    // and event processing off); AfterWork runs also after a cancel.
    virtual void BeforeWork() {}
    virtual void AfterWork() {}
    // The work over all items; the default is one pass with ProcessItem.
    virtual void RunWorker(const QList<TBatchItem>& Items);
    // One item; the default opens a file (TTableLease), runs ProcessTable on its alias and closes
    // it again, or runs ProcessTable on an open table.
    virtual void ProcessItem(const TBatchItem& Item);
    // The action on an open table.
    virtual void ProcessTable(const QString& Table, const TBatchItem& Item) {
        Q_UNUSED(Table);
        Q_UNUSED(Item);
    }

    // --- Services for members
    // Logs the start line, runs Action on every item with its item line, " OK" or the error
    // line, and counts; stops after the current item when cancelled. Returns false when cancelled.
    bool RunPass(const QList<TBatchItem>& Items, const std::function<void(const TBatchItem&)>& Action);
    void StartLine();
    // Label1 := end text, end line and the three totals.
    void Summary();
    // The phrase of the chosen source.
    QString Phrase() const;
    // Opens the files in the GIS and shows them in one new map (closing map of a run).
    void OpenResultsInMap(const QStringList& Files);
    // The destination of an item: its mirrored folder + FileName.
    QString ItemDestination(const TBatchItem& Item, const QString& FileName) const;
    // The file of an open table; refused for a table without one.
    static QString FileOfTable(const QString& Table);
    // Before a result is written over an existing file: asks the user, naming the file and what it
    // holds, and refuses the item unless the answer is Yes. Nothing to ask when there is no file.
    void ConfirmReplace(const QString& Path, const QString& Result);
    // What an existing file holds, for that question: a table's row count, or the file's size.
    static QString ExistingFileContent(const QString& Path);
    // "Label2" with Caption over an edit and its "..." button, in OwnBox().
    QLineEdit* AddBrowseRow(const QString& Caption, const QString& EditName, const QString& ButtonName,
                            const QString& Hint, QPushButton*& Button);
    // The destination folder row: "DirectoryEditDest" and a button that picks a folder.
    QLineEdit* AddDestinationRow(const QString& Caption, const QString& DialogText, QPushButton*& Button);
    void FinishCreate();
    TBatchCounters& MutableCounters() { return FCounters; }
    TDestinations& Destinations() { return FDestinations; }
    const QList<TBatchItem>& Items() const { return FItems; }

    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void reject() override;

private:
    void FormShow();
    void FormClose();
    void RunBatch();
    void RefreshOpenList();
    void LeavePage();
    int LastPage() const;
    QString StepCaption(int Page) const;
    QList<TBatchItem> CollectItems() const;

    TBatchConfig FConfig;
    TWorkWindow* FMain = nullptr;
    QVBoxLayout* FOwnBox;
    QStringList FPageTitles;
    TBatchLog FLog;
    TBatchCounters FCounters;
    TDestinations FDestinations;
    QList<TBatchItem> FItems;
    bool FCancelled = false;
    bool FRunning = false;
    bool FCloseAfterRun = false;
    int FHideAfterRunTag = -1;
};

// A member that writes its results into a destination folder: the folder row comes first in
// OwnBox(), is required, and is kept in the settings as "DirectoryEditDest.Text".
class TFolderOutputWizard : public TBatchWizard {
    Q_OBJECT
public:
    QLineEdit* DirectoryEditDest;
    QPushButton* DirectoryDestButton;

protected:
    // Refusal: the text when the folder is empty.
    TFolderOutputWizard(TBatchConfig Config, const QString& Caption, const QString& DialogText, QString Refusal,
                        QWidget* Parent);

    bool OwnInputsFilled() const override;
    void CheckOwnInputs() override;
    void LoadOwnSettings(TIniFile& Ini, const QString& Section) override;
    void SaveOwnSettings(TIniFile& Ini, const QString& Section) override;
    QString DestinationFolder() const override;
    // Creates the destination folder; refused when it cannot.
    void MakeDestinationFolder() const;

private:
    QString FRefusal;
};
