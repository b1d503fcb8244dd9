// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include "StreamFormat.h"

// The steeper audio low-pass that a station may add after the 16.5 kHz one
// (off by default): flat within 0.02 dB up to 15 kHz and at least 60 dB down
// from 19 kHz on, where the 16.5 kHz filter's transition still passes up to
// 19.75 kHz. The difference channel's upper sideband, which enters the RDS
// band (54.6–59.4 kHz) from 16.6 kHz of programme on, then stays 60 dB down
// above 57 kHz and falls through its lower half: bright, loud programme no
// longer garbles RDS, and puts far less above 53 kHz, with RDS or without.
// It runs before the clipper, so the clipper still holds the peaks (what the
// clipper spreads was measured too small to matter).
//
// Design (once, in the constructor): a windowed sinc, cutoff 17 kHz at the
// stream's rate, Kaiser window β = 5.65 (60 dB), 175 taps for the 4 kHz
// transition; gain 1 at 0 Hz, linear phase, a delay of 87 frames (0.45 ms).
// Processing: both channels of a chunk in place, with the last 174 samples
// of each channel kept; the sums folded, as the filter is symmetric: 88
// multiplications and 175 additions per frame and channel, two outputs of a
// channel side by side.
class SteepLowPass {
public:
    static constexpr int taps = 175;
    static constexpr int centre = (taps - 1) / 2;
    static constexpr double cutoff = 17000.0;
    static constexpr double kaiserBeta = 5.65;
    SteepLowPass();

    //   left, right: frames samples each, filtered in place
    //   frames: ≥ 0
    void Filter(double* left, double* right, int frames);

    // The design: tap j meets the sample j frames after the oldest of a span.
    std::array<double, taps> coefficients;

private:
    // Samples filtered at a time.
    static constexpr int pieceFrames = 240;
    // Per channel, the kept history (taps − 1 samples), then the piece.
    using Window = std::array<double, taps - 1 + pieceFrames>;

    void FilterPiece(Window& window, double* samples, int frames) const;

    alignas(16) Window windows[2]{};
};
