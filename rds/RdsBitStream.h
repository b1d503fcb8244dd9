// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rds/GroupScheduler.h"

#include <array>
#include <cstdint>

// The groups as a stream of bits: each group's four blocks coded with their
// checkwords and offset words A, B, C, D (block_code), sent most significant
// bit first, then differentially coded: each bit sent is the data bit
// exclusive-or the bit sent before it, so a receiver needs no absolute
// polarity. Bit 0 of the stream is the first bit of the first group. Audio
// thread; a group is made every 104 bits.
class RdsBitStream {
public:
    explicit RdsBitStream(GroupScheduler& scheduler) : scheduler(scheduler) {}

    // The next differentially coded bit, 0 or 1.
    int NextBit();
    // Bits given out so far: the stream number of the next bit.
    std::int64_t Position() const { return position; }

private:
    GroupScheduler& scheduler;
    std::array<std::uint32_t, 4> blocks{};
    std::int64_t position = 0;
    int withinGroup = GroupScheduler::bitsPerGroup;
    int lastSent = 0;
};
