/*
 * Holds the rules and widgets that geodata editing shares: area units, region rings, point names,
 * accuracies, coordinates and the node tree. A region's rings are sorted into outer contours and
 * holes, and a point's name is handled as one text plus a prefix length, cut in two only when it
 * is written to XML. Typed values go through the same value rules as the cells, and a refusal
 * comes back as a message or an exception for the caller to show. Tree items carry their node id
 * in column 0, which ShowNodeCaption writes and NodeIdOf and ItemOf read.
 */
#include "GeodataCommon.h"

#include "PageModel.h"
#include "PlanValues.h"

#include "widgets/ImageList.h"

#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHash>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace GeoCommon {

namespace {

// Answers the 1-based number of the ring that holds this one, 0 for an outer ring. A list shorter
// than the rings makes the rest count as outer.
int OwnerOf(const TSelectedObject& Obj, int Ring) {
    return Ring < Obj.InPolygon.size() ? Obj.InPolygon[Ring] : 0;
}

// A ring with no measure counts as 0, so as a hole it takes nothing from its contour's area.
double RingMeasure(const TSelectedObject& Obj, int Ring) {
    return Ring < Obj.PAreaOrLength.size() ? Obj.PAreaOrLength[Ring] : 0;
}

} // namespace

// Multiply an area by the factor to get square metres: 3 hectare gives 3 * 1e4 = 30000. Blanks
// around the name are dropped but case matters, and an unknown name gives nullopt rather than a
// guess of 1.
std::optional<double> SquareMetresPerMapUnit(const QString& MapUnit) {
    static const QHash<QString, double> sizes = {
        {QStringLiteral("sq mm"), 1e-6},
        {QStringLiteral("sq cm"), 1e-4},
        {QStringLiteral("sq m"), 1.0},
        {QStringLiteral("sq km"), 1e6},
        {QStringLiteral("hectare"), 1e4},
        {QStringLiteral("acre"), 4046.8564224},
        {QStringLiteral("sq ft"), 0.09290304},
        {QStringLiteral("sq in"), 0.00064516},
        {QStringLiteral("sq yd"), 0.83612736},
        {QStringLiteral("sq mi"), 2589988.110336},
        {QStringLiteral("sq survey ft"), (1200.0 / 3937.0) * (1200.0 / 3937.0)},
        {QStringLiteral("sq ch"), 404.68564224},
        {QStringLiteral("sq rd"), 25.29285264},
        {QStringLiteral("perch"), 25.29285264},
        {QStringLiteral("rood"), 1011.7141056},
        {QStringLiteral("sq li"), 0.040468564224},
    };
    const auto it = sizes.constFind(MapUnit.trimmed());
    if (it == sizes.constEnd())
        return std::nullopt;
    return *it;
}

// Codes are compared as text, so leading zeros count: "055" gives 1.0 while "55" gives nullopt.
std::optional<double> SquareMetresPerAreaCode(const QString& Code) {
    static const QHash<QString, double> sizes = {
        {QStringLiteral("050"), 1e-6}, {QStringLiteral("051"), 1e-4}, {QStringLiteral("053"), 1e-2},
        {QStringLiteral("055"), 1.0},  {QStringLiteral("058"), 1e3},  {QStringLiteral("059"), 1e4},
        {QStringLiteral("061"), 1e6},  {QStringLiteral("109"), 1e2},
    };
    const auto it = sizes.constFind(Code.trimmed());
    if (it == sizes.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<double> FillAreaFactor(const QVector<TSelectedObject>& Objects, const QString& AreaUnit) {
    const bool anyRegion = std::any_of(Objects.begin(), Objects.end(),
                                       [](const TSelectedObject& O) { return O.Kind == KindRegion; });
    const std::optional<double> factor = SquareMetresPerMapUnit(AreaUnit);
    // Only regions have an area to convert. Without one an unknown unit is no error, and the
    // caller gets nullopt back.
    if (anyRegion && !factor)
        throw ETerravox(QStringLiteral("Единица площади Карты \"%1\" не известна: площади контуров нельзя "
                                       "записать в квадратных метрах. Выберите другую единицу площади.")
                            .arg(AreaUnit));
    return factor;
}

// A ring repeats its first point at the end, so 5 stored points are 4 distinct ones. An empty ring
// gives 0, not -1.
int DistinctPoints(qsizetype Count) {
    return std::max(0, int(Count) - 1);
}

// Sorts the rings into outer contours, each with its net area, and holes that point to their
// contour. With owners 0, 1, 0, areas 100, 20, 50 and 5 stored points each, Outers gets ring 0
// (area 80, 8 points) and ring 2 (area 50, 4 points), and Holes gets ring 1 with index 0.
TRegionRings SplitRegion(const TSelectedObject& Obj) {
    TRegionRings out;
    const int ringCount = int(Obj.Rings.size());
    QHash<int, int> outerOfRing; // outer ring (1-based) -> index into Outers
    for (int k = 0; k < ringCount; ++k) {
        if (OwnerOf(Obj, k) != 0)
            continue;
        TRegionRings::TOuter o;
        o.Ring = k;
        o.Area = RingMeasure(Obj, k);
        o.PointCount = DistinctPoints(Obj.Rings[k].size());
        for (int h = 0; h < ringCount; ++h)
            if (OwnerOf(Obj, h) == k + 1) {
                o.Area -= RingMeasure(Obj, h);
                ++o.RingCount;
                o.PointCount += DistinctPoints(Obj.Rings[h].size());
            }
        outerOfRing.insert(k + 1, int(out.Outers.size()));
        out.Outers.push_back(o);
    }
    // A second pass, because a hole may come before its outer ring in the list. A ring whose owner
    // is not itself an outer ring gets no entry in Holes.
    for (int k = 0; k < ringCount; ++k) {
        const int owner = OwnerOf(Obj, k);
        const auto it = outerOfRing.constFind(owner);
        if (owner == 0 || it == outerOfRing.constEnd())
            continue;
        out.Holes.push_back({k, *it});
    }
    return out;
}

QString PointCaption(const QString& Name, int RingPointCount) {
    return QStringLiteral("Точка №") + Name + PointCaptionSuffix(RingPointCount);
}

// A length read earlier wins, 0 included, as long as it fits the name. Otherwise, as with the -1
// of KeptPrefixLength, the name itself decides: 1 when it starts with NewPointPrefix, else 0.
int PrefixLengthOf(const QString& Name, int Read) {
    if (Read >= 0 && Read <= Name.size())
        return Read;
    return Name.startsWith(NewPointPrefix) ? 1 : 0;
}

int ReadPrefixLength(const QString& Prefix) {
    return int(std::min<qsizetype>(Prefix.size(), std::numeric_limits<int>::max()));
}

// Tells whether a name still splits after the prefix it was read with; -1 means it does not. With
// prefix "T", "T12" gives 1, while "T0", "T1a" and "12" give -1. An unchanged name keeps its split
// unchecked, so a value read from a file stays as it was.
int KeptPrefixLength(const QString& Name, const QString& ReadPrefix, bool Unchanged) {
    if (Unchanged)
        return ReadPrefixLength(ReadPrefix);
    if (!Name.startsWith(ReadPrefix))
        return -1;
    // A whole number above 0 of at most 22 digits, as Num_Geopoint holds one.
    const QStringView number = QStringView(Name).mid(ReadPrefix.size());
    if (number.isEmpty() || number.size() > 22)
        return -1;
    bool above = false;
    for (const QChar c : number) {
        // Compared with the plain digits, as QChar::isDigit would also take digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // Leading zeros pass, so "007" is a number, but "000" is not above 0.
        above = above || c != QLatin1Char('0');
    }
    return above ? ReadPrefixLength(ReadPrefix) : -1;
}

// Carries the split over a rename: "T5" with length 1 renamed to "T7" keeps 1, renamed to "7"
// gives -1. A stored length that does not fit the old name gives -1 as well.
int RenamedPrefixLength(const QString& OldName, int PrefixLength, const QString& NewName) {
    if (PrefixLength < 0 || PrefixLength > OldName.size())
        return -1;
    return KeptPrefixLength(NewName, OldName.left(PrefixLength), NewName == OldName);
}

// "T12" with length 1 is written as number "12" and prefix "T". PrefixLength must lie within the
// name, as PrefixLengthOf ensures: given a negative length, mid and left would each return the
// whole name.
void WritePointAttrs(TXmlNode Ordinate, const QString& Name, int PrefixLength, const QString& Fixing,
                     const QString& Accuracy) {
    Xml::SetOptionalAttr(Ordinate, QStringLiteral("Num_Geopoint"), Name.mid(PrefixLength));
    Xml::SetOptionalAttr(Ordinate, QStringLiteral("Point_Pref"), Name.left(PrefixLength));
    Xml::SetOptionalAttr(Ordinate, QStringLiteral("Geopoint_Zacrep"), Fixing);
    Xml::SetOptionalAttr(Ordinate, QStringLiteral("Delta_Geopoint"), Accuracy);
}

QString BulkAccuracyMessage() {
    return QStringLiteral("Неверный формат числа. Требуется вещественное число [20,2]");
}

QString CoordSystemRequiredMessage() {
    return RequiredFieldMessage(QStringLiteral("Система координат"));
}

QString BulkAccuracyValue(const QString& Answer) {
    // 20 digits, a separator and blanks around them: the reader below counts the digits.
    if (Answer.size() > 40)
        throw ETerravox(BulkAccuracyMessage());
    // The cell's own reader: every digit typed stays, and nothing typed is no value.
    if (Answer.trimmed().isEmpty())
        throw ETerravox(BulkAccuracyMessage());
    // Read as text, as the cells are: 20 digits are more than a double holds.
    try {
        // The value goes back as text, so it never passes through a double.
        return ReadValue(PointAccuracyRule(), Answer, QStringLiteral("Погрешность")).toString();
    } catch (const ETerravox&) {
        // The reader's own wording is replaced, so every refusal here reads the same.
        throw ETerravox(BulkAccuracyMessage());
    }
}

// Missing, blank and refused text all give nullopt; CoordinateRefusal words the reason afterwards.
std::optional<double> PlainCoordinate(const QString* Text) {
    if (!Text || Text->trimmed().isEmpty())
        return std::nullopt;
    try {
        return ReadNumberValue(DocumentCoordinateRule(), *Text, QString());
    } catch (const EValueRefused&) {
    }
    return std::nullopt;
}

TValueRule PointAccuracyRule() {
    return DecimalTextSpec(20, 2);
}

// Answers an empty text when the accuracy is accepted, so a caller can test a cell without
// catching anything.
QString AccuracyRefusal(const QString& Text) {
    try {
        ReadValue(PointAccuracyRule(), Text, QStringLiteral("Погрешность"));
    } catch (const EValueRefused& e) {
        return e.Message();
    }
    return {};
}

// Builds the error without throwing it and does not check the number again: any text that is not
// blank is reported as wrong. Call it only once PlainCoordinate has answered nullopt.
EPointValueError CoordinateRefusal(const QString* Text, const QString& Field, const QString& Where) {
    if (!Text || Text->trimmed().isEmpty())
        return EPointValueError(QStringLiteral("не указана координата %1 (%2).").arg(Field, Where));
    // The texts go in by one arg call, so a "%1" inside the user's text is not taken for a
    // placeholder.
    return EPointValueError(QStringLiteral("неверное значение координаты %1 (%2): \"%3\".").arg(Field, Where, *Text));
}

EConvertError FileValueError(const QString& FileName, const EPointValueError& Error, const QString& Consequence) {
    return EConvertError(QStringLiteral("Файл \"%1\": %2 %3")
                             .arg(QDir::toNativeSeparators(FileName), Error.Message(), Consequence));
}

QWidget* NewPointNameEditor(QWidget* Parent, int Spacing) {
    auto* box = new QWidget(Parent);
    // Painted over, so the cell's own text does not show through the editor.
    box->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(Spacing);
    auto* label = new QLabel(QStringLiteral("Точка №"), box);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QStringLiteral("EditPointName"));
    edit->setToolTip(QStringLiteral("Номер точки"));
    edit->setFrame(false);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    // Focus given to the box goes to the line edit, so typing works at once.
    box->setFocusProxy(edit);
    return box;
}

// Reads an in-cell editor of any kind used here: a list, a line edit, or a box around one such as
// NewPointNameEditor makes. ListData picks a list entry's stored code over its caption. Editor
// must not be null.
QString EditorValue(QWidget* Editor, bool ListData) {
    if (auto* list = qobject_cast<QComboBox*>(Editor))
        return ListData ? list->currentData().toString() : list->currentText();
    if (auto* e = qobject_cast<QLineEdit*>(Editor))
        return e->text();
    if (auto* inner = Editor->findChild<QLineEdit*>())
        return inner->text();
    return {};
}

// Only a failure tied to a control is shown here, moved to Tree because the cell editor may be
// gone by then; other exceptions go on to the caller.
void CommitEdit(QWidget* Tree, const std::function<void()>& Commit) {
    try {
        Commit();
    } catch (const EControlException& e) {
        EControlException::ShowAtControl(e.At(Tree), true);
    }
}

void ShowCoordSystems(QComboBox* Box, const TClassifierList& Systems, const QString& Code) {
    // Refilling must not look like a choice by the user, so the box sends no signals until the
    // end.
    const QSignalBlocker block(Box);
    Box->clear();
    for (const TClassifierInfo& i : Systems)
        Box->addItem(i.FName.isEmpty() ? QStringLiteral("<%1>").arg(i.FCode) : i.FName, i.FCode);
    int index = Code.isEmpty() ? -1 : Box->findData(Code);
    // A code the list does not know is added as its own entry, so the document's value stays
    // visible and selected. An empty code selects nothing.
    if (index < 0 && !Code.isEmpty()) {
        Box->addItem(Code, Code);
        index = Box->count() - 1;
    }
    Box->setCurrentIndex(index);
}

QComboBox* NewCoordSystemCombo(QWidget* Parent) {
    auto* box = new QComboBox(Parent);
    box->setObjectName(QStringLiteral("ComboBoxCS"));
    box->setToolTip(QStringLiteral("Система координат (вводятся на странице Электронный документ)"));
    box->setMinimumContentsLength(12);
    return box;
}

QTreeWidget* NewNodeTree(QWidget* Parent, const QStringList& Headers, const QList<int>& Widths,
                         int LastRightAligned) {
    auto* tree = new QTreeWidget(Parent);
    tree->setObjectName(QStringLiteral("TreeMain"));
    tree->setColumnCount(int(Headers.size()));
    tree->setHeaderLabels(Headers);
    // Column 0 holds the captions and keeps its alignment; 0 for LastRightAligned leaves every
    // header as it is.
    for (int c = 1; c <= LastRightAligned; ++c)
        tree->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    for (int c = 0; c < Widths.size(); ++c)
        tree->setColumnWidth(c, Widths[c]);
    tree->setSelectionBehavior(QAbstractItemView::SelectItems);
    tree->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    return tree;
}

void ShowNodeCaption(QTreeWidgetItem* Item, int Id, const QString& Caption, int ImageIndex,
                     const TVxImageList* Icons) {
    Item->setData(0, Qt::UserRole, Id);
    Item->setText(0, Caption);
    if (Icons)
        Item->setIcon(0, Icons->Icon(ImageIndex));
}

// Cancel gives nullopt, while OK on an empty field gives an empty text, which BulkAccuracyValue
// then refuses.
std::optional<QString> AskAllPointsAccuracy(QWidget* Parent) {
    bool ok = false;
    const QString answer = QInputDialog::getText(Parent, QStringLiteral("Заполнить погрешность"),
                                                 QStringLiteral("Введите значение погрешности для всех точек"),
                                                 QLineEdit::Normal, QString(), &ok);
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

// Calls Update about four times a second, first after 250 ms. While Owner is hidden the timer runs
// on but Update is skipped. Owner is both parent and context, so its destruction ends the calls.
QTimer* StartIdleUpdates(QWidget* Owner, std::function<void()> Update) {
    auto* timer = new QTimer(Owner);
    timer->setInterval(250);
    QObject::connect(timer, &QTimer::timeout, Owner, [Owner, Update = std::move(Update)] {
        if (Owner->isVisible())
            Update();
    });
    timer->start();
    return timer;
}

int NodeIdOf(const QTreeWidgetItem* Item) {
    return Item ? Item->data(0, Qt::UserRole).toInt() : 0;
}

// Walks the whole tree and answers the first match. NodeId should not be 0, since an item without
// an id reads as 0 too.
QTreeWidgetItem* ItemOf(QTreeWidget* Tree, int NodeId) {
    for (QTreeWidgetItemIterator it(Tree); *it; ++it)
        if (NodeIdOf(*it) == NodeId)
            return *it;
    return nullptr;
}

bool FullExpandOption() {
    return Options().FFullExpand;
}

// All problems go into one box, one per line, and an empty list shows nothing.
void ReportLoadProblems(QWidget* Parent, const QStringList& Problems) {
    if (!Problems.isEmpty())
        UiServices().MessageBox(Parent, Problems.join(QLatin1Char('\n')), MessageBoxTitle(), TMsgIcon::Warning,
                                TMsgButtons::Ok);
}

} // namespace GeoCommon
