/*
 * Runs four interactive map edits: a line at an angle to a base line, a parallel move, a rotation
 * and the correction of picked sides. A click captures the selected object, writes the computed
 * result into the scratch table as a preview and turns on animation. Tracking then recomputes from
 * the captured sections in Rings1 and overwrites the preview; the finishing call deletes it,
 * writes the real rows and registers their undo. One TEditState per machine carries the preview
 * rows and the edited row between these calls. Sections arrive closed by a copy of their first
 * node and leave the geometry functions without it.
 */
#include "EditTools.h"
#include "core/ValueRefused.h"

#include "Capture.h"
#include "ObjectWriter.h"
#include "StateMachine.h"
#include "Undo.h"
#include "WindowSteps.h"
#include "CoordsServices.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"

#include <QHash>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace {

constexpr double DegToRad = std::numbers::pi / 180;

TMyPoint Pt(double AX, double AY) {
    TMyPoint P;
    P.X = AX;
    P.Y = AY;
    return P;
}

TMyPoint Minus(const TMyPoint& A, const TMyPoint& O) {
    return Pt(A.X - O.X, A.Y - O.Y);
}

TMyPoint Plus(const TMyPoint& A, const TMyPoint& O) {
    return Pt(A.X + O.X, A.Y + O.Y);
}

double Dist(const TMyPoint& A, const TMyPoint& B) {
    return std::hypot(A.X - B.X, A.Y - B.Y);
}

// Twice the signed area of A B P, relative to A; positive when P lies left of A→B.
double Cross(const TMyPoint& A, const TMyPoint& B, const TMyPoint& P) {
    return (B.X - A.X) * (P.Y - A.Y) - (B.Y - A.Y) * (P.X - A.X);
}

bool IsOpen(const QString& AKind) {
    return AKind == KindLine || AKind == KindPolyline;
}

// Counts the sides of a section stored with its closing copy: a square has 5 entries and 4 sides,
// an open two-node line has 3 entries and 1 side, because the way back is no side. The floor of 0
// keeps loops valid for empty sections.
int SideCount(const TMyPoints& ARing, bool AOpen) {
    return std::max<int>(0, int(ARing.size()) - (AOpen ? 2 : 1));
}

// The geometry helpers lose precision with map coordinates of millions of metres: they are fed
// coordinates relative to a point of the construction.
bool Foot(const TMyPoint& P, const TMyPoint& Q, const TMyPoint& C, TMyPoint& F) {
    const TMyPoint q = Minus(Q, P), c = Minus(C, P);
    double X = 0, Y = 0;
    if (!PerpendicularCrossPoint(0, 0, q.X, q.Y, c.X, c.Y, X, Y))
        return false;
    F = Plus(Pt(X, Y), P);
    return true;
}

bool CrossOfLines(const TMyPoint& A1, const TMyPoint& A2, const TMyPoint& B1, const TMyPoint& B2,
                  const TMyPoint& O, TMyPoint& R) {
    const TMyPoint a1 = Minus(A1, O), a2 = Minus(A2, O), b1 = Minus(B1, O), b2 = Minus(B2, O);
    double X = 0, Y = 0;
    if (!CrossPoint(a1.X, a1.Y, a2.X, a2.Y, b1.X, b1.Y, b2.X, b2.Y, X, Y))
        return false;
    R = Plus(Pt(X, Y), O);
    return true;
}

// The foot lies on the side P Q (to 1 mm, bounds included).
bool FootOnSide(const TMyPoint& P, const TMyPoint& Q, const TMyPoint& F) {
    // Tests the box around the side, which is enough because F already lies on the side's line. On
    // a horizontal side the box has no height, so without the rounding a foot at 0.0000001 instead
    // of 0 would be refused.
    const auto Within = [](double V, double A, double B) {
        const double v = RoundTo(3, V), a = RoundTo(3, A), b = RoundTo(3, B);
        return std::min(a, b) <= v && v <= std::max(a, b);
    };
    return Within(F.X, P.X, Q.X) && Within(F.Y, P.Y, Q.Y);
}

// The running tool of one machine.
struct TEditState {
    TEditSources Sources;
    // The preview rows in the scratch table; empty while there is none.
    QVector<int32_t> PreviewRows;
    // The row the tool edits and its table (the parallel move may write its copies elsewhere).
    int32_t ObjectRow = 0;
    QString ObjectTable;
    // The parallel move: the offset last computed, for a cursor that finds no side.
    double LastOffset = 0;
    // The rotation: the centroid, when the turn is about it.
    bool HaveCentroid = false;
    TMyPoint Centroid;
    double LastAngle = 0;
};

// Finds the state of a machine without owning it: the owners are the steps registered in
// RegisterEditTools. An entry can outlive its state as an expired reference, which StateOf turns
// into null.
QHash<const TStateMachine*, std::weak_ptr<TEditState>>& Registry() {
    static QHash<const TStateMachine*, std::weak_ptr<TEditState>> Map;
    return Map;
}

std::shared_ptr<TEditState> StateOf(TStateMachine& M) {
    return Registry().value(&M).lock();
}

// Asked again at each call, so a setting changed while a tool runs can count from the next cursor
// move on.
TEditChecks ChecksOf(const TEditState& S) {
    return S.Sources.Checks ? S.Sources.Checks() : TEditChecks{};
}

TMyPoint CursorOf(const TStateMachine& M) {
    return Pt(M.CursorX(), M.CursorY());
}

// CurrentTable has to be set before the verb, which answers for that table. It stays set
// afterwards, so code that goes on with another table must set it again.
int32_t LastRowOf(const QString& ATable) {
    MBVars->SetGlobal(MBGlobal::CurrentTable, ATable);
    return StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo));
}

void SelectRowInto(const QString& ATable, int32_t ARow, const QString& AQuery) {
    MapInfoApp->Do(QStringLiteral("Select * From ") + MBName(ATable) + QStringLiteral(" Where RowID = ") +
                   QString::number(ARow) + QStringLiteral(" Into ") + AQuery + QStringLiteral(" Noselect"));
    HideQueryTable(AQuery, ATable);
}

// The object just built becomes a preview row of the scratch table.
void InsertPreview(TStateMachine& M, TEditState& S) {
    // Expects the object to have been built just before. The new row's number is read back as the
    // table's last row and appended; the order of the list matters, since ReplacePreview finds a
    // row by its place in it.
    TOperationRunner& R = M.Runner();
    M.Operation().PreviewTable = PreviewTableName;
    MBVars->SetGlobal(MBGlobal::CurrentTable, PreviewTableName);
    MBApp->SendVerb(MBVerb::InsertObject);
    S.PreviewRows << LastRowOf(PreviewTableName);
    R.FPreviewRows = S.PreviewRows;
}

void Animate(TStateMachine& M) {
    TOperationRunner& R = M.Runner();
    R.FAnimating = true;
    R.FAnimatedTable = PreviewTableName;
    MBVars->SetGlobal(MBGlobal::CurrentTable, PreviewTableName);
    MBApp->SendVerb(MBVerb::AnimateOn);
}

void ReplacePreview(const TEditState& S, int AIndex) {
    // Overwrites the row in place with the object built last, so its number stays valid for the
    // next cursor move. Both globals must be set before the verb.
    MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(S.PreviewRows.value(AIndex)));
    MBVars->SetGlobal(MBGlobal::CurrentTable, PreviewTableName);
    MBApp->SendVerb(MBVerb::UpdateObject);
}

void DeletePreview(TStateMachine& M, TEditState& S) {
    // The list is emptied first, so a second call finds nothing to do. Each row leaves the
    // runner's list even when there is no MapInfo connection to delete it through.
    const QVector<int32_t> Rows = std::exchange(S.PreviewRows, {});
    for (int32_t Row : Rows) {
        M.Runner().FPreviewRows.removeAll(Row);
        if (MapInfoApp)
            MapInfoApp->Do(QStringLiteral("Delete From ") + PreviewTableName +
                           QStringLiteral(" Where RowID = ") + QString::number(Row));
    }
}

void Abandon(TStateMachine& M, TEditState& S) {
    DeletePreview(M, S);
}

// The label of the page: area and perimeter of a region, else the length. Before the GIS has
// told its units there is nothing to measure in.
void ShowMeasures(TStateMachine& M, const TEditState& S, const QString& AKind) {
    IToolWin* W = M.ToolWin();
    if (!W || S.PreviewRows.isEmpty() || SelectionUnits.AreaUnit.trimmed().isEmpty() ||
        SelectionUnits.DistUnit.trimmed().isEmpty())
        return;
    const int32_t Row = S.PreviewRows.first();
    if (AKind == KindRegion)
        W->ShowAreaPerimeter(MeasureRowArea(PreviewTableName, Row, true),
                             MeasureRowLength(PreviewTableName, Row, true));
    else
        W->ShowLength(MeasureRowLength(PreviewTableName, Row, true));
}

// Writes ASections (without closing copies) into the edited row, in that row's own style.
void UpdateObjectRow(const TEditState& S, const QString& AKind, const QVector<TMyPoints>& ASections) {
    // Closes a copy of the sections, which come as the geometry functions return them. When the
    // object cannot be built it throws before the verb, so the row keeps its old geometry.
    QVector<TMyPoints> Closed = ASections;
    for (TMyPoints& Ring : Closed)
        if (!Ring.isEmpty())
            Ring << Ring.first();
    if (!BuildObjectWithRowStyle(AKind, Closed, S.ObjectTable, S.ObjectRow))
        throw ETerravox(ObjectNotBuildableMessage);
    MBApp->SendVerb(MBVerb::UpdateObject);
}

// The object chosen for a tool that works on its nodes: a point, a text, a rectangle or an
// ellipse starts the operation over with the reason.
bool RefuseWithoutNodes(TStateMachine& M, int32_t ATag) {
    // A true result means the operation has already been started over at ATag and the caller must
    // stop. The selection must not be empty, since first() needs an element.
    const TSelectedObject& First = SelectedObjects.first();
    if (First.Kind == KindPoint) {
        M.Error(PointRefusedMessage);
        M.Again(ATag);
        return true;
    }
    if (!TStateMachine::FirstHasSides() || !HasObjectBuilder(First.Kind)) {
        M.Error(NoNodesMessage);
        M.Again(ATag);
        return true;
    }
    return false;
}

// The object the tool edits: the first selected one as captured, with its row.
void TakeObject(TStateMachine& M, TEditState& S) {
    CaptureObject(M, 0, false);
    S.ObjectRow = SelectedObjects.first().RowID;
    // Copied now, before StartParallelMove may point TableName at another layer. The line below
    // only empties the list: it deletes nothing from the scratch table.
    S.ObjectTable = M.Operation().TableName;
    S.PreviewRows.clear();
}

// --- Line at the active angle (code 14)

bool AngleLineNow(TStateMachine& M, bool AStart, TMyPoint& S0, TMyPoint& E) {
    // Works out the line for the current cursor and page. Rings1 holds just the base line here,
    // and X2, Y2 carry the foot on it from one call to the next: the start computes it, method 0
    // reuses it, method 1 replaces it. A failed calculation leaves the foot as it was.
    TOperation& Op = M.Operation();
    if (Op.Rings1.isEmpty() || Op.Rings1.first().size() < 2)
        return false;
    IToolWin* W = M.ToolWin();
    const TEditState* State = StateOf(M).get();
    TAngleLineInput In;
    In.A = Op.Rings1.first()[0];
    In.B = Op.Rings1.first()[1];
    In.C = CursorOf(M);
    In.F = Pt(Op.X2, Op.Y2);
    In.Start = AStart;
    In.Method = W ? W->GetAngleMethod() : 0;
    In.AngleDegrees = W ? W->GetActiveAngle() : 90;
    In.DistanceFixed = W && State && ChecksOf(*State).Distance;
    if (In.DistanceFixed)
        In.Distance = W->GetDistance();
    TMyPoint F;
    double Shown = 0;
    if (!ActiveAngleLine(In, F, S0, E, Shown))
        return false;
    Op.X2 = F.X;
    Op.Y2 = F.Y;
    if (W)
        W->SetDistance(Shown);
    return true;
}

void WriteLine(const TMyPoint& S0, const TMyPoint& E, bool AFlat) {
    WriteObjectFromPoints(KindLine, {TMyPoints{S0, E}}, AFlat);
}

// The first preview reads the page's typed values; one that cannot be read (its message is in
// the critical memo) takes the operation back to its first step, with its page still open, so
// that the user corrects the value and picks the object again.
template <class F> void StartOrAgain(TStateMachine& M, TEditState& S, int32_t ATag, F&& AStart) {
    try {
        AStart();
    } catch (const EValueRefused& Refusal) {
        DeletePreview(M, S);
        M.Again(ATag);
        // The page's own refresh at the restart cleared the memo.
        M.Error(Refusal.Message());
    }
}

void StartActiveAngleLine(TStateMachine& M, TEditState& S) {
    TOperation& Op = M.Operation();
    Op.PreviewTable = PreviewTableName;
    TMyPoint S0, E;
    if (!AngleLineNow(M, true, S0, E))
        return; // no preview: the later steps leave everything alone
    WriteLine(S0, E, true);
    InsertPreview(M, S);
    Animate(M);
}

void ActiveAngleStep(TStateMachine& M, TEditState& S) {
    if (M.State() != 141 || RefuseWithoutNodes(M, 140))
        return;
    M.Info(QStringLiteral("Нажмите кнопку мыши для принятия изменений"));
    M.ClearErrors();
    M.LocalNumbers();
    TakeObject(M, S);
    TOperation& Op = M.Operation();
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(M.CursorX()));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(M.CursorY()));
    MBVars->SetGlobal(MBGlobal::CurrentTable, M.SelectedTable());
    MBApp->SendVerb(MBVerb::GetLinesInPoint);
    try {
        if (S.Sources.ChooseBaseLine) {
            S.Sources.ChooseBaseLine(Op);
        } else {
            // Without a chooser the side starting at the captured node becomes the base line. The
            // closing copy lets the last corner of a region start a side too: in a square with 5
            // entries, node 3 pairs with entry 4. A node without a successor is refused through
            // the same handler as a failed choice.
            const TMyPoints Ring = SelectedObjects.first().Rings.value(Op.RingIndex1);
            const int P = Op.PointIndex1;
            if (P < 0 || P + 1 >= Ring.size())
                throw ETerravox(NoBaseLineMessage);
            Op.Rings1 = {TMyPoints{Ring[P], Ring[P + 1]}};
        }
    } catch (const ETerravox& Error) {
        M.Error(Error.Message());
        M.Again(140);
        return;
    }
    M.SetState(142);
    M.TrackingTool();
    StartOrAgain(M, S, 140, [&] { StartActiveAngleLine(M, S); });
}

// --- Parallel move (code 20)

// The signed offset for the cursor; shown, and the side used remembered in X1 .. Y2.
double ParallelOffset(TStateMachine& M, TEditState& S) {
    TOperation& Op = M.Operation();
    const TOperation& O = Op;
    const bool Open = IsOpen(Op.Kind1);
    const TMyPoint C = CursorOf(M);
    int Ring = -1, Side = -1;
    double R = S.LastOffset;
    if (NearestSide(O.Rings1, Open, C, Ring, Side)) {
        const TMyPoint& P = O.Rings1[Ring][Side];
        const TMyPoint& Q = O.Rings1[Ring][Side + 1];
        TMyPoint F;
        Foot(P, Q, C, F);
        // Example: side (0,0) to (10,0), cursor (5,3). The cursor is left of the side, so SideSign
        // gives -1 and R is -3. OffsetSections multiplies the right-hand normal (0,-1) by -3,
        // which brings the side to y = 3, under the cursor.
        R = SideSign(P, Q, C) * Dist(C, F);
        Op.X1 = P.X;
        Op.Y1 = P.Y;
        Op.X2 = Q.X;
        Op.Y2 = Q.Y;
    } else {
        const TMyPoint P = Pt(Op.X1, Op.Y1), Q = Pt(Op.X2, Op.Y2);
        TMyPoint F;
        // A remembered side of no length keeps the last offset.
        if (Dist(P, Q) > 0 && Foot(P, Q, C, F))
            R = SideSign(P, Q, C) * Dist(C, F);
    }
    IToolWin* W = M.ToolWin();
    if (W && ChecksOf(S).Distance) {
        // A typed distance fixes the size only; the cursor still picks the direction. With R = 0
        // the negative one is taken.
        const double D = std::fabs(W->GetDistance());
        R = R > 0 ? D : -D;
    }
    S.LastOffset = R;
    if (W)
        W->SetDistance(RoundTo(3, R));
    return R;
}

QVector<TMyPoints> ParallelGeometry(const TOperation& Op, double AOffset) {
    return OffsetSections(Op.Rings1, IsOpen(Op.Kind1), AOffset, [](int, int) { return true; });
}

void StartParallelMove(TStateMachine& M, TEditState& S) {
    TOperation& Op = M.Operation();
    Op.PreviewTable = PreviewTableName;
    const TOperation& O = Op;
    // Before any side has qualified the fallback is the side at the captured node.
    {
        const TMyPoints Ring = O.Rings1.value(std::max(0, Op.RingIndex1));
        int P = std::max(0, Op.PointIndex1);
        if (P + 1 >= Ring.size())
            P = 0;
        if (Ring.size() >= 2) {
            Op.X1 = Ring[P].X;
            Op.Y1 = Ring[P].Y;
            Op.X2 = Ring[P + 1].X;
            Op.Y2 = Ring[P + 1].Y;
        }
    }
    S.LastOffset = 0;
    if (Op.CopyToLayer) {
        QString Layer = S.Sources.CopyLayer ? S.Sources.CopyLayer() : QString();
        // The caption only stands for the layer; its name is asked of MapInfo for the front
        // window. An empty answer, or no layer chosen, leaves the copies in the object's own
        // table.
        if (Layer == CosmeticLayerCaption)
            Layer = MapInfoApp->Eval(QStringLiteral("LayerInfo(FrontWindow(), 0, 1)")).trimmed();
        Op.TableName = Layer.trimmed().isEmpty() ? S.ObjectTable : Layer;
    }
    const double R = ParallelOffset(M, S);
    Op.Rings2 = ParallelGeometry(Op, R);
    WriteObjectFromPoints(Op, true);
    InsertPreview(M, S);
    // The row for R comes first and the row for -R second, because TrackParallelMove updates them
    // as 0 and 1. Measures are shown only for a single result.
    if (Op.BothSides) {
        Op.Rings2 = ParallelGeometry(Op, -R);
        WriteObjectFromPoints(Op, true);
        InsertPreview(M, S);
    } else {
        ShowMeasures(M, S, Op.Kind1);
    }
    Animate(M);
}

void ParallelStep(TStateMachine& M, TEditState& S) {
    if (M.State() != 201 || RefuseWithoutNodes(M, 200))
        return;
    M.Info(QStringLiteral("Нажмите кнопку мыши для принятия изменений"));
    M.ClearErrors();
    M.LocalNumbers();
    M.SetState(202);
    TakeObject(M, S);
    const TEditChecks Checks = ChecksOf(S);
    // These two are fixed for the whole operation: the number of preview rows and the target table
    // are decided once at the start, and a later change of the settings must not contradict them.
    M.Operation().CopyToLayer = Checks.CopyToLayer;
    M.Operation().BothSides = Checks.BothSides;
    M.TrackingTool();
    StartOrAgain(M, S, 200, [&] { StartParallelMove(M, S); });
}

void FinishParallelMove(TStateMachine& M, TEditState& S) {
    TOperation& Op = M.Operation();
    // Computed before the preview is deleted, so a typed distance that is refused throws while the
    // preview still stands.
    const double R = ParallelOffset(M, S);
    DeletePreview(M, S);
    const QString Target = Op.TableName;
    QVector<int32_t> Created;
    QVector<int32_t> Moved;
    // Compares the table's last row before and after the insert, so that only a row that really
    // appeared is recorded for the selection and the undo.
    const auto InsertCopy = [&](double AOffset) {
        Op.Rings2 = ParallelGeometry(Op, AOffset);
        const int32_t Before = LastRowOf(Target);
        WriteObjectFromPoints(Op, false);
        MBVars->SetGlobal(MBGlobal::CurrentTable, Target);
        MBApp->SendVerb(MBVerb::InsertObject);
        const int32_t Row = LastRowOf(Target);
        if (Row > Before)
            Created << Row;
    };
    // With BothSides and no copying, an offset of 5 moves the object's own row by 5 and adds one
    // new row at -5. With copying both results are new rows and the original stays.
    if (Op.CopyToLayer) {
        InsertCopy(R);
    } else if (R != 0) {
        UpdateObjectRow(S, Op.Kind1, ParallelGeometry(Op, R));
        Moved << S.ObjectRow;
    }
    // The opposite result is a new row whether or not the first one is: undo deletes it too.
    if (Op.BothSides)
        InsertCopy(-R);
    if (IsTableOpen(QStringLiteral("TempNew")))
        MapInfoApp->Do(QStringLiteral("Close Table TempNew"));
    if (!Created.isEmpty()) {
        QStringList Terms;
        for (int32_t Row : Created)
            Terms << QStringLiteral("(RowID = ") + QString::number(Row) + QLatin1Char(')');
        MapInfoApp->Do(QStringLiteral("Select * From ") + MBName(Target) + QStringLiteral(" Where ") +
                       Terms.join(QStringLiteral(" Or ")) + QStringLiteral(" Into TempNew Noselect"));
    }
    if (!Moved.isEmpty())
        SelectRowInto(S.ObjectTable, S.ObjectRow, QStringLiteral("Temp"));
    M.ClearErrors();
    // A move by 0 changed nothing: the step before stays the one to undo.
    if (Moved.isEmpty() && Created.isEmpty())
        return;
    M.Undo().Register(202, S.ObjectTable, Moved);
    M.Undo().AddCreatedRows(Target, Created);
}

// --- Rotation (code 26)

TMyPoint RotationCentre(TStateMachine& M, const TEditState& S) {
    IToolWin* W = M.ToolWin();
    // The centroid counts only while it is both asked for and still current: a centre picked on
    // the map clears HaveCentroid, and the page's fields take over.
    if (ChecksOf(S).Centroid && S.HaveCentroid)
        return S.Centroid;
    return W ? Pt(W->GetRotateCenterX(), W->GetRotateCenterY()) : S.Centroid;
}

// The turn in radians: the cursor's unless "Угол:" fixes the typed one.
double RotationAngle(TStateMachine& M, TEditState& S, const TMyPoint& ACentre) {
    IToolWin* W = M.ToolWin();
    const TOperation& Op = M.Operation();
    if (!W || !ChecksOf(S).Angle) {
        // The turn is measured around the centre from the point picked at the start (X1, Y1) to
        // the cursor, so it is 0 until the cursor moves.
        const TMyPoint C = CursorOf(M);
        const double A =
            TurnAngleDegrees(Op.X1 - ACentre.X, Op.Y1 - ACentre.Y, 0, 0, C.X - ACentre.X, C.Y - ACentre.Y);
        // A result outside the open range, 180 degrees itself included, is not taken over; the
        // previous angle stays in force.
        if (A > -180 && A < 180) {
            S.LastAngle = A;
            if (W)
                W->SetActiveAngle(A);
        }
    }
    return (W ? W->GetActiveAngle() : S.LastAngle) * DegToRad;
}

QVector<TMyPoints> RotationGeometry(TStateMachine& M, TEditState& S) {
    const TMyPoint Centre = RotationCentre(M, S);
    const double Theta = RotationAngle(M, S, Centre);
    return RotateSections(M.Operation().Rings1, Centre.X, Centre.Y, Theta);
}

void TakeCentroid(TStateMachine& M, TEditState& S) {
    S.HaveCentroid = false;
    if (ChecksOf(S).Centroid) {
        S.Centroid = Pt(MBStrToFloat(MBApp->SendVerb(QStringLiteral("CentroidX"))),
                        MBStrToFloat(MBApp->SendVerb(QStringLiteral("CentroidY"))));
        S.HaveCentroid = true;
    }
    // The page shows the centre, its marker and the base line to the picked point.
    if (IToolWin* W = M.ToolWin())
        W->RefreshRotateCentre();
}

void StartRotation(TStateMachine& M, TEditState& S) {
    TOperation& Op = M.Operation();
    Op.PreviewTable = PreviewTableName;
    Op.Rings2 = RotationGeometry(M, S);
    WriteObjectFromPoints(Op, true);
    InsertPreview(M, S);
    Animate(M);
}

// A centre picked on the map is the centre from now on.
bool PickRotationCentreHere(TStateMachine& M, TEditState& S) {
    if (!PickRotationCentre(M))
        return false;
    S.HaveCentroid = false;
    return true;
}

void RotationStep(TStateMachine& M, TEditState& S) {
    // State 261 waits for the object and 262 is the running turn. A centre may be picked in both,
    // so that test comes first; in 262 a click that picks no centre changes nothing here.
    if (M.State() != 261 && M.State() != 262)
        return;
    if (PickRotationCentreHere(M, S) || M.State() != 261 || SelectedObjects.isEmpty())
        return;
    if (RefuseWithoutNodes(M, 260))
        return;
    M.Info(QStringLiteral("Нажмите кнопку мыши для принятия изменений"));
    M.ClearErrors();
    M.LocalNumbers();
    M.SetState(262);
    TakeObject(M, S);
    TOperation& Op = M.Operation();
    Op.X1 = M.CursorX();
    Op.Y1 = M.CursorY();
    TakeCentroid(M, S);
    M.TrackingTool();
    StartOrAgain(M, S, 260, [&] { StartRotation(M, S); });
}

// --- Geometry correction (code 28)

bool IsFixSide(const TOperation& Op, int ARing, int APoint) {
    for (const TMyPoint& Entry : Op.FixSides)
        if (Entry.RingIndex == ARing && Entry.PointIndex == APoint)
            return true;
    return false;
}

// The signed shift of the first picked side towards the cursor; the shown value is positive
// when the side moves out of its ring, whatever the ring's orientation.
double FixShift(TStateMachine& M, TEditState& S) {
    const TOperation& Op = M.Operation();
    const TOperation& O = Op;
    if (Op.FixSides.isEmpty())
        return 0;
    // Only the first picked side measures the shift; sides added later by SelectFixSide move by
    // the same amount, each along its own normal.
    const int R = Op.FixSides.first().RingIndex, P = Op.FixSides.first().PointIndex;
    const TMyPoints Ring = O.Rings1.value(R);
    if (P < 0 || P + 1 >= Ring.size())
        return 0;
    const TMyPoint C = CursorOf(M);
    TMyPoint F;
    double Shift = 0, Sign = 0;
    if (Foot(Ring[P], Ring[P + 1], C, F)) {
        // Areas relative to the side's start keep their precision far out.
        TMyPoints Local;
        for (const TMyPoint& V : Ring)
            Local << Minus(V, Ring[P]);
        const double A0 = RingArea(Local);
        // Puts the cursor between the side's ends and compares the areas. If a counter-clockwise
        // square of side 10 counts as +100, a cursor 2 outside it adds a triangle of 10: 110 is
        // larger, so Shift is +2. Clockwise, -100 becomes -110 and Shift is -2, which
        // OffsetSections again turns outwards.
        Local.insert(P + 1, Minus(C, Ring[P]));
        const double A1 = RingArea(Local);
        const double D = Dist(C, F);
        Shift = A1 >= A0 ? D : -D;
        // In the clockwise case above Sign is -1, so the shift of -2 is shown as 2.
        Sign = A1 >= 0 ? 1 : -1;
    }
    IToolWin* W = M.ToolWin();
    if (W && ChecksOf(S).Distance) {
        const double D = std::fabs(W->GetDistance());
        Shift = Shift > 0 ? D : -D;
    }
    if (W)
        W->SetDistance(RoundTo(3, Shift) * Sign);
    return Shift;
}

QVector<TMyPoints> FixedGeometry(const TOperation& Op, double AShift) {
    return OffsetSections(Op.Rings1, IsOpen(Op.Kind1), AShift,
                          [&Op](int ARing, int ASide) { return IsFixSide(Op, ARing, ASide); });
}

void StartGeometryFix(TStateMachine& M, TEditState& S) {
    TOperation& Op = M.Operation();
    Op.PreviewTable = PreviewTableName;
    TMyPoint First;
    First.RingIndex = 0;
    First.PointIndex = 0;
    int Ring = 0, Side = 0;
    if (NearestSide(Op.Rings1, IsOpen(Op.Kind1), CursorOf(M), Ring, Side)) {
        First.RingIndex = Ring;
        First.PointIndex = Side;
    }
    // FixShift and FixedGeometry both read FixSides, so the list has to be filled before they run.
    Op.FixSides = {First};
    Op.Rings2 = FixedGeometry(Op, FixShift(M, S));
    WriteObjectFromPoints(Op, true);
    InsertPreview(M, S);
    ShowMeasures(M, S, Op.Kind1);
    Animate(M);
}

void GeometryFixStep(TStateMachine& M, TEditState& S) {
    if (M.State() != 281 || RefuseWithoutNodes(M, 280))
        return;
    M.Info(QStringLiteral("Нажмите кнопку мыши для принятия изменений или укажите еще одну исправляемую "
                          "сторону объекта с нажатой клавишей Shift"));
    M.ClearErrors();
    M.LocalNumbers();
    M.SetState(282);
    TakeObject(M, S);
    M.RegionTool();
    StartOrAgain(M, S, 280, [&] { StartGeometryFix(M, S); });
}

template <class F> void WithState(TStateMachine& M, int32_t AState, F&& ABody) {
    if (M.State() != AState)
        return;
    // The local shared_ptr keeps the state alive for the whole body, even if the tools are
    // registered again meanwhile.
    if (const std::shared_ptr<TEditState> S = StateOf(M))
        ABody(*S);
}

// The preview exists. The geometry comes from the object as captured: a selection reported
// while the tool runs does not change what is written into the captured row.
bool Ready(const TEditState& S) {
    return !S.PreviewRows.isEmpty() && S.ObjectRow > 0;
}

} // namespace

// --- The geometry

bool ActiveAngleLine(const TAngleLineInput& I, TMyPoint& F, TMyPoint& S0, TMyPoint& E, double& AShown) {
    // Relative to A: the helpers keep their precision at map coordinates.
    const TMyPoint O = I.A;
    const TMyPoint A = Pt(0, 0), B = Minus(I.B, O), C = Minus(I.C, O);
    const double Beta = I.AngleDegrees * DegToRad;
    double X = 0, Y = 0;
    TMyPoint f = Minus(I.F, O);
    // At the start f is the foot of the perpendicular from the cursor, whatever the angle and
    // method. Afterwards method 1 moves f to where a line from the cursor meets the base line at
    // the angle, while method 0 keeps f where it was.
    if (I.Start) {
        if (!PerpendicularCrossPoint(A.X, A.Y, B.X, B.Y, C.X, C.Y, X, Y))
            return false;
        f = Pt(X, Y);
    } else if (I.Method == 1) {
        if (Dist(A, B) == 0 || !AngleCrossPoint(A.X, A.Y, B.X, B.Y, C.X, C.Y, Beta, X, Y))
            return false;
        f = Pt(X, Y);
    }
    TMyPoint s = f, e;
    if (I.DistanceFixed) {
        const double D = std::fabs(I.Distance);
        // A trial with +D shows to which side a positive distance leads. Example: base (0,0) to
        // (10,0), f (4,0), D = 5 and a trial end at (4,5) give Away = 50. The cursor (6,-2) has a
        // cross product of -20, so the signs differ, AShown becomes -5 and the second call sets
        // the end.
        if (!GetXYWithDAngle(A.X, A.Y, B.X, B.Y, f.X, f.Y, D, Beta, X, Y))
            return false;
        // The line goes to the cursor's side of the base line, for vertical base lines too.
        const double Away = Cross(A, B, Pt(X, Y)) - Cross(A, B, f);
        bool Positive = false;
        // Otherwise the trial end has not left the base line, as with a distance of 0 or an angle
        // along the line, and cannot tell the sides apart. Then a cursor above the line, or right
        // of a vertical one, means positive.
        if (std::fabs(Away) > 1e-9 * std::max(1.0, D * Dist(A, B)))
            Positive = Away * Cross(A, B, C) > 0;
        else
            Positive = RoundTo(15, B.X - A.X) != 0
                           ? C.Y - (A.Y + (B.Y - A.Y) / (B.X - A.X) * (C.X - A.X)) > 0
                           : C.X - (A.X + (B.X - A.X) / (B.Y - A.Y) * (C.Y - A.Y)) > 0;
        AShown = Positive ? D : -D;
        if (!GetXYWithDAngle(A.X, A.Y, B.X, B.Y, f.X, f.Y, AShown, Beta, X, Y))
            return false;
        e = Pt(X, Y);
    } else if (I.Method == 0) {
        if (!AngleCrossLength(A.X, A.Y, B.X, B.Y, C.X, C.Y, f.X, f.Y, Beta, X, Y))
            return false;
        e = Pt(X, Y);
        AShown = RoundTo(3, Dist(f, e));
    } else {
        s = C;
        e = f;
        AShown = RoundTo(3, Dist(f, C));
    }
    // The points go back to map coordinates. On a false return none of these three has been
    // written, though AShown may have been.
    F = Plus(f, O);
    S0 = Plus(s, O);
    E = Plus(e, O);
    return true;
}

QVector<TMyPoints> OffsetSections(const QVector<TMyPoints>& ARings, bool AOpen, double AOffset,
                                  const std::function<bool(int, int)>& AMoved) {
    QVector<TMyPoints> Result;
    for (int R = 0; R < ARings.size(); ++R) {
        const TMyPoints& Ring = ARings[R];
        const int M = SideCount(Ring, AOpen);
        if (M < 1) {
            // A section without sides is passed through, less its closing copy, so that each
            // result keeps the index of its input section.
            Result << (Ring.size() > 1 ? Ring.first(Ring.size() - 1) : Ring);
            continue;
        }
        const TMyPoint O = Ring[0];
        QVector<TMyPoint> P(M), Q(M);
        for (int K = 0; K < M; ++K) {
            P[K] = Ring[K];
            Q[K] = Ring[K + 1];
            const double L = Dist(P[K], Q[K]);
            // A side of no length has no normal: it stays.
            if (L == 0 || !AMoved(R, K))
                continue;
            // The normal points to the right of P to Q: for (0,0) to (10,0) and an offset of 1 it
            // is (0,-1). A positive offset therefore enlarges a counter-clockwise ring and shrinks
            // a clockwise one.
            const double NX = (Q[K].Y - P[K].Y) / L * AOffset, NY = -(Q[K].X - P[K].X) / L * AOffset;
            P[K] = Pt(P[K].X + NX, P[K].Y + NY);
            Q[K] = Pt(Q[K].X + NX, Q[K].Y + NY);
        }
        // A node becomes the crossing of its two sides' shifted lines. In a square from (0,0) to
        // (10,10), offset by 1, the bottom at y = -1 and the right side at x = 11 meet at (11,-1).
        // Lines that give no crossing, such as two sides in one direction, take the shifted end of
        // the first.
        const auto Join = [&](int K1, int K2) {
            TMyPoint X;
            return CrossOfLines(P[K1], Q[K1], P[K2], Q[K2], O, X) ? X : Q[K1];
        };
        TMyPoints Section;
        if (AOpen) {
            Section << P[0];
            for (int J = 1; J < M; ++J)
                Section << Join(J - 1, J);
            Section << Q[M - 1];
        } else {
            // Node 0 lies between the last side and the first. No closing copy is added;
            // UpdateObjectRow does that when it writes the real row.
            Section << Join(M - 1, 0);
            for (int J = 1; J < M; ++J)
                Section << Join(J - 1, J);
        }
        Result << Section;
    }
    return Result;
}

double SideSign(const TMyPoint& P, const TMyPoint& Q, const TMyPoint& C) {
    // Positive to the right of P to Q, matching the normal in OffsetSections: neither sign can
    // change without the other. A point on the line gets -1, which makes no difference at distance
    // 0.
    return Cross(P, Q, C) < 0 ? 1 : -1;
}

bool NearestSide(const QVector<TMyPoints>& ARings, bool AOpen, const TMyPoint& C, int& ARing, int& ASide,
                 const std::function<bool(int, int)>& ASkip) {
    double Best = std::numeric_limits<double>::infinity();
    bool Found = false;
    for (int R = 0; R < ARings.size(); ++R) {
        const TMyPoints& Ring = ARings[R];
        const int M = SideCount(Ring, AOpen);
        for (int K = 0; K < M; ++K) {
            if (ASkip && ASkip(R, K))
                continue;
            TMyPoint F;
            // A side counts only when the foot falls within its ends: for (0,0) to (10,0) a cursor
            // at (12,3) has its foot at (12,0), and the side is passed over.
            if (!Foot(Ring[K], Ring[K + 1], C, F) || !FootOnSide(Ring[K], Ring[K + 1], F))
                continue;
            const double D = Dist(C, F);
            // Strictly less, so of two sides equally near the first wins. ARing and ASide keep
            // their values when no side is found.
            if (D < Best) {
                Best = D;
                ARing = R;
                ASide = K;
                Found = true;
            }
        }
    }
    return Found;
}

QVector<TMyPoints> RotateSections(const QVector<TMyPoints>& ARings, double ACX, double ACY, double ATheta) {
    const double Cos = std::cos(ATheta), Sin = std::sin(ATheta);
    QVector<TMyPoints> Result;
    for (const TMyPoints& Ring : ARings) {
        TMyPoints Section;
        for (qsizetype I = 0; I + 1 < Ring.size(); ++I) {
            const double X = Ring[I].X - ACX, Y = Ring[I].Y - ACY;
            // A positive angle turns counter-clockwise: by 90 degrees about the origin, (1,0) goes
            // to (0,1). The loop stops one entry short to leave out the closing copy.
            Section << Pt(ACX + X * Cos - Y * Sin, ACY + X * Sin + Y * Cos);
        }
        Result << Section;
    }
    return Result;
}

// --- Registration and the routines

void SetEditSources(TStateMachine& AMachine, TEditSources ASources) {
    // Does nothing until RegisterEditTools has made a state, so it has to be called after it.
    if (const std::shared_ptr<TEditState> S = StateOf(AMachine))
        S->Sources = std::move(ASources);
}

void RegisterEditTools(TStateMachine& AMachine) {
    auto State = std::make_shared<TEditState>();
    // Registering again starts with a fresh state but keeps the sources. The old state must be
    // looked up before the insert below replaces its entry.
    if (const std::shared_ptr<TEditState> Old = StateOf(AMachine))
        State->Sources = Old->Sources;
    Registry().insert(&AMachine, State);
    const auto AbandonStep = [State](TStateMachine& M) { Abandon(M, *State); };

    TOperationSteps Line;
    Line.Step = [State](TStateMachine& M) { ActiveAngleStep(M, *State); };
    Line.Track = [](TStateMachine& M) { TrackActiveAngleLine(M, false); };
    Line.Abandon = AbandonStep;
    Line.TrackedStates = {142};
    AMachine.RegisterOperation(ocLineActiveAngle, std::move(Line));

    TOperationSteps Parallel;
    Parallel.Step = [State](TStateMachine& M) { ParallelStep(M, *State); };
    Parallel.Track = [](TStateMachine& M) { TrackParallelMove(M, false); };
    Parallel.Abandon = AbandonStep;
    Parallel.TrackedStates = {202};
    AMachine.RegisterOperation(ocParallelMove, std::move(Parallel));

    TOperationSteps Rotate;
    Rotate.Step = [State](TStateMachine& M) { RotationStep(M, *State); };
    Rotate.Track = [](TStateMachine& M) { TrackRotation(M, false); };
    Rotate.Abandon = AbandonStep;
    Rotate.TrackedStates = {262};
    AMachine.RegisterOperation(ocRotate, std::move(Rotate));

    TOperationSteps Fix;
    Fix.Step = [State](TStateMachine& M) { GeometryFixStep(M, *State); };
    Fix.Track = [](TStateMachine& M) { TrackGeometryFix(M, false); };
    Fix.Abandon = AbandonStep;
    Fix.TrackedStates = {282};
    AMachine.RegisterOperation(ocChangeGeometry, std::move(Fix));
}

void TrackActiveAngleLine(TStateMachine& AMachine, bool AFinish) {
    WithState(AMachine, 142, [&](TEditState& S) {
        // Ready is not needed here: this tool adds a new row and does not write to the captured
        // one, so a preview is enough.
        if (S.PreviewRows.isEmpty())
            return;
        TStateMachine& M = AMachine;
        TMyPoint S0, E;
        if (!AngleLineNow(M, false, S0, E))
            return;
        if (!AFinish) {
            WriteLine(S0, E, true);
            ReplacePreview(S, 0);
            return;
        }
        const QString Table = M.Operation().TableName;
        DeletePreview(M, S);
        WriteLine(S0, E, false);
        const int32_t Before = LastRowOf(Table);
        MBVars->SetGlobal(MBGlobal::CurrentTable, Table);
        MBApp->SendVerb(MBVerb::InsertObject);
        const int32_t Row = LastRowOf(Table);
        if (Row <= Before)
            return;
        SelectRowInto(Table, Row, QStringLiteral("Temp"));
        M.ClearErrors();
        M.Undo().Register(142, Table, {Row});
    });
}

void TrackParallelMove(TStateMachine& AMachine, bool AFinish) {
    WithState(AMachine, 202, [&](TEditState& S) {
        if (!Ready(S))
            return;
        TStateMachine& M = AMachine;
        if (AFinish) {
            FinishParallelMove(M, S);
            return;
        }
        TOperation& Op = M.Operation();
        const double R = ParallelOffset(M, S);
        Op.Rings2 = ParallelGeometry(Op, R);
        WriteObjectFromPoints(Op, true);
        ReplacePreview(S, 0);
        // The size is tested as well as the flag, since row 1 exists only when the second insert
        // was done.
        if (Op.BothSides && S.PreviewRows.size() > 1) {
            Op.Rings2 = ParallelGeometry(Op, -R);
            WriteObjectFromPoints(Op, true);
            ReplacePreview(S, 1);
        } else {
            ShowMeasures(M, S, Op.Kind1);
        }
    });
}

void TrackRotation(TStateMachine& AMachine, bool AFinish) {
    WithState(AMachine, 262, [&](TEditState& S) {
        if (!Ready(S))
            return;
        TStateMachine& M = AMachine;
        TOperation& Op = M.Operation();
        Op.Rings2 = RotationGeometry(M, S);
        if (!AFinish) {
            WriteObjectFromPoints(Op, true);
            ReplacePreview(S, 0);
            return;
        }
        // The preview goes first. If UpdateObjectRow then throws, neither the query table nor the
        // undo step is made for a change that did not happen.
        DeletePreview(M, S);
        UpdateObjectRow(S, Op.Kind1, Op.Rings2);
        SelectRowInto(S.ObjectTable, S.ObjectRow, QStringLiteral("Temp"));
        M.ClearErrors();
        M.Undo().Register(262, S.ObjectTable, {S.ObjectRow});
    });
}

void TrackGeometryFix(TStateMachine& AMachine, bool AFinish) {
    WithState(AMachine, 282, [&](TEditState& S) {
        if (!Ready(S))
            return;
        TStateMachine& M = AMachine;
        TOperation& Op = M.Operation();
        // The shift is measured on the side as captured, not on the preview, so repeated cursor
        // moves do not add up.
        Op.Rings2 = FixedGeometry(Op, FixShift(M, S));
        if (!AFinish) {
            WriteObjectFromPoints(Op, true);
            ReplacePreview(S, 0);
            ShowMeasures(M, S, Op.Kind1);
            return;
        }
        DeletePreview(M, S);
        UpdateObjectRow(S, Op.Kind1, Op.Rings2);
        SelectRowInto(S.ObjectTable, S.ObjectRow, QStringLiteral("Temp"));
        M.ClearErrors();
        M.Undo().Register(282, S.ObjectTable, {S.ObjectRow});
    });
}

void SelectFixSide(TStateMachine& AMachine) {
    WithState(AMachine, 282, [&](TEditState& S) {
        if (!Ready(S))
            return;
        TOperation& Op = AMachine.Operation();
        // The filter leaves out sides already picked, so a repeated click at one place takes the
        // next nearest side and the list gets no duplicates.
        int Ring = -1, Side = -1;
        if (!NearestSide(Op.Rings1, IsOpen(Op.Kind1), CursorOf(AMachine), Ring, Side,
                         [&Op](int R, int K) { return IsFixSide(Op, R, K); }))
            return;
        TMyPoint Entry;
        Entry.RingIndex = Ring;
        Entry.PointIndex = Side;
        // Appended at the end, so the first entry goes on measuring the shift. The preview shows
        // the new side at the next TrackGeometryFix.
        Op.FixSides << Entry;
    });
}
