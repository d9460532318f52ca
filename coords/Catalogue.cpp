/*
 * Turns selected map objects into catalogues held as plain texts: header lines, table rows and an
 * area. BuildCatalogueJob takes one of two paths. For a single catalogue it appends the selection
 * to the caller's buffers and then prints everything they hold, so selections gathered earlier
 * appear too. For a catalogue per object it reads the rings directly and leaves the buffers alone.
 * Both paths fill the header through MapInfo's current selection, so its rows must still match
 * Source.Objects one by one.
 */
#include "Catalogue.h"

#include "CoordsModel.h"

#include "core/GlobalsFormat.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"

#include <algorithm>
#include <cmath>

void TCatalogueBuffers::Clear() {
    Points.clear();
    Lines.clear();
}

// The comparison is strict and pairwise: nodes 0.0009 apart match, nodes 0.0011 apart do not, and
// A matching B and B matching C does not make A match C.
bool SamePoint(const TMyPoint& A, const TMyPoint& B) {
    return std::hypot(A.X - B.X, A.Y - B.Y) < SamePointTolerance;
}

// Takes the highest number in use plus one, but no less than FirstNumber: numbers 5 and 6 with
// FirstNumber 1 give 7, and an empty buffer gives FirstNumber.
int NextBufferPointNumber(const TMyPoints& Buffer, int FirstNumber) {
    int next = FirstNumber;
    for (const TMyPoint& P : Buffer)
        next = std::max(next, P.PointIndex + 1);
    return next;
}

int NextBufferLineNumber(const QVector<TLinePair>& Buffer, int FirstNumber) {
    int next = FirstNumber;
    for (const TLinePair& L : Buffer)
        next = std::max({next, L.Start.PointIndex + 1, L.End.PointIndex + 1});
    return next;
}

namespace {

QString NumberedName(int P, const TOptionsSettings& S) {
    return S.FLabelPrefix + QString::number(P) + S.FLabelPostfix;
}

// Sides of a ring: a region's closing side counts, a line's does not.
int SideCount(const TSelectedObject& O, const TMyPoints& Ring) {
    // A ring of 5 entries makes 4 sides for a region and 3 for a line; a ring too short for a side
    // is held at 0 instead of going negative.
    const int n = int(Ring.size()) - (O.Kind == KindRegion ? 1 : 2);
    return std::max(0, n);
}

// The first buffered node that is the same point as N, starts before ends, in buffer order.
const TMyPoint* MatchInLines(const QVector<TLinePair>& Buffer, const TMyPoint& N) {
    // The result points into Buffer, so it must be used before anything is appended there.
    for (const TLinePair& L : Buffer) {
        if (SamePoint(L.Start, N))
            return &L.Start;
        if (SamePoint(L.End, N))
            return &L.End;
    }
    return nullptr;
}

// The last entry of each ring is left out. The number p advances only when a node is really added,
// so skipped duplicates leave no gaps.
void CollectPoints(TMyPoints& Buffer, const QVector<TSelectedObject>& Objects, bool Rename, bool IgnoreDup,
                   const TOptionsSettings& S) {
    int p = NextBufferPointNumber(Buffer, S.FFirstNumber);
    for (const TSelectedObject& O : Objects)
        for (const TMyPoints& Ring : O.Rings)
            for (int k = 0; k + 1 < Ring.size(); ++k) {
                const TMyPoint& node = Ring[k];
                // The search runs over the growing buffer, so it also finds nodes added earlier in
                // this same call.
                if (IgnoreDup && std::any_of(Buffer.cbegin(), Buffer.cend(),
                                             [&](const TMyPoint& B) { return SamePoint(B, node); }))
                    continue;
                TMyPoint copy = node;
                if (Rename)
                    copy.Num = NumberedName(p, S);
                copy.PointIndex = p++;
                Buffer << copy;
            }
}

void CollectLines(QVector<TLinePair>& Buffer, const QVector<TSelectedObject>& Objects, bool Rename,
                  bool IgnoreDup, const TOptionsSettings& S) {
    int p = NextBufferLineNumber(Buffer, S.FFirstNumber);
    // Gives N the next free number first; on a match it swaps in the buffered name and number and
    // hands the unused one back with --p. From an empty buffer with FirstNumber 1 and IgnoreDup, a
    // square region yields 1-2, 2-3, 3-4 and 4-1.
    const auto number = [&](TMyPoint& N, bool Match) {
        if (Rename)
            N.Num = NumberedName(p, S);
        N.PointIndex = p++;
        if (!Match)
            return;
        if (const TMyPoint* same = MatchInLines(Buffer, N)) {
            N.Num = same->Num;
            N.PointIndex = same->PointIndex;
            --p;
        }
    };
    for (const TSelectedObject& O : Objects)
        for (const TMyPoints& Ring : O.Rings) {
            const int sides = SideCount(O, Ring);
            for (int k = 0; k < sides; ++k) {
                TLinePair pair{Ring[k], Ring[k + 1]};
                number(pair.Start, IgnoreDup);
                // An end always takes the number of a node already buffered, so a region's
                // closing side ends on its first node's number.
                number(pair.End, true);
                // Appended only after both ends are numbered, so a side is not matched against
                // itself. IgnoreDup affects the numbers, not whether the side is kept.
                Buffer << pair;
            }
        }
}

} // namespace

void CollectBufferNodes(TCatalogueBuffers& Buffers, const QVector<TSelectedObject>& Objects, int Kind,
                        bool Rename, bool IgnoreDup, const TOptionsSettings& S) {
    if (Kind == ckPoints || Kind == ckMeasurements)
        CollectPoints(Buffers.Points, Objects, Rename, IgnoreDup, S);
    else if (Kind == ckLines)
        CollectLines(Buffers.Lines, Objects, Rename, IgnoreDup, S);
}

QString FillTemplateFields(const QString& Line, int N, const QString& SelectedTable) {
    QString out;
    const bool cosmetic = SelectedTable.contains(QLatin1String("Cosmetic"));
    qsizetype i = 0;
    while (i < Line.size()) {
        if (Line[i] != QLatin1Char('%')) {
            out += Line[i++];
            continue;
        }
        const qsizetype close = Line.indexOf(QLatin1Char('%'), i + 1);
        if (close < 0) {
            out += Line.mid(i);
            break;
        }
        const QString field = Line.mid(i + 1, close - i - 1);
        if (!cosmetic) {
            // MBName runs before the fetch, so a refused field name stops the work before a
            // command is sent for it.
            const QString name = MBName(field);
            MapInfoApp->Do(QStringLiteral("Fetch Rec %1 From Selection").arg(N));
            out += MapInfoApp->Eval(QStringLiteral("Selection.") + name);
        }
        // Scanning resumes behind the closing sign, so a "%" inside the substituted value is not
        // read as the start of a field.
        i = close + 1;
    }
    return out;
}

QStringList CatalogueHeadings(int Kind) {
    switch (Kind) {
    case ckLines:
        return {QStringLiteral("№№ линии"), QStringLiteral("Длина линии"), QStringLiteral("Дирекционный угол")};
    case ckMeasurements:
        return {QStringLiteral("№№ точек"), QStringLiteral("Расстояние"), QStringLiteral("Угол")};
    default:
        return {QStringLiteral("№№ точек"), QStringLiteral("X"), QStringLiteral("Y")};
    }
}

// FMethod counts from 0 while the captions count from 1; a value outside 0 to 2 gives no lines.
QStringList MethodLines(const TOptionsSettings& S) {
    switch (S.FMethod) {
    case 0:
        return {S.FLeftAngles ? QStringLiteral("Расчет по методу №1 (левые углы)")
                              : QStringLiteral("Расчет по методу №1 (правые углы)")};
    case 1:
        return {QStringLiteral("Расчет по методу №2 (от предыдущей)")};
    case 2:
        return {QStringLiteral("Расчет по методу №3 (от опорной)"),
                QStringLiteral("Опорная прямая: (%1; %2) - (%3; %4)")
                    .arg(FormatLength(S.FBaseLineX1), FormatLength(S.FBaseLineY1), FormatLength(S.FBaseLineX2),
                         FormatLength(S.FBaseLineY2))};
    default:
        return {};
    }
}

QString AreaLine(double Area) {
    return QStringLiteral("Площадь = %1 %2")
        .arg(FormatLength(Area), AreaUnitCaption(SelectionUnits.AreaUnit));
}

namespace {

QStringList PointRow(int Kind, const TMyPoint& P, const TOptionsSettings& S) {
    if (Kind == ckMeasurements)
        return {P.Num, FormatLength(P.MeasDist), FormatAngle(ShownMeasuredAngle(P.MeasAngle, S))};
    return {P.Num, FormatPointX(P), FormatPointY(P)};
}

// Length and angle come from the start node, which holds them for the side that leaves it; the end
// node gives only its name.
QStringList SideRow(const TMyPoint& Start, const TMyPoint& End) {
    return {Start.Num + QLatin1Char('-') + End.Num, FormatLength(Start.NextDist), FormatAngle(Start.NextAngle)};
}

QVector<QStringList> ObjectRows(int Kind, const TSelectedObject& O, const TOptionsSettings& S) {
    QVector<QStringList> rows;
    for (const TMyPoints& Ring : O.Rings) {
        if (Kind == ckLines) {
            const int sides = SideCount(O, Ring);
            for (int k = 0; k < sides; ++k)
                rows << SideRow(Ring[k], Ring[k + 1]);
        } else {
            for (int k = 0; k + 1 < Ring.size(); ++k)
                rows << PointRow(Kind, Ring[k], S);
        }
    }
    return rows;
}

QStringList FilledHeader(const QStringList& Template, int N, const QString& SelectedTable) {
    QStringList header;
    for (const QString& Line : Template)
        header << FillTemplateFields(Line, N, SelectedTable);
    return header;
}

} // namespace

TCatalogueJob BuildCatalogueJob(int Kind, bool OneCatalogue, const TCatalogueSource& Source,
                                TCatalogueBuffers& Buffers) {
    TCatalogueJob job;
    job.Kind = Kind;
    job.OneCatalogue = OneCatalogue;
    if (Kind == ckMeasurements)
        job.MethodLines = MethodLines(Source.Settings);
    if (OneCatalogue) {
        TCatalogue c;
        // Filled before the buffers are touched, so a header that throws leaves them as they were.
        // Row 1 of the selection stands for the whole catalogue.
        c.Header = FilledHeader(Source.Template, 1, Source.SelectedTable);
        CollectBufferNodes(Buffers, Source.Objects, Kind, false, Source.IgnoreDup, Source.Settings);
        if (Kind == ckLines) {
            for (const TLinePair& L : Buffers.Lines)
                c.Rows << SideRow(L.Start, L.End);
        } else {
            for (const TMyPoint& P : Buffers.Points)
                c.Rows << PointRow(Kind, P, Source.Settings);
        }
        // Without an area function the area stays 0, and the writers then print no area line.
        c.Area = Source.SelectionArea ? Source.SelectionArea() : 0;
        job.Catalogues << c;
        return job;
    }
    // The selection row n, counted from 1, serves both the header and the area; skipping a point
    // object does not shift it.
    for (int n = 1; n <= Source.Objects.size(); ++n) {
        const TSelectedObject& O = Source.Objects[n - 1];
        if (Kind == ckLines && O.Kind == KindPoint)
            continue;
        TCatalogue c;
        c.Header = FilledHeader(Source.Template, n, Source.SelectedTable);
        c.Rows = ObjectRows(Kind, O, Source.Settings);
        c.Area = Source.RowArea ? Source.RowArea(n) : 0;
        job.Catalogues << c;
    }
    return job;
}
