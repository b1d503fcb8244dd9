// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/RootRaisedCosine.h"

#include <cmath>
#include <cstddef>
#include <numbers>

RootRaisedCosine::RootRaisedCosine(TDspGen* gen) : gen(gen)
{
    RefreshSettings();
}

void RootRaisedCosine::RefreshSettings()
{
    // Also holds for negative counts: -3 % 2 is -1, so -3 becomes -4, and the length is then taken
    // as 0.
    if (gen->rrcTaps % 2 != 0) {
        --gen->rrcTaps;
    }
    const int length = gen->rrcTaps > 0 ? gen->rrcTaps : 0;
    taps.resize(static_cast<std::size_t>(length));

    constexpr double pi = std::numbers::pi;
    // Samples per symbol: 48000 / (1800 / 0.75) = 20.
    const double T = gen->sampleRate / (gen->freq / gen->cyclesPerSymbol);
    const double beta = gen->rollOff;
    // With 8 taps the centre is 4 and t runs from -4 to 3.
    const int centre = length / 2;
    for (int i = 0; i < length; ++i) {
        double tap = 0.0;
        const double t = i - centre;
        const double r = 4.0 * beta * t / T;
        const double x = r * r;
        if (i == centre) {
            tap = (pi * (1.0 - beta) + 4.0 * beta) / (pi * std::sqrt(T));
        } else if (beta == 0.0) {
            // The limit of the general form: a plain sinc, which that form
            // would give as 0 * infinity.
            tap = std::sin(pi * t / T) / (pi * t / T) / std::sqrt(T);
        } else if (std::fabs(1.0 - x) < 1e-10) {
            // t = +-T / (4 beta), where the general form is 0 / 0.
            tap = beta * ((pi + 2.0) * std::sin(pi / (4.0 * beta)) + (pi - 2.0) * std::cos(pi / (4.0 * beta)))
                  / (pi * std::sqrt(2.0 * T));
        } else {
            // t and beta are both nonzero here, so the inner division is defined.
            tap = (4.0 * beta / (pi * std::sqrt(T)))
                  * (std::cos(pi * (1.0 + beta) * t / T) + std::sin(pi * (1.0 - beta) * t / T) * T / (4.0 * beta * t))
                  / (1.0 - x);
        }
        taps[static_cast<std::size_t>(i)] = tap;
    }
}
