// SPDX-License-Identifier: GPL-3.0-or-later
// Settings changed through the control channel survive a restart: PS, TA
// and AF changed on air, the program stopped with SIGTERM and started again
// with the same --state file and the same command line, and the composite
// it puts on the JACK server, decoded by the analysis code's RDS receiver,
// carries the changed values; a state file cut short is reported, left
// aside, and the start goes on with the command line's values.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EncodeRun.h"
#include "JackPeer.h"
#include "StreamFormat.h"
#include "receiver/RdsDecoder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What a receiver decodes of the RDS in four seconds of the program's
// output, with silence on its inputs.
receiver::RdsStation Received()
{
    JackPeer::Plan plan;
    plan.clientName = "tarnex-state-peer";
    plan.feedTo = {"", ""};
    plan.recordFrames = 4 * stream::sampleRate;
    JackPeer peer(plan);
    EXPECT_TRUE(peer.WaitRecorded(plan.recordFrames, 20s));
    const std::span<const float> recorded = peer.Recorded(0);
    const std::vector<double> composite(recorded.begin(), recorded.end());
    peer.Close();
    receiver::RdsDecoder decoder(stream::sampleRate);
    decoder.Process(composite);
    return decoder.Report().station;
}

std::string Contents(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(StateRestart, ChangedSettingsComeBackAfterARestart)
{
    ASSERT_NO_THROW(JackPeer::Clients()) << "this test needs a running JACK server named by JACK_DEFAULT_SERVER";
    const fs::path dir = fs::temp_directory_path() / ("tarnex-state-restart-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string state = (dir / "state").string();
    const std::vector<std::string> options = {"--rds", "--pi", "C201", "--ps", "TARNEX", "--tp", "--state", state};

    {
        EncodeRun run(options, EncodeRun::controlled);
        ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();
        EXPECT_EQ(run.Ask({"PS NEWS", "TA ON", "AF 87.6,90.2"}),
                  (std::vector<std::string>{"OK PS 'NEWS'", "OK TA 'ON'", "OK AF '87.6,90.2'"}));
        // Asked again: the same value, nothing new to keep.
        EXPECT_EQ(run.Ask({"PS NEWS"}), std::vector<std::string>{"OK PS 'NEWS'"});
        EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
    }
    {
        EncodeRun run(options, EncodeRun::controlled);
        ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();
        EXPECT_NE(run.Log().find("state file " + state + ": 3 settings carried out over the configuration\n"),
                  std::string::npos)
            << run.Log();
        const receiver::RdsStation station = Received();
        EXPECT_EQ(station.pi, 0xC201);
        EXPECT_EQ(station.ps, "NEWS    ");
        EXPECT_EQ(station.ta, true);
        EXPECT_EQ(station.tp, true);
        EXPECT_EQ(station.af, (std::vector<int>{87600, 90200}));
        EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
    }

    // Cut short, as a crash of the disk's writes could leave a file that
    // was not written as this program writes it.
    const std::string whole = Contents(state);
    ASSERT_GT(whole.size(), 20u);
    const std::string cut = whole.substr(0, whole.size() - 12);
    std::ofstream(state, std::ios::binary | std::ios::trunc) << cut;
    {
        EncodeRun run(options, EncodeRun::controlled);
        ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();
        EXPECT_NE(run.Log().find("error: state file " + state +
                                 ": cut short: no closing line; left aside, starting from the configuration alone\n"),
                  std::string::npos)
            << run.Log();
        const receiver::RdsStation station = Received();
        EXPECT_EQ(station.ps, "TARNEX  ");
        EXPECT_NE(station.ta, true);
        EXPECT_EQ(station.af, std::vector<int>{}) << "'no AF', as the command line has it";
        EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
    }
    EXPECT_EQ(Contents(state), cut) << "a start with no change leaves the damaged file as it was";
    fs::remove_all(dir);
}

}
