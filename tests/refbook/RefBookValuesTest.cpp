// Every value the reference book writes, through its window and dialogs against the GIS engine:
// what the column would not keep exactly is refused by name before anything is written; what it
// takes is read back as given after a commit and a reopen.

#include "RefBookWindowWorld.h"
#include "core/OptionsSettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "refbook/RefDialogs.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds an Owners table with one column per type and a reference table whose only layer has an
// entry for each column, then drives the transfer, the add dialog and the paste over them. Both
// tables must exist before the window opens, because it loads the book from its file. A test first
// sets the callback that answers for the user, InputQuery for a transfer or Dialog for a dialog,
// and then calls the click handler that uses it. Results are read from tables that were closed and
// reopened, or from records loaded again, so text still sitting in a widget cannot pass for a
// written value.
class RefBookValues : public RefBookWorld::TWindowWorld {
protected:
    void SetUp() override {
        TWindowWorld::SetUp();
        // A failed ASSERT leaves only the base SetUp, so without this check the tables would be
        // created in a folder that is not there.
        if (HasFatalFailure())
            return;
        // Area decides the Decimal limits tested below: the width of 8 counts the point and the
        // sign. 12345.67 fills it with five digits before the point; a minus takes one of those
        // places, so -1234.5 fits and -12345 does not.
        s.Do(QStringLiteral("Create Table \"Owners\" (Owner Char(40), Code Integer, Small Smallint, Area "
                            "Decimal(8,2), Ratio Float, Made Date, Ok Logical) File %1")
                 .arg(MBString(dir.filePath(QStringLiteral("Owners.tab")))));
        s.Do(QStringLiteral("Create Map For \"Owners\" CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
        // The single row that the transfers write to and Stored fetches; columns other than Owner
        // start without a value.
        s.Do(QStringLiteral("Insert Into Owners (Owner) Values (\"before\")"));
        s.Do(QStringLiteral("Commit Table Owners"));
        TRefBook b;
        b.CreateReferenceTable(dir.filePath(QStringLiteral("ref.tab")));
        // Owner 0 makes this a layer at the root. Its FIdRec is read only after Insert, when the
        // entries need it as their owner.
        TRefObject layer(b, 0, 0, 0, QStringLiteral("Owners"), {}, {}, 0);
        layer.Insert();
        // One entry per column, its value asked at the transfer; the entry's type as the dialog
        // offers it, the column's own in the table.
        for (const char* c : {"Owner", "Code", "Small", "Area", "Ratio", "Made", "Ok"}) {
            // Owner gets Char(x), which states no width, so the 40 in its refusal can come only
            // from the column of the open table, not from the entry.
            TRefObject o(b, 0, 0, layer.FIdRec, QString::fromLatin1(c), {},
                         QString::fromLatin1(c) == QLatin1String("Owner") ? QStringLiteral("Char(x)")
                                                                          : ColumnTypeClause(QStringLiteral("Owners"), QString::fromLatin1(c)),
                         0);
            o.Insert();
        }
        // The local book is done with ref before the window opens its own book over the same file.
        b.Close();
        OpenWindow();
    }
    // Searches only the direct children of the first layer, which is where SetUp puts the entries.
    // The result is null for a name without an entry, so callers pass the names listed in SetUp.
    TRefNode* Entry(const QString& Column) {
        QTreeWidgetItem* layer = w->tvMain->topLevelItem(0);
        for (int i = 0; i < layer->childCount(); ++i)
            if (static_cast<TRefNode*>(layer->child(i))->Object.FName == Column)
                return static_cast<TRefNode*>(layer->child(i));
        return nullptr;
    }
    // The column of the last object as the file holds it: committed, closed and opened again.
    QString Stored(const QString& Column) {
        // The commit has to come before the close, or the reopened file would lack the edits.
        // Fetch is needed because a column expression reads the current row, and reopening the
        // table does not keep the earlier position.
        s.Do(QStringLiteral("Commit Table Owners"));
        s.Do(QStringLiteral("Close Table Owners"));
        s.Do(QStringLiteral("Open Table %1").arg(MBString(dir.filePath(QStringLiteral("Owners.tab")))));
        s.Do(QStringLiteral("Fetch Last From Owners"));
        return s.Eval(QStringLiteral("Owners.") + Column);
    }

};

} // namespace

// A transfer: the value typed for an entry goes to the column of the last object of its layer.
TEST_F(RefBookValues, ATransferWritesWhatTheColumnKeepsOrNothing) {
    const QString sixty = QString(60, QChar(0x0418)); // "И" sixty times
    const struct {
        const char* Name;
        const char* Column;
        QString Typed;
        QString Stored; // as read back; empty with Refused set
        // Null means the value must be accepted. Otherwise only the ending is compared, so the
        // column type that the message gives in parentheses is not checked here.
        const char* Refused = nullptr; // the end of the refusal
    } cases[] = {
        {"a text as wide as its column", "Owner", QString(40, QChar(0x0418)), QString(40, QChar(0x0418))},
        {"a text too long for its column", "Owner", sixty, {},
         "в нем 60 символов, а колонка вмещает 40."},
        {"an empty text", "Owner", QString(), QString()},
        {"a control character", "Owner", QStringLiteral("ООО\tРомашка"), {}, "в нем управляющий символ (код 9)."},
        {"another encoding", "Owner", QStringLiteral("株式会社"), {},
         "символа \"株\" нет в кодировке таблицы (Windows-1251)."},
        {"quotes", "Owner", QStringLiteral("ООО \"Р\""), QStringLiteral("ООО \"Р\"")},
        {"the largest Integer", "Code", QStringLiteral("2147483647"), QStringLiteral("2147483647")},
        {"an Integer out of range", "Code", QStringLiteral("2147483648"), {}, "число вне границ типа Integer."},
        {"an Integer blank", "Code", QStringLiteral("  "), {}, "это не целое число."},
        {"an Integer not a number", "Code", QStringLiteral("abc"), {}, "это не целое число."},
        {"an Integer with a fraction", "Code", QStringLiteral("1.5"), {}, "это не целое число."},
        {"a Smallint out of range", "Small", QStringLiteral("40000"), {}, "число вне границ типа Smallint."},
        {"a Decimal as wide as its column", "Area", QStringLiteral("12345,67"), QStringLiteral("12345.67")},
        {"a Decimal too wide", "Area", QStringLiteral("123456"), {}, "в нем больше цифр до запятой, чем 5."},
        {"a negative Decimal as wide as its column", "Area", QStringLiteral("-1234.5"), QStringLiteral("-1234.5")},
        {"a negative Decimal too wide", "Area", QStringLiteral("-12345"), {}, "в нем больше цифр до запятой, чем 4."},
        {"a Decimal with too many decimals", "Area", QStringLiteral("1.234"), {},
         "в нем больше знаков после запятой, чем 2."},
        {"a Float", "Ratio", QStringLiteral("2,5"), QStringLiteral("2.5")},
        {"a Float infinite", "Ratio", QStringLiteral("1e400"), {}, "число вне границ типа Float."},
        {"a Float that underflows", "Ratio", QStringLiteral("1e-400"), {}, "число вне границ типа Float."},
        {"a date", "Made", QStringLiteral("31.12.2020"), QStringLiteral("20201231")},
        {"a date that does not exist", "Made", QStringLiteral("30.02.2020"), {}, "такой даты нет."},
        {"a date not a date", "Made", QStringLiteral("abc"), {}, "это не дата."},
        {"a logical value", "Ok", QStringLiteral("Да"), QStringLiteral("T")},
        {"a logical value not one", "Ok", QStringLiteral("maybe"), {}, "это не логическое значение."},
    };
    // The cases share one row, and an accepted value stays for the later ones: after 2147483647 is
    // written to Code, the refused 2147483648 must leave 2147483647 there, not an empty column.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString column = QString::fromLatin1(c.Column);
        const QString before = Stored(column);
        // The lambda refers to this iteration's case, so it is replaced on each pass before
        // TransferClick calls it. Returning true stands for the user pressing OK, even when the
        // text is empty.
        w->InputQuery = [&](const QString&, const QString&, QString& Value) {
            Value = c.Typed;
            return true;
        };
        w->tvMain->setCurrentItem(Entry(column));
        try {
            w->TransferClick();
            EXPECT_FALSE(c.Refused) << "written";
            // The expected text is the engine's form, not the typed one: 12345,67 comes back with
            // a point and 31.12.2020 as 20201231.
            EXPECT_EQ(Stored(column), c.Stored);
        } catch (const ERefBookError& e) {
            // An unexpected refusal ends the whole test here and prints its message; going on
            // would compare with a null ending.
            ASSERT_TRUE(c.Refused) << e.Message().toStdString();
            // The two-argument arg fills both places in one pass, so a percent sign in the typed
            // text could not be taken for a place marker.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Значение \"%1\" не записано в колонку %2 таблицы Owners (")
                                                   .arg(c.Typed, column)))
                << e.Message().toStdString();
            EXPECT_TRUE(e.Message().endsWith(QString::fromUtf8(c.Refused))) << e.Message().toStdString();
            // Compared after another commit and reopen, so a value written before the exception
            // would show up here.
            EXPECT_EQ(Stored(column), before);
        }
    }
}

// The entry dialog and a paste write NAME Char(254), VALUE Char(254) and TYPE Char(50) of the
// reference table: a text it would cut is refused naming the column and its width, and no record
// is left half written.
TEST_F(RefBookValues, TheReferenceTableKeepsEveryTextWholeOrNone) {
    const struct {
        const char* Name;
        QString EntryName, Value, Type;
        // Unlike the transfer cases, these endings include the column, the table and the declared
        // type, so a refusal blaming the wrong column fails.
        const char* Refused = nullptr;
    } cases[] = {
        {"texts as wide as their columns", QString(254, QChar(0x0418)), QString(254, QLatin1Char('v')),
         QString(50, QLatin1Char('t'))},
        {"a value too long", QStringLiteral("Owner"), QString(255, QLatin1Char('v')), QStringLiteral("Char(40)"),
         "колонку VALUE таблицы ref (Char(254)): в нем 255 символов, а колонка вмещает 254."},
        {"a type too long", QStringLiteral("Owner"), QStringLiteral("v"), QString(51, QLatin1Char('t')),
         "колонку TYPE таблицы ref (Char(50)): в нем 51 символов, а колонка вмещает 50."},
        {"a control character in the value", QStringLiteral("Owner"), QStringLiteral("a\nb"), QStringLiteral("Char(40)"),
         "колонку VALUE таблицы ref (Char(254)): в нем управляющий символ (код 10)."},
        {"another encoding in the name", QStringLiteral("Владелец株"), QStringLiteral("v"), QStringLiteral("Char(40)"),
         "колонку NAME таблицы ref (Char(254)): символа \"株\" нет в кодировке таблицы (Windows-1251)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // An accepted case closes and reopens ref beneath the window, so the book is loaded again
        // before its records are counted.
        w->miRefreshClick();
        const int before = w->Book.CDSMain.size();
        // Through "Добавить на подуровень..." under the layer.
        w->tvMain->setCurrentItem(w->tvMain->topLevelItem(0));
        // Messages pile up over the cases, so a new one is recognised by the growth of the list.
        const qsizetype shown = ui.Messages.size();
        bool written = false;
        Dialog = [&](QDialog& D) {
            auto& d = static_cast<TrfmAddObject&>(D);
            d.Prepare();
            d.cbName->setEditText(c.EntryName);
            d.edValue->setText(c.Value);
            // Set after the name, because choosing a name that is a column of the layer fills in
            // the type by itself and would overwrite this text.
            d.cbType->setEditText(c.Type);
            // The dialog reports a refusal by a message and a false result, not by an exception,
            // so the result must be kept for the checks after the dialog closes.
            written = d.ButtonOKClick();
            return written ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        w->AddSubClick();
        w->miRefreshClick();
        if (c.Refused) {
            EXPECT_FALSE(written);
            ASSERT_EQ(ui.Messages.size(), shown + 1);
            EXPECT_TRUE(ui.Messages.last().Text.endsWith(QString::fromUtf8(c.Refused))) << ui.Messages.last().Text.toStdString();
            EXPECT_EQ(w->Book.CDSMain.size(), before);
        } else {
            ASSERT_TRUE(written);
            ASSERT_EQ(w->Book.CDSMain.size(), before + 1);
            // Read back from the file, reopened.
            s.Do(QStringLiteral("Commit Table ref"));
            s.Do(QStringLiteral("Close Table ref"));
            s.Do(QStringLiteral("Open Table %1").arg(MBString(dir.filePath(QStringLiteral("ref.tab")))));
            // A separate book given just the table name reads the records anew, independent of
            // what the window holds in memory.
            TRefBook b;
            b.FTableName = QStringLiteral("ref");
            b.LoadRecords();
            const TRefRecord& r = b.CDSMain.last();
            EXPECT_EQ(r.Name, c.EntryName);
            EXPECT_EQ(r.Value, c.Value);
            EXPECT_EQ(r.Type, c.Type);
        }
    }
    // A paste of a record the table would cut writes none of the records copied.
    w->miRefreshClick();
    const int before = w->Book.CDSMain.size();
    // The first record would fit by itself; the second, placed under 900, carries 300 characters
    // for a column of 254. Writing record by record would therefore leave the first one behind.
    QVector<TRefRecord> copied{{0, 900, 1, QStringLiteral("Owner"), QStringLiteral("ok"), QStringLiteral("Char(40)"), 1},
                               {0, 901, 900, QStringLiteral("Code"), QString(300, QLatin1Char('9')), QStringLiteral("Integer"), 2}};
    auto* data = new QMimeData;
    data->setData(RefClipboardFormat, SerializeRecords(copied));
    // The clipboard takes ownership of data, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    w->tvMain->setCurrentItem(w->tvMain->topLevelItem(0));
    EXPECT_THROW(w->PasteClick(true), ERefBookError);
    // Without this reload the count could come from the window's memory and miss a record that did
    // reach the table.
    w->miRefreshClick();
    EXPECT_EQ(w->Book.CDSMain.size(), before);
}
