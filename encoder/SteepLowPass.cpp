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

void SteepLowPass::Filter(double* channels, int frames)
{
    constexpr int kept = taps - 1;
    std::memcpy(window.data() + 2 * kept, channels, 2 * sizeof(double) * static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        const double* span = window.data() + 2 * k;
        const auto at = [span](int j) {
            FramePair x;
            std::memcpy(&x, span + 2 * j, sizeof x);
            return x;
        };
        // Four independent sums, so that the additions do not wait on each
        // other.
        FramePair sums[4] = {Both(coefficients[centre]) * at(centre), {}, {}, {}};
        int j = 0;
        for (; j + 4 <= centre; j += 4) {
            for (int i = 0; i < 4; ++i)
                sums[i] += Both(coefficients[j + i]) * (at(j + i) + at(taps - 1 - j - i));
        }
        for (; j < centre; ++j)
            sums[0] += Both(coefficients[j]) * (at(j) + at(taps - 1 - j));
        const FramePair sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        std::memcpy(channels + 2 * k, &sum, sizeof sum);
    }
    std::memmove(window.data(), window.data() + 2 * frames, 2 * sizeof(double) * kept);
}
