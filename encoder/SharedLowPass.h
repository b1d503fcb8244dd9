// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

#include "dsp/basic_FIR.h"
#include "encoder/DirectFormFilter.h"
#include "encoder/OverlapSaveFilter.h"
#include "encoder/Signal.h"

// The input histories and 16.5 kHz low-pass filters of both channels. They
// belong to the process, not to one encoder: built on the first block that
// any encoder processes, designed for that encoder's sample rate, shared by
// every later encoder and kept until the library unloads, so that a restarted
// stream still filters across the gap with the samples from before the stop.
//
// A chunk of each channel is filtered by fast convolution
// (OverlapSaveFilter, one transform) when it is long enough to repay the
// transform and no sample of its window exceeds fftInputLimit; otherwise by
// the folded direct form (DirectFormFilter), whose rounding stays with
// each output's own span. Either costs a fraction of the 119 multiply-adds
// per sample of a plain dot product.
class SharedLowPass {
public:
    static constexpr double cutoff = 16500.0;
    static constexpr int points = 60;
    static constexpr int taps = 2 * points - 1;
    static constexpr int historyLength = 10240;
    // gain: the path's gain after the low-pass, 0.5, which Filter's outputs
    // carry: in the coefficients the kernels read, exactly, as it is a
    // power of two.
    static constexpr double gain = 0.5;
    static_assert(taps == direct_form::taps);

    static SharedLowPass& Instance() { return instance; }

    // Builds the parts that do not exist yet, in this order: left history,
    // left low-pass, right history, right low-pass. A part whose construction
    // throws stays unbuilt and the next call tries it again.
    void Build(double rate);
    bool IsBuilt() const { return built; }

    // Frames one Filter call takes at most: one transform's outputs.
    int ChunkFrames() const { return overlap_save::ChunkFrames(fast->lanes); }
    // Starts a block's chunks from the newest taps − 1 samples of the
    // histories (another encoder may have pushed since the last block).
    void LoadHistory();
    // Where the caller writes a chunk's input of a channel (0 left, 1
    // right) before Filter.
    double* ChunkInput(int channel) { return windows[channel].data() + history; }
    // Filters the chunk written at ChunkInput, times gain, pushes it into
    // the histories and keeps its newest taps − 1 samples for the block's
    // next chunk.
    //   frames: 0 … ChunkFrames()
    //   inputPeak: the largest magnitude in the chunk's input, finite
    //   left, right: frames doubles each
    void Filter(int frames, double inputPeak, double* left, double* right);

    // The variants to run, instead of the widest this processor supports
    // (the benchmark measures the narrower ones): takes effect at once if
    // built, else at Build.
    void UseVariants(const direct_form::Variant& directForm, const overlap_save::Variant& transform);

    std::optional<Signal<double>> leftHistory;
    std::optional<basic_FIR<double>> leftLowPass;
    std::optional<Signal<double>> rightHistory;
    std::optional<basic_FIR<double>> rightLowPass;
    // Each filter's coefficients times gain, and folded as the direct form
    // reads them.
    std::array<double, taps> leftScaled{};
    std::array<double, taps> rightScaled{};
    std::array<double, direct_form::foldedTaps> leftFolded{};
    std::array<double, direct_form::foldedTaps> rightFolded{};

private:
    static constexpr int history = taps - 1;

    void PrepareTransforms();

    bool built = false;
    // The widest variants the processor runs, chosen by the first Build,
    // unless UseVariants came first.
    const direct_form::Variant* direct = nullptr;
    const overlap_save::Variant* fast = nullptr;
    // Per channel: the newest taps − 1 samples of its history, then the
    // chunk.
    alignas(64) std::array<double, history + overlap_save::maxChunkFrames> windows[2]{};
    // At least the largest magnitude among the history samples of windows.
    double historyPeak = 0.0;
    // The left filter's spectrum, and the right one's if it differs.
    overlap_save::Spectrum spectra[2];
    const overlap_save::Spectrum* rightSpectrum = &spectra[0];
    overlap_save::Workspace work;
    static SharedLowPass instance;
};
