#include "encode/LiveCommandLine.h"

#include <span>
#include <string>
#include <string_view>

#include "encode/SettingWords.h"
#include "rds/RdsOptionNames.h"

namespace {

using Apply = void (*)(LiveSettings& settings, std::string_view option, std::string_view value);

struct Option {
    std::string_view name;
    bool takesValue;
    Apply apply;
};

[[noreturn]] void Invalid(std::string_view option, std::string_view value, std::string_view expected)
{
    throw LiveUsageError("invalid value '" + std::string(value) + "' for " + std::string(option) + " (" +
                         std::string(expected) + ")");
}

// Octal permission bits as chmod takes them: 600, 0660, at most 0777.
mode_t ParseMode(std::string_view option, std::string_view value)
{
    if (value.empty() || value.size() > 4 || value.find_first_not_of("01234567") != std::string_view::npos)
        Invalid(option, value, "octal permission bits such as 0600 or 0660");
    mode_t mode = 0;
    for (char digit : value)
        mode = mode * 8 + static_cast<mode_t>(digit - '0');
    if (mode > 0777)
        Invalid(option, value, "permission bits up to 0777");
    return mode;
}

const Option options[] = {
    {"--help", false, [](LiveSettings& s, std::string_view, std::string_view) { s.help = true; }},
    {"-h", false, [](LiveSettings& s, std::string_view, std::string_view) { s.help = true; }},
    {"--version", false, [](LiveSettings& s, std::string_view, std::string_view) { s.version = true; }},
    {"--list-devices", false, [](LiveSettings& s, std::string_view, std::string_view) { s.listDevices = true; }},
    {"--device", true,
     [](LiveSettings& s, std::string_view option, std::string_view value) {
         if (value.empty())
             Invalid(option, value, "a device name or index from --list-devices");
         s.device = value;
     }},
    {"--mono", false, [](LiveSettings& s, std::string_view, std::string_view) { s.stereo = false; }},
    {"--preemphasis", true,
     [](LiveSettings& s, std::string_view option, std::string_view value) {
         const auto tc = SettingWords::PreEmphasis(value);
         if (!tc)
             Invalid(option, value, "50, 75 or none");
         s.preEmphasis = *tc;
     }},
    {"--quiet", false, [](LiveSettings& s, std::string_view, std::string_view) { s.quiet = true; }},
    {"--control", true,
     [](LiveSettings& s, std::string_view option, std::string_view value) {
         if (value.empty())
             Invalid(option, value, "a path for the control FIFO");
         s.control = value;
     }},
    {"--control-mode", true,
     [](LiveSettings& s, std::string_view option, std::string_view value) { s.controlMode = ParseMode(option, value); }},
    {"--no-reconnect", false, [](LiveSettings& s, std::string_view, std::string_view) { s.reconnect = false; }},
    {"--rds", false, [](LiveSettings& s, std::string_view, std::string_view) { s.rds = true; }},
};

const Option* Find(std::string_view name)
{
    for (const Option& option : options)
        if (option.name == name)
            return &option;
    return nullptr;
}

}

LiveSettings LiveCommandLine::Parse(int argc, const char* const* argv)
{
    LiveSettings settings;
    bool modeGiven = false;
    std::string firstRdsOption;
    const std::span<const char* const> arguments(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with('-') || argument == "-")
            throw LiveUsageError("unexpected argument '" + std::string(argument) + "'");
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const Option* option = Find(name);
        const RdsOptionName* rds = option ? nullptr : FindRdsOption(name);
        if (!option && !rds)
            throw LiveUsageError("unknown option " + std::string(name));
        const bool takesValue = option ? option->takesValue : rds->takesValue;
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!takesValue)
                throw LiveUsageError("option " + std::string(name) + " takes no value");
            value = argument.substr(equals + 1);
        } else if (takesValue) {
            if (i + 1 >= arguments.size())
                throw LiveUsageError("option " + std::string(name) + " needs a value");
            value = arguments[++i];
        }
        if (option) {
            option->apply(settings, name, value);
        } else {
            if (const auto error = settings.rdsSettings.Set(rds->setting, takesValue ? value : "ON"))
                throw LiveUsageError(std::string(name) + ": " + error->reason);
            if (firstRdsOption.empty())
                firstRdsOption = name;
        }
        modeGiven = modeGiven || name == "--control-mode";
    }
    if (modeGiven && settings.control.empty())
        throw LiveUsageError("option --control-mode needs --control");
    if (!settings.rds && !firstRdsOption.empty())
        throw LiveUsageError(firstRdsOption + " needs --rds");
    RdsContent content;
    if (settings.rds) {
        if (const auto error = settings.rdsSettings.Build(content))
            throw LiveUsageError(RdsOptionOf(error->setting) + ": " + error->reason);
    }
    return settings;
}
