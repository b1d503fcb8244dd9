// SPDX-License-Identifier: GPL-3.0-or-later
// The drive and the calibration signals of tarnex-encode changed while it
// runs, on the JACK dummy server of the test run: GAIN and TEST through the
// control socket change the composite recorded from its port, and no change
// clicks — across each of them no sample steps further from the last than
// the programme itself does at its loudest (within a margin).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "EncodeRun.h"
#include "JackPeer.h"
#include "StreamFormat.h"
#include "measure/CompositeAnalysis.h"

namespace {

using namespace std::chrono_literals;

constexpr double rate = stream::sampleRate;
constexpr double leftTone = 1000.0, rightTone = 2500.0;

std::vector<float> Tone(double frequency, double amplitude, int frames)
{
    std::vector<float> tone(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n)
        tone[static_cast<std::size_t>(n)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / rate));
    return tone;
}

// A recording of the program's first output port while the inputs carry
// 1 kHz (left, 0.4) and 2.5 kHz (right, 0.2), started now; `during` runs
// while it records.
std::vector<double> Record(double seconds, const std::function<void()>& during = {})
{
    JackPeer::Plan plan;
    plan.clientName = "tarnex-signal-test";
    plan.feed = {Tone(leftTone, 0.4, 192), Tone(rightTone, 0.2, 384)};
    plan.loop = true;
    const std::size_t settle = 4 * stream::blockFrames;
    plan.recordFrames = settle + static_cast<std::size_t>(seconds * rate);
    JackPeer peer(plan);
    if (during)
        during();
    EXPECT_TRUE(peer.WaitRecorded(plan.recordFrames, 20s));
    const std::span<const float> first = peer.Recorded(0);
    return std::vector<double>(first.begin() + static_cast<std::ptrdiff_t>(settle), first.end());
}

double LargestStep(const std::vector<double>& x)
{
    double largest = 0.0;
    for (std::size_t n = 1; n < x.size(); ++n)
        largest = std::max(largest, std::fabs(x[n] - x[n - 1]));
    return largest;
}

double Amplitude(const std::vector<double>& x, double hz)
{
    return composite::MeasureTone(std::span<const double>(x).first(static_cast<std::size_t>(rate)), hz, rate)
        .amplitude;
}

}

class LiveSignalOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_THROW(JackPeer::Clients()) << "these tests need a running JACK server named by "
                                                "JACK_DEFAULT_SERVER (and JACK_NO_START_SERVER=1)";
    }
};

// In mono without pre-emphasis the composite is the programme itself, so a
// step in the gain or a hard switch to the tone would stand out as a sample
// step larger than any of the programme's.
TEST_F(LiveSignalOptions, GainAndTestSignalChangeTheAirWithoutAClick)
{
    EncodeRun run({"--mono", "--preemphasis", "none"}, EncodeRun::controlled);
    ASSERT_TRUE(run.WaitForLog("on air on 'system', mono, pre-emphasis none\n", 10s)) << run.Log();

    const std::vector<double> plain = Record(1.0);
    EXPECT_EQ(run.Ask({"GAIN +6.0206"}), std::vector<std::string>{"OK gain +6.0 dB"});
    const std::vector<double> louder = Record(1.0);
    EXPECT_NEAR(Amplitude(louder, leftTone) / Amplitude(plain, leftTone), 2.0, 0.01);
    EXPECT_NEAR(Amplitude(louder, rightTone) / Amplitude(plain, rightTone), 2.0, 0.01);

    EXPECT_EQ(run.Ask({"TEST MONO"}), std::vector<std::string>{"OK test signal mono on air"});
    const std::vector<double> tone = Record(1.0);
    EXPECT_NEAR(Amplitude(tone, leftTone), 0.9, 0.005) << "the default tone: 1 kHz at 90 %";
    EXPECT_LT(Amplitude(tone, rightTone), 1e-4) << "the programme is off air";
    const std::vector<std::string> status = run.Ask({"STATUS"});
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find(" gain=6.02 test=mono"), std::string::npos) << status[0];
    // The steps the air may take: the programme's at its loudest, the tone's.
    const double ownStep = std::max(LargestStep(louder), LargestStep(tone));

    // Every change in one recording, 0.3 s apart.
    const std::vector<std::string> lines[] = {{"TEST OFF"}, {"GAIN 0"}, {"GAIN 6.0206"}, {"TEST mono"}, {"TEST OFF"}};
    const std::vector<double> changes = Record(2.0, [&] {
        for (const std::vector<std::string>& line : lines) {
            std::this_thread::sleep_for(300ms);
            const std::vector<std::string> reply = run.Ask(line);
            ASSERT_EQ(reply.size(), 1u);
            EXPECT_TRUE(reply[0].starts_with("OK ")) << reply[0];
        }
    });
    // Twice, for a late block of the feeding client now and then on a busy
    // machine; a gain or a switch without its ramp steps some 25 times
    // further.
    EXPECT_LE(LargestStep(changes), 2.0 * ownStep);
    EXPECT_EQ(run.Ask({"GAIN 21"}), std::vector<std::string>{"ERROR GAIN takes a number of dB from -20 to 20, not '21'"});
    EXPECT_EQ(run.Ask({"TEST PILOT"}), std::vector<std::string>{"ERROR TEST pilot needs STEREO ON"});
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
}

// A test signal on the command line is on air from the first block, and the
// status says so loudly.
TEST_F(LiveSignalOptions, TestSignalFromTheCommandLine)
{
    EncodeRun run({"--test-signal", "left", "--test-frequency", "400", "--test-level", "50"}, EncodeRun::controlled);
    ASSERT_TRUE(run.WaitForLog("on air on 'system', stereo, pre-emphasis 50 µs, TEST SIGNAL left 400 Hz 50 % ON AIR\n",
                               10s))
        << run.Log();
    const std::vector<double> composite = Record(1.0);
    const double sidebands = Amplitude(composite, 2 * stream::pilotFrequency - 400.0) +
                             Amplitude(composite, 2 * stream::pilotFrequency + 400.0);
    EXPECT_NEAR(Amplitude(composite, 400.0) + sidebands, 0.5, 0.0025);
    EXPECT_LT(Amplitude(composite, leftTone), 1e-4);
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
}
