// The theodolite wizard's journal as the user keeps it: a journal table saved before is opened
// and continued by its path, typed or picked; files that do not open as a table are replaced only
// after a question that says what is lost; every text and number a record stores reaches its
// column whole or is refused at its field, naming it.

#include "CoordsInputWorld.h"

#include "coords/Theodolite.h"
#include "coords/TheodoliteWizard.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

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
        Type(W.edRemark, ARemark);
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
