#pragma once

// Runs one symmetric FIR filter per channel over two interleaved channels at
// once:
//
//   out[2k + c] = Σ_{j < taps} h_c[j] · window[2(k + j) + c],  k < frames, c ∈ {0, 1}
//
// window holds frames + taps − 1 interleaved frames, oldest first, so tap 0
// meets the oldest sample of each output's span. Because h_c[j] equals
// h_c[taps − 1 − j], each output is summed folded, as
// Σ_{j < centre} h_c[j] · (x[j] + x[taps − 1 − j]) + h_c[centre] · x[centre]:
// half the multiplications of the direct form, and on processors with
// separate add and multiply pipes both kinds of pipe stay busy. Several frames
// of both channels are summed side by side in vector registers, and the
// window samples of one tap are carried over in registers to the next tap,
// so each step loads only the two samples that enter the outermost vectors.
// The sums differ from a plain dot product in their last bits only; a NaN or
// an infinity in the window reaches the outputs whose span holds it as it
// would in the plain sum.
// Cost: about taps + 1 additions and (taps + 1) / 2 multiplications per
// frame and channel. A window on a 16-byte boundary is read fastest.
//   window: 2 · (frames + taps − 1) doubles
//   foldedCoefficients: foldedCoefficientCount doubles from FoldCoefficients
//   frames: outputs per channel, ≥ 0
//   out: 2 · frames doubles, written interleaved
void FilterFramePairs(const double* window, const double* foldedCoefficients, int frames, double* out);

namespace frame_pair_filter {

constexpr int taps = 119;
constexpr int centre = (taps - 1) / 2;
constexpr int foldedTaps = centre + 1;
// Each folded tap holds its left and its right coefficient twice over, so
// that one aligned load fills a vector of two frames of both channels.
constexpr int foldedCoefficientCount = 4 * foldedTaps;

// The coefficients as the kernels read them, from two symmetric filters of
// taps coefficients each. The centre coefficient is stored halved: the
// kernels add the centre sample to itself, which doubles it exactly.
void FoldCoefficients(const double* left, const double* right, double* folded);

// One variant of FilterFramePairs; all of them are built for every x86-64
// processor, the portable one for any target.
//   name: lower case, for the names of tests and benchmarks
//   run: the kernel
//   supported: whether this processor runs it
using Kernel = void (*)(const double* window, const double* foldedCoefficients, int frames, double* out);
struct Variant {
    const char* name;
    Kernel run;
    bool (*supported)();
};

inline bool AnyProcessor()
{
    return true;
}
void Portable(const double* window, const double* foldedCoefficients, int frames, double* out);
#if defined(__x86_64__)
bool Avx2Supported();
void Avx2(const double* window, const double* foldedCoefficients, int frames, double* out);
#endif

// Every variant, narrowest first. FilterFramePairs runs the last one the
// processor supports, chosen once when the library loads; the tests run
// each one the processor supports, and the benchmark measures them. A new
// variant is one more line here.
inline constexpr Variant variants[] = {
    {"portable", Portable, AnyProcessor},
#if defined(__x86_64__)
    {"avx2_fma", Avx2, Avx2Supported},
#endif
};

}
