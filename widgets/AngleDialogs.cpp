/*
 * Builds two fixed-size modal-style dialogs by hand-placed coordinates and turns what is typed
 * into them into numbers. A caller loads a point or an angle, shows the dialog and, once it is
 * accepted, takes the results from its public fields. The OK handlers check the input first,
 * report a refusal in a message box and leave the dialog open, so the result fields change only
 * just before acceptance. The line dialog offers one side in either direction: a single distance
 * edit serves both, and the radio buttons decide which angle editor is live and which pair of
 * results is written.
 */
#include "AngleDialogs.h"

#include "AngleEdit.h"
#include "HelpAccess.h"
#include "UiServices.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/ProgramText.h"
#include "core/ValueKinds.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

namespace {
enum class TGlyph { Angle, Distance, ReverseAngle };

// The pictograms beside the rows: a side with its length, or the angle between two rays.
QPixmap Glyph(TGlyph Kind) {
    QPixmap p(32, 32);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0, 0, 128), 2));
    // A length has no apex or arc, so this branch draws its line with two end dots and returns
    // before the ray code below.
    if (Kind == TGlyph::Distance) {
        g.drawLine(4, 24, 28, 8);
        g.setBrush(QColor(200, 0, 0));
        g.drawEllipse(QPointF(4, 24), 3, 3);
        g.drawEllipse(QPointF(28, 8), 3, 3);
        return p;
    }
    // The reverse picture is the mirror image: the apex moves from x = 4 to x = 28 and dir turns
    // both rays to the left, so their ends stay inside the 32-pixel square.
    const QPointF apex = Kind == TGlyph::Angle ? QPointF(4, 28) : QPointF(28, 28);
    const double dir = Kind == TGlyph::Angle ? 1 : -1;
    g.drawLine(apex, apex + QPointF(dir * 26, 0));
    g.drawLine(apex, apex + QPointF(dir * 18, -22));
    g.setPen(QPen(QColor(200, 0, 0), 1.5));
    // drawArc counts sixteenths of a degree counterclockwise from three o'clock. The slanted ray
    // rises 22 over 18, about 51°, so the plain angle sweeps from 0 to 51°; mirrored, that ray
    // lies at 180 - 51 = 129° and the sweep of 51° ends on the left-hand ray at 180°.
    const QRectF arc(apex.x() - 14, apex.y() - 14, 28, 28);
    if (Kind == TGlyph::Angle)
        g.drawArc(arc, 0, 51 * 16);
    else
        g.drawArc(arc, 129 * 16, 51 * 16);
    return p;
}

QLabel* Image(QWidget* Parent, const char* Name, int Left, int Top, TGlyph Kind) {
    auto* l = new QLabel(Parent);
    l->setObjectName(QLatin1String(Name));
    l->setGeometry(Left, Top, 32, 32);
    l->setPixmap(Glyph(Kind));
    return l;
}

void Bevel(QWidget* Parent, int Left, int Top, int Width, int Height) {
    auto* b = new QFrame(Parent);
    b->setObjectName(QStringLiteral("Bevel1"));
    b->setFrameShape(QFrame::Box);
    b->setFrameShadow(QFrame::Sunken);
    b->setGeometry(Left, Top, Width, Height);
}

// The size is taken from the text in the font inherited at this moment, so PrepareDialog has to
// set the dialog's font before a label is made; a font set later would not resize it. An ampersand
// in Text becomes a shortcut only once the caller gives the label a buddy.
QLabel* Label(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top) {
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(QLatin1String(Name));
    l->move(Left, Top);
    l->adjustSize();
    return l;
}

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top, int Width) {
    auto* b = new QPushButton(Text, Parent);
    b->setObjectName(QLatin1String(Name));
    b->setGeometry(Left, Top, Width, 25);
    return b;
}

QLineEdit* Edit(QWidget* Parent, const char* Name, int Left, int Top, int Width) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QLatin1String(Name));
    e->setGeometry(Left, Top, Width, 21);
    return e;
}

TAngleEdit* AngleControl(QWidget* Parent, const char* Name, int Left, int Top) {
    auto* a = new TAngleEdit(Parent);
    a->setObjectName(QLatin1String(Name));
    a->move(Left, Top);
    ApplyAngleEditStyle(a);
    return a;
}

// Has to run first in a constructor, since the child controls inherit the font set here and the
// labels measure themselves by it.
void PrepareDialog(QDialog* Dialog, const char* Name, const QString& Caption, int Width, int Height) {
    Dialog->setObjectName(QLatin1String(Name));
    Dialog->setWindowTitle(Caption);
    Dialog->setFixedSize(Width, Height);
    Dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The layout is measured for an 11-pixel Tahoma; the others are fallbacks of similar width.
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans Narrow"),
                   QStringLiteral("DejaVu Sans Condensed")});
    // A size in pixels does not follow the application's point size, which keeps the texts in step
    // with the fixed coordinates.
    f.setPixelSize(11);
    Dialog->setFont(f);
}

// Called from a button's slot, where an exception must not escape into Qt's event loop; a failure
// to open the help therefore ends in a message box and the dialog goes on.
void ShowHelp(QWidget* Parent) {
    try {
        ShowHelpKeyword(StartupText::HelpFile, AngleDialogText::HelpKeyword);
    } catch (const ETerravox& E) {
        UiServices().MessageBox(Parent, E.Message(), StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
    }
}

void ShowInputError(QWidget* Parent, const ETerravox& E) {
    UiServices().MessageBox(Parent, E.Message(), StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
}
} // namespace

TAAngleDialog::TAAngleDialog(QWidget* Parent) : QDialog(Parent) {
    PrepareDialog(this, "AAngleDialog", AngleDialogText::AngleCaption, 225, 95);
    Bevel(this, 8, 8, 212, 49);
    Image(this, "Image1", 16, 16, TGlyph::Angle);
    Label1 = Label(this, "Label1", QStringLiteral("&Угол: "), 56, 24);
    OKBtn = Button(this, "OKBtn", QStringLiteral("OK"), 8, 64, 65);
    CancelBtn = Button(this, "CancelBtn", QStringLiteral("Отмена"), 81, 64, 65);
    HelpBtn = Button(this, "HelpBtn", QStringLiteral("&Помощь"), 154, 64, 65);
    AngleEdit = AngleControl(this, "AngleEdit", 88, 19);
    // The shortcut of the label leads to the edit that suits the angle format in force when the
    // dialog is built; the choice is not repeated later.
    Label1->setBuddy(AngleEdit->AngleMethod() == TAngleMethod::amDegrees ? AngleEdit->EditDecimal()
                                                                         : AngleEdit->EditDegrees());
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    CancelBtn->setAutoDefault(false);
    HelpBtn->setAutoDefault(false);
    setTabOrder(OKBtn, CancelBtn);
    setTabOrder(CancelBtn, HelpBtn);
    setTabOrder(HelpBtn, AngleEdit->EditDegrees());
    connect(OKBtn, &QPushButton::clicked, this, &TAAngleDialog::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { ShowHelp(this); });
}

void TAAngleDialog::LoadPoint(const TMyPoint& Point) {
    LoadAngle(Point.MeasAngle);
}

// AngleValue takes the loaded value at once, so after a cancel it still holds what was loaded, not
// what was typed.
void TAAngleDialog::LoadAngle(double Value) {
    AngleValue = Value;
    AngleEdit->SetAngle(Value);
}

void TAAngleDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    AngleEdit->SetFocus();
}

void TAAngleDialog::OKBtnClick() {
    // An emptied angle (or coordinate in degrees) is no 0°.
    if (AngleEdit->Blank()) {
        AngleEdit->SetFocus();
        ShowInputError(this, ETerravox(AngleEditText::BadAngle));
        return;
    }
    // Angle() may throw on text it can't read; the assignment is then skipped, AngleValue keeps
    // its former value and the dialog stays open.
    try {
        AngleValue = AngleEdit->Angle();
    } catch (const ETerravox& E) {
        ShowInputError(this, E);
        return;
    }
    accept();
}

TD_AAngleDialog::TD_AAngleDialog(QWidget* Parent) : QDialog(Parent) {
    PrepareDialog(this, "D_AAngleDialog", AngleDialogText::LineCaption, 297, 201);
    // A starting rule from the field table, in force until the caller replaces it with that of its
    // own column.
    PointNameRule = LineDialogFields().Field(QStringLiteral("EditNum1")).Rule;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    Bevel(this, 8, 8, 283, 153);
    Label(this, "Label8", QStringLiteral("Начальная точка:"), 16, 24);
    EditNum1 = Edit(this, "EditNum1", 119, 21, 33);
    Label(this, "Label9", QStringLiteral("Конечная точка:"), 159, 24);
    EditNum2 = Edit(this, "EditNum2", 248, 21, 33);
    QLabel* label5 = Label(this, "Label5", QStringLiteral("&Расстояние:"), 53, 57);
    Distance = Edit(this, "Distance", 159, 53, 122);
    label5->setBuddy(Distance);
    RadioButton1 = new QRadioButton(QStringLiteral("Угол:"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setGeometry(51, 90, 105, 17);
    RadioButton1->setChecked(true);
    AngleEdit = AngleControl(this, "AngleEdit", 159, 86);
    RadioButton2 = new QRadioButton(QStringLiteral("Обратный угол:"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton2->setGeometry(51, 124, 105, 17);
    AngleEdit2 = AngleControl(this, "AngleEdit2", 159, 119);
    Image(this, "Image2", 16, 48, TGlyph::Distance);
    Image(this, "Image1", 16, 82, TGlyph::Angle);
    Image(this, "Image3", 16, 116, TGlyph::ReverseAngle);
    OKBtn = Button(this, "OKBtn", QStringLiteral("OK"), 56, 169, 75);
    CancelBtn = Button(this, "CancelBtn", QStringLiteral("Отмена"), 136, 169, 75);
    HelpBtn = Button(this, "HelpBtn", QStringLiteral("&Помощь"), 216, 169, 75);
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    CancelBtn->setAutoDefault(false);
    HelpBtn->setAutoDefault(false);

    // Each call places one control after another, so the pairs must be linked from first to last;
    // the two angle editors are appended behind the help button.
    QWidget* order[] = {EditNum1, EditNum2, Distance, RadioButton1, RadioButton2, OKBtn, CancelBtn, HelpBtn};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    setTabOrder(HelpBtn, AngleEdit);
    setTabOrder(AngleEdit, AngleEdit2);

    connect(RadioButton1, &QRadioButton::clicked, this, &TD_AAngleDialog::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TD_AAngleDialog::RadioButton1Click);
    connect(OKBtn, &QPushButton::clicked, this, &TD_AAngleDialog::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { ShowHelp(this); });
    // setChecked above emits no clicked signal, so the enabled state of the two angle editors has
    // to be set by hand once.
    RadioButton1Click();
}

// Fills the controls only: the four result fields stay as they were until OK succeeds, and the
// radio choice is kept.
void TD_AAngleDialog::LoadPoint(const TMyPoint& Point) {
    LinePoint = Point;
    EditNum1->setText(Point.Num);
    // The caller passes a node with a next node; anything else shows an empty end point.
    const TMyPoint* next = nullptr;
    if (Point.ObjectIndex >= 0 && Point.ObjectIndex < SelectedObjects.size()) {
        const TSelectedObject& obj = SelectedObjects[Point.ObjectIndex];
        if (Point.RingIndex >= 0 && Point.RingIndex < obj.Rings.size()) {
            const TMyPoints& ring = obj.Rings[Point.RingIndex];
            // The last point of a ring has no successor here: in a ring of 5 points index 3 finds
            // point 4, while index 4 fails the test 5 < 5, leaving the end name empty and the
            // reverse angle 0.
            if (Point.PointIndex >= 0 && Point.PointIndex + 1 < ring.size())
                next = &ring[Point.PointIndex + 1];
        }
    }
    EditNum2->setText(next ? next->Num : QString());
    // Length and forward angle come from the start point itself, the reverse angle from the next
    // point's PrevAngle, as that is the same side seen from its other end.
    Distance->setText(FormatLength(Point.NextDist));
    AngleEdit->SetAngle(Point.NextAngle);
    AngleEdit2->SetAngle(next ? next->PrevAngle : 0);
    RadioButton1Click();
}

// Serves both radio buttons. They share a parent and so exclude each other, which leaves exactly
// one angle editor enabled.
void TD_AAngleDialog::RadioButton1Click() {
    AngleEdit->SetEnabled(RadioButton1->isChecked());
    AngleEdit2->SetEnabled(RadioButton2->isChecked());
}

void TD_AAngleDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A caller may have disabled the first name; the focus is then left where Qt puts it.
    if (EditNum1->isEnabled())
        EditNum1->setFocus();
}

// The keys equal the object names of the edits, and the OK handler looks its fields up by
// objectName(), so a control and its entry must be renamed together. The table is built on the
// first call and shared afterwards. The angles are absent because their editors read themselves.
const TFieldTable& LineDialogFields() {
    // An emptied distance is no side of length 0: it would put the node on its neighbour. The
    // names are as wide as the column the program's node-point table makes, in its code page;
    // the window reads them against the table's own column where one is connected. An empty or
    // blank name is none: the GIS refuses it, after the node had moved.
    static const TFieldTable Table{
        QStringLiteral("D_AAngleDialog"),
        {TFieldDecl{QStringLiteral("EditNum1"), QStringLiteral("TMyPoint.Num"), QStringLiteral("Начальная точка:"),
                    TextSpec(255), {}},
         TFieldDecl{QStringLiteral("EditNum2"), QStringLiteral("TMyPoint.Num"), QStringLiteral("Конечная точка:"),
                    TextSpec(255), {}},
         TFieldDecl{QStringLiteral("Distance"), QStringLiteral("LineDistance"), QStringLiteral("Расстояние:"),
                    DistanceSpec(), {}}}};
    return Table;
}

QString ReadPointName(const TFieldDecl& Field, const TValueRule& Rule, const QString& Text) {
    // Works on a copy, as the declaration belongs to the shared table. EmptyIsNone is cleared
    // after the rule is assigned, or the assignment would overwrite it.
    TFieldDecl f = Field;
    f.Rule = Rule;
    f.Rule.EmptyIsNone = false;
    return ReadField(f, Text).toString();
}

// Checks run in the order distance, chosen angle, names, and the first refusal ends the handler
// with the dialog still open. The angle editor of the other direction is not looked at.
void TD_AAngleDialog::OKBtnClick() {
    const bool forward = RadioButton1->isChecked();
    double distance = 0;
    try {
        // The reader's own message is replaced by the dialog's fixed text about a wrong distance.
        distance = ReadNumberField(LineDialogFields().Field(Distance->objectName()), Distance->text());
    } catch (const ETerravox&) {
        Distance->setFocus();
        ShowInputError(this, ETerravox(AngleDialogText::BadDistance));
        return;
    }
    TAngleEdit* chosen = forward ? AngleEdit : AngleEdit2;
    if (chosen->Blank()) {
        chosen->SetFocus();
        ShowInputError(this, ETerravox(AngleEditText::BadAngle));
        return;
    }
    for (QLineEdit* name : {EditNum1, EditNum2}) {
        try {
            // Only the check matters here: the value read is dropped and the names stay in the
            // edits for the caller to fetch.
            ReadPointName(LineDialogFields().Field(name->objectName()), PointNameRule, name->text());
        } catch (const ETerravox& E) {
            name->setFocus();
            ShowInputError(this, E);
            return;
        }
    }
    try {
        // The angle is read before either assignment, so a throw leaves the old pair whole. With
        // the forward button checked, a distance of 12.5 and an angle of 90 go to LineDistance and
        // LineAngle, while ReverseDistance and ReverseAngle keep their former values.
        const double angle = chosen->Angle();
        // Both fields of the chosen side are written together, or neither.
        (forward ? LineDistance : ReverseDistance) = distance;
        (forward ? LineAngle : ReverseAngle) = angle;
    } catch (const ETerravox& E) {
        ShowInputError(this, E);
        return;
    }
    accept();
}
