// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "GroupReader.h"
#include "RdsSignal.h"
#include "StreamFormat.h"
#include "rds/GroupScheduler.h"
#include "rds/RdsBitStream.h"
#include "rds/RdsGenerator.h"
#include "rds/RdsSettings.h"

namespace {

// Runs a control thread that keeps publishing new station contents while the test's own thread
// makes the signal, then checks that what was sent never mixes two contents. Variant builds a
// content through the settings parser, and the control loops rotate through three name and text
// pairs. The finished bits go through ReadGroupStream, which counts bad checkwords, and then
// through Assemble, which joins segments into names and texts and looks them up in the lists
// below. The first test takes bits straight from the scheduler, the second recovers them from the
// generator's waveform with the pilot phases it was made with.
RdsContent Variant(const std::string& ps, const std::string& rt)
{
    RdsSettings s;
    // A false result means the line was accepted. EXPECT is used since gtest's ASSERT macros do
    // not compile in a function that returns a value.
    for (const std::string& line : {std::string("PI C201"), "PS " + ps, "RT " + rt})
        EXPECT_FALSE(s.Apply(line));
    RdsContent c;
    EXPECT_FALSE(s.Build(c));
    return c;
}

// What a receiver assembles from a group stream, checked as it goes: every
// PS cycle (segments 0…3 in turn) one of the names, every run of RadioText
// segments under one A/B flag one of the texts from segment 0 on.
struct Assembled {
    std::set<std::string> names;
    std::set<std::string> texts;
    int psCycles = 0;
    // Counts the first text too, as the flag starts at a value no group can carry.
    int textChanges = 0;
};

Assembled Assemble(const std::vector<std::array<std::uint16_t, 4>>& groups, const std::vector<std::string>& names,
    const std::vector<std::string>& texts)
{
    Assembled a;
    std::string name;
    std::string text;
    int flag = -1;
    int nextSegment = 0;
    // High byte first, so 0x5241 gives "RA".
    const auto pair = [](std::uint16_t w) { return std::string{static_cast<char>(w >> 8), static_cast<char>(w & 0xFF)}; };
    for (const auto& g : groups) {
        if (GroupType(g) == "0A") {
            const int segment = g[1] & 3;
            if (segment == 0)
                name.clear();
            // Two characters come with each segment, so after "ALPH" the name holds 4 and segment
            // 2 is due. A segment out of turn is dropped, and the name then waits for the next
            // segment 0.
            if (segment != static_cast<int>(name.size()) / 2)
                continue;   // the first, partial cycle
            name += pair(g[3]);
            if (segment == 3) {
                EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << "'" << name << "'";
                a.names.insert(name);
                ++a.psCycles;
            }
        } else if (GroupType(g) == "2A") {
            const int f = (g[1] >> 4) & 1;
            const int segment = g[1] & 0xF;
            if (f != flag) {
                // A flag that flips in the middle of a text would show up here.
                EXPECT_EQ(segment, 0) << "a new text starts at segment 0";
                flag = f;
                text.clear();
                nextSegment = 0;
                ++a.textChanges;
            }
            // An unchanged text is repeated under the same flag, so segment 0 also restarts the
            // collection.
            if (segment == 0) {
                text.clear();
                nextSegment = 0;
            }
            EXPECT_EQ(segment, nextSegment);
            text += pair(g[2]) + pair(g[3]);
            ++nextSegment;
            // "Third" arrives as "Thir" and "d", carriage return, two spaces; the return is found
            // at 5 and the text is cut there.
            const std::size_t end = text.find('\r');
            if (end != std::string::npos) {
                const std::string whole = text.substr(0, end);
                EXPECT_TRUE(std::find(texts.begin(), texts.end(), whole) != texts.end()) << "'" << whole << "'";
                a.texts.insert(whole);
            }
        }
    }
    return a;
}

// Padded to the eight characters Assemble collects; the control threads strip the padding before
// building a content.
const std::vector<std::string> names = {"ALPHA   ", "BRAVO   ", "CHARLIE "};
const std::vector<std::string> texts = {"First programme item", "Second one, a little longer than that",
    "Third"};

}

// The control thread hands contents over as fast as it likes while the
// audio thread makes bits: every name and text goes out whole, never mixed.
TEST(RdsHandOver, ContentsGoOutWholeUnderTwoThreads)
{
    LatestValue<RdsContent> contents;
    LatestValue<programme_clock::Anchor> clock;
    GroupScheduler scheduler(Variant("ALPHA", texts[0]), contents, clock);
    RdsBitStream bits(scheduler);

    std::atomic<bool> running{true};
    std::thread control([&] {
        for (int i = 0; running.load(); ++i) {
            contents.Publish(Variant(names[i % 3].substr(0, names[i % 3].find_last_not_of(' ') + 1), texts[i % 3]));
            // The pause runs from 200 to 570 microseconds, so that publishing drifts against the
            // bit loop and hits groups at varying points.
            std::this_thread::sleep_for(std::chrono::microseconds(200 + 37 * (i % 11)));
        }
    });
    std::vector<int> stream;
    for (int i = 0; i < 6000 * GroupScheduler::bitsPerGroup; ++i) {
        stream.push_back(bits.NextBit());
        // Gives the control thread time to publish; without pauses the bits could be finished
        // after very few changes.
        if (i % 2000 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Must come before the join, as the control loop ends on this flag alone.
    running = false;
    control.join();

    const ReadGroups read = ReadGroupStream(stream);
    EXPECT_EQ(read.badBlocks, 0);
    const Assembled a = Assemble(read.groups, names, texts);
    EXPECT_GT(a.psCycles, 100);
    EXPECT_GT(a.textChanges, 10);
    EXPECT_EQ(a.names.size(), 3u);
}

// The same through the generator's own hand-over and its waveform: slow
// changes, read back from the RDS term.
TEST(RdsHandOver, GeneratorTakesNewContentBetweenGroups)
{
    RdsGenerator generator(PilotTables().sinTable, Variant("ALPHA", texts[0]));
    const int blocks = 4 * stream::sampleRate / stream::blockFrames;
    const std::vector<double> phases = PilotPhases(blocks * stream::blockFrames);
    std::vector<double> term(phases.size());
    std::atomic<int> blocksDone{0};
    std::thread control([&] {
        // Starts at 1 because the generator already holds the first pair.
        for (int i = 1; blocksDone.load() < blocks; ++i) {
            generator.Publish(Variant(names[i % 3].substr(0, names[i % 3].find_last_not_of(' ') + 1), texts[i % 3]));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    for (int b = 0; b < blocks; ++b) {
        generator.Generate(phases.data() + b * stream::blockFrames, stream::blockFrames, term.data() + b * stream::blockFrames);
        // Also ends the control loop once the last block is counted.
        blocksDone = b + 1;
        // Stretches the run in real time, so that several of the 300 ms publishing steps fall
        // inside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    control.join();
    const ReadGroups read = ReadGroupStream(DemodulateBits(term, phases));
    EXPECT_EQ(read.badBlocks, 0);
    const Assembled a = Assemble(read.groups, names, texts);
    // Four seconds at 16 pilot cycles per bit are about 4750 bits or 45 groups, hence far lower
    // bounds than above.
    EXPECT_GT(a.psCycles, 4);
    EXPECT_GE(a.names.size(), 2u);
}
