// SPDX-License-Identifier: GPL-3.0-or-later
// What all three command-line programs do alike, run as users run them:
// --help and --version whatever else the command line holds, "--" before
// an argument that looks like an option, and a help text that cannot be
// written. None of these runs reaches an audio server.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

struct Result {
    int status;
    std::string output;
    std::string errors;
};

class ProgramConventions : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnex-cli-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The program with the arguments, in the test's directory; standard
    // output into `output` unless that names another file.
    Result Run(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& output = {}) const
    {
        std::vector<std::string> command{program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        ChildProcess child(command, output.empty() ? dir / "output" : output, dir / "errors");
        const int status = child.Wait();
        std::filesystem::current_path(previous);
        return {status, output.empty() ? Read(dir / "output") : "", Read(dir / "errors")};
    }

    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path dir;
};

bool Exited(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

std::string Name(const std::string& program)
{
    return std::filesystem::path(program).filename().string();
}

const std::string render = TARNEX_RENDER_PATH;
const std::string measure = TARNEX_MEASURE_PATH;
const std::string encode = TARNEX_ENCODE_PATH;

// The checks of the command line as a whole (file names, options that need
// others) are not made when it asks for help or the version.
TEST_F(ProgramConventions, HelpAndVersionWhateverTheRest)
{
    const struct {
        const std::string& program;
        std::vector<std::string> arguments;
    } cases[] = {
        {render, {"--help", "--ps", "TARNEX"}},
        {render, {"in.wav", "--version"}},
        {measure, {"--help", "a.wav", "b.wav"}},
        {measure, {"--version"}},
        {encode, {"--help", "--control-mode", "0600"}},
        {encode, {"--rds", "--version"}},
        {encode, {"--ps", "TARNEX", "-h"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.program) + " " + c.arguments.front());
        const Result result = Run(c.program, c.arguments);
        EXPECT_TRUE(Exited(result.status, 0)) << result.status << ": " << result.errors;
        EXPECT_EQ(result.errors, "");
        const bool version = std::find(c.arguments.begin(), c.arguments.end(), "--version") != c.arguments.end();
        EXPECT_TRUE(result.output.starts_with(version ? Name(c.program) + " " : "Usage: " + Name(c.program) + " "))
            << result.output.substr(0, 80);
    }
}

// After "--" every argument is an operand: a file name for the two
// programs that take one, a stray argument for the live encoder.
TEST_F(ProgramConventions, DoubleDashEndsTheOptions)
{
    const struct {
        const std::string& program;
        std::vector<std::string> arguments;
        int status;
        std::string errors;
    } cases[] = {
        {render, {"--quiet", "--", "--mono", "out.wav"}, 1,
         "tarnex-render: cannot open --mono: No such file or directory\n"},
        {measure, {"--", "--json"}, 1, "tarnex-measure: cannot open --json: No such file or directory\n"},
        {encode, {"--mono", "--", "--quiet"}, 2,
         "tarnex-encode: unexpected argument '--quiet'\nTry 'tarnex-encode --help'.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Name(c.program));
        const Result result = Run(c.program, c.arguments);
        EXPECT_TRUE(Exited(result.status, c.status)) << result.status << ": " << result.errors;
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(result.output, "");
    }
}

// A help or version text that does not reach its reader is an error, as a
// report that cannot be written is.
TEST_F(ProgramConventions, UnwrittenHelpIsAnError)
{
    for (const std::string& program : {render, measure, encode}) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(Name(program) + " " + option);
            const Result result = Run(program, {option}, "/dev/full");
            EXPECT_TRUE(Exited(result.status, 1)) << result.status;
            EXPECT_EQ(result.errors, Name(program) + ": cannot write to standard output\n");
        }
    }
}

}
