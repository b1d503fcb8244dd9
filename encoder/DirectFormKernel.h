// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstring>
#include <utility>

#include "encoder/DirectFormFilter.h"
#include "encoder/VectorLanes.h"

// The direct form's kernel as a template of the vector width, which each
// variant of DirectFormFilter.h instantiates for its instructions (and the
// tests for theirs, so that a width the processor lacks is still checked).
namespace direct_form::kernel {

// One, two, four or eight consecutive outputs. Written with the compiler's
// vector extension, the same kernel becomes SSE2 code in the portable
// variant, AVX2 code with fused multiply-adds and AVX-512 code in the
// others.
using Vec1 = double __attribute__((vector_size(8)));
using Vec2 = double __attribute__((vector_size(16)));
using Vec4 = double __attribute__((vector_size(32)));
using Vec8 = double __attribute__((vector_size(64)));

using vector_lanes::lanesOf;

// Adds the folded taps j = Parity, Parity + P, …, centre (P outputs per
// vector) to the sums of `Vectors` consecutive output vectors that begin at
// output `first`. At step s, output vector v meets the front sample vector
// front + P·(v + s) and the back one back + P·(v − s): the front vectors of
// one step are those of the next moved by one place, and so are the back
// ones the other way, so each step loads one new vector at each end and
// passes the rest on in registers. Unrolled, the passing-on costs nothing;
// rolled, it costs register moves.
template <class Vec, int Vectors, bool Unrolled, int Parity>
[[gnu::always_inline]] inline void AddFoldedTaps(const double* window, const double* folded, int first, Vec* sum)
{
    constexpr int P = lanesOf<Vec>;
    constexpr int steps = (centre - Parity) / P + 1;
    const double* front = window + first + Parity;
    const double* back = window + first + taps - 1 - Parity;

    Vec fronts[Vectors];
    Vec backs[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) {
        std::memcpy(&fronts[v], front + P * v, sizeof(Vec));
        std::memcpy(&backs[v], back + P * v, sizeof(Vec));
    }
    const auto step = [&](int s) __attribute__((always_inline)) {
        const double h = folded[Parity + P * s];
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v)
            sum[v] += h * (fronts[v] + backs[v]);
#pragma GCC unroll 16
        for (int v = 0; v + 1 < Vectors; ++v)
            fronts[v] = fronts[v + 1];
        std::memcpy(&fronts[Vectors - 1], front + P * (Vectors + s), sizeof(Vec));
#pragma GCC unroll 16
        for (int v = Vectors - 1; v > 0; --v)
            backs[v] = backs[v - 1];
        std::memcpy(&backs[0], back - P * (s + 1), sizeof(Vec));
    };
    if constexpr (Unrolled) {
        [&]<int... s>(std::integer_sequence<int, s...>) __attribute__((always_inline)) {
            (step(s), ...);
        }(std::make_integer_sequence<int, steps>{});
    } else {
        for (int s = 0; s < steps; ++s)
            step(s);
    }
}

// Whole groups of `Vectors` output vectors from output `first` on; returns
// where the groups ended. With P outputs per vector, the taps of each
// distance from the first modulo P come from vectors that start on that
// sample of a group of P.
template <class Vec, int Vectors, bool Unrolled>
[[gnu::always_inline]] inline int FilterGroups(const double* window, const double* folded, int first, int frames,
                                               double* out)
{
    constexpr int P = lanesOf<Vec>;
    for (; first + P * Vectors <= frames; first += P * Vectors) {
        Vec sum[Vectors] = {};
        [&]<int... parity>(std::integer_sequence<int, parity...>) __attribute__((always_inline)) {
            (AddFoldedTaps<Vec, Vectors, Unrolled, parity>(window, folded, first, sum), ...);
        }(std::make_integer_sequence<int, P>{});
        std::memcpy(out + first, sum, sizeof sum);
    }
    return first;
}

// The whole run: groups of `Vectors` vectors of Vec, then single vectors of
// Vec and of each narrower width for the outputs that no group fills.
template <class Vec, int Vectors, bool Unrolled>
[[gnu::always_inline]] inline void FilterAll(const double* window, const double* folded, int frames, double* out)
{
    int first = FilterGroups<Vec, Vectors, Unrolled>(window, folded, 0, frames, out);
    if constexpr (lanesOf<Vec> >= 8)
        first = FilterGroups<Vec8, 1, false>(window, folded, first, frames, out);
    if constexpr (lanesOf<Vec> >= 4)
        first = FilterGroups<Vec4, 1, false>(window, folded, first, frames, out);
    first = FilterGroups<Vec2, 1, false>(window, folded, first, frames, out);
    FilterGroups<Vec1, 1, false>(window, folded, first, frames, out);
}

}
