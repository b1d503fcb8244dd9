// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

// A numeric IP address with a port, as --control-tcp and --send take it:
// "PORT" (the IPv4 loopback, 127.0.0.1), "A.B.C.D:PORT" or "[V6]:PORT".
struct NetworkAddress {
    sockaddr_storage address{};
    socklen_t length = 0;

    // The address of `text`, or none when it is no such address.
    static std::optional<NetworkAddress> Parse(std::string_view text);
    // The address a socket's peer or name gives.
    static NetworkAddress Of(const sockaddr_storage& address, socklen_t length);

    int Family() const { return address.ss_family; }
    // Within 127.0.0.0/8 or ::1.
    bool Loopback() const;
    // As a log line names it: 127.0.0.1:5005, [::1]:5005.
    std::string Shown() const;
};
