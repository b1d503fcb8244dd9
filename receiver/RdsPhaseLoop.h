// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>

namespace receiver {

// A second-order phase-locked loop (proportional and integral path,
// damping 1/√2): it follows a carrier's phase and frequency without a
// standing phase error, given a phase detector's error once per sample.
// The phase is kept unwound, so that phase gained over a long time gives a
// frequency. Costs a few multiplications per sample.
class RdsPhaseLoop {
public:
    // noiseBandwidth: the loop's one-sided noise bandwidth, Hz, ≪ rate.
    // rate: samples per second at which Advance is called.
    RdsPhaseLoop(double noiseBandwidth, double rate);

    double Phase() const { return phase; }                 // radians, unwound
    double Frequency() const { return frequency; }         // radians per sample
    std::complex<double> Reference() const { return reference; }   // e^(j·Phase())

    // error: the detector's phase error (input minus Reference), radians,
    // taken as at most ±1.
    void Advance(double error);

    // Sets phase and frequency, as when the loop takes over from another.
    void Set(double newPhase, double newFrequency);

private:
    double proportional, integral;
    double phase = 0.0, frequency = 0.0;
    std::complex<double> reference{1.0, 0.0};
    int stepsSinceExact = 0;
};

}
