#pragma once

#include <functional>
#include <string_view>

#include "cli/UsageError.h"

namespace cli {

// A command-line program's main around its own two parts, with the
// conventions every program here keeps:
//
//     return cli::Program("tarnex-render", manual::help, manual::version)
//         .Main(argc, argv, CommandLine::Parse, Render);
//
// - parse(argc, argv) reads the command line into the program's Settings
//   (which hold bool help and bool version) or throws a UsageError: then
//   "NAME: reason" and "Try 'NAME --help'." on standard error, exit status 2;
// - --help and --version print their text on standard output, exit status 0
//   (1 when it cannot be written);
// - otherwise run(settings) does the work and returns the exit status; a
//   std::exception it lets through is "NAME: what" on standard error, exit
//   status 1. A standard descriptor that is closed gets a stand-in first
//   (Run).
class Program {
public:
    // name: the program in messages; help, version: its manual's texts
    // (manual::help, manual::version from its Manual.h).
    Program(std::string_view name, std::string_view help, std::string_view version)
        : name(name), help(help), version(version)
    {
    }

    template <typename Settings>
    int Main(int argc, char** argv, Settings (*parse)(int, const char* const*), int (*run)(const Settings&)) const
    {
        Settings settings;
        try {
            settings = parse(argc, argv);
        } catch (const UsageError& error) {
            return Refuse(error);
        }
        if (settings.help || settings.version)
            return Print(settings.help ? help : version);
        return Run([&] { return run(settings); });
    }

private:
    int Refuse(const UsageError& error) const;
    int Print(std::string_view text) const;
    // A closed standard descriptor gets a stand-in that can be neither read
    // nor written, so that no file the program opens takes its place (and
    // the journal does not go into a control FIFO, nor the composite into
    // the input). Then work, its exceptions reported.
    int Run(const std::function<int()>& work) const;

    std::string_view name;
    std::string_view help;
    std::string_view version;
};

}
