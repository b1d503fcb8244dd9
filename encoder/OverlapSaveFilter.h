// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include "encoder/DirectFormFilter.h"

// The low-pass of DirectFormFilter.h by fast convolution (overlap-save):
// the transform of a window of one channel is multiplied by the filter's
// and transformed back. Of a transform of N samples, the last N − (taps − 1)
// outputs are the filter's, a hop; the first taps − 1 samples are the
// history they need. The transforms are complex and the signal is real, so
// one transform takes two hops at once: the window's first N samples as the
// real parts and the N samples one hop later as the imaginary parts. Each
// channel has transforms of its own, so that the same samples give the same
// outputs in every channel.
//
// The transform (N = 256 · lanes): each lane of the vector registers
// carries every lanes-th sample through a 256-point transform of its own,
// four radix-4 stages whose factors are the same in every lane; one last
// stage combines the lanes' spectra across the lanes (turned into vectors
// by transposing a square of them), and there the spectra are multiplied.
// The inverse runs the same stages backwards with conjugate factors. No
// stage reorders its outputs: the spectrum is in a scrambled order, which
// the filter's own spectrum shares, being made by the same stages.
//
// Cost: per vector of a transform, four radix-4 passes each way at 7
// operations (28 a step of four vectors) and the combination at 28, about
// 20000 vector operations for N = 1024 in vectors of four: 11 per output of
// the two hops, against 30 for the direct form. The sums are rounded differently: a transform
// spreads its rounding errors over all of its outputs, in proportion to
// its largest sample, where the direct form's error of an output stays in
// proportion to the samples of its own span. With samples within
// ±fftInputLimit an output lies within 1e-14 of the plain dot product of
// the stream's low-pass; beyond that, the direct form is the one to use.
namespace overlap_save {

using direct_form::taps;
constexpr int historyFrames = taps - 1;
// Points of each lane's own transform: 4^4.
constexpr int laneTransform = 256;
constexpr int maxLanes = 8;
constexpr int maxTransformFrames = laneTransform * maxLanes;
// fftInputLimit: the largest sample magnitude the transforms are used for.
constexpr double fftInputLimit = 8.0;

// Samples of one transform for vectors of `lanes` doubles.
constexpr int TransformFrames(int lanes)
{
    return laneTransform * lanes;
}
// The outputs of the real or of the imaginary parts of one transform.
constexpr int HopFrames(int lanes)
{
    return TransformFrames(lanes) - historyFrames;
}
// Outputs of one run, at most: two hops.
constexpr int ChunkFrames(int lanes)
{
    return 2 * HopFrames(lanes);
}
constexpr int maxChunkFrames = ChunkFrames(maxLanes);

// One variant's fixed factors and the filter's spectrum, in its layout.
struct Spectrum {
    // The radix-4 stages' factors e^(−2πi·m·j / 4S), m = 1, 2, 3, for the
    // stages of S = 64, 16 and 4 vectors (S = 1 needs none).
    static constexpr int stageFactorCount = 3 * (64 + 16 + 4);
    alignas(64) std::array<double, stageFactorCount> stageRe{};
    alignas(64) std::array<double, stageFactorCount> stageIm{};
    // Per position and lane l: e^(−2πi·l·k / N), k the lane spectra's
    // frequency at that position.
    alignas(64) std::array<double, maxTransformFrames> combineRe{};
    alignas(64) std::array<double, maxTransformFrames> combineIm{};
    // The filter's spectrum over N, in the order of the transform's last
    // stage.
    alignas(64) std::array<double, maxTransformFrames> filterRe{};
    alignas(64) std::array<double, maxTransformFrames> filterIm{};
    int lanes = 0;
    // The filter's taps.
    int taps = 0;
};

// The transforms' working storage, one per thread that filters.
struct Workspace {
    alignas(64) std::array<double, maxTransformFrames> re{};
    alignas(64) std::array<double, maxTransformFrames> im{};
};

// Makes a variant's spectrum of a filter.
//   coefficients: taps of them; tap 0 meets the oldest sample of a span
using Prepare = void (*)(const double* coefficients, Spectrum& spectrum, Workspace& work);
// Filters as direct_form's kernel does, with the filter of the spectrum.
//   window: taps − 1 + frames samples; read no further
//   spectrum: made by the same variant's prepare
//   frames: 0 … ChunkFrames(lanes)
//   out: frames doubles
using Kernel = void (*)(const double* window, const Spectrum& spectrum, int frames, double* out, Workspace& work);

// One variant; all of them are built for every x86-64 processor, the
// portable one for any target.
//   name: lower case, for the names of tests and benchmarks
//   lanes: doubles per vector register
//   level: the instructions it is built for
struct Variant {
    const char* name;
    int lanes;
    Prepare prepare;
    Kernel run;
    processor::Level level;
};

void PreparePortable(const double* coefficients, Spectrum& spectrum, Workspace& work);
void Portable(const double* window, const Spectrum& spectrum, int frames, double* out, Workspace& work);
#if defined(__x86_64__)
void PrepareAvx2(const double* coefficients, Spectrum& spectrum, Workspace& work);
void Avx2(const double* window, const Spectrum& spectrum, int frames, double* out, Workspace& work);
void PrepareAvx512(const double* coefficients, Spectrum& spectrum, Workspace& work);
void Avx512(const double* window, const Spectrum& spectrum, int frames, double* out, Workspace& work);
#endif

// Every variant, narrowest first, as direct_form::variants.
inline constexpr Variant variants[] = {
    {"portable", 2, PreparePortable, Portable, processor::Level::portable},
#if defined(__x86_64__)
    {"avx2_fma", 4, PrepareAvx2, Avx2, processor::Level::avx2},
    {"avx512", 8, PrepareAvx512, Avx512, processor::Level::avx512},
#endif
};

// Both channels through one filter of any length at once, by the same
// transforms: the left channel's window as the real parts, the right one's
// as the imaginary parts. The filter is real, so the real parts of the
// result are the left channel's outputs and the imaginary parts the right
// one's. One transform gives a hop of each channel, N − (taps − 1) outputs:
// as many as the two hops of one channel above, in steps that suit chunks
// of both channels. The error bound is the one above, in proportion to the
// largest sample of either window.
//   coefficients: filterTaps of them; tap 0 meets the oldest sample of a span
//   filterTaps: 1 … TransformFrames(lanes)
using PreparePaired = void (*)(const double* coefficients, int filterTaps, Spectrum& spectrum, Workspace& work);
// Filters both channels with the spectrum's filter; returns the largest
// magnitude among the windows' samples, or infinity if one is not finite
// (the outputs are then not to be used).
//   left, right: taps − 1 + frames samples each, oldest first; read no further
//   spectrum: made by the same variant's prepare
//   frames: 0 … PairedHopFrames(lanes, taps)
//   outLeft, outRight: frames doubles each
using PairedKernel = double (*)(const double* left, const double* right, const Spectrum& spectrum, int frames,
                                double* outLeft, double* outRight, Workspace& work);

constexpr int PairedHopFrames(int lanes, int filterTaps)
{
    return TransformFrames(lanes) - (filterTaps - 1);
}

struct PairedVariant {
    const char* name;
    int lanes;
    PreparePaired prepare;
    PairedKernel run;
    processor::Level level;
};

void PreparePairedPortable(const double* coefficients, int filterTaps, Spectrum& spectrum, Workspace& work);
double PairedPortable(const double* left, const double* right, const Spectrum& spectrum, int frames,
                      double* outLeft, double* outRight, Workspace& work);
#if defined(__x86_64__)
void PreparePairedAvx2(const double* coefficients, int filterTaps, Spectrum& spectrum, Workspace& work);
double PairedAvx2(const double* left, const double* right, const Spectrum& spectrum, int frames, double* outLeft,
                  double* outRight, Workspace& work);
void PreparePairedAvx512(const double* coefficients, int filterTaps, Spectrum& spectrum, Workspace& work);
double PairedAvx512(const double* left, const double* right, const Spectrum& spectrum, int frames,
                    double* outLeft, double* outRight, Workspace& work);
#endif

inline constexpr PairedVariant pairedVariants[] = {
    {"portable", 2, PreparePairedPortable, PairedPortable, processor::Level::portable},
#if defined(__x86_64__)
    {"avx2_fma", 4, PreparePairedAvx2, PairedAvx2, processor::Level::avx2},
    {"avx512", 8, PreparePairedAvx512, PairedAvx512, processor::Level::avx512},
#endif
};

}
