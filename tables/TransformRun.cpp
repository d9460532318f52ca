/*
 * Shifts the coordinates of tables or of the selected objects in MapInfo. Run wraps a caller's
 * Worker, which calls one of the Process methods; these pass items through RunItem, where a
 * failure becomes a log line and a count. A table is exported to MIF, rewritten and imported into
 * a new file, which is kept as a copy or takes the place of the original, while a selection is
 * changed by a verb sent to the MapBasic application. CheckBounds must come first, because it
 * settles the bounds clause and copy mode that later steps read from fields. The clone statement
 * and centre remembered at the start bring the front map back at the end.
 */
#include "TransformRun.h"

#include "BatchWizard.h"
#include "core/GlobalsFormat.h"
#include "core/SelectionTypes.h"
#include "gislink/FailureText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/TablesServices.h"
#include "widgets/UiServices.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString SelectionName = QStringLiteral("Selection");

// Runs at scope end, whatever happens.
template <class F> struct TFinally {
    F Step;
    // A destructor is noexcept by default, so a Step that throws would end the program. Steps
    // handed to this guard have to swallow their own exceptions.
    ~TFinally() { Step(); }
};
template <class F> TFinally(F) -> TFinally<F>;

// The files of a table: the ".tab" and every file beside it with the same name.
QStringList TableFileSet(const QString& TabPath) {
    const QFileInfo fi(TabPath);
    QStringList files;
    // The complete base name runs up to the last dot. For "Roads.tab" the set takes "Roads.dat"
    // and "roads.map", but not "Roads.2.tab", nor "Roads.tab.old~", whose base name is
    // "Roads.tab".
    for (const QFileInfo& f : fi.absoluteDir().entryInfoList(QDir::Files))
        if (f.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0)
            files << f.absoluteFilePath();
    return files;
}

} // namespace

TTransformRun::TTransformRun() : TempFolder(QDir::tempPath()) {
    // SelectedObjects is read at each call, so CommitWithNewBounds gets the selection of that
    // moment and not the one at construction.
    SelectedRowIDs = [] {
        QVector<int> ids;
        for (const TSelectedObject& o : SelectedObjects)
            ids << o.RowID;
        return ids;
    };
}

// --- The run

void TTransformRun::Run(const std::function<void()>& Worker) {
    MapInfoApp->Do(QStringLiteral("Set ProgressBars Off"));
    // RunItem stops the loop while this flag is set, so a value left from an aborted run would end
    // the next one after its first item.
    FAborted = false;
    MapInfoApp->Do(QStringLiteral("Set Event Processing Off"));
    // Holds the first failure while the restoring steps below still run. If both Worker and
    // RestoreMapWindow throw, the caller gets Worker's exception.
    std::exception_ptr failure;
    {
        TFrontWindowPause pause;
        FLastParams = {};
        FTransformedAny = false;
        try {
            RememberMapWindow();
            // The dialog outlives a run. Clearing its "same for all" answer makes CheckBounds ask
            // again at the first table of this run that needs new bounds.
            if (FDialog)
                FDialog->SetAllEqual(false);
            Worker();
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            // Done after a failed Worker too, since tables handled before the failure have already
            // moved.
            RestoreMapWindow();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // Event processing comes back however the run ended.
    try {
        MapInfoApp->Do(QStringLiteral("Set Event Processing On"));
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QStringList TTransformRun::ListTableFiles(const QString& Folder, bool SubDirs, const QString& Mask) {
    // The mask comes without an extension: "roads*" becomes "roads*.tab", and an empty one takes
    // all tables. Files of a folder come first, by name, then those of its subfolders, depth
    // first.
    const QString pattern = Mask.isEmpty() ? QStringLiteral("*.tab") : Mask + QStringLiteral(".tab");
    QDir dir(Folder);
    QStringList files;
    for (const QString& name : dir.entryList({pattern}, QDir::Files, QDir::Name))
        files << dir.filePath(name);
    if (SubDirs)
        for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            files << ListTableFiles(dir.filePath(sub), true, Mask);
    return files;
}

// Returns whether the loop may go on. An ordinary failure is logged and counted and still gives
// true, so one bad table does not stop the others.
bool TTransformRun::RunItem(const QString& Line, TTransformReport& R, TCounts& C, const std::function<void()>& Item) {
    R.AddLogLine(Line);
    try {
        Item();
        ++C.Ok;
        R.AppendToLastLogLine(QStringLiteral(" OK"));
    } catch (const ETransformAborted&) {
        // Thrown by CheckBounds when the user declines the bounds dialog. The item then counts
        // neither as done nor as an error.
        FAborted = true;
    } catch (...) {
        ++C.Errors;
        R.AddLogLine(QStringLiteral("ОШИБКА: ") + FailureText(std::current_exception()));
    }
    R.Step();
    return !FAborted && !R.Cancelled();
}

// N is the planned total, so the two counts may add up to less. With 5 files, 2 done, 1 failed and
// the dialog declined at the fourth, the lines show 5, 2 and 1.
void TTransformRun::Summary(TTransformReport& R, const QString& Phrase, const QString& Total, int N,
                            const TCounts& C) {
    R.AddLogLine(R.Now() + QStringLiteral(" Завершен процесс трансформации координат ") + Phrase + QStringLiteral("..."));
    R.AddLogLine(Total + QString::number(N));
    R.AddLogLine(QStringLiteral("Успешно трансформировано : ") + QString::number(C.Ok));
    R.AddLogLine(QStringLiteral("Количество ошибок : ") + QString::number(C.Errors));
}

bool TTransformRun::RunItems(const QStringList& Items, const QString& What, bool NativePaths,
                             const std::function<void(const QString&)>& Action, TTransformReport& R, TCounts& C) {
    const int n = int(Items.size());
    for (int i = 0; i < n; ++i) {
        const QString& item = Items.at(i);
        // When the loop stops early, the result tells the two causes apart: true after a declined
        // bounds dialog, so the caller still sums up, and false after a cancelled report. The name
        // goes in with the last arg call, which fills %3 and %4 in one pass, so a "%1" inside a
        // file name stays as it is.
        if (!RunItem(QStringLiteral("(%1/%2) Трансформируются координаты %3 %4...")
                         .arg(i + 1)
                         .arg(n)
                         .arg(What, NativePaths ? QDir::toNativeSeparators(item) : item),
                     R, C, [&] { Action(item); }))
            return FAborted;
    }
    return true;
}

void TTransformRun::ProcessFolder(const QString& Folder, bool SubDirs, const QString& Mask, TTransformReport& R) {
    // Taken once, before the first copy is written beside its source.
    const QStringList files = ListTableFiles(Folder, SubDirs, Mask);
    const int n = int(files.size());
    TCounts c;
    R.AddLogLine(R.Now() + QStringLiteral(" Начат процесс трансформации координат файлов каталога (%1)...").arg(n));
    // A cancelled folder walk still sums up.
    RunItems(files, QStringLiteral("файла"), true, [this](const QString& F) { ProcessTableFile(F); }, R, c);
    R.SetStateText(QStringLiteral("Процесс трансформации координат таблиц завершен."));
    Summary(R, QStringLiteral("файлов каталога"), QStringLiteral("Всего файлов             : "), n, c);
}

void TTransformRun::ProcessFileList(const QStringList& Files, TTransformReport& R) {
    const int n = int(Files.size());
    TCounts c;
    R.AddLogLine(R.Now() + QStringLiteral(" Начат процесс трансформации координат файлов (%1)...").arg(n));
    if (!RunItems(Files, QStringLiteral("файла"), false, [this](const QString& F) { ProcessTableFile(F); }, R, c))
        return; // cancelled: no summary
    R.SetStateText(QStringLiteral("Процесс трансформации координат таблиц завершен."));
    Summary(R, QStringLiteral("файлов"), QStringLiteral("Всего файлов             : "), n, c);
}

// These tables are already open and remain so, hence no lease and no closing as in
// ProcessTableFile.
void TTransformRun::ProcessOpenTables(const QStringList& Checked, TTransformReport& R) {
    const int n = int(Checked.size());
    TCounts c;
    R.AddLogLine(R.Now() + QStringLiteral(" Начат процесс трансформации координат таблиц (%1)...").arg(n));
    if (!RunItems(Checked, QStringLiteral("таблицы"), false,
                  [this](const QString& T) { TransformTableOrSelection(T); }, R, c))
        return;
    R.SetStateText(QStringLiteral("Процесс трансформации координат таблиц завершен."));
    Summary(R, QStringLiteral("таблиц"), QStringLiteral("Всего таблиц             : "), n, c);
}

void TTransformRun::ProcessSelection(TTransformReport& R) {
    // Counted before the transformation, which may replace the selection with a new one in another
    // table.
    const int k = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("SelectionInfo(3)")).trimmed());
    TCounts c;
    R.AddLogLine(R.Now() + QStringLiteral(" Начат процесс трансформации координат выбранных объектов (%1)...").arg(k));
    // The whole selection is one item. With 12 objects the summary shows 12 done and 0 errors
    // after success, but 0 done and 1 error after a failure.
    RunItem(QStringLiteral("Трансформируются координаты выбранных объектов..."), R, c,
            [this] { TransformTableOrSelection(SelectionName); });
    // The selection succeeds or fails as a whole, with all its objects.
    if (c.Ok > 0)
        c.Ok = k;
    R.SetStateText(QStringLiteral("Процесс трансформации координат объектов завершен."));
    Summary(R, QStringLiteral("выбранных объектов"), QStringLiteral("Всего выбранных объектов : "), k, c);
}

// --- One item

void TTransformRun::ProcessTableFile(const QString& Path) {
    // A table of the same name from another folder leaves this one open under another name.
    bool wasOpen = false;
    const QString t = TTableLease::Open(Path, wasOpen).trimmed();
    // Without this, a file that fails before its copy is made would let close() act on the copy of
    // the previous file.
    FLastCopyName.clear();
    const auto close = [&] {
        // A table the user had open before the run is left open, and so is its copy.
        if (wasOpen)
            return;
        MapInfoApp->Do(QStringLiteral("Commit Table ") + MBName(t));
        MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(t));
        // A copy stays open only for the map window that comes back on the copies.
        if (!FLastCopyName.isEmpty() && CloneStatement.isEmpty() && IsTableOpen(FLastCopyName))
            MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(FLastCopyName));
    };
    try {
        TransformTableOrSelection(t);
    } catch (...) {
        try {
            close();
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the failure of the transformation
        // and not one from close(). RunItem needs the original type to tell an abort from an
        // error.
        throw;
    }
    close();
}

void TTransformRun::TransformTableOrSelection(const QString& T) {
    if (T.compare(SelectionName, Qt::CaseInsensitive) == 0)
        TransformSelectionByMapBasic(SelectionName);
    else
        TransformTableByMif(T);
}

ITransformBounds* TTransformRun::Dialog() {
    // The factory is asked only until it yields a dialog, which is then reused. Callers use the
    // result without a null check, so a missing dialog has to throw.
    if (!FDialog && BoundsDialog)
        FDialog = BoundsDialog();
    if (!FDialog)
        throw ETransformError(QStringLiteral("Таблице нужны новые границы, а диалог границ недоступен."));
    return FDialog;
}

void TTransformRun::SetGlobals(const QString& T) {
    // Has to run before CheckBounds sends its verb, because a verb carries no arguments and the
    // table and parameters travel in these globals.
    MBVars->SetGlobal(MBGlobal::CurrentTable, T);
    MBVars->SetGlobal(QStringLiteral("CAngle"), ExponentText(Params.Angle));
    MBVars->SetGlobal(QStringLiteral("CM"), ExponentText(Params.M));
    MBVars->SetGlobal(QStringLiteral("CDX"), ExponentText(Params.DX));
    MBVars->SetGlobal(QStringLiteral("CDY"), ExponentText(Params.DY));
    MBVars->SetGlobal(QStringLiteral("COx"), ExponentText(Params.Ox));
    MBVars->SetGlobal(QStringLiteral("COy"), ExponentText(Params.Oy));
}

bool TTransformRun::CheckBounds(const QString& T, bool& NeedsNewBounds) {
    // These fields still hold the previous table's answers. The resets are also the final values
    // when the check does not answer "1": no clause, and the copy mode of the run.
    FBoundsClause.clear();
    FTableCopy = CopyMode;
    NeedsNewBounds = false;
    if (MBApp->SendVerb(QStringLiteral("CheckTransform")).trimmed() != QLatin1String("1"))
        return false;
    ITransformBounds* d = Dialog();
    d->SetParams(Params);
    // Stays true when the dialog's answer holds for all tables: the question is skipped and its
    // bounds are written for this table too. NeedsNewBounds says that the check asked for bounds,
    // the return value whether they are to be rewritten.
    bool rewrite = true;
    if (!d->AllEqual()) {
        if (!d->Ask(T))
            throw ETransformAborted();
        rewrite = d->BoundsChanged();
    }
    NeedsNewBounds = true;
    FTableCopy = d->TransformCopy();
    FBoundsClause = d->GetBoundsClause();
    return rewrite;
}

void TTransformRun::NoteCopy(const QString& T, const QString& T2) {
    FLastCopyName = T2;
    if (CloneStatement.isEmpty())
        return;
    // The statement for the copies starts as the original one and changes name by name. For a map
    // of Roads and Rivers, the first copy replaces Roads and the second replaces Rivers in the
    // text already changed.
    if (CopyCloneStatement.isEmpty())
        CopyCloneStatement = CloneStatement;
    CopyCloneStatement = ReplaceTableName(CopyCloneStatement, T, T2);
}

void TTransformRun::ReplaceTableFiles(const QString& From, const QString& To) {
    // The table's own files are set aside first and come back if the new ones cannot take their place.
    const QStringList old = TableFileSet(To), fresh = TableFileSet(From);
    const QFileInfo target(To);
    QVector<std::pair<QString, QString>> moves; // (from, to), to undo in reverse
    const auto fail = [&](const QString& File) {
        // Going backwards moves the new files off the table's names before the old ones return to
        // them. QFile::rename does not overwrite, so in forward order "Roads.tab.old~" would find
        // "Roads.tab" still taken.
        for (auto it = moves.crbegin(); it != moves.crend(); ++it)
            QFile::rename(it->second, it->first);
        throw ETransformError(QStringLiteral("Не удалось заменить файл %1.").arg(QDir::toNativeSeparators(File)));
    };
    for (const QString& f : old) {
        const QString aside = f + QStringLiteral(".old~");
        // A leftover under this name would make the rename below fail.
        QFile::remove(aside);
        if (!QFile::rename(f, aside))
            fail(f);
        moves.push_back({f, aside});
    }
    for (const QString& f : fresh) {
        // The new file keeps its suffix and takes the target's base name: "Roads_1.map" becomes
        // "Roads.map".
        const QString dest =
            target.absoluteDir().absoluteFilePath(target.completeBaseName() + QLatin1Char('.') + QFileInfo(f).suffix());
        if (!QFile::rename(f, dest))
            fail(dest);
        moves.push_back({f, dest});
    }
    // Deleted only once all new files are in place; until then they are what fail() restores.
    for (const QString& f : old)
        QFile::remove(f + QStringLiteral(".old~"));
}

// The user's unsaved edits of a table are committed with the transformation only when the user
// says so; otherwise the table is left as it is.
static void ConfirmCommitOfEdits(const QString& T) {
    if (MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBName(T) + QStringLiteral(", 9)")).trimmed() !=
        QLatin1String("T"))
        return;
    const QString question =
        QStringLiteral("Таблица %1 содержит несохраненные изменения. Трансформация сохранит их в файле таблицы. "
                       "Сохранить изменения и трансформировать таблицу?")
            .arg(T);
    // A refusal is an ordinary error and not an abort: RunItem counts it and the run goes on with
    // the next table.
    if (UiServices().MessageBox(nullptr, question, QStringLiteral("Трансформировать координаты"), TMsgIcon::Question,
                                TMsgButtons::YesNo) != TMsgResult::Yes)
        throw ETransformError(
            QStringLiteral("Таблица %1 не трансформирована: ее несохраненные изменения не сохранены.").arg(T));
}

void TTransformRun::TransformTableByMif(const QString& T) {
    Params.Validate();
    if (MapParentHandle) {
        MapInfoApp->Do(QStringLiteral("Set Next Document Parent ") + MapParentHandle() + QStringLiteral(" Style 1"));
        MapInfoApp->Do(QStringLiteral("Map From ") + MBName(T));
        const QString w = MapInfoApp->Eval(QStringLiteral("WindowID(0)")).trimmed();
        // The hidden window served the bounds check only.
        TFinally closeWindow{[&] {
            try {
                MapInfoApp->Do(QStringLiteral("Close Window ") + w);
            } catch (...) {
            }
        }};
        SetGlobals(T);
        bool needs = false;
        FRewriteBounds = CheckBounds(T, needs);
    } else {
        SetGlobals(T);
        bool needs = false;
        FRewriteBounds = CheckBounds(T, needs);
    }
    const QDir temp(TempFolder);
    const QString t1 = temp.absoluteFilePath(T + QStringLiteral(".mif"));
    const QString t2 = temp.absoluteFilePath(T + QStringLiteral(".mid"));
    const QString t3 = temp.absoluteFilePath(T + QStringLiteral("2.mif"));
    // Set up before the export so that a failure at any later step leaves no temporary files. The
    // ".mid" is not named in the export statement, but MapInfo writes it beside the ".mif".
    TFinally cleanup{[&] {
        QFile::remove(t1);
        QFile::remove(t2);
        QFile::remove(t3);
    }};
    const QString p = MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBString(T) + QStringLiteral(",19)")).trimmed();
    if (p.isEmpty())
        throw ETransformError(QStringLiteral("Таблица %1 не связана с файлом.").arg(T));
    ConfirmCommitOfEdits(T);
    MapInfoApp->Do(QStringLiteral("Commit Table ") + MBName(T));
    MapInfoApp->Do(QStringLiteral("Export ") + MBName(T) + QStringLiteral(" Into ") + MBString(t1) +
                   QStringLiteral(" Type \"MIF\" Overwrite"));
    // No clause is passed when the check asked for no bounds or the dialog reported them
    // unchanged.
    TMifRewriter::RewriteFile(t1, t3, Params, FRewriteBounds ? std::optional<QString>(FBoundsClause) : std::nullopt);
    // The import looks for the ".mid" with the same base name, so the rewritten "Roads2.mif" must
    // become "Roads.mif" to pair with "Roads.mid". The old file goes first because the rename
    // would not overwrite it.
    QFile::remove(t1);
    if (!QFile::rename(t3, t1))
        throw ETransformError(QStringLiteral("Не удалось записать файл %1.").arg(QDir::toNativeSeparators(t1)));
    const QString q = NextFreeTablePath(p);
    // Always into a new file first: the table's own file is replaced only after the import succeeded.
    MapInfoApp->Do(QStringLiteral("Import ") + MBString(t1) + QStringLiteral(" Type \"MIF\" Into ") + MBString(q) +
                   QStringLiteral(" Overwrite"));
    // Table number 0 means the one opened last, here the imported copy, so this must be read
    // before another table is opened.
    const QString name2 = MapInfoApp->Eval(QStringLiteral("TableInfo(0,1)")).trimmed();
    FLastParams = Params;
    FTransformedAny = true;
    if (FTableCopy) {
        CreatedFiles << q;
        NoteCopy(T, name2);
        return;
    }
    PutCopyInPlace(name2, T, q, p);
}

void TTransformRun::PutCopyInPlace(const QString& Copy, const QString& T, const QString& CopyPath,
                                   const QString& Path) {
    MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(Copy));
    MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(T));
    try {
        ReplaceTableFiles(CopyPath, Path);
    } catch (...) {
        // The table comes back as it was; the transformed copy stays beside it.
        MapInfoApp->Do(QStringLiteral("Open Table ") + MBString(Path));
        throw;
    }
    MapInfoApp->Do(QStringLiteral("Open Table ") + MBString(Path));
}

void TTransformRun::CommitWithNewBounds(QString& T) {
    // The selection is a query: its base table is what gets the new bounds.
    const QVector<int> rows = SelectedRowIDs();
    const QString base = MapInfoApp->Eval(QStringLiteral("SelectionInfo(1)")).trimmed();
    const QString p = MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBString(base) + QStringLiteral(",19)")).trimmed();
    if (p.isEmpty())
        throw ETransformError(QStringLiteral("Таблица %1 не связана с файлом.").arg(base));
    const QString q = NextFreeTablePath(p);
    QString cs = MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBString(base) + QStringLiteral(",29)")).trimmed();
    // The base table's own bounds are cut off to make room for the new clause: CoordSys NonEarth
    // Units "m" Bounds (0, 0) (100, 100) keeps only the part up to "m". A clause without bounds
    // stays whole.
    if (const int at = cs.indexOf(QLatin1String("Bounds")); at >= 0)
        cs = cs.left(at).trimmed();
    MapInfoApp->Do(QStringLiteral("Commit Table ") + MBName(base) + QStringLiteral(" As ") + MBString(q) +
                   QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\" ") + cs + QLatin1Char(' ') + FBoundsClause);
    MapInfoApp->Do(QStringLiteral("Open Table ") + MBString(q));
    QString target = MapInfoApp->Eval(QStringLiteral("TableInfo(0,1)")).trimmed();
    if (FTableCopy) {
        CreatedFiles << q;
        NoteCopy(base, target);
    } else {
        // Pending edits of the base are dropped before it is closed and its files give way to the
        // new ones.
        MapInfoApp->Do(QStringLiteral("Rollback Table ") + MBName(base));
        PutCopyInPlace(target, base, q, p);
        // The copy's name went away when it was closed; the table opened last is now the one at
        // the original path.
        target = MapInfoApp->Eval(QStringLiteral("TableInfo(0,1)")).trimmed();
    }
    // The same rows, selected again in the table that now has the new bounds.
    QStringList conditions;
    // Rows 3 and 7 give "RowID = 3 Or RowID = 7".
    for (int r : rows)
        conditions << QStringLiteral("RowID = %1").arg(r);
    if (conditions.isEmpty())
        throw ETransformError(QStringLiteral("Нет выбранных объектов."));
    MapInfoApp->Do(QStringLiteral("Select * From ") + MBName(target) + QStringLiteral(" Where ") +
                   conditions.join(QStringLiteral(" Or ")));
    // The Select above makes its result the current selection, so the caller goes on with that
    // name.
    T = SelectionName;
}

void TTransformRun::TransformSelectionByMapBasic(const QString& T) {
    Params.Validate();
    SetGlobals(T);
    QString name = T;
    bool needs = false;
    CheckBounds(T, needs);
    // Here the need alone decides. Even bounds left unchanged in the dialog lead to a new table,
    // so the return value of CheckBounds is not used.
    if (needs)
        CommitWithNewBounds(name);
    MBVars->SetGlobal(MBGlobal::CurrentTable, name);
    MBApp->SendVerb(QStringLiteral("TransformTable"));
    FLastParams = Params;
    FTransformedAny = true;
}

// --- The front map window

void TTransformRun::RememberMapWindow() {
    // Cleared before the check below, so that an early return leaves RestoreMapWindow nothing to
    // do.
    RememberedWindow = 0;
    CloneStatement.clear();
    CopyCloneStatement.clear();
    CenterX = CenterY = 0;
    if (MBVars->GetGlobal(MBGlobal::ActiveWindow).trimmed() != QLatin1String("1"))
        return;
    RememberedWindow = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("FrontWindow()")).trimmed());
    CloneStatement = MapInfoApp->Eval(QStringLiteral("WindowInfo(FrontWindow(), 15)"));
    CenterX = MBStrToFloat(MapInfoApp->Eval(QStringLiteral("MapperInfo(FrontWindow(), 3)")).trimmed());
    CenterY = MBStrToFloat(MapInfoApp->Eval(QStringLiteral("MapperInfo(FrontWindow(), 4)")).trimmed());
}

void TTransformRun::RestoreMapWindow() {
    // Nothing moved: the window stays as it is.
    if (RememberedWindow == 0 || CloneStatement.isEmpty() || !FTransformedAny)
        return;
    // The old centre goes through the parameters of the last successful transformation, so the map
    // shows the same place at its new coordinates.
    const double x = FLastParams.X(CenterX, CenterY), y = FLastParams.Y(CenterX, CenterY);
    try {
        MapInfoApp->Do(QStringLiteral("Close Window %1").arg(RememberedWindow));
    } catch (...) {
        // The window may have gone with its tables.
    }
    MapInfoApp->RunCommand(CloneStatement);
    // The reopened window has a new id; the old one is no longer valid.
    RememberedWindow = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("WindowID(0)")).trimmed());
    // MapBasic expects a decimal point, as the comma separates the two coordinates: "12,5" would
    // read as two numbers.
    const QString centre = QStringLiteral(" Center (") + FloatToDotStr(x) + QLatin1Char(',') + FloatToDotStr(y) +
                           QLatin1Char(')');
    if (CopyCloneStatement.isEmpty()) {
        MapInfoApp->Do(QStringLiteral("Set Map Window %1").arg(RememberedWindow) + centre);
        return;
    }
    // With copies there are two windows: the original map, reopened above at its old centre
    // because its tables did not move, and this one on the copies, which gets the new centre.
    MapInfoApp->RunCommand(CopyCloneStatement);
    MapInfoApp->Do(QStringLiteral("Set Map Window WindowID(0)") + centre);
}
