#pragma once
// What the coordinates window computes and shows, without the window: the direction and
// measurement fields of the selection model, the tree of each display mode as plain nodes, the
// caption, the memo panels, and the inverse computations that place a node from edited values.
//
// Indices are 0-based unless a name says "number". Every ring ends with a closing copy of its
// first node; a ring of N nodes has N−1 distinct nodes.

#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"

#include <QString>
#include <QVector>

// Image indices of the tree's nodes: what kind of node it is.
enum TCoordsImage {
    ciRing = 0,       // ring of a region
    ciTablePoint = 1, // point kept in the node-point table
    ciX = 2,          // first coordinate text
    ciY = 3,          // second coordinate text
    ciDistance = 4,   // measured distance
    ciAngle = 5,      // measured angle
    ciPart = 6,       // part of a polyline
    ciLine = 7,       // line object, or a side in the direction mode
    ciRegion = 8,
    ciPolyline = 9,
    ciPoint = 10
};

// Modes of CoordsBox1.
enum TCoordsMode { cmRectangular = 0, cmDirection = 1, cmMeasurement = 2 };

// One tree node. Object, Ring and Point address the node of the selection model it stands for
// (its data node); nodes without data take them from their parent. Indices, never pointers: the
// model is reloaded under the tree.
struct TCoordsNode {
    QString Text;
    int Image = 0;
    int Object = -1;
    int Ring = -1;
    int Point = -1;
    // Coordinate nodes: which map axis the text shows (0 the easting X, 1 the northing Y), fixed
    // when the node was built, so an edit of a tree built before an order switch never swaps them.
    int Axis = -1;
    QVector<TCoordsNode> Children;
};
using TCoordsTree = QVector<TCoordsNode>;

// Fills NextAngle, NextDist, PrevAngle and PrevDist of every node of every object but points.
void CalcDirectionAngles(QVector<TSelectedObject>& Objects);

// Fills MeasAngle (the clockwise angle from back-sight to fore-sight, [0, 360)) and MeasDist of
// every node by S.FMethod. Back indices wrap over the ring's distinct nodes, so a ring of one
// distinct node (a point) never reads outside its nodes; the closing copy carries node 0's values.
void CalcMeasuredAngles(QVector<TSelectedObject>& Objects, const TOptionsSettings& S);

// The tree of a mode for the global SelectedObjects (the caption helpers read them), after the
// mode's computation has run.
TCoordsTree BuildCoordsTree(int Mode, const TOptionsSettings& S);

// Whether two trees have the same nodes in the same places (texts aside): a rewrite in place of
// one by the other is then sound.
bool SameShape(const TCoordsTree& A, const TCoordsTree& B);

// "Координаты и сообщения", with the counts when the settings ask for them.
QString CoordsCaption(const QVector<TSelectedObject>& Objects, const TOptionsSettings& S);
inline const QString CoordsFormCaption = QStringLiteral("Координаты и сообщения");

// Height of a memo's panel: 0 when empty, else (lines + 3) font heights.
int MemoPanelHeight(int Lines, int FontHeight);

// The displayed angle of a measured angle: the right angle with Method 0 and right angles.
double ShownMeasuredAngle(double Stored, const TOptionsSettings& S);

// --- Inverses, for the editing of the tree

// Index of the node a measurement of node C moves: C+1 for Method 0, else C.
int MeasuredTarget(const TMyPoints& Ring, int C, const TOptionsSettings& S);
// Places the target node of node C's measurement from its MeasDist and MeasAngle.
void PlaceByMeasurement(QVector<TSelectedObject>& Objects, int O, int R, int C, const TOptionsSettings& S);
// Places node A from its next node (NextDist, NextAngle) or previous node (PrevDist, PrevAngle).
void PlaceByDirection(QVector<TSelectedObject>& Objects, int O, int R, bool FromPrevious, int A);
// Moves node P; node 0 and the closing copy move together.
void SetNodeXY(TMyPoints& Ring, int P, double X, double Y);

// --- Point names

// Names every node by the numbering settings (the node-point table not in use).
void NumberPointNames(QVector<TSelectedObject>& Objects, const TOptionsSettings& S);
// 1-based: the first earlier node lying within 0.001 of node P of ring R of object O lends it
// its name; false and nothing changed when there is none.
bool CopyCoincidentPointName(QVector<TSelectedObject>& Objects, int O, int R, int P);
// Node A gets the name (with node 0 / closing copy), and with ExcludeAdjacent every node of every
// object lying within 0.001 of it.
void GivePointName(QVector<TSelectedObject>& Objects, int O, int R, int A, const QString& Name,
                   bool ExcludeAdjacent);

// The error of a number that cannot be read.
QString BadNumberMessage(const QString& Text);
