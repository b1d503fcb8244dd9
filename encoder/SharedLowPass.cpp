#include "encoder/SharedLowPass.h"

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
    for (int k = 0; k < frames; ++k) {
        leftHistory->push(in[2 * k]);
        rightHistory->push(in[2 * k + 1]);
    }
    const int span = frames + taps - 1;
    leftHistory->CopyNewest(span, window, 2);
    rightHistory->CopyNewest(span, window + 1, 2);
    FilterFramePairs(window, pairCoefficients.data(), taps, frames, out);
}
