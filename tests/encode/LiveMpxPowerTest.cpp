// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-encode --mpx-power-limit on the JACK dummy server of the test run:
// 70 s of hot programme recorded from its output port, its power integrated
// here over every 60 s window at 1 s steps, and MPXPOWER on the control
// channel changing the limit on air, as STATUS and the recording show.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "EncodeRun.h"
#include "HotProgramme.h"
#include "JackPeer.h"
#include "StreamFormat.h"

namespace {

using namespace std::chrono_literals;

constexpr int rate = stream::sampleRate;

double Dbr(double meanSquare)
{
    const double reference = 19.0 / 75.0;
    return 10.0 * std::log10(meanSquare / (reference * reference / 2.0));
}

// Looped hot pink noise (+4.5 dBr through the encoder without a limit).
std::array<std::vector<float>, 2> HotFeed(int seconds)
{
    HotProgramme programme(HotProgramme::Kind::pinkNoise, rate, 1.0);
    std::vector<double> frames(2 * static_cast<std::size_t>(seconds) * rate);
    programme.Fill(frames.data(), seconds * rate);
    std::array<std::vector<float>, 2> feed;
    for (std::size_t k = 0; k < frames.size() / 2; ++k) {
        feed[0].push_back(static_cast<float>(frames[2 * k]));
        feed[1].push_back(static_cast<float>(frames[2 * k + 1]));
    }
    return feed;
}

// The composite's power in each whole second of a recording.
std::vector<double> SecondPower(std::span<const float> recorded)
{
    std::vector<double> seconds;
    for (std::size_t first = 0; first + rate <= recorded.size(); first += rate) {
        double energy = 0.0;
        for (std::size_t k = first; k < first + rate; ++k)
            energy += static_cast<double>(recorded[k]) * recorded[k];
        seconds.push_back(energy / rate);
    }
    return seconds;
}

double StatusFigure(const std::string& reply, const std::string& name)
{
    std::smatch match;
    const std::regex field(" " + name + "=([-+0-9.]+)");
    return std::regex_search(reply, match, field) ? std::stod(match[1]) : NAN;
}

class LiveMpxPower : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_THROW(JackPeer::Clients()) << "these tests need a running JACK server named by "
                                                "JACK_DEFAULT_SERVER (and JACK_NO_START_SERVER=1)";
    }
};

}

TEST_F(LiveMpxPower, HoldsTheLimitOnAirAndTakesMpxpower)
{
    JackPeer::Plan plan;
    plan.clientName = "tarnex-mpx-power-peer";
    plan.feed = HotFeed(7);
    EncodeRun run({"--device", "system", "--mpx-power-limit", "0"}, EncodeRun::controlled);
    ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();

    plan.loop = true;
    plan.recordFrames = 70 * static_cast<std::size_t>(rate);
    JackPeer peer(plan);
    ASSERT_TRUE(peer.WaitRecorded(plan.recordFrames, 100s));

    const std::vector<double> seconds = SecondPower(peer.Recorded(0));
    ASSERT_EQ(seconds.size(), 70u);
    double loudest = -INFINITY;
    for (std::size_t start = 0; start + 60 <= seconds.size(); ++start) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + 60; ++i)
            sum += seconds[i];
        loudest = std::max(loudest, Dbr(sum / 60.0));
    }
    EXPECT_LE(loudest, 0.2);
    EXPECT_GE(loudest, -1.0);

    const std::vector<std::string> before = run.Ask({"STATUS"});
    ASSERT_EQ(before.size(), 1u);
    EXPECT_NE(before[0].find(" mpxpower=0.0 "), std::string::npos) << before[0];
    EXPECT_GT(StatusFigure(before[0], "mpxpower-reduction"), 3.0) << before[0];
    // Its last 60 s may hold the moments of silence before the feed began.
    const double reported = StatusFigure(before[0], "mpxpower-60s");
    EXPECT_TRUE(reported <= 0.2 && reported >= -1.0) << before[0];

    // 3 dB lower on air: the power follows within a few seconds.
    EXPECT_EQ(run.Ask({"MPXPOWER -3"}), std::vector<std::string>{"OK MPX power limit -3.0 dBr"});
    EXPECT_EQ(run.Ask({"MPXPOWER -6.05"}),
              std::vector<std::string>{"ERROR MPXPOWER takes a limit of -6 to +6 dBr in steps of 0.1, or OFF, not '-6.05'"});
    peer.Close();
    plan.recordFrames = 15 * static_cast<std::size_t>(rate);
    JackPeer later(plan);
    ASSERT_TRUE(later.WaitRecorded(plan.recordFrames, 30s));
    const std::vector<double> after = SecondPower(later.Recorded(0));
    double last = 0.0;
    for (std::size_t i = after.size() - 5; i < after.size(); ++i)
        last += after[i];
    EXPECT_NEAR(Dbr(last / 5.0), -3.0, 0.5);
    const std::vector<std::string> status = run.Ask({"STATUS", "MPXPOWER OFF", "STATUS"});
    ASSERT_EQ(status.size(), 3u);
    EXPECT_NE(status[0].find(" mpxpower=-3.0 "), std::string::npos) << status[0];
    EXPECT_EQ(status[1], "OK MPX power limit off");
    EXPECT_EQ(status[2].find("mpxpower"), std::string::npos) << status[2];
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
}
