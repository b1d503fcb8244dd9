// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/basic_FIR.h"

#include "dsp/Gauss.h"
#include "dsp/Matrix.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// The design's pi, rounded to eleven decimals: the band edges and the
// transition shape are laid out with this value, not the exact one.
constexpr double DesignPi = 3.14159265359;

}  // namespace

// Lays the request out as n points evenly spaced from 0 to pi and hands them to
// compute_coefficients, which does the solving.
template <typename T>
basic_FIR<T>::basic_FIR(Low_pass request, T gain)
{
    // One point would make the step below a division by zero; with two, the points are 0 and pi.
    const int n = request.points < 2 ? 2 : request.points;
    // Hz to radians per sample: 12000 Hz at a rate of 48000 Hz gives pi / 2.
    const double cutoff = 2.0 * request.cutoff * DesignPi / request.rate;
    const double step = DesignPi / (n - 1);
    const double passEdge = cutoff - 2.0 * step;
    const double stopEdge = cutoff + 2.0 * step;

    std::vector<Constraint_point> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double omega = i * step;
        T value = 0;
        if (omega <= passEdge) {
            value = gain;
        } else if (omega < stopEdge) {
            // With 9 points and that cutoff the step is pi / 8, so the fall runs from pi / 4 to 3
            // pi / 4, and the point at the cutoff gets (1 + cos(pi / 2)) / 2, half the gain.
            value = gain * (1.0 + std::cos(DesignPi * (omega - passEdge) / (4.0 * step))) / 2.0;
        }
        points[static_cast<std::size_t>(i)] = Constraint_point{omega, value};
    }
    compute_coefficients(points);
}

template <typename T>
void basic_FIR<T>::compute_coefficients(std::span<const Constraint_point> points)
{
    const std::size_t n = points.size();
    if (n == 0) {
        coefficients.clear();
        return;
    }
    Matrix a(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(n));
    std::vector<long double> desired(n);
    for (std::size_t i = 0; i < n; ++i) {
        a.rows[i][0] = 1.0L;
        for (std::size_t k = 1; k < n; ++k) {
            // Coefficient k stands on both sides of the centre, and the two together contribute 2
            // cos(k omega); the centre one stands alone, hence the 1 in column 0.
            a.rows[i][k] = 2.0L * std::cos(static_cast<double>(k) * points[i].omega);
        }
        desired[i] = points[i].value;
    }
    std::vector<long double> series(n, 0.0L);
    Gauss(a, series, desired);

    const std::size_t centre = n - 1;
    // Resized only after the solve, so that a throw from Gauss leaves the old values. For n = 3
    // the layout is s2 s1 s0 s1 s2.
    coefficients.resize(2 * n - 1);
    coefficients[centre] = static_cast<T>(series[0]);
    for (std::size_t k = 1; k < n; ++k) {
        coefficients[centre + k] = static_cast<T>(series[k]);
        coefficients[centre - k] = static_cast<T>(series[k]);
    }
}

template class basic_FIR<double>;
