// SPDX-License-Identifier: GPL-3.0-or-later
// Group interpretation on hand-written groups, fed straight to the parser:
// every group type, texts only whole, A/B toggles, RT+ tags, clock times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RdsTestSignal.h"
#include "receiver/RdsCharacterSet.h"
#include "receiver/RdsGroupParser.h"

using receiver::RdsBlockStatus;
using receiver::RdsGroupParser;
using namespace rdstest;

namespace {

receiver::RdsGroup Received(const Group& sent, double time = 0.0)
{
    receiver::RdsGroup group;
    group.blocks = sent.blocks;
    group.status.fill(RdsBlockStatus::clean);
    group.time = time;
    return group;
}

void Feed(RdsGroupParser& parser, const std::vector<Group>& groups, double time = 0.0)
{
    for (const Group& g : groups)
        parser.Parse(Received(g, time));
}

const Station station{0xC201, 5, true};

}

TEST(RdsGroupParser, ZeroAGivesStationSwitchesAndPs)
{
    RdsGroupParser parser;
    Feed(parser, PsGroups(station, "TARNEX  ", {.ta = true, .music = false, .di = 0b1001}));
    const receiver::RdsStation& s = parser.Station();
    EXPECT_EQ(s.pi, 0xC201);
    EXPECT_EQ(s.pty, 5);
    EXPECT_EQ(s.tp, true);
    EXPECT_EQ(s.ta, true);
    EXPECT_EQ(s.music, false);
    EXPECT_EQ(s.di, 0b1001);
    EXPECT_EQ(s.diReceived, 0b1111);
    EXPECT_EQ(s.ps, "TARNEX  ");
    EXPECT_EQ(parser.Groups()[0], 4u);
}

// Version B carries PI in block C′ as well: it arrives without block A.
TEST(RdsGroupParser, ZeroBCarriesPiTwice)
{
    RdsGroupParser parser;
    for (const Group& g : PsGroups(station, "RADIO  B", {}, {}, true)) {
        receiver::RdsGroup group = Received(g);
        group.status[0] = RdsBlockStatus::uncorrectable;
        parser.Parse(group);
    }
    EXPECT_EQ(parser.Station().pi, 0xC201);
    EXPECT_EQ(parser.Station().ps, "RADIO  B");
    EXPECT_EQ(parser.Groups()[1], 4u);
}

// A PS appears only when all four segments of one round have arrived; a
// round begins with segment 0, so a change between rounds never shows half
// old, half new.
TEST(RdsGroupParser, PsOnlyWholeAndNeverMixed)
{
    const std::vector<Group> oldName = PsGroups(station, "OLD NAME");
    const std::vector<Group> newName = PsGroups(station, "NEW NAME");
    RdsGroupParser parser;
    Feed(parser, {oldName[0], oldName[1], oldName[2]}, 1.0);
    EXPECT_EQ(parser.Station().ps, "");
    Feed(parser, {oldName[3]}, 2.0);
    EXPECT_EQ(parser.Station().ps, "OLD NAME");
    // Reception starts again mid-round: segments 2 and 3 of the old name,
    // then the new name from its start.
    Feed(parser, {oldName[2], oldName[3]}, 3.0);
    Feed(parser, {newName[0], newName[1], newName[2]}, 4.0);
    EXPECT_EQ(parser.Station().ps, "OLD NAME");
    Feed(parser, {newName[3]}, 5.0);
    EXPECT_EQ(parser.Station().ps, "NEW NAME");
    ASSERT_EQ(parser.PsHistory().size(), 2u);
    EXPECT_EQ(parser.PsHistory()[0].text, "OLD NAME");
    EXPECT_EQ(parser.PsHistory()[0].time, 2.0);
    EXPECT_EQ(parser.PsHistory()[1].text, "NEW NAME");
    EXPECT_EQ(parser.PsHistory()[1].time, 5.0);
    // A name seen before makes no new entry.
    Feed(parser, oldName, 6.0);
    Feed(parser, newName, 7.0);
    EXPECT_EQ(parser.Station().ps, "NEW NAME");
    EXPECT_EQ(parser.PsHistory().size(), 2u);
}

// A segment whose block D was lost leaves the PS incomplete; without block
// B nothing but PI can be read.
TEST(RdsGroupParser, FieldsOnlyFromIntactBlocks)
{
    const std::vector<Group> ps = PsGroups(station, "TARNEX  ");
    RdsGroupParser parser;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        receiver::RdsGroup group = Received(ps[i]);
        if (i == 2)
            group.status[3] = RdsBlockStatus::uncorrectable;
        parser.Parse(group);
    }
    EXPECT_EQ(parser.Station().ps, "");
    Feed(parser, ps);
    EXPECT_EQ(parser.Station().ps, "TARNEX  ");

    RdsGroupParser other;
    receiver::RdsGroup group = Received(ps[0]);
    group.status[1] = RdsBlockStatus::uncorrectable;
    other.Parse(group);
    EXPECT_EQ(other.Station().pi, 0xC201);
    EXPECT_FALSE(other.Station().pty.has_value());
    EXPECT_EQ(other.Groups()[0], 0u);
}

TEST(RdsGroupParser, MethodAFrequencyLists)
{
    using Pairs = std::vector<std::array<std::uint8_t, 2>>;
    const struct {
        const char* name;
        Pairs codes;            // the blocks C of one PS round
        std::optional<std::vector<int>> af;
    } cases[] = {
        {"three frequencies", {{227, 1}, {204, 100}, {205, 205}}, std::vector<int>{87600, 107900, 97500}},
        {"one, then fillers", {{225, 21}, {205, 205}}, std::vector<int>{89600}},
        {"an MF frequency", {{226, 50}, {250, 16}}, std::vector<int>{92500, 531}},
        {"an LF frequency", {{226, 250}, {15, 3}}, std::vector<int>{279, 87800}},
        {"no AF", {{224, 205}}, std::vector<int>{}},
        {"list not finished", {{229, 1}, {2, 3}}, std::nullopt},
        {"no list started", {{1, 2}, {3, 4}}, std::nullopt},
    };
    for (const auto& c : cases) {
        RdsGroupParser parser;
        Feed(parser, PsGroups(station, "TARNEX  ", {}, c.codes));
        EXPECT_EQ(parser.Station().af, c.af) << c.name;
    }
}

TEST(RdsGroupParser, ExtendedCountryCode)
{
    RdsGroupParser parser;
    Group variant3 = EccGroup(station, 0x00);
    variant3.blocks[2] = 0x3000 | 0x09;   // language, not ECC
    Feed(parser, {variant3});
    EXPECT_FALSE(parser.Station().ecc.has_value());
    Feed(parser, {EccGroup(station, 0xE0)});
    EXPECT_EQ(parser.Station().ecc, 0xE0);
    EXPECT_EQ(parser.Groups()[2], 2u);
}

TEST(RdsGroupParser, RadioTextUpToItsEnd)
{
    const std::string full = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.!";
    const std::string half = "0123456789abcdefghijklmnopqrstuv";
    const struct {
        const char* name;
        std::string text;
        bool versionB;
        int groups;   // segments sent
    } cases[] = {
        {"short, 2A", "Hello", false, 2},
        {"a multiple of four, 2A", "Four", false, 2},
        {"64 characters, no end mark", full, false, 16},
        {"short, 2B", "Hi there", true, 5},
        {"32 characters, 2B", half, true, 16},
    };
    for (const auto& c : cases) {
        const std::vector<Group> groups = RtGroups(station, c.text, false, c.versionB);
        ASSERT_EQ(static_cast<int>(groups.size()), c.groups) << c.name;
        RdsGroupParser parser;
        Feed(parser, {groups.begin(), groups.end() - 1});
        EXPECT_EQ(parser.Station().rt, "") << c.name;
        Feed(parser, {groups.back()});
        EXPECT_EQ(parser.Station().rt, c.text) << c.name;
        EXPECT_EQ(parser.Station().rtFlag, false) << c.name;
    }
}

// A toggled A/B flag means a new text: nothing of the old one may fill
// the new one's gaps.
TEST(RdsGroupParser, RadioTextToggleClears)
{
    RdsGroupParser parser;
    Feed(parser, RtGroups(station, "First text", false), 1.0);
    EXPECT_EQ(parser.Station().rt, "First text");
    // A new round of another old text begins ("Anot"), then the flag
    // toggles and the new text arrives without its segment 0: without the
    // clearing, "Anotwords here" would be complete.
    Feed(parser, {RtGroups(station, "Another old text", false)[0]}, 2.0);
    const std::vector<Group> next = RtGroups(station, "New words here", true);
    Feed(parser, {next[1], next[2], next[3]}, 3.0);
    EXPECT_EQ(parser.Station().rt, "First text");
    EXPECT_EQ(parser.Station().rtFlag, false);
    Feed(parser, next, 4.0);
    EXPECT_EQ(parser.Station().rt, "New words here");
    EXPECT_EQ(parser.Station().rtFlag, true);
    ASSERT_EQ(parser.RtHistory().size(), 2u);
    EXPECT_EQ(parser.RtHistory()[0].time, 1.0);
    EXPECT_EQ(parser.RtHistory()[1].text, "New words here");
    EXPECT_EQ(parser.RtHistory()[1].time, 4.0);
}

TEST(RdsGroupParser, ClockTimeAndDate)
{
    const struct {
        int mjd, hour, minute, offset;
        int year, month, day;
    } cases[] = {
        {0, 0, 0, 0, 1858, 11, 17},         // day 0 of the count
        {51544, 12, 30, 2, 2000, 1, 1},
        {60369, 7, 5, -10, 2024, 2, 29},    // a leap day
        {60675, 23, 59, 2, 2024, 12, 31},   // the minute before a new year …
        {60676, 0, 0, 2, 2025, 1, 1},       // … and the one that starts it
        {131071, 23, 59, 31, 2217, 9, 27},  // the last day the 17 bits hold
    };
    RdsGroupParser parser;
    double time = 0.0;
    for (const auto& c : cases)
        parser.Parse(Received(ClockGroup(station, c.mjd, c.hour, c.minute, c.offset), time += 60.0));
    ASSERT_EQ(parser.ClockTimes().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const receiver::RdsClockTime& t = parser.ClockTimes()[i];
        EXPECT_EQ(t.time, 60.0 * static_cast<double>(i + 1));
        EXPECT_EQ(t.modifiedJulianDay, cases[i].mjd);
        EXPECT_EQ((std::array{t.year, t.month, t.day}), (std::array{cases[i].year, cases[i].month, cases[i].day})) << cases[i].mjd;
        EXPECT_EQ((std::array{t.hour, t.minute, t.localOffsetHalfHours}),
                  (std::array{cases[i].hour, cases[i].minute, cases[i].offset})) << cases[i].mjd;
    }
    EXPECT_EQ(parser.Station().clockTime->modifiedJulianDay, 131071);

    // Impossible times are not taken.
    parser.Parse(Received(ClockGroup(station, 60676, 24, 0, 0)));
    parser.Parse(Received(ClockGroup(station, 60676, 0, 60, 0)));
    EXPECT_EQ(parser.ClockTimes().size(), std::size(cases));
}

TEST(RdsGroupParser, ProgrammeTypeName)
{
    RdsGroupParser parser;
    Feed(parser, PtynGroups(station, "Football", false));
    EXPECT_EQ(parser.Station().ptyn, "Football");
    const std::vector<Group> next = PtynGroups(station, "Jazz    ", true);
    Feed(parser, {next[1]});
    EXPECT_EQ(parser.Station().ptyn, "Football");   // toggled: half a name is not enough
    Feed(parser, next);
    EXPECT_EQ(parser.Station().ptyn, "Jazz    ");
    EXPECT_EQ(parser.Groups()[20], 5u);
}

// RT+ tags point into the RadioText; they are read only on the group type
// that the 3A announcement names, and a new item (toggle) drops old tags.
TEST(RdsGroupParser, RadioTextPlusTags)
{
    const int group11A = 22;
    const std::string text = "Now: The Artist - A Song Title";
    RdsGroupParser parser;
    Feed(parser, RtGroups(station, text, false));
    const Group tags = RtPlusGroup(station, group11A, false, true, {4, 5, 10}, {1, 18, 12});
    Feed(parser, {tags});
    EXPECT_FALSE(parser.Station().rtPlus.has_value()) << "not announced yet";

    Feed(parser, {ApplicationGroup(station, group11A, 0x0000, 0x4BD7), tags});
    ASSERT_EQ(parser.Station().applications.size(), 1u);
    EXPECT_EQ(parser.Station().applications[0].groupType, group11A);
    EXPECT_EQ(parser.Station().applications[0].aid, 0x4BD7);
    ASSERT_TRUE(parser.Station().rtPlus.has_value());
    const receiver::RdsRtPlus& plus = *parser.Station().rtPlus;
    EXPECT_TRUE(plus.itemRunning);
    ASSERT_EQ(plus.tags.size(), 2u);
    EXPECT_EQ(plus.tags[0].contentType, 1);
    EXPECT_EQ(receiver::RdsRtPlusClassName(plus.tags[0].contentType), "item.title");
    EXPECT_EQ(plus.tags[0].text, "A Song Title");
    EXPECT_EQ(plus.tags[1].contentType, 4);
    EXPECT_EQ(receiver::RdsRtPlusClassName(plus.tags[1].contentType), "item.artist");
    EXPECT_EQ(plus.tags[1].text, "The Artist");

    // The next item: a new text, toggled tags (one of them the dummy class).
    Feed(parser, RtGroups(station, "Up next: News", true));
    Feed(parser, {RtPlusGroup(station, group11A, true, false, {12, 9, 4}, {0, 0, 1})});
    ASSERT_EQ(parser.Station().rtPlus->tags.size(), 1u);
    EXPECT_EQ(parser.Station().rtPlus->tags[0].text, "News");
    EXPECT_FALSE(parser.Station().rtPlus->itemRunning);
    EXPECT_EQ(parser.Groups()[group11A], 3u);

    // A tag beyond the text's end stays empty.
    Feed(parser, {RtPlusGroup(station, group11A, true, false, {4, 20, 5}, {0, 0, 1})});
    ASSERT_EQ(parser.Station().rtPlus->tags.size(), 2u);
    EXPECT_EQ(parser.Station().rtPlus->tags[0].contentType, 4);
    EXPECT_EQ(parser.Station().rtPlus->tags[0].text, "");
    EXPECT_EQ(parser.Station().rtPlus->tags[1].text, "News");
}

// RT+ tags belong to the RadioText they were sent with. A new text (A/B
// toggled) or a new item (item toggle changed) drops them, whichever comes
// first; a tag of the new item shows nothing until a whole text has come
// since, and never the characters of the text before it ("Third Arti"
// for the artist tag of "Old Artist" over "Third Artist").
TEST(RdsGroupParser, RadioTextPlusTagsBelongToTheTextTheyCameWith)
{
    const int group11A = 22;
    const std::string oldText = "Old Artist - Old Song";
    const std::string newText = "Third Artist - New Song";
    const Group oldTags = RtPlusGroup(station, group11A, false, true, {4, 0, 10}, {1, 13, 8});
    const Group newTags = RtPlusGroup(station, group11A, true, true, {4, 0, 12}, {1, 15, 8});
    const std::vector<Group> oldRt = RtGroups(station, oldText, false);
    const std::vector<Group> newRt = RtGroups(station, newText, true);
    using Tags = std::vector<std::pair<int, std::string>>;   // content type, text
    const struct {
        const char* name;
        std::vector<Group> after;   // the old text and its tags
        Tags tags;
    } cases[] = {
        {"old text repeated", oldRt, {{1, "Old Song"}, {4, "Old Artist"}}},
        {"new text, no tags yet", newRt, {}},
        {"new text begun", {newRt[0]}, {}},
        {"new item's tags before its text", {newTags}, {{1, ""}, {4, ""}}},
        {"new item's tags, then its text begun", {newTags, newRt[0], newRt[1]}, {}},
        {"new item's tags, then its text, then the tags again",
         [&] {
             std::vector<Group> g{newTags};
             g.insert(g.end(), newRt.begin(), newRt.end());
             g.push_back(newTags);
             return g;
         }(),
         {{1, "New Song"}, {4, "Third Artist"}}},
        {"new text, then the new item's tags",
         [&] {
             std::vector<Group> g = newRt;
             g.push_back(newTags);
             return g;
         }(),
         {{1, "New Song"}, {4, "Third Artist"}}},
        {"a new item on the same text", {RtPlusGroup(station, group11A, true, false, {4, 0, 3}, {0, 0, 1})},
         {{4, ""}}},
        {"a new item on the same text, then the text again",
         [&] {
             std::vector<Group> g{RtPlusGroup(station, group11A, true, false, {4, 0, 3}, {0, 0, 1})};
             g.insert(g.end(), oldRt.begin(), oldRt.end());
             return g;
         }(),
         {{4, "Old"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RdsGroupParser parser;
        Feed(parser, {ApplicationGroup(station, group11A, 0x0000, 0x4BD7)});
        Feed(parser, oldRt);
        Feed(parser, {oldTags});
        ASSERT_TRUE(parser.Station().rtPlus);
        ASSERT_EQ(parser.Station().rtPlus->tags.size(), 2u);
        ASSERT_EQ(parser.Station().rtPlus->tags[1].text, "Old Artist");

        Feed(parser, c.after);

        Tags tags;
        for (const receiver::RdsRtPlusTag& tag : parser.Station().rtPlus->tags)
            tags.emplace_back(tag.contentType, tag.text);
        EXPECT_EQ(tags, c.tags);
    }
}

TEST(RdsGroupParser, FifteenBSwitches)
{
    RdsGroupParser parser;
    const std::uint16_t b = BlockB(station, 15, true, 0b10000);   // TA on, speech
    Feed(parser, {{{station.pi, b, station.pi, b}}});
    EXPECT_EQ(parser.Station().ta, true);
    EXPECT_EQ(parser.Station().music, false);
    EXPECT_EQ(parser.Groups()[31], 1u);
}

TEST(RdsCharacterSet, DiffersFromAsciiWhereTheStandardSays)
{
    const struct {
        std::uint8_t code;
        const char* utf8;
    } cases[] = {
        {0x41, "A"}, {0x7A, "z"}, {0x20, " "}, {0x0A, "\n"},
        {0x24, "¤"}, {0xAB, "$"}, {0x5E, "―"}, {0x60, "‖"}, {0x7E, "¯"},
        {0x80, "á"}, {0x8D, "ß"}, {0x91, "ä"}, {0x97, "ö"}, {0x99, "ü"}, {0xD1, "Ä"}, {0xD7, "Ö"}, {0xD9, "Ü"},
        {0xA9, "€"}, {0xAA, "£"}, {0xCC, "Š"}, {0xE7, "Ø"}, {0xF1, "å"},
        {0x00, "\uFFFD"}, {0x7F, "\uFFFD"}, {0xFF, "\uFFFD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(receiver::RdsCharacterSet::ToUtf8(std::span(&c.code, 1)), c.utf8) << std::hex << int(c.code);

    RdsGroupParser parser;
    Feed(parser, PsGroups(station, "K\x97" "ln \x8D\xA9 "));
    EXPECT_EQ(parser.Station().ps, "Köln ß€ ");
}
