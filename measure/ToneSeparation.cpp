// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/ToneSeparation.h"

#include <algorithm>
#include <cmath>

#include "measure/MpxBands.h"

namespace tones {

namespace {

constexpr std::size_t halfWidth = 3;   // bins on each side of a peak: the Hann window's main lobe and more
constexpr std::size_t mostTones = 8;
constexpr double tonalShare = 0.9;
constexpr double smallestTone = 0.001;   // of the channel's power: lesser peaks are spurs
// rms of full scale, −80 dB: fainter tones lie in the noise of any
// recording, and a float file's rounding alone makes some
constexpr double faintestTone = 1e-4;
constexpr double weakerBy = 2.0;       // 3 dB

struct Peak {
    std::size_t bin;
    double power;
};

double Around(const std::vector<double>& bins, std::size_t centre)
{
    double sum = 0.0;
    for (std::size_t k = centre - halfWidth; k <= centre + halfWidth; ++k)
        sum += bins[k];
    return sum;
}

}

std::vector<MpxReport::Separation> FindSeparations(const PowerDensity& wanted, const PowerDensity& other,
                                                   bool fromLeft)
{
    const std::vector<double> a = wanted.Bins();
    const std::vector<double> b = other.Bins();
    const double width = wanted.BinWidth();
    const auto first = std::max(halfWidth, static_cast<std::size_t>(std::ceil(mpx::audioLow / width)));
    const std::size_t last = std::min(a.size() - 1 - halfWidth, static_cast<std::size_t>(mpx::audioHigh / width));
    const double total = wanted.BandPower(mpx::audioLow, mpx::audioHigh + width / 2.0);
    if (!(total > 0.0) || last <= first)
        return {};

    // Local maxima over ±halfWidth bins, the first of equal neighbours.
    std::vector<Peak> peaks;
    for (std::size_t k = first; k <= last; ++k) {
        bool highest = true;
        for (std::size_t j = k - halfWidth; j <= k + halfWidth && highest; ++j)
            highest = j < k ? a[j] < a[k] : a[j] <= a[k];
        if (highest)
            peaks.push_back({k, Around(a, k)});
    }
    std::ranges::sort(peaks, std::greater{}, &Peak::power);
    if (peaks.size() > mostTones)
        peaks.resize(mostTones);
    double held = 0.0;
    for (const Peak& peak : peaks)
        held += peak.power;
    if (held < tonalShare * total)
        return {};

    std::vector<MpxReport::Separation> found;
    for (const Peak& peak : peaks) {
        const double leaked = Around(b, peak.bin);
        if (peak.power < smallestTone * total || peak.power < faintestTone * faintestTone ||
            peak.power < weakerBy * leaked)
            continue;
        double centroid = 0.0;
        for (std::size_t k = peak.bin - halfWidth; k <= peak.bin + halfWidth; ++k)
            centroid += static_cast<double>(k) * a[k];
        found.push_back({fromLeft, width * centroid / peak.power, std::sqrt(peak.power),
                         10.0 * std::log10(peak.power / leaked)});
    }
    std::ranges::sort(found, {}, &MpxReport::Separation::frequency);
    return found;
}

}
