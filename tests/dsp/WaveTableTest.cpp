// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/WaveTable.h"

#include "DspTestSettings.h"
#include "StreamFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace {

// Checks the phase accumulator that reads the generator's tables. The phase wtPtr is counted in
// table entries, 80000 to a cycle, and freqTest is what Advance adds to it for each sample.
// Lookups and pass-point queries leave the phase alone; Advance, SetWTptr, the frequency setters
// and RefreshSettings move or restart it. Tests that alter settings or tables build a generator of
// their own, and many write wtPtr and freqTest directly to start from an exact state.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

class WaveTableTest : public SharedGeneratorTest<TSetGen, TDspGen> {};

TEST_F(WaveTableTest, IncrementFollowsTheGeneratorSnapshot)
{
    WaveTable wt(gen);
    EXPECT_EQ(wt.gen, gen);
    // The increment is frequency * 80000 / sample rate: 4800 Hz at 44100 Hz gives 8707.48 entries
    // a sample. Further down, 19000 Hz at 192000 Hz gives 7916.67.
    EXPECT_NEAR(wt.GetFreqTest(), 8707.482993197278, 1e-9);
    EXPECT_EQ(wt.wtPtr, 0.0);
    EXPECT_EQ(wt.passValue, 0.0);

    TSetGen s = *settings;
    TDspGen pilotGen(&s);
    WaveTable pilot(&pilotGen);
    pilot.wtPtr = 123.0;
    pilot.passValue = 4.0;
    s.freq = 19000.0;
    s.sampleRate = 192000;
    pilot.RefreshSettings();  // the generator has not re-read the record yet
    EXPECT_NEAR(pilot.freqTest, 8707.482993197278, 1e-9);
    pilotGen.ResetSettings();
    // The phase is moved off zero again, so that the check below proves this refresh restarts it.
    pilot.wtPtr = 123.0;
    pilot.RefreshSettings();
    EXPECT_NEAR(pilot.freqTest, 7916.666666666667, 1e-9);
    EXPECT_EQ(pilot.wtPtr, 0.0);
    EXPECT_EQ(pilot.passValue, 0.0);
}

TEST_F(WaveTableTest, SetFreqRestartsThePhaseOnly)
{
    WaveTable wt(gen);
    wt.wtPtr = 500.0;
    wt.passValue = 0.25;
    wt.SetFreq(11025.0);
    EXPECT_NEAR(wt.freqTest, 20000.0, 1e-9);
    EXPECT_EQ(wt.wtPtr, 0.0);
    // Unlike RefreshSettings, SetFreq leaves the last pass value as it was.
    EXPECT_EQ(wt.passValue, 0.25);
    wt.wtPtr = 500.0;
    wt.WTsetFreq(441);
    EXPECT_NEAR(wt.freqTest, 800.0, 1e-9);
    EXPECT_EQ(wt.wtPtr, 0.0);
}

TEST_F(WaveTableTest, LookupsTruncateAndWrapOnce)
{
    // Tables holding their own indices show which entry a lookup reads.
    TSetGen s = *settings;
    TDspGen indexGen(&s);
    for (int i = 0; i < WaveTableLength; ++i) {
        indexGen.sinTable[i] = i;
        // The cosine entries are negative so that a lookup in the wrong table shows by its sign;
        // the switch below turns them back.
        indexGen.cosTable[i] = -i;
    }
    WaveTable wt(&indexGen);

    enum Lookup { Sin, Cos, SinAt, CosAt, Sin2 };
    struct Case {
        Lookup lookup;
        double wtPtr;
        double offset;
        int entry;
    };
    // The offset is in cycles: 70000 + 0.25 * 80000 = 90000 wraps to entry 10000. Sin2 doubles the
    // phase first, so 20000.25 becomes 40000.5 and reads 40000. One cycle at most is taken off and
    // the rest is clamped: 160000 becomes 80000 and reads the last entry, 79999.
    const Case cases[] = {
        {Sin, 12345.9, 0, 12345},
        {Sin, 79999.99, 0, 79999},
        {Cos, 20000.5, 0, 20000},
        {Sin, -0.5, 0, 0},
        {SinAt, 70000.0, 0.25, 10000},
        {SinAt, 10.7, 0.5, 40010},
        {CosAt, 50000.0, 0.5, 10000},
        {CosAt, 0.0, 0.0, 0},
        {Sin2, 40000.0, 0, 0},
        {Sin2, 39999.9, 0, 79999},
        {Sin2, 20000.25, 0, 40000},
        {Sin2, 79999.9, 0, 79999},
        // Phases no caller should produce still read an entry of the table.
        {Sin, NaN, 0, 0},
        {Sin, -Inf, 0, 0},
        {Sin, -5.0, 0, 0},
        {Sin, 1e300, 0, 79999},
        {Sin, 80000.5, 0, 0},
        {Cos, 160000.0, 0, 79999},
        {SinAt, 0.0, NaN, 0},
        {CosAt, 0.0, 1e20, 79999},
        {Sin2, Inf, 0, 79999},
        {Sin2, -3e9, 0, 0},
    };
    for (const Case& c : cases) {
        wt.wtPtr = c.wtPtr;
        double value = 0;
        switch (c.lookup) {
        case Sin: value = wt.WTSinValue(); break;
        case Cos: value = -wt.WTCosValue(); break;
        case SinAt: value = wt.WTSinValue(c.offset); break;
        case CosAt: value = -wt.WTCosValue(c.offset); break;
        case Sin2: value = wt.WTSin2Value(); break;
        }
        EXPECT_EQ(value, c.entry) << "lookup " << c.lookup << " at " << c.wtPtr << " offset " << c.offset;
        // NaN never equals itself, so an unchanged NaN phase needs its own test.
        EXPECT_TRUE(std::isnan(c.wtPtr) ? std::isnan(wt.wtPtr) : wt.wtPtr == c.wtPtr) << "the lookup moved the phase";
    }
}

TEST_F(WaveTableTest, AdvanceWrapsAtTheEndOfTheCycle)
{
    struct Case {
        double wtPtr;
        double freqTest;
        double expected;
    };
    // Reaching 80000 exactly already wraps to 0, and the excess carries over: 79000 + 7916.5 =
    // 86916.5 gives 6916.5. A phase below zero is not raised by a cycle.
    const Case cases[] = {
        {79999.5, 0.4, 79999.9},
        {79999.5, 0.5, 0.0},
        {79000.0, 7916.5, 6916.5},
        {0.0, 7916.5, 7916.5},
        {-0.5, 0.25, -0.25},
    };
    WaveTable wt(gen);
    for (const Case& c : cases) {
        wt.wtPtr = c.wtPtr;
        wt.freqTest = c.freqTest;
        wt.Advance();
        EXPECT_NEAR(wt.wtPtr, c.expected, 1e-9) << c.wtPtr << " + " << c.freqTest;
    }
    wt.wtPtr = NaN;
    wt.Advance();
    EXPECT_TRUE(std::isnan(wt.wtPtr));
}

// One second of the stream's pilot: the phase stays within the cycle and the
// two lookups give the tone and its exact double within one table step.
TEST_F(WaveTableTest, PilotAndSubcarrierFollowTheTone)
{
    WaveTable wt(gen);
    wt.freqTest = stream::pilotFrequency * WaveTableLength / stream::sampleRate;
    const double step = 2 * std::numbers::pi / WaveTableLength;
    double worstPilot = 0;
    double worstSub = 0;
    for (int n = 1; n <= stream::sampleRate; ++n) {
        wt.Advance();
        ASSERT_GE(wt.wtPtr, 0.0);
        ASSERT_LT(wt.wtPtr, WaveTableLength);
        // The reference phase is computed from n each time, not summed, so that rounding errors
        // gathered by the accumulator would show as a difference.
        const double phase = 2 * std::numbers::pi * stream::pilotFrequency * n / stream::sampleRate;
        worstPilot = std::max(worstPilot, std::fabs(wt.WTSinValue() - std::sin(phase)));
        worstSub = std::max(worstSub, std::fabs(wt.WTSin2Value() - std::sin(2 * phase)));
    }
    // Truncating to an entry loses less than one table step of angle, and a sine changes by no
    // more than its angle does. Doubling the phase doubles what can be lost.
    EXPECT_LT(worstPilot, step);
    EXPECT_LT(worstSub, 2 * step);
}

// The phase setter as stepping loops, for known answers on ordinary inputs.
double SetWTptrByLoops(double cycle, double steps, double freqTest)
{
    while (cycle >= 1) {
        cycle -= 1;
    }
    while (cycle < 0) {
        cycle += 1;
    }
    double e = steps * freqTest + cycle * 80000;
    // The cast cuts toward zero, so a phase between -1 and 0 counts as entry 0 and stays negative:
    // -0.5 is left as it is, while -1 becomes 79999.
    while (static_cast<int>(e) > 79999) {
        e -= 80000;
    }
    while (static_cast<int>(e) < 0) {
        e += 80000;
    }
    return e;
}

TEST_F(WaveTableTest, SetWTptrWrapsIntoTheCycle)
{
    struct Case {
        double cycle;
        double steps;
        double freqTest;
        double expected;
    };
    // The phase is cycle * 80000 + steps * freqTest, wrapped: 3 * 30000 = 90000 gives 10000. In
    // the last case -1e-20 + 1 rounds to exactly 1, a full cycle, which has to come out as 0 and
    // not 80000.
    const Case cases[] = {
        {1.25, 0, 1000, 20000},
        {-0.25, 0, 1000, 60000},
        {0, 3, 30000, 10000},
        {0, -1, 30000, 50000},
        {0.5, 0.5, 1000, 40500},
        {3.0, 0, 1000, 0},
        {-2.0, -2, 40000, 0},
        {0, -0.5, 1, -0.5},
        {0, -1, 1, 79999},
        {-1e-20, 0, 1000, 0},
    };
    WaveTable wt(gen);
    for (const Case& c : cases) {
        wt.freqTest = c.freqTest;
        wt.SetWTptr(c.cycle, c.steps);
        EXPECT_EQ(wt.wtPtr, c.expected) << c.cycle << ", " << c.steps << " x " << c.freqTest;
        // Zero and minus zero compare equal, so the sign is checked separately.
        EXPECT_EQ(std::signbit(wt.wtPtr), std::signbit(c.expected));
    }

    // The fixed seed repeats the same inputs on each run. The ranges keep the phase near 12
    // million at most, well within the int that the loops cast to.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> cycle(-20.0, 20.0);
    std::uniform_real_distribution<double> steps(-300.0, 300.0);
    std::uniform_real_distribution<double> freqTest(0.0, 40000.0);
    for (int i = 0; i < 2000; ++i) {
        const double c = cycle(random);
        const double s = steps(random);
        wt.freqTest = freqTest(random);
        wt.SetWTptr(c, s);
        ASSERT_EQ(wt.wtPtr, SetWTptrByLoops(c, s, wt.freqTest)) << c << ", " << s << " x " << wt.freqTest;
    }
}

TEST_F(WaveTableTest, SetWTptrEndsForAnyInput)
{
    WaveTable wt(gen);
    wt.freqTest = 7916.5;
    // Stepping would never end here, since 1e300 - 1 is still 1e300, and 3e9 * 7916.5 is far
    // beyond int.
    const double inputs[][2] = {{1e300, 0}, {-1e300, 0}, {0, 1e300}, {0, -1e300}, {1e17, 3e9}};
    for (const auto& in : inputs) {
        wt.SetWTptr(in[0], in[1]);
        EXPECT_GT(wt.wtPtr, -1.0);
        EXPECT_LT(wt.wtPtr, 80000.0);
    }
    const double nonFinite[][2] = {{Inf, 0}, {NaN, 0}, {0, -Inf}, {0, NaN}};
    for (const auto& in : nonFinite) {
        wt.SetWTptr(in[0], in[1]);
        EXPECT_TRUE(std::isnan(wt.wtPtr));
        EXPECT_EQ(wt.WTSinValue(), gen->sinTable[0]);
    }
}

TEST_F(WaveTableTest, DistanceTakesTheShortWayRound)
{
    struct Case {
        double a;
        double b;
        double expected;
    };
    // The result is a - b in cycles, above -0.5 and up to 0.5: 10 - 79990 = -79980 is 20 entries
    // forward the other way, 0.00025. Exactly half a cycle gives +0.5 in either direction.
    const Case cases[] = {
        {10, 79990, 0.00025},
        {79990, 10, -0.00025},
        {0, 40000, 0.5},
        {40000, 0, 0.5},
        {40001, 0, -0.4999875},
        {39999, 0, 0.4999875},
        {1234.5, 1234.5, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(WaveTable::DistancebetweenWT(c.a, c.b), c.expected, 1e-15) << c.a << " from " << c.b;
    }
}

TEST_F(WaveTableTest, PassPointQueries)
{
    enum Query { End, Cycles, Entries };
    struct Case {
        Query query;
        double wtPtr;
        double freqTest;
        double point;
        bool passes;
        double passValue;
    };
    // On a pass, passValue is the part of the step left beyond the point: from 79500 to 1000 is
    // 1500 entries, so a step of 2000 gives 500 / 2000 = 0.25. Otherwise it is the distance in
    // entries, negative for End and positive for the others. Landing exactly on the point counts
    // as a pass for End only; the others count it when the phase already stands there, with 1.0.
    const Case cases[] = {
        {End, 78000, 2000, 0, true, 0.0},
        {End, 79000, 2000, 0, true, 0.5},
        {End, 70000, 2000, 0, false, -8000},
        {End, 77999.5, 2000, 0, false, -0.5},
        {Cycles, 20000, 2000, 0.25, true, 1.0},
        {Cycles, 9000, 2000, 0.125, true, 0.5},
        {Cycles, 18000, 2000, 0.25, false, 2000},
        {Cycles, 79000, 2000, 0.0, true, 0.5},
        {Cycles, 20001, 2000, 0.25, false, 79999},
        {Entries, 500, 2000, 500, true, 1.0},
        {Entries, 500, 2000, 2500, false, 2000},
        {Entries, 79500, 2000, 1000, true, 0.25},
        {Entries, 500, 2000, 40000, false, 39500},
    };
    WaveTable wt(gen);
    for (const Case& c : cases) {
        wt.wtPtr = c.wtPtr;
        wt.freqTest = c.freqTest;
        // A value no case expects shows up a query that fails to write its result.
        wt.passValue = 123.0;
        bool passes = false;
        switch (c.query) {
        case End: passes = wt.IfPassesPointNextTime(); break;
        case Cycles: passes = wt.IfPassesPointNextTime(c.point); break;
        case Entries: passes = wt.IfPassesPointNextTime_frames(c.point); break;
        }
        EXPECT_EQ(passes, c.passes) << "query " << c.query << " at " << c.wtPtr << " point " << c.point;
        EXPECT_EQ(wt.passValue, c.passValue) << "query " << c.query << " at " << c.wtPtr << " point " << c.point;
        EXPECT_EQ(wt.wtPtr, c.wtPtr);
    }
}

}  // namespace
