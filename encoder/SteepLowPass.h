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
// Processing: both channels of a chunk in place, with the last 174 frames of
// each channel kept; the sums folded, as the filter is symmetric: 88
// multiplications and 175 additions per frame and channel.
class SteepLowPass {
public:
    static constexpr int taps = 175;
    static constexpr int centre = (taps - 1) / 2;
    static constexpr double cutoff = 17000.0;
    static constexpr double kaiserBeta = 5.65;
    // Frames per call, at most.
    static constexpr int maxFrames = 240;

    SteepLowPass();

    //   channels: frames interleaved frames (left, right), filtered in place
    //   frames: 0 … maxFrames
    void Filter(double* channels, int frames);

    // The design: tap j meets the sample j frames after the oldest of a span.
    std::array<double, taps> coefficients;

private:
    // The kept history (taps − 1 frames), then the chunk: interleaved frames.
    alignas(16) std::array<double, 2 * (taps - 1 + maxFrames)> window{};
};
