// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsGroupAssembler.h"

#include "receiver/RdsFilterDesign.h"

namespace receiver {

// Sorts blocks into groups by position alone: one not above the last closes the unfinished group,
// and position 3 closes its own at once, so a call delivers at most one group.
void RdsGroupAssembler::Push(const RdsBlock& block, std::vector<RdsGroup>& groups)
{
    if (block.position <= lastPosition) {
        groups.push_back(group);
        lastPosition = -1;
    }
    if (lastPosition < 0) {
        group = RdsGroup{};
        // A group first caught at a later block is dated back to where its first would have begun.
        group.time = block.time - block.position * RdsBlockCode::blockBits / rdsfilter::bitRate;
    }
    const auto at = static_cast<std::size_t>(block.position);
    group.blocks[at] = block.information;
    group.status[at] = block.status;
    lastPosition = block.position;
    if (block.position == 3) {
        groups.push_back(group);
        lastPosition = -1;
    }
}

}
