#pragma once

#include <stdexcept>
#include <string>

#include "analysis/MpxBands.h"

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

// A command line that does not say what to measure.
class MeasureUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// tarnex-measure [options] FILE. Options take their value as the next
// argument or after '='; "--" ends the options; a repeated option keeps its
// last value.
namespace measure_command_line {

MeasureSettings Parse(int argc, const char* const* argv);

}
