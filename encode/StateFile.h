// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "encode/ControlCommands.h"
#include "encode/FileReplacer.h"
#include "encode/Journal.h"

// What the control channel changed, kept across runs in the file of
// --state: the last command line of each name that changed a setting, in
// the order of their last change, so that carrying them out again at the
// next start restores what was on air. The file is the commands as the
// control channel takes them, between a comment and a closing line with
// their count and a checksum of everything before it:
//
//     # tarnex-encode state: ...
//     PS NEWS
//     TA ON
//     end 2 5f0e3a1c
//
// A file cut short or damaged in any way fails the closing line and is
// reported and left aside whole. It is written only when a kept line
// changes, by a FileReplacer. Main thread only.
class StateFile {
public:
    static constexpr std::size_t longestFile = 64 * 1024;

    // The kept lines of a file's text, or the reason it is damaged.
    using Contents = std::variant<std::vector<std::string>, std::string>;
    static Contents Parse(std::string_view text);
    static std::string Text(const std::vector<std::string>& lines);

    // Reads the file at `path`, through its directory, which must exist
    // (std::runtime_error otherwise); a missing file keeps nothing, a damaged
    // one is reported.
    StateFile(const std::string& path, Journal& journal);
    // Writes what is pending; reports a write that failed.
    ~StateFile();

    // Carries out the kept lines through `commands`, reports and drops any
    // that they refuse now, then keeps every change `commands` makes.
    void Apply(ControlCommands& commands);
    // One command that changed a setting, NAME as the command table spells it.
    void Keep(std::string_view name, std::string_view value);

    // Waits until the file holds what is kept (for the tests).
    void Flush() { replacer.Flush(); }

private:
    void ReportFailure();

    std::string path;
    Journal& journal;
    FileReplacer replacer;
    std::vector<std::string> lines;
};
