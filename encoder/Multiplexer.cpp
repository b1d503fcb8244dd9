#include "encoder/Multiplexer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>

#include "encoder/ClipperPair.h"
#include "encoder/CompositionWeights.h"
#include "encoder/EmphasisPair.h"
#include "encoder/FramePair.h"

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
    constexpr double limit = Multiplexer::largestInput;
    if (!std::isfinite(x))
        return 0.0;
    return std::min(std::max(x, -limit), limit);
}

// Copies frames interleaved frames from in to out, bounded, and returns the
// peak magnitudes of the bounded left and right samples. Nearly always every
// sample is in range: the copy notes whether one was not (a NaN compares
// false) and only then goes over the frames again, sample by sample.
FramePair CopyBoundedSamples(const double* in, int frames, double* out)
{
    constexpr FramePair limit = Both(Multiplexer::largestInput);
    FrameMask inside = ~FrameMask{};
    double left = 0.0, right = 0.0;
    for (int k = 0; k < frames; ++k) {
        FramePair frame;
        std::memcpy(&frame, in + 2 * k, sizeof frame);
        std::memcpy(out + 2 * k, &frame, sizeof frame);
        const FramePair magnitude = Magnitude(frame);
        inside &= magnitude <= limit;
        left = std::max(left, magnitude[0]);
        right = std::max(right, magnitude[1]);
    }
    if (!(inside[0] & inside[1])) {
        left = right = 0.0;
        for (int k = 0; k < frames; ++k) {
            out[2 * k] = Bounded(in[2 * k]);
            out[2 * k + 1] = Bounded(in[2 * k + 1]);
            left = std::max(left, std::fabs(out[2 * k]));
            right = std::max(right, std::fabs(out[2 * k + 1]));
        }
    }
    return FramePair{left, right};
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

void Multiplexer::SwitchOn(bool stereoMode, TimeConstant tc)
{
    genSettings.sampleRate = stream::sampleRate;
    genSettings.freq = stream::pilotFrequency;
    dspGen->ResetSettings();
    waveTable->RefreshSettings();
    EnableStereo(stereoMode);
    SetPreEmphasis(tc);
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

void Multiplexer::EnableStereo(bool on)
{
    stereo.store(on, std::memory_order_relaxed);
    const std::lock_guard lock(rdsControl);
    if (rds)
        rds->Publish(RdsForMode(rdsContent));
}

void Multiplexer::SetUpRds(const RdsContent& content)
{
    const std::lock_guard lock(rdsControl);
    rdsContent = content;
    rdsLevel = content.level;
    rds = std::make_unique<RdsGenerator>(dspGen->sinTable, RdsForMode(content));
    rdsWeights = weight::WithRds(rdsLevel);
}

void Multiplexer::PublishRds(const RdsContent& content)
{
    const std::lock_guard lock(rdsControl);
    if (!rds)
        return;
    rdsContent = content;
    rds->Publish(RdsForMode(content));
}

void Multiplexer::SetRdsClock(const programme_clock::Anchor& anchor)
{
    const std::lock_guard lock(rdsControl);
    if (rds)
        rds->SetClock(anchor);
}

void Multiplexer::SetSteepLowPass(bool on)
{
    steepLowPass = on ? std::make_unique<SteepLowPass>() : nullptr;
}

std::int64_t Multiplexer::RdsBitOnAir() const
{
    const std::lock_guard lock(rdsControl);
    return rds ? rds->BitOnAir() : 0;
}

// What the generator sends of a content: DI's stereo bit from the mode, the
// level of the set-up.
RdsContent Multiplexer::RdsForMode(RdsContent content) const
{
    content.di = static_cast<std::uint8_t>((content.di & ~1) | (stereo.load(std::memory_order_relaxed) ? 1 : 0));
    content.level = rdsLevel;
    return content;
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
    const bool rdsBlock = rds != nullptr;
    TakePreEmphasisRequest();
    const auto compose = stereoBlock ? (rdsBlock ? &Multiplexer::ComposeChunk<true, true>
                                                 : &Multiplexer::ComposeChunk<true, false>)
                                     : (rdsBlock ? &Multiplexer::ComposeChunk<false, true>
                                                 : &Multiplexer::ComposeChunk<false, false>);
    int segment = 0;
    for (int start = 0; start < frames; start += segment) {
        segment = std::min(segmentFrames, frames - start);
        // The pilot's tones for stereo, its phases for the RDS term.
        if (stereoBlock && rdsBlock)
            Oscillate<true, true>(segment);
        else if (stereoBlock)
            Oscillate<true, false>(segment);
        else if (rdsBlock)
            Oscillate<false, true>(segment);
        // The RDS term of the segment, from the pilot's phase of each frame.
        if (rdsBlock)
            rds->Generate(phases.data(), segment, rdsTerm.data());
        // Chunks end where a level window ends, so that a chunk's peaks
        // belong to one window.
        int count = 0;
        for (int first = 0; first < segment; first += count) {
            count = std::min({chunkFrames, segment - first, statisticsWindow - peakFrames});
            const int at = start + first;
            (this->*compose)(in + 2 * at, out + 2 * at, count, first, lowPass);
        }
    }
}

// One chunk through the whole path; each step runs over all its frames, so
// that every loop is either vectorised or carries only one short recursion.
// The gain shares its pass with the pre-emphasis, which it feeds.
template <bool Stereo, bool Rds>
void Multiplexer::ComposeChunk(const double* in, double* out, int frames, int segmentFrame, SharedLowPass& lowPass)
{
    double* bounded = window.data() + 2 * history;
    const FramePair inputPeaks = CopyBoundedSamples(in, frames, bounded);
    lowPass.Filter(window.data(), frames, channels.data());
    if (steepLowPass)
        steepLowPass->Filter(channels.data(), frames);
    const int atKnee = GainAndPreEmphasis(frames);
    Clip(atKnee);
    const double outputPeak =
        Stereo ? ComposeStereo<Rds>(frames, segmentFrame, out) : ComposeMono<Rds>(frames, segmentFrame, out);
    CountLevels(inputPeaks[0], inputPeaks[1], outputPeak, frames);
}

// Gain 0.5 and pre-emphasis of both channels, in place, the two channels as
// one vector and four frames per step. As they pass, the frames with a
// channel at or above the clipper's knee are listed for Clip; returns how
// many.
int Multiplexer::GainAndPreEmphasis(int frames)
{
    EmphasisPair emphasis(emphasisLeft, emphasisRight);
    const FramePair knee = {clipper.compressionPoint, clipper.compressionPoint};
    int listed = 0;
    // Every frame is written to the list and counted only when it needs the
    // clipper: no branch on the signal.
    const auto list = [&](FramePair frame, int k) {
        const FrameMask below = Magnitude(frame) < knee;
        clipList[listed] = k;
        listed += static_cast<int>(1 + (below[0] & below[1]));
    };
    int k = 0;
    for (; k + 4 <= frames; k += 4) {
        FramePair group[4];
        std::memcpy(group, &channels[2 * k], sizeof group);
        for (FramePair& frame : group)
            frame *= lowPassGain;
        emphasis.UpdateFour(group);
        std::memcpy(&channels[2 * k], group, sizeof group);
        for (int i = 0; i < 4; ++i)
            list(group[i], k + i);
    }
    for (; k < frames; ++k) {
        FramePair last;
        std::memcpy(&last, &channels[2 * k], sizeof last);
        last = emphasis.Update(lowPassGain * last);
        std::memcpy(&channels[2 * k], &last, sizeof last);
        list(last, k);
    }
    emphasis.Store(emphasisLeft, emphasisRight);
    return listed;
}

// The clipper on the listed frames only (below the knee it changes nothing),
// both channels at once and without a branch: which side of the knee or of
// the table's end a sample lies is as hard to predict as the programme.
void Multiplexer::Clip(int listed)
{
    const ClipperPair clip(clipper);
    for (int i = 0; i < listed; ++i) {
        double* frame = &channels[2 * clipList[i]];
        FramePair pair;
        std::memcpy(&pair, frame, sizeof pair);
        pair = clip(pair);
        std::memcpy(frame, &pair, sizeof pair);
    }
}

// The oscillator steps once per frame, on a working copy whose phase the
// compiler keeps in a register. Tones: the pilot, the sine at its phase, and
// the subcarrier, the sine at twice that phase, for stereo. Phases: the
// phase itself, for the RDS term. Once the phase is known to stay within the
// cycle, the segment's lookups skip the clamps.
template <bool Tones, bool Phases>
void Multiplexer::Oscillate(int frames)
{
    WaveTable oscillator = *waveTable;
    if (oscillator.StaysInCycle())
        OscillateFrames<true, Tones, Phases>(oscillator, frames);
    else
        OscillateFrames<false, Tones, Phases>(oscillator, frames);
    waveTable->wtPtr = oscillator.wtPtr;
}

template <bool InCycle, bool Tones, bool Phases>
void Multiplexer::OscillateFrames(WaveTable& oscillator, int frames)
{
    double* pilots = pilot.data();
    double* subcarriers = subcarrier.data();
    for (int k = 0; k < frames; ++k) {
        oscillator.Advance();
        if constexpr (Phases)
            phases[k] = oscillator.wtPtr;
        if constexpr (Tones && InCycle)
            oscillator.WTSinAndSin2ValueInCycle(pilots[k], subcarriers[k]);
        else if constexpr (Tones)
            oscillator.WTSinAndSin2Value(pilots[k], subcarriers[k]);
    }
}

// The composite of a chunk whose oscillator values (and RDS term) begin at
// segmentFrame, two frames per step: their left samples in one vector, their
// right samples in another. Returns the peak magnitude of the composite.
template <bool Rds>
double Multiplexer::ComposeStereo(int frames, int segmentFrame, double* out) const
{
    const weight::Audio w = Rds ? rdsWeights : weight::withoutRds;
    const double* pilots = pilot.data() + segmentFrame;
    const double* subcarriers = subcarrier.data() + segmentFrame;
    const double* terms = rdsTerm.data() + segmentFrame;
    FramePair peaks = {};
    int k = 0;
    for (; k + 2 <= frames; k += 2) {
        FramePair first, second, p, s;
        std::memcpy(&first, &channels[2 * k], sizeof first);
        std::memcpy(&second, &channels[2 * k + 2], sizeof second);
        std::memcpy(&p, pilots + k, sizeof p);
        std::memcpy(&s, subcarriers + k, sizeof s);
        const FramePair left = __builtin_shufflevector(first, second, 0, 2);
        const FramePair right = __builtin_shufflevector(first, second, 1, 3);
        FramePair m = Both(w.sum) * (left + right) + Both(weight::pilot) * p + Both(w.difference) * s * (left - right);
        if constexpr (Rds) {
            FramePair r;
            std::memcpy(&r, terms + k, sizeof r);
            m += r;
        }
        const FramePair firstOut = __builtin_shufflevector(m, m, 0, 0);
        const FramePair secondOut = __builtin_shufflevector(m, m, 1, 1);
        std::memcpy(out + 2 * k, &firstOut, sizeof firstOut);
        std::memcpy(out + 2 * k + 2, &secondOut, sizeof secondOut);
        const FramePair magnitude = Magnitude(m);
        peaks = peaks < magnitude ? magnitude : peaks;
    }
    double peakOut = std::max(peaks[0], peaks[1]);
    if (k < frames) {
        const double left = channels[2 * k];
        const double right = channels[2 * k + 1];
        double m = w.sum * (left + right) + weight::pilot * pilots[k] + w.difference * subcarriers[k] * (left - right);
        if constexpr (Rds)
            m += terms[k];
        out[2 * k] = m;
        out[2 * k + 1] = m;
        peakOut = std::max(peakOut, std::fabs(m));
    }
    return peakOut;
}

template <bool Rds>
double Multiplexer::ComposeMono(int frames, int segmentFrame, double* out) const
{
    const double mono = Rds ? rdsWeights.mono : weight::mono;
    const double* terms = rdsTerm.data() + segmentFrame;
    double peakOut = 0.0;
    for (int k = 0; k < frames; ++k) {
        double m = mono * (channels[2 * k] + channels[2 * k + 1]);
        if constexpr (Rds)
            m += terms[k];
        out[2 * k] = m;
        out[2 * k + 1] = m;
        peakOut = std::max(peakOut, std::fabs(m));
    }
    return peakOut;
}

// The chunk's peaks, which lie in one level window, join the window's; at
// the window's end they move the smoothed levels.
void Multiplexer::CountLevels(double peakLeft, double peakRight, double peakOut, int frames)
{
    const double chunkPeaks[3] = {peakLeft, peakRight, peakOut};
    for (int i = 0; i < 3; ++i)
        peak[i] = std::max(peak[i], chunkPeaks[i]);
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
