#include "CoordinateText.h"

#include "Errors.h"
#include "GlobalsFormat.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// A number in form whose magnitude no double holds ("1e400", 400 digits): out of range, not
// "no number".
bool BeyondDouble(const QString& Text) {
    const QString t = Text.trimmed();
    std::string plain;
    for (const QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.' || u == ',' || u == 'e' || u == 'E'))
            return false;
        plain += u == ',' ? '.' : char(u);
    }
    if (plain.empty())
        return false;
    const char* begin = plain.data() + (plain[0] == '-' || plain[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [end, ec] = std::from_chars(begin, plain.data() + plain.size(), v);
    // Only too large gets here: what is too small to hold MyStrToFloat reads as 0.
    return end == plain.data() + plain.size() && ec == std::errc::result_out_of_range;
}

QString RangeText(double V) {
    return QString::number(V, 'f', 0);
}

} // namespace

QString ReadCoordinateText(const QString* Text, const QString& Name, double& Value, TCoordinateRange Range) {
    if (!Text)
        return QStringLiteral("%1 отсутствует.").arg(Name);
    // Made only for a refusal: a bound as wide as a double's range takes long to write out.
    const auto outside = [&] {
        return QStringLiteral("%1 = %2 вне допустимых границ (от %3 до %4).")
            .arg(Name, Text->trimmed(), RangeText(Range.Min), RangeText(Range.Max));
    };
    const bool blank = Text->trimmed().isEmpty();
    double v = 0;
    bool read = false;
    if (!blank)
        try {
            v = MyStrToFloat(*Text);
            read = std::isfinite(v);
        } catch (const EConvertError&) {
        }
    if (!read)
        return BeyondDouble(*Text) ? outside() : QStringLiteral("%1 = \"%2\" не является числом.").arg(Name, *Text);
    if (!(v >= Range.Min && v <= Range.Max))
        return outside();
    Value = v;
    return {};
}
