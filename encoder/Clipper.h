// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <vector>

// Soft clipper: magnitudes below the knee pass unchanged; above it the curve
// cp + atan(d·w)/w with w = π / (2·(1 − cp)) bends towards 1.0 with slope 1
// at the knee, so the output never exceeds ±1. The curve is tabulated in
// tableLength entries, entryStep apart above the knee, and read with linear
// interpolation; inputs (tableLength − 1)·entryStep (5.999) or more above the
// knee give exactly ±1. No per-sample state. ClipperPair is the same on both
// channels at once.
class Clipper {
public:
    static constexpr int tableLength = 6000;
    // entryStep: input magnitude from one table entry to the next.
    static constexpr double entryStep = 0.001;
    // entriesPerUnit: table entries per unit of input magnitude, exactly 1000.
    static constexpr double entriesPerUnit = 1.0 / entryStep;

    Clipper() { SetCompressionPoint(0.85); }

    // Clamps the knee to 0.01 … 0.99 and rebuilds the table.
    void SetCompressionPoint(double cp);

    double Update(double x) const
    {
        const double magnitude = std::fabs(x);
        if (magnitude < compressionPoint)
            return x;
        const double sign = x < 0.0 ? -1.0 : 1.0;
        const double t = (magnitude - compressionPoint) * entriesPerUnit;
        // Decided on the double, so that no value (however large, or NaN)
        // reaches the conversion to int outside the table.
        if (!(t < tableLength - 1))
            return sign;
        const int k = static_cast<int>(t);
        return sign * (table[k] + (t - k) * (table[k + 1] - table[k]));
    }

    std::vector<double> table;
    double compressionPoint = 0.0;
};
