// Every declared field of the reference book's dialogs, driven through the real window with every bad
// value of its kind: the dialog refuses it with a message and stays open, and nothing reaches the
// reference table or the map folder. The same dialogs with good values do store, so the refusals are
// the fields' own.

#include "RefBookWindowWorld.h"
#include "core/OptionsSettings.h"
#include "gislink/FailureText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "refbook/RefDialogs.h"
#include "refbook/RefFields.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace refbook_fields_test {

class RefBookFields : public RefBookWorld::TWindowWorld {
public:
    void SetUp() override {
        TWindowWorld::SetUp();
        if (HasFatalFailure())
            return;
        s.Do(QStringLiteral("Create Table \"Parcels\" (Kind Char(20), Code Integer) File %1")
                 .arg(MBString(dir.filePath(QStringLiteral("Parcels.tab")))));
        TRefBook b;
        b.CreateReferenceTable(RefFile());
        TRefObject layer(b, 0, 0, 0, QStringLiteral("Parcels"), QString(), QString(), 0);
        layer.Insert();
        TRefObject entry(b, 0, 0, layer.FIdRec, QStringLiteral("Kind"), QStringLiteral("лес"), QStringLiteral("Char(20)"), 0);
        entry.Insert();
        b.Close();
        OpenWindow();
    }
    // Every row of the file, as a third session reads it.
    QStringList OnDisk() {
        GisSession third;
        third.Do(QStringLiteral("Open Table ") + MBString(RefFile()) + QStringLiteral(" As refdisk"));
        QStringList rows;
        third.Do(QStringLiteral("Fetch First From refdisk"));
        while (third.Eval(QStringLiteral("EOT(refdisk)")) == QLatin1String("F")) {
            QStringList row;
            for (const char* c : {"ID_REC", "ID_REC_OWNER", "NAME", "VALUE", "TYPE", "SORTCODE"})
                row << third.Eval(QStringLiteral("refdisk.") + QLatin1String(c));
            rows << row.join(QLatin1Char('|'));
            third.Do(QStringLiteral("Fetch Next From refdisk"));
        }
        return rows;
    }
    // Runs the window's command that opens the dialog of Table, with every declared field good
    // but Control, which gets Text; answers whether "OK" took it.
    bool Drive(const TFieldTable& Table, const QString& Control, const QString& Text) {
        bool took = false;
        const auto text = [&](const QString& C, const QString& Good) { return C == Control ? Text : Good; };
        Dialog = [&](QDialog& D) {
            if (Table.Window == RefAddObjectFields().Window) {
                auto& d = dynamic_cast<TrfmAddObject&>(D);
                d.Prepare();
                d.cbName->setEditText(text(QStringLiteral("cbName"), QStringLiteral("Kind")));
                d.cbType->setEditText(text(QStringLiteral("cbType"), QStringLiteral("Char(20)")));
                d.edValue->setText(text(QStringLiteral("edValue"), QStringLiteral("луг")));
                took = d.ButtonOKClick();
            } else if (Table.Window == RefAddLayerFields().Window) {
                auto& d = dynamic_cast<TrfmAddLayer&>(D);
                d.Prepare();
                d.cbName->setEditText(text(QStringLiteral("cbName"), QStringLiteral("Roads")));
                took = d.ButtonOKClick();
            } else {
                auto& d = dynamic_cast<TrfmChooseLayers&>(D);
                d.deFolder->setText(dir.filePath(QStringLiteral("maps")));
                const char* const good[][2] = {{"edMinX", "0"}, {"edMinY", "0"}, {"edMaxX", "100"}, {"edMaxY", "100"}};
                for (const auto& g : good)
                    d.findChild<QLineEdit*>(QLatin1String(g[0]))->setText(text(QLatin1String(g[0]), QLatin1String(g[1])));
                took = d.ButtonOKClick();
            }
            return took ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        ui.Messages.clear();
        if (Table.Window == RefAddObjectFields().Window) {
            w->tvMain->setCurrentItem(w->tvMain->topLevelItem(0)->child(0));
            w->AddClick();
        } else if (Table.Window == RefAddLayerFields().Window) {
            w->tvMain->setCurrentItem(w->tvMain->topLevelItem(0));
            w->AddClick();
        } else {
            ui.Answers = {TMsgResult::Yes};
            w->CreateLayersClick();
        }
        Dialog = nullptr;
        return took;
    }
    QStringList MapFiles() const {
        return QDir(dir.filePath(QStringLiteral("maps"))).entryList(QDir::Files);
    }

};

const TFieldTable* const Tables[] = {&RefAddObjectFields(), &RefAddLayerFields(), &RefChooseLayersFields()};

} // namespace refbook_fields_test

using namespace refbook_fields_test;

TEST_F(RefBookFields, EveryDeclaredFieldRefusesEveryBadValueOfItsKindAndStoresNothing) {
    const QStringList before = OnDisk();
    for (const TFieldTable* t : Tables)
        for (const TFieldDecl& f : t->Fields)
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(t->Window.toStdString() + " " + f.Control.toStdString() + " \"" + bad.toStdString() + "\"");
                try {
                    EXPECT_FALSE(Drive(*t, f.Control, bad));
                } catch (...) {
                    ADD_FAILURE() << "the window raised: " << FailureText(std::current_exception()).toStdString();
                    continue;
                }
                ASSERT_FALSE(ui.Messages.isEmpty());
                EXPECT_EQ(ui.Messages.first().Icon, TMsgIcon::Error);
                EXPECT_EQ(OnDisk(), before);
                EXPECT_TRUE(MapFiles().isEmpty()) << MapFiles().join(' ').toStdString();
            }
}

// The dialogs with every field good do store: a column entry, a layer entry, the map's layers.
TEST_F(RefBookFields, TheSameDialogsWithGoodValuesStore) {
    const QStringList before = OnDisk();
    EXPECT_TRUE(Drive(RefAddObjectFields(), QString(), QString()));
    EXPECT_EQ(OnDisk().size(), before.size() + 1);
    EXPECT_TRUE(OnDisk().join(' ').contains(QStringLiteral("|Kind|луг|Char(20)|")));
    EXPECT_TRUE(Drive(RefAddLayerFields(), QString(), QString()));
    EXPECT_EQ(OnDisk().size(), before.size() + 2);
    // The layer's table is made anew in the map's folder, once the open one is closed.
    s.Do(QStringLiteral("Close Table Parcels"));
    EXPECT_TRUE(Drive(RefChooseLayersFields(), QString(), QString()));
    EXPECT_TRUE(MapFiles().contains(QStringLiteral("Parcels.tab"))) << MapFiles().join(' ').toStdString();
}
