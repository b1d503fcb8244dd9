// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/RdsSubcarrier.h"

void RdsSubcarrier::StartPeriod(const double* periodSamples)
{
    for (int j = 0; j < BiphaseShaper::samplesPerBit; ++j) {
        const double start = (j % samplesPerCycle) * halfCycle;
        slope[j] = (periodSamples[j + 1] - periodSamples[j]) / halfCycle;
        offset[j] = periodSamples[j] - start * slope[j];
    }
    cycle = 0;
}

// The clamp puts every phase into the cycle, NaN onto 0 (max(0, NaN) is 0),
// before it picks the half cycle, the line and the table entry: whatever
// comes in, the baseband stays between two of the period's samples.
int RdsSubcarrier::ModulateFrames(const double* phases, int k, int frames, double* out)
{
    double previous = previousPhase;
    int c = cycle;
    for (; k < frames; ++k) {
        const double phase = phases[k];
        c += phase < previous ? 1 : 0;
        if (c == pilotCyclesPerBit)
            break;
        previous = phase;
        const double entry = std::min(std::max(0.0, phase), lastEntry);
        const int j = samplesPerCycle * c + (entry >= halfCycle ? 1 : 0);
        const double baseband = offset[j] + entry * slope[j];
        const double pilot = sine[static_cast<int>(entry)];
        out[k] = baseband * pilot * (3.0 - 4.0 * pilot * pilot);
    }
    // The frame that wrapped is counted again after StartPeriod: the period
    // starts with it, at cycle 0.
    if (k < frames)
        c = 0;
    previousPhase = k < frames ? phases[k] : previous;
    cycle = c;
    return k;
}
