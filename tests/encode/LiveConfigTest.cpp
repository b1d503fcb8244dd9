// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-encode's configuration file: the settings a file gives equal those
// of the same command line, the command line overrides the file, and every
// value the command line refuses is refused in a file with the same words
// after the file's name and line; the file's own mistakes; --check-config's
// exit status and words from the built program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "encode/LiveCommandLine.h"

namespace {

// Gives each test a directory of its own contents. The usual path through the helpers is Write,
// which returns a file's path, then Parse or Refusal with that path after --config, then a
// comparison of the settings or of the words.
class LiveConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id separates test processes running at once. Tests within one process get
        // the same name, which works because they run one after another and TearDown empties the
        // place in between.
        dir = std::filesystem::temp_directory_path() / ("tarnex-encode-config-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    // Runs after a failed ASSERT as well, so the tests need no clean-up of their own.
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Returns the path to pass to --config. A second call with the same name replaces the text, so
    // files needed side by side must have different names.
    std::string Write(const std::string& text, const std::string& name = "encode.conf")
    {
        const std::filesystem::path path = dir / name;
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the path is used. Binary mode leaves "\r\n" as it is, and writing a std::string carries
        // a NUL byte through.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The argv entries point into the strings of the by-value parameter, which live until this
    // function returns.
    static LiveSettings Parse(std::vector<std::string> arguments)
    {
        std::vector<const char*> argv{"tarnex-encode"};
        for (const std::string& argument : arguments)
            argv.push_back(argument.c_str());
        return LiveCommandLine::Parse(static_cast<int>(argv.size()), argv.data());
    }

    // The refusal's words, or "accepted".
    static std::string Refusal(std::vector<std::string> arguments)
    {
        // Only a cli::UsageError is turned into words. Another kind of exception passes through
        // and fails the test instead of looking like a refusal.
        try {
            Parse(std::move(arguments));
            return "accepted";
        } catch (const cli::UsageError& error) {
            return error.what();
        }
    }

    // Returns the PS as it is built, padded to 8 characters. If building fails, the reason is
    // returned in its place, so a failed comparison shows why.
    static std::string Ps(const LiveSettings& settings)
    {
        RdsContent content;
        if (const auto error = settings.rdsSettings.Build(content))
            return "refused: " + error->reason;
        return std::string(content.ps.begin(), content.ps.end());
    }

    // A missing file reads as an empty string, just like an empty one.
    static std::string Contents(const std::filesystem::path& path)
    {
        std::ifstream file(path);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Set by SetUp for each test. The static helpers cannot reach it, so they are given full
    // paths.
    std::filesystem::path dir;
};

// Each good file gives what its command line gives.
TEST_F(LiveConfig, AFileSetsWhatTheSameCommandLineSets)
{
    // The rows also fix the file's syntax. Quotes around a value keep its leading blanks, and only
    // the outer pair is removed: ps="""" gives a PS of two quote characters. A '#' inside a value
    // starts no comment, so "Hits #1" stays whole. A switch set to "no" equals leaving it out, and
    // "no-reconnect = no" leaves reconnecting on. A carriage return before the newline is dropped,
    // and the last line may lack its newline.
    const struct {
        const char* file;
        std::vector<std::string> arguments;
    } cases[] = {
        {"device = system\npreemphasis = 75\nmono = yes\nquiet = no\n",
         {"--device", "system", "--preemphasis", "75", "--mono"}},
        {"# a comment\n\n   # an indented one\n\tcontrol = /run/tarnex/control  \ncontrol-mode = 0660\r\n",
         {"--control", "/run/tarnex/control", "--control-mode", "0660"}},
        {"reconnect = no\n", {"--no-reconnect"}},
        {"no-reconnect = yes\n", {"--no-reconnect"}},
        {"no-reconnect = no\nmono = no\n", {}},
        {"rds = yes\npi = C201\nps = \"  NEWS\"\nct = yes\ntp = yes\n",
         {"--rds", "--pi", "C201", "--ps", "  NEWS", "--ct", "--tp"}},
        {"rds=yes\npi=C201\nrt = Hits #1 \"live\"\nps=\"\"\"\"", {"--rds", "--pi", "C201", "--rt", "Hits #1 \"live\"", "--ps", "\"\""}},
        {"state = /var/lib/tarnex/state", {"--state", "/var/lib/tarnex/state"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Each row overwrites the same file, which is read here before the next row is written.
        const LiveSettings fromFile = Parse({"--config", Write(c.file)});
        const LiveSettings fromLine = Parse(c.arguments);
        EXPECT_EQ(fromFile.device, fromLine.device);
        EXPECT_EQ(fromFile.preEmphasis, fromLine.preEmphasis);
        EXPECT_EQ(fromFile.stereo, fromLine.stereo);
        EXPECT_EQ(fromFile.quiet, fromLine.quiet);
        EXPECT_EQ(fromFile.control, fromLine.control);
        EXPECT_EQ(fromFile.controlMode, fromLine.controlMode);
        EXPECT_EQ(fromFile.reconnect, fromLine.reconnect);
        EXPECT_EQ(fromFile.state, fromLine.state);
        EXPECT_EQ(fromFile.rds, fromLine.rds);
        // Only compared with RDS on, since the rows without it give no PI to build from.
        if (fromLine.rds) {
            EXPECT_EQ(Ps(fromFile), Ps(fromLine));
            // Build turns the options into their final content, so equal results here mean that
            // both sources were understood alike and not merely stored alike.
            RdsContent file, line;
            ASSERT_FALSE(fromFile.rdsSettings.Build(file));
            ASSERT_FALSE(fromLine.rdsSettings.Build(line));
            EXPECT_EQ(file.pi, line.pi);
            EXPECT_EQ(file.radioText, line.radioText);
            EXPECT_EQ(file.textLength, line.textLength);
            EXPECT_EQ(file.tp, line.tp);
            EXPECT_EQ(file.clockTime, line.clockTime);
        }
    }
}

TEST_F(LiveConfig, TheCommandLineOverridesTheFile)
{
    const std::string file = Write("device = system\npreemphasis = 75\nrds = yes\npi = C201\nps = FILE\n");
    // The same choice is made with --config first and with --config between the other options.
    // Simply applying the arguments in order would pass the first and fail the second, where the
    // file would undo --preemphasis and --ps.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--config", file, "--preemphasis", "none", "--ps", "LINE", "--device=other"},
             {"--preemphasis", "none", "--ps", "LINE", "--config=" + file, "--device", "other"}}) {
        const LiveSettings settings = Parse(arguments);
        EXPECT_EQ(settings.preEmphasis, TC_none);
        EXPECT_EQ(settings.device, "other");
        EXPECT_EQ(Ps(settings), "LINE    ");
        EXPECT_TRUE(settings.rds) << "what the command line leaves stays as the file has it";
    }
    // "--ps --config" is a PS, not a file to read.
    EXPECT_EQ(Ps(Parse({"--config", file, "--ps", "--config"})), "--config");
    // With --help the file is not even read.
    EXPECT_TRUE(Parse({"--config", (dir / "missing").string(), "--help"}).help);
}

// A value the command line refuses: the same words, after FILE:LINE.
TEST_F(LiveConfig, AFileIsRefusedWithTheCommandLinesWords)
{
    // Each row writes one bad value both ways. The expected words are not listed, because they are
    // taken from the command line's own refusal.
    const struct {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"preemphasis = 60", {"--preemphasis", "60"}},
        {"device =", {"--device="}},
        {"control = ", {"--control", ""}},
        {"control-mode = 1777", {"--control-mode", "1777"}},
        {"control-mode = rw", {"--control-mode", "rw"}},
        {"pi = C2O1", {"--pi", "C2O1"}},
        {"ps = TARNEX FM", {"--ps", "TARNEX FM"}},
        {"pty = 32", {"--pty", "32"}},
        {"af = 87.6,200", {"--af", "87.6,200"}},
        {"rds-level = 11", {"--rds-level", "11"}},
        {"state =", {"--state="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // These first arguments meet the needs of the options under test, so that the bad value is
        // the only mistake. The row's arguments come last because the last of a repeated option
        // counts: "--pi C2O1" replaces C201.
        std::vector<std::string> arguments{"--rds", "--pi", "C201", "--control", "c"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const std::string expected = Refusal(arguments);
        // If the command line accepted the value, there would be no words to hold the file to.
        ASSERT_NE(expected, "accepted");
        // The case's line second, then what the rest needs.
        const std::string line = c.line;
        // The comment line in front puts the row's line second, which is where the ":2: " expected
        // below comes from.
        std::string text = "# line 1\n" + line + "\n\n";
        // A file may set an option only once, so a line is left out when the row already sets that
        // option. The compared part includes the space after the name: "control = " drops "control
        // = c", while "control-mode = rw" does not start with "control " and keeps it.
        for (const std::string other : {"rds = yes", "pi = C201", "control = c"})
            if (!line.starts_with(other.substr(0, other.find(' ') + 1)))
                text += other + "\n";
        const std::string file = Write(text);
        EXPECT_EQ(Refusal({"--config", file}), file + ":2: " + expected);
    }
}

// What only a file can get wrong.
TEST_F(LiveConfig, TheFilesOwnMistakes)
{
    const std::string missing = (dir / "missing.conf").string();
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"device system\n", ":1: not 'name = value': 'device system'"},
        {"\n--device = system\n", ":2: unknown option --device"},
        {"stereo = yes\n", ":1: unknown option stereo"},
        {" = 3\n", ":1: no option name before '='"},
        {"mono = true\n", ":1: invalid value 'true' for --mono (yes or no)"},
        {"mono = \n", ":1: invalid value '' for --mono (yes or no)"},
        {"device = a\n# again:\ndevice = b\n", ":3: option device again (line 1 set it already)"},
        {"no-reconnect = yes\nreconnect = yes\n", ":2: option reconnect again (line 1 set it already)"},
        {"config = other.conf\n", ":1: option config is for the command line only"},
        {"check-config = yes\n", ":1: option check-config is for the command line only"},
        {"list-devices = yes\n", ":1: option list-devices is for the command line only"},
        {"help = yes\n", ":1: unknown option help"},
        {std::string("ps = A\0B\n", 9), ":1: a NUL byte in the line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = Write(c.text);
        EXPECT_EQ(Refusal({"--config", file}), file + c.reason);
    }
    // The words after the path are the system's own text for a file that does not exist.
    EXPECT_EQ(Refusal({"--config", missing}), "cannot read " + missing + ": No such file or directory");
    EXPECT_EQ(Refusal({"--config", dir.string()}), "cannot read " + dir.string() + ": not a regular file");
    EXPECT_EQ(Refusal({"--config="}), "invalid value '' for --config (a configuration file)");
    const std::string fifo = (dir / "fifo").string();
    // Without the FIFO in place the next check would meet a missing file and not a special one.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Refusal({"--config", fifo}), "cannot read " + fifo + ": not a regular file")
        << "a FIFO with no writer must not hold the start up";
    // The text is 2 + 65536 + 1 = 65539 bytes, just over the limit. It is a single comment line,
    // so its size is the only ground for refusing it.
    const std::string huge = Write("# " + std::string(64 * 1024, 'x') + "\n");
    EXPECT_EQ(Refusal({"--config", huge}), "cannot read " + huge + ": longer than 65536 bytes");
}

// The built program: --check-config exits 0 on a good file, printing
// nothing, and 2 with the refusal on a bad one; nothing reaches a device.
TEST_F(LiveConfig, CheckConfigExitsWithTheVerdict)
{
    // The files have different names because all three must exist while the table runs. The device
    // named here does not exist, which shows that a check does not look the device up.
    const std::string good = Write("device = no-such-device\nrds = yes\npi = C201\nps = NEWS\n", "good.conf");
    const std::string bad = Write("rds = yes\npi = C201\nps = NEWS\ntp = on\n", "bad.conf");
    // Each line is valid by itself. What is missing concerns the settings as a whole, so the
    // expected message names no file or line.
    const std::string noPi = Write("rds = yes\nps = NEWS\n", "nopi.conf");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string errors;
    } cases[] = {
        {{"--config", good, "--check-config"}, 0, ""},
        {{"--check-config", "--config", good, "--ps", "LINE"}, 0, ""},
        {{"--config", bad, "--check-config"}, 2,
         "tarnex-encode: " + bad + ":4: invalid value 'on' for --tp (yes or no)\nTry 'tarnex-encode --help'.\n"},
        {{"--config", good, "--ps", "TARNEX FM", "--check-config"}, 2,
         "tarnex-encode: --ps: 8 characters at most, not 9\nTry 'tarnex-encode --help'.\n"},
        {{"--config", noPi, "--check-config"}, 2,
         "tarnex-encode: --rds needs --pi, the station's programme identification (4 hex digits)\n"
         "Try 'tarnex-encode --help'.\n"},
    };
    for (const auto& c : cases) {
        // The second argument labels the row. Each row must therefore have at least two.
        SCOPED_TRACE(c.arguments[1]);
        std::vector<std::string> arguments{TARNEX_ENCODE_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess program(arguments, dir / "out", dir / "err");
        const int status = program.Wait();
        // The exit code below can be read only if the program ended by itself and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        // Read after Wait, so the output is complete. The two files are reused from row to row,
        // and an exact match needs each run to start them empty.
        EXPECT_EQ(Contents(dir / "out"), "");
        EXPECT_EQ(Contents(dir / "err"), c.errors);
    }
}

}
