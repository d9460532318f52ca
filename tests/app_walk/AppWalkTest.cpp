// The program as its user starts it: gis-session opens the demo workspace, its companion program
// starts terravox, both on this test's private session bus. Every button of every category of the
// bar, every item of the bar's menu and of the coordinates window's menu is pressed the way a
// screen reader presses it (terravox's test driver on the bus), and what the user then sees is
// checked: the window, the prompt in "Координаты и сообщения", the message.

#include "tests/common/WaitUntil.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int Wait = 60000;


enum class TEntry {
    Bar,        // the bar's button of the action Name
    BarMenu,    // the item Name of the bar's menu, opened on the button of the action On
    CoordsMenu, // the item Name of the coordinates tree's menu
    Then,       // the bar's button of the action Name, then the control On ("Window/Control")
    MapClick,   // the bar's button of the action Name, then a click on the map at On ("x y")
};

enum class TSelection {
    None,
    Node, // plot 1 of Parcels selected and its first point chosen in the coordinates tree
};

// Checks beyond what is shown.
enum class TCheck {
    None,
    Disabled,      // the entry offers no action (a disabled button or item)
    Toggles,       // the window Window changes its visibility, and back with a second press
    FixTwice,      // the button stays down; a second press with nothing selected releases it silently
    Horizontal,    // the bar lies horizontally
    ButtonRemoved, // the button of the action On leaves the bar
    ButtonBack,    // the button of the action On is on the bar again
    Silent,        // no message at all
    Control,       // the control On ("Window/Control") is there
    PressedAgain,  // a second press undoes the first without a message
};

struct TCase {
    const char* Name;
    TEntry Entry = TEntry::Bar;
    const char* On = nullptr;
    TSelection Selection = TSelection::None;
    // What appears; each given must hold.
    const char* Window = nullptr; // a visible window by its object name or caption
    const char* Prompt = nullptr; // the information memo of the coordinates window
    const char* Message = nullptr; // contained in a message box's text
    const char* Opened = nullptr;  // contained in an address handed to the desktop's opener
    TCheck Check = TCheck::None;
};

const char* const Wizard = "Следуйте указаниям мастера";
const char* const ByCoordinates = "Введите координаты точки / укажите точку на Карте.";
const char* const Intersection = "Введите координаты точек, с помощью которых будет строиться засечка и нажмите "
                                 "кнопку \"Построить засечку\"";
const char* const NodeTableMissing = "не найдена";

// Bar buttons in the order of their categories, then the menus.
const TCase Cases[] = {
    // "Окна"
    {"ActionUndo", TEntry::Bar, nullptr, TSelection::None, nullptr, nullptr, nullptr, nullptr, TCheck::Disabled},
    {"ActionCoordsForm", TEntry::Bar, nullptr, TSelection::None, "CoordsForm", nullptr, nullptr, nullptr,
     TCheck::Toggles},
    {"ActionReports", TEntry::Bar, nullptr, TSelection::None, "fmReports"},
    {"ActionQueryLibrary", TEntry::Bar, nullptr, TSelection::None, "fmQueryLibrary"},
    {"ActionLayerInfo", TEntry::Bar, nullptr, TSelection::None, "fmLayerInfo"},
    // The settings name no reference table that exists: the window says so.
    {"ActionReference", TEntry::Bar, nullptr, TSelection::None, "rfmReference", nullptr,
     "Таблица со справочными данными"},
    // A new plan of schema 04: its pages are the schema-04 pages the program hands the window.
    {"ActionMP", TEntry::Bar, "FormMP/EditCFDate", TSelection::None, "FormMP", nullptr, nullptr, nullptr,
     TCheck::Control},
    // The program does not ship the classifier of application purposes: the window names it.
    {"ActionZone", TEntry::Bar, nullptr, TSelection::None, "FormMainZones", nullptr, "dAction.xsd"},
    {"ActionFixNumberPoints", TEntry::Bar, nullptr, TSelection::None, nullptr, nullptr, nullptr, nullptr,
     TCheck::FixTwice},
    // "Мастера"
    {"ActionMergeTables", TEntry::Bar, nullptr, TSelection::None, "MergeDlg", Wizard},
    {"ActionPackTables", TEntry::Bar, nullptr, TSelection::None, "PackDlg", Wizard},
    {"ActionTransform", TEntry::Bar, nullptr, TSelection::None, "TransformDlg", Wizard},
    {"ActionMasterPoint", TEntry::Bar, nullptr, TSelection::None, "TeodolitForm2", Wizard},
    {"ActionMasterResponse", TEntry::Bar, nullptr, TSelection::None, "MasterResponseDlg", Wizard},
    {"ActionChangeProj", TEntry::Bar, nullptr, TSelection::None, "ChangeProjDlg", Wizard},
    {"ActionImportMIF", TEntry::Bar, nullptr, TSelection::None, "ImportMIFDlg", Wizard},
    {"ActionExportMIF", TEntry::Bar, nullptr, TSelection::None, "ExportMIFDlg", Wizard},
    // "Редактирование"
    {"ActionExtension", TEntry::Bar, nullptr, TSelection::None, "ToolWin", "Выберите линейный объект для продления"},
    {"ActionIntersection", TEntry::Bar, nullptr, TSelection::None, nullptr, "Выберите первый линейный объект"},
    {"ActionJoining", TEntry::Bar, nullptr, TSelection::None, nullptr, "Выберите присоединяемый объект"},
    {"ActionJoiningWithPartition", TEntry::Bar, nullptr, TSelection::None, nullptr, "Выберите присоединяемый объект"},
    {"ActionInterpart", TEntry::Bar, nullptr, TSelection::None, nullptr, "Выберите первый рассекаемый объект"},
    {"ActionPartion", TEntry::Bar, nullptr, TSelection::None, "ToolWin", "Выберите разрезаемый объект"},
    {"ActionExplode", TEntry::Bar, nullptr, TSelection::None, nullptr, "Выберите сложный объект"},
    {"ActionRotate", TEntry::Bar, nullptr, TSelection::None, "ToolWin", "Выберите объект для поворота"},
    {"ActionChangeAttr", TEntry::Bar, nullptr, TSelection::None, "ToolWin",
     "Выбирайте объекты для чтения атрибутов / для установки текущих атрибутов (с установленным флажком)"},
    {"ActionFindAttr", TEntry::Bar, nullptr, TSelection::None, "ToolWin",
     "Выбирайте объекты для чтения атрибутов. После того как будут сформированы шаблоны поиска по атрибутам "
     "нажмите кнопку \"Выбрать\""},
    {"ActionParallelMove", TEntry::Bar, nullptr, TSelection::None, "ToolWin",
     "Выберите объект для параллельного перемещения"},
    {"ActionChangeGeometry", TEntry::Bar, nullptr, TSelection::None, "ToolWin",
     "Выберите объект для исправления геометрии (укажите исправляемую сторону объекта)"},
    {"ActionChangeRotation", TEntry::Bar, nullptr, TSelection::None, "ToolWin", "Выберите объект для изменения обхода"},
    {"ActionTruncCoords", TEntry::Bar, nullptr, TSelection::None, "ToolWin",
     "Выберите таблицу или селектируйте объекты для изменения точности координат"},
    {"ActionCutMap", TEntry::Bar, nullptr, TSelection::None, "ToolWin", "Укажите участок на карте для вырезания"},
    {"ActionCutMap", TEntry::Then, "ToolWin/DirectoryEditCutButton", TSelection::None,
     "Выберите каталог, куда будут сохранены вырезанные слои карты"},
    // "Создание"
    {"ActionPoint", TEntry::Bar, nullptr, TSelection::None, "ToolWin2", ByCoordinates},
    {"ActionLine", TEntry::Bar, nullptr, TSelection::None, "ToolWin2", ByCoordinates},
    {"ActionPLine", TEntry::Bar, nullptr, TSelection::None, "ToolWin2", ByCoordinates},
    {"ActionRegion", TEntry::Bar, nullptr, TSelection::None, "ToolWin2", ByCoordinates},
    {"ActionExtractObjects", TEntry::Bar, nullptr, TSelection::None, "Создание объектов по кадастровым выпискам",
     "Укажите файл или архив с выпиской из кадастровой палаты и нажмите кнопку Создать для построения объектов "
     "из выписки"},
    {"ActionRotatedRect", TEntry::Bar, nullptr, TSelection::None, "ToolWin", "Введите первую сторону области"},
    {"ActionOrthoRegion", TEntry::Bar, nullptr, TSelection::None, "ToolWin", "Введите первую точку области"},
    {"ActionRegionPlus", TEntry::Bar, nullptr, TSelection::None, "ToolWin", "Введите первую точку области"},
    {"ActionLineActiveAngle", TEntry::Bar, nullptr, TSelection::None, "ToolWin",
     "Выберите линейную часть объекта, от которой будет производится построение"},
    {"ActionLineZasechka", TEntry::Bar, nullptr, TSelection::None, "ToolWin", Intersection},
    {"ActionAngleZasechka", TEntry::Bar, nullptr, TSelection::None, "ToolWin", Intersection},
    {"ActionPicket", TEntry::Bar, nullptr, TSelection::None, "ToolWin",
     "Выберите необходимые таблицы для построения пикетов"},
    // The demo's map at its scale asks before a grid of many nodes. The driver answers yes: the
    // second press takes the grid away, which the session would otherwise draw, tens of thousands
    // of nodes, at every repaint of the steps after this one.
    {"ActionGrid", TEntry::Bar, nullptr, TSelection::None, nullptr, nullptr, "Отобразить координатную сетку?",
     nullptr, TCheck::PressedAgain},
    {"ActionShowNodes", TEntry::Bar, nullptr, TSelection::None, nullptr, "Выберите объект на каком-либо слое"},
    // The corner of plot 2, where two of its sides meet: the user chooses the base line.
    {"ActionLineActiveAngle", TEntry::MapClick, "412060 6025000", TSelection::None, "ChooseLine",
     "Нажмите кнопку мыши для принятия изменений"},

    // The bar's menu.
    {"Зафиксировать кнопку", TEntry::BarMenu, "ActionPackTables", TSelection::None, "PackDlg", Wizard},
    {"Зафиксировать кнопку", TEntry::BarMenu, "ActionTransform", TSelection::None, "TransformDlg", Wizard},
    {"Зафиксировать кнопку", TEntry::BarMenu, "ActionMasterPoint", TSelection::None, "TeodolitForm2", Wizard},
    {"Зафиксировать кнопку", TEntry::BarMenu, "ActionExtension", TSelection::None, "ToolWin",
     "Выберите линейный объект для продления"},
    {"Зафиксировать кнопку", TEntry::BarMenu, "ActionReports", TSelection::None, nullptr, nullptr, nullptr, nullptr,
     TCheck::Disabled},
    {"1 Простое построение", TEntry::BarMenu, "ActionOrthoRegion", TSelection::None, nullptr, nullptr, nullptr,
     nullptr, TCheck::Silent},
    {"2 Перпендикулярное построение", TEntry::BarMenu, "ActionOrthoRegion", TSelection::None, nullptr, nullptr,
     nullptr, nullptr, TCheck::Silent},
    {"Горизонтальное расположение панели", TEntry::BarMenu, "ActionPoint", TSelection::None, nullptr, nullptr,
     nullptr, nullptr, TCheck::Horizontal},
    {"Добавить кнопку на панель...", TEntry::BarMenu, "ActionPoint", TSelection::None,
     "Добавление кнопки на панель инструментов"},
    {"Удалить кнопку с панели", TEntry::BarMenu, "ActionExplode", TSelection::None, nullptr, nullptr, nullptr,
     nullptr, TCheck::ButtonRemoved},
    {"Сброс настроек панели...", TEntry::BarMenu, "ActionPoint", TSelection::None, nullptr, nullptr,
     "Удалить все пользовательские настройки панели инструментов?", nullptr, TCheck::ButtonBack},
    {"Настройки...", TEntry::BarMenu, "ActionPoint", TSelection::None, "OptionsDlg"},
    {"Проверить наличие обновлений...", TEntry::BarMenu, "ActionPoint", TSelection::None, nullptr, nullptr,
     "отказал в соединении"},
    {"Помощь", TEntry::BarMenu, "ActionPoint", TSelection::None, nullptr, nullptr, nullptr, "help"},
    {"О программе...", TEntry::BarMenu, "ActionPoint", TSelection::None, "fmAbout"},

    // The coordinates tree's menu, on the first point of plot 1: the node-point table of the
    // settings names a file that is not there.
    // The demo's points carry no names: the program refuses to store them, naming the point.
    {"Сохранить точку в таблицу узловых точек", TEntry::CoordsMenu, nullptr, TSelection::Node, nullptr, nullptr,
     "«Наименование точки 1 контура 1»: значение не указано."},
    {"Сохранить все точки объекта в таблицу узловых точек", TEntry::CoordsMenu, nullptr, TSelection::Node, nullptr,
     nullptr, "«Наименование точки 1 контура 1»: значение не указано."},
    {"Перезагрузить таблицу узловых точек", TEntry::CoordsMenu, nullptr, TSelection::Node, nullptr, nullptr,
     NodeTableMissing},
    {"Показать объект на Карте", TEntry::CoordsMenu, nullptr, TSelection::Node, nullptr, nullptr, nullptr, nullptr,
     TCheck::Silent},
    {"Сохранить...", TEntry::CoordsMenu, nullptr, TSelection::Node, "SaveCoords"},
    {"Настройки...", TEntry::CoordsMenu, nullptr, TSelection::Node, "OptionsDlg"},
    {"Проверить наличие обновлений...", TEntry::CoordsMenu, nullptr, TSelection::Node, nullptr, nullptr,
     "отказал в соединении"},
    {"Помощь", TEntry::CoordsMenu, nullptr, TSelection::Node, nullptr, nullptr, nullptr, "CoordEndMesage"},
    {"О программе...", TEntry::CoordsMenu, nullptr, TSelection::Node, "fmAbout"},
    {"Изменить наименование точки", TEntry::CoordsMenu, nullptr, TSelection::Node, "Ввод наименования точки"},
    // Without a node, the node's items are offered disabled.
    {"Изменить", TEntry::CoordsMenu, nullptr, TSelection::None, nullptr, nullptr, nullptr, nullptr, TCheck::Disabled},
    {"Сохранить точку в таблицу узловых точек", TEntry::CoordsMenu, nullptr, TSelection::None, nullptr, nullptr,
     nullptr, nullptr, TCheck::Disabled},
    {"Сохранить все точки объекта в таблицу узловых точек", TEntry::CoordsMenu, nullptr, TSelection::None, nullptr,
     nullptr, nullptr, nullptr, TCheck::Disabled},
    {"Показать объект на Карте", TEntry::CoordsMenu, nullptr, TSelection::None, nullptr, nullptr, nullptr, nullptr,
     TCheck::Disabled},
};

void Stop(QProcess& P) {
    if (P.state() == QProcess::NotRunning)
        return;
    P.terminate();
    if (!P.waitForFinished(20000))
        P.kill();
    P.waitForFinished(5000);
}

class AppWalk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new QTemporaryDir;
        ASSERT_TRUE(folder->isValid());
        // The session may write the editable table: it works on a copy of the demo.
        const QDir demo(QStringLiteral(DEMO_DIR));
        const QString copy = folder->filePath(QStringLiteral("demo"));
        ASSERT_TRUE(QDir().mkpath(copy));
        for (const QString& f : demo.entryList({QStringLiteral("*.tab"), QStringLiteral("*.dat"), QStringLiteral("*.map"),
                                                QStringLiteral("*.id"), QStringLiteral("*.wor")},
                                               QDir::Files))
            ASSERT_TRUE(QFile::copy(demo.filePath(f), copy + QLatin1Char('/') + f)) << f.toStdString();
        // A node-point table whose file is missing, an update server that refuses at once, no splash.
        const QString settings = folder->filePath(QStringLiteral("config/QARTO/5.0"));
        ASSERT_TRUE(QDir().mkpath(settings));
        QFile ini(settings + QStringLiteral("/terravox.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Settings]\nCheckBoxPointTable=1\nEditPointTable=%1\nEditPointNameCol=NAME\n"
                                 "[Parameters]\nFShowSplash=0\nUpdateServer=https://127.0.0.1:9/\n")
                      .arg(folder->filePath(QStringLiteral("missing/nodes.tab")))
                      .toUtf8());
        ini.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // "Run Application" finds terravox on the path, as scripts/run.sh arranges it.
        env.insert(QStringLiteral("PATH"), QStringLiteral(TERRAVOX_FOLDER ":") + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TERRAVOX_LOCK_DIR"), folder->path());
        env.insert(QStringLiteral("TERRAVOX_UI_ECHO"), QStringLiteral("1"));
        env.insert(QStringLiteral("TERRAVOX_TEST_DRIVER"), QStringLiteral("1"));
        session = new QProcess;
        session->setProcessEnvironment(env);
        session->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        session->start(QStringLiteral(GIS_SESSION), {copy + QStringLiteral("/demo.wor")});
        ASSERT_TRUE(session->waitForStarted(Wait));
        QByteArray out;
        while (!out.contains("ready") && session->waitForReadyRead(Wait))
            out += session->readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();

        driver = new QDBusInterface(QStringLiteral("terravox.Application"), QStringLiteral("/TestDriver"),
                                    QStringLiteral("terravox.TestDriver"));
        gis = new QDBusInterface(QStringLiteral("MapInfo.Application"), QStringLiteral("/ScenarioDriver"),
                                 QStringLiteral("terravox.GisScenarioDriver"));
        ASSERT_TRUE(WaitUntil(
            [] {
                const QDBusReply<QStringList> w = driver->call(QStringLiteral("Windows"));
                return w.isValid() && w.value().contains(QStringLiteral("ButtonsForm|+"));
            },
            Wait))
            << "terravox did not come up with its driver";
    }

    static void TearDownTestSuite() {
        delete driver;
        delete gis;
        driver = gis = nullptr;
        if (session) {
            Stop(*session);
            delete session;
            session = nullptr;
        }
        delete folder;
        folder = nullptr;
    }

    static QStringList Strings(const char* Method, const QVariant& A = {}) {
        const QDBusReply<QStringList> r = A.isValid() ? driver->call(QLatin1String(Method), A)
                                                      : driver->call(QLatin1String(Method));
        return r.isValid() ? r.value() : QStringList();
    }
    static bool Bool(const char* Method, const QVariant& A, const QVariant& B = {}) {
        const QDBusReply<bool> r =
            B.isValid() ? driver->call(QLatin1String(Method), A, B) : driver->call(QLatin1String(Method), A);
        return r.isValid() && r.value();
    }
    static QString Text(const char* Method, const QVariant& A = {}) {
        const QDBusReply<QString> r = A.isValid() ? driver->call(QLatin1String(Method), A)
                                                  : driver->call(QLatin1String(Method));
        return r.isValid() ? r.value() : QString();
    }

    static bool WindowShown(const QString& Window) {
        for (const QString& w : Strings("Windows"))
            if (w.section(QLatin1Char('|'), 0, 0) == Window || w.section(QLatin1Char('|'), 1) == Window)
                return true;
        return false;
    }
    // The bar's button of Action: "" when the bar has none, else "enabled|checked".
    static QString ButtonState(const QString& Action) {
        for (const QString& b : Strings("BarButtons"))
            if (b.section(QLatin1Char('|'), 0, 0) == Action)
                return b.section(QLatin1Char('|'), 1);
        return {};
    }

    void Select(TSelection S) {
        gis->call(QStringLiteral("SelectRows"), QStringLiteral("Parcels"), QVariant::fromValue(QList<int>{}));
        if (S == TSelection::Node) {
            // The tree is rebuilt when the report of the new selection arrives: the node is chosen
            // after that.
            QThread::msleep(500);
            gis->call(QStringLiteral("SelectRows"), QStringLiteral("Parcels"), QVariant::fromValue(QList<int>{1}));
            QThread::msleep(1500);
            // A point of the region (kind 10: not one of the node-point table).
            ASSERT_TRUE(WaitUntil([] { return Bool("SelectTreeNode", QStringLiteral("CoordsForm/Coords"), 10); }))
                << "no point of plot 1 in the coordinates tree";
            // A late report of the same selection rebuilds the tree on a loaded machine: choose the
            // node again once it has settled.
            QThread::msleep(1000);
            ASSERT_TRUE(WaitUntil([] { return Bool("SelectTreeNode", QStringLiteral("CoordsForm/Coords"), 10); }));
        } else {
            WaitUntil([] { return Bool("SelectTreeNode", QStringLiteral("CoordsForm/Coords"), -1); });
        }
    }

    // Opens the menu and presses Item; false when the menu has no enabled item of that text.
    bool MenuPress(const TCase& C, const QString& Item) {
        const bool opened =
            C.Entry == TEntry::BarMenu
                ? Bool("ContextMenu", QStringLiteral("ButtonsForm/Button") + QLatin1String(C.On))
                : Bool("ContextMenu", QStringLiteral("CoordsForm/Coords"));
        EXPECT_TRUE(opened);
        QStringList items;
        EXPECT_TRUE(WaitUntil([&] {
            items = Strings("MenuItems");
            return !items.isEmpty();
        })) << "no menu";
        const bool enabled = items.contains(Item + QStringLiteral("|1"));
        if (!enabled) {
            if (C.Check != TCheck::Disabled)
                ADD_FAILURE() << "not offered among " << items.join(QLatin1String(", ")).toStdString();
            driver->call(QStringLiteral("Reset"));
            return false;
        }
        return Bool("MenuPress", Item);
    }

    bool Act(const TCase& C) {
        if (C.Entry == TEntry::Bar)
            return Bool("Press", QStringLiteral("ButtonsForm/Button") + QLatin1String(C.Name));
        if (C.Entry == TEntry::Then) {
            if (!Bool("Press", QStringLiteral("ButtonsForm/Button") + QLatin1String(C.Name)))
                return false;
            const QString control = QLatin1String(C.On);
            const QString window = control.section(QLatin1Char('/'), 0, 0);
            return WaitUntil([&] { return WindowShown(window); }) && Bool("Press", control);
        }
        if (C.Entry == TEntry::MapClick) {
            // The click counts once the operation has asked for it.
            const QString idle = Text("Prompt");
            if (!Bool("Press", QStringLiteral("ButtonsForm/Button") + QLatin1String(C.Name)) ||
                !WaitUntil([&] { return Text("Prompt") != idle; }))
                return false;
            const QStringList at = QString::fromLatin1(C.On).split(QLatin1Char(' '));
            // The program answers the click with a modal window: the call is not waited for.
            const auto click = [&] {
                gis->callWithArgumentList(QDBus::NoBlock, QStringLiteral("Click"),
                                          {at[0].toDouble(), at[1].toDouble(), false, 1.0});
            };
            click();
            // On a loaded machine the first click can reach the map before the operation's tool
            // does; a user would click again.
            if (C.Window && !WaitUntil([&] { return WindowShown(QString::fromUtf8(C.Window)); }, 10000))
                click();
            return true;
        }
        return MenuPress(C, QString::fromUtf8(C.Name));
    }

    static QStringList messages, opened;
    static void Collect() {
        messages << Strings("Messages");
        opened << Strings("Opened");
    }

    static QTemporaryDir* folder;
    static QProcess* session;
    static QDBusInterface* driver;
    static QDBusInterface* gis;
};

QTemporaryDir* AppWalk::folder = nullptr;
QProcess* AppWalk::session = nullptr;
QDBusInterface* AppWalk::driver = nullptr;
QDBusInterface* AppWalk::gis = nullptr;
QStringList AppWalk::messages;
QStringList AppWalk::opened;

TEST_F(AppWalk, EveryBarButtonAndMenuItemOpensWhatItShould) {
    ASSERT_NE(driver, nullptr);
    // Every button of the bar as the program lays it out has its case.
    QStringList covered;
    for (const TCase& c : Cases)
        if (c.Entry == TEntry::Bar)
            covered << QLatin1String(c.Name);
    const QStringList buttons = Strings("BarButtons");
    ASSERT_FALSE(buttons.isEmpty());
    for (const QString& b : buttons)
        EXPECT_TRUE(covered.contains(b.section(QLatin1Char('|'), 0, 0))) << b.toStdString();

    // TERRAVOX_WALK_CASES (a pattern of the entries' names) walks only those, to check one quickly.
    const QRegularExpression only(qEnvironmentVariable("TERRAVOX_WALK_CASES"));
    for (const TCase& c : Cases) {
        const std::string entry = std::string(c.Name) + (c.On ? std::string(" on ") + c.On : std::string()) +
                                  (c.Selection == TSelection::Node ? " (a point chosen)" : "");
        if (!only.pattern().isEmpty() && !QString::fromStdString(entry).contains(only))
            continue;
        SCOPED_TRACE(entry);
        driver->call(QStringLiteral("Reset"));
        Select(c.Selection);
        Collect();
        messages.clear();
        opened.clear();
        const bool before = c.Window && WindowShown(QLatin1String(c.Window));

        const bool acted = Act(c);
        if (c.Check == TCheck::Disabled) {
            EXPECT_FALSE(acted) << "offered while it should be disabled";
            continue;
        }
        ASSERT_TRUE(acted) << "the entry offers no action";

        if (c.Window && c.Check == TCheck::Toggles) {
            EXPECT_TRUE(WaitUntil([&] { return WindowShown(QLatin1String(c.Window)) != before; }));
            ASSERT_TRUE(Act(c));
            EXPECT_TRUE(WaitUntil([&] { return WindowShown(QLatin1String(c.Window)) == before; }));
        } else if (c.Window) {
            EXPECT_TRUE(WaitUntil([&] { return WindowShown(QString::fromUtf8(c.Window)); }))
                << "not shown: " << c.Window << "\nshown: " << Strings("Windows").join(QLatin1String(", ")).toStdString();
        }
        if (c.Prompt) {
            EXPECT_TRUE(WaitUntil([&] { return Text("Prompt").trimmed() == QString::fromUtf8(c.Prompt); }))
                << "prompt: " << Text("Prompt").toStdString();
        }
        if (c.Message) {
            EXPECT_TRUE(WaitUntil([&] {
                Collect();
                return messages.join(QLatin1Char('\n')).contains(QString::fromUtf8(c.Message));
            })) << "messages: " << messages.join(QLatin1String(" / ")).toStdString();
        }
        if (c.Opened) {
            EXPECT_TRUE(WaitUntil([&] {
                Collect();
                return opened.join(QLatin1Char('\n')).contains(QString::fromUtf8(c.Opened));
            })) << "opened: " << opened.join(QLatin1String(" / ")).toStdString();
        }
        switch (c.Check) {
        case TCheck::FixTwice:
            EXPECT_TRUE(WaitUntil([&] { return ButtonState(QLatin1String(c.Name)) == QLatin1String("1|1"); }))
                << ButtonState(QLatin1String(c.Name)).toStdString();
            ASSERT_TRUE(Act(c));
            EXPECT_TRUE(WaitUntil([&] { return ButtonState(QLatin1String(c.Name)) == QLatin1String("1|0"); }))
                << "the second press leaves it " << ButtonState(QLatin1String(c.Name)).toStdString();
            break;
        case TCheck::Horizontal:
            EXPECT_TRUE(WaitUntil([] {
                const QStringList s = Text("Size", QStringLiteral("ButtonsForm")).split(QLatin1Char(' '));
                return s.size() == 2 && s[0].toInt() > s[1].toInt();
            })) << Text("Size", QStringLiteral("ButtonsForm")).toStdString();
            break;
        case TCheck::ButtonRemoved:
            EXPECT_TRUE(WaitUntil([&] { return ButtonState(QLatin1String(c.On)).isEmpty(); }));
            break;
        case TCheck::ButtonBack:
            EXPECT_TRUE(WaitUntil([&] { return !ButtonState(QLatin1String("ActionExplode")).isEmpty(); }));
            break;
        case TCheck::Control:
            EXPECT_FALSE(Text("Size", QLatin1String(c.On)).isEmpty()) << "no " << c.On;
            break;
        case TCheck::PressedAgain:
            Collect();
            messages.clear();
            ASSERT_TRUE(Act(c));
            break;
        default:
            break;
        }
        if (c.Check == TCheck::Silent || c.Check == TCheck::FixTwice || c.Check == TCheck::PressedAgain ||
            (c.Window && !c.Message)) {
            // What fails shows its message soon after the press.
            QThread::msleep(300);
            Collect();
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1String(" / ")).toStdString();
        }
    }
    driver->call(QStringLiteral("Reset"));
}

} // namespace
