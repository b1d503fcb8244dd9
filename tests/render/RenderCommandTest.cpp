// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of tarnex-render: its help, its usage errors and its
// progress bar, which appears on a terminal only.
#include <sndfile.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RenderFixture.h"

class RenderCommand : public RenderFixture {};

// Help that was asked for is a success: exit status 0, the text on standard output and nothing on
// standard error.
TEST_F(RenderCommand, Help)
{
    for (const char* option : {"--help", "-h"}) {
        const Result result = Run({option});
        EXPECT_TRUE(result.Exited(0)) << option;
        EXPECT_EQ(result.errors, "");
        // The opening is pinned including its line break; the texts in the loop below may stand
        // anywhere, so the wording around them can change freely.
        EXPECT_TRUE(result.output.starts_with("Usage: tarnex-render [--mono] [--preemphasis 50|75|none]\n"));
        for (const char* text : {"--mono", "--preemphasis 50|75|none", "--format float32|float64|int24|int16",
                                 "--channels 1|2", "--raw-input RATE:CHANNELS:FORMAT", "--raw-output", "--force",
                                 "--quiet", "whose Stereo box starts unchecked"})
            EXPECT_NE(result.output.find(text), std::string::npos) << text;
    }
}

// A wrong command line ends with exit status 2 and exactly two lines on standard error: the
// complaint and a pointer to the help. Values are given both as a separate word and after an
// equals sign, since both spellings have to reach the same checks.
TEST_F(RenderCommand, UsageErrors)
{
    // message is only the part that varies; the loop adds the program's name before it and the
    // help line after it. The rate cases bracket the accepted range from outside: 0 is one below
    // the minimum and 2147483648 one above the largest 32-bit signed integer.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{}, "expected INPUT and OUTPUT, got 0 file names"},
        {{"in.wav"}, "expected INPUT and OUTPUT, got 1 file names"},
        {{"a.wav", "b.wav", "c.wav"}, "expected INPUT and OUTPUT, got 3 file names"},
        {{"--loud", "a.wav", "b.wav"}, "unknown option --loud"},
        {{"--preemphasis", "60", "a.wav", "b.wav"}, "invalid value '60' for --preemphasis (50, 75, none)"},
        {{"--format=float16", "a.wav", "b.wav"}, "invalid value 'float16' for --format (float32, float64, int24, int16)"},
        {{"--channels", "3", "a.wav", "b.wav"}, "invalid value '3' for --channels (1, 2)"},
        {{"a.wav", "b.wav", "--format"}, "option --format needs a value"},
        {{"--mono=yes", "a.wav", "b.wav"}, "option --mono takes no value"},
        {{"--raw-output=yes", "a.wav", "b.wav"}, "option --raw-output takes no value"},
        {{"--raw-input", "48000:2", "-", "-"},
         "invalid value '48000:2' for --raw-input (RATE:CHANNELS:FORMAT, such as 48000:2:s16)"},
        {{"--raw-input=0:2:s16", "-", "-"}, "invalid value '0' for --raw-input RATE (1 to 2147483647)"},
        {{"--raw-input", "2147483648:2:s16", "-", "-"},
         "invalid value '2147483648' for --raw-input RATE (1 to 2147483647)"},
        {{"--raw-input", "48k:2:s16", "-", "-"}, "invalid value '48k' for --raw-input RATE (1 to 2147483647)"},
        {{"--raw-input", "48000:3:s16", "-", "-"}, "invalid value '3' for --raw-input CHANNELS (1, 2)"},
        {{"--raw-input", "48000:2:s12", "-", "-"},
         "invalid value 's12' for --raw-input FORMAT (u8, s16, s24, s32, f32, f64)"},
    };
    for (const auto& c : cases) {
        const Result result = Run(c.arguments);
        EXPECT_TRUE(result.Exited(2)) << c.message;
        // The whole text is compared, so a second complaint or any extra output fails the case
        // too.
        EXPECT_EQ(result.errors, std::string("tarnex-render: ") + c.message + "\nTry 'tarnex-render --help'.\n");
        EXPECT_TRUE(Entries().empty());
    }
}

// Each bad RDS value and each missing or stray companion option is a usage
// error that names the option; nothing is written.
TEST_F(RenderCommand, RdsUsageErrors)
{
    // Each case's arguments follow these, unless they are about --rds itself.
    const std::vector<std::string> station = {"--rds", "--pi", "C201"};
    const struct {
        std::vector<std::string> arguments;
        const char* message;
        // Most cases need a valid station first, so this defaults to true and only the cases about
        // --rds itself, or about its absence, write false.
        bool afterStation = true;
    } cases[] = {
        {{"--ps", "TARNEX"}, "--ps needs --rds", false},
        {{"--ct", "--start-time", "2026-05-01T12:00Z"}, "--ct needs --rds", false},
        {{"--rds"}, "--rds needs --pi, the station's programme identification (4 hex digits)", false},
        {{"--rds=on", "--pi", "C201"}, "option --rds takes no value", false},
        {{"--pi", "C2O1"}, "--pi: must be 4 hex digits, as C201, not 'C2O1'"},
        {{"--pi", "C2011"}, "--pi: must be 4 hex digits, as C201, not 'C2011'"},
        {{"--ps", "TARNEX FM"}, "--ps: 8 characters at most, not 9"},
        {{"--rt", std::string(65, 'x')}, "--rt: 64 characters at most, not 65"},
        {{"--pty", "32"}, "--pty: must be a number from 0 to 31, not '32'"},
        {{"--pty", "-1"}, "--pty: must be a number from 0 to 31, not '-1'"},
        {{"--tp=yes"}, "option --tp takes no value"},
        {{"--ms", "jazz"}, "invalid value 'jazz' for --ms (music, speech)"},
        {{"--af", "87.5"}, "--af: '87.5' is outside 87.6 … 107.9 MHz"},
        {{"--af", "108.0"}, "--af: '108.0' is outside 87.6 … 107.9 MHz"},
        {{"--af", "99.15"}, "--af: '99.15' is not on the 0.1 MHz raster"},
        {{"--rds-level", "0.5"}, "--rds-level: must be a percentage from 1 to 10, not '0.5'"},
        {{"--rds-level", "11"}, "--rds-level: must be a percentage from 1 to 10, not '11'"},
        {{"--ecc", "E"}, "--ecc: must be 2 hex digits, as E0, or OFF, not 'E'"},
        {{"--ptyn", "Classical"}, "--ptyn: 8 characters at most, not 9"},
        {{"--ct"}, "--ct needs --start-time, the programme's date and time at its first sample "
                   "(a render's clock is the programme's, not this machine's)"},
        {{"--start-time", "2026-05-01T12:00Z"}, "--start-time needs --ct"},
        {{"--ct", "--start-time", "2026-05-01 12:00"},
         "--start-time: '2026-05-01 12:00' has no time zone: end it in Z (UTC) or an offset as +02:00"},
        {{"--ct", "--start-time", "2026-02-30T12:00Z"}, "--start-time: '2026-02-30T12:00Z' is not a valid date and time"},
        {{"--rt", "Artist - Title", "--rt-title", "Title"}, "--rt-title needs --rt-plus"},
        {{"--rt", "Artist - Title", "--rt-plus"}, "--rt-plus needs --rt-title or --rt-artist"},
        {{"--rt", "Artist - Title", "--rt-plus", "--rt-artist", "Singer"},
         "--rt-artist: 'Singer' is not part of the RadioText"},
    };
    for (const auto& c : cases) {
        // For the bad --pi values the station's valid C201 comes first and the bad one second, as
        // in --rds --pi C201 --pi C2O1. The expected message therefore also requires that a
        // repeated option is checked again.
        std::vector<std::string> arguments = c.afterStation ? station : std::vector<std::string>{};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Two file names are always supplied, so that a complaint about their number cannot take
        // the place of the message under test.
        arguments.insert(arguments.end(), {"a.wav", "b.wav"});
        const Result result = Run(arguments);
        EXPECT_TRUE(result.Exited(2)) << c.message;
        EXPECT_EQ(result.errors, std::string("tarnex-render: ") + c.message + "\nTry 'tarnex-render --help'.\n");
        EXPECT_TRUE(Entries().empty());
    }
}

// After a bare -- a word with a leading hyphen is a file name. Without that rule -in.wav would be
// read as an option.
TEST_F(RenderCommand, OptionsEndAtDoubleDash)
{
    Tones(48000, 0.1, 1000.0, 0.5, 1000.0, 0.5).Write(File("-in.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The names must be passed bare, since a full path would not begin with a hyphen. They are
    // relative, so the program has to run inside the test's directory.
    std::filesystem::current_path(files);
    const Result result = Run({"--quiet", "--", "-in.wav", "-out.wav"});
    // The working directory belongs to the whole process, so it is put back before anything else
    // runs, or later tests would inherit it.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(result.Exited(0)) << result.errors;
    // Comparing the complete set shows that the output got its literal name and that no other file
    // was left behind.
    EXPECT_EQ(Entries(), (std::set<std::string>{"-in.wav", "-out.wav"}));
}

// The bar is drawn on a terminal for inputs over five seconds; the test
// gives the renderer one through script(1), whose output is what the
// terminal showed.
TEST_F(RenderCommand, ProgressBarOnlyOnATerminal)
{
    const std::filesystem::path script = "/usr/bin/script";
    // Without the tool the test is reported as skipped and ends here, before any file is written.
    if (!std::filesystem::exists(script))
        GTEST_SKIP() << "no script(1) to provide a terminal";
    // A constant level is enough, as only the length matters. 6 × 8000 samples lie above the
    // five-second threshold and the 4 × 8000 below it.
    WaveFile{8000, 1, std::vector<double>(6 * 8000, 0.1)}.Write(File("six.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WaveFile{8000, 1, std::vector<double>(4 * 8000, 0.1)}.Write(File("four.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The bar as it looks at the end, with all 40 places filled. Earlier stages also land in the
    // captured text, so this is searched for rather than compared with the whole.
    const std::string fullBar = "[" + std::string(40, '#') + "] 100 %";

    // terminal selects how the renderer is started, bar whether the full bar must show, and
    // seconds the length the output must have. Each case without a bar changes one condition of
    // the first: the option, the length or the terminal.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool terminal;
        bool bar;
        std::size_t seconds;
    } cases[] = {
        {"six seconds on a terminal", {"six.wav", "out.wav"}, true, true, 6},
        {"--quiet", {"--quiet", "six.wav", "out.wav"}, true, false, 6},
        {"four seconds", {"four.wav", "out.wav"}, true, false, 4},
        {"no terminal", {"six.wav", "out.wav"}, false, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments;
        // Options pass through unchanged; everything else is a file name and is placed in the
        // test's directory.
        for (const std::string& a : c.arguments)
            arguments.push_back(a.starts_with("--") ? a : File(a).string());
        std::string shown;
        if (c.terminal) {
            // script takes the command as one string and hands it to a shell, so each word is put
            // in single quotes to keep spaces in paths intact. This holds as long as no word
            // contains a single quote itself.
            std::string command;
            for (const std::string& word : Command(arguments))
                command += "'" + word + "' ";
            // -q drops script's own start and end messages, which would otherwise spoil the
            // comparison with an empty text below. -e passes on the renderer's exit status, and
            // /dev/null takes the typescript, since the same text arrives on standard output.
            ChildProcess terminal({script.string(), "-qec", command, "/dev/null"}, captures / "terminal",
                                  captures / "stderr");
            // The capture is complete only once the child has ended, so the wait comes before it
            // is read.
            const int status = terminal.Wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Captured("terminal");
            shown = Captured("terminal");
        } else {
            const Result result = Run(arguments);
            EXPECT_TRUE(result.Exited(0));
            // Both streams are joined, because without a terminal the bar must appear on neither.
            shown = result.output + result.errors;
        }
        EXPECT_EQ(shown.find(fullBar) != std::string::npos, c.bar) << shown;
        if (!c.bar) {
            // No full bar is not enough: a partly drawn one or any other message would also fail
            // here.
            EXPECT_EQ(shown, "");
        }
        // The output runs at the stream's rate, not at the input's 8000 Hz, so six seconds give
        // exactly 6 × sampleRate frames. Checking this in every case shows that hiding the bar
        // leaves the render itself complete.
        EXPECT_EQ(WaveFile::Read(File("out.wav").string()).Frames(), c.seconds * stream::sampleRate);
        // The next case writes to the same name without --force, and a file left from this one
        // could pass for its result.
        std::filesystem::remove(File("out.wav"));
    }
}
