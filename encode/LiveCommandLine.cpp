#include "encode/LiveCommandLine.h"

#include <span>
#include <string>
#include <string_view>

#include "encode/SettingWords.h"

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
    const std::span<const char* const> arguments(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with('-') || argument == "-")
            throw LiveUsageError("unexpected argument '" + std::string(argument) + "'");
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const Option* option = Find(name);
        if (!option)
            throw LiveUsageError("unknown option " + std::string(name));
        std::string_view value;
        if (equals != std::string_view::npos) {
            if (!option->takesValue)
                throw LiveUsageError("option " + std::string(name) + " takes no value");
            value = argument.substr(equals + 1);
        } else if (option->takesValue) {
            if (i + 1 >= arguments.size())
                throw LiveUsageError("option " + std::string(name) + " needs a value");
            value = arguments[++i];
        }
        option->apply(settings, name, value);
        modeGiven = modeGiven || name == "--control-mode";
    }
    if (modeGiven && settings.control.empty())
        throw LiveUsageError("option --control-mode needs --control");
    return settings;
}

const char* LiveCommandLine::Help()
{
    return R"(Usage: tarnex-encode [options]

Encodes the sound card's stereo input into the FM stereo multiplex
(composite) signal on its output, live, at 192000 samples/s in blocks of
8096 frames: the same signal path and switch-on as the tarnex control panel,
without a desktop. Runs until SIGINT, SIGTERM or SIGHUP, then closes the
stream and exits 0.

Options:
  --list-devices          list the sound devices (index, name, channels,
                          rates; * marks the defaults) and exit
  --device NAME|INDEX     the device for input and output: an index from
                          --list-devices, a name, or a prefix that only one
                          name starts with (default: the default output)
  --mono                  mono composite, without pilot and subcarrier
                          (default: stereo)
  --preemphasis 50|75|none
                          pre-emphasis time constant in microseconds
                          (default 50)
  --control PATH          accept commands on the FIFO PATH, one per line,
                          and with replies on the Unix socket PATH.sock
  --control-mode MODE     permission bits of both control files, octal
                          (default 0600)
  --no-reconnect          exit with status 1 when the audio server ends the
                          stream, instead of reopening the device every 2 s
  --quiet                 no status line, only errors
  -h, --help              show this help and exit
  --version               show the version and exit

On a terminal a status line shows the levels, the blocks encoded and any
stream trouble; otherwise standard error gets one line per state change or
error, with a UTC time stamp, for the system journal.

Control commands (case does not matter; NAME=VALUE works too):
  STEREO ON|OFF           stereo or mono multiplex
  PREEMPHASIS 50|75|NONE  pre-emphasis time constant
  STATUS                  state, levels, blocks, over- and underruns
                          (on the socket only)
The socket answers each line with "OK ..." or "ERROR reason"; a bad line
changes nothing, and on the FIFO it is logged with the reason.
  echo "STEREO OFF" > PATH
  echo STATUS | socat - UNIX-CONNECT:PATH.sock

Exit status: 0 after a signal, 1 on an error (also when the stream is lost
with --no-reconnect), 2 on a usage error.
)";
}
