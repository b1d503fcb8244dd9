// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/OptionParser.h"

namespace cli {

// A program's options read from a file, one per line, as its command line
// takes them:
//
//     # a comment: a line whose first non-blank is '#'
//     preemphasis = 75          a long option without its dashes, = its value
//     ps = "  NEWS  "           blanks around a value dropped, kept in quotes
//     mono = yes                a switch: yes carries it out, no does not
//     reconnect = no            ... or carries out no-reconnect, if there is one
//
// Each line goes through the same option table, so a value meets the same
// checks with the same words as on the command line; a refusal is a
// UsageError "FILE:LINE: reason". A '#' after a value is part of it. The
// file is read through one descriptor, must be a regular file of at most
// `longestFile` bytes, and names each option at most once.
class ConfigFile {
public:
    static constexpr std::size_t longestFile = 64 * 1024;

    // Reads the file at `path`; `commandLineOnly`: names (with their dashes)
    // of options that a file may not give, such as the one that names it.
    static void Read(const std::string& path, std::span<const Option> options,
                     std::span<const std::string_view> commandLineOnly);
    // The same for a file's text, with `source` naming it in refusals.
    static void Apply(std::string_view source, std::string_view text, std::span<const Option> options,
                      std::span<const std::string_view> commandLineOnly);

    // The value of the last `name` on the command line, read as
    // ParseOptions reads it (so that "--ps --config" is a PS); none when it
    // is not there or --help or --version is. The other options are not
    // carried out; an unknown one is the UsageError ParseOptions throws.
    static std::optional<std::string> Named(int argc, const char* const* argv, std::span<const Option> options,
                                            std::string_view name);
};

}
