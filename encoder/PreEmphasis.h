// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// First-order shelving pre-emphasis: y = a0·x + a1·x1 + b1·y1. Unity gain at
// 0 Hz; at the stream's rate +3 dB at the corner 1/(2π·τ) and a shelf of 6.81
// (50 µs) or 9.97 (75 µs) at Nyquist. The coefficient sets are fixed for the
// stream's rate and not derived from it. Three multiplies and two adds per
// sample.
class PreEmphasis {
public:
    // Same values as the interface's TimeConstant; any other value is flat.
    enum TimeConstant : int {
        TC_50us = 0,
        TC_75us = 1,
        TC_none = 2,
    };

    PreEmphasis() { SetTc(TC_50us); }

    // Loads the coefficient set for tc and clears the filter state.
    void SetTc(TimeConstant tc);

    double Update(double x)
    {
        const double y = a0 * x + a1 * x1 + b1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    double a0;
    double a1;
    double b1;
    double y1 = 0.0;
    double x1 = 0.0;
};
