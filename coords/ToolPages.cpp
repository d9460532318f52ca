/*
 * Computes and checks what survey and selection dialogs need: points fixed by two distances or two
 * angles from a base line, typed numbers read within bounds, polygon and node choices, and MapInfo
 * Select statements by object style. These are free functions that keep no state between calls;
 * results come back as return values or through reference parameters. The intersection functions
 * write their point only on success, and the typed-number helpers turn a refused value into false.
 * For a style search, StyleSelectionWhere builds the conditions first and StyleSelectionStatements
 * then wraps them into statements to run in order.
 */
#include "ToolPages.h"

#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"
#include "gislink/MapBasicText.h"

#include <QDir>
#include <cmath>
#include <numbers>

namespace {

bool Finite(double A, double B) {
    return std::isfinite(A) && std::isfinite(B);
}

// The bearing of the line laid off at A from the base direction Alpha (both radians). Positive
// angles turn to the north side; a base line running due south lays them off to the east, as a
// base line running due north does.
double LaidOff(double Alpha, double A) {
    // A base line running east has bearing 90°, so an angle of 30° gives 60°; one running west has
    // 270° and gives 300°. Both lean to the north.
    double Phi = Alpha > 0 && Alpha <= std::numbers::pi ? Alpha - A : Alpha + A;
    // One turn is added or removed at most, so the result lies within a single turn only when the
    // raw sum is less than a turn outside it.
    if (Phi < 0)
        Phi += 2 * std::numbers::pi;
    else if (Phi >= 2 * std::numbers::pi)
        Phi -= 2 * std::numbers::pi;
    return Phi;
}

} // namespace

// Intersects the circles around the two base points. Only the sign of D1 picks the side; the sign
// of D2 is dropped. With base (0,0)–(6,0) and distances 5 and 5, A is 3 and H is 4, giving (3,4);
// with D1 = -5 it gives (3,-4).
int LinearIntersection(double& X, double& Y, double X1, double Y1, double X2, double Y2, double D1,
                       double D2) {
    const double DX = X2 - X1;
    const double DY = Y2 - Y1;
    const double D = std::hypot(DX, DY);
    // Written as a negation so that NaN is refused together with coinciding base points, before
    // the division by D.
    if (!(D > 0) || !std::isfinite(D) || !Finite(D1, D2))
        return IntersectionError;
    const double R1 = std::fabs(D1);
    const double R2 = std::fabs(D2);
    // Distance along the base line to the chord, and half the chord.
    const double A = ((R1 - R2) * (R1 + R2) + D * D) / (2 * D);
    // Negative when the circles do not reach each other or one lies inside the other: base 10 with
    // radii 3 and 4 gives A = 4.65 and H2 of about -12.6.
    double H2 = (R1 - A) * (R1 + A);
    if (H2 < 0) {
        // Touching circles lose a few ulps of R1² here; anything more is a real gap.
        if (H2 < -1e-12 * R1 * R1 - 1e-18)
            return IntersectionNone;
        H2 = 0;
    }
    const double H = std::sqrt(H2);
    // Unit vectors along the base line and to its left.
    const double UX = DX / D, UY = DY / D;
    const double NX = -UY, NY = UX;
    // Positive distances: above the line, or east of it when it runs north–south.
    const double Side = D1 > 0 ? 1 : -1;
    // The left normal flips with the direction of the base line, so Turn flips too. This keeps a
    // positive D1 on the same side when the two base points are swapped.
    const double Turn = RoundTo(15, DX) == 0 ? -Side * (DY > 0 ? 1 : -1) : Side * (DX > 0 ? 1 : -1);
    const double RX = A * UX + Turn * H * NX;
    const double RY = A * UY + Turn * H * NY;
    const double PX = X1 + RX, PY = Y1 + RY;
    if (!Finite(PX, PY))
        return IntersectionError;
    X = PX;
    Y = PY;
    return IntersectionFound;
}

// Each angle is laid off at its own point from the direction towards the other one. With base
// (0,0)–(2,0) and both angles 45°, the bearings are 45° and 315°, Cross is 1, T is √2 and the
// point is (1,1).
int AngularIntersection(double& X, double& Y, double X1, double Y1, double X2, double Y2, double A1,
                        double A2) {
    if (!Finite(X1, Y1) || !Finite(X2, Y2) || !Finite(A1, A2))
        return IntersectionError;
    const double BX = X2 - X1;
    const double BY = Y2 - Y1;
    const double Phi1 = LaidOff(GetDirectAngle(BX, BY), A1);
    const double Phi2 = LaidOff(GetDirectAngle(-BX, -BY), A2);
    // Bearings are clockwise from north: the unit vector is (sin, cos).
    const double U1X = std::sin(Phi1), U1Y = std::cos(Phi1);
    const double U2X = std::sin(Phi2), U2Y = std::cos(Phi2);
    // The sine of the angle between the two directions, up to sign; near zero they are parallel
    // and T would have no usable value.
    const double Cross = U1X * U2Y - U1Y * U2X;
    if (std::fabs(Cross) < 1e-12)
        return IntersectionNone;
    // P1 + T·U1 = P2 + S·U2.
    const double T = (BX * U2Y - BY * U2X) / Cross;
    const double PX = X1 + T * U1X, PY = Y1 + T * U1Y;
    if (!Finite(PX, PY))
        return IntersectionError;
    X = PX;
    Y = PY;
    return IntersectionFound;
}

bool SameSign(double A, double B) {
    return (A > 0 && B > 0) || (A < 0 && B < 0);
}

// Two rays from the ends of a base line meet only on one common side and with an angle left over
// for the third corner: 60° and 110° meet, 60° and 130° do not. A zero angle fails.
bool AnglesMeet(double A1, double A2) {
    return SameSign(A1, A2) && std::fabs(A1) + std::fabs(A2) < std::numbers::pi;
}

QString IntersectionInputMessage() {
    return QStringLiteral("Неверно введены исходные данные!\r\n") + QString(10, QLatin1Char(' ')) +
           QStringLiteral("Повторите ввод.");
}

QString NoIntersectionMessage(bool ALinear, int ABlanks) {
    return (ALinear ? QStringLiteral("Невозможно построить линейную засечку!")
                    : QStringLiteral("Невозможно построить угловую засечку!")) +
           QStringLiteral("\r\n") + QString(ABlanks, QLatin1Char(' ')) +
           QStringLiteral("Нет точки пересечения.");
}

QString IntersectionArithmeticMessage() {
    return QStringLiteral("Невозможно построить линейную засечку!\r\n") + QString(10, QLatin1Char(' ')) +
           QStringLiteral("Ошибка вычислений.");
}

// Value keeps its old content on refusal, which CheckTraverse relies on for its default ring.
bool ReadIntegerIn(const QString& Text, int Min, int Max, int& Value) {
    try {
        Value = int(ReadNumberValue(WholeSpec(Min, Max), Text, QString()));
        return true;
    } catch (const EValueRefused&) {
        return false;
    }
}

TValueRule PicketNumberSpec() {
    // The start may carry decimals: a Float column numbers them as typed.
    return DecimalSpec(-1e15, 1e15);
}

namespace {

bool ReadRuleNumber(const TValueRule& Rule, const QString& Typed, double& Value) {
    try {
        Value = ReadNumberValue(Rule, Typed, QString());
        return true;
    } catch (const EValueRefused&) {
        return false;
    }
}

} // namespace

bool PicketDistanceText(const QString& Typed, QString& Text) {
    double V = 0;
    // Zero is refused as well as negatives; Text changes only on success.
    if (!ReadRuleNumber(DistanceSpec(), Typed, V) || !(V > 0))
        return false;
    Text = FloatToDotStr(V);
    return true;
}

bool PicketNumberText(const QString& Typed, QString& Text) {
    double V = 0;
    if (!ReadRuleNumber(PicketNumberSpec(), Typed, V))
        return false;
    Text = FloatToDotStr(V);
    return true;
}

// The order is by list position, with mm before cm; an index outside 0 to 3 gives a null string.
QString PicketUnitName(int AIndex) {
    static const char* const Names[] = {"km", "m", "mm", "cm"};
    return AIndex >= 0 && AIndex < 4 ? QLatin1String(Names[AIndex]) : QString();
}

QString FolderWithDelimiter(const QString& Folder) {
    // cleanPath drops a trailing slash except at a root, so exactly one ends the result. An empty
    // folder comes out as "/".
    QString F = QDir::cleanPath(Folder.trimmed());
    if (!F.endsWith(QLatin1Char('/')))
        F += QLatin1Char('/');
    return F;
}

// --- Traversal order

int DistinctNodes(const TMyPoints& Ring) {
    int N = Ring.size();
    // A closed ring stores its first node again at the end, so five stored points count as four.
    // The comparison is exact, and N > 1 keeps first() and last() off an empty ring.
    if (N > 1 && Ring.first().X == Ring.last().X && Ring.first().Y == Ring.last().Y)
        --N;
    return N;
}

// Checks run in the order polygon, first point, only-polygon, and the first failure is returned;
// Numbers may then be partly filled.
TTraverseRefusal CheckTraverse(const TSelectedObject& Object, const TTraverseInput& Input,
                               TTraverseNumbers& Numbers) {
    Numbers = {};
    const int Polygons = Object.Rings.size();
    if (Input.PolygonEnabled && !ReadIntegerIn(Input.Polygon, 1, Polygons, Numbers.Polygon))
        return TTraverseRefusal::Polygon;
    if (Input.FirstPointEnabled) {
        int Ring = Numbers.Polygon;
        // Ring is 0 when the polygon choice is off. The typed polygon is still tried, and ring 1
        // is taken if it cannot be read.
        if (!Ring && !ReadIntegerIn(Input.Polygon, 1, Polygons, Ring))
            Ring = 1;
        const int Nodes = Ring >= 1 && Ring <= Polygons ? DistinctNodes(Object.Rings[Ring - 1]) : 0;
        // Node numbers start at 1: 0 or a negative number names no node.
        if (!ReadIntegerIn(Input.FirstPoint, 1, Nodes, Numbers.FirstPoint))
            return TTraverseRefusal::FirstPoint;
        // The ring is reported even with the polygon choice off, because the node number means
        // nothing without it.
        Numbers.Polygon = Ring;
    }
    if (Input.OnlyPolygon && !ReadIntegerIn(Input.OnlyPolygonText, 1, Polygons, Numbers.OnlyPolygon))
        return TTraverseRefusal::OnlyPolygon;
    return TTraverseRefusal::None;
}

QString TraverseRefusalMessage(TTraverseRefusal Refusal, const QString& PolygonText) {
    switch (Refusal) {
    case TTraverseRefusal::Polygon:
        return QStringLiteral("Неверно указан полигон!");
    case TTraverseRefusal::FirstPoint:
        return QStringLiteral("Неверно указан № первой точки в полигоне №") + PolygonText +
               QStringLiteral("!\r\nНумерация точек в каждом полигоне начинается с 1.");
    case TTraverseRefusal::OnlyPolygon:
        return QStringLiteral("Неверно указан полигон для изменения направления обхода!");
    case TTraverseRefusal::None:
        break;
    }
    return {};
}

// --- Selection by style

QString FindKindCodes(TFindKind Kind) {
    // The codes are quoted because they are compared with the text that Str$ returns.
    switch (Kind) {
    case TFindKind::Point:
        return QStringLiteral("\"5\"");
    case TFindKind::Line:
        return QStringLiteral("\"3\",\"4\"");
    case TFindKind::Region:
        return QStringLiteral("\"7\"");
    case TFindKind::Text:
        return QStringLiteral("\"10\"");
    }
    return {};
}

TStyleWhere StyleSelectionWhere(TFindKind Kind, const TStyleCriteria& C) {
    QStringList S2, S3;
    if (C.Symbol)
        S2 << MBString(C.SymbolClause);
    if (C.Pen)
        S2 << MBString(C.PenClause);
    // A filled object carries its outline in attribute 2 and its fill in attribute 3, so a brush
    // search needs both clauses.
    if (C.Brush) {
        S2 << MBString(C.PenClause);
        S3 << MBString(C.BrushClause);
    }
    if (C.Font)
        S2 << MBString(C.FontClause);
    TStyleWhere W;
    W.W1 = QStringLiteral("Str$(ObjectInfo(Obj, 1)) in (") + FindKindCodes(Kind) + QLatin1Char(')');
    // W2 starts with " And " because it is appended to W1, while W3 stands alone as the condition
    // of a separate Select.
    if (!S2.isEmpty())
        W.W2 = QStringLiteral(" And Str$(ObjectInfo(Obj, 2)) in (") + S2.join(QLatin1Char(',')) +
               QLatin1Char(')');
    if (!S3.isEmpty())
        W.W3 = QStringLiteral("Str$(ObjectInfo(Obj, 3)) in (") + S3.join(QLatin1Char(',')) + QLatin1Char(')');
    return W;
}

QStringList StyleSelectionStatements(const QString& Table, const TStyleWhere& W) {
    QStringList L;
    // Keeps only rows that have an object, so ObjectInfo is not asked about empty ones.
    L << QStringLiteral("Select * From ") + MBName(Table) +
             QStringLiteral(" Where Obj Into ~tempsel1 NoSelect");
    const QString First = QStringLiteral("Select * From ~tempsel1 Where ") + W.W1 + W.W2;
    if (W.W3.isEmpty()) {
        L << First;
    } else {
        // The fill is tested in a further Select, on rows already narrowed by kind and outline.
        // NoSelect keeps the intermediate table from becoming the selection; the last statement
        // omits it, so its rows do.
        L << First + QStringLiteral(" Into ~tempsel2 NoSelect");
        L << QStringLiteral("Select * From ~tempsel2 Where ") + W.W3;
    }
    return L;
}
