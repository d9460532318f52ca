// The coordinates window and the tool window beside the GIS engine and the companion program's
// emulation: the tree of each mode from a loaded selection, edits that reach the table, refusals
// that leave model and table as they were, and screenshots.

#include "coords/CoordsWindow.h"
#include "coords/SelectionWindows.h"
#include "coords/ToolWindow.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "mainwindow/DocumentServices.h"
#include "mainwindow/PointNameDialog.h"
#include "mainwindow/SelectionLoader.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/AngleDialogs.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QApplication>
#include <QTreeWidget>
#include <QtMath>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

// A namespace of its own: the sources of this program are compiled together.
namespace coords_window_test {
using namespace MainWindowTest;

// An outer ring with a hole and a second outer ring; a polyline of two sections; a point. Corners
// carry many decimals, so that a rounded display text could not stand in for them.
const SectionList RegionRings = {
    {{0.123456789, 0.987654321}, {0.123456789, 100.5}, {100.25, 100.5}, {100.25, 0.987654321}},
    {{20, 20}, {40, 20}, {40, 40}, {20, 40}},
    {{200, 0}, {250, 0}, {250, 50}}};
const SectionList PlineParts = {{{0, 300}, {10, 300}, {10, 310}, {30, 320}}, {{50, 300}, {50, 340}}};

class CoordsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        savedOptions = Options();
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
        t = s.RequireTable(QStringLiteral("Parcels"));
        s.Do(QStringLiteral("Map From Parcels"));
        BindChannel(s, e.Program());
        e.Program().DeclareGlobal(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        region = t->InsertRow({GisValue::Integer(1)}, MakeObject(GisObjectType::Region, RegionRings));
        pline = t->InsertRow({GisValue::Integer(2)}, MakeObject(GisObjectType::Polyline, PlineParts));
        point = t->InsertRow({GisValue::Integer(3)}, MakeObject(GisObjectType::Point, {{{7.5, -3.25}}}));
        s.SetSelection(t, {region, pline, point});
        form = std::make_unique<TCoordsForm>(&selection);
        form->show();
        Load();
    }
    void TearDown() override {
        form.reset();
        UnbindChannel();
        SelectedObjects.clear();
        Options() = savedOptions;
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    void Load() {
        QString table;
        TCoordsRefreshes refreshes(*form);
        LoadSelectionModel(table, &refreshes);
    }
    void Mode(int M) {
        form->CoordsBox1->setCurrentIndex(M);
        form->CoordsBox1Change();
    }
    QTreeWidgetItem* Top(int I) { return form->Coords->topLevelItem(I); }

    QTemporaryDir folder;
    QByteArray savedConfig;
    TOptionsSettings savedOptions;
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    GisTable* t = nullptr;
    int region = 0, pline = 0, point = 0;
    // The other windows that show the selection: none unless a test puts one in.
    TSelectionWindowSet selection;
    std::unique_ptr<TCoordsForm> form;
};

double Bearing(XY a, XY b) {
    const double d = qRadiansToDegrees(std::atan2(b.x - a.x, b.y - a.y));
    return d < 0 ? d + 360 : d;
}

TEST_F(CoordsWindow, RectangularTreeShowsEveryDistinctNode) {
    Mode(cmRectangular);
    ASSERT_EQ(form->Coords->topLevelItemCount(), 3);
    QTreeWidgetItem* r = Top(0);
    EXPECT_TRUE(r->text(0).startsWith(QStringLiteral("Область №1")));
    ASSERT_EQ(r->childCount(), 3);
    for (int j = 0; j < 3; ++j) {
        QTreeWidgetItem* ring = r->child(j);
        EXPECT_TRUE(ring->text(0).startsWith(QStringLiteral("Полигон №%1").arg(j + 1)));
        ASSERT_EQ(ring->childCount(), RegionRings[j].size()) << j;
        for (int k = 0; k < RegionRings[j].size(); ++k) {
            QTreeWidgetItem* p = ring->child(k);
            EXPECT_EQ(p->text(0), QStringLiteral("Точка №%1").arg(k + 1));
            EXPECT_EQ(p->child(0)->text(0), QString::number(RegionRings[j][k].x, 'f', 2));
            EXPECT_EQ(p->child(1)->text(0), QString::number(RegionRings[j][k].y, 'f', 2));
        }
    }
    EXPECT_TRUE(Top(1)->text(0).startsWith(QStringLiteral("Полилиния №1")));
    EXPECT_EQ(Top(1)->child(1)->text(0).left(10), QStringLiteral("Ломаная №2"));
    EXPECT_EQ(Top(1)->child(0)->childCount(), 4);
    EXPECT_TRUE(Top(2)->text(0).startsWith(QStringLiteral("Точка №1")));
    EXPECT_EQ(Top(2)->child(0)->text(0), QStringLiteral("7.50"));
    EXPECT_EQ(Top(2)->child(1)->text(0), QStringLiteral("-3.25"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Координаты и сообщения (3/6/18)"));

    // The surveyors' order shows the northing first.
    Options().FCoordSystem = 1;
    form->RefreshCoords();
    EXPECT_EQ(Top(2)->child(0)->text(0), QStringLiteral("-3.25"));
}

TEST_F(CoordsWindow, DirectionTreeHasOneNodePerSide) {
    Mode(cmDirection);
    // The point object has no node.
    ASSERT_EQ(form->Coords->topLevelItemCount(), 2);
    QTreeWidgetItem* ring = Top(0)->child(0);
    ASSERT_EQ(ring->childCount(), 4); // the closing side too
    const QVector<XY>& r = RegionRings[0];
    for (int k = 0; k < 4; ++k) {
        const XY a = r[k], b = r[(k + 1) % 4];
        const QString expected = QStringLiteral("Линия №%1-%2: L=%3 a=%4 (%5)")
                                     .arg(k + 1)
                                     .arg((k + 1) % 4 + 1)
                                     .arg(FormatLength(std::hypot(b.x - a.x, b.y - a.y)))
                                     .arg(FormatAngle(Bearing(a, b)))
                                     .arg(FormatAngle(Bearing(b, a)));
        EXPECT_EQ(ring->child(k)->text(0), expected) << k;
    }
    EXPECT_EQ(Top(1)->child(0)->childCount(), 3); // a part of 4 nodes: 3 sides
    EXPECT_EQ(Top(1)->child(1)->childCount(), 1);
}

// At the window's default width a direction line is shown whole: the tree scrolls sideways
// instead of cutting the line's end off.
TEST_F(CoordsWindow, DirectionLinesAreShownWholeAtTheDefaultWidth) {
    Mode(cmDirection);
    form->Coords->expandAll();
    QApplication::processEvents();
    QTreeWidgetItem* side = Top(0)->child(0)->child(0);
    const QRect shown = form->Coords->visualItemRect(side);
    const int needed = form->Coords->fontMetrics().horizontalAdvance(side->text(0));
    EXPECT_GE(shown.width(), needed) << side->text(0).toStdString();
    EXPECT_EQ(form->Coords->textElideMode(), Qt::ElideNone);
}

TEST_F(CoordsWindow, MeasurementTreeShowsRightAnglesAtTheNodes) {
    Options().FMethod = 0;
    Options().FLeftAngles = false;
    Mode(cmMeasurement);
    ASSERT_EQ(form->Coords->topLevelItemCount(), 3);
    QTreeWidgetItem* hole = Top(0)->child(1);
    ASSERT_EQ(hole->childCount(), 4);
    // The hole runs counter-clockwise: its right angles are 270°.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(hole->child(k)->child(0)->text(0), FormatLength(20)) << k;
        EXPECT_EQ(hole->child(k)->child(1)->text(0), FormatAngle(270)) << k;
    }
    // The first node of a polyline part looks back to the part's last node.
    const QVector<XY>& p = PlineParts[0];
    double a = Bearing(p[0], p[1]) - Bearing(p[0], p[3]);
    a = a < 0 ? a + 360 : a;
    EXPECT_EQ(Top(1)->child(0)->child(0)->child(1)->text(0), FormatAngle(360 - a));
    // A point object: distance 0.
    EXPECT_EQ(Top(2)->child(0)->text(0), FormatLength(0));
}

TEST_F(CoordsWindow, EditingOneCoordinateKeepsTheOtherAtFullPrecision) {
    Mode(cmRectangular);
    QTreeWidgetItem* x = Top(0)->child(0)->child(1)->child(0); // ring 1, node 2, X
    form->CoordsEdited(x, QStringLiteral("5,5"));
    const GisObjectPtr o = t->Object(region);
    EXPECT_EQ(o->parts[0][1].x, 5.5);
    EXPECT_EQ(o->parts[0][1].y, 100.5);
    EXPECT_EQ(o->parts[0][0].x, RegionRings[0][0].x);
    EXPECT_EQ(o->parts[0][0].y, RegionRings[0][0].y);
    EXPECT_EQ(o->parts[1], RegionRings[1]);
    EXPECT_EQ(SelectedObjects[0].Rings[0][1].X, 5.5);

    // The first node: its Y as stored, not as shown, and the closing copy moves with it.
    QTreeWidgetItem* x1 = Top(0)->child(0)->child(0)->child(0);
    form->CoordsEdited(x1, QStringLiteral("1"));
    EXPECT_EQ(t->Object(region)->parts[0][0].y, 0.987654321);
    EXPECT_EQ(SelectedObjects[0].Rings[0][4].X, 1);
    EXPECT_EQ(SelectedObjects[0].Rings[0][4].Y, 0.987654321);
}

TEST_F(CoordsWindow, ARefusedCrossingRestoresTheExactNodes) {
    Mode(cmRectangular);
    TScriptedUiServices ui;
    ui.Answers = {TMsgResult::No};
    TUiServicesScope scope(ui);
    const TMyPoints before = SelectedObjects[0].Rings[0];
    const QVector<XY> table = t->Object(region)->parts[0];
    QTreeWidgetItem* x1 = Top(0)->child(0)->child(0)->child(1);
    const QString shown = x1->text(0);
    form->CoordsEdited(x1, QStringLiteral("150")); // node 1 above the top side: the sides cross
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Обнаружено пересечение сторон объекта. Применить?"));
    EXPECT_EQ(x1->text(0), shown);
    for (int k = 0; k < before.size(); ++k) {
        EXPECT_EQ(SelectedObjects[0].Rings[0][k].X, before[k].X) << k;
        EXPECT_EQ(SelectedObjects[0].Rings[0][k].Y, before[k].Y) << k;
    }
    EXPECT_EQ(t->Object(region)->parts[0], table);

    // A polyline: its last side turned back over its first one.
    QTreeWidgetItem* last = Top(1)->child(0)->child(3);
    form->CoordsEdited(last->child(0), QStringLiteral("5")); // (5, 320): no crossing yet
    ASSERT_EQ(ui.Messages.size(), 1);
    const TMyPoints part = SelectedObjects[1].Rings[0];
    const QVector<XY> partTable = t->Object(pline)->parts[0];
    ui.Answers = {TMsgResult::No};
    form->CoordsEdited(Top(1)->child(0)->child(3)->child(1), QStringLiteral("290"));
    ASSERT_EQ(ui.Messages.size(), 2);
    for (int k = 0; k < part.size(); ++k) {
        EXPECT_EQ(SelectedObjects[1].Rings[0][k].X, part[k].X) << k;
        EXPECT_EQ(SelectedObjects[1].Rings[0][k].Y, part[k].Y) << k;
    }
    EXPECT_EQ(t->Object(pline)->parts[0], partTable);
    EXPECT_EQ(partTable[3], (XY{5, 320}));
}

TEST_F(CoordsWindow, ATextThatIsNoNumberIsRefused) {
    Mode(cmRectangular);
    QTreeWidgetItem* x = Top(2)->child(0);
    try {
        form->CoordsEdited(x, QStringLiteral("12a"));
        FAIL() << "no error";
    } catch (const ETerravox& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("«X» = \"12a\" не является числом."));
    }
    EXPECT_EQ(x->text(0), QStringLiteral("7.50"));
    EXPECT_EQ(SelectedObjects[2].Rings[0][0].X, 7.5);
}

// A node's coordinate or distance that is no value (empty, blank, no number, NaN) or that no map
// holds (1e308, 400 digits) is refused naming what was typed or the field; model and table keep
// the node, and nothing reaches the program's exception box.
TEST_F(CoordsWindow, NoValueAndValuesNoMapHoldsAreRefusedByTheField) {
    const XY Before = t->Object(region)->parts[0][0];
    const QString TooLong = QStringLiteral("1") + QString(400, u'0');
    const struct {
        int Mode;
        QString Text;
        QString Message;
    } cases[] = {
        {cmRectangular, QString(), QStringLiteral("«X»: значение не указано.")},
        {cmRectangular, QStringLiteral("  "), QStringLiteral("«X»: значение не указано.")},
        {cmRectangular, QStringLiteral("NaN"), QStringLiteral("«X» = \"NaN\" не является числом.")},
        {cmRectangular, QStringLiteral("12\v5"), QStringLiteral("«X» = \"12\v5\" не является числом.")},
        {cmRectangular, QStringLiteral("1e308"), QStringLiteral("«X» = 1e308 вне допустимых границ (от -5000000 до 15000000).")},
        {cmRectangular, TooLong, QStringLiteral("«X» = %1 вне допустимых границ (от -5000000 до 15000000).").arg(TooLong)},
        {cmMeasurement, QString(), QStringLiteral("«Расстояние»: значение не указано.")},
        {cmMeasurement, QStringLiteral("1e308"),
         QStringLiteral("«Расстояние» = 1e308 вне допустимых границ (от -20000000 до 20000000).")},
        {cmMeasurement, QStringLiteral("-1e308"),
         QStringLiteral("«Расстояние» = -1e308 вне допустимых границ (от -20000000 до 20000000).")},
    };
    Options().FMethod = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        Mode(c.Mode);
        QTreeWidgetItem* item = c.Mode == cmRectangular ? Top(0)->child(0)->child(0)->child(0)
                                                        : Top(0)->child(0)->child(0)->child(0);
        const QString old = item->text(0);
        try {
            form->CoordsEdited(item, c.Text);
            ADD_FAILURE() << "accepted";
        } catch (const EMathError& E) {
            ADD_FAILURE() << "the exception box: " << E.Message().toStdString();
        } catch (const ETerravox& E) {
            EXPECT_EQ(E.Message().toStdString(), c.Message.toStdString());
        }
        EXPECT_EQ(item->text(0), old);
        EXPECT_EQ(t->Object(region)->parts[0][0], Before);
        EXPECT_EQ(t->Object(region)->parts[0][1], RegionRings[0][1]);
    }
}

// "Ввод данных линии": an emptied distance or angle, or a distance no map holds, keeps the
// dialog open with its message; nothing moves. A distance typed with a decimal comma is read.
TEST_F(CoordsWindow, TheLineDialogRefusesAnEmptiedDistance) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    Mode(cmDirection);
    QTreeWidgetItem* side = Top(0)->child(0)->child(0);
    const SectionList before = t->Object(region)->parts;
    for (const char* text : {"", "  ", "1e308", "abc"}) {
        ui.Messages.clear();
        form->ExecDialog = [&](QDialog& D) {
            auto* dlg = static_cast<TD_AAngleDialog*>(&D);
            dlg->Distance->setText(QString::fromUtf8(text));
            dlg->OKBtn->click();
            EXPECT_NE(D.result(), int(QDialog::Accepted)) << text;
            return int(QDialog::Rejected); // the user gives up
        };
        form->Coords->setCurrentItem(side);
        form->EditSelectedNode();
        ASSERT_EQ(ui.Messages.size(), 1) << text;
        EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Неверно введено расстояние!\r\nПовторите ввод.")) << text;
        EXPECT_EQ(t->Object(region)->parts, before) << text;
    }
    ui.Messages.clear();
    form->ExecDialog = [&](QDialog& D) {
        auto* dlg = static_cast<TD_AAngleDialog*>(&D);
        dlg->Distance->setText(QStringLiteral("50"));
        dlg->AngleEdit->Clear();
        dlg->OKBtn->click();
        EXPECT_NE(D.result(), int(QDialog::Accepted));
        return int(QDialog::Rejected);
    };
    form->Coords->setCurrentItem(side);
    form->EditSelectedNode();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, AngleEditText::BadAngle);
    EXPECT_EQ(t->Object(region)->parts, before);
    // Side 1-2 runs north: 50 m with its angle moves node 1 to 50 m south of node 2.
    form->ExecDialog = [&](QDialog& D) {
        auto* dlg = static_cast<TD_AAngleDialog*>(&D);
        dlg->Distance->setText(QStringLiteral("50,5"));
        dlg->OKBtn->click();
        return D.result();
    };
    form->Coords->setCurrentItem(side);
    form->EditSelectedNode();
    const XY moved = t->Object(region)->parts[0][0];
    EXPECT_NEAR(moved.x, RegionRings[0][1].x, 1e-6);
    EXPECT_NEAR(moved.y, RegionRings[0][1].y - 50.5, 1e-6);
}

// The point names of "Ввод данных линии" are read as the column they go to: with no node-point
// table any text without control characters; with one, its name column's width and its charset
// (here Char(5) in WindowsLatin1, which holds "é" and no Cyrillic); never empty or blank, which the
// GIS refuses once the node has moved. A refused name keeps the dialog open naming its field, and
// nothing moves; one given past the dialog is refused all the same.
TEST_F(CoordsWindow, TheLineDialogsPointNamesAreReadAsTheNodeTableHoldsThem) {
    TScriptedUiServices ui;
    TUiServicesScope scope(ui);
    const QString nodes = folder.filePath(QStringLiteral("nodes.tab"));
    s.Do(QStringLiteral("Create Table \"Nodes\" (Name Char(5)) File \"%1\" TYPE NATIVE Charset \"WindowsLatin1\"")
             .arg(nodes));
    s.Do(QStringLiteral("Create Map For \"Nodes\" %1").arg(QLatin1String(kNonEarth)));
    s.Do(QStringLiteral("Commit Table Nodes"));
    const struct {
        bool Table;       // the node-point table connected
        const char* Edit; // the name field
        QString Name;
        QString Refusal;  // empty: taken
        bool PastDialog = false;
    } cases[] = {
        {false, "EditNum1", QStringLiteral("P\x01"), QStringLiteral("«Начальная точка»: текст содержит управляющий символ (код 1).")},
        {false, "EditNum2", QStringLiteral("P\t2"), QStringLiteral("«Конечная точка»: текст содержит управляющий символ (код 9).")},
        {false, "EditNum1", QStringLiteral("Точка 1 на углу забора"), {}},
        {true, "EditNum1", QStringLiteral("абв"), QStringLiteral("«Начальная точка»: знак «а» не может быть записан в кодировке Windows-1252.")},
        {true, "EditNum2", QStringLiteral("ABCDEF"), QStringLiteral("«Конечная точка»: текст длиннее 5 знаков (6).")},
        {true, "EditNum2", QStringLiteral("\x7F"), QStringLiteral("«Конечная точка»: текст содержит управляющий символ (код 127).")},
        {true, "EditNum1", QStringLiteral("абв"), QStringLiteral("«Начальная точка»: знак «а» не может быть записан в кодировке Windows-1252."), true},
        {true, "EditNum1", QStringLiteral("é-12"), {}},
        {true, "EditNum2", QStringLiteral("  "), QStringLiteral("«Конечная точка»: значение не указано.")},
        {false, "EditNum1", QString(), QStringLiteral("«Начальная точка»: значение не указано.")},
    };
    Mode(cmDirection);
    double distance = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Edit) + " \"" + c.Name.toStdString() + "\"" + (c.PastDialog ? " past the dialog" : ""));
        Options().FCheckBoxPointTable = c.Table;
        Options().FEditPointTable = c.Table ? nodes : QString();
        Options().FEditPointNameCol = c.Table ? QStringLiteral("Name") : QString();
        Options().FPointInObject = true;
        const SectionList before = t->Object(region)->parts;
        const QString names[] = {SelectedObjects[0].Rings[0][0].Num, SelectedObjects[0].Rings[0][1].Num};
        ui.Messages.clear();
        distance += 1;
        form->ExecDialog = [&](QDialog& D) {
            auto* dlg = static_cast<TD_AAngleDialog*>(&D);
            D.setResult(QDialog::Rejected); // as a modal run starts
            dlg->Distance->setText(QString::number(distance));
            // The other name one every column holds.
            dlg->EditNum1->setText(QStringLiteral("A"));
            dlg->EditNum2->setText(QStringLiteral("B"));
            dlg->findChild<QLineEdit*>(QLatin1String(c.Edit))->setText(c.Name);
            if (c.PastDialog) {
                dlg->LineDistance = distance;
                dlg->LineAngle = dlg->AngleEdit->Angle();
                return int(QDialog::Accepted);
            }
            dlg->OKBtn->click();
            if (!c.Refusal.isEmpty()) {
                EXPECT_NE(D.result(), int(QDialog::Accepted));
            }
            return D.result();
        };
        form->Coords->setCurrentItem(Top(0)->child(0)->child(0));
        form->EditSelectedNode();
        if (c.Refusal.isEmpty()) {
            EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
            EXPECT_NE(t->Object(region)->parts, before);
            EXPECT_EQ(SelectedObjects[0].Rings[0][QLatin1String(c.Edit) == QLatin1String("EditNum1") ? 0 : 1].Num, c.Name);
        } else {
            ASSERT_EQ(ui.Messages.size(), 1);
            EXPECT_EQ(ui.Messages[0].Text, c.Refusal);
            EXPECT_EQ(t->Object(region)->parts, before);
            EXPECT_EQ(SelectedObjects[0].Rings[0][0].Num, names[0]);
            EXPECT_EQ(SelectedObjects[0].Rings[0][1].Num, names[1]);
        }
    }
}

TEST_F(CoordsWindow, ADistanceEditMovesTheNextNode) {
    Options().FMethod = 0;
    Mode(cmMeasurement);
    // Hole node 1: its distance runs to node 2, which moves along the side.
    form->CoordsEdited(Top(0)->child(1)->child(0)->child(0), QStringLiteral("30"));
    EXPECT_NEAR(t->Object(region)->parts[1][1].x, 50, 1e-9);
    EXPECT_NEAR(t->Object(region)->parts[1][1].y, 20, 1e-9);
    EXPECT_EQ(t->Object(region)->parts[1][2], (XY{40, 40}));
}

TEST_F(CoordsWindow, RenamingAPointReachesTheModelAndTheMap) {
    Mode(cmRectangular);
    form->ExecDialog = [](QDialog& D) {
        if (auto* e = D.findChild<QLineEdit*>(QStringLiteral("EditNum")))
            e->setText(QStringLiteral("н7"));
        return int(QDialog::Accepted);
    };
    form->Coords->setCurrentItem(Top(0)->child(0)->child(0));
    // Without the node-point table the new name is the node's label on the map.
    EXPECT_NO_THROW(form->EditSelectedNode());
    EXPECT_EQ(SelectedObjects[0].Rings[0][0].Num, QStringLiteral("н7"));
    EXPECT_EQ(SelectedObjects[0].Rings[0][4].Num, QStringLiteral("н7"));
    EXPECT_EQ(SelectedObjects[0].Rings[0][1].Num, QStringLiteral("2"));
    EXPECT_EQ(e.Global(QStringLiteral("CurrentNum")), QStringLiteral("н7"));
    EXPECT_EQ(e.Global(QStringLiteral("CurrentObject")), QStringLiteral("1"));
    EXPECT_EQ(e.Global(QStringLiteral("CurrentPoint")), QStringLiteral("1"));
}

TEST_F(CoordsWindow, TheMemoPanelsFollowTheirLines) {
    form->AddCritical(QStringLiteral("Неверно введена координата X! Повторите ввод."));
    form->AddCritical(QStringLiteral("вторая"));
    EXPECT_EQ(form->Panel5->height(), 5 * QFontMetrics(form->StatusBar2->font()).height());
    form->ClearCritical();
    EXPECT_EQ(form->Panel5->height(), 0);
}

TEST_F(CoordsWindow, AStaleTreeIsBuiltAnewOnRefresh) {
    Mode(cmRectangular);
    SelectedObjects.removeLast();
    form->RefreshCoords();
    EXPECT_EQ(form->Coords->topLevelItemCount(), 2);
}

TEST_F(CoordsWindow, Screenshots) {
    form->resize(300, 520);
    form->AddInfo(QStringLiteral("Укажите участок на карте для вырезания"));
    form->AddCritical(QStringLiteral("Неверно введена координата X! Повторите ввод."));
    const char* names[] = {"coords_rectangular.png", "coords_direction.png", "coords_measurement.png"};
    for (int m = 0; m < 3; ++m) {
        Mode(m);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QLatin1String(names[m])));
    }
    TToolWin tool;
    tool.ShowForOperation(200);
    tool.ShowAreaPerimeter(0.1234, 140);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tool.grab().save(QStringLiteral(SCREENSHOT_DIR "/toolwin_parallel.png")));
    tool.ShowForOperation(120);
    EXPECT_TRUE(tool.grab().save(QStringLiteral(SCREENSHOT_DIR "/toolwin_rect.png")));
}

// Hiding the window while the zones window shows the selection leaves the flag and the drawings.
TEST_F(CoordsWindow, HidingLeavesTheSelectionToAnotherVisibleWindow) {
    struct TShown final : IDocumentWindow {
        bool Visible() const override { return true; }
        void SetVisible(bool) override {}
    } zones;
    selection.Zones = &zones;
    form->hide();
    EXPECT_EQ(e.Global(QStringLiteral("SelInfoFlag")), QStringLiteral("1"));
    selection.Zones = nullptr;
    form->show();
    form->hide();
    EXPECT_EQ(e.Global(QStringLiteral("SelInfoFlag")), QStringLiteral("0"));
}

TEST_F(CoordsWindow, AClickedNodeOrSideIsDrawn) {
    Mode(cmRectangular);
    form->Coords->setCurrentItem(Top(0)->child(1)->child(2)->child(0));
    EXPECT_NE(form->FNodePointRow.RowID, 0);
    EXPECT_EQ(e.Global(QStringLiteral("CurrentPolygon")), QStringLiteral("2"));
    EXPECT_EQ(e.Global(QStringLiteral("CurrentPoint")), QStringLiteral("3"));
    Mode(cmDirection);
    form->Coords->setCurrentItem(Top(1)->child(1)->child(0));
    EXPECT_EQ(form->FNodePointRow.RowID, 0);
    EXPECT_NE(form->FNodeLineRow.RowID, 0);
    EXPECT_EQ(e.Global(QStringLiteral("CurrentObject")), QStringLiteral("2"));
    EXPECT_EQ(e.Global(QStringLiteral("CurrentPoint2")), QStringLiteral("2"));
}

// A tree rebuilt while the windows wait for a reload an operation asked for keeps the width it had;
// once the reload has run, its column fits its texts as an unheld rebuild's does.
TEST_F(CoordsWindow, TheColumnFitsItsTextsOnceTheHeldRepaintsGoOn) {
    const auto width = [&] {
        QApplication::processEvents();
        return form->Coords->header()->sectionSize(0);
    };
    Mode(cmDirection);
    const int directions = width();
    Mode(cmRectangular);
    const int rectangular = width();
    ASSERT_NE(directions, rectangular);
    HoldRepaintsUntilReload();
    Mode(cmDirection);
    EXPECT_EQ(width(), rectangular);
    EXPECT_EQ(Top(0)->child(0)->childCount(), RegionRings[0].size());
    Load();
    EXPECT_EQ(width(), directions);
    EXPECT_EQ(form->Coords->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
}

// The companion program as the window reaches it, with every global read and verb written down.
class TListeningProgram final : public IMapBasicApplication, public IMBGlobals {
public:
    explicit TListeningProgram(IMapBasicApplication& AProgram) : F(AProgram) {}
    QString Name() override { return F.Name(); }
    QString SendVerb(const QString& text) override {
        Asked << text;
        return F.SendVerb(text);
    }
    IMBGlobals& MBGlobals() override { return *this; }
    QString GetGlobal(const QString& name) override {
        Asked << QStringLiteral("Get ") + name;
        return F.MBGlobals().GetGlobal(name);
    }
    void SetGlobal(const QString& name, const QString& value) override { F.MBGlobals().SetGlobal(name, value); }
    QStringList Asked;

private:
    IMapBasicApplication& F;
};

// A reload whose tree draws nothing new (the labels of its object are on the map, the current
// node is no point) leaves the companion program unasked, not even whether it answers; one that
// draws asks it first.
TEST_F(CoordsWindow, AReloadAsksTheCompanionOnlyWhenItDraws) {
    Options().FcbForAll = false;
    Options().FCheckPoint = true;
    Options().FUpdateCoords = true;
    Mode(cmRectangular);
    TListeningProgram listening(e.Program());
    MBApp = &listening;
    MBVars = &listening;
    struct Row {
        const char* what;
        std::function<void()> before;
        bool asks;
        const char* drawn; // a verb that must be among the calls, if any
    };
    const Row rows[] = {
        {"same object, no point", [] {}, false, nullptr},
        {"labels asked for again", [&] { form->RequestSelectionRefresh(); }, true, "DrawObjectInfo"},
        // The reload's tree has its object current: the point drawn before goes.
        {"a point drawn", [&] { form->Coords->setCurrentItem(Top(0)->child(0)->child(1)); }, true, nullptr},
    };
    for (const Row& r : rows) {
        r.before();
        listening.Asked.clear();
        Load();
        EXPECT_EQ(listening.Asked.contains(QStringLiteral("Get ActiveWindow")), r.asks) << r.what;
        if (!r.asks) {
            EXPECT_TRUE(listening.Asked.filter(QStringLiteral("Draw")).isEmpty()) << r.what;
        }
        if (r.drawn) {
            EXPECT_FALSE(listening.Asked.filter(QLatin1String(r.drawn)).isEmpty()) << r.what;
        }
    }
    EXPECT_EQ(form->FNodePointRow.RowID, 0);
    MBApp = &e.Program();
    MBVars = &e.Program().MBGlobals();
}

// The base line of the measurements by a base line is drawn while that mode is shown and taken
// away when another mode is chosen.
TEST_F(CoordsWindow, TheBaseLineIsDrawnInItsModeAndTakenAwayAfter) {
    Options().FMethod = 2;
    Options().FBaseLineX1 = 0;
    Options().FBaseLineY1 = 0;
    Options().FBaseLineX2 = 10;
    Options().FBaseLineY2 = 0;
    Mode(cmMeasurement);
    EXPECT_NE(form->FBaseLineRow.RowID, 0);
    EXPECT_NE(form->FBasePointRow.RowID, 0);
    Mode(cmRectangular);
    EXPECT_EQ(form->FBaseLineRow.RowID, 0);
    EXPECT_EQ(form->FBasePointRow.RowID, 0);
}

// A right angle of 90° opens as 90° and, confirmed unchanged, leaves the node where it was.
TEST_F(CoordsWindow, AnUnchangedAngleLeavesTheNode) {
    Options().FMethod = 0;
    Options().FLeftAngles = false;
    Mode(cmMeasurement);
    double shown = -1;
    form->ExecDialog = [&](QDialog& D) {
        shown = static_cast<TAAngleDialog&>(D).AngleValue;
        return int(QDialog::Accepted);
    };
    const QVector<XY> before = t->Object(region)->parts[1];
    form->Coords->setCurrentItem(Top(0)->child(1)->child(1)->child(1));
    form->EditSelectedNode();
    EXPECT_NEAR(shown, 270, 1e-9); // the hole runs the other way round
    const QVector<XY> after = t->Object(region)->parts[1];
    for (int k = 0; k < before.size(); ++k) {
        EXPECT_NEAR(after[k].x, before[k].x, 1e-9) << k;
        EXPECT_NEAR(after[k].y, before[k].y, 1e-9) << k;
    }
}

} // namespace coords_window_test
