#pragma once
// A typed value a step cannot read. Its message is already where the user works (the critical
// memo), so the step stops without a report of its own and the operation goes on: the user
// corrects the value and clicks again.

#include "Errors.h"

class EValueRefused : public ETerravox {
public:
    using ETerravox::ETerravox;
};
