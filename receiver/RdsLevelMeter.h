// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "receiver/RdsBasebandFilter.h"

namespace receiver {

// The level of what lies in the RDS band, 54.6–59.4 kHz: the subcarrier's
// baseband from RdsDownconverter through a flat low-pass (2.4 kHz passed,
// 60 dB from 4 kHz, where the stereo difference channel's sidebands end),
// then its rms and its peak envelope, the peak interpolated between
// samples, once the filter has filled. For the subcarrier s(t)·sin(φ) the envelope is |s(t)|: the
// subcarrier's contribution to the deviation.
class RdsLevelMeter {
public:
    // rate: the baseband's samples per second (RdsDownconverter::OutputRate),
    // about sixteen per bit, enough for the peak's interpolation.
    explicit RdsLevelMeter(double rate);

    void Process(std::span<const std::complex<double>> subcarrier);

    double Rms() const;    // full scale 1.0
    double Peak() const;   // full scale 1.0

private:
    RdsBasebandFilter filter;
    std::vector<std::complex<double>> filtered;
    std::uint64_t settling;                // outputs still to pass before the filter is full
    double sumOfSquares = 0.0;
    std::uint64_t count = 0;
    double peakSquare = 0.0;
    double before = 0.0, previous = 0.0;   // the last two |b|²
};

}
