// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <string>

#include "TimeConstant.h"
#include "rds/RdsSettings.h"

// What one run of tarnex-encode does, as its command line says.
struct LiveSettings {
    bool help = false;
    bool version = false;
    bool listDevices = false;
    // checkConfig: the settings checked (the configuration file's among
    // them), and nothing run.
    bool checkConfig = false;
    // device: a device's exact name, a unique prefix of one, or its index
    // in the listing; empty for the audio system's default output.
    std::string device;
    bool stereo = true;
    TimeConstant preEmphasis = TC_50us;
    bool quiet = false;
    // control: where the control channel's FIFO goes (and its socket, with
    // ".sock" appended); empty for none.
    std::string control;
    // controlMode: permission bits of both control files, 0 … 0777.
    mode_t controlMode = 0600;
    bool reconnect = true;
    // state: the file that keeps what the control channel changed, applied
    // over these settings at start; empty for none.
    std::string state;
    // rds: the RDS term on, with rdsSettings as the RDS options set them
    // (checked as a whole); its clock time, with CT, is this machine's.
    bool rds = false;
    RdsSettings rdsSettings;
};
