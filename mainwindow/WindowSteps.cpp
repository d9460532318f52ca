/*
 * Carries what the user selects or clicks on the map into the window of the operation under way,
 * and for the change of attributes also from the window back to the objects. RegisterWindowSteps
 * gives the state machine one handler per operation code; the handler gets the machine, finds its
 * window through it and returns without effect when the state is not its own or the window is
 * absent. States are the operation code followed by a step digit, so 151 belongs to code 15.
 * Clicked points arrive as texts or as numbers, styles as clauses exchanged with the companion
 * program by verbs.
 */
#include "WindowSteps.h"

#include "NearestSide.h"
#include "StateMachine.h"
#include "CoordsServices.h"
#include "OperationWindows.h"
#include "core/GlobalsFormat.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"

#include <array>

namespace {

const QString NotPointMessage = QStringLiteral("Выбираемый объект не может быть точечным");

struct TStyleVerbs {
    TStyleKind Kind;
    const QString& Apply;
    const QString& Read;
};

// In the order the companion program is asked.
const std::array<TStyleVerbs, 4>& StyleVerbs() {
    static const std::array<TStyleVerbs, 4> Verbs{{
        {TStyleKind::Symbol, MBVerb::SetSymbolStyle, MBVerb::GetSymbolStyle},
        {TStyleKind::Pen, MBVerb::SetLineStyle, MBVerb::GetLineStyle},
        {TStyleKind::Brush, MBVerb::SetRegionStyle, MBVerb::GetRegionStyle},
        {TStyleKind::Font, MBVerb::SetTextStyle, MBVerb::GetTextStyle},
    }};
    return Verbs;
}

// The style of the selected objects becomes the window's clause; an empty answer (no object of
// that kind) keeps the clause the window has.
void TakeOverStyle(IToolWin& W, const TStyleVerbs& V) {
    const QString Clause = MBApp->SendVerb(V.Read);
    if (Clause.isEmpty())
        return;
    switch (V.Kind) {
    case TStyleKind::Symbol:
        W.SetSymbolStyle(Clause);
        break;
    case TStyleKind::Pen:
        W.SetPenStyle(Clause);
        break;
    case TStyleKind::Brush:
        W.SetBrushStyle(Clause);
        break;
    case TStyleKind::Font:
        W.SetFontStyle(Clause);
        break;
    }
}

// Works in both directions, kind by kind: a style marked as applied goes to the objects, any other
// is read from them into the window. With only the pen applied, SetLineStyle is sent, while
// symbol, brush and font are taken over.
void ChangeAttributes(TStateMachine& M) {
    if (M.State() != 151)
        return;
    IToolWin* W = M.ToolWin();
    if (!W)
        return;
    for (const TStyleVerbs& V : StyleVerbs()) {
        if (W->StyleApplied(V.Kind)) {
            // The verb is sent without the clause, which travels in this global. All kinds share
            // the global, so it has to be set again right before each verb.
            MBVars->SetGlobal(MBGlobal::CurrentStyle, W->StyleClause(V.Kind));
            MBApp->SendVerb(V.Apply);
        } else {
            TakeOverStyle(*W, V);
        }
    }
}

// Unlike ChangeAttributes, reads all four kinds whatever StyleApplied says, and changes nothing on
// the objects.
void FindByAttributes(TStateMachine& M) {
    if (M.State() != 271)
        return;
    IToolWin* W = M.ToolWin();
    if (!W)
        return;
    for (const TStyleVerbs& V : StyleVerbs())
        TakeOverStyle(*W, V);
}

void PickIntersectionPoints(TStateMachine& M) {
    // One handler serves both operations; the state tells which page's buttons to look at, and
    // idNone ends the step.
    const TToolPage Page = M.State() == 171 ? idLineZasechka : M.State() == 181 ? idAngleZasechka : idNone;
    IToolWin* W = M.ToolWin();
    if (Page == idNone || !W)
        return;
    QString X, Y;
    M.MapPointTexts(X, Y);
    // Both buttons are looked at: both points may follow the same click.
    for (int Point : {1, 2})
        if (W->PointPickDown(Page, Point))
            W->SetPickedPoint(Page, Point, X, Y);
}

// With the arrow button down, the side of the picked object nearest to the cursor becomes the base
// line; with it up, a pick in the journal's table selects the matching row in the wizard.
void TheodolitePick(TStateMachine& M) {
    ITheodoliteWizard* W = M.Context().Theodolite;
    if (M.State() != 191 || !W)
        return;
    const TSelectedObject& First = SelectedObjects.first();
    if (W->ArrowDown()) {
        // Texts, rectangles and ellipses have no side to take, no more than a point.
        if (!TStateMachine::FirstHasSides()) {
            M.Error(NotPointMessage);
            return;
        }
        QString X1, Y1, X2, Y2;
        // A pick beyond every side keeps the button down for another try.
        if (!PickNearestSide(First, M.CursorX(), M.CursorY(), X1, Y1, X2, Y2)) {
            M.Error(NoNearestSideMessage);
            return;
        }
        W->ReleaseArrow();
        W->SetBaseLine(X1, Y1, X2, Y2);
        // Reached only once a side was found: after either error above, this step leaves the
        // selection open.
        MapInfoApp->Do(QStringLiteral("Close Table Selection"));
        return;
    }
    // Table names are compared as the GIS compares them, whatever the case.
    const QString Journal = W->JournalTable();
    // Without the test for empty, a missing journal would match an empty table name.
    if (Journal.isEmpty() || Journal.compare(M.SelectedTable(), Qt::CaseInsensitive) != 0)
        return;
    // The position in the list serves as the row number, so the IDs must stand in the order of the
    // wizard's rows: with IDs 5, 8, 9, picking 8 selects row 1. An unlisted ID gives -1 and
    // changes nothing.
    const qsizetype Row = W->JournalRowIDs().indexOf(First.RowID);
    if (Row >= 0)
        W->SelectJournalRow(int(Row));
}

void PickInputPoint(TStateMachine& M) {
    ICoordsInputWindow* W = M.Context().CoordsInput;
    if (!W)
        return;
    TInputPoint Target;
    switch (M.State()) {
    case 221:
        Target = TInputPoint::Point;
        break;
    // A line has two points to fill, and the focus decides which one the click goes to.
    case 231:
        Target = W->SecondPointFocused() ? TInputPoint::LineSecond : TInputPoint::LineFirst;
        break;
    case 241:
    case 251:
        Target = TInputPoint::Current;
        break;
    default:
        return;
    }
    // For angles the window is handed the coordinates as numbers, otherwise as ready texts.
    if (W->AngleInput()) {
        double X = 0, Y = 0;
        M.MapPointValues(X, Y);
        W->SetPointAngles(Target, X, Y);
    } else {
        QString X, Y;
        M.MapPointTexts(X, Y);
        W->SetPointTexts(Target, X, Y);
    }
}

void PickControlPoint(TStateMachine& M) {
    ITransformWizard* W = M.Context().Transform;
    if (M.State() != 341 || !W || !W->PickPointDown())
        return;
    double X = 0, Y = 0;
    M.MapPointValues(X, Y);
    const int Column = W->SelectedColumn();
    // Either column of a pair stands for the whole point: a click with cpOldY selected fills
    // cpOldX as well.
    const bool Old = Column == cpOldX || Column == cpOldY;
    const bool New = Column == cpNewX || Column == cpNewY;
    W->EditRow();
    if (Old) {
        W->SetField(cpOldX, X);
        W->SetField(cpOldY, Y);
    } else if (New) {
        W->SetField(cpNewX, X);
        W->SetField(cpNewY, Y);
    }
    W->PostRow();
    // The next click gives the new position of the same point, then the old one of the next.
    if (Old) {
        W->SetSelectedColumn(cpNewX);
    } else if (New && !W->AtEnd()) {
        // With cpNewY selected in row 3, the click fills the new pair and moves to cpOldX in row
        // 4. At the end nothing moves, so another click overwrites the same new position.
        W->SetSelectedColumn(cpOldX);
        W->NextRow();
    }
}

} // namespace

bool PickRotationCentre(TStateMachine& M) {
    if (M.State() != 261 && M.State() != 262)
        return false;
    IToolWin* W = M.ToolWin();
    if (!W || !W->CentrePickDown())
        return false;
    QString X, Y;
    M.MapPointTexts(X, Y);
    W->SetRotateCentre(X, Y);
    // Once the button is up, the next call returns false and the click is left to the rotation's
    // own step.
    W->ReleaseCentrePick();
    return true;
}

// Has to run before the rotation registers its own step, since a later registration for the same
// code replaces the earlier one.
void RegisterWindowSteps(TStateMachine& AMachine) {
    AMachine.RegisterOperation(ocChangeAttr, {ChangeAttributes, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocFindAttr, {FindByAttributes, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocLineZasechka, {PickIntersectionPoints, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocAngleZasechka, {PickIntersectionPoints, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocMasterPoint, {TheodolitePick, {}, {}, {}, {}});
    // The four codes share a handler, which tells them apart by the state.
    for (int32_t Code : {ocPoint, ocLine, ocPLine, ocRegion})
        AMachine.RegisterOperation(Code, {PickInputPoint, {}, {}, {}, {}});
    // The rotation itself replaces this registration and calls PickRotationCentre first.
    AMachine.RegisterOperation(ocRotate, {[](TStateMachine& M) { PickRotationCentre(M); }, {}, {}, {}, {}});
    AMachine.RegisterOperation(ocTransform, {PickControlPoint, {}, {}, {}, {}});
}
