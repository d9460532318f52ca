/*
 * Builds the window that edits a document of territorial zones: a tree on one side, and beside it
 * a page for the electronic document, for the list of zones and for each zone, plus the dialogs
 * that edit single records. Controls write user input into the document's models as it is typed or
 * chosen, and UpdateControls and the Show methods rebuild the controls from those models. Geometry
 * is the exception: a zone's page edits its own model, which CommitGeometry puts back before a
 * save or a kept copy. Pages hold references into the current document, so they are deleted before
 * it is replaced.
 */
#include "ZonesWindow.h"

#include "EditsKeeper.h"

#include "FrameParts.h"

#include "CoordSystemsGrid.h"
#include "GeodataFrame.h"

#include "core/GlobalsFormat.h"
#include "coords/SelectionWindows.h"
#include "core/SettingsFile.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/WorkWindow.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// TreeIcon has no case of its own for this value, so zone nodes get the icon of its last branch.
constexpr int ZoneImage = 7;

// Maps a node kind to a style icon: 0 gives the detailed view, 2 a file, 3 a folder, and any other
// value, such as 7, the contents view. The cache is keyed by the resulting standard pixmap, so two
// kinds that fall to the same picture share one entry.
QIcon TreeIcon(int Image) {
    const QStyle::StandardPixmap icon = Image == 0   ? QStyle::SP_FileDialogDetailedView
                                        : Image == 2 ? QStyle::SP_FileIcon
                                        : Image == 3 ? QStyle::SP_DirIcon
                                                     : QStyle::SP_FileDialogContentsView;
    // One icon per kind, shared by every node: the style makes new pixmaps for each call, and a
    // document of many zones would hold them once per zone.
    static QPointer<QStyle> style;
    static QHash<int, QIcon> icons;
    // The cached icons belong to the look of one style, so a changed application style empties the
    // cache. The guarded pointer turns null when the old style is destroyed, and so a new style
    // that happens to get the same address is not taken for the old one.
    if (style != QApplication::style()) {
        style = QApplication::style();
        icons.clear();
    }
    auto found = icons.find(int(icon));
    if (found == icons.end())
        found = icons.insert(int(icon), style->standardIcon(icon));
    return *found;
}

// The base for the grids of this window: no cell editing, one whole row selected at a time, no row
// numbers. It starts with zero rows, so callers must set the row count before they place items.
// NewEditGrid loosens the edit and selection rules.
QTableWidget* NewGrid(QWidget* Parent, const char* Name, const QStringList& Columns) {
    auto* g = new QTableWidget(0, int(Columns.size()), Parent);
    g->setObjectName(QString::fromLatin1(Name));
    g->setHorizontalHeaderLabels(Columns);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->horizontalHeader()->setStretchLastSection(true);
    g->verticalHeader()->hide();
    FitHeaderColumns(g);
    return g;
}

// The row must already exist. The grid takes ownership of each new item and deletes the one it
// replaces, so repeated refreshes leave no items behind.
void SetRow(QTableWidget* Grid, int Row, const QStringList& Texts) {
    for (int c = 0; c < Texts.size(); ++c)
        Grid->setItem(Row, c, new QTableWidgetItem(Texts[c]));
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const char* Caption) {
    auto* b = new QPushButton(QString::fromUtf8(Caption), Parent);
    b->setObjectName(QString::fromLatin1(Name));
    return b;
}

QComboBox* NewList(QWidget* Parent, const char* Name) {
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    return c;
}

bool ConfirmDelete(QWidget* Parent) {
    return UiServices().MessageBox(Parent, QStringLiteral("Удалить запись?"), MessageBoxTitle(), TMsgIcon::Question,
                                   TMsgButtons::YesNo) == TMsgResult::Yes;
}

// The buttons in a row under a grid, pushed to the left.
void AddButtonRow(QBoxLayout* Layout, std::initializer_list<QPushButton*> Buttons) {
    auto* row = new QHBoxLayout;
    for (QPushButton* b : Buttons)
        row->addWidget(b);
    row->addStretch();
    Layout->addLayout(row);
}

// The row id of a grid's items.
constexpr int RowIdRole = Qt::UserRole;

// Cell editors that pass every keystroke on, so that a save counts the text still being typed;
// Escape hands back the text the cell had, so that a cancelled edit leaves nothing behind.
class TTypedDelegate : public QStyledItemDelegate {
public:
    using TTyped = std::function<void(int Id, int Column, const QString& Text)>;
    // An editor closed with RevertModelCache was cancelled, yet its keystrokes have already gone
    // out through FTyped. Sending the original text through the same callback undoes them in the
    // model. The property check lets through just those editors that createEditor prepared.
    TTypedDelegate(QObject* Parent, TTyped Typed) : QStyledItemDelegate(Parent), FTyped(std::move(Typed)) {
        connect(this, &QAbstractItemDelegate::closeEditor, this, [this](QWidget* Editor, EndEditHint Hint) {
            if (Hint == RevertModelCache && Editor->property("RowId").isValid())
                FTyped(Editor->property("RowId").toInt(), Editor->property("Column").toInt(),
                       Editor->property("Original").toString());
        });
    }
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        // The base class makes the editor and this method adds reporting to it when it is a line
        // edit. The row id, column and starting text are stored on the editor itself, because the
        // close handler receives the widget and no model index.
        QWidget* w = QStyledItemDelegate::createEditor(Parent, Option, Index);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            const int id = Index.data(RowIdRole).toInt(), column = Index.column();
            e->setProperty("RowId", id);
            e->setProperty("Column", column);
            e->setProperty("Original", Index.data(Qt::EditRole).toString());
            // textEdited fires for changes made by the user and not for setText, so filling the
            // editor with the cell's present text reports nothing. The id and column are captured
            // by value, which keeps the handler independent of the model index after this call.
            connect(e, &QLineEdit::textEdited, e, [this, id, column](const QString& Text) { FTyped(id, column, Text); });
        }
        return w;
    }

private:
    TTyped FTyped;
};

// A grid edited in place: double click, F2 or typing opens a cell.
QTableWidget* NewEditGrid(QWidget* Parent, const char* Name, const QStringList& Columns,
                          TTypedDelegate::TTyped Typed) {
    // Starts from the read-only grid and reopens what it closed: edit triggers, and selection by
    // cell, since the current column decides which cell the edit button opens. The delegate is a
    // child of the grid, which matters because setItemDelegate does not take ownership.
    QTableWidget* g = NewGrid(Parent, Name, Columns);
    g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    g->setItemDelegate(new TTypedDelegate(g, std::move(Typed)));
    return g;
}

// Each cell carries its record's id, so handlers find the record by id and not by its row number,
// which shifts when an earlier row is deleted.
QTableWidgetItem* RowCell(const QString& Text, int Id, bool Editable = true) {
    auto* item = new QTableWidgetItem(Text);
    item->setData(RowIdRole, Id);
    if (!Editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// A look-up of a classifier in a cell: the name shows, a code the list lacks shows as the code.
QComboBox* CellCombo(QTableWidget* Grid, int Row, int Column, const char* Name, const TClassifierList& List,
                     const QString& Code, int Id, int DropDownWidth) {
    // The box is rebuilt together with its row, and the caller connects it afterwards, so showing
    // the stored code cannot be mistaken for a choice by the user.
    auto* c = new QComboBox(Grid);
    c->setObjectName(QString::fromLatin1(Name));
    ShowClassifier(c, List, Code);
    c->setToolTip(c->currentText());
    if (DropDownWidth > 0)
        c->view()->setMinimumWidth(DropDownWidth);
    // An item is placed behind the box as well: it carries the row id, and being not editable it
    // keeps a double click or a keystroke from opening a text editor under the box.
    Grid->setItem(Row, Column, RowCell(c->currentText(), Id, false));
    Grid->setCellWidget(Row, Column, c);
    return c;
}

// Reads the id from the last column. The result is 0 for row -1 or a missing item, and callers
// take 0 as "no record", so real ids must not be 0.
int RowIdAt(const QTableWidget* Grid, int Row) {
    const QTableWidgetItem* item = Row >= 0 ? Grid->item(Row, Grid->columnCount() - 1) : nullptr;
    return item ? item->data(RowIdRole).toInt() : 0;
}

// "Изменить" and "Удалить" act on the current row: a grid that shows rows has one, from the first
// show on (Column: the first cell to highlight).
void KeepCurrentRow(QTableWidget* Grid, int Column) {
    // A row that is already current is left alone, so a rebuild of the grid does not throw the
    // user back to the top.
    if (Grid->rowCount() > 0 && Grid->currentRow() < 0)
        Grid->setCurrentCell(0, Column);
}

// "Удалить" of an in-place grid: the id of the current row once the user agrees, else 0.
int RowIdToDelete(QWidget* Parent, const QTableWidget* Grid) {
    // The id is read before the question is asked, so the answer applies to the row that was
    // current when the button was pressed. With no current row the question is not asked at all.
    const int id = RowIdAt(Grid, Grid->currentRow());
    return id != 0 && ConfirmDelete(Parent) ? id : 0;
}

// "Добавить" of an in-place grid, after the new last row is shown: a look-up in Column takes the
// focus, a text cell opens for typing.
void StartLastRow(QTableWidget* Grid, int Column) {
    const int last = Grid->rowCount() - 1;
    // Relies on the new record being shown last; otherwise another record would be opened for
    // editing. The cell is made current first because editItem below works on the current item.
    Grid->setCurrentCell(last, Column);
    if (QWidget* combo = Grid->cellWidget(last, Column))
        combo->setFocus();
    else
        Grid->editItem(Grid->currentItem());
}

// A committed cell of an in-place grid, with its row id.
void OnCellCommitted(QTableWidget* Grid, QObject* Context, std::function<void(int Id, int Column, const QString&)> Done) {
    // cellChanged fires for items set by code too, not just for a finished edit. Methods that fill
    // such a grid therefore block its signals first, or each cell they show would come back here
    // as if the user had entered it.
    QObject::connect(Grid, &QTableWidget::cellChanged, Context, [Grid, Done = std::move(Done)](int Row, int Column) {
        if (const QTableWidgetItem* item = Grid->item(Row, Column))
            Done(item->data(RowIdRole).toInt(), Column, item->text());
    });
}

// "Изменить" of an in-place grid: the current cell, or FirstText when a look-up is current.
void EditCurrent(QTableWidget* Grid, int FirstText) {
    const int r = Grid->currentRow();
    if (r < 0)
        return;
    const int c = Grid->currentColumn();
    if (QWidget* combo = c >= 0 ? Grid->cellWidget(r, c) : nullptr) {
        combo->setFocus();
        return;
    }
    // Moves the column up to the first one that holds text. In the grid of coordinate systems
    // column 0 is hidden, so with column 0 current and FirstText 1 the cell opened is column 1;
    // with column 4 current it stays 4.
    Grid->setCurrentCell(r, std::max(c, FirstText));
    Grid->editItem(Grid->currentItem());
}

// The first system added to the document goes to a zone that has none, as a fill from the map
// gives it the only one; a system the zone names stays.
template <class TGeometry>
void TakeTheOnlySystem(TGeometry& Geodata, const TClassifierList& Systems) {
    // Both conditions are needed. With two systems the choice would be arbitrary, so the zone
    // stays without one until the user picks, and an identifier already present is never
    // overwritten here.
    if (Geodata.CsId().isEmpty() && Systems.size() == 1)
        Geodata.SelectCoordSystem(Systems.first().FCode);
}

// Returns a copy, so changing it alone changes nothing in the document: callers alter the copy and
// hand it to the matching Update method. An id that is no longer in the list gives an empty
// result, which callers treat as nothing to do.
template <class TRow>
std::optional<TRow> RowWithId(const QList<TRow>& Rows, int Id) {
    for (const TRow& r : Rows)
        if (r.Id == Id)
            return r;
    return std::nullopt;
}

// Ties grid columns to the text fields of a change. Column 0 holds a look-up with its own handler,
// so it gives null and typed text for it is dropped. The pointer goes into R and is valid as long
// as R is.
QString* ChangeText(TZoneChangeRow& R, int Column) {
    switch (Column) {
    case 1:
        return &R.Text;
    case 2:
        return &R.TextOld;
    case 3:
        return &R.TextNew;
    default:
        return nullptr;
    }
}

} // namespace

// ---- dialogs ----

TFormAddPersonZones::TFormAddPersonZones(QWidget* Parent) : TFormRecordOf(Parent) {
    // Fields appear in the form in the order of these calls, so moving a line moves the field on
    // screen. The address line is read-only because the address is a structured value edited in
    // its own dialog; the line displays its text form.
    setObjectName(QStringLiteral("FormAddPersonZones"));
    EditSurname = Edit("Фамилия", Record.Surname);
    EditFirst = Edit("Имя", Record.First);
    Edit("Отчество", Record.Patronymic);
    ComboBoxSex = NewList(this, "ComboBoxSex");
    ComboBoxSex->addItems(TPersonRecord::SexItems());
    Body()->addRow(QStringLiteral("Пол"), ComboBoxSex);
    Date("Дата рождения", Record.Birthday);
    Edit("Место рождения", Record.Birthplace);
    auto* address = new QHBoxLayout;
    EditAddress = new QLineEdit(this);
    EditAddress->setObjectName(QStringLiteral("EditAddress"));
    EditAddress->setReadOnly(true);
    ButtonAddress = NewButton(this, "ButtonAddress", "Сформировать");
    address->addWidget(EditAddress, 1);
    address->addWidget(ButtonAddress);
    Body()->addRow(QStringLiteral("Адрес регистрации"), address);
    Edit("Электронная почта", Record.Email);
    Edit("Телефон", Record.Phone);
    Edit("СНИЛС", Record.SNILS);
    Edit("Гражданство", Record.Citizenship);
    CheckBoxUnderAge = new QCheckBox(QStringLiteral("Несовершеннолетний"), this);
    CheckBoxUnderAge->setObjectName(QStringLiteral("CheckBoxUnderAge"));
    Body()->addRow(QString(), CheckBoxUnderAge);
    Edit("Контактная информация", Record.Contact);
    EditAppointment = Edit("Должность", Record.Appointment);
    FinishLayout();
    // activated fires for a choice by the user and not for a change by code, so UpdateControls can
    // set the box without writing back into the record.
    connect(ComboBoxSex, &QComboBox::activated, this, [this](int I) { Record.Sex = ComboBoxSex->itemText(I); });
    connect(ButtonAddress, &QPushButton::clicked, this, &TFormAddPersonZones::ButtonAddressClick);
    connect(CheckBoxUnderAge, &QCheckBox::toggled, this, [this](bool On) { Record.UnderAge = On; });
    // The record is emptied before the first display so that the controls start from defined
    // values; OpenForRecord fills it again for each use of the dialog.
    Record.Clear();
    UpdateControls();
}

// The record must be loaded first, because the window caption and the visible controls are both
// taken from it. The caller runs Execute afterwards.
void TFormAddPersonZones::OpenForRecord(int Mode, TRecordTable& Table, int Kind, bool TemplateMode) {
    Record.OpenForRecord(Mode, Table, Kind, TemplateMode);
    setWindowTitle(Record.Caption);
    UpdateControls();
}

void TFormAddPersonZones::ButtonAddressClick() {
    // The address dialog works on the record's own address. The line is refreshed after a
    // confirmed edit, with the cursor put at the start so that a long address shows its beginning
    // and not its end.
    if (FormAddress()->Execute(Record.FAddress, this)) {
        EditAddress->setText(Record.FAddress.DisplayText());
        EditAddress->setCursorPosition(0);
    }
}

void TFormAddPersonZones::UpdateControls() {
    TFormRecord::UpdateControls();
    EditAddress->setText(Record.FAddress.DisplayText());
    EditAddress->setCursorPosition(0);
    {
        // setChecked emits toggled, whose handler writes to the record. Signals are blocked so
        // that showing the record stays a one-way copy from record to control.
        const QSignalBlocker block(CheckBoxUnderAge);
        CheckBoxUnderAge->setChecked(Record.UnderAge);
    }
    ComboBoxSex->setCurrentText(Record.Sex);
    EditAppointment->setVisible(Record.AppointmentVisible());
    // The form layout keeps a caption as a separate widget, so hiding the field alone would leave
    // its label standing in an empty row.
    if (QWidget* label = Body()->labelForField(EditAppointment))
        label->setVisible(Record.AppointmentVisible());
}

QWidget* TFormAddPersonZones::FirstField() const {
    return EditSurname;
}

TFormAddGovernanceZones::TFormAddGovernanceZones(QWidget* Parent) : TFormRecordOf(Parent) {
    setObjectName(QStringLiteral("FormAddGovernanceZones"));
    EditName = Edit("Наименование", Record.Name);
    ComboBoxGovernance = NewList(this, "ComboBoxGovernance");
    ComboBoxGovernance->setToolTip(QStringLiteral("Тип"));
    Body()->addRow(QStringLiteral("Тип"), ComboBoxGovernance);
    Edit("Номер государственной регистрации", Record.RegNumber);
    Date("Дата государственной регистрации", Record.RegDate);
    Edit("Страна регистрации", Record.Country);
    Edit("Адрес в стране регистрации", Record.Address);
    Edit("Электронная почта", Record.Email);
    Edit("Телефон", Record.Phone);
    Edit("Контактная информация", Record.Contact);
    FinishLayout();
    // The code is stored with each item as its data, and that code goes into the record, not the
    // name on screen. UpdateControls later looks the item up by the same code.
    connect(ComboBoxGovernance, &QComboBox::activated, this,
            [this](int I) { Record.GovernanceCode = ComboBoxGovernance->itemData(I).toString(); });
    Record.Clear();
    UpdateControls();
}

// The list is filled again on each call, so the dialog follows whatever list and code the record
// holds when it is opened for another row.
void TFormAddGovernanceZones::UpdateControls() {
    TFormRecord::UpdateControls();
    // An unknown type read from a file shows as its code and stays.
    ShowClassifier(ComboBoxGovernance, Record.GovernanceList, Record.GovernanceCode);
}

QWidget* TFormAddGovernanceZones::FirstField() const {
    return EditName;
}

// Gathers the record's fields, the notarial group and the list of image files into one dialog. The
// handlers of the image buttons change the record and then call UpdateControls, so the grid is
// always drawn from Record.Images and its row number equals the index in that list.
TFormAddDocumentZones::TFormAddDocumentZones(QWidget* Parent) : TFormDocumentRecord(Parent) {
    setObjectName(QStringLiteral("FormAddDocumentZones"));
    ComboBoxDocument = NewList(this, "ComboBoxDocument");
    ComboBoxDocument->setToolTip(QStringLiteral("Вид документа"));
    Body()->addRow(QStringLiteral("Вид документа"), ComboBoxDocument);
    EditName = Edit("Наименование", Record.Name);
    Edit("Серия", Record.Serial);
    EditNumber = Edit("Номер", Record.Number);
    Date("Дата выдачи", Record.Date);
    Edit("Кем выдан", Record.Organ);
    Edit("Код подразделения", Record.OrganCode);
    QFormLayout* groupForm = nullptr;
    QGroupBox* group = AddNotarialGroup(this, groupForm);
    Edit("Кто удостоверил", Record.Register, groupForm);
    Body()->addRow(group);
    Edit("Особые отметки", Record.Desc);
    Edit("Сведения об официальной публикации", Record.SourcePublication);
    Edit("Количество представленных документов", Record.QuantityOriginal);
    Edit("Количество листов", Record.QuantitySheets);
    auto* images = new QGroupBox(QStringLiteral("Изображения документа"), this);
    auto* imagesLayout = new QVBoxLayout(images);
    GridImage = NewGrid(images, "GridImage", {QStringLiteral("Путь до файла")});
    imagesLayout->addWidget(GridImage);
    ButtonAdd = NewButton(images, "ButtonAdd", "Добавить");
    ButtonDelete = NewButton(images, "ButtonDelete", "Удалить");
    ButtonView = NewButton(images, "ButtonView", "Просмотреть");
    AddButtonRow(imagesLayout, {ButtonAdd, ButtonDelete, ButtonView});
    Body()->addRow(images);
    FinishLayout();
    connect(ComboBoxDocument, &QComboBox::activated, this, &TFormAddDocumentZones::ComboBoxDocumentChange);
    connect(ButtonAdd, &QPushButton::clicked, this, &TFormAddDocumentZones::ButtonAddClick);
    connect(ButtonView, &QPushButton::clicked, this, &TFormAddDocumentZones::ButtonViewClick);
    connect(ButtonDelete, &QPushButton::clicked, this, [this] {
        // The row number is used directly as the image index, which holds because UpdateControls
        // fills the grid in list order. The check on the row comes first, so no question is asked
        // when nothing is current.
        if (GridImage->currentRow() >= 0 && ConfirmDelete(this)) {
            Record.DeleteImage(GridImage->currentRow());
            UpdateControls();
        }
    });
    Record.Clear();
    UpdateControls();
}

void TFormAddDocumentZones::ButtonAddClick() {
    const QString file = UiServices().OpenFileName(this, QStringLiteral("Изображение документа"), QString(),
                                                   QStringLiteral("Все файлы (*.*)"));
    // An empty name means that the user closed the file dialog without choosing, and the record
    // stays as it is.
    if (file.isEmpty())
        return;
    Record.AddImage(file);
    UpdateControls();
}

void TFormAddDocumentZones::ButtonViewClick() {
    // Opening an image can fail for reasons outside the program, such as a file that has been
    // moved. The failure is shown as a message and the dialog stays open with its edits.
    try {
        Record.View(GridImage->currentRow());
    } catch (const ETerravox& e) {
        UiServices().MessageBox(this, e.Message(), MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
    }
}

void TFormAddDocumentZones::UpdateControls() {
    TFormRecord::UpdateControls();
    ComboBoxDocument->clear();
    for (const TClassifierInfo& k : Record.KindList)
        ComboBoxDocument->addItem(TDocumentRecord::KindItemText(k), k.FCode);
    // The code is looked up after the list is filled. A code that the list lacks gets an item of
    // its own, and an empty code without a match leaves -1, which shows no selection instead of
    // the first kind.
    int i = ComboBoxDocument->findData(Record.DocumentCode);
    if (i < 0 && !Record.DocumentCode.isEmpty()) {
        // A kind outside the list stays as it came.
        ComboBoxDocument->addItem(Record.DocumentCode, Record.DocumentCode);
        i = ComboBoxDocument->count() - 1;
    }
    ComboBoxDocument->setCurrentIndex(i);
    // The current row is read before the row count changes, since shrinking the grid can move it.
    const int row = GridImage->currentRow();
    GridImage->setRowCount(int(Record.Images.size()));
    for (int r = 0; r < Record.Images.size(); ++r)
        SetRow(GridImage, r, {Record.Images[r]});
    // Keeps the current row within the new list. With three images and the last one deleted, row 2
    // becomes min(2, 1) = 1; with none left the result is min(0, -1) = -1, which means no current
    // cell.
    GridImage->setCurrentCell(std::min(std::max(row, 0), int(Record.Images.size()) - 1), 0);
    ButtonDelete->setEnabled(!Record.Images.isEmpty());
    ButtonView->setEnabled(!Record.Images.isEmpty());
}

QWidget* TFormAddDocumentZones::FirstField() const {
    return EditName;
}

// ---- "Электронный документ" ----

TFormDocumentZones::TFormDocumentZones(TZonesDocument& Doc, QWidget* Parent) : TFormAbstract(Parent), FDoc(Doc) {
    // Creates the four sections from top to bottom: purpose and notes, changes, declarants,
    // coordinate systems. The page edits FDoc in place through the reference it was given, so that
    // document must outlive the page.
    setObjectName(QStringLiteral("FormDocumentZones"));
    auto* layout = new QVBoxLayout(this);
    auto* info = new QGroupBox(QStringLiteral("Информация об электронном документе"), this);
    auto* form = new QFormLayout(info);
    ComboBoxAction = NewList(info, "ComboBoxAction");
    ComboBoxAction->setToolTip(QStringLiteral("Цель обращения"));
    form->addRow(QStringLiteral("Цель обращения"), ComboBoxAction);
    EditRequestText = BindEdit(info, FDoc.Document.RequestText);
    form->addRow(QStringLiteral("Особые отметки"), EditRequestText);
    layout->addWidget(info);

    auto* changes = new QGroupBox(QStringLiteral("Список изменений в случае заявления об учете текущих изменений"), this);
    auto* changesLayout = new QVBoxLayout(changes);
    GridChanges = NewEditGrid(changes, "GridChanges",
                              {QStringLiteral("Характеристика текущего изменения"),
                               QStringLiteral("Текстовое описание изменения"), QStringLiteral("Запись, содержащаяся в ГКН"),
                               QStringLiteral("Запись, содержащаяся в документе")},
                              [this](int Id, int Column, const QString& Text) { ChangeTyped(Id, Column, Text); });
    GridChanges->setColumnWidth(0, std::max(250, GridChanges->columnWidth(0)));
    changesLayout->addWidget(GridChanges);
    ButtonAddChange = NewButton(changes, "ButtonAddChange", "Добавить");
    ButtonEditChange = NewButton(changes, "ButtonEditChange", "Изменить");
    ButtonDeleteChange = NewButton(changes, "ButtonDeleteChange", "Удалить");
    AddButtonRow(changesLayout, {ButtonAddChange, ButtonEditChange, ButtonDeleteChange});
    layout->addWidget(changes);

    auto* declarant = new QGroupBox(QStringLiteral("Заявитель"), this);
    auto* declarantLayout = new QVBoxLayout(declarant);
    GridDeclarant = NewGrid(declarant, "GridDeclarant", {QStringLiteral("ФИО/Наименование"), QStringLiteral("Адрес")});
    declarantLayout->addWidget(GridDeclarant);
    auto* buttons = new QHBoxLayout;
    auto* add = new QToolButton(declarant);
    add->setObjectName(QStringLiteral("ButtonAddDeclarant"));
    // The button has no action of its own and opens the menu at once, because the kind of
    // declarant must be known before a dialog can be chosen. The numbers passed to AddDeclarant
    // are the type codes RunDeclarantDialog branches on.
    add->setText(QStringLiteral("Добавить"));
    add->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(add);
    MenuFL = menu->addAction(QStringLiteral("Физическое лицо"), this, [this] { AddDeclarant(0); });
    MenuUL = menu->addAction(QStringLiteral("Юридическое лицо"), this, [this] { AddDeclarant(1); });
    MenuGov = menu->addAction(QStringLiteral("Орган власти или иностранное юридическое лицо"), this,
                              [this] { AddDeclarant(2); });
    MenuAgent = menu->addAction(QStringLiteral("Доверенное лицо"), this, [this] { AddDeclarant(3); });
    add->setMenu(menu);
    ButtonEditDeclarant = NewButton(declarant, "ButtonEditDeclarant", "Изменить");
    ButtonDeleteDeclarant = NewButton(declarant, "ButtonDeleteDeclarant", "Удалить");
    buttons->addWidget(add);
    buttons->addWidget(ButtonEditDeclarant);
    buttons->addWidget(ButtonDeleteDeclarant);
    buttons->addStretch();
    declarantLayout->addLayout(buttons);
    layout->addWidget(declarant);

    auto* systems = new QGroupBox(QStringLiteral("Системы координат"), this);
    auto* systemsLayout = new QVBoxLayout(systems);
    // Two routes lead into CoordSysTyped: the delegate reports each keystroke with Done false, and
    // the committed cell reports with Done true. Incomplete numbers are tolerated on the first
    // route and refused on the second.
    GridCoordSys = NewEditGrid(
        systems, "GridCoordSys",
        {QStringLiteral("Cs_Id"), QStringLiteral("Наименование"),
         QStringLiteral("Формальное описание системы координат - WKT"), QStringLiteral("Нижняя граница значений X"),
         QStringLiteral("Верхняя граница значений X"), QStringLiteral("Точность значений X"),
         QStringLiteral("Нижняя граница значений Y"), QStringLiteral("Верхняя граница значений Y"),
         QStringLiteral("Точность значений Y")},
        [this](int Id, int Column, const QString& Text) { CoordSysTyped(Id, Column, Text, false); });
    // The identifier is kept in a hidden column instead of being left out, so the visible columns
    // start at 1 and the bounds occupy columns 3 to 8. CoordSysTyped and ShowCoordSystems count on
    // these numbers.
    GridCoordSys->setColumnHidden(0, true);
    systemsLayout->addWidget(GridCoordSys);
    ButtonAddCS = NewButton(systems, "ButtonAddCS", "Добавить");
    ButtonEditCS = NewButton(systems, "ButtonEditCS", "Изменить");
    ButtonDeleteCS = NewButton(systems, "ButtonDeleteCS", "Удалить");
    AddButtonRow(systemsLayout, {ButtonAddCS, ButtonEditCS, ButtonDeleteCS});
    layout->addWidget(systems);

    connect(ComboBoxAction, &QComboBox::activated, this, [this](int I) {
        // The code of the chosen item goes into the document, while the tooltip repeats the full
        // caption, which may be too long for the closed box.
        FDoc.Document.ActionCode = ComboBoxAction->itemData(I).toString();
        ComboBoxAction->setToolTip(ComboBoxAction->currentText());
    });
    connect(ButtonEditDeclarant, &QPushButton::clicked, this, &TFormDocumentZones::ButtonEditDeclarantClick);
    connect(ButtonDeleteDeclarant, &QPushButton::clicked, this, &TFormDocumentZones::ButtonDeleteDeclarantClick);
    FrameParts::ActOnDoubleClick(GridDeclarant, ButtonEditDeclarant, [this] { ButtonEditDeclarantClick(); });
    connect(ButtonAddChange, &QPushButton::clicked, this, &TFormDocumentZones::ButtonAddChangeClick);
    connect(ButtonEditChange, &QPushButton::clicked, this, &TFormDocumentZones::ButtonEditChangeClick);
    connect(ButtonDeleteChange, &QPushButton::clicked, this, &TFormDocumentZones::ButtonDeleteChangeClick);
    OnCellCommitted(GridChanges, this, [this](int Id, int Column, const QString& Text) { ChangeTyped(Id, Column, Text); });
    connect(ButtonAddCS, &QPushButton::clicked, this, &TFormDocumentZones::ButtonAddCSClick);
    connect(ButtonEditCS, &QPushButton::clicked, this, &TFormDocumentZones::ButtonEditCSClick);
    connect(ButtonDeleteCS, &QPushButton::clicked, this, &TFormDocumentZones::ButtonDeleteCSClick);
    OnCellCommitted(GridCoordSys, this,
                    [this](int Id, int Column, const QString& Text) { CoordSysTyped(Id, Column, Text, true); });
    // Comes last because it touches the grids, buttons and menu actions of every section, and all
    // of them must exist by then.
    UpdateControls();
}

void TFormDocumentZones::UpdateControls() {
    ShowClassifier(ComboBoxAction, FDoc.Document.ActionList, FDoc.Document.ActionCode);
    ShowField(EditRequestText, FDoc.Document.RequestText);
    ShowChanges();
    // Declarants are shown straight from the record table, row for row, so a grid row number can
    // be handed to the table's SetCurrent and Delete. The button states are refreshed inside
    // ShowChanges and ShowCoordSystems.
    const TRecordTable& t = FDoc.Document.Declarants;
    GridDeclarant->setRowCount(t.Count());
    for (int r = 0; r < t.Count(); ++r)
        SetRow(GridDeclarant, r, {t.Value(r, QStringLiteral("NAME")).toString(), t.Value(r, QStringLiteral("ADDRESS")).toString()});
    if (t.Current() >= 0)
        GridDeclarant->setCurrentCell(t.Current(), 0);
    ShowCoordSystems();
}

void TFormDocumentZones::ShowChanges() {
    // Placing an item emits cellChanged, which is connected to ChangeTyped. Without the block
    // every cell shown would be written back to the document in the middle of this loop.
    const QSignalBlocker block(GridChanges);
    const auto& rows = FDoc.Document.Changes();
    GridChanges->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const int id = rows[r].Id;
        QComboBox* combo = CellCombo(GridChanges, r, 0, "ComboBoxChange", FDoc.Document.ChangeList, rows[r].Code, id, 600);
        connect(combo, &QComboBox::activated, this, [this, combo, id](int Index) {
            // The row is looked up anew at the moment of choice, because its texts may have been
            // edited since the box was built. A copy captured here would put the old texts back
            // along with the new code.
            if (std::optional<TZoneChangeRow> row = RowWithId(FDoc.Document.Changes(), id)) {
                row->Code = combo->itemData(Index).toString();
                FDoc.Document.UpdateChange(*row);
            }
            combo->setToolTip(combo->currentText());
        });
        GridChanges->setItem(r, 1, RowCell(rows[r].Text, id));
        GridChanges->setItem(r, 2, RowCell(rows[r].TextOld, id));
        GridChanges->setItem(r, 3, RowCell(rows[r].TextNew, id));
    }
    // Runs after the rows are in place, so that the edit and delete buttons have a row to act on
    // as soon as they are enabled.
    KeepCurrentRow(GridChanges, 1);
    UpdateButtons();
}

void TFormDocumentZones::ChangeTyped(int Id, int Column, const QString& Text) {
    // Reached with each keystroke and again when the cell is committed; writing the same text
    // twice does no harm. A missing id or a column without a text field ends in a null pointer and
    // nothing is changed.
    std::optional<TZoneChangeRow> row = RowWithId(FDoc.Document.Changes(), Id);
    if (QString* field = row ? ChangeText(*row, Column) : nullptr) {
        *field = Text;
        FDoc.Document.UpdateChange(*row);
    }
}

void TFormDocumentZones::ShowCoordSystems() {
    // Blocked for the same reason as in ShowChanges, with one addition: a name coming back through
    // cellChanged would also set off the notice to the zones.
    const QSignalBlocker block(GridCoordSys);
    const auto& rows = FDoc.Document.CoordSystems.Rows();
    GridCoordSys->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        // A copy, because Bound hands out a pointer into the row it is given and takes a row that
        // can be changed.
        TCoordSystemRow row = rows[r];
        GridCoordSys->setItem(r, 0, RowCell(row.CsId, row.Id, false));
        GridCoordSys->setItem(r, 1, RowCell(row.Name, row.Id));
        GridCoordSys->setItem(r, 2, RowCell(row.Description, row.Id));
        for (int c = 3; c < 9; ++c) {
            // Columns 3 to 8 are the lower bound, upper bound and precision for X and then for Y.
            // A bound that is not set is an empty cell, which keeps it apart from a bound of 0.
            const std::optional<double>* b = TCoordSystemTable::Bound(row, c);
            GridCoordSys->setItem(r, c, RowCell(*b ? FloatToDotStr(**b) : QString(), row.Id));
        }
    }
    KeepCurrentRow(GridCoordSys, 1);
    UpdateButtons();
}

// Bounds are read by their declared fields (CoordSystemFields), either separator; a text that is
// no bound leaves the bound as it was, and once the cell is left it is refused by name and the
// cell shows the bound again, with ".".
void TFormDocumentZones::CoordSysTyped(int Id, int Column, const QString& Text, bool Done) {
    // The record is found by id, and its position r is kept because the cell to be rewritten is in
    // that same row. An id that is not in the list changes nothing.
    const auto& rows = FDoc.Document.CoordSystems.Rows();
    for (int r = 0; r < rows.size(); ++r) {
        if (rows[r].Id != Id)
            continue;
        TCoordSystemRow row = rows[r];
        if (Column == 1)
            row.Name = Text;
        else if (Column == 2)
            row.Description = Text;
        else if (std::optional<double>* b = TCoordSystemTable::Bound(row, Column)) {
            // An empty value clears the bound, and a readable one replaces it. When ReadField
            // throws, the assignment is never reached, so the copy still holds the old bound and
            // the Update further down stores just that.
            try {
                const QVariant v = ReadField(*TCoordSystemTable::BoundField(Column), Text);
                *b = v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
            } catch (const EValueRefused& e) {
                // While typing, the text may not be a value yet; once the cell is left it is
                // refused by name and the bound stays as it was.
                if (Done)
                    UiServices().MessageBox(this, e.Message(), MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
            }
            // A finished cell is rewritten from the bound that was actually kept: "12,5" becomes
            // "12.5", and a refused text gives way to the former value. Signals are blocked
            // because setText would emit cellChanged and enter this method again.
            if (Done) {
                const QSignalBlocker block(GridCoordSys);
                if (QTableWidgetItem* item = GridCoordSys->item(r, Column))
                    item->setText(*b ? FloatToDotStr(**b) : QString());
            }
        }
        // The document is updated before the notice goes out, so that a listener asking for the
        // list of systems already gets the new name. Bounds and the description do not trigger the
        // notice.
        FDoc.Document.CoordSystems.Update(row);
        if (Column == 1 && CoordSystemsChanged)
            CoordSystemsChanged(false);
        // Leaves at once after the update: the id has been handled, and the loop must not go on
        // over a list that has just been written to.
        return;
    }
}

void TFormDocumentZones::ButtonAddChangeClick() {
    // The record is added empty and at once, not when the cell is finished, so a row that the user
    // leaves blank remains until it is deleted.
    FDoc.Document.AddChange({});
    ShowChanges();
    StartLastRow(GridChanges, 0);
}

void TFormDocumentZones::ButtonEditChangeClick() {
    EditCurrent(GridChanges, 1);
}

void TFormDocumentZones::ButtonDeleteChangeClick() {
    // A result of 0 means no current row or a refusal, and in both cases the grid stays as it is.
    if (const int id = RowIdToDelete(this, GridChanges)) {
        FDoc.Document.DeleteChange(id);
        ShowChanges();
    }
}

// A new system is named first; its hidden identifier is "ID_" + the row count + 1.
void TFormDocumentZones::ButtonAddCSClick() {
    // The zones are told with true, meaning a system was added, which lets a zone without a system
    // take it when it is the only one. The name is still empty then; each keystroke in the name
    // cell later sends the notice again with false.
    FDoc.Document.CoordSystems.Add({});
    ShowCoordSystems();
    if (CoordSystemsChanged)
        CoordSystemsChanged(true);
    StartLastRow(GridCoordSys, 1);
}

void TFormDocumentZones::ButtonEditCSClick() {
    EditCurrent(GridCoordSys, 1);
}

void TFormDocumentZones::ButtonDeleteCSClick() {
    // Before any question is asked, the zones are searched for the identifier of the current
    // system. When some use it, the user gets their list and the deletion ends there, so no zone
    // is left naming a system that the document no longer has.
    const int current = RowIdAt(GridCoordSys, GridCoordSys->currentRow());
    const std::optional<TCoordSystemRow> system = RowWithId(FDoc.Document.CoordSystems.Rows(), current);
    if (const QStringList users = system && CoordSystemUsers ? CoordSystemUsers(system->CsId) : QStringList();
        !users.isEmpty()) {
        UiServices().MessageBox(this, CoordSystemInUseMessage(*system, users), MessageBoxTitle(), TMsgIcon::Warning,
                                TMsgButtons::Ok);
        return;
    }
    // Reached when no user was found, or when no callback is set to look for one. The grid is
    // rebuilt before the zones are told, so both work from the shortened list.
    if (const int id = RowIdToDelete(this, GridCoordSys)) {
        FDoc.Document.CoordSystems.Delete(id);
        ShowCoordSystems();
        if (CoordSystemsChanged)
            CoordSystemsChanged(false);
    }
}

void TFormDocumentZones::UpdateButtons() {
    // A declarant and an agent are counted apart: once a declarant is present the person, legal
    // entity and authority entries are disabled together, while the agent entry depends on an
    // agent alone.
    const bool declarant = FDoc.Document.FDeclarantPresent();
    MenuFL->setEnabled(!declarant);
    MenuUL->setEnabled(!declarant);
    MenuGov->setEnabled(!declarant);
    MenuAgent->setEnabled(!FDoc.Document.FAgentPresent());
    ButtonEditDeclarant->setEnabled(FDoc.Document.Declarants.Count() > 0);
    ButtonDeleteDeclarant->setEnabled(FDoc.Document.Declarants.Count() > 0);
    const bool changes = !FDoc.Document.Changes().isEmpty();
    ButtonEditChange->setEnabled(changes);
    ButtonDeleteChange->setEnabled(changes);
    const bool systems = !FDoc.Document.CoordSystems.Rows().isEmpty();
    ButtonEditCS->setEnabled(systems);
    ButtonDeleteCS->setEnabled(systems);
}

// The dialog of a declarant type: person (0), agent (3), legal entity (1), public authority (2).
void TFormDocumentZones::RunDeclarantDialog(TFormMainZones& Window, int Mode, int Type) {
    TRecordTable& t = FDoc.Document.Declarants;
    const bool templ = FDoc.TemplateMode;
    // A person and an agent share one dialog, and the type passed along tells the record which of
    // the two it is. The last branch takes any other value, so callers must keep the type within 0
    // to 3.
    if (Type == 0 || Type == 3) {
        Window.FormAddPersonZones().OpenForRecord(Mode, t, Type, templ);
        Window.FormAddPersonZones().Execute();
    } else if (Type == 1) {
        Window.FormAddOrganizationZones().OpenForRecord(Mode, t, templ);
        Window.FormAddOrganizationZones().Execute();
    } else {
        Window.FormAddGovernanceZones().OpenForRecord(Mode, t, templ);
        Window.FormAddGovernanceZones().Execute();
    }
}

void TFormDocumentZones::AddDeclarant(int Type) {
    // The dialogs belong to the zones window, which is found from this page at the moment of use.
    // On a page hosted elsewhere the cast gives null and the command does nothing.
    auto* w = qobject_cast<TFormMainZones*>(DocumentWindowOf(this));
    if (!w)
        return;
    RunDeclarantDialog(*w, rmAdd, Type);
    UpdateControls();
}

void TFormDocumentZones::ButtonEditDeclarantClick() {
    auto* w = qobject_cast<TFormMainZones*>(DocumentWindowOf(this));
    TRecordTable& t = FDoc.Document.Declarants;
    // The table's current row is set from the grid first, because Value without a row number reads
    // the current row. With nothing selected the current row stays negative and the method leaves.
    t.SetCurrent(GridDeclarant->currentRow());
    if (!w || t.Current() < 0)
        return;
    const QVariant type = t.Value(QStringLiteral("TYPE"));
    if (type.isNull())
        return;
    // The range is checked here because RunDeclarantDialog sends any unlisted number to its last
    // branch: a type of 5 would otherwise open the dialog of a public authority.
    if (type.toInt() >= 0 && type.toInt() <= 3)
        RunDeclarantDialog(*w, rmEdit, type.toInt());
    UpdateControls();
}

void TFormDocumentZones::ButtonDeleteDeclarantClick() {
    const int row = GridDeclarant->currentRow();
    // The order of the two tests matters: with no current row the user is not asked to confirm a
    // deletion that has no target.
    if (row < 0 || !ConfirmDelete(this))
        return;
    FDoc.Document.Declarants.Delete(row);
    UpdateControls();
}

// ---- "Зоны" ----

TFormZones::TFormZones(TFormMainZones& Window, QWidget* Parent) : TFormAbstract(Parent), FWindow(Window) {
    // The page lists zones but owns none of them. Adding and deleting go through the window, which
    // keeps the tree, the pages and the document in step and then has this list redrawn.
    setObjectName(QStringLiteral("FormZones"));
    auto* layout = new QVBoxLayout(this);
    GridZones = NewGrid(this, "GridZones",
                        {QStringLiteral("Кадастровый район"), QStringLiteral("Номер"), QStringLiteral("Наименование зоны")});
    layout->addWidget(GridZones);
    ButtonAddNewParcel = NewButton(this, "ButtonAddNewParcel", "Добавить");
    ButtonGoNewParcel = NewButton(this, "ButtonGoNewParcel", "Перейти");
    ButtonDeleteNewParcel = NewButton(this, "ButtonDeleteNewParcel", "Удалить");
    AddButtonRow(layout, {ButtonAddNewParcel, ButtonGoNewParcel, ButtonDeleteNewParcel});
    // The document creates the zone and keeps it; the window receives the pointer, gives it a node
    // and a page, and selects it. The document is asked for at each click, so no pointer to it is
    // held here.
    connect(ButtonAddNewParcel, &QPushButton::clicked, this,
            [this] { FWindow.AddZone(FWindow.Doc().ZoneList.AddZone(), true); });
    // Grid rows and the children of the zones node follow the same order, so the row number picks
    // the node. With no current row child(-1) gives null and nothing moves. Making the node
    // current is enough, as the window then shows its page.
    const auto go = [this] {
        const int row = GridZones->currentRow();
        if (QTreeWidgetItem* node = FWindow.FZonesNode ? FWindow.FZonesNode->child(row) : nullptr)
            FWindow.TreeViewStruct->setCurrentItem(node);
    };
    connect(ButtonGoNewParcel, &QPushButton::clicked, this, go);
    connect(GridZones, &QTableWidget::cellDoubleClicked, this, go);
    connect(ButtonDeleteNewParcel, &QPushButton::clicked, this, [this] {
        const int row = GridZones->currentRow();
        if (row >= 0 && ConfirmDelete(this))
            FWindow.DeleteZone(row);
    });
    UpdateControls();
}

// Lets RunSave match a failure raised by the zone list to this page, by comparing addresses.
TPageModel* TFormZones::Model() const {
    return &FWindow.Doc().ZoneList;
}

// The row count follows the list, so rows of deleted zones go and each remaining cell is
// rewritten. It is also called while the user types a zone's name, number or district.
void TFormZones::UpdateControls() {
    const auto& zones = FWindow.Doc().ZoneList.Zones();
    GridZones->setRowCount(int(zones.size()));
    for (int r = 0; r < int(zones.size()); ++r)
        SetRow(GridZones, r, {zones[r]->District.Text, zones[r]->Caption(), zones[r]->NameZone.Text});
    UpdateButtons();
}

void TFormZones::UpdateButtons() {
    const bool rows = !FWindow.Doc().ZoneList.Zones().empty();
    ButtonGoNewParcel->setEnabled(rows);
    ButtonDeleteNewParcel->setEnabled(rows);
}

// ---- "Зона" ----

TFormZone::TFormZone(TFormMainZones& Window, TZonePage& Zone, QWidget* Parent)
    : TFormAbstract(Parent), FWindow(Window), FZone(Zone) {
    // Three tabs: description, basis documents, geometry. Their order is part of the logic, since
    // the handler of the tab change knows the geometry tab by its index 2, and ComboBoxKindChange
    // uses the zone kind as an index into the inner tabs.
    setObjectName(QStringLiteral("FormZone"));
    auto* layout = new QVBoxLayout(this);
    PageControlMain = new QTabWidget(this);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    layout->addWidget(PageControlMain);

    auto* description = new QWidget;
    auto* dl = new QVBoxLayout(description);
    auto* form = new QFormLayout;
    EditDistrict = BindEdit(description, FZone.District);
    form->addRow(QStringLiteral("Кадастровый район"), EditDistrict);
    EditAccountNumber = BindEdit(description, FZone.AccountNumber);
    form->addRow(QStringLiteral("Учетный номер"), EditAccountNumber);
    ComboBoxKind = NewList(description, "ComboBoxKind");
    ComboBoxKind->addItems(TZonePage::KindNames());
    form->addRow(QStringLiteral("Тип зоны"), ComboBoxKind);
    ComboBoxCode = NewList(description, "ComboBoxCode");
    form->addRow(QStringLiteral("Вид зоны"), ComboBoxCode);
    EditNameZone = BindEdit(description, FZone.NameZone);
    form->addRow(QStringLiteral("Наименование зоны"), EditNameZone);
    EditNumberZone = BindEdit(description, FZone.NumberZone);
    form->addRow(QStringLiteral("Номер"), EditNumberZone);
    EditIndex = BindEdit(description, FZone.Index);
    form->addRow(QStringLiteral("Индекс"), EditIndex);
    EditAuthority = BindEdit(description, FZone.Authority);
    form->addRow(QStringLiteral("Орган власти"), EditAuthority);
    dl->addLayout(form);
    PageControlZone = new QTabWidget(description);
    PageControlZone->setObjectName(QStringLiteral("PageControlZone"));
    auto* special = new QWidget;
    auto* sl = new QVBoxLayout(special);
    sl->addWidget(new QLabel(QStringLiteral("Содержание ограничений"), special));
    MemoContentRestrictions = new QPlainTextEdit(special);
    MemoContentRestrictions->setObjectName(QStringLiteral("MemoContentRestrictions"));
    MemoContentRestrictions->setToolTip(QStringLiteral("Содержание ограничений"));
    sl->addWidget(MemoContentRestrictions);
    auto* territorial = new QWidget;
    auto* tl = new QVBoxLayout(territorial);
    GridUtilization = NewEditGrid(territorial, "GridUtilization",
                                  {QStringLiteral("Тип разрешенного использования"),
                                   QStringLiteral("Разрешенное использование (по классификатору)"),
                                   QStringLiteral("Разрешенное использование")},
                                  [this](int Id, int, const QString& Text) { UtilizationTyped(Id, Text); });
    GridUtilization->setColumnWidth(0, std::max(170, GridUtilization->columnWidth(0)));
    GridUtilization->setColumnWidth(1, std::max(300, GridUtilization->columnWidth(1)));
    tl->addWidget(GridUtilization);
    ButtonAdd = NewButton(territorial, "ButtonAdd", "Добавить");
    ButtonEdit = NewButton(territorial, "ButtonEdit", "Изменить");
    ButtonDelete = NewButton(territorial, "ButtonDelete", "Удалить");
    AddButtonRow(tl, {ButtonAdd, ButtonEdit, ButtonDelete});
    auto* limits = new QGroupBox(QStringLiteral("Предельные размеры участков"), territorial);
    auto* ll = new QFormLayout(limits);
    EditMin = BindEdit(limits, FZone.Min);
    ll->addRow(QStringLiteral("Минимум"), EditMin);
    EditMax = BindEdit(limits, FZone.Max);
    ll->addRow(QStringLiteral("Максимум"), EditMax);
    tl->addWidget(limits);
    PageControlZone->addTab(special, QStringLiteral("Зона с особыми условиями использования территорий"));
    PageControlZone->addTab(territorial, QStringLiteral("Территориальная зона"));
    dl->addWidget(PageControlZone, 1);
    PageControlMain->addTab(description, QStringLiteral("Описание зоны"));

    auto* documents = new QWidget;
    auto* docl = new QVBoxLayout(documents);
    GridDoc = NewGrid(documents, "GridDoc",
                      {QStringLiteral("Наименование"), QStringLiteral("Серия"), QStringLiteral("Номер"),
                       QStringLiteral("Дата выдачи")});
    docl->addWidget(GridDoc);
    ButtonDocAdd = NewButton(documents, "ButtonDocAdd", "Добавить");
    ButtonDocEdit = NewButton(documents, "ButtonDocEdit", "Изменить");
    ButtonDocDelete = NewButton(documents, "ButtonDocDelete", "Удалить");
    AddButtonRow(docl, {ButtonDocAdd, ButtonDocEdit, ButtonDocDelete});
    PageControlMain->addTab(documents, QStringLiteral("Документы-основания"));

    FrameGeoInformation = new TFrameGeoInformation;
    FrameGeoInformation->setObjectName(QStringLiteral("FrameGeoInformation"));
    // The frame's row of buttons is wider than the page the window gives at its designed size:
    // it scrolls there rather than narrowing the tree beside the page to a few letters.
    auto* geodata = new QScrollArea;
    geodata->setObjectName(QStringLiteral("ScrollGeoInformation"));
    geodata->setFrameShape(QFrame::NoFrame);
    geodata->setWidgetResizable(true);
    geodata->setWidget(FrameGeoInformation);
    PageControlMain->addTab(geodata, QStringLiteral("Геоинформация"));
    // From here on the frame's model is the one being edited. The zone's own geometry stays as it
    // was until CommitGeometry assigns the frame's model back, so code that needs the current
    // geometry must ask the page while it exists.
    FrameGeoInformation->Model() = FZone.Geodata.Model();

    // The index of the chosen item is stored as the kind, so the order of KindNames must match the
    // kind constants.
    connect(ComboBoxKind, &QComboBox::activated, this, [this](int I) {
        FZone.Kind = I;
        ComboBoxKindChange();
    });
    connect(ComboBoxCode, &QComboBox::activated, this,
            [this](int I) { FZone.CodeZone = ComboBoxCode->itemData(I).toString(); });
    // textChanged fires for code changes too, so this also runs when UpdateControls fills the
    // memo; it then stores the same text again.
    connect(MemoContentRestrictions, &QPlainTextEdit::textChanged, this,
            [this] { FZone.ContentRestrictions.Text = MemoContentRestrictions->toPlainText(); });
    // Refreshes the two places outside this page that repeat its values: the caption of the tree
    // node and the rows of the zone list. It is connected to the district, name and number fields,
    // so both follow the typing at once.
    const auto feedList = [this] {
        if (FTreeNode)
            FTreeNode->setText(0, FZone.Caption());
        if (TFormZones* list = FWindow.ZonesForm())
            list->UpdateControls();
    };
    for (QLineEdit* e : {EditDistrict, EditNameZone, EditNumberZone})
        connect(e, &QLineEdit::textEdited, this, feedList);
    // Systems can be added or renamed on the document page while this page is hidden, so the lists
    // are filled again each time the geometry tab, index 2, is opened.
    connect(PageControlMain, &QTabWidget::currentChanged, this, [this](int I) {
        if (I == 2) {
            FWindow.ListCoordSystems(FrameGeoInformation->ComboBoxCS);
            FrameGeoInformation->SetCoordSystems(FWindow.Doc().Document.ListCoordSystems());
        }
    });
    connect(ButtonAdd, &QPushButton::clicked, this, &TFormZone::ButtonAddClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TFormZone::ButtonEditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TFormZone::ButtonDeleteClick);
    // The column must be tested here: the items behind the two look-ups can also report a change,
    // and UtilizationTyped would store their caption as the free text of the use.
    OnCellCommitted(GridUtilization, this, [this](int Id, int Column, const QString& Text) {
        if (Column == 2)
            UtilizationTyped(Id, Text);
    });
    connect(ButtonDocAdd, &QPushButton::clicked, this, &TFormZone::ButtonDocAddClick);
    connect(ButtonDocEdit, &QPushButton::clicked, this, &TFormZone::ButtonDocEditClick);
    connect(ButtonDocDelete, &QPushButton::clicked, this, &TFormZone::ButtonDocDeleteClick);
    FrameParts::ActOnDoubleClick(GridDoc, ButtonDocEdit, [this] { ButtonDocEditClick(); });
    UpdateControls();
}

void TFormZone::UpdateControls() {
    for (auto [edit, field] : {std::pair{EditDistrict, &FZone.District}, {EditAccountNumber, &FZone.AccountNumber},
                               {EditNameZone, &FZone.NameZone}, {EditNumberZone, &FZone.NumberZone},
                               {EditIndex, &FZone.Index}, {EditAuthority, &FZone.Authority}, {EditMin, &FZone.Min},
                               {EditMax, &FZone.Max}})
        ShowField(edit, *field);
    // Setting the index by code does not emit activated, so ComboBoxKindChange is called
    // separately below to bring the inner tabs into line with the kind.
    ComboBoxKind->setCurrentIndex(FZone.Kind);
    ShowClassifier(ComboBoxCode, FZone.ZoneCodeList, FZone.CodeZone);
    // Setting equal text would still reset the cursor and the undo history of the memo, so it is
    // replaced when it really differs.
    if (MemoContentRestrictions->toPlainText() != FZone.ContentRestrictions.Text)
        MemoContentRestrictions->setPlainText(FZone.ContentRestrictions.Text);
    ComboBoxKindChange();
    ShowUtilizations();
    ShowDocuments();
    // The list of systems is handed over before the tree is drawn, so that the frame already has
    // the current systems when it shows the geometry.
    FrameGeoInformation->SetCoordSystems(FWindow.Doc().Document.ListCoordSystems());
    FrameGeoInformation->ShowTree();
}

void TFormZone::ComboBoxKindChange() {
    const int kind = FZone.Kind;
    PageControlZone->setVisible(kind == TZonePage::kSpecial || kind == TZonePage::kTerritorial);
    // The kind doubles as the tab index, so the two constants have to be 0 and 1 in the order the
    // tabs were added: for kind 1, tab 1 is shown and tab 1 - 1 = 0 is hidden. The wanted tab is
    // shown before the other is hidden, so one stays visible throughout. For other kinds the whole
    // control is hidden.
    if (kind == TZonePage::kSpecial || kind == TZonePage::kTerritorial) {
        PageControlZone->setTabVisible(kind, true);
        PageControlZone->setTabVisible(1 - kind, false);
        PageControlZone->setCurrentIndex(kind);
    }
}

void TFormZone::ShowUtilizations() {
    // Keeps the items placed below from reporting themselves as edits, which would write to the
    // rows being shown.
    const QSignalBlocker block(GridUtilization);
    const auto& rows = FZone.Utilizations();
    GridUtilization->setRowCount(int(rows.size()));
    // The classifier use is optional: its list starts with an empty item.
    TClassifierList kinds{TClassifierInfo{QString(), QString()}};
    // The empty item in front gives an unset use something to show and lets the user take back a
    // choice made earlier.
    kinds << FZone.UtilizationList;
    for (int r = 0; r < rows.size(); ++r) {
        const int id = rows[r].Id;
        QComboBox* type = CellCombo(GridUtilization, r, 0, "ComboBoxTypeName", TZonePage::UseTypes(), rows[r].Type, id, 0);
        QComboBox* kind = CellCombo(GridUtilization, r, 1, "ComboBoxKindName", kinds, rows[r].Kind, id, 450);
        // One handler serves both look-ups of a row and tells them apart by comparing the box with
        // the captured type box. As the record is found by id at the time of choice, changing one
        // field keeps the latest values of the others.
        for (QComboBox* combo : {type, kind})
            connect(combo, &QComboBox::activated, this, [this, combo, type, id](int Index) {
                if (std::optional<TZoneUtilizationRow> row = RowWithId(FZone.Utilizations(), id)) {
                    (combo == type ? row->Type : row->Kind) = combo->itemData(Index).toString();
                    FZone.UpdateUtilization(*row);
                }
                combo->setToolTip(combo->currentText());
            });
        GridUtilization->setItem(r, 2, RowCell(rows[r].ByDoc, id));
    }
    // Column 2 is the one with free text, so the first highlighted cell can be typed into
    // directly.
    KeepCurrentRow(GridUtilization, 2);
    const bool any = !rows.isEmpty();
    ButtonEdit->setEnabled(any);
    ButtonDelete->setEnabled(any);
}

void TFormZone::UtilizationTyped(int Id, const QString& Text) {
    // Stores just the free text; type and kind are kept from the copy of the row as the zone holds
    // it now.
    if (std::optional<TZoneUtilizationRow> row = RowWithId(FZone.Utilizations(), Id)) {
        row->ByDoc = Text;
        FZone.UpdateUtilization(*row);
    }
}

void TFormZone::ButtonAddClick() {
    FZone.AddUtilization({});
    ShowUtilizations();
    // Column 0 holds the look-up of the use type, so it takes the focus and no text cell is
    // opened.
    StartLastRow(GridUtilization, 0);
}

void TFormZone::ButtonEditClick() {
    EditCurrent(GridUtilization, 2);
}

void TFormZone::ButtonDeleteClick() {
    if (const int id = RowIdToDelete(this, GridUtilization)) {
        FZone.DeleteUtilization(id);
        ShowUtilizations();
    }
}

void TFormZone::ShowDocuments() {
    const TRecordTable& t = FZone.Documents;
    // The grid mirrors the table of documents row for row, which lets the edit and delete handlers
    // pass the grid's row number to the table. A document without a date gets an empty cell,
    // because an invalid date turns into an empty string.
    GridDoc->setRowCount(t.Count());
    for (int r = 0; r < t.Count(); ++r)
        SetRow(GridDoc, r,
               {t.Value(r, QStringLiteral("NAME")).toString(), t.Value(r, QStringLiteral("SERIES")).toString(),
                t.Value(r, QStringLiteral("NUMBER")).toString(),
                t.Value(r, QStringLiteral("DATE")).toDate().toString(QStringLiteral("dd.MM.yyyy"))});
    if (t.Current() >= 0)
        GridDoc->setCurrentCell(t.Current(), 0);
    ButtonDocEdit->setEnabled(t.Count() > 0);
    ButtonDocDelete->setEnabled(t.Count() > 0);
}

void TFormZone::CommitGeometry() {
    // Replaces the zone's geometry as a whole, so any change made directly to the zone while this
    // page exists is overwritten here. It must run before the document is written.
    FZone.Geodata = FrameGeoInformation->Model();
}

void TFormZone::CoordSystemsChanged(bool Added) {
    const TClassifierList systems = FWindow.Doc().Document.ListCoordSystems();
    // Works on the frame's model and not on the zone, since the zone's geometry would be
    // overwritten at the next commit. The choice is made before the list is handed over, so the
    // frame is given the systems with the identifier already set.
    if (Added)
        TakeTheOnlySystem(FrameGeoInformation->Model(), systems);
    FrameGeoInformation->SetCoordSystems(systems);
}

void TFormZone::RunDocumentDialog(int Mode) {
    TFormAddDocumentZones& d = FWindow.FormAddDocumentZones();
    // The dialog is shared by the zones and outlives a change of document, so the place for picked
    // images and the source folder are set anew before each opening and always belong to the
    // current document.
    d.Record.PickedImages = &FWindow.Doc().PickedImages;
    d.Record.DocumentFolder = FWindow.Doc().SourceFolder();
    d.OpenForRecord(Mode, FZone.Documents, FWindow.TemplateMode());
    d.Execute();
    ShowDocuments();
}

void TFormZone::ButtonDocAddClick() {
    RunDocumentDialog(rmAdd);
}

void TFormZone::ButtonDocEditClick() {
    // The table's current row tells the dialog which record to edit, so it is taken from the grid
    // first; without a selected row the dialog is not opened.
    FZone.Documents.SetCurrent(GridDoc->currentRow());
    if (FZone.Documents.Current() >= 0)
        RunDocumentDialog(rmEdit);
}

void TFormZone::ButtonDocDeleteClick() {
    const int row = GridDoc->currentRow();
    if (row < 0 || !ConfirmDelete(this))
        return;
    // The grid row is the table row, as ShowDocuments keeps both in the same order, and the grid
    // is drawn again after the deletion to keep it so.
    FZone.Documents.Delete(row);
    ShowDocuments();
}

// ---- the window ----

TFormMainZones::TFormMainZones(const TSelectionWindowSet* Selection, QWidget* Parent)
    : TDocumentWindow(Parent, QStringLiteral("Сохранить территориальные зоны в XML")), FSelection(Selection) {
    setObjectName(QStringLiteral("FormMainZones"));
    setWindowTitle(QStringLiteral("Территориальные зоны"));
    ActionNew = AddFileAction("ActionNew", "Создать", QStyle::SP_FileIcon, "Ctrl+N");
    ActionToolBarMain->addAction(ActionNew);
    AddFileActions();
    connect(ActionNew, &QAction::triggered, this, &TFormMainZones::ActionNewExecute);
    // SectionPage is tried first: it returns the page stored on a node, or builds one of the two
    // fixed pages. For a zone whose page does not exist yet it gives null, and ZonePage then
    // builds it. A null item comes when the tree loses its current node, and the page shown stays.
    connect(TreeViewStruct, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
        if (!Item)
            return;
        if (TFormAbstract* page = SectionPage(Item))
            ShowPage(page);
        else if (TFormZone* zone = ZonePage(Item))
            ShowPage(zone);
    });

    LoadPlacement(QStringLiteral("FormZone"), QStringLiteral("FormZoneOpen"));
    // The keeper must exist before the first document is put in, because SwapDocument resets it.
    FKeeper = new TEditsKeeper(this, QStringLiteral("edits-zones-"), [this] {
        // The zones as a save takes them, every value kept as a template keeps it.
        CommitShownGeometry();
        TSaveContext context;
        // The copy is always written in template mode, whatever mode the document is in; the
        // document's real mode is recorded beside the bytes under its own name, so it is not lost.
        context.TemplateMode = true;
        TEditsKeeper::TSnapshot s;
        s.Bytes = FDoc->ToXml(context);
        s.About[QStringLiteral("FileName")] = FDoc->FileName;
        s.About[QStringLiteral("SourceFileName")] = FDoc->SourceFileName;
        s.About[QStringLiteral("TemplateMode")] = FDoc->TemplateMode;
        s.About[QStringLiteral("SchemaVersion")] = 2;
        s.About[QStringLiteral("Stamp")] = FDoc->Stamp.ToJson();
        return s;
    });
    // Ends the construction with an empty document, so FDoc is set before other methods of the
    // window use it.
    ActionNewExecute();
}

TFormMainZones::~TFormMainZones() {
    // The pages refer to the document and its zones, while the document is a member destroyed
    // after this body. Deleting the pages here keeps them from outliving what they refer to.
    ClearTree();
}

// The dialog is built at first use and kept. Its parent is the window, which deletes it; between
// uses its contents are replaced by OpenForRecord. The other three dialogs follow the same
// pattern.
TFormAddPersonZones& TFormMainZones::FormAddPersonZones() {
    if (!FPersonDialog)
        FPersonDialog = new TFormAddPersonZones(this);
    return *FPersonDialog;
}

TFormAddGovernanceZones& TFormMainZones::FormAddGovernanceZones() {
    if (!FGovernanceDialog)
        FGovernanceDialog = new TFormAddGovernanceZones(this);
    return *FGovernanceDialog;
}

TFormAddOrganization& TFormMainZones::FormAddOrganizationZones() {
    if (!FOrganizationDialog)
        FOrganizationDialog = new TFormAddOrganization(this, ZoneOrganizationFields());
    return *FOrganizationDialog;
}

TFormAddDocumentZones& TFormMainZones::FormAddDocumentZones() {
    if (!FDocumentDialog)
        FDocumentDialog = new TFormAddDocumentZones(this);
    return *FDocumentDialog;
}

void TFormMainZones::ClearTree() {
    // Clearing the tree moves the current item as nodes disappear, and the handler would build or
    // show pages for a document that is about to go. The signals are off for the clearing alone.
    TreeViewStruct->blockSignals(true);
    TreeViewStruct->clear();
    TreeViewStruct->blockSignals(false);
    // clear() has deleted the nodes, so these pointers are reset at once; other methods test them
    // for null before they walk the zones.
    FRootNode = FDocumentNode = FZonesNode = nullptr;
    // Each page leaves the stack before it is deleted, and removeWidget does not delete it, so
    // both steps are needed. The model objects behind the pages are not touched.
    for (TFormAbstract* p : FPages) {
        PanelFrame->removeWidget(p);
        delete p;
    }
    FPages.clear();
}

void TFormMainZones::BuildTree() {
    const auto node = [this](QTreeWidgetItem* Parent, const QString& Caption, int Image) {
        auto* n = Parent ? new QTreeWidgetItem(Parent, {Caption}) : new QTreeWidgetItem(TreeViewStruct, {Caption});
        n->setIcon(0, TreeIcon(Image));
        return n;
    };
    FRootNode = node(nullptr, QStringLiteral("Территориальные зоны"), 0);
    // The root has no content of its own, but an empty page is stored on it so that SectionPage
    // finds one and selecting the root shows a blank panel instead of the previous page.
    auto* root = new TFormAbstract(PanelFrame);
    FRootNode->setData(0, Qt::UserRole, QVariant::fromValue(root));
    FPages.push_back(root);
    PanelFrame->addWidget(root);
    FDocumentNode = node(FRootNode, QStringLiteral("Электронный документ"), 2);
    FZonesNode = node(FRootNode, QStringLiteral("Зоны"), 3);
    // A window not yet shown builds these pages when first asked for or shown.
    if (ShownOnce()) {
        SectionPage(FDocumentNode);
        SectionPage(FZonesNode);
    }
    // Zone nodes are added in document order, which the zone list page relies on when it turns a
    // grid row into a node.
    for (const auto& z : FDoc->ZoneList.Zones())
        AddZoneNode(z.get());
    ExpandEveryNode(TreeViewStruct);
    // Done after the nodes and the root page exist, because the change of the current item shows a
    // page straight away.
    TreeViewStruct->setCurrentItem(FRootNode);
}

QTreeWidgetItem* TFormMainZones::AddZoneNode(TZonePage* Zone) {
    // The page itself is built when the node is first shown: a file of many zones opens quickly.
    auto* n = new QTreeWidgetItem(FZonesNode, {Zone->Caption()});
    n->setIcon(0, TreeIcon(ZoneImage));
    // The zone travels as a void pointer made from TZonePage, so every reader must cast it back to
    // exactly TZonePage and not to a base class.
    n->setData(0, ZoneModelRole, QVariant::fromValue(static_cast<void*>(Zone)));
    return n;
}

TFormZone* TFormMainZones::ZonePage(QTreeWidgetItem* Node) {
    // A node without a parent would equal a null FZonesNode in the first comparison, so the second
    // test is needed to turn such a node away.
    if (!Node || Node->parent() != FZonesNode || !FZonesNode)
        return nullptr;
    if (auto* page = dynamic_cast<TFormZone*>(Node->data(0, Qt::UserRole).value<TFormAbstract*>()))
        return page;
    auto* zone = static_cast<TZonePage*>(Node->data(0, ZoneModelRole).value<void*>());
    if (!zone)
        return nullptr;
    auto* page = new TFormZone(*this, *zone, PanelFrame);
    // Stored under the base type, which is the type the readers of this role ask for; they then
    // use dynamic_cast to learn whether it is a zone page. From now on the node answers with this
    // page and no second one is built.
    Node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<TFormAbstract*>(page)));
    page->FTreeNode = Node;
    FPages.push_back(page);
    PanelFrame->addWidget(page);
    return page;
}

// Unlike a zone read with a document, an added one gets its page at once, and that page is
// returned. The zone list is redrawn before the node is selected. The zone must already be in the
// document's list and last in it, as the node is appended at the end.
TFormZone* TFormMainZones::AddZone(TZonePage* Zone, bool Select) {
    QTreeWidgetItem* n = AddZoneNode(Zone);
    TFormZone* page = ZonePage(n);
    if (TFormZones* list = ZonesForm())
        list->UpdateControls();
    if (Select)
        TreeViewStruct->setCurrentItem(n);
    return page;
}

void TFormMainZones::DeleteZone(int Row) {
    QTreeWidgetItem* node = FZonesNode ? FZonesNode->child(Row) : nullptr;
    if (!node)
        return;
    // Both pointers are taken from the node while it still exists, as they are needed after it is
    // deleted.
    auto* zone = static_cast<TZonePage*>(node->data(0, ZoneModelRole).value<void*>());
    auto* page = dynamic_cast<TFormZone*>(node->data(0, Qt::UserRole).value<TFormAbstract*>());
    // Moves the selection to the zone list while the page is still whole, so the panel never shows
    // a page that is being deleted.
    if (page && PanelFrame->currentWidget() == page)
        TreeViewStruct->setCurrentItem(FZonesNode);
    // Deleting an item also removes it from its tree. The order then runs from the dependent to
    // the source: node, page, zone, because the page holds a reference to the zone. The list is
    // redrawn last, from the shortened document.
    delete node;
    if (page) {
        std::erase(FPages, page);
        PanelFrame->removeWidget(page);
        delete page;
    }
    FDoc->ZoneList.DeleteZone(zone);
    if (TFormZones* list = ZonesForm())
        list->UpdateControls();
}

QList<TFormZone*> TFormMainZones::ZoneForms() {
    // Builds a page for every zone that has none yet, so calling this on a document of many zones
    // gives up the saving of building them on demand.
    QList<TFormZone*> out;
    for (int i = 0; FZonesNode && i < FZonesNode->childCount(); ++i)
        if (TFormZone* z = ZonePage(FZonesNode->child(i)))
            out << z;
    return out;
}

TFormAbstract* TFormMainZones::SectionPage(QTreeWidgetItem* Node) {
    if (!Node)
        return nullptr;
    // A page already stored is returned for any node, the root and shown zones included. Building
    // happens for the two fixed nodes alone; any other node without a page gives null, which the
    // caller takes as a sign to try ZonePage.
    if (auto* page = Node->data(0, Qt::UserRole).value<TFormAbstract*>())
        return page;
    TFormAbstract* page = nullptr;
    if (Node == FDocumentNode) {
        auto* document = new TFormDocumentZones(*FDoc, PanelFrame);
        // The document page knows nothing of the zones, so the window lends it two functions: one
        // passes on a change of the systems, the other names the zones that use one.
        document->CoordSystemsChanged = [this](bool Added) { CoordSystemsChanged(Added); };
        document->CoordSystemUsers = [this](const QString& CsId) { return CoordSystemUsers(CsId); };
        page = document;
    } else if (Node == FZonesNode)
        page = new TFormZones(*this, PanelFrame);
    else
        return nullptr;
    page->FTreeNode = Node;
    Node->setData(0, Qt::UserRole, QVariant::fromValue(page));
    FPages.push_back(page);
    PanelFrame->addWidget(page);
    return page;
}

TFormDocumentZones* TFormMainZones::DocumentForm() {
    return dynamic_cast<TFormDocumentZones*>(SectionPage(FDocumentNode));
}

// Asking for the page builds it if needed. The result is null just when there is no zones node,
// for instance while the tree is cleared, so callers test it.
TFormZones* TFormMainZones::ZonesForm() {
    return dynamic_cast<TFormZones*>(SectionPage(FZonesNode));
}

void TFormMainZones::SwapDocument(std::unique_ptr<TZonesDocument> Doc) {
    // The old pages go first, while the old document still exists, because they hold references
    // into it. The new tree is then built from the new document, and the caption and the keeper
    // follow.
    ClearTree();
    FDoc = std::move(Doc);
    BuildTree();
    UpdateCaption();
    FKeeper->Reset(true);
}

void TFormMainZones::RestoreDocument(std::unique_ptr<TZonesDocument> Doc) {
    // SwapDocument leaves the keeper in the state of a document without unsaved changes; the
    // second reset corrects that for restored edits.
    SwapDocument(std::move(Doc));
    // Not saved: kept in a copy again at once.
    FKeeper->Reset(false);
    show();
    raise();
}

// Called before each writing of the document, by a save and by the keeper alike, so that both
// contain the geometry as the user sees it.
void TFormMainZones::CommitShownGeometry() {
    // Only a page that was shown can hold geometry not yet in its zone.
    for (TFormAbstract* p : FPages)
        if (auto* z = dynamic_cast<TFormZone*>(p))
            z->CommitGeometry();
}

void TFormMainZones::ActionNewExecute() {
    SwapDocument(std::make_unique<TZonesDocument>());
}

void TFormMainZones::OpenDocument(const QString& File) {
    // Read into a new document first: a file that fails leaves the window as it was. The file's
    // stamp before it is read: changed meanwhile, the save asks.
    const TFileStamp stamp = TFileStamp::Of(File);
    std::unique_ptr<TZonesDocument> doc = TZonesDocument::Open(File, SizeLimit);
    doc->Stamp = stamp;
    // The stamp is put on the document before the swap, and the swap is reached only after the
    // file has been read completely.
    SwapDocument(std::move(doc));
}

QString TFormMainZones::DefaultFileName() const {
    return FDoc->DefaultFileName(QDate::currentDate());
}

void TFormMainZones::RunSave() {
    CommitShownGeometry();
    try {
        // Reset(true) directly after it is skipped when the save throws, so a failed save does not
        // mark the edits as saved.
        FDoc->SavePlan();
        FKeeper->Reset(true);
    } catch (const EControlException& e) {
        // Point the failure at the control of the page that raised it, built now for a zone
        // never shown.
        for (int i = 0; FZonesNode && i < FZonesNode->childCount(); ++i) {
            auto* zone = static_cast<TZonePage*>(FZonesNode->child(i)->data(0, ZoneModelRole).value<void*>());
            // Source is the address of a page model, and the conversion to TPageModel is made
            // before the comparison because the base part of an object need not start at the
            // object's own address. The match builds the page, so that the next loop has a control
            // to find.
            if (static_cast<const void*>(static_cast<const TPageModel*>(zone)) == e.Source)
                ZonePage(FZonesNode->child(i));
        }
        // Pages without a model are passed over, or a failure without a source would match them.
        // The control is found by its object name, so renaming a widget breaks the link to the
        // errors that name it.
        for (TFormAbstract* p : FPages)
            if (p->Model() && p->Model() == e.Source)
                if (auto* control = p->findChild<QWidget*>(e.ControlName)) {
                    // A long refused text is read from its start.
                    if (auto* line = qobject_cast<QLineEdit*>(control))
                        line->setCursorPosition(0);
                    throw e.At(control);
                }
        // No page or control fits, so the original failure goes on unchanged to the caller.
        throw;
    }
    // Reached after a successful save alone. The pages are drawn again so that they show the
    // values as the document holds them once it is written.
    for (TFormAbstract* p : FPages)
        p->UpdateControls();
}

void TFormMainZones::UpdateCaption() {
    setWindowTitle(FDoc->Caption());
}

void TFormMainZones::ListCoordSystems(QComboBox* Combo) const {
    FillCoordSystemCombo(Combo, FDoc->Document.ListCoordSystems());
}

void TFormMainZones::CoordSystemsChanged(bool Added) {
    // A zone whose page is built holds its geometry in the page until the save.
    const TClassifierList systems = FDoc->Document.ListCoordSystems();
    // A zone with a page is handled through that page. One without a page needs attention just
    // when a system was added, as its lists are filled from the document when its page is built.
    for (int i = 0; FZonesNode && i < FZonesNode->childCount(); ++i) {
        QTreeWidgetItem* node = FZonesNode->child(i);
        if (auto* page = dynamic_cast<TFormZone*>(node->data(0, Qt::UserRole).value<TFormAbstract*>()))
            page->CoordSystemsChanged(Added);
        else if (auto* zone = static_cast<TZonePage*>(node->data(0, ZoneModelRole).value<void*>()); zone && Added)
            TakeTheOnlySystem(zone->Geodata, systems);
    }
}

QStringList TFormMainZones::CoordSystemUsers(const QString& CsId) const {
    QStringList users;
    // An empty identifier is refused from the start: zones without a system also have an empty one
    // and would all be reported as users of it.
    for (int i = 0; FZonesNode && !CsId.isEmpty() && i < FZonesNode->childCount(); ++i) {
        QTreeWidgetItem* node = FZonesNode->child(i);
        auto* zone = static_cast<TZonePage*>(node->data(0, ZoneModelRole).value<void*>());
        // A zone whose page is built holds its geometry in the page until the save.
        auto* page = dynamic_cast<TFormZone*>(node->data(0, Qt::UserRole).value<TFormAbstract*>());
        // The page's model comes first because it may hold a choice not yet committed. Reading the
        // zone instead could miss a system just chosen and let it be deleted.
        const QString used = page ? page->FrameGeoInformation->Model().CsId() : zone ? zone->Geodata.CsId() : QString();
        if (used == CsId)
            users << QStringLiteral("зона \"%1\"").arg(zone ? zone->Caption() : page->Zone().Caption());
    }
    return users;
}

void TFormMainZones::FirstShow() {
    // A tree built before the window was first shown left these two pages out, so they are built
    // now; for pages that exist already the calls return them and do nothing more.
    SectionPage(FDocumentNode);
    SectionPage(FZonesNode);
    // The tree as wide as its captions (within a third of the window), whatever width a session
    // before left it.
    TreeViewStruct->resizeColumnToContents(0);
    const QList<int> sizes = Splitter1->sizes();
    // In a window 900 wide with captions and frame needing 342, the result is min(342, 300) = 300.
    // Sizes of 200 and 700 then become 300 and 200 + 700 - 300 = 600. A tree already wide enough
    // is left as the user set it.
    const int needed = std::min(TreeViewStruct->columnWidth(0) + 2 * TreeViewStruct->frameWidth(), width() / 3);
    if (sizes.size() == 2 && sizes[0] < needed)
        Splitter1->setSizes({needed, std::max(1, sizes[0] + sizes[1] - needed)});
    // Without the purposes a zones file saves only as a template, which the user cannot guess.
    const QString action = QStringLiteral("GKN\\dAction.xsd");
    QString message = MissingClassifiersMessage({action, QStringLiteral("GKN\\dCurrentChanges.xsd"),
                                                 QStringLiteral("GKN\\dZone.xsd"), QStringLiteral("GKN\\dUtilizations.xsd"),
                                                 QStringLiteral("GKN\\dAllDocuments.xsd"),
                                                 QStringLiteral("GKN\\dGovernance_Code.xsd")});
    if (message.isEmpty())
        return;
    // The same check is run for the purposes list alone, since the joint message does not tell
    // which lists are absent; the added sentence appears when that one is among them.
    if (!MissingClassifiersMessage({action}).isEmpty())
        message += QStringLiteral("\nБез списка \"Цель обращения\" файл зон сохраняется только как шаблон.");
    UiServices().MessageBox(this, message, MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
}

void TFormMainZones::FormShow() {
    // Showing and hiding are reported as a pair to the set of selection windows under the Zones
    // kind, so FormHide must name the same kind.
    SelectionWindowShown(FSelection, TSelectionWindow::Zones);
}

void TFormMainZones::FormHide() {
    SelectionWindowHidden(FSelection, TSelectionWindow::Zones);
}
