// The reference table saved by another GIS session while the reference window has it open: the
// window's next add, edit or deletion is made on the table as the file now has it, and both
// sessions' records are in the file.

#include "RefBookWindowWorld.h"
#include "core/OptionsSettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "refbook/RefDialogs.h"
#include "refbook/RefUtilities.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RefBookSharedTable : public RefBookWorld::TWindowWorld {
public:
    void SetUp() override {
        TWindowWorld::SetUp();
        if (HasFatalFailure())
            return;
        s.Do(QStringLiteral("Create Table \"Parcels\" (Kind Char(20), Code Integer) File %1")
                 .arg(MBString(dir.filePath(QStringLiteral("Parcels.tab")))));
        TRefBook b;
        b.CreateReferenceTable(RefFile());
        const auto add = [&](int Owner, const char* Name, const char* Value, const char* Type) {
            TRefObject o(b, 0, 0, Owner, QString::fromUtf8(Name), QString::fromUtf8(Value), QString::fromUtf8(Type), 0);
            o.Insert();
            return o.FIdRec;
        };
        const int layer = add(0, "Parcels", "", "");
        add(layer, "Kind", "лес", "Char(20)");
        add(layer, "Kind", "луг", "Char(20)");
        b.Close();
        OpenWindow();
    }
    // Another GIS session adds an entry under the layer and saves the table.
    void OtherSessionAdds(const char* Value) {
        GisSession other;
        other.Do(QStringLiteral("Open Table ") + MBString(RefFile()));
        other.Do(QStringLiteral("Insert Into ref (ID_REC, ID_REC_OWNER, NAME, VALUE, TYPE, SORTCODE) Values "
                                "(100, 1, \"Kind\", %1, \"Char(20)\", 100)")
                     .arg(MBString(QString::fromUtf8(Value))));
        other.Do(QStringLiteral("Commit Table ref"));
        other.Do(QStringLiteral("Close Table ref"));
    }
    // Another GIS session runs Statement on the table and saves it.
    void OtherSessionDoes(const QString& Statement) {
        GisSession other;
        other.Do(QStringLiteral("Open Table ") + MBString(RefFile()));
        other.Do(Statement);
        other.Do(QStringLiteral("Commit Table ref"));
        other.Do(QStringLiteral("Close Table ref"));
    }
    // The values of the layer's entries in the file, as a third session reads them.
    QStringList ValuesOnDisk() {
        GisSession third;
        third.Do(QStringLiteral("Open Table ") + MBString(RefFile()) + QStringLiteral(" As refdisk"));
        QStringList values;
        third.Do(QStringLiteral("Fetch First From refdisk"));
        while (third.Eval(QStringLiteral("EOT(refdisk)")) == QLatin1String("F")) {
            if (third.Eval(QStringLiteral("refdisk.ID_REC_OWNER")) != QLatin1String("0"))
                values << third.Eval(QStringLiteral("refdisk.VALUE"));
            third.Do(QStringLiteral("Fetch Next From refdisk"));
        }
        values.sort();
        return values;
    }
    TRefNode* Entry(int Index) { return static_cast<TRefNode*>(w->tvMain->topLevelItem(0)->child(Index)); }

};

// The entry dialog answered as a user would: the column Kind with Value.
std::function<int(QDialog&)> TypeValue(const QString& Value) {
    return [Value](QDialog& D) {
        auto& d = static_cast<TrfmAddObject&>(D);
        d.Prepare();
        d.cbName->setEditText(QStringLiteral("Kind"));
        d.edValue->setText(Value);
        return d.ButtonOKClick() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
}

} // namespace

// Each change made after another session saved the table: both sessions' records are in the file.
TEST_F(RefBookSharedTable, AnAddAfterAnotherSessionSavedTheTableKeepsItsRecord) {
    OtherSessionAdds("чужой");
    w->tvMain->setCurrentItem(Entry(0));
    Dialog = TypeValue(QStringLiteral("пашня"));
    w->AddClick();
    EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
    EXPECT_EQ(ValuesOnDisk(), QStringList({"лес", "луг", "пашня", "чужой"}));
    // The new entry got an identifier of its own, past the other session's.
    ASSERT_NE(Entry(2), nullptr);
    EXPECT_GT(Entry(2)->Object.FIdRec, 100);
}

TEST_F(RefBookSharedTable, AnEditAfterAnotherSessionSavedTheTableKeepsItsRecord) {
    OtherSessionAdds("чужой");
    w->tvMain->setCurrentItem(Entry(1));
    Dialog = TypeValue(QStringLiteral("болото"));
    w->EditClick();
    EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
    EXPECT_EQ(ValuesOnDisk(), QStringList({"болото", "лес", "чужой"}));
}

TEST_F(RefBookSharedTable, ADeletionAfterAnotherSessionSavedTheTableKeepsItsRecord) {
    OtherSessionAdds("чужой");
    w->tvMain->setCurrentItem(Entry(0));
    ui.Answers = {TMsgResult::Yes};
    w->DeleteClick();
    ASSERT_EQ(ui.Messages.size(), 1); // the question
    EXPECT_EQ(ValuesOnDisk(), QStringList({"луг", "чужой"}));
}

// The operations of many records made after another session saved the table: each is made again on
// the table as the file now has it, and both sessions' records are there; a record the other
// session changed or removed under the operation is not written over, and the refusal names it.
namespace {

struct TBulkCase {
    const char* Case;
    QString Other;      // what the other session saved
    const char* Action; // the window's menu item
    QStringList OnDisk; // the entries' values in the file after it
    const char* Refusal; // the start of the one message, or none
};

std::vector<TBulkCase> BulkCases() {
    const QString layerGone = QStringLiteral("Delete From ref Where RowID = 1"); // the layer
    const QString lesRenamed = QStringLiteral("Update ref Set VALUE = \"лес2\" Where RowID = 2");
    const QString added = QStringLiteral("Insert Into ref (ID_REC, ID_REC_OWNER, NAME, VALUE, TYPE, SORTCODE) Values "
                                         "(100, 1, \"Kind\", \"чужой\", \"Char(20)\", 100)");
    return {
        {"cut", added, "miCut", {"луг", "чужой"}, nullptr},
        {"cut of a record the other changed", lesRenamed, "miCut", {"лес2", "луг"},
         "Запись \"Kind: лес\" не изменена: другой сеанс или программа изменили или удалили ее"},
        {"paste", added, "miPasteSub", {"лес", "луг", "пашня", "поле", "чужой"}, nullptr},
        {"paste under a layer the other removed", layerGone, "miPasteSub", {"лес", "луг"},
         "Запись \"Parcels\" не изменена: другой сеанс или программа удалили ее"},
        {"extend", added, "miExtend", {"", "", "лес", "луг", "чужой"}, nullptr},
    };
}

class RefBookSharedTableBulk : public RefBookSharedTable, public ::testing::WithParamInterface<int> {};

} // namespace

TEST_P(RefBookSharedTableBulk, IsMadeAgainOverTheFileAsItNowIs) {
    const TBulkCase c = BulkCases().at(size_t(GetParam()));
    SCOPED_TRACE(c.Case);
    {
        // The clipboard holds an entry with one of its own below it.
        const QVector<TRefRecord> copied = {{0, 1, 7, QStringLiteral("Kind"), QStringLiteral("пашня"), QStringLiteral("Char(20)"), 1},
                                            {0, 2, 1, QStringLiteral("Kind"), QStringLiteral("поле"), QStringLiteral("Char(20)"), 2}};
        auto* data = new QMimeData;
        data->setData(RefClipboardFormat, SerializeRecords(copied));
        QGuiApplication::clipboard()->setMimeData(data);
        w->tvMain->setCurrentItem(QString::fromLatin1(c.Action) == QLatin1String("miCut")
                                      ? static_cast<QTreeWidgetItem*>(Entry(0))
                                      : w->tvMain->topLevelItem(0));
        OtherSessionDoes(c.Other);
        ui.Messages.clear();
        ui.Answers = {TMsgResult::Yes, TMsgResult::No}; // extend: yes, without the tables' values
        QAction* action = w->findChild<QAction*>(QString::fromLatin1(c.Action));
        ASSERT_NE(action, nullptr);
        action->setEnabled(true);
        action->trigger();
        const QList<TScriptedUiServices::TMessage> errors = [&] {
            QList<TScriptedUiServices::TMessage> e;
            for (const auto& m : ui.Messages)
                if (m.Icon == TMsgIcon::Error)
                    e << m;
            return e;
        }();
        if (c.Refusal) {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].Text.startsWith(QString::fromUtf8(c.Refusal))) << errors[0].Text.toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.value(0).Text.toStdString();
        }
        EXPECT_EQ(ValuesOnDisk(), c.OnDisk);
        // The tree shows the file as it now is.
        QStringList shown;
        for (QTreeWidgetItemIterator it(w->tvMain); *it; ++it)
            if ((*it)->parent())
                shown << static_cast<TRefNode*>(*it)->Object.FValue;
        shown.sort();
        EXPECT_EQ(shown, c.OnDisk);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefBookSharedTableBulk, ::testing::Range(0, int(BulkCases().size())));

// Forming the book anew after another session saved it would remove that session's records: it is
// asked, and on "no" the book is left as the other session saved it.
class RefBookSharedTableForm : public RefBookSharedTable, public ::testing::WithParamInterface<bool> {};

TEST_P(RefBookSharedTableForm, AfterAnotherSessionSavedTheTableAsksFirst) {
    const bool yes = GetParam();
    {
        OtherSessionAdds("чужой");
        ui.Messages.clear();
        // Form? yes; load values? no; form over the other session's save?
        ui.Answers = {TMsgResult::Yes, TMsgResult::No, yes ? TMsgResult::Yes : TMsgResult::No};
        w->miForm->setEnabled(true);
        w->miForm->trigger();
        ASSERT_GE(ui.Messages.size(), 3);
        EXPECT_TRUE(ui.Messages[2].Text.startsWith(QStringLiteral("Справочная таблица ref сохранена другим сеансом")))
            << ui.Messages[2].Text.toStdString();
        if (yes) {
            EXPECT_EQ(ui.Messages.size(), 3);
            // The book holds the open table Parcels and its columns, and nothing of before.
            EXPECT_EQ(ValuesOnDisk(), QStringList({"", ""}));
        } else {
            ASSERT_EQ(ui.Messages.size(), 4);
            EXPECT_TRUE(ui.Messages[3].Text.endsWith(QStringLiteral("Справочник не сформирован.")));
            EXPECT_EQ(ValuesOnDisk(), QStringList({"лес", "луг", "чужой"}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, RefBookSharedTableForm, ::testing::Bool());
