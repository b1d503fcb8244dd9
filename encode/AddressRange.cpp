// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/AddressRange.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <string>

namespace {

// The address bytes of a socket address: 4 or 16 of them.
std::array<std::uint8_t, 16> BytesOf(const NetworkAddress& address)
{
    // Zeroed first, so the last 12 bytes of an IPv4 address are defined.
    std::array<std::uint8_t, 16> bytes{};
    if (address.Family() == AF_INET)
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(&address.address)->sin_addr, 4);
    else
        std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(&address.address)->sin6_addr, 16);
    return bytes;
}

}

std::optional<AddressRange> AddressRange::Parse(std::string_view text)
{
    const std::size_t slash = text.find('/');
    // Without a slash, find gives npos and substr takes the whole text. The copy is there because
    // inet_pton needs a terminated string.
    const std::string host(text.substr(0, slash));
    AddressRange range;
    if (inet_pton(AF_INET, host.c_str(), range.bytes.data()) == 1)
        range.family = AF_INET;
    else if (inet_pton(AF_INET6, host.c_str(), range.bytes.data()) == 1)
        range.family = AF_INET6;
    else
        return std::nullopt;
    const int widest = range.family == AF_INET ? 32 : 128;
    range.prefix = widest;
    if (slash != std::string_view::npos) {
        const std::string_view bits = text.substr(slash + 1);
        const auto [end, error] = std::from_chars(bits.data(), bits.data() + bits.size(), range.prefix);
        // The end check refuses "24x". The sign check is needed for "-0", which from_chars reads
        // as a plain 0. The empty check comes first because front() needs a character.
        if (bits.empty() || error != std::errc() || end != bits.data() + bits.size() || range.prefix < 0 ||
            range.prefix > widest || bits.front() == '+' || bits.front() == '-')
            return std::nullopt;
    }
    return range;
}

AddressRange AddressRange::Loopback4()
{
    return *Parse("127.0.0.0/8");
}

AddressRange AddressRange::Loopback6()
{
    return *Parse("::1");
}

bool AddressRange::Contains(const NetworkAddress& address) const
{
    if (address.Family() != family)
        return false;
    const std::array<std::uint8_t, 16> given = BytesOf(address);
    for (int bit = 0; bit < prefix; ++bit) {
        const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if ((given[static_cast<std::size_t>(bit / 8)] & mask) != (bytes[static_cast<std::size_t>(bit / 8)] & mask))
            return false;
    }
    return true;
}

bool AddressRange::Loopback() const
{
    if (family == AF_INET)
        return prefix >= 8 && bytes[0] == 127;
    return prefix == 128 && IN6_IS_ADDR_LOOPBACK(reinterpret_cast<const in6_addr*>(bytes.data()));
}
