// The query library window against the GIS engine: listing, adding, editing, deleting, moving
// and running queries, with the dialogs answered by the test and the message boxes scripted.

#include "QueryLibraryWindowWorld.h"
#include "editor/EEditor.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/ReportsServices.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisWindows.h"
#include "platform/registry/Registry.h"
#include "querylib/QueryLibrary.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Drives the query library window through its actions and checks what the user gets: the list, the
// status bar, the message boxes, the engine's selection and the library file. Showing the window
// loads the file, so a test that needs a given library writes it before that. Answer plays the
// user in the next dialog and must be set before the action is triggered; a null Answer cancels.
// Ui.Answers does the same for message boxes, and Ui.Messages and Shown record what appeared. To
// see what was stored, tests open a second TQueryLibraryFile on the same file.
TEST_F(QueryLibraryWindow, FirstShowingCreatesTheEmptyLibraryAndTheFirstQueryGetsIDOne) {
    // The window exists already but has not been shown: making it must neither create the file nor
    // allow adding.
    EXPECT_FALSE(QFile::exists(LibraryFile()));
    EXPECT_FALSE(Window->ActionAdd->isEnabled());
    Window->show();
    ASSERT_TRUE(QFile::exists(LibraryFile()));
    EXPECT_EQ(Window->lbMain->count(), 0);
    EXPECT_TRUE(Window->ActionAdd->isEnabled());
    // Adding needs only an open library, running needs a current query, and the list is still
    // empty.
    EXPECT_FALSE(Window->ActionExecute->isEnabled());

    Add(QStringLiteral("Крупные"), QStringLiteral("Select * From Parcels Where N > 3"), true);
    EXPECT_EQ(Shown, QStringList({"AddQueryDlg"}));
    EXPECT_EQ(Window->QueryDialog().windowTitle(), QStringLiteral("Добавление запроса"));
    ASSERT_EQ(Listed(), QStringList({"Крупные"}));
    // The new query becomes the current one, so an action triggered right after an Add works on
    // it. Other tests rely on this.
    EXPECT_EQ(Window->lbMain->currentRow(), 0);
    EXPECT_EQ(Window->lbMain->ItemID(0), 1);

    // Written at once: another reader of the file sees the query.
    TQueryLibraryFile Other(LibraryFile());
    Other.Open();
    ASSERT_EQ(Other.Count(), 1);
    // The CR LF at the end was not typed: the dialog's editor ends the last line too, so stored
    // texts carry it.
    EXPECT_EQ(Other.Query(0).Text, QStringLiteral("Select * From Parcels Where N > 3\r\n"));
    EXPECT_TRUE(Other.Query(0).Browse);
}

TEST_F(QueryLibraryWindow, TheQueryDialogRefusesAMissingNameOrText) {
    Window->show();
    // Blanks count as nothing: a name of two spaces and a text of line breaks and spaces are
    // refused just like empty ones.
    struct TCase {
        QString Name, Text, Message;
    } Cases[] = {
        {QString(), QStringLiteral("Select * From Parcels"),
         QStringLiteral("Необходимо указать наименование запроса!")},
        {QStringLiteral("  "), QStringLiteral("Select * From Parcels"),
         QStringLiteral("Необходимо указать наименование запроса!")},
        {QStringLiteral("a"), QString(), QStringLiteral("Необходимо указать текст запроса!")},
        {QStringLiteral("a"), QStringLiteral("\r\n  \r\n"),
         QStringLiteral("Необходимо указать текст запроса!")},
    };
    for (const TCase& C : Cases) {
        Ui.Messages.clear();
        Answer = Fill(C.Name, C.Text, false);
        Window->ActionAdd->trigger();
        ASSERT_EQ(Ui.Messages.size(), 1);
        EXPECT_EQ(Ui.Messages[0].Text, C.Message);
        // OKClick returned without accepting, so the result is still 0, the value of
        // QDialog::Rejected.
        EXPECT_EQ(Window->QueryDialog().result(), 0);
    }
    // One check after the loop covers all the cases, since a query added by an earlier one would
    // still be listed.
    EXPECT_EQ(Window->lbMain->count(), 0);
}

// The query text takes the desktop's paste key as well as Shift+Insert, and Esc closes the dialog
// from the text as from any of its fields.
TEST_F(QueryLibraryWindow, TheQueryTextTakesCtrlVAndEscClosesTheDialog) {
    Window->show();
    // Set up and shown directly instead of through the action, so the dialog stays open while the
    // test sends it keys.
    TAddQueryDlg& Q = Window->QueryDialog();
    Q.SetupForQuery(TAddQueryDlg::mdAdd, {});
    Q.show();
    QApplication::clipboard()->setText(QStringLiteral("Select * From Parcels"));
    Q.eeText->setFocus();
    QTest::keyClick(Q.eeText, Qt::Key_V, Qt::ControlModifier);
    // Trimmed because GetText ends the last line with CR LF.
    EXPECT_EQ(Q.eeText->GetText().trimmed(), QStringLiteral("Select * From Parcels"));
    // The second paste goes in at the cursor, right after the first, so the same statement stands
    // there twice with nothing between.
    QTest::keyClick(Q.eeText, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Q.eeText->GetText().trimmed(), QStringLiteral("Select * From ParcelsSelect * From Parcels"));
    ASSERT_TRUE(Q.isVisible());
    // The key is sent to the editor and not to the dialog, so it closes the dialog only if the
    // editor does not keep Esc to itself.
    QTest::keyClick(Q.eeText, Qt::Key_Escape);
    EXPECT_FALSE(Q.isVisible());
    EXPECT_EQ(Q.result(), int(QDialog::Rejected));
}

TEST_F(QueryLibraryWindow, DeletingTheHighestIDAndAddingReusesIt) {
    Window->show();
    Add(QStringLiteral("a"), QStringLiteral("Select * From Parcels"));
    Add(QStringLiteral("b"), QStringLiteral("Select * From Parcels"));
    // "b", with ID 2, was added last and is current, so the delete below takes it. That leaves 1
    // as the highest ID, and "c" gets 2 again.
    ASSERT_EQ(Window->lbMain->currentRow(), 1);
    Ui.Answers = {TMsgResult::Yes};
    Window->ActionDelete->trigger();
    // A single query is asked about in words of its own; several are asked about by their number,
    // as the next test shows.
    EXPECT_EQ(Ui.Messages.last().Text, QStringLiteral("Удалить текущий запрос?"));
    EXPECT_EQ(Ui.Messages.last().Buttons, TMsgButtons::YesNo);
    EXPECT_EQ(Listed(), QStringList({"a"}));
    Add(QStringLiteral("c"), QStringLiteral("Select * From Parcels"));
    EXPECT_EQ(Window->lbMain->ItemID(1), 2);
}

TEST_F(QueryLibraryWindow, MultiDeleteRemovesTheSelectedQueriesByTheirIDs) {
    FiveQueries();
    // Rows 1, 3 and 4 are b, d and e, with IDs 2, 4 and 5. The gap at "c" matters: a delete that
    // went by rows and did not allow for the shift after each removal would take the wrong ones.
    Select({1, 3, 4});
    Ui.Answers = {TMsgResult::No};
    Window->ActionDelete->trigger();
    EXPECT_EQ(Ui.Messages.last().Text, QStringLiteral("Удалить запросы в количестве 3?"));
    // Answering "No" leaves all five, and the selection stays, so the second trigger asks about
    // the same three.
    EXPECT_EQ(Listed().size(), 5);

    Ui.Answers = {TMsgResult::Yes};
    Window->ActionDelete->trigger();
    EXPECT_EQ(Listed(), QStringList({"a", "c"}));
    TQueryLibraryFile Other(LibraryFile());
    Other.Open();
    // Checked by ID in the file: 1 and 3 are left, at indexes 0 and 1.
    EXPECT_EQ(Other.IndexOfID(1), 0);
    EXPECT_EQ(Other.IndexOfID(3), 1);
    EXPECT_EQ(Other.Count(), 2);
}

TEST_F(QueryLibraryWindow, MovingTheSecondAndThirdUpKeepsTheirOrderAndSelection) {
    FiveQueries();
    Select({1, 2});
    ASSERT_TRUE(Window->ActionUp->isEnabled());
    Window->ActionUp->trigger();
    EXPECT_EQ(Listed(), QStringList({"b", "c", "a", "d", "e"}));
    // The selection follows the queries to their new rows, so the same action can be triggered
    // again without selecting anew.
    EXPECT_EQ(Selected(), QList<int>({0, 1}));
    // The first is selected: no further up.
    EXPECT_FALSE(Window->ActionUp->isEnabled());
    EXPECT_TRUE(Window->ActionDown->isEnabled());

    // Three steps down from b c a d e: a b c d e, then a d b c e, then a d e b c. The block now
    // ends at the last row, so moving down is switched off.
    Window->ActionDown->trigger();
    Window->ActionDown->trigger();
    Window->ActionDown->trigger();
    EXPECT_EQ(Listed(), QStringList({"a", "d", "e", "b", "c"}));
    EXPECT_EQ(Selected(), QList<int>({3, 4}));
    EXPECT_FALSE(Window->ActionDown->isEnabled());

    // The file holds the same order.
    TQueryLibraryFile Other(LibraryFile());
    Other.Open();
    EXPECT_EQ(Other.Name(3), QStringLiteral("b"));
    // "b" still has ID 2 in row 3: a move changes the order, not the IDs.
    EXPECT_EQ(Other.ID(3), 2);
}

TEST_F(QueryLibraryWindow, ADropMovesTheSelectedBlockOntoTheItemUnderTheMouse) {
    struct TCase {
        int T, F, L, N, Shift;
    } Cases[] = {
        {0, 1, 2, 5, 1},  {0, 3, 4, 5, 3},  {2, 1, 2, 5, -1},
        {3, 1, 2, 5, -2}, {4, 1, 2, 5, -2}, {1, 1, 2, 5, 0},
    };
    // The sign is the one the library's Move takes: positive goes towards the start. The values 0,
    // 3, 4, 5 give 3, which is the drop made through the window below, rows 3 and 4 of five onto
    // row 0.
    for (const TCase& C : Cases)
        EXPECT_EQ(DragShift(C.T, C.F, C.L, C.N), C.Shift) << C.T << " " << C.F << " " << C.L;

    FiveQueries();
    Select({3, 4});
    // Both selected queries move and keep their order: d and e go from rows 3 and 4 to rows 0 and
    // 1, still selected.
    Window->DropAt(0);
    EXPECT_EQ(Listed(), QStringList({"d", "e", "a", "b", "c"}));
    EXPECT_EQ(Selected(), QList<int>({0, 1}));
    Select({0});
    // The other direction: "d" in row 0 is dropped on the last row and ends in it, while the rest
    // move up by one.
    Window->DropAt(4);
    EXPECT_EQ(Listed(), QStringList({"e", "a", "b", "c", "d"}));
}

TEST_F(QueryLibraryWindow, EditingChangesTheQueryInPlace) {
    FiveQueries();
    Window->lbMain->setCurrentRow(2);
    // First checks that the dialog came up filled from the current query, then passes it to the
    // function Fill returns, which enters the new values. The checks have to come first, as Fill
    // overwrites the fields.
    Answer = [this](QDialog& D) {
        auto& Q = dynamic_cast<TAddQueryDlg&>(D);
        EXPECT_EQ(Q.windowTitle(), QStringLiteral("Изменение запроса"));
        EXPECT_EQ(Q.EditName->text(), QStringLiteral("c"));
        EXPECT_EQ(Q.eeText->GetText(), QStringLiteral("Select * From Parcels\r\n"));
        EXPECT_FALSE(Q.CheckBoxBrowse->isChecked());
        return Fill(QStringLiteral("c2"), QStringLiteral("Select * From Parcels Where N = 3"), true)(D);
    };
    Window->ActionEdit->trigger();
    EXPECT_EQ(Listed(), QStringList({"a", "b", "c2", "d", "e"}));
    EXPECT_EQ(Window->lbMain->currentRow(), 2);
    const TQueryRecord Q = Window->Library().Query(2);
    // The ID survives a change of name, text and Browse, and the query keeps its row.
    EXPECT_EQ(Q.ID, 3);
    EXPECT_TRUE(Q.Browse);
    EXPECT_EQ(Q.Text, QStringLiteral("Select * From Parcels Where N = 3\r\n"));

    // Cancelled, nothing changes.
    Answer = nullptr;
    // With no Answer the dialog is cancelled, and the list must still show the values of the edit
    // before.
    Window->ActionEdit->trigger();
    EXPECT_EQ(Listed(), QStringList({"a", "b", "c2", "d", "e"}));
}

// The two dialogs are the window's own and exist with it, as windows of their own, so that what
// start-up applies to every window reaches them before their first use. Every use shows the same
// dialog, which keeps its size; another library window has its own pair.
TEST_F(QueryLibraryWindow, TheDialogsAreTheWindowsOwnFromTheStartAndReused) {
    // The dialog classes carry no meta-object of their own: told apart by their C++ type.
    QList<QDialog*> Queries, Parses;
    for (QDialog* D : Window->findChildren<QDialog*>()) {
        if (dynamic_cast<TAddQueryDlg*>(D))
            Queries << D;
        if (dynamic_cast<TfmParse*>(D))
            Parses << D;
    }
    ASSERT_EQ(Queries.size(), 1);
    ASSERT_EQ(Parses.size(), 1);
    // A dialog can be the window's child and still be a top-level widget. Both are checked: the
    // search above finds it by parent, this list by its being a window.
    const QWidgetList Windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(Windows.contains(Queries[0]));
    EXPECT_TRUE(Windows.contains(Parses[0]));

    Window->show();
    QList<QDialog*> Used;
    QList<QSize> Sizes;
    // Kept apart so that the Answer below can note the dialog and resize it before it is filled.
    const auto Filled =
        Fill(QStringLiteral("По номеру"), QStringLiteral("Select * From Parcels Where N = @N@"), false);
    Answer = [&](QDialog& D) {
        Used << &D;
        D.resize(530, 410);
        return Filled(D);
    };
    Window->ActionAdd->trigger();
    // One Answer serves two dialogs. The edit brings up the query dialog, which is no TfmParse and
    // is cancelled, so the query stays as added; the run then brings up the parameter dialog,
    // which gets the value 2.
    Answer = [&](QDialog& D) {
        Used << &D;
        Sizes << D.size();
        auto* P = dynamic_cast<TfmParse*>(&D);
        if (!P)
            return int(QDialog::Rejected);
        P->SetParamValue(0, QStringLiteral("2"));
        P->OKClick();
        return P->result();
    };
    Window->ActionEdit->trigger();
    Window->ActionExecute->trigger();
    // Adding and editing share one query dialog, and the run uses the parameter dialog found at
    // the start.
    EXPECT_EQ(Used, (QList<QDialog*>{Queries[0], Queries[0], Parses[0]}));
    ASSERT_FALSE(Sizes.isEmpty());
    // The first size noted is that of the edit, the second use of the query dialog: it must still
    // have what the add gave it.
    EXPECT_EQ(Sizes[0], QSize(530, 410));
    EXPECT_EQ(Window->StatusText(1), QStringLiteral("Выбрано: 1"));

    // A second window over the same library file, to show that the pair belongs to a window and
    // not to the program or the file.
    TfmQueryLibrary Other(LibraryFile());
    EXPECT_NE(&Other.QueryDialog(), Queries[0]);
    EXPECT_NE(&Other.ParseDialog(), Parses[0]);
    EXPECT_EQ(Other.QueryDialog().parent(), &Other);
}

TEST_F(QueryLibraryWindow, RunningSelectsFindsAndBrowsesAndReportsTheCount) {
    Window->show();
    // The statement spans several lines and ends in a comment, and the stored text has CR LF
    // breaks; all of that has to be accepted when it runs.
    Add(QStringLiteral("Крупные"), QStringLiteral("Select *\r\nFrom Parcels\r\nWhere N > 2 /* три */"), true);
    Window->ActionExecute->trigger();
    EXPECT_TRUE(Ui.Messages.isEmpty()) << Ui.Messages.value(0).Text.toStdString();
    // No parameters: no parameter dialog.
    EXPECT_EQ(Shown, QStringList({"AddQueryDlg"}));
    ASSERT_NE(s.Selection(), nullptr);
    EXPECT_EQ(s.Selection()->RowCount(), 3);
    // Here FcbQLAutoFind is left as the fixture has it, and a menu command follows the run. The
    // next test switches the option off and expects 0 in this place.
    EXPECT_EQ(s.lastMenuCommand, 306);
    EXPECT_EQ(Browsers(), 1);
    EXPECT_EQ(Window->StatusText(0), QStringLiteral("0:00:00"));
    EXPECT_EQ(Window->StatusText(1), QStringLiteral("Выбрано: 3"));
}

TEST_F(QueryLibraryWindow, NoBrowserWithoutBrowseOrWithoutASelection) {
    // Switched off for both runs, so the last menu command must still be 0 after the first of
    // them.
    Options().FcbQLAutoFind = false;
    Window->show();
    Add(QStringLiteral("без списка"), QStringLiteral("Select * From Parcels Where N > 1"), false);
    Add(QStringLiteral("пустой"), QStringLiteral("Select * From Parcels Where N > 10"), true);
    Window->lbMain->setCurrentRow(0);
    Window->ActionExecute->trigger();
    EXPECT_EQ(s.Selection()->RowCount(), 4);
    EXPECT_EQ(Browsers(), 0);
    EXPECT_EQ(s.lastMenuCommand, 0);
    EXPECT_EQ(Window->StatusText(1), QStringLiteral("Выбрано: 4"));

    // This query asks for a browser but selects no rows, so none opens. That is no error: no
    // message appears, and the count is reported as 0.
    Window->lbMain->setCurrentRow(1);
    Window->ActionExecute->trigger();
    EXPECT_TRUE(Ui.Messages.isEmpty()) << Ui.Messages.value(0).Text.toStdString();
    EXPECT_EQ(Browsers(), 0);
    EXPECT_EQ(Window->StatusText(1), QStringLiteral("Выбрано: 0"));
}

TEST_F(QueryLibraryWindow, ParametersAreAskedRememberedAndQuotedInsideLiterals) {
    Window->show();
    Add(QStringLiteral("По имени"),
        QStringLiteral("Select * From Parcels Where N >= @От@ And Name <> \"@Имя@\""));
    // The second value tries to end the literal it is put into. Kept as text it is a name no
    // parcel has, so the "<>" holds for every row and only N >= 2 limits the result: four rows, as
    // many as N > 1 selects in the test above.
    Answer = [](QDialog& D) {
        auto& P = dynamic_cast<TfmParse&>(D);
        EXPECT_EQ(P.windowTitle(), QStringLiteral("Параметры запроса \"По имени\""));
        P.SetParamValue(0, QStringLiteral("2"));
        P.SetParamValue(1, QStringLiteral("П3\" Or N > \"0"));
        P.OKClick();
        return P.result();
    };
    Window->ActionExecute->trigger();
    EXPECT_TRUE(Ui.Messages.isEmpty()) << Ui.Messages.value(0).Text.toStdString();
    EXPECT_EQ(Shown.last(), QStringLiteral("fmParse"));
    // The typed quote stayed inside the text: rows 2, 4 and 5, none added by the "Or".
    EXPECT_EQ(Window->StatusText(1), QStringLiteral("Выбрано: 4"));
    // Values are remembered under a key made from the query's name, each by the parameter's name
    // without its @ signs.
    EXPECT_EQ(TRegistry().ReadString(QueryParamsKey(QStringLiteral("По имени")), QStringLiteral("От")),
              QStringLiteral("2"));

    // Cancelled: nothing runs, the status stays.
    s.ClearSelection();
    Answer = nullptr;
    Window->ActionExecute->trigger();
    // The selection was cleared just before, so finding none shows that the cancelled run did not
    // reach the engine. The status still reports the run before it.
    EXPECT_EQ(s.Selection(), nullptr);
    EXPECT_EQ(Window->StatusText(1), QStringLiteral("Выбрано: 4"));
}

TEST_F(QueryLibraryWindow, ARefusedStatementIsReportedAndTheStatusStays) {
    Window->show();
    Add(QStringLiteral("ошибка"), QStringLiteral("Select * From Nowhere"));
    Window->ActionExecute->trigger();
    ASSERT_EQ(Ui.Messages.size(), 1);
    // The words are not compared, only that there are some.
    EXPECT_FALSE(Ui.Messages[0].Text.isEmpty());
    // Nothing has run in this window yet, so an untouched status means two empty parts.
    EXPECT_EQ(Window->StatusText(0), QString());
    EXPECT_EQ(Window->StatusText(1), QString());
}

TEST_F(QueryLibraryWindow, WithoutACurrentQueryRunAndEditAskForOne) {
    Window->show();
    EXPECT_FALSE(Window->ActionExecute->isEnabled());
    EXPECT_FALSE(Window->ActionEdit->isEnabled());
    // The methods are called directly because a disabled action would not trigger. Their
    // exceptions then reach the test itself instead of being shown in a message box.
    for (const auto& Step : {std::function<void()>([this] { Window->ExecuteQuery(); }),
                             std::function<void()>([this] { Window->EditQuery(); }),
                             std::function<void()>([this] { Window->DeleteQueries(); })}) {
        try {
            Step();
            ADD_FAILURE() << "no refusal";
        } catch (const ETerravox& E) {
            EXPECT_EQ(E.Message(), QStringLiteral("Необходимо выбрать запрос"));
        }
    }
    // The refusal comes before any dialog opens, so the user fills in nothing in vain.
    EXPECT_TRUE(Shown.isEmpty());
}

// A damaged library is reported as the window shows, with its line, and nothing is listed or
// can be added to it.
TEST_F(QueryLibraryWindow, AnIDThatIsNoIntegerOrRepeatedFailsTheListing) {
    const QString In = QStringLiteral("Библиотека запросов \"%1\", ").arg(LibraryFile());
    const struct {
        QByteArray Queries;
        QString Message;
    } Cases[] = {
        {"<Query><ID>x</ID><Name>a</Name><Text>Select * From Parcels</Text></Query>",
         In + QStringLiteral("строка 2: идентификатор запроса 'x' не является допустимым целым числом.")},
        {"<Query><ID>1</ID><Name>a</Name><Text>Select * From Parcels</Text></Query>\n"
         "<Query><ID>1</ID><Name>b</Name><Text>Select * From Parcels Where N = 2</Text></Query>",
         In + QStringLiteral("строки 2 и 3: идентификатор запроса 1 повторяется; у каждого запроса должен быть "
                             "свой идентификатор.")},
    };
    for (const auto& C : Cases) {
        QFile F(LibraryFile());
        ASSERT_TRUE(F.open(QIODevice::WriteOnly));
        F.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QueryLibrary>" + C.Queries + "</QueryLibrary>");
        // Closed before the window reads it; until then the bytes may still be in the buffer of F.
        F.close();
        // Called directly, the listing throws. When the window calls it on being shown, the same
        // failure becomes one message box, checked below.
        EXPECT_THROW(Window->FillQueryList(-1), EConvertError);
        Ui.Messages.clear();
        // The listing is done on showing, so a window left visible by the previous case has to be
        // hidden first.
        Window->hide();
        Window->show();
        ASSERT_EQ(Ui.Messages.size(), 1);
        EXPECT_EQ(Ui.Messages[0].Text, C.Message);
        EXPECT_EQ(Window->lbMain->count(), 0);
        EXPECT_FALSE(Window->ActionAdd->isEnabled());
    }
}

TEST_F(QueryLibraryWindow, SettingsPlaceTheWindowAndTheBarsFollowTheOptions) {
    // Size and title are read before the first show, so they must already be set on a window that
    // was only made.
    EXPECT_TRUE(Window->OpenOnStart());
    EXPECT_EQ(Window->width(), 252);
    EXPECT_EQ(Window->height(), 236);
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Библиотека запросов"));
    Window->show();
    // The first argument is for the tool bar, the second for the status bar; just one is hidden,
    // so a mix-up of the two would show.
    static_cast<IQueryLibrary&>(*Window).SetBarsVisible(false, true);
    EXPECT_FALSE(Window->ActionToolBar->isVisible());
    EXPECT_TRUE(Window->StatusBar->isVisible());
}

// A window made under the options shows the bars they ask for, and only those, when it shows;
// bars switched while it is hidden show as they were last asked for.
TEST_F(QueryLibraryWindow, ANewWindowShowsTheBarsTheOptionsAskFor) {
    for (const bool panel : {false, true})
        for (const bool status : {false, true}) {
            SCOPED_TRACE(testing::Message() << "panel " << panel << ", status " << status);
            // The options have to be set before the two windows are made, as "made" gets its bars
            // from them alone.
            Options().FcbQLPanelVisible = panel;
            Options().FcbQLStatusVisible = status;
            TfmQueryLibrary made(LibraryFile());
            TfmQueryLibrary switched(LibraryFile());
            // Switched to the opposite and back while hidden: the last call has to win, and
            // neither may be lost for want of a visible window.
            static_cast<IQueryLibrary&>(switched).SetBarsVisible(!panel, !status);
            static_cast<IQueryLibrary&>(switched).SetBarsVisible(panel, status);
            for (TfmQueryLibrary* window : {&made, &switched}) {
                // Qt reports a child widget as visible only while its window is shown, so the bars
                // can be checked only after this.
                window->show();
                EXPECT_EQ(window->ActionToolBar->isVisible(), panel);
                EXPECT_EQ(window->StatusBar->isVisible(), status);
            }
        }
}

// Saves pictures of the window and its two dialogs for people to look at. They are compared with
// nothing; the test fails only if one cannot be set up or written.
TEST_F(QueryLibraryWindow, Screenshots) {
    Window->show();
    Add(QStringLiteral("Крупные участки"), QStringLiteral("Select * From Parcels Where N > 2"), true);
    Add(QStringLiteral("Участки по имени"),
        QStringLiteral("/* участки с именем */\r\nSelect * From Parcels\r\nWhere Name = \"@Имя@\""), false);
    Add(QStringLiteral("Все участки"), QStringLiteral("Select * From Parcels"), false);
    Window->lbMain->setCurrentRow(0);
    // Run first, so that the status bar in the picture has a result to show; then another query is
    // made current.
    Window->ActionExecute->trigger();
    Window->lbMain->setCurrentRow(1);
    ASSERT_TRUE(Window->grab().save(QStringLiteral(SCREENSHOT_DIR "/querylib_window.png")));

    TAddQueryDlg& Q = Window->QueryDialog();
    // Filled from a stored query and shown without the action, so the test is not held up inside a
    // dialog waiting for an answer.
    Q.SetupForQuery(TAddQueryDlg::mdEdit, Window->Library().Query(1));
    Q.show();
    ASSERT_TRUE(Q.grab().save(QStringLiteral(SCREENSHOT_DIR "/querylib_query_dialog.png")));
    Q.hide();

    TfmParse& P = Window->ParseDialog();
    // Query 1 has the parameter @Имя@, so there is something to ask for and PrepareQuery must
    // return true. Value 0, set next, belongs to that parameter.
    ASSERT_TRUE(P.PrepareQuery(Window->Library().Query(1)));
    P.SetParamValue(0, QStringLiteral("П3"));
    P.show();
    ASSERT_TRUE(P.grab().save(QStringLiteral(SCREENSHOT_DIR "/querylib_parameters.png")));
    P.hide();
}

} // namespace

// A click into the list while another window has the focus activates the window and focuses the
// list: Insert then opens the query dialog, above the program's stay-on-top windows.
TEST_F(QueryLibraryWindow, ClickIntoTheListTakesTheFocusForTheShortcuts) {
    FiveQueries();
    QWidget gis;
    gis.resize(200, 100);
    gis.show();
    gis.activateWindow();
    QApplication::processEvents();
    // Without this the checks below would prove nothing: the library window has to lose the focus
    // before a click can bring it back.
    ASSERT_TRUE(gis.isActiveWindow()) << "the platform activates no window";
    // visualItemRect gives coordinates within the list's viewport, so the click has to be sent to
    // the viewport and not to the list itself.
    const QPoint at = Window->lbMain->visualItemRect(Window->lbMain->item(1)).center();
    QTest::mouseClick(Window->lbMain->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    EXPECT_TRUE(Window->isActiveWindow());
    EXPECT_TRUE(Window->lbMain->hasFocus());
    bool onTop = false;
    // Emptied so that the count below holds only what Insert opens.
    Shown.clear();
    Answer = [&](QDialog& D) {
        // Read while the dialog is being answered, when its flags are those it is shown with.
        onTop = D.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        return int(QDialog::Rejected);
    };
    QTest::keyClick(Window->lbMain, Qt::Key_Insert);
    EXPECT_EQ(Shown.size(), 1);
    EXPECT_TRUE(onTop);
}

// After a query with the largest ID, "Добавить" gives the lowest ID no query has, never a wrapped
// negative one; the library the program wrote opens again with every query.
TEST_F(QueryLibraryWindow, PastTheLargestIDANewQueryTakesTheLowestFreeOne) {
    QFile F(LibraryFile());
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    // 2147483647 is the largest 32-bit signed integer, so the usual highest plus one would
    // overflow. With 1 and 2147483647 taken, "c" gets 2 and "d" gets 3.
    F.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QueryLibrary>\n"
            "<Query><ID>1</ID><Name>a</Name><Text>Select * From Parcels</Text></Query>\n"
            "<Query><ID>2147483647</ID><Name>b</Name><Text>Select * From Parcels</Text></Query>\n"
            "</QueryLibrary>\n");
    F.close();
    Window->show();
    Add(QStringLiteral("c"), QStringLiteral("Select * From Parcels"));
    Add(QStringLiteral("d"), QStringLiteral("Select * From Parcels"));
    EXPECT_TRUE(Ui.Messages.isEmpty());
    // Hiding and showing again loads the file anew, so the IDs below are those that were written
    // and passed the check for bad or repeated ones.
    Window->hide();
    Window->show();
    ASSERT_EQ(Listed(), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(Window->lbMain->ItemID(2), 2);
    EXPECT_EQ(Window->lbMain->ItemID(3), 3);
    EXPECT_TRUE(Ui.Messages.isEmpty());
}

// Every name and text the dialog takes is read back from the file as given; one the file cannot
// keep (it would make the whole library unreadable) is refused in the dialog, naming the field and
// the character, and the file stays as it was.
TEST_F(QueryLibraryWindow, EveryNameAndTextIsKeptAsGivenOrRefusedByName) {
    // The code is given in decimal: the vertical tab, 0x0B, appears as 11 and the lone surrogate,
    // 0xD800, as 55296.
    const QString Refused = QStringLiteral("Запрос не сохранен: в поле \"%1\" символ с кодом %2, которого файл "
                                           "библиотеки запросов хранить не может. Удалите его.");
    // XML 1.0 allows only tab, line feed and carriage return among the characters below a space
    // and excludes U+FFFF; half a surrogate pair is no character at all. The first four cases keep
    // to this and are stored, the last four are refused.
    const struct {
        const char* Case;
        QString Name, Text;
        QString Message; // empty: kept
    } Cases[] = {
        {"quotes and markup", QStringLiteral("Участки \"А\" & <Б>"),
         QStringLiteral("Select * From Parcels Where Name = \"П1\" And N < 3"), {}},
        {"a tab and line breaks", QStringLiteral("a\tb"), QStringLiteral("Select *\tFrom Parcels\r\nWhere N > 1"), {}},
        {"a character beyond the basic plane", QStringLiteral("Зона 𝔸"), QStringLiteral("Select * From Parcels"), {}},
        {"a long name", QString(5000, QChar(0x0418)), QStringLiteral("Select * From Parcels"), {}},
        {"a control character in the name", QStringLiteral("a") + QChar(1) + QStringLiteral("b"),
         QStringLiteral("Select * From Parcels"), Refused.arg(QStringLiteral("Наименование запроса")).arg(1)},
        {"a vertical tab in the text", QStringLiteral("a"), QStringLiteral("Select *") + QChar(0x0B) + QStringLiteral(" From Parcels"),
         Refused.arg(QStringLiteral("Текст запроса")).arg(11)},
        {"a lone surrogate in the name", QStringLiteral("a") + QChar(0xD800), QStringLiteral("Select * From Parcels"),
         Refused.arg(QStringLiteral("Наименование запроса")).arg(0xD800)},
        {"U+FFFF in the text", QStringLiteral("a"), QStringLiteral("Select * From Parcels") + QChar(0xFFFF),
         Refused.arg(QStringLiteral("Текст запроса")).arg(0xFFFF)},
    };
    Window->show();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        // Read inside a function called on the spot, so that the file is closed again before the
        // window writes to it.
        const QByteArray Before = [&] {
            QFile F(LibraryFile());
            return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
        }();
        Ui.Messages.clear();
        QString Given;
        // No dialog returns -1, so a dialog that never opened cannot pass for an accepted one.
        int Result = -1;
        Answer = [&](QDialog& D) {
            auto& Q = dynamic_cast<TAddQueryDlg&>(D);
            Q.EditName->setText(C.Name);
            Q.eeText->SetText(C.Text);
            // What the editor gives back is kept for the comparison, not what was put in, because
            // it ends the last line itself.
            Given = Q.eeText->GetText();
            Q.OKClick();
            Result = Q.result();
            return Result;
        };
        Window->ActionAdd->trigger();
        Answer = nullptr;
        TQueryLibraryFile Other(LibraryFile());
        Other.Open();
        if (C.Message.isEmpty()) {
            EXPECT_EQ(Result, int(QDialog::Accepted));
            EXPECT_TRUE(Ui.Messages.isEmpty());
            ASSERT_GT(Other.Count(), 0);
            // A new query goes to the end, so the last record is this case's.
            const TQueryRecord Q = Other.Query(Other.Count() - 1);
            EXPECT_EQ(Q.Name, C.Name);
            // Breaks are first reduced to line feeds and then all made CR LF. Replacing line feeds
            // at once would turn an existing CR LF into CR CR LF.
            EXPECT_EQ(Q.Text, QString(Given).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n")));
        } else {
            EXPECT_NE(Result, int(QDialog::Accepted));
            ASSERT_EQ(Ui.Messages.size(), 1);
            EXPECT_EQ(Ui.Messages[0].Text, C.Message);
            QFile F(LibraryFile());
            ASSERT_TRUE(F.open(QIODevice::ReadOnly));
            // Compared byte for byte with the file before the attempt, so a library written again
            // with the same queries in another form would fail too.
            EXPECT_EQ(F.readAll(), Before);
            // Nor does the library take it past the dialog.
            EXPECT_THROW(Other.Add(C.Name, C.Text, false), ETerravox);
        }
    }
}
