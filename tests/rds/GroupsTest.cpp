// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "rds/Groups.h"

namespace {

RdsContent Content()
{
    RdsContent c;
    c.pi = 0xC201;
    c.tp = true;
    c.pty = 10;
    c.ta = true;
    c.music = true;
    c.di = 0b1001;
    const char ps[] = "RADIO 1 ";
    std::copy(ps, ps + 8, c.ps.begin());
    return c;
}

void SetText(RdsContent& c, const std::string& text)
{
    c.radioText.fill(' ');
    std::copy(text.begin(), text.end(), c.radioText.begin());
    c.textLength = static_cast<std::uint8_t>(text.size());
}

}

// Block 2 of 0A: 0000 0 | TP 1 | PTY 01010 | TA 1 | MS 1 | DI bit | c1 c0.
TEST(Groups, BasicTuningCarriesFlagsAndTheDiBitOfItsSegment)
{
    const RdsContent c = Content();
    struct Case {
        int segment;
        std::uint16_t block2;
        std::uint16_t block4;
    };
    // DI 1001: segment 0 carries d3 = 1, 1 d2 = 0, 2 d1 = 0, 3 d0 = 1.
    const Case cases[] = {
        {0, 0b0000'0'1'01010'1'1'1'00, 0x5241},   // "RA"
        {1, 0b0000'0'1'01010'1'1'0'01, 0x4449},   // "DI"
        {2, 0b0000'0'1'01010'1'1'0'10, 0x4F20},   // "O "
        {3, 0b0000'0'1'01010'1'1'1'11, 0x3120},   // "1 "
    };
    for (const Case& k : cases) {
        const groups::Group g = groups::BasicTuning(c, k.segment, 0xE0CD);
        EXPECT_EQ(g, (groups::Group{0xC201, k.block2, 0xE0CD, k.block4})) << "segment " << k.segment;
    }
    RdsContent speech = c;
    speech.music = false;
    speech.ta = false;
    speech.tp = false;
    EXPECT_EQ(groups::BasicTuning(speech, 0, 0)[1], 0b0000'0'0'01010'0'0'1'00);
}

// Method A: count code 224 + N with the first frequency, then pairs, the
// last completed with the filler 205.
TEST(Groups, AlternativeFrequencyPairs)
{
    struct Case {
        std::vector<std::uint8_t> frequencies;
        std::vector<std::uint16_t> pairs;
    };
    const Case cases[] = {
        {{}, {0xE0CD}},                                   // 224, 205: none
        {{16}, {0xE110}},                                 // 225, 89.1
        {{16, 142}, {0xE210, 0x8ECD}},                    // 226, 89.1 | 101.7, filler
        {{16, 142, 1}, {0xE310, 0x8E01}},                 // 227, 89.1 | 101.7, 87.6
        {{16, 142, 1, 204}, {0xE410, 0x8E01, 0xCCCD}},    // 228 … | 107.9, filler
    };
    for (const Case& k : cases) {
        RdsContent c;
        c.frequencyCount = static_cast<std::uint8_t>(k.frequencies.size());
        std::copy(k.frequencies.begin(), k.frequencies.end(), c.frequencies.begin());
        ASSERT_EQ(groups::AfPairCount(c), static_cast<int>(k.pairs.size()));
        for (int i = 0; i < groups::AfPairCount(c); ++i)
            EXPECT_EQ(groups::AfPair(c, i), k.pairs[i]) << k.frequencies.size() << " frequencies, pair " << i;
    }
    RdsContent full;
    full.frequencyCount = 25;
    EXPECT_EQ(groups::AfPairCount(full), 13);
    EXPECT_EQ(groups::AfPair(full, 0) >> 8, 249);
}

// The text ends with 0x0D and spaces fill its segment; a 64-character text
// has neither.
TEST(Groups, RadioTextSegments)
{
    RdsContent c = Content();
    SetText(c, "Hello");
    ASSERT_EQ(groups::RadioTextSegments(c), 2);
    // 0010 0 | TP 1 | PTY 01010 | A/B | segment.
    EXPECT_EQ(groups::RadioText(c, 0, false), (groups::Group{0xC201, 0b0010'0'1'01010'0'0000, 0x4865, 0x6C6C}));
    EXPECT_EQ(groups::RadioText(c, 1, true), (groups::Group{0xC201, 0b0010'0'1'01010'1'0001, 0x6F0D, 0x2020}));

    SetText(c, "ABCD");
    ASSERT_EQ(groups::RadioTextSegments(c), 2);
    EXPECT_EQ(groups::RadioText(c, 1, false)[2], 0x0D20);

    std::string full;
    for (int i = 0; i < 64; ++i)
        full += static_cast<char>('0' + i % 40);
    SetText(c, full);
    ASSERT_EQ(groups::RadioTextSegments(c), 16);
    const groups::Group last = groups::RadioText(c, 15, false);
    EXPECT_EQ(last[1] & 0xF, 15);
    EXPECT_EQ(last[2], (full[60] << 8) | full[61]);
    EXPECT_EQ(last[3], (full[62] << 8) | full[63]);

    SetText(c, "");
    EXPECT_EQ(groups::RadioTextSegments(c), 0);
}

TEST(Groups, CountryCodeAnnouncementAndTypeName)
{
    RdsContent c = Content();
    c.ecc = 0xE0;
    // 1A variant 0: LA 0, variant 000, paging 0000, ECC; item number 0.
    EXPECT_EQ(groups::ExtendedCountryCode(c), (groups::Group{0xC201, 0b0001'0'1'01010'00000, 0x00E0, 0x0000}));
    // 3A: application group 11A = 1011 0; message 0; AID 4BD7.
    EXPECT_EQ(groups::RtPlusAnnouncement(c), (groups::Group{0xC201, 0b0011'0'1'01010'10110, 0x0000, 0x4BD7}));
    const char ptyn[] = "Football";
    std::copy(ptyn, ptyn + 8, c.ptyn.begin());
    // 10A: 1010 0 | TP | PTY | A/B | 000 | segment.
    EXPECT_EQ(groups::ProgrammeTypeName(c, 0, true), (groups::Group{0xC201, 0b1010'0'1'01010'1'000'0, 0x466F, 0x6F74}));
    EXPECT_EQ(groups::ProgrammeTypeName(c, 1, false), (groups::Group{0xC201, 0b1010'0'1'01010'0'000'1, 0x6261, 0x6C6C}));
}

// 6 September 1982 (MJD 45218 = 1 0110 0001 0100 0010), 12:34 UTC, +1 h:
// block 2 ends in MJD's top two bits (01), block 3 holds its other fifteen
// and the hour's top bit (0), block 4 the hour's other four (1100), the
// minute (100010), the sign (0) and two half hours (00010).
TEST(Groups, ClockTimeFields)
{
    const RdsContent c = Content();
    const programme_clock::ClockFields t{45218, 12, 34, 2};
    EXPECT_EQ(groups::ClockTime(c, t), (groups::Group{0xC201, 0b0100'0'1'01010'000'01, 0b011000010100010'0,
                                           0b1100'100010'0'00010}));
    // 23:59, −4 h 30 (nine half hours, sign 1).
    const programme_clock::ClockFields late{45218, 23, 59, -9};
    const groups::Group g = groups::ClockTime(c, late);
    EXPECT_EQ(g[2] & 1, 1);
    EXPECT_EQ(g[3], 0b0111'111011'1'01001);
}

// 11A: toggle, running, then type 1 (6 bits) start 1 (6) length−1 (6), type 2
// (6) start 2 (6) length−1 (5).
TEST(Groups, RtPlusTagFields)
{
    RdsContent c = Content();
    c.tags = {RtPlusTag{4, 0, 6}, RtPlusTag{1, 9, 5}};
    // type 1 = 000100, start 000000, length−1 000101, type 2 = 000001,
    // start 001001, length−1 00100.
    EXPECT_EQ(groups::RtPlusTags(c, true),
        (groups::Group{0xC201, 0b1011'0'1'01010'1'1'000, 0b100'000000'000101'0, 0b00001'001001'00100}));
    c.tags = {RtPlusTag{63, 63, 64}, RtPlusTag{}};
    const groups::Group g = groups::RtPlusTags(c, false);
    EXPECT_EQ(g[1] & 0x1F, 0b0'1'111);
    EXPECT_EQ(g[2], 0b111'111111'111111'0);
    EXPECT_EQ(g[3], 0);
    c.tags = {};
    EXPECT_EQ(groups::RtPlusTags(c, false)[1] & 0x1F, 0);   // nothing running
}
