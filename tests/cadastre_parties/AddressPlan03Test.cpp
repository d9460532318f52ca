// The address as a schema-03 plan window has it: every declared part typed into the address dialog
// opened by the new parcel page's button, or given by the address directory, with every bad value
// of its kind is refused at its control naming the part, and nothing reaches the parcel or the
// file; every bad value of a part in the plan's file refuses the plan by file, place and part.

#include "AddressCases.h"
#include "PartiesTestUtil.h"
#include "../cadastre/PlanOpenTest.h"

#include "cadastre/FormAddress.h"
#include "cadastre/ParcelForms.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace AddressPlan03 {

using namespace AddressCases;

const char* const FileLocation =
    "<Location><Address><Region>50</Region><City Name=\"Клин\" Type=\"г\"/><Other>у дороги \"Клин-Высоковск\"</Other>"
    "</Address></Location>";

QString Type(QLineEdit* Edit, const QString& Text) {
    Edit->setText(Text);
    emit Edit->textEdited(Edit->text());
    return Edit->text();
}

void PickCode(QComboBox* Combo, const QString& Code) {
    const int i = Combo->findData(Code);
    ASSERT_GE(i, 0) << Code.toStdString();
    Combo->setCurrentIndex(i);
    emit Combo->activated(i);
}

class AddressPlan03Test : public TPlanOpenTest {
protected:
    AddressPlan03Test() : TPlanOpenTest("parcels03.xml") {}
    void SetUp() override {
        TPlanOpenTest::SetUp();
        FFile = FDir.filePath(QStringLiteral("plan.xml"));
    }
    // The plan opened in its window, showing the first new parcel's page.
    TFormNewParcel* OpenNewParcel(TFormMP& Form) {
        EXPECT_EQ(Open(Form, FPlan, FFile), QString());
        for (QTreeWidgetItemIterator it(Form.TreeViewStruct); *it; ++it) {
            Form.TreeViewStruct->setCurrentItem(*it);
            if (auto* page = qobject_cast<TFormNewParcel*>(Form.PanelFrame->currentWidget()))
                return page;
        }
        ADD_FAILURE() << "no new parcel page";
        return nullptr;
    }
    // What the saved plan holds as the parcel's Location.
    QByteArray SavedLocation(TFormMP& Form) {
        Form.ActionSaveExecute();
        const QByteArray saved = ReadAll(FFile);
        const qsizetype a = saved.indexOf("<Location>");
        return saved.mid(a, saved.indexOf("</Location>", a) + 11 - a);
    }
    TKladrFolder FKladr; // the directory, and the repository's classifiers
    QString FFile;
};

TEST_F(AddressPlan03Test, EveryTypedPartRefusesEveryBadValueOfItsKindAtItsEditAndWritesNothing) {
    TFormMP form(nullptr);
    TFormNewParcel* page = OpenNewParcel(form);
    ASSERT_NE(page, nullptr);
    const QByteArray before = SavedLocation(form);
    ASSERT_EQ(before, QByteArray(FileLocation));
    const QString shown = page->EditAddress->text();
    int tried = 0, edits = 0;
    FUi.Dialogs = [&](QDialog& D) {
        auto& a = dynamic_cast<TFormAddress&>(D);
        for (const TFieldDecl& f : AddressFields().Fields) {
            auto* edit = a.findChild<QLineEdit*>(f.Control);
            if (!edit || f.Control.contains(QLatin1Char(':')))
                continue; // a part the directory or a kind list gives (below)
            ++edits;
            const QString good = edit->text();
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(20).toStdString() + "\"");
                const QString held = Type(edit, bad);
                if (held != bad) {
                    // Only the part's width cuts what is typed.
                    EXPECT_EQ(held.size(), f.Rule.Width);
                    EXPECT_TRUE(bad.startsWith(held));
                } else {
                    ++tried;
                    try {
                        a.ButtonOkClick();
                        ADD_FAILURE() << "accepted";
                    } catch (const EControlException& e) {
                        EXPECT_EQ(e.ControlName, f.Control);
                        EXPECT_EQ(e.Control.data(), static_cast<QWidget*>(edit));
                        EXPECT_TRUE(e.Message().contains(f.Caption)) << e.Message().toStdString();
                    }
                    EXPECT_NE(a.result(), int(QDialog::Accepted));
                }
                Type(edit, good);
            }
        }
        return int(QDialog::Rejected);
    };
    page->ButtonAddress->click();
    EXPECT_EQ(edits, 8);
    EXPECT_GT(tried, 0);
    EXPECT_EQ(page->EditAddress->text(), shown);
    EXPECT_EQ(SavedLocation(form), before);
}

// A directory file is not ours: a name, an abbreviation or a postal code it gives that the part
// cannot hold is refused at the look-up that chose it, and nothing is written. (The region is the
// code's first two digits; the kinds come from the classifiers; the urban district is only ever
// the loaded one, read by the loader.)
TEST_F(AddressPlan03Test, EveryBadValueTheDirectoryGivesIsRefusedAtItsLookUp) {
    struct TSource {
        const char* Control; // the declared part
        const char* Table;
        const char* Code; // the entry that gives it
        const char* TKladrRow::*Column;
        QStringList Path; // codes chosen from the region down to the entry
    };
    const QStringList toStreet{"6900000000000", "", "6900000100000", "6900000100200", "69000001002000100"};
    const TSource sources[] = {
        {"ComboDistricts:Name", "districts", "6900800000000", &TKladrRow::Name, {"6900000000000", "6900800000000"}},
        {"ComboDistricts:Type", "districts", "6900800000000", &TKladrRow::Socr, {"6900000000000", "6900800000000"}},
        {"ComboCities:Name", "cities", "6900000100000", &TKladrRow::Name, {"6900000000000", "", "6900000100000"}},
        {"ComboCities:Type", "cities", "6900000100000", &TKladrRow::Socr, {"6900000000000", "", "6900000100000"}},
        {"ComboTowns:Name", "towns", "6900000100200", &TKladrRow::Name, toStreet.mid(0, 4)},
        {"ComboTowns:Type", "towns", "6900000100200", &TKladrRow::Socr, toStreet.mid(0, 4)},
        {"ComboStreets:Name", "streets", "69000001002000100", &TKladrRow::Name, toStreet},
        {"ComboStreets:Type", "streets", "69000001002000100", &TKladrRow::Socr, toStreet},
        {"ComboRegions:Postal_Code", "towns", "6900000100200", &TKladrRow::Index, toStreet.mid(0, 4)},
    };
    const QList<QComboBox* TFormAddress::*> combos = {&TFormAddress::ComboRegions, &TFormAddress::ComboDistricts,
                                                     &TFormAddress::ComboCities, &TFormAddress::ComboTowns,
                                                     &TFormAddress::ComboStreets};
    TFormMP form(nullptr);
    TFormNewParcel* page = OpenNewParcel(form);
    ASSERT_NE(page, nullptr);
    const QByteArray before = SavedLocation(form);
    for (const TSource& s : sources) {
        const TFieldDecl& f = AddressFields().Field(QString::fromLatin1(s.Control));
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(std::string(s.Control) + " \"" + bad.left(20).toStdString() + "\"");
            // The directory with the entry's column holding the bad text.
            const QByteArray badBytes = bad.toUtf8();
            QList<TKladrRow> rows(std::begin(KladrFixture), std::end(KladrFixture));
            for (TKladrRow& r : rows)
                if (QLatin1String(r.Table) == QLatin1String(s.Table) && QLatin1String(r.Code) == QLatin1String(s.Code))
                    r.*s.Column = badBytes.constData();
            ResetSharedKladr();
            QFile::remove(FKladr.FileName());
            MakeKladr(FKladr.FileName(), rows);
            bool refused = false;
            FUi.Dialogs = [&](QDialog& D) {
                auto& a = dynamic_cast<TFormAddress&>(D);
                for (int level = 0; level < s.Path.size(); ++level)
                    if (!s.Path[level].isEmpty())
                        PickCode(a.*combos[level], s.Path[level]);
                try {
                    a.ButtonOkClick();
                } catch (const EControlException& e) {
                    refused = true;
                    EXPECT_EQ(e.ControlName, f.Control.section(QLatin1Char(':'), 0, 0));
                    EXPECT_NE(e.Control.data(), nullptr);
                    EXPECT_TRUE(e.Message().contains(f.Caption)) << e.Message().toStdString();
                }
                return a.result();
            };
            page->ButtonAddress->click();
            EXPECT_TRUE(refused);
            EXPECT_EQ(SavedLocation(form), before);
        }
    }
    ResetSharedKladr();
}

TEST_F(AddressPlan03Test, EveryBadValueOfAPartInThePlanRefusesItByFilePlaceAndPart) {
    ASSERT_EQ(FPlan.count(FileLocation), 1);
    const QString place = QStringLiteral("NewParcel \":ЗУ1\", Location, Address");
    {
        // Every part with a good value opens.
        QByteArray good = FPlan;
        good.replace(FileLocation, ("<Location><Address>" + PartsXml() + "</Address></Location>").toUtf8());
        TFormMP form(nullptr);
        ASSERT_EQ(Open(form, good, FFile), QString());
        EXPECT_EQ(form.FFileName(), FFile);
    }
    for (const TFieldDecl& f : AddressFields().Fields)
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Member.toStdString() + " \"" + bad.left(20).toStdString() + "\"");
            QByteArray bytes = FPlan;
            bytes.replace(FileLocation, ("<Location><Address>" + PartsXml(f.Member, bad) + "</Address></Location>").toUtf8());
            TFormMP refused(nullptr);
            const QString message = Open(refused, bytes, FFile);
            EXPECT_TRUE(refused.FFileName().isEmpty()) << "opened";
            ExpectRefusedByPart(message, QDir::toNativeSeparators(FFile), place, f, bad);
        }
}

} // namespace AddressPlan03
