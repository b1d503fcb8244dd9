// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-encode started where no audio server runs: it asks only the audio
// system it is told to, and standard error carries the program's own lines
// alone — the stamped journal and the one line of the reason — none of the
// audio libraries' own chatter (ALSA's complaints about missing cards,
// RtAudio's notes). With no device at all, --list-devices is an error too.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class QuietStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A server name nobody serves, and no server started for it.
        setenv("JACK_DEFAULT_SERVER", ("tarnex-no-server-" + std::to_string(getpid())).c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    struct Run {
        int status;
        std::string output;
        std::string errors;
    };
    Run Start(const std::vector<std::string>& options) const
    {
        std::vector<std::string> arguments{TARNEX_ENCODE_PATH};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildProcess program(arguments, dir / "out", dir / "err");
        const int status = program.Wait();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Contents(dir / "out"), Contents(dir / "err")};
    }

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tarnex-encode-quiet-" + std::to_string(getpid()));
};

TEST_F(QuietStart, TheAskedAudioSystemAloneAndOnlyTheProgramsWords)
{
    const struct {
        std::vector<std::string> options;
        int status;
        std::string errors;
    } cases[] = {
        {{"--device", "system", "--audio-system", "jack"}, 1, "tarnex-encode: no sound devices found on JACK\n"},
        {{"--list-devices", "--audio-system", "jack"}, 1, "tarnex-encode: no sound devices found on JACK\n"},
        {{"--audio-system", "oss"}, 2,
         "tarnex-encode: invalid value 'oss' for --audio-system (jack, alsa or pulse)\n"
         "Try 'tarnex-encode --help'.\n"},
    };
    for (const auto& c : cases) {
        const Run run = Start(c.options);
        EXPECT_EQ(run.status, c.status) << c.options[0];
        EXPECT_EQ(run.errors, c.errors) << c.options[0];
        EXPECT_EQ(run.output, "") << "no heading without devices";
    }
}

// Asked on every audio system for a device none has: whatever this machine
// has of ALSA and PulseAudio, the one line of the reason and nothing else.
TEST_F(QuietStart, EveryAudioSystemAskedAndOnlyTheReasonSaid)
{
    const Run run = Start({"--device", "tarnex-no-such-device"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors == "tarnex-encode: no sound devices found on JACK, ALSA or PulseAudio\n" ||
                (run.errors.starts_with("tarnex-encode: no device named 'tarnex-no-such-device'; the devices are ") &&
                 run.errors.find('\n') == run.errors.size() - 1))
        << run.errors;
}

}
