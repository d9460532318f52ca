/*
 * Runs the coordinate transformation as a batch wizard. To the pages of TBatchWizard it adds the
 * selected map objects as a fourth source and a page with the parameters and a grid of four
 * control points. Values go from the grid through EstimateTransformParams into the edits, from the
 * edits through ReadParams into FRun.Params when the page is checked, and RunWorker then hands the
 * chosen source to FRun. RunWorker does not read the edits itself, so the page has to be checked
 * before a run. The grid can also be filled row by row from outside through EditRow, SetField and
 * PostRow.
 */
#include "TransformDlg.h"

#include "BoundsCorrection.h"
#include "core/GlobalsFormat.h"
#include "core/NumberFormat.h"
#include "core/ValueKinds.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/WorkWindow.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString KeyFilter = QStringLiteral("Файлы ключа (*.key);;Все файлы (*.*)");
const QString RowRule = QStringLiteral("Обязательно должны быть заполнены старые и новые координаты точки");

TBatchConfig TransformConfig() {
    TBatchConfig c;
    c.Tag = 340;
    c.FormName = QStringLiteral("TransformDlg");
    c.ClientHeight = 443;
    c.OpenList = TOpenListKind::UserTables;
    TBatchTexts& t = c.Texts;
    t.Caption = QStringLiteral("Трансформировать координаты");
    t.FirstTitle = QStringLiteral("Выбор таблиц (объектов) для трансформации координат");
    t.RunTitle = QStringLiteral("Трансформация таблиц (объектов)");
    t.WaitText = QStringLiteral("Ждите, идет процесс трансформации...");
    t.EndText = QStringLiteral("Процесс трансформации координат таблиц завершен.");
    t.FolderDialogText = QStringLiteral("Выберите каталог с таблицами MapInfo");
    t.OpenDialogFilter = QStringLiteral("Таблицы MapInfo (*.tab)|*.tab|Все файлы (*.*)|*.*");
    return c;
}

// A number as the user reads and types it: every digit it holds, the user's decimal separator.
QString GeneralText(double V) {
    return RoundTripLocaleText(V);
}

// The grid's cells are typed as text; an empty or non-numeric cell is refused and keeps its value.
class TCoordinateDelegate final : public QStyledItemDelegate {
public:
    // The delegate does not write to the model. It passes a checked number to Store, which ends in
    // SetCell, so the number and the text of a cell change together.
    TCoordinateDelegate(QWidget* Owner, std::function<void(int, int, double)> Store)
        : QStyledItemDelegate(Owner), FOwner(Owner), FStore(std::move(Store)) {}

    // The editor has no validator and accepts any text; the check and its message come in
    // setModelData.
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* e = new QLineEdit(Parent);
        e->setFrame(false);
        return e;
    }
    void setEditorData(QWidget* Editor, const QModelIndex& Index) const override {
        // The displayed text carries every digit of the value, so editing does not start from a
        // rounded number.
        static_cast<QLineEdit*>(Editor)->setText(Index.data(Qt::DisplayRole).toString());
    }
    void setModelData(QWidget* Editor, QAbstractItemModel*, const QModelIndex& Index) const override {
        const QString text = static_cast<QLineEdit*>(Editor)->text().trimmed();
        if (text.isEmpty()) {
            UiServices().MessageBox(FOwner, RowRule, FOwner->windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
            return;
        }
        try {
            // A cell is a coordinate of a layer, named by its column.
            const QString Column = Index.model()->headerData(Index.column(), Qt::Horizontal).toString();
            // A refused text throws before FStore is reached, and that is what leaves the old
            // value in the cell.
            FStore(Index.row(), Index.column(), ReadNumberValue(PlaneCoordinateSpec(), text, Column));
        } catch (const ETerravox& e) {
            UiServices().MessageBox(FOwner, e.Message(), FOwner->windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        }
    }

private:
    QWidget* FOwner;
    std::function<void(int, int, double)> FStore;
};

// Name is more than a label: ReadParams uses it to find the rule of the field in TransformFields,
// so the two have to agree.
QLineEdit* ParamEdit(QWidget* Parent, const char* Name, const QString& Text) {
    auto* e = new QLineEdit(Text, Parent);
    e->setObjectName(QLatin1String(Name));
    return e;
}

QToolButton* ToolButton(QWidget* Parent, const char* Name, const QString& Text, const QString& Hint) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(QLatin1String(Name));
    b->setText(Text);
    b->setToolTip(Hint);
    // The grid keeps the focus while these are pressed, as a map pick needs it.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

const TFieldTable& TransformFields() {
    // Built on the first call and shared from then on. The first text of an entry is the key
    // looked up by an edit's object name, and the last is the refusal text for that field. The
    // angle has no entry because it is read through its own control.
    static const TFieldTable Table = [] {
        TFieldTable T{QStringLiteral("TransformDlg"), {}};
        // The scale is any positive factor of a sane size (0 is refused with the rest); the shift
        // is a distance either way; the centre a coordinate of a layer.
        T.Fields << TFieldDecl{QStringLiteral("edScale"), QStringLiteral("M"), QStringLiteral("M:"),
                               DecimalSpec(0, 1e15), TransformBadScaleText}
                 << TFieldDecl{QStringLiteral("edDX"), QStringLiteral("DX"), QStringLiteral("Dx"), DistanceSpec(true),
                               QStringLiteral("Неверно указан dX!")}
                 << TFieldDecl{QStringLiteral("edDY"), QStringLiteral("DY"), QStringLiteral("Dy"), DistanceSpec(true),
                               QStringLiteral("Неверно указан dY!")}
                 << TFieldDecl{QStringLiteral("edOx"), QStringLiteral("Ox"), QStringLiteral("Ox"), PlaneCoordinateSpec(),
                               QStringLiteral("Неверно указан Ox!")}
                 << TFieldDecl{QStringLiteral("edOy"), QStringLiteral("Oy"), QStringLiteral("Oy"), PlaneCoordinateSpec(),
                               QStringLiteral("Неверно указан Oy!")};
        return T;
    }();
    return Table;
}

TTransformDlg::TTransformDlg(QWidget* Parent) : TBatchWizard(TransformConfig(), Parent) {
    Label3->setObjectName(QStringLiteral("Label10"));
    RadioButton4 = new QRadioButton(QStringLiteral("Выбранные объекты"), PageFirst);
    RadioButton4->setObjectName(QStringLiteral("RadioButton4"));
    OwnBox()->addWidget(RadioButton4);
    // The fourth source shares its handler with the fallback in UpdateSelectionSource, which calls
    // the same method directly.
    connect(RadioButton4, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });

    // Step 2: the parameters, the control points, the kind of result.
    PageParams = new QWidget(Notebook1);
    PageParams->setObjectName(QStringLiteral("Params"));
    auto* pageLayout = new QHBoxLayout(PageParams);
    auto* image3 = new QLabel(PageParams);
    image3->setObjectName(QStringLiteral("Image3"));
    image3->setFixedWidth(96);
    image3->setFrameShape(QFrame::Panel);
    image3->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a6ea5, "
                                         "stop:1 #a9c6e8);"));
    pageLayout->addWidget(image3);
    auto* params = new QVBoxLayout;
    pageLayout->addLayout(params, 1);

    auto* edits = new QGridLayout;
    params->addLayout(edits);
    AngleEdit = new TAngleEdit(PageParams);
    AngleEdit->setObjectName(QStringLiteral("AngleEdit"));
    AngleEdit->SetAngleSize(TAngleSize::as180);
    ApplyAngleEditStyle(AngleEdit);
    AngleEdit->SetAngle(0);
    edScale = ParamEdit(PageParams, "edScale", QStringLiteral("1"));
    edDX = ParamEdit(PageParams, "edDX", QStringLiteral("0"));
    edDY = ParamEdit(PageParams, "edDY", QStringLiteral("0"));
    edOx = ParamEdit(PageParams, "edOx", QStringLiteral("0"));
    edOy = ParamEdit(PageParams, "edOy", QStringLiteral("0"));
    const auto label = [&](const QString& Text, int Row, int Column) {
        edits->addWidget(new QLabel(Text, PageParams), Row, Column, Qt::AlignRight);
    };
    label(QStringLiteral("Угол:"), 0, 0);
    edits->addWidget(AngleEdit, 0, 1);
    label(QStringLiteral("M:"), 0, 2);
    edits->addWidget(edScale, 0, 3);
    label(QStringLiteral("Dx"), 1, 0);
    edits->addWidget(edDX, 1, 1);
    label(QStringLiteral("Dy"), 1, 2);
    edits->addWidget(edDY, 1, 3);
    label(QStringLiteral("Ox"), 2, 0);
    edits->addWidget(edOx, 2, 1);
    label(QStringLiteral("Oy"), 2, 2);
    edits->addWidget(edOy, 2, 3);

    auto* bar = new QHBoxLayout;
    params->addLayout(bar);
    ButtonCalc = new QPushButton(QStringLiteral("Рассчитать параметры"), PageParams);
    ButtonCalc->setObjectName(QStringLiteral("ButtonCalc"));
    ButtonCalc->setAutoDefault(false);
    SpeedButtonPickPoint = ToolButton(PageParams, "SpeedButtonPickPoint", QStringLiteral("Указать точку"),
                                      QStringLiteral("Указать точку на Карте"));
    // The checked state stands for an armed pick tool; PickPointDown and GridMainExit both read
    // it.
    SpeedButtonPickPoint->setCheckable(true);
    SpeedButtonClear = ToolButton(PageParams, "SpeedButtonClear", QStringLiteral("Очистить"),
                                  QStringLiteral("Очистить значения опорных точек..."));
    SpeedButtonOpen = ToolButton(PageParams, "SpeedButtonOpen", QStringLiteral("Загрузить"),
                                 QStringLiteral("Загрузить опорные точки из файла..."));
    SpeedButtonSave = ToolButton(PageParams, "SpeedButtonSave", QStringLiteral("Сохранить"),
                                 QStringLiteral("Сохранить опорные точки в файл..."));
    bar->addWidget(SpeedButtonPickPoint);
    bar->addWidget(SpeedButtonClear);
    bar->addWidget(SpeedButtonOpen);
    bar->addWidget(SpeedButtonSave);
    bar->addStretch(1);
    bar->addWidget(ButtonCalc);

    // The four rows match the four elements of TControlPoints. The column order has to follow the
    // TControlPointField values, with the number column in front of the coordinates.
    cdsMain = new QStandardItemModel(4, 5, this);
    cdsMain->setObjectName(QStringLiteral("cdsMain"));
    cdsMain->setHorizontalHeaderLabels({QStringLiteral("№ точки"), QStringLiteral("Старый X"),
                                        QStringLiteral("Старый Y"), QStringLiteral("Новый X"),
                                        QStringLiteral("Новый Y")});
    for (int r = 0; r < 4; ++r) {
        auto* number = new QStandardItem(QString::number(r + 1));
        number->setEditable(false);
        number->setData(r + 1, Qt::UserRole);
        cdsMain->setItem(r, cpNumber, number);
        for (int f = cpOldX; f <= cpNewY; ++f) {
            // The item has to be in the model before SetCell runs, because SetCell writes through
            // the item without a null check.
            cdsMain->setItem(r, f, new QStandardItem);
            SetCell(r, f, 0);
        }
    }
    GridMain = new QTableView(PageParams);
    GridMain->setObjectName(QStringLiteral("GridMain"));
    GridMain->setModel(cdsMain);
    GridMain->setItemDelegate(
        new TCoordinateDelegate(this, [this](int Row, int Field, double V) { SetCell(Row, Field, V); }));
    GridMain->setSelectionMode(QAbstractItemView::SingleSelection);
    GridMain->verticalHeader()->hide();
    GridMain->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    GridMain->horizontalHeader()->setSectionResizeMode(cpNumber, QHeaderView::ResizeToContents);
    GridMain->setContextMenuPolicy(Qt::CustomContextMenu);
    // A current cell from the start lets CurrentRow and SelectedColumn point at the old X of point
    // 1 before the user has clicked anything.
    GridMain->setCurrentIndex(cdsMain->index(0, cpOldX));
    params->addWidget(GridMain, 1);

    PopupMenuGrid = new QMenu(this);
    PopupMenuGrid->setObjectName(QStringLiteral("PopupMenuGrid"));
    ActionOpenKey = PopupMenuGrid->addAction(QStringLiteral("Загрузить опорные точки из файла..."));
    ActionOpenKey->setObjectName(QStringLiteral("ActionOpenKey"));
    ActionSaveKey = PopupMenuGrid->addAction(QStringLiteral("Сохранить опорные точки в файл..."));
    ActionSaveKey->setObjectName(QStringLiteral("ActionSaveKey"));
    connect(GridMain, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& P) { PopupMenuGrid->popup(GridMain->viewport()->mapToGlobal(P)); });

    CheckBoxTransformCopy = new QCheckBox(QStringLiteral("Трансформировать копию таблицы"), PageParams);
    CheckBoxTransformCopy->setObjectName(QStringLiteral("CheckBoxTransformCopy"));
    CheckBoxTransformCopy->setChecked(true);
    params->addWidget(CheckBoxTransformCopy);

    // The per-table map window of the bounds check lives in this hidden panel.
    PanelMap = new QWidget(PageParams);
    PanelMap->setObjectName(QStringLiteral("PanelMap"));
    PanelMap->hide();

    AddMiddlePage(PageParams, QStringLiteral("Параметры трансформации"));

    connect(ButtonCalc, &QPushButton::clicked, this, [this] { ButtonCalcClick(); });
    connect(SpeedButtonPickPoint, &QToolButton::clicked, this, [this] { SpeedButtonPickPointClick(); });
    connect(SpeedButtonClear, &QToolButton::clicked, this, [this] { SpeedButtonClearClick(); });
    connect(SpeedButtonOpen, &QToolButton::clicked, this, [this] { SpeedButtonOpenClick(); });
    connect(SpeedButtonSave, &QToolButton::clicked, this, [this] { SpeedButtonSaveClick(); });
    connect(ActionOpenKey, &QAction::triggered, this, [this] { SpeedButtonOpenClick(); });
    connect(ActionSaveKey, &QAction::triggered, this, [this] { SpeedButtonSaveClick(); });
    connect(Notebook1, &QStackedWidget::currentChanged, this, [this](int Index) { PageChanged(Index); });
    // The signal of the whole application is used because a cell editor is a widget of its own and
    // takes the focus from the grid. The connection is kept so that the destructor can cut it
    // first.
    FFocusConnection = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget* Old, QWidget* Now) { FocusChanged(Old, Now); });

    // FRun gets functions, not objects, so the bounds dialog is created only if a run asks for it.
    FRun.BoundsDialog = [this]() -> ITransformBounds* { return BoundsDialog(); };
    // winId creates the native window if there is none yet, so the handle too is left until it is
    // asked for.
    FRun.MapParentHandle = [this] { return QString::number(quintptr(PanelMap->winId())); };

    // The pick button becomes available only while the grid has the focus; GridMainEnter enables
    // it.
    SpeedButtonPickPoint->setEnabled(false);
    FinishCreate();
}

// The machine's pointer is cleared only if it still names this window, so another window that has
// registered in the meantime keeps its link.
TTransformDlg::~TTransformDlg() {
    // The focus moves while the widgets go; this window no longer follows it.
    disconnect(FFocusConnection);
    // Nothing may reach the grid once the window is gone.
    if (TStateMachine* M = FMachine)
        if (M->Context().Transform == this)
            M->Context().Transform = nullptr;
    // An exception that leaves a destructor ends the program, so a failure to save the settings is
    // swallowed.
    try {
        SaveSettings();
    } catch (...) {
    }
}

TTransformBoundsDialog* TTransformDlg::BoundsDialog() {
    // Created on first demand and reused after that, with this window as its parent. It starts
    // with the choice made in step 2; later runs renew that choice in RunWorker, because the
    // dialog outlives a single run.
    if (!FBounds) {
        FBounds = new TTransformBoundsDialog(this);
        FBounds->CheckBoxTransformCopy->setChecked(CheckBoxTransformCopy->isChecked());
    }
    return FBounds;
}

void TTransformDlg::Error(const QString& Text) {
    UiServices().MessageBox(this, Text, windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

// ---- Sources

void TTransformDlg::UpdateSelectionSource() {
    bool any = false;
    // Without the GIS, or when the question fails, the selection counts as absent. Failing to find
    // out costs the user only this one source.
    try {
        any = MapInfoApp && HasMapSelection();
    } catch (...) {
        any = false;
    }
    RadioButton4->setEnabled(any);
    if (!any && RadioButton4->isChecked()) {
        RadioButton1->setChecked(true);
        // setChecked does not emit clicked, so the handler is called by hand. Otherwise the first
        // source would be marked without the page being adjusted to it.
        RadioButton1Click();
    }
}

void TTransformDlg::OnShowOwn() {
    UpdateSelectionSource();
}

void TTransformDlg::CheckOwnInputs() {
    // The selection is one item.
    if (Mode() == 0) {
        // Mode 0 is the selection, which RunWorker handles in its default branch. With a range of
        // 0 to 1, a single Step fills the gauge.
        Gauge->setMinimum(0);
        Gauge->setValue(0);
        Gauge->setMaximum(1);
    }
}

// ---- Step 2

bool TTransformDlg::PageFilled(int) const {
    // Only a quick look for text. Whether the numbers are usable, and whether Ox, Oy and the angle
    // are given, is decided in ReadParams.
    return !edScale->text().isEmpty() && !edDX->text().isEmpty() && !edDY->text().isEmpty();
}

TTransformParams TTransformDlg::ReadParams() {
    TTransformParams p;
    const auto read = [this](QLineEdit* Edit) {
        // The user gets the message here, with the focus put on the field. EBatchRefusal then
        // stops CheckPage before its assignment, so FRun.Params keeps its earlier values.
        try {
            // An empty or blank field is no value: never 0.
            return ReadNumberField(TransformFields().Field(Edit->objectName()), Edit->text());
        } catch (const EValueRefused& Why) {
            Error(Why.Message());
            Edit->setFocus();
            throw EBatchRefusal(Why.Message());
        }
    };
    // The first unusable field ends the reading, so the user sees one message at a time.
    p.Ox = read(edOx);
    p.Oy = read(edOy);
    p.DX = read(edDX);
    p.DY = read(edDY);
    try {
        // The angle control reports a bad entry by an exception of its own, which is turned into
        // the same kind of refusal as that of the edits.
        p.Angle = AngleEdit->Angle();
    } catch (const ETerravox&) {
        Error(QStringLiteral("Неверно указан угол!"));
        throw EBatchRefusal(QStringLiteral("Неверно указан угол!"));
    }
    p.M = read(edScale);
    // A scale of 0 would collapse every object onto one point: refused before anything is written.
    try {
        p.Validate();
    } catch (const ETransformError& e) {
        Error(e.Message());
        throw EBatchRefusal(e.Message());
    }
    return p;
}

void TTransformDlg::CheckPage(int Index) {
    // The other pages have nothing of this window's own to check and pass.
    if (Notebook1->widget(Index) != PageParams)
        return;
    FRun.Params = ReadParams();
}

void TTransformDlg::ButtonCalcClick() {
    TTransformParams p;
    try {
        // The estimate is complete before the first edit is touched, so a refusal leaves all the
        // fields as the user had them.
        p = EstimateTransformParams(ControlPoints());
    } catch (const ETransformError& e) {
        Error(e.Message());
        return;
    }
    edOx->setText(GeneralText(p.Ox));
    edOy->setText(GeneralText(p.Oy));
    edDX->setText(GeneralText(p.DX));
    edDY->setText(GeneralText(p.DY));
    edScale->setText(GeneralText(p.M));
    AngleEdit->SetAngle(p.Angle);
}

// ---- The grid

double TTransformDlg::Cell(int Row, int Field) const {
    // The number is kept in the user role, apart from the displayed text, so reading a cell
    // involves neither parsing nor the decimal separator.
    return cdsMain->item(Row, Field)->data(Qt::UserRole).toDouble();
}

void TTransformDlg::SetCell(int Row, int Field, double Value) {
    QStandardItem* item = cdsMain->item(Row, Field);
    // Number and text are set together; a change to one alone would let the grid show something
    // other than what is calculated.
    item->setData(Value, Qt::UserRole);
    item->setText(GeneralText(Value));
}

TControlPoints TTransformDlg::ControlPoints() const {
    // All four rows are passed on, untouched ones as zeros. Zeros throughout rows 3 and 4 tell the
    // estimate to use two points.
    TControlPoints p;
    for (int r = 0; r < 4; ++r)
        p[r] = {Cell(r, cpOldX), Cell(r, cpOldY), Cell(r, cpNewX), Cell(r, cpNewY)};
    return p;
}

void TTransformDlg::SetControlPoints(const TControlPoints& P) {
    for (int r = 0; r < 4; ++r) {
        SetCell(r, cpOldX, P[r].OldX);
        SetCell(r, cpOldY, P[r].OldY);
        SetCell(r, cpNewX, P[r].NewX);
        SetCell(r, cpNewY, P[r].NewY);
    }
}

int TTransformDlg::CurrentRow() const {
    // Without a current cell the row is -1, which becomes 0, so callers can use the result as an
    // index directly.
    return std::max(GridMain->currentIndex().row(), 0);
}

void TTransformDlg::SpeedButtonClearClick() {
    if (UiServices().MessageBox(this, QStringLiteral("Вы действительно хотите очистить значения опорных точек?"),
                                windowTitle(), TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    // Default control points are all zeros. Calculating right after this is refused, since points
    // 1 and 2 then share their old position.
    SetControlPoints(TControlPoints{});
}

void TTransformDlg::SpeedButtonSaveClick() {
    QString file = UiServices().SaveFileName(this, QStringLiteral("Сохранить"), QString(), KeyFilter);
    if (file.isEmpty())
        return;
    // Only a name without any suffix gets one: "points" becomes "points.key", while "points.txt"
    // stays as typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".key");
    try {
        SaveKeyFile(file, ControlPoints());
    } catch (const ETerravox& e) {
        Error(e.Message());
    }
}

void TTransformDlg::SpeedButtonOpenClick() {
    const QString file = UiServices().OpenFileName(this, QStringLiteral("Открыть"), QString(), KeyFilter);
    if (file.isEmpty())
        return;
    // Loading starts from the rows on screen, because a file with two lines replaces rows 1 and 2
    // only and the others have to keep their values.
    TControlPoints points = ControlPoints();
    try {
        LoadKeyFile(file, points);
    } catch (const ETerravox& e) {
        Error(e.Message());
        return;
    }
    SetControlPoints(points);
    // Back to point 1 in the same column, but at least at the old X, so the current cell is a
    // coordinate and not the row number.
    GridMain->setCurrentIndex(cdsMain->index(0, std::max(GridMain->currentIndex().column(), int(cpOldX))));
}

// ---- Picking on the map

bool TTransformDlg::PickPointDown() const {
    // The button has to be enabled as well as down, and it is enabled only between GridMainEnter
    // and GridMainExit.
    return SpeedButtonPickPoint->isEnabled() && SpeedButtonPickPoint->isChecked();
}

void TTransformDlg::SpeedButtonPickPointClick() {
    if (!MapInfoApp)
        return;
    try {
        // The button already shows its new state here: a click toggles it before the signal, and
        // GridMainExit releases it before calling this method to reach the other branch.
        if (SpeedButtonPickPoint->isChecked()) {
            // FrontWindow gives 0 when no window is open, and then there is no map display to
            // hold. The command below is sent in either case.
            if (StrToIntStrict(MapInfoApp->Eval(QStringLiteral("FrontWindow()")).trimmed()) > 0 &&
                ServingWindow(MainWindow()))
                MainWindow()->HoldMapDisplay();
            MapInfoApp->Do(QStringLiteral("Run Menu Command ID 2803"));
        } else {
            MapInfoApp->RunMenuCommand(1701);
        }
    } catch (const ETerravox& e) {
        // The tool was not switched, so the button must not stay down. setChecked does not emit
        // clicked, so this does not lead back into the method.
        SpeedButtonPickPoint->setChecked(false);
        Error(e.Message());
    } catch (const EGisRefused& e) {
        SpeedButtonPickPoint->setChecked(false);
        Error(e.Message());
    } catch (const EGisGone& e) {
        SpeedButtonPickPoint->setChecked(false);
        Error(e.Message());
    }
}

void TTransformDlg::GridMainEnter() {
    SpeedButtonPickPoint->setEnabled(true);
}

void TTransformDlg::GridMainExit() {
    // The state is read before the button is released, and the button is released before the
    // handler runs, because the handler decides by the checked state what to send to the GIS.
    const bool wasDown = SpeedButtonPickPoint->isChecked();
    SpeedButtonPickPoint->setChecked(false);
    SpeedButtonPickPoint->setEnabled(false);
    // The selector comes back only when the pick tool was armed.
    if (wasDown)
        SpeedButtonPickPointClick();
}

bool TTransformDlg::InGrid(const QWidget* W) const {
    // Cell editors are children inside the grid and count as part of it. Otherwise starting to
    // type in a cell would look like an exit and release the pick tool.
    return W && (W == GridMain || GridMain->isAncestorOf(W));
}

void TTransformDlg::FocusChanged(QWidget* Old, QWidget* Now) {
    // Focus leaving the program (a click on the map) is no exit from the grid.
    if (!Now)
        return;
    // FInGrid holds the last known state, so moving between cells triggers nothing. An exit counts
    // when the focus goes to another widget of this window, or straight from the grid to another
    // window of the program.
    const bool now = InGrid(Now);
    if (now && !FInGrid) {
        FInGrid = true;
        GridMainEnter();
    } else if (!now && FInGrid && (isAncestorOf(Now) || InGrid(Old))) {
        FInGrid = false;
        GridMainExit();
    }
}

void TTransformDlg::PageChanged(int Index) {
    // Arriving at or leaving the parameters: the pick tool is released.
    FInGrid = false;
    // Called whether or not the grid had the focus. FInGrid is already false at this point, so the
    // focus given to the grid below counts as a new entry and enables the pick button again.
    GridMainExit();
    if (Notebook1->widget(Index) == PageParams)
        GridMain->setFocus();
}

int TTransformDlg::SelectedColumn() const {
    const QModelIndex i = GridMain->currentIndex();
    // -1 stands for no current cell; NextRow turns it into the old X column.
    return i.isValid() ? i.column() : -1;
}

void TTransformDlg::SetSelectedColumn(int AColumn) {
    // Only the column changes; the row stays, or becomes the first if no cell was current.
    GridMain->setCurrentIndex(cdsMain->index(CurrentRow(), AColumn));
}

void TTransformDlg::EditRow() {
    // The pending copy starts with the present values, so fields that SetField does not touch are
    // written back unchanged. Nothing shows in the grid until PostRow.
    const int r = CurrentRow();
    for (int f = cpOldX; f <= cpNewY; ++f)
        FPending[f] = Cell(r, f);
    FEditing = true;
}

void TTransformDlg::SetField(TControlPointField AField, double AValue) {
    // FPending is indexed by the field number, so the range check keeps out the number column and
    // anything beyond the new Y. Outside EditRow and PostRow the value is ignored.
    if (FEditing && AField >= cpOldX && AField <= cpNewY)
        FPending[AField] = AValue;
}

void TTransformDlg::PostRow() {
    if (!FEditing)
        return;
    FEditing = false;
    // The row is asked for again here, not remembered from EditRow, so the current cell must not
    // move to another row between the two calls.
    const int r = CurrentRow();
    for (int f = cpOldX; f <= cpNewY; ++f)
        SetCell(r, f, FPending[f]);
}

bool TTransformDlg::AtEnd() const {
    // True from row index 3 on. A caller stepping through the points needs this, because NextRow
    // stays on the last row without a sign.
    return CurrentRow() >= cdsMain->rowCount() - 1;
}

void TTransformDlg::NextRow() {
    const int r = CurrentRow();
    // The column is kept, so a series of picks can go down the same pair of coordinates; no cell
    // or the number column becomes the old X.
    if (r + 1 < cdsMain->rowCount())
        GridMain->setCurrentIndex(cdsMain->index(r + 1, std::max(SelectedColumn(), int(cpOldX))));
}

// ---- The run

void TTransformDlg::RunWorker(const QList<TBatchItem>& Items) {
    // The report links the run to the widgets of this window: the run calls these functions and
    // needs to know neither the log nor the gauge.
    TTransformReport r;
    r.AddLogLine = [this](const QString& L) { Log().AddLogLine(L); };
    r.AppendToLastLogLine = [this](const QString& L) { Log().AppendToLastLogLine(L); };
    r.SetStateText = [this](const QString& L) { Label1->setText(L); };
    // One call stands for one finished item, so the maximum of the gauge has to be the number of
    // items.
    r.Step = [this] { Gauge->setValue(Gauge->value() + 1); };
    r.Cancelled = [this] { return Cancelled(); };
    r.Now = [this] { return Log().Stamp(); };
    // The box is read once at the start, so changing it later does not affect a run under way.
    FRun.CopyMode = CheckBoxTransformCopy->isChecked();
    // The step-2 choice is what the bounds dialog offers for this run.
    if (FBounds)
        FBounds->CheckBoxTransformCopy->setChecked(FRun.CopyMode);
    const int mode = Mode();
    // The lambda holds r, mode and Items by reference, all of which end with this method, so the
    // work has to be finished when Run returns.
    FRun.Run([&] {
        switch (mode) {
        case 1:
            // The mask counts only while its box is ticked; text left in the edit is otherwise
            // ignored.
            FRun.ProcessFolder(DirectoryEdit->text(), CheckBoxSubDirs->isChecked(),
                               CheckBoxFileMask->isChecked() ? EditFileMask->text() : QString(), r);
            break;
        case 2: {
            // Files are handed over by path and open tables by name, so the two branches take
            // different fields of the same items.
            QStringList files;
            for (const TBatchItem& i : Items)
                files << i.Path;
            FRun.ProcessFileList(files, r);
            break;
        }
        case 3: {
            QStringList tables;
            for (const TBatchItem& i : Items)
                tables << i.Table;
            FRun.ProcessOpenTables(tables, r);
            break;
        }
        default:
            // Items is not used here: the run finds the selected objects itself.
            FRun.ProcessSelection(r);
            break;
        }
    });
}
