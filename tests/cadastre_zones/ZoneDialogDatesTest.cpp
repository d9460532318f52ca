// The zones window's party and document dialogs, opened by its own menu and buttons: each date
// keeps a wrong or too early text through what the toolkit does to it, OK names it at that field
// and adds nothing, and a day picked in the calendar mends it.

#include "ZonesOpenTest.h"
#include "tests/common/DateEditDriving.h"

#include "cadastre/PartyDialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace ZoneDialogDates {

using DateEditDriving::Retype;
using DateEditDriving::Leave;
using DateEditDriving::Pick;
using DateEditDriving::Shown;

// The control OK names, null when it accepts.
QPointer<QWidget> Ok(TFormRecord& Dialog) {
    try {
        Dialog.ButtonOKClick();
    } catch (const EControlException& e) {
        return e.Control;
    }
    return nullptr;
}

class ZoneDialogDatesTest : public TZonesOpenTest {
protected:
    struct TOpener {
        const char* What;
        std::function<void(TFormMainZones&)> Open;
        std::function<QVariant(TFormMainZones&)> Held; // what a dialog's OK would change
    };
    // The page shown from the tree, as the user reaches its buttons.
    static TFormDocumentZones* Declarants(TFormMainZones& W) {
        W.TreeViewStruct->setCurrentItem(W.FDocumentNode);
        return W.DocumentForm();
    }
    static TFormZone* ZoneShown(TFormMainZones& W) {
        TFormZone* zone = W.ZoneForms()[0];
        W.TreeViewStruct->setCurrentItem(zone->FTreeNode);
        return zone;
    }
    // Every party and document dialog of the window with a date, opened as the user does: the
    // file's declarants (one declarant at most, so the menu adds none) to edit, a document to add.
    static std::vector<TOpener> Openers() {
        const auto edit = [](int Row) {
            return [Row](TFormMainZones& W) {
                Declarants(W)->GridDeclarant->setCurrentCell(Row, 0);
                Declarants(W)->ButtonEditDeclarant->click();
            };
        };
        const auto row = [](int Row) {
            return [Row](TFormMainZones& W) { return W.Doc().Document.Declarants.Value(Row, QStringLiteral("XML")); };
        };
        return {
            {"authority", edit(0), row(0)},
            {"agent", edit(1), row(1)},
            {"document", [](TFormMainZones& W) { ZoneShown(W)->ButtonDocAdd->click(); },
             [](TFormMainZones& W) { return QVariant(W.ZoneForms()[0]->Zone().Documents.Count()); }},
        };
    }
    // Runs Steps on each date of each dialog in turn, the dialog opened anew for each; the dialog
    // and date each step saw. Refused steps leave what the dialog edits as it was.
    QStringList EachDate(const std::function<void(TFormRecord&, QDateEdit*)>& Steps, bool Refused) {
        TFormMainZones form;
        EXPECT_EQ(Open(form, FGood), QString());
        form.resize(1100, 700);
        form.show();
        QApplication::processEvents();
        QStringList seen;
        for (const TOpener& o : Openers()) {
            QStringList dates;
            bool opened = false;
            FUi.Dialogs = [&](QDialog& D) {
                opened = true;
                for (QDateEdit* d : D.findChildren<QDateEdit*>())
                    dates << d->objectName();
                return int(QDialog::Rejected);
            };
            o.Open(form);
            EXPECT_TRUE(opened) << o.What;
            for (const QString& name : dates) {
                SCOPED_TRACE(std::string(o.What) + " " + name.toStdString());
                seen << QString::fromLatin1(o.What) + QLatin1Char(' ') + name;
                const QVariant before = o.Held(form);
                bool ran = false;
                FUi.Dialogs = [&](QDialog& D) {
                    ran = true;
                    auto& dialog = dynamic_cast<TFormRecord&>(D);
                    dialog.show();
                    Steps(dialog, D.findChild<QDateEdit*>(name));
                    dialog.hide();
                    return dialog.result();
                };
                o.Open(form);
                EXPECT_TRUE(ran);
                if (Refused) {
                    EXPECT_EQ(o.Held(form), before);
                }
            }
        }
        FUi.Dialogs = nullptr;
        return seen;
    }
};

const QStringList Dated = {"authority EditRegDate", "agent EditBirthday", "document EditDate", "document EditDateReg",
                           "document EditDateBeg", "document EditDateEnd"};

TEST_F(ZoneDialogDatesTest, EveryDateKeepsAWrongTextAndOKNamesIt) {
    const QStringList seen = EachDate([](TFormRecord& D, QDateEdit* date) {
        ASSERT_NE(date, nullptr);
        QLineEdit* line = date->findChild<QLineEdit*>();
        ASSERT_NO_FATAL_FAILURE(DateEditDriving::TypeAWrongDateThroughTheToolkit(D, date));
        for (int ok = 1; ok <= 2; ++ok) {
            try {
                D.ButtonOKClick();
                ADD_FAILURE() << "accepted";
            } catch (const EControlException& e) {
                EXPECT_EQ(e.Control.data(), date);
                EXPECT_EQ(e.Message(), QStringLiteral("'31.02.2014' - неверная дата"));
            }
            EXPECT_NE(D.result(), int(QDialog::Accepted));
            EXPECT_EQ(line->text(), QStringLiteral("31.02.2014"));
        }
    }, true);
    EXPECT_EQ(seen, Dated);
}

TEST_F(ZoneDialogDatesTest, EveryDateRefusesAnEarlyDateUntilMended) {
    const QStringList seen = EachDate([](TFormRecord& D, QDateEdit* date) {
        ASSERT_NE(date, nullptr);
        Retype(date, QStringLiteral("12.03.2025"));
        Leave(date);
        Retype(date, QStringLiteral("01.01.1014"));
        Leave(date);
        EXPECT_EQ(Ok(D).data(), date);
        EXPECT_EQ(Shown(date), QStringLiteral("01.01.1014"));
        Pick(date, QDate(2025, 3, 12));
        EXPECT_EQ(Shown(date), QStringLiteral("12.03.2025"));
        // Mended, OK names no date (an edited party then takes it).
        EXPECT_NE(Ok(D).data(), date);
    }, false);
    EXPECT_EQ(seen, Dated);
}

} // namespace ZoneDialogDates
