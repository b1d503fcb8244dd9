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
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "EncodeRun.h"
#include "JackPeer.h"
#include "JackServer.h"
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
        EXPECT_TRUE(lost[0].starts_with("OK state=lost device='system' stereo=on")) << lost[0];
        // It says why once, in its own words: the library's complaint about a
        // device parameter would send an operator looking for a wrong setting.
        EXPECT_NE(run.Log().find("error: cannot reopen 'system' yet: the audio system no longer lists it\n"),
                  std::string::npos)
            << run.Log();
        EXPECT_EQ(run.Log().find("parameter value is invalid"), std::string::npos) << run.Log();
        // Meanwhile only JACK is asked for the device again: the journal holds
        // the program's own lines and RtAudio's notice of the shutdown, and
        // nothing of other back ends probed (ALSA, PulseAudio).
        for (const std::string& line : Lines(run.Log()))
            EXPECT_TRUE(line.find(" tarnex-encode: ") != std::string::npos || line.starts_with(jackShutdownNotice))
                << line;

        server.Start();
        const auto back = Clock::now();
        ASSERT_TRUE(run.WaitForLog("on air again on 'system', stereo, pre-emphasis 50 µs, ", 20s)) << run.Log();
        const double recovery = std::chrono::duration<double>(Clock::now() - back).count();
        ::testing::Test::RecordProperty(signal == SIGTERM ? "recovery_after_stop_s" : "recovery_after_kill_s",
                                        std::to_string(recovery));
        std::printf("back on air %.2f s after the server (%s)\n", recovery, signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        EXPECT_LT(recovery, 2 * 2.0 + 2.0) << "within two retry intervals and the opening";

        EXPECT_NEAR(RecordedPilot(), 0.09, 1e-4) << "the output resumes";
        const std::vector<std::string> status = run.Ask({"STATUS"});
        ASSERT_EQ(status.size(), 1u);
        EXPECT_TRUE(status[0].starts_with("OK state=on-air device='system' stereo=on")) << status[0];
        EXPECT_NE(status[0].find(" recoveries=1"), std::string::npos) << status[0];
        const std::string log = run.Log();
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

}
