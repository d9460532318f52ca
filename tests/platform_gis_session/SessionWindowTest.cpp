// The session's main window driven offscreen: menus through a scripted UI, the sub-windows
// following the engine's windows, layer control, browser windows, style pickers, redraws and the
// prompt about uncommitted edits.

#include "platform/gis/session/SessionWindow.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/CompanionToolsMap.h"
#include "platform/gis/session/BrowserWidget.h"
#include "platform/gis/session/BusRepaint.h"
#include "platform/gis/session/LayerControl.h"
#include "platform/gis/session/MapWidget.h"
#include "platform/gis/session/ProjectionDialog.h"
#include "platform/gis/session/SessionHost.h"
#include "platform/gis/session/SessionUi.h"
#include "platform/gis/session/StylePicker.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QLabel>
#include <QStatusBar>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <gmock/gmock.h>

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// A namespace of its own: the sources of this program are compiled together.
namespace session_window_test {

constexpr double X0 = 412000, Y0 = 6025000;

// Answers the session's dialogs from a script; an unexpected question fails the test.
class ScriptUi final : public IGisSessionUi {
public:
    std::deque<QString> files;
    std::deque<QString> choices;
    std::deque<Answer> answers;
    std::vector<QString> messages;
    std::function<bool(QDialog&)> onDialog;
    QStringList offered; // the items of the last choice

    QString OpenFileName(QWidget*, const QString&, const QString&) override { return Take(files, "file"); }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return Take(files, "file");
    }
    QString Choose(QWidget*, const QString&, const QString&, const QStringList& items) override {
        offered = items;
        const QString c = Take(choices, "choice");
        EXPECT_TRUE(items.contains(c)) << c.toStdString() << " is not offered";
        return c;
    }
    void Message(QWidget*, const QString& text) override { messages.push_back(text); }
    std::vector<Answer> preferred; // the default button of each question
    Answer AskSave(QWidget*, const QString& text, Answer prefer) override {
        messages.push_back(text);
        preferred.push_back(prefer);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question " << text.toStdString();
            return Answer::Cancel;
        }
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool Run(QDialog& dialog) override {
        if (!onDialog) {
            ADD_FAILURE() << "unexpected dialog " << dialog.windowTitle().toStdString();
            return false;
        }
        return onDialog(dialog);
    }

private:
    static QString Take(std::deque<QString>& q, const char* what) {
        if (q.empty()) {
            ADD_FAILURE() << "unexpected " << what << " question";
            return {};
        }
        QString v = q.front();
        q.pop_front();
        return v;
    }
};

class Calls final : public ICompanionCalls {
public:
    std::vector<std::string> calls;
    void Add(const QString& s) { calls.push_back(s.toStdString()); }
    void GetMouseCoords(double, double) override {}
    void GetMouseCoordsStr(const QString&) override {}
    void GetNewCoords() override {}
    void ExtensionXY() override {}
    void NewFocus() override { Add(QStringLiteral("NewFocus")); }
    void EndProgram() override {}
    void MILooseFocus() override {}
    void TakeLineCoords() override {}
    void OrthoAddPoint() override {}
    void OrthoEnd() override {}
    void LayerChanged() override { Add(QStringLiteral("LayerChanged")); }
    void RefreshReference() override {}
    void PostMessage(int message) override { Add(QStringLiteral("PostMessage %1").arg(message)); }
};

// A copy of the demo tables, so that commits do not touch the repository's files.
class SessionWindow : public ::testing::Test {
protected:
    SessionWindow() {
        for (const QString& f : QDir(QStringLiteral(DEMO_DIR)).entryList(QDir::Files))
            QFile::copy(QStringLiteral(DEMO_DIR "/") + f, dir.filePath(f));
        host.Emulation().calls = &calls;
    }
    ~SessionWindow() override { host.Emulation().calls = nullptr; }

    GisSessionWindow& Window() {
        if (!window) {
            window =
                std::make_unique<GisSessionWindow>(host, ui, dir.filePath(QStringLiteral("gis-session.ini")));
            window->resize(1200, 800);
            window->show();
        }
        return *window;
    }
    void OpenDemo() {
        ui.files.push_back(dir.filePath(QStringLiteral("demo.wor")));
        Trigger("Файл/Открыть рабочий набор…");
    }
    void Trigger(const char* path) {
        QAction* a = Window().Action(QString::fromUtf8(path));
        ASSERT_NE(a, nullptr) << path;
        a->trigger();
        QApplication::processEvents();
    }
    GisSession& S() { return host.Session(); }
    GisMapWidget* MapOf(int id) {
        QMdiSubWindow* sub = Window().SubWindow(id);
        return sub ? dynamic_cast<GisMapWidget*>(sub->widget()) : nullptr;
    }
    QColor PixelAt(GisMapWidget& map, double x, double y) {
        const QImage image = map.grab().toImage();
        return image.pixelColor(map.ToPixel(x, y).toPoint());
    }

    QTemporaryDir dir;
    GisSessionHost host;
    Calls calls;
    ScriptUi ui;
    std::unique_ptr<GisSessionWindow> window;
    bool shots = false;
};

// Counts paint events: a map that is not told of a change is not painted again.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(SessionWindow, EveryEngineWindowIsASubWindowAndTheClickedOneIsInFront) {
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("ГИС-сессия"));
    OpenDemo();
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("ГИС-сессия — demo.wor"));
    const auto& all = S().Windows().All();
    ASSERT_GE(all.size(), 1u);
    ASSERT_EQ(Window().Area()->subWindowList().size(), int(all.size()));
    for (const auto& w : all) {
        ASSERT_NE(Window().SubWindow(w->id), nullptr);
        EXPECT_EQ(Window().SubWindow(w->id)->windowTitle(), w->title);
    }
    EXPECT_EQ(Window().Area()->activeSubWindow(), Window().SubWindow(S().Windows().FrontWindow()));

    // A second map of the same workspace, reachable from the window menu and by a click.
    ui.choices.push_back(QStringLiteral("Roads"));
    Trigger("Карта/Новая карта");
    const int roads = S().Windows().FrontWindow();
    ASSERT_NE(Window().SubWindow(roads), nullptr);
    EXPECT_EQ(Window().SubWindow(roads)->windowTitle(), QStringLiteral("Roads Карта"));
    const int first = all.front()->id;
    calls.calls.clear();
    Window().Area()->setActiveSubWindow(Window().SubWindow(first));
    EXPECT_EQ(S().Windows().FrontWindow(), first);
    EXPECT_THAT(calls.calls, Contains("PostMessage 1126")); // the program hears of the front window

    QMenu* windowMenu = nullptr;
    for (QAction* m : Window().menuBar()->actions())
        if (m->text() == QStringLiteral("Окно"))
            windowMenu = m->menu();
    ASSERT_NE(windowMenu, nullptr);
    QAction* roadsItem = nullptr;
    for (QAction* a : windowMenu->actions())
        if (a->text().endsWith(QStringLiteral("Roads Карта")))
            roadsItem = a;
    ASSERT_NE(roadsItem, nullptr);
    roadsItem->trigger();
    EXPECT_EQ(S().Windows().FrontWindow(), roads);

    // Closing a sub-window is the engine's Close Window; the engine closing one closes it here.
    Window().SubWindow(roads)->close();
    QApplication::processEvents();
    EXPECT_EQ(S().Windows().Find(roads), nullptr);
    EXPECT_EQ(Window().SubWindow(roads), nullptr);
    S().Do(QStringLiteral("Close Window %1").arg(first));
    QApplication::processEvents();
    EXPECT_EQ(Window().SubWindow(first), nullptr);
    EXPECT_EQ(Window().Area()->subWindowList().size(), S().Windows().Count());
}

TEST_F(SessionWindow, OpenTableShowsItAndARefusedFileLeavesTheSessionAsItWas) {
    ui.files.push_back(dir.filePath(QStringLiteral("Parcels.tab")));
    Trigger("Файл/Открыть таблицу…");
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("ГИС-сессия — Parcels"));
    ASSERT_EQ(S().Windows().Count(), 1);
    EXPECT_EQ(Window().SubWindow(S().Windows().FrontWindow())->windowTitle(),
              QStringLiteral("Parcels Карта"));

    QFile bad(dir.filePath(QStringLiteral("Broken.tab")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a table\n");
    bad.close();
    ui.files.push_back(bad.fileName());
    Trigger("Файл/Открыть таблицу…");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(S().Eval(QStringLiteral("NumTables()")), QStringLiteral("1"));
    EXPECT_EQ(S().Windows().Count(), 1);
    // Cancelled dialogs do nothing.
    ui.files.push_back(QString());
    Trigger("Файл/Открыть таблицу…");
    EXPECT_EQ(S().Eval(QStringLiteral("NumTables()")), QStringLiteral("1"));
}

TEST_F(SessionWindow, LayerControlChangesTheMapAndTellsTheProgram) {
    OpenDemo();
    GisWindow* map = S().Windows().FrontMap();
    ASSERT_NE(map, nullptr);
    GisMapWidget* widget = MapOf(map->id);
    ASSERT_NE(widget, nullptr);
    const QColor fill = PixelAt(*widget, X0 + 20, Y0 + 60);
    EXPECT_EQ(fill, QColor(0xC8, 0xE6, 0xA0));
    const int parcels = S().Windows().LayerIndex(*map, QStringLiteral("Parcels"));
    const int roads = S().Windows().LayerIndex(*map, QStringLiteral("Roads"));
    calls.calls.clear();
    ui.onDialog = [&](QDialog& d) {
        auto* control = dynamic_cast<GisLayerControl*>(&d);
        EXPECT_NE(control, nullptr);
        if (!control)
            return false;
        if (shots) {
            control->resize(600, 260);
            control->grab().save(QStringLiteral("/tmp/gis-session-layers.png"));
        }
        // Rows: the cosmetic layer, then layers 1, 2, … with their switches.
        QTableWidget* list = control->List();
        EXPECT_EQ(list->rowCount(), map->LayerCount() + 1);
        EXPECT_EQ(list->item(parcels, GisLayerControl::NameColumn)->text(), QStringLiteral("Parcels"));
        list->item(parcels, GisLayerControl::VisibleColumn)->setCheckState(Qt::Unchecked);
        list->item(roads, GisLayerControl::EditableColumn)->setCheckState(Qt::Checked);
        return true;
    };
    Trigger("Карта/Управление слоями…");
    EXPECT_EQ(map->layers[size_t(parcels)].display, GisLayerDisplay::Off);
    EXPECT_EQ(map->EditableLayer(), roads);
    EXPECT_EQ(PixelAt(*widget, X0 + 20, Y0 + 60), QColor(Qt::white));
    EXPECT_THAT(calls.calls, Contains("PostMessage 1128"));
    EXPECT_THAT(calls.calls, Contains("LayerChanged"));
    EXPECT_EQ(Window().EditableField()->text(), QStringLiteral("Изменяемый: Roads"));

    // Up and down are "Set Map Order"; the cosmetic layer cannot go.
    GisLayerControl control(S(), ui, map->id);
    EXPECT_TRUE(control.MoveDown(1));
    EXPECT_EQ(map->layers[2].table->name, QStringLiteral("BoundaryPoints"));
    EXPECT_TRUE(control.MoveUp(2));
    EXPECT_EQ(map->layers[1].table->name, QStringLiteral("BoundaryPoints"));
    EXPECT_FALSE(control.RemoveLayer(0));
    EXPECT_FALSE(control.MoveUp(1));
    EXPECT_EQ(map->LayerCount(), 3);
}

// A table the program hides from the user's lists is on the map but in no list of the session:
// not in the layer window, the map's title, the window's title or the tables to add.
TEST_F(SessionWindow, TablesHiddenFromTheUserAreNotListed) {
    OpenDemo();
    GisWindow* map = S().Windows().FrontMap();
    ASSERT_NE(map, nullptr);
    const QString title = map->title;
    S().Do(QStringLiteral("Create Table terravox_tmp (Name Char(20))"));
    S().Do(QStringLiteral("Create Map For terravox_tmp CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)"));
    S().Do(QStringLiteral("Add Map Layer terravox_tmp"));
    S().Do(QStringLiteral("Set Table terravox_tmp UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off"));
    QApplication::processEvents();
    EXPECT_GE(S().Windows().LayerIndex(*map, QStringLiteral("terravox_tmp")), 1);
    EXPECT_EQ(map->title, title);
    EXPECT_FALSE(Window().windowTitle().contains(QStringLiteral("terravox_tmp"))) << Window().windowTitle().toStdString();
    GisLayerControl control(S(), ui, map->id);
    QStringList names;
    for (int r = 0; r < control.List()->rowCount(); ++r)
        names << control.List()->item(r, GisLayerControl::NameColumn)->text();
    EXPECT_EQ(names.size(), map->LayerCount());
    EXPECT_FALSE(names.contains(QStringLiteral("terravox_tmp"))) << names.join(QLatin1Char(',')).toStdString();

    // Edited, a scratch table is named in no list and no question: not among the layers to show
    // whole, not among the tables to save (a scratch query of the program, "Temp", neither), and
    // quitting asks only about the user's own table.
    S().Do(QStringLiteral("Insert Into terravox_tmp (Name) Values (\"a\")"));
    S().Do(QStringLiteral("Select * From Parcels Into Temp Noselect"));
    S().Do(QStringLiteral("Set Table Temp UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off"));
    S().Do(QStringLiteral("Update Parcels Set Owner = \"Петров\" Where RowID = 1"));
    ui.choices.push_back(QStringLiteral("Parcels"));
    Trigger("Карта/Показать слой целиком");
    EXPECT_TRUE(ui.offered.contains(QStringLiteral("Parcels")));
    EXPECT_FALSE(ui.offered.contains(QStringLiteral("terravox_tmp")));
    ui.offered.clear();
    Trigger("Файл/Сохранить таблицу");
    // Only the user's table is edited: it is saved without a list to choose from.
    EXPECT_TRUE(ui.offered.isEmpty()) << ui.offered.join(QLatin1Char(',')).toStdString();
    S().Do(QStringLiteral("Update Parcels Set Owner = \"Сидоров\" Where RowID = 1"));
    ui.messages.clear();
    ui.answers.push_back(IGisSessionUi::Answer::Discard);
    EXPECT_TRUE(Window().close());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], QStringLiteral("Сохранить изменения в таблице Parcels?"));
}

// ChooseProjection$ opens the session's projection dialog on the clause offered: the system is
// chosen in its category, a search finds systems over all categories, the clause of the system
// chosen is shown and comes back; cancelled, the clause offered comes back.
TEST_F(SessionWindow, ProjectionDialogReturnsTheClauseOfTheSystemChosen) {
    Window(); // the dialog is the session window's
    const QString zone7 = QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0");
    const QString msk50 =
        QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 38.48333333333, 0, 1, 2250000, -5712900.566");
    int opened = 0;
    ui.onDialog = [&](QDialog& d) {
        ++opened;
        auto* p = dynamic_cast<GisProjectionDialog*>(&d);
        EXPECT_NE(p, nullptr) << d.windowTitle().toStdString();
        if (!p)
            return false;
        if (shots) {
            p->grab().save(QStringLiteral("/tmp/gis-session-projection.png"));
        }
        EXPECT_EQ(p->windowTitle(), QStringLiteral("Выбор проекции"));
        EXPECT_TRUE(p->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(p->Categories()->currentText(), QStringLiteral("Гаусса-Крюгера (Пулково 1942)"));
        EXPECT_EQ(p->Systems()->currentItem()->text(), QStringLiteral("Пулково 1942 / Гаусс-Крюгер, зона 7 (39° в.д.)"));
        EXPECT_EQ(p->ClauseField()->toPlainText(), zone7);
        EXPECT_TRUE(p->OkButton()->isEnabled());
        p->SearchField()->setText(QStringLiteral("мск-50"));
        EXPECT_EQ(p->Systems()->count(), 2);
        EXPECT_FALSE(p->OkButton()->isEnabled()) << "nothing chosen among the systems found";
        p->Systems()->setCurrentRow(1);
        EXPECT_EQ(p->ClauseField()->toPlainText(), msk50);
        EXPECT_EQ(p->Clause(), msk50);
        return true;
    };
    const auto choose = [&](const QString& clause) {
        return S().Eval(QStringLiteral("ChooseProjection$(\"%1\", 1)").arg(QString(clause).replace("\"", "\"\"")));
    };
    EXPECT_EQ(choose(zone7), msk50);
    EXPECT_EQ(opened, 1);
    ui.onDialog = [&](QDialog& d) {
        auto* p = dynamic_cast<GisProjectionDialog*>(&d);
        EXPECT_NE(p, nullptr);
        if (p) {
            // A clause the list does not hold is shown as it is, with nothing chosen.
            EXPECT_EQ(p->ClauseField()->toPlainText(), QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (5, 5)"));
            EXPECT_FALSE(p->OkButton()->isEnabled());
        }
        return false;
    };
    EXPECT_EQ(choose(QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (5, 5)")),
              QStringLiteral("CoordSys NonEarth Units \"m\" Bounds (0, 0) (5, 5)"));
}

TEST_F(SessionWindow, BrowserSelectsOnTheMapAndEditsGoThroughUpdateAndCommit) {
    OpenDemo();
    const int mapId = S().Windows().FrontMap()->id;
    ui.choices.push_back(QStringLiteral("Parcels"));
    Trigger("Таблица/Новый список");
    const int browserId = S().Windows().FrontWindow();
    QMdiSubWindow* sub = Window().SubWindow(browserId);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("Parcels Список"));
    auto* browser = dynamic_cast<GisBrowserWidget*>(sub->widget());
    ASSERT_NE(browser, nullptr);
    GisBrowserModel& model = browser->Model();
    GisTable* parcels = S().FindTable(QStringLiteral("Parcels"));
    EXPECT_EQ(model.rowCount(), parcels->LiveRowCount());
    ASSERT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Num"));
    // Numbers stand to the right, text to the left.
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignLeft, Qt::AlignLeft);

    browser->PickRow(3);
    ASSERT_NE(S().Selection(), nullptr);
    EXPECT_EQ(S().Selection()->ViewRowIDs(), QVector<int>{model.RowIdAt(3)});
    EXPECT_TRUE(model.data(model.index(3, 0), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model.data(model.index(2, 0), Qt::BackgroundRole).isValid());
    // The fourth parcel is drawn selected (red) on the map.
    GisMapWidget* map = MapOf(mapId);
    ASSERT_NE(map, nullptr);
    int red = 0;
    for (double dx = 2; dx < 50; dx += 0.7) {
        const QColor c = PixelAt(*map, X0 + 180 + dx, Y0 + 40);
        red += c.red() > 200 && c.green() < 80;
    }
    EXPECT_GT(red, 0);

    // A cell edit is an Update; a value the column cannot take is refused with the engine's text.
    browser->EditCell(0, 1, QStringLiteral("Иванов \"И\""));
    EXPECT_EQ(parcels->Value(1, 1).s, QStringLiteral("Иванов \"И\""));
    EXPECT_TRUE(parcels->IsEdited());
    const QString area = parcels->Value(1, 2).ToText();
    browser->EditCell(0, 2, QStringLiteral("много"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_THAT(ui.messages[0].toStdString(), HasSubstr("Area"));
    EXPECT_EQ(parcels->Value(1, 2).ToText(), area);
    browser->EditCell(0, 2, QStringLiteral("1234,5"));
    EXPECT_EQ(parcels->Value(1, 2).ToText(), QStringLiteral("1234.5"));

    Trigger("Файл/Сохранить таблицу"); // the only edited table: no question
    EXPECT_FALSE(parcels->IsEdited());
    // Reopened from its file, the edit is there.
    auto reopened = GisReadTableFile(dir.filePath(QStringLiteral("Parcels.tab")), QStringLiteral("P"));
    EXPECT_EQ(reopened->Value(1, 1).s, QStringLiteral("Иванов \"И\""));
    EXPECT_EQ(reopened->Value(1, 2).ToText(), QStringLiteral("1234.5"));
}

TEST_F(SessionWindow, UncommittedEditsAreAskedAboutOnExitAndOnClose) {
    struct Case {
        const char* name;
        IGisSessionUi::Answer answer;
        bool closes;
        const char* stored; // the owner in the file afterwards
    };
    const Case cases[] = {{"cancel", IGisSessionUi::Answer::Cancel, false, nullptr},
                          {"discard", IGisSessionUi::Answer::Discard, true, "kept"},
                          {"save", IGisSessionUi::Answer::Save, true, "Петров"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GisSessionHost session;
        ScriptUi answers;
        QTemporaryDir copy;
        for (const char* f : {"Parcels.tab", "Parcels.dat", "Parcels.map", "Parcels.id"})
            QFile::copy(dir.filePath(QString::fromLatin1(f)), copy.filePath(QString::fromLatin1(f)));
        GisSessionWindow w(session, answers, copy.filePath(QStringLiteral("gis-session.ini")));
        w.show();
        w.OpenFile(copy.filePath(QStringLiteral("Parcels.tab")));
        GisTable* t = session.Session().FindTable(QStringLiteral("Parcels"));
        const QString before = t->Value(1, 1).s;
        session.Session().Do(QStringLiteral("Update Parcels Set Owner = \"Петров\" Where RowID = 1"));
        answers.answers.push_back(c.answer);
        EXPECT_EQ(w.close(), c.closes);
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0], QStringLiteral("Сохранить изменения в таблице Parcels?"));
        EXPECT_EQ(answers.preferred, std::vector{IGisSessionUi::Answer::Save});
        EXPECT_EQ(t->IsEdited(), !c.closes);
        if (c.stored) {
            auto file = GisReadTableFile(copy.filePath(QStringLiteral("Parcels.tab")), QStringLiteral("P"));
            EXPECT_EQ(file->Value(1, 1).s, QString::fromUtf8(c.stored) == QLatin1String("kept")
                                               ? before
                                               : QString::fromUtf8(c.stored));
        }
        // Its place is remembered only when it closes.
        EXPECT_EQ(QFile::exists(copy.filePath(QStringLiteral("gis-session.ini"))), c.closes);
    }
}

// An import that never said it ended (its program left the bus, or the session closes under it)
// is named by the exit question, which then leaves the table unsaved unless the user chooses; an
// import that ended, or a table edited by hand after the import's program left, is asked about as
// any edit. The user takes the answer offered.
TEST_F(SessionWindow, ExitQuestionNamesAnImportCutOffAndOffersNotToSaveIt) {
    const QString ordinary = QStringLiteral("Сохранить изменения в таблице Parcels?");
    const QString cutOff = QStringLiteral("Импорт в таблицу Parcels был прерван: в ней только часть импортированных "
                                          "данных. Сохранить изменения в таблице Parcels?");
    const struct {
        const char* name;
        std::vector<const char*> statements; // "-": the import's program leaves the bus
        bool partial;
    } cases[] = {
        {"the import ended", {"Set Import On", "Update Parcels Set Owner = \"Петров\" Where RowID = 1", "Set Import Off"}, false},
        {"its program left the bus", {"Set Import On", "Update Parcels Set Owner = \"Петров\" Where RowID = 1", "-"}, true},
        {"the session closes under it", {"Set Import On", "Update Parcels Set Owner = \"Петров\" Where RowID = 1"}, true},
        {"committed by the import, edited by hand once its program left",
         {"Set Import On", "Update Parcels Set Owner = \"Сидоров\" Where RowID = 1", "Commit Table Parcels", "-",
          "Update Parcels Set Owner = \"Петров\" Where RowID = 1"},
         false},
        {"rolled back during the import, then not touched by it", {"Set Import On", "Update Parcels Set Owner = \"Петров\" Where RowID = 1", "Rollback Table Parcels", "-", "Update Parcels Set Owner = \"Петров\" Where RowID = 1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GisSessionHost session;
        ScriptUi answers;
        QTemporaryDir copy;
        for (const char* f : {"Parcels.tab", "Parcels.dat", "Parcels.map", "Parcels.id"})
            QFile::copy(dir.filePath(QString::fromLatin1(f)), copy.filePath(QString::fromLatin1(f)));
        GisSessionWindow w(session, answers, copy.filePath(QStringLiteral("gis-session.ini")));
        w.show();
        w.OpenFile(copy.filePath(QStringLiteral("Parcels.tab")));
        const QString before = session.Session().FindTable(QStringLiteral("Parcels"))->Value(1, 1).s;
        for (const char* statement : c.statements) {
            if (qstrcmp(statement, "-") == 0)
                session.Session().SetCallback(nullptr); // as the bus does when the program's name goes
            else
                session.Session().Do(QString::fromUtf8(statement));
        }
        const auto offered = c.partial ? IGisSessionUi::Answer::Discard : IGisSessionUi::Answer::Save;
        answers.answers.push_back(offered);
        EXPECT_TRUE(w.close());
        EXPECT_EQ(answers.messages, std::vector{c.partial ? cutOff : ordinary});
        EXPECT_EQ(answers.preferred, std::vector{offered});
        auto file = GisReadTableFile(copy.filePath(QStringLiteral("Parcels.tab")), QStringLiteral("P"));
        EXPECT_EQ(file->Value(1, 1).s, c.partial ? before : QStringLiteral("Петров"));
    }
}

// A window repaints at once while the bus is quiet; a repaint asked for between the calls of a
// caller that sends one after another waits until the calls pause, or until the longest hold.
TEST(BusRepaint, WindowRepaintsBetweenCallsOnlyWhenTheyPauseOrAfterTheLongestHold) {
    GisSession session;
    GisBusServedSession served(session);
    QWidget window;
    window.resize(120, 80);
    window.show();
    const GisRepaintHold hold(window, served, 300, 1500);
    QApplication::processEvents();
    PaintCounter counter;
    window.installEventFilter(&counter);
    const auto paintedWithin = [&](int milliseconds, const std::function<void()>& meanwhile) {
        QElapsedTimer t;
        t.start();
        while (counter.paints == 0 && t.elapsed() < milliseconds) {
            if (meanwhile)
                meanwhile();
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return counter.paints > 0;
    };

    window.update();
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0) << "a quiet bus";

    counter.paints = 0;
    served.Eval(QStringLiteral("1 + 1"));
    window.update();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "right after a call";
    EXPECT_TRUE(paintedWithin(5000, nullptr)) << "once the calls pause";

    counter.paints = 0;
    served.Eval(QStringLiteral("1 + 1"));
    window.update();
    QElapsedTimer busy;
    busy.start();
    EXPECT_TRUE(paintedWithin(10000, [&] { served.Eval(QStringLiteral("1 + 1")); })) << "calls that go on";
    EXPECT_GE(busy.elapsed(), 1000) << "held while they go on";
}

TEST_F(SessionWindow, MapRedrawsWhenWhatItShowsChanges) {
    OpenDemo();
    GisMapWidget* map = MapOf(S().Windows().FrontMap()->id);
    ASSERT_NE(map, nullptr);
    QApplication::processEvents();
    PaintCounter counter;
    map->installEventFilter(&counter);
    const auto paintedAfter = [&](const QString& statement) {
        QApplication::processEvents();
        counter.paints = 0;
        S().Do(statement);
        QApplication::processEvents();
        return counter.paints > 0;
    };
    EXPECT_TRUE(paintedAfter(QStringLiteral("Delete From Parcels Where RowID = 1")));
    EXPECT_EQ(PixelAt(*map, X0 + 20, Y0 + 60), QColor(Qt::white));
    EXPECT_TRUE(paintedAfter(QStringLiteral("Rollback Table Parcels")));
    EXPECT_EQ(PixelAt(*map, X0 + 20, Y0 + 60), QColor(0xC8, 0xE6, 0xA0));
    EXPECT_TRUE(paintedAfter(QStringLiteral("Update Parcels Set Owner = \"x\" Where RowID = 2")));
    EXPECT_TRUE(paintedAfter(QStringLiteral("Set Map Layer Parcels Display Off")));
    EXPECT_TRUE(paintedAfter(QStringLiteral("Set Map Layer Parcels Display Graphic")));
    // Nothing shown changed: no paint.
    EXPECT_FALSE(paintedAfter(QStringLiteral("Set Style Pen (1,2,0)")));
    map->removeEventFilter(&counter);
}

// A plot put back as the table's last row (as an undo re-creates it) stays under the driveway that
// crosses it: a layer's areas are drawn before its lines.
TEST_F(SessionWindow, AnAreaTheTableHoldsAfterALineIsDrawnUnderIt) {
    OpenDemo();
    GisMapWidget* map = MapOf(S().Windows().FrontMap()->id);
    ASSERT_NE(map, nullptr);
    const auto driveway = [&] {
        const QColor c = PixelAt(*map, X0 + 208, Y0 + 38);
        return c.red() < 0xC0 && c.green() < 0x80;
    };
    EXPECT_TRUE(driveway());
    GisTable* parcels = S().RequireTable(QStringLiteral("Parcels"));
    QVector<GisValue> values;
    for (const GisColumn& c : parcels->Columns())
        values.push_back(c.Coerce(GisValue(), parcels->charset));
    parcels->InsertRow(values, parcels->Object(4));
    S().Do(QStringLiteral("Delete From Parcels Where RowID = 4"));
    EXPECT_TRUE(driveway()) << PixelAt(*map, X0 + 208, Y0 + 38).name().toStdString();
}

TEST_F(SessionWindow, NodeDisplayAndGridAreDrawnWithoutHidingThePoints) {
    OpenDemo();
    const int id = S().Windows().FrontMap()->id;
    GisMapWidget* map = MapOf(id);
    ASSERT_NE(map, nullptr);
    Window().SubWindow(id)->showMaximized();
    QApplication::processEvents();
    S().Do(QStringLiteral("Set Map Zoom Entire Layer Parcels"));
    GisCompanionEmulation& e = host.Emulation();
    // The nodes of the parcels: small squares at the corners.
    const QColor corner = PixelAt(*map, X0, Y0);
    e.SetGlobal(QStringLiteral("CurrentTable"), QStringLiteral("Parcels"));
    e.SendVerb(QStringLiteral("Set Nodes"));
    const QPointF at = map->ToPixel(X0, Y0);
    const QImage nodes = map->grab().toImage();
    int blue = 0;
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            blue += nodes.pixelColor(at.toPoint() + QPoint(dx, dy)) == QColor(0, 0, 160);
    EXPECT_GT(blue, 0);
    e.SendVerb(QStringLiteral("Set Nodes"));
    EXPECT_EQ(PixelAt(*map, X0, Y0), corner);

    // The grid: crosses over the parcels' fill and under the points, no filled symbol between
    // their arms.
    e.SetGlobal(QStringLiteral("GridBegX"), QStringLiteral("412000"));
    e.SetGlobal(QStringLiteral("GridBegY"), QStringLiteral("6025050"));
    e.SetGlobal(QStringLiteral("GridStep"), QStringLiteral("100"));
    e.SetGlobal(QStringLiteral("ShowGrid"), QStringLiteral("1"));
    ASSERT_GT(e.SendVerb(QStringLiteral("RepaintGrid")).toInt(), 0);
    const QPoint node = map->ToPixel(X0 + 100, Y0 + 50).toPoint();
    const QImage grid = map->grab().toImage();
    ASSERT_TRUE(grid.rect().contains(node));
    const QColor fill(0xF5, 0xDE, 0xB3);
    EXPECT_NE(grid.pixelColor(node + QPoint(3, 0)), fill);
    EXPECT_NE(grid.pixelColor(node + QPoint(0, 3)), fill);
    EXPECT_EQ(grid.pixelColor(node + QPoint(2, 2)), fill);
    EXPECT_EQ(grid.pixelColor(node + QPoint(-2, -2)), fill);
}

TEST_F(SessionWindow, StylePickersSetTheCurrentStyles) {
    Window();
    ui.onDialog = [&](QDialog& d) {
        auto* picker = dynamic_cast<GisStylePicker*>(&d);
        EXPECT_NE(picker, nullptr);
        if (!picker)
            return false;
        EXPECT_EQ(picker->windowTitle(), QStringLiteral("Стиль символа"));
        picker->shape->setValue(34);
        picker->size->setValue(18);
        picker->color->setCurrentIndex(picker->color->findData(0xFF0000));
        if (shots)
            picker->grab().save(QStringLiteral("/tmp/gis-session-symbol.png"));
        return true;
    };
    S().RunMenuCommand(GisStyleCommand::Symbol);
    EXPECT_EQ(S().currentSymbol.shape, 34);
    EXPECT_EQ(S().currentSymbol.size, 18);
    EXPECT_EQ(S().currentSymbol.color, 0xFF0000);
    EXPECT_EQ(S().Eval(QStringLiteral("CurrentSymbol()")).isEmpty(), false);

    ui.onDialog = [&](QDialog& d) {
        auto* picker = dynamic_cast<GisStylePicker*>(&d);
        picker->shape->setValue(5);
        return false; // cancelled: nothing changes
    };
    const GisPen pen = S().currentPen;
    S().RunMenuCommand(GisStyleCommand::Line);
    EXPECT_EQ(S().currentPen, pen);

    ui.onDialog = [&](QDialog& d) {
        auto* picker = dynamic_cast<GisStylePicker*>(&d);
        picker->shape->setValue(5);
        picker->color->setCurrentIndex(picker->color->findData(0x0000FF));
        picker->back->setCurrentIndex(0); // none
        return true;
    };
    S().RunMenuCommand(GisStyleCommand::Region);
    EXPECT_EQ(S().currentBrush.pattern, 5);
    EXPECT_EQ(S().currentBrush.foreColor, 0x0000FF);
    EXPECT_EQ(S().currentBrush.backColor, -1);
}

// The real question whether to save answers in Russian: the buttons read "Сохранить",
// "Не сохранять" and "Отмена", and each gives its answer; the one preferred is the default.
TEST(SessionDialogs, AskSaveButtonsAreRussianAndGiveTheirAnswers) {
    const std::pair<const char*, IGisSessionUi::Answer> cases[] = {{"Сохранить", IGisSessionUi::Answer::Save},
                                                                  {"Не сохранять", IGisSessionUi::Answer::Discard},
                                                                  {"Отмена", IGisSessionUi::Answer::Cancel}};
    for (const auto& [press, answer] : cases) {
        SCOPED_TRACE(press);
        QStringList texts;
        QTimer::singleShot(0, [&, press = press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // Above the program's tool windows, which stay on top.
            EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->defaultButton()->text(), QString::fromUtf8(press));
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                texts << b->text();
                if (b->text() == QString::fromUtf8(press))
                    chosen = b;
            }
            // No such button: the box goes away all the same, and the texts tell.
            if (chosen)
                chosen->click();
            else
                box->reject();
        });
        GisSessionDialogs dialogs;
        EXPECT_EQ(dialogs.AskSave(nullptr, QStringLiteral("Сохранить изменения в Parcels?"), answer), answer);
        texts.sort();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("Не сохранять"), QStringLiteral("Отмена"),
                                      QStringLiteral("Сохранить")}));
    }
}

// Under a window manager's frame (a 20-pixel title bar, 3-pixel borders) the whole window lies in
// the work area: no title bar above the screen, no status bar below it.
TEST(SessionPlacement, FramedWindowFitsTheWorkArea) {
    const QRect area(0, 0, 1280, 776);
    const QMargins frame(3, 20, 3, 3);
    struct {
        const char* name;
        QRect client, expected;
    } cases[] = {
        {"full height at the top", QRect(360, 0, 920, 776), QRect(357, 20, 920, 753)},
        {"the title above the screen", QRect(360, -10, 900, 500), QRect(360, 20, 900, 500)},
        {"below the bottom", QRect(100, 500, 600, 400), QRect(100, 373, 600, 400)},
        {"inside already", QRect(100, 100, 600, 400), QRect(100, 100, 600, 400)},
        {"wider than the area", QRect(-50, 40, 1400, 300), QRect(3, 40, 1274, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect fitted = GisFramedClientInArea(c.client, frame, area);
        EXPECT_EQ(fitted, c.expected);
        EXPECT_TRUE(area.contains(fitted.marginsAdded(frame)));
    }
}

// The position kept is the frame's: a window closed where the user left it opens there again, and
// the key the frame position replaced is gone.
TEST_F(SessionWindow, PlacementKeptIsTheFramesAndComesBack) {
    Window().move(40, 30);
    Window().resize(640, 420);
    QApplication::processEvents();
    const QPoint frame = Window().frameGeometry().topLeft();
    Window().close();
    QSettings settings(dir.filePath(QStringLiteral("gis-session.ini")), QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("MainWindow/Frame")).toRect(), QRect(frame, QSize(640, 420)));
    EXPECT_FALSE(settings.contains(QStringLiteral("MainWindow/Geometry")));
    GisSessionWindow again(host, ui, dir.filePath(QStringLiteral("gis-session.ini")));
    EXPECT_EQ(again.frameGeometry().topLeft(), frame);
    EXPECT_EQ(again.size(), QSize(640, 420));
}

// The tables the program keeps for undo are set "UserBrowse Off": "Новый список" does not offer
// them, while a table of the user's is offered.
TEST_F(SessionWindow, NewBrowserDoesNotOfferTablesTheProgramHid) {
    OpenDemo();
    for (const char* name : {"Temp", "TempA", "TempNew"}) {
        S().Do(QStringLiteral("Select * From Parcels Into %1 Noselect").arg(QLatin1String(name)));
        S().Do(QStringLiteral("Set Table %1 UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off "
                              "UserDisplayMap Off")
                   .arg(QLatin1String(name)));
    }
    ui.choices.push_back(QStringLiteral("Parcels"));
    Trigger("Таблица/Новый список");
    EXPECT_TRUE(ui.offered.contains(QStringLiteral("Parcels")));
    for (const char* name : {"Temp", "TempA", "TempNew"})
        EXPECT_FALSE(ui.offered.contains(QLatin1String(name))) << name;
}

// The system's style buttons run 501 for the pen, 502 for the fill, 503 for the symbol and 504 for
// the font; each opens its own picker, which starts at the current style of its kind.
TEST_F(SessionWindow, StyleCommandsOpenThePickerOfTheirNumber) {
    Window();
    const std::pair<int, const char*> commands[] = {
        {501, "Стиль линии"}, {502, "Стиль области"}, {503, "Стиль символа"}, {504, "Стиль текста"}};
    for (const auto& [id, title] : commands) {
        SCOPED_TRACE(id);
        QString shown;
        ui.onDialog = [&](QDialog& d) {
            shown = d.windowTitle();
            return false;
        };
        S().RunMenuCommand(id);
        EXPECT_EQ(shown, QString::fromUtf8(title));
    }
    ui.onDialog = [&](QDialog& d) {
        auto* picker = dynamic_cast<GisStylePicker*>(&d);
        picker->shape->setValue(7);
        return true;
    };
    S().RunMenuCommand(502);
    EXPECT_EQ(S().currentBrush.pattern, 7);
    EXPECT_THAT(S().Eval(QStringLiteral("CurrentBrush()")).toStdString(), HasSubstr("Brush (7,"));
}

TEST_F(SessionWindow, ToolBarFollowsTheArmedToolAndStatusBarTheCursor) {
    OpenDemo();
    S().RunMenuCommand(CompanionTool::PointPick);
    EXPECT_TRUE(Window().findChild<QAction*>(QStringLiteral("Tool2803"))->isChecked());
    Window().findChild<QAction*>(QStringLiteral("Tool1701"))->trigger();
    EXPECT_EQ(S().lastMenuCommand, CompanionTool::Select);
    EXPECT_TRUE(Window().findChild<QAction*>(QStringLiteral("Tool1701"))->isChecked());
    EXPECT_FALSE(Window().findChild<QAction*>(QStringLiteral("Tool2803"))->isChecked());

    GisMapWidget* map = MapOf(S().Windows().FrontMap()->id);
    ASSERT_NE(map, nullptr);
    const QPointF pixel = map->ToPixel(X0 + 20, Y0 + 30);
    QMouseEvent move(QEvent::MouseMove, pixel, map->mapToGlobal(pixel), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    EXPECT_THAT(Window().PositionField()->text().toStdString(), HasSubstr("X: 412020"));
    EXPECT_THAT(Window().PositionField()->text().toStdString(), HasSubstr("Y: 6025030"));
    EXPECT_THAT(Window().ScaleField()->text().toStdString(), HasSubstr("Масштаб 1:"));
    // The width in the session's words.
    EXPECT_THAT(Window().ScaleField()->text().toStdString(), HasSubstr(" м "));
    // Each field once on the whole bar, though the companion's status text carries them too.
    QString bar;
    for (const QLabel* field : Window().statusBar()->findChildren<QLabel*>())
        bar += field->text() + QLatin1Char('|');
    for (const char* field : {"X: ", "Y: ", "Изменяемый: ", "Масштаб 1:"})
        EXPECT_EQ(bar.count(QString::fromUtf8(field)), 1) << field << " in " << bar.toStdString();
    EXPECT_THAT(bar.toStdString(), Not(HasSubstr("Редактируемый")));
    // What the status text carries beyond them still shows.
    EXPECT_EQ(GisStatusTextBeyondOwnFields(QStringLiteral("X: 1.00 Y: 2.00\tИзменяемый: Parcels\tМасштаб 1:500\tУзлов: 4")),
              QStringLiteral("Узлов: 4"));

    // The zoom-in tool halves the width around the click.
    Window().findChild<QAction*>(QStringLiteral("Tool1705"))->trigger();
    const double zoom = S().Windows().FrontMap()->zoom;
    QMouseEvent press(QEvent::MouseButtonPress, pixel, map->mapToGlobal(pixel), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, pixel, map->mapToGlobal(pixel), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(map, &press);
    QApplication::sendEvent(map, &release);
    EXPECT_DOUBLE_EQ(S().Windows().FrontMap()->zoom, zoom / 2);
    EXPECT_NEAR(S().Windows().FrontMap()->centerX, X0 + 20, 1);
}

// A fresh session: the bar shows "Выбор" in hand and the map's first click selects with it, the
// plot under the cursor and nothing else; a click beside every object clears the selection.
TEST_F(SessionWindow, AFreshSessionsFirstClickSelectsWithTheToolItsBarShows) {
    OpenDemo();
    EXPECT_TRUE(Window().findChild<QAction*>(QStringLiteral("Tool1701"))->isChecked());
    EXPECT_EQ(host.Tools().ActiveTool(), CompanionTool::Select);
    GisMapWidget* map = MapOf(S().Windows().FrontMap()->id);
    ASSERT_NE(map, nullptr);
    const auto click = [&](double x, double y) {
        const QPointF pixel = map->ToPixel(x, y);
        QMouseEvent press(QEvent::MouseButtonPress, pixel, map->mapToGlobal(pixel), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, pixel, map->mapToGlobal(pixel), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(map, &press);
        QApplication::sendEvent(map, &release);
    };
    // Inside plot 2, away from its pond.
    click(X0 + 62, Y0 + 70);
    ASSERT_NE(S().Selection(), nullptr);
    EXPECT_EQ(S().Selection()->Base()->name, QStringLiteral("Parcels"));
    EXPECT_EQ(S().Selection()->ViewRowIDs(), QVector<int>{2});
    click(X0 - 500, Y0 + 500);
    EXPECT_EQ(S().Eval(QStringLiteral("SelectionInfo(3)")), QStringLiteral("0"));
}

TEST_F(SessionWindow, SavedWorkspaceOpensTheSameTablesAndMaps) {
    OpenDemo();
    // A new table not yet committed opens too.
    S().Do(QStringLiteral("Create Table Fresh (A Integer) File \"%1\"")
               .arg(dir.filePath(QStringLiteral("fresh.tab"))));
    ui.files.push_back(dir.filePath(QStringLiteral("again.wor")));
    Trigger("Файл/Сохранить рабочий набор…");
    EXPECT_EQ(Window().windowTitle(), QStringLiteral("ГИС-сессия — again.wor"));
    GisSessionHost other;
    other.OpenFile(dir.filePath(QStringLiteral("again.wor")));
    EXPECT_EQ(other.Session().Eval(QStringLiteral("NumTables()")), S().Eval(QStringLiteral("NumTables()")));
    EXPECT_EQ(other.Session().Windows().Count(), S().Windows().Count());
    const GisWindow* a = S().Windows().FrontMap();
    const GisWindow* b = other.Session().Windows().FrontMap();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->title, a->title);
    EXPECT_EQ(b->EditableLayer(), a->EditableLayer());
}

TEST_F(SessionWindow, Screenshot) {
    shots = true;
    OpenDemo();
    ui.choices.push_back(QStringLiteral("Parcels"));
    Trigger("Таблица/Новый список");
    Window().Area()->tileSubWindows();
    QApplication::processEvents();
    S().RunMenuCommand(CompanionTool::Select);
    Window().grab().save(QStringLiteral("/tmp/gis-session-main.png"));
    ui.onDialog = [&](QDialog& d) {
        if (auto* control = dynamic_cast<GisLayerControl*>(&d)) {
            control->resize(600, 260);
            control->grab().save(QStringLiteral("/tmp/gis-session-layers.png"));
        }
        return true;
    };
    Trigger("Карта/Управление слоями…");
    ui.onDialog = [&](QDialog& d) {
        auto* picker = dynamic_cast<GisStylePicker*>(&d);
        picker->shape->setValue(34);
        picker->color->setCurrentIndex(picker->color->findData(0xFF0000));
        picker->grab().save(QStringLiteral("/tmp/gis-session-symbol.png"));
        return false;
    };
    S().RunMenuCommand(GisStyleCommand::Symbol);
}

// The question about unsaved changes, asked also at the end, goes above the program's
// stay-on-top tool windows.
TEST(SessionDialogs, SaveQuestionStaysAboveTheToolWindows) {
    QWidget tool(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    tool.show();
    bool onTop = false;
    int seen = 0;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                ++seen;
                onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                box->button(QMessageBox::Discard)->click();
            }
    });
    GisSessionDialogs dialogs;
    EXPECT_EQ(dialogs.AskSave(nullptr, QStringLiteral("Сохранить изменения в таблице Parcels?"),
                              IGisSessionUi::Answer::Save),
              IGisSessionUi::Answer::Discard);
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(onTop);
}

} // namespace session_window_test
