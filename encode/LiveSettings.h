// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "encode/AddressRange.h"
#include "encode/NetworkAddress.h"
#include "options/SignalSettings.h"

// What one run of tarnex-encode does, as its command line says: the signal
// and RDS settings that tarnex-render takes too (RDS clock time, with CT, is
// this machine's), the device and the control channel.
struct LiveSettings : SignalSettings {
    bool help = false;
    bool version = false;
    bool listDevices = false;
    // checkConfig: the settings checked (the configuration file's among
    // them), and nothing run.
    bool checkConfig = false;
    // device: a device's exact name, a unique prefix of one, or its index
    // in the listing; empty for the audio system's default output.
    std::string device;
    // audioSystem: "jack", "alsa" or "pulse", the only one probed; empty for
    // the first that lists the device, JACK first.
    std::string audioSystem;
    bool quiet = false;
    // control: where the control channel's FIFO goes (and its socket, with
    // ".sock" appended), or its directory (ControlDirectory); empty for none.
    std::string control;
    // controlTcp: the control channel's TCP address; none for none.
    std::optional<NetworkAddress> controlTcp;
    // controlAllow: the clients it takes (default: loopback only).
    std::vector<AddressRange> controlAllow;
    // controlSecretFile: the shared secret's file; empty for none.
    std::string controlSecretFile;
    // send: --send's target, a --control path or tcp:HOST:PORT, and the
    // lines to send; empty for a run of the encoder.
    std::string send;
    std::vector<std::string> sendLines;
    // controlMode: permission bits of both control files, 0 … 0777.
    mode_t controlMode = 0600;
    bool reconnect = true;
    // state: the file that keeps what the control channel changed, applied
    // over these settings at start; empty for none.
    std::string state;
};
