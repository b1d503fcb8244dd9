#include "encoder/Multiplexer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace {

constexpr double lowPassGain = 0.5;
constexpr double levelAttack = 0.2;
constexpr double levelKeep = 0.8;

// NaN and ±infinity would stay in the pre-emphasis state and the levels for
// good; they enter the path as silence instead. A finite sample so large that
// the low-pass or pre-emphasis sum would overflow to infinity is limited to
// the largest magnitude the path carries without overflow; below that limit
// every sample passes unchanged.
void CopyBoundedSamples(const double* in, int count, double* out)
{
    constexpr double largestFinite = std::numeric_limits<double>::max();
    for (int i = 0; i < count; ++i) {
        const double finite = std::fabs(in[i]) <= largestFinite ? in[i] : 0.0;
        out[i] = std::clamp(finite, -Multiplexer::largestInput, Multiplexer::largestInput);
    }
}

}

Multiplexer::Multiplexer()
    : genSettings{.freq = 4800.0,
                  .sampleRate = 44100,
                  .spareFlag = true,
                  .constellationSize = 16,
                  .rollOff = 0.3,
                  .cyclesPerSymbol = 0.75,
                  .rrcTaps = 300,
                  .spareA = 200,
                  .spareB = 10,
                  .spareC = 200},
      dspGen(std::make_unique<TDspGen>(&genSettings)),
      waveTable(std::make_unique<WaveTable>(dspGen.get()))
{
}

void Multiplexer::Activate()
{
    genSettings.sampleRate = streamSampleRate;
    genSettings.freq = pilotFrequency;
    dspGen->ResetSettings();
    waveTable->RefreshSettings();
    SetPreEmphasis(TC_50us);
}

void Multiplexer::RequestPreEmphasis(TimeConstant tc)
{
    preEmphasisRequest.store(tc, std::memory_order_release);
}

void Multiplexer::SetPreEmphasis(TimeConstant tc)
{
    preEmphasisRequest.store(noRequest, std::memory_order_relaxed);
    ApplyPreEmphasis(tc);
}

void Multiplexer::TakePreEmphasisRequest()
{
    if (preEmphasisRequest.load(std::memory_order_relaxed) == noRequest)
        return;
    const std::int64_t tc = preEmphasisRequest.exchange(noRequest, std::memory_order_acquire);
    if (tc != noRequest)
        ApplyPreEmphasis(tc);
}

void Multiplexer::ApplyPreEmphasis(std::int64_t tc)
{
    const auto set = static_cast<PreEmphasis::TimeConstant>(static_cast<int>(tc));
    emphasisLeft.SetTc(set);
    emphasisRight.SetTc(set);
}

void Multiplexer::Update(double* in, double* out, int n)
{
    const int frames = std::max(n / 2, 0);
    SharedLowPass& lowPass = SharedLowPass::Instance();
    if (!lowPass.IsBuilt()) {
        // Designed once per process, on the first block, for this encoder's
        // rate. Should that fail, the block goes out silent and the next
        // block tries again: nothing may escape into the audio callback.
        try {
            lowPass.Build(genSettings.sampleRate);
        } catch (const std::exception&) {
            std::fill(out, out + 2 * frames, 0.0);
            return;
        }
    }

    const bool stereoBlock = stereo.load(std::memory_order_relaxed);
    TakePreEmphasisRequest();
    for (int first = 0; first < frames; first += chunkFrames) {
        const int count = std::min(chunkFrames, frames - first);
        if (stereoBlock)
            ComposeChunk<true>(in + 2 * first, out + 2 * first, count, lowPass);
        else
            ComposeChunk<false>(in + 2 * first, out + 2 * first, count, lowPass);
    }
}

template <bool Stereo>
void Multiplexer::ComposeChunk(const double* in, double* out, int frames, SharedLowPass& lowPass)
{
    CopyBoundedSamples(in, 2 * frames, input.data());
    lowPass.Filter(input.data(), frames, window.data(), filtered.data());

    // Working copies for the frame loop: as locals, the filter states, the
    // phase and the peaks stay in registers instead of being stored and
    // reloaded around every output write.
    PreEmphasis left = emphasisLeft;
    PreEmphasis right = emphasisRight;
    WaveTable oscillator = *waveTable;
    LevelWindow levels{{peak[0], peak[1], peak[2]}, peakFrames};
    for (int k = 0; k < frames; ++k) {
        const double l = clipper.Update(left.Update(lowPassGain * filtered[2 * k]));
        const double r = clipper.Update(right.Update(lowPassGain * filtered[2 * k + 1]));
        const double composite = Stereo ? ComposeStereo(oscillator, l, r) : ComposeMono(l, r);
        out[2 * k] = composite;
        out[2 * k + 1] = composite;
        CountLevels(levels, input[2 * k], input[2 * k + 1], composite);
    }
    emphasisLeft = left;
    emphasisRight = right;
    waveTable->wtPtr = oscillator.wtPtr;
    std::copy(std::begin(levels.peak), std::end(levels.peak), peak);
    peakFrames = levels.frames;
}

void Multiplexer::CountLevels(LevelWindow& levels, double left, double right, double composite)
{
    const double magnitudes[3] = {std::fabs(left), std::fabs(right), std::fabs(composite)};
    for (int i = 0; i < 3; ++i) {
        if (magnitudes[i] > levels.peak[i])
            levels.peak[i] = magnitudes[i];
    }
    if (++levels.frames < statisticsWindow)
        return;
    levels.frames = 0;
    for (int i = 0; i < 3; ++i) {
        std::atomic_ref<double>(signalStats[i])
            .store(levelAttack * levels.peak[i] + levelKeep * signalStats[i], std::memory_order_relaxed);
        levels.peak[i] = 0.0;
    }
}
