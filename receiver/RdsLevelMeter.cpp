// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsLevelMeter.h"

#include <algorithm>
#include <cmath>

#include "receiver/RdsFilterDesign.h"

namespace receiver {

RdsLevelMeter::RdsLevelMeter(double rate)
    : filter(rdsfilter::LowPass(2400.0, 4000.0, 60.0, rate), 1),
      settling(static_cast<std::uint64_t>(filter.Delay()) + 1)
{
}

void RdsLevelMeter::Process(std::span<const std::complex<double>> subcarrier)
{
    filtered.clear();
    filter.Process(subcarrier, filtered);
    for (const std::complex<double>& b : filtered) {
        if (settling > 0) {
            --settling;
            continue;
        }
        const double square = std::norm(b);
        sumOfSquares += square;
        ++count;
        // A local maximum of |b|²: the top of the parabola through it and
        // its neighbours.
        if (previous >= before && previous >= square && previous > 0.0) {
            const double curvature = before - 2.0 * previous + square;
            const double top = curvature < 0.0 ? previous - (before - square) * (before - square) / (8.0 * curvature) : previous;
            peakSquare = std::max(peakSquare, top);
        }
        before = previous;
        previous = square;
    }
}

double RdsLevelMeter::Rms() const
{
    // The passband signal s·sin φ has half the mean square of its envelope s.
    return count == 0 ? 0.0 : std::sqrt(sumOfSquares / static_cast<double>(count) / 2.0);
}

double RdsLevelMeter::Peak() const
{
    return std::sqrt(std::max(peakSquare, previous));
}

}
