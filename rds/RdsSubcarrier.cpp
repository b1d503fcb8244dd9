#include "rds/RdsSubcarrier.h"

#include <algorithm>

void RdsSubcarrier::StartPeriod(const double* periodSamples)
{
    std::copy(periodSamples, periodSamples + samples.size(), samples.begin());
    cycle = 0;
}

int RdsSubcarrier::Modulate(const double* phases, int frames, double* out)
{
    constexpr double lastEntry = WaveTableLength - 1;
    double previous = previousPhase;
    int c = cycle;
    int k = 0;
    for (; k < frames; ++k) {
        const double phase = phases[k];
        c += phase < previous ? 1 : 0;
        if (c == pilotCyclesPerBit)
            break;
        previous = phase;
        const int upper = phase >= halfCycle ? 1 : 0;
        double fraction = phase * (1.0 / halfCycle) - upper;
        fraction = fraction > 0.0 ? fraction : 0.0;
        fraction = fraction < 1.0 ? fraction : 1.0;
        const int j = samplesPerCycle * c + upper;
        const double baseband = samples[j] + fraction * (samples[j + 1] - samples[j]);
        const double entry = phase > 0.0 ? (phase < lastEntry ? phase : lastEntry) : 0.0;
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
