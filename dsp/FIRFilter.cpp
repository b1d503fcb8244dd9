// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/FIRFilter.h"

#include <cstddef>

double FIRFilter::Update(double input)
{
    const std::size_t n = coefficients.size();
    if (history.size() != n) {
        history.resize(n);
        writePos = 0;
    }
    if (n == 0) {
        return 0.0;
    }
    std::size_t oldest = writePos % n;
    history[oldest] = input;
    oldest = (oldest + 1) % n;
    writePos = static_cast<std::uint32_t>(oldest);

    // The walk from the oldest sample round the ring, taken as two straight
    // runs over the storage in the same order.
    long double sum = 0.0L;
    const std::size_t run = n - oldest;
    for (std::size_t i = 0; i < run; ++i) {
        sum += coefficients[i] * history[oldest + i];
    }
    for (std::size_t i = 0; i < oldest; ++i) {
        sum += coefficients[run + i] * history[i];
    }
    return static_cast<double>(sum);
}
