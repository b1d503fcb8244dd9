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
double Bounded(double x)
{
    return std::isfinite(x) ? std::copysign(Multiplexer::largestInput, x) : 0.0;
}

void CopyBoundedSamples(const double* in, int count, double* out)
{
    for (int i = 0; i < count; ++i)
        out[i] = std::fabs(in[i]) <= Multiplexer::largestInput ? in[i] : Bounded(in[i]);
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

// One chunk through the whole path; each step runs over all its frames, so
// that every loop is either vectorised or carries just one short recursion.
template <bool Stereo>
void Multiplexer::ComposeChunk(const double* in, double* out, int frames, SharedLowPass& lowPass)
{
    CopyBoundedSamples(in, 2 * frames, input.data());
    lowPass.Filter(input.data(), frames, window.data(), channels.data());
    EmphasizeAndClip(channels.data(), frames);
    if constexpr (Stereo) {
        RunPilot(frames);
        ComposeStereo(channels.data(), frames, out);
    } else {
        ComposeMono(channels.data(), frames, out);
    }
    CountLevels(input.data(), out, frames);
}

// Gain 0.5, pre-emphasis and clipper of both channels, in place. The filters
// run on local copies, whose state the compiler keeps in registers; the
// clipper's work overlaps the filters' recursion.
void Multiplexer::EmphasizeAndClip(double* channels, int frames)
{
    PreEmphasis left = emphasisLeft;
    PreEmphasis right = emphasisRight;
    for (int k = 0; k < frames; ++k) {
        channels[2 * k] = clipper.Update(left.Update(lowPassGain * channels[2 * k]));
        channels[2 * k + 1] = clipper.Update(right.Update(lowPassGain * channels[2 * k + 1]));
    }
    emphasisLeft = left;
    emphasisRight = right;
}

// The oscillator for the chunk's frames: the pilot at its phase and the
// subcarrier at twice that phase, after each frame's advance.
void Multiplexer::RunPilot(int frames)
{
    WaveTable oscillator = *waveTable;
    for (int k = 0; k < frames; ++k) {
        oscillator.Advance();
        pilot[k] = oscillator.WTSinValue();
        subcarrier[k] = oscillator.WTSin2Value();
    }
    waveTable->wtPtr = oscillator.wtPtr;
}

void Multiplexer::ComposeStereo(const double* channels, int frames, double* out) const
{
    for (int k = 0; k < frames; ++k) {
        const double left = channels[2 * k];
        const double right = channels[2 * k + 1];
        const double m = sumWeight * (left + right) + pilotWeight * pilot[k] + differenceWeight * subcarrier[k] * (left - right);
        out[2 * k] = m;
        out[2 * k + 1] = m;
    }
}

void Multiplexer::ComposeMono(const double* channels, int frames, double* out)
{
    for (int k = 0; k < frames; ++k) {
        const double m = 0.5 * (channels[2 * k] + channels[2 * k + 1]);
        out[2 * k] = m;
        out[2 * k + 1] = m;
    }
}

// Peaks of the raw input and of the composite; every 5000 frames, counted
// across chunks and blocks, they move the smoothed levels.
void Multiplexer::CountLevels(const double* in, const double* out, int frames)
{
    int k = 0;
    while (k < frames) {
        const int end = std::min(frames, k + statisticsWindow - peakFrames);
        double left = peak[0], right = peak[1], composite = peak[2];
        for (int i = k; i < end; ++i) {
            left = std::max(left, std::fabs(in[2 * i]));
            right = std::max(right, std::fabs(in[2 * i + 1]));
            composite = std::max(composite, std::fabs(out[2 * i]));
        }
        peak[0] = left;
        peak[1] = right;
        peak[2] = composite;
        peakFrames += end - k;
        k = end;
        if (peakFrames == statisticsWindow) {
            peakFrames = 0;
            for (int i = 0; i < 3; ++i) {
                std::atomic_ref<double>(signalStats[i])
                    .store(levelAttack * peak[i] + levelKeep * signalStats[i], std::memory_order_relaxed);
                peak[i] = 0.0;
            }
        }
    }
}
