#pragma once
// Joining the picked end of a line or polyline to the picked segment of another object (code 4),
// and the same with a new node in that object at the joint (code 5).

class TStateMachine;

// Object 1 (Index1, RingIndex1, its picked end PointIndex1) is moved along its end segment to
// the crossing with segment PointIndex2 of object 2. True when it was changed; otherwise the
// failure message is written and nothing is made or sent.
bool JoinObjects(TStateMachine& AMachine);
// As JoinObjects; object 2 also gets a node at the joint unless it has one there already.
bool JoinWithPartition(TStateMachine& AMachine);
