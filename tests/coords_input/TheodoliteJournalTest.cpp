// The theodolite wizard's journal as the user keeps it: a journal table saved before is opened
// and continued by its path, typed or picked; files that do not open as a table are replaced only
// after a question that says what is lost; every text and number a record stores reaches its
// column whole or is refused at its field, naming it.

#include "CoordsInputWorld.h"
#include "widgets/AngleEdit.h"

#include "coords/LayerBounds.h"
#include "coords/Theodolite.h"
#include "coords/TheodoliteWizard.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <limits>

// The texts of one column of a table, in row order, as GDAL's MapInfo reader gives them (UTF-8).
QStringList GdalTexts(const QString& ATab, const char* AColumn) {
    GDALAllRegister();
    QStringList Texts;
    const char* const Drivers[] = {"MapInfo File", nullptr};
    GDALDatasetUniquePtr Ds(GDALDataset::FromHandle(
        GDALOpenEx(ATab.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, Drivers, nullptr, nullptr)));
    if (!Ds || Ds->GetLayerCount() != 1)
        return {QStringLiteral("not opened")};
    for (const auto& F : *Ds->GetLayer(0))
        Texts << QString::fromUtf8(F->GetFieldAsString(AColumn));
    return Texts;
}

class JournalWizard : public CoordsInputWorld {
protected:
    void SetUp() override {
        CoordsInputWorld::SetUp();
        tab = folder.filePath(QStringLiteral("journal.tab"));
        Options().FBaseLineX1 = 1000;
        Options().FBaseLineY1 = 2000;
        Options().FBaseLineX2 = 1000;
        Options().FBaseLineY2 = 2100;
        W.AskBounds = [this](double& A, double& B, double& C, double& D) {
            ++boundsAsked;
            A = 0, B = 0, C = 10000, D = 10000;
            return true;
        };
    }
    void TearDown() override {
        W.CloseWizard();
        CoordsInputWorld::TearDown();
    }
    static void Type(QLineEdit* AEdit, const QString& AText) {
        AEdit->selectAll();
        AEdit->del();
        QTest::keyClicks(AEdit, AText);
    }
    // Step 1 "На отдельном слое" with the path typed (or picked through "..."), then "Вперед >".
    void Step1(const QString& APath, bool APicked = false) {
        W.ShowForOperation(190);
        QTest::mouseClick(W.rbAnotherLayer, Qt::LeftButton);
        if (APicked) {
            ui.FileNames = {APath};
            QTest::mouseClick(W.edFileNameButton, Qt::LeftButton);
        } else {
            Type(W.edFileName, APath);
        }
        // What the step's timer does every 100 ms.
        W.Timer1Timer();
        QTest::mouseClick(W.ButtonNext, Qt::LeftButton);
    }
    void AddRecord(const QString& ADistance, const QString& ARemark = {}) {
        Type(W.edDistance, ADistance);
        W.AngleEdit->SetAngle(0);
        // Pasted, as a remark from a word processor comes.
        W.edRemark->setText(ARemark);
        QTest::mouseClick(W.BitBtn1, Qt::LeftButton);
    }
    // The journal saved and its table closed, as at the end of a working day.
    void SaveAndClose() {
        W.CloseWizard();
        s.Do(QStringLiteral("Commit Table journal"));
        s.Do(QStringLiteral("Close Table journal"));
    }
    static QByteArray Digest(const QString& APath) {
        QFile F(APath);
        return F.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(F.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray("absent");
    }

    QString tab;
    int boundsAsked = 0;
    TTeodolitForm2 W{&memo, &machine};
};

// A journal of three points, saved and closed, then reached again by its path: typed, and picked
// through "..." (whose own question a user continuing answers "yes"). Each time its records are
// listed, new ones go on after them, and the file keeps every row.
TEST_F(JournalWizard, ASavedJournalIsContinuedWhateverWayItsPathIsGiven) {
    Step1(tab);
    ASSERT_EQ(W.FStep, 2);
    for (const char* L : {"10", "20", "30"})
        AddRecord(QString::fromLatin1(L));
    SaveAndClose();
    ASSERT_EQ(boundsAsked, 1);
    int Expected = 3;
    for (bool Picked : {false, true}) {
        ui.Messages.clear();
        Step1(tab, Picked);
        ASSERT_EQ(W.FStep, 2) << Picked;
        EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
        EXPECT_EQ(boundsAsked, 1) << "no new table is made";
        EXPECT_TRUE(W.FJournalLayer);
        ASSERT_EQ(W.Journal.Count(), Expected) << Picked;
        EXPECT_EQ(W.Journal.At(0).L, 10);
        EXPECT_EQ(W.edNumber->text(), QString::number(Expected + 1));
        AddRecord(QStringLiteral("40"));
        ++Expected;
        SaveAndClose();
    }
    s.Do(QStringLiteral("Open Table ") + MBString(tab));
    EXPECT_EQ(s.RequireTable(QStringLiteral("journal"))->LiveRowCount(), Expected);
}

// Files that do not open as a table are named in a question before anything replaces them; "no"
// keeps them byte for byte and the wizard on step 1, "yes" makes the new journal.
TEST_F(JournalWizard, FilesThatDoNotOpenAreReplacedOnlyWhenTheUserSaysSo) {
    const struct {
        const char* Name;
        const char* File;  // written with some bytes
        const char* Typed; // the path given on step 1
    } cases[] = {
        {"not a table", "notes.tab", "notes.tab"},
        {"a table's data without its table file", "points.dat", "points.tab"},
    };
    for (const auto& c : cases) {
        const QString Written = folder.filePath(QLatin1String(c.File));
        {
            QFile F(Written);
            ASSERT_TRUE(F.open(QIODevice::WriteOnly));
            F.write("field notes of 12 May\n");
        }
        const QByteArray Before = Digest(Written);
        for (TMsgResult Answer : {TMsgResult::No, TMsgResult::Yes}) {
            ui.Messages.clear();
            ui.Answers = {Answer};
            Step1(folder.filePath(QLatin1String(c.Typed)));
            ASSERT_EQ(ui.Messages.size(), 1) << c.Name << ui.Messages.value(1).Text.toStdString();
            EXPECT_TRUE(ui.Messages[0].Text.startsWith(QStringLiteral("Таблицу журнала нельзя открыть: "))) << c.Name
                << ui.Messages[0].Text.toStdString();
            EXPECT_TRUE(ui.Messages[0].Text.contains(QDir::toNativeSeparators(Written))) << c.Name;
            EXPECT_TRUE(ui.Messages[0].Text.endsWith(QStringLiteral("Все, что в них хранится, будет потеряно.")));
            if (Answer == TMsgResult::No) {
                EXPECT_EQ(W.FStep, 1) << c.Name;
                EXPECT_EQ(Digest(Written), Before) << c.Name;
            } else {
                EXPECT_EQ(W.FStep, 2) << c.Name;
                EXPECT_TRUE(W.FJournalLayer) << c.Name;
            }
            W.CloseWizard();
        }
    }
}

// A remark reaches the layer whole, typed or read from a journal file, and reads back the same
// after the table is saved and opened again; one its column cannot hold is refused at its field
// (typed) or at its line (file), naming the point, the column and what does not fit, and nothing
// of that record is written.
TEST_F(JournalWizard, RemarksReachTheLayerWholeOrAreRefusedByName) {
    const QString Width254 = QString(253, u'ж') + u'!';
    const QString Refused = QStringLiteral("Примечание точки №%1 не может быть записано в колонку Remark слоя journal: ");
    const struct {
        const char* Name;
        QString Remark;
        QString Fault; // empty: stored
    } cases[] = {
        {"254 characters", Width254, {}},
        {"Cyrillic, Latin, signs of the code page", QStringLiteral("т3 угол забора №5 «A» — 1,5 м ±0.02"), {}},
        {"255 characters", Width254 + u'x', QStringLiteral("в нем 255 символов, а колонка вмещает 254. Сократите примечание.")},
        {"305 characters", QString(305, u'a'), QStringLiteral("в нем 305 символов, а колонка вмещает 254. Сократите примечание.")},
        {"a vertical tab", QStringLiteral("тел.\v123"), QStringLiteral("в нем есть управляющий символ (код 11). Удалите его из примечания.")},
        {"another script", QStringLiteral("угол 中"), QStringLiteral("символа «中» нет в кодировке Windows-1251 таблицы. Замените его.")},
        {"beyond the basic plane", QStringLiteral("знак \U0001F600"), QStringLiteral("символа «\U0001F600» нет в кодировке Windows-1251 таблицы. Замените его.")},
        {"a letter the code page lacks", QStringLiteral("café"), QStringLiteral("символа «é» нет в кодировке Windows-1251 таблицы. Замените его.")},
    };
    Step1(tab);
    ASSERT_EQ(W.FStep, 2);
    QVector<QPair<int, QString>> Stored;
    // Typed.
    for (const auto& c : cases) {
        ui.Messages.clear();
        const qsizetype Before = W.Journal.Count();
        const int Number = W.edNumber->text().toInt();
        AddRecord(QStringLiteral("12.5"), c.Remark);
        if (c.Fault.isEmpty()) {
            EXPECT_TRUE(ui.Messages.isEmpty()) << c.Name;
            ASSERT_EQ(W.Journal.Count(), Before + 1) << c.Name;
            Stored.append({W.Journal.At(Before).RowID, c.Remark});
        } else {
            ASSERT_EQ(ui.Messages.size(), 1) << c.Name;
            EXPECT_EQ(ui.Messages[0].Text, Refused.arg(Number) + c.Fault) << c.Name;
            EXPECT_EQ(W.Journal.Count(), Before) << c.Name;
            EXPECT_EQ(W.edRemark->text(), c.Remark) << "kept for correction: " << c.Name;
            EXPECT_EQ(s.RequireTable(QStringLiteral("journal"))->LiveRowCount(), Before) << c.Name;
        }
    }
    // Read from a journal file of layout 9 (№ Angle L h Имя): the remark is the rest of the line.
    for (const auto& c : cases) {
        ui.Messages.clear();
        const QString File = folder.filePath(QStringLiteral("remarks.txt"));
        QFile F(File);
        ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const qsizetype Before = W.Journal.Count();
        const int Number = 100 + int(Before);
        F.write(QStringLiteral("// journal\n%1 45.5 10 1.5%2\n").arg(Number).arg(c.Remark.mid(1).prepend(u' ')).toUtf8());
        F.close();
        ui.FileNames = {File};
        ui.FileTypes = {JournalFileFilters()[8]};
        QTest::mouseClick(W.BitBtn2, Qt::LeftButton);
        const QString Remark = c.Remark.mid(1).prepend(u' ');
        if (c.Fault.isEmpty()) {
            EXPECT_TRUE(ui.Messages.isEmpty()) << c.Name << ui.Messages.value(0).Text.toStdString();
            ASSERT_EQ(W.Journal.Count(), Before + 1) << c.Name;
            Stored.append({W.Journal.At(Before).RowID, Remark});
        } else {
            ASSERT_EQ(ui.Messages.size(), 1) << c.Name;
            EXPECT_EQ(ui.Messages[0].Text, QStringLiteral("Файл %1. Строка 2: ").arg(QDir::toNativeSeparators(File)) +
                                               Refused.arg(Number) + c.Fault)
                << c.Name;
            EXPECT_EQ(W.Journal.Count(), Before) << c.Name;
        }
    }
    // What was stored reads back the same from the saved table.
    SaveAndClose();
    s.Do(QStringLiteral("Open Table ") + MBString(tab));
    const GisTable* L = s.RequireTable(QStringLiteral("journal"));
    ASSERT_EQ(L->LiveRowCount(), Stored.size());
    for (const auto& [Row, Remark] : Stored)
        EXPECT_EQ(L->Value(Row, L->ColumnIndex(QStringLiteral("Remark"))).ToText(), Remark) << Row;
}

// A journal kept in a layer of another charset takes the remarks that charset holds and refuses
// those it lacks, by the layer's own code page, not the one the wizard makes its layers in; what
// it took reads back the same, through the engine and through GDAL.
TEST_F(JournalWizard, RemarksAreCheckedAgainstTheLayersOwnCharset) {
    const QString Refused = QStringLiteral("Примечание точки №%1 не может быть записано в колонку Remark слоя journal: ");
    const struct {
        const char* Charset;
        QString Remark;
        QString Fault; // empty: stored
    } cases[] = {
        {"WindowsLatin1", QStringLiteral("café Straße"), {}},
        {"WindowsLatin1", QStringLiteral("т3 угол"), QStringLiteral("символа «т» нет в кодировке Windows-1252 таблицы. Замените его.")},
        {"WindowsLatin1", QStringLiteral("a\U0001F600"), QStringLiteral("символа «\U0001F600» нет в кодировке Windows-1252 таблицы. Замените его.")},
        {"ISO8859_5", QStringLiteral("т3 угол"), {}},
        {"ISO8859_5", QStringLiteral("café"), QStringLiteral("символа «é» нет в кодировке ISO-8859-5 таблицы. Замените его.")},
        {"WindowsCyrillic", QStringLiteral("café"), QStringLiteral("символа «é» нет в кодировке Windows-1251 таблицы. Замените его.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Charset) + " " + c.Remark.toStdString());
        QFile::remove(tab);
        for (const char* Ext : {".dat", ".map", ".id", ".ind"})
            QFile::remove(folder.filePath(QStringLiteral("journal") + QLatin1String(Ext)));
        QString Create = CreateJournalTableStatement(QStringLiteral("journal"), tab);
        Create.replace(QStringLiteral("\"WindowsCyrillic\""), QStringLiteral("\"%1\"").arg(QLatin1String(c.Charset)));
        s.Do(Create);
        s.Do(CreateJournalMapStatement(QStringLiteral("journal"), 0, 0, 10000, 10000));
        s.Do(QStringLiteral("Commit Table journal"));
        s.Do(QStringLiteral("Close Table journal"));
        ui.Messages.clear();
        Step1(tab);
        ASSERT_EQ(W.FStep, 2);
        const int Number = W.edNumber->text().toInt();
        AddRecord(QStringLiteral("12.5"), c.Remark);
        if (c.Fault.isEmpty()) {
            EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
            ASSERT_EQ(W.Journal.Count(), 1);
        } else {
            ASSERT_EQ(ui.Messages.size(), 1);
            EXPECT_EQ(ui.Messages[0].Text, Refused.arg(Number) + c.Fault);
            EXPECT_EQ(W.Journal.Count(), 0);
            EXPECT_EQ(W.edRemark->text(), c.Remark) << "kept for correction";
        }
        SaveAndClose();
        s.Do(QStringLiteral("Open Table ") + MBString(tab));
        const GisTable* L = s.RequireTable(QStringLiteral("journal"));
        ASSERT_EQ(L->LiveRowCount(), c.Fault.isEmpty() ? 1 : 0);
        if (c.Fault.isEmpty()) {
            EXPECT_EQ(L->Value(1, L->ColumnIndex(QStringLiteral("Remark"))).ToText(), c.Remark);
        }
        s.Do(QStringLiteral("Close Table journal"));
        if (c.Fault.isEmpty()) {
            EXPECT_EQ(GdalTexts(tab, "Remark"), QStringList{c.Remark});
        }
    }
}

// The largest number a point takes is stored, and the number offered after it is the lowest free
// one, typed or numbered by the wizard: never one wrapped past the column's largest.
TEST_F(JournalWizard, ThePointNumberAfterTheLargestIsTheLowestFree) {
    Step1(tab);
    ASSERT_EQ(W.FStep, 2);
    W.cbNumber->setChecked(false);
    Type(W.edNumber, QStringLiteral("1"));
    AddRecord(QStringLiteral("10"));
    Type(W.edNumber, QStringLiteral("2147483647"));
    AddRecord(QStringLiteral("20"));
    ASSERT_EQ(W.Journal.Count(), 2);
    EXPECT_EQ(W.Journal.At(1).Number, 2147483647);
    EXPECT_EQ(W.edNumber->text(), QStringLiteral("2"));
    EXPECT_EQ(W.Journal.NextPointNumber(), 2);
    W.cbNumber->setChecked(true);
    AddRecord(QStringLiteral("30"));
    ASSERT_EQ(W.Journal.Count(), 3);
    EXPECT_EQ(W.Journal.At(2).Number, 2);
    EXPECT_EQ(W.edNumber->text(), QStringLiteral("3"));
}

// A number field left empty or blank, or holding what is no number, or one no map holds, is no
// value: the record waits at that field with its message, and nothing reaches the layer.
TEST_F(JournalWizard, EveryFieldRefusesWhatIsNoValueByName) {
    Step1(tab);
    ASSERT_EQ(W.FStep, 2);
    const QString Distance = QStringLiteral("Ошибка при вводе расстояния!\r\n          Повторите ввод.");
    const auto Base = [](const char* AName) {
        return QStringLiteral("Ошибка при вводе координаты %1!\r\n          Повторите ввод.").arg(QLatin1String(AName));
    };
    const struct {
        QLineEdit* Edit;
        QString Message;
    } fields[] = {
        {W.edDistance, Distance}, {W.edX1, Base("X1")}, {W.edY1, Base("Y1")}, {W.edX2, Base("X2")}, {W.edY2, Base("Y2")},
    };
    const QString TooLong = QStringLiteral("1") + QString(400, u'0');
    const QString bad[] = {QString(),           QStringLiteral("   "),   QStringLiteral("abc"),
                           QStringLiteral("NaN"), QStringLiteral("inf"),  QStringLiteral("1e308"),
                           QStringLiteral("-1e308"), TooLong,             QStringLiteral("12\v5"),
                           QStringLiteral("1,2,3")};
    Type(W.edDistance, QStringLiteral("10"));
    W.AngleEdit->SetAngle(0);
    for (const auto& f : fields)
        for (const QString& Text : bad) {
            const QString Was = f.Edit->text();
            ui.Messages.clear();
            f.Edit->setText(Text);
            QTest::mouseClick(W.BitBtn1, Qt::LeftButton);
            const std::string Case = f.Edit->objectName().toStdString() + " = " + Text.toStdString();
            ASSERT_FALSE(ui.Messages.isEmpty()) << Case;
            EXPECT_EQ(ui.Messages.last().Text, f.Message) << Case;
            EXPECT_TRUE(f.Edit->hasFocus() || !W.isActiveWindow()) << Case;
            EXPECT_EQ(W.Journal.Count(), 0) << Case;
            f.Edit->setText(Was);
        }
    EXPECT_EQ(s.RequireTable(QStringLiteral("journal"))->LiveRowCount(), 0);
    // An emptied angle is no 0°, in either format of the angle control; nor is one beyond a turn.
    for (TAngleMethod Method : {TAngleMethod::amDegrees, TAngleMethod::amGrades}) {
        W.AngleEdit->SetAngleMethod(Method);
        W.AngleEdit->Clear();
        ui.Messages.clear();
        QTest::mouseClick(W.BitBtn1, Qt::LeftButton);
        ASSERT_EQ(ui.Messages.size(), 1);
        EXPECT_EQ(ui.Messages[0].Text, AngleEditText::BadAngle);
        EXPECT_EQ(W.Journal.Count(), 0);
    }
    W.AngleEdit->SetAngleMethod(TAngleMethod::amDegrees);
    for (const char* Angle : {"1e308", "-1e308", "360.5"}) {
        W.AngleEdit->EditDecimal()->setText(QString::fromLatin1(Angle));
        ui.Messages.clear();
        QTest::mouseClick(W.BitBtn1, Qt::LeftButton);
        ASSERT_EQ(ui.Messages.size(), 1) << Angle;
        EXPECT_EQ(ui.Messages[0].Text, AngleEditText::BadAngle) << Angle;
        EXPECT_EQ(W.Journal.Count(), 0) << Angle;
    }
    // A comma decimal distance is read; after the record the distance and the angle are left
    // empty, so a second click stores nothing (no point on the station).
    W.AngleEdit->SetAngleMethod(TAngleMethod::amDegrees);
    W.AngleEdit->EditDecimal()->setText(QStringLiteral("90.5"));
    Type(W.edDistance, QStringLiteral("12,25"));
    ui.Messages.clear();
    QTest::mouseClick(W.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
    ASSERT_EQ(W.Journal.Count(), 1);
    EXPECT_EQ(W.Journal.At(0).L, 12.25);
    EXPECT_EQ(W.Journal.At(0).Angle, 90.5);
    EXPECT_EQ(W.edDistance->text(), QString());
    EXPECT_TRUE(W.AngleEdit->Blank());
    QTest::mouseClick(W.BitBtn1, Qt::LeftButton);
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text, Distance);
    EXPECT_EQ(W.Journal.Count(), 1);
    EXPECT_EQ(s.RequireTable(QStringLiteral("journal"))->LiveRowCount(), 1);
    // A journal file without a base line takes the fields': an empty one is named before the file is read.
    ui.Messages.clear();
    Type(W.edX2, QString());
    ui.FileNames = {Fixture("journal_layout1.txt")};
    ui.FileTypes = {JournalFileFilters()[0]};
    QTest::mouseClick(W.BitBtn2, Qt::LeftButton);
    ASSERT_FALSE(ui.Messages.isEmpty());
    EXPECT_EQ(ui.Messages.last().Text, QStringLiteral("Ошибка при вводе координаты X2!\r\n          Повторите ввод."));
    EXPECT_EQ(W.Journal.Count(), 1);
}

// Bounds that are no finite number never reach a statement: typed, they are refused by the dialog's
// reader; handed to the wizard, the new layer is not made and step 1 says so.
TEST_F(JournalWizard, BoundsThatAreNoFiniteNumberNeverReachTheLayer) {
    for (const char* Text : {"nan", "NaN", "inf", "-inf", "Infinity", "1e400", "-1e400", "1e308.5"}) {
        double A = 0, B = 0, C = 0, D = 0;
        EXPECT_FALSE(ReadLayerBounds(QString::fromLatin1(Text), QStringLiteral("0"), QStringLiteral("10"),
                                     QStringLiteral("10"), A, B, C, D))
            << Text;
        EXPECT_FALSE(ReadLayerBounds(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("10"),
                                     QString::fromLatin1(Text), A, B, C, D))
            << Text;
    }
    const double Nan = std::numeric_limits<double>::quiet_NaN(), Inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* Name;
        double MinX, MinY, MaxX, MaxY;
    } cases[] = {
        {"NaN", Nan, 0, 10, 10}, {"+inf", 0, 0, Inf, 10}, {"-inf", 0, -Inf, 10, 10}, {"all NaN", Nan, Nan, Nan, Nan},
    };
    int Layer = 0;
    for (const auto& c : cases) {
        EXPECT_THROW(CreateJournalMapStatement(QStringLiteral("plan"), c.MinX, c.MinY, c.MaxX, c.MaxY), EMathError)
            << c.Name;
        W.AskBounds = [&](double& A, double& B, double& C, double& D) {
            A = c.MinX, B = c.MinY, C = c.MaxX, D = c.MaxY;
            return true;
        };
        ui.Messages.clear();
        const QString Path = folder.filePath(QStringLiteral("bounds%1.tab").arg(++Layer));
        Step1(Path);
        EXPECT_EQ(W.FStep, 1) << c.Name;
        EXPECT_EQ(s.FindTable(QStringLiteral("bounds%1").arg(Layer)), nullptr) << c.Name;
        EXPECT_FALSE(QFile::exists(Path)) << c.Name;
        EXPECT_EQ(ui.Messages.size(), 1) << c.Name;
        W.CloseWizard();
    }
}

// A journal path names the file it opens. With "journal" open from folder a, a path that is a's
// file however written (without its suffix, through "..", through a link to the folder) continues
// it; a path to any other file whose table name is "journal" (another folder's journal, another
// letter case, a name cut at its first dot) is refused naming both files, and nothing is made,
// opened or written. A table of that name open without a file is never taken for the file.
TEST_F(JournalWizard, AJournalPathContinuesOnlyTheFileItNames) {
    const QDir Root(folder.path());
    ASSERT_TRUE(Root.mkpath(QStringLiteral("a/sub")));
    ASSERT_TRUE(Root.mkpath(QStringLiteral("b")));
    ASSERT_TRUE(QFile::link(Root.filePath(QStringLiteral("a")), Root.filePath(QStringLiteral("link"))));
    const QString A = Root.filePath(QStringLiteral("a/journal.tab")), B = Root.filePath(QStringLiteral("b/journal.tab"));
    // b holds a journal of one point, saved and closed; a's journal of two points is open.
    Step1(B);
    ASSERT_EQ(W.FStep, 2);
    AddRecord(QStringLiteral("5"));
    SaveAndClose();
    Step1(A);
    ASSERT_EQ(W.FStep, 2);
    AddRecord(QStringLiteral("10"));
    AddRecord(QStringLiteral("20"));
    W.CloseWizard();
    s.Do(QStringLiteral("Commit Table journal"));
    const int Tables = boundsAsked;
    ASSERT_EQ(Tables, 2);
    const auto Files = [](const QString& ATab) {
        QStringList L;
        for (const char* Ext : {".tab", ".dat", ".map", ".id"})
            L << ATab.chopped(4) + QLatin1String(Ext);
        return L;
    };
    QMap<QString, QByteArray> Before;
    for (const QString& F : Files(A) + Files(B))
        Before[F] = Digest(F);
    ASSERT_NE(Before[B], QByteArray("absent"));

    const struct {
        const char* Name;
        const char* Path; // under the test's folder
        bool Continues;
    } cases[] = {
        {"the open table's own file", "a/journal.tab", true},
        {"its path without the suffix", "a/journal", true},
        {"through '..'", "a/sub/../journal.tab", true},
        {"through '.' and a doubled slash", "a/.//journal.tab", true},
        {"through a link to its folder", "link/journal.tab", true},
        {"another folder's journal of the same name", "b/journal.tab", false},
        {"another folder's, reached through '..'", "a/../b/journal.tab", false},
        {"another folder, the name in capitals", "b/JOURNAL.tab", false},
        {"its own folder, the name in another case", "a/Journal.tab", false},
        {"a name cut at its first dot", "a/journal.old.tab", false},
        {"a folder that does not exist", "c/journal.tab", false},
    };
    for (const auto& c : cases)
        for (bool Picked : {false, true}) {
            const QString Path = Root.path() + u'/' + QLatin1String(c.Path);
            const std::string Case = std::string(c.Name) + (Picked ? ", picked" : ", typed");
            const bool Existed = QFileInfo::exists(Path);
            ui.Messages.clear();
            Step1(Path, Picked);
            if (c.Continues) {
                EXPECT_EQ(W.FStep, 2) << Case;
                EXPECT_TRUE(ui.Messages.isEmpty()) << Case << ui.Messages.value(0).Text.toStdString();
                EXPECT_EQ(W.Journal.Count(), 2) << Case;
            } else {
                EXPECT_EQ(W.FStep, 1) << Case;
                ASSERT_EQ(ui.Messages.size(), 1) << Case;
                const QString& Text = ui.Messages[0].Text;
                EXPECT_TRUE(Text.startsWith(QStringLiteral("Слой journal уже открыт из файла ") +
                                            QDir::toNativeSeparators(A) + u'.'))
                    << Case << Text.toStdString();
                EXPECT_TRUE(Text.contains(QStringLiteral("Файл ") + QDir::toNativeSeparators(Path) +
                                          QStringLiteral(" — другая таблица с тем же именем")))
                    << Case << Text.toStdString();
                EXPECT_EQ(ui.Messages[0].Icon, TMsgIcon::Error) << Case;
                EXPECT_EQ(QFileInfo::exists(Path), Existed) << Case;
            }
            EXPECT_EQ(boundsAsked, Tables) << "no table is made: " << Case;
            const GisTable* Open = s.RequireTable(QStringLiteral("journal"));
            EXPECT_EQ(Open->filePath, A) << Case;
            EXPECT_EQ(Open->LiveRowCount(), 2) << Case;
            W.CloseWizard();
        }
    for (auto It = Before.cbegin(); It != Before.cend(); ++It)
        EXPECT_EQ(Digest(It.key()), It.value()) << It.key().toStdString();

    // A table "journal" open without a file is not a's journal either.
    s.Do(QStringLiteral("Close Table journal"));
    s.Do(QStringLiteral("Create Table journal (Number Integer)"));
    ui.Messages.clear();
    Step1(A);
    EXPECT_EQ(W.FStep, 1);
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages[0].Text.startsWith(QStringLiteral("Слой journal уже открыт, и он не связан с файлом.\r\nФайл ") +
                                               QDir::toNativeSeparators(A)))
        << ui.Messages[0].Text.toStdString();
    EXPECT_EQ(Digest(A), Before[A]);
}

// A journal just made and not yet saved: "< Назад" and "Вперед >" with its path continue it, with a
// link to its folder too; another folder's path of the same name is refused and makes no table there.
TEST_F(JournalWizard, AJournalNotYetSavedIsContinuedByItsPathOnly) {
    const QDir Root(folder.path());
    ASSERT_TRUE(Root.mkpath(QStringLiteral("a")));
    ASSERT_TRUE(Root.mkpath(QStringLiteral("b")));
    ASSERT_TRUE(QFile::link(Root.filePath(QStringLiteral("a")), Root.filePath(QStringLiteral("link"))));
    const QString A = Root.filePath(QStringLiteral("a/journal.tab"));
    Step1(A);
    ASSERT_EQ(W.FStep, 2);
    AddRecord(QStringLiteral("10"));
    const struct {
        const char* Path;
        bool Continues;
    } cases[] = {{"a/journal.tab", true}, {"link/journal.tab", true}, {"b/journal.tab", false}};
    for (const auto& c : cases) {
        const QString Path = Root.path() + u'/' + QLatin1String(c.Path);
        ui.Messages.clear();
        QTest::mouseClick(W.ButtonPrev, Qt::LeftButton);
        ASSERT_EQ(W.FStep, 1);
        Type(W.edFileName, Path);
        W.Timer1Timer();
        QTest::mouseClick(W.ButtonNext, Qt::LeftButton);
        EXPECT_EQ(W.FStep, c.Continues ? 2 : 1) << c.Path;
        EXPECT_EQ(ui.Messages.size(), c.Continues ? 0 : 1) << c.Path;
        EXPECT_EQ(boundsAsked, 1) << c.Path;
        if (c.Continues)
            EXPECT_EQ(W.Journal.Count(), 1) << c.Path;
        else
            EXPECT_FALSE(QFileInfo::exists(Path)) << c.Path;
        if (W.FStep == 1) {
            W.Timer1Timer();
            Type(W.edFileName, A);
            QTest::mouseClick(W.ButtonNext, Qt::LeftButton);
            ASSERT_EQ(W.FStep, 2);
        }
    }
    EXPECT_EQ(s.RequireTable(QStringLiteral("journal"))->LiveRowCount(), 1);
}
