// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <vector>

// A low-pass design request.
struct Low_pass {
    double cutoff;  // Hz, the centre of the transition band
    double rate;    // sample rate, Hz
    int points;     // design points N from 0 to Nyquist; below 2 counts as 2
};

// Linear-phase FIR filter designed by frequency sampling: a desired
// zero-phase amplitude is laid down at design points and the 2N - 1
// symmetric coefficients of the cosine series through them are solved for
// (an N x N extended-precision system, O(N^3) once; 3540 cosines and under
// 1e5 multiply-adds for N = 60). The object holds only the coefficients;
// filtering, 2N - 1 multiply-adds per sample, is the user's inner product,
// and with a symmetric filter the direction it runs in does not matter.
template <typename T>
class basic_FIR {
public:
    // One design point: the desired zero-phase amplitude at omega (radians
    // per sample, 0 ... pi).
    struct Constraint_point {
        double omega{};
        T value{};
    };

    // N points from 0 to pi inclusive: gain up to cutoff - 2 steps, 0 from
    // cutoff + 2 steps, a raised-cosine fall between. Throws what
    // compute_coefficients throws.
    basic_FIR(Low_pass request, T gain);

    // Replaces coefficients with the 2N - 1 values whose zero-phase response
    // passes exactly through the N points; the sum of the coefficients is
    // the response at 0. On failure (the runtime_error of Gauss) the previous
    // coefficients stay; no points give no coefficients.
    void compute_coefficients(std::span<const Constraint_point> points);

    std::vector<T> coefficients;
};

extern template class basic_FIR<double>;
