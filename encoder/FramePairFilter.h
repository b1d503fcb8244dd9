#pragma once

// Runs one FIR filter per channel over two interleaved channels at once:
//
//   out[2k + c] = Σ_{j < taps} h_c[j] · window[2(k + j) + c],  k < frames, c ∈ {0, 1}
//
// pairCoefficients holds h_0[j] and h_1[j] at 2j and 2j + 1; window holds
// frames + taps − 1 interleaved frames, oldest first, so tap 0 meets the
// oldest sample of each output's span. Every output is summed in tap order
// starting from 0.0, as a plain per-frame dot product would; several frames
// are summed side by side so that their additions overlap instead of waiting
// on one another. Cost: 2 · taps multiply-adds per frame.
void FilterFramePairs(const double* window, const double* pairCoefficients, int taps, int frames,
                      double* out);
