// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/MpxPower.h"

#include <algorithm>
#include <cmath>

// Turns per-second mean squares into levels in dB against the reference sine. Measure averages
// powers, not decibels: once over the whole stream, each second weighted by its samples, and once
// for each run of 60 whole seconds. Each average then goes through Dbr, where a mean square of
// zero comes out as minus infinity.
double MpxPower::Dbr(double meanSquare, double fullScaleKHz)
{
    const double reference = referenceDeviationKHz / fullScaleKHz;
    return 10.0 * std::log10(meanSquare / (reference * reference / 2.0));
}

MpxPower MpxPower::Measure(const std::vector<DeviationMeter::Second>& seconds, double fullScaleKHz)
{
    MpxPower power;
    double energy = 0.0;
    std::size_t samples = 0;
    for (const DeviationMeter::Second& second : seconds) {
        energy += second.meanSquare * static_cast<double>(second.samples);
        samples += second.samples;
    }
    power.wholeFileDbr = Dbr(samples > 0 ? energy / static_cast<double>(samples) : 0.0, fullScaleKHz);

    // Only whole seconds make up a window; a partial last one is left out.
    std::size_t whole = seconds.size();
    if (whole > 0 && seconds.back().samples < seconds.front().samples)
        --whole;
    if (whole < windowSeconds)
        return power;
    power.complete = true;
    // 62 whole seconds give three windows, starting at 0, 1 and 2.
    for (std::size_t start = 0; start + windowSeconds <= whole; ++start) {
        double window = 0.0;
        for (std::size_t i = start; i < start + windowSeconds; ++i)
            window += seconds[i].meanSquare;
        power.windowDbr.push_back(Dbr(window / windowSeconds, fullScaleKHz));
    }
    // Of equally loud windows the first is kept.
    const auto loudest = std::max_element(power.windowDbr.begin(), power.windowDbr.end());
    power.maximumDbr = *loudest;
    power.maximumStart = static_cast<std::size_t>(loudest - power.windowDbr.begin());
    return power;
}
