// SPDX-License-Identifier: GPL-3.0-or-later
// The engine against a scripted RtAudio (seam/RtAudio.h): listing, opening,
// starting and stopping failures that a real server cannot produce on
// demand, re-probing, a stream that ends by itself, the exact calls the
// engine makes, and the callback's dispatch and counters.

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/TZemoSound.h"

namespace {

using Calls = std::vector<std::string>;

// Leaves the default flags alone; a test that needs a default device sets the flag in the script
// afterwards. The name is given by the caller because the re-probe tests match devices by name.
RtAudio::DeviceInfo Named(const std::string& name)
{
    RtAudio::DeviceInfo info;
    info.probed = true;
    info.name = name;
    info.sampleRates = {192000};
    return info;
}

// Name and rates both depend on the index, so a listing that mixes up two devices shows in either.
// A rateCount of 0 gives a device with an empty rate list.
RtAudio::DeviceInfo Device(unsigned int index, bool probed, std::size_t rateCount)
{
    RtAudio::DeviceInfo info;
    info.probed = probed;
    // Characters held outside the string object keep their address when the string is moved. That
    // makes the pointer comparisons in the listing test about the heap buffer, not about the
    // string object.
    info.name = "card " + std::to_string(index) + " with a name too long for small-string storage";
    // Device 2 with two rates gets 44100 + 1000 * 20 = 64100 and 65100. Rates stay distinct
    // between devices as long as rateCount is at most 10.
    for (std::size_t r = 0; r < rateCount; ++r)
        info.sampleRates.push_back(44100 + 1000 * static_cast<unsigned int>(index * 10 + r));
    return info;
}

class SoundSeam : public ::testing::Test {
protected:
    // The script, the call log, the last open and the count of live objects are static, so without
    // this reset one test would see what another left behind. The parameterised fixtures below
    // inherit it.
    void SetUp() override { RtAudio::Reset(); }
};

// The call log is compared as a whole, so one query too many, or one out of order, fails as surely
// as a missing one.
TEST_F(SoundSeam, ConstructionListsTheDevicesAndTakesTheDefaultsFromTheListing)
{
    RtAudio::script.devices = {Device(0, true, 1), Device(1, true, 1), Device(2, true, 1)};
    // The defaults are two different devices and neither is index 0, so swapped sides and a plain
    // fallback to zero would both be noticed.
    RtAudio::script.devices[2].isDefaultOutput = true;
    RtAudio::script.devices[1].isDefaultInput = true;

    TZemoSound engine;

    // No further queries for the defaults: each costs the audio system a
    // client of its own on JACK.
    EXPECT_EQ(RtAudio::calls, (Calls{"RtAudio", "getDeviceCount", "getDeviceInfo 0", "getDeviceInfo 1",
                                     "getDeviceInfo 2"}));
    EXPECT_EQ(engine.outputParams.deviceId, 2u);
    EXPECT_EQ(engine.inputParams.deviceId, 1u);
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

// Device 0 is not probed and carries no default flag, yet it is still the fallback: the ids start
// at zero whether or not that device made it into the listing.
TEST_F(SoundSeam, WithoutADefaultInTheListingBothSidesTakeIndexZero)
{
    RtAudio::script.devices = {Device(0, false, 1), Device(1, true, 1)};
    TZemoSound engine;
    EXPECT_EQ(engine.outputParams.deviceId, 0u);
    EXPECT_EQ(engine.inputParams.deviceId, 0u);
}

// The vectors probed and rateCounts run in parallel, one entry per scripted device index. The
// expected listedIds are the indices left once the unprobed devices are skipped.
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

    // Storage is sized for every scripted device, while count covers the listed ones. With
    // "secondUnprobed" there are 4 slots and a count of 3: slots 0, 1 and 2 hold ids 0, 2 and 3,
    // and slot 3 stays blank.
    const std::size_t n = c.probed.size();
    ASSERT_EQ(engine.devices.size(), n);
    ASSERT_EQ(engine.deviceInfos.size(), n);
    ASSERT_EQ(engine.deviceList.count, c.listedIds.size());
    EXPECT_EQ(engine.deviceList.devices, engine.devices.data());
    for (std::size_t k = 0; k < n; ++k) {
        const SDeviceInfo& slot = engine.devices[k];
        // Slots past the listed devices must hold zeros and null pointers, not remains of a
        // skipped device.
        if (k >= c.listedIds.size()) {
            EXPECT_EQ(slot.id, 0u);
            EXPECT_EQ(slot.name, nullptr);
            EXPECT_EQ(slot.sampleRates, nullptr);
            EXPECT_EQ(slot.sampleRateCount, 0u);
            continue;
        }
        // Fatal on a mismatch, because the id is used as an index into two vectors right below.
        ASSERT_EQ(slot.id, c.listedIds[k]) << "list position " << k;
        const RtAudio::DeviceInfo& kept = engine.deviceInfos[slot.id];
        const RtAudio::DeviceInfo& reported = RtAudio::script.devices[slot.id];
        // Points into the engine's own record, not into a copy.
        EXPECT_EQ(slot.name, kept.name.c_str());
        EXPECT_STREQ(slot.name, reported.name.c_str());
        ASSERT_EQ(slot.sampleRateCount, reported.sampleRates.size());
        // A device without rates is still listed, with a null pointer and a count of 0. A reader
        // therefore has to go by the count before it touches the rates.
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

// A query that throws in the middle of the listing must leave the constructor as a
// std::runtime_error with the library's text unchanged, and the library object already created
// must be released on the way out.
TEST_P(SoundListingError, FailsConstructionWithTheLibraryTextAndQueriesNoFurther)
{
    const unsigned int failing = GetParam();
    for (unsigned int i = 0; i < 4; ++i)
        RtAudio::script.devices.push_back(Device(i, true, 1));
    RtAudio::script.infoFailsAt = failing;

    // The optional tells "nothing was thrown" apart from "thrown with an empty text". An exception
    // of another type is not caught here and fails the test by itself.
    std::optional<std::string> caught;
    try {
        TZemoSound engine;
    } catch (const std::runtime_error& error) {
        caught = error.what();
    }

    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(*caught, "cannot query device " + std::to_string(failing));
    // The failing query being the last call proves that the devices after it were not asked. With
    // index 0 failing, devices 1 to 3 stay out of the log.
    EXPECT_EQ(RtAudio::calls.back(), "getDeviceInfo " + std::to_string(failing));
    EXPECT_EQ(RtAudio::alive, 0);
}

INSTANTIATE_TEST_SUITE_P(Index, SoundListingError, ::testing::Values(0u, 2u, 3u));

// Here requested is the size the library should be asked for, and afterOpen the size the engine
// should hold once the stream is open. An odd size is rounded up to the next even one, 8095 to
// 8096 and 1 to 2, and a granted size replaces it: 8095 asks for 8096 and ends as 4096.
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
    // Drops the calls made by the constructor, so the log below holds those of the start alone.
    RtAudio::calls.clear();
    // All settings are changed after construction, which shows that the start reads them from the
    // public fields at that moment and not from a copy made earlier.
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
    // The user data has to be the engine itself, since the static callback has no other way to
    // reach the instance it serves.
    EXPECT_EQ(open.userData, &engine);
    // Compared by address: the library gets the engine's own options object, not a temporary copy.
    EXPECT_EQ(open.options, &engine.options);
    EXPECT_EQ(engine.bufferFrames, c.afterOpen);
    EXPECT_TRUE(engine.IsActive());
    EXPECT_FALSE(engine.hasError);
}

// The suffix uses afterOpen and not granted, which keeps the names unique: the two cases asking
// for 8095 become ask8095granted8096 and ask8095granted4096.
INSTANTIATE_TEST_SUITE_P(BlockSizes, SoundOpen,
                         ::testing::Values(OpenCase{8095, 0, 8096, 8096}, OpenCase{8096, 0, 8096, 8096},
                                           OpenCase{1, 0, 2, 2}, OpenCase{8095, 4096, 8096, 4096}),
                         [](const auto& info) {
                             return "ask" + std::to_string(info.param.bufferFrames) + "granted" +
                                    std::to_string(info.param.afterOpen);
                         });

// The calls are those of a single try; the test itself doubles them and puts the re-probe between.
// The text in kept is what lastError must hold after both tries have failed.
struct FailureCase {
    const char* name;
    std::optional<std::string> openError;
    std::optional<std::string> startError;
    std::optional<std::string> abortError;
    Calls calls;
    std::string kept;
};

class SoundOpenFailure : public SoundSeam, public ::testing::WithParamInterface<FailureCase> {};

// Each try makes the calls of the case; between the two the audio system is
// probed again through a new library object.
TEST_P(SoundOpenFailure, RecordsTheErrorRetriesOnceAfterAReprobeAndEndsClosed)
{
    const FailureCase& c = GetParam();
    RtAudio::script.devices = {Device(0, true, 1)};
    TZemoSound engine;
    // The log is cleared and the errors are set after construction, so the construction succeeds
    // and the failures meet the start alone.
    RtAudio::calls.clear();
    RtAudio::script.openError = c.openError;
    RtAudio::script.startError = c.startError;
    RtAudio::script.abortError = c.abortError;

    EXPECT_NO_THROW(engine.Active(true));

    Calls expected = c.calls;
    // For "open" the whole expectation is openStream, abortStream, then RtAudio, getDeviceCount,
    // getDeviceInfo 0, then openStream and abortStream again. A third try would make the log
    // longer and fail the comparison.
    expected.insert(expected.end(), {"RtAudio", "getDeviceCount", "getDeviceInfo 0"});
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(RtAudio::calls, expected);
    EXPECT_TRUE(engine.hasError);
    // In "startThenStop" the refused stop comes after the refused start, yet the start's text must
    // survive: an error during the clean-up must not hide the cause.
    EXPECT_EQ(engine.lastError, c.kept);
    EXPECT_FALSE(engine.IsActive());
    EXPECT_EQ(RtAudio::alive, 1) << "the library object replaced by the re-probe is still there";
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
    // Set after the start has succeeded, so the stop is the first call to meet it. A refused abort
    // must not keep closeStream from being called, or the device would stay taken.
    RtAudio::script.abortError = "stop refused";

    EXPECT_NO_THROW(engine.Active(false));

    EXPECT_EQ(RtAudio::calls, (Calls{"abortStream", "closeStream"}));
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, "stop refused");
    EXPECT_FALSE(engine.IsActive());
}

// Covers both directions: a stop of an engine that is not running and a second start of one that
// is. Neither may reach the library or touch the error state.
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

// The flag hasError and the text lastError have separate lives. A later success clears neither,
// and clearing the flag leaves the text in place until another failure overwrites it.
TEST_F(SoundSeam, ErrorTextStaysUntilTheNextErrorReplacesIt)
{
    TZemoSound engine;
    RtAudio::script.openError = "first";
    engine.Active(true);
    // From here on the script lets opens succeed, so the following start and stop run without an
    // error and show that success does not wipe the earlier one.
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

    // The engine was stopped just above, so this start really runs. On a running engine it would
    // return at once and the scripted error would not be met.
    RtAudio::script.startError = "second";
    engine.Active(true);
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, "second");
}

// Notes, when the engine lets go of its processing function, which library
// calls had been made by then.
struct ReleaseWitness {
    // Points at a log owned by the test, which has to outlive the engine; that is why the test
    // declares it outside the block that holds the engine.
    Calls* callsAtRelease;
    ~ReleaseWitness() { *callsAtRelease = RtAudio::calls; }
};

// A callback could still be running until the stream is closed, so the processing function has to
// stay alive until then. The order is read off the calls already logged when the function is
// destroyed.
TEST_F(SoundSeam, DestructionClosesAnOpenStreamBeforeReleasingProcess)
{
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open engine" : "closed engine");
        RtAudio::Reset();
        Calls callsAtRelease;
        {
            TZemoSound engine;
            // Built in place by make_shared. A temporary that was copied in would run the
            // destructor early and record the log too soon.
            auto witness = std::make_shared<ReleaseWitness>(&callsAtRelease);
            engine.process = [witness](double*, double*, int) {};
            // Gives up the test's own share, so the function stored in the engine is the last
            // owner and the witness is destroyed exactly when the engine releases it.
            witness.reset();
            if (open)
                engine.Active(true);
            // The log must start empty here, since the engine is destroyed at the closing brace
            // and the witness should see the destructor's calls alone.
            RtAudio::calls.clear();
        }
        // A closed engine still makes the abortStream call, but closeStream follows just when a
        // stream was open. Checking the log again after the block shows that no library call comes
        // after the release.
        const Calls expected = open ? Calls{"abortStream", "closeStream"} : Calls{"abortStream"};
        EXPECT_EQ(callsAtRelease, expected);
        EXPECT_EQ(RtAudio::calls, expected);
        EXPECT_EQ(RtAudio::alive, 0);
    }
}

// The two blocks are filled with different values, so copying the input through or silencing the
// output would both be seen. The 16 values are 8 frames of two channels.
TEST_F(SoundSeam, DispatcherWithoutProcessLeavesBothBlocksAlone)
{
    TZemoSound engine;
    engine.Active(true);
    std::vector<double> in(16, 0.25);
    std::vector<double> out(16, -0.75);

    // RtAudio takes a return value of 0 as "carry on"; another value would end the stream, so a
    // missing processing function must still give 0.
    EXPECT_EQ(RtAudio::Deliver(out.data(), in.data(), 8, 0), 0);

    EXPECT_EQ(in, std::vector<double>(16, 0.25));
    EXPECT_EQ(out, std::vector<double>(16, -0.75));
}

struct BlockCase {
    unsigned int frames;
    RtAudioStreamStatus status;
};

class SoundDispatch : public SoundSeam, public ::testing::WithParamInterface<BlockCase> {};

// RtAudio's callback has the output buffer first, while process takes the input first, so the
// dispatcher has to swap them. Comparing the addresses shows both the swap and that no copy is
// made.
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
        // Counts the call and keeps the raw arguments, so the checks can be made after the
        // callback has returned.
        seen = {seen.calls + 1, in, out, count};
        for (int k = 0; k < count; ++k)
            out[k] = -in[k];
    };
    engine.Active(true);
    std::vector<double> in(2 * c.frames);
    std::vector<double> out(2 * c.frames);
    // The samples are 1/2, 1/3, 1/4 and so on, none of them zero. The output starts as zeros, so a
    // sample that was not processed differs from its negated input.
    for (std::size_t k = 0; k < in.size(); ++k)
        in[k] = 1.0 / static_cast<double>(k + 2);

    EXPECT_EQ(RtAudio::Deliver(out.data(), in.data(), c.frames, c.status), 0);

    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.in, in.data());
    EXPECT_EQ(seen.out, out.data());
    // The count covers the samples of both channels, not frames: 8096 frames arrive as 16192.
    EXPECT_EQ(seen.count, static_cast<int>(2 * c.frames));
    EXPECT_EQ(out.back(), -in.back());

    // Every block counts, and so does each flag it carries.
    RtAudio::Deliver(out.data(), in.data(), c.frames, c.status);
    EXPECT_EQ(engine.blocks.load(), 2u);
    // The status is a set of bits, so a block can raise both counters at once. With both flags
    // set, two blocks leave each counter at 2; with no flag, both stay at 0.
    EXPECT_EQ(engine.inputOverflows.load(), (c.status & RTAUDIO_INPUT_OVERFLOW) ? 2u : 0u);
    EXPECT_EQ(engine.outputUnderflows.load(), (c.status & RTAUDIO_OUTPUT_UNDERFLOW) ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SoundDispatch,
                         ::testing::Values(BlockCase{1, 0}, BlockCase{8096, 0}, BlockCase{8096, RTAUDIO_INPUT_OVERFLOW},
                                           BlockCase{8096, RTAUDIO_OUTPUT_UNDERFLOW},
                                           BlockCase{3, RTAUDIO_INPUT_OVERFLOW | RTAUDIO_OUTPUT_UNDERFLOW}),
                         [](const auto& info) {
                             return "frames" + std::to_string(info.param.frames) + "status" +
                                    std::to_string(info.param.status);
                         });

// A server that came up after the engine listed nothing: the first start
// finds it through a re-probe.
TEST_F(SoundSeam, StartWithNothingListedProbesAgainAndOpensOnTheNewListing)
{
    TZemoSound engine;
    ASSERT_EQ(engine.deviceList.count, 0u);
    // Taken before the start to show that the list object keeps its address through a re-probe:
    // whoever holds this pointer sees the new listing through it.
    const SDeviceList* list = &engine.deviceList;
    RtAudio::script.devices = {Device(0, true, 1), Device(1, true, 2)};
    RtAudio::script.devices[1].isDefaultOutput = RtAudio::script.devices[1].isDefaultInput = true;
    RtAudio::calls.clear();

    engine.Active(true);

    // The re-probe comes before the first openStream. With an empty listing no open is tried on
    // the old library object, unlike the failing starts above, which probe again after a refusal.
    EXPECT_EQ(RtAudio::calls, (Calls{"RtAudio", "getDeviceCount", "getDeviceInfo 0", "getDeviceInfo 1",
                                     "openStream", "startStream"}));
    EXPECT_TRUE(engine.IsActive());
    EXPECT_FALSE(engine.hasError);
    EXPECT_EQ(RtAudio::alive, 1);
    ASSERT_EQ(list->count, 2u);
    EXPECT_STREQ(list->devices[1].name, RtAudio::script.devices[1].name.c_str());
    // Nothing listed was chosen before, so the new listing's defaults are.
    EXPECT_EQ(RtAudio::lastOpen.output.deviceId, 1u);
    EXPECT_EQ(RtAudio::lastOpen.input.deviceId, 1u);
}

// The parameter is an error recorded before the start and not yet read, or nothing. A start that
// recovers has to leave either state as it found it.
class SoundRetry : public SoundSeam, public ::testing::WithParamInterface<std::optional<std::string>> {};

// The first try fails on the old library object only, as a client of a
// server that has gone does; the re-probe's object opens.
TEST_P(SoundRetry, RetryThatSucceedsLeavesTheErrorStateAsItWas)
{
    const std::optional<std::string>& earlier = GetParam();
    RtAudio::script.devices = {Device(0, true, 1)};
    TZemoSound engine;
    engine.hasError = earlier.has_value();
    engine.lastError = earlier.value_or("");
    RtAudio::script.openError = "stale client";
    // Limits the scripted refusal to one open, so the second try, after the re-probe, goes
    // through.
    RtAudio::script.openErrorTimes = 1;
    RtAudio::calls.clear();

    engine.Active(true);

    EXPECT_EQ(RtAudio::calls, (Calls{"openStream", "abortStream", "RtAudio", "getDeviceCount", "getDeviceInfo 0",
                                     "openStream", "startStream"}));
    EXPECT_TRUE(engine.IsActive());
    // The refusal of the first try must not show once the second has worked: neither "stale
    // client" nor a raised flag may remain, and an unread older error must not be lost.
    EXPECT_EQ(engine.hasError, earlier.has_value());
    EXPECT_EQ(engine.lastError, earlier.value_or(""));
}

INSTANTIATE_TEST_SUITE_P(EarlierError, SoundRetry, ::testing::Values(std::nullopt, "an unread earlier error"),
                         [](const auto& info) { return info.param ? "unread" : "none"; });

TEST_F(SoundSeam, ReprobeFollowsTheChosenDevicesByNameAndKeepsEarlierRecordsReadable)
{
    RtAudio::script.devices = {Named("alpha"), Named("beta"), Named("gamma")};
    TZemoSound engine;
    engine.outputParams.deviceId = 2;
    engine.inputParams.deviceId = 1;
    const SDeviceList* list = &engine.deviceList;
    // These pointers go into the listing before the re-probe. They are read again after it, so the
    // engine has to keep the older records alive and may not free or overwrite them.
    const SDeviceInfo* earlierSlots = list->devices;
    const char* earlierName = list->devices[2].name;
    const unsigned int* earlierRates = list->devices[2].sampleRates;

    // beta has gone, gamma moved to index 1, a new device came first.
    RtAudio::script.devices = {Named("delta"), Named("gamma"), Named("alpha")};
    // Makes alpha the tempting substitute for the input, whose device beta has gone. The input
    // must end as goneDevice and not as 2.
    RtAudio::script.devices[2].isDefaultInput = true;
    // True reports a changed listing. The tests below expect false when the devices are the same,
    // when the probe fails and when a stream is open.
    EXPECT_TRUE(engine.Reprobe());

    // The list object stays where it is while its slots move to new storage. That is how the same
    // list shows the new devices while earlierSlots still reads the old ones.
    EXPECT_EQ(&engine.deviceList, list);
    ASSERT_EQ(list->count, 3u);
    EXPECT_STREQ(list->devices[0].name, "delta");
    EXPECT_EQ(engine.outputParams.deviceId, 1u) << "gamma, followed by its name";
    EXPECT_EQ(engine.inputParams.deviceId, TZemoSound::goneDevice) << "beta is gone, not replaced by the default";
    // Whoever read the earlier listing in place still reads it.
    EXPECT_EQ(earlierSlots[2].name, earlierName);
    EXPECT_STREQ(earlierName, "gamma");
    EXPECT_EQ(earlierRates[0], 192000u);
    EXPECT_EQ(RtAudio::alive, 1);
}

// A start on a device the listing does not hold fails, naming the device,
// whatever the re-probe on the way finds, and asks the library for no
// stream: the default device must never stand in for the one chosen. A
// chosen device that reappears is found again by its name.
TEST_F(SoundSeam, StartOnADeviceNotListedFailsNamingItAndNeverTakesAnother)
{
    const struct {
        const char* name;
        std::vector<RtAudio::DeviceInfo> before;
        // An index into the listing in before. The engine knows the name behind index 1 and can
        // report 'beta', but has no name for 9999 and reports the number.
        unsigned int chosen;
        std::vector<RtAudio::DeviceInfo> after;   // listed by the re-probe of the start
        std::string error;
    } cases[] = {
        {"never listed", {Named("alpha")}, 9999, {Named("alpha")},
         "device 9999 is not listed by the audio system"},
        {"never listed, the listing changes", {Named("alpha")}, 9999, {Named("beta"), Named("alpha")},
         "device 9999 is not listed by the audio system"},
        {"chosen device gone", {Named("alpha"), Named("beta")}, 1, {Named("alpha")},
         "the audio system no longer lists the device 'beta'"},
        {"chosen device gone, nothing listed", {Named("alpha"), Named("beta")}, 1, {},
         "the audio system no longer lists the device 'beta'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RtAudio::Reset();
        RtAudio::script.devices = c.before;
        // Gives both sides a working default, so an engine that fell back to it would start and
        // fail the checks below. Each case lists at least one device in before, which makes index
        // 0 valid.
        RtAudio::script.devices[0].isDefaultOutput = RtAudio::script.devices[0].isDefaultInput = true;
        TZemoSound engine;
        engine.outputParams.deviceId = engine.inputParams.deviceId = c.chosen;
        // Changes what the next probe will find. The engine still holds the listing in before
        // until its start probes again.
        RtAudio::script.devices = c.after;
        // The first try on the old library object fails, as a client of a
        // server that has restarted does.
        RtAudio::script.openError = "stale client";
        RtAudio::script.openErrorTimes = 1;

        engine.Active(true);

        EXPECT_FALSE(engine.IsActive());
        EXPECT_TRUE(engine.hasError);
        EXPECT_EQ(engine.lastError, c.error);
        const auto opens = std::count(RtAudio::calls.begin(), RtAudio::calls.end(), "openStream");
        // An upper bound and not an exact count, as the number differs by case: a chosen device
        // from the old listing may be tried once, while 9999 need not reach the library at all.
        EXPECT_LE(opens, 1) << "only the first try, on a device the old listing held, reaches the library";
    }

    // beta comes back, at another index: it is found by its name.
    RtAudio::Reset();
    RtAudio::script.devices = {Named("alpha"), Named("beta")};
    TZemoSound engine;
    engine.outputParams.deviceId = engine.inputParams.deviceId = 1;
    RtAudio::script.devices = {Named("alpha")};
    // Marks beta as gone through an explicit re-probe. The name has to be remembered from here on,
    // since the listing no longer holds it.
    ASSERT_TRUE(engine.Reprobe());
    engine.Active(true);
    ASSERT_FALSE(engine.IsActive());
    RtAudio::script.devices = {Named("gamma"), Named("alpha"), Named("beta")};
    // No explicit re-probe comes before this start, so the start itself has to look again. It
    // finds beta at index 2, where the old index 1 would now mean alpha.
    engine.Active(true);
    EXPECT_TRUE(engine.IsActive());
    EXPECT_EQ(RtAudio::lastOpen.output.deviceId, 2u);
    EXPECT_EQ(RtAudio::lastOpen.input.deviceId, 2u);
    EXPECT_EQ(engine.lastError, "the audio system no longer lists the device 'beta'") << "kept until read";
}

// The return value speaks of the listing, not of the library object: false here, although the
// object was replaced. A new object is needed even for equal devices, because the old one may be
// tied to a server that has gone.
TEST_F(SoundSeam, ReprobeFindingTheSameDevicesKeepsTheListingButTakesTheNewObject)
{
    RtAudio::script.devices = {Named("alpha"), Named("beta")};
    TZemoSound engine;
    engine.outputParams.deviceId = engine.inputParams.deviceId = 1;
    const RtAudio* before = engine.audio.get();
    const SDeviceInfo* slots = engine.deviceList.devices;
    RtAudio::calls.clear();

    EXPECT_FALSE(engine.Reprobe());

    EXPECT_EQ(RtAudio::calls, (Calls{"RtAudio", "getDeviceCount", "getDeviceInfo 0", "getDeviceInfo 1"}));
    // Compared as an address and not followed, because the object behind it has been destroyed by
    // now.
    EXPECT_NE(engine.audio.get(), before);
    EXPECT_EQ(RtAudio::alive, 1);
    EXPECT_EQ(engine.deviceList.devices, slots);
    EXPECT_EQ(engine.outputParams.deviceId, 1u);
    EXPECT_FALSE(engine.hasError);
}

TEST_F(SoundSeam, ReprobeThatFailsKeepsTheObjectAndTheListingAndRecordsTheError)
{
    RtAudio::script.devices = {Named("alpha"), Named("beta")};
    TZemoSound engine;
    const RtAudio* before = engine.audio.get();
    // The new object answers for device 0 and fails on device 1, so the probe breaks off halfway.
    // The new object has to be discarded and the old one kept with its complete listing.
    RtAudio::script.infoFailsAt = 1;

    EXPECT_FALSE(engine.Reprobe());

    EXPECT_EQ(engine.audio.get(), before);
    EXPECT_EQ(RtAudio::alive, 1);
    ASSERT_EQ(engine.deviceList.count, 2u);
    EXPECT_STREQ(engine.deviceList.devices[1].name, "beta");
    EXPECT_TRUE(engine.hasError);
    EXPECT_EQ(engine.lastError, "cannot query device 1");
}

TEST_F(SoundSeam, ReprobeWhileAStreamIsOpenDoesNothing)
{
    RtAudio::script.devices = {Named("alpha")};
    TZemoSound engine;
    engine.Active(true);
    RtAudio::calls.clear();
    // The scripted devices differ from the listed ones, so a re-probe that went ahead would show
    // in the name as well as in the call log. Replacing the library object now would pull it from
    // under the running stream.
    RtAudio::script.devices = {Named("beta")};

    EXPECT_FALSE(engine.Reprobe());

    EXPECT_TRUE(RtAudio::calls.empty());
    EXPECT_STREQ(engine.deviceList.devices[0].name, "alpha");
}

// An engine whose blocks are tiny, so that only silenceLimit decides how
// long a stream may stay quiet.
class SoundSilence : public SoundSeam {
protected:
    void SetUp() override
    {
        // Has to come first: the reset would wipe the devices scripted on the next line. The
        // engine is built after both, so its construction lists alpha.
        SoundSeam::SetUp();
        RtAudio::script.devices = {Named("alpha")};
        engine = std::make_unique<TZemoSound>();
        engine->bufferFrames = 2;
        engine->silenceLimit = std::chrono::milliseconds(40);
    }

    // Static, so that a thread can call it without the fixture. The four samples are 2 frames of
    // two channels, the block size set above.
    static void Deliver()
    {
        std::vector<double> in(4), out(4);
        RtAudio::Deliver(out.data(), in.data(), 2, 0);
    }

    std::unique_ptr<TZemoSound> engine;
};

TEST_F(SoundSilence, StreamStaysActiveWhileBlocksComeHoweverRarelyItIsAsked)
{
    engine->Active(true);
    for (int i = 0; i < 3; ++i) {
        // Waits 80 ms against a limit of 40 ms. An engine that measured the time between two looks
        // would give the stream up; one that notices the new block must not.
        std::this_thread::sleep_for(2 * engine->silenceLimit);
        Deliver();
        EXPECT_TRUE(engine->IsActive()) << "a block came since the last look";
    }
    EXPECT_FALSE(engine->hasError);
}

struct LostCase {
    const char* name;
    bool closedByLibrary;  // the JACK back end's own thread closed it
    Calls calls;           // what settling it costs at the next start
};

class SoundLost : public SoundSilence, public ::testing::WithParamInterface<LostCase> {};

TEST_P(SoundLost, QuietStreamEndsWithTheServersTextAndCanBeStartedAgain)
{
    const LostCase& c = GetParam();
    int processed = 0;
    engine->process = [&processed](double*, double*, int) { ++processed; };
    engine->Active(true);
    Deliver();
    ASSERT_TRUE(engine->IsActive());
    if (c.closedByLibrary)
        engine->audio->ShutDownByServer();
    // Cleared after the shutdown, so whatever follows in the log was called by the engine while it
    // judged the stream.
    RtAudio::calls.clear();

    std::this_thread::sleep_for(engine->silenceLimit + std::chrono::milliseconds(10));

    // Found ended without a call into the library, which a stalled server
    // would hold up.
    EXPECT_FALSE(engine->IsActive());
    EXPECT_TRUE(RtAudio::calls.empty()) << "the library was called while the server may stall";
    // The engine's view and the library's differ on purpose: a stalled stream counts as ended for
    // the engine while the library still holds it open.
    EXPECT_EQ(engine->audio->isStreamOpen(), !c.closedByLibrary);
    EXPECT_TRUE(engine->hasError);
    EXPECT_EQ(engine->lastError, TZemoSound::streamStoppedText);
    // A stalled server going on again, or a late block, reaches no encoder.
    const int atEnd = processed;
    Deliver();
    EXPECT_EQ(processed, atEnd) << "a block of the stream given up was processed";

    // The engine already counts as stopped, so this asks for the state it is in. Settling the old
    // stream is left to the next start.
    engine->Active(false);
    EXPECT_TRUE(RtAudio::calls.empty()) << "the ended stream was stopped again";
    engine->Active(true);
    EXPECT_TRUE(engine->IsActive());
    Calls settledAndOpened = c.calls;
    settledAndOpened.insert(settledAndOpened.end(), {"openStream", "startStream"});
    // After "shutDown" the start logs abortStream, openStream, startStream. After "stalled" a
    // closeStream comes second, because the library still has the old stream open.
    EXPECT_EQ(RtAudio::calls, settledAndOpened);
}

INSTANTIATE_TEST_SUITE_P(
    Server, SoundLost,
    ::testing::Values(LostCase{"shutDown", true, {"abortStream"}},
                      // A server that stalls leaves the stream open; the next start closes it.
                      LostCase{"stalled", false, {"abortStream", "closeStream"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Stopped before the silence limit has passed, so the engine still takes the stream for a running
// one and calls abortStream. The stream is already closed, so no closeStream follows and nothing
// may be recorded as an error.
TEST_F(SoundSilence, StoppingAStreamTheLibraryHasJustClosedRecordsNothing)
{
    engine->Active(true);
    Deliver();
    engine->audio->ShutDownByServer();
    RtAudio::calls.clear();

    engine->Active(false);

    EXPECT_EQ(RtAudio::calls, Calls{"abortStream"});
    EXPECT_FALSE(engine->IsActive());
    EXPECT_FALSE(engine->hasError) << engine->lastError;
}

// With blocks long enough that four of them outlast silenceLimit, the
// allowance is four periods: a period of 100 ms (100 frames at 1000 frames/s)
// against a limit of 1 ms. The two looks fall half a period inside and
// outside it, so an allowance one period short or long shows.
TEST_F(SoundSeam, QuietStreamOfLongBlocksCountsAsEndedAfterFourPeriods)
{
    RtAudio::script.devices = {Named("alpha")};
    TZemoSound engine;
    engine.sampleRate = 1000;
    engine.bufferFrames = 100;
    engine.silenceLimit = std::chrono::milliseconds(1);
    const auto period = std::chrono::milliseconds(100);
    engine.Active(true);
    // Fatal if the size changed on opening, because the period of 100 ms and both sleeping times
    // rest on it.
    ASSERT_EQ(engine.bufferFrames, 100u);
    std::vector<double> in(2 * engine.bufferFrames), out(in.size());
    RtAudio::Deliver(out.data(), in.data(), engine.bufferFrames, 0);
    // This look takes note of the block, so the quiet is counted from about here.
    ASSERT_TRUE(engine.IsActive());
    const auto lastBlockSeen = std::chrono::steady_clock::now();

    // Both waits, 350 ms and 450 ms around the allowance of 4 * 100 = 400 ms, start from the same
    // moment, so a late wake-up does not add to the next one. The first look must not restart the
    // count, or the second would see one quiet period instead of 4.5.
    std::this_thread::sleep_until(lastBlockSeen + 7 * period / 2);
    EXPECT_TRUE(engine.IsActive()) << "given up after 3.5 periods of quiet";
    std::this_thread::sleep_until(lastBlockSeen + 9 * period / 2);
    EXPECT_FALSE(engine.IsActive()) << "still running after 4.5 periods of quiet";
    EXPECT_EQ(engine.lastError, TZemoSound::streamStoppedText);
}

// A stop of a stream that has gone quiet waits until a block shows it alive
// or the silence shows it ended, and only then touches the library.
TEST_F(SoundSilence, StoppingAQuietStreamWaitsForABlockOrTheSilenceLimit)
{
    // Far longer than the 50 ms after which a block may come, so the two outcomes are easily told
    // apart by the time waited.
    engine->silenceLimit = std::chrono::milliseconds(1500);
    for (const bool blockComes : {true, false}) {
        SCOPED_TRACE(blockComes ? "a block comes" : "no block comes");
        // The silence counts from the open.
        const auto opened = std::chrono::steady_clock::now();
        engine->Active(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        RtAudio::calls.clear();
        // The stop below blocks this thread while it waits, so the block has to come from another
        // one.
        std::thread server([blockComes] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (blockComes)
                Deliver();
        });

        engine->Active(false);

        // Taken before the join, so time spent waiting for the thread does not count as waiting by
        // the stop. The join must be reached in every case, as destroying a joinable std::thread
        // ends the program.
        const auto waited = std::chrono::steady_clock::now() - opened;
        server.join();
        EXPECT_FALSE(engine->IsActive());
        // Silence that runs out during a requested stop is not an error, unlike the same silence
        // found by IsActive in the test of the lost streams.
        EXPECT_FALSE(engine->hasError);
        if (blockComes) {
            EXPECT_EQ(RtAudio::calls, (Calls{"abortStream", "closeStream"}));
            // Set a little under the 50 ms of the server thread. A stop that returned sooner would
            // not have waited for the block.
            EXPECT_GE(waited, std::chrono::milliseconds(40));
            EXPECT_LT(waited, engine->silenceLimit);
        } else {
            // Given up without a call into the library; the next start
            // closes what it holds.
            EXPECT_TRUE(RtAudio::calls.empty());
            EXPECT_GE(waited, engine->silenceLimit);
            engine->Active(true);
            EXPECT_EQ(RtAudio::calls, (Calls{"abortStream", "closeStream", "openStream", "startStream"}));
            // A fresh block shows the stream alive, which spares the last stop the wait of up to
            // 1500 ms.
            Deliver();
            engine->Active(false);
        }
    }
}

}  // namespace
