#include "DocumentWindow.h"

#include "ChooseZacrep.h"
#include "ControlException.h"
#include "FormAbstract.h"
#include "RequiredNotes.h"

#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "frame/ExceptionReport.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QScopeGuard>
#include <QFileInfo>
#include <QHeaderView>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <new>

namespace {

const QString FileFilter = QStringLiteral("Файлы XML (*.xml);;Все файлы (*.*)");

} // namespace

TDocumentWindow::TDocumentWindow(QWidget* Parent, const QString& SaveTitle)
    : QWidget(Parent, Qt::Tool), FSaveTitle(SaveTitle) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ActionToolBarMain = new QToolBar(this);
    ActionToolBarMain->setObjectName(QStringLiteral("ActionToolBarMain"));
    layout->addWidget(ActionToolBarMain);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    TreeViewStruct = new QTreeWidget(Splitter1);
    TreeViewStruct->setObjectName(QStringLiteral("TreeViewStruct"));
    TreeViewStruct->setHeaderHidden(true);
    // Captions that differ only at their end (the parts of one parcel) are shown whole, with a
    // scroll bar when the tree is narrower than them: the column follows its contents from the
    // window's first show, so that a window not yet shown measures no node.
    TreeViewStruct->header()->setStretchLastSection(false);
    TreeViewStruct->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PanelFrame = new QStackedWidget(Splitter1);
    PanelFrame->setObjectName(QStringLiteral("PanelFrame"));
    Splitter1->addWidget(TreeViewStruct);
    Splitter1->addWidget(PanelFrame);
    Splitter1->setSizes({241, 893 - 241});
    Splitter1->setStretchFactor(1, 1);
    layout->addWidget(Splitter1, 1);
    ActionOpen = ActionSave = ActionSaveAs = ActionSaveMask = nullptr;
}

TFormChooseZacrep* TDocumentWindow::FormChooseZacrep() const {
    if (!FFormChooseZacrep) {
        FFormChooseZacrep = new TFormChooseZacrep(const_cast<TDocumentWindow*>(this));
        // The translucency the settings gave every window at start-up.
        FFormChooseZacrep->setWindowOpacity(windowOpacity());
    }
    return FFormChooseZacrep;
}

TDocumentWindow* DocumentWindowOf(const QWidget* Widget) {
    for (QWidget* w = const_cast<QWidget*>(Widget); w; w = w->parentWidget())
        if (auto* window = qobject_cast<TDocumentWindow*>(w))
            return window;
    return nullptr;
}

QAction* TDocumentWindow::AddFileAction(const char* Name, const char* Caption, int Icon, const char* Key) {
    auto* a = new QAction(style()->standardIcon(QStyle::StandardPixmap(Icon)), QString::fromUtf8(Caption), this);
    a->setObjectName(QString::fromLatin1(Name));
    a->setToolTip(a->text());
    a->setStatusTip(a->text());
    if (Key) {
        a->setShortcut(QKeySequence(QString::fromLatin1(Key)));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    return a;
}

void TDocumentWindow::AddFileActions() {
    ActionOpen = AddFileAction("ActionOpen", "Открыть...", QStyle::SP_DialogOpenButton, "Ctrl+O");
    ActionSave = AddFileAction("ActionSave", "Сохранить", QStyle::SP_DialogSaveButton, "Ctrl+S");
    ActionSaveAs = AddFileAction("ActionSaveAs", "Сохранить как...", QStyle::SP_DriveFDIcon, nullptr);
    ActionSaveMask =
        AddFileAction("ActionSaveMask", "Сохранить как шаблон...", QStyle::SP_FileDialogNewFolder, nullptr);
    for (QAction* a : {ActionOpen, ActionSave, ActionSaveAs, ActionSaveMask})
        ActionToolBarMain->addAction(a);
    connect(ActionOpen, &QAction::triggered, this, &TDocumentWindow::ActionOpenExecute);
    connect(ActionSave, &QAction::triggered, this, &TDocumentWindow::ActionSaveExecute);
    connect(ActionSaveAs, &QAction::triggered, this, &TDocumentWindow::ActionSaveAsExecute);
    connect(ActionSaveMask, &QAction::triggered, this, &TDocumentWindow::ActionSaveMaskExecute);
}

void TDocumentWindow::LoadPlacement(const QString& Section, const QString& OpenKey) {
    FSection = Section;
    FOpenKey = OpenKey;
    const TWindowPlacement p = ReadWindowPlacement(Section, OpenKey, {81, 105, 893, 636, false});
    PlaceWindow(this, p.Left, p.Top, p.ClientWidth, p.ClientHeight);
    FitFormToWorkArea(this, 81, 105);
    const int tree = TIniFile(SettingsFilePath()).ReadInteger(Section, QStringLiteral("Splitter1.Position"), 0);
    if (tree > 0)
        Splitter1->setSizes({tree, std::max(1, p.ClientWidth - tree)});
    FOpenOnStart = p.Open;
}

QString TDocumentWindow::DocumentFolder() const {
    const QString file = DocumentFileName();
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

void TDocumentWindow::ActionOpenExecute() {
    const QString file = UiServices().OpenFileName(this, ActionOpen->text(), DocumentFolder(), FileFilter);
    if (file.isEmpty())
        return;
    QString lacks;
    try {
        const TRequiredNotes notes;
        OpenDocument(file);
        lacks = notes.Message(file);
    } catch (const ETerravox& e) {
        UiServices().MessageBox(this, e.Message(), MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        return;
    } catch (const std::bad_alloc&) {
        // The document on screen stays: the file was read into a new one, or it was put back.
        UiServices().MessageBox(this,
                                QStringLiteral("Недостаточно памяти, чтобы открыть файл \"%1\". Файл не открыт.")
                                    .arg(QDir::toNativeSeparators(file)),
                                MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    // The document is on screen to be mended: what it lacks is listed, not refused.
    if (!lacks.isEmpty())
        UiServices().MessageBox(this, lacks, MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
}

void TDocumentWindow::SaveDocument() {
    // The caption follows what the save changed (a restored document saved is marked no more),
    // also when it raises once the file is written.
    const auto caption = qScopeGuard([this] { UpdateCaption(); });
    for (;;) {
        try {
            RunSave();
            return;
        } catch (const std::bad_alloc&) {
            // Files are written whole under temporary names: nothing on disk was replaced.
            throw ETerravox(QStringLiteral("Недостаточно памяти, чтобы сохранить файл \"%1\". Файл не записан.")
                                .arg(QDir::toNativeSeparators(DocumentFileName())));
        } catch (const EDocumentChanged& e) {
            // Nothing was written; the user decides over what someone else saved.
            const TMsgResult answer = UiServices().MessageBox(
                this,
                QStringLiteral("Файл \"%1\" изменен на диске другой программой или пользователем после того, как "
                               "был открыт или сохранен здесь. Сохранение поверх него уничтожит эти изменения.\n"
                               "\"Да\" - сохранить в другой файл, \"Нет\" - перезаписать файл, \"Отмена\" - не "
                               "сохранять.")
                    .arg(QDir::toNativeSeparators(DocumentFileName())),
                MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::YesNoCancel);
            if (answer == TMsgResult::No) {
                // What the user agreed to overwrite; changed again meanwhile, it asks again.
                SetDocumentStamp(e.Now);
            } else if (answer == TMsgResult::Yes) {
                const QString kept = DocumentFileName();
                if (!ChooseFileName(QFileInfo(kept).fileName()))
                    return;
            } else {
                return;
            }
        }
    }
}

QString TDocumentWindow::AskSaveName(const QString& Proposed) {
    // The proposed name in the document's folder, so that the dialog opens there.
    const QString folder = DocumentFolder();
    const QString start = folder.isEmpty() ? Proposed : Proposed.isEmpty() ? folder : QDir(folder).filePath(Proposed);
    QString name = UiServices().SaveFileName(this, FSaveTitle, start, FileFilter);
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".xml");
    return name;
}

bool TDocumentWindow::ChooseFileName(const QString& Proposed) {
    const QString name = AskSaveName(Proposed);
    if (name.isEmpty())
        return false;
    // The user agreed to replace what the file holds now (the dialog asked), nothing else.
    const TFileStamp stamp = TFileStamp::Of(name);
    SetDocumentFileName(name);
    SetDocumentStamp(stamp);
    UpdateCaption();
    return true;
}

void TDocumentWindow::ActionSaveExecute() {
    if (DocumentFileName().isEmpty() && !ChooseFileName(DefaultFileName()))
        return;
    SaveDocument();
}

void TDocumentWindow::ActionSaveAsExecute() {
    // The new identifier stands even when the dialog is cancelled.
    RenewGuid();
    if (!ChooseFileName(DefaultFileName()))
        return;
    SetTemplateMode(false);
    SaveDocument();
}

void TDocumentWindow::ActionSaveMaskExecute() {
    if (!ChooseFileName(QString()))
        return;
    SetTemplateMode(true);
    SaveDocument();
}

void TDocumentWindow::ShowPage(TFormAbstract* Page) {
    if (PanelFrame->currentWidget() != Page)
        PanelFrame->setCurrentWidget(Page);
}

void TDocumentWindow::showEvent(QShowEvent* Event) {
    if (!FShownOnce)
        TreeViewStruct->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    QWidget::showEvent(Event);
    try {
        FormShow();
        if (!FShownOnce) {
            FShownOnce = true;
            FirstShow();
        }
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TDocumentWindow::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    try {
        FormHide();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TDocumentWindow::SaveSettings(TIniFile& Ini, bool Open) const {
    if (FSection.isEmpty())
        return;
    WriteFramePlacement(Ini, FSection, this, true);
    Ini.WriteBool(FSection, FOpenKey, Open);
    // The tree keeps the width the user gave it.
    if (!Splitter1->sizes().isEmpty() && Splitter1->sizes().first() > 0)
        Ini.WriteInteger(FSection, QStringLiteral("Splitter1.Position"), Splitter1->sizes().first());
}
