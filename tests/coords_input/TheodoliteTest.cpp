// The theodolite journal: polar placement, the layer's statements, journal files of the nine
// layouts, and the wizard's store, load and close.

#include "CoordsInputWorld.h"

#include "coords/LayerBounds.h"
#include "coords/Theodolite.h"
#include "coords/TheodoliteWizard.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "widgets/AngleEdit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// The surveyor's formula, written out: bearing from +Y clockwise.
void Expected(const TJournalRec& R, double& X, double& Y) {
    const double Base = std::atan2(R.X2 - R.X1, R.Y2 - R.Y1);
    const double A = Base + R.Angle * std::numbers::pi / 180;
    X = R.X1 + R.L * std::sin(A);
    Y = R.Y1 + R.L * std::cos(A);
}

TEST(TheodolitePolar, AnglesFromTheBaseLine) {
    const struct {
        TJournalRec Rec;
        double X, Y;
    } cases[] = {
        {{0, 1, 10, 0, 0, 0, 0, 5, {}}, 0, 10},    // on the ray towards +Y
        {{0, 1, 10, 90, 0, 0, 0, 5, {}}, 10, 0},   // 90° clockwise from +Y: (X1 + L, Y1)
        {{0, 1, 10, 350, 0, 0, 5, 0, {}}, 10 * std::sin(80 * std::numbers::pi / 180),
         10 * std::cos(80 * std::numbers::pi / 180)}, // base to +X: bearing 80°
        {{0, 1, 10, 0, 3, 4, 3, 4, {}}, 3, 14},    // zero-length base: bearing 0
        {{0, 1, 10, -90, 0, 0, 0, 5, {}}, -10, 0}, // a negative angle is placed, not refused
        {{0, 1, 10, 450, 0, 0, 0, 5, {}}, 10, 0},
    };
    for (const auto& c : cases) {
        double X = 0, Y = 0;
        PolarPoint(c.Rec, X, Y);
        EXPECT_NEAR(X, c.X, 1e-9) << c.Rec.Angle;
        EXPECT_NEAR(Y, c.Y, 1e-9) << c.Rec.Angle;
    }
}

TEST(TheodoliteLayer, StatementsOfANewLayer) {
    EXPECT_EQ(TheodoliteLayerName(QStringLiteral("/home/u/my plan-1.tab")), QStringLiteral("my_plan_1"));
    EXPECT_EQ(TheodoliteLayerName(QStringLiteral("/home/u/points.v2.tab")), QStringLiteral("points"));
    EXPECT_EQ(CreateJournalTableStatement(QStringLiteral("my_plan_1"), QStringLiteral("/home/u/my \"plan\"-1.tab")),
              QStringLiteral("Create Table \"my_plan_1\" (Number Integer, L Float, Angle Float, X1 FLoat, Y1 Float, "
                             "X2 Float, Y2 Float, Remark Char(255)) File \"/home/u/my \"\"plan\"\"-1.tab\" TYPE NATIVE "
                             "Charset \"WindowsCyrillic\""));
    const TOptionsSettings Saved = Options();
    Options().FXYLRound = 2;
    // The bounds to their last digit, whatever the decimals shown.
    EXPECT_EQ(CreateJournalMapStatement(QStringLiteral("my_plan_1"), -10, 0, 1000.5, 430000.00000000006),
              QStringLiteral("Create Map For \"my_plan_1\" CoordSys NonEarth Units \"m\" Bounds (-10,0) "
                             "(1000.5,430000.00000000006)"));
    Options() = Saved;
    // A name that is no identifier never reaches a statement.
    EXPECT_ANY_THROW(CreateJournalTableStatement(QStringLiteral("1plan"), QStringLiteral("/tmp/1plan.tab")));
}

QVector<TJournalFileRecord> ReadAll(const QString& AText, int ALayout) {
    QVector<TJournalFileRecord> R;
    ReadJournalText(AText, ALayout, [&R](const TJournalFileRecord& F) { R.append(F); });
    return R;
}

TEST(TheodoliteFiles, RecordsOfTheLayouts) {
    auto R = ReadAll(QStringLiteral("7 125.40 90 30 0"), 1);
    ASSERT_EQ(R.size(), 1);
    EXPECT_EQ(R[0].Number, 7);
    EXPECT_DOUBLE_EQ(R[0].L, 125.40);
    EXPECT_DOUBLE_EQ(R[0].Angle, 90.5);
    R = ReadAll(QStringLiteral("-10 30 0 1 2 3 4 5"), 4);
    ASSERT_EQ(R.size(), 1);
    EXPECT_DOUBLE_EQ(R[0].L, -10);
    EXPECT_DOUBLE_EQ(R[0].Angle, 30 + 0 / 60.0 + 1 / 3600.0);
    // The parts are added: negative degrees with positive minutes move towards zero.
    R = ReadAll(QStringLiteral("5 -10 30 0"), 2);
    EXPECT_DOUBLE_EQ(R[0].Angle, -9.5);
    R = ReadAll(QStringLiteral("3 45.25 10.00 1.55 т3"), 9);
    ASSERT_EQ(R.size(), 1);
    EXPECT_DOUBLE_EQ(R[0].Angle, 45.25);
    EXPECT_DOUBLE_EQ(R[0].L, 10.0);
    EXPECT_EQ(R[0].Remark, QStringLiteral(" т3"));
    R = ReadAll(QStringLiteral("1 2.5e1 1E-1"), 5);
    EXPECT_DOUBLE_EQ(R[0].L, 25);
    EXPECT_DOUBLE_EQ(R[0].Angle, 0.1);
    // The lowest integer as degrees has no positive counterpart among integers.
    R = ReadAll(QStringLiteral("5 -2147483648 30 0"), 2);
    ASSERT_EQ(R.size(), 1);
    EXPECT_DOUBLE_EQ(R[0].Angle, -2147483647.5);
}

// A journal's remarks read right whether the instrument wrote the file in Windows-1251 or in
// UTF-8 (with or without its byte-order mark); bytes that are no UTF-8 stay Windows-1251.
TEST(TheodoliteFiles, RemarksReadInEitherEncoding) {
    QTemporaryDir folder;
    const QString remark = QStringLiteral(" уголЁё");
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cp1251", QByteArray("3 45.25 10.00 1.55") + QByteArray("\x20\xF3\xE3\xEE\xEB\xA8\xB8")},
        {"utf-8", QByteArray("3 45.25 10.00 1.55") + remark.toUtf8()},
        {"utf-8 with its mark", QByteArray("\xEF\xBB\xBF" "3 45.25 10.00 1.55") + remark.toUtf8()},
    };
    for (const auto& c : cases) {
        const QString path = folder.filePath(QString::fromLatin1(c.name) + QStringLiteral(".txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const auto r = ReadAll(ReadJournalFile(path), 9);
        ASSERT_EQ(r.size(), 1) << c.name;
        EXPECT_EQ(r[0].Remark, remark) << c.name;
    }
}

TEST(TheodoliteFiles, BlankLinesAddNothing) {
    // Comments, empty lines and a trailing line of blanks.
    EXPECT_EQ(ReadAll(QStringLiteral("// a\n\n1 2 3 // c\n   \n\t\n"), 5).size(), 1);
    // A record over two lines; the rest of its last line is skipped.
    auto R = ReadAll(QStringLiteral("1 2\n3 99 99\n4 5 6"), 5);
    ASSERT_EQ(R.size(), 2);
    EXPECT_EQ(R[1].Number, 4);
    R = ReadAll(QStringLiteral("7 12.5 90 0 0"), 1);
    ASSERT_EQ(R.size(), 1);
    EXPECT_DOUBLE_EQ(R[0].Angle, 90);
}

// A value that is no number of its field's kind ends the import naming the line it stands on, the
// field and the text as given; the records before it were handed on.
TEST(TheodoliteFiles, ValuesOfTheWrongKindAreRefusedNamingLineAndField) {
    const struct {
        const char* Name;
        int Layout;
        const char* Text;
        const char* Refusal; // after "Строка "
        int Handed = 0;      // records stored before the refusal
    } cases[] = {
        {"decimal comma", 5, "1 2 3\n\n2 2,5 3", "3: Неверно задан формат файла! Поле L: «2,5» не является числом.", 1},
        {"fractional second", 1, "1 2 45 0 0.5", "1: Неверно задан формат файла! Поле Sec: «0.5» не является целым числом."},
        {"letters for a number", 1, "x1 2 45 0 0", "1: Неверно задан формат файла! Поле №: «x1» не является целым числом."},
        {"number beyond the integers", 5, "2147483648 2 3", "1: Неверно задан формат файла! Поле №: «2147483648» не является целым числом."},
        {"infinite distance", 6, "1e400 3", "1: Неверно задан формат файла! Поле L: «1e400» не является числом."},
        {"nan angle", 6, "1 nan", "1: Неверно задан формат файла! Поле Angle: «nan» не является числом."},
        {"inf h", 9, "3 45.25 10.00 inf т3", "1: Неверно задан формат файла! Поле h: «inf» не является числом."},
        {"control character in a base line", 7, "1 2 3 4 5\x01 6 7", "1: Неверно задан формат файла! Поле Y1: «5\x01» не является числом."},
        {"value on the record's second line", 8, "2 3 4\n5 6 7y", "2: Неверно задан формат файла! Поле Y2: «7y» не является числом."},
        // A record the end of the file cuts short: no zeros are made up for what is missing.
        {"record cut short", 5, "1 2 3\n4 2 // c\n  ", "2: Неверно задан формат файла! Поле Angle: нет значения, файл кончился раньше записи.", 1},
        {"seconds cut off", 1, "7 12.5 90", "1: Неверно задан формат файла! Поле Min: нет значения, файл кончился раньше записи."},
        {"distance cut off before a remark", 9, "3 45.25", "1: Неверно задан формат файла! Поле L: нет значения, файл кончился раньше записи."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        int Handed = 0;
        try {
            ReadJournalText(QString::fromUtf8(c.Text), c.Layout, [&](const TJournalFileRecord&) { ++Handed; });
            ADD_FAILURE() << "read";
        } catch (const EJournalValueRefused& Failure) {
            EXPECT_EQ(Failure.Message(), QStringLiteral("Строка ") + QString::fromUtf8(c.Refusal));
        }
        EXPECT_EQ(Handed, c.Handed);
    }
}

// A click on the row of the list, as the user's mouse gives it.
void ClickRow(QTreeWidget& AList, int ARow) {
    QTreeWidgetItem* Item = AList.topLevelItem(ARow);
    AList.scrollToItem(Item);
    QTest::mouseClick(AList.viewport(), Qt::LeftButton, {}, AList.visualItemRect(Item).center());
}

class Wizard : public CoordsInputWorld {
protected:
    void SetUp() override {
        CoordsInputWorld::SetUp();
        tab = folder.filePath(QStringLiteral("journal.tab"));
        Options().FBaseLineX1 = 1000;
        Options().FBaseLineY1 = 2000;
        Options().FBaseLineX2 = 1000;
        Options().FBaseLineY2 = 2100;
        Options().FXYLRound = 2;
    }
    // Step 1 with a new layer, then step 2.
    void Open(TTeodolitForm2& W) {
        W.AskBounds = [](double& A, double& B, double& C, double& D) {
            A = 0, B = 0, C = 10000, D = 10000;
            return true;
        };
        W.ShowForOperation(190);
        W.rbAnotherLayer->setChecked(true);
        W.edFileName->setText(tab);
        W.ButtonNextClick();
        ASSERT_EQ(W.FStep, 2);
    }
    GisTable* Layer() const { return s.RequireTable(QStringLiteral("journal")); }
    QString tab;
};

// "На слое Карты" offers the map's layers but none of the program's scratch tables, and starts
// at the editable layer.
TEST_F(Wizard, MapLayersOfferedWithoutScratchTables) {
    for (const char* name : {"terravox_tmp", "Roads"}) {
        s.Do(QStringLiteral("Create Table \"%1\" (N Integer)").arg(QLatin1String(name)));
        s.Do(QStringLiteral("Create Map For \"%1\" %2").arg(QLatin1String(name), QLatin1String(MainWindowTest::kNonEarth)));
        s.Do(QStringLiteral("Add Map Layer %1").arg(QLatin1String(name)));
    }
    s.Do(QStringLiteral("Set Table terravox_tmp UserMap Off UserBrowse Off"));
    s.Do(QStringLiteral("Set Map Layer Roads Editable On"));
    TTeodolitForm2 W(&memo, &machine);
    W.ShowForOperation(190);
    QStringList offered;
    for (int i = 0; i < W.cbLayers->count(); ++i)
        offered << W.cbLayers->itemText(i);
    EXPECT_FALSE(offered.contains(QStringLiteral("terravox_tmp"))) << offered.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(offered.contains(QStringLiteral("Parcels")));
    EXPECT_EQ(W.cbLayers->currentText(), QStringLiteral("Roads"));
}

// Shown for an operation, the first step is the page in front, every control of it shown and laid
// out inside it, none over another, and the window no smaller than the page asks.
TEST_F(Wizard, TheFirstStepIsShownWithAllItsControls) {
    TTeodolitForm2 W(&memo, &machine);
    W.ShowForOperation(190);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    QWidget* page = W.Notebook1->widget(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("Page1"));
    EXPECT_EQ(W.Notebook1->currentWidget(), page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->geometry(), W.Notebook1->contentsRect());
    const QSize asked = page->minimumSizeHint();
    EXPECT_GE(page->width(), asked.width());
    EXPECT_GE(page->height(), asked.height());

    const QWidget* controls[] = {W.lbList, W.rbAnotherLayer, W.edFileName, W.edFileNameButton, W.rbMapLayer,
                                 W.cbLayers};
    for (size_t i = 0; i < std::size(controls); ++i) {
        const QWidget* c = controls[i];
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_EQ(c->parentWidget(), page);
        EXPECT_TRUE(c->isVisible());
        EXPECT_FALSE(c->geometry().isEmpty());
        EXPECT_TRUE(page->rect().contains(c->geometry()));
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(c->geometry().intersects(controls[j]->geometry())) << controls[j]->objectName().toStdString();
    }
}

TEST_F(Wizard, JournalFileBecomesPointsOfTheLayer) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    EXPECT_TRUE(W.FJournalLayer);
    ui.FileNames = {Fixture("journal_layout1.txt")};
    ui.FileTypes = {JournalFileFilters()[0]};
    W.BitBtn2Click();
    EXPECT_TRUE(ui.Messages.isEmpty());
    // Four records: the trailing blank line adds none.
    ASSERT_EQ(W.Journal.Count(), 4);
    const struct {
        int Number;
        double L, Angle;
    } file[] = {{7, 125.40, 90.5}, {8, 50.0, -9.5}, {9, 75.25, 180 + 30 / 3600.0}, {10, 20.5, 359 + 59 / 60.0 + 59 / 3600.0}};
    // 359°59'59" is listed to a tenth of a minute as the full circle, the circle's start; the
    // record and the point keep it as measured.
    EXPECT_EQ(W.lvJournal->topLevelItem(3)->text(2), FormatAngle(0));
    for (int i = 0; i < 4; ++i) {
        const TJournalRec& R = W.Journal.At(i);
        EXPECT_EQ(R.Number, file[i].Number);
        EXPECT_DOUBLE_EQ(R.Angle, file[i].Angle);
        TJournalRec Want{0, file[i].Number, file[i].L, file[i].Angle, 1000, 2000, 1000, 2100, {}};
        double X = 0, Y = 0;
        Expected(Want, X, Y);
        const GisObjectPtr O = Layer()->Object(R.RowID);
        ASSERT_TRUE(O);
        EXPECT_NEAR(O->parts[0][0].x, X, 1e-6) << file[i].Number;
        EXPECT_NEAR(O->parts[0][0].y, Y, 1e-6) << file[i].Number;
    }
    // Automatic numbering goes on after the largest number.
    EXPECT_EQ(W.edNumber->text(), QStringLiteral("11"));
}

TEST_F(Wizard, LayoutsWithoutNumberOrWithBaseLineAndRemark) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    ui.FileNames = {Fixture("journal_layout8.txt"), Fixture("journal_layout9.txt")};
    ui.FileTypes = {JournalFileFilters()[7], JournalFileFilters()[8]};
    W.BitBtn2Click();
    ASSERT_EQ(W.Journal.Count(), 2);
    EXPECT_EQ(W.Journal.At(0).Number, 1);
    EXPECT_EQ(W.Journal.At(1).Number, 2);
    double X = 0, Y = 0;
    Expected(W.Journal.At(1), X, Y);
    EXPECT_NEAR(X, 1000 + 50 * std::sin(45 * std::numbers::pi / 180), 1e-9);
    EXPECT_DOUBLE_EQ(W.Journal.At(1).X2, 1100);
    W.BitBtn2Click();
    ASSERT_EQ(W.Journal.Count(), 4);
    EXPECT_EQ(W.Journal.At(2).Remark, QStringLiteral(" т3"));
    EXPECT_EQ(W.Journal.At(3).Remark, QStringLiteral("\tугол забора"));
    const GisTable* L = Layer();
    EXPECT_EQ(L->Value(W.Journal.At(3).RowID, L->ColumnIndex(QStringLiteral("Remark"))).ToText(),
              QStringLiteral("\tугол забора"));
}

TEST_F(Wizard, FormatErrorKeepsWhatWasStored) {
    int Layer = 0;
    for (const char* File : {"journal_bad_comma.txt", "journal_fraction_sec.txt"}) {
        tab = folder.filePath(QStringLiteral("bad%1.tab").arg(++Layer));
        TTeodolitForm2 W(&memo, &machine);
        Open(W);
        const qsizetype Before = W.Journal.Count();
        ui.Messages.clear();
        ui.FileNames = {Fixture(File)};
        ui.FileTypes = {JournalFileFilters()[0]};
        W.BitBtn2Click();
        ASSERT_EQ(ui.Messages.size(), 1) << File;
        EXPECT_EQ(ui.Messages[0].Text,
                  QStringLiteral("Файл ") + QDir::toNativeSeparators(Fixture(File)) + QStringLiteral(". Строка 2: ") +
                      (Layer == 1 ? QStringLiteral("Неверно задан формат файла! Поле L: «12,50» не является числом.")
                                  : QStringLiteral("Неверно задан формат файла! Поле Sec: «0.5» не является целым числом.")));
        EXPECT_EQ(W.Journal.Count(), Before + 1) << File;
        W.CloseWizard();
    }
}

// The journal's last record lacks its minutes and seconds: the records before it stay, the cut one
// is refused through the wizard's button, and no point is made up at a zero angle.
TEST_F(Wizard, RecordCutShortAtTheEndIsRefused) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    ui.FileNames = {Fixture("journal_cut.txt")};
    ui.FileTypes = {JournalFileFilters()[0]};
    W.BitBtn2Click();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Файл ") + QDir::toNativeSeparators(Fixture("journal_cut.txt")) +
                                       QStringLiteral(". Строка 2: Неверно задан формат файла! Поле Min: нет "
                                                      "значения, файл кончился раньше записи."));
    ASSERT_EQ(W.Journal.Count(), 1);
    EXPECT_EQ(W.Journal.At(0).Number, 1);
    EXPECT_EQ(Layer()->LiveRowCount(), 1);
}

TEST_F(Wizard, DuplicateNumbersAskOncePerRecord) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    ui.FileNames = {Fixture("journal_duplicates.txt")};
    ui.FileTypes = {JournalFileFilters()[4]};
    ui.Answers = {TMsgResult::No};
    W.BitBtn2Click();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Точка №1 уже существует.\r\n      Изменить ее?"));
    // No: the import goes on without that record.
    ASSERT_EQ(W.Journal.Count(), 3);
    EXPECT_DOUBLE_EQ(W.Journal.At(0).L, 10.0);
    ui.FileNames = {Fixture("journal_duplicates.txt")};
    ui.FileTypes = {JournalFileFilters()[4]};
    ui.Answers = {TMsgResult::No, TMsgResult::No, TMsgResult::Yes, TMsgResult::No};
    W.BitBtn2Click();
    ASSERT_EQ(W.Journal.Count(), 3);
    // Yes moved point 1 to the third record's place in its own row.
    const TJournalRec& P1 = W.Journal.At(0);
    EXPECT_DOUBLE_EQ(P1.L, 30.0);
    double X = 0, Y = 0;
    Expected(P1, X, Y);
    EXPECT_NEAR(Layer()->Object(P1.RowID)->parts[0][0].x, X, 1e-6);
    EXPECT_NEAR(Layer()->Object(P1.RowID)->parts[0][0].y, Y, 1e-6);
    EXPECT_EQ(Layer()->LiveRowCount(), 3);
}

TEST_F(Wizard, ReloadListsTheLayerAsItIs) {
    {
        TTeodolitForm2 W(&memo, &machine);
        Open(W);
        ui.FileNames = {Fixture("journal_duplicates.txt")};
        ui.FileTypes = {JournalFileFilters()[4]};
        ui.Answers = {TMsgResult::No};
        W.BitBtn2Click();
        W.CloseWizard();
    }
    // A second point numbered 2, written behind the wizard's back.
    GisTable* L = Layer();
    L->SetValue(3, L->ColumnIndex(QStringLiteral("Number")), GisValue::Integer(2));
    const auto Stored = L->Object(3);
    ui.Messages.clear();
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    ASSERT_EQ(W.Journal.Count(), 3);
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].Text.endsWith(QStringLiteral("несколько точек имеют один номер: 2")));
    EXPECT_EQ(ui.Messages[0].Buttons, TMsgButtons::Ok);
    ASSERT_NE(L->Object(3), nullptr);
    EXPECT_TRUE(GisSameObject(*L->Object(3), *Stored)); // a point is made again on each read
    EXPECT_EQ(W.edNumber->text(), QStringLiteral("3"));
}

TEST_F(Wizard, StoringASelectedRowAgainKeepsFullPrecision) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    W.edDistance->setText(QStringLiteral("12.345678"));
    W.AngleEdit->SetAngle(33.3);
    W.edX1->setText(QStringLiteral("1000.123456"));
    W.BitBtn1Click();
    ASSERT_EQ(W.Journal.Count(), 1);
    const TJournalRec Before = W.Journal.At(0);
    const GisXY Point = Layer()->Object(Before.RowID)->parts[0][0];
    W.SelectJournalRow(0);
    EXPECT_EQ(W.edDistance->text(), QStringLiteral("12.345678"));
    ui.Answers = {TMsgResult::Yes};
    W.BitBtn1Click();
    ASSERT_EQ(W.Journal.Count(), 1);
    EXPECT_DOUBLE_EQ(W.Journal.At(0).L, 12.345678);
    EXPECT_DOUBLE_EQ(W.Journal.At(0).X1, 1000.123456);
    const GisXY After = Layer()->Object(Before.RowID)->parts[0][0];
    EXPECT_NEAR(After.x, Point.x, 1e-9);
    EXPECT_NEAR(After.y, Point.y, 1e-9);
}

// A row chosen in the list selects its point on the map once; the map's report of that selection
// chooses the same row in the list and must not select the point again.
TEST_F(Wizard, ARowChosenSelectsItsPointOnce) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    for (const char* L : {"10", "20", "30"}) {
        W.edDistance->setText(QString::fromUtf8(L));
        W.AngleEdit->SetAngle(0);
        W.BitBtn1Click();
    }
    ASSERT_EQ(W.Journal.Count(), 3);
    // The one selected row's RowID; 0 for none or several.
    const auto Selected = [&] {
        const GisTable* Sel = s.Selection();
        return Sel && Sel->LiveRowCount() == 1 ? Sel->BaseRowID(1) : 0;
    };
    int Reports = 0;
    // As the main tool window's map pick answers each selection report.
    s.onSelectionChanged.push_back([&] {
        if (++Reports > 20)
            return;
        if (const int Row = int(W.JournalRowIDs().indexOf(Selected())); Row >= 0)
            W.SelectJournalRow(Row);
    });
    ClickRow(*W.lvJournal, 1);
    EXPECT_EQ(Selected(), W.Journal.At(1).RowID);
    EXPECT_EQ(W.edDistance->text(), QStringLiteral("20"));
    // The selection cleared, then the row's point: nothing more.
    EXPECT_LE(Reports, 2);
    // A point picked on the map chooses its row and leaves the map's selection as the user made it.
    Reports = 0;
    s.SetSelection(Layer(), {W.Journal.At(2).RowID});
    EXPECT_EQ(W.lvJournal->currentItem(), W.lvJournal->topLevelItem(2));
    EXPECT_EQ(W.edDistance->text(), QStringLiteral("30"));
    EXPECT_EQ(Reports, 1);
    s.onSelectionChanged.pop_back();
}

// A click on the row already highlighted shows it again and selects its point again; after a
// deletion the fields show the row then highlighted, so that "Добавить/изменить" goes to it.
TEST_F(Wizard, EveryClickOnARowShowsItAndTheEditGoesToTheRowShown) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    W.show();
    for (const char* L : {"10", "20", "30", "40"}) {
        W.edDistance->setText(QString::fromUtf8(L));
        W.AngleEdit->SetAngle(0);
        W.BitBtn1Click();
    }
    ASSERT_EQ(W.Journal.Count(), 4);
    // After an addition the fields are for the next record: no row is highlighted.
    EXPECT_TRUE(W.lvJournal->selectedItems().isEmpty());
    EXPECT_EQ(W.edNumber->text(), QStringLiteral("5"));
    ClickRow(*W.lvJournal, 2);
    EXPECT_EQ(W.edNumber->text(), QStringLiteral("3"));
    W.BitBtn3Click();
    ASSERT_EQ(W.Journal.Count(), 3);
    EXPECT_EQ(W.lvJournal->selectedItems(), QList<QTreeWidgetItem*>{W.lvJournal->topLevelItem(2)});
    EXPECT_EQ(W.edNumber->text(), QStringLiteral("4"));
    EXPECT_EQ(W.edDistance->text(), QStringLiteral("40"));
    W.edDistance->setText(QStringLiteral("99"));
    ClickRow(*W.lvJournal, 2);
    EXPECT_EQ(W.edDistance->text(), QStringLiteral("40"));
    W.edDistance->setText(QStringLiteral("45"));
    ui.Answers = {TMsgResult::Yes};
    W.BitBtn1Click();
    ASSERT_EQ(W.Journal.Count(), 3);
    EXPECT_EQ(W.Journal.At(2).Number, 4);
    EXPECT_DOUBLE_EQ(W.Journal.At(2).L, 45);
    EXPECT_EQ(Layer()->LiveRowCount(), 3);
    // The map's selection cleared: the highlighted row clicked selects its point again.
    ClickRow(*W.lvJournal, 2);
    s.Do(QStringLiteral("Close Table Selection"));
    ASSERT_FALSE(s.Selection() && s.Selection()->LiveRowCount() > 0);
    ClickRow(*W.lvJournal, 2);
    ASSERT_TRUE(s.Selection());
    EXPECT_EQ(s.Selection()->LiveRowCount(), 1);
    EXPECT_EQ(s.Selection()->BaseRowID(1), W.Journal.At(2).RowID);
    // A key that moves the highlight shows the row it reaches.
    W.lvJournal->setFocus();
    QTest::keyClick(W.lvJournal, Qt::Key_Up);
    EXPECT_EQ(W.edNumber->text(), QStringLiteral("2"));
}

// An angle the journal lists as the full circle is listed as 0; the unit it is listed in sets how
// close to 360° that is. The record keeps the angle as measured.
TEST_F(Wizard, TheFullCircleIsListedAsZeroAndStoredAsMeasured) {
    const struct {
        bool Degrees, Seconds;
        double Angle, Listed;
    } Cases[] = {
        {false, false, 359.9995, 0},             // 359°59.97' lists as 360°00.0'
        {false, false, 360 - 0.06 / 60, 360 - 0.06 / 60}, // 359°59.94': 359°59.9'
        {false, false, 360, 0},
        {false, true, 359 + 59.0 / 60 + 59.9 / 3600, 0},
        {false, true, 359 + 59.0 / 60 + 59.4 / 3600, 359 + 59.0 / 60 + 59.4 / 3600},
        {true, false, 359.996, 0},
        {true, false, 359.994, 359.994},
        {false, false, 0, 0},
        {false, false, 180, 180},
    };
    for (const auto& C : Cases) {
        Options().FDegrees = C.Degrees;
        Options().FSec = C.Seconds;
        EXPECT_DOUBLE_EQ(ListedJournalAngle(C.Angle), C.Listed) << C.Angle << ' ' << C.Degrees << C.Seconds;
    }
    Options().FDegrees = true;
    Options().FSec = false;
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    W.edDistance->setText(QStringLiteral("10"));
    // Typed in decimal degrees, as the field's menu offers: it keeps every digit given.
    W.AngleEdit->SetAngleMethod(TAngleMethod::amDegrees);
    W.AngleEdit->EditDecimal()->setText(QStringLiteral("359.996"));
    W.BitBtn1Click();
    ASSERT_EQ(W.Journal.Count(), 1);
    EXPECT_EQ(W.Journal.At(0).Angle, 359.996);
    EXPECT_EQ(W.lvJournal->topLevelItem(0)->text(2), FormatAngle(0));
    Options().FDegrees = false;
}

// Typing a base-line coordinate draws the line as it goes; a coordinate half typed or beyond the
// map's bounds is no box, and the field keeps every key.
TEST_F(Wizard, TypingTheBaseLineRaisesNoBox) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    W.show();
    ui.Messages.clear();
    for (QLineEdit* E : {W.edX1, W.edY1, W.edX2, W.edY2}) {
        E->setFocus();
        E->selectAll();
        QTest::keyClicks(E, QStringLiteral("-4.1e7"));
        EXPECT_EQ(E->text(), QStringLiteral("-4.1e7"));
    }
    EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.first().Text.toStdString();
    // Beyond the map's bounds the line keeps what was typed on the way: "Добавить/изменить" refuses
    // the field by name.
    EXPECT_DOUBLE_EQ(Options().FBaseLineY2, -4.1);
    // A field emptied to be typed again keeps the line it had.
    W.edX2->setFocus();
    W.edX2->selectAll();
    QTest::keyClick(W.edX2, Qt::Key_Backspace);
    QTest::keyClicks(W.edX2, QStringLiteral(" "));
    EXPECT_DOUBLE_EQ(Options().FBaseLineX2, -4.1);
    EXPECT_TRUE(ui.Messages.isEmpty());
    // Text that no typing makes a number is told.
    W.edX1->setFocus();
    QTest::keyClicks(W.edX1, QStringLiteral("x"));
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].Text.startsWith(QStringLiteral("Ошибка при вводе координаты X1 опорной прямой!")));
}

TEST_F(Wizard, ClosingEmptiesRowsWithTheirRecords) {
    TTeodolitForm2 W(&memo, &machine);
    Open(W);
    for (int i = 0; i < 2; ++i) {
        W.edDistance->setText(QStringLiteral("5"));
        W.AngleEdit->SetAngle(10);
        W.BitBtn1Click();
    }
    ASSERT_EQ(W.JournalRowIDs().size(), 2);
    runner.FStickyButton = true;
    W.CloseWizard();
    // The sticky button shows the wizard again: nothing of the freed journal is listed.
    EXPECT_TRUE(W.JournalRowIDs().isEmpty());
    EXPECT_EQ(W.lvJournal->topLevelItemCount(), 0);
    W.SelectJournalRow(0);
}

TEST_F(Wizard, LayerNameMustBeAnIdentifier) {
    TTeodolitForm2 W(&memo, &machine);
    W.ShowForOperation(190);
    W.rbAnotherLayer->setChecked(true);
    W.edFileName->setText(folder.filePath(QStringLiteral("1plan.tab")));
    W.ButtonNextClick();
    EXPECT_EQ(W.FStep, 1);
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].Text.contains(QStringLiteral("В MapInfo название слоя должно начинаться с буквы.")));
}

TEST(LayerBounds, MinimumMustBeBelowMaximum) {
    const struct {
        const char *MinX, *MinY, *MaxX, *MaxY;
        bool Ok;
    } cases[] = {
        {"0", "0", "100", "200", true}, {"10", "0", "5", "200", false}, {"5", "0", "5", "200", false},
        {"0", "7", "100", "7", false},  {"a", "0", "100", "200", false}, {"-1,5", "0", "1.5", "3", true},
        // A bound left empty is no 0.
        {"-1,5", "", "1.5", "3", false},
    };
    for (const auto& c : cases) {
        double A = 0, B = 0, C = 0, D = 0;
        EXPECT_EQ(ReadLayerBounds(QString::fromUtf8(c.MinX), QString::fromUtf8(c.MinY), QString::fromUtf8(c.MaxX),
                                  QString::fromUtf8(c.MaxY), A, B, C, D),
                  c.Ok)
            << c.MinX << " " << c.MaxX;
    }
}

TEST_F(Wizard, BoundsDialogStaysOpenUntilValid) {
    TBoundsDialog D;
    D.show();
    EXPECT_FALSE(D.MinX->text().isEmpty());
    D.MinX->setText(QStringLiteral("10"));
    D.MaxX->setText(QStringLiteral("5"));
    EXPECT_FALSE(D.close());
    EXPECT_TRUE(D.isVisible());
    D.reject();
    EXPECT_TRUE(D.isVisible());
    ASSERT_EQ(ui.Messages.size(), 2);
    EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Неверно введены границы Карты!\r\n            Повторите ввод."));
    D.MaxX->setText(QStringLiteral("50"));
    D.MinY->setText(QStringLiteral("0"));
    D.MaxY->setText(QStringLiteral("60"));
    D.OKBtnClick();
    EXPECT_FALSE(D.isVisible());
    EXPECT_EQ(D.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(D.FMaxX, 50);
}

} // namespace
