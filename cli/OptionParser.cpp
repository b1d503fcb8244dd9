// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/OptionParser.h"

#include <algorithm>
#include <string>

#include "cli/UsageError.h"

namespace cli {

// Walks the arguments once, left to right, running each option's action as it is met, so a throw
// leaves the earlier ones carried out. Names are looked up among the built-in switches first, then
// in the caller's table; help and version are only ever set to true here, so the caller
// initialises them.
bool ParseOptions(int argc, const char* const* argv, std::span<const Option> options,
                  const std::function<void(std::string_view)>& operand, bool& help, bool& version)
{
    const Option standard[] = {{"--help", [&] { help = true; }}, {"-h", [&] { help = true; }},
                               {"--version", [&] { version = true; }}};
    const auto find = [&](std::string_view name) -> const Option* {
        for (const std::span<const Option> table : {std::span<const Option>(standard), options})
            if (const auto found = std::ranges::find(table, name, &Option::name); found != table.end())
                return &*found;
        return nullptr;
    };

    const std::span<const char* const> arguments(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--") {
            // Everything after "--" is an operand, even with a leading dash.
            std::ranges::for_each(arguments.subspan(i + 1), operand);
            break;
        }
        if (!argument.starts_with('-') || argument == "-") {
            operand(argument);
            continue;
        }
        // "--format=int24" has equals at 8, giving "--format" and "int24"; without '=', substr to
        // npos keeps the whole argument.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        const Option* option = find(name);
        if (!option)
            throw UsageError("unknown option " + std::string(name));
        if (!option->TakesValue()) {
            if (equals != std::string_view::npos)
                throw UsageError("option " + std::string(name) + " takes no value");
            option->set();
        } else if (equals != std::string_view::npos) {
            option->take(name, argument.substr(equals + 1));
        } else if (i + 1 < arguments.size()) {
            // The next argument is the value even if it starts with '-'; the increment keeps it
            // from being read as an option.
            option->take(name, arguments[++i]);
        } else {
            throw UsageError("option " + std::string(name) + " needs a value");
        }
    }
    return !help && !version;
}

}
