// SPDX-License-Identifier: GPL-3.0-or-later
// The live monitor's hand-over from the JACK callback and its alarm
// command, with no audio server.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/AlarmCommand.h"
#include "monitor/SampleRing.h"

namespace {

using namespace std::chrono_literals;

// A producer thread writes a counting sequence in JACK-sized periods while
// the consumer reads in pieces of its own: every sample arrives once, in
// order, and a producer told that a period did not fit can write the rest
// later.
TEST(SampleRing, HandsEverySampleOverInOrder)
{
    SampleRing ring(1 << 12);
    constexpr std::size_t total = 1 << 21;
    std::thread producer([&] {
        std::vector<float> period(256);
        for (std::size_t sent = 0; sent < total;) {
            const std::size_t size = std::min(period.size(), total - sent);
            for (std::size_t k = 0; k < size; ++k)
                period[k] = static_cast<float>((sent + k) % 65536);
            const std::size_t written = ring.Write(std::span(period).first(size));
            sent += written;
            if (written < size)
                std::this_thread::yield();
        }
    });
    std::vector<float> out(1000);
    std::size_t received = 0;
    bool inOrder = true;
    while (received < total) {
        const std::size_t got = ring.Read(out);
        for (std::size_t k = 0; k < got; ++k)
            inOrder &= out[k] == static_cast<float>((received + k) % 65536);
        received += got;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, total);
    EXPECT_EQ(ring.Read(out), 0u);
}

TEST(SampleRing, AFullRingTakesOnlyWhatFits)
{
    SampleRing ring(1000);
    ASSERT_EQ(ring.Capacity(), 1024u);
    const std::vector<float> samples(1500, 0.5f);
    EXPECT_EQ(ring.Write(samples), 1024u);
    EXPECT_EQ(ring.Write(samples), 0u);
    std::vector<float> out(100);
    EXPECT_EQ(ring.Read(out), 100u);
    EXPECT_EQ(ring.Write(samples), 100u);
}

class AlarmCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnex-alarm-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::string Script(const std::string& name, const std::string& body) const
    {
        const std::filesystem::path path = root / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        chmod(path.c_str(), 0755);
        return path.string();
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream file(root / name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Polls until no command runs or is queued, at most `limit`.
    static bool Drain(AlarmCommand& command, std::vector<std::string>& said, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const std::string line = command.Poll();
            if (!line.empty())
                said.push_back(line);
            if (!command.Busy() && command.Poll().empty() && !command.Busy())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(10ms);
        }
    }

    std::filesystem::path root;
};

// The alarm reaches the command in its environment; a name with a shell's
// metacharacters is a file name, not a command line.
TEST_F(AlarmCommandTest, TheAlarmIsInTheEnvironmentAndNoShellReadsThePath)
{
    const std::string log = (root / "log").string();
    const std::string path = Script("alarm; touch pwned", "printf '%s|%s|%s|%s|%s|%s\\n' \"$TARNEX_ALARM\" \"$TARNEX_ALARM_STATE\" "
                                                       "\"$TARNEX_ALARM_REASON\" \"$TARNEX_ALARM_SOURCE\" \"$TARNEX_ALARM_TIME\" \"$#\" >> '" +
                                                           log + "'\n");
    AlarmCommand command(path);
    ASSERT_TRUE(command.Run({"pilot-lost", true, "no pilot; $(reboot)", "site:in", "2027-01-04T10:00:00Z"}));
    ASSERT_TRUE(command.Run({"pilot-lost", false, "pilot 9.00 %", "site:in", "2027-01-04T10:00:05Z"}));
    std::vector<std::string> said;
    ASSERT_TRUE(Drain(command, said, 5s));
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(Read("log"), "pilot-lost|raised|no pilot; $(reboot)|site:in|2027-01-04T10:00:00Z|0\n"
                           "pilot-lost|cleared|pilot 9.00 %|site:in|2027-01-04T10:00:05Z|0\n");
    EXPECT_FALSE(std::filesystem::exists(root / "pwned"));
}

// Runs never overlap: each one notes its start and end, sleeping between.
TEST_F(AlarmCommandTest, OneRunAtATimeAndAFullQueueDrops)
{
    const std::string log = (root / "log").string();
    const std::string path = Script("alarm", "echo start >> '" + log + "'; sleep 0.05; echo end >> '" + log + "'\n");
    AlarmCommand command(path);
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < AlarmCommand::queueLength + 4; ++i)
        accepted += command.Run({"silence", true, "", "", ""});
    EXPECT_EQ(accepted, AlarmCommand::queueLength);
    std::vector<std::string> said;
    ASSERT_TRUE(Drain(command, said, 20s));
    std::string expected;
    for (std::size_t i = 0; i < accepted; ++i)
        expected += "start\nend\n";
    EXPECT_EQ(Read("log"), expected);
}

// A command that hangs, with a child of its own, is killed with its group
// after its time, and the monitor hears why; a failing one is reported.
TEST_F(AlarmCommandTest, AHangingCommandIsKilledAndAFailingOneReported)
{
    const std::string pidFile = (root / "child").string();
    AlarmCommand hanging(Script("hang", "sleep 30 & echo $! > '" + pidFile + "'; wait\n"), 300ms);
    ASSERT_TRUE(hanging.Run({"deviation", true, "", "", ""}));
    std::vector<std::string> said;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Drain(hanging, said, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], "alarm command killed after 300 ms");
    const pid_t child = std::stoi(Read("child"));
    // Killed with its group: the orphaned sleep is gone, or a zombie that
    // whoever adopted it has yet to reap.
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, name, state;
    EXPECT_TRUE(!(stat >> pid >> name >> state) || state == "Z") << state;

    AlarmCommand failing(Script("fail", "exit 4\n"));
    ASSERT_TRUE(failing.Run({"silence", true, "", "", ""}));
    said.clear();
    ASSERT_TRUE(Drain(failing, said, 5s));
    EXPECT_EQ(said, std::vector<std::string>{"alarm command exited with status 4"});
}

TEST_F(AlarmCommandTest, RefusesWhatItCannotRun)
{
    EXPECT_THROW(AlarmCommand((root / "missing").string()), std::runtime_error);
    EXPECT_THROW(AlarmCommand(root.string()), std::runtime_error);
    const std::filesystem::path plain = root / "plain";
    std::ofstream(plain) << "#!/bin/sh\n";
    EXPECT_THROW(AlarmCommand(plain.string()), std::runtime_error);
}

}
