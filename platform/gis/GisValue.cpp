#include "GisValue.h"

#include "GisInterfaces.h"
#include "GisQuickDecimal.h"

#include <charconv>
#include <cmath>
#include <optional>

GisValue GisValue::String(QString v) {
    GisValue r;
    r.kind = GisValueKind::String;
    r.s = std::move(v);
    return r;
}

GisValue GisValue::Float(double v) {
    GisValue r;
    r.kind = GisValueKind::Float;
    r.f = v;
    return r;
}

GisValue GisValue::Integer(qint64 v) {
    GisValue r;
    r.kind = GisValueKind::Integer;
    r.i = v;
    return r;
}

GisValue GisValue::Logical(bool v) {
    GisValue r;
    r.kind = GisValueKind::Logical;
    r.b = v;
    return r;
}

GisValue GisValue::Date(QDate v) {
    GisValue r;
    r.kind = GisValueKind::Date;
    r.d = v;
    return r;
}

GisValue GisValue::Object(GisObjectPtr v) {
    GisValue r;
    r.kind = GisValueKind::Object;
    r.obj = std::move(v);
    return r;
}

double GisTextToDouble(QStringView text, bool* ok) {
    // Most texts have no spaces about them: trimmed is asked only where they have.
    const QStringView t = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace()) ? text.trimmed() : text;
    double quick = 0;
    if (GisQuickDecimal(t.utf16(), t.utf16() + t.size(), quick)) {
        if (ok)
            *ok = true;
        return quick;
    }
    char buffer[64];
    const qsizetype n = t.size();
    bool plain = n > 0 && n < qsizetype(sizeof buffer) && t.at(0) != QLatin1Char('+');
    for (qsizetype i = 0; plain && i < n; ++i) {
        const char16_t c = t.at(i).unicode();
        plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E';
        buffer[i] = char(c);
    }
    if (plain) {
        double v = 0;
        const auto [end, error] = std::from_chars(buffer, buffer + n, v, std::chars_format::general);
        if (error == std::errc() && end == buffer + n) {
            if (ok)
                *ok = true;
            return v;
        }
    }
    return t.toString().toDouble(ok);
}

namespace {
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
} // namespace

double GisRoundDecimal(double v, int decimals) {
    if (!std::isfinite(v) || decimals < 0 || decimals > 22)
        return v;
    const double scale = kPow10[decimals];
    const double a = std::fabs(v);
    // a * scale is p + error exactly; p - trunc(p) is exact, and so is its difference from a half
    // where it matters, so the sign of the sum below is the exact product's side of the half.
    const double p = a * scale;
    // From 2^53 on the double holds no digit at the last place: v is the nearest to its rounding.
    if (!(p < 0x1p53))
        return v;
    const double error = std::fma(a, scale, -p);
    const double whole = std::trunc(p);
    const double rounded = (p - whole - 0.5) + error >= 0 ? whole + 1 : whole;
    // A value that rounds to zero is zero, never a negative zero written as "-0.00".
    return rounded == 0 ? 0.0 : std::copysign(rounded / scale, v);
}

bool GisDecimalFits(double v, int width, int decimals) {
    // The whole digits the width leaves room for; the text has one at least ("0.50").
    const int room = width - (v < 0 ? 1 : 0) - (decimals > 0 ? decimals + 1 : 0);
    if (room < 1)
        return false;
    return room > 22 || std::fabs(v) < kPow10[room];
}

double GisValue::ToFloat() const {
    switch (kind) {
    case GisValueKind::Float:
        return f;
    case GisValueKind::Integer:
        return double(i);
    case GisValueKind::Logical:
        return b ? 1 : 0;
    case GisValueKind::String: {
        bool ok = false;
        const double v = GisTextToDouble(s, &ok);
        return ok && std::isfinite(v) ? v : 0;
    }
    case GisValueKind::Date:
        return d.isValid() ? d.year() * 10000 + d.month() * 100 + d.day() : 0;
    default:
        return 0;
    }
}

bool GisValue::ToLogical() const {
    switch (kind) {
    case GisValueKind::Logical:
        return b;
    case GisValueKind::String:
        return s.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
    case GisValueKind::Object:
        return obj != nullptr;
    default:
        return ToFloat() != 0;
    }
}

QString GisNumberText(double v) {
    if (!std::isfinite(v))
        return QStringLiteral("0");
    if (v == 0)
        return QStringLiteral("0");
    QString t = QString::number(v, 'g', 15);
    // QString uses "e+06"; the GIS writes "1e+06"-style only for very large values, keep it as is
    // but with an upper-case E.
    t.replace(QLatin1Char('e'), QLatin1Char('E'));
    return t;
}

QString GisValue::ToText() const {
    switch (kind) {
    case GisValueKind::Null:
        return QString();
    case GisValueKind::String:
        return s;
    case GisValueKind::Float:
        // Every digit the number holds: a caller that stores or compares the answer gets the
        // number itself (0.30000000000000004 is not 0.3).
        return std::isfinite(f) ? GisExactNumberText(f) : GisNumberText(f);
    case GisValueKind::Integer:
        return QString::number(i);
    case GisValueKind::Logical:
        return b ? QStringLiteral("T") : QStringLiteral("F");
    case GisValueKind::Date:
        return d.isValid() ? d.toString(QStringLiteral("yyyyMMdd")) : QString();
    case GisValueKind::Object:
        if (!obj)
            return QString();
        switch (obj->type) {
        case GisObjectType::Arc:
            return QStringLiteral("Arc");
        case GisObjectType::Ellipse:
            return QStringLiteral("Ellipse");
        case GisObjectType::Line:
            return QStringLiteral("Line");
        case GisObjectType::Polyline:
            return QStringLiteral("Polyline");
        case GisObjectType::Point:
            return QStringLiteral("Point");
        case GisObjectType::Frame:
            return QStringLiteral("Frame");
        case GisObjectType::Region:
            return QStringLiteral("Region");
        case GisObjectType::Rect:
            return QStringLiteral("Rectangle");
        case GisObjectType::RoundRect:
            return QStringLiteral("Rounded Rectangle");
        case GisObjectType::Text:
            return QStringLiteral("Text");
        case GisObjectType::MultiPoint:
            return QStringLiteral("MultiPoint");
        case GisObjectType::Collection:
            return QStringLiteral("Collection");
        }
    }
    return QString();
}

namespace {
// A plain decimal ("-12.50", "+1e3", ".5") as its significant digits and the power of ten of
// the last one: "-12.50" is ("125", 10^-1, negative); zero has no digits and no sign.
struct Digits {
    bool negative = false;
    QByteArray digits;
    qint64 power = 0;
    bool operator==(const Digits&) const = default;
};

std::optional<Digits> PlainDigits(QStringView t) {
    Digits r;
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        r.negative = t[i++] == u'-';
    qsizetype fraction = -1;
    bool any = false;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c >= u'0' && c <= u'9') {
            any = true;
            if (!r.digits.isEmpty() || c != u'0')
                r.digits += char(c);
            if (fraction >= 0)
                --r.power;
        } else if (c == u'.' && fraction < 0) {
            fraction = i;
        } else {
            break;
        }
    }
    if (!any)
        return std::nullopt;
    if (i < t.size()) {
        if (t[i] != u'e' && t[i] != u'E')
            return std::nullopt;
        ++i;
        bool minus = false;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
            minus = t[i++] == u'-';
        const qsizetype first = i;
        qint64 e = 0;
        for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9' && i - first < 9; ++i)
            e = e * 10 + (t[i].unicode() - u'0');
        if (i == first || i != t.size())
            return std::nullopt;
        r.power += minus ? -e : e;
    }
    while (r.digits.endsWith('0')) {
        r.digits.chop(1);
        ++r.power;
    }
    if (r.digits.isEmpty())
        return Digits{};
    return r;
}
} // namespace

bool GisReadNumberText(QStringView text, int decimals, double& v) {
    bool ok = false;
    const double d = GisTextToDouble(text, &ok);
    if (!ok || !std::isfinite(d))
        return false;
    if (decimals < 0) {
        // A Float keeps the nearest double.
        v = d;
        return true;
    }
    const std::optional<Digits> given = PlainDigits(text.trimmed());
    if (!given)
        return false;
    // The value the column keeps, as the file writes it, must be the one given.
    const double kept = GisRoundDecimal(d, decimals);
    const std::optional<Digits> stored = PlainDigits(QString::number(kept, 'f', decimals));
    if (!stored || *stored != *given)
        return false;
    v = kept;
    return true;
}

QString GisGivenText(const GisValue& v) {
    if (v.kind == GisValueKind::Float && !std::isfinite(v.f))
        return std::isnan(v.f) ? QStringLiteral("NaN") : v.f > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    return v.ToText();
}

void GisRefuseAt(const EGisRefused& refusal, const QString& where) {
    QString message = refusal.Message();
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    throw EGisRefused(message + QStringLiteral(" (") + where + QStringLiteral(")."));
}
