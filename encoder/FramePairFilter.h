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
// The sums differ from a plain dot product in their last bits only.
// Cost: about taps + 1 additions and (taps + 1) / 2 multiplications per
// frame and channel. A window on a 16-byte boundary is read fastest.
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

// The variants behind FilterFramePairs, which picks the widest one the
// processor runs when the library loads. Portable builds for any target.
void Portable(const double* window, const double* foldedCoefficients, int frames, double* out);
#if defined(__x86_64__)
bool Avx2Supported();
void Avx2(const double* window, const double* foldedCoefficients, int frames, double* out);
#endif

}
