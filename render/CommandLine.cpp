// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/CommandLine.h"

#include <string_view>
#include <utility>
#include <vector>

#include "cli/OptionParser.h"
#include "cli/UsageError.h"
#include "options/SignalOptions.h"

namespace {

// Reads the command line into one RenderSettings. A table of options, each with a small function
// that stores its value, goes to the shared parser together with the signal options; file names
// are gathered on the side and checked last. Values from a fixed set are looked up by name in a
// list of choices, and bad input leaves as an exception.
template <typename T>
using Choices = std::vector<std::pair<std::string_view, T>>;

// The match is exact. Names that did not match are collected on the way, so that by the time of
// the throw the message lists all choices, such as "1, 2".
template <typename T>
T Choose(std::string_view option, std::string_view value, const Choices<T>& choices)
{
    std::string names;
    for (const auto& [name, choice] : choices) {
        if (name == value)
            return choice;
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    throw cli::InvalidValue(option, value, names);
}

RawInput ParseRawInput(std::string_view value)
{
    const std::size_t first = value.find(':');
    // Without a first colon npos is passed on, since npos + 1 would wrap to 0 and search from the
    // start. One test below then covers both missing colons.
    const std::size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
    if (second == std::string_view::npos)
        throw cli::InvalidValue("--raw-input", value, "RATE:CHANNELS:FORMAT, such as 48000:2:s16");
    const std::string_view rate = value.substr(0, first);
    const std::string range = std::to_string(lowestInputRate) + " to " + std::to_string(highestInputRate);
    RawInput raw;
    raw.rate = cli::ParseNumber<int>("--raw-input RATE", rate, range);
    // Only the lower bound needs a test here: the upper one is the largest int, which no parsed
    // value can exceed.
    if (raw.rate < lowestInputRate)
        throw cli::InvalidValue("--raw-input RATE", rate, range);
    raw.channels = Choose<int>("--raw-input CHANNELS", value.substr(first + 1, second - first - 1), {{"1", 1}, {"2", 2}});
    // The format is everything after the second colon, so a fourth field, as in 48000:2:s16:x, is
    // refused as the unknown format "s16:x".
    raw.format = Choose<RawSampleFormat>("--raw-input FORMAT", value.substr(second + 1),
                                         {{"u8", RawSampleFormat::u8},
                                          {"s16", RawSampleFormat::s16},
                                          {"s24", RawSampleFormat::s24},
                                          {"s32", RawSampleFormat::s32},
                                          {"f32", RawSampleFormat::f32},
                                          {"f64", RawSampleFormat::f64}});
    return raw;
}

}

RenderSettings CommandLine::Parse(int argc, const char* const* argv)
{
    RenderSettings s;
    SignalOptions signal(SignalOptions::Program::render);
    // The functions hold s by reference and write into it while ParseOptions runs.
    std::vector<cli::Option> options = {
        {"--force", [&] { s.force = true; }},
        {"--quiet", [&] { s.quiet = true; }},
        {"--raw-output", [&] { s.rawOutput = true; }},
        {"--format",
         [&](auto option, auto value) {
             s.format = Choose<OutputFormat>(option, value,
                                             {{"float32", OutputFormat::float32},
                                              {"float64", OutputFormat::float64},
                                              {"int24", OutputFormat::int24},
                                              {"int16", OutputFormat::int16}});
         }},
        {"--channels", [&](auto option, auto value) { s.channels = Choose<int>(option, value, {{"1", 1}, {"2", 2}}); }},
        {"--raw-input", [&](auto, auto value) { s.rawInput = ParseRawInput(value); }},
    };
    signal.AddTo(options);
    std::vector<std::string> files;
    // When parsing returns false, s goes back without signal settings or file names, and a missing
    // file is no error.
    if (!cli::ParseOptions(argc, argv, options, [&](std::string_view file) { files.emplace_back(file); }, s.help,
                           s.version))
        return s;
    // Assigns the base part alone, through a reference; what the options above stored in s stays.
    static_cast<SignalSettings&>(s) = signal.Finish();
    if (files.size() != 2)
        throw cli::UsageError("expected INPUT and OUTPUT, got " + std::to_string(files.size()) + " file names");
    s.input = files[0];
    s.output = files[1];
    return s;
}
