#pragma once

#include <array>
#include <optional>

#include "dsp/basic_FIR.h"
#include "encoder/FramePairFilter.h"
#include "encoder/Signal.h"

// The input histories and 16.5 kHz low-pass filters of both channels. They
// belong to the process, not to one encoder: built on the first block that
// any encoder processes, designed for that encoder's sample rate, shared by
// every later encoder and kept until the library unloads, so that a restarted
// stream still filters across the gap with the samples from before the stop.
// Filtering costs 2 × 119 multiply-adds per stereo frame as a plain dot
// product; the folded kernel does it with half the multiplications.
class SharedLowPass {
public:
    static constexpr double cutoff = 16500.0;
    static constexpr int points = 60;
    static constexpr int taps = 2 * points - 1;
    static constexpr int historyLength = 10240;
    static_assert(taps == frame_pair_filter::taps);

    static SharedLowPass& Instance() { return instance; }

    // Builds the parts that do not exist yet, in this order: left history,
    // left low-pass, right history, right low-pass. A part whose construction
    // throws stays unbuilt and the next call tries it again.
    void Build(double rate);
    bool IsBuilt() const { return built; }

    // Fills the window's first taps − 1 frames from the histories, pushes
    // the chunk into them and writes the chunk's low-passed frames to out.
    //   window: taps − 1 + frames interleaved frames, the chunk written by the
    //           caller after the first taps − 1; read fastest on a 16-byte
    //           boundary
    //   frames: the chunk's length, ≥ 0
    //   out: 2 · frames doubles, interleaved
    void Filter(double* window, int frames, double* out);

    std::optional<Signal<double>> leftHistory;
    std::optional<basic_FIR<double>> leftLowPass;
    std::optional<Signal<double>> rightHistory;
    std::optional<basic_FIR<double>> rightLowPass;
    // Both filters' coefficients as FilterFramePairs reads them, each
    // kernel load on a 32-byte boundary.
    alignas(32) std::array<double, frame_pair_filter::foldedCoefficientCount> foldedCoefficients{};

private:
    bool built = false;
    static SharedLowPass instance;
};
