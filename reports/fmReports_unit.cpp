/*
 * Lists the reports of reports.ini and lets the user run, add, edit, copy, delete and reorder
 * them. An item's text is its section name in the file, so names rather than row numbers tie the
 * list to FReports. Deleting, copying and moving go through FReports.Merge, after which the list
 * is rebuilt from FReports. The constructor only reads the file; showEvent reads it again and
 * fills the list. Report actions run inside Guard, which shows a failure and then sets the enabled
 * states. Showing the window sets a MapBasic flag, and hiding it clears the flag when no other
 * selection window is in view.
 */
#include "fmReports_unit.h"

#include "ReportDefinition.h"
#include "ReportDialogs.h"
#include "core/IniFile.h"
#include "core/ProgramText.h"
#include "core/SelectionTypes.h"
#include "core/SettingsFile.h"
#include "coords/SelectionWindows.h"
#include "frame/DataMod.h"
#include "frame/OptionsModel.h"
#include "gislink/FailureText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/DocumentServices.h"
#include "mainwindow/TablesServices.h"
#include "mainwindow/WorkWindow.h"
#include "widgets/HelpAccess.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QPointer>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHelpEvent>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
const QString Section = QStringLiteral("fmReports");
// Raised by the handlers themselves when nothing is selected. They cannot rely on disabled actions
// alone: UpdateActions does not touch ActionExecuteAppend.
const QString NeedReport = QStringLiteral("Необходимо выбрать отчет");

// A list whose drops move the selected reports.
class TReportsListBox : public QListWidget {
public:
    // Receives the row dropped on. While it is empty, drops do nothing.
    std::function<void(int Target)> Drop;

protected:
    // The base handler is not called, so the widget never moves its own items; the order has to
    // come from the file. IgnoreAction also keeps the drag source from removing the dragged rows
    // once the drag ends. Drops from another widget, or below the last item where indexAt finds no
    // row, are ignored.
    void dropEvent(QDropEvent* Event) override {
        const QModelIndex at = indexAt(Event->position().toPoint());
        Event->setDropAction(Qt::IgnoreAction);
        Event->accept();
        if (Event->source() == this && at.isValid() && Drop)
            Drop(at.row());
    }
};
} // namespace

TfmReports::TfmReports(const TSelectionWindowSet* Selection, QWidget* Parent, TDataModule* DataModule)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), FSelection(Selection) {
    setObjectName(QStringLiteral("fmReports"));
    setWindowTitle(QStringLiteral("Отчеты"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ActionToolBar = new QToolBar;
    ActionToolBar->setObjectName(QStringLiteral("ActionToolBar"));
    ActionToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(ActionToolBar);
    auto* list = new TReportsListBox;
    lbMain = list;
    lbMain->setObjectName(QStringLiteral("lbMain"));
    lbMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbMain->setDragEnabled(true);
    lbMain->setAcceptDrops(true);
    lbMain->setDragDropMode(QAbstractItemView::InternalMove);
    lbMain->setContextMenuPolicy(Qt::CustomContextMenu);
    TakeFocusOnClick(lbMain);
    // Item views receive mouse and tooltip events on the viewport, not on the list itself, so the
    // filter must sit there for eventFilter to see them.
    lbMain->viewport()->installEventFilter(this);
    list->Drop = [this](int T) {
        Guard([&] {
            const QList<int> sel = SelectedIndices();
            if (sel.isEmpty())
                return;
            // Positive shift means up, negative means down. Normally the first selected row goes
            // to T; if the last would then pass the end, the selection stops at the bottom. With
            // 10 rows and rows 2 and 3 selected, T = 6 gives 3 + 6 - 2 = 7, which fits, so shift =
            // 2 - 6 = -4 and they land on 6 and 7. T = 9 gives 10, which does not fit, so shift =
            // 3 - 10 + 1 = -6 and they land on 8 and 9.
            const int f = sel.first(), l = sel.last(), n = lbMain->count();
            int shift = l + T - f < n ? f - T : l - n + 1;
            // Moved one place at a time, so that the stored order is the order shown.
            while (shift != 0) {
                // Each step writes the file and rebuilds the list. MoveSelected selects the same
                // names again before it returns, and the next step depends on that.
                MoveSelected(shift > 0);
                shift += shift > 0 ? -1 : 1;
            }
        });
    };
    layout->addWidget(lbMain, 1);
    StatusBar = new QStatusBar;
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    layout->addWidget(StatusBar);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // Makes an action owned by this window. A shortcut works only while the focus is in this
    // window or its children, so Return, Insert and Delete keep their meaning elsewhere. The
    // action must also be added to the window itself: the toolbar does not contain the list, so
    // its copy would not answer keys pressed there.
    const auto action = [this](const char* Name, const QString& Caption, const QKeySequence& Key) {
        auto* a = new QAction(Caption, this);
        a->setObjectName(QLatin1String(Name));
        a->setToolTip(Caption);
        a->setStatusTip(Caption);
        if (!Key.isEmpty()) {
            a->setShortcut(Key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        return a;
    };
    ActionExecute = action("ActionExecute", QStringLiteral("Выполнить отчет"), QKeySequence(Qt::Key_Return));
    ActionExecuteAppend = action("ActionExecuteAppend", QStringLiteral("Дописать отчет"), {});
    // A checkable mode with no handler of its own: the two execute handlers read its state when
    // they run.
    ActionExecuteSave = action("ActionExecuteSave", QStringLiteral("Сохранять отчеты в файлы Excel"), {});
    ActionExecuteSave->setCheckable(true);
    ActionAdd = action("ActionAdd", QStringLiteral("Добавить отчет..."), QKeySequence(Qt::Key_Insert));
    ActionEdit = action("ActionEdit", QStringLiteral("Изменить отчет..."), QKeySequence(Qt::CTRL | Qt::Key_U));
    ActionDelete = action("ActionDelete", QStringLiteral("Удалить отчет..."), QKeySequence(Qt::Key_Delete));
    ActionCopyReport = action("ActionCopyReport", QStringLiteral("Копировать отчет..."), {});
    ActionUp = action("ActionUp", QStringLiteral("Переместить вверх"), QKeySequence(Qt::CTRL | Qt::Key_Up));
    ActionDown = action("ActionDown", QStringLiteral("Переместить вниз"), QKeySequence(Qt::CTRL | Qt::Key_Down));
    ActionRefresh = action("ActionRefresh", QStringLiteral("Обновить"), QKeySequence(Qt::CTRL | Qt::Key_R));
    ActionSettings = action("ActionSettings", QStringLiteral("Настройки..."), {});
    ActionHelp = action("ActionHelp", QStringLiteral("Помощь"), {});
    ActionAbout = action("ActionAbout", QStringLiteral("О программе..."), {});
    for (QAction* a : {ActionExecute, ActionExecuteAppend, ActionExecuteSave, ActionAdd, ActionEdit, ActionDelete,
                       ActionCopyReport, ActionUp, ActionDown, ActionRefresh})
        ActionToolBar->addAction(a);
    ActionToolBar->addSeparator();
    for (QAction* a : {ActionSettings, ActionHelp, ActionAbout})
        ActionToolBar->addAction(a);

    PopupMenu->addAction(ActionExecute);
    PopupMenu->setDefaultAction(ActionExecute);
    PopupMenu->addAction(ActionExecuteAppend);
    PopupMenu->addAction(ActionExecuteSave);
    PopupMenu->addSeparator();
    for (QAction* a : {ActionAdd, ActionEdit, ActionDelete, ActionCopyReport})
        PopupMenu->addAction(a);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionUp);
    PopupMenu->addAction(ActionDown);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionRefresh);
    PopupMenu->addSeparator();
    PopupMenu->addAction(ActionSettings);
    auto* update = PopupMenu->addAction(QStringLiteral("Проверить наличие обновлений..."));
    update->setObjectName(QStringLiteral("miUpdate"));
    // QPointer turns null when the data module is destroyed, so the menu item then does nothing
    // instead of calling a deleted object. The settings and about actions do the same.
    connect(update, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->MenuCheckForUpdateClick();
    });
    PopupMenu->addAction(ActionHelp);
    PopupMenu->addAction(ActionAbout);

    connect(ActionExecute, &QAction::triggered, this, [this] { Guard([this] { ActionExecuteExecute(); }); });
    connect(ActionExecuteAppend, &QAction::triggered, this, [this] { Guard([this] { ActionExecuteAppendExecute(); }); });
    connect(ActionAdd, &QAction::triggered, this, [this] { Guard([this] { ActionAddExecute(); }); });
    connect(ActionEdit, &QAction::triggered, this, [this] { Guard([this] { ActionEditExecute(); }); });
    connect(ActionDelete, &QAction::triggered, this, [this] { Guard([this] { ActionDeleteExecute(); }); });
    connect(ActionCopyReport, &QAction::triggered, this, [this] { Guard([this] { ActionCopyReportExecute(); }); });
    connect(ActionUp, &QAction::triggered, this, [this] { Guard([this] { MoveSelected(true); }); });
    connect(ActionDown, &QAction::triggered, this, [this] { Guard([this] { MoveSelected(false); }); });
    // currentRow is -1 when there is no current item; FillReportList turns that into the first
    // row.
    connect(ActionRefresh, &QAction::triggered, this, [this] { Guard([this] { RefreshReports(lbMain->currentRow()); }); });
    connect(ActionSettings, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->ShowOptions(opGeneral);
    });
    connect(ActionHelp, &QAction::triggered, this,
            [this] { Guard([] { ShowHelpTopic(StartupText::HelpFile, QStringLiteral("reports")); }); });
    connect(ActionAbout, &QAction::triggered, this, [Module = QPointer<TDataModule>(DataModule)] {
        if (Module)
            Module->AboutClick();
    });
    connect(lbMain, &QListWidget::itemDoubleClicked, this, [this] { Guard([this] { ActionExecuteExecute(); }); });
    // Keeps the actions in step with the user's selection. SelectReports blocks this signal and
    // calls UpdateActions itself.
    connect(lbMain, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(lbMain, &QListWidget::customContextMenuRequested, this, [this](const QPoint& P) {
        UpdateActions();
        PopupMenu->popup(lbMain->viewport()->mapToGlobal(P));
    });

    // Name comes in as the suggestion and is replaced only when the user accepts; false means
    // cancelled.
    InputCopyName = [this](QString& Name) {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, QStringLiteral("Копировать отчет"),
                                                     QStringLiteral("Наименование нового отчета"), QLineEdit::Normal,
                                                     Name, &ok);
        if (ok)
            Name = answer;
        return ok;
    };
    // The dialog is fetched at the moment of the call, so setting up this function does not create
    // it.
    ShowAddReportDlg = [this] { return AddReportDlg()->exec(); };
    AskReportDir = [this](QString& Folder) {
        TGetReportDirDlg dlg(this);
        const bool ok = dlg.exec() == QDialog::Accepted;
        Folder = dlg.deReportDir->text();
        return ok;
    };
    RunSettings.ProgramFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    RunSettings.TempFolder = QDir::tempPath() + QLatin1Char('/');
    RunSettings.MapInfoIs64 = GisChannel.MapInfoIs64;

    LoadSettings();
    // A file that cannot be decoded must not stop the window from being built. The message is
    // shown here, and FReports stays in its refusing state until a later refresh succeeds.
    try {
        ReloadReports(ResolveSettingsFolder(QStringLiteral("reports.ini")) + QStringLiteral("reports.ini"));
    } catch (const EConvertError& e) {
        UiServices().MessageBox(this, e.Message(), StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
    }
    UpdateActions();
}

// When the read throws, the assignment has not happened and FReports still holds the previous
// content. The handler replaces it with a refusing object that keeps the file name, so
// RefreshReports can try the same file again.
void TfmReports::ReloadReports(const QString& FileName) {
    try {
        FReports = TReportsIni(FileName);
    } catch (const EConvertError& e) {
        // The list stays empty and the file is not written over until it reads.
        FReports = TReportsIni::Refused(FileName, e.Message());
        throw;
    }
}

TAddReportDlg* TfmReports::AddReportDlg() {
    if (!FAddReportDlg) {
        FAddReportDlg = new TAddReportDlg(this);
        FAddReportDlg->setWindowFlag(Qt::Dialog);
        // The translucency the settings gave every window at start-up.
        FAddReportDlg->setWindowOpacity(windowOpacity());
    }
    return FAddReportDlg;
}

TfmReports::~TfmReports() {
}

bool TfmReports::BoundaryPlanVisible() const {
    return FSelection && FSelection->BoundaryPlan && FSelection->BoundaryPlan->Visible();
}

bool TfmReports::Confirm(const QString& Text) {
    return Question(Text);
}

QString TfmReports::AppendFile(const QString& Title) {
    return UiServices().OpenFileName(this, Title, QString(), QStringLiteral("Отчеты в Excel (*.xlsx);;Все файлы (*)"));
}

bool TfmReports::ChooseScale(QString& Scale) {
    TChooseScaleDlg dlg(this);
    dlg.cbScale->setEditText(Scale);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    Scale = dlg.cbScale->currentText().trimmed();
    return true;
}

// The coordinates window compares this number before it draws an object's information again.
void TfmReports::InfoObject(int ObjectNumber) {
    if (ICoordsForm* coords = FSelection ? FSelection->Coords : nullptr)
        coords->SetLastDrawnObject(ObjectNumber);
}

// Width is read first because the default left edge depends on it: the window's right side meets
// layerLeft. With layerLeft at 1920 and the default width of 252, left is 1668. The same defaults
// are handed to FitFormToWorkArea.
void TfmReports::LoadSettings() {
    const QRect area = PrimaryWorkArea();
    const TIniFile ini(SettingsFilePath());
    const int width = ini.ReadInteger(Section, QStringLiteral("ClientWidth"), 252);
    const int layerLeft = TopLevelWindowLeft<ILayerInfo>(area.left() + area.width());
    const int left = ini.ReadInteger(Section, QStringLiteral("Left"), layerLeft - width);
    const int top = ini.ReadInteger(Section, QStringLiteral("Top"), 105);
    const int height = ini.ReadInteger(Section, QStringLiteral("ClientHeight"), 348);
    PlaceWindow(this, left, top, width, height);
    FitFormToWorkArea(this, layerLeft - width, 105);
    // A missing key means open. SaveSettings builds this same key from the section name plus
    // "Open", so the two must change together.
    FOpenOnStart = ini.ReadBool(Section, QStringLiteral("fmReportsOpen"), true);
    SetActionHint(FOpenOnStart ? QStringLiteral("Скрыть окно \"Отчеты\"") : QStringLiteral("Показать окно \"Отчеты\""));
}

// The hint belongs to an action named ActionReports, which is not one of those this window
// creates.
void TfmReports::SetActionHint(const QString& Hint) {
    SetActionToolTip(QStringLiteral("ActionReports"), Hint);
}

// Exceptions must not travel through Qt's event loop, so slots and event handlers do their work in
// here. Whatever Action throws ends as a message box. The action states are then set again even
// after a failure, since Action may have stopped halfway through changing the list.
void TfmReports::Guard(const std::function<void()>& Action) {
    try {
        Action();
    } catch (...) {
        UiServices().MessageBox(this, FailureText(std::current_exception()), StartupText::AppTitle, TMsgIcon::Error,
                                TMsgButtons::Ok);
    }
    UpdateActions();
}

// Any answer other than Yes, including a closed box, counts as no.
bool TfmReports::Question(const QString& Text) {
    return UiServices().MessageBox(this, Text, StartupText::AppTitle, TMsgIcon::Question, TMsgButtons::YesNo) ==
           TMsgResult::Yes;
}

// --- Listing

void TfmReports::FillReportList(int Index) {
    // Numbered before sorting, so that the list shows the order the file keeps. The file is
    // written only when a report got its number: showing the list writes nothing else, so the
    // file's comments and another session's changes stay as they are.
    if (TReportsIni probe = FReports; FReports.Refusal().isEmpty() && EnsureSortIndex(probe))
        FReports.Merge([](TReportsIni& Current) { return EnsureSortIndex(Current); });
    const QStringList names = ListReports(FReports);
    lbMain->clear();
    lbMain->addItems(names);
    if (!names.isEmpty()) {
        const int n = int(names.size());
        // Brings Index into the list: with 5 names, 5 becomes 4 and -1 becomes 0. Callers can
        // therefore pass the old item count to reach a newly added last row, even if the list has
        // since become shorter.
        const int at = Index >= n ? n - 1 : (Index < 0 ? 0 : Index);
        lbMain->setCurrentRow(at, QItemSelectionModel::ClearAndSelect);
    }
    // A file that was not read is told again rather than listed as empty.
    if (!FReports.Refusal().isEmpty())
        throw ETerravox(FReports.Refusal());
    UpdateActions();
}

void TfmReports::RefreshReports(int Index) {
    // A copy is needed: FileName() returns a reference into FReports, and ReloadReports replaces
    // that object.
    const QString file = FReports.FileName();
    if (!file.isEmpty()) {
        try {
            ReloadReports(file);
        } catch (const EConvertError&) {
            // FillReportList tells it.
        }
    }
    FillReportList(Index);
}

void TfmReports::SelectReports(const QStringList& Names) {
    // Without the blocker each change of selection would run UpdateActions on a half-finished
    // selection; it runs once at the end instead.
    const QSignalBlocker quiet(lbMain);
    lbMain->clearSelection();
    bool current = false;
    for (int i = 0; i < lbMain->count(); ++i) {
        if (!Names.contains(lbMain->item(i)->text(), Qt::CaseInsensitive))
            continue;
        if (!current) {
            // NoUpdate moves the current item without altering the selection, so the items are
            // selected solely by the setSelected calls. Names that are not in the list are passed
            // over.
            lbMain->setCurrentRow(i, QItemSelectionModel::NoUpdate);
            current = true;
        }
        lbMain->item(i)->setSelected(true);
    }
    UpdateActions();
}

int TfmReports::MaxSortIndex() const {
    return ::MaxSortIndex(FReports);
}

// Rows come out in ascending order whatever order the user clicked them in. The drop handler takes
// the first and last entries as the bounds of the selection.
QList<int> TfmReports::SelectedIndices() const {
    QList<int> r;
    for (int i = 0; i < lbMain->count(); ++i)
        if (lbMain->item(i)->isSelected())
            r << i;
    return r;
}

QStringList TfmReports::SelectedReports() const {
    QStringList r;
    for (int i : SelectedIndices())
        r << lbMain->item(i)->text();
    return r;
}

void TfmReports::UpdateActions() {
    const QList<int> sel = SelectedIndices();
    const bool any = !sel.isEmpty();
    ActionExecute->setEnabled(any);
    ActionExecuteSave->setEnabled(any);
    ActionEdit->setEnabled(sel.size() == 1);
    ActionCopyReport->setEnabled(sel.size() == 1);
    ActionDelete->setEnabled(any);
    // The whole selection moves or none of it: with rows 0 and 3 selected, Up is disabled although
    // row 3 has room. Down treats the last row the same way.
    ActionUp->setEnabled(any && !sel.contains(0));
    ActionDown->setEnabled(any && !sel.contains(lbMain->count() - 1));
}

// --- Actions

void TfmReports::RunReport(const QString& Section, bool SaveToFiles, bool Append) {
    // Every report gets a fresh run object, with this window as the host that answers its
    // questions.
    TReportRun run(FReports, FReportDir, *this, RunSettings);
    run.RunReport(Section, SaveToFiles, Append);
}

void TfmReports::ActionExecuteExecute() {
    const QStringList reports = SelectedReports();
    if (reports.isEmpty())
        throw ETerravox(NeedReport);
    const bool save = ActionExecuteSave->isChecked();
    // The folder is asked for once, before the first report, and cancelling runs nothing. A blank
    // folder is accepted and leaves FReportDir empty.
    if (save) {
        QString folder;
        if (!AskReportDir || !AskReportDir(folder))
            return;
        FReportDir = folder.trimmed();
        if (!FReportDir.isEmpty()) {
            // mkpath creates missing parent folders too and succeeds when the folder already
            // exists.
            if (!QDir().mkpath(FReportDir))
                throw EInOutError(QStringLiteral("Не удается создать каталог \"%1\"").arg(FReportDir));
            // Ends the folder with a slash: "D:/out" becomes "D:/out/".
            if (!FReportDir.endsWith(QLatin1Char('/')))
                FReportDir += QLatin1Char('/');
        }
    }
    // A report that throws ends the loop, so those after it are not run.
    for (const QString& r : reports)
        RunReport(r, save, false);
}

void TfmReports::ActionExecuteAppendExecute() {
    const QStringList reports = SelectedReports();
    if (reports.isEmpty())
        throw ETerravox(NeedReport);
    if (SelectedObjects.isEmpty())
        throw ETerravox(QStringLiteral("Нет выбранных объектов."));
    // No folder is asked for here; with saving on, the run gets FReportDir as the last ordinary
    // execution left it.
    for (const QString& r : reports)
        RunReport(r, ActionExecuteSave->isChecked(), true);
}

void TfmReports::ActionAddExecute() {
    // Taken before the dialog opens: the old count is the row just after the old last report.
    // SelectReports then corrects the choice by name.
    const int count = lbMain->count();
    AddReportDlg()->SetupForReport(1, &FReports, QString(), MaxSortIndex());
    if (ShowAddReportDlg() != QDialog::Accepted)
        return;
    // Reports another program added meanwhile are listed too: the new one is found by its name.
    FillReportList(count);
    SelectReports({AddReportDlg()->SavedName()});
}

void TfmReports::ActionEditExecute() {
    if (SelectedIndices().isEmpty() || !lbMain->currentItem())
        throw ETerravox(NeedReport);
    const int index = lbMain->currentRow();
    // Mode 2 opens an existing report by name, whereas ActionAddExecute passes 1 and an empty
    // name. The report edited is the current item.
    AddReportDlg()->SetupForReport(2, &FReports, lbMain->currentItem()->text(), MaxSortIndex());
    if (ShowAddReportDlg() != QDialog::Accepted)
        return;
    FillReportList(index);
    SelectReports({AddReportDlg()->SavedName()});
}

void TfmReports::ActionDeleteExecute() {
    const QStringList reports = SelectedReports();
    if (reports.isEmpty())
        throw ETerravox(NeedReport);
    const QString q = reports.size() == 1 ? QStringLiteral("Удалить текущий отчет?")
                                          : QStringLiteral("Удалить отчеты в количестве %1?").arg(reports.size());
    if (!Question(q))
        return;
    // The names were collected before the question, and the deletion is applied to the file as it
    // is when Merge reads it. Returning true makes Merge write.
    FReports.Merge([&](TReportsIni& Current) {
        DeleteReports(Current, reports);
        return true;
    });
    FillReportList(0);
}

void TfmReports::ActionCopyReportExecute() {
    if (SelectedIndices().isEmpty() || !lbMain->currentItem())
        throw ETerravox(NeedReport);
    const QString source = lbMain->currentItem()->text();
    // Suggests the source name with "1" added, so "Roads" offers "Roads1".
    QString name = source + QStringLiteral("1");
    if (!InputCopyName || !InputCopyName(name))
        return;
    // The report as the list shows it, when another program has deleted it from the file since.
    const TReportsIni shown = FReports;
    FReports.Merge([&](TReportsIni& Current) {
        // A null last argument means the source is still in the file being changed; otherwise the
        // copy is made from the earlier snapshot. The snapshot is taken before Merge because Merge
        // replaces what FReports holds.
        CopyReport(Current, source, name, Current.SectionExists(source) ? nullptr : &shown);
        return true;
    });
    FillReportList(lbMain->count());
    // Trimmed because the user's answer may carry spaces at its ends, and SelectReports compares
    // whole names.
    SelectReports({name.trimmed()});
}

void TfmReports::MoveSelected(bool Up) {
    const QList<int> sel = SelectedIndices();
    if (sel.isEmpty())
        throw ETerravox(NeedReport);
    const QStringList selected = SelectedReports();
    // The selected reports move among the reports as the file now lists them.
    FReports.Merge([&](TReportsIni& Current) {
        // Row numbers on screen may no longer match the file, so positions are looked up by name.
        // If B and C are selected and the file now lists A, X, B, C, at becomes 2 and 3. Names
        // that have gone are skipped; with none left, or an empty answer from MoveReports, the
        // callback returns false and nothing is written.
        const QStringList listed = ListReports(Current);
        QList<int> at;
        for (const QString& r : selected)
            if (const qsizetype i = listed.indexOf(r); i >= 0)
                at << int(i);
        return !at.isEmpty() && !MoveReports(Current, listed, at, Up).isEmpty();
    });
    // The list is refilled here rather than by FillReportList, which would leave just one row
    // selected and break a drag of several reports.
    lbMain->clear();
    lbMain->addItems(ListReports(FReports));
    SelectReports(selected);
}

// --- Showing and hiding

void TfmReports::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // The hint is set before the refresh so that it is right even if the refresh fails. A file
    // that did not read makes RefreshReports throw; Guard shows the message and the selection
    // steps below are skipped.
    Guard([this] {
        SetActionHint(QStringLiteral("Скрыть окно \"Отчеты\""));
        RefreshReports(lbMain->currentRow());
        if (!MapBasicReachable())
            return;
        MBVars->SetGlobal(MBGlobal::SelInfoFlag, QStringLiteral("1"));
        // If the coordinates or boundary-plan window was already in view, the selection is not
        // requested again.
        const bool others = (FSelection && FSelection->Coords && FSelection->Coords->Visible()) || BoundaryPlanVisible();
        if (others)
            return;
        // With objects selected on the map, MapBasic is told to run its selection handler;
        // otherwise the main window, if there is one to serve, loads the selection.
        if (HasMapSelection())
            MBApp->SendVerb(MBVerb::CallSelChangedHandler);
        else if (TWorkWindow* main = ServingWindow(FSelection ? FSelection->Main : nullptr))
            main->LoadSelection();
    });
}

void TfmReports::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    Guard([this] {
        SetActionHint(QStringLiteral("Показать окно \"Отчеты\""));
        if (!MapBasicReachable())
            return;
        // Another visible window still uses the selection, so the flag and the drawings must stay.
        if ((FSelection && FSelection->Coords && FSelection->Coords->Visible()) || BoundaryPlanVisible())
            return;
        MBVars->SetGlobal(MBGlobal::SelInfoFlag, QStringLiteral("0"));
        if (ICoordsForm* coords = FSelection ? FSelection->Coords : nullptr) {
            coords->ClearNodeDrawings();
            coords->ClearBaseLineDrawings();
        }
        // Forgets the last drawn object and zeroes the current object before the redraw verb is
        // sent, so the order of these steps matters.
        InfoObject(0);
        MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("0"));
        MBApp->SendVerb(MBVerb::DrawObjectInfo);
    });
}

bool TfmReports::eventFilter(QObject* Watched, QEvent* Event) {
    // Shows the report's description as the tooltip of the item under the mouse. The ini keeps it
    // on one line, so a backslash followed by n stands for a line break. An item without a
    // description, or empty space, hides the tooltip. Returning true stops the list from handling
    // the event as well.
    if (Watched == lbMain->viewport() && Event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(Event);
        const QListWidgetItem* item = lbMain->itemAt(help->pos());
        const QString text = item ? FReports.ReadString(item->text(), QStringLiteral("Description"), QString())
                                        .replace(QStringLiteral("\\n"), QStringLiteral("\n"))
                                  : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, lbMain);
        return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

// Open comes from the caller and is not read from isVisible.
void TfmReports::SaveSettings(TIniFile& Ini, bool Open) const {
    const QString section = QStringLiteral("fmReports");
    WriteFramePlacement(Ini, section, this, true);
    Ini.WriteBool(section, section + QStringLiteral("Open"), Open);
}
