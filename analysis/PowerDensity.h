#pragma once

#include <span>
#include <vector>

// The averaged power spectrum of a recorded signal (Welch's method: Hann
// windows of `size` samples, half overlapping, each through a radix-2 FFT),
// calibrated so that the powers of all bins add up to the signal's mean
// square: a sine of amplitude A contributes A²/2, spread over the few bins
// of its window's main lobe. Costs size·log2(size) per half window.
class PowerDensity {
public:
    // size is a power of two no longer than x.
    PowerDensity(std::span<const double> x, double rate, int size = 65536);

    // Mean-square power in [low, high) Hz, bins taken by their centres.
    double BandPower(double low, double high) const;
    double TotalPower() const;
    double BinWidth() const { return rate / static_cast<double>(2 * (power.size() - 1)); }

private:
    double rate;
    std::vector<double> power;   // one-sided: bins 0 … size/2
};
