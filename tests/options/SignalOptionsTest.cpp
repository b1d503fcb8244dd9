// SPDX-License-Identifier: GPL-3.0-or-later
// The table of signal and RDS options and its reader: what the rows set,
// the defaults that depend on each other, the rows given by name as a
// configuration file gives them, and every row in the manuals of the
// programs that offer it. (The refusals, in both programs' words, are held
// by the command-line tests of the programs themselves.)
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cli/UsageError.h"
#include "options/SignalOptions.h"

namespace {

SignalSettings Read(SignalOptions::Program program, std::initializer_list<const char*> arguments)
{
    SignalOptions signal(program);
    std::vector<cli::Option> options;
    signal.AddTo(options);
    std::vector<const char*> argv{"program"};
    argv.insert(argv.end(), arguments);
    bool help = false, version = false;
    cli::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, [](std::string_view) {}, help, version);
    return signal.Finish();
}

std::string Manual(const std::string& program)
{
    std::ifstream file(std::string(TARNEX_MANUALS) + "/" + program + ".md");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

constexpr auto render = SignalOptions::Program::render;
constexpr auto live = SignalOptions::Program::live;

}

TEST(SignalOptions, WhatTheRowsSet)
{
    for (const auto program : {render, live}) {
        const SignalSettings defaults = Read(program, {});
        EXPECT_TRUE(defaults.stereo);
        EXPECT_EQ(defaults.preEmphasis, TC_50us);
        EXPECT_FALSE(defaults.steepLowPass || defaults.dcBlock || defaults.rds);
        EXPECT_EQ(defaults.gainDb, 0.0);
        EXPECT_EQ(defaults.testSignal, TestSignal::Kind::off);
        EXPECT_EQ(defaults.testFrequency, 1000.0);
        EXPECT_EQ(defaults.testLevel, 0.9);

        const SignalSettings set = Read(program, {"--mono", "--preemphasis=NONE", "--gain", "-3.5", "--dc-block",
                                                  "--test-signal", "LEFT", "--test-frequency", "440.5",
                                                  "--test-level=50", "--gain=+6.0206"});
        EXPECT_FALSE(set.stereo);
        EXPECT_EQ(set.preEmphasis, TC_none);
        EXPECT_EQ(set.gainDb, 6.0206) << "the last of a repeated option counts";
        EXPECT_TRUE(set.dcBlock);
        EXPECT_EQ(set.testSignal, TestSignal::Kind::left);
        EXPECT_EQ(set.testFrequency, 440.5);
        EXPECT_EQ(set.testLevel, 0.5);

        const SignalSettings rds = Read(program, {"--rds", "--pi", "C201", "--ps", "TARNEX", "--tp", "--ta"});
        EXPECT_TRUE(rds.rds);
        EXPECT_EQ(rds.rdsContent.pi, 0xC201);
        EXPECT_TRUE(rds.rdsContent.tp && rds.rdsContent.ta);
    }
}

// The steep low-pass follows RDS unless either option says otherwise, and
// the last of the two counts.
TEST(SignalOptions, SteepLowPassFollowsRds)
{
    const struct {
        std::initializer_list<const char*> arguments;
        bool steep;
    } cases[] = {
        {{}, false},
        {{"--steep-lowpass"}, true},
        {{"--rds", "--pi", "C201"}, true},
        {{"--rds", "--pi", "C201", "--no-steep-lowpass"}, false},
        {{"--no-steep-lowpass", "--steep-lowpass"}, true},
        {{"--rds", "--pi", "C201", "--steep-lowpass", "--no-steep-lowpass"}, false},
    };
    for (const auto& c : cases)
        for (const auto program : {render, live})
            EXPECT_EQ(Read(program, c.arguments).steepLowPass, c.steep) << c.arguments.size();
}

// Edge values of the number checks, in and out, and the words of both.
TEST(SignalOptions, NumbersAtTheirBounds)
{
    const struct {
        std::initializer_list<const char*> arguments;
        const char* refusal;   // null: accepted
    } cases[] = {
        {{"--gain", "-20"}, nullptr},
        {{"--gain", "20.0"}, nullptr},
        {{"--gain", "20.001"}, "invalid value '20.001' for --gain (a number of dB from -20 to 20)"},
        {{"--gain", "nan"}, "invalid value 'nan' for --gain (a number of dB from -20 to 20)"},
        {{"--gain", "1e1"}, "invalid value '1e1' for --gain (a number of dB from -20 to 20)"},
        {{"--gain", ""}, "invalid value '' for --gain (a number of dB from -20 to 20)"},
        {{"--gain", "+"}, "invalid value '+' for --gain (a number of dB from -20 to 20)"},
        {{"--test-frequency", "20"}, nullptr},
        {{"--test-frequency", "15000"}, nullptr},
        {{"--test-frequency", "19.9"}, "invalid value '19.9' for --test-frequency (20 to 15000 Hz)"},
        {{"--test-frequency", "15001"}, "invalid value '15001' for --test-frequency (20 to 15000 Hz)"},
        {{"--test-level", "1"}, nullptr},
        {{"--test-level", "100"}, nullptr},
        {{"--test-level", "100.5"}, "invalid value '100.5' for --test-level (1 to 100 percent of full modulation)"},
        {{"--test-signal", "off"}, "invalid value 'off' for --test-signal (pilot, mono, left, right, difference)"},
        {{"--test-signal", "sweep"}, "invalid value 'sweep' for --test-signal (pilot, mono, left, right, difference)"},
        {{"--mono", "--test-signal", "pilot"}, "--test-signal pilot needs stereo: the mono composite has no pilot"},
        {{"--mono", "--test-signal", "difference"},
         "--test-signal difference needs stereo: the mono composite has no difference channel"},
    };
    for (const auto& c : cases) {
        for (const auto program : {render, live}) {
            if (!c.refusal) {
                EXPECT_NO_THROW(Read(program, c.arguments)) << *c.arguments.begin();
                continue;
            }
            try {
                Read(program, c.arguments);
                ADD_FAILURE() << "accepted: " << c.refusal;
            } catch (const cli::UsageError& error) {
                EXPECT_EQ(std::string(error.what()), c.refusal);
            }
        }
    }
}

// A configuration file names rows without a command line: the same checks,
// and a render-only row is unknown to the live encoder.
TEST(SignalOptions, RowsTakenByName)
{
    SignalOptions signal(live);
    signal.Take("--gain", "3");
    signal.Take("--dc-block", "ON");
    EXPECT_THROW(signal.Take("--gain", "30"), cli::UsageError);
    EXPECT_THROW(signal.Take("--start-time", "2026-05-01T12:00Z"), cli::UsageError);
    EXPECT_THROW(signal.Take("--loudness", "1"), cli::UsageError);
    const SignalSettings settings = signal.Finish();
    EXPECT_EQ(settings.gainDb, 3.0);
    EXPECT_TRUE(settings.dcBlock);
}

// Every row is in the OPTIONS of each program's manual that offers it, with
// its value as the row names it.
TEST(SignalOptions, EveryRowInTheManuals)
{
    const std::string renderManual = Manual("tarnex-render"), liveManual = Manual("tarnex-encode");
    ASSERT_FALSE(renderManual.empty() || liveManual.empty());
    for (const SignalOptions::Row& row : SignalOptions::Rows()) {
        std::string entry("`");
        entry.append(row.name);
        if (!row.value.empty())
            entry.append(" ").append(row.value);
        entry.append("`");
        EXPECT_EQ(renderManual.find(entry) != std::string::npos, !row.liveOnly) << entry << " in tarnex-render(1)";
        EXPECT_EQ(liveManual.find(entry) != std::string::npos, !row.renderOnly) << entry << " in tarnex-encode(1)";
        EXPECT_FALSE(row.help.empty()) << row.name;
    }
}
