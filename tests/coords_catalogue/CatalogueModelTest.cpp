// The catalogue without the GIS: through numbering and duplicate matching of the buffers, the rows
// of each kind, the text lines and their centring, and the bytes of the file.

#include "coords/Catalogue.h"
#include "coords/CatalogueText.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace MainWindowTest;

namespace {

// Names the nodes of every ring by letters in order: A, B, C ... (closing copy too).
TSelectedObject Named(const QString& Kind, const SectionList& Sections, const QStringList& Names, int Row = 0) {
    TSelectedObject o = Selected(Kind, Sections, Row);
    int i = 0;
    // The last entry of a ring counts as its closing copy, so the naming loop stops one short of
    // it and the copy then takes the first node's name. The counter runs on from ring to ring, and
    // value() gives an empty name once Names is used up. A ring without entries must not get here,
    // since last() and first() need one.
    for (TMyPoints& ring : o.Rings) {
        for (int k = 0; k + 1 < ring.size(); ++k)
            ring[k].Num = Names.value(i++);
        ring.last().Num = ring.first().Num;
    }
    return o;
}

QStringList PointNames(const TMyPoints& B) {
    QStringList r;
    for (const TMyPoint& p : B)
        r << p.Num;
    return r;
}

// Joins the labels of both ends, while SideNumbers joins their integer PointIndex. Comparing both
// with one expected list shows that label and index of a buffered node agree.
QStringList Sides(const QVector<TLinePair>& B) {
    QStringList r;
    for (const TLinePair& l : B)
        r << QStringLiteral("%1-%2").arg(l.Start.Num, l.End.Num);
    return r;
}

QStringList SideNumbers(const QVector<TLinePair>& B) {
    QStringList r;
    for (const TLinePair& l : B)
        r << QStringLiteral("%1-%2").arg(l.Start.PointIndex).arg(l.End.PointIndex);
    return r;
}

const SectionList TriangleABC = {{{0, 0}, {0, 10}, {10, 0}}};
// Shares C (10, 0); its other nodes D and E.
const SectionList TriangleCDE = {{{10, 0}, {20, 10}, {20, 0}}};
const SectionList Square = {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}};

} // namespace

// Two triangles with one common node come in two calls on the same buffer: 3 + 2 nodes give 1 to 5
// when the shared one is skipped, 3 + 3 give 1 to 6 when it is taken again. The fourth argument of
// CollectBufferNodes asks for through numbering, the fifth is IgnoreDup.
TEST(CatalogueBuffers, PointsAreNumberedThroughAndSharedNodesFollowIgnoreDup) {
    struct Case {
        bool IgnoreDup;
        QStringList Expected;
    } cases[] = {{true, {"1", "2", "3", "4", "5"}}, {false, {"1", "2", "3", "4", "5", "6"}}};
    for (const Case& c : cases) {
        TOptionsSettings s;
        TCatalogueBuffers b;
        CollectBufferNodes(b, {Named(KindRegion, TriangleABC, {"A", "B", "C"})}, ckPoints, true, c.IgnoreDup, s);
        CollectBufferNodes(b, {Named(KindRegion, TriangleCDE, {"C", "D", "E"})}, ckPoints, true, c.IgnoreDup, s);
        EXPECT_EQ(PointNames(b.Points), c.Expected) << c.IgnoreDup;
        // The shared node C (10, 0) is kept once as 3, or again under a number of the second run.
        EXPECT_EQ(b.Points[2].X, 10);
        if (!c.IgnoreDup) {
            EXPECT_EQ(b.Points[3].X, 10);
        }
        // Numbering starts at 1 and does not restart with the second call, so the index equals the
        // one-based place in the buffer.
        for (int i = 0; i < b.Points.size(); ++i)
            EXPECT_EQ(b.Points[i].PointIndex, i + 1);
    }
}

TEST(CatalogueBuffers, NumbersTakePrefixPostfixAndFirstNumber) {
    TOptionsSettings s;
    s.FLabelPrefix = QStringLiteral("т.");
    s.FLabelPostfix = QStringLiteral("а");
    s.FFirstNumber = 7;
    TCatalogueBuffers b;
    CollectBufferNodes(b, {Named(KindRegion, TriangleABC, {"A", "B", "C"})}, ckPoints, true, true, s);
    EXPECT_EQ(PointNames(b.Points), (QStringList{"т.7а", "т.8а", "т.9а"}));
    // The next number is the larger of the wanted first number and one past the highest used:
    // after 7, 8 and 9 a wish for 7 gives 10, a wish for 20 gives 20. An empty buffer gives the
    // wish itself.
    EXPECT_EQ(NextBufferPointNumber(b.Points, 7), 10);
    EXPECT_EQ(NextBufferPointNumber(b.Points, 20), 20);
    EXPECT_EQ(NextBufferPointNumber({}, 5), 5);
    EXPECT_EQ(NextBufferLineNumber({}, 5), 5);
}

TEST(CatalogueBuffers, SquareSidesShareOrRenumberTheirNodes) {
    // The square again with its first node twice: the end of the closing side matches the first
    // pair's start before its end.
    const SectionList SquareFirstTwice = {{{0, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 0}}};
    // With IgnoreDup a side starts on the number its neighbour ended with, so the square needs 4
    // numbers and the next is 5. Without it a side takes two new numbers, except that the closing
    // side ends on the first pair's start: 1-2, 3-4, 5-6, 7-1, next 8. The doubled first node adds
    // a side of zero length, hence 9-1 and next 10.
    struct Case {
        bool IgnoreDup;
        SectionList Shape;
        QStringList Numbers;
        int Next;
    } cases[] = {{true, Square, {"1-2", "2-3", "3-4", "4-1"}, 5},
                 {false, Square, {"1-2", "3-4", "5-6", "7-1"}, 8},
                 {false, SquareFirstTwice, {"1-2", "3-4", "5-6", "7-8", "9-1"}, 10}};
    for (const Case& c : cases) {
        TCatalogueBuffers b;
        CollectBufferNodes(b, {Named(KindRegion, c.Shape, {"A", "B", "C", "D", "E"})}, ckLines, true, c.IgnoreDup, {});
        EXPECT_EQ(SideNumbers(b.Lines), c.Numbers) << c.IgnoreDup;
        EXPECT_EQ(Sides(b.Lines), c.Numbers) << c.IgnoreDup;
        EXPECT_EQ(NextBufferLineNumber(b.Lines, 1), c.Next);
    }
}

TEST(CatalogueBuffers, ConfirmingTheBufferedSelectionAgain) {
    const QVector<TSelectedObject> sel = {Named(KindRegion, TriangleABC, {"A", "B", "C"})};
    // With IgnoreDup nothing is added; without it the nodes come again under their own names.
    TCatalogueBuffers b;
    CollectBufferNodes(b, sel, ckPoints, true, true, {});
    CollectBufferNodes(b, sel, ckPoints, false, true, {});
    EXPECT_EQ(PointNames(b.Points), (QStringList{"1", "2", "3"}));
    TCatalogueBuffers c;
    CollectBufferNodes(c, sel, ckPoints, true, false, {});
    CollectBufferNodes(c, sel, ckPoints, false, false, {});
    EXPECT_EQ(PointNames(c.Points), (QStringList{"1", "2", "3", "A", "B", "C"}));
    // A node that keeps its own name still gets the running index, so C, sixth in the buffer, has
    // 6 although its label is no number.
    EXPECT_EQ(c.Points[5].PointIndex, 6);
    // Sides of the same selection again with IgnoreDup keep the buffered numbers.
    TCatalogueBuffers l;
    // For sides IgnoreDup governs the numbers of the nodes, not whether a side is stored: the
    // second call appends its three sides again, and their ends take 1, 2 and 3 from the buffer
    // instead of A, B and C.
    CollectBufferNodes(l, sel, ckLines, true, true, {});
    CollectBufferNodes(l, sel, ckLines, false, true, {});
    EXPECT_EQ(Sides(l.Lines), (QStringList{"1-2", "2-3", "3-1", "1-2", "2-3", "3-1"}));
}

TEST(CatalogueBuffers, KindOutsideTheModesAddsNothing) {
    TCatalogueBuffers b;
    CollectBufferNodes(b, {Named(KindRegion, Square, {"A", "B", "C", "D"})}, -1, true, true, {});
    CollectBufferNodes(b, {Named(KindRegion, Square, {"A", "B", "C", "D"})}, 3, true, true, {});
    EXPECT_TRUE(b.Empty(ckPoints));
    EXPECT_TRUE(b.Empty(ckLines));
}

// The one catalogue's area is the current selection's, whatever the buffer holds of earlier
// selections; a catalogue per object has its row's area.
TEST(CatalogueBuffers, OneCatalogueAreaIsTheCurrentSelections) {
    // The values tell the sources apart: the selection gives 42, a row a multiple of 100. The
    // object is made with row 9, yet 100 is expected below, so RowArea is asked for 1, the
    // object's one-based place in Objects; asking for 9 would give 900.
    TCatalogueSource src;
    src.Objects = {Selected(KindRegion, Square, 9)};
    src.Template = {"T"};
    src.RowArea = [](int N) { return N * 100.0; };
    src.SelectionArea = [] { return 42.0; };
    for (const int kind : {ckPoints, ckLines, ckMeasurements}) {
        SCOPED_TRACE(kind);
        TCatalogueBuffers b;
        CollectBufferNodes(b, {Selected(KindRegion, Square, 5), Selected(KindRegion, Square, 7)}, kind, true, true, {});
        // value(0) gives a default catalogue when none was built, so a missing one fails the
        // comparison instead of stopping the program.
        EXPECT_DOUBLE_EQ(BuildCatalogueJob(kind, true, src, b).Catalogues.value(0).Area, 42.0);
        EXPECT_DOUBLE_EQ(BuildCatalogueJob(kind, false, src, b).Catalogues.value(0).Area, 100.0);
    }
}

namespace {

// Builds one catalogue per object from an empty buffer. SelectionArea stays unset because the area
// of such a catalogue comes through RowArea, which returns 0 here.
TCatalogueJob Job(int Kind, const QVector<TSelectedObject>& Objects, const QStringList& Template = {"T"},
                  const TOptionsSettings& S = {}) {
    TCatalogueSource src;
    src.Objects = Objects;
    src.Template = Template;
    src.Settings = S;
    src.RowArea = [](int) { return 0.0; };
    TCatalogueBuffers b;
    return BuildCatalogueJob(Kind, false, src, b);
}

QStringList Labels(const TCatalogue& C) {
    QStringList r;
    for (const QStringList& row : C.Rows)
        r << row[0];
    return r;
}

} // namespace

TEST(CatalogueRows, SidesOfRegionsLinesAndPoints) {
    // Region and polyline have the same nodes, so the closing side 3-1 is the whole difference
    // between them. As the point has no side, the last object moves up to catalogue 2 in the sides
    // job; in the points job catalogue 2 is the point.
    const QVector<TSelectedObject> objs = {Named(KindRegion, TriangleABC, {"1", "2", "3"}),
                                           Named(KindPolyline, TriangleABC, {"1", "2", "3"}),
                                           Named(KindPoint, {{{5, 5}}}, {"9"}),
                                           Named(KindLine, {{{0, 0}, {3, 4}}}, {"!1", "2"})};
    const TCatalogueJob sides = Job(ckLines, objs);
    // The point leaves no catalogue at all.
    ASSERT_EQ(sides.Catalogues.size(), 3);
    EXPECT_EQ(Labels(sides.Catalogues[0]), (QStringList{"1-2", "2-3", "3-1"}));
    EXPECT_EQ(Labels(sides.Catalogues[1]), (QStringList{"1-2", "2-3"}));
    EXPECT_EQ(Labels(sides.Catalogues[2]), (QStringList{"!1-2"}));
    // In the points kinds the point has its header and its node.
    const TCatalogueJob points = Job(ckPoints, objs);
    ASSERT_EQ(points.Catalogues.size(), 4);
    EXPECT_EQ(Labels(points.Catalogues[2]), (QStringList{"9"}));
    EXPECT_EQ(Labels(points.Catalogues[0]), (QStringList{"1", "2", "3"}));
    // A label starting with "!" is a block line like any other.
    const QVector<TCatalogueLine> lines = CatalogueTextLines(sides);
    const auto it = std::find_if(lines.cbegin(), lines.cend(),
                                 [](const TCatalogueLine& L) { return L.Text.startsWith(QLatin1String("!1-2")); });
    ASSERT_NE(it, lines.cend());
    EXPECT_FALSE(it->Header);
}

TEST(CatalogueRows, MeasuredAngleFollowsMethodAndLeftAngles) {
    TSelectedObject o = Named(KindRegion, TriangleABC, {"1", "2", "3"});
    o.Rings[0][0].MeasAngle = 90;
    o.Rings[0][0].MeasDist = 12.5;
    // With method 0 the cleared flag turns 90 into 360 - 90 = 270, while method 1 prints 90 with
    // the flag cleared. Method 2 adds a second line with the base line at two decimals, and method
    // 3 gives no line.
    struct Case {
        int Method;
        bool Left;
        double Printed;
        QStringList Lines;
    } cases[] = {
        {0, true, 90, {"Расчет по методу №1 (левые углы)"}},
        {0, false, 270, {"Расчет по методу №1 (правые углы)"}},
        {1, false, 90, {"Расчет по методу №2 (от предыдущей)"}},
        {2, true, 90, {"Расчет по методу №3 (от опорной)", "Опорная прямая: (1.50; 2.00) - (-3.25; 4.00)"}},
        {3, true, 90, {}},
    };
    for (const Case& c : cases) {
        TOptionsSettings s;
        s.FMethod = c.Method;
        s.FLeftAngles = c.Left;
        s.FBaseLineX1 = 1.5;
        s.FBaseLineY1 = 2;
        s.FBaseLineX2 = -3.25;
        s.FBaseLineY2 = 4;
        const TCatalogueJob j = Job(ckMeasurements, {o}, {"T"}, s);
        EXPECT_EQ(j.MethodLines, c.Lines) << c.Method;
        EXPECT_EQ(j.Catalogues[0].Rows[0], (QStringList{"1", "12.50", FormatAngle(c.Printed)})) << c.Method;
    }
}

namespace {

// Sets the flag by which CentreCatalogueLines treats a line: header lines are centred singly, body
// lines move together as one block.
QVector<TCatalogueLine> Block(const QStringList& Header, const QStringList& Body) {
    QVector<TCatalogueLine> r;
    for (const QString& h : Header)
        r << TCatalogueLine{h, true};
    for (const QString& b : Body)
        r << TCatalogueLine{b, false};
    return r;
}

int Indent(const QString& S) {
    int i = 0;
    while (i < S.size() && S[i] == QLatin1Char(' '))
        ++i;
    return i;
}

} // namespace

TEST(CatalogueText, CentringOnSixtyColumns) {
    const QString heading = QStringLiteral(" №№             X              Y"); // 32
    // A header line is indented by (60 - length) / 2, rounded down: 17 characters give 21. The
    // body shares the indent (60 - W) / 2, where W is the largest of the body's line lengths and
    // the header's length plus 1: the heading's 32 give 14, a header of 40 gives W = 41 and 9.
    // Lines longer than 60 get 0, not a negative indent.
    struct Case {
        QString Header;
        QString Row;
        int HeaderIndent;
        int BlockIndent;
    } cases[] = {
        {QStringLiteral("КАТАЛОГ КООРДИНАТ"), QStringLiteral("  1\t    2.00\t   3.00"), 21, 14},
        {QStringLiteral("объекта № 12"), QStringLiteral("x"), 24, 14},
        {QString(40, QLatin1Char('h')), QStringLiteral("x"), 10, 9},   // W = 41
        {QStringLiteral("h"), QString(40, QLatin1Char('r')), 29, 10},  // W = 40
        {QString(59, QLatin1Char('h')), QStringLiteral("x"), 0, 0},
        {QString(60, QLatin1Char('h')), QStringLiteral("x"), 0, 0},
        {QString(58, QLatin1Char('h')), QStringLiteral("x"), 1, 0},
        {QString(70, QLatin1Char('h')), QStringLiteral("x"), 0, 0},
    };
    for (const Case& c : cases) {
        const QStringList out = CentreCatalogueLines(Block({c.Header}, {heading, c.Row}));
        EXPECT_EQ(Indent(out[0]), c.HeaderIndent) << c.Header.size();
        EXPECT_EQ(Indent(out[1]) - 1, c.BlockIndent) << c.Header.size(); // the heading has its own blank
        EXPECT_EQ(out[2].mid(c.BlockIndent), c.Row) << c.Header.size();
    }
}

TEST(CatalogueText, FileIsWindows1251WithCrLfAndBlankLines) {
    // The line end follows the last line too, and a line of one blank keeps its blank. The last
    // text has a character that Windows-1251 lacks, which is written as a question mark.
    const QByteArray bytes = CatalogueFileBytes({QStringLiteral("Площадь = 1 кв.м"), QStringLiteral(" "),
                                                 QStringLiteral("№\tЁ€"), QStringLiteral("漢")});
    EXPECT_EQ(bytes, QByteArray("\xCF\xEB\xEE\xF9\xE0\xE4\xFC = 1 \xEA\xE2.\xEC\r\n \r\n\xB9\t\xA8\x88\r\n?\r\n"));
}

TEST(CatalogueText, PerObjectLinesWithAreaAndBlankLines) {
    TCatalogueJob j;
    j.Kind = ckPoints;
    // An area of 0 drops the area line together with the blank line before it, while the two
    // closing blank lines stay. Cells are padded to 3, 8 and 7 characters and joined by tabs.
    j.Catalogues << TCatalogue{{"H"}, {{"1", "2.00", "3.00"}}, 5} << TCatalogue{{"H2"}, {}, 0};
    QStringList texts;
    for (const TCatalogueLine& l : CatalogueTextLines(j))
        texts << l.Text;
    EXPECT_EQ(texts, (QStringList{"H", " ", " №№             X              Y", "точек", "  1\t    2.00\t   3.00", " ",
                                  AreaLine(5), " ", " ", "H2", " ", " №№             X              Y", "точек",
                                  " ", " "}));
    // One catalogue: no blank lines after the area.
    j.OneCatalogue = true;
    j.Catalogues.resize(1);
    EXPECT_EQ(CatalogueTextLines(j).last().Text, AreaLine(5));
}

TEST(CatalogueText, EmptySelectionReplacesTheFileWithAnEmptyOne) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("cat.txt"));
    QFile f(name);
    // The file has content first, so size 0 shows that a job without catalogues still truncates
    // it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    TCatalogueJob j;
    WriteCatalogueText(name, j);
    EXPECT_EQ(QFileInfo(name).size(), 0);
    // A folder that does not exist is refused with the file's name.
    try {
        WriteCatalogueText(dir.filePath(QStringLiteral("no/such.txt")), j);
        FAIL();
    } catch (const EInOutError& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("such.txt")));
    }
}

TEST(CatalogueBuffers, SamePointIsStrictlyCloserThanAMillimetre) {
    // The distance is taken along the straight line, not per axis: (0.0006, 0.0006) is about
    // 0.00085 away and counts as the same point, (0.0008, 0.0008) is about 0.00113 away and does
    // not.
    struct Case {
        double Dx, Dy;
        int Buffered;
    } cases[] = {{0, 0, 1}, {0.0009, 0, 1}, {0.0006, 0.0006, 1}, {0.0008, 0.0008, 2}, {0.001, 0, 2}, {0, 0.002, 2}};
    for (const Case& c : cases) {
        TCatalogueBuffers b;
        CollectBufferNodes(b, {Named(KindPoint, {{{0, 0}}}, {"A"}), Named(KindPoint, {{{c.Dx, c.Dy}}}, {"B"})},
                           ckPoints, false, true, {});
        EXPECT_EQ(b.Points.size(), c.Buffered) << c.Dx << " " << c.Dy;
    }
}
