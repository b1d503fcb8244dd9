// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "StreamFormat.h"

namespace receiver {

// Brings the 57 kHz subcarrier and the 19 kHz pilot of a composite to
// complex baseband and decimates both by an integer factor to about 19 kHz.
// Both carriers come from one exact phase count in whole samples, so the
// 57 kHz reference stays at exactly three times the 19 kHz one for ever; a
// pilot A·sin(θ) comes out as A·e^(j(θ − θ₁₉ − π/2)) and a subcarrier
// s(t)·sin(φ) as s(t)·e^(j(φ − θ₅₇ − π/2)), θ₅₇ = 3·θ₁₉ being the
// references' phases. One low-pass serves both (flat to 2.4 kHz, 75 dB from
// where its aliases would reach the RDS band), so both paths are delayed
// alike and their phases can be compared. Costs four multiply-adds per tap
// per output, evaluated only at the decimated instants.
class RdsDownconverter {
public:
    // The RDS subcarrier: three times the pilot.
    static constexpr double subcarrierFrequency = 3.0 * stream::pilotFrequency;
    // The lowest composite rate that carries it with room for its band.
    static constexpr int minimumRate = 128000;

    // rate: composite samples per second, ≥ minimumRate.
    explicit RdsDownconverter(int rate);

    int Factor() const { return factor; }
    double OutputRate() const { return static_cast<double>(rate) / factor; }
    // Output m stands for the composite at input sample m·Factor() − Delay().
    double Delay() const { return 0.5 * static_cast<double>(taps.size() / 4 - 1); }

    // Appends one sample to each output per Factor() input samples. A
    // sample that is not finite counts as 0, one beyond ±8 as ±8, so that
    // broken recordings cannot poison the receiver's state.
    void Process(std::span<const double> composite,
                 std::vector<std::complex<double>>& subcarrier,
                 std::vector<std::complex<double>>& pilot);

private:
    static constexpr int chunk = 4096;

    void AdvanceReference();

    int rate;
    int factor;
    // Per tap, newest sample last: subcarrier re, im, pilot re, im of
    // 2·h[k]·e^(jωk), the mixing folded into the taps.
    std::vector<double> taps;
    std::vector<double> window;      // the last taps − 1 samples, then the chunk
    std::int64_t untilOutput = 0;    // samples before the next output
    std::int64_t pilotCount = 0;     // 19000 · (input index) mod rate
    std::int64_t outputsSinceExact = 0;
    std::complex<double> pilotReference{1.0, 0.0};   // e^(−jθ₁₉) at the next output
    std::complex<double> pilotStep;                  // e^(−jθ₁₉) over one output
};

}
