#pragma once
// The coordinate catalogue without its targets: the node and side buffers that collect several
// selections into one catalogue, the header template, and the catalogues of a run as texts
// (header lines, table rows, area) that the text, spreadsheet and document writers lay out.

#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// The kinds follow the modes of the coordinates window.
enum TCatalogueKind { ckPoints = 0, ckLines = 1, ckMeasurements = 2 };

// A buffered side: copies of its two nodes; PointIndex holds their through numbers.
struct TLinePair {
    TMyPoint Start;
    TMyPoint End;
};

struct TCatalogueBuffers {
    TMyPoints Points;         // coordinates and measurements kinds
    QVector<TLinePair> Lines; // sides kind

    bool Empty(int Kind) const { return Kind == ckLines ? Lines.isEmpty() : Points.isEmpty(); }
    void Clear();
};

// Two nodes are the same point below this plane distance.
inline constexpr double SamePointTolerance = 0.001;
bool SamePoint(const TMyPoint& A, const TMyPoint& B);

// The through number the next buffered node takes.
int NextBufferPointNumber(const TMyPoints& Buffer, int FirstNumber);
int NextBufferLineNumber(const QVector<TLinePair>& Buffer, int FirstNumber);

// Appends the nodes (points kinds) or sides (sides kind) of Objects to the buffer of Kind; any
// other kind adds nothing. Rename gives the new nodes the names of their through numbers.
void CollectBufferNodes(TCatalogueBuffers& Buffers, const QVector<TSelectedObject>& Objects, int Kind,
                        bool Rename, bool IgnoreDup, const TOptionsSettings& S);

// The template line with each %field% replaced by the field of selection row N: the GIS fetches
// the row and evaluates "Selection." + field. A field of a cosmetic selection gives nothing. A
// "%" without a partner is kept as text. A field that is no column name raises EMBNameError.
QString FillTemplateFields(const QString& Line, int N, const QString& SelectedTable);

// One catalogue as texts.
struct TCatalogue {
    QStringList Header;        // the template lines filled for the catalogue's row
    QVector<QStringList> Rows; // three texts each
    double Area = 0;           // printed when greater than 0
};

struct TCatalogueJob {
    int Kind = ckPoints;
    bool OneCatalogue = false;
    QStringList MethodLines; // measurements kind
    QVector<TCatalogue> Catalogues;
};

// What a run reads besides the buffers.
struct TCatalogueSource {
    QVector<TSelectedObject> Objects;
    QString SelectedTable;
    QStringList Template;
    bool IgnoreDup = true;
    TOptionsSettings Settings;
    std::function<double(int)> RowArea; // SelectionRowArea
    std::function<double()> SelectionArea; // TotalSelectionArea
};

// The catalogues of a run. One catalogue: the selection is appended to the buffer of the kind
// first (without renaming), and its area is that of the current selection alone, whatever the
// buffer holds of earlier ones. Per object: one
// catalogue per object, but none for a point in the sides kind.
TCatalogueJob BuildCatalogueJob(int Kind, bool OneCatalogue, const TCatalogueSource& Source,
                                TCatalogueBuffers& Buffers);

// The three column headings of a kind.
QStringList CatalogueHeadings(int Kind);
// The method lines of the measurements kind.
QStringList MethodLines(const TOptionsSettings& S);
// "Площадь = " with the area and the caption of the current area unit.
QString AreaLine(double Area);
