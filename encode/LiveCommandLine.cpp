// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/LiveCommandLine.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ConfigFile.h"
#include "cli/OptionParser.h"
#include "cli/UsageError.h"
#include "encode/AudioSystems.h"
#include "options/SignalOptions.h"

namespace {

// Octal permission bits as chmod takes them: 600, 0660, at most 0777.
mode_t ParseMode(std::string_view option, std::string_view value)
{
    // Four digits at most also keep the sum below small, so it cannot overflow.
    if (value.empty() || value.size() > 4 || value.find_first_not_of("01234567") != std::string_view::npos)
        throw cli::InvalidValue(option, value, "octal permission bits such as 0600 or 0660");
    mode_t mode = 0;
    for (char digit : value)
        mode = mode * 8 + static_cast<mode_t>(digit - '0');
    // Four digits can still say too much: 1777 passes the first test and is refused here.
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

// Each option's handler writes into `s`. The configuration file and then the command line go
// through the same table, and the checks between options come after both, so options that need
// each other may be split between the two.
LiveSettings LiveCommandLine::Parse(int argc, const char* const* argv)
{
    LiveSettings s;
    // These two tell an option that was given from a default left alone, which the values in `s`
    // cannot show.
    bool modeGiven = false;
    bool allowGiven = false;
    std::vector<std::string> operands;
    SignalOptions signal(SignalOptions::Program::live);
    std::vector<cli::Option> options = {
        {"--list-devices", [&] { s.listDevices = true; }},
        {"--device",
         [&](auto option, auto value) {
             s.device = NonEmpty(option, value, "a device name or index from --list-devices");
         }},
        {"--audio-system",
         [&](auto option, auto value) {
             // Refused here, while the option's name and value are at hand for the message.
             if (!AudioSystems::Find(value))
                 throw cli::InvalidValue(option, value, "jack, alsa or pulse");
             s.audioSystem = std::string(value);
         }},
        {"--quiet", [&] { s.quiet = true; }},
        {"--control",
         [&](auto option, auto value) { s.control = NonEmpty(option, value, "a path for the control FIFO"); }},
        {"--control-mode",
         [&](auto option, auto value) {
             s.controlMode = ParseMode(option, value);
             modeGiven = true;
         }},
        {"--control-tcp",
         [&](auto option, auto value) {
             // Parse yields nothing for an address it cannot read, so past this check a filled
             // `controlTcp` means that the option was given.
             s.controlTcp = NetworkAddress::Parse(value);
             if (!s.controlTcp)
                 throw cli::InvalidValue(option, value, "PORT, HOST:PORT or [V6]:PORT with a numeric host");
         }},
        {"--control-allow",
         [&](auto option, auto value) {
             allowGiven = true;
             // A later --control-allow replaces the whole list, so one on the command line does
             // not add to the ranges of the configuration file.
             s.controlAllow.clear();
             for (std::size_t start = 0;;) {
                 // For "a,b" the first turn has start 0 and comma 1 and takes "a"; the second has
                 // start 2 and comma 3, the size, takes "b" and ends. After a trailing comma an
                 // empty piece still goes to Parse.
                 const std::size_t comma = std::min(value.find(',', start), value.size());
                 const std::optional<AddressRange> range = AddressRange::Parse(value.substr(start, comma - start));
                 if (!range)
                     throw cli::InvalidValue(option, value, "comma-separated CIDR ranges such as 192.0.2.0/24");
                 s.controlAllow.push_back(*range);
                 if (comma == value.size())
                     break;
                 start = comma + 1;
             }
         }},
        {"--control-secret-file",
         [&](auto option, auto value) {
             s.controlSecretFile = NonEmpty(option, value, "the path of the shared secret's file");
         }},
        {"--send",
         [&](auto option, auto value) {
             s.send = NonEmpty(option, value, "a --control path or tcp:HOST:PORT");
         }},
        {"--no-reconnect", [&] { s.reconnect = false; }},
        {"--state",
         [&](auto option, auto value) { s.state = NonEmpty(option, value, "a path for the state file"); }},
        // Read before the command line, which overrides it.
        {"--config", [](auto, auto) {}},
        {"--check-config", [&] { s.checkConfig = true; }},
    };
    // The signal options must join the table before the configuration file is read, or neither
    // pass would know them.
    signal.AddTo(options);
    const auto operand = [&](std::string_view argument) { operands.emplace_back(argument); };
    if (const auto config = cli::ConfigFile::Named(argc, argv, options, "--config")) {
        // These choose the file itself or a single action of one run, so they are passed along as
        // belonging to the command line alone.
        constexpr std::string_view commandLineOnly[] = {"--config", "--check-config", "--list-devices", "--send"};
        cli::ConfigFile::Read(NonEmpty("--config", *config, "a configuration file"), options, commandLineOnly);
    }
    // On false the settings go back as they stand, without the checks below and without the signal
    // settings.
    if (!cli::ParseOptions(argc, argv, options, operand, s.help, s.version))
        return s;
    // Sending to a running program needs none of the control or signal settings, so this branch
    // returns before they are checked.
    if (!s.send.empty()) {
        if (operands.empty())
            throw cli::UsageError("--send needs at least one line to send");
        for (const std::string& line : operands)
            if (line.find_first_of("\n\r") != std::string::npos || line.find_first_not_of(" \t") == std::string::npos)
                throw cli::UsageError("--send: each line must be one line of text, not blank: '" + line + "'");
        s.sendLines = std::move(operands);
        return s;
    }
    if (!operands.empty())
        throw cli::UsageError("unexpected argument '" + operands.front() + "'");
    // Filled in before the loopback test below, which looks at the ranges: without --control-allow
    // they add no demand for a secret.
    if (!allowGiven)
        s.controlAllow = {AddressRange::Loopback4(), AddressRange::Loopback6()};
    // Either option alone would have no effect without a TCP listener; when both are given, the
    // message names --control-allow.
    if ((allowGiven || !s.controlSecretFile.empty()) && !s.controlTcp)
        throw cli::UsageError(std::string(allowGiven ? "--control-allow" : "--control-secret-file") +
                              " needs --control-tcp");
    // Beyond this machine the secret is all that keeps others off the air.
    const bool beyondLoopback =
        s.controlTcp && (!s.controlTcp->Loopback() ||
                         std::ranges::any_of(s.controlAllow, [](const AddressRange& r) { return !r.Loopback(); }));
    if (beyondLoopback && s.controlSecretFile.empty())
        throw cli::UsageError("--control-tcp beyond the loopback addresses needs --control-secret-file");
    // The mode applies to the FIFO, so without a path for one it would be ignored silently.
    if (modeGiven && s.control.empty())
        throw cli::UsageError("option --control-mode needs --control");
    // Only the SignalSettings part of `s` is assigned; the fields filled by the handlers above
    // keep their values.
    static_cast<SignalSettings&>(s) = signal.Finish();
    return s;
}
