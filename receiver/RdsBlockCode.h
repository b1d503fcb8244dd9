// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace receiver {

// The place of a block in its group, told by the offset word added to its
// checkword. C′ stands in the third block of version-B groups.
enum class RdsOffset { A, B, C, Cprime, D };

// The block code of RDS: 16 information bits and a 10-bit checkword, the
// remainder of information(x)·x¹⁰ divided by g(x) = x¹⁰ + x⁸ + x⁷ + x⁵ + x⁴
// + x³ + 1, plus (modulo 2) the offset word. A block is a 26-bit word, its
// first bit on air the most significant.
//
// The syndrome used here is the remainder of the whole 26-bit word divided
// by g(x): an intact block leaves exactly its offset word, and an error
// pattern e(x) adds e(x) mod g(x). A burst of up to five bits always leaves
// a remainder of its own, so such bursts can be corrected; correcting them
// costs detection, though: with bursts of up to five corrected, a third of
// the six-bit bursts are mistaken for shorter ones, while with up to four
// (or fewer) corrected, every burst of five bits or less is still caught.
class RdsBlockCode {
public:
    static constexpr int blockBits = 26;
    static constexpr std::uint32_t blockMask = (1u << blockBits) - 1;
    static constexpr int maxBurstLimit = 5;

    // maxBurst: longest burst Correct mends, bits, 0 (none) … 5.
    explicit RdsBlockCode(int maxBurst);

    static std::uint32_t OffsetWord(RdsOffset offset);
    static std::uint32_t Checkword(std::uint16_t information, RdsOffset offset);
    static std::uint32_t Encode(std::uint16_t information, RdsOffset offset);
    static std::uint32_t Syndrome(std::uint32_t word);
    // The offset whose intact block leaves this syndrome, if any.
    static std::optional<RdsOffset> OffsetOfSyndrome(std::uint32_t syndrome);
    static std::uint16_t Information(std::uint32_t word) { return static_cast<std::uint16_t>(word >> 10); }

    // The word as sent, if it differs from a block with this offset by a
    // burst of at most maxBurst bits; an intact word comes back unchanged.
    std::optional<std::uint32_t> Correct(std::uint32_t word, RdsOffset offset) const;

private:
    // The burst that leaves each remainder; 0 for none.
    std::array<std::uint32_t, 1024> burstOfRemainder{};
};

}
