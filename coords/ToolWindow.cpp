/*
 * Builds a stack of tool pages in one floating window, shows the page that fits the operation
 * being started, and turns what is typed there into MapBasic globals and verbs. ShowForOperation
 * chooses the page and refills its lists; the getters then read its numbers, and the setters write
 * measured ones back. Handlers check their input first, set the globals, and send the verb last,
 * because the verb takes its arguments from those globals. Markers and preview lines are rows of
 * the scratch table terravox_tmp, and their row numbers are kept in members where 0 means nothing
 * is drawn.
 */
#include "ToolWindow.h"
#include "core/Named.h"
#include "core/ValueKinds.h"
#include "core/ValueRefused.h"

#include "core/NumberFormat.h"
#include "SelectionWindows.h"
#include "ToolPages.h"

#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/NumberFormat.h"
#include "core/OptionsSettings.h"
#include "core/SettingsFile.h"
#include "frame/ExceptionReport.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "mainwindow/Capture.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/Undo.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Pages in notebook order.
const TToolPage PageOrder[] = {idExtension,    idLineAtAAngle,   idChangeAttr,   idFind,
                               idLineZasechka, idAngleZasechka,  idMoveParallel, idPartion,
                               idRegionPlus,   idChangeGeometry, idChangeByPass, idTruncCoords,
                               idRotate,       idBublik,         idPicket,       idOrthogonalRegion,
                               idRotatedRect,  idCutMap};
// Runs parallel to PageOrder: entry i of both arrays stands for the same page, and the
// constructor's pages[i] follows the same numbering. A page inserted in one array must go to the
// same place in the other, and the count 18 in the constructor and in NotebookIndex has to grow
// with them.
const char* const PageNames[] = {"idExtension",    "idLineAtAAngle",   "idChangeAttr",   "idFind",
                                 "idLineZasechka", "idAngleZasechka",  "idMoveParallel", "idPartion",
                                 "idRegionPlus",   "idChangeGeometry", "idChangeByPass", "idTruncCoords",
                                 "idRotate",       "idBublik",         "idPicket",       "idOrthogonalRegion",
                                 "idRotatedRect",  "idCutMap"};
const QString InitialDistance = QStringLiteral("0.00000000");
// Shown with its placeholders as they stand until the first ClearLabels. ShowLength and
// ShowAreaPerimeter replace the whole text and do not fill this one in.
const QString LabelTemplate = QStringLiteral("Площадь: %s %s, периметер: %s %s");

// The program's own tables are no choice of the user's: the scratch table of previews and
// drawings, and the query tables it keeps for undo ("Temp", "TempA", "TempNew", user-hidden).
bool ProgramTable(const QString& Name) {
    // Whole names are compared without regard to case, so "TEMPA" is hidden from the user while
    // "Temp1" or "Temporary" stays on offer.
    for (const QString& own : {PreviewTableName, QStringLiteral("Temp"), QStringLiteral("TempA"),
                               QStringLiteral("TempNew")})
        if (Name.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Works on its own copy of the list, so the caller's list is unchanged. The remaining names keep
// their order, which the layer list of operation 200 relies on.
QStringList UserChoices(QStringList Tables) {
    Tables.removeIf(ProgramTable);
    return Tables;
}

// Starts disabled because a distance is typed only after its check box is ticked. The name becomes
// the object name, and ReadNumber later finds the field's rule by it, so it must match an entry in
// ToolWinFields. The parameter list is the one FixedRow expects of its Make argument.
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

// Disabled from the start, like DistanceEdit, so that FixedRow can tie it to a check box. Pages
// whose angle has no such box have to enable it themselves after the call.
TAngleEdit* AngleBox(QWidget* Parent, const char* Name) {
    auto* a = Named(new TAngleEdit(Parent), Name);
    a->SetAngleSize(TAngleSize::as180);
    a->setEnabled(false);
    return a;
}

// A check box that enables its value control.
void Enables(QCheckBox* Box, QWidget* Control) {
    // Listens to toggled and not to clicked, so a tick set from code, as SetExtensionOptions does,
    // enables the control too.
    QObject::connect(Box, &QCheckBox::toggled, Control, &QWidget::setEnabled);
    // The signal comes only when the tick changes, so the starting state has to be copied once by
    // hand.
    Control->setEnabled(Box->isChecked());
}

QVBoxLayout* PageLayout(QWidget* Page) {
    auto* v = new QVBoxLayout(Page);
    v->setContentsMargins(6, 4, 6, 2);
    v->setSpacing(2);
    return v;
}

// A page that shows the area and perimeter (or the length) of what it builds above its values.
QVBoxLayout* MeasuredPage(QWidget* Page, QLabel*& Square, const char* Name) {
    auto* v = PageLayout(Page);
    Square = SquareLabel(Page, Name);
    v->addWidget(Square);
    return v;
}

// The first widget keeps its natural width and the second takes the spare room. The returned
// layout belongs to nobody until the caller adds it to a page, which may happen later than the
// creation of the widgets.
QHBoxLayout* Row(QWidget* A, QWidget* B) {
    auto* r = new QHBoxLayout;
    r->addWidget(A);
    r->addWidget(B, 1);
    return r;
}

// A check box that fixes a typed value, then the control it enables while ticked ("Расстояние:",
// "Угол:", ...). The box is made first, so it comes first in the tab order.
template <class T, class TMake>
QHBoxLayout* FixedRow(QWidget* Page, QCheckBox*& Check, const char* CheckName, const QString& Text, T*& Value,
                      const char* ValueName, TMake Make) {
    // Check and Value are references to the window's members, so this call both creates the
    // controls and fills the pointers used by the rest of the class. Both must exist before
    // Enables connects them. Make may be anything callable with a parent and a name that returns
    // the control.
    Check = Box(Page, CheckName, Text);
    Value = Make(Page, ValueName);
    Enables(Check, Value);
    return Row(Check, Value);
}

// Button refers to a member of the window. That is why RadioGroup can store the new button through
// a const TRadio: the entry is constant, the pointer it refers to is not.
struct TRadio {
    QRadioButton*& Button;
    const char* Name;
    QString Text;
};

// A titled group of choices, the first one chosen.
QGroupBox* RadioGroup(QWidget* Page, const char* Name, const QString& Title,
                      std::initializer_list<TRadio> Radios) {
    auto* g = Named(new QGroupBox(Title, Page), Name);
    auto* gv = new QVBoxLayout(g);
    // The buttons are children of the group box, and Qt makes radio buttons exclusive among
    // siblings. Two groups on one page, as on the map cutting page, therefore do not release each
    // other's buttons.
    for (const TRadio& r : Radios)
        r.Button = Named(new QRadioButton(r.Text, g), r.Name);
    // Reads the first entry without a check, so the list must not be empty. Its first choice is
    // the page's default.
    Radios.begin()->Button->setChecked(true);
    for (const TRadio& r : Radios)
        gv->addWidget(r.Button);
    return g;
}

QHBoxLayout* DistanceRow(QWidget* Page, QCheckBox*& Check, const char* CheckName, QLineEdit*& Edit,
                         const char* EditName) {
    return FixedRow(Page, Check, CheckName, QStringLiteral("Расстояние:"), Edit, EditName, DistanceEdit);
}

QString DotText(double Value) {
    return FloatToDotStr(Value);
}

// A button's handler: what it raises goes to the program's exception dialog.
void ErrorBox(QWidget* Parent, const QString& Text) {
    UiServices().MessageBox(Parent, Text, MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

// A number typed into a declared field, read by its kind: an empty text is no number.
double ReadNumber(const QLineEdit* Edit) {
    // The rule is looked up by the edit's object name, so the edit must be both named in the
    // constructor and declared in ToolWinFields. Text the rule refuses leaves as EValueRefused,
    // which the callers catch to show or record a message.
    return ReadNumberField(ToolWinFields().Field(Edit->objectName()), Edit->text());
}

// A pair of edits in the window's axis order, as map X and Y.
void ReadPair(QLineEdit* EX, QLineEdit* EY, double& X, double& Y) {
    // Both numbers are read before the exchange, since the axis order concerns the pair. If the
    // second one is refused, X is already written and Y is not, so callers may use the values only
    // after a normal return.
    X = ReadNumber(EX);
    Y = ReadNumber(EY);
    SwapValues(X, Y);
}

// The number is zeroed before the statement is sent. If the deletion fails, the member no longer
// names that row, so a later call cannot delete a row that has since taken the number. For Row = 7
// the member becomes 0 and row 7 is deleted; for 0 nothing is sent.
void DeleteScratchRow(int& Row) {
    if (!Row)
        return;
    const int R = Row;
    Row = 0;
    MapInfoApp->Do(QStringLiteral("Delete From terravox_tmp Where RowID = ") + QString::number(R));
}

const QString HideTemp = QStringLiteral(
    "Set Table Temp UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off UserDisplayMap Off");

// Callers pass the tag that starts the operation, such as 170, and not the state they are in, such
// as 171. With the sticky button down the operation begins again at that tag, otherwise the
// program goes idle.
void RestartOperation(TStateMachine& M, int ATag) {
    M.Runner().BeginOperation(M.Runner().FStickyButton ? ATag : IdleState);
}

// Refills a list and chooses again the item that was chosen, none when it is gone.
void RefillKeeping(QComboBox* Box, const QStringList& Items, const QString& Prefer = {}) {
    // The current text has to be read before clear(), which would lose it. Signals are blocked, so
    // handlers of currentIndexChanged do not run, and a caller that depends on one must call it
    // afterwards. If the list held "Roads" and the new items lack it, findText gives -1 and
    // nothing stays chosen. A non-empty Prefer takes the place of the old choice.
    const QString Chosen = Prefer.isEmpty() ? Box->currentText() : Prefer;
    const QSignalBlocker Block(Box);
    Box->clear();
    Box->addItems(Items);
    Box->setCurrentIndex(Chosen.isEmpty() ? -1 : Box->findText(Chosen));
}

// Put into the lists by one method and compared with the chosen text by another, so both sides
// have to use these constants. A changed wording then still matches.
const QString SelectedItem = QStringLiteral("Селектированные объекты");
const QString AllTablesItem = QStringLiteral("Все таблицы");
const QString AllTablesQuestion =
    QStringLiteral("Координаты всех открытых таблиц будут изменены без возможности отмены.\r\nПродолжить?");

} // namespace

// Built once, at the first call, and shared afterwards. The key of an entry is the object name
// given to the edit in the constructor, so renaming an edit means changing it in both places, or
// ReadNumber will not find its rule.
const TFieldTable& ToolWinFields() {
    static const TFieldTable Table = [] {
        const QString BadDistance = QStringLiteral("Неверно введено расстояние! Повторите ввод.");
        const QString Distance = QStringLiteral("Расстояние:");
        // The tools write signed distances and sizes back into these edits (the side the cursor
        // is on); a fixed one is then read as it stands.
        const TValueRule Signed = DistanceSpec(true);
        TFieldTable T{QStringLiteral("ToolWin"), {}};
        // These are the six edits that GetDistance chooses from and SetDistance writes to. A page
        // that gains a distance edit needs it in all three places.
        for (const char* Edit : {"Edit1", "Edit25", "Edit21", "Edit27", "Edit26", "Edit13"})
            T.Fields << TFieldDecl{QLatin1String(Edit), QStringLiteral("GetDistance"), Distance, Signed, BadDistance};
        T.Fields << TFieldDecl{QStringLiteral("Edit14"), QStringLiteral("GetRectLength"), QStringLiteral("Длина:"),
                               Signed, QStringLiteral("Неверно введена длина! Повторите ввод.")}
                 << TFieldDecl{QStringLiteral("Edit15"), QStringLiteral("GetRectWidth"), QStringLiteral("Ширина:"),
                               Signed, QStringLiteral("Неверно введена ширина! Повторите ввод.")}
                 << TFieldDecl{QStringLiteral("Edit23"), QStringLiteral("GetRotateCenterX"), QStringLiteral("X:"),
                               PlaneCoordinateSpec(), QStringLiteral("Неверно введена координата X! Повторите ввод.")}
                 << TFieldDecl{QStringLiteral("Edit24"), QStringLiteral("GetRotateCenterY"), QStringLiteral("Y:"),
                               PlaneCoordinateSpec(), QStringLiteral("Неверно введена координата Y! Повторите ввод.")};
        // The intersection pages: both points, and the distances laid off on either side.
        const QString BadInput = IntersectionInputMessage();
        // One refusal text serves the whole intersection input, since Button1Click shows a single
        // message for whichever number cannot be read.
        for (const char* Edit : {"Edit32", "Edit38", "Edit6", "Edit9"})
            T.Fields << TFieldDecl{QLatin1String(Edit), QStringLiteral("X1/X2"), QStringLiteral("X:"), PlaneCoordinateSpec(), BadInput};
        for (const char* Edit : {"Edit33", "Edit39", "Edit7", "Edit10"})
            T.Fields << TFieldDecl{QLatin1String(Edit), QStringLiteral("Y1/Y2"), QStringLiteral("Y:"), PlaneCoordinateSpec(), BadInput};
        // Negative distances have to pass here because the sign chooses the side of the base line.
        // Whether the two signs agree is tested later with SameSign, where both numbers are known.
        for (const char* Edit : {"Edit34", "Edit40"})
            T.Fields << TFieldDecl{QLatin1String(Edit), QStringLiteral("D1/D2"), Distance, DistanceSpec(true), BadInput};
        // The refusal texts of these three are empty because Button4Click and Button7Click catch
        // the refusal and show their own wording.
        T.Fields << TFieldDecl{QStringLiteral("Edit20"), QStringLiteral("TruncTo"), QStringLiteral("Округлить координаты до"),
                               WholeSpec(MinTruncPrecision, MaxTruncPrecision), {}}
                 << TFieldDecl{QStringLiteral("Edit11"), QStringLiteral("VerstPointDistance"),
                               QStringLiteral("Расстояние между пикетами:"), DistanceSpec(), {}}
                 << TFieldDecl{QStringLiteral("Edit8"), QStringLiteral("VerstFirstPointNumber"),
                               QStringLiteral("Начальный номер:"), PicketNumberSpec(), {}};
        return T;
    }();
    return Table;
}

// The result is also the index in nbMain, because the constructor adds the pages in this order. A
// page that is not in the array gives -1, and ShowForOperation leaves before this call when there
// is no page.
int NotebookIndex(TToolPage APage) {
    for (int i = 0; i < 18; ++i)
        if (PageOrder[i] == APage)
            return i;
    return -1;
}

// Answers for the tags that start an operation. A tag without a row, such as 171, gets a default
// layout, so only the starting tag should be passed when a page is to be shown.
TToolPageLayout ToolPageLayout(int ATag) {
    struct TRow {
        int Tag;
        const char16_t* Caption;
        int PageHeight, W, H;
        bool Client;
    };
    // The numbers after the caption are the page height, then the width and height of the window.
    // Tag 130, for example, has a page height of 76 and a window of 253 by 100. ShowForOperation
    // treats the window size as a minimum and enlarges it when the texts need more.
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

// Creates the controls of all the pages at once, so the getters and setters can touch a page that
// has not been shown yet. The blocks below pick their page by notebook number and need not come in
// that order. ACoordsForm may be null, and the methods test it before use; MachineState does the
// same for the machine.
TToolWin::TToolWin(ICoordsForm* ACoordsForm, TStateMachine* AMachine, const TSelectionWindowSet* Selection,
                   QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), FSelection(Selection), FCoordsForm(ACoordsForm),
      FMachine(AMachine) {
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
    // Without an explicit minimum the stack would ask for the room of its largest page, and the
    // window could not shrink to a small one.
    nbMain->setMinimumSize(1, 1);
    layout->addWidget(nbMain, 1);
    QWidget* pages[18];
    // Adding the widgets in index order is what makes pages[i] the stack's page i, the number
    // NotebookIndex returns.
    for (int i = 0; i < 18; ++i) {
        pages[i] = Named(new QWidget(nbMain), PageNames[i]);
        nbMain->addWidget(pages[i]);
    }

    // 0: extension
    {
        QWidget* p = pages[0];
        auto* v = PageLayout(p);
        v->addLayout(DistanceRow(p, CheckBox1, "CheckBox1", Edit1, "Edit1"));
        v->addWidget(RadioGroup(p, "GroupBox1", QStringLiteral("Направление продления"),
                                {{rbExLine, "rbExLine", QStringLiteral("По направлению линии")},
                                 {rbExX, "rbExX", QStringLiteral("Вдоль оси X")},
                                 {rbExY, "rbExY", QStringLiteral("Вдоль оси Y")}}));
    }
    // 1: line at an angle
    {
        QWidget* p = pages[1];
        auto* v = PageLayout(p);
        ComboBox1 = Named(new QComboBox(p), "ComboBox1");
        ComboBox1->addItems({QStringLiteral("Из точки"), QStringLiteral("От линии")});
        // A combo box chooses its first item by itself when items are added. This takes the choice
        // back, and operation 140 or GetAngleMethod sets item 0 when a method is needed.
        ComboBox1->setCurrentIndex(-1);
        v->addLayout(Row(new QLabel(QStringLiteral("Метод:"), p), ComboBox1));
        v->addLayout(DistanceRow(p, CheckBox12, "CheckBox12", Edit25, "Edit25"));
        AngleEdit1 = AngleBox(p, "AngleEdit1");
        // The angle on this page has no check box to switch it on, so it is enabled here after
        // AngleBox made it disabled.
        AngleEdit1->setEnabled(true);
        v->addLayout(Row(new QLabel(QStringLiteral("Активный угол: "), p), AngleEdit1));
    }
    // 2 and 3: change of style and selection by style
    {
        // Both style pages are made of the same rows, with a box, a button and a text. The
        // references fill the window's members, so the methods below can treat the matching rows
        // of the two pages alike.
        const auto styleRow = [](QWidget* p, QGridLayout* g, int row, QCheckBox*& box, const char* boxName,
                                 const QString& text, const QString& hint, QPushButton*& button,
                                 const char* buttonName, const QString& buttonText, QLineEdit*& edit,
                                 const char* editName) {
            box = Box(p, boxName, text);
            box->setToolTip(hint);
            button = Named(new QPushButton(buttonText, p), buttonName);
            edit = Named(new QLineEdit(p), editName);
            // The text is a display of the clause that ShowStyle writes. The conditions and
            // statements are built from the FSymbolStyle, FPenStyle, FBrushStyle and FFontStyle
            // members, so typing here would have no effect.
            edit->setReadOnly(true);
            g->addWidget(box, row, 0);
            g->addWidget(button, row, 1);
            g->addWidget(edit, row, 2);
        };
        {
            QWidget* p = pages[2];
            auto* g = new QGridLayout(p);
            g->setContentsMargins(6, 4, 6, 2);
            styleRow(p, g, 0, CheckBox14, "CheckBox14", QStringLiteral("Точки"),
                     QStringLiteral("Применить стиль символа к выбираемым объектам"), BitBtn1, "BitBtn1",
                     QStringLiteral("Точка"), Edit28, "Edit28");
            styleRow(p, g, 1, CheckBox15, "CheckBox15", QStringLiteral("Линии"),
                     QStringLiteral("Применить стиль линии к выбираемым объектам"), BitBtn2, "BitBtn2",
                     QStringLiteral("Линия"), Edit29, "Edit29");
            styleRow(p, g, 2, CheckBox16, "CheckBox16", QStringLiteral("Заливки"),
                     QStringLiteral("Применить стиль региона к выбираемым объектам"), BitBtn3, "BitBtn3",
                     QStringLiteral("Заливка"), Edit30, "Edit30");
            styleRow(p, g, 3, CheckBox17, "CheckBox17", QStringLiteral("Текста"),
                     QStringLiteral("Применить стиль текста к выбираемым объектам"), BitBtn4, "BitBtn4",
                     QStringLiteral("Текст"), Edit31, "Edit31");
            g->setColumnStretch(2, 1);
        }
        {
            QWidget* p = pages[3];
            auto* v = PageLayout(p);
            ComboBox3 = Named(new QComboBox(p), "ComboBox3");
            v->addLayout(Row(new QLabel(QStringLiteral("Выбор в таблице"), p), ComboBox3));
            ComboBox5 = Named(new QComboBox(p), "ComboBox5");
            ComboBox5->addItems({QStringLiteral("Точка"), QStringLiteral("Линия/Полилиния"),
                                 QStringLiteral("Регион"), QStringLiteral("Текст")});
            ComboBox5->setCurrentIndex(0);
            v->addLayout(Row(new QLabel(QStringLiteral("Объект"), p), ComboBox5));
            auto* g = new QGridLayout;
            styleRow(p, g, 0, CheckBox2, "CheckBox2", QStringLiteral("Точки"),
                     QStringLiteral("С указанным стилем точек"), SymStyleBtn, "SymStyleBtn",
                     QStringLiteral("Точка"), Edit2, "Edit2");
            styleRow(p, g, 1, CheckBox3, "CheckBox3", QStringLiteral("Линии"),
                     QStringLiteral("С указанным стилем линейных объектов"), LineStyleBtn, "LineStyleBtn",
                     QStringLiteral("Линия"), Edit3, "Edit3");
            styleRow(p, g, 2, CheckBox4, "CheckBox4", QStringLiteral("Заливки"),
                     QStringLiteral("С указанным стилем заливок"), RegionStyleBtn, "RegionStyleBtn",
                     QStringLiteral("Регион"), Edit4, "Edit4");
            styleRow(p, g, 3, CheckBox5, "CheckBox5", QStringLiteral("Текста"),
                     QStringLiteral("С указанным стилем текста"), TextStyleBtn, "TextStyleBtn",
                     QStringLiteral("Текст"), Edit5, "Edit5");
            g->setColumnStretch(2, 1);
            v->addLayout(g);
            Button2 = Named(new QPushButton(QStringLiteral("Выбрать"), p), "Button2");
            Button2->setDefault(true);
            v->addWidget(Button2);
            // Connected after the four rows exist, since the handler shows and hides their
            // widgets. The choice of item 0 above came before the connection and did not call it,
            // so it is called once at the end of the block.
            connect(ComboBox5, &QComboBox::currentIndexChanged, this, [this] { ComboBox5Change(); });
            connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
        }
        // Uses clicked, which a setChecked from code does not emit. ShowForOperation can therefore
        // untick the boxes without starting the rule that one tick clears the others.
        for (QCheckBox* b :
             {CheckBox14, CheckBox15, CheckBox16, CheckBox17, CheckBox2, CheckBox3, CheckBox4, CheckBox5})
            connect(b, &QCheckBox::clicked, this, [this, b] { CheckBoxAttrClick(b); });
        // The two buttons share a handler because both pages show the same current clause. A style
        // picked on one page appears on the other as well.
        for (QPushButton* b : {BitBtn1, SymStyleBtn})
            connect(b, &QPushButton::clicked, this, [this] { Guarded([this] { SymStyleBtnClick(); }); });
        for (QPushButton* b : {BitBtn2, LineStyleBtn})
            connect(b, &QPushButton::clicked, this, [this] { Guarded([this] { LineStyleBtnClick(); }); });
        for (QPushButton* b : {BitBtn3, RegionStyleBtn})
            connect(b, &QPushButton::clicked, this, [this] { Guarded([this] { RegionStyleBtnClick(); }); });
        for (QPushButton* b : {BitBtn4, TextStyleBtn})
            connect(b, &QPushButton::clicked, this, [this] { Guarded([this] { TextStyleBtnClick(); }); });
        ComboBox5Change();
    }
    // 10: traversal order
    {
        QWidget* p = pages[10];
        auto* v = PageLayout(p);
        // These edits and Edit12 are not declared in ToolWinFields. Button3Click hands their raw
        // texts to CheckTraverse, because the allowed range depends on the picked object and not
        // on a fixed rule.
        Edit18 = Named(new QLineEdit(p), "Edit18");
        Edit19 = Named(new QLineEdit(p), "Edit19");
        Label33 = Named(new QLabel(QStringLiteral("№ первой точки "), p), "Label33");
        Label34 = Named(new QLabel(QStringLiteral("в полигоне №"), p), "Label34");
        auto* r = new QHBoxLayout;
        r->addWidget(Label33);
        r->addWidget(Edit18, 1);
        r->addWidget(Label34);
        r->addWidget(Edit19, 1);
        v->addLayout(r);
        CheckBox10 = Box(p, "CheckBox10", QStringLiteral("Изменить направление обхода"));
        v->addWidget(CheckBox10);
        CheckBox21 = Box(p, "CheckBox21", QStringLiteral("Только в полигоне №"));
        Edit12 = Named(new QLineEdit(p), "Edit12");
        v->addLayout(Row(CheckBox21, Edit12));
        Button3 = Named(new QPushButton(QStringLiteral("Выполнить"), p), "Button3");
        Button3->setDefault(true);
        v->addWidget(Button3);
        for (QCheckBox* b : {CheckBox10, CheckBox21})
            connect(b, &QCheckBox::clicked, this, [this] { CheckBox10Click(); });
        connect(Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
        // Brings the "only in polygon" controls in line with the unticked boxes before the page is
        // first shown.
        CheckBox10Click();
    }
    // 4 and 5: intersections
    {
        // Returns the form layout together with the group, so that the caller can add the fourth
        // control, a distance or an angle, under the coordinates. The Y edit shares its row with
        // the pick button.
        const auto pointGroup = [](QWidget* p, const char* name, const QString& title, QLineEdit*& ex,
                                   const char* exName, QLineEdit*& ey, const char* eyName, QToolButton*& pick,
                                   const char* pickName, const QString& pickHint) {
            auto* g = Named(new QGroupBox(title, p), name);
            auto* f = new QFormLayout(g);
            ex = Named(new QLineEdit(QStringLiteral("0"), g), exName);
            ey = Named(new QLineEdit(QStringLiteral("0"), g), eyName);
            pick = Named(new QToolButton(g), pickName);
            pick->setCheckable(true);
            pick->setText(QStringLiteral("..."));
            pick->setToolTip(pickHint);
            f->addRow(QStringLiteral("X:"), ex);
            auto* r = new QHBoxLayout;
            r->addWidget(ey, 1);
            r->addWidget(pick);
            f->addRow(QStringLiteral("Y:"), r);
            return std::pair{g, f};
        };
        {
            QWidget* p = pages[4];
            auto* v = PageLayout(p);
            auto [g1, f1] =
                pointGroup(p, "GroupBox7", QStringLiteral("Точка №1"), Edit32, "Edit32", Edit33, "Edit33",
                           SpeedButton3, "SpeedButton3", QStringLiteral("Указать точку №1 на Карте"));
            Edit32->setToolTip(QStringLiteral("Координата X точки №1"));
            Edit33->setToolTip(QStringLiteral("Координата Y точки №1"));
            Edit34 = Named(new QLineEdit(QStringLiteral("0"), g1), "Edit34");
            Edit34->setToolTip(QStringLiteral("Расстояние от точки №1 до вычисляемой"));
            f1->addRow(QStringLiteral("Расстояние: "), Edit34);
            v->addWidget(g1);
            auto [g2, f2] =
                pointGroup(p, "GroupBox8", QStringLiteral("Точка №2"), Edit38, "Edit38", Edit39, "Edit39",
                           SpeedButton4, "SpeedButton4", QStringLiteral("Указать точку №2 на Карте"));
            Edit40 = Named(new QLineEdit(QStringLiteral("0"), g2), "Edit40");
            Edit40->setToolTip(QStringLiteral("Расстояние от точки №2 до вычисляемой"));
            f2->addRow(QStringLiteral("Расстояние: "), Edit40);
            v->addWidget(g2);
            Button5 = Named(new QPushButton(QStringLiteral("Построить засечку"), p), "Button5");
            Button5->setDefault(true);
            v->addWidget(Button5);
        }
        {
            QWidget* p = pages[5];
            auto* v = PageLayout(p);
            auto [g1, f1] =
                pointGroup(p, "GroupBox5", QStringLiteral("Точка №1"), Edit6, "Edit6", Edit7, "Edit7",
                           SpeedButton1, "SpeedButton1", QStringLiteral("Указать точку №1 на Карте"));
            AngleEdit4 = AngleBox(g1, "AngleEdit4");
            AngleEdit4->setEnabled(true);
            f1->addRow(QStringLiteral("Угол: "), AngleEdit4);
            v->addWidget(g1);
            auto [g2, f2] =
                pointGroup(p, "GroupBox6", QStringLiteral("Точка №2"), Edit9, "Edit9", Edit10, "Edit10",
                           SpeedButton2, "SpeedButton2", QStringLiteral("Указать точку №2 на Карте"));
            AngleEdit5 = AngleBox(g2, "AngleEdit5");
            AngleEdit5->setEnabled(true);
            f2->addRow(QStringLiteral("Угол: "), AngleEdit5);
            v->addWidget(g2);
            Button1 = Named(new QPushButton(QStringLiteral("Построить засечку"), p), "Button1");
            Button1->setDefault(true);
            v->addWidget(Button1);
        }
        const struct {
            QLineEdit *X, *Y;
            TToolPage Page;
            int Point;
        } pairs[] = {{Edit32, Edit33, idLineZasechka, 1},
                     {Edit38, Edit39, idLineZasechka, 2},
                     {Edit6, Edit7, idAngleZasechka, 1},
                     {Edit9, Edit10, idAngleZasechka, 2}};
        // Connected after the edits received their starting "0", so building the window draws
        // nothing. The page and point number are copied into the handler, because the table they
        // come from is gone when the constructor ends. The signal also comes for a setText from
        // code, so methods that fill both edits block it.
        for (const auto& pr : pairs)
            for (QLineEdit* e : {pr.X, pr.Y})
                connect(e, &QLineEdit::textChanged, this,
                        [this, page = pr.Page, point = pr.Point] { PointChanged(page, point); });
        // A distance moves only the computed point, not the given ones. The preview is redrawn and
        // the two point markers stay.
        for (QLineEdit* e : {Edit34, Edit40})
            connect(e, &QLineEdit::textChanged, this, [this] { DrawIntersectionPreview(); });
        for (TAngleEdit* a : {AngleEdit4, AngleEdit5})
            connect(a, &TAngleEdit::OnChange, this, [this] { DrawIntersectionPreview(); });
        for (QToolButton* b : {SpeedButton3, SpeedButton4, SpeedButton1, SpeedButton2})
            connect(b, &QToolButton::clicked, this, [this, b] { SpeedButtonClick(b); });
        // One handler serves both pages and tells them apart by the state of the machine, not by
        // the button pressed.
        for (QPushButton* b : {Button1, Button5})
            connect(b, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    }
    // 11: coordinate precision
    {
        QWidget* p = pages[11];
        auto* v = PageLayout(p);
        ComboBox4 = Named(new QComboBox(p), "ComboBox4");
        v->addLayout(Row(new QLabel(QStringLiteral("Таблица"), p), ComboBox4));
        Edit20 = Named(new QLineEdit(p), "Edit20");
        auto* r = Row(new QLabel(QStringLiteral("Округлить координаты до"), p), Edit20);
        r->addWidget(new QLabel(QStringLiteral("знаков"), p));
        v->addLayout(r);
        v->addWidget(RadioGroup(p, "GroupBox9", QStringLiteral("Метод"),
                                {{rbTruncMethod0, "rbTruncMethod0", QStringLiteral("Округление")},
                                 {rbTruncMethod1, "rbTruncMethod1", QStringLiteral("Отсечение")}}));
        Button4 = Named(new QPushButton(QStringLiteral("Выполнить"), p), "Button4");
        Button4->setDefault(true);
        v->addWidget(Button4);
        connect(Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
    }
    // 13: cadastral grid
    {
        QWidget* p = pages[13];
        auto* v = PageLayout(p);
        ComboBox6 = Named(new QComboBox(p), "ComboBox6");
        v->addLayout(Row(new QLabel(QStringLiteral("Слой кварталов"), p), ComboBox6));
        CheckBox20 = Box(p, "CheckBox20", QStringLiteral("Выводить сетку на весь квартал"));
        v->addWidget(CheckBox20);
        Button6 = Named(new QPushButton(QStringLiteral("Построить"), p), "Button6");
        Button6->setDefault(true);
        Button8 = Named(new QPushButton(QStringLiteral("Убрать"), p), "Button8");
        auto* r = new QHBoxLayout;
        r->addWidget(Button6);
        r->addWidget(Button8);
        v->addLayout(r);
        connect(Button6, &QPushButton::clicked, this, [this] { Guarded([this] { Button6Click(); }); });
        connect(Button8, &QPushButton::clicked, this, [this] { Guarded([this] { Button8Click(); }); });
    }
    // 14: pickets
    {
        QWidget* p = pages[14];
        auto* v = PageLayout(p);
        ComboBox7 = Named(new QComboBox(p), "ComboBox7");
        v->addWidget(new QLabel(QStringLiteral("Слой полилиний"), p));
        v->addWidget(ComboBox7);
        ComboBox8 = Named(new QComboBox(p), "ComboBox8");
        v->addWidget(new QLabel(QStringLiteral("Слой размещения пикетов"), p));
        v->addWidget(ComboBox8);
        CheckBox19 = Box(p, "CheckBox19", QStringLiteral("Производить нумерацию пикетов"));
        v->addWidget(CheckBox19);
        ComboBox9 = Named(new QComboBox(p), "ComboBox9");
        v->addLayout(Row(Named(new QLabel(QStringLiteral("Поле номера"), p), "Label18"), ComboBox9));
        // The same value that Button7Click sends as the first number when numbering is off.
        Edit8 = Named(new QLineEdit(QStringLiteral("1"), p), "Edit8");
        v->addLayout(Row(Named(new QLabel(QStringLiteral("Начальный номер"), p), "Label28"), Edit8));
        Edit11 = Named(new QLineEdit(p), "Edit11");
        ComboBox10 = Named(new QComboBox(p), "ComboBox10");
        // Button7Click passes the index of the chosen item to PicketUnitName, so the order here
        // has to match the names that function returns. Metres are index 1, for example.
        ComboBox10->addItems({QStringLiteral("километры"), QStringLiteral("метры"),
                              QStringLiteral("миллиметры"), QStringLiteral("сантиметры")});
        ComboBox10->setCurrentIndex(0);
        v->addWidget(new QLabel(QStringLiteral("Расстояние между пикетами"), p));
        v->addLayout(Row(Edit11, ComboBox10));
        Button7 = Named(new QPushButton(QStringLiteral("Выполнить"), p), "Button7");
        Button7->setDefault(true);
        v->addWidget(Button7);
        connect(CheckBox19, &QCheckBox::clicked, this, [this] { CheckBox19Click(); });
        // RefillKeeping blocks this signal, so the connection covers only the user's own change of
        // layer. FillPicketLayerTables refreshes the columns itself.
        connect(ComboBox8, &QComboBox::currentIndexChanged, this, [this] { FillNumberColumns(); });
        connect(Button7, &QPushButton::clicked, this, [this] { Guarded([this] { Button7Click(); }); });
        CheckBox19Click();
    }
    // 17: map cutting
    {
        QWidget* p = pages[17];
        auto* v = PageLayout(p);
        v->addWidget(RadioGroup(
            p, "GroupBoxCutShape", QStringLiteral("Выбор участка карты"),
            {{RadioButtonRectangleCut, "RadioButtonRectangleCut", QStringLiteral("Прямоугольником")},
             {RadioButtonPolygonCut, "RadioButtonPolygonCut", QStringLiteral("Полигоном")}}));
        v->addWidget(RadioGroup(p, "GroupBoxCutMethod", QStringLiteral("Метод"),
                                {{RadioButtonPartitionCut, "RadioButtonPartitionCut",
                                  QStringLiteral("Вырезать объекты карты по контуру")},
                                 {RadioButtonSelectCut, "RadioButtonSelectCut",
                                  QStringLiteral("Выбрать объекты карты по контуру")}}));
        v->addWidget(new QLabel(QStringLiteral("Сохранить вырезанные слои в каталог"), p));
        DirectoryEditCut = Named(new QLineEdit(p), "DirectoryEditCut");
        auto* folderRow = new QHBoxLayout;
        folderRow->addWidget(DirectoryEditCut, 1);
        auto* browse = Named(new QToolButton(p), "DirectoryEditCutButton");
        browse->setText(QStringLiteral("..."));
        browse->setToolTip(QStringLiteral("Выбрать каталог"));
        folderRow->addWidget(browse);
        v->addLayout(folderRow);
        connect(browse, &QToolButton::clicked, this, [this] {
            const QString dir = QFileDialog::getExistingDirectory(
                this, QStringLiteral("Выберите каталог, куда будут сохранены вырезанные слои карты"),
                DirectoryEditCut->text());
            // A cancelled dialog returns an empty string, and the folder already typed is then
            // kept.
            if (!dir.isEmpty())
                DirectoryEditCut->setText(QDir::toNativeSeparators(dir));
        });
        v->addWidget(new QLabel(QStringLiteral("Укажите участок карты и нажмите «Выполнить»"), p));
        ButtonCutMap = Named(new QPushButton(QStringLiteral("Выполнить"), p), "ButtonCutMap");
        ButtonCutMap->setDefault(true);
        v->addWidget(ButtonCutMap);
        // Clicking a radio button that is already chosen also emits clicked. The user can
        // therefore click the same shape again to get its drawing tool back.
        for (QRadioButton* b : {RadioButtonRectangleCut, RadioButtonPolygonCut})
            connect(b, &QRadioButton::clicked, this,
                    [this] { Guarded([this] { RadioButtonRectangleCutClick(); }); });
        connect(ButtonCutMap, &QPushButton::clicked, this,
                [this] { Guarded([this] { ButtonCutMapClick(); }); });
    }
    // 6: parallel move
    {
        QWidget* p = pages[6];
        auto* v = MeasuredPage(p, LabelSquare, "LabelSquare");
        v->addLayout(DistanceRow(p, CheckBox9, "CheckBox9", Edit21, "Edit21"));
        // ComboBox2 is usable only while the copy box is ticked. The list stays empty until
        // operation 200 fills it with the layers of the current map.
        v->addLayout(FixedRow(
            p, CheckBox6, "CheckBox6", QStringLiteral("Сделать копию на слой"), ComboBox2, "ComboBox2",
            [](QWidget* Parent, const char* Name) { return Named(new QComboBox(Parent), Name); }));
        CheckBox7 = Box(p, "CheckBox7", QStringLiteral("В обе стороны"));
        v->addWidget(CheckBox7);
    }
    // 7: cutting
    {
        QWidget* p = pages[7];
        auto* v = PageLayout(p);
        v->addWidget(RadioGroup(p, "GroupBox2", QStringLiteral("Метод наследования данных"),
                                {{rbCopyData, "rbCopyData", QStringLiteral("Данные наследуются от предка")},
                                 {rbNoData, "rbNoData", QStringLiteral("Без данных")}}));
    }
    // 8: region plus
    {
        QWidget* p = pages[8];
        auto* v = MeasuredPage(p, LabelSquare5, "LabelSquare5");
        v->addLayout(FixedRow(p, CheckBox11, "CheckBox11", QStringLiteral("Угол:"), AngleEdit2, "AngleEdit2",
                              AngleBox));
        v->addLayout(DistanceRow(p, CheckBox13, "CheckBox13", Edit27, "Edit27"));
    }
    // 9: geometry fix
    {
        QWidget* p = pages[9];
        auto* v = MeasuredPage(p, LabelSquare2, "LabelSquare2");
        v->addLayout(DistanceRow(p, CheckBox8, "CheckBox8", Edit26, "Edit26"));
    }
    // 12: rotation (its centre follows with its own tools)
    {
        QWidget* p = pages[12];
        auto* v = PageLayout(p);
        // Laid out last, made first: the angle leads the tab order.
        QHBoxLayout* angleRow = FixedRow(p, CheckBox18, "CheckBox18", QStringLiteral("Угол:"), AngleEdit3,
                                         "AngleEdit3", AngleBox);
        RadioButton1 = Named(new QRadioButton(QStringLiteral("Относительно центроида"), p), "RadioButton1");
        RadioButton2 =
            Named(new QRadioButton(QStringLiteral("Относительно заданной точки"), p), "RadioButton2");
        RadioButton1->setChecked(true);
        v->addWidget(RadioButton1);
        v->addWidget(RadioButton2);
        Edit23 = Named(new QLineEdit(QStringLiteral("0"), p), "Edit23");
        Edit24 = Named(new QLineEdit(QStringLiteral("0"), p), "Edit24");
        SpeedButton5 = Named(new QToolButton(p), "SpeedButton5");
        SpeedButton5->setCheckable(true);
        SpeedButton5->setText(QStringLiteral("..."));
        SpeedButton5->setToolTip(QStringLiteral("Выбрать точку на Карте"));
        v->addLayout(Row(Named(new QLabel(QStringLiteral("X:"), p), "Label38"), Edit23));
        auto* r = Row(Named(new QLabel(QStringLiteral("Y:"), p), "Label41"), Edit24);
        r->addWidget(SpeedButton5);
        v->addLayout(r);
        v->addLayout(angleRow);
        v->addStretch(1);
        for (QRadioButton* b : {RadioButton1, RadioButton2})
            connect(b, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
        // The signal comes for typed and for program-set text alike. Methods that write both edits
        // block it and call Edit23Change once, or leave that to a later step.
        for (QLineEdit* e : {Edit23, Edit24})
            connect(e, &QLineEdit::textChanged, this, [this] { Edit23Change(); });
        connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
        // Agrees with the centroid choice ticked above. RadioButton1Click would set the same
        // state, but it also sends verbs to MapBasic, which building the window does not do.
        for (QWidget* w : {static_cast<QWidget*>(Edit23), static_cast<QWidget*>(Edit24),
                           static_cast<QWidget*>(SpeedButton5)})
            w->setEnabled(false);
    }
    // 15: orthogonal region
    {
        QWidget* p = pages[15];
        auto* v = MeasuredPage(p, LabelSquare3, "LabelSquare3");
        v->addLayout(DistanceRow(p, CheckBox22, "CheckBox22", Edit13, "Edit13"));
    }
    // 16: rotated rectangle
    {
        QWidget* p = pages[16];
        auto* v = MeasuredPage(p, LabelSquare4, "LabelSquare4");
        v->addLayout(
            FixedRow(p, CheckBox23, "CheckBox23", QStringLiteral("Длина:"), Edit14, "Edit14", DistanceEdit));
        v->addLayout(
            FixedRow(p, CheckBox24, "CheckBox24", QStringLiteral("Ширина:"), Edit15, "Edit15", DistanceEdit));
    }

    // Lies under the stack and not inside a page, so it is visible with each of them.
    // ShowForOperation has to add its height when it works out the size of the window.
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
    // A label has no click signal of its own, so eventFilter watches its mouse events and opens
    // the menu.
    LabelCurCoordSys->installEventFilter(this);
    // Needs the two menu actions, because it sets their ticks and takes the label's text from
    // them.
    ShowCoordSystem();

    LoadSettings();
}

TToolWin::~TToolWin() = default;

// Without a machine the answer is 0, which matches none of the states tested in this class. The
// handlers that ask for the state then do nothing.
int TToolWin::MachineState() const {
    return FMachine ? FMachine->State() : 0;
}

// Restores the position only, since the size comes from each operation. The defaults 81 and 105
// are used when the settings have no entry, and are handed on for the fit to the work area as
// well.
void TToolWin::LoadSettings() {
    TIniFile ini(SettingsFilePath());
    PlaceWindow(this, ini.ReadInteger(QStringLiteral("ToolForm"), QStringLiteral("Left"), 81),
                ini.ReadInteger(QStringLiteral("ToolForm"), QStringLiteral("Top"), 105));
    FitFormToWorkArea(this, 81, 105);
}

// Collects the row numbers, zeroes the members, and only then deletes. If a deletion fails, the
// members no longer point to rows that may be gone. With FLinesRow = 12 the rows 10, 11 and 12 are
// removed; a member that is 0 adds nothing.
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

// Prepares the window for the operation that begins with ATag. What the previous one left behind
// is removed first, even when the new one has no page. The lists are filled afresh here because
// tables may have been opened or closed and objects picked since the last time.
void TToolWin::ShowForOperation(int ATag) {
    DeleteMarkers();
    for (QCheckBox* b : {CheckBox2, CheckBox3, CheckBox4, CheckBox5})
        b->setChecked(false);
    ClearLabels();
    const TToolPageLayout layout = ToolPageLayout(ATag);
    // Stored before the early return, so the page left by the previous operation is forgotten. The
    // getters decide by FPage and give 0 when it is not one of theirs.
    FPage = layout.Page;
    if (layout.Page == idNone) {
        hide();
        return;
    }
    setWindowTitle(layout.Caption);
    // Has to come before the size is worked out, which asks the current page for its minimum.
    nbMain->setCurrentIndex(NotebookIndex(layout.Page));
    // The operation's size, grown where the page's texts need more room (a larger font, a
    // scaled screen): no label, box or edit is cut off.
    QSize needed = nbMain->currentWidget()->minimumSizeHint();
    const QSize panel = PanelCoordSys->minimumSizeHint();
    // The panel sits under the page, so heights add up while the width is the larger of the two.
    // If a page needs 200 by 90 and the panel 260 by 24, the need is 260 by 114, and an operation
    // size of 253 by 100 grows to that.
    needed = QSize(std::max(needed.width(), panel.width()), needed.height() + panel.height());
    resize(layout.Size.expandedTo(needed));
    switch (ATag) {
    case 140:
        if (ComboBox1->currentIndex() < 0)
            ComboBox1->setCurrentIndex(0);
        break;
    case 150:
        FillEmptyStyles();
        // Lets several boxes stay ticked at once, as CheckBoxAttrClick reads this flag. Operation
        // 270 sets it the other way.
        FFindMode = false;
        break;
    case 320:
        CheckBox10Click();
        break;
    case 170:
    case 180:
        ShowCoordSystem();
        break;
    case 260:
        ShowCoordSystem();
        // Asks for the centroid anew, since another object may be picked now, and draws its
        // marker. When the centre is to be typed, the texts are kept and only the marker is
        // redrawn.
        RadioButton1Click();
        break;
    case 330:
        FillPrecisionTables();
        break;
    case 350:
        FillQuarterTables();
        break;
    case 360:
        FillPicketTables();
        FillPicketLayerTables();
        // Puts the numbering controls in line with the tick, which survives from one operation to
        // the next.
        CheckBox19Click();
        break;
    case 200: {
        CheckBox6->setEnabled(true);
        ComboBox2->setEnabled(CheckBox6->isChecked());
        QStringList layers;
        ListMapLayers(layers);
        bool ok = false;
        // The global holds an index into the full layer list, so the name is looked up before the
        // program's own tables are removed. With the cosmetic layer, Temp and Roads, index 2 means
        // Roads, which stands at 1 after the removal. Text that is no number or an index outside
        // the list gives an empty name.
        const int index = MBVars->GetGlobal(MBGlobal::EditableLayer).trimmed().toInt(&ok);
        const QString editable = ok && index >= 0 && index < layers.size() ? layers.at(index) : QString();
        // Item 0 is the cosmetic layer, which stays.
        layers = layers.mid(0, 1) + UserChoices(layers.mid(1));
        ComboBox2->clear();
        ComboBox2->addItems(layers);
        // The search starts at 1 to pass over the cosmetic layer. A name that was filtered out
        // gives -1, and then the cosmetic layer is chosen.
        const int chosen = editable.isEmpty() ? 0 : int(layers.indexOf(editable, 1));
        ComboBox2->setCurrentIndex(chosen > 0 ? chosen : 0);
        break;
    }
    case 270: {
        ComboBox5Change();
        FillEmptyStyles();
        QStringList Tables;
        ListUserTablesAndQueries(Tables);
        RefillKeeping(ComboBox3, UserChoices(Tables));
        FFindMode = true;
        break;
    }
    default:
        break;
    }
    show();
}

// Gives the page even while the window is hidden, so an operation can ask about its settings
// regardless of visibility. After an operation without a page the answer is idNone.
TToolPage TToolWin::Page() const {
    return isVisible() || FPage != idNone ? FPage : idNone;
}

namespace {

// A typed distance, length or centre coordinate: an empty field is no 0 but a value to type.
double ReadEdit(ICoordsForm* Coords, QLineEdit* Edit) {
    // Writes the refusal to the form's message area and passes the same exception on, so the
    // operation that asked for the number stops as well. Without a form only the exception
    // remains.
    try {
        return ReadNumber(Edit);
    } catch (const EValueRefused& Refusal) {
        if (Coords)
            Coords->AddCritical(Refusal.Message());
        throw;
    }
}

// Turns a conversion failure into EValueRefused, so callers of the getters meet the same exception
// type for an angle as for a distance.
double ReadAngle(ICoordsForm* Coords, TAngleEdit* Edit) {
    try {
        return Edit->Angle();
    } catch (const EConvertError& Failure) {
        if (Coords)
            Coords->AddCritical(Failure.Message());
        throw EValueRefused(Failure.Message());
    }
}

} // namespace

// Removes the previous message first, so one that is visible afterwards belongs to this reading.
// The edit is chosen by the page, and a page without a distance gives 0, which is no sign that 0
// was typed. A refused text leaves as EValueRefused.
double TToolWin::GetDistance() {
    if (FCoordsForm)
        FCoordsForm->ClearCritical();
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
    return ReadEdit(FCoordsForm, edit);
}

// Writes to the edits of all six distance pages, whichever one is shown. It does not look at the
// check boxes, so a caller that must respect a fixed distance has to ask DistanceFixed, or
// ExtensionByDistance on the extension page.
void TToolWin::SetDistance(double ADistance) {
    FDistance = ADistance;
    for (QLineEdit* e : {Edit1, Edit25, Edit21, Edit27, Edit26, Edit13})
        e->setText(DotText(ADistance));
}

// Gives 0 on other pages. On its own page a refused text ends in an exception, so a returned 0
// there is a number that was accepted.
double TToolWin::GetRectLength() {
    if (FCoordsForm)
        FCoordsForm->ClearCritical();
    return FPage == idRotatedRect ? ReadEdit(FCoordsForm, Edit14) : 0;
}

// The extension page is not among the cases: its tick is answered by ExtensionByDistance, and this
// method gives false for it.
bool TToolWin::DistanceFixed() const {
    switch (Page()) {
    case idOrthogonalRegion:
        return CheckBox22->isChecked();
    case idRegionPlus:
        return CheckBox13->isChecked();
    case idLineAtAAngle:
        return CheckBox12->isChecked();
    case idMoveParallel:
        return CheckBox9->isChecked();
    case idChangeGeometry:
        return CheckBox8->isChecked();
    default:
        return false;
    }
}

bool TToolWin::CopyData() const {
    return rbCopyData->isChecked();
}

double TToolWin::GetRectWidth() {
    if (FCoordsForm)
        FCoordsForm->ClearCritical();
    return FPage == idRotatedRect ? ReadEdit(FCoordsForm, Edit15) : 0;
}

void TToolWin::SetRectLength(double ALength) {
    Edit14->setText(DotText(ALength));
}

void TToolWin::SetRectWidth(double AWidth) {
    Edit15->setText(DotText(AWidth));
}

// The angle is in degrees, as SetActiveAngle takes it. The intersection angles are not read here;
// they go through Radians because the solvers want radians.
double TToolWin::GetActiveAngle() {
    if (FCoordsForm)
        FCoordsForm->ClearCritical();
    switch (FPage) {
    case idLineAtAAngle:
        return ReadAngle(FCoordsForm, AngleEdit1);
    case idRegionPlus:
        return ReadAngle(FCoordsForm, AngleEdit2);
    case idRotate:
        return ReadAngle(FCoordsForm, AngleEdit3);
    default:
        return 0;
    }
}

void TToolWin::SetActiveAngle(double ADegrees) {
    for (TAngleEdit* a : {AngleEdit1, AngleEdit2, AngleEdit3})
        a->SetAngle(ADegrees);
}

// Makes sure a method is chosen before answering, so the result is 0 for "from a point" or 1 for
// "from a line" and not -1.
int TToolWin::GetAngleMethod() {
    if (ComboBox1->currentIndex() < 0)
        ComboBox1->setCurrentIndex(0);
    return ComboBox1->currentIndex();
}

// The unit's caption is attached without converting the number, so ALength must already be in the
// current distance unit. All five labels get the text, and the one on the shown page is seen.
void TToolWin::ShowLength(double ALength) {
    const QString text = QStringLiteral("Длина: ") + LocaleFixedText(ALength, Options().FXYLRound) +
                         QLatin1Char(' ') + DistanceUnitCaption(SelectionUnits.DistUnit);
    for (QLabel* l : {LabelSquare, LabelSquare2, LabelSquare3, LabelSquare4, LabelSquare5})
        l->setText(text);
}

// As with ShowLength, both values must already be in the current units. The area and the perimeter
// are rounded to the same number of decimals.
void TToolWin::ShowAreaPerimeter(double AArea, double APerimeter) {
    const int n = Options().FXYLRound;
    const QString text = QStringLiteral("Площадь: ") + LocaleFixedText(AArea, n) + QLatin1Char(' ') +
                         AreaUnitCaption(SelectionUnits.AreaUnit) + QStringLiteral("\r\nПериметер: ") +
                         LocaleFixedText(APerimeter, n) + QLatin1Char(' ') +
                         DistanceUnitCaption(SelectionUnits.DistUnit);
    for (QLabel* l : {LabelSquare, LabelSquare2, LabelSquare3, LabelSquare4, LabelSquare5})
        l->setText(text);
}

bool TToolWin::ExtensionByDistance() const {
    return CheckBox1->isChecked();
}

// The line's own direction is the answer when neither axis is chosen, the same choice RadioGroup
// makes at the start.
TExtensionDirection TToolWin::ExtensionDirection() const {
    if (rbExX->isChecked())
        return TExtensionDirection::X;
    if (rbExY->isChecked())
        return TExtensionDirection::Y;
    return TExtensionDirection::Line;
}

// Checking one radio button releases its neighbours, so only the wanted one has to be set. The
// change of CheckBox1 also enables or disables the distance edit through Enables.
void TToolWin::SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) {
    CheckBox1->setChecked(AByDistance);
    (ADirection == TExtensionDirection::X   ? rbExX
     : ADirection == TExtensionDirection::Y ? rbExY
                                            : rbExLine)
        ->setChecked(true);
}

// An order of 1 is shown as geodetic and any other value as mathematical. The label repeats the
// caption of the menu item, so the two cannot differ.
void TToolWin::ShowCoordSystem() {
    const bool geodetic = Options().FCoordSystem == 1;
    PopupMathCoords->setChecked(!geodetic);
    PopupGeoCoords->setChecked(geodetic);
    LabelCurCoordSys->setText(geodetic ? PopupGeoCoords->text() : PopupMathCoords->text());
}

void TToolWin::SetCoordSystem(int AOrder) {
    // The menu items are checkable, and a click on the ticked one unticks it before its handler
    // runs. Without this call, choosing the current order again would leave the menu with no tick.
    if (Options().FCoordSystem == AOrder) {
        ShowCoordSystem();
        return;
    }
    // The option changes before the texts are exchanged. SwapPointTexts reads the edits again, and
    // the pair has to be understood in the new order by then.
    Options().FCoordSystem = AOrder;
    ShowCoordSystem();
    // The points stay where they are on the map; their texts follow the new order.
    SwapPointTexts();
    // The tree shows the coordinates in the new order before anyone edits them.
    if (FCoordsForm)
        FCoordsForm->RefreshCoords();
}

void TToolWin::PopupMathCoordsClick() {
    SetCoordSystem(0);
}

void TToolWin::PopupGeoCoordsClick() {
    SetCoordSystem(1);
}

// Passes the event on after opening the menu, so the label still handles it in the usual way. The
// menu opens at the lower left corner of the label and does not block.
bool TToolWin::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == LabelCurCoordSys && Event->type() == QEvent::MouseButtonRelease)
        PopupMenu1->popup(LabelCurCoordSys->mapToGlobal(LabelCurCoordSys->rect().bottomLeft()));
    return QWidget::eventFilter(Watched, Event);
}

// --- Intersections

namespace {

// X and Y name the fields as labelled on the page. Which map axis they hold depends on the
// coordinate order and is settled in ReadPair.
struct TPointPair {
    QLineEdit *X, *Y;
};

} // namespace

// A point number other than 1 is taken as the second point. Pages without pick buttons of this
// kind give false.
bool TToolWin::PointPickDown(TToolPage APage, int APoint) const {
    if (APage == idLineZasechka)
        return (APoint == 1 ? SpeedButton3 : SpeedButton4)->isChecked();
    if (APage == idAngleZasechka)
        return (APoint == 1 ? SpeedButton1 : SpeedButton2)->isChecked();
    return false;
}

void TToolWin::SetPickedPoint(TToolPage APage, int APoint, const QString& AX, const QString& AY) {
    QLineEdit* EX = nullptr;
    QLineEdit* EY = nullptr;
    if (APage == idLineZasechka) {
        EX = APoint == 1 ? Edit32 : Edit38;
        EY = APoint == 1 ? Edit33 : Edit39;
    } else if (APage == idAngleZasechka) {
        EX = APoint == 1 ? Edit6 : Edit9;
        EY = APoint == 1 ? Edit7 : Edit10;
    } else {
        return;
    }
    {
        // Without the blocking, the first setText would draw a marker from the new X and the old
        // Y. PointChanged then runs once, with both values in place.
        const QSignalBlocker B1(EX), B2(EY);
        EX->setText(AX);
        EY->setText(AY);
    }
    PointChanged(APage, APoint);
}

void TToolWin::ClearPoint1Marker() {
    DeleteScratchRow(FPoint1Row);
}

void TToolWin::ClearPoint2Marker() {
    DeleteScratchRow(FPoint2Row);
}

// Like DeleteScratchRow, but for the three neighbouring rows of a preview: with FLinesRow = 12 it
// deletes 12, 11 and 10. The member is zeroed first, so a failed deletion is not tried again on
// rows that may be gone.
void TToolWin::ClearPreviewLines() {
    if (!FLinesRow)
        return;
    const int R = FLinesRow;
    FLinesRow = 0;
    for (int n : {R, R - 1, R - 2})
        MapInfoApp->Do(QStringLiteral("Delete From terravox_tmp Where RowID = ") + QString::number(n));
}

void TToolWin::PointChanged(TToolPage APage, int APoint) {
    const bool Linear = APage == idLineZasechka;
    QLineEdit* EX = Linear ? (APoint == 1 ? Edit32 : Edit38) : (APoint == 1 ? Edit6 : Edit9);
    QLineEdit* EY = Linear ? (APoint == 1 ? Edit33 : Edit39) : (APoint == 1 ? Edit7 : Edit10);
    try {
        double X = 0, Y = 0;
        // The texts are read before the old marker is removed. While one of them is unreadable the
        // exception leaves here, and the marker and the preview lines stay as they were.
        ReadPair(EX, EY, X, Y);
        if (APoint == 1)
            ClearPoint1Marker();
        else
            ClearPoint2Marker();
        // The point to draw and its number have to be in the globals before the verb is sent, as
        // the verb has no arguments of its own.
        MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(X));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(Y));
        MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(APoint));
        // The verb answers with the number of the row it drew. An answer that is no number raises
        // an exception, and the member stays 0 because the old marker was already cleared.
        const int Row = StrToIntStrict(MBApp->SendVerb(QStringLiteral("DrawZasechkaPoint")).trimmed());
        (APoint == 1 ? FPoint1Row : FPoint2Row) = Row;
        DrawIntersectionPreview();
    } catch (...) {
        // While the user types, an unreadable number just draws nothing.
    }
}

namespace {

// The computed point of a page from its edits; false when the input does not give one.
bool ComputeIntersection(bool ALinear, const TPointPair& P1, const TPointPair& P2, double V1, double V2,
                         double& X1, double& Y1, double& X2, double& Y2, double& X, double& Y) {
    // The points are filled in even when no intersection is found. V1 and V2 are distances or
    // angles in radians, depending on ALinear, and they are tested before the solver is called.
    // With points (0, 0) and (6, 0), distances 5 and 5 give (3, 4), -5 and -5 give (3, -4), and 5
    // and -5 are refused.
    ReadPair(P1.X, P1.Y, X1, Y1);
    ReadPair(P2.X, P2.Y, X2, Y2);
    if (ALinear)
        return SameSign(V1, V2) && LinearIntersection(X, Y, X1, Y1, X2, Y2, V1, V2) == IntersectionFound;
    // Angles that add up to π or more give lines that do not meet on that side. Two angles of 60°
    // pass, since 120° is less than 180°; two of 90° are refused as parallel.
    return AnglesMeet(V1, V2) && AngularIntersection(X, Y, X1, Y1, X2, Y2, V1, V2) == IntersectionFound;
}

double Radians(TAngleEdit* A) {
    // Text that is no angle raises an exception here and is not noted in the message area as in
    // ReadAngle. Both callers catch it.
    return A->Angle() * std::numbers::pi / 180;
}

} // namespace

void TToolWin::DrawIntersectionPreview() {
    try {
        // The old lines go first, so when the new input gives no point the map shows none and not
        // an outdated answer.
        ClearPreviewLines();
        const int State = MachineState();
        // The preview is drawn in both states of each operation, while Button1Click needs the
        // second one, 171 or 181. In any other state nothing is drawn, though the edits may still
        // change.
        const bool Linear = State == 170 || State == 171;
        if (!Linear && State != 180 && State != 181)
            return;
        // Left without values on purpose: they are read only after ComputeIntersection has
        // returned true, and by then it has written all six.
        double X1, Y1, X2, Y2, X, Y;
        const bool Found =
            Linear ? ComputeIntersection(true, {Edit32, Edit33}, {Edit38, Edit39}, ReadNumber(Edit34),
                                         ReadNumber(Edit40), X1, Y1, X2, Y2, X, Y)
                   : ComputeIntersection(false, {Edit6, Edit7}, {Edit9, Edit10}, Radians(AngleEdit4),
                                         Radians(AngleEdit5), X1, Y1, X2, Y2, X, Y);
        if (!Found)
            return;
        // The order is not that of the page: the first pair is point 1, the second pair the
        // computed point, and the third pair point 2. The computed point stands in the middle.
        MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(X1));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(Y1));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointX2, ExponentText(X));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointY2, ExponentText(Y));
        MBVars->SetGlobal(QStringLiteral("CoordsOfPointX3"), ExponentText(X2));
        MBVars->SetGlobal(QStringLiteral("CoordsOfPointY3"), ExponentText(Y2));
        FLinesRow = StrToIntStrict(MBApp->SendVerb(QStringLiteral("DrawZasechkaLines")).trimmed());
    } catch (...) {
        // Nothing is drawn for input that gives no point.
    }
}

void TToolWin::SpeedButtonClick(QToolButton* AButton) {
    // The two pick buttons of a page form a group: pressing one releases the other.
    QToolButton* Other = AButton == SpeedButton3   ? SpeedButton4
                         : AButton == SpeedButton4 ? SpeedButton3
                         : AButton == SpeedButton1 ? SpeedButton2
                                                   : SpeedButton1;
    // The button has already changed its state when clicked arrives, so checked means it was just
    // pressed. Releasing the other button with setChecked emits no clicked, and its handler cannot
    // switch the map tool away again.
    if (AButton->isChecked()) {
        Other->setChecked(false);
        MapInfoApp->Do(QStringLiteral("Run Menu Command ID 2803"));
    } else {
        MapInfoApp->RunMenuCommand(1701);
    }
}

void TToolWin::Button1Click() {
    TStateMachine* M = Machine();
    const int State = MachineState();
    const bool Linear = State == 171;
    // In the other states there is no prepared operation to take the table from. Passing this test
    // also means a machine exists, because MachineState gives 0 without one.
    if (!Linear && State != 181)
        return;
    double X1, Y1, X2, Y2, V1, V2;
    // Reads the input again and does not rely on the preview, which stays silent about errors.
    // Here the user is told whether the input, the position or the arithmetic was at fault.
    try {
        if (Linear) {
            ReadPair(Edit32, Edit33, X1, Y1);
            ReadPair(Edit38, Edit39, X2, Y2);
            V1 = ReadNumber(Edit34);
            V2 = ReadNumber(Edit40);
        } else {
            ReadPair(Edit6, Edit7, X1, Y1);
            ReadPair(Edit9, Edit10, X2, Y2);
            V1 = Radians(AngleEdit4);
            V2 = Radians(AngleEdit5);
        }
    } catch (...) {
        ErrorBox(this, IntersectionInputMessage());
        return;
    }
    // The signs and angles are tested before the solver runs. Distances of 5 and -5 lie on
    // opposite sides of the base line and are refused here.
    if (Linear ? !SameSign(V1, V2) : !AnglesMeet(V1, V2)) {
        ErrorBox(this, NoIntersectionMessage(Linear, 8));
        return;
    }
    double X = 0, Y = 0;
    const int Result = Linear ? LinearIntersection(X, Y, X1, Y1, X2, Y2, V1, V2)
                              : AngularIntersection(X, Y, X1, Y1, X2, Y2, V1, V2);
    if (Result != IntersectionFound) {
        // For angles, any failure is reported as no intersection. For distances, failed arithmetic
        // gets its own text, apart from circles that do not meet.
        ErrorBox(this, !Linear                       ? NoIntersectionMessage(false, 8)
                       : Result == IntersectionError ? IntersectionArithmeticMessage()
                                                     : NoIntersectionMessage(true, 10));
        return;
    }
    // setChecked emits no clicked, so the pick buttons are released without the handler changing
    // the map tool.
    for (QToolButton* b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4})
        b->setChecked(false);
    const QString Table = M->Operation().TableName;
    // The computed point becomes the operation's own first point, before the globals hand it to
    // MapBasic.
    M->Operation().X1 = X;
    M->Operation().Y1 = Y;
    MBVars->SetGlobal(MBGlobal::CurrentTable, Table);
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(X));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(Y));
    // The point is created from the coordinate globals and then inserted into the table named by
    // CurrentTable, so both must be set before these two verbs. The second one answers with the
    // new row's number.
    MBApp->SendVerb(QStringLiteral("Create Point"));
    const int Row = StrToIntStrict(MBApp->SendVerb(MBVerb::InsertObject).trimmed());
    // The entry names the inserted row itself, so undo deletes exactly the new point.
    M->Undo().Register(State, Table, {Row});
    MapInfoApp->Do(QStringLiteral("Close Table Selection"));
    // The new point is left selected, except on the cosmetic layer, where this selection is
    // skipped.
    if (!Table.contains(QLatin1String("Cosmetic"))) {
        MapInfoApp->Do(QStringLiteral("Select * From ") + MBName(Table) + QStringLiteral(" Where RowID=") +
                       QString::number(Row));
        MapInfoApp->Do(QStringLiteral("Close Table SelectionInfo(2)"));
    }
    RestartOperation(*M, Linear ? 170 : 180);
}

void TToolWin::SwapPointTexts() {
    const int State = MachineState();
    QLineEdit* Pairs[2][2];
    if (State == 170 || State == 171) {
        Pairs[0][0] = Edit32, Pairs[0][1] = Edit33, Pairs[1][0] = Edit38, Pairs[1][1] = Edit39;
    } else if (State == 180 || State == 181) {
        Pairs[0][0] = Edit6, Pairs[0][1] = Edit7, Pairs[1][0] = Edit9, Pairs[1][1] = Edit10;
    } else {
        return;
    }
    // The branch above has left only the states 170, 171, 180 and 181, so being below 180 is
    // enough to tell the two pages apart.
    const TToolPage P = State < 180 ? idLineZasechka : idAngleZasechka;
    for (int i = 0; i < 2; ++i) {
        {
            // Fields holding 10 and 20 become 20 and 10. Signals are blocked so that the moment
            // when both hold 20 is not read as a point. PointChanged then redraws the marker from
            // the finished pair.
            const QSignalBlocker B1(Pairs[i][0]), B2(Pairs[i][1]);
            const QString T = Pairs[i][0]->text();
            Pairs[i][0]->setText(Pairs[i][1]->text());
            Pairs[i][1]->setText(T);
        }
        PointChanged(P, i + 1);
    }
}

// --- Styles

void TToolWin::ShowStyle(QLineEdit* A, QLineEdit* B, const QString& AClause) {
    // A is the edit on the page that changes styles and B the one on the page that finds by style.
    // The "= " is for display only and is not part of the stored clause. The tooltip shows a
    // clause too long for the field.
    for (QLineEdit* e : {A, B}) {
        e->setText(QStringLiteral("= ") + AClause);
        e->setToolTip(AClause);
    }
}

void TToolWin::SetSymbolStyle(const QString& AClause) {
    FSymbolStyle = AClause;
    ShowStyle(Edit28, Edit2, AClause);
}

void TToolWin::SetPenStyle(const QString& AClause) {
    FPenStyle = AClause;
    ShowStyle(Edit29, Edit3, AClause);
}

void TToolWin::SetBrushStyle(const QString& AClause) {
    FBrushStyle = AClause;
    ShowStyle(Edit30, Edit4, AClause);
}

void TToolWin::SetFontStyle(const QString& AClause) {
    FFontStyle = AClause;
    ShowStyle(Edit31, Edit5, AClause);
}

// Answers from the boxes of the page that applies styles. Those of the find page are read in
// Button2Click and play no part here.
bool TToolWin::StyleApplied(TStyleKind AKind) const {
    switch (AKind) {
    case TStyleKind::Symbol:
        return CheckBox14->isChecked();
    case TStyleKind::Pen:
        return CheckBox15->isChecked();
    case TStyleKind::Brush:
        return CheckBox16->isChecked();
    case TStyleKind::Font:
        return CheckBox17->isChecked();
    }
    return false;
}

QString TToolWin::StyleClause(TStyleKind AKind) const {
    switch (AKind) {
    case TStyleKind::Symbol:
        return FSymbolStyle;
    case TStyleKind::Pen:
        return FPenStyle;
    case TStyleKind::Brush:
        return FBrushStyle;
    case TStyleKind::Font:
        return FFontStyle;
    }
    return {};
}

// Only clauses still empty are asked of MapInfo. A style the user has picked therefore stays for
// later operations, even if MapInfo's current style has changed meanwhile.
void TToolWin::FillEmptyStyles() {
    if (FSymbolStyle.isEmpty())
        SetSymbolStyle(MapInfoApp->Eval(QStringLiteral("CurrentSymbol()")));
    if (FPenStyle.isEmpty())
        SetPenStyle(MapInfoApp->Eval(QStringLiteral("CurrentPen()")));
    if (FBrushStyle.isEmpty())
        SetBrushStyle(MapInfoApp->Eval(QStringLiteral("CurrentBrush()")));
    if (FFontStyle.isEmpty())
        SetFontStyle(MapInfoApp->Eval(QStringLiteral("CurrentFont()")));
}

void TToolWin::PickStyle(const QString& ACurrent, const QString& ASetStyle, int AMenu,
                         void (TToolWin::*ASetter)(const QString&)) {
    // Has to be matched by EndHostDialog on both ways out, which is why the exception is caught,
    // the call made and the exception passed on.
    BeginHostDialog(winId());
    try {
        // MapInfo's style dialogs work on its current style. That style is read first, replaced by
        // the page's clause so the dialog opens with it, read back after the dialog, and then
        // restored. Reading it later would remember the page's clause and not the user's own
        // setting.
        const QString Remembered = MapInfoApp->Eval(ACurrent);
        MapInfoApp->Do(QStringLiteral("Set Style ") + ASetStyle);
        MapInfoApp->RunMenuCommand(AMenu);
        (this->*ASetter)(MapInfoApp->Eval(ACurrent));
        MapInfoApp->Do(QStringLiteral("Set Style ") + Remembered);
    } catch (...) {
        EndHostDialog();
        throw;
    }
    EndHostDialog();
}

void TToolWin::SymStyleBtnClick() {
    PickStyle(QStringLiteral("CurrentSymbol()"), FSymbolStyle, 503, &TToolWin::SetSymbolStyle);
}

void TToolWin::LineStyleBtnClick() {
    PickStyle(QStringLiteral("CurrentPen()"), FPenStyle, 501, &TToolWin::SetPenStyle);
}

void TToolWin::RegionStyleBtnClick() {
    // The fill dialog shows the border too, so it opens with both clauses.
    PickStyle(QStringLiteral("CurrentBrush()"), FPenStyle + QLatin1Char(' ') + FBrushStyle, 502,
              &TToolWin::SetBrushStyle);
}

void TToolWin::TextStyleBtnClick() {
    PickStyle(QStringLiteral("CurrentFont()"), FFontStyle, 504, &TToolWin::SetFontStyle);
}

// The sender keeps its new state, so a second click on the same box leaves none ticked. The loop
// runs over the boxes of both pages, and a tick on the applying page is cleared by a click in find
// mode too.
void TToolWin::CheckBoxAttrClick(QCheckBox* Sender) {
    // Page 2 applies any of the styles at once; page 3 selects by one style only.
    if (!FFindMode)
        return;
    for (QCheckBox* b :
         {CheckBox14, CheckBox15, CheckBox16, CheckBox17, CheckBox2, CheckBox3, CheckBox4, CheckBox5}) {
        if (b == Sender)
            continue;
        const QSignalBlocker Block(b);
        b->setChecked(false);
    }
}

void TToolWin::ComboBox5Change() {
    const struct {
        QCheckBox* Box;
        QPushButton* Button;
        QLineEdit* Edit;
    } rows[] = {{CheckBox2, SymStyleBtn, Edit2},
                {CheckBox3, LineStyleBtn, Edit3},
                {CheckBox4, RegionStyleBtn, Edit4},
                {CheckBox5, TextStyleBtn, Edit5}};
    // A point offers the symbol, a line the pen, a region both pen and brush, and a text the font.
    // With index 2, for example, the rows of CheckBox3 and CheckBox4 are visible. With nothing
    // chosen, index -1, the four rows are hidden.
    const int Kind = ComboBox5->currentIndex();
    const bool Shown[] = {Kind == 0, Kind == 1 || Kind == 2, Kind == 2, Kind == 3};
    for (int i = 0; i < 4; ++i)
        for (QWidget* w : {static_cast<QWidget*>(rows[i].Box), static_cast<QWidget*>(rows[i].Button),
                           static_cast<QWidget*>(rows[i].Edit)})
            w->setVisible(Shown[i]);
}

void TToolWin::Button2Click() {
    if (ComboBox5->currentIndex() < 0)
        throw ETerravox(QStringLiteral("Укажите тип выбираемых объектов!"));
    if (ComboBox3->currentIndex() < 0)
        throw ETerravox(QStringLiteral("Укажите слой, на котором производится выбор!"));
    TStyleCriteria C;
    // A hidden box keeps its tick and takes part.
    C.Symbol = CheckBox2->isChecked();
    C.Pen = CheckBox3->isChecked();
    C.Brush = CheckBox4->isChecked();
    C.Font = CheckBox5->isChecked();
    C.SymbolClause = FSymbolStyle;
    C.PenClause = FPenStyle;
    C.BrushClause = FBrushStyle;
    C.FontClause = FFontStyle;
    // The index is cast straight to TFindKind, so the items of ComboBox5 must keep the order of
    // that enumeration: index 0 is Point and 3 is Text.
    const QStringList Statements = StyleSelectionStatements(
        ComboBox3->currentText(), StyleSelectionWhere(static_cast<TFindKind>(ComboBox5->currentIndex()), C));
    // Remembered because the flag may be turned off for the time of the selection. It is put back
    // on both ways out, or the program would stop receiving reports about later selections.
    const QString Flag = MBVars->GetGlobal(MBGlobal::SelInfoFlag);
    bool Temp1 = false, Temp2 = false;
    try {
        // Windows that show the selection go on receiving its reports.
        if (!SelectionWindowVisible(FSelection, TSelectionWindow::Zones))
            MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(false));
        MapInfoApp->Do(QStringLiteral("Close Table Selection"));
        // The flags record which scratch tables exist at each moment. The first statement to
        // succeed has made ~tempsel1, and one that contains "Into ~tempsel2" has made the second.
        // They are set after the statement, so a failed one is not counted.
        for (const QString& S : Statements) {
            MapInfoApp->Do(S);
            Temp2 = Temp2 || S.contains(QLatin1String("Into ~tempsel2"));
            Temp1 = true;
        }
        if (Temp2) {
            // Cleared before the table is closed, so that if the closing fails the handler below
            // does not try it a second time.
            Temp2 = false;
            MapInfoApp->Do(QStringLiteral("Close Table ~tempsel2"));
        }
        Temp1 = false;
        MapInfoApp->Do(QStringLiteral("Close Table ~tempsel1"));
    } catch (...) {
        // Closes what is still open, the second table before the first. Failures here are dropped
        // so that the user sees the original error, which is thrown again at the end.
        for (auto [Open, Name] : {std::pair{Temp2, "~tempsel2"}, std::pair{Temp1, "~tempsel1"}})
            if (Open) {
                try {
                    MapInfoApp->Do(QStringLiteral("Close Table ") + QLatin1String(Name));
                } catch (...) {
                }
            }
        MBVars->SetGlobal(MBGlobal::SelInfoFlag, Flag);
        throw;
    }
    MBVars->SetGlobal(MBGlobal::SelInfoFlag, Flag);
}

// --- Traversal order

void TToolWin::CheckBox10Click() {
    // The two controls depend on each other in a chain: the box needs the change of direction
    // ticked, and its edit needs both ticks. Unticking CheckBox10 disables both but keeps the tick
    // and the text for the next time.
    CheckBox21->setEnabled(CheckBox10->isChecked());
    Edit12->setEnabled(CheckBox10->isChecked() && CheckBox21->isChecked());
}

// The enabled state set here is more than appearance. Button3Click later takes it as the sign of
// which numbers the picked object offers, and CheckTraverse validates accordingly.
void TToolWin::SetTraversePage(const TTraversePage& APage) {
    Label33->setEnabled(APage.FirstPointEnabled);
    Edit18->setEnabled(APage.FirstPointEnabled);
    Label34->setEnabled(APage.PolygonEnabled);
    Edit19->setEnabled(APage.PolygonEnabled);
    CheckBox10->setEnabled(APage.ChangeEnabled);
    Button3->setEnabled(APage.ChangeEnabled);
    if (APage.ClearEdits) {
        for (QLineEdit* e : {Edit18, Edit19, Edit12})
            e->clear();
        CheckBox21->setChecked(false);
    } else {
        Edit18->setText(APage.FirstPoint);
        Edit19->setText(APage.Polygon);
    }
    // Works out the enabled state from the ticks, so it has to follow the changes above. It must
    // also come before the last test, which switches the controls off for an object that does not
    // offer a single polygon; the other way round it could enable them again.
    CheckBox10Click();
    if (!APage.OnlyPolygonEnabled) {
        CheckBox21->setEnabled(false);
        Edit12->setEnabled(false);
    }
}

void TToolWin::Button3Click() {
    if (SelectedObjects.isEmpty())
        throw ETerravox(QStringLiteral("Не выбран объект для изменения обхода!"));
    TTraverseInput In;
    In.PolygonEnabled = Edit19->isEnabled();
    In.Polygon = Edit19->text();
    In.FirstPointEnabled = Edit18->isEnabled();
    In.FirstPoint = Edit18->text();
    In.OnlyPolygon = CheckBox21->isChecked();
    In.OnlyPolygonText = Edit12->text();
    TTraverseNumbers N;
    // Refused input stops here, before the state or the object is touched. The first refusal
    // decides the message and the field that receives the focus.
    const TTraverseRefusal Refusal = CheckTraverse(SelectedObjects.first(), In, N);
    if (Refusal != TTraverseRefusal::None) {
        ErrorBox(this, TraverseRefusalMessage(Refusal, Edit19->text().trimmed()));
        (Refusal == TTraverseRefusal::Polygon      ? Edit19
         : Refusal == TTraverseRefusal::FirstPoint ? Edit18
                                                   : Edit12)
            ->setFocus();
        return;
    }
    TStateMachine* M = Machine();
    if (!M)
        return;
    // A copy, so the kind and the row number used below are those of the object that was checked,
    // whatever happens to the list of selected objects during the verbs.
    const TSelectedObject Object = SelectedObjects.first();
    MBApp->SendVerb(QStringLiteral("Set Format Number Local"));
    M->SetState(322);
    // The object is captured before the first verb that changes it. Done later, the undo entry
    // would hold the changed shape.
    CaptureObject(*M, 0, false);
    M->Operation().Index1 = 0;
    const QString Table = M->Operation().TableName;
    MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("1"));
    MBVars->SetGlobal(MBGlobal::CurrentTable, QStringLiteral("Selection"));
    // 0 means the number was not offered, and then the global is not written.
    if (N.Polygon)
        MBVars->SetGlobal(QStringLiteral("CurrentPolygon"), QString::number(N.Polygon));
    if (N.FirstPoint)
        MBVars->SetGlobal(QStringLiteral("CurrentPoint"), QString::number(N.FirstPoint));
    // The verbs build on one another: the object is prepared, a region gets its new first point,
    // the direction is turned if wanted, and then the result is converted back and written. The
    // order has to stay.
    MBApp->SendVerb(QStringLiteral("PrepareChangeByPass"));
    if (Object.Kind == KindRegion)
        MBApp->SendVerb(QStringLiteral("SetNewFirstPoint"));
    // "-1" stands for no single polygon. It is set in both cases, because a number left from an
    // earlier run would otherwise limit this one.
    MBVars->SetGlobal(QStringLiteral("CurrentPolygon2"),
                      N.OnlyPolygon ? QString::number(N.OnlyPolygon) : QStringLiteral("-1"));
    if (CheckBox10->isChecked())
        MBApp->SendVerb(QStringLiteral("MakeChangeByPass"));
    MBApp->SendVerb(QStringLiteral("ReConvertRegion"));
    MBApp->SendVerb(QStringLiteral("Update Object"));
    // The entry keeps the object as captured above; registered once the change is written.
    M->Undo().Register(322, Table, {Object.RowID});
    RestartOperation(*M, 320);
    if (FCoordsForm)
        FCoordsForm->RequestSelectionRefresh();
}

// --- Precision

void TToolWin::FillPrecisionTables() {
    QStringList Tables;
    ListUserTablesAndQueries(Tables);
    Tables = UserChoices(Tables);
    QString Prefer;
    if (!SelectedObjects.isEmpty()) {
        Tables.prepend(SelectedItem);
        Prefer = SelectedItem;
    }
    Tables.prepend(AllTablesItem);
    RefillKeeping(ComboBox4, Tables, Prefer);
}

void TToolWin::Button4Click() {
    if (ComboBox4->currentIndex() < 0)
        throw ETerravox(QStringLiteral("Необходимо выбрать таблицу!"));
    int Digits = 0;
    try {
        // The field's rule accepts whole numbers from 0 to 10, so the conversion to int loses
        // nothing.
        Digits = int(ReadNumber(Edit20));
    } catch (const EValueRefused&) {
        ErrorBox(this, QStringLiteral("Неверно указана точность округления!"));
        Edit20->setFocus();
        return;
    }
    const QString Item = ComboBox4->currentText();
    const bool Selection = Item == SelectedItem;
    // Every open table is rewritten and there is no undo for it.
    if (Item == AllTablesItem &&
        UiServices().MessageBox(this, AllTablesQuestion, MessageBoxTitle(), TMsgIcon::Question,
                                TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    // The selection is passed under its MapBasic name. The item for all tables goes over with its
    // caption as it stands, so that wording is part of what the companion program receives.
    MBVars->SetGlobal(MBGlobal::CurrentTable, Selection ? QStringLiteral("Selection") : Item);
    MBVars->SetGlobal(QStringLiteral("TruncPrec"), QString::number(Digits));
    MBVars->SetGlobal(QStringLiteral("TruncMethod"),
                      rbTruncMethod1->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    MBApp->SendVerb(QStringLiteral("TruncTo"));
    if (TStateMachine* M = Machine())
        RestartOperation(*M, 330);
    // Only in this case is it certain that the coordinates shown in the form belong to changed
    // objects.
    if (Selection && FCoordsForm)
        FCoordsForm->RequestSelectionRefresh();
}

// --- Rotation centre

double TToolWin::GetRotateCenterX() {
    if (FCoordsForm)
        FCoordsForm->ClearCritical();
    QLineEdit* E = Options().FCoordSystem == 1 ? Edit24 : Edit23;
    return ReadEdit(FCoordsForm, E);
}

double TToolWin::GetRotateCenterY() {
    if (FCoordsForm)
        FCoordsForm->ClearCritical();
    QLineEdit* E = Options().FCoordSystem == 1 ? Edit23 : Edit24;
    return ReadEdit(FCoordsForm, E);
}

void TToolWin::RadioButton1Click() {
    const bool Typed = RadioButton2->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{Edit23, Edit24, SpeedButton5})
        w->setEnabled(Typed);
    if (!Typed) {
        // Both edits are filled without their signals, so the marker is drawn once at the end and
        // not from a half-filled pair. They are set to 0 first, which is what remains when the
        // verbs fail.
        const QSignalBlocker B1(Edit23), B2(Edit24);
        Edit23->setText(QStringLiteral("0"));
        Edit24->setText(QStringLiteral("0"));
        try {
            double X = MBStrToFloat(MBApp->SendVerb(QStringLiteral("CentroidX")));
            double Y = MBStrToFloat(MBApp->SendVerb(QStringLiteral("CentroidY")));
            // The verbs give map X and Y. The pair is put into the window's order before it is
            // shown, the reverse of what the getters do.
            SwapValues(X, Y);
            Edit23->setText(LocaleGeneralText(X));
            Edit24->setText(LocaleGeneralText(Y));
        } catch (...) {
            // Before an object is picked there is no centroid: the edits say 0 and no marker
            // stands at the origin, far off the map.
            ClearCentreMarker();
            return;
        }
    }
    Edit23Change();
}

void TToolWin::ClearCentreMarker() {
    DeleteScratchRow(FCentreRow);
}

void TToolWin::ClearRotateBaseLine() {
    DeleteScratchRow(FBaseLineRow);
}

// The old marker is removed before the numbers are read, so an unreadable centre leaves none on
// the map. If X is refused, Y is not read, and the message about X is not wiped by the second
// getter.
void TToolWin::Edit23Change() {
    try {
        ClearCentreMarker();
        MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(GetRotateCenterX()));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(GetRotateCenterY()));
        MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("1"));
        FCentreRow = StrToIntStrict(MBApp->SendVerb(QStringLiteral("DrawZasechkaPoint")).trimmed());
        // In this state the base line is on the map as well, and it starts at the centre, so it
        // has to move along with it.
        if (MachineState() == 262)
            DrawRotateBaseLine();
    } catch (...) {
        // The reason, if any, stays in the critical memo.
    }
}

// Draws from the centre to the point stored in the operation. The old line goes first, and if
// something fails no line is left and the exception ends here, since the line is only an aid.
void TToolWin::DrawRotateBaseLine() {
    try {
        ClearRotateBaseLine();
        TStateMachine* M = Machine();
        if (!M)
            return;
        MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(GetRotateCenterX()));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(GetRotateCenterY()));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointX2, ExponentText(M->Operation().X1));
        MBVars->SetGlobal(MBGlobal::CoordsOfPointY2, ExponentText(M->Operation().Y1));
        FBaseLineRow = StrToIntStrict(MBApp->SendVerb(QStringLiteral("DrawRotateBaseLine")).trimmed());
    } catch (...) {
    }
}

void TToolWin::SpeedButton5Click() {
    if (SpeedButton5->isChecked()) {
        MapInfoApp->Do(QStringLiteral("Run Menu Command ID 2803"));
        return;
    }
    // Releasing the button returns to the map tool that the current state needs. In states other
    // than these two the tool is left as it is.
    const int State = MachineState();
    if (State == 261)
        MapInfoApp->RunMenuCommand(1701);
    else if (State == 262)
        MapInfoApp->Do(QStringLiteral("Run Menu Command ID 2800"));
}

bool TToolWin::CentrePickDown() const {
    return SpeedButton5->isChecked();
}

// Changes the texts without drawing. The marker follows in ReleaseCentrePick, which should be
// called after this.
void TToolWin::SetRotateCentre(const QString& AX, const QString& AY) {
    const QSignalBlocker B1(Edit23), B2(Edit24);
    Edit23->setText(AX);
    Edit24->setText(AY);
}

// setChecked emits no clicked, so the handler that restores the map tool is called by hand. The
// marker is drawn last, from the texts set before.
void TToolWin::ReleaseCentrePick() {
    SpeedButton5->setChecked(false);
    SpeedButton5Click();
    Edit23Change();
}

// --- Cadastral grid and pickets

void TToolWin::FillQuarterTables() {
    QStringList Tables;
    ListUserTables(Tables);
    RefillKeeping(ComboBox6, UserChoices(Tables));
}

void TToolWin::Button6Click() {
    if (ComboBox6->currentIndex() < 0)
        throw ETerravox(QStringLiteral("Необходимо указать слой кварталов!"));
    if (SelectedObjects.isEmpty())
        throw ETerravox(QStringLiteral("Не выбран объект для построения сетки ДКК!"));
    // The layer goes over in a global and has to be set before the verb, while the tick travels
    // inside the verb's text as its argument.
    MBVars->SetGlobal(QStringLiteral("TableKvName"), ComboBox6->currentText());
    MBApp->SendVerb(QStringLiteral("BubleConstructor(") + MBFlag10(CheckBox20->isChecked()) +
                    QStringLiteral(")"));
}

void TToolWin::Button8Click() {
    MBApp->SendVerb(QStringLiteral("BubleClear"));
}

// With objects selected, their item is preferred to the previous choice. If the list does not
// contain it, nothing is chosen, and Button7Click then asks for a layer.
void TToolWin::FillPicketTables() {
    QStringList Tables;
    ListUserTablesWithSelection(Tables);
    RefillKeeping(ComboBox7, UserChoices(Tables), SelectedObjects.isEmpty() ? QString() : SelectedItem);
}

// The refill blocks the signal that would renew the column list, so it is renewed here, even when
// the layer stayed the same.
void TToolWin::FillPicketLayerTables() {
    QStringList Tables;
    ListUserTables(Tables);
    RefillKeeping(ComboBox8, UserChoices(Tables));
    FillNumberColumns();
}

// Without a layer the old columns must go, or a column of another table could be sent. Otherwise
// the names come as one text with commas, so "ID, Name" is split and trimmed to "ID" and "Name",
// and a column with the same name as before stays chosen.
void TToolWin::FillNumberColumns() {
    if (ComboBox8->currentIndex() < 0) {
        ComboBox9->clear();
        return;
    }
    QStringList Columns =
        JoinColumnNames(ComboBox8->currentText()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString& c : Columns)
        c = c.trimmed();
    RefillKeeping(ComboBox9, Columns);
}

// The two labels have no members and are found by the object names given in the constructor. A
// name that is not found is passed over.
void TToolWin::CheckBox19Click() {
    const bool On = CheckBox19->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(ComboBox9), static_cast<QWidget*>(Edit8)})
        w->setEnabled(On);
    for (const char* Name : {"Label18", "Label28"})
        if (auto* l = findChild<QLabel*>(QLatin1String(Name)))
            l->setEnabled(On);
}

namespace {

// What the picket number column holds: whole numbers within its type's range, or texts of its
// width; a Float or Decimal column numbers within its digits.
struct TPicketNumbers {
    // Clause is the column's type as text, such as "Char(5)", and is also shown in the refusal.
    QString Column, Clause;
    // The limits of a column whose type sets none of its own, for example Float.
    double Min = -1e15, Max = 1e15;
    bool Whole = false;
    int Width = 0; // Char: the characters of a number's text
    // For a text column the length of the written number decides, with its sign and decimal point
    // counted. Width 3 holds 999 but not 1000. Other columns compare with the range, and
    // whole-number columns also refuse 1.5.
    bool Holds(double N) const {
        if (Width > 0)
            return FloatToDotStr(N).size() <= Width;
        return N >= Min && N <= Max && (!Whole || N == std::trunc(N));
    }
    QString Refusal(const QString& First) const {
        // The largest number of a text column is as many nines as it has characters, so width 3
        // gives 999.
        const QString Largest = Width > 0 ? QString(Width, QLatin1Char('9')) : FloatToDotStr(Max);
        return QStringLiteral("Номера пикетов, начиная с %1, не помещаются в поле «%2» (%3): наибольший номер %4. "
                              "Пикеты не построены.")
            .arg(First, Column, Clause, Largest);
    }
};

// Takes the type clause apart. "Decimal(8,2)" gives the word "decimal" and the sizes 8 and 2. A
// type without brackets has no sizes, and value() then gives an empty text that counts as 0. Words
// not listed below keep the wide default limits.
TPicketNumbers PicketNumbersOf(const QString& Layer, const QString& Column) {
    TPicketNumbers N;
    N.Column = Column;
    N.Clause = ColumnTypeClause(Layer, Column);
    const QString Word = N.Clause.section(QLatin1Char('('), 0, 0).trimmed().toLower();
    const QStringList Sizes = N.Clause.section(QLatin1Char('('), 1).remove(QLatin1Char(')')).split(QLatin1Char(','));
    if (Word == QLatin1String("smallint")) {
        N.Whole = true;
        // The range of a 16-bit integer; the next case uses that of a 32-bit one.
        N.Min = -32768;
        N.Max = 32767;
    } else if (Word == QLatin1String("integer")) {
        N.Whole = true;
        N.Min = -2147483648.0;
        N.Max = 2147483647.0;
    } else if (Word == QLatin1String("char")) {
        // At least 1, because a width of 0 means "not a text column" in Holds.
        N.Width = std::max(1, Sizes.value(0).toInt());
    } else if (Word == QLatin1String("decimal")) {
        const int W = Sizes.value(0).toInt(), D = Sizes.value(1).toInt();
        // Decimal(8,2) leaves six digits before the point, so the limit is 1000000 - 0.01 =
        // 999999.99. The negative limit is its mirror image.
        N.Max = std::pow(10.0, std::max(0, W - D)) - std::pow(10.0, -D);
        N.Min = -N.Max;
    }
    return N;
}

} // namespace

// First makes sure that the needed fields are filled, then reads the numbers, asks about a layer
// that already has objects, and runs the verb. The column's limits are tested before the run and
// again after it. A run that fails or whose numbers do not fit is taken back, so the layer holds
// the whole set of new pickets or none.
void TToolWin::Button7Click() {
    const bool Numbered = CheckBox19->isChecked();
    if (ComboBox7->currentIndex() < 0)
        throw ETerravox(QStringLiteral("Необходимо указать слой полилиний!"));
    if (ComboBox8->currentIndex() < 0)
        throw ETerravox(QStringLiteral("Необходимо указать слой размещения пикетов!"));
    if (Edit11->text().trimmed().isEmpty())
        throw ETerravox(QStringLiteral("Необходимо указать расстояние между пикетами!"));
    if (Numbered && ComboBox9->currentIndex() < 0)
        throw ETerravox(QStringLiteral("Необходимо указать поле номера!"));
    if (Numbered && Edit8->text().trimmed().isEmpty())
        throw ETerravox(QStringLiteral("Необходимо указать начальный номер!"));
    // The companion program reads its globals with ".".
    QString Distance, First = QStringLiteral("1");
    double FirstNumber = 1;
    try {
        const double D = ReadNumber(Edit11);
        // Written as a negation so that a value that is not a number is refused too. The exception
        // carries no text because the handler just below shows its own.
        if (!(D > 0))
            throw EValueRefused(QString());
        Distance = FloatToDotStr(D);
    } catch (const EValueRefused&) {
        ErrorBox(this, QStringLiteral("Неверно указано расстояние между пикетами!"));
        return;
    }
    try {
        // The start number is read only when it will be used. With numbering off its field is
        // disabled, and text left there must not stop the run.
        if (Numbered) {
            FirstNumber = ReadNumber(Edit8);
            First = FloatToDotStr(FirstNumber);
        }
    } catch (const EValueRefused&) {
        ErrorBox(this, QStringLiteral("Неверно указан начальный номер!"));
        return;
    }
    const QString Layer = ComboBox8->currentText();
    // An empty layer needs no question. Otherwise the user confirms before a global or the layer
    // is changed.
    if (CountTableRecords(Layer) > 0 &&
        UiServices().MessageBox(this,
                                QStringLiteral("Слой размещения пикетов уже содержит объекты. Это построение "
                                               "пикетов возможно продублирует их на слое.\r\nПродолжить?"),
                                MessageBoxTitle(), TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    // The new pickets are taken to be the rows after this count. It must be read before the verb
    // runs, because both the undo entry and the taking back depend on it.
    const int Before = CountTableRecords(Layer);
    const QString Lines = ComboBox7->currentText();
    MBVars->SetGlobal(QStringLiteral("VerstPolylineTable"),
                      Lines == SelectedItem ? QStringLiteral("Selection") : Lines);
    MBVars->SetGlobal(QStringLiteral("VerstPointTable"), Layer);
    MBVars->SetGlobal(QStringLiteral("VerstPointDistance"), Distance);
    MBVars->SetGlobal(QStringLiteral("VerstDistanceEdizm"), PicketUnitName(ComboBox10->currentIndex()));
    MBVars->SetGlobal(QStringLiteral("VerstNumPointColumn"),
                      Numbered ? ComboBox9->currentText() : QStringLiteral("1"));
    MBVars->SetGlobal(QStringLiteral("VerstFirstPointNumber"), First);
    const TPicketNumbers Numbers = Numbered ? PicketNumbersOf(Layer, ComboBox9->currentText()) : TPicketNumbers{};
    // Nothing has been built yet, so a first number that does not fit is refused without taking
    // anything back.
    if (Numbered && !Numbers.Holds(FirstNumber))
        throw ETerravox(Numbers.Refusal(First));
    // All or nothing: a run refused partway takes back the pickets it made.
    const auto TakeBack = [&] {
        // Deletes from the last row down to the first new one. The count is read once at the
        // start, so deletions during the loop do not change where it ends. With 10 rows before and
        // 13 now, rows 13, 12 and 11 go.
        for (int Row = CountTableRecords(Layer); Row > Before; --Row)
            MapInfoApp->Do(QStringLiteral("Delete From ") + MBName(Layer) + QStringLiteral(" Where RowID = ") +
                           QString::number(Row));
    };
    try {
        MBApp->SendVerb(QStringLiteral("MakeVerst"));
    } catch (const std::exception& Failure) {
        // The GIS's refusal, whichever way it came (in process or over the bus).
        const auto* Own = dynamic_cast<const ETerravox*>(&Failure);
        const QString Why = Own ? Own->Message() : QString::fromUtf8(Failure.what());
        // Counted before the pickets are removed, because it tells which number was next. If a
        // Char(3) column started at 998 and two pickets were made, the next would be 1000; it does
        // not fit, and that is given as the reason in place of the general failure.
        const int Made = CountTableRecords(Layer) - Before;
        TakeBack();
        if (Numbered && !Numbers.Holds(FirstNumber + Made))
            throw ETerravox(Numbers.Refusal(First));
        throw ETerravox(QStringLiteral("Пикеты не построены: ") + Why);
    }
    // The last number is the first plus the count less one: three pickets from 98 end at 100, too
    // long for a Char(2) column. The numbers rise, so together with the test of the first one this
    // covers those between.
    const int After = CountTableRecords(Layer);
    // A text column cuts what it cannot hold: the last number is checked as well.
    if (Numbered && After > Before && !Numbers.Holds(FirstNumber + (After - Before - 1))) {
        TakeBack();
        throw ETerravox(Numbers.Refusal(First));
    }
    // A run that made nothing leaves no undo entry.
    if (After <= Before)
        return;
    QVector<int32_t> Rows;
    // With 10 rows before and 13 after, the entry names 11, 12 and 13, so one undo removes the
    // whole run.
    for (int r = Before + 1; r <= After; ++r)
        Rows << r;
    if (TStateMachine* M = Machine())
        M->Undo().Register(362, Layer, Rows);
}

// --- Map cutting

void TToolWin::RadioButtonRectangleCutClick() {
    // Starts the drawing tool for the chosen shape at once, so the user can mark the area straight
    // after the click.
    MapInfoApp->Do(RadioButtonPolygonCut->isChecked() ? QStringLiteral("Run Menu Command ID 2805")
                                                      : QStringLiteral("Run Menu Command ID 2804"));
}

void TToolWin::ButtonCutMapClick() {
    bool Ok = false;
    // The marked area is known by its row number in this global. Text that is no number, or 0,
    // means no area has been marked yet.
    const int Row = MBVars->GetGlobal(QStringLiteral("CutRowID")).trimmed().toInt(&Ok);
    if (!Ok || Row == 0)
        throw ETerravox(QStringLiteral("Необходимо указать участок карты для вырезания!"));
    if (DirectoryEditCut->text().trimmed().isEmpty())
        throw ETerravox(QStringLiteral("Необходимо указать каталог для сохранения вырезанных слоев!"));
    const QString Folder = FolderWithDelimiter(DirectoryEditCut->text());
    // mkpath also creates missing parent folders and succeeds when the folder already exists. This
    // comes before the verb, so the cutting does not start without a place to save to.
    if (!QDir().mkpath(Folder))
        throw ETerravox(QStringLiteral("Не удалось создать каталог ") + QDir::toNativeSeparators(Folder));
    MBVars->SetGlobal(QStringLiteral("CurrentDirectory"), Folder);
    // The folder must be in its global before either verb is sent. Cutting along the outline is
    // the default, as it is the first choice in its group.
    MBApp->SendVerb(RadioButtonSelectCut->isChecked() ? QStringLiteral("SelectCutMap")
                                                      : QStringLiteral("PartitionCutMap"));
    if (TStateMachine* M = Machine())
        RestartOperation(*M, 420);
}

void TToolWin::SaveSettings(TIniFile& Ini, bool) const {
    // Uses the section "ToolForm" that LoadSettings reads, so the two names have to stay the same.
    WriteFramePlacement(Ini, QStringLiteral("ToolForm"), this, false);
}
