// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

// A high-pass that keeps DC and subsonics off the carrier: second-order
// Butterworth, corner `corner` (5 Hz), by the bilinear transform at the
// stream's rate. It is 3 dB down at 5 Hz, 0.02 dB at 20 Hz and
// 12 dB/octave below the corner; its poles decay as e^(−t/45 ms). One
// channel's state; 5 multiplications a sample. The design's zeros sum to
// exactly 0, so a constant input leaves exactly nothing once settled. A
// sample beyond ±inputLimit (no programme comes near) is taken as the
// limit, so that a wild one has left the state within 1.5 s.
class DcBlock {
public:
    static constexpr double corner = 5.0;
    static constexpr double inputLimit = 1000.0;

    DcBlock();

    //   x: frames samples, filtered in place; finite
    void Filter(double* x, int frames);
    // Back to rest (silence before the next sample).
    void Clear() { state = {}; }

private:
    // y = gain·(x − 2·x1 + x2) − a1·y1 − a2·y2
    double gain;
    double a1;
    double a2;
    // x1, x2, y1, y2
    std::array<double, 4> state{};
};
