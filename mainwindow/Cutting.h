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
// Builds an object of AKind in the style of selected row AStyleRow and inserts it into ATable,
// with the attribute values of selected row ADataRow when given; the new row's RowID, or 0 when
// the program did not start the object or the table did not grow by one row.
int32_t BuildAndInsert(const QString& AKind, const QVector<TMyPoints>& AClosedSections, int32_t AStyleRow,
                       const QString& ATable, std::optional<int32_t> ADataRow);
// The new rows (and AAlsoRow, when positive) become the map selection, and the query table TempA
// holds the new rows alone.
void ShowReplacement(const QString& ATable, const QVector<int32_t>& ACreated, int32_t AAlsoRow);

// Registers the steps of the cut (code 7) and of the explode (code 8).
void RegisterCutting(TStateMachine& AMachine);
