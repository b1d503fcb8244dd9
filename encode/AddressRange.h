// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "encode/NetworkAddress.h"

// A block of IP addresses in CIDR form, as --control-allow lists them:
// "192.0.2.0/24", "2001:db8::/32", or one address ("192.0.2.7", "::1").
class AddressRange {
public:
    static std::optional<AddressRange> Parse(std::string_view text);
    // 127.0.0.0/8 and ::1, the default.
    static AddressRange Loopback4();
    static AddressRange Loopback6();

    // Whether the address (its port aside) lies in the block.
    bool Contains(const NetworkAddress& address) const;
    // Whether every address of the block is a loopback one.
    bool Loopback() const;

private:
    int family = 0;
    std::array<std::uint8_t, 16> bytes{};
    int prefix = 0;
};
