// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string_view>

#include "cli/UsageError.h"

namespace cli {

// A program's name in messages and its manual's --help and --version texts
// (manual::help, manual::version from its Manual.h).
struct Program {
    std::string_view name;
    std::string_view help;
    std::string_view version;
};

// Main's steps: each reports as the program and returns the exit status.
int Refuse(const Program& program, const UsageError& error);
int Print(const Program& program, std::string_view text);
int Run(const Program& program, const std::function<int()>& work);

// A program's main around its own two parts:
//
//     return cli::Main({"tarnex-render", manual::help, manual::version}, argc, argv, CommandLine::Parse, Render);
//
// parse's UsageError: "NAME: reason", "Try 'NAME --help'." on standard error,
// exit status 2. --help, --version (bools of the Settings): the text, 0 (1
// if it cannot be written). Else run's exit status; its std::exception:
// "NAME: what", 1. Before run a closed standard descriptor gets a stand-in
// that can be neither read nor written, so that no file the program opens
// takes its place (a journal line would go into a control FIFO).
template <typename Settings>
int Main(const Program& program, int argc, char** argv, Settings (*parse)(int, const char* const*),
         int (*run)(const Settings&))
{
    Settings settings;
    try {
        settings = parse(argc, argv);
    } catch (const UsageError& error) {
        return Refuse(program, error);
    }
    if (settings.help || settings.version)
        return Print(program, settings.help ? program.help : program.version);
    return Run(program, [&] { return run(settings); });
}

}
