// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <limits>
#include <span>
#include <vector>

#include "measure/WelchFrames.h"

// The averaged power spectrum of a signal (Welch's method: the mean of the
// bin powers of its WelchFrames), calibrated so that the powers of all bins
// add up to the signal's mean square: a sine of amplitude A contributes
// A²/2, spread over the few bins of its window's main lobe.
class PowerDensity {
public:
    // size: the frames' length; bins kept from 0 Hz up to upTo Hz.
    PowerDensity(double rate, std::size_t size, double upTo = std::numeric_limits<double>::infinity());
    // The spectrum of the whole of x in frames of its own; size is a power of
    // two no longer than x. Costs size·log2(size) per half frame.
    PowerDensity(std::span<const double> x, double rate, int size = 65536);

    // Adds one frame's spectrum from frames (of this size).
    void Add(const WelchFrames& frames, WelchFrames::Spectrum spectrum);

    // Mean-square power in [low, high) Hz, bins taken by their centres.
    double BandPower(double low, double high) const;
    double TotalPower() const;
    double BinWidth() const { return rate / static_cast<double>(size); }
    std::size_t Frames() const { return frames; }
    // The averaged power of each bin kept, from 0 Hz in steps of BinWidth().
    std::vector<double> Bins() const;

private:
    double rate;
    std::size_t size;
    std::vector<double> sum;
    std::size_t frames = 0;
};
