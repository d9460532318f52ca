/*
 * Edits the neighbours of a parcel boundary: a grid of points, a second grid with the neighbours
 * of the current point, and a dialog for one neighbour. The list box remembers the current point
 * by id, not by row, so it survives refills. Changes go into the shared TNeighbourList first;
 * ShowRows then refills the points and calls ShowNeighbours, which refills the second grid and
 * ends by setting the buttons. Point names are typed straight into the grid, so most slots commit
 * an open cell editor before they go on. The dialog must be loaded with OpenForRecord before each
 * Execute.
 */
#include "NeighbourForms.h"

#include "cadastre/KeptDialog.h"

#include "Lists4.h"

#include "cadastre/FormAbstract.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* b = new QPushButton(QString::fromUtf8(Caption), Parent);
    b->setObjectName(QString::fromLatin1(Name));
    return b;
}

// No edit triggers are set here, so a grid allows typing unless its creator turns that off.
QTableWidget* NewGrid(QWidget* Parent, const QString& Name, const QStringList& Titles) {
    auto* g = new QTableWidget(0, int(Titles.size()), Parent);
    g->setObjectName(Name);
    g->setHorizontalHeaderLabels(Titles);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    return g;
}

// A caption, the grid, its buttons in a row below.
QVBoxLayout* Column(const QString& Caption, QTableWidget* Grid, std::initializer_list<QPushButton*> Buttons) {
    // The layout and the caption have no parent yet; they get one when the caller adds the result
    // to a widget's layout.
    auto* layout = new QVBoxLayout;
    layout->addWidget(new QLabel(Caption));
    layout->addWidget(Grid, 1);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : Buttons)
        row->addWidget(b);
    row->addStretch();
    layout->addLayout(row);
    return layout;
}

// Typing a designation stops at the column's length.
class TDefinitionDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The same limit applies to whatever column is edited, which suits a grid with a single
    // column.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(Parent, Option, Index);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setMaxLength(TNeighbourList::DefinitionMaxLength);
        return w;
    }
};

// Ends a cell edit in progress, keeping what was typed.
void CommitPendingEdit(QTableWidget* Grid) {
    // Leaving the cell commits its editor; the same cell is current again afterwards.
    const QModelIndex current = Grid->currentIndex();
    // With no current cell there is nothing to go back to, so the grid is left alone.
    if (!current.isValid())
        return;
    // In the point grid this step reports row -1 to the currentCellChanged handler, which ignores
    // it, so the neighbours are not redrawn for no point.
    Grid->setCurrentIndex(QModelIndex());
    Grid->setCurrentIndex(current);
}

} // namespace

// ---- the dialog ----

TFormAddRelatedParcel4::TFormAddRelatedParcel4(QWidget* Parent) : TFormRecordOf(Parent) {
    setObjectName(QStringLiteral("FormAddRelatedParcel4"));
    setWindowTitle(Record.AddCaption());
    EditNumber = Edit("Кадастровый номер", Record.Number);
    auto* group = new QGroupBox(QStringLiteral("Правообладатели"), this);
    auto* groupLayout = new QVBoxLayout(group);
    auto* form = new QFormLayout;
    groupLayout->addLayout(form);
    EditNameRight = Edit("Вид права", Record.NameRight, form);
    // The box works directly on Record.Owners, so owner rows change in the record as they are
    // typed.
    Owners = new TTextGridBox(Record.Owners, QString(), group);
    Owners->Grid->setMinimumSize(520, 160);
    Owners->Grid->setColumnWidth(0, 240);
    groupLayout->addWidget(Owners);
    Body()->addRow(group);
    FinishLayout();
    // The button is moved from the base handler to this class's own, which calls the base one
    // itself. With both connected, one click would handle OK twice.
    disconnect(ButtonOK, &QPushButton::clicked, this, &TFormRecord::ButtonOKClick);
    connect(ButtonOK, &QPushButton::clicked, this, &TFormAddRelatedParcel4::ButtonOKClick);
    // Starts from an empty record, so the controls have something defined to show before the first
    // OpenForRecord.
    Record.Clear();
    UpdateControls();
}

// Loads the record, then the caption and controls from it; the order matters because both read
// what Record has just taken in. NeighbourId is 0 when a neighbour is being added.
void TFormAddRelatedParcel4::OpenForRecord(int Mode, TNeighbourList& List, int PointId, int NeighbourId,
                                           bool TemplateMode) {
    Record.OpenForRecord(Mode, List, PointId, NeighbourId, TemplateMode);
    setWindowTitle(Record.Caption);
    UpdateControls();
}

void TFormAddRelatedParcel4::ButtonOKClick() {
    // An owner cell may still be open when OK is clicked; its text has to be in the record before
    // the base class handles the click.
    CommitPendingEdit(Owners->Grid);
    TFormRecord::ButtonOKClick();
}

void TFormAddRelatedParcel4::UpdateControls() {
    TFormRecord::UpdateControls();
    // The owners grid has its own refill, so it is redrawn after the base class has updated its
    // controls.
    Owners->ShowRows();
    if (Owners->Grid->rowCount() > 0)
        Owners->Grid->setCurrentCell(0, 0);
}

QWidget* TFormAddRelatedParcel4::FirstField() const {
    return EditNumber;
}

// Callers share this one dialog, so what it shows is whatever the last OpenForRecord loaded.
TFormAddRelatedParcel4& FormAddRelatedParcel4() {
    return KeptDialog<TFormAddRelatedParcel4>();
}

// ---- the list ----

TNeighbourListBox::TNeighbourListBox(TNeighbourList& List, QWidget* Parent) : QWidget(Parent), FList(List) {
    GridDef = NewGrid(this, TNeighbourList::PointGridName, {TNeighbourList::DefinitionTitle()});
    GridDef->setItemDelegate(new TDefinitionDelegate(GridDef));
    ButtonAddDef = NewButton(this, "ButtonAddDef", "Добавить");
    ButtonEditDef = NewButton(this, "ButtonEditDef", "Изменить");
    ButtonDeleteDef = NewButton(this, "ButtonDeleteDef", "Удалить");
    GridRP = NewGrid(this, TNeighbourList::NeighbourGridName,
                     {TNeighbourList::NumberTitle(), TNeighbourList::NameRightTitle()});
    GridRP->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Neighbours are changed only through the dialog, so typing in this grid is off.
    GridRP->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The long column captions stay readable.
    GridDef->setMinimumWidth(GridDef->horizontalHeader()->sectionSizeHint(0) + 40);
    GridRP->setColumnWidth(0, GridRP->horizontalHeader()->sectionSizeHint(0));
    ButtonAddRP = NewButton(this, "ButtonAddRP", "Добавить");
    ButtonEditRP = NewButton(this, "ButtonEditRP", "Изменить");
    ButtonDeleteRP = NewButton(this, "ButtonDeleteRP", "Удалить");
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(Column(QStringLiteral("Характерные точки или части границы"), GridDef,
                             {ButtonAddDef, ButtonEditDef, ButtonDeleteDef}),
                      2);
    layout->addLayout(Column(QStringLiteral("Смежные участки"), GridRP, {ButtonAddRP, ButtonEditRP, ButtonDeleteRP}),
                      3);

    connect(ButtonAddDef, &QPushButton::clicked, this, &TNeighbourListBox::ButtonAddDefClick);
    connect(ButtonEditDef, &QPushButton::clicked, this, &TNeighbourListBox::ButtonEditDefClick);
    connect(ButtonDeleteDef, &QPushButton::clicked, this, &TNeighbourListBox::ButtonDeleteDefClick);
    connect(ButtonAddRP, &QPushButton::clicked, this, &TNeighbourListBox::ButtonAddRPClick);
    connect(ButtonEditRP, &QPushButton::clicked, this, &TNeighbourListBox::ButtonEditRPClick);
    connect(ButtonDeleteRP, &QPushButton::clicked, this, &TNeighbourListBox::ButtonDeleteRPClick);
    connect(GridRP, &QTableWidget::cellDoubleClicked, this, &TNeighbourListBox::GridRPDblClick);
    connect(GridDef, &QTableWidget::cellChanged, this, &TNeighbourListBox::PointChanged);
    // Turns the new row into a point id, with 0 for no row. Neighbours are redrawn only when the
    // id really changes, so making the same cell current again costs nothing.
    connect(GridDef, &QTableWidget::currentCellChanged, this, [this](int Row) {
        const int id = Row >= 0 && Row < FList.PointCount() ? FList.Points()[Row].Id : 0;
        if (id && id != FCurrentPointId) {
            FCurrentPointId = id;
            ShowNeighbours();
        }
    });
    ShowRows();
}

// Gives the remembered id only while its point is still in the list, otherwise 0, which callers
// take as no point.
int TNeighbourListBox::CurrentPointId() const {
    return FList.PointRowOfId(FCurrentPointId) >= 0 ? FCurrentPointId : 0;
}

// Goes from grid row to table row to id. If the point's neighbours sit in table rows 1 and 4, grid
// row 1 means table row 4. Without a usable current row the first neighbour is taken; without
// neighbours the result is 0.
int TNeighbourListBox::CurrentNeighbourId() const {
    const QList<int> rows = FList.NeighbourRows(CurrentPointId());
    const int r = GridRP->currentRow();
    if (rows.isEmpty())
        return 0;
    return FList.Table().IdOf(rows[r >= 0 && r < rows.size() ? r : 0]);
}

void TNeighbourListBox::ShowRows() {
    // Keeps the current point if it still exists; otherwise the first point takes over, or 0 when
    // the list is empty.
    if (FList.PointRowOfId(FCurrentPointId) < 0)
        FCurrentPointId = FList.PointCount() > 0 ? FList.Points().first().Id : 0;
    {
        // Filling the grid would otherwise call PointChanged for each item and let row changes
        // move the current point. The block ends before ShowNeighbours, which is called explicitly
        // because the handler was silenced.
        const QSignalBlocker block(GridDef);
        GridDef->setRowCount(FList.PointCount());
        for (int r = 0; r < FList.PointCount(); ++r) {
            auto* item = new QTableWidgetItem(FList.Points()[r].Definition);
            item->setData(Qt::UserRole, FList.Points()[r].Id);
            GridDef->setItem(r, 0, item);
        }
        const int current = FList.PointRowOfId(FCurrentPointId);
        if (current >= 0)
            GridDef->setCurrentCell(current, 0);
    }
    ShowNeighbours();
}

void TNeighbourListBox::ShowNeighbours() {
    const QList<int> rows = FList.NeighbourRows(CurrentPointId());
    // Read before the row count changes, since shrinking the grid can move the current row. If row
    // 3 was current and the new point has two neighbours, row 0 is chosen.
    const int keep = GridRP->currentRow();
    GridRP->setRowCount(int(rows.size()));
    const TRecordTable& t = FList.Table();
    for (int i = 0; i < rows.size(); ++i) {
        // The grid counts only this point's neighbours, while rows[i] is the row in the table
        // shared by all points.
        GridRP->setItem(i, 0, new QTableWidgetItem(t.Value(rows[i], QStringLiteral("NUMBER")).toString()));
        GridRP->setItem(i, 1, new QTableWidgetItem(t.Value(rows[i], QStringLiteral("NAMERIGHT")).toString()));
    }
    if (!rows.isEmpty())
        GridRP->setCurrentCell(keep >= 0 && keep < rows.size() ? keep : 0, 0);
    UpdateButtons();
}

void TNeighbourListBox::UpdateButtons() {
    const bool points = FList.PointCount() > 0;
    // A neighbour belongs to a point, so without points its buttons and grid are disabled too.
    const bool neighbours = points && FList.NeighbourCount(CurrentPointId()) > 0;
    ButtonEditDef->setEnabled(points);
    ButtonDeleteDef->setEnabled(points);
    ButtonAddRP->setEnabled(points);
    ButtonEditRP->setEnabled(neighbours);
    ButtonDeleteRP->setEnabled(neighbours);
    GridRP->setEnabled(points);
}

// Stores a typed designation under the point's id. ShowRows blocks the signal while filling, so
// its own items do not arrive here.
void TNeighbourListBox::PointChanged(int Row, int Column) {
    if (Row < 0 || Row >= FList.PointCount() || Column != 0)
        return;
    FList.RenamePoint(FList.Points()[Row].Id, GridDef->item(Row, 0)->text());
}

void TNeighbourListBox::ButtonAddDefClick() {
    CommitPendingEdit(GridDef);
    // The new id is made current before the refill, so ShowRows selects that row and currentItem
    // below is the new point.
    FCurrentPointId = FList.AddPoint();
    ShowRows();
    GridDef->editItem(GridDef->currentItem());
}

void TNeighbourListBox::ButtonEditDefClick() {
    const int r = FList.PointRowOfId(CurrentPointId());
    if (r < 0)
        return;
    // Makes the point's cell current first, so that the grid position agrees with the remembered
    // id before typing starts.
    GridDef->setCurrentCell(r, 0);
    GridDef->editItem(GridDef->item(r, 0));
}

void TNeighbourListBox::ButtonDeleteDefClick() {
    CommitPendingEdit(GridDef);
    const int id = CurrentPointId();
    if (!id || !ConfirmDelete(this))
        return;
    // The position has to be read before the deletion, when the id can still be found.
    const int r = FList.PointRowOfId(id);
    FList.DeletePoint(id);
    // The point that took its place becomes current.
    if (FList.PointCount() > 0)
        FCurrentPointId = FList.Points()[std::min(r, FList.PointCount() - 1)].Id;
    ShowRows();
}

void TNeighbourListBox::ButtonAddRPClick() {
    CommitPendingEdit(GridDef);
    const int id = CurrentPointId();
    if (!id)
        return;
    TFormAddRelatedParcel4& d = FormAddRelatedParcel4();
    d.OpenForRecord(rmAdd, FList, id, 0, OpenPlanTemplateMode(this));
    const bool added = d.Execute(this);
    // Only the neighbours are refilled, because the points did not change.
    ShowNeighbours();
    // After an accepted addition the point's last neighbour is selected; after a cancel,
    // ShowNeighbours has already kept the earlier row.
    if (added)
        GridRP->setCurrentCell(FList.NeighbourCount(id) - 1, 0);
}

void TNeighbourListBox::ButtonEditRPClick() {
    CommitPendingEdit(GridDef);
    const int id = CurrentNeighbourId();
    if (!id)
        return;
    TFormAddRelatedParcel4& d = FormAddRelatedParcel4();
    // Both ids go to the dialog: the point that owns the neighbour and the neighbour itself.
    d.OpenForRecord(rmEdit, FList, CurrentPointId(), id, OpenPlanTemplateMode(this));
    d.Execute(this);
    ShowNeighbours();
}

void TNeighbourListBox::ButtonDeleteRPClick() {
    const int id = CurrentNeighbourId();
    if (!id || !ConfirmDelete(this))
        return;
    // Deletes by id, because the grid row is not the neighbour's row in the shared table.
    FList.DeleteNeighbour(id);
    ShowNeighbours();
}

// A double click does not pass through the button, so its enabled state is checked here to apply
// the same condition.
void TNeighbourListBox::GridRPDblClick() {
    if (ButtonEditRP->isEnabled())
        ButtonEditRPClick();
}
