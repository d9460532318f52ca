// Cadastral extracts: the parcel's border from the XML or from a ZIP archive, in the cadastre's
// axis order, every contour, and the broken borders that end with a message.

#include "CoordsInputWorld.h"

#include "coords/CoordsInput.h"
#include "coords/Extract.h"
#include "core/Errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class Extracts : public CoordsInputWorld {};

// A ring of the object as (X, Y) pairs, the way the extract writes them: the map's x and y, or
// its y and x in the surveyors' axis order.
QVector<QPair<double, double>> Cadastral(const QVector<GisXY>& ARing) {
    QVector<QPair<double, double>> R;
    for (const GisXY& P : ARing)
        R.append(Options().FCoordSystem == 1 ? qMakePair(P.y, P.x) : qMakePair(P.x, P.y));
    return R;
}

using Pairs = QVector<QPair<double, double>>;

// The document's X and Y go to the map as the cadastre import puts them: as written, exchanged in
// the surveyors' axis order.
TEST_F(Extracts, OneContourFollowsTheBordersInTheImportsAxisOrder) {
    const QVector<TExtractPacket> Packets = ReadExtractFile(Fixture("extract_one.xml"));
    // The parcel's part (a SubParcel) is not part of its border.
    ASSERT_EQ(Packets.size(), 1);
    // Borders listed 59-60, 57-58, 60-57, 58-59 walk 57, 58, 59, 60.
    const Pairs Document{{461234.56, 2198765.43}, {461264.56, 2198765.43}, {461264.56, 2198805.43},
                         {461234.56, 2198805.43}};
    for (int Order : {0, 1}) {
        Options().FCoordSystem = Order;
        const int Row = BuildExtractRegion(Packets, QStringLiteral("Parcels"));
        const auto P = Parts(Row);
        ASSERT_EQ(P.size(), 1) << Order;
        EXPECT_EQ(Cadastral(P[0]), Document) << Order;
        EXPECT_EQ(Order == 1 ? P[0][0].x : P[0][0].y, 2198765.43) << Order;
    }
}

// Documents as the cadastre issues them: every ordinate Ord_Nmb="1", the points numbered by their
// units, the borders naming unit numbers and listed in any order, the closing unit repeating the
// first; each as XML and zipped with its signature. The rings are the document's, vertex for
// vertex, from the first parcel only.
TEST_F(Extracts, RealDocumentsGiveTheirRingsVertexForVertex) {
    struct TRing {
        QVector<int> Numbers;
        Pairs Points; // X, Y as the document writes them
    };
    const struct {
        const char* Name;
        QVector<TRing> Rings;
    } cases[] = {
        // A block: the first parcel's outer ring and its neighbour's enclave.
        {"extract_kpt10",
         {{{1, 2, 3, 4, 5},
           {{461100, 2198600}, {461190, 2198610}, {461200, 2198710}, {461150, 2198730}, {461095, 2198700}}},
          {{6, 7, 8, 9}, {{461130, 2198640}, {461130, 2198670}, {461150, 2198670}, {461150, 2198640}}}}},
        // Two contours, each numbered from 1.
        {"extract_kpt09",
         {{{1, 2, 3, 4},
           {{455010.25, 1302020.50}, {455060.25, 1302022.10}, {455058.75, 1302090.40}, {455008.00, 1302088.80}}},
          {{1, 2, 3}, {{455120, 1302100}, {455150, 1302105}, {455140, 1302140}}}}},
        // The old spelling: Su_Nmb, Ord_Nmb.
        {"extract_region08",
         {{{1, 2, 3, 4, 5, 6},
           {{512300.11, 2201500.22},
            {512340.55, 2201498.70},
            {512362.10, 2201530.00},
            {512355.00, 2201575.45},
            {512310.30, 2201580.00},
            {512295.00, 2201540.60}}}}},
        // The regional tree of the old schemas (Federal ... Cadastral_Blocks).
        {"extract_kvzu04",
         {{{1, 2, 3, 4},
           {{355120.40, 1289040.10}, {355160.90, 1289046.35}, {355152.25, 1289101.00}, {355118.05, 1289095.70}}}}},
        // The parcels straight in the package.
        {"extract_kvzu05",
         {{{1, 2, 3, 4, 5},
           {{612400.00, 3205000.00},
            {612455.50, 3205003.20},
            {612461.00, 3205050.75},
            {612430.25, 3205071.10},
            {612398.40, 3205049.90}}}}},
        // The spatial description in a namespace of its own.
        {"extract_kvzu07",
         {{{1, 2, 3, 4, 5, 6, 7},
           {{410328.96, 1230548.80},
            {410352.40, 1230551.15},
            {410355.02, 1230580.33},
            {410341.70, 1230596.06},
            {410320.12, 1230590.48},
            {410317.55, 1230571.92},
            {410322.08, 1230560.01}}}}},
    };
    Options().FCoordSystem = 0;
    for (const auto& c : cases)
        for (const char* Suffix : {".xml", ".zip"}) {
            const std::string File = std::string(c.Name) + Suffix;
            QVector<TExtractRing> Rings;
            for (const TExtractPacket& Packet : ReadExtractFile(Fixture(File.c_str())))
                Rings += WalkExtractRings(Packet);
            ASSERT_EQ(Rings.size(), c.Rings.size()) << File;
            for (qsizetype r = 0; r < Rings.size(); ++r) {
                EXPECT_EQ(Rings[r].Numbers, c.Rings[r].Numbers) << File << " ring " << r;
                Pairs Points;
                for (qsizetype i = 0; i < Rings[r].MapX.size(); ++i)
                    Points.append({Rings[r].MapX[i], Rings[r].MapY[i]});
                EXPECT_EQ(Points, c.Rings[r].Points) << File << " ring " << r;
            }
        }
}

// Units without numbers are numbered by their place in their element; borders that say which
// element they belong to are walked over that element's points, whose numbers may repeat those
// of another element.
TEST_F(Extracts, UnitNumbersByElementOrByPlace) {
    const QByteArray Doc = R"(<?xml version="1.0"?>
<KVZU xmlns="urn://x-artefacts-rosreestr-ru/outgoing/kvzu/7.0.1"><Parcels><Parcel CadastralNumber="1:1:1:1">
<EntitySpatial EntSys="ID0">
 <SpatialElement>
  <SpelementUnit TypeUnit="Точка" SuNmb="1"><Ordinate X="0" Y="0" OrdNmb="1"/></SpelementUnit>
  <SpelementUnit TypeUnit="Точка" SuNmb="2"><Ordinate X="100" Y="0" OrdNmb="1"/></SpelementUnit>
  <SpelementUnit TypeUnit="Точка" SuNmb="3"><Ordinate X="100" Y="100" OrdNmb="1"/></SpelementUnit>
  <SpelementUnit TypeUnit="Точка" SuNmb="1"><Ordinate X="0" Y="0" OrdNmb="1"/></SpelementUnit>
 </SpatialElement>
 <SpatialElement>
  <SpelementUnit TypeUnit="Точка"><Ordinate X="50" Y="10" OrdNmb="1"/></SpelementUnit>
  <SpelementUnit TypeUnit="Точка"><Ordinate X="90" Y="10" OrdNmb="1"/></SpelementUnit>
  <SpelementUnit TypeUnit="Точка"><Ordinate X="90" Y="40" OrdNmb="1"/></SpelementUnit>
  <SpelementUnit TypeUnit="Точка"><Ordinate X="50" Y="10" OrdNmb="1"/></SpelementUnit>
 </SpatialElement>
 <Borders>
  <Border Spatial="2" Point1="2" Point2="3"/><Border Spatial="1" Point1="3" Point2="1"/>
  <Border Spatial="2" Point1="3" Point2="1"/><Border Spatial="1" Point1="1" Point2="2"/>
  <Border Spatial="2" Point1="1" Point2="2"/><Border Spatial="1" Point1="2" Point2="3"/>
 </Borders>
</EntitySpatial></Parcel></Parcels></KVZU>)";
    Options().FCoordSystem = 0;
    QVector<TExtractRing> Rings;
    for (const TExtractPacket& Packet : ReadExtractXml(Doc, QStringLiteral("units.xml")))
        Rings += WalkExtractRings(Packet);
    ASSERT_EQ(Rings.size(), 2);
    EXPECT_EQ(Rings[0].MapX, (QVector<double>{0, 100, 100}));
    EXPECT_EQ(Rings[0].MapY, (QVector<double>{0, 0, 100}));
    EXPECT_EQ(Rings[1].MapX, (QVector<double>{50, 90, 90}));
    EXPECT_EQ(Rings[1].MapY, (QVector<double>{10, 10, 40}));
}

// A plain extract is refused by its size before it is read, as an archive's entry is.
TEST_F(Extracts, APlainExtractLargerThanAnArchivesEntryIsRefused) {
    const QString Big = folder.filePath(QStringLiteral("big.xml"));
    QFile F(Big);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("<?xml version=\"1.0\"?><KVZU>");
    // Sparse: no disk is spent on it.
    ASSERT_TRUE(F.resize((qint64(256) << 20) + 1));
    F.close();
    try {
        ReadExtractFile(Big);
        ADD_FAILURE();
    } catch (const ETerravox& Failure) {
        EXPECT_EQ(Failure.Message(), QStringLiteral("Документ \"%1\" не прочитан: файл слишком велик (257 МБ) — "
                                                    "допускается не больше 256 МБ. Проверьте, что выбран файл "
                                                    "кадастровой выписки: выписка такого размера не читается.")
                                         .arg(QDir::toNativeSeparators(Big)));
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
        {"coords_layouts.txt", "не является XML-документом: в нем не найдено ни одного элемента XML."},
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

// What the user is told names the file and the cause: an archive empty or broken, a file of no
// XML, nesting beyond the parser's depth.
TEST_F(Extracts, UnreadableFilesAreToldByTheirCause) {
    QByteArray deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    const struct {
        const char* File;
        QByteArray Bytes;
        const char* Part;
    } cases[] = {
        {"empty.zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), "пуст: в нем нет ни одного файла."},
        {"broken.zip", QByteArray("PK\x03\x04", 4) + QByteArray(40, '\x7f'), "поврежден и не может быть прочитан."},
        {"binary.xml", QByteArray("\x01\x02\x03\xff\xfe\x00\x10", 7), "не является XML-документом"},
        {"blank.xml", QByteArray("   \n"), "пуст: в нем нет XML-документа."},
        {"deep.xml", deep, "вложенность элементов в строке 1 глубже"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.File));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.Bytes);
        f.close();
        try {
            ReadExtractFile(path);
            ADD_FAILURE() << c.File;
        } catch (const ETerravox& Failure) {
            EXPECT_TRUE(Failure.Message().contains(QString::fromUtf8(c.Part))) << c.File << ": " << Failure.Message().toStdString();
            EXPECT_TRUE(Failure.Message().contains(QString::fromLatin1(c.File))) << Failure.Message().toStdString();
        }
    }
}

namespace {

class ExtractLayouts : public CoordsInputWorld {};

// Each kind and version the page reads, in the layouts its schema allows (optional parts left out,
// elements repeated, the spatial namespace under a prefix or as a default namespace), as the user
// makes it: the file chosen on the page, "Создать" pressed. The region holds every ring of the
// first parcel with a spatial description, vertex for vertex as the document gives them.
TEST_F(ExtractLayouts, EveryVersionsLayoutMakesItsParcelsRings) {
    const Pairs Block07{{478100, 1305200}, {478150, 1305200}, {478150, 1305225}, {478100, 1305225}};
    const Pairs Samara{{355120.40, 1289040.10}, {355160.90, 1289046.35}, {355152.25, 1289101.00},
                       {355118.05, 1289095.70}};
    const Pairs Moscow{{410328.96, 1230548.80}, {410352.40, 1230551.15}, {410355.02, 1230580.33},
                       {410341.70, 1230596.06}, {410320.12, 1230590.48}, {410317.55, 1230571.92},
                       {410322.08, 1230560.01}};
    const struct {
        const char* File;
        QVector<Pairs> Rings;
    } cases[] = {
        // 101/06 and 07: the first parcel has no spatial description; units without numbers.
        {"extract_kpt06.xml", {Block07}},
        {"extract_kpt07.xml", {Block07}},
        // 114/03: no borders.
        {"extract_kvzu03.xml", {Samara}},
        // 114/04: borders listed out of order.
        {"extract_kvzu04.xml", {Samara}},
        // KVZU 7 without borders, unit or ordinate numbers.
        {"extract_kvzu07_units.xml", {Moscow}},
        {"extract_kvzu07.xml", {Moscow}},
        // Every element of the document under a prefix, the root too.
        {"extract_kvzu07_prefixed.xml", {Moscow}},
        // KPZU 6, a unified parcel: its entries' rings, the first with its hole.
        {"extract_kpzu06.xml",
         {{{500000, 2300000}, {500050, 2300000}, {500050, 2300040}, {500000, 2300040}},
          {{500010, 2300010}, {500010, 2300020}, {500020, 2300020}, {500020, 2300010}},
          {{500100, 2300000}, {500120, 2300000}, {500120, 2300030}}}},
        // KPT 9: two contours; KPT 10: a parcel with an enclave.
        {"extract_kpt09.xml",
         {{{455010.25, 1302020.50}, {455060.25, 1302022.10}, {455058.75, 1302090.40}, {455008.00, 1302088.80}},
          {{455120, 1302100}, {455150, 1302105}, {455140, 1302140}}}},
        {"extract_kpt10.xml",
         {{{461100, 2198600}, {461190, 2198610}, {461200, 2198710}, {461150, 2198730}, {461095, 2198700}},
          {{461130, 2198640}, {461130, 2198670}, {461150, 2198670}, {461150, 2198640}}}},
    };
    TToolWin2 W(&memo, &machine);
    for (int Order : {0, 1}) {
        Options().FCoordSystem = Order;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.File) + " order " + std::to_string(Order));
            runner.FState = 371;
            W.ShowForOperation(370);
            ui.Messages.clear();
            const int Before = t->RowCount();
            W.feResponse->setText(Fixture(c.File));
            QTest::mouseClick(W.ButtonCreateObjects, Qt::LeftButton);
            EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
            ASSERT_EQ(t->RowCount(), Before + 1);
            const auto P = Parts(Before + 1);
            ASSERT_EQ(P.size(), c.Rings.size());
            for (qsizetype r = 0; r < P.size(); ++r)
                EXPECT_EQ(Cadastral(P[r]), c.Rings[r]) << "ring " << r;
            ASSERT_TRUE(undo.Present());
            undo.Execute();
        }
    }
    EXPECT_EQ(t->LiveRowCount(), 0);
}

// What the schema requires and a document lacks refuses it by name: the ordinate's X.
TEST_F(ExtractLayouts, ARequiredValueTheDocumentLacksRefusesItByName) {
    TToolWin2 W(&memo, &machine);
    runner.FState = 371;
    W.ShowForOperation(370);
    W.feResponse->setText(Fixture("bad-extract_ordinate_without_x.xml"));
    QTest::mouseClick(W.ButtonCreateObjects, Qt::LeftButton);
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Выписка \"bad-extract_ordinate_without_x.xml\", участок "
                                                  "77:03:0009007:2010, точка 2: X отсутствует. Объект по выписке "
                                                  "не создан."));
    EXPECT_EQ(t->RowCount(), 0);
    EXPECT_FALSE(undo.Present());
}

} // namespace
