#include "ShapeTools.h"

#include "ObjectWriter.h"
#include "StateMachine.h"
#include "Undo.h"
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

constexpr double HalfPi = std::numbers::pi / 2;
// Two vertices closer than this are one place.
constexpr double Coincide = 0.001;

TMyPoint Pt(double AX, double AY) {
    TMyPoint P;
    P.X = AX;
    P.Y = AY;
    return P;
}

double Dist(const TMyPoint& A, const TMyPoint& B) {
    return std::hypot(A.X - B.X, A.Y - B.Y);
}

// Twice the signed area of A B P, taken relative to A so that large coordinates keep their
// precision; positive when P lies left of A→B.
double Cross(const TMyPoint& A, const TMyPoint& B, const TMyPoint& P) {
    return (B.X - A.X) * (P.Y - A.Y) - (B.Y - A.Y) * (P.X - A.X);
}

// The running figure of one machine: the vertex list (shared by the orthogonal region and region
// plus, which never run together) and the preview row.
struct TShapeState {
    TShapeSources Sources;
    TMyPoints Points;
    // Vertices after the tracked one: 1 simple, 2 perpendicular (closing vertex last).
    int K = 1;
    // The preview's row in the scratch table; 0 while there is none.
    int32_t PreviewRow = 0;
};

QHash<const TStateMachine*, std::weak_ptr<TShapeState>>& Registry() {
    static QHash<const TStateMachine*, std::weak_ptr<TShapeState>> Map;
    return Map;
}

std::shared_ptr<TShapeState> StateOf(TStateMachine& M) {
    return Registry().value(&M).lock();
}

TShapeChecks ChecksOf(const TShapeState& S) {
    return S.Sources.Checks ? S.Sources.Checks() : TShapeChecks{};
}

int BuildModeOf(const TShapeState& S) {
    return S.Sources.BuildMode ? S.Sources.BuildMode() : SimpleBuildMode;
}

TMyPoint GlobalPoint(const QString& AX, const QString& AY) {
    return Pt(MBStrToFloat(MBVars->GetGlobal(AX)), MBStrToFloat(MBVars->GetGlobal(AY)));
}

TMyPoint CursorOf(const TStateMachine& M) {
    return Pt(M.CursorX(), M.CursorY());
}

[[noreturn]] void Refuse(TStateMachine& M, const QString& AText) {
    M.Error(AText);
    throw ETerravox(AText);
}

int32_t RowCountOf(const QString& ATable) {
    MBVars->SetGlobal(MBGlobal::CurrentTable, ATable);
    return StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo));
}

void WriteRegion(const TMyPoints& APoints, bool AFlat) {
    WriteObjectFromPoints(KindRegion, {APoints}, AFlat);
}

void WriteSideLine(const TMyPoint& A, const TMyPoint& B) {
    WriteObjectFromPoints(KindLine, {TMyPoints{A, B}}, true);
}

// The object just built becomes the preview row of the scratch table, animated.
void InsertPreview(TStateMachine& M, TShapeState& S) {
    TOperationRunner& R = M.Runner();
    M.Operation().PreviewTable = PreviewTableName;
    MBVars->SetGlobal(MBGlobal::CurrentTable, PreviewTableName);
    MBApp->SendVerb(MBVerb::InsertObject);
    R.FAnimating = true;
    R.FAnimatedTable = PreviewTableName;
    MBApp->SendVerb(MBVerb::AnimateOn);
    S.PreviewRow = RowCountOf(PreviewTableName);
    R.FPreviewRows = {S.PreviewRow};
}

void ReplacePreview(const TShapeState& S) {
    MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(S.PreviewRow));
    MBVars->SetGlobal(MBGlobal::CurrentTable, PreviewTableName);
    MBApp->SendVerb(MBVerb::UpdateObject);
}

// Before the GIS has told its units (no front-window or selection report yet) there is nothing
// to measure in; the drawing goes on without the label.
void ShowMeasures(TStateMachine& M, const TShapeState& S) {
    if (SelectionUnits.AreaUnit.trimmed().isEmpty() || SelectionUnits.DistUnit.trimmed().isEmpty())
        return;
    if (IToolWin* W = M.ToolWin())
        W->ShowAreaPerimeter(MeasureRowArea(PreviewTableName, S.PreviewRow, true),
                             MeasureRowLength(PreviewTableName, S.PreviewRow, true));
}

void DeletePreview(TStateMachine& M, TShapeState& S) {
    if (S.PreviewRow <= 0)
        return;
    const int32_t Row = S.PreviewRow;
    S.PreviewRow = 0;
    M.Runner().FPreviewRows.removeAll(Row);
    if (MapInfoApp)
        MapInfoApp->Do(QStringLiteral("Delete From ") + PreviewTableName + QStringLiteral(" Where RowID = ") +
                       QString::number(Row));
}

// The finished figure goes into the operation's table; the preview goes and the undo entry
// names the new row. Refused, with everything left as it was, when the figure has no area or
// the table did not receive it.
void StoreFigure(TStateMachine& M, TShapeState& S, const TMyPoints& APoints, int32_t AUndoState) {
    if (!HasArea(APoints))
        Refuse(M, ShapeNotBuiltMessage);
    const QString Table = M.Operation().TableName;
    if (Table.trimmed().isEmpty())
        Refuse(M, NoTargetTableMessage);
    const int32_t Before = RowCountOf(Table);
    WriteRegion(APoints, false);
    MBVars->SetGlobal(MBGlobal::CurrentTable, Table);
    MBApp->SendVerb(MBVerb::InsertObject);
    // Only a row the insert added is ours: undo deletes it.
    const int32_t Row = RowCountOf(Table);
    if (Row != Before + 1)
        Refuse(M, ShapeNotStoredMessage);
    DeletePreview(M, S);
    S.Points.clear();
    M.ClearErrors();
    M.Undo().Register(AUndoState, Table, {Row});
}

// The entry registered at the first click names the preview while the figure grows.
bool EntryNamesPreview(TStateMachine& M, const TShapeState& S) {
    return S.PreviewRow > 0 && M.Undo().Present() && M.Undo().Table() == PreviewTableName &&
           M.Undo().Rows().contains(S.PreviewRow);
}

void Abandon(TStateMachine& M, TShapeState& S) {
    // A figure left before it was stored: the entry named its preview, which goes now.
    const bool PreviewEntry = EntryNamesPreview(M, S);
    DeletePreview(M, S);
    S.Points.clear();
    if (PreviewEntry)
        M.Undo().Clear();
}

// Undo took the growing region's preview away: the region starts over at its first click.
bool StartedOver(TStateMachine& M, TShapeState& S) {
    const int32_t State = M.State();
    if (State != 132 && State != 133 && State != 212 && State != 213)
        return false;
    if (S.PreviewRow <= 0 || M.Runner().FPreviewRows.contains(S.PreviewRow))
        return false;
    S.PreviewRow = 0;
    S.Points.clear();
    M.Again(State / 10 * 10);
    return true;
}

// --- Rotated rectangle (code 12)

void StartRotatedRect(TStateMachine& M, TShapeState& S, const TMyPoint& P1, const TMyPoint& P2) {
    const TMyPoint C = CursorOf(M);
    double X = 0, Y = 0;
    TMyPoint K4 = P1;
    if (PerpendicularLength(P1.X, P1.Y, P2.X, P2.Y, C.X, C.Y, X, Y))
        K4 = Pt(X, Y);
    WriteRegion({P1, P2, C, K4}, true);
    InsertPreview(M, S);
    ShowMeasures(M, S);
}

void RotatedRectStep(TStateMachine& M, TShapeState& S) {
    if (M.State() != 121)
        return;
    const TMyPoint P1 = GlobalPoint(MBGlobal::LineX1, MBGlobal::LineY1);
    const TMyPoint P2 = GlobalPoint(MBGlobal::LineX2, MBGlobal::LineY2);
    if (Dist(P1, P2) < Coincide) {
        M.Error(ZeroSideMessage);
        M.Runner().BeginOperation(120);
        return;
    }
    M.Info(QStringLiteral("Укажите диагональную точку"));
    M.ClearErrors();
    M.LocalNumbers();
    M.SetState(122);
    M.TrackingTool();
    StartRotatedRect(M, S, P1, P2);
    // The entry is there while the rectangle follows the cursor: until the click it takes the
    // preview away, after it the rectangle (StoreFigure registers it again).
    M.Undo().Register(122, PreviewTableName, {S.PreviewRow});
}

// --- Orthogonal region (code 13) and region plus (code 21)

void StartSide(TStateMachine& M, TShapeState& S) {
    const TMyPoint P = GlobalPoint(MBGlobal::LineX1, MBGlobal::LineY1);
    S.Points = {P, P};
    S.K = 1;
    WriteSideLine(P, P);
    InsertPreview(M, S);
}

void TrackSide(TStateMachine& M, TShapeState& S) {
    if (S.Points.size() < 2 || S.PreviewRow <= 0)
        return;
    const TMyPoint P0 = S.Points[0];
    const TMyPoint C = CursorOf(M);
    IToolWin* W = M.ToolWin();
    TMyPoint E = C;
    if (W && ChecksOf(S).Distance) {
        const double D = W->GetDistance();
        // On the first vertex the side has no direction yet.
        if (Dist(P0, C) == 0)
            return;
        double X = 0, Y = 0;
        GetXYWithD(P0.X, P0.Y, C.X, C.Y, C.X, C.Y, D, X, Y);
        E = Pt(X, Y);
    } else if (W) {
        W->SetDistance(RoundTo(3, Dist(P0, C)));
    }
    S.Points[1] = E;
    WriteSideLine(P0, E);
    ReplacePreview(S);
}

// The second click fixes the first side: the preview line becomes a region. A side without
// length gives no direction to build on, so that click is refused and the side stays tracked.
void StartRegion(TStateMachine& M, TShapeState& S, int32_t ANextState, int AK) {
    if (S.Points.size() < 2 || S.PreviewRow <= 0)
        return;
    const TMyPoint P0 = S.Points[0];
    const TMyPoint P1 = S.Points[1];
    if (Dist(P0, P1) < Coincide) {
        M.Error(ZeroSideMessage);
        return;
    }
    M.Info(QStringLiteral("Укажите следующую точку / с нажатой клавишей Shift - окончание ввода"));
    M.ClearErrors();
    M.LocalNumbers();
    M.SetState(ANextState);
    M.RegionTool();
    S.K = AK;
    S.Points.append(P1);
    if (AK == 2)
        S.Points.append(P0); // the closing vertex, level with the first side at its start
    WriteRegion(S.Points, true);
    ReplacePreview(S);
}

void FirstSideStep(TStateMachine& M, TShapeState& S, int32_t ATag) {
    M.Info(QStringLiteral("Укажите вторую точку области"));
    M.ClearErrors();
    M.LocalNumbers();
    M.SetState(ATag + 2);
    // The entry is there from the first click: until the region is stored it takes the preview
    // away, after that the region (StoreFigure registers it again).
    M.RegionTool();
    StartSide(M, S);
    M.Undo().Register(ATag + 2, PreviewTableName, {S.PreviewRow});
}

void OrthoStep(TStateMachine& M, TShapeState& S) {
    switch (M.State()) {
    case 131:
        FirstSideStep(M, S, 130);
        return;
    case 132:
        if (!StartedOver(M, S))
            StartRegion(M, S, 133, BuildModeOf(S) == PerpendicularBuildMode ? 2 : 1);
        return;
    default:
        return;
    }
}

void RegionPlusStep(TStateMachine& M, TShapeState& S) {
    switch (M.State()) {
    case 211:
        FirstSideStep(M, S, 210);
        return;
    case 212:
        if (!StartedOver(M, S))
            StartRegion(M, S, 213, 1);
        return;
    default:
        return;
    }
}

// The preview region of the vertex list, with its area and perimeter shown.
void ShowRegion(TStateMachine& M, const TShapeState& S) {
    WriteRegion(S.Points, true);
    ReplacePreview(S);
    ShowMeasures(M, S);
}

bool TrackOrtho(TStateMachine& M, TShapeState& S) {
    const int K = S.K;
    const qsizetype N = S.Points.size();
    if (N < K + 2 || S.PreviewRow <= 0)
        return false;
    const TMyPoint A = S.Points[N - K - 2];
    const TMyPoint B = S.Points[N - K - 1];
    const TMyPoint C = CursorOf(M);
    IToolWin* W = M.ToolWin();
    TMyPoint T;
    if (W && ChecksOf(S).Distance) {
        double Signed = 0;
        if (!OrthoVertexByDistance(A, B, C, W->GetDistance(), HalfPi, Signed, T))
            return false;
        W->SetDistance(Signed);
    } else {
        double X = 0, Y = 0;
        if (!PerpendicularLength(B.X, B.Y, A.X, A.Y, C.X, C.Y, X, Y))
            return false;
        T = Pt(X, Y);
        if (W)
            W->SetDistance(RoundTo(3, Dist(B, T)));
    }
    S.Points[N - K] = T;
    if (K == 2) {
        const TMyPoint& P0 = S.Points[0];
        const TMyPoint& P1 = S.Points[1];
        double X = 0, Y = 0;
        const int Done = N % 2 ? PerpendicularCrossPoint(P0.X, P0.Y, P1.X, P1.Y, T.X, T.Y, X, Y)
                               : PerpendicularLength(P0.X, P0.Y, P1.X, P1.Y, T.X, T.Y, X, Y);
        if (Done)
            S.Points[N - 1] = Pt(X, Y);
    }
    ShowRegion(M, S);
    return true;
}

bool TrackPlus(TStateMachine& M, TShapeState& S) {
    const qsizetype N = S.Points.size();
    if (N < 3 || S.PreviewRow <= 0)
        return false;
    const TMyPoint A = S.Points[N - 3];
    const TMyPoint B = S.Points[N - 2];
    const TMyPoint C = CursorOf(M);
    IToolWin* W = M.ToolWin();
    const TShapeChecks Checks = W ? ChecksOf(S) : TShapeChecks{};
    TMyPoint T = C;
    double X = 0, Y = 0;
    if (Checks.Distance) {
        const double D = W->GetDistance();
        const double Beta = Checks.Angle ? W->GetActiveAngle() * std::numbers::pi / 180 : HalfPi;
        double Signed = 0;
        TMyPoint Turned;
        if (!OrthoVertexByDistance(A, B, C, D, Beta, Signed, Turned))
            return false;
        W->SetDistance(Signed);
        if (Checks.Angle) {
            T = Turned;
        } else {
            // The cursor on the last vertex gives no direction.
            if (Dist(B, C) == 0)
                return false;
            GetXYWithD(B.X, B.Y, C.X, C.Y, C.X, C.Y, D, X, Y);
            T = Pt(X, Y);
            W->SetActiveAngle(GetAngleOnXY(A.X, A.Y, B.X, B.Y, T.X, T.Y));
        }
    } else if (Checks.Angle) {
        const double Beta = W->GetActiveAngle() * std::numbers::pi / 180;
        if (!AngleCrossLength(A.X, A.Y, B.X, B.Y, C.X, C.Y, B.X, B.Y, Beta, X, Y))
            return false;
        T = Pt(X, Y);
        W->SetDistance(RoundTo(3, Dist(B, T)));
    } else if (W) {
        W->SetDistance(RoundTo(3, Dist(B, C)));
        W->SetActiveAngle(GetAngleOnXY(A.X, A.Y, B.X, B.Y, C.X, C.Y));
    }
    S.Points[N - 1] = T;
    ShowRegion(M, S);
    return true;
}

// A click fixes the tracked vertex T; the next one starts on the perpendicular to B T through T,
// level with the cursor, and is tracked at once. A side of no length adds nothing.
bool AddVertex(TStateMachine& M, TShapeState& S) {
    const int K = S.K;
    const qsizetype N = S.Points.size();
    if (N < K + 2 || S.PreviewRow <= 0)
        return false;
    const TMyPoint T = S.Points[N - K];
    const TMyPoint B = S.Points[N - K - 1];
    if (Dist(T, B) < Coincide)
        return false;
    const TMyPoint C = CursorOf(M);
    double X = 0, Y = 0;
    if (!PerpendicularLength(T.X, T.Y, B.X, B.Y, C.X, C.Y, X, Y))
        return false;
    S.Points.append(S.Points.last());
    S.Points[N + 1 - K] = Pt(X, Y);
    return true;
}

// Simple mode closes orthogonally from the last fixed vertex; then the collinear vertices go.
TMyPoints OrthoOutline(const TShapeState& S) {
    TMyPoints P = S.Points;
    const qsizetype N = P.size();
    if (S.K == 1 && N >= 3) {
        const TMyPoint& P0 = P[0];
        const TMyPoint& P1 = P[1];
        const TMyPoint Q = P[N - 2];
        double X = 0, Y = 0;
        const int Done = N % 2 ? PerpendicularCrossPoint(P0.X, P0.Y, P1.X, P1.Y, Q.X, Q.Y, X, Y)
                               : PerpendicularLength(P0.X, P0.Y, P1.X, P1.Y, Q.X, Q.Y, X, Y);
        if (Done)
            P[N - 1] = Pt(X, Y);
    }
    return CleanOrthoVertices(P);
}

template <class F> void WithState(TStateMachine& M, int32_t AState, F&& ABody) {
    if (M.State() != AState)
        return;
    if (const std::shared_ptr<TShapeState> S = StateOf(M); S && !StartedOver(M, *S))
        ABody(*S);
}

} // namespace

// --- The geometry

bool RotatedRectCorners(const TRectInput& I, TRectCorners& R) {
    const TMyPoint& P1 = I.P1;
    const TMyPoint& P2 = I.P2;
    const TMyPoint& C = I.C;
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    double X = 0, Y = 0;
    TMyPoint K2, K3, K4;
    const auto Along = [&](double ADistance, double AAngle, TMyPoint& AOut) {
        if (!GetXYWithDAngle(P1.X, P1.Y, P2.X, P2.Y, P1.X, P1.Y, ADistance, AAngle, X, Y))
            return false;
        AOut = Pt(X, Y);
        return true;
    };
    // The foot of the perpendicular from U onto the parallel to U V through P.
    const auto Across = [&](const TMyPoint& U, const TMyPoint& V, const TMyPoint& P, TMyPoint& AOut) {
        if (!PerpendicularLength(U.X, U.Y, V.X, V.Y, P.X, P.Y, X, Y))
            return false;
        AOut = Pt(X, Y);
        return true;
    };
    R.Length = R.Width = NaN;
    if (I.LengthFixed && I.WidthFixed) {
        if (!Along(I.Length, 0, K2) || !Along(I.Width, HalfPi, K4) || !Across(K2, P1, K4, K3))
            return false;
    } else if (I.LengthFixed) {
        if (!Along(I.Length, 0, K2) || !Across(P1, K2, C, K4) || !Across(K2, P1, K4, K3))
            return false;
        R.Width = Dist(P1, K4);
    } else if (I.WidthFixed) {
        if (!Along(I.Width, HalfPi, K4) || !Across(P1, K4, C, K2) || !Across(K2, P1, K4, K3))
            return false;
        R.Length = Dist(P1, K2);
    } else {
        if (!PerpendicularCrossPoint(P1.X, P1.Y, P2.X, P2.Y, C.X, C.Y, X, Y))
            return false;
        K2 = Pt(X, Y);
        if (!Across(P1, K2, C, K4))
            return false;
        K3 = C;
        R.Length = Dist(P1, K2);
        R.Width = Dist(P1, K4);
    }
    R.K[0] = P1;
    R.K[1] = K2;
    R.K[2] = K3;
    R.K[3] = K4;
    return true;
}

bool OrthoVertexByDistance(const TMyPoint& A, const TMyPoint& B, const TMyPoint& C, double D, double AAngle,
                           double& ASigned, TMyPoint& T) {
    const double Magnitude = std::fabs(D);
    double X = 0, Y = 0;
    if (!GetXYWithDAngle(A.X, A.Y, B.X, B.Y, B.X, B.Y, Magnitude, AAngle, X, Y))
        return false;
    const double Side = Dist(A, B);
    if (Side == 0)
        return false;
    // How far the vertex at +|D| lies from the line A B, and the cursor.
    const double Plus = Cross(A, B, Pt(X, Y)) / Side;
    const double Cursor = Cross(A, B, C) / Side;
    bool Positive = false;
    if (std::fabs(Plus) > 1e-9) {
        Positive = Plus * Cursor > 0;
    } else {
        // The vertex lies on the line itself: above (right of a vertical side) is positive.
        const double DX = B.X - A.X;
        Positive = RoundTo(15, DX) != 0 ? C.Y - (A.Y + (B.Y - A.Y) / DX * (C.X - A.X)) > 0
                                        : C.X - (A.X + DX / (B.Y - A.Y) * (C.Y - A.Y)) > 0;
    }
    ASigned = Positive ? Magnitude : -Magnitude;
    if (!GetXYWithDAngle(A.X, A.Y, B.X, B.Y, B.X, B.Y, ASigned, AAngle, X, Y))
        return false;
    T = Pt(X, Y);
    return true;
}

TMyPoints CleanOrthoVertices(const TMyPoints& P) {
    TMyPoints Kept;
    const qsizetype N = P.size();
    for (qsizetype I = 0; I < N; ++I) {
        const TMyPoint& V = P[I];
        const TMyPoint& Prev = P[(I + N - 1) % N];
        const TMyPoint& Next = P[(I + 1) % N];
        const double Turn = (Prev.X - V.X) * (Next.Y - V.Y) - (Next.X - V.X) * (Prev.Y - V.Y);
        if (RoundTo(3, Turn) == 0 && Prev.Y != V.Y && Prev.X != V.X)
            continue;
        Kept << V;
    }
    return Kept;
}

bool HasArea(const TMyPoints& P) {
    TMyPoints Distinct;
    for (const TMyPoint& V : P)
        if (Distinct.isEmpty() || Dist(Distinct.last(), V) >= Coincide)
            Distinct << V;
    while (Distinct.size() > 1 && Dist(Distinct.first(), Distinct.last()) < Coincide)
        Distinct.removeLast();
    if (Distinct.size() < 3)
        return false;
    double Twice = 0;
    for (qsizetype I = 1; I + 1 < Distinct.size(); ++I)
        Twice += Cross(Distinct[0], Distinct[I], Distinct[I + 1]);
    return std::fabs(Twice) / 2 > Coincide * Coincide;
}

// --- Registration and the routines

void SetShapeSources(TStateMachine& AMachine, TShapeSources ASources) {
    if (const std::shared_ptr<TShapeState> S = StateOf(AMachine))
        S->Sources = std::move(ASources);
}

void RegisterShapeTools(TStateMachine& AMachine) {
    auto State = std::make_shared<TShapeState>();
    if (const std::shared_ptr<TShapeState> Old = StateOf(AMachine))
        State->Sources = Old->Sources;
    Registry().insert(&AMachine, State);
    const auto AbandonStep = [State](TStateMachine& M) { Abandon(M, *State); };

    TOperationSteps Rect;
    Rect.Step = [State](TStateMachine& M) { RotatedRectStep(M, *State); };
    Rect.Track = [](TStateMachine& M) { TrackRotatedRect(M, false); };
    Rect.Abandon = AbandonStep;
    Rect.TrackedStates = {122};
    AMachine.RegisterOperation(ocRotatedRect, std::move(Rect));

    TOperationSteps Ortho;
    Ortho.Step = [State](TStateMachine& M) { OrthoStep(M, *State); };
    Ortho.Track = [](TStateMachine& M) {
        TrackOrthoSide(M);
        TrackOrthoRegion(M);
    };
    Ortho.Abandon = AbandonStep;
    Ortho.TrackedStates = {132, 133};
    AMachine.RegisterOperation(ocOrthoRegion, std::move(Ortho));

    TOperationSteps Plus;
    Plus.Step = [State](TStateMachine& M) { RegionPlusStep(M, *State); };
    Plus.Track = [](TStateMachine& M) {
        TrackRegionPlusSide(M);
        TrackRegionPlus(M);
    };
    Plus.Abandon = AbandonStep;
    Plus.TrackedStates = {212, 213};
    AMachine.RegisterOperation(ocRegionPlus, std::move(Plus));
}

void TrackRotatedRect(TStateMachine& AMachine, bool AFinish) {
    WithState(AMachine, 122, [&](TShapeState& S) {
        // No preview: none was drawn, or undo took it away.
        if (S.PreviewRow <= 0 || !AMachine.Runner().FPreviewRows.contains(S.PreviewRow))
            return;
        TStateMachine& M = AMachine;
        TRectInput In;
        In.P1 = GlobalPoint(MBGlobal::LineX1, MBGlobal::LineY1);
        In.P2 = GlobalPoint(MBGlobal::LineX2, MBGlobal::LineY2);
        In.C = CursorOf(M);
        IToolWin* W = M.ToolWin();
        if (W) {
            const TShapeChecks Checks = ChecksOf(S);
            In.LengthFixed = Checks.Length;
            In.WidthFixed = Checks.Width;
            if (In.LengthFixed)
                In.Length = W->GetRectLength();
            if (In.WidthFixed)
                In.Width = W->GetRectWidth();
        }
        TRectCorners R;
        if (!RotatedRectCorners(In, R)) {
            if (AFinish)
                Refuse(M, ShapeNotBuiltMessage);
            return;
        }
        if (W && !In.LengthFixed)
            W->SetRectLength(RoundTo(3, R.Length));
        if (W && !In.WidthFixed)
            W->SetRectWidth(RoundTo(3, R.Width));
        const TMyPoints Corners{R.K[0], R.K[1], R.K[2], R.K[3]};
        if (AFinish) {
            StoreFigure(M, S, Corners, 122);
            return;
        }
        WriteRegion(Corners, true);
        ReplacePreview(S);
        ShowMeasures(M, S);
    });
}

void TrackOrthoSide(TStateMachine& AMachine) {
    WithState(AMachine, 132, [&](TShapeState& S) { TrackSide(AMachine, S); });
}

void TrackOrthoRegion(TStateMachine& AMachine) {
    WithState(AMachine, 133, [&](TShapeState& S) { TrackOrtho(AMachine, S); });
}

void AddOrthoPoint(TStateMachine& AMachine) {
    WithState(AMachine, 133, [&](TShapeState& S) {
        if (AddVertex(AMachine, S))
            TrackOrtho(AMachine, S);
    });
}

void FinishOrthoRegion(TStateMachine& AMachine) {
    WithState(AMachine, 133, [&](TShapeState& S) {
        if (S.Points.size() >= S.K + 2)
            StoreFigure(AMachine, S, OrthoOutline(S), 132);
    });
}

void TrackRegionPlusSide(TStateMachine& AMachine) {
    WithState(AMachine, 212, [&](TShapeState& S) { TrackSide(AMachine, S); });
}

void TrackRegionPlus(TStateMachine& AMachine) {
    WithState(AMachine, 213, [&](TShapeState& S) { TrackPlus(AMachine, S); });
}

void AddRegionPlusPoint(TStateMachine& AMachine) {
    WithState(AMachine, 213, [&](TShapeState& S) {
        if (AddVertex(AMachine, S))
            TrackPlus(AMachine, S);
    });
}

void FinishRegionPlus(TStateMachine& AMachine) {
    WithState(AMachine, 213, [&](TShapeState& S) {
        if (S.Points.size() >= 3)
            StoreFigure(AMachine, S, S.Points, 212);
    });
}
