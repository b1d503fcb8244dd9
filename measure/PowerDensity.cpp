// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/PowerDensity.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

// Sums the bin powers of a signal's Welch frames and divides by the frame count only on reading,
// so results can be read between frames. Frames come from the caller through Add, or from the
// second constructor, which cuts up a whole signal itself. BinWidth() sizes sum, so rate and size
// must stay declared before it.
PowerDensity::PowerDensity(double rate, std::size_t size, double upTo)
    : rate(rate),
      size(size),
      sum(std::min(size / 2 + 1, static_cast<std::size_t>(std::floor(std::min(upTo, rate) / BinWidth())) + 1), 0.0)
{
}

PowerDensity::PowerDensity(std::span<const double> x, double rate, int size)
    : PowerDensity(rate, static_cast<std::size_t>(std::max(size, 0)))
{
    // A negative size turns huge in this cast and is refused here; zero, or a size that is no
    // power of two, is refused by WelchFrames.
    if (static_cast<std::size_t>(size) > x.size())
        throw std::invalid_argument("spectrum size must be a power of two no longer than the signal");
    WelchFrames welch(this->size);
    welch.Add(x, {}, [&](WelchFrames::Spectrum spectrum, WelchFrames::Spectrum) { Add(welch, spectrum); });
}

void PowerDensity::Add(const WelchFrames& welch, WelchFrames::Spectrum spectrum)
{
    for (std::size_t k = 0; k < sum.size(); ++k)
        sum[k] += welch.BinPower(k, spectrum[k]);
    ++frames;
}

double PowerDensity::BandPower(double low, double high) const
{
    const double width = BinWidth();
    double band = 0.0;
    for (std::size_t k = 0; k < sum.size(); ++k) {
        const double centre = width * static_cast<double>(k);
        // Half-open, so a bin on the edge of two adjoining bands counts once.
        if (centre >= low && centre < high)
            band += sum[k];
    }
    return frames > 0 ? band / static_cast<double>(frames) : 0.0;
}

double PowerDensity::TotalPower() const
{
    return frames > 0 ? std::accumulate(sum.begin(), sum.end(), 0.0) / static_cast<double>(frames) : 0.0;
}

std::vector<double> PowerDensity::Bins() const
{
    std::vector<double> bins(sum);
    for (double& p : bins)
        p /= static_cast<double>(std::max<std::size_t>(frames, 1));
    return bins;
}
