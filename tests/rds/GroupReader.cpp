// SPDX-License-Identifier: GPL-3.0-or-later
#include "GroupReader.h"

namespace {

// Row i: x^(10+i) mod g(x), g(x) = x^10+x^8+x^7+x^5+x^4+x^3+1, worked out by
// long division; row 15 is the generator matrix's first row 0001110111 and
// row 0 its last, 0110111001 (the checkword of x^10 is g without x^10).
constexpr std::uint16_t rows[16] = {
    0x1B9, 0x372, 0x35D, 0x303, 0x3BF, 0x2C7, 0x037, 0x06E,
    0x0DC, 0x1B8, 0x370, 0x359, 0x30B, 0x3AF, 0x2E7, 0x077,
};
// Offset words A, B, C, D.
constexpr std::uint16_t offsets[4] = {0x0FC, 0x198, 0x168, 0x1B4};

}

std::uint16_t MatrixCheckword(std::uint16_t info)
{
    std::uint16_t check = 0;
    for (int i = 0; i < 16; ++i) {
        if ((info >> i) & 1)
            check ^= rows[i];
    }
    return check;
}

ReadGroups ReadGroupStream(const std::vector<int>& codedBits)
{
    ReadGroups read;
    int previous = 0;
    std::vector<int> data;
    for (int bit : codedBits) {
        data.push_back(bit ^ previous);
        previous = bit;
    }
    for (std::size_t g = 0; g + 104 <= data.size(); g += 104) {
        std::array<std::uint16_t, 4> group{};
        for (int b = 0; b < 4; ++b) {
            std::uint32_t block = 0;
            for (int i = 0; i < 26; ++i)
                block = (block << 1) | static_cast<std::uint32_t>(data[g + 26 * b + i]);
            const auto info = static_cast<std::uint16_t>(block >> 10);
            if ((block & 0x3FF) != (MatrixCheckword(info) ^ offsets[b]))
                ++read.badBlocks;
            group[b] = info;
        }
        read.groups.push_back(group);
    }
    return read;
}

std::string GroupType(const std::array<std::uint16_t, 4>& group)
{
    return std::to_string(group[1] >> 12) + ((group[1] >> 11) & 1 ? "B" : "A");
}
