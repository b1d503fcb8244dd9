// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "receiver/RdsBlockSync.h"

namespace receiver {

// A group of four blocks as received; a block whose errors could not be
// corrected is not there.
struct RdsGroup {
    std::array<std::uint16_t, 4> blocks{};
    std::array<RdsBlockStatus, 4> status{RdsBlockStatus::uncorrectable, RdsBlockStatus::uncorrectable,
                                         RdsBlockStatus::uncorrectable, RdsBlockStatus::uncorrectable};
    double time = 0.0;   // start of the group's first bit cell, seconds

    bool Has(int block) const { return status[static_cast<std::size_t>(block)] != RdsBlockStatus::uncorrectable; }
    // type × 2 + version (1 = B), when block B is there.
    std::optional<int> Type() const
    {
        return Has(1) ? std::optional<int>(blocks[1] >> 11) : std::nullopt;
    }
};

// Gathers the blocks from block synchronisation into groups: a group ends
// with its block D, or where a block of an earlier place starts the next.
class RdsGroupAssembler {
public:
    // Groups this block completes go to `groups`.
    void Push(const RdsBlock& block, std::vector<RdsGroup>& groups);

private:
    RdsGroup group;
    int lastPosition = -1;   // none gathered
};

}
