/*
 * Builds three pop-up menus and turns their items into calls on the three hosts the module is
 * given: the bar (FBar), the coordinates tree (FTree) and the program (FProgram). The hosts start
 * out null and can come and go, so handlers read the pointer at the moment of the click and test
 * it. Captions and enabled states that depend on the selection, the options or the tray are worked
 * out when a menu is about to show. The start-up update check and the menu one share a single run,
 * after which the main window may be closed. A small dialog, also built here, picks the action for
 * a new bar button.
 */
#include "DataMod.h"
#include "ToolPictures.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "core/SettingsFile.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"

#include <QColor>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// QColor drops the alpha byte and name() writes the colour as "#c6d3ef", the form a style sheet
// takes. MenuHighlight is a compile-time constant, so this global does not depend on the
// initialisation order of other files.
const QString MenuStyle = QStringLiteral("QMenu::item:selected { background-color: %1; color: black; }")
                              .arg(QColor(MenuHighlight).name());

} // namespace

// The category list is taken by value and moved into FCategories, so the dialog works on its own
// copy of the captions. The actions stay pointers owned elsewhere and must outlive the dialog.
TAddButtonDialog::TAddButtonDialog(QList<TButtonCategory> AllCategories, QWidget* Parent)
    : QDialog(Parent), Categories(new QListWidget), Commands(new QListWidget),
      FCategories(std::move(AllCategories)) {
    setObjectName(QStringLiteral("CustomizeDlg"));
    setWindowTitle(QStringLiteral("Добавление кнопки на панель инструментов"));
    Categories->setObjectName(QStringLiteral("CatList"));
    Commands->setObjectName(QStringLiteral("ActionsList"));
    // Reads FCategories, because AllCategories has been moved from by now. Row i of the list is
    // FCategories[i]; SelectCategory and SelectedAction index by that rule, so the list must not
    // be sorted or filtered.
    for (const TButtonCategory& category : FCategories)
        Categories->addItem(category.Caption);

    // Widgets made here without a parent get one when they are added to a layout or a tab, and are
    // then deleted with the dialog.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ActionsTab"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Категории:")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Команды:")), 0, 1);
    grid->addWidget(Categories, 1, 0);
    grid->addWidget(Commands, 1, 1);
    auto* tabs = new QTabWidget;
    tabs->addTab(page, QStringLiteral("Кнопки"));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);

    // Connected before the first row is selected below, since that selection is what fills the
    // command list for the first time.
    connect(Categories, &QListWidget::currentRowChanged, this, [this] { CategoryChanged(); });
    connect(Commands, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    if (!FCategories.isEmpty())
        Categories->setCurrentRow(0);
}

// The match is exact and case-sensitive, and the first of two equal captions wins. Without a match
// the current row stays as it was, which after construction is row 0.
bool TAddButtonDialog::SelectCategory(const QString& Caption) {
    for (int i = 0; i < FCategories.size(); ++i)
        if (FCategories[i].Caption == Caption) {
            Categories->setCurrentRow(i);
            return true;
        }
    return false;
}

// currentRow() is -1 when a list has no current item, as right after the commands were refilled.
// Both indices are therefore checked before use, and a dialog accepted without a command gives
// null.
QAction* TAddButtonDialog::SelectedAction() const {
    const int category = Categories->currentRow();
    const int command = Commands->currentRow();
    if (category < 0 || category >= FCategories.size() || command < 0 ||
        command >= FCategories[category].Actions.size())
        return nullptr;
    return FCategories[category].Actions[command];
}

// Clears first, so that a category out of range leaves an empty list instead of the previous
// commands. Rows are added in the order of Actions, which lets SelectedAction use the row as an
// index.
void TAddButtonDialog::CategoryChanged() {
    Commands->clear();
    const int category = Categories->currentRow();
    if (category < 0 || category >= FCategories.size())
        return;
    for (QAction* action : FCategories[category].Actions) {
        QString caption = action->text();
        // The ampersand marks the access key in a menu, but a list would show it as a character:
        // "&Помощь" is listed as "Помощь".
        caption.remove(QLatin1Char('&'));
        Commands->addItem(new QListWidgetItem(action->icon(), caption));
    }
}

// An empty list stands for "not loaded yet", so the first call loads and later calls return the
// same object. The member is mutable because loading happens inside a const method.
const TVxImageList& TDataModule::ImageListTools() const {
    if (FImageListTools.Count() == 0)
        LoadToolPictures(FImageListTools);
    return FImageListTools;
}

// The menus have no parent, since a QObject that is no widget cannot be a widget's parent; the
// destructor deletes them. UpdateWindows must stay declared before WebUpdate in the class: members
// are initialised in declaration order, and WebUpdate is built from *UpdateWindows.
TDataModule::TDataModule(QObject* Parent)
    : QObject(Parent), ToolBarPopupMenu(new QMenu), CoordsPopupMenu(new QMenu), SystemMenu(new QMenu),
      ExitTimer(new QTimer(this)), UpdateWindows(std::make_unique<TUpdateWindows>()),
      WebUpdate(std::make_unique<TUpdateCheck>(*UpdateWindows)) {
    setObjectName(QStringLiteral("DataModule1"));

    ToolBarPopupMenu->setObjectName(QStringLiteral("ToolBarPopupMenu"));
    N2 = AddItem(ToolBarPopupMenu, "N2", QStringLiteral("&Зафиксировать кнопку"));
    N3 = ToolBarPopupMenu->addSeparator();
    N3->setObjectName(QStringLiteral("N3"));
    N21 = AddItem(ToolBarPopupMenu, "N21", QStringLiteral("&1 Простое построение"));
    N11 = AddItem(ToolBarPopupMenu, "N11", QStringLiteral("&2 Перпендикулярное построение"));
    // These two act as a pair of radio items, but no action group ties them; N21Click and N11Click
    // keep exactly one checked. The bar is not told of the initial choice here, as FBar is still
    // null.
    N21->setCheckable(true);
    N11->setCheckable(true);
    N21->setChecked(true);
    N4 = ToolBarPopupMenu->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    // The starting caption fits a vertical bar, as it names the layout the click would switch to.
    // ApplyButtonsLayout rewrites it.
    MenuButtonsLayout =
        AddItem(ToolBarPopupMenu, "MenuButtonsLayout", QStringLiteral("Горизонтальное расположение панели"));
    MenuAddButton =
        AddItem(ToolBarPopupMenu, "MenuAddButton", QStringLiteral("Добавить кнопку на панель..."));
    MenuDeleteButton =
        AddItem(ToolBarPopupMenu, "MenuDeleteButton", QStringLiteral("Удалить кнопку с панели"));
    MenuResetButtons =
        AddItem(ToolBarPopupMenu, "MenuResetButtons", QStringLiteral("Сброс настроек панели..."));
    N13 = ToolBarPopupMenu->addSeparator();
    N13->setObjectName(QStringLiteral("N13"));
    Options = AddItem(ToolBarPopupMenu, "Options", QStringLiteral("Настройки..."));
    MenuCheckForUpdate =
        AddItem(ToolBarPopupMenu, "MenuCheckForUpdate", QStringLiteral("Проверить наличие обновлений..."));
    N1 = AddItem(ToolBarPopupMenu, "N1", QStringLiteral("&Помощь"));
    About = AddItem(ToolBarPopupMenu, "About", QStringLiteral("О программе..."));

    CoordsPopupMenu->setObjectName(QStringLiteral("CoordsPopupMenu"));
    Edit = AddItem(CoordsPopupMenu, "Edit", QStringLiteral("&Изменить"));
    Edit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    MenuSavePoint =
        AddItem(CoordsPopupMenu, "MenuSavePoint", QStringLiteral("Сохранить точку в таблицу узловых точек"));
    MenuSaveAllPoints = AddItem(CoordsPopupMenu, "MenuSaveAllPoints",
                                QStringLiteral("Сохранить все точки объекта в таблицу узловых точек"));
    MenuNodeTableReload = AddItem(CoordsPopupMenu, "MenuNodeTableReload",
                                  QStringLiteral("Перезагрузить таблицу узловых точек"));
    CoordsPopupMenu->addSeparator();
    MenuFind = AddItem(CoordsPopupMenu, "MenuFind", QStringLiteral("Показать объект на Карте"));
    MenuFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    CoordsPopupMenu->addSeparator();
    SaveCatalog = AddItem(CoordsPopupMenu, "SaveCatalog", QStringLiteral("Сохранить..."));
    SaveCatalog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    CoordsPopupMenu->addSeparator();
    // The object name matters here: OptionsClick compares it to choose the page, so renaming this
    // item would open page 0 instead of 1.
    Options2 = AddItem(CoordsPopupMenu, "Options2", QStringLiteral("Настройки..."));
    MenuCheckForUpdate2 =
        AddItem(CoordsPopupMenu, "MenuCheckForUpdate2", QStringLiteral("Проверить наличие обновлений..."));
    N10 = AddItem(CoordsPopupMenu, "N10", QStringLiteral("&Помощь"));
    N12 = AddItem(CoordsPopupMenu, "N12", QStringLiteral("О программе..."));

    SystemMenu->setObjectName(QStringLiteral("SystemMenu"));
    smRestore = AddItem(SystemMenu, "smRestore", QStringLiteral("&Восстановить"));
    smMinimize = AddItem(SystemMenu, "smMinimize", QStringLiteral("&Свернуть"));
    SystemMenu->addSeparator();
    smExit = AddItem(SystemMenu, "smExit", QStringLiteral("&Закрыть"));
    smExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));

    for (QMenu* menu : {ToolBarPopupMenu, CoordsPopupMenu, SystemMenu})
        menu->setStyleSheet(MenuStyle);

    ExitTimer->setObjectName(QStringLiteral("ExitTimer"));
    // Sets the interval without starting the timer. Once started it fires a single time, because
    // ExitTimerTimer stops it.
    ExitTimer->setInterval(100);

    // The lambdas drop the checked flag that triggered carries, as the handlers take no such
    // argument. Passing this as the context object breaks the connections when the module is
    // destroyed.
    connect(N2, &QAction::triggered, this, [this] { MenuItemClick(); });
    connect(N21, &QAction::triggered, this, [this] { N21Click(); });
    connect(N11, &QAction::triggered, this, [this] { N11Click(); });
    connect(MenuButtonsLayout, &QAction::triggered, this, [this] { MenuButtonsLayoutClick(); });
    connect(MenuAddButton, &QAction::triggered, this, [this] { MenuAddButtonClick(); });
    connect(MenuDeleteButton, &QAction::triggered, this, [this] { MenuDeleteButtonClick(); });
    connect(MenuResetButtons, &QAction::triggered, this, [this] { MenuResetButtonsClick(); });
    connect(Options, &QAction::triggered, this, [this] { OptionsClick(Options); });
    connect(Options2, &QAction::triggered, this, [this] { OptionsClick(Options2); });
    connect(MenuCheckForUpdate, &QAction::triggered, this, [this] { MenuCheckForUpdateClick(); });
    connect(MenuCheckForUpdate2, &QAction::triggered, this, [this] { MenuCheckForUpdateClick(); });
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N10, &QAction::triggered, this, [this] { N10Click(); });
    connect(About, &QAction::triggered, this, [this] { AboutClick(); });
    connect(N12, &QAction::triggered, this, [this] { AboutClick(); });
    // aboutToShow comes before the menu is drawn, so the captions and states set by the handler
    // are the ones the user sees.
    connect(CoordsPopupMenu, &QMenu::aboutToShow, this, [this] { CoordsPopupMenuPopup(); });
    connect(Edit, &QAction::triggered, this, [this] { EditClick(); });
    // FProgram is read when the item is clicked, not when the connection is made, so a program set
    // after construction is still reached.
    connect(MenuSavePoint, &QAction::triggered, this, [this] {
        if (FProgram)
            FProgram->SaveNodePoint();
    });
    connect(MenuSaveAllPoints, &QAction::triggered, this, [this] {
        if (FProgram)
            FProgram->SaveAllNodePoints();
    });
    connect(MenuNodeTableReload, &QAction::triggered, this, [this] {
        if (FProgram)
            FProgram->ReloadNodeTable();
    });
    connect(MenuFind, &QAction::triggered, this, [this] { MenuFindClick(); });
    connect(SaveCatalog, &QAction::triggered, this, [this] { SaveCatalogClick(); });
    connect(SystemMenu, &QMenu::aboutToShow, this, [this] { SystemMenuPopup(); });
    connect(smRestore, &QAction::triggered, this, [this] { smRestoreClick(); });
    connect(smMinimize, &QAction::triggered, this, [this] { smMinimizeClick(); });
    connect(smExit, &QAction::triggered, this, [this] { smExitClick(); });
    connect(ExitTimer, &QTimer::timeout, this, [this] { ExitTimerTimer(); });
}

TDataModule::~TDataModule() {
    // Owned by the application, the module may go after the application object; widgets are
    // not deleted then, and the process is ending anyway.
    if (!QCoreApplication::instance())
        return;
    // The actions are children of their menus and go with them. ExitTimer is a child of the module
    // and is left to QObject's destructor.
    delete ToolBarPopupMenu;
    delete CoordsPopupMenu;
    delete SystemMenu;
}

// The menu becomes the owner of the action it creates, so callers keep the pointer without
// deleting it. Name must be Latin-1.
QAction* TDataModule::AddItem(QMenu* Menu, const char* Name, const QString& Caption) {
    QAction* item = Menu->addAction(Caption);
    item->setObjectName(QString::fromLatin1(Name));
    return item;
}

void TDataModule::CloseMainWindow() {
    if (FBar)
        FBar->CloseMainWindow();
}

// True means the request was handed to the bar, not that a topic was found.
bool TDataModule::Help(int Command, const QString& Keyword) {
    if (!FBar)
        return false;
    FBar->Help(Command, Keyword);
    return true;
}

void TDataModule::ShowOptions(int Page) {
    if (FBar)
        FBar->ShowOptions(Page);
}

int TDataModule::SelectedNodeKind() const {
    return FTree ? FTree->SelectedNodeKind() : -1;
}

// Without a tree the three arguments are left untouched, so a caller should give them values
// beforehand.
void TDataModule::SelectedNodeNumbers(int& Object, int& Ring, int& Point) const {
    if (FTree)
        FTree->SelectedNodeNumbers(Object, Ring, Point);
}

void TDataModule::MenuItemClick() {
    if (FBar)
        FBar->ToolButtonClick(N2);
}

// A click toggles a checkable action before this runs, so clicking the item already checked would
// leave neither checked. Setting both states outright repairs that. setChecked does not emit
// triggered, so the handlers do not call one another.
void TDataModule::N21Click() {
    N11->setChecked(false);
    N21->setChecked(true);
    if (FBar)
        FBar->SetBuildMode(2);
}

void TDataModule::N11Click() {
    N21->setChecked(false);
    N11->setChecked(true);
    if (FBar)
        FBar->SetBuildMode(1);
}

// Stores the opposite layout in the bar and then applies it. With a horizontal bar, horizontal
// becomes false and the caption goes back to offering the horizontal layout. Without a bar the
// result is true and just the caption changes.
void TDataModule::MenuButtonsLayoutClick() {
    const bool horizontal = !(FBar && FBar->HorizontalLayout());
    if (FBar)
        FBar->SetHorizontalLayout(horizontal);
    ApplyButtonsLayout(horizontal);
}

void TDataModule::ApplyButtonsLayout(bool AHorizontal) {
    // The item offers the other layout.
    MenuButtonsLayout->setText(AHorizontal ? QStringLiteral("Вертикальное расположение панели")
                                           : QStringLiteral("Горизонтальное расположение панели"));
    if (!FBar)
        return;
    // The size requested is the one for the direction just set, and FitToButtons comes last so
    // that it works on the new flow and size.
    FBar->SetBarFlow(AHorizontal);
    FBar->SetClientSize(FBar->LayoutSize(AHorizontal));
    FBar->FitToButtons();
}

// Whether the dialog is accepted, cancelled or throws, the bar is fitted to its buttons before
// this method is left.
void TDataModule::MenuAddButtonClick() {
    try {
        TAddButtonDialog dialog(FBar ? FBar->ActionCategories() : QList<TButtonCategory>());
        // Starts on the category of the button the menu was opened over. If that caption is
        // unknown, the first category stays selected.
        dialog.SelectCategory(FBar ? FBar->PopupButtonCategory() : QString());
        // A modal dialog runs its own event loop, in which the host may be unset, so FBar is
        // tested again afterwards. OK without a chosen command adds nothing.
        if (ExecDialog(dialog) == QDialog::Accepted && dialog.SelectedAction() && FBar)
            FBar->AppendButton(dialog.SelectedAction());
    } catch (...) {
        if (FBar)
            FBar->FitToButtons();
        throw;
    }
    if (FBar)
        FBar->FitToButtons();
}

void TDataModule::MenuDeleteButtonClick() {
    if (FBar)
        FBar->DeletePopupButton();
}

void TDataModule::MenuResetButtonsClick() {
    if (UiServices().MessageBox(nullptr,
                                QStringLiteral("Удалить все пользовательские настройки панели инструментов?"),
                                ProductCaption, TMsgIcon::Question, TMsgButtons::OkCancel) != TMsgResult::Ok)
        return;
    // A missing user layout is fine: the default one is written at every start.
    if (!FBar)
        return;
    // The user's file goes first and the default layout is then loaded into the running bar, so
    // the reset shows at once. An empty name means there is no file to remove.
    const QString custom = FBar->CustomLayoutFile();
    if (!custom.isEmpty())
        QFile::remove(custom);
    FBar->LoadButtonLayout(FBar->DefaultLayoutFile());
    FBar->FitToButtons();
}

// Page 1 is for the item named Options2, from the coordinates menu. Any other sender, null
// included, gets page 0.
void TDataModule::OptionsClick(QAction* Sender) {
    const int page = Sender && Sender->objectName() == QLatin1String("Options2") ? 1 : 0;
    ShowOptions(page);
}

// The settings are handed over afresh before each run, so a server or option changed since the
// last check is taken into account.
TUpdateOutcome TDataModule::MenuCheckForUpdateClick() {
    WebUpdate->ProductVersion = UpdateVersionText();
    WebUpdate->Server = ReadUpdateServer(TIniFile(SettingsFilePath()));
    WebUpdate->ReportNoUpdate = FReportNoUpdate;
    // The leading :: is needed, because inside this class plain Options is the menu item.
    // WebUpdate gets the address of the live option, not a copy of its value.
    WebUpdate->AutoUpdate = &::Options().FAutoUpdate;
    const TUpdateOutcome outcome = WebUpdate->Run();
    // The update needs the program closed.
    if (outcome == TUpdateOutcome::Opened)
        CloseMainWindow();
    return outcome;
}

void TDataModule::CheckForUpdatesAtStart() {
    if (!::Options().FAutoUpdate)
        return;
    // The flag is lowered just for this run, and MenuCheckForUpdateClick passes it on. It must be
    // raised again on both ways out, or later checks from the menu would also keep quiet when
    // nothing newer is found.
    FReportNoUpdate = false;
    try {
        MenuCheckForUpdateClick();
    } catch (...) {
        FReportNoUpdate = true;
        throw;
    }
    FReportNoUpdate = true;
}

void TDataModule::StartAutoUpdateThread() {
    // The worker may finish after the module is gone. QPointer turns null when its object is
    // destroyed, so the late call then does nothing.
    QPointer<TDataModule> self(this);
    TAutoUpdateThread::Start([self] {
        if (self)
            self->CheckForUpdatesAtStart();
    });
}

void TDataModule::N1Click() {
    if (FBar)
        FBar->Help(HelpCommandTopic, FBar->MainHelpKeyword());
}

// The keyword comes from the tree but the help request goes through the bar. With a bar and no
// tree the keyword is empty.
void TDataModule::N10Click() {
    if (FBar)
        FBar->Help(HelpCommandTopic, FTree ? FTree->CoordsHelpKeyword() : QString());
}

void TDataModule::AboutClick() {
    if (FProgram)
        FProgram->ShowAbout();
}

// Sets the menu up from the selected node's kind, the FMethod option and the tree's mode. For
// example, kind 4 with method 1 offers to change the distance to the previous point, while kind 4
// with method 3 disables Edit.
void TDataModule::CoordsPopupMenuPopup() {
    // Restores the usual caption first, since case 7 below replaces it and the text would
    // otherwise stay for the next node.
    MenuSavePoint->setText(QStringLiteral("Сохранить точку в таблицу узловых точек"));
    const int kind = SelectedNodeKind();
    if (kind < 0) {
        Edit->setText(QStringLiteral("Изменить"));
        Edit->setEnabled(false);
        MenuFind->setEnabled(false);
        MenuSavePoint->setEnabled(false);
        MenuSaveAllPoints->setEnabled(false);
    } else {
        Edit->setEnabled(true);
        MenuSavePoint->setEnabled(true);
        MenuSaveAllPoints->setEnabled(true);
        // Objects of a table whose name contains "Cosmetic" cannot be looked up. MenuFindClick
        // repeats the same test, so the two must change together.
        MenuFind->setEnabled(!(FBar ? FBar->SelectedTable() : QString()).contains(QLatin1String("Cosmetic")));
        const int method = ::Options().FMethod;
        // Turns Edit off with its neutral caption. With false the save-point item stays as enabled
        // above; with true it goes off too. The items for saving all points and for finding are
        // not affected.
        auto disabled = [this](bool SavePointToo) {
            Edit->setText(QStringLiteral("Изменить"));
            Edit->setEnabled(false);
            if (SavePointToo)
                MenuSavePoint->setEnabled(false);
        };
        switch (kind) {
        case 1:
        case 10:
            Edit->setText(QStringLiteral("Изменить наименование точки"));
            break;
        case 2:
            Edit->setText(QStringLiteral("Изменить координату X точки"));
            break;
        case 3:
            Edit->setText(QStringLiteral("Изменить координату Y точки"));
            break;
        case 4:
            if (method == 0)
                Edit->setText(QStringLiteral("Изменить расстояние до следующей точки"));
            else if (method == 1)
                Edit->setText(QStringLiteral("Изменить расстояние до предыдущей точки"));
            else if (method == 2)
                Edit->setText(QStringLiteral("Изменить расстояние до базовой точки"));
            else
                disabled(false);
            break;
        case 5:
            if (method == 0)
                Edit->setText(QStringLiteral("Изменить угол на текущей точке"));
            else if (method == 1)
                Edit->setText(QStringLiteral("Изменить угол от предыдущей линии"));
            else if (method == 2)
                Edit->setText(QStringLiteral("Изменить угол от опорной прямой"));
            else
                disabled(false);
            break;
        // A line can be edited, and its points saved as a group, just in mode 1. In other modes
        // Edit is off but the point can still be saved.
        case 7:
            if (FTree && FTree->CoordsMode() == 1) {
                Edit->setText(QStringLiteral("Изменить данные линии"));
                MenuSavePoint->setText(QStringLiteral("Сохранить точки линии в таблицу узловых точек"));
            } else {
                disabled(false);
            }
            break;
        default:
            disabled(true);
            break;
        }
    }
    // These two do not depend on the selected node, so they are set for both branches above.
    SaveCatalog->setEnabled(FTree && FTree->NodeCount() > 0);
    MenuNodeTableReload->setEnabled(::Options().FCheckBoxPointTable);
}

void TDataModule::EditClick() {
    if (FTree)
        FTree->EditSelectedNode();
}

void TDataModule::MenuFindClick() {
    // The shortcut reaches here even while the item is disabled.
    if ((FBar ? FBar->SelectedTable() : QString()).contains(QLatin1String("Cosmetic")) || !FTree)
        return;
    // The number counts from 1. With three selected objects 1 to 3 pass, while 0 and 4 raise the
    // message instead of indexing outside the list.
    const int number = FTree->SelectedObjectNumber();
    if (number < 1 || number > SelectedObjects.size())
        throw ETerravox(QStringLiteral("Необходимо выбрать объект"));
    const int rowId = SelectedObjects[number - 1].SelectionRowID;
    // Copies the one row into the helper table TempSel. Noselect keeps the query from replacing
    // the current selection, whose row numbers SelectedObjects refers to.
    MapInfoApp->Do(
        QStringLiteral("Select * From Selection Where RowID = %1 Into TempSel Noselect").arg(rowId));
    MapInfoApp->Do(QStringLiteral("Close Table SelectionInfo(2)"));
    // Redrawing is off while the helper layer comes and goes, so the map is repainted just for the
    // final view. The zoom remains after the layer is removed.
    MapInfoApp->Do(QStringLiteral("Set Map Redraw Off"));
    try {
        MapInfoApp->Do(QStringLiteral("Add Map Layer TempSel"));
        MapInfoApp->Do(QStringLiteral("Set Map Zoom Entire Layer TempSel"));
        MapInfoApp->Do(QStringLiteral("Remove Map Layer TempSel"));
    } catch (...) {
        // The map is left drawing and the helper table closed; the first failure is the one reported.
        try {
            // Each cleanup command has its own try, so a failure to close the table does not keep
            // redrawing from being switched back on.
            MapInfoApp->Do(QStringLiteral("Close Table TempSel"));
        } catch (...) {
        }
        try {
            MapInfoApp->Do(QStringLiteral("Set Map Redraw On"));
        } catch (...) {
        }
        // The inner handlers have ended by now, so this rethrows the error that interrupted the
        // layer commands.
        throw;
    }
    MapInfoApp->Do(QStringLiteral("Close Table TempSel"));
    MapInfoApp->Do(QStringLiteral("Set Map Redraw On"));
}

void TDataModule::SaveCatalogClick() {
    if (FProgram)
        FProgram->ShowSaveCatalog();
}

// Restore and Minimize are opposites, so one of them is enabled at a time. Without a bar the
// window counts as not hidden. The bar's one-shot flag is set again at each opening of the menu.
void TDataModule::SystemMenuPopup() {
    const bool hidden = FBar && FBar->HiddenToTray();
    smRestore->setEnabled(hidden);
    smMinimize->setEnabled(!hidden);
    if (FBar)
        FBar->KeepOnDeactivate();
}

void TDataModule::smRestoreClick() {
    if (FBar)
        FBar->ShowAllWindows();
}

void TDataModule::smMinimizeClick() {
    if (FBar)
        FBar->HideAllWindows(true);
}

void TDataModule::smExitClick() {
    CloseMainWindow();
}

// QTimer repeats until it is stopped. Stopping comes before closing, because a close that runs an
// event loop, for a question to the user say, would let the timer fire again.
void TDataModule::ExitTimerTimer() {
    ExitTimer->stop();
    CloseMainWindow();
}
