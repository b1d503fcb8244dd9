#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <utility>

namespace cli {

// One row of a program's option table: its name as typed ("--mono", "-h")
// and what to do with it. A switch has an action of no arguments; an option
// that takes a value gets its name (for messages) and the value.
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

// Reads argv[1] … argv[argc - 1] in order against options, the way Linux
// programs take them: an option's value is the next argument or what follows
// '=' in the same one (--format=int24); "--" ends the options; "-" and
// every argument that does not start with '-' are operands, handed to
// operand in order. A repeated option is taken again, so its last value
// holds. -h and --help set help, --version sets version; options need not
// list them.
//
// Throws UsageError for an unknown option, a value given to a switch, a
// missing value, and whatever the actions throw. Returns whether the command
// line asks for a run: false with --help or --version, after which the
// program skips its checks of the whole command line.
bool ParseOptions(int argc, const char* const* argv, std::span<const Option> options,
                  const std::function<void(std::string_view)>& operand, bool& help, bool& version);

}
