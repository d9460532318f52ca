#pragma once
// The one undo entry of the main tool window: the last map edit an operation finished. The entry
// names the table and the rows it concerns, so undoing it never touches rows that a later
// selection or query put under the same query-table name.

#include "Operations.h"

#include <QString>
#include <QVector>
#include <functional>

class QAction;
class ICoordsForm;

// One attribute value of a row that a cut or an explode replaced: the column name and the value
// as it stands right of "=" in an Update statement. A value the GIS answered in a form no
// statement takes keeps that answer, with Writable false: the undo then refuses to run rather
// than lose it.
struct TUndoField {
    QString Name;
    QString Value;
    bool Writable = true;
};

// The entry of a node moved in the coordinates window: no operation's state (the idle code's
// first step, which the idle state never takes); undo writes the object back as it was.
inline constexpr int32_t NodeEditUndoState = 11;
inline const QString NodeEditUndoHint = QStringLiteral("Отменить изменение координат узла");
// The hint while an operation runs that did not register the entry: the press ends that
// operation, and the entry waits for the next press, whose hint follows.
inline const QString EndOperationHint = QStringLiteral("Завершить текущую операцию\r\nСледующее нажатие: ");

// Undo messages of the critical memo.
inline const QString UndoDoneMessage = QStringLiteral("Изменения отменены");
inline const QString UndoImpossibleMessage = QStringLiteral("Отмена для данной операции невозможна");
inline const QString UndoFailedMessage =
    QStringLiteral("Изменения не отменены: объект восстановить не удалось");
// The undo of a cut or an explode that would lose an attribute value; %1 is the column.
inline const QString UndoValueLostMessage =
    QStringLiteral("Изменения не отменены: значение поля %1 не может быть записано");

struct TUndoContext {
    // Enabled while an entry can be undone; its data() is the Tag (1 while an entry exists) and
    // its toolTip the entry's hint.
    QAction* ActionUndo = nullptr;
    ICoordsForm* CoordsForm = nullptr;
    std::function<void()> ReleaseToolButton;
};

class TUndo {
public:
    TUndo(TOperationRunner& ARunner, TUndoContext AContext);

    // Registers the entry of AState after its edit succeeded: a full copy of the running record
    // (FLastOperation, stamped with AState), the table and the rows. For the states that write
    // geometry back, ARows holds the row of object 1, then the row of object 2; for the states
    // that delete what was created, the created rows. AHint empty: the state's own hint.
    void Register(int32_t AState, const QString& ATable, const QVector<int32_t>& ARows,
                  const QString& AHint = {});
    // Registers the entry of a node the user moved in the coordinates window, which is no step
    // of an operation: object AObject of the selection in ATable, its sections ABefore as they
    // were. Undo writes them back into its row; the entry is no running operation's own.
    void RegisterNodeEdit(const QString& ATable, const TSelectedObject& AObject,
                          const QVector<TMyPoints>& ABefore);
    // Forgets the entry: the action disabled, its Tag 0, its hint empty.
    void Clear();
    // The action's hint as a press would act now: while an operation runs that did not register
    // the entry, the press only ends that operation (the hint says so, then names the entry).
    // Called whenever the runner enters an operation or the idle state.
    void ShowHint();
    bool Present() const;
    // The entry was registered by the operation running now, since it was entered (a growing
    // region's preview): undoing it undoes nothing of an earlier step.
    bool OfRunningOperation() const { return FPresent && FRun == FRunner.FRun; }

    // Undoes the entry (the undo action's handler). A state without an undo raises
    // "Отмена для данной операции невозможна" and leaves everything as it was.
    void Execute();

    TUndoContext& Context() { return FContext; }

    // Adds to the registered entry the rows its step created beside the rows it changed: the
    // pieces of a cut or an explode (75, 82; the first one lends its style to the re-created
    // object) and the copies of a parallel move (202, possibly in another table). Undo deletes
    // exactly these rows, and only once the objects are back.
    void AddCreatedRows(const QString& ATable, const QVector<int32_t>& ARows);

    // The hint a state's entry gets; empty for a state without undo.
    static QString HintOf(int32_t AState);

    // Writes object AIndex (1 or 2) of the entry back into its row. False, with nothing written,
    // when the companion program cannot start the object (the row is gone, an unknown kind).
    bool RestoreObject(int32_t AIndex);
    // UndoFields := the attributes of the selected row whose RowID is ARow (none when no row has
    // it), each in the form its column type takes in a statement: texts quoted, dates and
    // logicals as quoted literals, numbers bare with "." as separator. An empty value of a
    // column that is no text is left out: the re-created row starts without values. Called by
    // cut and explode before they delete the object they replace.
    void SaveAttributes(int32_t ARow);
    // Writes UndoFields into row ARowID of ATable (columns the table lost are left out), then
    // empties UndoFields. When a value cannot be written, nothing is written, UndoFields stays
    // and the column is returned; else an empty text.
    QString RestoreAttributes(int32_t ARowID, const QString& ATable);

    // The attributes of the row the last cut or explode replaced, in column order; filled by
    // SaveAttributes, emptied by RestoreAttributes.
    QVector<TUndoField> UndoFields;

    // The entry: the record copy stamped with its state, its table and rows.
    const TOperation& Entry() const { return FEntry; }
    const QString& Table() const { return FTable; }
    const QVector<int32_t>& Rows() const { return FRows; }
    const QString& CreatedTable() const { return FCreatedTable; }
    const QVector<int32_t>& CreatedRows() const { return FCreatedRows; }

private:
    TOperationRunner& FRunner;
    TUndoContext FContext;
    QString FTable;
    QVector<int32_t> FRows;
    // The entry's own copy: FLastOperation may be rewritten by a tool window before the entry
    // is undone.
    TOperation FEntry;
    bool FPresent = false;
    uint64_t FRun = 0;
    // The entry's own hint.
    QString FHint;
    QString FCreatedTable;
    QVector<int32_t> FCreatedRows;
    // The attributes saved for this entry's cut or explode.
    QVector<TUndoField> FFields;

    bool ReCreateFirst();
    // The first column of the entry's table whose saved value cannot be written; empty if none.
    QString UnwritableColumn() const;
    void DeleteRows(const QString& ATable, const QVector<int32_t>& ARows);
    void ShowCritical(const QString& AText);
};
