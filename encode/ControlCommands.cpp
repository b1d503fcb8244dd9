#include "encode/ControlCommands.h"

#include <utility>

#include "encode/SettingWords.h"

namespace {

constexpr std::string_view blanks = " \t";

std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}

const ControlCommands::Command ControlCommands::commands[] = {
    {"STEREO", "ON or OFF", false, &ControlCommands::Stereo},
    {"PREEMPHASIS", "50, 75 or NONE", false, &ControlCommands::PreEmphasis},
    {"STATUS", "no value", true, &ControlCommands::Status},
};

ControlCommands::ControlCommands(LiveStream& stream, std::function<std::string()> status)
    : stream(stream), status(std::move(status))
{
}

std::string ControlCommands::Printable(std::string_view line, std::size_t longest)
{
    std::string shown;
    for (char c : line.substr(0, longest))
        shown += c >= ' ' && c <= '~' ? c : '?';
    if (line.size() > longest)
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
    const std::string_view value = separator == std::string_view::npos ? std::string_view{} : line.substr(separator + 1);
    for (const Command& command : commands) {
        if (!SettingWords::Same(name, command.name))
            continue;
        if (command.query && source != Source::socket)
            return Reply{false, false, std::string(command.name) + " answers only on the control socket"};
        if (std::optional<std::string> done = (this->*command.run)(value))
            return Reply{true, !command.query, std::move(*done)};
        return Reply{false, false, std::string(command.name) + " takes " + std::string(command.takes) + ", not '" +
                                Printable(Trimmed(value)) + "'"};
    }
    return Reply{false, false, "unknown command '" + Printable(name, 32) + "'"};
}

std::optional<std::string> ControlCommands::Stereo(std::string_view value)
{
    const std::optional<bool> on = SettingWords::Switch(Trimmed(value));
    if (!on)
        return std::nullopt;
    stream.SetStereo(*on);
    return std::string(*on ? "stereo" : "mono");
}

std::optional<std::string> ControlCommands::PreEmphasis(std::string_view value)
{
    const std::optional<TimeConstant> tc = SettingWords::PreEmphasis(Trimmed(value));
    if (!tc)
        return std::nullopt;
    stream.SetPreEmphasis(*tc);
    return "pre-emphasis " + std::string(SettingWords::PreEmphasisShown(*tc));
}

std::optional<std::string> ControlCommands::Status(std::string_view value)
{
    if (!Trimmed(value).empty())
        return std::nullopt;
    return status();
}
