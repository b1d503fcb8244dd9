// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/CompositeAnalysis.h"

#include <cmath>
#include <numbers>

#include "StreamFormat.h"

namespace composite {

// Measures tones by correlating the window with a sine and a cosine, and builds the other
// measurements on that. MeasureFrequency compares the phases of two half windows, and
// DemodulateDifference takes its carrier from a measured pilot. Phases count from the window's
// first sample, so a pilot must be measured on a window with the same start.
Tone MeasureTone(std::span<const double> x, double frequency, double rate)
{
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    double sinSum = 0.0, cosSum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        sinSum += x[n] * std::sin(step * static_cast<double>(n));
        cosSum += x[n] * std::cos(step * static_cast<double>(n));
    }
    // A·sin(ωn + φ) = A·cos φ·sin ωn + A·sin φ·cos ωn
    const double scale = 2.0 / static_cast<double>(x.size());
    return {scale * std::hypot(sinSum, cosSum), std::atan2(cosSum, sinSum)};
}

double PhaseDifference(double a, double b)
{
    double d = std::remainder(a - b, 2.0 * std::numbers::pi);
    // remainder can return −π itself, which belongs at +π.
    return d <= -std::numbers::pi ? d + 2.0 * std::numbers::pi : d;
}

double MeasureFrequency(std::span<const double> x, double nominal, double rate)
{
    // With an odd count the last sample is left out.
    const std::size_t half = x.size() / 2;
    const Tone first = MeasureTone(x.first(half), nominal, rate);
    const Tone second = MeasureTone(x.subspan(half, half), nominal, rate);
    // At the nominal frequency both halves start at the same phase; any
    // deviation shows as phase gained over one half.
    const double gained = PhaseDifference(second.phase, first.phase);
    // With one second of samples a half lasts 0.5 s, so a gain of 0.1π means 0.1 Hz above nominal.
    return nominal + gained / (2.0 * std::numbers::pi * static_cast<double>(half) / rate);
}

double MeasurePilotFrequency(std::span<const double> x, double rate)
{
    return MeasureFrequency(x, stream::pilotFrequency, rate);
}

Baseband DemodulateDifference(std::span<const double> x, Tone pilot, double pilotFrequency, double rate)
{
    const double step = 2.0 * std::numbers::pi * pilotFrequency / rate;
    Baseband baseband{std::vector<double>(x.size()), std::vector<double>(x.size())};
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double doubled = 2.0 * (step * static_cast<double>(n) + pilot.phase);
        // Content d·sin(2θ) becomes d − d·cos(4θ); the term at four times the pilot's phase stays
        // in the result.
        baseband.inPhase[n] = 2.0 * x[n] * std::sin(doubled);
        baseband.quadrature[n] = 2.0 * x[n] * std::cos(doubled);
    }
    return baseband;
}

}
