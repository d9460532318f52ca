/*
 * Reads form controls for saving to XML, refuses bad values with an EControlException that names
 * the control, and converts lists, units, names and document rows between text and XML. A field
 * with a declaration is read by its table rule through ValueOfField, one without by the checks
 * here; PositiveIntOfControl and RealOfControl then bring the number to one form. An empty
 * optional means there is no value to write. TSaveContext goes along with the saving calls:
 * TemplateMode waives required fields but not malformed text, and AfterWrite collects work put off
 * until the plan is written.
 */
#include "PageModel.h"

#include "core/GlobalsFormat.h"

#include <QRegularExpression>
#include <QSet>

#include <array>

// Gives equal short texts one shared buffer, so values repeated through a document take memory
// once. The table is per thread and needs no lock. Empty texts and those over 64 characters come
// back as they are.
QString SharedText(const QString& Text) {
    // Bounded: a document of ever new texts must not make the table grow without end.
    constexpr qsizetype MaxLength = 64;
    constexpr qsizetype MaxTexts = 4096;
    if (Text.isEmpty() || Text.size() > MaxLength)
        return Text;
    thread_local QSet<QString> texts;
    if (const auto found = texts.constFind(Text); found != texts.constEnd())
        return *found;
    // Clearing drops just the table's own references. Texts handed out before stay valid, and
    // later equal ones start a new shared buffer.
    if (texts.size() >= MaxTexts)
        texts.clear();
    QString kept = Text;
    // Squeezing the copy gives back spare capacity before the text is kept for long, and leaves
    // the caller's string alone.
    kept.squeeze();
    texts.insert(kept);
    return kept;
}

QString RequiredFieldMessage(const QString& Hint) {
    return QStringLiteral("Не указано значение обязательного поля \"%1\"").arg(Hint);
}

QString PositiveIntMessage(const QString& Hint) {
    return QStringLiteral("Неверный формат числа в поле \"%1\". Требуется целое положительное число")
        .arg(Hint);
}

// The limits are shown as a pair: MaxLength 10 and MaxFraction 2 give "[10,2]".
QString RealNumberMessage(const QString& Hint, int MaxLength, int MaxFraction) {
    return QStringLiteral("Неверный формат числа в поле \"%1\". Требуется вещественное число [%2,%3]")
        .arg(Hint)
        .arg(MaxLength)
        .arg(MaxFraction);
}

// The three texts go in with one arg call, so a "%2" inside the field's own text is not taken for
// a place marker.
QString ForbiddenCharMessage(const QString& Hint, const QString& Text) {
    return QStringLiteral("Недопустимый символ в поле \"%1\": в значении \"%2\" %3. Такой символ не может быть "
                          "записан в XML; удалите его.")
        .arg(Hint, Xml::VisibleText(Text), Xml::ForbiddenCharText(Text));
}

void RefuseForbiddenChars(const TTextField& Field) {
    if (Xml::ForbiddenCharAt(Field.Text) >= 0)
        throw EControlException::CreateFor(Field.Name, ForbiddenCharMessage(Field.Hint, Field.Text));
}

namespace {

const TFieldDecl& DeclOf(const QString& Name, const TFieldDecl* Decl) {
    // A missing declaration is a mistake in the program and not in the user's input, so it is
    // raised as ETerravox and is not tied to a control.
    if (!Decl)
        throw ETerravox(QStringLiteral("Поле %1 не объявлено в таблице полей окна.").arg(Name));
    return *Decl;
}

// Text as the field's rule reads it; a refusal is said at the control.
void ReadAtControl(const QString& Name, const TFieldDecl& Decl, const QString& Text) {
    // The value read is not used; the call is made for its refusal. EValueRefused does not know
    // the control, so its words are thrown again together with the control's name.
    try {
        ReadField(Decl, Text);
    } catch (const EValueRefused& Why) {
        throw EControlException::CreateFor(Name, Why.Message());
    }
}

} // namespace

// Returns a reference to the field's own text, which is valid only as long as the field. A text of
// blanks skips the declared rule, as emptiness is judged elsewhere.
const QString& TextOf(const TTextField& Field) {
    RefuseForbiddenChars(Field);
    if (Field.Decl && !Field.Text.trimmed().isEmpty())
        ReadAtControl(Field.Name, *Field.Decl, Field.Text);
    return Field.Text;
}

std::optional<QString> ValueOfControl(const TTextField& Field, bool Optional, const TSaveContext& Context) {
    // A declared field reads by its table, which says whether it may be empty.
    if (Field.Decl)
        return ValueOfField(Field, Context);
    // Whatever the template flag: such a text cannot be written at all.
    RefuseForbiddenChars(Field);
    // Without a declaration just a text of no characters counts as empty; blanks are returned as a
    // value.
    if (Field.Text.isEmpty()) {
        if (!Optional && !Context.TemplateMode)
            throw EControlException::CreateFor(Field.Name, RequiredFieldMessage(Field.Hint));
        return std::nullopt;
    }
    return Field.Text;
}

QString WrongDateMessage(const QString& Text) {
    return QStringLiteral("'%1' - неверная дата").arg(Text);
}

// The lower bound in RefuseWrongDate. The day itself is still accepted; the day before it is
// refused.
QDate EarliestDate() {
    return QDate(1899, 12, 31);
}

// Saves a page nested in another. ChildSaved is called after the page has been written without an
// exception.
void SaveChildPage(TPageModel& Page, TXmlNode Parent, TSaveContext& Context) {
    try {
        Page.SaveToXml(Parent, Context);
        if (Context.ChildSaved)
            Context.ChildSaved(Parent);
    } catch (EControlException& e) {
        // With pages nested in pages the innermost one sets Source first, and the outer ones leave
        // it. The exception is caught by reference and rethrown with a bare throw, so the handler
        // above sees this Source.
        if (!e.Source)
            e.Source = &Page;
        throw;
    }
}

namespace {
// A typed text that is no date is refused in a template too: it would be lost without a word. So
// is a date read from a file that no field can show.
void RefuseWrongDate(const TDateField& Field) {
    // Refused holds typed text that is no date. It is checked first, because Date alone could not
    // tell such text from an empty field.
    if (!Field.Refused.isEmpty())
        throw EControlException::CreateFor(Field.Name, WrongDateMessage(Field.Refused));
    if (Field.Date.isValid() && Field.Date < EarliestDate())
        throw EControlException::CreateFor(Field.Name,
                                           WrongDateMessage(Field.Date.toString(QStringLiteral("dd.MM.yyyy"))));
}
} // namespace

// Mirrors the text version: for a declared field the Optional argument has no effect, since the
// table's EmptyIsNone decides.
std::optional<QString> ValueOfControl(const TDateField& Field, bool Optional, const TSaveContext& Context) {
    if (Field.Decl)
        return ValueOfField(Field, Context);
    RefuseWrongDate(Field);
    if (!Field.Date.isValid()) {
        if (!Optional && !Context.TemplateMode)
            throw EControlException::CreateFor(Field.Name, RequiredFieldMessage(Field.Hint));
        return std::nullopt;
    }
    return DateAsVariant(Field.Date);
}

// Returns the digits as text without leading zeros: " 007 " gives "7". The number is not
// converted, so its length is not bound by an integer type.
std::optional<QString> PositiveIntOfControl(const TTextField& Field, bool Optional,
                                            const TSaveContext& Context) {
    const std::optional<QString> v = ValueOfControl(Field, Optional, Context);
    if (!v)
        return v;
    static const QRegularExpression digits(QStringLiteral("^\\d+$"));
    QString t = v->trimmed();
    if (!digits.match(t).hasMatch())
        throw EControlException::CreateFor(Field.Name, PositiveIntMessage(Field.Hint));
    // One digit is left standing, so "000" becomes "0" and is refused by the next check.
    while (t.size() > 1 && t.startsWith(QLatin1Char('0')))
        t.remove(0, 1);
    if (t == QLatin1String("0"))
        throw EControlException::CreateFor(Field.Name, PositiveIntMessage(Field.Hint));
    return t;
}

// Returns the number with a point, without a plus sign and without needless zeros. For example
// "-007,50" with limits 10 and 2 splits into "-", "007" and "50" and comes out as "-7.5".
std::optional<QString> RealOfControl(const TTextField& Field, bool Optional, int MaxLength, int MaxFraction,
                                     const TSaveContext& Context) {
    const std::optional<QString> v = ValueOfControl(Field, Optional, Context);
    if (!v)
        return v;
    const auto fail = [&] {
        return EControlException::CreateFor(Field.Name,
                                            RealNumberMessage(Field.Hint, MaxLength, MaxFraction));
    };
    // The length is that of the text as typed, so a sign, a separator and outer blanks count too.
    if (v->size() > MaxLength)
        throw fail();
    // Either separator, then the same checks: a decimal comma must not slip past the fraction limit.
    QString t = v->trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    // Both digit groups may be empty so that ",5" and "5," pass. A lone sign or separator also
    // fits the pattern, which is why the next check asks for a digit on at least one side.
    static const QRegularExpression form(QStringLiteral("^([+-]?)(\\d*)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        throw fail();
    QString whole = m.captured(2);
    QString fraction = m.captured(3);
    // Checked before trailing zeros are cut: with a limit of 2, "1,500" is refused although its
    // value needs one digit.
    if (fraction.size() > MaxFraction)
        throw fail();
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // A text such as ",5" has no whole part and is written as "0.5".
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString out = whole;
    if (!fraction.isEmpty())
        out += QLatin1Char('.') + fraction;
    // The sign is put back last, when it is known whether anything but zero is left: "-0,00" gives
    // "0".
    if (m.captured(1) == QLatin1String("-") && out != QLatin1String("0"))
        out.prepend(QLatin1Char('-'));
    return out;
}

// The field keeps a pointer to the declaration found in Table, so that declaration has to outlive
// the field. The text starts empty.
TTextField DeclaredText(const TFieldTable& Table, const QString& Control) {
    const TFieldDecl& d = Table.Field(Control);
    return TTextField{d.Control, d.Caption, d.Rule.Width, {}, &d};
}

TDateField DeclaredDate(const TFieldTable& Table, const QString& Control) {
    const TFieldDecl& d = Table.Field(Control);
    return TDateField{d.Control, d.Caption, {}, {}, &d};
}


// Reads a declared field; without a declaration it throws ETerravox. Emptiness is settled first
// and the rule is applied to filled texts. The text is returned as typed, blanks included.
std::optional<QString> ValueOfField(const TTextField& Field, const TSaveContext& Context) {
    const TFieldDecl& decl = DeclOf(Field.Name, Field.Decl);
    if (Field.Text.trimmed().isEmpty()) {
        if (!decl.Rule.EmptyIsNone && !Context.TemplateMode)
            throw EControlException::CreateFor(Field.Name, RequiredFieldMessage(decl.Caption));
        return std::nullopt;
    }
    // What XML cannot hold is named as such; the rest of the text's rule after it.
    RefuseForbiddenChars(Field);
    ReadAtControl(Field.Name, decl, Field.Text);
    return Field.Text;
}

std::optional<QString> ValueOfField(const TDateField& Field, const TSaveContext& Context) {
    const TFieldDecl& decl = DeclOf(Field.Name, Field.Decl);
    // What the user typed when it is no date, else the date the field holds, as the edit shows it.
    const QString text = !Field.Refused.isEmpty() ? Field.Refused
                         : Field.Date.isValid()   ? Field.Date.toString(QStringLiteral("dd.MM.yyyy"))
                                                  : QString();
    if (text.trimmed().isEmpty()) {
        if (!decl.Rule.EmptyIsNone && !Context.TemplateMode)
            throw EControlException::CreateFor(Field.Name, RequiredFieldMessage(decl.Caption));
        return std::nullopt;
    }
    // The date edit's own words, as it says them when the field is left.
    try {
        // The rule's own message is replaced by the date wording, so a bad date reads the same
        // with or without a declaration.
        ReadField(decl, text);
    } catch (const EValueRefused&) {
        throw EControlException::CreateFor(Field.Name, WrongDateMessage(text.trimmed()));
    }
    // Still needed after the rule has passed: it stops a date before EarliestDate, and refused
    // text that the rule would accept.
    RefuseWrongDate(Field);
    return DateAsVariant(Field.Date);
}

// Checks without giving a value. For a declared field the table decides, so one with EmptyIsNone
// may stay empty here.
void RequireFilled(const TTextField& Field, const TSaveContext& Context) {
    if (Field.Decl) {
        ValueOfField(Field, Context);
        return;
    }
    RefuseForbiddenChars(Field);
    if (!Context.TemplateMode && Field.Text.isEmpty())
        throw EControlException::CreateFor(Field.Name, RequiredFieldMessage(Field.Hint));
}

// Takes the table by value and returns the changed copy, so the caller's table keeps its wording.
// Each field that is neither text nor date gets the positive-number message.
TFieldTable WithPositiveIntWords(TFieldTable Table) {
    for (TFieldDecl& f : Table.Fields)
        if (f.Rule.Kind != TValueKind::Text && f.Rule.Kind != TValueKind::Date)
            f.Refusal = PositiveIntMessage(f.Caption);
    return Table;
}

// Adds a condition on top of the field's own rule: an empty field is refused when Required is set,
// even if its table would allow it. A declared field is read by its rule in either case.
void RequireFilledIf(const TTextField& Field, bool Required, const TSaveContext& Context) {
    if (Required && !Context.TemplateMode && Field.Text.trimmed().isEmpty())
        throw EControlException::CreateFor(Field.Name,
                                           RequiredFieldMessage(Field.Decl ? Field.Decl->Caption : Field.Hint));
    if (Field.Decl)
        ValueOfField(Field, Context);
}

void RequireFilled(const TDateField& Field, const TSaveContext& Context) {
    if (Field.Decl) {
        ValueOfField(Field, Context);
        return;
    }
    RefuseWrongDate(Field);
    if (!Context.TemplateMode && !Field.Date.isValid())
        throw EControlException::CreateFor(Field.Name, RequiredFieldMessage(Field.Hint));
}

namespace {

// One unit under three names: the code, the name shown and the map's unit. An empty MapUnit means
// that the map has no counterpart in this table.
struct TAreaUnit {
    const char* Code;
    const char* Name;
    const char* MapUnit;
};

const std::array<TAreaUnit, 8>& AreaUnits() {
    static const std::array<TAreaUnit, 8> units = {{
        {"050", "Квадратный миллиметр", "sq mm"},
        {"051", "Квадратный сантиметр", "sq cm"},
        {"053", "Квадратный дециметр", ""},
        {"055", "Квадратный метр", "sq m"},
        {"058", "Тысяча квадратных метров", ""},
        {"059", "Гектар", "hectare"},
        {"061", "Квадратный километр", "sq km"},
        {"109", "Ар (100 м2)", ""},
    }};
    return units;
}

// Finds the first row whose "from" column equals Value exactly and returns its "to" column; an
// unknown value gives an empty text. The four functions below differ just in the two columns they
// pass.
template <class From, class To> QString MapUnitColumn(const QString& Value, From from, To to) {
    // Without this an empty map unit would match the first row whose MapUnit is empty and come
    // back as code "053".
    if (Value.isEmpty())
        return {};
    for (const TAreaUnit& u : AreaUnits())
        if (QString::fromUtf8(from(u)) == Value)
            return QString::fromUtf8(to(u));
    return {};
}

const auto CodeOf = [](const TAreaUnit& u) { return u.Code; };
const auto NameOf = [](const TAreaUnit& u) { return u.Name; };
const auto MapUnitOf = [](const TAreaUnit& u) { return u.MapUnit; };

// Control characters such as tabs and line breaks count as blanks too, but a no-break space does
// not.
bool IsBlank(QChar C) {
    return C.unicode() <= ' ';
}

} // namespace

QString AreaUnitCode(const QString& Name) {
    return MapUnitColumn(Name, NameOf, CodeOf);
}
QString AreaUnitName(const QString& Code) {
    return MapUnitColumn(Code, CodeOf, NameOf);
}
QString AreaCodeOfMapUnit(const QString& MapUnit) {
    return MapUnitColumn(MapUnit, MapUnitOf, CodeOf);
}
QString MapUnitOfAreaCode(const QString& Code) {
    return MapUnitColumn(Code, CodeOf, MapUnitOf);
}
QStringList AreaUnitNames() {
    QStringList out;
    for (const TAreaUnit& u : AreaUnits())
        out << QString::fromUtf8(u.Name);
    return out;
}

// Splits a list in one pass and drops empty items. The text 12, "a,b" ,c gives three items: 12,
// then a,b and then c. With BlanksSeparate the text 1 2,3 gives 1, 2 and 3; without it, 1 2 and 3.
QStringList SplitCommaList(const QString& Text, bool BlanksSeparate) {
    QStringList items;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && IsBlank(Text.at(i)))
            ++i;
        if (i >= n)
            break;
        QString item;
        // A quote has this meaning just at the start of an item; further on it is an ordinary
        // character. An item without its closing quote runs to the end of the text.
        if (Text.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (Text.at(i) == QLatin1Char('"')) {
                    // Two quotes in a row inside a quoted item stand for one, as JoinCommaList
                    // writes them.
                    if (i + 1 < n && Text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += Text.at(i++);
            }
            // Whatever stands between the closing quote and the next separator is dropped.
            while (i < n && Text.at(i) != QLatin1Char(',') && !(BlanksSeparate && IsBlank(Text.at(i))))
                ++i;
            if (!item.isEmpty())
                items << item;
        } else {
            while (i < n && Text.at(i) != QLatin1Char(',') && !(BlanksSeparate && IsBlank(Text.at(i))))
                item += Text.at(i++);
            item = item.trimmed();
            if (!item.isEmpty())
                items << item;
        }
        // Blanks before the comma are skipped first, so that the comma after an item is taken here
        // and does not start an empty one.
        while (i < n && IsBlank(Text.at(i)))
            ++i;
        if (i < n && Text.at(i) == QLatin1Char(','))
            ++i;
    }
    return items;
}

// The reverse of SplitCommaList with BlanksSeparate off, except that an empty item is written as
// nothing and is lost when the text is split again.
QString JoinCommaList(const QStringList& Items) {
    QStringList out;
    for (const QString& item : Items) {
        // Outer blanks need quotes as well, because splitting would trim them. The item a "b" is
        // written as "a ""b""".
        const bool quote =
            item.contains(QLatin1Char(',')) || item.contains(QLatin1Char('"')) || item.trimmed() != item;
        if (quote) {
            QString q = item;
            q.replace(QLatin1String("\""), QLatin1String("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << item;
        }
    }
    return out.join(QLatin1Char(','));
}

QString TextListOf(TXmlNode Element) {
    QStringList items;
    for (TXmlNode c : Xml::Children(Element))
        items << Xml::Text(c);
    return JoinCommaList(items);
}

// The two attributes are joined without a separator, so for a child that carries just one of them
// the result is that one.
QString NumberDefinitionListOf(TXmlNode Element) {
    QStringList items;
    for (TXmlNode c : Xml::Children(Element))
        items << Xml::Attr(c, QStringLiteral("CadastralNumber")) + Xml::Attr(c, QStringLiteral("Definition"));
    return JoinCommaList(items);
}

void SaveNumberList(const QString& Text, TXmlNode Parent, const QString& ElementName) {
    // Blanks do not separate here, so a number with a blank inside stays one item. An empty list
    // adds no element to Parent.
    const QStringList items = SplitCommaList(Text, false);
    if (items.isEmpty())
        return;
    TXmlNode e = Xml::AddChild(Parent, ElementName);
    for (const QString& item : items)
        Xml::AddTextChild(e, QStringLiteral("CadastralNumber"), item);
}

TNumberList4 NumberListOf4(const TTextField& Field, const TSaveContext& Context) {
    // A declared field is judged by its table, where emptiness may be refused; without a
    // declaration an empty text is passed on as an empty list text.
    const QString text = (Field.Decl ? ValueOfField(Field, Context) : std::optional<QString>(TextOf(Field))).value_or(QString());
    try {
        return ReadNumberList4(Field.Name, text, Field.Decl ? Field.Decl->Caption : Field.Hint);
    } catch (const EValueRefused& e) {
        throw EControlException::CreateFor(Field.Name, e.Message());
    }
}

void WriteNumberList4(const TNumberList4& List, TXmlNode Parent, const QString& ElementName) {
    if (List.IsEmpty())
        return;
    const TXmlNode e = Xml::AddChild(Parent, ElementName);
    // A free text takes the place of the lists: when it is set, Numbers and Others are not
    // written.
    if (!List.Free.isEmpty()) {
        Xml::AddTextChild(e, QStringLiteral("Other"), List.Free);
        return;
    }
    // The cadastral numbers go before the other entries, whatever order they were typed in. The
    // element for the others depends on the kind of list.
    for (const QString& n : List.Numbers)
        Xml::AddTextChild(e, QStringLiteral("CadastralNumber"), n);
    const QString other = List.Kind == TNumberListKind4::Access ? QStringLiteral("Definition") : QStringLiteral("Number");
    for (const QString& n : List.Others)
        Xml::AddTextChild(e, other, n);
}

// Field must have a declaration, as its rule is used without a check. A missing list element gives
// an empty text and does not reach the rule.
QString LoadedListText(const TTextField& Field, TXmlNode Element, const QString& Name) {
    const TXmlNode list = Xml::Child(Element, Name);
    if (!list)
        return {};
    // DeleteEntryParcels gives its numbers as attributes.
    const QString joined = Name == QLatin1String("DeleteEntryParcels") ? NumberDefinitionListOf(list) : TextListOf(list);
    return ReadDocumentTextOfAnyWidth(*Field.Decl, &joined, Xml::Name(Element) + QLatin1Char('/') + Name);
}

TAreaTexts LoadAreaWithUnit(TXmlNode Element) {
    TAreaTexts t;
    if (!Element)
        return t;
    t.Area = Xml::ChildText(Element, QStringLiteral("Area"));
    t.Inaccuracy = Xml::ChildText(Element, QStringLiteral("Innccuracy"));
    // The file holds the unit's code and the field shows its name: "055" becomes "Квадратный
    // метр". A code missing from the table leaves the name empty.
    t.UnitName = AreaUnitName(Xml::ChildText(Element, QStringLiteral("Unit")));
    return t;
}

namespace {

QString RightTrimmed(const QString& S) {
    qsizetype n = S.size();
    while (n > 0 && S.at(n - 1).isSpace())
        --n;
    return S.left(n);
}

} // namespace

QString JoinFullName(const QString& Surname, const QString& First, const QString& Patronymic) {
    // Each part is trimmed on the right before joining, and the whole once more, so missing last
    // parts leave no trailing blanks: "A" with two empty parts gives "A".
    return RightTrimmed(RightTrimmed(Surname) + QLatin1Char(' ') + RightTrimmed(First) + QLatin1Char(' ') +
                        RightTrimmed(Patronymic));
}

QString FullNameOfFio(TXmlNode Fio) {
    return JoinFullName(Xml::ChildText(Fio, QStringLiteral("Surname")),
                        Xml::ChildText(Fio, QStringLiteral("First")),
                        Xml::ChildText(Fio, QStringLiteral("Patronymic")));
}

// Fixes the order for pages that load child by child: BeginLoad sees the element first, then
// LoadChild gets each child in turn. A null element calls neither, so the page stays as it was.
void TChildLoadedPage::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    BeginLoad(Element);
    for (TXmlNode c : Xml::Children(Element))
        LoadChild(c);
}

std::optional<TDocumentRow> LoadDocumentRow(TXmlNode Element) {
    if (!Element)
        return std::nullopt;
    TDocumentRow row;
    row.Name = Xml::ChildText(Element, QStringLiteral("Name"));
    row.Series = Xml::ChildText(Element, QStringLiteral("Series"));
    row.Number = Xml::ChildText(Element, QStringLiteral("Number"));
    row.Date = XmlNodeDate(Xml::Child(Element, QStringLiteral("Date")));
    // The element is kept whole as bytes besides the columns shown, so SaveDocumentRow can write
    // back parts that have no column.
    row.Xml = TXmlDocument::CopyOf(Element).ToBytes();
    return row;
}

QList<TDocumentRow> LoadDocumentsOf(TXmlNode Element) {
    QList<TDocumentRow> rows;
    // Without a Documents element the result is an empty list.
    if (const TXmlNode documents = Xml::Child(Element, QStringLiteral("Documents")))
        for (TXmlNode d : Xml::Children(documents))
            if (std::optional<TDocumentRow> row = LoadDocumentRow(d))
                rows << *row;
    return rows;
}

// Writes the row from its stored XML and not from its columns, so a change made just to Name or
// Date does not reach the output. A row without XML, or whose XML parses to nothing, adds no
// element.
void SaveDocumentRow(TXmlNode Parent, TDocumentRow& Row, TSaveContext& Context) {
    if (Row.Xml.isEmpty())
        return;
    // Work on a copy: the row keeps its references until the plan is written.
    TXmlDocument doc = TXmlDocument::Parse(Row.Xml);
    if (doc.IsEmpty())
        return;
    const TXmlNode root = doc.Root();
    // PlaceAppliedFile gets each file's present name and returns the one to be written. When no
    // such function is set, the names stay.
    if (const TXmlNode files = Xml::Child(root, QStringLiteral("AppliedFiles"));
        files && Context.PlaceAppliedFile) {
        for (TXmlNode f : Xml::Children(files))
            Xml::SetAttr(f, QStringLiteral("Name"),
                         Context.PlaceAppliedFile(Xml::Attr(f, QStringLiteral("Name"))));
    }
    Xml::AppendCopy(Parent, root);
    // The row takes over the new file names when this callback runs, so until then it still has
    // the old ones. The callback holds a reference to Row, which therefore has to stay alive and
    // in the same place until AfterWrite has been run or dropped.
    Context.AfterWrite << [&Row, bytes = doc.ToBytes()] { Row.Xml = bytes; };
}
