// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/SymbolTimer.h"

#include "DspTestSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks the timer that divides a symbol into equal calls and tracks where the next one falls. A
// position in samples, a call index and a symbol flag move together: whole calls are taken out of
// the position, and the index wraps at the number of calls per symbol, with the flag set at index
// 0. Moving to the next call advances the index by one, while an adjustment by a fraction can
// carry it many calls either way. The tests write the fields directly to start from chosen states.
constexpr double Inf = std::numeric_limits<double>::infinity();

// The generator is shared by the whole suite, so tests change only the timers they build on it.
class SymbolTimerTest : public SharedGeneratorTest<TSetDe, TDspDe> {};

TEST_F(SymbolTimerTest, CallsSplitTheSymbol)
{
    SymbolTimer timer(gen);
    EXPECT_EQ(timer.dsp, gen);
    EXPECT_EQ(timer.callsPerSymbol, 2);
    // The symbol length is 0.75 * 44100 / 4800 = 6.890625 samples.
    EXPECT_DOUBLE_EQ(timer.samplesPerCall, 6.890625 / 2);
    EXPECT_EQ(timer.position, 0.0);
    EXPECT_EQ(timer.callIndex, 0);
    EXPECT_TRUE(timer.atSymbol);

    // Values away from the start, so that the reset made by SetCallsPerSymbol shows.
    timer.position = 1.5;
    timer.callIndex = 1;
    timer.atSymbol = false;
    timer.SetCallsPerSymbol(3);
    EXPECT_EQ(timer.callsPerSymbol, 3);
    EXPECT_DOUBLE_EQ(timer.samplesPerCall, 6.890625 / 3);
    EXPECT_EQ(timer.position, 0.0);
    EXPECT_EQ(timer.callIndex, 0);
    EXPECT_TRUE(timer.atSymbol);
}

TEST_F(SymbolTimerTest, NextCallAlternatesWithTwoCallsPerSymbol)
{
    SymbolTimer timer(gen);
    timer.samplesPerCall = 1.0;
    // Two whole calls fit into 2.5, yet the index moves by one only; the position keeps the
    // remainder 0.5.
    timer.position = 2.5;
    timer.CaculateNextRightPos();
    EXPECT_EQ(timer.position, 0.5);
    const int expectedIndex[] = {1, 0, 1, 0, 1};
    for (int k = 0; k < 5; ++k) {
        if (k > 0) {
            timer.position += 1.0;
            timer.CaculateNextRightPos();
            EXPECT_EQ(timer.position, 0.5);
        }
        EXPECT_EQ(timer.callIndex, expectedIndex[k]) << k;
        EXPECT_EQ(timer.atSymbol, expectedIndex[k] == 0) << k;
    }
}

TEST_F(SymbolTimerTest, NextCallEndsForAnyPosition)
{
    struct Case {
        double position;
        double samplesPerCall;
        bool finite;
    };
    // Taking off one call at a time would not end for 1e300, where subtracting 3 changes nothing.
    // An infinite position or a zero step has no finite remainder, but the call must still return
    // and advance the index.
    const Case cases[] = {
        {1e300, 3.0, true},
        {1e6, 0.001, true},
        {Inf, 3.0, false},
        {5.0, 0.0, false},
        {5.0, -1.0, true},
    };
    for (const Case& c : cases) {
        SymbolTimer timer(gen);
        timer.position = c.position;
        timer.samplesPerCall = c.samplesPerCall;
        timer.CaculateNextRightPos();
        EXPECT_EQ(std::isfinite(timer.position), c.finite) << c.position << " / " << c.samplesPerCall;
        if (c.finite) {
            EXPECT_LT(timer.position, std::fabs(c.samplesPerCall));
        }
        EXPECT_EQ(timer.callIndex, 1);
    }
}

TEST_F(SymbolTimerTest, AdjustByFractionOfCall)
{
    struct Case {
        double position;
        int callsPerSymbol;
        int callIndex;
        double fraction;
        double expectedPosition;
        int expectedIndex;
    };
    // The position drops by fraction times the call length, here 4 samples. For -2.25 it rises by
    // 9, which is two whole calls and 1 sample, so the index goes from 0 to 2. For 1.5 it falls by
    // 6, one call back and -2 left.
    const Case cases[] = {
        {0, 4, 1, 0.5, -2, 1},
        {0, 4, 0, -2.25, 1, 2},
        {0, 2, 0, 1.5, -2, 1},
        {3, 4, 3, -0.25, 0, 0},     // exactly one call ahead wraps
        {-3, 4, 0, 0.25, 0, 3},     // exactly one call behind wraps back
        {1, 3, 2, -10.0, 1, 0},     // ten calls ahead: 2 + 10 = 12 = 0 mod 3
        {1, 4, 0, 10.0, -3, 3},     // nine calls behind: 0 - 9 = 3 mod 4
        {0, 2, 1, 0.999, -3.996, 1},
    };
    for (const Case& c : cases) {
        SymbolTimer timer(gen);
        timer.samplesPerCall = 4.0;
        timer.callsPerSymbol = c.callsPerSymbol;
        timer.callIndex = c.callIndex;
        // The flag must agree with the index from the start, as the last case moves by no whole
        // call.
        timer.atSymbol = c.callIndex == 0;
        timer.position = c.position;
        timer.AdjustByFractionOfCall(c.fraction);
        EXPECT_NEAR(timer.position, c.expectedPosition, 1e-12) << c.position << " by " << c.fraction;
        EXPECT_EQ(timer.callIndex, c.expectedIndex) << c.position << " by " << c.fraction;
        EXPECT_EQ(timer.atSymbol, c.expectedIndex == 0) << c.position << " by " << c.fraction;
    }
}

TEST_F(SymbolTimerTest, HugeShiftsStayInRange)
{
    // These shifts span more calls than a 32-bit int can count.
    for (double fraction : {1e300, -1e300, 3e9 + 0.5, -7e12}) {
        SymbolTimer timer(gen);
        timer.SetCallsPerSymbol(5);
        timer.AdjustByFractionOfCall(fraction);
        EXPECT_GE(timer.callIndex, 0) << fraction;
        EXPECT_LT(timer.callIndex, 5) << fraction;
        // The remainder may have either sign, but stays shorter than one call.
        EXPECT_LT(std::fabs(timer.position), timer.samplesPerCall) << fraction;
    }
    SymbolTimer timer(gen);
    timer.SetCallsPerSymbol(5);
    timer.AdjustByFractionOfCall(-3e9);  // 3e9 calls ahead: 3e9 mod 5 = 0
    EXPECT_EQ(timer.callIndex, 0);
    timer.AdjustByFractionOfCall(-3e9 - 2);
    EXPECT_EQ(timer.callIndex, 2);
}

TEST_F(SymbolTimerTest, FewerThanOneCallPerSymbolMakesEveryCallASymbol)
{
    SymbolTimer timer(gen);
    // With no calls to count through, the index must stay at 0 after both a step and a shift.
    timer.SetCallsPerSymbol(0);
    timer.position = 10.0;
    timer.CaculateNextRightPos();
    timer.AdjustByFractionOfCall(-3.0);
    EXPECT_EQ(timer.callIndex, 0);
    EXPECT_TRUE(timer.atSymbol);
}

}  // namespace
