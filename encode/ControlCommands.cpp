// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlCommands.h"

#include <algorithm>
#include <utility>

#include "encode/SettingWords.h"
#include "options/SignalOptions.h"

namespace {

constexpr std::string_view blanks = " \t";

std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool Continuation(unsigned char byte, unsigned char lowest = 0x80, unsigned char highest = 0xbf)
{
    return byte >= lowest && byte <= highest;
}

// The length of the character at the start of `text` when it may be shown
// as it is: a printable ASCII character other than the backslash, or a
// well-formed UTF-8 sequence (no overlong form, no surrogate, nothing above
// U+10FFFF) that is not a C1 control; otherwise 0.
std::size_t PrintableCharacterLength(std::string_view text)
{
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return lead >= ' ' && lead != 0x7f && lead != '\\' ? 1 : 0;
    if (lead == 0xc2)
        return Continuation(at(1), 0xa0) ? 2 : 0;
    if (lead > 0xc2 && lead <= 0xdf)
        return Continuation(at(1)) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
        const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
        return Continuation(at(1), low, high) && Continuation(at(2)) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
        return Continuation(at(1), low, high) && Continuation(at(2)) && Continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

}

const ControlCommands::Command ControlCommands::commands[] = {
    {"STEREO", "ON or OFF", false, &ControlCommands::Stereo},
    {"PREEMPHASIS", "50, 75 or NONE", false, &ControlCommands::PreEmphasis},
    {"GAIN", SignalOptions::gainValues, false, &ControlCommands::Gain},
    {"TEST", "PILOT, MONO, LEFT, RIGHT, DIFFERENCE or OFF", false, &ControlCommands::Test},
    {"STATUS", "no value", true, &ControlCommands::Status},
    // The RDS settings that may change on air, in RdsSettings' words.
    {"PI", "", false, &ControlCommands::Rds},
    {"PS", "", false, &ControlCommands::Rds},
    {"RT", "", false, &ControlCommands::Rds},
    {"PTY", "", false, &ControlCommands::Rds},
    {"TP", "", false, &ControlCommands::Rds},
    {"TA", "", false, &ControlCommands::Rds},
    {"MS", "", false, &ControlCommands::Rds},
    {"DI", "", false, &ControlCommands::Rds},
    {"AF", "", false, &ControlCommands::Rds},
    {"ECC", "", false, &ControlCommands::Rds},
    {"PTYN", "", false, &ControlCommands::Rds},
    {"RTPLUS", "", false, &ControlCommands::Rds},
    {"RTTITLE", "", false, &ControlCommands::Rds},
    {"RTARTIST", "", false, &ControlCommands::Rds},
    {"CT", "", false, &ControlCommands::Rds},
};

ControlCommands::ControlCommands(LiveStream& stream, std::function<std::string()> status)
    : stream(stream), status(std::move(status))
{
}

std::string ControlCommands::Printable(std::string_view line, std::size_t longest)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t length = PrintableCharacterLength(line.substr(at));
        if (at + std::max<std::size_t>(length, 1) > longest)
            break;
        if (length > 0) {
            shown.append(line.substr(at, length));
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(line[at++]);
        shown += '\\';
        if (byte == '\\') {
            shown += '\\';
        } else {
            shown += 'x';
            shown += hex[byte >> 4];
            shown += hex[byte & 0xf];
        }
    }
    if (at < line.size())
        shown += "...";
    return shown;
}

std::optional<ControlCommands::Reply> ControlCommands::Execute(std::string_view line, Source source)
{
    line = Trimmed(line);
    if (line.empty())
        return std::nullopt;
    const std::size_t separator = line.find_first_of(" \t=");
    const std::string_view name = line.substr(0, separator);
    // Blanks around the value are no part of it, whatever the command.
    const std::string_view value =
        separator == std::string_view::npos ? std::string_view{} : Trimmed(line.substr(separator + 1));
    for (const Command& command : commands) {
        if (!SettingWords::Same(name, command.name))
            continue;
        if (command.query && source != Source::socket)
            return Reply{false, false, std::string(command.name) + " answers only on the control socket"};
        Outcome outcome = (this->*command.run)(command, value);
        if (outcome.done && !command.query && changed)
            changed(command.name, value);
        return Reply{outcome.done, outcome.done && !command.query, std::move(outcome.text)};
    }
    return Reply{false, false, "unknown command '" + Printable(name, 32) + "'"};
}

ControlCommands::Outcome ControlCommands::Refuse(const Command& command, std::string_view value)
{
    return {false, std::string(command.name) + " takes " + std::string(command.takes) + ", not '" +
                       Printable(value) + "'"};
}

ControlCommands::Outcome ControlCommands::Stereo(const Command& command, std::string_view value)
{
    const std::optional<bool> on = SettingWords::Switch(value);
    if (!on)
        return Refuse(command, value);
    stream.SetStereo(*on);
    return {true, *on ? "stereo" : "mono"};
}

ControlCommands::Outcome ControlCommands::PreEmphasis(const Command& command, std::string_view value)
{
    const std::optional<TimeConstant> tc = SettingWords::PreEmphasis(value);
    if (!tc)
        return Refuse(command, value);
    stream.SetPreEmphasis(*tc);
    return {true, "pre-emphasis " + SettingWords::PreEmphasisShown(*tc)};
}

ControlCommands::Outcome ControlCommands::Gain(const Command& command, std::string_view value)
{
    const std::optional<double> db = SignalOptions::GainDb(Trimmed(value));
    if (!db)
        return Refuse(command, value);
    stream.SetGain(*db);
    return {true, "gain " + SignalOptions::GainShown(*db)};
}

ControlCommands::Outcome ControlCommands::Test(const Command& command, std::string_view value)
{
    const std::optional<TestSignal::Kind> kind = SignalOptions::TestSignalKind(Trimmed(value));
    if (!kind)
        return Refuse(command, value);
    if (!stream.Stereo() && (*kind == TestSignal::Kind::pilot || *kind == TestSignal::Kind::difference))
        return {false, "TEST " + std::string(SignalOptions::TestSignalWord(*kind)) + " needs STEREO ON"};
    stream.SetTestSignal(*kind);
    if (*kind == TestSignal::Kind::off)
        return {true, "test signal off, programme on air"};
    return {true, "test signal " + std::string(SignalOptions::TestSignalWord(*kind)) + " on air"};
}

ControlCommands::Outcome ControlCommands::Status(const Command& command, std::string_view value)
{
    if (!value.empty())
        return Refuse(command, value);
    return {true, status()};
}

ControlCommands::Outcome ControlCommands::Rds(const Command& command, std::string_view value)
{
    if (!stream.RdsOn())
        return {false, "RDS is off; start tarnex-encode with --rds"};
    if (std::optional<std::string> reason = stream.SetRds(command.name, value))
        return {false, std::string(command.name) + ": " + *reason};
    return {true, std::string(command.name) + " '" + Printable(value) + "'"};
}
