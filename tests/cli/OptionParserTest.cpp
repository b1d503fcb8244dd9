// SPDX-License-Identifier: GPL-3.0-or-later
// The option parser every program reads its command line with: values
// attached or following, "--", operands in order, the standard options, and
// the one-line reason for each mistake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/OptionParser.h"
#include "cli/UsageError.h"

namespace {

// What a parse did, in order ("on", "name=VALUE", "operand VALUE"), or the
// message of the UsageError it threw; and help, version and the result.
struct Parsed {
    std::string taken;
    bool help = false;
    bool version = false;
    bool run = false;
};

// Runs one command line through cli::ParseOptions with three sample options, so each way of taking
// a value can be tested. The vector is a copy, so adding the program name leaves the caller's
// table row untouched.
Parsed Parse(std::vector<const char*> arguments)
{
    Parsed parsed;
    // Entries are joined by single spaces with none in front of the first, so the expected strings
    // compare exactly.
    const auto note = [&](const std::string& what) { parsed.taken += (parsed.taken.empty() ? "" : " ") + what; };
    // The callable's parameters make the difference: --on takes none and refuses a value, the
    // others receive the option and its value.
    const cli::Option options[] = {
        {"--on", [&] { note("on"); }},
        {"--name", [&](auto option, auto value) { note(std::string(option.substr(2)) + "=" + std::string(value)); }},
        {"--strict",
         [&](auto option, auto value) {
             // An accepted value leaves no note, which is why --strict=yes expects an empty
             // string.
             if (value != "yes")
                 throw cli::InvalidValue(option, value, "yes");
         }},
    };
    // The parser expects argv[0] to be the program. The insertion must come before data() is read,
    // since it may move the storage.
    arguments.insert(arguments.begin(), "program");
    try {
        parsed.run = cli::ParseOptions(static_cast<int>(arguments.size()), arguments.data(), options,
                                       [&](std::string_view operand) { note("operand " + std::string(operand)); },
                                       parsed.help, parsed.version);
    } catch (const cli::UsageError& error) {
        // The message replaces the notes instead of joining them: "in --name" yields only the
        // complaint about --name. run stays false, as the throw skips its assignment.
        parsed.taken = error.what();
    }
    return parsed;
}

TEST(OptionParser, OptionsValuesAndOperands)
{
    // A name ends at the first '=', so --name=a=b gives "a=b". A following value is taken whatever
    // it looks like, even --on, and a lone "-" is an operand. With several mistakes the first one
    // is reported.
    const struct {
        std::vector<const char*> arguments;
        const char* taken;
    } cases[] = {
        {{}, ""},
        {{"--on", "--name", "a", "--name=b"}, "on name=a name=b"},
        {{"--name="}, "name="},
        {{"--name=a=b"}, "name=a=b"},
        {{"--name", "--on"}, "name=--on"},
        {{"--name", "-"}, "name=-"},
        {{"in", "--on", "-", "out"}, "operand in on operand - operand out"},
        {{"--on", "--", "--on", "--", "-x"}, "on operand --on operand -- operand -x"},
        {{"--strict=yes"}, ""},
        {{"--off"}, "unknown option --off"},
        {{"--off=1"}, "unknown option --off"},
        {{"-o"}, "unknown option -o"},
        {{"---on"}, "unknown option ---on"},
        {{"--on=yes"}, "option --on takes no value"},
        {{"--on="}, "option --on takes no value"},
        {{"in", "--name"}, "option --name needs a value"},
        {{"--strict", "no"}, "invalid value 'no' for --strict (yes)"},
        {{"--off", "--on=1"}, "unknown option --off"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(c.arguments).taken, c.taken);
    }
}

TEST(OptionParser, HelpAndVersionAskForNoRun)
{
    const struct {
        std::vector<const char*> arguments;
        bool help;
        bool version;
    } cases[] = {
        {{"--help"}, true, false},
        {{"-h", "in"}, true, false},
        {{"--on", "--version"}, false, true},
        {{"--version", "--help"}, true, true},
    };
    for (const auto& c : cases) {
        const Parsed parsed = Parse(c.arguments);
        // The first argument labels a failure, so each row needs at least one.
        EXPECT_EQ(parsed.help, c.help) << c.arguments[0];
        EXPECT_EQ(parsed.version, c.version) << c.arguments[0];
        EXPECT_FALSE(parsed.run) << c.arguments[0];
    }
    EXPECT_TRUE(Parse({"--on", "in"}).run);
    // A value that looks like --help is a value; after "--" it is an operand.
    const Parsed value = Parse({"--name", "--help", "--", "--version"});
    EXPECT_EQ(value.taken, "name=--help operand --version");
    EXPECT_TRUE(value.run);
    // An attached value turns the request for help into a usage error.
    EXPECT_EQ(Parse({"--help=all"}).taken, "option --help takes no value");
}

}
