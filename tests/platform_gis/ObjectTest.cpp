/*
 * Checks the text form of pen, brush, symbol and font styles and the basic behaviour of GisObject.
 * Clauses are parsed into style values and written back in one normal spelling, or refused with
 * EGisRefused when malformed or out of range. The same parsers also work on a token stream, taking
 * one clause and leaving the rest for the next call. The object tests then cover which clauses
 * each type reports, how bounds and nodes are gathered over the parts, and how copies that share a
 * style stay independent when one is changed.
 */
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisLexer.h"
#include "platform/gis/GisObject.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Parses a clause by its keyword and writes it back.
QString RoundTrip(const QString& text) {
    // Takes what stands before the first bracket, trimmed and in lower case, so "  pen(  2 , 60"
    // still selects the pen parser.
    const QString word = text.trimmed().section(QLatin1Char('('), 0, 0).trimmed().toLower();
    if (word == QLatin1String("pen"))
        return PenClause(ParsePenClause(text));
    if (word == QLatin1String("brush"))
        return BrushClause(ParseBrushClause(text));
    if (word == QLatin1String("symbol"))
        return SymbolClause(ParseSymbolClause(text));
    // Any other keyword falls through to the font parser, which has to refuse it if it is not a
    // font.
    return FontClause(ParseFontClause(text));
}

} // namespace

TEST(GisObjectClause, ParsesAndWritesAsTheGisDoes) {
    // Writing normalises the text: keyword capitalised, spaces inside the brackets dropped,
    // doubled quotes in a font name kept doubled. A brush background of -1 is left out, so "Brush
    // (2, 255, -1)" comes back as "Brush (2,255)".
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"Pen (1,2,0)", "Pen (1,2,0)"},
        {"  pen(  2 , 60 ,16711680 )  ", "Pen (2,60,16711680)"},
        {"Pen (11,2,255)", "Pen (11,2,255)"},
        {"Brush (2,16777215,16777215)", "Brush (2,16777215,16777215)"},
        {"BRUSH(1,0)", "Brush (1,0)"},
        {"Brush (2, 255, -1)", "Brush (2,255)"},
        {"Symbol (35,0,12)", "Symbol (35,0,12)"},
        {"Symbol (49, 0, 12, \"MapInfo Symbols\", 0, 0)", "Symbol (49,0,12,\"MapInfo Symbols\",0,0)"},
        {"symbol (64,255,12,\"Знаки \"\"ГУ\"\"\",17,45.5)",
         "Symbol (64,255,12,\"Знаки \"\"ГУ\"\"\",17,45.5)"},
        {"Symbol (\"PIN1-32.BMP\",255,18,0)", "Symbol (\"PIN1-32.BMP\",255,18,0)"},
        {"Font (\"Arial CYR\",0,9,0)", "Font (\"Arial CYR\",0,9,0)"},
        {"FONT ( \"Arial\" , 1 , 10 , 255 , 16777215 )", "Font (\"Arial\",1,10,255,16777215)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundTrip(QString::fromUtf8(c.text)), QString::fromUtf8(c.written)) << c.text;

    const GisBrush transparent = ParseBrushClause(QStringLiteral("Brush (1,0)"));
    // A background that is not given is held as -1, the same value as one written out as -1.
    EXPECT_EQ(transparent.backColor, -1);
    const GisSymbol fontSymbol =
        ParseSymbolClause(QStringLiteral("Symbol (49,0,12,\"MapInfo Symbols\",0,0)"));
    EXPECT_EQ(fontSymbol.fontName, QStringLiteral("MapInfo Symbols"));
    // In the form with a font name the first number still goes into shape.
    EXPECT_EQ(fontSymbol.shape, 49);
    EXPECT_EQ(ParseFontClause(QStringLiteral("Font (\"Arial CYR\",0,9,0)")).backColor, -1);
}

TEST(GisObjectClause, RefusesBadText) {
    using Parse = std::function<void(const QString&)>;
    const Parse pen = [](const QString& t) { ParsePenClause(t); };
    const Parse brush = [](const QString& t) { ParseBrushClause(t); };
    const Parse symbol = [](const QString& t) { ParseSymbolClause(t); };
    const Parse font = [](const QString& t) { ParseFontClause(t); };
    const struct {
        // A reference to one of the four std::function objects above, which live until the test
        // ends, so the rows hold no copies.
        const Parse& parse;
        const char* text;
    } cases[] = {
        {pen, ""},
        {pen, "Pen"},
        {pen, "Pen (1,2)"},
        {pen, "Pen (1,2,0"},
        {pen, "Pen (1,2,0) Brush"},
        {pen, "Pen (1 2 0)"},
        {pen, "Pen (1.5,2,0)"},
        {pen, "Pen (1,0,0)"}, // no pattern 0
        {pen, "Pen (9,2,0)"}, // widths 8..10 do not exist
        {pen, "Pen (1,2,16777216)"},
        {pen, "Pen (1,2,\"0\")"},
        {pen, "Brush (2,0,0)"},
        {brush, "Brush (2)"},
        {brush, "Brush (10,0,0)"},
        {brush, "Brush (2,-1)"}, // only the background may be transparent
        {brush, "Brush (2,0,0,0)"},
        {symbol, "Symbol (35,0,0)"},
        {symbol, "Symbol (68,0,12)"},
        {symbol, "Symbol (49,0,12,\"\",0,0)"},
        {symbol, "Symbol (49,0,12,\"MapInfo Symbols\",0)"},
        {font, "Font (Arial,0,9,0)"},
        {font, "Font (\"Arial\",0,9)"},
        {font, "Font (\"Arial\",-1,9,0)"},
    };
    // The row's text is printed on failure, since many rows share the same parser.
    for (const auto& c : cases)
        EXPECT_THROW(c.parse(QString::fromUtf8(c.text)), EGisRefused) << c.text;

    try {
        ParsePenClause(QStringLiteral("Pen (1,2)"));
        FAIL();
    } catch (const EGisRefused& e) {
        // The message names the token found and the one expected: after "1,2" the pen still needs
        // a comma and a third number, but meets the closing bracket.
        EXPECT_EQ(e.Message(), QStringLiteral("Найдено [)] при поиске [,]."));
    }
}

TEST(GisObjectClause, StreamTakesOneClauseAtATime) {
    // Unlike the parsers that take a whole string, which refuse "Pen (1,2,0) Brush", the stream
    // versions must stop right after their closing bracket, or the brush would not be found.
    GisTokenStream s(QStringLiteral("Set Style Pen (2,2,255) Brush (2,65280)"));
    s.ExpectKeyword(QStringLiteral("Set"));
    s.ExpectKeyword(QStringLiteral("Style"));
    EXPECT_EQ(ParsePenClause(s), (GisPen{2, 2, 255}));
    EXPECT_EQ(ParseBrushClause(s), (GisBrush{2, 65280, -1}));
    // Both clauses consumed exactly their own tokens, with nothing left over.
    EXPECT_TRUE(s.AtEnd());
}

TEST(GisObject, StyleClausesByType) {
    const struct {
        GisObjectType type;
        const char* clause2;
        const char* clause3;
    } cases[] = {
        {GisObjectType::Point, "Symbol (35,0,12)", ""},
        {GisObjectType::Line, "Pen (1,2,0)", ""},
        {GisObjectType::Polyline, "Pen (1,2,0)", ""},
        {GisObjectType::Region, "Pen (1,2,0)", "Brush (2,16777215)"},
        {GisObjectType::Ellipse, "Pen (1,2,0)", "Brush (2,16777215)"},
        {GisObjectType::Text, "Font (\"Arial\",0,9,0)", ""},
        {GisObjectType::Collection, "", ""},
    };
    for (const auto& c : cases) {
        // Only the type is set, so the clauses expected here show the default styles as well as
        // which style belongs to which type.
        GisObject o;
        o.type = c.type;
        EXPECT_EQ(o.StyleClause2(), QString::fromUtf8(c.clause2)) << int(c.type);
        EXPECT_EQ(o.StyleClause3(), QString::fromUtf8(c.clause3)) << int(c.type);
    }

    GisObject region;
    region.type = GisObjectType::Region;
    region.pen = GisPen{2, 60, 255};
    region.brush = GisBrush{2, 16777215, 16777215};
    EXPECT_EQ(region.StyleClause2(), QStringLiteral("Pen (2,60,255)"));
    EXPECT_EQ(region.StyleClause3(), QStringLiteral("Brush (2,16777215,16777215)"));
}

TEST(GisObject, BoundsAndNodes) {
    GisObject pline;
    pline.type = GisObjectType::Polyline;
    pline.parts = {{{5, -1}, {2, 3}}, {{-4, 7}, {0, 0}, {1, 1}}};
    GisXY lo, hi;
    pline.Bounds(lo, hi);
    // The extremes come from different sections: -4 from the second, -1 from the first. Looking at
    // one part only would miss one of them.
    EXPECT_EQ(lo, (GisXY{-4, -1}));
    EXPECT_EQ(hi, (GisXY{5, 7}));
    EXPECT_EQ(pline.NodeCount(), 5);

    GisObject ellipse; // a box given corner to corner in any order
    ellipse.type = GisObjectType::Ellipse;
    // boxMin holds the larger corner here; Bounds has to sort each axis separately to give (0, 5)
    // and (10, 20).
    ellipse.boxMin = {10, 20};
    ellipse.boxMax = {0, 5};
    ellipse.Bounds(lo, hi);
    EXPECT_EQ(lo, (GisXY{0, 5}));
    EXPECT_EQ(hi, (GisXY{10, 20}));

    GisObject empty;
    empty.type = GisObjectType::Region;
    empty.Bounds(lo, hi);
    // lo still holds the ellipse's corner (0, 5), so this also shows that Bounds overwrites its
    // outputs when there are no nodes.
    EXPECT_EQ(lo, GisXY());
    EXPECT_EQ(empty.NodeCount(), 0);
}

// Objects share a symbol or a font held once: a change made through one object is its own, and
// two of the same style compare equal however they got it.
TEST(GisObject, SharedStylesChangeOnlyTheObjectChanged) {
    GisObject a;
    a.symbol = GisSymbol{34, 255, 10};
    a.font = GisFont{};
    // The copy may share storage with a, so the writes below must detach b's style first.
    GisObject b = a;
    b.symbol->color = 65280;
    b.font->name = QStringLiteral("Courier");
    // The original keeps 255 and Arial although b was changed through its own arrow operator.
    EXPECT_EQ(a.symbol->color, 255);
    EXPECT_EQ(a.font->name, QStringLiteral("Arial"));
    EXPECT_EQ(b.symbol->color, 65280);
    EXPECT_NE(a.symbol, b.symbol);

    GisObject c;
    // Built separately from a's symbol, so the equality below has to compare contents and not
    // addresses.
    c.symbol = GisSymbol{34, 255, 10};
    EXPECT_EQ(a.symbol, c.symbol);
    EXPECT_EQ(a.StyleClause2(), c.StyleClause2());
    c.symbol.reset();
    EXPECT_FALSE(c.symbol);
    // Once reset, the holder behaves like an empty optional and yields the fallback.
    EXPECT_EQ(c.symbol.value_or(GisSymbol{}), GisSymbol{});
    // Clearing c's symbol leaves a's in place.
    EXPECT_TRUE(a.symbol.has_value());
}
