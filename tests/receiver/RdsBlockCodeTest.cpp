// SPDX-License-Identifier: GPL-3.0-or-later
// The block code against values worked out by hand from the standard's
// generator matrix, and burst correction over every burst there is.
#include <gtest/gtest.h>

#include <array>

#include "RdsTestSignal.h"
#include "receiver/RdsBlockCode.h"

using receiver::RdsBlockCode;
using receiver::RdsOffset;

namespace {

constexpr std::array<RdsOffset, 5> offsets = {RdsOffset::A, RdsOffset::B, RdsOffset::C, RdsOffset::Cprime, RdsOffset::D};

// Every burst of exactly `length` bits (first and last bit set) at every
// place in a block.
template <typename Check>
void ForEachBurst(int length, Check check)
{
    const std::uint32_t ends = length == 1 ? 1u : (1u | (1u << (length - 1)));
    for (std::uint32_t inner = 0; inner < (length > 2 ? 1u << (length - 2) : 1u); ++inner)
        for (int shift = 0; shift + length <= RdsBlockCode::blockBits; ++shift)
            check((ends | (inner << 1)) << shift);
}

}

// The checkword of a single information bit is that bit's row of the
// generator matrix (information bit 15 is sent first).
TEST(RdsBlockCode, CheckwordsAreTheGeneratorMatrixRows)
{
    constexpr std::array<std::uint32_t, 16> rows = {
        0b0110111001, 0b1101110010, 0b1101011101, 0b1100000011,   // bits 0 … 3
        0b1110111111, 0b1011000111, 0b0000110111, 0b0001101110,   // bits 4 … 7
        0b0011011100, 0b0110111000, 0b1101110000, 0b1101011001,   // bits 8 … 11
        0b1100001011, 0b1110101111, 0b1011100111, 0b0001110111,   // bits 12 … 15
    };
    for (int bit = 0; bit < 16; ++bit) {
        const auto information = static_cast<std::uint16_t>(1u << bit);
        EXPECT_EQ(RdsBlockCode::Checkword(information, RdsOffset::A) ^ RdsBlockCode::OffsetWord(RdsOffset::A),
                  rows[static_cast<std::size_t>(bit)]) << "bit " << bit;
    }
}

TEST(RdsBlockCode, WholeBlocksWorkedOutByHand)
{
    const struct {
        std::uint16_t information;
        RdsOffset offset;
        std::uint32_t checkword;
    } cases[] = {
        {0x0000, RdsOffset::A, 0x0FC},        // the offset word alone
        {0x0001, RdsOffset::A, 0x145},        // 0x1B9 ⊕ 0x0FC
        {0xD3C2, RdsOffset::A, 0x328},        // a PI code
        {0x0548, RdsOffset::B, 0x100},        // 0A, TP, PTY 10, music, segment 0
        {0xCDCD, RdsOffset::C, 0x2B3},        // two AF fillers
        {0xD3C2, RdsOffset::Cprime, 0x084},   // PI again in a version-B group
        {0x5441, RdsOffset::D, 0x2A6},        // "TA"
        {0xFFFF, RdsOffset::B, 0x155},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RdsBlockCode::Checkword(c.information, c.offset), c.checkword) << std::hex << c.information;
        // The test transmitter's shift register gives the same.
        EXPECT_EQ(rdstest::Checkword(c.information, RdsBlockCode::OffsetWord(c.offset)), c.checkword);
    }
}

// An intact block leaves its offset word as syndrome, whatever the
// information; the five offset words are told apart.
TEST(RdsBlockCode, SyndromeNamesTheOffset)
{
    for (RdsOffset offset : offsets)
        for (std::uint16_t information : {0x0000, 0x1234, 0xFFFF, 0xA5C3}) {
            const std::uint32_t word = RdsBlockCode::Encode(static_cast<std::uint16_t>(information), offset);
            EXPECT_EQ(RdsBlockCode::Information(word), information);
            EXPECT_EQ(RdsBlockCode::OffsetOfSyndrome(RdsBlockCode::Syndrome(word)), offset);
        }
    EXPECT_EQ(RdsBlockCode::OffsetOfSyndrome(0), std::nullopt);
}

// Every burst up to the limit is mended, with any information and offset.
TEST(RdsBlockCode, CorrectsEveryBurstUpToItsLimit)
{
    for (int limit = 1; limit <= RdsBlockCode::maxBurstLimit; ++limit) {
        const RdsBlockCode code(limit);
        for (RdsOffset offset : offsets) {
            const std::uint32_t sent = RdsBlockCode::Encode(0x9E37, offset);
            for (int length = 1; length <= limit; ++length)
                ForEachBurst(length, [&](std::uint32_t burst) {
                    EXPECT_EQ(code.Correct(sent ^ burst, offset), sent) << "limit " << limit << " burst " << std::hex << burst;
                });
        }
    }
}

// Correcting costs detection: up to four bits corrected, no burst of up to
// five is mistaken for a shorter one; with five, some six-bit bursts are.
// Without correction every burst up to ten bits is detected.
TEST(RdsBlockCode, DetectsWhatItDoesNotCorrect)
{
    const std::uint32_t sent = RdsBlockCode::Encode(0x4BD7, RdsOffset::B);
    const auto miscorrected = [&](const RdsBlockCode& code, int length) {
        int count = 0;
        ForEachBurst(length, [&](std::uint32_t burst) { count += code.Correct(sent ^ burst, RdsOffset::B).has_value(); });
        return count;
    };
    for (int limit = 0; limit <= 4; ++limit)
        for (int length = limit + 1; length <= 5; ++length)
            EXPECT_EQ(miscorrected(RdsBlockCode(limit), length), 0) << "limit " << limit << " length " << length;
    for (int length = 1; length <= 10; ++length)
        EXPECT_EQ(miscorrected(RdsBlockCode(0), length), 0) << "length " << length;
    EXPECT_GT(miscorrected(RdsBlockCode(5), 6), 0);
    EXPECT_THROW(RdsBlockCode(6), std::invalid_argument);
    EXPECT_THROW(RdsBlockCode(-1), std::invalid_argument);
}
