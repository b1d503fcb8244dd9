// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Loads, replays and rewrites the kept command lines. The constructor reads the file and lets
// Parse accept it whole or not at all; Apply then runs the lines through the command table and
// registers Keep, which updates the list on each later change and hands the full new text to the
// replacer. Text and Parse both build the closing line with ClosingLine, so the two must keep to
// one format. A write's failure is picked up later, at the next Keep or in the destructor.
constexpr std::string_view heading =
    "# tarnex-encode state: the settings the control channel changed, carried out over the\n"
    "# configuration at the next start. Written by the program; remove the file to start afresh.\n";

// FNV-1a, 32 bits: enough to tell a damaged file from a whole one.
std::uint32_t Checksum(std::string_view bytes)
{
    // The unsigned product wraps modulo 2^32, as the hash requires. The cast to unsigned char
    // keeps bytes above 0x7f from being sign-extended.
    std::uint32_t hash = 2166136261u;
    for (const char c : bytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// The count covers command lines only, not comments, while the checksum covers every byte before
// the closing line, comments included.
std::string ClosingLine(std::size_t count, std::string_view before)
{
    char text[48];
    std::snprintf(text, sizeof text, "end %zu %08x\n", count, static_cast<unsigned>(Checksum(before)));
    return text;
}

// The name of a command line as the table spells it: the letters before the
// first blank.
std::string_view NameOf(std::string_view line)
{
    return line.substr(0, line.find(' '));
}

}

StateFile::Contents StateFile::Parse(std::string_view text)
{
    if (text.empty() || text.back() != '\n')
        return std::string("cut short: no closing line");
    // The search starts before the final newline and so finds the one ahead of the closing line:
    // in "TA ON\nend …\n" it is at 5, and the first 6 bytes are what the checksum covers.
    const std::size_t last = text.rfind('\n', text.size() - 2);
    const std::string_view before = last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
    const std::string_view closing = text.substr(before.size());
    std::vector<std::string> lines;
    for (std::string_view rest = before; !rest.empty();) {
        // A newline is always found, since the part before the closing line is empty or ends with
        // one.
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (line.starts_with('#'))
            continue;
        const std::string_view name = NameOf(line);
        // A command needs a name of capitals and digits and a blank after it: "TA ON" passes, "TA"
        // alone does not. The number reported counts commands, skipping comments.
        if (name.empty() || line.size() == name.size() ||
            !std::ranges::all_of(name, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
            return std::string("line ") + std::to_string(lines.size() + 1) + " is not a command";
        lines.emplace_back(line);
    }
    if (closing != ClosingLine(lines.size(), before))
        return std::string("cut short or damaged: the closing line does not match what comes before it");
    return lines;
}

std::string StateFile::Text(const std::vector<std::string>& lines)
{
    std::string text(heading);
    for (const std::string& line : lines)
        text += line + "\n";
    return text + ClosingLine(lines.size(), text);
}

StateFile::StateFile(const std::string& path, Journal& journal) : path(path), journal(journal), replacer(path)
{
    // A symbolic link in the last place is refused, and O_NONBLOCK keeps the open from waiting for
    // a writer if the path is a FIFO; the check for a regular file then turns it away.
    const FileDescriptor file(
        openat(replacer.Directory(), replacer.Name().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const auto leftAside = [&](const std::string& reason) {
        journal.Error("state file " + path + ": " + reason + "; left aside, starting from the configuration alone");
    };
    if (!file.Valid()) {
        // No file is the ordinary first start and goes unreported.
        if (errno != ENOENT)
            leftAside(std::strerror(errno));
        return;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        leftAside("not a regular file");
        return;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(file.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            leftAside(std::strerror(errno));
            return;
        }
        if (count == 0)
            break;
        // Checked before appending, so the text in memory never grows past the limit, even if the
        // file grows while it is read.
        if (text.size() + static_cast<std::size_t>(count) > longestFile) {
            leftAside("longer than " + std::to_string(longestFile) + " bytes");
            return;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    Contents contents = Parse(text);
    if (auto* reason = std::get_if<std::string>(&contents)) {
        leftAside(*reason);
        return;
    }
    lines = std::move(std::get<std::vector<std::string>>(contents));
}

StateFile::~StateFile()
{
    // Flushed first, so that a failure of the last write is known when it is reported.
    replacer.Flush();
    ReportFailure();
}

void StateFile::Apply(ControlCommands& commands)
{
    std::vector<std::string> applied;
    for (const std::string& line : lines) {
        const std::optional<ControlCommands::Reply> reply = commands.Execute(line, ControlCommands::Source::fifo);
        if (reply && reply->ok)
            applied.push_back(line);
        else
            journal.Error("state file " + path + ": left out '" + ControlCommands::Printable(line) +
                          "': " + (reply ? reply->text : "a blank line"));
    }
    if (!applied.empty())
        journal.Event("state file " + path + ": " + std::to_string(applied.size()) +
                      " settings carried out over the configuration");
    // The list is replaced only after the loop over it, and Keep is registered last, so that the
    // replay itself does not call it and change the lines being walked. The callback holds this
    // object, which must therefore still exist whenever a command reports a change.
    lines = std::move(applied);
    commands.OnChange([this](std::string_view name, std::string_view value) { Keep(name, value); });
}

void StateFile::Keep(std::string_view name, std::string_view value)
{
    ReportFailure();
    std::string line = std::string(name) + " " + std::string(value);
    // A changed line moves to the end, which keeps the order of last change: "PS A", "TA ON" and
    // then "PS B" leave "TA ON", "PS B". An identical line keeps its place and causes no write.
    const auto same = std::ranges::find_if(lines, [name](const std::string& kept) { return NameOf(kept) == name; });
    if (same != lines.end()) {
        if (*same == line)
            return;
        lines.erase(same);
    }
    lines.push_back(std::move(line));
    replacer.Replace(Text(lines));
}

void StateFile::ReportFailure()
{
    if (const std::optional<std::string> failure = replacer.Failure())
        journal.Error("state file: " + *failure + "; the settings are kept in memory and written at the next change");
}
