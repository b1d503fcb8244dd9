// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "rds/BiphaseShaper.h"

namespace {

// One symbol alone: its samples over the seven periods it touches, 32 a bit,
// τ = −3 … 4 bits from the start of its own period.
std::vector<double> LoneSymbol()
{
    BiphaseShaper shaper;
    std::vector<double> samples;
    for (int pushed = 0; pushed < 2 * BiphaseShaper::span; ++pushed) {
        shaper.Push(pushed == BiphaseShaper::span ? 1.0 : 0.0);
        // The period whose own symbol is the lone one is reach after it.
        const int period = pushed - BiphaseShaper::reach - BiphaseShaper::span;
        if (period < -BiphaseShaper::reach || period > BiphaseShaper::reach)
            continue;
        double s[BiphaseShaper::samplesPerBit + 1];
        shaper.Period(1.0, s);
        samples.insert(samples.end(), s, s + BiphaseShaper::samplesPerBit);
    }
    return samples;
}

}

// The shape: odd about the middle of its bit (zero there), its largest
// lobes at a quarter (+) and three quarters (−) of the bit.
TEST(BiphaseShaper, LoneSymbolShape)
{
    const std::vector<double> s = LoneSymbol();
    ASSERT_EQ(s.size(), 7u * 32u);
    const int middle = 3 * 32 + 16;   // τ = 1/2
    EXPECT_NEAR(s[middle], 0.0, 1e-15);
    for (int d = 1; d < 3 * 32; ++d)
        EXPECT_NEAR(s[middle + d], -s[middle - d], 1e-15) << d;
    const auto largest = std::max_element(s.begin(), s.end());
    const auto smallest = std::min_element(s.begin(), s.end());
    EXPECT_EQ(largest - s.begin(), 3 * 32 + 8);    // τ = 1/4
    EXPECT_EQ(smallest - s.begin(), 3 * 32 + 24);  // τ = 3/4
    // Sign changes: within the bit only at its middle; the tails ring at
    // the zeros of cos 4πτ, four per bit.
    for (int k = 3 * 32 + 1; k < 4 * 32; ++k)
        EXPECT_TRUE(k == middle || k == middle + 1 || (s[k - 1] > 0) == (s[k] > 0)) << k;
}

// Its spectrum is the standard's, 2·sin(π f t_d / 2)·cos(π f t_d / 4), to
// within the window's small ripple, and nothing beyond 2.4 kHz (f t_d = 2).
TEST(BiphaseShaper, LoneSymbolSpectrum)
{
    const std::vector<double> s = LoneSymbol();
    const auto magnitude = [&](double f) {   // f in bit rates
        std::complex<double> sum = 0.0;
        for (std::size_t n = 0; n < s.size(); ++n)
            sum += s[n] * std::polar(1.0, -2.0 * std::numbers::pi * f * n / 32.0);
        return std::abs(sum) / 32.0;
    };
    const auto standard = [](double f) {
        return 2.0 * std::sin(std::numbers::pi * f / 2.0) * std::cos(std::numbers::pi * f / 4.0);
    };
    // The scale: at the spectrum's peak.
    const double scale = magnitude(0.9) / standard(0.9);
    for (double f = 0.1; f <= 1.6; f += 0.1)
        EXPECT_NEAR(20.0 * std::log10(magnitude(f) / (scale * standard(f))), 0.0, 0.5) << f * 1187.5 << " Hz";
    for (double f = 2.1; f <= 12.0; f += 0.25)
        EXPECT_LT(magnitude(f), 3e-3 * scale * standard(0.9)) << f * 1187.5 << " Hz";
}

// Level scales the samples, and the worst of all patterns peaks at level:
// the sum of the magnitudes of the seven symbols that reach a sample.
TEST(BiphaseShaper, WorstPatternPeaksAtTheLevel)
{
    const std::vector<double> s = LoneSymbol();
    double worst = 0.0;
    for (int m = 0; m < 32; ++m) {
        double sum = 0.0;
        for (int i = 0; i < 7; ++i)
            sum += std::fabs(s[i * 32 + m]);
        worst = std::max(worst, sum);
    }
    EXPECT_NEAR(worst, 1.0, 1e-12);
}
