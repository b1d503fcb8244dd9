// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <vector>

// Measurements on a recorded composite signal, as a stereo receiver would
// make them. Windows must hold whole cycles of every tone in the signal, so
// that correlating with one tone ignores all the others exactly.
namespace composite {

// x[n] ≈ amplitude · sin(2π·f·n/rate + phase) for the component at f.
struct Tone {
    double amplitude;
    double phase;
};

Tone MeasureTone(std::span<const double> x, double frequency, double rate);

// The frequency of the tone near nominal, from the phase it gains over the
// second half of the window against the first; it holds for a deviation below
// rate / x.size() while both halves hold whole cycles of every other tone.
double MeasureFrequency(std::span<const double> x, double nominal, double rate);

// MeasureFrequency near the stream's nominal pilot frequency.
double MeasurePilotFrequency(std::span<const double> x, double rate);

// The 38 kHz difference channel brought to baseband with twice the phase of
// the measured pilot: 2·x·sin(2θ) in phase and 2·x·cos(2θ) in quadrature,
// where pilot = amplitude · sin θ. A subcarrier locked to the pilot leaves
// its content entirely in phase.
struct Baseband {
    std::vector<double> inPhase;
    std::vector<double> quadrature;
};

Baseband DemodulateDifference(std::span<const double> x, Tone pilot, double pilotFrequency, double rate);

// Phase difference a − b, folded into (−π, π].
double PhaseDifference(double a, double b);

}
