// The transformation's computation: point formulas, parameters from control points, the ".key"
// file, the MIF rewrite of every object kind, names.

#include "core/NumberFormat.h"
#include "platform/gis/GisFiles.h"
#include "tables/TransformCore.h"
#include "tests/common/FullDisk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The tests append "/all_kinds.mif" and the like, so the folder that the build hands in as
// TRANSFORM_FIXTURES needs no closing slash.
const QString Fixtures = QStringLiteral(TRANSFORM_FIXTURES);

// Opened without QIODevice::Text, so the tests can look for "\r\n" in the bytes. A file that does
// not open is recorded as a failure, yet an empty array is returned: an ASSERT cannot stand in a
// function that returns a value.
QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << Path.toStdString();
    return f.readAll();
}

// Control points whose new positions come from a rotation by Deg about point 1 plus a shift,
// computed here with the plain pi/180 conversion.
TControlPoints Rotated(const TControlPoints& Old, double Deg, double Scale, double Dx, double Dy) {
    TControlPoints p = Old;
    const double a = Deg * std::numbers::pi / 180;
    for (TControlPoint& c : p) {
        // Point 1 has the offset (0, 0), so it lands on its old position plus (Dx, Dy) whatever
        // the angle and the scale. Point 2 of the square below, turned by 90 degrees at scale 1,
        // has the offset (100, 0), which becomes (0, 100), and goes to (1000, 2100) before the
        // shift.
        const double x = c.OldX - Old[0].OldX, y = c.OldY - Old[0].OldY;
        c.NewX = Old[0].OldX + Dx + Scale * (x * std::cos(a) - y * std::sin(a));
        c.NewY = Old[0].OldY + Dy + Scale * (x * std::sin(a) + y * std::cos(a));
    }
    return p;
}

// The corners run anticlockwise from (1000, 2000) with a side of 100. The new positions are left
// at 0, so the set is complete after Rotated() or a loop has filled them; as it stands, all four
// points fall together.
const TControlPoints Square = {{{1000, 2000, 0, 0}, {1100, 2000, 0, 0}, {1100, 2100, 0, 0}, {1000, 2100, 0, 0}}};

} // namespace

TEST(TransformFormulas, RotateScaleAndShiftAboutTheOrigin) {
    // The parameters stand in the order angle, scale, shift, origin. Third case: (20, 10) lies
    // (10, 0) from the origin (10, 10); turned by 90 degrees that is (0, 10), back at the origin
    // (10, 20), and the shift of 5 along x gives (15, 20).
    struct Case {
        TTransformParams P;
        double X, Y, ExpectedX, ExpectedY;
    } cases[] = {
        {{0, 1, 100, -50, 0, 0}, 10, 20, 110, -30},
        {{90, 1, 0, 0, 0, 0}, 10, 0, 0, 10},
        {{90, 1, 5, 0, 10, 10}, 20, 10, 15, 20},
        {{180, 2, 0, 0, 1, 1}, 2, 1, -1, 1},
        {{-90, 0.5, 0, 0, 0, 0}, 0, 10, 5, 0},
    };
    for (const Case& c : cases) {
        // The rounded constant checked below differs from pi/180 by about 6e-14 per degree, which
        // at 90 degrees and a distance of 10 makes about 5e-11. The tolerance leaves room for
        // that, so the expected values can be whole numbers.
        EXPECT_NEAR(c.P.X(c.X, c.Y), c.ExpectedX, 1e-8) << c.P.Angle;
        EXPECT_NEAR(c.P.Y(c.X, c.Y), c.ExpectedY, 1e-8) << c.P.Angle;
    }
    // The historical constant, not pi/180 to full precision.
    const TTransformParams p{90, 1, 0, 0, 0, 0};
    // The cosine is about -5e-12 here, while with pi in full precision it would be about 6e-17.
    // EXPECT_DOUBLE_EQ allows four units in the last place, so a change of the constant fails here
    // though the cases above would pass.
    EXPECT_DOUBLE_EQ(p.X(1, 0), std::cos(90 * 0.01745329252));
}

TEST(TransformEstimation, TableOfControlPointCases) {
    struct Case {
        const char* Name;
        double Deg, Scale, Dx, Dy;
        double Tolerance;
    } cases[] = {
        {"pure shift", 0, 1, 250.5, -13.25, 1e-9},
        {"90 degrees about point 1", 90, 1, 0, 0, 1e-9},
        {"-90 degrees with shift", -90, 1, 7, 8, 1e-9},
        {"scale 2", 30, 2, 1, 1, 1e-9},
    };
    for (const Case& c : cases) {
        const TTransformParams p = EstimateTransformParams(Rotated(Square, c.Deg, c.Scale, c.Dx, c.Dy));
        EXPECT_NEAR(p.Angle, c.Deg, c.Tolerance) << c.Name;
        EXPECT_NEAR(p.M, c.Scale, 1e-9) << c.Name;
        EXPECT_DOUBLE_EQ(p.Ox, 1000) << c.Name;
        EXPECT_DOUBLE_EQ(p.Oy, 2000) << c.Name;
        EXPECT_NEAR(p.DX, c.Dx, 1e-9) << c.Name;
        EXPECT_NEAR(p.DY, c.Dy, 1e-9) << c.Name;
    }
}

TEST(TransformEstimation, AboutHalfATurnWithNoiseIsNotAveragedAcrossTheCut) {
    // Points 2..4 turn by 179.9, -179.9 and 179.8 degrees: an arithmetic mean gives about 60.
    TControlPoints p = Square;
    const double turns[] = {179.9, -179.9, 179.8};
    for (int i = 1; i < 4; ++i) {
        const double a = turns[i - 1] * std::numbers::pi / 180;
        const double x = p[i].OldX - 1000, y = p[i].OldY - 2000;
        p[i].NewX = 1000 + x * std::cos(a) - y * std::sin(a);
        p[i].NewY = 2000 + x * std::sin(a) + y * std::cos(a);
    }
    p[0].NewX = 1000, p[0].NewY = 2000;
    const TTransformParams r = EstimateTransformParams(p);
    // On the circle -179.9 is the same as 180.1, so the mean of 179.9, 180.1 and 179.8 is 539.8 /
    // 3 = 179.9333.
    EXPECT_NEAR(std::abs(r.Angle), 179.9333, 0.01);
    EXPECT_NEAR(r.M, 1, 1e-3);
}

TEST(TransformEstimation, CoincidingPointsAndZeroScaleAreRefused) {
    TControlPoints zeros{};
    try {
        EstimateTransformParams(zeros);
        FAIL() << "the all-zero grid gave parameters";
    } catch (const ETransformError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Опорные точки 1 и 2 имеют одинаковые старые координаты.")))
            << e.Message().toStdString();
    }
    TControlPoints repeated = Rotated(Square, 10, 1, 0, 0);
    // Point 3 takes both positions of point 1, while the other points still fit a turn of 10
    // degrees. An offset of length 0 has no direction, so one such pair is enough to refuse the
    // set.
    repeated[2] = repeated[0];
    EXPECT_THROW(EstimateTransformParams(repeated), ETransformError);
    TControlPoints collapsed = Square; // every new point the same: scale 0
    EXPECT_THROW(EstimateTransformParams(collapsed), ETransformError);

    // NaN compares false with everything, so a check of the form M <= 0 would let it through; it
    // must be refused like 0 and -1. The text is compared for the two numbers alone.
    for (double m : {0.0, -1.0, std::nan("")}) {
        TTransformParams p;
        p.M = m;
        try {
            p.Validate();
            FAIL() << m;
        } catch (const ETransformError& e) {
            if (!std::isnan(m)) {
                EXPECT_EQ(e.Message(), QStringLiteral("Неверно указан M!"));
            }
        }
    }
}

TEST(TransformKeyFile, RoundTripAndPartialFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("points.key"));
    TControlPoints p = {{{7412345.1234567891, 412345.9876543211, -1.5, 0.0000000001},
                         {1, 2, 3, 4},
                         {-99999999.25, 5, 6, 7},
                         {8, 9, 10, 11}}};
    SaveKeyFile(path, p);
    const QByteArray bytes = ReadAll(path);
    // Four right-aligned fields of 20 characters, ten decimals each.
    EXPECT_TRUE(bytes.startsWith("  7412345.12345678") && bytes.indexOf("\r\n") == 80) << bytes.constData();
    EXPECT_EQ(bytes.mid(40, 20), QByteArray("       -1.5000000000"));
    TControlPoints back{};
    EXPECT_EQ(LoadKeyFile(path, back), 4);
    for (int i = 0; i < 4; ++i) {
        // Ten decimals are at most 5e-11 off. Doubles near 7412345 lie about 9e-10 apart, so the
        // text still leads back to the same double, and for such a value the tolerance of 1e-10
        // asks for exactly that.
        EXPECT_NEAR(back[i].OldX, p[i].OldX, 1e-10);
        EXPECT_NEAR(back[i].OldY, p[i].OldY, 1e-10);
        EXPECT_NEAR(back[i].NewX, p[i].NewX, 1e-10);
        EXPECT_NEAR(back[i].NewY, p[i].NewY, 1e-10);
    }

    // Two lines fill rows 1 and 2 only; six lines fill four rows.
    QFile two(dir.filePath(QStringLiteral("two.key")));
    ASSERT_TRUE(two.open(QIODevice::WriteOnly));
    two.write(FormatKeyLine({1, 1, 1, 1}).toLatin1() + "\r\n" + FormatKeyLine({2, 2, 2, 2}).toLatin1() + "\r\n");
    two.close();
    TControlPoints rows = p;
    EXPECT_EQ(LoadKeyFile(two.fileName(), rows), 2);
    EXPECT_EQ(rows[1].NewY, 2);
    EXPECT_EQ(rows[2].OldX, p[2].OldX);
    QFile six(dir.filePath(QStringLiteral("six.key")));
    ASSERT_TRUE(six.open(QIODevice::WriteOnly));
    // These lines end in a bare "\n", the ones above in "\r\n", and the reader must take both.
    // OldX holds the number of the line from 0, so row 4 has 3, and the last two lines reach no
    // row.
    for (int i = 0; i < 6; ++i)
        six.write(FormatKeyLine({double(i), 0, 0, 0}).toLatin1() + "\n");
    six.close();
    EXPECT_EQ(LoadKeyFile(six.fileName(), rows), 4);
    EXPECT_EQ(rows[3].OldX, 3);

    // A line that lacks a field, or leaves one blank, is refused and fills no row.
    for (const QByteArray& bad : {FormatKeyLine({1, 1, 1, 1}).toLatin1().left(60),
                                  FormatKeyLine({1, 1, 1, 1}).toLatin1().left(20) + QByteArray(20, ' ') +
                                      FormatKeyLine({1, 1, 1, 1}).toLatin1().mid(40)}) {
        QFile shortLine(dir.filePath(QStringLiteral("short.key")));
        ASSERT_TRUE(shortLine.open(QIODevice::WriteOnly));
        // The first line is good and the second bad: one bad text stops after three fields, the
        // other has 20 blanks in place of the second field. If the reader filled the rows while
        // reading, the 5 of the first line would already stand in kept[0] when the error is
        // thrown.
        shortLine.write(FormatKeyLine({5, 5, 5, 5}).toLatin1() + "\r\n" + bad + "\r\n");
        shortLine.close();
        TControlPoints kept = p;
        EXPECT_THROW(LoadKeyFile(shortLine.fileName(), kept), ETransformError) << bad.constData();
        EXPECT_EQ(kept[0].OldX, p[0].OldX);
    }
}

// A full disk keeps the old key file and names the system's reason.
TEST(TransformKeyFile, FullDiskKeepsTheOldFile) {
    TFullDisk disk;
    const QString path = disk.FilePath(QStringLiteral("points.key"));
    SaveKeyFile(path, {{{1, 2, 3, 4}, {}, {}, {}}});
    const QByteArray before = ReadAll(path);
    disk.Fill();
    try {
        SaveKeyFile(path, {{{5, 6, 7, 8}, {9, 9, 9, 9}, {}, {}}});
        // ADD_FAILURE() records the failure and goes on, where FAIL() would leave the test before
        // disk.Release().
        ADD_FAILURE() << "written on a full disk";
    } catch (const ETransformError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Не удалось записать файл %1: %2.").arg(path, disk.ErrorText()));
    }
    disk.Release();
    EXPECT_EQ(ReadAll(path), before);
    // Hidden files are listed as well, so a temporary file left behind by the failed save would
    // show up here.
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("points.key")});
}

TEST(TransformKeyFile, UserSeparatorAndTooWideValues) {
    // The separator is shared by the whole program, so the null QChar below has to put it back.
    // Between the two calls stand EXPECTs and no ASSERT, since leaving early would hand the comma
    // on to later tests.
    SetLocaleDecimalSeparator(QLatin1Char(','));
    EXPECT_EQ(FormatKeyLine({1.5, 0, 0, 0}).left(20), QStringLiteral("        1,5000000000"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.key"));
    SaveKeyFile(path, {{{1.25, 2, 3, 4}, {}, {}, {}}});
    TControlPoints back{};
    LoadKeyFile(path, back);
    EXPECT_EQ(back[0].OldX, 1.25);
    SetLocaleDecimalSeparator(QChar());
    // A value wider than 20 characters widens its field and shifts the columns behind it.
    const QString wide = FormatKeyLine({-1e12, 2, 0, 0});
    // -1000000000000.0000000000 has 25 characters, five more than its field, so the line is 25 + 3
    // * 20 = 85 long. The file must hold the same 85 before its line end: the value is not cut to
    // fit.
    EXPECT_EQ(wide.size(), 85);
    EXPECT_TRUE(wide.startsWith(QStringLiteral("-1000000000000.0000000000        2.0000000000")))
        << wide.toStdString();
    SaveKeyFile(path, {{{-1e12, 2, 0, 0}, {}, {}, {}}});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().indexOf("\r\n"), 85);
}

TEST(TransformMifRewrite, LineRules) {
    // One rewriter takes the lines in turn and remembers what kind of object it is in, so the
    // order of the calls below matters. The shift is +100 along x and -50 along y.
    TMifRewriter r({0, 1, 100, -50, 0, 0});
    EXPECT_EQ(r.Line(QStringLiteral("    Pen (1,2,0)")), QStringList{QStringLiteral("    Pen (1,2,0)")});
    EXPECT_EQ(r.Line(QStringLiteral("Point 10 20")), QStringList{QStringLiteral("Point 110 -30")});
    EXPECT_EQ(r.Line(QStringLiteral("10 0 5")), QStringList{QStringLiteral("110 -50")});
    EXPECT_EQ(r.Line(QStringLiteral("-1.5 2.25")), QStringList{QStringLiteral("98.5 -47.75")});
    EXPECT_EQ(r.Line(QString()), QStringList{QString()});
    // The text string is never read as coordinates; its box gets four leading blanks.
    EXPECT_EQ(r.Line(QStringLiteral("Text")), QStringList{QStringLiteral("Text")});
    // The rewriter has to remember the keyword for two more lines: first comes the string, then
    // the box, of which both corners are shifted.
    EXPECT_EQ(r.Line(QStringLiteral("    \"12 34\"")), QStringList{QStringLiteral("    \"12 34\"")});
    EXPECT_EQ(r.Line(QStringLiteral("0 0 8 2")), QStringList{QStringLiteral("    100 -50 108 -48")});
    EXPECT_EQ(r.Line(QStringLiteral("Arc 0 0 20 20 rest")), QStringList{QStringLiteral("Arc 100 -50 120 -30 rest")});
    // Keywords are case-sensitive whole words at the line start.
    EXPECT_EQ(r.Line(QStringLiteral("point 1 1")), QStringList{QStringLiteral("point 1 1")});
    EXPECT_EQ(r.Line(QStringLiteral("Points 1 1")), QStringList{QStringLiteral("Points 1 1")});
    // The fifth number is the size of the rounding, a length and not a position: the shift leaves
    // it at 4, and the scale of 2 below doubles it to 8.
    EXPECT_EQ(r.Line(QStringLiteral("Roundrect 0 0 20 10 4")), QStringList{QStringLiteral("Roundrect 100 -50 120 -40 4")});
    EXPECT_TRUE(r.Finish().isEmpty());

    TMifRewriter scaled({0, 2, 0, 0, 0, 0});
    EXPECT_EQ(scaled.Line(QStringLiteral("Roundrect 0 0 20 10 4")),
              QStringList{QStringLiteral("Roundrect 0 0 40 20 8")});
}

TEST(TransformMifRewrite, NonEarthBoundsOnlyWithTheFlag) {
    const QString line = QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (-1000, -1000) (1000, 1000)");
    // Without the second argument the clause passes unchanged; with it, everything from the word
    // Bounds on gives way to the text handed in. The Earth system below has no bounds and stays as
    // it is.
    EXPECT_EQ(TMifRewriter({0, 1, 0, 0, 0, 0}).Line(line), QStringList{line});
    EXPECT_EQ(TMifRewriter({0, 1, 0, 0, 0, 0}, QStringLiteral("Bounds (0, 0) (2000000, 2000000)")).Line(line),
              QStringList{QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (2000000, 2000000)")});
    const QString earth = QStringLiteral("CoordSys Earth Projection 1, 104");
    EXPECT_EQ(TMifRewriter({0, 1, 0, 0, 0, 0}, QStringLiteral("Bounds (0, 0) (1, 1)")).Line(earth), QStringList{earth});
}

TEST(TransformMifRewrite, EveryObjectKindShiftedMatchesTheGolden) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.mif"));
    TMifRewriter::RewriteFile(Fixtures + QStringLiteral("/all_kinds.mif"), out, {0, 1, 100, -50, 0, 0});
    // Byte against byte, so blanks, line ends and the way a number is written count as well as the
    // values.
    EXPECT_EQ(ReadAll(out), ReadAll(Fixtures + QStringLiteral("/all_kinds_shift.mif")));
}

namespace {

// The rewritten fixture read back by the GIS engine, so that every shape is checked as a shape.
std::unique_ptr<GisTable> ReadBack(const QString& Mif) {
    // The attributes of a MIF lie in the MID of the same name, so the fixture's own is put beside
    // it. QFile::copy() does not overwrite, therefore a test that reads back two files gives them
    // two names.
    QFile::copy(Fixtures + QStringLiteral("/all_kinds.mid"), QString(Mif).replace(QStringLiteral(".mif"), QStringLiteral(".mid")));
    return GisReadTableFile(Mif, QStringLiteral("Out"));
}

void ExpectBox(const GisObject& O, double MinX, double MinY, double MaxX, double MaxY, double Tol, const char* What) {
    // The limits start turned inside out, so that the first node sets all four; an object with no
    // nodes keeps them and fails every check.
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (const auto& part : O.parts)
        for (const GisXY& p : part) {
            lx = std::min(lx, p.x), ly = std::min(ly, p.y), hx = std::max(hx, p.x), hy = std::max(hy, p.y);
        }
    EXPECT_NEAR(lx, MinX, Tol) << What;
    EXPECT_NEAR(ly, MinY, Tol) << What;
    EXPECT_NEAR(hx, MaxX, Tol) << What;
    EXPECT_NEAR(hy, MaxY, Tol) << What;
}

// Checks the fixture turned by 90 degrees about (0, 0) and shifted by (100, 0): x' = 100 - y, y' = x.
void ExpectTurned90(const GisTable& T, double Tol) {
    ASSERT_EQ(T.RowCount(), 11);
    const auto obj = [&](int Row) { return T.Object(Row); };
    EXPECT_NEAR(obj(1)->parts[0][0].x, 80, Tol);
    EXPECT_NEAR(obj(1)->parts[0][0].y, 10, Tol);
    EXPECT_NEAR(obj(2)->parts[0][1].x, 100, Tol); // line end (10, 0)
    EXPECT_NEAR(obj(2)->parts[0][1].y, 10, Tol);
    ExpectBox(*obj(5), 90, 0, 100, 10, Tol, "region");
    // The rectangle 20 x 10 turns into a region 10 x 20.
    ASSERT_EQ(obj(6)->type, GisObjectType::Region);
    EXPECT_EQ(obj(6)->parts[0].size() >= 4, true);
    ExpectBox(*obj(6), 90, 0, 100, 20, Tol, "rect");
    // MIF gives a rounded rectangle by two opposite corners, with its sides along the axes, so one
    // turned by an angle cannot be written as such and has to become a region.
    ASSERT_EQ(obj(7)->type, GisObjectType::Region);
    ExpectBox(*obj(7), 90, 0, 100, 20, Tol, "roundrect");
    // Ellipse: every node on the turned ellipse with semi-axes 5 along x and 10 along y, centre (95, 10).
    ASSERT_EQ(obj(8)->type, GisObjectType::Region);
    // Before the turn the centre was (10, 5), which goes to x' = 100 - 5 = 95, y' = 10, and the
    // semi-axes change places. Dividing each offset by its semi-axis makes the sum of squares 1 on
    // the ellipse.
    for (const GisXY& p : obj(8)->parts[0])
        EXPECT_NEAR(std::pow((p.x - 95) / 5, 2) + std::pow((p.y - 10) / 10, 2), 1, 10 * Tol) << p.x << " " << p.y;
    // Arc of a quarter circle of radius 10 about (10, 10), from 0 to 90 degrees: it runs from
    // (90, 20) to (80, 10) about (90, 10).
    ASSERT_EQ(obj(9)->type, GisObjectType::Polyline);
    const auto& arc = obj(9)->parts[0];
    EXPECT_NEAR(arc.front().x, 90, Tol);
    EXPECT_NEAR(arc.front().y, 20, Tol);
    EXPECT_NEAR(arc.back().x, 80, Tol);
    EXPECT_NEAR(arc.back().y, 10, Tol);
    for (const GisXY& p : arc)
        EXPECT_NEAR(std::hypot(p.x - 90, p.y - 10), 10, 10 * Tol);
    ASSERT_EQ(obj(10)->type, GisObjectType::Text);
    // Adding 360 before the remainder brings a negative angle into the same turn: -270 becomes 90.
    EXPECT_NEAR(std::fmod(obj(10)->textAngle + 360, 360), 90, 1e-6);
    EXPECT_NEAR(obj(11)->parts[0][1].x, 96, Tol); // multipoint (3, 4)
    EXPECT_NEAR(obj(11)->parts[0][1].y, 3, Tol);
}

} // namespace

TEST(TransformMifRewrite, EveryObjectKindTurnedByParametersAndByControlPoints) {
    QTemporaryDir dir;
    const QString byParams = dir.filePath(QStringLiteral("params.mif"));
    TMifRewriter::RewriteFile(Fixtures + QStringLiteral("/all_kinds.mif"), byParams, {90, 1, 100, 0, 0, 0});
    ExpectTurned90(*ReadBack(byParams), 1e-6);

    // The same transformation found from control points: 90 degrees about point 1 = (0, 0).
    const TControlPoints p = {{{0, 0, 100, 0}, {10, 0, 100, 10}, {10, 10, 90, 10}, {0, 10, 90, 0}}};
    const TTransformParams est = EstimateTransformParams(p);
    EXPECT_NEAR(est.Angle, 90, 1e-9);
    const QString byPoints = dir.filePath(QStringLiteral("points.mif"));
    TMifRewriter::RewriteFile(Fixtures + QStringLiteral("/all_kinds.mif"), byPoints, est);
    ExpectTurned90(*ReadBack(byPoints), 1e-6);
}

TEST(TransformMifRewrite, AboutHalfATurnFromNoisyControlPoints) {
    // Control points turned by about 180 degrees with millimetre noise.
    const TControlPoints p = {{{0, 0, 50, 50},
                               {100, 0, -50.002, 50.001},
                               {100, 100, -49.998, -50.003},
                               {0, 100, 50.001, -49.999}}};
    const TTransformParams est = EstimateTransformParams(p);
    EXPECT_NEAR(std::abs(est.Angle), 180, 0.01);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("half.mif"));
    TMifRewriter::RewriteFile(Fixtures + QStringLiteral("/all_kinds.mif"), out, est);
    const auto t = ReadBack(out);
    // x' = 50 - x, y' = 50 - y within the noise.
    EXPECT_NEAR(t->Object(1)->parts[0][0].x, 40, 0.01);
    EXPECT_NEAR(t->Object(1)->parts[0][0].y, 30, 0.01);
    ASSERT_EQ(t->Object(6)->type, GisObjectType::Region);
    ExpectBox(*t->Object(6), 30, 40, 50, 50, 0.01, "rect");
}

TEST(TransformMifRewrite, ZeroScaleWritesNothing) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("zero.mif"));
    EXPECT_THROW(TMifRewriter::RewriteFile(Fixtures + QStringLiteral("/all_kinds.mif"), out, {0, 0, 0, 0, 0, 0}),
                 ETransformError);
    EXPECT_FALSE(QFile::exists(out));
}

TEST(TransformNames, WholeWordTableNamesAndFreeCopyPaths) {
    // Two names here contain the letters of Kv without being it: Kvartaly goes on with letters and
    // KV_old with an underscore, which counts as part of a word. The font and the title stay too,
    // since a text in quotes is no table name.
    const QString clone = QStringLiteral("Map From Kvartaly,Kv,KV_old Position (1,1)\r\nSet Map Layer 2 Display "
                                         "Graphic Label Font (\"Kv\",0,9,0)\r\nSet Window WindowID(0) Title \"Kv\"");
    EXPECT_EQ(ReplaceTableName(clone, QStringLiteral("Kv"), QStringLiteral("Kv_1")),
              QStringLiteral("Map From Kvartaly,Kv_1,KV_old Position (1,1)\r\nSet Map Layer 2 Display Graphic Label "
                             "Font (\"Kv\",0,9,0)\r\nSet Window WindowID(0) Title \"Kv\""));
    EXPECT_EQ(ReplaceTableName(QStringLiteral("Map From A, B"), QStringLiteral("a"), QStringLiteral("A_1")),
              QStringLiteral("Map From A_1, B"));

    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("parcels.tab"));
    EXPECT_EQ(NextFreeTablePath(p), dir.filePath(QStringLiteral("parcels_1.tab")));
    // The temporary QFile is closed at the end of the statement and leaves an empty file, which is
    // enough for the number 1 to count as taken. parcels.tab itself was not made, and the first
    // copy is numbered all the same.
    QFile(dir.filePath(QStringLiteral("parcels_1.tab"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(NextFreeTablePath(p), dir.filePath(QStringLiteral("parcels_2.tab")));
}

// The rewrite writes every digit a coordinate holds: what it reads back is the computed double.
TEST(TransformMifRewrite, CoordinatesKeepEveryDigit) {
    // 0.1 + 0.2 needs 17 digits to be told from 0.3, and 1e-20 would vanish at a fixed number of
    // decimals such as the ten of the key file.
    const double values[] = {0.1 + 0.2, 1.0 / 3, 7412345.123456789, 123456789012345.67, -0.000001234567890123,
                             1e-20, -9.87654321e300, 0, 5e15};
    for (const double v : values) {
        const QString text = RoundTripDotText(v);
        EXPECT_EQ(text.toDouble(), v) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1Char(','))) << text.toStdString();
    }
    EXPECT_EQ(RoundTripDotText(7412345.5), QStringLiteral("7412345.5"));
    EXPECT_THROW(RoundTripDotText(std::numeric_limits<double>::infinity()), ETransformError);

    TMifRewriter same({0, 1, 0, 0, 0, 0});
    EXPECT_EQ(same.Line(QStringLiteral("Point 0.30000000000000004 7412345.123456789")),
              QStringList{QStringLiteral("Point 0.30000000000000004 7412345.123456789")});
    // The shift of 1e-9 is about the distance between neighbouring doubles near 6123456, so a text
    // short of a few digits would lose it.
    const TTransformParams shift{0, 1, 0.1, 1e-9, 0, 0};
    TMifRewriter moved(shift);
    const QStringList out = moved.Line(QStringLiteral("7412345.123456789 6123456.987654321"));
    ASSERT_EQ(out.size(), 1);
    const QStringList xy = out.first().split(QLatin1Char(' '));
    ASSERT_EQ(xy.size(), 2);
    EXPECT_EQ(xy[0].toDouble(), shift.X(7412345.123456789, 6123456.987654321));
    EXPECT_EQ(xy[1].toDouble(), shift.Y(7412345.123456789, 6123456.987654321));
    // A number the line lacks is refused, never read as 0.
    TMifRewriter short_({0, 1, 0, 0, 0, 0});
    EXPECT_THROW(short_.Line(QStringLiteral("Line 0 0 10")), ETransformError);
}
