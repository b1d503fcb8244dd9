// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "analysis/MpxBands.h"
#include "cli/UsageError.h"

// What one run of tarnex-measure does.
struct MeasureSettings {
    std::string input;
    int channel = 1;
    double fullScaleKHz = mpx::defaultFullScaleKHz;
    bool json = false;
    std::string plot;   // empty: no picture
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// tarnex-measure [options] FILE, read as cli::ParseOptions reads options;
// throws cli::UsageError.
namespace measure_command_line {

MeasureSettings Parse(int argc, const char* const* argv);

}
