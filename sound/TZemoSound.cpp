#include "sound/TZemoSound.h"

#include <stdexcept>

TZemoSound::TZemoSound()
    : audio(RtAudio::UNSPECIFIED),
      outputParams{audio.getDefaultOutputDevice(), 2, 0},
      inputParams{audio.getDefaultInputDevice(), 2, 0}
{
    PopulateDevices();
}

TZemoSound::~TZemoSound()
{
    // The library complains when nothing is open; a closing engine has
    // nothing to report to.
    try {
        Stop();
    } catch (...) {
    }
    CloseIfOpen();
    process = nullptr;
}

void TZemoSound::PopulateDevices()
{
    try {
        const unsigned int n = audio.getDeviceCount();
        devices.resize(n);
        deviceInfos.resize(devices.size());
        deviceList.count = 0;
        for (unsigned int i = 0; i < n; ++i) {
            deviceInfos[i] = audio.getDeviceInfo(i);
            const RtAudio::DeviceInfo& info = deviceInfos[i];
            if (!info.probed)
                continue;
            // A device without rates gets a null list rather than a pointer
            // to the first element of nothing.
            devices[deviceList.count++] = SDeviceInfo{
                i, info.name.c_str(),
                info.sampleRates.empty() ? nullptr : info.sampleRates.data(),
                static_cast<std::uint32_t>(info.sampleRates.size())};
        }
        deviceList.devices = devices.data();
    } catch (const RtAudioError& error) {
        Record(error);
        // A copy of the text: the engine's own fields go away while the
        // failure travels out of the constructor.
        throw std::runtime_error(lastError);
    }
}

void TZemoSound::Active(bool on)
{
    if (on == audio.isStreamOpen())
        return;
    if (on)
        Open();
    else
        Close();
}

bool TZemoSound::IsActive()
{
    return audio.isStreamOpen();
}

int TZemoSound::Dispatcher(void* outputBuffer, void* inputBuffer, unsigned int nFrames,
                           double, RtAudioStreamStatus, void* userData)
{
    const TZemoSound& engine = *static_cast<const TZemoSound*>(userData);
    if (engine.process)
        engine.process(static_cast<double*>(inputBuffer), static_cast<double*>(outputBuffer),
                       static_cast<int>(2 * nFrames));
    return 0;
}

void TZemoSound::Open()
{
    try {
        // Only even block sizes are asked for: 8095 becomes 8096.
        if (bufferFrames % 2 != 0)
            ++bufferFrames;
        audio.openStream(&outputParams, &inputParams, RTAUDIO_FLOAT64, sampleRate, &bufferFrames,
                         &TZemoSound::Dispatcher, this, &options);
        audio.startStream();
    } catch (const RtAudioError& error) {
        Record(error);
        // Undo whatever part of the open succeeded. The stop fails when
        // nothing was opened; the first error is the one worth keeping.
        try {
            Stop();
        } catch (...) {
        }
        CloseIfOpen();
    }
}

void TZemoSound::Close()
{
    try {
        Stop();
    } catch (const RtAudioError& error) {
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
    audio.abortStream();
}

void TZemoSound::CloseIfOpen()
{
    if (audio.isStreamOpen())
        audio.closeStream();
}

void TZemoSound::Record(const RtAudioError& error)
{
    lastError = error.getMessage();
    hasError = true;
}
