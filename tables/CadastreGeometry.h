#pragma once
// The map object of a just-written layer row, built by the companion program from the object's
// spatial description (Entity_Spatial, or Contours), and the boundary points written to the
// points table on the way.

#include "CadastrePointRows.h"
#include "CadastreXmlNode.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisInterfaces.h"
#include "platform/gis/GisNodeArrays.h"
#include "platform/gis/GisPointRows.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <bit>
#include <functional>
#include <vector>

class ICadastreKeyTables;

// The bounds every layer table is made with; a coordinate outside them is refused by the table.
inline constexpr double kCadastreBoundsMin = -5000000;
inline constexpr double kCadastreBoundsMax = 15000000;

class TCadastreGeometry {
public:
    using TNodeRef = SafeXml::TNodeRef;
    TCadastreGeometry(IGisApplication& Gis, IMapBasicApplication& MB, const TCadastreClassifiers& Classifiers);

    // The document being read (kinds 0-8) and the last parcel's type code.
    int DocKind = 0;
    int ParcelType = 0;
    // 0: X and Y as the document gives them; 1: exchanged.
    int CoordOrder = 0;
    std::function<void(const QString&)> Log;
    std::function<void()> CheckCancelled;
    // The spelling of the document kind: "_" dropped for kinds 5-7.
    QString ElementName(const char* Name) const;

    // Start of a run: what the run knows of the points tables' rows is forgotten.
    void BeginRun();
    // A points table came into the run; Created: this run made it, so every row it will hold is
    // one this run writes. Keys, when given, holds the table under the same name with the GIS's
    // rows and RowIDs, read here without statements (see TCadastreLayers): the GIS itself when it
    // is an engine in this process, else a copy (Mirror), which is given the rows added too. It
    // outlives the run's use of it.
    void PointsTableOpened(const QString& Table, bool Created, ICadastreKeyTables* Keys = nullptr, bool Mirror = false);

    void BuildGeometry(const QString& Table, const QString& Points, const QString& Row, bool KeepDocumentOrder,
                       bool BuildingMode, const QString& FileRef, TNodeRef Contours, TNodeRef Spatial);

    // Every number the spatial descriptions below Object hold (coordinates, errors, radii, contour
    // and point numbers), read by the reader BuildGeometry writes with, and every coordinate inside
    // the layer tables' bounds; an absent coordinate or contour number, and an empty or blank text
    // anywhere, are no numbers. Otherwise raises an error naming Document, the object (What:
    // "участок 77:01:…"), the point and the value as the document has it. Called before anything
    // of the object is written, so that a refused object leaves its rows, its parts' and its
    // points as they were.
    // PointRows: the object's points are written as point rows (not for blocks), whose numbers are
    // then checked for their column too.
    void CheckGeometry(TNodeRef Object, const QString& Document, const QString& What,
                       bool PointRows = true) const;

    bool IsPolylineObject(TNodeRef Spatial, bool BuildingMode) const;
    bool IsSinglePointElement(TNodeRef Element, bool BuildingMode) const;
    bool IsCircleElement(TNodeRef Element, bool BuildingMode) const;

private:
    // A unit listed, lean for a ring of many points: its nodes by reference (UnitNode).
    static constexpr quint32 kNoNode = ~quint32(0);
    struct TUnit {
        // The ordinate, and a line's end or a circle's R (kNoNode: none).
        quint32 Ordinate = kNoNode, Second = kNoNode;
        // What the unit is compared by: a line's number (Su_Nmb), or else the first present
        // (First: 0-3, 4 none) of Su_Nmb, SuNmb of the unit, Ord_Nmb, OrdNmb of its ordinate.
        qint32 Key = 0;
        enum : quint8 { Point, Line, Circle };
        quint8 Kind = Point;
        quint8 First = 4;
    };
    int LineKey() const;
    // A node's reference: the index of a compact node of FUnitTree, or with kLibraryNode its
    // place in FUnitNodes.
    static constexpr quint32 kLibraryNode = quint32(1) << 31;
    quint32 UnitRef(TNodeRef Node);
    TNodeRef UnitNode(quint32 Ref) const;
    const SafeXml::TCompactTree* FUnitTree = nullptr;
    std::vector<const xmlNode*> FUnitNodes;
    // The element and attribute names of the document kind, made once per kind.
    struct TNames {
        int Kind = -1;
        QByteArray SpatialElement, EntitySpatial, TypeUnit, SuNmb, NumberPP, NumberRecord, NumGeopoint,
            DeltaGeopoint, GeopointZacrep;
    };
    const TNames& Names() const;
    mutable TNames FNames;
    // B: the unit being listed, with all its numbers (BKeys, in the order of TUnit's First).
    int CompareUnits(const TUnit& A, const TUnit& B, const qint32 (&BKeys)[4], bool KeepDocumentOrder) const;
    void AddPointNode(TNodeRef Ordinate);
    void AddCircleNode(TNodeRef Centre, TNodeRef R);
    // Values: x and y as the texts store them (ExponentValue), when asked for.
    void Coords(TNodeRef Ordinate, QString& XText, QString& YText, double* Values = nullptr) const;
    // The nodes of the section being read (x, y of each), sent in one piece by SendNodes.
    std::vector<double> FNodes;
    void SendNodes();
    // The texts of the node last read, and whether the program's globals hold them yet.
    QString FNodeX, FNodeY;
    double FNodeXY[2] = {};
    bool FNodeGlobalsSet = false;
    // The program when it takes coordinates as numbers (asked at each object), else null.
    IGisNodeArrays* FArrays = nullptr;
    // The GIS when it takes a point row's values as they are (asked at each object), else null;
    // the values of the row being added, their room kept.
    IGisValueRows* FValueRows = nullptr;
    std::vector<GisGivenValue> FRowValues;
    // The program when it takes a new point's row and point object in one call, else null.
    IGisPointRows* FPointRowCalls = nullptr;
    // A coordinate's text and the value that text stores (ExponentValue), made once per value.
    struct TCoordText {
        QString Text;
        double Value = 0;
    };
    const TCoordText& CoordText(double V) const;
    mutable QHash<quint64, TCoordText> FCoordTexts;
    void SetGlobal(const QString& Name, const QString& Value);
    const QString& NumberText(int N);
    std::vector<QString> FNumberTexts;
    QString FLargeNumber;
    void Send(const QString& Verb);
    // The point object of Row of Table made anew by the program.
    void UpdatePointObject(const QString& Table, const QString& Row);
    // The table the program's CurrentPointTable was last given in the call under way; null: not
    // known (at the start of a call).
    QString FPointTableSet;

    // Whether two texts are equal: shared texts at once, others by their characters.
    static bool SameText(const QString& A, const QString& B) {
        return A.size() == B.size() && (A.constData() == B.constData() || QStringView(A) == QStringView(B));
    }

    // The rows this run wrote to a points table, by case-folded number and coordinate texts, so
    // that a point met again is updated by its RowID without a lookup; in a table this run made,
    // a point missing here is not in the table either.
    // With each row, the values it was last given: a point met again with the same values is
    // already written and costs no statement.
    using TNumber = TCadastrePointNumber;
    struct TWritten {
        TNumber Number;
        double Mt = 0;
        QString MonumentCode, FileRef;
        bool Same(const TWritten& O) const {
            return std::bit_cast<quint64>(Mt) == std::bit_cast<quint64>(O.Mt) && Number == O.Number &&
                   SameText(MonumentCode, O.MonumentCode) && SameText(FileRef, O.FileRef);
        }
    };
    struct TPointRow {
        int Row = 0;
        TWritten Written;
    };
    // A row's lookup key: the case-folded number and the coordinates' texts, held in fixed size.
    using TPointKey = TCadastrePointKey;
    // The key of a point whose texts the fixed key does not hold: its texts joined.
    struct TTextKey {
        QString Text;
        size_t Hash = 0;
        void Hashed() { Hash = ::qHash(Text); }
        bool operator==(const TTextKey& O) const { return Hash == O.Hash && SameText(Text, O.Text); }
        friend size_t qHash(const TTextKey& K, size_t Seed = 0) { return K.Hash ^ Seed; }
    };
    // The rows kept under a fixed key, for the run's many points: their monument codes and file
    // references are indexes into FShared.
    static constexpr quint32 kSameNumber = ~quint32(0);
    TWritten Written(const TCadastrePointRows& Rows, quint32 At) const;
    void Keep(TCadastrePointRows& Rows, quint32 At, const TWritten& Now);
    quint32 Shared(const QString& Text);
    std::vector<QString> FShared;
    QHash<QString, quint32> FSharedIndex;
    // The shared index of the call's FFileRef and of the monument code met last, once asked for.
    quint32 FFileRefIndex = kSameNumber, FLastMonumentIndex = kSameNumber;
    struct TPointRows {
        bool Complete = false;
        ICadastreKeyTables* Keys = nullptr;
        bool Mirror = false;
        int Count = 0;
        TCadastrePointRows Rows;
        QHash<TTextKey, TPointRow> TextRows;
    };
    QHash<QString, TPointRows> FPointRows;
    // FPointRows' entry of FPoints, once the call under way asked for it.
    TPointRows* FKnown = nullptr;

    IGisApplication& FGis;
    IMapBasicApplication& FMB;
    IGisVerbPosting* FPosting;
    const TCadastreClassifiers& FClassifiers;
    // The call under way.
    QString FPoints, FFileRef, FCheckedPoints;
    QString FStatement;
    // A point's lookup key is made here, kept with its room from point to point.
    QString FKeyText;
    // The monument code met last: the points that repeat it share its text.
    QString FLastMonumentCode;
    // FFileRef and the last monument code met, as the point statements quote them.
    QString FFileRefQuoted;
    QString FMonumentCode, FMonumentQuoted, FMonumentText;
    bool FMonumentKnown = false;
    QString MonumentQuoted(const QString& Code);
    // The text of a point's error, kept for the value met last.
    QString FMtText;
    quint64 FMtBits = 0;
    const QString& MtText(double Value);
    // The lists one call and one element build, kept with their room.
    std::vector<std::pair<int, TNodeRef>> FContours;
    std::vector<TUnit> FUnits;
    // The ordinates of a ring of points, in the order its nodes are read.
    std::vector<quint32> FOrdinates;
    int FPolygon = 0, FPoint = 0;
    // MyStrToFloat reads "." decimals under the current locale.
    bool FDotRead = false;
};
