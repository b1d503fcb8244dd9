// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsFilterDesign.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace receiver::rdsfilter {

namespace {

constexpr double pi = std::numbers::pi;

// Modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

double KaiserWindow(int n, int size, double beta)
{
    const double r = 2.0 * n / (size - 1) - 1.0;
    return BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(beta);
}

std::vector<double> NormalisedToUnitGain(std::vector<double> taps)
{
    const double sum = std::accumulate(taps.begin(), taps.end(), 0.0);
    for (double& tap : taps)
        tap /= sum;
    return taps;
}

}

std::vector<double> LowPass(double passEdge, double stopEdge, double attenuation, double rate)
{
    if (!(passEdge > 0.0 && passEdge < stopEdge && stopEdge < rate / 2.0) || attenuation < 21.0 || attenuation > 120.0)
        throw std::invalid_argument("low-pass edges or attenuation out of range");
    // Kaiser's estimates of the length and the window's shape, for 3 dB
    // more than asked: the estimates fall a little short at times.
    const double design = attenuation + 3.0;
    const double transition = 2.0 * pi * (stopEdge - passEdge) / rate;
    int size = static_cast<int>(std::ceil((design - 7.95) / (2.285 * transition))) + 1;
    size += 1 - size % 2;
    const double beta = design > 50.0 ? 0.1102 * (design - 8.7)
                                      : 0.5842 * std::pow(design - 21.0, 0.4) + 0.07886 * (design - 21.0);
    const double cutoff = (passEdge + stopEdge) / (2.0 * rate);   // cycles per sample
    const int middle = size / 2;
    std::vector<double> taps(static_cast<std::size_t>(size));
    for (int n = 0; n <= middle; ++n) {
        const double x = 2.0 * pi * cutoff * (middle - n);
        const double sinc = n == middle ? 1.0 : std::sin(x) / x;
        taps[static_cast<std::size_t>(n)] = taps[static_cast<std::size_t>(size - 1 - n)] = sinc * KaiserWindow(n, size, beta);
    }
    return NormalisedToUnitGain(std::move(taps));
}

std::vector<double> ShapingFilter(double rate, double spanBits)
{
    if (!(spanBits >= 2.0) || !(rate > 4.0 * 2.0 * bitRate))
        throw std::invalid_argument("shaping filter span or rate out of range");
    // h(t) = ∫ cos(a·f)·e^(j2πft) df over |f| ≤ F, with a = π·t_d/4 and
    // F = 2/t_d, so that a·F = π/2:  h(t) = 2a·cos(2πt·F) / (a² − (2πt)²),
    // which tends to F where the denominator vanishes (t = ±t_d/8).
    const double td = 1.0 / bitRate;
    const double a = pi * td / 4.0;
    const double bandEdge = 2.0 / td;
    const int middle = static_cast<int>(std::lround(spanBits * td * rate / 2.0));
    const int size = 2 * middle + 1;
    std::vector<double> taps(static_cast<std::size_t>(size));
    for (int n = 0; n <= middle; ++n) {
        const double b = 2.0 * pi * (middle - n) / rate;
        const double denominator = a * a - b * b;
        const double h = std::abs(denominator) < 1e-9 * a * a ? bandEdge
                                                             : 2.0 * a * std::cos(b * bandEdge) / denominator;
        taps[static_cast<std::size_t>(n)] = taps[static_cast<std::size_t>(size - 1 - n)] = h * KaiserWindow(n, size, 3.0);
    }
    return NormalisedToUnitGain(std::move(taps));
}

}
