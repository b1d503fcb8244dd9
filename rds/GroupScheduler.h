// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rds/Groups.h"
#include "rds/LatestValue.h"
#include "rds/ProgrammeClock.h"
#include "rds/RdsContent.h"

#include <atomic>
#include <cstdint>

// The group sequence. Groups go out in slots that alternate between 0A and
// the others, so half of all groups are 0A and a PS cycle (segments 0…3)
// takes 8 groups, 700 ms, always complete within a second:
//
//   slot:   0   1   2   3   4   5   6   7   8  …  14  15
//   group:  0A  2A  0A  2A  0A  2A  0A  X   0A …  0A  X
//
// Three of every four odd slots carry RadioText (2A; 3/8 of all groups, a
// 64-character text in 3.7 s). The fourth, X, takes turns among the optional
// groups that are switched on: 11A (RT+ tags), 3A (RT+ announcement), 1A
// (ECC), 10A (PTYN), each then once in 32 groups, 2.8 s. Without any of them
// X is 2A; without RadioText the odd slots are the optional groups, or 0A.
//
// Clock time (4A) is sent once a minute, outside the slots (they resume
// after it), as the group whose end lies nearest the minute edge of the
// programme's clock, within ±43.8 ms (half a group), and carries that minute.
// An edge in the first half of a stream's first group, which has no group
// before it, goes out in that group, ending up to 87.6 ms after the edge.
//
// The content comes through a LatestValue and is taken at the start of each
// group: flags, PTY, PI and the level at once; a new PS (with DI) only at
// the start of a PS cycle and a new AF list only at the start of the list,
// so neither ever goes out half old, half new; a new RadioText (or PTYN)
// restarts at segment 0 with its A/B flag toggled; new RT+ tags toggle the
// item bit. The clock anchor comes through a LatestValue too. Audio thread:
// no allocation, no lock.
class GroupScheduler {
public:
    GroupScheduler(const RdsContent& initial, LatestValue<RdsContent>& contents,
        LatestValue<programme_clock::Anchor>& clock);

    // The next group, which begins at stream bit startBit (104 bits a group).
    groups::Group NextGroup(std::int64_t startBit);
    // The content the last group was made from.
    const RdsContent& OnAir() const { return onAir; }
    // Any thread: the A/B flag of the RadioText last taken on air (true: B).
    bool RadioTextFlag() const { return rtFlagShown.load(std::memory_order_relaxed); }

    static constexpr int bitsPerGroup = 104;

private:
    enum class Kind { BasicTuning, RadioText, RtPlusTags, RtPlusAnnouncement, CountryCode, TypeName };

    void Adopt();
    bool ClockTimeDue(std::int64_t startBit, programme_clock::ClockFields& fields);
    Kind SlotKind();
    Kind NextOptional();
    groups::Group Make(Kind kind);

    LatestValue<RdsContent>& contents;
    LatestValue<programme_clock::Anchor>& clock;
    RdsContent pending;
    RdsContent onAir;
    programme_clock::Anchor anchor;
    bool hasClock = false;
    std::int64_t lastMinuteEdge;
    std::int64_t slot = 0;
    int optionalTurn = 0;
    int psSegment = 0;
    int afPair = 0;
    int rtSegment = 0;
    bool rtFlag = false;
    std::atomic<bool> rtFlagShown{false};
    int ptynSegment = 0;
    bool ptynFlag = false;
    bool itemToggle = false;
};
