#pragma once
// Taking selected objects into the running operation's record, and the extension of two lines to
// the crossing of their end segments (code 3).

#include "Operations.h"

#include <cstdint>

class TStateMachine;

// The states in which a polyline is taken by its nearest segment instead of by an end.
bool SegmentModeState(int32_t AState);

// Copies SelectedObjects[AIndex] into slot 1 of AOperation (slot 2 with ASecond): its kind, all
// its sections and TableName, then the place nearest the map point (ACursorX, ACursorY): a point's
// node, a line's nearer end, a polyline's end (ASegmentMode false) or nearest segment, a region's
// nearest side. Index1 and Index2 are not touched. Returns false, with RingIndex and PointIndex
// -1 and X, Y 0, when the object offers no such place (no sections, no segment with the foot
// of the perpendicular on it); nothing of an earlier capture stays in the slot.
bool CaptureObject(TOperation& AOperation, int32_t AIndex, bool ASecond, bool ASegmentMode, double ACursorX,
                   double ACursorY, const QString& ASelectedTable);
// The same with the machine's record, cursor and table; the state decides the polyline mode.
bool CaptureObject(TStateMachine& AMachine, int32_t AIndex, bool ASecond);

// Whether the sections equal the slot-1 copy node for node, exactly.
bool SameRings(const QVector<TMyPoints>& A, const QVector<TMyPoints>& B);

// With two objects selected: finds the object captured first among objects 0 and 1 of the
// selection (Index1) and captures the other as the second (Index2). When neither is the one
// captured first, writes an error and returns false; nothing is captured.
bool IdentifyAndCaptureSecond(TStateMachine& AMachine);

// Moves the picked ends of the two captured linear objects to the crossing of their end
// segments and sends it. Refuses (message, false) parallel end segments and a crossing behind
// the neighbour of a polyline's picked end; then nothing is made or sent.
bool IntersectLines(TStateMachine& AMachine);

// Shared with the joins: object 1 is a line or a polyline whose captured section has 2 nodes.
bool IsSimpleCapture(const QString& AKind, const TMyPoints& ASection);
// The end segment of a captured linear object: A the picked end, B its neighbour.
void EndSegment(const QString& AKind, const TMyPoints& ASection, int32_t APointIndex, TMyPoint& A,
                TMyPoint& B);
// Moves the picked end to (AX, AY) in the model; APointIndex then names the node that moved.
void MovePickedEnd(TSelectedObject& AObject, int32_t ARing, int32_t& APointIndex, double AX, double AY);
