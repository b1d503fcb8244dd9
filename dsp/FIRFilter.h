// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

// General FIR filter over a circular history: each Update takes one input
// sample and returns the inner product of the coefficients with the newest
// inputs, coefficients[0] meeting the oldest and the last one the newest.
// The user fills coefficients directly; when their count changes the history
// is resized to it, keeping its first entries, and writing restarts at 0.
// n multiply-adds per sample in extended precision.
class FIRFilter {
public:
    // With no coefficients there is nothing to filter with: 0 is returned
    // and nothing is kept.
    double Update(double input);

    std::vector<double> history;
    std::uint32_t writePos = 0;  // after an Update: the oldest sample
    std::vector<double> coefficients;
};
