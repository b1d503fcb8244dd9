#pragma once

#include <optional>
#include <vector>

#include "dsp/basic_FIR.h"
#include "encoder/Signal.h"

// The input histories and 16.5 kHz low-pass filters of both channels. They
// belong to the process, not to one encoder: built on the first block that
// any encoder processes, designed for that encoder's sample rate, shared by
// every later encoder and kept until the library unloads, so that a restarted
// stream still filters across the gap with the samples from before the stop.
// Filtering costs 2 × 119 multiply-adds per stereo frame.
class SharedLowPass {
public:
    static constexpr double cutoff = 16500.0;
    static constexpr int points = 60;
    static constexpr int taps = 2 * points - 1;
    static constexpr int historyLength = 10240;

    static SharedLowPass& Instance() { return instance; }

    // Builds the parts that do not exist yet, in this order: left history,
    // left low-pass, right history, right low-pass. A part whose construction
    // throws stays unbuilt and the next call tries it again.
    void Build(double rate);
    bool IsBuilt() const { return !pairCoefficients.empty(); }

    // Pushes frames interleaved frames into the histories and writes their
    // low-passed values, interleaved, to out. window is scratch for
    // 2 × (frames + taps − 1) doubles, read fastest on a 32-byte boundary;
    // frames is at most frame_pair_filter::maxFrames.
    void Filter(const double* in, int frames, double* window, double* out);

    std::optional<Signal<double>> leftHistory;
    std::optional<basic_FIR<double>> leftLowPass;
    std::optional<Signal<double>> rightHistory;
    std::optional<basic_FIR<double>> rightLowPass;
    // Left and right coefficient of each tap side by side, for FilterFramePairs.
    std::vector<double> pairCoefficients;

private:
    static SharedLowPass instance;
};
