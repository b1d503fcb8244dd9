#include "encode/LiveCommandLine.h"

#include <string>
#include <string_view>
#include <vector>

#include "cli/OptionParser.h"
#include "cli/UsageError.h"
#include "options/SignalOptions.h"

namespace {

// Octal permission bits as chmod takes them: 600, 0660, at most 0777.
mode_t ParseMode(std::string_view option, std::string_view value)
{
    if (value.empty() || value.size() > 4 || value.find_first_not_of("01234567") != std::string_view::npos)
        throw cli::InvalidValue(option, value, "octal permission bits such as 0600 or 0660");
    mode_t mode = 0;
    for (char digit : value)
        mode = mode * 8 + static_cast<mode_t>(digit - '0');
    if (mode > 0777)
        throw cli::InvalidValue(option, value, "permission bits up to 0777");
    return mode;
}

// A path or a name, which must not be empty.
std::string NonEmpty(std::string_view option, std::string_view value, std::string_view expected)
{
    if (value.empty())
        throw cli::InvalidValue(option, value, expected);
    return std::string(value);
}

}

LiveSettings LiveCommandLine::Parse(int argc, const char* const* argv)
{
    LiveSettings s;
    bool modeGiven = false;
    SignalOptions signal(SignalOptions::Program::live);
    std::vector<cli::Option> options = {
        {"--list-devices", [&] { s.listDevices = true; }},
        {"--device",
         [&](auto option, auto value) {
             s.device = NonEmpty(option, value, "a device name or index from --list-devices");
         }},
        {"--quiet", [&] { s.quiet = true; }},
        {"--control",
         [&](auto option, auto value) { s.control = NonEmpty(option, value, "a path for the control FIFO"); }},
        {"--control-mode",
         [&](auto option, auto value) {
             s.controlMode = ParseMode(option, value);
             modeGiven = true;
         }},
        {"--no-reconnect", [&] { s.reconnect = false; }},
    };
    signal.AddTo(options);
    const auto unexpected = [](std::string_view argument) {
        throw cli::UsageError("unexpected argument '" + std::string(argument) + "'");
    };
    if (!cli::ParseOptions(argc, argv, options, unexpected, s.help, s.version))
        return s;
    if (modeGiven && s.control.empty())
        throw cli::UsageError("option --control-mode needs --control");
    static_cast<SignalSettings&>(s) = signal.Finish();
    return s;
}
