// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/TDspDe.h"
#include "dsp/TDspEn.h"

#include "DspTestSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

// Checks that TDspDe and TDspEn keep a pointer to the caller's settings record, copy fields from
// it when built, and copy them again on ResetSettings. Each test therefore edits the record first,
// resets, and then compares the object's own fields. A reset also clears TDspDe's working state,
// and makes TDspEn work out its share anew. The record has to outlive the object, since a reset
// reads it again.
TEST(TDspDe, SnapshotsTheReceiverSettings)
{
    TSetDe s;
    static_cast<TSetGen&>(s) = EncoderDefaultSettings();
    // The constructor does not keep 12: it writes 16 back into the caller's record, as the check
    // on s below shows.
    s.constellationSize = 12;
    s.deValues = {1, 2, 3, 4, 5, 6, 7, 8};
    s.deReal = 0.5;
    s.deFlag = true;
    s.deTailA = -1;
    s.deTailB = 9;
    TDspDe de(&s);
    EXPECT_EQ(de.settingsDe, &s);
    EXPECT_EQ(de.settings, &s);
    EXPECT_EQ(s.constellationSize, 16);
    EXPECT_EQ(de.GetConstellationSize(), 16);
    EXPECT_EQ(de.deBytesRef, s.deBytes.data());
    EXPECT_EQ(de.deState, 0);
    EXPECT_EQ(de.deFlags, (std::array<bool, 4>{}));
    EXPECT_EQ(de.deValues, s.deValues);
    EXPECT_EQ(de.deReal, 0.5);
    EXPECT_TRUE(de.deFlag);
    EXPECT_EQ(de.deTailA, -1);
    EXPECT_EQ(de.deTailB, 9);

    de.deState = 3;
    de.deFlags = {true, true, false, true};
    s.deValues[7] = 80;
    s.deReal = 1.5;
    s.deFlag = false;
    s.deTailB = 10;
    s.freq = 19000.0;
    de.ResetSettings();
    EXPECT_EQ(de.freq, 19000.0);
    EXPECT_EQ(de.deState, 0);
    EXPECT_EQ(de.deFlags, (std::array<bool, 4>{}));
    EXPECT_EQ(de.deValues[7], 80);
    EXPECT_EQ(de.deReal, 1.5);
    EXPECT_FALSE(de.deFlag);
    EXPECT_EQ(de.deTailB, 10);
    EXPECT_EQ(de.deBytesRef, s.deBytes.data());
}

TEST(TDspEn, ShareIsTheTruncatedPercentageOfTheCount)
{
    constexpr int Max = std::numeric_limits<int>::max();
    constexpr int Min = std::numeric_limits<int>::min();
    struct Case {
        int percent;
        int count;
        int share;
    };
    // The share is percent * count / 100 cut toward zero: 50 % of 7 is 3.5 and gives 3, and -50 %
    // gives -3, not -4.
    const Case cases[] = {
        {50, 7, 3},
        {100, 7, 7},
        {33, 100, 33},
        {-50, 7, -3},
        {0, 7, 0},
        {Max, Max, Max},  // beyond int: saturates
        {Max, Min, Min},
    };
    TSetEn s;
    static_cast<TSetGen&>(s) = EncoderDefaultSettings();
    TDspEn en(&s);
    EXPECT_EQ(en.settingsEn, &s);
    EXPECT_EQ(en.enShare, 0);
    for (const Case& c : cases) {
        s.enPercent = c.percent;
        s.enCount = c.count;
        en.ResetSettings();
        EXPECT_EQ(en.enCount, c.count);
        EXPECT_EQ(en.enShare, c.share) << c.percent << " % of " << c.count;
    }
    s.enPercent = 50;
    s.enCount = 7;
    const TDspEn built(&s);
    EXPECT_EQ(built.enShare, 3);
    EXPECT_EQ(built.enCount, 7);
}

}  // namespace
