// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-encode under an audio server that goes away: a JACK dummy server of
// the test's own (JackServer; the suite's server is left alone) is stopped
// and started again while the program runs. It must say once that the
// stream was lost, keep trying, come back on air by itself once the server
// is back — the recorded composite decodes as stereo again — and, with
// --no-reconnect, exit 1 instead. The time from the server's return to the
// program's is measured.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <regex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "EncodeRun.h"
#include "JackPeer.h"
#include "JackServer.h"
#include "NotifySocket.h"
#include "StreamFormat.h"
#include "measure/CompositeAnalysis.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The pilot's amplitude in half a second of the program's output: 0.09 while
// it is on air (the server's capture ports are silent), 0 when not.
double RecordedPilot()
{
    JackPeer::Plan plan;
    plan.clientName = "tarnex-encode-restart-peer";
    plan.feedTo = {"", ""};
    const std::size_t settle = 4 * stream::blockFrames;
    plan.recordFrames = settle + stream::sampleRate / 2;
    JackPeer peer(plan);
    EXPECT_TRUE(peer.WaitRecorded(plan.recordFrames, 20s));
    const std::span<const float> recorded = peer.Recorded(0);
    const std::vector<double> composite(recorded.begin() + static_cast<std::ptrdiff_t>(settle), recorded.end());
    return composite::MeasureTone(composite, stream::pilotFrequency, stream::sampleRate).amplitude;
}

// What RtAudio's JACK back end prints itself when the server shuts its client down.
constexpr std::string_view jackShutdownNotice = "RtApiJack: the Jack server is shutting down this client";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start)
            lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Under the thread sanitizer the program would be stopped inside the JACK
// library, where RtAudio closes the client the server shut down from a
// thread of its own, and servers of the test's own do not start.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "servers of the test's own under the thread sanitizer"
#else
#define SKIP_UNDER_THREAD_SANITIZER()
#endif

TEST(ServerRestart, TheProgramComesBackOnAirWithTheServer)
{
    SKIP_UNDER_THREAD_SANITIZER();
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "server stopped" : "server killed");
        JackServer server;
        server.Start();
        EncodeRun run({"--device", "system"}, EncodeRun::controlled);
        ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();
        EXPECT_NEAR(RecordedPilot(), 0.09, 1e-4);

        const auto killed = Clock::now();
        server.Kill(signal);
        ASSERT_TRUE(run.WaitForLog("error: stream on 'system' lost: The audio server stopped the stream. Reopening it "
                                   "every 2 s.\n",
                                   10s))
            << run.Log();
        // A few tries against no server: the program stays up and says so once.
        std::this_thread::sleep_for(5s);
        ASSERT_TRUE(run.Running()) << run.Log();
        const std::vector<std::string> lost = run.Ask({"STATUS"});
        ASSERT_EQ(lost.size(), 1u);
        // Between two tries, or during one.
        EXPECT_TRUE(lost[0].starts_with("OK state=lost device=system stereo=on") ||
                    lost[0].starts_with("OK state=reopening device=system stereo=on"))
            << lost[0];
        // The meters hold the last block's peaks; they are not shown as the programme's.
        EXPECT_NE(lost[0].find(" left=lost right=lost mpx=lost "), std::string::npos) << lost[0];
        // It says why once, in its own words: the library's complaint about a
        // device parameter would send an operator looking for a wrong setting.
        EXPECT_NE(run.Log().find("error: cannot reopen 'system' yet: the audio system no longer lists it\n"),
                  std::string::npos)
            << run.Log();
        EXPECT_EQ(run.Log().find("parameter value is invalid"), std::string::npos) << run.Log();
        // Meanwhile only JACK is asked for the device again: the journal holds
        // the program's own stamped lines, RtAudio's notice of the shutdown
        // among them, and nothing of other back ends probed (ALSA, PulseAudio).
        static const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z tarnex-encode: .+)");
        for (const std::string& line : Lines(run.Log())) {
            EXPECT_TRUE(std::regex_match(line, stamped)) << line;
            if (line.find(jackShutdownNotice) != std::string::npos) {
                EXPECT_NE(line.find(" tarnex-encode: audio library: " + std::string(jackShutdownNotice)),
                          std::string::npos)
                    << line;
            }
        }

        server.Start();
        const auto back = Clock::now();
        ASSERT_TRUE(run.WaitForLog("on air again on 'system', stereo, pre-emphasis 50 µs, ", 20s)) << run.Log();
        const auto again = Clock::now();
        const double recovery = std::chrono::duration<double>(again - back).count();
        // The time off air, as the program tells it, counts from the last
        // block before the loss, not from when the silence gave it away.
        const std::string log = run.Log();
        const std::size_t told = log.find("µs, ", log.find("on air again on")) + std::string_view("µs, ").size();
        const double offAir = std::stod(log.substr(told));
        const double sinceKill = std::chrono::duration<double>(again - killed).count();
        EXPECT_GT(offAir, sinceKill - 0.4) << log;
        EXPECT_LT(offAir, sinceKill + 0.3) << log;
        EXPECT_NE(log.find(" s after its last block\n", told), std::string::npos) << log;
        ::testing::Test::RecordProperty(signal == SIGTERM ? "recovery_after_stop_s" : "recovery_after_kill_s",
                                        std::to_string(recovery));
        std::printf("back on air %.2f s after the server (%s)\n", recovery, signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        EXPECT_LT(recovery, 2 * 2.0 + 2.0) << "within two retry intervals and the opening";

        EXPECT_NEAR(RecordedPilot(), 0.09, 1e-4) << "the output resumes";
        const std::vector<std::string> status = run.Ask({"STATUS"});
        ASSERT_EQ(status.size(), 1u);
        EXPECT_TRUE(status[0].starts_with("OK state=on-air device=system stereo=on")) << status[0];
        EXPECT_NE(status[0].find(" recoveries=1"), std::string::npos) << status[0];
        EXPECT_EQ(log.find(" lost: "), log.rfind(" lost: ")) << "the loss is told once:\n" << log;
        EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
    }
}

TEST(ServerRestart, WithoutReconnectionTheProgramEnds)
{
    SKIP_UNDER_THREAD_SANITIZER();
    JackServer server;
    server.Start();
    EncodeRun run({"--no-reconnect"});
    ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();
    server.Kill(SIGKILL);
    EXPECT_EQ(run.Exit(10s), 1) << run.Log();
    EXPECT_TRUE(run.Log().ends_with(
        "error: stream on 'system' lost: The audio server stopped the stream. Stopping (--no-reconnect).\n"))
        << run.Log();
}

// A server that stalls (SIGSTOP) leaves the library waiting in every call
// into it: the program must go on answering, taking commands and stopping.
TEST(ServerRestart, DuringAServerStallTheProgramAnswersAndStops)
{
    SKIP_UNDER_THREAD_SANITIZER();
    JackServer server;
    server.Start();
    NotifySocket notify;
    EncodeRun run({"--device", "system"}, EncodeRun::controlled, "export NOTIFY_SOCKET=" + notify.Path());
    ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();
    server.Stall();
    ASSERT_TRUE(run.WaitForLog("error: stream on 'system' lost: ", 10s)) << run.Log();
    // The reopening starts 2 s after the loss and stays stuck in the library.
    std::string status;
    for (int i = 0; i < 40 && !status.starts_with("OK state=reopening"); ++i) {
        std::this_thread::sleep_for(250ms);
        const auto asked = Clock::now();
        const std::vector<std::string> reply = run.Ask({"STATUS"});
        EXPECT_LT(Clock::now() - asked, 1s) << "STATUS waited";
        ASSERT_EQ(reply.size(), 1u) << run.Log();
        status = reply[0];
    }
    EXPECT_TRUE(status.starts_with("OK state=reopening device=system stereo=on")) << status;
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(run.Ask({"STATUS"}).at(0).starts_with("OK state=reopening")) << "still held up in the library";
    run.Tell("STEREO OFF\n");
    EXPECT_TRUE(run.WaitForLog("control FIFO: mono\n", 2s)) << run.Log();
    EXPECT_TRUE(notify.WaitFor("STATUS=off air: the stream on 'system' was lost; reopening it every 2 s", 2s));

    const auto stopped = Clock::now();
    const int exit = run.Stop(SIGTERM, 10s);
    const double took = std::chrono::duration<double>(Clock::now() - stopped).count();
    std::printf("stopped %.2f s after SIGTERM during the stall, exit status %d\n", took, exit);
    EXPECT_LT(took, 5.0 + 1.5) << "within the stop's bound";
    // The library may let go in time, or be left behind with a word.
    if (exit == 1)
        EXPECT_NE(run.Log().find("error: the audio library has not let go of the stream 5 s after the stop; "
                                 "exiting without it\n"),
                  std::string::npos)
            << run.Log();
    else
        EXPECT_EQ(exit, 0) << run.Log();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(run.ControlPath())));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(run.ControlPath() + ".sock")));
    EXPECT_TRUE(notify.WaitFor("STOPPING=1", 1s));
}

// What the control channel changes while a reopening is held up reaches the
// stream once the server goes on: here the stereo switch, off in the
// decoded composite (no pilot) after the program is back on air.
TEST(ServerRestart, ChangesDuringAStallReachTheStreamOnceItIsBack)
{
    SKIP_UNDER_THREAD_SANITIZER();
    JackServer server;
    server.Start();
    EncodeRun run({"--device", "system"}, EncodeRun::controlled);
    ASSERT_TRUE(run.WaitForLog("on air on 'system', stereo", 10s)) << run.Log();
    server.Stall();
    std::string status;
    for (int i = 0; i < 40 && !status.starts_with("OK state=reopening"); ++i) {
        std::this_thread::sleep_for(250ms);
        status = run.Ask({"STATUS"}).at(0);
    }
    ASSERT_TRUE(status.starts_with("OK state=reopening")) << status;
    EXPECT_EQ(run.Ask({"STEREO OFF"}), std::vector<std::string>{"OK mono"});
    server.Resume();
    ASSERT_TRUE(run.WaitForLog("on air again on 'system', mono", 20s)) << run.Log();
    const std::vector<std::string> back = run.Ask({"STATUS"});
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].starts_with("OK state=on-air device=system stereo=off")) << back[0];
    EXPECT_LT(RecordedPilot(), 1e-4) << "mono on air: the change made while reopening reached the stream";
    EXPECT_EQ(run.Ask({"STEREO ON"}), std::vector<std::string>{"OK stereo"});
    EXPECT_NEAR(RecordedPilot(), 0.09, 1e-4);
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
}

}
