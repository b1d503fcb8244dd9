// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

#include "StreamFormat.h"
#include "TimeConstant.h"
#include "dsp/TDspGen.h"
#include "dsp/TSetGen.h"
#include "dsp/WaveTable.h"
#include "encoder/Clipper.h"
#include "encoder/CompositionWeights.h"
#include "encoder/DcBlock.h"
#include "encoder/FramePair.h"
#include "encoder/InputGain.h"
#include "encoder/MpxPowerLimiter.h"
#include "encoder/PreEmphasis.h"
#include "encoder/Processor.h"
#include "encoder/SharedLowPass.h"
#include "encoder/SteepLowPass.h"
#include "encoder/TestSignal.h"
#include "rds/ProgrammeClock.h"
#include "rds/RdsContent.h"
#include "rds/RdsGenerator.h"

// The encoder's signal path. Each stereo input frame (left, right) becomes one
// sample of the FM stereo multiplex, written to both output channels:
//
//   each channel: (DC block) → (× gain) → 16.5 kHz low-pass → (steep low-pass) → × 0.5
//                 → (× MPX power gain) → pre-emphasis → soft clipper
//   stereo: m = 0.45·(L + R) + 0.09·pilot(19 kHz) + 0.46·sub(38 kHz)·(L − R)
//   mono:   m = 0.5·(L + R), without pilot and subcarrier
//   RDS on: m + the RDS term, with the audio's weights made smaller for it
//   test signal on: the programme faded out, m + the tone (TestSignal)
//
// (the weights are those of CompositionWeights.h).
//
// The subcarrier is the sine at twice the pilot's phase, so it stays locked to
// the pilot. Alongside, the peaks of |L|, |R| (raw input) and |m| are smoothed
// into signalStats every 5000 frames.
//
// RDS, off unless SetUpRds turns it on, adds the RDS term (RdsGenerator: the
// 57 kHz subcarrier at three times the pilot's phase) to the composite in
// either mode; the audio's weights then make room for its level
// (weight::WithRds), the oscillator runs in mono too (the pilot still stays
// out of the mono composite), and the decoder identification's stereo bit
// follows the mode. With RDS off every sample is what it is without RDS.
//
// The steps in brackets are off unless set: the DC block (SetDcBlock), the
// gain (SetGain, 0 dB unless set), the test signal (SetTestSignal) and the
// MPX power limiter (powerLimiter, off unless given a limit), which turns
// the programme's gain down from the composite's measured power; off, they
// change no sample.
//
// Threads: Update runs on the audio thread. EnableStereo, RequestPreEmphasis,
// PublishRds, SetRdsClock, RdsBitOnAir, RdsTextFlag, SetGain, SetTestSignal, reading
// signalStats and powerLimiter's SetLimit and status are safe from control
// threads while blocks run; SwitchOn, SetPreEmphasis, SetUpRds,
// SetSteepLowPass, SetDcBlock and SetTestTone only while no block can run.
class Multiplexer {
public:
    static constexpr int statisticsWindow = 5000;
    static constexpr double largestInput = std::numeric_limits<double>::max() / 64.0;

    Multiplexer();
    Multiplexer(const Multiplexer&) = delete;
    Multiplexer& operator=(const Multiplexer&) = delete;

    // The one way to start the path, for the live encoder and every other
    // program that runs it: the stream's rate and pilot frequency, the pilot
    // restarted at phase 0, then the stereo mode and both pre-emphasis
    // filters as chosen, with cleared state; the gain and the test signal as
    // last set, at once, without their ramps. Levels and the clipper are
    // kept.
    //   stereo: the stereo multiplex, or mono
    //   tc: the pre-emphasis; any value other than TC_50us and TC_75us is none
    void SwitchOn(bool stereo, TimeConstant tc);

    // One block through the path, on the audio thread.
    //   in: interleaved frames (left, right); a non-finite sample counts as
    //       silence, magnitudes are limited to largestInput, below which no
    //       stage of the path can overflow
    //   out: the composite, on both samples of each frame; must not overlap in
    //   n: doubles, not frames: ⌊n/2⌋ frames are read and written, a trailing
    //      odd value is neither read nor written
    void Update(double* in, double* out, int n);

    // Takes effect with the next block; with RDS on, DI's stereo bit follows
    // from the next PS cycle.
    void EnableStereo(bool on);

    // Turns RDS on from the next block, its bit 0 starting with the block's
    // first frame, with a generator built here (it allocates) on the
    // pilot's table. SwitchOn leaves RDS as it is; set it up again after a
    // SwitchOn to restart its bit stream.
    //   content: built by RdsSettings; its level is the RDS term's for as
    //            long as this set-up lasts, and the audio's share shrinks by
    //            it; DI's stereo bit (d0) is set from the mode, its other
    //            bits kept
    void SetUpRds(const RdsContent& content);
    // The content from the next group on, handed over whole (a PS from the
    // next PS cycle, a changed RadioText from its segment 0 with the A/B
    // flag toggled). Its level is not taken: the set-up's stays, as the
    // audio's weights were made for it. Does nothing while RDS is off.
    void PublishRds(const RdsContent& content);
    // The programme's clock for the 4A groups: for a render
    // programme_clock::ParseIso8601(start).anchor, live the wall clock's
    // ticks against RdsBitOnAir. Does nothing while RDS is off.
    void SetRdsClock(const programme_clock::Anchor& anchor);
    // While no block can run: the steeper audio low-pass (SteepLowPass)
    // after the 16.5 kHz one, on or off; switched on, it starts from silence.
    // Off by default; it protects the RDS band from bright, loud programme.
    void SetSteepLowPass(bool on);
    // While no block can run: the DC block (DcBlock) on each input channel,
    // on or off; switched on, it starts from rest.
    void SetDcBlock(bool on);
    // The drive before the low-pass, InputGain::lowestDb … highestDb; a
    // change while blocks run is ramped over 10 ms.
    void SetGain(double db) { inputGain.Set(db); }
    // The calibration signal in place of the programme, or off; a change
    // while blocks run fades over 10 ms.
    void SetTestSignal(TestSignal::Kind kind) { testSignal.Request(kind); }
    // While no block can run: the test signal's frequency and level
    // (TestSignal).
    void SetTestTone(double frequency, double level) { testSignal.SetTone(frequency, level); }
    // The number of the RDS bit now on air (0 while RDS is off).
    std::int64_t RdsBitOnAir() const;
    // The A/B flag of the RadioText on air (true: B; false while RDS is off).
    bool RdsTextFlag() const;
    // The level of instructions of the steps this path runs: the widest the
    // processor has within processor::Ceiling() when the path was made.
    processor::Level StepsLevel() const { return steps->level; }

    // While blocks may run: both filters change, state cleared, between two
    // blocks, so that no frame mixes old and new coefficients.
    void RequestPreEmphasis(TimeConstant tc);
    // While no block can run: changes both filters at once and drops any
    // request that no block has taken.
    void SetPreEmphasis(TimeConstant tc);
    // Applies a request that no block has taken yet (after the stream stopped).
    void TakePreEmphasisRequest();

    TSetGen genSettings;
    std::unique_ptr<TDspGen> dspGen;
    std::unique_ptr<WaveTable> waveTable;
    std::atomic<bool> stereo{true};
    // Left input, right input, multiplex output. Written whole by the audio
    // thread (std::atomic_ref) and read whole by the control thread.
    double signalStats[3] = {};
    PreEmphasis emphasisLeft;
    PreEmphasis emphasisRight;
    Clipper clipper;
    MpxPowerLimiter powerLimiter;
    double peak[3] = {};
    std::int32_t peakFrames = 0;

private:
    // Outside the range of TimeConstant's int, so every value can be requested.
    static constexpr std::int64_t noRequest = -1LL << 40;

    void ApplyPreEmphasis(std::int64_t tc);
    RdsContent RdsForMode(RdsContent content) const;
    // A chunk through the path, in the variant of one level of
    // instructions, for one mode and RDS on or off.
    using ComposeSteps = void (Multiplexer::*)(const double* in, double* out, int frames, SharedLowPass& lowPass);
    struct StepsVariant {
        processor::Level level;
        ComposeSteps compose[2][2];   // [stereo][rds]
    };
    static const StepsVariant stepsVariants[];

    template <bool Stereo, bool Rds>
    void ComposeChunk(const double* in, double* out, int frames, SharedLowPass& lowPass);
#if defined(__x86_64__)
    template <bool Stereo, bool Rds>
    __attribute__((target("avx2"))) void ComposeChunkAvx2(const double* in, double* out, int frames,
                                                          SharedLowPass& lowPass);
#endif
    template <class W, bool Stereo, bool Rds>
    void ChunkSteps(const double* in, double* out, int frames, SharedLowPass& lowPass);
    FramePair ConditionInput(double* const bounded[2], int frames, FramePair peaks);
    template <bool Oscillate>
    int PreEmphasise(int first, int frames);
    void Clip(int listed);
    template <class W, bool Rds>
    double ComposeStereo(int first, int frames, bool inCycle, double* out) const;
    template <class W, bool Rds>
    double ComposeMono(int first, int frames, double* out) const;
    template <class W, bool Rds, class Audio>
    double Compose(int first, int frames, double* out, Audio audio) const;
    template <bool Stereo, bool Rds>
    double AddTestTone(int first, int frames, bool inCycle, double* out);
    void CountLevels(double peakLeft, double peakRight, double peakOut, int frames);

    std::atomic<std::int64_t> preEmphasisRequest{noRequest};
    // The widest variant of the steps the processor runs, chosen when the
    // encoder is made.
    const StepsVariant* steps;

    std::unique_ptr<SteepLowPass> steepLowPass;
    bool dcBlockOn = false;
    DcBlock dcBlock[2];
    InputGain inputGain;
    TestSignal testSignal;

    // RDS: the generator (null while off) and the audio's weights made for
    // its level; on the control side the content last handed over, under
    // rdsControl, which the audio thread never takes.
    std::unique_ptr<RdsGenerator> rds;
    weight::Audio rdsWeights = weight::withoutRds;
    mutable std::mutex rdsControl;
    RdsContent rdsContent;
    double rdsLevel = 0.0;

    // Per chunk (the low-pass takes its bounded input): both channels
    // low-passed, with the gain; the frames pre-emphasised, then clipped,
    // and the frames that need the clipper; the oscillator's phase of each
    // frame, and the RDS term made from it; the test signal's tone. Some 200 KB, so on the heap:
    // the path itself stays small enough for any owner's stack frame.
    static constexpr int chunkFrames = overlap_save::maxChunkFrames;
    struct Chunk {
        alignas(64) std::array<double, chunkFrames> left;
        alignas(64) std::array<double, chunkFrames> right;
        alignas(64) std::array<FramePair, chunkFrames> emphasised;
        std::array<int, chunkFrames> clipList;
        alignas(64) std::array<double, chunkFrames> phases;
        alignas(64) std::array<double, chunkFrames> rdsTerm;
        alignas(64) std::array<double, chunkFrames> tone;
    };
    const std::unique_ptr<Chunk> chunk = std::make_unique<Chunk>();
};
