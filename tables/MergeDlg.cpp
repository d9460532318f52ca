/*
 * Merges several MapInfo tables into one in two passes driven by RunWorker. Pass 1 reads each
 * table's projection, bounds and columns and folds them into the shared FClause, FMinX to FMaxY
 * and FColumns; a table in another projection goes to FRefused. The result is then created in a
 * temporary folder, and pass 2 checks and inserts the rows of the remaining tables. FPass tells
 * ProcessTable which pass is running. The user's file is written only when pass 2 ends without a
 * new error, so FColumns must be complete before the table is created and must stay unchanged
 * afterwards.
 */
#include "MergeDlg.h"
#include "PathFields.h"
#include "TransformCore.h"

#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "gislink/FailureText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "widgets/UiServices.h"

#include <QCheckBox>
#include <QDate>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

// ---------------------------------------------------------------------------------------------
// Structure and bounds

QString TColumn::TypeClause() const {
    // Only Char and Decimal carry a size in the GIS's column syntax; the other types are written
    // as the bare word, and their Width and Decimals are not used.
    if (TypeName == QLatin1String("Char"))
        return QStringLiteral("Char(%1)").arg(Width);
    if (TypeName == QLatin1String("Decimal"))
        return QStringLiteral("Decimal(%1,%2)").arg(Width).arg(Decimals);
    return TypeName;
}

// Names are compared without case, as the GIS treats them, so "Name" finds "NAME". The pointer
// goes into FColumns itself and holds only until the list is changed; null means the result has no
// such column.
const TColumn* TColumnList::FindColumn(const QString& Name) const {
    for (const TColumn& c : FColumns)
        if (c.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

// Merges a source column into the structure by name. The first table to bring a name fixes its
// type, and later columns of that name can only make it larger, so the outcome depends on the
// order of the tables.
TColumnList::TAddResult TColumnList::Add(const TColumn& Column) {
    for (TColumn& c : FColumns) {
        if (c.Name.compare(Column.Name, Qt::CaseInsensitive) != 0)
            continue;
        // A column of the same name but another type leaves the structure as it is. Its values are
        // not lost by this: pass 2 still finds the column by name, and CheckTableValues tests
        // whether each value can be held by the first table's type.
        if (c.TypeName != Column.TypeName)
            return TAddResult::LeftOut;
        if (c.TypeName == QLatin1String("Decimal")) {
            // Room for the integer digits of either and the decimals of either: Decimal(10,2)
            // with Decimal(7,5) is Decimal(13,5), which holds 1234567.12 and 0.12345 alike.
            const int whole = std::max(c.Width - c.Decimals, Column.Width - Column.Decimals);
            c.Decimals = std::max(c.Decimals, Column.Decimals);
            c.Width = whole + c.Decimals;
            return TAddResult::Widened;
        }
        // Char(20) followed by Char(50) gives Char(50). Widened is returned even when the new
        // column was the narrower one and nothing grew.
        c.Width = std::max(c.Width, Column.Width);
        c.Decimals = std::max(c.Decimals, Column.Decimals);
        return TAddResult::Widened;
    }
    FColumns.push_back(Column);
    return TAddResult::Added;
}

// Gives the bracketed column list for Create Table, in the order in which the columns were first
// met, with the parent column last.
QString TColumnList::BuildColumnClause(bool AddParent) const {
    QStringList parts;
    for (const TColumn& c : FColumns)
        parts << c.Name + QLatin1Char(' ') + c.TypeClause();
    if (AddParent)
        parts << ParentColumn + QStringLiteral(" Char(254)");
    // A table needs at least one column. Without attributes and without the parent column the list
    // would be "()", so a filler column is declared; no insert ever fills it, as it is not in
    // FColumns.
    if (parts.isEmpty())
        parts << QStringLiteral("Field1 Integer");
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

namespace {

// These are the types whose values may be read as numbers and converted into one another, subject
// to the range and digit checks in TargetColumnFault.
bool IsNumberType(const QString& Type) {
    return Type == QLatin1String("Integer") || Type == QLatin1String("Smallint") || Type == QLatin1String("Float") ||
           Type == QLatin1String("Decimal");
}

// The number a value's text gives: the GIS writes numbers with "."; a Char text must be a number
// as a whole.
bool ValueNumber(const QString& Text, double& V) {
    bool ok = false;
    V = Text.toDouble(&ok);
    return ok && std::isfinite(V);
}

} // namespace

// Tells why a value, given as text, cannot go into the result's column without loss; an empty
// answer means it fits. The texts of the faults are clauses that the callers put into a longer
// sentence, so they have no full stop.
QString TargetColumnFault(const TColumn& Target, const QString& SourceType, const QString& Text) {
    const QString& t = Target.TypeName;
    // Char is tested before the equality of types because a Char source can fail too, through a
    // character outside the code page. Any source type may go into a Char column if its text fits:
    // the number 12 fits Char(2) but not Char(1).
    if (t == QLatin1String("Char")) {
        if (const QChar bad = FirstNotInWindows1251(Text); !bad.isNull())
            return QStringLiteral("символа «%1» нет в кодировке WindowsCyrillic").arg(bad);
        if (Text.size() > Target.Width)
            return QStringLiteral("%1 символов не помещаются в колонку %2").arg(Text.size()).arg(Target.TypeClause());
        return {};
    }
    if (t == SourceType)
        return {}; // the result's column is as wide as the widest of its sources
    // A blank text is the column's empty value in any type.
    if (SourceType == QLatin1String("Char") && Text.isEmpty())
        return {};
    const QString into = QStringLiteral("в колонку ") + Target.TypeClause();
    if (IsNumberType(t)) {
        double v = 0;
        if (!(IsNumberType(SourceType) || SourceType == QLatin1String("Char")) || !ValueNumber(Text, v))
            return QStringLiteral("не число: не может быть записано ") + into;
        if (t == QLatin1String("Integer") || t == QLatin1String("Smallint")) {
            // The lower limit is one further from zero than the upper: Integer takes -2147483648
            // to 2147483647 and Smallint -32768 to 32767. The fraction is tested first, so 2.5 is
            // refused rather than rounded by the GIS.
            const double limit = t == QLatin1String("Integer") ? 2147483647.0 : 32767.0;
            if (v != std::trunc(v))
                return QStringLiteral("дробное число не может быть записано ") + into + QStringLiteral(" без округления");
            if (v > limit || v < -limit - 1)
                return QStringLiteral("число вне пределов колонки ") + Target.TypeClause();
            return {};
        }
        if (t == QLatin1String("Decimal")) {
            // The value is written with the column's decimals and read back; a difference means
            // digits were lost. For Decimal(6,2), 12.346 becomes "12.35" and is refused, while
            // 123.4 becomes "123.40" and passes. 1234.5 becomes "1234.50", seven characters for a
            // width of six, and is refused too: the point and a minus sign count towards the
            // width.
            const QString fixed = QString::number(v, 'f', Target.Decimals);
            if (fixed.toDouble() != v)
                return QStringLiteral("знаков после запятой больше, чем в колонке ") + Target.TypeClause();
            if (fixed.size() > Target.Width)
                return QStringLiteral("число не помещается в колонку ") + Target.TypeClause();
        }
        // A Float target has neither a range nor a digit limit here; a finite number is enough.
        return {};
    }
    if (t == QLatin1String("Date")) {
        // The eight digits must also form a real day: "20240229" passes, "20240230" does not.
        if (SourceType == QLatin1String("Char") && QDate::fromString(Text, QStringLiteral("yyyyMMdd")).isValid())
            return {};
        return QStringLiteral("не дата: не может быть записано ") + into;
    }
    if (t == QLatin1String("Logical")) {
        if (SourceType == QLatin1String("Char") && (Text == QLatin1String("T") || Text == QLatin1String("F")))
            return {};
        return QStringLiteral("не логическое значение: не может быть записано ") + into;
    }
    // A target of any other type accepts only its own type or a blank text, both already dealt
    // with above.
    return QStringLiteral("не может быть записано ") + into;
}

// An empty word stands for a type that the merge does not support; CollectTableLayout skips such
// columns.
QString MergeTypeWord(int Code) {
    return ColumnTypeWord(Code);
}

// Replaces everything from the word Bounds to the end of the clause with the given rectangle. A
// clause without Bounds, including the empty one of a merge with no mappable tables, comes back
// unchanged, and the four numbers are then ignored.
QString SetCoordSysBounds(const QString& Clause, double MinX, double MinY, double MaxX, double MaxY) {
    const int at = Clause.indexOf(QLatin1String("Bounds"));
    if (at < 0)
        return Clause;
    // Every digit: a bound cut to fewer digits could leave an edge object outside the union.
    return Clause.left(at) + QStringLiteral("Bounds (") + RoundTripDotText(MinX) + QStringLiteral(", ") +
           RoundTripDotText(MinY) + QStringLiteral(") (") + RoundTripDotText(MaxX) + QStringLiteral(", ") +
           RoundTripDotText(MaxY) + QLatin1Char(')');
}

// Takes the two corners out of "Bounds (x1, y1) (x2, y2)". When the pattern is not found the
// outputs are left untouched, so a caller may use them only after true.
bool ReadCoordSysBounds(const QString& Clause, double& X1, double& Y1, double& X2, double& Y2) {
    static const QRegularExpression re(
        QStringLiteral("Bounds\\s*\\(\\s*([^,]*),\\s*([^)]*)\\)\\s*\\(\\s*([^,]*),\\s*([^)]*)\\)"));
    const QRegularExpressionMatch m = re.match(Clause);
    if (!m.hasMatch())
        return false;
    X1 = MyStrToFloatOrZero(m.captured(1).trimmed());
    Y1 = MyStrToFloatOrZero(m.captured(2).trimmed());
    X2 = MyStrToFloatOrZero(m.captured(3).trimmed());
    Y2 = MyStrToFloatOrZero(m.captured(4).trimmed());
    return true;
}

// Two tables may differ in their bounds and still share a projection, so the rectangle is cut off
// before clauses are compared. The cut keeps the "B" of Bounds, hence a clause with bounds never
// equals the same clause without them. The comparison is by text, not by meaning.
QString ProjectionKey(const QString& Clause) {
    const int at = Clause.indexOf(QLatin1String("Bounds"));
    return at < 0 ? Clause : Clause.left(at + 1);
}

// ---------------------------------------------------------------------------------------------
// The wizard

namespace {

TBatchConfig MergeConfig() {
    TBatchConfig c;
    c.Tag = 300;
    c.FormName = QStringLiteral("MergeDlg");
    c.ClientHeight = 428;
    // The assignment yields a reference to c.Texts, so the lines below change the configuration's
    // own copy. Texts not set here keep the wording shared by the table wizards.
    TBatchTexts& t = c.Texts = TableWizardTexts();
    t.Caption = QStringLiteral("Объединить таблицы");
    t.FirstTitle = QStringLiteral("Выбор таблиц для слияния");
    t.RunTitle = QStringLiteral("Слияние таблиц");
    t.FolderRefusal = QStringLiteral("Укажите каталог с таблицами MapInfo для слияния");
    t.ListRefusal = QStringLiteral("Укажите файлы таблиц MapInfo для слияния");
    t.WaitText = QStringLiteral("Ждите, идет процесс слияния таблиц...");
    t.FilesPhrase = QStringLiteral("слияния файлов");
    t.FolderPhrase = QStringLiteral("слияния файлов каталога");
    t.OpenPhrase = QStringLiteral("слияния таблиц");
    t.EndText = QStringLiteral("Процесс слияния таблиц завершен.");
    return c;
}

// One name serves all temporary selections, so each must be closed before the next Select Into
// uses it; AppendTableRows sees to that.
const QString TempSel = QStringLiteral("~tempsel1");

} // namespace

TMergeDlg::TMergeDlg(QWidget* Parent) : TBatchWizard(MergeConfig(), Parent) {
    FilenameEdit = AddBrowseRow(QStringLiteral("Сохранить как"), QStringLiteral("FilenameEdit"),
                                QStringLiteral("FilenameEditButton"), QStringLiteral("Выбрать файл для сохранения"),
                                FilenameButton);
    CheckBoxWithSem = new QCheckBox(QStringLiteral("Объединять семантику"), PageFirst);
    CheckBoxWithSem->setObjectName(QStringLiteral("CheckBoxWithSem"));
    CheckBoxAddParent =
        new QCheckBox(QStringLiteral("Добавить колонку для указания исходной таблицы объекта"), PageFirst);
    CheckBoxAddParent->setObjectName(QStringLiteral("CheckBoxAddParent"));
    CheckBoxOpenDest = new QCheckBox(QStringLiteral("Открыть результирующую таблицу в новой Карте"), PageFirst);
    CheckBoxOpenDest->setObjectName(QStringLiteral("CheckBoxOpenDest"));
    // The boxes start checked, the same default that LoadOwnSettings uses for a missing key.
    for (QCheckBox* b : {CheckBoxWithSem, CheckBoxAddParent, CheckBoxOpenDest}) {
        b->setChecked(true);
        OwnBox()->addWidget(b);
    }
    connect(FilenameButton, &QPushButton::clicked, this, [this] {
        const QString file = UiServices().SaveFileName(this, QStringLiteral("Сохранить как"), FilenameEdit->text(),
                                                       QStringLiteral("Таблицы MapInfo (*.tab);;Все файлы (*.*)"));
        // An empty name means the dialog was cancelled and the old path stays. ".tab" is added
        // only when there is no suffix: "roads" becomes "roads.tab", but "roads.v2" is left as
        // typed.
        if (!file.isEmpty())
            FilenameEdit->setText(QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".tab") : file);
    });
    // Comes after all own controls exist, since the overridden settings methods use their pointers
    // without a test.
    FinishCreate();
}

TMergeDlg::~TMergeDlg() {
    // Settings are saved here, not left to the base destructor, where virtual calls would no
    // longer reach this class's overrides. Nothing may leave a destructor: an exception would end
    // the program, so a failed save is given up silently.
    try {
        SaveSettings();
    } catch (...) {
    }
}

// Looks only for emptiness; the content of the path is judged later by CheckOwnInputs and
// CheckResultPath.
bool TMergeDlg::OwnInputsFilled() const {
    return !FilenameEdit->text().isEmpty();
}

// CheckOwnInputs looks the entry up by the edit's object name, so the name in this table and the
// one passed to AddBrowseRow must stay the same.
const TFieldTable& MergeFields() {
    // The path goes into the GIS's statements as typed: a control character would end or spoil one.
    static const TFieldTable Table{
        QStringLiteral("MergeDlg"),
        {TFieldDecl{QStringLiteral("FilenameEdit"), QStringLiteral("TMergeDlg result file"),
                    QStringLiteral("Сохранить как"), TextSpec(4096, {}), {}}}};
    return Table;
}

void TMergeDlg::CheckOwnInputs() {
    // Said, as the frame's field refusals are: the field is filled, and Next would seem dead.
    if (const QString why = PathFieldRefusal(MergeFields().Field(FilenameEdit->objectName()), FilenameEdit->text(), true);
        !why.isEmpty()) {
        UiServices().MessageBox(this, why, windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        throw EBatchRefusal(why);
    }
}

// The key strings must match those in SaveOwnSettings; a key changed in one place only would bring
// the default back at every start.
void TMergeDlg::LoadOwnSettings(TIniFile& Ini, const QString& Section) {
    FilenameEdit->setText(Ini.ReadString(Section, QStringLiteral("FilenameEdit.Text"), QString()));
    CheckBoxWithSem->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxWithSem.Checked"), true));
    CheckBoxAddParent->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxAddParent.Checked"), true));
    CheckBoxOpenDest->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxOpenDest.Checked"), true));
}

void TMergeDlg::SaveOwnSettings(TIniFile& Ini, const QString& Section) {
    Ini.WriteString(Section, QStringLiteral("FilenameEdit.Text"), FilenameEdit->text());
    Ini.WriteBool(Section, QStringLiteral("CheckBoxWithSem.Checked"), CheckBoxWithSem->isChecked());
    Ini.WriteBool(Section, QStringLiteral("CheckBoxAddParent.Checked"), CheckBoxAddParent->isChecked());
    Ini.WriteBool(Section, QStringLiteral("CheckBoxOpenDest.Checked"), CheckBoxOpenDest->isChecked());
}

// A result from an earlier run may lie in the source folder. As an item it would make
// CheckResultPath refuse the whole merge.
QStringList TMergeDlg::ExcludedFiles() const {
    return {FilenameEdit->text()};
}

// Identifies an item across the two passes: ProcessTable stores the key in pass 1 and RunWorker
// looks it up when it builds the list for pass 2. Windows paths cannot contain "|", so path and
// table name do not run together.
QString TMergeDlg::ItemKey(const TBatchItem& Item) {
    return Item.Path + QLatin1Char('|') + Item.Table;
}

// Throws when the result must not be written to Path. The question about replacing a file comes
// last, so the user is not asked about a path that would be refused anyway.
void TMergeDlg::CheckResultPath(const QList<TBatchItem>& Items, const QString& Path) {
    // A source is never its own merge's result: the result would be written over the rows it is
    // read from.
    for (const TBatchItem& item : Items) {
        // An item that is an open table carries no path of its own, so the GIS is asked for the
        // table's file. An empty answer cannot clash with the result and is passed over.
        const QString file = item.IsFile() ? item.Path : MapInfoApp->Eval(QStringLiteral("TableInfo(%1,19)").arg(MBString(item.Table)));
        if (!file.isEmpty() && BatchPaths::Same(file, Path))
            throw EBatchRefusal(QStringLiteral("Результирующая таблица %1 является одной из исходных таблиц. "
                                               "Укажите другой файл для сохранения.")
                                    .arg(QDir::toNativeSeparators(Path)));
    }
    if (const QString open = TTableLease::OpenTableOfFile(Path); !open.isEmpty())
        throw EBatchRefusal(QStringLiteral("Файл %1 открыт как таблица %2. Закройте ее или укажите другой файл для "
                                           "сохранения.")
                                .arg(QDir::toNativeSeparators(Path), open));
    ConfirmReplace(Path, QStringLiteral("результатом слияния"));
}

void TMergeDlg::RunWorker(const QList<TBatchItem>& Items) {
    // Clears what an earlier run left. AfterWork reads FCreated even when this run stops early,
    // and a stale true would map a table this run did not make.
    FCreated = false;
    FStage.reset();
    StartLine();
    const QString path = FilenameEdit->text();
    try {
        // Checked before the first pass, so a bad path costs no reading of tables.
        CheckResultPath(Items, path);
    } catch (const std::exception&) {
        Log().AddLogLine(QStringLiteral("ОШИБКА: ") + FailureText(std::current_exception()));
        ++MutableCounters().Errors;
        return;
    }
    Log().AddLogLine(QStringLiteral("Проход №1: Определение проекции и структуры результирующей таблицы..."));
    FClause.clear();
    // The limits start inside out, so the first rectangle read replaces all four. Bounds (0, 0)
    // (10, 10) and (5, -5) (20, 8) end as (0, -5) (20, 10).
    FMinX = FMinY = 1.7E308;
    FMaxX = FMaxY = -1.7E308;
    FColumns = TColumnList();
    FRefused.clear();
    FPass = 1;
    // A stop in pass 1 needs no cleaning up: no table or temporary folder exists yet.
    if (!RunPass(Items, [this](const TBatchItem& Item) { ProcessItem(Item); }))
        return;

    // The box is read again while rows are appended, so its state must not change during the run:
    // the inserts name the parent column, which exists only if it was declared here.
    const bool addParent = CheckBoxAddParent->isChecked();
    const QString coordSys = SetCoordSysBounds(FClause, FMinX, FMinY, FMaxX, FMaxY);
    Log().AddLogLine(QStringLiteral("Результаты прохода №1:"));
    Log().AddLogLine(QStringLiteral("- проекция результирующей таблицы: ") + coordSys);
    Log().AddLogLine(QStringLiteral("- структура результирующей таблицы ") + FColumns.BuildColumnClause(addParent));
    Log().AddLogLine(QStringLiteral("Создание результирующей таблицы ") + path + QStringLiteral(" ..."));
    bool staged = false;
    try {
        const QString fileName = QFileInfo(path).fileName();
        // The table name is the file name up to its first point: "roads.v2.tab" gives "roads".
        // Without a point indexOf returns -1, and left(-1) keeps the whole name.
        FDestTable = MakeTableIdentifier(fileName.left(fileName.indexOf(QLatin1Char('.'))));
        // The result is built apart and written to its file whole, once every table is in it.
        FStage = std::make_unique<QTemporaryDir>();
        if (!FStage->isValid())
            throw EBatchRefusal(QStringLiteral("Не удается создать временный каталог для результирующей таблицы"));
        MapInfoApp->Do(QStringLiteral("Create Table ") + MBString(FDestTable) + QLatin1Char(' ') +
                       FColumns.BuildColumnClause(addParent) + QStringLiteral(" File ") +
                       MBString(FStage->filePath(fileName)) + QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\""));
        // Set as soon as the table exists, so that a failure in the next steps closes it, while a
        // failed Create Table leads to no Close.
        staged = true;
        // TableInfo(0, ...) describes the table opened last, so this must follow the creation
        // directly. The GIS may have given the table a name other than the one requested, and
        // later statements need the real one.
        FDestTable = MapInfoApp->Eval(QStringLiteral("TableInfo(0,1)"));
        MapInfoApp->Do(QStringLiteral("Create Map For ") + MBName(FDestTable) +
                       (coordSys.isEmpty() ? QString() : QLatin1Char(' ') + coordSys));
        Log().AppendToLastLogLine(QStringLiteral(" OK"));
    } catch (const std::exception&) {
        Log().AddLogLine(QStringLiteral("ОШИБКА: ") + FailureText(std::current_exception()));
        ++MutableCounters().Errors;
        if (staged) {
            try {
                MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(FDestTable));
            } catch (...) {
            }
        }
        // The folder is removed only after the table in it is closed, as Windows does not delete
        // files that are in use.
        FStage.reset();
        return;
    }

    Log().AddLogLine(QStringLiteral("Проход №2: Слияние исходных таблиц в результирующую..."));
    Gauge->setValue(0);
    // Pass 2 counts its own successes, but the errors of pass 1 stay. If pass 1 left one error,
    // errorsBefore is 1, and the result is still written as long as pass 2 adds none.
    MutableCounters().Successes = 0;
    const int errorsBefore = MutableCounters().Errors;
    // A table refused for its projection is not merged.
    QList<TBatchItem> pass2;
    // Only a difference in projection drops a table here. One that failed in pass 1 for another
    // reason is tried again, and a second failure then prevents the result.
    for (const TBatchItem& item : Items)
        if (!FRefused.contains(ItemKey(item)))
            pass2.push_back(item);
    Gauge->setMaximum(int(pass2.size()));
    FPass = 2;
    const bool done = RunPass(pass2, [this](const TBatchItem& Item) { ProcessItem(Item); });
    // All or nothing: a table refused or failed in pass 2, or a cancel, leaves the file as it was.
    if (done && MutableCounters().Errors == errorsBefore) {
        Log().AddLogLine(QStringLiteral("Запись результирующей таблицы ") + path + QStringLiteral(" ..."));
        try {
            WriteResult(path);
            // Set only after WriteResult has returned, as AfterWork takes it to mean that
            // FDestTable names the finished, open result.
            FCreated = true;
            Log().AppendToLastLogLine(QStringLiteral(" OK"));
        } catch (const std::exception&) {
            Log().AddLogLine(QStringLiteral("ОШИБКА: ") + FailureText(std::current_exception()));
            ++MutableCounters().Errors;
            // Without a result file no table counts as merged, however many were appended to the
            // temporary one.
            MutableCounters().Successes = 0;
        }
    } else {
        Log().AddLogLine(QStringLiteral("Результирующая таблица ") + path +
                         QStringLiteral(" не записана: объединение прервано."));
        MutableCounters().Successes = 0;
    }
    if (!FCreated) {
        try {
            // WriteResult may have failed after it closed the temporary table, so the table is not
            // taken to be open. An error while closing is swallowed, as the real cause is already
            // in the log.
            if (IsTableOpen(FDestTable))
                MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(FDestTable));
        } catch (...) {
        }
    }
    // Comes after both ways of closing the temporary table, by WriteResult or just above; the
    // folder goes with its files.
    FStage.reset();
    if (done || Mode() == 1)
        Summary();
}

// Saves the temporary table as the user's file and opens that file in its place. If a step fails,
// FDestTable still holds the temporary name, which RunWorker uses to close what is left open.
void TMergeDlg::WriteResult(const QString& Path) {
    const QString staged = FDestTable;
    MakeFolderFor(Path);
    MapInfoApp->Do(QStringLiteral("Commit Table ") + MBName(staged) + QStringLiteral(" As ") + MBString(Path) +
                   QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\""));
    // The commit writes a copy and leaves the temporary table open. It is closed before the result
    // is opened, which also keeps the two from competing for one table name.
    MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(staged));
    MapInfoApp->Do(QStringLiteral("Open Table ") + MBString(Path));
    FDestTable = MapInfoApp->Eval(QStringLiteral("TableInfo(0,1)"));
}

void TMergeDlg::ProcessTable(const QString& Table, const TBatchItem& Item) {
    if (FPass == 1) {
        try {
            CollectTableLayout(Table);
        } catch (const EBatchRefusal& e) {
            // Of all refusals only the projection one excludes the item from pass 2. It is
            // recognised by its text, so CollectTableLayout must throw that very constant. The
            // exception is passed on in every case.
            if (e.Message() == ProjectionDiffers)
                FRefused.insert(ItemKey(Item));
            throw;
        }
        return;
    }
    // The parent value is the full path for a file and the table name for an open table.
    AppendTableRows(Table, FDestTable, Item.IsFile() ? Item.Path : Item.Table);
}

// Adds one table to the shared projection, bounds and columns. The projection is compared first,
// so a table refused for it leaves no trace in the bounds or the structure.
void TMergeDlg::CollectTableLayout(const QString& T) {
    const QString t = MBName(T);
    const QString clause = MapInfoApp->Eval(QStringLiteral("TableInfo(%1, 29)").arg(t));
    if (clause.isEmpty()) {
        Log().AppendToLastLogLine(QStringLiteral(" (таблица не содержит графических объектов)"));
    } else {
        // The first table with map objects sets the projection for all the others. Tables without
        // them have an empty clause, take no part in the comparison and can be merged with any
        // projection.
        if (FClause.isEmpty())
            FClause = clause;
        else if (ProjectionKey(FClause) != ProjectionKey(clause))
            throw EBatchRefusal(ProjectionDiffers);
        double x1, y1, x2, y2;
        if (ReadCoordSysBounds(clause, x1, y1, x2, y2)) {
            FMinX = std::min(FMinX, x1);
            FMinY = std::min(FMinY, y1);
            FMaxX = std::max(FMaxX, x2);
            FMaxY = std::max(FMaxY, y2);
        }
    }
    if (!CheckBoxWithSem->isChecked())
        return;
    const int n = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("TableInfo(%1,4)").arg(t)));
    for (int i = 1; i <= n; ++i) {
        // The start of a ColumnInfo call, completed below with the attribute wanted: 1 for the
        // name, 3 for the type, 4 for the width and 5 for the decimals.
        const QString col = QStringLiteral("ColumnInfo(%1,COL%2,").arg(t).arg(i);
        TColumn c;
        c.Name = MapInfoApp->Eval(col + QStringLiteral("1)"));
        // The result names its source itself.
        if (CheckBoxAddParent->isChecked() && c.Name.compare(ParentColumn, Qt::CaseInsensitive) == 0)
            continue;
        const int code = StrToIntStrict(MapInfoApp->Eval(col + QStringLiteral("3)")));
        c.TypeName = MergeTypeWord(code);
        if (c.TypeName.isEmpty() || !IsMBName(c.Name)) {
            Log().AppendToLastLogLine(QStringLiteral(" (колонка %1 пропущена: тип не поддерживается)").arg(c.Name));
            continue;
        }
        if (c.TypeName == QLatin1String("Char") || c.TypeName == QLatin1String("Decimal"))
            c.Width = StrToIntStrict(MapInfoApp->Eval(col + QStringLiteral("4)")));
        if (c.TypeName == QLatin1String("Decimal"))
            c.Decimals = StrToIntStrict(MapInfoApp->Eval(col + QStringLiteral("5)")));
        // The answer is not needed: a column left out for its type is dealt with value by value in
        // pass 2.
        FColumns.Add(c);
    }
}

// Copies one table's rows in up to two steps, first those with an object, then those without,
// because Obj can be listed only for the first kind. All checks come before the first insert, so a
// table with an unfit value adds no rows.
void TMergeDlg::AppendTableRows(const QString& Source, const QString& Dest, const QString& Parent) {
    const QString src = MBName(Source);
    const QString dest = MBName(Dest);
    const bool withSem = CheckBoxWithSem->isChecked();
    const bool withParent = CheckBoxAddParent->isChecked();
    // The source's columns that the result has, spelled as the result spells them.
    QStringList cols;
    if (withSem) {
        const int n = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("TableInfo(%1,4)").arg(src)));
        for (int i = 1; i <= n; ++i) {
            const QString name = MapInfoApp->Eval(QStringLiteral("ColumnInfo(%1,\"COL%2\",1)").arg(src).arg(i));
            if (withParent && name.compare(ParentColumn, Qt::CaseInsensitive) == 0)
                continue;
            if (const TColumn* c = FColumns.FindColumn(name))
                cols << MBName(c->Name);
        }
    }
    // Inserts the rows now in TempSel. Targets and values are built side by side and must keep the
    // same order, as the GIS pairs them by position. With no targets or no rows there is no
    // statement to run.
    const auto insert = [&](bool WithObj) {
        QStringList targets, values;
        if (WithObj) {
            targets << QStringLiteral("Obj");
            values << QStringLiteral("Obj");
        }
        targets << cols;
        values << cols;
        if (withParent) {
            targets << ParentColumn;
            values << MBString(Parent);
        }
        if (targets.isEmpty() || CountTableRecords(TempSel) == 0)
            return;
        MapInfoApp->Do(QStringLiteral("Insert Into ") + dest + QStringLiteral(" (") + targets.join(QStringLiteral(", ")) +
                       QStringLiteral(") Select ") + values.join(QStringLiteral(", ")) + QStringLiteral(" From ") +
                       TempSel);
    };
    const auto closeTemp = [] {
        if (IsTableOpen(TempSel))
            MapInfoApp->Do(QStringLiteral("Close Table ") + TempSel);
    };
    // Without the attributes no source values are copied, so there is nothing to check.
    if (withSem)
        CheckTableValues(Source);
    if (withParent) {
        // Must agree with the Char(254) that BuildColumnClause declares for this column. A path
        // longer than that or with a character outside the code page refuses the table.
        const TColumn parentColumn{ParentColumn, QStringLiteral("Char"), 254, 0};
        if (const QString fault = TargetColumnFault(parentColumn, QStringLiteral("Char"), Parent); !fault.isEmpty())
            throw EBatchRefusal(QStringLiteral("Таблица %1, колонка %2: значение \"%3\" — %4. Объединение не выполнено.")
                                    .arg(Source, ParentColumn, Parent, fault));
    }
    const QString clause = MapInfoApp->Eval(QStringLiteral("TableInfo(%1, 29)").arg(src));
    try {
        if (!clause.isEmpty()) {
            MapInfoApp->Do(QStringLiteral("Select * From ") + src + QStringLiteral(" Where Obj Into ") + TempSel +
                           QStringLiteral(" NoSelect"));
            insert(true);
            closeTemp();
        }
        // Rows without objects carry only attributes.
        if (withSem) {
            // A table that cannot hold objects has no Obj column to test, so all its rows are
            // taken without a condition.
            MapInfoApp->Do(QStringLiteral("Select * From ") + src +
                           (clause.isEmpty() ? QString() : QStringLiteral(" Where Not Obj")) + QStringLiteral(" Into ") +
                           TempSel + QStringLiteral(" NoSelect"));
            if (!cols.isEmpty() || withParent)
                insert(false);
            closeTemp();
        }
    } catch (...) {
        // The temporary selection is closed so that its name is free for later use. An error in
        // closing is dropped, and the bare throw then passes on the first one.
        try {
            closeTemp();
        } catch (...) {
        }
        throw;
    }
}

// Reads the table row by row and throws at the first value that the result's column cannot hold,
// naming column, record and value. Each value is a separate request to the GIS, so the columns to
// look at are chosen once, before the loop.
void TMergeDlg::CheckTableValues(const QString& Source) {
    const QString src = MBName(Source);
    struct TCheck {
        QString Name;
        QString SourceType;
        // Points into FColumns, which is not changed during pass 2.
        const TColumn* Target;
    };
    QList<TCheck> checks;
    const int n = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("TableInfo(%1,4)").arg(src)));
    for (int i = 1; i <= n; ++i) {
        const QString col = QStringLiteral("ColumnInfo(%1,COL%2,").arg(src).arg(i);
        const QString name = MapInfoApp->Eval(col + QStringLiteral("1)"));
        if (CheckBoxAddParent->isChecked() && name.compare(ParentColumn, Qt::CaseInsensitive) == 0)
            continue;
        const TColumn* target = FColumns.FindColumn(name);
        if (!target)
            continue;
        const QString type = MergeTypeWord(StrToIntStrict(MapInfoApp->Eval(col + QStringLiteral("3)"))));
        // Same non-text types fit by the result's structure; texts are checked for the code page.
        if (type == target->TypeName && type != QLatin1String("Char"))
            continue;
        checks.push_back({name, type, target});
    }
    // When every column fits by its type, the walk over the rows is saved altogether.
    if (checks.isEmpty())
        return;
    // Moves the table's own row cursor, on which the expressions "table.column" and "table.RowID"
    // below depend.
    MapInfoApp->Do(QStringLiteral("Fetch First From ") + src);
    while (MapInfoApp->Eval(QStringLiteral("EOT(%1)").arg(src)) != QLatin1String("T")) {
        for (const TCheck& c : checks) {
            const QString value = MapInfoApp->Eval(src + QLatin1Char('.') + MBName(c.Name));
            const QString fault = TargetColumnFault(*c.Target, c.SourceType, value);
            if (!fault.isEmpty())
                throw EBatchRefusal(
                    QStringLiteral("Таблица %1, колонка %2, запись %3: значение \"%4\" — %5. Объединение не выполнено.")
                        .arg(Source, c.Name, MapInfoApp->Eval(src + QStringLiteral(".RowID")), value, fault));
        }
        MapInfoApp->Do(QStringLiteral("Fetch Next From ") + src);
    }
}

void TMergeDlg::AfterWork() {
    // FCreated is tested because after a failed run FDestTable may name a table that is already
    // closed.
    if (CheckBoxOpenDest->isChecked() && FCreated)
        MapInfoApp->Do(QStringLiteral("Map From ") + MBName(FDestTable));
}
