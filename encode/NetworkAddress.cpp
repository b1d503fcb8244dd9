// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/NetworkAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

// Turns numeric address text into a socket address, and a socket address back into text. Parse
// fills the storage through the IPv4 or IPv6 view of the same bytes and sets the family and length
// to match; the other methods choose their view by that family. Ports are in network byte order
// inside the storage, so Parse converts them on the way in and Shown on the way out.
std::optional<NetworkAddress> NetworkAddress::Parse(std::string_view text)
{
    std::string host = "127.0.0.1";
    std::string_view port = text;
    // The last colon splits host from port: "[::1]:5005" gives "[::1]" and "5005". Without a colon
    // the whole text is the port and the host stays the loopback.
    if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
        // An IPv6 host needs its brackets, since in "::1:5005" the port could not be told from the
        // last group.
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        else if (host.find(':') != std::string::npos)
            return std::nullopt;
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "80x".
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || number == 0 || number > 65535)
        return std::nullopt;
    NetworkAddress parsed;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&parsed.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&parsed.address);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(number));
        parsed.length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(number));
        parsed.length = sizeof(sockaddr_in6);
    } else {
        return std::nullopt;
    }
    return parsed;
}

NetworkAddress NetworkAddress::Of(const sockaddr_storage& address, socklen_t length)
{
    NetworkAddress of;
    of.address = address;
    of.length = length;
    return of;
}

bool NetworkAddress::Loopback() const
{
    if (Family() == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr) >> 24) == 127;
    return Family() == AF_INET6 && IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr);
}

std::string NetworkAddress::Shown() const
{
    char host[INET6_ADDRSTRLEN] = "?";
    if (Family() == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    return std::string(1, '[').append(host).append("]:").append(std::to_string(ntohs(v6->sin6_port)));
}
