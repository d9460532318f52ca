// The file list of the batch wizards, typed or pasted: each line is a path read as its field; a
// line with a control character, a blank one, or a name the settings or the file system cannot
// hold is refused naming the field and the line, and nothing is run, logged or written. A list it
// takes runs, and comes back the same from the settings in the next session.

#include "BatchTestSupport.h"
#include "core/SettingsFile.h"
#include "tables/PackDlg.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <gtest/gtest.h>

namespace {

class BatchFileList : public ::testing::Test, public BatchFixture {
protected:
    void SetUp() override {
        MakeTable(QStringLiteral("src/участок 1.tab"), LocalCS, QStringLiteral("Name Char(20)"), {10, 20});
        MakeTable(QStringLiteral("src/b.tab"), LocalCS, QStringLiteral("Name Char(20)"), {30});
    }
    QByteArray Digest(const QString& Relative) {
        QFile f(Path(Relative));
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray("absent");
    }
    QByteArray SettingsDigest() {
        QFile f(SettingsFilePath());
        return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                           : QByteArray("absent");
    }
};

TEST_F(BatchFileList, ALineTheTargetCannotHoldIsRefusedByFieldAndLineAndNothingRuns) {
    const QString good = Path(QStringLiteral("src/b.tab"));
    const QString long256 = QString(128, QChar(0x044F)); // 256 bytes in UTF-8
    const struct {
        const char* Name;
        QString Line;
        QString Why;
    } cases[] = {
        {"a control character", good + QStringLiteral("\x01"), QStringLiteral(": текст содержит управляющий символ (код 1).")},
        {"an escape", QStringLiteral("\x1B[1m") + good, QStringLiteral(": текст содержит управляющий символ (код 27).")},
        {"a tab inside", Path(QStringLiteral("src/a\tb.tab")), QStringLiteral(": текст содержит управляющий символ (код 9).")},
        {"a blank line", QStringLiteral("   "), QStringLiteral(": значение не указано.")},
        {"a tab alone", QStringLiteral("\t"), QStringLiteral(": значение не указано.")},
        {"the list's separator in a name", Path(QStringLiteral("src/a;b.tab")),
         QStringLiteral(": в имени есть знак «;», которым разделяется список файлов в настройках.")},
        {"a name longer than the file system holds", Path(QStringLiteral("src/") + long256 + QStringLiteral(".tab")),
         QStringLiteral(": имя «%1.tab» длиннее 255 байт, которые вмещает файловая система.").arg(long256)},
        {"too long a path", QStringLiteral("/") + QString(4096, QLatin1Char('a')),
         QStringLiteral(": текст длиннее 4096 знаков (4097).")},
    };
    const QByteArray before = Digest(QStringLiteral("src/b.tab"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray settings = SettingsDigest();
        TPackDlg w;
        w.show();
        w.RadioButton2->setChecked(true);
        w.MemoFiles->setPlainText(good + QLatin1Char('\n') + c.Line);
        Ui.Messages.clear();
        Gis.Statements.clear();
        w.ButtonNextClick();
        ASSERT_EQ(Ui.Messages.size(), 1);
        EXPECT_EQ(Ui.Messages[0].Text, QStringLiteral("«Файлы», строка 2") + c.Why);
        EXPECT_EQ(w.Notebook1->currentIndex(), 0);
        EXPECT_TRUE(w.Log().Lines().isEmpty());
        EXPECT_TRUE(Gis.Matching(QStringLiteral("Pack Table")).isEmpty());
        EXPECT_TRUE(Gis.Matching(QStringLiteral("Open Table")).isEmpty());
        EXPECT_EQ(Digest(QStringLiteral("src/b.tab")), before);
        EXPECT_EQ(SettingsDigest(), settings) << "the run's settings are saved only when it runs";
        w.MemoFiles->clear(); // the wizard saves its list as it closes
    }
}

// Names in any script, with blanks, chosen or typed, run as given and are kept whole.
TEST_F(BatchFileList, AListItTakesRunsAndComesBackWholeFromTheSettings) {
    const QString list = Path(QStringLiteral("src/участок 1.tab")) + QLatin1Char('\n') + Path(QStringLiteral("src/b.tab"));
    {
        TPackDlg w;
        w.show();
        w.RadioButton2->setChecked(true);
        w.MemoFiles->setPlainText(list);
        w.CheckBoxAutoRestore->setChecked(false);
        Ui.Messages.clear();
        w.ButtonNextClick();
        EXPECT_TRUE(Ui.Messages.isEmpty()) << Ui.Messages.value(0).Text.toStdString();
        EXPECT_EQ(w.Notebook1->currentIndex(), 1);
        EXPECT_TRUE(w.Log().Lines().contains(QStringLiteral("Успешно упаковано : 2"))) << w.Log().Lines().join(u'\n').toStdString();
        EXPECT_EQ(Gis.Matching(QStringLiteral("Pack Table")).size(), 2);
    }
    TPackDlg again;
    EXPECT_EQ(again.MemoFiles->toPlainText(), list);
}

} // namespace
