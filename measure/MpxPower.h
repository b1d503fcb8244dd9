// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

#include "StreamFormat.h"
#include "measure/DeviationMeter.h"

// The MPX power that broadcast regulators limit (ITU-R BS.412): the
// composite's mean square over 60 s, in dB against the power of a sine that
// deviates ±19 kHz (0 dBr), taken here over every window of 60 whole
// seconds, one starting at each second.
struct MpxPower {
    static constexpr double referenceDeviationKHz = stream::powerReferenceKHz;
    static constexpr std::size_t windowSeconds = 60;
    static constexpr double limitDbr = 0.0;

    // At least one whole window: otherwise only the whole-file figure says
    // anything.
    bool complete = false;
    std::vector<double> windowDbr;   // the window starting at second i
    double maximumDbr = 0.0;         // the loudest window (complete only)
    std::size_t maximumStart = 0;    // its first second
    double wholeFileDbr = 0.0;

    // Judged on the figure as reports show it, to 0.01 dB: a sine at exactly
    // the reference power is within the limit, whatever its last bits.
    bool WithinLimit() const { return maximumDbr < limitDbr + 0.005; }

    // fullScaleKHz: the deviation of full scale 1.0.
    static MpxPower Measure(const std::vector<DeviationMeter::Second>& seconds, double fullScaleKHz);
    static double Dbr(double meanSquare, double fullScaleKHz);
};
