#include "Undo.h"

#include "ObjectWriter.h"
#include "CoordsServices.h"
#include "core/Errors.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "platform/gis/GisDeferred.h"

#include <QAction>
#include <QHash>
#include <QRegularExpression>
#include <limits>
#include <optional>

namespace {

const QString TempName = QStringLiteral("Temp");
const QString StyleSourceName = QStringLiteral("TempA");

enum class TUndoAction { None, RestoreFirst, RestoreBoth, CutBack, ExplodeBack, DeleteCreated, ParallelMove };

TUndoAction ActionOf(int32_t AState) {
    switch (AState) {
    case 22:
    case 43:
    case 262:
    case 282:
    case 322:
    case NodeEditUndoState:
        return TUndoAction::RestoreFirst;
    case 33:
    case 53:
    case 64:
        return TUndoAction::RestoreBoth;
    case 75:
        return TUndoAction::CutBack;
    case 82:
        return TUndoAction::ExplodeBack;
    case 122:
    case 132:
    case 142:
    case 171:
    case 181:
    case 212:
    case 222:
    case 232:
    case 242:
    case 252:
    case 362:
    case 372:
        return TUndoAction::DeleteCreated;
    case 202:
        return TUndoAction::ParallelMove;
    default:
        return TUndoAction::None;
    }
}

QString Num(int64_t N) {
    return QString::number(N);
}

// Points the query table AQuery at exactly one row of ATable, hidden from the user unless the
// table is the cosmetic layer.
void SelectRowInto(const QString& ATable, int32_t ARow, const QString& AQuery) {
    MapInfoApp->Do(QStringLiteral("Select * From ") + MBName(ATable) + QStringLiteral(" Where RowID = ") +
                   Num(ARow) + QStringLiteral(" Into ") + AQuery + QStringLiteral(" Noselect"));
    HideQueryTable(AQuery, ATable);
}

// A value that may stand bare in a statement: a number as the GIS writes it.
bool IsBareNumber(const QString& AValue) {
    static const QRegularExpression Number(QStringLiteral("^[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?$"));
    return Number.match(AValue).hasMatch();
}

// A number as the GIS answers it in the local format: group blanks dropped, a decimal comma
// made a point.
QString NumberLiteral(const QString& AValue) {
    QString Text = AValue;
    Text.remove(QLatin1Char(' '));
    Text.remove(QChar(0x00A0));
    Text.remove(QChar(0x202F));
    if (!Text.contains(QLatin1Char('.')) && Text.count(QLatin1Char(',')) == 1)
        Text.replace(QLatin1Char(','), QLatin1Char('.'));
    return Text;
}

// A date as the GIS answers it: digits and the separators of a date format.
bool IsDateText(const QString& AValue) {
    static const QRegularExpression Date(QStringLiteral("^\\d+([./-]\\d+){0,2}$"));
    return Date.match(AValue).hasMatch();
}

// The saved form of one value by its column's type code; nothing when there is nothing to write.
std::optional<TUndoField> FieldOf(const QString& AName, const QString& AType, const QString& AValue) {
    const QString Value = AValue.trimmed();
    if (AType == QLatin1String("1"))
        return TUndoField{AName, MBString(AValue)};
    // A new row has no value in such a column either.
    if (Value.isEmpty())
        return std::nullopt;
    if (AType == QLatin1String("5"))
        return IsDateText(Value) ? TUndoField{AName, MBString(Value)} : TUndoField{AName, AValue, false};
    if (AType == QLatin1String("6")) {
        // "T" or "F" bare would name a column: the literal is quoted.
        const QString Upper = Value.toUpper();
        if (Upper == QLatin1String("T") || Upper == QLatin1String("TRUE"))
            return TUndoField{AName, MBString(QStringLiteral("T"))};
        if (Upper == QLatin1String("F") || Upper == QLatin1String("FALSE"))
            return TUndoField{AName, MBString(QStringLiteral("F"))};
        return TUndoField{AName, AValue, false};
    }
    const QString Number = NumberLiteral(Value);
    return IsBareNumber(Number) ? TUndoField{AName, Number} : TUndoField{AName, AValue, false};
}

void WriteAttributes(const QVector<TUndoField>& AFields, int32_t ARowID, const QString& ATable) {
    if (ARowID < 1)
        return;
    QStringList Assignments;
    for (const TUndoField& Field : AFields)
        if (Field.Writable && HasTableColumn(ATable, Field.Name))
            Assignments << MBName(Field.Name) + QLatin1Char('=') + Field.Value;
    if (Assignments.isEmpty())
        return;
    MapInfoApp->Do(QStringLiteral("Update ") + MBName(ATable) + QStringLiteral(" Set ") +
                   Assignments.join(QLatin1Char(',')) + QStringLiteral(" Where RowID = ") + Num(ARowID));
}

QString FirstUnwritable(const QVector<TUndoField>& AFields, const QString& ATable) {
    for (const TUndoField& Field : AFields)
        if (!Field.Writable && HasTableColumn(ATable, Field.Name))
            return Field.Name;
    return {};
}

} // namespace

TUndo::TUndo(TOperationRunner& ARunner, TUndoContext AContext)
    : FRunner(ARunner), FContext(std::move(AContext)) {}

QString TUndo::HintOf(int32_t AState) {
    switch (AState) {
    case 22:
        return QStringLiteral("Отменить продление линейного объекта");
    case 33:
        return QStringLiteral("Отменить продление линейных\r\nобъектов  до их пересечения");
    case 43:
        return QStringLiteral("Отменить присоединение линейного\r\nобъекта  к другому     объекту  ");
    case 53:
        return QStringLiteral("Отменить присоединение с рассечением");
    case 64:
        return QStringLiteral("Отменить рассечение объектов\r\nв точках   их    пересечения");
    case 75:
        return QStringLiteral("Отменить разрезание объекта другим объектом");
    case 82:
        return QStringLiteral("Отменить раскомбинирование сложного объекта");
    case 122:
        return QStringLiteral("Отменить создание поворачиваемого прямоугольника");
    case 132:
        return QStringLiteral("Отменить создание ортогональной области");
    case 142:
        return QStringLiteral("Отменить построение линии");
    case 171:
        return QStringLiteral("Отменить построение линейной засечки");
    case 181:
        return QStringLiteral("Отменить построение угловой засечки");
    case 202:
        return QStringLiteral("Отменить параллельное перемещение сторон");
    case 212:
        return QStringLiteral("Отменить создание области");
    case 222:
        return QStringLiteral("Отменить создание точки по координатам");
    case 232:
        return QStringLiteral("Отменить создание линии по координатам");
    case 242:
        return QStringLiteral("Отменить создание полилинии по координатам");
    case 252:
        return QStringLiteral("Отменить создание области по координатам");
    case 262:
        return QStringLiteral("Отменить поворот объекта");
    case 282:
        return QStringLiteral("Отменить исправление геометрии");
    case 322:
        return QStringLiteral("Отменить изменение обхода объекта");
    case 362:
        return QStringLiteral("Отменить создание пикетов");
    case 372:
        return QStringLiteral("Отменить создание объектов по кадастровым выпискам");
    case NodeEditUndoState:
        return NodeEditUndoHint;
    default:
        return {};
    }
}

void TUndo::Register(int32_t AState, const QString& ATable, const QVector<int32_t>& ARows,
                     const QString& AHint) {
    FEntry = FRunner.FOperation.SnapshotAt(AState);
    FRunner.FLastOperation = FEntry.SnapshotAt(AState);
    FTable = ATable;
    FRows = ARows;
    FCreatedTable.clear();
    FCreatedRows.clear();
    // A cut or explode saved the attributes just before it; a later one that fails to register
    // must not change what this entry writes back.
    FFields = AState == 75 || AState == 82 ? UndoFields : QVector<TUndoField>();
    FPresent = true;
    FRun = FRunner.FRun;
    FHint = AHint.isEmpty() ? HintOf(AState) : AHint;
    if (QAction* Action = FContext.ActionUndo) {
        Action->setEnabled(true);
        Action->setData(1);
    }
    ShowHint();
}

void TUndo::RegisterNodeEdit(const QString& ATable, const TSelectedObject& AObject,
                             const QVector<TMyPoints>& ABefore) {
    TOperation Before;
    Before.Kind1 = AObject.Kind;
    Before.Rings1 = ABefore;
    Before.TableName = ATable;
    FEntry = Before.SnapshotAt(NodeEditUndoState);
    FRunner.FLastOperation = FEntry.SnapshotAt(NodeEditUndoState);
    FTable = ATable;
    FRows = {AObject.RowID};
    FCreatedTable.clear();
    FCreatedRows.clear();
    FFields.clear();
    FPresent = true;
    // No run counts up to this: the running operation, if any, did not register the entry.
    FRun = std::numeric_limits<uint64_t>::max();
    FHint = NodeEditUndoHint;
    if (QAction* Action = FContext.ActionUndo) {
        Action->setEnabled(true);
        Action->setData(1);
    }
    ShowHint();
}

void TUndo::ShowHint() {
    QAction* Action = FContext.ActionUndo;
    if (!Action || !FPresent)
        return;
    Action->setToolTip(OperationRuns(FRunner.FState) && !OfRunningOperation() ? EndOperationHint + FHint : FHint);
}

void TUndo::AddCreatedRows(const QString& ATable, const QVector<int32_t>& ARows) {
    if (!FPresent)
        return;
    FCreatedTable = ATable;
    FCreatedRows += ARows;
}

void TUndo::Clear() {
    FPresent = false;
    FTable.clear();
    FRows.clear();
    FCreatedTable.clear();
    FCreatedRows.clear();
    FFields.clear();
    FHint.clear();
    if (QAction* Action = FContext.ActionUndo) {
        Action->setEnabled(false);
        Action->setData(0);
        Action->setToolTip(QString());
    }
}

bool TUndo::Present() const {
    return FPresent;
}

void TUndo::ShowCritical(const QString& AText) {
    ICoordsForm* Form = FContext.CoordsForm ? FContext.CoordsForm : FRunner.Context().CoordsForm;
    if (!Form)
        return;
    Form->ClearCritical();
    Form->AddCritical(AText);
}

void TUndo::DeleteRows(const QString& ATable, const QVector<int32_t>& ARows) {
    // Many rows go without waiting for each; a refusal is raised here all the same.
    TGisDeferred Deferred(*MapInfoApp);
    for (int32_t Row : ARows)
        MapInfoApp->Do(QStringLiteral("Delete From ") + MBName(ATable) + QStringLiteral(" Where RowID = ") +
                       Num(Row));
    Deferred.Done();
}

bool TUndo::RestoreObject(int32_t AIndex) {
    const qsizetype Slot = AIndex - 1;
    if (Slot < 0 || Slot > 1 || Slot >= FRows.size())
        return false;
    SelectRowInto(FTable, FRows[Slot], TempName);
    if (!BuildObjectWithRowStyle(Slot == 0 ? FEntry.Kind1 : FEntry.Kind2,
                                 Slot == 0 ? FEntry.Rings1 : FEntry.Rings2, TempName, 1))
        return false;
    MBApp->SendVerb(MBVerb::UpdateObject);
    return true;
}

// The object a cut or an explode replaced, inserted anew with the style of the first piece and
// the attributes it had; then the pieces go.
bool TUndo::ReCreateFirst() {
    if (FCreatedRows.isEmpty() || FEntry.Kind1 == KindPoint)
        return false;
    const QString PiecesTable = FCreatedTable.isEmpty() ? FTable : FCreatedTable;
    SelectRowInto(PiecesTable, FCreatedRows.first(), StyleSourceName);
    if (!BuildObjectWithRowStyle(FEntry.Kind1, FEntry.Rings1, StyleSourceName, 1))
        return false;
    MBVars->SetGlobal(MBGlobal::CurrentTable, FTable);
    MBApp->SendVerb(MBVerb::InsertObject);
    const int32_t Row = StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo));
    WriteAttributes(FFields, Row, FTable);
    UndoFields.clear();
    DeleteRows(PiecesTable, FCreatedRows);
    return true;
}

void TUndo::Execute() {
    if (!FPresent)
        return;
    bool Done = false;
    switch (ActionOf(FEntry.State)) {
    case TUndoAction::None:
        throw ETerravox(UndoImpossibleMessage);
    case TUndoAction::RestoreFirst:
        Done = RestoreObject(1);
        break;
    case TUndoAction::RestoreBoth:
        // Each restore writes the saved nodes again, so a retry after a failure is harmless.
        Done = RestoreObject(1);
        Done = RestoreObject(2) && Done;
        break;
    case TUndoAction::CutBack:
    case TUndoAction::ExplodeBack:
        // Checked before anything is written back: the entry stays whole.
        if (const QString Column = UnwritableColumn(); !Column.isEmpty()) {
            ShowCritical(UndoValueLostMessage.arg(Column));
            return;
        }
        Done = (ActionOf(FEntry.State) == TUndoAction::ExplodeBack || RestoreObject(2)) && ReCreateFirst();
        break;
    case TUndoAction::DeleteCreated:
        DeleteRows(FTable, FRows);
        // A preview taken away is no longer the running step's to update or delete.
        if (FTable == PreviewTableName)
            for (int32_t Row : FRows)
                FRunner.FPreviewRows.removeAll(Row);
        Done = true;
        break;
    case TUndoAction::ParallelMove:
        // The moved object first: the copies go only when it is back.
        Done = FEntry.CopyToLayer || RestoreObject(1);
        if (Done)
            DeleteRows(FCreatedTable.isEmpty() ? FTable : FCreatedTable, FCreatedRows);
        break;
    }
    if (!Done) {
        ShowCritical(UndoFailedMessage);
        return;
    }
    ShowCritical(UndoDoneMessage);
    // Every undo changes geometry the selection may show (a moved side back, a turned object
    // back, pieces gone): the selection is read again, so that the tree, its area captions and
    // the node labels on the map show the objects as they are now.
    Clear();
    if (ICoordsForm* Form = FContext.CoordsForm ? FContext.CoordsForm : FRunner.Context().CoordsForm)
        Form->RequestSelectionRefresh();
    if (FContext.ReleaseToolButton)
        FContext.ReleaseToolButton();
}

void TUndo::SaveAttributes(int32_t ARow) {
    UndoFields.clear();
    // Over the bus the reads go out together: those of the first row (usually the one asked for)
    // behind the fetch, then every column's at once. Each answer read ahead is taken once, where
    // the value is asked, so a later row is asked afresh.
    const bool Ahead = dynamic_cast<IGisEvalReading*>(MapInfoApp.get()) != nullptr;
    QHash<QString, TGisAnswer> Answers;
    const auto ReadAhead = [&](const std::vector<QString>& AExpressions) {
        if (!Ahead)
            return;
        const std::vector<TGisAnswer> Read = GisEvalMany(*MapInfoApp, AExpressions);
        for (size_t I = 0; I < AExpressions.size() && I < Read.size(); ++I)
            Answers.insert(AExpressions[I], Read[I]);
    };
    const auto Eval = [&](const QString& AExpression) {
        if (const auto It = Answers.constFind(AExpression); It != Answers.constEnd()) {
            const TGisAnswer A = It.value();
            Answers.erase(It);
            if (A.Refused)
                throw EGisRefused(A.Text);
            return A.Text;
        }
        return MapInfoApp->Eval(AExpression);
    };
    const QString Eot = QStringLiteral("EOT(SELECTION)");
    const QString RowID = QStringLiteral("Selection.RowID");
    const QString ColumnCount = QStringLiteral("TableInfo(Selection, 4)");
    MapInfoApp->Do(QStringLiteral("FETCH FIRST FROM SELECTION"));
    ReadAhead({Eot, RowID, ColumnCount});
    bool Found = false;
    while (Eval(Eot).trimmed() == QLatin1String("F")) {
        if (StrToIntStrict(Eval(RowID)) == ARow) {
            Found = true;
            break;
        }
        MapInfoApp->Do(QStringLiteral("FETCH NEXT FROM SELECTION"));
    }
    // Past the last row there are no values to keep.
    if (!Found)
        return;
    const int Count = StrToIntStrict(Eval(ColumnCount));
    const auto NameOf = [](int I) {
        return QStringLiteral("ColumnInfo(Selection, \"COL") + Num(I) + QStringLiteral("\", 1)");
    };
    const auto TypeOf = [](int I) {
        return QStringLiteral("ColumnInfo(Selection, \"COL") + Num(I) + QStringLiteral("\", 3)");
    };
    const auto ValueOf = [](int I) { return QStringLiteral("Selection.COL") + Num(I); };
    std::vector<QString> Columns;
    for (int I = 1; I <= Count && Ahead; ++I)
        Columns.insert(Columns.end(), {NameOf(I), TypeOf(I), ValueOf(I)});
    ReadAhead(Columns);
    for (int I = 1; I <= Count; ++I) {
        const QString Name = Eval(NameOf(I));
        const QString Type = Eval(TypeOf(I)).trimmed();
        const QString Value = Eval(ValueOf(I));
        if (const std::optional<TUndoField> Field = FieldOf(Name, Type, Value))
            UndoFields.append(*Field);
    }
}

QString TUndo::RestoreAttributes(int32_t ARowID, const QString& ATable) {
    const QString Column = FirstUnwritable(UndoFields, ATable);
    if (!Column.isEmpty())
        return Column;
    const QVector<TUndoField> Fields = std::move(UndoFields);
    UndoFields.clear();
    WriteAttributes(Fields, ARowID, ATable);
    return {};
}

QString TUndo::UnwritableColumn() const {
    return FirstUnwritable(FFields, FTable);
}
