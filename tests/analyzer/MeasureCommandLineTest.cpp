// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-measure's command line for the live monitor: what each option
// sets, and the command lines it refuses as usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/MeasureCommandLine.h"

namespace {

// Feeds command lines to the parser as main would and checks the outcome: one test compares the
// resulting settings field by field, the other expects a usage error for each bad line. Both go
// through this helper, which puts the program name in front and passes pointers into its own copy
// of the words. That copy must not change once the pointers are taken.
MeasureSettings Parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "tarnex-measure");
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    return measure_command_line::Parse(static_cast<int>(argv.size()), argv.data());
}

TEST(MonitorCommandLine, OptionsSetTheMonitor)
{
    // Negative values come both ways here: joined by an equals sign (-1.5) and as a word of their
    // own (-60), which must not be taken for an option.
    const MeasureSettings s = Parse({"--jack", "site:out_1", "--json", "--name", "site-b", "--max-deviation", "70",
                                     "--max-mpx-power=-1.5", "--pilot-tolerance", "0.5", "--silence-seconds", "30",
                                     "--silence-level", "-60", "--pi", "c2a7", "--fail-on", "pilot-lost,silence",
                                     "--ignore", "any", "--alarm-command", "/usr/local/bin/page", "--seconds", "90",
                                     "--full-scale-khz", "100"});
    EXPECT_EQ(s.monitor.port, "site:out_1");
    EXPECT_TRUE(s.json);
    EXPECT_EQ(s.monitor.clientName, "site-b");
    EXPECT_EQ(s.monitor.limits.maxDeviationKHz, 70.0);
    EXPECT_EQ(s.monitor.limits.maxPowerDbr, -1.5);
    EXPECT_EQ(s.monitor.limits.pilotToleranceHz, 0.5);
    EXPECT_EQ(s.monitor.limits.silenceSeconds, 30);
    EXPECT_EQ(s.monitor.limits.silenceDb, -60.0);
    // The code is read as hexadecimal and lower case is accepted: c2a7 gives 0xC2A7.
    EXPECT_EQ(s.monitor.limits.pi, std::optional<std::uint16_t>(0xC2A7));
    EXPECT_EQ(s.monitor.limits.fullScaleKHz, 100.0);
    // Comparing the whole array also proves that no alarm besides the two named was switched on.
    std::array<bool, alarmRules.size()> failOn{};
    failOn[static_cast<std::size_t>(Alarm::pilotLost)] = true;
    failOn[static_cast<std::size_t>(Alarm::silence)] = true;
    EXPECT_EQ(s.monitor.failOn, failOn);
    // The word "any" stands for the full set of rules, so every element must be true.
    std::array<bool, alarmRules.size()> all{};
    all.fill(true);
    EXPECT_EQ(s.monitor.ignored, all);
    EXPECT_EQ(s.monitor.alarmCommand, "/usr/local/bin/page");
    EXPECT_EQ(s.monitor.seconds, 90.0);

    const MeasureSettings file = Parse({"capture.wav"});
    EXPECT_TRUE(file.monitor.port.empty());
    EXPECT_EQ(file.input, "capture.wav");
}

TEST(MonitorCommandLine, RefusesWhatMakesNoSense)
{
    // Limits show best beside the accepted values above: C2A and C2A7F miss the four digits of
    // c2a7 by one either way, XYZW has four characters but no hexadecimal ones, and "pilot-lost,"
    // ends in an empty item.
    const std::vector<std::vector<std::string>> refused = {
        {"--jack", "site:out", "capture.wav"},
        {"--jack", "site:out", "--plot", "x.png"},
        {"--jack", "site:out", "--channel", "2"},
        {"--jack", ""},
        {"--fail-on", "pilot-lost", "capture.wav"},
        {"--seconds", "10", "capture.wav"},
        {"--jack", "site:out", "--fail-on", "pilot-lost,"},
        {"--jack", "site:out", "--fail-on", "pilot"},
        {"--jack", "site:out", "--ignore", ""},
        {"--jack", "site:out", "--pi", "C2A"},
        {"--jack", "site:out", "--pi", "C2A7F"},
        {"--jack", "site:out", "--pi", "XYZW"},
        {"--jack", "site:out", "--silence-seconds", "0"},
        {"--jack", "site:out", "--silence-seconds", "1.5"},
        {"--jack", "site:out", "--max-deviation", "0"},
        {"--jack", "site:out", "--max-deviation", "nan"},
        {"--jack", "site:out", "--max-mpx-power", "inf"},
        {"--jack", "site:out", "--pilot-tolerance", "-1"},
        {"--jack", "site:out", "--seconds", "0"},
        {"--jack", "site:out", "--name", ""},
        {"--jack", "site:out", "--name", std::string(33, 'n')},
        {"--jack", "site:out", "--alarm-command", ""},
    };
    for (const std::vector<std::string>& words : refused) {
        std::string line;
        for (const std::string& word : words)
            line += word + " ";
        // The joined words are printed only on failure, to tell which entry was wrongly accepted.
        EXPECT_THROW(Parse(words), cli::UsageError) << line;
    }
}

}
