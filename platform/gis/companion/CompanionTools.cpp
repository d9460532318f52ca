/*
 * Answers the companion program's tool verbs: pickets along lines, a cadastral grid, map cutting,
 * a measurement journal, affine moves of a table, plan scale and label bounds, and reference book
 * entries. RegisterToolVerbs binds each verb to code that reads its parameters from named text
 * globals, works on the session's tables and windows, and answers with a string. Larger results go
 * back through further globals or the Journal array. Bad input is refused by throwing EGisRefused.
 * The grid table made by BubleConstructor is shared state: ClippingDKK and GetDKKLabelBounds
 * refuse until it exists, while FindScaleDKK then does nothing.
 */
#include "CompanionDrawingSupport.h"
#include "platform/gis/GisCoordSys.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisGeos.h"

#include <QDir>
#include <QSet>
#include <cmath>
#include <limits>

using namespace companion_drawing;

namespace {

const GisSymbol kPicketSymbol = Symbol(34, 0, 8);
const GisPen kCellPen{1, 2, 16711680};
const GisBrush kHollowBrush{1, 16777215, -1};
// This name is the only link between the verbs that build, zoom to, clip to and close the grid,
// and CutMap uses it to leave the grid out of its output.
const QString kDkkTable = QStringLiteral("terravox_dkk");

// Bounding box that starts inside out, with the minimum at the largest double and the maximum at
// the lowest, so the first Add replaces all four values. Until then Empty() holds; its numbers
// must not be used as coordinates.
struct Extent {
    double minX = std::numeric_limits<double>::max(), minY = std::numeric_limits<double>::max();
    double maxX = std::numeric_limits<double>::lowest(), maxY = std::numeric_limits<double>::lowest();
    // Testing X alone is enough, because Add updates both axes together.
    bool Empty() const { return minX > maxX; }
    void Add(const GisObject& o) {
        GisXY a, b;
        o.Bounds(a, b);
        minX = std::min(minX, a.x), minY = std::min(minY, a.y);
        maxX = std::max(maxX, b.x), maxY = std::max(maxY, b.y);
    }
};

// Row numbers start at 1, and deleted rows keep their number, so the loop runs to RowCount() and
// skips them. Rows without an object add nothing; a table with none at all gives an Empty()
// extent, which callers have to check.
Extent TableExtent(const GisTable& t) {
    Extent x;
    for (int r = 1; r <= t.RowCount(); ++r)
        if (!t.IsDeleted(r))
            if (GisObjectPtr o = t.Object(r))
                x.Add(*o);
    return x;
}

// The prefix picks the set of four globals, so "Layer" fills LayerMinX, LayerMinY, LayerMaxX and
// LayerMaxY. The numbers go through NumberText because globals hold text.
void SetBoundsGlobals(GisCompanionEmulation& e, const QString& prefix, double minX, double minY, double maxX,
                      double maxY) {
    e.SetGlobal(prefix + QStringLiteral("MinX"), e.NumberText(minX));
    e.SetGlobal(prefix + QStringLiteral("MinY"), e.NumberText(minY));
    e.SetGlobal(prefix + QStringLiteral("MaxX"), e.NumberText(maxX));
    e.SetGlobal(prefix + QStringLiteral("MaxY"), e.NumberText(maxY));
}

// Metres per unit of a table's coordinates; refuses longitude/latitude, where distances along
// lines are not planar.
double CoordUnitFactor(const GisTable& t) {
    // A table with no coordinate system is taken as is, one unit counting as one metre.
    if (t.Base()->coordSys.isEmpty())
        return 1;
    const GisCoordSys cs = GisParseCoordSys(t.Base()->coordSys);
    if (cs.latLong)
        throw EGisRefused(QStringLiteral("Таблица %1 задана в географических координатах.").arg(t.name));
    const double f = GisDistanceUnitFactor(cs.unit);
    // An unknown unit also falls back to 1, which keeps MakeVerst from dividing by zero.
    return f > 0 ? f : 1;
}

// ---- pickets

QString MakeVerst(GisCompanionEmulation& e) {
    // Places a point every step along each part of each line and answers how many were made. All
    // globals are read and checked before the first point is inserted, so a bad parameter adds no
    // rows.
    GisTable* lines = e.Session().RequireTable(e.Global(QStringLiteral("VerstPolylineTable")).trimmed());
    GisTable& points = RequireBaseTable(e, e.Global(QStringLiteral("VerstPointTable")));
    double distance = 0;
    if (!ReadNumber(e.Global(QStringLiteral("VerstPointDistance")), distance) || distance <= 0)
        throw EGisRefused(QStringLiteral("Неверно указано расстояние между пикетами: «%1».")
                              .arg(e.Global(QStringLiteral("VerstPointDistance"))));
    const QString unit = e.Global(QStringLiteral("VerstDistanceEdizm")).trimmed();
    const double unitFactor = GisDistanceUnitFactor(unit);
    if (unitFactor <= 0)
        throw EGisRefused(QStringLiteral("Неизвестная единица расстояния «%1».").arg(unit));
    // The step is turned into the point table's units, since lengths below are plain coordinate
    // lengths. For 100 with a unit factor of 1 and a table in kilometres (factor 1000), the step
    // is 100 * 1 / 1000 = 0.1.
    const double step = distance * unitFactor / CoordUnitFactor(points);

    // Without a matching column the pickets are left unnumbered, and the first number is not even
    // read, so a bad value there does no harm.
    const int numberCol = points.ColumnIndex(e.Global(QStringLiteral("VerstNumPointColumn")).trimmed());
    double number = 1;
    if (numberCol >= 0 && !ReadNumber(e.Global(QStringLiteral("VerstFirstPointNumber")), number))
        throw EGisRefused(QStringLiteral("Неверно указан начальный номер: «%1».")
                              .arg(e.Global(QStringLiteral("VerstFirstPointNumber"))));

    GEOSContextHandle_t h = GisGeosContext();
    // Too many pickets would only hang the session: count them first.
    double total = 0;
    for (int r = 1; r <= lines->RowCount(); ++r)
        if (GisObjectPtr o = lines->IsDeleted(r) ? nullptr : lines->Object(r))
            if (o->type == GisObjectType::Line || o->type == GisObjectType::Polyline)
                for (const QVector<GisXY>& part : o->parts)
                    for (int i = 1; i < part.size(); ++i)
                        total += std::hypot(part[i].x - part[i - 1].x, part[i].y - part[i - 1].y);
    // Written as a negated "less than" so that a NaN ratio is refused too; a plain ">= 1e6" would
    // let it through.
    if (!(total / step < 1e6))
        throw EGisRefused(QStringLiteral("Слишком много пикетов: уменьшите их число, увеличив расстояние."));
    int made = 0;
    for (int r = 1; r <= lines->RowCount(); ++r) {
        GisObjectPtr o = lines->IsDeleted(r) ? nullptr : lines->Object(r);
        // Only lines and polylines carry pickets; regions, points and rows without an object are
        // passed over.
        if (!o || (o->type != GisObjectType::Line && o->type != GisObjectType::Polyline))
            continue;
        for (const QVector<GisXY>& part : o->parts) {
            if (part.size() < 2)
                continue;
            // Each part is measured as a polyline of its own, so the distance starts again from
            // zero at the beginning of every part and never runs across the gap between two parts.
            GisObject section;
            section.type = GisObjectType::Polyline;
            section.parts = {part};
            GisGeosPtr g = GisToGeos(section);
            double length = 0;
            GEOSLength_r(h, g.get(), &length);
            // The position is k * step rather than a running sum, so rounding does not build up
            // along a long line. The small tolerance keeps the last picket when the length is a
            // whole number of steps. With step 100, a length of 250 gives pickets at 0, 100 and
            // 200, and a length of 300 gives four, the last at the very end.
            for (qint64 k = 0; double(k) * step <= length * (1 + 1e-12); ++k) {
                // The tolerance can let k * step pass the end by a hair, so the distance is capped
                // at the length.
                GisGeosPtr p =
                    GisGeosCheck(GEOSInterpolate_r(h, g.get(), std::min(double(k) * step, length)));
                double x = 0, y = 0;
                GEOSGeomGetX_r(h, p.get(), &x);
                GEOSGeomGetY_r(h, p.get(), &y);
                QVector<GisValue> values(points.Columns().size());
                if (numberCol >= 0) {
                    // The number column may be text or numeric; text columns get the formatted
                    // number, others a float.
                    const bool text = points.Columns().at(numberCol).type == GisColumnType::Char;
                    values[numberCol] =
                        text ? GisValue::String(GisNumberText(number)) : GisValue::Float(number);
                    // The count runs on through all parts and lines and is not reset, so numbers
                    // follow row order in the line table.
                    number += 1;
                }
                points.InsertRow(values, MakePoint({x, y}, kPicketSymbol));
                ++made;
            }
        }
    }
    return QString::number(made);
}

// ---- cadastral grid

// A round cell size of 1, 2 or 5 times a power of ten that splits the extent into about ten.
double CellSize(double span) {
    // The lower limit keeps log10 away from zero when the extent has no size. For a span of 730,
    // raw is 73 and p is 10; 10, 20 and 50 are too small, so the cell is 100.
    const double raw = std::max(span, 1e-9) / 10;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw)
            return m * p;
    // Reached only if rounding in log10 or pow leaves raw slightly above 10 * p.
    return 10 * p;
}

// Builds the grid over an area chosen by the argument: with 1, the bounds of the first quarter
// that contains the selected object's centroid; with 0, the bounds of the object itself. Answers
// the number of cells.
QString BubleConstructor(GisCompanionEmulation& e, const QString& verb) {
    // The verb arrives with its argument attached. In "BubleConstructor(1)" the bracket is at 16
    // and the size is 19, so mid(17, 1) yields "1". A missing closing bracket gives an empty
    // argument, which is refused below.
    const int open = verb.indexOf(QLatin1Char('('));
    const QString arg = verb.endsWith(QLatin1Char(')')) && open >= 0 && open < verb.size() - 1
                            ? verb.mid(open + 1, verb.size() - open - 2).trimmed()
                            : QString();
    if (arg != QLatin1String("1") && arg != QLatin1String("0"))
        throw EGisRefused(QStringLiteral("Неверный аргумент команды «%1».").arg(verb));
    GisTable* quarters = e.Session().RequireTable(e.Global(QStringLiteral("TableKvName")).trimmed());
    GisObjectPtr obj = SelectedObject(e, 1);
    if (obj->type == GisObjectType::Point)
        throw EGisRefused(QStringLiteral("Выбираемый объект не может быть точечным."));
    Extent area;
    if (arg == QLatin1String("1")) {
        const GisXY c = GisCentroid(*obj);
        // The loop stops at the first hit because area is no longer Empty(); where quarters
        // overlap, the lowest row number wins.
        for (int r = 1; r <= quarters->RowCount() && area.Empty(); ++r)
            if (GisObjectPtr q = quarters->IsDeleted(r) ? nullptr : quarters->Object(r))
                if (GisIsClosed(q->type) && GisPointInObject(*q, c))
                    area.Add(*q);
        if (area.Empty())
            throw EGisRefused(
                QStringLiteral("Выбранный объект не лежит ни в одном квартале слоя %1.").arg(quarters->name));
    } else {
        area.Add(*obj);
    }

    GisSession& s = e.Session();
    // The old grid is closed only now, after the area is known, so a refusal above leaves it in
    // place. It has to go before AddTable, since the new table takes the same name.
    if (GisTable* old = s.FindTable(kDkkTable))
        s.CloseTable(old);
    auto table = GisTable::MakeBase(kDkkTable, {GisColumn{QStringLiteral("Name"), GisColumnType::Char, 20}});
    table->temporary = true;
    // The cells are computed from the quarter table's numbers, so the grid takes that table's
    // coordinate system and falls back to the default map system when it has none.
    table->coordSys =
        quarters->Base()->coordSys.isEmpty() ? GisDefaultMapCoordSys() : quarters->Base()->coordSys;
    GisTable* grid = s.AddTable(std::move(table));
    const double cell = CellSize(std::max(area.maxX - area.minX, area.maxY - area.minY));
    // Cells lie on whole multiples of the cell size, not on the area's corner. For X from 130 to
    // 860 and a cell of 100, i0 is 1 and i1 is 9, giving eight columns that cover 100 to 900. i1
    // and j1 are one past the last index.
    const qint64 i0 = GridIndex(std::floor(area.minX / cell)), i1 = GridIndex(std::ceil(area.maxX / cell));
    const qint64 j0 = GridIndex(std::floor(area.minY / cell)), j1 = GridIndex(std::ceil(area.maxY / cell));
    int cells = 0;
    // An extent with no height or width that lies exactly on a grid line gives j1 == j0 or i1 ==
    // i0; the max still makes one row or column.
    for (qint64 j = j0; j < std::max(j1, j0 + 1); ++j)
        for (qint64 i = i0; i < std::max(i1, i0 + 1); ++i) {
            // Names are row:column, both from 1, with rows counted from the smallest Y and columns
            // from the smallest X, so "1:1" is the cell at the minimum corner.
            const QString name = QStringLiteral("%1:%2").arg(j - j0 + 1).arg(i - i0 + 1);
            grid->InsertRow({GisValue::String(name)},
                            MakeRect({double(i) * cell, double(j) * cell},
                                     {double(i + 1) * cell, double(j + 1) * cell}, kCellPen, kHollowBrush));
            ++cells;
        }
    // With no map open the grid table is still built and can be used by the other verbs; it is
    // just not shown.
    if (GisWindow* map = s.Windows().FrontMap())
        s.Windows().AddLayers(*map, {grid});
    return QString::number(cells);
}

// ---- map cutting

GisObjectPtr CutOutline(GisCompanionEmulation& e) {
    // Row numbers start at 1, so zero or less means that no outline has been chosen.
    const int row = e.GlobalInteger(QStringLiteral("CutRowID"));
    if (row <= 0)
        throw EGisRefused(QStringLiteral("Необходимо указать участок карты для вырезания!"));
    // The cut tools draw the outline on the front map's cosmetic layer; an outline in the scratch
    // table is taken when the cosmetic layer has none under that RowID.
    GisObjectPtr o;
    for (GisTable* t : {&CosmeticTable(e), e.Session().FindTable(QStringLiteral("terravox_tmp"))}) {
        o = !t || t->IsDeleted(row) ? nullptr : t->Object(row);
        if (o && GisIsClosed(o->type))
            break;
        // Drops an object that is not closed. Without this, an open line found in the last table
        // would leave the loop as if it were a valid outline.
        o = nullptr;
    }
    if (!o)
        throw EGisRefused(QStringLiteral("Контур вырезания (запись %1) не найден.").arg(row));
    return o;
}

// Writes every layer of the front map that meets the outline into CurrentDirectory, clipped to it
// or with whole objects. Answers the number of layers written.
QString CutMap(GisCompanionEmulation& e, bool clip) {
    // The outline and the folder are both checked before any layer is written.
    const GisObjectPtr outline = CutOutline(e);
    const QString folder = e.Global(QStringLiteral("CurrentDirectory")).trimmed();
    if (folder.isEmpty())
        throw EGisRefused(QStringLiteral("Необходимо указать каталог для сохранения вырезанных слоев!"));
    if (!QDir().mkpath(folder))
        throw EGisRefused(QStringLiteral("Не удалось создать каталог %1.").arg(folder));
    GisWindow& map = FrontMap(e);
    // Lower-case names of the tables already written. File names come from table names, so a table
    // shown in two layers is written once, and the size of this set is the answer.
    QSet<QString> written;
    for (std::size_t l = 1; l < map.layers.size(); ++l) {
        const GisTable* t = map.layers[l].table;
        // Scratch layers are the program's own, not the user's map.
        if (!t || t->hiddenFromList ||
            t->name.compare(QLatin1String("terravox_tmp"), Qt::CaseInsensitive) == 0 ||
            t->name.compare(kDkkTable, Qt::CaseInsensitive) == 0 || written.contains(t->name.toLower()))
            continue;
        auto out = GisTable::MakeBase(t->name, t->Columns());
        out->coordSys = t->Base()->coordSys;
        out->charset = t->Base()->charset;
        for (int r = 1; r <= t->RowCount(); ++r) {
            GisObjectPtr o = t->IsDeleted(r) ? nullptr : t->Object(r);
            if (!o || !GisIntersects(*o, *outline))
                continue;
            // Clipping can leave nothing even though the intersection test passed; such rows are
            // dropped. In the other mode the object is kept whole, including what lies outside the
            // outline.
            GisObjectPtr kept = clip ? GisIntersection(*o, *outline) : o;
            if (!kept)
                continue;
            // Attributes are copied as they stand, so a stored length or area still describes the
            // uncut object.
            QVector<GisValue> values;
            for (int c = 0; c < t->Columns().size(); ++c)
                values.push_back(t->Value(r, c));
            out->InsertRow(values, kept);
        }
        // Layers with nothing inside the outline get no file and are not counted.
        if (out->LiveRowCount() == 0)
            continue;
        GisWriteTabFile(*out, QDir(folder).filePath(t->name + QStringLiteral(".tab")));
        written.insert(t->name.toLower());
    }
    return QString::number(written.size());
}

// ---- measurement journal

const char* const kJournalColumns[] = {"Number", "L", "Angle", "X1", "Y1", "X2", "Y2", "Remark"};

// The journal code indexes value vectors with ColumnIndex without checking for -1, so a table must
// pass this test first; JournalTable enforces it.
bool HasJournalColumns(const GisTable& t) {
    for (const char* c : kJournalColumns)
        if (t.ColumnIndex(QString::fromLatin1(c)) < 0)
            return false;
    return true;
}

GisTable& JournalTable(GisCompanionEmulation& e) {
    GisTable& t = RequireBaseTable(e, e.Global(QStringLiteral("CurrentTable")));
    if (!HasJournalColumns(t))
        throw EGisRefused(QStringLiteral("Таблица %1 не содержит колонок журнала измерений.").arg(t.name));
    return t;
}

// The point being built, or the one in the coordinate globals.
GisObjectPtr JournalPoint(GisCompanionEmulation& e) {
    // A finished point is taken out of workingObject, so it serves one record only. An object of
    // another type stays there, and the point comes from the coordinate globals instead.
    if (e.workingObject && e.workingObject->type == GisObjectType::Point) {
        GisObjectPtr p = e.workingObject;
        e.workingObject.reset();
        return p;
    }
    return MakePoint(GlobalPoint(e), GisSymbol{});
}

// The row's journal values, all read before anything changes: a bad global leaves the table as it was.
QVector<GisValue> JournalValues(GisCompanionEmulation& e, const GisTable& t) {
    // The vector is indexed by table column, not by journal order. Columns outside the journal
    // keep a default value, which matters to the update verb: it must write journal columns only.
    QVector<GisValue> v(t.Columns().size());
    v[t.ColumnIndex(QStringLiteral("Number"))] =
        GisValue::Integer(e.GlobalInteger(QStringLiteral("CNumber")));
    for (const char* c : {"L", "Angle", "X1", "Y1", "X2", "Y2"})
        v[t.ColumnIndex(QString::fromLatin1(c))] =
            GisValue::Float(e.GlobalNumber(QStringLiteral("C") + QString::fromLatin1(c)));
    v[t.ColumnIndex(QStringLiteral("Remark"))] = GisValue::String(e.Global(QStringLiteral("CRemark")));
    return v;
}

// Copies the live rows into the program's Journal array and answers their number. Clearing first
// removes elements left from a longer journal.
QString GetJournalInformation(GisCompanionEmulation& e) {
    GisTable& t = JournalTable(e);
    GisCompanionProgram& p = e.Program();
    p.ClearArray(QStringLiteral("Journal"));
    int n = 0;
    for (int r = 1; r <= t.RowCount(); ++r) {
        if (t.IsDeleted(r))
            continue;
        // Elements are numbered without gaps while RowID keeps the real row. If row 2 of 3 is
        // deleted, Journal(2).RowID is 3, and it is RowID, not the array index, that leads back to
        // the table.
        const QString item = QStringLiteral("Journal(%1).").arg(++n);
        p.SetArrayValue(item + QStringLiteral("RowID"), QString::number(r));
        p.SetArrayValue(item + QStringLiteral("Number"),
                        QString::number(GridIndex(
                            std::round(t.Value(r, t.ColumnIndex(QStringLiteral("Number"))).ToFloat()))));
        for (const char* c : {"L", "Angle", "X1", "Y1", "X2", "Y2"})
            p.SetArrayValue(item + QString::fromLatin1(c),
                            e.NumberText(t.Value(r, t.ColumnIndex(QString::fromLatin1(c))).ToFloat()));
        const GisValue remark = t.Value(r, t.ColumnIndex(QStringLiteral("Remark")));
        p.SetArrayValue(item + QStringLiteral("Remark"),
                        remark.kind == GisValueKind::Null ? QString() : remark.ToText());
    }
    // Set after the loop, when the count is known; an empty journal gets a bound of 0.
    p.SetArrayBound(QStringLiteral("Journal"), n);
    return QString::number(n);
}

// ---- affine transformation

struct Affine {
    double cosA = 1, sinA = 0, m = 1, dx = 0, dy = 0, ox = 0, oy = 0, angle = 0;
    GisXY operator()(GisXY p) const {
        const double x = p.x - ox, y = p.y - oy;
        // With angle 90, m 2, origin (10, 10) and shift (5, 0), the point (11, 10) has x = 1, y =
        // 0 and lands on (15, 12). A positive angle turns anticlockwise when Y points up.
        return {(cosA * x - sinA * y) * m + ox + dx, (sinA * x + cosA * y) * m + oy + dy};
    }
};

// A blank global means "not given" and yields the default; any other text goes to GlobalNumber.
double Param(GisCompanionEmulation& e, const char* name, double empty) {
    const QString n = QString::fromLatin1(name);
    return e.Global(n).trimmed().isEmpty() ? empty : e.GlobalNumber(n);
}

Affine ReadAffine(GisCompanionEmulation& e) {
    Affine a;
    // The angle is in degrees. CAngle is also the journal's Angle field, so both tools read
    // whatever was last put there.
    a.angle = Param(e, "CAngle", 0);
    const double rad = a.angle * M_PI / 180;
    a.cosA = std::cos(rad), a.sinA = std::sin(rad);
    // Blank means 1, no scaling. Zero would collapse the table into one point and could not be
    // undone; a negative factor is accepted and flips shapes through the origin.
    a.m = Param(e, "CM", 1);
    if (a.m == 0)
        throw EGisRefused(QStringLiteral("Масштабный коэффициент не может быть равен нулю."));
    a.dx = Param(e, "CDX", 0), a.dy = Param(e, "CDY", 0);
    a.ox = Param(e, "COx", 0), a.oy = Param(e, "COy", 0);
    return a;
}

// Works on a copy and leaves src alone, which is what lets CheckTransform try a transformation
// without touching the table.
GisObjectPtr Transformed(const GisObject& src, const Affine& a) {
    const bool box = src.parts.isEmpty() && src.type != GisObjectType::Point;
    // Full turns such as 360 or -720 count as no rotation, so box shapes keep their type there. A
    // turn of 180 still counts as one.
    const bool rotated = std::fmod(std::abs(a.angle), 360.0) > 1e-12;
    // Box shapes cannot turn: a rotated one becomes its outline.
    auto o = std::make_shared<GisObject>(
        box && rotated && src.type != GisObjectType::Text ? GisOutlineObject(src) : src);
    for (QVector<GisXY>& part : o->parts)
        for (GisXY& p : part)
            p = a(p);
    if (o->center)
        o->center = a(*o->center);
    if (o->parts.isEmpty()) {
        if (o->type == GisObjectType::Text) {
            // The size is taken before boxMin is overwritten. Text keeps an upright box: its
            // minimum corner moves, the size scales by |m|, and the turn goes into textAngle.
            const double w = (o->boxMax.x - o->boxMin.x) * std::abs(a.m),
                         h = (o->boxMax.y - o->boxMin.y) * std::abs(a.m);
            o->boxMin = a(o->boxMin);
            o->boxMax = {o->boxMin.x + w, o->boxMin.y + h};
            o->textAngle += a.angle;
        } else {
            // Both corners are transformed before either is stored, then sorted again, because a
            // negative scale swaps them. With m = -1 about (0, 0), the box (0, 0)-(2, 1) becomes
            // (-2, -1)-(0, 0).
            const GisXY p = a(o->boxMin), q = a(o->boxMax);
            o->boxMin = {std::min(p.x, q.x), std::min(p.y, q.y)};
            o->boxMax = {std::max(p.x, q.x), std::max(p.y, q.y)};
        }
    }
    return o;
}

// Dry run of TransformTable: reports the present and future bounds through the Layer and NewLayer
// globals and answers "1" if the result would leave the coordinate system's bounds, else "0".
QString CheckTransform(GisCompanionEmulation& e) {
    GisTable* t = e.Session().RequireTable(e.Global(QStringLiteral("CurrentTable")).trimmed());
    const Affine a = ReadAffine(e);
    Extent before = TableExtent(*t), after;
    for (int r = 1; r <= t->RowCount(); ++r)
        if (GisObjectPtr o = t->IsDeleted(r) ? nullptr : t->Object(r))
            after.Add(*Transformed(*o, a));
    GisCoordSys cs;
    if (!t->Base()->coordSys.isEmpty())
        cs = GisParseCoordSys(t->Base()->coordSys);
    // The declared bounds are preferred as the layer's limits. Without them the extent of the
    // objects is shown, and the answer is then "0", since there is nothing to exceed.
    if (cs.hasBounds)
        SetBoundsGlobals(e, QStringLiteral("Layer"), cs.boundsMin.x, cs.boundsMin.y, cs.boundsMax.x,
                         cs.boundsMax.y);
    else if (!before.Empty())
        SetBoundsGlobals(e, QStringLiteral("Layer"), before.minX, before.minY, before.maxX, before.maxY);
    // A table without objects leaves the NewLayer globals as they were.
    if (after.Empty())
        return QStringLiteral("0");
    SetBoundsGlobals(e, QStringLiteral("NewLayer"), after.minX, after.minY, after.maxX, after.maxY);
    const bool outside = cs.hasBounds && (after.minX < cs.boundsMin.x || after.minY < cs.boundsMin.y ||
                                          after.maxX > cs.boundsMax.x || after.maxY > cs.boundsMax.y);
    return outside ? QStringLiteral("1") : QStringLiteral("0");
}

QString TransformTable(GisCompanionEmulation& e) {
    GisTable* t = e.Session().RequireTable(e.Global(QStringLiteral("CurrentTable")).trimmed());
    const Affine a = ReadAffine(e);
    // Every object is moved or none: one the table's bounds would not hold refuses them all.
    std::vector<std::pair<int, GisObjectPtr>> moved;
    for (int r = 1; r <= t->RowCount(); ++r)
        if (GisObjectPtr o = t->IsDeleted(r) ? nullptr : t->Object(r)) {
            GisObjectPtr to = Transformed(*o, a);
            GisCheckObjectInTable(*to, t->Base()->coordSys, t->name, r);
            moved.emplace_back(r, std::move(to));
        }
    // Second pass: the table changes only once every object has been transformed and checked.
    // Merging the two loops would leave a half-moved table when a later object is refused.
    for (auto& [r, o] : moved)
        t->SetObject(r, std::move(o));
    return QString::number(moved.size());
}

// ---- plan pictures

// Scale denominator of the front map: ground metres per metre of window width.
double ScaleDenominator(const GisWindow& map) {
    const double unit = GisDistanceUnitFactor(map.distanceUnit);
    if (map.width <= 0 || unit <= 0)
        throw EGisRefused(QStringLiteral("Не удалось определить масштаб окна карты."));
    // The width is in inches, turned into metres by 0.0254. A zoom of 2.54 km across a window 10
    // inches wide gives 2540 / 0.254 = 10000.
    return map.zoom * unit / (map.width * 0.0254);
}

Extent DkkExtent(GisCompanionEmulation& e) {
    // A grid that was never built and one without objects are refused alike, so callers get a
    // usable extent.
    GisTable* t = e.Session().FindTable(kDkkTable);
    Extent x = t ? TableExtent(*t) : Extent{};
    if (x.Empty())
        throw EGisRefused(QStringLiteral("Сетка ДКК не построена."));
    return x;
}

// Labels stand out of their objects by about one text height, taken from the window width.
void LabelBounds(GisCompanionEmulation& e, const Extent& x) {
    // A zoom of 2000 gives a margin of 50 on each side.
    const double margin = FrontMap(e).zoom / 40;
    SetBoundsGlobals(e, QStringLiteral("Label"), x.minX - margin, x.minY - margin, x.maxX + margin,
                     x.maxY + margin);
}

// ---- reference book

QString AddColumnRef(GisCompanionEmulation& e) {
    // Adds one record for the column and, if LoadValues is "1", one child record for each distinct
    // value in it. All columns and tables are looked up before the first insert, so a missing one
    // leaves the reference book unchanged.
    GisTable& ref = RequireBaseTable(e, e.Global(QStringLiteral("ReferenceTable")));
    int cols[6];
    // The order fixes the meaning of cols: cols[0] is ID_REC, cols[5] is SORTCODE, and the lambda
    // below relies on these positions.
    const char* names[6] = {"ID_REC", "ID_REC_OWNER", "NAME", "VALUE", "TYPE", "SORTCODE"};
    for (int i = 0; i < 6; ++i)
        if ((cols[i] = ref.ColumnIndex(QString::fromLatin1(names[i]))) < 0)
            throw EGisRefused(QStringLiteral("В справочнике %1 нет колонки %2.")
                                  .arg(ref.name, QString::fromLatin1(names[i])));
    GisTable* source = e.Session().RequireTable(e.Global(QStringLiteral("CurrentTable")).trimmed());
    const QString column = e.Global(QStringLiteral("CurrentColumnName")).trimmed();
    const int sourceCol = source->ColumnIndex(column);
    if (sourceCol < 0)
        throw EGisRefused(QStringLiteral("В таблице %1 нет колонки %2.").arg(source->name, column));
    const QString type = e.Global(QStringLiteral("CurrentColumnType")).trimmed();
    const int owner = e.GlobalInteger(QStringLiteral("CurrentID_REC_OWNER"));

    // A new record has ID_REC = SORTCODE = its RowID, as the reference window makes them.
    const auto add = [&](int ownerId, const QString& name, const QString& value) {
        QVector<GisValue> v(ref.Columns().size());
        v[cols[1]] = GisValue::Integer(ownerId);
        v[cols[2]] = GisValue::String(name);
        v[cols[3]] = GisValue::String(value);
        v[cols[4]] = GisValue::String(type);
        // The row number is known only after the insert, so ID_REC and SORTCODE are filled in
        // afterwards.
        const int row = ref.InsertRow(v, nullptr);
        ref.SetValue(row, cols[0], GisValue::Integer(row));
        ref.SetValue(row, cols[5], GisValue::Integer(row));
        return row;
    };
    // The column's own record has an empty VALUE; its id becomes the owner of the value records.
    const int columnId = add(owner, column, QString());
    int written = 1;
    if (e.Global(QStringLiteral("LoadValues")).trimmed() == QLatin1String("1")) {
        QSet<QString> seen;
        for (int r = 1; r <= source->RowCount(); ++r) {
            if (source->IsDeleted(r))
                continue;
            const GisValue v = source->Value(r, sourceCol);
            const QString text = v.kind == GisValueKind::Null ? QString() : v.ToText().trimmed();
            // Values are compared after trimming and with case kept, and blanks are left out. "A",
            // "B", "A " and a null give two value records, so the answer is 3 with the column's
            // own.
            if (text.isEmpty() || seen.contains(text))
                continue;
            seen.insert(text);
            add(columnId, column, text);
            ++written;
        }
    }
    return QString::number(written);
}

} // namespace

void RegisterToolVerbs(GisCompanionEmulation& e, const DrawingStatePtr&) {
    // These names must match the strings used above. JournalValues builds its names from "C" plus
    // the column name, so a search for "CX1" finds no reader there.
    EnsureGlobals(e, {"TableKvName",
                      "VerstPolylineTable",
                      "VerstPointTable",
                      "VerstPointDistance",
                      "VerstDistanceEdizm",
                      "VerstNumPointColumn",
                      "VerstFirstPointNumber",
                      "CutRowID",
                      "CurrentDirectory",
                      "CNumber",
                      "CL",
                      "CAngle",
                      "CX1",
                      "CY1",
                      "CX2",
                      "CY2",
                      "CRemark",
                      "CM",
                      "CDX",
                      "CDY",
                      "COx",
                      "COy",
                      "LayerMinX",
                      "LayerMaxX",
                      "LayerMinY",
                      "LayerMaxY",
                      "NewLayerMinX",
                      "NewLayerMaxX",
                      "NewLayerMinY",
                      "NewLayerMaxY",
                      "LabelMinX",
                      "LabelMinY",
                      "LabelMaxX",
                      "LabelMaxY",
                      "ReferenceTable",
                      "LoadValues",
                      "CurrentColumnName",
                      "CurrentColumnType",
                      "CurrentID_REC_OWNER"});

    e.RegisterVerb(QStringLiteral("MakeVerst"),
                   [](GisCompanionEmulation& e, const QString&) { return MakeVerst(e); });
    // The opening bracket is part of the registered name because the argument follows it; the
    // handler is given the verb text and parses it itself.
    e.RegisterVerb(QStringLiteral("BubleConstructor("), BubleConstructor);
    // Does nothing, without an error, when there is no grid to close.
    e.RegisterVerb(QStringLiteral("BubleClear"), [](GisCompanionEmulation& e, const QString&) {
        if (GisTable* t = e.Session().FindTable(kDkkTable))
            e.Session().CloseTable(t);
        return QString();
    });

    e.RegisterVerb(QStringLiteral("SelectCutMap"),
                   [](GisCompanionEmulation& e, const QString&) { return CutMap(e, false); });
    e.RegisterVerb(QStringLiteral("PartitionCutMap"),
                   [](GisCompanionEmulation& e, const QString&) { return CutMap(e, true); });

    // Answers "0" for a table that lacks journal columns, where JournalTable would throw, so a
    // program can test a table before using the journal verbs.
    e.RegisterVerb(QStringLiteral("CheckLayerStructure"), [](GisCompanionEmulation& e, const QString&) {
        GisTable* t = e.Session().RequireTable(e.Global(QStringLiteral("CurrentTable")).trimmed());
        return HasJournalColumns(*t) ? QStringLiteral("1") : QStringLiteral("0");
    });
    e.RegisterVerb(QStringLiteral("GetJournalInformation"),
                   [](GisCompanionEmulation& e, const QString&) { return GetJournalInformation(e); });
    e.RegisterVerb(QStringLiteral("Insert JournalRec"), [](GisCompanionEmulation& e, const QString&) {
        GisTable& t = JournalTable(e);
        // Read before JournalPoint is called, so a bad number does not use up the working point.
        const QVector<GisValue> values = JournalValues(e, t);
        return QString::number(t.InsertRow(values, JournalPoint(e)));
    });
    e.RegisterVerb(QStringLiteral("Update JournalRec"), [](GisCompanionEmulation& e, const QString&) {
        GisTable& t = JournalTable(e);
        const int row = e.GlobalInteger(QStringLiteral("CurrentObject"));
        if (t.IsDeleted(row))
            throw EGisRefused(QStringLiteral("В таблице %1 нет записи %2.").arg(t.name).arg(row));
        const QVector<GisValue> values = JournalValues(e, t);
        t.SetObject(row, JournalPoint(e));
        // Writes the journal columns alone; looping over all of values would overwrite the table's
        // other columns with defaults.
        for (const char* c : kJournalColumns) {
            const int col = t.ColumnIndex(QString::fromLatin1(c));
            t.SetValue(row, col, values[col]);
        }
        return QString::number(row);
    });
    e.RegisterVerb(QStringLiteral("ClearCRemark"), [](GisCompanionEmulation& e, const QString&) {
        e.SetGlobal(QStringLiteral("CRemark"), QString());
        return QString();
    });

    // Bounds offered for a new layer: the front map's, else those of the default system.
    const auto mapBound = [](int which) {
        return [which](GisCompanionEmulation& e, const QString&) {
            double b[4] = {0, 0, 0, 0};
            if (GisWindow* map = e.Session().Windows().FrontMap()) {
                e.Session().Windows().Bounds(*map, b[0], b[1], b[2], b[3]);
            } else {
                const GisCoordSys cs = GisParseCoordSys(GisDefaultMapCoordSys());
                b[0] = cs.boundsMin.x, b[1] = cs.boundsMin.y, b[2] = cs.boundsMax.x, b[3] = cs.boundsMax.y;
            }
            return e.NumberText(b[which]);
        };
    };
    e.RegisterVerb(QStringLiteral("GetMapMinX"), mapBound(0));
    e.RegisterVerb(QStringLiteral("GetMapMinY"), mapBound(1));
    e.RegisterVerb(QStringLiteral("GetMapMaxX"), mapBound(2));
    e.RegisterVerb(QStringLiteral("GetMapMaxY"), mapBound(3));

    e.RegisterVerb(QStringLiteral("CheckTransform"),
                   [](GisCompanionEmulation& e, const QString&) { return CheckTransform(e); });
    e.RegisterVerb(QStringLiteral("TransformTable"),
                   [](GisCompanionEmulation& e, const QString&) { return TransformTable(e); });

    e.RegisterVerb(QStringLiteral("GetScale"), [](GisCompanionEmulation& e, const QString&) {
        return e.NumberText(ScaleDenominator(FrontMap(e)));
    });
    e.RegisterVerb(QStringLiteral("FindScaleDKK"), [](GisCompanionEmulation& e, const QString&) {
        GisWindow& map = FrontMap(e);
        const int layer = e.Session().Windows().LayerIndex(map, kDkkTable);
        // If the front map does not show the grid, the view is left alone and nothing is refused.
        if (layer > 0)
            e.Session().Windows().ZoomEntire(map, layer);
        return QString();
    });
    e.RegisterVerb(QStringLiteral("ClippingDKK"), [](GisCompanionEmulation& e, const QString&) {
        // Taken first, so that a missing grid is refused before the map's clipping is changed.
        const Extent x = DkkExtent(e);
        GisWindow& map = FrontMap(e);
        map.clipping = true;
        map.clipType = GisClipType::Overlay;
        map.clipObject = MakeRect({x.minX, x.minY}, {x.maxX, x.maxY}, GisPen{}, GisBrush{});
        // Sent after all three clipping fields are set, so that listeners see the finished state.
        e.Session().Windows().NotifyChanged(map.id);
        return QString();
    });
    e.RegisterVerb(QStringLiteral("GetTempLabelBounds"), [](GisCompanionEmulation& e, const QString&) {
        GisTable* t = e.Session().FindTable(QStringLiteral("~tvtemp"));
        Extent x = t ? TableExtent(*t) : Extent{};
        // With no temporary table, or one without objects, the front map's bounds replace the
        // inside-out starting values before the margin is added.
        if (x.Empty())
            e.Session().Windows().Bounds(FrontMap(e), x.minX, x.minY, x.maxX, x.maxY);
        LabelBounds(e, x);
        return QString();
    });
    e.RegisterVerb(QStringLiteral("GetDKKLabelBounds"), [](GisCompanionEmulation& e, const QString&) {
        LabelBounds(e, DkkExtent(e));
        return QString();
    });
    e.RegisterVerb(QStringLiteral("AddColumnRef"),
                   [](GisCompanionEmulation& e, const QString&) { return AddColumnRef(e); });
}
