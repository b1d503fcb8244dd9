#pragma once

#include <string>
#include <vector>

#include <RtAudio.h>

#include "SDeviceInfo.h"
#include "SDeviceList.h"
#include "StreamFormat.h"
#include "sound/ProcessFunction.h"

// The sound-card engine: lists the audio library's devices once, holds the
// settings of one full-duplex stream of interleaved doubles (two channels
// each way) and opens, starts, stops and closes it. Every block goes to
// `process` on the library's callback thread. Library errors while the
// stream is opened, started or stopped are kept as text in `lastError` and
// flagged in `hasError` instead of escaping; a failed device listing makes
// the constructor throw.
//
// The fields are public because the encoder reads and writes them directly.
// `process` and the stream settings may change only while no stream is open:
// the callback thread reads `process` and nothing else, and the library reads
// the settings only inside openStream.
class TZemoSound {
public:
    // One slot per device index; the first deviceList.count slots are the
    // listed devices, the rest stay zero.
    std::vector<SDeviceInfo> devices;
    // The library's records, in index order. The names and rate lists that
    // `devices` points into live here, so this is filled once and never
    // changed again.
    std::vector<RtAudio::DeviceInfo> deviceInfos;
    SDeviceList deviceList{nullptr, 0};
    RtAudio audio;
    ProcessFunction process;
    RtAudio::StreamParameters outputParams;
    RtAudio::StreamParameters inputParams;
    unsigned int sampleRate = stream::sampleRate;
    // Requested on open; after a successful open, what the library granted.
    unsigned int bufferFrames = stream::blockFrames;
    RtAudio::StreamOptions options;
    std::string lastError;
    bool hasError = false;

    // Lists the devices; throws std::runtime_error carrying the library's
    // message if that fails.
    TZemoSound();
    // Stops and closes an open stream before `process` is emptied, so no
    // callback runs into a half-destroyed engine.
    ~TZemoSound();

    TZemoSound(const TZemoSound&) = delete;
    TZemoSound& operator=(const TZemoSound&) = delete;

    // On: open and start the stream; off: stop and close it. Does nothing if
    // the stream is already in the asked state.
    void Active(bool on);
    // True from a successful open until the stream is closed.
    bool IsActive();
    // Builds devices, deviceInfos and deviceList; for the constructor only.
    void PopulateDevices();

    // The library's callback: hands the captured and the outgoing block to
    // `process` (input first) with a count of 2 × nFrames doubles. Always
    // returns 0, so the stream only ends through Active(false).
    static int Dispatcher(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                          double streamTime, RtAudioStreamStatus status, void* userData);

private:
    void Open();
    void Close();
    void Stop();
    void CloseIfOpen();
    void Record(const RtAudioError& error);
};
