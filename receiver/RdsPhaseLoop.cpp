// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsPhaseLoop.h"

#include <algorithm>
#include <cmath>

namespace receiver {

namespace {

constexpr double damping = 0.70710678118654752;
// The phasor's recursion is replaced by its exact value this often.
constexpr int exactEvery = 256;

}

RdsPhaseLoop::RdsPhaseLoop(double noiseBandwidth, double rate)
{
    // Bn = ωn·(ζ + 1/(4ζ)) / 2 for the classic second-order loop.
    const double natural = 2.0 * noiseBandwidth / (damping + 0.25 / damping) / rate;
    proportional = 2.0 * damping * natural;
    integral = natural * natural;
}

void RdsPhaseLoop::Advance(double error)
{
    error = std::clamp(error, -1.0, 1.0);
    frequency += integral * error;
    const double step = frequency + proportional * error;
    phase += step;
    if (++stepsSinceExact == exactEvery) {
        stepsSinceExact = 0;
        reference = std::polar(1.0, phase);
    } else {
        // e^(j·step) for the small steps of a loop in lock, to well below
        // the rounding of a double for |step| < 0.01.
        const double s2 = step * step;
        reference *= std::complex<double>(1.0 - s2 / 2.0 * (1.0 - s2 / 12.0), step * (1.0 - s2 / 6.0 * (1.0 - s2 / 20.0)));
    }
}

void RdsPhaseLoop::Set(double newPhase, double newFrequency)
{
    phase = newPhase;
    frequency = newFrequency;
    reference = std::polar(1.0, phase);
    stepsSinceExact = 0;
}

}
