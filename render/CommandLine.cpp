#include "render/CommandLine.h"

#include <charconv>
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

RawInput ParseRawInput(std::string_view value)
{
    const std::size_t first = value.find(':');
    const std::size_t second = first == std::string_view::npos ? first : value.find(':', first + 1);
    if (second == std::string_view::npos)
        throw UsageError("invalid value '" + std::string(value) +
                         "' for --raw-input (RATE:CHANNELS:FORMAT, such as 48000:2:s16)");
    const std::string_view rate = value.substr(0, first);
    RawInput raw;
    const auto [end, error] = std::from_chars(rate.data(), rate.data() + rate.size(), raw.rate);
    if (error != std::errc() || end != rate.data() + rate.size() || raw.rate < lowestInputRate)
        throw UsageError("invalid value '" + std::string(rate) + "' for --raw-input RATE (" +
                         std::to_string(lowestInputRate) + " to " + std::to_string(highestInputRate) + ")");
    raw.channels = Choose<int>("--raw-input CHANNELS", value.substr(first + 1, second - first - 1), {{"1", 1}, {"2", 2}});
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
    RenderSettings settings;
    std::vector<std::string> files;
    const std::span<const char* const> arguments(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    RdsOptions rds;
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
        } else if (option == "--version") {
            noValue();
            settings.version = true;
        } else if (option == "--mono") {
            noValue();
            settings.stereo = false;
        } else if (option == "--steep-lowpass") {
            noValue();
            settings.steepLowPass = true;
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
        } else if (option == "--raw-input") {
            settings.rawInput = ParseRawInput(value());
        } else if (option == "--raw-output") {
            noValue();
            settings.rawOutput = true;
        } else if (!rds.Take(option, value, noValue)) {
            throw UsageError("unknown option " + std::string(option));
        }
    }
    if (settings.help || settings.version)
        return settings;
    settings.rds = rds.Finish();
    if (files.size() != 2)
        throw UsageError("expected INPUT and OUTPUT, got " + std::to_string(files.size()) + " file names");
    settings.input = files[0];
    settings.output = files[1];
    return settings;
}
