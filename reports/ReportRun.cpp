/*
 * Fills Excel workbooks from a template with the objects selected in MapInfo: node tables, column
 * values, areas, lengths and a picture of the plan. RunReport first reads and checks the settings
 * into S, then connects to Excel and hands over to one of three layouts; End restores Excel and
 * the MapBasic global whether or not the run failed. The layouts open a workbook, fill it and pass
 * it to SaveTarget. The filling methods share ExcelWBook and ExcelWSheet as the current book and
 * sheet, so a sheet is selected before it is written. Node rows are copies of a model row, which
 * is deleted once they are in; merging comes after that.
 */
#include "ReportRun.h"

#include "coords/CoordsModel.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "core/ValueKinds.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The temporary table that holds the plan's objects. WritePlan also spells this name out inside
// its MapBasic statements, so the two have to change together.
const QString Tv = QStringLiteral("~tvtemp");
// Set to "1" when a run starts its work and back to "0" in End, on failure too.
const QString NotRunMenuCommand2 = QStringLiteral("NotRunMenuCommand2");

// Joins column letters and a row number into an address: "B " and 7 give "B7". An empty column
// would leave a bare number, so callers test for that first.
QString Cell(const QString& Column, int Row) {
    return Column.trimmed() + QString::number(Row);
}

// A size or scale of the report's plan: a finite number above zero. An empty text is no number
// and refused with Refusal, as is anything else that is no such number.
double PositiveNumber(const QString& Text, const QString& Refusal) {
    static const TValueRule Positive = DecimalSpec(0, std::numeric_limits<double>::max());
    double v = 0;
    try {
        v = ReadNumberValue(Positive, Text, QString());
    } catch (const EValueRefused&) {
        // The refusal is replaced by the caller's text, which can name the report the value
        // belongs to.
        throw ETerravox(Refusal);
    }
    // The rule's lower bound is 0, so zero is turned away here. Written as a negation, the test
    // refuses NaN as well.
    if (!(v > 0))
        throw ETerravox(Refusal);
    return v;
}

} // namespace

// Takes the first standard denominator not below Value, so what fits at Value still fits: 1340
// gives 2000 and exactly 500 stays 500. Anything above 50000 gives 100000.
double RoundUpToStandardScale(double Value) {
    for (double s : {500.0, 1000.0, 2000.0, 5000.0, 10000.0, 25000.0, 50000.0})
        if (Value <= s)
            return s;
    return 100000.0;
}

// The factor that turns a length in map units into centimetres: 300 m is 300 * 100 = 30000 cm.
// Names are matched exactly, and an unlisted unit is refused, since the plan's window size is
// computed from this factor.
double UnitToCentimetres(const QString& Unit) {
    if (Unit == QLatin1String("km"))
        return 100000;
    if (Unit == QLatin1String("m"))
        return 100;
    if (Unit == QLatin1String("cm"))
        return 1;
    if (Unit == QLatin1String("mm"))
        return 0.1;
    throw ETerravox(QStringLiteral("Единица измерения карты \"%1\" не поддерживается при выводе плана. "
                                   "Установите для карты единицы \"m\", \"km\", \"cm\" или \"mm\".")
                        .arg(Unit));
}


// The keys a run reads, read once before Excel is touched.
struct TReportRun::TSettings {
    QString Section;
    bool Save = false, Append = false;
    QString Template;
    // Sheet numbers count from 1. The last three fall back to List when their keys are absent, and
    // LayoutAnotherList overwrites them for each object.
    int List = 1, CoordsList = 1, DataList = 1, PlanList = 1;
    int Layout = rbForEvery;
    QString CoordsRow0;
    // The template row that AddRow copies for new rows. It stays 0 when CoordsRow0 is empty, and
    // the layouts then skip the node table.
    int ModelRow = 0;
    // Column letters, an empty one meaning the value is not written. Square0 and Perimeter0 have
    // two readings: a column in the common table (WriteTableSingles), a whole cell address in a
    // report for one object (WriteObjectReport).
    QString Pol0, Num0, Num1, X0, Y0, DirL0, DirA0, IzmL0, IzmA0, Square0, Perimeter0;
    bool Merge = false, Duplicate = false, EmptyRow = false;
    TColumnMap Map;
    bool OutputPlan = false, CurrentSize = false, FindScale = true, ChooseScale = true;
    bool AllLayers = false, Clipping = false, ClippingDKK = false;
    // Kept as typed and parsed in WritePlan, so a bad size or scale stops a run only when a plan
    // that uses it is drawn.
    QString PlanWidth, PlanHeight, CurrScale, PlanCell, ScaleCell;
    // Tells whether any per-node column is wanted. Square0 and Perimeter0 are left out because
    // they are written once for an object; without node columns TableWriter makes one row per
    // object.
    bool NodeColumns() const {
        for (const QString* c : {&Pol0, &Num0, &Num1, &X0, &Y0, &DirL0, &DirA0, &IzmL0, &IzmA0})
            if (!c->trimmed().isEmpty())
                return true;
        return false;
    }
};

TReportRun::TReportRun(const TReportsIni& Reports, QString ReportDir, IReportRunHost& Host, TReportRunSettings Settings)
    : FReports(Reports), FReportDir(std::move(ReportDir)), FHost(Host), FSettings(std::move(Settings)) {}

TReportRun::~TReportRun() {
    // TSettings is defined in this file alone, so the delete has to be here, where the type is
    // complete.
    delete S;
}

// --- File names

namespace {

// The file system takes names of at most 255 bytes in UTF-8. A longer stem is cut at a character
// boundary (a letter with its accents stays whole) and ends in "…", so the name says it was cut;
// ATail (the extension, a free-name number) stays whole.
QString FitFileName(const QString& AStem, const QString& ATail) {
    constexpr qsizetype Limit = 255;
    // The limit is in bytes, not characters: a Cyrillic letter takes two bytes in UTF-8, so 130 of
    // them are already too long.
    if ((AStem + ATail).toUtf8().size() <= Limit)
        return AStem + ATail;
    const QString Mark = QStringLiteral("…");
    // The mark takes 3 bytes, so with ".xlsx" the stem has 255 - 8 = 247 bytes left, which is 123
    // Cyrillic letters.
    const qsizetype Room = Limit - (Mark + ATail).toUtf8().size();
    QTextBoundaryFinder Characters(QTextBoundaryFinder::Grapheme, AStem);
    qsizetype Cut = 0, Bytes = 0;
    // Walks the stem one visible character at a time. Cut moves forward only after a character has
    // fitted whole, and toNextBoundary returns -1 at the end, which stops the loop.
    for (qsizetype At = 0, Next = Characters.toNextBoundary(); Next > 0; At = Next, Next = Characters.toNextBoundary()) {
        Bytes += QStringView(AStem).mid(At, Next - At).toUtf8().size();
        if (Bytes > Room)
            break;
        Cut = Next;
    }
    return AStem.left(Cut) + Mark + ATail;
}

} // namespace

// Turns the text between brackets into its value. "C" in either case gives the run's counter and
// advances it, so two [C] in one mask get different numbers; any other text is read as a column of
// the selection.
QString TReportRun::ResolveMaskToken(const QString& Token, int RowNumber) {
    if (Token.isEmpty())
        return {};
    if (Token.toUpper() == QLatin1String("C"))
        return QString::number(FMaskCounter++);
    // A column of the selection: a row outside it names no object.
    if (RowNumber < 1 || RowNumber > SelectedObjects.size())
        return {};
    const QString column = MBName(Token);
    // Fetch makes the row current, and the Eval below reads the column from the current row, so
    // the two must stay in this order.
    MapInfoApp->Do(QStringLiteral("Fetch Rec %1 From Selection").arg(RowNumber));
    const QString value = MapInfoApp->Eval(QStringLiteral("Selection.") + column);
    MapInfoApp->Do(QStringLiteral("Close Table SelectionInfo(2)"));
    return value;
}

// Builds the full path for one workbook by copying plain text and replacing bracketed tokens. With
// the counter at 1, the mask "Plan [C]" gives "Plan 1.xlsx" in the report folder.
QString TReportRun::ExpandFileMask(const QString& Section, int RowNumber) {
    QString rest = FReports.ReadString(Section, QStringLiteral("EditFileMask"), QStringLiteral("[C]"));
    QString result;
    while (rest.contains(QLatin1Char('['))) {
        const int open = int(rest.indexOf(QLatin1Char('[')));
        result += rest.left(open);
        rest = rest.mid(open + 1);
        const int close = int(rest.indexOf(QLatin1Char(']')));
        // A bracket that is never closed drops the rest of the mask: "A[C" gives "A".
        if (close < 0) {
            rest.clear();
            break;
        }
        // The value goes to result and not back into rest, so brackets inside the data are not
        // expanded as tokens.
        result += ResolveMaskToken(rest.left(close).trimmed(), RowNumber);
        rest = rest.mid(close + 1);
    }
    result += rest;
    // A name from the data names a file in the folder and nothing else: no control character, no
    // hidden file, never none; an empty one takes the run's counter, as the default mask does.
    QString name = ReplaceForbiddenChars(result);
    for (QChar& c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    // Trimming comes before the dots are replaced, because a name such as " .a" begins with a dot
    // only once its space is gone. Each leading dot is replaced: "..a" becomes "__a".
    name = name.trimmed();
    for (qsizetype i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    if (name.isEmpty())
        name = QString::number(FMaskCounter++);
    // The folder is joined as it stands, so FReportDir has to end in a separator.
    return FReportDir + FitFileName(name, QStringLiteral(".xlsx"));
}

// --- Workbooks

void TReportRun::SelectSheet(int N) {
    // N counts from 1. The pointer kept here is the sheet that AddRow, WriteMapEntries and the
    // other writers work on.
    ExcelWSheet = &ExcelWBook->Worksheets().Item(N);
    ExcelWSheet->Select();
}

// Makes ExcelWBook the workbook to fill. Returns false when the host names no file to append to,
// and the caller then skips the work that needed it.
bool TReportRun::OpenTarget(const QString& Section, bool Append) {
    if (!Append) {
        // Adding a workbook from a template makes a new unsaved one, so the template file itself
        // stays unchanged.
        ExcelWBook = &ExcelApp.Workbooks().Add(S->Template);
        return true;
    }
    const QString file = FHost.AppendFile(QStringLiteral("Укажите файл для дописывания отчета \"%1\"").arg(Section));
    if (file.isEmpty())
        return false;
    // SaveTarget saves back under this name when appending, without going through the file mask.
    FAppendFile = file;
    ExcelWBook = &ExcelApp.Workbooks().Open(file);
    return true;
}

void TReportRun::SaveTarget(const QString& Section, int RowNumber) {
    // When the run does not save, the workbook stays open and End makes Excel visible with it.
    if (!S->Save || !ExcelWBook)
        return;
    QString name = S->Append ? FAppendFile : ExpandFileMask(Section, RowNumber);
    // An earlier run's workbook is never replaced, and this run is never lost: the next free name.
    if (!S->Append && QFileInfo::exists(name)) {
        const QString file = QFileInfo(name).fileName();
        // The 5 characters taken off are ".xlsx", which ExpandFileMask puts at the end of its
        // names. If "Plan.xlsx" exists, the loop tries "Plan (2).xlsx", then "Plan (3).xlsx".
        const QString folder = name.chopped(file.size()), stem = file.chopped(5);
        // A cut name keeps room for its number: two long names alike in their first 250 bytes
        // are two files.
        for (int n = 2; QFileInfo::exists(name); ++n)
            name = folder + FitFileName(stem, QStringLiteral(" (%1).xlsx").arg(n));
    }
    ExcelWBook->SaveAs(name, xlWorkbookNormal, QString(), QString(), false, false, 1);
    SavedFiles << name;
    // The book has just been saved, so it closes without saving again. Both pointers are then
    // cleared because they refer to a closed book.
    ExcelWBook->Close(false);
    ExcelWBook = nullptr;
    ExcelWSheet = nullptr;
}

// --- The run

void TReportRun::RunReport(const QString& Section, bool SaveToFiles, bool Append) {
    if (SelectedObjects.isEmpty()) {
        const QString q = QStringLiteral("Нет выбранных объектов. Создать пустой отчет \"%1\"?").arg(Section);
        if (!FHost.Confirm(q))
            return;
    }
    // Reset once per run and not per workbook, so [C] numbers the files of one run 1, 2, 3.
    FMaskCounter = 1;
    delete S;
    S = new TSettings;
    S->Section = Section;
    S->Save = SaveToFiles;
    S->Append = Append;
    const auto str = [&](const char* Key, const QString& Default = QString()) {
        return FReports.ReadString(Section, QLatin1String(Key), Default);
    };
    const auto flag = [&](const char* Key, bool Default) { return FReports.ReadBool(Section, QLatin1String(Key), Default); };
    const auto whole = [&](const char* Key, const QString& Default) { return StrToIntStrict(str(Key, Default).trimmed()); };

    QString tpl = str("FileName").trimmed();
    if (tpl.isEmpty())
        throw ETerravox(QStringLiteral("Файл шаблона отчета не указан"));
    // A bare file name is looked up in the program folder; a name with a slash of either kind is
    // used as written.
    if (!tpl.contains(QLatin1Char('/')) && !tpl.contains(QLatin1Char('\\')))
        tpl = FSettings.ProgramFolder + tpl;
    if (!QFileInfo(tpl).isFile())
        throw ETerravox(QStringLiteral("Файл шаблона не существует. Проверьте правильность его месторасположения."));
    S->Template = tpl;
    // List's text is the default for the three sheet keys below: with List at 2 and no
    // EditDataList key, the data also goes to sheet 2.
    const QString list = str("List", QStringLiteral("1"));
    S->List = whole("List", QStringLiteral("1"));
    S->CoordsList = whole("EditCoordsList", list);
    S->DataList = whole("EditDataList", list);
    S->PlanList = whole("EditPlanList", list);
    S->Layout = FReports.ReadInteger(Section, QStringLiteral("rbForEvery"), rbForEvery);
    S->CoordsRow0 = str("EditCoordsRow0").trimmed();
    if (!S->CoordsRow0.isEmpty())
        S->ModelRow = StrToIntStrict(S->CoordsRow0);
    S->Pol0 = str("EditPol0").trimmed();
    S->Num0 = str("EditNum0").trimmed();
    S->Num1 = str("EditNum1").trimmed();
    S->X0 = str("EditX0").trimmed();
    S->Y0 = str("EditY0").trimmed();
    S->DirL0 = str("EditDirL0").trimmed();
    S->DirA0 = str("EditDirA0").trimmed();
    S->IzmL0 = str("EditIzmL0").trimmed();
    S->IzmA0 = str("EditIzmA0").trimmed();
    S->Square0 = str("EditSquare0").trimmed();
    S->Perimeter0 = str("EditPerimeter0").trimmed();
    S->Merge = flag("cbMergeCells", false);
    // Both options on (a file edited by hand) would run past a ring's end: the merge wins.
    S->Duplicate = flag("cbFirstPointDuplicate", false) && !S->Merge;
    S->EmptyRow = flag("cbInsertEmptyRow", false);
    S->Map = ReportColumnMap(FReports, Section);
    S->OutputPlan = flag("cbOutputPlan", false);
    S->CurrentSize = flag("rbCurrentSize", false);
    S->PlanWidth = str("EditPlanWidth");
    S->PlanHeight = str("EditPlanHeight");
    S->CurrScale = str("EditCurrScale").trimmed();
    S->FindScale = flag("CheckBoxFindScale", true);
    S->ChooseScale = flag("CheckBoxChooseScale", true);
    S->AllLayers = flag("CheckBoxAllLayers", false);
    S->Clipping = flag("CheckBoxClipping", false);
    // The two kinds of clipping exclude each other, and the plain one wins when both flags are
    // set.
    S->ClippingDKK = flag("CheckBoxClippingDKK", false) && !S->Clipping;
    S->PlanCell = str("EditPlanCell").trimmed();
    S->ScaleCell = str("EditScaleCell").trimmed();
    // Refused before Excel is connected. The switch below can therefore treat its default case as
    // rbForEvery.
    if (S->Layout != rbOneCatalog && S->Layout != rbForEvery && S->Layout != rbAnotherList)
        throw ETerravox(QStringLiteral("Неизвестный способ формирования отчета \"%1\": %2").arg(Section).arg(S->Layout));

    try {
        // From here on there is state to put back, so the work sits inside the try and a failure
        // at any step goes through End.
        MBVars->SetGlobal(NotRunMenuCommand2, QStringLiteral("1"));
        ExcelApp.Connect();
        ExcelApp.SetScreenUpdating(false);
        ExcelApp.SetInteractive(false);
        // The calculations run only when a column that shows them is set, and before the layouts,
        // because GrowObject just reads the distances and angles stored in the points.
        if (!S->DirL0.isEmpty() || !S->DirA0.isEmpty())
            CalcDirectionAngles(SelectedObjects);
        if (!S->IzmL0.isEmpty() || !S->IzmA0.isEmpty())
            CalcMeasuredAngles(SelectedObjects, Options());
        switch (S->Layout) {
        case rbOneCatalog:
            LayoutOneCatalog();
            break;
        case rbAnotherList:
            LayoutAnotherList();
            break;
        default:
            LayoutForEvery();
            break;
        }
    } catch (...) {
        // With true, End drops its own errors, so the exception that stopped the run is the one
        // that reaches the caller.
        End(true);
        throw;
    }
    // Placed outside the try: an error thrown by this End must not lead to a second End.
    End(false);
}

void TReportRun::End(bool Failing) {
    // Every step runs; while a failure is on its way out, later failures are dropped.
    const auto step = [&](const std::function<void()>& F) {
        try {
            F();
        } catch (...) {
            if (!Failing)
                throw;
        }
    };
    std::exception_ptr first;
    // Remembers the first error and lets the next steps go on, so a failed SetVisible still leaves
    // screen updating and interaction switched back on. The error is rethrown after the last step.
    const auto collect = [&](const std::function<void()>& F) {
        try {
            step(F);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    };
    // Connect itself may have failed, and then there is no Excel state to restore.
    if (ExcelApp.Connected()) {
        // A run that saves has closed its workbooks, so Excel is shown only when an unsaved report
        // is left for the user.
        if (!S->Save) {
            collect([&] { ExcelApp.SetVisible(true); });
            collect([&] {
                if (ExcelApp.WindowState() == xlMinimized)
                    ExcelApp.SetWindowState(xlNormal);
            });
        }
        collect([&] { ExcelApp.SetScreenUpdating(true); });
        collect([&] { ExcelApp.SetInteractive(true); });
    }
    ExcelWSheet = nullptr;
    ExcelWBook = nullptr;
    ExcelApp.Disconnect();
    collect([&] { MBVars->SetGlobal(NotRunMenuCommand2, QStringLiteral("0")); });
    if (first)
        std::rethrow_exception(first);
}

// --- Layouts

void TReportRun::LayoutForEvery() {
    const int n = int(SelectedObjects.size());
    // An empty selection, confirmed in RunReport, still produces one workbook: the template as it
    // is.
    if (n == 0) {
        if (OpenTarget(S->Section, S->Append))
            SaveTarget(S->Section, 0);
        return;
    }
    for (int N = 1; N <= n; ++N) {
        // Without a file from the host only this object is left out. When appending, the host is
        // asked again for the next object.
        if (!OpenTarget(S->Section, S->Append))
            continue;
        WriteObjectReport(N);
        // Filling leaves another sheet selected; this makes the main sheet the one the saved
        // workbook opens on.
        SelectSheet(S->List);
        SaveTarget(S->Section, N);
    }
}

void TReportRun::LayoutAnotherList() {
    int first = S->List;
    if (!S->Append) {
        ExcelWBook = &ExcelApp.Workbooks().Add(S->Template);
    } else {
        if (!OpenTarget(S->Section, true))
            return;
        TExcelWorkbook& book2 = ExcelApp.Workbooks().Add(S->Template);
        TExcelWorksheet& sheet = book2.Worksheets().Item(S->List);
        sheet.Select();
        const int count = ExcelWBook->Worksheets().Count();
        sheet.Copy(ExcelWBook->Worksheets().Item(count));
        book2.Close(false);
        first = count + 1;
    }
    const int n = int(SelectedObjects.size());
    int sheet = first;
    for (int N = 1; N <= n; ++N) {
        SelectSheet(sheet);
        // Each object has a whole sheet here, so its coordinates, data and plan all go to that
        // sheet, whatever the ini names.
        S->CoordsList = S->DataList = S->PlanList = sheet;
        // The sheet is copied before it is filled, so the next object starts from an unfilled one.
        // The last object makes no copy, so no blank sheet is left over: three objects starting at
        // sheet 1 use sheets 1, 2 and 3.
        if (N < n) {
            ExcelWSheet->Copy(*ExcelWSheet);
            SelectSheet(sheet);
            ++sheet;
        }
        WriteObjectReport(N);
    }
    SelectSheet(first);
    // Column tokens of the mask take the first object.
    SaveTarget(S->Section, n > 0 ? 1 : 0);
}

void TReportRun::LayoutOneCatalog() {
    if (!OpenTarget(S->Section, S->Append))
        return;
    if (!S->CoordsRow0.isEmpty())
        TableWriter();
    // Object number 0 asks WritePlan for a single picture of all the selected objects.
    if (S->OutputPlan && !SelectedObjects.isEmpty())
        WritePlan(0);
    SelectSheet(S->List);
    SaveTarget(S->Section, SelectedObjects.isEmpty() ? 0 : 1);
}

// --- Filling

void TReportRun::AddRow(int R) {
    // Opens an empty row at R, then copies the model row into it with its formats. R must lie
    // below ModelRow, otherwise the insertion would move the model row away from the number used
    // in the copy.
    ExcelWSheet->Range(Cell(QStringLiteral("A"), R)).EntireRow().Insert(xlShiftDown);
    ExcelWSheet->Range(Cell(QStringLiteral("A"), S->ModelRow))
        .EntireRow()
        .Copy(ExcelWSheet->Range(Cell(QStringLiteral("A"), R)));
}

// Called after the last AddRow, which still needs the model row. The rows below move up by one, so
// the first node row ends at ModelRow, where MergePass starts.
void TReportRun::DeleteModelRow() {
    SelectSheet(S->CoordsList);
    ExcelWSheet->Range(Cell(QStringLiteral("A"), S->ModelRow)).EntireRow().Delete(xlShiftDown);
}

// Writes the values named in the column map. Place turns a map entry into an address: the table
// layout adds a row ("C" becomes "C7"), the per-object layout uses the entry as a full address.
// Entries with no place, an unusable name or a column the selection lacks are skipped without an
// error.
void TReportRun::WriteMapEntries(int ObjectNumber, const std::function<QString(const QString&)>& Place,
                                 bool FetchEach) {
    for (const auto& [name, place] : S->Map) {
        const QString column = name.trimmed();
        if (place.trimmed().isEmpty() || !IsMBName(column) || !HasSelectionColumn(column))
            continue;
        // With false the caller has already fetched the object's row, as WriteObjectReport does
        // before its call.
        if (FetchEach)
            MapInfoApp->Do(QStringLiteral("Fetch Rec %1 From Selection").arg(ObjectNumber));
        const QString value = MapInfoApp->Eval(QStringLiteral("Selection.") + MBName(column));
        const QString cell = Place(place.trimmed());
        ExcelWSheet->Range(cell, cell).SetValue(value);
    }
}

// Writes the values an object has once, into table row P. It leaves DataList selected, so a caller
// that goes on with node rows must select CoordsList again.
void TReportRun::WriteTableSingles(int Index, int P) {
    const TSelectedObject& o = SelectedObjects[Index];
    const int number = Index + 1;
    SelectSheet(S->DataList);
    // Area is written for regions only; the length below goes to any kind except a point.
    if (!S->Square0.isEmpty() && o.Kind == KindRegion)
        ExcelWSheet->Range(Cell(S->Square0, P)).SetValue(FormatLength(SelectionRowArea(number)));
    if (!S->Perimeter0.isEmpty() && o.Kind != KindPoint)
        ExcelWSheet->Range(Cell(S->Perimeter0, P)).SetValue(FormatLength(SelectionRowLength(number)));
    WriteMapEntries(number, [P](const QString& Column) { return Cell(Column, P); }, true);
    MapInfoApp->Do(QStringLiteral("Close Table SelectionInfo(2)"));
}

// Adds the node rows of one object, starting at row R, and leaves R at the row after them, so
// TableWriter can call it for one object after another. Table is true for the common table, where
// the object's single values share its first row.
void TReportRun::GrowObject(int Index, int& R, bool Table) {
    const TSelectedObject& o = SelectedObjects[Index];
    const bool region = o.Kind == KindRegion;
    const TOptionsSettings& opt = Options();
    const auto put = [&](const QString& Column, int Row, const QString& Value) {
        if (!Column.isEmpty())
            ExcelWSheet->Range(Cell(Column, Row)).SetValue(Value);
    };
    for (int j = 1; j <= o.Rings.size(); ++j) {
        const TMyPoints& ring = o.Rings[j - 1];
        const int L = int(ring.size());
        const int m = L - 1;
        // A ring of fewer than two points gives no rows. MergePass skips it by the same test,
        // which keeps its row count in step.
        if (m < 1)
            continue;
        // A ring of L points gives L - 1 rows; for a region, merging or duplicating adds a row for
        // the last point. A region ring of 5 points makes 4 rows, or 5 with either option.
        const int K = m + (region && S->Merge ? 1 : 0) + (region && S->Duplicate ? 1 : 0);
        for (int k = 1; k <= K && k <= L; ++k) {
            if (Table)
                SelectSheet(S->CoordsList);
            AddRow(R);
            // Merging needs two sheet rows per node. R then stands on the second, where the node's
            // values go, and R - 1 is the first, which takes the object's single values in the
            // common table.
            if (S->Merge) {
                ++R;
                AddRow(R);
            }
            if (Table && j == 1 && k == 1) {
                WriteTableSingles(Index, S->Merge ? R - 1 : R);
                SelectSheet(S->CoordsList);
            }
            const TMyPoint& p = ring[k - 1];
            // True when a side leads on from node k. With m = 4, a region has sides at nodes 1 to
            // 4, other kinds at 1 to 3.
            const bool side = k < m || (region && k < m + 1);
            if (!S->Pol0.isEmpty() && k == 1)
                ExcelWSheet->Range(Cell(S->Pol0, Table && S->Merge ? R - 1 : R)).SetValue(j);
            put(S->Num0, R, p.Num);
            // Nodes count from 1 but the list from 0, so ring[k] is the node after p; k < L keeps
            // the index inside the ring.
            if (side && k < L)
                put(S->Num1, R, ring[k].Num);
            // With either option the added row k = L also gets coordinates. It has no distances or
            // angles, since side and the test k != L are both false there.
            if ((S->Merge || S->Duplicate) ? k < L + 1 : k < L) {
                put(S->X0, R, FormatPointX(p));
                put(S->Y0, R, FormatPointY(p));
            }
            if (side) {
                put(S->DirL0, R, FormatLength(p.NextDist));
                put(S->DirA0, R, FormatAngle(p.NextAngle));
            }
            if (k != L) {
                put(S->IzmL0, R, FormatLength(p.MeasDist));
                // With method 0 and left angles off, the angle is written as the rest of the full
                // circle: 90 becomes 270.
                const double a = opt.FMethod == 0 && !opt.FLeftAngles ? 360 - p.MeasAngle : p.MeasAngle;
                put(S->IzmA0, R, FormatAngle(a));
            }
            ++R;
        }
        // The separator stands between rings and not after the last one. MergePass counts it under
        // the same condition.
        if (S->EmptyRow && j < o.Rings.size()) {
            AddRow(R);
            ++R;
        }
    }
}

// Merges cells once the rows are complete. It finds them by repeating GrowObject's counting: two
// rows per node, the added node of a region, and the separators. A change to the row layout there
// must be made here too, or the merges land on the wrong nodes.
void TReportRun::MergePass(const QList<int>& Objects) {
    SelectSheet(S->CoordsList);
    const auto merge = [&](const QString& Column, int R1, int R2) {
        if (Column.isEmpty())
            return;
        TExcelRange r = ExcelWSheet->Range(Cell(Column, R1), Cell(Column, R2));
        r.SetMergeCells(true);
        r.SetHorizontalAlignment(xlCenter);
        r.SetVerticalAlignment(xlCenter);
    };
    int R = S->ModelRow;
    for (int index : Objects) {
        const TSelectedObject& o = SelectedObjects[index];
        const bool region = o.Kind == KindRegion;
        for (int j = 1; j <= o.Rings.size(); ++j) {
            const int m = int(o.Rings[j - 1].size()) - 1;
            if (m < 1)
                continue;
            const int K = region ? m + 1 : m;
            for (int k = 1; k <= K; ++k) {
                for (const QString* c : {&S->Num0, &S->Num1, &S->X0, &S->Y0, &S->IzmL0, &S->IzmA0})
                    merge(*c, R, R + 1);
                // A single node has no side to span.
                if (K > 1) {
                    // Distances and direction angles belong to sides, so their cells are shifted
                    // to lie between nodes. Five nodes on rows 1 to 10 get the spans 1-3, 4-5, 6-7
                    // and 8-10, one for each of four sides: node 4 merges 8-9 and the last node
                    // widens that to 8-10.
                    for (const QString* c : {&S->DirL0, &S->DirA0}) {
                        if (k == 1)
                            merge(*c, R, R + 2);
                        else if (k == K)
                            merge(*c, R - 1, R + 1);
                        else
                            merge(*c, R + 1, R + 2);
                    }
                }
                R += 2;
            }
            if (S->EmptyRow && j < o.Rings.size())
                ++R;
        }
    }
}

void TReportRun::TableWriter() {
    const int n = int(SelectedObjects.size());
    int R = S->ModelRow + 1;
    // Without node columns the rows go to DataList, one per object, and so the model row is
    // deleted on that sheet below and not through DeleteModelRow, which works on CoordsList.
    if (!S->NodeColumns()) {
        for (int i = 0; i < n; ++i) {
            SelectSheet(S->DataList);
            AddRow(R);
            WriteTableSingles(i, R);
            ++R;
        }
        SelectSheet(S->DataList);
        ExcelWSheet->Range(Cell(QStringLiteral("A"), S->ModelRow)).EntireRow().Delete(xlShiftDown);
        return;
    }
    SelectSheet(S->CoordsList);
    QList<int> all;
    for (int i = 0; i < n; ++i) {
        GrowObject(i, R, true);
        all << i;
    }
    // The order matters: the model row goes after the last object has copied it, and merging
    // follows because MergePass counts from the rows' final places.
    DeleteModelRow();
    if (S->Merge)
        MergePass(all);
}

// Fills the current workbook for object N, counted from 1. Map values go in before the node table
// grows, so on a shared sheet those below the table move down with their rows; area and length are
// written afterwards, at addresses in the grown sheet.
void TReportRun::WriteObjectReport(int N) {
    const TSelectedObject& o = SelectedObjects[N - 1];
    SelectSheet(S->DataList);
    MapInfoApp->Do(QStringLiteral("Fetch Rec %1 From Selection").arg(N));
    WriteMapEntries(N, [](const QString& Address) { return Address; }, false);
    MapInfoApp->Do(QStringLiteral("Close Table SelectionInfo(2)"));
    if (!S->CoordsRow0.isEmpty()) {
        SelectSheet(S->CoordsList);
        int R = S->ModelRow + 1;
        GrowObject(N - 1, R, false);
        DeleteModelRow();
        if (S->Merge)
            MergePass({N - 1});
    }
    SelectSheet(S->DataList);
    if (!S->Square0.isEmpty() && o.Kind == KindRegion)
        ExcelWSheet->Range(S->Square0, S->Square0).SetValue(FormatLength(SelectionRowArea(N)));
    if (!S->Perimeter0.isEmpty() && o.Kind != KindPoint)
        ExcelWSheet->Range(S->Perimeter0, S->Perimeter0).SetValue(FormatLength(SelectionRowLength(N)));
    if (S->OutputPlan)
        WritePlan(N);
}

// --- Plan picture

void TReportRun::WritePlan(int N) {
    const bool object = N > 0;
    IGisApplication& gis = *MapInfoApp;
    const QString mode = FSettings.MapInfoIs64 ? QStringLiteral("Floating") : QStringLiteral("Min");
    const QString title = QStringLiteral(" Title ") + MBString(Tv);
    SelectSheet(S->PlanList);
    // NoSelect keeps the user's selection as it was. The selection is still needed: clone asks for
    // its table, and later objects are fetched from it.
    if (object)
        gis.Do(QStringLiteral("Select * From Selection Where RowID = %1 Into ~tvtemp NoSelect")
                   .arg(SelectedObjects[N - 1].SelectionRowID));
    else
        gis.Do(QStringLiteral("Select * From Selection Into ~tvtemp NoSelect"));

    // Set once a map window has been opened here. Cleanup closes the front window, so without this
    // flag an early failure would close a window the user had open.
    bool windowOpen = false;
    const QString picture = FSettings.TempFolder + QStringLiteral("~tvtemp.png");
    // Tries each statement even if an earlier one failed and keeps the first error. That error is
    // thrown only when no other failure is already on its way out.
    const auto cleanup = [&](bool Failing) {
        std::exception_ptr first;
        const auto step = [&](const QString& Statement) {
            try {
                gis.Do(Statement);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        };
        QFile::remove(picture);
        step(QStringLiteral("Close Table SelectionInfo(2)"));
        if (object)
            step(QStringLiteral("Close Table ~tvtemp"));
        if (windowOpen)
            step(QStringLiteral("Close Window FrontWindow()"));
        if (first && !Failing)
            std::rethrow_exception(first);
    };
    // Opens a copy of the front map: its text is read as commands, the selection's table name in
    // it is replaced by ~tvtemp, and the result is run. The copy keeps the map's other layers but
    // shows only the plan's objects from that table.
    const auto clone = [&] {
        const QString text = gis.Eval(QStringLiteral("WindowInfo(FrontWindow(), 15)"));
        const QString table = gis.Eval(QStringLiteral("SelectionInfo(1)"));
        gis.RunCommand(ReplaceTableName(text, table, Tv));
        windowOpen = true;
    };
    // Clipping follows the outline of one object, so a plan of all objects is left unclipped.
    const auto clipping = [&] {
        if (!object)
            return;
        if (S->Clipping) {
            gis.Do(QStringLiteral("Set Map Clipping Using Overlay"));
            gis.Do(QStringLiteral("Set Map Clipping Object ~tvtemp.Obj"));
        } else if (S->ClippingDKK) {
            MBApp->SendVerb(QStringLiteral("ClippingDKK"));
        }
    };
    const auto info = [&] {
        if (object) {
            // The object's number is stored and the host told of it before the drawing verb is
            // sent.
            MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(N));
            FHost.InfoObject(N);
            MBApp->SendVerb(MBVerb::DrawObjectInfo);
        } else {
            MBApp->SendVerb(MBVerb::DrawObjectInfoForAll);
        }
    };
    // The host works on a copy, so a declined dialog leaves the scale as it was.
    const auto choose = [&](QString& Scale) {
        if (S->ChooseScale) {
            QString chosen = Scale;
            if (FHost.ChooseScale(chosen))
                Scale = chosen;
        }
    };

    try {
        QString scale;
        // There are two ways to size the plan. Here the window size is given and the scale is
        // found or taken from the settings; in the other branch the scale is given and the window
        // is sized to the objects further down.
        if (S->CurrentSize) {
            const QString wrongSize = QStringLiteral("Неверно указан размер изображения плана отчета \"%1\"").arg(S->Section);
            const double w = PositiveNumber(S->PlanWidth, wrongSize);
            const double h = PositiveNumber(S->PlanHeight, wrongSize);
            const QString size = QStringLiteral("Width %1 Units \"cm\" Height %2 Units \"cm\" %3")
                                     .arg(FloatToDotStr(w), FloatToDotStr(h), mode);
            if (S->AllLayers) {
                clone();
                gis.Do(QStringLiteral("Set Window FrontWindow() Position (0,0) ") + size + title);
                clipping();
            } else {
                gis.Do(QStringLiteral("Map From ~tvtemp Position (0,0) ") + size);
                windowOpen = true;
                MBApp->SendVerb(MBVerb::CreateTempLayerForSelection(FSettings.ProgramFolder));
            }
            info();
            if (S->FindScale) {
                gis.Do(QStringLiteral("Set Map Zoom Entire Layer ~tvtemp"));
                if (S->AllLayers && S->ClippingDKK)
                    MBApp->SendVerb(QStringLiteral("FindScaleDKK"));
                // The zoom above has fitted the objects to the window; rounding the denominator up
                // can only make them smaller, so they still fit, up to 1 : 100000.
                scale = FloatToDotStr(RoundUpToStandardScale(MBStrToFloat(MBApp->SendVerb(QStringLiteral("GetScale")))));
            } else {
                scale = S->CurrScale;
            }
            choose(scale);
        } else {
            if (S->AllLayers) {
                clone();
                gis.Do(QStringLiteral("Set Window FrontWindow() Position (0,0)") + title);
                if (object) {
                    gis.Do(S->ClippingDKK ? QStringLiteral("Set Map Zoom Entire Layer terravox_dkk Preserve Scale")
                                          : QStringLiteral("Set Map Zoom Entire Layer ~tvtemp Preserve Scale"));
                    clipping();
                } else {
                    gis.Do(QStringLiteral("Set Map Zoom Entire Layer ~tvtemp"));
                }
            } else {
                gis.Do(QStringLiteral("Map From ~tvtemp Position (0,0)"));
                windowOpen = true;
                if (object)
                    gis.Do(QStringLiteral("Set Map Preserve Scale"));
                MBApp->SendVerb(MBVerb::CreateTempLayerForSelection(FSettings.ProgramFolder));
            }
            info();
            scale = S->CurrScale;
            choose(scale);
        }

        // The scale goes into statements as a number written with ".".
        const double denominator =
            PositiveNumber(scale, QStringLiteral("Неверно указан масштаб плана отчета \"%1\": \"%2\"").arg(S->Section, scale));
        // Both sides are in metres, which makes the ratio exactly 1 : denominator.
        gis.Do(QStringLiteral("Set Map Scale 1 Units \"m\" For %1 Units \"m\"").arg(FloatToDotStr(denominator)));

        if (!S->CurrentSize) {
            constexpr double big = 1.7e308;
            // The bounds start inside out, so the first point taken in replaces all four.
            double minX = big, minY = big, maxX = -big, maxY = -big;
            const auto widen = [&](double X1, double Y1, double X2, double Y2) {
                minX = std::min(minX, X1), minY = std::min(minY, Y1);
                maxX = std::max(maxX, X2), maxY = std::max(maxY, Y2);
            };
            for (int i = 0; i < SelectedObjects.size(); ++i) {
                if (object && i != N - 1)
                    continue;
                for (const TMyPoints& ring : SelectedObjects[i].Rings)
                    for (const TMyPoint& p : ring)
                        widen(p.X, p.Y, p.X, p.Y);
            }
            // Widens the bounds by the labels the plan has drawn, so they are not cut off at the
            // window's edge. The bounds come back through four globals that the verb fills, so
            // they are read right after it.
            const auto labels = [&](const QString& Verb) {
                MBApp->SendVerb(Verb);
                const QString t[4] = {MBVars->GetGlobal(QStringLiteral("LabelMinX")),
                                      MBVars->GetGlobal(QStringLiteral("LabelMinY")),
                                      MBVars->GetGlobal(QStringLiteral("LabelMaxX")),
                                      MBVars->GetGlobal(QStringLiteral("LabelMaxY"))};
                // No labels: nothing to take in (zero bounds would reach to the origin).
                if (t[0].trimmed().isEmpty() && t[1].trimmed().isEmpty() && t[2].trimmed().isEmpty() &&
                    t[3].trimmed().isEmpty())
                    return;
                widen(MBStrToFloat(t[0]), MBStrToFloat(t[1]), MBStrToFloat(t[2]), MBStrToFloat(t[3]));
            };
            labels(QStringLiteral("GetTempLabelBounds"));
            if (object && S->ClippingDKK)
                labels(QStringLiteral("GetDKKLabelBounds"));
            const int s = StrToIntStrict(scale.trimmed());
            if (s <= 0)
                throw ETerravox(QStringLiteral("Неверно указан масштаб плана отчета \"%1\": \"%2\"").arg(S->Section, scale));
            const double f = UnitToCentimetres(gis.Eval(QStringLiteral("MapperInfo(FrontWindow(),11)")).trimmed());
            // Map units divided by the scale and turned into centimetres: 300 m at 1 : 1000 is 300
            // / 1000 * 100 = 30 cm, and the tenth added below makes it 33.
            double width = (maxX - minX) / s * f;
            double height = (maxY - minY) / s * f;
            width += 0.1 * width;
            height += 0.1 * height;
            // The centre set below is given in map coordinates, so MapBasic must first be working
            // in this window's coordinate system.
            gis.Do(QStringLiteral("Set Coordsys Window FrontWindow()"));
            // The window grows to the extent at the stated scale; kept zoom would change the
            // scale and cut the objects off.
            gis.Do(QStringLiteral("Set Map Preserve Scale"));
            gis.Do(QStringLiteral("Set Window FrontWindow() Width %1 Units \"cm\" Height %2 Units \"cm\"")
                       .arg(FloatToDotStr(width), FloatToDotStr(height)));
            // Centring on the middle of the bounds splits the added tenth evenly between opposite
            // sides.
            gis.Do(QStringLiteral("Set Map Center(%1,%2)")
                       .arg(FloatToDotStr(minX + (maxX - minX) / 2), FloatToDotStr(minY + (maxY - minY) / 2)));
        }

        // A picture format the workbook can hold.
        gis.Do(QStringLiteral("Save Window FrontWindow() As %1 Type \"PNG\"").arg(MBString(picture)));
        const QString cell = S->PlanCell.isEmpty() ? QStringLiteral("A1") : S->PlanCell;
        TExcelRange at = ExcelWSheet->Range(cell, cell);
        at.Select();
        // This first copy serves to learn the picture's natural size, which AddPicture needs as
        // numbers. It is deleted after the shape is in place.
        TExcelPicture inserted = ExcelWSheet->Pictures().Insert(picture);
        const double ph = inserted.Height(), pw = inserted.Width();
        const double top = at.Top(), left = at.Left();
        // The arguments 0 and -1 mean not linked and saved with the document, so the workbook
        // holds the picture itself and cleanup can remove the file.
        TExcelShape shape = ExcelWSheet->Shapes().AddPicture(picture, 0, -1, left, top, pw, ph);
        shape.ZOrder(msoSendToBack);
        // With the ratio locked, setting the width would change the height too, and the two
        // separate correction factors could not both apply.
        shape.SetLockAspectRatio(0);
        shape.SetWidth(shape.Width() * Options().FWidthKoeff);
        shape.SetHeight(shape.Height() * Options().FHeightKoeff);
        inserted.Delete();
        ExcelWSheet->Range(QStringLiteral("A1"), QStringLiteral("A1")).Select();
        if (!S->ScaleCell.isEmpty()) {
            // The scale the map has now, as a whole denominator.
            const double now = MBStrToFloat(MBApp->SendVerb(QStringLiteral("GetScale")));
            ExcelWSheet->Range(S->ScaleCell, S->ScaleCell)
                .SetValue(QStringLiteral("1 : ") + QString::number(std::llround(now)));
        }
    } catch (...) {
        cleanup(true);
        throw;
    }
    // Outside the try, so an error from this cleanup reaches the caller and does not start a
    // second cleanup.
    cleanup(false);
}
