// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/SteepLowPass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "encoder/FramePair.h"

namespace {

// The modified Bessel function of the first kind, order 0, by its series.
double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; term > 1e-17 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

}

SteepLowPass::SteepLowPass()
{
    const double normalised = 2.0 * cutoff / stream::sampleRate;
    double sum = 0.0;
    for (int j = 0; j < taps; ++j) {
        const double m = j - centre;
        const double sinc = m == 0 ? normalised : std::sin(std::numbers::pi * normalised * m) / (std::numbers::pi * m);
        const double r = m / centre;
        coefficients[j] = sinc * BesselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / BesselI0(kaiserBeta);
        sum += coefficients[j];
    }
    for (double& h : coefficients)
        h /= sum;
}

void SteepLowPass::Filter(double* left, double* right, int frames)
{
    for (int first = 0; first < frames; first += pieceFrames) {
        const int count = std::min(pieceFrames, frames - first);
        FilterPiece(windows[0], left + first, count);
        FilterPiece(windows[1], right + first, count);
    }
}

void SteepLowPass::FilterPiece(Window& window, double* samples, int frames) const
{
    constexpr int kept = taps - 1;
    std::copy(samples, samples + frames, window.data() + kept);
    // The output of window sample k + taps − 1 in each lane of k's vector.
    const auto output = [&](int k, auto lanes) {
        using Lanes = decltype(lanes);
        const double* span = window.data() + k;
        const auto at = [span](int j) {
            Lanes x;
            std::memcpy(&x, span + j, sizeof x);
            return x;
        };
        // Four independent sums, so that the additions do not wait on each
        // other.
        Lanes sums[4] = {coefficients[centre] * at(centre), {}, {}, {}};
        int j = 0;
        for (; j + 4 <= centre; j += 4) {
            for (int i = 0; i < 4; ++i)
                sums[i] += coefficients[j + i] * (at(j + i) + at(taps - 1 - j - i));
        }
        for (; j < centre; ++j)
            sums[0] += coefficients[j] * (at(j) + at(taps - 1 - j));
        const Lanes sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        std::memcpy(samples + k, &sum, sizeof sum);
    };
    using Single = double __attribute__((vector_size(8)));
    int k = 0;
    for (; k + 2 <= frames; k += 2)
        output(k, FramePair{});
    if (k < frames)
        output(k, Single{});
    std::memmove(window.data(), window.data() + frames, sizeof(double) * kept);
}
