#include "render/CommandLine.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace {

template <typename T>
using Choices = std::vector<std::pair<std::string_view, T>>;

template <typename T>
T Choose(std::string_view option, std::string_view value, const Choices<T>& choices)
{
    std::string names;
    for (const auto& [name, choice] : choices) {
        if (name == value)
            return choice;
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    throw UsageError("invalid value '" + std::string(value) + "' for " + std::string(option) + " (" + names + ")");
}

}

RenderSettings CommandLine::Parse(int argc, const char* const* argv)
{
    RenderSettings settings;
    std::vector<std::string> files;
    const std::span<const char* const> arguments(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (optionsEnded || !argument.starts_with('-') || argument == "-") {
            files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view option = argument.substr(0, equals);
        const bool attached = equals != std::string_view::npos;
        const auto value = [&]() -> std::string_view {
            if (attached)
                return argument.substr(equals + 1);
            if (i + 1 >= arguments.size())
                throw UsageError("option " + std::string(option) + " needs a value");
            return arguments[++i];
        };
        const auto noValue = [&] {
            if (attached)
                throw UsageError("option " + std::string(option) + " takes no value");
        };

        if (option == "--help" || option == "-h") {
            noValue();
            settings.help = true;
        } else if (option == "--mono") {
            noValue();
            settings.stereo = false;
        } else if (option == "--force") {
            noValue();
            settings.force = true;
        } else if (option == "--quiet") {
            noValue();
            settings.quiet = true;
        } else if (option == "--preemphasis") {
            settings.preEmphasis = Choose<TimeConstant>(option, value(),
                                                        {{"50", TC_50us}, {"75", TC_75us}, {"none", TC_none}});
        } else if (option == "--format") {
            settings.format = Choose<OutputFormat>(option, value(),
                                                   {{"float32", OutputFormat::float32},
                                                    {"float64", OutputFormat::float64},
                                                    {"int24", OutputFormat::int24},
                                                    {"int16", OutputFormat::int16}});
        } else if (option == "--channels") {
            settings.channels = Choose<int>(option, value(), {{"1", 1}, {"2", 2}});
        } else {
            throw UsageError("unknown option " + std::string(option));
        }
    }
    if (settings.help)
        return settings;
    if (files.size() != 2)
        throw UsageError("expected INPUT and OUTPUT, got " + std::to_string(files.size()) + " file names");
    settings.input = files[0];
    settings.output = files[1];
    return settings;
}

const char* CommandLine::Help()
{
    return R"(Usage: tarnex-render [options] INPUT OUTPUT

Turns an audio file into the FM stereo multiplex (composite) signal that the
tarnex encoder puts on air, sample for sample, and writes it as a WAV file at
192000 samples/s (RF64 once it grows beyond 4 GiB).

INPUT is any file that libsndfile reads (WAV, FLAC, AIFF, Ogg, ...), mono
(used for both channels) or stereo, at any sample rate; a rate other than
192000 is converted with libsoxr at its very-high-quality setting. Full scale
is +/-1.0. OUTPUT must not exist unless --force is given, and is never the
input file; it appears only once it is complete.

Options:
  --mono                  mono composite: the mean of both channels, without
                          pilot and subcarrier. Stereo is the default here,
                          unlike the panel, whose Stereo box starts unchecked.
  --preemphasis 50|75|none
                          pre-emphasis time constant in microseconds
                          (default 50, as the panel starts)
  --format float32|float64|int24|int16
                          output sample format (default float32)
  --channels 1|2          output channels, each carrying the composite
                          (default 2, as on the sound card)
  --force                 replace an existing OUTPUT
  --quiet                 no progress bar (it is shown only on a terminal,
                          for inputs longer than 5 seconds)
  -h, --help              show this help

Exit status: 0 when OUTPUT is complete, 1 on an error, 2 on a usage error.
Ctrl-C (SIGINT), SIGTERM or SIGHUP removes the partial output and ends the
program by that signal.
)";
}
