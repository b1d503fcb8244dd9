// SPDX-License-Identifier: GPL-3.0-or-later
// The live monitor's measurements and alarms on composites from the test
// RDS transmitter, with no audio server: what a second reports against
// figures the test takes from the samples itself, and each alarm raised
// within its stated time after the test breaks that property and cleared
// once it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "MonitorSignal.h"
#include "monitor/LiveAnalyzer.h"
#include "monitor/MonitorAlarms.h"

namespace {

using monitor_signal::Period;
using monitor_signal::rate;
using monitor_signal::Recipe;

// The good composite, made once for every test that starts and ends with it.
const std::vector<double>& Good()
{
    static const std::vector<double> good = monitor_signal::Period({});
    return good;
}

struct Analysis {
    std::vector<MonitorSecond> seconds;
    // Alarm name → times (end of the second judged) it was raised and cleared.
    std::map<std::string, std::vector<double>> raised, cleared;
};

// Feeds the samples in blocks the size of a JACK period and judges every second.
Analysis Analyse(std::span<const float> samples, const MonitorLimits& limits = {})
{
    LiveAnalyzer analyzer(rate, 75.0);
    MonitorAlarms alarms(limits);
    Analysis run;
    std::vector<AlarmEvent> events;
    constexpr std::size_t period = 8096;
    for (std::size_t at = 0; at < samples.size(); at += period) {
        const std::size_t first = run.seconds.size();
        analyzer.Add(samples.subspan(at, std::min(period, samples.size() - at)), run.seconds);
        for (std::size_t s = first; s < run.seconds.size(); ++s) {
            events.clear();
            alarms.Judge(run.seconds[s], events);
            for (const AlarmEvent& event : events)
                (event.raised ? run.raised : run.cleared)[std::string(AlarmName(event.alarm))].push_back(run.seconds[s].end);
        }
    }
    return run;
}

TEST(LiveAnalyzer, EachSecondAgreesWithTheSamples)
{
    Recipe recipe;
    recipe.pilotFrequency = 19000.35;
    const std::vector<double> period = Period(recipe);
    const std::vector<float> samples = monitor_signal::Timeline({{&period, 6.0}});
    const Analysis run = Analyse(samples);
    ASSERT_EQ(run.seconds.size(), 6u);

    double energy = 0.0;
    for (std::size_t s = 0; s < run.seconds.size(); ++s) {
        const MonitorSecond& second = run.seconds[s];
        SCOPED_TRACE("second " + std::to_string(s));
        EXPECT_EQ(second.end, static_cast<double>(s + 1));
        // The second's own samples: peak, the 99.9th percentile as the
        // smallest level that 99.9 % of them do not exceed, mean square.
        std::vector<double> magnitudes;
        double squares = 0.0;
        for (std::size_t n = s * rate; n < (s + 1) * rate; ++n) {
            magnitudes.push_back(std::fabs(static_cast<double>(samples[n])));
            squares += static_cast<double>(samples[n]) * samples[n];
        }
        std::sort(magnitudes.begin(), magnitudes.end());
        EXPECT_DOUBLE_EQ(second.peak, magnitudes.back());
        EXPECT_DOUBLE_EQ(second.percentile, magnitudes[static_cast<std::size_t>(std::ceil(0.999 * rate)) - 1]);
        energy += squares;
        const double reference = (19.0 / 75.0) * (19.0 / 75.0) / 2.0;
        EXPECT_NEAR(second.powerDbr, 10.0 * std::log10(energy / static_cast<double>((s + 1) * rate) / reference), 1e-9);
        EXPECT_EQ(second.powerSeconds, s + 1);

        EXPECT_TRUE(second.pilot.present);
        EXPECT_NEAR(second.pilot.amplitude, 0.09, 0.0005);
        EXPECT_NEAR(second.pilot.frequency, 19000.35, 0.01);
        // Programme: two channels of rms 0.1 at 0.45 (sum) and 0.46
        // (difference, half of it in each sideband) of full scale.
        const double programme = 2 * 0.45 * 0.45 * 0.01 + 2 * 0.46 * 0.46 * 0.01 / 2.0;
        EXPECT_NEAR(second.programmeDb, 10.0 * std::log10(programme), 0.5);
        if (s >= 1) {
            EXPECT_EQ(second.rds.pi, std::optional<std::uint16_t>(0xC201));
            EXPECT_GE(second.rds.goodBlocks, 44u);   // 45.6 blocks a second
            EXPECT_EQ(second.rds.errorRate, 0.0);
        }
        if (s >= 2) {
            EXPECT_EQ(second.rds.ps, "TARNEX  ");
        }
    }
}

TEST(LiveAnalyzer, PowerCoversTheLastMinuteOnly)
{
    Recipe quiet;
    quiet.programmeRms = 0.02;
    Recipe loud;
    loud.programmeRms = 0.25;
    const std::vector<double> a = Period(quiet), b = Period(loud);
    const std::vector<float> samples = monitor_signal::Timeline({{&b, 10.0}, {&a, 62.0}});
    const Analysis run = Analyse(samples);
    ASSERT_EQ(run.seconds.size(), 72u);
    double quietSquares = 0.0;
    for (std::size_t n = samples.size() - 60 * rate; n < samples.size(); ++n)
        quietSquares += static_cast<double>(samples[n]) * samples[n];
    const double reference = (19.0 / 75.0) * (19.0 / 75.0) / 2.0;
    EXPECT_EQ(run.seconds.back().powerSeconds, 60u);
    EXPECT_NEAR(run.seconds.back().powerDbr, 10.0 * std::log10(quietSquares / (60.0 * rate) / reference), 1e-9);
    // The loud start was still in the window a few seconds earlier.
    EXPECT_GT(run.seconds[65].powerDbr, run.seconds.back().powerDbr + 1.0);
}

// One property broken for a while and restored, and the alarms it must
// raise (no others).
struct Fault {
    const char* name;
    Recipe recipe;
    std::vector<std::string> alarms;
    double seconds = 6.0;
    MonitorLimits limits{};
};

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

class Alarms : public ::testing::TestWithParam<Fault> {};

TEST_P(Alarms, RaisedWithinItsTimeAndClearedWhenThePropertyReturns)
{
    const Fault& fault = GetParam();
    const std::vector<double>& good = Good();
    const std::vector<double> bad = Period(fault.recipe);
    constexpr double before = 6.0, after = 6.0;
    const std::vector<float> samples =
        monitor_signal::Timeline({{&good, before}, {&bad, fault.seconds}, {&good, after}});
    const Analysis run = Analyse(samples, fault.limits);

    std::vector<std::string> names;
    for (const auto& [name, times] : run.raised)
        names.push_back(name);
    std::vector<std::string> expected = fault.alarms;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    for (const std::string& name : fault.alarms) {
        SCOPED_TRACE(name);
        const AlarmRule& rule = alarmRules[static_cast<std::size_t>(*AlarmFromName(name))];
        const int raiseAfter = rule.alarm == Alarm::silence ? fault.limits.silenceSeconds : rule.raiseAfter;
        ASSERT_EQ(run.raised.at(name).size(), 1u);
        const double raisedAt = run.raised.at(name).front();
        // The switches fall on whole seconds: the first second of the fault
        // is bad throughout, unless what was decoded before it still shows.
        EXPECT_GE(raisedAt, before + raiseAfter);
        EXPECT_LE(raisedAt, before + raiseAfter + 1.0);
        ASSERT_EQ(run.cleared.count(name), 1u) << "never cleared";
        ASSERT_EQ(run.cleared.at(name).size(), 1u);
        const double clearedAt = run.cleared.at(name).front();
        EXPECT_GE(clearedAt, before + fault.seconds + rule.clearAfter);
        EXPECT_LE(clearedAt, before + fault.seconds + rule.clearAfter + 1.0);
    }
}

MonitorLimits SilenceAfter(int seconds)
{
    MonitorLimits limits;
    limits.silenceSeconds = seconds;
    return limits;
}

MonitorLimits MaxDeviation(double kHz)
{
    MonitorLimits limits;
    limits.maxDeviationKHz = kHz;
    return limits;
}

Fault Make(const char* name, Recipe recipe, std::vector<std::string> alarms, MonitorLimits limits = {}, double seconds = 6.0)
{
    return {name, std::move(recipe), std::move(alarms), seconds, limits};
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Alarms,
    ::testing::Values(
        Make("pilot_removed", {.pilot = false}, {"pilot-lost"}),
        Make("pilot_off_frequency", {.pilotFrequency = 19004.0}, {"pilot-frequency"}),
        Make("rds_removed", {.rds = false}, {"rds-lost"}),
        Make("pi_changed", {.pi = 0xC202}, {"pi-changed"}),
        Make("silence", {.programmeRms = 0.0}, {"silence"}, SilenceAfter(3)),
        // About 24 kHz, then 38 kHz.
        Make("deviation_over", {.scale = 1.6}, {"deviation"}, MaxDeviation(30.0))),
    [](const auto& info) { return std::string(info.param.name); });

// MPX power falls back only as its 60 s window lets go of the loud
// seconds: the alarm follows the window's power that the test takes from
// the samples, raised in the first second over the limit and cleared in
// the first one back within it.
TEST(Alarms, MpxPowerFollowsItsWindow)
{
    Recipe loud;
    loud.programmeRms = 0.3;
    const std::vector<double>& good = Good();
    const std::vector<double> bad = Period(loud);
    const std::vector<float> samples = monitor_signal::Timeline({{&good, 6.0}, {&bad, 2.0}, {&good, 14.0}});
    MonitorLimits limits;
    limits.maxPowerDbr = -3.0;
    const Analysis run = Analyse(samples, limits);

    const double reference = (19.0 / 75.0) * (19.0 / 75.0) / 2.0;
    std::vector<double> over;   // ends of the seconds whose window is over the limit
    double energy = 0.0;
    for (std::size_t s = 0; s * rate < samples.size(); ++s) {
        for (std::size_t n = s * rate; n < (s + 1) * rate; ++n)
            energy += static_cast<double>(samples[n]) * samples[n];
        if (10.0 * std::log10(energy / static_cast<double>((s + 1) * rate) / reference) > limits.maxPowerDbr)
            over.push_back(static_cast<double>(s + 1));
    }
    ASSERT_GE(over.size(), 3u);
    ASSERT_LT(over.back(), 22.0) << "the window never falls back";
    // One run of seconds over the limit.
    EXPECT_EQ(over.back() - over.front() + 1.0, static_cast<double>(over.size()));
    ASSERT_EQ(run.raised.count("mpx-power"), 1u);
    EXPECT_EQ(run.raised.at("mpx-power"), std::vector<double>{over.front()});
    ASSERT_EQ(run.cleared.count("mpx-power"), 1u);
    EXPECT_EQ(run.cleared.at("mpx-power"), std::vector<double>{over.back() + 1.0});
}

// A group of another station now and then (or a block of noise that
// passes for one) is no change of station: the PI must hold for two groups.
TEST(Alarms, AStrayGroupIsNoOtherPi)
{
    Recipe strays;
    strays.strayPiEvery = 3;   // never two in a row
    const std::vector<double>& good = Good();
    const std::vector<double> stray = Period(strays);
    const std::vector<float> samples = monitor_signal::Timeline({{&good, 2.0}, {&stray, 8.0}});
    const Analysis run = Analyse(samples);
    EXPECT_EQ(run.raised.count("pi-changed"), 0u);
    for (const MonitorSecond& second : run.seconds)
        EXPECT_NE(second.rds.pi, std::optional<std::uint16_t>(0xC202)) << "at " << second.end << " s";
}

TEST(Alarms, AnExpectedPiIsHeldFromTheStart)
{
    const std::vector<double>& good = Good();
    const std::vector<float> samples = monitor_signal::Timeline({{&good, 4.0}});
    MonitorLimits limits;
    limits.pi = 0x1234;
    const Analysis run = Analyse(samples, limits);
    ASSERT_EQ(run.raised.count("pi-changed"), 1u);
    EXPECT_LE(run.raised.at("pi-changed").front(), 2.0);
}

TEST(Alarms, IgnoredAlarmsAreNeverRaised)
{
    MonitorAlarms alarms({}, [] {
        std::array<bool, alarmRules.size()> ignored{};
        ignored[static_cast<std::size_t>(Alarm::pilotLost)] = true;
        return ignored;
    }());
    MonitorSecond silent;
    silent.programmeDb = -120.0;
    std::vector<AlarmEvent> events;
    for (int s = 0; s < 20; ++s)
        alarms.Judge(silent, events);
    std::vector<std::string_view> names;
    for (const AlarmEvent& event : events)
        names.push_back(AlarmName(event.alarm));
    EXPECT_EQ(std::count(names.begin(), names.end(), "pilot-lost"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "rds-lost"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "silence"), 1);
}

TEST(Alarms, InputLostRaisedAfterASecondAndClearedByTheNext)
{
    MonitorAlarms alarms({});
    std::vector<AlarmEvent> events;
    alarms.JudgeInput(true, "", events);
    EXPECT_TRUE(events.empty());
    alarms.JudgeInput(false, "the JACK server went away", events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].raised);
    EXPECT_EQ(events[0].reason, "the JACK server went away");
    alarms.JudgeInput(false, "the JACK server went away", events);
    EXPECT_EQ(events.size(), 1u);
    alarms.JudgeInput(true, "", events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[1].raised);
    EXPECT_FALSE(alarms.Raised(Alarm::inputLost));
}

}
