// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <span>
#include <vector>

// Linear-phase FIR filters of odd length by the Remez exchange. The
// zero-phase response of taps = 2c + 1 symmetric coefficients,
//
//   A(ω) = h[c] + 2 Σ_{k=1}^{c} h[c + k] cos kω,
//
// is chosen so that the weighted error W(ω)·(D(ω) − A(ω)) has the smallest
// largest magnitude δ over the bands: the error then alternates in sign
// c + 2 times at ±δ (equiripple). D and W are any functions of ω, so that a
// design can make up for another filter's response H (D = 1/H) and bound
// its product with it (W proportional to |H|). A design is met where δ ≤ 1
// with W = 1 / (the error allowed at ω).
//
// Cost, once per design: a grid of 16 points per cosine over the bands;
// each exchange evaluates the interpolant at every grid point, c + 1 terms
// a point (about 1 ms for 361 taps), and a design takes 10 to 30. The
// extremal frequencies' interpolation weights are formed in extended
// precision, as their products range far beyond a double's.
struct EquirippleBand {
    // from, to: the band's edges, radians per sample, 0 ≤ from ≤ to ≤ π
    double from;
    double to;
    // desired: D(ω) on the band
    std::function<double(double)> desired;
    // weight: W(ω) on the band, > 0
    std::function<double(double)> weight;
};

struct EquirippleFilter {
    // taps coefficients, h[j] = h[taps − 1 − j]
    std::vector<double> coefficients;
    // The largest weighted error on the design grid, δ.
    double deviation = 0.0;
    // Exchanges made until the error's extrema agreed to 1e-9 of δ.
    int exchanges = 0;
};

//   taps: odd, 3 … 4095
//   bands: in increasing order of frequency, not overlapping, at least one
// Throws std::invalid_argument for arguments outside those ranges and
// std::runtime_error when the exchange finds no alternating set or does not
// settle within 200 exchanges.
EquirippleFilter DesignEquiripple(int taps, std::span<const EquirippleBand> bands);
