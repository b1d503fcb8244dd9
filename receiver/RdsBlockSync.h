// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "receiver/RdsBlockCode.h"
#include "receiver/RdsReport.h"

namespace receiver {

enum class RdsBlockStatus { clean, corrected, uncorrectable };

struct RdsBlock {
    std::uint16_t information;
    int position;            // 0 … 3: A, B, C or C′, D
    RdsOffset offset;        // as received, or as expected where uncorrectable
    RdsBlockStatus status;
    double time;             // start of the block's first bit cell, seconds
};

// Block synchronisation on the offset words, and error detection and
// correction. Out of synchronisation it looks at every bit for a 26-bit
// word that is an intact block; three of them in a row, each 26 bits after
// the last and in the order of a group, establish synchronisation (two
// would let noise through about once a minute). In synchronisation it takes
// each 26-bit slot as the block expected there: intact, corrected (a burst
// of at most maxBurst bits, and only while at least two of the last four
// blocks were intact, so that a lost alignment does not turn into
// "corrected" garbage), or uncorrectable. Six uncorrectable blocks among
// the last eight end synchronisation: the bit clock has slipped.
class RdsBlockSync {
public:
    explicit RdsBlockSync(int maxBurst);

    // Blocks completed by this bit go to `blocks`: none or one, or the
    // three that have just established synchronisation.
    void Push(bool bit, double time, std::vector<RdsBlock>& blocks);

    bool Synchronised() const { return synchronised; }
    bool EverSynchronised() const { return ever; }
    RdsBlockCounts Counts() const;

private:
    struct Candidate {
        std::uint64_t end = 0;   // bit count at the block's last bit; 0: none
        int position = 0;
        RdsOffset offset = RdsOffset::A;
        std::uint16_t information = 0;
        double time = 0.0;
    };

    void Search(std::vector<RdsBlock>& blocks);
    void Classify(std::vector<RdsBlock>& blocks);
    double TimeOfBit(std::uint64_t index) const { return bitTimes[index % bitTimes.size()]; }

    RdsBlockCode code;
    std::uint32_t word = 0;               // the last 26 bits
    std::uint64_t bits = 0;               // bits pushed
    std::array<double, 32> bitTimes{};
    std::array<Candidate, 64> candidates{};   // intact blocks, by the bit count at their end

    bool synchronised = false;
    bool ever = false;
    std::uint64_t nextEnd = 0;            // bit count at which the next slot is complete
    int expectedPosition = 0;
    int versionB = -1;                    // of the group's block B: 0, 1, or −1 unknown
    std::uint32_t recentUncorrectable = 0;   // one bit per slot, newest lowest
    std::uint32_t recentClean = 0;
    std::uint64_t lossEnd = 0;            // bit count when synchronisation was lost
    RdsBlockCounts counts;
};

}
