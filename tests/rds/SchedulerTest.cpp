// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "GroupReader.h"
#include "rds/GroupScheduler.h"
#include "rds/RdsSettings.h"

using programme_clock::Anchor;
using programme_clock::ticksPerBit;
using programme_clock::ticksPerMinute;

namespace {

constexpr int groupBits = GroupScheduler::bitsPerGroup;

RdsContent Build(const std::vector<std::string>& lines)
{
    RdsSettings s;
    EXPECT_FALSE(s.Apply("PI C201"));
    for (const std::string& line : lines)
        EXPECT_FALSE(s.Apply(line)) << line;
    RdsContent c;
    EXPECT_FALSE(s.Build(c));
    return c;
}

struct Station {
    explicit Station(const RdsContent& c) : scheduler(c, contents, clock) {}

    std::vector<groups::Group> Run(int count)
    {
        std::vector<groups::Group> out;
        for (int i = 0; i < count; ++i)
            out.push_back(scheduler.NextGroup(groupBits * made++));
        return out;
    }

    LatestValue<RdsContent> contents;
    LatestValue<Anchor> clock;
    GroupScheduler scheduler;
    std::int64_t made = 0;
};

int Segment(const groups::Group& g) { return g[1] & 3; }
std::string PsPair(const groups::Group& g) { return {static_cast<char>(g[3] >> 8), static_cast<char>(g[3] & 0xFF)}; }

}

// Every option on: half the groups are 0A, 3/8 RadioText, the four optional
// groups 1/32 each.
TEST(GroupScheduler, ShareOfEachGroupType)
{
    Station s(Build({"PS Radio 1", "RT Artist - Title", "RTPLUS ON", "RTTITLE Title", "ECC E0", "PTYN Chill"}));
    std::map<std::string, int> count;
    for (const groups::Group& g : s.Run(3200))
        ++count[GroupType(g)];
    EXPECT_EQ(count, (std::map<std::string, int>{
                         {"0A", 1600}, {"2A", 1200}, {"11A", 100}, {"3A", 100}, {"1A", 100}, {"10A", 100}}));

    // Nothing optional configured: only 0A and 2A; without RadioText only 0A.
    Station plain(Build({"PS Radio 1", "RT Hello"}));
    count.clear();
    for (const groups::Group& g : plain.Run(800))
        ++count[GroupType(g)];
    EXPECT_EQ(count, (std::map<std::string, int>{{"0A", 400}, {"2A", 400}}));
    Station bare(Build({"PS Radio 1"}));
    count.clear();
    for (const groups::Group& g : bare.Run(100))
        ++count[GroupType(g)];
    EXPECT_EQ(count, (std::map<std::string, int>{{"0A", 100}}));
}

// PS segments go 0, 1, 2, 3 in turn, a cycle starting every 8 groups (700 ms)
// and at most 9 (788 ms) when a 4A falls into it: a whole PS each second.
TEST(GroupScheduler, WholePsAtLeastOncePerSecond)
{
    Station s(Build({"PS Radio 1", "RT Artist - Title", "RTPLUS ON", "ECC E0", "PTYN Chill", "CT ON"}));
    s.clock.Publish(Anchor{0, 0, 0});
    const std::vector<groups::Group> run = s.Run(2000);   // three minutes
    int expected = 0;
    std::int64_t lastCycleStart = -1;
    int longestGap = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        if (GroupType(run[i]) != "0A")
            continue;
        ASSERT_EQ(Segment(run[i]), expected) << "group " << i;
        EXPECT_EQ(PsPair(run[i]), std::string("Radio 1 ").substr(2 * expected, 2));
        if (expected == 0) {
            if (lastCycleStart >= 0)
                longestGap = std::max(longestGap, static_cast<int>(i - lastCycleStart));
            lastCycleStart = static_cast<std::int64_t>(i);
        }
        expected = (expected + 1) % 4;
    }
    EXPECT_EQ(longestGap, 9);
    EXPECT_LT(longestGap * groupBits / 1187.5, 1.0);
}

// 4A: once a minute, in the group whose end lies nearest the minute edge,
// carrying that minute. The clock starts at 23:58:10.5 +01:00 local offset
// and runs across midnight (UTC), so the date moves on too.
TEST(GroupScheduler, ClockTimeAtEachMinuteEdge)
{
    Station s(Build({"PS Radio 1", "RT Hello", "CT ON"}));
    const std::int64_t day = programme_clock::DaysFromCivil(2026, 12, 31);
    const std::int64_t start = (day * 86400 + 23 * 3600 + 58 * 60 + 10) * 2375 + 2375 / 2;
    // Bit 1000 of the stream is on air at the start time.
    s.clock.Publish(Anchor{start, 1000, 2});
    std::vector<std::int64_t> edges;
    for (int i = 0; i < 3000; ++i) {
        const std::int64_t bit = groupBits * s.made;
        const groups::Group g = s.Run(1)[0];
        if (GroupType(g) != "4A")
            continue;
        const std::int64_t end = start + (bit + groupBits - 1000) * ticksPerBit;
        const std::int64_t edge = (end + ticksPerMinute / 2) / ticksPerMinute * ticksPerMinute;
        EXPECT_LE(std::llabs(end - edge), groupBits * ticksPerBit / 2) << "group " << i;
        const programme_clock::ClockFields f = programme_clock::FieldsAt(edge, 2);
        EXPECT_EQ(g, groups::ClockTime(s.scheduler.OnAir(), f));
        edges.push_back(edge);
    }
    // 3000 groups = 262.7 s from 23:58:10.5: 23:59, 00:00, 00:01, 00:02.
    ASSERT_EQ(edges.size(), 4u);
    for (std::size_t i = 1; i < edges.size(); ++i)
        EXPECT_EQ(edges[i] - edges[i - 1], ticksPerMinute);
    EXPECT_EQ(programme_clock::FieldsAt(edges[0], 0).minute, 59);
    EXPECT_EQ(programme_clock::FieldsAt(edges[1], 0).mjd, programme_clock::FieldsAt(edges[0], 0).mjd + 1);
}

// A stream that starts exactly on a minute sends that minute first; one
// that starts without a clock, or with CT off, sends no 4A.
TEST(GroupScheduler, ClockTimeAtTheStartAndWithoutAClock)
{
    Station onTheMinute(Build({"PS Radio 1", "CT ON"}));
    onTheMinute.clock.Publish(Anchor{30 * ticksPerMinute, 0, 0});
    const groups::Group first = onTheMinute.Run(1)[0];
    ASSERT_EQ(GroupType(first), "4A");
    EXPECT_EQ(first[3] >> 6 & 0x3F, 30);

    Station noClock(Build({"PS Radio 1", "CT ON"}));
    Station off(Build({"PS Radio 1"}));
    off.clock.Publish(Anchor{0, 0, 0});
    for (Station* s : {&noClock, &off}) {
        for (const groups::Group& g : s->Run(1500))
            ASSERT_NE(GroupType(g), "4A");
    }
}

// A new PS waits for the start of the next PS cycle; a new RadioText starts
// over at segment 0 with the A/B flag toggled; a flag takes effect at once.
TEST(GroupScheduler, ContentChangesAtTheirBoundaries)
{
    Station s(Build({"PS OLD NAME", "RT First text"}));
    std::vector<groups::Group> run = s.Run(5);   // 0A seg 0, 2A, 0A seg 1, 2A, 0A seg 2
    ASSERT_EQ(Segment(run[4]), 2);
    const bool firstFlag = (run[1][1] >> 4) & 1;
    s.contents.Publish(Build({"PS NEW ONES", "RT Second", "TA ON"}));
    run = s.Run(12);
    // 2A seg 0 of the new text, flag toggled; TA already set.
    EXPECT_EQ(GroupType(run[0]), "2A");
    EXPECT_EQ(run[0][1] & 0xF, 0);
    EXPECT_EQ((run[0][1] >> 4) & 1, !firstFlag);
    EXPECT_EQ(run[0][2], ('S' << 8) | 'e');
    EXPECT_TRUE(run[1][1] & 0x10);
    // 0A seg 3 still of the old name, then the new one from segment 0.
    EXPECT_EQ(Segment(run[1]), 3);
    EXPECT_EQ(PsPair(run[1]), "ME");
    std::string ps;
    for (const groups::Group& g : run) {
        if (GroupType(g) == "0A" && (Segment(g) == static_cast<int>(ps.size()) / 2))
            ps += PsPair(g);
    }
    EXPECT_EQ(ps, "NEW ONES");

    // The same text again is no change: the flag stays.
    const bool secondFlag = (run[0][1] >> 4) & 1;
    s.contents.Publish(Build({"PS NEW ONES", "RT Second", "TA ON"}));
    for (const groups::Group& g : s.Run(8)) {
        if (GroupType(g) == "2A") {
            EXPECT_EQ((g[1] >> 4) & 1, secondFlag);
        }
    }
}

// The RT+ item toggle (bit 4 of the tags group's block 2) marks a new item:
// it changes with a new RadioText and with new tags, at once in every tags
// group after the change, and not when the same content comes again.
TEST(GroupScheduler, RtPlusItemToggleChangesWithEachNewItem)
{
    const std::vector<std::string> first = {"RT Artist - Title", "RTPLUS ON", "RTARTIST Artist", "RTTITLE Title"};
    Station s(Build(first));
    // The toggle of the tags groups in the next run, which must agree.
    const auto toggle = [&] {
        std::vector<int> seen;
        for (const groups::Group& g : s.Run(400)) {
            if (GroupType(g) == "11A")
                seen.push_back((g[1] >> 4) & 1);
        }
        EXPECT_GE(seen.size(), 5u);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), seen.front()), static_cast<long>(seen.size()));
        return seen.front();
    };
    const struct {
        const char* name;
        std::vector<std::string> lines;
        bool changes;
    } steps[] = {
        {"the same content again", first, false},
        {"a new RadioText and tags", {"RT Other - Song", "RTPLUS ON", "RTARTIST Other", "RTTITLE Song"}, true},
        {"new tags on the same RadioText", {"RT Other - Song", "RTPLUS ON", "RTTITLE Song"}, true},
        {"the same again", {"RT Other - Song", "RTPLUS ON", "RTTITLE Song"}, false},
        {"back to the first", first, true},
    };
    int before = toggle();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        s.contents.Publish(Build(step.lines));
        const int after = toggle();
        EXPECT_EQ(after != before, step.changes);
        before = after;
    }
}

// The AF list changes only at its start, so a receiver never sees a count
// of one list with the frequencies of another.
TEST(GroupScheduler, NewFrequencyListStartsWithItsCount)
{
    Station s(Build({"PS Radio 1", "AF 88.1,89.1,90.1,91.1,92.1"}));   // three pairs
    s.Run(2);   // without RadioText every group is 0A: pairs 0 and 1 went out
    s.contents.Publish(Build({"PS Radio 1", "AF 99.9"}));
    const std::vector<groups::Group> run = s.Run(3);
    std::vector<std::uint16_t> pairs;
    for (const groups::Group& g : run) {
        if (GroupType(g) == "0A")
            pairs.push_back(g[2]);
    }
    // Pair 2 of the old list (91.1, 92.1), then the new list: 225, 99.9.
    EXPECT_EQ(pairs, (std::vector<std::uint16_t>{(36 << 8) | 46, (225 << 8) | 124, (225 << 8) | 124}));
}
