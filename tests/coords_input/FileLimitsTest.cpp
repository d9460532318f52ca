// Every reader of a user's file in the coordinate tools says in words that the file is too large
// before it reads it: coordinate files and theodolite journals, clicked as the user clicks them.

#include "CoordsInputWorld.h"

#include "coords/CoordFiles.h"
#include "coords/CoordsInput.h"
#include "coords/Theodolite.h"
#include "coords/TheodoliteWizard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>
#include <thread>

class FileLimits : public CoordsInputWorld {
protected:
    // A file of ASize bytes whose first line is a point; sparse, so no disk is spent on it.
    QString Sized(const QString& AName, qint64 ASize) {
        const QString Path = folder.filePath(AName);
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write("1 10.5 20.5\n");
        EXPECT_TRUE(F.resize(ASize));
        return Path;
    }
    static QString TooLarge(const QString& APath, const char* ALimit, const char* AAdvice) {
        return QStringLiteral("Документ \"%1\" не прочитан: файл слишком велик (%2 МБ) — допускается не больше %3. %4")
            .arg(QDir::toNativeSeparators(APath))
            .arg(QString::fromLatin1(ALimit).split(u' ')[0].toInt() + 1)
            .arg(QString::fromUtf8(ALimit), QString::fromUtf8(AAdvice));
    }
};

TEST_F(FileLimits, LargeFilesAreRefusedByTheirSizeBeforeTheyAreRead) {
    // A modal window that opens after all would wait for a user: it is closed, and counted.
    int Opened = 0;
    QTimer Closer;
    QObject::connect(&Closer, &QTimer::timeout, [&] {
        if (QWidget* M = QApplication::activeModalWidget()) {
            ++Opened;
            M->close();
        }
    });
    Closer.start(0);

    const QString Coords = Sized(QStringLiteral("points.txt"), (qint64(32) << 20) + 1);
    TToolWin2 Input(&memo, &machine);
    Input.ShowForOperation(220);
    ui.FileNames = {Coords};
    Input.sbOpenFile1->click();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text,
              TooLarge(Coords, "32 МБ", "Проверьте, что выбран файл координат: файл такого размера не читается."));
    EXPECT_EQ(Opened, 0);
    EXPECT_EQ(t->RowCount(), 0);

    const QString Journal = Sized(QStringLiteral("journal.txt"), (qint64(16) << 20) + 1);
    TTeodolitForm2 Wizard(&memo, &machine);
    Wizard.AskBounds = [](double& A, double& B, double& C, double& D) {
        A = 0, B = 0, C = 10000, D = 10000;
        return true;
    };
    Wizard.ShowForOperation(190);
    Wizard.edFileName->setText(folder.filePath(QStringLiteral("survey.tab")));
    Wizard.ButtonNextClick();
    ASSERT_EQ(Wizard.FStep, 2);
    ui.Messages.clear();
    ui.FileNames = {Journal};
    ui.FileTypes = {JournalFileFilters()[0]};
    Wizard.BitBtn2->click();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages[0].Text,
              TooLarge(Journal, "16 МБ",
                       "Проверьте, что выбран файл журнала измерений: журнал такого размера не читается."));
    EXPECT_EQ(Wizard.Journal.Count(), 0);
    Wizard.CloseWizard();
}

// The limit is the reader's parameter: a file of exactly the limit is read, one byte more is not,
// nor a pipe, whose size is known only as it is read, that gives more.
TEST_F(FileLimits, AFileOfTheLimitIsReadAndOneByteMoreIsNot) {
    const SafeXml::TSizeLimit Limit{100, QStringLiteral("Совет.")};
    const struct {
        const char* Name;
        std::function<void(const QString&)> Read;
    } readers[] = {
        {"coordinates", [&](const QString& P) { EXPECT_EQ(ReadCoordFile(P, Limit).value(0), "1 10.5 20.5"); }},
        {"journal", [&](const QString& P) { EXPECT_TRUE(ReadJournalFile(P, Limit).startsWith("1 10.5 20.5")); }},
    };
    const QString Pipe = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
    for (const auto& r : readers) {
        r.Read(Sized(QStringLiteral("at.txt"), 100));
        const QString Over = Sized(QStringLiteral("over.txt"), 101);
        for (const QString& Size : {QStringLiteral(" (101 байт)"), QString()}) {
            const QString Path = Size.isEmpty() ? Pipe : Over;
            std::thread Writer;
            if (Path == Pipe)
                Writer = std::thread([&] {
                    QFile F(Pipe);
                    if (F.open(QIODevice::WriteOnly))
                        F.write(QByteArray("1 10.5 20.5\n") + QByteArray(1000, ' '));
                });
            try {
                r.Read(Path);
                ADD_FAILURE() << r.Name << " " << Path.toStdString();
            } catch (const ETerravox& E) {
                EXPECT_EQ(E.Message(), QStringLiteral("Документ \"%1\" не прочитан: файл слишком велик%2 — "
                                                      "допускается не больше 100 байт. Совет.")
                                           .arg(QDir::toNativeSeparators(Path), Size))
                    << r.Name;
            }
            if (Writer.joinable())
                Writer.join();
        }
    }
}
