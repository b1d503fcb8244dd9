// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-encode killed with SIGKILL while a writer holds its FIFO open for
// reading and writing (exec 3<>PATH, as playout scripts do to write without
// blocking): a program started beside the live one is refused, and one
// started after the kill takes the channel over and serves it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "EncodeRun.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One line to the control socket at `path`, its answer.
std::string Ask(const std::string& path, const std::string& line)
{
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    std::string answer;
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        const std::string sent = line + "\n";
        if (send(client, sent.data(), sent.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(sent.size())) {
            shutdown(client, SHUT_WR);
            char bytes[4096];
            for (ssize_t count; (count = recv(client, bytes, sizeof bytes, 0)) > 0;)
                answer.append(bytes, static_cast<std::size_t>(count));
        }
    }
    close(client);
    return answer;
}

TEST(ControlRestart, AfterAKillWhileAWriterHoldsTheFifo)
{
    const fs::path dir = fs::temp_directory_path() / ("tarnex-control-restart-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "control").string();

    EncodeRun first({"--control", path});
    ASSERT_TRUE(first.WaitForLog("on air on", 10s)) << first.Log();
    const int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    {
        EncodeRun beside({"--control", path});
        EXPECT_EQ(beside.Exit(10s), 1);
        EXPECT_EQ(beside.Log(), "tarnex-encode: " + path + ": in use by another program\n");
    }
    first.Stop(SIGKILL);
    ASSERT_FALSE(first.Running());

    EncodeRun second({"--control", path});
    ASSERT_TRUE(second.WaitForLog("on air on", 10s)) << second.Log();
    EXPECT_TRUE(Ask(path + ".sock", "STATUS").starts_with("OK state=on-air")) << second.Log();
    EXPECT_EQ(second.Stop(SIGTERM), 0) << second.Log();
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    close(holder);
    fs::remove_all(dir);
}

}
