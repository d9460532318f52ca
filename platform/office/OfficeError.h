#pragma once
// Failures of the office document layer: a Russian message naming the file, sheet or cell.

#include "core/Errors.h"

class EOfficeError : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// A file refused for what it is (legacy binary, macro-enabled, encrypted, damaged): nothing
// is written when one is raised.
class EOfficeRefused : public EOfficeError {
public:
    using EOfficeError::EOfficeError;
};
