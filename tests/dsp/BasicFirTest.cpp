// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/basic_FIR.h"

#include "StreamFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Fir = basic_FIR<double>;

// Checks the low-pass designer by measuring its taps from outside: designs are built from a
// cutoff, a sample rate, a point count and a gain, then their response is evaluated afresh and
// compared with the values the design should pass through. N points give 2N - 1 symmetric taps, so
// 60 points give 119 with the centre at index 59. The later tests drive compute_coefficients
// directly, which replaces the taps on success and leaves them as they were when the equations
// have no solution.
constexpr double DesignPi = 3.14159265359;

// Zero-phase response of a symmetric filter of 2N - 1 taps at omega.
double ZeroPhaseResponse(const std::vector<double>& h, double omega)
{
    // For 119 taps this is 59, so n - centre runs from -59 to 59. Measuring from the middle
    // removes the filter's delay and leaves a real response that keeps its sign.
    const int centre = static_cast<int>(h.size()) / 2;
    double sum = 0;
    for (int n = 0; n < static_cast<int>(h.size()); ++n) {
        sum += h[n] * std::cos((n - centre) * omega);
    }
    return sum;
}

// Sums the response with the delay left in, which the absolute value then discards, so the taps
// need not be symmetric here.
double MagnitudeDb(const std::vector<double>& h, double hz, double rate)
{
    const double omega = 2 * std::numbers::pi * hz / rate;
    std::complex<double> sum = 0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        sum += h[n] * std::polar(1.0, -omega * static_cast<double>(n));
    }
    return 20 * std::log10(std::abs(sum));
}

TEST(BasicFir, EncoderLowPass)
{
    const Fir fir(Low_pass{16500.0, stream::sampleRate, 60}, 1.0);
    const std::vector<double>& h = fir.coefficients;
    ASSERT_EQ(h.size(), 119u);
    // Compared exactly: both halves must hold the same value, not merely close ones.
    for (int k = 1; k < 60; ++k) {
        EXPECT_EQ(h[59 - k], h[59 + k]) << k;
    }
    EXPECT_NEAR(h[59], 0.171798, 5e-7);
    EXPECT_NEAR(h[58], 0.163403, 5e-7);
    EXPECT_NEAR(h[0], -0.000168, 5e-7);
    // The sum of the taps is the response at frequency 0, which is design point 0.
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-12);

    // The response passes through the design points: flat to point 8, the
    // raised-cosine fall over points 9 to 12, zero from point 13 on.
    const double transition[] = {0.890369, 0.555111, 0.187570, 0.003047};
    // The transition values are given to six decimals, hence their looser tolerance.
    for (int i = 0; i < 60; ++i) {
        const double expected = i <= 8 ? 1.0 : i <= 12 ? transition[i - 9] : 0.0;
        EXPECT_NEAR(ZeroPhaseResponse(h, i * DesignPi / 59), expected, i >= 9 && i <= 12 ? 1e-6 : 1e-12) << i;
    }

    struct Point {
        double hz;
        double db;
    };
    const double pilot = stream::pilotFrequency;
    for (const Point p : {Point{16500, -6.0}, Point{pilot, -28.8}, Point{2 * pilot, -64.5}}) {
        EXPECT_NEAR(MagnitudeDb(h, p.hz, stream::sampleRate), p.db, 0.05) << p.hz << " Hz";
    }
}

TEST(BasicFir, FewerThanTwoPointsCountAsTwo)
{
    const Fir two(Low_pass{16500.0, 192000.0, 2}, 1.0);
    ASSERT_EQ(two.coefficients.size(), 3u);
    EXPECT_EQ(two.coefficients[0], two.coefficients[2]);
    for (int points : {1, 0, -7}) {
        const Fir fir(Low_pass{16500.0, 192000.0, points}, 1.0);
        EXPECT_EQ(fir.coefficients, two.coefficients) << points;
    }
}

TEST(BasicFir, LowCutoffPutsZeroIntoTheTransition)
{
    const Fir fir(Low_pass{500.0, 192000.0, 60}, 1.0);
    const double sum = std::accumulate(fir.coefficients.begin(), fir.coefficients.end(), 0.0);
    // The sum is the response at 0 Hz; with so low a cutoff it is already below 1.
    EXPECT_NEAR(sum, 0.6195050666, 1e-9);
}

TEST(BasicFir, GainScalesThePassBand)
{
    const Fir fir(Low_pass{16500.0, 192000.0, 60}, 2.5);
    EXPECT_NEAR(std::accumulate(fir.coefficients.begin(), fir.coefficients.end(), 0.0), 2.5, 1e-12);
    // The rounding of the six-decimal value grows with the gain, 2.5 * 5e-7 = 1.25e-6, so the
    // tolerance is wider than above.
    EXPECT_NEAR(fir.coefficients[59], 2.5 * 0.171798, 2e-6);
}

TEST(BasicFir, ComputeCoefficients)
{
    Fir fir(Low_pass{16500.0, 192000.0, 60}, 1.0);
    // One point leaves only the constant term, so the single tap equals the value whatever the
    // frequency.
    for (const Fir::Constraint_point p : {Fir::Constraint_point{0.3, 0.7}, Fir::Constraint_point{0.0, -2.5}}) {
        fir.compute_coefficients(std::vector{p});
        EXPECT_EQ(fir.coefficients, std::vector<double>{p.value});
    }

    // Three points: a[0] + 2 a[1] cos(w) + 2 a[2] cos(2w) through
    // (0, 1), (pi/2, 0), (pi, 1) gives a = (1/2, 0, 1/4).
    const std::vector<Fir::Constraint_point> three = {{0.0, 1.0}, {std::numbers::pi / 2, 0.0}, {std::numbers::pi, 1.0}};
    fir.compute_coefficients(three);
    ASSERT_EQ(fir.coefficients.size(), 5u);
    // The taps are a[2], a[1], a[0], a[1], a[2].
    const double expected[] = {0.25, 0.0, 0.5, 0.0, 0.25};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(fir.coefficients[i], expected[i], 1e-15) << i;
    }

    fir.compute_coefficients({});
    EXPECT_TRUE(fir.coefficients.empty());
}

TEST(BasicFir, FailedDesignKeepsTheCoefficients)
{
    Fir fir(Low_pass{16500.0, 192000.0, 60}, 1.0);
    const std::vector<double> before = fir.coefficients;
    // Three equal points give three equal rows, so elimination meets a zero pivot.
    const std::vector<Fir::Constraint_point> coincident(3, {0.4, 1.0});
    try {
        fir.compute_coefficients(coincident);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Singular matrix solving set of linear equations");
    }
    EXPECT_EQ(fir.coefficients, before);
}

}  // namespace
