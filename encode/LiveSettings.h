#pragma once

#include <sys/types.h>

#include <string>

#include "options/SignalSettings.h"

// What one run of tarnex-encode does, as its command line says: the signal
// and RDS settings that tarnex-render takes too (RDS clock time, with CT, is
// this machine's), the device and the control channel.
struct LiveSettings : SignalSettings {
    bool help = false;
    bool version = false;
    bool listDevices = false;
    // device: a device's exact name, a unique prefix of one, or its index
    // in the listing; empty for the audio system's default output.
    std::string device;
    bool quiet = false;
    // control: where the control channel's FIFO goes (and its socket, with
    // ".sock" appended); empty for none.
    std::string control;
    // controlMode: permission bits of both control files, 0 … 0777.
    mode_t controlMode = 0600;
    bool reconnect = true;
};
