/*
 * Builds and runs three dialogs: the settings of one report, the folder for saved reports, and the
 * scale of a plan. In the report dialog SetupForReport fills the controls from an ini section, and
 * OK checks the name, the fields and the column map before WriteReport puts the controls back into
 * the ini. Controls, ini keys and checks are joined by names: the Edits map finds a line edit by
 * its key, and the field tables find a control by its object name. SetupForReport has to run
 * before OK can store anything, since it supplies the ini and the old name. The two smaller
 * dialogs check their single field in accept and leave the value in the control for the caller.
 */
#include "ReportDialogs.h"

#include "ReportDefinition.h"
#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/ProgramText.h"
#include "core/SettingsFile.h"
#include "widgets/HelpAccess.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <limits>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

void Error(QWidget* Parent, const QString& Text) {
    UiServices().MessageBox(Parent, Text, QStringLiteral("Ошибка"), TMsgIcon::Error, TMsgButtons::Ok);
}

// The box is made without a parent; the layout it is added to later gives it one. The same holds
// for Radio below.
QCheckBox* Check(const char* Name, const QString& Caption) {
    auto* c = new QCheckBox(Caption);
    c->setObjectName(QLatin1String(Name));
    return c;
}

QRadioButton* Radio(const char* Name, const QString& Caption) {
    auto* r = new QRadioButton(Caption);
    r->setObjectName(QLatin1String(Name));
    return r;
}

// Builds the button row shared by the dialogs. The accepted signal is tied to QDialog::accept,
// which is virtual, so OK runs the override of the dialog D, and the window stays open when that
// override returns without calling the base. Cancel goes straight to reject and passes no check.
QDialogButtonBox* Buttons(QDialog* D, bool Help) {
    auto* b = new QDialogButtonBox;
    auto* ok = b->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    b->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    if (Help) {
        auto* h = b->addButton(QStringLiteral("Помощь"), QDialogButtonBox::HelpRole);
        h->setObjectName(QStringLiteral("HelpBtn"));
        QObject::connect(h, &QPushButton::clicked, D, [] { ShowHelpTopic(StartupText::HelpFile, QStringLiteral("reports")); });
    }
    QObject::connect(b, &QDialogButtonBox::accepted, D, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, D, &QDialog::reject);
    return b;
}

// Keys in the order the dialog writes them.
const char* const TextKeysAfterMode[] = {"EditCoordsRow0", "EditPol0", "EditNum0", "EditX0", "EditY0",
                                         "EditDirL0", "EditDirA0", "EditIzmL0", "EditIzmA0", "EditSquare0",
                                         "EditPerimeter0", "EditNum1"};

} // namespace

// --- TAddReportDlg

QLineEdit* TAddReportDlg::AddEdit(QWidget* Page, const QString& Key, const QString& Caption) {
    // Registers the edit under Key both as object name and in Edits, since ReadFields looks it up
    // by the first and SetupForReport and WriteReport by the second. The row is added only when
    // Page already has a form layout; on another page the caller has to place the edit itself.
    auto* e = new QLineEdit;
    e->setObjectName(Key);
    Edits[Key] = e;
    if (auto* form = qobject_cast<QFormLayout*>(Page->layout())) {
        auto* l = new QLabel(Caption);
        form->addRow(l, e);
        l->setBuddy(e);
    }
    return e;
}

// Creates the pages first and connects the signals last, so the setChecked calls made during
// construction do not run NeedChecks while controls are still missing. The enabled states are
// settled by SetupForReport.
TAddReportDlg::TAddReportDlg(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("AddReportDlg"));
    setWindowTitle(QStringLiteral("Настройка отчетов"));
    auto* main = new QVBoxLayout(this);
    PageControl = new QTabWidget;
    PageControl->setObjectName(QStringLiteral("PageControl"));
    main->addWidget(PageControl);

    // Общая информация
    auto* general = new QWidget;
    auto* gf = new QFormLayout(general);
    EditName = AddEdit(general, QStringLiteral("EditName"), QStringLiteral("Наименование"));
    FilenameEdit = new QLineEdit;
    FilenameEdit->setObjectName(QStringLiteral("FilenameEdit"));
    auto* browse = new QToolButton;
    browse->setObjectName(QStringLiteral("FilenameEditButton"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Выбрать файл для сохранения"));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString f = UiServices().SaveFileName(this, QStringLiteral("Сохранить как"), FilenameEdit->text(),
                                                    QStringLiteral("Шаблон Excel (*.xltx *.xlsx);;Все файлы (*)"));
        // An empty name means the user cancelled, and the present path is kept.
        if (!f.isEmpty())
            FilenameEdit->setText(f);
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FilenameEdit);
    fileRow->addWidget(browse);
    gf->addRow(QStringLiteral("Файл шаблона отчета (XLTX)"), fileRow);
    // Radio buttons exclude each other within one parent. This box keeps the three output modes
    // apart from the pair of size buttons, which sits in a box of its own on the plan page.
    auto* modes = new QGroupBox(QStringLiteral("Формировать"));
    auto* ml = new QVBoxLayout(modes);
    rbOneCatalog = Radio("rbOneCatalog", QStringLiteral("Один отчет для всех объектов"));
    rbForEvery = Radio("rbForEvery", QStringLiteral("Каждый объект в отдельном отчете"));
    rbAnotherList = Radio("rbAnotherList", QStringLiteral("Каждый объект на отдельный лист в одном отчете"));
    for (QRadioButton* r : {rbOneCatalog, rbForEvery, rbAnotherList})
        ml->addWidget(r);
    rbForEvery->setChecked(true);
    gf->addRow(modes);
    EditList = AddEdit(general, QStringLiteral("EditList"), QStringLiteral("Номер листа шаблона"));
    EditFileMask = AddEdit(general, QStringLiteral("EditFileMask"), QStringLiteral("Маска файла отчета при сохранении"));
    PageControl->addTab(general, QStringLiteral("Общая информация"));

    // Описание
    MemoDesc = new QPlainTextEdit;
    MemoDesc->setObjectName(QStringLiteral("MemoDesc"));
    PageControl->addTab(MemoDesc, QStringLiteral("Описание"));

    // Вывод координат
    auto* coords = new QWidget;
    // The layout has to be installed before the AddEdit calls below, because AddEdit asks the page
    // for it.
    new QFormLayout(coords);
    AddEdit(coords, QStringLiteral("EditCoordsRow0"), QStringLiteral("Начальная строка"));
    AddEdit(coords, QStringLiteral("EditPol0"), QStringLiteral("Номер полигона в колонку"));
    AddEdit(coords, QStringLiteral("EditNum0"), QStringLiteral("Номер точки в колонку"));
    AddEdit(coords, QStringLiteral("EditNum1"), QStringLiteral("Номер второй точки линии в колонку"));
    AddEdit(coords, QStringLiteral("EditX0"), QStringLiteral("Координата X в колонку"));
    AddEdit(coords, QStringLiteral("EditY0"), QStringLiteral("Координата Y в колонку"));
    auto* cf = static_cast<QFormLayout*>(coords->layout());
    cf->addRow(new QLabel(QStringLiteral("Дирекционные углы")));
    AddEdit(coords, QStringLiteral("EditDirL0"), QStringLiteral("Длина линии в колонку"));
    AddEdit(coords, QStringLiteral("EditDirA0"), QStringLiteral("Дир. угол в колонку"));
    cf->addRow(new QLabel(QStringLiteral("Измерения")));
    AddEdit(coords, QStringLiteral("EditIzmL0"), QStringLiteral("Длина линии в колонку"));
    AddEdit(coords, QStringLiteral("EditIzmA0"), QStringLiteral("Измер. угол в колонку"));
    cbMergeCells = Check("cbMergeCells", QStringLiteral("Смещать геоданные относительно номеров точек"));
    cbFirstPointDuplicate = Check("cbFirstPointDuplicate", QStringLiteral("Дублировать первую точку в конце полигона"));
    cbInsertEmptyRow =
        Check("cbInsertEmptyRow", QStringLiteral("Вставлять пустую строку между полигонами в сложных объектах"));
    for (QCheckBox* c : {cbMergeCells, cbFirstPointDuplicate, cbInsertEmptyRow})
        cf->addRow(c);
    CheckBoxCoordsList = Check("CheckBoxCoordsList", QStringLiteral("Другой лист"));
    // Made by hand because its row label is a check box instead of a text. It still has to be
    // entered in Edits, or the lookups in NeedChecks, SetupForReport and WriteReport would get a
    // null pointer.
    auto* ecl = new QLineEdit;
    ecl->setObjectName(QStringLiteral("EditCoordsList"));
    Edits[QStringLiteral("EditCoordsList")] = ecl;
    cf->addRow(CheckBoxCoordsList, ecl);
    PageControl->addTab(coords, QStringLiteral("Вывод координат"));

    // Вывод данных
    auto* data = new QWidget;
    auto* df = new QFormLayout(data);
    // The two labels are kept as members because NeedChecks changes their wording between cell and
    // column with the output mode. That is why these rows do not go through AddEdit, which keeps
    // no hold on its label.
    LabelSquare = new QLabel(QStringLiteral("Площадь объекта в ячейку"));
    LabelSquare->setObjectName(QStringLiteral("LabelSquare"));
    LabelPerimeter = new QLabel(QStringLiteral("Периметр объекта в ячейку"));
    LabelPerimeter->setObjectName(QStringLiteral("LabelPerimeter"));
    auto* es = new QLineEdit;
    es->setObjectName(QStringLiteral("EditSquare0"));
    Edits[QStringLiteral("EditSquare0")] = es;
    auto* ep = new QLineEdit;
    ep->setObjectName(QStringLiteral("EditPerimeter0"));
    Edits[QStringLiteral("EditPerimeter0")] = ep;
    df->addRow(LabelSquare, es);
    df->addRow(LabelPerimeter, ep);
    vleMICols0 = new QTableWidget(0, 2);
    vleMICols0->setObjectName(QStringLiteral("vleMICols0"));
    vleMICols0->setHorizontalHeaderLabels({QStringLiteral("Значение колонки MapInfo"), QStringLiteral("Ячейка Excel")});
    vleMICols0->horizontalHeader()->setStretchLastSection(true);
    df->addRow(vleMICols0);
    auto* rowButtons = new QHBoxLayout;
    auto* addRow = new QPushButton(QStringLiteral("Добавить"));
    addRow->setObjectName(QStringLiteral("btnAddMapRow"));
    auto* delRow = new QPushButton(QStringLiteral("Удалить"));
    delRow->setObjectName(QStringLiteral("btnDeleteMapRow"));
    // A row inserted this way has no items until the user types into it, so code reading the table
    // must test item() for null and take such a cell as empty.
    connect(addRow, &QPushButton::clicked, this, [this] { vleMICols0->insertRow(vleMICols0->rowCount()); });
    connect(delRow, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when no cell is current, and then there is nothing to remove.
        if (vleMICols0->currentRow() >= 0)
            vleMICols0->removeRow(vleMICols0->currentRow());
    });
    rowButtons->addWidget(addRow);
    rowButtons->addWidget(delRow);
    df->addRow(rowButtons);
    CheckBoxDataList = Check("CheckBoxDataList", QStringLiteral("Другой лист"));
    auto* edl = new QLineEdit;
    edl->setObjectName(QStringLiteral("EditDataList"));
    Edits[QStringLiteral("EditDataList")] = edl;
    df->addRow(CheckBoxDataList, edl);
    PageControl->addTab(data, QStringLiteral("Вывод данных"));

    // Вывод плана
    auto* plan = new QWidget;
    auto* pf = new QFormLayout(plan);
    cbOutputPlan = Check("cbOutputPlan", QStringLiteral("Выводить план объекта"));
    pf->addRow(cbOutputPlan);
    auto* sizeBox = new QGroupBox(QStringLiteral("Размер изображения"));
    sizeBox->setObjectName(QStringLiteral("GroupBoxSize"));
    auto* sl = new QGridLayout(sizeBox);
    rbCurrentSize = Radio("rbCurrentSize", QStringLiteral("Указанный"));
    rbBoundsSize = Radio("rbBoundsSize", QStringLiteral("По границам объектов"));
    rbBoundsSize->setChecked(true);
    auto* ew = new QLineEdit;
    ew->setObjectName(QStringLiteral("EditPlanWidth"));
    Edits[QStringLiteral("EditPlanWidth")] = ew;
    auto* eh = new QLineEdit;
    eh->setObjectName(QStringLiteral("EditPlanHeight"));
    Edits[QStringLiteral("EditPlanHeight")] = eh;
    auto* lw = new QLabel(QStringLiteral("Ширина"));
    auto* lh = new QLabel(QStringLiteral("Высота"));
    auto* cm1 = new QLabel(QStringLiteral("см"));
    auto* cm2 = new QLabel(QStringLiteral("см"));
    sl->addWidget(rbCurrentSize, 0, 0);
    sl->addWidget(lw, 0, 1);
    sl->addWidget(ew, 0, 2);
    sl->addWidget(cm1, 0, 3);
    sl->addWidget(lh, 1, 1);
    sl->addWidget(eh, 1, 2);
    sl->addWidget(cm2, 1, 3);
    sl->addWidget(rbBoundsSize, 2, 0);
    pf->addRow(sizeBox);
    auto* lScale = new QLabel(QStringLiteral("Масштаб плана"));
    auto* one = new QLabel(QStringLiteral("1 :"));
    auto* esc = new QLineEdit;
    esc->setObjectName(QStringLiteral("EditCurrScale"));
    Edits[QStringLiteral("EditCurrScale")] = esc;
    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(one);
    scaleRow->addWidget(esc);
    pf->addRow(lScale, scaleRow);
    CheckBoxChooseScale = Check("CheckBoxChooseScale", QStringLiteral("Выбирать масштаб при выводе отчета"));
    CheckBoxFindScale = Check("CheckBoxFindScale", QStringLiteral("Подбирать стандартный масштаб в указанном размере"));
    pf->addRow(CheckBoxChooseScale);
    pf->addRow(CheckBoxFindScale);
    auto* lPlanCell = new QLabel(QStringLiteral("Вывод изображения в ячейку"));
    auto* epc = new QLineEdit;
    epc->setObjectName(QStringLiteral("EditPlanCell"));
    Edits[QStringLiteral("EditPlanCell")] = epc;
    pf->addRow(lPlanCell, epc);
    auto* lScaleCell = new QLabel(QStringLiteral("Вывод масштаба в ячейку"));
    auto* esce = new QLineEdit;
    esce->setObjectName(QStringLiteral("EditScaleCell"));
    Edits[QStringLiteral("EditScaleCell")] = esce;
    pf->addRow(lScaleCell, esce);
    CheckBoxAllLayers = Check("CheckBoxAllLayers", QStringLiteral("Выводить все слои карты"));
    CheckBoxClipping = Check("CheckBoxClipping", QStringLiteral("Вырезать по объекту"));
    CheckBoxClippingDKK = Check("CheckBoxClippingDKK", QStringLiteral("Вырезать по сетке ДКК"));
    pf->addRow(CheckBoxAllLayers);
    pf->addRow(CheckBoxClipping);
    pf->addRow(CheckBoxClippingDKK);
    CheckBoxPlanList = Check("CheckBoxPlanList", QStringLiteral("Другой лист"));
    auto* epl = new QLineEdit;
    epl->setObjectName(QStringLiteral("EditPlanList"));
    Edits[QStringLiteral("EditPlanList")] = epl;
    pf->addRow(CheckBoxPlanList, epl);
    PageControl->addTab(plan, QStringLiteral("Вывод плана"));
    // The controls that simply follow the plan switch in NeedChecks. The two clipping boxes and
    // the sheet edit are left out because they depend on further conditions there; a new plan
    // control has to be added here to be greyed with the others.
    FPlanControls = {lScale, lPlanCell, lScaleCell, one, sizeBox, esc, CheckBoxChooseScale, CheckBoxFindScale,
                     epc, esce, rbCurrentSize, rbBoundsSize, CheckBoxAllLayers, CheckBoxPlanList};
    // These need the given size to be chosen as well as the plan to be switched on, so NeedChecks
    // handles them as a second group, after the first.
    FSizeControls = {lw, lh, cm1, cm2, ew, eh};

    main->addWidget(Buttons(this, true));

    // While FMaskEdited is false the file mask follows the name: typing "Plan" makes it "Plan[C]".
    // SetupForReport decides the flag from the stored mask.
    connect(EditName, &QLineEdit::textChanged, this, [this](const QString& T) {
        if (!FMaskEdited)
            EditFileMask->setText(T + QStringLiteral("[C]"));
    });
    // The clicked signal comes from the user's action and not from setChecked. The handlers can
    // therefore clear each other's box without calling each other, and SetupForReport has to call
    // them itself after setting the boxes.
    connect(cbMergeCells, &QCheckBox::clicked, this, [this] { cbMergeCellsClick(); });
    connect(cbFirstPointDuplicate, &QCheckBox::clicked, this, [this] { cbFirstPointDuplicateClick(); });
    connect(cbInsertEmptyRow, &QCheckBox::clicked, this, [this] { cbFirstPointDuplicateClick(); });
    // Turning on one kind of clipping turns off the other, while both may be off together. The
    // reaction is to clicks, so a stored pair is settled separately in SetupForReport.
    connect(CheckBoxClipping, &QCheckBox::clicked, this, [this] {
        if (CheckBoxClipping->isChecked())
            CheckBoxClippingDKK->setChecked(false);
    });
    connect(CheckBoxClippingDKK, &QCheckBox::clicked, this, [this] {
        if (CheckBoxClippingDKK->isChecked())
            CheckBoxClipping->setChecked(false);
    });
    // Unlike clicked, toggled is also sent when code changes a button, so NeedChecks runs several
    // times while a report is loaded. It has to stay cheap and repeatable, and must not change the
    // state of these buttons, or it would start itself again.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             rbOneCatalog, rbForEvery, rbAnotherList, rbCurrentSize, rbBoundsSize, cbOutputPlan, CheckBoxAllLayers,
             CheckBoxCoordsList, CheckBoxDataList, CheckBoxPlanList})
        connect(b, &QAbstractButton::toggled, this, [this] { NeedChecks(); });
    resize(520, 560);
}

// Keeps shifted geodata and the repeated first point from being chosen together: checking
// cbMergeCells clears and greys cbFirstPointDuplicate, and unchecking it makes the other available
// again without restoring its tick.
void TAddReportDlg::cbMergeCellsClick() {
    const bool on = !cbMergeCells->isChecked();
    if (!on)
        cbFirstPointDuplicate->setChecked(false);
    cbFirstPointDuplicate->setEnabled(on);
}

// The mirror of cbMergeCellsClick with the two boxes exchanged. A change to the rule belongs in
// both methods.
void TAddReportDlg::cbFirstPointDuplicateClick() {
    const bool on = !cbFirstPointDuplicate->isChecked();
    if (!on)
        cbMergeCells->setChecked(false);
    cbMergeCells->setEnabled(on);
}

// Derives captions and enabled states from the buttons as they stand now, whichever of them
// changed. It leaves ticks and texts alone, so a greyed control keeps its value, and WriteReport
// still stores the ticks of greyed boxes.
void TAddReportDlg::NeedChecks() {
    // With a report or a sheet for each object a value has one place, hence the word "cell" in the
    // captions. With one report for all objects the values of many objects go below each other,
    // hence "column".
    const bool perObject = rbForEvery->isChecked() || rbAnotherList->isChecked();
    LabelSquare->setText(perObject ? QStringLiteral("Площадь объекта в ячейку") : QStringLiteral("Площадь объекта в колонку"));
    LabelPerimeter->setText(perObject ? QStringLiteral("Периметр объекта в ячейку")
                                      : QStringLiteral("Периметр объекта в колонку"));
    vleMICols0->setHorizontalHeaderLabels(
        {QStringLiteral("Значение колонки MapInfo"), perObject ? QStringLiteral("Ячейка Excel") : QStringLiteral("Колонка Excel")});
    const bool plan = cbOutputPlan->isChecked();
    for (QWidget* w : FPlanControls)
        w->setEnabled(plan);
    // The size box holds the given-size controls; its radio buttons follow the plan switch.
    const bool given = plan && rbCurrentSize->isChecked();
    for (QWidget* w : FSizeControls)
        w->setEnabled(given);
    // Has to follow the loop over FPlanControls, which enables this box whenever the plan is on.
    // Here it is narrowed to the given size, so with "by object bounds" chosen it ends up greyed.
    CheckBoxFindScale->setEnabled(given);
    // Clipping needs three things at once: a plan, all map layers and output per object. With one
    // report for all objects both boxes are greyed even when all layers are chosen.
    const bool clip = plan && CheckBoxAllLayers->isChecked() && perObject;
    CheckBoxClipping->setEnabled(clip);
    CheckBoxClippingDKK->setEnabled(clip);
    Edits[QStringLiteral("EditCoordsList")]->setEnabled(CheckBoxCoordsList->isChecked());
    Edits[QStringLiteral("EditDataList")]->setEnabled(CheckBoxDataList->isChecked());
    // The plan's sheet needs the plan switched on too, whereas the sheets for coordinates and data
    // depend on their own box alone.
    Edits[QStringLiteral("EditPlanList")]->setEnabled(CheckBoxPlanList->isChecked() && plan);
    vleMICols0->viewport()->update();
}

// Loads Section into the controls. Mode 1 adds a report and any other value edits one. Ini is kept
// as a pointer and changed on OK, so it has to outlive the use of the dialog. It may be null: the
// controls then show defaults and OKBtnClick refuses to store.
void TAddReportDlg::SetupForReport(int Mode, TReportsIni* Ini, const QString& Section, int MaxSortIndex) {
    FIniFile = Ini;
    FSection = Section;
    PageControl->setCurrentIndex(0);
    // Takes the place of a null Ini so that the reads below yield their defaults. It has to live
    // as long as the reference ini does, that is, to the end of this method.
    const TReportsIni empty;
    const TReportsIni& ini = Ini ? *Ini : empty;
    const auto str = [&](const QString& Key, const QString& Default = QString()) {
        return ini.ReadString(Section, Key, Default);
    };
    const auto flag = [&](const QString& Key, bool Default) { return ini.ReadBool(Section, Key, Default); };
    // The name's change handler must not touch the mask while the section is read.
    FMaskEdited = true;
    // A dialog used before still holds the previous report's values, so a new report starts by
    // emptying the edits, the memo, the map and the ticks. The reads below then put the defaults
    // in.
    if (Mode == 1) {
        setWindowTitle(QStringLiteral("Добавление отчета"));
        for (QLineEdit* e : findChildren<QLineEdit*>())
            e->clear();
        MemoDesc->clear();
        vleMICols0->setRowCount(0);
        for (QCheckBox* c : findChildren<QCheckBox*>())
            c->setChecked(false);
    } else {
        setWindowTitle(QStringLiteral("Изменение отчета"));
    }
    // An edited report without a Name key shows its section name; a new one without the key starts
    // empty.
    EditName->setText(str(QStringLiteral("Name"), Mode == 1 ? QString() : Section));
    // Remembers the name before the user changes it. OKBtnClick allows this name although it
    // exists, and WriteReport takes an empty old name for a new report and any other for the
    // section to be renamed.
    FOldName = EditName->text();
    FilenameEdit->setText(str(QStringLiteral("FileName")));
    // The description is held in one ini value, with a line break written as the two characters
    // "\n". WriteReport makes the opposite replacement, so the two have to change together.
    MemoDesc->setPlainText(str(QStringLiteral("Description")).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    EditList->setText(str(QStringLiteral("List"), QStringLiteral("1")));
    EditFileMask->setText(str(QStringLiteral("EditFileMask"), QStringLiteral("[C]")));
    // A bare "[C]", which is also the default, counts as a mask the user has not chosen, and it
    // will follow the name from now on. A stored "Plan[C]" counts as chosen and stays when the
    // report is renamed.
    FMaskEdited = EditFileMask->text() != QLatin1String("[C]");
    // A missing key means a separate report for each object. A number outside 0 to 2 checks
    // nothing and leaves the buttons as they were.
    switch (ini.ReadInteger(Section, QStringLiteral("rbForEvery"), 1)) {
    case 0:
        rbOneCatalog->setChecked(true);
        break;
    case 1:
        rbForEvery->setChecked(true);
        break;
    case 2:
        rbAnotherList->setChecked(true);
        break;
    default:
        break;
    }
    // WriteReport goes through the same array, so a key added there is both loaded and stored,
    // provided that Edits has a control for it.
    for (const char* k : TextKeysAfterMode)
        Edits[QLatin1String(k)]->setText(str(QLatin1String(k)));
    cbMergeCells->setChecked(flag(QStringLiteral("cbMergeCells"), false));
    cbFirstPointDuplicate->setChecked(flag(QStringLiteral("cbFirstPointDuplicate"), false));
    cbInsertEmptyRow->setChecked(flag(QStringLiteral("cbInsertEmptyRow"), false));
    const TColumnMap map = ReportColumnMap(ini, Section);
    // Rows of an earlier report are dropped first, since the entries are appended. Both cells get
    // an item even when their text is empty, unlike the rows added by the button.
    vleMICols0->setRowCount(0);
    for (const auto& [k, v] : map) {
        const int r = vleMICols0->rowCount();
        vleMICols0->insertRow(r);
        vleMICols0->setItem(r, 0, new QTableWidgetItem(k));
        vleMICols0->setItem(r, 1, new QTableWidgetItem(v));
    }
    cbOutputPlan->setChecked(flag(QStringLiteral("cbOutputPlan"), false));
    rbCurrentSize->setChecked(flag(QStringLiteral("rbCurrentSize"), false));
    rbBoundsSize->setChecked(!rbCurrentSize->isChecked());
    for (const char* k : {"EditPlanWidth", "EditPlanHeight", "EditCurrScale"})
        Edits[QLatin1String(k)]->setText(str(QLatin1String(k)));
    // These two default to true, so a new report shows them checked although the ticks were all
    // cleared above.
    CheckBoxChooseScale->setChecked(flag(QStringLiteral("CheckBoxChooseScale"), true));
    CheckBoxFindScale->setChecked(flag(QStringLiteral("CheckBoxFindScale"), true));
    for (const char* k : {"EditPlanCell", "EditScaleCell"})
        Edits[QLatin1String(k)]->setText(str(QLatin1String(k)));
    CheckBoxAllLayers->setChecked(flag(QStringLiteral("CheckBoxAllLayers"), false));
    CheckBoxClipping->setChecked(flag(QStringLiteral("CheckBoxClipping"), false));
    // If the ini has both kinds of clipping on, clipping by object wins, which keeps the rule that
    // the click handlers enforce.
    CheckBoxClippingDKK->setChecked(flag(QStringLiteral("CheckBoxClippingDKK"), false) && !CheckBoxClipping->isChecked());
    CheckBoxCoordsList->setChecked(flag(QStringLiteral("CheckBoxCoordsList"), false));
    CheckBoxDataList->setChecked(flag(QStringLiteral("CheckBoxDataList"), false));
    CheckBoxPlanList->setChecked(flag(QStringLiteral("CheckBoxPlanList"), false));
    // Without a key of its own the sheet starts as the report's main sheet: with List at 3 and no
    // EditDataList the edit shows 3. EditList therefore has to be filled before this loop.
    for (const char* k : {"EditCoordsList", "EditDataList", "EditPlanList"})
        Edits[QLatin1String(k)]->setText(str(QLatin1String(k), EditList->text()));
    // The place used when the file has no number for the report: with 7 as the highest number so
    // far it becomes 8.
    FSortIndex = ini.ReadInteger(Section, QStringLiteral("SortIndex"), MaxSortIndex + 1);
    // The boxes were set by code, which sends no clicked signal, so both handlers are run by hand.
    // If the ini has both ticks, the first call clears cbFirstPointDuplicate and the second then
    // leaves cbMergeCells enabled, so shifting wins.
    cbMergeCellsClick();
    cbFirstPointDuplicateClick();
    // Needed even after the changes above, because toggled is sent only for a button whose state
    // really changed. A report with the same settings as the controls already had would otherwise
    // leave the states unsettled.
    NeedChecks();
}

// Declares what each field accepts, as rows of control name, ini key, caption and rule. ReadFields
// walks the rows in this order, so the first row at fault is the one the user is told about. A
// control name has to equal the widget's object name, except for the two map rows, which
// ReadColumnMap fetches by name.
const TFieldTable& AddReportFields() {
    // Names, paths and masks of any script (the file's encoding is the file's own check); sheets,
    // rows and scales whole numbers above zero within what a workbook holds; a column by its
    // letters (at most "XFD"), a cell by its letters and row (at most "XFD1048576"); the plan's
    // size in centimetres above zero.
    const TValueRule sheet = WholeSpec(1, 32767);
    const TValueRule column = EmptyAllowed(TextSpec(3, {}));
    // Ten characters are three letters and seven digits, as in "XFD1048576". The limit is on the
    // length of the text; its form as a cell address is not examined by this rule.
    const TValueRule cell = EmptyAllowed(TextSpec(10, {}));
    const TValueRule size = EmptyAllowed(DecimalSpec(0.01, 10000));
    // The memo may hold several lines, so line breaks have to be admitted here; WriteReport turns
    // them into "\n" before storing.
    TValueRule description = EmptyAllowed(TextSpec(0, {}));
    description.Lines = true;
    // Built once, on the first call, and shared afterwards. The scale's rule is taken from
    // ChooseScaleFields, so a scale accepted in the scale dialog is accepted here too; here it may
    // also be empty. The sheet rule does not admit an empty text, which is why ReadFields passes
    // over a sheet whose box is unchecked.
    static const TFieldTable Table{
        QStringLiteral("AddReportDlg"),
        {{QStringLiteral("EditName"), QStringLiteral("Name"), QStringLiteral("Наименование"), TextSpec(255, {}), {}},
         {QStringLiteral("FilenameEdit"), QStringLiteral("FileName"), QStringLiteral("Файл шаблона отчета (XLTX)"),
          EmptyAllowed(TextSpec(4096, {})), {}},
         {QStringLiteral("EditList"), QStringLiteral("List"), QStringLiteral("Номер листа шаблона"), sheet, {}},
         {QStringLiteral("EditFileMask"), QStringLiteral("EditFileMask"),
          QStringLiteral("Маска файла отчета при сохранении"), TextSpec(255, {}), {}},
         {QStringLiteral("MemoDesc"), QStringLiteral("Description"), QStringLiteral("Описание"), description, {}},
         {QStringLiteral("EditCoordsRow0"), QStringLiteral("EditCoordsRow0"), QStringLiteral("Начальная строка"),
          EmptyAllowed(WholeSpec(1, 1048576)), {}},
         {QStringLiteral("EditPol0"), QStringLiteral("EditPol0"), QStringLiteral("Номер полигона в колонку"), column, {}},
         {QStringLiteral("EditNum0"), QStringLiteral("EditNum0"), QStringLiteral("Номер точки в колонку"), column, {}},
         {QStringLiteral("EditNum1"), QStringLiteral("EditNum1"), QStringLiteral("Номер второй точки линии в колонку"),
          column, {}},
         {QStringLiteral("EditX0"), QStringLiteral("EditX0"), QStringLiteral("Координата X в колонку"), column, {}},
         {QStringLiteral("EditY0"), QStringLiteral("EditY0"), QStringLiteral("Координата Y в колонку"), column, {}},
         {QStringLiteral("EditDirL0"), QStringLiteral("EditDirL0"),
          QStringLiteral("Дирекционные углы: длина линии в колонку"), column, {}},
         {QStringLiteral("EditDirA0"), QStringLiteral("EditDirA0"), QStringLiteral("Дир. угол в колонку"), column, {}},
         {QStringLiteral("EditIzmL0"), QStringLiteral("EditIzmL0"), QStringLiteral("Измерения: длина линии в колонку"),
          column, {}},
         {QStringLiteral("EditIzmA0"), QStringLiteral("EditIzmA0"), QStringLiteral("Измер. угол в колонку"), column, {}},
         {QStringLiteral("EditCoordsList"), QStringLiteral("EditCoordsList"),
          QStringLiteral("Другой лист вывода координат"), sheet, {}},
         {QStringLiteral("EditSquare0"), QStringLiteral("EditSquare0"), QStringLiteral("Площадь объекта"), cell, {}},
         {QStringLiteral("EditPerimeter0"), QStringLiteral("EditPerimeter0"), QStringLiteral("Периметр объекта"), cell, {}},
         {QStringLiteral("EditDataList"), QStringLiteral("EditDataList"), QStringLiteral("Другой лист вывода данных"),
          sheet, {}},
         {QStringLiteral("EditPlanWidth"), QStringLiteral("EditPlanWidth"), QStringLiteral("Ширина плана, см"), size, {}},
         {QStringLiteral("EditPlanHeight"), QStringLiteral("EditPlanHeight"), QStringLiteral("Высота плана, см"), size, {}},
         {QStringLiteral("EditCurrScale"), QStringLiteral("EditCurrScale"), QStringLiteral("Масштаб плана"),
          EmptyAllowed(ChooseScaleFields().Field(QStringLiteral("cbScale")).Rule), {}},
         {QStringLiteral("EditPlanCell"), QStringLiteral("EditPlanCell"), QStringLiteral("Вывод изображения в ячейку"),
          cell, {}},
         {QStringLiteral("EditScaleCell"), QStringLiteral("EditScaleCell"), QStringLiteral("Вывод масштаба в ячейку"),
          cell, {}},
         {QStringLiteral("EditPlanList"), QStringLiteral("EditPlanList"), QStringLiteral("Другой лист вывода плана"),
          sheet, {}},
         // The column map's cells: one key of the file holds them all, "name=cell;" each, so any
         // width it holds, but ";" (and "=" in a name) would split what is read back.
         {QStringLiteral("vleMICols0:Column"), QStringLiteral("vleMICols0"), QStringLiteral("Значение колонки MapInfo"),
          EmptyAllowed(TextSpec(0, {})), {}},
         {QStringLiteral("vleMICols0:Cell"), QStringLiteral("vleMICols0"), QStringLiteral("Ячейка Excel"),
          EmptyAllowed(TextSpec(0, {})), {}}}};
    return Table;
}

// Checks the controls against AddReportFields and stops at the first refusal, showing its message
// and putting the focus on the control. It stores nothing; WriteReport takes the texts from the
// controls again. The column map comes last, once the single fields have passed.
bool TAddReportDlg::ReadFields() {
    // A sheet of its own is kept only while its box is checked.
    const std::pair<QCheckBox*, const char*> lists[] = {
        {CheckBoxCoordsList, "EditCoordsList"}, {CheckBoxDataList, "EditDataList"}, {CheckBoxPlanList, "EditPlanList"}};
    for (const TFieldDecl& f : AddReportFields().Fields) {
        bool kept = true;
        for (const auto& [box, key] : lists)
            if (f.Control == QLatin1String(key))
                kept = box->isChecked();
        // The map rows describe table cells and have no widget under their name, so they are left
        // to ReadColumnMap. A greyed sheet edit may hold anything, as its key will be deleted on
        // writing.
        if (!kept || f.Control.startsWith(QLatin1String("vleMICols0:")))
            continue;
        QWidget* control = findChild<QWidget*>(f.Control);
        // Whatever is not a line edit is read as the description memo. A row for another kind of
        // control would need a branch of its own here.
        const auto* edit = qobject_cast<QLineEdit*>(control);
        try {
            ReadField(f, edit ? edit->text() : MemoDesc->toPlainText());
        } catch (const EValueRefused& E) {
            // The page has to be brought forward before the focus is set, as a control on a hidden
            // page cannot show it. Both tests are needed: the memo is a page itself, and the edits
            // lie inside one.
            for (int t = 0; t < PageControl->count(); ++t)
                if (PageControl->widget(t) == control || PageControl->widget(t)->isAncestorOf(control))
                    PageControl->setCurrentIndex(t);
            Error(this, E.Message());
            control->setFocus();
            return false;
        }
    }
    return ReadColumnMap();
}

// Checks the map cell by cell, row after row, and stops at the first one refused. Entries are
// stored without escaping, so besides the field rules it turns away characters that
// DecodeColumnMap would cut at: a name "A=B" with cell "C5" would come back as "A" with "B=C5".
bool TAddReportDlg::ReadColumnMap() {
    // The order matches the table: index 0 is the name column and index 1 the cell column, so c
    // below serves both arrays.
    const TFieldDecl* cells[] = {&AddReportFields().Field(QStringLiteral("vleMICols0:Column")),
                                 &AddReportFields().Field(QStringLiteral("vleMICols0:Cell"))};
    for (int r = 0; r < vleMICols0->rowCount(); ++r)
        for (int c = 0; c < 2; ++c) {
            const QString text = vleMICols0->item(r, c) ? vleMICols0->item(r, c)->text() : QString();
            // Rows are counted from 0 in the table and from 1 in the message.
            const QString at = QStringLiteral(" (строка %1 карты колонок)").arg(r + 1);
            QString why;
            try {
                ReadField(*cells[c], text);
                // The stored form splits entries at ";" and a name from its cell at the first "=".
                if (text.contains(QLatin1Char(';')) || (c == 0 && text.contains(QLatin1Char('='))))
                    why = QStringLiteral("«%1» = \"%2\": символ \"%3\" не сохраняется в карте колонок%4.")
                              .arg(cells[c]->Caption, text, text.contains(QLatin1Char(';')) ? QStringLiteral(";")
                                                                                           : QStringLiteral("="),
                                   at);
            } catch (const EValueRefused& E) {
                // A refusal by the rule and a forbidden character both end up in why, so the steps
                // that show the cell are written once below.
                why = E.Message() + at;
            }
            if (why.isEmpty())
                continue;
            for (int t = 0; t < PageControl->count(); ++t)
                if (PageControl->widget(t)->isAncestorOf(vleMICols0))
                    PageControl->setCurrentIndex(t);
            Error(this, why);
            // Makes the refused cell current, so the user finds it in a long map.
            vleMICols0->setCurrentCell(r, c);
            vleMICols0->setFocus();
            return false;
        }
    return true;
}

// Runs the steps of OK in order: name, fields, map, then the file. It returns true once the report
// is stored, and each failure with a reason to tell has shown its message by then. The dialog's
// texts stay as typed, so the user can correct them and press OK again.
bool TAddReportDlg::OKBtnClick() {
    if (!FIniFile)
        return false;
    const QString name = EditName->text().trimmed();
    // Tested against the list's own ini first, so a plain clash is told before the file is
    // touched. WriteReport repeats the test on the contents found in the file, where another
    // program may have added the name since.
    if (const QString problem = ReportNameProblem(*FIniFile, name, FOldName); !problem.isEmpty()) {
        Error(this, problem);
        return false;
    }
    if (!ReadFields())
        return false;
    // Written into the file as it is now (another program may have changed it since the list read
    // it), on a copy: a file that refuses the change leaves the list's ini as it was.
    TReportsIni kept = *FIniFile;
    try {
        kept.Merge([&](TReportsIni& Current) {
            WriteReport(Current, name);
            return true;
        });
    } catch (const ETerravox& e) {
        // This also receives the name refusal thrown by WriteReport inside the merge. FIniFile has
        // not been assigned yet, so the list still shows its earlier reports.
        Error(this, e.Message());
        return false;
    }
    *FIniFile = kept;
    // Set after the write has succeeded, so it names a report that is really in the ini.
    FSavedName = name;
    return true;
}

// Puts the controls into ini under the given name. It changes nothing in the dialog and throws
// before its first write, so a refused name leaves ini as it was. OKBtnClick has to have checked
// the fields first, because texts are written here as they stand.
void TAddReportDlg::WriteReport(TReportsIni& ini, const QString& name) const {
    if (const QString problem = ReportNameProblem(ini, name, FOldName); !problem.isEmpty())
        throw ETerravox(problem);
    // The place in the list as the file now keeps it (another program may have moved the report);
    // a new report, or one deleted from the file meanwhile, goes after the others.
    int sortIndex = FSortIndex;
    // Has to come before the renaming, because the number is read under the old name. If the list
    // was read with 4 and the file now says 7, the report keeps 7.
    if (FOldName.isEmpty())
        sortIndex = MaxSortIndex(ini) + 1;
    else if (ini.ValueExists(FOldName, QStringLiteral("SortIndex")))
        sortIndex = ini.ReadInteger(FOldName, QStringLiteral("SortIndex"), FSortIndex);
    // The section is renamed, not built anew, so keys that this dialog does not write remain with
    // the report. From here on the report is addressed by its new name alone.
    if (!FOldName.isEmpty() && ini.SectionExists(FOldName))
        ini.RenameSection(FOldName, name);
    const auto put = [&](const QString& Key, const QString& Value) { ini.WriteString(name, Key, Value); };
    const auto putBool = [&](const QString& Key, bool Value) { ini.WriteBool(name, Key, Value); };
    put(QStringLiteral("Name"), name);
    put(QStringLiteral("FileName"), FilenameEdit->text());
    put(QStringLiteral("Description"), MemoDesc->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\\n")));
    put(QStringLiteral("List"), EditList->text());
    put(QStringLiteral("EditFileMask"), EditFileMask->text());
    // The numbers 0, 1 and 2 are those that the switch in SetupForReport reads back; the key is
    // named after one button but holds the choice among three.
    if (rbOneCatalog->isChecked())
        ini.WriteInteger(name, QStringLiteral("rbForEvery"), 0);
    else if (rbForEvery->isChecked())
        ini.WriteInteger(name, QStringLiteral("rbForEvery"), 1);
    else if (rbAnotherList->isChecked())
        ini.WriteInteger(name, QStringLiteral("rbForEvery"), 2);
    for (const char* k : TextKeysAfterMode)
        put(QLatin1String(k), Edits[QLatin1String(k)]->text());
    putBool(QStringLiteral("cbMergeCells"), cbMergeCells->isChecked());
    putBool(QStringLiteral("cbFirstPointDuplicate"), cbFirstPointDuplicate->isChecked());
    putBool(QStringLiteral("cbInsertEmptyRow"), cbInsertEmptyRow->isChecked());
    // ReportColumnMap prefers a map section to the key, so one left under either name would hide
    // the map written below. The sections have names of their own and are erased separately from
    // the renaming above.
    ini.EraseSection(FOldName + MapSuffix);
    ini.EraseSection(name + MapSuffix);
    TColumnMap map;
    // Rows are collected as they stand, with a missing item read as empty text. Those blank on
    // both sides fall away in EncodeColumnMap: rows "A" with "B5" and an empty one give "A=B5;".
    for (int r = 0; r < vleMICols0->rowCount(); ++r) {
        const QString k = vleMICols0->item(r, 0) ? vleMICols0->item(r, 0)->text() : QString();
        const QString v = vleMICols0->item(r, 1) ? vleMICols0->item(r, 1)->text() : QString();
        map.emplace_back(k, v);
    }
    put(QStringLiteral("vleMICols0"), EncodeColumnMap(map));
    putBool(QStringLiteral("cbOutputPlan"), cbOutputPlan->isChecked());
    putBool(QStringLiteral("rbCurrentSize"), rbCurrentSize->isChecked());
    for (const char* k : {"EditPlanWidth", "EditPlanHeight", "EditCurrScale"})
        put(QLatin1String(k), Edits[QLatin1String(k)]->text());
    putBool(QStringLiteral("CheckBoxChooseScale"), CheckBoxChooseScale->isChecked());
    putBool(QStringLiteral("CheckBoxFindScale"), CheckBoxFindScale->isChecked());
    for (const char* k : {"EditPlanCell", "EditScaleCell"})
        put(QLatin1String(k), Edits[QLatin1String(k)]->text());
    putBool(QStringLiteral("CheckBoxAllLayers"), CheckBoxAllLayers->isChecked());
    putBool(QStringLiteral("CheckBoxClipping"), CheckBoxClipping->isChecked());
    putBool(QStringLiteral("CheckBoxClippingDKK"), CheckBoxClippingDKK->isChecked());
    putBool(QStringLiteral("CheckBoxCoordsList"), CheckBoxCoordsList->isChecked());
    putBool(QStringLiteral("CheckBoxDataList"), CheckBoxDataList->isChecked());
    putBool(QStringLiteral("CheckBoxPlanList"), CheckBoxPlanList->isChecked());
    const std::pair<QCheckBox*, const char*> lists[] = {
        {CheckBoxCoordsList, "EditCoordsList"}, {CheckBoxDataList, "EditDataList"}, {CheckBoxPlanList, "EditPlanList"}};
    // The key is deleted for an unchecked box, not left with its old number. On the next loading
    // the edit then shows the main sheet again.
    for (const auto& [box, key] : lists) {
        if (box->isChecked())
            put(QLatin1String(key), Edits[QLatin1String(key)]->text());
        else
            ini.DeleteKey(name, QLatin1String(key));
    }
    ini.WriteInteger(name, QStringLiteral("SortIndex"), sortIndex);
}

// The window closes with an accepted result only after the report has been stored; otherwise it
// stays open with the user's input.
void TAddReportDlg::accept() {
    if (OKBtnClick())
        QDialog::accept();
}

// --- TGetReportDirDlg

TGetReportDirDlg::TGetReportDirDlg(QWidget* Parent) : QDialog(Parent) {
    // Starts with the folder remembered in the settings file, so the user can often just confirm.
    // The destructor writes it back under the same section and key, and the two places have to
    // agree.
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("GetReportDirDlg"));
    setWindowTitle(QStringLiteral("Параметры сохранения отчетов"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Каталог для сохранения отчетов")));
    auto* row = new QHBoxLayout;
    deReportDir = new QLineEdit;
    deReportDir->setObjectName(QStringLiteral("deReportDir"));
    auto* browse = new QToolButton;
    browse->setObjectName(QStringLiteral("deReportDirButton"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Выбрать каталог"));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString d = QFileDialog::getExistingDirectory(this, QStringLiteral("Выбрать каталог"), deReportDir->text());
        // An empty result means that the choice was cancelled, and the present folder stays.
        if (!d.isEmpty())
            deReportDir->setText(d);
    });
    row->addWidget(deReportDir);
    row->addWidget(browse);
    l->addLayout(row);
    l->addWidget(Buttons(this, true));
    const TIniFile ini(SettingsFilePath());
    deReportDir->setText(ini.ReadString(QStringLiteral("GetReportDirDlg"), QStringLiteral("deReportDir.Text"), QString()));
    deReportDir->setFocus();
    resize(420, 120);
}

TGetReportDirDlg::~TGetReportDirDlg() {
    // Remembers the text however the dialog was closed, Cancel included. The edit can still be
    // read here, because Qt deletes child widgets in the base destructor, after this body.
    // Exceptions have to be caught, since one leaving a destructor ends the program.
    try {
        TIniFile ini(SettingsFilePath());
        ini.WriteString(QStringLiteral("GetReportDirDlg"), QStringLiteral("deReportDir.Text"), deReportDir->text());
    } catch (...) {
        // A settings file that cannot be written costs only the remembered folder.
    }
}

// The control name has to equal the object name given in the constructor, because accept looks the
// row up by it.
const TFieldTable& ReportDirFields() {
    // A folder's name of any length; a control character or a line break is no part of one.
    static const TFieldTable Table{
        QStringLiteral("GetReportDirDlg"),
        {TFieldDecl{QStringLiteral("deReportDir"), QStringLiteral("deReportDir.Text"),
                    QStringLiteral("Каталог для сохранения отчетов"), TextSpec(0, {}), {}}}};
    return Table;
}

void TGetReportDirDlg::accept() {
    // Blank text gets a message of its own that asks for a folder, and text of spaces counts as
    // blank. What remains is checked by the field rule, which looks at the characters of the name.
    if (deReportDir->text().trimmed().isEmpty()) {
        Error(this, QStringLiteral("Укажите каталог для сохранения отчетов"));
        return;
    }
    try {
        ReadField(ReportDirFields().Field(deReportDir->objectName()), deReportDir->text());
    } catch (const EValueRefused& E) {
        Error(this, E.Message());
        return;
    }
    QDialog::accept();
}

// --- TChooseScaleDlg

TChooseScaleDlg::TChooseScaleDlg(QWidget* Parent) : QDialog(Parent) {
    // Offers common denominators in an editable box, so the list is a set of suggestions and
    // another number can be typed. The first entry, 50, is selected at the start, as Qt makes the
    // first item added to an empty box current.
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("ChooseScaleDlg"));
    setWindowTitle(QStringLiteral("Выбор масштаба"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Масштаб плана")));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("1 : ")));
    cbScale = new QComboBox;
    cbScale->setObjectName(QStringLiteral("cbScale"));
    cbScale->setEditable(true);
    cbScale->addItems({"50", "100", "500", "1000", "2000", "5000", "10000", "25000", "50000", "100000"});
    row->addWidget(cbScale, 1);
    l->addLayout(row);
    l->addWidget(Buttons(this, false));
    resize(260, 110);
}

// Also the source of the scale rule in AddReportFields, so a change to the range here reaches the
// report settings as well. Here an empty scale is refused, since the rule is not wrapped in
// EmptyAllowed.
const TFieldTable& ChooseScaleFields() {
    // A scale's denominator: a whole number above zero.
    static const TFieldTable Table{
        QStringLiteral("ChooseScaleDlg"),
        {TFieldDecl{QStringLiteral("cbScale"), QStringLiteral("Scale"), QStringLiteral("Масштаб плана"),
                    WholeSpec(1, std::numeric_limits<int>::max()), QStringLiteral("Неверно указан масштаб!")}}};
    return Table;
}

// Reads currentText and not the selected index, because the user may have typed a number that is
// not in the list. Text such as "0" is refused with the message and the dialog stays open; after
// success the caller finds the scale in cbScale.
void TChooseScaleDlg::accept() {
    try {
        ReadField(ChooseScaleFields().Field(cbScale->objectName()), cbScale->currentText());
    } catch (const EValueRefused& E) {
        Error(this, E.Message());
        return;
    }
    QDialog::accept();
}
