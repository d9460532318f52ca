// The reference table saved by another GIS session while the reference window has it open: the
// window's next add, edit or deletion is made on the table as the file now has it, and both
// sessions' records are in the file.

#include "core/OptionsSettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "refbook/RefDialogs.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RefBookSharedTable : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        MapInfoApp = &s;
        MBApp = &e.Program();
        MBVars = &e.Program().MBGlobals();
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
        Options().FRefTable = RefFile();
        Options().FRefMethod = 0;
        Options().FRefSecurity = 2;
        w = std::make_unique<TrfmReference>();
        w->ExecDialog = [this](QDialog& D) { return Dialog ? Dialog(D) : int(QDialog::Rejected); };
        w->show();
        w->tvMain->expandAll();
    }
    void TearDown() override {
        w.reset();
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }
    QString RefFile() const { return dir.filePath(QStringLiteral("ref.tab")); }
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

    QTemporaryDir dir;
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    std::unique_ptr<TrfmReference> w;
    std::function<int(QDialog&)> Dialog;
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
