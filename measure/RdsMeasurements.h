// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

// Two measurements of the RDS signal in a recorded composite.

// The RDS band's level: its peak envelope (the subcarrier's share of the
// deviation) and its rms, in % of full scale (±1.0 = ±75 kHz). See
// RdsLevelMeter for the band.
struct RdsInjection {
    double peakPercent;
    double rmsPercent;
};

RdsInjection MeasureRdsInjection(std::span<const double> composite, int rate);

// How well the RDS signal keeps to its band: power beyond ±3 kHz of 57 kHz
// (out to ±18 kHz, clear of the 38 kHz subcarrier and the pilot's
// harmonics) against the power within, as a sum and as the strongest
// 100 Hz-wide piece; dB. Meaningful on a composite without programme, as
// the difference channel's sidebands reach 53 kHz. At least 65536 samples.
struct RdsSpectrum {
    double outsideDb;
    double strongestOutsideDb;
};

RdsSpectrum MeasureRdsSpectrum(std::span<const double> composite, int rate);
