// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsBlockSync.h"

#include <bit>
#include <cmath>

namespace receiver {

namespace {

// Finds the block boundaries in a bit stream, then judges each 26-bit slot. Push shifts every bit
// into one word and passes it to Search until three blocks chain, then to Classify, which falls
// back to Search when too many slots fail. Slots that pass between a loss and the next chain are
// added to the counts as lost by Search, and provisionally by Counts while the search still runs.
constexpr int slotBits = RdsBlockCode::blockBits;
constexpr std::uint32_t lossWindow = 0xFF;      // the last eight slots
constexpr int lossCount = 6;
constexpr std::uint32_t correctionWindow = 0xF; // the last four slots
constexpr int correctionClean = 2;

int PositionOf(RdsOffset offset)
{
    switch (offset) {
    case RdsOffset::A: return 0;
    case RdsOffset::B: return 1;
    case RdsOffset::C:
    case RdsOffset::Cprime: return 2;
    case RdsOffset::D: return 3;
    }
    return -1;
}

}

RdsBlockSync::RdsBlockSync(int maxBurst) : code(maxBurst)
{
}

void RdsBlockSync::Push(bool bit, double time, std::vector<RdsBlock>& blocks)
{
    // Stored under the count before the increment, so a block just completed has its first bit at
    // index bits - 26; the ring of 32 still holds that time.
    bitTimes[bits % bitTimes.size()] = time;
    ++bits;
    word = ((word << 1) | (bit ? 1u : 0u)) & RdsBlockCode::blockMask;
    if (bits < static_cast<std::uint64_t>(slotBits))
        return;
    if (synchronised)
        Classify(blocks);
    else
        Search(blocks);
}

void RdsBlockSync::Search(std::vector<RdsBlock>& blocks)
{
    const std::optional<RdsOffset> offset = RdsBlockCode::OffsetOfSyndrome(RdsBlockCode::Syndrome(word));
    if (!offset)
        return;
    // The chain looks back 52 bits, within the 64 entries; a stale entry in the same place shows
    // by an end that does not match.
    Candidate& here = candidates[bits % candidates.size()];
    here = {bits, PositionOf(*offset), *offset, RdsBlockCode::Information(word), TimeOfBit(bits - slotBits)};
    // Three blocks need 78 bits. Without this test, at 52 bits an unused entry, with end 0 and
    // position 0, could pass for the first block.
    if (bits < 3u * slotBits)
        return;
    const Candidate& second = candidates[(bits - slotBits) % candidates.size()];
    const Candidate& first = candidates[(bits - 2 * slotBits) % candidates.size()];
    // If this block is B (1), the one before must be A, (1 + 3) % 4 = 0, and the first D, (1 + 2)
    // % 4 = 3.
    if (second.end != bits - slotBits || second.position != (here.position + 3) % 4 ||
        first.end != bits - 2 * slotBits || first.position != (here.position + 2) % 4)
        return;

    if (ever) {
        // The slots that passed unsynchronised, to the nearest whole one
        // (a slip moves the alignment by a bit or two).
        const double chainStart = static_cast<double>(bits - 3 * slotBits);
        // With lossEnd at 1000 and a chain starting at 1053, 53 / 26 rounds to 2 slots. A chain
        // can start up to 25 bits before lossEnd and give -1, which must not reach the unsigned
        // cast.
        const double slots = std::round((chainStart - static_cast<double>(lossEnd)) / slotBits);
        counts.lost += slots > 0.0 ? static_cast<std::uint64_t>(slots) : 0;
    }
    for (const Candidate* c : std::array<const Candidate*, 3>{&first, &second, &here})
        blocks.push_back({c->information, c->position, c->offset, RdsBlockStatus::clean, c->time});
    counts.clean += 3;
    synchronised = ever = true;
    recentUncorrectable = 0;
    // The three chained blocks count as intact history, so correction is allowed from the very
    // next slot.
    recentClean = 0x7;
    nextEnd = bits + slotBits;
    expectedPosition = (here.position + 1) % 4;
    // Only the third block's offset (C or C′) depends on the version.
    versionB = here.position == 1 ? (here.information >> 11) & 1 : -1;
}

void RdsBlockSync::Classify(std::vector<RdsBlock>& blocks)
{
    if (bits != nextEnd)
        return;
    nextEnd += slotBits;
    const int position = expectedPosition;
    expectedPosition = (expectedPosition + 1) % 4;

    // The offsets this slot may carry: C and C′ both where the group's
    // version is not known.
    constexpr RdsOffset byPosition[4] = {RdsOffset::A, RdsOffset::B, RdsOffset::C, RdsOffset::D};
    RdsOffset candidates[2] = {byPosition[position], RdsOffset::Cprime};
    int tries = 1;
    if (position == 2 && versionB == 1)
        candidates[0] = RdsOffset::Cprime;
    else if (position == 2 && versionB < 0)
        tries = 2;

    RdsBlock block{RdsBlockCode::Information(word), position, candidates[0], RdsBlockStatus::uncorrectable,
                   TimeOfBit(bits - slotBits)};
    const std::uint32_t syndrome = RdsBlockCode::Syndrome(word);
    for (int i = 0; i < tries; ++i)
        if (syndrome == RdsBlockCode::OffsetWord(candidates[i])) {
            block.offset = candidates[i];
            block.status = RdsBlockStatus::clean;
        }
    // This slot is not in recentClean yet, so the decision rests on the slots before it.
    const bool mayCorrect = std::popcount(recentClean & correctionWindow) >= correctionClean;
    // The first offset that can be mended wins, so with the version unknown C goes before C′.
    for (int i = 0; i < tries && block.status == RdsBlockStatus::uncorrectable && mayCorrect; ++i)
        if (const std::optional<std::uint32_t> mended = code.Correct(word, candidates[i])) {
            block.information = RdsBlockCode::Information(*mended);
            block.offset = candidates[i];
            block.status = RdsBlockStatus::corrected;
        }

    switch (block.status) {
    case RdsBlockStatus::clean: ++counts.clean; break;
    case RdsBlockStatus::corrected: ++counts.corrected; break;
    case RdsBlockStatus::uncorrectable: ++counts.uncorrectable; break;
    }
    if (position == 0)
        versionB = -1;
    if (position == 1)
        versionB = block.status == RdsBlockStatus::uncorrectable ? -1 : (block.information >> 11) & 1;
    // A corrected block sets neither history bit: it does not count towards a loss, nor does it
    // help to permit further corrections.
    recentClean = (recentClean << 1) | (block.status == RdsBlockStatus::clean ? 1u : 0u);
    recentUncorrectable = (recentUncorrectable << 1) | (block.status == RdsBlockStatus::uncorrectable ? 1u : 0u);
    blocks.push_back(block);

    if (std::popcount(recentUncorrectable & lossWindow) >= lossCount) {
        synchronised = false;
        lossEnd = bits;
    }
}

RdsBlockCounts RdsBlockSync::Counts() const
{
    RdsBlockCounts now = counts;
    // Only whole slots count and nothing is stored, so Search can later add its own rounded figure
    // without counting them twice.
    if (ever && !synchronised)
        now.lost += (bits - lossEnd) / slotBits;
    return now;
}

}
