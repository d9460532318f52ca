#include "SessionWindow.h"

#include "BrowserWidget.h"
#include "LayerControl.h"
#include "MapWidget.h"
#include "ProjectionDialog.h"
#include "SessionHost.h"
#include "SessionUi.h"
#include "StylePicker.h"
#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisMapPainter.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/CompanionToolsMap.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A distance unit as the status bar of a Russian session writes it; units without a Russian
// abbreviation keep their code.
QString DistanceUnitText(const QString& unit) {
    static const std::pair<const char*, const char*> texts[] = {
        {"m", "м"}, {"km", "км"}, {"cm", "см"}, {"mm", "мм"}, {"mi", "ми"}, {"nmi", "мор. ми"},
        {"in", "дюйм"}, {"ft", "фут"}, {"yd", "ярд"}};
    for (const auto& [code, text] : texts)
        if (unit == QLatin1String(code))
            return QString::fromUtf8(text);
    return unit;
}

constexpr double PixelsPerInch = 96;
const QString AppTitle = QStringLiteral("ГИС-сессия");

QString Num(double v) {
    return QString::number(v, 'g', 15);
}

} // namespace

QString GisSessionSettingsFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/QARTO/5.0/gis-session.ini");
}

GisSessionWindow::GisSessionWindow(GisSessionHost& host, IGisSessionUi& ui, const QString& settingsFile,
                                   QWidget* parent)
    : QMainWindow(parent), FHost(host), FUi(ui), FSettingsFile(settingsFile) {
    setObjectName(QStringLiteral("GisSessionWindow"));
    FArea = new QMdiArea(this);
    FArea->setObjectName(QStringLiteral("MdiArea"));
    FArea->setBackground(QColor(0xA0, 0xA0, 0xA0));
    setCentralWidget(FArea);
    BuildMenus();
    BuildToolBar();

    FPosition = new QLabel(this);
    FPosition->setObjectName(QStringLiteral("StatusPosition"));
    FScale = new QLabel(this);
    FScale->setObjectName(QStringLiteral("StatusScale"));
    FEditable = new QLabel(this);
    FEditable->setObjectName(QStringLiteral("StatusEditable"));
    FCompanion = new QLabel(this);
    FCompanion->setObjectName(QStringLiteral("StatusCompanion"));
    statusBar()->addWidget(FPosition);
    statusBar()->addWidget(FScale);
    statusBar()->addWidget(FEditable);
    statusBar()->addWidget(FCompanion, 1);

    connect(FArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
        if (FSyncing || !sub)
            return;
        // The clicked window becomes the session's front window.
        const int id = sub->property("gisWindow").toInt();
        GisWindows& windows = FHost.Session().Windows();
        if (windows.Find(id) && windows.FrontWindow() != id)
            windows.BringToFront(id);
        UpdateStatus();
    });

    // Hooks stay with the session after we go: they check that we are still here.
    const std::weak_ptr<bool> alive = FAlive;
    GisSession& s = FHost.Session();
    const auto later = [this, alive](auto...) {
        if (!alive.expired())
            ScheduleSync();
    };
    s.Windows().onWindowChanged.push_back(later);
    s.Windows().onFrontWindowChanged.push_back(later);
    s.Windows().onEditableLayerChanged.push_back(later);
    s.onTableAdded.push_back(later);
    s.onTableClosing.push_back(later);
    s.onStatusText.push_back([this, alive](const QString& text) {
        if (!alive.expired())
            FCompanion->setText(GisStatusTextBeyondOwnFields(text).replace(QLatin1Char('\t'), QStringLiteral("   ")));
    });
    s.onMenuCommand.push_back([this, alive](int id) {
        if (alive.expired())
            return;
        if (id >= GisStyleCommand::Line && id <= GisStyleCommand::Text) {
            PickStyle(id);
            return;
        }
        if ((id >= 1700 && id < 1800) || (id >= CompanionTool::Tracking && id <= CompanionTool::CutPolygon))
            FGisTool = id;
        UpdateTools();
    });
    // ChooseProjection$: the projection dialog over the session's window.
    s.onChooseProjection = [this, alive](const QString& clause) {
        if (alive.expired())
            return QString();
        GisProjectionDialog dialog(clause, this);
        return FUi.Run(dialog) ? dialog.Clause() : QString();
    };
    // The companion program's verbs change what the maps show without a table edit ("Set Nodes").
    GisCompanionProgram& program = FHost.Program();
    if (program.verbHandler) {
        auto inner = program.verbHandler;
        program.verbHandler = [this, alive, inner](const QString& text) {
            const QString answer = inner(text);
            if (!alive.expired())
                for (const auto& [id, sub] : FSubs)
                    if (sub && sub->widget())
                        sub->widget()->update();
            return answer;
        };
    }

    // The place the user left it in; on first start the screen beside the program's tool window,
    // which keeps its own place at the left.
    // The position kept is the frame's (where the user sees the window), the size the client's.
    // Where the frame goes is settled once the window manager has framed the window (showEvent).
    QSettings settings(FSettingsFile, QSettings::IniFormat);
    const QRect saved = settings.value(QStringLiteral("MainWindow/Frame")).toRect();
    if (saved.isValid()) {
        FPlacedFrame = saved.topLeft();
        resize(saved.size());
    } else {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect free = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
        const int toolWidth = std::min(360, free.width() / 4);
        FPlacedFrame = QPoint(free.x() + toolWidth, free.y());
        resize(free.width() - toolWidth, free.height());
    }
    move(FPlacedFrame);
    FPlacedSize = size();
    Sync();
}

GisSessionWindow::~GisSessionWindow() {
    FAlive.reset();
    // The area tells of its last active window while it goes: nobody of ours listens any more.
    disconnect(FArea, nullptr, this, nullptr);
}

void GisSessionWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    file->setObjectName(QStringLiteral("MenuFile"));
    file->addAction(QStringLiteral("Открыть таблицу…"), this, &GisSessionWindow::OpenTable);
    file->addAction(QStringLiteral("Открыть рабочий набор…"), this, &GisSessionWindow::OpenWorkspace);
    file->addSeparator();
    file->addAction(QStringLiteral("Сохранить таблицу"), this, &GisSessionWindow::CommitTable);
    file->addAction(QStringLiteral("Сохранить копию как…"), this, &GisSessionWindow::SaveCopy);
    file->addAction(QStringLiteral("Закрыть таблицу"), this, &GisSessionWindow::CloseTable);
    file->addSeparator();
    file->addAction(QStringLiteral("Сохранить рабочий набор…"), this, &GisSessionWindow::SaveWorkspace);
    file->addSeparator();
    file->addAction(QStringLiteral("Выход"), this, &QWidget::close);

    QMenu* map = menuBar()->addMenu(QStringLiteral("Карта"));
    map->setObjectName(QStringLiteral("MenuMap"));
    map->addAction(QStringLiteral("Новая карта"), this, &GisSessionWindow::NewMap);
    map->addAction(QStringLiteral("Управление слоями…"), this, &GisSessionWindow::LayerControl);
    map->addAction(QStringLiteral("Показать слой целиком"), this, &GisSessionWindow::ZoomEntireLayer);
    map->addAction(QStringLiteral("Предыдущий вид"), this, &GisSessionWindow::PreviousView);
    map->addAction(QStringLiteral("Масштаб…"), this, &GisSessionWindow::SetScale);

    QMenu* table = menuBar()->addMenu(QStringLiteral("Таблица"));
    table->setObjectName(QStringLiteral("MenuTable"));
    table->addAction(QStringLiteral("Новый список"), this, &GisSessionWindow::NewBrowser);

    FWindowMenu = menuBar()->addMenu(QStringLiteral("Окно"));
    FWindowMenu->setObjectName(QStringLiteral("MenuWindow"));
    RebuildWindowMenu();
}

void GisSessionWindow::RebuildWindowMenu() {
    FWindowMenu->clear();
    FWindowMenu->addAction(QStringLiteral("Каскадом"), FArea, &QMdiArea::cascadeSubWindows);
    FWindowMenu->addAction(QStringLiteral("Мозаикой"), FArea, &QMdiArea::tileSubWindows);
    FWindowMenu->addSeparator();
    int n = 0;
    const int front = FHost.Session().Windows().FrontWindow();
    for (const auto& w : FHost.Session().Windows().All()) {
        QAction* a = FWindowMenu->addAction(QStringLiteral("&%1 %2").arg(++n).arg(w->title));
        a->setCheckable(true);
        a->setChecked(w->id == front);
        const int id = w->id;
        connect(a, &QAction::triggered, this, [this, id] {
            if (QMdiSubWindow* sub = SubWindow(id))
                FArea->setActiveSubWindow(sub);
        });
    }
}

void GisSessionWindow::BuildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Операции"));
    bar->setObjectName(QStringLiteral("ToolBarMap"));
    FTools = new QActionGroup(this);
    FTools->setExclusive(true);
    const struct {
        int id;
        const char* text;
    } tools[] = {{CompanionTool::Select, "Выбор"},
                 {GisMapTool::Pan, "Сдвиг"},
                 {GisMapTool::ZoomIn, "Увеличить"},
                 {GisMapTool::ZoomOut, "Уменьшить"},
                 {GisMapTool::Info, "Информация"},
                 {CompanionTool::Tracking, "Слежение"},
                 {CompanionTool::SideDrawing, "Построение стороны"},
                 {CompanionTool::VertexInput, "Ввод вершин"},
                 {CompanionTool::PointPick, "Выбор точки"},
                 {CompanionTool::CutRectangle, "Вырезать прямоугольником"},
                 {CompanionTool::CutPolygon, "Вырезать многоугольником"}};
    for (const auto& t : tools) {
        if (t.id == CompanionTool::Tracking)
            bar->addSeparator();
        QAction* a = bar->addAction(QString::fromUtf8(t.text));
        a->setCheckable(true);
        a->setData(t.id);
        a->setObjectName(QStringLiteral("Tool%1").arg(t.id));
        FTools->addAction(a);
        FToolActions[t.id] = a;
        const int id = t.id;
        // The same command the system sends for the tool.
        connect(a, &QAction::triggered, this,
                [this, id] { Run(QStringLiteral("Run Menu Command %1").arg(id)); });
    }
    UpdateTools();
}

void GisSessionWindow::UpdateTools() {
    const int companion = FHost.Tools().ActiveTool();
    const int id = companion ? companion : FGisTool;
    const auto it = FToolActions.find(id);
    if (it != FToolActions.end()) {
        it->second->setChecked(true);
    } else if (QAction* checked = FTools->checkedAction()) {
        FTools->setExclusive(false);
        checked->setChecked(false);
        FTools->setExclusive(true);
    }
}

QAction* GisSessionWindow::Action(const QString& path) const {
    const QString menuName = path.section(QLatin1Char('/'), 0, 0);
    const QString item = path.section(QLatin1Char('/'), 1);
    for (QAction* m : menuBar()->actions()) {
        if (m->text() != menuName || !m->menu())
            continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == item)
                return a;
    }
    return nullptr;
}

QMdiSubWindow* GisSessionWindow::SubWindow(int windowId) const {
    const auto it = FSubs.find(windowId);
    return it == FSubs.end() ? nullptr : it->second.data();
}

void GisSessionWindow::ScheduleSync() {
    if (FSyncPending)
        return;
    FSyncPending = true;
    const std::weak_ptr<bool> alive = FAlive;
    QTimer::singleShot(0, this, [this] {
        FSyncPending = false;
        Sync();
    });
}

void GisSessionWindow::Sync() {
    if (FSyncing)
        return;
    FSyncing = true;
    GisSession& s = FHost.Session();
    GisWindows& windows = s.Windows();
    // Windows the engine closed go.
    for (auto it = FSubs.begin(); it != FSubs.end();) {
        if (!it->second || !windows.Find(it->first)) {
            if (QMdiSubWindow* gone = it->second) {
                gone->removeEventFilter(this);
                gone->hide();
                FArea->removeSubWindow(gone);
                gone->deleteLater();
            }
            it = FSubs.erase(it);
        } else {
            ++it;
        }
    }
    // New ones come, placed and sized as the engine has them.
    for (const auto& w : windows.All()) {
        QMdiSubWindow* sub = SubWindow(w->id);
        if (!sub) {
            QWidget* content = nullptr;
            if (w->IsMap()) {
                auto* map = new GisMapWidget(s, FHost.Tools(), nullptr, w->id);
                map->gisTool = [this] { return FGisTool; };
                map->onCursor = [this](QPointF at) {
                    FPosition->setText(
                        QStringLiteral("X: %1 Y: %2").arg(at.x(), 0, 'f', 2).arg(at.y(), 0, 'f', 2));
                };
                map->onInfo = [this](QPointF at) { ShowInfo(at.x(), at.y()); };
                map->onFront = [this](int id) {
                    if (QMdiSubWindow* clicked = SubWindow(id))
                        FArea->setActiveSubWindow(clicked);
                    if (FHost.Session().Windows().FrontWindow() != id)
                        FHost.Session().Windows().BringToFront(id);
                };
                content = map;
            } else {
                content = new GisBrowserWidget(s, FHost.Tools(), FUi, w->id);
            }
            content->setObjectName(QStringLiteral("Window%1").arg(w->id));
            sub = FArea->addSubWindow(content);
            sub->setProperty("gisWindow", w->id);
            sub->installEventFilter(this);
            sub->setGeometry(int(w->x * PixelsPerInch), int(w->y * PixelsPerInch),
                             int(w->width * PixelsPerInch), int(w->height * PixelsPerInch));
            sub->show();
            FSubs[w->id] = sub;
        }
        if (sub->windowTitle() != w->title)
            sub->setWindowTitle(w->title);
        if (sub->widget())
            sub->widget()->update();
    }
    // The front window is the active one.
    if (QMdiSubWindow* front = SubWindow(windows.FrontWindow()); front && FArea->activeSubWindow() != front)
        FArea->setActiveSubWindow(front);
    FSyncing = false;
    UpdateTitle();
    UpdateStatus();
    UpdateTools();
    RebuildWindowMenu();
}

bool GisSessionWindow::eventFilter(QObject* watched, QEvent* event) {
    // Closing a sub-window is the engine's "Close Window": the engine decides, Sync follows.
    if (event->type() == QEvent::Close)
        if (auto* sub = qobject_cast<QMdiSubWindow*>(watched)) {
            event->ignore();
            Run(QStringLiteral("Close Window %1").arg(sub->property("gisWindow").toInt()));
            return true;
        }
    return QMainWindow::eventFilter(watched, event);
}

void GisSessionWindow::UpdateTitle() {
    QStringList names;
    if (!FWorkspace.isEmpty()) {
        names << FWorkspace;
    } else {
        for (const auto& t : FHost.Session().Tables())
            if (!t->hiddenFromList && !t->isQuery && t->userMap)
                names << t->name;
    }
    setWindowTitle(names.isEmpty() ? AppTitle
                                   : AppTitle + QStringLiteral(" — ") + names.join(QStringLiteral(", ")));
}

int GisSessionWindow::FrontMapId() const {
    const GisWindow* map = FHost.Session().Windows().FrontMap();
    return map ? map->id : 0;
}

void GisSessionWindow::UpdateStatus() {
    const GisWindow* map = FHost.Session().Windows().FrontMap();
    QString editable = QStringLiteral("Нет");
    if (map) {
        const int l = map->EditableLayer();
        if (l >= 0 && map->layers[size_t(l)].table)
            editable = l == 0 ? QStringLiteral("Косметический слой") : map->layers[size_t(l)].table->name;
        FScale->setText(QStringLiteral("Ширина: %1 %2  Масштаб 1:%3")
                            .arg(map->zoom, 0, 'f', map->zoom < 10 ? 2 : 0)
                            .arg(DistanceUnitText(map->distanceUnit))
                            .arg(std::llround(map->Scale() * 39.37)));
    } else {
        FScale->clear();
    }
    FEditable->setText(QStringLiteral("Изменяемый: ") + editable);
}

bool GisSessionWindow::Run(const QString& statements) {
    try {
        FHost.Session().RunCommand(statements);
    } catch (const EGisRefused& e) {
        FUi.Message(this, e.Message());
        Sync();
        return false;
    }
    Sync();
    return true;
}

GisTable* GisSessionWindow::ChooseTable(const QString& caption, bool mappableOnly, bool editedOnly,
                                        bool browsableOnly) {
    QStringList names;
    for (const auto& t : FHost.Session().Tables())
        if (GisTableShownToUser(*t) && (!mappableOnly || t->IsMappable()) &&
            (!editedOnly || t->Base()->IsEdited()) && (!browsableOnly || t->userBrowse))
            names << t->name;
    if (names.isEmpty()) {
        FUi.Message(this, editedOnly ? QStringLiteral("Нет таблиц с несохранёнными изменениями.")
                                     : QStringLiteral("Нет открытых таблиц."));
        return nullptr;
    }
    const QString name = names.size() == 1 && editedOnly
                             ? names.front()
                             : FUi.Choose(this, caption, QStringLiteral("Таблица:"), names);
    return name.isEmpty() ? nullptr : FHost.Session().FindTable(name);
}

void GisSessionWindow::OpenFile(const QString& path) {
    const bool workspace = QFileInfo(path).suffix().compare(QLatin1String("wor"), Qt::CaseInsensitive) == 0;
    FHost.OpenFile(path);
    if (workspace)
        FWorkspace = QFileInfo(path).fileName();
    Sync();
}

void GisSessionWindow::OpenTable() {
    const QString path = FUi.OpenFileName(this, QStringLiteral("Открыть таблицу"),
                                          QStringLiteral("Таблицы (*.tab *.TAB *.mif *.MIF)"));
    if (path.isEmpty())
        return;
    GisSession& s = FHost.Session();
    const int before = int(s.Tables().size());
    try {
        FHost.OpenFile(path);
    } catch (const EGisRefused& e) {
        FUi.Message(this, e.Message());
        return;
    }
    // A table opened by the user is shown: on a map when it has objects, else as a list.
    if (int(s.Tables().size()) > before) {
        GisTable* t = s.Tables().back().get();
        FWorkspace.clear();
        Run(t->IsMappable() ? QStringLiteral("Map From %1").arg(t->name)
                            : QStringLiteral("Browse * From %1").arg(t->name));
    }
    Sync();
}

void GisSessionWindow::OpenWorkspace() {
    const QString path = FUi.OpenFileName(this, QStringLiteral("Открыть рабочий набор"),
                                          QStringLiteral("Рабочие наборы (*.wor *.WOR)"));
    if (path.isEmpty())
        return;
    try {
        OpenFile(path);
    } catch (const EGisRefused& e) {
        FUi.Message(this, e.Message());
        Sync();
    }
}

void GisSessionWindow::CommitTable() {
    if (GisTable* t = ChooseTable(QStringLiteral("Сохранить таблицу"), false, true))
        Run(QStringLiteral("Commit Table %1").arg(t->name));
}

void GisSessionWindow::SaveCopy() {
    GisTable* t = ChooseTable(QStringLiteral("Сохранить копию"), false, false);
    if (!t)
        return;
    const QString suggested =
        t->Base()->filePath.isEmpty()
            ? t->name + QStringLiteral(".tab")
            : QFileInfo(t->Base()->filePath).dir().filePath(t->name + QStringLiteral("_копия.tab"));
    const QString path = FUi.SaveFileName(this, QStringLiteral("Сохранить копию как"),
                                          QStringLiteral("Таблицы (*.tab)"), suggested);
    if (!path.isEmpty())
        Run(QStringLiteral("Commit Table %1 As %2")
                .arg(t->name, GisSessionQuoted(QFileInfo(path).absoluteFilePath())));
}

bool GisSessionWindow::SettleEdits(GisTable* table) {
    GisTable* base = table->Base();
    if (!base->IsEdited())
        return true;
    // An import cut off (its program gone, or the session ending under it) left only a part of
    // what it was to write: named as such, and not saved unless the user chooses to.
    const auto answer =
        base->partialImport
            ? FUi.AskSave(this,
                          QStringLiteral("Импорт в таблицу %1 был прерван: в ней только часть импортированных "
                                         "данных. Сохранить изменения в таблице %1?")
                              .arg(base->name),
                          IGisSessionUi::Answer::Discard)
            : FUi.AskSave(this, QStringLiteral("Сохранить изменения в таблице %1?").arg(base->name),
                          IGisSessionUi::Answer::Save);
    switch (answer) {
    case IGisSessionUi::Answer::Save:
        return Run(QStringLiteral("Commit Table %1").arg(base->name));
    case IGisSessionUi::Answer::Discard:
        return Run(QStringLiteral("Rollback Table %1").arg(base->name));
    default:
        return false;
    }
}

void GisSessionWindow::CloseTable() {
    GisTable* t = ChooseTable(QStringLiteral("Закрыть таблицу"), false, false);
    if (t && SettleEdits(t))
        Run(QStringLiteral("Close Table %1").arg(t->name));
}

QString GisSessionWindow::WorkspaceText(const QString& workspaceDir) const {
    QStringList lines;
    const QDir dir(workspaceDir);
    for (const auto& t : FHost.Session().Tables()) {
        if (t->hiddenFromList || t->IsView() || t->filePath.isEmpty())
            continue;
        QString line = QStringLiteral("Open Table ") + GisSessionQuoted(dir.relativeFilePath(t->filePath));
        if (t->name.compare(GisTableNameFromPath(t->filePath), Qt::CaseInsensitive) != 0)
            line += QStringLiteral(" As ") + t->name;
        lines << line;
    }
    for (const auto& w : FHost.Session().Windows().All()) {
        // Only what a workspace can open again: windows of the tables it opens.
        bool reopens = true;
        if (w->IsMap()) {
            for (size_t l = 1; l < w->layers.size(); ++l)
                reopens = reopens && !w->layers[l].table->filePath.isEmpty();
        } else {
            reopens = w->browseTable && !w->browseTable->IsView() && !w->browseTable->filePath.isEmpty();
        }
        if (!reopens)
            continue;
        try {
            lines << FHost.Session().Windows().CloneStatement(*w).split(QLatin1Char('\n'),
                                                                        Qt::SkipEmptyParts);
        } catch (const EGisRefused&) {
            // A map without layers is not written.
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void GisSessionWindow::SaveWorkspace() {
    const QString path =
        FUi.SaveFileName(this, QStringLiteral("Сохранить рабочий набор"),
                         QStringLiteral("Рабочие наборы (*.wor)"), QStringLiteral("workspace.wor"));
    if (path.isEmpty())
        return;
    // The workspace opens the tables' files: a new table not written yet goes to disk first.
    try {
        FHost.Session().WriteNewTables();
    } catch (const EGisRefused& e) {
        FUi.Message(this, e.Message());
        return;
    }
    // Written whole beside the old file and renamed over it.
    // Unbuffered, so that a short write (a full disk) fails here and not unseen inside commit.
    const QByteArray text = WorkspaceText(QFileInfo(path).absolutePath()).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(text) != text.size() ||
        !file.commit()) {
        FUi.Message(this, QStringLiteral("Не удается записать файл %1: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    FWorkspace = QFileInfo(path).fileName();
    UpdateTitle();
}

void GisSessionWindow::NewMap() {
    if (GisTable* t = ChooseTable(QStringLiteral("Новая карта"), true, false))
        Run(QStringLiteral("Map From %1").arg(t->name));
}

void GisSessionWindow::NewBrowser() {
    // A table set "UserBrowse Off" is the program's own, not to be listed.
    if (GisTable* t = ChooseTable(QStringLiteral("Новый список"), false, false, true))
        Run(QStringLiteral("Browse * From %1").arg(t->name));
}

void GisSessionWindow::LayerControl() {
    const int mapId = FrontMapId();
    if (!mapId) {
        FUi.Message(this, QStringLiteral("Нет окна Карты."));
        return;
    }
    GisLayerControl dialog(FHost.Session(), FUi, mapId, this);
    dialog.onLayersChanged = [this] {
        // The user changed the layers in the GIS: the program hears of it.
        if (ICompanionCalls* calls = FHost.Emulation().calls)
            calls->PostMessage(CompanionMessage::LayersChanged);
        Sync();
    };
    FUi.Run(dialog);
}

void GisSessionWindow::RememberView(int mapId) {
    if (const GisWindow* map = FHost.Session().Windows().Find(mapId))
        FViews[mapId].push_back({map->centerX, map->centerY, map->zoom});
}

void GisSessionWindow::ZoomEntireLayer() {
    const GisWindow* map = FHost.Session().Windows().FrontMap();
    if (!map)
        return;
    QStringList names;
    for (size_t l = 1; l < map->layers.size(); ++l)
        if (GisTableShownToUser(*map->layers[l].table))
            names << map->layers[l].table->name;
    if (names.isEmpty())
        return;
    const QString name = names.size() == 1 ? names.front()
                                           : FUi.Choose(this, QStringLiteral("Показать слой целиком"),
                                                        QStringLiteral("Слой:"), names);
    if (name.isEmpty())
        return;
    const int id = map->id;
    RememberView(id);
    if (!Run(QStringLiteral("Set Map Window %1 Zoom Entire Layer %2").arg(id).arg(name)))
        return;
    // Whole symbols inside the window: a margin of the largest symbol at the window's width.
    const GisWindow* after = FHost.Session().Windows().Find(id);
    const QMdiSubWindow* sub = SubWindow(id);
    const int pixels = sub && sub->widget() ? sub->widget()->width() : int(after->width * PixelsPerInch);
    int symbol = 0;
    const int l = FHost.Session().Windows().LayerIndex(*after, name);
    if (l > 0) {
        const GisTable* t = after->layers[size_t(l)].table;
        for (int row = 1; row <= t->RowCount(); ++row)
            if (const GisObjectPtr o = t->IsDeleted(row) ? nullptr : t->Object(row))
                if (o->type == GisObjectType::Point || o->type == GisObjectType::MultiPoint)
                    symbol = std::max(symbol, o->symbol ? o->symbol->size : 12);
    }
    const int margin = std::max(symbol, 4) + 4;
    if (pixels > 4 * margin)
        Run(QStringLiteral("Set Map Window %1 Zoom %2")
                .arg(id)
                .arg(Num(after->zoom * pixels / (pixels - 2.0 * margin))));
}

void GisSessionWindow::PreviousView() {
    const int id = FrontMapId();
    auto& views = FViews[id];
    if (!id || views.empty())
        return;
    const View v = views.back();
    views.pop_back();
    Run(QStringLiteral("Set Map Window %1 Center (%2,%3) Zoom %4")
            .arg(id)
            .arg(Num(v.centerX), Num(v.centerY), Num(v.zoom)));
}

void GisSessionWindow::SetScale() {
    const int id = FrontMapId();
    if (!id)
        return;
    const QStringList scales = {QStringLiteral("1:500"),   QStringLiteral("1:1000"),
                                QStringLiteral("1:2000"),  QStringLiteral("1:5000"),
                                QStringLiteral("1:10000"), QStringLiteral("1:25000")};
    const QString scale = FUi.Choose(this, QStringLiteral("Масштаб"), QStringLiteral("Масштаб:"), scales);
    if (scale.isEmpty())
        return;
    RememberView(id);
    // 1 cm on paper for so many metres on the ground.
    const double ground = scale.section(QLatin1Char(':'), 1).toDouble() / 100;
    Run(QStringLiteral("Set Map Window %1 Scale 1 Units \"cm\" For %2 Units \"m\"").arg(id).arg(Num(ground)));
}

double GisSessionWindow::PickTolerance() const {
    const GisWindow* map = FHost.Session().Windows().FrontMap();
    const QMdiSubWindow* sub = map ? SubWindow(map->id) : nullptr;
    const auto* widget = sub ? dynamic_cast<const GisMapWidget*>(sub->widget()) : nullptr;
    return widget ? widget->PickTolerance() : 0;
}

void GisSessionWindow::ShowInfo(double x, double y) {
    const GisWindow* map = FHost.Session().Windows().FrontMap();
    if (!map)
        return;
    // What the window shows on top under the cursor, as a click of the select tool picks it; the
    // information tool reads layers that are not selectable too.
    const GisPick pick = GisPickAt(*map, {x, y}, PickTolerance(), false);
    if (!pick.table)
        return;
    const GisTable* t = pick.table;
    QStringList lines{QStringLiteral("%1, запись %2").arg(t->name).arg(t->BaseRowID(pick.row))};
    for (int c = 0; c < t->Columns().size(); ++c)
        lines << t->Columns().at(c).name + QStringLiteral(": ") + t->Value(pick.row, c).ToText();
    FUi.Message(this, lines.join(QLatin1Char('\n')));
}

void GisSessionWindow::PickStyle(int command) {
    GisStylePicker picker(FHost.Session(), command, this);
    if (!FUi.Run(picker))
        return;
    try {
        picker.Apply();
    } catch (const EGisRefused& e) {
        FUi.Message(this, e.Message());
    }
}

void GisSessionWindow::closeEvent(QCloseEvent* event) {
    // Uncommitted edits: save, discard or stay.
    std::vector<GisTable*> edited;
    for (const auto& t : FHost.Session().Tables())
        // The program's scratch tables are its business: no question is asked about them.
        if (!t->IsView() && GisTableShownToUser(*t) && t->IsEdited())
            edited.push_back(t.get());
    for (GisTable* t : edited)
        if (!SettleEdits(t)) {
            event->ignore();
            return;
        }
    QSettings settings(FSettingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("MainWindow/Frame"), QRect(frameGeometry().topLeft(), size()));
    settings.remove(QStringLiteral("MainWindow/Geometry"));
    settings.sync();
    event->accept();
}

void GisSessionWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FPlaced)
        return;
    FPlaced = true;
    // The window manager's frame is known only some time after the window is mapped (a frame
    // given for a window not yet framed is taken by some managers as the client's place, a
    // border off). Once it is, the frame goes where it was kept, whole in the work area: no title
    // bar above the screen, no status bar below it, a window too large shrunk to the area.
    const bool framed = QGuiApplication::platformName() != QLatin1String("offscreen");
    // The timer is the window's: it goes with it.
    auto* timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [this, timer, framed, tries = 0]() mutable {
        const auto done = [timer] {
            timer->stop();
            timer->deleteLater();
        };
        // A size given after the placement (by a script) is kept as it is.
        if (size() != FPlacedSize) {
            done();
            return;
        }
        // Unframed after a while: a session without a window manager.
        if (framed && frameGeometry() == geometry() && ++tries < 500)
            return;
        done();
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!s)
            return;
        const QRect client = geometry(), frame = frameGeometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        const QRect wanted(FPlacedFrame + QPoint(margins.left(), margins.top()), client.size());
        const QRect fitted = GisFramedClientInArea(wanted, margins, s->availableGeometry());
        if (fitted != client)
            setGeometry(fitted);
    });
    timer->start();
}

bool GisTableShownToUser(const GisTable& table) {
    for (const GisTable* t = &table; t; t = t->Base() == t ? nullptr : t->Base())
        if (t->hiddenFromList || !t->userMap || !t->userBrowse)
            return false;
    return true;
}

QString GisStatusTextBeyondOwnFields(const QString& text) {
    QStringList rest;
    for (const QString& field : text.split(QLatin1Char('\t'), Qt::SkipEmptyParts)) {
        const QString f = field.trimmed();
        if (f.startsWith(QLatin1String("X:")) || f.startsWith(QStringLiteral("Изменяемый:")) ||
            f.startsWith(QStringLiteral("Масштаб")))
            continue;
        rest << field;
    }
    return rest.join(QLatin1Char('\t'));
}

QRect GisFramedClientInArea(const QRect& client, const QMargins& frame, const QRect& area) {
    QRect outer = client.marginsAdded(frame);
    outer.setWidth(std::min(outer.width(), area.width()));
    outer.setHeight(std::min(outer.height(), area.height()));
    outer.moveLeft(std::clamp(outer.left(), area.left(), area.right() + 1 - outer.width()));
    outer.moveTop(std::clamp(outer.top(), area.top(), area.bottom() + 1 - outer.height()));
    return outer.marginsRemoved(frame);
}

void GisSessionWindow::changeEvent(QEvent* e) {
    if (e->type() == QEvent::ActivationChange && onActivation)
        onActivation(isActiveWindow());
    QMainWindow::changeEvent(e);
}
