#pragma once
// The transformation's work on the GIS: per table (export to MIF, rewrite, import back as a
// numbered copy or over the table), the selected objects (through the companion program), the
// remembered map window, and the four workers with their log texts. The wizard window holds one
// TTransformRun, fills Params and CopyMode from its step 2 and calls Run with a worker.

#include "TransformCore.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The bounds correction dialog as the run uses it (TTransformBoundsDialog).
class ITransformBounds {
public:
    virtual ~ITransformBounds() = default;
    virtual void SetParams(const TTransformParams& P) = 0;
    // "Одинаковые пределы для всех трансформируемых таблиц".
    virtual bool AllEqual() const = 0;
    virtual void SetAllEqual(bool Value) = 0;
    // "Трансформировать копию таблицы".
    virtual bool TransformCopy() const = 0;
    // Shows the dialog for table T modally; false when the user cancelled.
    virtual bool Ask(const QString& T) = 0;
    virtual QString GetBoundsClause() const = 0;
    virtual bool BoundsChanged() const = 0;
};

// Cancel in the bounds dialog: the whole run ends silently.
class ETransformAborted : public ETerravox {
public:
    ETransformAborted() : ETerravox(QStringLiteral("Отмена")) {}
};

// Where a worker reports: the log, the state label, the gauge and the cancel flag.
struct TTransformReport {
    std::function<void(const QString&)> AddLogLine;
    std::function<void(const QString&)> AppendToLastLogLine;
    std::function<void(const QString&)> SetStateText; // Label1
    std::function<void()> Step;                       // gauge + 1
    std::function<bool()> Cancelled;                  // FCancelled
    // <dt>: the current date and time as the log shows it.
    std::function<QString()> Now;
};

class TTransformRun {
public:
    TTransformRun();

    // Read at the start of every table's or selection's transformation.
    TTransformParams Params;
    // Copies (<name>_<n>.tab) or the tables' own files. A table that went through the bounds
    // dialog follows the dialog's own "Трансформировать копию таблицы".
    bool CopyMode = true;
    // The bounds dialog, made on first need and kept (the wizard owns it).
    std::function<ITransformBounds*()> BoundsDialog;
    // Handle of the wizard's hidden panel for the per-table map window; empty: no such window.
    std::function<QString()> MapParentHandle;
    // Base RowIDs of the selected objects (the selection model's by default).
    std::function<QVector<int>()> SelectedRowIDs;
    QString TempFolder;

    // RunBatch on the last page: ProgressBars and event processing off, front-window events held,
    // map window remembered, "same bounds for all" unchecked; then Worker; then the map window
    // restored and event processing on again — also when Worker or the restore fails.
    void Run(const std::function<void()>& Worker);

    // Workers; each writes its log lines and summary. Folder: every "<Mask>.tab" (or "*.tab")
    // found before the first table is transformed, so that the run's copies are never taken.
    void ProcessFolder(const QString& Folder, bool SubDirs, const QString& Mask, TTransformReport& R);
    void ProcessFileList(const QStringList& Files, TTransformReport& R);
    void ProcessOpenTables(const QStringList& Checked, TTransformReport& R);
    void ProcessSelection(TTransformReport& R);

    static QStringList ListTableFiles(const QString& Folder, bool SubDirs, const QString& Mask);

    void ProcessTableFile(const QString& Path);
    void TransformTableOrSelection(const QString& T);
    void TransformTableByMif(const QString& T);
    void TransformSelectionByMapBasic(const QString& T);

    void RememberMapWindow();
    void RestoreMapWindow();

    // State of the last run, for the wizard and tests.
    int RememberedWindow = 0;
    QString CloneStatement;
    QString CopyCloneStatement; // the clone with the copies' names; empty without copies
    double CenterX = 0, CenterY = 0;
    QStringList CreatedFiles; // tables written by the run

private:
    struct TCounts {
        int Ok = 0;
        int Errors = 0;
    };
    bool RunItem(const QString& Line, TTransformReport& R, TCounts& C, const std::function<void()>& Item);
    // Each item in turn, numbered in the log; false when the user cancelled (an abort ends the
    // items too, but the run is still summed up).
    bool RunItems(const QStringList& Items, const QString& What, bool NativePaths,
                  const std::function<void(const QString&)>& Action, TTransformReport& R, TCounts& C);
    void Summary(TTransformReport& R, const QString& Phrase, const QString& Total, int N, const TCounts& C);
    // Bounds step: false = no new bounds; sets FBoundsClause and FTableCopy.
    bool CheckBounds(const QString& T, bool& NeedsNewBounds);
    ITransformBounds* Dialog();
    void SetGlobals(const QString& T);
    void CommitWithNewBounds(QString& T);
    void ReplaceTableFiles(const QString& From, const QString& To);
    // Closes the copy and T, puts the copy's files in place of T's and opens T again (also when
    // the files could not be replaced).
    void PutCopyInPlace(const QString& Copy, const QString& T, const QString& CopyPath, const QString& Path);
    void NoteCopy(const QString& T, const QString& T2);

    ITransformBounds* FDialog = nullptr;
    QString FBoundsClause;
    QString FLastCopyName;
    bool FRewriteBounds = false;
    bool FTransformedAny = false;
    bool FTableCopy = true;
    bool FAborted = false;
    TTransformParams FLastParams;
};
