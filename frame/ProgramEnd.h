#pragma once
// How the program ends: the exit codes, and the exception that ends it at once from inside a
// window's creation.

#include <exception>

// How the program ends when start-up refuses to go on.
namespace ExitCode {
inline constexpr int Ok = 0;
inline constexpr int Failure = 1; // the lock cannot be taken, or start-up failed unexpectedly
inline constexpr int NoGis = 2;
inline constexpr int BadSeparators = 3;
inline constexpr int PriorInstance = 4;
inline constexpr int NoCompanion = 5;
} // namespace ExitCode

// Raised while the main tool window is created when the program must end at once (its
// companion program cannot be found); start-up ends with Code.
class EProgramEnd : public std::exception {
public:
    explicit EProgramEnd(int ACode) : Code(ACode) {}
    const char* what() const noexcept override { return "program end"; }
    int Code;
};
