// The command line of tarnex-render: its help, its usage errors and its
// progress bar, which appears on a terminal only.
#include <sndfile.h>
#include <sys/wait.h>

#include <filesystem>

#include "ChildProcess.h"
#include "RenderFixture.h"

class RenderCommand : public RenderFixture {};

TEST_F(RenderCommand, Help)
{
    for (const char* option : {"--help", "-h"}) {
        const Result result = Run({option});
        EXPECT_TRUE(result.Exited(0)) << option;
        EXPECT_EQ(result.errors, "");
        EXPECT_TRUE(result.output.starts_with("Usage: tarnex-render [--mono] [--preemphasis 50|75|none]\n"));
        for (const char* text : {"--mono", "--preemphasis 50|75|none", "--format float32|float64|int24|int16",
                                 "--channels 1|2", "--raw-input RATE:CHANNELS:FORMAT", "--raw-output", "--force",
                                 "--quiet", "whose Stereo box starts unchecked"})
            EXPECT_NE(result.output.find(text), std::string::npos) << text;
    }
}

TEST_F(RenderCommand, UsageErrors)
{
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
        EXPECT_EQ(result.errors, std::string("tarnex-render: ") + c.message + "\nTry 'tarnex-render --help'.\n");
        EXPECT_TRUE(Entries().empty());
    }
}

TEST_F(RenderCommand, OptionsEndAtDoubleDash)
{
    Tones(48000, 0.1, 1000.0, 0.5, 1000.0, 0.5).Write(File("-in.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(files);
    const Result result = Run({"--quiet", "--", "-in.wav", "-out.wav"});
    std::filesystem::current_path(previous);
    EXPECT_TRUE(result.Exited(0)) << result.errors;
    EXPECT_EQ(Entries(), (std::set<std::string>{"-in.wav", "-out.wav"}));
}

// The bar is drawn on a terminal for inputs over five seconds; the test
// gives the renderer one through script(1), whose output is what the
// terminal showed.
TEST_F(RenderCommand, ProgressBarOnlyOnATerminal)
{
    const std::filesystem::path script = "/usr/bin/script";
    if (!std::filesystem::exists(script))
        GTEST_SKIP() << "no script(1) to provide a terminal";
    WaveFile{8000, 1, std::vector<double>(6 * 8000, 0.1)}.Write(File("six.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    WaveFile{8000, 1, std::vector<double>(4 * 8000, 0.1)}.Write(File("four.wav").string(), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string fullBar = "[" + std::string(40, '#') + "] 100 %";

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
        for (const std::string& a : c.arguments)
            arguments.push_back(a.starts_with("--") ? a : File(a).string());
        std::string shown;
        if (c.terminal) {
            std::string command;
            for (const std::string& word : Command(arguments))
                command += "'" + word + "' ";
            ChildProcess terminal({script.string(), "-qec", command, "/dev/null"}, captures / "terminal",
                                  captures / "stderr");
            const int status = terminal.Wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Captured("terminal");
            shown = Captured("terminal");
        } else {
            const Result result = Run(arguments);
            EXPECT_TRUE(result.Exited(0));
            shown = result.output + result.errors;
        }
        EXPECT_EQ(shown.find(fullBar) != std::string::npos, c.bar) << shown;
        if (!c.bar) {
            EXPECT_EQ(shown, "");
        }
        EXPECT_EQ(WaveFile::Read(File("out.wav").string()).Frames(), c.seconds * stream::sampleRate);
        std::filesystem::remove(File("out.wav"));
    }
}
