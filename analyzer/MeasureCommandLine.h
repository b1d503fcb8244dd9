// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>

#include "monitor/MonitorAlarms.h"
#include "measure/MpxBands.h"
#include "cli/UsageError.h"

// What one run of tarnex-measure does.
struct MeasureSettings {
    std::string input;
    int channel = 1;
    double fullScaleKHz = mpx::defaultFullScaleKHz;
    bool json = false;
    std::string plot;   // empty: no picture
    bool quiet = false;

    // The live monitor, with --jack: the port watched instead of a FILE.
    struct Monitor {
        std::string port;                 // empty: a file is measured
        std::string clientName = "tarnex-measure";
        MonitorLimits limits;
        std::array<bool, alarmRules.size()> failOn{};
        std::array<bool, alarmRules.size()> ignored{};
        std::string alarmCommand;         // empty: none
        double seconds = 0.0;             // 0: until stopped
    } monitor;

    bool help = false;
    bool version = false;
};

// tarnex-measure [options] FILE or tarnex-measure --jack PORT [options], read as cli::ParseOptions reads options;
// throws cli::UsageError.
namespace measure_command_line {

MeasureSettings Parse(int argc, const char* const* argv);

}
