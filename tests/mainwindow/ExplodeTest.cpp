// Exploding a complex object through the steps of code 8 on the companion emulation: one new row
// per section in the source's style and without values, the source row gone, and the undo.

#include "mainwindow/Explode.h"

#include "MainWindowTestSupport.h"
#include "mainwindow/Cutting.h"
#include "platform/gis/GisTable.h"

#include <QAction>
#include <gtest/gtest.h>

namespace {

using namespace MainWindowTest;

// Each test adds rows, then Explode starts the operation and reports a selection, which runs the
// step synchronously, so results can be read from the table right after. Rows are told apart by
// number: what an explode or its undo inserts lies past the row count taken beforehand.
class ExplodeWorld : public TCompanionWorld {
protected:
    ExplodeWorld() : TCompanionWorld({.NodeTools = true}) {}
    void SetUp() override {
        TCompanionWorld::SetUp();
        // The base SetUp must run first, as t is null until then. Name follows N, so its value
        // index is 1.
        t->AddColumn({QStringLiteral("Name"), GisColumnType::Char, 40, 0});
        // Redirects the undo hint to this fixture's own action; the tests read the tooltip here
        // and not from the inherited undoAction.
        undo.Context().ActionUndo = &action;
    }
    int AddStyled(GisObjectType AType, const SectionList& ASections) {
        const int Row = Add(AType, ASections);
        // The change is made on a copy and stored through SetObject, so the object held by the
        // table is not altered behind its back.
        auto O = std::make_shared<GisObject>(*t->Object(Row));
        O->pen = GisPen{3, 2, 255};
        t->SetObject(Row, O);
        // The quotes inside the value check that undo brings back text containing the quote
        // character intact.
        t->SetValue(Row, 1, GisValue::String(QStringLiteral("Участок \"1\"")));
        return Row;
    }
    void Explode(const QVector<int>& ARows) {
        form.Critical.clear();
        // Must precede Pick: the selection report inside Pick is what runs the step, and it needs
        // the operation already begun.
        runner.BeginOperation(80);
        Pick(ARows, {0, 0});
    }
    // Deleted rows keep their numbers and still count in RowCount, hence the IsDeleted check.
    QVector<int> NewRows(int ABefore) const {
        QVector<int> Rows;
        for (int R = ABefore + 1; R <= t->RowCount(); ++R)
            if (!t->IsDeleted(R))
                Rows << R;
        return Rows;
    }
    QAction action;
};

TEST_F(ExplodeWorld, EverySectionBecomesAnObjectOfItsOwnAndUndoPutsThemTogether) {
    const struct {
        const char* name;
        GisObjectType type;
        SectionList sections;
    } cases[] = {
        // The hole is a region of its own.
        {"region of three polygons with a hole",
         GisObjectType::Region,
         {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {4, 2}, {4, 4}}, {{20, 0}, {30, 0}, {30, 10}}}},
        {"polyline of three sections",
         GisObjectType::Polyline,
         {{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}, {10, 8}}, {{0, 20}, {5, 25}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int Source = AddStyled(c.type, c.sections);
        const int Other = Add(GisObjectType::Polyline, {{{50, 50}, {60, 60}}});
        // Taken after both Adds. In the first case the rows are 1 and 2, so Before is 2 and the
        // parts are sought from row 3 on.
        const int Before = t->RowCount();
        // With two objects selected only the first is exploded.
        Explode({Source, Other});
        EXPECT_TRUE(form.Critical.isEmpty());
        EXPECT_EQ(machine.State(), IdleState);
        const QVector<int> Parts = NewRows(Before);
        // Fatal on mismatch, because the loop below indexes c.sections by part number.
        ASSERT_EQ(Parts.size(), c.sections.size());
        for (int P = 0; P < Parts.size(); ++P) {
            SCOPED_TRACE(P);
            EXPECT_EQ(t->Object(Parts[P])->type, c.type);
            ExpectGeometry(Parts[P], {c.sections[P]});
            EXPECT_EQ(t->Object(Parts[P])->pen->color, 255);
            EXPECT_EQ(t->Value(Parts[P], 1).ToText(), QString());
        }
        EXPECT_TRUE(t->IsDeleted(Source));
        EXPECT_FALSE(t->IsDeleted(Other));
        const GisTable* TempA = s.FindTable(QStringLiteral("TempA"));
        ASSERT_TRUE(TempA);
        EXPECT_EQ(TempA->ViewRowIDs(), Parts);
        ASSERT_TRUE(undo.Present());
        EXPECT_EQ(action.toolTip(), QStringLiteral("Отменить раскомбинирование сложного объекта"));

        undo.Execute();
        EXPECT_EQ(form.Critical, QStringList{QStringLiteral("Изменения отменены")});
        // Counted from the same Before, so a part left undeleted by the undo would make the size
        // exceed 1.
        const QVector<int> Back = NewRows(Before);
        ASSERT_EQ(Back.size(), 1);
        ExpectGeometry(Back[0], c.sections);
        EXPECT_EQ(t->Object(Back[0])->pen->color, 255);
        EXPECT_EQ(t->Value(Back[0], 1).ToText(), QStringLiteral("Участок \"1\""));
        EXPECT_FALSE(t->IsDeleted(Other));
    }
}

TEST_F(ExplodeWorld, AnObjectOfOneSectionIsRefused) {
    const int Region = Add(GisObjectType::Region, {{{0, 0}, {10, 0}, {10, 10}}});
    const int Line = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
    const int Text = Add(GisObjectType::Text, {});
    // A second ring too small to stand alone.
    const int Degenerate = Add(GisObjectType::Polyline, {{{0, 0}, {10, 0}}, {{5, 5}}});
    for (const int Row : {Region, Line, Text, Degenerate}) {
        SCOPED_TRACE(Row);
        const int Before = t->RowCount();
        Explode({Row});
        EXPECT_EQ(form.Critical, QStringList{ExplodeRefusal});
        // A refusal leaves the machine at 81, whereas a completed explode returns it to IdleState.
        EXPECT_EQ(machine.State(), 81);
        EXPECT_EQ(t->RowCount(), Before);
        EXPECT_FALSE(t->IsDeleted(Row));
    }
    EXPECT_FALSE(undo.Present());
}

TEST_F(ExplodeWorld, AnExplodeInTheCosmeticLayerLeavesNoEntry) {
    s.Do(QStringLiteral("Create Table \"CosmeticParcels\" (N Integer)"));
    s.Do(QStringLiteral("Create Map For \"CosmeticParcels\" %1").arg(QLatin1String(kNonEarth)));
    // Repointing t makes the inherited Add and Pick work on this table. It has no Name column, so
    // AddStyled would not fit here.
    t = s.RequireTable(QStringLiteral("CosmeticParcels"));
    const int Source = Add(GisObjectType::Polyline, {{{0, 0}, {10, 0}}, {{0, 5}, {10, 5}}});
    Explode({Source});
    // Source is the table's only row before the explode, so its number also serves as the row
    // count.
    EXPECT_EQ(NewRows(Source).size(), 2);
    EXPECT_TRUE(t->IsDeleted(Source));
    EXPECT_FALSE(undo.Present());
}

} // namespace
