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
// every sample passes unchanged. Written as selects, the loop vectorises
// without a branch.
void CopyBoundedSamples(const double* in, int count, double* out)
{
    constexpr double limit = Multiplexer::largestInput;
    for (int i = 0; i < count; ++i) {
        const double x = in[i];
        const double limited = std::min(std::max(x, -limit), limit);
        out[i] = std::fabs(x) <= std::numeric_limits<double>::max() ? limited : 0.0;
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
    // Chunks end where a level window ends, so that a chunk's peaks belong to
    // one window.
    int count = 0;
    for (int first = 0; first < frames; first += count) {
        count = std::min({chunkFrames, frames - first, statisticsWindow - peakFrames});
        if (stereoBlock)
            ComposeChunk<true>(in + 2 * first, out + 2 * first, count, lowPass);
        else
            ComposeChunk<false>(in + 2 * first, out + 2 * first, count, lowPass);
    }
}

// One chunk through the whole path; each step runs over all its frames, so
// that every loop is either vectorised or carries only short recursions.
template <bool Stereo>
void Multiplexer::ComposeChunk(const double* in, double* out, int frames, SharedLowPass& lowPass)
{
    double* bounded = window.data() + 2 * history;
    CopyBoundedSamples(in, 2 * frames, bounded);
    lowPass.Filter(window.data(), frames, channels.data());
    ShapeChannels<Stereo>(frames);
    if constexpr (Stereo)
        ComposeStereo(frames, out);
    else
        ComposeMono(frames, out);
    CountLevels(bounded, out, frames);
}

// Gain 0.5, pre-emphasis and clipper of both channels, in place; in stereo
// also the oscillator step of every frame with its pilot and subcarrier
// samples. The filters' recursion and the oscillator's phase are independent
// chains, so one loop runs them side by side, each in the other's shadow.
// The filters and the oscillator run on local copies, whose state the
// compiler keeps in registers.
template <bool Stereo>
void Multiplexer::ShapeChannels(int frames)
{
    PreEmphasis left = emphasisLeft;
    PreEmphasis right = emphasisRight;
    WaveTable oscillator = *waveTable;
    for (int k = 0; k < frames; ++k) {
        channels[2 * k] = clipper.Update(left.Update(lowPassGain * channels[2 * k]));
        channels[2 * k + 1] = clipper.Update(right.Update(lowPassGain * channels[2 * k + 1]));
        if constexpr (Stereo) {
            oscillator.Advance();
            pilot[k] = oscillator.WTSinValue();
            subcarrier[k] = oscillator.WTSin2Value();
        }
    }
    emphasisLeft = left;
    emphasisRight = right;
    waveTable->wtPtr = oscillator.wtPtr;
}

void Multiplexer::ComposeStereo(int frames, double* out) const
{
    for (int k = 0; k < frames; ++k) {
        const double left = channels[2 * k];
        const double right = channels[2 * k + 1];
        const double m = sumWeight * (left + right) + pilotWeight * pilot[k] + differenceWeight * subcarrier[k] * (left - right);
        out[2 * k] = m;
        out[2 * k + 1] = m;
    }
}

void Multiplexer::ComposeMono(int frames, double* out) const
{
    for (int k = 0; k < frames; ++k) {
        const double m = 0.5 * (channels[2 * k] + channels[2 * k + 1]);
        out[2 * k] = m;
        out[2 * k + 1] = m;
    }
}

// Peaks of the bounded input and of the composite over the chunk, which lies
// in one level window; at the window's end they move the smoothed levels.
void Multiplexer::CountLevels(const double* in, const double* out, int frames)
{
    double left = peak[0], right = peak[1], composite = peak[2];
    for (int k = 0; k < frames; ++k) {
        left = std::max(left, std::fabs(in[2 * k]));
        right = std::max(right, std::fabs(in[2 * k + 1]));
        composite = std::max(composite, std::fabs(out[2 * k]));
    }
    peak[0] = left;
    peak[1] = right;
    peak[2] = composite;
    peakFrames += frames;
    if (peakFrames == statisticsWindow) {
        peakFrames = 0;
        for (int i = 0; i < 3; ++i) {
            std::atomic_ref<double>(signalStats[i])
                .store(levelAttack * peak[i] + levelKeep * signalStats[i], std::memory_order_relaxed);
            peak[i] = 0.0;
        }
    }
}
