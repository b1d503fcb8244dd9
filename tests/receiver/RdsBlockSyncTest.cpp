// SPDX-License-Identifier: GPL-3.0-or-later
// Block synchronisation on hand-made bit streams from the test transmitter:
// when it ends, and how it reads the group's version when it begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RdsTestSignal.h"
#include "receiver/RdsBlockSync.h"

using receiver::RdsBlock;
using receiver::RdsBlockStatus;
using receiver::RdsBlockSync;
using receiver::RdsOffset;
using namespace rdstest;

namespace {

constexpr int blockBits = 26;

// count 0A groups of a station, in order; each block intact.
std::vector<Group> Groups(int count)
{
    const Station station{0xC201, 5, true};
    std::vector<Group> groups;
    for (int k = 0; k < count; ++k)
        groups.push_back({{station.pi, BlockB(station, 0, false, k % 4), 0xCDCD, 0x4142}});
    return groups;
}

}

// Six uncorrectable blocks among the last eight end synchronisation, and
// fewer do not. Without correction (bursts of 0 bits), one flipped bit
// makes a block uncorrectable; the stream begins with three clean groups.
TEST(RdsBlockSync, LostAtSixBadBlocksOfTheLastEight)
{
    const struct {
        const char* name;
        std::string pattern;   // from block 12 on: x uncorrectable, . intact
        int lostAt;            // the block (from 12) after which synchronisation is lost; −1: never
    } cases[] = {
        {"five in a row", "xxxxx...........", -1},
        {"six in a row", "xxxxxx..........", 5},
        {"six of eight", "xx.xx.xx........", 7},
        {"five of eight, twice", "xx.x.x...xx.x.x.", -1},
        {"six of eight, spread", "x.xxx.xx........", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Group> groups = Groups(8);
        for (std::size_t k = 0; k < c.pattern.size(); ++k) {
            if (c.pattern[k] == 'x')
                groups[(12 + k) / 4].errors[(12 + k) % 4] = 1u << 13;
        }
        const std::vector<bool> bits = Bits(groups);
        RdsBlockSync sync(0);
        std::vector<RdsBlock> blocks;
        int lostAt = -1;
        for (std::size_t n = 0; n < bits.size(); ++n) {
            sync.Push(bits[n], static_cast<double>(n), blocks);
            const std::size_t block = (n + 1) / blockBits;
            if ((n + 1) % blockBits == 0 && block == 12) {
                ASSERT_TRUE(sync.Synchronised());
            }
            if ((n + 1) % blockBits == 0 && block > 12 && !sync.Synchronised() && lostAt < 0)
                lostAt = static_cast<int>(block) - 13;
        }
        EXPECT_EQ(lostAt, c.lostAt);
    }
}

// Synchronisation may complete on block B: its version bit then says at
// once whether the next block is C or C′, so that the next block is taken
// intact. The stream begins at block D of a group, so that the first three
// blocks found are D, A and B.
TEST(RdsBlockSync, VersionReadFromTheBlockBThatCompletesSynchronisation)
{
    const struct {
        const char* name;
        int type;
        bool versionB;
        bool tp;
        RdsOffset third;
    } cases[] = {
        {"0A with TP", 0, false, true, RdsOffset::C},
        {"0B without TP", 0, true, false, RdsOffset::Cprime},
        {"2A with TP", 2, false, true, RdsOffset::C},
        {"2B without TP", 2, true, false, RdsOffset::Cprime},
        {"15B with TP", 15, true, true, RdsOffset::Cprime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Station station{0xC201, 31, c.tp};
        const Group group{{station.pi, BlockB(station, c.type, c.versionB, 0x1F),
                           c.versionB ? station.pi : std::uint16_t{0x2020}, 0x4142}};
        const std::vector<bool> all = Bits({group, group, group});
        RdsBlockSync sync(0);
        std::vector<RdsBlock> blocks;
        for (std::size_t n = 3 * blockBits; n < all.size(); ++n)
            sync.Push(all[n], static_cast<double>(n), blocks);
        ASSERT_GE(blocks.size(), 4u);
        EXPECT_EQ(blocks[2].position, 1) << "synchronised on block B";
        EXPECT_EQ(blocks[3].position, 2);
        EXPECT_EQ(blocks[3].status, RdsBlockStatus::clean);
        EXPECT_EQ(blocks[3].offset, c.third);
        EXPECT_EQ(blocks[3].information, group.blocks[2]);
    }
}
