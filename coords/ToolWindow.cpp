#include "ToolWindow.h"

#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SettingsFile.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "widgets/AngleEdit.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Pages in notebook order.
const TToolPage PageOrder[] = {idExtension,    idLineAtAAngle,   idChangeAttr,   idFind,
                               idLineZasechka, idAngleZasechka,  idMoveParallel, idPartion,
                               idRegionPlus,   idChangeGeometry, idChangeByPass, idTruncCoords,
                               idRotate,       idBublik,         idPicket,       idOrthogonalRegion,
                               idRotatedRect,  idCutMap};
const char* const PageNames[] = {"idExtension",    "idLineAtAAngle",   "idChangeAttr",   "idFind",
                                 "idLineZasechka", "idAngleZasechka",  "idMoveParallel", "idPartion",
                                 "idRegionPlus",   "idChangeGeometry", "idChangeByPass", "idTruncCoords",
                                 "idRotate",       "idBublik",         "idPicket",       "idOrthogonalRegion",
                                 "idRotatedRect",  "idCutMap"};
const QString InitialDistance = QStringLiteral("0.00000000");
const QString LabelTemplate = QStringLiteral("Площадь: %s %s, периметер: %s %s");

template <class T> T* Named(T* W, const char* Name) {
    W->setObjectName(QLatin1String(Name));
    return W;
}

QLineEdit* DistanceEdit(QWidget* Parent, const char* Name) {
    auto* e = Named(new QLineEdit(InitialDistance, Parent), Name);
    e->setEnabled(false);
    return e;
}

QCheckBox* Box(QWidget* Parent, const char* Name, const QString& Text) {
    return Named(new QCheckBox(Text, Parent), Name);
}

QLabel* SquareLabel(QWidget* Parent, const char* Name) {
    auto* l = Named(new QLabel(LabelTemplate, Parent), Name);
    l->setWordWrap(true);
    return l;
}

TAngleEdit* AngleBox(QWidget* Parent, const char* Name) {
    auto* a = Named(new TAngleEdit(Parent), Name);
    a->SetAngleSize(TAngleSize::as180);
    a->setEnabled(false);
    return a;
}

// A check box that enables its value control.
void Enables(QCheckBox* Box, QWidget* Control) {
    QObject::connect(Box, &QCheckBox::toggled, Control, &QWidget::setEnabled);
    Control->setEnabled(Box->isChecked());
}

QVBoxLayout* PageLayout(QWidget* Page) {
    auto* v = new QVBoxLayout(Page);
    v->setContentsMargins(6, 4, 6, 2);
    v->setSpacing(2);
    return v;
}

QHBoxLayout* Row(QWidget* A, QWidget* B) {
    auto* r = new QHBoxLayout;
    r->addWidget(A);
    r->addWidget(B, 1);
    return r;
}

QString DotText(double Value) {
    return FloatToDotStr(Value);
}

} // namespace

int NotebookIndex(TToolPage APage) {
    for (int i = 0; i < 18; ++i)
        if (PageOrder[i] == APage)
            return i;
    return -1;
}

TToolPageLayout ToolPageLayout(int ATag) {
    struct TRow {
        int Tag;
        const char16_t* Caption;
        int PageHeight, W, H;
        bool Client;
    };
    static const TRow rows[] = {
        {20, u"Продление линейного объекта", 136, 253, 136, false},
        {70, u"Разрезка объекта", 117, 232, 117, false},
        {120, u"Поворачиваемый прямоугольник", 132, 261, 132, false},
        {130, u"Ортогональная область", 76, 253, 100, false},
        {140, u"Линия под активным углом", 124, 261, 124, false},
        {150, u"Изменение атрибутов", 136, 310, 136, true},
        {170, u"Построение линейной засечки", 217, 238, 275, false},
        {180, u"Построение угловой засечки", 217, 238, 275, false},
        {200, u"Параллельное перемещение сторон", 140, 253, 164, false},
        {210, u"Построение области", 132, 261, 132, false},
        {260, u"Поворот объекта", 110, 233, 168, false},
        {270, u"Выбор объектов по атрибутам", 265, 321, 265, true},
        {280, u"Исправление геометрии", 76, 253, 100, false},
        {320, u"Изменение обхода объекта", 115, 289, 140, false},
        {330, u"Точность координат", 185, 225, 185, true},
        {350, u"Сетка ДКК", 125, 225, 140, false},
        {360, u"Пикетирование", 300, 241, 280, false},
        {420, u"Вырезание участка карты", 276, 280, 276, false},
    };
    for (const TRow& r : rows)
        if (r.Tag == ATag)
            return {ToolPageForTag(ATag), QString::fromUtf16(r.Caption), r.PageHeight, QSize(r.W, r.H),
                    r.Client};
    return {};
}

TToolWin::TToolWin(QWidget* Parent) : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("ToolWin"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The window takes the size of each operation, not the size of its largest page.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    nbMain = Named(new QStackedWidget(this), "nbMain");
    nbMain->setMinimumSize(1, 1);
    layout->addWidget(nbMain, 1);
    QWidget* pages[18];
    for (int i = 0; i < 18; ++i) {
        pages[i] = Named(new QWidget(nbMain), PageNames[i]);
        nbMain->addWidget(pages[i]);
    }

    // 0: extension
    {
        QWidget* p = pages[0];
        auto* v = PageLayout(p);
        CheckBox1 = Box(p, "CheckBox1", QStringLiteral("Расстояние:"));
        Edit1 = DistanceEdit(p, "Edit1");
        v->addLayout(Row(CheckBox1, Edit1));
        auto* g = Named(new QGroupBox(QStringLiteral("Направление продления"), p), "GroupBox1");
        auto* gv = new QVBoxLayout(g);
        rbExLine = Named(new QRadioButton(QStringLiteral("По направлению линии"), g), "rbExLine");
        rbExX = Named(new QRadioButton(QStringLiteral("Вдоль оси X"), g), "rbExX");
        rbExY = Named(new QRadioButton(QStringLiteral("Вдоль оси Y"), g), "rbExY");
        rbExLine->setChecked(true);
        gv->addWidget(rbExLine);
        gv->addWidget(rbExX);
        gv->addWidget(rbExY);
        v->addWidget(g);
        Enables(CheckBox1, Edit1);
    }
    // 1: line at an angle
    {
        QWidget* p = pages[1];
        auto* v = PageLayout(p);
        ComboBox1 = Named(new QComboBox(p), "ComboBox1");
        ComboBox1->addItems({QStringLiteral("Из точки"), QStringLiteral("От линии")});
        ComboBox1->setCurrentIndex(-1);
        v->addLayout(Row(new QLabel(QStringLiteral("Метод:"), p), ComboBox1));
        CheckBox12 = Box(p, "CheckBox12", QStringLiteral("Расстояние:"));
        Edit25 = DistanceEdit(p, "Edit25");
        v->addLayout(Row(CheckBox12, Edit25));
        AngleEdit1 = AngleBox(p, "AngleEdit1");
        AngleEdit1->setEnabled(true);
        v->addLayout(Row(new QLabel(QStringLiteral("Активный угол: "), p), AngleEdit1));
        Enables(CheckBox12, Edit25);
    }
    // 3: the find page's boxes
    {
        QWidget* p = pages[3];
        auto* v = PageLayout(p);
        CheckBox2 = Box(p, "CheckBox2", QStringLiteral("Точки"));
        CheckBox3 = Box(p, "CheckBox3", QStringLiteral("Линии"));
        CheckBox4 = Box(p, "CheckBox4", QStringLiteral("Заливки"));
        CheckBox5 = Box(p, "CheckBox5", QStringLiteral("Текста"));
        for (QCheckBox* b : {CheckBox2, CheckBox3, CheckBox4, CheckBox5})
            v->addWidget(b);
    }
    // 6: parallel move
    {
        QWidget* p = pages[6];
        auto* v = PageLayout(p);
        LabelSquare = SquareLabel(p, "LabelSquare");
        v->addWidget(LabelSquare);
        CheckBox9 = Box(p, "CheckBox9", QStringLiteral("Расстояние:"));
        Edit21 = DistanceEdit(p, "Edit21");
        v->addLayout(Row(CheckBox9, Edit21));
        CheckBox6 = Box(p, "CheckBox6", QStringLiteral("Сделать копию на слой"));
        ComboBox2 = Named(new QComboBox(p), "ComboBox2");
        v->addLayout(Row(CheckBox6, ComboBox2));
        CheckBox7 = Box(p, "CheckBox7", QStringLiteral("В обе стороны"));
        v->addWidget(CheckBox7);
        Enables(CheckBox9, Edit21);
        Enables(CheckBox6, ComboBox2);
    }
    // 7: cutting
    {
        QWidget* p = pages[7];
        auto* v = PageLayout(p);
        auto* g = Named(new QGroupBox(QStringLiteral("Метод наследования данных"), p), "GroupBox2");
        auto* gv = new QVBoxLayout(g);
        rbCopyData = Named(new QRadioButton(QStringLiteral("Данные наследуются от предка"), g), "rbCopyData");
        rbNoData = Named(new QRadioButton(QStringLiteral("Без данных"), g), "rbNoData");
        rbCopyData->setChecked(true);
        gv->addWidget(rbCopyData);
        gv->addWidget(rbNoData);
        v->addWidget(g);
    }
    // 8: region plus
    {
        QWidget* p = pages[8];
        auto* v = PageLayout(p);
        LabelSquare5 = SquareLabel(p, "LabelSquare5");
        v->addWidget(LabelSquare5);
        CheckBox11 = Box(p, "CheckBox11", QStringLiteral("Угол:"));
        AngleEdit2 = AngleBox(p, "AngleEdit2");
        v->addLayout(Row(CheckBox11, AngleEdit2));
        CheckBox13 = Box(p, "CheckBox13", QStringLiteral("Расстояние:"));
        Edit27 = DistanceEdit(p, "Edit27");
        v->addLayout(Row(CheckBox13, Edit27));
        Enables(CheckBox11, AngleEdit2);
        Enables(CheckBox13, Edit27);
    }
    // 9: geometry fix
    {
        QWidget* p = pages[9];
        auto* v = PageLayout(p);
        LabelSquare2 = SquareLabel(p, "LabelSquare2");
        v->addWidget(LabelSquare2);
        CheckBox8 = Box(p, "CheckBox8", QStringLiteral("Расстояние:"));
        Edit26 = DistanceEdit(p, "Edit26");
        v->addLayout(Row(CheckBox8, Edit26));
        Enables(CheckBox8, Edit26);
    }
    // 12: rotation (its centre follows with its own tools)
    {
        QWidget* p = pages[12];
        auto* v = PageLayout(p);
        CheckBox18 = Box(p, "CheckBox18", QStringLiteral("Угол:"));
        AngleEdit3 = AngleBox(p, "AngleEdit3");
        v->addLayout(Row(CheckBox18, AngleEdit3));
        v->addStretch(1);
        Enables(CheckBox18, AngleEdit3);
    }
    // 15: orthogonal region
    {
        QWidget* p = pages[15];
        auto* v = PageLayout(p);
        LabelSquare3 = SquareLabel(p, "LabelSquare3");
        v->addWidget(LabelSquare3);
        CheckBox22 = Box(p, "CheckBox22", QStringLiteral("Расстояние:"));
        Edit13 = DistanceEdit(p, "Edit13");
        v->addLayout(Row(CheckBox22, Edit13));
        Enables(CheckBox22, Edit13);
    }
    // 16: rotated rectangle
    {
        QWidget* p = pages[16];
        auto* v = PageLayout(p);
        LabelSquare4 = SquareLabel(p, "LabelSquare4");
        v->addWidget(LabelSquare4);
        CheckBox23 = Box(p, "CheckBox23", QStringLiteral("Длина:"));
        Edit14 = DistanceEdit(p, "Edit14");
        v->addLayout(Row(CheckBox23, Edit14));
        CheckBox24 = Box(p, "CheckBox24", QStringLiteral("Ширина:"));
        Edit15 = DistanceEdit(p, "Edit15");
        v->addLayout(Row(CheckBox24, Edit15));
        Enables(CheckBox23, Edit14);
        Enables(CheckBox24, Edit15);
    }

    PanelCoordSys = Named(new QWidget(this), "PanelCoordSys");
    auto* sys = new QHBoxLayout(PanelCoordSys);
    sys->setContentsMargins(4, 2, 4, 2);
    sys->addWidget(new QLabel(QStringLiteral("Система координат:"), PanelCoordSys));
    LabelCurCoordSys = Named(new QLabel(PanelCoordSys), "LabelCurCoordSys");
    QFont bold = LabelCurCoordSys->font();
    bold.setBold(true);
    bold.setUnderline(true);
    LabelCurCoordSys->setFont(bold);
    LabelCurCoordSys->setCursor(Qt::PointingHandCursor);
    LabelCurCoordSys->setToolTip(QStringLiteral("Нажмите для выбора системы координат"));
    sys->addWidget(LabelCurCoordSys, 1);
    layout->addWidget(PanelCoordSys);
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    PopupMathCoords = PopupMenu1->addAction(QStringLiteral("Математическая"));
    PopupMathCoords->setObjectName(QStringLiteral("PopupMathCoords"));
    PopupGeoCoords = PopupMenu1->addAction(QStringLiteral("Геодезическая"));
    PopupGeoCoords->setObjectName(QStringLiteral("PopupGeoCoords"));
    for (QAction* a : {PopupMathCoords, PopupGeoCoords})
        a->setCheckable(true);
    PopupMenu1->setStyleSheet(QStringLiteral("QMenu::item:selected { background: #C6D3EF; }"));
    connect(PopupMathCoords, &QAction::triggered, this, [this] { PopupMathCoordsClick(); });
    connect(PopupGeoCoords, &QAction::triggered, this, [this] { PopupGeoCoordsClick(); });
    LabelCurCoordSys->installEventFilter(this);
    ShowCoordSystem();

    LoadSettings();
    InstallToolWin(this);
}

TToolWin::~TToolWin() {
    InstallToolWin(nullptr);
}

void TToolWin::LoadSettings() {
    TIniFile ini(SettingsFilePath());
    move(ini.ReadInteger(QStringLiteral("ToolForm"), QStringLiteral("Left"), 81),
         ini.ReadInteger(QStringLiteral("ToolForm"), QStringLiteral("Top"), 105));
    FitFormToWorkArea(this, 81, 105);
}

void TToolWin::DeleteMarkers() {
    QVector<int> rows;
    if (FPoint1Row)
        rows << FPoint1Row;
    if (FPoint2Row)
        rows << FPoint2Row;
    // The intersection preview is three rows, its answer the last of them.
    if (FLinesRow)
        rows << FLinesRow - 2 << FLinesRow - 1 << FLinesRow;
    if (FCentreRow)
        rows << FCentreRow;
    if (FBaseLineRow)
        rows << FBaseLineRow;
    FPoint1Row = FPoint2Row = FLinesRow = FCentreRow = FBaseLineRow = 0;
    for (int row : rows)
        MapInfoApp->Do(QStringLiteral("Delete From terravox_tmp Where RowID = ") + QString::number(row));
}

void TToolWin::ClearLabels() {
    for (QLabel* l : {LabelSquare, LabelSquare2, LabelSquare3, LabelSquare4, LabelSquare5})
        l->clear();
}

void TToolWin::ShowForOperation(int ATag) {
    DeleteMarkers();
    for (QCheckBox* b : {CheckBox2, CheckBox3, CheckBox4, CheckBox5})
        b->setChecked(false);
    ClearLabels();
    const TToolPageLayout layout = ToolPageLayout(ATag);
    FPage = layout.Page;
    if (layout.Page == idNone) {
        hide();
        return;
    }
    setWindowTitle(layout.Caption);
    nbMain->setCurrentIndex(NotebookIndex(layout.Page));
    resize(layout.Size);
    switch (ATag) {
    case 140:
        if (ComboBox1->currentIndex() < 0)
            ComboBox1->setCurrentIndex(0);
        break;
    case 150:
        FFindMode = false;
        break;
    case 170:
    case 180:
    case 260:
        ShowCoordSystem();
        break;
    case 200: {
        CheckBox6->setEnabled(true);
        ComboBox2->setEnabled(CheckBox6->isChecked());
        QStringList layers;
        ListMapLayers(layers);
        ComboBox2->clear();
        ComboBox2->addItems(layers);
        bool ok = false;
        const int index = MBVars->GetGlobal(MBGlobal::EditableLayer).trimmed().toInt(&ok);
        ComboBox2->setCurrentIndex(ok && index >= 0 && index < layers.size() ? index : 0);
        break;
    }
    case 270:
        FFindMode = true;
        break;
    default:
        break;
    }
    show();
}

TToolPage TToolWin::Page() const {
    return isVisible() || FPage != idNone ? FPage : idNone;
}

namespace {

double ReadEdit(QLineEdit* Edit, const QString& Refusal) {
    try {
        return MyStrToFloat(Edit->text(), 0);
    } catch (...) {
        CoordsForm->AddCritical(Refusal);
        throw;
    }
}

} // namespace

double TToolWin::GetDistance() {
    CoordsForm->ClearCritical();
    QLineEdit* edit = nullptr;
    switch (FPage) {
    case idExtension:
        edit = Edit1;
        break;
    case idLineAtAAngle:
        edit = Edit25;
        break;
    case idMoveParallel:
        edit = Edit21;
        break;
    case idRegionPlus:
        edit = Edit27;
        break;
    case idChangeGeometry:
        edit = Edit26;
        break;
    case idOrthogonalRegion:
        edit = Edit13;
        break;
    default:
        return 0;
    }
    return ReadEdit(edit, QStringLiteral("Неверно введено расстояние! Повторите ввод."));
}

void TToolWin::SetDistance(double ADistance) {
    FDistance = ADistance;
    for (QLineEdit* e : {Edit1, Edit25, Edit21, Edit27, Edit26, Edit13})
        e->setText(DotText(ADistance));
}

double TToolWin::GetRectLength() {
    CoordsForm->ClearCritical();
    return FPage == idRotatedRect ? ReadEdit(Edit14, QStringLiteral("Неверно введена длина! Повторите ввод."))
                                  : 0;
}

bool TToolWin::CopyData() const {
    return rbCopyData->isChecked();
}

double TToolWin::GetRectWidth() {
    CoordsForm->ClearCritical();
    return FPage == idRotatedRect
               ? ReadEdit(Edit15, QStringLiteral("Неверно введена ширина! Повторите ввод."))
               : 0;
}

void TToolWin::SetRectLength(double ALength) {
    Edit14->setText(DotText(ALength));
}

void TToolWin::SetRectWidth(double AWidth) {
    Edit15->setText(DotText(AWidth));
}

double TToolWin::GetActiveAngle() {
    CoordsForm->ClearCritical();
    switch (FPage) {
    case idLineAtAAngle:
        return AngleEdit1->Angle();
    case idRegionPlus:
        return AngleEdit2->Angle();
    case idRotate:
        return AngleEdit3->Angle();
    default:
        return 0;
    }
}

void TToolWin::SetActiveAngle(double ADegrees) {
    for (TAngleEdit* a : {AngleEdit1, AngleEdit2, AngleEdit3})
        a->SetAngle(ADegrees);
}

int TToolWin::GetAngleMethod() {
    if (ComboBox1->currentIndex() < 0)
        ComboBox1->setCurrentIndex(0);
    return ComboBox1->currentIndex();
}

void TToolWin::ShowLength(double ALength) {
    const QLocale locale;
    const QString text = QStringLiteral("Длина: ") + locale.toString(ALength, 'f', Options().FXYLRound) +
                         QLatin1Char(' ') + DistanceUnitCaption(CurDistUnit);
    for (QLabel* l : {LabelSquare, LabelSquare2, LabelSquare3, LabelSquare4, LabelSquare5})
        l->setText(text);
}

void TToolWin::ShowAreaPerimeter(double AArea, double APerimeter) {
    const QLocale locale;
    const int n = Options().FXYLRound;
    const QString text = QStringLiteral("Площадь: ") + locale.toString(AArea, 'f', n) + QLatin1Char(' ') +
                         AreaUnitCaption(CurAreaUnit) + QStringLiteral("\r\nПериметер: ") +
                         locale.toString(APerimeter, 'f', n) + QLatin1Char(' ') +
                         DistanceUnitCaption(CurDistUnit);
    for (QLabel* l : {LabelSquare, LabelSquare2, LabelSquare3, LabelSquare4, LabelSquare5})
        l->setText(text);
}

bool TToolWin::ExtensionByDistance() const {
    return CheckBox1->isChecked();
}

TExtensionDirection TToolWin::ExtensionDirection() const {
    if (rbExX->isChecked())
        return TExtensionDirection::X;
    if (rbExY->isChecked())
        return TExtensionDirection::Y;
    return TExtensionDirection::Line;
}

void TToolWin::SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) {
    CheckBox1->setChecked(AByDistance);
    (ADirection == TExtensionDirection::X   ? rbExX
     : ADirection == TExtensionDirection::Y ? rbExY
                                            : rbExLine)
        ->setChecked(true);
}

void TToolWin::ShowCoordSystem() {
    const bool geodetic = Options().FCoordSystem == 1;
    PopupMathCoords->setChecked(!geodetic);
    PopupGeoCoords->setChecked(geodetic);
    LabelCurCoordSys->setText(geodetic ? PopupGeoCoords->text() : PopupMathCoords->text());
}

void TToolWin::SetCoordSystem(int AOrder) {
    if (Options().FCoordSystem == AOrder) {
        ShowCoordSystem();
        return;
    }
    Options().FCoordSystem = AOrder;
    ShowCoordSystem();
    // The tree shows the coordinates in the new order before anyone edits them.
    CoordsForm->RefreshCoords();
}

void TToolWin::PopupMathCoordsClick() {
    SetCoordSystem(0);
}

void TToolWin::PopupGeoCoordsClick() {
    SetCoordSystem(1);
}

bool TToolWin::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == LabelCurCoordSys && Event->type() == QEvent::MouseButtonRelease)
        PopupMenu1->popup(LabelCurCoordSys->mapToGlobal(LabelCurCoordSys->rect().bottomLeft()));
    return QWidget::eventFilter(Watched, Event);
}
