// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <limits>
#include <optional>
#include <string>

#include "TimeConstant.h"
#include "cli/UsageError.h"
#include "options/SignalSettings.h"

enum class OutputFormat { float32, float64, int24, int16 };

// Headerless input samples, little-endian: unsigned 8-bit, signed 16, 24
// (three bytes) and 32-bit integers, 32 and 64-bit floats.
enum class RawSampleFormat { u8, s16, s24, s32, f32, f64 };

// The input rates that can be rendered, frames per second: all that
// libsndfile can give, and libsoxr converts each of them.
inline constexpr int lowestInputRate = 1;
inline constexpr int highestInputRate = std::numeric_limits<int>::max();

// --raw-input RATE:CHANNELS:FORMAT.
struct RawInput {
    int rate = 0;   // frames per second, lowestInputRate … highestInputRate
    int channels = 0;   // 1 or 2
    RawSampleFormat format = RawSampleFormat::s16;
};

// What one run of tarnex-render does: the signal and RDS settings that
// tarnex-encode takes too, and the files. "-" as input or output is
// standard input or output.
struct RenderSettings : SignalSettings {
    std::string input;
    std::string output;
    OutputFormat format = OutputFormat::float32;
    int channels = 2;
    std::optional<RawInput> rawInput;
    bool rawOutput = false;
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// tarnex-render [options] INPUT OUTPUT, read as cli::ParseOptions reads
// options; throws cli::UsageError.
class CommandLine {
public:
    static RenderSettings Parse(int argc, const char* const* argv);
};
