// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stands in for <RtAudio.h> when the engine is compiled for the seam tests:
// the same names and signatures as the few RtAudio 5.2 calls the engine
// makes, driven by a script the test writes and logging every call, so that
// the faults a real server cannot produce on demand (a device that fails to
// list or to probe, open, start or stop failing) can be tested. Where the
// script says nothing it behaves like RtAudio 5.2 on JACK: abortStream throws
// when no stream is open, closeStream then only warns, and the granted block
// size is the requested one. ShutDownByServer closes the stream the way the
// JACK back end's own thread does when the server goes away.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using RtAudioFormat = unsigned long;
inline constexpr RtAudioFormat RTAUDIO_FLOAT64 = 0x20;

using RtAudioStreamStatus = unsigned int;
inline constexpr RtAudioStreamStatus RTAUDIO_INPUT_OVERFLOW = 0x1;
inline constexpr RtAudioStreamStatus RTAUDIO_OUTPUT_UNDERFLOW = 0x2;

using RtAudioCallback = int (*)(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                                double streamTime, RtAudioStreamStatus status, void* userData);

class RtAudioError : public std::runtime_error {
public:
    explicit RtAudioError(const std::string& message) : std::runtime_error(message) {}
    std::string getMessage() const { return what(); }
};

class RtAudio {
public:
    enum Api { UNSPECIFIED };

    struct DeviceInfo {
        bool probed = false;
        std::string name;
        unsigned int outputChannels{};
        unsigned int inputChannels{};
        unsigned int duplexChannels{};
        bool isDefaultOutput = false;
        bool isDefaultInput = false;
        std::vector<unsigned int> sampleRates;
        unsigned int preferredSampleRate{};
        RtAudioFormat nativeFormats{};
    };

    struct StreamParameters {
        unsigned int deviceId{};
        unsigned int nChannels{};
        unsigned int firstChannel{};
    };

    struct StreamOptions {
        unsigned int flags{};
        unsigned int numberOfBuffers{};
        std::string streamName;
        int priority{};
    };

    // What the RtAudio objects do from now on; a set message makes that call
    // throw it.
    struct Script {
        std::vector<DeviceInfo> devices;
        std::optional<unsigned int> infoFailsAt;
        std::optional<std::string> openError;
        // How many openStream calls fail with openError; unset: every one.
        std::optional<unsigned int> openErrorTimes;
        std::optional<std::string> startError;
        std::optional<std::string> abortError;
        unsigned int grantedFrames = 0;  // 0: grant what was asked
    };

    // What the engine passed to the last openStream.
    struct OpenCall {
        StreamParameters output;
        StreamParameters input;
        RtAudioFormat format{};
        unsigned int sampleRate{};
        unsigned int requestedFrames{};
        RtAudioCallback callback{};
        void* userData{};
        StreamOptions* options{};
    };

    static Script script;
    // The calls made, in order; isStreamOpen, which changes nothing, is left out.
    static std::vector<std::string> calls;
    static int alive;  // objects not yet destroyed
    static OpenCall lastOpen;

    static void Reset()
    {
        script = {};
        calls.clear();
        lastOpen = {};
    }

    explicit RtAudio(Api)
    {
        Log("RtAudio");
        ++alive;
    }
    ~RtAudio() { --alive; }
    RtAudio(const RtAudio&) = delete;
    RtAudio& operator=(const RtAudio&) = delete;

    unsigned int getDeviceCount()
    {
        Log("getDeviceCount");
        return static_cast<unsigned int>(script.devices.size());
    }

    DeviceInfo getDeviceInfo(unsigned int device)
    {
        Log("getDeviceInfo " + std::to_string(device));
        if (script.infoFailsAt == device)
            throw RtAudioError("cannot query device " + std::to_string(device));
        return script.devices.at(device);
    }

    void openStream(StreamParameters* outputParameters, StreamParameters* inputParameters,
                    RtAudioFormat format, unsigned int sampleRate, unsigned int* bufferFrames,
                    RtAudioCallback callback, void* userData, StreamOptions* options)
    {
        Log("openStream");
        lastOpen = {*outputParameters, *inputParameters, format, sampleRate, *bufferFrames,
                    callback, userData, options};
        if (open_)
            throw RtAudioError("RtApi::openStream: a stream is already open!");
        if (script.openError && script.openErrorTimes != 0u) {
            if (script.openErrorTimes)
                --*script.openErrorTimes;
            throw RtAudioError(*script.openError);
        }
        if (script.grantedFrames != 0)
            *bufferFrames = script.grantedFrames;
        open_ = true;
    }

    void startStream()
    {
        Log("startStream");
        RequireOpen();
        if (script.startError)
            throw RtAudioError(*script.startError);
        running_ = true;
    }

    void abortStream()
    {
        Log("abortStream");
        RequireOpen();
        if (script.abortError)
            throw RtAudioError(*script.abortError);
        running_ = false;
    }

    void closeStream()
    {
        Log("closeStream");
        open_ = running_ = false;
    }

    bool isStreamOpen() const { return open_; }
    bool isStreamRunning() const { return running_; }

    void ShutDownByServer() { open_ = running_ = false; }

    // Delivers one block to the callback and user data of the last open,
    // the way the library's callback thread would.
    static int Deliver(double* output, double* input, unsigned int frames, RtAudioStreamStatus status)
    {
        return lastOpen.callback(output, input, frames, 0.0, status, lastOpen.userData);
    }

private:
    static void Log(std::string call) { calls.push_back(std::move(call)); }
    void RequireOpen() const
    {
        if (!open_)
            throw RtAudioError("RtApi:: a stream is not open!");
    }

    bool open_ = false;
    bool running_ = false;
};

inline RtAudio::Script RtAudio::script;
inline std::vector<std::string> RtAudio::calls;
inline int RtAudio::alive = 0;
inline RtAudio::OpenCall RtAudio::lastOpen;
