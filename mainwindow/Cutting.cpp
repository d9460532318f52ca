#include "Cutting.h"

#include "Capture.h"
#include "Explode.h"
#include "NodeVerbs.h"
#include "ObjectWriter.h"
#include "SelectionLoader.h"
#include "StateMachine.h"
#include "Undo.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"

#include "platform/gis/GisDeferred.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace {

bool Coincide(const TMyPoint& A, const TMyPoint& B) {
    return std::hypot(A.X - B.X, A.Y - B.Y) < CutCoincidence;
}

// A section without the copy of its first node that closes it in the selection model.
TMyPoints Distinct(const TMyPoints& ARing) {
    return ARing.isEmpty() ? ARing : ARing.first(ARing.size() - 1);
}

QVector<TMyPoints> DistinctSections(const QVector<TMyPoints>& ARings) {
    QVector<TMyPoints> Result;
    Result.reserve(ARings.size());
    for (const TMyPoints& Ring : ARings)
        Result << Distinct(Ring);
    return Result;
}

bool TouchesAny(const TMyPoint& P, const QVector<TMyPoints>& ASections) {
    for (const TMyPoints& S : ASections)
        for (const TMyPoint& C : S)
            if (Coincide(P, C))
                return true;
    return false;
}

TCutPiece& PieceAt(TCutPieces& APieces, qsizetype K) {
    while (APieces.size() <= K)
        APieces.append(TCutPiece());
    return APieces[K];
}

// Same node count and coinciding nodes, in the same or in the reverse order.
bool SamePath(const TMyPoints& A, const TMyPoints& B) {
    if (A.size() != B.size() || A.isEmpty())
        return false;
    bool Forward = true, Backward = true;
    const qsizetype N = A.size();
    for (qsizetype I = 0; I < N && (Forward || Backward); ++I) {
        Forward = Forward && Coincide(A[I], B[I]);
        Backward = Backward && Coincide(A[I], B[N - 1 - I]);
    }
    return Forward || Backward;
}

// One way along the cutter from a boundary node: the cutter nodes followed while they lie inside,
// up to the first one that meets the ring again further on.
struct TCandidate {
    TMyPoints Path; // the boundary node, then the cutter nodes
    qsizetype Return = -1;
    bool Complete() const { return Return >= 0; }
};

// The walk over one ring; the used paths run across all rings of the call.
class TRingWalk {
public:
    TRingWalk(const TMyPoints& ANodes, const QVector<TMyPoints>& ACutter, bool AClosedCutter,
              const TCutInsideTest& AInside, QVector<TMyPoints>& AUsed)
        : N(ANodes), C(ACutter), Closed(AClosedCutter), Inside(AInside), Used(AUsed) {}

    void Run(TCutPieces& APieces) {
        qsizetype First = 0, Last = N.size() - 1, CutEnd = Last;
        for (qsizetype K = 0;; ++K) {
            TMyPoints Piece, Path;
            bool Taken = false;
            for (qsizetype L = First; L <= Last; ++L) {
                Piece.append(N[L]);
                if (Taken)
                    continue;
                std::optional<TCandidate> Cut;
                for (qsizetype S = 0; S < C.size() && !Cut; ++S)
                    for (qsizetype J = 0; J < C[S].size() && !Cut; ++J)
                        if (Coincide(N[L], C[S][J]))
                            Cut = TryCut(L, Last, S, J);
                if (!Cut)
                    continue;
                // The return node itself is not appended again: its cutter node was.
                Piece.append(Cut->Path.mid(1));
                Path = Cut->Path;
                First = L;
                CutEnd = Cut->Return;
                Taken = true;
                L = Cut->Return; // the walk goes on after the return node
            }
            Last = CutEnd;
            // Closed along the previous cut, back from its end to its start.
            if (!Used.isEmpty() && Used.last().size() >= 3) {
                const TMyPoints& Previous = Used.last();
                for (qsizetype I = Previous.size() - 2; I >= 1; --I)
                    Piece.append(Previous[I]);
            }
            Used.append(Path);
            PieceAt(APieces, K).append(Piece);
            if (Path.isEmpty())
                return;
        }
    }

private:
    const TMyPoints& N;
    const QVector<TMyPoints>& C;
    const bool Closed;
    const TCutInsideTest& Inside;
    QVector<TMyPoints>& Used;

    bool IsUsed(const TMyPoints& APath) const {
        for (const TMyPoints& U : Used)
            if (SamePath(U, APath))
                return true;
        return false;
    }

    TCandidate Follow(qsizetype L, qsizetype Last, qsizetype S, qsizetype J, int AStep) const {
        const TMyPoints& Section = C[S];
        const qsizetype M = Section.size();
        TCandidate Result;
        Result.Path.append(N[L]);
        // A closed cutter runs on past its first node; an open one ends there.
        for (qsizetype Steps = 1; Steps < M; ++Steps) {
            qsizetype Q = J + AStep * Steps;
            if (Closed)
                Q = ((Q % M) + M) % M;
            else if (Q < 0 || Q >= M)
                break;
            const TMyPoint& Node = Section[Q];
            if (!Inside(Node))
                break;
            Result.Path.append(Node);
            for (qsizetype P = L + 1; P <= Last; ++P)
                if (Coincide(N[P], Node)) {
                    Result.Return = P;
                    return Result;
                }
        }
        return Result;
    }

    // The cut taken at boundary node L where it meets cutter node J of section S, if any.
    std::optional<TCandidate> TryCut(qsizetype L, qsizetype Last, qsizetype S, qsizetype J) const {
        std::optional<TCandidate> Aside;
        const TCandidate Forward = Follow(L, Last, S, J, +1);
        if (Forward.Complete() && !IsUsed(Forward.Path)) {
            // Taken at once unless the ring meets this cutter section again beyond the return.
            bool MeetsLater = false;
            for (qsizetype T = Forward.Return + 1; T <= Last && !MeetsLater; ++T)
                MeetsLater = TouchesAny(N[T], {C[S]});
            if (!MeetsLater)
                return Forward;
            Aside = Forward;
        }
        if (J > 0 || Closed) {
            const TCandidate Backward = Follow(L, Last, S, J, -1);
            if (Backward.Complete() && !IsUsed(Backward.Path))
                return Backward;
        }
        return Aside;
    }
};

} // namespace

TCutPieces CutLinear(const QVector<TMyPoints>& ARings, const QVector<TMyPoints>& ACutter) {
    const QVector<TMyPoints> Cutter = DistinctSections(ACutter);
    TCutPieces Pieces;
    for (const TMyPoints& Ring : ARings) {
        qsizetype K = 0;
        PieceAt(Pieces, K).append(TMyPoints());
        for (const TMyPoint& P : Distinct(Ring)) {
            Pieces[K].last().append(P);
            if (!TouchesAny(P, Cutter))
                continue;
            ++K;
            PieceAt(Pieces, K).append(TMyPoints{P});
        }
    }
    for (TCutPiece& Piece : Pieces)
        Piece.removeIf([](const TMyPoints& S) { return S.size() < 2; });
    return Pieces;
}

TCutPieces CutRegion(const QVector<TMyPoints>& ARings, const QVector<TMyPoints>& ACutter,
                     const TCutInsideTest& AInside, bool AClosedCutter) {
    const QVector<TMyPoints> Cutter = DistinctSections(ACutter);
    TCutPieces Pieces;
    QVector<TMyPoints> Used;
    for (const TMyPoints& Ring : ARings) {
        const TMyPoints Nodes = Distinct(Ring);
        TRingWalk(Nodes, Cutter, AClosedCutter, AInside, Used).Run(Pieces);
    }
    return Pieces;
}

void CleanRegionPieces(TCutPieces& APieces, const QVector<TMyPoints>& ACutter, bool AClosedCutter) {
    const QVector<TMyPoints> Cutter = DistinctSections(ACutter);
    for (TCutPiece& Piece : APieces) {
        for (TMyPoints& Section : Piece) {
            const qsizetype Count = Section.size();
            TMyPoints Kept;
            for (qsizetype I = 0; I < Count; ++I) {
                const TMyPoint& Node = Section[I];
                const TMyPoint& Before = Section[(I + Count - 1) % Count];
                const TMyPoint& After = Section[(I + 1) % Count];
                bool Passes = true;
                for (const TMyPoints& Cut : Cutter) {
                    const qsizetype M = Cut.size();
                    qsizetype J = 0;
                    while (J < M && !Coincide(Node, Cut[J]))
                        ++J;
                    if (J == M)
                        continue;
                    // An open cutter has no node before its first or after its last one.
                    const TMyPoint& CBefore = J > 0 ? Cut[J - 1] : (AClosedCutter ? Cut[M - 1] : Cut[J]);
                    const TMyPoint& CAfter = J + 1 < M ? Cut[J + 1] : (AClosedCutter ? Cut[0] : Cut[J]);
                    if (!(Coincide(Before, CBefore) || Coincide(Before, CAfter) || Coincide(After, CBefore) ||
                          Coincide(After, CAfter))) {
                        Passes = false;
                        break;
                    }
                }
                if (Passes)
                    Kept.append(Node);
            }
            Section = Kept;
        }
        Piece.removeIf([](const TMyPoints& S) { return S.size() < 3; });
    }
}

QVector<TMyPoints> CleanCutter(const QVector<TMyPoints>& ACutter, const QVector<TMyPoints>& ARings2,
                               const TCutPieces& APieces) {
    QVector<TMyPoints> Result;
    for (const TMyPoints& Section : DistinctSections(ACutter)) {
        TMyPoints Kept;
        for (const TMyPoint& P : Section) {
            bool Keep = TouchesAny(P, ARings2);
            for (qsizetype K = 0; K < APieces.size() && !Keep; ++K)
                Keep = TouchesAny(P, APieces[K]);
            if (Keep)
                Kept.append(P);
        }
        Result.append(Kept);
    }
    return Result;
}

TMyPoints LineWithCrossings(const TMyPoints& ALine, const QVector<TMyPoints>& APartner) {
    if (ALine.size() < 2)
        return ALine;
    const TMyPoint A = ALine[0], B = ALine[1];
    const double DX = B.X - A.X, DY = B.Y - A.Y;
    const double Length2 = DX * DX + DY * DY;
    QVector<std::pair<double, TMyPoint>> OnLine;
    if (Length2 > 0)
        for (const TMyPoints& Section : DistinctSections(APartner))
            for (const TMyPoint& P : Section) {
                const double T = ((P.X - A.X) * DX + (P.Y - A.Y) * DY) / Length2;
                if (T <= 0 || T >= 1 || Coincide(P, A) || Coincide(P, B))
                    continue;
                TMyPoint Foot;
                Foot.X = A.X + T * DX;
                Foot.Y = A.Y + T * DY;
                if (Coincide(P, Foot))
                    OnLine.append({T, P});
            }
    std::sort(OnLine.begin(), OnLine.end(), [](const auto& L, const auto& R) { return L.first < R.first; });
    TMyPoints Result{A};
    for (const auto& [T, P] : OnLine)
        if (!Coincide(P, Result.last()))
            Result.append(P);
    Result << B << A;
    return Result;
}

int CountBuildable(const TCutPieces& APieces) {
    int Count = 0;
    for (const TCutPiece& Piece : APieces)
        if (!Piece.isEmpty())
            ++Count;
    return Count;
}

QVector<TMyPoints> ClosedSections(const QVector<TMyPoints>& ASections) {
    QVector<TMyPoints> Result;
    Result.reserve(ASections.size());
    for (const TMyPoints& S : ASections) {
        TMyPoints Ring = S;
        if (!Ring.isEmpty())
            Ring.append(Ring.first());
        Result.append(Ring);
    }
    return Result;
}

bool IsCosmetic(const QString& ATable) {
    return ATable.contains(QStringLiteral("Cosmetic"));
}

void DeleteRows(const QString& ATable, const QVector<int32_t>& ARows) {
    for (int32_t Row : ARows)
        MapInfoApp->Do(QStringLiteral("Delete From ") + MBName(ATable) + QStringLiteral(" Where RowID = ") +
                       QString::number(Row));
}

int32_t LastRow(const QString& ATable) {
    MBVars->SetGlobal(MBGlobal::CurrentTable, ATable);
    // A read: over the bus it goes out right behind the writes before it.
    const std::vector<TGisAnswer> Answer = GisReadMany(*MBApp, {TGisRead{false, MBVerb::TableInfo}});
    if (Answer.empty() || Answer.front().Refused)
        throw EGisRefused(Answer.empty() ? QString() : Answer.front().Text);
    return StrToIntStrict(Answer.front().Text);
}

TRowInserts::TRowInserts(const QString& ATable, std::optional<int32_t> ALastRow)
    : FTable(ATable), FBefore(ALastRow ? *ALastRow : LastRow(ATable)) {}

bool TRowInserts::Add(const QString& AKind, const QVector<TMyPoints>& AClosedSections, int32_t AStyleRow,
                      std::optional<int32_t> ADataRow) {
    if (!BuildObjectWithRowStyle(AKind, AClosedSections, QStringLiteral("Selection"), AStyleRow))
        return false;
    MBVars->SetGlobal(MBGlobal::CurrentTable, FTable);
    if (ADataRow) {
        MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(*ADataRow));
        GisPostVerb(*MBApp, MBVerb::InsertObjectWithData);
    } else {
        GisPostVerb(*MBApp, MBVerb::InsertObject);
    }
    ++FInserted;
    return true;
}

QVector<int32_t> TRowInserts::Added() {
    // No more rows than inserts were sent: a row beyond them is not this step's.
    const int32_t After = LastRow(FTable);
    FMatched = After == FBefore + FInserted;
    QVector<int32_t> Rows;
    for (int32_t Row = FBefore + 1; Row <= std::min(After, FBefore + FInserted); ++Row)
        Rows << Row;
    return Rows;
}

std::optional<QVector<int32_t>> TRowInserts::Rows() {
    const QVector<int32_t> Rows = Added();
    if (FMatched)
        return Rows;
    DeleteRows(FTable, Rows);
    return std::nullopt;
}

void TRowInserts::Discard() {
    if (FInserted > 0)
        DeleteRows(FTable, Added());
}

void ShowReplacement(const QString& ATable, const QVector<int32_t>& ACreated, int32_t AAlsoRow) {
    if (IsCosmetic(ATable) || ACreated.isEmpty()) {
        MapInfoApp->Do(QStringLiteral("Close Table Selection"));
        return;
    }
    const QString From = QStringLiteral("Select * From ") + MBName(ATable) +
                         QStringLiteral(" Where RowID > ") + QString::number(ACreated.first() - 1);
    MapInfoApp->Do(AAlsoRow > 0 ? From + QStringLiteral(" Or RowID = ") + QString::number(AAlsoRow) : From);
    // The new rows alone, whatever else the map selection holds.
    MapInfoApp->Do(From + QStringLiteral(" Into TempA Noselect"));
    HideQueryTable(QStringLiteral("TempA"), ATable);
}

namespace {

QString Text(const char16_t* AText) {
    return QString::fromUtf16(AText);
}

bool HasNodes(const TSelectedObject& AObject) {
    return !AObject.Kind.isEmpty() && !AObject.Rings.isEmpty();
}

bool CanBeCut(const TSelectedObject& AObject) {
    return (AObject.Kind == KindLine || AObject.Kind == KindPolyline || AObject.Kind == KindRegion) &&
           !AObject.Rings.isEmpty();
}

qsizetype PositionOfRow(int32_t ARow) {
    for (qsizetype I = 0; I < SelectedObjects.size(); ++I)
        if (SelectedObjects[I].RowID == ARow)
            return I;
    return -1;
}

// The rows the cut works on, kept from the second pick: the selection is reloaded twice before
// the cut runs.
struct TCutTarget {
    QString Table;
    int32_t Row1 = 0;
    int32_t Row2 = 0;
};

// Writes the captured sections back into a row unless the row holds them already.
void PutBack(const QString& ATable, int32_t ARow, const QString& AKind, const QVector<TMyPoints>& ARings,
             const TSelectedObject* ANow) {
    if (ARow <= 0 || (ANow && SameRings(ANow->Rings, ARings)))
        return;
    WriteObjectToRow(ATable, ARow, AKind, ARings);
}

// The cut proper: the pieces replace object 1 in its table. False, with the message written and
// both objects as they were, when nothing is cut or a piece cannot be built.
bool CutObject(TStateMachine& M, qsizetype AIndex1, qsizetype AIndex2, QVector<int32_t>& ACreated) {
    const TOperation& Op = M.Operation();
    const QString Table = Op.TableName;
    const TSelectedObject ObjectNow = SelectedObjects[AIndex1];
    const TSelectedObject CutterNow = SelectedObjects[AIndex2];
    const int32_t SelectionRow = int32_t(AIndex1) + 1;
    const bool Region = Op.Kind1 == KindRegion;
    const bool ClosedCutter = Op.Kind2 == KindRegion;
    const auto PutBothBack = [&] {
        PutBack(Table, ObjectNow.RowID, Op.Kind1, Op.Rings1, &ObjectNow);
        PutBack(Table, CutterNow.RowID, Op.Kind2, Op.Rings2, &CutterNow);
    };
    // A line's crossings are its partner's nodes on it; it keeps its own ends as captured.
    TSelectedObject Object = ObjectNow;
    TSelectedObject Cutter = CutterNow;
    if (Op.Kind1 == KindLine && !Op.Rings1.isEmpty())
        Object.Rings = {LineWithCrossings(Op.Rings1.first(), Cutter.Rings)};
    if (Op.Kind2 == KindLine && !Op.Rings2.isEmpty())
        Cutter.Rings = {LineWithCrossings(Op.Rings2.first(), ObjectNow.Rings)};

    // Nothing reaches the GIS until the pieces are known but the inside tests and, with them,
    // the table's last row before the pieces: what follows waits only where it reads an answer.
    TDeferredCalls Deferred;
    std::optional<int32_t> LastRowBefore;
    TCutPieces Pieces;
    if (Region) {
        const auto InsideVerb = [SelectionRow](const TMyPoint& P) {
            return QStringLiteral("IsPointInObject(") + ExponentText(P.X) + QLatin1Char(',') + ExponentText(P.Y) +
                   QLatin1Char(',') + QString::number(SelectionRow) + QLatin1Char(')');
        };
        // Over the bus the walk's inside tests, one per cutter node, are read ahead in one round
        // trip: nothing changes the object while it walks, so each answer holds for every ask.
        QHash<QString, TGisAnswer> Answers;
        if (dynamic_cast<IGisVerbReading*>(MBApp.get())) {
            std::vector<TGisRead> Reads;
            for (const TMyPoints& Section : DistinctSections(Cutter.Rings))
                for (const TMyPoint& Node : Section)
                    if (const QString Verb = InsideVerb(Node); !Answers.contains(Verb)) {
                        Answers.insert(Verb, TGisAnswer());
                        Reads.push_back({false, Verb});
                    }
            MBVars->SetGlobal(MBGlobal::CurrentTable, Table);
            Reads.push_back({false, MBVerb::TableInfo});
            const std::vector<TGisAnswer> Read = GisReadMany(*MBApp, Reads);
            Answers.clear();
            for (size_t I = 0; I + 1 < Reads.size() && I < Read.size(); ++I)
                Answers.insert(Reads[I].Text, Read[I]);
            // Any other answer is asked again where the pieces go in, and fails there.
            if (Read.size() == Reads.size() && !Read.back().Refused)
                try {
                    LastRowBefore = StrToIntStrict(Read.back().Text);
                } catch (const EConvertError&) {
                }
        }
        const auto Inside = [&](const TMyPoint& P) {
            const QString Verb = InsideVerb(P);
            QString Answer;
            if (const auto It = Answers.constFind(Verb); It != Answers.constEnd()) {
                if (It->Refused)
                    throw EGisRefused(It->Text);
                Answer = It->Text;
            } else {
                Answer = MBApp->SendVerb(Verb);
            }
            return Answer.trimmed() != QLatin1String("0");
        };
        Pieces = CutRegion(Object.Rings, Cutter.Rings, Inside, ClosedCutter);
        CleanRegionPieces(Pieces, Cutter.Rings, ClosedCutter);
    } else {
        Pieces = CutLinear(Object.Rings, Cutter.Rings);
    }
    // A line is made of the first two nodes of its first section.
    if (Op.Kind1 == KindLine)
        for (TCutPiece& Piece : Pieces)
            if (!Piece.isEmpty())
                Piece = {Piece.first().first(2)};
    if (CountBuildable(Pieces) < 2) {
        PutBothBack();
        Deferred.Done();
        M.Error(CutNothingMessage);
        return false;
    }

    // From here on the table changes: the entry of an earlier edit no longer describes it.
    M.Undo().Clear();
    MakeTempOfSelection(Table);
    M.Undo().SaveAttributes(SelectionRow);
    if (Op.Kind2 == KindLine) {
        // A line's shape is its two ends, whatever the overlay left of it.
        PutBack(Table, CutterNow.RowID, Op.Kind2, Op.Rings2, &CutterNow);
    } else if (Region && Op.Kind2 != KindPoint) {
        // The others keep the crossings their pieces share.
        const QVector<TMyPoints> Rings = ClosedSections(CleanCutter(Cutter.Rings, Op.Rings2, Pieces));
        if (BuildObjectWithRowStyle(Op.Kind2, Rings, QStringLiteral("Selection"), int32_t(AIndex2) + 1))
            GisPostVerb(*MBApp, MBVerb::UpdateObject);
    }
    const bool CopyData = M.CopyData();
    TRowInserts Inserts(Table, LastRowBefore);
    const auto NotBuilt = [&] {
        PutBothBack();
        Deferred.Done();
        M.Error(CutNotBuiltMessage);
        return false;
    };
    for (const TCutPiece& Piece : Pieces) {
        if (Piece.isEmpty())
            continue;
        if (!Inserts.Add(Op.Kind1, ClosedSections(Piece), SelectionRow,
                         CopyData ? std::optional<int32_t>(SelectionRow) : std::nullopt)) {
            Inserts.Discard();
            return NotBuilt();
        }
    }
    const std::optional<QVector<int32_t>> Rows = Inserts.Rows();
    if (!Rows)
        return NotBuilt();
    ACreated = *Rows;
    DeleteRows(Table, {Object.RowID});
    ShowReplacement(Table, ACreated, Cutter.RowID);
    Deferred.Done();
    return true;
}

void CutStep(TStateMachine& M, TCutTarget& ATarget) {
    TOperation& Op = M.Operation();
    switch (M.State()) {
    case 71: {
        if (SelectedObjects.isEmpty())
            return;
        const TSelectedObject& First = SelectedObjects[0];
        if (First.Kind == KindPoint || !CanBeCut(First)) {
            M.Error(First.Kind == KindPoint ? CutPointRefusal : CutWithoutNodesRefusal);
            M.Again(70);
            return;
        }
        M.Info(QStringLiteral("Выберите объект, которым разрезаем (с нажатой клавишей Shift)"));
        M.ClearErrors();
        M.SetState(72);
        Op.Index1 = 0;
        CaptureObject(M, 0, false);
        return;
    }
    case 72: {
        if (SelectedObjects.size() < 2) {
            M.Error(Text(u"Нет выбранных объектов"));
            M.Again(70);
            return;
        }
        M.ClearInfo();
        M.ClearErrors();
        M.SetState(73);
        if (!IdentifyAndCaptureSecond(M)) {
            M.Again(70);
            return;
        }
        if (!HasNodes(SelectedObjects[Op.Index2])) {
            M.Error(CutterWithoutNodesRefusal);
            M.Again(70);
            return;
        }
        ATarget = {Op.TableName, SelectedObjects[Op.Index1].RowID, SelectedObjects[Op.Index2].RowID};
        TDeferredCalls Deferred;
        GisPostVerb(*MBApp, MBVerb::OverlayNodes);
        GisPostVerb(*MBApp, MBVerb::CallSelChangedHandler);
        Deferred.Done();
        HoldRepaintsUntilReload();
        return;
    }
    case 73:
        M.SetState(74);
        RemoveDuplicateNodes();
        HoldRepaintsUntilReload();
        return;
    case 74: {
        M.SetState(75);
        const TCutTarget Target = ATarget;
        ATarget = {};
        const qsizetype Index1 = PositionOfRow(Target.Row1);
        const qsizetype Index2 = PositionOfRow(Target.Row2);
        if (Target.Row1 <= 0 || Index1 < 0 || Index2 < 0 || Index1 == Index2) {
            // The selection changed under the cut: the overlay's nodes go again.
            PutBack(Target.Table, Target.Row1, Op.Kind1, Op.Rings1, nullptr);
            PutBack(Target.Table, Target.Row2, Op.Kind2, Op.Rings2, nullptr);
            M.Error(CutObjectsLostMessage);
            M.Again(70);
            return;
        }
        Op.Index1 = int32_t(Index1);
        Op.Index2 = int32_t(Index2);
        QVector<int32_t> Created;
        if (!CutObject(M, Index1, Index2, Created)) {
            M.Again(70);
            return;
        }
        Op.CreatedCount = int32_t(Created.size());
        M.RequestSelectionRefresh();
        // A cut in the cosmetic layer cannot be undone.
        if (!IsCosmetic(Target.Table)) {
            M.Undo().Register(75, Target.Table, {Target.Row1, Target.Row2});
            M.Undo().AddCreatedRows(Target.Table, Created);
        }
        M.Restart(70);
        return;
    }
    default:
        return;
    }
}

} // namespace

void RegisterCutting(TStateMachine& AMachine) {
    auto Target = std::make_shared<TCutTarget>();
    TOperationSteps Steps;
    Steps.Step = [Target](TStateMachine& M) { CutStep(M, *Target); };
    AMachine.RegisterOperation(ocPartion, std::move(Steps));
    RegisterExplode(AMachine);
}
