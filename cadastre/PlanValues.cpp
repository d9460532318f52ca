/*
 * Turns the texts of plans, zones files and grids into numbers, dates and sorted number lists by
 * way of declared value rules. The first functions build rules; the ReadDocument functions apply
 * rules to file content, take an absent value as none, and turn EValueRefused into
 * EPointValueError for the openers. ReadNumberList4 reads a list typed in one field: the row of
 * its control gives the kind and the separators, the table gives the rule, and the items are
 * sorted by kind. The static field tables are built at first use and shared by reference
 * afterwards.
 */
#include "PlanValues.h"

#include "GeodataCommon.h"
#include "PageModel.h"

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
    // The lower bound is -Max because numeric_limits::min() is the smallest positive double, not
    // the most negative one.
    return PlaneCoordinateSpec({-Max, Max});
}

// Unlike the document rule, this one holds a value to the bounds a default TCoordinateRange
// carries.
TValueRule TypedCoordinateRule() {
    const TCoordinateRange Range;
    return DecimalSpec(Range.Min, Range.Max, 2);
}

// Zero is the lower bound. An empty text is not provided for here; a grid that permits it wraps
// the rule in EmptyAllowed.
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
    // A bound may be negative, so the range is symmetric. EmptyAllowed makes an unfilled bound
    // absent, not 0.
    return EmptyAllowed(DecimalSpec(-Max, Max, 5));
}

std::optional<double> ReadDocumentNumber(const TValueRule& Rule, const QString* Text, const QString& Caption) {
    // Blank is settled before the rule is asked, so this gives none even under a rule that
    // requires a value.
    if (!Text || Text->trimmed().isEmpty())
        return std::nullopt;
    try {
        return ReadNumberValue(Rule, *Text, Caption);
    } catch (const EValueRefused& e) {
        throw GeoCommon::EPointValueError(e.Message());
    }
}

QString ReadDocumentText(const TFieldDecl& Field, const QString* Text, const QString& Where) {
    // Only a truly empty text returns here. A text of blanks goes on to the rule and comes back
    // with its blanks.
    if (!Text || Text->isEmpty())
        return {};
    TValueRule rule = Field.Rule;
    rule.EmptyIsNone = true; // a blank text the document holds stays as it is
    try {
        ReadValue(rule, *Text, Field.Caption);
    } catch (const EValueRefused& e) {
        throw GeoCommon::EPointValueError(QStringLiteral("%1: %2").arg(Where, e.Message()));
    }
    // The value ReadValue produced is dropped: reading was only a check, and the caller gets the
    // file's own characters.
    return *Text;
}

QString ReadDocumentTextOfAnyWidth(const TFieldDecl& Field, const QString* Text, const QString& Where) {
    TFieldDecl f = Field;
    // Only this copy of the field loses its limit (0 is no limit). The rest of the rule still
    // applies.
    f.Rule.Width = 0;
    return ReadDocumentText(f, Text, Where);
}

QDate ReadDocumentDate(const QString* Text, const QString& Caption, const QString& Where) {
    if (!Text || Text->trimmed().isEmpty())
        return {};
    // xs:date's optional zone says nothing of the day.
    static const QRegularExpression zone(QStringLiteral("(Z|[+-]\\d{2}:\\d{2})$"));
    // "2020-01-31+03:00" loses "+03:00" and is read as "2020-01-31"; the day is not shifted to
    // another zone.
    QString day = Text->trimmed();
    day.remove(zone);
    // Only the document's own form: "2020-01-31".
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The form is checked first, so "31.01.2020" is refused here whatever DateSpec accepts.
    // "2020-02-31" has the right form and is left for ReadValue to judge. The throw inside the
    // block is caught just below, so both kinds of refusal get Where in front.
    try {
        if (!form.match(day).hasMatch())
            throw EValueRefused(QStringLiteral("«%1» = \"%2\" не является датой (ГГГГ-ММ-ДД).").arg(Caption, *Text));
        return ReadValue(DateSpec(), day, Caption).toDate();
    } catch (const EValueRefused& e) {
        throw GeoCommon::EPointValueError(QStringLiteral("%1: %2").arg(Where, e.Message()));
    }
}

TFieldTable DocumentFieldTable(const QString& Window, std::initializer_list<TDocumentFieldRow> Rows) {
    // Control and Member are taken as Latin-1 and must be plain ASCII, while Caption is decoded as
    // UTF-8 and may be Russian.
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

// The groups of digits may have any length within the 40 characters: "77:1:2:3" fits the pattern
// as well as "77:01:0001001:5".
TValueRule CadastralNumberText(bool Optional) {
    const TValueRule r = PatternTextSpec(40, QStringLiteral("\\d+:\\d+:\\d+:\\d+"), QStringLiteral("00:00:0000000:00"));
    return Optional ? EmptyAllowed(r) : r;
}

TValueRule CadastralBlockText(bool Optional) {
    const TValueRule r = PatternTextSpec(13, QStringLiteral("\\d+:\\d+:\\d+"), QStringLiteral("00:00:0000000"));
    return Optional ? EmptyAllowed(r) : r;
}

// The cadastral number in front is optional: ":ЗУ1" and "77:01:0001001:5:ЗУ1" both fit, "ЗУ1"
// without its colon does not.
TValueRule NewParcelDesignationText(bool Optional) {
    const TValueRule r = PatternTextSpec(50, QStringLiteral("(\\d+:\\d+:\\d+:\\d+)?:ЗУ\\d+"), QStringLiteral(":ЗУ1"));
    return Optional ? EmptyAllowed(r) : r;
}

namespace {

struct TNumberListRow {
    const char* Control;
    const char* Member;
    TNumberListKind4 Kind;
    bool BlanksSeparate; // runs of blanks separate items as commas do
};

// The lists by control: the same control is the same list on every page that shows it.
const TNumberListRow NumberListRows[] = {
    {"EditPrevNumbers", "Prev_CadastralNumbers/CadastralNumber", TNumberListKind4::Numbers, false},
    {"EditInnerNumbers", "Inner_CadastralNumbers/CadastralNumber, иной номер - Number", TNumberListKind4::InnerNumbers,
     false},
    {"EditProvNumbers",
     "Providing_Pass_CadastralNumbers/CadastralNumber, с \"ЗУ\" - Definition, текст без \":\" - Other",
     TNumberListKind4::Access, false},
    {"EditExistEntryParcel", "InsertEntryParcel/ExistEntryParcel/@CadastralNumber", TNumberListKind4::Numbers, true},
    {"EditDeleteNumbers", "DeleteEntryParcels/DeleteEntryParcel/@CadastralNumber", TNumberListKind4::Numbers, true},
};

// The comparison is exact, so a control renamed on a page must be renamed in the rows too, or
// reading its list raises ETerravox.
const TNumberListRow& NumberListRowOf(const QString& Control) {
    for (const TNumberListRow& r : NumberListRows)
        if (Control == QLatin1String(r.Control))
            return r;
    throw ETerravox(QStringLiteral("Список \"%1\" не объявлен.").arg(Control));
}

// Item read by Rule under the list's caption; a refusal that does not show the item names it.
void ReadListItem(const TValueRule& Rule, const QString& Item, const QString& Caption) {
    try {
        ReadValue(Rule, Item, Caption);
    } catch (const EValueRefused& e) {
        // In a list the caption alone does not tell which item failed. A message that already
        // quotes the item passes unchanged; any other gets the item appended.
        if (e.Message().contains(QStringLiteral("\"%1\"").arg(Item)))
            throw;
        throw EValueRefused(QStringLiteral("%1 Элемент списка: \"%2\".").arg(e.Message(), Item));
    }
}

// Tests by trying: a refusal is the answer "no" and its message is dropped, so the caption can be
// empty. Other exceptions pass through.
bool Holds(const TValueRule& Rule, const QString& Item) {
    try {
        ReadValue(Rule, Item, QString());
        return true;
    } catch (const EValueRefused&) {
        return false;
    }
}

} // namespace

const TFieldTable& NumberListItems4() {
    static const TFieldTable Table = [] {
        TFieldTable t{QStringLiteral("NumberListItems4"), {}};
        // Member is decoded as UTF-8 here because some rows carry Russian words in it.
        for (const TNumberListRow& r : NumberListRows)
            t.Fields << TFieldDecl{QLatin1String(r.Control), QString::fromUtf8(r.Member),
                                   QStringLiteral("Кадастровый номер в списке"), CadastralNumberText(false), {}};
        return t;
    }();
    return Table;
}

TNumberList4 ReadNumberList4(const QString& Control, const QString& Text, const QString& Caption) {
    const TNumberListRow& row = NumberListRowOf(Control);
    const TValueRule& rule = NumberListItems4().Field(Control).Rule;
    TNumberList4 list;
    list.Kind = row.Kind;
    const QString trimmed = Text.trimmed();
    // An access text without a colon is one free text and is not split: "Проезд, участок 5" stays
    // whole, comma included. A colon anywhere changes that: in "Проезд, 77:01:0001001:5" the item
    // "Проезд" holds no "ЗУ", is read as a cadastral number and is refused.
    if (row.Kind == TNumberListKind4::Access && !trimmed.isEmpty() && !trimmed.contains(QLatin1Char(':'))) {
        ReadListItem(DocumentTextSpec(0), trimmed, Caption);
        list.Free = trimmed;
        return list;
    }
    // Any text (Number, Definition), but a text: not blank.
    const TValueRule other = DocumentTextSpec(0);
    // A refusal throws out of the loop, so the caller never gets a partly sorted list.
    for (const QString& item : SplitCommaList(Text, row.BlanksSeparate)) {
        switch (row.Kind) {
        case TNumberListKind4::Numbers:
            ReadListItem(rule, item, Caption);
            list.Numbers << item;
            break;
        case TNumberListKind4::InnerNumbers:
            // Any text that is not blank is accepted, and Holds then only chooses the list:
            // "77:01:0001001:5" goes to Numbers, "123" to Others.
            ReadListItem(other, item, Caption);
            (Holds(rule, item) ? list.Numbers : list.Others) << item;
            break;
        case TNumberListKind4::Access:
            // Compared in upper case, so "зу1" counts too. From ":ЗУ1, 77:01:0001001:5" the first
            // item goes to Others and the second to Numbers.
            if (item.toUpper().contains(QStringLiteral("ЗУ"))) {
                ReadListItem(other, item, Caption);
                list.Others << item;
            } else {
                ReadListItem(rule, item, Caption);
                list.Numbers << item;
            }
            break;
        }
    }
    return list;
}

// "GridChange" and "OldX" give "GridChange:OldX". A lookup of a cell has to use exactly this text.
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
        // Member serves twice, as the end of the control's name and as the field's member, so
        // renaming a column changes both.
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
