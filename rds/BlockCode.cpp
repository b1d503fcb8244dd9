// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/BlockCode.h"

namespace block_code {

// Long division over GF(2), one information bit at a time from the top: the
// remainder register holds the running remainder of info·x^10.
std::uint16_t Checkword(std::uint16_t info)
{
    std::uint32_t remainder = 0;
    for (int bit = 15; bit >= 0; --bit) {
        const std::uint32_t feedback = ((info >> bit) ^ (remainder >> (checkBits - 1))) & 1u;
        remainder = (remainder << 1) & ((1u << checkBits) - 1);
        if (feedback)
            remainder ^= generator & ((1u << checkBits) - 1);
    }
    return static_cast<std::uint16_t>(remainder);
}

std::uint32_t Encode(std::uint16_t info, Offset offset)
{
    const std::uint32_t check = Checkword(info) ^ static_cast<std::uint32_t>(offset);
    return (static_cast<std::uint32_t>(info) << checkBits) | check;
}

}
