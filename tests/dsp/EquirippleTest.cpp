// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/Equiripple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

// The zero-phase response of symmetric coefficients, summed directly.
double ZeroPhase(const std::vector<double>& h, double omega)
{
    const int centre = static_cast<int>(h.size() / 2);
    double sum = h[centre];
    for (int k = 1; k <= centre; ++k)
        sum += 2.0 * h[centre + k] * std::cos(k * omega);
    return sum;
}

}

// The best approximation of cos⁴ω = x⁴ (x = cos ω) by a cosine series of
// degree 3 is x⁴ − T₄(x)/8 = 3/8 + cos 2ω / 2, with error T₄(x)/8: a known
// answer, deviation 1/8.
TEST(Equiripple, FindsTheChebyshevAnswer)
{
    const EquirippleBand band[] = {
        {0.0, pi, [](double w) { return std::pow(std::cos(w), 4); }, [](double) { return 1.0; }}};
    const EquirippleFilter filter = DesignEquiripple(7, band);
    const double expected[] = {0.0, 0.25, 0.0, 0.375, 0.0, 0.25, 0.0};
    ASSERT_EQ(filter.coefficients.size(), 7u);
    for (int j = 0; j < 7; ++j)
        EXPECT_NEAR(filter.coefficients[j], expected[j], 1e-12) << j;
    EXPECT_NEAR(filter.deviation, 0.125, 1e-12);
}

// A low-pass with a stopband weighted ten times the passband, and a band
// whose desired response is not constant: the weighted error, measured
// from the coefficients on a grid ten times finer than the design's,
// reaches the reported deviation, alternating in sign taps / 2 + 2 times
// (the mark of the minimax answer), and exceeds it by under 1 % between
// the design's grid points; the coefficients are symmetric.
TEST(Equiripple, WeightedErrorAlternatesAtTheDeviation)
{
    const struct {
        const char* name;
        int taps;
        std::vector<EquirippleBand> bands;
    } cases[] = {
        {"low-pass",
         41,
         {{0.0, 0.2 * pi, [](double) { return 1.0; }, [](double) { return 1.0; }},
          {0.3 * pi, pi, [](double) { return 0.0; }, [](double) { return 10.0; }}}},
        {"sloped passband",
         61,
         {{0.0, 0.4 * pi, [](double w) { return 1.0 + w; }, [](double w) { return 1.0 / (1.0 + w); }},
          {0.5 * pi, pi, [](double) { return 0.0; }, [](double w) { return 1.0 + w; }}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EquirippleFilter filter = DesignEquiripple(c.taps, c.bands);
        ASSERT_EQ(static_cast<int>(filter.coefficients.size()), c.taps);
        for (int j = 0; j < c.taps; ++j)
            EXPECT_EQ(filter.coefficients[j], filter.coefficients[c.taps - 1 - j]) << j;
        double largest = 0.0;
        int alternations = 0;
        double lastSign = 0.0;
        for (const EquirippleBand& band : c.bands) {
            const int points = 160 * c.taps;
            for (int i = 0; i <= points; ++i) {
                const double w = band.from + (band.to - band.from) * i / points;
                const double error = band.weight(w) * (band.desired(w) - ZeroPhase(filter.coefficients, w));
                largest = std::max(largest, std::fabs(error));
                if (std::fabs(error) > filter.deviation * (1.0 - 1e-4)) {
                    const double sign = error > 0 ? 1.0 : -1.0;
                    alternations += sign != lastSign;
                    lastSign = sign;
                }
            }
        }
        EXPECT_LT(largest, filter.deviation * 1.01);
        EXPECT_GE(alternations, c.taps / 2 + 2);
    }
}

TEST(Equiripple, RefusesWhatItCannotDesign)
{
    const EquirippleBand one[] = {{0.0, 1.0, [](double) { return 1.0; }, [](double) { return 1.0; }}};
    const EquirippleBand backwards[] = {{1.0, 2.0, [](double) { return 1.0; }, [](double) { return 1.0; }},
                                        {0.5, 3.0, [](double) { return 0.0; }, [](double) { return 1.0; }}};
    const EquirippleBand beyondPi[] = {{0.0, 4.0, [](double) { return 1.0; }, [](double) { return 1.0; }}};
    EXPECT_THROW(DesignEquiripple(8, one), std::invalid_argument);
    EXPECT_THROW(DesignEquiripple(1, one), std::invalid_argument);
    EXPECT_THROW(DesignEquiripple(4097, one), std::invalid_argument);
    EXPECT_THROW(DesignEquiripple(11, {}), std::invalid_argument);
    EXPECT_THROW(DesignEquiripple(11, backwards), std::invalid_argument);
    EXPECT_THROW(DesignEquiripple(11, beyondPi), std::invalid_argument);
}
