#pragma once
// The geometry of one parcel, part or zone of a schema-03 document without widgets: contours,
// their rings (outer boundary first, then the holes) and the boundary points with number,
// accuracy and fixing kind; filled from the map selection, read from and written to the
// document's Entity_Spatial / Contours elements.

#include "ControlException.h"
#include "GeodataCommon.h"
#include "PageModel.h"

#include "core/SelectionTypes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The schema-04 geometry has node classes of the same names: this set lives in its own namespace.
namespace Geo03 {

// Images of the coordinates tree image list.
inline constexpr int ImageContour = 8;
inline constexpr int ImageRing = 0;
inline constexpr int ImagePoint = 10;
inline constexpr int ImageTablePoint = 1;

// A zone file or plan holds hundreds of thousands of points: a point keeps only what it shows and
// writes (no caption of its own, its name and two coordinates), and the texts points repeat are
// shared.
class TBasicNodeData {
public:
    virtual ~TBasicNodeData() = default;
    int Id = 0;        // stable while the node lives
    int FImageIndex = 0;
    QString FAccuracy; // contour: accuracy of its area; point: Delta_Geopoint; ring: empty
    virtual QString NodeCaption() const { return {}; }
};

// A boundary point's place: Num its name; X, Y in map order.
struct TPointPlace {
    QString Num;
    double X = 0;
    double Y = 0;
};

class TPoint : public TBasicNodeData {
public:
    QString FFixingName; // as shown
    QString FFixingCode; // Geopoint_Zacrep, empty when none
    TPointPlace FPoint;
    int FRingPointCount = 0;
    int FPrefixLength = -1; // of the Point_Pref read with the name (GeoCommon::PrefixLengthOf)
    // Computed anew, so that a renumbered point shows its new number.
    QString NodeCaption() const override;
    // The columns "X" and "Y" in the settings' axis order and display precision.
    QString XText() const;
    QString YText() const;
};

class TPolygon : public TBasicNodeData {
public:
    QString FCaption; // fixed when the ring was made
    std::vector<TPoint> Points;
    QString NodeCaption() const override { return FCaption; }
};

class TContour : public TBasicNodeData {
public:
    QString FCaption; // fixed when the contour was made
    QString NodeCaption() const override { return FCaption; }
    // The area in square metres; none when unknown.
    std::optional<double> FArea;
    // An area read with a unit code the editor does not know: kept as read and written back.
    QString FKeptAreaText, FKeptAreaUnit;
    // Ent_Sys as read; empty after a fill or once the user picked a system for all contours.
    QString FEntSys;
    std::vector<TPolygon> Rings;
};

using GeoCommon::SquareMetresPerAreaCode;
using GeoCommon::SquareMetresPerMapUnit;

// The kinds the tree offers, with their names.
const TClassifierList& KnownFixingKinds();
// The name shown for a code: the known kinds, then the classifier file, else the code itself.
QString FixingNameOf(const QString& Code);

using GeoCommon::BulkAccuracyMessage;
QString AreaAccuracyMessage();
using GeoCommon::CoordSystemRequiredMessage;

class TGeodataModel {
public:
    // The controls a failed check points at.
    static inline const QString TreeName = QStringLiteral("TreeMain");
    static inline const QString CoordSystemName = QStringLiteral("ComboBoxCS");

    const std::vector<TContour>& Contours() const { return FContours; }
    int FContourCount() const { return int(FContours.size()); }
    bool HasGeometry() const { return !FContours.empty(); }
    bool IsMultiContour() const { return FContours.size() > 1; }

    // The selected coordinate system (Cs_Id), kept even when the host's list lacks it.
    const QString& CsId() const { return FCsId; }
    // The user's choice: it applies to every contour.
    void SelectCoordSystem(const QString& CsId);
    // After a fill from the map: a system still listed stays; else the only one listed is taken.
    void ChooseCoordSystem(const TClassifierList& Systems);

    void Clear();
    // Rebuilds the contours from the region objects of Objects; areas measured in AreaUnit (a
    // GIS unit name) are kept in square metres. Raises ETerravox for a unit without a known
    // size, leaving the model as it was.
    void FillFromSelection(const QVector<TSelectedObject>& Objects, const QString& AreaUnit);
    void FillFromSelection() { FillFromSelection(SelectedObjects, SelectionUnits.AreaUnit); }

    // Builds the contours from Element's Contours or Entity_Spatial (the model is emptied first).
    // Parts that cannot be read as geometry (a contour without Entity_Spatial, a unit without
    // Ordinate) are skipped and listed in LoadProblems(). A number that is no number raises
    // EConvertError, leaving the model as it was.
    void LoadFromXml(TXmlNode Element);
    const QStringList& LoadProblems() const { return FLoadProblems; }

    // Appends the geometry under Element: one contour as Entity_Spatial, several as Contours.
    // A contour of several without its area accuracy raises EControlException at the tree,
    // whatever the template mode.
    void SaveToXml(TXmlNode Element) const;
    // The same in a plan: geometry without a coordinate system raises the required-field message
    // at ComboBoxCS (not in a template).
    void SaveToXml(TXmlNode Element, const TSaveContext& Context) const;

    // Node access by id (nullptr when gone).
    TBasicNodeData* Node(int Id) { return GeoCommon::FindNode<TBasicNodeData>(FContours, Id); }
    TPoint* PointNode(int Id) { return dynamic_cast<TPoint*>(Node(Id)); }
    TContour* ContourNode(int Id) { return dynamic_cast<TContour*>(Node(Id)); }

    // In-place edits. Accuracy: a decimal of at most 20 characters and 2 decimals with either
    // separator, stored with "."; empty clears. Raises EControlException at EditorName.
    void SetAccuracy(int Id, const QString& Text, const QString& EditorName);
    void SetPointName(int Id, const QString& Name);
    // Code empty clears the kind; the name follows FixingNameOf unless given.
    void SetFixing(int Id, const QString& Code, const QString& Name = {});

    // "Заполнить погрешность": every point gets the answer (empty gives "0"). A wrong answer
    // raises ETerravox with BulkAccuracyMessage and changes nothing.
    void SetAllAccuracy(const QString& Answer);
    // "Заполнить способ закрепления": every point gets the name and code (empty clears).
    void SetAllFixing(const QString& Name, const QString& Code);

private:
    void Write(TXmlNode Element, const TSaveContext& Context) const;
    int NewId() { return ++FLastId; }
    void ReadEntitySpatial(TXmlNode EntitySpatial, TContour& Contour, int RingCount, int ContourNumber);
    std::vector<TContour> FContours;
    QString FCsId;
    QStringList FLoadProblems;
    int FLastId = 0;
};

} // namespace Geo03
