// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/RootRaisedCosine.h"

#include "DspTestSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace {

// Symbol length 8 samples: 48000 samples/s, 6000 Hz, one cycle per symbol.
TSetGen EightSampleSymbols(double rollOff)
{
    TSetGen s = EncoderDefaultSettings();
    s.freq = 6000.0;
    s.sampleRate = 48000;
    s.cyclesPerSymbol = 1.0;
    s.rollOff = rollOff;
    return s;
}

// The pulse filtered by itself, at a lag of the given number of samples.
double SelfFiltered(const std::vector<double>& taps, std::size_t lag)
{
    double sum = 0;
    for (std::size_t n = 0; n + lag < taps.size(); ++n) {
        sum += taps[n] * taps[n + lag];
    }
    return sum;
}

TEST(RootRaisedCosine, DefaultPulse)
{
    TSetGen s = EncoderDefaultSettings();
    TDspGen gen(&s);
    const RootRaisedCosine rrc(&gen);
    EXPECT_EQ(rrc.gen, &gen);
    ASSERT_EQ(rrc.taps.size(), 300u);
    EXPECT_NEAR(rrc.taps[150], 0.412180, 5e-7);
    EXPECT_NEAR(rrc.taps[149], 0.394831, 5e-7);
    EXPECT_EQ(rrc.taps[149], rrc.taps[151]);
    EXPECT_NEAR(rrc.taps[0], -0.000120, 5e-7);
    for (int k = 1; k < 150; ++k) {
        EXPECT_EQ(rrc.taps[150 - k], rrc.taps[150 + k]) << k;
    }
}

TEST(RootRaisedCosine, OddLengthIsLoweredInTheGenerator)
{
    TSetGen s = EncoderDefaultSettings();
    s.rrcTaps = 301;
    TDspGen gen(&s);
    RootRaisedCosine rrc(&gen);
    EXPECT_EQ(rrc.taps.size(), 300u);
    EXPECT_EQ(gen.rrcTaps, 300);
    EXPECT_EQ(s.rrcTaps, 301);

    gen.rrcTaps = 41;
    rrc.RefreshSettings();
    EXPECT_EQ(rrc.taps.size(), 40u);
    gen.rrcTaps = -3;
    rrc.RefreshSettings();
    EXPECT_TRUE(rrc.taps.empty());
}

// T = 8 and beta = 0.25 put t = +-8 on the points where the general form is
// 0 / 0.
TEST(RootRaisedCosine, SpecialPointsAtQuarterSymbolOverBeta)
{
    TSetGen s = EightSampleSymbols(0.25);
    TDspGen gen(&s);
    const RootRaisedCosine rrc(&gen);
    const double expected = -0.25 * (std::numbers::pi - 2) / (std::numbers::pi * 4);
    EXPECT_NEAR(expected, -0.022711, 5e-7);
    EXPECT_NEAR(rrc.taps[142], expected, 1e-15);
    EXPECT_NEAR(rrc.taps[158], expected, 1e-15);
}

// What makes it a root raised cosine: filtered by itself it has unit
// energy at its centre and no intersymbol interference at the other symbol
// instants, up to the truncated tails (long ones for the plain sinc of
// roll-off 0). A wrong value on the special points alone would show at
// one symbol's lag.
TEST(RootRaisedCosine, SelfFilteredPulseIsNyquist)
{
    struct Case {
        double rollOff;
        double tolerance;
    };
    for (const Case c : {Case{0.25, 1e-5}, Case{0.5, 1e-5}, Case{0.0, 5e-3}}) {
        TSetGen s = EightSampleSymbols(c.rollOff);
        s.rrcTaps = 800;
        TDspGen gen(&s);
        const RootRaisedCosine rrc(&gen);
        for (double tap : rrc.taps) {
            ASSERT_TRUE(std::isfinite(tap)) << c.rollOff;
        }
        EXPECT_NEAR(SelfFiltered(rrc.taps, 0), 1.0, c.tolerance) << c.rollOff;
        for (std::size_t symbols = 1; symbols <= 4; ++symbols) {
            EXPECT_NEAR(SelfFiltered(rrc.taps, 8 * symbols), 0.0, c.tolerance) << c.rollOff << " at " << symbols;
        }
    }
}

}  // namespace
