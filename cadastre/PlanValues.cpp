#include "PlanValues.h"

#include "GeodataCommon.h"

#include "core/CoordinateText.h"

#include <QRegularExpression>

#include <limits>

namespace {
// 13 whole digits and 2 decimals: 15 significant digits, all of which the written text keeps.
constexpr double MaxTwoDecimals = 9999999999999.99;
} // namespace

TValueRule DocumentCoordinateRule() {
    // Any finite number, as the files were always read: where a point lies is the map's question.
    const double Max = std::numeric_limits<double>::max();
    return PlaneCoordinateSpec({-Max, Max});
}

TValueRule TypedCoordinateRule() {
    const TCoordinateRange Range;
    return DecimalSpec(Range.Min, Range.Max, 2);
}

TValueRule AccuracyRule() {
    return DecimalSpec(0, MaxTwoDecimals, 2);
}

TValueRule ContourAreaRule() {
    // Written with two decimals, as the map's areas are: a file's own further digits are rounded.
    return DecimalSpec(0, MaxTwoDecimals);
}

TValueRule CoordBoundRule() {
    // 10 whole digits and 5 decimals: 15 significant digits, kept whole by the text written.
    constexpr double Max = 9999999999.99999;
    return EmptyAllowed(DecimalSpec(-Max, Max, 5));
}

std::optional<double> ReadDocumentNumber(const TValueRule& Rule, const QString* Text, const QString& Caption) {
    if (!Text || Text->trimmed().isEmpty())
        return std::nullopt;
    try {
        return ReadNumberValue(Rule, *Text, Caption);
    } catch (const EValueRefused& e) {
        throw GeoCommon::EPointValueError(e.Message());
    }
}

QString ReadDocumentText(const TFieldDecl& Field, const QString* Text, const QString& Where) {
    if (!Text || Text->isEmpty())
        return {};
    TValueRule rule = Field.Rule;
    rule.EmptyIsNone = true; // a blank text the document holds stays as it is
    try {
        ReadValue(rule, *Text, Field.Caption);
    } catch (const EValueRefused& e) {
        throw GeoCommon::EPointValueError(QStringLiteral("%1: %2").arg(Where, e.Message()));
    }
    return *Text;
}

QString ReadDocumentTextOfAnyWidth(const TFieldDecl& Field, const QString* Text, const QString& Where) {
    TFieldDecl f = Field;
    f.Rule.Width = 0;
    return ReadDocumentText(f, Text, Where);
}

QDate ReadDocumentDate(const QString* Text, const QString& Caption, const QString& Where) {
    if (!Text || Text->trimmed().isEmpty())
        return {};
    // xs:date's optional zone says nothing of the day.
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d{2}:\\d{2})$"));
    QString day = Text->trimmed();
    day.remove(zone);
    // Only the document's own form: "2020-01-31".
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    try {
        if (!form.match(day).hasMatch())
            throw EValueRefused(QStringLiteral("«%1» = \"%2\" не является датой (ГГГГ-ММ-ДД).").arg(Caption, *Text));
        return ReadValue(DateSpec(), day, Caption).toDate();
    } catch (const EValueRefused& e) {
        throw GeoCommon::EPointValueError(QStringLiteral("%1: %2").arg(Where, e.Message()));
    }
}

TFieldTable DocumentFieldTable(const QString& Window, std::initializer_list<TDocumentFieldRow> Rows) {
    TFieldTable t{Window, {}};
    for (const TDocumentFieldRow& r : Rows)
        t.Fields << TFieldDecl{QLatin1String(r.Control), QLatin1String(r.Member), QString::fromUtf8(r.Caption), r.Rule, {}};
    return t;
}

TValueRule DocumentText(int Width, bool Optional) {
    const TValueRule r = DocumentTextSpec(Width);
    return Optional ? EmptyAllowed(r) : r;
}

TValueRule DocumentDate(bool Optional) {
    return Optional ? EmptyAllowed(DateSpec()) : DateSpec();
}

TValueRule CadastralNumberText(bool Optional) {
    const TValueRule r = PatternTextSpec(40, QStringLiteral("\\d+:\\d+:\\d+:\\d+"), QStringLiteral("00:00:0000000:00"));
    return Optional ? EmptyAllowed(r) : r;
}

TValueRule CadastralBlockText(bool Optional) {
    const TValueRule r = PatternTextSpec(13, QStringLiteral("\\d+:\\d+:\\d+"), QStringLiteral("00:00:0000000"));
    return Optional ? EmptyAllowed(r) : r;
}

TValueRule NewParcelDesignationText(bool Optional) {
    const TValueRule r = PatternTextSpec(50, QStringLiteral("(\\d+:\\d+:\\d+:\\d+)?:ЗУ\\d+"), QStringLiteral(":ЗУ1"));
    return Optional ? EmptyAllowed(r) : r;
}

QString GridCellControl(const QString& Grid, const QString& Member) {
    return Grid + QLatin1Char(':') + Member;
}

const TFieldTable& BorderChangeFields() {
    static const TFieldTable Table = [] {
        const QString Grid = QStringLiteral("GridChange");
        TFieldTable T{QStringLiteral("FormSpecifyRelatedParcel"), {}};
        // A row may give only its old or only its new point: an empty pair is no point.
        const TValueRule Coordinate = EmptyAllowed(TypedCoordinateRule());
        const struct {
            const char* Member;
            const char* Caption;
            TValueRule Rule;
        } Cells[] = {{"OldX", "X сущ.", Coordinate},        {"OldY", "Y сущ.", Coordinate},
                     {"NewX", "X уточ.", Coordinate},       {"NewY", "Y уточ.", Coordinate},
                     {"Delta", "Погрешность", EmptyAllowed(AccuracyRule())}};
        for (const auto& c : Cells)
            T.Fields << TFieldDecl{GridCellControl(Grid, QLatin1String(c.Member)), QLatin1String(c.Member),
                                   QString::fromUtf8(c.Caption), c.Rule, {}};
        return T;
    }();
    return Table;
}

const TFieldTable& CoordSystemFields() {
    static const TFieldTable Table = [] {
        const QString Grid = QStringLiteral("GridCoordSys");
        TFieldTable T{QStringLiteral("CoordSystems"), {}};
        const struct {
            const char* Member;
            const char* Caption;
        } Cells[] = {{"XLower", "Нижняя граница значений X"}, {"XUpper", "Верхняя граница значений X"},
                     {"XTolerance", "Точность значений X"},   {"YLower", "Нижняя граница значений Y"},
                     {"YUpper", "Верхняя граница значений Y"}, {"YTolerance", "Точность значений Y"}};
        for (const auto& c : Cells)
            T.Fields << TFieldDecl{GridCellControl(Grid, QLatin1String(c.Member)), QLatin1String(c.Member),
                                   QString::fromUtf8(c.Caption), CoordBoundRule(), {}};
        return T;
    }();
    return Table;
}
