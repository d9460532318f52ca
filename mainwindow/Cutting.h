#pragma once
// Cutting a line, polyline or region by another object selected with it (code 7), and the
// registration of the cut's and the explode's steps (codes 7 and 8).
//
// The geometry runs on the selection model after the companion program gave both objects a node
// at every crossing: pieces are made of those nodes only, no coordinate is computed anew.

#include "core/SelectionTypes.h"

#include <QString>
#include <QVector>
#include <functional>
#include <optional>

class TStateMachine;

// Two nodes closer than this are one place.
inline constexpr double CutCoincidence = 0.001;

// The sections of one new object, each a list of distinct nodes (no closing copy).
using TCutPiece = QVector<TMyPoints>;
using TCutPieces = QVector<TCutPiece>;

// The inside test of the object being cut: false means the point lies outside it.
using TCutInsideTest = std::function<bool(const TMyPoint&)>;

inline const QString CutPointRefusal = QStringLiteral("Разрезаемый объект не может быть точечным");
inline const QString CutWithoutNodesRefusal = QStringLiteral("Разрезаемый объект должен иметь узлы");
inline const QString CutterWithoutNodesRefusal =
    QStringLiteral("Объект, которым разрезаем, должен иметь узлы");
inline const QString CutNothingMessage =
    QStringLiteral("Объект не разрезан: объекты не пересекаются. Изменений нет");
inline const QString CutObjectsLostMessage =
    QStringLiteral("Не найден первый выбранный объект. Повторите выбор");
inline const QString CutNotBuiltMessage = QStringLiteral("Операция невозможна... Новый объект не построен");

// The linear cut. ARings: the object's sections as the selection model holds them (each closed by
// a copy of its first node); ACutter: the cutter's. Piece k of every section goes into object k;
// a node that touches the cutter ends one piece and starts the next. Sections of fewer than two
// nodes are dropped; objects may be left without sections.
TCutPieces CutLinear(const QVector<TMyPoints>& ARings, const QVector<TMyPoints>& ACutter);

// The region walk: every ring is split along the runs of the cutter that lie inside the object
// (AInside) and return to the same ring; piece k of every ring goes into object k. No clean-up.
// AClosedCutter: the cutter is a region, whose rings run on past their first node.
TCutPieces CutRegion(const QVector<TMyPoints>& ARings, const QVector<TMyPoints>& ACutter,
                     const TCutInsideTest& AInside, bool AClosedCutter);

// Drops the crossing nodes where a region piece does not run along the cutter, then the
// sections left with fewer than three nodes.
void CleanRegionPieces(TCutPieces& APieces, const QVector<TMyPoints>& ACutter, bool AClosedCutter);

// The cutter's sections (distinct nodes) without the crossing nodes that neither were its own
// before the overlay (ARings2) nor belong to a piece.
QVector<TMyPoints> CleanCutter(const QVector<TMyPoints>& ACutter, const QVector<TMyPoints>& ARings2,
                               const TCutPieces& APieces);

// A line holds its two ends only, so the overlay cannot give it the crossings: they are the
// nodes of its partner that lie on it (closer than CutCoincidence), put between the ends in order
// along it. ALine and the result as the selection model holds a line (closed by a copy of its
// first node); APartner's sections likewise.
TMyPoints LineWithCrossings(const TMyPoints& ALine, const QVector<TMyPoints>& APartner);

// The number of objects that have sections.
int CountBuildable(const TCutPieces& APieces);

// --- Shared with the explode

// Sections closed by a copy of their first node, as the object writer takes them.
QVector<TMyPoints> ClosedSections(const QVector<TMyPoints>& ASections);
bool IsCosmetic(const QString& ATable);
void DeleteRows(const QString& ATable, const QVector<int32_t>& ARows);
// The table's last row (the companion program's "TableInfo" of ATable).
int32_t LastRow(const QString& ATable);
// New objects inserted into one table one after the other. Each object's start is waited for
// (its answer says whether there is an object to store), its insert is not: the table's last row
// is read before the first insert (unless given) and once after the last.
class TRowInserts {
public:
    explicit TRowInserts(const QString& ATable, std::optional<int32_t> ALastRow = std::nullopt);
    // Builds an object of AKind in the style of selected row AStyleRow and inserts it, with the
    // attribute values of selected row ADataRow when given; false, with nothing inserted, when
    // the program did not start the object.
    bool Add(const QString& AKind, const QVector<TMyPoints>& AClosedSections, int32_t AStyleRow,
             std::optional<int32_t> ADataRow);
    // The new rows in order; nullopt when the table did not grow by one row per insert, and then
    // the rows it grew by (no more than were inserted: a row beyond them is not this step's)
    // are deleted again.
    std::optional<QVector<int32_t>> Rows();
    // Deletes the rows inserted so far, as Rows counts them.
    void Discard();

private:
    QVector<int32_t> Added();
    QString FTable;
    int32_t FBefore = 0;
    int32_t FInserted = 0;
    bool FMatched = false;
};
// The new rows (and AAlsoRow, when positive) become the map selection, and the query table TempA
// holds the new rows alone.
void ShowReplacement(const QString& ATable, const QVector<int32_t>& ACreated, int32_t AAlsoRow);

// Registers the steps of the cut (code 7) and of the explode (code 8).
void RegisterCutting(TStateMachine& AMachine);
