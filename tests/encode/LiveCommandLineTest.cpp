// tarnex-encode's command line: what each option sets, the one-line reason
// for each mistake, and the built program's exit status and streams for a
// bad command line, which never reaches the audio system. (--help and
// --version are held to the manual by the manual tests.)
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "encode/LiveCommandLine.h"

namespace {

LiveSettings Parse(std::initializer_list<const char*> arguments)
{
    std::vector<const char*> argv{"tarnex-encode"};
    argv.insert(argv.end(), arguments);
    return LiveCommandLine::Parse(static_cast<int>(argv.size()), argv.data());
}

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(LiveCommandLine, Defaults)
{
    const LiveSettings settings = Parse({});
    EXPECT_FALSE(settings.help || settings.version || settings.listDevices || settings.quiet);
    EXPECT_EQ(settings.device, "");
    EXPECT_TRUE(settings.stereo);
    EXPECT_EQ(settings.preEmphasis, TC_50us);
    EXPECT_EQ(settings.control, "");
    EXPECT_EQ(settings.controlMode, 0600u);
    EXPECT_TRUE(settings.reconnect);
}

TEST(LiveCommandLine, OptionsAndTheirValues)
{
    LiveSettings settings = Parse({"--mono", "--preemphasis", "75", "--device", "sys", "--device=system", "--quiet",
                                   "--control", "/run/tarnex/control", "--control-mode=660", "--no-reconnect"});
    EXPECT_FALSE(settings.stereo);
    EXPECT_EQ(settings.preEmphasis, TC_75us);
    EXPECT_EQ(settings.device, "system") << "the last of a repeated option counts";
    EXPECT_TRUE(settings.quiet);
    EXPECT_EQ(settings.control, "/run/tarnex/control");
    EXPECT_EQ(settings.controlMode, 0660u);
    EXPECT_FALSE(settings.reconnect);

    EXPECT_EQ(Parse({"--preemphasis=none"}).preEmphasis, TC_none);
    EXPECT_EQ(Parse({"--preemphasis", "NONE"}).preEmphasis, TC_none);
    EXPECT_EQ(Parse({"--control", "c", "--control-mode", "0640"}).controlMode, 0640u);
    EXPECT_EQ(Parse({"--device", "2"}).device, "2");
    EXPECT_TRUE(Parse({"--list-devices"}).listDevices);
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);

    const LiveSettings rds = Parse({"--rds", "--pi", "C201", "--ps=TARNEX", "--rt", "Live", "--tp", "--ct"});
    EXPECT_TRUE(rds.rds);
    RdsContent content;
    ASSERT_FALSE(rds.rdsSettings.Build(content));
    EXPECT_EQ(content.pi, 0xC201);
    EXPECT_EQ(std::string(content.ps.begin(), content.ps.end()), "TARNEX  ");
    EXPECT_TRUE(content.tp && content.clockTime);
    EXPECT_FALSE(Parse({}).rds);
}

TEST(LiveCommandLine, MistakesAreNamed)
{
    const struct {
        std::vector<const char*> arguments;
        const char* message;
    } cases[] = {
        {{"--preemphasis", "60"}, "invalid value '60' for --preemphasis (50, 75, none)"},
        {{"--preemphasis"}, "option --preemphasis needs a value"},
        {{"--mono=yes"}, "option --mono takes no value"},
        {{"--stereo"}, "unknown option --stereo"},
        {{"system"}, "unexpected argument 'system'"},
        {{"-"}, "unexpected argument '-'"},
        {{"--device="}, "invalid value '' for --device (a device name or index from --list-devices)"},
        {{"--control="}, "invalid value '' for --control (a path for the control FIFO)"},
        {{"--control-mode", "0600"}, "option --control-mode needs --control"},
        {{"--control", "c", "--control-mode", "1777"}, "invalid value '1777' for --control-mode (permission bits up to 0777)"},
        {{"--control", "c", "--control-mode", "0968"},
         "invalid value '0968' for --control-mode (octal permission bits such as 0600 or 0660)"},
        {{"--control", "c", "--control-mode", "rw"},
         "invalid value 'rw' for --control-mode (octal permission bits such as 0600 or 0660)"},
        {{"--ps", "TARNEX"}, "--ps needs --rds"},
        {{"--rds"}, "--rds needs --pi, the station's programme identification (4 hex digits)"},
        {{"--rds", "--pi", "C2O1"}, "--pi: must be 4 hex digits, as C201, not 'C2O1'"},
        {{"--rds", "--pi", "C201", "--ps", "TARNEX FM"}, "--ps: 8 characters at most, not 9"},
        {{"--rds", "--pi", "C201", "--tp=on"}, "option --tp takes no value"},
        {{"--rds", "--pi", "C201", "--rt-title", "Song"}, "--rt-title needs --rt-plus"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tarnex-encode"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        try {
            LiveCommandLine::Parse(static_cast<int>(argv.size()), argv.data());
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const cli::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(LiveCommandLine, ProgramRefusesABadCommandLine)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tarnex-encode-cli-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string errors;
    } cases[] = {
        {{"--bogus"}, 2, "tarnex-encode: unknown option --bogus\nTry 'tarnex-encode --help'.\n"},
        {{"--device", "system", "--control-mode", "0660"}, 2,
         "tarnex-encode: option --control-mode needs --control\nTry 'tarnex-encode --help'.\n"},
        {{"--preemphasis", "60"}, 2,
         "tarnex-encode: invalid value '60' for --preemphasis (50, 75, none)\nTry 'tarnex-encode --help'.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{TARNEX_ENCODE_PATH};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess program(arguments, dir / "out", dir / "err");
        const int status = program.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments[0];
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments[0];
        EXPECT_EQ(Contents(dir / "out"), "") << c.arguments[0];
        EXPECT_EQ(Contents(dir / "err"), c.errors) << c.arguments[0];
    }
    std::filesystem::remove_all(dir);
}

}
