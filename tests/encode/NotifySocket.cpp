// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotifySocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

// Tells apart several sockets of one process, as the pid in the name tells apart processes: the
// first two of pid 4711 end in 4711-0 and 4711-1.
std::atomic<int> sockets{0};

}

NotifySocket::NotifySocket()
    : path((std::filesystem::temp_directory_path() /
            ("tarnex-notify-" + std::to_string(getpid()) + "-" + std::to_string(sockets.fetch_add(1))))
               .string())
{
    // bind fails on a path that exists, even if only a dead process left it there.
    std::filesystem::remove(path);
    descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (descriptor < 0 || bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind " + path + ": " + std::strerror(errno));
}

NotifySocket::~NotifySocket()
{
    close(descriptor);
    // Closing a Unix socket leaves its file behind.
    std::filesystem::remove(path);
}

template <typename Stop>
void NotifySocket::Receive(Clock::time_point deadline, Stop stop)
{
    for (;;) {
        // Rounded up, so that a remaining 0.4 ms still polls for 1 ms instead of ending the wait
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd wait{descriptor, POLLIN, 0};
        // On a timeout or an interrupting signal the loop works out the time left afresh, so the
        // deadline stays put.
        if (poll(&wait, 1, static_cast<int>(left)) <= 0)
            continue;
        char bytes[4096];
        const ssize_t count = recv(descriptor, bytes, sizeof bytes, 0);
        if (count < 0)
            continue;
        // One message may carry several assignments, a line each.
        const std::string text(bytes, static_cast<std::size_t>(count));
        std::size_t start = 0;
        // "A=1\nB=2\n" gives two entries; the final newline adds no empty third.
        for (std::size_t end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            messages.push_back({Clock::now(), text.substr(start, end - start)});
        }
        // Asked only after the whole datagram is stored, so its later lines are kept too.
        if (stop())
            return;
    }
}

const std::vector<NotifySocket::Message>& NotifySocket::Collect(std::chrono::milliseconds duration)
{
    Receive(Clock::now() + duration, [] { return false; });
    return messages;
}

bool NotifySocket::WaitFor(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto seen = [&] {
        for (const Message& message : messages)
            if (message.text == text)
                return true;
        return false;
    };
    // A message received by an earlier call counts, without waiting.
    if (!seen())
        Receive(Clock::now() + timeout, seen);
    return seen();
}
