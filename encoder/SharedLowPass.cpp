// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/SharedLowPass.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

// Low-pass filters two channels chunk by chunk, on state that one static instance keeps for the
// process. Build comes first; then each block calls LoadHistory, and for each chunk fills
// ChunkInput and calls Filter. The kernels read windows, while the two histories carry samples
// from block to block.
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
    for (int j = 0; j < taps; ++j) {
        leftScaled[j] = gain * leftLowPass->coefficients[j];
        rightScaled[j] = gain * rightLowPass->coefficients[j];
    }
    direct_form::FoldCoefficients(leftScaled.data(), leftFolded.data());
    direct_form::FoldCoefficients(rightScaled.data(), rightFolded.data());
    if (!direct)
        direct = &processor::Widest(direct_form::variants);
    if (!fast)
        fast = &processor::Widest(overlap_save::variants);
    PrepareTransforms();
    // Set last, so a throw above leaves IsBuilt false.
    built = true;
}

void SharedLowPass::UseVariants(const direct_form::Variant& directForm, const overlap_save::Variant& transform)
{
    direct = &directForm;
    fast = &transform;
    // Spectra depend on the variant that prepared them, so they are redone here; before Build
    // there are no coefficients to transform.
    if (built)
        PrepareTransforms();
}

// One spectrum serves both channels when their filters are the same, as
// designed: half the tables to keep in the caches.
void SharedLowPass::PrepareTransforms()
{
    fast->prepare(leftScaled.data(), spectra[0], work);
    rightSpectrum = &spectra[0];
    if (rightScaled != leftScaled) {
        fast->prepare(rightScaled.data(), spectra[1], work);
        rightSpectrum = &spectra[1];
    }
}

void SharedLowPass::LoadHistory()
{
    leftHistory->CopyNewest(history, windows[0].data(), 1);
    rightHistory->CopyNewest(history, windows[1].data(), 1);
    // Rescanned for each block, since Filter carries only an upper bound from chunk to chunk.
    historyPeak = 0.0;
    for (const auto& window : windows) {
        for (int i = 0; i < history; ++i)
            historyPeak = std::max(historyPeak, std::fabs(window[i]));
    }
}

// Both channels share one choice of kernel, as historyPeak spans both windows: a left sample over
// the limit puts the right channel on the direct form too.
void SharedLowPass::Filter(int frames, double inputPeak, double* left, double* right)
{
    // A transform takes up to two hops and costs about as much as the
    // direct form of one.
    const bool transform = 2 * frames >= ChunkFrames() &&
                           std::max(historyPeak, inputPeak) <= overlap_save::fftInputLimit;
    double* const outs[2] = {left, right};
    const double* const folded[2] = {leftFolded.data(), rightFolded.data()};
    const overlap_save::Spectrum* const spectrum[2] = {&spectra[0], rightSpectrum};
    for (int c = 0; c < 2; ++c) {
        if (transform)
            fast->run(windows[c].data(), *spectrum[c], frames, outs[c], work);
        else
            direct->run(windows[c].data(), folded[c], frames, outs[c]);
    }

    leftHistory->PushSamples(ChunkInput(0), frames);
    rightHistory->PushSamples(ChunkInput(1), frames);
    // The newest taps − 1 samples become the next chunk's history; a short
    // chunk keeps some of those before it.
    for (auto& window : windows)
        std::memmove(window.data(), window.data() + frames, sizeof(double) * history);
    // With 118 frames or more, the kept samples all come from this chunk and the old peak can go.
    // With 100, 18 older samples remain, so the maximum stays: perhaps too high, never too low.
    historyPeak = frames >= history ? inputPeak : std::max(historyPeak, inputPeak);
}
