// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/DeviationMeter.h"

#include <algorithm>
#include <cmath>
#include <functional>

// Gathers level statistics from a stream delivered in spans of any length, one entry per second of
// rate samples. Add fills the current second and CloseSecond turns it into an entry and resets it,
// while the peak and its position run on across seconds. Finish comes after the last Add, to close
// a partial second.
DeviationMeter::DeviationMeter(int rate) : rate(static_cast<std::size_t>(rate))
{
    largest.reserve(TopCount(this->rate));
}

void DeviationMeter::Add(std::span<const double> x)
{
    const std::size_t kept = TopCount(rate);
    for (std::size_t done = 0; done < x.size();) {
        // Stops at the second's end: with 190000 of 192000 filled, 8096 samples split into 2000
        // and 6096.
        const std::size_t take = std::min(rate - filled, x.size() - done);
        double blockSum = 0.0, blockSquares = 0.0;
        for (std::size_t n = 0; n < take; ++n) {
            const double value = x[done + n];
            const double magnitude = std::fabs(value);
            blockSum += value;
            blockSquares += value * value;
            // std::greater puts the smallest kept magnitude in front, the one a newcomer must
            // beat.
            if (largest.size() < kept) {
                largest.push_back(magnitude);
                std::ranges::push_heap(largest, std::greater{});
            } else if (magnitude > largest.front()) {
                std::ranges::pop_heap(largest, std::greater{});
                largest.back() = magnitude;
                std::ranges::push_heap(largest, std::greater{});
            }
            // Strictly greater, so the first of equal peaks keeps its position.
            if (magnitude > peak) {
                peak = magnitude;
                peakSample = total + n;
            }
        }
        sum += blockSum;
        squares += blockSquares;
        filled += take;
        done += take;
        total += take;
        if (filled == rate)
            CloseSecond();
    }
}

void DeviationMeter::Finish()
{
    if (filled > 0)
        CloseSecond();
}

void DeviationMeter::CloseSecond()
{
    // The heap holds the min(filled, TopCount(rate)) largest magnitudes; a
    // partial second needs fewer of them.
    std::ranges::sort(largest, std::greater{});
    const double percentile = largest[std::min(TopCount(filled), largest.size()) - 1];
    seconds.push_back({filled, largest.front(), percentile, squares / static_cast<double>(filled)});
    largest.clear();
    filled = 0;
    squares = 0.0;
}
