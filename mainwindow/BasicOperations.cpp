/*
 * Carries out the operations that need only a selected object or a page of the tool window. Each
 * handler is registered under its operation code and first checks the machine's state, returning
 * without effect in any other. It then works from the global selection and the machine's cursor,
 * and leaves its result in the companion program's globals, a context callback or the tool window.
 * The base-line pick and the grid answer an unsuitable object by stepping one state back (161 to
 * 160, 351 to 350), so that the user can choose again.
 */
#include "BasicOperations.h"

#include "NearestSide.h"
#include "StateMachine.h"
#include "CoordsServices.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"

namespace {

const QString NotPointMessage = QStringLiteral("Выбираемый объект не может быть точечным");
const QString ExecutePrompt = QStringLiteral("Нажмите кнопку Выполнить для принятия изменений");

void ShowHideNodes(TStateMachine& M) {
    if (M.State() != 91)
        return;
    M.ClearInfo();
    M.ClearErrors();
    // The verb carries no table name, so the global has to hold it before the verb is sent.
    MBVars->SetGlobal(MBGlobal::CurrentTable, M.SelectedTable());
    MBApp->SendVerb(MBVerb::SetNodes);
    // A sticky button restarts the operation at 90 for the next object; otherwise the machine goes
    // idle.
    M.Again(M.Runner().FStickyButton ? 90 : IdleState);
}

void PickBaseLine(TStateMachine& M) {
    if (M.State() != 161)
        return;
    if (!TStateMachine::FirstHasSides()) {
        M.Error(NotPointMessage);
        M.Again(160);
        return;
    }
    M.ClearInfo();
    M.ClearErrors();
    M.SetState(162);
    QString X1, Y1, X2, Y2;
    // Finds the side nearest to the cursor and returns its two ends as text. When there is none,
    // the step goes back from 162 to 160 and neither the base line nor the selection is touched
    // here.
    if (!PickNearestSide(SelectedObjects.first(), M.CursorX(), M.CursorY(), X1, Y1, X2, Y2)) {
        M.Error(NoNearestSideMessage);
        M.Again(160);
        return;
    }
    if (M.Context().SetBaseLine)
        M.Context().SetBaseLine(X1, Y1, X2, Y2);
    // Closed only now, because the side above was read from the selected object.
    MapInfoApp->Do(QStringLiteral("Close Table Selection"));
    M.Runner().BeginOperation(IdleState);
}

void PrecisionTables(TStateMachine& M) {
    if (M.State() != 331)
        return;
    if (IToolWin* W = M.ToolWin())
        W->FillPrecisionTables();
    M.ClearErrors();
}

void CadastralGrid(TStateMachine& M) {
    if (M.State() != 351)
        return;
    // Checked before the drawing request, so a refused point gets no numbers or arrows.
    if (SelectedObjects.first().Kind == KindPoint) {
        M.Error(NotPointMessage);
        M.Again(350);
        return;
    }
    DrawObjectInfo();
    M.Info(QStringLiteral("Укажите параметры построения и нажмите кнопку Построить"));
    M.ClearErrors();
}

void Pickets(TStateMachine& M) {
    if (M.State() != 361)
        return;
    if (IToolWin* W = M.ToolWin())
        W->FillPicketTables();
    M.ClearErrors();
    M.SetState(362);
    // The pickets' tool window registers the undo entry itself once it has built them.
    M.Runner().FLastOperation = M.Operation().SnapshotAt(362);
}

void ChangeTraverse(TStateMachine& M) {
    if (M.State() != 321)
        return;
    DrawObjectInfo();
    M.ClearInfo();
    M.ClearErrors();
    if (SelectedObjects.isEmpty())
        return;
    const TSelectedObject& First = SelectedObjects.first();
    TTraversePage Page;
    if (First.Kind == KindPoint) {
        M.Info(QStringLiteral("Выберите объект для изменения обхода"));
        M.Error(QStringLiteral("Изменение обхода в точечном объекте не имеет смысла."));
    } else if (First.Kind == KindLine || First.Kind == KindPolyline) {
        M.Info(ExecutePrompt);
        Page.ChangeEnabled = true;
    } else if (First.Kind == KindRegion) {
        M.Info(ExecutePrompt);
        // With a single ring there is no ring to choose, so both ring settings stay off; two or
        // more turn them on.
        const bool Rings = First.Rings.size() >= 2;
        Page.PolygonEnabled = Rings;
        Page.OnlyPolygonEnabled = Rings;
        Page.FirstPointEnabled = true;
        Page.ChangeEnabled = true;
        Page.ClearEdits = false;
        // Stores the nearest vertex and its ring in the operation, from where the next two lines
        // take the page's starting values.
        PickNearestVertex(First, M.CursorX(), M.CursorY(), M.Operation());
        Page.FirstPoint = QString::number(M.Operation().PointIndex1);
        Page.Polygon = QString::number(M.Operation().RingIndex1);
    } else {
        // Other kinds leave the page as it was, with the old messages already cleared.
        return;
    }
    if (M.Context().SetTraversePage)
        M.Context().SetTraversePage(Page);
}

} // namespace

void DrawObjectInfo() {
    const TOptionsSettings& O = Options();
    MBVars->SetGlobal(MBGlobal::AllowOverlap, MBFlag10(O.FAllowOverlap));
    MBVars->SetGlobal(MBGlobal::DrawArrowsFlag, MBFlag10(O.FArrows));
    MBVars->SetGlobal(MBGlobal::DrawNumPointsFlag, MBFlag10(O.FNumberPoints));
    MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("1"));
    MBApp->SendVerb(MBVerb::DrawObjectInfo);
}

void RegisterBasicOperations(TStateMachine& AMachine) {
    AMachine.RegisterOperation(ocShowNodes, {ShowHideNodes, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocPickBaseLine, {PickBaseLine, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocChangeRotation, {ChangeTraverse, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocTruncCoords, {PrecisionTables, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocBublik, {CadastralGrid, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocPicket, {Pickets, {}, {}, {}, {}});
}
