// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/RdsMeasurements.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "measure/PowerDensity.h"
#include "receiver/RdsDownconverter.h"
#include "receiver/RdsLevelMeter.h"

// Measures the RDS band of a composite in two independent ways. The level is taken in time: the
// signal is converted down piece by piece, and one meter gathers peak and rms over all pieces. The
// spill beyond the band is taken in frequency, from band sums of one averaged spectrum.
RdsInjection MeasureRdsInjection(std::span<const double> composite, int rate)
{
    receiver::RdsDownconverter downconverter(rate);
    receiver::RdsLevelMeter level(downconverter.OutputRate());
    std::vector<std::complex<double>> subcarrier, pilot;
    constexpr std::size_t piece = 65536;
    // The last piece may be shorter: 100000 samples go through as 65536 and 34464.
    for (std::size_t at = 0; at < composite.size(); at += piece) {
        subcarrier.clear();
        pilot.clear();
        downconverter.Process(composite.subspan(at, std::min(piece, composite.size() - at)), subcarrier, pilot);
        level.Process(subcarrier);
    }
    return {100.0 * level.Peak(), 100.0 * level.Rms()};
}

RdsSpectrum MeasureRdsSpectrum(std::span<const double> composite, int rate)
{
    const PowerDensity spectrum(composite, rate);
    constexpr double centre = 57000.0, band = 3000.0, reach = 18000.0, piece = 100.0;
    // The spectrum ends at half the rate: at 128000 Hz the upper side stops at 64000 Hz, not
    // 75000.
    const double top = std::min(centre + reach, 0.5 * rate);
    const double inside = spectrum.BandPower(centre - band, centre + band);
    const double outside = spectrum.BandPower(centre - reach, centre - band) + spectrum.BandPower(centre + band, top);
    double strongest = 0.0;
    // The pieces next to the band start at 53900 and 60000 Hz; those between are skipped.
    for (double f = centre - reach; f + piece <= top; f += piece)
        if (f + piece <= centre - band || f >= centre + band)
            strongest = std::max(strongest, spectrum.BandPower(f, f + piece));
    return {10.0 * std::log10(outside / inside), 10.0 * std::log10(strongest / inside)};
}
