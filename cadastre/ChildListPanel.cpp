/*
 * Keeps three views of a page's children in step: the TChildSet state, the nodes of the window's
 * tree and the rows of the grids. A panel's button asks its TChildListHost to change the state and
 * the nodes, and the host then refreshes all its panels. Nodes carry a pointer to the child's
 * model from the start, while the page is added to the node's data when CreateNodePage builds it.
 * Children are matched by Id throughout, so an Id has to be unique within one set.
 */
#include "ChildListPanel.h"

#include "FrameParts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Images 7 to 15 of the structure tree.
QIcon ChildIcon(int Image) {
    static const QStyle::StandardPixmap icons[] = {
        QStyle::SP_FileDialogNewFolder, QStyle::SP_FileDialogEnd,   QStyle::SP_FileDialogBack,
        QStyle::SP_FileDialogToParent,  QStyle::SP_FileLinkIcon,    QStyle::SP_FileDialogStart,
        QStyle::SP_FileDialogInfoView,  QStyle::SP_FileDialogListView, QStyle::SP_DirLinkIcon};
    // One icon per image for the whole tree (a plan may hold thousands of nodes); kept past the
    // application's end on purpose, an icon outliving it must not be destroyed.
    static auto* cache = new QHash<int, QIcon>;
    // Image 9 gives index 2, SP_FileDialogBack; numbers outside 7 to 15 are clamped, so 3 takes
    // the first icon and 20 the last.
    const int index = std::clamp(Image - 7, 0, 8);
    auto found = cache->constFind(index);
    if (found == cache->constEnd())
        found = cache->insert(index, QApplication::style()->standardIcon(icons[index]));
    return *found;
}

QPushButton* Button(QWidget* Parent, const QString& Name, const QString& Caption) {
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(Name);
    return b;
}

void AddChildNodes(QTreeWidgetItem* Parent, TChildSet& Children);

QTreeWidgetItem* AddChildNode(QTreeWidgetItem* Parent, TChildPage& Child) {
    auto* node = new QTreeWidgetItem(Parent, {Child.Caption()});
    node->setIcon(0, ChildIcon(Child.Image()));
    // The child is converted to TPageModel* before void*, because a void* may only be cast back to
    // the exact pointer type it came from. Storing the TChildPage* directly would break readers
    // that expect the base.
    node->setData(0, NodeModelRole, QVariant::fromValue(static_cast<void*>(static_cast<TPageModel*>(&Child))));
    if (TChildSet* below = Child.OwnChildren())
        AddChildNodes(node, *below);
    return node;
}

void AddChildNodes(QTreeWidgetItem* Parent, TChildSet& Children) {
    for (int i = 0; i < Children.Count(); ++i)
        AddChildNode(Parent, *Children.PageAt(i));
}

// The downcast is unchecked: it holds only for nodes made by AddChildNode, whose model is a
// TChildPage. Do not call it on a node that carries another kind of page model.
TChildPage* ChildOfNode(QTreeWidgetItem* Node) {
    return static_cast<TChildPage*>(NodeModel(Node));
}

} // namespace

// ---- hosts ----

TChildListHost::~TChildListHost() {
    // A page may already have been destroyed by its Qt parent; its QPointer is then null and the
    // delete does nothing.
    for (const QPointer<TFormAbstract>& f : FChildForms)
        delete f.data();
}

// Looks only at direct children of the host's node, not at deeper descendants, and gives nullptr
// while the host has no node.
QTreeWidgetItem* TChildListHost::ChildNode(int Id) const {
    QTreeWidgetItem* parent = const_cast<TChildListHost*>(this)->HostForm()->FTreeNode;
    for (int i = 0; parent && i < parent->childCount(); ++i) {
        QTreeWidgetItem* node = parent->child(i);
        if (TChildPage* child = ChildOfNode(node); child && child->Id == Id)
            return node;
    }
    return nullptr;
}

TFormAbstract* TChildListHost::ChildForm(int Id) {
    return ChildSet().FindPage(Id) ? NodePage(ChildNode(Id)) : nullptr;
}

QTreeWidgetItem* TChildListHost::AttachChild(TChildPage& Child) {
    QTreeWidgetItem* parent = HostForm()->FTreeNode;
    return parent ? AddChildNode(parent, Child) : nullptr;
}

TFormAbstract* TChildListHost::CreateNodePage(QTreeWidgetItem* Node) {
    TFormAbstract* host = HostForm();
    // Each host builds pages only for nodes directly below its own; a grandchild's page belongs to
    // the child's host.
    if (!Node || Node->parent() != host->FTreeNode)
        return nullptr;
    TChildPage* model = ChildOfNode(Node);
    // The child is looked up again by Id, so no page is built for a node whose child the set does
    // not hold.
    TChildPage* child = model ? ChildSet().FindPage(model->Id) : nullptr;
    if (!child)
        return nullptr;
    // When the host sits in a QStackedWidget, the new page becomes its sibling there. Otherwise it
    // is a child widget of the host and is hidden, so that it does not appear on top of the host's
    // own controls.
    auto* stack = qobject_cast<QStackedWidget*>(host->parentWidget());
    QWidget* parent = stack ? static_cast<QWidget*>(stack) : host;
    TFormAbstract* form = CreateChildForm(*child, parent);
    if (stack)
        stack->addWidget(form);
    else
        form->hide();
    FChildForms << form;
    Node->setData(0, Qt::UserRole, QVariant::fromValue(form));
    // Must precede AttachChildren below, which reads the form's FTreeNode to find the nodes
    // already present.
    form->FTreeNode = Node;
    // Its children's nodes are there already: the page's lists show them.
    if (auto* h = dynamic_cast<TChildListHost*>(form))
        h->AttachChildren();
    return form;
}

// Can be called repeatedly: with children 1, 2 and 3 in the state and nodes for 1 and 2, only 3
// gets a node. The lists are refreshed even when the page has no node.
void TChildListHost::AttachChildren() {
    if (QTreeWidgetItem* parent = HostForm()->FTreeNode) {
        QSet<int> shown;
        for (int i = 0; i < parent->childCount(); ++i)
            if (TChildPage* child = ChildOfNode(parent->child(i)))
                shown.insert(child->Id);
        TChildSet& children = ChildSet();
        for (int i = 0; i < children.Count(); ++i)
            if (!shown.contains(children.PageAt(i)->Id))
                AddChildNode(parent, *children.PageAt(i));
    }
    RefreshLists();
}

void TChildListHost::ReleaseChild(int Id) {
    // Node with the nodes below, then the page when built (its frames give their values back and
    // it frees the pages of its own children), then the state with all below it.
    if (QTreeWidgetItem* node = ChildNode(Id)) {
        // The page pointer is kept in the node's data, so it has to be read before the node is
        // deleted. FTreeNode is cleared next, because it would otherwise dangle while the page is
        // being destroyed. The state goes last, since the page holds a reference to its model.
        auto* f = node->data(0, Qt::UserRole).value<TFormAbstract*>();
        delete node;
        if (f) {
            f->FTreeNode = nullptr;
            FChildForms.removeAll(QPointer<TFormAbstract>(f));
            delete f;
        }
    }
    ChildSet().Remove(Id);
    RefreshLists();
}

void TChildListHost::RefreshLists() {
    for (TChildListPanel* p : FPanels)
        p->Refresh();
}

// A panel whose list lacks this Id keeps its current row, because SelectChild then changes
// nothing.
void TChildListHost::LocateRow(int Id) {
    for (TChildListPanel* p : FPanels)
        p->SelectChild(Id);
}

// ---- lists ----

TChildListPanel::TChildListPanel(TChildListHost& Host, const TChildList& List, QWidget* Parent, TLook Look,
                                 const QList<TMenuItem>& Menu, const QString& MenuName)
    : QWidget(Parent), FHost(Host), FList(List) {
    setObjectName(QStringLiteral("Panel") + List.Suffix);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    ButtonAdd = Button(this, QStringLiteral("ButtonAdd") + List.Suffix, QStringLiteral("Добавить"));
    ButtonGo = Button(this, QStringLiteral("ButtonGo") + List.Suffix, QStringLiteral("Перейти"));
    ButtonDelete = Button(this, QStringLiteral("ButtonDelete") + List.Suffix, QStringLiteral("Удалить"));
    for (QPushButton* b : {ButtonAdd, ButtonGo, ButtonDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    QStringList titles;
    QList<int> widths;
    for (const TChildListField& f : List.Fields) {
        titles << f.Title;
        // Eight pixels per character: a width of 10 gives 80 px, raised to 90 when the buttons are
        // above; a width of 15 gives 120 px in both looks.
        widths << (Look == ButtonsAbove ? std::max(90, f.Width * 8) : f.Width * 8);
    }
    Grid = new QTableWidget(0, int(titles.size()), this);
    Grid->setObjectName(QStringLiteral("Grid") + List.Suffix);
    Grid->setHorizontalHeaderLabels(titles);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->horizontalHeader()->setStretchLastSection(true);
    FitHeaderColumns(Grid, widths);
    if (Look == ButtonsAbove) {
        layout->addLayout(buttons);
        layout->addWidget(Grid);
    } else {
        Grid->verticalHeader()->hide();
        layout->addWidget(Grid, 1);
        layout->addLayout(buttons);
    }
    if (Menu.isEmpty()) {
        // The lambda drops the bool that clicked carries and leaves ChildClass empty, so NewChild
        // goes by the list alone. With a menu, the button opens it and each item passes its own
        // class instead.
        connect(ButtonAdd, &QPushButton::clicked, this, [this] { AddChild(); });
    } else {
        PopupMenu = new QMenu(this);
        PopupMenu->setObjectName(MenuName);
        for (const TMenuItem& m : Menu) {
            QAction* a = PopupMenu->addAction(m.Caption);
            a->setObjectName(m.Name);
            connect(a, &QAction::triggered, this, [this, c = m.ChildClass] { AddChild(c); });
        }
        ButtonAdd->setMenu(PopupMenu);
    }
    connect(ButtonGo, &QPushButton::clicked, this, &TChildListPanel::ButtonGoClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TChildListPanel::ButtonDeleteClick);
    FrameParts::ActOnDoubleClick(Grid, ButtonGo, [this] { ButtonGoClick(); });
    Refresh();
}

// Rebuilds every row from the state and finds the selection again by Id, not by row number. If 7
// is current among 4, 7, 9 and a row is inserted before it, 7 stays current. Row 0 is taken only
// when the grid has rows but no current one.
void TChildListPanel::Refresh() {
    const int current = CurrentId();
    const QList<TChildPage*> children = FHost.ChildSet().PagesOf(FList);
    {
        // Listeners to the grid's signals would otherwise see half-filled rows and passing
        // selections; the buttons are therefore updated explicitly after the block ends.
        const QSignalBlocker block(Grid);
        Grid->setRowCount(int(children.size()));
        for (int r = 0; r < children.size(); ++r)
            for (int c = 0; c < FList.Fields.size(); ++c) {
                auto* item = new QTableWidgetItem(children[r]->RowField(FList.Fields[c].Name));
                item->setData(Qt::UserRole, children[r]->Id);
                Grid->setItem(r, c, item);
            }
        SelectChild(current);
        if (Grid->currentRow() < 0 && Grid->rowCount() > 0)
            Grid->setCurrentCell(0, 0);
    }
    UpdateButtons();
}

void TChildListPanel::UpdateButtons() {
    ButtonAdd->setEnabled(FHost.CanAdd(FList));
    const bool rows = Grid->rowCount() > 0;
    ButtonGo->setEnabled(rows);
    ButtonDelete->setEnabled(rows);
}

void TChildListPanel::SelectChild(int Id) {
    for (int r = 0; r < Grid->rowCount(); ++r)
        if (Grid->item(r, 0) && Grid->item(r, 0)->data(Qt::UserRole).toInt() == Id) {
            Grid->setCurrentCell(r, 0);
            return;
        }
}

// Returns 0 when there is no current row, and ButtonDeleteClick treats 0 as nothing selected, so
// no child may have Id 0.
int TChildListPanel::CurrentId() const {
    const QTableWidgetItem* item = Grid->item(Grid->currentRow(), 0);
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

// The order matters: the node must exist before ChildForm can reach the page through it, and the
// rows must be refreshed before SelectChild can find the new one. A null from NewChild ends the
// call with nothing changed.
TFormAbstract* TChildListPanel::AddChild(const QString& ChildClass) {
    TChildPage* child = FHost.NewChild(FList, ChildClass);
    if (!child)
        return nullptr;
    FHost.AttachChild(*child);
    FHost.RefreshLists();
    SelectChild(child->Id);
    TFormAbstract* form = FHost.ChildForm(child->Id);
    if (form)
        form->RevealPage();
    return form;
}

void TChildListPanel::ButtonGoClick() {
    if (TFormAbstract* f = FHost.ChildForm(CurrentId()))
        f->RevealPage();
}

void TChildListPanel::ButtonDeleteClick() {
    const int id = CurrentId();
    if (id && FrameParts::ConfirmDelete(this))
        FHost.ReleaseChild(id);
}

// ---- child pages ----

TFormChildPage::TFormChildPage(TChildPage& Child, QWidget* Parent) : TFormAbstract(Parent), FChildPage(Child) {
    auto* layout = new QVBoxLayout(this);
    PageControlMain = new QTabWidget(this);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    layout->addWidget(PageControlMain);
}

QLineEdit* TFormChildPage::RowEdit(QWidget* Parent, TTextField& Field) {
    QLineEdit* e = BindEdit(Parent, Field);
    // textEdited fires on the user's typing but not on setText, so filling the edit from code does
    // not refresh the lists.
    connect(e, &QLineEdit::textEdited, this, &TFormChildPage::RowChanged);
    return e;
}

// Goes through the tree, not through parentWidget, because a page in a stack has the stack as its
// widget parent. Gives nullptr for a page without a node, for a top-level node and when the
// parent's page is no TChildListHost.
TChildListHost* TFormChildPage::ParentHost() const {
    if (!FTreeNode || !FTreeNode->parent())
        return nullptr;
    return dynamic_cast<TChildListHost*>(NodePage(FTreeNode->parent()));
}

void TFormChildPage::RowChanged() {
    if (FTreeNode)
        FTreeNode->setText(0, FChildPage.Caption());
    if (TChildListHost* h = ParentHost()) {
        h->RefreshLists();
        h->LocateRow(FChildPage.Id);
    }
}

void TFormChildPage::showEvent(QShowEvent* Event) {
    TFormAbstract::showEvent(Event);
    // Each showing starts at the first tab, whichever tab was left open before.
    PageControlMain->setCurrentIndex(0);
    // The parent's lists stand on this page's row.
    if (TChildListHost* h = ParentHost())
        h->LocateRow(FChildPage.Id);
}
