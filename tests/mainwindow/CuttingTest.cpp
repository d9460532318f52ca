// Cutting an object by another through the steps of code 7 on the companion emulation: the
// pieces in the table, node for node and in the order the walk makes them, their attributes, the
// cutter written back, the undo entry, and the cuts refused or that cut nothing.

#include "mainwindow/Cutting.h"

#include "MainWindowTestSupport.h"
#include "platform/gis/GisTable.h"

#include <QAction>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace MainWindowTest;

const SectionList Square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};

class CuttingWorld : public TCompanionWorld {
protected:
    CuttingWorld() : TCompanionWorld({.NodeTools = true}) {}

    void SetUp() override {
        TCompanionWorld::SetUp();
        t->AddColumn({QStringLiteral("Name"), GisColumnType::Char, 40, 0});
        t->AddColumn({QStringLiteral("Born"), GisColumnType::Date, 0, 0});
        t->AddColumn({QStringLiteral("Ok"), GisColumnType::Logical, 0, 0});
        t->AddColumn({QStringLiteral("Area"), GisColumnType::Float, 0, 0});
        undo.Context().ActionUndo = &action;
    }

    // A row with the attribute values every test checks.
    int AddWithData(GisObjectType AType, const SectionList& ASections) {
        const int Row = Add(AType, ASections);
        t->SetValue(Row, 1, GisValue::String(QStringLiteral("ООО \"Ромашка\", участок")));
        t->SetValue(Row, 2, GisValue::Date(QDate(2024, 1, 31)));
        t->SetValue(Row, 3, GisValue::Logical(true));
        t->SetValue(Row, 4, GisValue::Float(12.5));
        return Row;
    }
    // The whole road of the cut: the object picked, then with the cutter; the two selection
    // reports the companion program makes after the overlay and after the duplicate removal.
    void Cut(int AObject, int ACutter, bool ACopyData = true) {
        machine.Context().CopyData = [ACopyData] { return ACopyData; };
        form.Critical.clear();
        runner.BeginOperation(70);
        Pick({AObject}, {0, 0});
        ASSERT_EQ(machine.State(), 72) << form.Critical.join(QLatin1Char('|')).toStdString();
        Pick({AObject, ACutter}, {0, 0});
        ASSERT_EQ(machine.State(), 73) << form.Critical.join(QLatin1Char('|')).toStdString();
        Report();
        ASSERT_EQ(machine.State(), 74);
        Report();
    }
    // The rows appended since ABefore, live ones only.
    QVector<int> NewRows(int ABefore) const {
        QVector<int> Rows;
        for (int R = ABefore + 1; R <= t->RowCount(); ++R)
            if (!t->IsDeleted(R))
                Rows << R;
        return Rows;
    }
    QStringList Values(int ARow) const {
        QStringList V;
        for (int C = 0; C < t->Columns().size(); ++C)
            V << t->Value(ARow, C).ToText();
        return V;
    }
    double Area(int ARow) const {
        return GisMeasure(*t->Object(ARow), t->coordSys, GisMeasureKind::Area, false, QStringLiteral("sq m"));
    }

    QAction action;
};

struct RegionCase {
    const char* name;
    SectionList object;
    GisObjectType cutterType;
    SectionList cutter;
    QVector<SectionList> pieces;
    SectionList cutterAfter;
};

// Each piece in the walk's order: from the ring's start to the crossing, along the cutter, on to
// the end; the next along the boundary between the crossings and back along the cut.
TEST_F(CuttingWorld, RegionPiecesFollowTheRingAndTheCutter) {
    const RegionCase cases[] = {
        {"crossed once by a line",
         Square,
         GisObjectType::Polyline,
         {{{5, -5}, {5, 15}}},
         {{{{0, 0}, {5, 0}, {5, 10}, {0, 10}}}, {{{5, 0}, {10, 0}, {10, 10}, {5, 10}}}},
         {{{5, -5}, {5, 0}, {5, 10}, {5, 15}}}},
        {"two crossings pairs",
         Square,
         GisObjectType::Polyline,
         {{{3, -5}, {3, 15}, {7, 15}, {7, -5}}},
         {{{{0, 0}, {3, 0}, {3, 10}, {0, 10}}},
          {{{3, 0}, {7, 0}, {7, 10}, {3, 10}}},
          {{{7, 0}, {10, 0}, {10, 10}, {7, 10}}}},
         {{{3, -5}, {3, 0}, {3, 10}, {3, 15}, {7, 15}, {7, 10}, {7, 0}, {7, -5}}}},
        {"a corner cut off on each side",
         Square,
         GisObjectType::Polyline,
         {{{-1, 3}, {3, -1}, {7, -1}, {11, 3}}},
         {{{{0, 0}, {2, 0}, {0, 2}}},
          {{{2, 0}, {8, 0}, {10, 2}, {10, 10}, {0, 10}, {0, 2}}},
          {{{8, 0}, {10, 0}, {10, 2}}}},
         {{{-1, 3}, {0, 2}, {2, 0}, {3, -1}, {7, -1}, {8, 0}, {10, 2}, {11, 3}}}},
        // A cut along three cutter nodes: the second piece is closed back along it.
        {"a notch cut by a bent line",
         Square,
         GisObjectType::Polyline,
         {{{3, -5}, {3, 5}, {7, 5}, {7, -5}}},
         {{{{0, 0}, {3, 0}, {3, 5}, {7, 5}, {7, 0}, {10, 0}, {10, 10}, {0, 10}}},
          {{{3, 0}, {7, 0}, {7, 5}, {3, 5}}}},
         {{{3, -5}, {3, 0}, {3, 5}, {7, 5}, {7, 0}, {7, -5}}}},
        {"untouched hole goes with the first piece",
         {Square[0], {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
         GisObjectType::Polyline,
         {{{5, -5}, {5, 15}}},
         {{{{0, 0}, {5, 0}, {5, 10}, {0, 10}}, {{1, 1}, {2, 1}, {2, 2}, {1, 2}}},
          {{{5, 0}, {10, 0}, {10, 10}, {5, 10}}}},
         {{{5, -5}, {5, 0}, {5, 10}, {5, 15}}}},
        {"across the hole",
         {Square[0], {{4, 4}, {6, 4}, {6, 6}, {4, 6}}},
         GisObjectType::Polyline,
         {{{5, -5}, {5, 15}}},
         {{{{0, 0}, {5, 0}, {5, 4}, {5, 6}, {5, 10}, {0, 10}}, {{4, 4}, {5, 4}, {5, 6}, {4, 6}}},
          {{{5, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 6}, {5, 4}}, {{5, 4}, {6, 4}, {6, 6}, {5, 6}}}},
         {{{5, -5}, {5, 0}, {5, 4}, {5, 6}, {5, 10}, {5, 15}}}},
        {"by a region",
         Square,
         GisObjectType::Region,
         {{{3, -5}, {7, -5}, {7, 15}, {3, 15}}},
         {{{{0, 0}, {3, 0}, {3, 10}, {0, 10}}},
          {{{3, 0}, {7, 0}, {7, 10}, {3, 10}}},
          {{{7, 0}, {10, 0}, {10, 10}, {7, 10}}}},
         {{{3, -5}, {7, -5}, {7, 0}, {7, 10}, {7, 15}, {3, 15}, {3, 10}, {3, 0}}}},
        // The cutter's ring starts inside the object: the run inside goes on past its last node.
        {"by a region whose ring starts inside",
         Square,
         GisObjectType::Region,
         {{{3, 5}, {3, -5}, {7, -5}, {7, 15}, {3, 15}}},
         {{{{0, 0}, {3, 0}, {3, 5}, {3, 10}, {0, 10}}},
          {{{3, 0}, {7, 0}, {7, 10}, {3, 10}, {3, 5}}},
          {{{7, 0}, {10, 0}, {10, 10}, {7, 10}}}},
         {{{3, 5}, {3, 0}, {3, -5}, {7, -5}, {7, 0}, {7, 10}, {7, 15}, {3, 15}, {3, 10}}}},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int Object = AddWithData(GisObjectType::Region, c.object);
        const int Cutter = Add(c.cutterType, c.cutter);
        const int Before = t->RowCount();
        const double Whole = Area(Object);
        const QStringList Data = Values(Object);
        Cut(Object, Cutter);
        EXPECT_TRUE(form.Critical.isEmpty()) << form.Critical.join(QLatin1Char('|')).toStdString();
        const QVector<int> Pieces = NewRows(Before);
        ASSERT_EQ(Pieces.size(), c.pieces.size());
        double Sum = 0;
        for (int P = 0; P < Pieces.size(); ++P) {
            SCOPED_TRACE(P);
            EXPECT_EQ(t->Object(Pieces[P])->type, GisObjectType::Region);
            ExpectGeometry(Pieces[P], c.pieces[P]);
            Sum += Area(Pieces[P]);
        }
        EXPECT_NEAR(Sum, Whole, 1e-6);
        EXPECT_TRUE(t->IsDeleted(Object));
        ExpectGeometry(Cutter, c.cutterAfter);
        ASSERT_TRUE(undo.Present());
        EXPECT_EQ(undo.CreatedRows(), Pieces);
        // Undo: the cutter as it was, the object back with its values, the pieces gone.
        undo.Execute();
        EXPECT_EQ(form.Critical, QStringList{QStringLiteral("Изменения отменены")});
        ExpectGeometry(Cutter, c.cutter);
        for (int P : Pieces)
            EXPECT_TRUE(t->IsDeleted(P));
        const int Back = t->RowCount();
        ExpectGeometry(Back, c.object);
        EXPECT_EQ(Values(Back).mid(1), Data.mid(1));
    }
}

struct LinearCase {
    const char* name;
    GisObjectType type;
    SectionList object;
    GisObjectType cutterType;
    SectionList cutter;
    QVector<SectionList> pieces;
};

TEST_F(CuttingWorld, LinearPiecesSplitAtTheCuttersNodes) {
    const LinearCase cases[] = {
        {"crossed",
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}, {20, 0}}},
         GisObjectType::Polyline,
         {{{15, -5}, {15, 5}}},
         {{{{0, 0}, {10, 0}, {15, 0}}}, {{{15, 0}, {20, 0}}}}},
        {"touched at an inner node",
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}, {20, 0}}},
         GisObjectType::Polyline,
         {{{10, 0}, {10, 10}}},
         {{{{0, 0}, {10, 0}}}, {{{10, 0}, {20, 0}}}}},
        // Piece k of every section goes into object k.
        {"two sections",
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}},
         GisObjectType::Polyline,
         {{{5, -5}, {5, 10}}},
         {{{{0, 0}, {5, 0}}, {{0, 5}, {5, 5}}}, {{{5, 0}, {10, 0}}, {{5, 5}, {10, 5}}}}},
        {"cut twice by a region",
         GisObjectType::Polyline,
         {{{0, 0}, {20, 0}}},
         GisObjectType::Region,
         {{{5, -5}, {15, -5}, {15, 5}, {5, 5}}},
         {{{{0, 0}, {5, 0}}}, {{{5, 0}, {15, 0}}}, {{{15, 0}, {20, 0}}}}},
    };
    for (const bool CopyData : {true, false}) {
        for (const LinearCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (CopyData ? " with data" : " without data"));
            const int Object = AddWithData(c.type, c.object);
            const int Cutter = Add(c.cutterType, c.cutter);
            const QStringList Data = Values(Object);
            const int Before = t->RowCount();
            Cut(Object, Cutter, CopyData);
            EXPECT_TRUE(form.Critical.isEmpty()) << form.Critical.join(QLatin1Char('|')).toStdString();
            const QVector<int> Pieces = NewRows(Before);
            ASSERT_EQ(Pieces.size(), c.pieces.size());
            for (int P = 0; P < Pieces.size(); ++P) {
                SCOPED_TRACE(P);
                EXPECT_EQ(t->Object(Pieces[P])->type, c.type);
                ExpectGeometry(Pieces[P], c.pieces[P]);
                // A row inserted without values holds what its column types start with.
                const QStringList Expected = CopyData ? Data
                                                      : QStringList{QStringLiteral("0"), QString(), QString(),
                                                                    QStringLiteral("F"), QStringLiteral("0")};
                EXPECT_EQ(Values(Pieces[P]), Expected);
            }
            EXPECT_TRUE(t->IsDeleted(Object));
            ASSERT_TRUE(undo.Present());
            EXPECT_EQ(action.toolTip(), QStringLiteral("Отменить разрезание объекта другим объектом"));
            undo.Execute();
            ExpectGeometry(Cutter, c.cutter);
            const int Back = t->RowCount();
            ExpectGeometry(Back, c.object);
            EXPECT_EQ(Values(Back).mid(1), Data.mid(1));
            EXPECT_EQ(NewRows(Before), QVector<int>{Back});
        }
    }
}

// A cut that makes no second piece leaves both objects, their values and the undo entry as they
// were, and says so.
TEST_F(CuttingWorld, ACutterThatCrossesNothingChangesNothing) {
    const struct {
        const char* name;
        GisObjectType type;
        SectionList object;
        SectionList cutter;
    } cases[] = {
        {"apart", GisObjectType::Region, Square, {{{20, -5}, {20, 15}}}},
        {"line ends inside", GisObjectType::Region, Square, {{{5, -5}, {5, 5}}}},
        {"touches the end", GisObjectType::Polyline, {{{0, 0}, {10, 0}}}, {{{10, 0}, {10, 10}}}},
        {"touches the start", GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}}, {{{0, 0}, {-5, 5}}}},
    };
    // An entry of an earlier edit.
    const int Earlier = Add(GisObjectType::Polyline, {{{100, 0}, {110, 0}}});
    runner.FOperation.Kind1 = KindPolyline;
    runner.FOperation.Rings1 = ClosedRings({{{100, 0}, {105, 0}}});
    undo.Register(22, QStringLiteral("Parcels"), {Earlier});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int Object = AddWithData(c.type, c.object);
        const int Cutter = Add(GisObjectType::Polyline, c.cutter);
        const QStringList Data = Values(Object);
        const int Before = t->RowCount();
        Cut(Object, Cutter, false);
        EXPECT_EQ(form.Critical, QStringList{CutNothingMessage});
        EXPECT_EQ(machine.State(), 71);
        EXPECT_EQ(t->RowCount(), Before);
        ExpectGeometry(Object, c.object);
        ExpectGeometry(Cutter, c.cutter);
        EXPECT_EQ(Values(Object), Data);
        ASSERT_TRUE(undo.Present());
        EXPECT_EQ(undo.Entry().State, 22);
    }
}

TEST_F(CuttingWorld, PicksWithoutNodesAreRefused) {
    const int Point = Add(GisObjectType::Point, {{{5, 5}}});
    const int Text = Add(GisObjectType::Text, {});
    const int Region = Add(GisObjectType::Region, Square);
    runner.BeginOperation(70);
    for (const auto& [Row, Message] :
         {std::pair{Point, CutPointRefusal}, std::pair{Text, CutWithoutNodesRefusal}}) {
        Pick({Row}, {5, 5});
        EXPECT_EQ(form.Critical, QStringList{Message});
        EXPECT_EQ(machine.State(), 71);
    }
    // A text as the cutter.
    Pick({Region}, {5, 5});
    EXPECT_EQ(machine.State(), 72);
    Pick({Region, Text}, {5, 5});
    EXPECT_EQ(form.Critical, QStringList{CutterWithoutNodesRefusal});
    EXPECT_EQ(machine.State(), 71);
    // A single object at the second pick.
    Pick({Region}, {5, 5});
    Pick({Region}, {5, 5});
    EXPECT_EQ(form.Critical, QStringList{QStringLiteral("Нет выбранных объектов")});
    EXPECT_EQ(machine.State(), 71);
    ExpectGeometry(Region, Square);
    EXPECT_FALSE(undo.Present());
}

// Undo deletes the pieces of this cut and nothing else, even an object of the table that
// contains the cutter entirely and comes before it.
TEST_F(CuttingWorld, UndoDeletesOnlyThePiecesOfTheCut) {
    const int Around = Add(GisObjectType::Region, {{{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}});
    const int Object = AddWithData(GisObjectType::Region, Square);
    const int Cutter = Add(GisObjectType::Polyline, {{{5, -5}, {5, 15}}});
    const int Before = t->RowCount();
    Cut(Object, Cutter);
    const QVector<int> Pieces = NewRows(Before);
    ASSERT_EQ(Pieces.size(), 2);
    // The map selection: the pieces and the cutter; TempA: the pieces alone.
    const GisTable* TempA = s.FindTable(QStringLiteral("TempA"));
    ASSERT_TRUE(TempA);
    EXPECT_EQ(TempA->ViewRowIDs(), Pieces);
    ASSERT_TRUE(s.Selection());
    EXPECT_EQ(s.Selection()->ViewRowIDs(), (QVector<int>{Cutter, Pieces[0], Pieces[1]}));
    undo.Execute();
    EXPECT_FALSE(t->IsDeleted(Around));
    EXPECT_FALSE(t->IsDeleted(Cutter));
    EXPECT_EQ(NewRows(Before).size(), 1);
}

// The steps that ask the companion program for a reload (after the overlay, after the duplicate
// removal) hold the windows' repaint until it has run; the cut that follows lets them go.
TEST_F(CuttingWorld, TheWindowsRepaintAfterTheReloadsTheCutAsksFor) {
    const int Object = AddWithData(GisObjectType::Region, Square);
    const int Cutter = Add(GisObjectType::Polyline, {{{5, -5}, {5, 15}}});
    const int Before = t->RowCount();
    runner.BeginOperation(70);
    Pick({Object}, {0, 0});
    EXPECT_FALSE(RepaintsHeld());
    Pick({Object, Cutter}, {0, 0});
    ASSERT_EQ(machine.State(), 73);
    EXPECT_TRUE(RepaintsHeld());
    Report();
    ASSERT_EQ(machine.State(), 74);
    EXPECT_TRUE(RepaintsHeld());
    Report();
    EXPECT_FALSE(RepaintsHeld());
    EXPECT_EQ(NewRows(Before).size(), 2);
}

// A table whose name contains "Cosmetic" is cut, and nothing is left to undo.
TEST_F(CuttingWorld, ACutInTheCosmeticLayerLeavesNoEntry) {
    s.Do(QStringLiteral("Create Table \"CosmeticParcels\" (N Integer)"));
    s.Do(QStringLiteral("Create Map For \"CosmeticParcels\" %1").arg(QLatin1String(kNonEarth)));
    t = s.RequireTable(QStringLiteral("CosmeticParcels"));
    const int Object = Add(GisObjectType::Region, Square);
    const int Cutter = Add(GisObjectType::Polyline, {{{5, -5}, {5, 15}}});
    runner.FOperation.Kind1 = KindRegion;
    undo.Register(22, QStringLiteral("CosmeticParcels"), {Object});
    Cut(Object, Cutter);
    EXPECT_EQ(NewRows(Cutter).size(), 2);
    EXPECT_TRUE(t->IsDeleted(Object));
    EXPECT_FALSE(undo.Present());
    EXPECT_FALSE(action.isEnabled());
}

// A failure of the GIS in the middle of the cut leaves no undo entry.
TEST_F(CuttingWorld, AFailureInTheMiddleLeavesNoEntry) {
    const int Object = AddWithData(GisObjectType::Region, Square);
    const int Cutter = Add(GisObjectType::Polyline, {{{5, -5}, {5, 15}}});
    runner.FOperation.Kind1 = KindRegion;
    undo.Register(22, QStringLiteral("Parcels"), {Object});
    int Inserts = 0;
    e.RegisterVerb(QStringLiteral("Insert Object With Data"),
                   [&Inserts](GisCompanionEmulation&, const QString&) {
                       ++Inserts;
                       throw EGisRefused(QStringLiteral("refused"));
                       return QString();
                   });
    machine.Context().CopyData = [] { return true; };
    runner.BeginOperation(70);
    Pick({Object}, {0, 0});
    Pick({Object, Cutter}, {0, 0});
    Report();
    EXPECT_THROW(Report(), EGisRefused);
    EXPECT_EQ(Inserts, 1);
    EXPECT_FALSE(undo.Present());
}

// A piece the program does not start, or an insert that adds no row, undoes what the cut did:
// the pieces inserted before go again and both objects are as they were.
TEST_F(CuttingWorld, APieceThatIsNotStoredTakesBackTheWholeCut) {
    // Each verb fails at the call given (0: never) and otherwise does its work.
    int Creates = 0, Inserts = 0, FailCreate = 0, FailInsert = 0;
    e.RegisterVerb(QStringLiteral("Create Region With Style"), [&](GisCompanionEmulation& em, const QString&) {
        if (++Creates == FailCreate) {
            em.workingObject.reset();
            return QStringLiteral("0");
        }
        return em.SendVerb(QStringLiteral("Create Region WithOut Style"));
    });
    e.RegisterVerb(QStringLiteral("Insert Object With Data"), [&](GisCompanionEmulation& em, const QString&) {
        return ++Inserts == FailInsert ? QString() : em.SendVerb(QStringLiteral("Insert Object"));
    });
    const struct {
        const char* name;
        int failCreate, failInsert, creates, inserts;
    } cases[] = {{"the program does not start the second piece", 2, 0, 3, 1},
                 {"the second insert adds no row", 0, 2, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int Object = AddWithData(GisObjectType::Region, Square);
        const int Cutter = Add(GisObjectType::Polyline, {{{5, -5}, {5, 15}}});
        const QStringList Data = Values(Object);
        const int Before = t->RowCount();
        Creates = Inserts = 0;
        FailCreate = c.failCreate;
        FailInsert = c.failInsert;
        Cut(Object, Cutter);
        EXPECT_EQ(form.Critical, QStringList{CutNotBuiltMessage});
        // The object written back is started too.
        EXPECT_EQ(Creates, c.creates);
        EXPECT_EQ(Inserts, c.inserts);
        EXPECT_TRUE(NewRows(Before).isEmpty());
        EXPECT_FALSE(t->IsDeleted(Object));
        ExpectGeometry(Object, Square);
        ExpectGeometry(Cutter, {{{5, -5}, {5, 15}}});
        EXPECT_EQ(Values(Object), Data);
        EXPECT_FALSE(undo.Present());
        EXPECT_EQ(machine.State(), 71);
    }
}

} // namespace

// Two rings of one region meet along the side the cutter runs on. The first ring cuts along it;
// the second meets that cut from its other end, and a used path is never taken again, in the
// same order or in the reverse one: the second ring stays whole in the first piece.
TEST(CutRegionWalk, UsedPathsInEitherOrderAndClosingAlongTheCut) {
    const auto Closed = [](const QVector<XY>& APoints) {
        TMyPoints R;
        for (const XY& P : APoints) {
            TMyPoint N;
            N.X = P.x;
            N.Y = P.y;
            R << N;
        }
        R << R.first();
        return R;
    };
    const auto Sections = [](const TCutPiece& APiece) {
        QVector<QVector<XY>> R;
        for (const TMyPoints& S : APiece) {
            QVector<XY> Nodes;
            for (const TMyPoint& N : S)
                Nodes.append({N.X, N.Y});
            R << Nodes;
        }
        return R;
    };
    const QVector<TMyPoints> Rings{Closed({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                                   Closed({{10, 10}, {10, 0}, {20, 0}, {20, 10}})};
    const QVector<TMyPoints> Cutter{Closed({{10, -5}, {10, 0}, {10, 10}, {10, 15}})};
    const auto Inside = [](const TMyPoint& N) { return N.X >= 0 && N.X <= 20 && N.Y >= 0 && N.Y <= 10; };
    const TCutPieces Pieces = CutRegion(Rings, Cutter, Inside, false);
    ASSERT_EQ(Pieces.size(), 2);
    EXPECT_EQ(Sections(Pieces[0]), (QVector<QVector<XY>>{{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                                         {{10, 10}, {10, 0}, {20, 0}, {20, 10}}}));
    EXPECT_EQ(Sections(Pieces[1]), (QVector<QVector<XY>>{{{10, 0}, {10, 10}}}));

    // A notch along three cutter nodes: the second piece is closed back along the cut without its
    // first and last node.
    const TCutPieces Notch = CutRegion({Closed({{0, 0}, {3, 0}, {7, 0}, {10, 0}, {10, 10}, {0, 10}})},
                                       {Closed({{3, -5}, {3, 0}, {3, 5}, {7, 5}, {7, 0}, {7, -5}})},
                                       [](const TMyPoint& N) { return N.Y >= 0; }, false);
    ASSERT_EQ(Notch.size(), 2);
    EXPECT_EQ(Sections(Notch[1]), (QVector<QVector<XY>>{{{3, 0}, {7, 0}, {7, 5}, {3, 5}}}));
}

// A line cannot hold the overlay's crossings: they are its partner's nodes that lie on it, closer
// than 0.001, in order along it between its ends.
TEST(LineWithCrossings, PartnerNodesOnTheLineGoBetweenItsEnds) {
    const auto Ring = [](const QVector<XY>& APoints) {
        TMyPoints R;
        for (const XY& P : APoints) {
            TMyPoint N;
            N.X = P.x;
            N.Y = P.y;
            R << N;
        }
        if (!R.isEmpty())
            R << R.first();
        return R;
    };
    const TMyPoints Line = Ring({{0, 0}, {100, 0}});
    const struct {
        const char* name;
        QVector<XY> partner;
        QVector<XY> expected; // without the closing copy
    } cases[] = {
        {"crossings put in order",
         {{70, 0}, {70, 50}, {30, 50}, {30, 0}},
         {{0, 0}, {30, 0}, {70, 0}, {100, 0}}},
        {"off the line below the tolerance", {{50, 0.0008}, {50, 9}}, {{0, 0}, {50, 0.0008}, {100, 0}}},
        {"off the line beyond the tolerance", {{50, 0.0012}, {50, 9}}, {{0, 0}, {100, 0}}},
        {"at an end, or beyond it", {{0, 0.0005}, {-10, 0}, {110, 0}, {50, 9}}, {{0, 0}, {100, 0}}},
        {"the same place twice", {{40, 0}, {40.0004, 0}, {40, 9}}, {{0, 0}, {40, 0}, {100, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TMyPoints Got = LineWithCrossings(Line, {Ring(c.partner)});
        const TMyPoints Expected = Ring(c.expected);
        ASSERT_EQ(Got.size(), Expected.size());
        for (qsizetype I = 0; I < Got.size(); ++I) {
            EXPECT_DOUBLE_EQ(Got[I].X, Expected[I].X) << I;
            EXPECT_DOUBLE_EQ(Got[I].Y, Expected[I].Y) << I;
        }
    }
}
