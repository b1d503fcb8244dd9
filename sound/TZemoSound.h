// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <RtAudio.h>

#include "SDeviceInfo.h"
#include "SDeviceList.h"
#include "StreamFormat.h"
#include "sound/ProcessFunction.h"

// The sound-card engine: lists the audio library's devices, holds the
// settings of one full-duplex stream of interleaved doubles (two channels
// each way) and opens, starts, stops and closes it. Every block goes to
// `process` on the library's callback thread. Library errors while the
// stream is opened, started or stopped are kept as text in `lastError` and
// flagged in `hasError` instead of escaping; a failed device listing makes
// the constructor throw.
//
// The audio server can go away under a running stream (JACK stopped or
// killed). RtAudio's JACK back end then closes the stream from a thread of
// its own, without telling anyone, and the engine must not call into the
// library object while that thread runs. So the engine never asks the
// library whether its stream still runs: the callback counts every block in
// an atomic, and a stream whose count has not moved for `silenceLimit`
// counts as ended. IsActive() then reports it closed and records
// `streamStoppedText` as the error, without a call into the library: a
// stalled server blocks every such call, and the library's closing thread
// may still be at work. The library object is touched again only when the
// stream is next opened, the system re-probed or the engine destroyed
// (SettleLostStream), seconds later, once its closing thread has had time
// to finish.
//
// When a start fails, or no device is listed, the engine probes the audio
// system again (Reprobe: a new library object, choosing its back end afresh
// unless probeApi names one) and tries once more. A start on a device that
// the listing does not hold fails without asking the library, with an error
// that names the device; with nothing listed, the library decides. Each listing's records
// stay where they are for the engine's whole life, so names and rates read
// through an older `deviceList` never dangle.
//
// The fields are public because the encoder reads and writes them directly.
// `process` and the stream settings may change only while no stream is open:
// the callback thread reads `process` and the counters and nothing else, and
// the library reads the settings only inside openStream.
class TZemoSound {
public:
    // What `lastError` holds once a stream has ended by itself.
    static constexpr const char* streamStoppedText = "The audio server stopped the stream.";
    // The device of a side whose chosen device a re-probe no longer found.
    static constexpr unsigned int goneDevice = ~0u;

    // The current listing. One slot per device index; the first
    // deviceList.count slots are the listed devices, the rest stay zero.
    std::vector<SDeviceInfo> devices;
    // The library's records of the current listing, in index order. The
    // names and rate lists that `devices` points into live here.
    std::vector<RtAudio::DeviceInfo> deviceInfos;
    // Points at the current listing; the record itself never moves.
    SDeviceList deviceList{nullptr, 0};
    // Replaced by Reprobe; never null.
    std::unique_ptr<RtAudio> audio;
    // The back end Reprobe asks for. UNSPECIFIED, the default, lets the
    // library pick afresh each time (a server may have come up since);
    // a program that finds its device by name pins the back end it found
    // it on, so that an outage probes no other.
    RtAudio::Api probeApi = RtAudio::UNSPECIFIED;
    ProcessFunction process;
    RtAudio::StreamParameters outputParams;
    RtAudio::StreamParameters inputParams;
    unsigned int sampleRate = stream::sampleRate;
    // Requested on open; after a successful open, what the library granted.
    unsigned int bufferFrames = stream::blockFrames;
    RtAudio::StreamOptions options;
    std::string lastError;
    bool hasError = false;
    // silenceLimit: how long a running stream may deliver no block before
    // it counts as ended; at least four blocks of the open stream are
    // allowed whatever it is set to.
    std::chrono::milliseconds silenceLimit{1000};

    // Counted by the callback since construction; readable from any thread.
    // blocks: every block delivered to the engine, counted once it is done
    // (release: whoever loads the count with acquire sees the block's work).
    std::atomic<std::uint64_t> blocks{0};
    // inputOverflows, outputUnderflows: blocks the library flagged as coming
    // after lost input or after output it could not play in time.
    std::atomic<std::uint64_t> inputOverflows{0};
    std::atomic<std::uint64_t> outputUnderflows{0};

    // Lists the devices; throws std::runtime_error carrying the library's
    // message if that fails.
    TZemoSound();
    // The same on one back end alone, which Reprobe keeps to as well
    // (probeApi): no other audio system is asked for its devices.
    explicit TZemoSound(RtAudio::Api api);
    // Stops and closes an open stream before `process` is emptied, so no
    // callback runs into a half-destroyed engine.
    ~TZemoSound();

    TZemoSound(const TZemoSound&) = delete;
    TZemoSound& operator=(const TZemoSound&) = delete;

    // On: open and start the stream, re-probing and trying once more if no
    // device is listed or the first try fails; off: stop and close it. Does
    // nothing if the stream is already in the asked state.
    void Active(bool on);
    // True from a successful open until the stream is closed, or until it
    // has been found ended by itself (see above).
    bool IsActive();
    // Builds devices, deviceInfos and deviceList from `audio`; for the
    // constructor only.
    void PopulateDevices();
    // While no stream is open: a new library object on probeApi, and a new
    // listing if the devices differ from the current one. The chosen output
    // and input devices follow their names into the new listing, and only
    // their names: a device no longer listed is not replaced by another
    // (the programme would go out of the wrong output), its side is left
    // on goneDevice and a start fails naming it, until a later listing
    // has it again. Where nothing was listed before (a server that has come
    // up since), the new listing's defaults are taken.
    // On a library error the current object and listing stay and the error
    // is recorded. Returns whether the listing changed.
    bool Reprobe();

    // The library's callback: counts the block and its status flags, then
    // hands the captured and the outgoing block to `process` (input first)
    // with a count of 2 × nFrames doubles (silence out instead, once the
    // stream has been found ended). Always returns 0, so the stream
    // only ends through Active(false) or the server.
    static int Dispatcher(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                          double streamTime, RtAudioStreamStatus status, void* userData);

private:
    using Clock = std::chrono::steady_clock;

    // One listing: the library's records and the list slots pointing into them.
    struct Listing {
        std::vector<SDeviceInfo> devices;
        std::vector<RtAudio::DeviceInfo> infos;
        std::uint32_t count = 0;
    };

    static Listing ListDevices(RtAudio& library);
    void Adopt(Listing listing);
    // Where side's device goes in the next listing (see Reprobe); gone
    // holds the name of a device no longer found.
    void Follow(RtAudio::StreamParameters& side, std::optional<std::string>& gone,
                const std::vector<RtAudio::DeviceInfo>& next, bool output) const;
    // Why a start on the chosen devices cannot succeed, if the listing
    // tells: one of them is not listed.
    std::optional<std::string> Unlisted() const;
    void Open();
    bool TryOpen();
    void Close();
    void Stop();
    void CloseIfOpen();
    void Record(const RtAudioError& error);
    // Control thread: how long the block count has stood still, as far as
    // this thread has seen it move; never less than the real silence.
    Clock::duration Quiet();
    bool Silent();
    // Closes the engine's view of a stream that ended by itself, recording
    // streamStoppedText when `report`; leaves the library object alone.
    void EndLostStream(bool report);
    // Before the library object is used again after EndLostStream: waits up
    // to SilenceAllowed() for the library's own closing thread to close the
    // stream, then stops and closes whatever it left open.
    void SettleLostStream();
    Clock::duration Period() const;
    Clock::duration SilenceAllowed() const;

    // Listings replaced by Reprobe, kept so that pointers into them stay valid.
    std::vector<Listing> earlierListings;
    // The chosen devices a re-probe no longer found, while their side is on goneDevice.
    std::optional<std::string> goneOutput;
    std::optional<std::string> goneInput;
    // The engine's own view of the stream, for the control thread only.
    bool streamOpen = false;
    // A stream ended by itself that the library object may still hold.
    bool lostStreamUnsettled = false;
    // Whether blocks go to `process`: set before a stream starts, cleared
    // when the engine finds it ended, so that a stalled server resuming
    // under a stream given up for lost reaches nothing of the encoder's.
    std::atomic<bool> delivering{false};
    std::uint64_t blocksSeen = 0;
    Clock::time_point blocksMoved;
};
