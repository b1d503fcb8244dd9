// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SDeviceList.h"
#include "TimeConstant.h"

// The one way into the encoder library. The panel calls these operations
// through the vtable of an object the library made, so their order is the
// binary interface: never reorder, insert or remove an operation.
class TarnexInterface {
public:
    virtual void Active(bool on) = 0;
    virtual bool IsActive() = 0;
    virtual void SetSoundCard(unsigned int index) = 0;
    virtual void SetSampleRate(int rate) = 0;
    virtual void SetBufferFrames(int frames) = 0;
    virtual SDeviceList* GetDevices() = 0;
    virtual ~TarnexInterface() {}
    virtual void EnableStereo(bool on) = 0;
    virtual void SetPreEmphasis(TimeConstant tc) = 0;
    // Three levels: left input, right input, multiplex output. They change
    // on the audio thread while the stream runs; read each one whole, e.g.
    // through std::atomic_ref<double>.
    virtual double* GetSignalStats() = 0;
    virtual bool GotError() = 0;
    virtual const char* GetLastRTAudioError() = 0;
};

// The library's two exports, resolved by name ("create", "destroy").
// An object from create is released only by destroy of the same library.
extern "C" {
using CreateFunction = TarnexInterface* (*)();
using DestroyFunction = void (*)(TarnexInterface*);
}
