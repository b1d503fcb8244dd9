// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsBasebandFilter.h"

#include <algorithm>
#include <stdexcept>

namespace receiver {

// Filters complex samples with a symmetric impulse response, computing only the outputs that are
// kept. Process puts the input, a chunk at a time, behind the last size − 1 samples in window and
// appends its results to output. That history and untilOutput carry over between calls, so a
// signal may be split anywhere without changing the result.
RdsBasebandFilter::RdsBasebandFilter(std::vector<double> taps, int decimation)
    : size(taps.size()), decimation(decimation)
{
    // A decimation of 0 would never advance the output loop, and an even length has no middle tap.
    if (taps.empty() || taps.size() % 2 == 0 || decimation < 1)
        throw std::invalid_argument("baseband filter needs an odd number of taps and a decimation of at least 1");
    halfTaps.assign(taps.begin(), taps.begin() + static_cast<std::ptrdiff_t>(size / 2 + 1));
    window.assign(2 * (size - 1 + chunk), 0.0);
}

void RdsBasebandFilter::Process(std::span<const std::complex<double>> input, std::vector<std::complex<double>>& output)
{
    const std::size_t history = 2 * (size - 1);
    const std::size_t half = size / 2;
    const auto step = static_cast<std::size_t>(decimation);
    while (!input.empty()) {
        const std::size_t n = std::min(input.size(), chunk);
        for (std::size_t i = 0; i < n; ++i) {
            window[history + 2 * i] = input[i].real();
            window[history + 2 * i + 1] = input[i].imag();
        }
        std::size_t at = untilOutput;
        for (; at < n; at += step) {
            // Sample k from the window's start and sample k from its end
            // meet the same tap; re and im side by side, even and odd k apart.
            const double* first = window.data() + 2 * at;
            const double* last = first + history;
            double even[2] = {0.0, 0.0}, odd[2] = {0.0, 0.0};
            std::size_t k = 0;
            // With 7 taps, half is 3: this loop pairs samples 0 with 6 and 1 with 5, the next one
            // 2 with 4, and 3 is the middle.
            for (; k + 2 <= half; k += 2, first += 4, last -= 4)
                for (std::size_t j = 0; j < 2; ++j) {
                    even[j] += halfTaps[k] * (first[j] + last[j]);
                    odd[j] += halfTaps[k + 1] * (first[2 + j] + *(last - 2 + j));
                }
            for (; k < half; ++k, first += 2, last -= 2)
                for (std::size_t j = 0; j < 2; ++j)
                    even[j] += halfTaps[k] * (first[j] + last[j]);
            const double* middle = window.data() + 2 * (at + half);
            output.emplace_back(even[0] + odd[0] + halfTaps[half] * middle[0],
                                even[1] + odd[1] + halfTaps[half] * middle[1]);
        }
        // The overshoot is the next output's place in the following chunk: with decimation 10, a
        // first chunk of 1024 stops at 1030 and leaves 6.
        untilOutput = at - n;
        // The ranges overlap when n is below size − 1; copying forwards to the front allows that.
        std::copy(window.begin() + static_cast<std::ptrdiff_t>(2 * n),
                  window.begin() + static_cast<std::ptrdiff_t>(2 * n + history), window.begin());
        input = input.subspan(n);
    }
}

}
