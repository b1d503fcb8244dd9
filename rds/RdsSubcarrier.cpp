// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/RdsSubcarrier.h"

// Once per bit: a multiplication by the half cycle's inverse rather than a
// division per line, which the processor would do one after the other.
void RdsSubcarrier::StartPeriod(const double* periodSamples)
{
    constexpr double perEntry = 1.0 / halfCycle;
    for (int j = 0; j < BiphaseShaper::samplesPerBit; ++j) {
        const double start = (j % samplesPerCycle) * halfCycle;
        slope[j] = (periodSamples[j + 1] - periodSamples[j]) * perEntry;
        offset[j] = periodSamples[j] - start * slope[j];
    }
    cycle = 0;
}
