// SPDX-License-Identifier: GPL-3.0-or-later
// The engine while the audio server comes and goes: a JACK dummy server of
// the test's own is killed under a running stream and started again, and an
// engine made while no server ran finds one that came up later; a server
// stalled under a stream is noticed without waiting for it. The suite's
// own server is left alone; JackServer points JACK_DEFAULT_SERVER at the
// test's server while it exists.

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "JackServer.h"
#include "sound/TZemoSound.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits until the engine has counted `count` more blocks; false on timeout.
bool BlocksFlow(const TZemoSound& engine, std::uint64_t count, std::chrono::milliseconds timeout)
{
    const std::uint64_t target = engine.blocks.load() + count;
    const auto deadline = Clock::now() + timeout;
    while (engine.blocks.load() < target) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Asks IsActive() as a panel's timer would, every 20 ms, until it turns false.
std::optional<Clock::duration> TimeUntilInactive(TZemoSound& engine, std::chrono::milliseconds timeout)
{
    const auto start = Clock::now();
    while (engine.IsActive()) {
        if (Clock::now() - start > timeout)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    return Clock::now() - start;
}

// Both sides on the server's own device, as the encoder's SetSoundCard would.
void UseServerDevice(TZemoSound& engine)
{
    for (std::uint32_t k = 0; k < engine.deviceList.count; ++k)
        if (std::string(engine.deviceList.devices[k].name) == "system")
            engine.outputParams.deviceId = engine.inputParams.deviceId = engine.deviceList.devices[k].id;
}

// A stream on the server's device whose blocks, silence out, are counted
// in `processed`; returns once blocks flow.
void StartCounting(TZemoSound& engine, std::atomic<int>& processed)
{
    UseServerDevice(engine);
    engine.process = [&processed](double*, double* out, int count) {
        std::fill(out, out + count, 0.0);
        processed.fetch_add(1, std::memory_order_relaxed);
    };
    engine.Active(true);
    ASSERT_TRUE(engine.IsActive()) << engine.lastError;
    ASSERT_TRUE(BlocksFlow(engine, 3, 5s));
}

class SoundServer : public ::testing::TestWithParam<int> {};

TEST_P(SoundServer, StreamEndsWhenTheServerGoesAndStartsAgainWhenItIsBack)
{
    if (JackServer::stopUnderStreamHangs)
        GTEST_SKIP() << "the JACK library hangs under the thread sanitizer when the server goes (JackServer.h)";
    JackServer server;
    ASSERT_NO_THROW(server.Start());
    TZemoSound engine;
    ASSERT_EQ(engine.audio->getCurrentApi(), RtAudio::UNIX_JACK);
    std::atomic<int> processed{0};
    ASSERT_NO_FATAL_FAILURE(StartCounting(engine, processed));

    server.Kill(GetParam());
    const auto found = TimeUntilInactive(engine, 10s);
    ASSERT_TRUE(found.has_value()) << "the engine still reports a stream after its server went";
    std::printf("lost stream noticed %.0f ms after the server was killed\n",
                std::chrono::duration<double, std::milli>(*found).count());
    EXPECT_LE(*found, engine.silenceLimit + 500ms);
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, TZemoSound::streamStoppedText);
    const int atEnd = processed.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(processed.load(), atEnd) << "a block was processed after the stream ended";

    // Without a server a start fails in the library's words, and the engine
    // stays off.
    engine.hasError = false;
    engine.Active(true);
    EXPECT_FALSE(engine.IsActive());
    EXPECT_TRUE(engine.hasError);
    EXPECT_NE(engine.lastError, TZemoSound::streamStoppedText);

    ASSERT_NO_THROW(server.Start());
    engine.hasError = false;
    engine.Active(true);
    ASSERT_TRUE(engine.IsActive()) << engine.lastError;
    EXPECT_FALSE(engine.hasError) << engine.lastError;
    EXPECT_EQ(engine.audio->getCurrentApi(), RtAudio::UNIX_JACK);
    EXPECT_TRUE(BlocksFlow(engine, 3, 5s)) << "no blocks from the restarted server";
    engine.Active(false);
    EXPECT_FALSE(engine.IsActive());
    EXPECT_FALSE(engine.hasError) << engine.lastError;
}

INSTANTIATE_TEST_SUITE_P(Signal, SoundServer, ::testing::Values(SIGKILL, SIGTERM),
                         [](const auto& info) { return info.param == SIGKILL ? "killed" : "terminated"; });

// A server held up (not gone) under a running stream: the engine must tell
// at once that nothing flows, without a call into the library, which waits
// on the stalled server; blocks of the stream it gave up must not reach the
// encoder once the server goes on; and the next start closes what is left
// and streams again.
TEST(SoundServerStall, StreamCountsAsEndedWithoutWaitingForTheServer)
{
    JackServer server;
    ASSERT_NO_THROW(server.Start());
    TZemoSound engine;
    std::atomic<int> processed{0};
    ASSERT_NO_FATAL_FAILURE(StartCounting(engine, processed));

    server.Stall();
    auto ended = std::async(std::launch::async, [&engine] { return TimeUntilInactive(engine, 10s); });
    if (ended.wait_for(engine.silenceLimit + 3s) != std::future_status::ready) {
        server.Resume();
        ended.wait();
        FAIL() << "the engine's check waited for the stalled server";
    }
    const auto found = ended.get();
    ASSERT_TRUE(found.has_value());
    std::printf("stalled server noticed after %.0f ms\n", std::chrono::duration<double, std::milli>(*found).count());
    EXPECT_LE(*found, engine.silenceLimit + 500ms);
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, TZemoSound::streamStoppedText);

    const int atEnd = processed.load();
    const std::uint64_t blocksAtEnd = engine.blocks.load();
    server.Resume();
    const bool resumed = BlocksFlow(engine, 3, 5s);
    EXPECT_EQ(processed.load(), atEnd) << "blocks of the stream given up reached the encoder";

    engine.hasError = false;
    engine.Active(true);
    ASSERT_TRUE(engine.IsActive()) << engine.lastError;
    EXPECT_FALSE(engine.hasError) << engine.lastError;
    EXPECT_TRUE(BlocksFlow(engine, 3, 5s)) << "no blocks after the start that followed the stall";
    EXPECT_GT(processed.load(), atEnd);
    engine.Active(false);
    EXPECT_FALSE(engine.hasError) << engine.lastError;
    std::printf("the stream given up %s once the server went on (%llu blocks counted)\n",
                resumed ? "ran on" : "stayed quiet",
                static_cast<unsigned long long>(engine.blocks.load() - blocksAtEnd));
}

TEST(SoundServerLater, EngineMadeWithoutAServerFindsItOnceItRuns)
{
    JackServer server;
    TZemoSound engine;
    const SDeviceList* list = &engine.deviceList;
    std::printf("without a server: %s back end, %u devices listed\n",
                RtAudio::getApiDisplayName(engine.audio->getCurrentApi()).c_str(), list->count);

    ASSERT_NO_THROW(server.Start());
    engine.hasError = false;
    engine.Active(true);

    ASSERT_TRUE(engine.IsActive()) << engine.lastError;
    EXPECT_FALSE(engine.hasError) << engine.lastError;
    EXPECT_EQ(engine.audio->getCurrentApi(), RtAudio::UNIX_JACK);
    EXPECT_EQ(&engine.deviceList, list);
    bool listed = false;
    for (std::uint32_t k = 0; k < list->count; ++k)
        listed = listed || std::string(list->devices[k].name) == "system";
    EXPECT_TRUE(listed) << "the server's device is not in the new listing";
    EXPECT_TRUE(BlocksFlow(engine, 3, 5s));
    engine.Active(false);
}

}  // namespace
