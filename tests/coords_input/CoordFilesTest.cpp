// Coordinate text files: the parse of a line, the object marks, the row range and the build.

#include "CoordsInputWorld.h"

#include "coords/CoordFiles.h"
#include "coords/CoordFilesDialog.h"
#include "widgets/WindowPlacement.h"
#include "core/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

TEST(CoordFilesParse, LinesOfEveryLayout) {
    const struct {
        const char* Line;
        bool Point;
        double X, Y;
        const char* Info;
    } cases[] = {
        {"10.5 20.5", true, 10.5, 20.5, "Обнаружена точка (10.5;20.5)"},
        {"10,5;20,5", true, 10.5, 20.5, "Обнаружена точка (10,5;20,5)"},
        {"12-13", true, 12, -13, "Обнаружена точка (12;-13)"},
        {"1.2.3 4", true, 1.2, 3, "Обнаружена точка (1.2;3)"},
        {"5 10.5 20.5", true, 5, 10.5, "Обнаружена точка (5;10.5)"},
        {"10.5,20.5", true, 10.5, 20.5, "Обнаружена точка (10.5;20.5)"},
        // The "." of the remark makes "." the separator: the comma then splits numbers.
        {"10,5 20,5 т.1", true, 10, 5, "Обнаружена точка (10;5)"},
        {"-", false, 0, 0, "Точка не обнаружена"},
        {"- 5", false, 0, 0, "Точка не обнаружена"},
        {"Каталог", false, 0, 0, "Точка не обнаружена"},
        {"", false, 0, 0, "Точка не обнаружена"},
    };
    for (const auto& c : cases) {
        TParsePoint P;
        EXPECT_EQ(ParseLine(QString::fromUtf8(c.Line), P), QString::fromUtf8(c.Info)) << c.Line;
        EXPECT_EQ(!P.Missing, c.Point) << c.Line;
        EXPECT_TRUE(P.Beyond.isEmpty()) << c.Line;
        if (c.Point) {
            EXPECT_DOUBLE_EQ(P.X, c.X) << c.Line;
            EXPECT_DOUBLE_EQ(P.Y, c.Y) << c.Line;
        }
    }
}

// Digits beyond what a double holds, as X or as Y, either sign: named with the text as given,
// never a line without a point (which would end a polyline there).
TEST(CoordFilesParse, NumberBeyondADoubleIsNamed) {
    const QString Huge = QStringLiteral("9").repeated(400);
    const struct {
        QString Line, Beyond;
    } cases[] = {
        {Huge + QStringLiteral(" 20.5"), Huge},
        {QStringLiteral("10.5 -") + Huge + QStringLiteral(".5"), QStringLiteral("-") + Huge + QStringLiteral(".5")},
        {QStringLiteral("1,") + Huge + QStringLiteral(";") + Huge, Huge},
    };
    for (const auto& c : cases) {
        TParsePoint P;
        EXPECT_EQ(ParseLine(c.Line, P), QStringLiteral("Число ") + c.Beyond + QStringLiteral(" вне допустимых границ"));
        EXPECT_TRUE(P.Missing);
        EXPECT_EQ(P.Beyond, c.Beyond);
    }
}

QStringList Infos(const QVector<TParseRow>& ARows) {
    QStringList L;
    for (const TParseRow& R : ARows)
        L << R.Info;
    return L;
}

TEST(CoordFilesParse, MarksShowTheObjectsBuilt) {
    const QStringList Lines = {QStringLiteral("1 1"), QStringLiteral("2 2"), QStringLiteral("3 3")};
    EXPECT_EQ(Infos(ParseRows(Lines, 1, 3, 231)),
              (QStringList{QStringLiteral("Обнаружена точка (1;1). Начало линии."),
                           QStringLiteral("Обнаружена точка (2;2). Конец линии."),
                           QStringLiteral("Обнаружена точка (3;3). Начало линии.")}));
    const QStringList Runs = {QStringLiteral("1 1"), QStringLiteral("2 2"), QString(), QStringLiteral("3 3")};
    EXPECT_EQ(Infos(ParseRows(Runs, 1, 4, 241)),
              (QStringList{QStringLiteral("Обнаружена точка (1;1). Начало полилинии."),
                           QStringLiteral("Обнаружена точка (2;2)"),
                           QStringLiteral("Точка не обнаружена. Конец полилинии."),
                           // One point on the last row opens and closes its object.
                           QStringLiteral("Обнаружена точка (3;3). Начало полилинии.. Конец полилинии.")}));
    EXPECT_EQ(Infos(ParseRows(Runs, 1, 2, 251)).last(),
              QStringLiteral("Обнаружена точка (2;2). Конец полигона."));
    EXPECT_TRUE(ParseRows(Runs, 3, 2, 251).isEmpty());
}

TEST(CoordFilesParse, RowRangeIsBroughtIntoTheFile) {
    int B = 0, E = 0;
    CheckRowRange(QStringLiteral("-3"), QStringLiteral("99"), 7, B, E);
    EXPECT_EQ(B, 1);
    EXPECT_EQ(E, 7);
    CheckRowRange(QStringLiteral("1"), QStringLiteral("0"), 0, B, E);
    EXPECT_EQ(E, 0);
    try {
        CheckRowRange(QStringLiteral("a"), QStringLiteral("1"), 7, B, E);
        ADD_FAILURE();
    } catch (const ETerravox& Failure) {
        EXPECT_EQ(Failure.Message(), QStringLiteral("Ошибка при вводе номера начальной строки!\r\nПовторите ввод."));
    }
    try {
        CheckRowRange(QStringLiteral("1"), QStringLiteral("1.5"), 7, B, E);
        ADD_FAILURE();
    } catch (const ETerravox& Failure) {
        EXPECT_EQ(Failure.Message(), QStringLiteral("Ошибка при вводе номера конечной строки!\r\nПовторите ввод."));
    }
}

class CoordFilesBuild : public CoordsInputWorld {};

TEST(CoordFilesDialog, OpensCentredOnTheScreenWhateverItsOwner) {
    QWidget owner(nullptr, Qt::Tool);
    owner.setGeometry(0, 0, 60, 60);
    owner.show();
    TParseASCIIDlg D(&owner);
    D.show();
    EXPECT_LE((D.geometry().center() - PrimaryWorkArea().center()).manhattanLength(), 16)
        << D.geometry().x() << "," << D.geometry().y();
}

// The parse texts are read whole: their column is as wide as the longest, and the dialog shows
// the columns side by side as far as the screen lets it, without leaving the screen.
TEST_F(CoordFilesBuild, TheParseColumnShowsItsTextsWhole) {
    for (int State : {221, 251}) {
        TParseASCIIDlg D(nullptr, &machine);
        D.Prepare(Fixture("polylines.txt"), State);
        D.show();
        QCoreApplication::processEvents();
        const QFontMetrics Metrics(D.lvMain->font());
        for (int i = 0; i < D.lvMain->topLevelItemCount(); ++i) {
            const QString Info = D.lvMain->topLevelItem(i)->text(2);
            EXPECT_LT(Metrics.horizontalAdvance(Info), D.lvMain->columnWidth(2)) << Info.toStdString();
        }
        const int Columns = D.lvMain->columnWidth(0) + D.lvMain->columnWidth(1) + D.lvMain->columnWidth(2);
        EXPECT_TRUE(Columns <= D.lvMain->viewport()->width() || D.frameGeometry().width() >= PrimaryWorkArea().width() - 1)
            << Columns << " " << D.lvMain->viewport()->width();
        EXPECT_TRUE(PrimaryWorkArea().contains(D.frameGeometry())) << State;
    }
}

TEST_F(CoordFilesBuild, PointsOfTheFileInBothAxisOrders) {
    for (int Order : {0, 1}) {
        Options().FCoordSystem = Order;
        TParseASCIIDlg D(nullptr, &machine);
        D.FTable = QStringLiteral("Parcels");
        D.Prepare(Fixture("coords_layouts.txt"), 221);
        EXPECT_EQ(D.windowTitle(), QStringLiteral("Построение точек из файла"));
        EXPECT_EQ(D.lvMain->topLevelItemCount(), 10);
        const int Before = t->RowCount();
        EXPECT_EQ(D.btDoneClick(), 8);
        EXPECT_EQ(ui.Messages.last().Text, QStringLiteral("Создано 8 точечных объектов."));
        // The file's pairs, in the order the file gives them.
        const double Expected[][2] = {{10.5, 20.5}, {10.5, 20.5}, {12, -13}, {1.2, 3}, {5, 10.5},
                                      {10.5, 20.5}, {10, 5},      {461234.56, 2198765.43}};
        for (int i = 0; i < 8; ++i) {
            const auto P = Parts(Before + 1 + i);
            ASSERT_EQ(P.size(), 1);
            const double X = Order ? Expected[i][1] : Expected[i][0];
            const double Y = Order ? Expected[i][0] : Expected[i][1];
            EXPECT_NEAR(P[0][0].x, X, 1e-6) << i;
            EXPECT_NEAR(P[0][0].y, Y, 1e-6) << i;
        }
        // One entry for all of them.
        EXPECT_EQ(undo.Entry().State, 222);
        EXPECT_EQ(undo.Rows().size(), 8);
        EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание точек по координатам из файла"));
    }
}

TEST_F(CoordFilesBuild, RunsBecomeRegionsAndPolylines) {
    TParseASCIIDlg D(nullptr, &machine);
    D.FTable = QStringLiteral("Parcels");
    D.Prepare(Fixture("polylines.txt"), 251);
    EXPECT_EQ(D.btDoneClick(), 2);
    EXPECT_EQ(ui.Messages.last().Text, QStringLiteral("Создано 2 полигонов."));
    const auto A = Parts(1), B = Parts(2);
    ASSERT_EQ(A.size(), 1);
    ASSERT_EQ(B.size(), 1);
    ASSERT_GE(A[0].size(), 3);
    EXPECT_EQ(A[0][0], (GisXY{100, 200}));
    EXPECT_EQ(A[0][1], (GisXY{110, 200}));
    EXPECT_EQ(A[0][2], (GisXY{110, 215}));
    EXPECT_EQ(B[0][0], (GisXY{300, 400}));
    EXPECT_EQ(B[0][2], (GisXY{320, 400}));
    EXPECT_EQ(undoAction.toolTip(), QStringLiteral("Отменить создание областей по координатам из файла"));
    undo.Execute();
    EXPECT_EQ(t->LiveRowCount(), 0);
}

// A polygon's vertex beyond a double: the build is refused naming file, line and value, nothing
// is built; the range narrowed past the line builds what is left.
TEST_F(CoordFilesBuild, NumberBeyondADoubleRefusesTheBuildByFileAndLine) {
    const QString Huge = QStringLiteral("1") + QStringLiteral("0").repeated(320);
    const QString File = folder.filePath(QStringLiteral("huge.txt"));
    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(QStringLiteral("100 200\n110 200\n110 %1\n100 215\n").arg(Huge).toLatin1());
    F.close();
    TParseASCIIDlg D(nullptr, &machine);
    D.FTable = QStringLiteral("Parcels");
    D.Prepare(File, 251);
    EXPECT_EQ(D.btDoneClick(), -1);
    ASSERT_FALSE(ui.Messages.isEmpty());
    EXPECT_EQ(ui.Messages.last().Text, QStringLiteral("Файл %1, строка 3: число %2 вне допустимых границ. Исправьте "
                                                      "строку или исключите ее из разбора; объекты не построены.")
                                           .arg(QDir::toNativeSeparators(File), Huge));
    EXPECT_EQ(t->RowCount(), 0);
    EXPECT_FALSE(undo.Present());
    D.edEndRow->setText(QStringLiteral("2"));
    D.ButtonRefreshClick();
    EXPECT_EQ(D.btDoneClick(), 1);
}

TEST_F(CoordFilesBuild, EmptyFileBuildsNothingAndLeavesNoUndo) {
    TParseASCIIDlg D(nullptr, &machine);
    D.FTable = QStringLiteral("Parcels");
    D.Prepare(Fixture("empty.txt"), 241);
    EXPECT_EQ(D.edBegRow->text(), QStringLiteral("1"));
    EXPECT_EQ(D.edEndRow->text(), QStringLiteral("0"));
    EXPECT_EQ(D.btDoneClick(), 0);
    EXPECT_EQ(ui.Messages.last().Text, QStringLiteral("Создано 0 полилиний."));
    EXPECT_FALSE(undo.Present());
}

// The companion program refuses the third insert.
class TFailingProgram : public IMapBasicApplication {
public:
    explicit TFailingProgram(IMapBasicApplication& AInner) : Inner(AInner) {}
    QString Name() override { return Inner.Name(); }
    QString SendVerb(const QString& AText) override {
        if (AText == QLatin1String("Insert Object") && ++Inserts == FailAt)
            throw EGisRefused(QStringLiteral("Таблица заблокирована."));
        return Inner.SendVerb(AText);
    }
    IMBGlobals& MBGlobals() override { return Inner.MBGlobals(); }
    IMapBasicApplication& Inner;
    int Inserts = 0;
    int FailAt = 3;
};

// A refusal midway leaves nothing: the rows inserted before it are taken out again, no undo
// entry is made and no success is reported.
TEST_F(CoordFilesBuild, FailureMidwayLeavesNothing) {
    TFailingProgram Failing(e.Program());
    MBApp = &Failing;
    TParseASCIIDlg D(nullptr, &machine);
    D.FTable = QStringLiteral("Parcels");
    D.Prepare(Fixture("coords_layouts.txt"), 221);
    try {
        D.btDoneClick();
        ADD_FAILURE() << "built";
    } catch (const ETerravox& E) {
        // The GIS's words, then what became of the file's objects.
        EXPECT_EQ(E.Message(), QStringLiteral("Таблица заблокирована.\r\nНи один из 8 объектов файла не построен: "
                                              "таблица Parcels осталась как была."));
    }
    EXPECT_EQ(t->LiveRowCount(), 0);
    EXPECT_FALSE(undo.Present());
    EXPECT_TRUE(ui.Messages.isEmpty());
    MBApp = &e.Program();
}

// Every object is checked against the layer's bounds, on the axis its number is sent as, before
// the first is inserted: a second polygon outside stores nothing and the user is told how many
// objects lie outside; inside, all of them are built as one undo step.
TEST_F(CoordFilesBuild, AnObjectOutsideTheLayerStoresNothing) {
    s.Do(QStringLiteral("Create Table \"Small\" (N Integer)"));
    s.Do(QStringLiteral("Create Map For \"Small\" CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 2000)"));
    GisTable* Small = s.RequireTable(QStringLiteral("Small"));
    const QString File = folder.filePath(QStringLiteral("two.txt"));
    QFile F(File);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("100 200\n110 200\n110 215\n\n300 1500\n310 1510\n320 1500\n");
    F.close();
    for (int State : {251, 241, 221}) {
        for (int Order : {1, 0}) {
            SCOPED_TRACE(State * 10 + Order);
            Options().FCoordSystem = Order;
            ui.Messages.clear();
            TParseASCIIDlg D(nullptr, &machine);
            D.FTable = QStringLiteral("Small");
            D.Prepare(File, State);
            D.show();
            QTest::mouseClick(D.btDone, Qt::LeftButton);
            ASSERT_EQ(ui.Messages.size(), 1);
            if (Order == 1) {
                // (300; 1500) goes to the map as x 1500: beyond the layer's 1000.
                const QString Count = State == 221 ? QStringLiteral("3 из 6") : QStringLiteral("1 из 2");
                EXPECT_EQ(ui.Messages[0].Text,
                          QStringLiteral("Файл %1: %2 объектов выходят за границы слоя Small (X от 0 до 1000, Y от 0 "
                                         "до 2000); первая точка вне границ — в строке 5 (300; 1500). Объекты не "
                                         "построены: исправьте строки или исключите их из разбора.")
                              .arg(QDir::toNativeSeparators(File), Count));
                EXPECT_EQ(Small->LiveRowCount(), 0);
                EXPECT_FALSE(undo.Present());
                // The dialog stays for the range to be narrowed.
                EXPECT_TRUE(D.isVisible());
            } else {
                EXPECT_EQ(ui.Messages[0].Text, CreatedMessage(State, State == 221 ? 6 : 2));
                EXPECT_EQ(Small->LiveRowCount(), State == 221 ? 6 : 2);
                ASSERT_TRUE(undo.Present());
                EXPECT_EQ(undo.Rows().size(), State == 221 ? 6 : 2);
                undo.Execute();
                EXPECT_EQ(Small->LiveRowCount(), 0);
            }
        }
    }
}

} // namespace
