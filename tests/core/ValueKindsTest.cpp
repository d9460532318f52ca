// The one reader of each kind of value: no default anywhere, every refusal names the field.

#include "core/NumberFormat.h"
#include "core/ValueKinds.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// Couples a rule with a label that appears only in failure messages.
struct TKindCase {
    const char* Name;
    TValueRule Rule;
};

// One rule for each kind of value, with bounds where the kind takes them. Two tests walk this
// list, so a kind added here is at once checked for its bad texts and for its handling of empty
// input.
std::vector<TKindCase> Kinds() {
    return {{"plane", PlaneCoordinateSpec()},
            {"angular", AngularCoordinateSpec()},
            {"distance", DistanceSpec()},
            {"signed distance", DistanceSpec(true)},
            {"angle", AngleSpec(0, 360)},
            {"whole", WholeSpec(-32768, 32767)},
            {"decimal", DecimalSpec(-99999.99, 99999.99, 2)},
            {"date", DateSpec()},
            {"text", TextSpec(5)},
            {"pattern", PatternTextSpec(13, QStringLiteral("\\d+:\\d+:\\d+"), QStringLiteral("00:00:0000000"))}};
}

class ValueKinds : public ::testing::Test {
protected:
    // A comma as separator makes the tests with a point in the text meaningful: both signs have to
    // be read whatever the locale says.
    void SetUp() override { SetLocaleDecimalSeparator(QLatin1Char(',')); }
    // Drops the override so that it does not reach tests of other suites in the same process.
    void TearDown() override { SetLocaleDecimalSeparator(QChar()); }
};

// The texts come from BadTextsOf, which derives them from the rule, so they suit each kind's own
// bounds and form.
TEST_F(ValueKinds, EveryBadTextOfEveryKindIsRefusedNamingTheField) {
    for (const TKindCase& k : Kinds())
        for (const QString& bad : BadTextsOf(k.Rule)) {
            try {
                // The result is kept so that a failure can show what the bad text was turned into.
                // Any exception other than EValueRefused is not caught and fails the test.
                const QVariant v = ReadValue(k.Rule, bad, QStringLiteral("Поле:"));
                ADD_FAILURE() << k.Name << " took \"" << bad.toStdString() << "\" as " << v.toString().toStdString();
            } catch (const EValueRefused& Refusal) {
                // The label is passed as "Поле:" and quoted without its colon, so window captions
                // can be handed over as they are.
                EXPECT_TRUE(Refusal.Message().startsWith(QStringLiteral("«Поле»")))
                    << k.Name << ": " << Refusal.Message().toStdString();
            }
        }
}

// Blanks and a tab count as empty just as the empty string does, for texts and dates as well as
// numbers.
TEST_F(ValueKinds, EmptyIsNoValueNeverZero) {
    for (const TKindCase& k : Kinds())
        for (const char* empty : {"", "  ", "\t"}) {
            EXPECT_THROW(ReadValue(k.Rule, QString::fromUtf8(empty), QStringLiteral("Поле")), EValueRefused) << k.Name;
            // Allowing empty does not help here: ReadNumberValue hands back a plain number, which
            // has no way to say "no value", so it refuses where ReadValue below returns a null
            // variant.
            EXPECT_THROW(ReadNumberValue(EmptyAllowed(k.Rule), QString::fromUtf8(empty), QStringLiteral("Поле")),
                         EValueRefused)
                << k.Name;
            // Where the field's kind allows it, empty stores the column's empty value, not 0.
            EXPECT_TRUE(ReadValue(EmptyAllowed(k.Rule), QString::fromUtf8(empty), QStringLiteral("Поле")).isNull())
                << k.Name;
        }
}

TEST_F(ValueKinds, GoodTextsAreReadAsGivenWithEitherSeparator) {
    // Expected carries the type as well as the value: whole numbers come back as qint64, dates as
    // QDate. Degrees, minutes and seconds become decimal degrees: 55 + 45/60 + 36/3600 = 55.76.
    // The limits -32768 and 32767 are themselves accepted. Blanks around a number are ignored, but
    // a text keeps them, and they count: " ябв " fills the width of 5 exactly.
    const struct {
        TValueRule Rule;
        const char* Text;
        QVariant Expected;
    } cases[] = {
        {PlaneCoordinateSpec(), "6000000,125", 6000000.125},
        {PlaneCoordinateSpec(), " 400000.5 ", 400000.5},
        {AngularCoordinateSpec(), "37,6", 37.6},
        {AngularCoordinateSpec(), "55°45'36\"", 55.76},
        {DistanceSpec(), "0", 0.0},
        {DistanceSpec(), "12,5", 12.5},
        {DistanceSpec(true), "-3.25", -3.25},
        {AngleSpec(-180, 180), "-90", -90.0},
        {WholeSpec(-32768, 32767), "32767", qint64(32767)},
        {WholeSpec(-32768, 32767), "-32768", qint64(-32768)},
        {DecimalSpec(-99999.99, 99999.99, 2), "99999,99", 99999.99},
        {DecimalSpec(-99999.99, 99999.99, 2), "1.50", 1.5},
        {DateSpec(), "31.12.2020", QDate(2020, 12, 31)},
        {DateSpec(), "2020-02-29", QDate(2020, 2, 29)},
        {TextSpec(5), " ябв ", QStringLiteral(" ябв ")},
    };
    for (const auto& c : cases) {
        const QVariant v = ReadValue(c.Rule, QString::fromUtf8(c.Text), QStringLiteral("Поле"));
        // Numbers are compared with a tolerance because values such as 55.76 come out of a
        // calculation and have no exact binary form. Other types must be equal.
        if (c.Expected.typeId() == QMetaType::Double)
            EXPECT_NEAR(v.toDouble(), c.Expected.toDouble(), 1e-9) << c.Text;
        else
            EXPECT_EQ(v, c.Expected) << c.Text;
    }
}

TEST_F(ValueKinds, RefusalsSayWhyInWords) {
    // Each row breaks one rule and pins the whole sentence shown to the user. 1e400 is too large
    // for a double, yet it is reported as out of bounds like 1e308, with the text as typed, and
    // not as "not a number". Lengths are counted in characters: "абвг" is 4, although it takes
    // more bytes in UTF-8. 1,125 has three decimals where two are allowed.
    const struct {
        TValueRule Rule;
        QString Text;
        const char* Says;
    } cases[] = {
        {DistanceSpec(), QStringLiteral(""), "«Расстояние»: значение не указано."},
        {DistanceSpec(), QStringLiteral("1e308"), "«Расстояние» = 1e308 вне допустимых границ (от 0 до 20000000)."},
        {DistanceSpec(), QStringLiteral("1e400"), "«Расстояние» = 1e400 вне допустимых границ (от 0 до 20000000)."},
        {DistanceSpec(), QStringLiteral("nan"), "«Расстояние» = \"nan\" не является числом."},
        {TextSpec(3), QStringLiteral("абвг"), "«Расстояние»: текст длиннее 3 знаков (4)."},
        {TextSpec(3), QStringLiteral("a\x01"), "«Расстояние»: текст содержит управляющий символ (код 1)."},
        {TextSpec(3), QStringLiteral("日"), "«Расстояние»: знак «日» не может быть записан в кодировке Windows-1251."},
        {WholeSpec(0, 10), QStringLiteral("2,5"), "«Расстояние» = \"2,5\" не является целым числом."},
        {DecimalSpec(0, 10, 2), QStringLiteral("1,125"), "«Расстояние» = 1,125: больше 2 знаков после запятой."},
        {PatternTextSpec(13, QStringLiteral("\\d+:\\d+:\\d+"), QStringLiteral("00:00:0000000")), QStringLiteral("50:01"),
         "«Расстояние» = \"50:01\": ожидается вид 00:00:0000000."},
    };
    for (const auto& c : cases) {
        try {
            ReadValue(c.Rule, c.Text, QStringLiteral("Расстояние:"));
            // Reached only if the text was accepted, as ReadValue otherwise leaves by the
            // exception.
            ADD_FAILURE() << c.Text.toStdString();
        } catch (const EValueRefused& Refusal) {
            EXPECT_EQ(Refusal.Message(), QString::fromUtf8(c.Says));
        }
    }
}

TEST_F(ValueKinds, AFieldRefusesInTheWindowsWordsWhenItHasThem) {
    // The last member of the declaration is the field's own refusal sentence. When it is given it
    // replaces the detailed message, so neither bounds nor the typed text appear in it.
    const TFieldTable Table{QStringLiteral("W"),
                            {TFieldDecl{QStringLiteral("Edit1"), QStringLiteral("FDistance"), QStringLiteral("Расстояние:"),
                                        DistanceSpec(), QStringLiteral("Неверно введено расстояние! Повторите ввод.")}}};
    EXPECT_EQ(ReadNumberField(Table.Field(QStringLiteral("Edit1")), QStringLiteral("2,5")), 2.5);
    try {
        // The number is above the distance limit of 20000000, so the range check refuses it.
        ReadNumberField(Table.Field(QStringLiteral("Edit1")), QStringLiteral("1e308"));
        ADD_FAILURE();
    } catch (const EValueRefused& Refusal) {
        EXPECT_EQ(Refusal.Message(), QStringLiteral("Неверно введено расстояние! Повторите ввод."));
    }
    // An undeclared name raises an error; it does not yield a field with some default rule.
    EXPECT_THROW(Table.Field(QStringLiteral("Edit2")), ETerravox);
}

// A text of a table's column is read against the code page of the table's own charset: what
// one charset holds another lacks, the first character it lacks is named (a pair of halves beyond
// the basic plane whole), and an unknown charset is refused in words, never taken as any.
TEST_F(ValueKinds, ATableTextIsReadInItsTablesCharset) {
    // Pairs of rows show that the charset decides: é is refused for WindowsCyrillic and held by
    // WindowsLatin1 and CodePage437. In "Точка №5 €" the sign № belongs to ISO 8859-5, so the
    // first lacking character is €. The name windowslatin1 is found regardless of case, and
    // Neutral holds every text tried here.
    const struct {
        const char* Charset;
        QString Text;
        QString Lacking; // empty: held
    } cases[] = {
        {"WindowsCyrillic", QStringLiteral("Точка №5 «А»"), {}},
        {"WindowsCyrillic", QStringLiteral("café"), QStringLiteral("é")},
        {"WindowsLatin1", QStringLiteral("café Straße €"), {}},
        {"WindowsLatin1", QStringLiteral("ab т"), QStringLiteral("т")},
        {"windowslatin1", QStringLiteral("x\U0001F600y"), QStringLiteral("\U0001F600")},
        {"ISO8859_5", QStringLiteral("Точка"), {}},
        {"ISO8859_5", QStringLiteral("Точка №5 €"), QStringLiteral("€")},
        {"WindowsGreek", QStringLiteral("αβγ"), {}},
        {"CodePage437", QStringLiteral("╔═╗"), {}},
        {"CodePage437", QStringLiteral("é€"), QStringLiteral("€")},
        {"Neutral", QStringLiteral("日本 т é \U0001F600"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Charset) + " " + c.Text.toStdString());
        const QByteArray CodePage = CodePageOfCharset(QLatin1String(c.Charset));
        // The emoji takes two UTF-16 units. Lacking holds both, so a result with only the first
        // half would not match.
        EXPECT_EQ(FirstNotInCodePage(c.Text, CodePage), c.Lacking);
        // A width of 40 is more than any text above needs, so a refusal can come only from the
        // charset.
        const TValueRule Rule = TableTextSpec(40, QLatin1String(c.Charset));
        if (c.Lacking.isEmpty()) {
            EXPECT_EQ(ReadValue(Rule, c.Text, QStringLiteral("Имя")).toString(), c.Text);
        } else {
            try {
                ReadValue(Rule, c.Text, QStringLiteral("Имя"));
                ADD_FAILURE() << "taken";
            } catch (const EValueRefused& E) {
                // The message names the code page found for the charset, not the charset's own
                // name from the table.
                EXPECT_EQ(E.Message(), QStringLiteral("«Имя»: знак «%1» не может быть записан в кодировке %2.")
                                           .arg(c.Lacking, QString::fromLatin1(CodePage)));
            }
        }
    }
    EXPECT_THROW(CodePageOfCharset(QStringLiteral("Klingon")), EValueRefused);
    // An empty name is refused like an unknown one, so a table whose charset was not determined
    // cannot slip through as some default.
    EXPECT_THROW(CodePageOfCharset(QString()), EValueRefused);
}

// The state's plan schema's patterns, as it writes them, with its maxLength: a text is taken
// when the schema's validator takes it (the whole text matches, \d is any decimal digit), and
// refused naming the field and the form otherwise.
TEST_F(ValueKinds, ATextWithAPatternIsTakenWholeOrRefusedNamingTheForm) {
    const QString Number = QStringLiteral("\\d+:\\d+:\\d+:\\d+");
    const QString Block = QStringLiteral("\\d+:\\d+:\\d+");
    // The part before the colon is optional but must be a full four-group number when present:
    // ":ЗУ1" and "50:01:0000001:7:ЗУ1" pass, while "1:ЗУ1" does not.
    const QString Designation = QStringLiteral("(\\d+:\\d+:\\d+:\\d+)?:ЗУ\\d+");
    const QString Guid =
        QStringLiteral("[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12}");
    // The bad texts aim at particular mistakes. "…:7\n" passes an expression anchored with $,
    // which also matches before a final line break, so the match must reach the true end of the
    // text. Blanks at either end are not trimmed for a patterned text. The long number at the end
    // of the first list has the right form and fails on its width. Look-alikes such as the digit 3
    // or the Latin Z in place of З are refused, as are lower-case letters.
    const struct {
        TValueRule Rule;
        std::vector<const char*> Good;
        std::vector<const char*> Bad;
    } cases[] = {
        {PatternTextSpec(40, Number, QStringLiteral("00:00:0000000:00")),
         {"50:01:0000001:7", "0:0:0:0", "00:00:0000000:00", "５０:01:٠١:7"},
         {"50:01:0000001", "50:01:0000001:7:8", "50:01:0000001:", ":01:0000001:7", "50:01:0000001:7 ",
          " 50:01:0000001:7", "50.01.0000001.7", "50:01:0000001:7x", "50:01:0000001:-7", "50:01:0000001:7\n",
          "1:1:1:1\n1:1:1:1", "50:01:0000001:7;1:1:1:1", "1:1:1:11111111111111111111111111111111111"}},
        {PatternTextSpec(13, Block, QStringLiteral("00:00:0000000")),
         {"50:01:0000001", "1:2:3"},
         {"50:01", "50:01:0000001:7", "50:01:000000a", "50::0000001"}},
        {PatternTextSpec(50, Designation, QStringLiteral(":ЗУ1")),
         {":ЗУ1", ":ЗУ12", "50:01:0000001:7:ЗУ1"},
         {"ЗУ1", ":ЗУ", ":зу1", ":3У1", ":ZУ1", "50:01:0000001:ЗУ1", "50:01:0000001:7ЗУ1", ":ЗУ1:ЗУ2", "1:ЗУ1"}},
        {PatternTextSpec(36, Guid, QStringLiteral("00000000-0000-0000-0000-000000000000")),
         {"0123abcd-ABCD-4ef0-89ab-0123456789ab"},
         {"0123abcg-abcd-4ef0-89ab-0123456789ab", "{0123abcd-abcd-4ef0-89ab-0123456789ab}",
          "0123abcdabcd4ef089ab0123456789ab", "0123abcd-abcd-4ef0-89ab-0123456789a"}},
    };
    for (const auto& c : cases) {
        // An accepted text must come back unchanged: the full-width and Arabic-Indic digits, for
        // instance, are not turned into ordinary ones.
        for (const char* good : c.Good)
            EXPECT_EQ(ReadValue(c.Rule, QString::fromUtf8(good), QStringLiteral("Поле")).toString(), QString::fromUtf8(good))
                << c.Rule.Pattern.toStdString() << " " << good;
        for (const char* bad : c.Bad) {
            // Adds pattern and text to any failure within this round, including an exception of an
            // unexpected type.
            SCOPED_TRACE(c.Rule.Pattern.toStdString() + " \"" + bad + "\"");
            try {
                ReadValue(c.Rule, QString::fromUtf8(bad), QStringLiteral("Поле:"));
                ADD_FAILURE() << "taken";
            } catch (const EValueRefused& E) {
                EXPECT_TRUE(E.Message().startsWith(QStringLiteral("«Поле»"))) << E.Message().toStdString();
            }
        }
        // The form a refusal shows is one the pattern takes.
        EXPECT_TRUE(MatchesPattern(c.Rule.Pattern, c.Rule.Example)) << c.Rule.Example.toStdString();
        // An optional field's empty text is no value, whatever the pattern.
        EXPECT_TRUE(ReadValue(EmptyAllowed(c.Rule), QString(), QStringLiteral("Поле")).isNull());
    }
}

// The bad texts of a patterned field hold texts that only the pattern refuses, so that every
// declared field's pattern is driven; the list of value paths shows the pattern.
TEST_F(ValueKinds, APatternIsDrivenByItsBadTextsAndShownInTheList) {
    const TValueRule Rule = PatternTextSpec(40, QStringLiteral("\\d+:\\d+:\\d+:\\d+"), QStringLiteral("00:00:0000000:00"));
    // The same rule without its pattern serves as a comparison: what it accepts and Rule refuses
    // was refused by the pattern alone.
    TValueRule Unpatterned = Rule;
    Unpatterned.Pattern.clear();
    int onlyByPattern = 0, onlyByWidth = 0;
    // Texts over the width are counted if they match the pattern. If none did, the pattern would
    // refuse them all and a missing width check would go unnoticed.
    for (const QString& bad : BadTextsOf(Rule)) {
        // The text too long is of the pattern's form, so that a width not checked shows.
        if (bad.size() > Rule.Width)
            onlyByWidth += MatchesPattern(Rule.Pattern, bad);
        EXPECT_THROW(ReadValue(Rule, bad, QStringLiteral("Поле")), EValueRefused) << bad.toStdString();
        try {
            // An exception here means that another check, such as the width, refuses the text too,
            // so it does not count as the pattern's work.
            ReadValue(Unpatterned, bad, QStringLiteral("Поле"));
            ++onlyByPattern;
        } catch (const EValueRefused&) {
        }
    }
    EXPECT_GE(onlyByPattern, 1);
    // Exactly one text is too long and otherwise well formed; a change to BadTextsOf that adds or
    // drops such a text shows up here.
    EXPECT_EQ(onlyByWidth, 1);
    // The description gives width, pattern and example form, and ends with the note that empty
    // means no value, since the rule passed here allows empty.
    EXPECT_EQ(RuleText(EmptyAllowed(Rule)),
              QStringLiteral("текст до 40 знаков, шаблон \\d+:\\d+:\\d+:\\d+ (вид 00:00:0000000:00), пустое - нет значения"));
}

} // namespace
