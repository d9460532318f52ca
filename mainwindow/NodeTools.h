#pragma once
// The steps of the node tools: the line extension (code 2), the extension of two lines to their
// crossing (3), joining (4), joining with partition (5) and partition at crossings (6).

class TStateMachine;

void RegisterNodeTools(TStateMachine& AMachine);
