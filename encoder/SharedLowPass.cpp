#include "encoder/SharedLowPass.h"

#include <algorithm>
#include <cassert>

#include "encoder/FramePairFilter.h"

constinit SharedLowPass SharedLowPass::instance;

void SharedLowPass::Build(double rate)
{
    const Low_pass request{cutoff, rate, points};
    if (!leftHistory)
        leftHistory.emplace(historyLength, 10, No_fade_in);
    if (!leftLowPass)
        leftLowPass.emplace(request, 1.0);
    if (!rightHistory)
        rightHistory.emplace(historyLength, 10, No_fade_in);
    if (!rightLowPass)
        rightLowPass.emplace(request, 1.0);

    const std::vector<double>& left = leftLowPass->coefficients;
    const std::vector<double>& right = rightLowPass->coefficients;
    assert(left.size() == taps && right.size() == taps);
    std::vector<double> pairs(2 * taps);
    for (int j = 0; j < taps; ++j) {
        pairs[2 * j] = left[j];
        pairs[2 * j + 1] = right[j];
    }
    pairCoefficients = std::move(pairs);
}

void SharedLowPass::Filter(const double* in, int frames, double* window, double* out)
{
    // The window: the taps − 1 frames before this chunk, from the histories,
    // then the chunk itself, already interleaved.
    leftHistory->CopyNewest(taps - 1, window, 2);
    rightHistory->CopyNewest(taps - 1, window + 1, 2);
    std::copy(in, in + 2 * frames, window + 2 * (taps - 1));
    for (int k = 0; k < frames; ++k) {
        leftHistory->push(in[2 * k]);
        rightHistory->push(in[2 * k + 1]);
    }
    FilterFramePairs(window, pairCoefficients.data(), taps, frames, out);
}
