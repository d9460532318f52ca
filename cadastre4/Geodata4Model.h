#pragma once
// The geometry of one parcel, part or adjacent parcel of a schema-04 plan without widgets:
// contours of three kinds, their rings (outer boundary first, then the holes) and the boundary
// points, each with an optional new and an optional old ordinate; filled from the map
// selection, read from and written to the plan's Contours / Entity_Spatial elements.

#include "cadastre/GeodataCommon.h"
#include "cadastre/PageModel.h"

#include "core/SelectionTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// The schema-03 geometry has classes of the same names: this set lives in its own namespace.
namespace Geo04 {

enum TContourKind : uint8_t { ckNew = 0, ckExisting = 1, ckContour = 2 };

// Images of the coordinates tree image list.
inline constexpr int ImageNewContour = 11;
inline constexpr int ImageExistingContour = 12;
inline constexpr int ImageContour = 8;
inline constexpr int ImageRing = 0;
inline constexpr int ImagePoint = 10;
inline constexpr int ImageTablePoint = 1;

// Which ordinates a fill makes.
enum TFillOrdinates { foNew = 0, foOld = 1, foBoth = 2 };

// A large plan holds hundreds of thousands of points: a point keeps only what it shows and writes
// (no caption of its own, two coordinates per ordinate), and the texts points repeat are shared.
class TBasicNodeData {
public:
    virtual ~TBasicNodeData() = default;
    int Id = 0; // stable while the node lives
    int FImageIndex = 0;
    QString FAccuracy; // point: Delta_Geopoint; contour: Innccuracy of its area
    virtual QString NodeCaption() const { return {}; }
    virtual int NodeImageIndex() const { return FImageIndex; }
};

// A position on the map: X the easting (the plan's Y), Y the northing (the plan's X).
struct TMapXY {
    double X = 0;
    double Y = 0;
};

// One ordinate of a point; the point's name is its own (FName). A coordinate the user has not
// typed yet is missing, never 0.
struct TOrdinate {
    TMapXY Point;
    bool HasPlanX = true;
    bool HasPlanY = true;
    bool Complete() const { return HasPlanX && HasPlanY; }
};

class TPoint : public TBasicNodeData {
public:
    QString FName;   // both ordinates carry it
    QString FFixing; // Geopoint_Zacrep: the fixing method's name as chosen or read
    std::optional<TOrdinate> FNewPoint, FOldPoint;
    int FRingPointCount = 0;
    int FPrefixLength = -1; // of the Point_Pref read with the name (GeoCommon::PrefixLengthOf)
    QString NodeCaption() const override;
    // Columns 1..4 ("X нов.", "Y нов.", "X стар.", "Y стар."): two decimals, empty when missing.
    QString CoordinateText(int Column) const;
};

class TPolygon : public TBasicNodeData {
public:
    QString FCaption;
    std::vector<TPoint> Points; // closing vertex included
    QString NodeCaption() const override { return FCaption; }
};

class TContour : public TBasicNodeData {
public:
    double FArea = -1; // square metres; -1: none
    // An area read with a unit code the editor does not know: written back as read.
    QString FKeptAreaText, FKeptAreaUnit;
    TContourKind FKind = ckNew;
    QString FName;
    QString FProvidingPass; // comma list of cadastral numbers and designations
    int FRingCount = 0, FPointCount = 0, FObjectContourCount = 0;
    TSelectedObject FSelectedObject;
    QString FAreaUnit; // unit of FArea for the caption ("sq m")
    std::vector<TPolygon> Rings;

    bool HasArea() const { return FArea != -1 || !FKeptAreaUnit.isEmpty(); }
    QString NodeCaption() const override;
    int NodeImageIndex() const override;
    static TContourKind KindOfElementName(const QString& Name);
};

// A contour area's Innccuracy (xs:positiveInteger, 20 digits as its edit takes them): read as its
// text by the contour dialog and by the plan's loader.
TValueRule ContourAccuracyRule();

QString KindCaption(TContourKind Kind);
QString ElementNameOfKind(TContourKind Kind);

// The horizontal distance between two map positions.
double EdgeLength(const TMyPoint& A, const TMyPoint& B);
double EdgeLength(const TMapXY& A, const TMapXY& B);

using GeoCommon::BulkAccuracyMessage;

// A part's or a contour's Number_Record: xs:positiveInteger of 10 digits, read as its text.
TValueRule RecordNumberRule();
// A contour's name by its kind, as the schema types it: the Definition of a new contour (50
// characters), the Number_Record of an existing one, the Number of a contour of a part (100).
TValueRule ContourNameRule(TContourKind Kind);
// A point's name as typed or read: empty (no number), the prefix "н" alone (asked for at the
// save), or an optional "н" and Num_Geopoint, a whole number above zero of the schema's 22
// digits. Raises EValueRefused in the words of the name cell's field otherwise.
void CheckPointName(const QString& Name);
QString ColumnCaption(int Column);

// A check that failed: the node to select and the message.
struct TNodeFault {
    int NodeId = 0;
    QString Message;
};

class TGeodataModel {
public:
    // The controls a failed check points at.
    static inline const QString TreeName = QStringLiteral("TreeMain");
    // The typed cells of the tree, as the frame declares them ("EditPointName", "EditCoordinate1"..
    // "EditCoordinate4", "EditAccuracy").
    static const TFieldTable& Fields();
    static inline const QString CoordSystemName = QStringLiteral("ComboBoxCS");

    // 0: new parcels and adjacent parcels; 1: existing parcels; 2: parts; 3: parts of an
    // adjacent parcel's refinement.
    void SetContourMode(int Mode) { FContourMode = Mode; }
    int ContourMode() const { return FContourMode; }
    // The kind the mode gives contours made from the map or read from a bare Entity_Spatial.
    TContourKind ModeKind() const;

    const std::vector<TContour>& Contours() const { return FContours; }
    int FContourCount() const { return int(FContours.size()); }
    bool HasGeometry() const { return !FContours.empty(); }
    bool IsMultiContour() const { return FContours.size() > 1; }

    // Ent_Sys of every contour; kept as read even when the host's list lacks it.
    const QString& CsId() const { return FCsId; }
    void SelectCoordSystem(const QString& CsId) { FCsId = CsId; }
    // After a fill from the map: a system still listed stays; else the only one listed is taken.
    void ChooseCoordSystem(const TClassifierList& Systems);

    void Clear();
    // Rebuilds the contours from the region objects of Objects. Areas measured in AreaUnit (a
    // GIS unit name) are kept in square metres; a unit without a known size raises ETerravox
    // and leaves the model as it was.
    void FillFromSelection(const QVector<TSelectedObject>& Objects, const QString& AreaUnit,
                           TFillOrdinates Ordinates);
    void FillFromSelection(TFillOrdinates Ordinates) {
        FillFromSelection(SelectedObjects, SelectionUnits.AreaUnit, Ordinates);
    }

    // Builds the contours from Element's Contours or Entity_Spatial (the model is emptied first).
    // A contour without Entity_Spatial and a unit without ordinates are skipped and listed in
    // LoadProblems(). A number that is no number raises EConvertError, leaving the model as it was.
    void LoadFromXml(TXmlNode Element);
    const QStringList& LoadProblems() const { return FLoadProblems; }

    // The first fault that stops a save: a point without ordinates, a missing coordinate or
    // point number, a missing area of one of several contours (not in template mode).
    std::optional<TNodeFault> Check(const TSaveContext& Context = {}) const;
    // Appends the geometry under Element: one contour as Entity_Spatial, several as Contours.
    // Raises EControlException at TreeMain with Check's message, and, outside a template, at
    // ComboBoxCS when no coordinate system is chosen; nothing is written then.
    // CountedOnly: the border lengths are not written, but counted against the object's limit as
    // if they were made and taken out again.
    enum class TBorders { Written, CountedOnly };
    void SaveToXml(TXmlNode Element, const TSaveContext& Context = {}, TBorders Borders = TBorders::Written) const;

    TBasicNodeData* Node(int Id) { return GeoCommon::FindNode<TBasicNodeData>(FContours, Id); }
    TPoint* PointNode(int Id) { return dynamic_cast<TPoint*>(Node(Id)); }
    TContour* ContourNode(int Id) { return dynamic_cast<TContour*>(Node(Id)); }
    // Captions of where a node lies, for messages: "контур №1, полигон №2".
    QString PlaceOf(int Id) const;

    // In-place edits; a wrong value raises EControlException at EditorName and changes nothing.
    void SetPointName(int Id, const QString& Name, const QString& EditorName = QStringLiteral("EditPointName"));
    // Column 1..4. Empty removes that whole ordinate; a value on an absent ordinate creates it
    // holding only that coordinate (the other stays missing until typed).
    void SetCoordinate(int Id, int Column, const QString& Text, const QString& EditorName);
    void SetAccuracy(int Id, const QString& Text, const QString& EditorName);
    // As given: the cell reads it by its field (CommitCell of the frame), the save again.
    void SetFixing(int Id, const QString& Text);

    // "Заполнить погрешность": every point gets the answer (empty gives "0"). A wrong answer
    // raises ETerravox with BulkAccuracyMessage and changes nothing.
    void SetAllAccuracy(const QString& Answer);
    void SetAllFixing(const QString& Text);

private:
    int NewId() { return ++FLastId; }
    void ReadEntitySpatial(TXmlNode EntitySpatial, TContour& Contour);
    void WriteEntitySpatial(TXmlNode EntitySpatial, const TContour& Contour, const TSaveContext& Context,
                            TBorders Borders) const;
    std::vector<TContour> FContours;
    QString FCsId;
    QStringList FLoadProblems;
    int FContourMode = 0;
    int FLastId = 0;
};

} // namespace Geo04
