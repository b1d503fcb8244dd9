// SPDX-License-Identifier: GPL-3.0-or-later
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

// Puts the program name in front, so the given arguments start at index 1 as they do in main. The
// array has no closing null pointer, so argc alone marks its end. A cli::UsageError is not caught
// here and fails the calling test.
LiveSettings Parse(std::initializer_list<const char*> arguments)
{
    std::vector<const char*> argv{"tarnex-encode"};
    argv.insert(argv.end(), arguments);
    return LiveCommandLine::Parse(static_cast<int>(argv.size()), argv.data());
}

// Copies the file through its stream buffer, line ends included. A file that cannot be opened
// gives the same empty string as an empty one.
std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// With no arguments argc is 1, so what comes back is what the parser starts from.
TEST(LiveCommandLine, Defaults)
{
    const LiveSettings settings = Parse({});
    EXPECT_FALSE(settings.help || settings.version || settings.listDevices || settings.quiet);
    EXPECT_EQ(settings.device, "");
    EXPECT_TRUE(settings.stereo);
    EXPECT_EQ(settings.preEmphasis, TC_50us);
    EXPECT_EQ(settings.control, "");
    // Octal: the owner may read and write, and nobody else has access.
    EXPECT_EQ(settings.controlMode, 0600u);
    EXPECT_TRUE(settings.reconnect);
}

// One command line mixes both spellings of a value, as the next argument and after '=', since both
// must end in the same settings.
TEST(LiveCommandLine, OptionsAndTheirValues)
{
    // --device is given twice with different values, so the check below can tell the first from
    // the last.
    LiveSettings settings = Parse({"--mono", "--preemphasis", "75", "--device", "sys", "--device=system", "--quiet",
                                   "--control", "/run/tarnex/control", "--control-mode=660", "--no-reconnect"});
    EXPECT_FALSE(settings.stereo);
    EXPECT_EQ(settings.preEmphasis, TC_75us);
    EXPECT_EQ(settings.device, "system") << "the last of a repeated option counts";
    EXPECT_TRUE(settings.quiet);
    EXPECT_EQ(settings.control, "/run/tarnex/control");
    // The argument was "660" without a leading zero. It is still read as octal, giving 0660 (432
    // in decimal) and not decimal 660.
    EXPECT_EQ(settings.controlMode, 0660u);
    EXPECT_FALSE(settings.reconnect);

    // The next two lines differ only in the case of the word, and both must give TC_none.
    EXPECT_EQ(Parse({"--preemphasis=none"}).preEmphasis, TC_none);
    EXPECT_EQ(Parse({"--preemphasis", "NONE"}).preEmphasis, TC_none);
    // --control comes along because --control-mode is refused without it.
    EXPECT_EQ(Parse({"--control", "c", "--control-mode", "0640"}).controlMode, 0640u);
    // A device index stays text in the settings, so "2" is not turned into a number at this stage.
    EXPECT_EQ(Parse({"--device", "2"}).device, "2");
    EXPECT_TRUE(Parse({"--list-devices"}).listDevices);
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);

    const LiveSettings rds = Parse({"--rds", "--pi", "C201", "--ps=TARNEX", "--rt", "Live", "--tp", "--ct"});
    EXPECT_TRUE(rds.rds);
    RdsContent content;
    // Build returns an error on failure and something false on success. The assertion ends the
    // test before content, which the next lines read, could be used unfilled.
    ASSERT_FALSE(rds.rdsSettings.Build(content));
    EXPECT_EQ(content.pi, 0xC201);
    // The PS is 8 characters wide: the six letters of "TARNEX" are followed by two spaces.
    // Building the string from the iterators keeps that padding in the comparison.
    EXPECT_EQ(std::string(content.ps.begin(), content.ps.end()), "TARNEX  ");
    EXPECT_TRUE(content.tp && content.clockTime);
    EXPECT_FALSE(Parse({}).rds);
}

// The signal options the renderer takes too, read by the same table; with
// RDS the steep low-pass is on unless refused.
TEST(LiveCommandLine, SignalOptionsOfTheRenderer)
{
    // The '=' form keeps the minus sign of -4.5 joined to its option's name.
    const LiveSettings settings = Parse({"--gain=-4.5", "--dc-block", "--test-signal", "difference",
                                         "--test-frequency", "15000", "--test-level", "75", "--steep-lowpass"});
    // Exact comparison of floating-point values works here because -4.5, 15000 and 0.75 all have
    // exact binary forms. A value such as 0.1 would need more care.
    EXPECT_EQ(settings.gainDb, -4.5);
    EXPECT_TRUE(settings.dcBlock && settings.steepLowPass);
    EXPECT_EQ(settings.testSignal, TestSignal::Kind::difference);
    EXPECT_EQ(settings.testFrequency, 15000.0);
    // The level is given in percent and kept as a fraction: 75 becomes 0.75.
    EXPECT_EQ(settings.testLevel, 0.75);
    // Three cases fix the rule: RDS alone turns the filter on, the refusal wins over RDS, and
    // without either it stays off.
    EXPECT_TRUE(Parse({"--rds", "--pi", "C201"}).steepLowPass);
    EXPECT_FALSE(Parse({"--rds", "--pi", "C201", "--no-steep-lowpass"}).steepLowPass);
    EXPECT_FALSE(Parse({}).steepLowPass);
}

TEST(LiveCommandLine, MistakesAreNamed)
{
    // The rows hold the whole message, so rewording one in the parser means changing it here. Some
    // pairs separate close cases: 1777 is valid octal but above 0777, while 0968 has digits octal
    // lacks, and each gets its own words. "--control-mode 0600" without --control is refused
    // although 0600 is the default, so it counts that the option was given, not that its value
    // differs.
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
        {{"--rds", "--pi", "C201", "--rt-template", "Now playing"}, "--rt-template: holds neither {artist} nor {title}"},
        {{"--control-tcp", "localhost:5005"},
         "invalid value 'localhost:5005' for --control-tcp (PORT, HOST:PORT or [V6]:PORT with a numeric host)"},
        {{"--control-tcp", "70000"},
         "invalid value '70000' for --control-tcp (PORT, HOST:PORT or [V6]:PORT with a numeric host)"},
        {{"--control-tcp", "5005", "--control-allow", "10.0.0.0/33"},
         "invalid value '10.0.0.0/33' for --control-allow (comma-separated CIDR ranges such as 192.0.2.0/24)"},
        {{"--control-tcp", "5005", "--control-allow", "127.0.0.1,"},
         "invalid value '127.0.0.1,' for --control-allow (comma-separated CIDR ranges such as 192.0.2.0/24)"},
        {{"--control-allow", "127.0.0.1"}, "--control-allow needs --control-tcp"},
        {{"--control-secret-file", "s"}, "--control-secret-file needs --control-tcp"},
        // Beyond the loopback the secret is all that keeps others off the air.
        {{"--control-tcp", "0.0.0.0:5005"}, "--control-tcp beyond the loopback addresses needs --control-secret-file"},
        {{"--control-tcp", "5005", "--control-allow", "192.0.2.0/24"},
         "--control-tcp beyond the loopback addresses needs --control-secret-file"},
        {{"--send", "c"}, "--send needs at least one line to send"},
        {{"--send", "c", "STATUS", " "}, "--send: each line must be one line of text, not blank: ' '"},
        {{"--send", "c", "PS A\nSTEREO OFF"}, "--send: each line must be one line of text, not blank: 'PS A\nSTEREO OFF'"},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"tarnex-encode"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        try {
            LiveCommandLine::Parse(static_cast<int>(argv.size()), argv.data());
            // Reached only when Parse did not throw. The failure is not fatal, so the remaining
            // rows still run.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const cli::UsageError& error) {
            // The conversion to std::string makes this compare the text. Two plain char pointers
            // would be compared by address.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(LiveCommandLine, NetworkAndClientOptions)
{
    // Takes its vector by value, so putting the program name in front changes only the lambda's
    // own copy.
    const auto parse = [](std::vector<const char*> arguments) {
        arguments.insert(arguments.begin(), "tarnex-encode");
        return LiveCommandLine::Parse(static_cast<int>(arguments.size()), arguments.data());
    };
    const LiveSettings local = parse({"--control-tcp", "5005"});
    // Stops the test here if no address was set, since the next line dereferences it.
    ASSERT_TRUE(local.controlTcp);
    EXPECT_EQ(local.controlTcp->Shown(), "127.0.0.1:5005");
    ASSERT_EQ(local.controlAllow.size(), 2u) << "loopback by default";
    EXPECT_TRUE(local.controlAllow[0].Contains(*NetworkAddress::Parse("127.0.0.9:1")));
    EXPECT_FALSE(local.controlAllow[0].Contains(*NetworkAddress::Parse("192.0.2.1:1")));
    const LiveSettings site = parse({"--control-tcp", "0.0.0.0:5005", "--control-allow", "192.0.2.0/24,2001:db8::/32",
                                     "--control-secret-file", "/etc/tarnex/secret"});
    ASSERT_EQ(site.controlAllow.size(), 2u);
    EXPECT_TRUE(site.controlAllow[1].Contains(*NetworkAddress::Parse("[2001:db8::5]:1")));
    EXPECT_EQ(site.controlSecretFile, "/etc/tarnex/secret");
    // "STATUS" stands before --send and still counts as a line to send. After "--" nothing is read
    // as an option, so "-odd" becomes a line too. The lines keep their order.
    const LiveSettings send = parse({"STATUS", "--send", "tcp:127.0.0.1:5005", "RT=x y", "--", "-odd"});
    EXPECT_EQ(send.send, "tcp:127.0.0.1:5005");
    EXPECT_EQ(send.sendLines, (std::vector<std::string>{"STATUS", "RT=x y", "-odd"}));
    // The placeholders stay in the setting as written; parsing does not fill them in.
    EXPECT_EQ(parse({"--rds", "--pi", "C201", "--rt-template", "Now: {title}"}).rtTemplate, "Now: {title}");
    EXPECT_EQ(parse({"--rds", "--pi", "C201"}).rtTemplate, "{artist} - {title}");
}

TEST(LiveCommandLine, ProgramRefusesABadCommandLine)
{
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("tarnex-encode-cli-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The expected errors are the entire stream: the program's name, the parser's message and the
    // hint, each with its newline.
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
        // Wait gives the raw status of the wait call, which holds more than the exit code.
        // WEXITSTATUS means something only after WIFEXITED has said that the program ended by
        // itself and not by a signal.
        const int status = program.Wait();
        ASSERT_TRUE(WIFEXITED(status)) << c.arguments[0];
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.arguments[0];
        // Both files are read after Wait, when the program has finished writing. The rows share
        // the two names, so an exact match also needs each run to start with empty files.
        EXPECT_EQ(Contents(dir / "out"), "") << c.arguments[0];
        EXPECT_EQ(Contents(dir / "err"), c.errors) << c.arguments[0];
    }
    std::filesystem::remove_all(dir);
}

}
