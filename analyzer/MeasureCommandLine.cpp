// SPDX-License-Identifier: GPL-3.0-or-later
#include "analyzer/MeasureCommandLine.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/OptionParser.h"
#include "cli/UsageError.h"

namespace measure_command_line {

namespace {

// "pilot-lost,rds-lost" or "any" into one flag per alarm.
std::array<bool, alarmRules.size()> AlarmList(std::string_view option, std::string_view list)
{
    // Starts with every flag false, so an alarm the list leaves out stays unchosen.
    std::array<bool, alarmRules.size()> chosen{};
    if (list == "any") {
        chosen.fill(true);
        return chosen;
    }
    // The bound is inclusive, so the piece after a trailing comma, or an empty list, is looked up
    // as a name too instead of being skipped. With "a,b" start goes 0, 2, then 4, which is past
    // the size of 3 and ends the loop.
    for (std::size_t start = 0; start <= list.size();) {
        // Without a further comma find gives npos; cut to the list's size, it ends the last name
        // there. Left as npos, comma + 1 would wrap to 0 and the loop would start over.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view name = list.substr(start, comma - start);
        const std::optional<Alarm> alarm = AlarmFromName(name);
        if (!alarm)
            throw cli::InvalidValue(option, list, "alarm names separated by commas, or any");
        // The alarm's value is the index, so the enumeration must stay in step with alarmRules. A
        // name given twice sets the same flag again.
        chosen[static_cast<std::size_t>(*alarm)] = true;
        start = comma + 1;
    }
    return chosen;
}

// Refuses infinity and NaN even where the number parser lets them through: a NaN limit would
// compare false with every measured value.
double Finite(std::string_view option, std::string_view value, std::string_view expected)
{
    const double number = cli::ParseNumber<double>(option, value, expected);
    if (!std::isfinite(number))
        throw cli::InvalidValue(option, value, expected);
    return number;
}

// Builds on Finite, so zero, negative and non-finite values all end in the same message with the
// caller's expected text.
double Positive(std::string_view option, std::string_view value, std::string_view expected)
{
    const double number = Finite(option, value, expected);
    if (!(number > 0.0))
        throw cli::InvalidValue(option, value, expected);
    return number;
}

}

// Options may come in any order, so each handler checks only its own value, and the rules between
// options wait until all have been read.
MeasureSettings Parse(int argc, const char* const* argv)
{
    MeasureSettings s;
    MeasureSettings::Monitor& m = s.monitor;
    bool monitorOption = false;
    // An option of the live monitor: only with --jack.
    auto live = [&](auto take) {
        // Holds take by copy, since live's parameter is gone once live returns, but monitorOption
        // by reference, so that the handler sets Parse's own variable.
        return [&monitorOption, take](std::string_view option, std::string_view value) {
            monitorOption = true;
            take(option, value);
        };
    };
    const cli::Option options[] = {
        {"--jack",
         [&](auto option, auto value) {
             // An empty port is how the settings say that a file is measured, so it cannot be
             // accepted as a value here.
             if (value.empty())
                 throw cli::InvalidValue(option, value, "a JACK port, client:port");
             m.port = value;
         }},
        {"--name", live([&](auto option, auto value) {
             if (value.empty() || value.size() > 32)
                 throw cli::InvalidValue(option, value, "a JACK client name of 1 to 32 characters");
             m.clientName = value;
         })},
        {"--max-deviation", live([&](auto option, auto value) {
             m.limits.maxDeviationKHz = Positive(option, value, "kHz, positive");
         })},
        {"--max-mpx-power", live([&](auto option, auto value) {
             m.limits.maxPowerDbr = Finite(option, value, "dBr");
         })},
        {"--pilot-tolerance", live([&](auto option, auto value) {
             m.limits.pilotToleranceHz = Positive(option, value, "Hz, positive");
         })},
        {"--silence-seconds", live([&](auto option, auto value) {
             m.limits.silenceSeconds = cli::ParseNumber<int>(option, value, "whole seconds, 1 to 86400");
             // The number parser is asked only for an integer; the range is checked here, and a
             // value outside it throws, so the settings already written are never returned.
             if (m.limits.silenceSeconds < 1 || m.limits.silenceSeconds > 86400)
                 throw cli::InvalidValue(option, value, "whole seconds, 1 to 86400");
         })},
        {"--silence-level", live([&](auto option, auto value) {
             m.limits.silenceDb = Finite(option, value, "dB of full scale");
         })},
        {"--pi", live([&](auto option, auto value) {
             unsigned pi = 0;
             // from_chars takes no sign or 0x prefix here and stops at the first character that is
             // no hexadecimal digit, hence the test of end: "C201" gives 49665, while "12G4" stops
             // after two characters and is refused. Four digits reach at most FFFF, which fits 16
             // bits.
             const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), pi, 16);
             if (value.size() != 4 || error != std::errc() || end != value.data() + value.size())
                 throw cli::InvalidValue(option, value, "four hexadecimal digits");
             m.limits.pi = static_cast<std::uint16_t>(pi);
         })},
        {"--fail-on", live([&](auto option, auto value) { m.failOn = AlarmList(option, value); })},
        {"--ignore", live([&](auto option, auto value) { m.ignored = AlarmList(option, value); })},
        {"--alarm-command", live([&](auto option, auto value) {
             if (value.empty())
                 throw cli::InvalidValue(option, value, "a program's path");
             m.alarmCommand = value;
         })},
        {"--seconds", live([&](auto option, auto value) {
             m.seconds = Positive(option, value, "seconds, positive");
         })},
        {"--json", [&] { s.json = true; }},
        {"--quiet", [&] { s.quiet = true; }},
        {"--channel",
         [&](auto option, auto value) {
             s.channel = cli::ParseNumber<int>(option, value);
             if (s.channel < 1)
                 throw cli::UsageError("--channel counts from 1, not " + std::to_string(s.channel));
         }},
        {"--full-scale-khz",
         [&](auto option, auto value) {
             s.fullScaleKHz = cli::ParseNumber<double>(option, value);
             // The negated comparison also catches NaN, for which every comparison is false;
             // isfinite is left to catch infinity.
             if (!(s.fullScaleKHz > 0.0) || !std::isfinite(s.fullScaleKHz))
                 throw cli::UsageError("--full-scale-khz needs a positive deviation, not " + std::string(value));
         }},
        {"--plot",
         [&](auto, auto value) {
             s.plot = value;
             // A name of its own before the extension.
             if (s.plot.size() <= 4 || !(s.plot.ends_with(".png") || s.plot.ends_with(".svg")))
                 throw cli::UsageError("--plot writes FILE.png or FILE.svg, not " + s.plot);
         }},
    };
    std::vector<std::string> files;
    // When the option parser returns false the settings go back as they are, so a call without a
    // FILE is no error then.
    if (!cli::ParseOptions(argc, argv, options, [&](std::string_view file) { files.emplace_back(file); }, s.help,
                           s.version))
        return s;
    // Copied only after all options are read: --full-scale-khz may stand anywhere on the line, and
    // the alarms' limits must use the same scale.
    m.limits.fullScaleKHz = s.fullScaleKHz;
    if (!m.port.empty()) {
        if (!files.empty())
            throw cli::UsageError("--jack watches a port: no FILE with it");
        // Judged by value, so --channel 1, being the default, passes with --jack.
        if (!s.plot.empty() || s.channel != 1)
            throw cli::UsageError("--plot and --channel are for a FILE, not for --jack");
        return s;
    }
    // The flag is needed because the settings cannot tell an option given with its default value,
    // such as --name tarnex-measure, from one not given.
    if (monitorOption)
        throw cli::UsageError("the live monitor's options need --jack PORT");
    if (files.size() != 1)
        throw cli::UsageError("expected one FILE, got " + std::to_string(files.size()) + " file names");
    s.input = files.front();
    return s;
}

}
