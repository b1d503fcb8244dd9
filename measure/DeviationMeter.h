// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

// The composite's excursion second by second (full scale 1.0 = full
// deviation): the peak, the 99.9th percentile of |x| (what engineers call
// the peak without overshoots: the level that only 0.1 % of the second's
// samples exceed) and the mean square, the base of the MPX power. Keeps the
// second's largest 0.1 % of magnitudes in a heap (most samples cost one
// comparison) and a few numbers per second.
class DeviationMeter {
public:
    struct Second {
        std::size_t samples;   // the rate, but fewer in a last, partial second
        double peak;
        double percentile;     // 99.9th percentile of |x|
        double meanSquare;
    };

    explicit DeviationMeter(int rate);

    void Add(std::span<const double> x);
    // Closes a partial last second.
    void Finish();

    const std::vector<Second>& Seconds() const { return seconds; }
    // The highest |x| and the sample where it first occurs.
    double Peak() const { return peak; }
    std::size_t PeakSample() const { return peakSample; }
    double Mean() const { return total > 0 ? sum / static_cast<double>(total) : 0.0; }

    // How many of a second's n largest magnitudes reach its 99.9th
    // percentile: it is the smallest value that at least 99.9 % of the n
    // samples do not exceed.
    static std::size_t TopCount(std::size_t n) { return n - (999 * n + 999) / 1000 + 1; }

private:
    void CloseSecond();

    std::size_t rate;
    std::vector<double> largest;   // a min-heap of the second's TopCount(rate) largest |x|
    std::size_t filled = 0;
    double squares = 0.0;
    std::vector<Second> seconds;
    std::size_t total = 0;
    double sum = 0.0;
    double peak = 0.0;
    std::size_t peakSample = 0;
};
