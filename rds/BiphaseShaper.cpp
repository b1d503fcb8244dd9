// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/BiphaseShaper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The shaping filter's impulse response, x in bits from the impulse.
double Response(double x)
{
    const double denominator = 1.0 - 64.0 * x * x;
    // At x = ±1/8 the cosine and the denominator both vanish, and their quotient tends to π/4. The
    // table does land there: tau = 12/32 gives x = 0.375 − 0.25 = 1/8.
    if (std::fabs(denominator) < 1e-9)
        return std::numbers::pi / 4.0;
    return std::cos(4.0 * std::numbers::pi * x) / denominator;
}

// The windowed symbol, tau in bits from the start of its period.
double Symbol(double tau)
{
    const double fromCentre = tau - 0.5;
    if (std::fabs(fromCentre) >= BiphaseShaper::reach)
        return 0.0;
    const double window = std::cos(std::numbers::pi * fromCentre / (2.0 * BiphaseShaper::reach));
    return window * window * (Response(tau - 0.25) - Response(tau - 0.75));
}

}

BiphaseShaper::BiphaseShaper()
{
    for (int i = 0; i < span; ++i) {
        // Column 32 is stored too: shape[i][32] equals shape[i − 1][0], the place the symbol moves
        // to at the next Push, so consecutive periods join without a step.
        for (int m = 0; m <= samplesPerBit; ++m)
            shape[i][m] = Symbol(reach - i + static_cast<double>(m) / samplesPerBit);
    }
    double peak = 0.0;
    for (int m = 0; m <= samplesPerBit; ++m) {
        double worst = 0.0;
        // The magnitudes add up fully when each symbol's sign matches its shape, so this sum
        // bounds whatever symbols within ±1 can give.
        for (int i = 0; i < span; ++i)
            worst += std::fabs(shape[i][m]);
        peak = std::max(peak, worst);
    }
    for (auto& row : shape) {
        for (double& s : row)
            s /= peak;
    }
}

void BiphaseShaper::Push(double symbol)
{
    std::copy(symbols.begin() + 1, symbols.end(), symbols.begin());
    symbols.back() = symbol;
}

// samples needs room for 33 values. Places not yet pushed into hold 0 and add nothing.
void BiphaseShaper::Period(double level, double* samples) const
{
    std::array<double, samplesPerBit + 1> sum{};
    for (int i = 0; i < span; ++i) {
        const double a = symbols[i];
        for (int m = 0; m <= samplesPerBit; ++m)
            sum[m] += a * shape[i][m];
    }
    for (int m = 0; m <= samplesPerBit; ++m)
        samples[m] = level * sum[m];
}
