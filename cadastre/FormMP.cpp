#include "FormMP.h"

#include "DocumentPage.h"
#include "EditsKeeper.h"
#include "EncumbranceFrame.h"
#include "EngineerPage.h"
#include "FormAbstract.h"
#include "FormDocument.h"
#include "FormEngineer.h"
#include "ParcelForms.h"
#include "Plan4Services.h"

#include "coords/SelectionWindows.h"
#include "core/Errors.h"
#include "core/SettingsFile.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/WorkWindow.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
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

#include <exception>
#include <functional>

namespace {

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

// The plan's own page: a section's page is built when its node is first shown or asked for, so
// a new plan's window opens without building every section.
class TPlanRootForm final : public TFormAbstract, public ITreeChildHost {
public:
    TPlanRootForm(std::function<TFormAbstract*(QTreeWidgetItem*)> Build, QWidget* Parent)
        : TFormAbstract(Parent), FBuild(std::move(Build)) {}
    void AttachChildren() override {}
    TFormAbstract* CreateNodePage(QTreeWidgetItem* Node) override { return FBuild(Node); }

private:
    std::function<TFormAbstract*(QTreeWidgetItem*)> FBuild;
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

TFormMP::TFormMP(const IPlan4Pages* Pages4, const TSelectionWindowSet* Selection, QWidget* Parent)
    : TDocumentWindow(Parent, QStringLiteral("Сохранить межевой план в XML")), FSelection(Selection), FPages4(Pages4) {
    setObjectName(QStringLiteral("FormMP"));
    setWindowTitle(QStringLiteral("Межевой план"));
    ActionNew4 = AddFileAction("ActionNew4", "Создать (версия XML-схемы - 04)", QStyle::SP_FileIcon, "Ctrl+N");
    ActionNew3 = AddFileAction("ActionNew3", "Создать (версия XML-схемы - 03)", QStyle::SP_FileIcon, nullptr);
    addAction(ActionNew3);
    auto* newMenu = new QMenu(this);
    newMenu->addAction(ActionNew4);
    newMenu->addAction(ActionNew3);
    auto* newButton = new QToolButton(ActionToolBarMain);
    newButton->setDefaultAction(ActionNew4);
    newButton->setMenu(newMenu);
    newButton->setPopupMode(QToolButton::MenuButtonPopup);
    ActionToolBarMain->addWidget(newButton);
    AddFileActions();

    connect(ActionNew4, &QAction::triggered, this, &TFormMP::ActionNew4Execute);
    connect(ActionNew3, &QAction::triggered, this, &TFormMP::ActionNew3Execute);
    connect(TreeViewStruct, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
        if (Item)
            if (TFormAbstract* page = NodePage(Item))
                ShowPage(page);
    });

    LoadPlacement(QStringLiteral("FormMP"), QStringLiteral("FormMPOpen"));
    FKeeper = new TEditsKeeper(this, QStringLiteral("edits-plan-"), [this] {
        // Every value as the pages hold it: a template leaves out no field left empty, and with
        // no applied file placed the names stay as they are.
        TSaveContext context;
        context.TemplateMode = true;
        TEditsKeeper::TSnapshot s;
        s.Bytes = FPlan->ToXml(context);
        s.About[QStringLiteral("FileName")] = FPlan->FileName;
        s.About[QStringLiteral("SourceFileName")] = FPlan->SourceFileName;
        s.About[QStringLiteral("TemplateMode")] = FPlan->TemplateMode;
        s.About[QStringLiteral("SchemaVersion")] = FPlan->SchemaVersion();
        s.About[QStringLiteral("Stamp")] = FPlan->Stamp.ToJson();
        return s;
    });
    New(4);
}

TFormAddEncumbrance* TFormMP::FormAddEncumbrance() const {
    if (!FFormAddEncumbrance) {
        FFormAddEncumbrance = new TFormAddEncumbrance(const_cast<TFormMP*>(this));
        // The translucency the settings gave every window at start-up.
        FFormAddEncumbrance->setWindowOpacity(windowOpacity());
    }
    return FFormAddEncumbrance;
}

TFormMP::~TFormMP() {
    ClearTree();
}

TFormMP* PlanWindowOf(const QWidget* Widget) {
    return qobject_cast<TFormMP*>(DocumentWindowOf(Widget));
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
    // Every page out of the frame while the tree and the hosts live: a shown page taken out while
    // it is freed shows the next, whose node and host would be gone by then.
    while (PanelFrame->count() > 0)
        PanelFrame->removeWidget(PanelFrame->widget(0));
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

TFormAbstract* TFormMP::BuildSectionPage(QTreeWidgetItem* Node) {
    if (!Node || Node->parent() != FRootNode)
        return nullptr;
    TPageModel* model = NodeModel(Node);
    TFormAbstract* page = nullptr;
    for (TPlanSection& s : FPlan->Sections()) {
        if (s.Page.get() != model)
            continue;
        if (auto* d = dynamic_cast<TDocumentPage*>(model))
            page = new TFormDocument(*d, PanelFrame);
        else if (auto* e = dynamic_cast<TEngineerPage*>(model))
            page = new TFormEngineer(*e, PanelFrame);
        else if (TFormAbstract* parcels = CreateParcelSectionForm(*model, PanelFrame))
            page = parcels;
        else if (FPages4)
            page = FPages4->CreateForm(*model, PanelFrame);
        if (!page)
            page = new TKeptSectionForm(s.Caption, model, PanelFrame);
        break;
    }
    if (!page)
        return nullptr;
    FPages.push_back(page);
    PanelFrame->addWidget(page);
    Node->setData(0, Qt::UserRole, QVariant::fromValue(page));
    page->FTreeNode = Node;
    if (auto* host = dynamic_cast<TParcelListHost*>(page))
        host->AttachChildren();
    else if (auto* children = dynamic_cast<ITreeChildHost*>(page))
        children->AttachChildren();
    return page;
}

void TFormMP::BuildTree(bool BuildPages) {
    auto* root = new TPlanRootForm([this](QTreeWidgetItem* Node) { return BuildSectionPage(Node); }, PanelFrame);
    FPages.push_back(root);
    PanelFrame->addWidget(root);
    FRootNode = new QTreeWidgetItem(TreeViewStruct, {QStringLiteral("Межевой план")});
    FRootNode->setIcon(0, TreeIcon(0));
    FRootNode->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<TFormAbstract*>(root)));
    root->FTreeNode = FRootNode;
    for (TPlanSection& s : FPlan->Sections()) {
        auto* node = new QTreeWidgetItem(FRootNode, {s.Caption});
        node->setIcon(0, TreeIcon(s.Image));
        node->setData(0, NodeModelRole, QVariant::fromValue(static_cast<void*>(s.Page.get())));
        node->setData(0, Qt::UserRole + 1, s.Field);
        // A plan read from a file: its sections' pages show their children's nodes from the start.
        if (BuildPages)
            BuildSectionPage(node);
    }
    ExpandEveryNode(TreeViewStruct);
    TreeViewStruct->setCurrentItem(FRootNode);
    ShowPage(root);
}

void TFormMP::SwapPlan(std::unique_ptr<TBoundaryPlan> Plan, bool BuildPages) {
    ClearTree();
    FPlan = std::move(Plan);
    BuildTree(BuildPages);
    UpdateCaption();
    FKeeper->Reset(true);
}

void TFormMP::New(int Version) {
    // A new plan's sections hold no children yet: until the window is first shown their pages
    // wait to be asked for.
    SwapPlan(std::make_unique<TBoundaryPlan>(Version, FPages4), FShown);
}

void TFormMP::ActionNew3Execute() {
    New(3);
}

void TFormMP::ActionNew4Execute() {
    New(4);
}

void TFormMP::RestorePlan(std::unique_ptr<TBoundaryPlan> Plan) {
    Plan->Restored = true;
    SwapPlan(std::move(Plan), true);
    // Not saved: kept in a copy again at once.
    FKeeper->Reset(false);
    show();
    raise();
}

std::unique_ptr<TBoundaryPlan> TFormMP::ReadPlan(const QString& File, const TPlanCheck& Checked) {
    return TBoundaryPlan::Read(File, FPages4, Checked, PlanLimits);
}

std::unique_ptr<TBoundaryPlan> TFormMP::ReadStamped(const QString& File, const TPlanCheck& Checked,
                                                   const TFileStamp& Stamp) {
    std::unique_ptr<TBoundaryPlan> plan = ReadPlan(File, Checked);
    plan->Stamp = Stamp;
    return plan;
}

void TFormMP::OpenDocument(const QString& File) {
    // Every refusal of the file's form comes from its first pass, which holds nothing of it. Only
    // then does the plan on screen go, so that the old and the new plan are not held at once; it
    // goes to a temporary copy first, read back when the new file fails after all (a value only
    // the pages refuse, a lack of memory as it is read or shown). A plan that cannot be copied (a
    // value not even a template takes, a full disk) stays while the file is read, as does one
    // beside a plan near the limit, which the pages' count of it may still refuse.
    // The file's stamp before it is read: changed meanwhile, the save asks.
    const TFileStamp stamp = TFileStamp::Of(File);
    const TPlanCheck checked = TBoundaryPlan::Check(File, FPages4, PlanLimits);
    std::unique_ptr<TPlanCopy> copy;
    if (!checked.CountByPages)
        try {
            copy = std::make_unique<TPlanCopy>(*FPlan);
        } catch (...) {
        }
    if (!copy) {
        SwapPlan(ReadStamped(File, checked, stamp), true);
        return;
    }
    QList<int> selected; // the node shown, by its place under the root
    for (QTreeWidgetItem* n = TreeViewStruct->currentItem(); n && n->parent(); n = n->parent())
        selected.prepend(n->parent()->indexOfChild(n));
    ClearTree();
    FPlan.reset();
    try {
        SwapPlan(ReadStamped(File, checked, stamp), true);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        try {
            SwapPlan(copy->Read(FPages4), true);
            // What it held unsaved is kept again.
            FKeeper->Reset(false);
        } catch (...) {
            // The copy is all that is left of the plan: it stays where the user is told.
            const QString kept = copy->Keep();
            New(checked.SchemaVersion);
            QString reason;
            try {
                std::rethrow_exception(failure);
            } catch (const ETerravox& e) {
                reason = e.Message() + QLatin1Char('\n');
            } catch (...) {
            }
            throw ETerravox(reason + QStringLiteral("Межевой план, открытый до этого, не удалось восстановить: "
                                                    "он сохранен в файле \"%1\".")
                                         .arg(QDir::toNativeSeparators(kept)));
        }
        QTreeWidgetItem* node = FRootNode;
        for (int i : selected) {
            if (i >= node->childCount())
                break;
            node = node->child(i);
        }
        if (node && node != FRootNode)
            TreeViewStruct->setCurrentItem(node);
        std::rethrow_exception(failure);
    }
}

QString TFormMP::DefaultFileName() const {
    return FPlan->DefaultFileName(QDate::currentDate());
}

void TFormMP::RunSave() {
    try {
        FPlan->SavePlan();
        FKeeper->Reset(true);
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

void TFormMP::UpdateCaption() {
    setWindowTitle(FPlan->Caption());
}

void TFormMP::ListCoordSystems(QComboBox* Combo) const {
    FillCoordSystemCombo(Combo, FPlan->ListCoordSystems());
}

void TFormMP::FormShow() {
    SelectionWindowShown(FSelection, TSelectionWindow::BoundaryPlan);
}

void TFormMP::FirstShow() {
    // A shown window holds every section's page, as one read from a file does.
    FShown = true;
    for (int i = 0; FRootNode && i < FRootNode->childCount(); ++i)
        NodePage(FRootNode->child(i));
}

void TFormMP::FormHide() {
    SelectionWindowHidden(FSelection, TSelectionWindow::BoundaryPlan);
}
