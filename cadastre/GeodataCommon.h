#pragma once
// What the schema-03 and schema-04 geometry models and their tree frames do alike: area units,
// splitting a map region into contours, point captions and attributes, the bulk accuracy
// answer, and the tree's coordinate-system list and node lookup.

#include "ControlException.h"
#include "PageModel.h"
#include "XmlDom.h"

#include "core/SelectionTypes.h"

#include <QList>
#include <QString>
#include <QTreeWidget>
#include <QVector>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class TVxImageList;
class QComboBox;
class QTimer;
class QWidget;

namespace GeoCommon {

// Each Spatial_Element among the children of EntitySpatial, with its place among all of them
// (from 1: the polygon's number in captions and messages) and its units (kept flat while a large
// object is read).
template <class TFn> void ForEachSpatialElement(TXmlNode EntitySpatial, TFn&& Fn) {
    int position = 0;
    for (TXmlNode element : Xml::Children(EntitySpatial)) {
        ++position;
        if (Xml::Name(element) == QLatin1String("Spatial_Element"))
            Fn(position, Xml::UnitsOf(element));
    }
}

// Tells the writer, every so many points, that the points made so far under an element may go
// out, so that a ring of hundreds of thousands of points is never a tree whole.
class TPartWriter {
public:
    explicit TPartWriter(const TSaveContext& Context) : FPartMade(Context.PartMade) {}
    void Made(TXmlNode Element) const {
        if (FPartMade && ++FMade % PointsPerPart == 0)
            FPartMade(Element);
    }
    static constexpr int PointsPerPart = 1024;

private:
    const std::function<void(TXmlNode)>& FPartMade;
    mutable int FMade = 0;
};

inline const QChar NewPointPrefix(0x043D); // Cyrillic "н": a new point

// The current area unit for the captions of one call, restored afterwards.
class TAreaUnitScope {
public:
    explicit TAreaUnitScope(const QString& Unit) : FSaved(std::exchange(SelectionUnits.AreaUnit, Unit)) {}
    ~TAreaUnitScope() { SelectionUnits.AreaUnit = FSaved; }
    TAreaUnitScope(const TAreaUnitScope&) = delete;
    TAreaUnitScope& operator=(const TAreaUnitScope&) = delete;

private:
    QString FSaved;
};

// Square metres per unit of a GIS area unit ("sq m", "hectare", ...); none for an unknown name.
std::optional<double> SquareMetresPerMapUnit(const QString& MapUnit);
// Square metres per unit of an area code of the cadastre ("055", "059", ...); none when unknown.
std::optional<double> SquareMetresPerAreaCode(const QString& Code);
// The factor of AreaUnit for a fill from Objects; raises ETerravox when a region is among them
// and the unit has no known size. None when there is no region and no known size.
std::optional<double> FillAreaFactor(const QVector<TSelectedObject>& Objects, const QString& AreaUnit);

// The points of a ring without its closing vertex.
int DistinctPoints(qsizetype Count);

// A region's rings as contours: each outer ring with its area less the holes, its ring and
// point counts; the holes in ring order with the contour they belong to.
struct TRegionRings {
    struct TOuter {
        int Ring = 0;
        double Area = 0;
        int RingCount = 1;
        int PointCount = 0;
    };
    QVector<TOuter> Outers;
    QVector<std::pair<int, int>> Holes; // ring, index into Outers
};
TRegionRings SplitRegion(const TSelectedObject& Obj);

QString PointCaption(const QString& Name, int RingPointCount);
// A value of a point a document holds that cannot be read (a coordinate absent, empty or no
// number): the message names the point and the field; the reader of the file puts the file's
// name before it.
class EPointValueError : public EConvertError {
public:
    using EConvertError::EConvertError;
};

// A coordinate as the document gives it (Text nullptr when absent), read by DocumentCoordinateRule:
// none when absent, empty or blank, or no finite number.
std::optional<double> PlainCoordinate(const QString* Text);
// Why PlainCoordinate read no value, naming the field and the point's place.
EPointValueError CoordinateRefusal(const QString* Text, const QString& Field, const QString& Where);

// A coordinate attribute of a point that the document must hold; refused with EPointValueError.
// Where words the point's place, only for a refusal: a large plan reads hundreds of thousands.
template <class TWhere> double RequiredCoordinate(const QString* Text, const QString& Field, const TWhere& Where) {
    if (const std::optional<double> v = PlainCoordinate(Text))
        return *v;
    throw CoordinateRefusal(Text, Field, Where());
}

// The accuracy of a point or of a contour's area ("Погрешность"), as the tree's cell and
// "Заполнить погрешность" take it and a document gives it: not negative, 20 digits, 2 of them
// after the separator, kept as its text (a double holds fewer digits).
TValueRule PointAccuracyRule();
// Why PointAccuracyRule refuses Text (its words naming "Погрешность"); empty when it reads.
QString AccuracyRefusal(const QString& Text);

// An accuracy a document gives (Delta_Geopoint, Innccuracy): the text as given when
// PointAccuracyRule reads it, empty when empty or blank (written absent); EPointValueError naming
// Field and the place Where words (asked only for a refusal) otherwise.
template <class TWhere> QString DocumentAccuracy(const QString& Text, const QString& Field, const TWhere& Where) {
    if (Text.trimmed().isEmpty())
        return {};
    if (const QString why = AccuracyRefusal(Text); !why.isEmpty())
        throw EPointValueError(QStringLiteral("%1 (%2): %3").arg(Field, Where(), why));
    return Text;
}

// The refusal of a file whose point value could not be read: "Файл "<file>": <message>"
// followed by Consequence.
EConvertError FileValueError(const QString& FileName, const EPointValueError& Error, const QString& Consequence);

// A point's name is its Point_Pref and its Num_Geopoint joined. How many of its first characters
// are the prefix: Read, the length of the Point_Pref the document gave, while the name is the one
// read (Read < 0: not read); else the "н" of a new point, as the name cell takes it.
int PrefixLengthOf(const QString& Name, int Read);
// The length of the Point_Pref read with a name, kept only while the name stays the one read.
int ReadPrefixLength(const QString& Prefix);
// The length of ReadPrefix, the Point_Pref a point was read with, while its name is the one read
// (Unchanged) or a new name is that prefix followed by a whole number ("н1" read before "5",
// renamed "н16": "н1" and "6"); -1 otherwise, for the default split of PrefixLengthOf.
int KeptPrefixLength(const QString& Name, const QString& ReadPrefix, bool Unchanged);
// The prefix length a point keeps when renamed from OldName to NewName: KeptPrefixLength of the
// first PrefixLength characters of OldName (-1: none was kept, and none is).
int RenamedPrefixLength(const QString& OldName, int PrefixLength, const QString& NewName);
// Point_Pref and Num_Geopoint (the name split at PrefixLength; either absent when empty),
// Geopoint_Zacrep and Delta_Geopoint.
void WritePointAttrs(TXmlNode Ordinate, const QString& Name, int PrefixLength, const QString& Fixing,
                     const QString& Accuracy);

QString BulkAccuracyMessage();
// Geometry written without its coordinate system: the required-field message of "Система координат".
QString CoordSystemRequiredMessage();
// The answer of "Заполнить погрешность" as stored: at most 20 characters and 2 decimals with
// either separator, kept with every digit as the cell keeps it; an empty answer is no value.
// Raises ETerravox with BulkAccuracyMessage.
QString BulkAccuracyValue(const QString& Answer);

// The node of a contour, ring or point by id (nullptr when gone).
template <class TBase, class TContours>
TBase* FindNode(TContours& Contours, int Id) {
    for (auto& c : Contours) {
        if (c.Id == Id)
            return &c;
        for (auto& r : c.Rings) {
            if (r.Id == Id)
                return &r;
            for (auto& p : r.Points)
                if (p.Id == Id)
                    return &p;
        }
    }
    return nullptr;
}

// Every point of the contours.
template <class TContours, class TFn>
void ForEachPoint(TContours& Contours, TFn Fn) {
    for (auto& c : Contours)
        for (auto& r : c.Rings)
            for (auto& p : r.Points)
                Fn(p);
}

// The contours of the regions among Objects, appended to Contours: Prepare gives the object as
// read (its areas in the plan's unit), Contour makes a contour of an outer ring (given the
// object's outer ring count), Ring a ring node (number in its contour, ring count of the
// contour). Holes follow the outer ring of their contour.
template <class TContour, class TPrepare, class TMakeContour, class TMakeRing>
void AddRegionContours(std::vector<TContour>& Contours, const QVector<TSelectedObject>& Objects, TPrepare Prepare,
                       TMakeContour Contour, TMakeRing Ring) {
    for (const TSelectedObject& source : Objects) {
        if (source.Kind != KindRegion)
            continue;
        const TSelectedObject obj = Prepare(source);
        const TRegionRings split = SplitRegion(obj);
        const size_t first = Contours.size();
        for (const TRegionRings::TOuter& o : split.Outers) {
            TContour c = Contour(obj, o, int(split.Outers.size()));
            c.Rings.push_back(Ring(obj, o.Ring, 1, o.RingCount));
            Contours.push_back(std::move(c));
        }
        for (const auto& [ring, outer] : split.Holes) {
            TContour& c = Contours[first + outer];
            c.Rings.push_back(Ring(obj, ring, int(c.Rings.size()) + 1, split.Outers[outer].RingCount));
        }
    }
}

// ---- the tree frames ----

// The coordinate-system list of a frame (ComboBoxCS).
QComboBox* NewCoordSystemCombo(QWidget* Parent);
// The frame's tree (TreeMain) of contours, rings and points with its columns, edited in place;
// the columns 1 to LastRightAligned are aligned right.
QTreeWidget* NewNodeTree(QWidget* Parent, const QStringList& Headers, const QList<int>& Widths,
                         int LastRightAligned);
// The node's id, caption and image (from Icons, the coordinates tree's image list) on its item.
void ShowNodeCaption(QTreeWidgetItem* Item, int Id, const QString& Caption, int ImageIndex,
                     const TVxImageList* Icons = nullptr);

// The point name editor: a label "Точка №" and the edit EditPointName.
QWidget* NewPointNameEditor(QWidget* Parent, int Spacing);
// What an in-place editor holds: a list's item data (ListData) or text, an edit's text, or the
// text of the edit inside a box.
QString EditorValue(QWidget* Editor, bool ListData);
// Commits an edit; a failed check shows its balloon at Tree, the editor closing.
void CommitEdit(QWidget* Tree, const std::function<void()>& Commit);
// Fills Box with Systems and selects Code, added as its own item when the list lacks it.
void ShowCoordSystems(QComboBox* Box, const TClassifierList& Systems, const QString& Code);
// Asks the accuracy for all points; none when cancelled.
std::optional<QString> AskAllPointsAccuracy(QWidget* Parent);
// Calls Update every quarter second while Owner is on screen.
QTimer* StartIdleUpdates(QWidget* Owner, std::function<void()> Update);
// The node shown by an item (0 for none) and the item showing a node.
int NodeIdOf(const QTreeWidgetItem* Item);
QTreeWidgetItem* ItemOf(QTreeWidget* Tree, int NodeId);
bool FullExpandOption();
// Parts skipped as unreadable, in one message.
void ReportLoadProblems(QWidget* Parent, const QStringList& Problems);

// The tree of contours, rings and points shown anew, expanded as the settings ask; Show fills
// one item from its node.
template <class TContours, class TShow>
void ShowNodeTree(QTreeWidget* Tree, const TContours& Contours, TShow Show) {
    Tree->setUpdatesEnabled(false);
    Tree->clear();
    for (const auto& c : Contours) {
        auto* ci = new QTreeWidgetItem(Tree);
        Show(ci, c);
        for (const auto& r : c.Rings) {
            auto* ri = new QTreeWidgetItem(ci);
            Show(ri, r);
            for (const auto& p : r.Points)
                Show(new QTreeWidgetItem(ri), p);
        }
    }
    if (FullExpandOption())
        Tree->expandAll();
    Tree->setUpdatesEnabled(true);
}

} // namespace GeoCommon
