// Identifiers and places of new reference entries past the largest integer, through the reference
// window against the GIS engine.

#include "core/OptionsSettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "querylib/FreeIdentifier.h"
#include "refbook/RefDialogs.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <limits>

namespace {

// One more than this does not fit an int, so counting on from it would overflow.
constexpr int Largest = std::numeric_limits<int>::max();

class RefBookIdentifiers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        // These globals point at the fixture's own members, so they are set before the first
        // TRefBook is used and cleared in TearDown before the members die.
        MapInfoApp = &s;
        MBApp = &e.Program();
        MBVars = &e.Program().MBGlobals();
        s.Do(QStringLiteral("Create Table \"Parcels\" (Kind Char(20), Code Integer) File %1")
                 .arg(MBString(dir.filePath(QStringLiteral("Parcels.tab")))));
        TRefBook b;
        b.CreateReferenceTable(RefFile());
        // A layer entry with the largest identifier and place, and one column entry under it.
        Insert(Largest, 0, "Parcels", "", "", Largest);
        // The owner is the layer's ID_REC, which puts Kind below Parcels. Identifier 1 and place 1
        // are now taken too, so the lowest free ones are 2.
        Insert(1, Largest, "Kind", "лес", "Char(20)", 1);
        b.Close();
        Options().FRefTable = RefFile();
        Options().FRefMethod = 0;
        Options().FRefSecurity = 2;
    }
    void TearDown() override {
        // The window goes first, while the session pointers it was opened with are still set.
        w.reset();
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }
    QString RefFile() const { return dir.filePath(QStringLiteral("ref.tab")); }
    // Writes the row by a plain statement, so the test chooses ID_REC and SORTCODE itself. Each
    // arg call fills the lowest numbered places left, so their order must follow the column list.
    void Insert(int Id, int Owner, const char* Name, const char* Value, const char* Type, int Sort) {
        s.Do(QStringLiteral("Insert Into ref (ID_REC, ID_REC_OWNER, NAME, VALUE, TYPE, SORTCODE) Values "
                            "(%1, %2, %3, %4, %5, %6)")
                 .arg(Id)
                 .arg(Owner)
                 .arg(MBString(QString::fromUtf8(Name)), MBString(QString::fromUtf8(Value)),
                      MBString(QString::fromUtf8(Type)))
                 .arg(Sort));
        s.Do(QStringLiteral("Commit Table ref"));
    }
    void Show() {
        w = std::make_unique<TrfmReference>();
        // Dialog is looked up when a dialog opens, not here, so a test can set it after Show;
        // while it is empty every dialog is rejected.
        w->ExecDialog = [this](QDialog& D) { return Dialog ? Dialog(D) : int(QDialog::Rejected); };
        w->show();
        w->tvMain->expandAll();
    }
    // The table's records as the window reads them again.
    QVector<TRefRecord> Records() {
        // A table still open under this name is closed first, so the records come from a fresh
        // opening of the file.
        if (s.FindTable(QStringLiteral("ref")))
            s.Do(QStringLiteral("Close Table ref"));
        TRefBook b;
        b.OpenReferenceTable(RefFile());
        b.LoadRecords();
        QVector<TRefRecord> r = b.CDSMain;
        b.Close();
        return r;
    }

    QTemporaryDir dir;
    // The order of these members matters: e is built on s and scope on ui, and destruction runs in
    // reverse, so each outlives what refers to it.
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    std::unique_ptr<TrfmReference> w;
    std::function<int(QDialog&)> Dialog;
};

} // namespace

// Below the largest int the next identifier is the maximum plus one, so 1 to 5 give 6. At the
// largest it is the lowest positive one not taken: 1, 3 and Largest give 2.
TEST(FreeIdentifier, PastTheLargestTheLowestFreeOneNeverAWrappedOne) {
    const struct {
        const char* Case;
        QList<int> Taken;
        int Next;
    } cases[] = {
        {"none", {}, 1},
        {"one to five", {3, 1, 5, 2, 4}, 6},
        {"negative ones only", {-7, -1}, 1},
        {"the largest alone", {Largest}, 1},
        {"the largest with one to three", {2, Largest, 1, 3}, 4},
        {"a gap after one", {1, 3, Largest}, 2},
        {"negative, zero and the largest", {-5, 0, Largest, 1}, 2},
        {"the largest twice", {Largest, Largest, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Starting from 0 makes an empty list and one of negative identifiers alike: both give 1.
        int max = 0;
        for (int id : c.Taken)
            max = std::max(max, id);
        bool asked = false;
        const std::optional<int> next = NextFreeIdentifier(max, [&] {
            asked = true;
            return c.Taken;
        });
        ASSERT_TRUE(next.has_value());
        EXPECT_EQ(*next, c.Next);
        // The list of all is read only when the largest leaves no room.
        EXPECT_EQ(asked, max == Largest);
    }
}

// After an entry with the largest ID_REC and SORTCODE, new entries added through the window take
// the lowest free ones, each its own, never -2147483648; they stay under their layer after the
// table is read again.
TEST_F(RefBookIdentifiers, PastTheLargestNewEntriesTakeTheLowestFreeIdentifiers) {
    Show();
    ASSERT_EQ(w->tvMain->topLevelItemCount(), 1);
    // The column entry is selected, not the layer; the new entries must still land under the
    // layer, as the owner check below shows.
    w->tvMain->setCurrentItem(w->tvMain->topLevelItem(0)->child(0));
    for (const char* value : {"луг", "пашня"}) {
        // The handler holds value by reference, so it is good only within this pass of the loop,
        // where AddClick uses it.
        Dialog = [&](QDialog& D) {
            auto& d = static_cast<TrfmAddObject&>(D);
            d.Prepare();
            d.cbName->setEditText(QStringLiteral("Kind"));
            d.edValue->setText(QString::fromUtf8(value));
            EXPECT_TRUE(d.ButtonOKClick());
            return int(QDialog::Accepted);
        };
        w->AddClick();
    }
    EXPECT_TRUE(ui.Messages.isEmpty()) << ui.Messages.value(0).Text.toStdString();
    w.reset();
    const QVector<TRefRecord> records = Records();
    // Two records from SetUp and two added through the window.
    ASSERT_EQ(records.size(), 4);
    // Sets drop duplicates, so comparing them with four different numbers also proves that no
    // identifier or place was given twice.
    QSet<int> ids, places;
    for (const TRefRecord& r : records) {
        EXPECT_GT(r.IdRec, 0) << r.Name.toStdString();
        EXPECT_GT(r.SortCode, 0) << r.Name.toStdString();
        ids.insert(r.IdRec);
        places.insert(r.SortCode);
        if (r.Name == QLatin1String("Kind")) {
            EXPECT_EQ(r.IdRecOwner, Largest);
        }
    }
    // Largest and 1 come from SetUp; the first added entry takes 2, and the second must see it as
    // taken and get 3.
    EXPECT_EQ(ids, QSet<int>({Largest, 1, 2, 3}));
    EXPECT_EQ(places, QSet<int>({Largest, 1, 2, 3}));
}
