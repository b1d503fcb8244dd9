// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsBlockCode.h"

#include <stdexcept>

namespace receiver {

namespace {

// Builds and checks 26-bit blocks with one shared division, Remainder, which also fills the
// correction table. The constructor divides each burst it may mend and files it under its
// remainder; Correct takes the offset word off a received word's syndrome and looks up what is
// left.
constexpr std::uint32_t generator = 0x5B9;   // x¹⁰ + x⁸ + x⁷ + x⁵ + x⁴ + x³ + 1
constexpr int checkBits = 10;

constexpr std::array<RdsOffset, 5> offsets = {RdsOffset::A, RdsOffset::B, RdsOffset::C, RdsOffset::Cprime, RdsOffset::D};

// Polynomial long division over GF(2), most significant bit first.
std::uint32_t Remainder(std::uint32_t word)
{
    // Each step clears the bit at hand and changes only lower ones, so the result fits 10 bits and
    // can index the 1024-entry table; 0x400, for example, becomes 0x400 ^ 0x5B9 = 0x1B9.
    for (int bit = RdsBlockCode::blockBits - 1; bit >= checkBits; --bit)
        if ((word >> bit) & 1u)
            word ^= generator << (bit - checkBits);
    return word;
}

}

RdsBlockCode::RdsBlockCode(int maxBurst)
{
    if (maxBurst < 0 || maxBurst > maxBurstLimit)
        throw std::invalid_argument("RDS burst correction must be 0 to 5 bits");
    // A burst of length L has its first and last bit set, anything between.
    for (int length = 1; length <= maxBurst; ++length) {
        // For length 4 the ends are 1001 and inner runs from 0 to 3, giving 1001, 1011, 1101 and
        // 1111.
        const std::uint32_t ends = length == 1 ? 1u : (1u | (1u << (length - 1)));
        for (std::uint32_t inner = 0; inner < (length > 2 ? 1u << (length - 2) : 1u); ++inner) {
            const std::uint32_t burst = ends | (inner << 1);
            for (int shift = 0; shift + length <= blockBits; ++shift)
                burstOfRemainder[Remainder(burst << shift)] = burst << shift;
        }
    }
}

std::uint32_t RdsBlockCode::OffsetWord(RdsOffset offset)
{
    switch (offset) {
    case RdsOffset::A: return 0x0FC;
    case RdsOffset::B: return 0x198;
    case RdsOffset::C: return 0x168;
    case RdsOffset::Cprime: return 0x350;
    case RdsOffset::D: return 0x1B4;
    }
    return 0;
}

std::uint32_t RdsBlockCode::Checkword(std::uint16_t information, RdsOffset offset)
{
    return Remainder(static_cast<std::uint32_t>(information) << checkBits) ^ OffsetWord(offset);
}

std::uint32_t RdsBlockCode::Encode(std::uint16_t information, RdsOffset offset)
{
    return (static_cast<std::uint32_t>(information) << checkBits) | Checkword(information, offset);
}

std::uint32_t RdsBlockCode::Syndrome(std::uint32_t word)
{
    return Remainder(word & blockMask);
}

std::optional<RdsOffset> RdsBlockCode::OffsetOfSyndrome(std::uint32_t syndrome)
{
    for (RdsOffset offset : offsets)
        if (OffsetWord(offset) == syndrome)
            return offset;
    return std::nullopt;
}

std::optional<std::uint32_t> RdsBlockCode::Correct(std::uint32_t word, RdsOffset offset) const
{
    word &= blockMask;
    // With bit 10 of an intact A block flipped, the syndrome is 0x0FC ^ 0x1B9 = 0x145; taking
    // 0x0FC off leaves 0x1B9, whose entry is 0x400, the bit to flip back.
    const std::uint32_t error = Syndrome(word) ^ OffsetWord(offset);
    if (error == 0)
        return word;
    // A stored burst has at least one bit set, so 0 can mark an empty entry.
    if (const std::uint32_t burst = burstOfRemainder[error]; burst != 0)
        return word ^ burst;
    return std::nullopt;
}

}
