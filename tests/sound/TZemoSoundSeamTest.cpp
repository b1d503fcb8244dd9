// The engine against a scripted RtAudio (seam/RtAudio.h): listing, opening,
// starting and stopping failures that a real server cannot produce on
// demand, the exact calls the engine makes, and the callback's dispatch.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/TZemoSound.h"

namespace {

using Calls = std::vector<std::string>;

RtAudio::DeviceInfo Device(unsigned int index, bool probed, std::size_t rateCount)
{
    RtAudio::DeviceInfo info;
    info.probed = probed;
    info.name = "card " + std::to_string(index) + " with a name too long for small-string storage";
    for (std::size_t r = 0; r < rateCount; ++r)
        info.sampleRates.push_back(44100 + 1000 * static_cast<unsigned int>(index * 10 + r));
    return info;
}

class SoundSeam : public ::testing::Test {
protected:
    void SetUp() override { RtAudio::Reset(); }
};

TEST_F(SoundSeam, ConstructionTakesTheDefaultDevicesAndListsThem)
{
    RtAudio::script.devices = {Device(0, true, 1), Device(1, true, 1)};
    RtAudio::script.defaultOutput = 1;
    RtAudio::script.defaultInput = 0;

    TZemoSound engine;

    EXPECT_EQ(RtAudio::calls, (Calls{"getDefaultOutputDevice", "getDefaultInputDevice", "getDeviceCount",
                                     "getDeviceInfo 0", "getDeviceInfo 1"}));
    EXPECT_EQ(engine.outputParams.deviceId, 1u);
    EXPECT_EQ(engine.inputParams.deviceId, 0u);
    for (const RtAudio::StreamParameters* side : {&engine.outputParams, &engine.inputParams}) {
        EXPECT_EQ(side->nChannels, 2u);
        EXPECT_EQ(side->firstChannel, 0u);
    }
    EXPECT_EQ(engine.sampleRate, static_cast<unsigned int>(stream::sampleRate));
    EXPECT_EQ(engine.bufferFrames, static_cast<unsigned int>(stream::blockFrames));
    EXPECT_EQ(engine.options.flags, 0u);
    EXPECT_EQ(engine.options.numberOfBuffers, 0u);
    EXPECT_TRUE(engine.options.streamName.empty());
    EXPECT_EQ(engine.options.priority, 0);
    EXPECT_FALSE(engine.process);
    EXPECT_TRUE(engine.lastError.empty());
    EXPECT_FALSE(engine.hasError);
    EXPECT_FALSE(engine.IsActive());
}

struct ListingCase {
    const char* name;
    std::vector<bool> probed;
    std::vector<std::size_t> rateCounts;
    std::vector<unsigned int> listedIds;
};

class SoundListing : public SoundSeam, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(SoundListing, ListsProbedDevicesInIndexOrderWithoutGaps)
{
    const ListingCase& c = GetParam();
    for (unsigned int i = 0; i < c.probed.size(); ++i)
        RtAudio::script.devices.push_back(Device(i, c.probed[i], c.rateCounts[i]));

    TZemoSound engine;

    const std::size_t n = c.probed.size();
    ASSERT_EQ(engine.devices.size(), n);
    ASSERT_EQ(engine.deviceInfos.size(), n);
    ASSERT_EQ(engine.deviceList.count, c.listedIds.size());
    EXPECT_EQ(engine.deviceList.devices, engine.devices.data());
    for (std::size_t k = 0; k < n; ++k) {
        const SDeviceInfo& slot = engine.devices[k];
        if (k >= c.listedIds.size()) {
            EXPECT_EQ(slot.id, 0u);
            EXPECT_EQ(slot.name, nullptr);
            EXPECT_EQ(slot.sampleRates, nullptr);
            EXPECT_EQ(slot.sampleRateCount, 0u);
            continue;
        }
        ASSERT_EQ(slot.id, c.listedIds[k]) << "list position " << k;
        const RtAudio::DeviceInfo& kept = engine.deviceInfos[slot.id];
        const RtAudio::DeviceInfo& reported = RtAudio::script.devices[slot.id];
        // Points into the engine's own record, not into a copy.
        EXPECT_EQ(slot.name, kept.name.c_str());
        EXPECT_STREQ(slot.name, reported.name.c_str());
        ASSERT_EQ(slot.sampleRateCount, reported.sampleRates.size());
        if (reported.sampleRates.empty()) {
            EXPECT_EQ(slot.sampleRates, nullptr);
        } else {
            EXPECT_EQ(slot.sampleRates, kept.sampleRates.data());
            EXPECT_EQ(std::vector<unsigned int>(slot.sampleRates, slot.sampleRates + slot.sampleRateCount),
                      reported.sampleRates);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SoundListing,
    ::testing::Values(ListingCase{"none", {}, {}, {}},
                      ListingCase{"allProbed", {true, true, true}, {2, 1, 3}, {0, 1, 2}},
                      ListingCase{"secondUnprobed", {true, false, true, true}, {1, 1, 2, 1}, {0, 2, 3}},
                      ListingCase{"noneProbed", {false, false}, {1, 1}, {}},
                      ListingCase{"withoutRates", {true, true}, {0, 2}, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

class SoundListingError : public SoundSeam, public ::testing::WithParamInterface<unsigned int> {};

TEST_P(SoundListingError, FailsConstructionWithTheLibraryTextAndQueriesNoFurther)
{
    const unsigned int failing = GetParam();
    for (unsigned int i = 0; i < 4; ++i)
        RtAudio::script.devices.push_back(Device(i, true, 1));
    RtAudio::script.infoFailsAt = failing;

    std::optional<std::string> caught;
    try {
        TZemoSound engine;
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }

    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(*caught, "cannot query device " + std::to_string(failing));
    EXPECT_EQ(RtAudio::calls.back(), "getDeviceInfo " + std::to_string(failing));
    EXPECT_EQ(RtAudio::alive, 0);
}

INSTANTIATE_TEST_SUITE_P(Index, SoundListingError, ::testing::Values(0u, 2u, 3u));

struct OpenCase {
    unsigned int bufferFrames;
    unsigned int granted;  // 0: as requested
    unsigned int requested;
    unsigned int afterOpen;
};

class SoundOpen : public SoundSeam, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SoundOpen, OpensDuplexDoublesWithItsOwnCallbackAndKeepsTheGrantedSize)
{
    const OpenCase& c = GetParam();
    RtAudio::script.devices = {Device(0, true, 1), Device(1, true, 1), Device(2, true, 1)};
    RtAudio::script.grantedFrames = c.granted;
    TZemoSound engine;
    RtAudio::calls.clear();
    engine.outputParams.deviceId = engine.inputParams.deviceId = 2;
    engine.sampleRate = 96000;
    engine.bufferFrames = c.bufferFrames;

    engine.Active(true);

    EXPECT_EQ(RtAudio::calls, (Calls{"openStream", "startStream"}));
    const RtAudio::OpenCall& open = RtAudio::lastOpen;
    for (const RtAudio::StreamParameters* side : {&open.output, &open.input}) {
        EXPECT_EQ(side->deviceId, 2u);
        EXPECT_EQ(side->nChannels, 2u);
        EXPECT_EQ(side->firstChannel, 0u);
    }
    EXPECT_EQ(open.format, RTAUDIO_FLOAT64);
    EXPECT_EQ(open.sampleRate, 96000u);
    EXPECT_EQ(open.requestedFrames, c.requested);
    EXPECT_EQ(open.callback, &TZemoSound::Dispatcher);
    EXPECT_EQ(open.userData, &engine);
    EXPECT_EQ(open.options, &engine.options);
    EXPECT_EQ(engine.bufferFrames, c.afterOpen);
    EXPECT_TRUE(engine.IsActive());
    EXPECT_FALSE(engine.hasError);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, SoundOpen,
                         ::testing::Values(OpenCase{8095, 0, 8096, 8096}, OpenCase{8096, 0, 8096, 8096},
                                           OpenCase{1, 0, 2, 2}, OpenCase{8095, 4096, 8096, 4096}),
                         [](const auto& info) {
                             return "ask" + std::to_string(info.param.bufferFrames) + "granted" +
                                    std::to_string(info.param.afterOpen);
                         });

struct FailureCase {
    const char* name;
    std::optional<std::string> openError;
    std::optional<std::string> startError;
    std::optional<std::string> abortError;
    Calls calls;
    std::string kept;
};

class SoundOpenFailure : public SoundSeam, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SoundOpenFailure, RecordsTheFirstErrorAndEndsClosed)
{
    const FailureCase& c = GetParam();
    TZemoSound engine;
    RtAudio::calls.clear();
    RtAudio::script.openError = c.openError;
    RtAudio::script.startError = c.startError;
    RtAudio::script.abortError = c.abortError;

    EXPECT_NO_THROW(engine.Active(true));

    EXPECT_EQ(RtAudio::calls, c.calls);
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, c.kept);
    EXPECT_FALSE(engine.IsActive());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SoundOpenFailure,
    ::testing::Values(
        // The recovery stop then complains that nothing is open; ignored.
        FailureCase{"open", "open refused", std::nullopt, std::nullopt, {"openStream", "abortStream"}, "open refused"},
        FailureCase{"start", std::nullopt, "start refused", std::nullopt,
                    {"openStream", "startStream", "abortStream", "closeStream"}, "start refused"},
        FailureCase{"startThenStop", std::nullopt, "start refused", "stop refused",
                    {"openStream", "startStream", "abortStream", "closeStream"}, "start refused"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundSeam, StopErrorIsRecordedAndTheStreamStillCloses)
{
    TZemoSound engine;
    engine.Active(true);
    RtAudio::calls.clear();
    RtAudio::script.abortError = "stop refused";

    EXPECT_NO_THROW(engine.Active(false));

    EXPECT_EQ(RtAudio::calls, (Calls{"abortStream", "closeStream"}));
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, "stop refused");
    EXPECT_FALSE(engine.IsActive());
}

TEST_F(SoundSeam, AskingForTheCurrentStateCallsNothing)
{
    TZemoSound engine;
    RtAudio::calls.clear();

    engine.Active(false);
    EXPECT_TRUE(RtAudio::calls.empty());
    EXPECT_FALSE(engine.hasError);
    EXPECT_TRUE(engine.lastError.empty());

    engine.Active(true);
    RtAudio::calls.clear();
    engine.Active(true);
    EXPECT_TRUE(RtAudio::calls.empty());
    EXPECT_TRUE(engine.IsActive());
}

TEST_F(SoundSeam, ErrorTextStaysUntilTheNextErrorReplacesIt)
{
    TZemoSound engine;
    RtAudio::script.openError = "first";
    engine.Active(true);
    RtAudio::script.openError.reset();

    engine.Active(true);
    engine.Active(false);
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, "first");

    engine.hasError = false;  // what reading the text through the encoder does
    engine.Active(true);
    engine.Active(false);
    EXPECT_FALSE(engine.hasError);
    EXPECT_EQ(engine.lastError, "first");

    RtAudio::script.startError = "second";
    engine.Active(true);
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, "second");
}

// Notes, when the engine lets go of its processing function, which library
// calls had been made by then.
struct ReleaseWitness {
    Calls* callsAtRelease;
    ~ReleaseWitness() { *callsAtRelease = RtAudio::calls; }
};

TEST_F(SoundSeam, DestructionClosesAnOpenStreamBeforeReleasingProcess)
{
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open engine" : "closed engine");
        RtAudio::Reset();
        Calls callsAtRelease;
        {
            TZemoSound engine;
            auto witness = std::make_shared<ReleaseWitness>(&callsAtRelease);
            engine.process = [witness](double*, double*, int) {};
            witness.reset();
            if (open)
                engine.Active(true);
            RtAudio::calls.clear();
        }
        const Calls expected = open ? Calls{"abortStream", "closeStream"} : Calls{"abortStream"};
        EXPECT_EQ(callsAtRelease, expected);
        EXPECT_EQ(RtAudio::calls, expected);
        EXPECT_EQ(RtAudio::alive, 0);
    }
}

TEST_F(SoundSeam, DispatcherWithoutProcessLeavesBothBlocksAlone)
{
    TZemoSound engine;
    engine.Active(true);
    std::vector<double> in(16, 0.25);
    std::vector<double> out(16, -0.75);

    EXPECT_EQ(RtAudio::Deliver(out.data(), in.data(), 8, 0), 0);

    EXPECT_EQ(in, std::vector<double>(16, 0.25));
    EXPECT_EQ(out, std::vector<double>(16, -0.75));
}

struct BlockCase {
    unsigned int frames;
    RtAudioStreamStatus status;
};

class SoundDispatch : public SoundSeam, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(SoundDispatch, HandsEveryBlockToProcessInputFirstAndCarriesOn)
{
    const BlockCase& c = GetParam();
    TZemoSound engine;
    struct Seen {
        int calls = 0;
        double* in = nullptr;
        double* out = nullptr;
        int count = 0;
    } seen;
    engine.process = [&seen](double* in, double* out, int count) {
        seen = {seen.calls + 1, in, out, count};
        for (int k = 0; k < count; ++k)
            out[k] = -in[k];
    };
    engine.Active(true);
    std::vector<double> in(2 * c.frames);
    std::vector<double> out(2 * c.frames);
    for (std::size_t k = 0; k < in.size(); ++k)
        in[k] = 1.0 / static_cast<double>(k + 2);

    EXPECT_EQ(RtAudio::Deliver(out.data(), in.data(), c.frames, c.status), 0);

    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.in, in.data());
    EXPECT_EQ(seen.out, out.data());
    EXPECT_EQ(seen.count, static_cast<int>(2 * c.frames));
    EXPECT_EQ(out.back(), -in.back());
}

INSTANTIATE_TEST_SUITE_P(Blocks, SoundDispatch,
                         ::testing::Values(BlockCase{1, 0}, BlockCase{8096, 0}, BlockCase{8096, RTAUDIO_INPUT_OVERFLOW},
                                           BlockCase{8096, RTAUDIO_OUTPUT_UNDERFLOW},
                                           BlockCase{3, RTAUDIO_INPUT_OVERFLOW | RTAUDIO_OUTPUT_UNDERFLOW}),
                         [](const auto& info) {
                             return "frames" + std::to_string(info.param.frames) + "status" +
                                    std::to_string(info.param.status);
                         });

}  // namespace
