// Built-in functions of the expression language: table, column, object and selection information,
// text and number functions, current styles and measures.

#include "GisGeos.h"
#include "GisSession.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace {

// Today by the local clock. A statement that archives rows asks for it once a row, and working it
// out reads the time zone afresh: it is worked out again when the clock's second has changed, and
// kept only when the second did not change while it was.
QDate Today() {
    thread_local std::time_t second = -1;
    thread_local QDate day;
    const std::time_t before = std::time(nullptr);
    if (before == second)
        return day;
    const QDate today = QDate::currentDate();
    if (std::time(nullptr) == before) {
        second = before;
        day = today;
    }
    return today;
}

using Args = QVector<GisExprPtr>;

[[noreturn]] void TypeMismatch() {
    throw EGisRefused(QStringLiteral("Несоответствие типов в выражении."));
}

[[noreturn]] void BadArgument(const char* function, int argument) {
    throw EGisRefused(QStringLiteral("Недопустимое значение аргумента %1 функции %2.")
                          .arg(argument)
                          .arg(QLatin1String(function)));
}

void ExpectCount(const char* function, const Args& args, int count) {
    if (args.size() != count)
        throw EGisRefused(
            QStringLiteral("Неверное число аргументов функции %1.").arg(QLatin1String(function)));
}

GisValue Arg(GisEvalContext& c, const Args& args, int k) {
    return GisEvaluate(*args.at(k), c);
}

double Number(GisEvalContext& c, const Args& args, int k) {
    const GisValue v = Arg(c, args, k);
    if (v.IsNumeric())
        return v.kind == GisValueKind::Integer ? double(v.i) : v.f;
    // Text converts to a number as everywhere in the language.
    if (v.kind == GisValueKind::String || v.kind == GisValueKind::Null)
        return v.ToFloat();
    TypeMismatch();
}

// An integer argument such as an attribute code: a number rounded to the nearest integer.
qint64 Integer(GisEvalContext& c, const Args& args, int k) {
    const double v = Number(c, args, k);
    if (!(std::fabs(v) < 9e15))
        TypeMismatch();
    return qint64(std::llround(v));
}

QString Text(GisEvalContext& c, const Args& args, int k) {
    const GisValue v = Arg(c, args, k);
    if (v.kind == GisValueKind::Object)
        TypeMismatch();
    return v.kind == GisValueKind::String ? v.s : v.ToText();
}

// An object argument; a row without an object is refused.
GisValue ObjectArg(GisEvalContext& c, const Args& args, int k) {
    GisValue v = Arg(c, args, k);
    if (v.kind != GisValueKind::Object && v.kind != GisValueKind::Null)
        TypeMismatch();
    if (!v.obj)
        throw EGisRefused(QStringLiteral("Объект не задан."));
    return v;
}

GisValue Logical(bool b) {
    return GisValue::Logical(b);
}

// Position of a table among the tables the user sees; 0 for one that is not listed.
int TableNumber(const GisSession& s, const GisTable* t) {
    int n = 0;
    for (const auto& each : s.Tables()) {
        if (each->hiddenFromList)
            continue;
        ++n;
        if (each.get() == t)
            return n;
    }
    return 0;
}

// Bounds of the objects of the rows that are there; all zero when there is none.
void TableBounds(const GisTable& t, GisXY& min, GisXY& max) {
    bool any = false;
    min = max = GisXY();
    for (int pos = 1; pos <= t.RowCount(); ++pos) {
        if (t.IsDeleted(pos))
            continue;
        const GisObjectPtr o = t.Object(pos);
        if (!o)
            continue;
        GisXY a, b;
        o->Bounds(a, b);
        if (!any) {
            min = a;
            max = b;
            any = true;
            continue;
        }
        min.x = std::min(min.x, a.x);
        min.y = std::min(min.y, a.y);
        max.x = std::max(max.x, b.x);
        max.y = std::max(max.y, b.y);
    }
}

GisValue TableInfo(GisEvalContext& c, const Args& args) {
    ExpectCount("TableInfo", args, 2);
    GisTable* t = GisTableArgument(*args.at(0), c);
    const qint64 code = Integer(c, args, 1);
    GisSession& s = *c.session;
    switch (code) {
    case 1:
        // The selection answers with the name of its query table, as the GIS lists it.
        if (t == s.Selection() && !s.SelectionQueryName().isEmpty())
            return GisValue::String(s.SelectionQueryName());
        return GisValue::String(t->name);
    case 2:
        return GisValue::Integer(TableNumber(s, t));
    case 3:
        return GisValue::Integer(t->isQuery || t->IsView() ? 2 : 1);
    case 4:
        return GisValue::Integer(t->Columns().size());
    case 5:
        return Logical(t->IsMappable());
    case 6:
        return Logical(t->readOnly);
    case 7:
        return Logical(t->temporary || t->isQuery || t->IsView());
    case 8:
        return GisValue::Integer(t->RowCount());
    case 9:
        return Logical(t->Base()->IsEdited());
    case 13:
        return Logical(t->userMap);
    case 14:
        return Logical(t->userBrowse);
    case 15:
        return Logical(t->userClose);
    case 16:
        return Logical(t->userEditable);
    case 17:
        return Logical(t->userRemoveMap);
    case 18:
        return Logical(t->userDisplayMap);
    case 19:
        return GisValue::String(t->filePath);
    case 20:
    case 21:
    case 22:
    case 23: {
        GisXY min, max;
        TableBounds(*t, min, max);
        const double v[] = {min.x, min.y, max.x, max.y};
        return GisValue::Float(v[code - 20]);
    }
    case 24:
        return Logical(t->seamless);
    case 29:
        return GisValue::String(t->Base()->coordSys);
    case 38: // the charset its file is written in ("WindowsCyrillic")
        return GisValue::String(t->Base()->charset);
    default:
        BadArgument("TableInfo", 2);
    }
}

GisValue ColumnInfo(GisEvalContext& c, const Args& args) {
    ExpectCount("ColumnInfo", args, 3);
    GisTable* t = GisTableArgument(*args.at(0), c);
    // The column: "COLn" or a name, quoted or bare.
    const GisExpr& columnArg = *args.at(1);
    QString column;
    if (columnArg.kind == GisExpr::Kind::Column && columnArg.qualifier.isEmpty())
        column = columnArg.name;
    else
        column = Text(c, args, 1);
    const int index = t->ColumnIndex(column);
    if (index < 0)
        throw EGisRefused(QStringLiteral("Колонка %1 не найдена в таблице %2.").arg(column, t->name));
    const GisColumn& col = t->Columns().at(index);
    switch (Integer(c, args, 2)) {
    case 1:
        return GisValue::String(col.name);
    case 2:
        return GisValue::Integer(index + 1);
    case 3:
        return GisValue::Integer(int(col.type));
    case 4:
        return GisValue::Integer(col.width);
    case 5:
        return GisValue::Integer(col.decimals);
    default:
        BadArgument("ColumnInfo", 3);
    }
}

GisValue ObjectInfo(GisEvalContext& c, const Args& args) {
    ExpectCount("ObjectInfo", args, 2);
    const GisValue v = ObjectArg(c, args, 0);
    const GisObject& o = *v.obj;
    const qint64 code = Integer(c, args, 1);
    const bool multiPart = o.type == GisObjectType::Region || o.type == GisObjectType::Polyline;
    switch (code) {
    case 1:
        return GisValue::Integer(int(o.type));
    case 2:
        return GisValue::String(o.StyleClause2());
    case 3:
        // A text object answers its string here, the others their brush.
        if (o.type == GisObjectType::Text)
            return GisValue::String(o.text);
        return GisValue::String(o.StyleClause3());
    case 20:
        if (!multiPart && o.type != GisObjectType::MultiPoint)
            BadArgument("ObjectInfo", 2);
        return GisValue::Integer(o.NodeCount());
    case 21:
        if (!multiPart)
            BadArgument("ObjectInfo", 2);
        return GisValue::Integer(o.parts.size());
    default:
        if (multiPart && code > 21 && code - 21 <= o.parts.size())
            return GisValue::Integer(o.parts.at(int(code - 22)).size());
        BadArgument("ObjectInfo", 2);
    }
}

GisValue SelectionInfo(GisEvalContext& c, const Args& args) {
    ExpectCount("SelectionInfo", args, 1);
    const qint64 code = Integer(c, args, 0);
    const GisTable* sel = c.session->Selection();
    switch (code) {
    case 1:
        return GisValue::String(sel ? sel->Base()->name : QString());
    case 2:
        return GisValue::String(sel ? c.session->SelectionQueryName() : QString());
    case 3:
        return GisValue::Integer(sel ? sel->RowCount() : 0);
    default:
        BadArgument("SelectionInfo", 1);
    }
}

// Text functions.

GisValue InStr(GisEvalContext& c, const Args& args) {
    ExpectCount("InStr", args, 3);
    const qint64 start = Integer(c, args, 0);
    if (start < 1)
        BadArgument("InStr", 1);
    const QString text = Text(c, args, 1);
    const QString pattern = Text(c, args, 2);
    if (pattern.isEmpty() || start > text.size())
        return GisValue::Integer(0);
    return GisValue::Integer(text.indexOf(pattern, int(start - 1), Qt::CaseSensitive) + 1);
}

GisValue Str(GisEvalContext& c, const Args& args) {
    ExpectCount("Str$", args, 1);
    const GisValue v = Arg(c, args, 0);
    if (v.kind == GisValueKind::Date)
        return GisValue::String(v.d.isValid() ? v.d.toString(QStringLiteral("dd.MM.yyyy")) : QString());
    return GisValue::String(v.ToText());
}

// The leading number of a text ("12,5" gives 12), 0 when it does not start with one.
double LeadingNumber(const QString& text) {
    const QString t = text.trimmed();
    int i = 0;
    const int n = int(t.size());
    if (i < n && (t.at(i) == QLatin1Char('-') || t.at(i) == QLatin1Char('+')))
        ++i;
    const int digitsStart = i;
    while (i < n && t.at(i).isDigit())
        ++i;
    int digits = i - digitsStart;
    if (i < n && t.at(i) == QLatin1Char('.')) {
        ++i;
        const int fractionStart = i;
        while (i < n && t.at(i).isDigit())
            ++i;
        digits += i - fractionStart;
    }
    if (digits == 0)
        return 0;
    if (i < n && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        int k = i + 1;
        if (k < n && (t.at(k) == QLatin1Char('-') || t.at(k) == QLatin1Char('+')))
            ++k;
        if (k < n && t.at(k).isDigit()) {
            while (k < n && t.at(k).isDigit())
                ++k;
            i = k;
        }
    }
    const double v = t.left(i).toDouble();
    return std::isfinite(v) ? v : 0;
}

GisValue Val(GisEvalContext& c, const Args& args) {
    ExpectCount("Val", args, 1);
    return GisValue::Float(LeadingNumber(Text(c, args, 0)));
}

int Count(GisEvalContext& c, const Args& args, int k, const char* function) {
    const qint64 n = Integer(c, args, k);
    if (n < 0)
        BadArgument(function, k + 1);
    return int(std::min<qint64>(n, std::numeric_limits<int>::max()));
}

GisValue Mid(GisEvalContext& c, const Args& args) {
    ExpectCount("Mid$", args, 3);
    const QString s = Text(c, args, 0);
    const qint64 start = Integer(c, args, 1);
    const int n = Count(c, args, 2, "Mid$");
    if (start < 1)
        BadArgument("Mid$", 2);
    if (start > s.size())
        return GisValue::String(QString());
    return GisValue::String(s.mid(int(start - 1), n));
}

QString TrimLeft(const QString& s) {
    int i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}

QString TrimRight(const QString& s) {
    int n = int(s.size());
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// Chr$ takes a code of the Windows Cyrillic code page, as the GIS's own texts are.
QString CharOfCode(int code) {
    if (code < 128)
        return code == 0 ? QString() : QString(QChar(code));
    if (code >= 0xC0)
        return QString(QChar(0x0410 + code - 0xC0));
    if (code == 0xA8)
        return QString(QChar(0x0401));
    if (code == 0xB8)
        return QString(QChar(0x0451));
    if (code == 0xB9)
        return QString(QChar(0x2116));
    return QString(QChar(code));
}

// Format$ for number masks: "#" an optional digit, "0" a forced digit, "," grouping in the integer
// part, "." the decimal point (always written), "%" a percentage; other characters around the
// placeholders are kept. At most 15 significant digits are written.
QString FormatNumber(double v, const QString& mask) {
    int first = -1, last = -1;
    for (int i = 0; i < mask.size(); ++i) {
        const QChar ch = mask.at(i);
        if (ch == QLatin1Char('#') || ch == QLatin1Char('0') || ch == QLatin1Char('.') ||
            ch == QLatin1Char(',')) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return mask;
    const QString prefix = mask.left(first), suffix = mask.mid(last + 1);
    const QString body = mask.mid(first, last - first + 1);
    if (prefix.contains(QLatin1Char('%')) || suffix.contains(QLatin1Char('%')))
        v *= 100;
    const int dot = int(body.indexOf(QLatin1Char('.')));
    const QString intMask = dot < 0 ? body : body.left(dot);
    const QString decMask = dot < 0 ? QString() : body.mid(dot + 1);
    const int minInt = int(intMask.count(QLatin1Char('0')));
    const int minDec = int(decMask.count(QLatin1Char('0')));
    const int maxDec = minDec + int(decMask.count(QLatin1Char('#')));

    const double av = std::fabs(v);
    int decimals = maxDec;
    if (av > 0)
        decimals = std::clamp(14 - int(std::floor(std::log10(av))), 0, maxDec);
    double rounded = av;
    const double scale = std::pow(10.0, decimals);
    if (av * scale < 1e15)
        rounded = std::round(av * scale) / scale; // halves away from zero
    QString digits = QString::number(rounded, 'f', decimals);
    QString intPart = digits, decPart;
    if (const int p = int(digits.indexOf(QLatin1Char('.'))); p >= 0) {
        intPart = digits.left(p);
        decPart = digits.mid(p + 1);
    }
    while (decPart.size() > minDec && decPart.endsWith(QLatin1Char('0')))
        decPart.chop(1);
    if (intPart == QLatin1String("0") && minInt == 0)
        intPart.clear();
    while (intPart.size() < minInt)
        intPart.prepend(QLatin1Char('0'));
    if (intMask.contains(QLatin1Char(',')))
        for (int i = int(intPart.size()) - 3; i > 0; i -= 3)
            intPart.insert(i, QLatin1Char(','));
    QString out = intPart;
    if (dot >= 0)
        out += QLatin1Char('.') + decPart;
    const bool nonZero =
        std::any_of(out.begin(), out.end(), [](QChar ch) { return ch.isDigit() && ch != QLatin1Char('0'); });
    if (v < 0 && nonZero)
        out.prepend(QLatin1Char('-'));
    return prefix + out + suffix;
}

GisValue Format(GisEvalContext& c, const Args& args) {
    ExpectCount("Format$", args, 2);
    const double v = Number(c, args, 0);
    return GisValue::String(FormatNumber(v, Text(c, args, 1)));
}

// Measures.

enum class Method { Cartesian, Spherical, ByCoordSys };

GisSession::FunctionHandler MeasureFunction(const char* name, GisMeasureKind what, Method how) {
    return [name, what, how](GisEvalContext& c, const Args& args) {
        ExpectCount(name, args, 2);
        const GisValue v = ObjectArg(c, args, 0);
        const QString unit = Text(c, args, 1);
        // An object of no known table counts as NonEarth in metres.
        static const QString metres = QStringLiteral("CoordSys NonEarth Units \"m\"");
        const QString& clause = v.coordSys.trimmed().isEmpty() ? metres : v.coordSys;
        // Area, ObjectLen and Perimeter measure on the sphere unless the data is NonEarth.
        const bool spherical = how == Method::ByCoordSys
                                   ? !clause.contains(QLatin1String("NonEarth"), Qt::CaseInsensitive)
                                   : how == Method::Spherical;
        return GisValue::Float(GisMeasure(*v.obj, clause, what, spherical, unit));
    };
}

} // namespace

void GisRegisterFunctions(GisSession& session) {
    session.RegisterFunction(QStringLiteral("TableInfo"), TableInfo);
    session.RegisterFunction(QStringLiteral("ColumnInfo"), ColumnInfo);
    session.RegisterFunction(QStringLiteral("ObjectInfo"), ObjectInfo);
    session.RegisterFunction(QStringLiteral("SelectionInfo"), SelectionInfo);
    session.RegisterFunction(QStringLiteral("NumTables"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("NumTables", args, 0);
        qint64 n = 0;
        for (const auto& t : c.session->Tables())
            n += t->hiddenFromList ? 0 : 1;
        return GisValue::Integer(n);
    });
    session.RegisterFunction(QStringLiteral("EOT"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("EOT", args, 1);
        const GisTable* t = GisTableArgument(*args.at(0), c);
        return GisValue::Logical(t->eot || t->RowCount() == 0);
    });

    session.RegisterFunction(QStringLiteral("InStr"), InStr);
    session.RegisterFunction(QStringLiteral("Str$"), Str);
    session.RegisterFunction(QStringLiteral("Val"), Val);
    session.RegisterFunction(QStringLiteral("UCase$"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("UCase$", args, 1);
        return GisValue::String(Text(c, args, 0).toUpper());
    });
    session.RegisterFunction(QStringLiteral("LCase$"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("LCase$", args, 1);
        return GisValue::String(Text(c, args, 0).toLower());
    });
    session.RegisterFunction(QStringLiteral("Left$"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("Left$", args, 2);
        const QString s = Text(c, args, 0);
        return GisValue::String(s.left(Count(c, args, 1, "Left$")));
    });
    session.RegisterFunction(QStringLiteral("Right$"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("Right$", args, 2);
        const QString s = Text(c, args, 0);
        return GisValue::String(s.right(Count(c, args, 1, "Right$")));
    });
    session.RegisterFunction(QStringLiteral("Mid$"), Mid);
    session.RegisterFunction(QStringLiteral("LTrim$"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("LTrim$", args, 1);
        return GisValue::String(TrimLeft(Text(c, args, 0)));
    });
    session.RegisterFunction(QStringLiteral("RTrim$"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("RTrim$", args, 1);
        return GisValue::String(TrimRight(Text(c, args, 0)));
    });
    session.RegisterFunction(QStringLiteral("Len"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("Len", args, 1);
        return GisValue::Integer(Text(c, args, 0).size());
    });
    session.RegisterFunction(QStringLiteral("Chr$"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("Chr$", args, 1);
        const qint64 code = Integer(c, args, 0);
        if (code < 0 || code > 255)
            BadArgument("Chr$", 1);
        return GisValue::String(CharOfCode(int(code)));
    });
    session.RegisterFunction(QStringLiteral("Format$"), Format);

    session.RegisterFunction(QStringLiteral("Int"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("Int", args, 1);
        const GisValue v = Arg(c, args, 0);
        if (v.kind == GisValueKind::Integer)
            return v;
        const double f = std::floor(Number(c, args, 0));
        if (std::fabs(f) < 9e15)
            return GisValue::Integer(qint64(f));
        return GisValue::Float(f);
    });
    session.RegisterFunction(QStringLiteral("Round"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("Round", args, 2);
        const double v = Number(c, args, 0);
        const double step = Number(c, args, 1);
        if (!(step > 0))
            BadArgument("Round", 2);
        const double r = std::round(v / step) * step;
        if (!std::isfinite(r))
            BadArgument("Round", 2);
        return GisValue::Float(r);
    });
    session.RegisterFunction(QStringLiteral("Abs"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("Abs", args, 1);
        const GisValue v = Arg(c, args, 0);
        if (v.kind == GisValueKind::Integer && v.i != std::numeric_limits<qint64>::min())
            return GisValue::Integer(v.i < 0 ? -v.i : v.i);
        return GisValue::Float(std::fabs(Number(c, args, 0)));
    });
    // Object constructors: the objects they make carry no style until a row stores them.
    session.RegisterFunction(QStringLiteral("CreatePoint"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("CreatePoint", args, 2);
        auto o = std::make_shared<GisObject>();
        o->type = GisObjectType::Point;
        o->parts = {{{Number(c, args, 0), Number(c, args, 1)}}};
        return GisValue::Object(o);
    });
    session.RegisterFunction(QStringLiteral("CreateLine"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("CreateLine", args, 4);
        auto o = std::make_shared<GisObject>();
        o->type = GisObjectType::Line;
        o->parts = {{{Number(c, args, 0), Number(c, args, 1)}, {Number(c, args, 2), Number(c, args, 3)}}};
        return GisValue::Object(o);
    });
    session.RegisterFunction(QStringLiteral("CreateCircle"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("CreateCircle", args, 3);
        const double x = Number(c, args, 0), y = Number(c, args, 1), r = Number(c, args, 2);
        if (!(r > 0))
            throw EGisRefused(QStringLiteral("Недопустимое значение аргумента 3 функции CreateCircle."));
        auto o = std::make_shared<GisObject>();
        o->type = GisObjectType::Ellipse;
        o->boxMin = {x - r, y - r};
        o->boxMax = {x + r, y + r};
        return GisValue::Object(o);
    });
    session.RegisterFunction(QStringLiteral("ConvertToRegion"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("ConvertToRegion", args, 1);
        const GisValue v = Arg(c, args, 0);
        if (v.kind != GisValueKind::Object || !v.obj)
            throw EGisRefused(QStringLiteral("Несоответствие типов в выражении."));
        switch (v.obj->type) {
        case GisObjectType::Rect:
        case GisObjectType::RoundRect:
        case GisObjectType::Ellipse:
        case GisObjectType::Region:
            break;
        default:
            throw EGisRefused(QStringLiteral("Объект нельзя преобразовать в область."));
        }
        GisObject region;
        if (v.obj->type != GisObjectType::Ellipse) {
            region = GisOutlineObject(*v.obj);
        } else {
            region = *v.obj;
            region.type = GisObjectType::Region;
            // The session's conversion resolution: 100 nodes to a full ellipse.
            constexpr int kNodes = 100;
            const double cx = (v.obj->boxMin.x + v.obj->boxMax.x) / 2,
                         cy = (v.obj->boxMin.y + v.obj->boxMax.y) / 2;
            const double rx = (v.obj->boxMax.x - v.obj->boxMin.x) / 2,
                         ry = (v.obj->boxMax.y - v.obj->boxMin.y) / 2;
            QVector<GisXY> ring;
            ring.reserve(kNodes);
            for (int k = 0; k < kNodes; ++k) {
                const double a = 2 * M_PI * k / kNodes;
                ring.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
            }
            region.parts = {ring};
        }
        GisValue r = GisValue::Object(std::make_shared<GisObject>(std::move(region)));
        r.coordSys = v.coordSys;
        return r;
    });
    session.RegisterFunction(QStringLiteral("CurDate"), [](GisEvalContext&, const Args& args) {
        ExpectCount("CurDate", args, 0);
        return GisValue::Date(Today());
    });

    session.RegisterFunction(QStringLiteral("CurrentSymbol"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("CurrentSymbol", args, 0);
        return GisValue::String(SymbolClause(c.session->currentSymbol));
    });
    session.RegisterFunction(QStringLiteral("CurrentPen"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("CurrentPen", args, 0);
        return GisValue::String(PenClause(c.session->currentPen));
    });
    session.RegisterFunction(QStringLiteral("CurrentBrush"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("CurrentBrush", args, 0);
        return GisValue::String(BrushClause(c.session->currentBrush));
    });
    session.RegisterFunction(QStringLiteral("CurrentFont"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("CurrentFont", args, 0);
        return GisValue::String(FontClause(c.session->currentFont));
    });
    // The projection dialog is the session's; cancelled, or without a dialog, the clause offered
    // comes back unchanged.
    session.RegisterFunction(QStringLiteral("ChooseProjection$"), [](GisEvalContext& c, const Args& args) {
        ExpectCount("ChooseProjection$", args, 2);
        const QString clause = Text(c, args, 0);
        Number(c, args, 1);
        if (!c.session->onChooseProjection)
            return GisValue::String(clause);
        const QString chosen = c.session->onChooseProjection(clause);
        return GisValue::String(chosen.isEmpty() ? clause : chosen);
    });

    session.RegisterFunction(QStringLiteral("CartesianArea"),
                             MeasureFunction("CartesianArea", GisMeasureKind::Area, Method::Cartesian));
    session.RegisterFunction(QStringLiteral("SphericalArea"),
                             MeasureFunction("SphericalArea", GisMeasureKind::Area, Method::Spherical));
    session.RegisterFunction(QStringLiteral("Area"),
                             MeasureFunction("Area", GisMeasureKind::Area, Method::ByCoordSys));
    session.RegisterFunction(
        QStringLiteral("CartesianObjectLen"),
        MeasureFunction("CartesianObjectLen", GisMeasureKind::Length, Method::Cartesian));
    session.RegisterFunction(
        QStringLiteral("SphericalObjectLen"),
        MeasureFunction("SphericalObjectLen", GisMeasureKind::Length, Method::Spherical));
    session.RegisterFunction(QStringLiteral("ObjectLen"),
                             MeasureFunction("ObjectLen", GisMeasureKind::Length, Method::ByCoordSys));
    session.RegisterFunction(
        QStringLiteral("CartesianPerimeter"),
        MeasureFunction("CartesianPerimeter", GisMeasureKind::Perimeter, Method::Cartesian));
    session.RegisterFunction(
        QStringLiteral("SphericalPerimeter"),
        MeasureFunction("SphericalPerimeter", GisMeasureKind::Perimeter, Method::Spherical));
    session.RegisterFunction(QStringLiteral("Perimeter"),
                             MeasureFunction("Perimeter", GisMeasureKind::Perimeter, Method::ByCoordSys));
}
