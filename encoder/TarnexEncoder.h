// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TarnexInterface.h"
#include "encoder/Multiplexer.h"
#include "sound/TZemoSound.h"

// The encoder behind the library's interface: the sound-card engine and the
// multiplex path. Switching on switches the path on (Multiplexer::SwitchOn,
// with the stereo mode it has and the pre-emphasis back at 50 µs), binds
// Update as the engine's processing function and opens the full-duplex
// stream at the stream's rate and block size; every block of it then goes
// through Update on the audio thread. The other operations store engine
// settings for the next start or hand a change over to the running path.
//
// All operations are for the control thread. Stream settings and the
// processing function change only while no stream is open.
class TarnexEncoder final : public TarnexInterface {
public:
    TarnexEncoder() = default;
    // The engine on one back end alone (TZemoSound's).
    explicit TarnexEncoder(RtAudio::Api api) : sound(api) {}
    ~TarnexEncoder() override;

    void Active(bool on) override;
    bool IsActive() override;
    // index is a position in the panel's device list.
    void SetSoundCard(unsigned int index) override;
    void SetSampleRate(int rate) override;
    void SetBufferFrames(int frames) override;
    SDeviceList* GetDevices() override;
    void EnableStereo(bool on) override;
    void SetPreEmphasis(TimeConstant tc) override;
    double* GetSignalStats() override;
    bool GotError() override;
    // Clears the error flag; the text stays until the engine records another.
    const char* GetLastRTAudioError() override;

    // Active(true) with the path's stereo mode and pre-emphasis given, for a
    // program that runs the encoder object itself: its first block already
    // carries them, where the panel sends its choices after the start.
    void SwitchOn(bool stereo, TimeConstant tc);

    // The processing function of the stream (audio thread).
    void Update(double* in, double* out, int n) { multiplex.Update(in, out, n); }

    TZemoSound sound;
    Multiplexer multiplex;
};
