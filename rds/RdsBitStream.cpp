// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/RdsBitStream.h"

#include "rds/BlockCode.h"

// Hands out one coded bit per call and refills blocks once withinGroup reaches bitsPerGroup, its
// starting value too, so the first call already fetches a group.
int RdsBitStream::NextBit()
{
    using block_code::Offset;
    if (withinGroup == GroupScheduler::bitsPerGroup) {
        const groups::Group g = scheduler.NextGroup(position);
        constexpr Offset offsets[4] = {Offset::A, Offset::B, Offset::C, Offset::D};
        for (int b = 0; b < 4; ++b)
            blocks[b] = block_code::Encode(g[b], offsets[b]);
        withinGroup = 0;
    }
    const int block = withinGroup / block_code::blockBits;
    const int bit = block_code::blockBits - 1 - withinGroup % block_code::blockBits;
    const int data = static_cast<int>((blocks[block] >> bit) & 1u);
    ++withinGroup;
    ++position;
    // From lastSent 0, data bits 1, 1, 0 go out as 1, 0, 0.
    lastSent ^= data;
    return lastSent;
}
