#include "analysis/MeasureCommandLine.h"

#include <charconv>
#include <cmath>
#include <span>
#include <string_view>
#include <vector>

namespace measure_command_line {

namespace {

template <typename Number>
Number ParseNumber(std::string_view option, std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw MeasureUsageError("invalid value '" + std::string(text) + "' for " + std::string(option));
    return value;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}

MeasureSettings Parse(int argc, const char* const* argv)
{
    MeasureSettings settings;
    std::vector<std::string> files;
    const std::span<const char* const> arguments(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--") {
            files.insert(files.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        if (!argument.starts_with('-') || argument == "-") {
            files.emplace_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view option = argument.substr(0, equals);
        const bool attached = equals != std::string_view::npos;
        const auto flag = [&](bool& value) {
            if (attached)
                throw MeasureUsageError("option " + std::string(option) + " takes no value");
            value = true;
        };
        const auto value = [&]() -> std::string_view {
            if (attached)
                return argument.substr(equals + 1);
            if (i + 1 >= arguments.size())
                throw MeasureUsageError("option " + std::string(option) + " needs a value");
            return arguments[++i];
        };

        if (option == "--help" || option == "-h") {
            flag(settings.help);
        } else if (option == "--version") {
            flag(settings.version);
        } else if (option == "--json") {
            flag(settings.json);
        } else if (option == "--quiet") {
            flag(settings.quiet);
        } else if (option == "--channel") {
            settings.channel = ParseNumber<int>(option, value());
            if (settings.channel < 1)
                throw MeasureUsageError("--channel counts from 1, not " + std::to_string(settings.channel));
        } else if (option == "--full-scale-khz") {
            const std::string_view text = value();
            settings.fullScaleKHz = ParseNumber<double>(option, text);
            if (!(settings.fullScaleKHz > 0.0) || !std::isfinite(settings.fullScaleKHz))
                throw MeasureUsageError("--full-scale-khz needs a positive deviation, not " + std::string(text));
        } else if (option == "--plot") {
            settings.plot = value();
            if (!EndsWith(settings.plot, ".png") && !EndsWith(settings.plot, ".svg"))
                throw MeasureUsageError("--plot writes FILE.png or FILE.svg, not " + settings.plot);
        } else {
            throw MeasureUsageError("unknown option " + std::string(option));
        }
    }
    if (settings.help || settings.version)
        return settings;
    if (files.size() != 1)
        throw MeasureUsageError("expected one FILE, got " + std::to_string(files.size()) + " file names");
    settings.input = files.front();
    return settings;
}

}
