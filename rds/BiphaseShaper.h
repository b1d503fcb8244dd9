// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

// The shaped biphase baseband, at 32 samples per bit (two per pilot cycle),
// period by period. Each bit sent gives an odd impulse pair, + at a quarter
// and − at three quarters of its bit period for a 1 (− then + for a 0),
// through the filter whose response is cos(π·f·t_d/4) for |f| ≤ 2/t_d and 0
// beyond (t_d = 1/1187.5 s): the biphase symbol, whose spectrum
// 2·sin(π·f·t_d/2)·cos(π·f·t_d/4) ends at 2.4 kHz. With τ in bits from the
// start of the symbol's own period, the filter's response is
//   h(x) = cos(4πx) / (1 − 64x²)   (π/4 at x = ±1/8; x = τ − impulse time)
// and the symbol h(τ − 1/4) − h(τ − 3/4), taken within ±3 bits of its centre
// through a Hann window, which keeps its spectrum beyond 2.4 kHz about 57 dB
// and beyond 3 kHz more than 100 dB below its whole power. So the samples of
// one period are a sum over the 7 symbols that reach into it.
//
// The table is scaled so that the worst data pattern peaks at exactly 1: the
// baseband times level never exceeds ±level, whatever is sent.
// Costs 7 × 33 multiply-adds per bit (about 1.4 per frame at 192 kHz).
class BiphaseShaper {
public:
    static constexpr int samplesPerBit = 32;
    // Symbols on either side of a period that reach into it.
    static constexpr int reach = 3;
    static constexpr int span = 2 * reach + 1;

    BiphaseShaper();

    // The next symbol: +1 for a 1, −1 for a 0 (0 for none).
    void Push(double symbol);
    // The samples 0…32 of the bit period `reach` symbols before the newest
    // pushed (sample 32 is the next period's first), times level.
    void Period(double level, double* samples) const;

private:
    // shape[i][m]: symbol i of the window (0 the oldest) at sample m.
    std::array<std::array<double, samplesPerBit + 1>, span> shape;
    std::array<double, span> symbols{};
};
