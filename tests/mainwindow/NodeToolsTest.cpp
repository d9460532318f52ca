// The steps of the node tools on the companion emulation: what each state accepts or refuses,
// when the undo entry is registered, and where each operation goes next.

#include "mainwindow/NodeTools.h"

#include "MainWindowTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace MainWindowTest;

class NodeToolsWorld : public TCompanionWorld {
protected:
    NodeToolsWorld() : TCompanionWorld({.ToolWin = true, .NodeTools = true}) {}

    // The one live row of the scratch table: the extension's preview.
    void ExpectPreview(const SectionList& AExpected) {
        const GisTable* Scratch = s.FindTable(QStringLiteral("terravox_tmp"));
        ASSERT_TRUE(Scratch);
        ASSERT_EQ(Scratch->LiveRowCount(), 1);
        int Row = Scratch->RowCount();
        while (Row > 0 && Scratch->IsDeleted(Row))
            --Row;
        ExpectGeometry(Scratch, Row, AExpected);
    }
    int PreviewRows() {
        const GisTable* Scratch = s.FindTable(QStringLiteral("terravox_tmp"));
        return Scratch ? Scratch->LiveRowCount() : 0;
    }
};

TEST_F(NodeToolsWorld, ExtensionIsRegisteredForUndoOnlyByTheAcceptingClick) {
    const int Row = Add(GisObjectType::Polyline, {{{0, 0}, {10, 0}, {10, 10}}});
    runner.BeginOperation(20);
    Pick({Row}, {-1, 0.5});
    EXPECT_EQ(machine.State(), 22);
    EXPECT_EQ(form.Info, QStringList{QStringLiteral("Нажмите кнопку мыши для принятия изменений")});
    EXPECT_EQ(s.lastMenuCommand, 2800); // the companion program's tracking tool
    ExpectPreview({{{-1, 0}, {10, 0}, {10, 10}}});
    ExpectGeometry(Row, {{{0, 0}, {10, 0}, {10, 10}}});
    EXPECT_FALSE(undo.Present());

    cx = -6;
    machine.Track();
    ExpectPreview({{{-6, 0}, {10, 0}, {10, 10}}});
    ExpectGeometry(Row, {{{0, 0}, {10, 0}, {10, 10}}});
    EXPECT_DOUBLE_EQ(page.Distance, 6);
    machine.Accept();
    EXPECT_EQ(PreviewRows(), 0);
    EXPECT_EQ(machine.State(), IdleState);
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(runner.FLastOperation.State, 22);
    ExpectGeometry(Row, {{{-6, 0}, {10, 0}, {10, 10}}});
    undo.Execute();
    ExpectGeometry(Row, {{{0, 0}, {10, 0}, {10, 10}}});
}

// Another tool, the idle state or a front window that is no map: the line is as it was, and
// nothing is left to undo.
TEST_F(NodeToolsWorld, ExtensionLeftWithoutTheClickLeavesTheLineAsItWas) {
    for (const int Next : {30, IdleState}) {
        SCOPED_TRACE(Next);
        const int Row = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
        runner.BeginOperation(20);
        Pick({Row}, {12, 1});
        ExpectPreview({{{0, 0}, {12, 0}}});
        ExpectGeometry(Row, {{{0, 0}, {10, 0}}});
        machine.Leave(Next);
        runner.BeginOperation(Next);
        EXPECT_EQ(PreviewRows(), 0);
        ExpectGeometry(Row, {{{0, 0}, {10, 0}}});
        EXPECT_FALSE(undo.Present());
        machine.Track(); // a late cursor report moves nothing
        ExpectGeometry(Row, {{{0, 0}, {10, 0}}});
    }
}

// The first pick of every node tool: objects without the nodes it needs are refused and the
// operation starts over; an empty selection is ignored.
TEST_F(NodeToolsWorld, FirstPickRefusesObjectsWithoutTheNodesItNeeds) {
    const int Region = Add(GisObjectType::Region, {{{0, 0}, {10, 0}, {10, 10}}});
    const int Text = Add(GisObjectType::Text, {});
    const int Point = Add(GisObjectType::Point, {{{5, 5}}});
    const struct {
        int tag;
        int row;
        const char* message;
    } cases[] = {
        {20, Region, "Операция 'Продление' возможна только для линейных объектов"},
        {20, Text, "Операция 'Продление' возможна только для линейных объектов"},
        {30, Point, "Операция 'Продление до точки пересечения' возможна только для линейных объектов"},
        {40, Region, "Присоединяемый объект должен быть линейным объектом"},
        {50, Text, "Присоединяемый объект должен быть линейным объектом"},
        {60, Text, "Рассекаемый объект должен иметь узлы"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tag << " " << c.row);
        runner.BeginOperation(c.tag);
        Pick({c.row}, {1, 1});
        EXPECT_EQ(form.Critical, QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(machine.State(), c.tag + 1);
        form.Critical.clear();
        s.ClearSelection();
        Report();
        EXPECT_EQ(machine.State(), c.tag + 1);
        EXPECT_TRUE(form.Critical.isEmpty());
    }
    EXPECT_FALSE(undo.Present());
}

// The second pick must hold the object picked first; when neither of the two is it, the
// operation starts over instead of working on an object the user did not pick first.
TEST_F(NodeToolsWorld, SecondPickWithoutTheFirstObjectStartsOver) {
    const int A = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
    const int B = Add(GisObjectType::Line, {{{5, -5}, {5, -1}}});
    const int C = Add(GisObjectType::Line, {{{20, -5}, {20, -1}}});
    for (const int Tag : {30, 40, 50, 60}) {
        SCOPED_TRACE(Tag);
        runner.BeginOperation(Tag);
        Pick({A}, {9, 0});
        Pick({B, C}, {5, -2});
        EXPECT_EQ(form.Critical,
                  QStringList{QStringLiteral("Не найден первый выбранный объект. Повторите выбор")});
        EXPECT_EQ(machine.State(), Tag + 1);
        ExpectGeometry(B, {{{5, -5}, {5, -1}}});
        ExpectGeometry(C, {{{20, -5}, {20, -1}}});
        EXPECT_FALSE(undo.Present());
        EXPECT_FALSE(s.FindTable(QStringLiteral("Temp")));
    }
    // Fewer than two objects at the second pick.
    runner.BeginOperation(30);
    Pick({A}, {9, 0});
    Pick({A}, {9, 0});
    EXPECT_EQ(form.Critical, QStringList{QStringLiteral("Нет выбранных объектов")});
    EXPECT_EQ(machine.State(), 31);
}

// The second pick of the extension to the crossing holds a region: refused, and the operation
// starts over with its first prompt.
TEST_F(NodeToolsWorld, SecondPickOfTheCrossingRefusesANonLinearObject) {
    const int Line = Add(GisObjectType::Line, {{{0, 0}, {10, 0}}});
    const int Region = Add(GisObjectType::Region, {{{20, -5}, {30, -5}, {30, 5}}});
    runner.BeginOperation(30);
    Pick({Line}, {9, 0});
    Pick({Line, Region}, {20, 0});
    EXPECT_EQ(form.Critical,
              QStringList{QStringLiteral(
                  "Операция 'Продление до точки пересечения' возможна только для линейных объектов")});
    EXPECT_EQ(form.Info, QStringList{QStringLiteral("Выберите первый линейный объект")});
    EXPECT_EQ(machine.State(), 31);
    ExpectGeometry(Line, {{{0, 0}, {10, 0}}});
    EXPECT_FALSE(undo.Present());
}

// Both objects get a node at their crossing; the node that lands next to an old one replaces it.
TEST_F(NodeToolsWorld, PartitionPutsNodesAtTheCrossingAndDropsTheDuplicates) {
    const int A = Add(GisObjectType::Polyline, {{{0, 0}, {5, 0}, {10, 0}}});
    const int B = Add(GisObjectType::Polyline, {{{5.0004, -5}, {5.0004, 5}}});
    runner.BeginOperation(60);
    Pick({A}, {2, 0});
    EXPECT_EQ(machine.State(), 62);
    EXPECT_EQ(form.Info,
              QStringList{QStringLiteral("Выберите второй рассекаемый объект (с нажатой клавишей Shift)")});
    Pick({B, A}, {5.0004, 3});
    EXPECT_EQ(machine.State(), 63);
    Report(); // the selection as the companion program reports it after the overlay
    ExpectGeometry(A, {{{0, 0}, {5.0004, 0}, {10, 0}}});
    ExpectGeometry(B, {{{5.0004, -5}, {5.0004, 0}, {5.0004, 5}}});
    EXPECT_EQ(machine.State(), IdleState);
    ASSERT_TRUE(undo.Present());
    EXPECT_EQ(runner.FLastOperation.State, 64);
    undo.Execute();
    ExpectGeometry(A, {{{0, 0}, {5, 0}, {10, 0}}});
    ExpectGeometry(B, {{{5.0004, -5}, {5.0004, 5}}});
}

} // namespace
