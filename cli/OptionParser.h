// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <utility>

namespace cli {

// One row of a program's option table: the name as typed ("--mono") and
// what to do, for a switch (set) or with a value (take, given the name too).
struct Option {
    using Switch = std::function<void()>;
    using Valued = std::function<void(std::string_view option, std::string_view value)>;

    Option(std::string_view name, Switch set) : name(name), set(std::move(set)) {}
    Option(std::string_view name, Valued take) : name(name), take(std::move(take)) {}

    bool TakesValue() const { return static_cast<bool>(take); }

    std::string_view name;
    Switch set;
    Valued take;
};

// Reads argv[1…] in order, as Linux programs take options: a value as the
// next argument or after '=' (--format=int24); "--" ends the options; "-"
// and what does not start with '-' go to operand, in order; a repeated
// option is taken again, so its last value holds; -h, --help and --version
// set help and version. Throws UsageError for an unknown option, a value
// for a switch and a missing value, and lets the actions' through. Returns
// whether a run is asked: not with --help or --version, when the program
// skips its checks of the whole command line.
bool ParseOptions(int argc, const char* const* argv, std::span<const Option> options,
                  const std::function<void(std::string_view)>& operand, bool& help, bool& version);

}
