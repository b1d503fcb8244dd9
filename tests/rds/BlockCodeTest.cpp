// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "GroupReader.h"
#include "rds/BlockCode.h"

using block_code::Offset;

// The checkword of each single information bit is the matching row of the
// generator matrix (tabulated by hand in GroupReader.cpp); by linearity this
// pins the checkword of every word.
TEST(BlockCode, CheckwordOfEachBitIsItsGeneratorMatrixRow)
{
    for (int i = 0; i < 16; ++i) {
        const auto info = static_cast<std::uint16_t>(1u << i);
        EXPECT_EQ(block_code::Checkword(info), MatrixCheckword(info)) << "bit " << i;
    }
}

// Whole blocks, worked out by hand: the rows of the set bits added modulo 2,
// then the offset word, after the 16 information bits.
TEST(BlockCode, BlocksWorkedOutByHand)
{
    struct Case {
        std::uint16_t info;
        Offset offset;
        std::uint32_t block;
    };
    const Case cases[] = {
        // 0x1234: bits 12, 9, 5, 4, 2 → 30B ^ 1B8 ^ 2C7 ^ 3BF ^ 35D = 096; + A (0FC) = 06A.
        {0x1234, Offset::A, 0x48D06A},
        // 0x0408: bits 10, 3 → 370 ^ 303 = 073; + B (198) = 1EB.
        {0x0408, Offset::B, 0x1021EB},
        // 0x4142: bits 14, 8, 6, 1 → 2E7 ^ 0DC ^ 037 ^ 372 = 17E; + C (168) = 016.
        {0x4142, Offset::C, 0x1050816},
        // 0xD3C2: bits 15, 14, 12, 9, 8, 7, 6, 1 → 3D4; + C′ (350) = 084.
        {0xD3C2, Offset::CPrime, 0x34F0884},
        // 0x0000: checkword 0; + D = 1B4.
        {0x0000, Offset::D, 0x0001B4},
        // 0xFFFF: all sixteen rows → 0CD; + A = 031.
        {0xFFFF, Offset::A, 0x3FFFC31},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(block_code::Encode(c.info, c.offset), c.block)
            << std::hex << "info " << c.info << " offset " << static_cast<unsigned>(c.offset);
    }
}

// A block minus its offset word is a multiple of g(x): dividing all 26 bits
// leaves no remainder, which is what a receiver's syndrome check relies on.
TEST(BlockCode, BlockWithoutOffsetIsACodeword)
{
    for (std::uint32_t info : {0x0001u, 0x8000u, 0xC201u, 0x2F0Au, 0xABCDu}) {
        std::uint32_t v = block_code::Encode(static_cast<std::uint16_t>(info), Offset::D) ^
                          static_cast<std::uint32_t>(Offset::D);
        for (int bit = 25; bit >= 10; --bit) {
            if ((v >> bit) & 1)
                v ^= block_code::generator << (bit - 10);
        }
        EXPECT_EQ(v, 0u) << std::hex << info;
    }
}
