#include "MergeDlg.h"

#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "gislink/FailureText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "widgets/UiServices.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------
// Structure and bounds

QString TColumn::TypeClause() const {
    if (TypeName == QLatin1String("Char"))
        return QStringLiteral("Char(%1)").arg(Width);
    if (TypeName == QLatin1String("Decimal"))
        return QStringLiteral("Decimal(%1,%2)").arg(Width).arg(Decimals);
    return TypeName;
}

const TColumn* TColumnList::FindColumn(const QString& Name) const {
    for (const TColumn& c : FColumns)
        if (c.Name.compare(Name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

TColumnList::TAddResult TColumnList::Add(const TColumn& Column) {
    for (TColumn& c : FColumns) {
        if (c.Name.compare(Column.Name, Qt::CaseInsensitive) != 0)
            continue;
        if (c.TypeName != Column.TypeName)
            return TAddResult::LeftOut;
        c.Width = std::max(c.Width, Column.Width);
        c.Decimals = std::max(c.Decimals, Column.Decimals);
        return TAddResult::Widened;
    }
    FColumns.push_back(Column);
    return TAddResult::Added;
}

QString TColumnList::BuildColumnClause(bool AddParent) const {
    QStringList parts;
    for (const TColumn& c : FColumns)
        parts << c.Name + QLatin1Char(' ') + c.TypeClause();
    if (AddParent)
        parts << ParentColumn + QStringLiteral(" Char(254)");
    if (parts.isEmpty())
        parts << QStringLiteral("Field1 Integer");
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString MergeTypeWord(int Code) {
    return ColumnTypeWord(Code);
}

QString SetCoordSysBounds(const QString& Clause, double MinX, double MinY, double MaxX, double MaxY) {
    const int at = Clause.indexOf(QLatin1String("Bounds"));
    if (at < 0)
        return Clause;
    return Clause.left(at) + QStringLiteral("Bounds (") + FloatToDotStr(MinX) + QStringLiteral(", ") +
           FloatToDotStr(MinY) + QStringLiteral(") (") + FloatToDotStr(MaxX) + QStringLiteral(", ") +
           FloatToDotStr(MaxY) + QLatin1Char(')');
}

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
    for (QCheckBox* b : {CheckBoxWithSem, CheckBoxAddParent, CheckBoxOpenDest}) {
        b->setChecked(true);
        OwnBox()->addWidget(b);
    }
    connect(FilenameButton, &QPushButton::clicked, this, [this] {
        const QString file = UiServices().SaveFileName(this, QStringLiteral("Сохранить как"), FilenameEdit->text(),
                                                       QStringLiteral("Таблицы MapInfo (*.tab);;Все файлы (*.*)"));
        if (!file.isEmpty())
            FilenameEdit->setText(QFileInfo(file).suffix().isEmpty() ? file + QStringLiteral(".tab") : file);
    });
    FinishCreate();
}

TMergeDlg::~TMergeDlg() {
    try {
        SaveSettings();
    } catch (...) {
    }
}

bool TMergeDlg::OwnInputsFilled() const {
    return !FilenameEdit->text().isEmpty();
}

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

QStringList TMergeDlg::ExcludedFiles() const {
    return {FilenameEdit->text()};
}

QString TMergeDlg::ItemKey(const TBatchItem& Item) {
    return Item.Path + QLatin1Char('|') + Item.Table;
}

void TMergeDlg::RunWorker(const QList<TBatchItem>& Items) {
    FCreated = false;
    StartLine();
    Log().AddLogLine(QStringLiteral("Проход №1: Определение проекции и структуры результирующей таблицы..."));
    FClause.clear();
    FMinX = FMinY = 1.7E308;
    FMaxX = FMaxY = -1.7E308;
    FColumns = TColumnList();
    FRefused.clear();
    FPass = 1;
    if (!RunPass(Items, [this](const TBatchItem& Item) { ProcessItem(Item); }))
        return;

    const bool addParent = CheckBoxAddParent->isChecked();
    const QString path = FilenameEdit->text();
    const QString coordSys = SetCoordSysBounds(FClause, FMinX, FMinY, FMaxX, FMaxY);
    Log().AddLogLine(QStringLiteral("Результаты прохода №1:"));
    Log().AddLogLine(QStringLiteral("- проекция результирующей таблицы: ") + coordSys);
    Log().AddLogLine(QStringLiteral("- структура результирующей таблицы ") + FColumns.BuildColumnClause(addParent));
    Log().AddLogLine(QStringLiteral("Создание результирующей таблицы ") + path + QStringLiteral(" ..."));
    try {
        const QString fileName = QFileInfo(path).fileName();
        FDestTable = MakeTableIdentifier(fileName.left(fileName.indexOf(QLatin1Char('.'))));
        MakeFolderFor(path);
        MapInfoApp->Do(QStringLiteral("Create Table ") + MBString(FDestTable) + QLatin1Char(' ') +
                       FColumns.BuildColumnClause(addParent) + QStringLiteral(" File ") + MBString(path) +
                       QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\""));
        FCreated = true;
        MapInfoApp->Do(QStringLiteral("Create Map For ") + MBString(FDestTable) +
                       (coordSys.isEmpty() ? QString() : QLatin1Char(' ') + coordSys));
        FDestTable = MapInfoApp->Eval(QStringLiteral("TableInfo(0,1)"));
        Log().AppendToLastLogLine(QStringLiteral(" OK"));
    } catch (const std::exception&) {
        Log().AddLogLine(QStringLiteral("ОШИБКА: ") + FailureText(std::current_exception()));
        ++MutableCounters().Errors;
        if (FCreated) {
            // Half a result is not left open in the GIS.
            try {
                MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(FDestTable));
            } catch (...) {
            }
            FCreated = false;
        }
        return;
    }

    Log().AddLogLine(QStringLiteral("Проход №2: Слияние исходных таблиц в результирующую..."));
    Gauge->setValue(0);
    MutableCounters().Successes = 0;
    // A table refused for its projection is not merged.
    QList<TBatchItem> pass2;
    for (const TBatchItem& item : Items)
        if (!FRefused.contains(ItemKey(item)))
            pass2.push_back(item);
    Gauge->setMaximum(int(pass2.size()));
    FPass = 2;
    const bool done = RunPass(pass2, [this](const TBatchItem& Item) { ProcessItem(Item); });
    if (done || Mode() == 1)
        Summary();
}

void TMergeDlg::ProcessTable(const QString& Table, const TBatchItem& Item) {
    if (FPass == 1) {
        try {
            CollectTableLayout(Table);
        } catch (const EBatchRefusal& e) {
            if (e.Message() == ProjectionDiffers)
                FRefused.insert(ItemKey(Item));
            throw;
        }
        return;
    }
    AppendTableRows(Table, FDestTable, Item.IsFile() ? Item.Path : Item.Table);
}

void TMergeDlg::CollectTableLayout(const QString& T) {
    const QString t = MBName(T);
    const QString clause = MapInfoApp->Eval(QStringLiteral("TableInfo(%1, 29)").arg(t));
    if (clause.isEmpty()) {
        Log().AppendToLastLogLine(QStringLiteral(" (таблица не содержит графических объектов)"));
    } else {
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
        FColumns.Add(c);
    }
}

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
            MapInfoApp->Do(QStringLiteral("Select * From ") + src +
                           (clause.isEmpty() ? QString() : QStringLiteral(" Where Not Obj")) + QStringLiteral(" Into ") +
                           TempSel + QStringLiteral(" NoSelect"));
            if (!cols.isEmpty() || withParent)
                insert(false);
            closeTemp();
        }
    } catch (...) {
        try {
            closeTemp();
        } catch (...) {
        }
        throw;
    }
    MapInfoApp->Do(QStringLiteral("Commit Table ") + dest);
}

void TMergeDlg::AfterWork() {
    if (CheckBoxOpenDest->isChecked() && FCreated)
        MapInfoApp->Do(QStringLiteral("Map From ") + MBName(FDestTable));
}
