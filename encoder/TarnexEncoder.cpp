// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/TarnexEncoder.h"

#include <functional>

#include "StreamFormat.h"

TarnexEncoder::~TarnexEncoder()
{
    // No callback may reach the path while its parts are released; the
    // members then go in reverse order: the path (clipper, oscillator,
    // generator), then the engine.
    sound.Active(false);
    sound.process = nullptr;
}

void TarnexEncoder::Active(bool on)
{
    if (on) {
        // The panel sends its own choices right after the start.
        SwitchOn(multiplex.stereo.load(std::memory_order_relaxed), TC_50us);
        return;
    }
    if (!sound.IsActive())
        return;
    sound.Active(false);
    // A pre-emphasis change that came after the last block.
    multiplex.TakePreEmphasisRequest();
}

void TarnexEncoder::SwitchOn(bool stereo, TimeConstant tc)
{
    if (sound.IsActive())
        return;
    sound.process = nullptr;
    multiplex.SwitchOn(stereo, tc);
    sound.bufferFrames = stream::blockFrames;
    sound.sampleRate = stream::sampleRate;
    sound.process = std::bind_front(&TarnexEncoder::Update, this);
    sound.Active(true);
}

bool TarnexEncoder::IsActive()
{
    return sound.IsActive();
}

void TarnexEncoder::SetSoundCard(unsigned int index)
{
    // A list position names the listed device, whose library index differs
    // when a device before it could not be probed. Anything else is passed
    // on, so that the audio library rejects it at the next start.
    const SDeviceList& list = sound.deviceList;
    const unsigned int device = index < list.count ? list.devices[index].id : index;
    sound.outputParams.deviceId = device;
    sound.inputParams.deviceId = device;
}

void TarnexEncoder::SetSampleRate(int rate)
{
    sound.sampleRate = static_cast<unsigned int>(rate);
}

void TarnexEncoder::SetBufferFrames(int frames)
{
    sound.bufferFrames = static_cast<unsigned int>(frames);
}

SDeviceList* TarnexEncoder::GetDevices()
{
    return &sound.deviceList;
}

void TarnexEncoder::EnableStereo(bool on)
{
    multiplex.EnableStereo(on);
}

void TarnexEncoder::SetPreEmphasis(TimeConstant tc)
{
    if (sound.IsActive())
        multiplex.RequestPreEmphasis(tc);
    else
        multiplex.SetPreEmphasis(tc);
}

double* TarnexEncoder::GetSignalStats()
{
    return multiplex.signalStats;
}

bool TarnexEncoder::GotError()
{
    return sound.hasError;
}

const char* TarnexEncoder::GetLastRTAudioError()
{
    sound.hasError = false;
    return sound.lastError.c_str();
}
