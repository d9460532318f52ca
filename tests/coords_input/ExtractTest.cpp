// Cadastral extracts: the parcel's border from the XML or from a ZIP archive, in the cadastre's
// axis order, every contour, and the broken borders that end with a message.

#include "CoordsInputWorld.h"

#include "coords/CoordsInput.h"
#include "coords/Extract.h"
#include "core/Errors.h"

#include <QLineEdit>

namespace {

class Extracts : public CoordsInputWorld {};

// A ring of the object as (north, east) pairs, the way the extract writes them.
QVector<QPair<double, double>> Cadastral(const QVector<GisXY>& ARing) {
    QVector<QPair<double, double>> R;
    for (const GisXY& P : ARing)
        R.append({P.y, P.x});
    return R;
}

using Pairs = QVector<QPair<double, double>>;

TEST_F(Extracts, OneContourFollowsTheBordersWhateverTheDisplayOrder) {
    const QVector<TExtractPacket> Packets = ReadExtractFile(Fixture("extract_one.xml"));
    // The parcel's part (a SubParcel) is not part of its border.
    ASSERT_EQ(Packets.size(), 1);
    for (int Order : {0, 1}) {
        Options().FCoordSystem = Order;
        const int Row = BuildExtractRegion(Packets, QStringLiteral("Parcels"));
        const auto P = Parts(Row);
        ASSERT_EQ(P.size(), 1) << Order;
        // Borders listed 59-60, 57-58, 60-57, 58-59 walk 57, 58, 59, 60.
        EXPECT_EQ(Cadastral(P[0]), (Pairs{{461234.56, 2198765.43},
                                          {461264.56, 2198765.43},
                                          {461264.56, 2198805.43},
                                          {461234.56, 2198805.43}}))
            << Order;
    }
}

TEST_F(Extracts, ZippedExtractBuildsEveryContour) {
    const QVector<TExtractPacket> Packets = ReadExtractFile(Fixture("extract_two_contours.zip"));
    ASSERT_EQ(Packets.size(), 2);
    const int Row = BuildExtractRegion(Packets, QStringLiteral("Parcels"));
    const auto P = Parts(Row);
    ASSERT_EQ(P.size(), 2);
    EXPECT_EQ(Cadastral(P[0]), (Pairs{{461100, 2198600}, {461150, 2198600}, {461150, 2198660}, {461100, 2198660}}));
    EXPECT_EQ(Cadastral(P[1]), (Pairs{{461300, 2198900}, {461320, 2198900}, {461310, 2198930}}));
}

TEST_F(Extracts, AMissingPointIsSkipped) {
    const int Row = BuildExtractRegion(ReadExtractFile(Fixture("extract_missing.xml")), QStringLiteral("Parcels"));
    const auto P = Parts(Row);
    ASSERT_EQ(P.size(), 1);
    EXPECT_EQ(Cadastral(P[0]), (Pairs{{461234.56, 2198765.43},
                                      {461264.56, 2198765.43},
                                      {461270, 2198785},
                                      {461234.56, 2198805.43}}));
}

// A chain that ends, or runs into a cycle missing its start, gives a region over the points
// visited so far.
TEST_F(Extracts, AnOpenChainEndsTheRingWhereItStops) {
    const struct {
        const char* File;
        Pairs Ring;
    } cases[] = {
        // 57-58, 58-59, 59-61: point 61 starts no border; what is left (60-57) is no ring.
        {"extract_open.xml", {{461234.56, 2198765.43}, {461264.56, 2198765.43}, {461264.56, 2198805.43}}},
        // 57-58, 58-59, 59-60, 60-58: the walk stops at 58, whose border is used.
        {"extract_cycle.xml",
         {{461234.56, 2198765.43}, {461264.56, 2198765.43}, {461264.56, 2198805.43}, {461234.56, 2198805.43}}},
    };
    for (const auto& c : cases) {
        const int Row = BuildExtractRegion(ReadExtractFile(Fixture(c.File)), QStringLiteral("Parcels"));
        const auto P = Parts(Row);
        ASSERT_EQ(P.size(), 1) << c.File;
        EXPECT_EQ(Cadastral(P[0]), c.Ring) << c.File;
    }
}

TEST_F(Extracts, TooFewPointsEndWithAMessageAndBuildNothing) {
    TExtractPacket Packet;
    Packet.Points = {{1, {0, 0}}, {2, {0, 10}}, {3, {10, 10}}};
    // 1-2, 2-1: a ring of two points; 3-3 has no length and is no border.
    Packet.Borders = {{1, 2}, {2, 1}};
    try {
        BuildExtractRegion({Packet}, QStringLiteral("Parcels"));
        ADD_FAILURE();
    } catch (const ETerravox& Failure) {
        EXPECT_EQ(Failure.Message(), QStringLiteral("В контуре выписки, начинающемся с точки 1, меньше трех точек."));
    }
    EXPECT_EQ(t->RowCount(), 0);
}

// A long ring listed from its end, with a zero-length border beside each, walks in order.
TEST_F(Extracts, ALongRingWalksInOrderWhateverTheListing) {
    constexpr int N = 5000;
    TExtractPacket Packet;
    for (int i = N; i >= 1; --i) {
        Packet.Points.insert(i, {double(i), double(i % 7)});
        Packet.Borders.append({i, i});
        Packet.Borders.append({i, i == N ? 1 : i + 1});
    }
    const QVector<TExtractRing> Rings = WalkExtractRings(Packet);
    ASSERT_EQ(Rings.size(), 1);
    ASSERT_EQ(Rings[0].Numbers.size(), N);
    for (int i = 0; i < N; ++i)
        ASSERT_EQ(Rings[0].Numbers[i], i + 1);
}

// Every kind and version the cadastre import reads gives its first parcel's object, from the
// Border elements or walked from the ordinates, in either spelling of the names; the area is that
// of the document's own ordinates.
TEST_F(Extracts, EveryLayoutTheImportReadsMakesItsParcel) {
    const struct {
        const char* File;
        int Rings;
        double Area;
    } cases[] = {
        {"kpzu03.xml", 1, 450},   // kind 1, rings from ordinates
        {"kvzu04.xml", 1, 450},   // kind 0
        {"kpt07.xml", 1, 450},    // kind 2, inside Federal/Cadastral_Regions
        {"kpt08.xml", 1, 450},    // kind 3
        {"kvzu05.xml", 1, 450},   // kind 4
        {"kpt10.xml", 1, 900},    // kind 5, EntitySpatial/SpelementUnit/SuNmb
        {"kvzu6.xml", 2, 22.5},   // kind 6, a unified parcel by its two members
        {"extract_one.xml", 1, 1200}, // Border elements, the area the document states
    };
    for (const auto& c : cases) {
        const QString file = QString::fromLatin1(c.File).startsWith(QLatin1String("extract"))
                                 ? Fixture(c.File)
                                 : QStringLiteral(IMPORT_FIXTURES "/") + QLatin1String(c.File);
        const int Row = BuildExtractRegion(ReadExtractFile(file), QStringLiteral("Parcels"));
        const auto P = Parts(Row);
        ASSERT_EQ(P.size(), c.Rings) << c.File;
        double Area = 0;
        for (const QVector<GisXY>& Ring : P) {
            double Twice = 0;
            for (qsizetype i = 0; i < Ring.size(); ++i)
                Twice += Ring[i].x * Ring[(i + 1) % Ring.size()].y - Ring[(i + 1) % Ring.size()].x * Ring[i].y;
            Area += std::abs(Twice) / 2;
        }
        EXPECT_NEAR(Area, c.Area, 1e-6) << c.File;
    }
}

TEST_F(Extracts, AZeroLengthBorderIsSkipped) {
    TExtractPacket Packet;
    Packet.Points = {{1, {0, 0}}, {2, {0, 10}}, {3, {10, 10}}};
    Packet.Borders = {{1, 2}, {2, 3}, {3, 3}, {3, 1}};
    const QVector<TExtractRing> Rings = WalkExtractRings(Packet);
    ASSERT_EQ(Rings.size(), 1);
    EXPECT_EQ(Rings[0].Numbers, (QVector<int>{1, 2, 3}));
}

TEST_F(Extracts, UnsafeInputIsRefused) {
    const struct {
        const char* File;
        const char* Start;
    } cases[] = {
        {"extract_bad_name.zip", "содержит недопустимое имя файла: ../kvzu.xml"},
        {"extract_doctype.xml", "выписка не может содержать DTD"},
        {"../../fixtures/xml/billion-laughs.xml", "выписка не может содержать DTD"},
        {"coords_layouts.txt", "ошибка в XML"},
    };
    for (const auto& c : cases) {
        try {
            ReadExtractFile(Fixture(c.File));
            ADD_FAILURE() << c.File;
        } catch (const ETerravox& Failure) {
            EXPECT_TRUE(Failure.Message().endsWith(QString::fromUtf8(c.Start))) << Failure.Message().toStdString();
        }
    }
}

TEST_F(Extracts, WindowBuildsRegistersUndoAndRestarts) {
    TToolWin2 W(&memo, &machine);
    runner.FState = 371;
    runner.FStickyButton = false;
    W.ShowForOperation(370);
    EXPECT_EQ(W.windowTitle(), QStringLiteral("Создание объектов по кадастровым выпискам"));
    W.feResponse->setText(Fixture("extract_two_contours.zip"));
    W.ButtonCreateObjectsClick();
    EXPECT_EQ(t->LiveRowCount(), 1);
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(undo.Entry().State, 372);
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание объектов по кадастровым выпискам"));
    EXPECT_EQ(runner.FState, IdleState);
    undo.Execute();
    EXPECT_EQ(t->LiveRowCount(), 0);
}

} // namespace
