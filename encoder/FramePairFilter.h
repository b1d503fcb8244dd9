#pragma once

// Runs one FIR filter per channel over two interleaved channels at once:
//
//   out[2k + c] = Σ_{j < taps} h_c[j] · window[2(k + j) + c],  k < frames, c ∈ {0, 1}
//
// pairCoefficients holds h_0[j] and h_1[j] at 2j and 2j + 1; window holds
// frames + taps − 1 interleaved frames, oldest first, so tap 0 meets the
// oldest sample of each output's span. Every output is summed in tap order
// starting from 0.0, as a plain per-frame dot product sums it; the AVX2
// variant fuses each multiply with its add, which changes the last bits only.
// Several frames of both channels are summed side by side in vector
// registers, with one load of the window per vector of products.
// Cost: 2 · taps multiply-adds per frame. At most maxFrames frames per call;
// a window on a 32-byte boundary is read fastest.
void FilterFramePairs(const double* window, const double* pairCoefficients, int taps, int frames,
                      double* out);

namespace frame_pair_filter {

constexpr int maxFrames = 512;
constexpr int maxTaps = 128;

// The variants behind FilterFramePairs, which picks the widest one the
// processor runs when the library loads. Portable builds for any target.
void Portable(const double* window, const double* pairCoefficients, int taps, int frames, double* out);
#if defined(__x86_64__)
bool Avx2Supported();
void Avx2(const double* window, const double* pairCoefficients, int taps, int frames, double* out);
#endif

}
