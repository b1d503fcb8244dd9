// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The tests' own reading of a differentially coded RDS bit stream: undoes
// the differential coding, cuts the stream into 26-bit blocks from its
// first bit, checks each block's checkword against the offset word its
// position in the group demands (computed from the generator matrix rows,
// not with the code under test) and gives the groups' information words.
struct ReadGroups {
    std::vector<std::array<std::uint16_t, 4>> groups;
    int badBlocks = 0;
};
ReadGroups ReadGroupStream(const std::vector<int>& codedBits);

// The checkword of a 16-bit word before its offset is added: the sum of the
// generator matrix's rows for the bits that are set (x^(10+i) mod g(x) for
// bit i), as tabulated by hand.
std::uint16_t MatrixCheckword(std::uint16_t info);

// Group type code and version bit of block 2, as "0A", "11A", "4A" …
std::string GroupType(const std::array<std::uint16_t, 4>& group);
