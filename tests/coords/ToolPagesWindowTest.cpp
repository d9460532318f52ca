// The intersection and picket pages of the construction tool window driving the main tool
// window's state machine against the GIS session and the companion program's emulation.

#include "coords/ToolWindow.h"
#include "core/OptionsSettings.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using namespace MainWindowTest;

namespace {

// Checks the intersection, traversal, rounding and style pages of the tool window by filling its
// edits, calling its button handlers and reading the results back. A test puts the machine in a
// state or shows an operation, types the input and calls the handler. It then compares the table
// `t`, the undo action, the companion's globals and the boxes collected in `ui.Messages`. The
// fixtures below derive from this one: one prepares the traversal page for picked rows, the other
// adds styled objects. The settings behind `Options()` outlive a test, so they are saved and put
// back around each one.
class ToolPagesWorld : public TCompanionWorld {
protected:
    // The tests count on table `t` starting without rows: one insertion must give `RowCount()` 1,
    // a refused one 0.
    ToolPagesWorld() : TCompanionWorld({}) {}
    void SetUp() override {
        TCompanionWorld::SetUp();
        // Copied after the base has set itself up, and put back before the base is torn down, so
        // the two steps nest.
        savedOptions = Options();
    }
    void TearDown() override {
        Options() = savedOptions;
        TCompanionWorld::TearDown();
    }
    TOptionsSettings savedOptions;
    TScriptedUiServices ui;
    // Declared after `ui`, so it is destroyed first and the scope never outlasts the services
    // object it refers to.
    TUiServicesScope uiScope{ui};
};

// Two circles of radius 10 are intersected around points 10 apart in x. Half the base is 5, so the
// point lies sqrt(100 - 25) = 8.66025 above its middle, near x 400005.
TEST_F(ToolPagesWorld, LinearIntersectionInsertsThePointWithUndo) {
    TToolWin w(&form, &machine);
    machine.SetState(171);
    // The operation names the table that receives the new object; `t` is that table.
    runner.FOperation.TableName = QStringLiteral("Parcels");
    Options().FCoordSystem = 1; // geodetic: texts are Y first
    w.Edit32->setText(QStringLiteral("6000000"));
    w.Edit33->setText(QStringLiteral("400000"));
    // The decimal comma must be read like a point. The 0.001 lifts the second point slightly,
    // which stays within the tolerance of the checks below.
    w.Edit38->setText(QStringLiteral("6000000,001"));
    w.Edit39->setText(QStringLiteral("400010"));
    w.Edit34->setText(QStringLiteral("10"));
    w.Edit40->setText(QStringLiteral("10"));
    w.Button1Click();
    // The streamed text is evaluated only when the assertion fails, so `first()` is not reached on
    // an empty list.
    ASSERT_TRUE(ui.Messages.isEmpty()) << ui.Messages.first().Text.toStdString();
    ASSERT_EQ(t->RowCount(), 1);
    const GisObjectPtr O = t->Object(1);
    ASSERT_TRUE(O);
    EXPECT_NEAR(O->parts[0][0].x, 400004.9995, 1e-3);
    EXPECT_NEAR(O->parts[0][0].y, 6000008.66025, 1e-3);
    EXPECT_TRUE(undoAction.isEnabled());
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить построение линейной засечки"));
    // Rows count from 1, so after the undo asking for object 1 has to throw.
    undo.Execute();
    EXPECT_ANY_THROW(t->Object(1)); // the new row is gone
}

// Each case puts the two known points on one axis, at 0 and X2. Distances 3 and 3 cannot span 10,
// and X2 = 0 makes the points coincide. "1x" is no number. Angles at the base adding up to 180, as
// 100 + 80 or 90 + 90, give parallel rays.
TEST_F(ToolPagesWorld, IntersectionFailuresShowTheirBoxAndInsertNothing) {
    TToolWin w(&form, &machine);
    runner.FOperation.TableName = QStringLiteral("Parcels");
    // The two "no point" texts of state 171 differ only in the spaces before their second line,
    // ten against eight, so the comparison must stay exact.
    const struct {
        int State;
        const char *X2, *D1, *D2;
        double A1, A2;
        const char* Message;
    } cases[] = {
        {171, "10", "3", "3", 0, 0,
         "Невозможно построить линейную засечку!\r\n          Нет точки пересечения."},
        {171, "10", "5", "-5", 0, 0,
         "Невозможно построить линейную засечку!\r\n        Нет точки пересечения."},
        {171, "0", "5", "5", 0, 0, "Невозможно построить линейную засечку!\r\n          Ошибка вычислений."},
        {171, "1x", "5", "5", 0, 0, "Неверно введены исходные данные!\r\n          Повторите ввод."},
        {181, "10", "", "", 100, 80,
         "Невозможно построить угловую засечку!\r\n        Нет точки пересечения."},
        {181, "10", "", "", 90, 90,
         "Невозможно построить угловую засечку!\r\n        Нет точки пересечения."},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the size check below counts this case's box alone.
        ui.Messages.clear();
        machine.SetState(c.State);
        // Both pages are filled in every case, whichever the state uses, so no text is carried
        // over from the case before.
        for (QLineEdit* e : {w.Edit32, w.Edit33, w.Edit39, w.Edit6, w.Edit7, w.Edit10})
            e->setText(QStringLiteral("0"));
        w.Edit38->setText(QString::fromUtf8(c.X2));
        w.Edit9->setText(QString::fromUtf8(c.X2));
        w.Edit34->setText(QString::fromUtf8(c.D1));
        w.Edit40->setText(QString::fromUtf8(c.D2));
        w.AngleEdit4->SetAngle(c.A1);
        w.AngleEdit5->SetAngle(c.A2);
        w.Button1Click();
        ASSERT_EQ(ui.Messages.size(), 1) << c.Message;
        EXPECT_EQ(ui.Messages.first().Text, QString::fromUtf8(c.Message));
        EXPECT_EQ(ui.Messages.first().Icon, TMsgIcon::Error);
        // The table is not emptied between cases, so a row inserted by an earlier one would show
        // here too.
        EXPECT_EQ(t->RowCount(), 0) << c.Message;
    }
}

// Switching the coordinate order from the menu while an intersection runs exchanges the texts of
// both points of its page and leaves the other page alone; switching back exchanges them again.
TEST_F(ToolPagesWorld, OrderSwitchExchangesBothPointsOfTheRunningPage) {
    TToolWin w(&form, &machine);
    // Listed in pairs, first point then second, so entries 0 and 1 belong together, as do 2 and 3.
    const QVector<QLineEdit*> linear{w.Edit32, w.Edit33, w.Edit38, w.Edit39};
    const QVector<QLineEdit*> angular{w.Edit6, w.Edit7, w.Edit9, w.Edit10};
    const struct {
        int State;
        QVector<QLineEdit*> Own, Other;
    } cases[] = {{171, linear, angular}, {181, angular, linear}};
    const auto texts = [](const QVector<QLineEdit*>& Edits) {
        QStringList r;
        for (QLineEdit* e : Edits)
            r << e->text();
        return r;
    };
    // The exchange happens inside each pair: 11, 12 becomes 12, 11 and 21, 22 becomes 22, 21. No
    // text passes from one point to the other.
    const QStringList typed{"11", "12", "21", "22"}, exchanged{"12", "11", "22", "21"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.State);
        // Sets a known order before anything is typed, so the switch to the geodetic order below
        // is a real change whatever the settings held.
        w.PopupMathCoords->trigger();
        machine.SetState(c.State);
        // Both pages get the same texts, so a difference afterwards can come only from which
        // page's state is running.
        for (const QVector<QLineEdit*>& edits : {c.Own, c.Other})
            for (int i = 0; i < edits.size(); ++i)
                edits[i]->setText(typed[i]);
        w.PopupGeoCoords->trigger();
        EXPECT_EQ(Options().FCoordSystem, 1);
        EXPECT_EQ(texts(c.Own), exchanged);
        EXPECT_EQ(texts(c.Other), typed);
        w.PopupGeoCoords->trigger(); // the order shown already: nothing moves
        EXPECT_EQ(texts(c.Own), exchanged);
        w.PopupMathCoords->trigger();
        EXPECT_EQ(texts(c.Own), typed);
    }
}

// The angles are measured at the two base points. 90 at the first sends its ray straight up, where
// a slope would be infinite, so x must stay 400000. 45 at the second makes both legs equal, and
// the base of 10 gives y 6000010.
TEST_F(ToolPagesWorld, AngularIntersectionWithARayDueNorth) {
    TToolWin w(&form, &machine);
    machine.SetState(181);
    runner.FOperation.TableName = QStringLiteral("Parcels");
    // In this order the first edit of each pair is x, the reverse of the linear test above.
    Options().FCoordSystem = 0;
    w.Edit6->setText(QStringLiteral("400000"));
    w.Edit7->setText(QStringLiteral("6000000"));
    w.Edit9->setText(QStringLiteral("400010"));
    w.Edit10->setText(QStringLiteral("6000000"));
    w.AngleEdit4->SetAngle(90);
    w.AngleEdit5->SetAngle(45);
    w.Button1Click();
    ASSERT_TRUE(ui.Messages.isEmpty());
    ASSERT_EQ(t->RowCount(), 1);
    EXPECT_NEAR(t->Object(1)->parts[0][0].x, 400000, 1e-3);
    EXPECT_NEAR(t->Object(1)->parts[0][0].y, 6000010, 1e-3);
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить построение угловой засечки"));
}

// --- Traversal order

class TraversePage : public ToolPagesWorld {
protected:
    // The main tool window's part: the page set up for the picked object.
    void Prepare(TToolWin& w, const QVector<int>& ARows) {
        // The selection comes first because the page is built from `SelectedObjects.first()`, so
        // `ARows` must name at least one row.
        Select(ARows);
        machine.SetState(321);
        TTraversePage P;
        const TSelectedObject& O = SelectedObjects.first();
        P.ChangeEnabled = true;
        // Objects of another kind keep the page's default fields, and the polyline test relies on
        // that to find the first-point edit disabled.
        if (O.Kind == KindRegion) {
            P.FirstPointEnabled = true;
            // Choosing a polygon makes sense only from two rings up. With one ring both polygon
            // inputs stay disabled and polygon 1 is meant.
            P.PolygonEnabled = P.OnlyPolygonEnabled = O.Rings.size() >= 2;
            P.ClearEdits = false;
            P.FirstPoint = QStringLiteral("1");
            P.Polygon = QStringLiteral("1");
        }
        w.SetTraversePage(P);
    }
};

TEST_F(TraversePage, RegionGetsItsFirstPointAndDirectionWithUndo) {
    // Nodes count from 1 and the ring is written without its closing copy, so node 3 is (100,
    // 100).
    const SectionList Ring = {{{0, 0}, {0, 100}, {100, 100}, {100, 0}}};
    const int Row = Add(GisObjectType::Region, Ring);
    TToolWin w(&form, &machine);
    Prepare(w, {Row});
    w.Edit18->setText(QStringLiteral("3"));
    w.CheckBox10->setChecked(true);
    w.Button3Click();
    ASSERT_TRUE(ui.Messages.isEmpty()) << ui.Messages.first().Text.toStdString();
    // Node 3 leads and the ring runs the other way round from it.
    ExpectGeometry(Row, {{{100, 100}, {0, 100}, {0, 0}, {100, 0}}});
    EXPECT_EQ(MBVars->GetGlobal(QStringLiteral("CurrentPoint")), QStringLiteral("3"));
    // The box limiting the reversal to one polygon was left alone, and the global then holds -1
    // instead of a polygon number.
    EXPECT_EQ(MBVars->GetGlobal(QStringLiteral("CurrentPolygon2")), QStringLiteral("-1"));
    EXPECT_TRUE(undoAction.isEnabled());
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить изменение обхода объекта"));
    // One undo step must take back both changes, the new first node and the new direction.
    undo.Execute();
    ExpectGeometry(Row, Ring);
}

// A polyline has ends, so ticking the direction box swaps them while the middle node stays in
// place.
TEST_F(TraversePage, PolylineIsOnlyReversed) {
    const int Row = Add(GisObjectType::Polyline, {{{0, 0}, {10, 10}, {20, 0}}});
    TToolWin w(&form, &machine);
    Prepare(w, {Row});
    // `Prepare` enables this edit for regions alone.
    EXPECT_FALSE(w.Edit18->isEnabled());
    w.CheckBox10->setChecked(true);
    // The companion program refuses a new first point for a polyline, so it is never asked.
    w.Button3Click();
    ASSERT_TRUE(ui.Messages.isEmpty());
    ExpectGeometry(Row, {{{20, 0}, {10, 10}, {0, 0}}});
}

TEST_F(TraversePage, RefusalsChangeNothing) {
    // Two polygons, the second of five nodes.
    const SectionList Rings = {{{0, 0}, {0, 100}, {100, 100}, {100, 0}},
                               {{200, 0}, {200, 50}, {250, 80}, {300, 50}, {300, 0}}};
    const int Row = Add(GisObjectType::Region, Rings);
    // Every row breaks one rule. Polygons run from 1 to 2, so 3 and 0 fail. Node 5 exists in
    // polygon 2 but not in the four-node polygon 1, so the limit has to come from the polygon
    // named. The last row has a valid node and fails only on the polygon to reverse.
    const struct {
        const char *Polygon, *Point;
        bool Only;
        const char* OnlyText;
        const char* Message;
    } cases[] = {
        {"3", "1", false, "", "Неверно указан полигон!"},
        {"0", "1", false, "", "Неверно указан полигон!"},
        {"2", "6", false, "",
         "Неверно указан № первой точки в полигоне №2!\r\nНумерация точек в каждом полигоне начинается с 1."},
        {"2", "0", false, "",
         "Неверно указан № первой точки в полигоне №2!\r\nНумерация точек в каждом полигоне начинается с 1."},
        {"1", "5", false, "",
         "Неверно указан № первой точки в полигоне №1!\r\nНумерация точек в каждом полигоне начинается с 1."},
        {"2", "5", true, "3", "Неверно указан полигон для изменения направления обхода!"},
    };
    for (const auto& c : cases) {
        ui.Messages.clear();
        // A new window for each case keeps texts and ticks of the previous one out; the object
        // itself is shared and must remain as added.
        TToolWin w(&form, &machine);
        Prepare(w, {Row});
        w.Edit19->setText(QString::fromUtf8(c.Polygon));
        w.Edit18->setText(QString::fromUtf8(c.Point));
        w.CheckBox10->setChecked(true);
        w.CheckBox21->setChecked(c.Only);
        w.Edit12->setText(QString::fromUtf8(c.OnlyText));
        w.Button3Click();
        ASSERT_EQ(ui.Messages.size(), 1) << c.Message;
        EXPECT_EQ(ui.Messages.first().Text, QString::fromUtf8(c.Message));
        // The operation stays active after a refusal, so the input can be corrected and tried
        // again.
        EXPECT_EQ(machine.State(), 321) << c.Message;
        EXPECT_FALSE(undo.Present()) << c.Message;
        ExpectGeometry(Row, Rings);
    }
    // The last node of polygon 2, reversed in polygon 2 only.
    ui.Messages.clear();
    // Node 5 is the highest number polygon 2 allows, so this also checks that the upper bound is
    // accepted.
    TToolWin w(&form, &machine);
    Prepare(w, {Row});
    w.Edit19->setText(QStringLiteral("2"));
    w.Edit18->setText(QStringLiteral("5"));
    w.CheckBox10->setChecked(true);
    w.CheckBox21->setChecked(true);
    w.Edit12->setText(QStringLiteral("2"));
    w.Button3Click();
    ASSERT_TRUE(ui.Messages.isEmpty());
    // Polygon 2 now starts at (300, 0) and runs backwards to (200, 0), while polygon 1 keeps its
    // start and direction.
    ExpectGeometry(Row, {Rings[0], {{300, 0}, {300, 50}, {250, 80}, {200, 50}, {200, 0}}});
}

// --- Precision

TEST_F(ToolPagesWorld, AllTablesAreRoundedOnlyAfterConfirmation) {
    // The values tell cutting off from other methods. With one decimal 3.999 becomes 3.9, where
    // rounding gives 4.0, and -1.256 becomes -1.2, where rounding down gives -1.3.
    const int Row = Add(GisObjectType::Line, {{{1.256, -1.256}, {2.5, 3.999}}});
    TToolWin w(&form, &machine);
    w.FillPrecisionTables();
    w.ComboBox4->setCurrentIndex(w.ComboBox4->findText(QStringLiteral("Все таблицы")));
    w.Edit20->setText(QStringLiteral("1"));
    w.rbTruncMethod1->setChecked(true);
    // The scripted answer declines the question, so the geometry must be untouched although the
    // box was shown.
    ui.Answers = {TMsgResult::No};
    w.Button4Click();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages.first().Icon, TMsgIcon::Question);
    ExpectGeometry(Row, {{{1.256, -1.256}, {2.5, 3.999}}});
    ui.Answers = {TMsgResult::Yes};
    w.Button4Click();
    ExpectGeometry(Row, {{{1.2, -1.2}, {2.5, 3.9}}});
    // A single table is not asked about.
    ui.Messages.clear();
    w.ComboBox4->setCurrentIndex(w.ComboBox4->findText(QStringLiteral("Parcels")));
    // With no decimals the values left by the previous pass are cut again: 1.2 to 1, -1.2 to -1,
    // 2.5 to 2 and 3.9 to 3.
    w.Edit20->setText(QStringLiteral("0"));
    w.Button4Click();
    EXPECT_TRUE(ui.Messages.isEmpty());
    ExpectGeometry(Row, {{{1, -1}, {2, 3}}});
}

// --- Styles

class StylePages : public ToolPagesWorld {
protected:
    // Inserts a copy of the made object with its own pen, and for regions a brush; a brush passed
    // for another type is ignored. The row's integer value is the row count plus one, so 1 in an
    // empty table.
    int AddStyled(GisObjectType AType, const SectionList& ASections, GisPen APen, GisBrush ABrush = {}) {
        auto O = std::make_shared<GisObject>(*MakeObject(AType, ASections));
        O->pen = APen;
        if (AType == GisObjectType::Region)
            O->brush = ABrush;
        return t->InsertRow({GisValue::Integer(t->RowCount() + 1)}, O);
    }
    // Translates the rows of the selection into row numbers of the table behind it, so they
    // compare with those returned on insertion. Without a selection the list is empty.
    QVector<int> Selected() {
        QVector<int> Rows;
        if (GisTable* Sel = s.Selection())
            for (int i = 1; i <= Sel->RowCount(); ++i)
                Rows << Sel->BaseRowID(i);
        return Rows;
    }
    // The two pens, and likewise the two brushes, must differ, or the selection by style could not
    // tell the rows apart.
    const GisPen penA{1, 2, 255}, penB{3, 2, 65280};
    const GisBrush brushA{2, 255, 16777215}, brushB{5, 65280, -1};
    const SectionList square{{{0, 0}, {0, 10}, {10, 10}, {10, 0}}};
    const SectionList line{{{0, 0}, {10, 10}, {20, 0}}};
};

TEST_F(StylePages, SelectionByKindAndStyle) {
    // The three regions pair the styles as A/A, A/B and B/A. Comparing the pen alone would take
    // the second as well, and the brush alone the third.
    const int R1 = AddStyled(GisObjectType::Region, square, penA, brushA);
    AddStyled(GisObjectType::Region, square, penA, brushB);
    AddStyled(GisObjectType::Region, square, penB, brushA);
    const int L1 = AddStyled(GisObjectType::Polyline, line, penA);
    const int L2 = AddStyled(GisObjectType::Line, {{{0, 0}, {5, 5}}}, penB);
    const int T1 = Add(GisObjectType::Text, {{{0, 0}}});
    TToolWin w(&form, &machine);
    w.ShowForOperation(270);
    ASSERT_EQ(w.ComboBox3->findText(QStringLiteral("Parcels")), 0);
    w.ComboBox3->setCurrentIndex(0);
    w.SetPenStyle(PenClause(penA));
    w.SetBrushStyle(BrushClause(brushA));
    w.SetFontStyle(FontClause(GisFont{}));
    // The edit shows the clause behind an equals sign, while the tooltip carries the bare clause.
    EXPECT_EQ(w.Edit3->text(), QStringLiteral("= ") + PenClause(penA));
    EXPECT_EQ(w.Edit29->toolTip(), PenClause(penA));
    // Set beforehand so that each query can be checked to leave the flag at 1.
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, QStringLiteral("1"));
    const struct {
        int Kind; // ComboBox5
        QCheckBox* Box;
        QVector<int> Rows;
    } cases[] = {
        {2, w.CheckBox4, {R1}}, // pen and brush both compared
        {1, nullptr, {L1, L2}}, // every line and polyline
        {1, w.CheckBox3, {L1}}, // lines of pen A
        {3, w.CheckBox5, {T1}}, // the font clause carries quotes
    };
    for (const auto& c : cases) {
        // Ticks at most the box of this case; a null box matches none, so the kind alone decides.
        for (QCheckBox* b : {w.CheckBox2, w.CheckBox3, w.CheckBox4, w.CheckBox5})
            b->setChecked(b == c.Box);
        w.ComboBox5->setCurrentIndex(c.Kind);
        w.Button2Click();
        EXPECT_EQ(Selected(), c.Rows) << c.Kind;
        EXPECT_EQ(MBVars->GetGlobal(MBGlobal::SelInfoFlag), QStringLiteral("1"));
        // The work tables must be closed after every query, or their names would still be found
        // here.
        EXPECT_EQ(s.FindTable(QStringLiteral("~tempsel1")), nullptr);
        EXPECT_EQ(s.FindTable(QStringLiteral("~tempsel2")), nullptr);
    }
}

TEST_F(StylePages, FailedSelectionClosesItsTablesAndRestoresTheFlag) {
    AddStyled(GisObjectType::Region, square, penA, brushA);
    TToolWin w(&form, &machine);
    w.ShowForOperation(270);
    // No table of this name is made here, so the query has to fail on it.
    w.ComboBox3->addItem(QStringLiteral("Gone"));
    w.ComboBox3->setCurrentIndex(w.ComboBox3->count() - 1);
    w.ComboBox5->setCurrentIndex(2);
    w.CheckBox4->setChecked(true);
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, QStringLiteral("1"));
    EXPECT_ANY_THROW(w.Button2Click());
    EXPECT_EQ(MBVars->GetGlobal(MBGlobal::SelInfoFlag), QStringLiteral("1"));
    EXPECT_EQ(s.FindTable(QStringLiteral("~tempsel1")), nullptr);
    // With nothing chosen in the list the button must throw as well, instead of querying some
    // table.
    w.ComboBox3->setCurrentIndex(-1);
    EXPECT_ANY_THROW(w.Button2Click());
}

TEST_F(StylePages, FindPageTicksOneStyleAttributesPageAny) {
    TToolWin w(&form, &machine);
    // On this operation's page ticking one style box clears the other, since one style is searched
    // at a time; the page of operation 150 lets several stay ticked.
    w.ShowForOperation(270);
    w.CheckBox2->click();
    w.CheckBox3->click();
    EXPECT_FALSE(w.CheckBox2->isChecked());
    EXPECT_TRUE(w.CheckBox3->isChecked());
    // Switching the kind hides the ticked box but keeps its tick.
    w.ComboBox5->setCurrentIndex(3);
    EXPECT_TRUE(w.CheckBox3->isHidden());
    EXPECT_FALSE(w.CheckBox5->isHidden());
    EXPECT_TRUE(w.CheckBox3->isChecked());
    w.ShowForOperation(150);
    w.CheckBox14->click();
    w.CheckBox15->click();
    EXPECT_TRUE(w.CheckBox14->isChecked());
    EXPECT_TRUE(w.CheckBox15->isChecked());
    EXPECT_TRUE(w.StyleApplied(TStyleKind::Symbol));
    // Empty clauses were taken from the GIS's current styles.
    EXPECT_FALSE(w.FPenStyle.isEmpty());
    // The window hands out the clause it holds, not a newly read one.
    EXPECT_EQ(w.StyleClause(TStyleKind::Pen), w.FPenStyle);
}

} // namespace
