/*
 * Lets the user choose new bounds for a table that is about to be transformed and turns them into
 * a bounds clause. Ask fills the read-only edits from globals of the MapInfo channel, proposes
 * bounds computed by RecommendedBounds and runs the dialog modally. The popup menu can replace the
 * proposal with the minimal, current or stored default bounds, and the user may type others.
 * OKBtnClick is the gate: the dialog is accepted only after it has parsed the four edits into
 * Accepted, which GetBoundsClause then formats. Arrays of four bounds run minX, minY, maxX, maxY
 * throughout.
 */
#include "BoundsCorrection.h"
#include "TransformCore.h"

#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "core/ValueKinds.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The default bounds are read and written under this settings section, so changing it would orphan
// the values already stored.
const QString Section = QStringLiteral("TransformDlg");
const QString BoundsErrorText = QStringLiteral("Неверно введены границы Карты!\r\n            Повторите ввод.");
constexpr double Million = 1000000.0;

// The edit is created without a parent; it gets one when it is added to a layout that is installed
// on a widget. The object name matters for the EditNew... edits, because OKBtnClick finds their
// field declarations by it.
QLineEdit* Edit(const char* Name, bool ReadOnly) {
    auto* e = new QLineEdit;
    e->setObjectName(QLatin1String(Name));
    e->setReadOnly(ReadOnly);
    return e;
}

// A group of four edits: x on the left, y on the right, minimum above maximum.
QGroupBox* Group(const char* Name, const QString& Title, QLineEdit* MinX, QLineEdit* MaxX, QLineEdit* MinY,
                 QLineEdit* MaxY) {
    // The parameters come as minX, maxX, minY, maxY, unlike the minX, minY, maxX, maxY order of
    // the bounds arrays. The grid is installed on the box at once, so each added edit becomes a
    // child of the box.
    auto* g = new QGroupBox(Title);
    g->setObjectName(QLatin1String(Name));
    auto* grid = new QGridLayout(g);
    grid->addWidget(new QLabel(QStringLiteral("Мин X:")), 0, 0);
    grid->addWidget(MinX, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Мин Y:")), 0, 2);
    grid->addWidget(MinY, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Макс X:")), 1, 0);
    grid->addWidget(MaxX, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Макс Y:")), 1, 2);
    grid->addWidget(MaxY, 1, 3);
    return g;
}

} // namespace

// The table is built once, on the first call, and the same object is returned afterwards, so
// references into it stay valid.
const TFieldTable& BoundsCorrectionFields() {
    // New bounds are any finite number of a sane size: whole millions when recommended.
    static const TFieldTable Table = [] {
        TFieldTable T{QStringLiteral("TransformBoundsDialog"), {}};
        // The first string of a row must equal the object name given to the edit in the
        // constructor, since OKBtnClick looks the field up by objectName().
        const char* const Edits[][3] = {{"EditNewMinX", "MinX", "Мин X:"},
                                        {"EditNewMinY", "MinY", "Мин Y:"},
                                        {"EditNewMaxX", "MaxX", "Макс X:"},
                                        {"EditNewMaxY", "MaxY", "Макс Y:"}};
        for (const auto& e : Edits)
            T.Fields << TFieldDecl{QLatin1String(e[0]), QLatin1String(e[1]), QString::fromUtf8(e[2]),
                                   DecimalSpec(-1e15, 1e15), BoundsErrorText};
        return T;
    }();
    return Table;
}

// Mode 0 rounds up and Mode 1 rounds down to a whole million, so that a rounded range still covers
// the original one. Values between -1000000 and 1000000 are settled first: 300000 gives 1000000 up
// and 0 down, -300000 gives 0 up and -1000000 down. Zero and exact millions stay as they are.
double RoundToMillion(const QString& Text, int Mode) {
    double v = MyStrToFloatOrZero(Text.trimmed());
    if (v > 0 && v < Million)
        v = Mode == 0 ? Million : 0;
    else if (v < 0 && v > -Million)
        v = Mode == 0 ? 0 : -Million;
    // Ties to even, as the platform's rounding did.
    double r = std::nearbyint(v / Million) * Million;
    // The nearest million may lie on the wrong side. Going up, 5300000 is first rounded to
    // 5000000, which is below the value, so one step makes it 6000000.
    if (Mode == 0 && r < v)
        r += Million;
    // Going down, 5700000 first becomes 6000000 and is stepped back to 5000000; -5300000 becomes
    // -5000000 and then -6000000.
    if (Mode == 1 && r > v)
        r -= Million;
    return r;
}

// Input and result are both minX, minY, maxX, maxY. Minimums are rounded down and maximums up,
// then each axis is widened where needed to an even number of millions, which puts its middle on a
// whole million. Minimal X bounds of 1300000 and 5700000 become 1000000 and 6000000; that width of
// 5 million is odd, so the result is 1000000 and 7000000, with the middle at 4000000.
std::array<QString, 4> RecommendedBounds(const std::array<QString, 4>& Minimal, double Angle, double M) {
    // With no rotation and a scale factor of 1 the texts are returned untouched, without rounding
    // or reformatting.
    if (Angle == 0 && M == 1)
        return Minimal;
    double minX = RoundToMillion(Minimal[0], 1), minY = RoundToMillion(Minimal[1], 1);
    double maxX = RoundToMillion(Minimal[2], 0), maxY = RoundToMillion(Minimal[3], 0);
    // Widens only outwards, so the minimal bounds stay covered. A positive upper bound moves up;
    // otherwise the lower one moves down, as -6000000 and -1000000 become -7000000 and -1000000.
    // Both ends are whole millions, which a double holds exactly below 2^53, so comparing the
    // remainder with 0 is reliable there.
    const auto even = [](double& Lo, double& Hi) {
        if (std::fmod(Hi - Lo, 2 * Million) != 0) {
            if (Hi > 0)
                Hi += Million;
            else
                Lo -= Million;
        }
    };
    even(minX, maxX);
    even(minY, maxY);
    // Fixed notation without decimals gives 7000000, where the default format of QString::number
    // would give 7e+06.
    const auto text = [](double V) { return QString::number(V, 'f', 0); };
    return {text(minX), text(minY), text(maxX), text(maxY)};
}

TTransformBoundsDialog::TTransformBoundsDialog(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName(QStringLiteral("TransformBoundsDialog"));
    setWindowTitle(QStringLiteral("Корректировка границ трансформируемой таблицы"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Вы можете сменить новые границы таблицы на любые другие по вашему усмотрению."));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    layout->addWidget(Label1);
    auto* tableRow = new QHBoxLayout;
    Label2 = new QLabel(QStringLiteral("Таблица"));
    Label2->setObjectName(QStringLiteral("Label2"));
    EditTable = Edit("EditTable", true);
    tableRow->addWidget(Label2);
    tableRow->addWidget(EditTable, 1);
    layout->addLayout(tableRow);
    EditMinX = Edit("EditMinX", true), EditMaxX = Edit("EditMaxX", true);
    EditMinY = Edit("EditMinY", true), EditMaxY = Edit("EditMaxY", true);
    EditMinMinX = Edit("EditMinMinX", true), EditMinMaxX = Edit("EditMinMaxX", true);
    EditMinMinY = Edit("EditMinMinY", true), EditMinMaxY = Edit("EditMinMaxY", true);
    EditNewMinX = Edit("EditNewMinX", false), EditNewMaxX = Edit("EditNewMaxX", false);
    EditNewMinY = Edit("EditNewMinY", false), EditNewMaxY = Edit("EditNewMaxY", false);
    GroupBoxCurrent = Group("GroupBoxCurrent", QStringLiteral(" Текущие границы таблицы "), EditMinX, EditMaxX,
                            EditMinY, EditMaxY);
    GroupBoxMin = Group("GroupBoxMin", QStringLiteral(" Минимальные границы после трансформации "), EditMinMinX,
                        EditMinMaxX, EditMinMinY, EditMinMaxY);
    GroupBoxNew = Group("GroupBoxNew", QStringLiteral(" Новые границы таблицы "), EditNewMinX, EditNewMaxX,
                        EditNewMinY, EditNewMaxY);
    // FormShow gives the focus to the box itself; without a focus policy a group box hands it on
    // to a child.
    GroupBoxNew->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(GroupBoxCurrent);
    layout->addWidget(GroupBoxMin);
    layout->addWidget(GroupBoxNew);
    auto* choose = new QHBoxLayout;
    LabelSet = new QLabel(QStringLiteral("<a href=\"#\">Выбор:</a>"));
    LabelSet->setObjectName(QStringLiteral("LabelSet"));
    Label8 = new QLabel;
    Label8->setObjectName(QStringLiteral("Label8"));
    choose->addWidget(LabelSet);
    choose->addWidget(Label8, 1);
    // The cast relies on Group having installed a QGridLayout. Rows 0 and 1 hold the edits, so the
    // choice line goes into row 2 across all four columns.
    static_cast<QGridLayout*>(GroupBoxNew->layout())->addLayout(choose, 2, 0, 1, 4);
    CheckBoxTransformCopy = new QCheckBox(QStringLiteral("Трансформировать копию таблицы"));
    CheckBoxTransformCopy->setObjectName(QStringLiteral("CheckBoxTransformCopy"));
    CheckBoxTransformCopy->setChecked(true);
    CheckBoxAllEqual = new QCheckBox(QStringLiteral("Одинаковые пределы для всех трансформируемых таблиц"));
    CheckBoxAllEqual->setObjectName(QStringLiteral("CheckBoxAllEqual"));
    layout->addWidget(CheckBoxTransformCopy);
    layout->addWidget(CheckBoxAllEqual);
    auto* buttons = new QHBoxLayout;
    OkButton = new QPushButton(QStringLiteral("Трансформировать"));
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Отмена"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(QStringLiteral("&Помощь"));
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    layout->addLayout(buttons);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    // A click toggles a checkable action before triggered is emitted, so choosing the marked item
    // again would clear its mark; the handlers call Choose, which sets the marks anew.
    const auto item = [this](const char* Name, const QString& Text) {
        QAction* a = PopupMenu->addAction(Text);
        a->setObjectName(QLatin1String(Name));
        a->setCheckable(true);
        return a;
    };
    N3 = item("N3", QStringLiteral("Подставить рекомендуемые границы"));
    N2 = item("N2", QStringLiteral("Подставить минимальные границы после трансформации"));
    N1 = item("N1", QStringLiteral("Подставить текущие границы"));
    N4 = PopupMenu->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    N5 = item("N5", QStringLiteral("Подставить значения по умолчанию"));
    N6 = PopupMenu->addAction(QStringLiteral("Сохранить как значения по умолчанию"));
    N6->setObjectName(QStringLiteral("N6"));
    connect(N3, &QAction::triggered, this, [this] { SetRecommendedBounds(); });
    connect(N2, &QAction::triggered, this, [this] {
        SetNew({EditMinMinX->text(), EditMinMinY->text(), EditMinMaxX->text(), EditMinMaxY->text()});
        Choose(N2, QStringLiteral("«Минимальные границы после трансформации»"));
    });
    connect(N1, &QAction::triggered, this, [this] {
        SetNew({EditMinX->text(), EditMinY->text(), EditMaxX->text(), EditMaxY->text()});
        Choose(N1, QStringLiteral("«Текушие границы»"));
    });
    connect(N5, &QAction::triggered, this, [this] { UseDefaults(); });
    connect(N6, &QAction::triggered, this, [this] { SaveDefaults(); });
    connect(LabelSet, &QLabel::linkActivated, this,
            [this] { PopupMenu->popup(LabelSet->mapToGlobal(QPoint(0, LabelSet->height()))); });
    // The dialog closes as accepted only when the bounds pass; after a refusal it stays open with
    // the typed texts intact.
    connect(OkButton, &QPushButton::clicked, this, [this] {
        if (OKBtnClick())
            accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // This must follow the creation of the menu, because loading ends in UpdateDefaultsItem, which
    // changes N5.
    LoadDefaultBounds();
}

bool TTransformBoundsDialog::AllEqual() const {
    return CheckBoxAllEqual->isChecked();
}

void TTransformBoundsDialog::SetAllEqual(bool Value) {
    CheckBoxAllEqual->setChecked(Value);
}

bool TTransformBoundsDialog::TransformCopy() const {
    return CheckBoxTransformCopy->isChecked();
}

// The globals read by FormShow and the values in FParams must be set before this call. After a
// true result Accepted holds the new bounds; a cancel leaves it as it was. The check boxes are not
// reset here, so their state carries over to the next call on the same dialog.
bool TTransformBoundsDialog::Ask(const QString& T) {
    EditTable->setText(T);
    FormShow();
    // The qualification is needed: this class has its own member Accepted, the array of bounds,
    // which hides the dialog result code of the base class.
    return ExecDialog(*this) == QDialog::Accepted;
}

void TTransformBoundsDialog::FormShow() {
    const auto g = [](const char* Name) { return MBVars->GetGlobal(QLatin1String(Name)).trimmed(); };
    EditMinX->setText(g("LayerMinX"));
    EditMaxX->setText(g("LayerMaxX"));
    EditMinY->setText(g("LayerMinY"));
    EditMaxY->setText(g("LayerMaxY"));
    EditMinMinX->setText(g("NewLayerMinX"));
    EditMinMaxX->setText(g("NewLayerMaxX"));
    EditMinMinY->setText(g("NewLayerMinY"));
    EditMinMaxY->setText(g("NewLayerMaxY"));
    // This works on the texts of the minimal bounds edits, so it has to come after they are
    // filled. It also replaces whatever an earlier call left in the new bounds.
    SetRecommendedBounds();
    GroupBoxNew->setFocus();
}

// Keeps the marks of the four sources exclusive. setChecked does not emit triggered, so no handler
// runs again from here.
void TTransformBoundsDialog::Choose(QAction* Item, const QString& Caption) {
    for (QAction* a : {N1, N2, N3, N5})
        a->setChecked(a == Item);
    Label8->setText(Caption);
}

// V is minX, minY, maxX, maxY; the texts are put in unchecked, and OKBtnClick judges them later.
void TTransformBoundsDialog::SetNew(const std::array<QString, 4>& V) {
    EditNewMinX->setText(V[0]);
    EditNewMinY->setText(V[1]);
    EditNewMaxX->setText(V[2]);
    EditNewMaxY->setText(V[3]);
}

void TTransformBoundsDialog::SetRecommendedBounds() {
    SetNew(RecommendedBounds({EditMinMinX->text(), EditMinMinY->text(), EditMinMaxX->text(), EditMinMaxY->text()},
                             FParams.Angle, FParams.M));
    Choose(N3, QStringLiteral("«Рекомендуемые границы»"));
}

// The keys are read in the index order of Defaults; a missing key gives an empty text.
void TTransformBoundsDialog::LoadDefaultBounds() {
    TIniFile ini(SettingsFilePath());
    int i = 0;
    for (const char* k : {"MinX", "MinY", "MaxX", "MaxY"})
        Defaults[i++] = ini.ReadString(Section, QLatin1String(k), QString());
    UpdateDefaultsItem();
}

// One stored value is enough to enable the item, so some of the four shown in its text may be
// blank.
void TTransformBoundsDialog::UpdateDefaultsItem() {
    const bool any = std::any_of(Defaults.begin(), Defaults.end(), [](const QString& s) { return !s.isEmpty(); });
    N5->setEnabled(any);
    // The four-argument form of arg replaces all placeholders in one pass, so a percent sign
    // inside a stored text is not taken for a placeholder.
    N5->setText(any ? QStringLiteral("Подставить значения по умолчанию (%1, %2) (%3, %4)")
                          .arg(Defaults[0], Defaults[1], Defaults[2], Defaults[3])
                    : QStringLiteral("Подставить значения по умолчанию"));
}

// Stores the texts as typed, without parsing them, and refreshes the menu item so that the new
// defaults can be chosen at once.
void TTransformBoundsDialog::SaveDefaults() {
    Defaults = {EditNewMinX->text(), EditNewMinY->text(), EditNewMaxX->text(), EditNewMaxY->text()};
    TIniFile ini(SettingsFilePath());
    ini.BeginUpdate();
    int i = 0;
    for (const char* k : {"MinX", "MinY", "MaxX", "MaxY"})
        ini.WriteString(Section, QLatin1String(k), Defaults[i++]);
    ini.EndUpdate();
    UpdateDefaultsItem();
}

void TTransformBoundsDialog::UseDefaults() {
    SetNew(Defaults);
    Choose(N5, QStringLiteral("«Значения по умолчанию»"));
}

// Returns true only when all four texts parse, are finite and each minimum lies strictly below its
// maximum. Accepted is assigned only then, so a refused entry never reaches GetBoundsClause.
bool TTransformBoundsDialog::OKBtnClick() {
    std::array<double, 4> v{};
    try {
        int i = 0;
        // An empty or blank bound is no value, never 0.
        for (QLineEdit* e : {EditNewMinX, EditNewMinY, EditNewMaxX, EditNewMaxY})
            v[i++] = ReadNumberField(BoundsCorrectionFields().Field(e->objectName()), e->text());
    } catch (const EValueRefused&) {
        // Deliberately reversed bounds: 1 < 0 fails the test below, so an unreadable field ends in
        // the same message as a wrong order, and values parsed before the failure are discarded.
        v = {1, 1, 0, 0};
    }
    // Bounds of no width would be refused by the GIS only after the table was taken apart.
    const bool ok = std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); }) && v[0] < v[2] &&
                    v[1] < v[3];
    if (!ok) {
        UiServices().MessageBox(this, BoundsErrorText, windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        return false;
    }
    Accepted = v;
    return true;
}

// Meaningful only after OKBtnClick has succeeded. The minimum corner comes first and the maximum
// corner second, each as x, y.
QString TTransformBoundsDialog::GetBoundsClause() const {
    // Every digit the user accepted reaches the table's bounds.
    return QStringLiteral("Bounds (") + RoundTripDotText(Accepted[0]) + QStringLiteral(", ") +
           RoundTripDotText(Accepted[1]) + QStringLiteral(") (") + RoundTripDotText(Accepted[2]) + QStringLiteral(", ") +
           RoundTripDotText(Accepted[3]) + QLatin1Char(')');
}

// Compares texts, not numbers, so 5 and 5.0 count as different. The current bounds were trimmed by
// FormShow, while the new ones are taken as typed, and a stray space is also a change.
bool TTransformBoundsDialog::BoundsChanged() const {
    return EditMinX->text() != EditNewMinX->text() || EditMinY->text() != EditNewMinY->text() ||
           EditMaxX->text() != EditNewMaxX->text() || EditMaxY->text() != EditNewMaxY->text();
}
