// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The block code every RDS block is sent in: 16 information bits followed by
// a 10-bit checkword, most significant bit first, 26 bits in all. The
// checkword is the remainder of the information word times x^10 divided by
// g(x) = x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1, plus (modulo 2) the offset
// word of the block's position in its group, by which a receiver finds the
// block and group boundaries in the bit stream.
// Costs 16 shift-and-xor steps per block.
namespace block_code {

// The offset words: block 1 of a group carries A, block 2 B, block 3 C (C′ in
// a version B group), block 4 D.
enum class Offset : std::uint16_t {
    A = 0x0FC,
    B = 0x198,
    C = 0x168,
    CPrime = 0x350,
    D = 0x1B4,
};

// generator: g(x) with its x^10 term, bit i the coefficient of x^i.
inline constexpr std::uint32_t generator = 0x5B9;
inline constexpr int checkBits = 10;
inline constexpr int blockBits = 16 + checkBits;

// The 10-bit checkword of info before the offset word is added.
std::uint16_t Checkword(std::uint16_t info);
// The 26-bit block: info in bits 25…10, checkword plus offset in bits 9…0.
std::uint32_t Encode(std::uint16_t info, Offset offset);

}
