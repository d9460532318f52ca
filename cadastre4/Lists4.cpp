/*
 * Shows three kinds of list as grids with a row of buttons, each a view over a state object passed
 * in by reference and changed in place. Adding or deleting changes the state first and then calls
 * ShowRows, which refills the grid from it. The text grid also works the other way: typing goes
 * through the delegate's commit and cellChanged into the state. Grid rows match state rows by
 * position, so a grid must be refilled whenever its list gains or loses rows. The helpers for
 * confirming a deletion and asking the plan window also serve the neighbour forms.
 */
#include "Lists4.h"

#include "cadastre/FrameParts.h"

#include "FormAddDocument4.h"

#include "cadastre/FormMP.h"
#include "widgets/UiServices.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QPushButton* NewButton(QWidget* Parent, const QString& Name, const char* Caption) {
    auto* b = new QPushButton(QString::fromUtf8(Caption), Parent);
    b->setObjectName(Name);
    return b;
}

// ReadOnly selects whole rows and turns off typing; otherwise single cells are selected and the
// widget's default edit triggers stay. The grid starts with no rows, and the number of titles
// fixes its columns.
QTableWidget* NewGrid(QWidget* Parent, const QString& Name, const QStringList& Titles, bool ReadOnly) {
    auto* g = new QTableWidget(0, int(Titles.size()), Parent);
    g->setObjectName(Name);
    g->setHorizontalHeaderLabels(Titles);
    g->setSelectionBehavior(ReadOnly ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    if (ReadOnly)
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->horizontalHeader()->setStretchLastSection(true);
    // The row height follows the font, so larger text is not cut off.
    g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
    return g;
}

// The grid above, its buttons in a row below.
void LayOut(QWidget* Box, QTableWidget* Grid, std::initializer_list<QPushButton*> Buttons) {
    auto* layout = new QVBoxLayout(Box);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives spare height to the grid, while the button row keeps its own height.
    layout->addWidget(Grid, 1);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : Buttons)
        row->addWidget(b);
    row->addStretch();
    layout->addLayout(row);
}

// The row a button acts on: the current one, else the first, else -1 for an empty grid. With three
// rows and none current it gives 0, so callers need only check for a negative result.
int CurrentRow(QTableWidget* Grid) {
    return Grid->currentRow() >= 0 ? Grid->currentRow() : (Grid->rowCount() > 0 ? 0 : -1);
}

void ReportError(QWidget* Parent, const ETerravox& E) {
    UiServices().MessageBox(Parent, E.Message(), MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

// Limits typing in a cell to its column's length.
class TLengthDelegate final : public QStyledItemDelegate {
public:
    // Only a reference to the column description is kept, so the TTextGrid must outlive the
    // delegate.
    TLengthDelegate(const TTextGrid& Grid, QObject* Parent) : QStyledItemDelegate(Parent), FGrid(Grid) {}
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
        if (auto* e = qobject_cast<QLineEdit*>(editor); e && Index.column() < FGrid.Columns.size()) {
            // A MaxLength of zero or less leaves the cell unlimited.
            if (const int max = FGrid.Columns[Index.column()].MaxLength; max > 0)
                e->setMaxLength(max);
            // Every keystroke reaches the page, so that a save writes a row still being typed.
            connect(e, &QLineEdit::textEdited, this, [this, e] {
                // commitData is a non-const signal and createEditor is const, hence the cast. The
                // commit writes the text into the cell, whose cellChanged then carries it to the
                // state.
                emit const_cast<TLengthDelegate*>(this)->commitData(e);
            });
        }
        return editor;
    }

private:
    const TTextGrid& FGrid;
};

} // namespace

// Only an explicit Yes gives true, so callers can return at once on any other answer.
bool ConfirmDelete(QWidget* Parent) {
    return UiServices().MessageBox(Parent, QStringLiteral("Удалить запись?"), MessageBoxTitle(), TMsgIcon::Question,
                                   TMsgButtons::YesNo) == TMsgResult::Yes;
}

QString OpenPlanFileName(const QWidget* Widget) {
    const TFormMP* window = PlanWindowOf(Widget);
    if (!window)
        return {};
    // The source file name wins when there is one; the window's own file name is the fallback.
    return window->FSourceFileName().isEmpty() ? window->FFileName() : window->FSourceFileName();
}

bool OpenPlanTemplateMode(const QWidget* Widget) {
    const TFormMP* window = PlanWindowOf(Widget);
    // A widget that is on no plan window counts as not being in template mode.
    return window && window->TemplateMode();
}

// ---- image files ----

TImageListBox::TImageListBox(TAppliedFileList& Files, QWidget* Parent) : QWidget(Parent), FFiles(Files) {
    GridImage = NewGrid(this, QStringLiteral("GridImage"), {QStringLiteral("Путь до файла")}, true);
    ButtonAddImage = NewButton(this, QStringLiteral("ButtonAddImage"), "Добавить");
    ButtonDeleteImage = NewButton(this, QStringLiteral("ButtonDeleteImage"), "Удалить");
    ButtonViewImage = NewButton(this, QStringLiteral("ButtonViewImage"), "Просмотреть");
    LayOut(this, GridImage, {ButtonAddImage, ButtonDeleteImage, ButtonViewImage});
    connect(ButtonAddImage, &QPushButton::clicked, this, &TImageListBox::ButtonAddImageClick);
    connect(ButtonDeleteImage, &QPushButton::clicked, this, &TImageListBox::ButtonDeleteImageClick);
    connect(ButtonViewImage, &QPushButton::clicked, this, &TImageListBox::ButtonViewImageClick);
    FrameParts::ActOnDoubleClick(GridImage, ButtonViewImage, [this] { ButtonViewImageClick(); });
    // Comes last because ShowRows uses the grid and the buttons created above.
    ShowRows();
}

void TImageListBox::ShowRows() {
    // Setting the row count first drops surplus rows after a deletion and makes room for new ones
    // before the items are set.
    GridImage->setRowCount(FFiles.Count());
    for (int r = 0; r < FFiles.Count(); ++r)
        GridImage->setItem(r, 0, new QTableWidgetItem(FFiles.Rows()[r].File));
    ButtonDeleteImage->setEnabled(FFiles.Count() > 0);
    ButtonViewImage->setEnabled(FFiles.Count() > 0);
}

void TImageListBox::ButtonAddImageClick() {
    const QString file =
        UiServices().OpenFileName(this, QStringLiteral("Открыть"), QString(), QStringLiteral("Все файлы (*.*)"));
    // An empty name means the dialog was cancelled, and the list stays as it was.
    if (file.isEmpty())
        return;
    FFiles.Add(file);
    ShowRows();
    // Counted after the addition, so the last row is selected: with three files now in the list,
    // that is row 2.
    GridImage->setCurrentCell(FFiles.Count() - 1, 0);
}

void TImageListBox::ButtonDeleteImageClick() {
    const int r = CurrentRow(GridImage);
    if (r < 0 || !ConfirmDelete(this))
        return;
    // The list deletes by Id, so the grid row is first translated through Rows().
    FFiles.Delete(FFiles.Rows()[r].Id);
    ShowRows();
}

void TImageListBox::ButtonViewImageClick() {
    const int r = CurrentRow(GridImage);
    if (r < 0)
        return;
    // An ETerravox raised while opening the file is shown as a message here and does not leave the
    // slot.
    try {
        TAppliedFileList::View(FFiles.Rows()[r], OpenPlanFileName(this));
    } catch (const ETerravox& e) {
        ReportError(this, e);
    }
}

// ---- documents ----

TDocumentListBox::TDocumentListBox(TRecordTable& Table, const QString& Suffix, QWidget* Parent)
    : QWidget(Parent), FTable(Table) {
    GridDoc = NewGrid(this, QStringLiteral("GridDoc") + Suffix,
                      {QStringLiteral("Наименование"), QStringLiteral("Серия"), QStringLiteral("Номер"),
                       QStringLiteral("Дата выдачи")},
                      true);
    // Undoes the stretching set by NewGrid; the name column gets a fixed width instead.
    GridDoc->horizontalHeader()->setStretchLastSection(false);
    GridDoc->setColumnWidth(0, 320);
    ButtonAdd = NewButton(this, QStringLiteral("ButtonAdd") + Suffix, "Добавить");
    ButtonEdit = NewButton(this, QStringLiteral("ButtonEdit") + Suffix, "Изменить");
    ButtonDelete = NewButton(this, QStringLiteral("ButtonDelete") + Suffix, "Удалить");
    LayOut(this, GridDoc, {ButtonAdd, ButtonEdit, ButtonDelete});
    connect(ButtonAdd, &QPushButton::clicked, this, &TDocumentListBox::ButtonAddClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TDocumentListBox::ButtonEditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TDocumentListBox::ButtonDeleteClick);
    FrameParts::ActOnDoubleClick(GridDoc, ButtonEdit, [this] { ButtonEditClick(); });
    ShowRows();
}

// Rebuilds the grid from the table, taking the current row from the table as well, so the
// selection follows FTable.Current() and not the grid's earlier position.
void TDocumentListBox::ShowRows() {
    GridDoc->setRowCount(FTable.Count());
    for (int r = 0; r < FTable.Count(); ++r) {
        int c = 0;
        for (const char* f : {"NAME", "SERIES", "NUMBER"})
            GridDoc->setItem(r, c++, new QTableWidgetItem(FTable.Value(r, QString::fromLatin1(f)).toString()));
        // A missing or unreadable date converts to an invalid QDate and is shown as an empty cell.
        const QDate d = FTable.Value(r, QStringLiteral("DATE")).toDate();
        GridDoc->setItem(r, 3, new QTableWidgetItem(d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString()));
    }
    if (FTable.Current() >= 0)
        GridDoc->setCurrentCell(FTable.Current(), 0);
    ButtonEdit->setEnabled(FTable.Count() > 0);
    ButtonDelete->setEnabled(FTable.Count() > 0);
}

void TDocumentListBox::ButtonAddClick() {
    TFormAddDocument4& d = FormAddDocument4();
    d.OpenForRecord(rmAdd, FTable, QStringLiteral("Document"), QStringLiteral("5584"),
                    OpenPlanTemplateMode(this));
    d.Execute(this);
    // Runs whatever the dialog's outcome, since its result is not looked at here.
    ShowRows();
}

void TDocumentListBox::ButtonEditClick() {
    const int r = CurrentRow(GridDoc);
    if (r < 0)
        return;
    // The call below names no row, so the record to edit is chosen through the table's current row
    // and must be set first.
    FTable.SetCurrent(r);
    TFormAddDocument4& d = FormAddDocument4();
    d.OpenForRecord(rmEdit, FTable, QStringLiteral("Document"), QStringLiteral("5584"),
                    OpenPlanTemplateMode(this));
    d.Execute(this);
    ShowRows();
}

void TDocumentListBox::ButtonDeleteClick() {
    const int r = CurrentRow(GridDoc);
    if (r < 0 || !ConfirmDelete(this))
        return;
    // This table deletes by row index, unlike the file list and the text grid, which delete by Id.
    FTable.Delete(r);
    ShowRows();
}

// ---- text grids ----

TTextGridBox::TTextGridBox(TTextGrid& Grid, const QString& Suffix, QWidget* Parent)
    : QWidget(Parent), FGrid(Grid) {
    QStringList titles;
    for (const TGridColumn& c : Grid.Columns)
        titles << c.Title;
    // The parameter Grid hides the member of the same name, so the widget is reached through
    // this-> in the whole constructor.
    this->Grid = NewGrid(this, Grid.ControlName, titles, false);
    this->Grid->setItemDelegate(new TLengthDelegate(FGrid, this->Grid));
    // The last column is left out because it stretches: with three titles, only columns 0 and 1
    // get the fixed width.
    for (int c = 0; c + 1 < titles.size(); ++c)
        this->Grid->setColumnWidth(c, 180);
    ButtonAdd = NewButton(this, QStringLiteral("ButtonAdd") + Suffix, "Добавить");
    ButtonEdit = NewButton(this, QStringLiteral("ButtonEdit") + Suffix, "Изменить");
    ButtonDelete = NewButton(this, QStringLiteral("ButtonDelete") + Suffix, "Удалить");
    LayOut(this, this->Grid, {ButtonAdd, ButtonEdit, ButtonDelete});
    connect(ButtonAdd, &QPushButton::clicked, this, &TTextGridBox::ButtonAddClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TTextGridBox::ButtonEditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TTextGridBox::ButtonDeleteClick);
    connect(this->Grid, &QTableWidget::cellChanged, this, &TTextGridBox::CellChanged);
    ShowRows();
}

void TTextGridBox::ShowRows() {
    // Setting items emits cellChanged, which would send each value back to the state through
    // CellChanged while the grid is still being filled.
    const QSignalBlocker block(Grid);
    Grid->setRowCount(FGrid.Count());
    for (int r = 0; r < FGrid.Count(); ++r)
        for (int c = 0; c < FGrid.Columns.size(); ++c) {
            // Values is indexed by column, so each row must hold at least as many values as there
            // are columns.
            auto* item = new QTableWidgetItem(FGrid.Rows()[r].Values[c]);
            item->setData(Qt::UserRole, FGrid.Rows()[r].Id);
            Grid->setItem(r, c, item);
        }
    UpdateButtons();
}

void TTextGridBox::UpdateButtons() {
    ButtonEdit->setEnabled(FGrid.Count() > 0);
    ButtonDelete->setEnabled(FGrid.Count() > 0);
}

// Writes one edited cell to the state. The grid row is used as an index into Rows(), so both must
// be in the same order; a row outside the state is ignored.
void TTextGridBox::CellChanged(int Row, int Column) {
    if (Row < 0 || Row >= FGrid.Count())
        return;
    FGrid.SetValue(FGrid.Rows()[Row].Id, Column, Grid->item(Row, Column)->text());
}

void TTextGridBox::ButtonAddClick() {
    FGrid.Append();
    // The grid must be refilled before the new row can be made current, and it must be current
    // before editItem can open it for typing.
    ShowRows();
    Grid->setCurrentCell(FGrid.Count() - 1, 0);
    Grid->editItem(Grid->currentItem());
}

void TTextGridBox::ButtonEditClick() {
    if (CurrentRow(Grid) < 0)
        return;
    // CurrentRow falls back to the first row even when no cell is current, so a cell has to be
    // made current before editItem gets it.
    if (!Grid->currentItem())
        Grid->setCurrentCell(0, 0);
    Grid->editItem(Grid->currentItem());
}

void TTextGridBox::ButtonDeleteClick() {
    const int r = CurrentRow(Grid);
    if (r < 0 || !ConfirmDelete(this))
        return;
    // The Id is read from the row before the deletion; the refill then brings the later rows back
    // in line with their new positions.
    FGrid.Delete(FGrid.Rows()[r].Id);
    ShowRows();
}
