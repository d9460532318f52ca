/*
 * Keeps a session's map and browser windows and carries out the script statements and functions
 * that open, change, query, save and close them. A statement handler reads tokens, finds its
 * window and layers, and then calls GisWindows, which owns the windows in FWindows, keeps their
 * front-to-back order as ids in FZOrder and tells listeners through hooks. Layer 0 of a map is its
 * own cosmetic table, and the user's tables start at layer 1. Window sizes are in inches, a map's
 * zoom is its ground width in the window's distance units, and layer zoom limits are in metres.
 * GisRegisterWindowCommands has to run on a session first, since it connects the statements, the
 * functions and the callbacks that drop layers when tables close or the selection changes.
 */
#include "GisWindows.h"

#include "GisCoordSys.h"
#include "GisExpression.h"
#include "GisInterfaces.h"
#include "GisMapPainter.h"
#include "GisSelect.h"
#include "GisSession.h"
#include "GisTable.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace {

const double kMetresPerDegree = 111319.49079327357; // along the equator
const double kMetresPerInch = 0.0254;

// Metres per distance unit (paper units included); 0 when the name is unknown.
double UnitMetres(const QString& unit) {
    // Keys must stay lower case, because the lookup lowers the name it is given. Degrees are
    // absent on purpose of the design here: a latitude/longitude map is measured by CoordMetresX
    // and CoordMetresY instead.
    static const QHash<QString, double> units = {
        {QStringLiteral("m"), 1},
        {QStringLiteral("km"), 1000},
        {QStringLiteral("cm"), 0.01},
        {QStringLiteral("mm"), 0.001},
        {QStringLiteral("in"), 0.0254},
        {QStringLiteral("ft"), 0.3048},
        {QStringLiteral("survey ft"), 1200.0 / 3937.0},
        {QStringLiteral("yd"), 0.9144},
        {QStringLiteral("mi"), 1609.344},
        {QStringLiteral("nmi"), 1852},
        {QStringLiteral("li"), 0.201168},
        {QStringLiteral("ch"), 20.1168},
        {QStringLiteral("rd"), 5.0292},
        {QStringLiteral("hm"), 100},
        {QStringLiteral("pt"), 0.0254 / 72},
        {QStringLiteral("pica"), 0.0254 / 6},
        {QStringLiteral("twip"), 0.0254 / 1440},
    };
    // Trimming and lowering make " KM " find "km" and give 1000. The default 0 marks an unknown
    // name, so no real unit may have the factor 0.
    return units.value(unit.trimmed().toLower(), 0);
}

using gis::Refuse;

// Turns the 0 of an unknown unit into a refusal, so a caller that gets a value back can divide by
// it.
double RequireUnit(const QString& unit) {
    const double f = UnitMetres(unit);
    if (f <= 0)
        Refuse(QStringLiteral("Неизвестная единица измерения: \"%1\".").arg(unit));
    return f;
}

// Metres per unit of the window's distance units.
double DistanceMetres(const GisWindow& w) {
    // Falls back to 1, that is to metres, because the result is used as a divisor and must not be
    // 0.
    const double f = UnitMetres(w.distanceUnit);
    return f > 0 ? f : 1;
}

// Metres per coordinate unit in x at the window's centre.
double CoordMetresX(const GisWindow& w) {
    // A degree of longitude shrinks with the cosine of the latitude: at centerY 60 the cosine is
    // 0.5 and a degree is about 55660 m. The floor of 1e-6 keeps the divisions by this value
    // finite at the poles.
    if (w.latLong) {
        const double c = std::cos(w.centerY * std::numbers::pi / 180);
        return kMetresPerDegree * std::max(std::abs(c), 1e-6);
    }
    // Projected and plan coordinates have one length throughout the map, so the centre plays no
    // part. An unknown unit counts as metres.
    const double f = UnitMetres(w.xyUnit);
    return f > 0 ? f : 1;
}

// A degree of latitude is taken as the same length everywhere, while linear coordinates use the x
// factor for both axes.
double CoordMetresY(const GisWindow& w) {
    return w.latLong ? kMetresPerDegree : CoordMetresX(w);
}

QString Num(double v) {
    return GisNumberText(v);
}

// Doubles the quotes inside the text so that it reads back as one string literal: a"b becomes
// "a""b".
QString Quoted(const QString& s) {
    QString t = s;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString OnOff(bool on) {
    return on ? QStringLiteral("On") : QStringLiteral("Off");
}

// Only builds the message; the caller passes it to Refuse.
QString NoWindow(int id) {
    return QStringLiteral("Окно %1 не существует.").arg(id);
}

// --- Parsing helpers -------------------------------------------------------------------------

bool ContinuesExpression(const GisTokenStream& t, int ahead) {
    // Looks at the token after a literal to tell whether the literal stands alone or opens a
    // longer expression. In "Zoom 5 * 2" the token after 5 is "*", so the whole expression must be
    // evaluated, whereas a comma or a clause keyword ends the number.
    const GisToken& k = t.Peek(ahead);
    if (k.kind == GisTokenKind::Punct) {
        static const QStringList ops = {"+",  "-", "*", "/",  "^",  "&",  "=",
                                        "<>", "<", ">", "<=", ">=", "\\", "."};
        return ops.contains(k.text);
    }
    if (k.kind == GisTokenKind::Identifier) {
        // Operators spelled as words arrive as identifiers, so they are told from clause keywords
        // by name, in any letter case.
        static const QStringList words = {"And", "Or", "Mod"};
        for (const QString& w : words)
            if (k.text.compare(w, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

// Consumes exactly one expression from the stream and evaluates it at once. The context carries
// only the session, so there is no current row behind the expression.
GisValue EvalNext(GisSession& session, GisTokenStream& t) {
    GisExprPtr e = GisParseExpression(t);
    GisEvalContext context;
    context.session = &session;
    return GisEvaluate(*e, context);
}

bool NumericText(const QString& s, double& v) {
    bool ok = false;
    v = s.trimmed().toDouble(&ok);
    return ok && std::isfinite(v);
}

// A number: a literal, or any expression with a numeric value.
double ParseNumber(GisSession& session, GisTokenStream& t, const QString& what) {
    // A leading minus moves the look-ahead by one token, so "-5," is seen as a plain literal.
    // Nothing is consumed here: ExpectNumber still starts at the minus.
    const int sign = t.IsPunct(QStringLiteral("-")) ? 1 : 0;
    if (t.Peek(sign).kind == GisTokenKind::Number && !ContinuesExpression(t, sign + 1))
        return t.ExpectNumber(what);
    // Punctuation other than a minus or an opening parenthesis cannot begin a number. Failing here
    // names the value that was expected, which the expression parser could not do.
    if (t.AtEnd() || (t.Peek().kind == GisTokenKind::Punct && !t.IsPunct(QStringLiteral("-")) &&
                      !t.IsPunct(QStringLiteral("("))))
        t.Fail(what);
    // A string is accepted when its whole text is a number, so "12.5" works like 12.5.
    const GisValue v = EvalNext(session, t);
    double d = 0;
    if (v.IsNumeric())
        d = v.ToFloat();
    else if (v.kind != GisValueKind::String || !NumericText(v.s, d))
        Refuse(QStringLiteral("Несоответствие типов: ожидается число (%1).").arg(what));
    // Arithmetic in the expression may overflow to infinity, which no caller could use as a size
    // or a coordinate.
    if (!std::isfinite(d))
        Refuse(QStringLiteral("Несоответствие типов: ожидается число (%1).").arg(what));
    return d;
}

// The range is tested before the conversion because a value beyond int could not be converted.
// Fractions are rounded, so 1.6 means window 2; whether that window exists is left to Require or
// RequireMap.
int ParseWindowId(GisSession& session, GisTokenStream& t) {
    const double v = ParseNumber(session, t, QStringLiteral("номер окна"));
    if (std::abs(v) > std::numeric_limits<int>::max())
        Refuse(NoWindow(0));
    return int(std::lround(v));
}

// A layer: its number, or the name of its table (bare, quoted, or the value of an expression).
struct LayerRef {
    // A value of 0 or more means the layer was given by number. At -1 the name decides, and
    // ResolveLayer tests the two in that order.
    int index = -1;
    QString name;
};

LayerRef ParseLayerRef(GisSession& session, GisTokenStream& t) {
    LayerRef r;
    const GisToken& k = t.Peek();
    if (k.kind == GisTokenKind::Number && !ContinuesExpression(t, 1)) {
        const double v = t.ExpectNumber(QStringLiteral("слой"));
        // Only whole numbers from 0 to 1e6 pass, which keeps the conversion to int in range.
        // Whether the map has such a layer is checked later by ResolveLayer.
        if (v != std::floor(v) || v < 0 || v > 1e6)
            Refuse(QStringLiteral("Неверный номер слоя: %1.").arg(Num(v)));
        r.index = int(v);
        return r;
    }
    // A bare word is taken as a table name and is not evaluated. A following "(" or "." marks a
    // function call or a qualified name, and those go to the expression branch below.
    if (k.kind == GisTokenKind::Identifier && !t.IsPunct(QStringLiteral("("), 1) &&
        !t.IsPunct(QStringLiteral("."), 1)) {
        r.name = t.Next().text;
        return r;
    }
    if (k.kind == GisTokenKind::String && !ContinuesExpression(t, 1)) {
        r.name = t.Next().text;
        return r;
    }
    // Of all punctuation only "(" may open a layer expression, so a missing layer, a stray comma
    // or a minus sign is reported as a missing layer.
    if (k.kind == GisTokenKind::End || (k.kind == GisTokenKind::Punct && k.text != QLatin1String("(")))
        t.Fail(QStringLiteral("слой"));
    const GisValue v = EvalNext(session, t);
    // The type of the result chooses the meaning: a number is a layer index under the same limits
    // as a literal, and anything else is turned into text and used as a table name.
    if (v.IsNumeric()) {
        const double d = v.ToFloat();
        if (d != std::floor(d) || d < 0 || d > 1e6)
            Refuse(QStringLiteral("Неверный номер слоя: %1.").arg(Num(d)));
        r.index = int(d);
    } else {
        r.name = v.ToText();
    }
    return r;
}

// The unit is checked while parsing, so callers may pass the result to UnitMetres without testing
// for 0. The text is returned as it was written, letter case included.
QString ParseUnitsClause(GisTokenStream& t) {
    t.ExpectKeyword(QStringLiteral("Units"));
    const QString u = t.ExpectString(QStringLiteral("единица измерения"));
    RequireUnit(u);
    return u;
}

// "[Units \"u\"]" after a paper measure: the value in inches.
double ParsePaperUnits(GisTokenStream& t, double value) {
    // Without a clause the value already counts as inches. With one it goes through metres: 2.54
    // with Units "cm" gives 2.54 * 0.01 / 0.0254 = 1 inch.
    if (!t.IsKeyword(QStringLiteral("Units")))
        return value;
    const QString u = ParseUnitsClause(t);
    return value * UnitMetres(u) / kMetresPerInch;
}

// Needs one of the two words; Fail does not return, which is why no value follows it.
bool ParseOnOff(GisTokenStream& t) {
    if (t.AcceptKeyword(QStringLiteral("On")))
        return true;
    if (t.AcceptKeyword(QStringLiteral("Off")))
        return false;
    t.Fail(QStringLiteral("On или Off"));
}

// A style clause (Pen/Line/Brush/Symbol/Font followed by its parenthesised items): the clause text
// with the keyword as given (Line written as Pen).
QString TakeStyleClause(GisTokenStream& t, const QString& keyword) {
    // Cuts the clause out of the source text instead of rebuilding it from tokens, so the spacing
    // and quoting inside the parentheses reach the style parsers unchanged.
    t.ExpectKeyword(keyword);
    // Taken before the parenthesis is consumed, so that the cut starts at "(" itself.
    const int open = t.Peek().pos;
    t.ExpectPunct(QStringLiteral("("));
    int depth = 1;
    int end = open;
    while (depth > 0) {
        // A copy, because the token is still examined after Next() has moved the stream on.
        const GisToken k = t.Peek();
        if (k.kind == GisTokenKind::End)
            t.Fail(QStringLiteral(")"));
        t.Next();
        if (k.kind == GisTokenKind::Punct && k.text == QLatin1String("("))
            ++depth;
        else if (k.kind == GisTokenKind::Punct && k.text == QLatin1String(")")) {
            --depth;
            // Every closing parenthesis moves the end, and the last one to do so is the partner of
            // the opening one, since the loop stops at depth 0.
            end = k.pos + 1;
        }
    }
    // The pen parser is given its own keyword: "Line (1,2,0)" is handed on as "Pen (1,2,0)".
    const QString name =
        keyword.compare(QLatin1String("Line"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Pen") : keyword;
    return name + QLatin1Char(' ') + t.Source().mid(open, end - open);
}

// Object bounds from the nodes or the box.
bool ObjectBounds(const GisObject& o, double& minX, double& minY, double& maxX, double& maxY) {
    // Stays false when the object has no finite point. The four outputs are then left unset, so a
    // caller must test the result before reading them.
    bool any = false;
    auto add = [&](const GisXY& p) {
        // A NaN would make the comparisons below meaningless and an infinity would stretch the box
        // without limit, so such points are passed over.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return;
        // The first usable point sets all four sides; starting from zeros would pull the origin
        // into every box.
        if (!any) {
            minX = maxX = p.x;
            minY = maxY = p.y;
            any = true;
            return;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    };
    o.ForEachPlacingPoint(add);
    return any;
}

} // namespace

// --- GisWindow -------------------------------------------------------------------------------

int GisWindow::EditableLayer() const {
    // Returns the first flagged layer, or -1 when none is editable. SetEditableLayer keeps at most
    // one flag set, and 0 is a real answer: the cosmetic layer.
    for (int i = 0; i < int(layers.size()); ++i)
        if (layers[i].editable)
            return i;
    return -1;
}

// Window width in coordinate units: the zoom goes to metres and then to units at the centre. A
// zoom of 100 km on a latitude/longitude map centred on the equator gives 100000 / 111319.49,
// about 0.9 degrees.
double GisWindow::CoordWidth() const {
    return zoom * DistanceMetres(*this) / CoordMetresX(*this);
}

// Ground distance units per inch of window width: a zoom of 50 km in a window 5 inches wide gives
// 10. A window without width answers 0 instead of dividing by it.
double GisWindow::Scale() const {
    return width > 0 ? zoom / width : 0;
}

// --- GisWindows ------------------------------------------------------------------------------

GisWindows::GisWindows(GisSession& session) : FSession(session) {}
GisWindows::~GisWindows() = default;

// The front of FZOrder is the top window; 0 means that there is none.
int GisWindows::FrontWindow() const {
    return FZOrder.empty() ? 0 : FZOrder.front();
}

// Walks from front to back and passes over browsers, so a statement that names no window acts on
// the topmost map even when a browser lies over it.
GisWindow* GisWindows::FrontMap() const {
    for (int id : FZOrder)
        if (GisWindow* w = Find(id); w && w->IsMap())
            return w;
    return nullptr;
}

// The pointer stays good while the window is open, since FWindows holds owning pointers and its
// growth does not move the windows themselves. Closing the window ends that.
GisWindow* GisWindows::Find(int id) const {
    for (const auto& w : FWindows)
        if (w->id == id)
            return w.get();
    return nullptr;
}

// For callers that need the window to exist: a missing id is refused, so the reference is valid on
// return.
GisWindow& GisWindows::Require(int id) const {
    GisWindow* w = Find(id);
    if (!w)
        Refuse(NoWindow(id));
    return *w;
}

GisWindow& GisWindows::RequireMap(int id) const {
    GisWindow& w = Require(id);
    if (!w.IsMap())
        Refuse(QStringLiteral("Окно %1 не является окном Карты.").arg(id));
    return w;
}

// FLastCreated is not cleared when its window closes, so the id is looked up again and a closed
// window gives 0.
int GisWindows::LastCreated() const {
    return Find(FLastCreated) ? FLastCreated : 0;
}

// Runs the hooks at once, in the order they were added. Close calls this after the window has
// gone, so a hook has to look the id up and accept that Find returns null.
void GisWindows::NotifyChanged(int id) {
    for (auto& hook : onWindowChanged)
        hook(id);
}

// Serves both raising and removal: the id is taken out and goes back to the front only if its
// window still exists. With the order 3,1,2, SetFront(2) gives 2,3,1. The hooks run only when the
// front id really differs afterwards.
void GisWindows::SetFront(int id) {
    const int before = FrontWindow();
    std::erase(FZOrder, id);
    if (Find(id))
        FZOrder.insert(FZOrder.begin(), id);
    if (FrontWindow() != before)
        for (auto& hook : onFrontWindowChanged)
            hook(FrontWindow());
}

// Require comes first because SetFront would treat an unknown id as a removal and say nothing.
void GisWindows::BringToFront(int id) {
    Require(id);
    SetFront(id);
}

// Makes the window and stores it, but neither puts it in the front order nor runs any hook. The
// callers fill it first and then call SetFront, so listeners meet a finished window.
GisWindow& GisWindows::Create(GisWindowType type) {
    auto w = std::make_unique<GisWindow>();
    w->id = FNextId++;
    // In inches, repeating after eight windows: id 1 sits at 0, id 3 at 0.5, and id 9 at 0 again.
    w->type = type;
    // Cascade new windows a little, as a desktop does.
    const double offset = 0.25 * ((w->id - 1) % 8);
    w->x = offset;
    w->y = offset;
    // Computed from the id alone, so it is distinct for each window: id 1 gives 0x20010 and id 2
    // gives 0x20020.
    w->handle = 0x20000 + qint64(w->id) * 0x10;
    // "Set Next Document Parent" (stored by the session) holds for one window only.
    w->parentHandle = FSession.switches.take(QStringLiteral("next document parent")).toLongLong();
    w->parentStyle = FSession.switches.take(QStringLiteral("next document style")).toInt();
    // The local pointer is empty after the move, hence the use of back() from here on.
    FWindows.push_back(std::move(w));
    FLastCreated = FWindows.back()->id;
    return *FWindows.back();
}

// A title set by the user is left alone, so customTitle must be cleared first to get the default
// back. Layer 0 is skipped: a map of Roads and Rivers is titled "Roads,Rivers Карта". It has to be
// called again after each change of the layer list.
void GisWindows::UpdateMapTitle(GisWindow& map) {
    if (map.customTitle)
        return;
    QStringList names;
    // Tables hidden from the user's lists ("UserMap Off") do not name the window.
    for (int i = 1; i < int(map.layers.size()); ++i)
        if (map.layers[i].table->userMap)
            names << map.layers[i].table->name;
    map.title = names.join(QLatin1Char(',')) + QStringLiteral(" Карта");
}

GisWindow& GisWindows::OpenMap(const std::vector<GisTable*>& tables) {
    // All tables are checked before anything is created, so a refused call leaves neither a
    // cosmetic table nor a window behind. Tables hidden from the list are turned away, which
    // covers the cosmetic tables of other maps.
    if (tables.empty())
        Refuse(QStringLiteral("Не задано ни одной таблицы для окна Карты."));
    for (GisTable* t : tables)
        if (!t->IsMappable() || t->hiddenFromList)
            Refuse(QStringLiteral("Таблица %1 не может быть показана на Карте.").arg(t->name));

    // The cosmetic layer is a table of its own, reachable by name but not listed.
    QString cosmeticName;
    // The counter only grows, so names are not reused, and a number whose name is already taken by
    // an open table is skipped.
    do
        cosmeticName = QStringLiteral("Cosmetic%1").arg(++FCosmeticCounter);
    while (FSession.FindTable(cosmeticName));
    auto cosmetic = GisTable::MakeBase(cosmeticName, {});
    // This flag also makes OpenMap and AddLayers refuse the table, so it cannot become an ordinary
    // layer of a map.
    cosmetic->hiddenFromList = true;
    cosmetic->temporary = true;
    cosmetic->coordSys = tables.front()->Base()->coordSys;
    // The last table is remembered and put back around AddTable, so that scripts asking for the
    // last opened table do not get the cosmetic one.
    GisTable* last = FSession.LastTable();
    GisTable* cosmeticTable = FSession.AddTable(std::move(cosmetic));
    FSession.SetLastTable(last);

    GisWindow& map = Create(GisWindowType::Map);
    GisMapLayer layer0;
    layer0.table = cosmeticTable;
    // GisMapLayer entries point to the table; the session keeps owning it.
    layer0.editable = true; // objects drawn on a new map land in its cosmetic layer
    map.layers.push_back(layer0);
    for (GisTable* t : tables) {
        GisMapLayer layer;
        layer.table = t;
        map.layers.push_back(layer);
    }
    try {
        // SetCoordSys puts its defaults in place before it parses, so a refusal leaves a non-Earth
        // map in metres, which is what the handler relies on. The cosmetic table already carries
        // the clause from its creation.
        SetCoordSys(map, tables.front()->Base()->coordSys);
    } catch (const EGisRefused&) {
        // A clause the engine cannot read still names the map's system; units stay metres.
        map.coordSys = tables.front()->Base()->coordSys;
    }
    // SetCoordSys can only raise this flag, so the starting value is set here: spherical for Earth
    // systems, Cartesian for the others.
    map.cartesian = map.nonEarth;
    // Degrees and unknown units are no measure of length, so such maps start in kilometres; the
    // rest use their coordinate unit. The area unit follows where a square form is listed: "ft"
    // gives "sq ft", while "nmi" has none and gives "sq m".
    map.distanceUnit = map.latLong || UnitMetres(map.xyUnit) <= 0 ? QStringLiteral("km") : map.xyUnit;
    static const QStringList squareUnits = {"m",         "km", "cm", "mm", "mi", "ft",
                                            "survey ft", "yd", "in", "ch", "li", "rd"};
    map.areaUnit = squareUnits.contains(map.distanceUnit) ? QStringLiteral("sq ") + map.distanceUnit
                                                          : QStringLiteral("sq m");
    UpdateMapTitle(map);
    // Comes after the distance unit is chosen, because the zoom is expressed in it, and before
    // SetFront, whose hooks may look at the view.
    ZoomEntire(map);
    SetFront(map.id);
    return map;
}

// The name is passed apart from the table because it may be the selection's query name and not the
// table's own. The columns are kept as source text for CloneStatement.
GisWindow& GisWindows::OpenBrowser(GisTable* table, const QString& tableName, const QString& columns) {
    GisWindow& w = Create(GisWindowType::Browser);
    w.browseTable = table;
    w.browseTableName = tableName;
    w.browseColumns = columns;
    w.title = tableName + QStringLiteral(" Список");
    SetFront(w.id);
    return w;
}

void GisWindows::Close(int id) {
    GisWindow& w = Require(id);
    // Remembered now, while the window can still be read; a browser has no such table.
    GisTable* cosmetic = w.IsMap() && !w.layers.empty() ? w.layers[0].table : nullptr;
    // Out of the list first: the cosmetic table's closing must find no window that owns it.
    std::unique_ptr<GisWindow> owned;
    for (auto it = FWindows.begin(); it != FWindows.end(); ++it)
        if ((*it)->id == id) {
            // The window is moved out and not destroyed on the spot, so the object lives until
            // this function returns although Find no longer sees it.
            owned = std::move(*it);
            FWindows.erase(it);
            break;
        }
    SetFront(id); // drops it from the front order
    if (cosmetic) {
        // While the flag is set, TableClosing does not refuse the closing of a cosmetic layer's
        // table. The former value is put back, also when CloseTable throws, so that one Close
        // running inside another does not switch the flag off too early.
        const bool before = FClosingCosmetic;
        FClosingCosmetic = true;
        try {
            FSession.CloseTable(cosmetic);
        } catch (...) {
            FClosingCosmetic = before;
            throw;
        }
        FClosingCosmetic = before;
    }
    // Sent last, when the window, its place in the order and its cosmetic table have been dealt
    // with.
    NotifyChanged(id);
}

// Looks among the map's own layers first, in any letter case and with the cosmetic layer included,
// and returns -1 if nothing matches. The second pass compares table pointers, which lets a name
// the session resolves to a differently named table still find its layer.
int GisWindows::LayerIndex(const GisWindow& map, const QString& tableName) const {
    for (int i = 0; i < int(map.layers.size()); ++i)
        if (map.layers[i].table->name.compare(tableName, Qt::CaseInsensitive) == 0)
            return i;
    // "Selection" and the selection's query name stand for the table the selection shows.
    if (GisTable* t = FSession.FindTable(tableName))
        for (int i = 1; i < int(map.layers.size()); ++i)
            if (map.layers[i].table == t)
                return i;
    return -1;
}

// Every table is checked before the first one is added, so a refusal leaves the layer list
// untouched.
void GisWindows::AddLayers(GisWindow& map, const std::vector<GisTable*>& tables) {
    for (GisTable* t : tables)
        if (!t->IsMappable() || t->hiddenFromList)
            Refuse(QStringLiteral("Таблица %1 не может быть показана на Карте.").arg(t->name));
    // Kept as an index. An insertion shifts the layers, so with layer 1 editable and two tables
    // added the index becomes 3, and the hooks run although the same table is still being edited.
    const int editable = map.EditableLayer();
    std::vector<GisMapLayer> added;
    for (GisTable* t : tables) {
        GisMapLayer layer;
        layer.table = t;
        added.push_back(layer);
    }
    // New layers go right under the cosmetic one, in the order given: cosmetic, A plus B, D
    // becomes cosmetic, B, D, A. The insertion may move the vector's storage, so references to
    // layers taken earlier are no longer valid.
    map.layers.insert(map.layers.begin() + 1, added.begin(), added.end());
    UpdateMapTitle(map);
    if (editable != map.EditableLayer())
        for (auto& hook : onEditableLayerChanged)
            hook(map.id);
}

// Layer 0 must stay, because the rest of the code takes the cosmetic table to be at that position.
void GisWindows::RemoveLayer(GisWindow& map, int layer) {
    if (layer == 0)
        Refuse(QStringLiteral("Косметический слой не может быть удалён из окна Карты."));
    if (layer < 0 || layer > map.LayerCount())
        Refuse(QStringLiteral("Неверный номер слоя: %1.").arg(layer));
    // Read before the erase, so that AfterLayersRemoved can compare: removing layer 1 while layer
    // 3 is editable moves the index to 2, and removing the editable layer itself gives -1.
    const int editable = map.EditableLayer();
    map.layers.erase(map.layers.begin() + layer);
    AfterLayersRemoved(map, editable);
}

// Call this once the layers are already gone: the title is built from the tables that remain, so a
// dead table pointer must not be in the list any more.
void GisWindows::AfterLayersRemoved(GisWindow& map, int editableBefore) {
    UpdateMapTitle(map);
    if (editableBefore != map.EditableLayer())
        for (auto& hook : onEditableLayerChanged)
            hook(map.id);
}

// The value -1 switches editing off for the whole map; other layers are valid from 0 up to the
// last index.
void GisWindows::SetEditableLayer(GisWindow& map, int layer) {
    if (layer >= int(map.layers.size()) || layer < -1)
        Refuse(QStringLiteral("Неверный номер слоя: %1.").arg(layer));
    if (layer >= 0) {
        const GisTable* t = map.layers[layer].table;
        // A read-only base table, or a query result that is not a view, cannot take edits. The
        // cosmetic layer is exempt from the test.
        if (layer > 0 && (t->Base()->readOnly || (t->isQuery && !t->IsView())))
            Refuse(QStringLiteral("Таблица %1 доступна только для чтения.").arg(t->name));
    }
    const int before = map.EditableLayer();
    // Sets one flag and clears the rest in a single pass, which is what keeps the rule of at most
    // one editable layer.
    for (int i = 0; i < int(map.layers.size()); ++i)
        map.layers[i].editable = i == layer;
    // An editable layer must be selectable; ParseLayerClauses keeps the other half of the rule by
    // ending editing when a layer stops being selectable.
    if (layer >= 0)
        map.layers[layer].selectable = true;
    // The address test tells the live window from a working copy with the same id. SetMap edits
    // such a copy and runs these hooks itself once the copy has been taken over.
    if (before != map.EditableLayer() && Find(map.id) == &map)
        for (auto& hook : onEditableLayerChanged)
            hook(map.id);
}

void GisWindows::SetCoordSys(GisWindow& map, const QString& clause) {
    // The defaults go in before parsing, so an empty clause or one that is refused leaves a
    // non-Earth map measured in metres.
    map.coordSys = clause;
    map.nonEarth = true;
    map.latLong = false;
    map.xyUnit = QStringLiteral("m");
    if (!clause.trimmed().isEmpty()) {
        const GisCoordSys cs = GisParseCoordSys(clause);
        // The parser's own wording of the clause is preferred, and the given text stays if it
        // returns none.
        map.coordSys = cs.clause.isEmpty() ? clause : cs.clause;
        map.nonEarth = cs.nonEarth;
        map.latLong = cs.latLong;
        // "degree" is only a label here, as UnitMetres does not know it; the latLong flag is what
        // directs the measuring functions.
        map.xyUnit =
            cs.latLong ? QStringLiteral("degree") : (cs.unit.isEmpty() ? QStringLiteral("m") : cs.unit);
    }
    // Spherical measures need an Earth system.
    if (map.nonEarth)
        map.cartesian = true;
    // Keeps the cosmetic table in the same system as the map whose drawn objects it stores.
    if (!map.layers.empty() && map.layers[0].table)
        map.layers[0].table->coordSys = map.coordSys;
}

void GisWindows::Resize(GisWindow& window, double width, double height) {
    // Written as a negation so that NaN is refused too, since every comparison with it is false.
    // The limit is 1000 inches a side.
    if (!(width > 0) || !(height > 0) || width > 1000 || height > 1000)
        Refuse(QStringLiteral("Недопустимый размер окна."));
    // Keeping the scale means showing more ground in a wider window: going from 6 to 9 inches
    // turns a zoom of 10 into 15, and Scale() does not change. It must run before the new width is
    // stored.
    if (window.IsMap() && window.preserveScale && window.width > 0)
        window.zoom *= width / window.width;
    window.width = width;
    window.height = height;
}

// Fits the view to the objects of one layer, or of all layers, the cosmetic one included, when
// layer is negative.
void GisWindows::ZoomEntire(GisWindow& map, int layer) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (int i = 0; i < int(map.layers.size()); ++i) {
        if (layer >= 0 && i != layer)
            continue;
        const GisTable* t = map.layers[i].table;
        // Table rows are numbered from 1.
        for (int pos = 1; pos <= t->RowCount(); ++pos) {
            if (t->IsDeleted(pos))
                continue;
            // Rows without an object, or whose object has no finite point, add nothing to the
            // extent.
            const GisObjectPtr o = t->Object(pos);
            double x1, y1, x2, y2;
            if (!o || !ObjectBounds(*o, x1, y1, x2, y2))
                continue;
            if (!any) {
                minX = x1, minY = y1, maxX = x2, maxY = y2;
                any = true;
            } else {
                minX = std::min(minX, x1), minY = std::min(minY, y1);
                maxX = std::max(maxX, x2), maxY = std::max(maxY, y2);
            }
        }
    }
    if (!any && layer < 0 && !map.coordSys.isEmpty()) {
        // An empty map shows the bounds of its coordinate system.
        try {
            // Used only when the whole map was asked for and no object was found. A clause that
            // cannot be parsed is passed over, and the view then stays as it was.
            const GisCoordSys cs = GisParseCoordSys(map.coordSys);
            if (cs.hasBounds) {
                minX = cs.boundsMin.x, minY = cs.boundsMin.y;
                maxX = cs.boundsMax.x, maxY = cs.boundsMax.y;
                any = true;
            }
        } catch (const EGisRefused&) {
        }
    }
    // With nothing to show, the centre and the zoom keep their values.
    if (!any)
        return;
    // The centre has to be set before the width is worked out, because on a latitude/longitude map
    // CoordMetresX depends on centerY.
    map.centerX = (minX + maxX) / 2;
    map.centerY = (minY + maxY) / 2;
    const double aspect = map.height > 0 ? map.width / map.height : 1;
    // The height is turned into the width a window of this shape needs to show it. For an extent
    // of 10 by 10 km in a window of 6 by 4 inches the aspect is 1.5, so the choice is between 10
    // and 15 km, and 15 km wins.
    const double widthMetres =
        std::max((maxX - minX) * CoordMetresX(map), (maxY - minY) * CoordMetresY(map) * aspect);
    // A single point has no width; the map is then centred on it and keeps its zoom.
    if (widthMetres > 0)
        map.zoom = widthMetres / DistanceMetres(map);
}

// Derives the visible rectangle from the centre, the zoom and the window's shape. With a zoom of
// 10 km, a window of 5 by 4 inches and coordinates in metres, it reaches 5000 to each side and
// 4000 up and down. A window without width is treated as square.
void GisWindows::Bounds(const GisWindow& map, double& minX, double& minY, double& maxX, double& maxY) const {
    const double halfWidth = map.zoom * DistanceMetres(map) / 2;
    const double halfHeight = map.width > 0 ? halfWidth * map.height / map.width : halfWidth;
    minX = map.centerX - halfWidth / CoordMetresX(map);
    maxX = map.centerX + halfWidth / CoordMetresX(map);
    minY = map.centerY - halfHeight / CoordMetresY(map);
    maxY = map.centerY + halfHeight / CoordMetresY(map);
}

// Writes the window as script statements that would build a similar one, using the grammar that
// the parsers below accept. A change to a clause there needs the same change here.
QString GisWindows::CloneStatement(const GisWindow& w) const {
    QStringList lines;
    // Units are written out, although inches are the default, so that the text states its measure.
    const QString geometry =
        QStringLiteral(" Position (%1,%2) Units \"in\" Width %3 Units \"in\" Height %4 Units \"in\"")
            .arg(Num(w.x), Num(w.y), Num(w.width), Num(w.height));
    QString state;
    if (w.state == GisWindowState::Minimized)
        state = QStringLiteral(" Min");
    else if (w.state == GisWindowState::Maximized)
        state = QStringLiteral(" Max");
    if (w.floating)
        state += QStringLiteral(" Floating");
    // A browser is fully described by its columns and table name, so one statement is enough.
    if (!w.IsMap()) {
        lines << QStringLiteral("Browse %1 From %2").arg(w.browseColumns, w.browseTableName) + geometry +
                     state;
    } else {
        // Map From needs at least one table, and the cosmetic layer does not count as one.
        if (w.LayerCount() == 0)
            Refuse(QStringLiteral("Окно %1 не содержит слоёв.").arg(w.id));
        QStringList names;
        // Starts at 1: the new map gets a cosmetic layer of its own.
        for (int i = 1; i < int(w.layers.size()); ++i)
            names << w.layers[i].table->name;
        lines << QStringLiteral("Map From ") + names.join(QLatin1Char(',')) + geometry + state;
        if (!w.coordSys.isEmpty())
            lines << QStringLiteral("Set Map ") + w.coordSys;
        const QString display = w.display == GisMapDisplay::Scale  ? QStringLiteral("Scale")
                                : w.display == GisMapDisplay::Zoom ? QStringLiteral("Zoom")
                                                                   : QStringLiteral("Position");
        // The zoom is written together with its unit, so it does not depend on the unit the new
        // map starts with. The next statement then makes that unit the map's own.
        lines << QStringLiteral("Set Map Center (%1,%2) Zoom %3 Units %4 Preserve %5 Display %6")
                     .arg(Num(w.centerX), Num(w.centerY), Num(w.zoom), Quoted(w.distanceUnit),
                          w.preserveScale ? QStringLiteral("Scale") : QStringLiteral("Zoom"), display);
        lines << QStringLiteral("Set Map Distance Units %1 Area Units %2 Distance Type %3")
                     .arg(Quoted(w.distanceUnit), Quoted(w.areaUnit),
                          w.cartesian ? QStringLiteral("Cartesian") : QStringLiteral("Spherical"));
        if (w.clipping && w.clipType == GisClipType::Overlay)
            lines << QStringLiteral("Set Map Clipping Using Overlay");
        // Includes layer 0, whose settings can be changed like those of the others.
        for (int i = 0; i < int(w.layers.size()); ++i) {
            const GisMapLayer& l = w.layers[i];
            // Indexed by the numeric value of GisLayerDisplay, so the order must agree with that
            // enum and with the list in ParseLayerDisplay.
            static const char* displays[] = {"Off", "Graphic", "Global", "Value"};
            QString s = QStringLiteral("Set Map Layer %1 Display %2")
                            .arg(i)
                            .arg(QLatin1String(displays[int(l.display)]));
            // PenClause begins with "Pen "; cutting these four characters leaves the parenthesised
            // part to follow "Global Line". All five texts go in through one arg() call, so a
            // percent sign within one of them is not taken for a placeholder.
            s += QStringLiteral(" Global Line %1 Global %2 Global %3 Global %4 Global %5")
                     .arg(PenClause(l.globalLine).mid(4), PenClause(l.globalPen), BrushClause(l.globalBrush),
                          SymbolClause(l.globalSymbol), FontClause(l.globalFont));
            // Off is written out as well: a new map starts with its cosmetic layer editable, and
            // only an explicit "Editable Off" changes that on replay.
            s += QStringLiteral(" Selectable %1 Editable %2").arg(OnOff(l.selectable), OnOff(l.editable));
            // The limits are stored in metres, so they are written in metres whatever the map's
            // distance unit is.
            if (l.zoomLayered || l.zoomMin != 0 || l.zoomMax != 0)
                s += QStringLiteral(" Zoom (%1,%2) Units \"m\" %3")
                         .arg(Num(l.zoomMin), Num(l.zoomMax), OnOff(l.zoomLayered));
            // The first call fills %1 to %4; the later ones take the lowest number left, so the
            // offset becomes %5 and the font %6.
            s += QStringLiteral(" Label Auto %1 Overlap %2 Duplicates %3 Visibility %4 Offset %5 %6")
                     .arg(OnOff(l.labelAuto), OnOff(l.labelOverlap), OnOff(l.labelDuplicates),
                          OnOff(l.labelVisible))
                     .arg(l.labelOffset)
                     .arg(FontClause(l.labelFont));
            if (!l.labelWith.isEmpty())
                s += QStringLiteral(" With ") + l.labelWith;
            lines << s;
        }
    }
    // WindowID(0) answers the window created last, which on replay is the one just opened by the
    // first statement.
    if (w.customTitle)
        lines << QStringLiteral("Set Window WindowID(0) Title ") + Quoted(w.title);
    return lines.join(QStringLiteral("\r\n"));
}

void GisWindows::TableClosing(GisTable* table) {
    // Windows to close are gathered first, because Close removes entries from FWindows and would
    // upset the loop that is walking over it.
    std::vector<int> emptied;
    for (const auto& w : FWindows) {
        if (w->IsMap()) {
            // A map cannot do without its cosmetic table, so closing it directly is refused. Close
            // sets FClosingCosmetic to get past this test.
            if (!FClosingCosmetic && !w->layers.empty() && w->layers[0].table == table)
                Refuse(QStringLiteral("Таблица %1 не может быть закрыта: это косметический слой окна Карты.")
                           .arg(table->name));
            const int editable = w->EditableLayer();
            const auto before = w->layers.size();
            // Runs backwards because an erase shifts the later layers down, and does not stop at
            // the first match, as a table may be in the map more than once.
            for (int i = int(w->layers.size()) - 1; i >= 1; --i)
                if (w->layers[i].table == table)
                    w->layers.erase(w->layers.begin() + i);
            if (w->layers.size() != before) {
                // A map left with only its cosmetic layer is to be closed, so its title and its
                // editable layer need no update.
                if (w->LayerCount() == 0)
                    emptied.push_back(w->id);
                else {
                    AfterLayersRemoved(*w, editable);
                    NotifyChanged(w->id);
                }
            }
        } else if (w->browseTable == table) {
            emptied.push_back(w->id);
        }
    }
    // A map whose last table closes goes with it, as does a browser of the table.
    for (int id : emptied)
        if (Find(id))
            Close(id);
}

void GisWindows::SelectionChanged() {
    // A layer or browser of the previous selection points at a table that is gone.
    auto live = [this](const GisTable* t) {
        // Compares addresses only. The table may already be destroyed, so the pointer must not be
        // followed here.
        for (const auto& open : FSession.Tables())
            if (open.get() == t)
                return true;
        return false;
    };
    std::vector<int> emptied;
    for (const auto& w : FWindows) {
        if (w->IsMap()) {
            // Only the flags of the layers are read, which is fine even for a layer whose table
            // has gone.
            const int editable = w->EditableLayer();
            const auto before = w->layers.size();
            for (int i = int(w->layers.size()) - 1; i >= 1; --i)
                if (!live(w->layers[i].table))
                    w->layers.erase(w->layers.begin() + i);
            // The dead layers are out of the list by now, as UpdateMapTitle reads the table of
            // each layer that is left.
            if (w->layers.size() != before) {
                if (w->LayerCount() == 0)
                    emptied.push_back(w->id);
                else
                    AfterLayersRemoved(*w, editable);
            }
        } else if (w->browseTable && !live(w->browseTable)) {
            // The browser stays open with its name and columns but without a table, so code that
            // reads browseTable has to expect null.
            w->browseTable = nullptr;
        }
    }
    for (int id : emptied)
        if (Find(id))
            Close(id);
}

// --- Statements ------------------------------------------------------------------------------

namespace {

// Holds what the options asked for until the whole statement has been read. The has-flags and the
// optional state tell an option that was left out from one given as 0 or as the normal state.
struct WindowOptions {
    bool hasPosition = false, hasWidth = false, hasHeight = false;
    double x = 0, y = 0, width = 0, height = 0; // inches
    std::optional<GisWindowState> state;
    bool floating = false;
};

// Position, Width, Height and the window state of Map From and Browse.
bool ParseWindowOption(GisSession& session, GisTokenStream& t, WindowOptions& o) {
    // Each branch begins with a keyword test that consumes nothing on a mismatch. A false result
    // therefore leaves the stream in place, and the caller can try its own clauses on the same
    // token. An option given twice takes the later value.
    if (t.AcceptKeyword(QStringLiteral("Position"))) {
        t.ExpectPunct(QStringLiteral("("));
        const double x = ParseNumber(session, t, QStringLiteral("x"));
        t.ExpectPunct(QStringLiteral(","));
        const double y = ParseNumber(session, t, QStringLiteral("y"));
        t.ExpectPunct(QStringLiteral(")"));
        // The unit follows the pair, so the factor is fetched afterwards and applied to both: (5,
        // 10) Units "cm" gives about 1.97 and 3.94 inches.
        const double inchesPerValue = ParsePaperUnits(t, 1);
        o.hasPosition = true;
        o.x = x * inchesPerValue;
        o.y = y * inchesPerValue;
        return true;
    }
    if (t.AcceptKeyword(QStringLiteral("Width"))) {
        // The number is an argument and is thus read before ParsePaperUnits looks for the unit
        // behind it.
        o.width = ParsePaperUnits(t, ParseNumber(session, t, QStringLiteral("ширина")));
        o.hasWidth = true;
        return true;
    }
    if (t.AcceptKeyword(QStringLiteral("Height"))) {
        o.height = ParsePaperUnits(t, ParseNumber(session, t, QStringLiteral("высота")));
        o.hasHeight = true;
        return true;
    }
    if (t.AcceptKeyword(QStringLiteral("Min"))) {
        o.state = GisWindowState::Minimized;
        return true;
    }
    if (t.AcceptKeyword(QStringLiteral("Max"))) {
        o.state = GisWindowState::Maximized;
        return true;
    }
    if (t.AcceptKeyword(QStringLiteral("Restore"))) {
        o.state = GisWindowState::Normal;
        return true;
    }
    if (t.AcceptKeyword(QStringLiteral("Floating"))) {
        o.floating = true;
        return true;
    }
    return false;
}

void CheckSize(const WindowOptions& o) {
    // Runs before a window is opened or changed, so a bad size has no effect. The negated form
    // catches NaN as well, and options that were left out are not tested.
    if ((o.hasWidth && !(o.width > 0 && o.width <= 1000)) ||
        (o.hasHeight && !(o.height > 0 && o.height <= 1000)))
        Refuse(QStringLiteral("Недопустимый размер окна."));
    // Positions may be negative, unlike sizes, so the limit is on the absolute value.
    if (o.hasPosition && (std::abs(o.x) > 1000 || std::abs(o.y) > 1000))
        Refuse(QStringLiteral("Недопустимое положение окна."));
}

void ApplyOptions(GisWindows& windows, GisWindow& w, const WindowOptions& o) {
    if (o.hasPosition) {
        w.x = o.x;
        w.y = o.y;
    }
    // A side that was not given keeps the window's present value. Resize is used and not a plain
    // assignment, because it also adjusts the zoom of a map that preserves its scale.
    if (o.hasWidth || o.hasHeight)
        windows.Resize(w, o.hasWidth ? o.width : w.width, o.hasHeight ? o.height : w.height);
    if (o.state)
        w.state = *o.state;
    // The option can only switch floating on; leaving it out changes nothing.
    if (o.floating)
        w.floating = true;
}

GisTable* ParseMapTable(GisSession& session, GisTokenStream& t) {
    const QString name = GisParseTableName(session, t);
    return session.RequireTable(name);
}

// Reads at least one name, separated by commas, and refuses at the first that is not an open
// table. The order is kept and repeated names stay in the list.
std::vector<GisTable*> ParseTableList(GisSession& session, GisTokenStream& t) {
    std::vector<GisTable*> tables;
    do
        tables.push_back(ParseMapTable(session, t));
    while (t.AcceptPunct(QStringLiteral(",")));
    return tables;
}

// An explicit "Window id" must name a map. Without it the topmost map is used, and it is refused
// when there is none, so the caller has a valid map either way.
GisWindow& MapOfStatement(GisSession& session, GisTokenStream& t) {
    GisWindows& windows = session.Windows();
    if (t.AcceptKeyword(QStringLiteral("Window")))
        return windows.RequireMap(ParseWindowId(session, t));
    GisWindow* map = windows.FrontMap();
    if (!map)
        Refuse(QStringLiteral("Нет открытого окна Карты."));
    return *map;
}

// Turns a reference into an index that is valid for this map as it stands now; adding, removing or
// reordering layers makes the index out of date.
int ResolveLayer(GisSession& session, const GisWindow& map, const LayerRef& ref) {
    if (ref.index >= 0) {
        if (ref.index > map.LayerCount())
            Refuse(QStringLiteral("Неверный номер слоя: %1.").arg(ref.index));
        return ref.index;
    }
    const int i = session.Windows().LayerIndex(map, ref.name);
    if (i < 0) {
        // Called only for its refusal, so a table that is not open gets that message and an open
        // one that is not in the map gets the next.
        session.RequireTable(ref.name);
        Refuse(QStringLiteral("Таблица %1 не является слоем окна Карты.").arg(ref.name));
    }
    return i;
}

void MapFrom(GisSession& session, GisTokenStream& t) {
    // The whole statement is read and checked before OpenMap, so a mistake in a later option opens
    // no window.
    const std::vector<GisTable*> tables = ParseTableList(session, t);
    WindowOptions o;
    while (!t.AtEnd())
        if (!ParseWindowOption(session, t, o))
            t.Fail(QStringLiteral("конец команды"));
    CheckSize(o);
    GisWindows& windows = session.Windows();
    GisWindow& map = windows.OpenMap(tables);
    ApplyOptions(windows, map, o);
    // OpenMap fitted the view to the default window shape. A new width or height changes that
    // shape, so the fit is repeated.
    if (o.hasWidth || o.hasHeight)
        windows.ZoomEntire(map);
    windows.NotifyChanged(map.id);
}

void AddMap(GisSession& session, GisTokenStream& t) {
    GisWindow& map = MapOfStatement(session, t);
    // Auto here and Animate below are accepted as words of the syntax but change nothing.
    t.AcceptKeyword(QStringLiteral("Auto"));
    t.ExpectKeyword(QStringLiteral("Layer"));
    const std::vector<GisTable*> tables = ParseTableList(session, t);
    t.AcceptKeyword(QStringLiteral("Animate"));
    // Checked before the layers are added, so stray text at the end leaves the map alone.
    t.ExpectEnd();
    session.Windows().AddLayers(map, tables);
    session.Windows().NotifyChanged(map.id);
}

void RemoveMap(GisSession& session, GisTokenStream& t) {
    GisWindow& map = MapOfStatement(session, t);
    t.ExpectKeyword(QStringLiteral("Layer"));
    std::vector<GisTable*> tables;
    do {
        // The references are resolved against the numbering the user sees, before any layer is
        // removed.
        const int i = ResolveLayer(session, map, ParseLayerRef(session, t));
        if (i == 0)
            Refuse(QStringLiteral("Косметический слой не может быть удалён из окна Карты."));
        tables.push_back(map.layers[i].table);
    } while (t.AcceptPunct(QStringLiteral(",")));
    t.AcceptKeyword(QStringLiteral("Interactive"));
    t.ExpectEnd();
    // By table: numbers shift as layers go.
    for (GisTable* table : tables) {
        for (int i = 1; i < int(map.layers.size()); ++i)
            if (map.layers[i].table == table) {
                // The index is looked up afresh for each table. The break removes one layer for
                // each mention, and is needed because the erase has shifted the indices.
                session.Windows().RemoveLayer(map, i);
                break;
            }
    }
    session.Windows().NotifyChanged(map.id);
}

bool ParseLayerDisplay(GisTokenStream& t, GisMapLayer& layer) {
    // The position in this list becomes the enum value, so the order must follow GisLayerDisplay.
    static const QStringList modes = {"Off", "Graphic", "Global", "Value"};
    // Both words are looked at before either is consumed. Set Map has a Display clause of its own,
    // and in "Layer 1 Editable On Display Scale" the last two words must be left for it.
    for (int m = 0; m < modes.size(); ++m)
        if (t.IsKeyword(QStringLiteral("Display")) && t.IsKeyword(modes[m], 1)) {
            t.Next();
            t.Next();
            layer.display = GisLayerDisplay(m);
            return true;
        }
    return false;
}

void ParseLabelClause(GisSession& session, GisTokenStream& t, GisMapLayer& layer) {
    bool any = false;
    for (;;) {
        // Clauses may come in any order, and the first unknown word ends the list and is left to
        // the caller. One clause at least is required.
        if (t.AcceptKeyword(QStringLiteral("Auto")))
            layer.labelAuto = ParseOnOff(t);
        else if (t.AcceptKeyword(QStringLiteral("Overlap")))
            layer.labelOverlap = ParseOnOff(t);
        else if (t.AcceptKeyword(QStringLiteral("Duplicates")))
            layer.labelDuplicates = ParseOnOff(t);
        else if (t.AcceptKeyword(QStringLiteral("Visibility")))
            layer.labelVisible = ParseOnOff(t);
        else if (t.AcceptKeyword(QStringLiteral("Offset")))
            layer.labelOffset = int(ParseNumber(session, t, QStringLiteral("отступ")));
        else if (t.IsKeyword(QStringLiteral("Font")))
            layer.labelFont = ParseFontClause(TakeStyleClause(t, QStringLiteral("Font")));
        else if (t.AcceptKeyword(QStringLiteral("With"))) {
            // The expression is parsed only to find where it ends. What is stored is its source
            // text, for use when labels are made and for CloneStatement.
            const int start = t.Peek().pos;
            GisParseExpression(t);
            layer.labelWith = t.Source().mid(start, t.Peek().pos - start).trimmed();
        } else
            break;
        any = true;
    }
    if (!any)
        t.Fail(QStringLiteral("параметр подписей"));
}

void ParseLayerClauses(GisSession& session, GisTokenStream& t, GisWindow& map, int index) {
    GisWindows& windows = session.Windows();
    bool any = false;
    for (;;) {
        // Writes go straight into the map given; SetMap passes its working copy, so a clause
        // refused further on does not leave the window half changed.
        GisMapLayer& layer = map.layers[index];
        if (ParseLayerDisplay(t, layer)) {
        } else if (t.AcceptKeyword(QStringLiteral("Global"))) {
            // Line and Pen have the same syntax but fill two separate styles: one for line objects
            // under Line, one under Pen.
            if (t.IsKeyword(QStringLiteral("Line")))
                layer.globalLine = ParsePenClause(TakeStyleClause(t, QStringLiteral("Line")));
            else if (t.IsKeyword(QStringLiteral("Pen")))
                layer.globalPen = ParsePenClause(TakeStyleClause(t, QStringLiteral("Pen")));
            else if (t.IsKeyword(QStringLiteral("Brush")))
                layer.globalBrush = ParseBrushClause(TakeStyleClause(t, QStringLiteral("Brush")));
            else if (t.IsKeyword(QStringLiteral("Symbol")))
                layer.globalSymbol = ParseSymbolClause(TakeStyleClause(t, QStringLiteral("Symbol")));
            else if (t.IsKeyword(QStringLiteral("Font")))
                layer.globalFont = ParseFontClause(TakeStyleClause(t, QStringLiteral("Font")));
            else
                t.Fail(QStringLiteral("стиль"));
        } else if (t.AcceptKeyword(QStringLiteral("Editable"))) {
            // Off acts only if this layer is the editable one; otherwise it would end the editing
            // of some other layer.
            const bool on = ParseOnOff(t);
            if (on)
                windows.SetEditableLayer(map, index);
            else if (layer.editable)
                windows.SetEditableLayer(map, -1);
        } else if (t.AcceptKeyword(QStringLiteral("Selectable"))) {
            // Stored first, as SetEditableLayer(map, -1) only clears the edit flags and does not
            // touch this one.
            layer.selectable = ParseOnOff(t);
            // A layer that cannot be selected cannot be edited either.
            if (!layer.selectable && layer.editable)
                windows.SetEditableLayer(map, -1);
        } else if (t.IsKeyword(QStringLiteral("Zoom")) && t.IsPunct(QStringLiteral("("), 1)) {
            // The parenthesis has been checked by look-ahead: Zoom without it belongs to the map
            // and not to the layer, so "Layer 1 Editable On Zoom 5" ends the layer's clauses at
            // Zoom.
            t.Next();
            t.Next();
            const double zmin = ParseNumber(session, t, QStringLiteral("масштаб"));
            t.ExpectPunct(QStringLiteral(","));
            const double zmax = ParseNumber(session, t, QStringLiteral("масштаб"));
            t.ExpectPunct(QStringLiteral(")"));
            // Limits are given in the map's distance units unless a unit follows, and are stored
            // in metres so that a later change of the map's unit does not shift them. (0, 10) with
            // Units "km" is stored as 0 and 10000.
            double factor = DistanceMetres(map);
            if (t.IsKeyword(QStringLiteral("Units")))
                factor = UnitMetres(ParseUnitsClause(t));
            if (zmin < 0 || zmax < zmin)
                Refuse(QStringLiteral("Недопустимый диапазон масштабов слоя."));
            layer.zoomMin = zmin * factor;
            layer.zoomMax = zmax * factor;
            // Giving a range switches the limits on; a trailing Off stores the range but leaves it
            // inactive.
            layer.zoomLayered = true;
            if (t.IsKeyword(QStringLiteral("On")) || t.IsKeyword(QStringLiteral("Off")))
                layer.zoomLayered = ParseOnOff(t);
        } else if (t.AcceptKeyword(QStringLiteral("Label"))) {
            ParseLabelClause(session, t, layer);
        } else {
            break;
        }
        any = true;
    }
    if (!any)
        t.Fail(QStringLiteral("параметр слоя"));
}

// The clause text of "CoordSys …" up to the next clause of Set Map.
QString TakeCoordSysClause(GisSession& session, GisTokenStream& t) {
    // Taken before the keyword is consumed, so the text returned still begins with CoordSys.
    const int start = t.Peek().pos;
    t.ExpectKeyword(QStringLiteral("CoordSys"));
    // These two forms copy the clause of a table or of another map, so a later change there does
    // not carry over.
    if (t.AcceptKeyword(QStringLiteral("Table")))
        return ParseMapTable(session, t)->Base()->coordSys;
    if (t.AcceptKeyword(QStringLiteral("Window")))
        return session.Windows().RequireMap(ParseWindowId(session, t)).coordSys;
    // The clause has no end mark of its own, so it runs until one of these words, which begin
    // other Set Map clauses. A new clause of SetMap must be listed here too, or its keyword would
    // be swallowed after CoordSys.
    static const QStringList stops = {"Center",   "Zoom",     "Scale",   "Layer",    "Order", "Redraw",
                                      "Clipping", "Preserve", "Display", "Distance", "Area",  "XY"};
    int depth = 0;
    while (!t.AtEnd()) {
        const GisToken& k = t.Peek();
        // Stop words count only outside parentheses. Units is not one of them, as it can be part
        // of the coordinate system itself.
        if (depth == 0 && k.kind == GisTokenKind::Identifier) {
            bool stop = false;
            for (const QString& s : stops)
                stop = stop || k.text.compare(s, Qt::CaseInsensitive) == 0;
            if (stop)
                break;
        }
        if (k.kind == GisTokenKind::Punct && k.text == QLatin1String("("))
            ++depth;
        else if (k.kind == GisTokenKind::Punct && k.text == QLatin1String(")"))
            --depth;
        t.Next();
    }
    // The cut goes up to the stop word, or to the end of the source if nothing follows.
    const int end = t.AtEnd() ? t.Source().size() : t.Peek().pos;
    return t.Source().mid(start, end - start).trimmed();
}

void SetMap(GisSession& session, GisTokenStream& t) {
    GisWindows& windows = session.Windows();
    GisWindow& target = MapOfStatement(session, t);
    // Clauses work on a copy: a refused statement leaves the window as it was.
    GisWindow map = target;
    // Read from the live window, since the copy's flags may change several times before the result
    // is taken over.
    const int editableBefore = target.EditableLayer();
    if (t.AtEnd())
        t.Fail(QStringLiteral("параметр карты"));
    // Clauses take effect from left to right on the copy, so the order matters: after Distance
    // Units "mi", a plain Zoom 5 means five miles.
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("Layer"))) {
            const int i = ResolveLayer(session, map, ParseLayerRef(session, t));
            ParseLayerClauses(session, t, map, i);
        } else if (t.AcceptKeyword(QStringLiteral("Center"))) {
            t.ExpectPunct(QStringLiteral("("));
            const double x = ParseNumber(session, t, QStringLiteral("x"));
            t.ExpectPunct(QStringLiteral(","));
            const double y = ParseNumber(session, t, QStringLiteral("y"));
            t.ExpectPunct(QStringLiteral(")"));
            map.centerX = x;
            map.centerY = y;
        } else if (t.AcceptKeyword(QStringLiteral("Zoom"))) {
            if (t.AcceptKeyword(QStringLiteral("Entire"))) {
                int layer = -1;
                if (t.AcceptKeyword(QStringLiteral("Layer")))
                    layer = ResolveLayer(session, map, ParseLayerRef(session, t));
                windows.ZoomEntire(map, layer);
            } else {
                const double z = ParseNumber(session, t, QStringLiteral("масштаб"));
                double factor = DistanceMetres(map);
                if (t.IsKeyword(QStringLiteral("Units")))
                    factor = UnitMetres(ParseUnitsClause(t));
                // Converted through metres into the map's unit: Zoom 5000 Units "m" on a map in
                // kilometres gives 5. Zero, negative, NaN and anything over 1e9 metres are
                // refused.
                const double zoom = z * factor / DistanceMetres(map);
                if (!(zoom > 0) || !std::isfinite(zoom) || z * factor > 1e9)
                    Refuse(QStringLiteral("Недопустимое значение масштаба."));
                map.zoom = zoom;
            }
        } else if (t.AcceptKeyword(QStringLiteral("Scale"))) {
            const double paper = ParseNumber(session, t, QStringLiteral("масштаб"));
            const double paperUnit =
                t.IsKeyword(QStringLiteral("Units")) ? UnitMetres(ParseUnitsClause(t)) : kMetresPerInch;
            t.ExpectKeyword(QStringLiteral("For"));
            const double ground = ParseNumber(session, t, QStringLiteral("масштаб"));
            const double groundUnit =
                t.IsKeyword(QStringLiteral("Units")) ? UnitMetres(ParseUnitsClause(t)) : DistanceMetres(map);
            if (!(paper > 0) || !(ground > 0))
                Refuse(QStringLiteral("Недопустимое значение масштаба."));
            // Paper and ground are both brought to metres to give a plain ratio. Scale 1 Units
            // "in" For 10 Units "km" gives 10000 / 0.0254, about 393701; a window 6 inches wide
            // then shows 60000 m, a zoom of 60 km.
            const double ratio = ground * groundUnit / (paper * paperUnit);
            const double zoomMetres = map.width * kMetresPerInch * ratio;
            if (!std::isfinite(zoomMetres) || zoomMetres > 1e9)
                Refuse(QStringLiteral("Недопустимое значение масштаба."));
            map.zoom = zoomMetres / DistanceMetres(map);
        } else if (t.AcceptKeyword(QStringLiteral("Order"))) {
            std::vector<int> order;
            do {
                const int i = ResolveLayer(session, map, ParseLayerRef(session, t));
                // The cosmetic layer stays on top and cannot be placed, and naming a layer twice
                // would duplicate it.
                if (i == 0 || std::find(order.begin(), order.end(), i) != order.end())
                    Refuse(QStringLiteral("Неверный порядок слоёв."));
                order.push_back(i);
            } while (t.AcceptPunct(QStringLiteral(",")));
            // The layers named come first, the others keep their order after them.
            std::vector<GisMapLayer> layers{map.layers[0]};
            // The numbers refer to the order before the statement. With layers A, B, D under the
            // cosmetic one, Order 3, 1 gives D, A, B.
            for (int i : order)
                layers.push_back(map.layers[i]);
            for (int i = 1; i < int(map.layers.size()); ++i)
                if (std::find(order.begin(), order.end(), i) == order.end())
                    layers.push_back(map.layers[i]);
            // The flags travel with their layers, so the index of the editable layer may change
            // here; the comparison at the end of the function notices that.
            map.layers = layers;
        } else if (t.AcceptKeyword(QStringLiteral("Redraw"))) {
            map.redraw = ParseOnOff(t);
        } else if (t.AcceptKeyword(QStringLiteral("Clipping"))) {
            if (t.AcceptKeyword(QStringLiteral("Object"))) {
                const GisValue v = EvalNext(session, t);
                if (v.kind != GisValueKind::Object || !v.obj)
                    Refuse(QStringLiteral("Несоответствие типов: ожидается объект."));
                // Giving a mask also switches clipping on, while a plain On requires that one has
                // been given before.
                map.clipObject = v.obj;
                map.clipping = true;
            } else if (t.AcceptKeyword(QStringLiteral("Using"))) {
                if (t.AcceptKeyword(QStringLiteral("Overlay")))
                    map.clipType = GisClipType::Overlay;
                else {
                    t.ExpectKeyword(QStringLiteral("Display"));
                    if (t.AcceptKeyword(QStringLiteral("All")))
                        map.clipType = GisClipType::DisplayAll;
                    else {
                        t.ExpectKeyword(QStringLiteral("PolyObj"));
                        map.clipType = GisClipType::DisplayPolyObj;
                    }
                }
            } else {
                const bool on = ParseOnOff(t);
                if (on && !map.clipObject)
                    Refuse(QStringLiteral("Не задан объект-маска окна Карты."));
                map.clipping = on;
            }
        } else if (t.AcceptKeyword(QStringLiteral("Preserve"))) {
            if (t.AcceptKeyword(QStringLiteral("Scale")))
                map.preserveScale = true;
            else {
                t.ExpectKeyword(QStringLiteral("Zoom"));
                map.preserveScale = false;
            }
        } else if (t.AcceptKeyword(QStringLiteral("Display"))) {
            if (t.AcceptKeyword(QStringLiteral("Scale")))
                map.display = GisMapDisplay::Scale;
            else if (t.AcceptKeyword(QStringLiteral("Zoom")))
                map.display = GisMapDisplay::Zoom;
            else {
                t.ExpectKeyword(QStringLiteral("Position"));
                map.display = GisMapDisplay::Position;
            }
        } else if (t.IsKeyword(QStringLiteral("CoordSys"))) {
            windows.SetCoordSys(map, TakeCoordSysClause(session, t));
        } else if (t.AcceptKeyword(QStringLiteral("Distance"))) {
            if (t.AcceptKeyword(QStringLiteral("Type"))) {
                // Spherical measures make no sense without an Earth system, so on such a map the
                // request leaves it Cartesian.
                if (t.AcceptKeyword(QStringLiteral("Spherical")))
                    map.cartesian = map.nonEarth;
                else {
                    t.ExpectKeyword(QStringLiteral("Cartesian"));
                    map.cartesian = true;
                }
            } else {
                // Only the unit changes here. After the loop the zoom number is converted, unless
                // a clause has changed it: 10 km becomes about 6.21 when the unit is now "mi".
                map.distanceUnit = ParseUnitsClause(t);
            }
        } else if (t.AcceptKeyword(QStringLiteral("Area"))) {
            t.ExpectKeyword(QStringLiteral("Units"));
            const QString unit = t.ExpectString(QStringLiteral("единица площади"));
            // Compared and stored in lower case, so the entries here must be lower case too.
            static const QStringList areaUnits = {
                "sq mi", "sq km", "sq in", "sq ft", "sq yd", "sq survey ft", "sq m",  "sq cm",
                "sq mm", "sq ch", "sq li", "sq rd", "acre",  "hectare",      "perch", "rood"};
            if (!areaUnits.contains(unit.toLower()))
                Refuse(QStringLiteral("Неизвестная единица измерения: \"%1\".").arg(unit));
            map.areaUnit = unit.toLower();
        } else if (t.AcceptKeyword(QStringLiteral("XY"))) {
            ParseUnitsClause(t); // a display setting; coordinates keep their units
        } else {
            t.Fail(QStringLiteral("параметр карты"));
        }
    }
    // The distance unit may have changed: keep the window's width on the ground.
    if (map.distanceUnit != target.distanceUnit && map.zoom == target.zoom)
        map.zoom = target.zoom * DistanceMetres(target) / DistanceMetres(map);
    // The single point where the statement takes effect. Before it the live window's fields and
    // layer list are unchanged; after it the hooks may look at the final state.
    target = map;
    // SetEditableLayer held back its hooks while it worked on the copy, so they run here, once,
    // and only if the index differs from the one at the start.
    if (editableBefore != target.EditableLayer())
        for (auto& hook : windows.onEditableLayerChanged)
            hook(target.id);
    windows.NotifyChanged(target.id);
}

void SetWindow(GisSession& session, GisTokenStream& t) {
    GisWindows& windows = session.Windows();
    GisWindow& target = windows.Require(ParseWindowId(session, t));
    WindowOptions o;
    std::optional<QString> title;
    bool defaultTitle = false, front = false;
    // Options are applied to a copy, as in SetMap, so that a refusal partway leaves the window
    // unchanged.
    GisWindow copy = target;
    if (t.AtEnd())
        t.Fail(QStringLiteral("параметр окна"));
    while (!t.AtEnd()) {
        if (ParseWindowOption(session, t, o)) {
        } else if (t.AcceptKeyword(QStringLiteral("Title"))) {
            // After Title, Default asks for the generated title. A bare word is the title itself,
            // while a quoted text, a call or a qualified name is evaluated as an expression.
            if (t.AcceptKeyword(QStringLiteral("Default")))
                defaultTitle = true;
            else if (t.Peek().kind == GisTokenKind::Identifier && !t.IsPunct(QStringLiteral("("), 1) &&
                     !t.IsPunct(QStringLiteral("."), 1))
                title = t.Next().text;
            else
                title = EvalNext(session, t).ToText();
        } else if (t.AcceptKeyword(QStringLiteral("Front"))) {
            front = true;
        } else if (t.AcceptKeyword(QStringLiteral("ScrollBars"))) {
            copy.scrollBars = ParseOnOff(t);
        } else if (t.AcceptKeyword(QStringLiteral("Autoscroll"))) {
            copy.autoScroll = ParseOnOff(t);
        } else if (t.AcceptKeyword(QStringLiteral("SmartPan"))) {
            copy.smartPan = ParseOnOff(t);
        } else if (t.AcceptKeyword(QStringLiteral("SysMenuClose"))) {
            copy.sysMenuClose = ParseOnOff(t);
        } else {
            t.Fail(QStringLiteral("параметр окна"));
        }
    }
    CheckSize(o);
    // Works on the copy, as Resize may refuse and may also change the zoom.
    ApplyOptions(windows, copy, o);
    // An explicit title wins if the statement holds both forms. Marking it as custom stops later
    // layer changes from replacing it.
    if (title) {
        copy.title = *title;
        copy.customTitle = true;
    } else if (defaultTitle) {
        // Must be cleared before UpdateMapTitle, which returns at once for a custom title.
        copy.customTitle = false;
        if (copy.IsMap())
            windows.UpdateMapTitle(copy);
        else
            copy.title = copy.browseTableName + QStringLiteral(" Список");
    }
    target = copy;
    // Done after the assignment, so that the front hooks see the window with its new settings.
    if (front)
        windows.BringToFront(target.id);
    windows.NotifyChanged(target.id);
}

void Browse(GisSession& session, GisTokenStream& t) {
    QString columns;
    if (t.AcceptPunct(QStringLiteral("*"))) {
        columns = QStringLiteral("*");
    } else {
        // The expressions are parsed only to find the end of the list. Their source text is kept
        // as the window's columns, and nothing is evaluated here.
        const int start = t.Peek().pos;
        do
            GisParseExpression(t);
        while (t.AcceptPunct(QStringLiteral(",")));
        columns = t.Source().mid(start, t.Peek().pos - start).trimmed();
    }
    t.ExpectKeyword(QStringLiteral("From"));
    QString name = GisParseTableName(session, t);
    GisTable* table = session.RequireTable(name);
    // For the selection the window is named after the query and not after the table behind it;
    // otherwise the table's own spelling replaces what was typed.
    if (table == session.Selection())
        name = session.SelectionQueryName();
    else
        name = table->name;
    WindowOptions o;
    while (!t.AtEnd()) {
        if (ParseWindowOption(session, t, o))
            continue;
        if (t.AcceptKeyword(QStringLiteral("Row")) || t.AcceptKeyword(QStringLiteral("Column"))) {
            // The starting row and column are read, so a wrong value is still refused, but the
            // number is not used.
            ParseNumber(session, t, QStringLiteral("номер"));
            continue;
        }
        t.Fail(QStringLiteral("конец команды"));
    }
    CheckSize(o);
    GisWindows& windows = session.Windows();
    // Opened only after all options have been read and checked.
    GisWindow& w = windows.OpenBrowser(table, name, columns);
    ApplyOptions(windows, w, o);
    windows.NotifyChanged(w.id);
}

void SaveWindow(GisSession& session, GisTokenStream& t) {
    GisWindows& windows = session.Windows();
    // Only maps can be saved, and the window is read without being changed.
    const GisWindow& w = windows.RequireMap(ParseWindowId(session, t));
    t.ExpectKeyword(QStringLiteral("As"));
    // A lone string literal is the path itself; anything longer, such as a folder joined to a file
    // name with "+", is evaluated.
    const QString path = t.Peek().kind == GisTokenKind::String && !ContinuesExpression(t, 1)
                             ? t.Next().text
                             : EvalNext(session, t).ToText();
    QString type = QStringLiteral("BMP");
    // The window's own size holds unless the statement overrides it; the overrides affect the
    // image and not the window.
    double width = w.width, height = w.height;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("Type"))) {
            type = t.ExpectString(QStringLiteral("тип файла")).toUpper();
        } else if (t.AcceptKeyword(QStringLiteral("Width"))) {
            width = ParsePaperUnits(t, ParseNumber(session, t, QStringLiteral("ширина")));
        } else if (t.AcceptKeyword(QStringLiteral("Height"))) {
            height = ParsePaperUnits(t, ParseNumber(session, t, QStringLiteral("высота")));
        } else if (t.AcceptKeyword(QStringLiteral("Resolution"))) {
            // Read so that the clause is accepted; the image size below does not depend on it.
            ParseNumber(session, t, QStringLiteral("разрешение"));
        } else {
            t.Fail(QStringLiteral("конец команды"));
        }
    }
    static const QStringList types = {"BMP", "WMF", "EMF", "JPEG", "JPG", "PNG", "TIFF", "GIF", "PSD", "SVG"};
    if (!types.contains(type))
        Refuse(QStringLiteral("Неизвестный формат файла: \"%1\".").arg(type));
    if (!(width > 0) || !(height > 0) || width > 1000 || height > 1000)
        Refuse(QStringLiteral("Недопустимый размер окна."));
    if (path.trimmed().isEmpty())
        Refuse(QStringLiteral("Не удается создать файл \"%1\".").arg(path));
    // The window's content at screen resolution, the map's centre and zoom kept; vector types
    // get the same PNG bytes.
    const int px = std::clamp(int(std::lround(width * 96)), 1, 4000);
    // Inches become pixels at 96 to the inch, within 1 and 4000: 6 inches give 576, while 1000
    // inches would give 96000 and are cut to 4000. The sides are limited one by one, so a very
    // long image loses its proportions.
    const int py = std::clamp(int(std::lround(height * 96)), 1, 4000);
    QImage image(px, py, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own because it must have finished with the image
        // before the image is encoded.
        QPainter painter(&image);
        GisMapPaintOptions options;
        // The saved picture shows the map without the highlight of selected objects.
        options.showSelection = false;
        GisPaintMap(painter, QSizeF(px, py), session, w, options);
    }
    // Encoded in memory first: a failure in encoding is then found before any file is opened, and
    // the exact byte count is known for the check on writing.
    QByteArray png;
    QBuffer buffer(&png);
    if (!image.save(&buffer, "PNG"))
        Refuse(QStringLiteral("Не удается создать файл \"%1\".").arg(path));
    // Unbuffered, so that a short write (a full disk) fails here and not unseen inside commit.
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place of the target only on commit, so a
    // failure at any of the three steps leaves an existing file as it was.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(png) != png.size() ||
        !file.commit())
        Refuse(QStringLiteral("Не удается создать файл \"%1\": %2").arg(path, file.errorString()));
}

void CloseWindow(GisSession& session, GisTokenStream& t) {
    const int id = ParseWindowId(session, t);
    t.AcceptKeyword(QStringLiteral("Interactive"));
    // Anything after the optional word is refused before the window is closed.
    t.ExpectEnd();
    session.Windows().Close(id);
}

// Stores a copy of the map's clause in the session, so a later change of the map's system does not
// follow along.
void SetCoordSysWindow(GisSession& session, GisTokenStream& t) {
    const GisWindow& map = session.Windows().RequireMap(ParseWindowId(session, t));
    // The session's own coordinate system for coordinates it reads and writes.
    session.switches.insert(QStringLiteral("coordsys"), map.coordSys);
}

// --- Functions -------------------------------------------------------------------------------

void CheckArgs(const QString& name, const QVector<GisExprPtr>& args, int count) {
    // Runs before the arguments are indexed, so the functions below can use args[0] and onward
    // without further checks.
    if (args.size() != count)
        Refuse(QStringLiteral("Неверное число аргументов функции %1.").arg(name));
}

// Accepts a number or a string holding one. Values beyond the range of int are refused here, which
// is what allows EvalIntArg to convert without overflow.
double EvalNumberArg(const QString& name, const GisExpr& arg, GisEvalContext& context) {
    const GisValue v = GisEvaluate(arg, context);
    double d = 0;
    if (v.IsNumeric())
        d = v.ToFloat();
    else if (v.kind != GisValueKind::String || !NumericText(v.s, d))
        Refuse(QStringLiteral("Несоответствие типов в аргументе функции %1.").arg(name));
    if (!std::isfinite(d) || std::abs(d) > std::numeric_limits<int>::max())
        Refuse(QStringLiteral("Недопустимое значение аргумента функции %1.").arg(name));
    return d;
}

int EvalIntArg(const QString& name, const GisExpr& arg, GisEvalContext& context) {
    // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3 and -2.5 becomes
    // -3.
    return int(std::lround(EvalNumberArg(name, arg, context)));
}

// Marked as not returning, so the default branch of a switch can end with it and needs no return
// value.
[[noreturn]] void BadCode(const QString& name, int code) {
    Refuse(QStringLiteral("Функция %1: недопустимый код %2.").arg(name).arg(code));
}

GisValue WindowInfo(GisSession& session, GisEvalContext& context, const QVector<GisExprPtr>& args) {
    const QString fn = QStringLiteral("WindowInfo");
    CheckArgs(fn, args, 2);
    GisWindows& windows = session.Windows();
    // The window is evaluated and looked up before the code, so a wrong window is reported first
    // when both are wrong.
    const GisWindow& w = windows.Require(EvalIntArg(fn, *args[0], context));
    const int code = EvalIntArg(fn, *args[1], context);
    // The numbers are the codes scripts pass in, so they must not be renumbered; a code without a
    // case ends in BadCode.
    switch (code) {
    case 1:
        return GisValue::String(w.title);
    case 3:
        return GisValue::Integer(int(w.type));
    case 4:
        return GisValue::Float(w.width);
    case 5:
        return GisValue::Float(w.height);
    case 6:
        return GisValue::Float(w.x);
    case 7:
        return GisValue::Float(w.y);
    case 8:
        return GisValue::Logical(false);
    case 9:
        return GisValue::Integer(int(w.state));
    case 10:
        // The layer read here is the cosmetic one, so for a map the answer is the name of its
        // cosmetic table.
        return GisValue::String(w.IsMap() ? w.layers[0].table->name : w.browseTableName);
    case 11:
        return GisValue::Logical(true);
    case 12:
        return GisValue::Integer(w.handle);
    case 13:
        return GisValue::Integer(w.id);
    case 14:
    case 15:
        // Codes 14 and 15 give the same text. For a map without layers CloneStatement refuses, and
        // so does the function.
        return GisValue::String(windows.CloneStatement(w));
    case 16:
        return GisValue::Logical(w.sysMenuClose);
    case 17:
        return GisValue::Logical(w.autoScroll);
    case 18:
        return GisValue::Logical(w.smartPan);
    default:
        BadCode(fn, code);
    }
}

GisValue MapperInfo(GisSession& session, GisEvalContext& context, const QVector<GisExprPtr>& args) {
    const QString fn = QStringLiteral("MapperInfo");
    CheckArgs(fn, args, 2);
    GisWindows& windows = session.Windows();
    const GisWindow& w = windows.RequireMap(EvalIntArg(fn, *args[0], context));
    const int code = EvalIntArg(fn, *args[1], context);
    double minX, minY, maxX, maxY;
    // Worked out for every code, although only codes 5 to 8 use it.
    windows.Bounds(w, minX, minY, maxX, maxY);
    switch (code) {
    case 1:
        return GisValue::Float(w.zoom);
    case 2:
        return GisValue::Float(w.Scale());
    case 3:
        return GisValue::Float(w.centerX);
    case 4:
        return GisValue::Float(w.centerY);
    case 5:
        return GisValue::Float(minX);
    case 6:
        return GisValue::Float(minY);
    case 7:
        return GisValue::Float(maxX);
    case 8:
        return GisValue::Float(maxY);
    case 9:
    case 28:
        // The cosmetic layer is not counted, so the answer is also the highest layer number that
        // LayerInfo accepts.
        return GisValue::Integer(w.LayerCount());
    case 10:
        // Gives -1 when nothing is editable and 0 for the cosmetic layer, so a script must not
        // take 0 for "none".
        return GisValue::Integer(w.EditableLayer());
    case 11:
        return GisValue::String(w.xyUnit);
    case 12:
        return GisValue::String(w.distanceUnit);
    case 13:
        return GisValue::String(w.areaUnit);
    case 14:
        return GisValue::Logical(w.scrollBars);
    case 15:
        return GisValue::Integer(int(w.display));
    case 16:
        return GisValue::Integer(0);
    case 17: {
        // Removes the Bounds part, that is the word and its two parenthesised pairs: "CoordSys
        // Earth Bounds (-180, -90) (180, 90)" becomes "CoordSys Earth". Code 22 returns the clause
        // whole.
        QString clause = w.coordSys;
        clause.remove(QRegularExpression(QStringLiteral("\\s+Bounds\\s*\\([^)]*\\)\\s*\\([^)]*\\)"),
                                         QRegularExpression::CaseInsensitiveOption));
        return GisValue::String(clause.trimmed());
    }
    case 19:
        return GisValue::Integer(0);
    case 20:
        return GisValue::Integer(w.cartesian ? 1 : 0);
    case 21:
        return GisValue::Integer(0);
    case 22:
        return GisValue::String(w.coordSys);
    case 23:
        return GisValue::Integer(int(w.clipType));
    case 24:
        return GisValue::Object(w.clipObject);
    default:
        BadCode(fn, code);
    }
}

GisValue LayerInfo(GisSession& session, GisEvalContext& context, const QVector<GisExprPtr>& args) {
    const QString fn = QStringLiteral("LayerInfo");
    CheckArgs(fn, args, 3);
    GisWindows& windows = session.Windows();
    const GisWindow& w = windows.RequireMap(EvalIntArg(fn, *args[0], context));
    LayerRef ref;
    const GisExpr& layerArg = *args[1];
    // An unqualified name parses as a column, but here it means a table and is not evaluated,
    // which matches how ParseLayerRef treats a bare word in statements.
    if (layerArg.kind == GisExpr::Kind::Column && layerArg.qualifier.isEmpty()) {
        ref.name = layerArg.name; // a bare table name
    } else {
        const GisValue v = GisEvaluate(layerArg, context);
        if (v.kind == GisValueKind::String)
            ref.name = v.s;
        else {
            const double d = v.ToFloat();
            if (!v.IsNumeric() || d != std::floor(d) || d < 0 || d > 1e6)
                Refuse(QStringLiteral("Неверный номер слоя: %1.").arg(v.ToText()));
            // Goes through the same check in ResolveLayer as statements do, so a number beyond the
            // last layer is refused there.
            ref.index = int(d);
        }
    }
    const int index = ResolveLayer(session, w, ref);
    const GisMapLayer& l = w.layers[index];
    const int code = EvalIntArg(fn, *args[2], context);
    // Zoom limits are stored in metres and handed out in the map's distance units: 10000 is
    // reported as 10 on a map in kilometres.
    const double distance = DistanceMetres(w);
    switch (code) {
    case 1:
        return GisValue::String(l.table->name);
    case 2:
        return GisValue::Logical(l.editable);
    case 3:
        return GisValue::Logical(l.selectable);
    case 4:
        return GisValue::Logical(l.zoomLayered);
    case 5:
        return GisValue::Float(l.zoomMin / distance);
    case 6:
        return GisValue::Float(l.zoomMax / distance);
    case 7:
        return GisValue::Logical(index == 0);
    case 8:
        return GisValue::String(l.table->Base()->filePath);
    case 9:
        return GisValue::Integer(int(l.display));
    case 10:
        return GisValue::String(PenClause(l.globalLine));
    case 11:
        return GisValue::String(PenClause(l.globalPen));
    case 12:
        return GisValue::String(BrushClause(l.globalBrush));
    case 13:
        return GisValue::String(SymbolClause(l.globalSymbol));
    case 14:
        return GisValue::String(FontClause(l.globalFont));
    case 15: {
        // Without a label expression the name of the table's first column is reported, or an empty
        // text if the table has no columns.
        if (!l.labelWith.isEmpty())
            return GisValue::String(l.labelWith);
        const auto& columns = l.table->Columns();
        return GisValue::String(columns.isEmpty() ? QString() : columns.front().name);
    }
    case 16:
        return GisValue::Integer(0);
    case 17:
        return GisValue::Logical(false);
    case 18:
        return GisValue::String(FontClause(l.labelFont));
    case 19:
        return GisValue::Logical(false);
    case 20:
        return GisValue::Integer(0);
    case 21:
    case 22:
    case 23:
        return GisValue::Logical(false);
    case 24:
        return GisValue::Integer(index == 0 ? 1 : 0);
    case 25:
        return GisValue::Integer(l.labelVisible ? 3 : 1);
    case 28:
        return GisValue::Logical(l.labelAuto);
    case 29:
        return GisValue::Logical(l.labelOverlap);
    case 30:
        return GisValue::Logical(l.labelDuplicates);
    case 31:
        return GisValue::Integer(l.labelOffset);
    default:
        BadCode(fn, code);
    }
}

} // namespace

void GisRegisterWindowCommands(GisSession& session) {
    // Names of several words are registered whole, and the handler receives the stream for what
    // comes after them, as its first parsing step shows.
    session.RegisterStatement(QStringLiteral("Map From"), MapFrom);
    session.RegisterStatement(QStringLiteral("Add Map"), AddMap);
    session.RegisterStatement(QStringLiteral("Remove Map"), RemoveMap);
    session.RegisterStatement(QStringLiteral("Set Map"), SetMap);
    session.RegisterStatement(QStringLiteral("Set Window"), SetWindow);
    session.RegisterStatement(QStringLiteral("Set CoordSys Window"), SetCoordSysWindow);
    session.RegisterStatement(QStringLiteral("Save Window"), SaveWindow);
    session.RegisterStatement(QStringLiteral("Close Window"), CloseWindow);
    session.RegisterStatement(QStringLiteral("Browse"), Browse);

    // The callbacks keep this pointer and fetch the windows through it when they run. They are
    // stored in the session itself, so they must not be copied to anything that outlives it.
    GisSession* s = &session;
    // Removes the table's layers and browsers; without this call windows would keep pointers to a
    // closed table.
    s->onTableClosing.push_back([s](GisTable* table) { s->Windows().TableClosing(table); });
    // The tables of an earlier selection may have gone, and this lets the windows drop their
    // pointers to them.
    s->onSelectionChanged.push_back([s]() { s->Windows().SelectionChanged(); });

    session.RegisterFunction(QStringLiteral("FrontWindow"),
                             [s](GisEvalContext&, const QVector<GisExprPtr>& args) {
                                 CheckArgs(QStringLiteral("FrontWindow"), args, 0);
                                 return GisValue::Integer(s->Windows().FrontWindow());
                             });
    session.RegisterFunction(QStringLiteral("NumWindows"),
                             [s](GisEvalContext&, const QVector<GisExprPtr>& args) {
                                 CheckArgs(QStringLiteral("NumWindows"), args, 0);
                                 return GisValue::Integer(s->Windows().Count());
                             });
    session.RegisterFunction(QStringLiteral("NumAllWindows"),
                             [s](GisEvalContext&, const QVector<GisExprPtr>& args) {
                                 CheckArgs(QStringLiteral("NumAllWindows"), args, 0);
                                 // Gives the same count as NumWindows, as there is one window
                                 // list.
                                 return GisValue::Integer(s->Windows().Count());
                             });
    session.RegisterFunction(
        QStringLiteral("WindowID"), [s](GisEvalContext& context, const QVector<GisExprPtr>& args) {
            const QString fn = QStringLiteral("WindowID");
            CheckArgs(fn, args, 1);
            const int n = EvalIntArg(fn, *args[0], context);
            GisWindows& windows = s->Windows();
            if (n == 0) {
                // For 0 the window created last is meant, and if that one has been closed, the
                // front window.
                const int id = windows.LastCreated() ? windows.LastCreated() : windows.FrontWindow();
                if (!id)
                    Refuse(QStringLiteral("Нет открытых окон."));
                return GisValue::Integer(id);
            }
            if (n < 0 || n > windows.Count())
                Refuse(QStringLiteral("Неверный номер окна: %1.").arg(n));
            // Positions count from 1 in order of creation, since Create appends and Close keeps
            // the order of the rest. With windows 1, 2 and 4 open, WindowID(3) gives 4.
            return GisValue::Integer(windows.All().at(n - 1)->id);
        });
    session.RegisterFunction(QStringLiteral("WindowInfo"),
                             [s](GisEvalContext& context, const QVector<GisExprPtr>& args) {
                                 return WindowInfo(*s, context, args);
                             });
    session.RegisterFunction(QStringLiteral("MapperInfo"),
                             [s](GisEvalContext& context, const QVector<GisExprPtr>& args) {
                                 return MapperInfo(*s, context, args);
                             });
    session.RegisterFunction(QStringLiteral("LayerInfo"),
                             [s](GisEvalContext& context, const QVector<GisExprPtr>& args) {
                                 return LayerInfo(*s, context, args);
                             });
}
