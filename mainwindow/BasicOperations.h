#pragma once
// The operations whose steps need no construction tool: show or hide nodes, the base-line pick,
// the precision of coordinates, the cadastral grid, pickets and the change of traverse direction.

class TStateMachine;

void RegisterBasicOperations(TStateMachine& AMachine);

// Lets the companion program draw the point numbers and traverse arrows of the first selected
// object, with the options' overlap, arrows and numbers flags.
void DrawObjectInfo();
