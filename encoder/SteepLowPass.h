// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include "dsp/Equiripple.h"
#include "encoder/OverlapSaveFilter.h"

// The RDS-safe audio low-pass that a station adds after the 16.5 kHz one
// (off by default). The two in a row, measured on the path's composite (a
// swept sine, SteepLowPassTest):
//
//   0 … 15 kHz     flat within ±0.03 dB (the 16.5 kHz filter alone is
//                  −1.6 dB at 15 kHz; this one lifts its droop)
//   15.5 kHz       −2.9 dB
//   16.6 kHz on    at least 69.7 dB down
//   18 kHz on      at least 80 dB down (19 kHz, the pilot's: 80.4 dB)
//   phase          linear; a delay of 180 frames (0.94 ms) here, 239
//                  frames (1.24 ms) with the 16.5 kHz filter's 59
//
// The difference channel's upper sideband, which enters the RDS band
// (54.6–59.4 kHz) from 16.6 kHz of programme on, then stays 69 dB down
// there, and nothing of the programme reaches the pilot: bright, loud
// programme no longer garbles RDS, a full-scale 17 kHz L − R tone
// included. It runs before the clipper, which still holds the peaks (what
// the clipper spreads was measured too small to matter).
//
// Design (once per process, by the first filter made, about 13 ms): 361
// taps by the Remez exchange (Equiripple.h) whose product with the 16.5 kHz
// filter's response is equiripple: within ±0.05 dB of 1 up to 15 kHz, 65 dB
// down from 16.6 kHz and 75 dB from 18 kHz, the errors weighted by that
// filter's own response (down to −40 dB, below which it stops enough by
// itself). The design reaches 0.58 of those errors. Its gain peaks at
// +1.6 dB near 15 kHz, and its taps' magnitudes add up to 2.5.
//
// Processing: both channels of a chunk in pieces of one transform, each
// channel's last 360 samples kept. One transform of the fast convolution
// (OverlapSaveFilter.h, paired) filters a piece of both channels: 1688
// frames in the AVX-512 variant, 664 in AVX2's, 152 in the portable one's.
// A chunk of the path takes three at most with AVX2 or AVX-512 (six in the
// portable variant); a block of 8096 frames, seven with AVX-512, about
// 25 µs on AMD Zen 5. Where a window holds a sample beyond
// overlap_save::fftInputLimit (or one not finite), whose rounding the
// transform would spread over the piece, that piece is summed in direct
// form instead (folded: 181 multiplications per frame and channel). The
// channels' outputs for the same samples agree to rounding, not bit for
// bit.
class SteepLowPass {
public:
    static constexpr int taps = 361;
    static constexpr int centre = (taps - 1) / 2;
    static constexpr int history = taps - 1;
    // The design's bands, Hz, and the errors it allows there.
    static constexpr double passEdge = 15000.0;
    static constexpr double stopEdge = 16600.0;
    static constexpr double farStopEdge = 18000.0;
    static constexpr double rippleDb = 0.05;
    static constexpr double stopDb = 65.0;
    static constexpr double farStopDb = 75.0;

    // Designs the filter if no filter of the process has yet (allocates),
    // and prepares its transform for the variant, by default the widest
    // the processor runs.
    explicit SteepLowPass(const overlap_save::PairedVariant& variant = processor::Widest(overlap_save::pairedVariants));

    //   left, right: frames samples each, filtered in place
    //   frames: ≥ 0
    void Filter(double* left, double* right, int frames);

    // The design made anew, as the process's first filter makes it (some
    // 10 ms): the coefficients and the largest weighted error, at most 1
    // where the design meets the errors it allows.
    static EquirippleFilter Design();

    // The design: tap j meets the sample j frames after the oldest of a
    // span; shared by every filter of the process.
    const std::array<double, taps>& coefficients;

private:
    static_assert(taps < overlap_save::TransformFrames(2));

    void FilterDirect(const double* window, int frames, double* out) const;

    const overlap_save::PairedVariant& variant;
    int pieceFrames;
    // Per channel, the kept history (taps − 1 samples), then the piece.
    alignas(64) std::array<double, history + overlap_save::maxTransformFrames> windows[2]{};
    overlap_save::Spectrum spectrum;
    overlap_save::Workspace work;
};
