// SPDX-License-Identifier: GPL-3.0-or-later
// The engine on a real full-duplex stream: RtAudio's JACK back end on the
// JACK dummy server the test run starts (JACK_DEFAULT_SERVER). The server
// runs at the stream's rate with periods of its block size and paces the
// callbacks in real time; a JackPeer of the test's own feeds and records the stream.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JackPeer.h"
#include "sound/TZemoSound.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned int kServerRate = stream::sampleRate;
constexpr unsigned int kServerPeriod = stream::blockFrames;
constexpr auto kPeriod = std::chrono::microseconds(1'000'000LL * kServerPeriod / kServerRate);

// What the callback saw, handed to the test thread through atomics.
struct BlockLog {
    std::atomic<int> blocks{0};
    std::atomic<int> wrongCounts{0};
    std::atomic<int> badBuffers{0};
    std::atomic<int> lastCount{0};

    ProcessFunction Recorder(int expectedCount)
    {
        return [this, expectedCount](double* in, double* out, int count) {
            if (count != expectedCount)
                wrongCounts.fetch_add(1, std::memory_order_relaxed);
            // Two distinct blocks of count doubles each, not overlapping.
            if (!in || !out || (in < out + count && out < in + count))
                badBuffers.fetch_add(1, std::memory_order_relaxed);
            std::fill(out, out + count, 0.0);
            lastCount.store(count, std::memory_order_relaxed);
            blocks.fetch_add(1, std::memory_order_release);
        };
    }

    bool WaitFor(int count, std::chrono::milliseconds timeout) const
    {
        const auto deadline = Clock::now() + timeout;
        while (blocks.load(std::memory_order_acquire) < count) {
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

const SDeviceInfo* Listed(const TZemoSound& engine, const std::string& name)
{
    const std::span<const SDeviceInfo> list(engine.deviceList.devices, engine.deviceList.count);
    const auto found = std::find_if(list.begin(), list.end(), [&](const SDeviceInfo& d) { return d.name == name; });
    return found == list.end() ? nullptr : &*found;
}

class SoundStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_THROW(JackPeer::Clients()) << "these tests need a running JACK server named by "
                                                "JACK_DEFAULT_SERVER (and JACK_NO_START_SERVER=1)";
    }

    // An engine on the JACK back end with both sides on the server's own
    // device, as the encoder's SetSoundCard would leave it.
    static void UseServerDevice(TZemoSound& engine)
    {
        ASSERT_EQ(engine.audio->getCurrentApi(), RtAudio::UNIX_JACK);
        const SDeviceInfo* system = Listed(engine, "system");
        ASSERT_NE(system, nullptr) << "the server's device is not listed";
        engine.outputParams.deviceId = engine.inputParams.deviceId = system->id;
    }
};

TEST_F(SoundStream, ListsEveryClientWithPortsUnderItsOwnName)
{
    const std::vector<std::string> clients = JackPeer::Clients();
    TZemoSound engine;
    ASSERT_EQ(engine.audio->getCurrentApi(), RtAudio::UNIX_JACK);

    std::vector<std::string> listed;
    for (std::uint32_t k = 0; k < engine.deviceList.count; ++k) {
        const SDeviceInfo& device = engine.deviceList.devices[k];
        listed.emplace_back(device.name);
        EXPECT_EQ(device.name, engine.deviceInfos[device.id].name.c_str());
        if (k > 0) {
            EXPECT_GT(device.id, engine.deviceList.devices[k - 1].id);
        }
    }
    EXPECT_EQ(listed, clients);

    const SDeviceInfo* system = Listed(engine, "system");
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->sampleRateCount, 1u);
    EXPECT_EQ(system->sampleRates[0], kServerRate);
    EXPECT_FALSE(engine.hasError);
}

TEST_F(SoundStream, RunsAtTheServersPaceUntilSwitchedOffAndAgain)
{
    TZemoSound engine;
    ASSERT_NO_FATAL_FAILURE(UseServerDevice(engine));
    BlockLog log;
    engine.process = log.Recorder(2 * kServerPeriod);

    // The operator switches the encoder on and off as often as they like.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        engine.Active(true);
        ASSERT_TRUE(engine.IsActive()) << engine.lastError;
        EXPECT_FALSE(engine.hasError);
        EXPECT_EQ(engine.bufferFrames, kServerPeriod);
        EXPECT_EQ(engine.audio->getStreamSampleRate(), kServerRate);

        // One second of blocks, timed from the first one seen.
        constexpr int kBlocks = 24;
        ASSERT_TRUE(log.WaitFor(log.blocks.load() + 1, 2s));
        const int first = log.blocks.load();
        const auto start = Clock::now();
        ASSERT_TRUE(log.WaitFor(first + kBlocks, 10s));
        const auto elapsed = Clock::now() - start;
        std::printf("callback rate: %.2f blocks/s of %d frames (server period %.1f ms)\n",
                    kBlocks / std::chrono::duration<double>(elapsed).count(), log.lastCount.load() / 2,
                    std::chrono::duration<double, std::milli>(kPeriod).count());
        // Paced by the server's clock: neither a burst nor a crawl.
        EXPECT_GT(elapsed, kBlocks * kPeriod * 8 / 10);
        EXPECT_LT(elapsed, kBlocks * kPeriod * 3);
        EXPECT_EQ(log.wrongCounts.load(), 0);
        EXPECT_EQ(log.badBuffers.load(), 0);

        engine.Active(false);
        EXPECT_FALSE(engine.IsActive());
        EXPECT_FALSE(engine.hasError) << engine.lastError;
        const int atStop = log.blocks.load();
        std::this_thread::sleep_for(3 * kPeriod);
        EXPECT_EQ(log.blocks.load(), atStop) << "a callback ran after the stream was closed";
    }
}

TEST_F(SoundStream, ProcessedInputComesBackAtTheOutputExactly)
{
    TZemoSound engine;
    ASSERT_NO_FATAL_FAILURE(UseServerDevice(engine));
    // Halve the right input onto the left output and quarter and invert the
    // left input onto the right output: a channel mix-up, a skipped or
    // repeated block or a shifted frame all show.
    engine.process = [](double* in, double* out, int count) {
        for (int k = 0; k < count; k += 2) {
            out[k] = 0.5 * in[k + 1];
            out[k + 1] = -0.25 * in[k];
        }
    };
    engine.Active(true);
    ASSERT_TRUE(engine.IsActive()) << engine.lastError;

    // Noise rather than a tone, so that the delay found is unambiguous.
    JackPeer::Plan plan;
    plan.clientName = "tarnex-sound-test";
    const std::size_t feedFrames = 4 * kServerPeriod;
    std::minstd_rand noise(20240611);
    std::uniform_real_distribution<float> sample(-0.9f, 0.9f);
    for (auto& channel : plan.feed) {
        channel.resize(feedFrames);
        std::generate(channel.begin(), channel.end(), [&] { return sample(noise); });
    }
    plan.feed[1][0] = 0.5f;  // the left output starts at a known nonzero sample
    plan.recordFrames = 12 * kServerPeriod;
    JackPeer peer(plan);
    ASSERT_TRUE(peer.WaitRecorded(plan.recordFrames, 20s));
    peer.Close();
    engine.Active(false);

    const std::span<const float> left = peer.Recorded(0);
    const std::span<const float> right = peer.Recorded(1);
    const std::size_t delay =
        static_cast<std::size_t>(std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; }) - left.begin());
    std::printf("loop delay: %zu frames (%.2f periods)\n", delay, static_cast<double>(delay) / kServerPeriod);
    ASSERT_LE(delay + feedFrames, left.size()) << "the processed feed did not come back in time";

    std::size_t mismatches = 0;
    for (std::size_t k = 0; k < left.size(); ++k) {
        const bool inFeed = k >= delay && k < delay + feedFrames;
        const float wantLeft = inFeed ? 0.5f * plan.feed[1][k - delay] : 0.0f;
        const float wantRight = inFeed ? -0.25f * plan.feed[0][k - delay] : 0.0f;
        if (left[k] != wantLeft || right[k] != wantRight) {
            if (mismatches++ < 5)
                ADD_FAILURE() << "frame " << k << ": got (" << left[k] << ", " << right[k] << "), want (" << wantLeft
                              << ", " << wantRight << ")";
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Notes, when the engine lets go of its processing function, whether the
// stream was still open and how many blocks had run.
struct ReleaseWitness {
    const TZemoSound* engine;
    const BlockLog* log;
    std::optional<bool>* openAtRelease;
    int* blocksAtRelease;
    ~ReleaseWitness()
    {
        *openAtRelease = engine->audio->isStreamOpen();
        *blocksAtRelease = log->blocks.load();
    }
};

TEST_F(SoundStream, DestroyingARunningEngineClosesTheStreamFirst)
{
    BlockLog log;
    std::optional<bool> openAtRelease;
    int blocksAtRelease = -1;
    auto engine = std::make_unique<TZemoSound>();
    ASSERT_NO_FATAL_FAILURE(UseServerDevice(*engine));
    auto witness = std::make_shared<ReleaseWitness>(engine.get(), &log, &openAtRelease, &blocksAtRelease);
    engine->process = [witness, record = log.Recorder(2 * kServerPeriod)](double* in, double* out, int count) {
        record(in, out, count);
    };
    witness.reset();
    engine->Active(true);
    ASSERT_TRUE(engine->IsActive()) << engine->lastError;
    ASSERT_TRUE(log.WaitFor(2, 2s));

    engine.reset();

    ASSERT_TRUE(openAtRelease.has_value()) << "process was not released";
    EXPECT_FALSE(*openAtRelease);
    const int afterDestruction = log.blocks.load();
    EXPECT_EQ(afterDestruction, blocksAtRelease);
    std::this_thread::sleep_for(3 * kPeriod);
    EXPECT_EQ(log.blocks.load(), afterDestruction) << "a callback ran after the engine was destroyed";
}

// A device the server does not list is refused before the library is
// asked, in words that name it, whatever the re-probe on the way finds: the
// server's default device never stands in for it. A listed one then opens.
TEST_F(SoundStream, UnlistedDeviceIsRefusedNamingItAndACorrectedOneOpens)
{
    TZemoSound engine;
    ASSERT_NO_FATAL_FAILURE(UseServerDevice(engine));
    const unsigned int system = engine.outputParams.deviceId;
    for (const unsigned int unlisted : {engine.audio->getDeviceCount() + 7, 9999u}) {
        SCOPED_TRACE(unlisted);
        engine.outputParams.deviceId = engine.inputParams.deviceId = unlisted;

        engine.Active(true);

        EXPECT_FALSE(engine.IsActive());
        EXPECT_TRUE(engine.hasError);
        EXPECT_EQ(engine.lastError, "device " + std::to_string(unlisted) + " is not listed by the audio system");
        EXPECT_EQ(engine.blocks.load(), 0u) << "a stream ran";
    }

    engine.outputParams.deviceId = engine.inputParams.deviceId = system;
    engine.Active(true);

    EXPECT_TRUE(engine.IsActive());
    EXPECT_TRUE(engine.hasError) << "the flag stays until the text is read";
    EXPECT_EQ(engine.lastError, "device 9999 is not listed by the audio system");
    engine.Active(false);
    EXPECT_FALSE(engine.IsActive());
}

// A chosen device that leaves the server (a client with ports, as a sound
// card bridged in is) is followed by its name or not at all: the start fails
// naming it instead of opening the server's own device, and once it is back,
// at whatever index, the start finds it again.
TEST_F(SoundStream, ChosenDeviceThatLeavesIsFollowedByNameOrNotAtAll)
{
    JackPeer::Plan plan;
    plan.clientName = "tarnex-card";
    plan.feedTo = plan.recordFrom = {"", ""};
    auto card = std::make_unique<JackPeer>(plan);
    TZemoSound engine;
    ASSERT_EQ(engine.audio->getCurrentApi(), RtAudio::UNIX_JACK);
    const SDeviceInfo* listed = Listed(engine, "tarnex-card");
    ASSERT_NE(listed, nullptr);
    engine.outputParams.deviceId = engine.inputParams.deviceId = listed->id;
    card.reset();

    engine.Active(true);

    EXPECT_FALSE(engine.IsActive());
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, "the audio system no longer lists the device 'tarnex-card'");
    EXPECT_EQ(engine.blocks.load(), 0u) << "a stream ran on another device";

    card = std::make_unique<JackPeer>(plan);
    engine.Active(true);

    EXPECT_TRUE(engine.IsActive()) << engine.lastError;
    ASSERT_NE(Listed(engine, "tarnex-card"), nullptr);
    EXPECT_EQ(engine.outputParams.deviceId, Listed(engine, "tarnex-card")->id);
    engine.Active(false);
}

}  // namespace
