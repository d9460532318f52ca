#pragma once
// A zone's geometry as a zones file holds it: a file of many zones keeps each one's points
// compactly (two numbers and small indexes into the zone's texts) until its page is shown or
// edited; the full model is built then, as reading the same element would build it.

#include "GeodataModel.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class TZoneGeometry {
public:
    TZoneGeometry() = default;
    TZoneGeometry(const TZoneGeometry& Other);
    TZoneGeometry& operator=(const TZoneGeometry& Other);
    TZoneGeometry(TZoneGeometry&&) noexcept = default;
    TZoneGeometry& operator=(TZoneGeometry&&) noexcept = default;
    // A page's geometry taken back before a save.
    TZoneGeometry& operator=(const Geo03::TGeodataModel& Model);

    // The full model, built from the compact form on first need (which then goes).
    Geo03::TGeodataModel& Model();
    const Geo03::TGeodataModel& Model() const;
    // Still held compactly.
    bool IsCompact() const { return !FModel; }

    // As TGeodataModel::LoadFromXml: a single contour of rings whose every unit has its Ordinate
    // is held compactly, anything else as the full model. A number that is no number raises
    // EConvertError, leaving the geometry as it was.
    void LoadFromXml(TXmlNode Element);

    const QString& CsId() const;
    void SelectCoordSystem(const QString& CsId);
    bool IsMultiContour() const;
    bool HasGeometry() const;
    const std::vector<Geo03::TContour>& Contours() const { return Model().Contours(); }
    const QStringList& LoadProblems() const;

    // As TGeodataModel::SaveToXml with a context: the same elements, whichever form is held.
    void SaveToXml(TXmlNode Element, const TSaveContext& Context) const;

private:
    // X and Y in map order as read; Name: a point number written as that number, else -1 - the
    // index of its text; Fixing and Accuracy: indexes of texts (0: none).
    struct TPointRecord {
        double X = 0;
        double Y = 0;
        int32_t Name = 0;
        uint16_t Fixing = 0;
        uint16_t Accuracy = 0;
    };
    QString NameOf(const TPointRecord& P) const;
    // How many of the name of point I are its Point_Pref, as read.
    int PrefixLengthAt(size_t I, const QString& Name) const;
    // The Entity_Spatial the compact form stands for, read back by the model.
    void BuildModel() const;

    // The compact form gives way to the model on first need, a reading access included.
    mutable std::unique_ptr<Geo03::TGeodataModel> FModel;
    // The compact form (when FModel is null); FCsId also as the model's system was before it.
    mutable bool FHasContour = false;
    mutable QString FEntSys;
    QString FCsId;
    mutable std::vector<uint32_t> FRingEnds; // the end of each ring in FPoints
    mutable std::vector<TPointRecord> FPoints;
    mutable std::vector<QString> FTexts; // [0] is empty
    // The points whose Point_Pref read is not the one GeoCommon::PrefixLengthOf takes (few or none):
    // index into FPoints and the prefix's length, by index.
    mutable std::vector<std::pair<uint32_t, int>> FPrefixes;
};
