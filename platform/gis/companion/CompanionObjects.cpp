// The companion program's object verbs: the selection array "_Objects", the object builder, node
// edits, styles and the small session verbs around the map tools.

#include "CompanionEmulation.h"

#include "platform/gis/GisCoordSys.h"
#include "platform/gis/GisGeos.h"
#include "platform/gis/GisWindows.h"

#include <QMultiHash>
#include <QPair>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

const int kWmMbSelChanged = 0x0400 + 105;

using gis::Refuse;

QString Str(const char* text) {
    return QString::fromUtf8(text);
}

// Global names are literals: the verbs of every node would otherwise make them again.
GisTable* CurrentTable(GisCompanionEmulation& e, const QString& global = QStringLiteral("CurrentTable")) {
    return e.Session().RequireTable(e.Global(global).trimmed());
}

// A row position of t named by an integer global, checked against the table.
int RowOf(GisCompanionEmulation& e, const GisTable* t, const QString& global) {
    const int pos = e.GlobalInteger(global);
    if (t->IsDeleted(pos))
        Refuse(QStringLiteral("Записи %1 нет в таблице %2.").arg(pos).arg(t->name));
    return pos;
}

GisXY PointOf(GisCompanionEmulation& e, const QString& suffix = QString()) {
    if (suffix.isEmpty())
        return {e.GlobalNumber(QStringLiteral("CoordsOfPointX")), e.GlobalNumber(QStringLiteral("CoordsOfPointY"))};
    return {e.GlobalNumber(QStringLiteral("CoordsOfPointX") + suffix),
            e.GlobalNumber(QStringLiteral("CoordsOfPointY") + suffix)};
}

GisObject& Working(GisCompanionEmulation& e) {
    if (!e.workingObject)
        Refuse(QStringLiteral("Объект не создан: сначала нужна команда Create."));
    return *e.workingObject;
}

GisObjectPtr Frozen(const GisObject& o) {
    return std::make_shared<const GisObject>(o);
}

GisTable& Selection(GisCompanionEmulation& e) {
    GisTable* sel = e.Session().Selection();
    if (!sel || sel->RowCount() == 0)
        Refuse(QStringLiteral("Нет выбранных объектов."));
    return *sel;
}

// A selected object by its 1-based position, as a copy to edit.
GisObject SelectedCopy(GisCompanionEmulation& e, int pos) {
    GisTable& sel = Selection(e);
    if (sel.IsDeleted(pos) || !sel.Object(pos))
        Refuse(QStringLiteral("Выбранного объекта %1 нет.").arg(pos));
    return *sel.Object(pos);
}

bool HasNodes(const GisObject& o) {
    switch (o.type) {
    case GisObjectType::Point:
    case GisObjectType::Line:
    case GisObjectType::Polyline:
    case GisObjectType::Region:
    case GisObjectType::MultiPoint:
        return true;
    default:
        return false;
    }
}

// Node k of section p, 1-based, as the published array numbers it: the copy of the first node
// that closes a section names the first node.
GisXY& NodeRef(GisObject& o, int p, int k) {
    if (!HasNodes(o) || p < 1 || p > o.parts.size() || o.parts[p - 1].isEmpty() || k < 1)
        Refuse(QStringLiteral("Узла %1 в полигоне %2 объекта нет.").arg(k).arg(p));
    auto& section = o.parts[p - 1];
    const int n = int(section.size());
    if (k > n + 1)
        Refuse(QStringLiteral("Узла %1 в полигоне %2 объекта нет.").arg(k).arg(p));
    return section[(k - 1) % n];
}

void WriteSelected(GisCompanionEmulation& e, int pos, const GisObject& o) {
    Selection(e).SetObject(pos, Frozen(o));
    e.PublishMeasures(pos);
}

double RingArea(const QVector<GisXY>& ring) {
    double a = 0;
    for (int i = 0, n = int(ring.size()); i < n; ++i) {
        const GisXY& p = ring[i];
        const GisXY& q = ring[(i + 1) % n];
        a += p.x * q.y - q.x * p.y;
    }
    return std::fabs(a) / 2;
}

bool InRing(const QVector<GisXY>& ring, GisXY p) {
    bool inside = false;
    for (int i = 0, j = int(ring.size()) - 1; i < ring.size(); j = i++) {
        const GisXY& a = ring[i];
        const GisXY& b = ring[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

// A point inside the ring (not on its boundary), for the containment of rings.
GisXY InteriorPoint(const QVector<GisXY>& ring) {
    if (ring.size() >= 3) {
        try {
            GEOSContextHandle_t h = GisGeosContext();
            const GisGeosPtr poly = GisGeosEvenOdd({ring});
            const GisGeosPtr pt = GisGeosCheck(GEOSPointOnSurface_r(h, poly.get()));
            double x = 0, y = 0;
            if (!GEOSisEmpty_r(h, pt.get()) && GEOSGeomGetX_r(h, pt.get(), &x) &&
                GEOSGeomGetY_r(h, pt.get(), &y))
                return {x, y};
        } catch (const EGisRefused&) {
        }
    }
    return ring.isEmpty() ? GisXY{} : ring.first();
}

// Per ring: 0 for an outer boundary, else the 1-based number of the smallest ring around it.
QVector<int> RingOwners(const QVector<QVector<GisXY>>& rings) {
    const int n = int(rings.size());
    QVector<double> areas(n);
    QVector<GisXY> inner(n);
    for (int i = 0; i < n; ++i) {
        areas[i] = RingArea(rings[i]);
        inner[i] = InteriorPoint(rings[i]);
    }
    QVector<int> owners(rings.size(), 0);
    for (int i = 0; i < n; ++i) {
        int depth = 0, parent = -1;
        for (int j = 0; j < n; ++j) {
            if (j == i || rings[j].size() < 3 || !(areas[j] > areas[i]) || !InRing(rings[j], inner[i]))
                continue;
            ++depth;
            if (parent < 0 || areas[j] < areas[parent])
                parent = j;
        }
        owners[i] = depth % 2 == 1 ? parent + 1 : 0;
    }
    return owners;
}

GisObject SinglePart(const GisObject& o, const QVector<GisXY>& part) {
    GisObject one;
    one.type = o.type;
    one.parts = {part};
    return one;
}

// The style clause starting with keyword ("Pen", "Brush", "Symbol", "Font") in text, or empty.
QString ClauseIn(const QString& text, const QString& keyword) {
    static const QRegularExpression start(QStringLiteral("\\b(Pen|Brush|Symbol|Font)\\s*\\("),
                                          QRegularExpression::CaseInsensitiveOption);
    auto it = start.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1).compare(keyword, Qt::CaseInsensitive) != 0)
            continue;
        bool quoted = false;
        for (int i = int(m.capturedEnd()); i < text.size(); ++i) {
            if (text[i] == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && text[i] == QLatin1Char(')'))
                return text.mid(m.capturedStart(), i + 1 - m.capturedStart());
        }
    }
    return {};
}

// Creation verbs: the working object gets the kind, its first nodes and its style.
enum class StyleMode { Row, Flat, Without };

void ApplyStyle(GisObject& o, const GisObject* from, const GisSession& s) {
    switch (o.type) {
    case GisObjectType::Point:
        o.symbol = from && from->symbol ? from->symbol : s.SharedCurrentSymbol();
        break;
    case GisObjectType::Region:
        o.brush = from && from->brush ? *from->brush : s.currentBrush;
        [[fallthrough]];
    default:
        o.pen = from && from->pen ? *from->pen : s.currentPen;
        break;
    }
}

void ApplyFlatStyle(GisObject& o) {
    // Previews stand out: thin red outline, no fill.
    o.pen = GisPen{1, 2, 16711680};
    if (o.type == GisObjectType::Region)
        o.brush = GisBrush{1, 16777215, -1};
    if (o.type == GisObjectType::Point) {
        GisSymbol symbol;
        symbol.shape = 34;
        symbol.color = 16711680;
        symbol.size = 8;
        o.symbol = symbol;
    }
}

QString Create(GisCompanionEmulation& e, GisObjectType type, StyleMode mode) {
    GisObject o;
    o.type = type;
    if (type == GisObjectType::Point)
        o.parts = {{PointOf(e)}};
    else if (type == GisObjectType::Line)
        o.parts = {{PointOf(e), PointOf(e, QStringLiteral("2"))}};
    switch (mode) {
    case StyleMode::Flat:
        ApplyFlatStyle(o);
        break;
    case StyleMode::Without:
        ApplyStyle(o, nullptr, e.Session());
        break;
    case StyleMode::Row: {
        // The style of another row: without that row nothing is started.
        const GisTable* t = e.Session().FindTable(e.Global(Str("CurrentTable")).trimmed());
        bool ok = false;
        const int pos = e.Global(Str("CurrentObject")).trimmed().toInt(&ok);
        if (!t || !ok || t->IsDeleted(pos) || !t->Object(pos)) {
            e.workingObject.reset();
            return QStringLiteral("0");
        }
        ApplyStyle(o, t->Object(pos).get(), e.Session());
        break;
    }
    }
    // An object is built for every row: the block of the one before takes the new one when
    // nothing else holds it.
    if (e.workingObject && e.workingObject.use_count() == 1)
        *e.workingObject = std::move(o);
    else
        e.workingObject = std::make_shared<GisObject>(std::move(o));
    return QStringLiteral("1");
}

QString AddPoint(GisCompanionEmulation& e) {
    GisObject& o = Working(e);
    if (o.type != GisObjectType::Polyline && o.type != GisObjectType::Region)
        Refuse(QStringLiteral("В строящийся объект нельзя добавить узел."));
    const int p = e.GlobalInteger(QStringLiteral("CurrentPolygon"));
    const int k = e.GlobalInteger(QStringLiteral("CurrentPoint"));
    const GisXY xy = PointOf(e);
    if (p < 1 || p > o.parts.size() + 1 || k < 1)
        Refuse(QStringLiteral("Неверный номер полигона или точки: %1, %2.").arg(p).arg(k));
    if (p > o.parts.size())
        o.parts.append(QVector<GisXY>());
    auto& section = o.parts[p - 1];
    section.insert(std::min<qsizetype>(k - 1, section.size()), xy);
    return {};
}

// Nodes from which a section grows by an eighth at a time: a megabyte of them.
constexpr qsizetype kLargeSection = qsizetype(1 << 20) / qsizetype(sizeof(GisXY));

// A section's nodes given as numbers, put where "Add Point" puts each of them.
void AddNodes(GisCompanionEmulation& e, int p, int first, const double* xy, size_t count) {
    GisObject& o = Working(e);
    if (o.type != GisObjectType::Polyline && o.type != GisObjectType::Region)
        Refuse(QStringLiteral("В строящийся объект нельзя добавить узел."));
    if (p > o.parts.size() + 1)
        Refuse(QStringLiteral("Неверный номер полигона или точки: %1, %2.").arg(p).arg(first));
    if (p > o.parts.size())
        o.parts.append(QVector<GisXY>());
    auto& section = o.parts[p - 1];
    // Node k goes to min(k - 1, size): the nodes given lie side by side from where the first goes.
    const qsizetype at = std::min<qsizetype>(first - 1, section.size());
    // A large ring arrives in many arrays: it grows by an eighth, not by doubling, so that it does
    // not keep up to its own size unused while it is stored and written. Each copy is made before
    // the write's own copy of the ring exists, and stays below that moment's memory.
    if (const qsizetype need = section.size() + qsizetype(count);
        section.size() >= kLargeSection && need > section.capacity())
        section.reserve(need + std::max(need / 8, qsizetype(count)));
    section.insert(at, qsizetype(count), GisXY{});
    GisXY* to = section.data() + at;
    for (size_t i = 0; i < count; ++i)
        to[i] = {xy[2 * i], xy[2 * i + 1]};
}

QString AddCircle(GisCompanionEmulation& e) {
    GisObject& o = Working(e);
    if (o.type != GisObjectType::Region)
        Refuse(QStringLiteral("Окружность можно добавить только в область."));
    const GisXY c = PointOf(e);
    const double r = e.GlobalNumber(Str("Radius"));
    if (!(r > 0))
        Refuse(QStringLiteral("Неверный радиус окружности: %1.").arg(e.Global(Str("Radius"))));
    const int n = 100;
    QVector<GisXY> ring;
    ring.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        ring.append({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    o.parts.append(ring);
    return {};
}

QString ReConvertRegion(GisCompanionEmulation& e) {
    GisObject& o = Working(e);
    if (o.type != GisObjectType::Region)
        return {};
    // Cleaned in place, so a large ring is never held twice; a clean ring is not written to, and so
    // stays shared with a stored object it may come from.
    const qsizetype count = o.parts.size();
    qsizetype kept = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const QVector<GisXY>& ring = std::as_const(o.parts)[i];
        qsizetype size = ring.size();
        if (std::adjacent_find(ring.cbegin(), ring.cend()) != ring.cend()
            || (size > 1 && ring.first() == ring.last())) {
            QVector<GisXY>& edit = o.parts[i];
            edit.erase(std::unique(edit.begin(), edit.end()), edit.end());
            while (edit.size() > 1 && edit.first() == edit.last())
                edit.removeLast();
            size = edit.size();
        }
        if (size < 3)
            continue;
        if (kept != i)
            o.parts[kept] = std::move(o.parts[i]);
        kept += 1;
    }
    if (kept != count)
        o.parts.resize(kept);
    return {};
}

QString InsertObjectVerb(GisCompanionEmulation& e, bool withData) {
    const GisObject& o = Working(e);
    GisTable* table = CurrentTable(e);
    GisTable* base = table->Base();
    QVector<GisValue> values;
    if (withData) {
        // The attributes of the replaced row: a selected row of that table, else its own row.
        const GisTable* source = e.Session().Selection();
        if (!source || source->Base() != base)
            source = table;
        const int pos = RowOf(e, source, QStringLiteral("CurrentObject"));
        const auto& columns = base->Columns();
        const auto& from = source->Columns();
        values.resize(columns.size());
        for (int c = 0; c < columns.size(); ++c) {
            const int f = source->ColumnIndex(columns[c].name);
            if (f >= 0 && f < from.size())
                values[c] = source->Value(pos, f);
        }
    }
    return QString::number(base->InsertRow(values, Frozen(o)));
}

QString UpdateObject(GisCompanionEmulation& e) {
    const GisObject& o = Working(e);
    GisTable* table = CurrentTable(e);
    table->SetObject(RowOf(e, table, QStringLiteral("CurrentObject")), Frozen(o));
    return {};
}

void SetPointObject(GisCompanionEmulation& e, GisTable* table, int pos, GisXY xy) {
    if (table->IsDeleted(pos))
        Refuse(QStringLiteral("Записи %1 нет в таблице %2.").arg(pos).arg(table->name));
    // Only the symbol is kept of the old point: a plain point's is read from its row as it is.
    const GisSharedStyle<GisSymbol> symbol = table->ObjectSymbol(pos);
    table->SetPoint(pos, xy, symbol ? symbol : e.Session().SharedCurrentSymbol());
}

QString UpdatePointObject(GisCompanionEmulation& e) {
    GisTable* table = CurrentTable(e, QStringLiteral("CurrentPointTable"));
    SetPointObject(e, table, RowOf(e, table, QStringLiteral("CurrentPointObject")), PointOf(e));
    return {};
}

// Node verbs on the selected objects.
QString SetPosition(GisCompanionEmulation& e) {
    const int pos = e.GlobalInteger(Str("CurrentObject"));
    GisObject o = SelectedCopy(e, pos);
    NodeRef(o, e.GlobalInteger(Str("CurrentPolygon")), e.GlobalInteger(Str("CurrentPoint"))) = PointOf(e);
    WriteSelected(e, pos, o);
    return {};
}

// The second node of "SetIntersection" and "AddNode" is checked before the first one moves, so
// that a refused verb leaves both objects as they were.
QString SetIntersection(GisCompanionEmulation& e) {
    const int pos = e.GlobalInteger(Str("CurrentObject2"));
    const int p = e.GlobalInteger(Str("CurrentPolygon2"));
    const int k = e.GlobalInteger(Str("CurrentPoint2"));
    const GisXY xy = PointOf(e, QStringLiteral("2"));
    GisObject check = SelectedCopy(e, pos);
    NodeRef(check, p, k);
    SetPosition(e);
    GisObject o = SelectedCopy(e, pos);
    NodeRef(o, p, k) = xy;
    WriteSelected(e, pos, o);
    return {};
}

QString AddNode(GisCompanionEmulation& e) {
    const int pos = e.GlobalInteger(Str("CurrentObject2"));
    const int p = e.GlobalInteger(Str("CurrentPolygon2"));
    const int k = e.GlobalInteger(Str("CurrentPoint2"));
    const GisXY xy = PointOf(e, QStringLiteral("2"));
    const GisObject check = SelectedCopy(e, pos);
    const bool line = check.type == GisObjectType::Line;
    if ((!line && check.type != GisObjectType::Polyline && check.type != GisObjectType::Region) || p < 1 ||
        p > check.parts.size() || k < 1)
        Refuse(QStringLiteral("Узел нельзя добавить в полигон %1 объекта %2.").arg(p).arg(pos));
    SetPosition(e);
    GisObject o = SelectedCopy(e, pos);
    auto& section = o.parts[p - 1];
    if (line) {
        // A line with a node between its ends becomes a polyline; whatever number the node was
        // given, it can only go between the two ends.
        o.type = GisObjectType::Polyline;
        section.insert(1, xy);
    } else {
        section.insert(std::min<qsizetype>(k - 1, section.size()), xy);
    }
    WriteSelected(e, pos, o);
    return {};
}

// Deletions name nodes in the order as published, however many came before in the same pass.
QString DeleteNode(GisCompanionEmulation& e) {
    const int pos = e.GlobalInteger(Str("CurrentObject"));
    const int p = e.GlobalInteger(Str("CurrentPolygon"));
    const int k = e.GlobalInteger(Str("CurrentPoint"));
    const auto& published = e.PublishedObjects();
    const bool fromPublished = pos >= 1 && pos <= int(published.size()) && published[pos - 1];
    GisObject o = fromPublished ? *published[pos - 1] : SelectedCopy(e, pos);
    if (!fromPublished) // nothing published to count in: each deletion stands alone
        std::erase_if(e.deletedNodes, [pos](const auto& m) { return m[0] == pos; });
    Selection(e); // refuses when nothing is selected any more
    if (o.type != GisObjectType::Polyline && o.type != GisObjectType::Region)
        Refuse(QStringLiteral("Из объекта этого типа нельзя удалить узел."));
    NodeRef(o, p, k); // checks the address
    const int n = int(o.parts[p - 1].size());
    const std::array<int, 3> mark{pos, p, (k - 1) % n};
    if (std::find(e.deletedNodes.begin(), e.deletedNodes.end(), mark) == e.deletedNodes.end())
        e.deletedNodes.push_back(mark);
    for (int s = int(o.parts.size()); s >= 1; --s) {
        QVector<int> gone;
        for (const auto& m : e.deletedNodes)
            if (m[0] == pos && m[1] == s)
                gone.append(m[2]);
        std::sort(gone.begin(), gone.end(), std::greater<int>());
        for (int i : gone)
            if (i < o.parts[s - 1].size())
                o.parts[s - 1].remove(i);
        const int least = o.type == GisObjectType::Region ? 3 : 2;
        if (o.parts[s - 1].size() < least && o.parts.size() > 1)
            o.parts.remove(s - 1);
    }
    WriteSelected(e, pos, o);
    return {};
}

QString IsPointInObject(GisCompanionEmulation& e, const QString& verb) {
    const int open = int(verb.indexOf(QLatin1Char('('))), close = int(verb.lastIndexOf(QLatin1Char(')')));
    const QStringList args =
        close > open ? verb.mid(open + 1, close - open - 1).split(QLatin1Char(',')) : QStringList();
    bool okX = false, okY = false, okI = false;
    const double x = args.value(0).trimmed().toDouble(&okX);
    const double y = args.value(1).trimmed().toDouble(&okY);
    const int pos = args.value(2).trimmed().toInt(&okI);
    if (args.size() != 3 || !okX || !okY || !okI || !std::isfinite(x) || !std::isfinite(y))
        Refuse(QStringLiteral("Неверные аргументы команды IsPointInObject: «%1».").arg(verb));
    const GisObject o = SelectedCopy(e, pos);
    return GisPointInObject(o, {x, y}) ? QStringLiteral("1") : QStringLiteral("0");
}

// Style verbs: kinds of objects each style applies to.
bool TakesSymbol(GisObjectType t) {
    return t == GisObjectType::Point || t == GisObjectType::MultiPoint;
}
bool TakesLine(GisObjectType t) {
    return t == GisObjectType::Line || t == GisObjectType::Polyline || t == GisObjectType::Arc;
}
bool TakesFont(GisObjectType t) {
    return t == GisObjectType::Text;
}

QString SetStyle(GisCompanionEmulation& e, const QString& kind) {
    const QString style = e.Global(Str("CurrentStyle"));
    GisTable* sel = e.Session().Selection();
    if (!sel)
        return {};
    std::optional<GisSymbol> symbol;
    std::optional<GisPen> pen;
    std::optional<GisBrush> brush;
    std::optional<GisFont> font;
    const auto clause = [&](const char* keyword) { return ClauseIn(style, Str(keyword)); };
    if (kind == QLatin1String("symbol"))
        symbol = ParseSymbolClause(clause("Symbol").isEmpty() ? style : clause("Symbol"));
    else if (kind == QLatin1String("line"))
        pen = ParsePenClause(clause("Pen").isEmpty() ? style : clause("Pen"));
    else if (kind == QLatin1String("text"))
        font = ParseFontClause(clause("Font").isEmpty() ? style : clause("Font"));
    else {
        if (!clause("Pen").isEmpty())
            pen = ParsePenClause(clause("Pen"));
        brush = ParseBrushClause(clause("Brush").isEmpty() ? style : clause("Brush"));
    }
    for (int pos = 1; pos <= sel->RowCount(); ++pos) {
        if (sel->IsDeleted(pos) || !sel->Object(pos))
            continue;
        GisObject o = *sel->Object(pos);
        bool changed = false;
        if (symbol && TakesSymbol(o.type))
            o.symbol = symbol, changed = true;
        if (font && TakesFont(o.type))
            o.font = font, changed = true;
        if (kind == QLatin1String("line") && pen && TakesLine(o.type))
            o.pen = pen, changed = true;
        if (brush && GisIsClosed(o.type)) {
            o.brush = brush;
            if (pen)
                o.pen = pen;
            changed = true;
        }
        if (changed)
            sel->SetObject(pos, Frozen(o));
    }
    return {};
}

QString GetStyle(GisCompanionEmulation& e, const QString& kind) {
    const GisTable* sel = e.Session().Selection();
    // A line's own pen first; without a selected line a region's border answers as its line style,
    // so that the search by fill compares pen and brush as ObjectInfo gives them.
    if (kind == QLatin1String("line"))
        for (const bool closed : {false, true})
            for (int pos = 1; sel && pos <= sel->RowCount(); ++pos) {
                const GisObjectPtr o = sel->IsDeleted(pos) ? nullptr : sel->Object(pos);
                if (o && (closed ? GisIsClosed(o->type) : TakesLine(o->type)))
                    return o->StyleClause2();
            }
    for (int pos = 1; sel && pos <= sel->RowCount(); ++pos) {
        const GisObjectPtr o = sel->IsDeleted(pos) ? nullptr : sel->Object(pos);
        if (!o)
            continue;
        if (kind == QLatin1String("symbol") && TakesSymbol(o->type) && o->symbol)
            return SymbolClause(*o->symbol);
        if (kind == QLatin1String("region") && GisIsClosed(o->type))
            return o->StyleClause3();
        if (kind == QLatin1String("text") && TakesFont(o->type) && o->font)
            return FontClause(*o->font);
    }
    return {};
}

// The segments of an object's sections, with the closing side of region rings.
struct Segment {
    int part = 0, index = 0; // the segment runs from node index to index + 1 (mod size)
    GisXY a, b;
};

std::vector<Segment> Segments(const GisObject& o) {
    std::vector<Segment> out;
    const bool closed = o.type == GisObjectType::Region;
    if (o.type != GisObjectType::Line && o.type != GisObjectType::Polyline && !closed)
        return out;
    for (int p = 0; p < o.parts.size(); ++p) {
        const auto& s = o.parts[p];
        const int n = int(s.size());
        const int count = closed ? (n >= 3 ? n : 0) : n - 1;
        for (int i = 0; i < count; ++i)
            out.push_back({p, i, s[i], s[(i + 1) % n]});
    }
    return out;
}

double DistanceToSegment(GisXY p, GisXY a, GisXY b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Crossing of two segments (parameters along each), none for parallel ones.
bool Cross(const Segment& s, const Segment& t, double& u, double& v) {
    const double rx = s.b.x - s.a.x, ry = s.b.y - s.a.y;
    const double qx = t.b.x - t.a.x, qy = t.b.y - t.a.y;
    const double d = rx * qy - ry * qx;
    if (std::fabs(d) <= 1e-12 * (std::fabs(rx * qy) + std::fabs(ry * qx)) || d == 0)
        return false;
    const double wx = t.a.x - s.a.x, wy = t.a.y - s.a.y;
    u = (wx * qy - wy * qx) / d;
    v = (wx * ry - wy * rx) / d;
    const double eps = 1e-12;
    return u >= -eps && u <= 1 + eps && v >= -eps && v <= 1 + eps;
}

// Inserts each point into its segment, in order along the segment; a point already a node stays out.
void InsertNodes(GisObject& o, std::vector<std::tuple<int, int, double, GisXY>> points) {
    std::sort(points.begin(), points.end(), [](const auto& l, const auto& r) {
        return std::tie(std::get<0>(l), std::get<1>(l), std::get<2>(l)) >
               std::tie(std::get<0>(r), std::get<1>(r), std::get<2>(r));
    });
    const double tol = 1e-9;
    for (const auto& [part, index, t, xy] : points) {
        auto& s = o.parts[part];
        const GisXY a = s[index], b = s[(index + 1) % s.size()];
        if (std::hypot(xy.x - a.x, xy.y - a.y) <= tol || std::hypot(xy.x - b.x, xy.y - b.y) <= tol)
            continue;
        s.insert(index + 1, xy);
    }
}

QString OverlayNodes(GisCompanionEmulation& e) {
    GisTable& sel = Selection(e);
    if (sel.RowCount() < 2)
        Refuse(QStringLiteral("Для наложения узлов нужны два выбранных объекта."));
    GisObject a = SelectedCopy(e, 1), b = SelectedCopy(e, 2);
    std::vector<std::tuple<int, int, double, GisXY>> forA, forB;
    for (const Segment& s : Segments(a))
        for (const Segment& t : Segments(b)) {
            double u = 0, v = 0;
            if (!Cross(s, t, u, v))
                continue;
            const GisXY x{s.a.x + u * (s.b.x - s.a.x), s.a.y + u * (s.b.y - s.a.y)};
            forA.emplace_back(s.part, s.index, u, x);
            forB.emplace_back(t.part, t.index, v, x);
        }
    // A line is its two ends: a node between them would leave the table a line cut short at
    // its first crossing. Its partner still gets the crossings.
    if (a.type != GisObjectType::Line)
        InsertNodes(a, forA);
    if (b.type != GisObjectType::Line)
        InsertNodes(b, forB);
    WriteSelected(e, 1, a);
    WriteSelected(e, 2, b);
    return {};
}

QString GetLinesInPoint(GisCompanionEmulation& e) {
    const GisXY p = PointOf(e);
    const GisTable* table = CurrentTable(e);
    // A few pixels of the front map, as near as a click can be.
    double tol = 0.01;
    if (const GisWindow* map = e.Session().Windows().FrontMap(); map && map->width > 0)
        tol = std::max(tol, map->zoom / (map->width * 96) * 4);
    GisCompanionProgram& program = e.Program();
    program.ClearArray(QStringLiteral("LinesInPoint"));
    int n = 0;
    for (int pos = 1; pos <= table->RowCount(); ++pos) {
        const GisObjectPtr o = table->IsDeleted(pos) ? nullptr : table->Object(pos);
        if (!o)
            continue;
        for (const Segment& s : Segments(*o)) {
            if (DistanceToSegment(p, s.a, s.b) > tol)
                continue;
            const QString path = QStringLiteral("LinesInPoint(%1)").arg(++n);
            program.SetArrayBound(path + QStringLiteral(".Points"), 2);
            program.SetArrayValue(path + QStringLiteral(".Points(1).X"), e.NumberText(s.a.x));
            program.SetArrayValue(path + QStringLiteral(".Points(1).Y"), e.NumberText(s.a.y));
            program.SetArrayValue(path + QStringLiteral(".Points(2).X"), e.NumberText(s.b.x));
            program.SetArrayValue(path + QStringLiteral(".Points(2).Y"), e.NumberText(s.b.y));
        }
    }
    program.SetArrayBound(QStringLiteral("LinesInPoint"), n);
    return QString::number(n);
}

QString Centroid(GisCompanionEmulation& e, bool x) {
    GisTable& sel = Selection(e);
    for (int pos = 1; pos <= sel.RowCount(); ++pos)
        if (!sel.IsDeleted(pos) && sel.Object(pos)) {
            const GisXY c = GisCentroid(*sel.Object(pos));
            return e.NumberText(x ? c.x : c.y);
        }
    Refuse(QStringLiteral("Нет выбранных объектов."));
}

// Changing the first point and the direction of a region or polyline.
QString PrepareChangeByPass(GisCompanionEmulation& e) {
    GisTable* table = CurrentTable(e);
    const GisObjectPtr o = table->Object(RowOf(e, table, QStringLiteral("CurrentObject")));
    if (!o || (o->type != GisObjectType::Region && o->type != GisObjectType::Polyline &&
               o->type != GisObjectType::Line))
        Refuse(QStringLiteral("Обход можно изменить только у линейного объекта или области."));
    e.workingObject = std::make_shared<GisObject>(*o);
    return QStringLiteral("1");
}

QString SetNewFirstPoint(GisCompanionEmulation& e) {
    GisObject& o = Working(e);
    const int p = e.GlobalInteger(Str("CurrentPolygon"));
    const int k = e.GlobalInteger(Str("CurrentPoint"));
    if (o.type != GisObjectType::Region || p < 1 || p > o.parts.size() || k < 1 || k > o.parts[p - 1].size())
        Refuse(QStringLiteral("Неверно указан № первой точки в полигоне №%1.").arg(p));
    auto& ring = o.parts[p - 1];
    std::rotate(ring.begin(), ring.begin() + (k - 1), ring.end());
    return {};
}

QString MakeChangeByPass(GisCompanionEmulation& e) {
    GisObject& o = Working(e);
    const int p = e.GlobalInteger(Str("CurrentPolygon2"));
    if (p != -1 && (p < 1 || p > o.parts.size()))
        Refuse(QStringLiteral("Неверно указан полигон для изменения направления обхода!"));
    for (int i = 0; i < o.parts.size(); ++i) {
        if (p != -1 && i != p - 1)
            continue;
        auto& s = o.parts[i];
        // A ring keeps its first point; a line or section runs from its other end.
        if (o.type == GisObjectType::Region && s.size() > 1)
            std::reverse(s.begin() + 1, s.end());
        else
            std::reverse(s.begin(), s.end());
    }
    return {};
}

QString TruncTo(GisCompanionEmulation& e) {
    const int prec = e.GlobalInteger(Str("TruncPrec"));
    const int method = e.GlobalInteger(Str("TruncMethod"));
    if (prec < -6 || prec > 12 || (method != 0 && method != 1))
        Refuse(QStringLiteral("Неверно указана точность округления!"));
    const double f = std::pow(10.0, prec);
    const auto cut = [&](double v) { return (method == 0 ? std::round(v * f) : std::trunc(v * f)) / f; };
    const auto cutXY = [&](GisXY& p) { p = {cut(p.x), cut(p.y)}; };
    std::vector<GisTable*> tables;
    const QString name = e.Global(Str("CurrentTable")).trimmed();
    if (name == QStringLiteral("Все таблицы")) {
        for (const auto& t : e.Session().Tables())
            if (!t->IsView() && !t->isQuery && t->IsMappable() && !t->readOnly && !t->hiddenFromList)
                tables.push_back(t.get());
    } else {
        tables.push_back(CurrentTable(e));
    }
    for (GisTable* t : tables)
        for (int pos = 1; pos <= t->RowCount(); ++pos) {
            const GisObjectPtr old = t->IsDeleted(pos) ? nullptr : t->Object(pos);
            if (!old)
                continue;
            GisObject o = *old;
            for (auto& part : o.parts)
                for (GisXY& p : part)
                    cutXY(p);
            cutXY(o.boxMin);
            cutXY(o.boxMax);
            if (o.center)
                cutXY(*o.center);
            t->SetObject(pos, Frozen(o));
        }
    return {};
}

// Map states and editable layers.
QString MakeLayersNonEditable(GisCompanionEmulation& e) {
    GisWindow* map = e.Session().Windows().FrontMap();
    if (!map)
        return {};
    if (e.editableLayerBeforeNonEditable == -2) {
        e.editableLayerBeforeNonEditable = map->EditableLayer();
        const int layer = e.editableLayerBeforeNonEditable;
        e.editableTableBeforeNonEditable =
            layer > 0 && layer < int(map->layers.size()) ? map->layers[layer].table->name : QString();
    }
    e.Session().Windows().SetEditableLayer(*map, -1);
    return {};
}

QString MakeLayersEditable(GisCompanionEmulation& e) {
    GisWindow* map = e.Session().Windows().FrontMap();
    int layer = e.editableLayerBeforeNonEditable;
    if (map && !e.editableTableBeforeNonEditable.isEmpty())
        layer = e.Session().Windows().LayerIndex(*map, e.editableTableBeforeNonEditable);
    e.editableLayerBeforeNonEditable = -2;
    e.editableTableBeforeNonEditable.clear();
    if (map && layer >= 0 && layer <= map->LayerCount() && map->EditableLayer() < 0) {
        try {
            e.Session().Windows().SetEditableLayer(*map, layer);
        } catch (const EGisRefused&) {
            // The layer went read-only meanwhile: it stays as it is.
        }
    }
    return {};
}

QString SaveMapStates(GisCompanionEmulation& e) {
    e.savedMapStates.clear();
    for (const auto& w : e.Session().Windows().All()) {
        if (!w->IsMap())
            continue;
        GisCompanionEmulation::MapState s{w->id, w->centerX, w->centerY, w->zoom, {}};
        for (const auto& l : w->layers)
            s.displays.push_back(l.display);
        e.savedMapStates.push_back(s);
    }
    return {};
}

QString RestoreMapStates(GisCompanionEmulation& e) {
    GisWindows& windows = e.Session().Windows();
    for (const auto& s : e.savedMapStates) {
        GisWindow* w = windows.Find(s.window);
        if (!w || !w->IsMap())
            continue;
        w->centerX = s.centerX;
        w->centerY = s.centerY;
        w->zoom = s.zoom;
        if (s.displays.size() == w->layers.size())
            for (size_t i = 0; i < s.displays.size(); ++i)
                w->layers[i].display = s.displays[i];
        windows.NotifyChanged(w->id);
    }
    return {};
}

QString DeleteCutObject(GisCompanionEmulation& e) {
    bool ok = false;
    const int row = e.Global(Str("CutRowID")).trimmed().toInt(&ok);
    GisTable* t = e.Session().FindTable(QStringLiteral("terravox_tmp"));
    if (ok && row > 0 && t && !t->IsDeleted(row))
        t->DeleteRow(row);
    e.SetGlobal(Str("CutRowID"), QStringLiteral("0"));
    return {};
}

// The node-point table's names of the published nodes: the point row standing at a node gives
// its name (Num) and its RowID (R).
class NodeNames {
public:
    explicit NodeNames(GisCompanionEmulation& e) {
        const QString use = e.Global(Str("FCheckBoxPointTable")).trimmed();
        if (use.compare(QLatin1String("T"), Qt::CaseInsensitive) != 0 && use != QLatin1String("1"))
            return;
        const GisTable* t = e.Session().FindTable(e.Global(Str("FEditPointTable")).trimmed());
        const QString column = e.Global(Str("FEditPointNameCol")).trimmed();
        const int nameCol = t && !column.isEmpty() ? t->ColumnIndex(column) : -1;
        if (nameCol < 0)
            return;
        for (int r = 1; r <= t->RowCount(); ++r) {
            const GisObjectPtr o = t->IsDeleted(r) ? nullptr : t->Object(r);
            if (!o || o->type != GisObjectType::Point || o->parts.isEmpty() || o->parts[0].isEmpty())
                continue;
            const GisXY p = o->parts[0][0];
            FRows.insert(Key(p), {p, t->Value(r, nameCol).ToText(), t->BaseRowID(r)});
        }
    }
    // Empty name and 0 when no point stands there.
    std::pair<QString, int> At(GisXY p) const {
        for (auto it = FRows.constFind(Key(p)); it != FRows.constEnd() && it.key() == Key(p); ++it)
            if (std::hypot(it->p.x - p.x, it->p.y - p.y) < 1e-6)
                return {it->name, it->row};
        return {QString(), 0};
    }

private:
    struct Row {
        GisXY p;
        QString name;
        int row = 0;
    };
    static QPair<qint64, qint64> Key(GisXY p) { return {qRound64(p.x * 1e4), qRound64(p.y * 1e4)}; }
    QMultiHash<QPair<qint64, qint64>, Row> FRows;
};

void Verb(GisCompanionEmulation& e, const char* name, std::function<QString(GisCompanionEmulation&)> f) {
    e.RegisterVerb(Str(name),
                   [f = std::move(f)](GisCompanionEmulation& em, const QString&) { return f(em); });
}

} // namespace

GisTable& GisCompanionEmulation::ScratchTable() {
    const QString name = QStringLiteral("terravox_tmp");
    GisWindow* map = FSession.Windows().FrontMap();
    GisTable* t = FSession.FindTable(name);
    if (!t) {
        GisColumn column;
        column.name = QStringLiteral("Name");
        column.width = 20;
        auto made = GisTable::MakeBase(name, {column});
        made->temporary = true;
        // The program's scratch table is hidden from every list the user sees.
        made->userMap = made->userBrowse = made->userClose = made->userRemoveMap = false;
        made->coordSys = map && !map->coordSys.isEmpty() ? map->coordSys : GisDefaultMapCoordSys();
        GisTable* last = FSession.LastTable();
        t = FSession.AddTable(std::move(made));
        FSession.SetLastTable(last);
    }
    if (map && t->IsMappable() && FSession.Windows().LayerIndex(*map, name) < 0)
        FSession.Windows().AddLayers(*map, {t});
    return *t;
}

namespace {
// Areas and lengths of selected objects, in the front map's units, as the program publishes them.
struct SelectionMeasures {
    explicit SelectionMeasures(GisSession& session) {
        GisTable* sel = session.Selection();
        const GisWindow* map = session.Windows().FrontMap();
        coordSys = sel ? sel->Base()->coordSys : (map ? map->coordSys : QString());
        bool nonEarth = map ? map->nonEarth : true;
        if (sel && !coordSys.isEmpty()) {
            try {
                nonEarth = GisParseCoordSys(coordSys).nonEarth;
            } catch (const EGisRefused&) {
                // A clause the engine cannot read keeps the map's units.
            }
        }
        areaUnit = map ? map->areaUnit : QStringLiteral("sq m");
        distUnit = map ? map->distanceUnit : QStringLiteral("m");
        spherical = map && !map->cartesian && !nonEarth;
    }
    double Measure(const GisObject& o, GisMeasureKind kind) const {
        try {
            return GisMeasure(o, coordSys, kind, spherical, kind == GisMeasureKind::Area ? areaUnit : distUnit);
        } catch (const EGisRefused&) {
            return 0.0;
        }
    }
    double Total(const GisObject& o) const {
        if (o.type == GisObjectType::Region)
            return Measure(o, GisMeasureKind::Area);
        if (o.type == GisObjectType::Polyline || o.type == GisObjectType::Line)
            return Measure(o, GisMeasureKind::Length);
        return 0;
    }
    double Part(const GisObject& o, const QVector<GisXY>& nodes) const {
        if (o.type == GisObjectType::Region)
            return Measure(SinglePart(o, nodes), GisMeasureKind::Area);
        if (o.type == GisObjectType::Polyline)
            return Measure(SinglePart(o, nodes), GisMeasureKind::Length);
        return 0;
    }
    QString coordSys, areaUnit, distUnit;
    bool spherical = false;
};
} // namespace

void GisCompanionEmulation::PublishMeasures(int position) {
    GisTable* sel = FSession.Selection();
    if (!sel || position < 1 || position > sel->RowCount() || sel->IsDeleted(position))
        return;
    const GisObjectPtr o = sel->Object(position);
    if (!o)
        return;
    const SelectionMeasures measures(FSession);
    const QString path = QStringLiteral("_Objects(%1)").arg(position);
    FProgram.SetArrayValue(path + QStringLiteral(".AreaOrLength"), NumberText(measures.Total(*o)));
    if (!HasNodes(*o))
        return;
    for (int j = 0; j < o->parts.size(); ++j)
        FProgram.SetArrayValue(path + QStringLiteral(".P(%1).PAreaOrLength").arg(j + 1),
                               NumberText(measures.Part(*o, o->parts[j])));
}

void GisCompanionEmulation::PublishSelection(bool reportAlways) {
    FProgram.ClearArray(QStringLiteral("_Objects"));
    FPublished.clear();
    deletedNodes.clear();
    GisTable* sel = FSession.Selection();
    const GisWindow* map = FSession.Windows().FrontMap();
    const QString coordSys = sel ? sel->Base()->coordSys : (map ? map->coordSys : QString());
    bool nonEarth = map ? map->nonEarth : true;
    QString xyUnit = map ? map->xyUnit : QStringLiteral("m");
    if (sel && !coordSys.isEmpty()) {
        try {
            const GisCoordSys cs = GisParseCoordSys(coordSys);
            nonEarth = cs.nonEarth;
            xyUnit =
                cs.latLong ? QStringLiteral("degree") : (cs.unit.isEmpty() ? QStringLiteral("m") : cs.unit);
        } catch (const EGisRefused&) {
            // A clause the engine cannot read keeps the map's units.
        }
    }
    const QString areaUnit = map ? map->areaUnit : QStringLiteral("sq m");
    const QString distUnit = map ? map->distanceUnit : QStringLiteral("m");

    const NodeNames names(*this);
    const SelectionMeasures measures(FSession);
    int n = 0;
    for (int pos = 1; sel && pos <= sel->RowCount(); ++pos) {
        if (sel->IsDeleted(pos))
            continue;
        const GisObjectPtr o = sel->Object(pos);
        const QString path = QStringLiteral("_Objects(%1)").arg(++n);
        const auto set = [&](const QString& member, const QString& value) {
            FProgram.SetArrayValue(path + member, value);
        };
        FPublished.push_back(o);
        set(QStringLiteral(".Type"), QString::number(o ? int(o->type) : 0));
        set(QStringLiteral(".RowID"), QString::number(sel->BaseRowID(pos)));
        set(QStringLiteral(".SelectionRowID"), QString::number(pos));
        set(QStringLiteral(".AreaOrLength"), NumberText(o ? measures.Total(*o) : 0));
        if (!o || !HasNodes(*o)) {
            FProgram.SetArrayBound(path + QStringLiteral(".P"), 0);
            continue;
        }
        const bool region = o->type == GisObjectType::Region;
        const QVector<int> owners = region ? RingOwners(o->parts) : QVector<int>(o->parts.size(), 0);
        FProgram.SetArrayBound(path + QStringLiteral(".P"), int(o->parts.size()));
        for (int j = 0; j < o->parts.size(); ++j) {
            const QString section = path + QStringLiteral(".P(%1)").arg(j + 1);
            const QVector<GisXY>& nodes = o->parts[j];
            FProgram.SetArrayValue(section + QStringLiteral(".PAreaOrLength"),
                                   NumberText(measures.Part(*o, nodes)));
            FProgram.SetArrayValue(section + QStringLiteral(".InPolygon"), QString::number(owners.value(j)));
            // A ring is delivered closed by its first point; sections and points as they are.
            QVector<GisXY> points = nodes;
            if (region && !points.isEmpty())
                points.append(points.first());
            FProgram.SetArrayBound(section + QStringLiteral(".Points"), int(points.size()));
            for (int k = 0; k < points.size(); ++k) {
                const QString node = section + QStringLiteral(".Points(%1)").arg(k + 1);
                FProgram.SetArrayValue(node + QStringLiteral(".X"), NumberText(points[k].x));
                FProgram.SetArrayValue(node + QStringLiteral(".Y"), NumberText(points[k].y));
                const auto [name, row] = names.At(points[k]);
                FProgram.SetArrayValue(node + QStringLiteral(".Num"), name);
                FProgram.SetArrayValue(node + QStringLiteral(".R"), QString::number(row));
            }
        }
    }
    FProgram.SetArrayBound(QStringLiteral("_Objects"), n);
    SetGlobal(QStringLiteral("SelectedTable"), sel ? sel->Base()->name : QString());
    SetGlobal(QStringLiteral("NonEarthSelection"), nonEarth ? QStringLiteral("1") : QStringLiteral("0"));
    SetGlobal(QStringLiteral("XYunit"), xyUnit);
    SetGlobal(QStringLiteral("AreaUnit"), areaUnit);
    SetGlobal(QStringLiteral("DistUnit"), distUnit);
    if (calls && (reportAlways || Global(QStringLiteral("SelInfoFlag")).trimmed() == QLatin1String("1")))
        calls->PostMessage(kWmMbSelChanged);
}

void RegisterObjectVerbs(GisCompanionEmulation& e) {
    // The object builder.
    const std::pair<const char*, GisObjectType> kinds[] = {{"Point", GisObjectType::Point},
                                                           {"Line", GisObjectType::Line},
                                                           {"PLine", GisObjectType::Polyline},
                                                           {"Region", GisObjectType::Region}};
    const std::pair<const char*, StyleMode> modes[] = {{"With Style", StyleMode::Row},
                                                       {"With Flat Style", StyleMode::Flat},
                                                       {"WithOut Style", StyleMode::Without}};
    // Plain copies: a lambda may not capture a structured binding under every compiler.
    for (const auto& kindEntry : kinds)
        for (const auto& modeEntry : modes) {
            const GisObjectType type = kindEntry.second;
            const StyleMode styleMode = modeEntry.second;
            e.RegisterVerb(QStringLiteral("Create %1 %2").arg(Str(kindEntry.first), Str(modeEntry.first)),
                           [type, styleMode](GisCompanionEmulation& em, const QString&) {
                               return Create(em, type, styleMode);
                           });
        }
    Verb(e, "Create Point", [](auto& em) { return Create(em, GisObjectType::Point, StyleMode::Without); });
    Verb(e, "Add Point", AddPoint);
    Verb(e, "Add Circle", AddCircle);
    Verb(e, "ReConvertRegion", ReConvertRegion);
    Verb(e, "Insert Object", [](auto& em) { return InsertObjectVerb(em, false); });
    Verb(e, "Insert Object With Data", [](auto& em) { return InsertObjectVerb(em, true); });
    Verb(e, "Update Object", UpdateObject);
    Verb(e, "Delete Object", [](auto& em) {
        em.workingObject.reset();
        return QString();
    });
    Verb(e, "TableInfo", [](auto& em) { return QString::number(CurrentTable(em)->RowCount()); });
    Verb(e, "UpdatePointObject", UpdatePointObject);
    e.Program().nodesHandler = [&e](int p, int first, const double* xy, size_t count) {
        AddNodes(e, p, first, xy, count);
    };
    e.Program().pointHandler = [&e](const QString& table, int row, double x, double y) {
        SetPointObject(e, e.Session().RequireTable(table.trimmed()), row, {x, y});
    };

    // Node edits.
    Verb(e, "SetPosition", SetPosition);
    Verb(e, "AddNode", AddNode);
    Verb(e, "SetIntersection", SetIntersection);
    Verb(e, "DeleteNode", DeleteNode);
    e.RegisterVerb(QStringLiteral("IsPointInObject("), IsPointInObject);
    Verb(e, "OverlayNodes", OverlayNodes);
    Verb(e, "GetLinesInPoint", GetLinesInPoint);

    // Styles.
    for (const char* kind : {"Symbol", "Line", "Region", "Text"}) {
        const QString k = Str(kind).toLower();
        e.RegisterVerb(QStringLiteral("Set%1Style").arg(Str(kind)),
                       [k](GisCompanionEmulation& em, const QString&) { return SetStyle(em, k); });
        e.RegisterVerb(QStringLiteral("Get%1Style").arg(Str(kind)),
                       [k](GisCompanionEmulation& em, const QString&) { return GetStyle(em, k); });
    }

    // Selection, numbers, layers.
    Verb(e, "Call SelChangedHandler", [](auto& em) {
        em.PublishSelection(true);
        return QString();
    });
    Verb(e, "Set Format Number MapInfo", [](auto& em) {
        em.localNumberFormat = false;
        return QString();
    });
    Verb(e, "Set Format Number Local", [](auto& em) {
        em.localNumberFormat = true;
        return QString();
    });
    Verb(e, "TableExists", [](auto& em) {
        return em.Session().FindTable(em.Global(Str("CurrentTable")).trimmed()) ? QStringLiteral("1")
                                                                                : QStringLiteral("0");
    });
    Verb(e, "LayerExists", [](auto& em) {
        const GisWindow* map = em.Session().Windows().FrontMap();
        const QString name = em.Global(Str("CurrentTable")).trimmed();
        return map && !name.isEmpty() && em.Session().Windows().LayerIndex(*map, name) >= 0
                   ? QStringLiteral("1")
                   : QStringLiteral("0");
    });
    Verb(e, "IsEditableLayer", [](auto& em) {
        const GisWindow* map = em.Session().Windows().FrontMap();
        return QString::number(map ? map->EditableLayer() : -1);
    });
    Verb(e, "GetEditableLayerName", [](auto& em) {
        const GisWindow* map = em.Session().Windows().FrontMap();
        const int layer = map ? map->EditableLayer() : -1;
        return layer >= 0 ? map->layers[layer].table->name : QString();
    });
    Verb(e, "MakeLayersEditable", MakeLayersEditable);
    Verb(e, "MakeLayersNonEditable", MakeLayersNonEditable);
    Verb(e, "Animate On", [](auto& em) {
        em.animatedTable = CurrentTable(em)->name;
        return QString();
    });
    Verb(e, "Animate Off", [](auto& em) {
        em.animatedTable.clear();
        return QString();
    });
    Verb(e, "Set Nodes", [](auto& em) {
        const QString name = CurrentTable(em)->name;
        if (!em.nodeTables.removeAll(name))
            em.nodeTables.append(name);
        return QString();
    });
    Verb(e, "End", [](auto& em) {
        if (em.calls)
            em.calls->EndProgram();
        return QString();
    });
    Verb(e, "ReHandleSaveWorkSpace", [](auto&) { return QString(); });
    for (const char* prefix :
         {"CreateTempLayerForEditing(", "CreateTempLayerForSelection(", "CreateTempLayer("})
        e.RegisterVerb(Str(prefix), [](GisCompanionEmulation& em, const QString&) {
            em.ScratchTable();
            return QString();
        });
    Verb(e, "DeleteCutObject", DeleteCutObject);
    Verb(e, "SaveCurrentMapStates", SaveMapStates);
    Verb(e, "RestoreMapStates", RestoreMapStates);

    // Tool pages.
    Verb(e, "CentroidX", [](auto& em) { return Centroid(em, true); });
    Verb(e, "CentroidY", [](auto& em) { return Centroid(em, false); });
    Verb(e, "PrepareChangeByPass", PrepareChangeByPass);
    Verb(e, "SetNewFirstPoint", SetNewFirstPoint);
    Verb(e, "MakeChangeByPass", MakeChangeByPass);
    Verb(e, "TruncTo", TruncTo);
}
