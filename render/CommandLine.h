#pragma once

#include <stdexcept>
#include <string>

#include "TimeConstant.h"

enum class OutputFormat { float32, float64, int24, int16 };

// What one run of tarnex-render does.
struct RenderSettings {
    std::string input;
    std::string output;
    bool stereo = true;
    TimeConstant preEmphasis = TC_50us;
    OutputFormat format = OutputFormat::float32;
    int channels = 2;
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// A command line that does not say what to render.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// tarnex-render [options] INPUT OUTPUT. Options take their value as the
// next argument or after '='; "--" ends the options; a repeated option
// keeps its last value.
class CommandLine {
public:
    static RenderSettings Parse(int argc, const char* const* argv);
};
