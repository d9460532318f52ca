/*
 * Puts objects on a GIS map from typed coordinates: a point, a line, or a polyline or region
 * gathered vertex by vertex in a journal; extract files and coordinate text files are handed on to
 * their own builders. The operation's state code selects the page shown and the branch BuildObject
 * takes. BuildObject serves both the preview, a tracked row of the cosmetic table that is removed
 * before the next one is drawn, and the final object, which is inserted into the target table and
 * registered for undo. Values travel to the GIS in global variables that a following verb reads,
 * so each global must be set before its verb is sent. Journal.Rows holds the vertices, and the
 * list widget is a copy rebuilt from it with the same indices.
 */
#include "CoordsInput.h"
#include "core/Named.h"
#include "CoordFiles.h"
#include "CoordFilesDialog.h"
#include "Extract.h"
#include "RowPicks.h"

#include "core/CoordinateText.h"
#include "core/ValueKinds.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "core/SettingsFile.h"
#include "frame/ExceptionReport.h"
#include "gislink/MapBasicText.h"
#include "gislink/miFunctions.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/Undo.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QRegularExpression>

#include <cfloat>
#include <cmath>
#include <optional>

// --- Shared build steps

void SelectCreatedIntoTemp(const QString& ATable, int32_t ARow) {
    // Noselect keeps the user's own selection as it is. The row stays behind under the name Temp,
    // which ZoomToCreatedObject reads afterwards.
    MapInfoApp->Do(QStringLiteral("Select * From ") + MBName(ATable) + QStringLiteral(" Where RowID = ") +
                   QString::number(ARow) + QStringLiteral(" Into Temp Noselect"));
    // The statement that hides Temp is sent only for ordinary tables; a table whose name contains
    // "Cosmetic" skips it.
    if (!ATable.contains(QLatin1String("Cosmetic")))
        MapInfoApp->Do(HideTempStatement);
}

// For an ordinary table this shows whatever Temp holds, so SelectCreatedIntoTemp must have run for
// the same row just before; ARow itself is used only in the cosmetic branch.
void ZoomToCreatedObject(const QString& ATable, int32_t ARow) {
    // A cosmetic row is not shown through Temp: its number goes into a global, and the companion
    // program does the showing.
    if (ATable.contains(QLatin1String("Cosmetic"))) {
        MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(ARow));
        MBApp->SendVerb(QStringLiteral("ShowCosmeticRowID"));
        return;
    }
    // The order matters: the row becomes a table of its own, joins the map as a layer, and the map
    // zooms to the whole of that layer. The layer and the table are then dropped again, which
    // leaves the map's layers as they were and the name free for the next object.
    for (const char* S : {"Select * From Temp Into ShowCreatedObject NoSelect", "Add Map Layer ShowCreatedObject",
                          "Set Map Zoom Entire Layer ShowCreatedObject", "Remove Map Layer ShowCreatedObject",
                          "Close Table ShowCreatedObject"})
        MapInfoApp->Do(QLatin1String(S));
}

// Labels that are not whole numbers are passed over, so "1", "A3" and "7" give 7. An empty journal
// gives 0, which makes the first automatic number 1.
int TInputJournal::MaxPointNumber() const {
    int Max = 0;
    for (const TInputJournalRow& R : Rows) {
        bool Ok = false;
        const int N = R.Label.trimmed().toInt(&Ok);
        if (Ok)
            Max = std::max(Max, N);
    }
    return Max;
}

// An automatic label takes the row's position among all rows, not its count among the automatic
// ones. With the rows "A" (typed) and "3" (automatic), the second becomes "2" and "A" stays.
void TInputJournal::RenumberJournal() {
    for (qsizetype i = 0; i < Rows.size(); ++i)
        if (Rows[i].Auto)
            Rows[i].Label = QString::number(i + 1);
}

// The texts are exchanged as they stand, without a trip through double, so switching the
// coordinate system back and forth loses no digits.
void TInputJournal::ExchangeXY() {
    for (TInputJournalRow& R : Rows)
        std::swap(R.XText, R.YText);
}

QString JournalNumberText(double AValue) {
    return QString::number(AValue, 'G', 15).replace(u',', u'.');
}

// The range is the whole of double because a vertex was checked against the table's bounds by
// ReadEntry before it entered the journal. Text that cannot be read raises EConvertError, which
// BuildObject turns into a failed build and lvJournalClick swallows.
double JournalNumberValue(const QString& AText) {
    double V = 0;
    if (const QString Fault = ReadCoordinateText(&AText, QStringLiteral("X"), V, {-DBL_MAX, DBL_MAX}); !Fault.isEmpty())
        throw EConvertError(Fault);
    return V;
}

// The default range comes back unchanged when there is no GIS connection, no Bounds part in the
// clause, or a bound that is not a number. A caller therefore gets either all four bounds or none.
TTableRange TableRange(const QString& ATable) {
    TTableRange R;
    if (!MapInfoApp)
        return R;
    try {
        const QString Clause =
            MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBString(MBName(ATable)) + QStringLiteral(", 29)"));
        // Takes the four numbers of "Bounds (x1, y1) (x2, y2)" with free spacing and in either
        // letter case. It is static so that the pattern is compiled once, although the range is
        // read again at each keystroke of a plane preview.
        static const QRegularExpression Bounds(
            QStringLiteral(R"(Bounds\s*\(\s*([^,\s]+)\s*,\s*([^)\s]+)\s*\)\s*\(\s*([^,\s]+)\s*,\s*([^)\s]+)\s*\))"),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch M = Bounds.match(Clause);
        if (!M.hasMatch())
            return R;
        // The corners come as pairs, so the ranges are put together crosswise: "Bounds (-100,
        // -200) (300, 400)" gives X from -100 to 300 and Y from -200 to 400.
        bool Ok[4] = {};
        const double V[4] = {M.captured(1).toDouble(&Ok[0]), M.captured(2).toDouble(&Ok[1]),
                             M.captured(3).toDouble(&Ok[2]), M.captured(4).toDouble(&Ok[3])};
        if (Ok[0] && Ok[1] && Ok[2] && Ok[3]) {
            R.X = {V[0], V[2]};
            R.Y = {V[1], V[3]};
        }
    } catch (const ETerravox&) {
        // No clause to read: the GIS itself still refuses what its table cannot hold.
    }
    return R;
}

// FieldValue looks a declaration up by the editor's object name, so the names listed here must
// equal those the constructor gives to the editors. A renamed editor has to be renamed in both
// places.
const TFieldTable& CoordsInputFields() {
    // The number fields of a plane table; their range is narrowed to the target table's bounds
    // when they are read. The angle fields of a latitude/longitude table read through their control.
    static const TFieldTable Table = [] {
        TFieldTable T{QStringLiteral("ToolWin2"), {}};
        const char* const Edits[][2] = {{"edXp", "X"},  {"edYp", "Y"},  {"edX1", "X1"}, {"edY1", "Y1"},
                                        {"edX2", "X2"}, {"edY2", "Y2"}, {"edX", "X"},   {"edY", "Y"}};
        // The second name of each pair is used twice: as the caption in messages and as the tail
        // of the global's name, so edX1 is declared with "CoordsOfPointX1" and "X1". edXp and edX
        // share "X", since their pages are never shown together.
        for (const auto& e : Edits)
            T.Fields << TFieldDecl{QLatin1String(e[0]), QStringLiteral("CoordsOfPoint") + QLatin1String(e[1]),
                                   QLatin1String(e[1]), PlaneCoordinateSpec(), {}};
        return T;
    }();
    return Table;
}

// --- The window

namespace {

// These general lines come first in the critical memo. For a point or a line, a second line with
// the field and the reason follows when the fault lies in a typed value. RegionError and
// PLineError also stand for a journal with too few vertices.
const QString PointError = QStringLiteral("Ошибка при вводе координат точки! Повторите ввод.");
const QString LineError = QStringLiteral("Ошибка при вводе координат линии! Повторите ввод.");
const QString PLineError = QStringLiteral("Ошибка при вводе координат полилинии! Повторите ввод.");
const QString RegionError = QStringLiteral("Ошибка при вводе координат области! Повторите ввод.");
// "Ошибка при вводе координаты X!", why, "Повторите ввод."
QString EntryError(const char* AName, const QString& AWhy) {
    // Both values go in through one arg call, which fills them in a single pass. The reason may
    // quote typed text, and a "%1" inside it is then left alone instead of being taken for a
    // placeholder.
    return QStringLiteral("Ошибка при вводе координаты %1!\r\n%2\r\nПовторите ввод.").arg(QLatin1String(AName), AWhy);
}

// A typed coordinate that cannot be stored as typed: the field and the value as given.
class ETypedCoordinate : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// The typed coordinate of a declared number field, within the table's bounds on the axis the
// field is sent as: ETypedCoordinate naming the field and the text otherwise.
double FieldValue(QLineEdit* E, const TCoordinateRange& ARange) {
    // F is a copy: the declarations are shared and constant, while the bounds belong to the table
    // of the moment.
    TFieldDecl F = CoordsInputFields().Field(E->objectName());
    F.Rule.Min = ARange.Min;
    F.Rule.Max = ARange.Max;
    try {
        return ReadNumberField(F, E->text());
    } catch (const EValueRefused& Why) {
        // The refusal changes its type here so that callers can tell a wrong entry, which is
        // explained to the user with its field, from a failure of the GIS, which gets the general
        // line only.
        throw ETypedCoordinate(QStringLiteral("Поле ") + Why.Message());
    }
}

// The typed angle of field AName (a coordinate of a latitude/longitude table). Blank, unreadable
// or beyond the range: ETypedCoordinate naming the field as the number fields do; an empty field
// is no 0°.
double AngleFieldValue(TAngleEdit* A, const QString& AName, const TCoordinateRange& ARange) {
    const QString Name = QStringLiteral("«%1»").arg(AName);
    // Blank is asked before the value is read, so that an empty field is reported as missing and
    // not as unreadable or out of range.
    if (A->Blank())
        throw ETypedCoordinate(QStringLiteral("Поле %1: значение не указано.").arg(Name));
    double V = 0;
    try {
        V = A->Angle();
    } catch (const ETerravox& E) {
        throw ETypedCoordinate(QStringLiteral("Поле %1: %2").arg(Name, E.Message()));
    }
    // Written as a negated "inside" test because every comparison with NaN is false: a NaN fails
    // it and is refused, whereas "V < Min || V > Max" would let it through. In decimal mode the
    // message quotes the text as typed; in the other modes it prints the value with 17 digits,
    // enough to identify the double.
    if (!(V >= ARange.Min && V <= ARange.Max))
        throw ETypedCoordinate(QStringLiteral("Поле %1 = %2 вне допустимых границ (от %3 до %4).")
                                   .arg(Name,
                                        A->AngleMethod() == TAngleMethod::amDegrees ? A->EditDecimal()->text().trimmed()
                                                                                    : QString::number(V, 'g', 17),
                                        QString::number(ARange.Min, 'f', 0),
                                        QString::number(ARange.Max, 'f', 0)));
    return V;
}

// The range of the typed X (AX) or Y on the map: the axes exchange in the surveyors' order.
TCoordinateRange FieldRange(const TTableRange& ARange, bool AX) {
    // With FCoordSystem 1, the typed X is checked against the table's Y (true == true) and the
    // typed Y against its X (true == false). With 0, each is checked against its own axis.
    return (Options().FCoordSystem == 1) == AX ? ARange.Y : ARange.X;
}

// AX and AY are copies, so the exchange touches only what is sent and the caller's values keep the
// typed order. FieldRange must agree with the order SwapValues gives, or a value would be checked
// against the bounds of the other axis.
void SetXY(double AX, double AY, const QString& ANameX, const QString& ANameY) {
    SwapValues(AX, AY);
    MBVars->SetGlobal(ANameX, ExponentText(AX));
    MBVars->SetGlobal(ANameY, ExponentText(AY));
}

// The answer depends on which window is in front, so it is asked again for each preview instead of
// being kept.
QString CosmeticTable() {
    return MapInfoApp->Eval(QStringLiteral("WindowInfo(FrontWindow(),10)")).trimmed();
}

int FrontWindowID() {
    return StrToIntStrict(MapInfoApp->Eval(QStringLiteral("FrontWindow()")).trimmed());
}

// The star takes the number of decimals from FXYLRound: with 2, a length of 12.346 is shown as
// 12.35. Only the caption is rounded.
QString LengthText(double ALength) {
    return QString::asprintf("Длина: %.*f ", Options().FXYLRound, ALength) +
           DistanceUnitCaption(SelectionUnits.DistUnit);
}

// Area and perimeter share the one rounding setting, but each has its own unit. Both units come
// from SelectionUnits, which ShowForOperation fills before the first preview.
QString AreaText(double AArea, double APerimeter) {
    const int N = Options().FXYLRound;
    return QString::asprintf("Площадь: %.*f ", N, AArea) + AreaUnitCaption(SelectionUnits.AreaUnit) +
           QString::asprintf("\r\nПериметер: %.*f ", N, APerimeter) +
           DistanceUnitCaption(SelectionUnits.DistUnit);
}

// Both editors of a coordinate sit side by side in one box, and ShowForOperation shows one of them
// and hides the other. Adding them to the layout also makes them children of Box, whatever parent
// they were created with.
QWidget* Field(QWidget* AParent, const char* ALabel, QWidget* ANumber, QWidget* AAngle) {
    auto* Box = new QWidget(AParent);
    auto* H = new QHBoxLayout(Box);
    H->setContentsMargins(0, 0, 0, 0);
    H->addWidget(new QLabel(QString::fromUtf8(ALabel), Box));
    H->addWidget(ANumber, 1);
    H->addWidget(AAngle, 1);
    return Box;
}

QToolButton* OpenButton(QWidget* AParent, const char* AName) {
    auto* B = Named(new QToolButton(AParent), AName);
    B->setText(QStringLiteral("..."));
    B->setToolTip(QStringLiteral("Открыть файл"));
    return B;
}

// Qt does not support exceptions that leave a slot, so a handler that can raise is connected
// through this wrapper, which shows the failure and lets the event loop go on. Handlers such as
// btAddClick count on it: they raise in order to abort.
void Report(const std::function<void()>& AHandler) {
    try {
        AHandler();
    } catch (...) {
        ReportException(std::current_exception());
    }
}

} // namespace

// The pages must be added in the order 0 to 3, because the Pages table in ShowForOperation refers
// to them by index.
TToolWin2::TToolWin2(ICoordsForm* ACoordsForm, TStateMachine* AMachine, QWidget* AParent)
    : QWidget(AParent, Qt::Tool | Qt::WindowStaysOnTopHint), FCoordsForm(ACoordsForm), FMachine(AMachine) {
    setObjectName(QStringLiteral("ToolWin2"));
    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(4, 4, 4, 4);
    // A stacked widget asks for the room of its largest page. Without this setting the window
    // could not shrink to the small sizes ShowForOperation gives the point and line pages.
    Main->setSizeConstraint(QLayout::SetNoConstraint);
    nbMain = Named(new QStackedWidget(this), "nbMain");
    Main->addWidget(nbMain, 1);

    // The editors start as children of the window and move into their page when Field or a layout
    // takes them. The name given here is also the key for CoordsInputFields.
    const auto Number = [this](const char* AName) { return Named(new QLineEdit(this), AName); };
    const auto Angle = [this](const char* AName) { return Named(new TAngleEdit(this), AName); };
    // 0: point
    {
        auto* P = Named(new QWidget(nbMain), "Page0");
        auto* G = new QGridLayout(P);
        edXp = Number("edXp");
        edYp = Number("edYp");
        edAXp = Angle("edAXp");
        edAYp = Angle("edAYp");
        G->addWidget(Field(P, "X:", edXp, edAXp), 0, 0);
        G->addWidget(Field(P, "Y:", edYp, edAYp), 1, 0);
        btDone1 = Named(new QPushButton(QStringLiteral("Построить"), P), "btDone1");
        sbOpenFile1 = OpenButton(P, "sbOpenFile1");
        G->addWidget(btDone1, 0, 1);
        G->addWidget(sbOpenFile1, 1, 1);
        nbMain->addWidget(P);
    }
    // 1: line
    {
        auto* P = Named(new QWidget(nbMain), "Page1");
        auto* G = new QGridLayout(P);
        edX1 = Number("edX1");
        edY1 = Number("edY1");
        edX2 = Number("edX2");
        edY2 = Number("edY2");
        edAX1 = Angle("edAX1");
        edAY1 = Angle("edAY1");
        edAX2 = Angle("edAX2");
        edAY2 = Angle("edAY2");
        G->addWidget(Field(P, "X1:", edX1, edAX1), 0, 0);
        G->addWidget(Field(P, "Y1:", edY1, edAY1), 1, 0);
        G->addWidget(Field(P, "X2:", edX2, edAX2), 2, 0);
        G->addWidget(Field(P, "Y2:", edY2, edAY2), 3, 0);
        btDone2 = Named(new QPushButton(QStringLiteral("Построить"), P), "btDone2");
        sbOpenFile2 = OpenButton(P, "sbOpenFile2");
        G->addWidget(btDone2, 0, 1);
        G->addWidget(sbOpenFile2, 1, 1);
        nbMain->addWidget(P);
    }
    // 2: polyline, region
    {
        // Polyline and region share this page and the journal; only the caption, the height, the
        // verbs and the least number of vertices differ between them.
        auto* P = Named(new QWidget(nbMain), "Page2");
        auto* V = new QVBoxLayout(P);
        GroupBox1 = Named(new QGroupBox(QStringLiteral(" Ввод координат: "), P), "GroupBox1");
        auto* G = new QGridLayout(GroupBox1);
        Label9 = Named(new QLabel(QStringLiteral("№"), GroupBox1), "Label9");
        edNum = Named(new QLineEdit(GroupBox1), "edNum");
        edX = Number("edX");
        edY = Number("edY");
        edAX = Angle("edAX");
        edAY = Angle("edAY");
        G->addWidget(Label9, 0, 0);
        G->addWidget(edNum, 0, 1);
        G->addWidget(Field(GroupBox1, "X:", edX, edAX), 1, 0, 1, 2);
        G->addWidget(Field(GroupBox1, "Y:", edY, edAY), 2, 0, 1, 2);
        btAdd = Named(new QPushButton(QStringLiteral("Добавить"), GroupBox1), "btAdd");
        btEdit = Named(new QPushButton(QStringLiteral("Изменить"), GroupBox1), "btEdit");
        btDelete = Named(new QPushButton(QStringLiteral("Удалить"), GroupBox1), "btDelete");
        G->addWidget(btAdd, 0, 2);
        G->addWidget(btEdit, 1, 2);
        G->addWidget(btDelete, 2, 2);
        V->addWidget(GroupBox1);
        lvJournal = Named(new QTreeWidget(P), "lvJournal");
        lvJournal->setRootIsDecorated(false);
        lvJournal->setHeaderLabels({QStringLiteral("№"), QStringLiteral("X"), QStringLiteral("Y")});
        lvJournal->setColumnWidth(0, 40);
        lvJournal->setColumnWidth(1, 147);
        lvJournal->setColumnWidth(2, 147);
        // Cells cannot be edited in place. Rows change only through the buttons, which write to
        // Journal.Rows first and rebuild the list from it.
        lvJournal->setEditTriggers(QAbstractItemView::NoEditTriggers);
        V->addWidget(lvJournal, 1);
        auto* H = new QHBoxLayout;
        btDone3 = Named(new QPushButton(QStringLiteral("Построить"), P), "btDone3");
        sbOpenFile3 = OpenButton(P, "sbOpenFile3");
        H->addStretch(1);
        H->addWidget(sbOpenFile3);
        H->addWidget(btDone3);
        V->addLayout(H);
        nbMain->addWidget(P);
    }
    // 3: extracts
    {
        auto* P = Named(new QWidget(nbMain), "Page3");
        auto* V = new QVBoxLayout(P);
        LabelFile = Named(new QLabel(QStringLiteral("Файл или архив с выпиской"), P), "LabelFile");
        V->addWidget(LabelFile);
        auto* H = new QHBoxLayout;
        feResponse = Named(new QLineEdit(P), "feResponse");
        feResponseButton = Named(new QToolButton(P), "feResponseButton");
        feResponseButton->setText(QStringLiteral("..."));
        H->addWidget(feResponse, 1);
        H->addWidget(feResponseButton);
        V->addLayout(H);
        ButtonCreateObjects = Named(new QPushButton(QStringLiteral("Создать"), P), "ButtonCreateObjects");
        V->addWidget(ButtonCreateObjects, 0, Qt::AlignRight);
        nbMain->addWidget(P);
    }
    auto* Panel = Named(new QWidget(this), "PanelCoordSys");
    auto* PV = new QVBoxLayout(Panel);
    PV->setContentsMargins(0, 0, 0, 0);
    auto* PH = new QHBoxLayout;
    LabelCoordSys = Named(new QLabel(QStringLiteral("Система координат:"), Panel), "LabelCoordSys");
    LabelCurCoordSys = Named(new QLabel(Panel), "LabelCurCoordSys");
    LabelCurCoordSys->setToolTip(QStringLiteral("Нажмите для выбора системы координат"));
    LabelCurCoordSys->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the window watches the label's mouse events itself in
    // eventFilter.
    LabelCurCoordSys->installEventFilter(this);
    PH->addWidget(LabelCoordSys);
    PH->addWidget(LabelCurCoordSys, 1);
    PV->addLayout(PH);
    LabelSquare = Named(new QLabel(Panel), "LabelSquare");
    PV->addWidget(LabelSquare);
    CheckBoxAutoPos = Named(new QCheckBox(QStringLiteral("Показать объект в окне карты после построения"), Panel),
                            "CheckBoxAutoPos");
    PV->addWidget(CheckBoxAutoPos);
    Main->addWidget(Panel);
    PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
    PopupMathCoords = PopupMenu1->addAction(QStringLiteral("Математическая"));
    PopupMathCoords->setObjectName(QStringLiteral("PopupMathCoords"));
    PopupGeoCoords = PopupMenu1->addAction(QStringLiteral("Геодезическая"));
    PopupGeoCoords->setObjectName(QStringLiteral("PopupGeoCoords"));
    // The two actions are not in an exclusive group: a click on the checked one would clear its
    // mark. ShowCoordSystem sets both marks, and so the click handlers call it even when the
    // system does not change.
    PopupMathCoords->setCheckable(true);
    PopupGeoCoords->setCheckable(true);

    // One handler serves all three build buttons, since BuildObject takes the kind of object from
    // State() and not from the button.
    for (QPushButton* B : {btDone1, btDone2, btDone3})
        connect(B, &QPushButton::clicked, this, [this] { Report([this] { btDone2Click(); }); });
    // textEdited fires for the user's typing but not for setText or clear, so filling or emptying
    // a field from code draws nothing by itself. edX and edY are left out because a journal
    // preview is drawn from the rows alone.
    for (QLineEdit* E : {edXp, edYp, edX1, edY1, edX2, edY2})
        connect(E, &QLineEdit::textEdited, this, [this] { BuildObject(true); });
    // This signal can also come from changes made in code, which is why code that sets these
    // editors blocks their signals first.
    for (TAngleEdit* A : {edAXp, edAYp, edAX1, edAY1, edAX2, edAY2})
        connect(A, &TAngleEdit::OnChange, this, [this] { BuildObject(true); });
    connect(btAdd, &QPushButton::clicked, this, [this] { Report([this] { btAddClick(); }); });
    connect(btEdit, &QPushButton::clicked, this, [this] { Report([this] { btEditClick(); }); });
    connect(btDelete, &QPushButton::clicked, this, [this] { Report([this] { btDeleteClick(); }); });
    OnRowPicked(lvJournal, [this] { lvJournalClick(); });
    // Enter in a coordinate field adds the point, as "Добавить" does.
    for (QLineEdit* E : {edX, edY})
        connect(E, &QLineEdit::returnPressed, this, [this] { Report([this] { btAddClick(); }); });
    // TAngleEdit is made of several line editors, so Enter has to be connected on each part. A
    // part that does not exist is a null pointer and is skipped.
    for (TAngleEdit* A : {edAX, edAY})
        for (QLineEdit* E : {A->EditDegrees(), A->EditMinutes(), A->EditSeconds(), A->EditDecimal()})
            if (E)
                connect(E, &QLineEdit::returnPressed, this, [this] { Report([this] { btAddClick(); }); });
    connect(PopupMathCoords, &QAction::triggered, this, [this] { PopupMathCoordsClick(); });
    connect(PopupGeoCoords, &QAction::triggered, this, [this] { PopupGeoCoordsClick(); });
    for (QToolButton* B : {sbOpenFile1, sbOpenFile2, sbOpenFile3})
        connect(B, &QToolButton::clicked, this, [this] { Report([this] { sbOpenFile1Click(); }); });
    // An empty name means the user cancelled, and the path entered earlier then stays.
    connect(feResponseButton, &QToolButton::clicked, this, [this] {
        const QString F = UiServices().OpenFileName(
            this, QStringLiteral("Открыть"), feResponse->text(),
            QStringLiteral("Файлы выписок (*.xml);;Архив с выпиской (*.zip)"));
        if (!F.isEmpty())
            feResponse->setText(F);
    });
    connect(ButtonCreateObjects, &QPushButton::clicked, this,
            [this] { Report([this] { ButtonCreateObjectsClick(); }); });

    // The settings live in the section "ToolForm2", although the window's object name is
    // "ToolWin2"; SaveSettings writes to the same section and key. The position is fitted to the
    // work area last, because a stored one may lie on a screen that is no longer there.
    TIniFile Ini(SettingsFilePath());
    PlaceWindow(this, Ini.ReadInteger(QStringLiteral("ToolForm2"), QStringLiteral("Left"), 81),
                Ini.ReadInteger(QStringLiteral("ToolForm2"), QStringLiteral("Top"), 105));
    CheckBoxAutoPos->setChecked(Ini.ReadBool(QStringLiteral("ToolForm2"), QStringLiteral("CheckBoxAutoPos"), true));
    FitFormToWorkArea(this, 81, 105);
}

// Each pointer is cleared only if it still refers to this window, so another window that has taken
// the place meanwhile stays registered.
TToolWin2::~TToolWin2() {
    // Nothing may reach the window once it is gone.
    if (TStateMachine* M = Machine()) {
        if (M->Runner().Context().ToolWin2 == this)
            M->Runner().Context().ToolWin2 = nullptr;
        if (M->Context().CoordsInput == this)
            M->Context().CoordsInput = nullptr;
    }
}

bool TToolWin2::eventFilter(QObject* AObject, QEvent* AEvent) {
    // The menu opens just below the label, on release of any mouse button. Returning true ends the
    // event here; all other events go on to the base class.
    if (AObject == LabelCurCoordSys && AEvent->type() == QEvent::MouseButtonRelease) {
        PopupMenu1->popup(LabelCurCoordSys->mapToGlobal(QPoint(0, LabelCurCoordSys->height())));
        return true;
    }
    return QWidget::eventFilter(AObject, AEvent);
}

// A test state other than 0 takes precedence over the machine. Without either the result is 0,
// which no branch of BuildObject handles, so the window hides.
int32_t TToolWin2::State() const {
    if (FTestState)
        return FTestState;
    TStateMachine* M = Machine();
    return M ? M->State() : 0;
}

// The table is asked from the current operation at each call, so it must be read before Finish
// starts another operation.
QString TToolWin2::TargetTable() const {
    if (!FTestTable.isEmpty())
        return FTestTable;
    TStateMachine* M = Machine();
    return M ? M->Operation().TableName : QString();
}

// Without a coordinates form the message is dropped; the build still tells of its failure through
// its result.
void TToolWin2::ReportCritical(const QString& AText) {
    if (FCoordsForm)
        FCoordsForm->AddCritical(AText);
}

// A failure must not escape, because this runs at the start of each build and preview, and a
// leftover row is no reason to stop either.
void TToolWin2::ClearPreview() {
    try {
        RemoveCosmeticRow(FPreviewRow);
    } catch (...) {
        // The row is forgotten; the map's own cleanup removes it.
    }
}

// The counterpart of ClearPreview for the marker lvJournalClick draws on the chosen vertex. The
// two rows are tracked apart, so the marker can go while the preview stays.
void TToolWin2::ClearHighlight() {
    try {
        RemoveCosmeticRow(FHighlightRow);
    } catch (...) {
    }
}

// The old marker and preview go first, while their rows are still known, so nothing of the
// previous operation stays on the map.
void TToolWin2::ShowForOperation(int ATag) {
    if (MBApp && MapInfoApp) {
        ClearHighlight();
        ClearPreview();
        // The units are otherwise read with a selection; the preview's area needs them before one.
        if (MBVars) {
            SelectionUnits.AreaUnit = MBVars->GetGlobal(MBGlobal::AreaUnit);
            SelectionUnits.DistUnit = MBVars->GetGlobal(MBGlobal::DistUnit);
        }
    }
    LabelSquare->clear();
    struct TPage {
        int Tag;
        const char16_t* Caption;
        int Page, Height, Width;
    };
    // Height stands before width in each row: tag 240 shows page 2 at 384 wide and 324 high. Tags
    // 240 and 250 share page 2, so the page index alone does not tell the operation.
    static const TPage Pages[] = {{220, u"Ввод точки по координатам", 0, 132, 353},
                                  {230, u"Ввод линии по координатам", 1, 172, 353},
                                  {240, u"Ввод полилинии по координатам", 2, 324, 384},
                                  {250, u"Ввод области по координатам", 2, 336, 384},
                                  {370, u"Создание объектов по кадастровым выпискам", 3, 150, 384}};
    const TPage* Page = nullptr;
    for (const TPage& P : Pages)
        if (P.Tag == ATag)
            Page = &P;
    // A tag without a page belongs to an operation that takes no typed coordinates, so the window
    // only hides.
    if (!Page) {
        hide();
        return;
    }
    // The kind of input is settled once here, and BuildObject, ReadEntry and the journal handlers
    // all follow FAngleInput. If the table cannot be asked, the plain number fields are used.
    try {
        FAngleInput = !IsNonEarthTable(TargetTable());
    } catch (...) {
        FAngleInput = false;
    }
    setWindowTitle(QString::fromUtf16(Page->Caption));
    nbMain->setCurrentIndex(Page->Page);
    resize(Page->Width, Page->Height);
    if (Page->Page <= 2) {
        // Both sets of editors are emptied, the hidden one too, so nothing typed for an earlier
        // table comes back when the kind of input changes.
        for (QLineEdit* E : {edXp, edYp, edX1, edY1, edX2, edY2, edX, edY}) {
            E->setVisible(!FAngleInput);
            E->clear();
        }
        for (TAngleEdit* A : {edAXp, edAYp, edAX1, edAY1, edAX2, edAY2, edAX, edAY}) {
            A->setVisible(FAngleInput);
            // Unblocked, each Clear could start a preview through OnChange while the fields are
            // only half reset.
            const QSignalBlocker B(A);
            // Empty as the number fields: an angle never typed is no 0°.
            A->Clear();
        }
    }
    if (Page->Page == 2) {
        // Each start of a polyline or region begins with an empty journal; vertices are never
        // carried over from the operation before.
        Journal.Rows.clear();
        RefreshJournal(-1);
        // With the point table on, the user types the node names and the number field is open.
        // Otherwise the field is disabled and NextNumber fills it.
        const bool Typed = Options().FCheckBoxPointTable;
        Label9->setEnabled(Typed);
        edNum->setEnabled(Typed);
        NextNumber();
    }
    show();
    // The focus goes to the field typed first, which is the node's name when names are typed. The
    // extracts page leaves the focus where it is.
    if (Page->Page == 0)
        FAngleInput ? edAXp->SetFocus() : edXp->setFocus();
    else if (Page->Page == 1)
        FAngleInput ? edAX1->SetFocus() : edX1->setFocus();
    else if (Page->Page == 2)
        Options().FCheckBoxPointTable ? edNum->setFocus() : (FAngleInput ? edAX->SetFocus() : edX->setFocus());
    ShowCoordSystem();
}

// One past the highest number, not the row count: labels 1, 2 and 5 give 6, so a new number never
// repeats one in use. With typed names the field is emptied instead.
void TToolWin2::NextNumber() {
    edNum->setText(Options().FCheckBoxPointTable ? QString() : QString::number(Journal.MaxPointNumber() + 1));
}

// In an angle field the focus lies in one of its inner editors, so being inside the field has to
// count as well as being the field.
bool TToolWin2::SecondPointFocused() const {
    QWidget* F = QApplication::focusWidget();
    if (!F)
        return false;
    return F == edX2 || F == edY2 || edAX2->isAncestorOf(F) || edAY2->isAncestorOf(F) || F == edAX2 || F == edAY2;
}

// setText does not fire textEdited, so the preview is asked for explicitly, once both texts are
// in. Current only fills the entry fields, since a vertex is drawn after btAddClick has put it
// into the journal.
void TToolWin2::SetPointTexts(TInputPoint APoint, const QString& AX, const QString& AY) {
    QLineEdit *EX = edX, *EY = edY;
    switch (APoint) {
    case TInputPoint::Point:
        EX = edXp, EY = edYp;
        break;
    case TInputPoint::LineFirst:
        EX = edX1, EY = edY1;
        break;
    case TInputPoint::LineSecond:
        EX = edX2, EY = edY2;
        break;
    case TInputPoint::Current:
        break;
    }
    EX->setText(AX);
    EY->setText(AY);
    if (APoint != TInputPoint::Current)
        BuildObject(true);
}

void TToolWin2::SetPointAngles(TInputPoint APoint, double AX, double AY) {
    TAngleEdit *EX = edAX, *EY = edAY;
    switch (APoint) {
    case TInputPoint::Point:
        EX = edAXp, EY = edAYp;
        break;
    case TInputPoint::LineFirst:
        EX = edAX1, EY = edAY1;
        break;
    case TInputPoint::LineSecond:
        EX = edAX2, EY = edAY2;
        break;
    case TInputPoint::Current:
        break;
    }
    {
        // Without the block the first SetAngle could draw a preview of the new X with the old Y.
        // The block ends before BuildObject, which then draws once with both values.
        const QSignalBlocker B1(EX), B2(EY);
        EX->SetAngle(AX);
        EY->SetAngle(AY);
    }
    if (APoint != TInputPoint::Current)
        BuildObject(true);
}

// Called right after the insert, while State() is still that of the build: 221 registers its undo
// entry as 222, the same code whose hint the caller passes. The selection into Temp has to come
// before the zoom that reads it.
void TToolWin2::RegisterAndZoom(int32_t ARow, const QString& AHint) {
    const QString Table = TargetTable();
    SelectCreatedIntoTemp(Table, ARow);
    // The entry comes first: the object exists from here on, whatever the zoom does.
    if (TStateMachine* M = Machine())
        M->Undo().Register(State() + 1, Table, {ARow}, AHint);
    if (!CheckBoxAutoPos->isChecked())
        return;
    try {
        ZoomToCreatedObject(Table, ARow);
    } catch (...) {
        // Showing the object is a convenience; it is built and can be undone.
    }
}

// True means that nothing failed, not that an object exists: a preview of unfinished input draws
// nothing and also returns true. A false result of a real build makes btDone2Click keep the window
// open with what was typed.
bool TToolWin2::BuildObject(bool APreview) {
    if (!MBApp || !MapInfoApp)
        return false;
    ClearHighlight();
    ClearPreview();
    const int32_t S = State();
    // Angle input uses the default range and does not ask the GIS; a plane table's bounds are read
    // anew at each call, since the target may have changed.
    const TTableRange Range = FAngleInput ? TTableRange{} : TableRange(TargetTable());
    // The last argument tells which typed coordinate is read, so that FieldRange can pick the
    // table axis it will be sent as.
    const auto Value = [&](QLineEdit* E, TAngleEdit* A, const char* AName, bool AX) {
        return FAngleInput ? AngleFieldValue(A, QLatin1String(AName), FieldRange(Range, AX))
                           : FieldValue(E, FieldRange(Range, AX));
    };
    const auto Blank = [this](QLineEdit* E, TAngleEdit* A) {
        return FAngleInput ? A->Blank() : E->text().trimmed().isEmpty();
    };
    // The coordinates must already be in the globals. The insert's reply is the number of the new
    // row, kept together with its window in FPreviewRow so that the next ClearPreview can find it.
    const auto PreviewInto = [this](const QString& AVerb) {
        const int Window = FrontWindowID();
        MBVars->SetGlobal(MBGlobal::CurrentTable, CosmeticTable());
        MBApp->SendVerb(AVerb);
        FPreviewRow.WindowID = Window;
        FPreviewRow.RowID = StrToIntStrict(MBApp->SendVerb(MBVerb::InsertObject).trimmed());
    };
    // For the target table the row number comes from a separate verb after the insert.
    // CurrentTable must hold the target by then, or the object would land in the table of the last
    // preview.
    const auto Insert = []() {
        MBApp->SendVerb(MBVerb::InsertObject);
        return StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo).trimmed());
    };
    switch (S) {
    case 221: {
        // Messages of the previous attempt go first. Since this runs at each keystroke, a
        // complaint vanishes as soon as the entry is corrected.
        if (FCoordsForm)
            FCoordsForm->ClearCritical();
        // While the point is being typed, a field still blank draws nothing and says nothing.
        if (APreview && (Blank(edXp, edAXp) || Blank(edYp, edAYp)))
            return true;
        try {
            // X is read before Y, so when both are wrong the message names X.
            const double X = Value(edXp, edAXp, "X", true);
            const double Y = Value(edYp, edAYp, "Y", false);
            SetXY(X, Y, MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY);
            if (APreview) {
                PreviewInto(MBVerb::CreatePointWithFlatStyle);
                return true;
            }
            // The preview has left the cosmetic table in CurrentTable, so the target is set again
            // for the build.
            MBVars->SetGlobal(MBGlobal::CurrentTable, TargetTable());
            MBApp->SendVerb(MBVerb::CreatePointWithOutStyle);
            RegisterAndZoom(Insert(), TUndo::HintOf(222));
            return true;
        } catch (const ETypedCoordinate& E) {
            ReportCritical(PointError);
            ReportCritical(E.Message());
            return false;
        } catch (...) {
            ReportCritical(PointError);
            return false;
        }
    }
    case 231: {
        if (FCoordsForm)
            FCoordsForm->ClearCritical();
        // Here a point counts as blank only when both of its fields are. If X2 alone is filled,
        // the second point is begun but incomplete, and a preview waits for Y2.
        const bool Blank1 = Blank(edX1, edAX1) && Blank(edY1, edAY1);
        const bool Blank2 = Blank(edX2, edAX2) && Blank(edY2, edAY2);
        if (Blank1 && Blank2)
            return true;
        // While typing, a point with one field still blank draws nothing and says nothing; a point
        // left wholly blank previews the other one alone. A build reads all four fields.
        if (APreview && ((!Blank1 && (Blank(edX1, edAX1) || Blank(edY1, edAY1))) ||
                         (!Blank2 && (Blank(edX2, edAX2) || Blank(edY2, edAY2)))))
            return true;
        try {
            double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
            if (!(APreview && Blank1)) {
                X1 = Value(edX1, edAX1, "X1", true);
                Y1 = Value(edY1, edAY1, "Y1", false);
            }
            if (!(APreview && Blank2)) {
                X2 = Value(edX2, edAX2, "X2", true);
                Y2 = Value(edY2, edAY2, "Y2", false);
            }
            // A lone point is copied into the other one. The point verb is the one case 221 uses
            // with CoordsOfPointX and CoordsOfPointY alone, so a second point of (10, 20) has to
            // stand in the first pair to be drawn.
            if (APreview && Blank1)
                X1 = X2, Y1 = Y2;
            if (APreview && Blank2)
                X2 = X1, Y2 = Y1;
            SetXY(X1, Y1, MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY);
            SetXY(X2, Y2, MBGlobal::CoordsOfPointX2, MBGlobal::CoordsOfPointY2);
            if (APreview) {
                const QString Verb =
                    Blank1 || Blank2 ? MBVerb::CreatePointWithFlatStyle : MBVerb::CreateLineWithFlatStyle;
                PreviewInto(Verb);
                // The length is measured on the preview row itself, so it is available only when a
                // line was drawn, not a single point.
                if (Verb == MBVerb::CreateLineWithFlatStyle)
                    LabelSquare->setText(LengthText(MeasureRowLength(CosmeticTable(), FPreviewRow.RowID, true)));
                return true;
            }
            MBVars->SetGlobal(MBGlobal::CurrentTable, TargetTable());
            MBApp->SendVerb(MBVerb::CreateLineWithOutStyle);
            RegisterAndZoom(Insert(), TUndo::HintOf(232));
            return true;
        } catch (const ETypedCoordinate& E) {
            ReportCritical(LineError);
            ReportCritical(E.Message());
            return false;
        } catch (...) {
            ReportCritical(LineError);
            return false;
        }
    }
    case 241:
    case 251: {
        const bool Region = S == 251;
        const qsizetype Needed = Region ? 3 : 2;
        if (!APreview) {
            if (FCoordsForm)
                FCoordsForm->ClearCritical();
            // A polyline needs two vertices, a region three: nothing degenerate is inserted.
            if (Journal.Rows.size() < Needed) {
                ReportCritical(Region ? RegionError : PLineError);
                return false;
            }
        } else if (Journal.Rows.isEmpty()) {
            LabelSquare->clear();
            return true;
        }
        try {
            // The object is opened before its vertices are added, and so PreviewInto, which
            // creates and inserts in one go, cannot be used for this branch.
            if (APreview)
                MBApp->SendVerb(Region ? MBVerb::CreateRegionWithFlatStyle : MBVerb::CreatePLineWithFlatStyle);
            else
                MBApp->SendVerb(Region ? MBVerb::CreateRegionWithOutStyle : MBVerb::CreatePLineWithOutStyle);
            // All vertices go into one part: the journal has no means to start a second contour.
            MBVars->SetGlobal(MBGlobal::CurrentPolygon, QStringLiteral("1"));
            // Each vertex is sent as three globals, its 1-based number and its two coordinates,
            // and then the verb that takes them. An unreadable row raises here, before anything is
            // inserted.
            for (qsizetype i = 0; i < Journal.Rows.size(); ++i) {
                const TInputJournalRow& R = Journal.Rows[i];
                MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(i + 1));
                SetXY(JournalNumberValue(R.XText), JournalNumberValue(R.YText), MBGlobal::CoordsOfPointX,
                      MBGlobal::CoordsOfPointY);
                MBApp->SendVerb(MBVerb::AddPoint);
                // The label is stored while CurrentPoint still names this vertex. Previews never
                // store labels, and a vertex without one is skipped.
                if (!APreview && Options().FCheckBoxPointTable && !R.Label.isEmpty()) {
                    MBVars->SetGlobal(MBGlobal::CurrentNum, R.Label);
                    MBApp->SendVerb(MBVerb::SaveNumPoint);
                }
            }
            if (APreview) {
                // The window and its cosmetic table are read before the insert, so that the row is
                // remembered with the window it was drawn in.
                const int Window = FrontWindowID();
                const QString Cosmetic = CosmeticTable();
                MBVars->SetGlobal(MBGlobal::CurrentTable, Cosmetic);
                FPreviewRow.WindowID = Window;
                FPreviewRow.RowID = StrToIntStrict(MBApp->SendVerb(MBVerb::InsertObject).trimmed());
                if (Region)
                    LabelSquare->setText(AreaText(MeasureRowArea(Cosmetic, FPreviewRow.RowID, true),
                                                  MeasureRowLength(Cosmetic, FPreviewRow.RowID, true)));
                else
                    LabelSquare->setText(LengthText(MeasureRowLength(Cosmetic, FPreviewRow.RowID, true)));
                return true;
            }
            MBVars->SetGlobal(MBGlobal::CurrentTable, TargetTable());
            // The region is converted after its last vertex and before the insert; polylines and
            // previews go without this step.
            if (Region)
                MBApp->SendVerb(MBVerb::ReConvertRegion);
            RegisterAndZoom(Insert(), TUndo::HintOf(Region ? 252 : 242));
            return true;
        } catch (...) {
            // A preview of an unfinished journal may be refused; a build failure is reported and
            // the journal stays for another try.
            if (!APreview)
                ReportCritical(Region ? RegionError : PLineError);
            return false;
        }
    }
    default:
        hide();
        return false;
    }
}

void TToolWin2::Finish() {
    TStateMachine* M = Machine();
    if (!M)
        return;
    // Integer division drops the last digit: with the button held down, state 241 becomes 240 and
    // the same operation starts afresh. Otherwise the machine goes to idle.
    M->Runner().BeginOperation(M->Runner().FStickyButton ? State() / 10 * 10 : IdleState);
}

// The close box ends the window's operation, as its own button on the bar would: the map tool
// goes back to selecting, and the next map click is no point for this window.
void TToolWin2::closeEvent(QCloseEvent* AEvent) {
    QWidget::closeEvent(AEvent);
    TStateMachine* M = Machine();
    // States 241 and 242 both give 24, so the test covers every stage of an operation. When
    // another operation is running, closing the window must not end it.
    const int Code = State() / 10;
    if (!M || !(Code == 22 || Code == 23 || Code == 24 || Code == 25 || Code == 37))
        return;
    try {
        // The held button is released first; otherwise the operation would count as one to be
        // repeated after it ends.
        M->Runner().FStickyButton = false;
        M->Runner().BeginOperation(IdleState);
    } catch (...) {
        ReportException(std::current_exception());
    }
}

void TToolWin2::btDone2Click() {
    // A failed build keeps the window and what was typed; the reason is in the critical memo.
    if (BuildObject(false))
        Finish();
}

// Failure is told by an exception, never by the result, so callers need no check: on a bad entry
// they are left before they change the journal. The output values may be used only after a normal
// return.
bool TToolWin2::ReadEntry(double& AX, double& AY) {
    const TTableRange Range = FAngleInput ? TTableRange{} : TableRange(TargetTable());
    try {
        AX = FAngleInput ? AngleFieldValue(edAX, QStringLiteral("X"), FieldRange(Range, true))
                         : FieldValue(edX, FieldRange(Range, true));
    } catch (const ETypedCoordinate& E) {
        // The focus moves before the exception is raised, so the user is back in the faulty field
        // once the message is closed. Y is not read when X is wrong.
        FAngleInput ? edAX->SetFocus() : edX->setFocus();
        throw EConvertError(EntryError("X", E.Message()));
    }
    try {
        AY = FAngleInput ? AngleFieldValue(edAY, QStringLiteral("Y"), FieldRange(Range, false))
                         : FieldValue(edY, FieldRange(Range, false));
    } catch (const ETypedCoordinate& E) {
        FAngleInput ? edAY->SetFocus() : edY->setFocus();
        throw EConvertError(EntryError("Y", E.Message()));
    }
    return true;
}

void TToolWin2::ResetEntryFields() {
    // Empty, not "0": a second "Добавить" without typing must not add a vertex at the origin.
    if (FAngleInput) {
        edAX->Clear();
        edAY->Clear();
    } else {
        edX->clear();
        edY->clear();
    }
    FocusEntryFields();
}

// The item's index serves as the index into Journal.Rows. That holds because RefreshJournal adds
// one top-level item per row in the same order, so the list must never be sorted or filled
// elsewhere.
int TToolWin2::SelectedRow() const {
    const QList<QTreeWidgetItem*> Sel = lvJournal->selectedItems();
    return Sel.isEmpty() ? -1 : lvJournal->indexOfTopLevelItem(Sel.first());
}

void TToolWin2::RefreshJournal(int ASelect) {
    // The list stays silent while it is rebuilt, so clearing and selecting do not count as the
    // user picking a row. Callers that want the fields to follow call lvJournalClick themselves.
    const QSignalBlocker B(lvJournal);
    lvJournal->clear();
    for (const TInputJournalRow& R : Journal.Rows) {
        auto* Item = new QTreeWidgetItem(lvJournal, {R.Label, R.XText, R.YText});
        Item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        Item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    // An index outside the list, such as -1, leaves no row selected.
    if (ASelect >= 0 && ASelect < lvJournal->topLevelItemCount()) {
        lvJournal->topLevelItem(ASelect)->setSelected(true);
        lvJournal->setCurrentItem(lvJournal->topLevelItem(ASelect));
        lvJournal->scrollToItem(lvJournal->topLevelItem(ASelect));
    }
}

void TToolWin2::btAddClick() {
    double X = 0, Y = 0;
    // Raises on a bad entry, so nothing below runs and the typed text stays in the fields.
    ReadEntry(X, Y);
    const bool Auto = !Options().FCheckBoxPointTable;
    // The number is worked out again, because the field may still show the label of a row that was
    // picked to look at.
    if (Auto)
        NextNumber();
    Journal.Rows.append({edNum->text(), JournalNumberText(X), JournalNumberText(Y), Auto});
    // The fields are free for the next point: no row is highlighted, so nothing shown differs
    // from what "Изменить" would write to.
    RefreshJournal(-1);
    lvJournal->scrollToItem(lvJournal->topLevelItem(lvJournal->topLevelItemCount() - 1));
    BuildObject(true);
    // With no row selected this takes the branch that removes the marker and empties the entry
    // fields.
    lvJournalClick();
    NextNumber();
    ResetEntryFields();
}

void TToolWin2::btEditClick() {
    const int Row = SelectedRow();
    if (Row < 0) {
        // Nothing to write to: the typed correction stays for the row the user picks next.
        UiServices().MessageBox(this, NoRowToEditMessage, windowTitle(), TMsgIcon::Information, TMsgButtons::Ok);
        FocusEntryFields();
        return;
    }
    double X = 0, Y = 0;
    // Read before the row is touched: a refused entry leaves the old vertex in place.
    ReadEntry(X, Y);
    // The label is taken as typed; while the numbers are the window's own (no node-point
    // table), a later delete numbers it with the others again.
    Journal.Rows[Row] = {edNum->text(), JournalNumberText(X), JournalNumberText(Y), !Options().FCheckBoxPointTable};
    RefreshJournal(Row);
    BuildObject(true);
    // The fields show the row as it is now.
    lvJournalClick();
    FocusEntryFields();
}

void TToolWin2::btDeleteClick() {
    const int Row = SelectedRow();
    if (Row < 0)
        return;
    Journal.Rows.removeAt(Row);
    // The selection stays at the same place or steps back from the end. Of three rows, deleting
    // index 1 selects the new index 1, deleting index 2 selects index 1, and deleting the only row
    // gives -1, no selection.
    const int Next = Row < Journal.Rows.size() ? Row : Row - 1;
    // Typed point names stay as they are; only automatic numbers close the gap.
    Journal.RenumberJournal();
    RefreshJournal(Next);
    BuildObject(true);
    // The fields show the row now highlighted, so that an edit goes to it; with none left they
    // are free for a new point.
    NextNumber();
    lvJournalClick();
    FocusEntryFields();
}

void TToolWin2::FocusEntryFields() {
    if (FAngleInput) {
        edAX->SetFocus();
    } else {
        edX->setFocus();
        edX->selectAll();
    }
}

void TToolWin2::lvJournalClick() {
    const int Row = SelectedRow();
    if (MBApp && MapInfoApp)
        ClearHighlight();
    // Without a valid row the fields are made ready for a new point; this is also how btAddClick
    // and btDeleteClick empty them.
    if (Row < 0 || Row >= Journal.Rows.size()) {
        ResetEntryFields();
        return;
    }
    const TInputJournalRow& R = Journal.Rows[Row];
    edNum->setText(R.Label);
    try {
        // Both numbers are read before either field changes, so an unreadable row never leaves the
        // X of one vertex beside the Y of another.
        const double X = JournalNumberValue(R.XText), Y = JournalNumberValue(R.YText);
        if (FAngleInput) {
            edAX->SetAngle(X);
            edAY->SetAngle(Y);
        } else {
            edX->setText(R.XText);
            edY->setText(R.YText);
        }
        // The fields are filled even without a GIS connection; only the marker needs one.
        if (!MBApp || !MapInfoApp)
            return;
        // The marker goes where the vertex is built: through the same exchange.
        SetXY(X, Y, MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY);
        const int Window = FrontWindowID();
        // The verb's reply is the marker's row number, which ClearHighlight needs to remove it
        // again.
        FHighlightRow.RowID = StrToIntStrict(MBApp->SendVerb(QStringLiteral("DrawPoint2")).trimmed());
        FHighlightRow.WindowID = Window;
    } catch (...) {
        // The marker only shows the row.
    }
}

void TToolWin2::ShowCoordSystem() {
    // Label and check marks follow the option, which is the one place the choice is kept. A value
    // other than 0 or 1 leaves them as they are.
    const int C = Options().FCoordSystem;
    if (C == 0) {
        PopupMathCoords->setChecked(true);
        PopupGeoCoords->setChecked(false);
        LabelCurCoordSys->setText(PopupMathCoords->text());
    } else if (C == 1) {
        PopupGeoCoords->setChecked(true);
        PopupMathCoords->setChecked(false);
        LabelCurCoordSys->setText(QStringLiteral("Геодезическая"));
    }
}

void TToolWin2::PopupMathCoordsClick() {
    // Choosing the system already in use must not reach ExchangeInputXY, which would swap the axes
    // of coordinates that are right as they stand.
    if (Options().FCoordSystem == 0) {
        ShowCoordSystem();
        return;
    }
    Options().FCoordSystem = 0;
    ShowCoordSystem();
    ExchangeInputXY();
}

void TToolWin2::PopupGeoCoordsClick() {
    if (Options().FCoordSystem == 1) {
        ShowCoordSystem();
        return;
    }
    // The option changes first and the typed values follow, so both orders name the same place: X
    // 100 and Y 200 become X 200 and Y 100, and SetXY then reads them in the new order.
    Options().FCoordSystem = 1;
    ShowCoordSystem();
    ExchangeInputXY();
}

void TToolWin2::ExchangeInputXY() {
    const auto SwapEdits = [](QLineEdit* A, QLineEdit* B) {
        const QString T = A->text();
        A->setText(B->text());
        B->setText(T);
    };
    const auto SwapAngles = [](TAngleEdit* A, TAngleEdit* B) {
        // Signals are blocked so that no preview is drawn between the two writes, when both fields
        // would hold the same value.
        const QSignalBlocker BA(A), BB(B);
        // A blank field stays blank on the other axis.
        const std::optional<double> TA = A->Blank() ? std::nullopt : std::optional<double>(A->Angle());
        const std::optional<double> TB = B->Blank() ? std::nullopt : std::optional<double>(B->Angle());
        TB ? A->SetAngle(*TB) : A->Clear();
        TA ? B->SetAngle(*TA) : B->Clear();
    };
    // Only the fields of the running operation are exchanged. In a line each point swaps its own X
    // and Y; the two points do not trade places.
    switch (State()) {
    case 221:
        FAngleInput ? SwapAngles(edAXp, edAYp) : SwapEdits(edXp, edYp);
        break;
    case 231:
        if (FAngleInput) {
            SwapAngles(edAX1, edAY1);
            SwapAngles(edAX2, edAY2);
        } else {
            SwapEdits(edX1, edY1);
            SwapEdits(edX2, edY2);
        }
        break;
    case 241:
    case 251:
        FAngleInput ? SwapAngles(edAX, edAY) : SwapEdits(edX, edY);
        // The rows are exchanged along with the entry fields, or vertices added before the switch
        // would be built with their axes turned.
        Journal.ExchangeXY();
        // The selected row is read as the argument, before the list is cleared, so the same vertex
        // stays highlighted.
        RefreshJournal(SelectedRow());
        break;
    default:
        break;
    }
}

void TToolWin2::sbOpenFile1Click() {
    const QString File = UiServices().OpenFileName(this, QStringLiteral("Открыть"), QString(),
                                                   QStringLiteral("ASCII с разделителями (*.txt);;Все файлы (*.*)"));
    if (!File.isEmpty()) {
        TParseASCIIDlg Dialog(this, Machine());
        // The file is parsed for the current state and the target table is handed over before the
        // dialog opens, because the user can build from it as soon as it shows.
        Dialog.Prepare(File, State());
        Dialog.FTable = TargetTable();
        Dialog.exec();
    }
    // Runs after a cancelled file choice as well. The callback may be unset, and calling an empty
    // std::function would raise, hence the test.
    if (TStateMachine* M = Machine())
        if (M->Runner().Context().RestoreTopmost)
            M->Runner().Context().RestoreTopmost();
}

void TToolWin2::ButtonCreateObjectsClick() {
    const QString File = feResponse->text().trimmed();
    if (File.isEmpty())
        return;
    // A file that cannot be read raises here, before anything is created, and the button's Report
    // wrapper shows the reason.
    const QVector<TExtractPacket> Packets = ReadExtractFile(File);
    const QString Table = TargetTable();
    const int32_t Row = BuildExtractRegion(Packets, Table);
    // The same sequence as in RegisterAndZoom: the row goes to Temp, the undo entry follows, and
    // the zoom comes last. The code and the hint differ, because extracts have an undo entry of
    // their own.
    SelectCreatedIntoTemp(Table, Row);
    if (TStateMachine* M = Machine())
        M->Undo().Register(372, Table, {Row}, ExtractUndoHint);
    if (CheckBoxAutoPos->isChecked()) {
        try {
            ZoomToCreatedObject(Table, Row);
        } catch (...) {
            // The region is built and can be undone.
        }
    }
    // The next operation starts only after the undo entry is made. With the button held down, 370
    // brings the page back for another extract.
    if (TStateMachine* M = Machine())
        M->Runner().BeginOperation(M->Runner().FStickyButton ? 370 : IdleState);
}

void TToolWin2::SaveSettings(TIniFile& Ini, bool) const {
    // The constructor reads these entries back, so section and key names must stay the same in
    // both places.
    WriteFramePlacement(Ini, QStringLiteral("ToolForm2"), this, false);
    Ini.WriteBool(QStringLiteral("ToolForm2"), QStringLiteral("CheckBoxAutoPos"),
                  CheckBoxAutoPos->isChecked());
}
