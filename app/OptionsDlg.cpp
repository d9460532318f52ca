/*
 * Builds the settings dialog in code, one builder per tab page, and moves settings between a
 * TOptionsSettings and its controls. Controls are tied to the logic by object name alone: the
 * builders name them, and Find looks them up when loading, reading and enabling. ShowModal records
 * the panel orientation, fills the controls through LoadControls and runs the dialog; closing
 * passes through done, where OK reads the controls, has StoreInputs check a copy and commits that
 * copy. FEdit is the working copy that the style buttons change, so a cancelled dialog leaves the
 * style clauses in FSettings alone. Both OK and Cancel end in ApplySettings, while refused input
 * keeps the dialog open.
 */
#include "OptionsDlg.h"

#include "core/Named.h"
#include "core/ProgramText.h"
#include "frame/ApplySettings.h"
#include "frame/DataMod.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "platform/gis/GisInterfaces.h"
#include "widgets/HelpAccess.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QPointer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// These four helpers return widgets without a parent; ownership starts when the caller adds the
// widget to a layout that already belongs to a page or group box. The name is the key that Find
// uses later, so renaming a control here means renaming it in LoadControls, ReadControls and
// UpdateStates too.
QCheckBox* Check(const char* Name, const QString& Text) {
    return Named(new QCheckBox(Text), Name);
}
QRadioButton* Radio(const char* Name, const QString& Text) {
    return Named(new QRadioButton(Text), Name);
}
QLineEdit* Edit(const char* Name) {
    return Named(new QLineEdit, Name);
}
QLabel* Label(const char* Name, const QString& Text) {
    return Named(new QLabel(Text), Name);
}

const QString TableFilter = QStringLiteral("Таблицы MapInfo (*.tab);;Все файлы (*.*)");

// A table path edit with a browse button; the edit carries the designed name.
QWidget* FileEdit(const char* Name, const QString& Title, QWidget* Parent) {
    // The edit and the button share this box as their parent. UpdateStates relies on that: it
    // disables the edit's parentWidget so that the browse button goes grey along with the edit.
    auto* Box = new QWidget;
    auto* L = new QHBoxLayout(Box);
    L->setContentsMargins(0, 0, 0, 0);
    auto* E = Edit(Name);
    auto* B = new QToolButton;
    B->setText(QStringLiteral("..."));
    L->addWidget(E);
    L->addWidget(B);
    // Parent is the context object, so the connection ends with the dialog. The current text is
    // passed on as the starting path, and a cancelled file dialog returns an empty name, which
    // leaves the edit unchanged.
    QObject::connect(B, &QToolButton::clicked, Parent, [E, Title, Parent] {
        QString F = UiServices().OpenFileName(Parent, Title, E->text(), TableFilter);
        if (!F.isEmpty()) {
            // A path with no dot in it gets the table extension, so "points" becomes "points.tab";
            // a path that already has a dot is taken as chosen.
            if (!F.contains(QLatin1Char('.')))
                F += QStringLiteral(".tab");
            E->setText(F);
        }
    });
    return Box;
}

} // namespace

// Returns null when no descendant has both this name and this type, and the callers dereference
// the result directly, so a name used here must match a control made by a builder. T may be a base
// class: QAbstractButton finds check boxes and radio buttons alike, and QWidget finds whatever
// carries the name.
template <class T> T* TOptionsDlg::Find(const char* Name) const {
    return findChild<T*>(QString::fromLatin1(Name));
}

// The order of the steps matters: the pages are built first, then put into the dialog's layout,
// and the signals are connected last, because the connections look controls up by name. No stored
// values are shown yet; that is left to LoadControls, called from ShowModal.
TOptionsDlg::TOptionsDlg(TOptionsSettings& Settings, QWidget* Parent, TDataModule* DataModule,
                         ISettingsListener* Listener)
    : QDialog(Parent), FSettings(Settings), FListener(Listener), FEdit(Settings), FPages(new QTabWidget) {
    setObjectName(QStringLiteral("OptionsDlg"));
    setWindowTitle(QStringLiteral("Настройки"));
    FPages->setObjectName(QStringLiteral("PageControl1"));
    BuildGeneralPage();
    BuildCoordsPage();
    BuildMeasurementPage();
    BuildReferencePage();
    BuildQueriesPage();

    auto* Buttons = new QDialogButtonBox;
    auto* Ok = Named(Buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "OKBtn");
    Ok->setDefault(true);
    Named(Buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole), "CancelBtn");
    auto* Help = Named(Buttons->addButton(QStringLiteral("&Помощь"), QDialogButtonBox::HelpRole), "HelpBtn");
    // accept and reject both end in the overridden done, which is where the controls are read and
    // the settings applied.
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Through the program's help handler when there is one, which keeps the windows while the
    // browser takes the foreground.
    connect(Help, &QPushButton::clicked, this, [Module = QPointer<TDataModule>(DataModule)] {
        // The module is held through a QPointer, which turns null if the module is destroyed
        // before the dialog. In that case, or when its Help returns false, the help file is opened
        // directly at the same keyword.
        if (!Module || !Module->Help(HelpCommandTopic, QStringLiteral("settings")))
            ShowHelpKeyword(StartupText::HelpFile, QStringLiteral("settings"));
    });

    // FPages is created without a parent and becomes a child of the dialog when this layout takes
    // it. The Find and findChildren calls below search the dialog's descendants, so they would
    // find none of the page controls if they ran before this.
    auto* L = new QVBoxLayout(this);
    L->addWidget(FPages);
    L->addWidget(Buttons);

    // Translucency is previewed on every window at once; closing applies the stored value again.
    auto Preview = [this] {
        // Qt takes opacity as a fraction, so the spin box value is scaled by 255: a value of 204
        // gives 0.8. With the box unchecked the windows become fully opaque, whatever the spin box
        // holds.
        const bool On = Find<QCheckBox>("CheckBoxAlpha")->isChecked();
        const int Value = Find<QSpinBox>("SpinEditAlpha")->value();
        for (QWidget* W : QApplication::topLevelWidgets())
            if (W->isVisible())
                W->setWindowOpacity(On ? Value / 255.0 : 1.0);
    };
    // These signals also fire when LoadControls changes a value, so the preview can run during
    // loading as well as on the user's input.
    connect(Find<QCheckBox>("CheckBoxAlpha"), &QCheckBox::toggled, this, Preview);
    connect(Find<QSpinBox>("SpinEditAlpha"), &QSpinBox::valueChanged, this, Preview);
    // Only a change clears the dependent box, so that loading keeps its stored state.
    connect(Find<QCheckBox>("CheckBoxIntelliLabeling"), &QCheckBox::toggled, this, [this](bool On) {
        if (On)
            Find<QCheckBox>("cbAllowOverlap")->setChecked(false);
    });
    // Excluding adjacent points goes with through numbering, so switching the latter off clears
    // the former as well as greying it. Without this, a disabled box could still be read back as
    // checked.
    connect(Find<QCheckBox>("cbThroughNumbering"), &QCheckBox::toggled, this, [this](bool On) {
        if (!On)
            Find<QCheckBox>("cbExcludeAdjacent")->setChecked(false);
    });
    // Connected after the two handlers above, and Qt calls slots in the order of connection, so
    // dependent boxes are already cleared when UpdateStates runs. Buttons that are not checkable
    // do not emit toggled, so including them in the search costs nothing.
    for (QAbstractButton* B : findChildren<QAbstractButton*>())
        connect(B, &QAbstractButton::toggled, this, [this] { UpdateStates(); });
}

void TOptionsDlg::BuildGeneralPage() {
    auto* Page = new QWidget;
    auto* G = new QGridLayout(Page);
    // r is the next free grid row. A row with two cells uses r for the left one and r++ for the
    // right one, so a new row can be inserted without renumbering those below it.
    int r = 0;
    G->addWidget(Check("CheckBoxSplash", QStringLiteral("Показывать заставку")), r++, 0, 1, 2);
    G->addWidget(Check("CheckBoxAlpha", QStringLiteral("Прозрачность окон (только для Windows 2000/XP)")),
                 r++, 0, 1, 2);
    G->addWidget(
        Label("Label1",
              QStringLiteral("Значение непрозрачности (%1-%2)").arg(AlphaBlendMin).arg(AlphaBlendMax)),
        r, 0);
    auto* Alpha = Named(new QSpinBox, "SpinEditAlpha");
    // A fainter window could not be found again to undo the choice.
    Alpha->setRange(AlphaBlendMin, AlphaBlendMax);
    G->addWidget(Alpha, r++, 1);
    G->addWidget(Check("CheckBoxSnap", QStringLiteral("Осуществлять привязку границ окон к краям экрана")),
                 r++, 0, 1, 2);
    G->addWidget(Check("CheckBoxUpdateCoords", QStringLiteral("Обновлять выборку после работы инструмента")),
                 r++, 0, 1, 2);
    G->addWidget(
        Check("CheckBoxAutoUpdate", QStringLiteral("Автоматически проверять наличие обновлений при запуске")),
        r++, 0, 1, 2);

    // Radio buttons exclude one another within a common parent, so the orientation pair and the
    // coordinate system pair need a group box each. Placed directly on the page, the four would
    // form a single choice.
    auto* Layout = Named(new QGroupBox(QStringLiteral("Расположение панели кнопок:")), "GroupBoxLayout");
    auto* LL = new QHBoxLayout(Layout);
    LL->addWidget(Radio("RadioButtonVert", QStringLiteral("Вертикальное")));
    LL->addWidget(Radio("RadioButtonHor", QStringLiteral("Горизонтальное")));
    auto* Axes = Named(new QGroupBox(QStringLiteral("Система координат")), "GroupBoxCoordSystem");
    auto* AL = new QVBoxLayout(Axes);
    AL->addWidget(Radio("rbMathCoords", QStringLiteral("Математическая (как в MapInfo)")));
    AL->addWidget(Radio("rbGeoCoords", QStringLiteral("Геодезическая")));
    G->addWidget(Layout, r, 0);
    G->addWidget(Axes, r++, 1);

    auto* Grid = Named(new QGroupBox, "GroupBoxGrid");
    auto* GG = new QGridLayout(Grid);
    GG->addWidget(Check("CheckBoxShowGrid", QStringLiteral("Отображать координатную сетку")), 0, 0, 1, 3);
    GG->addWidget(Label("LabelGridLayer", QStringLiteral("На слой")), 1, 0);
    // The list stays empty here; LoadControls fills it with the layers of the map at each showing.
    // Because it is not editable, the user can choose a listed layer but cannot type a name.
    auto* Layer = Named(new QComboBox, "ComboBoxGridLayer");
    Layer->setEditable(false);
    GG->addWidget(Layer, 1, 1);
    auto* Sym = Named(new QPushButton(QStringLiteral(" Стиль узлов")), "SymStyleBtn");
    // The picked style goes into FEdit, not FSettings. ReadControls starts from FEdit, so the
    // style is stored on OK and dropped on Cancel.
    connect(Sym, &QPushButton::clicked, this, [this] { PickStyle(FEdit.FCrossStyle, false); });
    GG->addWidget(Sym, 1, 2);
    GG->addWidget(Label("LabelGridBeg", QStringLiteral("Начальная точка")), 2, 0);
    GG->addWidget(Label("LabelGridBegX", QStringLiteral("X")), 3, 0);
    GG->addWidget(Edit("EditGridBegX"), 3, 1);
    GG->addWidget(Label("LabelGridBegY", QStringLiteral("Y")), 4, 0);
    GG->addWidget(Edit("EditGridBegY"), 4, 1);
    GG->addWidget(Label("LabelGridStep", QStringLiteral("Шаг")), 5, 0);
    GG->addWidget(Edit("EditGridStep"), 5, 1);
    GG->addWidget(Check("CheckBoxGridScaleEffect", QStringLiteral("Масштабный эффект координатной сетки")), 6,
                  0, 1, 3);
    GG->addWidget(Label("LabelGridScaleMin", QStringLiteral("Минимум")), 7, 0);
    GG->addWidget(Edit("EditGridScaleMin"), 7, 1);
    GG->addWidget(Label("LabelGridScaleMax", QStringLiteral("Максимум")), 8, 0);
    GG->addWidget(Edit("EditGridScaleMax"), 8, 1);
    GG->addWidget(Check("CheckBoxGridLabel", QStringLiteral("Подписывать выходы сетки")), 9, 0, 1, 3);
    // The digit at the end of each radio name is the value of FGridLabelMode it stands for, which
    // LoadControls and ReadControls spell out again.
    auto* LabelMode = Named(new QGroupBox, "RadioGroupGridLabel");
    auto* LM = new QVBoxLayout(LabelMode);
    LM->addWidget(Radio("RadioGridLabel0", QStringLiteral("Только левый нижний")));
    LM->addWidget(Radio("RadioGridLabel1", QStringLiteral("Все выходы сетки")));
    GG->addWidget(LabelMode, 10, 0, 1, 3);
    G->addWidget(Grid, r++, 0, 1, 2);

    auto* Plans = Named(new QGroupBox(QStringLiteral("Вывод планов в отчетах")), "GroupBoxPlans");
    auto* PL = new QGridLayout(Plans);
    PL->addWidget(Label("LabelWidthKoeff", QStringLiteral("Коэффициент ширины")), 0, 0);
    PL->addWidget(Edit("EditWidthKoeff"), 0, 1);
    PL->addWidget(Label("LabelHeightKoeff", QStringLiteral("Коэффициент высоты")), 1, 0);
    PL->addWidget(Edit("EditHeightKoeff"), 1, 1);
    G->addWidget(Plans, r++, 0, 1, 2);
    G->setRowStretch(r, 1);
    FPages->addTab(Page, QStringLiteral("Общие"));
}

void TOptionsDlg::BuildCoordsPage() {
    auto* Page = new QWidget;
    auto* G = new QGridLayout(Page);
    int r = 0;
    G->addWidget(Check("CheckBoxExpand", QStringLiteral("Разворачивать дерево координат")), r++, 0, 1, 2);
    G->addWidget(Check("CheckBoxShowKolvo", QStringLiteral("Подсчитывать общее количество полигонов/узлов")),
                 r++, 0, 1, 2);
    G->addWidget(Label("LabelMethodKolvo", QStringLiteral("Метод")), r, 0);
    auto* Kolvo = Named(new QComboBox, "ComboBoxMethodKolvo");
    // The position in this list is the stored value of FMethodKolvo, so reordering the items would
    // change the meaning of settings already saved.
    Kolvo->addItems(
        {QStringLiteral("Количество на нижележащем уровне"), QStringLiteral("Количество на текущем уровне")});
    G->addWidget(Kolvo, r++, 1);
    G->addWidget(Check("CheckBoxShowAreaOrLength", QStringLiteral("Показывать площадь/длину объектов")), r++,
                 0, 1, 2);

    auto* Round = new QHBoxLayout;
    Round->addWidget(Label("LabelXYLRound", QStringLiteral("Точность отображения")));
    auto* Spin = Named(new QSpinBox, "EditXYLRound");
    Spin->setRange(XYLRoundMin, XYLRoundMax);
    Round->addWidget(Spin);
    Round->addWidget(Label("LabelXYLRound2", QStringLiteral("знака")));
    Round->addStretch();
    G->addLayout(Round, r++, 0, 1, 2);

    auto* Angles = Named(new QGroupBox(QStringLiteral("Отображение градусов:")), "GroupBoxDegrees");
    auto* AL = new QGridLayout(Angles);
    // The four radio buttons share one parent and would otherwise exclude one another. The two
    // button groups split them into independent pairs, so that a format for degrees and a form for
    // seconds can be chosen at the same time.
    auto* DegGroup = new QButtonGroup(Angles);
    auto* SecGroup = new QButtonGroup(Angles);
    auto* rbDegrees = Radio("rbDegrees", QStringLiteral("Десятичные градусы"));
    auto* rbGrades = Radio("rbGrades", QStringLiteral("Градусы/Минуты/Секунды"));
    auto* rbSec = Radio("rbSec", QStringLiteral("XXX°XX’XX”"));
    auto* rbMin = Radio("rbMin", QStringLiteral("XXX°XX.X’"));
    DegGroup->addButton(rbDegrees);
    DegGroup->addButton(rbGrades);
    SecGroup->addButton(rbSec);
    SecGroup->addButton(rbMin);
    AL->addWidget(rbDegrees, 0, 0);
    AL->addWidget(rbGrades, 1, 0);
    AL->addWidget(Label("LabelSec", QStringLiteral("Вид:")), 0, 1);
    AL->addWidget(rbSec, 0, 2);
    AL->addWidget(rbMin, 1, 2);
    G->addWidget(Angles, r++, 0, 1, 2);

    auto* Numbers = Named(new QGroupBox, "GroupBoxNumbers");
    auto* NL = new QGridLayout(Numbers);
    // n counts grid rows here: the left cell of a row uses n and the right cell n++, which moves
    // on to the next row.
    int n = 0;
    NL->addWidget(Check("NumberPoints", QStringLiteral("Показывать номера точек")), n, 0);
    NL->addWidget(Check("Arrows", QStringLiteral("Показывать направление обхода")), n++, 1);
    NL->addWidget(Check("CheckPoint", QStringLiteral("Помечать выбранную точку")), n, 0);
    NL->addWidget(Check("cbAllowOverlap", QStringLiteral("Номера точек могут накладываться")), n++, 1);
    NL->addWidget(Check("cbForAll", QStringLiteral("Всех селектированных объектов")), n, 0);
    NL->addWidget(
        Check("CheckBoxIntelliLabeling", QStringLiteral("Интеллектуальная расстановка номеров точек")), n++,
        1);
    auto* NodeStyle = Named(new QPushButton(QStringLiteral(" Стиль узлов")), "BitBtnNodeStyle");
    auto* LabelFont = Named(new QPushButton(QStringLiteral("Шрифт подписей")), "BitBtnLabelFont");
    connect(NodeStyle, &QPushButton::clicked, this, [this] { PickStyle(FEdit.FNumberStyle, false); });
    connect(LabelFont, &QPushButton::clicked, this, [this] { PickStyle(FEdit.FLabelStyle, true); });
    NL->addWidget(NodeStyle, n, 0);
    NL->addWidget(LabelFont, n++, 1);
    NL->addWidget(Label("LabelPrefix", QStringLiteral("Префикс номеров точек")), n, 0);
    NL->addWidget(Edit("EditPrefix"), n++, 1);
    NL->addWidget(Label("LabelPostfix", QStringLiteral("Постфикс номеров точек")), n, 0);
    NL->addWidget(Edit("EditPostfix"), n++, 1);
    NL->addWidget(Check("cbThroughNumbering", QStringLiteral("Сквозная нумерация точек")), n, 0);
    NL->addWidget(Check("cbExcludeAdjacent", QStringLiteral("Исключить смежные точки")), n++, 1);
    auto* Through = Named(new QComboBox, "ComboBoxThroughMethod");
    // As with the counting method, the item's position is what is stored, here in FThroughMethod.
    Through->addItems({QStringLiteral("по всем селектированным объектам"),
                       QStringLiteral("только по частям сложного объекта")});
    NL->addWidget(Through, n++, 0, 1, 2);
    NL->addWidget(Label("LabelFirstNumber", QStringLiteral("Нумерация точек начинается с ")), n, 0);
    NL->addWidget(Edit("EditFirstNumber"), n++, 1);
    NL->addWidget(Check("cbNumShowCoords", QStringLiteral("Отображать координаты вместе с номером точки")),
                  n++, 0, 1, 2);
    G->addWidget(Numbers, r++, 0, 1, 2);

    auto* Table = Named(new QGroupBox, "GroupBoxPointTable");
    auto* TL = new QGridLayout(Table);
    TL->addWidget(Check("CheckBoxPointTable", QStringLiteral("Подключить таблицу с узловыми точками")), 0, 0,
                  1, 4);
    // The dialog itself is passed as the parent of the file dialog and as the connection's
    // context; the returned box is owned by the group box once its layout takes it.
    TL->addWidget(FileEdit("EditPointTable", QStringLiteral("Укажите таблицу с узловыми точками"), this), 1,
                  0, 1, 4);
    TL->addWidget(Label("LabelPointNameCol", QStringLiteral("Название точки из колонки")), 2, 0, 1, 2);
    TL->addWidget(Edit("EditPointNameCol"), 2, 2, 1, 2);
    TL->addWidget(Radio("rbPointInObject", QStringLiteral("Точки созданы в таблице как точечные объекты")), 3,
                  0, 1, 4);
    TL->addWidget(Radio("rbPointInCol", QStringLiteral("Координаты точек в колонках")), 4, 0, 1, 4);
    TL->addWidget(Label("LabelPointXCol", QStringLiteral("X")), 5, 0);
    TL->addWidget(Edit("EditPointXCol"), 5, 1);
    TL->addWidget(Label("LabelPointYCol", QStringLiteral("Y")), 5, 2);
    TL->addWidget(Edit("EditPointYCol"), 5, 3);
    G->addWidget(Table, r++, 0, 1, 2);
    G->setRowStretch(r, 1);
    FPages->addTab(Page, QStringLiteral("Координаты и сообщения"));
}

void TOptionsDlg::BuildMeasurementPage() {
    auto* Page = new QWidget;
    auto* G = new QGridLayout(Page);
    const QString Head = QStringLiteral("Для текущей точки измеряется: \n");
    const char* Radios[] = {"rbMethod1", "rbMethod2", "rbMethod3"};
    const char* Labels[] = {"LabelMethod1", "LabelMethod2", "LabelMethod3"};
    const QString Texts[] = {
        Head + QStringLiteral("  - РАССТОЯНИЕ до следующей точки в объекте\n  - УГОЛ на текущей точке"),
        Head + QStringLiteral(
                   "  - РАССТОЯНИЕ до предыдущей точки в объекте\n  - УГОЛ от предыдущей линии объекта"),
        Head + QStringLiteral("  - РАССТОЯНИЕ от первой точки опорной прямой\n  - УГОЛ от опорной прямой")};
    auto* Methods = new QButtonGroup(Page);
    // Method i takes rows 2i and 2i + 1, the button above its explanation: rows 0 and 1, 2 and 3,
    // 4 and 5. The group boxes in the second column start at rows 0 and 4, next to the first and
    // third methods, which are the ones that enable them in UpdateStates.
    for (int i = 0; i < 3; ++i) {
        auto* R = Radio(Radios[i], QStringLiteral("Метод №%1").arg(i + 1));
        Methods->addButton(R, i);
        G->addWidget(R, 2 * i, 0);
        G->addWidget(Label(Labels[i], Texts[i]), 2 * i + 1, 0);
    }
    // These two radio buttons have the group box as their parent, so they do not take part in the
    // choice of method made on the page itself.
    auto* Angles = Named(new QGroupBox(QStringLiteral(" Измеряемые углы: ")), "rgAngles");
    auto* AL = new QVBoxLayout(Angles);
    AL->addWidget(Radio("rbLeftAngles", QStringLiteral("Левые углы")));
    AL->addWidget(Radio("rbRightAngles", QStringLiteral("Правые углы")));
    G->addWidget(Angles, 0, 1, 2, 1);
    auto* Base = Named(new QGroupBox(QStringLiteral(" Опорная прямая: ")), "GroupBoxBaseLine");
    auto* BL = new QGridLayout(Base);
    BL->addWidget(Label("LabelX1", QStringLiteral("X1:")), 0, 0);
    BL->addWidget(Edit("Edit1"), 0, 1);
    BL->addWidget(Label("LabelY1", QStringLiteral("Y1:")), 0, 2);
    BL->addWidget(Edit("Edit2"), 0, 3);
    BL->addWidget(Label("LabelX2", QStringLiteral("X2:")), 1, 0);
    BL->addWidget(Edit("Edit3"), 1, 1);
    BL->addWidget(Label("LabelY2", QStringLiteral("Y2:")), 1, 2);
    BL->addWidget(Edit("Edit4"), 1, 3);
    auto* Pick = Named(new QToolButton, "SpeedButton1");
    Pick->setText(QStringLiteral("Выбрать опорную прямую на Карте"));
    Pick->setCheckable(true);
    BL->addWidget(Pick, 2, 0, 1, 4);
    G->addWidget(Base, 4, 1, 2, 1);
    G->setRowStretch(6, 1);
    FPages->addTab(Page, QStringLiteral("Измерения"));
}

void TOptionsDlg::BuildReferencePage() {
    auto* Page = new QWidget;
    auto* L = new QVBoxLayout(Page);
    L->addWidget(Label("LabelRefTable", QStringLiteral("Таблица со справочными данными")));
    L->addWidget(FileEdit("EditRefTable", QStringLiteral("Укажите таблицу со справочными данными"), this));
    auto* Method = Named(new QGroupBox(QStringLiteral("Передавать данные в MapInfo")), "GroupBoxRefMethod");
    auto* ML = new QVBoxLayout(Method);
    ML->addWidget(Radio("rbRefLastObject", QStringLiteral("На последний объект слоя")));
    ML->addWidget(Radio("rbRefSelection", QStringLiteral("На селектированные объекты")));
    L->addWidget(Method);
    auto* Security = Named(new QGroupBox(QStringLiteral("Уровень безопасности")), "GroupBoxRefSecurity");
    auto* SL = new QGridLayout(Security);
    const char* Radios[] = {"rbHigh", "rbMedium", "rbLow"};
    const char* Labels[] = {"lbHigh", "lbMedium", "lbLow"};
    const QString Texts[] = {
        QStringLiteral(
            "&Высокая. Разрешается передача данных в MapInfo только на объекты \nредактируемого слоя."),
        QStringLiteral("&Средняя. Решение о передаче данных в MapInfo на не редактируемый \nслой принимается "
                       "пользователем."),
        QStringLiteral(
            "Н&изкая (не рекомендуется). Защита от передачи данных в MapInfo на \nне редактируемый слой "
            "отсутствует. ")};
    // The radio button has no text of its own; a flat push button beside it serves as the label,
    // because it can show text of several lines with an accelerator and pass a click on to the
    // radio button.
    for (int i = 0; i < 3; ++i) {
        auto* R = Radio(Radios[i], QString());
        auto* Lb = Named(new QPushButton(Texts[i]), Labels[i]);
        Lb->setFlat(true);
        Lb->setStyleSheet(QStringLiteral("text-align: left"));
        connect(Lb, &QPushButton::clicked, R, [R] { R->setChecked(true); });
        SL->addWidget(R, i, 0);
        SL->addWidget(Lb, i, 1);
    }
    SL->setColumnStretch(1, 1);
    L->addWidget(Security);
    L->addStretch();
    FPages->addTab(Page, QStringLiteral("Справочник"));
}

void TOptionsDlg::BuildQueriesPage() {
    auto* Page = new QWidget;
    auto* L = new QVBoxLayout(Page);
    L->addWidget(Check("CheckBoxQLPanelVisible", QStringLiteral("Видимость панели инструментов")));
    L->addWidget(Check("CheckBoxQLStatusVisible", QStringLiteral("Видимость строки состояния")));
    L->addWidget(
        Check("CheckBoxQLAutoFind", QStringLiteral("Автоматически позиционироваться на выборке в карте")));
    L->addStretch();
    FPages->addTab(Page, QStringLiteral("Библиотека запросов"));
}

// Works out the enabled state purely from what is checked now and changes no values, so it can be
// run at any time and repeatedly. It runs after a toggle and once at the end of LoadControls. A
// control that depends on two boxes has to test both, since a disabled box may still be checked.
void TOptionsDlg::UpdateStates() {
    auto On = [this](const char* Name) { return Find<QAbstractButton>(Name)->isChecked(); };
    auto Enable = [this](std::initializer_list<const char*> Names, bool E) {
        for (const char* N : Names)
            Find<QWidget>(N)->setEnabled(E);
    };
    Enable({"Label1", "SpinEditAlpha"}, On("CheckBoxAlpha"));
    const bool Grid = On("CheckBoxShowGrid");
    Enable({"LabelGridLayer", "ComboBoxGridLayer", "SymStyleBtn", "LabelGridBeg", "LabelGridBegX",
            "EditGridBegX", "LabelGridBegY", "EditGridBegY", "LabelGridStep", "EditGridStep",
            "CheckBoxGridScaleEffect", "CheckBoxGridLabel"},
           Grid);
    // The scale limits need the grid itself and its scale effect: with the grid off and the effect
    // still checked they stay disabled.
    Enable({"LabelGridScaleMin", "EditGridScaleMin", "LabelGridScaleMax", "EditGridScaleMax"},
           Grid && On("CheckBoxGridScaleEffect"));
    Enable({"RadioGroupGridLabel"}, Grid && On("CheckBoxGridLabel"));
    Enable({"LabelMethodKolvo", "ComboBoxMethodKolvo"}, On("CheckBoxShowKolvo"));
    Enable({"LabelSec", "rbSec", "rbMin"}, On("rbGrades"));
    // The one inverted rule here: intelligent placement rules out overlapping numbers, so this box
    // is open only while that one is unchecked.
    Enable({"cbAllowOverlap"}, !On("CheckBoxIntelliLabeling"));
    Enable({"cbExcludeAdjacent", "ComboBoxThroughMethod"}, On("cbThroughNumbering"));
    const bool Table = On("CheckBoxPointTable");
    Enable({"EditPointTable", "LabelPointNameCol", "EditPointNameCol", "rbPointInObject", "rbPointInCol"},
           Table);
    // Enabling the edit by name does not reach the unnamed browse button next to it; their common
    // parent box does.
    Find<QWidget>("EditPointTable")->parentWidget()->setEnabled(Table);
    // The coordinate columns matter only when the coordinates are kept in columns, so they need
    // both the connected table and that radio button.
    Enable({"LabelPointXCol", "EditPointXCol", "LabelPointYCol", "EditPointYCol"},
           Table && On("rbPointInCol"));
    Enable({"rgAngles"}, On("rbMethod1"));
    Enable({"GroupBoxBaseLine"}, On("rbMethod3"));
}

// Borrows the host's own style dialog, which works on the host's current style. The current style
// is remembered, replaced by Clause so that the dialog opens with it, read back into Clause after
// the command, and then restored, so that choosing a style for the settings does not change what
// the user draws with.
void TOptionsDlg::PickStyle(QString& Clause, bool Font) {
    const QString Current = Font ? QStringLiteral("CurrentFont()") : QStringLiteral("CurrentSymbol()");
    BeginHostDialog(winId());
    // BeginHostDialog must be matched by EndHostDialog on both ways out, hence the catch that ends
    // it and passes the exception on.
    try {
        const QString Remembered = MapInfoApp->Eval(Current);
        MapInfoApp->Do(QStringLiteral("Set Style ") + Clause);
        MapInfoApp->RunMenuCommand(Font ? 504 : 503);
        // This has to come after the menu command and before the remembered style is put back;
        // otherwise Clause would receive the wrong style.
        Clause = MapInfoApp->Eval(Current);
        MapInfoApp->Do(QStringLiteral("Set Style ") + Remembered);
    } catch (...) {
        EndHostDialog();
        throw;
    }
    EndHostDialog();
}

// The orientation is not part of TOptionsSettings, so it comes in as an argument and goes out
// through the callback. It must be set before LoadControls, which checks the radio button from it,
// and done later compares against it. The result of exec is not returned; OnClosed reports it.
void TOptionsDlg::ShowModal(int Page, bool Horizontal, std::function<void(bool Horizontal)> LayoutChanged) {
    HorizontalLayout = Horizontal;
    OnLayoutChanged = std::move(LayoutChanged);
    LoadControls(Page);
    exec();
}

// Fills the controls from FSettings at each showing, so edits abandoned in an earlier showing do
// not come back. The order counts where one box clears another: the controlling box is set first
// and the dependent one after it.
void TOptionsDlg::LoadControls(int Page) {
    const TOptionsSettings& S = FSettings;
    // Discards styles picked in an earlier showing that was cancelled.
    FEdit = S;
    const TOptionsInputs In = InputsFromSettings(S);
    // For radio buttons this is called with true on the one to select, and exclusivity clears its
    // partner. Passing false would not do, as Qt does not let the checked button of an exclusive
    // group be unchecked that way.
    auto SetCheck = [this](const char* Name, bool On) { Find<QAbstractButton>(Name)->setChecked(On); };
    auto SetText = [this](const char* Name, const QString& T) { Find<QLineEdit>(Name)->setText(T); };

    SetCheck("CheckBoxSplash", S.FShowSplash);
    SetCheck("CheckBoxAlpha", S.FAlpaBlend);
    Find<QSpinBox>("SpinEditAlpha")->setValue(VisibleAlphaBlend(S.FAlpaBlendValue));
    SetCheck("CheckBoxSnap", S.FScreenSnap);
    SetCheck("CheckBoxUpdateCoords", S.FUpdateCoords);
    SetCheck("CheckBoxAutoUpdate", S.FAutoUpdate);
    SetCheck(HorizontalLayout ? "RadioButtonHor" : "RadioButtonVert", true);
    SetCheck(S.FCoordSystem == 1 ? "rbGeoCoords" : "rbMathCoords", true);

    auto* Layers = Find<QComboBox>("ComboBoxGridLayer");
    Layers->clear();
    // The layers are asked for only with the companion program present and its ActiveWindow global
    // reading "1"; otherwise the list stays empty.
    if (MBVars && MBVars->GetGlobal(MBGlobal::ActiveWindow) == QStringLiteral("1")) {
        QStringList L;
        ListMapLayers(L);
        Layers->addItems(L);
    }
    // findText gives -1 for a layer that is not in the list, which leaves the box without a
    // selection. ReadControls then hands an empty layer text to StoreInputs.
    Layers->setCurrentIndex(Layers->findText(S.FGridLayer));
    SetCheck("CheckBoxShowGrid", S.FShowGrid);
    SetText("EditGridBegX", In.GridBegX);
    SetText("EditGridBegY", In.GridBegY);
    SetText("EditGridStep", In.GridStep);
    SetCheck("CheckBoxGridScaleEffect", S.FGridScaleEffect);
    SetText("EditGridScaleMin", In.GridScaleMin);
    SetText("EditGridScaleMax", In.GridScaleMax);
    SetCheck("CheckBoxGridLabel", S.FGridLabel);
    SetCheck(S.FGridLabelMode == 1 ? "RadioGridLabel1" : "RadioGridLabel0", true);
    SetText("EditWidthKoeff", In.WidthKoeff);
    SetText("EditHeightKoeff", In.HeightKoeff);

    SetCheck("CheckBoxExpand", S.FFullExpand);
    SetCheck("CheckBoxShowKolvo", S.FShowKolvo);
    Find<QComboBox>("ComboBoxMethodKolvo")->setCurrentIndex(S.FMethodKolvo);
    SetCheck("CheckBoxShowAreaOrLength", S.FShowAreaOrLength);
    Find<QSpinBox>("EditXYLRound")->setValue(S.FXYLRound);
    SetCheck(S.FDegrees ? "rbDegrees" : "rbGrades", true);
    SetCheck(S.FSec ? "rbSec" : "rbMin", true);
    SetCheck("NumberPoints", S.FNumberPoints);
    SetCheck("Arrows", S.FArrows);
    SetCheck("CheckPoint", S.FCheckPoint);
    // Set before cbAllowOverlap, because its toggled handler clears that box. The stored state
    // written on the next line then wins.
    SetCheck("CheckBoxIntelliLabeling", S.FIntelliLabeling);
    SetCheck("cbAllowOverlap", S.FAllowOverlap);
    SetCheck("cbForAll", S.FcbForAll);
    SetText("EditPrefix", S.FLabelPrefix);
    SetText("EditPostfix", S.FLabelPostfix);
    // The same order rule: turning this off clears cbExcludeAdjacent, whose stored state is
    // therefore set afterwards.
    SetCheck("cbThroughNumbering", S.FcbThroughNumbering);
    SetCheck("cbExcludeAdjacent", S.FcbExcludeAdjacent);
    Find<QComboBox>("ComboBoxThroughMethod")->setCurrentIndex(S.FThroughMethod);
    SetText("EditFirstNumber", In.FirstNumber);
    SetCheck("cbNumShowCoords", S.FcbNumShowCoords);
    SetCheck("CheckBoxPointTable", S.FCheckBoxPointTable);
    SetText("EditPointTable", S.FEditPointTable);
    SetText("EditPointNameCol", S.FEditPointNameCol);
    SetCheck(S.FPointInObject ? "rbPointInObject" : "rbPointInCol", true);
    SetText("EditPointXCol", S.FEditPointXCol);
    SetText("EditPointYCol", S.FEditPointYCol);

    const char* Methods[] = {"rbMethod1", "rbMethod2", "rbMethod3"};
    // A stored method outside 0 to 2 falls back to the first one: 5 selects rbMethod1.
    SetCheck(Methods[S.FMethod >= 0 && S.FMethod <= 2 ? S.FMethod : 0], true);
    SetCheck(S.FLeftAngles ? "rbLeftAngles" : "rbRightAngles", true);
    SetText("Edit1", In.BaseLineX1);
    SetText("Edit2", In.BaseLineY1);
    SetText("Edit3", In.BaseLineX2);
    SetText("Edit4", In.BaseLineY2);
    Find<QWidget>("SpeedButton1")
        ->setEnabled(MBVars && MBVars->GetGlobal(MBGlobal::ActiveWindow) == QStringLiteral("1"));

    SetText("EditRefTable", S.FRefTable);
    // Another value selects neither button. With none checked, as in a dialog shown for the first
    // time, ReadControls stores 1.
    if (S.FRefMethod == 0 || S.FRefMethod == 1)
        SetCheck(S.FRefMethod == 0 ? "rbRefLastObject" : "rbRefSelection", true);
    const char* Levels[] = {"rbHigh", "rbMedium", "rbLow"};
    // A level outside 0 to 2 likewise checks nothing here, and with none of the three checked
    // ReadControls yields 1, the medium level.
    if (S.FRefSecurity >= 0 && S.FRefSecurity <= 2)
        SetCheck(Levels[S.FRefSecurity], true);
    SetCheck("CheckBoxQLPanelVisible", S.FcbQLPanelVisible);
    SetCheck("CheckBoxQLStatusVisible", S.FcbQLStatusVisible);
    SetCheck("CheckBoxQLAutoFind", S.FcbQLAutoFind);
    // Needed even though toggling calls it too: a box whose stored state equals its present one
    // emits no signal, so its dependents might not be updated otherwise.
    UpdateStates();
    FPages->setCurrentIndex(Page);
}

// The counterpart of LoadControls. Plain values go straight into In.Values, while the typed
// numbers and the grid layer stay text, to be checked by StoreInputs. Nothing is stored here, so a
// refused input has no effect on the settings.
TOptionsInputs TOptionsDlg::ReadControls() const {
    TOptionsInputs In;
    TOptionsSettings& V = In.Values;
    // Starting from FEdit carries over the styles chosen through PickStyle and whatever settings
    // have no control in this dialog.
    V = FEdit;
    auto On = [this](const char* Name) { return Find<QAbstractButton>(Name)->isChecked(); };
    auto Text = [this](const char* Name) { return Find<QLineEdit>(Name)->text(); };

    V.FShowSplash = On("CheckBoxSplash");
    V.FAlpaBlend = On("CheckBoxAlpha");
    V.FAlpaBlendValue = VisibleAlphaBlend(Find<QSpinBox>("SpinEditAlpha")->value());
    V.FScreenSnap = On("CheckBoxSnap");
    V.FUpdateCoords = On("CheckBoxUpdateCoords");
    V.FAutoUpdate = On("CheckBoxAutoUpdate");
    V.FCoordSystem = On("rbGeoCoords") ? 1 : 0;
    V.FShowGrid = On("CheckBoxShowGrid");
    In.GridLayerText = Find<QComboBox>("ComboBoxGridLayer")->currentText();
    In.GridBegX = Text("EditGridBegX");
    In.GridBegY = Text("EditGridBegY");
    In.GridStep = Text("EditGridStep");
    V.FGridScaleEffect = On("CheckBoxGridScaleEffect");
    In.GridScaleMin = Text("EditGridScaleMin");
    In.GridScaleMax = Text("EditGridScaleMax");
    V.FGridLabel = On("CheckBoxGridLabel");
    V.FGridLabelMode = On("RadioGridLabel1") ? 1 : 0;
    In.WidthKoeff = Text("EditWidthKoeff");
    In.HeightKoeff = Text("EditHeightKoeff");

    V.FFullExpand = On("CheckBoxExpand");
    V.FShowKolvo = On("CheckBoxShowKolvo");
    V.FMethodKolvo = Find<QComboBox>("ComboBoxMethodKolvo")->currentIndex();
    V.FShowAreaOrLength = On("CheckBoxShowAreaOrLength");
    V.FXYLRound = Find<QSpinBox>("EditXYLRound")->value();
    V.FDegrees = On("rbDegrees");
    V.FSec = On("rbSec");
    V.FNumberPoints = On("NumberPoints");
    V.FArrows = On("Arrows");
    V.FCheckPoint = On("CheckPoint");
    V.FAllowOverlap = On("cbAllowOverlap");
    V.FcbForAll = On("cbForAll");
    V.FIntelliLabeling = On("CheckBoxIntelliLabeling");
    V.FLabelPrefix = Text("EditPrefix");
    V.FLabelPostfix = Text("EditPostfix");
    V.FcbThroughNumbering = On("cbThroughNumbering");
    V.FcbExcludeAdjacent = On("cbExcludeAdjacent");
    V.FThroughMethod = Find<QComboBox>("ComboBoxThroughMethod")->currentIndex();
    In.FirstNumber = Text("EditFirstNumber");
    V.FcbNumShowCoords = On("cbNumShowCoords");
    V.FCheckBoxPointTable = On("CheckBoxPointTable");
    V.FEditPointTable = Text("EditPointTable");
    V.FEditPointNameCol = Text("EditPointNameCol");
    // Read from the opposite button, so that with neither checked the result is points as objects.
    V.FPointInObject = !On("rbPointInCol");
    V.FEditPointXCol = Text("EditPointXCol");
    V.FEditPointYCol = Text("EditPointYCol");

    // Tested from the third method down, with 0 as the remainder, so the result stays within the 0
    // to 2 that LoadControls accepts.
    V.FMethod = On("rbMethod3") ? 2 : On("rbMethod2") ? 1 : 0;
    V.FLeftAngles = On("rbLeftAngles");
    In.BaseLineX1 = Text("Edit1");
    In.BaseLineY1 = Text("Edit2");
    In.BaseLineX2 = Text("Edit3");
    In.BaseLineY2 = Text("Edit4");

    V.FRefTable = Text("EditRefTable");
    V.FRefMethod = On("rbRefLastObject") ? 0 : 1;
    // The order of the buttons is high 0, medium 1, low 2; medium is the remainder and so also
    // covers the case of no button checked.
    V.FRefSecurity = On("rbHigh") ? 0 : On("rbLow") ? 2 : 1;
    V.FcbQLPanelVisible = On("CheckBoxQLPanelVisible");
    V.FcbQLStatusVisible = On("CheckBoxQLStatusVisible");
    V.FcbQLAutoFind = On("CheckBoxQLAutoFind");
    return In;
}

// OK, Cancel and closing by Escape meet here. On OK the input is checked before the base class is
// called, so returning early keeps the dialog open. The previous grid layer and reference table
// are taken first, because FSettings is overwritten further down and later steps need the old
// values.
void TOptionsDlg::done(int Result) {
    const QString GridLayerBefore = FSettings.FGridLayer;
    const QString RefTableBefore = FSettings.FRefTable;
    if (Result == QDialog::Accepted) {
        TOptionsInputs In = ReadControls();
        // StoreInputs writes into a copy, so an error found halfway leaves FSettings as it was.
        TOptionsSettings Stored = FSettings;
        if (auto E = StoreInputs(In, Stored)) {
            // The page is switched first, since a control on a hidden page could not show the
            // focus. A disabled control cannot take it either, and then only the page and the
            // message point to the error.
            FPages->setCurrentIndex(E->Page);
            if (QWidget* W = findChild<QWidget*>(E->Control); W && W->isEnabled())
                W->setFocus();
            UiServices().MessageBox(this, E->Message, StartupText::AppTitle, TMsgIcon::Error,
                                    TMsgButtons::Ok);
            return; // the dialog stays open, nothing stored
        }
        // Shows the first number as StoreInputs left it in In, which may differ from what was
        // typed.
        Find<QLineEdit>("EditFirstNumber")->setText(In.FirstNumber);
        // The layer in use before this dialog is kept beside the new one. Cancel records it as
        // well, so after closing either way FOldGridLayer holds the layer the dialog started with.
        Stored.FOldGridLayer = GridLayerBefore;
        FSettings = Stored;
        const bool Horizontal = !Find<QAbstractButton>("RadioButtonVert")->isChecked();
        // The callback runs for a real change of orientation only, and after FSettings already
        // holds the new values. HorizontalLayout is updated first, so it agrees with the panel by
        // then.
        if (Horizontal != HorizontalLayout) {
            HorizontalLayout = Horizontal;
            if (OnLayoutChanged)
                OnLayoutChanged(Horizontal);
        }
    } else {
        FSettings.FOldGridLayer = GridLayerBefore;
    }
    // Hides the dialog and ends the loop started by exec, but exec returns only after this method
    // does. The steps below therefore finish before ShowModal returns to its caller.
    QDialog::done(Result);
    const bool Stored = Result == QDialog::Accepted;
    // Cancel skips the control styles but not ApplySettings, which it still needs to undo the
    // opacity preview.
    if (Stored)
        ApplyControlStyles(FSettings);
    // Without the companion program only the window effects can be applied.
    ApplySettings(FSettings, Stored && MBVars, this, FListener, RefTableBefore);
    // Comes last, when the settings have been applied, and tells the receiver whether they were
    // stored. It is not called for refused input, because that case has returned above.
    if (OnClosed)
        OnClosed(Stored);
}
