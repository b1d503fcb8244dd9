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
#include "encode/LiveCommandLine.h"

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

// The signal and RDS options are one table read alike by both programs: a
// command line the renderer refuses, the live encoder refuses with the same
// exit status and words, before it touches the audio system; one the
// renderer accepts (it goes on to its missing input) the live encoder
// accepts too.
TEST_F(ProgramConventions, SignalOptionsReadAlike)
{
    const struct {
        std::vector<std::string> arguments;
        const char* refusal;   // refusal: the words after "PROGRAM: "; null when accepted
    } cases[] = {
        {{"--preemphasis", "60"}, "invalid value '60' for --preemphasis (50, 75, none)"},
        {{"--preemphasis"}, "option --preemphasis needs a value"},
        {{"--mono=yes"}, "option --mono takes no value"},
        {{"--steep-lowpass=on"}, "option --steep-lowpass takes no value"},
        {{"--ps", "TARNEX"}, "--ps needs --rds"},
        {{"--rds"}, "--rds needs --pi, the station's programme identification (4 hex digits)"},
        {{"--rds", "--pi", "C2O1"}, "--pi: must be 4 hex digits, as C201, not 'C2O1'"},
        {{"--rds", "--pi", "0000"}, "--pi: the first digit, the country, must not be 0, not '0000'"},
        {{"--rds", "--pi", "0ABC"}, "--pi: the first digit, the country, must not be 0, not '0ABC'"},
        {{"--rds", "--pi", "C201", "--ms", "1"}, "invalid value '1' for --ms (music, speech)"},
        {{"--rds", "--pi", "C201", "--ta"},
         "--ta needs --tp: a traffic announcement is flagged on a traffic programme only"},
        {{"--rds", "--pi", "C201", "--ecc", "00"}, "--ecc: 00 is no country's code; give the station's, as E0"},
        {{"--rds", "--pi", "C201", "--rt", "Artist - Song", "--rt-plus"}, "--rt-plus needs --rt-title or --rt-artist"},
        {{"--rds", "--pi", "C201", "--rt", "Artist - Song", "--rt-title", "Song"}, "--rt-title needs --rt-plus"},
        {{"--rds", "--pi", "C201", "--rt", "Artist - Song", "--rt-plus", "--rt-artist", "Singer"},
         "--rt-artist: 'Singer' is not part of the RadioText"},
        {{"--rds", "--pi", "C201", "--ps", "TARNEX FM"}, "--ps: 8 characters at most, not 9"},
        {{"--gain", "21"}, "invalid value '21' for --gain (a number of dB from -20 to 20)"},
        {{"--gain", "6dB"}, "invalid value '6dB' for --gain (a number of dB from -20 to 20)"},
        {{"--dc-block=1"}, "option --dc-block takes no value"},
        {{"--test-signal", "sweep"}, "invalid value 'sweep' for --test-signal (pilot, mono, left, right, difference)"},
        {{"--test-frequency", "16000"}, "invalid value '16000' for --test-frequency (20 to 15000 Hz)"},
        {{"--test-level", "0"}, "invalid value '0' for --test-level (1 to 100 percent of full modulation)"},
        {{"--mono", "--test-signal", "pilot"}, "--test-signal pilot needs stereo: the mono composite has no pilot"},
        {{"--mono", "--preemphasis", "NONE", "--no-steep-lowpass"}, nullptr},
        {{"--gain", "-3.5", "--dc-block", "--test-signal", "left", "--test-frequency", "400", "--test-level", "50"},
         nullptr},
        {{"--rds", "--pi", "C201", "--tp", "--ta", "--ms", "speech", "--ecc", "E0", "--ptyn", "Pop"}, nullptr},
        {{"--rds", "--pi", "C201", "--rt", "Artist - Song", "--rt-plus", "--rt-title", "Song"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : c.arguments.back());
        std::vector<std::string> files = {"missing.wav", "out.wav"};
        files.insert(files.end(), c.arguments.begin(), c.arguments.end());
        const Result rendered = Run(render, files);
        if (!c.refusal) {
            EXPECT_TRUE(Exited(rendered.status, 1)) << rendered.errors;
            EXPECT_EQ(rendered.errors, "tarnex-render: cannot open missing.wav: No such file or directory\n");
            std::vector<const char*> argv{"tarnex-encode"};
            for (const std::string& argument : c.arguments)
                argv.push_back(argument.c_str());
            EXPECT_NO_THROW(LiveCommandLine::Parse(static_cast<int>(argv.size()), argv.data()));
            continue;
        }
        const Result live = Run(encode, c.arguments);
        for (const auto& [name, result] : {std::pair{"tarnex-render", rendered}, std::pair{"tarnex-encode", live}}) {
            EXPECT_TRUE(Exited(result.status, 2)) << name << ": " << result.errors;
            EXPECT_EQ(result.errors, std::string(name) + ": " + c.refusal + "\nTry '" + name + " --help'.\n");
            EXPECT_EQ(result.output, "") << name;
        }
    }
}
