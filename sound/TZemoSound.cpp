// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/TZemoSound.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the callback's counters must not lock");

bool SameRecord(const RtAudio::DeviceInfo& a, const RtAudio::DeviceInfo& b)
{
    return a.probed == b.probed && a.name == b.name && a.outputChannels == b.outputChannels &&
           a.inputChannels == b.inputChannels && a.duplexChannels == b.duplexChannels &&
           a.isDefaultOutput == b.isDefaultOutput && a.isDefaultInput == b.isDefaultInput &&
           a.sampleRates == b.sampleRates && a.nativeFormats == b.nativeFormats;
}

// The library's own rule for a back end that names no default device: the
// first device whose record says it is the default, else index 0. Taken
// from the listing, it costs no further queries of the audio system.
unsigned int DefaultDevice(const std::vector<RtAudio::DeviceInfo>& infos, bool output)
{
    const auto found = std::find_if(infos.begin(), infos.end(), [output](const RtAudio::DeviceInfo& info) {
        return output ? info.isDefaultOutput : info.isDefaultInput;
    });
    return found == infos.end() ? 0 : static_cast<unsigned int>(found - infos.begin());
}

std::optional<std::string> ListedName(const std::vector<RtAudio::DeviceInfo>& infos, unsigned int device)
{
    if (device < infos.size() && infos[device].probed)
        return infos[device].name;
    return std::nullopt;
}

// The listed device called name.
std::optional<unsigned int> Find(const std::string& name, const std::vector<RtAudio::DeviceInfo>& infos)
{
    for (unsigned int i = 0; i < infos.size(); ++i)
        if (infos[i].probed && infos[i].name == name)
            return i;
    return std::nullopt;
}

} // namespace

TZemoSound::TZemoSound() : TZemoSound(RtAudio::UNSPECIFIED)
{
}

TZemoSound::TZemoSound(RtAudio::Api api) : audio(std::make_unique<RtAudio>(api)), probeApi(api)
{
    PopulateDevices();
    outputParams = {DefaultDevice(deviceInfos, true), 2, 0};
    inputParams = {DefaultDevice(deviceInfos, false), 2, 0};
}

TZemoSound::~TZemoSound()
{
    if (streamOpen) {
        Close();
    } else {
        SettleLostStream();
        // The library complains when nothing is open; a closing engine has
        // nothing to report to.
        try {
            Stop();
        } catch (...) {
        }
        CloseIfOpen();
    }
    process = nullptr;
}

TZemoSound::Listing TZemoSound::ListDevices(RtAudio& library)
{
    Listing listing;
    const unsigned int n = library.getDeviceCount();
    listing.devices.resize(n);
    listing.infos.resize(n);
    std::uint32_t count = 0;
    for (unsigned int i = 0; i < n; ++i) {
        listing.infos[i] = library.getDeviceInfo(i);
        const RtAudio::DeviceInfo& info = listing.infos[i];
        if (!info.probed)
            continue;
        // A device without rates gets a null list rather than a pointer to
        // the first element of nothing.
        listing.devices[count++] = SDeviceInfo{
            i, info.name.c_str(), info.sampleRates.empty() ? nullptr : info.sampleRates.data(),
            static_cast<std::uint32_t>(info.sampleRates.size())};
    }
    listing.count = count;
    return listing;
}

void TZemoSound::Adopt(Listing listing)
{
    // Moving the vectors moves only their buffers: every record, name and
    // rate list stays at its address.
    if (!deviceInfos.empty() || !devices.empty())
        earlierListings.push_back({std::move(devices), std::move(deviceInfos), deviceList.count});
    devices = std::move(listing.devices);
    deviceInfos = std::move(listing.infos);
    deviceList = {devices.data(), listing.count};
}

void TZemoSound::PopulateDevices()
{
    try {
        Adopt(ListDevices(*audio));
    } catch (const RtAudioError& error) {
        Record(error);
        // A copy of the text: the engine's own fields go away while the
        // failure travels out of the constructor.
        throw std::runtime_error(lastError);
    }
}

bool TZemoSound::Reprobe()
{
    if (streamOpen)
        return false;
    SettleLostStream();
    try {
        auto library = std::make_unique<RtAudio>(probeApi);
        Listing listing = ListDevices(*library);
        audio = std::move(library);
        const bool changed =
            listing.infos.size() != deviceInfos.size() ||
            !std::equal(listing.infos.begin(), listing.infos.end(), deviceInfos.begin(), SameRecord);
        if (!changed)
            return false;
        Follow(outputParams, goneOutput, listing.infos, true);
        Follow(inputParams, goneInput, listing.infos, false);
        Adopt(std::move(listing));
        return true;
    } catch (const RtAudioError& error) {
        Record(error);
        return false;
    }
}

void TZemoSound::Follow(RtAudio::StreamParameters& side, std::optional<std::string>& gone,
                        const std::vector<RtAudio::DeviceInfo>& next, bool output) const
{
    std::optional<std::string> name = ListedName(deviceInfos, side.deviceId);
    if (!name && side.deviceId == goneDevice)
        name = gone;
    if (!name) {
        // Nothing was listed to choose from: a server that has come up
        // since, whose default is what was meant. A device that was never
        // listed stays as it is, and is refused at the start.
        if (deviceList.count == 0)
            side.deviceId = DefaultDevice(next, output);
        return;
    }
    if (const std::optional<unsigned int> found = Find(*name, next)) {
        side.deviceId = *found;
        gone.reset();
    } else {
        side.deviceId = goneDevice;
        gone = name;
    }
}

std::optional<std::string> TZemoSound::Unlisted() const
{
    const struct {
        const RtAudio::StreamParameters& side;
        const std::optional<std::string>& gone;
    } sides[] = {{outputParams, goneOutput}, {inputParams, goneInput}};
    for (const auto& [side, gone] : sides) {
        if (side.deviceId == goneDevice && gone)
            return "the audio system no longer lists the device '" + *gone + "'";
        if (deviceList.count != 0 && !ListedName(deviceInfos, side.deviceId))
            return "device " + std::to_string(side.deviceId) + " is not listed by the audio system";
    }
    return std::nullopt;
}

void TZemoSound::Active(bool on)
{
    if (on == IsActive())
        return;
    if (on)
        Open();
    else
        Close();
}

bool TZemoSound::IsActive()
{
    if (streamOpen && Silent())
        EndLostStream(true);
    return streamOpen;
}

int TZemoSound::Dispatcher(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                           double, RtAudioStreamStatus status, void* userData)
{
    TZemoSound& engine = *static_cast<TZemoSound*>(userData);
    if (status & RTAUDIO_INPUT_OVERFLOW)
        engine.inputOverflows.fetch_add(1, std::memory_order_relaxed);
    if (status & RTAUDIO_OUTPUT_UNDERFLOW)
        engine.outputUnderflows.fetch_add(1, std::memory_order_relaxed);
    if (!engine.delivering.load(std::memory_order_acquire))
        std::fill_n(static_cast<double*>(outputBuffer), 2 * nFrames, 0.0);
    else if (engine.process)
        engine.process(static_cast<double*>(inputBuffer), static_cast<double*>(outputBuffer),
                       static_cast<int>(2 * nFrames));
    // Counted once the block is done, with release: a control thread that
    // sees the count also sees everything the block wrote, which is all it
    // has to go by when the stream ended by itself and the library's own
    // thread, not this one, closed it.
    engine.blocks.fetch_add(1, std::memory_order_release);
    return 0;
}

void TZemoSound::Open()
{
    // The audio server may have come up, gone or changed since the devices
    // were listed: with nothing listed, or when the first try fails, look
    // again. A retry that succeeds leaves the error state as it was.
    SettleLostStream();
    const bool hadError = hasError;
    const std::string earlierError = lastError;
    if (deviceList.count != 0 && TryOpen())
        return;
    Reprobe();
    if (TryOpen()) {
        hasError = hadError;
        lastError = earlierError;
    }
}

bool TZemoSound::TryOpen()
{
    if (const std::optional<std::string> refusal = Unlisted()) {
        lastError = *refusal;
        hasError = true;
        return false;
    }
    try {
        // Only even block sizes are asked for: 8095 becomes 8096.
        if (bufferFrames % 2 != 0)
            ++bufferFrames;
        audio->openStream(&outputParams, &inputParams, RTAUDIO_FLOAT64, sampleRate, &bufferFrames,
                          &TZemoSound::Dispatcher, this, &options);
        blocksSeen = blocks.load(std::memory_order_acquire);
        blocksMoved = Clock::now();
        delivering.store(true, std::memory_order_release);
        audio->startStream();
        streamOpen = true;
        return true;
    } catch (const RtAudioError& error) {
        Record(error);
        // Undo whatever part of the open succeeded. The stop fails when
        // nothing was opened; the first error is the one worth keeping.
        try {
            Stop();
        } catch (...) {
        }
        CloseIfOpen();
        return false;
    }
}

void TZemoSound::Close()
{
    // A stream that has been quiet for a while may be one the server has
    // just shut down, which the library may still be closing: wait until a
    // block shows it alive or the silence shows it ended.
    Clock::duration quiet = Quiet();
    if (quiet > 2 * Period()) {
        while (quiet != Clock::duration::zero() && quiet < SilenceAllowed()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            quiet = Quiet();
        }
        if (quiet >= SilenceAllowed()) {
            EndLostStream(false);
            return;
        }
    }
    streamOpen = false;
    try {
        Stop();
    } catch (const RtAudioError& error) {
        // Closed already by the library itself, as its JACK back end does
        // when the server shuts the client down: what was asked for.
        if (audio->isStreamOpen())
            Record(error);
    }
    CloseIfOpen();
}

void TZemoSound::Stop()
{
    // Not stopStream: on JACK, RtAudio 5.2's stopStream waits for a one-time
    // wake-up from its callback on a condition variable whose mutex it does
    // not hold, and hangs for good if this thread is held up for the two
    // periods the callback takes to send it. abortStream ends the stream
    // through the same deactivation without that wait and reports errors the
    // same way; only the silence the drain would have played is skipped.
    audio->abortStream();
}

void TZemoSound::CloseIfOpen()
{
    if (audio->isStreamOpen())
        audio->closeStream();
}

void TZemoSound::Record(const RtAudioError& error)
{
    lastError = error.getMessage();
    hasError = true;
}

TZemoSound::Clock::duration TZemoSound::Quiet()
{
    const std::uint64_t count = blocks.load(std::memory_order_acquire);
    const Clock::time_point now = Clock::now();
    if (count != blocksSeen) {
        blocksSeen = count;
        blocksMoved = now;
    }
    return now - blocksMoved;
}

bool TZemoSound::Silent()
{
    return Quiet() >= SilenceAllowed();
}

void TZemoSound::EndLostStream(bool report)
{
    streamOpen = false;
    delivering.store(false, std::memory_order_release);
    if (report) {
        lastError = streamStoppedText;
        hasError = true;
    }
    lostStreamUnsettled = true;
}

void TZemoSound::SettleLostStream()
{
    if (!lostStreamUnsettled)
        return;
    lostStreamUnsettled = false;
    // A server that shut the client down leaves the library closing the
    // stream from its own thread, which usually finished long ago; a server
    // that merely stalls leaves it open, and it is closed here.
    const auto deadline = Clock::now() + SilenceAllowed();
    while (audio->isStreamOpen() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    try {
        Stop();
    } catch (...) {
    }
    CloseIfOpen();
}

TZemoSound::Clock::duration TZemoSound::Period() const
{
    const unsigned int rate = std::max(sampleRate, 1u);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(bufferFrames) / rate));
}

TZemoSound::Clock::duration TZemoSound::SilenceAllowed() const
{
    return std::max<Clock::duration>(silenceLimit, 4 * Period());
}
