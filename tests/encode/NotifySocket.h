// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>

// The service manager's end of the notification protocol, as a test plays
// it: a datagram socket of the test's own that NOTIFY_SOCKET names, and the
// messages received on it with the time each arrived.
class NotifySocket {
public:
    using Clock = std::chrono::steady_clock;
    struct Message {
        Clock::time_point at;
        std::string text;
    };

    NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    ~NotifySocket();

    const std::string& Path() const { return path; }
    // Receives for `duration`; everything received so far.
    const std::vector<Message>& Collect(std::chrono::milliseconds duration);
    // Receives until a message is `text` exactly; false on timeout.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout);
    const std::vector<Message>& Messages() const { return messages; }

private:
    // Receives what arrives until `deadline` or until `stop` returns true.
    template <typename Stop>
    void Receive(Clock::time_point deadline, Stop stop);

    std::string path;
    int descriptor = -1;
    std::vector<Message> messages;
};
