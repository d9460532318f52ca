#include "FormMP.h"

#include "DocumentPage.h"
#include "EngineerPage.h"
#include "FormAbstract.h"
#include "FormDocument.h"
#include "FormEngineer.h"
#include "ParcelForms.h"

#include "app/Startup.h"
#include "cadastre4/Cadastre4Services.h"
#include "coords/CoordsServices.h"
#include "coords/SelectionWindows.h"
#include "core/SettingsFile.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/WorkWindow.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

TFormMP* FormMPWindow = nullptr;

namespace {

const QString FileFilter = QStringLiteral("Файлы XML (*.xml);;Все файлы (*.*)");

// A section whose page is not built yet: its caption and what the plan keeps of it.
class TKeptSectionForm final : public TFormAbstract {
public:
    TKeptSectionForm(const QString& Caption, TPageModel* Page, QWidget* Parent)
        : TFormAbstract(Parent), FPage(Page) {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(Caption, this);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        layout->addWidget(label);
        layout->addStretch();
    }
    TPageModel* Model() const override { return FPage; }

private:
    TPageModel* FPage;
};

QIcon TreeIcon(int Image) {
    static const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogDetailedView,
                                                   QStyle::SP_DirHomeIcon,
                                                   QStyle::SP_FileIcon,
                                                   QStyle::SP_DirIcon,
                                                   QStyle::SP_FileDialogContentsView,
                                                   QStyle::SP_FileDialogListView};
    return QApplication::style()->standardIcon(icons[std::clamp(Image, 0, 5)]);
}

} // namespace

TFormMP::TFormMP(QWidget* Parent) : QWidget(Parent, Qt::Tool) {
    setObjectName(QStringLiteral("FormMP"));
    setWindowTitle(QStringLiteral("Межевой план"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ActionToolBarMain = new QToolBar(this);
    ActionToolBarMain->setObjectName(QStringLiteral("ActionToolBarMain"));
    layout->addWidget(ActionToolBarMain);

    const auto action = [this](const char* Name, const char* Caption, QStyle::StandardPixmap Icon) {
        auto* a = new QAction(style()->standardIcon(Icon), QString::fromUtf8(Caption), this);
        a->setObjectName(QString::fromLatin1(Name));
        a->setToolTip(a->text());
        a->setStatusTip(a->text());
        return a;
    };
    ActionNew4 = action("ActionNew4", "Создать (версия XML-схемы - 04)", QStyle::SP_FileIcon);
    ActionNew4->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    ActionNew3 = action("ActionNew3", "Создать (версия XML-схемы - 03)", QStyle::SP_FileIcon);
    ActionOpen = action("ActionOpen", "Открыть...", QStyle::SP_DialogOpenButton);
    ActionOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    ActionSave = action("ActionSave", "Сохранить", QStyle::SP_DialogSaveButton);
    ActionSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    ActionSaveAs = action("ActionSaveAs", "Сохранить как...", QStyle::SP_DriveFDIcon);
    ActionSaveMask = action("ActionSaveMask", "Сохранить как шаблон...", QStyle::SP_FileDialogNewFolder);
    auto* newMenu = new QMenu(this);
    newMenu->addAction(ActionNew4);
    newMenu->addAction(ActionNew3);
    auto* newButton = new QToolButton(ActionToolBarMain);
    newButton->setDefaultAction(ActionNew4);
    newButton->setMenu(newMenu);
    newButton->setPopupMode(QToolButton::MenuButtonPopup);
    ActionToolBarMain->addWidget(newButton);
    for (QAction* a : {ActionOpen, ActionSave, ActionSaveAs, ActionSaveMask})
        ActionToolBarMain->addAction(a);
    addAction(ActionNew3);
    for (QAction* a : {ActionNew4, ActionOpen, ActionSave})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut), addAction(a);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    TreeViewStruct = new QTreeWidget(Splitter1);
    TreeViewStruct->setObjectName(QStringLiteral("TreeViewStruct"));
    TreeViewStruct->setHeaderHidden(true);
    TreeViewStruct->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PanelFrame = new QStackedWidget(Splitter1);
    PanelFrame->setObjectName(QStringLiteral("PanelFrame"));
    Splitter1->addWidget(TreeViewStruct);
    Splitter1->addWidget(PanelFrame);
    Splitter1->setSizes({241, 893 - 241});
    Splitter1->setStretchFactor(1, 1);
    layout->addWidget(Splitter1, 1);

    connect(ActionNew4, &QAction::triggered, this, &TFormMP::ActionNew4Execute);
    connect(ActionNew3, &QAction::triggered, this, &TFormMP::ActionNew3Execute);
    connect(ActionOpen, &QAction::triggered, this, &TFormMP::ActionOpenExecute);
    connect(ActionSave, &QAction::triggered, this, &TFormMP::ActionSaveExecute);
    connect(ActionSaveAs, &QAction::triggered, this, &TFormMP::ActionSaveAsExecute);
    connect(ActionSaveMask, &QAction::triggered, this, &TFormMP::ActionSaveMaskExecute);
    connect(TreeViewStruct, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
        if (Item)
            if (TFormAbstract* page = NodePage(Item))
                ShowPage(page);
    });

    LoadSettings();
    New(4);
    FormMPWindow = this;
    InstallFormMP(this);
}

TFormMP::~TFormMP() {
    if (FormMPWindow == this) {
        FormMPWindow = nullptr;
        InstallFormMP(nullptr);
    }
    ClearTree();
}

void TFormMP::LoadSettings() {
    const TWindowPlacement p = ReadWindowPlacement(QStringLiteral("FormMP"), QStringLiteral("FormMPOpen"),
                                                   {81, 105, 893, 636, false});
    resize(p.ClientWidth, p.ClientHeight);
    move(p.Left, p.Top);
    FitFormToWorkArea(this, 81, 105);
    FOpenOnStart = p.Open;
}

QTreeWidgetItem* TFormMP::Node(const QString& Field) const {
    for (int i = 0; FRootNode && i < FRootNode->childCount(); ++i)
        if (FRootNode->child(i)->data(0, Qt::UserRole + 1).toString() == Field)
            return FRootNode->child(i);
    return nullptr;
}

TFormAbstract* TFormMP::PageOf(const QString& Field) const {
    QTreeWidgetItem* n = Node(Field);
    return n ? NodePage(n) : nullptr;
}

TFormAbstract* NodePage(QTreeWidgetItem* Node) {
    if (!Node)
        return nullptr;
    if (auto* page = Node->data(0, Qt::UserRole).value<TFormAbstract*>())
        return page;
    if (!Node->data(0, NodeModelRole).isValid())
        return nullptr;
    auto* host = dynamic_cast<ITreeChildHost*>(NodePage(Node->parent()));
    return host ? host->CreateNodePage(Node) : nullptr;
}

TPageModel* NodeModel(QTreeWidgetItem* Node) {
    if (!Node)
        return nullptr;
    if (auto* page = Node->data(0, Qt::UserRole).value<TFormAbstract*>())
        return page->Model();
    return static_cast<TPageModel*>(Node->data(0, NodeModelRole).value<void*>());
}

void TFormMP::ClearTree() {
    TreeViewStruct->blockSignals(true);
    TreeViewStruct->clear();
    TreeViewStruct->blockSignals(false);
    FRootNode = nullptr;
    for (TFormAbstract* p : FPages) {
        PanelFrame->removeWidget(p);
        delete p;
    }
    FPages.clear();
}

void TFormMP::BuildTree() {
    auto* root = new TFormAbstract(PanelFrame);
    FPages.push_back(root);
    PanelFrame->addWidget(root);
    FRootNode = new QTreeWidgetItem(TreeViewStruct, {QStringLiteral("Межевой план")});
    FRootNode->setIcon(0, TreeIcon(0));
    FRootNode->setData(0, Qt::UserRole, QVariant::fromValue(root));
    root->FTreeNode = FRootNode;
    for (TPlanSection& s : FPlan->Sections()) {
        TFormAbstract* page = nullptr;
        if (auto* d = dynamic_cast<TDocumentPage*>(s.Page.get()))
            page = new TFormDocument(*d, PanelFrame);
        else if (auto* e = dynamic_cast<TEngineerPage*>(s.Page.get()))
            page = new TFormEngineer(*e, PanelFrame);
        else if (TFormAbstract* parcels = CreateParcelSectionForm(*s.Page, PanelFrame))
            page = parcels;
        else if (Plan4Pages)
            page = Plan4Pages->CreateForm(*s.Page, PanelFrame);
        if (!page)
            page = new TKeptSectionForm(s.Caption, s.Page.get(), PanelFrame);
        FPages.push_back(page);
        PanelFrame->addWidget(page);
        auto* node = new QTreeWidgetItem(FRootNode, {s.Caption});
        node->setIcon(0, TreeIcon(s.Image));
        node->setData(0, Qt::UserRole, QVariant::fromValue(page));
        node->setData(0, Qt::UserRole + 1, s.Field);
        page->FTreeNode = node;
        if (auto* host = dynamic_cast<TParcelListHost*>(page))
            host->AttachChildren();
        else if (auto* children = dynamic_cast<ITreeChildHost*>(page))
            children->AttachChildren();
    }
    TreeViewStruct->expandAll();
    TreeViewStruct->setCurrentItem(FRootNode);
    ShowPage(root);
}

void TFormMP::SwapPlan(std::unique_ptr<TBoundaryPlan> Plan) {
    ClearTree();
    FPlan = std::move(Plan);
    BuildTree();
    UpdateCaption();
}

void TFormMP::New(int Version) {
    SwapPlan(std::make_unique<TBoundaryPlan>(Version));
}

void TFormMP::ActionNew3Execute() {
    New(3);
}

void TFormMP::ActionNew4Execute() {
    New(4);
}

void TFormMP::ActionOpenExecute() {
    const QString file = UiServices().OpenFileName(this, ActionOpen->text(), QString(), FileFilter);
    if (file.isEmpty())
        return;
    // Read into a new plan first: a file that fails leaves the plan on screen as it was.
    std::unique_ptr<TBoundaryPlan> plan;
    try {
        plan = TBoundaryPlan::Open(file);
    } catch (const ETerravox& e) {
        UiServices().MessageBox(this, e.Message(), MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    SwapPlan(std::move(plan));
}

QString TFormMP::AskSaveName(const QString& Proposed) {
    QString name =
        UiServices().SaveFileName(this, QStringLiteral("Сохранить межевой план в XML"), Proposed, FileFilter);
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".xml");
    return name;
}

void TFormMP::RunSave() {
    try {
        FPlan->SavePlan();
        // Saving may rewrite what pages list (applied files now beside the plan).
        for (TFormAbstract* p : FPages)
            p->UpdateControls();
    } catch (const EControlException& e) {
        // Point the failure at the control of the page that raised it (child pages included, built
        // now when not yet); the page shows what the check may have changed.
        if (e.Source)
            for (QTreeWidgetItemIterator it(TreeViewStruct); *it; ++it)
                if (NodeModel(*it) == e.Source)
                    if (TFormAbstract* p = NodePage(*it)) {
                        p->UpdateControls();
                        if (auto* control = p->findChild<QWidget*>(e.ControlName))
                            throw e.At(control);
                    }
        throw;
    }
}

void TFormMP::ActionSaveExecute() {
    if (FPlan->FileName.isEmpty()) {
        const QString name = AskSaveName(FPlan->DefaultFileName(QDate::currentDate()));
        if (name.isEmpty())
            return;
        FPlan->FileName = name;
        UpdateCaption();
    }
    RunSave();
}

void TFormMP::ActionSaveAsExecute() {
    FPlan->RenewGuid();
    const QString name = AskSaveName(FPlan->DefaultFileName(QDate::currentDate()));
    if (name.isEmpty())
        return;
    FPlan->FileName = name;
    UpdateCaption();
    FPlan->TemplateMode = false;
    RunSave();
}

void TFormMP::ActionSaveMaskExecute() {
    const QString name = AskSaveName(QString());
    if (name.isEmpty())
        return;
    FPlan->FileName = name;
    UpdateCaption();
    FPlan->TemplateMode = true;
    RunSave();
}

void TFormMP::ShowPage(TFormAbstract* Page) {
    if (PanelFrame->currentWidget() != Page)
        PanelFrame->setCurrentWidget(Page);
}

void TFormMP::UpdateCaption() {
    setWindowTitle(FPlan->Caption());
}

void TFormMP::ListCoordSystems(QComboBox* Combo) const {
    FillCoordSystemCombo(Combo, FPlan->ListCoordSystems());
}

void TFormMP::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    try {
        FormShow();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TFormMP::hideEvent(QHideEvent* Event) {
    QWidget::hideEvent(Event);
    try {
        FormHide();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TFormMP::FormShow() {
    SelectionWindowShown(TSelectionWindow::BoundaryPlan);
}

void TFormMP::FormHide() {
    SelectionWindowHidden(TSelectionWindow::BoundaryPlan);
}
