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

TEST_F(Extracts, BrokenBordersEndWithAMessageAndBuildNothing) {
    const struct {
        const char* File;
        const char* Message;
    } cases[] = {
        {"extract_open.xml", "Граница участка в выписке не замкнута: от точки 61 нет продолжения к точке 57."},
        // A cycle that misses its start ends as well.
        {"extract_cycle.xml", "Граница участка в выписке не замкнута: от точки 58 нет продолжения к точке 57."},
    };
    for (const auto& c : cases) {
        try {
            BuildExtractRegion(ReadExtractFile(Fixture(c.File)), QStringLiteral("Parcels"));
            ADD_FAILURE() << c.File;
        } catch (const ETerravox& Failure) {
            EXPECT_EQ(Failure.Message(), QString::fromUtf8(c.Message));
        }
        EXPECT_EQ(t->RowCount(), 0) << c.File;
    }
}

TEST_F(Extracts, UnsafeInputIsRefused) {
    const struct {
        const char* File;
        const char* Start;
    } cases[] = {
        {"extract_bad_name.zip", "содержит недопустимое имя файла: ../kvzu.xml"},
        {"extract_doctype.xml", "выписка не может содержать DTD"},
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
    TToolWin2 W;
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
