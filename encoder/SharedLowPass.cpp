#include "encoder/SharedLowPass.h"

#include <cassert>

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

    assert(leftLowPass->coefficients.size() == taps && rightLowPass->coefficients.size() == taps);
    frame_pair_filter::FoldCoefficients(leftLowPass->coefficients.data(), rightLowPass->coefficients.data(),
                                        foldedCoefficients.data());
    built = true;
}

void SharedLowPass::Filter(double* window, int frames, double* out)
{
    leftHistory->CopyNewest(taps - 1, window, 2);
    rightHistory->CopyNewest(taps - 1, window + 1, 2);
    const double* chunk = window + 2 * (taps - 1);
    leftHistory->PushStrided(chunk, frames, 2);
    rightHistory->PushStrided(chunk + 1, frames, 2);
    FilterFramePairs(window, foldedCoefficients.data(), frames, out);
}
