#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "StreamFormat.h"
#include "TimeConstant.h"
#include "dsp/TDspGen.h"
#include "dsp/TSetGen.h"
#include "dsp/WaveTable.h"
#include "encoder/Clipper.h"
#include "encoder/PreEmphasis.h"
#include "encoder/SharedLowPass.h"

// The encoder's signal path. Each stereo input frame (left, right) becomes one
// sample of the FM stereo multiplex, written to both output channels:
//
//   each channel: 16.5 kHz low-pass → × 0.5 → pre-emphasis → soft clipper
//   stereo: m = 0.45·(L + R) + 0.09·pilot(19 kHz) + 0.46·sub(38 kHz)·(L − R)
//   mono:   m = 0.5·(L + R), without pilot and subcarrier
//
// (the weights are those of CompositionWeights.h).
//
// The subcarrier is the sine at twice the pilot's phase, so it stays locked to
// the pilot. Alongside, the peaks of |L|, |R| (raw input) and |m| are smoothed
// into signalStats every 5000 frames.
//
// Threads: Update runs on the audio thread. EnableStereo, RequestPreEmphasis
// and reading signalStats are safe from the control thread while blocks run;
// SwitchOn and SetPreEmphasis only while no block can run.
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
    // filters as chosen, with cleared state. Levels and the clipper are kept.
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

    // Takes effect with the next block.
    void EnableStereo(bool on) { stereo.store(on, std::memory_order_relaxed); }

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
    double peak[3] = {};
    std::int32_t peakFrames = 0;

private:
    // A whole number of the low-pass kernels' groups (12 and 5 frames).
    static constexpr int chunkFrames = 240;
    // The oscillator runs ahead over up to this many frames at a time (a
    // stream block is one segment), so that its table entries stay in the
    // first-level cache while it reads them.
    static constexpr int segmentFrames = 34 * chunkFrames;
    static_assert(segmentFrames >= stream::blockFrames);
    static constexpr int history = SharedLowPass::taps - 1;
    // Outside the range of TimeConstant's int, so every value can be requested.
    static constexpr std::int64_t noRequest = -1LL << 40;

    void ApplyPreEmphasis(std::int64_t tc);
    template <bool Stereo>
    void ComposeChunk(const double* in, double* out, int frames, int segmentFrame, SharedLowPass& lowPass);
    void Oscillate(int frames);
    template <bool InCycle>
    void OscillateFrames(WaveTable& oscillator, int frames);
    int GainAndPreEmphasis(int frames);
    void Clip(int listed);
    double ComposeStereo(int frames, int segmentFrame, double* out) const;
    double ComposeMono(int frames, double* out) const;
    void CountLevels(double peakLeft, double peakRight, double peakOut, int frames);

    std::atomic<std::int64_t> preEmphasisRequest{noRequest};

    // Per chunk: the low-pass window (the history frames, then the chunk's
    // bounded input), both channels as they pass through the path, and the
    // frames that need the clipper.
    alignas(64) std::array<double, 2 * (history + chunkFrames)> window;
    alignas(64) std::array<double, 2 * chunkFrames> channels;
    std::array<int, chunkFrames> clipList;
    // Per segment: the pilot and the subcarrier, frame by frame.
    alignas(64) std::array<double, segmentFrames> pilot;
    alignas(64) std::array<double, segmentFrames> subcarrier;
};
