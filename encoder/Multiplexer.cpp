// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "encoder/DcBlockPair.h"
#include "encoder/EmphasisPair.h"
#include "encoder/FramePair.h"
#include "encoder/VectorLanes.h"

namespace {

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

// Vectors of consecutive frames of one channel: FramePair's two in the
// portable steps, four in the AVX2 ones, eight in the AVX-512 ones.
using FrameQuad = double __attribute__((vector_size(32)));
using QuadMask = std::int64_t __attribute__((vector_size(32)));
using FrameOctet = double __attribute__((vector_size(64)));
using OctetMask = std::int64_t __attribute__((vector_size(64)));

using vector_lanes::lanesOf;
using vector_lanes::Load;
using vector_lanes::Store;

// The 32-bit table entries of a vector's frames.
using EntryPair = std::int32_t __attribute__((vector_size(8)));
using EntryQuad = std::int32_t __attribute__((vector_size(16)));
using EntryOctet = std::int32_t __attribute__((vector_size(32)));
template <class W>
using EntriesOf =
    std::conditional_t<lanesOf<W> == 2, EntryPair, std::conditional_t<lanesOf<W> == 4, EntryQuad, EntryOctet>>;

template <class W>
using MaskOf = std::conditional_t<lanesOf<W> == 2, FrameMask, std::conditional_t<lanesOf<W> == 4, QuadMask, OctetMask>>;

// |x| in each lane, by clearing the sign bits: a NaN stays a NaN.
template <class W>
[[gnu::always_inline]] inline W MagnitudeOf(W x)
{
    return reinterpret_cast<W>(reinterpret_cast<MaskOf<W>>(x) & (MaskOf<W>{} + INT64_MAX));
}

// A vector of the values x[0 …].
template <class W>
[[gnu::always_inline]] inline W FromLanes(const double* x)
{
    return [x]<int... t>(std::integer_sequence<int, t...>) __attribute__((always_inline)) {
        return W{x[t]...};
    }(std::make_integer_sequence<int, lanesOf<W>>{});
}

// count values from x: all of W's lanes, or 1 in the first.
template <class W>
[[gnu::always_inline]] inline W LoadLanes(const double* x, int count)
{
    return count == lanesOf<W> ? Load<W>(x) : W{x[0]};
}

template <class W>
[[gnu::always_inline]] inline double LargestLane(W x)
{
    double largest = x[0];
    for (int t = 1; t < lanesOf<W>; ++t)
        largest = std::max(largest, x[t]);
    return largest;
}

// Shuffle indices: every other lane of two vectors of interleaved pairs,
// from the first (parity 0) or the second of each pair; each lane of one
// half of a vector twice, as a pair.
constexpr int EveryOther(int parity, int t)
{
    return 2 * t + parity;
}
constexpr int Twice(int half, int lanes, int t)
{
    return half * lanes / 2 + t / 2;
}

// The left and the right samples of the W frames at frames, interleaved.
template <class W, int... t>
[[gnu::always_inline]] inline void Deinterleave(const double* frames, W& left, W& right,
                                                std::integer_sequence<int, t...>)
{
    constexpr int V = lanesOf<W>;
    const W a = Load<W>(frames), b = Load<W>(frames + V);
    left = __builtin_shufflevector(a, b, EveryOther(0, t)...);
    right = __builtin_shufflevector(a, b, EveryOther(1, t)...);
}

// Each lane of m written twice, as the two samples of its frame.
template <class W, int... t>
[[gnu::always_inline]] inline void StoreTwice(W m, double* out, std::integer_sequence<int, t...>)
{
    constexpr int V = lanesOf<W>;
    Store(out, W(__builtin_shufflevector(m, m, Twice(0, V, t)...)));
    Store(out + V, W(__builtin_shufflevector(m, m, Twice(1, V, t)...)));
}

// Copies frames interleaved frames from in into left and right, bounded,
// and returns the peak magnitudes of the bounded left and right samples, W
// frames per step. Nearly always every sample is in range: the copy sums
// the magnitudes as it goes (a NaN or an infinity leaves the sum NaN or
// infinite, as may a sum of huge samples) and only then goes over the
// frames again, sample by sample.
template <class W>
[[gnu::always_inline]] inline FramePair CopyBoundedSamples(const double* in, int frames, double* left, double* right)
{
    constexpr int V = lanesOf<W>;
    W leftPeaks = {}, rightPeaks = {}, sum = {};
    const auto note = [&](W l, W r) __attribute__((always_inline)) {
        const W ml = MagnitudeOf(l), mr = MagnitudeOf(r);
        sum += ml + mr;
        leftPeaks = leftPeaks < ml ? ml : leftPeaks;
        rightPeaks = rightPeaks < mr ? mr : rightPeaks;
    };
    int k = 0;
    for (; k + V <= frames; k += V) {
        W l, r;
        Deinterleave(in + 2 * k, l, r, std::make_integer_sequence<int, V>{});
        Store(left + k, l);
        Store(right + k, r);
        note(l, r);
    }
    for (; k < frames; ++k) {
        left[k] = in[2 * k];
        right[k] = in[2 * k + 1];
        note(W{left[k]}, W{right[k]});
    }
    FramePair peaks = {LargestLane(leftPeaks), LargestLane(rightPeaks)};
    double total = 0.0;
    for (int t = 0; t < V; ++t)
        total += sum[t];
    if (!std::isfinite(total) || std::max(peaks[0], peaks[1]) > Multiplexer::largestInput) {
        peaks = FramePair{};
        for (int j = 0; j < frames; ++j) {
            left[j] = Bounded(in[2 * j]);
            right[j] = Bounded(in[2 * j + 1]);
            peaks = Largest(peaks, Magnitude(FramePair{left[j], right[j]}));
        }
    }
    return peaks;
}

}

// The path's steps for each level of instructions, narrowest first.
const Multiplexer::StepsVariant Multiplexer::stepsVariants[] = {
    {processor::Level::portable,
     {{&Multiplexer::ComposeChunk<false, false>, &Multiplexer::ComposeChunk<false, true>},
      {&Multiplexer::ComposeChunk<true, false>, &Multiplexer::ComposeChunk<true, true>}}},
#if defined(__x86_64__)
    {processor::Level::avx2,
     {{&Multiplexer::ComposeChunkAvx2<false, false>, &Multiplexer::ComposeChunkAvx2<false, true>},
      {&Multiplexer::ComposeChunkAvx2<true, false>, &Multiplexer::ComposeChunkAvx2<true, true>}}},
    {processor::Level::avx512,
     {{&Multiplexer::ComposeChunkAvx512<false, false>, &Multiplexer::ComposeChunkAvx512<false, true>},
      {&Multiplexer::ComposeChunkAvx512<true, false>, &Multiplexer::ComposeChunkAvx512<true, true>}}},
#endif
};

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
      waveTable(std::make_unique<WaveTable>(dspGen.get())),
      steps(&processor::Widest(stepsVariants))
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
    testSignal.Settle();
    inputGain.Settle(testSignal.ProgrammeShare());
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
    const overlap_save::PairedVariant& variant = processor::Widest(overlap_save::pairedVariants);
    steepLowPass = on ? std::make_unique<SteepLowPass>(variant, SteepLowPass::CheaperInput(variant)) : nullptr;
}

void Multiplexer::SetDcBlock(bool on)
{
    dcBlockOn = on;
    for (DcBlock& channel : dcBlock)
        channel.Clear();
}

std::int64_t Multiplexer::RdsBitOnAir() const
{
    const std::lock_guard lock(rdsControl);
    return rds ? rds->BitOnAir() : 0;
}

bool Multiplexer::RdsTextFlag() const
{
    const std::lock_guard lock(rdsControl);
    return rds && rds->RadioTextFlag();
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
    const ComposeSteps compose = steps->compose[stereoBlock][rdsBlock];
    lowPass.LoadHistory();
    int count = 0;
    for (int first = 0; first < frames; first += count) {
        count = std::min(lowPass.ChunkFrames(), frames - first);
        (this->*compose)(in + 2 * first, out + 2 * first, count, lowPass);
    }
}

// The steps of the path, built for each level of instructions: the same
// code, inlined into one function per level, mode and RDS. The AVX2 and
// AVX-512 steps use no fused multiply-adds, which would round the composite
// and the levels otherwise than their formulas (the low-pass kernels have
// them): the AVX2 ones are built without them, and the AVX-512 ones, whose
// instructions include them, with the compiler's contraction off.
template <bool Stereo, bool Rds>
void Multiplexer::ComposeChunk(const double* in, double* out, int frames, SharedLowPass& lowPass)
{
    ChunkSteps<FramePair, Stereo, Rds>(in, out, frames, lowPass);
}

#if defined(__x86_64__)
template <bool Stereo, bool Rds>
__attribute__((target("avx2"))) void Multiplexer::ComposeChunkAvx2(const double* in, double* out, int frames,
                                                                   SharedLowPass& lowPass)
{
    ChunkSteps<FrameQuad, Stereo, Rds>(in, out, frames, lowPass);
}

template <bool Stereo, bool Rds>
__attribute__((target("avx512f"), optimize("fp-contract=off"))) void Multiplexer::ComposeChunkAvx512(const double* in, double* out, int frames,
                                                                        SharedLowPass& lowPass)
{
    ChunkSteps<FrameOctet, Stereo, Rds>(in, out, frames, lowPass);
}
#endif

// One chunk through the whole path: the bounded input conditioned (DC block,
// gain, the programme faded for a test signal) into the low-pass, which
// carries the composition's gain, and the steeper low-pass if it is on; the
// MPX power limiter's gain, if engaged, which the composite's power then
// steers; the
// pre-emphasis, which the oscillator's steps join (in stereo and with RDS);
// the clipper for the frames that reach its knee; the RDS term from the
// pilot's phases; the composite. Each step is a pass over the frames, so
// that each loop is either vectorised or carries only short recursions. The
// levels count the frames up to the end of the level window and the rest
// apart (a chunk is shorter than a window), so that each part's peaks
// belong to one window. The copy and the composite take W frames at a time.
template <class W, bool Stereo, bool Rds>
[[gnu::always_inline]] inline void Multiplexer::ChunkSteps(const double* in, double* out, int frames,
                                                           SharedLowPass& lowPass)
{
    const int windowEnd = std::min(frames, statisticsWindow - peakFrames);
    const int parts[2][2] = {{0, windowEnd}, {windowEnd, frames - windowEnd}};
    double* const bounded[2] = {lowPass.ChunkInput(0), lowPass.ChunkInput(1)};
    FramePair inputPeaks[2];
    for (int i = 0; i < 2; ++i) {
        const auto [first, count] = parts[i];
        inputPeaks[i] = CopyBoundedSamples<W>(in + 2 * first, count, bounded[0] + first, bounded[1] + first);
    }
    const bool testing = testSignal.Begin();
    const FramePair chunkPeaks = ConditionInput(bounded, frames, Largest(inputPeaks[0], inputPeaks[1]));
    LowPass(bounded, frames, std::max(chunkPeaks[0], chunkPeaks[1]), lowPass);
    const bool limitPower = powerLimiter.Engaged();
    if (limitPower)
        powerLimiter.Apply(chunk->left.data(), chunk->right.data(), frames);
    const bool inCycle = waveTable->StaysInCycle();
    for (int i = 0; i < 2; ++i) {
        const auto [first, count] = parts[i];
        const int atKnee = PreEmphasise<Stereo || Rds>(first, count);
        Clip(atKnee);
        if constexpr (Rds) {
            const double* const phases = chunk->phases.data() + first;
            double* const terms = chunk->rdsTerm.data() + first;
            if (Stereo && inCycle)
                rds->BasebandInLanes<W>(phases, count, terms);
            else
                rds->GenerateInLanes<W>(phases, count, terms);
        }
        double outputPeak = Stereo ? ComposeStereo<W, Rds>(first, count, inCycle, out)
                                   : ComposeMono<W, Rds>(first, count, out);
        if (testing)
            outputPeak = AddTestTone<Stereo, Rds>(first, count, inCycle, out);
        CountLevels(inputPeaks[i][0], inputPeaks[i][1], outputPeak, count);
    }
    // A calibration tone is no programme: the limiter keeps its gain for
    // the programme's return and does not count the tone's power.
    if (limitPower && !testing)
        powerLimiter.Measure(out, frames);
}

// The conditioned chunk through the 16.5 kHz low-pass into the chunk's
// channels, and the steeper one after it if it is on; where the steeper one
// includes the other, through it alone, the 16.5 kHz filter only keeping
// its histories.
[[gnu::always_inline]] inline void Multiplexer::LowPass(double* const bounded[2], int frames, double inputPeak,
                                                        SharedLowPass& lowPass)
{
    if (steepLowPass && steepLowPass->input == SteepLowPass::Input::bounded) {
        steepLowPass->Filter(bounded[0], bounded[1], frames, chunk->left.data(), chunk->right.data());
        lowPass.Pass(frames, inputPeak);
        return;
    }
    lowPass.Filter(frames, inputPeak, chunk->left.data(), chunk->right.data());
    if (steepLowPass)
        steepLowPass->Filter(chunk->left.data(), chunk->right.data(), frames);
}

// The DC block and the gain on the bounded input of a chunk, in place, each
// only when it is on; returns the input's peaks as the low-pass takes them,
// measured again after a step changed the samples.
FramePair Multiplexer::ConditionInput(double* const bounded[2], int frames, FramePair peaks)
{
    const double share = testSignal.ProgrammeShare();
    const bool gain = !inputGain.Idle(share);
    if (!dcBlockOn && !gain)
        return peaks;
    if (dcBlockOn) {
        DcBlockPair both(dcBlock[0], dcBlock[1]);
        peaks = both.Filter(bounded[0], bounded[1], frames);
        both.Store(dcBlock[0], dcBlock[1]);
        if (!gain)
            return peaks;
    }
    if (gain)
        inputGain.Apply(bounded[0], bounded[1], frames, share, largestInput);
    FramePair measured{};
    for (int k = 0; k < frames; ++k)
        measured = Largest(measured, Magnitude(FramePair{bounded[0][k], bounded[1][k]}));
    return measured;
}

// Pre-emphasis of both channels of the chunk's frames first … first +
// frames − 1 into emphasised, the two channels as one vector and four
// frames per step. As they pass, the frames with a channel at or above the
// clipper's knee are listed for Clip (returns how many), and, with
// Oscillate, the oscillator steps once per frame, keeping each frame's
// phase: its chain of additions runs beside the filter's, on a copy whose
// phase stays in a register.
template <bool Oscillate>
[[gnu::always_inline]] inline int Multiplexer::PreEmphasise(int first, int frames)
{
    EmphasisPair emphasis(emphasisLeft, emphasisRight);
    WaveTable oscillator = *waveTable;
    const FramePair knee = Both(clipper.compressionPoint);
    const double* lefts = chunk->left.data() + first;
    const double* rights = chunk->right.data() + first;
    FramePair* pairs = chunk->emphasised.data() + first;
    double* phase = chunk->phases.data() + first;
    int* const clipList = chunk->clipList.data();
    int listed = 0;
    // Every frame is written to the list and counted only when it needs the
    // clipper: no branch on the signal. A frame's two lanes below the knee
    // give all bits set, −1.
    const auto list = [&](FrameMask belowBoth, int k) __attribute__((always_inline)) {
        clipList[listed] = first + k;
        listed += static_cast<int>(1 + belowBoth[0]);
    };
    const auto listPair = [&](FramePair one, FramePair two, int k) __attribute__((always_inline)) {
        const FrameMask below1 = Magnitude(one) < knee, below2 = Magnitude(two) < knee;
        const FrameMask both = __builtin_shufflevector(below1, below2, 0, 2) & __builtin_shufflevector(below1, below2, 1, 3);
        list(both, k);
        list(__builtin_shufflevector(both, both, 1, 0), k + 1);
    };
    const auto step = [&](int k) __attribute__((always_inline)) {
        if constexpr (Oscillate) {
            oscillator.Advance();
            phase[k] = oscillator.wtPtr;
        }
    };
    int k = 0;
    for (; k + 4 <= frames; k += 4) {
        FramePair l[2], r[2];
        std::memcpy(l, lefts + k, sizeof l);
        std::memcpy(r, rights + k, sizeof r);
        FramePair group[4] = {__builtin_shufflevector(l[0], r[0], 0, 2), __builtin_shufflevector(l[0], r[0], 1, 3),
                              __builtin_shufflevector(l[1], r[1], 0, 2), __builtin_shufflevector(l[1], r[1], 1, 3)};
        emphasis.UpdateFour(group);
        // Frame by frame: one wide copy of the four would read them back
        // from memory before their stores could be forwarded.
        for (int i = 0; i < 4; ++i)
            pairs[k + i] = group[i];
        listPair(group[0], group[1], k);
        listPair(group[2], group[3], k + 2);
        for (int i = 0; i < 4; ++i)
            step(k + i);
    }
    for (; k < frames; ++k) {
        pairs[k] = emphasis.Update(FramePair{lefts[k], rights[k]});
        const FrameMask below = Magnitude(pairs[k]) < knee;
        list(below & __builtin_shufflevector(below, below, 1, 0), k);
        step(k);
    }
    emphasis.Store(emphasisLeft, emphasisRight);
    waveTable->wtPtr = oscillator.wtPtr;
    return listed;
}

// The clipper on the listed frames only (below the knee it changes nothing),
// both channels at once and without a branch: which side of the knee or of
// the table's end a sample lies is as hard to predict as the programme.
[[gnu::always_inline]] inline void Multiplexer::Clip(int listed)
{
    const ClipperPair clip(clipper);
    FramePair* const emphasised = chunk->emphasised.data();
    const int* const clipList = chunk->clipList.data();
    for (int i = 0; i < listed; ++i) {
        FramePair& frame = emphasised[clipList[i]];
        frame = clip(frame);
    }
}

// The composite of the chunk's frames first … first + frames − 1, W
// frames per step: their left samples in one vector, their right samples in
// another; in stereo the pilot is the sine at each frame's phase, the
// subcarrier the sine at twice it. While the phase is known to stay within
// the cycle (inCycle), the lookups skip the clamps. Returns the peak
// magnitude of the composite.
template <class W, bool Rds>
[[gnu::always_inline]] inline double Multiplexer::ComposeStereo(int first, int frames, bool inCycle,
                                                                double* out) const
{
    constexpr int V = lanesOf<W>;
    using Entries = EntriesOf<W>;
    const weight::Audio w = Rds ? rdsWeights : weight::withoutRds;
    WaveTable oscillator = *waveTable;
    const double* const sine = oscillator.gen->sinTable.data();
    const double* phase = chunk->phases.data() + first;
    const double* terms = chunk->rdsTerm.data() + first;
    return Compose<W>(first, frames, out, [&](W l, W r, int k, int count) __attribute__((always_inline)) {
        // The entries of a whole vector at once where they lie within the
        // cycle; the values read one by one and put together in registers
        // (a vector read of values just stored one by one would wait for
        // the stores).
        double p[V] = {}, s[V] = {};
        if (inCycle && count == V) {
            Entries n, n2;
            WaveTable::InCycleEntries(Load<W>(phase + k), n, n2);
            for (int t = 0; t < V; ++t) {
                p[t] = sine[n[t]];
                s[t] = sine[n2[t]];
            }
        } else {
            for (int t = 0; t < count; ++t) {
                oscillator.wtPtr = phase[k + t];
                if (inCycle)
                    oscillator.WTSinAndSin2ValueInCycle(p[t], s[t]);
                else
                    oscillator.WTSinAndSin2Value(p[t], s[t]);
            }
        }
        const W pilot = FromLanes<W>(p), subcarrier = FromLanes<W>(s);
        const W m = w.sum * (l + r) + weight::pilot * pilot + w.difference * subcarrier * (l - r);
        if constexpr (!Rds)
            return m;
        // Within the cycle the RDS step left the baseband, whose carrier
        // comes from the pilot's sine just read.
        const W rdsFrames = LoadLanes<W>(terms + k, count);
        return m + (inCycle ? rdsFrames * pilot * (3.0 - 4.0 * pilot * pilot) : rdsFrames);
    });
}

template <class W, bool Rds>
[[gnu::always_inline]] inline double Multiplexer::ComposeMono(int first, int frames, double* out) const
{
    const double mono = Rds ? rdsWeights.mono : weight::mono;
    const double* terms = chunk->rdsTerm.data() + first;
    return Compose<W>(first, frames, out, [&](W l, W r, int k, int count) __attribute__((always_inline)) {
        if constexpr (Rds)
            return mono * (l + r) + LoadLanes<W>(terms + k, count);
        else
            return mono * (l + r);
    });
}


// The composite frame by frame, W frames per step: the composite's
// samples (audio(left, right, k, count): the audio's part from the
// emphasised and clipped channels and the RDS term, of the count frames
// from k in the first lanes, all of W's and 1 in the tail, which reads
// nothing past the chunk's frames), both output samples written; returns
// the peak magnitude.
template <class W, class Audio>
[[gnu::always_inline]] inline double Multiplexer::Compose(int first, int frames, double* out, Audio audio) const
{
    constexpr int V = lanesOf<W>;
    constexpr auto lanes = std::make_integer_sequence<int, V>{};
    const double* pairs = reinterpret_cast<const double*>(chunk->emphasised.data() + first);
    out += 2 * first;
    W peaks = {};
    int k = 0;
    for (; k + V <= frames; k += V) {
        W l, r;
        Deinterleave(pairs + 2 * k, l, r, lanes);
        const W m = audio(l, r, k, V);
        StoreTwice(m, out + 2 * k, lanes);
        const W magnitude = MagnitudeOf(m);
        peaks = peaks < magnitude ? magnitude : peaks;
    }
    double peakOut = LargestLane(peaks);
    for (; k < frames; ++k) {
        const double m = audio(W{pairs[2 * k]}, W{pairs[2 * k + 1]}, k, 1)[0];
        out[2 * k] = m;
        out[2 * k + 1] = m;
        peakOut = std::max(peakOut, std::fabs(m));
    }
    return peakOut;
}

// The test signal's tone added to the composite of the chunk's frames first
// … first + frames − 1, in stereo with the subcarrier at each frame's phase,
// as the composition weighs the channels; returns the composite's new peak
// magnitude.
template <bool Stereo, bool Rds>
double Multiplexer::AddTestTone(int first, int frames, bool inCycle, double* out)
{
    double* const tone = chunk->tone.data() + first;
    testSignal.Generate(tone, frames);
    const weight::Audio w = Rds ? rdsWeights : weight::withoutRds;
    const TestSignal::Mix mix = Stereo ? testSignal.MixFor(w.sum, w.difference) : testSignal.MixFor(w.mono, 0.0);
    WaveTable oscillator = *waveTable;
    const double* phase = chunk->phases.data() + first;
    out += 2 * first;
    double peakOut = 0.0;
    for (int k = 0; k < frames; ++k) {
        double subcarrier = 0.0;
        if constexpr (Stereo) {
            double pilot;
            oscillator.wtPtr = phase[k];
            if (inCycle)
                oscillator.WTSinAndSin2ValueInCycle(pilot, subcarrier);
            else
                oscillator.WTSinAndSin2Value(pilot, subcarrier);
        }
        const double m = out[2 * k] + tone[k] * (mix.sum + mix.difference * subcarrier);
        out[2 * k] = m;
        out[2 * k + 1] = m;
        peakOut = std::max(peakOut, std::fabs(m));
    }
    return peakOut;
}

// The chunk's peaks, which lie in one level window, join the window's; at
// the window's end they move the smoothed levels.
[[gnu::always_inline]] inline void Multiplexer::CountLevels(double peakLeft, double peakRight, double peakOut, int frames)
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
