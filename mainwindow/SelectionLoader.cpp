#include "SelectionLoader.h"

#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"

#include "core/Errors.h"

#include <QRegularExpression>
#include <cmath>

namespace {

// Operation states of the node overlays, during which the point names must not be reloaded.
bool OverlayState(int State) {
    return State == 63 || State == 73 || State == 74;
}

QString Ask(const QString& Expression) {
    return MBApp->SendVerb(Expression);
}

int AskInt(const QString& Expression) {
    return StrToIntStrict(Ask(Expression));
}

double AskReal(const QString& Expression) {
    return SelectionRealAnswer(Ask(Expression));
}

QString Obj(int I) {
    return QStringLiteral("_Objects(%1)").arg(I);
}

QString Section(int I, int J) {
    return Obj(I) + QStringLiteral(".P(%1)").arg(J);
}

TMyPoint ReadNode(int I, int J, int K) {
    const QString node = Section(I, J) + QStringLiteral(".Points(%1)").arg(K);
    TMyPoint p;
    p.X = AskReal(node + QStringLiteral(".X"));
    p.Y = AskReal(node + QStringLiteral(".Y"));
    p.ObjectIndex = I - 1;
    p.RingIndex = J - 1;
    p.PointIndex = K - 1;
    return p;
}

// The closing node carries only the coordinates of the first.
TMyPoint ClosingNode(const TMyPoints& Nodes) {
    TMyPoint p;
    if (!Nodes.isEmpty()) {
        p.X = Nodes.first().X;
        p.Y = Nodes.first().Y;
    }
    return p;
}

void ReadSections(TSelectedObject& O, int I, bool Region) {
    const int s = AskInt(QStringLiteral("UBound(") + Obj(I) + QStringLiteral(".P)"));
    O.Rings.resize(qMax(s, 0));
    O.PAreaOrLength.resize(qMax(s, 0));
    if (Region)
        O.InPolygon.resize(qMax(s, 0));
    for (int j = 1; j <= s; ++j) {
        O.PAreaOrLength[j - 1] = AskReal(Section(I, j) + QStringLiteral(".PAreaOrLength"));
        if (Region)
            O.InPolygon[j - 1] = AskInt(Section(I, j) + QStringLiteral(".InPolygon"));
        const int m = AskInt(QStringLiteral("UBound(") + Section(I, j) + QStringLiteral(".Points)"));
        TMyPoints& ring = O.Rings[j - 1];
        for (int k = 1; k <= m; ++k)
            ring.append(ReadNode(I, j, k));
        // A polyline section without points stays empty: there is no first node to repeat.
        if (!Region && m > 0)
            ring.append(ClosingNode(ring));
    }
}

} // namespace

double SelectionRealAnswer(const QString& Text) {
    // Either decimal separator, whatever the locale: a coordinate "12,5" is 12.5, not 12.
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?\s*$)"));
    if (number.match(Text).hasMatch()) {
        QString t = Text.trimmed();
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
    }
    throw EConvertError(QStringLiteral("'%1' не является допустимым числом").arg(Text));
}

void LoadSelectionModel(TSelectionHooks& Hooks) {
    Hooks.SelectedTable = MBVars->GetGlobal(MBGlobal::SelectedTable);
    ForceDecimalCoords = StrToIntStrict(MBVars->GetGlobal(MBGlobal::NonEarthSelection));

    SelectedObjects.clear();
    const int n = AskInt(MBVerb::UBoundObjects);
    SelectedObjects.resize(qMax(n, 0));
    int regions = 0, polylines = 0, lines = 0, points = 0;
    for (int i = 1; i <= n; ++i) {
        TSelectedObject& o = SelectedObjects[i - 1];
        const int type = AskInt(Obj(i) + QStringLiteral(".Type"));
        o.RowID = AskInt(Obj(i) + QStringLiteral(".RowID"));
        o.SelectionRowID = AskInt(Obj(i) + QStringLiteral(".SelectionRowID"));
        switch (type) {
        case 7:
            o.KindNumber = ++regions;
            o.Kind = KindRegion;
            o.AreaOrLength = AskReal(Obj(i) + QStringLiteral(".AreaOrLength"));
            ReadSections(o, i, true);
            break;
        case 4:
            o.KindNumber = ++polylines;
            o.Kind = KindPolyline;
            o.AreaOrLength = AskReal(Obj(i) + QStringLiteral(".AreaOrLength"));
            ReadSections(o, i, false);
            break;
        case 3: {
            o.KindNumber = ++lines;
            o.Kind = KindLine;
            o.AreaOrLength = AskReal(Obj(i) + QStringLiteral(".AreaOrLength"));
            TMyPoints ring{ReadNode(i, 1, 1), ReadNode(i, 1, 2)};
            ring.append(ClosingNode(ring));
            o.Rings = {ring};
            break;
        }
        case 5: {
            o.KindNumber = ++points;
            o.Kind = KindPoint;
            TMyPoints ring{ReadNode(i, 1, 1)};
            ring.append(ClosingNode(ring));
            o.Rings = {ring};
            break;
        }
        default:
            break;
        }
    }

    CurXYUnit = MBVars->GetGlobal(MBGlobal::XYunit);
    CurAreaUnit = MBVars->GetGlobal(MBGlobal::AreaUnit);
    CurDistUnit = MBVars->GetGlobal(MBGlobal::DistUnit);

    if (Hooks.UpdateSelectionSource)
        Hooks.UpdateSelectionSource();
    if (Hooks.ProcessSelection)
        Hooks.ProcessSelection();
    if (!(Hooks.State && OverlayState(Hooks.State())) && Hooks.LoadPointNames)
        Hooks.LoadPointNames();
    if (Hooks.CoordsBox1Change)
        Hooks.CoordsBox1Change();
}
