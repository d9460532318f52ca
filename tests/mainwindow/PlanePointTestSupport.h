#pragma once
// Points of the selection model for the geometry tests of the construction tools.

#include "core/SelectionTypes.h"

#include <gtest/gtest.h>

namespace PlanePointTest {

inline TMyPoint P(double AX, double AY) {
    TMyPoint R;
    R.X = AX;
    R.Y = AY;
    return R;
}

// Real map coordinates: the geometry must hold to 1 mm out there too.
constexpr double OX = 6100000.0, OY = 400000.0;

inline TMyPoint Shift(const TMyPoint& A, double DX, double DY) {
    return P(A.X + DX, A.Y + DY);
}

inline void ExpectNear(const TMyPoint& Actual, const TMyPoint& Expected, double ATolerance,
                       const char* AWhat) {
    EXPECT_NEAR(Actual.X, Expected.X, ATolerance) << AWhat;
    EXPECT_NEAR(Actual.Y, Expected.Y, ATolerance) << AWhat;
}

} // namespace PlanePointTest
