// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/TDspGen.h"

#include "DspTestSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Checks the generator's lookup tables, its snapshot of the settings record and its constellation
// map. The map can be built by three routes that treat the size differently: the constructor
// replaces an unknown size with 16 in the record too, ResetSettings takes the record's size as it
// stands, and SetConstalationSize changes the generator but not the record. Each test starts from
// a fresh record and generator, so their order does not matter.
constexpr double InvSqrt2 = 0.70710678118654752;

TEST(TDspGen, TablesHoldOneCycle)
{
    TSetGen s = EncoderDefaultSettings();
    const TDspGen gen(&s);
    ASSERT_EQ(gen.sinTable.size(), 80000u);
    ASSERT_EQ(gen.cosTable.size(), 80000u);
    ASSERT_EQ(gen.acosTable.size(), 80000u);

    struct Case {
        const std::vector<double>& table;
        int index;
        double expected;
        double tolerance;
    };
    // Entry i of the sine and cosine tables is for the angle 2 * pi * i / 80000, so 20000 is a
    // quarter cycle and 10000 is pi / 4. Entry i of the arccosine table is for the argument 2 * i
    // / 79999 - 1, which puts -1 at entry 0 and 1 at entry 79999.
    const Case cases[] = {
        {gen.sinTable, 0, 0.0, 0.0},
        {gen.sinTable, 20000, 1.0, 0.0},
        {gen.sinTable, 40000, 0.0, 1e-15},
        {gen.sinTable, 60000, -1.0, 1e-15},
        {gen.sinTable, 10000, InvSqrt2, 1e-15},
        {gen.sinTable, 79999, -std::sin(2.0 * std::numbers::pi / 80000), 1e-15},
        {gen.cosTable, 0, 1.0, 0.0},
        {gen.cosTable, 20000, 0.0, 1e-15},
        {gen.cosTable, 40000, -1.0, 1e-15},
        {gen.cosTable, 70000, InvSqrt2, 1e-15},
        {gen.acosTable, 0, std::numbers::pi, 0.0},
        {gen.acosTable, 79999, 0.0, 0.0},
        {gen.acosTable, 39999, std::acos(-1.0 / 79999), 1e-15},
        {gen.acosTable, 40000, std::acos(1.0 / 79999), 1e-15},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.table[c.index], c.expected, c.tolerance) << "entry " << c.index;
    }
    // The number of entries is even, so none is for the argument 0: entry 39999 is for -1 / 79999
    // and must lie just above pi / 2.
    EXPECT_GT(gen.acosTable[39999], std::numbers::pi / 2);
}

// The generator's snapshot holds the record's fields, each in its own place.
void ExpectSnapshotOf(const TDspGen& gen, const TSetGen& record)
{
    EXPECT_EQ(gen.freq, record.freq);
    EXPECT_EQ(gen.sampleRate, record.sampleRate);
    EXPECT_EQ(gen.spareFlag, record.spareFlag);
    EXPECT_EQ(gen.rollOff, record.rollOff);
    EXPECT_EQ(gen.cyclesPerSymbol, record.cyclesPerSymbol);
    EXPECT_EQ(gen.rrcTaps, record.rrcTaps);
    EXPECT_EQ(gen.spareA, record.spareA);
    EXPECT_EQ(gen.spareB, record.spareB);
    EXPECT_EQ(gen.spareC, record.spareC);
}

TEST(TDspGen, CopiesTheRecordOnlyWhenReset)
{
    const TSetGen first = EncoderDefaultSettings();
    TSetGen s = first;
    TDspGen gen(&s);
    EXPECT_EQ(gen.settings, &s);
    {
        // The braces end this trace with its check, so a failure further down is not reported
        // under the wrong heading.
        SCOPED_TRACE("at construction");
        ExpectSnapshotOf(gen, first);
    }

    // Every field the snapshot copies now differs from the first record.
    s = TSetGen{19000.0, 192000, false, 16, 0.5, 2.0, 101, 1, 2, 3};
    {
        SCOPED_TRACE("record changed, not yet reset");
        ExpectSnapshotOf(gen, first);
    }
    gen.ResetSettings();
    SCOPED_TRACE("after the reset");
    ExpectSnapshotOf(gen, s);
}

TEST(TDspGen, UnknownSizeAtConstructionBuildsSixteenPoints)
{
    TSetGen s = EncoderDefaultSettings();
    s.constellationSize = 32;
    const TDspGen gen(&s);
    EXPECT_EQ(s.constellationSize, 16);
    EXPECT_EQ(gen.GetConstellationSize(), 16);
    EXPECT_EQ(gen.levelsPerAxis, 4);
    EXPECT_EQ(gen.mapConstant, 0.455555555);
    ASSERT_EQ(gen.constellation.size(), 16u);

    // Four evenly spaced levels, about -0.707, -0.236, 0.236 and 0.707, put the corner points at
    // distance 1 from the origin. Point k takes its real part from k % 4 and its imaginary part
    // from k / 4: point 6 is (third, -third).
    const double third = InvSqrt2 / 3;
    const double levels[] = {-InvSqrt2, -third, third, InvSqrt2};
    ASSERT_EQ(gen.axisLevels.size(), 4u);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(gen.constellation[k].re, levels[k % 4], 1e-15) << k;
        EXPECT_NEAR(gen.constellation[k].im, levels[k / 4], 1e-15) << k;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(gen.axisLevels[i], levels[i], 1e-15);
    }
    EXPECT_NEAR(std::hypot(gen.constellation[15].re, gen.constellation[15].im), 1.0, 1e-15);
}

TEST(TDspGen, SixtyFourPointMap)
{
    TSetGen s = EncoderDefaultSettings();
    s.constellationSize = 64;
    const TDspGen gen(&s);
    EXPECT_EQ(gen.GetConstellationSize(), 64);
    EXPECT_EQ(gen.levelsPerAxis, 8);
    EXPECT_EQ(gen.mapConstant, 0.380333951);
    ASSERT_EQ(gen.axisLevels.size(), 8u);
    ASSERT_EQ(gen.constellation.size(), 64u);
    for (int i = 0; i < 8; ++i) {
        // Neighbouring levels are 2 * InvSqrt2 / 7 apart: i = 0 gives -InvSqrt2 and i = 4 gives
        // InvSqrt2 / 7.
        EXPECT_NEAR(gen.axisLevels[i], (2 * i - 7) * InvSqrt2 / 7, 1e-15) << i;
    }
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(gen.constellation[k].re, gen.axisLevels[k % 8]) << k;
        EXPECT_EQ(gen.constellation[k].im, gen.axisLevels[k / 8]) << k;
    }
    EXPECT_NEAR(std::hypot(gen.constellation[0].re, gen.constellation[0].im), 1.0, 1e-15);
}

TEST(TDspGen, ResetSettingsUsesAnySizeAndKeepsTheLevels)
{
    TSetGen s = EncoderDefaultSettings();
    TDspGen gen(&s);
    const std::vector<double> levels = gen.axisLevels;

    s.constellationSize = 32;
    gen.ResetSettings();
    EXPECT_EQ(s.constellationSize, 32);
    EXPECT_EQ(gen.GetConstellationSize(), 32);
    ASSERT_EQ(gen.constellation.size(), 32u);
    EXPECT_EQ(gen.constellation[0].re, levels[0]);  // the first 16 points stay
    // Growing the map from 16 to 32 only adds zero points; the levels and the map constant remain
    // those built for 16.
    for (int k = 16; k < 32; ++k) {
        EXPECT_EQ(gen.constellation[k].re, 0.0);
        EXPECT_EQ(gen.constellation[k].im, 0.0);
    }
    EXPECT_EQ(gen.levelsPerAxis, 4);
    EXPECT_EQ(gen.axisLevels, levels);
    EXPECT_EQ(gen.mapConstant, 0.455555555);
}

TEST(TDspGen, SetConstalationSizeRebuildsOnlyOnChange)
{
    TSetGen s = EncoderDefaultSettings();
    TDspGen gen(&s);
    // A value no map holds serves as a marker: setting the size already in use must leave it, and
    // a rebuild would overwrite it.
    gen.constellation[0].re = 5.0;
    gen.SetConstalationSize(16);
    EXPECT_EQ(gen.constellation[0].re, 5.0);

    gen.SetConstalationSize(64);
    EXPECT_EQ(gen.GetConstellationSize(), 64);
    EXPECT_EQ(gen.levelsPerAxis, 8);
    EXPECT_NEAR(gen.constellation[0].re, -InvSqrt2, 1e-15);
    EXPECT_EQ(s.constellationSize, 16);
}

TEST(TDspGen, NegativeSizeGivesAnEmptyMap)
{
    TSetGen s = EncoderDefaultSettings();
    TDspGen gen(&s);
    // The negative size is reported back unchanged although the map is empty, so
    // GetConstellationSize and constellation.size() can disagree.
    gen.SetConstalationSize(-3);
    EXPECT_EQ(gen.GetConstellationSize(), -3);
    EXPECT_TRUE(gen.constellation.empty());
    EXPECT_EQ(gen.levelsPerAxis, 4);
}

}  // namespace
