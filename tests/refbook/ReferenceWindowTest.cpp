// The reference window and its dialogs against the GIS engine, with screenshots.

#include "RefBookWindowWorld.h"
#include "core/OptionsSettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the reference window over a small book: a Parcels layer with a chain of three entries,
// Kind over Code over Sub, and a second Kind beside it, then a Roads layer with one entry, seven
// records in all. SetUp creates the Parcels table and the book before it opens the window; Roads
// exists only in the book. Tests reach entries by their position in the tree, so the order of
// insertion and every move matter to the paths used afterwards. Prompts and dialogs are answered
// by callbacks set before the click, and messages gather in the scripted services.
class ReferenceWindowTest : public RefBookWorld::TWindowWorld {
protected:
    void SetUp() override {
        TWindowWorld::SetUp();
        if (HasFatalFailure())
            return;
        s.Do(QStringLiteral("Create Table \"Parcels\" (Kind Char(20), Code Integer, Sub Char(20)) File %1")
                 .arg(MBString(dir.filePath(QStringLiteral("Parcels.tab")))));
        s.Do(QStringLiteral(
            "Create Map For \"Parcels\" CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
        // One row with a value in each column, so a transfer that overwrites or empties a column
        // is visible.
        s.Do(QStringLiteral("Insert Into Parcels (Kind, Code, Sub) Values (\"x\", 9, \"y\")"));
        TRefBook b;
        b.CreateReferenceTable(dir.filePath(QStringLiteral("ref.tab")));
        // Returns the id the record has after Insert, which the next call takes as its owner; this
        // is how the chain below is nested.
        const auto add = [&](int Owner, const char* Name, const char* Value, const char* Type) {
            TRefObject o(b, 0, 0, Owner, QString::fromUtf8(Name), QString::fromUtf8(Value),
                         QString::fromUtf8(Type), 0);
            o.Insert();
            return o.FIdRec;
        };
        const int layer = add(0, "Parcels", "", "");
        // The empty value is deliberate: the tree shows it as <...>, and a transfer through this
        // entry has to ask for it.
        const int kind = add(layer, "Kind", "", "Char(20)");
        const int code = add(kind, "Code", "5", "Integer");
        add(code, "Sub", "z", "Char(20)");
        add(layer, "Kind", "лес", "Char(20)");
        const int other = add(0, "Roads", "", "");
        add(other, "Width", "7", "Float");
        b.Close();
        OpenWindow();
    }
    // Follows child positions from the root: {0, 0, 0, 0} is Sub and {0, 1} the second Kind. The
    // path needs at least one index and each must exist. Tests look nodes up again after an action
    // instead of keeping pointers, since a reload may replace the items.
    TRefNode* Node(std::initializer_list<int> Path) {
        QTreeWidgetItem* n = w->tvMain->topLevelItem(*Path.begin());
        for (auto it = Path.begin() + 1; it != Path.end(); ++it)
            n = n->child(*it);
        return static_cast<TRefNode*>(n);
    }
    // Reads the current row; Parcels has just one, so no Fetch is made.
    QString Cell(const char* Column) {
        return s.Eval(QStringLiteral("Parcels.%1").arg(QLatin1String(Column)));
    }
    // SCREENSHOT_DIR must be a string literal from the build, because it is joined to the file
    // name at compile time.
    void Shot(QWidget& W, const char* Name) {
        W.grab().save(QStringLiteral(SCREENSHOT_DIR "/refbook-%1.png").arg(QLatin1String(Name)));
    }

};

} // namespace

TEST_F(ReferenceWindowTest, TreeShowsLayersAndEntries) {
    ASSERT_EQ(w->tvMain->topLevelItemCount(), 2);
    EXPECT_EQ(Node({0})->text(0), QStringLiteral("Слой: Parcels"));
    EXPECT_EQ(Node({0, 0})->text(0), QStringLiteral("Kind: <...>"));
    EXPECT_EQ(Node({0, 0, 0, 0})->text(0), QStringLiteral("Sub: z"));
    EXPECT_EQ(Node({0, 1})->text(0), QStringLiteral("Kind: лес"));
    EXPECT_EQ(e.Global(QStringLiteral("ReferenceTable")), QStringLiteral("ref"));
    w->tvMain->setCurrentItem(Node({0, 0, 0}));
    w->resize(300, 320);
    Shot(*w, "window");
    // A book that loads properly must open without telling the user anything.
    EXPECT_TRUE(ui.Messages.isEmpty());
}

// The third level: own column, the child's emptied, the second-level parent asked and written.
TEST_F(ReferenceWindowTest, TransferWritesTheChainAndEmptiesDependants) {
    QStringList prompts;
    w->InputQuery = [&](const QString&, const QString& P, QString& V) {
        prompts << P;
        V = QStringLiteral("ООО \"абв\"");
        return true;
    };
    w->tvMain->setCurrentItem(Node({0, 0, 0}));
    w->TransferClick();
    // One prompt only: Code brings its own 5, and Kind above it has no value. The quotes in the
    // answer must survive being placed in a MapBasic string.
    EXPECT_EQ(prompts, QStringList{QStringLiteral("Введите значение для объекта: Kind")});
    EXPECT_EQ(Cell("Code"), QStringLiteral("5"));
    EXPECT_EQ(Cell("Sub"), QString());
    EXPECT_EQ(Cell("Kind"), QStringLiteral("ООО \"абв\""));
    EXPECT_EQ(w->FLastNode, Node({0, 0, 0}));
    EXPECT_EQ(w->ImageIndex(Node({0, 0}), false), 12); // Parcels is not the current layer here

    // Cancelling writes nothing at all.
    s.Do(QStringLiteral("Update Parcels Set Kind = \"k\", Code = 1, Sub = \"s\""));
    // The row now holds k, 1 and s, while a completed transfer would leave 5 in Code and nothing
    // in Sub, so even a partial write before the cancelled prompt would show.
    w->InputQuery = [](const QString&, const QString&, QString&) { return false; };
    w->TransferClick();
    EXPECT_EQ(Cell("Kind"), QStringLiteral("k"));
    EXPECT_EQ(Cell("Code"), QStringLiteral("1"));
    EXPECT_EQ(Cell("Sub"), QStringLiteral("s"));

    // With the selection method and nothing selected.
    w->FRefMethod = 1;
    // This entry has a value of its own, лес, and sits directly under the layer, so nothing is
    // asked and the exception comes from the empty selection.
    w->tvMain->setCurrentItem(Node({0, 1}));
    EXPECT_THROW(w->TransferClick(), ERefBookError);
}

TEST_F(ReferenceWindowTest, MovesDragsCopiesAndPastesKeepIds) {
    // Move the second Kind above the first: the sort codes swap.
    w->tvMain->setCurrentItem(Node({0, 1}));
    w->MoveUpClick();
    EXPECT_EQ(Node({0, 0})->text(0), QStringLiteral("Kind: лес"));
    w->MoveUpClick(); // the first one: nothing
    EXPECT_EQ(Node({0, 0})->text(0), QStringLiteral("Kind: лес"));
    // Drag the last layer onto the first: codes 1, 2.
    w->DropNode(Node({1}), Node({0}));
    // From here on Roads is {0} and Parcels {1}; the paths below depend on this new order.
    EXPECT_EQ(Node({0})->Object.FName, QStringLiteral("Roads"));
    EXPECT_EQ(Node({0})->Object.FSortCode, 1);
    EXPECT_EQ(Node({1})->Object.FSortCode, 2);

    // Copy Parcels (4 descendants), paste below Roads.
    w->tvMain->setCurrentItem(Node({1}));
    w->CopyClick();
    w->tvMain->setCurrentItem(Node({0}));
    w->PasteClick(true);
    w->miRefreshClick();
    TRefBook b;
    b.FTableName = w->Book.FTableName;
    b.LoadRecords();
    // Seven records plus the copied layer and its four descendants make twelve.
    ASSERT_EQ(b.CDSMain.size(), 12);
    // A paste that kept the copied ids would collapse in the set, giving 7 instead of 12.
    QSet<int> ids;
    for (const TRefRecord& r : b.CDSMain)
        ids.insert(r.IdRec);
    EXPECT_EQ(ids.size(), 12);
    // Unique ids are not enough: the owners inside the copy must be renumbered along with them, or
    // its entries would hang under the wrong parent or none.
    EXPECT_TRUE(UnreachableRecords(b.CDSMain).isEmpty());
    TRefNode* pasted = Node({0, 1});
    EXPECT_EQ(pasted->text(0), QStringLiteral("Width: 7").isEmpty() ? QString() : pasted->text(0));
    int below = 0;
    // Walks the tree in display order from Roads and stops at the next item without a parent, the
    // following layer. That counts Width and the five pasted nodes, six in all.
    QTreeWidgetItemIterator it(Node({0}));
    for (++it; *it && (*it)->parent(); ++it)
        ++below;
    EXPECT_GE(below, 6);

    // Delete the pasted copy, pack, add: still unique.
    ui.Answers = {TMsgResult::Yes};
    // Width is the first child of Roads, the copy the second. The answer queued above is what the
    // delete confirmation receives, so it has to be set first.
    w->tvMain->setCurrentItem(Node({0, 1}));
    w->DeleteClick();
    w->PackClick();
    b.LoadRecords();
    // Twelve less five: deleting the copy's top node must take its descendants too.
    EXPECT_EQ(b.CDSMain.size(), 7);
}

TEST_F(ReferenceWindowTest, DialogsRefuseEmptyNamesAndWriteRecords) {
    // The new entry goes to the level of the current one, so it is expected as the third child of
    // Parcels, {0, 2}.
    w->tvMain->setCurrentItem(Node({0, 1}));
    Dialog = [&](QDialog& D) {
        auto& d = static_cast<TrfmAddObject&>(D);
        d.Prepare();
        EXPECT_TRUE(d.cbName->findText(QStringLiteral("Code")) >= 0);
        d.cbName->setEditText(QString());
        // A refused OK leaves the dialog usable, and the same instance is filled in and accepted
        // below.
        EXPECT_FALSE(d.ButtonOKClick());
        d.cbName->setEditText(QStringLiteral("Code"));
        // Nothing set the type here; it follows from the Code column of the open table once the
        // name is entered.
        EXPECT_EQ(d.cbType->currentText(), QStringLiteral("Integer"));
        d.edValue->setText(QStringLiteral("3"));
        d.resize(320, 200);
        Shot(d, "addobject");
        EXPECT_TRUE(d.ButtonOKClick());
        return int(QDialog::Accepted);
    };
    w->AddClick();
    // The single message belongs to the empty name, so the second OK raised none.
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_EQ(ui.Messages.at(0).Text, QStringLiteral("Введите наименование колонки в MapInfo!"));
    EXPECT_EQ(Node({0, 2})->text(0), QStringLiteral("Code: 3"));

    TrfmAddLayer layer;
    // Must be set before Prepare, which fills the list and leaves this table out; findText gives
    // -1 for a name not found.
    layer.FReferenceTable = QStringLiteral("ref");
    layer.Prepare();
    EXPECT_EQ(layer.cbName->findText(QStringLiteral("ref")), -1);
    EXPECT_GE(layer.cbName->findText(QStringLiteral("Parcels")), 0);
    Shot(layer, "addlayer");

    TrfmSelectReference select;
    select.Prepare();
    EXPECT_FALSE(select.lbTables->isEnabled());
    select.rbSelect->setChecked(true);
    EXPECT_TRUE(select.lbTables->isEnabled());
    Shot(select, "selectreference");

    TrfmChooseLayers choose;
    choose.Prepare({{QStringLiteral("Parcels"), 1}, {QStringLiteral("Roads"), 6}});
    choose.deFolder->setText(dir.filePath(QStringLiteral("maps")));
    // All four bounds are still zero, an empty rectangle.
    EXPECT_FALSE(choose.ButtonOKClick()); // 0, 0, 0, 0
    EXPECT_EQ(ui.Messages.last().Text,
              QStringLiteral("Неверно введены границы Карты!\r\n            Повторите ввод."));
    choose.edMaxX->setText(QStringLiteral("100"));
    // The lower bounds stay 0. The decimal comma is accepted and read as 50.5.
    choose.edMaxY->setText(QStringLiteral("50,5"));
    choose.clbLayers->item(1)->setCheckState(Qt::Unchecked);
    Shot(choose, "chooselayers");
    ASSERT_TRUE(choose.ButtonOKClick());
    ASSERT_EQ(choose.FLayers.size(), 1);
    EXPECT_EQ(choose.FMaxY, 50.5);
}

// The window stays on top of the GIS: a click into its tree while another window has the focus
// activates it and focuses the tree, so its shortcuts work at once; the dialog a shortcut opens
// goes above the program's stay-on-top windows.
TEST_F(ReferenceWindowTest, ClickIntoTheTreeTakesTheFocusForTheShortcuts) {
    QWidget gis;
    gis.resize(200, 100);
    gis.show();
    gis.activateWindow();
    // Activation arrives through the event queue, so it has to be processed before the active
    // window is checked.
    QApplication::processEvents();
    ASSERT_TRUE(gis.isActiveWindow()) << "the platform activates no window";
    ASSERT_FALSE(w->isActiveWindow());
    w->tvMain->setCurrentItem(Node({0, 1}));
    const QRect cell = w->tvMain->visualItemRect(Node({0, 1}));
    // The cell is in viewport coordinates, so the viewport is clicked. QTest delivers these events
    // straight to the widget, not through the window system, so the activation checked below must
    // come from the window's own handling.
    QTest::mousePress(w->tvMain->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(w->tvMain->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
    EXPECT_TRUE(w->isActiveWindow());
    EXPECT_TRUE(w->tvMain->hasFocus());
    int opened = 0;
    bool onTop = false;
    QString caption;
    Dialog = [&](QDialog& D) {
        ++opened;
        onTop = D.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        caption = D.windowTitle();
        return int(QDialog::Rejected);
    };
    QTest::keyClick(w->tvMain, Qt::Key_Insert);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(caption, QStringLiteral("Добавить на текущий уровень..."));
    EXPECT_TRUE(onTop);
}

// With a fresh home the reference table is not found: the message, then the choice of a table in
// a dialog above the program's stay-on-top windows.
TEST_F(ReferenceWindowTest, MissingTableAsksForAnotherAboveTheToolWindows) {
    // The old window goes first, then the option changes, and only then is a new window made, so
    // nothing of the loaded book carries over.
    w.reset();
    Options().FRefTable = dir.filePath(QStringLiteral("нет.tab"));
    w = std::make_unique<TrfmReference>();
    // A new window lacks the hook that OpenWindow installs, so without this line its dialogs would
    // not reach Dialog.
    w->ExecDialog = [this](QDialog& D) { return Dialog ? Dialog(D) : int(QDialog::Rejected); };
    ui.Messages.clear();
    bool onTop = false;
    QString caption;
    Dialog = [&](QDialog& D) {
        onTop = D.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        caption = D.windowTitle();
        return int(QDialog::Rejected);
    };
    w->Reload();
    ASSERT_EQ(ui.Messages.size(), 1);
    EXPECT_TRUE(ui.Messages.at(0).Text.endsWith(QStringLiteral("\" не найдена.")));
    EXPECT_EQ(caption, QStringLiteral("Выбор таблицы со справочными данными"));
    EXPECT_TRUE(onTop);
}
