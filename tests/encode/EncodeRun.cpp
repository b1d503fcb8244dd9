// SPDX-License-Identifier: GPL-3.0-or-later
#include "EncodeRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "JackPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the file from the start on each call, so polling callers also see what the child process
// has appended since. A file that cannot be opened gives an empty string, not an error.
std::string Contents(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Numbers the scratch directories within this test process: the pid in the name is the same for
// each run, so two runs alive at once (one program started beside another) differ only by this
// suffix, the first being 0.
std::atomic<int> runs{0};

}

EncodeRun::EncodeRun(std::vector<std::string> options, Control control, const std::string& shell)
    : dir(std::filesystem::temp_directory_path() /
          ("tarnex-encode-run-" + std::to_string(getpid()) + "-" + std::to_string(runs.fetch_add(1))))
{
    // A directory left by an earlier process with the same pid would bring its old logs and
    // control channel along; when there is none, this does nothing.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    options.insert(options.begin(), TARNEX_ENCODE_PATH);
    if (control == controlled) {
        options.push_back("--control");
        options.push_back(ControlPath());
    }
    // Puts the shell in front of the finished command line. With sh -c SCRIPT, the next argument
    // becomes $0 and the others $@, so {PROGRAM, --device, system} is run by exec "$0" "$@" with
    // its arguments unsplit. The exec keeps the pid, so signals sent later reach the program and
    // not a shell around it.
    if (!shell.empty())
        options.insert(options.begin(), {"/bin/sh", "-c", shell + "; exec \"$0\" \"$@\""});
    process = std::make_unique<ChildProcess>(options, dir / "stdout", dir / "stderr");
}

EncodeRun::~EncodeRun()
{
    // Goes before the directory: left to member destruction, the process would outlive the files
    // its output is written to.
    process.reset();
    std::filesystem::remove_all(dir);
}

std::string EncodeRun::Log() const
{
    return Contents(dir / "stderr");
}

std::string EncodeRun::Output() const
{
    return Contents(dir / "stdout");
}

bool EncodeRun::WaitForLog(std::string_view text, Milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    while (Log().find(text) == std::string::npos) {
        // The log is read once more before giving up, since the text may have been written between
        // the search above and this check. A program that has ended ends the wait early.
        if (Clock::now() >= deadline || !process->Running())
            return Log().find(text) != std::string::npos;
        std::this_thread::sleep_for(Milliseconds(20));
    }
    return true;
}

std::vector<std::string> EncodeRun::Ask(const std::vector<std::string>& lines) const
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = ControlPath() + ".sock";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        throw std::runtime_error("cannot connect to " + path + ": " + std::strerror(errno));
    }
    std::string sent;
    for (const std::string& line : lines)
        sent += line + "\n";
    send(descriptor, sent.data(), sent.size(), MSG_NOSIGNAL);
    // Ends the sending direction only: the program sees the end of the lines, while its replies
    // can still be received.
    shutdown(descriptor, SHUT_WR);
    // The program closes the connection once it has answered every line.
    std::string received;
    // One deadline for the whole exchange, not for each read. When it passes, the replies received
    // so far are returned without an exception.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd wait{descriptor, POLLIN, 0};
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        // The test for left <= 0 comes first because a negative timeout would make poll wait
        // without limit.
        if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
            break;
        char bytes[4096];
        const ssize_t count = recv(descriptor, bytes, sizeof bytes, 0);
        if (count <= 0)
            break;
        received.append(bytes, static_cast<std::size_t>(count));
    }
    close(descriptor);
    std::vector<std::string> replies;
    std::istringstream stream(received);
    // A last line without its newline still counts as a reply.
    for (std::string line; std::getline(stream, line);)
        replies.push_back(line);
    return replies;
}

void EncodeRun::Tell(std::string_view lines) const
{
    // With O_NONBLOCK, opening a FIFO that nobody reads fails at once, and so throws below, where
    // a blocking open would hang the test.
    const int descriptor = open(ControlPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        throw std::runtime_error("cannot open " + ControlPath() + ": " + std::strerror(errno));
    const ssize_t written = write(descriptor, lines.data(), lines.size());
    close(descriptor);
    // Covers a failed write (-1) as well as a FIFO too full for all the lines. The descriptor is
    // already closed, so throwing leaks nothing.
    if (written != static_cast<ssize_t>(lines.size()))
        throw std::runtime_error("short write into " + ControlPath());
}

int EncodeRun::Exit(Milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (process->Running()) {
        if (Clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(Milliseconds(10));
    }
    const int status = process->Wait();
    // A death by a signal has no exit status and gives -1, the same as a timeout: exit(1) returns
    // 1, SIGKILL returns -1. Callers that must tell the two apart can ask Running().
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int EncodeRun::Stop(int signal, Milliseconds timeout)
{
    process->Signal(signal);
    return Exit(timeout);
}

bool WaitForStreamPorts(bool present, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::vector<std::string> ports = JackPeer::Ports();
        const bool found = std::any_of(ports.begin(), ports.end(),
                                       [](const std::string& port) { return port.starts_with("RtApiJack:"); });
        // One comparison serves both directions: waiting for a port to appear and waiting for the
        // last one to go. It comes before the deadline check, so even a timeout of zero looks
        // once.
        if (found == present)
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
