/*
 * Checks how the text and dates typed on a page become the values saved in XML, and how values
 * read from XML come back. A field passes through a converter that returns an optional: no value
 * means that nothing is saved, and a refused entry throws EControlException with the control's
 * name and a message. TSaveContext carries the template switch and, for document rows, the actions
 * put off until the file is written. The list, unit and row tests build small documents in memory,
 * so no test here needs a file or a window.
 */
#include "cadastre/PageModel.h"

#include <gtest/gtest.h>

namespace {

TTextField Field(const QString& Text) {
    return {QStringLiteral("EditArea"), QStringLiteral("Площадь"), 0, Text};
}

// Runs the text through RealOfControl as a field that may stay empty, with at most 20 digits, 2 of
// them decimals. An absent value comes back as "<null>", which keeps it apart from an empty
// string.
QString Real(const QString& Text, bool Template = false) {
    TSaveContext c;
    c.TemplateMode = Template;
    const auto v = RealOfControl(Field(Text), true, 20, 2, c);
    return v ? *v : QStringLiteral("<null>");
}

// Serialises what Write adds under a root R and drops the XML declaration by cutting at the first
// "<R", so expectations hold the elements alone.
QString Saved(const std::function<void(TXmlNode)>& Write) {
    TXmlDocument d(QStringLiteral("R"));
    Write(d.Root());
    QByteArray b = d.ToBytes();
    return QString::fromUtf8(b.mid(b.indexOf("<R")).trimmed());
}

} // namespace

// The result is normalised as text: a comma becomes a point, and outer zeros go, so "007.10" gives
// "7.1" and ",5" gives "0.5". The 18 digits of "12345678901234567.5" come back whole, which a
// conversion through double would not keep.
TEST(RealOfControl, AcceptsEitherSeparatorAndKeepsTypedDigits) {
    const struct {
        const char* In;
        const char* Out;
    } ok[] = {
        {"12.34", "12.34"}, {"1,50", "1.5"}, {"0,00", "0"}, {"007.10", "7.1"},
        {"-3,2", "-3.2"},   {"", "<null>"},  {"5.", "5"},   {"12345678901234567.5", "12345678901234567.5"},
        {",5", "0.5"}};
    for (const auto& c : ok)
        EXPECT_EQ(Real(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
    const QString message = RealNumberMessage(QStringLiteral("Площадь"), 20, 2);
    EXPECT_EQ(message, QStringLiteral(
                           "Неверный формат числа в поле \"Площадь\". Требуется вещественное число [20,2]"));
    // Too many decimals are refused, not rounded, and 21 whole digits exceed the limit of 20.
    // Template mode excuses none of these: it changes what may be missing, not what a number looks
    // like.
    for (const char* bad :
         {"12.345", "12,345", "123456789012345678901", "abc", "1e5", "1.2.3", ".", "0,000001"}) {
        for (bool tmpl : {false, true}) {
            try {
                Real(QString::fromUtf8(bad), tmpl);
                ADD_FAILURE() << bad;
            } catch (const EControlException& e) {
                EXPECT_EQ(e.Message(), message);
                EXPECT_EQ(e.ControlName, QStringLiteral("EditArea"));
            }
        }
    }
}

// Leading zeros are dropped before the value is judged, so "007" is 7 while "000" is still zero
// and refused. The second argument says whether the field may be empty; a required one left empty
// throws, except in template mode, where it yields no value.
TEST(PositiveIntOfControl, WholeNumbersAboveZero) {
    TSaveContext c;
    EXPECT_EQ(*PositiveIntOfControl(Field(QStringLiteral("007")), true, c), QStringLiteral("7"));
    EXPECT_FALSE(PositiveIntOfControl(Field({}), true, c));
    for (const char* bad : {"0", "-3", "1.5", "x", "000"})
        for (bool tmpl : {false, true}) {
            c.TemplateMode = tmpl;
            EXPECT_THROW(PositiveIntOfControl(Field(QString::fromLatin1(bad)), true, c), EControlException)
                << bad;
        }
    c.TemplateMode = false;
    try {
        PositiveIntOfControl(Field({}), false, c);
        ADD_FAILURE();
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Площадь\""));
    }
    c.TemplateMode = true;
    EXPECT_FALSE(PositiveIntOfControl(Field({}), false, c));
}

// Two spaces satisfy a required text field and are returned untrimmed, whereas a date field
// without a date throws. Dates are saved in ISO form, whatever the screen shows.
TEST(ValueOfControl, BlanksAreAValueAndRequiredDatesAreChecked) {
    TSaveContext c;
    EXPECT_EQ(*ValueOfControl(Field(QStringLiteral("  ")), false, c), QStringLiteral("  "));
    TDateField d{QStringLiteral("EditDate"), QStringLiteral("Дата"), {}};
    EXPECT_THROW(ValueOfControl(d, false, c), EControlException);
    d.Date = QDate(2013, 3, 5);
    EXPECT_EQ(*ValueOfControl(d, false, c), QStringLiteral("2013-03-05"));
}

// The flag decides whether a blank also separates items, so "a b" is one item or two. Blanks
// around an item and empty items are dropped, which lets a trailing comma pass; quotes protect
// commas, and a doubled quote inside them stands for one.
TEST(CommaLists, Tokenizer) {
    const struct {
        const char* In;
        bool Blanks;
        QStringList Out;
    } cases[] = {
        {"a, b", false, {"a", "b"}},
        {"a b", false, {"a b"}},
        {"a b", true, {"a", "b"}},
        {"a ,  b,c", true, {"a", "b", "c"}},
        {"\"a, b\",c", false, {"a, b", "c"}},
        {"\"say \"\"hi\"\"\",x", false, {"say \"hi\"", "x"}},
        {"a,,b", false, {"a", "b"}},
        {"50:01:0101001:12,", false, {"50:01:0101001:12"}},
        {" , ", false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommaList(QString::fromUtf8(c.In), c.Blanks), c.Out) << c.In;
    // Items with a comma, a leading blank or a quote are those a plain join would lose or split,
    // so joining has to quote them.
    const QStringList items{"a, b", "c", " d", "e\"f"};
    EXPECT_EQ(SplitCommaList(JoinCommaList(items), false), items);
}

TEST(CommaLists, Writers) {
    EXPECT_EQ(
        Saved([](TXmlNode r) { SaveNumberList(QStringLiteral("1:2, 3:4,"), r, QStringLiteral("L")); }),
        QStringLiteral(
            "<R><L><CadastralNumber>1:2</CadastralNumber><CadastralNumber>3:4</CadastralNumber></L></R>"));
    // A blank list leaves out the L element itself, not just its children.
    EXPECT_EQ(Saved([](TXmlNode r) { SaveNumberList(QStringLiteral(" "), r, QStringLiteral("L")); }),
              QStringLiteral("<R/>"));
}

TEST(CommaLists, ReadersRoundTripThroughWriters) {
    const TXmlDocument d = TXmlDocument::Parse(
        "<L><CadastralNumber>a, b</CadastralNumber><CadastralNumber>c</CadastralNumber></L>");
    // The reader quotes an item that holds a comma; without that, splitting the text again would
    // give three items instead of two.
    EXPECT_EQ(TextListOf(d.Root()), QStringLiteral("\"a, b\",c"));
    EXPECT_EQ(TextListOf(nullptr), QString());
    // Each item is named by whichever attribute it has, its cadastral number or its definition.
    const TXmlDocument n = TXmlDocument::Parse("<L><I CadastralNumber=\"1:2\"/><I Definition=\":ЗУ1\"/></L>");
    EXPECT_EQ(NumberDefinitionListOf(n.Root()), QStringLiteral("1:2,:ЗУ1"));
}

// Texts read from a document are shared with equal ones read before; whatever is shared, each
// caller gets its own value back, a null text stays null and an empty one empty, also once the
// table has been emptied for being full.
TEST(SharedTexts, EqualTextsAreHeldOnceAndEachKeepsItsValue) {
    QString first = SharedText(QString::fromUtf8("0.10"));
    const QString second = SharedText(QString::fromUtf8("0.10"));
    // Equal addresses prove that one buffer serves both strings. constData is needed here because
    // data() on the non-const string would detach it and give it a copy of its own.
    EXPECT_EQ(first.constData(), second.constData());
    first[0] = QLatin1Char('9'); // a page's edit changes its own text only
    EXPECT_EQ(second, QStringLiteral("0.10"));
    EXPECT_EQ(SharedText(QStringLiteral("0.10")), QStringLiteral("0.10"));
    EXPECT_TRUE(SharedText(QString()).isNull());
    EXPECT_FALSE(SharedText(QStringLiteral("")).isNull());
    const QString longText(200, QLatin1Char('x'));
    EXPECT_EQ(SharedText(longText), longText);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(SharedText(QString::number(i)), QString::number(i));
    EXPECT_EQ(SharedText(QString::fromUtf8("0.10")), QStringLiteral("0.10"));
}

TEST(AreaUnits, Tables) {
    EXPECT_EQ(AreaUnitCode(QStringLiteral("Ар (100 м2)")), QStringLiteral("109"));
    // An area code without a matching map unit gives an empty text, as does an unknown map unit
    // below; neither throws.
    EXPECT_EQ(MapUnitOfAreaCode(QStringLiteral("109")), QString());
    EXPECT_EQ(AreaCodeOfMapUnit(QStringLiteral("hectare")), QStringLiteral("059"));
    EXPECT_EQ(AreaCodeOfMapUnit(QStringLiteral("acre")), QString());
    EXPECT_EQ(AreaUnitName(QStringLiteral("055")), QStringLiteral("Квадратный метр"));
    // The inaccuracy is read from an element spelt Innccuracy, so that spelling must stay in the
    // reader. The unit code 059 is turned into the name shown to the user.
    const TXmlDocument d =
        TXmlDocument::Parse("<A><Area>12</Area><Unit>059</Unit><Innccuracy>1</Innccuracy></A>");
    const TAreaTexts t = LoadAreaWithUnit(d.Root());
    EXPECT_EQ(t.Area, QStringLiteral("12"));
    EXPECT_EQ(t.Inaccuracy, QStringLiteral("1"));
    EXPECT_EQ(t.UnitName, QStringLiteral("Гектар"));
}

TEST(DocumentRows, ReferencesChangeOnlyAfterTheWrite) {
    const TXmlDocument src = TXmlDocument::Parse(
        "<Doc><Name>Акт</Name><Date>2013-07-22</Date><AppliedFiles><AppliedFile Name=\"C:\\scan\\a.pdf\"/>"
        "</AppliedFiles></Doc>");
    std::optional<TDocumentRow> row = LoadDocumentRow(src.Root());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Date, QDate(2013, 7, 22));
    EXPECT_TRUE(row->Xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    TXmlDocument out(QStringLiteral("P"));
    TSaveContext c;
    // Stands in for the step that places an attached file and returns its new name:
    // "C:\scan\a.pdf" becomes "Images\a.pdf".
    c.PlaceAppliedFile = [](const QString& Name) {
        return QStringLiteral("Images\\") + Name.section(QLatin1Char('\\'), -1);
    };
    SaveDocumentRow(out.Root(), *row, c);
    EXPECT_TRUE(out.ToBytes().contains("<AppliedFile Name=\"Images\\a.pdf\"/>"));
    // The output already has the new name while the row keeps the old one, so a write that fails
    // leaves the row pointing at the original file. The row must outlive the save, since the
    // actions in AfterWrite change it.
    EXPECT_TRUE(row->Xml.contains("C:\\scan\\a.pdf")); // not yet
    for (const auto& f : c.AfterWrite)
        f();
    EXPECT_TRUE(row->Xml.contains("Images\\a.pdf"));
    // Only the ISO form of a date is read; a dotted one is an error, not an empty date.
    EXPECT_THROW(LoadDocumentRow(TXmlDocument::Parse("<Doc><Date>22.07.2013</Date></Doc>").Root()),
                 EConvertError);
    // A row's XML is parsed again when it is saved, so broken text in it surfaces there as an
    // exception.
    TDocumentRow bad;
    bad.Xml = "<Doc>";
    EXPECT_THROW(SaveDocumentRow(out.Root(), bad, c), EConvertError);
}
