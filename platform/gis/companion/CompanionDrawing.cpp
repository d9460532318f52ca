/*
 * Registers the companion's drawing verbs: markers, previews, node labels with direction arrows,
 * the node-point table and the coordinate grid. A verb here takes its arguments from named
 * globals, not from its string parameter, and answers with text, often a row number or a count of
 * rows. Markers, labels and the grid go into the front map's cosmetic table, previews into the
 * scratch table. The label, naming and grid verbs share one DrawingState, which remembers the
 * inserted rows so that the next drawing can delete them first. Settings that cannot be used are
 * mostly refused with EGisRefused.
 */
#include "CompanionDrawingSupport.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisGeos.h"

#include <algorithm>
#include <QDir>
#include <QFileInfo>

#include <QRectF>
#include <cmath>

using namespace companion_drawing;

namespace {

// Colours are red, green and blue bytes in one decimal number: 16711680 is 0xFF0000 and 255 is
// 0x0000FF.
const GisSymbol kNodeSymbol = Symbol(34, 16711680, 10);    // red dot
const GisSymbol kBaseSymbol = Symbol(33, 255, 12);         // blue square
const GisSymbol kMarker1Symbol = Symbol(36, 16711680, 14); // first intersection point
const GisSymbol kMarker2Symbol = Symbol(36, 255, 14);      // second intersection point
const GisSymbol kComputedSymbol = Symbol(34, 32768, 12);
// Used by GridSymbol when the global is empty or its clause cannot be parsed.
const GisSymbol kGridSymbol = Symbol(49, 8421504, 8);
const GisPen kNodePen{2, 2, 16711680};
const GisPen kBasePen{2, 2, 255};
const GisPen kPreviewPen{1, 3, 16711680};
const GisPen kArrowPen{1, 2, 0};

// True only for "1", "T" or "t" after trimming. Anything else is false, including an empty global
// and the word "true".
bool Flag(GisCompanionEmulation& e, const char* name) {
    const QString v = e.Global(QString::fromLatin1(name)).trimmed();
    return v == QLatin1String("1") || v.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
}

QString RowText(int row) {
    return QString::number(row);
}

// Text height for labels: a fixed share of the front map's width.
double LabelHeight(GisCompanionEmulation& e) {
    // A map 4000 units wide gets labels 50 units high. The fallback of 1 keeps the height positive
    // when the zoom is not, since DrawInfo also sizes its arrows by it.
    const GisWindow& map = FrontMap(e);
    return map.zoom > 0 ? map.zoom / 80.0 : 1.0;
}

// The node-point table and its columns as the node-table globals name them.
struct NodeTable {
    // Borrowed from the session, which owns its tables; look it up again for each verb and do not
    // keep it, as the table may be closed in between.
    GisTable* table = nullptr;
    // -1 stands for a column that is not set. After RequireNodeTable the name column is valid,
    // while either coordinate column may still be -1.
    int nameCol = -1, xCol = -1, yCol = -1;
};

// The settings name the table by its file; a table of that file (or name) that is not open yet
// is opened, as the companion program opens it.
GisTable* OpenNodeTable(GisCompanionEmulation& e, const QString& pathOrName) {
    GisSession& s = e.Session();
    // An open table's name is tried before the text is taken as a path.
    if (GisTable* t = s.FindTable(pathOrName))
        return &RequireBaseTable(e, t->name);
    // Both sides are cleaned before comparing, so "data/../points.tab" matches a table opened as
    // "points.tab". The comparison is case-sensitive.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(pathOrName));
    for (const auto& t : s.Tables())
        if (!t->filePath.isEmpty() && QDir::cleanPath(t->filePath) == path)
            return t.get();
    if (!QFileInfo::exists(path))
        throw EGisRefused(QStringLiteral("Таблица узловых точек %1 не найдена.").arg(pathOrName));
    const QString name = GisTableNameFromPath(path);
    // The paths were compared above, so a table holding this name here does not come from this
    // file, and using it would write points into the wrong table.
    if (s.FindTable(name))
        throw EGisRefused(QStringLiteral("Таблица с именем %1 уже открыта из другого файла.").arg(name));
    // Opening the node table is a side effect of reading settings, so the session's last table is
    // put back to what it was before.
    GisTable* last = s.LastTable();
    GisTable* t = s.AddTable(GisReadTableFile(path, name));
    s.SetLastTable(last);
    return t;
}

// Resolves the settings afresh on each call, so changed globals take effect at once. It may open
// the table as a side effect. An empty value or "-" means not set, for the table as for its
// columns.
NodeTable RequireNodeTable(GisCompanionEmulation& e) {
    NodeTable nt;
    const QString name = e.Global(QStringLiteral("FEditPointTable")).trimmed();
    if (name.isEmpty() || name == QLatin1String("-"))
        throw EGisRefused(QStringLiteral("Не задана таблица узловых точек."));
    nt.table = OpenNodeTable(e, name);
    const auto column = [&](const char* global, bool required) {
        const QString c = e.Global(QString::fromLatin1(global)).trimmed();
        if (c.isEmpty() || c == QLatin1String("-")) {
            if (required)
                throw EGisRefused(QStringLiteral("Не задана колонка имени точки в таблице %1.").arg(name));
            return -1;
        }
        const int i = nt.table->ColumnIndex(c);
        // A column that is named but missing from the table is refused even when it is optional;
        // only an unset optional column gives -1.
        if (i < 0)
            throw EGisRefused(QStringLiteral("В таблице %1 нет колонки %2.").arg(name, c));
        return i;
    };
    nt.nameCol = column("FEditPointNameCol", true);
    nt.xCol = column("FEditPointXCol", false);
    nt.yCol = column("FEditPointYCol", false);
    return nt;
}

// The row whose point stands at p, 0 when none does.
int RowAt(const NodeTable& nt, GisXY p) {
    // A linear search where the first match wins. Row numbers start at 1, which leaves 0 free to
    // mean "none". Deleted rows and rows without a usable point are passed over, and coordinates
    // match within 1e-6 so that rounding does not hide a point.
    for (int r = 1; r <= nt.table->RowCount(); ++r) {
        GisObjectPtr o = nt.table->IsDeleted(r) ? nullptr : nt.table->Object(r);
        if (o && o->type == GisObjectType::Point && !o->parts.isEmpty() && !o->parts.front().isEmpty() &&
            std::hypot(o->parts.front().front().x - p.x, o->parts.front().front().y - p.y) < 1e-6)
            return r;
    }
    return 0;
}

// Stores the point under the name: the row standing there or the row of that name is updated,
// or a new row is added.
int StorePoint(const NodeTable& nt, const QString& name, GisXY p, int row = 0) {
    // Position goes before name. If row 3 stands at p and row 7 already bears the name, row 3 is
    // renamed and row 7 is left alone. A caller that passes a row skips both searches.
    if (row == 0)
        row = RowAt(nt, p);
    // Reached with row still 0 only when nothing stands at p. The condition ends the loop at the
    // first row of that name, and the point of that row then moves to p.
    for (int r = 1; row == 0 && r <= nt.table->RowCount(); ++r)
        if (!nt.table->IsDeleted(r) && nt.table->Value(r, nt.nameCol).ToText().trimmed() == name.trimmed())
            row = r;
    if (row == 0) {
        // One value for each column of the table, with only the name filled in; the object and the
        // coordinate columns are set below, in the same way as for an existing row.
        QVector<GisValue> values(nt.table->Columns().size());
        values[nt.nameCol] = GisValue::String(name);
        row = nt.table->InsertRow(values, nullptr);
    } else {
        nt.table->SetValue(row, nt.nameCol, GisValue::String(name));
    }
    // Replaces whatever object the row had, so a row found by its name cannot keep its old
    // position.
    nt.table->SetObject(row, MakePoint(p, GisSymbol{}));
    if (nt.xCol >= 0)
        nt.table->SetValue(row, nt.xCol, GisValue::Float(p.x));
    if (nt.yCol >= 0)
        nt.table->SetValue(row, nt.yCol, GisValue::Float(p.y));
    return row;
}

// Names of the node points, when the node-point table is in use and readable.
struct NamedPoint {
    GisXY p;
    QString name;
};

// Labelling must work without a node table, so a switched-off table and refused settings both give
// an empty list and the labels fall back to numbers. When the table is in use but not open yet,
// this call opens it.
QVector<NamedPoint> NamedPoints(GisCompanionEmulation& e) {
    QVector<NamedPoint> out;
    if (!Flag(e, "FCheckBoxPointTable"))
        return out;
    NodeTable nt;
    try {
        nt = RequireNodeTable(e);
    } catch (const EGisRefused&) {
        return out; // numbers instead of names
    }
    for (int r = 1; r <= nt.table->RowCount(); ++r) {
        GisObjectPtr o = nt.table->IsDeleted(r) ? nullptr : nt.table->Object(r);
        if (o && o->type == GisObjectType::Point && !o->parts.isEmpty() && !o->parts.front().isEmpty())
            out.push_back({o->parts.front().front(), nt.table->Value(r, nt.nameCol).ToText().trimmed()});
    }
    return out;
}

// The renamed nodes first: a later name stands over the table's.
QVector<NamedPoint> NamedPoints(GisCompanionEmulation& e, const companion_drawing::DrawingState& st) {
    // NameAt takes the first match, so the order of the two lists decides which name wins.
    QVector<NamedPoint> out;
    for (const auto& [p, name] : st.renamed)
        out.push_back({p, name});
    return out + NamedPoints(e);
}

// Empty means no name: either no point lies within 1e-6 of p, or the first one that does has a
// blank name. NodeLabel treats both alike and uses the number.
QString NameAt(const QVector<NamedPoint>& named, GisXY p) {
    for (const NamedPoint& n : named)
        if (std::hypot(n.p.x - p.x, n.p.y - p.y) < 1e-6)
            return n.name;
    return QString();
}

// A node's label: its name in the node-point table, else its number.
QString NodeLabel(GisCompanionEmulation& e, const QVector<NamedPoint>& named, GisXY p, int number) {
    // The prefix and postfix go around names and numbers alike: prefix "p", number 5 and postfix
    // "." give "p5.". They are not trimmed, so spaces in them show.
    QString name = NameAt(named, p);
    if (name.isEmpty())
        name = QString::number(number);
    return e.Global(QStringLiteral("LabelPrefix")) + name + e.Global(QStringLiteral("LabelPostfix"));
}

// Text that is not an integer, or an empty global, starts the numbering at 1. Zero and negative
// numbers are accepted as given.
int FirstNumber(GisCompanionEmulation& e) {
    bool ok = false;
    const int n = e.Global(QStringLiteral("FirstNumber")).trimmed().toInt(&ok);
    return ok ? n : 1;
}

// Point numbers and direction arrows of one object into the table; labels that would overlap
// earlier ones are left out unless overlapping is allowed.
void DrawInfo(GisCompanionEmulation& e, companion_drawing::DrawingState& st, GisTable& table,
              const GisObject& obj, const QVector<NamedPoint>& named, int& number, QVector<QRectF>& boxes) {
    // The caller owns number and boxes and passes them on from object to object, which is how
    // numbering can run through a selection and how labels of different objects are kept apart.
    const bool numbers = Flag(e, "DrawNumPointsFlag");
    const bool arrows = Flag(e, "DrawArrowsFlag");
    const bool overlap = Flag(e, "AllowOverlap");
    const double h = LabelHeight(e);
    // A rectangle is numbered along its outline.
    const bool closed = GisIsClosed(obj.type);
    const QVector<QVector<GisXY>> parts = obj.type == GisObjectType::Rect ? GisObjectOutline(obj) : obj.parts;
    for (const QVector<GisXY>& part : parts) {
        for (int i = 0; i < part.size(); ++i) {
            const GisXY p = part.at(i);
            // The number is used up even when no label is drawn, so a hidden label leaves a gap
            // instead of renumbering later nodes: with nodes 5, 6 and 7 and the middle one hidden,
            // the map shows 5 and 7.
            const int n = number++;
            if (numbers) {
                GisObjectPtr text = MakeText(p, NodeLabel(e, named, p, n), h, st.labelFont);
                const QRectF box(QPointF(text->boxMin.x, text->boxMin.y),
                                 QPointF(text->boxMax.x, text->boxMax.y));
                bool hidden = false;
                // Only labels really drawn are in boxes, so a hidden label does not push out
                // others. Earlier nodes therefore win over later ones.
                if (!overlap)
                    for (const QRectF& b : boxes)
                        hidden = hidden || b.intersects(box);
                if (!hidden) {
                    boxes.push_back(box);
                    st.infoRows.push_back(InsertObject(table, text));
                }
            }
            // On a closed object the last node is joined back to the first through the modulo
            // below. A part of two nodes is left out, since its closing side would run back over
            // the only side it has.
            const bool hasNext = i + 1 < part.size() || (closed && part.size() > 2);
            if (arrows && hasNext && obj.type != GisObjectType::Point) {
                const GisXY q = part.at((i + 1) % part.size());
                const double dx = q.x - p.x, dy = q.y - p.y;
                const double len = std::hypot(dx, dy);
                // Guards the divisions by len below. It also drops the closing side of a ring that
                // repeats its first node at the end: its last node and node 0 coincide, so the
                // length is 0.
                if (len <= 0)
                    continue;
                // A short stroke across the middle of the side and a head pointing along it.
                const GisXY mid{p.x + dx / 2, p.y + dy / 2};
                // The size follows the label height but takes at most a quarter of the side, so
                // arrows on short sides stay within them. For a side from (0, 0) to (100, 0) with
                // h = 10, a is 10: the tail is (40, 0), the tip (50, 0), and the head's ends are
                // (45, 5) and (45, -5).
                const double a = std::min(h, len / 4);
                const GisXY tail{mid.x - dx / len * a, mid.y - dy / len * a};
                const GisXY left{mid.x - (dx + dy) / len * a / 2, mid.y - (dy - dx) / len * a / 2};
                const GisXY right{mid.x - (dx - dy) / len * a / 2, mid.y - (dy + dx) / len * a / 2};
                // An arrow is three separate rows, each recorded, because ClearInfo removes only
                // what infoRows lists.
                st.infoRows.push_back(InsertObject(table, MakeLine(tail, mid, kArrowPen)));
                st.infoRows.push_back(InsertObject(table, MakeLine(left, mid, kArrowPen)));
                st.infoRows.push_back(InsertObject(table, MakeLine(right, mid, kArrowPen)));
            }
        }
    }
}

// Works from the table name saved when the labels were drawn, not from the present front map. It
// has to run before infoTable is set again, or the old labels could no longer be found.
void ClearInfo(GisCompanionEmulation& e, companion_drawing::DrawingState& st) {
    DeleteRows(e, st.infoTable, st.infoRows);
}

// Node (i, j) stands at (begX + i * step, begY + j * step). Both index ranges include their last
// value, so the defaults of 0 and -1 describe an empty lattice.
struct GridLattice {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    double begX = 0, begY = 0, step = 0;
    qint64 firstI = 0, lastI = -1, firstJ = 0, lastJ = -1;
    // Each side is cut off at 0 before multiplying, so two reversed ranges cannot give a positive
    // product.
    qint64 Count() const {
        return std::max<qint64>(0, lastI - firstI + 1) * std::max<qint64>(0, lastJ - firstJ + 1);
    }
};

// Works out which lattice nodes fall in the front map, without drawing any. With an origin of 0, a
// step of 20 and a window from x = 1010 to 1100, the indices run from 51 to 55, that is x = 1020
// to 1100.
GridLattice Lattice(GisCompanionEmulation& e) {
    GridLattice g;
    g.begX = e.GlobalNumber(QStringLiteral("GridBegX"));
    g.begY = e.GlobalNumber(QStringLiteral("GridBegY"));
    g.step = e.GlobalNumber(QStringLiteral("GridStep"));
    if (g.step <= 0)
        throw EGisRefused(QStringLiteral("Шаг координатной сетки должен быть больше нуля."));
    e.Session().Windows().Bounds(FrontMap(e), g.minX, g.minY, g.maxX, g.maxY);
    // The number of steps across the longer side of the window. The limit comes before the
    // conversion to integers: it rejects infinite and undefined values and keeps the product in
    // Count, about 1e14 at most, well inside 64 bits.
    const double span = std::max(g.maxX - g.minX, g.maxY - g.minY) / g.step;
    if (!std::isfinite(span) || span > 1e7)
        throw EGisRefused(QStringLiteral("Шаг координатной сетки слишком мал для окна карты."));
    // The tolerance of a billionth of a step keeps a node lying exactly on the window's edge when
    // the division comes out slightly off: 50.0000000001 still rounds up to 50 and not to 51.
    g.firstI = GridIndex(std::ceil((g.minX - g.begX) / g.step - 1e-9));
    g.lastI = GridIndex(std::floor((g.maxX - g.begX) / g.step + 1e-9));
    g.firstJ = GridIndex(std::ceil((g.minY - g.begY) / g.step - 1e-9));
    g.lastJ = GridIndex(std::floor((g.maxY - g.begY) / g.step + 1e-9));
    return g;
}

// The grid shows only within its scale range when the range is switched on.
bool GridInScaleRange(GisCompanionEmulation& e) {
    if (!Flag(e, "GridScaleEffect"))
        return true;
    const GisWindow& map = FrontMap(e);
    // A window without width has no scale, so the grid is shown and the division below is avoided.
    if (map.width <= 0)
        return true;
    // Ground width over paper width, both in metres, as the window's size is in inches. A zoom of
    // 4000 m in a window 6 inches wide is 4000 / 0.1524, a scale of about 1:26247.
    const double denominator = map.zoom * GisDistanceUnitFactor(map.distanceUnit) / (map.width * 0.0254);
    double lo = 0, hi = 0;
    // A limit that cannot be read does not restrict. An upper limit of zero or less counts as no
    // limit too, while the limits themselves are inside the range.
    const bool hasLo = ReadNumber(e.Global(QStringLiteral("GridScaleMin")), lo);
    const bool hasHi = ReadNumber(e.Global(QStringLiteral("GridScaleMax")), hi);
    return (!hasLo || denominator >= lo) && (!hasHi || hi <= 0 || denominator <= hi);
}

GisSymbol GridSymbol(GisCompanionEmulation& e) {
    const QString clause = e.Global(QStringLiteral("GridSymbol")).trimmed();
    if (clause.isEmpty())
        return kGridSymbol;
    // A bad symbol clause should not stop the grid from being drawn, so the refusal is swallowed
    // and the default used.
    try {
        return ParseSymbolClause(clause);
    } catch (const EGisRefused&) {
        return kGridSymbol;
    }
}

} // namespace

void RegisterDrawingVerbs(GisCompanionEmulation& e) {
    EnsureGlobals(e, {"CurrentTable",
                      "CurrentObject",
                      "CurrentPolygon",
                      "CurrentPoint",
                      "CurrentPoint2",
                      "CoordsOfPointX",
                      "CoordsOfPointY",
                      "CoordsOfPointX2",
                      "CoordsOfPointY2",
                      "CoordsOfPointX3",
                      "CoordsOfPointY3",
                      "AllowOverlap",
                      "DrawArrowsFlag",
                      "DrawNumPointsFlag",
                      "LabelPrefix",
                      "LabelPostfix",
                      "LabelStyle",
                      "FirstNumber",
                      "FCheckBoxPointTable",
                      "FEditPointTable",
                      "FEditPointNameCol",
                      "FEditPointXCol",
                      "FEditPointYCol",
                      "ReSetupNumPoints",
                      "CurrentNum",
                      "GridBegX",
                      "GridBegY",
                      "GridStep",
                      "GridSymbol",
                      "GridScaleEffect",
                      "GridScaleMin",
                      "GridScaleMax",
                      "GridLabel",
                      "ShowGrid"});
    // Each verb that needs the state captures its own shared pointer to it, so it lives on after
    // this function returns, as long as one of those verbs is registered.
    auto state = std::make_shared<companion_drawing::DrawingState>();

    // Markers of the node and side chosen in the coordinates window.
    e.RegisterVerb(QStringLiteral("DrawPoint"), [](GisCompanionEmulation& e, const QString&) {
        // The globals CurrentObject, CurrentPolygon and CurrentPoint together address one node of
        // the selection; they are read at the time of the call, so the caller sets them first.
        GisObjectPtr obj = SelectedObject(e, e.GlobalInteger(QStringLiteral("CurrentObject")));
        const GisXY p = ObjectNode(*obj, e.GlobalInteger(QStringLiteral("CurrentPolygon")),
                                   e.GlobalInteger(QStringLiteral("CurrentPoint")));
        return RowText(InsertObject(CosmeticTable(e), MakePoint(p, kNodeSymbol)));
    });
    e.RegisterVerb(QStringLiteral("DrawLine"), [](GisCompanionEmulation& e, const QString&) {
        GisObjectPtr obj = SelectedObject(e, e.GlobalInteger(QStringLiteral("CurrentObject")));
        // Both ends come from the same polygon; only the point number differs.
        const int polygon = e.GlobalInteger(QStringLiteral("CurrentPolygon"));
        const GisXY a = ObjectNode(*obj, polygon, e.GlobalInteger(QStringLiteral("CurrentPoint")));
        const GisXY b = ObjectNode(*obj, polygon, e.GlobalInteger(QStringLiteral("CurrentPoint2")));
        return RowText(InsertObject(CosmeticTable(e), MakeLine(a, b, kNodePen)));
    });
    e.RegisterVerb(QStringLiteral("DrawBaseLine"), [](GisCompanionEmulation& e, const QString&) {
        // The suffix chooses the set of coordinate globals: none for the first point, "2" and "3"
        // for the others. No selection is needed, unlike for DrawLine.
        const GisXY a = GlobalPoint(e), b = GlobalPoint(e, QStringLiteral("2"));
        return RowText(InsertObject(CosmeticTable(e), MakeLine(a, b, kBasePen)));
    });
    e.RegisterVerb(QStringLiteral("DrawBasePoint"), [](GisCompanionEmulation& e, const QString&) {
        return RowText(InsertObject(CosmeticTable(e), MakePoint(GlobalPoint(e), kBaseSymbol)));
    });
    // Looks the same as the marker of DrawPoint, but takes coordinates from the globals and so
    // also works for a place that is no node of a selected object.
    e.RegisterVerb(QStringLiteral("DrawPoint2"), [](GisCompanionEmulation& e, const QString&) {
        return RowText(InsertObject(CosmeticTable(e), MakePoint(GlobalPoint(e), kNodeSymbol)));
    });

    // Previews of the intersection and rotation pages go into the scratch table.
    e.RegisterVerb(QStringLiteral("DrawZasechkaPoint"), [](GisCompanionEmulation& e, const QString&) {
        // CurrentObject is not an object number here: it says which of the two intersection points
        // is meant, and so which marker is drawn.
        const int which = e.GlobalInteger(QStringLiteral("CurrentObject"));
        if (which != 1 && which != 2)
            throw EGisRefused(QStringLiteral("Номер точки засечки должен быть 1 или 2, а не %1.").arg(which));
        const GisXY p = GlobalPoint(e);
        return RowText(
            InsertObject(e.ScratchTable(), MakePoint(p, which == 1 ? kMarker1Symbol : kMarker2Symbol)));
    });
    e.RegisterVerb(QStringLiteral("DrawZasechkaLines"), [](GisCompanionEmulation& e, const QString&) {
        // The lines run from the first and third points to the second, which is the computed point
        // and gets the marker.
        const GisXY p1 = GlobalPoint(e), p = GlobalPoint(e, QStringLiteral("2")),
                    p2 = GlobalPoint(e, QStringLiteral("3"));
        GisTable& t = e.ScratchTable();
        // The caller removes the preview as the answer and the two rows before it.
        InsertObject(t, MakeLine(p1, p, kPreviewPen));
        // The marker has to be inserted last and nothing may come between the three rows: if they
        // are 8, 9 and 10, the answer is 10 and the caller removes 10, 9 and 8.
        InsertObject(t, MakeLine(p2, p, kPreviewPen));
        return RowText(InsertObject(t, MakePoint(p, kComputedSymbol)));
    });
    e.RegisterVerb(QStringLiteral("DrawRotateBaseLine"), [](GisCompanionEmulation& e, const QString&) {
        const GisXY centre = GlobalPoint(e), pick = GlobalPoint(e, QStringLiteral("2"));
        return RowText(InsertObject(e.ScratchTable(), MakeLine(centre, pick, kPreviewPen)));
    });

    e.RegisterVerb(QStringLiteral("ShowCosmeticRowID"), [](GisCompanionEmulation& e, const QString&) {
        GisTable& t = CosmeticTable(e);
        const int row = e.GlobalInteger(QStringLiteral("CurrentObject"));
        // Checked before the centroid is taken, since a deleted row or a row without an object has
        // no place to show.
        if (t.IsDeleted(row) || !t.Object(row))
            throw EGisRefused(QStringLiteral("В косметическом слое нет объекта с номером %1.").arg(row));
        const GisXY c = GisCentroid(*t.Object(row));
        GisWindow& map = FrontMap(e);
        map.centerX = c.x;
        map.centerY = c.y;
        // A window is plain state, so changing its centre does nothing visible until the listeners
        // are told. The zoom stays as it was.
        e.Session().Windows().NotifyChanged(map.id);
        return QString();
    });

    e.RegisterVerb(QStringLiteral("DrawObjectInfo"), [state](GisCompanionEmulation& e, const QString&) {
        const int n = e.GlobalInteger(QStringLiteral("CurrentObject"));
        // Clearing comes before the test for 0, which makes CurrentObject = 0 the way to remove
        // the labels without drawing new ones.
        ClearInfo(e, *state);
        if (n == 0)
            return QString();
        // Nothing selected: nothing to number, as for all selected objects.
        if (const GisTable* sel = e.Session().Selection(); !sel || sel->RowCount() == 0)
            return QString::number(0);
        GisObjectPtr obj = SelectedObject(e, n);
        GisTable& t = CosmeticTable(e);
        // Saved before drawing starts, so that rows already inserted can still be removed if a
        // later step throws.
        state->infoTable = t.name;
        int number = FirstNumber(e);
        QVector<QRectF> boxes;
        DrawInfo(e, *state, t, *obj, NamedPoints(e, *state), number, boxes);
        // Counts rows, not nodes: an open polyline of three nodes with all labels and arrows shown
        // gives 3 labels and 2 arrows of 3 rows, so 9.
        return QString::number(state->infoRows.size());
    });
    e.RegisterVerb(QStringLiteral("DrawObjectInfoForAll"), [state](GisCompanionEmulation& e, const QString&) {
        ClearInfo(e, *state);
        GisTable* sel = e.Session().Selection();
        if (!sel)
            return QString::number(0);
        GisTable& t = CosmeticTable(e);
        state->infoTable = t.name;
        // With first number 1 and objects of 4 and 3 nodes, through numbering labels the second
        // object 5 to 7; otherwise it starts again and gets 1 to 3.
        const bool through = Flag(e, "FcbThroughNumbering");
        const QVector<NamedPoint> named = NamedPoints(e, *state);
        // One list for the whole selection, so a label of one object can hide a label of the next,
        // as on a border they share.
        QVector<QRectF> boxes;
        int number = FirstNumber(e);
        for (int i = 1; i <= sel->RowCount(); ++i) {
            if (!through)
                number = FirstNumber(e);
            if (GisObjectPtr obj = sel->Object(i))
                DrawInfo(e, *state, t, *obj, named, number, boxes);
        }
        return QString::number(state->infoRows.size());
    });

    // Numbering, labels and the node-point table.
    // The node-point table is read where it is used; taking the settings opens and checks it.
    e.RegisterVerb(QStringLiteral("SetupNumPoints"), [state](GisCompanionEmulation& e, const QString&) {
        // Names given without the table are dropped before the settings are checked, so they are
        // gone even when the check refuses.
        state->renamed.clear();
        if (Flag(e, "FCheckBoxPointTable"))
            RequireNodeTable(e);
        // Reached only when the settings were accepted; after a refusal the global keeps its
        // value.
        e.SetGlobal(QStringLiteral("ReSetupNumPoints"), QStringLiteral("F"));
        return QString();
    });
    e.RegisterVerb(QStringLiteral("SetLabelStyle"), [state](GisCompanionEmulation& e, const QString&) {
        const QString clause = e.Global(QStringLiteral("LabelStyle")).trimmed();
        // An empty clause goes back to the default font. The font applies to labels drawn from now
        // on; those already on the map keep theirs until they are drawn again.
        state->labelFont = clause.isEmpty() ? GisFont{} : ParseFontClause(clause);
        return QString();
    });
    e.RegisterVerb(QStringLiteral("ClearLabelPrefix"), [](GisCompanionEmulation& e, const QString&) {
        e.SetGlobal(QStringLiteral("LabelPrefix"), QString());
        return QString();
    });
    e.RegisterVerb(QStringLiteral("ClearLabelPostfix"), [](GisCompanionEmulation& e, const QString&) {
        e.SetGlobal(QStringLiteral("LabelPostfix"), QString());
        return QString();
    });
    e.RegisterVerb(QStringLiteral("ClearEditPointCol"), [](GisCompanionEmulation& e, const QString&) {
        // Sent between the name column and the optional coordinate columns: the name stays.
        for (const char* g : {"FEditPointXCol", "FEditPointYCol"})
            e.SetGlobal(QString::fromLatin1(g), QString());
        return QString();
    });
    e.RegisterVerb(QStringLiteral("SaveNumPoint"), [](GisCompanionEmulation& e, const QString&) {
        const QString name = e.Global(QStringLiteral("CurrentNum")).trimmed();
        if (name.isEmpty())
            throw EGisRefused(QStringLiteral("Не задано имя точки."));
        // No row is passed, so StorePoint looks for one by position and then by name, and adds a
        // row when both fail. The point comes from the coordinate globals, not from the selection.
        return RowText(StorePoint(RequireNodeTable(e), name, GlobalPoint(e)));
    });
    e.RegisterVerb(QStringLiteral("SetupNewNumPoint"), [state](GisCompanionEmulation& e, const QString&) {
        const QString name = e.Global(QStringLiteral("CurrentNum")).trimmed();
        if (name.isEmpty())
            throw EGisRefused(QStringLiteral("Не задано имя точки."));
        GisObjectPtr obj = SelectedObject(e, e.GlobalInteger(QStringLiteral("CurrentObject")));
        const GisXY p = ObjectNode(*obj, e.GlobalInteger(QStringLiteral("CurrentPolygon")),
                                   e.GlobalInteger(QStringLiteral("CurrentPoint")));
        if (!Flag(e, "FCheckBoxPointTable")) {
            // Without the node-point table the name is the node's label only.
            auto& renamed = state->renamed;
            // An earlier name for the same node is removed first. NameAt returns the first match,
            // so a leftover entry would hide the new name.
            renamed.erase(std::remove_if(renamed.begin(), renamed.end(),
                                         [&](const auto& r) { return std::hypot(r.first.x - p.x, r.first.y - p.y) < 1e-6; }),
                          renamed.end());
            renamed.push_back({p, name});
            // No table row was written, so the answer is empty; with the node-point table in use
            // it is the row number.
            return QString();
        }
        // When no row stands at the node, RowAt gives 0 and StorePoint goes on to search by name.
        const NodeTable nt = RequireNodeTable(e);
        // The row standing at the node gets the new name.
        return RowText(StorePoint(nt, name, p, RowAt(nt, p)));
    });

    // The coordinate grid: nodes of the lattice through (GridBegX, GridBegY) with GridStep that
    // fall in the front map.
    e.RegisterVerb(QStringLiteral("CheckGridSettings"), [](GisCompanionEmulation& e, const QString&) {
        // Lets the caller learn the number of nodes, or get the refusal of a bad step, before
        // anything is drawn. The limit of RepaintGrid is not applied here.
        return QString::number(Lattice(e).Count());
    });
    e.RegisterVerb(QStringLiteral("RepaintGrid"), [state](GisCompanionEmulation& e, const QString&) {
        // The old grid goes first, so switching the grid off, leaving its scale range or having no
        // map open also removes what was drawn. It is deleted from the table it was drawn in,
        // which need not be the present front map's.
        DeleteRows(e, state->gridTable, state->gridRows);
        if (!Flag(e, "ShowGrid") || !e.Session().Windows().FrontMap() || !GridInScaleRange(e))
            return QString::number(0);
        const GridLattice g = Lattice(e);
        // Each node becomes a table row, hence the limit. A window from (0, 0) to (4000, 3000)
        // with step 10 has 401 * 301 = 120701 nodes and is refused; step 20 gives 201 * 151 =
        // 30351 and is drawn.
        if (g.Count() > 100000)
            throw EGisRefused(QStringLiteral("Слишком много узлов координатной сетки: %1.").arg(g.Count()));
        GisTable& t = CosmeticTable(e);
        state->gridTable = t.name;
        const GisSymbol symbol = GridSymbol(e);
        // Positions are multiplied out from the index and not summed step by step, so rounding
        // errors do not build up across the map.
        for (qint64 i = g.firstI; i <= g.lastI; ++i)
            for (qint64 j = g.firstJ; j <= g.lastJ; ++j)
                state->gridRows.push_back(InsertObject(
                    t, MakePoint({g.begX + double(i) * g.step, g.begY + double(j) * g.step}, symbol)));
        return QString::number(state->gridRows.size());
    });

    // The tool verbs get the same state, so they see the names, font and recorded rows that the
    // verbs above leave there.
    RegisterToolVerbs(e, state);
}
