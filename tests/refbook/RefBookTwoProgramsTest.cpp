// Two programs, each with the reference window over one reference table, cut and paste records at
// the same instant, round after round: whichever commits second makes its operation again over the
// file as the first left it, and after each round the file holds both programs' records, each once.

#include "core/OptionsSettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "refbook/rfmReference_unit.h"
#include "tests/common/TwoPrograms.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace refbook_two_programs {

QString SharedRefFile() {
    return qEnvironmentVariable("TERRAVOX_SHARED_REF") + QStringLiteral("/ref.tab");
}

// A record of the file as a session reads it.
struct TOnDisk {
    int IdRec = 0, Owner = 0;
    QString Value;
};

QVector<TOnDisk> EntriesOnDisk(const QString& File) {
    GisSession s;
    s.Do(QStringLiteral("Open Table ") + MBString(File) + QStringLiteral(" As refdisk"));
    QVector<TOnDisk> entries;
    s.Do(QStringLiteral("Fetch First From refdisk"));
    while (s.Eval(QStringLiteral("EOT(refdisk)")) == QLatin1String("F")) {
        entries.push_back({s.Eval(QStringLiteral("refdisk.ID_REC")).toInt(), s.Eval(QStringLiteral("refdisk.ID_REC_OWNER")).toInt(),
                           s.Eval(QStringLiteral("refdisk.VALUE"))});
        s.Do(QStringLiteral("Fetch Next From refdisk"));
    }
    return entries;
}

} // namespace refbook_two_programs

using namespace refbook_two_programs;

TEST(RefBookTwoPrograms, CutAndPasteAtOnceKeepBothProgramsRecords) {
    const int rounds = qEnvironmentVariableIntValue("TERRAVOX_REFBOOK_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TERRAVOX_REFBOOK_ROUNDS")
                           : 40;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ref.tab"));
    {
        GisSession s;
        MapInfoApp = &s;
        TRefBook b;
        b.CreateReferenceTable(file);
        TRefObject layer(b, 0, 0, 0, QStringLiteral("Parcels"), QString(), QString(), 0);
        layer.Insert();
        TRefObject entry(b, 0, 0, layer.FIdRec, QStringLiteral("Kind"), QStringLiteral("лес"), QStringLiteral("Char(20)"), 0);
        entry.Insert();
        b.Close();
        MapInfoApp = nullptr;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TERRAVOX_SHARED_REF"), dir.path());
    TwoPrograms::TTwoPrograms programs(QStringLiteral("RefBookTwoProgramsChild.CutsAndPastesEachRound"), env);
    for (int n = 1; n <= rounds; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(programs.Round(n), QString());
        const QVector<TOnDisk> entries = EntriesOnDisk(file);
        QHash<int, TOnDisk> byId;
        QHash<QString, TOnDisk> byValue;
        for (const TOnDisk& e : entries) {
            ASSERT_FALSE(byId.contains(e.IdRec)) << "ID_REC " << e.IdRec << " twice";
            byId.insert(e.IdRec, e);
            byValue.insert(e.Value, e);
        }
        // The layer, its first entry, and each program's pasted entry of this round with the entry
        // below it; what they pasted a round before is cut.
        ASSERT_EQ(entries.size(), 2 + 2 * 2);
        ASSERT_TRUE(byValue.contains(QStringLiteral("лес")));
        for (int p = 0; p < 2; ++p) {
            const QString top = QStringLiteral("p%1-%2").arg(p).arg(n), below = QStringLiteral("s%1-%2").arg(p).arg(n);
            ASSERT_TRUE(byValue.contains(top)) << p;
            ASSERT_TRUE(byValue.contains(below)) << p;
            EXPECT_EQ(byValue[below].Owner, byValue[top].IdRec) << p;
            EXPECT_EQ(byValue[top].Owner, byValue[QStringLiteral("")].IdRec) << p;
        }
    }
}

// One of the two programs above: the reference window as the program makes it; each round it cuts
// what it pasted the round before and pastes an entry with one below it under the layer.
TEST(RefBookTwoProgramsChild, CutsAndPastesEachRound) {
    const int me = TwoPrograms::ChildIndex();
    if (me < 0)
        GTEST_SKIP() << "run by CutAndPasteAtOnceKeepBothProgramsRecords";
    qputenv("XDG_CONFIG_HOME", (qEnvironmentVariable("TERRAVOX_SHARED_REF") + QStringLiteral("/config%1").arg(me)).toUtf8());
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    MapInfoApp = &s;
    MBApp = &e.Program();
    MBVars = &e.Program().MBGlobals();
    TScriptedUiServices ui;
    const TUiServicesScope scope(ui);
    Options().FRefTable = SharedRefFile();
    Options().FRefMethod = 0;
    Options().FRefSecurity = 2;
    {
        TrfmReference w;
        w.show();
        const auto findValue = [&](const QString& Value) -> QTreeWidgetItem* {
            for (QTreeWidgetItemIterator it(w.tvMain); *it; ++it)
                if (static_cast<TRefNode*>(*it)->Object.FValue == Value)
                    return *it;
            return nullptr;
        };
        const auto failure = [&]() -> QString {
            for (const auto& m : ui.Messages)
                if (m.Icon == TMsgIcon::Error)
                    return m.Text;
            return {};
        };
        TwoPrograms::ServeRounds([&](int Round) {
            ui.Messages.clear();
            ui.Answers.clear();
            if (Round > 1) {
                QTreeWidgetItem* last = findValue(QStringLiteral("p%1-%2").arg(me).arg(Round - 1));
                if (!last)
                    return QStringLiteral("не найдена запись прошлого шага");
                w.tvMain->setCurrentItem(last);
                w.miCut->setEnabled(true);
                w.miCut->trigger();
                if (!failure().isEmpty())
                    return failure();
            }
            const QVector<TRefRecord> copied = {
                {0, 1, 9, QStringLiteral("Kind"), QStringLiteral("p%1-%2").arg(me).arg(Round), QStringLiteral("Char(20)"), 1},
                {0, 2, 1, QStringLiteral("Kind"), QStringLiteral("s%1-%2").arg(me).arg(Round), QStringLiteral("Char(20)"), 2}};
            auto* data = new QMimeData;
            data->setData(RefClipboardFormat, SerializeRecords(copied));
            QGuiApplication::clipboard()->setMimeData(data);
            w.tvMain->setCurrentItem(w.tvMain->topLevelItem(0));
            w.miPasteSub->setEnabled(true);
            w.miPasteSub->trigger();
            return failure();
        });
    }
    MapInfoApp = nullptr;
    MBApp = nullptr;
    MBVars = nullptr;
}
